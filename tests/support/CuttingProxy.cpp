/*
 * Carries bytes between each accepted client and a new connection to the target until a side
 * closes, a send fails, the proxy stops or an armed cut ends it. One thread accepts clients and
 * starts a relay thread for each. The relays take the cut from a shared atomic in every round, so
 * a test can arm one while traffic runs.
 */
#include "CuttingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace fenwa::test {

namespace {

constexpr int kPollMs = 50;
constexpr std::size_t kChunk = 16384;

int ConnectTo(const std::string& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error return instead of a SIGPIPE, which by default would end the test program.
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

CuttingProxy::CuttingProxy(std::string targetHost, int targetPort)
    : host_(std::move(targetHost)), targetPort_(targetPort), listener_(AF_INET) {
  if (host_.rfind("127.", 0) != 0) throw std::invalid_argument("the proxy relays to loopback targets only");
  acceptor_ = std::thread([this] { acceptLoop(); });
}

CuttingProxy::~CuttingProxy() {
  stopping_ = true;
  // The acceptor goes first: after its join no relay can be added while the list is being joined.
  acceptor_.join();
  std::lock_guard guard(lock_);
  for (std::thread& relay : relays_) relay.join();
}

void CuttingProxy::arm(Cut cut, std::size_t bytes, int stallMs) {
  // The cut is stored last, so a relay that sees it also finds its byte count and stall time.
  bytes_ = bytes;
  stallMs_ = stallMs;
  cut_ = cut;
}

void CuttingProxy::acceptLoop() {
  while (!stopping_) {
    const int client = listener_.accept(kPollMs);
    if (client < 0) continue;
    ++connections_;
    std::lock_guard guard(lock_);
    relays_.emplace_back([this, client] { relay(client); });
  }
}

void CuttingProxy::fired() {
  ++cuts_;
  cut_ = Cut::None;
}

void CuttingProxy::relay(int client) {
  const int server = ConnectTo(host_, targetPort_);
  if (server < 0) {
    ::close(client);
    return;
  }
  const int on = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::vector<char> buffer(kChunk);
  bool requestSeen = false;  // for OnReply: a request went through after the cut was armed
  for (;;) {
    if (stopping_) break;
    const Cut cut = cut_;
    if (cut == Cut::StallThenCut) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stallMs_.load());
      while (!stopping_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      fired();
      break;
    }
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(fds, 2, kPollMs) <= 0) continue;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
      if (got <= 0) break;
      if (cut == Cut::OnSend) {
        fired();
        break;
      }
      if (cut == Cut::OnReply) requestSeen = true;
      if (!SendAll(server, buffer.data(), static_cast<std::size_t>(got))) break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      std::size_t limit = buffer.size();
      // With 10 bytes left and a reply of 16, this round reads 10 and brings bytes_ to 0; the cut
      // comes when the other 6 make the socket readable again and limit is 0.
      if (cut == Cut::AfterBytes) limit = std::min(limit, bytes_.load());
      if (cut == Cut::OnReply && requestSeen) {
        fired();
        break;
      }
      if (limit == 0) {
        fired();
        break;
      }
      const ssize_t got = ::recv(server, buffer.data(), limit, 0);
      if (got <= 0) break;
      if (cut == Cut::AfterBytes) bytes_ -= static_cast<std::size_t>(got);
      if (!SendAll(client, buffer.data(), static_cast<std::size_t>(got))) break;
    }
  }
  ::close(client);
  ::close(server);
}

}  // namespace fenwa::test
