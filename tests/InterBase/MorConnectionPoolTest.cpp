// The edition's connection pool: which keys share a pool, what a pool's copy of a key keeps, the
// key's text form, the settings a new pooled engine connection gets, how a connection fills its
// key, and against the server (over TCP and embedded) the reuse of a pooled attachment.
#include <gtest/gtest.h>

#include <functional>

#include "MorAccessSetup.h"
#include "NetPeers.h"
#include "MorConnectionPool.h"
#include "PlNumText.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// A key as a connection with every setting filled would make it.
std::unique_ptr<TMorConnectionParameters> Key() {
  auto key = std::make_unique<TMorConnectionParameters>();
  key->Username = u"ann";
  key->SetPassword(u"secret-pw");
  key->Server = u"srv";
  key->Database = u"/db/x.fdb";
  key->Port = u"3051";
  key->Charset = u"UTF8";
  key->Role = u"R1";
  key->ClientLibrary = u"libfbclient.so";
  key->DBParams->Add(u"num_buffers=100");
  key->DBParams->Add(u"lc_ctype=UTF8");
  key->SSLOptions->SetEnabled(true);
  key->SSLOptions->SetServerPublicFile(u"/k/s.pem");
  key->SSLOptions->SetServerPublicPath(u"/k");
  key->SSLOptions->SetClientCertFile(u"/k/c.pem");
  key->SSLOptions->SetClientPassPhraseFile(u"/k/p.txt");
  key->SSLOptions->SetClientPassPhrase(u"secret-phrase");
  return key;
}

struct TKeyCase {
  const char* What;
  std::function<void(TMorConnectionParameters&)> Change;
  bool Equal;
};

void SetLines(TMorConnectionParameters& key, std::initializer_list<const char16_t*> lines) {
  key.DBParams->Clear();
  for (const char16_t* line : lines) key.DBParams->Add(line);
}

TEST(MorConnectionParameters, KeysShareAPoolOnlyWithTheSameSettings) {
  using K = TMorConnectionParameters;
  const TKeyCase cases[] = {
      {"nothing changed", [](K&) {}, true},
      {"user name case", [](K& k) { k.Username = u"ANN"; }, true},
      {"password", [](K& k) { k.SetPassword(u"other"); }, false},
      {"database case: another file here", [](K& k) { k.Database = u"/DB/X.FDB"; }, false},
      {"database", [](K& k) { k.Database = u"/db/y.fdb"; }, false},
      {"port", [](K& k) { k.Port = u"3052"; }, false},
      {"charset case", [](K& k) { k.Charset = u"utf8"; }, true},
      {"charset", [](K& k) { k.Charset = u"WIN1252"; }, false},
      {"role case", [](K& k) { k.Role = u"r1"; }, false},
      {"client library case", [](K& k) { k.ClientLibrary = u"LIBFBCLIENT.SO"; }, false},
      {"protocol", [](K& k) { k.Protocol = NetBEUI; }, false},
      {"IP version", [](K& k) { k.IPVersion = ivIPv6; }, false},
      {"dialect", [](K& k) { k.SQLDialect = 1; }, false},
      {"Unicode", [](K& k) { k.UseUnicode = true; }, false},
      {"trusted authentication", [](K& k) { k.TrustedAuthentication = true; }, false},
      {"database triggers", [](K& k) { k.NoDBTriggers = true; }, false},
      {"wire compression", [](K& k) { k.WireCompression = true; }, false},
      {"zoned values", [](K& k) { k.EnableMorTimeStampTZ = false; }, false},
      {"numeric map", [](K& k) { k.SimpleNumericMap = true; }, false},
      {"lines in another order and case",
       [](K& k) { SetLines(k, {u"LC_CTYPE=utf8", u"NUM_BUFFERS=100"}); }, true},
      {"blanks around name and value", [](K& k) { SetLines(k, {u" lc_ctype = UTF8 ", u"num_buffers=100"}); }, true},
      {"another value", [](K& k) { SetLines(k, {u"lc_ctype=WIN1252", u"num_buffers=100"}); }, false},
      {"a line more", [](K& k) { k.DBParams->Add(u"sql_role_name=R1"); }, false},
      {"a line less", [](K& k) { SetLines(k, {u"lc_ctype=UTF8"}); }, false},
      {"SSL enabled", [](K& k) { k.SSLOptions->SetEnabled(false); }, false},
      {"SSL server public file", [](K& k) { k.SSLOptions->SetServerPublicFile(u"/k/t.pem"); }, false},
      {"SSL server public path", [](K& k) { k.SSLOptions->SetServerPublicPath(u"/l"); }, false},
      {"SSL client certificate", [](K& k) { k.SSLOptions->SetClientCertFile(u"/k/d.pem"); }, false},
      {"SSL pass phrase file", [](K& k) { k.SSLOptions->SetClientPassPhraseFile(u"/k/q.txt"); }, false},
      {"SSL pass phrase", [](K& k) { k.SSLOptions->SetClientPassPhrase(u"other"); }, false},
      {"no SSL settings", [](K& k) { FreeAndNil(k.SSLOptions); }, false},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto a = Key();
    auto b = Key();
    c.Change(*b);
    EXPECT_EQ(a->Equals(b.get()), c.Equal);
    EXPECT_EQ(b->Equals(a.get()), c.Equal);
  }
  // The comparison leaves both lists sorted.
  auto a = Key();
  auto b = Key();
  ASSERT_TRUE(a->Equals(b.get()));
  EXPECT_EQ(a->DBParams->GetText(), u"lc_ctype=UTF8\nnum_buffers=100\n");
  // A core key equals an edition key by the core's settings alone.
  TNxConnectionParameters core;
  core.Assign(a.get());
  EXPECT_TRUE(core.Equals(a.get()));
  EXPECT_FALSE(core.Equals(nullptr));
}

TEST(MorConnectionParameters, SetPropFillsEverySetting) {
  TMorConnectionParameters key;
  const std::pair<Integer, Variant> props[] = {
      {piDatabase, u"/db/x.fdb"}, {piPort, u"3051"}, {piProtocol, Integer(SPX)}, {piUseSSL, true},
      {piSSLServerPublicFile, u"f1"}, {piSSLServerPublicPath, u"f2"}, {piSSLClientCertFile, u"f3"},
      {piSSLClientPassPhraseFile, u"f4"}, {piSSLClientPassPhrase, u"f5"}, {piIPVersion, Integer(ivIPv4)},
      {piCharset, u"UTF8"}, {piSQLDialect, 1}, {piUseUnicode, true}, {piRole, u"R1"},
      {piTrustedAuthentication, true}, {piNoDBTriggers, true}, {piWireCompression, true},
      {piEnableMorTimeStampTZ, false}, {piClientLibrary, u"lib"}, {piSimpleNumericMap, true}};
  for (const auto& [prop, value] : props) EXPECT_TRUE(key.SetProp(prop, value)) << prop;
  EXPECT_EQ(key.Database, u"/db/x.fdb");
  EXPECT_EQ(key.Port, u"3051");
  EXPECT_EQ(key.Protocol, SPX);
  EXPECT_TRUE(key.SSLOptions->GetEnabled());
  EXPECT_EQ(key.SSLOptions->GetServerPublicFile(), u"f1");
  EXPECT_EQ(key.SSLOptions->GetServerPublicPath(), u"f2");
  EXPECT_EQ(key.SSLOptions->GetClientCertFile(), u"f3");
  EXPECT_EQ(key.SSLOptions->GetClientPassPhraseFile(), u"f4");
  EXPECT_EQ(key.SSLOptions->GetClientPassPhrase(), u"f5");
  EXPECT_EQ(key.IPVersion, ivIPv4);
  EXPECT_EQ(key.Charset, u"UTF8");
  EXPECT_EQ(key.SQLDialect, 1);
  EXPECT_TRUE(key.UseUnicode);
  EXPECT_EQ(key.Role, u"R1");
  EXPECT_TRUE(key.TrustedAuthentication);
  EXPECT_TRUE(key.NoDBTriggers);
  EXPECT_TRUE(key.WireCompression);
  EXPECT_FALSE(key.EnableMorTimeStampTZ);
  EXPECT_EQ(key.ClientLibrary, u"lib");
  EXPECT_TRUE(key.SimpleNumericMap);
  EXPECT_THROW(key.SetProp(999, 0), EAssertionFailed) << "an id nobody knows";

  // A copy has every setting: it equals the original.
  TMorConnectionParameters copy;
  copy.Assign(&key);
  EXPECT_TRUE(copy.Equals(&key));
  EXPECT_EQ(copy.SSLOptions->GetClientPassPhrase(), u"f5");
}

TEST(MorConnectionParameters, TheTextFormHasLoneCarriageReturnsAndNoSecrets) {
  auto key = Key();
  key->Protocol = NetBEUI;
  key->SQLDialect = 1;
  EXPECT_EQ(key->ConnectParamsToString(),
            u"Username=ann\rServer=srv\rPort=3051\rProtocol=NetBEUI\rDatabase=/db/x.fdb\rSQLDialect=1\r");
  const String text = key->AsString();
  EXPECT_TRUE(text.starts_with(key->ConnectParamsToString()));
  EXPECT_EQ(text.find(u'\n'), String::npos);
  EXPECT_EQ(text.find(u"secret"), String::npos) << text.ToUtf8();
}

const TNxConnectionPoolManagerClassOf<TMorConnectionPoolManager> TestManagerClass;

// A manager of its own, apart from the one the edition's connections use.
struct TTestManager {
  std::unique_ptr<TNxConnectionPoolManager> Manager{TestManagerClass.Create(TPoolMessageProc())};
  TNxConnectionPool* Pool(TNxConnectionParameters* key) {
    TNxConnectionPool* pool = Manager->GetConnectionPool(key);
    Manager->ReleaseConnectionPool(pool);
    return pool;
  }
};

// A pool's copy of the key keeps neither the password nor the pass phrase, and still tells the
// requests that belong to it from those that do not.
TEST(MorConnectionPool, APoolsKeyKeepsNoSecretsAndStillMatches) {
  TTestManager m;
  auto request = Key();
  TNxConnectionPool* pool = m.Pool(request.get());
  ASSERT_NE(pool, nullptr);
  EXPECT_TRUE(pool->Is<TMorLocalConnectionPool>());
  auto* copy = As<TMorConnectionParameters>(pool->GetConnectionParameters());
  EXPECT_EQ(copy->GetPassword(), u"");
  EXPECT_EQ(copy->SSLOptions->GetClientPassPhrase(), u"");
  EXPECT_EQ(copy->SSLOptions->GetClientCertFile(), u"/k/c.pem");
  EXPECT_TRUE(copy->Equals(request.get()));
  EXPECT_EQ(m.Pool(Key().get()), pool);
  auto otherPhrase = Key();
  otherPhrase->SSLOptions->SetClientPassPhrase(u"other");
  EXPECT_NE(m.Pool(otherPhrase.get()), pool);
  auto noPhrase = Key();
  noPhrase->SSLOptions->SetClientPassPhrase(u"");
  EXPECT_NE(m.Pool(noPhrase.get()), pool);
  EXPECT_EQ(m.Manager->GetPoolCount(), 3);
}

// A new pooled engine connection gets the request's settings, lines and SSL settings.
TEST(MorConnectionPool, ANewConnectionGetsTheKeysSettings) {
  TTestManager m;
  auto request = Key();
  request->Protocol = SPX;
  request->IPVersion = ivIPv4;
  request->SQLDialect = 1;
  request->UseUnicode = true;
  request->TrustedAuthentication = true;
  request->NoDBTriggers = true;
  request->WireCompression = true;
  request->EnableMorTimeStampTZ = false;
  auto* pool = As<TMorLocalConnectionPool>(m.Pool(request.get()));
  TNxConnection* connection = pool->GetConnectorClass().Create();
  std::unique_ptr<TNxConnection> owned(connection);
  ASSERT_TRUE(connection->Is<TGDSConnection>());
  pool->InitConnectorParams(connection, request.get());
  auto prop = [&](Integer id) {
    Variant v;
    connection->GetProp(id, v);
    return v;
  };
  EXPECT_EQ(prop(piPort).AsString(), u"3051");
  EXPECT_EQ(prop(piDatabase).AsString(), u"/db/x.fdb");
  EXPECT_EQ(prop(piProtocol).AsInteger(), Integer(_SPX));
  EXPECT_EQ(prop(piIPVersion).AsInteger(), Integer(ivIPv4));
  EXPECT_EQ(prop(piCharset).AsString(), u"UTF8");
  EXPECT_EQ(prop(piSQLDialect).AsInteger(), 1);
  EXPECT_TRUE(prop(piUseUnicode).AsBoolean());
  EXPECT_EQ(prop(piRole).AsString(), u"R1");
  EXPECT_TRUE(prop(piTrustedAuthentication).AsBoolean());
  EXPECT_TRUE(prop(piNoDBTriggers).AsBoolean());
  EXPECT_TRUE(prop(piWireCompression).AsBoolean());
  EXPECT_FALSE(prop(piEnableMorTimeStampTZ).AsBoolean());
  EXPECT_EQ(prop(piClientLibrary).AsString(), u"libfbclient.so");
  EXPECT_EQ(prop(piParams).AsString(), u"num_buffers=100\nlc_ctype=UTF8");
  EXPECT_TRUE(prop(piUseSSL).AsBoolean());
  EXPECT_EQ(prop(piSSLServerPublicFile).AsString(), u"/k/s.pem");
  EXPECT_EQ(prop(piSSLServerPublicPath).AsString(), u"/k");
  EXPECT_EQ(prop(piSSLClientCertFile).AsString(), u"/k/c.pem");
  EXPECT_EQ(prop(piSSLClientPassPhraseFile).AsString(), u"/k/p.txt");
  EXPECT_EQ(prop(piSSLClientPassPhrase).AsString(), u"secret-phrase") << "from the request, not the pool's copy";
  EXPECT_EQ(prop(piServer).AsString(), u"srv");
  EXPECT_EQ(prop(piUsername).AsString(), u"ann");
}

class TKeyedConnection : public TMorConnection {
public:
  using TMorConnection::TMorConnection;
  using TMorConnection::SetConnectionParameters;
  bool ParamsChanged() const { return FParamsChanged; }
};

// Every setting the key takes from a connection.
void Configure(TKeyedConnection& connection) {
  connection.SetDatabase(u"srv/3051:/db/x.fdb");
  connection.SetUsername(u"ann");
  connection.SetPassword(u"pw");
  connection.SetSQLDialect(1);
  connection.SetClientLibrary(u"lib");
  connection.GetParams()->Add(u"num_buffers=100");
  TMorConnectionOptions* options = connection.GetOptions();
  options->SetCharset(u"UTF8");
  options->SetRole(u"R1");
  options->SetIPVersion(ivIPv6);
  options->SetUseUnicode(true);
  options->SetTrustedAuthentication(true);
  options->SetNoDBTriggers(true);
  options->SetWireCompression(true);
  options->SetEnableMorTimeStampTZ(false);
  connection.GetSSLOptions()->SetEnabled(true);
  connection.GetSSLOptions()->SetClientCertFile(u"/k/c.pem");
  connection.GetSSLOptions()->SetClientPassPhrase(u"phrase");
  connection.GetPoolingOptions()->FMaxPoolSize = 7;
}

// The connection fills the key from its settings, the database string's parts and its SSL
// settings.
TEST(MorConnectionPool, AConnectionFillsItsKey) {
  TKeyedConnection connection(nullptr);
  Configure(connection);
  ASSERT_TRUE(connection.ParamsChanged());
  TMorConnectionParameters key;
  connection.SetConnectionParameters(&key);
  EXPECT_FALSE(connection.ParamsChanged()) << "the lines went into the key";
  EXPECT_EQ(key.Server, u"srv");
  EXPECT_EQ(key.Port, u"3051");
  EXPECT_EQ(key.Protocol, TCP);
  EXPECT_EQ(key.Database, u"/db/x.fdb");
  EXPECT_EQ(key.Username, u"ann");
  EXPECT_EQ(key.GetPassword(), u"pw");
  EXPECT_EQ(key.MaxPoolSize, 7);
  EXPECT_EQ(key.SQLDialect, 1);
  EXPECT_EQ(key.ClientLibrary, u"lib");
  EXPECT_EQ(key.DBParams->GetText(), u"num_buffers=100\n");
  EXPECT_EQ(key.Charset, u"UTF8");
  EXPECT_EQ(key.Role, u"R1");
  EXPECT_EQ(key.IPVersion, ivIPv6);
  EXPECT_TRUE(key.UseUnicode);
  EXPECT_TRUE(key.TrustedAuthentication);
  EXPECT_TRUE(key.NoDBTriggers);
  EXPECT_TRUE(key.WireCompression);
  EXPECT_FALSE(key.EnableMorTimeStampTZ);
  EXPECT_TRUE(key.SSLOptions->GetEnabled());
  EXPECT_EQ(key.SSLOptions->GetClientCertFile(), u"/k/c.pem");
  EXPECT_EQ(key.SSLOptions->GetClientPassPhrase(), u"phrase");

  // Connections that differ only in their SSL settings are not interchangeable.
  TKeyedConnection same(nullptr);
  Configure(same);
  TMorConnectionParameters sameKey;
  same.SetConnectionParameters(&sameKey);
  EXPECT_TRUE(sameKey.Equals(&key));
  TKeyedConnection plain(nullptr);
  Configure(plain);
  plain.GetSSLOptions()->SetEnabled(false);
  TMorConnectionParameters plainKey;
  plain.SetConnectionParameters(&plainKey);
  EXPECT_FALSE(plainKey.Equals(&key));

  EXPECT_EQ(connection.GetConnectionParametersClass(), TNxConnectionParametersClass::Of<TMorConnectionParameters>());
  EXPECT_EQ(connection.GetConnectionPoolingManagerClass(), &MorConnectionPoolManagerClass());
}

// ---- Against the server ----

// Pools are cleared after each test, so that the scratch database has no attachment left.
class MorConnectionPoolServerTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.SetPooling(true);
    SetUpConnection(Observer, scratch());
    Observer.Connect();
  }
  void TearDown() override {
    Connection.Disconnect();
    Observer.Disconnect();
    MorConnectionPoolManagerClass().Clear();
    MorAccessTest::TearDown();
  }
  // Whether the server still has the attachment, seen from the observer's own attachment.
  bool Attached(Integer id) {
    const String sql = u"SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + IntToStr(id);
    return Column(Observer, *Observer.GetDefaultTransaction(), sql).at(0).AsInteger() == 1;
  }

  TMorConnection Observer{nullptr};
};

// Shut-down: the component unit disconnects the connections and clears the pool they went
// back to, so the pooled attachment ends before the pool unit (stopped after it) frees its
// manager.
TEST_P(MorConnectionPoolServerTest, ShutDownEndsThePooledAttachmentsBeforeThePoolGoes) {
  Connection.Connect();
  const Integer id = AttachmentId();
  MorAccessFinalization();
  MorAccessInitialization();
  EXPECT_FALSE(Connection.GetConnected());
  Observer.Connect();
  EXPECT_FALSE(Attached(id)) << "ended while the manager is still there";
  MorConnectionPoolFinalization();
  MorConnectionPoolInitialization();
  Connection.Connect();
  EXPECT_NE(AttachmentId(), id) << "a new manager opens a new attachment";
}

// A program that ends with an attachment in the pool: the libraries' shut-down ends it while
// the client library still works, and the program exits normally; the server no longer lists
// the attachment.
TEST_P(MorConnectionPoolServerTest, AProgramEndingWithAPooledAttachmentExitsCleanly) {
  const fenwa::test::FbSettings& settings = scratch().settings();
  std::vector<std::string> argv{FENWA_POOL_EXIT_PROGRAM, scratch().path(), settings.user, settings.password};
  if (GetParam() == FbMode::Remote) {
    argv.push_back(settings.host);
    argv.push_back(settings.port);
  }
  // No attachment of this process holds the database meanwhile: an embedded engine of another
  // process could not open it.
  Observer.Disconnect();
  const fenwa::test::ProgramResult result = fenwa::test::RunProgram(argv, 60000);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  Observer.Connect();
  EXPECT_EQ(Column(Observer, *Observer.GetDefaultTransaction(),
                   u"SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                   u"AND MON$SYSTEM_FLAG = 0")
                .at(0)
                .AsInteger(),
            0)
      << "the program's attachment ended with it";
}

TEST_P(MorConnectionPoolServerTest, ADisconnectedConnectionStaysAttachedForTheNextConnect) {
  Connection.Connect();
  const Integer first = AttachmentId();
  Connection.Disconnect();
  EXPECT_TRUE(Attached(first)) << "idle in the pool, still attached";
  Connection.Connect();
  EXPECT_EQ(AttachmentId(), first) << "the pooled attachment is used again";

  // Another component with the same settings, while the first holds the attachment: a second
  // one; both go back to the pool.
  TMorConnection second(nullptr);
  SetUpConnection(second, scratch());
  second.SetPooling(true);
  second.Connect();
  const Integer secondId =
      Column(second, *second.GetDefaultTransaction(), u"SELECT CURRENT_CONNECTION FROM RDB$DATABASE").at(0).AsInteger();
  EXPECT_NE(secondId, first);
  second.Disconnect();
  Connection.Disconnect();

  // A component that differs in a setting of the key gets its own attachment.
  TMorConnection dialect1(nullptr);
  SetUpConnection(dialect1, scratch());
  dialect1.SetPooling(true);
  dialect1.SetSQLDialect(1);
  dialect1.Connect();
  const Integer thirdId =
      Column(dialect1, *dialect1.GetDefaultTransaction(), u"SELECT CURRENT_CONNECTION FROM RDB$DATABASE")
          .at(0)
          .AsInteger();
  EXPECT_NE(thirdId, first);
  EXPECT_NE(thirdId, secondId);
  dialect1.Disconnect();

  // A connection removed from the pool is closed on disconnect; clearing closes the idle ones.
  Connection.Connect();
  const Integer reused = AttachmentId();
  EXPECT_TRUE(reused == first || reused == secondId);
  Connection.RemoveFromPool();
  Connection.Disconnect();
  EXPECT_FALSE(Attached(reused));
  MorConnectionPoolManagerClass().Clear();
  EXPECT_FALSE(Attached(first));
  EXPECT_FALSE(Attached(secondId));
  EXPECT_FALSE(Attached(thirdId));
}

// Two database files whose paths differ only in letter case are two databases: a pooled
// connection to one never serves the other.
TEST_P(MorConnectionPoolServerTest, PathsThatDifferInLetterCaseAreTwoDatabases) {
  const std::string path = scratch().path();
  const std::size_t slash = path.rfind('/');
  std::string upper = path;
  for (std::size_t i = slash + 1; i < upper.size(); ++i) upper[i] = char(std::toupper(static_cast<unsigned char>(upper[i])));
  ASSERT_NE(upper, path);
  TMorConnection other(nullptr);
  SetUpConnection(other, scratch());
  other.SetDatabase(String(upper));
  other.CreateDatabase();
  auto drop = Finally([&] {
    other.Disconnect();
    Connection.Disconnect();
    MorConnectionPoolManagerClass().Clear();
    other.SetPooling(false);
    other.Connect();
    other.DropDatabase();
  });
  other.Disconnect();
  other.SetPooling(true);
  Connection.Connect();
  RunStatement(*Connection.GetDefaultTransaction(), u"CREATE TABLE WHICH (NAME VARCHAR(10))");
  RunStatement(*Connection.GetDefaultTransaction(), u"INSERT INTO WHICH VALUES ('lower')");
  Connection.Disconnect();  // idle in the pool
  other.Connect();
  EXPECT_EQ(Column(other, *other.GetDefaultTransaction(), u"SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'WHICH'")
                .at(0)
                .AsInteger(),
            0)
      << "the pooled attachment of the other file served this one";
}

INSTANTIATE_TEST_SUITE_P(Modes, MorConnectionPoolServerTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);

}  // namespace
