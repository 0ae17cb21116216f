/*
 * Drives the connection component through connecting, pooling, form streaming and transactions
 * against a scripted server, and checks what reaches the engine. The server's log takes the engine
 * requests and, through the handlers and clients installed here, the component's events too, so
 * comparing one list checks their relative order. Properties handed to the engine connection are
 * recorded apart, as "id=value" texts. Both records accumulate, so a test that looks at a late
 * step clears them just before it. Small subclasses change one capability at a time: a dialog
 * class, a missing pool manager, several transactions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EchoIOHandler.h"
#include "KyAccessFixture.h"
#include "KyMetaData.h"

namespace {

using KyAccessConnection = KyAccessTest;

// Logs the connection's events and the clients' notices into the server log, so that the order
// of engine requests and events shows in one list.
struct TEventLog {
  // Borrowed from the fixture and not freed here; the handlers write to it without a null check,
  // so it must be set before the first event.
  TScriptedServer* Server;
  void BeforeConnect(TObject*) { Server->Log.push_back(u"BeforeConnect"); }
  void AfterConnect(TObject*) { Server->Log.push_back(u"AfterConnect"); }
  void BeforeDisconnect(TObject*) { Server->Log.push_back(u"BeforeDisconnect"); }
  void AfterDisconnect(TObject*) { Server->Log.push_back(u"AfterDisconnect"); }
  // The handlers are bound to this object's address, so no event may fire once the log is gone.
  // The tests declare it after the connection and therefore disconnect before the scope ends.
  void Install(TCustomKyConnection& c) {
    c.SetBeforeConnect(TNotifyEvent::Bind(this, &TEventLog::BeforeConnect));
    c.SetAfterConnect(TNotifyEvent::Bind(this, &TEventLog::AfterConnect));
    c.SetBeforeDisconnect(TNotifyEvent::Bind(this, &TEventLog::BeforeDisconnect));
    c.SetAfterDisconnect(TNotifyEvent::Bind(this, &TEventLog::AfterDisconnect));
  }
};

// A client told of connects; it can keep failing with a lost connection when told of a close.
class TClient : public TObject {
  PL_CLASS(TClient, TObject)
public:
  explicit TClient(TScriptedServer* server) : FServer(server) {}
  // Passed to RegisterClient together with the client itself, so that the private handler can be
  // called by the connection.
  TConnectChangeEvent Event() { return TConnectChangeEvent::Bind(this, &TClient::Change); }
  // How many of the coming close notices are still to fail; each failure takes one off, so 2 means
  // two failures and then success.
  Integer FailCloses = 0;
  // Counts the close notices received, those that end in an exception included.
  Integer Closes = 0;

private:
  void Change(TObject*, bool connecting) {
    FServer->Log.push_back(connecting ? u"client connecting" : u"client disconnecting");
    // Connect notices are logged but neither counted nor failed.
    if (connecting) return;
    // Counted before the throw, so a test sees each attempt: with FailCloses = 2, two failures and
    // one success give Closes = 3.
    ++Closes;
    if (FailCloses > 0) {
      --FailCloses;
      throw EKyLostConnection();
    }
  }
  TScriptedServer* FServer;
};

// Compares the whole log, so a missing, repeated or misplaced step fails the test. Clients hear of
// a connect after the engine has made it, but of a disconnect before the engine drops the link.
TEST_F(KyAccessConnection, ConnectAndDisconnectRunTheirStepsInOrder) {
  TFixtureConnection conn;
  TEventLog events{&Server};
  events.Install(conn);
  TClient client(&Server);
  conn.RegisterClient(&client, client.Event());
  conn.Connect();
  conn.Connect();  // connected already: nothing
  EXPECT_EQ(Server.Log, (std::vector<String>{u"BeforeConnect", u"connect", u"client connecting", u"AfterConnect"}));
  EXPECT_EQ(Notices(), (std::vector<String>{u"DBConnect start", u"DBConnect end"}));
  EXPECT_EQ(conn.GetConnectCount(), 1) << "an explicit connect counts as one use";
  // The connect steps are dropped here, so that the next comparison holds the disconnect steps
  // alone.
  Server.Log.clear();
  TRecordingSQLMonitor::Clear();
  conn.Disconnect();
  // Already disconnected: the exact list below shows that this call adds no event and no engine
  // request.
  conn.Disconnect();
  EXPECT_EQ(Server.Log, (std::vector<String>{u"BeforeDisconnect", u"client disconnecting", u"disconnect mode=0",
                                             u"AfterDisconnect"}))
      << "BeforeDisconnect fires once";
  EXPECT_EQ(conn.GetConnectCount(), 0);
  // The client is declared after the connection and so is destroyed first; without this the
  // connection would still list a dead client.
  conn.UnRegisterClient(&client);
}

TEST_F(KyAccessConnection, FailedConnectLeavesTheCountAndTheStackAsTheyWere) {
  TFixtureConnection conn;
  // Failover is on, yet a refused first connect must surface as an ordinary error and leave no
  // entry on the operations stack.
  conn.GetOptions()->SetLocalFailover(true);
  Server.FailConnect({u"refused", 7, sekError});
  EXPECT_EQ(MessageOf([&] { conn.Connect(); }), u"refused");
  EXPECT_FALSE(conn.GetConnected());
  EXPECT_EQ(conn.GetConnectCount(), 0);
  EXPECT_EQ(conn.GetOperationsStackLen(), 0);
  EXPECT_EQ(Notices(), (std::vector<String>{u"DBConnect start"})) << "no end notice after a failed connect";
}

// The handler edits the list it is given, and the edited values go to the engine connection.
// USERNAME is left alone and keeps its old value.
TEST_F(KyAccessConnection, OnLoginGetsTheThreeLoginLinesAndItsChangesAreUsed) {
  TFixtureConnection conn;
  conn.SetServer(u"db1");
  conn.SetUsername(u"ann");
  conn.SetPassword(u"old");
  struct TLogin {
    std::vector<String> Lines;
    void Login(TCustomKyConnection*, TStrings* params) {
      // Copied by index before the edits, so Lines shows the lines and their order as the
      // connection passed them.
      for (Integer i = 0; i < params->GetCount(); ++i) Lines.push_back(params->GetStrings(i));
      params->SetValues(u"PASSWORD", u"new");
      params->SetValues(u"SERVER", u"db2");
    }
  } login;
  conn.SetOnLogin(TKyConnectionLoginEvent::Bind(&login, &TLogin::Login));
  conn.Connect();
  EXPECT_EQ(login.Lines, (std::vector<String>{u"SERVER=db1", u"USERNAME=ann", u"PASSWORD=old"}));
  // Read from the engine connection, because that is where the values used for the connect end up.
  EXPECT_EQ(conn.GetIConnection()->GetPassword(), u"new");
  EXPECT_EQ(conn.GetIConnection()->GetServer(), u"db2");
  EXPECT_EQ(conn.GetUsername(), u"ann");

  // Without LoginPrompt the event is not asked.
  conn.Disconnect();
  // Emptied first; otherwise the lines of the first connect would hide whether the event fired
  // again.
  login.Lines.clear();
  conn.SetLoginPrompt(false);
  conn.Connect();
  EXPECT_TRUE(login.Lines.empty());
}

// Contrasts three kinds of setting: one that closes the connection when its value changes, ones
// that are handed to the live engine connection, and the pooling mode, which also discards the
// engine connection.
TEST_F(KyAccessConnection, SettingsThatNeedANewConnectDisconnectOnlyWhenChanged) {
  TFixtureConnection conn;
  conn.SetUsername(u"ann");
  conn.Connect();
  // The same value again is no change, so the connection stays open; the different name two lines
  // on closes it.
  conn.SetUsername(u"ann");
  EXPECT_TRUE(conn.GetConnected());
  conn.SetUsername(u"bob");
  EXPECT_FALSE(conn.GetConnected());
  conn.Connect();
  // Pooling is off already, so this is no change either.
  conn.SetPooling(false);
  EXPECT_TRUE(conn.GetConnected());
  conn.SetConvertEOL(true);
  conn.SetAutoCommit(false);
  EXPECT_TRUE(conn.GetConnected());
  // Asked of the engine connection, which shows that both settings took effect without a new
  // connect.
  EXPECT_TRUE(conn.GetIConnection()->GetConvertEOL());
  EXPECT_FALSE(conn.GetIConnection()->GetAutoCommit());
  conn.SetPooling(true);
  EXPECT_FALSE(conn.GetConnected());
  EXPECT_EQ(conn.GetIConnection(), nullptr) << "changing the pooling mode frees the engine connection";
}

// Follows the use count through 2, 1 and 0 in both modes. Reaching 0 closes the connection in
// disconnected mode and leaves it open otherwise.
TEST_F(KyAccessConnection, ImplicitConnectsAreCountedAndDisconnectedModeClosesAtTheLast) {
  for (bool disconnectedMode : {false, true}) {
    SCOPED_TRACE(disconnectedMode);
    TFixtureConnection conn;
    conn.GetOptions()->SetDisconnectedMode(disconnectedMode);
    conn.InternalConnect();
    conn.InternalConnect();
    EXPECT_EQ(conn.GetConnectCount(), 2);
    // The second call raises the count but makes no second connect at the server.
    EXPECT_EQ(Server.Connects, 1);
    conn.InternalDisconnect();
    EXPECT_TRUE(conn.GetConnected()) << "one use is still in force";
    conn.InternalDisconnect();
    EXPECT_EQ(conn.GetConnected(), !disconnectedMode);
    // One release more than there were uses; the count has to stay at 0, or the next implicit
    // connect would start from a wrong number.
    conn.InternalDisconnect();
    EXPECT_EQ(conn.GetConnectCount(), 0) << "never below 0";
    EXPECT_FALSE(conn.ShouldShowPrompt());
    if (!disconnectedMode) {
      conn.Disconnect();
      EXPECT_TRUE(conn.ShouldShowPrompt()) << "an explicit disconnect prompts again on the next implicit connect";
    }
    // The server outlives the pass, so its counter is reset; otherwise the second pass would find
    // 2 connects where it expects 1.
    Server.Connects = 0;
  }
}

// Disconnected mode is needed here: it closes the link at the last release, so the second
// InternalConnect really connects again. Still the login event is called once.
TEST_F(KyAccessConnection, LoginPromptShowsOnTheFirstImplicitConnectOnly) {
  TFixtureConnection conn;
  conn.GetOptions()->SetDisconnectedMode(true);
  struct TLogin {
    Integer Calls = 0;
    void Login(TCustomKyConnection*, TStrings*) { ++Calls; }
  } login;
  conn.SetOnLogin(TKyConnectionLoginEvent::Bind(&login, &TLogin::Login));
  conn.InternalConnect();
  conn.InternalDisconnect();
  EXPECT_FALSE(conn.GetConnected());
  conn.InternalConnect();
  EXPECT_EQ(login.Calls, 1);
  EXPECT_TRUE(conn.GetLoginPrompt()) << "the prompt setting is put back";
  conn.InternalDisconnect();
}

// Writes a value under each code and reads it back under the same code, then checks a few of the
// settings behind them. For example, the 20 stored under -5 is found as FMaxPoolSize.
TEST_F(KyAccessConnection, ConnectionStringCodesReachTheSettings) {
  // The second argument gives the connection its HTTP, proxy and SSL settings objects; the codes
  // for those settings need them.
  TFixtureConnection conn(nullptr, true);
  struct TCodeCase {
    Integer Code;
    Variant Value;
  };
  const TCodeCase cases[] = {{-1, false}, {-3, 5},        {-4, 1},         {-5, 20},       {-6, 60},
                             {-7, true},  {50, true},     {51, u"http://h"}, {52, u"hu"},  {53, u"hp"},
                             {54, true},  {55, u"proxy"}, {56, 8080},      {57, u"pu"},    {58, u"pp"},
                             {59, 2},     {60, false},    {62, u"ca"},     {63, u"cert"},  {64, u"key"},
                             {65, u"AES"}, {-2, true}};
  for (const TCodeCase& c : cases) {
    conn.SetConnectionStringParam(c.Code, c.Value);
    // Both sides are compared as text, so a number or Boolean may come back as another variant
    // type as long as it reads the same.
    EXPECT_EQ(conn.GetConnectionStringParam(c.Code).AsString(), c.Value.AsString()) << c.Code;
  }
  EXPECT_EQ(conn.GetPoolingOptions()->FMaxPoolSize, 20);
  EXPECT_EQ(conn.GetProxyOptions()->SocksVersion, svSocks5);
  EXPECT_EQ(conn.GetSSLOptions()->GetCipherList(), u"AES");
  EXPECT_TRUE(conn.GetPooling());
  // 61 lies inside the range in use but belongs to no setting, so reading and writing must both
  // refuse it.
  EXPECT_EQ(MessageOf([&] { conn.GetConnectionStringParam(61); }), u"Connection parameter is unknown");
  EXPECT_EQ(MessageOf([&] { conn.SetConnectionStringParam(61, 1); }), u"Connection parameter is unknown");
  TFixtureConnection plain;
  EXPECT_EQ(MessageOf([&] { plain.SetConnectionStringParam(62, u"ca"); }), u"Connection parameter is unknown")
      << "without SSL settings their codes are unknown";
}

// Checks that a written string reproduces itself when read again, that a string with an error in
// it is rejected as a whole, and that a valid one replaces the earlier settings instead of adding
// to them.
TEST_F(KyAccessConnection, ConnectStringRoundTripsAndAFailingStringChangesNothing) {
  TFixtureConnection conn;
  EXPECT_EQ(conn.GetConnectString(), u"") << "defaults are left out";
  // Names are accepted in any case here and with or without their spaces: "loginprompt" and
  // "PoolId" set what is written back as "Login Prompt" and "Pool Id".
  conn.SetConnectString(u"loginprompt=false;Pooling=True;PoolId=4;Max Pool Size=9;Connection LifeTime=500;"
                        u"Validate Connection=true;Min Pool Size=2");
  EXPECT_FALSE(conn.GetLoginPrompt());
  EXPECT_TRUE(conn.GetPooling());
  const TPoolingOptions* p = conn.GetPoolingOptions();
  EXPECT_EQ(std::vector<Integer>({p->FPoolId, p->FMinPoolSize, p->FMaxPoolSize, p->FConnectionLifetime}),
            std::vector<Integer>({4, 2, 9, 500}));
  EXPECT_TRUE(p->FValidate);
  const String written = conn.GetConnectString();
  TFixtureConnection copy(nullptr, written);
  // The copy is built from the written text, so equal strings mean that no setting was lost or
  // altered on the way.
  EXPECT_EQ(copy.GetConnectString(), written);
  EXPECT_TRUE(copy.GetPooling());
  EXPECT_EQ(copy.GetPoolingOptions()->FMaxPoolSize, 9);

  // Each string starts with a valid change, Pooling=false, followed by an error: a value that is
  // no number, an unknown name, an empty name, a name given twice. If pairs were applied as they
  // are parsed, Pooling would already be off when the error is found, and the comparison below
  // would show it.
  for (const char16_t* bad : {u"Pooling=false;Max Pool Size=many", u"Pooling=false;Colour=red", u"Pooling=false;=1",
                              u"Pooling=false;Pool Id=1;Pool Id=2"}) {
    EXPECT_THROW(conn.SetConnectString(bad), Exception) << String(bad);
    EXPECT_EQ(conn.GetConnectString(), written) << String(bad);
  }
  // Pooling, the pool sizes and the login prompt set earlier are not named, so they return to
  // their defaults and vanish from the written string.
  conn.SetConnectString(u"Pool Id=5");
  EXPECT_EQ(conn.GetConnectString(), u"Pool Id=5") << "a string resets what it does not name";

  conn.Connect(u"Login Prompt=False;Pool Id=6");
  EXPECT_TRUE(conn.GetConnected());
  EXPECT_EQ(conn.GetPoolingOptions()->FPoolId, 6) << "the string is set before connecting";
  conn.Disconnect();
}

// Follows one engine connection into its pool, out again, past a change of settings, and finally
// out of pooling. The raw pointer kept below serves to recognise the same object when it comes
// back.
TEST_F(KyAccessConnection, PooledConnectionsComeFromThePoolWithEverySSLSetting) {
  // Declared before the connection and so destroyed after it; the connection may still have an
  // engine connection to give back at its end.
  TFixturePoolManager::TGuard manager;
  TFixtureConnection conn(nullptr, true);
  conn.SetUsername(u"ann");
  conn.SetPassword(u"secret");
  conn.GetPoolingOptions()->FPoolId = 3;
  conn.GetPoolingOptions()->FMaxPoolSize = 7;
  // The cast reaches the fixture's own fields, UseSSL and TrustServerCertificate, which the base
  // settings class does not offer.
  auto* ssl = static_cast<TFixtureSSLOptions*>(conn.GetSSLOptions());
  ssl->SetCACert(u"ca.pem");
  ssl->UseSSL = true;
  ssl->TrustServerCertificate = true;
  conn.GetProxyOptions()->Hostname = u"proxy.example";
  conn.SetPooling(true);
  conn.Connect();
  TNxConnection* engine = conn.GetIConnection();
  auto* pool = dynamic_cast<TFixturePool*>(engine->GetPool());
  ASSERT_NE(pool, nullptr) << "the engine connection comes from the edition's pool manager";
  // The parameters by which a pool is found: connections whose parameters match share the pool.
  TNxConnectionParameters* key = pool->GetConnectionParameters();
  EXPECT_EQ(key->PoolId, 3);
  EXPECT_EQ(key->MaxPoolSize, 7);
  EXPECT_EQ(key->Username, u"ann");
  EXPECT_EQ(key->GetPassword(), u"") << "the pool keeps no password";
  EXPECT_TRUE(key->GetSslOptions()->Enabled);
  EXPECT_EQ(key->GetSslOptions()->CA, u"ca.pem");
  EXPECT_EQ(key->GetProxyOptions()->Hostname, u"proxy.example");
  EXPECT_EQ(engine->GetPassword(), u"secret") << "the request carries the password to a new connection";
  EXPECT_TRUE(engine->GetSSLOptions()->Enabled) << "the edition's own SSL settings reach the pool's connection";
  EXPECT_TRUE(engine->GetSSLOptions()->TrustServerCertificate);

  conn.Disconnect();
  EXPECT_EQ(conn.GetIConnection(), nullptr) << "a valid pooled connection goes back to its pool";
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 1);
  // The pool still holds the object, so the pointer may be used; while idle it no longer refers
  // back to its pool, and taking it out again sets that link.
  EXPECT_EQ(engine->GetPool(), nullptr);
  EXPECT_FALSE(bool(engine->GetOnError())) << "cut loose from the component";

  // The same settings find the same pool and its idle connection; other SSL settings do not.
  conn.Connect();
  EXPECT_EQ(conn.GetIConnection(), engine);
  conn.Disconnect();
  // One differing flag is enough to lead to another pool. Setting it back afterwards leads to the
  // first pool again, where the old engine connection still waits.
  ssl->TrustServerCertificate = false;
  conn.Connect();
  EXPECT_NE(conn.GetIConnection()->GetPool(), pool) << "every SSL setting is part of the pool key";
  conn.Disconnect();
  ssl->TrustServerCertificate = true;

  // After RemoveFromPool the next disconnect closes it instead.
  conn.Connect();
  EXPECT_EQ(conn.GetIConnection(), engine);
  // Marks the engine connection as not to be reused, so the disconnect that follows closes it and
  // does not put it among the idle ones.
  conn.RemoveFromPool();
  conn.Disconnect();
  EXPECT_EQ(conn.GetIConnection(), engine) << "an invalid pooled connection stays installed, disconnected";
  EXPECT_FALSE(engine->GetConnected());
  conn.SetPooling(false);  // frees it through its pool, which does not keep it
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 0);
}

// The same settings as in the pooled case, but on the path that creates the engine connection
// directly.
TEST_F(KyAccessConnection, NewEngineConnectionGetsEverySSLSetting) {
  TFixtureConnection conn(nullptr, true);
  auto* ssl = static_cast<TFixtureSSLOptions*>(conn.GetSSLOptions());
  ssl->SetKey(u"key.pem");
  ssl->UseSSL = true;
  conn.Connect();
  EXPECT_TRUE(conn.GetIConnection()->GetSSLOptions()->Enabled);
  EXPECT_EQ(conn.GetIConnection()->GetSSLOptions()->Key, u"key.pem");
}

// The target receives an engine connection object of its own that works over the source's link,
// along with the source's settings and its data type rules.
TEST_F(KyAccessConnection, AssignConnectSharesTheEngineConnection) {
  TFixtureConnection source, target;
  source.SetUsername(u"ann");
  source.GetDataTypeMap()->AddFieldNameRule(u"PRICE", ftCurrency);
  source.Connect();
  target.AssignConnect(&source);
  EXPECT_EQ(target.GetUsername(), u"ann");
  ASSERT_NE(target.GetIConnection(), nullptr);
  EXPECT_NE(target.GetIConnection(), source.GetIConnection());
  EXPECT_TRUE(target.GetConnected()) << "the engine connection shares the source's link";
  EXPECT_EQ(target.GetDataTypeMap()->GetCount(), 1);
  target.AssignConnect(&target);  // itself: nothing
  EXPECT_TRUE(target.GetConnected());

  TFixtureConnection lone;
  // A null source is accepted and leaves the connection without an engine connection.
  lone.AssignConnect(nullptr);
  EXPECT_EQ(lone.GetIConnection(), nullptr);
  // With pooling on, the call is refused even though the source is connected.
  lone.SetPooling(true);
  EXPECT_EQ(MessageOf([&] { lone.AssignConnect(&source); }), u"Operation is not allowed when Pooling is True");
}

// Saves a form and searches its text, then loads texts that carry a password in one of two older
// properties. The value must be read from them, but saving again must drop it.
TEST_F(KyAccessConnection, SavedFormsHoldNoPasswordAndOlderFormsStillLoad) {
  RegisterClass(TFixtureConnection::ClassInfo());
  TFixtureConnection conn;
  conn.SetName(u"Conn1");
  conn.SetUsername(u"ann");
  conn.SetPassword(u"secret");
  conn.SetServer(u"db1");
  conn.SetAutoCommit(false);
  conn.GetOptions()->SetLocalFailover(true);
  const std::string text = SaveForm(&conn);
  // Searched for by value and, on the next line, by property name, so neither a renamed property
  // nor an empty one slips through.
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("Password"), std::string::npos) << text;
  EXPECT_NE(text.find("Username = 'ann'"), std::string::npos) << text;
  EXPECT_NE(text.find("AutoCommit = False"), std::string::npos) << text;
  EXPECT_NE(text.find("Options.LocalFailover = True"), std::string::npos) << text;
  EXPECT_EQ(text.find("Connected"), std::string::npos) << text;

  TFixtureConnection copy;
  LoadForm(text, &copy);
  EXPECT_EQ(copy.GetUsername(), u"ann");
  EXPECT_EQ(copy.GetServer(), u"db1");
  EXPECT_FALSE(copy.GetAutoCommit());
  EXPECT_EQ(copy.GetPassword(), u"");

  // The malformed entries show where decoding ends: what comes before the bad pair "ZZ" is kept,
  // and "8FFF88" has three bytes, so its third has no partner and one character remains.
  struct TOldForm {
    const char* Property;
    const char16_t* Password;
  };
  // "EncryptedPassword": UTF-16 bytes complemented, in hexadecimal; decoding stops at a bad pair.
  const TOldForm forms[] = {{"Password = 'plain'", u"plain"},
                            {"EncryptedPassword = '8FFF88FF'", u"pw"},
                            {"EncryptedPassword = '8fff88ffZZ'", u"pw"},
                            {"EncryptedPassword = '8FFF88FF8'", u"pw"},  // an odd last digit
                            {"EncryptedPassword = '8FFF88'", u"\u0070"},   // an odd last byte
                            {"EncryptedPassword = 'ZZ'", u""}};
  for (const TOldForm& f : forms) {
    TFixtureConnection old;
    LoadForm(std::string("object Conn1: TFixtureConnection\r\n  ") + f.Property + "\r\nend\r\n", &old);
    EXPECT_EQ(old.GetPassword(), f.Password) << f.Property;
    EXPECT_EQ(SaveForm(&old).find("Password"), std::string::npos) << "an old password is not written back";
  }
  // The class registry is shared by the whole process, so the registration is undone for the tests
  // that follow.
  UnRegisterClass(TFixtureConnection::ClassInfo());
}

// While loading, Connected is stored and not acted on, because other properties may still be
// unread. EndLoading then connects or not, depending on KeepDesignConnected.
TEST_F(KyAccessConnection, StreamedConnectedConnectsInLoadedAsTheOptionSays) {
  for (bool keep : {true, false}) {
    TFixtureConnection conn;
    conn.GetOptions()->SetKeepDesignConnected(keep);
    conn.BeginLoading();
    conn.SetConnected(true);
    EXPECT_FALSE(conn.GetConnected()) << "only remembered while loading";
    conn.EndLoading();
    EXPECT_EQ(conn.GetConnected(), keep);
  }
  TFixtureConnection failing;
  failing.BeginLoading();
  failing.SetConnected(true);
  // Set up after SetConnected and still in time, since the connect attempt is made in EndLoading.
  Server.FailConnect({u"refused", 1, sekError});
  EXPECT_EQ(MessageOf([&] { failing.EndLoading(); }), u"refused") << "at run time the error propagates";
}

TEST_F(KyAccessConnection, ConnectedIsStoredOnlyOutsideDisconnectedMode) {
  TFixtureConnection conn;
  conn.Connect();
  EXPECT_TRUE(conn.IsConnectedStored());
  conn.GetOptions()->SetDisconnectedMode(true);
  // Makes sure the connection is open under the new mode, so the false below comes from the mode
  // and not from a closed connection.
  conn.Connect();
  EXPECT_FALSE(conn.IsConnectedStored());
}

TEST_F(KyAccessConnection, DisconnectNoticeIsRepeatedABoundedNumberOfTimes) {
  // A client that fails twice with a lost connection is told again until it listens.
  {
    TFixtureConnection conn;
    TClient client(&Server);
    // Two notices fail and the third gets through, so Disconnect returns without an error after
    // three attempts.
    client.FailCloses = 2;
    conn.RegisterClient(&client, client.Event());
    conn.Connect();
    conn.Disconnect();
    EXPECT_EQ(client.Closes, 3);
    EXPECT_FALSE(conn.GetConnected());
    conn.UnRegisterClient(&client);
  }
  // One that never stops is not told for ever: the disconnect completes and its error is raised.
  TFixtureConnection conn;
  TEventLog events{&Server};
  events.Install(conn);
  TClient client(&Server);
  // Far more failures than there are attempts: the count below stays at 3, which is the limit.
  client.FailCloses = 1000;
  conn.RegisterClient(&client, client.Event());
  conn.Connect();
  Server.Log.clear();
  EXPECT_EQ(MessageOf([&] { conn.Disconnect(); }), u"Clients could not be told that the connection closes: connection lost");
  EXPECT_EQ(client.Closes, 3);
  EXPECT_FALSE(conn.GetConnected());
  // The last entry shows that all steps of the disconnect ran before the error was raised to the
  // caller.
  EXPECT_EQ(Server.Log.back(), u"AfterDisconnect");
  conn.UnRegisterClient(&client);
}

// Cancels or connects as the test says, counting its calls.
class TFixtureDialog : public TCustomConnectDialog {
  PL_CLASS(TFixtureDialog, TCustomConnectDialog)
public:
  explicit TFixtureDialog(TComponent* owner) : TCustomConnectDialog(owner) {}
  // As a form that connects before it closes.
  bool Execute() override {
    ++Calls;
    if (Cancel) return false;
    // The dialog makes the connect itself; its result then tells the waiting Connect call whether
    // there is a connection or the user gave up.
    GetConnection()->PerformConnect(false);
    return GetConnection()->GetConnected();
  }
  bool Cancel = false;
  Integer Calls = 0;
};

// A connection whose edition has a dialog class: the core's.
class TDialogConnection : public TFixtureConnection {
  PL_CLASS(TDialogConnection, TFixtureConnection)
public:
  // Naming a class here is what makes Connect go through a dialog; the plain fixture connection
  // names none and connects directly.
  TConnectDialogClass ConnectDialogClass() override { return TConnectDialogClass::Of<TCustomConnectDialog>(); }
};

// The dialog's counter runs through the whole test: one successful connect, one cancelled at run
// time and one cancelled at design time make 3, and the direct connection at the end must not
// raise it.
TEST_F(KyAccessConnection, ConnectDialogConnectsOrCancels) {
  TDialogConnection conn;
  TFixtureDialog dialog(nullptr);
  conn.SetConnectDialog(&dialog);
  // The link is kept on both sides: setting the dialog gives it its connection, and clearing it
  // below takes that away.
  EXPECT_EQ(dialog.GetConnection(), &conn);
  conn.Connect();
  EXPECT_EQ(dialog.Calls, 1);
  EXPECT_TRUE(conn.GetConnected());
  EXPECT_EQ(conn.GetConnectCount(), 1);
  conn.Disconnect();

  dialog.Cancel = true;
  try {
    conn.Connect();
    ADD_FAILURE() << "no abort";
  } catch (const EAbort&) {
    // cancelled at run time: silent
  }
  EXPECT_FALSE(conn.GetConnected());
  EXPECT_EQ(conn.GetConnectCount(), 0);
  // At design time a cancelled dialog is reported with a message, where at run time it ends in a
  // silent EAbort.
  conn.SetDesigning(true);
  EXPECT_EQ(MessageOf([&] { conn.Connect(); }), u"Cannot connect to database");
  conn.SetDesigning(false);
  conn.SetConnectDialog(nullptr);
  EXPECT_EQ(dialog.GetConnection(), nullptr);

  // Without a dialog of its own the connection uses a temporary one of its class, which has no
  // form to show here; without a dialog class the connection connects directly.
  EXPECT_THROW(conn.Connect(), EAbort);
  EXPECT_FALSE(conn.GetConnected());
  TFixtureConnection direct;
  direct.SetConnectDialog(&dialog);
  direct.Connect();
  EXPECT_TRUE(direct.GetConnected());
  EXPECT_EQ(dialog.Calls, 3) << "a connection without a dialog class does not ask its dialog";
  direct.SetConnectDialog(nullptr);
}

TEST_F(KyAccessConnection, IOHandlerChangeDisconnectsAndReachesTheEngineConnection) {
  TFixtureConnection conn;
  conn.Connect();
  {
    // Lives in an inner block, so it is destroyed while the connection still exists and is
    // connected through it; afterwards neither the component nor its engine connection may point
    // to it.
    TEchoIOHandler handler;
    conn.SetIOHandler(&handler);
    EXPECT_FALSE(conn.GetConnected());
    EXPECT_TRUE(handler.IsClient(&conn));
    // The engine connection survives the disconnect, so the new handler has to be handed to the
    // existing object as well.
    EXPECT_EQ(conn.GetIConnection()->GetIOHandler(), &handler);
    conn.Connect();
    conn.SetIOHandler(&handler);  // unchanged: stays connected
    EXPECT_TRUE(conn.GetConnected());
  }
  EXPECT_EQ(conn.GetIOHandler(), nullptr) << "a freed handler is forgotten";
  EXPECT_EQ(conn.GetIConnection()->GetIOHandler(), nullptr);
}

TEST_F(KyAccessConnection, EngineFactoriesOfTheCoreMustBeOverridden) {
  TCustomKyConnection core(nullptr);
  // Compares the first 17 characters, the length of the expected words, so whatever the message
  // adds after them does not matter.
  EXPECT_EQ(MessageOf([&] { core.GetIConnectionClass(); }).substr(0, 17), u"Must be overrided");
  EXPECT_EQ(MessageOf([&] { core.CheckInactive(); }), u"no exception");
}

TEST_F(KyAccessConnection, FactoriesMakeComponentsOfThisConnection) {
  TFixtureConnection conn;
  // Declared after the connection and destroyed before it, taking the dataset along while the
  // dataset's connection is still alive.
  TComponent owner(nullptr);
  TCustomKyDataSet* dataSet = conn.CreateDataSet(&owner);  // freed by its owner
  EXPECT_EQ(dataSet->GetOwner(), &owner);
  EXPECT_EQ(dataSet->GetConnection(), &conn);
  // Made without an owner, so the caller has to free it; the transaction below is held the same
  // way.
  std::unique_ptr<TKyMetaData> metaData(conn.CreateMetaData());
  EXPECT_EQ(metaData->GetOwner(), nullptr);
  EXPECT_EQ(metaData->GetConnection(), &conn);
  std::unique_ptr<TKyTransaction> transaction(conn.CreateTransaction());
  EXPECT_EQ(transaction->GetOwner(), nullptr);
  EXPECT_EQ(transaction->GetDefaultConnection(), &conn);
}

// A connection whose edition has no pool, one that runs several transactions at a time, and
// access to the bookkeeping the tests look at.
class TNoPoolConnection : public TFixtureConnection {
  PL_CLASS(TNoPoolConnection, TFixtureConnection)
public:
  const TNxConnectionPoolManagerClass* GetConnectionPoolingManagerClass() override { return nullptr; }
};

class TMultiConnection : public TFixtureConnection {
  PL_CLASS(TMultiConnection, TFixtureConnection)
public:
  bool IsMultipleTransactionsSupported() override { return multiple; }
  // Changed in the middle of a test to compare both behaviours on one connection.
  bool multiple = true;
  using TFixtureConnection::InternalAddTransaction;
  using TFixtureConnection::Updating;
  using TFixtureConnection::Updated;
};

// The pushed properties of the given ids, in order.
std::vector<String> PushedOf(std::initializer_list<Integer> ids) {
  std::vector<String> result;
  // The outer loop runs over what was pushed, so the result keeps the order of pushing and any
  // repeats, not the order of the ids. The whole text before "=" is compared: id 5 matches
  // "5=True" but not "54=False".
  for (const String& p : PushedProps())
    for (Integer id : ids)
      if (String(p.substr(0, p.find(u'='))) == IntToStr(id)) result.push_back(p);
  return result;
}

TEST_F(KyAccessConnection, EngineConnectionIsNewOrFromThePoolOfItsSettings) {
  TFixturePoolManager::TGuard manager;
  // Pushed to an engine connection whether it is new or comes from a pool; the test checks these
  // four for both.
  const std::vector<String> behaviour{u"19=False", u"27=False", u"28=False", u"47=True"};
  TNoPoolConnection noPool;
  noPool.SetPooling(true);
  noPool.Connect();
  EXPECT_EQ(noPool.GetIConnection()->GetPool(), nullptr) << "no pool manager: a connection of its own";
  EXPECT_EQ(PushedOf({19, 27, 28, 47}), behaviour);
  EXPECT_TRUE(bool(noPool.GetIConnection()->GetGetPooledConnection())) << "the engine can ask for a replacement";

  TFixtureConnection a, b, other;
  // Two connections get the same user name and the third another, so the first two should meet in
  // one pool and the third be given a different one.
  for (TFixtureConnection* c : {&a, &b, &other}) {
    c->SetUsername(c == &other ? u"bob" : u"ann");
    c->SetPooling(true);
  }
  PushedProps().clear();
  a.Connect();
  b.Connect();
  other.Connect();
  // Three connects with four properties each give 12 entries.
  EXPECT_EQ(PushedOf({19, 27, 28, 47}).size(), 3 * behaviour.size()) << "a pooled connection gets them too";
  ASSERT_NE(a.GetIConnection()->GetPool(), nullptr);
  EXPECT_NE(a.GetIConnection(), b.GetIConnection()) << "both in use at once";
  EXPECT_EQ(a.GetIConnection()->GetPool(), b.GetIConnection()->GetPool()) << "equal settings, one pool";
  EXPECT_NE(a.GetIConnection()->GetPool(), other.GetIConnection()->GetPool());

  // Freeing gives a pooled connection back and frees one of its own.
  auto* pool = static_cast<TFixturePool*>(a.GetIConnection()->GetPool());
  a.FreeIConnection();
  EXPECT_EQ(a.GetIConnection(), nullptr);
  // Just the one given back is idle; the other connection of this pool is still using its own.
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 1);
  a.FreeIConnection();  // none: nothing
  // A disconnect leaves an unpooled engine connection installed, so it takes the explicit call
  // after it to remove it.
  noPool.Disconnect();
  noPool.FreeIConnection();
  EXPECT_EQ(noPool.GetIConnection(), nullptr);
}

TEST_F(KyAccessConnection, HttpAndProxySettingsArePushedInOrderBeforeEveryConnect) {
  const std::initializer_list<Integer> transport{50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60};
  TFixtureConnection plain;
  plain.Connect();
  EXPECT_TRUE(PushedOf(transport).empty()) << "no settings objects: nothing sent";

  TFixtureConnection conn(nullptr, true);
  // Because both refer to one object, the proxy values set below through the connection hold for
  // the HTTP tunnel as well.
  EXPECT_EQ(conn.GetHttpOptions()->GetProxyOptions(), conn.GetProxyOptions()) << "one proxy settings object";
  THttpOptions* http = conn.GetHttpOptions();
  http->Enabled = true;
  http->Url = u"https://tunnel.example/t.php";
  http->Username = u"hu";
  http->Password = u"hp";
  TProxyOptions* proxy = conn.GetProxyOptions();
  proxy->Hostname = u"proxy.example";
  proxy->Port = 3128;
  proxy->Username = u"pu";
  proxy->Password = u"pp";
  proxy->SocksVersion = svSocks5;
  proxy->ResolveDNS = true;
  PushedProps().clear();
  conn.Connect();
  const std::vector<String> expected{
      u"50=True",  u"51=https://tunnel.example/t.php", u"52=hu", u"53=hp", u"54=False", u"55=proxy.example",
      u"56=3128", u"57=pu", u"58=pp", u"59=2", u"60=True"};
  // The exact comparison covers order and number: each of the eleven ids appears once, in rising
  // order.
  EXPECT_EQ(PushedOf(transport), expected);
  conn.Disconnect();
  // Changed between two connects of the same engine connection; if settings were pushed at its
  // creation alone, the old port 3128 would stay in force.
  proxy->Port = 1080;
  PushedProps().clear();
  conn.Connect();
  EXPECT_EQ(PushedOf({56}), (std::vector<String>{u"56=1080"})) << "an existing engine connection gets them again";
}

TEST_F(KyAccessConnection, TransactionListIsKeptOnBothSidesWithTheDefaultTransaction) {
  TMultiConnection conn;
  TFixtureTransaction t1(nullptr), t2(nullptr);
  // The internal default transaction is not listed yet, which is why the first one added below
  // gets index 0.
  EXPECT_EQ(conn.GetTransactionsCount(), 0);
  EXPECT_EQ(conn.InternalAddTransaction(&t1), 0);
  EXPECT_EQ(conn.InternalAddTransaction(&t2), 1);
  EXPECT_EQ(conn.InternalAddTransaction(&t1), 0) << "listed once";
  // Both are taken out again, so that the later counts reflect what setting the default
  // transaction does.
  conn.DoRemoveTransaction(&t1);
  conn.DoRemoveTransaction(&t2);

  TKyTransaction* internal = conn.GetDefaultTransaction();
  EXPECT_EQ(internal, conn.GetInternalDefTransaction());
  EXPECT_TRUE(internal->GetShareTransaction());
  conn.SetDefaultTransaction(&t1);
  EXPECT_EQ(conn.GetDefaultTransaction(), &t1);
  EXPECT_EQ(t1.GetConnectionsCount(), 1) << "the transaction lists the connection as well";
  // Replacing the default removes the old one from the connection's list and the connection from
  // the old one's list; the internal transaction stays listed throughout.
  conn.SetDefaultTransaction(&t2);
  EXPECT_EQ(t1.GetConnectionsCount(), 0) << "the previous default leaves";
  EXPECT_EQ(conn.GetTransactionsCount(), 2) << "the internal transaction and t2";
  conn.SetDefaultTransaction(internal);
  EXPECT_EQ(conn.GetDefaultTransaction(), internal) << "the internal one clears DefaultTransaction";
  EXPECT_EQ(conn.GetTransactionsCount(), 1);
  {
    // Destroyed at the end of the block while it is still the default, which must make the
    // connection fall back to its internal transaction.
    TFixtureTransaction gone(nullptr);
    conn.SetDefaultTransaction(&gone);
  }
  EXPECT_EQ(conn.GetDefaultTransaction(), internal) << "a freed default transaction is forgotten";

  // UsedTransaction: the default one with several transactions; with one, the running one.
  t1.SetDefaultConnection(&conn);
  conn.Connect();
  t1.StartTransaction();
  EXPECT_EQ(conn.UsedTransaction(), internal);
  // From here the connection runs one transaction at a time, so the one already started is used
  // although it is not the default. After its commit the default is used again.
  conn.multiple = false;
  EXPECT_EQ(conn.UsedTransaction(), &t1);
  t1.Commit();
  EXPECT_EQ(conn.UsedTransaction(), internal);

  // A disconnect detaches the transactions from the engine connection: the shared one drops its
  // reference, a separate one lets go of the engine connection.
  t1.CheckITransaction();
  // Attached by hand, so that there is a reference for the disconnect to remove.
  t1.GetITransaction()->AddConnection(conn.GetIConnection());
  // Has to exist before the disconnect; otherwise the null found afterwards would prove nothing.
  ASSERT_NE(internal->GetITransaction(), nullptr);
  conn.Disconnect();
  EXPECT_EQ(internal->GetITransaction(), nullptr);
  EXPECT_EQ(t1.GetITransaction()->GetConnections()->GetCount(), 0);
  // The component drops its reference to the shared transaction, while the engine connection keeps
  // the object.
  EXPECT_NE(conn.GetIConnection()->GetInternalTransaction(), nullptr) << "not freed by the component";
}

TEST_F(KyAccessConnection, AutoCommitIsSuppressedWhileAnExplicitTransactionRuns) {
  TMultiConnection conn;
  conn.SetAutoCommit(false);
  EXPECT_TRUE(PushedProps().empty()) << "no engine connection: only stored";
  conn.SetAutoCommit(true);
  conn.SuppressAutoCommit();  // without an engine connection: nothing
  conn.Connect();
  PushedProps().clear();
  // The value is the same as before and is pushed all the same, as there is an engine connection
  // to receive it.
  conn.SetAutoCommit(true);
  EXPECT_EQ(PushedOf({5}), (std::vector<String>{u"5=True"}));

  for (bool autoCommit : {true, false}) {
    for (bool multiple : {false, true}) {
      SCOPED_TRACE(String(autoCommit ? u"AutoCommit" : u"no AutoCommit") + (multiple ? u", several" : u", one"));
      conn.SetAutoCommit(autoCommit);
      conn.multiple = multiple;
      // Cleared after SetAutoCommit, which pushes the property itself and would add an entry to
      // the lists compared below.
      PushedProps().clear();
      conn.StartTransaction();
      conn.Commit();
      // Starting pushes False and the commit pushes the connection's own setting: False, True with
      // AutoCommit and False, False without. With several transactions nothing is pushed.
      const std::vector<String> suppressed{u"5=False", autoCommit ? u"5=True" : u"5=False"};
      EXPECT_EQ(PushedOf({5}), multiple ? std::vector<String>{} : suppressed);
    }
  }
}

// An open connection is normally an error and stays open. Between Updating and Updated, and while
// designing, the same call closes it without raising anything.
TEST_F(KyAccessConnection, CheckInactiveRefusesAnOpenConnectionOrClosesItWhileUpdated) {
  TMultiConnection conn;
  EXPECT_EQ(MessageOf([&] { conn.CheckInactive(); }), u"no exception");
  conn.Connect();
  EXPECT_EQ(MessageOf([&] { conn.CheckInactive(); }), u"Cannot perform this operation on an opened connection");
  EXPECT_TRUE(conn.GetConnected());
  conn.SetName(u"Conn1");
  EXPECT_EQ(MessageOf([&] { conn.CheckInactive(); }), u"Conn1: Cannot perform this operation on an opened connection")
      << "names the connection";
  conn.Updating();
  conn.CheckInactive();
  EXPECT_FALSE(conn.GetConnected()) << "closed while updated";
  // Ends the bracket, so that the second half tests the design state by itself.
  conn.Updated();
  conn.Connect();
  conn.SetDesigning(true);
  conn.CheckInactive();
  EXPECT_FALSE(conn.GetConnected()) << "closed while designed";
}

TEST_F(KyAccessConnection, RegisteredSQLComponentsFollowTheEngineConnection) {
  TFixtureConnection conn;
  // Held by the test, not by the SQL component it is lent to; it is declared after the connection
  // and so is destroyed before it.
  std::unique_ptr<TNxCommand> command(conn.CreateICommand());
  EXPECT_EQ(command->GetConnection(), nullptr) << "made unbound";
  std::unique_ptr<TNxRecordSet> recordSet(conn.CreateIRecordSet());
  EXPECT_EQ(recordSet->GetConnection(), nullptr) << "bound to the engine connection, none yet";
  auto* sql = new TCustomKySQL(nullptr);
  sql->SetICommand(command.get());
  conn.RegisterClient(sql);
  conn.RegisterClient(sql);
  ASSERT_EQ(conn.GetSQLsCount(), 1) << "listed once";
  EXPECT_EQ(conn.GetSQLs(0), sql);
  // The engine connection is made here, and each registered component's command is bound to it
  // without any call by the test.
  conn.Connect();
  EXPECT_EQ(command->GetConnection(), conn.GetIConnection()) << "bound to a new engine connection";
  conn.Disconnect();
  // The disconnect alone keeps the engine connection; this call removes it, and a command still
  // bound to it would point to a freed object.
  conn.FreeIConnection();
  EXPECT_EQ(command->GetConnection(), nullptr) << "let go of a freed one";
  conn.UnRegisterClient(sql);
  EXPECT_EQ(conn.GetSQLsCount(), 0);
  // Registered again, so that the component is in the list when it is freed.
  conn.RegisterClient(sql);
  // Taken back before the component is freed, because the smart pointer above owns the command.
  sql->SetICommand(nullptr);
  sql->Free();
  EXPECT_EQ(conn.GetSQLsCount(), 0) << "a freed SQL component leaves the list";
}

}  // namespace
