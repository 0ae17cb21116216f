// The TCP transport on loopback: connecting (every resolved address, one deadline, the connect
// thread and its abandonment), reading and writing with their errors, the server side and the
// receive thread. These tests run threads and are run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ExceptionMessage.h"
#include "KyConsts.h"
#include "NetPeers.h"
#include "NxVioTcp.h"
#include "PlFormat.h"

using fenwa::test::EchoServer;
using fenwa::test::LoopbackListener;

namespace {

using Clock = std::chrono::steady_clock;

long Elapsed(Clock::time_point start) {
  // The cast drops the fraction, so 999.9 ms counts as 999. The limits in the tests leave room for
  // that and for a slow machine.
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// What the process holds: its open descriptors and its threads.
int OpenDescriptors() {
  int count = 0;
  // Walking the directory needs a descriptor of its own, which is counted too. Each sample carries
  // the same extra one, so two samples can be compared, but a single count is not exact.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

int Threads() {
  int count = 0;
  // The kernel lists one entry per live thread here, so a detached thread is seen as well as one
  // that can be joined.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Waits up to 3 s for the process to hold no more than it did.
bool BackTo(int descriptors, int threads) {
  // 300 rounds of 10 ms make the 3 s. Polling is needed because an abandoned thread ends in its
  // own time, with nothing to join. The comparison is "no more than", since a count that fell
  // below the baseline is no leak.
  for (int i = 0; i < 300; ++i) {
    if (OpenDescriptors() <= descriptors && Threads() <= threads) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void WriteText(TNxVio& vio, const std::string& text) {
  // ASSERT_EQ only leaves the function it stands in, which is why this helper returns void. After
  // a failed write the calling test goes on, and its next read then fails too.
  ASSERT_EQ(vio.Write(reinterpret_cast<const Byte*>(text.data()), 0, static_cast<Integer>(text.size())),
            static_cast<Integer>(text.size()))
      << vio.GetLastError().ToUtf8();
}

std::string ReadText(TNxVio& vio, Integer count) {
  std::string text(static_cast<std::size_t>(count), '\0');
  const Integer n = vio.Read(reinterpret_cast<Byte*>(text.data()), 0, count);
  // A count below 0 would turn into a huge size when cast to size_t, so it is raised to 0 first. A
  // short read yields a shorter string, and callers see both a failure and the end of data as "".
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

TEST(NxVioTcp, ConnectsReadsAndWritesInBothIPVersions) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    EchoServer echo(family);
    TNxVioTcp vio(fenwa::test::LoopbackText(family), echo.port(), family == AF_INET ? ivIPv4 : ivIPv6);
    vio.Connect();
    EXPECT_TRUE(vio.GetConnected());
    WriteText(vio, "ping");
    EXPECT_EQ(ReadText(vio, 4), "ping");
    // The write returns before the first read starts, so the echoed bytes have to wait in socket
    // buffers or in the server meanwhile. One Read call must then gather all 100000 bytes, however
    // many pieces they arrive in.
    const std::string large(100000, 'L');
    WriteText(vio, large);
    EXPECT_EQ(ReadText(vio, 100000), large);
    EXPECT_EQ(vio.GetRemotePort(), echo.port());
    // IPv6 text comes back with all eight groups at four digits each, so a comparison with the
    // short form "::1" would fail.
    EXPECT_EQ(vio.GetRemoteIP(), family == AF_INET ? u"127.0.0.1" : u"0000:0000:0000:0000:0000:0000:0000:0001");
    // On loopback both ends have the same address and differ only in their ports.
    EXPECT_EQ(vio.GetLocalIP(), vio.GetRemoteIP());
    EXPECT_GT(vio.GetLocalPort(), 0);
    EXPECT_EQ(vio.GetSocketOption(SOL_SOCKET, SO_KEEPALIVE), 1);
    vio.Close();
    EXPECT_FALSE(vio.GetConnected());
    // Once closed, the peer's address is not remembered: asking for it throws instead of returning
    // the last known one.
    EXPECT_EQ(MessageOf([&] { vio.GetRemoteSockAddr(); }), u"Socket not connected");
  }
}

TEST(NxVioTcp, TriesEveryResolvedAddressWithinOneConnect) {
  // "localhost" may resolve to ::1 first; a listener on 127.0.0.1 alone is still reached, with
  // and without a connect timeout.
  EchoServer echo(AF_INET);
  // A timeout of 0 means no limit and 5 means five seconds. Both must get past an address that
  // refuses and go on to the next one.
  for (const Integer timeout : {0, 5}) {
    SCOPED_TRACE(timeout);
    TNxVioTcp vio(u"localhost", echo.port(), ivIPBoth);
    vio.SetConnectionTimeout(timeout);
    vio.Connect();
    WriteText(vio, "x");
    EXPECT_EQ(ReadText(vio, 1), "x");
  }
  {
    SCOPED_TRACE("an empty host is the loopback host");
    TNxVioTcp vio(u"", echo.port(), ivIPv4);
    EXPECT_TRUE(vio.TryConnect());
    // The substitute is stored as the host and not merely used for resolving, so the getter shows
    // it.
    EXPECT_EQ(vio.GetHost(), u"localhost");
  }
}

TEST(NxVioTcp, ErrorsNameTheOperationThePeerAndTheCause) {
  // Nothing may listen on this port, or the refusal expected below would become a connection.
  const int closedPort = fenwa::test::FreeLoopbackPort();
  {
    SCOPED_TRACE("a refusal");
    TNxVioTcp vio(u"127.0.0.1", closedPort);
    try {
      vio.Connect();
      FAIL() << "connected to a closed port";
    } catch (const SocketException& e) {
      EXPECT_EQ(e.GetErrorCode(), ECONNREFUSED);
      // The text lists the address that was tried with its own cause, then the code in decimal and
      // in hex: 111 is $6F, as 6 * 16 + 15 = 111.
      EXPECT_EQ(e.GetMessage(), Format(u"Cannot connect to server on host '127.0.0.1':\r\n127.0.0.1:%d: Connection "
                                       u"refused.\r\nSocket Error Code: 111($6F)",
                                       {closedPort}));
    }
    EXPECT_FALSE(vio.GetConnected());
    // TryConnect meets the same refusal but returns false and leaves the cause in the last error,
    // where Connect throws.
    EXPECT_FALSE(vio.TryConnect());
    EXPECT_EQ(vio.GetLastErrorCode(), ECONNREFUSED);
  }
  {
    SCOPED_TRACE("a host the resolver does not know, without asking a name server");
    // An IPv6 literal asked for as IPv4 cannot be resolved, and since it is already numeric the
    // resolver has no name to look up. The case therefore works without a network.
    TNxVioTcp vio(u"::1", closedPort, ivIPv4);
    EXPECT_FALSE(vio.TryConnect());
    // A find result of 0 means "starts with". The rest of the line is the resolver's own wording,
    // so only the start and the code's label are compared.
    EXPECT_EQ(vio.GetLastError().find(u"Unknown host '::1'.\r\n"), 0u) << vio.GetLastError().ToUtf8();
    EXPECT_NE(vio.GetLastError().find(u"Socket Error Code: "), String::npos);
  }
  {
    SCOPED_TRACE("a write without a socket");
    TNxVioTcp vio(u"127.0.0.1", closedPort);
    const Byte byte = 1;
    // Write reports the missing socket through its result and the last error, while the calls in
    // the list below throw. The code is 0 because no system call failed.
    EXPECT_EQ(vio.Write(&byte, 0, 1), 0);
    EXPECT_EQ(vio.GetLastError(), u"Error on data writing to the connection: Invalid socket");
    EXPECT_EQ(vio.GetLastErrorCode(), 0);
    // The missing socket has to be noticed before the arguments matter: ReadNoWait gets a null
    // buffer here and must still give the same message as the others.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { vio.ReadNoWait(nullptr, 0, 1); }, [&] { vio.WriteNoWait(&byte, 0, 1); },
             [&] { vio.WaitForData(0); }, [&] { vio.GetAvailable(); }, [&] { vio.Listen(1); },
             [&] { vio.GetSocketOption(SOL_SOCKET, SO_KEEPALIVE); }, [&] { vio.GetLocalSockAddr(); }}) {
      EXPECT_EQ(MessageOf(call), u"Socket not connected");
    }
  }
}

TEST(NxVioTcp, AReceiveTimeoutAndAResetAreToldApart) {
  LoopbackListener listener;
  TNxVioTcp vio(u"127.0.0.1", listener.port());
  // Set before the connect, so it also shows that a stored timeout reaches the socket once there
  // is one.
  vio.SetReceiveTimeout(1);
  vio.Connect();
  const int server = listener.accept();
  ASSERT_GE(server, 0);
  {
    SCOPED_TRACE("a silent peer: the receive timeout, once");
    const auto start = Clock::now();
    EXPECT_EQ(ReadText(vio, 10), "");
    // 900 ms leaves some slack below the 1 s timeout. The upper limit of 2500 ms catches a Read
    // that treats the timeout as a stall and tries again, since every further try would cost
    // another second.
    EXPECT_GE(Elapsed(start), 900);
    EXPECT_LT(Elapsed(start), 2500) << "not six receive timeouts";
    // EAGAIN is what the system reports when a receive timeout set on a socket runs out.
    EXPECT_EQ(vio.GetLastErrorCode(), EAGAIN);
    EXPECT_NE(vio.GetLastError().find(u"Receive timed out after 1 s"), String::npos) << vio.GetLastError().ToUtf8();
    EXPECT_EQ(vio.GetLastError().find(u"Error on data reading from the connection:\r\n127.0.0.1:"), 0u);
  }
  {
    SCOPED_TRACE("a peer that resets the connection");
    // Linger switched on with a time of 0 makes close send a reset instead of an orderly end.
    // Without it the read below would see the end of data, with code 0, and not ECONNRESET.
    const linger abort{1, 0};
    setsockopt(server, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    close(server);
    // Gives the reset time to arrive, so the read finds it already there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadText(vio, 10), "");
    EXPECT_EQ(vio.GetLastErrorCode(), ECONNRESET);
    EXPECT_NE(vio.GetLastError().find(u"Connection reset by peer"), String::npos);
  }
}

TEST(NxVioTcp, AConnectTimeoutKeepsItsTimeAndLeavesNothingBehind) {
  // With a backlog of 0 that is then filled, a further connect is neither accepted nor refused. It
  // stays pending, and only the timeout can end it.
  LoopbackListener listener(AF_INET, 0);
  listener.fillBacklog();
  // ThreadSanitizer starts a thread of its own with the process's first thread: it is there
  // before the count.
  std::thread([] {}).join();
  // Counted after the listener is set up, so that its own descriptors belong to the baseline and
  // are not taken for leftovers.
  const int descriptors = OpenDescriptors(), threads = Threads();
  for (const Integer seconds : {1, 2}) {
    SCOPED_TRACE(seconds);
    TNxVioTcp vio(u"127.0.0.1", listener.port());
    vio.SetConnectionTimeout(seconds);
    const auto start = Clock::now();
    EXPECT_FALSE(vio.TryConnect());
    const long elapsed = Elapsed(start);
    // The window is 20 percent either way: 800 to 1200 ms for 1 s, 1600 to 2400 ms for 2 s.
    // Running both values shows that the wait follows the setting.
    EXPECT_GE(elapsed, seconds * 800);
    EXPECT_LE(elapsed, seconds * 1200);
    EXPECT_EQ(vio.GetLastError(), u"Cannot connect to server on host '127.0.0.1': Connection timed out");
    EXPECT_EQ(vio.GetLastErrorCode(), ETIMEDOUT);
    EXPECT_FALSE(vio.GetConnected());
  }
  // A connect thread may outlive the transport that gave up on it, so the counts are polled and
  // not compared at once.
  EXPECT_TRUE(BackTo(descriptors, threads)) << "the abandoned connect threads closed their sockets and ended";
}

TEST(NxVioTcp, ATimeoutThroughAProxyNamesTheProxy) {
  // The proxy itself is the peer that never answers, so the connect stalls before the database
  // host comes into play.
  LoopbackListener proxy(AF_INET, 0);
  proxy.fillBacklog();
  TProxyOptions options;
  options.Hostname = u"127.0.0.1";
  options.Port = proxy.port();
  TNxVioTcp vio(&options, u"", u"db.example", 3050, ivIPv4);
  vio.SetConnectionTimeout(1);
  // The message has the proxy's address and not db.example, because the proxy is what the
  // transport dialled.
  EXPECT_EQ(MessageOf([&] { vio.Connect(); }),
            u"Cannot connect to server on host '127.0.0.1': Connection timed out");
}

// Records the wait a connect asks for and gives up at once.
class TWaitRecorder : public TNxVioTcp {
  PL_CLASS(TWaitRecorder, TNxVioTcp)
public:
  using TNxVioTcp::TNxVioTcp;
  // -1 stands for "never called", which no clamped timeout can be mistaken for.
  Integer Waited = -1;

protected:
  // Returning false makes the connect fail with the text left in errorDesc, so the test gets its
  // result without waiting. The connector is not used.
  bool WaitForConnect(TConnector*, Integer connectionTimeoutMSec, String& errorDesc) override {
    Waited = connectionTimeoutMSec;
    errorDesc = u"gave up";
    return false;
  }
};

TEST(NxVioTcp, ALongConnectTimeoutIsClampedAndAWaitsOwnTextIsKept) {
  EchoServer echo;
  TWaitRecorder vio(u"127.0.0.1", echo.port());
  // 3000000 s are 3000000000 ms, more than a 32-bit Integer holds. The wait must be held at
  // 2147483647 and not wrap to a negative number.
  vio.SetConnectionTimeout(3000000);
  EXPECT_FALSE(vio.TryConnect());
  EXPECT_EQ(vio.Waited, 2147483647);
  // The text from WaitForConnect is passed on as it is, with no host or timeout wording put around
  // it.
  EXPECT_EQ(vio.GetLastError(), u"gave up");
}

TEST(NxVioTcp, ACloseFromAnotherThreadEndsAPendingConnect) {
  LoopbackListener listener(AF_INET, 0);
  listener.fillBacklog();
  // 0 has no deadline of its own, and 30 s lies far beyond the 2000 ms allowed below. In both
  // rounds it must be the close that ends the connect.
  for (const Integer timeout : {0, 30}) {
    SCOPED_TRACE(timeout);
    TNxVioTcp vio(u"127.0.0.1", listener.port());
    vio.SetConnectionTimeout(timeout);
    // The pause lets Connect reach its wait first, so the close meets a pending connect and not
    // one that has yet to start.
    std::thread closer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      vio.Close();
    });
    const auto start = Clock::now();
    const String message = MessageOf([&] { vio.Connect(); });
    // Joined before the checks, because the thread holds a reference to vio, which ends with this
    // round.
    closer.join();
    EXPECT_LT(Elapsed(start), 2000);
    EXPECT_EQ(message, u"Socket was aborted");
    EXPECT_FALSE(vio.GetConnected());
  }
}

TEST(NxVioTcp, SettingsAreKeptAndPutOnTheSocket) {
  EchoServer echo;
  TNxVioTcp vio(u"127.0.0.1", echo.port());
  EXPECT_EQ(vio.GetReceiveTimeout(), 30);
  vio.SetReceiveTimeout(0);
  // This and the receive timeout are set while there is no socket yet, so the transport has to
  // keep them and apply them during Connect.
  vio.SetSendBuffer(65536);
  vio.Connect();
  timeval tv{};
  socklen_t size = sizeof(tv);
  const int sd = static_cast<int>(vio.GetSocket());
  getsockopt(sd, SOL_SOCKET, SO_RCVTIMEO, &tv, &size);
  EXPECT_EQ(tv.tv_sec, 0) << "0: no limit";
  getsockopt(sd, SOL_SOCKET, SO_SNDTIMEO, &tv, &size);
  EXPECT_EQ(tv.tv_sec, 0) << "a send timeout of 0 is never put on the socket";
  // On an open connection the setter must reach the socket at once, with no reconnect.
  vio.SetSendTimeout(4);
  getsockopt(sd, SOL_SOCKET, SO_SNDTIMEO, &tv, &size);
  EXPECT_EQ(tv.tv_sec, 4);
  // Linux reports twice the size asked for, to cover its own bookkeeping, so the test asks for at
  // least 65536 and not for equality.
  EXPECT_GE(vio.GetSocketOption(SOL_SOCKET, SO_SNDBUF), 65536);

  struct Case {
    const char* name;
    std::function<void()> change;
    const char16_t* message;
  };
  // The host entry passes the value already in place, so the setters must refuse by connection
  // state and not by comparing values. The bind address shares the host's message.
  for (const Case& c : std::vector<Case>{
           {"host", [&] { vio.SetHost(u"127.0.0.1"); }, u"Cannot change host for the active connection"},
           {"bind address", [&] { vio.SetBindAddress(u"x"); }, u"Cannot change host for the active connection"},
           {"port", [&] { vio.SetPort(1); }, u"Cannot change port for the active connection"},
           {"IP version", [&] { vio.SetIPVersion(ivIPv6); }, u"Cannot change TCP/IP version for the active connection"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf(c.change), c.message) << "also when the value is the same";
    // A refused change is both thrown and recorded as the last error.
    EXPECT_EQ(vio.GetLastError(), c.message);
  }
  vio.Close();
  vio.SetPort(7);
  EXPECT_EQ(vio.GetPort(), 7);
}

TEST(NxVioTcp, TheServerSideBindsToLoopbackAcceptsAndWrapsTheClient) {
  // Port 0 lets the system choose a free port, so the real number must be read back with
  // GetLocalPort after the bind.
  TNxVioTcp server(u"", 0, ivIPv4);
  server.Bind();
  EXPECT_EQ(server.GetBindAddress(), u"127.0.0.1") << "reachable from elsewhere only when asked";
  EXPECT_EQ(server.GetSocketOption(SOL_SOCKET, SO_REUSEADDR), 1);
  EXPECT_EQ(server.GetSocketOption(SOL_SOCKET, SO_REUSEPORT), 0) << "no other process may share the port";
  // Must come before the second bind below: on Linux two sockets that both have SO_REUSEADDR may
  // share a port until one of them listens. Only then is EADDRINUSE certain.
  server.Listen(4);
  const Integer port = server.GetLocalPort();
  // Binding again while a socket is open is misuse and throws even from TryBind. A port in use, as
  // below, is an ordinary failure and returns false.
  EXPECT_EQ(MessageOf([&] { server.TryBind(); }), u"Socket error");
  {
    SCOPED_TRACE("a second listener on the port");
    TNxVioTcp other(u"", port, ivIPv4);
    EXPECT_FALSE(other.TryBind());
    EXPECT_EQ(other.GetLastErrorCode(), EADDRINUSE);
    EXPECT_EQ(other.GetLastError().find(u"Cannot bind to address '127.0.0.1':\r\n127.0.0.1:"), 0u);
  }
  TNxVioTcp client(u"127.0.0.1", port);
  client.Connect();
  NativeInt sd = -1;
  TSockAddrPtr from;
  // Accept hands back two things, the new descriptor and the client's address, and CreateNew needs
  // both to build the transport.
  server.Accept(sd, from);
  // The address is moved into the new transport, so from must not be used afterwards. The caller
  // owns the transport, hence the unique_ptr.
  std::unique_ptr<TNxVioTcp> accepted(server.CreateNew(sd, std::move(from)));
  // The same connection seen from both ends: the accepted side's remote port is the client's local
  // one.
  EXPECT_EQ(accepted->GetRemotePort(), client.GetLocalPort());
  EXPECT_EQ(accepted->GetSocketOption(SOL_SOCKET, SO_KEEPALIVE), server.GetSocketOption(SOL_SOCKET, SO_KEEPALIVE));
  WriteText(client, "to server");
  EXPECT_EQ(ReadText(*accepted, 9), "to server");
  WriteText(*accepted, "to client");
  EXPECT_EQ(ReadText(client, 9), "to client");
  // Ends only the sending direction. The client then reads nothing with code 0, which is how the
  // end of data differs from a timeout or a reset.
  accepted->ShutDown(SHUT_WR);
  EXPECT_EQ(ReadText(client, 1), "") << "end of data";
  EXPECT_EQ(client.GetLastErrorCode(), 0);
}

TEST(NxVioTcp, TheIPv6ServerSideAndItsAddressText) {
  TNxVioTcp server(u"", 0, ivIPv6);
  server.Bind();
  EXPECT_EQ(server.GetBindAddress(), u"::1");
  server.Listen(1);
  TNxVioTcp client(u"::1", server.GetLocalPort(), ivIPv6);
  client.Connect();
  NativeInt sd = -1;
  TSockAddrPtr from;
  server.Accept(sd, from);
  std::unique_ptr<TNxVioTcp> accepted(server.CreateNew(sd, std::move(from)));
  EXPECT_EQ(accepted->GetRemoteIP(), u"0000:0000:0000:0000:0000:0000:0000:0001");
  // 28 is the size of an IPv6 socket address and 16 that of an IPv4 one. A null address is given
  // the IPv4 size.
  EXPECT_EQ(TNxVioTcp::GetSockAddrSize(accepted->GetRemoteSockAddr()), 28);
  EXPECT_EQ(TNxVioTcp::GetSockAddrSize(client.GetRemoteSockAddr()), 28);
  EXPECT_EQ(TNxVioTcp::GetSockAddrSize(nullptr), 16);
}

// ---- The receive thread ----

// Counts callbacks and can act inside them.
struct TReceiver {
  // Must be set before a callback needs it: OnNotify uses it every time, OnData only when
  // CloseInside is set.
  TNxVio* Vio = nullptr;
  // Atomic because the receive thread counts while the test thread reads.
  std::atomic<int> Calls = 0;
  bool CloseInside = false;
  std::atomic<bool> Closed = false;
  TEvent Called{true, false};
  void OnData(IScAsyncResult*) {
    ++Calls;
    if (CloseInside) {
      Vio->Close();  // must not wait for the thread it runs on
      // Reached only when Close has returned, so a close that waited for its own thread would
      // leave this false.
      Closed = true;
    }
    // Signalled last, so that a test woken by the event finds Calls and Closed already updated.
    Called.SetEvent();
  }
  void OnNotify(TObject*) {
    Byte buffer[64];
    // Takes the waiting bytes off the socket. Left there, they would keep it readable and be
    // reported again and again.
    Vio->ReadNoWait(buffer, 0, 64);
    ++Calls;
    Called.SetEvent();
  }
};

// A transport connected to an echo server, with a receiver for its callbacks.
struct TEchoPair {
  EchoServer Echo;
  // Initialised from Echo.port(), so Echo must stay declared above it: members are built in the
  // order of their declaration.
  TNxVioTcp Vio{u"127.0.0.1", Echo.port()};
  TReceiver Receiver;
  TEchoPair() {
    Vio.Connect();
    Receiver.Vio = &Vio;
  }
};

TEST(NxVioTcp, BeginAndEndReceiveReadOnTheCallersThread) {
  TEchoPair pair;
  TNxVioTcp& vio = pair.Vio;
  TReceiver& receiver = pair.Receiver;
  std::vector<Byte> buffer(16);
  // The callback only says that data has arrived. The bytes go into this buffer during EndReceive,
  // so it must live until then.
  vio.BeginReceive(buffer.data(), 0, 16, AsyncCallback::Bind(&receiver, &TReceiver::OnData), nullptr);
  EXPECT_EQ(MessageOf([&] { vio.BeginReceive(buffer.data(), 0, 16, AsyncCallback(), nullptr); }),
            u"Input/Output error")
      << "a second request while one is pending";
  WriteText(vio, "async");
  ASSERT_EQ(receiver.Called.WaitFor(5000), wrSignaled);
  // 16 bytes were asked for and 5 are returned: EndReceive hands over what is there and does not
  // wait for the buffer to fill.
  EXPECT_EQ(vio.EndReceive(nullptr), 5);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "async");
  // The first EndReceive used up the request, so a second one has nothing to end and throws.
  EXPECT_EQ(MessageOf([&] { vio.EndReceive(nullptr); }), u"Input/Output error") << "none pending";
  vio.Close();
  EXPECT_FALSE(vio.GetConnected());
}

TEST(NxVioTcp, NonBlockingModeCallsBackUntilSwitchedOff) {
  TEchoPair pair;
  TNxVioTcp& vio = pair.Vio;
  TReceiver& receiver = pair.Receiver;
  vio.SetOnAsyncReceive(TNotifyEvent::Bind(&receiver, &TReceiver::OnNotify));
  vio.SetNonBlocking(false);  // off while off: pauses a thread there is none of
  vio.SetNonBlocking(true);
  WriteText(vio, "one");
  ASSERT_EQ(receiver.Called.WaitFor(5000), wrSignaled);
  vio.SetNonBlocking(false);
  // Read only after the switch-off, when no further callback is expected. A count taken earlier
  // could miss a callback still running and make the comparison below fail.
  const int calls = receiver.Calls;
  // The event is still set from "one". Without the reset the next wait would succeed at once and
  // prove nothing about the pause.
  receiver.Called.ResetEvent();
  WriteText(vio, "two");
  EXPECT_EQ(receiver.Called.WaitFor(300), wrTimeout) << "paused";
  EXPECT_EQ(receiver.Calls, calls);
  vio.SetNonBlocking(false);  // pauses again
  // "two" was never read during the pause, so it still waits on the socket and must raise a
  // callback without new data.
  vio.SetNonBlocking(true);
  ASSERT_EQ(receiver.Called.WaitFor(5000), wrSignaled) << "resumed: the waiting data is reported";
  vio.Close();
}

TEST(NxVioTcp, ACloseInsideTheCallbackDoesNotWaitForItself) {
  EchoServer echo;
  // Held by pointer so that the test can destroy it at a chosen moment, while receiver and closes
  // still exist.
  auto vio = std::make_unique<TNxVioTcp>(u"127.0.0.1", echo.port());
  vio->Connect();
  TReceiver receiver;
  receiver.Vio = vio.get();
  receiver.CloseInside = true;
  struct TCloseCount {
    std::atomic<int> Count = 0;
    void Closed(TObject*) { ++Count; }
  } closes;
  vio->SetOnClose(TNotifyEvent::Bind(&closes, &TCloseCount::Closed));
  std::vector<Byte> buffer(4);
  vio->BeginReceive(buffer.data(), 0, 4, AsyncCallback::Bind(&receiver, &TReceiver::OnData), nullptr);
  WriteText(*vio, "bye");
  ASSERT_EQ(receiver.Called.WaitFor(5000), wrSignaled);
  EXPECT_TRUE(receiver.Closed);
  vio.reset();  // waits for the receive thread
  // Checked after the destruction, so that a second OnClose fired by the destructor would be
  // counted too.
  EXPECT_EQ(closes.Count, 1);
}

TEST(NxVioTcp, ACloseFromAnotherThreadWakesTheReceiveThread) {
  // The outcome depends on how the threads interleave, so the race is run 20 times, each with a
  // fresh connection.
  for (int round = 0; round < 20; ++round) {
    TEchoPair pair;
    TNxVioTcp& vio = pair.Vio;
    TReceiver& receiver = pair.Receiver;
    vio.SetOnAsyncReceive(TNotifyEvent::Bind(&receiver, &TReceiver::OnNotify));
    vio.SetNonBlocking(true);
    // The write may come before, during or after the close. Only SocketException is expected: any
    // other exception leaving a thread function ends the whole process.
    std::thread writer([&] {
      const Byte byte = 'w';
      try {
        vio.Write(&byte, 0, 1);
      } catch (const SocketException&) {
        // A write that meets the close finds no socket.
      }
    });
    std::thread closer([&] { vio.Close(); });
    // Runs against the close in the other thread. Both have to return, and the receive thread has
    // to wake although no data came for it.
    vio.Close();
    // Both threads use vio by reference, so they are joined before the pair is destroyed at the
    // end of the round.
    closer.join();
    writer.join();
    EXPECT_FALSE(vio.GetConnected());
  }
}

}  // namespace
