// The pools of secure connections, their manager and its validation thread. The ring of idle
// connections, the places and the validation arithmetic are NxPoolRing's.
#include <algorithm>

#include "KyConsts.h"
#include "NxFunctions.h"
#include "NxSecureConnection.h"
#include "NxTypes.h"
#include "PlExceptions.h"
#include "PlFinally.h"

namespace {

// The unit's managers (owned) and their lock; made at start-up, freed at shut-down.
std::mutex ManagerListLock;
// Held while the first manager is made; taken before ManagerListLock.
std::mutex ManagerCreateLock;
// Null before start-up and after shut-down; Current then returns null.
std::vector<TScConnectionPoolManager*>* Managers = nullptr;  // guarded by ManagerListLock
Integer ManagerIndex = -1;                                   // guarded by ManagerListLock

constexpr Cardinal kClearPause = 1;

}  // namespace

// ---- TScConnectionPool ----

TScConnectionPool::TScConnectionPool(TScConnectionPoolManager* manager, TScSecureConnectionParameters* parameters)
    : FManager(manager),
      FConnectionParameters(new TScSecureConnectionParameters),
      FRing(parameters->MaxPoolSize, FTakenConnectionsCount) {
  // The pool keeps its own copy: GetConnectionPool finds pools by comparing these values, so later
  // changes to the caller's object must not reach them.
  FConnectionParameters->Assign(parameters);
}

TScConnectionPool::~TScConnectionPool() {
  Clear();
  {
    std::lock_guard taken(FRing.LockTaken());
    // Connections still out outlive the pool, so their pointers back to it are cleared here, under
    // the lock that guards FTaken.
    for (TScSecureConnection* connection : FTaken) connection->FPool = nullptr;
    FTaken.clear();
  }
  delete FConnectionParameters;
}

Integer TScConnectionPool::GetTotalConnectionsCount() { return FRing.Total(); }

Integer TScConnectionPool::GetPooledConnectionsCount() { return FRing.Pooled(); }

Integer TScConnectionPool::GetTakenConnectionsCount() { return FTakenConnectionsCount; }

void TScConnectionPool::AddTaken(TScSecureConnection* connection) {
  std::lock_guard taken(FRing.LockTaken());
  FTaken.push_back(connection);
}

void TScConnectionPool::RemoveTaken(TScSecureConnection* connection) {
  std::lock_guard taken(FRing.LockTaken());
  const auto found = std::find(FTaken.begin(), FTaken.end(), connection);
  if (found != FTaken.end()) FTaken.erase(found);
}

// With reserved set, the caller goes on holding the connection's place in the ring, as
// GetConnection does to put a new connection there. Otherwise the place is given up and the total
// falls by one.
void TScConnectionPool::InternalFreeConnection(TScSecureConnection* connection, bool reserved) {
  connection->FPool = nullptr;
  try {
    connection->Disconnect();
    connection->CloseTransport();
  } catch (...) {
    // A connection that cannot be closed cleanly is dropped all the same.
  }
  connection->Release();  // the pool's reference
  if (!reserved) FRing.ReleasePlace();
}

bool TScConnectionPool::IsLive(TScSecureConnection* connection) {
  // A lifetime of 0 sets no limit.
  const Integer lifeTime = FConnectionParameters->ConnectionLifeTime;
  return lifeTime == 0 ||
         GetTickInterval(connection->FConnectionTime, FManager->GetTimes().TickCount()) <= Cardinal(lifeTime);
}

bool TScConnectionPool::CheckConnection(TScSecureConnection* connection) {
  // The version is noted before the check. If the pool is invalidated meanwhile, the connection
  // still carries the older number and is checked again at its next use.
  connection->FPoolVersion = FInvalidateVersion.load();
  return connection->CheckIsConnected();
}

TScSecureConnection* TScConnectionPool::CreateNewConnector() {
  auto* connection = new TScSecureConnection;
  try {
    connection->CreateVio(FConnectionParameters);
  } catch (...) {
    connection->Release();
    throw;
  }
  return connection;
}

TScSecureConnection* TScConnectionPool::GetConnection() {
  // A place held for a moment by a validation check is waited for again rather than refused.
  const TScPoolTimes& times = FManager->GetTimes();
  // The place is reserved before a connection is taken or made, which holds the pool to its
  // maximum size. From here on, a failure has to give the place back.
  if (!FRing.WaitAndReserve(times.MaxWait, times.TickCount)) throw Exception(SMaxConnectionsReached);
  TScSecureConnection* connection = nullptr;
  try {
    Integer stamp = 0;
    // An idle connection whose version is current goes out without a check; one that is older than
    // the last invalidation must first prove that it is still connected.
    if (FRing.Take(connection, stamp, false) && connection->FPoolVersion < FInvalidateVersion &&
        !CheckConnection(connection)) {
      InternalFreeConnection(connection, true);
      connection = nullptr;
    }
    if (!connection) connection = CreateNewConnector();
  } catch (...) {
    FRing.ReleasePlace();
    throw;
  }
  connection->FPool = this;
  // Stamped at hand-out, so PutConnection can tell whether the pool was invalidated while the
  // connection was out.
  connection->FPoolVersion = FInvalidateVersion.load();
  AddTaken(connection);
  return connection;
}

bool TScConnectionPool::PutConnection(TScSecureConnection* connection) {
  // A return in progress keeps the pool alive: the decrement is its last touch of the pool.
  ++FBusyCount;
  auto done = Finally([this] { --FBusyCount; });
  PL_ASSERT_MSG(connection->FPool == this, "a connection goes back to its own pool");
  // The connection leaves FTaken and loses its pool before it enters the ring. Once it is there,
  // another thread may take it, and these two steps would then undo that thread's own entries.
  RemoveTaken(connection);
  connection->FPool = nullptr;
  // The cheap tests come first; CheckConnection runs only for a connection that was invalidated
  // while it was out.
  if (IsLive(connection) && connection->GetIsConnected() &&
      (connection->FPoolVersion >= FInvalidateVersion || CheckConnection(connection))) {
    FRing.Return(connection, FRing.NextStamp());
    return true;
  }
  InternalFreeConnection(connection, false);
  return false;
}

void TScConnectionPool::Validate() {
  FRing.Validate(
      FConnectionParameters->MinPoolSize,
      [this](TScSecureConnection* connection, Integer stamp, Integer recent, Integer old) {
        // Idle through the last eight passes, or too old: freed. Used since the last pass and not
        // invalidated: kept. Otherwise kept when it is still connected.
        if (stamp <= old || !IsLive(connection)) return false;
        if (stamp > recent && connection->FPoolVersion >= FInvalidateVersion) return true;
        // Passing also stamps the current version, so the next GetConnection need not check it
        // again.
        return CheckConnection(connection);
      },
      [this](TScSecureConnection* connection) { InternalFreeConnection(connection, false); });
}

// Frees idle connections only; those handed out keep their places and still count in the total.
void TScConnectionPool::Clear() {
  FRing.Clear([this](TScSecureConnection* connection) { InternalFreeConnection(connection, false); });
}

// ---- TScValidateThread ----

TScValidateThread::TScValidateThread(TScConnectionPoolManager* manager) : TThread(true), FManager(manager) {}

// Execute uses the manager and its pools, so the thread must have ended before either is freed.
TScValidateThread::~TScValidateThread() {
  Terminate();
  WaitFor();
}

void TScValidateThread::Execute() {
  const TScPoolTimes& times = FManager->GetTimes();
  Cardinal elapsed = 0;
  while (!GetTerminated()) {
    // The length of the last pass is taken off the wait: with an interval of 30000 and a pass of
    // 2000 the thread waits 28000. A pass longer than the interval is followed by the next one at
    // once.
    if (elapsed < times.ValidateInterval) {
      FEvent.WaitFor(times.ValidateInterval - elapsed);
      if (GetTerminated()) break;
    }
    const Cardinal start = GetTickCount();
    FManager->ValidatePools(this);
    elapsed = GetTickInterval(start, GetTickCount());
  }
}

// ---- TScConnectionPoolManager ----

TScConnectionPoolManager::TScConnectionPoolManager(const TScPoolTimes& times) : FTimes(times) {
  {
    std::lock_guard guard(ManagerListLock);
    PL_ASSERT_MSG(Managers != nullptr, "the unit of the secure connections is started");
    Managers->push_back(this);
    // The newest manager becomes the current one.
    ManagerIndex = static_cast<Integer>(Managers->size()) - 1;
  }
  FValidateThread = new TScValidateThread(this);
  FValidateThread->Start();
}

TScConnectionPoolManager::~TScConnectionPoolManager() {
  {
    std::lock_guard guard(ManagerListLock);
    if (Managers) {
      const auto found = std::find(Managers->begin(), Managers->end(), this);
      if (found != Managers->end()) {
        const auto position = static_cast<Integer>(found - Managers->begin());
        Managers->erase(found);
        // The index must go on naming the same manager: with three managers and index 2, removing
        // the first makes it 1. Removing the current one leaves none current.
        if (ManagerIndex == position) ManagerIndex = -1;
        else if (ManagerIndex > position) --ManagerIndex;
      }
    }
  }
  // The thread goes before the pools, because its passes walk FPools; the manager has already left
  // the list, so Current no longer finds it.
  delete FValidateThread;
  InternalClear();
  // Pools with connections still out go too; those connections are left without a pool.
  std::lock_guard guard(FLockList);
  for (TScConnectionPool* pool : FPools) delete pool;
  FPools.clear();
}

Integer TScConnectionPoolManager::GetPoolManagerIndex() {
  std::lock_guard guard(ManagerListLock);
  return ManagerIndex;
}

void TScConnectionPoolManager::SetPoolManagerIndex(Integer value) {
  std::lock_guard guard(ManagerListLock);
  // The value is stored unchecked; Current returns null for an index outside the list, and the
  // next GetConnection then makes a new manager.
  ManagerIndex = value;
}

TScConnectionPoolManager* TScConnectionPoolManager::Current() {
  std::lock_guard guard(ManagerListLock);
  if (!Managers || ManagerIndex < 0 || ManagerIndex >= static_cast<Integer>(Managers->size())) return nullptr;
  return (*Managers)[static_cast<std::size_t>(ManagerIndex)];
}

TScSecureConnection* TScConnectionPoolManager::GetConnection(TScSecureConnectionParameters* parameters) {
  TScConnectionPoolManager* manager = Current();
  if (!manager) {
    // One manager for the process, however many threads ask at once.
    std::lock_guard creating(ManagerCreateLock);
    // Asked again under the lock, as another thread may have made the manager while this one
    // waited. The constructor enters the new manager in the list.
    manager = Current();
    if (!manager) manager = new TScConnectionPoolManager;
  }
  TScConnectionPool* pool = manager->GetConnectionPool(parameters);
  auto done = Finally([&] { manager->ReleaseConnectionPool(pool); });
  return manager->InternalGetConnection(pool, parameters);
}

void TScConnectionPoolManager::Clear() {
  if (TScConnectionPoolManager* manager = Current()) manager->InternalClear();
}

TScConnectionPool* TScConnectionPoolManager::GetConnectionPool(TScSecureConnectionParameters* parameters) {
  std::lock_guard guard(FLockList);
  TScConnectionPool* pool = nullptr;
  for (TScConnectionPool* candidate : FPools) {
    if (candidate->FConnectionParameters->Equals(parameters)) {
      pool = candidate;
      break;
    }
  }
  if (!pool) pool = CreateConnectionPool(parameters);
  // Raised under FLockList, which ValidatePools and InternalClear also hold when they test the
  // count, so the pool cannot be freed before the caller has finished with it.
  ++pool->FBusyCount;
  return pool;
}

TScConnectionPool* TScConnectionPoolManager::CreateConnectionPool(TScSecureConnectionParameters* parameters) {
  auto* pool = new TScConnectionPool(this, parameters);
  FPools.push_back(pool);
  return pool;
}

void TScConnectionPoolManager::ReleaseConnectionPool(TScConnectionPool* pool) {
  std::lock_guard guard(FLockList);
  // Once the lock is released the pool may be freed, so the caller must not touch it after this.
  --pool->FBusyCount;
}

TScSecureConnection* TScConnectionPoolManager::InternalGetConnection(TScConnectionPool* pool,
                                                                     TScSecureConnectionParameters*) {
  // Callers of one pool queue here while one of them waits for a place. FLockList is not held, so
  // other pools stay usable, and PutConnection does not need this lock to bring a connection back.
  std::lock_guard guard(pool->FLockGet);
  return pool->GetConnection();
}

void TScConnectionPoolManager::InternalClear() {
  // Pools nobody is inside are freed when no connection of theirs is out, else cleared of their
  // idle connections (the validation thread frees them once the rest has come back). Callers
  // inside a pool are waited for.
  for (;;) {
    bool busy = false;
    {
      std::lock_guard guard(FLockList);
      for (auto it = FPools.begin(); it != FPools.end();) {
        TScConnectionPool* pool = *it;
        if (pool->FBusyCount != 0) {
          busy = true;
          ++it;
          continue;
        }
        pool->Clear();
        if (pool->GetTotalConnectionsCount() == 0) {
          delete pool;
          it = FPools.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (!busy) return;
    // The pause lies outside FLockList, since callers inside a pool need that lock in
    // ReleaseConnectionPool to lower its busy count.
    Sleep(kClearPause);
  }
}

void TScConnectionPoolManager::ValidatePools(TScValidateThread* thread) {
  std::lock_guard guard(FLockList);
  // Going backwards, an erase moves only entries that have already been visited.
  for (std::size_t i = FPools.size(); i-- > 0;) {
    if (thread && thread->GetStopping()) return;
    TScConnectionPool* pool = FPools[i];
    pool->Validate();
    // A pool with connections out is kept, because they come back to it through PutConnection.
    if (pool->FBusyCount == 0 && pool->GetTotalConnectionsCount() == 0) {
      delete pool;
      FPools.erase(FPools.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

Integer TScConnectionPoolManager::GetPoolCount() {
  std::lock_guard guard(FLockList);
  return static_cast<Integer>(FPools.size());
}

// ---- Unit start-up ----

void NxSecureConnectionInitialization() {
  std::lock_guard guard(ManagerListLock);
  if (!Managers) Managers = new std::vector<TScConnectionPoolManager*>;
}

void NxSecureConnectionFinalization() {
  std::vector<TScConnectionPoolManager*>* managers;
  {
    std::lock_guard guard(ManagerListLock);
    managers = Managers;
  }
  if (!managers) return;
  // Each manager leaves the list as it goes.
  for (;;) {
    TScConnectionPoolManager* manager;
    {
      std::lock_guard guard(ManagerListLock);
      if (Managers->empty()) break;
      manager = Managers->back();
    }
    // Deleted with the lock released: the destructor takes ManagerListLock itself, and a
    // std::mutex cannot be locked twice by one thread.
    delete manager;
  }
  std::lock_guard guard(ManagerListLock);
  delete Managers;
  Managers = nullptr;
  ManagerIndex = -1;
}
