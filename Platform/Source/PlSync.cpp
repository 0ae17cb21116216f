/*
 * Wraps a recursive pthread mutex and a condition-variable event, plus millisecond clock and sleep
 * helpers. The critical section records its owner and nesting depth while the mutex is held, so
 * Leave can assert who is leaving. The event keeps its flag under a lock, so a signal set before
 * the wait is not lost.
 */
#include "PlSync.h"

#include <chrono>
#include <thread>

#include "PlExceptions.h"
#include "PlThreads.h"

TCriticalSection::TCriticalSection() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&FMutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

TCriticalSection::~TCriticalSection() { pthread_mutex_destroy(&FMutex); }

void TCriticalSection::Enter() {
  pthread_mutex_lock(&FMutex);
  Entered();
}

void TCriticalSection::Leave() {
  PL_ASSERT_MSG(FOwner.load(std::memory_order_relaxed) == GetCurrentThreadId(),
                "Critical section left by a thread that does not hold it");
  // Cleared before the unlock, since a later store could overwrite the next owner's id. After two
  // Enters, the first Leave gives depth 1 and keeps the owner.
  if (--FDepth == 0) FOwner.store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&FMutex);
}

bool TCriticalSection::TryEnter() {
  if (pthread_mutex_trylock(&FMutex) != 0) return false;
  Entered();
  return true;
}

void TCriticalSection::Entered() {
  FOwner.store(GetCurrentThreadId(), std::memory_order_relaxed);
  ++FDepth;
}

TEvent::TEvent(bool manualReset, bool initialState) : FManualReset(manualReset), FSignaled(initialState) {}

void TEvent::SetEvent() {
  // Notifying under the lock lets a released waiter free the event as soon as it returns.
  std::lock_guard lock(FLock);
  FSignaled = true;
  if (FManualReset) {
    FChanged.notify_all();
  } else {
    // One waiter suffices because it consumes the signal; two SetEvent calls before any wait still
    // release just one.
    FChanged.notify_one();
  }
}

void TEvent::ResetEvent() {
  std::lock_guard lock(FLock);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(Cardinal timeout) {
  std::unique_lock lock(FLock);
  const auto signaled = [this] { return FSignaled; };
  if (timeout == INFINITE) {
    FChanged.wait(lock, signaled);
  } else if (!FChanged.wait_for(lock, std::chrono::milliseconds(timeout), signaled)) {
    return wrTimeout;
  }
  if (!FManualReset) FSignaled = false;
  return wrSignaled;
}

Cardinal GetTickCount() { return static_cast<Cardinal>(GetTickCount64()); }

UInt64 GetTickCount64() {
  using namespace std::chrono;
  // Steady time ignores wall-clock changes, but its epoch is arbitrary, so only differences are
  // meaningful.
  return static_cast<UInt64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(Cardinal milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
