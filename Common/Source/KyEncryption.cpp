// The encryption settings of a dataset and the rewrite of a whole dataset into encrypted form.
#include "KyEncryption.h"

#include "PlFinally.h"
#include "PlTypInfo.h"

void TKyEncryption::DeclarePublished(TPublishedOf<TKyEncryption>& p) {
  p.Prop(u"Fields", &TKyEncryption::GetFields, &TKyEncryption::SetFields);
}

void TKyEncryption::AssignTo(TPersistent* dest) {
  if (!dest || !dest->Is<TKyEncryption>()) {
    TPersistent::AssignTo(dest);
    return;
  }
  auto* encryption = static_cast<TKyEncryption*>(dest);
  encryption->SetEncryptor(FEncryptor);
  encryption->SetFields(FFields);
}

void TKyEncryption::SetFields(const String& value) {
  if (value == FFields) return;
  FOwner->CheckInactive();
  FFields = value;
  if (TNxRecordSet* recordSet = FOwner->GetIRecordSet()) recordSet->SetProp(piEncryptedFields, value);
}

void TKyEncryption::SetEncryptor(TNxEncryptor* value) {
  if (value == FEncryptor) return;
  if (FEncryptor) FEncryptor->RemoveFreeNotification(FOwner);
  FOwner->Disconnect(true);
  FEncryptor = value;
  if (value) value->FreeNotification(FOwner);
  if (TNxRecordSet* recordSet = FOwner->GetIRecordSet()) recordSet->SetEncryptor(value);
}

bool TKyEncryption::IsFieldEncrypted(const String& fieldName) {
  TNxRecordSet* recordSet = FOwner->GetIRecordSet();
  return recordSet && IsFieldEncrypted(recordSet->FindField(fieldName));
}

bool TKyEncryption::IsFieldEncrypted(Integer fieldNo) {
  return FOwner->GetIRecordSet() && IsFieldEncrypted(FOwner->GetFieldDesc(fieldNo));
}

bool TKyEncryption::IsFieldEncrypted(TFieldDesc* fieldDesc) {
  auto* field = dynamic_cast<TNxFieldDesc*>(fieldDesc);
  TRecordBuffer recBuf = nullptr;
  if (!field || !FOwner->GetActiveRecBuf(recBuf)) return false;
  return FOwner->GetIRecordSet()->GetEncrypted(field, recBuf);
}

void TKyEncryption::EncryptDataSet(bool forceCommit) {
  TCustomKyDataSet* dataSet = FOwner;
  dataSet->CheckActive();
  if (dataSet->GetState() != dsBrowse)
    DatabaseErrorFmt(SDataSetMustBeInState, {GetEnumName(TypeInfo<TDataSetState>(), dsBrowse)}, dataSet);
  if (dataSet->GetUpdatesPending()) DatabaseError(SDataSetMustNotHavePendingUpdates, dataSet);
  if (!FEncryptor) DatabaseError(SEncryptorNotDefined, dataSet);
  if (FFields.empty()) DatabaseError(SEncrFieldsNotDefined, dataSet);

  const TBookmark bookmark = dataSet->GetBookmark();
  dataSet->DisableControls();
  TKyDataSetOptions* options = dataSet->GetOptions();
  const bool updateAllFields = options->FUpdateAllFields;
  options->FUpdateAllFields = true;
  auto restore = Finally([&] {
    options->FUpdateAllFields = updateAllFields;
    // A rollback on a connection with several transactions closes the dataset.
    if (dataSet->GetActive() && dataSet->BookmarkValid(bookmark)) dataSet->GotoBookmark(bookmark);
    dataSet->EnableControls();
  });

  TKyTransaction* transaction = dataSet->UsedUpdateTransaction();
  PL_ASSERT(transaction);
  const bool startedHere = !transaction->GetActive();
  if (startedHere) transaction->StartTransaction();
  const bool cached = dataSet->GetCachedUpdates();
  try {
    dataSet->First();
    while (!dataSet->GetEof()) {
      dataSet->Edit();
      TFields* fields = dataSet->GetFields();
      for (Integer i = 0; i < fields->GetCount(); ++i) {
        TField* field = fields->GetFields(i);
        if (field->GetCanModify()) field->SetValue(field->GetValue());
      }
      dataSet->Post();
      dataSet->Next();
    }
    if (cached) dataSet->ApplyUpdates();
    if (startedHere || forceCommit) {
      if (dataSet->UsedConnection()->IsMultipleTransactionsSupported()) {
        transaction->DoCommitRetaining();
      } else {
        transaction->Commit();
      }
      if (cached) dataSet->CommitUpdates();
    }
  } catch (...) {
    if (dataSet->GetState() == dsEdit) dataSet->Cancel();
    if (cached) dataSet->CancelUpdates();
    // Only what this call started is rolled back: earlier work of the caller's transaction stays.
    if (startedHere) transaction->Rollback();
    throw;
  }
}
