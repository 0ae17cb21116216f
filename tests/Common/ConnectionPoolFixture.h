// A pool manager over connections that talk to a thread-safe counting server, with a clock
// the test moves and waits it shortens.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "NxConnectionPool.h"
#include "ScriptedEngine.h"

// Raises `most` to `value` when it is below.
inline void RaiseTo(std::atomic<Integer>& most, Integer value) {
  for (Integer seen = most; value > seen && !most.compare_exchange_weak(seen, value);) {
  }
}

// What the pooled connections of a test connect to; usable from any thread.
struct TPoolServer {
  std::atomic<Integer> Opened = 0;
  std::atomic<Integer> Closed = 0;
  std::atomic<Integer> Checks = 0;
  std::atomic<bool> RefuseConnect = false;
  std::atomic<bool> Alive = true;
  std::atomic<bool> CheckRaises = false;  // a check fails with an error instead of an answer
  // While set, a check signals InCheck and waits for ChecksReleased.
  std::atomic<bool> HoldChecks = false;
  TEvent InCheck{true, false};
  TEvent ChecksReleased{true, false};
};

class TPoolTestConnection : public TScriptedConnection {
  PL_CLASS(TPoolTestConnection, TScriptedConnection)
public:
  TPoolTestConnection() = default;
  ~TPoolTestConnection() override;
  void Connect(const String& connectString) override;
  void Disconnect() override;
  void CheckIsValid() override;

  TPoolServer* PoolServer = nullptr;
  std::atomic<Integer>* PoolLive = nullptr;  // the live count of the pool that made it
  std::atomic<bool> Broken = false;  // the server no longer accepts this connection
  std::atomic<bool> InUse = false;   // set by the test thread that holds it
};

class TTestConnectionPool : public TNxLocalConnectionPool {
  PL_CLASS(TTestConnectionPool, TNxLocalConnectionPool)
public:
  using TNxLocalConnectionPool::TNxLocalConnectionPool;
  TNxConnectionClass GetConnectorClass() override { return TNxConnectionClass::Of<TPoolTestConnection>(); }
  void InitConnectorParams(TNxConnection* connection, TNxConnectionParameters* request) override;

  std::atomic<Integer> Live = 0;  // connections of this pool that exist
};

class TTestPoolManager : public TNxConnectionPoolManager {
  PL_CLASS(TTestPoolManager, TNxConnectionPoolManager)
public:
  TTestPoolManager(const TNxConnectionPoolManagerClass& managerClass, const TPoolMessageProc& sqlMonitorClass);
  ~TTestPoolManager() override;
  TNxConnectionPool* CreateConnectionPool(TNxConnectionParameters* connectionParameters) override {
    return new TTestConnectionPool(this, connectionParameters);
  }
};

const TNxConnectionPoolManagerClass& TestPoolManagerClass();

// The test's clock: the real one, or the tick it was stopped at, moved on by Advance.
Cardinal PoolTestTicks();

class PoolFixture : public ::testing::Test {
public:
  static TPoolServer* Server;
  static TNxPoolTimes Times;
  static TTestPoolManager* Manager;  // the live manager of the test kind
  static std::atomic<Cardinal> ClockOffset;
  static std::atomic<Int64> StoppedAt;  // -1 while the clock runs
  static std::atomic<Integer> MostLivePerPool;  // the most connections one pool had at once

protected:
  void SetUp() override;
  void TearDown() override;

  static void Advance(Cardinal milliseconds) { ClockOffset += milliseconds; }
  // Stops the clock at a tick, so ages measured from it do not grow while the test runs.
  static void StopClockAt(Cardinal ticks) { StoppedAt = ticks; }
  static TPoolMessageProc Monitor() { return TPoolMessageProc::Function(&TRecordingSQLMonitor::PoolMessage); }
  // Parameters with a user, a server and a password.
  static std::unique_ptr<TNxConnectionParameters> Params(const String& password = u"secret");
  static TNxConnection* Take(TNxConnectionParameters* params) {
    return TestPoolManagerClass().GetConnection(params, Monitor());
  }
  static TTestConnectionPool* PoolOf(TNxConnection* connection) {
    return static_cast<TTestConnectionPool*>(connection->GetPool());
  }
  static TPoolTestConnection* AsTest(TNxConnection* connection) {
    return static_cast<TPoolTestConnection*>(connection);
  }
  // Takes `count` connections at once and gives them all back; the pool they belong to.
  TTestConnectionPool* FillIdle(TNxConnectionParameters* params, Integer count);

  TPoolServer FServer;
};
