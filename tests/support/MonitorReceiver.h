// A test receiver of the SQL monitor's stream: it listens on a free loopback port, accepts one
// connection at a time on a thread of its own and decodes what arrives with the messages' Read
// (MonitorWire.h). It keeps every message but the probes in arrival order with the number of
// the connection it came on, the raw bytes of each connection, and the first decoding error.
// Bounded: every wait takes a time limit, and the destructor stops the thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MonitorWire.h"
#include "NetPeers.h"

namespace fenwa::test {

class MonitorReceiver {
 public:
  struct Received {
    int connection;  // 0 for the first connection accepted, then 1, ...
    std::shared_ptr<TMonitorMessage> message;
  };

  MonitorReceiver();
  ~MonitorReceiver();
  MonitorReceiver(const MonitorReceiver&) = delete;
  MonitorReceiver& operator=(const MonitorReceiver&) = delete;

  int port() const { return listener_.port(); }
  // Waits until `count` messages (probes not counted) arrived; false at the time limit.
  bool waitFor(std::size_t count, int timeoutMs = 5000);
  // Waits until the current connection has ended (the peer closed it); false at the limit.
  bool waitForClose(int timeoutMs = 5000);
  std::vector<Received> messages();
  TBytes bytes(int connection);
  int connections();
  int probes();
  std::string error();
  // Ends the current connection from this side.
  void dropConnection();

  // The message as a type; std::runtime_error when it is of another.
  template <class T> static T& as(const Received& r) {
    T* message = dynamic_cast<T*>(r.message.get());
    if (message == nullptr) throw std::runtime_error("monitor message of another type");
    return *message;
  }

 private:
  void run();
  void serve(int fd, int connection);

  LoopbackListener listener_;
  std::atomic<bool> stopping_ = false;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Received> messages_;  // guarded by lock_
  std::vector<TBytes> bytes_;       // guarded by lock_
  int probes_ = 0;                  // guarded by lock_
  int current_ = -1;                // guarded by lock_: the connection being served
  std::string error_;               // guarded by lock_
  std::thread thread_;
};

}  // namespace fenwa::test
