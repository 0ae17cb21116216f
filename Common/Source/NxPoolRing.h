// The idle ring of a connection pool, shared by the pools of engine connections
// (NxConnectionPool) and of secure connections (NxSecureConnection): the connections waiting
// for reuse with their return stamps, the places of the connections handed out, and the
// arithmetic of the validation passes.
//
// Counting: every connection of a pool is either idle in the ring or covered by a place (handed
// out, or out of the ring for a check); a place may also be held by a requester that has no
// connection yet. Places never exceed the pool's size, so the ring always has room for a
// connection that comes back. The place count lives with the pool (its callers read it there);
// the ring changes it under FLockTaken.
//
// Locks: FLockPooled (the ring) before FLockTaken (the places and hBusy); FLockVersion (the
// return stamps, the statistics and whatever counters the pool guards with it) is held alone.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "NxFunctions.h"
#include "PlExceptions.h"
#include "PlSync.h"

template <class T> class TNxPoolRing {
public:
  // `places`: the pool's count of places taken.
  TNxPoolRing(Integer maxPoolSize, std::atomic<Integer>& places)
      : FMaxPoolSize(maxPoolSize),
        FItems(static_cast<std::size_t>(std::max<Integer>(maxPoolSize, 1)), nullptr),
        FStamps(FItems.size(), 0),
        FPlaces(places) {}

  void Reserve() {
    std::lock_guard taken(FLockTaken);
    if (++FPlaces >= FMaxPoolSize) hBusy.ResetEvent();
  }

  void ReleasePlace() {
    std::lock_guard taken(FLockTaken);
    --FPlaces;
    hBusy.SetEvent();
  }

  // Waits up to `maxWait` ms of `tickCount`'s clock for a free place and takes it; False when
  // none came. The wait goes in steps, so that a clock other than the system's is read again
  // as it moves. A place held for a moment by a check of a validation pass is waited for again,
  // up to the same limit.
  bool WaitAndReserve(Cardinal maxWait, Cardinal (*tickCount)() = &GetTickCount) {
    constexpr Cardinal kStep = 50;
    const Cardinal start = tickCount();
    for (;;) {
      const Cardinal waited = GetTickInterval(start, tickCount());
      const Cardinal left = waited < maxWait ? maxWait - waited : 0;
      if (hBusy.WaitFor(std::min(left, kStep)) == wrSignaled) {
        std::lock_guard taken(FLockTaken);
        if (FPlaces < FMaxPoolSize) {
          Reserve();
          return true;
        }
      }
      if (left == 0) return false;
    }
  }

  // The oldest idle connection and its stamp; with `reserve`, only when a place is free, which
  // it takes.
  bool Take(T*& item, Integer& stamp, bool reserve) {
    std::lock_guard pooled(FLockPooled);
    std::unique_lock taken(FLockTaken, std::defer_lock);
    if (reserve) taken.lock();
    item = nullptr;
    if ((reserve && FPlaces >= FMaxPoolSize) || FCount == 0) return false;
    const auto head = static_cast<std::size_t>(FHead);
    item = FItems[head];
    stamp = FStamps[head];
    FItems[head] = nullptr;
    FHead = (FHead + 1) % Capacity();
    --FCount;
    ++FTakes;
    if (reserve) Reserve();
    return true;
  }

  // Puts a connection back at the tail and gives its place back.
  void Return(T* item, Integer stamp) {
    {
      std::lock_guard pooled(FLockPooled);
      PL_ASSERT_MSG(FCount < Capacity(), "the idle ring has room for a returning connection");
      const auto tail = static_cast<std::size_t>(FTail);
      FItems[tail] = item;
      FStamps[tail] = stamp;
      FTail = (FTail + 1) % Capacity();
      ++FCount;
      ReleasePlace();
    }
  }

  // The stamp of a connection coming back.
  Integer NextStamp() {
    std::lock_guard guard(FLockVersion);
    return ++FVersion;
  }

  // One validation pass. `keep` (item, stamp, recent, old) decides on each connection that was
  // idle at the start: `old` is the stamp count eight passes ago (a stamp at or below it has
  // been idle through all of them), `recent` the count at the last pass. `free` (item) frees a
  // connection and gives its place back. A surplus of idle connections above `minPoolSize`
  // noted at a pass is worked off by an eighth (rounded up from six) at the next one, from the
  // head of the ring.
  template <class Keep, class Free> void Validate(Integer minPoolSize, Keep keep, Free free) {
    Integer recent, old;
    {
      std::lock_guard guard(FLockVersion);
      recent = FStatistics[0];
      old = FStatistics[7];
      for (std::size_t i = FStatistics.size() - 1; i > 0; --i) FStatistics[i] = FStatistics[i - 1];
      FStatistics[0] = FVersion;
    }
    const Integer toFree = (FDoomed + 6) / 8;
    UInt64 walkEnd;
    {
      std::lock_guard pooled(FLockPooled);
      FDoomed = FCount - minPoolSize - toFree;
      walkEnd = FTakes + static_cast<UInt64>(FCount);
    }
    // The walk visits the connections that were idle at its start: exactly the next takes from
    // the head until FTakes reaches walkEnd, whether the walk or a requester makes them.
    Integer freed = 0;
    for (;;) {
      T* item = nullptr;
      Integer stamp = 0;
      {
        std::lock_guard pooled(FLockPooled);
        if (FTakes >= walkEnd || !Take(item, stamp, true)) break;
      }
      if (keep(item, stamp, recent, old)) {
        Return(item, stamp);
      } else {
        free(item);
        ++freed;
      }
    }
    for (; freed < toFree; ++freed) {
      T* item = nullptr;
      Integer stamp = 0;
      if (!Take(item, stamp, true)) break;
      free(item);
    }
  }

  // Frees every idle connection, each holding a place while it goes, so that no new connection
  // is opened beside it.
  template <class Free> void Clear(Free free) {
    T* item = nullptr;
    Integer stamp = 0;
    while (Take(item, stamp, true)) free(item);
  }

  Integer Pooled() {
    std::lock_guard pooled(FLockPooled);
    return FCount;
  }
  Integer Total() {
    std::lock_guard pooled(FLockPooled);
    std::lock_guard taken(FLockTaken);
    return FPlaces + FCount;
  }
  Integer Doomed() const { return FDoomed; }
  Integer Capacity() const { return static_cast<Integer>(FItems.size()); }
  TCriticalSection& LockTaken() { return FLockTaken; }
  TCriticalSection& LockVersion() { return FLockVersion; }

private:
  const Integer FMaxPoolSize;
  std::vector<T*> FItems;  // the ring
  std::vector<Integer> FStamps;
  std::atomic<Integer>& FPlaces;  // changed under FLockTaken
  Integer FCount = 0;
  Integer FHead = 0;
  Integer FTail = 0;
  UInt64 FTakes = 0;  // connections ever taken from the head
  Integer FVersion = 0;
  std::array<Integer, 8> FStatistics = {};  // FVersion at the last 8 passes, newest first
  std::atomic<Integer> FDoomed = 0;  // written by the passes, read by anyone
  TEvent hBusy{true, true};
  TCriticalSection FLockPooled;
  TCriticalSection FLockTaken;
  TCriticalSection FLockVersion;
};
