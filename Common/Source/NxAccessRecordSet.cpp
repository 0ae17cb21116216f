// The engine record set: construction, the command, the property interface, preparing, opening
// and closing, the record layout and the per-record engine state behind the null indicators.
#include <cstring>

#include "NxAccess.h"
#include "PlNumText.h"

namespace {

Integer BitBytes(Integer bits) { return (bits + 7) / 8; }

// A fetch block holds at most 65535 items; anything else is refused rather than cut to 16 bits.
Integer CheckedFetchRows(const Variant& value) {
  const Int64 rows = value.AsInt64();
  if (rows < 1 || rows > TNxRecordSet::MaxFetchRows) throw Exception(Format(SInvalidFetchRows, {IntToStr(rows)}));
  return static_cast<Integer>(rows);
}

}  // namespace

// ---- Construction ----

TNxRecordSet::TNxRecordSet() : FTmpFields(new TFieldDescs) {}

TNxRecordSet::~TNxRecordSet() {
  Close();
  FreeFetchBuffer();
  FreeCommand();
  delete FTablesInfo;
  // The inherited destruction frees the items; the block of fetching by key is ours.
  if (FSmartFetchBlock) BlockMan->FreeBlock(FSmartFetchBlock, true);
  delete FDataTypeMap;
  delete FTmpFields;
  delete FSmartFetchInfo;
}

// ---- Command ----

TNxCommand* TNxRecordSet::CreateCommandParts() {
  if (!FCommand) CreateCommand();
  if (!FTablesInfo) FTablesInfo = new TNxTablesInfo(GetTableInfoClass());
  if (!FDataTypeMap) FDataTypeMap = CreateDataTypeMap();
  return FCommand;
}

TNxTablesInfo* TNxRecordSet::GetTablesInfo() {
  GetCommand();
  return FTablesInfo;
}

TNxMapRules* TNxRecordSet::GetDataTypeMap() {
  GetCommand();
  return FDataTypeMap;
}

TNxConnection* TNxRecordSet::GetConnection() { return GetCommand()->GetConnection(); }

void TNxRecordSet::FreeCommand() {
  delete FCommand;
  SetCommand(nullptr);
}

void TNxRecordSet::CloseCommand() {
  TNxCommand* command = GetCommand();
  command->Close();
  command->SetCursorState(csInactive);
  command->SetCommandType(ctUnknown);
}

void TNxRecordSet::CloseFetchedCursor() {
  TNxCommand* command = GetCommand();
  if (command->GetCursorState() > csPrepared) command->SetCursorState(csPrepared);
}

TTableInfoClass TNxRecordSet::GetTableInfoClass() { return FCommand->GetCommandClass().GetTableInfoClass(); }

TNxMapRules* TNxRecordSet::CreateDataTypeMap() { return FCommand->GetCommandClass().GetMapRulesClass().Create(); }

void TNxRecordSet::SetConnection(TNxConnection* value) { GetCommand()->SetConnection(value); }

void TNxRecordSet::SetTransaction(TNxTransaction* value) { GetCommand()->SetTransaction(value); }

void TNxRecordSet::SetSQL(const String& value) { GetCommand()->SetSQL(value); }

void TNxRecordSet::SetTrimFixedChar(bool value) {
  TMemData::SetTrimFixedChar(value);
  GetCommand()->SetTrimFixedChar(value);
}

bool TNxRecordSet::NeedConvertEOL() const {
  return FCommand && FCommand->GetConnection() && FCommand->GetConnection()->GetConvertEOL();
}

void TNxRecordSet::FreeFetchBuffer() {
  Marshal::FreeHGlobal(FFetchBuffer);
  FFetchBuffer = nullptr;
  FFetchBufferSize = 0;
}

bool TNxRecordSet::NeedInitFieldsOnPrepare() { return GetCommand()->GetCommandType() == ctCursor; }

bool TNxRecordSet::NeedInitFieldsOnFetch() { return FForceInitFieldsOnFetch || FFields->GetCount() == 0; }

bool TNxRecordSet::CanDisconnect() {
  PL_ASSERT_MSG(FCommand, "the record set has a command");
  const TCursorState state = FCommand->GetCursorState();
  return state == csInactive || state == csFetched;
}

void TNxRecordSet::Disconnect() {
  InternalUnPrepare();
  FPrepared = false;
}

// ---- Property interface ----

bool TNxRecordSet::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case piUniDirectional:
      FUniDirectional = value.AsBoolean();
      if (FUniDirectional) FFetchAll = false;
      break;
    case piFetchRows: {
      const Integer rows = CheckedFetchRows(value);
      if (rows != FFetchRows) {
        FreeFetchBuffer();
        FFetchRows = rows;
      }
      break;
    }
    case piFetchAll:
      if (!FLockFetchAll) FFetchAll = value.AsBoolean() && !FUniDirectional;
      break;
    case piLongStrings: FLongStrings = value.AsBoolean(); break;
    case piFlatBuffers: FFlatBuffers = value.AsBoolean(); break;
    case piIndexFieldNames: SetIndexFieldNames(value.AsString()); break;
    case piCompressBlobMode: GetCommand()->SetCompressBlob(static_cast<TCompressBlobMode>(value.AsInteger())); break;
    case piReadOnly: FReadOnly = value.AsBoolean(); break;
    case piLockFetchAll: FLockFetchAll = value.AsBoolean(); break;
    case piExtendedFieldsInfo: FExtendedFieldsInfo = value.AsBoolean(); break;
    case piDefaultValues: FDefaultValues = value.AsBoolean(); break;
    case piFieldOrigins: FFieldOrigins = static_cast<TFieldOrigins>(value.AsInteger()); break;
    case piRoAfterUpdate: break;
    case piEncryptedFields: FEncryptedFields = value.AsString(); break;
    case piFullRefresh: FFullRefresh = value.AsBoolean(); break;
    case piSetFieldsReadOnly: FSetFieldsReadOnly = value.AsBoolean(); break;
    case piKeyFields:
      FKeyFields = value.AsString();
      ClearCachedKeyFieldDescs();
      break;
    case piUpdatingTable:
      FUpdatingTable = value.AsString();
      ClearCachedFieldDescs();
      if (GetActive()) {
        InitUpdatingTableIdx();
        DetectIdentityField();
      }
      break;
    case piPrefetchedFields: FPrefetchedFields = value.AsString(); break;
    case piLiveBlockOnSmartFetch: FLiveBlockOnSmartFetch = value.AsBoolean(); break;
    case piInsertAllSetFields: FInsertAllSetFields = value.AsBoolean(); break;
    default: return NX_UNKNOWN_PROP(prop);
  }
  return true;
}

bool TNxRecordSet::GetProp(Integer prop, Variant& value) {
  value.Clear();
  switch (prop) {
    case piFetchAll: value = FFetchAll; break;
    case piReadOnly: value = FReadOnly; break;
    case piExtendedFieldsInfo: value = FExtendedFieldsInfo; break;
    case piDefaultValues: value = FDefaultValues; break;
    case piFieldOrigins: value = Integer(FFieldOrigins); break;
    case piFullRefresh: value = FFullRefresh; break;
    case piSetFieldsReadOnly: value = FSetFieldsReadOnly; break;
    case piKeyFields: value = FKeyFields; break;
    case piInsertAllSetFields: value = FInsertAllSetFields; break;
    default: return NX_UNKNOWN_PROP(prop);
  }
  return true;
}

// ---- Preparing, opening and closing ----

void TNxRecordSet::InternalPrepare() { GetCommand()->Prepare(); }

void TNxRecordSet::InternalUnPrepare() { GetCommand()->Unprepare(); }

void TNxRecordSet::Prepare() {
  if (FPrepared) return;
  TMemData::Prepare();
  if (NeedInitFieldsOnPrepare()) {
    InitFields();
    FPrepared = true;
  }
}

void TNxRecordSet::UnPrepare() {
  TMemData::UnPrepare();
  if (FTablesInfo) FTablesInfo->Clear();
}

void TNxRecordSet::InternalOpen(bool disableInitFields) {
  FWaitForFetchBreak = false;
  FNoCountData = false;
  TMemData::InternalOpen(disableInitFields);
  FEOF = false;
  try {
    if (FSmartFetchState == sfNone) {
      ExecFetch(disableInitFields);
    } else {
      OpenSmartFetch();
    }
  } catch (...) {
    if (!FPrepared) InternalUnPrepare();
    TNxCommand* command = GetCommand();
    if (command->GetCursorState() >= csExecuted) command->SetCursorState(FPrepared ? csPrepared : csInactive);
    throw;
  }
}

void TNxRecordSet::InternalClose() {
  FNoCountData = false;
  FExtFieldsInfoInited = false;
  FreeFetchBuffer();
  RestoreOriginalSQL();
}

void TNxRecordSet::FreeData() {
  if (FSmartFetchState != sfNone) {
    FFirstFetchedItem = nullptr;
    FItemRefCounts.clear();
    FLastItemRefInd = 0;
    if (FSmartFetchBlock) {
      BlockMan->FreeBlock(FSmartFetchBlock, true);
      FSmartFetchBlock = nullptr;
    }
  }
  TMemData::FreeData();
}

void TNxRecordSet::Reopen() {
  if (GetCloned()) return;
  if (IsFullReopen()) {
    TMemData::Reopen();
    return;
  }
  TNxCommand* command = GetCommand();
  if (command->GetCursorState() > csPrepared) command->SetCursorState(csPrepared);
  FreeData();
  InitData();
  if (FOnReopen) FOnReopen();
  InternalOpen(true);
  if (Filtered()) FilterUpdated();
}

void TNxRecordSet::FilterUpdated() {
  const TCursorState state = GetCommand()->GetCursorState();
  const bool cursorOpen = state != csInactive && state != csFetched;
  const bool wasEOF = FEOF;
  TMemData::FilterUpdated();
  FEOF = wasEOF && !cursorOpen;
}

void TNxRecordSet::InternalNotifyClonedData() {
  if (FOnDataChanged) {
    FOnDataChanged();
  } else {
    TMemData::InternalNotifyClonedData();
  }
}

void TNxRecordSet::ClearFields() {
  FForceInitFieldsOnFetch = false;
  TMemData::ClearFields();
}

TClassRef<TFieldDesc> TNxRecordSet::GetFieldDescType() const { return TClassRef<TFieldDesc>::Of<TNxFieldDesc>(); }

// ---- Sorting ----

void TNxRecordSet::CheckIndexFields() {
  if (FUniDirectional) throw Exception(SUniDirIndexFieldNames);
}

void TNxRecordSet::SortItems() {
  if (!FOrderSaved && GetIndexFieldCount() == 0) return;
  FetchAll();
  TMemData::SortItems();
}

void TNxRecordSet::SetSortDefaults(TSortColumn* sortColumn) {
  TMemData::SetSortDefaults(sortColumn);
  if (TNxConnection* connection = GetCommand()->GetConnection())
    sortColumn->SortType = connection->GetDefaultSortType();
}

// ---- Record layout ----

void TNxRecordSet::InitRecordSize() {
  TMemData::InitRecordSize();
  FChangedIndicatorOffset = FDataSize + GetIndicatorSize();
  FEncryptStateOffset = FChangedIndicatorOffset + (FInsertAllSetFields ? BitBytes(FFields->GetCount()) : 0);
  FFetchStateOffset = FEncryptStateOffset + BitBytes(FEncryptedFieldCount);
  FRefCountOffset = FFetchStateOffset + GetFetchStateSize();
  FItemPtrOffset = FRefCountOffset + GetRefCountSize();
  const Integer size = FItemPtrOffset + GetItemPtrSize();
  FRecordSize = size + (size & 1);
}

// ---- Changed-field bits ----

bool TNxRecordSet::GetChanged(TFieldDesc* field, Pointer recBuf) {
  if (!FInsertAllSetFields || field->GetFieldDescKind() == fdkCalculated || field->GetFieldNo() == 0) return false;
  const Integer bit = field->GetFieldNo() - 1;
  return (Marshal::ReadByte(recBuf, FChangedIndicatorOffset + bit / 8) & (1 << (bit % 8))) != 0;
}

void TNxRecordSet::SetChanged(TFieldDesc* field, Pointer recBuf, bool value) {
  if (!FInsertAllSetFields || field->GetFieldDescKind() == fdkCalculated || field->GetFieldNo() == 0) return;
  const Integer bit = field->GetFieldNo() - 1;
  const Integer offset = FChangedIndicatorOffset + bit / 8;
  const Byte mask = Byte(1 << (bit % 8));
  const Byte old = Marshal::ReadByte(recBuf, offset);
  Marshal::WriteByte(recBuf, offset, value ? Byte(old | mask) : Byte(old & ~mask));
}

void TNxRecordSet::ClearChangedIndicators(Pointer recBuf) {
  if (FInsertAllSetFields)
    std::memset(static_cast<Byte*>(recBuf) + FChangedIndicatorOffset, 0, size_t(BitBytes(FFields->GetCount())));
}

// ---- Records and items ----

void TNxRecordSet::InitRecord(Pointer recBuf) {
  TMemData::InitRecord(recBuf);
  ClearChangedIndicators(recBuf);
  SetFetchedStatus(recBuf, 1);
  WriteRefCountInd(recBuf, -1);
}

void TNxRecordSet::InitItem(PItemHeader item) {
  TMemData::InitItem(item);
  if (FSmartFetchState == sfNone) return;
  SetFetchedStatus(item->Record(), 0);
  WriteRefCountInd(item->Record(), -1);
  WriteItemPtrIntoRecBuf(item->Record(), item);
}

void TNxRecordSet::PutRecord(Pointer recBuf) {
  if (FSmartFetchState != sfNone) WriteItemPtrIntoRecBuf(recBuf, CurrentItem);
  TMemData::PutRecord(recBuf);
}

void TNxRecordSet::DeleteItem(PItemHeader item) {
  if (item && item == FFirstFetchedItem) FFirstFetchedItem = item->GetNext();
  TMemData::DeleteItem(item);
}

// ---- Smart fetch state of a record ----

Byte TNxRecordSet::GetFetchedStatus(Pointer recBuf) {
  return FSmartFetchState != sfNone ? Marshal::ReadByte(recBuf, FFetchStateOffset) : Byte(1);
}

void TNxRecordSet::SetFetchedStatus(Pointer recBuf, Byte value) {
  if (FSmartFetchState != sfNone) Marshal::WriteByte(recBuf, FFetchStateOffset, value);
}

Integer TNxRecordSet::GetRefCountInd(Pointer recBuf) {
  return FSmartFetchState != sfNone ? Marshal::ReadInt32(recBuf, FRefCountOffset) : -1;
}

void TNxRecordSet::WriteRefCountInd(Pointer recBuf, Integer value) {
  if (FSmartFetchState != sfNone) Marshal::WriteInt32(recBuf, FRefCountOffset, value);
}

PItemHeader TNxRecordSet::GetItemFromRecBuf(Pointer recBuf) {
  return FSmartFetchState != sfNone ? static_cast<PItemHeader>(Marshal::ReadIntPtr(recBuf, FItemPtrOffset)) : nullptr;
}

void TNxRecordSet::WriteItemPtrIntoRecBuf(Pointer recBuf, PItemHeader item) {
  if (FSmartFetchState != sfNone) Marshal::WriteIntPtr(recBuf, FItemPtrOffset, item);
}
