// Synchronisation objects, interlocked counters and clocks of the platform layer.
//
// `TCriticalSection` is recursive, as the framework's: the owning thread may enter it again and
// must leave it as often. It also meets the standard Lockable requirements (lock/unlock/try_lock),
// so std::lock_guard and std::unique_lock can hold it for a scope.
//
// `TEvent` is a manual-reset or auto-reset event. A manual-reset event stays signalled until
// ResetEvent and releases every waiter; an auto-reset event releases one waiter and resets
// itself as that waiter returns. Timeouts are milliseconds; INFINITE waits without limit.
//
// GetTickCount and GetTickCount64 count milliseconds of the monotonic clock; the 32-bit count
// wraps after about 49.7 days, so differences of ticks are taken in unsigned 32-bit arithmetic.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <type_traits>

#include "PlObject.h"

inline constexpr Cardinal INFINITE = 0xFFFFFFFF;

enum TWaitResult : Byte { wrSignaled, wrTimeout, wrAbandoned, wrError };

class TCriticalSection : public TObject {
  PL_CLASS(TCriticalSection, TObject)
public:
  TCriticalSection();
  ~TCriticalSection() override;

  void Enter();
  // Leaving a section that the calling thread does not hold fails an assertion.
  void Leave();
  bool TryEnter();
  void Acquire() { Enter(); }
  void Release() { Leave(); }

  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

private:
  void Entered();

  pthread_mutex_t FMutex;
  // The holder (0: none) and how often it entered. Leave checks the holder itself rather than
  // unlocking a mutex the caller does not hold. Only the holder writes either while it holds the
  // mutex, so a thread reads its own id in FOwner exactly when it holds the section.
  std::atomic<NativeUInt> FOwner = 0;
  Integer FDepth = 0;
};

class TEvent : public TObject {
  PL_CLASS(TEvent, TObject)
public:
  explicit TEvent(bool manualReset = true, bool initialState = false);

  void SetEvent();
  void ResetEvent();
  // wrSignaled when the event was (or became) signalled within the timeout, else wrTimeout.
  TWaitResult WaitFor(Cardinal timeout = INFINITE);
  bool GetManualReset() const { return FManualReset; }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  const bool FManualReset;
  bool FSignaled;
};

// A manual-reset event created non-signalled.
class TSimpleEvent : public TEvent {
  PL_CLASS(TSimpleEvent, TEvent)
public:
  TSimpleEvent() : TEvent(true, false) {}
};

// Atomic read-modify-write on plain 32-bit and 64-bit variables. Increment, Decrement and Add
// return the new value; Exchange and CompareExchange the value the target held before.
class TInterlocked {
public:
  static Integer Increment(Integer& target) { return Add(target, 1); }
  static Int64 Increment(Int64& target) { return Add(target, 1); }
  static Integer Decrement(Integer& target) { return Add(target, -1); }
  static Int64 Decrement(Int64& target) { return Add(target, -1); }
  static Integer Add(Integer& target, Integer increment) { return AddTo(target, increment); }
  static Int64 Add(Int64& target, Int64 increment) { return AddTo(target, increment); }
  static Integer Exchange(Integer& target, Integer value) { return std::atomic_ref(target).exchange(value); }
  static Int64 Exchange(Int64& target, Int64 value) { return std::atomic_ref(target).exchange(value); }
  // Stores value when the target equals comparand.
  static Integer CompareExchange(Integer& target, Integer value, Integer comparand) {
    return CompareExchangeOn(target, value, comparand);
  }
  static Int64 CompareExchange(Int64& target, Int64 value, Int64 comparand) {
    return CompareExchangeOn(target, value, comparand);
  }

private:
  // Wraps around on overflow, as the processor's locked add does.
  template <class T> static T AddTo(T& target, T increment) {
    using U = std::make_unsigned_t<T>;
    std::atomic_ref<U> ref(reinterpret_cast<U&>(target));
    return static_cast<T>(ref.fetch_add(static_cast<U>(increment)) + static_cast<U>(increment));
  }
  template <class T> static T CompareExchangeOn(T& target, T value, T comparand) {
    std::atomic_ref(target).compare_exchange_strong(comparand, value);
    return comparand;
  }
};

// The framework's intrinsic forms: the new value.
inline Integer AtomicIncrement(Integer& target, Integer increment = 1) { return TInterlocked::Add(target, increment); }
inline Int64 AtomicIncrement(Int64& target, Int64 increment = 1) { return TInterlocked::Add(target, increment); }
inline Integer AtomicDecrement(Integer& target, Integer decrement = 1) {
  return TInterlocked::Add(target, static_cast<Integer>(0u - static_cast<Cardinal>(decrement)));
}
inline Int64 AtomicDecrement(Int64& target, Int64 decrement = 1) {
  return TInterlocked::Add(target, static_cast<Int64>(0ull - static_cast<UInt64>(decrement)));
}

Cardinal GetTickCount();
UInt64 GetTickCount64();
// Suspends the calling thread for at least the given milliseconds.
void Sleep(Cardinal milliseconds);
