// The secure connection, its stream and the pool key.
#include "NxSecureConnection.h"

#include "KyConsts.h"
#include "NxCLRClasses.h"
#include "PlExceptions.h"
#include "PlStrUtils.h"

// ---- TScSecureConnectionParameters ----

TScSecureConnectionParameters::TScSecureConnectionParameters()
    : FProxyOptions(new TProxyOptions), FSSLOptions(new TSSLOptions) {}

TScSecureConnectionParameters::~TScSecureConnectionParameters() {
  delete FProxyOptions;
  delete FSSLOptions;
}

void TScSecureConnectionParameters::AssignTo(TPersistent* dest) {
  auto* d = dynamic_cast<TScSecureConnectionParameters*>(dest);
  if (!d) return TPersistent::AssignTo(dest);
  d->FProxyOptions->Assign(FProxyOptions);
  d->FSSLOptions->Assign(FSSLOptions);
  d->MinPoolSize = MinPoolSize;
  d->MaxPoolSize = MaxPoolSize;
  d->ConnectionLifeTime = ConnectionLifeTime;
  d->ConnectionGroupName = ConnectionGroupName;
  d->ProviderName = ProviderName;
  d->BindAddress = BindAddress;
  d->Hostname = Hostname;
  d->Port = Port;
  d->IPVersion = IPVersion;
  d->Timeout = Timeout;
  d->IsSecure = IsSecure;
  d->IOHandler = IOHandler;
}

bool TScSecureConnectionParameters::Equals(const TScSecureConnectionParameters* obj) const {
  if (!obj) return false;
  const TProxyOptions* proxy = FProxyOptions;
  const TProxyOptions* other = obj->FProxyOptions;
  // The proxy's SOCKS version and name resolution, the TLS settings and the I/O handler decide
  // what a connection is as much as its target does.
  return MinPoolSize == obj->MinPoolSize && MaxPoolSize == obj->MaxPoolSize &&
         ConnectionLifeTime == obj->ConnectionLifeTime && SameText(ConnectionGroupName, obj->ConnectionGroupName) &&
         SameText(BindAddress, obj->BindAddress) && SameText(Hostname, obj->Hostname) && Port == obj->Port &&
         IPVersion == obj->IPVersion && SameText(proxy->Hostname, other->Hostname) && proxy->Port == other->Port &&
         SameText(proxy->Username, other->Username) && proxy->Password == other->Password &&
         proxy->SocksVersion == other->SocksVersion && proxy->ResolveDNS == other->ResolveDNS &&
         SameText(ProviderName, obj->ProviderName) && IsSecure == obj->IsSecure &&
         FSSLOptions->Equals(obj->FSSLOptions) && IOHandler == obj->IOHandler;
}

// ---- TScSecureConnection ----

TScSecureConnection::TScSecureConnection() = default;

TScSecureConnection::~TScSecureConnection() {
  try {
    Disconnect();
  } catch (...) {
    // A destructor cannot pass the failure of a close on.
  }
  delete FVio;
}

void TScSecureConnection::CreateVio(TScSecureConnectionParameters* parameters) {
  if (FVio) throw Exception(SSecureConnectionCreated);
  std::lock_guard guard(FLock);
  FIsDisconnected = false;
  FIsSecure = parameters->IsSecure;
  if (FIsSecure) {
    CreateSSLIOHandler(parameters);
  } else {
    FVio = new TNxVioTcp(parameters->GetProxyOptions(), parameters->ProviderName, parameters->Hostname,
                         parameters->Port, parameters->IPVersion);
  }
  SetReadWriteTimeout(parameters->Timeout);
  Bind(parameters->BindAddress);
}

void TScSecureConnection::InitVio(TScSecureConnectionParameters* parameters, TNxVioTcp* vio) {
  if (!vio) throw Exception(SInvalidInputArgs);
  if (FVio) throw Exception(SSecureConnectionCreated);
  std::lock_guard guard(FLock);
  FIsDisconnected = false;
  FIsSecure = parameters->IsSecure;
  if (FIsSecure) {
    CreateSSLIOHandler(parameters);
  } else {
    FVio = vio;
  }
  SetReadWriteTimeout(parameters->Timeout);
}

void TScSecureConnection::CreateSSLIOHandler(TScSecureConnectionParameters* parameters) {
  if (!parameters->IOHandler) throw Exception(SSecureConnectionNotAvailable);
  FVio = new TNxVioHandler(parameters->Hostname, parameters->Port, parameters->IOHandler, nullptr, nullptr,
                           parameters->GetSSLOptions(), nullptr, parameters->IPVersion);
}

TNxVioTcp* TScSecureConnection::TcpVio() const { return FVio ? dynamic_cast<TNxVioTcp*>(FVio) : nullptr; }

void TScSecureConnection::Bind(const String& address) {
  if (address.empty()) return;
  if (TNxVioTcp* tcp = TcpVio()) {
    tcp->SetBindAddress(address);
    tcp->Bind();
  }
}

void TScSecureConnection::Connect(TScCancellationToken* cancellationToken) {
  const TScConnectionPool* pool = FPool;
  FConnectionTime = pool ? pool->GetManager()->GetTimes().TickCount() : GetTickCount();
  if (FVio) {
    // A cancellation closes the socket, which ends the connect.
    const TThreadMethod close = TThreadMethod::Bind(FVio, &TNxVio::Close);
    if (cancellationToken) cancellationToken->Register(close);
    try {
      FVio->Connect();
    } catch (...) {
      if (cancellationToken) cancellationToken->Unregister(close);
      throw;
    }
    if (cancellationToken) cancellationToken->Unregister(close);
  }
  std::lock_guard guard(FLock);
  FIsDisconnected = false;
  FTransportClosed = false;
  FIsConnected = true;
}

void TScSecureConnection::CloseTransport() {
  {
    std::lock_guard guard(FLock);
    if (FTransportClosed) return;
    FTransportClosed = true;
  }
  if (FVio) FVio->Close();
}

void TScSecureConnection::Abort() {
  {
    std::lock_guard guard(FLock);
    if (FIsDisconnected) return;
    FIsDisconnected = true;
    FIsConnected = false;
  }
  CloseTransport();
}

void TScSecureConnection::Disconnect() {
  {
    std::lock_guard guard(FLock);
    if (FIsDisconnected) return;
    FIsDisconnected = true;
    FIsConnected = false;
  }
  TScConnectionPool* pool = FPool;
  if (pool && TScConnectionPoolManager::Current()) {
    // Its pool may hold more connections the server has dropped: each is checked before use.
    pool->Invalidate();
    pool->PutConnection(this);  // not connected any more: freed
  } else {
    CloseTransport();
  }
}

bool TScSecureConnection::CheckIsConnected() {
  bool disconnected;
  {
    std::lock_guard guard(FLock);
    disconnected = FIsDisconnected;
  }
  FIsConnected = !disconnected && FVio && FVio->GetConnected();
  return FIsConnected;
}

void TScSecureConnection::TryReturnToPool() {
  if (TScConnectionPool* pool = FPool; pool && TScConnectionPoolManager::Current()) pool->PutConnection(this);
}

void TScSecureConnection::SetReadWriteTimeout(Integer value) {
  if (FVio) FVio->SetTimeout(value);
}

void TScSecureConnection::SetSocketOption(int level, int name, Integer value) {
  if (TNxVioTcp* tcp = TcpVio()) tcp->SetSocketOption(level, name, value);
}

String TScSecureConnection::GetLocalIP() {
  TNxVioTcp* tcp = TcpVio();
  return tcp ? tcp->GetLocalIP() : String();
}

Integer TScSecureConnection::GetLocalPort() {
  TNxVioTcp* tcp = TcpVio();
  return tcp ? tcp->GetLocalPort() : 0;
}

String TScSecureConnection::GetRemoteIP() {
  TNxVioTcp* tcp = TcpVio();
  return tcp ? tcp->GetRemoteIP() : String();
}

Integer TScSecureConnection::GetRemotePort() {
  TNxVioTcp* tcp = TcpVio();
  return tcp ? tcp->GetRemotePort() : 0;
}

bool TScSecureConnection::GetIsSecure() {
  if (!FIsSecure || !FVio) return false;
  auto* handler = dynamic_cast<TNxVioHandler*>(FVio);
  return handler && handler->GetIsSecure();
}

void TScSecureConnection::SetIsSecure(bool value) {
  if (!FIsSecure) return;
  if (auto* handler = dynamic_cast<TNxVioHandler*>(FVio)) handler->SetIsSecure(value);
}

void TScSecureConnection::SetOnAsyncReceive(const TNotifyEvent& value) {
  if (value == FOnAsyncReceive) return;
  FOnAsyncReceive = value;
  if (FVio) {
    FVio->SetOnAsyncReceive(value);
    FVio->SetNonBlocking(static_cast<bool>(value));
  }
}

TNotifyEvent TScSecureConnection::GetAfterDisconnect() const { return FVio ? FVio->GetOnClose() : TNotifyEvent(); }

void TScSecureConnection::SetAfterDisconnect(const TNotifyEvent& value) {
  if (FVio) FVio->SetOnClose(value);
}

Integer TScSecureConnection::DirectWrite(const Byte* buffer, Integer offset, Integer count) {
  if (!FVio) throw SocketException(SWriteInvalidSocket);
  const Integer written = FVio->Write(buffer, offset, count);
  if (FVio->GetLastErrorCode() != 0) throw SocketException(FVio->GetLastError(), FVio->GetLastErrorCode());
  return written;
}

bool TScSecureConnection::IsValid() {
  std::lock_guard guard(FLock);
  return !FIsDisconnected && FVio;
}

void TScSecureConnection::RaiseLastError() {
  if (FVio) {
    const String error = FVio->GetLastError();
    if (!error.empty()) throw SocketException(error, FVio->GetLastErrorCode());
  }
  throw SocketException(SConnectionClosedByPeer);
}

Integer TScSecureConnection::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  return FVio ? FVio->ReadNoWait(buffer, offset, count) : 0;
}

bool TScSecureConnection::WaitForData(Integer millisecondsTimeout) {
  if (TNxWebHandler::WaitForData(millisecondsTimeout)) return true;
  return FVio && FVio->GetConnected() && FVio->WaitForData(millisecondsTimeout);
}

// ---- TScSecureConnectionStream ----

TScSecureConnectionStream::TScSecureConnectionStream(TScSecureConnection* connection) : FConnection(connection) {
  PL_ASSERT(connection != nullptr);
}

Integer TScSecureConnectionStream::Read(void* buffer, Integer count) {
  return FConnection->Read(static_cast<Byte*>(buffer), 0, count);
}

Integer TScSecureConnectionStream::Write(const void* buffer, Integer count) {
  FConnection->Write(static_cast<const Byte*>(buffer), 0, count);
  return count;
}
