// Connection pooling: open engine connections kept for reuse, one pool per set of connection
// parameters, the pools of an edition kept by its pool manager, and one validation thread per
// manager that drops connections that are too old, idle too long or refused by the server.
//
// Ownership: the global manager list owns the managers; a manager owns its pools and its
// validation thread; a pool owns its copy of the parameters and its idle connections. A
// connection handed out belongs to the requester until it goes back (TNxConnection::
// ReturnToPool); its FPool names the pool meanwhile. A manager is freed at unit shutdown, when
// no connection may be out any more.
//
// Secrets: a pool's copy of the parameters keeps no password, only a keyed digest of it (the
// key is random per process), which is all that comparing keys needs. A new connection takes
// its password from the request that opens it. Neither the text form of the parameters nor any
// pool message carries a password.
//
// Threads and locks. Requesters and returners run on any thread; the validation thread runs
// beside them. Locks, in the order in which they may nest:
//   - the global manager-list lock: only while a manager is found, created or removed;
//   - a manager's FLockList: the pool list and the busy counts of finding a pool; never held
//     across a server round trip, a wait or the freeing of a pool;
//   - a pool's FLockGet: serialises the requests on that pool for the whole taking step,
//     including the wait for a free place and the opening of a new connection;
//   - a pool ring's FLockPooled (the idle ring) before FLockTaken (the taken count and hBusy);
//   - FLockVersion (the return stamp and the clear and invalidation counters), held alone.
// A return takes no manager lock and no FLockGet, so it always releases a waiting requester.
// A pool's busy count is raised by every request and every return inside it, and by the
// validation pass; a pool is freed only when its connection count and then its busy count
// read 0 under FLockList, so nobody is left inside it.
// The validation thread takes the pools' busy counts under FLockList, then validates each pool
// without the manager lock: every idle connection is taken out of the ring, checked, and put
// back or destroyed, so one slow server stalls neither other pools nor requests.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "NxAccess.h"
#include "NxPoolRing.h"
#include "NxVio.h"
#include "PlDelegate.h"
#include "PlPersistent.h"
#include "PlSync.h"
#include "PlThreads.h"

class TNxConnectionPool;
class TNxConnectionPoolManager;

// The PoolMessage class operation of the SQL monitor class a manager reports to: the sending
// pool, the text, whether the monitor appends the pool's idle count, whether it passes the
// pool's parameters (AsString) along.
using TPoolMessageProc = TDelegate<void(TObject* Sender, const String& Msg, bool WithCount, bool WithParams)>;

// The clock and the waits of a manager and its pools. Tests shorten them.
struct TNxPoolTimes {
  Cardinal (*TickCount)() = &GetTickCount;  // connection lifetime and the validation period
  Cardinal MaxWait = 30000;                 // for a free place in a full pool
  Cardinal ValidateInterval = 30000;
  Cardinal SleepStep = 200;  // of the validation thread between checks of the clock
};

// ---- Parameters ----

// The key of a pool and its settings. Equal parameters share a pool: the user name and the
// server compare ignoring case, the password by its digest, every transport setting exactly.
class TNxConnectionParameters : public TPersistent {
  PL_CLASS(TNxConnectionParameters, TPersistent)
  PL_CONSTRUCTOR(TNxConnectionParameters)
public:
  TNxConnectionParameters() = default;
  ~TNxConnectionParameters() override;

  virtual String ConnectParamsToString();
  virtual String PoolParamsToString();
  // False for nil.
  virtual bool Equals(TNxConnectionParameters* other);
  // The HTTP, proxy and SSL ids into the option objects, which must exist; other ids fail.
  virtual bool SetProp(Integer prop, const Variant& value);
  // Connect and pool settings, without any password.
  String AsString() { return ConnectParamsToString() + PoolParamsToString(); }
  void CreateSecureOptions();

  const String& GetPassword() const { return FPassword; }
  void SetPassword(const String& value);
  // Drops the password and keeps its digest: what a pool's copy holds. An edition whose key
  // carries further secrets drops them too.
  virtual void ForgetPassword() { FPassword.clear(); }
  // The keyed 128-bit digest by which keys compare a secret; all zero for the empty text.
  static std::array<UInt64, 2> SecretDigest(const String& secret);
  TSSLOptions* GetSslOptions() const { return FSslOptions; }
  THttpOptions* GetHttpOptions() const { return FHttpOptions; }
  TProxyOptions* GetProxyOptions() const { return FProxyOptions; }

  Integer PoolId = 0;
  Integer MinPoolSize = 0;
  Integer MaxPoolSize = 100;
  String Username;
  String Server;
  Integer ConnectionLifeTime = 0;  // ms from the connect; 0: unlimited
  bool Validate = false;           // check every idle connection with the server before use
  TNxIOHandler* IOHandler = nullptr;  // not owned; compared by identity
  TErrorProc OnError;                 // not part of the key

protected:
  // Copies every setting, the password and its digest, and the option objects the
  // destination has.
  void AssignTo(TPersistent* dest) override;

  TSSLOptions* FSslOptions = nullptr;      // owned
  THttpOptions* FHttpOptions = nullptr;    // owned
  TProxyOptions* FProxyOptions = nullptr;  // owned

private:
  String FPassword;
  std::array<UInt64, 2> FPasswordDigest = {};  // all zero for the empty password
};

using TNxConnectionParametersClass = TClassRef<TNxConnectionParameters>;

// ---- Pools ----

class TNxConnectionPool : public TObject {
  PL_CLASS(TNxConnectionPool, TObject)
public:
  // Keeps a copy of the parameters, of their own class, without the password.
  TNxConnectionPool(TNxConnectionPoolManager* manager, TNxConnectionParameters* connectionParameters);
  ~TNxConnectionPool() override;

  // Run by one thread at a time, the manager's validation thread.
  virtual void Validate() {}
  virtual void Clear() {}
  virtual void AsyncClear() {}
  // Connections taken plus idle ones.
  virtual Integer GetTotalConnectionsCount() { return FTakenConnectionsCount; }
  // Keeps the connection or destroys it; the variable is nil when it was destroyed.
  virtual bool InternalPutConnection(TNxConnection*& connection) = 0;
  // Called under FLockGet. The request carries the password for a new connection.
  virtual TNxConnection* GetConnection(TNxConnectionParameters* request) = 0;
  virtual void Invalidate() {}

  // A connection coming back from its component; false when the pool destroyed it.
  bool PutConnection(TNxConnection* connection);
  TNxConnectionParameters* GetConnectionParameters() const { return FConnectionParameters; }
  TNxConnectionPoolManager* GetManager() const { return FManager; }
  Integer GetTakenConnectionsCount() const { return FTakenConnectionsCount; }
  // Requests and returns inside the pool, and a validation pass over it.
  Integer GetBusyCount() const { return FBusyCount; }

protected:
  friend class TNxConnectionPoolManager;

  // To the manager's SQL monitor, with this pool as sender.
  void PoolMessage(const String& msg, bool withCount, bool withParams);

  TNxConnectionPoolManager* FManager;
  TNxConnectionParameters* FConnectionParameters;  // owned
  TCriticalSection FLockGet;
  std::atomic<Integer> FBusyCount = 0;
  std::atomic<Integer> FTakenConnectionsCount = 0;  // changed under FLockTaken
};

// The in-process pool: a ring of idle connections of capacity MaxPoolSize.
class TNxLocalConnectionPool : public TNxConnectionPool {
  PL_CLASS(TNxLocalConnectionPool, TNxConnectionPool)
public:
  TNxLocalConnectionPool(TNxConnectionPoolManager* manager, TNxConnectionParameters* connectionParameters);
  ~TNxLocalConnectionPool() override;

  void Validate() override;
  // Destroys every idle connection.
  void Clear() override;
  // Connections out now are destroyed when they come back, idle ones when next used.
  void AsyncClear() override;
  Integer GetTotalConnectionsCount() override;
  bool InternalPutConnection(TNxConnection*& connection) override;
  // Raises "Maximum connections reached in pool" when no place frees within the wait.
  TNxConnection* GetConnection(TNxConnectionParameters* request) override;
  // Every connection is checked with the server before its next use.
  void Invalidate() override;

  // The class of the connections to open; the edition's.
  virtual TNxConnectionClass GetConnectorClass();
  virtual void OpenConnector(TNxConnection* connection);
  virtual void InitConnectorParams(TNxConnection* connection, TNxConnectionParameters* request);
  virtual void InitConnectorSecureParams(TNxConnection* connection, TNxConnectionParameters* request);
  virtual void InternalReturnConnection(TNxConnection* connection, Integer version);

  bool IsLive(TNxConnection* connection);
  // Asks the server; a check that raises counts as failed.
  bool CheckIsValid(TNxConnection* connection);
  Integer GetPooledConnectionsCount() { return FRing.Pooled(); }

protected:
  bool InternalGetConnection(TNxConnection*& connection, Integer& version, bool reserve) {
    return FRing.Take(connection, version, reserve);
  }
  // Disconnects and frees the connection. `reserved`: the caller keeps the place for another
  // connection; otherwise the place is given back.
  void InternalFreeConnection(TNxConnection*& connection, bool reserved);
  TNxConnection* CreateNewConnector(TNxConnectionParameters* request);

private:
  TNxPoolRing<TNxConnection> FRing;  // the idle connections, owned
  std::atomic<Integer> FInvalidateVersion = 0;  // changed under the ring's FLockVersion
  std::atomic<Integer> FClearVersion = 0;       // changed under the ring's FLockVersion
};

// ---- Managers ----

// The class side of a manager kind: its construction, where the edition keeps its manager's
// position in the global list, and the class operations the components call.
class TNxConnectionPoolManagerClass {
public:
  TNxConnectionPoolManagerClass() = default;
  TNxConnectionPoolManagerClass(const TNxConnectionPoolManagerClass&) = delete;
  TNxConnectionPoolManagerClass& operator=(const TNxConnectionPoolManagerClass&) = delete;
  virtual ~TNxConnectionPoolManagerClass() = default;

  virtual TNxConnectionPoolManager* Create(const TPoolMessageProc& sqlMonitorClass) const = 0;
  // Fail the assertion "Abstract method"; -1 for none.
  virtual Integer GetPoolManagerIndex() const;
  virtual void SetPoolManagerIndex(Integer value) const;

  // An idle connection of the pool for these parameters, or a new one; the manager is made on
  // the first request and reports to that request's monitor.
  TNxConnection* GetConnection(TNxConnectionParameters* connectionParameters,
                               const TPoolMessageProc& sqlMonitorClass) const;
  void Clear() const;
  void AsyncClear() const;

private:
  TNxConnectionPoolManager* FindManager() const;
};

// A manager kind M whose constructor takes (class, monitor), with its index stored here.
template <class M, class Base = TNxConnectionPoolManagerClass> class TNxConnectionPoolManagerClassOf : public Base {
public:
  TNxConnectionPoolManager* Create(const TPoolMessageProc& sqlMonitorClass) const override {
    return new M(*this, sqlMonitorClass);
  }
  Integer GetPoolManagerIndex() const override { return FIndex; }
  void SetPoolManagerIndex(Integer value) const override { FIndex = value; }

private:
  mutable Integer FIndex = -1;  // under the global manager-list lock
};

class TValidateThread : public TThread {
  PL_CLASS(TValidateThread, TThread)
public:
  explicit TValidateThread(TNxConnectionPoolManager* manager);
  ~TValidateThread() override;

protected:
  void Execute() override;
  void TerminatedSet() override { FWake.SetEvent(); }

private:
  friend class TNxConnectionPoolManager;
  TNxConnectionPoolManager* FManager;
  Cardinal FLastValidation;  // start of the last pass
  TEvent FWake{true, false};
};

class TNxConnectionPoolManager : public TObject {
  PL_CLASS(TNxConnectionPoolManager, TObject)
public:
  // Adds itself to the global list and starts its validation thread.
  TNxConnectionPoolManager(const TNxConnectionPoolManagerClass& managerClass, const TPoolMessageProc& sqlMonitorClass,
                           const TNxPoolTimes& times = {});
  // Leaves the global list, stops the thread, clears and frees the pools.
  ~TNxConnectionPoolManager() override;

  virtual TNxConnectionPool* CreateConnectionPool(TNxConnectionParameters* connectionParameters) = 0;
  virtual TNxConnection* InternalGetConnection(TNxConnectionPool* pool, TNxConnectionParameters* connectionParameters);
  virtual void InternalCheckConnection(TNxConnection*&) {}

  // The pool for these parameters (made when there is none), its busy count raised; the
  // pool's copy takes over the requester's OnError.
  TNxConnectionPool* GetConnectionPool(TNxConnectionParameters* connectionParameters);
  void ReleaseConnectionPool(TNxConnectionPool* pool);
  // Frees every pool nobody is inside; a pool with connections out is cleared as they return.
  void InternalClear();
  void InternalAsyncClear();

  const TNxPoolTimes& GetTimes() const { return FTimes; }
  const TPoolMessageProc& GetSQLMonitorClass() const { return FSQLMonitorClass; }
  Integer GetPoolCount();

private:
  friend class TValidateThread;
  friend class TNxConnectionPool;

  // One validation pass; stops between pools once `thread` is told to stop.
  void ValidatePools(TValidateThread* thread);
  // Takes out of the list the pools nobody is inside that have no connection (emptyOnly) or no
  // connection out; under FLockList.
  std::vector<TNxConnectionPool*> ExtractUnusedPools(bool emptyOnly);

  const TNxConnectionPoolManagerClass& FManagerClass;
  std::vector<TNxConnectionPool*> FPools;  // owned
  TCriticalSection FLockList;
  const TPoolMessageProc FSQLMonitorClass;
  const TNxPoolTimes FTimes;
  TValidateThread* FValidateThread = nullptr;  // owned
};

void NxConnectionPoolInitialization();
void NxConnectionPoolFinalization();
