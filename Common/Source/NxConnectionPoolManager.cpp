// Pool managers: the global list, finding pools, the class operations of the components and
// the validation thread.
#include <algorithm>

#include "NxConnectionPool.h"
#include "NxFunctions.h"
#include "PlExceptions.h"
#include "PlFinally.h"

namespace {

// Every manager, owned; created at unit start-up. A manager's index is its position here.
std::vector<TNxConnectionPoolManager*>* PoolManagers = nullptr;
TCriticalSection* PoolManagersLock = nullptr;

}  // namespace

void NxConnectionPoolInitialization() {
  PoolManagersLock = new TCriticalSection;
  PoolManagers = new std::vector<TNxConnectionPoolManager*>;
}

void NxConnectionPoolFinalization() {
  // Each manager leaves the list as it is freed.
  for (;;) {
    TNxConnectionPoolManager* manager;
    {
      std::lock_guard guard(*PoolManagersLock);
      if (PoolManagers->empty()) break;
      manager = PoolManagers->back();
    }
    delete manager;
  }
  FreeAndNil(PoolManagers);
  FreeAndNil(PoolManagersLock);
}

// ---- Class side ----

Integer TNxConnectionPoolManagerClass::GetPoolManagerIndex() const {
  ::AssertionFailed(SAbstractMethod, __FILE__, __LINE__);
}

void TNxConnectionPoolManagerClass::SetPoolManagerIndex(Integer) const {
  ::AssertionFailed(SAbstractMethod, __FILE__, __LINE__);
}

TNxConnectionPoolManager* TNxConnectionPoolManagerClass::FindManager() const {
  const Integer index = GetPoolManagerIndex();
  return index < 0 ? nullptr : (*PoolManagers)[size_t(index)];
}

TNxConnection* TNxConnectionPoolManagerClass::GetConnection(TNxConnectionParameters* connectionParameters,
                                                            const TPoolMessageProc& sqlMonitorClass) const {
  TNxConnectionPoolManager* manager;
  {
    std::lock_guard guard(*PoolManagersLock);
    manager = FindManager();
    if (!manager) manager = Create(sqlMonitorClass);
  }
  TNxConnectionPool* pool = manager->GetConnectionPool(connectionParameters);
  auto release = Finally([manager, pool] { manager->ReleaseConnectionPool(pool); });
  return manager->InternalGetConnection(pool, connectionParameters);
}

void TNxConnectionPoolManagerClass::Clear() const {
  TNxConnectionPoolManager* manager;
  {
    std::lock_guard guard(*PoolManagersLock);
    manager = FindManager();
  }
  if (manager) manager->InternalClear();
}

void TNxConnectionPoolManagerClass::AsyncClear() const {
  TNxConnectionPoolManager* manager;
  {
    std::lock_guard guard(*PoolManagersLock);
    manager = FindManager();
  }
  if (manager) manager->InternalAsyncClear();
}

// ---- Validation thread ----

// The first period counts from the creation of the manager.
TValidateThread::TValidateThread(TNxConnectionPoolManager* manager)
    : TThread(true), FManager(manager), FLastValidation(manager->GetTimes().TickCount()) {
  Start();
}

TValidateThread::~TValidateThread() {
  Terminate();
  WaitFor();
}

void TValidateThread::Execute() {
  const TNxPoolTimes& times = FManager->GetTimes();
  // A pass starts ValidateInterval after the previous one started.
  while (!GetTerminated()) {
    if (GetTickInterval(FLastValidation, times.TickCount()) < times.ValidateInterval) {
      FWake.WaitFor(times.SleepStep);
      continue;
    }
    FLastValidation = times.TickCount();
    FManager->ValidatePools(this);
  }
}

// ---- Manager ----

TNxConnectionPoolManager::TNxConnectionPoolManager(const TNxConnectionPoolManagerClass& managerClass,
                                                   const TPoolMessageProc& sqlMonitorClass, const TNxPoolTimes& times)
    : FManagerClass(managerClass), FSQLMonitorClass(sqlMonitorClass), FTimes(times) {
  FValidateThread = new TValidateThread(this);
  std::lock_guard guard(*PoolManagersLock);
  PoolManagers->push_back(this);
  FManagerClass.SetPoolManagerIndex(Integer(PoolManagers->size() - 1));
}

TNxConnectionPoolManager::~TNxConnectionPoolManager() {
  {
    std::lock_guard guard(*PoolManagersLock);
    FManagerClass.SetPoolManagerIndex(-1);
    auto it = std::find(PoolManagers->begin(), PoolManagers->end(), this);
    it = PoolManagers->erase(it);
    // The managers behind this one moved up by one place.
    for (; it != PoolManagers->end(); ++it)
      (*it)->FManagerClass.SetPoolManagerIndex(Integer(it - PoolManagers->begin()));
  }
  FreeAndNil(FValidateThread);
  InternalClear();
  for (TNxConnectionPool* pool : FPools) delete pool;
}

Integer TNxConnectionPoolManager::GetPoolCount() {
  std::lock_guard guard(FLockList);
  return Integer(FPools.size());
}

TNxConnectionPool* TNxConnectionPoolManager::GetConnectionPool(TNxConnectionParameters* connectionParameters) {
  std::lock_guard guard(FLockList);
  auto it = std::find_if(FPools.begin(), FPools.end(), [connectionParameters](TNxConnectionPool* pool) {
    return pool->FConnectionParameters->Equals(connectionParameters);
  });
  TNxConnectionPool* pool;
  if (it != FPools.end()) {
    pool = *it;
    pool->FConnectionParameters->OnError = connectionParameters->OnError;
  } else {
    pool = CreateConnectionPool(connectionParameters);
    FPools.push_back(pool);
  }
  ++pool->FBusyCount;
  return pool;
}

void TNxConnectionPoolManager::ReleaseConnectionPool(TNxConnectionPool* pool) {
  std::lock_guard guard(FLockList);
  --pool->FBusyCount;
}

TNxConnection* TNxConnectionPoolManager::InternalGetConnection(TNxConnectionPool* pool,
                                                               TNxConnectionParameters* connectionParameters) {
  std::lock_guard guard(pool->FLockGet);
  return pool->GetConnection(connectionParameters);
}

std::vector<TNxConnectionPool*> TNxConnectionPoolManager::ExtractUnusedPools(bool emptyOnly) {
  std::vector<TNxConnectionPool*> unused;
  // The connection count is read before the busy count: a return raises the busy count while
  // its connection still counts, and lowers it as its last step.
  auto isUnused = [emptyOnly](TNxConnectionPool* pool) {
    const Integer connections = emptyOnly ? pool->GetTotalConnectionsCount() : pool->GetTakenConnectionsCount();
    return connections == 0 && pool->FBusyCount == 0;
  };
  for (size_t i = FPools.size(); i-- > 0;) {
    if (!isUnused(FPools[i])) continue;
    unused.push_back(FPools[i]);
    FPools.erase(FPools.begin() + std::ptrdiff_t(i));
  }
  return unused;
}

void TNxConnectionPoolManager::ValidatePools(TValidateThread* thread) {
  std::vector<TNxConnectionPool*> pools;
  {
    std::lock_guard guard(FLockList);
    pools.assign(FPools.rbegin(), FPools.rend());
    for (TNxConnectionPool* pool : pools) ++pool->FBusyCount;
  }
  // Outside the manager's lock: requests go on while the servers answer the checks.
  for (TNxConnectionPool* pool : pools) {
    if (!thread->GetTerminated()) {
      try {
        pool->Validate();
      } catch (...) {
        HandleException(thread, std::current_exception());
      }
    }
  }
  std::vector<TNxConnectionPool*> unused;
  {
    std::lock_guard guard(FLockList);
    for (TNxConnectionPool* pool : pools) --pool->FBusyCount;
    unused = ExtractUnusedPools(true);
  }
  for (TNxConnectionPool* pool : unused) delete pool;
}

void TNxConnectionPoolManager::InternalClear() {
  // Waits while requests are inside pools. A pool with connections out cannot go yet: its idle
  // connections are destroyed, the others as they come back, and the validation pass frees it
  // once it is empty.
  for (;;) {
    std::vector<TNxConnectionPool*> unused, withConnectionsOut;
    bool busy;
    {
      std::lock_guard guard(FLockList);
      unused = ExtractUnusedPools(false);
      busy = std::any_of(FPools.begin(), FPools.end(), [](TNxConnectionPool* pool) { return pool->FBusyCount > 0; });
      if (!busy) {
        withConnectionsOut = FPools;
        for (TNxConnectionPool* pool : withConnectionsOut) ++pool->FBusyCount;
      }
    }
    for (TNxConnectionPool* pool : unused) delete pool;
    if (!busy) {
      for (TNxConnectionPool* pool : withConnectionsOut) {
        pool->AsyncClear();
        pool->Clear();
      }
      std::lock_guard guard(FLockList);
      for (TNxConnectionPool* pool : withConnectionsOut) --pool->FBusyCount;
      return;
    }
    Sleep(1);
  }
}

void TNxConnectionPoolManager::InternalAsyncClear() {
  std::lock_guard guard(FLockList);
  for (TNxConnectionPool* pool : FPools) pool->AsyncClear();
}
