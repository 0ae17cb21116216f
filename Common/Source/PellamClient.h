// The client of the external SQL monitor application: one per process (GetPellam). Monitor
// components hand it events on any thread; it turns each into a wire message (PellamMessages.h)
// in a ring of 1001 slots (so at most 1000 messages wait), and one sender thread connects,
// reconnects and writes them in order through a TSocketMessagePacker.
//
// Producers never wait for the network (except, inside a plug-in library, up to 1000 ms for the
// sender's first connection decision when it starts). A message that finds the ring full is
// dropped and counted; the sender reports the count in a notice (event type 16) that it writes
// just before the next message the receiver gets. A message that cannot be sent because the
// connection is down, or the reconnect delay has not passed, is freed and lost. Every new
// connection begins with the start-up notice; the finished notice never opens a connection and
// closes the one it is sent on. A write that fails closes the connection: later messages
// reconnect after the delay.
//
// Threads and locks. FAddEventLock guards the ring's tail, the drop count, the settings and the
// start-up notice's creation; producers take it, the sender takes it only to copy the settings.
// The tail and the head are atomics: the sender alone reads slots from the head and advances it,
// reading the tail with acquire order; a producer writes a slot before it publishes the tail.
// Event ids come from an atomic counter. The sender alone uses the packer and its connection.
#pragma once

#include <array>
#include <atomic>

#include "PellamMessages.h"
#include "PlSync.h"
#include "PlThreads.h"

// How a monitor describes one event.
struct TMonitorEvent {
  Cardinal EventID = 0;  // 0 on entry to a start; the assigned id afterwards
  Integer EventType = 0;
  Integer ObjectID = 0;
  String ObjectName;
  Integer ObjectType = 0;
  String ObjectTypeName;
  Integer ParentID = 0;
  String ParentName;
  Integer ParentType = 0;
  String ParentTypeName;
  String Description;
  String SQL;
  TMsgSQLParams Params;
  bool Failed = false;
  String ErrorText;
  Integer RowsAffected = 0;
  TCallStack CallStack;
};

inline constexpr Integer PellamRingSlots = 1001;
// The event type of the notice that reports messages dropped on a full ring.
inline constexpr Integer PellamDroppedEventType = 16;

class TPellam;

class TEventSendThread : public TThread {
  PL_CLASS(TEventSendThread, TThread)
public:
  explicit TEventSendThread(TPellam* pellam);
  ~TEventSendThread() override;

protected:
  void Execute() override;
  // Wakes the sender; inside a plug-in library waits up to 1000 ms for it to end.
  void TerminatedSet() override;

private:
  friend class TPellam;
  TPellam* FPellam;  // not owned
  TEvent FConnectEvent{true, false};
  TEvent FEndEvent{true, false};
};

class TPellam : public TObject {
  PL_CLASS(TPellam, TObject)
public:
  TPellam();
  // Stops the sender, which first sends what is queued while the connection is up.
  ~TPellam() override;

  void Startup();
  void Finish();
  void SendEventStart(TMonitorEvent& event);
  void SendEventEnd(const TMonitorEvent& event);
  void SendEvent(TMonitorEvent& event);
  // Sender thread only: probes or opens the connection.
  virtual bool IsMonitorActive();
  TStartupMessage* GetStartupMessage();
  // Takes ownership of the message.
  void AddEvent(TMonitorMessage* message);

  String GetCaption();
  void SetCaption(const String& value);
  String GetHost();
  void SetHost(const String& value);
  Integer GetPort();
  void SetPort(Integer value);
  Cardinal GetReconnectTimeout();
  void SetReconnectTimeout(Cardinal value);
  Cardinal GetSendTimeout();
  void SetSendTimeout(Cardinal value);
  Cardinal GetLastEventID() const { return FLastEventID.load(); }
  // Messages dropped on a full ring and not yet reported.
  Integer GetDroppedCount() const { return FDroppedCount.load(); }
  // The tick source of the time stamps and the reconnect delay; set before the first event.
  void SetTickCount(TSocketMessagePacker::TTickCount value) { FTickCount = value; }

protected:
  friend class TEventSendThread;
  // Stops the sender after it has sent what is queued; a descendant that overrides
  // IsMonitorActive calls it in its own destructor.
  void StopSender();
  // The sender's turn on the message at the head of the ring.
  void SendHead();
  bool ProbeOk() { return FPacker && FPacker->CheckActive(); }

  TSocketMessagePacker* FPacker = nullptr;  // owned; sender thread only
  bool FOpened = false;                     // sender thread only: IsMonitorActive connected anew
  String FCaption;                          // guarded by FAddEventLock
  String FHost;                             // guarded by FAddEventLock
  Integer FPort = 0;                        // guarded by FAddEventLock
  Cardinal FReconnectTimeout = 5000;        // guarded by FAddEventLock
  Cardinal FSendTimeout = 1000;             // guarded by FAddEventLock
  std::atomic<Cardinal> FLastEventID = 0;
  std::array<TMonitorMessage*, PellamRingSlots> FEventCache{};
  std::atomic<Integer> FCacheHead = 0;
  std::atomic<Integer> FCacheTail = 0;
  std::atomic<Integer> FDroppedCount = 0;
  TStartupMessage* FStartupMessage = nullptr;  // owned; created under FAddEventLock
  TCriticalSection FAddEventLock;
  TEvent FNewMesEvent{false, false};
  TEventSendThread* FSendThread = nullptr;  // owned; created under FAddEventLock
  TSocketMessagePacker::TTickCount FTickCount;
};

// The process-wide client, made on first use (no lock: monitors activate it from the thread
// that switches them on).
TPellam* GetPellam();
// Queues the finished notice when the client exists.
void FinishPellam();
// Whether the external monitor application is installed here, and where: never on this platform.
bool HasMonitor();
String WhereMonitor();
// The unit's shut-down: frees the client.
void PellamClientFinalization();
