// TGDSTransaction: the TPB, starting over the connections through a transaction existence
// block, ending, retaining, savepoints and the transaction id.
#include "MorClassesSteps.h"
#include "MorProps.h"
#include "PlStrUtils.h"

using namespace mor_classes;

namespace {

// One entry of the transaction existence block isc_start_multiple reads: the database handle
// cell, the TPB's length and the TPB. 24 bytes on the 64-bit platforms.
struct TTransactionExistence {
  isc_db_handle* Database;
  ISC_LONG TPBLength;
  const ISC_SCHAR* TPB;
};
// The cell pointer takes 8 bytes, the length 4, padding 4 and the TPB pointer 8, which makes 24.
// The client walks the entries by that layout, so an added or reordered field would break the
// call.
static_assert(sizeof(TTransactionExistence) == 24, "the client's 64-bit layout of an existence entry");

// Adds the pieces of `text` between ";" as lines, as they are.
void AddSplitAtSemicolons(const String& text, TStrings* lines) {
  // "a;b" gives the lines a and b, while "a;" gives a and an empty line, since the piece after the
  // last semicolon is added too. An empty text thus adds one empty line.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(u';', start);
    lines->Add(text.substr(start, end == String::npos ? String::npos : end - start));
    if (end == String::npos) return;
    start = end + 1;
  }
}

}  // namespace

TGDSTransaction::TGDSTransaction() : FParams(new TStringList) {
  // OnChanging runs before an edit of the list and OnChange after it, so the first can refuse the
  // edit by raising and the second marks the TPB as out of date.
  FParams->SetOnChanging(TNotifyEvent::Bind(this, &TGDSTransaction::ParamsChanging));
  FParams->SetOnChange(TNotifyEvent::Bind(this, &TGDSTransaction::ParamsChange));
}

// The handle is forgotten, not ended: ending belongs to the owner's Commit or Rollback.
TGDSTransaction::~TGDSTransaction() { delete FParams; }

void TGDSTransaction::ParamsChanging(TObject*) {
  if (FNativeTransaction) CheckInactive();
}

void TGDSTransaction::ParamsChange(TObject*) { FParamsChanged = true; }

TGDSConnection* TGDSTransaction::GetConnection(Integer index) const {
  return static_cast<TGDSConnection*>(FConnections->GetItem(index));
}

// A failed build leaves no old TPB behind. StartTransaction clears FParamsChanged only after this
// returns, so the next start builds the block again.
void TGDSTransaction::CreateTPB() {
  try {
    FTPB = BuildTPB(FIsolationLevel, FReadOnly, FParams);
  } catch (...) {
    FTPB.clear();
    throw;
  }
}

void TGDSTransaction::StartTransaction() {
  CheckInactive();
  const Integer count = FConnections->GetCount();
  if (count == 0) RaiseError(SNoConnectionsInTransaction);
  for (Integer i = 0; i < count; ++i)
    if (!GetConnection(i)->GetConnected()) RaiseError(SConnClosedOnTrStart);
  FGDS = GetConnection(0)->GetGDS();
  if (FParamsChanged) {
    CreateTPB();
    FParamsChanged = false;
  }
  // The entries point at the connections' own handle cells and at one shared TPB, so FTPB must not
  // change before isc_start_multiple has returned. Two connections give two entries with the same
  // TPB pointer.
  std::vector<TTransactionExistence> block;
  const auto tpbLength = NarrowLength<ISC_LONG>(FTPB.size(), u"transaction parameter block");
  for (Integer i = 0; i < count; ++i)
    block.push_back({GetConnection(i)->GetDatabaseHandleCell(), tpbLength, reinterpret_cast<const ISC_SCHAR*>(FTPB.data())});
  try {
    ISC_STATUS result;
    {
      TGDS::TCallLock lock(*FGDS);
      result = FGDS->isc_start_multiple(FStatusVector, &FTransactionHandle,
                                        NarrowLength<short>(block.size(), u"transaction existence block"),
                                        block.data());
    }
    // This stands inside the try so that a refused start also resets the handle, and after the
    // lock's scope so that error handlers run without this lock.
    Check(result);
  } catch (...) {
    FTransactionHandle = 0;
    throw;
  }
  FNativeTransaction = true;
}

void TGDSTransaction::EndTransaction(bool commit) {
  CheckActive();
  // With FNativeTransaction off the handle was taken over from elsewhere, so it is neither ended
  // nor cleared here.
  if (!FNativeTransaction) return;
  // After a fatal alerter error the handle is dropped without a call to the client, and the method
  // returns normally.
  if (FGDS->GetAlerterFatalError()) {
    FTransactionHandle = 0;
    return;
  }
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(*FGDS);
    result = commit ? FGDS->isc_commit_transaction(FStatusVector, &FTransactionHandle)
                    : FGDS->isc_rollback_transaction(FStatusVector, &FTransactionHandle);
  }
  // A commit the server refuses stays open for a retry or a rollback, unless the connection
  // is gone.
  if (!commit || result <= 0 || EMorError::IsFatalError(static_cast<Integer>(FStatusVector[1])))
    FTransactionHandle = 0;
  // The check comes last because it can raise, and the handle must be settled by then. After a
  // commit refused with a non-fatal error the handle is still set, so Rollback can follow; after a
  // failed rollback it is 0.
  Check(result);
}

void TGDSTransaction::Commit() { EndTransaction(true); }
void TGDSTransaction::Rollback() { EndTransaction(false); }

void TGDSTransaction::CommitRetaining() {
  CheckActive();
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(*FGDS);
    result = FGDS->isc_commit_retaining(FStatusVector, &FTransactionHandle);
  }
  Check(result);
}

void TGDSTransaction::RollbackRetaining() {
  CheckActive();
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(*FGDS);
    result = FGDS->isc_rollback_retaining(FStatusVector, &FTransactionHandle);
  }
  Check(result);
}

void TGDSTransaction::Savepoint(const String& name) {
  CheckActive();
  const String sql = u"SAVEPOINT " + DefaultSQLInfo->QuoteIfNeed(name);
  if (FConnections->GetCount() != 1) return ExecuteImmediate(sql);
  // Set row after row by an apply, the savepoint runs from a statement its connection keeps.
  TGDSConnection* connection = GetConnection(0);
  Check(connection->ExecuteKept(FStatusVector, &FTransactionHandle, connection->StatementText(sql)));
}

void TGDSTransaction::ReleaseSavepoint(const String& name) {
  CheckActive();
  ExecuteImmediate(u"RELEASE SAVEPOINT " + DefaultSQLInfo->QuoteIfNeed(name));
}

void TGDSTransaction::RollbackToSavepoint(const String& name) {
  CheckActive();
  ExecuteImmediate(u"ROLLBACK TO SAVEPOINT " + DefaultSQLInfo->QuoteIfNeed(name));
}

// Runs the statement once per connection, all under the one transaction handle. The first failure
// raises, so connections later in the list do not get the statement. The length 0 tells the client
// that the text ends at its null character.
void TGDSTransaction::ExecuteImmediate(const String& sql) {
  for (Integer i = 0; i < FConnections->GetCount(); ++i) {
    TGDSConnection* connection = GetConnection(i);
    const std::string text = connection->StatementText(sql);
    ISC_STATUS result;
    {
      TGDS::TCallLock lock(*FGDS);
      result = FGDS->isc_dsql_execute_immediate(FStatusVector, connection->GetDatabaseHandleCell(), &FTransactionHandle,
                                                0, text.c_str(),
                                                static_cast<unsigned short>(connection->GetSQLDialect()), nullptr);
    }
    Check(result);
  }
}

Int64 TGDSTransaction::GetMultiTransactionID() {
  CheckActive();
  const ISC_SCHAR item = isc_info_tra_id;
  Byte answer[64] = {};
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(*FGDS);
    result = FGDS->isc_transaction_info(FStatusVector, &FTransactionHandle, 1, &item, sizeof answer,
                                        reinterpret_cast<ISC_SCHAR*>(answer));
  }
  Check(result);
  const TInfoAnswer parsed = ParseInfoAnswer(answer, sizeof answer);
  const TInfoCluster* id = FindInfoCluster(parsed, isc_info_tra_id);
  // Only ids of 4 or 8 bytes are read as a number; a missing item or another length raises.
  if (id == nullptr || (id->Length != 4 && id->Length != 8)) RaiseError(SUnsupportedTransactionIDLength);
  return InfoNumber(*id);
}

// Statuses of 0 or below pass. A single connection reports the error through its own routine; with
// several, the transaction reports it itself.
void TGDSTransaction::Check(ISC_STATUS status) {
  if (status <= 0) return;
  if (FConnections->GetCount() == 1)
    GetConnection(0)->MorError(FStatusVector, true, FComponent);
  else
    MorError(FStatusVector, true);
}

void TGDSTransaction::MorError(const ISC_STATUS* statusVector, bool useCallback) {
  EMorError error = StatusError(*FGDS, statusVector, FLastError, FComponent);
  // The handler may set this to False to suppress the error. Abort then ends the call in its
  // place, so a failed check is not taken for success.
  bool fail = true;
  if (useCallback && FOnError) FOnError(&error, fail);
  if (fail) throw error;
  Abort();
}

void TGDSTransaction::AssignConnect(TNxTransaction* source) {
  TNxTransaction::AssignConnect(source);
  auto* other = As<TGDSTransaction>(source);
  FTransactionHandle = other->FTransactionHandle;
  FGDS = other->FGDS;
  // The handle is shared with the source, so EndTransaction of this object must not end it.
  if (FTransactionHandle != 0) FNativeTransaction = false;
}

// A handle from outside turns FNativeTransaction off, and 0 turns it on again so that the object
// can start its own transaction. Only a native transaction must be inactive first; a handle taken
// over can be replaced while it is active.
void TGDSTransaction::SetTransactionHandle(isc_tr_handle value) {
  if (value == FTransactionHandle) return;
  if (FNativeTransaction) CheckInactive();
  FTransactionHandle = value;
  FNativeTransaction = value == 0;
  if (value != 0 && FConnections->GetCount() > 0) FGDS = GetConnection(0)->GetGDS();
}

void TGDSTransaction::AssignTransaction(TGDSTransaction* source) {
  if (source == this) return;
  CheckInactive();
  FTransactionHandle = source != nullptr ? source->FTransactionHandle : 0;
  if (source != nullptr) FGDS = source->FGDS;
}

void TGDSTransaction::SetParams(TStrings* value) {
  if (FIsolationLevel != ilCustom) {
    FParams->Assign(value);
    return;
  }
  // The update bracket makes the whole refill count as one change. Its start runs ParamsChanging,
  // which can refuse before anything is cleared.
  FParams->BeginUpdate();
  FParams->Clear();
  for (Integer i = 0; i < value->GetCount(); ++i) AddSplitAtSemicolons(value->GetStrings(i), FParams);
  FParams->EndUpdate();
}

void TGDSTransaction::SetCustomParams(const String& text) {
  FParams->BeginUpdate();
  FParams->Clear();
  // The list is already cleared, so a blank text or another isolation level leaves it empty. The
  // isolation level must therefore be set before the custom parameters.
  if (FIsolationLevel == ilCustom && !Trim(text).IsEmpty()) AddSplitAtSemicolons(Trim(text), FParams);
  FParams->EndUpdate();
}

bool TGDSTransaction::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case piIsolationLevel: {
      const auto level = static_cast<TNxIsolationLevel>(value.AsInteger());
      // Only a real change marks the TPB for rebuilding at the next start.
      if (level != FIsolationLevel) {
        FIsolationLevel = level;
        FParamsChanged = true;
      }
      break;
    }
    case piTransactionReadOnly:
      if (value.AsBoolean() != FReadOnly) {
        FReadOnly = value.AsBoolean();
        FParamsChanged = true;
      }
      break;
    case piTransactionParams: SetCustomParams(value.AsString()); break;
    default: break;  // the engine transaction takes every other setting and ignores it
  }
  return true;
}

bool TGDSTransaction::GetProp(Integer prop, Variant& value) {
  if (prop != piTransactionParams) return TNxTransaction::GetProp(prop, value);
  value = Trim(FParams->GetText());
  return true;
}
