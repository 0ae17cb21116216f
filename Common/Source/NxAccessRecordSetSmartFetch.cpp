// Smart fetch of the engine record set: the open that describes the fields and fetches only the
// keys, the fetch of full rows by key when a field that did not come with the keys is read, the
// live block that lets older rows go back to their keys, and the reference counts that keep a
// row's values while copies of its record still hold them.
//
// Per-record state (behind the null indicators, see TNxRecordSet): the fetch state (0 keys
// only, 1 full row, 2 full row released from the live block but still held by a copy), the
// index of the record's reference-count entry (-1: none) and the item the record belongs to.
#include "NxAccess.h"
#include "PlFinally.h"
#include "PlStrUtils.h"

namespace {

enum TFetchState : Byte { fsKeysOnly = 0, fsFetched = 1, fsHeldByCopy = 2 };

constexpr Integer RefCountGrowth = 64;

bool SameTableName(TNxFieldDesc* a, TNxFieldDesc* b) {
  return a->GetTableInfo() && b->GetTableInfo() &&
         SameText(a->GetTableInfo()->GetTableName(), b->GetTableInfo()->GetTableName());
}

// A value outside the record that came with the row, not with the keys.
bool IsFetchedValue(TNxFieldDesc* field) {
  return field->GetIsComplex() && !field->GetHasParent() && field->GetFieldDescKind() != fdkCalculated &&
         !field->GetIsImplicityPrefetched();
}

// A hidden column of another table than the old field's is no column of the dataset.
bool IsComparedField(TNxFieldDesc* newField, TNxFieldDesc* oldField) {
  return !newField->GetTableInfo() || !newField->GetHidden() || (oldField && SameTableName(newField, oldField));
}

}  // namespace

// ---- Opening and closing ----

void TNxRecordSet::SetSmartFetchState(TSmartFetchState value) {
  FSmartFetchState = value;
  FPlainReads = ReadsPlainly();
}

void TNxRecordSet::OpenSmartFetch() {
  PL_ASSERT_MSG(!FPrepared, "a record set opened with smart fetch is not prepared");
  TNxCommand* command = GetCommand();
  FOriginalSQL = command->GetUserSQL();
  FOriginalParamsCount = command->GetParams()->GetCount();
  try {
    SetSmartFetchState(sfMetaInfo);
    SetSmartFetchSQL(nullptr, 0);
    CheckFieldDescs();
    SetSmartFetchState(sfKeyOnly);
    SetSmartFetchSQL(nullptr, 0);
    ExecFetch(false);
    SetSmartFetchState(sfDataByKey);
  } catch (...) {
    RestoreOriginalSQL();
    throw;
  }
}

void TNxRecordSet::RestoreOriginalSQL() {
  if (FSmartFetchState == sfNone || FOriginalSQL.empty()) return;
  SetSmartFetchState(sfMetaInfo);
  TNxCommand* command = GetCommand();
  command->FScanParams = false;
  auto scan = Finally([command] { command->FScanParams = true; });
  ClearDataByKeyParams();
  command->SetSQL(FOriginalSQL);
  FOriginalSQL.clear();
}

void TNxRecordSet::SetSmartFetchSQL(PItemHeader firstItem, Integer count) {
  PL_ASSERT_MSG(FSQLGenerator, "smart fetch has an SQL generator");
  TNxCommand* command = GetCommand();
  command->FScanParams = false;
  auto scan = Finally([command] { command->FScanParams = true; });
  if (!FSmartFetchInfo) {
    FSmartFetchInfo = new TSmartFetchInfo;
    FSmartFetchInfo->SetSQLGenerator(FSQLGenerator->CloneGenerator());
  }
  TSQLGenerator* generator = FSmartFetchInfo->GetSQLGenerator();

  switch (FSmartFetchState) {
    case sfMetaInfo:
      command->SetSQL(generator->GenerateSmartFetchMetaInfoSQL());
      break;
    case sfKeyOnly: {
      String sql = FGetKeyValuesSQL ? FGetKeyValuesSQL() : String();
      if (sql.empty()) {
        TFieldDescArray prefetched;
        FillFieldDescs(prefetched, FPrefetchedFields, true);
        sql = generator->GenerateSmartFetchKeyOnlySQL(prefetched);
      }
      command->SetSQL(sql);
      break;
    }
    case sfDataByKey:
      // Parameters left by an earlier by-key statement go in every case, also when that
      // statement failed before its fields were synchronised.
      ClearDataByKeyParams();
      if (!FDataFieldsWasSynchronized) {
        GetKeyFieldDescs(FSmartFetchInfo->KeyFieldDescs, false);
        if (FSmartFetchInfo->KeyFieldDescs.empty()) throw ESmartFetchError(SNoKeyFields);
        command->SetSQL(FOriginalSQL);
        FSmartFetchInfo->GetParamsInfo()->Assign(command->GetParamsInfo());
        generator->PrepareSmartFetchDataByKeySQL(command->GetSQL(), FSmartFetchInfo);
      }
      if (!firstItem || count == 0) throw ESmartFetchError(SNoDataToFetch);
      command->FSQL =
          generator->GenerateSmartFetchDataByKeySQL(FSmartFetchInfo, command->GetParamsInfo(), firstItem, count);
      FSmartFetchInfo->SetGeneratedSmartFetchByKeySQL(true);
      break;
    default:
      AssertionFailed(SUnknownSmartFetchMode, __FILE__, __LINE__);
  }
  if (command->GetSQL().empty()) throw ESmartFetchError(SOnlySelectAllowed);
}

void TNxRecordSet::ClearDataByKeyParams() {
  if (!FSmartFetchInfo || !FSmartFetchInfo->GetGeneratedSmartFetchByKeySQL()) return;
  TNxCommand* command = GetCommand();
  TKyParamsInfo* current = command->GetParamsInfo();
  TKyParamsInfo* saved = FSmartFetchInfo->GetParamsInfo();
  for (Integer i = 0; i < current->GetCount();) {
    TKyParamInfo* item = current->GetItem(i);
    if (i < saved->GetCount() && item->ParamRef == saved->GetItem(i)->ParamRef) {
      ++i;
      continue;
    }
    TParamDesc* param = item->ParamRef;
    current->Delete(i);
    if (param) command->GetParams()->Remove(param);
  }
  FSmartFetchInfo->SetGeneratedSmartFetchByKeySQL(false);
}

// ---- Fields ----

void TNxRecordSet::CheckFieldDescs() {
  // Describes the result into the scratch list and matches it with the fields of the open.
  auto describe = [this](void (TNxRecordSet::*sync)(TFieldDescs*, TFieldDescs*)) {
    TFieldDescs* fields = FFields;
    FFields = FTmpFields;
    auto restore = Finally([this, fields] {
      FFields = fields;
      FTmpFields->Clear();
    });
    CreateFieldDescs();
    GetExtFieldsInfo(TRequestFieldsInfoProc());
    (this->*sync)(FTmpFields, fields);
  };
  switch (FSmartFetchState) {
    case sfNone:
      InitFields();
      break;
    case sfMetaInfo:
      FDataFieldsWasSynchronized = false;
      InitFields();
      if (FFillExtFieldsInfo)
        FFillExtFieldsInfo();
      else
        GetExtFieldsInfo(TRequestFieldsInfoProc());
      break;
    case sfKeyOnly:
      describe(&TNxRecordSet::SyncKeyFields);
      break;
    case sfDataByKey:
      if (FDataFieldsWasSynchronized) break;
      describe(&TNxRecordSet::SyncDataFields);
      FDataFieldsWasSynchronized = true;
      break;
    default:
      AssertionFailed(SUnknownSmartFetchMode, __FILE__, __LINE__);
  }
}

namespace {

void CheckSameField(TNxFieldDesc* oldField, TNxFieldDesc* newField, bool caseSensitive) {
  const bool sameName = caseSensitive ? oldField->GetActualName() == newField->GetActualName()
                                      : SameText(oldField->GetActualName(), newField->GetActualName());
  if (oldField->GetDBType() != newField->GetDBType() || oldField->GetDBLength() != newField->GetDBLength() ||
      oldField->GetDBScale() != newField->GetDBScale() || oldField->GetDataType() != newField->GetDataType() ||
      !sameName)
    throw ESmartFetchError(SFieldsNotCorrespond);
}

}  // namespace

void TNxRecordSet::SyncKeyFields(TFieldDescs* newFields, TFieldDescs* oldFields) {
  if (newFields->GetCount() == 0) throw ESmartFetchError(SNoKeyFields);
  for (Integer i = 0; i < oldFields->GetCount(); ++i) {
    auto* field = static_cast<TNxFieldDesc*>(oldFields->GetItems(i));
    field->FIsPrefetched = false;
    field->FIsImplicityPrefetched = false;
    if (field->GetFieldDescKind() != fdkCalculated) field->SetActualFieldNo(-1);
  }
  for (Integer i = 0; i < newFields->GetCount(); ++i) {
    auto* field = static_cast<TNxFieldDesc*>(newFields->GetItems(i));
    auto* old = static_cast<TNxFieldDesc*>(oldFields->FindField(field->GetName()));
    if (!IsComparedField(field, old)) continue;
    if (!old) throw ESmartFetchError(SNoKeyFields);
    CheckSameField(old, field, IsCaseSensitive());
    if (!FPrefetchedFields.empty()) old->FIsPrefetched = true;
    old->FIsImplicityPrefetched = true;
    old->SetActualFieldNo(field->GetActualFieldNo());
  }
}

void TNxRecordSet::SyncDataFields(TFieldDescs* newFields, TFieldDescs* oldFields) {
  if (oldFields->GetCount() < newFields->GetCount()) throw ESmartFetchError(SFieldsNotCorrespond);
  for (Integer i = 0; i < newFields->GetCount(); ++i) {
    auto* field = static_cast<TNxFieldDesc*>(newFields->GetItems(i));
    auto* old = static_cast<TNxFieldDesc*>(oldFields->GetItems(i));
    if (IsComparedField(field, old)) CheckSameField(old, field, IsCaseSensitive());
    old->SetActualFieldNo(field->GetActualFieldNo());
  }
  for (Integer i = newFields->GetCount(); i < oldFields->GetCount(); ++i)
    if (oldFields->GetItems(i)->GetFieldDescKind() == fdkData) throw ESmartFetchError(SFieldsNotCorrespond);
}

bool TNxRecordSet::IsFieldPrefetched(TNxFieldDesc* field) const {
  return field->GetFieldDescKind() != fdkData || field->FIsPrefetched ||
         (field->FIsImplicityPrefetched && FNotFetchPrefetchedFields);
}

// ---- Reading ----

bool TNxRecordSet::GetNull(TFieldDesc* field, Pointer recBuf) {
  if (!FInFetching) CheckFetched(recBuf, field);
  return TMemData::GetNull(field, recBuf);
}

TSharedObject* TNxRecordSet::GetFieldObject(TFieldDesc* field, Pointer recBuf) {
  if (!FInFetching) CheckFetched(recBuf, field);
  return InternalGetObject(static_cast<Byte*>(recBuf) + field->GetDataOffset());
}

void TNxRecordSet::CheckFetched(Pointer recBuf, TFieldDesc* field) {
  if (FSmartFetchState != sfDataByKey || FIsFetchingDataByKey) return;
  if (field && IsFieldPrefetched(static_cast<TNxFieldDesc*>(field))) return;
  if (GetFetchedStatus(recBuf) != fsKeysOnly) return;
  PItemHeader item = GetItemFromRecBuf(recBuf);
  if (!item) return;
  const PItemHeader requested = item;
  // The item's own record may go with the item when its row vanished; a copy never does.
  const bool ownRecord = recBuf == item->Record();
  bool changed = false;
  CheckIfFetchedItem(item, changed);
  if (!item) throw ESmartFetchError(SRecordIsNotFound);
  if (ownRecord && item != requested) {
    if (changed && FOnDataChanged) FOnDataChanged();
    throw ESmartFetchError(SRecordIsNotFound);
  }
  if (!ownRecord) {
    const Integer index = GetRefCountInd(recBuf);
    if (index >= 0) ReleaseOwnReference(recBuf, index, true);
    AddRef(item->Record());
    BlockMan->GetRecord(item, recBuf);
    WriteItemPtrIntoRecBuf(recBuf, item);
  }
  if (changed && FOnDataChanged) FOnDataChanged();
  if (item != requested && !FPrefetchedFields.empty()) throw ESmartFetchError(SRecordIsNotFound);
}

void TNxRecordSet::CheckIfFetchedItem(PItemHeader& item, bool& dataChanged) {
  while (item && GetFetchedStatus(item->Record()) == fsKeysOnly) {
    if (FLiveBlockOnSmartFetch) ReleaseLiveBlock();

    // The window: the unfetched neighbours after the item, then those before it.
    Integer count = 1;
    PItemHeader first = item;
    for (PItemHeader next = item->GetNext();
         next && count < FFetchRows && GetFetchedStatus(next->Record()) == fsKeysOnly; next = next->GetNext())
      ++count;
    for (PItemHeader prev = item->GetPrev();
         prev && count < FFetchRows && GetFetchedStatus(prev->Record()) == fsKeysOnly; prev = prev->GetPrev()) {
      ++count;
      first = prev;
    }
    FFirstFetchedItem = first;
    FetchDataByKey(first, count);

    // Rows that did not come back were deleted on the server: their items go.
    bool retry = false;
    PItemHeader current = first;
    for (Integer i = 0; i < count && current; ++i) {
      PItemHeader next = current->GetNext();
      if (current->GetStatus() == isDeleted && current->GetUpdateResult() == urApplied) {
        PItemHeader successor = next ? next : current->GetPrev();
        if (current == item) {
          item = successor;
          retry = true;
        }
        DeleteItem(current);
        --FRecordCount;
        ReorderItems(successor, roDelete);
        dataChanged = true;
      }
      current = next;
    }
    if (!retry) return;
  }
}

void TNxRecordSet::ReleaseLiveBlock() {
  for (Integer i = 0; i < FFetchRows && FFirstFetchedItem; ++i) {
    Byte* rec = FFirstFetchedItem->Record();
    if (GetFetchedStatus(rec) != fsFetched) break;
    const Integer index = GetRefCountInd(rec);
    TItemRefCount* entry = index >= 0 ? RefCountEntry(index) : nullptr;
    if (entry && entry->Count > 1) {
      --entry->Count;
      SetFetchedStatus(rec, fsHeldByCopy);
    } else {
      if (entry) {
        FreeFetchedValues(rec, true);
        DisposeRefCountInd(index);
        WriteRefCountInd(rec, -1);
      }
      SetFetchedStatus(rec, fsKeysOnly);
    }
    FFirstFetchedItem = FFirstFetchedItem->GetNext();
  }
}

void TNxRecordSet::FreeFetchedValues(Pointer recBuf, bool withBlob) {
  if (!FHasComplexFields) return;
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    auto* field = static_cast<TNxFieldDesc*>(FFields->GetItems(i));
    if (IsFetchedValue(field) && (withBlob || !field->GetIsBlob())) FreeComplexField(recBuf, field);
  }
}

// ---- Fetching by key ----

void TNxRecordSet::FetchDataByKey(PItemHeader firstItem, Integer count) {
  FIsFetchingDataByKey = true;
  try {
    if (FOnConnectRequest) FOnConnectRequest();
  } catch (...) {
    FIsFetchingDataByKey = false;
    throw;
  }
  auto done = Finally([this] {
    FIsFetchingDataByKey = false;
    if (FOnDisconnectRequest) FOnDisconnectRequest();
  });
  // The by-key statement is prepared once: a window whose statement has the text of the
  // prepared one runs it again with its own key values; another text (the first window, a
  // shorter one, other null keys) is prepared in its place.
  TNxCommand* command = GetCommand();
  const String prepared = command->GetPrepared() ? command->GetSQL() : String();
  try {
    SetSmartFetchSQL(firstItem, count);
  } catch (...) {
    CloseCommand();
    throw;
  }
  if (!prepared.empty() && command->GetSQL() == prepared) {
    CloseFetchedCursor();
  } else {
    CloseCommand();
  }
  if (FSmartFetchBlock) FSmartFetchBlock->SetUsedItems(0);
  if (!command->GetPrepared()) InternalPrepare();
  ExecFetch(false);
  SyncBlocks(firstItem, count);
}

void TNxRecordSet::SyncBlocks(PItemHeader firstItem, Integer count) {
  const Integer rows = FSmartFetchBlock ? FSmartFetchBlock->GetUsedItems() : 0;
  std::vector<bool> taken(std::size_t(rows), false);
  TFieldDescArray keys;
  if (rows > 0) GetKeyFieldDescs(keys, false);
  auto sameKeys = [&](Pointer row, Pointer rec) {
    for (TNxFieldDesc* key : keys)
      if (CompareFields(row, rec, key, TCompareOptions(), false) != 0) return false;
    return true;
  };

  PItemHeader item = firstItem;
  for (Integer i = 0; i < count && item; ++i, item = item->GetNext()) {
    Byte* rec = item->Record();
    if (item->GetFlag() != TItemHeader::UsedFlag || GetFetchedStatus(rec) != fsKeysOnly) continue;
    Integer found = -1;
    for (Integer r = 0; r < rows && found < 0; ++r)
      if (!taken[std::size_t(r)] && sameKeys(BlockItem(FSmartFetchBlock, r)->Record(), rec)) found = r;
    if (found < 0) {
      item->SetStatus(isDeleted);
      item->SetUpdateResult(urApplied);
      item->SetFilterResult(fsOmitted);
      continue;
    }
    taken[std::size_t(found)] = true;
    FreeComplexFields(rec, true);
    BlockMan->CopyRecord(BlockItem(FSmartFetchBlock, found), item);
    item->SetFlag(TItemHeader::UsedFlag);
    item->SetRollback(nullptr);
    item->SetStatus(isUnmodified);
    item->SetUpdateResult(urNone);
    item->SetFilterResult(fsNotChecked);
    SetFetchedStatus(rec, fsFetched);
    WriteRefCountInd(rec, -1);
    WriteItemPtrIntoRecBuf(rec, item);
    AddRef(rec);
  }
  // The items hold their own references now; the block's go.
  if (rows > 0) ClearBlock(FSmartFetchBlock);
}

// ---- References ----

TNxRecordSet::TItemRefCount* TNxRecordSet::RefCountEntry(Integer index) {
  PL_ASSERT_MSG(index >= 0 && index < Integer(FItemRefCounts.size()) && FItemRefCounts[std::size_t(index)].InUse,
                "a record's reference-count entry is in use");
  return &FItemRefCounts[std::size_t(index)];
}

void TNxRecordSet::ReleaseOwnReference(Pointer recBuf, Integer index, bool withBlob) {
  TItemRefCount* entry = RefCountEntry(index);
  PL_ASSERT_MSG(entry->Count > 0, "a released reference is counted");
  if (entry->Count > 1) {
    --entry->Count;
    return;
  }
  FreeComplexFields(recBuf, withBlob);
  DisposeRefCountInd(index);
  WriteRefCountInd(recBuf, -1);
}

Cardinal TNxRecordSet::GetRefCount(Integer index) const {
  if (index < 0 || index >= Integer(FItemRefCounts.size())) return 0;
  const TItemRefCount& entry = FItemRefCounts[std::size_t(index)];
  return entry.InUse ? entry.Count : 0;
}

Integer TNxRecordSet::GetNewRefCountInd() {
  for (Integer index = FLastItemRefInd;; ++index) {
    if (index >= Integer(FItemRefCounts.size())) FItemRefCounts.resize(FItemRefCounts.size() + RefCountGrowth);
    TItemRefCount& entry = FItemRefCounts[std::size_t(index)];
    if (entry.InUse) continue;
    entry = {true, 0};
    FLastItemRefInd = index + 1;
    return index;
  }
}

void TNxRecordSet::DisposeRefCountInd(Integer index) {
  FItemRefCounts[std::size_t(index)] = TItemRefCount();
  FLastItemRefInd = index;
}

void TNxRecordSet::AddRef(Pointer recBuf) {
  if (FSmartFetchState == sfDataByKey) {
    AddCountedRef(recBuf);
    return;
  }
  AddRefComplexFields(recBuf);
}

void TNxRecordSet::AddCountedRef(Pointer recBuf) {
  Integer index = GetRefCountInd(recBuf);
  if (index < 0) {
    index = GetNewRefCountInd();
    WriteRefCountInd(recBuf, index);
    AddRefComplexFields(recBuf);
  }
  ++RefCountEntry(index)->Count;
}

void TNxRecordSet::ReleaseRef(Pointer recBuf, bool resync, bool withBlob) {
  if (FSmartFetchState == sfDataByKey) {
    ReleaseCountedRef(recBuf, resync, withBlob);
    return;
  }
  FreeComplexFields(recBuf, withBlob);
}

void TNxRecordSet::ReleaseCountedRef(Pointer recBuf, bool resync, bool withBlob) {
  PItemHeader item = GetItemFromRecBuf(recBuf);
  PL_ASSERT_MSG(item, "a counted record has its item");
  const Integer index = GetRefCountInd(recBuf);
  // A copy of a record that was not fetched holds references of its own, and its item may be
  // gone since (its row vanished from the server); a copy of a fetched record shares the
  // entry and the values of its item's record.
  if (GetFetchedStatus(recBuf) == fsKeysOnly || GetRefCountInd(item->Record()) != index) {
    ReleaseOwnReference(recBuf, index, withBlob);
    return;
  }
  TItemRefCount* entry = RefCountEntry(index);
  PL_ASSERT_MSG(entry->Count > 0, "a released reference is counted");
  Byte* rec = item->Record();
  // An item still in the live block holds its values itself.
  if (entry->Count > 1 || resync || GetFetchedStatus(rec) == fsFetched) {
    --entry->Count;
    return;
  }
  // The last holder of a released row: its values go, except the keys the item still needs; a
  // blob that is not freed passes to the copy.
  if (FHasComplexFields) {
    for (Integer i = 0; i < FFields->GetCount(); ++i) {
      auto* field = static_cast<TNxFieldDesc*>(FFields->GetItems(i));
      if (!IsFetchedValue(field)) continue;
      const Integer offset = field->GetDataOffset();
      if (!field->GetIsBlob() || withBlob) FreeComplexField(rec, field);
      Marshal::WriteIntPtr(recBuf, offset, Marshal::ReadIntPtr(rec, offset));
      if (field->GetIsBlob()) Marshal::WriteIntPtr(rec, offset, nullptr);
    }
  }
  DisposeRefCountInd(index);
  WriteRefCountInd(rec, -1);
  WriteRefCountInd(recBuf, -1);
  SetFetchedStatus(rec, fsKeysOnly);
  SetFetchedStatus(recBuf, fsKeysOnly);
}
