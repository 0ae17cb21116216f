// Cached updates of the memory dataset: applying, committing, cancelling and restoring the
// store's cache, and the updater's handling of each applied record with the update events.
#include "NxMemDS.h"
#include "NxMemDSSteps.h"
#include "PlFinally.h"

// ---- The updater's entry points ----

void TDataSetUpdater::DoAfterApplyUpdates() {
  // Statements still waiting in the batch would never be sent if the last records had returned
  // urSuspended, so what is left goes out once the store has finished its apply.
  if (BatchUpdate()) FlushBatch();
}

// A handler on FOnUpdateRecord is asked first, and the updater's own statement runs if the handler
// leaves uaDefault or if there is no handler. The outcome goes back to the store through action.
void TDataSetUpdater::DoApplyRecord(TUpdateRecKind updateKind, TUpdateRecAction& action, bool lastItem) {
  const bool modified = FDataSet->GetModified();
  TUpdateAction localAction = uaFail;
  // Handlers and statements may change the dataset's modified flag. The guard puts it back on
  // every way out, the early return and a throw included.
  auto restore = Finally([&] { FDataSet->SetModified(modified); });
  try {
    bool performDefault = true;
    if (FDataSet->FOnUpdateRecord) {
      FDataSet->FOnUpdateRecord(FDataSet, updateKind, localAction);
      if (localAction == uaFail) {
        // Raised inside the try block, so this error also reaches FOnUpdateError. With the switch
        // set, nothing is raised and uaFail is passed back as the result.
        if (!DoNotRaiseExcetionOnUaFail) DatabaseError(SCustomUpdateFailed);
      } else if (localAction == uaAbort) {
        Abort();
      }
      performDefault = localAction == uaDefault;
    }
    if (performDefault) {
      bool performed = false;
      switch (updateKind) {
        case ukUpdate: performed = PerformUpdate(); break;
        case ukInsert: performed = PerformAppend(); break;
        case ukDelete: performed = PerformDelete(); break;
      }
      if (!performed) {
        // A statement that reports failure without throwing gives uaFail directly, and
        // FOnUpdateError is not called for it.
        localAction = uaFail;
      } else {
        if (BatchUpdate()) {
          // Suppose CanFlushBatch turns true on the third of four records. Records one and two
          // return urSuspended, the third flushes the batch and returns applied, and the fourth
          // flushes because it is the last item.
          if (!CanFlushBatch() && !lastItem) {
            action = urSuspended;
            return;
          }
          FlushBatch();
        }
        localAction = uaApplied;
      }
    }
  } catch (EDatabaseError& e) {
    if (!FDataSet->FOnUpdateError) throw;
    TData* data = FDataSet->GetData();
    const bool inCacheProcessing = data->GetInCacheProcessing();
    // The handler runs with cache processing switched off, and the guard below puts the former
    // value back even if the handler throws.
    data->SetInCacheProcessing(false);
    {
      auto back = Finally([&] { data->SetInCacheProcessing(inCacheProcessing); });
      FDataSet->FOnUpdateError(FDataSet, e, updateKind, localAction);
    }
    // The bare throw passes on the error being handled, with its own type and message.
    if (localAction == uaFail) throw;
    if (localAction == uaAbort) Abort();
    // The cast works by number, so TUpdateAction and TUpdateRecAction must keep the same values
    // for the same outcomes.
    action = static_cast<TUpdateRecAction>(localAction);
    return;
  }
  action = static_cast<TUpdateRecAction>(localAction);
}

// ---- The dataset ----

TDataSetUpdater* TMemDataSet::GetUpdater() const {
  // Null while no service has been created. The Do methods below then do nothing, and
  // DoApplyRecord leaves action as the caller set it.
  return FDataSetService ? FDataSetService->GetUpdater() : nullptr;
}

void TMemDataSet::DoApplyRecord(TUpdateRecKind updateKind, TUpdateRecAction& action, bool lastItem) {
  if (TDataSetUpdater* updater = GetUpdater()) updater->DoApplyRecord(updateKind, action, lastItem);
}

void TMemDataSet::DoCacheChanged() {
  if (TDataSetUpdater* updater = GetUpdater()) updater->DoCacheChanged();
}

void TMemDataSet::DoCacheApplied() {
  if (TDataSetUpdater* updater = GetUpdater()) updater->DoCacheApplied();
}

void TMemDataSet::DoCacheCanceled() {
  if (TDataSetUpdater* updater = GetUpdater()) updater->DoCacheCanceled();
}

void TMemDataSet::DoAfterApplyUpdates() {
  if (TDataSetUpdater* updater = GetUpdater()) updater->DoAfterApplyUpdates();
}

void TMemDataSet::SetCachedUpdates(bool value) {
  // Setting the same value again is accepted on an open dataset, because this return comes before
  // CheckInactive.
  if (FCachedUpdates == value) return;
  CheckInactive();
  FCachedUpdates = value;
  // rtDeleted is left out, so deleted records stay hidden until SetUpdateRecordTypes asks for
  // them.
  FUpdateRecordTypes = TUpdateRecordTypes{rtModified, rtInserted, rtUnmodified};
  if (Data) Data->SetCachedUpdates(value);
}

void TMemDataSet::SetLocalUpdate(bool value) {
  FLocalUpdate = value;
  if (Data) Data->SetLocalUpdate(value);
}

void TMemDataSet::CheckCachedUpdateMode() {
  if (!FCachedUpdates) DatabaseError(SNotCachedUpdate, this);
}

TItemTypes TMemDataSet::ConvertUpdateRecordTypes(TUpdateRecordTypes value) {
  TItemTypes result;
  if (value.Contains(rtModified)) result.Include(isUpdated);
  if (value.Contains(rtInserted)) result.Include(isAppended);
  if (value.Contains(rtDeleted)) result.Include(isDeleted);
  if (value.Contains(rtUnmodified)) result.Include(isUnmodified);
  return result;
}

TUpdateRecordTypes TMemDataSet::GetUpdateRecordTypes() {
  CheckCachedUpdateMode();
  return FUpdateRecordTypes;
}

void TMemDataSet::SetUpdateRecordTypes(TUpdateRecordTypes value) {
  CheckCachedUpdateMode();
  // An edit in progress is settled before the visible types change, since the resync below reads
  // the record buffers again.
  if (GetActive()) {
    UpdateCursorPos();
    const TDataSetState state = GetState();
    if (state == dsEdit || state == dsInsert) {
      // Data-aware controls write their pending text to the fields here, so the modified flag
      // tested next is up to date.
      UpdateRecord();
      if (GetModified()) {
        Post();
      } else {
        Cancel();
      }
    } else if (state == dsSetKey) {
      Post();
    }
  }
  FUpdateRecordTypes = value;
  if (Data) Data->SetFilterItemTypes(ConvertUpdateRecordTypes(value));
  if (GetActive()) Resync(TResyncMode{});
}

// The two buffers take the new and old values of the record being applied. StateRecBuf,
// GetNewRecBuf and GetOldRecBuf read from them meanwhile.
void TMemDataSet::AllocCacheRecBufs() {
  FNewCacheRecBuf = AllocRecordBuffer();
  FOldCacheRecBuf = AllocRecordBuffer();
  Data->SetCacheRecBuf(FNewCacheRecBuf, FOldCacheRecBuf);
}

void TMemDataSet::FreeCacheRecBufs() {
  // The store drops its pointers before the memory goes, so it never holds freed buffers.
  Data->SetCacheRecBuf(nullptr, nullptr);
  if (FNewCacheRecBuf) FreeRecordBuffer(FNewCacheRecBuf);
  if (FOldCacheRecBuf) FreeRecordBuffer(FOldCacheRecBuf);
  FNewCacheRecBuf = nullptr;
  FOldCacheRecBuf = nullptr;
}

void TMemDataSet::ApplyUpdates() { ApplyUpdates(TUpdateRecKinds{ukUpdate, ukInsert, ukDelete}); }

void TMemDataSet::ApplyUpdates(const TUpdateRecKinds& updateRecKinds) {
  CheckActive();
  FreeRefBuffers();
  // The pending edit is posted first and so takes part in the apply.
  if (GetState() != dsBrowse) Post();
  CheckCachedUpdateMode();
  UpdateCursorPos();
  {
    // Set up before the allocation, so that a throw from either call below still frees whatever
    // was allocated.
    auto done = Finally([this] { FreeCacheRecBufs(); });
    AllocCacheRecBufs();
    Data->ApplyUpdates(updateRecKinds);
  }
  Resync(TResyncMode{});
}

void TMemDataSet::CommitUpdates() {
  CheckActive();
  CheckCachedUpdateMode();
  FreeRefBuffers();
  UpdateCursorPos();
  {
    auto done = Finally([this] { FreeCacheRecBufs(); });
    AllocCacheRecBufs();
    Data->CommitUpdates();
  }
  Resync(TResyncMode{});
}

void TMemDataSet::CancelUpdates() {
  CheckActive();
  FreeRefBuffers();
  // The pending edit is dropped rather than posted, as its changes would be cancelled anyway.
  Cancel();
  CheckCachedUpdateMode();
  UpdateCursorPos();
  Data->CancelUpdates();
  Resync(TResyncMode{});
}

void TMemDataSet::RestoreUpdates() {
  CheckActive();
  FreeRefBuffers();
  Cancel();
  CheckCachedUpdateMode();
  UpdateCursorPos();
  Data->RestoreUpdates();
  Resync(TResyncMode{});
}

void TMemDataSet::RevertRecord() {
  CheckActive();
  // One record is reverted, so just the active buffer gives up its references to complex values.
  FreeRefComplexFields(ActiveBuffer());
  if (IsEditState(GetState())) Cancel();
  CheckCachedUpdateMode();
  UpdateCursorPos();
  Data->RevertRecord();
  Resync(TResyncMode{});
}

TUpdateRecAction TMemDataSet::UpdateResult() {
  UpdateCursorPos();
  const TUpdateRecAction result = Data->GetUpdateResult();
  // A record without a result of its own counts as applied. InternalGetUpdateResult returns the
  // raw value, urNone included.
  return result == urNone ? urApplied : result;
}

TUpdateRecAction TMemDataSet::InternalGetUpdateResult() { return Data->GetUpdateResult(); }
