// The unit's start-up and the shared-object base.
#include "NxMemData.h"
#include "KyConsts.h"
#include "NxMemDataSteps.h"

#include <mutex>
#include <unordered_set>

#include "NxMemDataItemSteps.h"
#include "NxMemUtils.h"
#include "PlExceptions.h"
#include "PlNumText.h"

namespace {

// The live shared objects, created by the unit's start-up.
std::mutex LiveObjectsLock;
// Holds the address of each shared object from construction to destruction, guarded by the lock
// above. It exists only between start-up and shut-down, so shared objects must be created and
// destroyed within that span.
std::unordered_set<const void*>* LiveObjects = nullptr;

}  // namespace

void DataError(const String& msg) { throw Exception(msg); }

TWaitProc StartWaitProc = nullptr;
TWaitProc StopWaitProc = nullptr;
TApplicationTitleProc ApplicationTitleProc = nullptr;

void StartWait() {
  if (StartWaitProc) StartWaitProc();
}

void StopWait() {
  if (StopWaitProc) StopWaitProc();
}

String ApplicationTitle() { return ApplicationTitleProc ? ApplicationTitleProc() : String(); }

// TSharedObject

TSharedObject::TSharedObject() {
  const std::lock_guard<std::mutex> guard(LiveObjectsLock);
  LiveObjects->insert(this);
}

TSharedObject::~TSharedObject() {
  // An object destroyed without Free may still have a count, so it is cleared here for CheckValid.
  FRefCount = 0;
  const std::lock_guard<std::mutex> guard(LiveObjectsLock);
  LiveObjects->erase(this);
}

void TSharedObject::Free() {
  // The decision rests on the value before the subtraction, so of several threads releasing at
  // once just one sees 1 and deletes. A count already below 1 is put back and reported.
  const Integer before = FRefCount.fetch_sub(1, std::memory_order_acq_rel);
  if (before < 1) {
    FRefCount.fetch_add(1, std::memory_order_relaxed);
    const String msg = ClassName() + u".Free RefCount = " + IntToStr(before);
    AssertionFailed(msg.ToUtf8().c_str(), __FILE__, __LINE__);
  }
  // The last holder destroys; the destructor reads 0 as "being destroyed".
  if (before == 1) delete this;
}

void TSharedObject::CheckValid() const {
  if (FRefCount == 0) throw Exception(SInvalidSharedObject);
}

Pointer TSharedObject::GetGCHandle() {
  // Allocated on first request and then reused.
  if (!FGCHandle) FGCHandle = AllocGCHandle(this);
  return FGCHandle;
}

Variant TSharedObject::ToVariant() { return VarFromPointer(this); }

TSharedObject* TSharedObject::FromVariant(const Variant& value) {
  if (VarIsEmpty(value) || VarIsNull(value)) return nullptr;
  PL_ASSERT(value.VType() == varByRef);
  Pointer p = VarToPointer(value);
  if (!p) return nullptr;
  // The address is looked up before it is used as an object. No reference is added for the caller.
  if (!IsLive(p)) throw Exception(SInvalidSharedObject);
  return static_cast<TSharedObject*>(p);
}

bool TSharedObject::IsLive(const void* obj) {
  const std::lock_guard<std::mutex> guard(LiveObjectsLock);
  return LiveObjects->contains(obj);
}

// Unit start-up and shut-down

void NxMemDataInitialization() {
  LiveObjects = new std::unordered_set<const void*>;
  // The hooks are cleared here, so handlers must be installed after start-up.
  StartWaitProc = nullptr;
  StopWaitProc = nullptr;
  ApplicationTitleProc = nullptr;
  ResetRefreshIterations();
  CreateFilterLexems();
}

void NxMemDataFinalization() {
  FreeFilterLexems();
  FreeAndNil(LiveObjects);
  UniqueFieldIndexSeparator.clear();
}
