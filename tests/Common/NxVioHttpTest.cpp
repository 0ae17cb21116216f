// The HTTP tunnel against a script written from its protocol (tests/support/HttpTestPeer),
// which relays to a loopback echo server: the handshake, the request forms, writes in 2 MiB
// pieces, kept read replies, bounded waits, the keep-alive timer, the script's errors and a
// close sent once. The connector and keep-alive threads run beside the caller: these tests run
// under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "ExceptionMessage.h"
#include "HttpTestPeer.h"
#include "NetPeers.h"
#include "NxVioHttp.h"

using fenwa::test::EchoServer;
using fenwa::test::HttpTestServer;
using fenwa::test::TunnelScript;

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string Message(const std::function<void()>& action) { return MessageOf(action).ToUtf8(); }

// Fixture with a complete path on loopback: the transport talks HTTP to server_, whose handler is
// script_, and the script connects on to echo_. Each test gets fresh peers, so request counts
// start at zero.
class TunnelTest : public ::testing::Test {
 protected:
  // The host is the one the script is asked to reach, not the web server's. The transport is
  // returned unconnected, so a test can still change its timeouts.
  std::unique_ptr<TNxVioHttp> Tunnel(const std::string& path = "/tunnel.php", const std::string& host = "127.0.0.1") {
    THttpOptions options;
    options.Url = String(server_.url(path));
    auto vio = std::make_unique<TNxVioHttp>(nullptr, &options, nullptr, String(host), echo_.port());
    vio->SetConnectionTimeout(5);
    vio->SetReceiveTimeout(5);
    return vio;
  }
  // Everything the echo server sends back for `count` bytes.
  static std::string ReadBack(TNxVioHttp& vio, size_t count) {
    std::string got;
    std::string buffer(256 * 1024, '\0');
    const auto start = Clock::now();
    // Ten seconds bound the whole loop, so missing bytes give a short result that the caller's
    // comparison reports, not a hang.
    while (got.size() < count && ElapsedMs(start) < 10000) {
      if (!vio.WaitForData(1000)) continue;
      const Integer n = vio.ReadNoWait(reinterpret_cast<Byte*>(buffer.data()), 0, static_cast<Integer>(buffer.size()));
      // A negative count is raised to 0, since the cast would turn it into a huge length.
      got.append(buffer, 0, static_cast<size_t>(std::max(n, 0)));
    }
    return got;
  }

  EchoServer echo_;
  TunnelScript script_;
  // Built from script_, so it must be declared after it; it is then also destroyed before it.
  HttpTestServer server_{script_.handler()};
};

TEST(NxVioHttpTest, UrlsIntervalsAndIds) {
  struct UrlCase {
    const char* given;
    const char* normal;
  };
  // Blanks around the URL are trimmed and a slash is added unless it ends in a slash or in ".php".
  // That ending is matched by case, so ".PHP" does get a slash.
  const UrlCase urls[] = {{"http://h/t.php", "http://h/t.php"},
                          {" http://h/t ", "http://h/t/"},
                          {"http://h/t.PHP", "http://h/t.PHP/"},
                          {"http://h/dir/", "http://h/dir/"}};
  // Collects the ids of the four transports; a repeated id would leave fewer than four entries.
  std::set<std::string> ids;
  for (const UrlCase& c : urls) {
    SCOPED_TRACE(c.given);
    THttpOptions options;
    options.Url = String(c.given);
    TNxVioHttp vio(nullptr, &options, nullptr, u"db", 3050);
    EXPECT_EQ(vio.GetUrl().ToUtf8(), c.normal);
    const std::string id = vio.GetConnectionId().ToUtf8();
    const size_t sep = id.find('_');
    ASSERT_NE(sep, std::string::npos) << id;
    EXPECT_LT(std::stoul(id.substr(0, sep)), 1000000u);
    EXPECT_LT(std::stoul(id.substr(sep + 1)), 1000000u);
    ids.insert(id);
    EXPECT_FALSE(vio.GetConnected());
    // A receive timeout of 0 is raised to 1.
    vio.SetReceiveTimeout(0);
    EXPECT_EQ(vio.GetReceiveTimeout(), 1);
  }
  EXPECT_EQ(ids.size(), 4u);
  struct IntervalCase {
    Integer script, receive, expected;
  };
  // The values fit the larger of half the script's time and that time less the receive timeout,
  // but at least 1 s. For 50 and 30 the half, 25 s, beats the difference of 20 s; for 60 and 10
  // the difference of 50 s wins. The last case would give 2999970000 ms and is held at the largest
  // 32-bit integer.
  const IntervalCase intervals[] = {{60, 30, 30000}, {50, 30, 25000}, {1, 30, 1000}, {0, 30, 1000},
                                    {60, 10, 50000}, {60, -1, 53000}, {3000000, 30, 2147483647}};
  for (const IntervalCase& c : intervals) {
    SCOPED_TRACE(std::to_string(c.script) + "/" + std::to_string(c.receive));
    EXPECT_EQ(TNxVioHttp::KeepAliveInterval(c.script, c.receive), c.expected);
  }
}

TEST_F(TunnelTest, HandshakeRequestFormsAndClose) {
  // Sent unencoded, this host would end at the ampersand and add a parameter "x" to the query.
  auto vio = Tunnel("/tunnel.php", "db&x=1");
  script_.keepAliveSeconds = 60;
  // The script reaches only 127.0.0.1; it is asked for "db&x=1" with the name encoded.
  EXPECT_THROW(vio->Connect(), HttpException);
  auto start = script_.requests();
  ASSERT_FALSE(start.empty());
  EXPECT_EQ(start[0].query("s"), "db%26x%3D1");

  // Replaces the transport whose connect failed. The total of one close request checked further
  // down shows that this one sent none.
  vio = Tunnel();
  vio->Connect();
  EXPECT_TRUE(vio->GetConnected());
  EXPECT_EQ(vio->GetPortID(), 5021);
  // The script allows 60 s and the receive timeout is 5 s, which leaves 55 s.
  EXPECT_EQ(vio->GetScriptNotificationTime(), 55000);
  const auto requests = script_.requests();
  // The id singles out this transport's connect request, because the failed attempt before it is
  // in the same record.
  const auto connect = std::find_if(requests.begin(), requests.end(), [&](const auto& r) {
    return r.query("a") == "c" && r.query("id") == vio->GetConnectionId().ToUtf8();
  });
  ASSERT_NE(connect, requests.end());
  const std::string tail = "&id=" + vio->GetConnectionId().ToUtf8() + "&port=0";
  // Comparing the end of the target fixes the order of the parameters and shows that nothing
  // follows the port.
  EXPECT_EQ(connect->target.substr(connect->target.size() - tail.size()), tail);
  EXPECT_EQ(connect->header("Cache-Control"), "no-store,no-cache");
  EXPECT_EQ(connect->header("Pragma"), "no-cache");

  const std::string hello = "hello tunnel";
  EXPECT_EQ(vio->Write(reinterpret_cast<const Byte*>(hello.data()), 0, static_cast<Integer>(hello.size())),
            static_cast<Integer>(hello.size()));
  EXPECT_EQ(ReadBack(*vio, hello.size()), hello);
  const auto after = script_.requests();
  const auto read = std::find_if(after.begin(), after.end(), [](const auto& r) { return r.query("a") == "r"; });
  ASSERT_NE(read, after.end());
  const std::string readTail = "?a=r&port=" + std::to_string(vio->GetPortID());
  EXPECT_EQ(read->target.substr(read->target.size() - readTail.size()), readTail);
  const auto write = std::find_if(after.begin(), after.end(), [](const auto& r) { return r.query("a") == "w"; });
  ASSERT_NE(write, after.end());
  EXPECT_EQ(write->method, "POST");
  EXPECT_EQ(write->header("Content-Type"), "application/octet-stream");

  // WaitForData(0) asks nothing; a wait without data ends with its time.
  const int waits = script_.count('s');
  EXPECT_FALSE(vio->WaitForData(0));
  EXPECT_EQ(script_.count('s'), waits);
  const auto waitStart = Clock::now();
  EXPECT_FALSE(vio->WaitForData(600));
  // The lower bound leaves 50 ms for timer rounding, the upper one leaves room for a slow machine.
  EXPECT_GE(ElapsedMs(waitStart), 550);
  EXPECT_LT(ElapsedMs(waitStart), 2500);

  EXPECT_EQ(Message([&] { vio->SetIPVersion(ivIPv6); }), "Cannot change TCP/IP version for the active connection");
  vio->Close();
  // The second Close must send nothing, as the count below shows.
  vio->Close();
  EXPECT_EQ(script_.count('x'), 1);
  EXPECT_FALSE(vio->GetConnected());
  // Refused while connected, the same change must pass without an exception after the close.
  vio->SetIPVersion(ivIPv6);
  // A transport never connected sends no close.
  auto unused = Tunnel();
  unused->Close();
  unused.reset();
  EXPECT_EQ(script_.count('x'), 1);
}

TEST_F(TunnelTest, LargeWritesGoInPiecesAndReadsAreKept) {
  auto vio = Tunnel("/t");
  vio->Connect();
  // The path "/t" has gained its slash before the query; rfind from position 0 tests for a prefix.
  EXPECT_EQ(script_.requests().front().target.rfind("/t/?a=", 0), 0u);
  std::string data(5 << 20, '\0');
  // The product alone repeats after 256 bytes, so swapped pieces of 2 MiB would look alike. The
  // quotient shifts the pattern by about 210 from one piece to the next and makes such a swap
  // visible.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + i / 9973);
  EXPECT_EQ(vio->WriteNoWait(reinterpret_cast<const Byte*>(data.data()), 0, static_cast<Integer>(data.size())),
            static_cast<Integer>(data.size()));
  EXPECT_EQ(script_.writeSizes(), (std::vector<size_t>{2u << 20, 2u << 20, 1u << 20}));
  // Wait until the echo has come back whole, so that one read reply holds more than a buffer.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int reads = script_.count('r');
  std::string got;
  std::string buffer(4096, '\0');
  ASSERT_TRUE(vio->WaitForData(2000));
  got.append(buffer, 0, static_cast<size_t>(vio->ReadNoWait(reinterpret_cast<Byte*>(buffer.data()), 0, 4096)));
  const int afterFirst = script_.count('r');
  // Ten more reads of 4096 bytes must all be served from the reply already fetched, so the count
  // of read requests may not move.
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(vio->WaitForData(0));  // the kept reply answers at once
    got.append(buffer, 0, static_cast<size_t>(vio->ReadNoWait(reinterpret_cast<Byte*>(buffer.data()), 0, 4096)));
  }
  EXPECT_EQ(script_.count('r'), afterFirst);
  EXPECT_GE(afterFirst, reads + 1);
  got += ReadBack(*vio, data.size() - got.size());
  EXPECT_EQ(got.size(), data.size());
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
  EXPECT_TRUE(got == data);
}

TEST_F(TunnelTest, ScriptErrors) {
  auto vio = Tunnel();
  vio->Connect();
  const Byte one[1] = {1};
  struct Case {
    char action;
    const char* reply;
    const char* message;
  };
  // The error prefix is matched in either case and the text after it becomes the message; with no
  // text a general one is used. All cases share one connection, so an error reply must leave it
  // usable for the next request.
  const Case cases[] = {
      {'w', "ER:disk full", "disk full"},
      {'w', "Er:", "HTTP script reported error"},
      {'w', "XYZ and more", "HTTP script unknown error: XYZ and more"},
      {'w', "OK", "Invalid script response. Failed to read success flag"},
      {'r', "ER:no data for you", "no data for you"},
  };
  Byte buffer[16];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    script_.replaceReply(c.action, c.reply);
    EXPECT_EQ(Message([&] {
                if (c.action == 'w') vio->Write(one, 0, 1);
                else vio->ReadNoWait(buffer, 0, 16);
              }),
              c.message);
  }
}

TEST_F(TunnelTest, KeepAliveFollowsTheScriptsTimeAndHandsOverItsFailure) {
  script_.keepAliveSeconds = 2;  // interval 1 s with the receive timeout of 5 s
  auto vio = Tunnel();
  vio->Connect();
  EXPECT_EQ(vio->GetScriptNotificationTime(), 1000);
  // With an interval of 1 s, about two keep-alive requests fit into 2.6 s; the limits 1 and 3
  // allow for scheduling.
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  const int alive = script_.count('l');
  EXPECT_GE(alive, 1);
  EXPECT_LE(alive, 3);
  script_.replaceReply('l', "ER:tunnel expired");
  // Longer than one interval, so the failing keep-alive has run before the next call.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  const Byte one[1] = {1};
  // The failure happened on the keep-alive thread and is raised here, in the caller's next
  // operation.
  EXPECT_EQ(Message([&] { vio->Write(one, 0, 1); }), "tunnel expired");
  vio->Close();
}

TEST_F(TunnelTest, ConnectWaitsForASlowScriptWithinItsTimeout) {
  // The script reports that it is not ready for the first four tests, which Connect has to sit
  // through.
  script_.notReadyTests = 4;
  auto vio = Tunnel();
  vio->Connect();
  EXPECT_TRUE(vio->GetConnected());
  vio->Close();
  // A script that never gets ready: three attempts, each bounded by the connection timeout.
  script_.notReadyTests = 1000000;
  vio = Tunnel();
  vio->SetConnectionTimeout(1);
  const auto start = Clock::now();
  EXPECT_EQ(Message([&] { vio->Connect(); }), "Cannot establish HTTP connection: not ready");
  // Three attempts of 1 s each take about 3 s; the limits leave room on both sides.
  EXPECT_GE(ElapsedMs(start), 2500);
  EXPECT_LT(ElapsedMs(start), 8000);
  EXPECT_FALSE(vio->GetConnected());
  // No script at all.
  THttpOptions options;
  // Nothing listens on this port, so the connection itself fails before any script can answer.
  options.Url = String("http://127.0.0.1:" + std::to_string(fenwa::test::FreeLoopbackPort()) + "/t.php");
  TNxVioHttp nowhere(nullptr, &options, nullptr, u"127.0.0.1", echo_.port());
  nowhere.SetConnectionTimeout(1);
  const std::string message = Message([&] { nowhere.Connect(); });
  // Checks the beginning alone, because the reason that follows comes from the failed connection.
  EXPECT_EQ(message.rfind("Cannot establish HTTP connection", 0), 0u) << message;
}

}  // namespace
