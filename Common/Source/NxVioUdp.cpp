/*
 * Resolves addresses, opens the datagram socket and moves one datagram per call. CheckHostAddrInfo
 * caches two lookups, one for the host and one for broadcasting, and the other methods work from
 * those. CreateSocket takes the socket family from the lookup and stores it in FFamily, which
 * GetWriteAddress checks before it builds a destination for Write. Read leaves the sender in
 * FFromAddr and FFromLength, and ReadFromHost compares that with the cached host address.
 * InternalClose drops both lookups along with the socket.
 */
#include "NxVioUdp.h"

#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "KyConsts.h"
#include "PlFormat.h"

// Closing starts here, while the object is still a TNxVioUdp: a virtual call made from the base
// destructor would no longer reach the InternalClose of this class.
TNxVioUdp::~TNxVioUdp() { CloseForDestroy(); }

// The slot owns the result, so the returned pointer is good only until InternalClose resets it. A
// failed lookup leaves the slot empty, and the next call tries again.
const addrinfo* TNxVioUdp::CheckHostAddrInfo(bool broadcast) {
  TAddrInfoPtr& slot = broadcast ? FBroadcastHostAddrInfo : FHostAddrInfo;
  if (!slot) {
    String errorText;
    Integer errorCode = 0;
    slot = ResolveHost(broadcast ? String(LocalHostName) : FHostName, AddressFamily(FIPVersion), errorText, errorCode);
    if (!slot) SetLastError(errorText, errorCode);
  }
  return slot.get();
}

void TNxVioUdp::CreateSocket() {
  PL_ASSERT(FSd == -1);
  ClearLastError();
  const addrinfo* address = CheckHostAddrInfo(FHostName.empty());
  // A failed lookup does not stop the socket from being opened: the family then follows
  // FIPVersion, with IPv4 for everything but ivIPv6.
  const int family = address ? address->ai_family : FIPVersion == ivIPv6 ? AF_INET6 : AF_INET;
  // Tested before socket() is called, so the exception leaves no descriptor behind.
  if (FIsBroadcast && family == AF_INET6) {
    SetLastError(SIPv6Broadcast, 0);
    throw SocketException(SIPv6Broadcast);
  }
  const int sd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sd < 0) {
    // errno is saved at once, since later calls may change it.
    const int error = errno;
    RecordError(SCannotCreateUdpSocket, error);
    throw SocketException(GetLastError(), error);
  }
  if (FIsBroadcast) {
    const int on = 1;
    setsockopt(sd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
  }
  std::lock_guard guard(FLockSd);
  FSd = sd;
  FFamily = family;
}

void TNxVioUdp::Connect() { throw SocketException(SDatagramConnect); }

Integer TNxVioUdp::ReadNoWait(Byte*, Integer, Integer) {
  PL_ASSERT_MSG(false, SUseReadFrom);
  return 0;
}

Integer TNxVioUdp::WriteNoWait(const Byte*, Integer, Integer) {
  PL_ASSERT_MSG(false, SUseWriteTo);
  return 0;
}

bool TNxVioUdp::GetWriteAddress(sockaddr_storage& address, socklen_t& length) {
  if (FIsBroadcast && FFamily == AF_INET6) {
    SetLastError(SIPv6Broadcast, 0);
    return false;
  }
  const addrinfo* resolved = CheckHostAddrInfo(FIsBroadcast);
  if (!resolved) return false;
  std::memset(&address, 0, sizeof(address));
  // A copy is made because the port and the broadcast address are patched in below; the cached
  // lookup must stay unchanged. The length is capped at the size of the storage.
  std::memcpy(&address, resolved->ai_addr, std::min<std::size_t>(resolved->ai_addrlen, sizeof(address)));
  length = resolved->ai_addrlen;
  const uint16_t netPort = htons(static_cast<uint16_t>(FPort));
  if (address.ss_family == AF_INET6) {
    if (FIsBroadcast) {
      SetLastError(SIPv6Broadcast, 0);
      return false;
    }
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = netPort;
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    // Only the family and length of the loopback lookup are used here. INADDR_BROADCAST is all
    // ones, so it needs no byte swapping.
    if (FIsBroadcast) in->sin_addr.s_addr = INADDR_BROADCAST;
    in->sin_port = netPort;
  }
  return true;
}

Integer TNxVioUdp::Write(const Byte* buffer, Integer offset, Integer count) {
  ClearLastError();
  sockaddr_storage address;
  socklen_t length = 0;
  if (!GetWriteAddress(address, length)) return -1;
  const TSocketUse use(*this);
  const ssize_t sent = sendto(use.Sd, buffer + offset, static_cast<std::size_t>(count), 0,
                              reinterpret_cast<const sockaddr*>(&address), length);
  if (sent < 0) {
    RecordError(SWriteError, errno, true);
    return -1;
  }
  return static_cast<Integer>(sent);
}

Integer TNxVioUdp::Read(Byte* buffer, Integer offset, Integer count) {
  ClearLastError();
  // Cleared first, so that after a timeout or a failure ReadFromHost does not compare the sender
  // of an earlier datagram.
  FFromLength = 0;
  const TSocketUse use(*this);
  const int sd = use.Sd;
  pollfd entry{sd, POLLIN, 0};
  // The product is taken in 64 bits: 3,000,000 seconds make 3,000,000,000 ms, more than an int
  // holds, and the poll below then gets INT_MAX.
  const Int64 ms = static_cast<Int64>(FReceiveTimeout) * 1000;
  const int ready = poll(&entry, 1, ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
  if (ready < 0) {
    SetLastError(String(), errno);
    return 0;
  }
  if (ready == 0) return 0;
  // The sender goes to storage of its own: the resolved addresses stay as they were.
  std::memset(&FFromAddr, 0, sizeof(FFromAddr));
  socklen_t length = sizeof(FFromAddr);
  const ssize_t received = recvfrom(sd, buffer + offset, static_cast<std::size_t>(count), 0,
                                    reinterpret_cast<sockaddr*>(&FFromAddr), &length);
  if (received < 0) {
    RecordError(SReadError, errno);
    return -1;
  }
  // Set even for an empty datagram, whose result of 0 otherwise looks like a timeout.
  FFromLength = length;
  return static_cast<Integer>(received);
}

bool TNxVioUdp::SameAddress(const sockaddr* a, const sockaddr* b) const {
  if (a->sa_family != b->sa_family) return false;
  if (a->sa_family == AF_INET) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr, &reinterpret_cast<const sockaddr_in*>(b)->sin_addr,
                       sizeof(in_addr)) == 0;
  }
  if (a->sa_family == AF_INET6) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr, sizeof(in6_addr)) == 0;
  }
  return false;
}

Integer TNxVioUdp::ReadFromHost(Byte* buffer, Integer offset, Integer count, bool& fromHost) {
  const Integer result = Read(buffer, offset, count);
  fromHost = false;
  if (result <= 0 || FFromLength == 0 || FHostName.empty()) return result;
  const String error = GetLastError();
  const Integer code = GetLastErrorCode();
  if (const addrinfo* host = CheckHostAddrInfo(false)) {
    fromHost = SameAddress(reinterpret_cast<const sockaddr*>(&FFromAddr), host->ai_addr);
  }
  SetLastError(error, code);  // a failed resolution does not make the read a failure
  return result;
}

void TNxVioUdp::InternalClose() {
  // With the slots empty the next use resolves again, so a host name changed in between takes
  // effect.
  FBroadcastHostAddrInfo.reset();
  FHostAddrInfo.reset();
  TNxVioSocket::InternalClose();
}
