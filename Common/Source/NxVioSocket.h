// The socket-owning transport base: host, port, bind address, IP version, timeouts, buffer
// sizes and waiting for data. TCP (NxVioTcp) and UDP (NxVioUdp) build on it.
//
// A descriptor has one owner at a time. The transport owns FSd; a connect in progress owns the
// socket it is connecting and publishes it in a TPendingSocket, so that a close on another
// thread can shut it down (which wakes a blocked connect or poll: close alone does not, and
// would let the number be handed out again while it is still in use). The side that owns the
// number closes it, once.
//
// A read, write or wait in progress holds a use of the descriptor (TSocketUse); closing takes the
// number out first, so no new call can reach it, shuts the socket down, which ends the calls in
// progress, and closes the number only once none of them is left in it.
//
// Locks, in the order in which they may nest: a connect thread's own lock (NxVioTcp), then
// FLockSd (the descriptor, the socket addresses), then a TPendingSocket's lock. The close waits
// for the calls in progress outside every lock.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "NxVio.h"

// A socket address of either family, owned by whoever holds it.
using TSockAddrPtr = std::unique_ptr<sockaddr_storage>;
TSockAddrPtr CopySockAddr(const sockaddr* addr, socklen_t length);
// The address and port as a peer is named in messages: "127.0.0.1:3050", "[::1]:3050".
String SockAddrText(const sockaddr* addr);

// The socket of a connect or bind in progress, published so that another thread can abort it.
class TPendingSocket {
public:
  // Makes the socket the one an abort shuts down; False (nothing published) once aborted.
  bool Publish(int sd);
  // Takes the socket back before its owner closes it or keeps it.
  void Withdraw();
  // Sets the aborted flag and shuts a published socket down.
  void Abort();
  bool GetAborted() const;
  void Reset();

private:
  mutable std::mutex FLock;
  int FSd = -1;
  bool FAborted = false;
};

class TNxVioSocket : public TNxVio {
  PL_CLASS(TNxVioSocket, TNxVio)
public:
  TNxVioSocket();
  TNxVioSocket(const String& hostname, Integer port, TIPVersion ipVersion);
  ~TNxVioSocket() override;

  // Seconds. ConnectionTimeout below 1 means no limit; SendTimeout 0 none (and is never put on
  // the socket); ReceiveTimeout 0 none (put on the socket as such).
  Integer GetConnectionTimeout() override { return FConnectionTimeout; }
  void SetConnectionTimeout(Integer value) override { FConnectionTimeout = value; }
  Integer GetSendTimeout() override { return FSendTimeout; }
  void SetSendTimeout(Integer value) override;
  Integer GetReceiveTimeout() override { return FReceiveTimeout; }
  void SetReceiveTimeout(Integer value) override;
  Integer GetSendBuffer() const { return FSendBuffer; }
  void SetSendBuffer(Integer value);
  Integer GetReceiveBuffer() const { return FReceiveBuffer; }
  void SetReceiveBuffer(Integer value);

  // The setters raise SocketException while connected, leaving the text in LastError too.
  const String& GetBindAddress() const { return FBindAddress; }
  void SetBindAddress(const String& value);
  const String& GetHost() const { return FHostName; }
  void SetHost(const String& value);
  Integer GetPort() const { return FPort; }
  void SetPort(Integer value);
  TIPVersion GetIPVersion() const { return FIPVersion; }
  void SetIPVersion(TIPVersion value);

  bool GetConnected() override { return FSd != -1; }
  // Raises "Socket not connected" without a socket; a failing wait raises with the system's
  // error, unless the socket was closed meanwhile (False).
  bool WaitForData(Integer millisecondsTimeout) override;
  void InternalClose() override { CloseSocket(); }
  NativeInt GetSocket() const { return FSd; }

protected:
  // One system call on the descriptor; Sd is -1 once the socket is closed or closing.
  class TSocketUse {
  public:
    explicit TSocketUse(TNxVioSocket& owner) : FOwner(owner) {
      ++FOwner.FInUse;
      Sd = static_cast<int>(FOwner.FSd.load());
    }
    ~TSocketUse() { --FOwner.FInUse; }
    TSocketUse(const TSocketUse&) = delete;
    TSocketUse& operator=(const TSocketUse&) = delete;
    int Sd;

  private:
    TNxVioSocket& FOwner;
  };

  void BeforeClosing() override;
  // Aborts a connect in progress and closes the socket.
  virtual void CloseSocket();
  // How messages name the other side: its address once known, else host and port.
  virtual String PeerText();
  // "<peer>: <the system's message>"; a timed-out read or write says so.
  String ErrorCause(Integer error, bool sending = false);
  // Records Format(text, [ErrorCause(error), error, error]).
  void RecordError(const char16_t* text, Integer error, bool sending = false);
  [[noreturn]] void RaiseLastError();
  // Puts the stored timeouts and buffer sizes on a new socket.
  void ApplySettings();
  // Raises a setter's refusal while connected.
  void CheckInactive(const char16_t* message);

  String FBindAddress;
  String FHostName;
  Integer FPort = 0;
  Integer FConnectionTimeout = 0;
  Integer FSendTimeout = 0;
  Integer FReceiveTimeout = 30;
  Integer FSendBuffer = 8192;
  Integer FReceiveBuffer = 8192;
  TIPVersion FIPVersion = ivIPv4;
  std::mutex FLockSd;
  std::atomic<NativeInt> FSd = -1;
  std::atomic<int> FInUse = 0;  // calls inside a TSocketUse
  TPendingSocket FPending;  // its aborted flag is set when the socket is closed
};

// The names of this machine's network interfaces: none are listed on this platform.
void GetIPInterfaces(TStrings* list);

// The system's error text of a resolver failure (getaddrinfo's result) and its error number.
String ResolverErrorText(int result, Integer& code);

struct TAddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using TAddrInfoPtr = std::unique_ptr<addrinfo, TAddrInfoFree>;
// AF_INET, AF_INET6 or AF_UNSPEC (ivIPBoth).
int AddressFamily(TIPVersion ipVersion);
// The stream addresses of a host in the resolver's order; nullptr on failure, with the
// "Unknown host" text and the resolver's error number.
TAddrInfoPtr ResolveHost(const String& hostname, int family, String& errorText, Integer& errorCode);

// The loopback host name that an empty host stands for.
inline constexpr const char16_t* LocalHostName = u"localhost";
