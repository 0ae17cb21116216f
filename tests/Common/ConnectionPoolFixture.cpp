/*
 * Counts what a pool does with its connections and gives a test control over time and server
 * behaviour. SetUp publishes the fixture's server and clock through statics, the manager's
 * constructor picks up the times, and each connection gets its server and its pool's live counter
 * in InitConnectorParams. Because the manager reads Times when it is built, a test must adjust
 * them before the first connection is taken.
 */
#include "ConnectionPoolFixture.h"

#include <vector>

TPoolServer* PoolFixture::Server = nullptr;
TNxPoolTimes PoolFixture::Times;
TTestPoolManager* PoolFixture::Manager = nullptr;
std::atomic<Cardinal> PoolFixture::ClockOffset = 0;
std::atomic<Int64> PoolFixture::StoppedAt = -1;
std::atomic<Integer> PoolFixture::MostLivePerPool = 0;


// The sum wraps as unsigned 32-bit: stopped at 4294967290 and advanced by 10, the clock reads 4.
Cardinal PoolTestTicks() {
  const Int64 stopped = PoolFixture::StoppedAt;
  return (stopped >= 0 ? static_cast<Cardinal>(stopped) : GetTickCount()) + PoolFixture::ClockOffset;
}

TPoolTestConnection::~TPoolTestConnection() {
  if (FConnected) Disconnect();
  // The counter lives in the pool, so the pool must outlast its connections.
  if (PoolLive) --*PoolLive;
}

void TPoolTestConnection::Connect(const String& connectString) {
  if (PoolServer->RefuseConnect) throw EScriptedError(u"connection refused", 1, sekError);
  ++PoolServer->Opened;
  // Set before the base call, so Opened is still matched by one Closed if that call throws.
  FConnected = true;
  TNxConnection::Connect(connectString);
}

void TPoolTestConnection::Disconnect() {
  if (FConnected) ++PoolServer->Closed;
  FConnected = false;
}

void TPoolTestConnection::CheckIsValid() {
  ++PoolServer->Checks;
  if (PoolServer->HoldChecks) {
    PoolServer->InCheck.SetEvent();
    // The wait ends after 10 s even without a release; Alive and Broken are read afterwards, so
    // changes made meanwhile count.
    PoolServer->ChecksReleased.WaitFor(10000);
  }
  if (PoolServer->CheckRaises) throw EScriptedError(u"connection lost", 2, sekConnectionLost);
  FIsValid = PoolServer->Alive && !Broken;
}

void TTestConnectionPool::InitConnectorParams(TNxConnection* connection, TNxConnectionParameters* request) {
  auto* test = static_cast<TPoolTestConnection*>(connection);
  test->PoolServer = PoolFixture::Server;
  test->PoolLive = &Live;
  RaiseTo(PoolFixture::MostLivePerPool, ++Live);
  TNxLocalConnectionPool::InitConnectorParams(connection, request);
}

TTestPoolManager::TTestPoolManager(const TNxConnectionPoolManagerClass& managerClass,
                                   const TPoolMessageProc& sqlMonitorClass)
    : TNxConnectionPoolManager(managerClass, sqlMonitorClass, PoolFixture::Times) {
  PoolFixture::Manager = this;
}

TTestPoolManager::~TTestPoolManager() { PoolFixture::Manager = nullptr; }

const TNxConnectionPoolManagerClass& TestPoolManagerClass() {
  static const TNxConnectionPoolManagerClassOf<TTestPoolManager> instance;
  return instance;
}

void PoolFixture::SetUp() {
  Server = &FServer;
  ClockOffset = 0;
  StoppedAt = -1;
  MostLivePerPool = 0;
  Times = TNxPoolTimes{};
  Times.TickCount = &PoolTestTicks;
  Times.SleepStep = 1;
  TRecordingSQLMonitor::Clear();
}

void PoolFixture::TearDown() {
  // The destructor resets Manager to null; with no manager created this does nothing.
  delete Manager;
  Server = nullptr;
  TRecordingSQLMonitor::Clear();
}

std::unique_ptr<TNxConnectionParameters> PoolFixture::Params(const String& password) {
  auto params = std::make_unique<TNxConnectionParameters>();
  params->Username = u"sysdba";
  params->Server = u"db.example";
  params->SetPassword(password);
  return params;
}

// Takes all before returning any, since a returned connection could be handed out again. A count
// of 0 makes at(0) throw.
TTestConnectionPool* PoolFixture::FillIdle(TNxConnectionParameters* params, Integer count) {
  std::vector<TNxConnection*> taken;
  for (Integer i = 0; i < count; ++i) taken.push_back(Take(params));
  TTestConnectionPool* pool = PoolOf(taken.at(0));
  for (TNxConnection* connection : taken) connection->ReturnToPool();
  return pool;
}
