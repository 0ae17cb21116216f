// Proxy negotiation and the SOCKS server side: every request and reply byte for byte against a
// scripted peer, then against real peers (tinyproxy, danted, curl) on loopback.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ExceptionMessage.h"
#include "NetPeers.h"
#include "NxVioTcp.h"
#include "PlFormat.h"

using fenwa::test::EchoServer;
using fenwa::test::LoopbackListener;
using fenwa::test::ScratchDir;

namespace {

// Builds the string byte by byte, so zero bytes are kept and values above 127, such as 0xFF, can
// be given.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Network order, high byte first: 3050 becomes 11 and 234.
std::string PortBytes(int port) { return Bytes({port >> 8, port & 0xFF}); }

// Loops because send may take just a part of the data. MSG_NOSIGNAL turns a closed connection into
// an error result; without it SIGPIPE could end the test program.
bool SendAll(int fd, const std::string& data) {
  for (std::size_t sent = 0; sent < data.size();) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads what arrives within `idleMs` of quiet, at most `limit` bytes.
std::string ReceiveSome(int fd, std::size_t limit, int idleMs = 200) {
  std::string data;
  char buffer[4096];
  while (data.size() < limit) {
    pollfd entry{fd, POLLIN, 0};
    // The wait starts anew after each arrival, so idleMs limits the gap between pieces and not the
    // total time.
    if (poll(&entry, 1, idleMs) <= 0) break;
    // The size is capped by what is left of the limit, so bytes meant for the next step stay in
    // the socket.
    const ssize_t n = recv(fd, buffer, std::min(sizeof(buffer), limit - data.size()), 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

// A peer that plays a script on one connection: for each step it receives the bytes it expects
// (recording what came) and answers; the answer may be sent one byte at a time.
struct Step {
  std::size_t expect;  // bytes to receive before answering
  std::string answer;
};

class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<Step> steps, bool byteByByte = false)
      : steps_(std::move(steps)), byteByByte_(byteByByte) {
    // Started in the constructor's body, when the listener and the script that run() uses are
    // already built.
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedPeer() {
    // received() may have joined the thread already, and joining twice is an error.
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return listener_.port(); }
  // Everything received, after the client is done.
  std::string received() {
    // The thread writes received_ without a lock; joining it first makes the read safe and the
    // content final.
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void run() {
    const int fd = listener_.accept();
    if (fd < 0) return;
    for (const Step& step : steps_) {
      // After 2 s of quiet the peer answers even if bytes are missing, so a short request shows up
      // in the final comparison and does not hang the test.
      received_ += ReceiveSome(fd, step.expect, 2000);
      if (byteByByte_) {
        for (const char c : step.answer) {
          SendAll(fd, std::string(1, c));
          // The pause makes it likely that the client gets the answer in separate reads and has to
          // assemble it.
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      } else {
        SendAll(fd, step.answer);
      }
    }
    // What the client sends after the script, until it closes.
    received_ += ReceiveSome(fd, 65536, 300);
    // With an empty script this close follows the request and a spell of quiet, which makes the
    // case of a proxy that hangs up.
    close(fd);
  }

  LoopbackListener listener_;
  std::vector<Step> steps_;
  bool byteByByte_;
  std::string received_;
  std::thread thread_;
};

// One negotiation as seen from the client: the options it is given, what the proxy answers at each
// step, and the exact bytes or error that must result.
struct ProxyCase {
  const char* name;
  TNxSocksVersion version;
  std::string user, password;
  // For SOCKS5, true resolves a name here and sends the address, while false sends the name
  // itself. The SOCKS4 cases send an address either way.
  bool resolveDNS;
  String target;
  // Goes out as the User-Agent header; an empty or blank text leaves the header out.
  String provider;
  std::vector<Step> steps;
  std::string sent;     // what the client must have sent, byte for byte
  // The text "closed" is a marker for a connection closed by the peer and is not compared
  // literally.
  String error;         // "" when the negotiation succeeds
  bool byteByByte = false;
};

// Stands for the first bytes of the server behind the proxy. Sent together with the proxy's last
// reply, it shows whether the negotiation reads too far.
std::string Tunnel() { return "TUNNEL"; }

TEST(NxVioTcpProxy, RequestsAndRepliesByteForByte) {
  const std::string ok10 = "HTTP/1.0 200 Connection established\r\n\r\n";
  // Success reply of SOCKS5 in 10 bytes: version, reply code 0, a reserved byte, address type 1,
  // four address bytes and two port bytes.
  const std::string v5ok = Bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0});
  // The step sizes follow from the message layouts. A SOCKS4 request with user "fenwa" has 1+1+2+4
  // bytes, the name and a closing zero, 14 in all. A SOCKS5 greeting has 3 bytes, or 4 when
  // credentials add a second method; a request has 10 bytes for an IPv4 address and 4+1+10+2 = 17
  // for the name "db.example". A CONNECT without extra headers goes out as HTTP/1.0, one with them
  // as HTTP/1.1 with a Host line.
  const std::vector<ProxyCase> cases = {
      {"CONNECT without credentials", svNoSocks, "", "", true, u"dbserver", u"",
       {{39, ok10 + Tunnel()}}, "CONNECT dbserver:3050 HTTP/1.0\r\n\r\n", u""},
      {"CONNECT with credentials and a user agent", svNoSocks, "u", "p", true, u"dbserver", u"Fenwa",
       {{200, "HTTP/1.1 200 OK\r\n\r\n" + Tunnel()}},
       "CONNECT dbserver:3050 HTTP/1.1\r\nHost: dbserver:3050\r\nUser-Agent: Fenwa\r\n"
       "Proxy-Authorization: Basic dTpw\r\n\r\n",
       u""},
      {"CONNECT to an IPv6 literal", svNoSocks, "", "", true, u"::1", u" ", {{200, ok10 + Tunnel()}},
       "CONNECT [::1]:3050 HTTP/1.0\r\n\r\n", u""},
      {"a refusal by status", svNoSocks, "", "", true, u"dbserver", u"",
       {{39, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n"}},
       "CONNECT dbserver:3050 HTTP/1.0\r\n\r\n",
       u"HTTP error: 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic"},
      {"another HTTP version", svNoSocks, "", "", true, u"dbserver", u"", {{39, "HTTP/2 200 OK\r\n\r\n"}},
       "CONNECT dbserver:3050 HTTP/1.0\r\n\r\n", u"Unknown HTTP version: HTTP/2 20"},
      {"a header of 1020 bytes without its end", svNoSocks, "", "", true, u"dbserver", u"",
       {{39, "HTTP/1.0 200 OK\r\nX: " + std::string(1100, 'x')}}, "CONNECT dbserver:3050 HTTP/1.0\r\n\r\n",
       u"HTTP response is too large"},
      {"a proxy that hangs up", svNoSocks, "", "", true, u"dbserver", u"", {}, "CONNECT dbserver:3050 HTTP/1.0\r\n\r\n",
       u"closed"},
      {"SOCKS4 to an address", svSocks4, "fenwa", "", true, u"127.0.0.1", u"",
       {{14, Bytes({0, 0x5A, 0, 0, 0, 0, 0, 0}) + Tunnel()}},
       Bytes({4, 1}) + PortBytes(3050) + Bytes({127, 0, 0, 1}) + "fenwa" + Bytes({0}), u""},
      {"SOCKS4 resolves a name itself, whatever ResolveDNS says", svSocks4, "", "", false, u"localhost", u"",
       {{9, Bytes({0, 0x5A, 0, 0, 0, 0, 0, 0})}}, Bytes({4, 1}) + PortBytes(3050) + Bytes({127, 0, 0, 1, 0}), u""},
      {"SOCKS4 refused", svSocks4, "", "", true, u"127.0.0.1", u"", {{9, Bytes({0, 0x5B, 0, 0, 0, 0, 0, 0})}},
       Bytes({4, 1}) + PortBytes(3050) + Bytes({127, 0, 0, 1, 0}), u"Socks access denided"},
      {"SOCKS5 to an address, the reply in single bytes", svSocks5, "", "", false, u"127.0.0.1", u"",
       {{3, Bytes({5, 0})}, {10, v5ok + Tunnel()}},
       Bytes({5, 1, 0}) + Bytes({5, 1, 0, 1, 127, 0, 0, 1}) + PortBytes(3050), u"", true},
      {"SOCKS5 sends a name for the proxy to resolve", svSocks5, "", "", false, u"db.example", u"",
       {{3, Bytes({5, 0})}, {17, Bytes({5, 0, 0, 3, 2, 'd', 'b', 0, 1}) + Tunnel()}},
       Bytes({5, 1, 0}) + Bytes({5, 1, 0, 3, 10}) + "db.example" + PortBytes(3050), u""},
      {"SOCKS5 resolves a name locally", svSocks5, "", "", true, u"localhost", u"",
       {{3, Bytes({5, 0})}, {10, v5ok}}, Bytes({5, 1, 0}) + Bytes({5, 1, 0, 1, 127, 0, 0, 1}) + PortBytes(3050), u""},
      {"SOCKS5 with user name and password", svSocks5, "fenwa", "pw", true, u"127.0.0.1", u"",
       {{4, Bytes({5, 2})}, {10, Bytes({1, 0})}, {10, Bytes({5, 0, 0, 4}) + std::string(16, '\0') + PortBytes(1)}},
       Bytes({5, 2, 0, 2}) + Bytes({1, 5}) + "fenwa" + Bytes({2}) + "pw" + Bytes({5, 1, 0, 1, 127, 0, 0, 1}) +
           PortBytes(3050),
       u""},
      {"SOCKS5 password refused", svSocks5, "fenwa", "bad", true, u"127.0.0.1", u"",
       {{4, Bytes({5, 2})}, {11, Bytes({1, 1})}}, Bytes({5, 2, 0, 2}) + Bytes({1, 5}) + "fenwa" + Bytes({3}) + "bad",
       u"Socks access denided"},
      {"SOCKS5 no acceptable method", svSocks5, "", "", true, u"127.0.0.1", u"", {{3, Bytes({5, 0xFF})}},
       Bytes({5, 1, 0}), u"Socks access denided"},
      {"SOCKS5 reply code 5", svSocks5, "", "", true, u"127.0.0.1", u"",
       {{3, Bytes({5, 0})}, {10, Bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}},
       Bytes({5, 1, 0}) + Bytes({5, 1, 0, 1, 127, 0, 0, 1}) + PortBytes(3050), u"Socks access denided [5]"},
      {"SOCKS5 reply of an unknown address type", svSocks5, "", "", true, u"127.0.0.1", u"",
       {{3, Bytes({5, 0})}, {10, Bytes({5, 0, 0, 7, 0, 0, 0, 0, 0, 0})}},
       Bytes({5, 1, 0}) + Bytes({5, 1, 0, 1, 127, 0, 0, 1}) + PortBytes(3050), u"Unknown Socks address type [7]"},
  };
  // Taken by value, because the expected size of the first step is changed below.
  for (ProxyCase c : cases) {
    SCOPED_TRACE(c.name);
    // An HTTP request is received whole before the answer.
    if (c.version == svNoSocks && c.steps.size() == 1) c.steps[0].expect = c.sent.size();
    ScriptedPeer peer(c.steps, c.byteByByte);
    TProxyOptions options;
    options.Hostname = u"127.0.0.1";
    options.Port = peer.port();
    options.SocksVersion = c.version;
    options.Username = String(c.user);
    options.Password = String(c.password);
    options.ResolveDNS = c.resolveDNS;
    TNxVioTcp vio(&options, c.provider, c.target, 3050, ivIPv4);
    vio.SetReceiveTimeout(5);
    const String message = MessageOf([&] { vio.Connect(); });
    if (c.error.empty()) {
      EXPECT_EQ(message, u"no exception");
      // Reads on only where the script appended the marker; in the other successful cases the read
      // would wait for bytes that are not sent.
      const bool tunnelled = !c.steps.empty() && c.steps.back().answer.ends_with(Tunnel());
      if (tunnelled) {
        std::string rest(6, '\0');
        EXPECT_EQ(vio.Read(reinterpret_cast<Byte*>(rest.data()), 0, 6), 6);
        EXPECT_EQ(rest, Tunnel()) << "the tunnel's first bytes stay for the caller";
      }
    } else if (c.error == u"closed") {
      // Looks for the sentence anywhere in the message, so text around it does not matter.
      EXPECT_NE(message.find(u"The connection was closed by the peer"), String::npos) << message.ToUtf8();
    } else {
      EXPECT_EQ(message, c.error);
      EXPECT_TRUE(vio.GetConnected()) << "a failed negotiation leaves the socket to the caller";
    }
    // Closing before received() lets the peer's last receive end at once and not after its 300 ms
    // of quiet.
    vio.Close();
    EXPECT_EQ(peer.received(), c.sent);
  }
}

// A line break in the host or user agent would start a header line of its own in the CONNECT
// request. A SOCKS5 user name has a length field of one byte, in which 256 would become 0.
TEST(NxVioTcpProxy, CallerTextIsCheckedBeforeAnyByteIsSent) {
  struct Case {
    const char* name;
    String target, user, provider;
    TNxSocksVersion version;
    const char16_t* error;
  };
  for (const Case& c : std::vector<Case>{
           {"a line break in the host", u"db\r\nX: 1", u"", u"", svNoSocks, u"The proxy request's host contains a line break"},
           {"a line break in the user agent", u"db", u"", u"A\nB", svNoSocks,
            u"The proxy request's user agent contains a line break"},
           {"a SOCKS5 user name over 255 bytes", u"127.0.0.1", String(std::string(256, 'u')), u"", svSocks5,
            u"The proxy user name is longer than 255 bytes"}}) {
    SCOPED_TRACE(c.name);
    std::vector<Step> steps;
    // The peer has to choose method 2, user name and password, before the client comes to the
    // length of the name.
    if (c.version == svSocks5) steps.push_back({4, Bytes({5, 2})});
    ScriptedPeer peer(steps);
    TProxyOptions options;
    options.Hostname = u"127.0.0.1";
    options.Port = peer.port();
    options.SocksVersion = c.version;
    options.Username = c.user;
    TNxVioTcp vio(&options, c.provider, c.target, 3050, ivIPv4);
    EXPECT_EQ(MessageOf([&] { vio.Connect(); }), c.error);
    vio.Close();
    // The SOCKS5 case has sent its greeting by the time of the error, so an empty record is
    // expected for the HTTP cases alone.
    if (c.version == svNoSocks) {
      EXPECT_EQ(peer.received(), "");
    }
  }
}

// ---- The SOCKS server side ----

// A plain client socket connected to 127.0.0.1:port, or -1.
int ConnectTo(int port) {
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // On success the caller owns the descriptor and has to close it.
  if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return client;
  close(client);
  return -1;
}

// Runs the library's SOCKS server side on one accepted connection against a client script.
struct ServerCase {
  const char* name;
  std::string request;   // the client's bytes, all at once
  std::string answered;  // what the client must receive before any response
  // Host and port that ReadSocksRequest must deliver; they are compared only when no error is
  // expected.
  String host;
  Integer port;
  String error;
  std::string response;  // WriteSocksResponse(host of the request, 7) when no error
};

TEST(NxVioTcpSocksServer, ReadsRequestsAndAnswersInTheirVersion) {
  // Version 5, one method offered, method 0 for no authentication.
  const std::string v5greeting = Bytes({5, 1, 0});
  // Port bytes are high byte first: 0x13 and 0x88 give 19*256+136 = 5000. An IPv6 address comes
  // out as eight groups of four digits. Greeting and request arrive in one write, so the server
  // must not lose the bytes behind the greeting. Where the request is refused after the greeting,
  // the client has already received the method answer 5, 0.
  const std::vector<ServerCase> cases = {
      {"SOCKS4 with a user id", Bytes({4, 1, 0x13, 0x88, 10, 1, 2, 3}) + "someone" + Bytes({0}), "", u"10.1.2.3", 5000,
       u"", Bytes({0, 0x5A, 0, 0, 0, 0, 0, 0})},
      {"SOCKS4 bind is not supported", Bytes({4, 2, 0, 80, 10, 1, 2, 3, 0}), "", u"", 0,
       u"Unsupported Socks command type", ""},
      {"SOCKS5 to an address, greeting and request in one write", v5greeting + Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0, 7}),
       Bytes({5, 0}), u"127.0.0.1", 7, u"", Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 7})},
      {"SOCKS5 to a name", v5greeting + Bytes({5, 1, 0, 3, 9}) + "localhost" + Bytes({0, 80}), Bytes({5, 0}),
       u"localhost", 80, u"", Bytes({5, 0, 0, 1, 127, 0, 0, 1, 0, 7})},
      {"SOCKS5 to an IPv6 address",
       v5greeting + Bytes({5, 1, 0, 4}) + std::string(15, '\0') + Bytes({1, 0, 22}), Bytes({5, 0}),
       u"0000:0000:0000:0000:0000:0000:0000:0001", 22, u"",
       Bytes({5, 0, 0, 4}) + std::string(15, '\0') + Bytes({1, 0, 7})},
      {"a client offering only user name and password", Bytes({5, 1, 2}), Bytes({5, 0xFF}), u"", 0,
       u"Unsupported Socks auth type", ""},
      {"an unknown version", Bytes({6, 1, 0}), "", u"", 0, u"Unknown Socks version", ""},
      {"a SOCKS5 command other than connect", v5greeting + Bytes({5, 3, 0, 1, 1, 2, 3, 4, 0, 1}), Bytes({5, 0}), u"",
       0, u"Unsupported Socks command type", ""},
      {"a SOCKS5 address type 2", v5greeting + Bytes({5, 1, 0, 2, 1, 2, 3, 4, 0, 1}), Bytes({5, 0}), u"", 0,
       u"Unknown Socks address type", ""},
      {"a request version other than 5", v5greeting + Bytes({4, 1, 0, 1, 1, 2, 3, 4, 0, 1}), Bytes({5, 0}), u"", 0,
       u"Unknown Socks version", ""},
  };
  // Port 0 lets the system choose a free port, which GetLocalPort reports after Bind.
  TNxVioTcp listener(u"", 0, ivIPBoth);
  listener.Bind();
  listener.Listen(4);
  for (const ServerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The system completes the connection from the listen queue, so one thread can connect and
    // send before it calls Accept.
    const int client = ConnectTo(listener.GetLocalPort());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(SendAll(client, c.request));
    NativeInt sd;
    TSockAddrPtr from;
    listener.Accept(sd, from);
    // Accept fills in the descriptor and the peer's address; CreateNew makes a transport from
    // them, which the unique_ptr then owns.
    std::unique_ptr<TNxVioTcp> accepted(listener.CreateNew(sd, std::move(from)));
    String host;
    Integer port = 0;
    const String message = MessageOf([&] { accepted->ReadSocksRequest(host, port); });
    if (c.error.empty()) {
      EXPECT_EQ(message, u"no exception");
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
      // The response carries an address, so for the request by name the test supplies the numeric
      // one, and the expected reply has type 1.
      accepted->WriteSocksResponse(c.host == u"localhost" ? String(u"127.0.0.1") : c.host, 7);
      EXPECT_EQ(ReceiveSome(client, 1024), c.answered + c.response);
    } else {
      EXPECT_EQ(message, c.error);
      // On these errors the client gets nothing beyond the answer to its greeting.
      EXPECT_EQ(ReceiveSome(client, 1024), c.answered);
    }
    close(client);
  }
}

struct TDestinationGuard {
  String Refused;
  // Bound as the event that is asked about each request; it reports its decision through allow and
  // refuses a single host.
  void Check(TObject*, const String& host, Integer port, bool& allow) {
    allow = host != Refused;
    (void)port;
  }
};

TEST(NxVioTcpSocksServer, TheOwnerRefusesDestinationsItDoesNotAllow) {
  TNxVioTcp listener(u"", 0, ivIPv4);
  listener.Bind();
  listener.Listen(2);
  TDestinationGuard guard;
  guard.Refused = u"10.0.0.1";
  for (const int version : {4, 5}) {
    SCOPED_TRACE(version);
    const int client = ConnectTo(listener.GetLocalPort());
    ASSERT_GE(client, 0);
    SendAll(client, version == 4 ? Bytes({4, 1, 0, 80, 10, 0, 0, 1, 0})
                                 : Bytes({5, 1, 0, 5, 1, 0, 1, 10, 0, 0, 1, 0, 80}));
    NativeInt sd;
    TSockAddrPtr from;
    listener.Accept(sd, from);
    std::unique_ptr<TNxVioTcp> accepted(listener.CreateNew(sd, std::move(from)));
    // Has to be set before the request is read, since the decision is made inside
    // ReadSocksRequest.
    accepted->SetOnSocksRequest(TSocksRequestEvent::Bind(&guard, &TDestinationGuard::Check));
    String host;
    Integer port;
    EXPECT_EQ(MessageOf([&] { accepted->ReadSocksRequest(host, port); }),
              u"Socks destination is not allowed: 10.0.0.1:80");
    // Unlike a malformed request, a refused destination is answered: SOCKS4 with code 0x5B, SOCKS5
    // with code 2 after the method answer 5, 0. The address and port in both replies are zero.
    EXPECT_EQ(ReceiveSome(client, 64),
              version == 4 ? Bytes({0, 0x5B, 0, 0, 0, 0, 0, 0}) : Bytes({5, 0, 5, 2, 0, 1, 0, 0, 0, 0, 0, 0}));
    close(client);
  }
}

// ---- Against real peers ----

// The library's own SOCKS server: accepts clients on a thread, connects each to the requested
// destination and relays both ways until either side closes.
class SocksRelay {
 public:
  SocksRelay() : listener_(u"", 0, ivIPv4) {
    // Bound and listening before the thread starts, so port() is valid as soon as the object
    // exists and early clients wait in the queue.
    listener_.Bind();
    listener_.Listen(8);
    thread_ = std::thread([this] { run(); });
  }
  ~SocksRelay() {
    // The flag is set before the shutdown, so the loop finds it when it wakes. Joining can take up
    // to 5 s if a relay in progress is silent.
    stopping_ = true;
    listener_.ShutDown(SHUT_RDWR);
    thread_.join();
  }
  int port() { return listener_.GetLocalPort(); }
  int relayed() const { return relayed_; }

 private:
  void run() {
    while (!stopping_) {
      NativeInt sd;
      TSockAddrPtr from;
      try {
        // Waits in slices of 100 ms so that stopping_ is looked at even when no client comes.
        if (!listener_.WaitForData(100)) continue;
        listener_.Accept(sd, from);
      } catch (const SocketException&) {
        // A failure of the listener ends the thread, while the handler further down gives up one
        // client and goes on with the next.
        return;
      }
      // Clients are served one after another on this thread; the next one is accepted when this
      // relay has ended.
      std::unique_ptr<TNxVioTcp> client(listener_.CreateNew(sd, std::move(from)));
      try {
        String host;
        Integer port;
        client->ReadSocksRequest(host, port);
        TNxVioTcp target(host, port, ivIPv4);
        // Connects before answering, so the client hears of success only when the destination was
        // reached. If this throws, no reply is sent.
        target.Connect();
        client->WriteSocksResponse(u"127.0.0.1", port);
        Relay(*client, target);
        // Counts relays that ran to their end; a client dropped by an exception is left out.
        ++relayed_;
      } catch (const SocketException&) {
        // This client is done.
      }
    }
  }
  static void Relay(TNxVioTcp& a, TNxVioTcp& b) {
    Byte buffer[16384];
    pollfd entries[2] = {{static_cast<int>(a.GetSocket()), POLLIN, 0}, {static_cast<int>(b.GetSocket()), POLLIN, 0}};
    for (;;) {
      // Five seconds without traffic in either direction, or a failed poll, end the relay.
      if (poll(entries, 2, 5000) <= 0) return;
      for (int i = 0; i < 2; ++i) {
        // poll also reports hang-ups and errors that were not asked for; they lead to the read
        // below, which then ends the relay.
        if (!entries[i].revents) continue;
        TNxVioTcp& from = i == 0 ? a : b;
        TNxVioTcp& to = i == 0 ? b : a;
        // Takes what has arrived without waiting for a full buffer, which would hold back short
        // messages.
        const Integer n = from.ReadNoWait(buffer, 0, sizeof(buffer));
        if (n <= 0 || to.Write(buffer, 0, n) != n) return;
      }
    }
  }

  TNxVioTcp listener_;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> relayed_ = 0;
  std::thread thread_;
};

// Sends a text and expects the same bytes back. A failed ASSERT returns from this helper only, so
// the calling test goes on.
void RoundTrip(TNxVioTcp& vio, const std::string& text) {
  ASSERT_EQ(vio.Write(reinterpret_cast<const Byte*>(text.data()), 0, static_cast<Integer>(text.size())),
            static_cast<Integer>(text.size()));
  std::string back(text.size(), '\0');
  // Asks for the full length in one call, so Read has to collect an echo that arrives in several
  // pieces.
  ASSERT_EQ(vio.Read(reinterpret_cast<Byte*>(back.data()), 0, static_cast<Integer>(back.size())),
            static_cast<Integer>(back.size()))
      << vio.GetLastError().ToUtf8();
  EXPECT_EQ(back, text);
}

// Returns the transport unconnected, so callers can also test a Connect that fails. The provider
// text is not blank, so a CONNECT sent this way carries a User-Agent line.
std::unique_ptr<TNxVioTcp> Through(int proxyPort, TNxSocksVersion version, const String& target, int targetPort,
                                   const String& user = u"", const String& password = u"", bool resolveDNS = true) {
  TProxyOptions options;
  options.Hostname = u"127.0.0.1";
  options.Port = proxyPort;
  options.SocksVersion = version;
  options.Username = user;
  options.Password = password;
  options.ResolveDNS = resolveDNS;
  auto vio = std::make_unique<TNxVioTcp>(&options, u"Fenwa tests", target, targetPort, ivIPv4);
  vio->SetConnectionTimeout(10);
  vio->SetReceiveTimeout(10);
  return vio;
}

TEST(NxVioTcpPeers, TinyproxyOpenAndWithBasicAuthentication) {
  FENWA_REQUIRE_PROGRAM("tinyproxy");
  EchoServer echo;
  {
    SCOPED_TRACE("open");
    ScratchDir dir("fenwa-tinyproxy");
    // The directory is declared first and so outlives the proxy that was started with it.
    const auto proxy = fenwa::test::StartTinyproxy(dir, {echo.port(), "", ""});
    auto vio = Through(proxy->port(), svNoSocks, u"127.0.0.1", echo.port());
    vio->Connect();
    RoundTrip(*vio, "through tinyproxy");
    // Far more than one relay buffer is likely to hold, so the data crosses the tunnel in many
    // pieces.
    RoundTrip(*vio, std::string(200000, 'b'));
    // No listener is needed on the next port, since the expected 403 is the proxy's own refusal.
    // Only the start is compared, because the headers that follow belong to the proxy.
    EXPECT_EQ(MessageOf([&] { Through(proxy->port(), svNoSocks, u"127.0.0.1", echo.port() + 1)->Connect(); })
                  .find(u"HTTP error: 403 Access violation\r\n"),
              0u)
        << "a destination the proxy refuses";
  }
  {
    SCOPED_TRACE("Basic authentication");
    ScratchDir dir("fenwa-tinyproxy");
    const auto proxy = fenwa::test::StartTinyproxy(dir, {echo.port(), "fenwa", "proxy-pass"});
    auto vio = Through(proxy->port(), svNoSocks, u"127.0.0.1", echo.port(), u"fenwa", u"proxy-pass");
    vio->Connect();
    RoundTrip(*vio, "authenticated");
    const String wrong =
        MessageOf([&] { Through(proxy->port(), svNoSocks, u"127.0.0.1", echo.port(), u"fenwa", u"nope")->Connect(); });
    // tinyproxy answers a wrong password with 401, a missing one with 407.
    EXPECT_EQ(wrong.find(u"HTTP error: 401 Unauthorized\r\n"), 0u) << wrong.ToUtf8();
    // Without a user name no credentials are sent, so the proxy asks for them.
    const String none = MessageOf([&] { Through(proxy->port(), svNoSocks, u"127.0.0.1", echo.port())->Connect(); });
    EXPECT_EQ(none.find(u"HTTP error: 407"), 0u) << none.ToUtf8();
  }
}

TEST(NxVioTcpPeers, DanteWithoutAuthenticationByAddressAndByName) {
  FENWA_REQUIRE_PROGRAM("danted");
  EchoServer echo;
  ScratchDir dir("fenwa-danted");
  const auto proxy = fenwa::test::StartDanted(dir, {});
  struct Case {
    const char* name;
    TNxSocksVersion version;
    String target;
    bool resolveDNS;
  };
  // With resolveDNS set, "localhost" is turned into an address here and goes out as address type
  // 1; without it the name itself is sent and the proxy looks it up.
  for (const Case& c : std::vector<Case>{{"SOCKS4 by address", svSocks4, u"127.0.0.1", true},
                                          {"SOCKS5 by address", svSocks5, u"127.0.0.1", true},
                                          {"SOCKS5 resolved here", svSocks5, u"localhost", true},
                                          {"SOCKS5 resolved by the proxy", svSocks5, u"localhost", false}}) {
    SCOPED_TRACE(c.name);
    auto vio = Through(proxy->port(), c.version, c.target, echo.port(), u"", u"", c.resolveDNS);
    vio->Connect();
    RoundTrip(*vio, std::string("via dante: ") + c.name);
  }
  const String refused = MessageOf([&] {
    // Nothing listens on this port, so the proxy accepts the request but cannot connect.
    Through(proxy->port(), svSocks5, u"127.0.0.1", fenwa::test::FreeLoopbackPort())->Connect();
  });
  // The bracket shows that a reply code was reported; its value is left open.
  EXPECT_EQ(refused.find(u"Socks access denided ["), 0u) << refused.ToUtf8();
}

TEST(NxVioTcpPeers, DanteWithUserNameAndPassword) {
  FENWA_REQUIRE_PROGRAM("danted");
  if (!fenwa::test::DantedUserAuthPossible()) {
    // Under CI the missing precondition is a failure, since a skipped test could go unnoticed
    // there.
    if (fenwa::test::UnderCI()) FAIL() << "danted with user names needs root and mount namespaces (CI=true)";
    GTEST_SKIP() << "danted with user names needs root and mount namespaces";
  }
  EchoServer echo;
  ScratchDir dir("fenwa-danted");
  const auto proxy = fenwa::test::StartDanted(dir, {"fenwasocks", "socks-pass"});
  auto vio = Through(proxy->port(), svSocks5, u"127.0.0.1", echo.port(), u"fenwasocks", u"socks-pass");
  vio->Connect();
  RoundTrip(*vio, "with RFC 1929");
  // A refusal at the password step has no reply code, so the message must match exactly, without
  // brackets.
  EXPECT_EQ(MessageOf([&] {
              Through(proxy->port(), svSocks5, u"127.0.0.1", echo.port(), u"fenwasocks", u"wrong")->Connect();
            }),
            u"Socks access denided");
}

TEST(NxVioTcpPeers, TheOwnSocksServerServesTheOwnClient) {
  EchoServer echo;
  // Declared after the echo server, so the relay's thread has ended before the server goes away.
  SocksRelay relay;
  for (const TNxSocksVersion version : {svSocks4, svSocks5}) {
    SCOPED_TRACE(version);
    auto vio = Through(relay.port(), version, u"127.0.0.1", echo.port());
    vio->Connect();
    RoundTrip(*vio, "through our own SOCKS server");
    // The relay handles one client at a time; closing this one frees it for the next version.
    vio->Close();
  }
}

// Answers each connection with a small HTTP reply.
class HttpResponder {
 public:
  HttpResponder() {
    thread_ = std::thread([this] {
      // Serves at most eight connections. A timeout of accept is taken back by the decrement
      // below, so waiting does not use up the count.
      for (int served = 0; served < 8 && !stopping_; ++served) {
        // The limit of 200 ms brings the loop back to stopping_ when no client connects.
        const int fd = listener_.accept(200);
        if (fd < 0) {
          --served;
          continue;
        }
        // The request is read before the reply, because closing a socket with unread data can
        // reset the connection and lose the answer.
        ReceiveSome(fd, 4096, 200);
        SendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\nhello curl!");
        close(fd);
      }
    });
  }
  ~HttpResponder() {
    stopping_ = true;
    thread_.join();
  }
  int port() const { return listener_.port(); }

 private:
  LoopbackListener listener_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

TEST(NxVioTcpPeers, TheOwnSocksServerServesCurl) {
  FENWA_REQUIRE_PROGRAM("curl");
  HttpResponder http;
  SocksRelay relay;
  const std::string proxy = "127.0.0.1:" + std::to_string(relay.port());
  const std::string url = "http://127.0.0.1:" + std::to_string(http.port()) + "/";
  const std::string byName = "http://localhost:" + std::to_string(http.port()) + "/";
  // The three options cover the server's ways to receive a destination: curl resolves the host
  // itself for "--socks5", hands the name over for "--socks5-hostname", and uses the older
  // protocol with an address for "--socks4".
  for (const auto& [flag, target] : std::vector<std::pair<std::string, std::string>>{
           {"--socks5", url}, {"--socks5-hostname", byName}, {"--socks4", url}}) {
    SCOPED_TRACE(flag);
    // The options "-s" and "-S" hide the progress display but keep error messages, so on success
    // the output is the body alone; "--max-time" bounds a stalled relay.
    const auto result = fenwa::test::RunProgram(
        {fenwa::test::FindProgram("curl"), "-s", "-S", "--max-time", "10", "--noproxy", "", flag, proxy, target});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "hello curl!");
  }
}

}  // namespace
