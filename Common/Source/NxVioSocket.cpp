// The socket-owning transport base.
#include "NxVioSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KyConsts.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStringList.h"

namespace {
constexpr Integer kDefaultBufferSize = 8192;

// The time left of a wait that started at `start`: -1 without a limit.
int PollTimeLeft(Integer millisecondsTimeout, UInt64 start) {
  if (millisecondsTimeout < 0) return -1;
  const UInt64 elapsed = GetTickCount64() - start;
  return elapsed >= static_cast<UInt64>(millisecondsTimeout) ? 0
                                                             : static_cast<int>(millisecondsTimeout - elapsed);
}

void SetTimeval(int sd, int option, Integer seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  setsockopt(sd, SOL_SOCKET, option, &tv, sizeof(tv));
}
}  // namespace

// ---- Addresses ----

TSockAddrPtr CopySockAddr(const sockaddr* addr, socklen_t length) {
  auto copy = std::make_unique<sockaddr_storage>();
  std::memcpy(copy.get(), addr, std::min<std::size_t>(length, sizeof(sockaddr_storage)));
  return copy;
}

String SockAddrText(const sockaddr* addr) {
  if (!addr) return String();
  char text[INET6_ADDRSTRLEN] = {};
  if (addr->sa_family == AF_INET) {
    sockaddr_in in;
    std::memcpy(&in, addr, sizeof(in));
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof(text));
    return String(text) + u":" + IntToStr(ntohs(in.sin_port));
  }
  if (addr->sa_family == AF_INET6) {
    sockaddr_in6 in6;
    std::memcpy(&in6, addr, sizeof(in6));
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof(text));
    return u"[" + String(text) + u"]:" + IntToStr(ntohs(in6.sin6_port));
  }
  return String();
}

String ResolverErrorText(int result, Integer& code) {
  if (result == EAI_SYSTEM) {
    code = errno;
    return SysErrorMessage(code);
  }
  code = result;
  return String(gai_strerror(result));
}

int AddressFamily(TIPVersion ipVersion) {
  return ipVersion == ivIPv4 ? AF_INET : ipVersion == ivIPv6 ? AF_INET6 : AF_UNSPEC;
}

TAddrInfoPtr ResolveHost(const String& hostname, int family, String& errorText, Integer& errorCode) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int result = getaddrinfo(hostname.ToUtf8().c_str(), nullptr, &hints, &found);
  TAddrInfoPtr list(found);
  if (result == 0 && list) return list;
  const String reason = ResolverErrorText(result != 0 ? result : EAI_NONAME, errorCode);
  errorText = Format(SUnknownHost, {hostname, reason, errorCode, errorCode});
  return nullptr;
}

void GetIPInterfaces(TStrings* list) { list->Clear(); }

// ---- TPendingSocket ----

bool TPendingSocket::Publish(int sd) {
  std::lock_guard guard(FLock);
  if (FAborted) return false;
  FSd = sd;
  return true;
}

void TPendingSocket::Withdraw() {
  std::lock_guard guard(FLock);
  FSd = -1;
}

void TPendingSocket::Abort() {
  std::lock_guard guard(FLock);
  FAborted = true;
  if (FSd != -1) shutdown(FSd, SHUT_RDWR);
}

bool TPendingSocket::GetAborted() const {
  std::lock_guard guard(FLock);
  return FAborted;
}

void TPendingSocket::Reset() {
  std::lock_guard guard(FLock);
  FAborted = false;
}

// ---- TNxVioSocket ----

TNxVioSocket::TNxVioSocket() = default;

TNxVioSocket::TNxVioSocket(const String& hostname, Integer port, TIPVersion ipVersion)
    : FHostName(hostname), FPort(port), FIPVersion(ipVersion) {}

TNxVioSocket::~TNxVioSocket() { CloseForDestroy(); }

void TNxVioSocket::SetSendTimeout(Integer value) {
  if (value == FSendTimeout) return;
  FSendTimeout = value;
  const NativeInt sd = FSd;
  if (sd != -1 && value > 0) SetTimeval(static_cast<int>(sd), SO_SNDTIMEO, value);
}

void TNxVioSocket::SetReceiveTimeout(Integer value) {
  if (value == FReceiveTimeout) return;
  FReceiveTimeout = value;
  const NativeInt sd = FSd;
  if (sd != -1) SetTimeval(static_cast<int>(sd), SO_RCVTIMEO, value);
}

void TNxVioSocket::SetSendBuffer(Integer value) {
  if (value == FSendBuffer) return;
  FSendBuffer = value;
  const NativeInt sd = FSd;
  if (sd != -1 && value > 0) setsockopt(static_cast<int>(sd), SOL_SOCKET, SO_SNDBUF, &value, sizeof(value));
}

void TNxVioSocket::SetReceiveBuffer(Integer value) {
  if (value == FReceiveBuffer) return;
  FReceiveBuffer = value;
  const NativeInt sd = FSd;
  if (sd != -1) setsockopt(static_cast<int>(sd), SOL_SOCKET, SO_RCVBUF, &value, sizeof(value));
}

void TNxVioSocket::ApplySettings() {
  // Each field is cleared first so that its setter sees a change.
  if (FSendTimeout != 0) SetSendTimeout(std::exchange(FSendTimeout, -1));
  SetReceiveTimeout(std::exchange(FReceiveTimeout, -1));
  if (FSendBuffer != kDefaultBufferSize) SetSendBuffer(std::exchange(FSendBuffer, -1));
  if (FReceiveBuffer != kDefaultBufferSize) SetReceiveBuffer(std::exchange(FReceiveBuffer, -1));
}

void TNxVioSocket::CheckInactive(const char16_t* message) {
  if (!GetConnected()) return;
  SetLastError(message, 0);
  throw SocketException(message);
}

void TNxVioSocket::SetBindAddress(const String& value) {
  CheckInactive(SCannotChangeHost);
  FBindAddress = value;
}

void TNxVioSocket::SetHost(const String& value) {
  CheckInactive(SCannotChangeHost);
  FHostName = value;
}

void TNxVioSocket::SetPort(Integer value) {
  CheckInactive(SCannotChangePort);
  FPort = value;
}

void TNxVioSocket::SetIPVersion(TIPVersion value) {
  CheckInactive(SCannotChangeIPVersion);
  FIPVersion = value;
}

void TNxVioSocket::BeforeClosing() {
  const NativeInt sd = FSd;
  if (sd != -1) shutdown(static_cast<int>(sd), SHUT_RDWR);
}

void TNxVioSocket::CloseSocket() {
  NativeInt sd;
  {
    std::lock_guard guard(FLockSd);
    FPending.Abort();
    sd = FSd.exchange(-1);
  }
  if (sd == -1) return;
  // Calls still inside the descriptor are woken and left before the number is given back.
  if (FInUse > 0) {
    shutdown(static_cast<int>(sd), SHUT_RDWR);
    while (FInUse > 0) Sleep(1);
  }
  close(static_cast<int>(sd));
}

String TNxVioSocket::PeerText() { return FHostName + u":" + IntToStr(FPort); }

String TNxVioSocket::ErrorCause(Integer error, bool sending) {
  String reason = SysErrorMessage(error);
  // A blocking socket reports a timeout that ran out as EAGAIN, whose system text does not say so.
  if (error == EAGAIN || error == EWOULDBLOCK) {
    reason = sending ? Format(SSendTimedOut, {FSendTimeout, reason}) : Format(SReceiveTimedOut, {FReceiveTimeout, reason});
  }
  return PeerText() + u": " + reason;
}

void TNxVioSocket::RecordError(const char16_t* text, Integer error, bool sending) {
  SetLastError(Format(text, {ErrorCause(error, sending), error, error}), error);
}

void TNxVioSocket::RaiseLastError() {
  const String error = GetLastError();
  if (!error.empty()) throw SocketException(error, GetLastErrorCode());
  // Nothing failed: the peer closed the connection.
  throw SocketException(Format(SReadError, {PeerText() + u": " + SPeerClosed, 0, 0}), 0);
}

bool TNxVioSocket::WaitForData(Integer millisecondsTimeout) {
  const TSocketUse use(*this);
  if (use.Sd == -1) throw SocketException(SSocketNotConnected);
  ClearLastError();
  // poll rather than select: a descriptor above FD_SETSIZE would overrun select's set.
  pollfd entry{use.Sd, POLLIN, 0};
  const UInt64 start = GetTickCount64();
  for (;;) {
    const int result = poll(&entry, 1, PollTimeLeft(millisecondsTimeout, start));
    if (result >= 0) return result > 0;
    const int error = errno;
    if (error == EINTR) continue;
    SetLastError(String(), error);
    if (FSd == -1) return false;
    RecordError(SWaitError, error);
    throw SocketException(GetLastError(), error);
  }
}
