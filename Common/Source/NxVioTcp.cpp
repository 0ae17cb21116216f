// The TCP transport: resolving, connecting with one deadline, the connect thread, reading and
// writing.
#include "NxVioTcp.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "KyConsts.h"
#include "PlFormat.h"

namespace {
// Set when the unit shuts down: the data path then records no errors.
std::atomic<bool> Finalizing = false;

constexpr int kReadRetries = 5;
constexpr Cardinal kReadRetryPauseMs = 10;

// The milliseconds of a timeout in seconds, clamped to the largest wait.
Integer TimeoutMilliseconds(Integer seconds) {
  const Int64 ms = static_cast<Int64>(seconds) * 1000;
  return ms >= (Int64(1) << 31) ? INT_MAX : static_cast<Integer>(ms);
}

// Milliseconds left until the deadline (0: none): -1 without a limit; 0 once it has passed.
int TimeLeft(UInt64 deadline) {
  if (deadline == 0) return -1;
  const UInt64 now = GetTickCount64();
  if (now >= deadline) return 0;
  const UInt64 left = deadline - now;
  return left > static_cast<UInt64>(INT_MAX) ? INT_MAX : static_cast<int>(left);
}

bool SetBlocking(int sd, bool blocking) {
  const int flags = fcntl(sd, F_GETFL, 0);
  if (flags < 0) return false;
  return fcntl(sd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// connect() bounded by the deadline; 0 or the error number.
int ConnectWithin(int sd, const sockaddr* addr, socklen_t length, UInt64 deadline) {
  if (!SetBlocking(sd, false)) return errno;
  int error = 0;
  if (connect(sd, addr, length) != 0) {
    error = errno;
    if (error == EINPROGRESS || error == EINTR) {
      pollfd entry{sd, POLLOUT, 0};
      for (;;) {
        const int ready = poll(&entry, 1, TimeLeft(deadline));
        if (ready > 0) {
          socklen_t size = sizeof(error);
          if (getsockopt(sd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
          // A socket shut down while connecting reports no error and is not connected.
          if (error == 0 && (entry.revents & POLLHUP)) error = ECONNABORTED;
          break;
        }
        if (ready == 0) {
          error = ETIMEDOUT;
          break;
        }
        if (errno != EINTR) {
          error = errno;
          break;
        }
      }
    }
  }
  if (error == 0 && !SetBlocking(sd, true)) error = errno;
  return error;
}

void CloseDescriptor(NativeInt& sd) {
  if (sd != -1) close(static_cast<int>(sd));
  sd = -1;
}
}  // namespace

void NxVioTcpFinalization() { Finalizing = true; }

// ---- Construction ----

TNxVioTcp::TNxVioTcp() { InitTcp(); }

TNxVioTcp::TNxVioTcp(const String& hostname, Integer port, TIPVersion ipVersion)
    : TNxVioSocket(hostname, port, ipVersion) {
  InitTcp();
}

TNxVioTcp::TNxVioTcp(TProxyOptions* proxyOptions, const String& providerName, const String& hostname, Integer port,
                     TIPVersion ipVersion)
    : TNxVioSocket(hostname, port, ipVersion), FProviderName(providerName) {
  InitTcp();
  PL_ASSERT(FProxyOptions != nullptr);
  if (proxyOptions) FProxyOptions->Assign(proxyOptions);
}

void TNxVioTcp::InitTcp() { FProxyOptions = new TProxyOptions; }

TNxVioTcp::~TNxVioTcp() {
  CloseConnector();
  CloseForDestroy();
  delete FProxyOptions;
}

// ---- Connecting ----

bool TNxVioTcp::InternalConnect(const String& hostname, Integer port, TIPVersion ipVersion, TNxConnectMode mode,
                                TPendingSocket& pending, NativeInt& sd, TSockAddrPtr& sockAddr, String& errorText,
                                Integer& errorCode, UInt64 deadline) {
  const TAddrInfoPtr found = ResolveHost(hostname, AddressFamily(ipVersion), errorText, errorCode);
  if (!found) {
    CloseDescriptor(sd);
    return false;
  }

  const bool reuse = sd != -1;
  int reusedFamily = AF_UNSPEC;
  if (reuse) {
    sockaddr_storage own{};
    socklen_t size = sizeof(own);
    if (getsockname(static_cast<int>(sd), reinterpret_cast<sockaddr*>(&own), &size) == 0) reusedFamily = own.ss_family;
  }
  errorText = SUnknownSocketError;
  errorCode = 0;
  for (addrinfo* address = found.get(); address; address = address->ai_next) {
    // A socket handed in can try only one address of its own family.
    if (reuse && reusedFamily != AF_UNSPEC && address->ai_family != reusedFamily) continue;
    if (pending.GetAborted()) {
      errorText = SSocketAborted;
      errorCode = 0;
      break;
    }
    if (sd == -1) {
      const int created = socket(address->ai_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
      if (created < 0) {
        errorCode = errno;
        errorText = Format(SCannotCreateTcpSocket,
                           {SockAddrText(address->ai_addr) + u": " + SysErrorMessage(errorCode), errorCode, errorCode});
        continue;
      }
      sd = created;
      const int on = 1;
      setsockopt(created, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    }
    const int s = static_cast<int>(sd);
    if (!pending.Publish(s)) {
      errorText = SSocketAborted;
      errorCode = 0;
      CloseDescriptor(sd);
      break;
    }
    sockaddr_storage target{};
    std::memcpy(&target, address->ai_addr, std::min<std::size_t>(address->ai_addrlen, sizeof(target)));
    const uint16_t netPort = htons(static_cast<uint16_t>(port));
    if (target.ss_family == AF_INET6) {
      reinterpret_cast<sockaddr_in6*>(&target)->sin6_port = netPort;
    } else {
      reinterpret_cast<sockaddr_in*>(&target)->sin_port = netPort;
    }
    const auto* targetAddr = reinterpret_cast<const sockaddr*>(&target);
    int error;
    if (mode == cmConnect) {
      error = ConnectWithin(s, targetAddr, address->ai_addrlen, deadline);
    } else {
      // Not SO_REUSEPORT: it would let another local process share or take the port.
      const int on = 1;
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
      error = bind(s, targetAddr, address->ai_addrlen) == 0 ? 0 : errno;
    }
    pending.Withdraw();
    // An abort ends the attempt whatever it gave (a connect shut down reports a reset).
    if (pending.GetAborted()) {
      errorText = SSocketAborted;
      errorCode = 0;
      CloseDescriptor(sd);
      break;
    }
    if (error == 0) {
      sockAddr = CopySockAddr(targetAddr, address->ai_addrlen);
      errorText.clear();
      return true;
    }
    errorCode = error;
    const String cause = SockAddrText(targetAddr) + u": " + SysErrorMessage(error);
    errorText = Format(mode == cmConnect ? SCannotConnectTo : SCannotBind, {hostname, cause, error, error});
    CloseDescriptor(sd);
    if (reuse || error == ETIMEDOUT || TimeLeft(deadline) == 0) break;
  }
  CloseDescriptor(sd);
  return false;
}

bool TNxVioTcp::TryConnect() {
  TNxVioSocket::TryConnect();
  CloseConnector();
  FPending.Reset();
  {
    std::lock_guard guard(FLockSd);
    FLocalSockAddr.reset();
    FRemoteSockAddr.reset();
  }
  ClearLastError();
  if (FHostName.empty()) FHostName = LocalHostName;

  String host;
  Integer port;
  if (FConnectMode == cmConnect && !FProxyOptions->Hostname.empty()) {
    host = FProxyOptions->Hostname;
    port = FProxyOptions->Port;
  } else if (FConnectMode == cmConnect) {
    host = FHostName;
    port = FPort;
  } else {
    host = FBindAddress;
    port = FPort;
  }

  // A socket already open (bound before connecting) is handed to the connect, and back.
  NativeInt sd;
  {
    std::lock_guard guard(FLockSd);
    sd = FSd.exchange(-1);
  }
  bool result;
  if (FConnectionTimeout < 1) {
    TSockAddrPtr address;
    String errorText;
    Integer errorCode = 0;
    result = InternalConnect(host, port, FIPVersion, FConnectMode, FPending, sd, address, errorText, errorCode, 0);
    DeliverConnect(sd, std::move(address), errorText, errorCode);
  } else {
    const Integer milliseconds = TimeoutMilliseconds(FConnectionTimeout);
    const UInt64 deadline = GetTickCount64() + static_cast<UInt64>(milliseconds);
    FEndEvent.ResetEvent();
    auto* connector = new TConnector(host, port, this, sd, deadline);
    {
      std::lock_guard guard(FLockSd);
      FConnector = connector;
    }
    connector->Start();
    String errorDesc;
    if (WaitForConnect(connector, milliseconds, errorDesc)) {
      result = GetLastError().empty() && FSd != -1;
      // The connect thread ran out of the same time a moment before the wait did.
      if (!result && GetLastErrorCode() == ETIMEDOUT) SetLastError(Format(SConnectTimedOut, {host}), ETIMEDOUT);
    } else {
      result = false;
      CloseConnector();
      SetLastError(!errorDesc.empty() ? errorDesc : Format(SConnectTimedOut, {host}), ETIMEDOUT);
    }
    // A connector that delivered has ended or is ending.
    CloseConnector();
  }

  if (result) {
    if (FConnectMode == cmConnect) SetFastSending(static_cast<int>(FSd.load()));
    ApplySettings();
  } else {
    const String errorText = GetLastError();
    const Integer errorCode = GetLastErrorCode();
    CloseSocket();
    SetLastError(errorText, errorCode);
  }
  return result;
}

void TNxVioTcp::DeliverConnect(NativeInt sd, TSockAddrPtr sockAddr, const String& errorText, Integer errorCode) {
  std::lock_guard guard(FLockSd);
  FSd = sd;
  FRemoteSockAddr = std::move(sockAddr);
  SetLastError(errorText, errorCode);
  FEndEvent.SetEvent();
}

bool TNxVioTcp::WaitForConnect(TConnector*, Integer connectionTimeoutMSec, String& errorDesc) {
  errorDesc.clear();
  return FEndEvent.WaitFor(static_cast<Cardinal>(connectionTimeoutMSec)) == wrSignaled;
}

void TNxVioTcp::CloseConnector() {
  TConnector* connector;
  {
    std::lock_guard guard(FLockSd);
    connector = std::exchange(FConnector, nullptr);
  }
  if (!connector) return;
  bool freesItself = false;
  {
    std::lock_guard guard(connector->FLock);
    if (connector->FOwner) {
      // Not delivered yet: it shuts its socket down, closes it and frees itself.
      connector->FOwner = nullptr;
      connector->FPending.Abort();
      connector->SetFreeOnTerminate(true);
      freesItself = true;
      SetLastError(SSocketAborted, 0);
    }
  }
  FEndEvent.SetEvent();
  if (!freesItself) delete connector;  // waits for its end
}

void TNxVioTcp::SetFastSending(int sd) {
  // The empty IP_TOS call is the historical first choice; where it fails, TCP_NODELAY.
  if (setsockopt(sd, IPPROTO_IP, IP_TOS, nullptr, 0) != 0) {
    errno = 0;
    const int on = 1;
    setsockopt(sd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  }
}

void TNxVioTcp::LimitTimeouts(UInt64 deadline) {
  const int left = TimeLeft(deadline);
  if (left < 0) return;
  const int sd = static_cast<int>(FSd.load());
  timeval tv{};
  tv.tv_sec = left / 1000;
  tv.tv_usec = (left % 1000) * 1000;
  if (left == 0) tv.tv_usec = 1000;  // 0 would mean no limit
  for (const Integer* configured : {&FReceiveTimeout, &FSendTimeout}) {
    const int option = configured == &FReceiveTimeout ? SO_RCVTIMEO : SO_SNDTIMEO;
    if (*configured > 0 && static_cast<Int64>(*configured) * 1000 < left) continue;
    setsockopt(sd, SOL_SOCKET, option, &tv, sizeof(tv));
  }
}

void TNxVioTcp::RestoreTimeouts() {
  const int sd = static_cast<int>(FSd.load());
  if (sd == -1) return;
  timeval tv{};
  tv.tv_sec = FReceiveTimeout;
  setsockopt(sd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  tv.tv_sec = FSendTimeout > 0 ? FSendTimeout : 0;
  setsockopt(sd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

void TNxVioTcp::Connect() {
  const UInt64 start = GetTickCount64();
  FConnectMode = cmConnect;
  if (!TryConnect()) {
    const String error = GetLastError();
    if (error.empty()) throw SocketException(SUnknownSocketError);
    throw SocketException(error, GetLastErrorCode());
  }
  if (FProxyOptions->Hostname.empty()) return;
  // The proxy exchange gets what is left of the connect's time.
  const bool bounded = FConnectionTimeout >= 1;
  if (bounded) LimitTimeouts(start + static_cast<UInt64>(TimeoutMilliseconds(FConnectionTimeout)));
  try {
    switch (FProxyOptions->SocksVersion) {
      case svNoSocks: HttpNegotiate(); break;
      case svSocks4: Socks4Negotiate(); break;
      case svSocks5: Socks5Negotiate(); break;
    }
  } catch (...) {
    if (bounded) RestoreTimeouts();
    throw;
  }
  if (bounded) RestoreTimeouts();
}

void TNxVioTcp::Close() {
  CloseConnector();
  TNxVioSocket::Close();
}

void TNxVioTcp::CloseSocket() {
  TNxVioSocket::CloseSocket();
  std::lock_guard guard(FLockSd);
  FLocalSockAddr.reset();
  FRemoteSockAddr.reset();
}

String TNxVioTcp::PeerText() {
  {
    std::lock_guard guard(FLockSd);
    if (FRemoteSockAddr) return SockAddrText(reinterpret_cast<const sockaddr*>(FRemoteSockAddr.get()));
  }
  return TNxVioSocket::PeerText();
}

// ---- Reading and writing ----

Integer TNxVioTcp::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  const TSocketUse use(*this);
  if (use.Sd == -1) throw SocketException(SSocketNotConnected);
  ClearLastError();
  for (int retry = 0;; ++retry) {
    const ssize_t n = recv(use.Sd, buffer + offset, static_cast<std::size_t>(count), 0);
    if (n >= 0) return static_cast<Integer>(n);
    const int error = errno;
    // An interrupted call is tried again. EAGAIN on this blocking socket is its receive timeout
    // running out, reported as such rather than waited for again.
    if (error == EINTR && retry < kReadRetries) {
      Sleep(kReadRetryPauseMs);
      continue;
    }
    if (!Finalizing) RecordError(SReadError, error);
    return 0;
  }
}

Integer TNxVioTcp::WriteNoWait(const Byte* buffer, Integer offset, Integer count) {
  const TSocketUse use(*this);
  if (use.Sd == -1) throw SocketException(SSocketNotConnected);
  ClearLastError();
  const ssize_t n = send(use.Sd, buffer + offset, static_cast<std::size_t>(count), MSG_NOSIGNAL);
  if (n >= 0) return static_cast<Integer>(n);
  const int error = errno;
  if (!Finalizing) RecordError(SWriteError, error, true);
  return 0;
}

Integer TNxVioTcp::Write(const Byte* buffer, Integer offset, Integer count) {
  if (FSd == -1) {
    SetLastError(SWriteInvalidSocket, 0);
    return 0;
  }
  return TNxVioSocket::Write(buffer, offset, count);
}

Integer TNxVioTcp::GetAvailable() {
  if (FSd == -1) throw SocketException(SSocketNotConnected);
  return WaitForData(0) ? 1 : 0;
}

// ---- The connect thread ----

TConnector::TConnector(const String& hostname, Integer port, TNxVioTcp* owner, NativeInt sd, UInt64 deadline)
    : TThread(true),
      FOwner(owner),
      FHostname(hostname),
      FPort(port),
      FIPVersion(owner->FIPVersion),
      FConnectMode(owner->FConnectMode),
      FSd(sd),
      FDeadline(deadline) {}

// An abandoned connector deletes itself once finished; its owner waits for one that delivered.
TConnector::~TConnector() {
  if (!GetFinished()) WaitFor();
}

void TConnector::Execute() {
  TSockAddrPtr address;
  String errorText;
  Integer errorCode = 0;
  TNxVioTcp::InternalConnect(FHostname, FPort, FIPVersion, FConnectMode, FPending, FSd, address, errorText,
                             errorCode, FDeadline);
  std::lock_guard guard(FLock);
  if (FOwner) {
    FOwner->DeliverConnect(std::exchange(FSd, -1), std::move(address), errorText, errorCode);
    FOwner = nullptr;
  } else {
    CloseDescriptor(FSd);
  }
}
