// The datagram transport: sends datagrams to the configured host and port (or broadcasts them
// on IPv4) and receives them within the receive timeout, remembering the sender so that a
// caller can tell whether a datagram came from the configured host. It has no connection:
// Connect is refused, and Read and Write move one datagram each in place of the stream
// operations. Only CreateSocket and Connect raise; Read and Write return -1 on failure with
// LastError set.
//
// IPv6 has no broadcast address: broadcasting needs an IPv4 socket, and asking for it on an
// IPv6 one is refused.
#pragma once

#include "NxVioSocket.h"

class TNxVioUdp : public TNxVioSocket {
  PL_CLASS(TNxVioUdp, TNxVioSocket)
public:
  using TNxVioSocket::TNxVioSocket;
  ~TNxVioUdp() override;

  // Opens the datagram socket in the family of the host (the loopback host when Host is
  // empty); raises SocketException when it cannot, or when broadcasting on IPv6.
  void CreateSocket();
  // Raises "A datagram socket is a type of connectionless network socket".
  void Connect() override;
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;
  // One datagram: its length (cut to `count`), 0 when none arrived in time, -1 on failure.
  Integer Read(Byte* buffer, Integer offset, Integer count) override;
  // Read, and whether the sender's address (not its port) is the address of Host.
  Integer ReadFromHost(Byte* buffer, Integer offset, Integer count, bool& fromHost);
  // One datagram to Host:Port, or to 255.255.255.255:Port when broadcasting; the bytes sent or -1.
  Integer Write(const Byte* buffer, Integer offset, Integer count) override;
  // Forgets the resolved addresses and closes the socket.
  void InternalClose() override;

  bool GetIsBroadcast() const { return FIsBroadcast; }
  void SetIsBroadcast(bool value) { FIsBroadcast = value; }
  // Where Write sends to: False (LastError set) when the address cannot be resolved or is none.
  bool GetWriteAddress(sockaddr_storage& address, socklen_t& length);

private:
  // The resolved address of the broadcast slot (the loopback host) or of Host; resolves on first
  // use and records the failure without raising.
  const addrinfo* CheckHostAddrInfo(bool broadcast);
  bool SameAddress(const sockaddr* a, const sockaddr* b) const;

  bool FIsBroadcast = false;
  TAddrInfoPtr FBroadcastHostAddrInfo;
  TAddrInfoPtr FHostAddrInfo;
  sockaddr_storage FFromAddr{};  // the sender of the last datagram
  socklen_t FFromLength = 0;
  int FFamily = AF_UNSPEC;  // of the socket
};
