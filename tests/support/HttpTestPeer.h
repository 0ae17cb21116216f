// An HTTP/1.1 server on a loopback port for what real servers seldom send, and the tunnelling
// script of the HTTP tunnel transport written from its protocol.
//
//   - HttpTestServer: accepts connections on a thread of its own, one thread per connection
//     (at most 64 at a time), reads each request (head and body, by Content-Length or chunked)
//     and hands it to the test's handler, which answers with raw bytes, keeps the connection
//     open or closes it. Every wait is bounded (5 s for a request's bytes); the destructor shuts
//     every socket down and joins every thread.
//   - TunnelScript: a handler that answers the tunnel's c/t/r/w/s/l/x requests and relays the
//     stream to a TCP server (the echo server of NetPeers), with switches for the replies of a
//     broken script.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NetPeers.h"

namespace fenwa::test {

struct HttpTestRequest {
  std::string method, target, version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false;
  std::vector<std::pair<std::string, std::string>> trailers;
  int connection = 0;  // the serial number of the connection it came on
  // The first header of that name (ignoring case); "" when missing.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
  // The value of a query parameter of the target; "" when missing.
  std::string query(const std::string& name) const;
};

class HttpTestConnection {
 public:
  explicit HttpTestConnection(int fd) : fd_(fd) {}
  void send(const std::string& bytes);
  // The connection ends after this request.
  void close() { closing_ = true; }
  // The server answers nothing and waits until the client goes.
  void hold() { holding_ = true; }
  bool closing() const { return closing_; }
  bool holding() const { return holding_; }

 private:
  int fd_;
  bool closing_ = false;
  bool holding_ = false;
};

class HttpTestServer {
 public:
  using Handler = std::function<void(const HttpTestRequest&, HttpTestConnection&)>;
  explicit HttpTestServer(Handler handler);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return listener_.port(); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
  std::vector<HttpTestRequest> received() const;
  int connections() const { return connections_; }

  // A whole reply with a body and Content-Length.
  static std::string Reply(int status, const std::string& reason, const std::string& body,
                           const std::string& extraHeaders = "");

 private:
  void run();
  void serve(int fd, int serial);

  Handler handler_;
  LoopbackListener listener_;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> connections_ = 0;
  mutable std::mutex lock_;
  std::vector<int> open_;  // guarded by lock_
  std::vector<HttpTestRequest> received_;  // guarded by lock_
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// The tunnelling script: relays each tunnel to a TCP port on 127.0.0.1.
class TunnelScript {
 public:
  TunnelScript() = default;
  ~TunnelScript();
  void handle(const HttpTestRequest& request, HttpTestConnection& connection);
  HttpTestServer::Handler handler() {
    return [this](const HttpTestRequest& r, HttpTestConnection& c) { handle(r, c); };
  }

  // Settings of the test reply.
  int tunnelPort = 5021;
  int keepAliveSeconds = 60;
  // The first n test requests get "ER:not ready" (the script is still starting).
  std::atomic<int> notReadyTests = 0;
  // Every later reply to this action letter has the given body instead of the real one.
  void replaceReply(char action, const std::string& body);

  int count(char action) const;
  // The write requests' body sizes, in order.
  std::vector<size_t> writeSizes() const;
  std::vector<HttpTestRequest> requests() const;

 private:
  struct Tunnel {
    int fd = -1;
  };
  int tunnelFd(const HttpTestRequest& request);

  mutable std::mutex lock_;
  std::map<char, std::string> replaced_;
  std::map<int, Tunnel> tunnels_;     // by tunnel port
  std::map<std::string, int> byId_;   // connection id -> tunnel port
  std::map<char, int> counts_;
  std::vector<size_t> writeSizes_;
  std::vector<HttpTestRequest> requests_;
  int nextPort_ = 0;
};

}  // namespace fenwa::test
