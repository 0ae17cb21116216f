// Connection pooling: the pool key, taking and returning, clearing, invalidation, lifetime,
// the shrinking of idle pools and the wait for a free place.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "EchoIOHandler.h"
#include "ConnectionPoolFixture.h"
#include "EngineTestSupport.h"

namespace {

using TPoolEvents = std::vector<String>;

// Does nothing; it supplies a non-empty callback for the tests that compare parameters or check
// what a returned connection still holds.
void IgnoreError(Exception*, bool&, bool&, bool&, Integer, TConnLostCause&) {}

// ---- Parameters ----

// Parameters with every option object, as the components make them.
std::unique_ptr<TNxConnectionParameters> SecureParams() {
  auto params = std::make_unique<TNxConnectionParameters>();
  // Has to come first: setting an SSL, HTTP or proxy property asserts when the option objects do
  // not exist.
  params->CreateSecureOptions();
  params->Username = u"sysdba";
  params->Server = u"db.example";
  params->SetPassword(u"secret");
  return params;
}

TEST(NxConnectionPoolParameters, KeyEquality) {
  // Declared ahead of the table, whose IOHandler entry captures it by reference.
  TEchoIOHandler handler;
  // One change applied to one of two otherwise equal parameter sets, and whether they should still
  // count as the same pool.
  struct TCase {
    const char* Name;
    std::function<void(TNxConnectionParameters&)> Change;
    bool Equal;
  };
  // Two requests share a pool only if their parameters are equal. Names compare without regard to
  // case and the error callback does not matter, but the password is case-sensitive. A setting
  // left out of Equals would hand a request a connection made with other settings, for instance
  // one without SSL.
  const std::vector<TCase> cases = {
      {"user name in another case", [](auto& p) { p.Username = u"SYSDBA"; }, true},
      {"server in another case", [](auto& p) { p.Server = u"DB.Example"; }, true},
      {"error callback", [](auto& p) { p.OnError = TErrorProc::Function(&IgnoreError); }, true},
      {"same password set again", [](auto& p) { p.SetPassword(u"secret"); }, true},
      {"password in another case", [](auto& p) { p.SetPassword(u"SECRET"); }, false},
      {"empty password", [](auto& p) { p.SetPassword(u""); }, false},
      {"user name", [](auto& p) { p.Username = u"guest"; }, false},
      {"server", [](auto& p) { p.Server = u"other"; }, false},
      {"PoolId", [](auto& p) { p.PoolId = 1; }, false},
      {"MinPoolSize", [](auto& p) { p.MinPoolSize = 1; }, false},
      {"MaxPoolSize", [](auto& p) { p.MaxPoolSize = 5; }, false},
      {"ConnectionLifeTime", [](auto& p) { p.ConnectionLifeTime = 1000; }, false},
      {"Validate", [](auto& p) { p.Validate = true; }, false},
      {"IOHandler", [&](auto& p) { p.IOHandler = &handler; }, false},
      {"SSL enabled", [](auto& p) { p.SetProp(piUseSSL, true); }, false},
      {"SSL CA", [](auto& p) { p.SetProp(piSSLCA, u"ca.pem"); }, false},
      {"SSL validity ignored", [](auto& p) { p.SetProp(piSSLIgnoreServerCertificateValidity, true); }, false},
      {"SSL constraints ignored", [](auto& p) { p.SetProp(piSSLIgnoreServerCertificateConstraints, true); }, false},
      {"SSL server trusted", [](auto& p) { p.SetProp(piSSLTrustServerCertificate, true); }, false},
      {"SSL insecurity ignored", [](auto& p) { p.SetProp(piSSLIgnoreServerCertificateInsecurity, true); }, false},
      {"SSL self-signed trusted", [](auto& p) { p.GetSslOptions()->TrustSelfSignedCertificate = true; }, false},
      {"SSL server DN", [](auto& p) { p.GetSslOptions()->ServerCertDN = u"CN=db"; }, false},
      {"HTTP tunnelling on", [](auto& p) { p.SetProp(piUseHttp, true); }, false},
      {"HTTP URL", [](auto& p) { p.SetProp(piHttpUrl, u"https://h/t.php"); }, false},
      {"proxy port", [](auto& p) { p.SetProp(piProxyPort, 1080); }, false},
      {"proxy resolves names", [](auto& p) { p.SetProp(piProxyResolveDNS, false); }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both sides are made anew for each case, so that one change does not leak into the next.
    auto base = SecureParams();
    auto other = SecureParams();
    c.Change(*other);
    EXPECT_EQ(base->Equals(other.get()), c.Equal);
    // Asked in both directions, because the order in which pool and request are compared must not
    // matter.
    EXPECT_EQ(other->Equals(base.get()), c.Equal);
  }
  auto secure = SecureParams();
  EXPECT_FALSE(secure->Equals(nullptr));
  // Same user, server and password as the other side, but without CreateSecureOptions. The
  // comparison has to cope with option objects that are missing on one side and report a
  // difference.
  TNxConnectionParameters bare;
  bare.Username = u"sysdba";
  bare.Server = u"db.example";
  bare.SetPassword(u"secret");
  EXPECT_FALSE(secure->Equals(&bare)) << "option objects on one side only";
}

TEST(NxConnectionPoolParameters, PropertyIds) {
  TNxConnectionParameters params;
  EXPECT_EQ(AssertionOf([&] { params.SetProp(piSSLCA, u"x"); }), u"the option objects of the id exist");
  params.CreateSecureOptions();
  // Values of the kinds the properties take: booleans, texts and integers, with the SOCKS version
  // passed as its integer value.
  const std::vector<std::pair<Integer, Variant>> ids = {
      {piUseHttp, true}, {piHttpUrl, u"u"}, {piHttpUsername, u"hu"}, {piHttpPassword, u"hp"},
      {piHttpTrustServerCertificate, true}, {piProxyHostname, u"p"}, {piProxyPort, 3128}, {piProxyUsername, u"pu"},
      {piProxyPassword, u"pp"}, {piProxySocksVersion, Integer(svSocks5)}, {piProxyResolveDNS, false},
      {piUseSSL, true}, {piSSLCA, u"ca"}, {piSSLCert, u"cert"}, {piSSLKey, u"key"}, {piSSLCipher, u"AES"},
      {piSSLIgnoreServerCertificateValidity, true}, {piSSLIgnoreServerCertificateConstraints, true},
      {piSSLTrustServerCertificate, true}, {piSSLIgnoreServerCertificateInsecurity, true}};
  for (const auto& [id, value] : ids) EXPECT_TRUE(params.SetProp(id, value)) << id;
  // Samples from the SSL, proxy and HTTP groups show that a value reached its option object and
  // that the true result was not merely reported.
  EXPECT_TRUE(params.GetSslOptions()->Enabled);
  EXPECT_EQ(params.GetProxyOptions()->Port, 3128);
  EXPECT_EQ(params.GetHttpOptions()->Url, u"u");
  // These ids are not handled by this SetProp. They end in an assertion whose text is the id as a
  // number, so a wrong id is noticed at once instead of being dropped.
  for (Integer id : {piUsername, piPassword, piServer, piAutoCommit})
    EXPECT_EQ(AssertionOf([&] { params.SetProp(id, 1); }), String(std::to_string(id)));
}

TEST(NxConnectionPoolParameters, TextFormAndCopiesCarryNoPassword) {
  auto params = SecureParams();
  params->PoolId = 3;
  params->MinPoolSize = 1;
  params->MaxPoolSize = 7;
  params->ConnectionLifeTime = 500;
  params->Validate = true;
  // The text form below lists neither this password nor the user's. It is also what the pool
  // writes to the monitor, so a field added to AsString would appear there as well.
  params->SetProp(piHttpPassword, u"tunnel-secret");
  EXPECT_EQ(params->AsString(),
            u"Username=sysdba\rServer=db.example\rPoolId=3\rMinPoolSize=1\rMaxPoolSize=7\rConnectionLifeTime=500\r"
            u"Validate=True");

  // A pool's copy: equal to the requests that know the password, without holding it.
  auto copy = SecureParams();
  copy->Assign(params.get());
  // The password is no longer readable afterwards, yet Equals still accepts the right one and
  // rejects "guess". The object therefore has to keep something to compare with, and forgetting
  // must not be the same as setting an empty password.
  copy->ForgetPassword();
  EXPECT_TRUE(copy->GetPassword().empty());
  EXPECT_TRUE(copy->Equals(params.get()));
  auto wrong = SecureParams();
  wrong->Assign(params.get());
  wrong->SetPassword(u"guess");
  EXPECT_FALSE(copy->Equals(wrong.get()));
}

// ---- Taking and returning ----

class NxConnectionPool : public PoolFixture {};

TEST_F(NxConnectionPool, TakeAndReturnReusesTheConnection) {
  auto params = Params();
  TNxConnection* first = Take(params.get());
  // Fetched while the connection is out, since GetPool gives null once it has been returned.
  TTestConnectionPool* pool = PoolOf(first);
  ASSERT_NE(pool, nullptr);
  EXPECT_TRUE(first->GetConnected());
  EXPECT_EQ(first->GetPassword(), u"secret") << "the new connection takes the request's password";
  EXPECT_TRUE(pool->GetConnectionParameters()->GetPassword().empty()) << "the pool keeps no password";
  // Callback and component belong to the user of the connection. The return has to clear both, or
  // the next user would inherit them and the pool would keep pointers to objects that may be gone.
  first->SetOnError(TErrorProc::Function(&IgnoreError));
  TObject component;
  first->SetComponent(&component);

  first->ReturnToPool();
  EXPECT_EQ(first->GetPool(), nullptr);
  EXPECT_FALSE(first->GetOnError());
  EXPECT_EQ(first->GetComponent(), nullptr);
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 1);

  auto again = Params();
  again->Username = u"SysDBA";
  TNxConnection* second = Take(again.get());
  EXPECT_EQ(second, first) << "a user name in another case shares the pool";
  EXPECT_EQ(FServer.Opened, 1);
  second->ReturnToPool();

  // The pool's key as it appears in the event text, with default sizes and carriage returns
  // between the fields.
  const String key = u" [Username=sysdba\rServer=db.example\rPoolId=0\rMinPoolSize=0\rMaxPoolSize=100\r"
                     u"ConnectionLifeTime=0\rValidate=False]";
  // The counts are idle connections after the step: a take leaves 0, a return makes 1. The second
  // take adds no "created" event, which confirms the reuse.
  EXPECT_EQ(TRecordingSQLMonitor::Events(),
            (TPoolEvents{u"PoolMessage Connection pool created" + key, u"PoolMessage Connection created in pool",
                         u"PoolMessage Connection taken from pool. Pool has 0 connection(s)",
                         u"PoolMessage Connection returned to pool. Pool has 1 connection(s)",
                         u"PoolMessage Connection taken from pool. Pool has 0 connection(s)",
                         u"PoolMessage Connection returned to pool. Pool has 1 connection(s)"}));
  // Searches every recorded event, so a password in any message would fail here and not just one
  // in the key.
  for (const String& event : TRecordingSQLMonitor::Events()) EXPECT_EQ(event.find(u"secret"), String::npos);
}

TEST_F(NxConnectionPool, AnotherPasswordGetsAnotherPool) {
  auto params = Params();
  auto other = Params(u"other-secret");
  // Both are out at the same time, and a difference in the password alone must be enough to keep
  // the two pools apart.
  TNxConnection* a = Take(params.get());
  TNxConnection* b = Take(other.get());
  EXPECT_NE(PoolOf(a), PoolOf(b));
  EXPECT_EQ(b->GetPassword(), u"other-secret");
  EXPECT_EQ(Manager->GetPoolCount(), 2);
  a->ReturnToPool();
  b->ReturnToPool();
}

TEST_F(NxConnectionPool, NewConnectionGetsEveryTransportSetting) {
  TEchoIOHandler handler;
  auto params = SecureParams();
  params->IOHandler = &handler;
  // A reference into the parameters, so the assignments below change the request itself.
  TSSLOptions& ssl = *params->GetSslOptions();
  ssl.Enabled = true;
  ssl.CA = u"ca.pem";
  ssl.Cert = u"cert.pem";
  ssl.Key = u"key.pem";
  ssl.Cipher = u"AES256";
  ssl.IgnoreServerCertificateValidity = true;
  ssl.TrustServerCertificate = true;
  ssl.TrustSelfSignedCertificate = true;
  ssl.ForceUseTrustServerCertificate = true;
  ssl.ServerCertDN = u"CN=db";
  ssl.IdentityDNSName = u"db.example";
  params->SetProp(piUseHttp, true);
  params->SetProp(piHttpUrl, u"https://h/t.php");
  params->SetProp(piHttpPassword, u"hp");
  params->SetProp(piProxyHostname, u"proxy");
  params->SetProp(piProxyPort, 1080);
  params->SetProp(piProxySocksVersion, Integer(svSocks5));

  TNxConnection* connection = Take(params.get());
  EXPECT_TRUE(connection->GetSSLOptions()->Equals(&ssl));
  // Checked separately from Equals, which would also hold if the flag were off on both sides.
  EXPECT_TRUE(connection->GetHttpOptions()->Enabled);
  EXPECT_TRUE(connection->GetHttpOptions()->Equals(params->GetHttpOptions()));
  EXPECT_TRUE(connection->GetProxyOptions()->Equals(params->GetProxyOptions()));
  EXPECT_EQ(connection->GetIOHandler(), &handler);
  EXPECT_EQ(connection->GetServer(), u"db.example");
  EXPECT_EQ(connection->GetUsername(), u"sysdba");

  // Kept by the pool: a client of its handler again; destroyed: no longer one.
  connection->ReturnToPool();
  EXPECT_TRUE(handler.IsClient(connection));
  // The handler is a local variable, while the manager outlives this test. The pooled connection
  // must be destroyed before the end of the body, or it would keep pointing at a handler that no
  // longer exists.
  PoolFixture::Manager->InternalClear();
  EXPECT_EQ(handler.GetClientCount(), 0);
}

TEST_F(NxConnectionPool, ReturningWithoutPoolOrToAnotherPoolFails) {
  // Created directly and not by a pool, so there is nowhere to return it to.
  TPoolTestConnection loose;
  EXPECT_EQ(AssertionOf([&] { loose.ReturnToPool(); }), u"the connection belongs to a pool");

  auto a = Params();
  auto b = Params(u"b");
  TNxConnection* fromA = Take(a.get());
  TNxConnection* fromB = Take(b.get());
  TNxConnectionPool* poolB = PoolOf(fromB);
  // The assertion has to come before anything is changed: both connections still go back to their
  // own pools below.
  EXPECT_EQ(AssertionOf([&] { poolB->PutConnection(fromA); }), u"a connection goes back to its own pool");
  fromB->ReturnToPool();
  fromA->ReturnToPool();
}

TEST_F(NxConnectionPool, AFailedOpenGivesThePlaceBack) {
  auto params = Params();
  // With a single place, a failed open that kept it would make the second Take run into the limit.
  params->MaxPoolSize = 1;
  FServer.RefuseConnect = true;
  EXPECT_EQ(MessageOf([&] { Take(params.get()); }), u"connection refused");
  // The connection was created in the pool before its open failed, so it is also reported as
  // destroyed there.
  EXPECT_EQ(TRecordingSQLMonitor::Events().back(),
            u"PoolMessage Connection destroyed in pool. Pool has 0 connection(s)");
  FServer.RefuseConnect = false;
  TNxConnection* connection = Take(params.get());  // the only place is free again
  EXPECT_EQ(PoolOf(connection)->GetTakenConnectionsCount(), 1);
  connection->ReturnToPool();
}

// ---- Clearing, invalidation and lifetime ----

TEST_F(NxConnectionPool, AsyncClearDestroysConnectionsOutAndIdle) {
  auto params = Params();
  // Two connections are opened. The take below brings one of them out and leaves one idle.
  TTestConnectionPool* pool = FillIdle(params.get(), 2);
  TNxConnection* out = Take(params.get());
  // Closes nothing by itself. It marks the existing connections as outdated, and each is destroyed
  // when it is next returned or taken.
  TestPoolManagerClass().AsyncClear();
  out->ReturnToPool();  // destroyed instead of pooled
  EXPECT_EQ(FServer.Closed, 1);
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 1);

  TNxConnection* fresh = Take(params.get());  // the idle one is destroyed when taken
  EXPECT_EQ(FServer.Closed, 2);
  // Two from the filling plus the new one. It was made after the clear, so its return below pools
  // it normally.
  EXPECT_EQ(FServer.Opened, 3);
  fresh->ReturnToPool();
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 1);
}

TEST_F(NxConnectionPool, AsyncClearAfterAnInvalidationStillClears) {
  auto params = Params();
  TTestConnectionPool* pool = FillIdle(params.get(), 1);
  pool->Invalidate();
  TNxConnection* out = Take(params.get());  // checked, and stamped with the new counter
  // The connection has just been brought up to date with the invalidation. The later clear has to
  // be told apart from that, or the return would put the connection back into the pool.
  pool->AsyncClear();
  out->ReturnToPool();
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 0);
  EXPECT_EQ(FServer.Closed, 1);
}

TEST_F(NxConnectionPool, InvalidateChecksEveryConnectionBeforeItsNextUse) {
  auto params = Params();
  TTestConnectionPool* pool = FillIdle(params.get(), 1);
  // Takes the idle connection, so the next Take opens a second one. After its return one
  // connection is out and one is idle, two opened so far, and no check has been made.
  TNxConnection* out = Take(params.get());
  TNxConnection* idle = Take(params.get());
  idle->ReturnToPool();
  EXPECT_EQ(FServer.Checks, 0);

  // Asks nothing yet; the server is asked about each connection at its next take or return.
  pool->Invalidate();
  AsTest(out)->Broken = true;
  out->ReturnToPool();  // checked on return: refused, so destroyed
  EXPECT_EQ(FServer.Checks, 1);
  EXPECT_EQ(FServer.Closed, 1);

  TNxConnection* again = Take(params.get());  // checked on take: still good
  EXPECT_EQ(again, idle);
  EXPECT_EQ(FServer.Checks, 2);
  again->ReturnToPool();
  TNxConnection* third = Take(params.get());  // checked once per invalidation
  EXPECT_EQ(FServer.Checks, 2);
  AsTest(third)->Broken = true;
  third->ReturnToPool();  // not asked: no invalidation since its last check
  pool->Invalidate();
  TNxConnection* replaced = Take(params.get());  // the broken idle one is destroyed, a new one opened
  EXPECT_EQ(FServer.Closed, 2);
  // Two opened at the start and one as a replacement. The refused connection was destroyed without
  // the requester seeing an error.
  EXPECT_EQ(FServer.Opened, 3);
  replaced->ReturnToPool();
}

TEST_F(NxConnectionPool, ValidateAsksTheServerOnEveryTake) {
  auto params = Params();
  params->Validate = true;
  FillIdle(params.get(), 1);
  // One check for each take and none for the return, so the counter equals i.
  for (Integer i = 1; i <= 3; ++i) {
    TNxConnection* connection = Take(params.get());
    EXPECT_EQ(FServer.Checks, i);
    connection->ReturnToPool();
  }
  // A check that fails with an error counts as a refusal: the requester gets a new connection.
  FServer.CheckRaises = true;
  TNxConnection* replaced = Take(params.get());
  EXPECT_EQ(FServer.Closed, 1);
  EXPECT_EQ(FServer.Opened, 2);
  FServer.CheckRaises = false;
  replaced->ReturnToPool();

  // Now the idle connection fails its check and no new one can be opened. The requester gets the
  // error of the failed open, not that of the check.
  FServer.Alive = false;
  FServer.RefuseConnect = true;
  EXPECT_EQ(MessageOf([&] { Take(params.get()); }), u"connection refused");
  EXPECT_EQ(FServer.Closed, 2) << "the refused idle connection is destroyed";
}

TEST_F(NxConnectionPool, ConnectionsOutliveNeitherTheirLifetimeNorTheirValidity) {
  // Age in milliseconds at the return, the validity flag, and whether the connection goes back to
  // the pool. The lifetime is 1000: an age of exactly 1000 is still kept, 2000 is not, and an
  // invalid connection is dropped even at age 0.
  struct TCase {
    Cardinal Age;
    bool Valid;
    bool Kept;
  };
  for (const TCase& c : {TCase{500, true, true}, TCase{1000, true, true}, TCase{2000, true, false},
                         TCase{0, false, false}}) {
    SCOPED_TRACE(c.Age);
    auto params = Params();
    params->ConnectionLifeTime = 1000;
    // Gives the cases the different ids 500, 1000, 2000 and 1. Each then has a pool of its own,
    // and the counts are not disturbed by connections left from earlier cases.
    params->PoolId = Integer(c.Age) + (c.Valid ? 0 : 1);
    TNxConnection* connection = Take(params.get());
    TTestConnectionPool* pool = PoolOf(connection);
    // Freezes the clock at the moment of connecting, so the age is exactly what Advance adds. With
    // a running clock the case of 1000 could slip over the limit.
    StopClockAt(connection->GetConnectionTime());
    Advance(c.Age);
    connection->SetIsValid(c.Valid);
    connection->ReturnToPool();
    EXPECT_EQ(pool->GetPooledConnectionsCount(), c.Kept ? 1 : 0);
    // Puts the clock back to normal before the next connection is opened.
    ClockOffset = 0;
    StoppedAt = -1;
  }
}

TEST_F(NxConnectionPool, ClearFreesIdlePoolsAndClearsPoolsWithConnectionsOut) {
  auto a = Params(u"a");
  auto b = Params(u"b");
  FillIdle(a.get(), 2);
  TNxConnection* out = Take(b.get());
  TTestConnectionPool* poolB = PoolOf(out);
  // The other connection of this pool is out, so this has to open a second one, which then lies
  // idle.
  FillIdle(b.get(), 1);
  TestPoolManagerClass().Clear();
  EXPECT_EQ(Manager->GetPoolCount(), 1) << "the pool with a connection out stays";
  EXPECT_EQ(poolB->GetPooledConnectionsCount(), 0);
  // Two from the first pool and the idle one of the second. The pool with a connection out cannot
  // be freed, because that connection still has to return to it.
  EXPECT_EQ(FServer.Closed, 3);
  out->ReturnToPool();
  EXPECT_EQ(FServer.Closed, 4) << "cleared: the connection out is destroyed as it comes back";
}

// ---- Validation passes ----

// 10 idle connections, MinPoolSize 2: the surplus shrinks by (surplus + 6) div 8 per pass, and
// the ninth pass destroys every connection not returned since, whatever the minimum.
TEST_F(NxConnectionPool, ValidationShrinksTowardsTheMinimumAndDropsStaleConnections) {
  auto params = Params();
  params->MinPoolSize = 2;
  TTestConnectionPool* pool = FillIdle(params.get(), 10);
  // The first pass removes nothing, since the connections have just been returned. The second has
  // a surplus of 8 and drops (8 + 6) div 8 = 1. The eighth still has a surplus of 2, drops (2 + 6)
  // div 8 = 1 and leaves 3, which the ninth destroys.
  const std::vector<Integer> idleAfterPass = {10, 9, 8, 7, 6, 5, 4, 3, 0};
  for (size_t pass = 0; pass < idleAfterPass.size(); ++pass) {
    SCOPED_TRACE(pass + 1);
    // The counter runs on over all passes, so the checks of one pass are a difference.
    const Integer checksBefore = FServer.Checks;
    pool->Validate();
    EXPECT_EQ(pool->GetPooledConnectionsCount(), idleAfterPass[pass]);
    // Not returned since the previous pass: each is asked (from the second pass on).
    const Integer asked = pass == 0 || pass == 8 ? 0 : idleAfterPass[pass - 1];
    EXPECT_EQ(FServer.Checks - checksBefore, asked);
  }
  // Seven went one at a time in passes two to eight, three in the ninth.
  EXPECT_EQ(FServer.Closed, 10);
}

TEST_F(NxConnectionPool, AConnectionReturnedBetweenPassesOutlivesTheNinth) {
  auto params = Params();
  // The minimum equals the number of connections, so there is no surplus and the eight passes
  // remove nothing.
  params->MinPoolSize = 3;
  TTestConnectionPool* pool = FillIdle(params.get(), 3);
  for (Integer pass = 1; pass <= 8; ++pass) pool->Validate();
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 3);
  TNxConnection* used = Take(params.get());
  // The return starts the count of passes anew for this connection. The ninth pass then drops the
  // two others, although that takes the pool below its minimum.
  used->ReturnToPool();
  pool->Validate();
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 1);
  TNxConnection* survivor = Take(params.get());
  EXPECT_EQ(survivor, used);
  survivor->ReturnToPool();
}

TEST_F(NxConnectionPool, ValidationDropsConnectionsTheServerRefusedOrThatAged) {
  auto params = Params();
  // Above the number of connections, so shrinking cannot be the cause of any loss here. There are
  // also just five passes, too few for the rule about stale connections.
  params->MinPoolSize = 5;
  params->ConnectionLifeTime = 20000;
  TTestConnectionPool* pool = FillIdle(params.get(), 3);
  pool->Validate();
  pool->Validate();  // nothing to shrink; every connection asked
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 3);
  TNxConnection* a = Take(params.get());
  TNxConnection* b = Take(params.get());
  AsTest(b)->Broken = true;
  a->ReturnToPool();
  b->ReturnToPool();  // not asked on return
  pool->Validate();   // returned since the last pass: not asked either
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 3);
  // Neither connection was returned since the previous pass, so now both are asked and the broken
  // one goes.
  pool->Validate();
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 2);
  // One millisecond past the lifetime, so the remaining connections are too old and the minimum of
  // 5 does not hold them.
  Advance(20001);
  pool->Validate();
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 0);
}

// ---- A full pool ----

TEST_F(NxConnectionPool, AFullPoolFailsAfterTheWait) {
  // Short, because here the wait has to run out: the only connection stays out until the second
  // request has failed.
  Times.MaxWait = 20;
  auto params = Params();
  params->MaxPoolSize = 1;
  TNxConnection* first = Take(params.get());
  String failure;
  std::thread other([&] { failure = MessageOf([&] { Take(params.get()); }); });
  // Joined before the text is read, since the other thread writes it.
  other.join();
  EXPECT_EQ(failure, u"Maximum connections reached in pool");
  first->ReturnToPool();
}

TEST_F(NxConnectionPool, AWaitingRequestGetsTheConnectionReturned) {
  Times.MaxWait = 10000;  // a bound only: the return ends the wait
  auto params = Params();
  params->MaxPoolSize = 1;
  TNxConnection* first = Take(params.get());
  // Fetched before the second thread starts, as its busy count is needed to know when that request
  // has arrived.
  TNxConnectionPool* pool = PoolOf(first);
  TNxConnection* second = nullptr;
  std::thread other([&] { second = Take(params.get()); });
  // Returned once the other request is inside the pool (waiting, or about to).
  while (pool->GetBusyCount() == 0) Sleep(1);
  // Whether the other request is already waiting or just about to, the return must not be missed;
  // a lost wake-up would leave it waiting until the limit.
  first->ReturnToPool();
  other.join();
  EXPECT_EQ(second, first);
  // The waiting request got the same connection and no second one was opened, which the maximum of
  // 1 would not have allowed.
  EXPECT_EQ(FServer.Opened, 1);
  second->ReturnToPool();
}

}  // namespace
