// The dataset as the detail of a master: by parameters (the statement compares the detail
// fields with parameters named after the master fields and runs again when the master moves) or
// locally (the record store filters all rows by the master's values).
#include <algorithm>

#include "KyAccess.h"
#include "KyDataSetService.h"
#include "NxMemUtils.h"
#include "PlFinally.h"

namespace {

bool IsWideText(const Variant& value) { return VarType(value) == varOleStr || VarType(value) == varUString; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parameters from the master

bool TCustomKyDataSet::UseLocalMasterDetailFilter() { return FOptions && FOptions->GetLocalMasterDetail(); }

bool TCustomKyDataSet::MDLinksRefreshed(TField* field) { return SetMasterParams(GetParams(), field); }

bool TCustomKyDataSet::NeedDetailRefresh(TKyParam* param, TSharedObject* fieldValue) {
  const bool changed = param->FParamObject != fieldValue;
  if (fieldValue) {
    param->SetParamObject(fieldValue);
  } else {
    param->FreeObject();
    param->FParamObject = param->CreateObject();
  }
  return changed;
}

bool TCustomKyDataSet::SetMasterParams(TKyParams* params, TField* masterField) {
  if (FOptions->GetLocalMasterDetail()) return Data && SetLocalMDLinks(masterField);
  TDataSource* source = GetDataSource();
  TDataSet* master = source ? source->GetDataSet() : nullptr;
  if (!master || !master->GetActive()) return false;
  auto* kyMaster = dynamic_cast<TCustomKyDataSet*>(master);
  TSQLInfo* info = GetSQLInfo();
  // Slot i: the master field parameter i names; slot n + i: the master's field bound to the
  // record-set field of that name, unless a parameter names that field directly.
  const auto n = static_cast<std::size_t>(params->GetCount());
  std::vector<TField*> slots(2 * n, nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    const String name = info->UnQuote(params->GetItems(static_cast<Integer>(i))->GetName());
    if (TField* field = master->FindField(name)) {
      slots[i] = field;
    } else if (kyMaster && kyMaster->FIRecordSet) {
      if (TFieldDesc* desc = kyMaster->FIRecordSet->FindField(name)) slots[n + i] = kyMaster->GetField(desc);
    }
  }
  const auto direct = slots.begin() + static_cast<std::ptrdiff_t>(n);
  for (std::size_t i = n; i < 2 * n; ++i)
    if (slots[i] && std::find(slots.begin(), direct, slots[i]) != direct) slots[i] = nullptr;

  bool changed = false;
  for (std::size_t i = 0; i < n; ++i) {
    TField* field = slots[i] ? slots[i] : slots[n + i];
    if (!field) continue;
    TKyParam* param = params->GetItems(static_cast<Integer>(i));
    if (param->IsSharedObjectDataType(field->GetDataType())) {
      TSharedObject* object = nullptr;
      if (kyMaster) {
        object = kyMaster->GetFieldObject(field);
      } else if (auto* memMaster = dynamic_cast<TMemDataSet*>(master)) {
        object = memMaster->GetBlob(field);
      }
      param->SetDataType(field->GetDataType());
      if (NeedDetailRefresh(param, object)) changed = true;
    } else {
      const Variant value = field->GetAsVariant();
      const Variant current = param->GetAsVariant();
      const bool same = GetActive() && (VarIsEmpty(current) ? field->GetIsNull() : VarEqual(current, value));
      if (!same) {
        param->AssignFieldValue(field, value);
        changed = true;
      }
    }
    if (param->GetParamType() == ptUnknown) param->SetParamType(ptInput);
  }
  return changed;
}

void TCustomKyDataSet::InitMasterParams() {
  CheckDataSetService();
  if (TKyDataSetService* service = KyDataSetService()) service->InitMasterParams(GetParams());
}

void TCustomKyDataSet::BindMasterParams(bool prepare) {
  if (FOptions->GetLocalMasterDetail()) return;
  if (IsMasterDatasetActive()) {
    SetMasterParams(GetParams(), nullptr);
  } else if (!prepare && IsConnectedToMaster()) {
    InitMasterParams();
  }
}

// ---------------------------------------------------------------------------------------------
// Following the master

void TCustomKyDataSet::RefreshDetail(TObject* sender) {
  TMemDataSet::RefreshDetail(sender);
  if (FOptions->GetLocalMasterDetail()) return;
  DoBeforeRefresh();
  {
    TCustomKyConnection* connection = UsedConnection();
    if (connection) connection->PushOperation(clRefresh, connection->IsFailOverAllowed());
    auto pop = Finally([connection] {
      if (connection) connection->PopOperation();
    });
    const bool extraUse = TakeRefreshUse();
    auto release = Finally([&] {
      if (extraUse) EndConnection();
    });
    Integer messageID = 0;
    const bool notices = NoticesDue();
    DisableControls();
    {
      auto enable = Finally([this] { EnableControls(); });
      RunWithFailOverRetry(connection, clUnknown, [&] {
        BeginRefreshStatement(messageID, notices);
        auto wait = Finally([] { StopWait(); });
        CheckBrowseMode();
        // The reopen reads the rows of the new master row in place of the cached ones: changes
        // not applied yet would go without a word.
        if (GetCachedUpdates() && GetUpdatesPending()) DatabaseError(SDetailUpdatesPending, this);
        UpdateCursorPos();
        // Also a failed reopen leaves the window on what the record store holds.
        auto toFirst = Finally([this] {
          Resync(TResyncMode{});
          First();
        });
        DataReopen();
        if (auto* memData = dynamic_cast<TMemData*>(Data); memData && memData->GetIndexFieldCount() > 0)
          memData->SortItems();
      });
    }
    if (notices) Notice(snExecute, messageID, false, u"Refresh");
    FRecordCount = QueryRecordCount();
    FRowsAffected = -1;
  }
  DoAfterRefresh();
}

void TCustomKyDataSet::MDPropertiesChanged() {
  const bool wasActive = GetActive();
  Close();
  UnPrepare();
  AssembleSQL();
  if (wasActive) Open();
}

void TCustomKyDataSet::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  TDataSource* source = GetDataSource();
  TDataSet* master = source ? source->GetDataSet() : nullptr;
  TKyParams* params = GetParams();
  if (!master || params->GetCount() == 0) {
    TMemDataSet::GetDetailLinkFields(masterFields, detailFields);
    return;
  }
  masterFields.clear();
  detailFields.clear();
  for (Integer i = 0; i < params->GetCount(); ++i) {
    const String& name = params->GetItems(i)->GetName();
    if (AddFieldToList(name, master, masterFields)) AddFieldToList(name, this, detailFields);
  }
}

// ---------------------------------------------------------------------------------------------
// Posting a detail row

bool TCustomKyDataSet::DetailRowMatchesMaster() {
  TDataSet* master = GetDataLink()->GetDataSet();
  const bool caseInsensitive = FIRecordSet && !FIRecordSet->IsCaseSensitive();
  Integer masterPos = 1, detailPos = 1;
  for (;;) {
    const String masterName = SplitFieldName(GetMasterFields(), masterPos);
    const String detailName = SplitFieldName(GetDetailFields(), detailPos);
    if (masterName.empty() || detailName.empty()) return true;
    TField* masterField = master->FindField(masterName);
    TField* detailField = FindField(detailName);
    if (!masterField || !detailField) continue;
    const Variant masterValue = masterField->GetAsVariant();
    const Variant detailValue = detailField->GetAsVariant();
    bool same;
    if (caseInsensitive && VarType(masterValue) == varString && VarType(detailValue) == varString) {
      same = AnsiCompareTextS(masterValue.AsAnsiString(), detailValue.AsAnsiString()) == 0;
    } else if (caseInsensitive && IsWideText(masterValue) && IsWideText(detailValue)) {
      same = AnsiStrICompWS(masterValue.AsString(), detailValue.AsString()) == 0;
    } else {
      same = VarEqual(masterValue, detailValue);
    }
    if (!same) return false;
  }
}

void TCustomKyDataSet::CheckDetailRowBeforePost() {
  if (!GetCachedUpdates() || FOptions->GetLocalMasterDetail() || !IsConnectedToMaster() || !IsMasterDatasetActive())
    return;
  if (!DetailRowMatchesMaster()) DatabaseError(SMDWithCachedUpdates);
}

void TCustomKyDataSet::RemoveForeignDetailRowAfterPost() {
  if (GetCachedUpdates() || FOptions->GetLocalMasterDetail() || !IsConnectedToMaster() || !IsMasterDatasetActive())
    return;
  if (!DetailRowMatchesMaster()) FIRecordSet->RemoveRecord();
}
