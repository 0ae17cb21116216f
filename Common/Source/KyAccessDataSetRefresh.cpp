// The dataset re-reads its rows and finds rows again: refresh with the position kept by key
// values, the key fields, FindKey and FindNearest, GotoCurrent, filtering and cloned cursors.
#include "KyAccess.h"
#include "KyDataSetService.h"
#include "PlDbConsts.h"
#include "PlFinally.h"
#include "PlNumText.h"
#include "PlVarArrays.h"

namespace {

// Whether key values were read from a current record: some element is assigned.
bool HasKeyValues(const Variant& values) {
  if (!VarIsArray(values)) return !VarIsEmpty(values);
  for (Integer i = VarArrayLowBound(values, 1); i <= VarArrayHighBound(values, 1); ++i)
    if (!VarIsEmpty(VarArrayGet(values, {i}))) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Arguments of FindKey

Variant TKeyArg::ToVariant(Integer index) const {
  if (FKind != kaValue) DatabaseErrorFmt(SFieldValueError, {IntToStr(index)});
  return FValue;
}

// ---------------------------------------------------------------------------------------------
// Key values of the current row

void TCustomKyDataSet::GetCurrentKeys(TFieldDescArray& keyDescs, std::vector<TField*>& fields) {
  keyDescs.clear();
  fields.clear();
  PL_ASSERT(FIRecordSet);
  FIRecordSet->GetKeyFieldDescs(keyDescs);
  if (keyDescs.empty()) {
    TFieldDescArray dataDescs;
    FIRecordSet->GetDataFieldDescs(dataDescs);
    for (TNxFieldDesc* desc : dataDescs)
      if (!desc->GetIsBlob() && !desc->GetIsObject()) keyDescs.push_back(desc);
  }
  for (TNxFieldDesc* desc : keyDescs) fields.push_back(GetField(desc));
}

void TCustomKyDataSet::GetCurrentValues(const TFieldDescArray& keyDescs, Variant& values) {
  values = Unassigned();
  if (keyDescs.empty()) return;
  const auto count = static_cast<Integer>(keyDescs.size());
  values = VarArrayCreate({0, count - 1}, varVariant);
  TRecordBuffer recBuf = nullptr;
  if (!GetActiveRecBuf(recBuf)) return;
  for (Integer i = 0; i < count; ++i) {
    Variant value;
    FIRecordSet->GetMappedFieldAsVariant(keyDescs[static_cast<std::size_t>(i)], recBuf, value);
    VarArrayPut(values, value, {i});
  }
}

void TCustomKyDataSet::GetCurrentKeysAndValues(TFieldDescArray& keyDescs, std::vector<TField*>& fields,
                                               Variant& values) {
  GetCurrentKeys(keyDescs, fields);
  GetCurrentValues(keyDescs, values);
}

bool TCustomKyDataSet::LocateEx(const TFieldDescArray& keyDescs, const Variant& values, TLocateExOptions options) {
  return TMemDataSet::LocateEx(std::vector<TFieldDesc*>(keyDescs.begin(), keyDescs.end()), values, options);
}

bool TCustomKyDataSet::LocateEx(const std::vector<TField*>& keyFields, const TFieldDescArray& keyDescs,
                                const Variant& values, TLocateExOptions options) {
  std::vector<TFieldDesc*> descs;
  // A closed dataset fails the locate's own activity check, after the before-scroll event.
  for (std::size_t i = 0; GetActive() && i < keyFields.size(); ++i) {
    if (keyFields[i]) {
      descs.push_back(GetFieldDesc(keyFields[i]));
    } else if (i < keyDescs.size() && keyDescs[i]) {
      descs.push_back(keyDescs[i]);
    }
  }
  return TMemDataSet::LocateEx(descs, values, options);
}

bool TCustomKyDataSet::LocateRecord(std::vector<TFieldDesc*> keyFields, Variant keyValues, TLocateExOptions options,
                                    bool savePos) {
  if (FNonBlocking && FIRecordSet) FIRecordSet->WaitForFetch();
  return TMemDataSet::LocateRecord(std::move(keyFields), std::move(keyValues), options, savePos);
}

// ---------------------------------------------------------------------------------------------
// Refresh

bool TCustomKyDataSet::TakeRefreshUse() {
  BeginConnection(true);
  if (FCursorUse) return true;
  FCursorUse = true;
  return false;
}

Integer TCustomKyDataSet::QueryRecordCount() {
  if ((GetFetchAll() && !GetNonBlocking()) || !FOptions->FQueryRecCount) return 0;
  CheckDataSetService();
  TKyDataSetService* service = KyDataSetService();
  return service ? service->GetRecCount() : 0;
}

void TCustomKyDataSet::BeginRefreshStatement(Integer& messageID, bool notices) {
  if (notices) Notice(snExecute, messageID, true, u"Refresh");
  StartWait();
  try {
    DoBeforeExecute();
    FCommand->WriteParams(true);
  } catch (...) {
    StopWait();
    throw;
  }
}

void TCustomKyDataSet::InternalRefresh() {
  TCustomKyConnection* connection = UsedConnection();
  if (connection) connection->PushOperation(clRefresh, connection->IsFailOverAllowed());
  auto pop = Finally([connection] {
    if (connection) connection->PopOperation();
  });
  TFieldDescArray keyDescs;
  std::vector<TField*> keyFields;
  Variant keyValues;
  bool firstPass = true;
  RunWithFailOverRetry(connection, clUnknown, [&] {
    const bool extraUse = TakeRefreshUse();
    // Prefetched fields are read again with the rows, not one by one by key meanwhile.
    if (FIRecordSet) FIRecordSet->SetNotFetchPrefetchedFields(true);
    auto release = Finally([&] {
      if (FIRecordSet) FIRecordSet->SetNotFetchPrefetchedFields(false);
      if (extraUse) EndConnection();
    });
    if (firstPass) {
      GetCurrentKeysAndValues(keyDescs, keyFields, keyValues);
      firstPass = false;
    }
    FRecordCount = QueryRecordCount();
    Integer messageID = 0;
    const bool notices = NoticesDue();
    BeginRefreshStatement(messageID, notices);
    {
      auto wait = Finally([] { StopWait(); });
      TMemDataSet::InternalRefresh();
    }
    if (notices) Notice(snExecute, messageID, false, u"Refresh");
    FRowsAffected = -1;
    if (!HasKeyValues(keyValues)) {
      First();
      return;
    }
    // The reopen may have given the record set other descriptors.
    GetCurrentKeys(keyDescs, keyFields);
    if (!LocateEx(keyDescs, keyValues, TLocateExOptions{})) First();
  });
}

void TCustomKyDataSet::DataReopen() {
  const bool full = Data->IsFullReopen();
  const Integer recordSize = Data->GetRecordSize();
  Data->Reopen();
  if (Data->GetRecordSize() != recordSize) {
    Close();
    Open();
    return;
  }
  if (!full) return;
  CheckDataSetService();
  if (TKyDataSetService* service = KyDataSetService()) service->PreInitCursor();
}

// ---------------------------------------------------------------------------------------------
// Keys and locating

void TCustomKyDataSet::GetKeyFieldNames(TStrings* list) {
  if (!GetActive() || !FIRecordSet) return;
  TFieldDescArray keyDescs;
  FIRecordSet->GetKeyFieldDescs(keyDescs);
  list->BeginUpdate();
  auto end = Finally([list] { list->EndUpdate(); });
  list->Clear();
  for (TNxFieldDesc* desc : keyDescs) list->Add(desc->GetActualName());
}

bool TCustomKyDataSet::FindKey(const std::vector<TKeyArg>& keyValues) {
  CheckBrowseMode();
  TFieldDescArray keyDescs;
  FIRecordSet->GetKeyFieldDescs(keyDescs);
  if (keyDescs.empty()) DatabaseError(SKeyFieldsRequired, this);
  Variant value;
  if (keyDescs.size() == 1) {
    if (!keyValues.empty()) value = keyValues.front().ToVariant(0);
  } else {
    const auto count = static_cast<Integer>(keyDescs.size());
    value = VarArrayCreate({0, count - 1}, varVariant);
    for (Integer i = 0; i < count && static_cast<std::size_t>(i) < keyValues.size(); ++i)
      VarArrayPut(value, keyValues[static_cast<std::size_t>(i)].ToVariant(i), {i});
  }
  return LocateEx(keyDescs, value, FFindKeyOptions);
}

bool TCustomKyDataSet::FindNearest(const std::vector<TKeyArg>& keyValues) {
  FFindKeyOptions = TLocateExOptions{lxNearest};
  auto reset = Finally([this] { FFindKeyOptions = TLocateExOptions{}; });
  return FindKey(keyValues);
}

void TCustomKyDataSet::GotoCurrent(TCustomKyDataSet* dataSet) {
  TFieldDescArray keyDescs;
  std::vector<TField*> sourceFields;
  Variant values;
  dataSet->GetCurrentKeysAndValues(keyDescs, sourceFields, values);
  std::vector<TField*> fields;
  for (std::size_t i = 0; i < keyDescs.size(); ++i)
    fields.push_back(FieldByName(sourceFields[i] ? sourceFields[i]->GetFieldName() : keyDescs[i]->GetName()));
  if (fields.empty() || !HasKeyValues(values) || !Locate(fields, values, TLocateOptions{})) First();
}

void TCustomKyDataSet::SetFiltered(bool value) {
  if (value == GetFiltered()) return;
  if (value && GetCloned()) DatabaseError(SFilterInClonedCursor, this);
  const bool active = GetActive();
  TFieldDescArray keyDescs;
  std::vector<TField*> keyFields;
  Variant keyValues;
  if (active) GetCurrentKeysAndValues(keyDescs, keyFields, keyValues);
  TMemDataSet::SetFiltered(value);
  if (active && HasKeyValues(keyValues) && !IsEmpty()) LocateEx(keyDescs, keyValues, TLocateExOptions{});
}

void TCustomKyDataSet::CloneCursor(TMemDataSet* source, bool reset, bool keepSettings) {
  Close();
  CheckIRecordSet();
  if (!reset && !keepSettings) Assign(source);
  TMemDataSet::CloneCursor(source, reset, keepSettings);
}
