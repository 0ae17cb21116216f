// The scripted HTTP server and the tunnelling script of the tests.
#include "HttpTestPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fenwa::test {

namespace {

constexpr int kReadTimeoutMs = 5000;
constexpr int kMaxConnections = 64;
constexpr size_t kMaxBody = 64u << 20;

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Trim(const std::string& s) {
  size_t from = s.find_first_not_of(" \t");
  if (from == std::string::npos) return "";
  size_t to = s.find_last_not_of(" \t");
  return s.substr(from, to - from + 1);
}

// Buffered reads of one socket, each bounded by the read timeout.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}
  // False at the end of the connection or after the timeout.
  bool fill() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, kReadTimeoutMs) <= 0) return false;
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  bool line(std::string& out) {
    for (;;) {
      const size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        out = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      if (buffer_.size() > 65536 || !fill()) return false;
    }
  }
  bool bytes(size_t count, std::string& out) {
    while (buffer_.size() < count) {
      if (!fill()) return false;
    }
    out.append(buffer_, 0, count);
    buffer_.erase(0, count);
    return true;
  }
  bool waitClosed() {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) < 0) return true;
      if (p.revents) {
        char chunk[4096];
        if (recv(fd_, chunk, sizeof(chunk), 0) <= 0) return true;
      }
      if (stop_ && *stop_) return true;
    }
  }
  const std::atomic<bool>* stop_ = nullptr;

 private:
  int fd_;
  std::string buffer_;
};

bool ReadHeaders(Reader& reader, std::vector<std::pair<std::string, std::string>>& into) {
  std::string line;
  for (int count = 0; count < 200; ++count) {
    if (!reader.line(line)) return false;
    if (line.empty()) return true;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    into.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
  }
  return false;
}

}  // namespace

// ---- HttpTestRequest ----

std::string HttpTestRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameIgnoringCase(key, name)) return value;
  }
  return "";
}

bool HttpTestRequest::hasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return SameIgnoringCase(h.first, name); });
}

std::string HttpTestRequest::query(const std::string& name) const {
  const size_t q = target.find('?');
  if (q == std::string::npos) return "";
  std::string rest = target.substr(q + 1);
  size_t from = 0;
  while (from <= rest.size()) {
    size_t end = rest.find('&', from);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(from, end - from);
    const size_t eq = part.find('=');
    if (part.substr(0, eq) == name) return eq == std::string::npos ? "" : part.substr(eq + 1);
    from = end + 1;
  }
  return "";
}

// ---- HttpTestConnection ----

void HttpTestConnection::send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// ---- HttpTestServer ----

HttpTestServer::HttpTestServer(Handler handler) : handler_(std::move(handler)) {
  acceptor_ = std::thread([this] { run(); });
}

HttpTestServer::~HttpTestServer() {
  stopping_ = true;
  shutdown(listener_.fd(), SHUT_RDWR);
  acceptor_.join();
  {
    std::lock_guard guard(lock_);
    for (int fd : open_) shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& worker : workers_) worker.join();
}

std::string HttpTestServer::Reply(int status, const std::string& reason, const std::string& body,
                                  const std::string& extraHeaders) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + extraHeaders + "\r\n" + body;
}

std::vector<HttpTestRequest> HttpTestServer::received() const {
  std::lock_guard guard(lock_);
  return received_;
}

void HttpTestServer::run() {
  while (!stopping_) {
    const int fd = listener_.accept(200);
    if (fd < 0) continue;
    if (static_cast<int>(workers_.size()) >= kMaxConnections) {
      close(fd);
      continue;
    }
    const int serial = ++connections_;
    {
      std::lock_guard guard(lock_);
      open_.push_back(fd);
    }
    workers_.emplace_back([this, fd, serial] { serve(fd, serial); });
  }
}

void HttpTestServer::serve(int fd, int serial) {
  Reader reader(fd);
  reader.stop_ = &stopping_;
  for (;;) {
    HttpTestRequest request;
    request.connection = serial;
    std::string line;
    if (!reader.line(line)) break;
    const size_t a = line.find(' ');
    const size_t b = line.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos) break;
    request.method = line.substr(0, a);
    request.target = line.substr(a + 1, b - a - 1);
    request.version = line.substr(b + 1);
    if (!ReadHeaders(reader, request.headers)) break;
    bool ok = true;
    if (SameIgnoringCase(request.header("Transfer-Encoding"), "chunked")) {
      request.chunked = true;
      for (;;) {
        if (!reader.line(line)) {
          ok = false;
          break;
        }
        const size_t size = std::stoul(line.substr(0, line.find(';')), nullptr, 16);
        if (size == 0) {
          ok = ReadHeaders(reader, request.trailers);
          break;
        }
        std::string crlf;
        if (request.body.size() + size > kMaxBody || !reader.bytes(size, request.body) || !reader.bytes(2, crlf) ||
            crlf != "\r\n") {
          ok = false;
          break;
        }
      }
    } else if (!request.header("Content-Length").empty()) {
      const size_t length = std::stoul(request.header("Content-Length"));
      ok = length <= kMaxBody && reader.bytes(length, request.body);
    }
    if (!ok) break;
    {
      std::lock_guard guard(lock_);
      received_.push_back(request);
    }
    HttpTestConnection connection(fd);
    handler_(request, connection);
    if (connection.holding()) {
      reader.waitClosed();
      break;
    }
    if (connection.closing()) break;
  }
  {
    std::lock_guard guard(lock_);
    open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
  }
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

// ---- TunnelScript ----

TunnelScript::~TunnelScript() {
  for (auto& [port, tunnel] : tunnels_) {
    if (tunnel.fd >= 0) close(tunnel.fd);
  }
}

int TunnelScript::count(char action) const {
  std::lock_guard guard(lock_);
  const auto found = counts_.find(action);
  return found == counts_.end() ? 0 : found->second;
}

std::vector<size_t> TunnelScript::writeSizes() const {
  std::lock_guard guard(lock_);
  return writeSizes_;
}

std::vector<HttpTestRequest> TunnelScript::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

void TunnelScript::replaceReply(char action, const std::string& body) {
  std::lock_guard guard(lock_);
  replaced_[action] = body;
}

int TunnelScript::tunnelFd(const HttpTestRequest& request) {
  const int port = std::atoi(request.query("port").c_str());
  const auto found = tunnels_.find(port);
  return found == tunnels_.end() ? -1 : found->second.fd;
}

void TunnelScript::handle(const HttpTestRequest& request, HttpTestConnection& connection) {
  const std::string action = request.query("a");
  const char letter = action.size() == 1 ? action[0] : '?';
  std::string reply = "OK:";
  {
    std::lock_guard guard(lock_);
    ++counts_[letter];
    requests_.push_back(request);
    if (letter == 'w') writeSizes_.push_back(request.body.size());
  }
  if (letter == 'c') {
    // The script's run: the tunnel to the database host opens and lives on after the request.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(request.query("p").c_str())));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (request.query("s") != "127.0.0.1" || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      connection.send(HttpTestServer::Reply(200, "OK", "ER:cannot reach the database host"));
      connection.close();
      return;
    }
    {
      std::lock_guard guard(lock_);
      const int port = tunnelPort + nextPort_++;
      tunnels_[port].fd = fd;
      byId_[request.query("id")] = port;
    }
    connection.hold();
    return;
  }
  std::unique_lock guard(lock_);
  if (const auto replaced = replaced_.find(letter); replaced != replaced_.end()) {
    guard.unlock();
    connection.send(HttpTestServer::Reply(200, "OK", replaced->second));
    return;
  }
  switch (letter) {
    case 't': {
      if (notReadyTests > 0) {
        --notReadyTests;
        reply = "ER:not ready";
        break;
      }
      const auto found = byId_.find(request.query("id"));
      if (found == byId_.end()) {
        reply = "ER:no such tunnel";
        break;
      }
      reply += std::to_string(found->second) + "\n" + std::to_string(keepAliveSeconds) + "\n";
      break;
    }
    case 'r': {
      const int fd = tunnelFd(request);
      guard.unlock();
      if (fd < 0) {
        reply = "ER:no such tunnel";
        break;
      }
      char chunk[65536];
      for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0) break;
        reply.append(chunk, static_cast<size_t>(n));
      }
      break;
    }
    case 'w': {
      const int fd = tunnelFd(request);
      guard.unlock();
      if (fd < 0) {
        reply = "ER:no such tunnel";
        break;
      }
      size_t sent = 0;
      while (sent < request.body.size()) {
        const ssize_t n = ::send(fd, request.body.data() + sent, request.body.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      break;
    }
    case 's': {
      const int fd = tunnelFd(request);
      guard.unlock();
      pollfd p{fd, POLLIN, 0};
      if (fd < 0 || poll(&p, 1, 200) <= 0) reply = "NO:";
      break;
    }
    case 'l':
      break;
    case 'x': {
      const int port = std::atoi(request.query("port").c_str());
      if (const auto found = tunnels_.find(port); found != tunnels_.end()) {
        close(found->second.fd);
        tunnels_.erase(found);
      }
      break;
    }
    default:
      reply = "ER:unknown action";
      break;
  }
  if (guard.owns_lock()) guard.unlock();
  connection.send(HttpTestServer::Reply(200, "OK", reply));
}

}  // namespace fenwa::test
