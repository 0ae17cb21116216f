// Values coming back: the row of a refresh or lock select, returned parameters and identity
// values copied into the record, the quick refresh of changed and deleted rows, and releasing
// what the update components hold.
#include "KyDataSetUpdater.h"

#include <memory>

#include "KyDataSetService.h"
#include "NxMemUtils.h"
#include "PlFinally.h"
#include "PlStrUtils.h"
#include "PlVarArrays.h"

namespace {

bool IsRefreshSet(TStatementTypes types) {
  return types.Contains(stRefresh) || types.Contains(stRefreshQuick) || types.Contains(stRefreshCheckDeleted);
}

}  // namespace

void TKyDataSetUpdater::CopyRecBufToActiveRecord(TData* data, Pointer recBuf, TStatementTypes statementTypes,
                                                 bool& changed) {
  TNxRecordSet* recordSet = GetIRecordSet();
  const bool lockCompare = statementTypes.Contains(stLock) && FCheckMode == cmException &&
                           !FDataSet->GetRefreshOptions().Contains(roBeforeEdit);
  const bool applying = FDataSet->InCacheProcessing();
  Pointer target = applying ? Pointer(FDataSet->GetNewRecBuf()) : Pointer(FDataSet->ActiveBuffer());
  const TDataSetState state = FDataSet->GetState();
  Pointer compared = nullptr;
  if (lockCompare)
    compared = state == dsEdit || state == dsInsert || state == dsSetKey || FDataSet->GetCachedUpdates()
                   ? Pointer(FDataSet->GetOldRecBuf())
                   : target;
  TFieldDescs* fields = data->GetFields();
  for (Integer i = 0; i < fields->GetCount(); ++i) {
    TFieldDesc* source = fields->GetItems(i);
    if (source->GetHasParent()) continue;
    TFieldDesc* dest = nullptr;
    if (FIsUsedIndexNameForFields) {
      const Integer index = SQLGenerator()->DecodeFieldIndex(source->GetName());
      if (index >= 0 && index < recordSet->GetFields()->GetCount()) dest = recordSet->GetFields()->GetItems(index);
    } else {
      dest = recordSet->FindField(source->GetName());
    }
    if (!dest) continue;
    // Blobs and object values are shared by the record store; the base leaves them as they are.
    if (source->GetIsComplex() && source->GetDataType() != dtExtString && source->GetDataType() != dtExtWideString &&
        source->GetDataType() != dtExtVarBytes)
      continue;
    if (!FDataSet->GetField(dest)) continue;
    Variant value;
    data->GetFieldAsVariant(source, recBuf, value);
    if (lockCompare) {
      Variant current;
      recordSet->GetFieldAsVariant(dest, compared, current);
      if (!LockCompare(current, value)) DatabaseError(SRecordChanged);
      continue;
    }
    if (IsRefreshQuickField(dest)) {
      Variant current;
      recordSet->GetFieldAsVariant(dest, target, current);
      if (!VarEqual(current, value)) changed = true;
    }
    recordSet->PutFieldAsVariant(dest, target, value, true);
  }
  if (lockCompare) return;
  if (IsRefreshSet(statementTypes) && !applying && !FRefreshInUpdate) recordSet->RefreshRecord(target);
}

void TKyDataSetUpdater::UpdateActiveRecord(TStatementTypes statementTypes) {
  TCustomKyDataSet* component = UQDataSet();
  PL_ASSERT(component);
  TNxRecordSet* data = component->GetIRecordSet();
  if (component->IsEmpty()) return;
  Pointer recBuf = nullptr;
  data->AllocRecBuf(recBuf);
  auto free = Finally([&] {
    data->FreeComplexFields(recBuf, true);
    data->FreeRecBuf(recBuf);
  });
  component->UpdateCursorPos();
  data->GetRecord(recBuf);
  bool changed = false;
  CopyRecBufToActiveRecord(data, recBuf, statementTypes, changed);
}

void TKyDataSetUpdater::UpdateActiveRecordFromParams() {
  TKyParams* params = UQParams();
  TNxRecordSet* recordSet = GetIRecordSet();
  Pointer target = FDataSet->GetNewRecBuf();
  for (Integer i = 0; i < params->GetCount(); ++i) {
    TKyParam* param = params->GetItems(i);
    const TParamType type = param->GetParamType();
    if (UseParamType(param) && type != ptOutput && type != ptInputOutput && type != ptResult) continue;
    TField* field = nullptr;
    bool old = false;
    if (FParamsInfo->GetCount() > 0) {
      if (i >= FParamsInfo->GetCount()) continue;
      TKyParamInfo* info = FParamsInfo->GetItem(i);
      old = info->Old;
      field = info->FieldDesc ? FDataSet->GetField(info->FieldDesc) : nullptr;
    } else {
      String name = FDataSet->GetSQLInfo()->UnQuote(param->GetName());
      Integer fieldNo = -1;
      bool master = false;
      field = FieldByParamName(name, old, fieldNo, master);
      if (master) field = nullptr;
    }
    if (!field || old) continue;
    TFieldDesc* desc = FDataSet->GetFieldDesc(field);
    if (!desc) continue;
    if (param->GetIsNull()) {
      recordSet->PutFieldAsVariant(desc, target, Null());
      continue;
    }
    if (param->IsSharedObject()) continue;
    Variant current;
    recordSet->GetFieldAsVariant(desc, target, current);
    const Variant value = param->GetValue();
    if (!VarEqual(current, value)) recordSet->PutFieldAsVariant(desc, target, value, true);
  }
}

void TKyDataSetUpdater::SetIdentityFieldValue() {
  TNxRecordSet* recordSet = GetIRecordSet();
  TNxFieldDesc* identity = recordSet ? recordSet->GetIdentityField() : nullptr;
  Variant value;
  if (!identity || !GetIdentityFieldValue(value)) return;
  if (TField* field = FDataSet->GetField(identity)) {
    const bool readOnly = field->GetReadOnly();
    field->SetReadOnly(false);
    auto restore = Finally([&] { field->SetReadOnly(readOnly); });
    field->SetNewValue(value);
  } else if (FDataSet->InCacheProcessing()) {
    recordSet->PutFieldAsVariant(identity, FDataSet->GetNewRecBuf(), value, true);
  }
}

// ---------------------------------------------------------------------------------------------
// Quick refresh

namespace {

// The key values of the current row of `dataSet` over `fields`, as one value or an array.
Variant KeyValues(const std::vector<TField*>& fields) {
  if (fields.size() == 1) return fields[0]->GetValue();
  std::vector<Variant> values;
  for (TField* field : fields) values.push_back(field->GetValue());
  return VarArrayOf(values);
}

std::vector<TField*> KeyFieldsOf(TDataSet* dataSet, const std::vector<TField*>& keys) {
  std::vector<TField*> result;
  for (TField* key : keys) result.push_back(dataSet->FieldByName(key->GetFieldName()));
  return result;
}

std::vector<TField*> DataSetKeyFields(TCustomKyDataSet* dataSet) {
  TFieldDescArray descs;
  dataSet->GetIRecordSet()->GetKeyFieldDescs(descs);
  std::vector<TField*> fields;
  for (TFieldDesc* desc : descs)
    if (TField* field = dataSet->GetField(static_cast<TNxFieldDesc*>(desc))) fields.push_back(field);
  return fields;
}

}  // namespace

void TKyDataSetUpdater::CheckDeletedRecords() {
  TCustomKyDataSet* component = UQDataSet();
  const std::vector<TField*> keys = DataSetKeyFields(FDataSet);
  const std::vector<TField*> rows = KeyFieldsOf(component, keys);
  FDataSet->First();
  while (!FDataSet->GetEof()) {
    if (component->Locate(rows, KeyValues(keys), TLocateOptions())) {
      FDataSet->Next();
      continue;
    }
    FDataSet->UpdateCursorPos();
    GetIRecordSet()->RemoveRecord();
    FDataSet->Resync({});
  }
  component->Close();
  FDataSet->Resync({});
}

void TKyDataSetUpdater::RefreshQuickDataSet() {
  TCustomKyDataSet* component = UQDataSet();
  TNxRecordSet* recordSet = GetIRecordSet();
  TNxRecordSet* data = component->GetIRecordSet();
  const std::vector<TField*> keys = DataSetKeyFields(FDataSet);
  const std::vector<TField*> rows = KeyFieldsOf(component, keys);
  Pointer recBuf = nullptr;
  data->AllocRecBuf(recBuf);
  auto free = Finally([&] { data->FreeRecBuf(recBuf); });
  for (component->First(); !component->GetEof(); component->Next()) {
    if (!FDataSet->LocateEx(keys, KeyValues(rows), TLocateExOptions())) {
      Pointer fresh = nullptr;
      recordSet->AllocRecBuf(fresh);
      auto freeFresh = Finally([&] { recordSet->FreeRecBuf(fresh); });
      recordSet->InitRecord(fresh);
      recordSet->AppendRecord(fresh);
      FDataSet->Resync({});
      FDataSet->Last();
    }
    component->UpdateCursorPos();
    data->GetRecord(recBuf);
    bool changed = false;
    CopyRecBufToActiveRecord(data, recBuf, TStatementTypes{stRefreshQuick}, changed);
    data->FreeComplexFields(recBuf, true);
    TFieldDescs* fields = recordSet->GetFields();
    for (Integer i = 0; i < fields->GetCount(); ++i) {
      TFieldDesc* desc = fields->GetItems(i);
      if (!IsRefreshQuickField(desc)) continue;
      Variant value;
      recordSet->GetFieldAsVariant(desc, FDataSet->ActiveBuffer(), value);
      SaveMaxRefreshQuickValue(desc, value);
    }
  }
  FDataSet->Resync({});
}

bool TKyDataSetUpdater::PerformRefreshQuick(bool checkDeleted) {
  BeginConnection();
  auto end = Finally([this] { EndConnection(); });
  TFieldDescArray keyDescs;
  GetIRecordSet()->GetKeyFieldDescs(keyDescs);
  if (keyDescs.empty()) DatabaseError(SKeyFieldsReq);
  FDataSet->CheckBrowseMode();
  FDataSet->DisableControls();
  auto enable = Finally([this] { FDataSet->EnableControls(); });
  const std::vector<TField*> keys = DataSetKeyFields(FDataSet);
  const Variant current = FDataSet->IsEmpty() ? Variant() : KeyValues(keys);
  FDataSet->SetRowsAffected(0);
  TKyDataSetOptions* options = FDataSet->GetOptions();
  const bool strict = options->FStrictUpdate;
  const bool filtered = FDataSet->GetFiltered();
  options->FStrictUpdate = false;
  FDataSet->SetFiltered(false);
  auto restore = Finally([&] {
    options->FStrictUpdate = strict;
    FDataSet->SetFiltered(filtered);
  });
  if (checkDeleted && !FDataSet->IsEmpty()) PerformSQL(String(), TStatementTypes{stRefreshCheckDeleted});
  PerformSQL(String(), TStatementTypes{stRefreshQuick});
  if (VarIsEmpty(current) || !FDataSet->LocateEx(keys, current, TLocateExOptions())) FDataSet->First();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Releasing

void TKyDataSetUpdater::ReleaseParams(TComponent* component, bool releaseAll) {
  auto* dataSet = dynamic_cast<TCustomKyDataSet*>(component);
  if (!dataSet) return;
  TKyParams* params = dataSet->GetParams();
  for (Integer i = 0; i < params->GetCount(); ++i) {
    TKyParam* param = params->GetItems(i);
    if (param->GetValueCount() <= 1)
      param->FreeObject();
    else
      param->FreeValues(0);
  }
  TNxCommand* command = dataSet->GetICommand();
  if (!command) return;
  TParamDescs* descs = command->GetParams();
  for (Integer i = 0; i < descs->GetCount(); ++i) {
    TParamDesc* desc = descs->GetItem(i);
    if (releaseAll || desc->IsObjectValue()) desc->SetDataType(0);
  }
}

void TKyDataSetUpdater::UnprepareUpdateObjects() {
  for (TComponent* component : FUpdateComponents) {
    auto* dataSet = dynamic_cast<TCustomKyDataSet*>(component);
    if (!dataSet) continue;
    dataSet->UnPrepare();
    ReleaseParams(dataSet, true);
  }
  ResetLockCachedUpdatesSavepoint();
}
