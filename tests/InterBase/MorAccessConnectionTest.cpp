// The edition's connection component: the database string and its parts, login lines, the
// default connection, options and SSL settings, form files, and against the real engine (over
// TCP and embedded) connect, login, the local protocol and database creation.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "ExceptionMessage.h"
#include "FormText.h"
#include "MorAccessSetup.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;
using fenwa::test::fbVersion;

// Sets properties on connection components and reads back what follows from them, first on objects
// that never connect, then against a real database. The plain tests make their own connections and
// look at the database string, the login lines, the engine properties and the saved form text. The
// parameterized tests share the fixture's Connection and scratch database and run once over the
// network and once embedded. The connection list, the default connection switch and the class
// registry are global to the process, so a test that changes one of them has to put it back before
// the next test starts.
struct TDatabaseCase {
  const char16_t* Database;
  const char16_t* Server;
  const char16_t* Port;
  TMorProtocol Protocol;
  const char16_t* FileName;
};

TEST(MorConnection, TheDatabaseStringGivesServerPortProtocolAndFile) {
  // The separator picks the protocol: a colon gives TCP, two leading backslashes NetBEUI, an at
  // sign SPX. A server part without a port resets the port, so 3333 becomes 3050 for
  // "srv:/data/x.fdb" and empty for the SPX form. The colon after the drive letter in
  // "C:\data\x.fdb" does not make C a server.
  const TDatabaseCase cases[] = {
      {u"srv/3051:C:\\data\\x.fdb", u"srv", u"3051", TCP, u"C:\\data\\x.fdb"},
      {u"srv:/data/x.fdb", u"srv", u"3050", TCP, u"/data/x.fdb"},
      {u"\\\\srv@4000\\data\\x.fdb", u"srv", u"4000", NetBEUI, u"data\\x.fdb"},
      {u"srv@/data/x.fdb", u"srv", u"", SPX, u"/data/x.fdb"},
      // No server part: the component's settings stay.
      {u"/data/x.fdb", u"keep", u"3333", Local, u"/data/x.fdb"},
      {u"C:\\data\\x.fdb", u"keep", u"3333", Local, u"C:\\data\\x.fdb"},
      // Never split.
      {u"inet4://srv:3052//data/x.fdb", u"keep", u"3333", Local, u"inet4://srv:3052//data/x.fdb"},
  };
  for (const TDatabaseCase& c : cases) {
    SCOPED_TRACE(String(c.Database).ToUtf8());
    TMorConnection connection(nullptr);
    // These three go in before the database string, so a case shows whether the string replaced
    // them or left them alone. 3333 differs from the default port 3050, so a reset to the default
    // cannot pass for a kept setting.
    connection.SetServer(u"keep");
    connection.SetPort(u"3333");
    connection.GetOptions()->SetProtocol(Local);
    connection.SetDatabase(String(u"  ") + c.Database + u" ");
    EXPECT_EQ(connection.GetDatabase(), c.Database) << "trimmed";
    EXPECT_EQ(connection.GetServer(), c.Server);
    EXPECT_EQ(connection.GetPort(), c.Port);
    EXPECT_EQ(connection.GetOptions()->GetProtocol(), c.Protocol);
    // The file name here has lost the server part, while the server is the component's own, even
    // in the cases where the string names none and "keep" stays.
    const TMorConnectProps props = connection.GetConnectProps();
    EXPECT_EQ(props.FileName, c.FileName);
    EXPECT_EQ(props.Server, c.Server);
  }
}

// The steps build on each other: each setter rewrites the string that the one before it left, so
// they cannot be reordered without changing the expected texts.
TEST(MorConnection, ServerPortAndProtocolRewriteTheDatabaseString) {
  TMorConnection connection(nullptr);
  connection.SetDatabase(u"srv/3051:C:\\data\\x.fdb");
  connection.SetPort(u"3052");
  EXPECT_EQ(connection.GetDatabase(), u"srv/3052:C:\\data\\x.fdb");
  connection.SetServer(u"other");
  EXPECT_EQ(connection.GetDatabase(), u"other/3052:C:\\data\\x.fdb");
  connection.GetOptions()->SetProtocol(NetBEUI);
  // The NetBEUI form puts the whole file name, drive letter included, behind the server and one
  // more backslash. The port 3052 moves from the slash to the at sign.
  EXPECT_EQ(connection.GetDatabase(), u"\\\\other@3052\\C:\\data\\x.fdb");
  // The port changes while the string still has its NetBEUI form. The switch to TCP then writes
  // "other:" with no "/3050" behind the name.
  connection.SetPort(u"3050");
  connection.GetOptions()->SetProtocol(TCP);
  EXPECT_EQ(connection.GetDatabase(), u"other:C:\\data\\x.fdb") << "the default port is left out";
  // A local protocol names the file alone: the server stays a setting of the component.
  connection.GetOptions()->SetProtocol(Local);
  EXPECT_EQ(connection.GetDatabase(), u"C:\\data\\x.fdb");
  EXPECT_EQ(connection.GetServer(), u"other");
  EXPECT_EQ(connection.GetConnectProps().Protocol, Local);

  // A URL string is never rewritten.
  connection.SetDatabase(u"inet://srv/db");
  connection.SetServer(u"third");
  connection.SetPort(u"4000");
  EXPECT_EQ(connection.GetDatabase(), u"inet://srv/db");
}

TEST(MorConnection, LoginLinesCarryProtocolAndDatabase) {
  TMorConnection connection(nullptr);
  connection.SetDatabase(u"srv:/data/x.fdb");
  connection.SetUsername(u"ann");
  TStringList lines;
  connection.GetLoginParams(&lines);
  EXPECT_EQ(lines.GetValues(u"PROTOCOL"), u"TCP");
  EXPECT_EQ(lines.GetValues(u"DATABASE"), u"srv:/data/x.fdb");
  EXPECT_EQ(lines.GetValues(u"USERNAME"), u"ann");

  // Text is what the PROTOCOL line holds, and Expected is the protocol of the connection after the
  // lines were applied.
  struct TProtocolCase {
    const char16_t* Text;
    TMorProtocol Expected;
  };
  // The cases share one connection, so a text that changed nothing would leave the protocol of the
  // case before it. "IPX" follows "local" and the empty text follows "spx", so keep this order
  // when adding cases.
  for (const TProtocolCase& c : {TProtocolCase{u"local", Local}, {u"IPX", Local}, {u"spx", SPX}, {u"", SPX}}) {
    lines.SetValues(u"PROTOCOL", c.Text);
    // The file name has no server part on purpose: a string such as "srv:/data/y.fdb" would set
    // the protocol to TCP by itself and hide the effect of the PROTOCOL line.
    lines.SetValues(u"DATABASE", u"/data/y.fdb");
    connection.SetLoginParams(&lines);
    EXPECT_EQ(connection.GetOptions()->GetProtocol(), c.Expected) << String(c.Text).ToUtf8();
    EXPECT_EQ(connection.GetDatabase(), u"/data/y.fdb");
  }
  lines.Clear();
  connection.SetLoginParams(&lines);
  EXPECT_EQ(connection.GetDatabase(), u"") << "no DATABASE line empties it";
}

// Getters that would ask the server must answer without one and must not fail. Version numbers and
// handle are 0, both dialects are 3, and the port is 3050 though nothing has set it.
TEST(MorConnection, WithoutAnEngineConnectionTheServerFactsAreDefaults) {
  TMorConnection connection(nullptr);
  connection.SetClientLibrary(u"libfbclient.so.2");
  EXPECT_FALSE(connection.GetIsReadOnly());
  EXPECT_EQ(connection.GetDBSQLDialect(), 3);
  EXPECT_EQ(connection.GetMajorServerVersion(), 0);
  EXPECT_EQ(connection.GetMinorServerVersion(), 0);
  EXPECT_FALSE(connection.GetIsFirebirdConnection());
  EXPECT_FALSE(connection.GetIsClientFB3());
  EXPECT_EQ(connection.GetHandle(), 0u);
  EXPECT_FALSE(connection.GetHandleIsShared());
  EXPECT_EQ(connection.GetLastError(), 0);
  EXPECT_EQ(connection.GetClientLibrary(), u"libfbclient.so.2") << "the setting while not connected";
  EXPECT_EQ(connection.GetSQLDialect(), 3);
  EXPECT_EQ(connection.GetPort(), u"3050");
  EXPECT_EQ(connection.GetOptions()->GetDefaultSortType(), stBinary);
  // Both calls are refused with a message: Connect for want of a database name, DropDatabase
  // because it needs an open connection.
  EXPECT_EQ(MessageOf([&] { connection.Connect(); }), u"Database name missing");
  EXPECT_EQ(MessageOf([&] { connection.DropDatabase(); }), u"Operation is not allowed when the connection is closed");
}

// The default connection is the first made on the main thread; a worker's connection takes over
// only when the default goes on the main thread and it is first in the list.
TEST(MorConnection, TheDefaultConnectionIsMadeOnTheMainThread) {
  // A connection left over from another test would already be the default here and would also
  // shift the count and the indexes checked below.
  ASSERT_EQ(DefaultConnection(), nullptr) << "no connection outlives its test";
  std::unique_ptr<TMorConnection> worker;
  // Joining at once makes the worker's connection the first in the list before any other is made,
  // and keeps two threads from using the list together. The pointer lives outside the lambda, so
  // the connection outlives its thread.
  std::thread([&] { worker = std::make_unique<TMorConnection>(nullptr); }).join();
  EXPECT_EQ(DefaultConnection(), nullptr);
  auto first = std::make_unique<TMorConnection>(nullptr);
  TMorConnection second(nullptr);
  EXPECT_EQ(DefaultConnection(), first.get());
  EXPECT_EQ(Connections->GetCount(), 3);
  EXPECT_EQ(Connections->GetConnection(0), worker.get());
  // Destroying the default passes the role to index 0 of what is left, which is the worker's
  // connection. When that goes too, second moves up to index 0 and takes over.
  first.reset();
  EXPECT_EQ(DefaultConnection(), worker.get()) << "the first of the list, whatever thread made it";
  worker.reset();
  EXPECT_EQ(DefaultConnection(), &second);

  // A transaction without connections uses it while UseDefConnection is on.
  TMorTransaction transaction(nullptr);
  EXPECT_EQ(transaction.UsedConnection(), &second);
  // The switch is global. EXPECT_EQ carries on after a mismatch, so the line that turns it back on
  // is still reached and later tests do not run with it off.
  UseDefConnection = false;
  EXPECT_EQ(transaction.UsedConnection(), nullptr);
  UseDefConnection = true;
}

// Options push to an existing engine connection; the engine's own values are read back.
TEST(MorConnection, OptionsReachTheEngineConnection) {
  TMorConnection connection(nullptr);
  TMorConnectionOptions* options = connection.GetOptions();
  // Role, compression and the Params line are set while there is no engine connection yet, so they
  // can only arrive when it is made. The options further down are set afterwards and have to be
  // passed on by their setters.
  options->SetRole(u"R1");
  options->SetWireCompression(true);
  connection.GetParams()->Add(u"num_buffers=100");
  connection.GetDatabaseInfo();  // makes the engine connection
  TGDSConnection* engine = connection.GetGDSConnection();
  ASSERT_NE(engine, nullptr);
  // Reads a property from the engine connection itself, past the component, so a value that stayed
  // in the component's options would not be found here.
  auto prop = [&](Integer id) {
    Variant v;
    engine->GetProp(id, v);
    return v;
  };
  EXPECT_EQ(prop(piRole).AsString(), u"R1");
  EXPECT_TRUE(prop(piWireCompression).AsBoolean());
  EXPECT_EQ(engine->GetParams()->GetText(), u"num_buffers=100\n") << "the Params lines went with the set-up";
  options->SetCharset(u"WIN1252");
  EXPECT_EQ(prop(piCharset).AsString(), u"WIN1252");
  options->SetProtocol(NetBEUI);
  EXPECT_EQ(prop(piProtocol).AsInteger(), Integer(NetBEUI));
  options->SetIPVersion(ivIPv6);
  EXPECT_EQ(prop(piIPVersion).AsInteger(), Integer(ivIPv6));
  // One string changes three engine properties: the file name without its server part, the port
  // 3099, and the protocol, which goes from NetBEUI back to TCP.
  connection.SetDatabase(u"srv/3099:/data/x.fdb");
  EXPECT_EQ(prop(piDatabase).AsString(), u"/data/x.fdb");
  EXPECT_EQ(prop(piPort).AsString(), u"3099");
  EXPECT_EQ(prop(piProtocol).AsInteger(), Integer(TCP));
  connection.GetSSLOptions()->SetEnabled(true);
  connection.GetSSLOptions()->SetServerPublicFile(u"/keys/server.pem");
  EXPECT_TRUE(prop(piUseSSL).AsBoolean());
  EXPECT_EQ(prop(piSSLServerPublicFile).AsString(), u"/keys/server.pem");
  connection.GetParams()->Add(u"num_buffers=200");
  connection.GetDatabaseInfo();
  // The two lines are num_buffers=100 and num_buffers=200. The newer one is added to the list and
  // does not replace the older one with the same name.
  EXPECT_EQ(engine->GetParams()->GetCount(), 2) << "changed lines reach an existing engine connection";
}

TEST(MorConnection, AssigningOptionsCopiesAllButMemos) {
  TMorConnection source(nullptr), target(nullptr);
  TMorConnectionOptions* o = source.GetOptions();
  o->SetProtocol(SPX);
  o->SetIPVersion(ivIPv4);
  o->SetCharset(u"UTF8");
  o->SetCharLength(4);
  o->SetRole(u"R");
  o->SetUseUnicode(true);
  o->SetEnableMemos(true);
  o->SetTrustedAuthentication(true);
  o->SetNoDBTriggers(true);
  o->SetWireCompression(true);
  o->SetEnableMorTimeStampTZ(false);
  o->SetLocalFailover(true);
  // The setter copies values into the target's own options object. EnableMemos, on in the source
  // and off in the target, shows that the two connections do not share one object.
  target.SetOptions(o);
  const TMorConnectionOptions* t = target.GetOptions();
  EXPECT_EQ(t->GetProtocol(), SPX);
  EXPECT_EQ(t->GetIPVersion(), ivIPv4);
  EXPECT_EQ(t->GetCharset(), u"UTF8");
  EXPECT_EQ(t->GetCharLength(), 4);
  EXPECT_EQ(t->GetRole(), u"R");
  EXPECT_TRUE(t->GetUseUnicode());
  EXPECT_FALSE(t->GetEnableMemos()) << "not copied";
  EXPECT_TRUE(t->GetTrustedAuthentication());
  EXPECT_TRUE(t->GetNoDBTriggers());
  EXPECT_TRUE(t->GetWireCompression());
  EXPECT_FALSE(t->GetEnableMorTimeStampTZ());
  EXPECT_TRUE(t->GetLocalFailover()) << "the core's part";

  source.SetDatabase(u"srv/3051:/x.fdb");
  source.SetSQLDialect(1);
  source.SetClientLibrary(u"lib.so");
  // Assigning the whole connection takes more than the options along. The port 3051 was never set
  // directly: it came from the source's database string.
  target.Assign(&source);
  EXPECT_EQ(target.GetDatabase(), u"srv/3051:/x.fdb");
  EXPECT_EQ(target.GetPort(), u"3051");
  EXPECT_EQ(target.GetSQLDialect(), 1);
  EXPECT_EQ(target.GetClientLibrary(), u"lib.so");
}

TEST(MorConnection, TheSSLStringNeverCarriesThePassPhrase) {
  TMorConnection connection(nullptr);
  TMorSSLConnectionOptions* ssl = connection.GetSSLOptions();
  EXPECT_EQ(ssl->GetSSLString(), u"") << "disabled";
  ssl->SetEnabled(true);
  // Each part starts with a question mark and two more close the string. With SSL enabled and no
  // files named, only the ssl=true part is left.
  EXPECT_EQ(ssl->GetSSLString(), u"?ssl=true??");
  ssl->SetServerPublicFile(u"/k/s.pem");
  ssl->SetClientCertFile(u"/k/c.pem");
  ssl->SetClientPassPhrase(u"secret");
  EXPECT_EQ(ssl->GetSSLString(), u"?ssl=true?serverPublicFile=/k/s.pem?clientCertFile=/k/c.pem??");
  connection.SetDatabase(u"srv/3051:/x.fdb");
  // Changing the port rewrites the database string, and the SSL text goes between the port and the
  // colon in front of the file name. This is why a pass phrase in the SSL text would also show in
  // the database string.
  connection.SetPort(u"3052");
  EXPECT_EQ(connection.GetDatabase(), u"srv/3052?ssl=true?serverPublicFile=/k/s.pem?clientCertFile=/k/c.pem??:/x.fdb");
}

// Connection and transaction in one form: settings survive, the password and the pass phrase
// are never written.
TEST(MorConnection, AFormKeepsTheSettingsButNoSecrets) {
  // The form text names its components by class, and loading has to find those classes in the
  // registry to create them.
  RegisterClass(TMorConnection::ClassInfo());
  RegisterClass(TMorTransaction::ClassInfo());
  // Declared before both forms, so it runs after they and their components are destroyed. It also
  // runs when a failed ASSERT leaves the test early.
  auto clear = Finally([] {
    UnRegisterClass(TMorConnection::ClassInfo());
    UnRegisterClass(TMorTransaction::ClassInfo());
  });
  TFormRoot form(nullptr);
  form.SetName(u"Form1");
  // The form owns this component and the transaction below and frees them, so neither is deleted
  // here.
  auto* connection = new TMorConnection(&form);
  connection->SetName(u"Conn");
  connection->SetDatabase(u"srv/3051:/data/x.fdb");
  connection->SetUsername(u"ann");
  connection->SetPassword(u"secret");
  connection->SetSQLDialect(1);
  connection->SetClientLibrary(u"libfbclient.so.2");
  connection->GetParams()->Add(u"num_buffers=100");
  connection->GetOptions()->SetCharset(u"UTF8");
  connection->GetOptions()->SetRole(u"R1");
  connection->GetOptions()->SetEnableMorTimeStampTZ(false);
  connection->GetSSLOptions()->SetEnabled(true);
  connection->GetSSLOptions()->SetServerPublicFile(u"/k/s.pem");
  connection->GetSSLOptions()->SetClientPassPhrase(u"phrase");
  auto* transaction = new TMorTransaction(&form);
  transaction->SetName(u"Tr");
  transaction->SetDefaultConnection(connection);
  transaction->SetIsolationLevel(iblReadOnlyTableStability);
  transaction->SetDefaultCloseAction(taCommitRetaining);
  transaction->GetParams()->Add(u"lock_timeout=5");
  // The two components now refer to each other, so whichever is read first names one that does not
  // exist yet. The checks on both default properties after loading show that such references are
  // still resolved.
  connection->SetDefaultTransaction(transaction);

  const std::string text = SaveForm(&form);
  // The search is for the values and is case-sensitive, so a property name such as
  // ClientPassPhrase would not match "phrase".
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("phrase"), std::string::npos) << text;
  EXPECT_EQ(text.find("ConnectPrompt"), std::string::npos) << text;
  EXPECT_NE(text.find("Database = 'srv/3051:/data/x.fdb'"), std::string::npos) << text;
  EXPECT_NE(text.find("SSLOptions.Enabled = True"), std::string::npos) << text;
  EXPECT_NE(text.find("DefaultCloseAction = taCommitRetaining"), std::string::npos) << text;
  EXPECT_NE(text.find("IsolationLevel = iblReadOnlyTableStability"), std::string::npos) << text;
  EXPECT_EQ(text.find("Active"), std::string::npos) << "never started: not stored";

  TFormRoot copy(nullptr);
  LoadForm(text, &copy);
  // A missing component or one of another class gives null here, and the two ASSERTs stop the test
  // before the pointers are used.
  auto* c = dynamic_cast<TMorConnection*>(copy.FindComponent(u"Conn"));
  auto* t = dynamic_cast<TMorTransaction*>(copy.FindComponent(u"Tr"));
  ASSERT_NE(c, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(c->GetDatabase(), u"srv/3051:/data/x.fdb");
  EXPECT_EQ(c->GetServer(), u"srv");
  EXPECT_EQ(c->GetPort(), u"3051");
  EXPECT_EQ(c->GetUsername(), u"ann");
  EXPECT_EQ(c->GetPassword(), u"");
  EXPECT_EQ(c->GetSQLDialect(), 1);
  EXPECT_EQ(c->GetClientLibrary(), u"libfbclient.so.2");
  EXPECT_EQ(c->GetParams()->GetText(), u"num_buffers=100\n");
  EXPECT_EQ(c->GetOptions()->GetCharset(), u"UTF8");
  EXPECT_EQ(c->GetOptions()->GetRole(), u"R1");
  EXPECT_FALSE(c->GetOptions()->GetEnableMorTimeStampTZ());
  EXPECT_TRUE(c->GetSSLOptions()->GetEnabled());
  EXPECT_EQ(c->GetSSLOptions()->GetServerPublicFile(), u"/k/s.pem");
  EXPECT_EQ(c->GetSSLOptions()->GetClientPassPhrase(), u"");
  EXPECT_EQ(c->GetDefaultTransaction(), t);
  EXPECT_EQ(t->GetDefaultConnection(), c);
  EXPECT_EQ(t->GetIsolationLevel(), iblReadOnlyTableStability);
  EXPECT_EQ(t->GetDefaultCloseAction(), taCommitRetaining);
  EXPECT_EQ(t->GetParams()->GetText(), u"lock_timeout=5\n");
  // The copy has lost its password and pass phrase, yet the texts are equal because neither was in
  // the first one.
  EXPECT_EQ(SaveForm(&copy), text) << "a second round gives the same form";
}

// ---- Against the server ----

using MorConnectionServerTest = MorAccessTest;

TEST_P(MorConnectionServerTest, ConnectsReportsTheServerAndDisconnects) {
  Integer afterConnect = 0;
  struct TCounter {
    Integer* Count;
    void Event(TObject*) { ++*Count; }
  } counter{&afterConnect};
  // The later Connect calls in this test raise the event again, so the counter has to stay in
  // scope to the end.
  Connection.SetAfterConnect(TNotifyEvent::Bind(&counter, &TCounter::Event));
  Connection.SetLoginPrompt(true);  // without a connect-dialog library nothing is asked
  Connection.Connect();
  ASSERT_TRUE(Connection.GetConnected());
  // Checked right after the first connect, since the reconnects below would raise the count.
  EXPECT_EQ(afterConnect, 1);
  EXPECT_NE(Connection.GetHandle(), 0u);
  EXPECT_FALSE(Connection.GetHandleIsShared());
  EXPECT_TRUE(Connection.GetIsFirebirdConnection());
  EXPECT_TRUE(Connection.GetIsClientFB3());
  EXPECT_EQ(Connection.GetMajorServerVersion(), fbVersion());
  EXPECT_EQ(Connection.GetDBSQLDialect(), 3);
  EXPECT_EQ(Connection.GetSQLDialect(), 3);
  EXPECT_FALSE(Connection.GetIsReadOnly());
  EXPECT_EQ(Connection.GetOptions()->GetCharset(), u"UTF8");
  EXPECT_NE(Connection.GetClientLibrary().ToUtf8().find("fbclient"), std::string::npos)
      << "the library the engine loaded";
  EXPECT_GT(Connection.GetDatabaseInfo()->GetPageSize(), 0);
  // The same database text with blanks around it keeps the connection.
  Connection.SetDatabase(u" " + Connection.GetDatabase() + u" ");
  EXPECT_TRUE(Connection.GetConnected());
  // A role change does not disconnect; a character set change does.
  Connection.GetOptions()->SetRole(u"NOBODY");
  EXPECT_TRUE(Connection.GetConnected());
  Connection.GetOptions()->SetCharset(u"UTF8");
  EXPECT_TRUE(Connection.GetConnected()) << "the same character set";
  // The SSL switch is refused while the connection is open, and the option keeps its old value.
  // The character set and dialect setters below close the connection instead.
  EXPECT_EQ(MessageOf([&] { Connection.GetSSLOptions()->SetEnabled(true); }),
            u"Cannot perform this operation on an opened connection");
  EXPECT_FALSE(Connection.GetSSLOptions()->GetEnabled());
  // A different value closes the connection and does not reopen it, so the test connects again by
  // hand before it goes on. The dialect behaves the same way.
  Connection.GetOptions()->SetCharset(u"WIN1252");
  EXPECT_FALSE(Connection.GetConnected());
  Connection.Connect();
  EXPECT_EQ(Connection.GetOptions()->GetCharset(), u"WIN1252");
  Connection.SetSQLDialect(1);
  EXPECT_FALSE(Connection.GetConnected());
  Connection.Connect();
  EXPECT_EQ(Connection.GetSQLDialect(), 1);
  Connection.Disconnect();
  EXPECT_FALSE(Connection.GetConnected());
  EXPECT_EQ(Connection.GetHandle(), 0u);
}

// A handle attached by another connection is adopted and shared, never detached here.
TEST_P(MorConnectionServerTest, AdoptsTheHandleOfAnotherConnection) {
  Connection.Connect();
  TMorConnection adopter(nullptr);
  // The adopter has no database name and no login: the handle alone makes it connected.
  adopter.SetHandle(Connection.GetHandle());
  EXPECT_TRUE(adopter.GetConnected());
  EXPECT_TRUE(adopter.GetHandleIsShared());
  EXPECT_EQ(adopter.GetHandle(), Connection.GetHandle());
  EXPECT_TRUE(adopter.GetIsFirebirdConnection());
  // Setting 0 lets go of the shared handle. Detaching it here would close the owner's attachment
  // too, and the query below would fail.
  adopter.SetHandle(0);
  EXPECT_FALSE(adopter.GetConnected());
  EXPECT_EQ(Column(Connection, *Connection.GetDefaultTransaction(), u"SELECT 1 FROM RDB$DATABASE").at(0).AsInteger(), 1)
      << "the owner's attachment is still open";
}

// OnLogin receives the login lines and its answers are used.
TEST_P(MorConnectionServerTest, LoginThroughOnLogin) {
  // The right password is saved before it is overwritten, because the handler has to supply it. In
  // remote mode the connect can only succeed with the handler's answer.
  const String password = Connection.GetPassword();
  Connection.SetPassword(u"not-the-password");
  Connection.SetLoginPrompt(true);
  struct TLogin {
    String Password;
    String Database;
    String Protocol;
    void Event(TCustomKyConnection*, TStrings* lines) {
      Database = lines->GetValues(u"DATABASE");
      Protocol = lines->GetValues(u"PROTOCOL");
      // The handler answers by changing the list it was given, and the connection takes the login
      // from that list afterwards.
      lines->SetValues(u"PASSWORD", Password);
    }
  } login{password, u"", u""};
  Connection.SetOnLogin(TKyConnectionLoginEvent::Bind(&login, &TLogin::Event));
  Connection.Connect();
  EXPECT_TRUE(Connection.GetConnected());
  EXPECT_EQ(login.Database, Connection.GetDatabase());
  EXPECT_EQ(login.Protocol, u"TCP");
  Connection.Disconnect();

  if (GetParam() == FbMode::Embedded) return;  // the embedded engine does not check passwords
  Connection.SetOnLogin({});
  Connection.SetLoginPrompt(false);
  // Set again so that the refusal does not depend on whether the handler's answer has stayed in
  // the property. With no handler and no prompt, this password goes to the server as it is.
  Connection.SetPassword(u"not-the-password");
  const EMorError error = MorErrorOf([&] { Connection.Connect(); });
  EXPECT_EQ(error.GetErrorNumber(), isc_login);
  EXPECT_FALSE(Connection.GetConnected());
}

// The local protocol names the file alone, and the client attaches in-process or through the
// loopback, whichever its providers offer.
TEST_P(MorConnectionServerTest, TheLocalProtocolAttachesWithoutXnet) {
  TMorConnection local(nullptr);
  local.SetUsername(Connection.GetUsername());
  local.SetPassword(Connection.GetPassword());
  local.SetLoginPrompt(false);
  // The database below is a bare path, so it leaves both this server and the Local protocol as
  // they are. The connect properties still carry the server, though the local protocol does not
  // put it in the string.
  local.SetServer(u"localhost");
  local.GetOptions()->SetProtocol(Local);
  local.SetDatabase(String(scratch().path()));
  local.Connect();
  EXPECT_TRUE(local.GetConnected());
  EXPECT_EQ(local.GetConnectProps().Server, u"localhost");
  EXPECT_EQ(Column(local, *local.GetDefaultTransaction(), u"SELECT COUNT(*) FROM RDB$DATABASE").at(0).AsInteger(), 1);
  local.Disconnect();
}

// The login reaches the server from the connection's Username and Password, or from clauses of
// Params, which win.
TEST_P(MorConnectionServerTest, CreatesAndDropsADatabase) {
  for (const bool loginInClauses : {false, true}) {
    SCOPED_TRACE(loginInClauses ? "login in the clauses" : "the connection's login");
    const std::string path = scratch().path() + ".new.fdb";
    // A file left by an earlier run would make the creation fail. Removing a file that does not
    // exist is not an error.
    std::filesystem::remove(path);
    TMorConnection creator(nullptr);
    SetUpConnection(creator, scratch());
    // Replaces the scratch database's name, which the set-up has just put in, so it has to come
    // after it. Otherwise the DropDatabase below would be aimed at the scratch database.
    creator.SetDatabase(String(path));
    if (loginInClauses) {
      creator.GetParams()->Add(u"USER '" + creator.GetUsername() + u"' PASSWORD '" + creator.GetPassword() + u"'");
      // With a wrong password in the property, the creation succeeds only if the clauses win. Only
      // remote mode proves this, as the embedded engine does not check passwords.
      creator.SetPassword(u"not-this-one");
    }
    creator.GetParams()->Add(u"PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8");
    creator.SetSQLDialect(3);
    creator.CreateDatabase();
    EXPECT_TRUE(creator.GetConnected());
    // Confirms that the PAGE_SIZE clause in Params reached the creation statement.
    EXPECT_EQ(creator.GetDatabaseInfo()->GetPageSize(), 8192);
    EXPECT_EQ(creator.GetDBSQLDialect(), 3);
    creator.DropDatabase();
    EXPECT_FALSE(creator.GetConnected());
    if (GetParam() == FbMode::Embedded) {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

TEST_P(MorConnectionServerTest, GeneratorNamesOfTheDatabase) {
  Connection.Connect();
  TMorTransaction& tr = *Connection.GetDefaultTransaction();
  RunStatement(tr, u"CREATE SEQUENCE GEN_B");
  RunStatement(tr, u"CREATE SEQUENCE GEN_A");
  TStringList names;
  // The count of 2 below holds only if the call empties the list first. It also relies on a
  // scratch database that starts with no sequences of its own.
  names.Add(u"stale");
  Connection.GetGeneratorNames(&names);
  EXPECT_EQ(names.GetCount(), 2) << names.GetText().ToUtf8();
  EXPECT_GE(names.IndexOf(u"GEN_A"), 0);
  EXPECT_GE(names.IndexOf(u"GEN_B"), 0);
  TStringList all;
  Connection.GetGeneratorNames(&all, true);
  EXPECT_GT(all.GetCount(), names.GetCount()) << "the system's own too";
}

// The connection's own statements commit their work while AutoCommit is on, unless the
// application started the transaction itself; what they committed outlives the attachment.
TEST_P(MorConnectionServerTest, ExecSQLCommitsUnlessTheTransactionWasStarted) {
  Connection.Connect();
  RunStatement(*Connection.GetDefaultTransaction(), u"CREATE TABLE ITEMS (ID INTEGER)");
  Connection.ExecSQL(u"INSERT INTO ITEMS VALUES (:ID)", {1});
  EXPECT_FALSE(Connection.GetDefaultTransaction()->GetActive());
  // From here the application owns the transaction, so the next ExecSQL must leave its row
  // uncommitted for the rollback to remove.
  Connection.StartTransaction();
  Connection.ExecSQL(u"INSERT INTO ITEMS VALUES (2)");
  Connection.Rollback();
  // A new attachment sees only what was committed. One row with ID 1 is the only right result: two
  // rows would mean that ExecSQL committed inside the started transaction, none that it did not
  // commit on its own.
  Connection.Disconnect();
  Connection.Connect();
  const std::vector<Variant> ids = Column(Connection, *Connection.GetDefaultTransaction(), u"SELECT ID FROM ITEMS");
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0].AsInteger(), 1);
}

// Gives each parameterized test above one run per mode. A test that differs between the modes asks
// GetParam() which one it is in.
INSTANTIATE_TEST_SUITE_P(Modes, MorConnectionServerTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);

}  // namespace
