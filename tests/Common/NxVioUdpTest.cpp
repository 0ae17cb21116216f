// The datagram transport on loopback in both IP versions: sending, receiving within the receive
// timeout, telling the configured host's datagrams from others, and the refusals.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "ExceptionMessage.h"
#include "NxVioUdp.h"

namespace {

// A plain datagram socket bound to a loopback address and a free port.
class UdpPeer {
 public:
  UdpPeer(int family, const char* address) : family_(family) {
    fd_ = socket(family, SOCK_DGRAM, 0);
    sockaddr_storage own{};
    socklen_t length = Fill(own, address, 0);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&own), length), 0) << std::strerror(errno);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &length);
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&own)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&own)->sin_port);
  }
  ~UdpPeer() { close(fd_); }
  int port() const { return port_; }
  // Receives one datagram and answers the sender with `reply`.
  std::string ReceiveAndAnswer(const std::string& reply) {
    char buffer[2048];
    sockaddr_storage from{};
    socklen_t length = sizeof(from);
    const ssize_t n = recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return "<error>";
    sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    last_ = from;
    lastLength_ = length;
    return std::string(buffer, static_cast<std::size_t>(n));
  }
  // Sends to a port of the loopback address of its family.
  void SendTo(int port, const std::string& data) {
    sockaddr_storage to{};
    const socklen_t length = Fill(to, family_ == AF_INET6 ? "::1" : "127.0.0.1", port);
    sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), length);
  }
  int LastPort() const {
    return ntohs(family_ == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&last_)->sin6_port
                                     : reinterpret_cast<const sockaddr_in*>(&last_)->sin_port);
  }

 private:
  socklen_t Fill(sockaddr_storage& address, const char* text, int port) const {
    if (family_ == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
      in6->sin6_family = AF_INET6;
      inet_pton(AF_INET6, text, &in6->sin6_addr);
      in6->sin6_port = htons(static_cast<uint16_t>(port));
      return sizeof(sockaddr_in6);
    }
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    inet_pton(AF_INET, text, &in->sin_addr);
    in->sin_port = htons(static_cast<uint16_t>(port));
    return sizeof(sockaddr_in);
  }

  int family_;
  int fd_;
  int port_ = 0;
  sockaddr_storage last_{};
  socklen_t lastLength_ = 0;
};

Integer WriteText(TNxVioUdp& udp, const std::string& text) {
  return udp.Write(reinterpret_cast<const Byte*>(text.data()), 0, static_cast<Integer>(text.size()));
}

TEST(NxVioUdp, DatagramsBothWaysInBothIPVersions) {
  for (const auto& [family, host, version] :
       {std::tuple{AF_INET, "127.0.0.1", ivIPv4}, std::tuple{AF_INET6, "::1", ivIPv6}}) {
    SCOPED_TRACE(host);
    UdpPeer peer(family, host);
    TNxVioUdp udp(host, peer.port(), version);
    udp.SetReceiveTimeout(2);
    udp.CreateSocket();
    EXPECT_EQ(WriteText(udp, "question"), 8);
    EXPECT_EQ(peer.ReceiveAndAnswer("answer, longer than asked"), "question");
    Byte buffer[6];
    bool fromHost = false;
    EXPECT_EQ(udp.ReadFromHost(buffer, 0, 6, fromHost), 6) << "a datagram is cut to the count";
    EXPECT_EQ(std::string(buffer, buffer + 6), "answer");
    EXPECT_TRUE(fromHost);
    {
      SCOPED_TRACE("a datagram from the host on another port is still from the host");
      UdpPeer other(family, host);
      other.SendTo(peer.LastPort(), "again");
      EXPECT_EQ(udp.ReadFromHost(buffer, 0, 6, fromHost), 5);
      EXPECT_TRUE(fromHost);
    }
    udp.Close();
  }
}

TEST(NxVioUdp, ADatagramFromAnotherAddressIsNotFromTheHost) {
  // 127.0.0.2 is a loopback address too, but not the host's.
  UdpPeer peer(AF_INET, "127.0.0.1");
  TNxVioUdp udp(u"127.0.0.1", peer.port(), ivIPv4);
  udp.SetReceiveTimeout(2);
  udp.CreateSocket();
  ASSERT_EQ(WriteText(udp, "hello"), 5);
  EXPECT_EQ(peer.ReceiveAndAnswer("from host"), "hello");
  Byte buffer[16];
  bool fromHost = false;
  ASSERT_EQ(udp.ReadFromHost(buffer, 0, 16, fromHost), 9);
  EXPECT_TRUE(fromHost);
  // The transport's own port is the one the peer saw.
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(peer.LastPort()));
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)), 0);
  sendto(fd, "stranger", 8, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  close(fd);
  const Integer n = udp.ReadFromHost(buffer, 0, 16, fromHost);
  EXPECT_EQ(std::string(buffer, buffer + std::max(n, 0)), "stranger");
  EXPECT_FALSE(fromHost);
}

TEST(NxVioUdp, AReadWaitsTheReceiveTimeoutOrPolls) {
  UdpPeer peer(AF_INET, "127.0.0.1");
  TNxVioUdp udp(u"127.0.0.1", peer.port(), ivIPv4);
  udp.CreateSocket();
  Byte buffer[4];
  for (const Integer seconds : {0, 1}) {
    SCOPED_TRACE(seconds);
    udp.SetReceiveTimeout(seconds);
    const auto start = std::chrono::steady_clock::now();
    bool fromHost = true;
    EXPECT_EQ(udp.ReadFromHost(buffer, 0, 4, fromHost), 0);
    EXPECT_FALSE(fromHost);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, seconds * 900);
    EXPECT_LT(ms, seconds * 1000 + 500);
    EXPECT_EQ(udp.GetLastError(), u"");
  }
}

TEST(NxVioUdp, BroadcastGoesToTheIPv4BroadcastAddressAndIsRefusedOnIPv6) {
  {
    SCOPED_TRACE("IPv4: 255.255.255.255 on the port, whatever the host");
    TNxVioUdp udp(u"127.0.0.1", 5999, ivIPv4);
    udp.SetIsBroadcast(true);
    udp.CreateSocket();
    sockaddr_storage address;
    socklen_t length;
    ASSERT_TRUE(udp.GetWriteAddress(address, length));
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    EXPECT_EQ(in->sin_addr.s_addr, INADDR_BROADCAST);
    EXPECT_EQ(ntohs(in->sin_port), 5999);
    int on = 0;
    socklen_t size = sizeof(on);
    getsockopt(static_cast<int>(udp.GetSocket()), SOL_SOCKET, SO_BROADCAST, &on, &size);
    EXPECT_EQ(on, 1);
    // Nothing is sent: a broadcast would leave this machine.
  }
  {
    SCOPED_TRACE("IPv6 has no broadcast");
    TNxVioUdp udp(u"::1", 5999, ivIPv6);
    udp.SetIsBroadcast(true);
    EXPECT_EQ(MessageOf([&] { udp.CreateSocket(); }),
              u"IPv6 has no broadcast address: broadcasting needs an IPv4 socket");
    EXPECT_FALSE(udp.GetConnected());
    TNxVioUdp later(u"::1", 5999, ivIPv6);
    later.CreateSocket();
    later.SetIsBroadcast(true);
    EXPECT_EQ(WriteText(later, "x"), -1);
    EXPECT_EQ(later.GetLastError(), u"IPv6 has no broadcast address: broadcasting needs an IPv4 socket");
  }
}

TEST(NxVioUdp, ConnectAndTheStreamPrimitivesAreRefused) {
  TNxVioUdp udp(u"127.0.0.1", 1, ivIPv4);
  EXPECT_EQ(MessageOf([&] { udp.Connect(); }), u"A datagram socket is a type of connectionless network socket");
  EXPECT_NE(MessageOf([&] { udp.ReadNoWait(nullptr, 0, 0); }).find(u"Use ReadFrom instead"), String::npos);
  EXPECT_NE(MessageOf([&] { udp.WriteNoWait(nullptr, 0, 0); }).find(u"Use WriteTo instead"), String::npos);
}

TEST(NxVioUdp, ClosingAndCreatingAgainResolvesAnew) {
  UdpPeer first(AF_INET, "127.0.0.1");
  TNxVioUdp udp(u"127.0.0.1", first.port(), ivIPv4);
  udp.SetReceiveTimeout(2);
  udp.CreateSocket();
  WriteText(udp, "1");
  EXPECT_EQ(first.ReceiveAndAnswer(""), "1");
  udp.Close();
  udp.Close();
  UdpPeer second(AF_INET, "127.0.0.1");
  udp.SetPort(second.port());
  udp.SetHost(u"localhost");
  udp.CreateSocket();
  EXPECT_EQ(WriteText(udp, "2"), 1);
  EXPECT_EQ(second.ReceiveAndAnswer(""), "2");
}

}  // namespace
