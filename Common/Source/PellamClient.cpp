// The external monitor client: the ring, the sender thread and the notices.
#include "PellamClient.h"

#include <filesystem>
#include <mutex>

#include "PlExceptions.h"
#include "PlFormat.h"
#include "PlUnits.h"
#include "PlVariant.h"

namespace {

constexpr const char16_t* SMonitoringStarted = u"%s monitoring is started";
constexpr const char16_t* SMonitoringFinished = u"%s monitoring is finished";
constexpr const char16_t* SMessagesDropped = u"%d monitor message(s) dropped: the queue was full";
// How long a producer inside a plug-in library waits for the sender's first decision, and the
// stop request for the sender's end.
constexpr Cardinal kLibraryWait = 1000;

TPellam* ProcessPellam = nullptr;

Integer NextSlot(Integer slot) { return slot + 1 == PellamRingSlots ? 0 : slot + 1; }

String ExecutablePath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? String() : String(path.string());
}

// The ring slot's message, freed unless it is the client's start-up notice.
void FreeMessage(TMonitorMessage* message, const TStartupMessage* startup) {
  if (message != startup) delete message;
}

}  // namespace

// ---- Sender thread ----

TEventSendThread::TEventSendThread(TPellam* pellam) : TThread(true), FPellam(pellam) {}

TEventSendThread::~TEventSendThread() {
  Terminate();
  WaitFor();
}

void TEventSendThread::TerminatedSet() {
  FPellam->FNewMesEvent.SetEvent();
  if (IsLibrary) FEndEvent.WaitFor(kLibraryWait);
}

void TEventSendThread::Execute() {
  struct TSignalOnLeave {
    TEventSendThread* Thread;
    ~TSignalOnLeave() {
      Thread->FConnectEvent.SetEvent();
      Thread->FEndEvent.SetEvent();
    }
  } signal{this};
  // The ring is drained before the stop request is looked at, so that what was queued before
  // the client's destruction is still sent.
  while (!GetTerminated()) {
    FPellam->FNewMesEvent.WaitFor(INFINITE);
    while (FPellam->FCacheHead.load(std::memory_order_relaxed) != FPellam->FCacheTail.load(std::memory_order_seq_cst))
      FPellam->SendHead();
  }
}

// ---- Client ----

TPellam::TPellam() : FTickCount(&GetTickCount) {}

TPellam::~TPellam() {
  StopSender();
  // What the sender did not take (queued after it left) is freed here.
  for (Integer slot = FCacheHead; slot != FCacheTail; slot = NextSlot(slot))
    FreeMessage(FEventCache[static_cast<std::size_t>(slot)], FStartupMessage);
  delete FPacker;
  delete FStartupMessage;
}

void TPellam::StopSender() {
  if (FSendThread == nullptr) return;
  FSendThread->Terminate();
  FSendThread->WaitFor();
  FreeAndNil(FSendThread);
}

void TPellam::SendHead() {
  const Integer head = FCacheHead.load(std::memory_order_relaxed);
  TMonitorMessage* message = FEventCache[static_cast<std::size_t>(head)];
  const Integer type = static_cast<TEventMessage*>(message)->EventType;
  try {
    bool active = false;
    const bool wasActive = ProbeOk();
    FOpened = false;
    try {
      active = type == 1 ? wasActive : IsMonitorActive();
    } catch (...) {
      FSendThread->FConnectEvent.SetEvent();
      throw;
    }
    FSendThread->FConnectEvent.SetEvent();
    if (active) {
      // A connection opened for this message begins with the start-up notice, also when the
      // first probe still passed and only the second found the connection lost.
      if ((!wasActive || FOpened) && type != 0) FPacker->WriteMessage(*GetStartupMessage());
      if (const Integer dropped = FDroppedCount.exchange(0); dropped > 0) {
        TEventMessage notice;
        notice.EventType = PellamDroppedEventType;
        notice.Description = Format(SMessagesDropped, {dropped});
        FPacker->WriteMessage(notice);
      }
      FPacker->WriteMessage(*message);
      if (type == 1) FPacker->Close();
    }
  } catch (const Exception&) {
    // A write that failed after a good probe: the connection is dropped and later messages
    // reconnect after the delay.
    if (FPacker) FPacker->Close();
  }
  FreeMessage(message, FStartupMessage);
  FEventCache[static_cast<std::size_t>(head)] = nullptr;
  FCacheHead.store(NextSlot(head), std::memory_order_seq_cst);
}

bool TPellam::IsMonitorActive() {
  if (ProbeOk()) return true;
  if (!FPacker) {
    FPacker = new TSocketMessagePacker;
    FPacker->SetTickCount(FTickCount);
  }
  {
    std::lock_guard guard(FAddEventLock);
    FPacker->SetHost(FHost);
    FPacker->SetPort(FPort);
    FPacker->SetReconnectTimeout(FReconnectTimeout);
    FPacker->SetSendTimeout(FSendTimeout);
  }
  FOpened = FPacker->Open();
  return FOpened;
}

void TPellam::AddEvent(TMonitorMessage* message) {
  std::lock_guard guard(FAddEventLock);
  const Integer tail = FCacheTail.load(std::memory_order_relaxed);
  const Integer next = NextSlot(tail);
  if (next == FCacheHead.load(std::memory_order_acquire)) {
    FreeMessage(message, FStartupMessage);
    FDroppedCount.fetch_add(1);
    return;
  }
  FEventCache[static_cast<std::size_t>(tail)] = message;
  FCacheTail.store(next, std::memory_order_seq_cst);
  // The sender drains until it sees the head reach the tail, so only a message that finds the
  // ring empty has to wake it. Both sides store their index before they read the other's
  // (sequentially consistent): either the sender's last look sees this tail, or this look sees
  // the head the sender left, equal to the old tail, and signals.
  if (FCacheHead.load(std::memory_order_seq_cst) == tail) FNewMesEvent.SetEvent();
  if (FSendThread == nullptr) {
    FSendThread = new TEventSendThread(this);
    FSendThread->Start();
    if (IsLibrary) FSendThread->FConnectEvent.WaitFor(kLibraryWait);
  }
}

TStartupMessage* TPellam::GetStartupMessage() {
  std::lock_guard guard(FAddEventLock);
  if (FStartupMessage == nullptr) {
    auto* message = new TStartupMessage;
    message->EventType = 0;
    message->Description = Format(SMonitoringStarted, {FCaption});
    message->ExeName = ExecutablePath();
    FStartupMessage = message;
  }
  return FStartupMessage;
}

void TPellam::Startup() { AddEvent(GetStartupMessage()); }

void TPellam::Finish() {
  auto* message = new TEventMessage;
  message->EventType = 1;
  message->Description = Format(SMonitoringFinished, {GetCaption()});
  AddEvent(message);
}

void TPellam::SendEventStart(TMonitorEvent& event) {
  event.EventID = FLastEventID.fetch_add(1) + 1;
  auto* message = new TEventStartMessage;
  message->EventType = event.EventType;
  message->Description = event.Description;
  message->StartTime = FTickCount();
  message->EventID = static_cast<Integer>(event.EventID);
  message->ObjectID = event.ObjectID;
  message->ObjectName = event.ObjectName;
  message->ObjectType = event.ObjectType;
  message->ObjectTypeName = event.ObjectTypeName;
  message->ParentID = event.ParentID;
  message->ParentName = event.ParentName;
  message->ParentType = event.ParentType;
  message->ParentTypeName = event.ParentTypeName;
  message->SQL = event.SQL;
  message->Params = event.Params;
  message->CallStack = event.CallStack;
  AddEvent(message);
}

void TPellam::SendEventEnd(const TMonitorEvent& event) {
  auto* message = new TEventEndMessage;
  message->EventType = event.EventType;
  message->Description = event.Description;
  message->EndTime = FTickCount();
  message->EventID = static_cast<Integer>(event.EventID != 0 ? event.EventID : FLastEventID.load());
  message->Failed = event.Failed ? 1 : 0;
  message->ErrorText = event.ErrorText;
  message->Params = event.Params;
  message->RowsAffected = event.RowsAffected;
  AddEvent(message);
}

void TPellam::SendEvent(TMonitorEvent& event) {
  SendEventStart(event);
  SendEventEnd(event);
}

String TPellam::GetCaption() {
  std::lock_guard guard(FAddEventLock);
  return FCaption;
}
void TPellam::SetCaption(const String& value) {
  std::lock_guard guard(FAddEventLock);
  FCaption = value;
}
String TPellam::GetHost() {
  std::lock_guard guard(FAddEventLock);
  return FHost;
}
void TPellam::SetHost(const String& value) {
  std::lock_guard guard(FAddEventLock);
  FHost = value;
}
Integer TPellam::GetPort() {
  std::lock_guard guard(FAddEventLock);
  return FPort;
}
void TPellam::SetPort(Integer value) {
  std::lock_guard guard(FAddEventLock);
  FPort = value;
}
Cardinal TPellam::GetReconnectTimeout() {
  std::lock_guard guard(FAddEventLock);
  return FReconnectTimeout;
}
void TPellam::SetReconnectTimeout(Cardinal value) {
  std::lock_guard guard(FAddEventLock);
  FReconnectTimeout = value;
}
Cardinal TPellam::GetSendTimeout() {
  std::lock_guard guard(FAddEventLock);
  return FSendTimeout;
}
void TPellam::SetSendTimeout(Cardinal value) {
  std::lock_guard guard(FAddEventLock);
  FSendTimeout = value;
}

// ---- Unit ----

TPellam* GetPellam() {
  if (ProcessPellam == nullptr) ProcessPellam = new TPellam;
  return ProcessPellam;
}

void FinishPellam() {
  if (ProcessPellam) ProcessPellam->Finish();
}

bool HasMonitor() { return false; }

String WhereMonitor() { return String(); }

void PellamClientFinalization() { FreeAndNil(ProcessPellam); }
