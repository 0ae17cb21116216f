// The TCP transport's server side, its socket options and its addresses.
#include "NxVioTcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KyConsts.h"
#include "PlFormat.h"

namespace {
// Seconds, used as l_linger: with lingering on, a close may wait this long for unsent data to go
// out.
constexpr int kListenLingerSeconds = 5;
}  // namespace

// Opens the listening side by running TryConnect with FConnectMode at cmBind. The loopback address
// chosen for an empty FBindAddress is stored there, so a later bind of the same object uses it
// again.
bool TNxVioTcp::TryBind() {
  if (FSd != -1) throw SocketException(SSocketError);
  // A listener is reachable from elsewhere only when the owner names such an address.
  if (FBindAddress.empty()) FBindAddress = FIPVersion == ivIPv6 ? u"::1" : u"127.0.0.1";
  FConnectMode = cmBind;
  // The destructor puts the mode back to cmConnect however TryConnect ends, by true, false or an
  // exception; otherwise the next connect would still run in bind mode.
  struct TRestore {
    TNxConnectMode& Mode;
    ~TRestore() { Mode = cmConnect; }
  } restore{FConnectMode};
  return TryConnect();
}

// The throwing form of TryBind. An empty last error means that no reason was recorded, so a
// general message is raised without a code.
void TNxVioTcp::Bind() {
  if (!TryBind()) {
    const String error = GetLastError();
    if (error.empty()) throw SocketException(SUnknownSocketError);
    throw SocketException(error, GetLastErrorCode());
  }
}

void TNxVioTcp::Listen(Integer backlog) {
  const NativeInt sd = FSd;
  if (sd == -1) throw SocketException(SSocketNotConnected);
  const linger value{1, kListenLingerSeconds};
  setsockopt(static_cast<int>(sd), SOL_SOCKET, SO_LINGER, &value, sizeof(value));
  if (listen(static_cast<int>(sd), backlog) != 0) {
    // errno is copied first because the calls inside RecordError may overwrite it, and the
    // exception needs the same code.
    const int error = errno;
    RecordError(SListenError, error);
    throw SocketException(GetLastError(), error);
  }
}

// Hands out the descriptor and the peer's address, the two arguments CreateNew takes. On failure
// newSd is -1 and the call throws.
void TNxVioTcp::Accept(NativeInt& newSd, TSockAddrPtr& from) {
  const NativeInt sd = FSd;
  if (sd == -1) throw SocketException(SSocketNotConnected);
  // sockaddr_storage has room for an IPv4 or an IPv6 peer; sa_family tells afterwards which one it
  // holds.
  from = std::make_unique<sockaddr_storage>();
  socklen_t length = sizeof(sockaddr_storage);
  int accepted;
  // EINTR means a signal arrived before a connection did, so the wait starts again.
  do {
    accepted = accept4(static_cast<int>(sd), reinterpret_cast<sockaddr*>(from.get()), &length, SOCK_CLOEXEC);
  } while (accepted < 0 && errno == EINTR);
  newSd = accepted;
  if (accepted < 0) {
    const int error = errno;
    RecordError(SAcceptError, error);
    throw SocketException(GetLastError(), error);
  }
}

// Called on the listener: the new object takes over newSd and the address, and the caller owns the
// object. The qualified TryConnect bypasses virtual dispatch, so the base step runs alone and the
// socket is the accepted one.
TNxVioTcp* TNxVioTcp::CreateNew(NativeInt newSd, TSockAddrPtr from) {
  auto* result = new TNxVioTcp;
  result->FIPVersion = FIPVersion;
  result->TNxVio::TryConnect();  // the read-ahead buffer
  result->FSd = newSd;
  result->FRemoteSockAddr = std::move(from);
  SetFastSending(static_cast<int>(newSd));
  Integer keepAlive = 0;
  socklen_t size = sizeof(keepAlive);
  // Keep-alive is copied from the listener; it stays 0 (off) when the listener is already closed.
  if (const NativeInt sd = FSd; sd != -1) getsockopt(static_cast<int>(sd), SOL_SOCKET, SO_KEEPALIVE, &keepAlive, &size);
  setsockopt(static_cast<int>(newSd), SOL_SOCKET, SO_KEEPALIVE, &keepAlive, sizeof(keepAlive));
  result->ApplySettings();
  return result;
}

// Ends traffic in the direction given by `how`, but keeps the descriptor open and FSd unchanged.
// Without a socket it does nothing.
void TNxVioTcp::ShutDown(int how) {
  if (const NativeInt sd = FSd; sd != -1) shutdown(static_cast<int>(sd), how);
}

Integer TNxVioTcp::GetSocketOption(int optionLevel, int optionName) {
  const NativeInt sd = FSd;
  if (sd == -1) throw SocketException(SSocketNotConnected);
  Integer value = 0;
  socklen_t size = sizeof(value);
  if (getsockopt(static_cast<int>(sd), optionLevel, optionName, &value, &size) != 0) {
    const int error = errno;
    RecordError(SGetSockOptError, error);
    throw SocketException(GetLastError(), error);
  }
  return value;
}

void TNxVioTcp::SetSocketOption(int optionLevel, int optionName, Integer optionValue) {
  const NativeInt sd = FSd;
  if (sd == -1) throw SocketException(SSocketNotConnected);
  setsockopt(static_cast<int>(sd), optionLevel, optionName, &optionValue, sizeof(optionValue));
}

// ---- Addresses ----

const sockaddr* TNxVioTcp::GetLocalSockAddr() {
  std::lock_guard guard(FLockSd);
  // Looked up on first use, once a remote address is known, then cached. The returned pointer
  // stays owned by this object and is valid until the address is replaced.
  if (!FLocalSockAddr && FRemoteSockAddr) {
    auto local = std::make_unique<sockaddr_storage>();
    // Both ends of a socket share one address family, so the remote address gives the size for the
    // local one.
    socklen_t size = static_cast<socklen_t>(GetSockAddrSize(reinterpret_cast<const sockaddr*>(FRemoteSockAddr.get())));
    if (getsockname(static_cast<int>(FSd.load()), reinterpret_cast<sockaddr*>(local.get()), &size) != 0) {
      const int error = errno;
      throw SocketException(Format(SSockAddrError, {error, error}), error);
    }
    FLocalSockAddr = std::move(local);
  }
  if (!FLocalSockAddr) throw SocketException(SSocketNotConnected);
  return reinterpret_cast<const sockaddr*>(FLocalSockAddr.get());
}

const sockaddr* TNxVioTcp::GetRemoteSockAddr() {
  std::lock_guard guard(FLockSd);
  if (!FRemoteSockAddr) throw SocketException(SSocketNotConnected);
  return reinterpret_cast<const sockaddr*>(FRemoteSockAddr.get());
}

void TNxVioTcp::SetLocalSockAddr(TSockAddrPtr value) {
  std::lock_guard guard(FLockSd);
  FLocalSockAddr = std::move(value);
}

void TNxVioTcp::SetRemoteSockAddr(TSockAddrPtr value) {
  std::lock_guard guard(FLockSd);
  FRemoteSockAddr = std::move(value);
}

// Null and every family but AF_INET6 get the IPv4 size.
Integer TNxVioTcp::GetSockAddrSize(const sockaddr* addr) {
  return addr && addr->sa_family == AF_INET6 ? Integer(sizeof(sockaddr_in6)) : Integer(sizeof(sockaddr_in));
}

String TNxVioTcp::GetSockAddrIP(const sockaddr* addr) {
  PL_ASSERT(addr != nullptr);
  if (addr->sa_family == AF_INET) {
    sockaddr_in in;
    std::memcpy(&in, addr, sizeof(in));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof(text));
    return String(text);
  }
  if (addr->sa_family == AF_INET6) {
    sockaddr_in6 in6;
    std::memcpy(&in6, addr, sizeof(in6));
    String text;
    // Address bytes are in network order, high byte first: 0x20, 0x01 gives "2001". Groups are
    // padded to four digits and zeros are not shortened, so ::1 ends in "0000:0001".
    for (int group = 0; group < 8; ++group) {
      const Integer value = (in6.sin6_addr.s6_addr[2 * group] << 8) | in6.sin6_addr.s6_addr[2 * group + 1];
      if (group > 0) text += u":";
      text += Format(u"%.4X", {value});
    }
    return text;
  }
  throw SocketException(SUnknownSocketError);
}

Integer TNxVioTcp::GetSockAddrPort(const sockaddr* addr) {
  PL_ASSERT(addr != nullptr);
  if (addr->sa_family == AF_INET) {
    sockaddr_in in;
    std::memcpy(&in, addr, sizeof(in));
    // The port is stored in network order: bytes 1F 90 are port 8080 on any host.
    return ntohs(in.sin_port);
  }
  if (addr->sa_family == AF_INET6) {
    sockaddr_in6 in6;
    std::memcpy(&in6, addr, sizeof(in6));
    return ntohs(in6.sin6_port);
  }
  throw SocketException(SUnknownSocketError);
}

String GetHostName() {
  char name[64] = {};
  if (gethostname(name, sizeof(name)) != 0) return String();
  // A name cut to fit the buffer may come without a terminating zero.
  name[sizeof(name) - 1] = 0;
  return String(name);
}
