// The master/detail link of the memory dataset and its local filter: a detail shows the records
// whose detail fields equal the master's current values.
#include <algorithm>

#include "NxMemDS.h"
#include "NxMemDSSteps.h"
#include "PlDbConsts.h"
#include "PlFormat.h"
#include "PlVarArrays.h"

namespace {

// Variant equality that takes byte arrays too.
bool SameValue(const Variant& a, const Variant& b) {
  // Arrays are compared byte for byte; an array and a plain value are never equal.
  if (VarIsArray(a) || VarIsArray(b)) {
    return VarIsArray(a) && VarIsArray(b) && VarArrayToBytes(a) == VarArrayToBytes(b);
  }
  return a == b;
}

bool IsEditingState(TDataSetState state) { return state == dsEdit || state == dsInsert; }

}  // namespace

// ---- The detail link ----

TDataSet* TKyDetailDataLink::GetDetailDataSet() { return FDataSet; }

void TKyDetailDataLink::ActiveChanged() {
  // A detail that is being destroyed must not be refreshed any more.
  if (FDataSet && FDataSet->GetActive() && !FDataSet->GetComponentState().Contains(csDestroying) && GetActive()) {
    FDataSet->MasterRecordChanged(nullptr);
  }
}

void TKyDetailDataLink::CheckBrowseMode() {
  if (!FDataSet->GetActive()) return;
  TDataSet* master = GetDataSet();
  // A detail edit goes on while its master is being inserted; otherwise the call below would end
  // the edit.
  if (master && master->GetState() == dsInsert && IsEditingState(FDataSet->GetState())) return;
  FDataSet->CheckBrowseMode();
}

void TKyDetailDataLink::RecordChanged(TField* field) {
  // Nil stands for the whole record. A single field matters only if the detail is linked through
  // it.
  if (field) {
    std::vector<TField*> masterFields, detailFields;
    FDataSet->GetDetailLinkFields(masterFields, detailFields);
    if (std::find(masterFields.begin(), masterFields.end(), field) == masterFields.end()) return;
  }
  if (!FDataSet->GetActive()) return;
  if (field) {
    // Refreshing now would pull the records away from under the detail's edit.
    if (IsEditingState(FDataSet->GetState())) return;
    TDataSet* master = GetDataSet();
    // A half-filled new master record refreshes the detail only if RefreshParamsOnInsert asks for
    // it.
    if (master && master->GetState() == dsInsert && !RefreshParamsOnInsert) return;
  }
  FDataSet->MasterRecordChanged(field);
}

// ---- The dataset's link settings ----

bool TMemDataSet::IsConnectedToMaster() {
  return GetMasterSource() && !FMasterFields.IsEmpty() && !FDetailFields.IsEmpty();
}

TDataSet* TMemDataSet::GetMasterDataSet() const { return FDataLink ? FDataLink->GetDataSet() : nullptr; }

bool TMemDataSet::IsMasterDatasetActive() {
  TDataSet* master = GetMasterDataSet();
  return master && master->GetActive();
}

void TMemDataSet::SetMasterSource(TDataSource* value) {
  if (value == GetMasterSource()) return;
  // A detail driven by itself, directly or through other datasets, would set off its own refresh.
  if (value && IsLinkedTo(value)) DatabaseError(SCircularDataLink, this);
  // Asked before the change, so that cutting the link refreshes too and the records it hid come
  // back.
  const bool wasConnected = IsConnectedToMaster();
  FDataLink->SetDataSource(value);
  // The filter callback must be in place before MDPropertiesChanged refilters with it.
  SetLocalDetailFilter();
  if (wasConnected || IsConnectedToMaster()) MDPropertiesChanged();
}

void TMemDataSet::SetMasterFields(const String& value) {
  if (value == FMasterFields) return;
  const bool wasConnected = IsConnectedToMaster();
  FMasterFields = value;
  SetLocalDetailFilter();
  if (wasConnected || IsConnectedToMaster()) MDPropertiesChanged();
}

void TMemDataSet::SetDetailFields(const String& value) {
  if (value == FDetailFields) return;
  const bool wasConnected = IsConnectedToMaster();
  FDetailFields = value;
  SetLocalDetailFilter();
  if (wasConnected || IsConnectedToMaster()) MDPropertiesChanged();
}

void TMemDataSet::SetLocalDetailFilter() {
  if (!Data) return;
  Data->SetFilterMDFunc(UseLocalMasterDetailFilter() ? TFilterFunc::Bind(this, &TMemDataSet::LocalDetailFilter)
                                                     : TFilterFunc());
}

void TMemDataSet::MDPropertiesChanged() {
  if (!GetActive()) return;
  // The result is not needed: after a change of the link settings the records are refiltered in
  // any case.
  MDLinksRefreshed(nullptr);
  Data->FilterUpdated();
  Resync(TResyncMode{});
}

bool TMemDataSet::MDLinksRefreshed(TField* field) { return SetLocalMDLinks(field); }

void TMemDataSet::RefreshDetail(TObject*) {
  if (!GetActive() || !UseLocalMasterDetailFilter()) return;
  Data->FilterUpdated();
  Resync(TResyncMode{});
  First();
}

void TMemDataSet::MasterRecordChanged(TField* field) {
  FreeRefBuffers();
  TDataSet* master = GetMasterDataSet();
  // MDLinksRefreshed stands last because it refills the links, which needs an active master. It
  // returns false when the linked values are the same, and the detail then keeps its records and
  // position.
  if (master && master->GetActive() && master->GetState() != dsSetKey && MDLinksRefreshed(field)) {
    RefreshDetail(this);
  }
}

bool TMemDataSet::AddFieldToList(const String& fieldName, TDataSet* dataSet, std::vector<TField*>& list) {
  TField* field = dataSet->FindField(fieldName);
  if (field) list.push_back(field);
  return field != nullptr;
}

void TMemDataSet::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  if (!IsConnectedToMaster() || !IsMasterDatasetActive()) return;
  TDataSet* master = GetMasterDataSet();
  // The detail field is looked up only once the master field has been found; a missing detail
  // field leaves the master list longer.
  for (const auto& [masterName, detailName] : GetLinkedFieldNames())
    if (AddFieldToList(masterName, master, masterFields)) AddFieldToList(detailName, this, detailFields);
}

std::vector<std::pair<String, String>> TMemDataSet::GetLinkedFieldNames() {
  std::vector<std::pair<String, String>> names;
  Integer masterPos = 1, detailPos = 1;
  while (true) {
    String masterName = SplitFieldName(FMasterFields, masterPos);
    String detailName = SplitFieldName(FDetailFields, detailPos);
    // The shorter list sets the number of pairs: master names A, B, C with detail names X, Y give
    // (A, X) and (B, Y).
    if (masterName.IsEmpty() || detailName.IsEmpty()) break;
    names.emplace_back(std::move(masterName), std::move(detailName));
  }
  return names;
}

// ---- The links and the local filter ----

void TMemDataSet::FreeLocalMDLinks() {
  for (TLocalMDLink& link : FLocalMDLinks) {
    // Only buffers not marked native belong to the link; the native ones belong to the master.
    if (!link.NativeBuffer && link.DataBuf) Marshal::FreeHGlobal(link.DataBuf);
  }
  FLocalMDLinks.clear();
}

bool TMemDataSet::SetLocalMDLinks(TField* field) {
  // A borrowed buffer may point into a record buffer the master has freed since: it is only
  // remembered whether a value was held, never read again.
  std::vector<bool> held(FLocalMDLinks.size());
  for (std::size_t i = 0; i < FLocalMDLinks.size(); ++i) {
    TLocalMDLink& link = FLocalMDLinks[i];
    held[i] = link.DataBuf != nullptr;
    // Owned values go before the early return below, so an inactive master leaves no allocation
    // behind, and the resize further down can drop links freely.
    if (!link.NativeBuffer && link.DataBuf) Marshal::FreeHGlobal(link.DataBuf);
    link.DataBuf = nullptr;
  }
  if (!IsConnectedToMaster() || !IsMasterDatasetActive()) return false;
  auto* master = dynamic_cast<TMemDataSet*>(GetMasterDataSet());
  if (!master) DataError(SMDIsNotMemDataSet);

  // The usable pairs, in order: both fields exist.
  struct TPair {
    TField* MasterField;
    String DetailName;
  };
  std::vector<TPair> pairs;
  Integer masterPos = 1, detailPos = 1;
  while (true) {
    const String masterName = SplitFieldName(FMasterFields, masterPos);
    const String detailName = SplitFieldName(FDetailFields, detailPos);
    if (masterName.IsEmpty() || detailName.IsEmpty()) break;
    TField* masterField = master->FindField(masterName);
    if (masterField && FindField(detailName)) pairs.push_back({masterField, detailName});
  }
  // Existing links are refilled in place; a changed number of pairs (the field lists or the
  // master's fields changed) links exactly the new pairs.
  bool changed = FLocalMDLinks.size() != pairs.size();
  FLocalMDLinks.resize(pairs.size());
  held.resize(pairs.size(), false);

  for (std::size_t i = 0; i < pairs.size(); ++i) {
    TLocalMDLink& link = FLocalMDLinks[i];
    TField* masterField = pairs[i].MasterField;
    TFieldDesc* detailDesc = Data->GetFields()->FindField(pairs[i].DetailName);
    if (!detailDesc) DataError(Format(SFieldNotFound, {pairs[i].DetailName}));
    TFieldDesc* masterDesc = master->GetFieldDesc(masterField);
    if (!masterDesc) DataError(Format(SFieldNotFound, {masterField->GetFieldName()}));
    link.FieldNo = detailDesc->GetFieldNo();
    link.IsNull = masterField->GetIsNull();
    if (field == masterField) changed = true;

    if (link.IsNull) {
      link.DataBuf = nullptr;
      link.DataLen = 0;
      link.MasterFieldValue = masterField->GetAsVariant();
      // Null always counts as changed, even when the previous value was null too.
      changed = true;
    } else if (!master->Data->IsEqualDataType(masterDesc, detailDesc)) {
      link.MasterFieldValue = masterField->GetAsVariant();
      // The types differ, so the value is converted to the detail's type into a block of its own.
      // The link frees it at the next refresh, as NativeBuffer false records.
      CopyFieldValue(link.MasterFieldValue, link.DataBuf, link.DataLen, link.BufferType, detailDesc->GetMapDataType(),
                     true);
      link.NativeBuffer = false;
      changed = true;
    } else {
      TRecordBuffer masterBuf = nullptr;
      // Without a record in the master the buffer stays nil, and LocalDetailFilter reads the link
      // as null.
      if (!master->GetActiveRecBuf(masterBuf)) continue;
      Pointer value = nullptr;
      Word length = 0;
      bool blank = false, nativeBuffer = true;
      if (masterDesc->GetParentField()) {
        master->Data->GetChildField(masterDesc, masterBuf, value, length, blank, nativeBuffer);
      } else {
        blank = master->Data->GetNull(masterDesc, masterBuf);
        // Points into the master's record without copying, so the link has to be refilled whenever
        // that record buffer changes.
        value = masterBuf + masterDesc->GetDataOffset();
        // The length is read at the field's offset, apart from the data at GetDataOffset; types
        // without a stored length get 0.
        length = masterDesc->GetHasValueLen() ? Marshal::ReadUInt16(masterBuf, masterDesc->GetOffset()) : Word(0);
      }
      const Variant current = masterField->GetAsVariant();
      // Going from one master record with key 7 to another with key 7 is no change, so this link
      // causes no refiltering; the buffer pointer is still replaced, since the old record may be
      // gone.
      const bool same = held[i] && !blank && SameValue(link.MasterFieldValue, current);
      link.DataBuf = value;
      link.DataLen = length;
      link.BufferType = masterDesc->GetDataType();
      link.NativeBuffer = nativeBuffer;
      link.MasterFieldValue = current;
      if (!same) changed = true;
    }
  }
  return changed;
}

bool TMemDataSet::LocalDetailFilter(Pointer recBuf) {
  TDataSet* master = GetMasterDataSet();
  const bool masterActive = master && master->GetActive();
  // An empty master has no values to match, so no detail record is shown, unless
  // RefreshParamsOnInsert is set.
  if (masterActive && !RefreshParamsOnInsert && master->GetRecordCount() == 0) return false;
  // Each link tested has to match: for master values (7, 2), record (7, 3) passes the first link
  // and is rejected by the second. Without links every record passes.
  for (const TLocalMDLink& link : FLocalMDLinks) {
    // The master's record buffers are gone while it is closed.
    if (link.NativeBuffer && !masterActive) continue;
    TFieldDesc* desc = GetFieldDesc(link.FieldNo);
    const bool masterNull = link.IsNull || !link.DataBuf;
    const bool recordNull = Data->GetNull(desc, recBuf);
    if (masterNull || recordNull) {
      // Null on both sides is a match, on one side a mismatch.
      if (masterNull != recordNull) return false;
      continue;
    }
    if (Data->CompareFieldValue(link.DataBuf, link.DataLen, link.BufferType, desc, recBuf, TCompareOptions{}, false) !=
        0) {
      return false;
    }
  }
  return true;
}
