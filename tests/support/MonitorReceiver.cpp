/*
 * Accepts connections on a background thread and serves each until it ends before taking the next.
 * Received bytes go into that connection's raw record and into a local buffer, from which complete
 * messages are decoded. The test's thread copies the results out or sleeps on changed_, which is
 * signalled after a chunk is handled and when a connection ends; lock_ guards the results that
 * both threads touch.
 */
#include "MonitorReceiver.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace fenwa::test {

MonitorReceiver::MonitorReceiver() { thread_ = std::thread([this] { run(); }); }

// stopping_ is set before the connection is shut down; otherwise run would go on to accept another
// one and the join would not end.
MonitorReceiver::~MonitorReceiver() {
  stopping_ = true;
  dropConnection();
  thread_.join();
}

void MonitorReceiver::run() {
  int connection = 0;
  while (!stopping_) {
    const int fd = listener_.accept(50);
    if (fd < 0) continue;
    serve(fd, connection++);
  }
}

void MonitorReceiver::serve(int fd, int connection) {
  {
    std::lock_guard guard(lock_);
    bytes_.emplace_back();
    current_ = fd;
  }
  TBytes pending;
  Byte chunk[4096];
  while (!stopping_) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 50) <= 0) continue;
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    pending.insert(pending.end(), chunk, chunk + got);
    std::lock_guard guard(lock_);
    bytes_.back().insert(bytes_.back().end(), chunk, chunk + got);
    // Every complete message at the front of `pending` is taken; a truncated one waits for more.
    std::size_t used = 0;
    // If 30 bytes hold messages of 12 and 10 bytes and the start of a third, used stops at 22 and
    // the last 8 bytes stay in pending.
    while (used < pending.size() && error_.empty()) {
      TBytesUnPacker unpacker(pending.data() + used, pending.size() - used);
      try {
        std::shared_ptr<TMonitorMessage> message = ReadMonitorMessage(unpacker);
        used += unpacker.offset();
        if (message->MessageType == mtProbe)
          ++probes_;
        else
          messages_.push_back({connection, std::move(message)});
      } catch (const TTruncatedMessage&) {
        break;
      } catch (const Exception& e) {
        // error_ is not cleared again, so decoding stops for later connections too, while their
        // raw bytes are still recorded.
        error_ = e.what();
      }
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
    changed_.notify_all();
  }
  // Resetting current_ and closing under one lock keeps dropConnection from shutting down a
  // descriptor number that was closed and reused.
  std::lock_guard guard(lock_);
  current_ = -1;
  close(fd);
  changed_.notify_all();
}

bool MonitorReceiver::waitFor(std::size_t count, int timeoutMs) {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return messages_.size() >= count; });
}

bool MonitorReceiver::waitForClose(int timeoutMs) {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return current_ < 0; });
}

std::vector<MonitorReceiver::Received> MonitorReceiver::messages() {
  std::lock_guard guard(lock_);
  return messages_;
}

TBytes MonitorReceiver::bytes(int connection) {
  std::lock_guard guard(lock_);
  return connection < static_cast<int>(bytes_.size()) ? bytes_[static_cast<std::size_t>(connection)] : TBytes();
}

int MonitorReceiver::connections() {
  std::lock_guard guard(lock_);
  return static_cast<int>(bytes_.size());
}

int MonitorReceiver::probes() {
  std::lock_guard guard(lock_);
  return probes_;
}

std::string MonitorReceiver::error() {
  std::lock_guard guard(lock_);
  return error_;
}

void MonitorReceiver::dropConnection() {
  std::lock_guard guard(lock_);
  if (current_ >= 0) shutdown(current_, SHUT_RDWR);
}

}  // namespace fenwa::test
