// The dataset re-reads its rows and finds rows again: refresh with the position kept by key
// values, the key fields, FindKey and FindNearest, GotoCurrent, filtering and cloned cursors.
#include "KyAccess.h"
#include "KyDataSetService.h"
#include "PlFinally.h"
#include "PlVarArrays.h"

// ---------------------------------------------------------------------------------------------
// Key values of the current row

void TCustomKyDataSet::GetCurrentKeys(TFieldDescArray& keyDescs, std::vector<TField*>& fields) {
  PL_ASSERT(FIRecordSet);
  FIRecordSet->GetKeyFieldDescs(keyDescs);
  if (keyDescs.empty()) {
    TFieldDescArray dataDescs;
    FIRecordSet->GetDataFieldDescs(dataDescs);
    for (TNxFieldDesc* desc : dataDescs)
      if (!desc->GetIsBlob() && !desc->GetIsObject()) keyDescs.push_back(desc);
  }
  fields.clear();
  for (TNxFieldDesc* desc : keyDescs) fields.push_back(GetField(desc));
}

void TCustomKyDataSet::GetCurrentValues(const TFieldDescArray& keyDescs, const std::vector<TField*>& fields,
                                        Variant& values) {
  TRecordBuffer recBuf = nullptr;
  if (keyDescs.empty() || !GetActiveRecBuf(recBuf)) {
    values = Unassigned();
    return;
  }
  const auto count = static_cast<Integer>(keyDescs.size());
  values = VarArrayCreate({0, count - 1}, varVariant);
  for (Integer i = 0; i < count; ++i) {
    const auto index = static_cast<std::size_t>(i);
    Variant value;
    // A key that no dataset field shows is read from the record itself.
    if (TField* field = fields[index]) {
      value = field->GetAsVariant();
    } else {
      FIRecordSet->GetMappedFieldAsVariant(keyDescs[index], recBuf, value);
    }
    VarArrayPut(values, value, {i});
  }
}

void TCustomKyDataSet::GetCurrentKeysAndValues(TFieldDescArray& keyDescs, std::vector<TField*>& fields,
                                               Variant& values) {
  GetCurrentKeys(keyDescs, fields);
  GetCurrentValues(keyDescs, fields, values);
}

bool TCustomKyDataSet::LocateEx(const TFieldDescArray& keyDescs, const Variant& values, TLocateExOptions options) {
  return TMemDataSet::LocateEx(std::vector<TFieldDesc*>(keyDescs.begin(), keyDescs.end()), values, options);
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
    if (VarIsEmpty(keyValues)) {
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

bool TCustomKyDataSet::FindKey(const std::vector<Variant>& keyValues) {
  CheckBrowseMode();
  TFieldDescArray keyDescs;
  FIRecordSet->GetKeyFieldDescs(keyDescs);
  if (keyDescs.empty()) DatabaseError(SKeyFieldsRequired, this);
  Variant value;
  if (keyDescs.size() == 1) {
    if (!keyValues.empty()) value = keyValues.front();
  } else {
    const auto count = static_cast<Integer>(keyDescs.size());
    value = VarArrayCreate({0, count - 1}, varVariant);
    for (Integer i = 0; i < count && static_cast<std::size_t>(i) < keyValues.size(); ++i)
      VarArrayPut(value, keyValues[static_cast<std::size_t>(i)], {i});
  }
  return LocateEx(keyDescs, value, FFindKeyOptions);
}

bool TCustomKyDataSet::FindNearest(const std::vector<Variant>& keyValues) {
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
  if (fields.empty() || VarIsEmpty(values) || !Locate(fields, values, TLocateOptions{})) First();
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
  if (active && !VarIsEmpty(keyValues) && !IsEmpty()) LocateEx(keyDescs, keyValues, TLocateExOptions{});
}

void TCustomKyDataSet::CloneCursor(TMemDataSet* source, bool reset, bool keepSettings) {
  Close();
  CheckIRecordSet();
  if (!reset && !keepSettings) Assign(source);
  TMemDataSet::CloneCursor(source, reset, keepSettings);
}
