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

namespace {

// Heap strings and heap bytes are stored by pointer but copied as plain values.
bool IsObjectValue(TFieldDesc* desc) {
  const Word type = desc->GetDataType();
  return desc->GetIsComplex() && type != dtExtString && type != dtExtWideString && type != dtExtVarBytes;
}

bool IsBlobType(Word type) { return type == dtBlob || type == dtMemo || type == dtWideMemo; }

}  // namespace

TFieldDesc* TKyDataSetUpdater::TargetFieldDesc(TFieldDesc* source) {
  TFieldDescs* fields = GetIRecordSet()->GetFields();
  if (FIsUsedIndexNameForFields) {
    const Integer index = SQLGenerator()->DecodeFieldIndex(source->GetName());
    if (index >= 0 && index < fields->GetCount()) return fields->GetItems(index);
  }
  return GetIRecordSet()->FindField(source->GetName());
}

void TKyDataSetUpdater::PutObjectValue(TFieldDesc* dest, Pointer target, TSharedObject* value, bool isNull) {
  TNxRecordSet* recordSet = GetIRecordSet();
  Pointer slot = static_cast<Byte*>(target) + dest->GetDataOffset();
  TSharedObject* old = TData::InternalGetObject(slot);
  if (value != old) {
    if (value) value->AddRef();
    Marshal::WriteIntPtr(slot, value ? value->GetGCHandle() : nullptr);
    if (old) old->Release();
  }
  recordSet->SetNull(dest, target, isNull || !value);
  const TDataSetState state = FDataSet->GetState();
  if (value && IsBlobType(dest->GetDataType()) && (state == dsEdit || state == dsInsert))
    static_cast<TBlob*>(value)->EnableRollback();
}

void TKyDataSetUpdater::CopyRecBufToActiveRecord(TData* source, Pointer sourceBuf, TStatementTypes statementTypes,
                                                 bool& changed) {
  changed = false;
  TNxRecordSet* recordSet = GetIRecordSet();
  const bool lockCompare = statementTypes.Contains(stLock) && FCheckMode == cmException &&
                           !FDataSet->GetRefreshOptions().Contains(roBeforeEdit);
  const bool applying = FDataSet->InCacheProcessing();
  const bool refresh = IsRefreshSet(statementTypes);
  TRecordBuffer target = applying ? FDataSet->GetNewRecBuf() : FDataSet->ActiveBuffer();
  // The dataset's buffer gives up its references while the values change under it.
  const bool reference = !applying && !lockCompare;
  if (reference) FDataSet->FreeRefComplexFields(target, true);
  auto addRef = Finally([&] {
    if (reference) FDataSet->AddRefComplexFields(target);
  });
  const TDataSetState state = FDataSet->GetState();
  TFieldDescs* fields = source->GetFields();
  for (Integer i = 0; i < fields->GetCount(); ++i) {
    TFieldDesc* s = fields->GetItems(i);
    if (s->GetHasParent()) continue;
    TFieldDesc* t = TargetFieldDesc(s);
    if (!t) continue;
    if (IsObjectValue(s)) {
      if (!refresh) continue;
      PL_ASSERT(t->GetIsComplex());
      // An attribute of an object field keeps its value: only whole objects are shared.
      if (t->GetHasParent()) continue;
      PutObjectValue(t, target, source->InternalGetObject(s, sourceBuf), source->GetNull(s, sourceBuf));
      continue;
    }
    TField* field = FDataSet->GetField(static_cast<TNxFieldDesc*>(t));
    if (!field) continue;
    if (lockCompare) {
      const bool old = state == dsEdit || state == dsInsert || state == dsSetKey || FDataSet->GetCachedUpdates();
      Variant current, locked;
      recordSet->GetMappedFieldAsVariant(t, old ? FDataSet->GetOldRecBuf() : FDataSet->GetNewRecBuf(), current);
      source->GetMappedFieldAsVariant(s, sourceBuf, locked);
      if (!LockCompare(current, locked)) DatabaseError(SRecordChanged);
      continue;
    }
    Variant value;
    source->GetFieldAsVariant(s, sourceBuf, value);
    if (IsRefreshQuickField(s)) {
      Variant current;
      recordSet->GetFieldAsVariant(t, target, current);
      if (!LockCompare(current, value)) changed = true;
    }
    recordSet->PutFieldAsVariant(t, target, value, true);
  }
  if (lockCompare) return;
  TFieldDescs* own = recordSet->GetFields();
  if (own->GetCount() > 0 && own->GetItems(own->GetCount() - 1)->GetFieldDescKind() == fdkCached)
    FDataSet->DoGetCachedBuffer(target, nullptr);
  if (refresh && !applying && !FRefreshInUpdate) recordSet->RefreshRecord(target);
}

void TKyDataSetUpdater::UpdateActiveRecord(TStatementTypes statementTypes) {
  TCustomKyDataSet* component = UQDataSet();
  PL_ASSERT(component);
  TNxRecordSet* data = component->GetIRecordSet();
  Pointer recBuf = nullptr;
  data->AllocRecBuf(recBuf);
  // The buffer is a plain copy of the row: the update query's record keeps the references.
  auto free = Finally([&] { data->FreeRecBuf(recBuf); });
  data->SetToBegin();
  data->GetNextRecord(recBuf);
  if (data->GetEOF()) return;
  bool changed = false;
  CopyRecBufToActiveRecord(data, recBuf, statementTypes, changed);
}

void TKyDataSetUpdater::UpdateActiveRecordFromParams() {
  TKyParams* params = UQParams();
  TNxRecordSet* recordSet = GetIRecordSet();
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
    if (!field || old || !FDataSet->CanRefreshField(field)) continue;
    TFieldDesc* desc = FDataSet->GetFieldDesc(field);
    if (!desc) continue;
    // Written into the record itself, so a read-only field takes the value too.
    TSharedObject* object = param->IsSharedObject() ? param->GetParamObject() : nullptr;
    if (object && UQDataSet() && IsObjectValue(desc) && desc->GetDataType() != dtVariant && !desc->GetHasParent()) {
      PutObjectValue(desc, FDataSet->GetNewRecBuf(), object, param->GetIsNull());
      continue;
    }
    if (object) continue;
    Pointer target = FDataSet->GetNewRecBuf();
    if (param->GetIsNull()) {
      recordSet->PutFieldAsVariant(desc, target, Null());
      continue;
    }
    Variant current;
    recordSet->GetFieldAsVariant(desc, target, current);
    const Variant value = param->GetValue();
    if (!VarEqual(current, value)) recordSet->PutFieldAsVariant(desc, target, value, true);
  }
}

void TKyDataSetUpdater::SetIdentityFieldValue() {
  TNxFieldDesc* identity = FKyDataSetService->GetIdentityField();
  Variant value;
  if (!identity || !GetIdentityFieldValue(value)) return;
  if (TField* field = FDataSet->GetField(identity)) {
    const bool readOnly = field->GetReadOnly();
    const TDataSetState state = FDataSet->SetTempState(FDataSet->GetState());
    field->SetReadOnly(false);
    auto restore = Finally([&] {
      field->SetReadOnly(readOnly);
      FDataSet->RestoreState(state);
    });
    field->SetNewValue(value);
  } else if (TRecordBuffer buffer = FDataSet->GetNewRecBuf()) {
    GetIRecordSet()->PutFieldAsVariant(identity, buffer, value);
  }
}

// ---------------------------------------------------------------------------------------------
// Quick refresh

void TKyDataSetUpdater::GetUQFields(const TFieldDescArray& keyDescs, const std::vector<TField*>& keyFields,
                                    std::vector<TField*>& uqFields) {
  TCustomKyDataSet* component = UQDataSet();
  PL_ASSERT(component);
  uqFields.assign(keyFields.size(), nullptr);
  for (std::size_t i = 0; i < keyFields.size(); ++i)
    uqFields[i] = component->FindField(keyFields[i] ? keyFields[i]->GetFieldName() : keyDescs[i]->GetName());
}

namespace {

// The values of `fields` in the current row, as a variant array 0..k-1.
Variant FieldValues(const std::vector<TField*>& fields) {
  std::vector<Variant> values;
  for (TField* field : fields) values.push_back(field ? field->GetValue() : Variant());
  return VarArrayOf(values);
}

String DescNames(const TFieldDescArray& descs) {
  String names;
  for (TNxFieldDesc* desc : descs) {
    if (!names.empty()) names += u';';
    names += desc->GetName();
  }
  return names;
}

}  // namespace

void TKyDataSetUpdater::CheckDeletedRecords() {
  TCustomKyDataSet* component = UQDataSet();
  PL_ASSERT(component);
  FDataSet->UpdateCursorPos();
  FDataSet->First();
  TFieldDescArray keyDescs;
  std::vector<TField*> keyFields, uqFields;
  FDataSet->GetCurrentKeys(keyDescs, keyFields);
  GetUQFields(keyDescs, keyFields, uqFields);
  const String indexFieldNames = component->GetIndexFieldNames();
  component->SetIndexFieldNames(DescNames(keyDescs));
  auto restore = Finally([&] {
    component->Close();
    component->SetIndexFieldNames(indexFieldNames);
    FDataSet->Resync({});
  });
  while (!FDataSet->GetEof()) {
    Variant values;
    FDataSet->GetCurrentValues(keyDescs, values);
    if (uqFields.size() == 1) values = VarArrayGet(values, {0});
    if (component->Locate(uqFields, values, TLocateOptions())) {
      FDataSet->Next();
      continue;
    }
    FDataSet->UpdateCursorPos();
    GetIRecordSet()->RemoveRecord();
    FDataSet->SetRowsAffected(FDataSet->GetRowsAffected() + 1);
    FDataSet->Resync({});
  }
}

void TKyDataSetUpdater::RefreshQuickDataSet() {
  TCustomKyDataSet* component = UQDataSet();
  PL_ASSERT(component);
  if (component->GetRecordCount() <= 0) return;
  TNxRecordSet* recordSet = GetIRecordSet();
  TNxRecordSet* data = component->GetIRecordSet();
  FDataSet->UpdateCursorPos();
  Pointer recBuf = nullptr, newRecBuf = nullptr;
  data->AllocRecBuf(recBuf);
  recordSet->AllocRecBuf(newRecBuf);
  // A row taken from the server is no insert of the application's.
  const TOnModifyRecord onAppend = recordSet->GetOnAppend();
  recordSet->SetOnAppend({});
  auto restore = Finally([&] {
    recordSet->SetOnAppend(onAppend);
    data->FreeRecBuf(recBuf);
    recordSet->FreeRecBuf(newRecBuf);
  });
  std::vector<TFieldDesc*> quickFields;
  for (Integer i = 0; i < data->GetFields()->GetCount(); ++i)
    if (IsRefreshQuickField(data->GetFields()->GetItems(i))) quickFields.push_back(data->GetFields()->GetItems(i));
  TFieldDescArray keyDescs;
  std::vector<TField*> keyFields, uqFields;
  FDataSet->GetCurrentKeys(keyDescs, keyFields);
  GetUQFields(keyDescs, keyFields, uqFields);
  for (component->First(); !component->GetEof(); component->Next()) {
    if (!FDataSet->LocateEx(keyDescs, FieldValues(uqFields), TLocateExOptions())) {
      recordSet->InitRecord(newRecBuf);
      recordSet->CreateComplexFields(newRecBuf, true);
      recordSet->AppendRecord(newRecBuf);
      FDataSet->Resync({});
    }
    component->UpdateCursorPos();
    data->GetRecord(recBuf);
    bool changed = false;
    CopyRecBufToActiveRecord(data, recBuf, TStatementTypes{stRefreshQuick}, changed);
    if (changed) FDataSet->SetRowsAffected(FDataSet->GetRowsAffected() + 1);
    for (TFieldDesc* desc : quickFields) {
      Variant value;
      data->GetFieldAsVariant(desc, recBuf, value);
      SaveMaxRefreshQuickValue(desc, value);
    }
  }
  recordSet->SortItems();
  FDataSet->Resync({});
}

bool TKyDataSetUpdater::PerformRefreshQuick(bool checkDeleted) {
  FDataSet->DoBeforeRefresh();
  BeginConnection();
  auto end = Finally([this] { EndConnection(); });
  TNxRecordSet* recordSet = GetIRecordSet();
  PL_ASSERT(recordSet);
  TFieldDescArray keyDescs;
  recordSet->GetKeyFieldDescs(keyDescs);
  if (keyDescs.empty()) DatabaseError(SKeyFieldsReq);
  FDataSet->CheckBrowseMode();
  if (!recordSet->GetUpdatingTableInfo()) return true;
  {
    TKyDataSetOptions* options = FDataSet->GetOptions();
    const bool strict = options->FStrictUpdate;
    const bool filtered = FDataSet->GetFiltered();
    FDataSet->DisableControls();
    auto restore = Finally([&] {
      options->FStrictUpdate = strict;
      FDataSet->SetFiltered(filtered);
      FDataSet->EnableControls();
    });
    FDataSet->SetFiltered(false);
    options->FStrictUpdate = false;
    std::vector<TField*> keyFields;
    Variant keyValues;
    FDataSet->GetCurrentKeysAndValues(keyDescs, keyFields, keyValues);
    FDataSet->SetRowsAffected(0);
    if (checkDeleted && !FDataSet->IsEmpty()) PerformSQL(String(), TStatementTypes{stRefreshCheckDeleted});
    PerformSQL(String(), TStatementTypes{stRefreshQuick});
    if (VarIsEmpty(keyValues) || !FDataSet->LocateEx(keyDescs, keyValues, TLocateExOptions())) FDataSet->First();
  }
  FDataSet->DoAfterRefresh();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Releasing

void TKyDataSetUpdater::ReleaseParams(TComponent* component, bool releaseAll) {
  if (component == FUpdateQuery) {
    TNxCommand* command = UQDataSet() ? UQDataSet()->GetICommand() : UQSQLComponent()->GetICommand();
    ReleaseParams(UQParams(), command, releaseAll);
  } else {
    ReleaseParams(TKyAccessUtils::GetParams(component), TKyAccessUtils::GetICommand(component), releaseAll);
  }
}

void TKyDataSetUpdater::ReleaseParams(TKyParams* params, TNxCommand* command, bool releaseAll) {
  for (Integer i = 0; i < params->GetCount(); ++i) {
    TKyParam* param = params->GetItems(i);
    if (param->GetValueCount() < 2)
      param->FreeObject();
    else
      param->FreeValues(0);
  }
  if (!command) return;
  TParamDescs* descs = command->GetParams();
  for (Integer i = 0; i < descs->GetCount(); ++i) {
    TParamDesc* desc = descs->GetItem(i);
    if (releaseAll || desc->IsObjectValue()) desc->SetDataType(0);
  }
}

void TKyDataSetUpdater::UnprepareUpdateObjects() {
  for (TComponent* component : FUpdateComponents) {
    if (!component) continue;
    if (auto* dataSet = dynamic_cast<TCustomKyDataSet*>(component))
      dataSet->UnPrepare();
    else if (auto* sql = dynamic_cast<TCustomKySQL*>(component))
      sql->UnPrepare();
    ReleaseParams(component, true);
  }
  ResetLockCachedUpdatesSavepoint();
}
