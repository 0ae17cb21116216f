// The secure connection and its pool: the key, reuse, the full pool's wait, lifetime,
// invalidation, the validation arithmetic and the manager's thread, over plain TCP to an echo
// server (with an injected clock), and secure connections through a TLS I/O handler to nginx.
// Threads take and return connections at once: these tests run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ExceptionMessage.h"
#include "KyConsts.h"
#include "NetPeers.h"
#include "NxSecureConnection.h"
#include "TlsIOHandler.h"

using fenwa::test::EchoServer;
using fenwa::test::NginxSettings;
using fenwa::test::ScratchDir;
using fenwa::test::SharedTestCertificates;
using fenwa::test::StartNginxTls;

namespace {

using Clock = std::chrono::steady_clock;

long Elapsed(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// ---- The key ----

TEST(NxSecureConnectionTest, PoolKeyTakesEveryChannelSetting) {
  TTlsIOHandler handler, otherHandler;
  TScSecureConnectionParameters base;
  base.Hostname = u"db.example";
  base.Port = 443;
  base.ConnectionGroupName = u"group";
  base.IsSecure = true;
  base.IOHandler = &handler;
  base.GetProxyOptions()->Hostname = u"proxy";
  base.GetProxyOptions()->Port = 1080;
  base.GetProxyOptions()->Username = u"user";
  base.GetProxyOptions()->Password = u"Secret";
  base.GetSSLOptions()->CA = u"/etc/ca.pem";
  struct Case {
    const char* name;
    void (*change)(TScSecureConnectionParameters&, TNxIOHandler* other);
    bool equal;
  };
  const Case cases[] = {
      {"nothing", [](TScSecureConnectionParameters&, TNxIOHandler*) {}, true},
      {"the timeout", [](TScSecureConnectionParameters& p, TNxIOHandler*) { p.Timeout = 99; }, true},
      {"the host's case", [](TScSecureConnectionParameters& p, TNxIOHandler*) { p.Hostname = u"DB.Example"; }, true},
      {"the group's case", [](TScSecureConnectionParameters& p, TNxIOHandler*) { p.ConnectionGroupName = u"GROUP"; },
       true},
      {"the host", [](TScSecureConnectionParameters& p, TNxIOHandler*) { p.Hostname = u"db2.example"; }, false},
      {"the port", [](TScSecureConnectionParameters& p, TNxIOHandler*) { p.Port = 8443; }, false},
      {"IsSecure", [](TScSecureConnectionParameters& p, TNxIOHandler*) { p.IsSecure = false; }, false},
      {"the bind address", [](TScSecureConnectionParameters& p, TNxIOHandler*) { p.BindAddress = u"127.0.0.2"; },
       false},
      {"the pool size", [](TScSecureConnectionParameters& p, TNxIOHandler*) { p.MaxPoolSize = 5; }, false},
      {"the proxy password's case",
       [](TScSecureConnectionParameters& p, TNxIOHandler*) { p.GetProxyOptions()->Password = u"secret"; }, false},
      {"the proxy's SOCKS version",
       [](TScSecureConnectionParameters& p, TNxIOHandler*) { p.GetProxyOptions()->SocksVersion = svSocks5; }, false},
      {"the proxy's name resolution",
       [](TScSecureConnectionParameters& p, TNxIOHandler*) { p.GetProxyOptions()->ResolveDNS = false; }, false},
      {"the CA", [](TScSecureConnectionParameters& p, TNxIOHandler*) { p.GetSSLOptions()->CA = u"/tmp/other.pem"; },
       false},
      {"relaxed trust",
       [](TScSecureConnectionParameters& p, TNxIOHandler*) { p.GetSSLOptions()->TrustServerCertificate = true; },
       false},
      {"the identity name",
       [](TScSecureConnectionParameters& p, TNxIOHandler*) { p.GetSSLOptions()->IdentityDNSName = u"x"; }, false},
      {"another I/O handler", [](TScSecureConnectionParameters& p, TNxIOHandler* other) { p.IOHandler = other; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScSecureConnectionParameters copy;
    copy.Assign(&base);
    EXPECT_TRUE(copy.Equals(&base));
    c.change(copy, &otherHandler);
    EXPECT_EQ(copy.Equals(&base), c.equal);
    EXPECT_EQ(base.Equals(&copy), c.equal);
  }
  EXPECT_FALSE(base.Equals(nullptr));
  TScSecureConnectionParameters copy;
  copy.Assign(&base);
  EXPECT_EQ(copy.IOHandler, &handler);
  EXPECT_EQ(copy.GetSSLOptions()->CA, String(u"/etc/ca.pem"));
}

// ---- The connection ----

TEST(NxSecureConnectionTest, TransportCreationErrors) {
  TScSecureConnectionParameters plain;
  plain.Hostname = u"127.0.0.1";
  auto* connection = new TScSecureConnection;
  EXPECT_EQ(MessageOf([&] { connection->InitVio(&plain, nullptr); }), String(SInvalidInputArgs));
  connection->CreateVio(&plain);
  EXPECT_EQ(MessageOf([&] { connection->CreateVio(&plain); }), String(SSecureConnectionCreated));
  EXPECT_FALSE(connection->GetIsConnected());
  // Nothing connected, nothing read: the peer-closed text.
  EXPECT_EQ(MessageOf([&] { connection->RaiseLastError(); }), String(SConnectionClosedByPeer));
  connection->Release();
  TScSecureConnectionParameters secure;
  secure.IsSecure = true;
  auto* other = new TScSecureConnection;
  EXPECT_EQ(MessageOf([&] { other->CreateVio(&secure); }), String(SSecureConnectionNotAvailable));
  other->Release();
}

TEST(NxSecureConnectionTest, RoundTripStreamAndPeerClose) {
  EchoServer echo;
  TScSecureConnectionParameters params;
  params.Hostname = u"127.0.0.1";
  params.Port = echo.port();
  params.Timeout = 5;
  auto* connection = new TScSecureConnection;
  connection->CreateVio(&params);
  connection->Connect();
  EXPECT_TRUE(connection->GetIsConnected());
  EXPECT_TRUE(connection->CheckIsConnected());
  EXPECT_FALSE(connection->GetIsSecure());  // a plain connection
  connection->SetIsSecure(true);             // ignored
  EXPECT_EQ(connection->GetRemotePort(), echo.port());
  connection->WriteLine(u"line one");
  EXPECT_EQ(connection->ReadLine(), String(u"line one"));
  {
    TScSecureConnectionStream stream(connection);
    EXPECT_EQ(stream.Write("abcd", 4), 4);
    char back[4];
    stream.ReadBuffer(back, 4);
    EXPECT_EQ(std::string(back, 4), "abcd");
    EXPECT_EQ(stream.GetSize(), 0);
  }
  connection->Abort();
  EXPECT_FALSE(connection->GetIsConnected());
  EXPECT_FALSE(connection->CheckIsConnected());
  EXPECT_FALSE(connection->IsValid());
  EXPECT_EQ(connection->ReadLine(), String());  // not valid: nothing read
  connection->Release();
}

// An I/O handler that counts its disconnects.
class TCountingTlsHandler : public TTlsIOHandler {
  PL_CLASS(TCountingTlsHandler, TTlsIOHandler)
public:
  void Disconnect(TObject* handle) override {
    ++Disconnects;
    TTlsIOHandler::Disconnect(handle);
  }
  std::atomic<int> Disconnects = 0;
};

// ---- Pools over an echo server, with the manager's own clock ----

std::atomic<Cardinal> FakeNow = 1000;
Cardinal FakeTickCount() { return FakeNow; }

class SecurePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TScPoolTimes times;
    times.TickCount = &FakeTickCount;  // the wait for a place keeps its 30 s, on this clock
    times.ValidateInterval = 3600000;  // the tests validate by hand
    manager_ = new TScConnectionPoolManager(times);
    params_.Hostname = u"127.0.0.1";
    params_.Port = echo_.port();
    params_.Timeout = 5;
  }
  void TearDown() override { delete manager_; }

  // A connection of the pool, connected, with a reference of the caller's.
  TScSecureConnection* Take(TScSecureConnectionParameters& params) {
    TScSecureConnection* connection = TScConnectionPoolManager::GetConnection(&params);
    connection->AddRef();
    if (!connection->GetIsConnected()) connection->Connect();
    return connection;
  }
  TScSecureConnection* Take() { return Take(params_); }
  static void Give(TScSecureConnection* connection) {
    connection->TryReturnToPool();
    connection->Release();
  }
  static void Echo(TScSecureConnection* connection) {
    connection->WriteLine(u"ping");
    EXPECT_EQ(connection->ReadLine(), String(u"ping"));
  }
  // The echo server counts a connection once its thread has accepted it.
  int Connections(int expected) {
    for (const auto start = Clock::now(); echo_.connections() < expected && Elapsed(start) < 3000;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return echo_.connections();
  }
  TScConnectionPool* Pool() { return manager_->GetConnectionPool(&params_); }
  void Unbusy(TScConnectionPool* pool) { manager_->ReleaseConnectionPool(pool); }

  EchoServer echo_;
  TScSecureConnectionParameters params_;
  TScConnectionPoolManager* manager_ = nullptr;
};

TEST_F(SecurePoolTest, ReuseOnlyUnderTheSameKey) {
  EXPECT_EQ(TScConnectionPoolManager::Current(), manager_);
  TScSecureConnection* first = Take();
  Echo(first);
  Give(first);
  TScSecureConnection* again = Take();
  EXPECT_EQ(again, first);
  Echo(again);
  // A different timeout is the same pool; other trust settings are not.
  TScSecureConnectionParameters slower;
  slower.Assign(&params_);
  slower.Timeout = 7;
  TScSecureConnectionParameters relaxed;
  relaxed.Assign(&params_);
  relaxed.GetSSLOptions()->TrustServerCertificate = true;
  Give(again);
  TScSecureConnection* viaSlower = Take(slower);
  EXPECT_EQ(viaSlower, first);
  Give(viaSlower);
  TScSecureConnection* viaRelaxed = Take(relaxed);
  EXPECT_NE(viaRelaxed, first);
  Give(viaRelaxed);
  EXPECT_EQ(manager_->GetPoolCount(), 2);
  EXPECT_EQ(Connections(2), 2);
}

TEST_F(SecurePoolTest, FullPoolWaitsThenRefuses) {
  params_.MaxPoolSize = 1;
  TScSecureConnection* first = Take();
  // Nobody returns: the requester waits while 30 s go by on the pool's clock, then is refused.
  std::atomic<bool> refused = false;
  std::thread waiter([&] {
    refused = MessageOf([&] { TScConnectionPoolManager::GetConnection(&params_); }) == String(SMaxConnectionsReached);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  FakeNow += 29990;
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(refused);  // 29.99 s: still waiting
  const auto start = Clock::now();
  FakeNow += 10;
  waiter.join();
  EXPECT_TRUE(refused);
  EXPECT_LT(Elapsed(start), 1000);
  // A return during the wait hands the connection over.
  std::thread returner([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Give(first);
  });
  TScSecureConnection* second = Take();
  returner.join();
  EXPECT_EQ(second, first);
  Give(second);
}

TEST_F(SecurePoolTest, LifetimeCountsFromTheConnect) {
  params_.ConnectionLifeTime = 1000;
  TScSecureConnection* young = Take();
  FakeNow += 1000;  // exactly the lifetime: still live
  Give(young);
  TScConnectionPool* pool = Pool();
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 1);
  TScSecureConnection* old = Take();
  EXPECT_EQ(old, young);
  FakeNow += 1;
  Give(old);  // older than the lifetime: freed, not kept
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 0);
  EXPECT_EQ(pool->GetTotalConnectionsCount(), 0);
  Unbusy(pool);
}

TEST_F(SecurePoolTest, InvalidationChecksIdleConnections) {
  TScSecureConnection* a = Take();
  TScSecureConnection* b = Take();
  Give(a);
  Give(b);
  TScConnectionPool* pool = Pool();
  ASSERT_EQ(pool->GetPooledConnectionsCount(), 2);
  // The head's transport goes away while it is idle; after an invalidation it is replaced.
  a->GetVio()->Close();
  pool->Invalidate();
  TScSecureConnection* replacement = TScConnectionPoolManager::GetConnection(&params_);
  replacement->AddRef();
  // A new connection (the dead one was freed): not connected, its user connects it.
  EXPECT_FALSE(replacement->GetIsConnected());
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 1);
  replacement->Connect();
  EXPECT_EQ(Connections(3), 3);
  Echo(replacement);
  // The live one is handed out after its check.
  pool->Invalidate();
  TScSecureConnection* live = Take();
  EXPECT_EQ(live, b);
  Echo(live);
  // A disconnect of a pooled connection invalidates the pool and frees the connection.
  live->Disconnect();
  live->Disconnect();  // once only
  live->Release();
  Give(replacement);
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 1);
  Unbusy(pool);
}

TEST_F(SecurePoolTest, ValidationArithmetic) {
  std::vector<TScSecureConnection*> taken;
  for (int i = 0; i < 10; ++i) taken.push_back(Take());
  for (TScSecureConnection* c : taken) Give(c);
  TScConnectionPool* pool = Pool();
  // The first pass frees nothing and notes a surplus of ten over MinPoolSize 0.
  pool->Validate();
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 10);
  EXPECT_EQ(pool->GetDoomedConnectionsCount(), 10);
  // Used again before the next pass: kept by the walk, but (10 + 6) div 8 = 2 go from the head.
  const std::vector<TScSecureConnection*> order = taken;
  taken.clear();
  for (int i = 0; i < 10; ++i) taken.push_back(Take());
  EXPECT_EQ(taken, order);  // the ring hands them out oldest first
  for (TScSecureConnection* c : taken) Give(c);
  pool->Validate();
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 8);
  EXPECT_EQ(pool->GetDoomedConnectionsCount(), 10 - 2);
  // Left idle, connections go within eight more passes, however the surplus shrinks.
  for (int i = 0; i < 8; ++i) pool->Validate();
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 0);
  Unbusy(pool);
}

TEST_F(SecurePoolTest, MinPoolSizeIsKept) {
  params_.MinPoolSize = 3;
  std::vector<TScSecureConnection*> taken;
  for (int i = 0; i < 5; ++i) taken.push_back(Take());
  for (TScSecureConnection* c : taken) Give(c);
  TScConnectionPool* pool = Pool();
  pool->Validate();
  EXPECT_EQ(pool->GetDoomedConnectionsCount(), 2);
  Unbusy(pool);
}

TEST_F(SecurePoolTest, ManyThreadsTakeAndReturn) {
  params_.MaxPoolSize = 4;
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        try {
          TScSecureConnection* c = Take();
          c->WriteLine(u"x");
          if (c->ReadLine() != String(u"x")) ++failures;
          if (i % 7 == 0) {
            c->Disconnect();  // invalidates the pool
            c->Release();
          } else {
            Give(c);
          }
        } catch (const Exception&) {
          ++failures;
        }
      }
    });
  }
  // Passes of the validation beside them.
  std::atomic<bool> done = false;
  std::thread validator([&] {
    while (!done) {
      manager_->ValidatePools(nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (std::thread& thread : threads) thread.join();
  done = true;
  validator.join();
  EXPECT_EQ(failures, 0);
  TScConnectionPool* pool = Pool();
  EXPECT_EQ(pool->GetTakenConnectionsCount(), 0);
  EXPECT_LE(pool->GetPooledConnectionsCount(), 4);
  Unbusy(pool);
}

TEST(NxSecureConnectionPoolManagerTest, ValidationThreadFreesEmptyPools) {
  EchoServer echo;
  TScPoolTimes times;
  times.ValidateInterval = 20;
  auto* manager = new TScConnectionPoolManager(times);
  TScSecureConnectionParameters params;
  params.Hostname = u"127.0.0.1";
  params.Port = echo.port();
  TScSecureConnection* connection = TScConnectionPoolManager::GetConnection(&params);
  connection->AddRef();
  connection->Connect();
  EXPECT_EQ(manager->GetPoolCount(), 1);
  connection->Disconnect();  // freed by its pool, which is then empty
  connection->Release();
  const auto start = Clock::now();
  while (manager->GetPoolCount() > 0 && Elapsed(start) < 3000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(manager->GetPoolCount(), 0);
  delete manager;
  EXPECT_EQ(TScConnectionPoolManager::Current(), nullptr);
  EXPECT_EQ(TScConnectionPoolManager::GetPoolManagerIndex(), -1);
}

TEST(NxSecureConnectionPoolManagerTest, ClearKeepsPoolsWithConnectionsOut) {
  EchoServer echo;
  auto* manager = new TScConnectionPoolManager;
  TScSecureConnectionParameters params;
  params.Hostname = u"127.0.0.1";
  params.Port = echo.port();
  TScSecureConnection* out = TScConnectionPoolManager::GetConnection(&params);
  out->AddRef();
  out->Connect();
  TScSecureConnection* idle = TScConnectionPoolManager::GetConnection(&params);
  idle->AddRef();
  idle->Connect();
  idle->TryReturnToPool();
  idle->Release();
  TScConnectionPoolManager::Clear();
  // The idle one is gone; the pool stays for the one still out, which goes back to it.
  ASSERT_EQ(manager->GetPoolCount(), 1);
  out->TryReturnToPool();
  out->Release();
  TScConnectionPoolManager::Clear();
  EXPECT_EQ(manager->GetPoolCount(), 0);
  delete manager;
}

// ---- Secure connections through the TLS handler, to nginx ----

class NginxPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (fenwa::test::FindProgram("nginx").empty()) {
      if (fenwa::test::UnderCI()) FAIL() << "nginx is not installed (CI=true)";
      GTEST_SKIP() << "nginx is not installed";
    }
    const auto& certs = SharedTestCertificates();
    nginx_ = StartNginxTls(dir_, NginxSettings{certs.serverCert, certs.serverKey});
    manager_ = new TScConnectionPoolManager;
    params_.Hostname = u"localhost";
    params_.Port = nginx_->port();
    params_.Timeout = 5;
    params_.IsSecure = true;
    params_.IOHandler = &handler_;
    params_.GetSSLOptions()->CA = String(certs.caFile);
  }
  void TearDown() override { delete manager_; }

  // One request on a pooled connection: connects and secures it when new; the body.
  std::string Get(TScSecureConnectionParameters& params, const char* path = "/") {
    TScSecureConnection* c = TScConnectionPoolManager::GetConnection(&params);
    c->AddRef();
    struct Back {
      TScSecureConnection* c;
      ~Back() {
        c->TryReturnToPool();
        c->Release();
      }
    } back{c};
    if (!c->GetIsConnected()) c->Connect();
    if (!c->GetIsSecure()) c->SetIsSecure(true);
    c->BeginWriteBuffering();
    c->WriteLine(String(u"GET ") + String(path) + u" HTTP/1.1");
    c->WriteLine(u"Host: localhost");
    c->WriteLine(u"");
    c->EndWriteBuffering();
    c->ClearBuffer();
    EXPECT_EQ(c->ReadLine(), String(u"HTTP/1.1 200 OK"));
    Integer length = -1;
    for (String line = c->ReadLine(); !line.empty(); line = c->ReadLine()) {
      const std::string text = line.ToUtf8();
      if (text.rfind("Content-Length: ", 0) == 0) length = std::stoi(text.substr(16));
    }
    std::string body(static_cast<std::size_t>(std::max(length, 0)), '\0');
    Integer got = 0;
    while (got < length) {
      const Integer n = c->Read(reinterpret_cast<Byte*>(body.data()), got, length - got);
      if (n <= 0) break;
      got += n;
    }
    body.resize(static_cast<std::size_t>(got));
    return body;
  }

  ScratchDir dir_{"fenwa-nginx"};
  std::unique_ptr<fenwa::test::PeerProcess> nginx_;
  TCountingTlsHandler handler_;
  TScSecureConnectionParameters params_;
  TScConnectionPoolManager* manager_ = nullptr;
};

TEST_F(NginxPoolTest, PooledTlsConnectionServesManyRequests) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Get(params_), "hello\n");
  EXPECT_EQ(handler_.Connects(), 1);
  EXPECT_EQ(handler_.Handshakes(), 1);
  // Other TLS settings never get that connection: a pool of their own, a handshake of their own.
  TScSecureConnectionParameters other;
  other.Assign(&params_);
  other.GetSSLOptions()->Cipher = u"ECDHE-ECDSA-AES128-GCM-SHA256";
  EXPECT_EQ(Get(other), "hello\n");
  EXPECT_EQ(handler_.Handshakes(), 2);
  EXPECT_EQ(manager_->GetPoolCount(), 2);
}

TEST_F(NginxPoolTest, ServerCloseIsAClearErrorOnTheNextUse) {
  EXPECT_EQ(Get(params_, "/close"), "bye\n");
  // The connection went back open; the server has closed its side.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  TScSecureConnection* c = TScConnectionPoolManager::GetConnection(&params_);
  c->AddRef();
  EXPECT_TRUE(c->GetIsSecure());
  c->WriteLine(u"GET / HTTP/1.1");
  c->WriteLine(u"Host: localhost");
  try {
    c->WriteLine(u"");
    c->ClearBuffer();
    c->ReadLine();
    ADD_FAILURE() << "no error";
  } catch (const SocketException& e) {
    EXPECT_FALSE(e.GetMessage().empty());
  }
  c->Disconnect();
  c->Disconnect();
  c->Abort();
  EXPECT_EQ(handler_.Disconnects, 1);  // the transport closed once
  c->Release();
}

TEST_F(NginxPoolTest, WrongHostIsRefused) {
  TScSecureConnectionParameters byAddress;
  byAddress.Assign(&params_);
  byAddress.Hostname = u"127.0.0.2";  // loopback, but not a name the certificate holds
  TScSecureConnection* c = TScConnectionPoolManager::GetConnection(&byAddress);
  c->AddRef();
  c->Connect();
  const String message = MessageOf([&] { c->SetIsSecure(true); });
  EXPECT_NE(message.ToUtf8().find("not for the host '127.0.0.2'"), std::string::npos) << message.ToUtf8();
  EXPECT_FALSE(c->GetIsSecure());
  c->Disconnect();
  c->Release();
}

}  // namespace
