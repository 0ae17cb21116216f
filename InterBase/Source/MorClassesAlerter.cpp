// TGDSAlerter and its threads: database events registered, queued, counted and cancelled
// through the classic event calls, delivered on the alerter threads, and posted with
// POST_EVENT. The locks and the handle table are the unit's, made at start-up.
#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "MorClassesSteps.h"
#include "MorProps.h"
#include "PlCollation.h"
#include "PlStrUtils.h"

using namespace mor_classes;

namespace {

constexpr Integer kGroupSize = 15;
constexpr Integer kMaxEventNameLength = 64;

// The unit's alerter state: the alerter lock, the event-buffer lock and the threads by handle
// number (guarded by the event-buffer lock).
struct TAlerterGlobals {
  TCriticalSection AlerterLock;
  TCriticalSection EventBufferLock;
  std::unordered_map<NativeUInt, TGDSAlerterThread*> Threads;
  NativeUInt LastHandle = 0;
};

TAlerterGlobals* Globals = nullptr;

}  // namespace

namespace mor_classes {

void AlerterInitialization() { Globals = new TAlerterGlobals; }

void AlerterFinalization() { FreeAndNil(Globals); }

}  // namespace mor_classes

// ---- Thread ----

TGDSAlerterThread::TGDSAlerterThread(TGDSAlerter* alerter, Integer group, std::vector<String> names)
    : TThread(true),
      FAlerter(alerter),
      FConnection(As<TGDSConnection>(alerter->GetConnection())),
      FEventGroup(group),
      FEventCount(static_cast<Integer>(names.size())),
      FNames(std::move(names)) {
  PL_ASSERT_MSG(FEventCount >= 1 && FEventCount <= kGroupSize, "a thread watches 1 to 15 names");
  {
    std::lock_guard lock(Globals->EventBufferLock);
    FGCHandle = ++Globals->LastHandle;
    Globals->Threads.emplace(FGCHandle, this);
  }
  Start();
}

TGDSAlerterThread::~TGDSAlerterThread() {
  if (!GetFinished()) {
    Terminate();
    WaitFor();
  }
  CancelEvents();
  std::lock_guard lock(Globals->EventBufferLock);
  Globals->Threads.erase(FGCHandle);
}

void TGDSAlerterThread::TerminatedSet() {
  CancelEvents();
  FSignal.SetEvent();
}

void TGDSAlerterThread::Execute() {
  try {
    RegisterEvents();
    if (!QueueEvents()) return;
    while (!GetTerminated()) {
      FSignal.WaitFor(INFINITE);
      if (GetTerminated()) break;
      // Delivered outside every lock; after each handler the thread looks at its own flag
      // first: a handler may have stopped (or freed) the alerter.
      for (const auto& [name, count] : CheckEvents()) {
        if (GetTerminated()) break;
        FAlerter->Dispatch(this, name, count);
      }
      if (GetTerminated() || !QueueEvents()) break;
    }
  } catch (...) {
    if (!GetTerminated() && (FStoppedListening || FAlerter->StopListening(this)))
      FAlerter->ReportError(std::current_exception());
  }
}

void TGDSAlerterThread::RegisterEvents() {
  std::array<std::string, kGroupSize> texts;
  std::array<const char*, kGroupSize> names{};
  for (Integer i = 0; i < FEventCount; ++i) {
    texts[i] = ClientText(FNames[i]);
    names[i] = texts[i].c_str();
  }
  TGDS& gds = *FConnection->GetGDS();
  ISC_LONG length;
  {
    std::lock_guard lock(Globals->AlerterLock);
    std::lock_guard buffers(Globals->EventBufferLock);
    TGDS::TCallLock call(gds);
    length = gds.isc_event_block(&FEventBuffer, &FResultBuffer, static_cast<ISC_USHORT>(FEventCount), names[0],
                                 names[1], names[2], names[3], names[4], names[5], names[6], names[7], names[8],
                                 names[9], names[10], names[11], names[12], names[13], names[14]);
    FEventBufferLen = NarrowLength<Word>(static_cast<std::size_t>(std::max<ISC_LONG>(length, 0)), u"event block");
  }
  FFirstActivation = true;
}

bool TGDSAlerterThread::QueueEvents() {
  ISC_STATUS_ARRAY status{};
  ISC_STATUS result = 0;
  {
    std::lock_guard lock(Globals->AlerterLock);
    if (FEventBuffer == nullptr || GetTerminated()) return true;
    TGDS& gds = *FConnection->GetGDS();
    // Set before the call: the client may deliver the first notification before it returns.
    SetQueued(true);
    TGDS::TCallLock call(gds);
    result = gds.isc_que_events(FStatusVector, FConnection->GetDatabaseHandleCell(), &FEventID,
                                static_cast<short>(FEventBufferLen), FEventBuffer, &EventCallback,
                                reinterpret_cast<void*>(FGCHandle));
    if (result != 0) {
      SetQueued(false);
      std::memcpy(status, FStatusVector, sizeof status);
    }
  }
  if (result == 0) return true;
  // Only the thread that stops listening reports, so the connection's error routine hears one
  // thread at a time; it hears it as an alerter error, and raises.
  if (!FAlerter->StopListening(this)) return false;
  FStoppedListening = true;
  RaiseClientError(status);
  return false;
}

// Raised on this thread without the connection's error routine: that routine decides on
// failover, resets the transactions and disconnects, which belongs to the thread that owns the
// connection. The alerter component hands the error to it there.
void TGDSAlerterThread::RaiseClientError(const ISC_STATUS* status) {
  FConnection->MorError(status, false, FConnection->GetComponent());
}

std::vector<std::pair<String, Integer>> TGDSAlerterThread::CheckEvents() {
  std::vector<std::pair<String, Integer>> fired;
  std::lock_guard lock(Globals->AlerterLock);
  if (FEventBuffer == nullptr) return fired;
  std::array<ISC_ULONG, 20> counts{};
  {
    std::lock_guard buffers(Globals->EventBufferLock);
    TGDS& gds = *FConnection->GetGDS();
    TGDS::TCallLock call(gds);
    gds.isc_event_counts(counts.data(), static_cast<short>(FEventBufferLen), FEventBuffer, FResultBuffer);
  }
  if (FFirstActivation) {
    FFirstActivation = false;
    return fired;
  }
  for (Integer i = 0; i < FEventCount; ++i)
    if (counts[i] > 0) fired.emplace_back(FNames[i], static_cast<Integer>(std::min<ISC_ULONG>(counts[i], std::numeric_limits<Integer>::max())));
  return fired;
}

void TGDSAlerterThread::SetQueued(bool queued) {
  std::lock_guard buffers(Globals->EventBufferLock);
  FQueued = queued;
}

void TGDSAlerterThread::CancelEvents() {
  std::lock_guard lock(Globals->AlerterLock);
  if (FEventBuffer == nullptr) return;
  TGDS& gds = *FConnection->GetGDS();
  // Only a request still waiting is cancelled. One whose notification has come is done with:
  // the client may still be inside its delivery, and a cancel then frees what that delivery
  // goes on using. The attachment may be gone already: cancelling then fails, and the blocks
  // go all the same.
  bool queued = false;
  {
    std::lock_guard buffers(Globals->EventBufferLock);
    queued = std::exchange(FQueued, false);
  }
  if (queued && FConnection->GetConnected() && !gds.GetAlerterFatalError()) {
    ISC_STATUS_ARRAY status{};
    TGDS::TCallLock call(gds);
    gds.isc_cancel_events(status, FConnection->GetDatabaseHandleCell(), &FEventID);
  }
  std::lock_guard buffers(Globals->EventBufferLock);
  {
    TGDS::TCallLock call(gds);
    gds.isc_free(reinterpret_cast<ISC_SCHAR*>(FEventBuffer));
    gds.isc_free(reinterpret_cast<ISC_SCHAR*>(FResultBuffer));
  }
  FEventBuffer = nullptr;
  FResultBuffer = nullptr;
  FEventBufferLen = 0;
}

void TGDSAlerterThread::EventCallback(void* handle, ISC_USHORT length, const ISC_UCHAR* updated) {
  if (Globals == nullptr) return;
  std::lock_guard lock(Globals->EventBufferLock);
  const auto found = Globals->Threads.find(reinterpret_cast<NativeUInt>(handle));
  if (found == Globals->Threads.end()) return;
  TGDSAlerterThread* thread = found->second;
  thread->FQueued = false;
  if (updated != nullptr && thread->FResultBuffer != nullptr)
    std::memcpy(thread->FResultBuffer, updated, std::min<std::size_t>(length, thread->FEventBufferLen));
  // Woken also without an updated block: the thread then finds its counts unchanged and the
  // next queueing reports what went wrong.
  thread->FSignal.SetEvent();
}

// ---- Alerter ----

TGDSAlerter::~TGDSAlerter() {
  try {
    Stop();
  } catch (...) {
    HandleException(this, std::current_exception());
  }
  // Left only when a handler frees its own alerter: that thread frees itself once it ends and
  // touches the alerter no more, being terminated.
  for (TGDSAlerterThread* thread : FThreads) thread->SetFreeOnTerminate(true);
}

bool TGDSAlerter::SetProp(Integer prop, const Variant& value) {
  if (prop != piEventHandler) return TNxAlerter::SetProp(prop, value);
  FEventHandler = static_cast<TAlerterEventHandler>(value.AsInteger());
  return true;
}

bool TGDSAlerter::GetProp(Integer prop, Variant& value) {
  if (prop != piEventHandler) return TNxAlerter::GetProp(prop, value);
  value = Integer(FEventHandler);
  return true;
}

Integer TGDSAlerter::GetThreadCount() {
  std::lock_guard lock(Globals->AlerterLock);
  return static_cast<Integer>(FThreads.size());
}

void TGDSAlerter::Start() {
  if (FActive) return;
  CollectThreads();
  PL_ASSERT_MSG(FEventNames->GetCount() > 0, "an alerter starts with at least one event name");
  PL_ASSERT_MSG(FConnection != nullptr, "an alerter listens on its connection");
  for (Integer i = FEventNames->GetCount() - 1; i >= 0; --i) {
    const String name = Trim(FEventNames->GetStrings(i));
    if (name.IsEmpty()) {
      FEventNames->Delete(i);
      continue;
    }
    if (static_cast<Integer>(name.size()) > kMaxEventNameLength)
      RaiseError(Format(SEventNameTooLong, {kMaxEventNameLength}));
    for (Integer j = 0; j < i; ++j) {
      if (AnsiCompareText(name, FEventNames->GetStrings(j)) == 0) {
        FEventNames->Delete(i);
        break;
      }
    }
  }
  std::vector<String> names;
  for (Integer i = 0; i < FEventNames->GetCount(); ++i) names.push_back(FEventNames->GetStrings(i));
  // Under the lock, so that a thread failing at once finds all of its siblings listed.
  std::exception_ptr failure;
  {
    std::lock_guard lock(Globals->AlerterLock);
    FActive = true;
    try {
      for (std::size_t first = 0; first < names.size(); first += kGroupSize) {
        const std::size_t last = std::min(names.size(), first + kGroupSize);
        FThreads.push_back(new TGDSAlerterThread(this, static_cast<Integer>(first / kGroupSize),
                                                 std::vector<String>(names.begin() + first, names.begin() + last)));
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    Stop();
    std::rethrow_exception(failure);
  }
}

void TGDSAlerter::Stop() {
  {
    std::lock_guard lock(Globals->AlerterLock);
    FActive = false;
    for (TGDSAlerterThread* thread : FThreads) thread->Terminate();
  }
  CollectThreads();
}

void TGDSAlerter::CollectThreads() {
  std::vector<TGDSAlerterThread*> threads;
  const TThreadID self = GetCurrentThreadId();
  {
    std::lock_guard lock(Globals->AlerterLock);
    // The calling thread stays listed: it cannot wait for itself.
    for (auto it = FThreads.begin(); it != FThreads.end();) {
      if ((*it)->GetThreadID() != self) {
        threads.push_back(*it);
        it = FThreads.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (TGDSAlerterThread* thread : threads) {
    thread->Terminate();
    thread->WaitFor();
    // Events queued to the main thread and not delivered yet go with their thread.
    TThread::RemoveQueuedEvents(thread);
    delete thread;
  }
}

void TGDSAlerter::DoOnEvent(const String& eventName, Integer eventCount) {
  // Copies: the first handler may free the alerter.
  const TNxAlerterEventCallback onEvent = TNxAlerter::FOnEvent;
  const TGDSAlerterEventCallback onEventCount = FOnEvent;
  if (onEvent) onEvent(eventName, String());
  if (onEventCount) onEventCount(eventName, eventCount);
}

void TGDSAlerter::Deliver(const String& eventName, Integer eventCount) {
  try {
    DoOnEvent(eventName, eventCount);
  } catch (...) {
    ReportError(std::current_exception());
  }
}

void TGDSAlerter::Dispatch(TGDSAlerterThread* thread, const String& eventName, Integer eventCount) {
  if (FEventHandler != ehMainThread) {
    Deliver(eventName, eventCount);
    return;
  }
  // A thread being stopped delivers nothing more, also from the queue that its WaitFor pumps.
  TThread::Queue(thread, [this, thread, eventName, eventCount] {
    if (!thread->IsStopping()) Deliver(eventName, eventCount);
  });
}

bool TGDSAlerter::StopListening(TGDSAlerterThread* thread) {
  std::lock_guard lock(Globals->AlerterLock);
  if (!FActive) return false;
  FActive = false;
  for (TGDSAlerterThread* other : FThreads)
    if (other != thread) other->Terminate();
  return true;
}

void TGDSAlerter::ReportError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (EAbort&) {
    // Silent by its nature.
  } catch (Exception& e) {
    if (FOnError) FOnError(&e);
  } catch (...) {
    HandleException(this, std::current_exception());
  }
}

void TGDSAlerter::SendEvent(const String& eventName, const String&) {
  auto* connection = As<TGDSConnection>(FConnection);
  if (!connection->IsFBServer() || connection->GetMajorServerVersion() < 2) RaiseError(SSendEventNotSupported);
  std::unique_ptr<TNxCommand> command(connection->CreateCommand());
  command->SetTransaction(FTransaction);
  command->SetSQL(u"EXECUTE BLOCK (Name VARCHAR(1000) = :Name) AS\r\nBEGIN POST_EVENT Name; END");
  TParamDesc* param = command->GetParams()->GetItem(0);
  param->SetParamType(pdInput);
  if (connection->GetUseUnicode()) {
    param->SetDataType(dtWideString);
    param->SetSize(static_cast<Integer>(eventName.size()));
    param->SetValue(eventName);
  } else {
    const AnsiString bytes(ClientText(eventName));
    param->SetDataType(dtString);
    param->SetSize(static_cast<Integer>(bytes.size()));
    param->SetValue(bytes);
  }
  command->Execute();
}
