// The pools: taking, returning, destroying and validating connections of one key.
//
// Counting: every connection of a pool is either idle in the ring or covered by a place in
// FTakenConnectionsCount (handed out, or out of the ring for a check); a place may also be
// held by a requester that has no connection yet. Places never exceed MaxPoolSize, so the ring
// always has room for a connection that comes back.
#include <algorithm>

#include "NxConnectionPool.h"
#include "NxFunctions.h"
#include "NxMemData.h"
#include "PlFinally.h"

// ---- Base pool ----

TNxConnectionPool::TNxConnectionPool(TNxConnectionPoolManager* manager, TNxConnectionParameters* connectionParameters)
    : FManager(manager),
      FConnectionParameters(TNxConnectionParametersClass(connectionParameters->ClassType()).Create()) {
  // The transport settings are part of the key even when the class makes no option objects.
  if (connectionParameters->GetSslOptions()) FConnectionParameters->CreateSecureOptions();
  FConnectionParameters->Assign(connectionParameters);
  FConnectionParameters->ForgetPassword();
  PoolMessage(SPoolCreated, false, true);
}

TNxConnectionPool::~TNxConnectionPool() {
  PoolMessage(SPoolDestroyed, false, false);
  delete FConnectionParameters;
}

bool TNxConnectionPool::PutConnection(TNxConnection* connection) {
  // A return in progress keeps the pool alive: the decrement is its last touch of the pool.
  ++FBusyCount;
  auto done = Finally([this] { --FBusyCount; });
  FManager->InternalCheckConnection(connection);
  return InternalPutConnection(connection);
}

void TNxConnectionPool::PoolMessage(const String& msg, bool withCount, bool withParams) {
  if (const TPoolMessageProc& monitor = FManager->GetSQLMonitorClass()) monitor(this, msg, withCount, withParams);
}

// ---- Local pool ----

TNxLocalConnectionPool::TNxLocalConnectionPool(TNxConnectionPoolManager* manager,
                                               TNxConnectionParameters* connectionParameters)
    : TNxConnectionPool(manager, connectionParameters),
      FRing(connectionParameters->MaxPoolSize, FTakenConnectionsCount) {}

TNxLocalConnectionPool::~TNxLocalConnectionPool() { Clear(); }

TNxConnectionClass TNxLocalConnectionPool::GetConnectorClass() {
  ::AssertionFailed(SAbstractMethod, __FILE__, __LINE__);
}

Integer TNxLocalConnectionPool::GetTotalConnectionsCount() { return FRing.Total(); }

void TNxLocalConnectionPool::InternalReturnConnection(TNxConnection* connection, Integer version) {
  FRing.Return(connection, version);
}

void TNxLocalConnectionPool::InternalFreeConnection(TNxConnection*& connection, bool reserved) {
  if (TNxIOHandler* handler = connection->GetIOHandler()) TNxIOHandlerUtils::UnRegisterClient(handler, connection);
  try {
    connection->Disconnect();
  } catch (...) {
    // A connection that cannot say goodbye to its server is dropped all the same.
  }
  FreeAndNil(connection);
  if (!reserved) FRing.ReleasePlace();
  PoolMessage(SPoolConnectionDestroyed, true, false);
}

bool TNxLocalConnectionPool::IsLive(TNxConnection* connection) {
  const Integer lifeTime = FConnectionParameters->ConnectionLifeTime;
  return lifeTime == 0 ||
         GetTickInterval(connection->GetConnectionTime(), FManager->GetTimes().TickCount()) <= Cardinal(lifeTime);
}

bool TNxLocalConnectionPool::CheckIsValid(TNxConnection* connection) {
  const Integer version = FInvalidateVersion;
  try {
    connection->CheckIsValid();
  } catch (...) {
    connection->SetIsValid(false);
  }
  connection->SetPoolVersion(version);
  return connection->GetIsValid();
}

TNxConnection* TNxLocalConnectionPool::CreateNewConnector(TNxConnectionParameters* request) {
  TNxConnection* connection = GetConnectorClass().Create();
  try {
    InitConnectorParams(connection, request);
  } catch (...) {
    delete connection;
    throw;
  }
  return connection;
}

void TNxLocalConnectionPool::InitConnectorParams(TNxConnection* connection, TNxConnectionParameters* request) {
  connection->SetServer(request->Server);
  connection->SetUsername(request->Username);
  connection->SetPassword(request->GetPassword());
  InitConnectorSecureParams(connection, request);
}

void TNxLocalConnectionPool::InitConnectorSecureParams(TNxConnection* connection, TNxConnectionParameters* request) {
  connection->SetIOHandler(request->IOHandler);
  if (TSSLOptions* ssl = request->GetSslOptions()) {
    connection->SetProp(piSSLCipher, ssl->Cipher);
    connection->SetProp(piSSLCA, ssl->CA);
    connection->SetProp(piSSLKey, ssl->Key);
    connection->SetProp(piSSLCert, ssl->Cert);
    connection->SetProp(piUseSSL, ssl->Enabled);
    connection->SetProp(piSSLIgnoreServerCertificateValidity, ssl->IgnoreServerCertificateValidity);
    connection->SetProp(piSSLIgnoreServerCertificateConstraints, ssl->IgnoreServerCertificateConstraints);
    connection->SetProp(piSSLTrustServerCertificate, ssl->TrustServerCertificate);
    connection->SetProp(piSSLIgnoreServerCertificateInsecurity, ssl->IgnoreServerCertificateInsecurity);
    // The settings without an id of their own.
    connection->GetSSLOptions()->Assign(ssl);
  }
  if (THttpOptions* http = request->GetHttpOptions()) {
    connection->SetProp(piUseHttp, http->Enabled);
    connection->SetProp(piHttpUrl, http->Url);
    connection->SetProp(piHttpUsername, http->Username);
    connection->SetProp(piHttpPassword, http->Password);
    connection->SetProp(piHttpTrustServerCertificate, http->TrustServerCertificate);
  }
  if (TProxyOptions* proxy = request->GetProxyOptions()) {
    connection->SetProp(piProxyHostname, proxy->Hostname);
    connection->SetProp(piProxyPort, proxy->Port);
    connection->SetProp(piProxyUsername, proxy->Username);
    connection->SetProp(piProxyPassword, proxy->Password);
    connection->SetProp(piProxySocksVersion, Integer(proxy->SocksVersion));
    connection->SetProp(piProxyResolveDNS, proxy->ResolveDNS);
  }
}

void TNxLocalConnectionPool::OpenConnector(TNxConnection* connection) {
  StartWait();
  auto done = Finally([] { StopWait(); });
  connection->Connect(String());
}

TNxConnection* TNxLocalConnectionPool::GetConnection(TNxConnectionParameters* request) {
  if (!FRing.WaitAndReserve(FManager->GetTimes().MaxWait)) throw Exception(SMaxConnectionsReached);
  // Connections handed out from now on are stamped with the invalidation counter as it was
  // before their checks, so that a clear or invalidation during the checks still reaches them.
  const Integer version = FInvalidateVersion;
  TNxConnection* connection = nullptr;
  try {
    Integer stamp = 0;
    while (InternalGetConnection(connection, stamp, false)) {
      const Integer poolVersion = connection->GetPoolVersion();
      if (poolVersion >= FClearVersion &&
          !((FConnectionParameters->Validate || poolVersion < FInvalidateVersion) && !CheckIsValid(connection)))
        break;
      InternalFreeConnection(connection, true);
    }
    if (!connection) {
      connection = CreateNewConnector(request);
      PoolMessage(SPoolConnectionCreated, false, false);
      OpenConnector(connection);
    }
  } catch (...) {
    if (connection)
      InternalFreeConnection(connection, false);
    else
      FRing.ReleasePlace();
    throw;
  }
  connection->SetPool(this);
  connection->SetPoolVersion(version);
  PoolMessage(SPoolConnectionTaken, true, false);
  return connection;
}

bool TNxLocalConnectionPool::InternalPutConnection(TNxConnection*& connection) {
  PL_ASSERT_MSG(connection->GetPool() == this, "a connection goes back to its own pool");
  connection->SetPool(nullptr);
  const Integer poolVersion = connection->GetPoolVersion();
  if (IsLive(connection) && connection->GetIsValid() && poolVersion >= FClearVersion &&
      (poolVersion >= FInvalidateVersion || CheckIsValid(connection))) {
    InternalReturnConnection(connection, FRing.NextStamp());
    PoolMessage(SPoolConnectionReturned, true, false);
    return true;
  }
  InternalFreeConnection(connection, false);
  return false;
}

void TNxLocalConnectionPool::Validate() {
  FRing.Validate(
      FConnectionParameters->MinPoolSize,
      [this](TNxConnection* connection, Integer stamp, Integer recent, Integer old) {
        const Integer poolVersion = connection->GetPoolVersion();
        return stamp > old && IsLive(connection) && poolVersion >= FClearVersion &&
               !((stamp <= recent || poolVersion < FInvalidateVersion) && !CheckIsValid(connection));
      },
      [this](TNxConnection* connection) { InternalFreeConnection(connection, false); });
}

void TNxLocalConnectionPool::Clear() {
  FRing.Clear([this](TNxConnection* connection) { InternalFreeConnection(connection, false); });
}

void TNxLocalConnectionPool::AsyncClear() {
  // Every stamp so far is below the new clear counter, whatever invalidations came before.
  std::lock_guard guard(FRing.LockVersion());
  FClearVersion = ++FInvalidateVersion;
}

void TNxLocalConnectionPool::Invalidate() {
  std::lock_guard guard(FRing.LockVersion());
  ++FInvalidateVersion;
}
