// The edition's connection-string keywords: every keyword and synonym read into the connection's
// settings, the composed string, the port and secrets never written, the protocol names, and a
// connection configured wholly from a string connecting to the server.
#include <gtest/gtest.h>

#include <functional>

#include "ExceptionMessage.h"
#include "MorAccessSetup.h"
#include "MorConnectionString.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// One row of the parse test: a connection string, the setting to read back and the value it must
// have. The setting need not be named in the string, which is how the last rows check defaults.
struct TParseCase {
  const char16_t* Text;
  Integer Code;  // the setting the text sets, read back by its connection-string id
  // The variant's type counts as well as its value, so ports are written as text and enumeration
  // values are cast to Integer.
  Variant Expected;
};

// Each row goes through SetConnectString on a connection already holding other values, then is
// read back through GetConnectionStringParam. The row therefore shows both that the keyword is
// known and that it reaches the right setting.
TEST(MorConnectionString, EveryKeywordAndSynonymSetsItsSetting) {
  // Protocol names match without regard to case ("spx"), and an unknown one falls back to TCP
  // instead of failing. That differs from a bad port, dialect or boolean, which
  // AStringThatFailsChangesNothing expects to be refused.
  const TParseCase cases[] = {
      {u"Data Source=srv", piServer, u"srv"},
      {u"Host=srv", piServer, u"srv"},
      {u"server=srv", piServer, u"srv"},
      {u"Database=/db/x.fdb", piDatabase, u"/db/x.fdb"},
      {u"Port=3051", piPort, u"3051"},
      {u"Port=gds_db", piPort, u"gds_db"},  // a service name
      {u"User ID=ann", piUsername, u"ann"},
      {u"User=ann", piUsername, u"ann"},
      {u"UID=ann", piUsername, u"ann"},
      {u"User Name=ann", piUsername, u"ann"},
      {u"UserName=ann", piUsername, u"ann"},
      {u"Password=pw", piPassword, u"pw"},
      {u"PWD=pw", piPassword, u"pw"},
      {u"Client Library=libx.so", piClientLibrary, u"libx.so"},
      {u"ClientLibrary=libx.so", piClientLibrary, u"libx.so"},
      {u"Character Set=UTF8", piCharset, u"UTF8"},
      {u"CharacterSet=UTF8", piCharset, u"UTF8"},
      {u"Charset=UTF8", piCharset, u"UTF8"},
      {u"Protocol=NetBEUI", piProtocol, Integer(NetBEUI)},
      {u"Protocol=spx", piProtocol, Integer(SPX)},
      {u"Protocol=Local", piProtocol, Integer(Local)},
      {u"Protocol=_Local", piProtocol, Integer(Local)},
      {u"Protocol=IPX", piProtocol, Integer(TCP)},  // no such name: the default
      {u"IP Version=ivIPv6", piIPVersion, Integer(ivIPv6)},
      {u"IPVersion=ivIPv4", piIPVersion, Integer(ivIPv4)},
      {u"WireCompression=True", piWireCompression, true},
      {u"Use SSL=True", piUseSSL, true},
      {u"UseSSL=True", piUseSSL, true},
      {u"SSL ServerPublicFile=/k/s.pem", piSSLServerPublicFile, u"/k/s.pem"},
      {u"SSL Server Public File=/k/s.pem", piSSLServerPublicFile, u"/k/s.pem"},
      {u"SSLServerPublicFile=/k/s.pem", piSSLServerPublicFile, u"/k/s.pem"},
      {u"SSL ServerPublicPath=/k", piSSLServerPublicPath, u"/k"},
      {u"SSL Server Public Path=/k", piSSLServerPublicPath, u"/k"},
      {u"SSLServerPublicPath=/k", piSSLServerPublicPath, u"/k"},
      {u"SSL ClientCertFile=/k/c.pem", piSSLClientCertFile, u"/k/c.pem"},
      {u"SSL Client Cert File=/k/c.pem", piSSLClientCertFile, u"/k/c.pem"},
      {u"SSLClientCertFile=/k/c.pem", piSSLClientCertFile, u"/k/c.pem"},
      {u"SSL ClientPassPhraseFile=/k/p", piSSLClientPassPhraseFile, u"/k/p"},
      {u"SSL Client Passphrase File=/k/p", piSSLClientPassPhraseFile, u"/k/p"},
      {u"SSLClientPassPhraseFile=/k/p", piSSLClientPassPhraseFile, u"/k/p"},
      {u"SSL ClientPassPhrase=phrase", piSSLClientPassPhrase, u"phrase"},
      {u"SSL Client Passphrase=phrase", piSSLClientPassPhrase, u"phrase"},
      {u"SSLClientPassPhrase=phrase", piSSLClientPassPhrase, u"phrase"},
      {u"Role=R1", piRole, u"R1"},
      {u"SQLDialect=1", piSQLDialect, 1},
      {u"Use Unicode=True", piUseUnicode, true},
      {u"UseUnicode=True", piUseUnicode, true},
      // Defaults of what a string leaves out.
      {u"Role=R1", piPort, u"3050"},
      {u"Role=R1", piSQLDialect, 3},
      {u"Role=R1", piProtocol, Integer(TCP)},
      {u"Role=R1", piIPVersion, Integer(ivIPBoth)},
      {u"Role=R1", piServer, u""},
  };
  for (const TParseCase& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    // A new connection for each row keeps a setting made by one string from satisfying the next.
    TMorConnection connection(nullptr);
    // Settings a string resets to their defaults when it leaves them out.
    connection.SetServer(u"old");
    // These values must differ from the defaults, or the default rows would pass without any
    // reset. For "Role=R1" read at piPort, 4000 has to turn back into 3050; likewise dialect 1
    // into 3, SPX into TCP and ivIPv4 into ivIPBoth.
    connection.SetPort(u"4000");
    connection.SetSQLDialect(1);
    connection.GetOptions()->SetProtocol(SPX);
    connection.GetOptions()->SetIPVersion(ivIPv4);
    connection.SetConnectString(c.Text);
    const Variant actual = connection.GetConnectionStringParam(c.Code);
    // Checked apart from the value, so a port that came back as the number 3051 instead of text
    // fails here, whatever the comparison below makes of it.
    EXPECT_EQ(VarType(actual), VarType(c.Expected));
    EXPECT_TRUE(actual == c.Expected) << VarToStr(actual).ToUtf8();
  }
}

// One row of the compose test: Set changes a fresh connection, and Expected is the whole string
// that must result, so an extra keyword fails as surely as a missing one.
struct TComposeCase {
  const char* What;
  std::function<void(TMorConnection&)> Set;
  const char16_t* Expected;
};

// GetConnectString writes a setting only when it differs from its default, so an untouched
// connection gives an empty string. Passwords and pass phrases are the exception: they are set
// here to something other than the default and still must not appear.
TEST(MorConnectionString, TheComposedStringNamesWhatDiffersFromTheDefaults) {
  using C = TMorConnection;
  // A database string can set more than the database. "srv/3051:/db/x.fdb" also yields the server
  // and port, and the "\\srv\data" form also yields port gds_db and the NetBEUI protocol, while
  // Database keeps its full text. Ports "0" and "" compose to nothing, just as 3050 does.
  const TComposeCase cases[] = {
      {"defaults", [](C&) {}, u""},
      {"server", [](C& c) { c.SetServer(u"srv"); }, u"Data Source=srv"},
      {"database", [](C& c) { c.SetDatabase(u"/db/x.fdb"); }, u"Database=/db/x.fdb"},
      {"database with a server part",
       [](C& c) { c.SetDatabase(u"srv/3051:/db/x.fdb"); },
       u"Data Source=srv;Database=srv/3051:/db/x.fdb;Port=3051"},
      {"port", [](C& c) { c.SetPort(u"3051"); }, u"Port=3051"},
      {"the default port", [](C& c) { c.SetPort(u"3050"); }, u""},
      {"port 0", [](C& c) { c.SetPort(u"0"); }, u""},
      {"no port", [](C& c) { c.SetPort(u""); }, u""},
      {"a service name from the database string",
       [](C& c) { c.SetDatabase(u"\\\\srv\\data\\x.fdb"); },
       u"Data Source=srv;Database=\\\\srv\\data\\x.fdb;Port=gds_db;Protocol=NetBEUI"},
      {"user", [](C& c) { c.SetUsername(u"ann"); }, u"User ID=ann"},
      {"password: never written", [](C& c) { c.SetPassword(u"pw"); }, u""},
      {"client library", [](C& c) { c.SetClientLibrary(u"libx.so"); }, u"Client Library=libx.so"},
      {"character set", [](C& c) { c.GetOptions()->SetCharset(u"UTF8"); }, u"Character Set=UTF8"},
      {"protocol", [](C& c) { c.GetOptions()->SetProtocol(NetBEUI); }, u"Protocol=NetBEUI"},
      {"local protocol", [](C& c) { c.GetOptions()->SetProtocol(Local); }, u"Protocol=Local"},
      {"IP version", [](C& c) { c.GetOptions()->SetIPVersion(ivIPv6); }, u"IP Version=ivIPv6"},
      {"wire compression", [](C& c) { c.GetOptions()->SetWireCompression(true); }, u"WireCompression=True"},
      {"SSL", [](C& c) { c.GetSSLOptions()->SetEnabled(true); }, u"Use SSL=True"},
      {"SSL files",
       [](C& c) {
         // SSL itself is left disabled, so the paths must be written without "Use SSL" beside
         // them.
         c.GetSSLOptions()->SetServerPublicFile(u"/k/s.pem");
         c.GetSSLOptions()->SetServerPublicPath(u"/k");
         c.GetSSLOptions()->SetClientCertFile(u"/k/c.pem");
         c.GetSSLOptions()->SetClientPassPhraseFile(u"/k/p");
       },
       u"SSL ServerPublicFile=/k/s.pem;SSL ServerPublicPath=/k;SSL ClientCertFile=/k/c.pem;"
       u"SSL ClientPassPhraseFile=/k/p"},
      {"pass phrase: never written", [](C& c) { c.GetSSLOptions()->SetClientPassPhrase(u"phrase"); }, u""},
      {"role", [](C& c) { c.GetOptions()->SetRole(u"R1"); }, u"Role=R1"},
      {"dialect", [](C& c) { c.SetSQLDialect(1); }, u"SQLDialect=1"},
      {"Unicode", [](C& c) { c.GetOptions()->SetUseUnicode(true); }, u"Use Unicode=True"},
      {"a value that needs quotes", [](C& c) { c.SetDatabase(u"/db/a;b.fdb"); }, u"Database=\"/db/a;b.fdb\""},
      {"the core's keywords come after the edition's",
       [](C& c) {
         // The calls are made in another order than the expected text: pooling is set first but
         // written last. The order comes from the keywords, not from the order in which the
         // settings were made.
         c.SetPooling(true);
         c.GetOptions()->SetRole(u"R1");
         c.SetLoginPrompt(false);
       },
       u"Role=R1;Login Prompt=False;Pooling=True"},
  };
  for (const TComposeCase& c : cases) {
    SCOPED_TRACE(c.What);
    TMorConnection connection(nullptr);
    c.Set(connection);
    const String composed = connection.GetConnectString();
    EXPECT_EQ(composed, c.Expected);
    // Read back, the string gives the same settings.
    TMorConnection copy(nullptr);
    // The copy is compared by composing again, so this covers only what the string carries. In the
    // password row both strings are empty, and the lost password goes unnoticed by design.
    copy.SetConnectString(composed);
    EXPECT_EQ(copy.GetConnectString(), composed);
  }
}

// A string is applied as a whole or not at all. Every text begins with a valid "Role=R1", so a
// parser that stored settings as it went would leave the role behind and the last check would show
// it.
TEST(MorConnectionString, AStringThatFailsChangesNothing) {
  // In order: a port with a space, a port with a dot, a dialect that is no number, a value that is
  // no boolean, an unknown keyword and a keyword given twice.
  const char16_t* bad[] = {u"Role=R1;Port=3 1", u"Role=R1;Port=a.b", u"Role=R1;SQLDialect=x", u"Role=R1;Use SSL=maybe",
                           u"Role=R1;Colour=red", u"Role=R1;Role=R2"};
  for (const char16_t* text : bad) {
    SCOPED_TRACE(String(text).ToUtf8());
    TMorConnection connection(nullptr);
    // The server works as a marker. None of the strings names one, so the reset to defaults that
    // goes with a successful string would clear it; it must survive the failure.
    connection.SetServer(u"keep");
    // Only the presence of an error message is checked, not its wording.
    EXPECT_FALSE(MessageOf([&] { connection.SetConnectString(text); }).empty());
    EXPECT_EQ(connection.GetConnectString(), u"Data Source=keep");
  }
}

// The constructor form reaches the edition's keywords.
TEST(MorConnectionString, TheConstructorTakesTheEditionsKeywords) {
  // Synonyms (Host, PWD), edition keywords (Role) and a core keyword (Pooling) are mixed in one
  // string. The password has to be read through its getter, since the composed string leaves it
  // out.
  TMorConnection connection(nullptr, u"Host=srv;Port=3052;Role=R1;Pooling=True;PWD=pw");
  EXPECT_EQ(connection.GetServer(), u"srv");
  EXPECT_EQ(connection.GetPort(), u"3052");
  EXPECT_EQ(connection.GetOptions()->GetRole(), u"R1");
  EXPECT_TRUE(connection.GetPooling());
  EXPECT_EQ(connection.GetPassword(), u"pw");
}

// ---- Against the server ----

class MorConnectionStringServerTest : public fenwa::test::FbDatabaseTest {};

// Nothing is set on the connection besides the string, so a successful Connect shows that the
// string alone is enough in both modes.
TEST_P(MorConnectionStringServerTest, AConnectionMadeFromAStringConnects) {
  const fenwa::test::FbSettings& settings = scratch().settings();
  String text;
  // Host and port are given in remote mode only; the embedded string starts at the database path.
  if (GetParam() == FbMode::Remote)
    text = u"Host=" + String(settings.host) + u";Port=" + String(settings.port) + u";";
  // The path and the password are quoted so that a semicolon inside either one does not end the
  // value early.
  text += u"Database=\"" + String(scratch().path()) + u"\";UID=" + String(settings.user) + u";PWD=\"" +
          String(settings.password) + u"\";Charset=UTF8;SQLDialect=3;Login Prompt=False";
  TMorConnection connection(nullptr, text);
  connection.Connect();
  ASSERT_TRUE(connection.GetConnected());
  EXPECT_EQ(connection.GetOptions()->GetCharset(), u"UTF8");
  // RDB$DATABASE holds exactly one row, so a count of 1 shows that statements run and return data,
  // beyond the connected flag.
  EXPECT_EQ(
      Column(connection, *connection.GetDefaultTransaction(), u"SELECT COUNT(*) FROM RDB$DATABASE").at(0).AsInteger(),
      1);
  // The password entered through the string, yet it must not leave through it, even while
  // connected.
  EXPECT_EQ(connection.GetConnectString().find(String(settings.password)), String::npos);
  connection.Disconnect();
}

// The server test runs once per mode, and GetParam tells it which one.
INSTANTIATE_TEST_SUITE_P(Modes, MorConnectionStringServerTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);

}  // namespace
