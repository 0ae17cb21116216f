// A TCP relay on a free loopback port that forwards to a loopback target and, when told, breaks
// the stream the way a failing network does, for the tests of a connection lost in the middle of
// an operation. Each accepted connection is relayed on a thread of its own; the destructor stops
// them all (bounded: every wait is a poll of at most 50 ms).
//
//   - Cut::OnSend: the next bytes the client sends are dropped and both sides are closed.
//   - Cut::OnReply: the client's request goes through; the server's next reply is dropped and
//     both sides are closed.
//   - Cut::AfterBytes: `bytes` more bytes of replies go through, then both sides are closed.
//   - Cut::StallThenCut: nothing goes either way for `stallMs`, then both sides are closed.
// An armed cut ends the first connection that meets it and is then spent: a reconnect through
// the proxy goes through, as after a passing network failure.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NetPeers.h"

namespace fenwa::test {

class CuttingProxy {
 public:
  enum class Cut { None, OnSend, OnReply, AfterBytes, StallThenCut };

  CuttingProxy(std::string targetHost, int targetPort);
  ~CuttingProxy();
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  int port() const { return listener_.port(); }
  void arm(Cut cut, std::size_t bytes = 0, int stallMs = 0);
  // Connections relayed so far, and how many of them a cut ended.
  int connections() const { return connections_; }
  int cuts() const { return cuts_; }

 private:
  void acceptLoop();
  void relay(int client);
  void fired();

  std::string host_;
  int targetPort_;
  LoopbackListener listener_;
  std::atomic<bool> stopping_ = false;
  std::atomic<Cut> cut_ = Cut::None;
  std::atomic<std::size_t> bytes_ = 0;
  std::atomic<int> stallMs_ = 0;
  std::atomic<int> connections_ = 0;
  std::atomic<int> cuts_ = 0;
  std::mutex lock_;
  std::vector<std::thread> relays_;  // guarded by lock_
  std::thread acceptor_;
};

}  // namespace fenwa::test
