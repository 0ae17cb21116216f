// The HTTP client against real peers on loopback: a scripted server for what servers seldom
// send (retries, broken framing, cut replies, the head the client writes), nginx over HTTP and
// TLS (bodies both ways, chunked replies with trailers, keep-alive through the pool, redirects,
// Basic authentication) and tinyproxy in front of it (CONNECT, with and without credentials).
// The peers run threads of their own and the pool is shared: these tests run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ExceptionMessage.h"
#include "HttpTestPeer.h"
#include "LambdaEvent.h"
#include "NetPeers.h"
#include "NxBase64.h"
#include "NxCLRClasses.h"
#include "NxHttp.h"
#include "PlStreams.h"
#include "PlStrUtils.h"
#include "TlsIOHandler.h"

using fenwa::test::HttpTestConnection;
using fenwa::test::HttpTestRequest;
using fenwa::test::HttpTestServer;
using fenwa::test::NginxHttpSettings;
using fenwa::test::ScratchDir;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kLargeBody = 8u << 20;
#else
constexpr size_t kLargeBody = 100u << 20;
#endif

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string Text(const TBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::string Message(const std::function<void()>& action) { return MessageOf(action).ToUtf8(); }

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return data;
}

// The response of a GET, freed with its request.
struct Exchange {
  std::unique_ptr<TNxHttpWebRequest> request;
  std::unique_ptr<TNxHttpWebResponse> response;
};

Exchange Get(const std::string& url, const std::function<void(TNxHttpWebRequest&)>& setup = {}) {
  Exchange e;
  e.request = std::make_unique<TNxHttpWebRequest>(String(url));
  e.request->SetReadWriteTimeout(5);
  if (setup) setup(*e.request);
  e.response.reset(e.request->GetResponse());
  return e;
}

// ---- The scripted server ----

TEST(NxHttpScriptedTest, HeadAsWrittenOnTheWire) {
  HttpTestServer server([](const HttpTestRequest&, HttpTestConnection& c) { c.send(HttpTestServer::Reply(200, "OK", "x")); });
  TStringList cookies;
  cookies.Add(u"a=1");
  cookies.Add(u"b=2");
  Exchange e = Get("http://joe:pw@127.0.0.1:" + std::to_string(server.port()) + "/a/b c.php;p=1?x=1 y&z=\xc3\xa9#frag",
                   [&](TNxHttpWebRequest& r) {
                     r.SetAccept(u"text/plain");
                     r.SetUserAgent(u"fenwa-test");
                     r.SetReferer(u"http://ref/");
                     r.SetCookies(&cookies);
                     r.GetCachePolicy()->Level = clReload;
                     r.GetHeaders()->Add(u"X-Custom", u"1");
                   });
  EXPECT_EQ(Text(e.response->ReadAsBytes()), "x");
  const std::vector<HttpTestRequest> got = server.received();
  ASSERT_EQ(got.size(), 1u);
  const HttpTestRequest& r = got[0];
  EXPECT_EQ(r.method, "GET");
  // Blanks of the path as %20, of the query as "+"; no fragment.
  EXPECT_EQ(r.target, "/a/b%20c.php;p=1?x=1+y&z=%C3%A9");
  EXPECT_EQ(r.version, "HTTP/1.1");
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Cache-Control", "Pragma", "Authorization", "Connection", "Accept",
                                             "Referer", "Cookie", "X-Custom", "User-Agent"}));
  EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(r.header("Authorization"), "Basic am9lOnB3");
  EXPECT_EQ(r.header("Connection"), "keep-alive");
  EXPECT_EQ(r.header("Cache-Control"), "no-cache");
  EXPECT_EQ(r.header("Cookie"), "a=1;b=2");
}

TEST(NxHttpScriptedTest, BodiesBufferedAndChunked) {
  HttpTestServer server([](const HttpTestRequest& r, HttpTestConnection& c) {
    c.send(HttpTestServer::Reply(201, "Created", std::to_string(r.body.size())));
  });
  const std::string body = Pattern(100000);
  {
    TNxHttpWebRequest request(String(server.url("/put")));
    request.SetMethod(rmPUT);
    request.SetContentType(u"application/x-test");
    request.SetContentLength(static_cast<Int64>(body.size()));
    request.SetSendBlockSize(777);
    Int64 progress = -1;
    TLambdaEvent<void(TObject*, Int64, Int64, bool&)> before([&](TObject*, Int64 offset, Int64, bool&) { progress = offset; });
    request.BeforeSendData = before.Delegate();
    request.WriteBuffer(reinterpret_cast<const Byte*>(body.data()), 0, static_cast<Integer>(body.size()));
    std::unique_ptr<TNxHttpWebResponse> response(request.GetResponse());
    EXPECT_EQ(response->GetStatusCode(), scCreated);
    EXPECT_EQ(response->ReadAsString().ToUtf8(), "100000");
    EXPECT_EQ(progress, 100000 - 100000 % 777);  // the last piece starts there
  }
  {
    TNxHttpWebRequest request(String(server.url("/chunked")));
    request.SetMethod(rmPOST);
    request.SetSendChunked(true);
    request.SetSendBlockSize(4096);
    TMemoryStream stream;
    stream.WriteBuffer(body.data(), static_cast<Int64>(body.size()));
    stream.SetPosition(0);
    request.SetRequestStream(&stream);
    std::unique_ptr<TNxHttpWebResponse> response(request.GetResponse());
    EXPECT_EQ(response->ReadAsString().ToUtf8(), "100000");
  }
  const std::vector<HttpTestRequest> got = server.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].header("Content-Type"), "application/x-test");
  EXPECT_EQ(got[0].header("Content-Length"), "100000");
  EXPECT_EQ(got[0].body, body);
  EXPECT_TRUE(got[1].chunked);
  EXPECT_FALSE(got[1].hasHeader("Content-Length"));
  EXPECT_EQ(got[1].body, body);
  // A cancel from BeforeSendData stops the body.
  TNxHttpWebRequest cancelled(String(server.url("/x")));
  cancelled.SetMethod(rmPOST);
  cancelled.SetContentLength(3);
  cancelled.WriteBuffer(TBytes{1, 2, 3});
  TLambdaEvent<void(TObject*, Int64, Int64, bool&)> cancel([](TObject*, Int64, Int64, bool& c) { c = true; });
  cancelled.BeforeSendData = cancel.Delegate();
  EXPECT_EQ(Message([&] { delete cancelled.GetResponse(); }), "Data sending canceled");
}

TEST(NxHttpScriptedTest, ChunkedReplyAndLengths) {
  HttpTestServer server([](const HttpTestRequest& r, HttpTestConnection& c) {
    if (r.target == "/chunks") {
      c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n5;ext=1\r\nefghi\r\n0\r\nX-Sum: 9\r\n\r\n");
    } else if (r.target == "/gzip") {
      c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
      c.close();
    } else {
      c.send("HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n");
    }
  });
  Exchange e = Get(server.url("/chunks"));
  Byte buffer[16];
  EXPECT_EQ(e.response->ReadBuffer(buffer, 0, 16), 4);
  EXPECT_EQ(e.response->ReadBuffer(buffer, 4, 16), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 9), "abcdefghi");
  EXPECT_EQ(e.response->ReadBuffer(buffer, 0, 16), 0);
  EXPECT_EQ(e.response->GetResponseHeader(u"X-Sum").ToUtf8(), "9");
  EXPECT_EQ(Message([&] { e.response->GetResponseHeader(u"X-None"); }), "\"X-None\" header field is not found");

  // A transfer coding without "chunked" leaves the length unknown.
  Exchange g = Get(server.url("/gzip"));
  EXPECT_EQ(g.response->GetContentLength(), -1);
  EXPECT_EQ(Text(g.response->ReadAsBytes()), "abc");
  // A reply that never has a body is not waited for.
  Exchange n = Get(server.url("/nothing"));
  EXPECT_EQ(n.response->GetStatusCode(), scNoContent);
  EXPECT_EQ(Text(n.response->ReadAsBytes()), "");
  // A second GetResponse without Disconnect.
  EXPECT_EQ(Message([&] { delete n.request->GetResponse(); }), "The operation is not allowed when the request is executed");
  EXPECT_EQ(Message([&] { n.request->SetAccept(u"x"); }), "The operation is not allowed when the request is executed");
  n.response.reset();
  n.request->Disconnect();
  n.request->SetAccept(u"x");
  n.response.reset(n.request->GetResponse());
  EXPECT_EQ(n.response->GetStatusCode(), scNoContent);
}

TEST(NxHttpScriptedTest, BrokenRepliesGiveTheirErrorsNeverAHang) {
  HttpTestServer server([](const HttpTestRequest& r, HttpTestConnection& c) {
    const std::string& t = r.target;
    if (t == "/protocol") c.send("FOO/1.1 200 OK\r\n\r\n");
    if (t == "/version") c.send("HTTP/1.x 200 OK\r\n\r\n");
    if (t == "/lying-chunk") c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc");
    if (t == "/no-crlf") c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY0\r\n\r\n");
    if (t == "/bad-size") c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
    if (t == "/huge-size") c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\n");
    if (t == "/cut") c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    if (t == "/cut-head") c.send("HTTP/1.1 200 OK\r\nContent-Le");
    if (t == "/many-headers") {
      std::string head = "HTTP/1.1 200 OK\r\n";
      for (int i = 0; i < 1001; ++i) head += "X-" + std::to_string(i) + ": 1\r\n";
      c.send(head + "\r\n");
    }
    c.close();
  });
  struct Case {
    const char* path;
    const char* message;
    bool atRead;
  };
  const Case cases[] = {
      {"/protocol", "Unknown protocol", false},
      {"/version", "Invalid version format", false},
      {"/lying-chunk", "Protocol error: message length is invalid", true},
      {"/no-crlf", "Protocol error: message is invalid", true},
      {"/bad-size", "'zz' is not a valid integer value", true},
      {"/huge-size", "'1000000000000000' is not a valid integer value", true},
      {"/cut", "Protocol error: message length is invalid", true},
      {"/many-headers", "Protocol error: message is invalid", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = Clock::now();
    EXPECT_EQ(Message([&] {
                Exchange e = Get(server.url(c.path));
                EXPECT_TRUE(c.atRead) << "the head was taken";
                e.response->ReadAsBytes();
              }),
              c.message);
    EXPECT_LT(ElapsedMs(start), 3000);
  }
  // A head cut short is the connection's error.
  TNxHttpWebRequest request(String(server.url("/cut-head")));
  request.SetReadWriteTimeout(5);
  EXPECT_THROW(delete request.GetResponse(), SocketException);
  EXPECT_EQ(request.GetStatusNumber(), 200);
}

TEST(NxHttpScriptedTest, GatewayRetriesAndErrorStatuses) {
  std::atomic<int> calls = 0;
  HttpTestServer server([&](const HttpTestRequest& r, HttpTestConnection& c) {
    const int n = ++calls;
    if (r.target == "/busy") {
      c.send(n == 1 ? HttpTestServer::Reply(503, "Busy", "", "Retry-After: 1\r\n") : HttpTestServer::Reply(200, "OK", "done"));
    } else if (r.target == "/busy-long") {
      c.send(HttpTestServer::Reply(503, "Busy", "", "Retry-After: 20\r\n"));
    } else if (r.target == "/gateway") {
      c.send(n <= 3 ? HttpTestServer::Reply(504, "Gateway Timeout", "") : HttpTestServer::Reply(200, "OK", "late"));
    } else {
      c.send(HttpTestServer::Reply(404, "Not Found", "no such thing"));
    }
  });
  auto start = Clock::now();
  Exchange busy = Get(server.url("/busy"));
  EXPECT_EQ(busy.response->ReadAsString().ToUtf8(), "done");
  EXPECT_GE(ElapsedMs(start), 900);

  calls = 0;
  start = Clock::now();
  TNxHttpWebRequest longBusy(String(server.url("/busy-long")));
  try {
    delete longBusy.GetResponse();
    ADD_FAILURE() << "no error";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.GetCode(), 503);
    EXPECT_EQ(e.GetMessage().ToUtf8(), "Busy");
  }
  EXPECT_LT(ElapsedMs(start), 1000);
  EXPECT_EQ(longBusy.GetStatusCode(), scServiceUnavailable);
  EXPECT_EQ(longBusy.GetStatusDescription().ToUtf8(), "Busy");

  // 504 three times: retried after 1, 2 and 3 s; with a limit of 2 it fails.
  calls = 0;
  TNxHttpWebRequest limited(String(server.url("/gateway")));
  limited.SetMaximumAutomaticReconnections(1);
  try {
    delete limited.GetResponse();
    ADD_FAILURE() << "no error";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.GetCode(), 504);
  }
  EXPECT_EQ(calls, 2);

  try {
    Get(server.url("/missing"));
    ADD_FAILURE() << "no error";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.GetCode(), 404);
    EXPECT_EQ(e.GetStatusCode(), scNotFound);
    EXPECT_EQ(e.GetMessage().ToUtf8(), "Not Found");
    EXPECT_EQ(e.GetServerMessage().ToUtf8(), "no such thing");
  }
  Exchange allowed = Get(server.url("/missing"), [](TNxHttpWebRequest& r) { r.SetAllowedStatuses({scNotFound}); });
  EXPECT_EQ(allowed.response->GetStatusCode(), scNotFound);
}

TEST(NxHttpScriptedTest, AKeptConnectionTheServerDroppedIsReplacedAtOnce) {
  // The server closes every connection after its reply without saying so.
  HttpTestServer server([](const HttpTestRequest&, HttpTestConnection& c) {
    c.send(HttpTestServer::Reply(200, "OK", "fresh"));
    c.close();
  });
  const auto start = Clock::now();
  for (int i = 0; i < 3; ++i) {
    Exchange e = Get(server.url("/stale"), [](TNxHttpWebRequest& r) { r.SetConnectionGroupName(u"stale"); });
    EXPECT_EQ(e.response->ReadAsString().ToUtf8(), "fresh");
  }
  EXPECT_LT(ElapsedMs(start), 1000);
  EXPECT_EQ(server.received().size(), 3u);
  TScConnectionPoolManager::Clear();
}

TEST(NxHttpScriptedTest, ProxyExchangeCarriesProxyCredentialsOnly) {
  // The server is the proxy and, after its 200, the destination on the same connection.
  HttpTestServer server([](const HttpTestRequest& r, HttpTestConnection& c) {
    if (r.method == "CONNECT") c.send("HTTP/1.1 200 Connection established\r\n\r\n");
    else c.send(HttpTestServer::Reply(200, "OK", "through"));
  });
  Exchange e = Get("http://db.example:8080/a.php?q=1", [&](TNxHttpWebRequest& r) {
    r.GetProxy()->Address = u"127.0.0.1";
    r.GetProxy()->Port = server.port();
    r.GetProxy()->GetCredentials()->UserName = u"proxyuser";
    r.GetProxy()->GetCredentials()->Password = u"proxypass";
    r.GetCredentials()->UserName = u"webuser";
    r.GetCredentials()->Password = u"webpass";
    r.SetUserAgent(u"agent");
    r.SetAccept(u"*/*");
  });
  EXPECT_EQ(e.response->ReadAsString().ToUtf8(), "through");
  const std::vector<HttpTestRequest> got = server.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].method, "CONNECT");
  EXPECT_EQ(got[0].target, "db.example:8080");
  std::vector<std::string> names;
  for (const auto& [name, value] : got[0].headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Proxy-Connection", "Port", "Proxy-Authorization", "User-Agent"}));
  EXPECT_EQ(got[0].header("Proxy-Authorization"), "Basic cHJveHl1c2VyOnByb3h5cGFzcw==");
  EXPECT_EQ(got[1].method, "GET");
  EXPECT_EQ(got[1].target, "/a.php?q=1");
  EXPECT_EQ(got[1].connection, got[0].connection);
  EXPECT_FALSE(got[1].hasHeader("Proxy-Authorization"));
  EXPECT_EQ(got[1].header("Authorization"), "Basic d2VidXNlcjp3ZWJwYXNz");
  // A line break in the proxy's credentials is refused before anything is sent.
  TNxHttpWebRequest bad(u"http://db.example/");
  bad.GetProxy()->Address = u"127.0.0.1";
  bad.GetProxy()->Port = server.port();
  bad.GetProxy()->GetCredentials()->UserName = u"u\r\nX-Evil: 1";
  bad.GetProxy()->GetCredentials()->Password = u"p";
  EXPECT_EQ(Message([&] { delete bad.GetResponse(); }), "The request's proxy user name contains a line break");
  EXPECT_EQ(server.received().size(), 2u);
}

TEST(NxHttpScriptedTest, RedirectsAcrossHostsKeepCredentialsHome) {
  // 127.0.0.1 sends the client to localhost (the same server), which sees no credentials.
  int port = 0;
  HttpTestServer server([&](const HttpTestRequest& r, HttpTestConnection& c) {
    if (r.target == "/start") {
      c.send(HttpTestServer::Reply(302, "Found", "", "Location: http://localhost:" + std::to_string(port) + "/there\r\n"));
    } else if (r.target == "/proxy") {
      c.send(HttpTestServer::Reply(305, "Use Proxy", "", "Location: http://127.0.0.1:1/\r\n"));
    } else if (r.target == "/relative/page") {
      c.send(HttpTestServer::Reply(302, "Found", "", "Location: next\r\n"));
    } else {
      c.send(HttpTestServer::Reply(200, "OK", r.target));
    }
  });
  port = server.port();
  Exchange e = Get("http://u:p@127.0.0.1:" + std::to_string(port) + "/start");
  EXPECT_EQ(e.response->ReadAsString().ToUtf8(), "/there");
  EXPECT_EQ(e.response->GetResponseUri().ToUtf8(), "http://localhost:" + std::to_string(port) + "/there");
  std::vector<HttpTestRequest> got = server.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].hasHeader("Authorization"));
  EXPECT_EQ(got[1].header("Host"), "localhost:" + std::to_string(port));
  EXPECT_FALSE(got[1].hasHeader("Authorization"));
  // A 305 never moves the request to another proxy.
  try {
    Get(server.url("/proxy"));
    ADD_FAILURE() << "no error";
  } catch (const HttpException& ex) {
    EXPECT_EQ(ex.GetCode(), 305);
  }
  // A relative location without a slash is taken in the current folder.
  Exchange rel = Get(server.url("/relative/page"));
  EXPECT_EQ(rel.response->ReadAsString().ToUtf8(), "/relative/next");
}

// ---- nginx ----

class NginxHttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (fenwa::test::FindProgram("nginx").empty()) return;
    plainDir_ = new ScratchDir("fenwa-nginx-http");
    tlsDir_ = new ScratchDir("fenwa-nginx-https");
    root_ = new ScratchDir("fenwa-www");
    kib_ = Pattern(1024);
    WriteFileBytes(root_->path() + "/kib.bin", kib_);
    WriteFileBytes(root_->path() + "/up/.keep", "");
    plain_ = StartNginxHttp(*plainDir_, NginxHttpSettings{root_->path(), "", "", 0}).release();
    const auto& certs = fenwa::test::SharedTestCertificates();
    tls_ = StartNginxHttp(*tlsDir_, NginxHttpSettings{root_->path(), certs.serverCert, certs.serverKey, plain_->port()})
               .release();
  }
  static void TearDownTestSuite() {
    delete plain_;
    delete tls_;
    delete plainDir_;
    delete tlsDir_;
    delete root_;
  }
  void SetUp() override {
    if (!plain_) {
      if (fenwa::test::UnderCI()) FAIL() << "nginx is not installed (CI=true)";
      GTEST_SKIP() << "nginx is not installed";
    }
    manager_ = new TScConnectionPoolManager;
  }
  void TearDown() override { delete manager_; }

  static void WriteFileBytes(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
  }
  static std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(plain_->port()) + path; }
  static std::string SecureUrl(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(tls_->port()) + path;
  }
  // The access-log lines that hold `text`, once there are at least `atLeast` of them (nginx
  // logs a request after its reply has gone out), or after 2 s.
  static std::vector<std::string> LogLines(const ScratchDir& dir, const std::string& text, size_t atLeast = 1) {
    const auto start = Clock::now();
    for (;;) {
      std::vector<std::string> lines;
      std::istringstream in(fenwa::test::NginxAccessLog(dir));
      for (std::string line; std::getline(in, line);) {
        if (line.find(text) != std::string::npos) lines.push_back(line);
      }
      if (lines.size() >= atLeast || ElapsedMs(start) > 2000) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void Secure(TNxHttpWebRequest& r) {
    r.SetIOHandler(&handler_);
    r.GetSSLOptions()->CA = String(fenwa::test::SharedTestCertificates().caFile);
  }

  static inline ScratchDir* plainDir_ = nullptr;
  static inline ScratchDir* tlsDir_ = nullptr;
  static inline ScratchDir* root_ = nullptr;
  static inline fenwa::test::PeerProcess* plain_ = nullptr;
  static inline fenwa::test::PeerProcess* tls_ = nullptr;
  static inline std::string kib_;
  TScConnectionPoolManager* manager_ = nullptr;
  TTlsIOHandler handler_;
};

TEST_F(NginxHttpTest, KeepAliveReuseThroughThePool) {
  for (int i = 0; i < 3; ++i) {
    Exchange e = Get(Url("/kib.bin?pool"), [](TNxHttpWebRequest& r) { r.SetConnectionGroupName(u"g"); });
    EXPECT_EQ(Text(e.response->ReadAsBytes()), kib_);
  }
  // Without a group every request has a connection of its own.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Text(Get(Url("/kib.bin?private")).response->ReadAsBytes()), kib_);
  auto serial = [](const std::string& line) { return line.substr(0, line.find(' ')); };
  const std::vector<std::string> pooled = LogLines(*plainDir_, "/kib.bin?pool", 3);
  ASSERT_EQ(pooled.size(), 3u);
  EXPECT_EQ(serial(pooled[0]), serial(pooled[2]));
  const std::vector<std::string> privateOnes = LogLines(*plainDir_, "/kib.bin?private", 2);
  ASSERT_EQ(privateOnes.size(), 2u);
  EXPECT_NE(serial(privateOnes[0]), serial(privateOnes[1]));
  // A connection the server closes is not kept.
  EXPECT_EQ(Text(Get(Url("/close"), [](TNxHttpWebRequest& r) { r.SetConnectionGroupName(u"g"); }).response->ReadAsBytes()),
            "bye\n");
  EXPECT_EQ(Text(Get(Url("/kib.bin?after"), [](TNxHttpWebRequest& r) { r.SetConnectionGroupName(u"g"); })
                     .response->ReadAsBytes()),
            kib_);
}

TEST_F(NginxHttpTest, LargeBodiesBothWaysWithTheirLength) {
  const std::string big = Pattern(kLargeBody);
  {
    TNxHttpWebRequest put(String(Url("/up/big.bin")));
    put.SetMethod(rmPUT);
    put.SetReadWriteTimeout(30);
    put.SetContentLength(static_cast<Int64>(big.size()));
    put.WriteBuffer(reinterpret_cast<const Byte*>(big.data()), 0, static_cast<Integer>(big.size()));
    std::unique_ptr<TNxHttpWebResponse> response(put.GetResponse());
    EXPECT_EQ(response->GetStatusNumber() / 100, 2);
  }
  Exchange e = Get(Url("/up/big.bin"), [](TNxHttpWebRequest& r) { r.SetReadWriteTimeout(30); });
  EXPECT_EQ(e.response->GetContentLength(), static_cast<Int64>(big.size()));
  Int64 lastProgress = 0;
  TLambdaEvent<void(TObject*, Int64, Int64, bool&)> progress([&](TObject*, Int64, Int64 current, bool&) { lastProgress = current; });
  e.response->SetOnProgress(progress.Delegate());
  TMemoryStream stream;
  EXPECT_EQ(e.response->ReadToStream(&stream), static_cast<Int64>(big.size()));
  EXPECT_EQ(lastProgress, static_cast<Int64>(big.size()));
  EXPECT_EQ(stream.GetSize(), static_cast<Int64>(big.size()));
  EXPECT_EQ(std::memcmp(stream.GetMemory(), big.data(), big.size()), 0);

  // A chunked upload of 1 MiB, read back whole.
  const std::string mib = big.substr(0, 1 << 20);
  {
    TNxHttpWebRequest put(String(Url("/up/chunked.bin")));
    put.SetMethod(rmPUT);
    put.SetSendChunked(true);
    TMemoryStream source;
    source.WriteBuffer(mib.data(), static_cast<Int64>(mib.size()));
    source.SetPosition(0);
    put.SetRequestStream(&source);
    delete put.GetResponse();
  }
  EXPECT_EQ(Text(Get(Url("/up/chunked.bin")).response->ReadAsBytes()), mib);
  // A chunked reply with its trailer.
  Exchange c = Get(Url("/chunked/up/chunked.bin"));
  EXPECT_EQ(c.response->GetContentLength(), 0);
  EXPECT_EQ(Text(c.response->ReadAsBytes()), mib);
  EXPECT_EQ(c.response->GetResponseHeader(u"X-Fenwa-Trailer").ToUtf8(), "done");
}

TEST_F(NginxHttpTest, RedirectsAndTheirLimit) {
  EXPECT_EQ(Text(Get(Url("/redirect-relative")).response->ReadAsBytes()), kib_);
  Exchange folder = Get(Url("/redirect-folder"));
  EXPECT_EQ(Text(folder.response->ReadAsBytes()), kib_);
  EXPECT_EQ(folder.response->GetResponseUri().ToUtf8(), Url("/kib.bin"));
  // 50 redirects are followed; the 51st fails.
  const size_t before = LogLines(*plainDir_, "GET /loop ", 0).size();
  try {
    Get(Url("/loop"));
    ADD_FAILURE() << "no error";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.GetCode(), 302);
  }
  EXPECT_EQ(LogLines(*plainDir_, "GET /loop ", before + 51).size() - before, 51u);
}

TEST_F(NginxHttpTest, BasicAuthenticationGoesToItsHostOnly) {
  EXPECT_EQ(Text(Get("http://fenwa:s3cret@127.0.0.1:" + std::to_string(plain_->port()) + "/private/kib.bin")
                     .response->ReadAsBytes()),
            kib_);
  try {
    Get(Url("/private/kib.bin"), [](TNxHttpWebRequest& r) {
      r.GetCredentials()->UserName = u"fenwa";
      r.GetCredentials()->Password = u"wrong";
    });
    ADD_FAILURE() << "no error";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.GetCode(), 401);
  }
  // Credentials for 127.0.0.1 do not follow a redirect to 127.0.0.2.
  try {
    Get(Url("/redirect-other-host"), [](TNxHttpWebRequest& r) {
      r.GetCredentials()->UserName = u"fenwa";
      r.GetCredentials()->Password = u"s3cret";
    });
    ADD_FAILURE() << "no error";
  } catch (const HttpException& e) {
    EXPECT_EQ(e.GetCode(), 401);
  }
  const std::vector<std::string> other = LogLines(*plainDir_, "127.0.0.2 \"GET /private/kib.bin");
  ASSERT_FALSE(other.empty());
  EXPECT_NE(other.back().find("401 \"-\""), std::string::npos) << other.back();
}

TEST_F(NginxHttpTest, TlsAndTheRefusedDowngrade) {
  Exchange e = Get(SecureUrl("/kib.bin"), [this](TNxHttpWebRequest& r) { Secure(r); });
  EXPECT_TRUE(e.response->GetIsSecure());
  EXPECT_EQ(Text(e.response->ReadAsBytes()), kib_);
  EXPECT_EQ(Message([&] { Get(SecureUrl("/downgrade"), [this](TNxHttpWebRequest& r) { Secure(r); }); }),
            "A redirect from https to http is refused: " + Url("/kib.bin"));
  Exchange allowed = Get(SecureUrl("/downgrade"), [this](TNxHttpWebRequest& r) {
    Secure(r);
    r.SetAllowInsecureRedirect(true);
  });
  EXPECT_EQ(Text(allowed.response->ReadAsBytes()), kib_);
  EXPECT_FALSE(allowed.response->GetIsSecure());
  // Without an I/O handler there is no TLS.
  EXPECT_EQ(Message([&] { Get(SecureUrl("/kib.bin")); }), "Secure connection is not available");
}

// ---- tinyproxy ----

class ProxiedHttpTest : public NginxHttpTest {
 protected:
  std::unique_ptr<fenwa::test::PeerProcess> Proxy(int allowedPort, const std::string& user) {
    if (fenwa::test::FindProgram("tinyproxy").empty()) return nullptr;
    return fenwa::test::StartTinyproxy(proxyDir_, fenwa::test::TinyproxySettings{allowedPort, user, user.empty() ? "" : "pw"});
  }
  ScratchDir proxyDir_{"fenwa-tinyproxy"};
};

TEST_F(ProxiedHttpTest, ConnectWithAndWithoutCredentials) {
  FENWA_REQUIRE_PROGRAM("tinyproxy");
  for (const std::string user : {"", "proxyuser"}) {
    SCOPED_TRACE(user);
    for (const bool secure : {false, true}) {
      SCOPED_TRACE(secure);
      const auto proxy = Proxy(secure ? tls_->port() : plain_->port(), user);
      const std::string marker = "/kib.bin?via-" + user + (secure ? "-tls" : "-plain");
      Exchange e = Get((secure ? SecureUrl(marker) : Url(marker)), [&](TNxHttpWebRequest& r) {
        if (secure) Secure(r);
        r.GetProxy()->Address = u"127.0.0.1";
        r.GetProxy()->Port = proxy->port();
        r.GetProxy()->GetCredentials()->UserName = String(user);
        r.GetProxy()->GetCredentials()->Password = user.empty() ? u"" : u"pw";
      });
      EXPECT_EQ(Text(e.response->ReadAsBytes()), kib_);
      // The destination never sees the proxy's credentials.
      const std::vector<std::string> lines = LogLines(secure ? *tlsDir_ : *plainDir_, marker);
      ASSERT_EQ(lines.size(), 1u) << fenwa::test::NginxAccessLog(secure ? *tlsDir_ : *plainDir_);
      EXPECT_NE(lines[0].find("\"-\" \"-\""), std::string::npos) << lines[0];
      if (!user.empty()) {
        try {
          Get(Url(marker), [&](TNxHttpWebRequest& r) {
            r.GetProxy()->Address = u"127.0.0.1";
            r.GetProxy()->Port = proxy->port();
            r.GetProxy()->GetCredentials()->UserName = u"proxyuser";
            r.GetProxy()->GetCredentials()->Password = u"wrong";
          });
          ADD_FAILURE() << "no error";
        } catch (const HttpException& ex) {
          // tinyproxy refuses a CONNECT with wrong credentials with 401, not 407.
          EXPECT_TRUE(ex.GetCode() == 407 || ex.GetCode() == 401) << ex.GetCode();
        }
      }
    }
  }
}

}  // namespace
