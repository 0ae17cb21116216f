// The dataset's side of writing back: the hooks around edit, insert, delete, cancel and post
// that call the updater, ApplyUpdates in the update transaction, record refresh and locks, how a
// field value becomes a statement parameter, and the events around each write-back statement.
#include "KyAccess.h"
#include "KyDataSetService.h"
#include "KyDataSetUpdater.h"
#include "PlFinally.h"

TKyDataSetUpdater* TCustomKyDataSet::KyUpdater() const {
  TKyDataSetService* service = KyDataSetService();
  return service ? service->GetKyUpdater() : nullptr;
}

namespace {

// The dataset's updater, which the operations below need.
TKyDataSetUpdater& UpdaterOf(TCustomKyDataSet* dataSet) {
  dataSet->CheckDataSetService();
  TKyDataSetUpdater* updater = dataSet->KyUpdater();
  PL_ASSERT(updater);
  return *updater;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Edit hooks

void TCustomKyDataSet::InternalEdit() {
  CheckDataSetService();
  TKyDataSetUpdater* updater = KyUpdater();
  if (updater) {
    if (updater->IsNeedEditPreconnect()) BeginConnection(true);
    updater->PrepareUpdate();
  }
  TMemDataSet::InternalEdit();
}

void TCustomKyDataSet::InternalInsert() {
  CheckDataSetService();
  TKyDataSetUpdater* updater = KyUpdater();
  if (updater) {
    if (updater->IsNeedInsertPreconnect()) BeginConnection(true);
    updater->PrepareAppend();
  }
  TMemDataSet::InternalInsert();
}

void TCustomKyDataSet::InternalDelete() {
  CheckDataSetService();
  if (TKyDataSetUpdater* updater = KyUpdater()) updater->PrepareDelete();
  TMemDataSet::InternalDelete();
}

void TCustomKyDataSet::InternalCancel() {
  TKyDataSetUpdater* updater = KyUpdater();
  if (updater) updater->UnPrepareAppendUpdateDelete();
  const bool preconnected = updater && updater->IsPreconnected();
  TMemDataSet::InternalCancel();
  if (preconnected) EndConnection();
}

void TCustomKyDataSet::InternalPost() {
  if (GetState() == dsBrowse) return;
  TKyDataSetUpdater* updater = KyUpdater();
  const bool preconnected = updater && updater->IsPreconnected();
  CheckDetailRowBeforePost();
  TMemDataSet::InternalPost();
  RemoveForeignDetailRowAfterPost();
  if (preconnected) EndConnection();
}

void TCustomKyDataSet::InternalDeferredPost() { TMemDataSet::InternalDeferredPost(); }

// ---------------------------------------------------------------------------------------------
// Applying the cache

void TCustomKyDataSet::ApplyUpdates(const TUpdateRecKinds& updateRecKinds) {
  CheckActive();
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) DatabaseError(SConnectionNotDefined);
  TKyTransaction* transaction = UsedUpdateTransaction();
  const bool allowFailOver =
      connection->IsFailOverAllowed() && (!FAutoCommit || connection->IsMultipleTransactionsSupported());
  connection->PushOperation(clApply, allowFailOver);
  auto pop = Finally([connection] { connection->PopOperation(); });
  // A failed apply ends here too.
  auto endApply = Finally([this] {
    if (TKyDataSetUpdater* updater = KyUpdater()) updater->EndApply();
  });
  for (;;) {
    const bool autoCommit = FAutoCommit;
    try {
      bool startedHere = false;
      const bool inTransaction = connection->ApplyUpdatesInTransaction();
      if (inTransaction || (connection->GetOptions()->GetDisconnectedMode() && !FAutoCommit)) {
        startedHere = !transaction->GetActive();
        if (startedHere) transaction->StartTransaction();
        SetAutoCommit(false);
      }
      TKyDataSetUpdater* updater = KyUpdater();
      if (!startedHere) startedHere = updater && updater->GetLockTrStarted() == ltsOnLockCachedUpdates;
      TMemDataSet::ApplyUpdates(updateRecKinds);
      // Before the commit, which would take the savepoint with it.
      if (updater) updater->EndApply();
      SetAutoCommit(autoCommit);
      if (inTransaction && FAutoCommit) {
        if (startedHere)
          transaction->Commit();
        else if (connection->IsMultipleTransactionsSupported())
          transaction->DoCommitRetaining();
      }
      return;
    } catch (const EFailOver& e) {
      SetAutoCommit(autoCommit);
      if (e.GetConnLostCause() != clApply) throw;
      connection->RestoreAfterFailOver();
    } catch (...) {
      SetAutoCommit(autoCommit);
      throw;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Refresh and locks of the current row

void TCustomKyDataSet::RefreshRecord() {
  CheckActive();
  switch (GetState()) {
    case dsEdit: Cancel(); break;
    case dsInsert: Cancel(); return;
    case dsSetKey: Post(); break;
    default: break;
  }
  if (IsEmpty()) return;
  UpdateCursorPos();
  UpdaterOf(this).PerformRefreshRecord();
  if (FRowsAffected == 0) {
    if (FOptions->FRemoveOnRefresh) FIRecordSet->RemoveRecord();
    Resync({});
  } else if (FRowsAffected > 0) {
    Resync({});
  }
}

void TCustomKyDataSet::InternalRefreshQuick(bool checkDeleted) {
  CheckActive();
  UpdaterOf(this).PerformRefreshQuick(checkDeleted);
}

void TCustomKyDataSet::Lock() {
  CheckActive();
  UpdaterOf(this).PerformLock();
}

void TCustomKyDataSet::UnLock() {
  CheckActive();
  UpdaterOf(this).PerformUnLock();
}

// ---------------------------------------------------------------------------------------------
// Parameters from the record

void TCustomKyDataSet::AssignFieldType(TKyParam* param, TFieldDesc* fieldDesc) {
  TFieldType fieldType = GetFieldType(fieldDesc->GetDataType());
  if (fieldType == ftString && fieldDesc->GetFixed())
    fieldType = ftFixedChar;
  else if (fieldType == ftWideString && fieldDesc->GetFixed())
    fieldType = ftFixedWideChar;
  else if (fieldType == ftMemo && fieldDesc->GetLength() >= 256)
    fieldType = ftString;
  else if (fieldType == ftWideMemo && fieldDesc->GetLength() >= 256)
    fieldType = ftWideString;
  param->SetDataType(fieldType);
  param->SetSubDataType(fieldDesc->GetSubDataType() != 0 ? fieldDesc->GetSubDataType() : fieldDesc->GetDataType());
  if (fieldDesc->Is<TNxFieldDesc>()) {
    auto* desc = static_cast<TNxFieldDesc*>(fieldDesc);
    param->SetNational(desc->GetIsNational());
    param->SetEncryptor(desc->GetEncryptor());
  }
  param->SetSize(fieldDesc->GetLength());
  param->SetNumericScale(fieldDesc->GetScale());
}

namespace {

// The parameter holds the blob or object of `recBuf` (for an old blob value, a clone of its
// content before the change).
void AssignObject(TKyParam* param, TData* data, TFieldDesc* desc, TRecordBuffer recBuf, bool old,
                  TSharedObject* object) {
  if (old && desc->GetIsBlob() && recBuf) {
    TBlob* clone = data->GetBlob(desc, recBuf)->Clone(true);
    param->SetParamObject(clone);
    clone->Release();
    return;
  }
  param->SetParamObject(object);
}

}  // namespace

void TCustomKyDataSet::AssignFieldValue(TKyParam* param, TField* field, bool old) {
  TFieldDesc* desc = GetFieldDesc(field);
  if (param->IsSharedObjectDataType(field->GetDataType()) && desc) {
    param->SetDataType(field->GetDataType());
    TRecordBuffer recBuf = old ? GetOldRecBuf() : GetNewRecBuf();
    AssignObject(param, Data, desc, GetNewRecBuf(), old, recBuf ? GetFieldObject(desc, recBuf) : nullptr);
  } else {
    param->AssignFieldValue(field, old ? field->GetOldValue() : field->GetNewValue());
  }
  if (desc) AssignFieldType(param, desc);
}

void TCustomKyDataSet::AssignFieldValue(TKyParam* param, TFieldDesc* fieldDesc, bool old) {
  AssignFieldType(param, fieldDesc);
  TRecordBuffer recBuf = old ? GetOldRecBuf() : GetNewRecBuf();
  if (param->IsSharedObject()) {
    AssignObject(param, Data, fieldDesc, GetNewRecBuf(), old, recBuf ? GetFieldObject(fieldDesc, recBuf) : nullptr);
    return;
  }
  AssignFieldValueOnly(param, fieldDesc, old);
}

void TCustomKyDataSet::AssignFieldValueOnly(TKyParam* param, TFieldDesc* fieldDesc, bool old) {
  TRecordBuffer recBuf = old ? GetOldRecBuf() : GetNewRecBuf();
  Variant value;
  if (recBuf) Data->GetFieldAsVariant(fieldDesc, recBuf, value);
  if (VarIsNull(value) || VarIsEmpty(value))
    param->Clear();
  else
    param->SetValue(value);
}

// ---------------------------------------------------------------------------------------------
// Events around a write-back statement

void TCustomKyDataSet::DoBeforeUpdateExecute(TDataSet* sender, TStatementTypes statementTypes, TKyParams* params) {
  if (FBeforeUpdateExecute) FBeforeUpdateExecute(sender, statementTypes, params);
}

void TCustomKyDataSet::DoAfterUpdateExecute(TDataSet* sender, TStatementTypes statementTypes, TKyParams* params) {
  if (FAfterUpdateExecute) FAfterUpdateExecute(sender, statementTypes, params);
}
