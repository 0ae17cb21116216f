// The TCP stream transport that every network client of the library uses: it resolves and
// connects, optionally through an HTTP CONNECT, SOCKS4 or SOCKS5 proxy, reads and writes with
// the system's socket calls, and offers the server side (bind, listen, accept, wrap an accepted
// socket) with the SOCKS4/SOCKS5 server side of a connection.
//
// Connecting. Every address the host resolves to is tried in turn (so that "localhost" reaches an
// IPv4 listener when ::1 comes first) within one deadline: with ConnectionTimeout at 1 or more,
// the resolve and the connects run on a connect thread (TConnector) that keeps the deadline the
// caller waits for, and a proxy exchange that follows gets what is left of it. The connect
// thread hands its result over exactly once, under its own lock; when the caller gives up, the
// thread is abandoned: its socket is shut down (which ends a pending connect at once), it closes
// that socket itself and frees itself.
//
// A connect that timed out records ETIMEDOUT, a refusal ECONNREFUSED, a reset ECONNRESET; a read
// or write whose socket timeout ran out records EAGAIN with a text that says it timed out. The
// texts name the operation, the peer and the system's message.
//
// The SOCKS server side (ReadSocksRequest, WriteSocksResponse on an accepted connection)
// accepts only clients that ask for no authentication and relays to any destination, which
// makes a listener reachable from elsewhere an open relay: a listener binds to the loopback
// address unless a bind address is given, and the owner restricts the destinations with
// OnSocksRequest.
#pragma once

#include "NxVioSocket.h"

enum TNxConnectMode : Byte { cmBind, cmConnect };

class TConnector;

// Decides whether the SOCKS server side may relay to a destination.
using TSocksRequestEvent = TDelegate<void(TObject* Sender, const String& Host, Integer Port, bool& Allow)>;

class TNxVioTcp : public TNxVioSocket {
  PL_CLASS(TNxVioTcp, TNxVioSocket)
public:
  TNxVioTcp();
  TNxVioTcp(const String& hostname, Integer port, TIPVersion ipVersion = ivIPv4);
  // Copies the proxy options when given.
  TNxVioTcp(TProxyOptions* proxyOptions, const String& providerName, const String& hostname, Integer port,
            TIPVersion ipVersion);
  ~TNxVioTcp() override;

  // Connects and negotiates with the proxy; raises SocketException on failure (the transport
  // stays open after a failed negotiation: the caller closes it).
  void Connect() override;
  // Connects (to the proxy when one is set); False with LastError set on failure.
  bool TryConnect() override;
  void Close() override;
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;
  Integer Write(const Byte* buffer, Integer offset, Integer count) override;
  Integer GetAvailable() override;

  // ---- Server side ----
  // Binds BindAddress:Port (an empty bind address is the loopback address of the IP version).
  bool TryBind();
  void Bind();
  void Listen(Integer backlog);
  // `from` receives the client's address (owned by the caller).
  void Accept(NativeInt& newSd, TSockAddrPtr& from);
  // A transport for an accepted socket; it takes over the socket and the address.
  TNxVioTcp* CreateNew(NativeInt newSd, TSockAddrPtr from);
  void ShutDown(int how);

  Integer GetSocketOption(int optionLevel, int optionName);
  void SetSocketOption(int optionLevel, int optionName, Integer optionValue);

  // ---- Addresses ----
  // The local address (fetched on first use) and the peer's; "Socket not connected" without.
  const sockaddr* GetLocalSockAddr();
  const sockaddr* GetRemoteSockAddr();
  void SetLocalSockAddr(TSockAddrPtr value);
  void SetRemoteSockAddr(TSockAddrPtr value);
  String GetLocalIP() { return GetSockAddrIP(GetLocalSockAddr()); }
  Integer GetLocalPort() { return GetSockAddrPort(GetLocalSockAddr()); }
  String GetRemoteIP() { return GetSockAddrIP(GetRemoteSockAddr()); }
  Integer GetRemotePort() { return GetSockAddrPort(GetRemoteSockAddr()); }
  // 28 for an IPv6 address, 16 otherwise.
  static Integer GetSockAddrSize(const sockaddr* addr);
  // Dotted IPv4, or eight four-digit upper-case hexadecimal groups for IPv6 (no shortening).
  static String GetSockAddrIP(const sockaddr* addr);
  static Integer GetSockAddrPort(const sockaddr* addr);

  const String& GetProviderName() const { return FProviderName; }
  TProxyOptions* GetProxyOptions() const { return FProxyOptions; }

  // ---- Proxy negotiation, run by Connect after it reached the proxy ----
  void HttpNegotiate();
  void Socks4Negotiate();
  void Socks5Negotiate();

  // ---- SOCKS server side ----
  // Reads a SOCKS4 or SOCKS5 connect request and gives its destination; raises for anything
  // else, and refuses (answering the client) a destination OnSocksRequest does not allow.
  void ReadSocksRequest(String& hostname, Integer& port);
  // The success answer in the version of the request read.
  void WriteSocksResponse(const String& hostname, Integer port);
  TNxSocksVersion GetSocksVersion() const { return FSocksVersion; }
  const TSocksRequestEvent& GetOnSocksRequest() const { return FOnSocksRequest; }
  void SetOnSocksRequest(const TSocksRequestEvent& value) { FOnSocksRequest = value; }

  // Resolves and connects (or binds) on the calling thread, trying each address in turn until
  // the deadline (a GetTickCount64 value; 0: none). `sd` is a socket to reuse or -1; on success
  // it holds the connected socket and `sockAddr` its peer (or bound) address.
  static bool InternalConnect(const String& hostname, Integer port, TIPVersion ipVersion, TNxConnectMode mode,
                              TPendingSocket& pending, NativeInt& sd, TSockAddrPtr& sockAddr, String& errorText,
                              Integer& errorCode, UInt64 deadline);

protected:
  // Waits for the connect thread; True when it finished in time.
  virtual bool WaitForConnect(TConnector* connector, Integer connectionTimeoutMSec, String& errorDesc);
  void CloseSocket() override;
  String PeerText() override;

private:
  friend class TConnector;
  void InitTcp();
  // Abandons a connect thread that has not delivered yet, frees one that has.
  void CloseConnector();
  // The connect thread's result, under FLockSd.
  void DeliverConnect(NativeInt sd, TSockAddrPtr sockAddr, const String& errorText, Integer errorCode);
  // Turns on fast sending of small writes.
  static void SetFastSending(int sd);
  // Bounds the socket's timeouts by what is left of the connect deadline, and restores them.
  void LimitTimeouts(UInt64 deadline);
  void RestoreTimeouts();

  // The negotiation's single reads and writes; a short one raises the last error.
  void WriteExactly(const TBytes& bytes);
  void ReadExactly(Byte* buffer, Integer count);
  String ReadLine();
  void ProcessWebResponse(const String& response);
  // Appends the SOCKS5 address of a host and the port.
  void WriteSocks5Address(TBytes& buffer, const String& hostname, Integer port);

  String FProviderName;
  TProxyOptions* FProxyOptions = nullptr;  // owned
  TConnector* FConnector = nullptr;        // guarded by FLockSd
  TEvent FEndEvent{true, false};
  TSockAddrPtr FLocalSockAddr;   // guarded by FLockSd
  TSockAddrPtr FRemoteSockAddr;  // guarded by FLockSd
  TNxConnectMode FConnectMode = cmConnect;
  TNxSocksVersion FSocksVersion = svNoSocks;
  TSocksRequestEvent FOnSocksRequest;
};

// The connect thread of a connect with a timeout. Created by TNxVioTcp::TryConnect, which waits
// for it; it delivers to its owner, or closes its socket and frees itself once abandoned.
class TConnector : public TThread {
  PL_CLASS(TConnector, TThread)
public:
  TConnector(const String& hostname, Integer port, TNxVioTcp* owner, NativeInt sd, UInt64 deadline);
  ~TConnector() override;

protected:
  void Execute() override;

private:
  friend class TNxVioTcp;
  std::mutex FLock;
  TNxVioTcp* FOwner;  // guarded by FLock; cleared once delivered or abandoned
  TPendingSocket FPending;
  String FHostname;
  Integer FPort;
  TIPVersion FIPVersion;
  TNxConnectMode FConnectMode;
  NativeInt FSd;  // owned by the thread until delivered
  UInt64 FDeadline;
};

// The name of this machine, or '' when it cannot be had.
String GetHostName();

// The unit's shut-down: from then on the data path records no errors.
void NxVioTcpFinalization();
