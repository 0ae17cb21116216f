// The virtual table: its structure and storage layout, opening and closing, changes of the
// structure, auto-increment fields, copying another dataset, loading with its rollback, and the
// form file's Data property.
#include "VirtualTable.h"

#include <climits>
#include <cstring>

#include "NxXml.h"
#include "PlFinally.h"
#include "VirtualTableSteps.h"

// Field definitions or persistent fields decide the columns, a TVirtualTableData store holds the
// records, and a change of structure is carried out by saving the records to a memory stream and
// loading them into the rebuilt store. DefChanged and DataEvent start that path through Reload.
// FAvoidReload is a counter that holds nested reloads off, and FAvoidRefreshData makes DefChanged
// return at once, so code that edits definitions or fields as part of a larger step raises one of
// them first. A load fills a second store and swaps the old one back on failure. While a form file
// is read, data and the Active setting are only collected; Loaded applies them, data first.
bool VTOldBehavior = false;

using namespace virtual_table;

// ---------------------------------------------------------------------------------------------
// Storage layout

bool virtual_table::StorageOf(TFieldType fieldType, Integer size, Integer precision, Integer scaleSource,
                              Word& dataType, Word& length, Word& scale) {
  // Sizes reach here as signed integers, while descriptors hold 16 bits: -1 becomes 0 and 70000
  // becomes 65535 instead of wrapping to 4464.
  auto word = [](Integer value) { return Word(std::clamp(value, 0, 0xFFFF)); };
  length = 0;
  scale = 0;
  switch (fieldType) {
    case ftString: dataType = dtString; length = word(size); break;
    case ftWideString: dataType = dtWideString; length = word(size); break;
    case ftSmallint:
      // For a small integer the size selects the slot: 1 to 4 gives the 8-bit type with the
      // precision as its length, while 0 or 5 and above gives the 16-bit type with length 0.
      if (size >= 1 && size <= 4) {
        dataType = dtInt8;
        length = word(precision);
      } else {
        dataType = dtInt16;
      }
      break;
    // A short integer's field reads and writes one byte, which the store keeps in its 8-bit slot.
    case ftShortint: dataType = dtInt8; length = word(precision); break;
    case ftInteger:
    case ftAutoInc: dataType = dtInt32; break;
    case ftLongWord:
      dataType = dtUInt32;
      // An unsigned 32-bit value has at most 10 digits, so a precision outside 1 to 10 is dropped
      // and the length stays 0.
      if (precision >= 1 && precision <= 10) length = word(precision);
      break;
    // A large integer keeps its 64 bits whatever its precision: a narrower slot would wrap
    // negative values and values of 2^32 and above.
    case ftLargeint: dataType = dtInt64; break;
    case ftByte: dataType = dtUInt8; break;
    case ftWord: dataType = dtUInt16; break;
    case ftSingle: dataType = dtSingle; length = word(precision); break;
    case ftFloat: dataType = dtFloat; length = word(precision); break;
    case ftExtended: dataType = dtExtended; length = word(precision); break;
    case ftCurrency: dataType = dtCurrency; break;
    case ftBCD: dataType = dtBCD; length = word(precision); scale = word(scaleSource); break;
    case ftFMTBcd: dataType = dtFMTBCD; length = word(precision); scale = word(scaleSource); break;
    case ftDate: dataType = dtDate; length = word(precision); break;
    case ftTime: dataType = dtTime; length = word(precision); break;
    case ftDateTime: dataType = dtDateTime; length = word(precision); break;
    case ftTimeStamp: dataType = dtSQLTimeStamp; length = word(precision); break;
    case ftBoolean: dataType = dtBoolean; break;
    case ftBytes: dataType = dtBytes; length = word(size); break;
    case ftVarBytes: dataType = dtVarBytes; length = word(size); break;
    case ftBlob: dataType = dtBlob; break;
    case ftMemo: dataType = dtMemo; break;
    case ftWideMemo: dataType = dtWideMemo; break;
    case ftVariant: dataType = dtVariant; break;
    case ftGuid: dataType = dtGuid; length = word(size); break;
    // The output type is left unset here, so a caller may read it only after a true result.
    default: return false;
  }
  return true;
}

// Gives the bytes one value takes in its slot, or 0 for types whose size varies from value to
// value, such as texts, blobs and variants. 8-bit integers and booleans still take 2 bytes.
Integer virtual_table::FixedValueSize(Word dataType, Word length) {
  switch (dataType) {
    case dtInt8:
    case dtInt16:
    case dtUInt8:
    case dtUInt16:
    case dtBoolean: return 2;
    case dtInt32:
    case dtUInt32:
    case dtSingle: return 4;
    case dtInt64:
    case dtFloat:
    case dtCurrency:
    case dtBCD:
    case dtDate:
    case dtTime:
    case dtDateTime: return 8;
    case dtExtended:
    case dtSQLTimeStamp: return 16;
    case dtFMTBCD: return 34;
    // Two bytes of count stand in front of the data, so a column of 10 bytes takes 12.
    case dtBytes: return length + 2;
    // 2 bytes of count, 38 characters and a closing zero byte; DefChanged holds definitions of
    // this type to size 38 to match.
    case dtGuid: return 41;
    default: return 0;
  }
}

bool virtual_table::TakesPrecision(TFieldType type) {
  switch (type) {
    // The decimal types keep their precision too, so that a file read and written again keeps
    // its structure.
    case ftBCD:
    case ftFMTBcd:
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftLargeint:
    case ftTimeStamp:
    case ftLongWord:
    case ftShortint:
    case ftByte:
    case ftExtended:
    case ftSingle:
      return true;
    default:
      return false;
  }
}

// Limits the count stored at the front of a slot to what the slot can hold, so that later reads
// stay inside it. `size` is the whole slot: a 12-byte dtBytes slot has room for 10, a 41-byte
// dtGuid slot for 38 plus its terminator. Other types carry no such count and are left alone.
void virtual_table::ClampSlotLength(Byte* slot, Word dataType, Integer size) {
  if (dataType != dtBytes && dataType != dtGuid) return;
  const Integer room = size - 2 - (dataType == dtGuid ? 1 : 0);
  const Word used = Word(std::min<Integer>(Marshal::ReadUInt16(slot), room));
  Marshal::WriteUInt16(slot, used);
  // The terminator follows the count just written, so it lands inside the slot even after a cut.
  if (dataType == dtGuid) slot[2 + used] = 0;
}

void virtual_table::Damaged(const String& what) { throw EReadError(Format(SVTDataCorrupted, {what})); }

// Rounds to the nearest percent in integer arithmetic, with exact halves going to the even number.
// 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38, and 2 of 3 gives 67. A total of zero
// or less gives 0, which also avoids a division by zero.
Integer virtual_table::ProgressPercent(Int64 done, Int64 total) {
  if (total <= 0) return 0;
  const Int64 scaled = done * 200 / total;  // twice the percentage, truncated
  const Int64 exact = done * 200 % total;
  Int64 percent = scaled / 2;
  const bool half = scaled % 2 == 1;
  // An odd doubled percentage means a fraction of at least one half; a remainder shows it is above
  // one half, so only an exact half looks at whether the percentage is odd.
  if (half && (exact != 0 || percent % 2 == 1)) ++percent;
  return Integer(percent);
}

// ---------------------------------------------------------------------------------------------
// The auto-increment field

void TVirtualAutoIncField::DeclarePublished(TPublishedOf<TVirtualAutoIncField>& p) {
  using F = TVirtualAutoIncField;
  // These defaults repeat what the constructor and the member initialisers set; change both
  // together.
  p.Prop(u"AutoGenerateValue", &F::GetAutoGenerateValue, &F::SetAutoGenerateValue).Default(arAutoInc);
  p.Prop(u"InitialValue", &F::GetInitialValue, &F::SetInitialValue).Default(-1);
  p.Prop(u"Increment", &F::GetIncrement, &F::SetIncrement).Default(1);
}

TVirtualAutoIncField::TVirtualAutoIncField(TComponent* owner) : TAutoIncField(owner) {
  SetAutoGenerateValue(arAutoInc);
}

// Setting a new initial value restarts the numbering: 100 makes 100 the next value, and -1 goes
// back to 1. Setting the same value again returns early, so the numbering already reached is kept.
void TVirtualAutoIncField::SetInitialValue(Integer value) {
  if (value == FInitialValue) return;
  FInitialValue = value;
  FCurrentValue = value == -1 ? 1 : value;
}

void TVirtualAutoIncField::SetIncrement(Integer value) {
  // PassValue divides by the increment and counts upwards, so zero and negative steps are refused
  // before anything is stored.
  if (value < 1) DatabaseError(SAutoIncIncrement, this);
  FIncrement = value;
}

Integer TVirtualAutoIncField::TakeValue() {
  const Integer value = FCurrentValue;
  // The sum is taken in 64 bits and held at INT_MAX, since adding in 32 bits could overflow.
  FCurrentValue = Integer(std::min<Int64>(Int64(FCurrentValue) + FIncrement, INT_MAX));
  return value;
}

// Keeps the numbering on its own grid instead of continuing at value + 1. With current value 1 and
// increment 5, a stored 7 gives 6 / 5 + 1 = 2 steps and the next value 11. A stored value equal to
// the current one moves it by one step, and a lower one changes nothing.
void TVirtualAutoIncField::PassValue(Int64 value) {
  if (value < FCurrentValue) return;
  // The smallest step count that carries the current value past the stored one.
  const Int64 steps = (value - FCurrentValue) / FIncrement + 1;
  FCurrentValue = Integer(std::min<Int64>(FCurrentValue + steps * FIncrement, INT_MAX));
}

// ---------------------------------------------------------------------------------------------
// The record store

void TVirtualTableData::SetSortDefaults(TSortColumn* sortColumn) {
  TMemData::SetSortDefaults(sortColumn);
  // Has to follow the inherited call, which would otherwise put its own sort type back.
  sortColumn->SortType = FOwner->GetDefaultSortType();
}

void TVirtualTableData::InternalOpen(bool disableInitFields) {
  if (!disableInitFields) InitFields();
  TMemData::InternalOpen(disableInitFields);
}

void TVirtualTableData::CreateFieldDescs() { FOwner->CreateStoreFieldDescs(this); }

// The record is copied into the new item before its blobs are committed, because CommitBlobs works
// on the item's copy and not on the caller's buffer. Call AppendedRecords once after a run of
// these, with the first item returned.
PItemHeader TVirtualTableData::AppendBuiltRecord(Pointer recBuf) {
  PItemHeader item = AppendItem();
  BlockMan->PutRecord(item, recBuf);
  if (FHasBlobFields) CommitBlobs(item->Record());
  return item;
}

void TVirtualTableData::ReserveRecords(Integer count) {
  // Small loads still get 25 items a block and large ones stop at 1000, so 10 records give 25 and
  // a million give 1000.
  BlockMan->DefaultItemCount = Word(std::clamp(count, 25, 1000));
}

// `length` counts characters, not bytes. Twelve wide characters for a column of length 10 keep 10:
// 20 bytes are copied, two zero bytes follow them, and the count written at the field's offset is
// 10. The slot therefore needs room for one character more than the column's length.
void TVirtualTableData::PutText(TFieldDesc* field, Pointer recBuf, const Byte* chars, std::size_t length) {
  const std::size_t unit = field->GetDataType() == dtWideString ? 2 : 1;
  const Word kept = Word(std::min<std::size_t>(length, field->GetLength()));
  Byte* rec = static_cast<Byte*>(recBuf);
  Byte* slot = rec + field->GetDataOffset();
  if (kept > 0) std::memcpy(slot, chars, kept * unit);
  std::memset(slot + kept * unit, 0, unit);
  Marshal::WriteUInt16(rec + field->GetOffset(), kept);
  // With empty texts treated as null, the presence mark is not set, so the value keeps the
  // indicator the caller prepared; the buffer should start out with its values marked null.
  if (kept == 0 && (FSetEmptyStrToNull || FRequireEmptyStrToNull)) return;
  SetPresent(field, recBuf);
}

void TVirtualTableData::AppendedRecords(PItemHeader first) {
  InitFetchedItems(first, false, false);
  // Sorting waits until the whole run has been initialised, so it happens once per load and not
  // once per record.
  if (GetIndexFieldCount() > 0) SortItems();
}

// ---------------------------------------------------------------------------------------------
// Construction and settings

void TVirtualTable::DeclarePublished(TPublishedOf<TVirtualTable>& p) {
  using V = TVirtualTable;
  p.Prop(u"Options", &V::GetOptions, &V::SetOptions).Default(DefaultVirtualTableOptions);
  p.Prop(u"ReadOnly", &V::GetReadOnly, &V::SetReadOnly).Default(false);
  p.Prop(u"DefaultSortType", &V::GetDefaultSortType, &V::SetDefaultSortType).Default(stCaseSensitive);
  p.Prop(u"Active", &V::GetActive, &V::SetActive).Default(false);
  p.Prop(u"AutoCalcFields", &V::GetAutoCalcFields, &V::SetAutoCalcFields).Default(true);
  p.Prop(u"Constraints", &V::GetConstraints, &V::SetConstraints).Stored(&V::IsConstraintsStored);
  p.Prop(u"FieldOptions", &V::GetFieldOptions, &V::SetFieldOptions);
  memds_published::FilterProps(p);
  p.Prop(u"MasterSource", &V::GetMasterSource, &V::SetMasterSource);
  p.Prop(u"MasterFields", &V::GetMasterFields, &V::SetMasterFields);
  p.Prop(u"DetailFields", &V::GetDetailFields, &V::SetDetailFields);
  // An empty definition list is kept out of the form file.
  p.Prop(u"FieldDefs", &V::GetFieldDefs, &V::SetFieldDefs).Stored([](V* v) { return v->GetFieldDefs()->GetCount() > 0; });
  memds_published::DataSetEvents(p, false);
  p.Prop(u"OnUpdateError", &V::GetOnUpdateError, &V::SetOnUpdateError);
  p.Prop(u"OnUpdateRecord", &V::GetOnUpdateRecord, &V::SetOnUpdateRecord);
  p.Prop(u"OnProgress", &V::GetOnProgress, &V::SetOnProgress);
}

TVirtualTable::TVirtualTable(TComponent* owner) : TMemDataSet(owner), FRecordDataStream(new TMemoryStream) {
  SetCreateCalcFieldDescs(false);
  // GetData casts the store without a check, so a store given to the table has to be a
  // TVirtualTableData, here as in LoadFromStream.
  SetIRecordSet(new TVirtualTableData(this));
}

// Close is called here because virtual calls made from a base destructor no longer reach this
// class's InternalClose. With voPersistentData that close keeps the records, so the store is then
// closed explicitly.
TVirtualTable::~TVirtualTable() {
  Destroying();
  Close();
  if (Data) Data->Close();
}

void TVirtualTable::SetOptions(TVirtualTableOptions value) {
  FOptions = value;
  // The store keeps its own copy of this option, which is why LoadFromStream sets it again on the
  // store it creates.
  if (Data) Data->SetSetEmptyStrToNull(value.Contains(voSetEmptyStrToNull));
}

void TVirtualTable::DoVirtualTableProgress(Integer percent) {
  if (FOnVirtualTableProgress) FOnVirtualTableProgress(this, percent);
}

// ReadOnly binds the user, not the table itself: a load and AssignDataSet append records through
// the same dataset calls and need this to return true. A closed table can't be modified in either
// case.
bool TVirtualTable::GetCanModify() { return GetActive() && (!FReadOnly || FLoadingData || FCopyingData); }

TClassRef<TField> TVirtualTable::GetFieldClass(TFieldType fieldType, Word dataType) {
  // InternalInsert and InternalSetFieldData look for this class, so a field created automatically
  // takes part in the numbering as well.
  if (fieldType == ftAutoInc) return TClassRef<TField>::Of<TVirtualAutoIncField>();
  return TMemDataSet::GetFieldClass(fieldType, dataType);
}

bool TVirtualTable::Reading() const {
  const TComponentState state = GetComponentState();
  return state.Contains(csReading) || state.Contains(csLoading);
}

void TVirtualTable::SetActive(bool value) {
  if (value && Reading()) {
    // At this point the definitions and the data may not have been read yet, so the request is
    // only noted; Loaded opens the table after loading the data.
    FStreamedActive = true;
    return;
  }
  TMemDataSet::SetActive(value);
}

void TVirtualTable::CheckFieldType(TFieldType fieldType) {
  Word dataType = 0, length = 0, scale = 0;
  // The sizes passed are zero because only the verdict counts; the layout computed along the way
  // is dropped.
  if (!StorageOf(fieldType, 0, 0, 0, dataType, length, scale)) DatabaseError(SVTUnsupportedFieldType, this);
}

// ---------------------------------------------------------------------------------------------
// Structure

void TVirtualTable::CreateStoreFieldDescs(TVirtualTableData* data) {
  // Chooses what the columns are built from. Persistent fields win when there are fewer
  // definitions than data fields (two definitions against three fields), or when the definitions
  // were themselves derived from the fields and VTOldBehavior is off. Otherwise the definitions
  // decide.
  const bool persistent = GetFieldCount() > 0 && !GetDefaultFields();
  const bool fromFields = persistent && (GetFieldDefs()->GetCount() < DataFieldCount(this) ||
                                         (FFieldDefsByField && !VTOldBehavior));
  for (const TStoreColumn& column : StoreColumns(this, fromFields, true)) {
    Word dataType = 0, length = 0, scale = 0;
    if (!StorageOf(column.Type, column.Size, column.Precision, column.ScaleSource, dataType, length, scale))
      DatabaseError(SVTUnsupportedFieldType, this);
    TFieldDesc* desc = data->CreateFieldDesc();
    // Field numbers start at 1 and follow the order of the columns; the count is read before the
    // descriptor is added.
    desc->SetFieldNo(Word(data->GetFields()->GetCount() + 1));
    desc->SetName(column.Name);
    desc->SetDataType(dataType);
    desc->SetLength(length);
    desc->SetScale(scale);
    desc->SetSize(data->GetBufferSize(dataType, length));
    desc->SetRequired(column.Required);
    desc->SetFixed(column.Fixed);
    data->GetFields()->Add(desc);
  }
}

// Derives definitions from persistent fields, and does nothing without them. Definitions the user
// made are left alone once there are as many as data fields, while derived ones are built again.
void TVirtualTable::CreateFieldDefs() {
  if (GetFieldCount() == 0 || GetDefaultFields()) return;
  const Integer dataFields = DataFieldCount(this);
  const Integer before = GetFieldDefs()->GetCount();
  if (before >= dataFields && !FFieldDefsByField) return;
  // Adding definitions reports back to DefChanged, which would start a reload in the middle of
  // this step.
  ++FAvoidReload;
  auto lower = Finally([this] { --FAvoidReload; });
  TMemDataSet::CreateFieldDefs();
  const Integer after = GetFieldDefs()->GetCount();
  // Definitions count as derived only if the list started empty: 0 before and 3 after sets the
  // flag, 1 before and 3 after does not. A flag already set stays only while the counts agree.
  FFieldDefsByField = FFieldDefsByField ? after == dataFields : before == 0 && after > 0;
}

// Brings changed definitions into a form the store can hold, then rebuilds the store. A load sets
// FAvoidRefreshData, so its own edits of the definitions return at the first line.
void TVirtualTable::DefChanged(TObject* sender) {
  if (FAvoidRefreshData) return;
  // A change made while the table is open means the definitions no longer just mirror the
  // persistent fields.
  if (GetActive()) FFieldDefsByField = false;
  {
    // The corrections below change definitions themselves and would otherwise enter this method
    // again.
    FAvoidRefreshData = true;
    auto reset = Finally([this] { FAvoidRefreshData = false; });
    TFieldDefs* defs = GetFieldDefs();
    for (Integer i = 0; i < defs->GetCount(); ++i) {
      TFieldDef* def = defs->GetItems(i);
      if (def->GetDataType() == ftUnknown) {
        def->SetDataType(ftString);
        def->SetSize(20);
      } else if (def->GetDataType() == ftGuid && def->GetSize() != 38) {
        def->SetSize(38);
      }
    }
  }
  TMemDataSet::DefChanged(sender);
  if (FAvoidReload == 0) Reload();
}

void TVirtualTable::DataEvent(TDataEvent event, NativeInt info) {
  if (FFieldDefsByField && event == deFieldListChange && FAvoidReload == 0 && !VTOldBehavior) {
    ++FAvoidReload;
    auto lower = Finally([this] { --FAvoidReload; });
    // Marks the definitions as outdated so that they are derived again from the changed field
    // list.
    GetFieldDefs()->SetUpdated(false);
    // The store is asked, not the table, because with voPersistentData a closed table can still
    // hold records that need the new structure.
    if (Data->GetActive()) Reload();
  }
  TMemDataSet::DataEvent(event, info);
}

void TVirtualTable::Reload() {
  ++FAvoidReload;
  auto lower = Finally([this] { --FAvoidReload; });
  const bool wasActive = GetActive();
  // Without records there is nothing to carry over, so closing and clearing is enough for the next
  // open to build new descriptors.
  if (!GetData()->GetActive() || !GetData()->GetFirstItem()) {
    Close();
    Clear();
    SetActive(wasActive);
    return;
  }
  DisableControls();
  auto enable = Finally([this] { EnableControls(); });
  TMemoryStream stream;
  {
    // Declared ahead of the save and the close, so the records are loaded back even if closing or
    // clearing throws. The stream lives outside this block because the load back runs at the
    // block's end, and controls are enabled only after that.
    auto loadBack = Finally([&] {
      stream.SetPosition(0);
      LoadFromStream(&stream, false, true);
      SetActive(wasActive);
    });
    // All records are written, filtered ones included, as those hidden by a filter would be lost
    // in the rebuild. Values return by field name, so a renamed field comes back empty.
    SaveToStream(&stream, false, true);
    Close();
    Clear();
  }
}

void TVirtualTable::AddField(const String& name, TFieldType fieldType, Integer size, bool required) {
  // Checked before the list is touched, so a refused type leaves the structure as it was.
  CheckFieldType(fieldType);
  GetFieldDefs()->Add(name, fieldType, size, required);
}

// Normally freeing the definition is enough, since the change reaches DefChanged and reloads the
// records. With VTOldBehavior the save and load are done here and the counter keeps DefChanged
// from repeating them. The saved stream still holds the deleted field's values, which match no
// name on the way back and are passed over.
void TVirtualTable::DeleteField(const String& name) {
  TFieldDef* def = GetFieldDefs()->Find(name);
  if (!VTOldBehavior) {
    def->Free();
    return;
  }
  const bool wasActive = GetActive();
  TMemoryStream stream;
  ++FAvoidReload;
  auto lower = Finally([this] { --FAvoidReload; });
  SaveToStream(&stream, false, true);
  Close();
  Clear();
  def->Free();
  stream.SetPosition(0);
  LoadFromStream(&stream, false, true);
  SetActive(wasActive);
}

void TVirtualTable::DeleteFields() {
  Clear();
  ++FAvoidReload;
  auto lower = Finally([this] { --FAvoidReload; });
  Close();
  GetFieldDefs()->Clear();
  // Freeing a field takes it out of the list, so counting down keeps the remaining indexes valid.
  for (Integer i = GetFieldCount() - 1; i >= 0; --i) GetFields()->GetFields(i)->Free();
}

void TVirtualTable::Clear() {
  // A pending edit must end while its record still exists; closing the store drops the records.
  if (GetState() == dsEdit || GetState() == dsInsert) Cancel();
  Data->Close();
  // A closed table stops with its store closed. An open one gets an empty store at once and its
  // buffers are synchronised with it.
  if (!GetActive()) return;
  Data->Open();
  CursorPosChanged();
  Resync({});
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TVirtualTable::OpenCursor(bool infoQuery) {
  // Opening may create definitions and fields; the counter stops these from triggering a reload,
  // and also tells InternalOpen to keep FFieldDefsByField.
  ++FAvoidReload;
  auto lower = Finally([this] { --FAvoidReload; });
  TMemDataSet::OpenCursor(infoQuery);
}

void TVirtualTable::InternalOpen() {
  if (FAvoidReload == 0) FFieldDefsByField = false;
  TMemDataSet::InternalOpen();
}

void TVirtualTable::InternalClose() {
  // Destroying automatic fields changes the field list, which DataEvent would otherwise answer
  // with a reload during the close.
  ++FAvoidReload;
  auto lower = Finally([this] { --FAvoidReload; });
  BindFields(false);
  DestroyFields();
  // Read before the filters are switched off, since the answer is needed afterwards.
  const bool filtered = Data->Filtered();
  DeactivateFilters();
  if (FOptions.Contains(voPersistentData) || FKeepStoreOnClose) {
    // The records stay for the next open, which sees them as its filters decide.
    GetData()->SetToBegin();
    if (filtered && GetData()->GetActive()) GetData()->FilterUpdated();
  } else {
    Data->Close();
  }
}

// During form reading Open would end in SetActive, which only notes the request, so the events,
// the cursor and the state change are run here directly.
void TVirtualTable::OpenForLoad() {
  if (!Reading()) {
    Open();
    return;
  }
  DoBeforeOpen();
  try {
    OpenCursor(false);
    SetState(dsBrowse);
  } catch (...) {
    try {
      SetState(dsInactive);
      CloseCursor();
    } catch (...) {
    }
    // Errors from the cleanup are swallowed so that the one that stopped the opening reaches the
    // caller.
    throw;
  }
  DoAfterOpen();
  if (!IsEmpty()) DoAfterScroll();
}

void TVirtualTable::CloseAfterLoad() {
  if (!Reading()) {
    Close();
    return;
  }
  SetState(dsInactive);
  CloseCursor();
}

// ---------------------------------------------------------------------------------------------
// Auto-increment values

void TVirtualTable::InternalInsert() {
  TMemDataSet::InternalInsert();
  if (FLoadingData) return;
  for (Integer i = 0; i < GetFieldCount(); ++i) {
    TField* candidate = GetFields()->GetFields(i);
    auto* field = candidate->GetDataType() == ftAutoInc ? dynamic_cast<TVirtualAutoIncField*>(candidate) : nullptr;
    if (!field || field->GetAutoGenerateValue() != arAutoInc) continue;
    TFieldDesc* desc = GetFieldDesc(field);
    if (!desc) continue;
    // Written straight into the store, past InternalSetFieldData, so the number just taken doesn't
    // move the numbering a second time.
    Data->PutFieldAsVariant(desc, ActiveBuffer(), Variant(field->TakeValue()));
  }
}

void TVirtualTable::InternalSetFieldData(TField* field, const void* buffer, Word bufferLen) {
  // The value is stored first and then read back through the field. With current value 5 and
  // increment 1, storing 9 makes 10 the next number. With an explicit initial value, stored values
  // leave the numbering alone.
  TMemDataSet::InternalSetFieldData(field, buffer, bufferLen);
  // Only a value stored in a record moves the numbering on, not a key of a range or a search.
  if (field->GetDataType() != ftAutoInc || !buffer || (GetState() != dsInsert && GetState() != dsEdit)) return;
  auto* autoInc = dynamic_cast<TVirtualAutoIncField*>(field);
  if (!autoInc || autoInc->GetInitialValue() != -1) return;
  const Variant value = field->GetAsVariant();
  if (!VarIsNull(value) && !VarIsEmpty(value)) autoInc->PassValue(value.AsInt64());
}

// ---------------------------------------------------------------------------------------------
// Copying

void TVirtualTable::Assign(TPersistent* source) {
  // Tested before TDataSet, which a virtual table also is; the general branch would lose the
  // persistent fields.
  if (auto* table = dynamic_cast<TVirtualTable*>(source)) {
    TMemoryStream stream;
    table->SaveToStream(&stream, true, false);
    stream.SetPosition(0);
    LoadFromStream(&stream, true, true);
    // Set after the load, which replaces definitions and fields and so can change the flag.
    FFieldDefsByField = table->FFieldDefsByField;
    return;
  }
  if (auto* dataSet = dynamic_cast<TDataSet*>(source)) {
    AssignDataSet(dataSet);
    return;
  }
  TMemDataSet::Assign(source);
}

void TVirtualTable::AssignDataSet(TDataSet* source) {
  const bool wasActive = GetActive();
  Close();
  // Close may keep the records under voPersistentData, so they are cleared separately.
  Clear();
  DeleteFields();

  TFieldDefs* defs = GetFieldDefs();
  // Groups the edits so that the table sees one change of structure instead of one for each
  // definition.
  defs->BeginUpdate();
  {
    auto endUpdate = Finally([defs] { defs->EndUpdate(); });
    for (Integer i = 0; i < source->GetFieldCount(); ++i) {
      TField* field = source->GetFields()->GetFields(i);
      TFieldType type = field->GetDataType();
      // Three Oracle types are stored as their general counterparts; this comes before the support
      // check, which has no entry for them.
      if (type == ftOraBlob) type = ftBlob;
      if (type == ftOraClob) type = ftMemo;
      if (type == ftOraTimeStamp) type = ftTimeStamp;
      Word dataType = 0, length = 0, scale = 0;
      if (!StorageOf(type, 0, 0, 0, dataType, length, scale)) {
        if (FOptions.Contains(voSkipUnSupportedFieldTypes)) continue;
        DatabaseError(SVTUnsupportedFieldType, this);
      }
      TFieldDef* def = defs->AddFieldDef();
      def->SetName(field->GetFieldName());
      def->SetDataType(type);
      def->SetSize(field->GetSize());
      TFieldAttributes attributes;
      if (field->GetRequired()) attributes.Include(faRequired);
      if (FReadOnly) attributes.Include(faReadonly);
      if (TFieldDef* sourceDef = source->GetFieldDefs()->FindDef(field->GetFieldName());
          sourceDef && sourceDef->GetAttributes().Contains(faFixed))
        attributes.Include(faFixed);
      def->SetAttributes(attributes);
      if (auto* bcd = dynamic_cast<TBCDField*>(field); bcd && type == ftBCD) def->SetPrecision(bcd->GetPrecision());
    }
  }

  if (source->GetActive()) {
    source->DisableControls();
    DisableControls();
    const TBookmark bookmark = source->GetBookmark();
    std::vector<std::pair<bool, bool>> flags;  // ReadOnly and Required of each table field
    // Undoes the preparation even when the copy stops halfway. Only flags already recorded are put
    // back, so a failure in Open leaves an empty list and touches no field.
    auto restore = Finally([&] {
      First();
      for (std::size_t i = 0; i < flags.size(); ++i) {
        TField* field = GetFields()->GetFields(Integer(i));
        field->SetReadOnly(flags[i].first);
        field->SetRequired(flags[i].second);
      }
      if (!source->IsEmpty() && !bookmark.empty() && source->BookmarkValid(bookmark)) source->GotoBookmark(bookmark);
      FCopyingData = false;
      EnableControls();
      source->EnableControls();
    });
    source->First();
    FCopyingData = true;
    Open();
    std::vector<std::pair<TField*, TField*>> pairs;
    for (Integer i = 0; i < GetFieldCount(); ++i) {
      TField* field = GetFields()->GetFields(i);
      flags.emplace_back(field->GetReadOnly(), field->GetRequired());
      // Read-only fields must accept the copied values, and a null in a required field must not
      // stop Post.
      field->SetReadOnly(false);
      field->SetRequired(false);
      pairs.emplace_back(field, source->FieldByName(field->GetFieldName()));
    }
    while (!source->GetEof()) {
      Append();
      for (const auto& [target, from] : pairs) {
        // A null is not written, so an auto-increment field keeps the number InternalInsert gave
        // it.
        if (from->GetIsNull()) continue;
        if (target->Is<TLargeintField>()) {
          target->SetAsLargeInt(from->GetAsLargeInt());
        } else {
          target->SetAsVariant(from->GetAsVariant());
        }
      }
      Post();
      source->Next();
    }
  }
  SetActive(wasActive);
}

// ---------------------------------------------------------------------------------------------
// Loading

struct TVirtualTable::TLoadBackup {
  bool WasActive = false;
  bool FieldDefsByField = false;
  // The store in use before the load, owned by this backup until it is handed back to the table or
  // deleted.
  TVirtualTableData* Store = nullptr;
  std::unique_ptr<TFieldDefs> Defs;
  std::vector<TField*> Fields;
  // Component names in the same order as Fields, with which they share indexes.
  std::vector<String> FieldNames;
};

void TVirtualTable::DetachFields(std::vector<TField*>& fields, std::vector<String>& names) {
  ++FAvoidReload;
  auto lower = Finally([this] { --FAvoidReload; });
  // Always takes the first field, because clearing its dataset removes it from the list.
  while (GetFieldCount() > 0) {
    TField* field = GetFields()->GetFields(0);
    fields.push_back(field);
    names.push_back(field->GetName());
    // Names must be unique within an owner, so the old fields give theirs up for the fields the
    // file may create.
    field->SetName(String());
    field->SetDataSet(nullptr);
  }
}

void TVirtualTable::AttachFields(const std::vector<TField*>& fields, const std::vector<String>& names) {
  ++FAvoidReload;
  auto lower = Finally([this] { --FAvoidReload; });
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i]->SetDataSet(this);
    fields[i]->SetName(names[i]);
  }
}

// Closes the table but keeps its store, copies the definitions and installs an empty store before
// reading anything. On success the old store and the detached fields are deleted; on failure both
// return to the table and the error is passed on.
void TVirtualTable::LoadFromStream(TStream* stream, bool loadFields, bool decodeHTMLEntities) {
  TLoadBackup backup;
  backup.WasActive = GetActive();
  backup.FieldDefsByField = FFieldDefsByField;
  ++FAvoidReload;
  FLoadingData = true;
  auto done = Finally([this] {
    --FAvoidReload;
    FLoadingData = false;
  });
  if (GetActive()) {
    FKeepStoreOnClose = true;
    auto reset = Finally([this] { FKeepStoreOnClose = false; });
    Close();
  }
  // The load fills a store of its own; the current one, with the structure, comes back when the
  // load fails.
  backup.Defs = std::make_unique<TFieldDefs>(static_cast<TDataSet*>(nullptr));
  backup.Defs->Assign(GetFieldDefs());
  backup.Store = GetData();
  auto* store = new TVirtualTableData(this);
  store->SetSetEmptyStrToNull(FOptions.Contains(voSetEmptyStrToNull));
  SetIRecordSet(store);
  try {
    InternalLoadFromStream(stream, loadFields, decodeHTMLEntities, backup);
  } catch (...) {
    try {
      FKeepStoreOnClose = false;
      if (GetState() == dsInsert || GetState() == dsEdit) Cancel();
      if (GetActive()) CloseAfterLoad();
      // Only a load of the file's structure makes fields (from the file's persistent fields).
      if (loadFields)
        for (Integer i = GetFieldCount() - 1; i >= 0; --i) GetFields()->GetFields(i)->Free();
      FAvoidRefreshData = true;
      auto reset = Finally([this] { FAvoidRefreshData = false; });
      // DefChanged is held off here, as the definitions and the store match again only after the
      // old store is back.
      GetFieldDefs()->Assign(backup.Defs.get());
      AttachFields(backup.Fields, backup.FieldNames);
      TData* failed = Data;
      SetIRecordSet(backup.Store);
      // Ownership has returned to the table; the delete below then gets a null pointer and does
      // nothing.
      backup.Store = nullptr;
      delete failed;
      FFieldDefsByField = backup.FieldDefsByField;
      if (backup.WasActive) Open();
    } catch (...) {
      // The load's error is the one to report.
    }
    delete backup.Store;
    throw;
  }
  delete backup.Store;
  for (TField* field : backup.Fields) field->Free();
}

// Reads the structure, then the records, into the store LoadFromStream has just installed, so
// Clear affects only that one. The stream is read from its beginning whatever its position was.
void TVirtualTable::InternalLoadFromStream(TStream* stream, bool loadFields, bool decodeHTMLEntities,
                                           TLoadBackup& backup) {
  const bool wasActive = backup.WasActive || FStreamedActive;
  Clear();
  std::vector<TPersistentField> remembered;
  std::unique_ptr<TFieldDefs> temporary;
  TFieldDefs* target = GetFieldDefs();
  if (loadFields) {
    if (GetFieldCount() > 0 && !GetDefaultFields()) {
      for (Integer i = 0; i < GetFieldCount(); ++i) {
        TField* field = GetFields()->GetFields(i);
        remembered.push_back({field->GetName(), field->GetFieldName(), Integer(field->GetDataType()), field->GetSize()});
      }
    }
    DetachFields(backup.Fields, backup.FieldNames);
    FAvoidRefreshData = true;
    auto reset = Finally([this] { FAvoidRefreshData = false; });
    GetFieldDefs()->Clear();
  } else {
    temporary = std::make_unique<TFieldDefs>(static_cast<TDataSet*>(nullptr));
    // The file's definitions go into a separate list, which describes the incoming values while
    // the table's own structure stays.
    target = temporary.get();
  }

  stream->SetPosition(0);
  const bool xml = IsXmlStream(stream);
  stream->SetPosition(0);
  std::unique_ptr<XmlTextReader> reader;
  TXmlSchema schema;
  Integer version = 0;
  Integer recordCount = 0;
  {
    FAvoidRefreshData = true;
    auto reset = Finally([this] { FAvoidRefreshData = false; });
    if (xml) {
      reader = std::make_unique<XmlTextReader>(stream, decodeHTMLEntities);
      ReadXmlFieldDefs(reader.get(), target, schema);
    } else {
      SmallInt raw = 0;
      stream->ReadBuffer(&raw, sizeof raw);
      // A later version, such as 7, is read as the current one; a negative one is reported as
      // damage.
      version = std::min<Integer>(raw, CurrentVersion);
      if (version < 0) Damaged(u"its version is " + IntToStr(raw));
      ReadBinaryFieldDefs(stream, version, target);
    }
  }
  if (!xml) {
    // Version 0 has no section for persistent fields, so reading one would consume the record
    // count.
    if (version != 0) ReadBinaryPersistentFields(stream, version, loadFields, remembered);
    // A stream that ends right before the record count holds no records.
    if (stream->GetPosition() < stream->GetSize()) {
      stream->ReadBuffer(&recordCount, sizeof recordCount);
      if (recordCount < 0) Damaged(u"its record count is " + IntToStr(recordCount));
      if (recordCount > 0 && target->GetCount() == 0) Damaged(u"it holds records without fields");
    }
  }

  // XML gives no record count in advance, so the table is opened for it even if no row follows.
  if (xml || recordCount > 0) {
    DisableControls();
    auto enable = Finally([this] { EnableControls(); });
    OpenForLoad();
    const bool autoCalcFields = GetAutoCalcFields();
    SetAutoCalcFields(false);
    {
      auto restore = Finally([&] { SetAutoCalcFields(autoCalcFields); });
      if (xml) {
        ReadXmlRecords(reader.get(), schema);
      } else {
        ReadBinaryRecords(stream, version, target, recordCount);
      }
    }
    First();
  }
  if (xml || recordCount > 0) {
    // A table that was closed before is closed again only if its records survive that. Without
    // voPersistentData closing would discard what was just loaded, so it stays open.
    if (!wasActive && FOptions.Contains(voPersistentData)) CloseAfterLoad();
  } else {
    SetActive(wasActive);
  }
}

void TVirtualTable::LoadFromFile(const String& fileName, bool loadFields, bool decodeHTMLEntities) {
  TBufferedFileStream stream(fileName, fmOpenRead, 32768);
  LoadFromStream(&stream, loadFields, decodeHTMLEntities);
}

void TVirtualTable::SaveToStream(TStream* stream, bool storeFields, bool storeAllData) {
  InternalSaveToStream(stream, storeFields, storeAllData);
}

void TVirtualTable::SaveToFile(const String& fileName, bool storeFields, bool storeAllData) {
  TBufferedFileStream stream(fileName, fmCreate, 32768);
  SaveToStream(&stream, storeFields, storeAllData);
  // Writes out the buffered rest here, where a failure can still raise to the caller.
  stream.FlushBuffer();
}

// ---------------------------------------------------------------------------------------------
// The form file

void TVirtualTable::DefineProperties(TFiler* filer) {
  TMemDataSet::DefineProperties(filer);
  filer->DefineBinaryProperty(u"Data", TStreamProc::Bind(this, &TVirtualTable::ReadData),
                              TStreamProc::Bind(this, &TVirtualTable::WriteData), FOptions.Contains(voStored));
}

// Only collects the bytes, in pieces of at most 1 MiB; Loaded interprets them once the form's
// fields and definitions are complete.
void TVirtualTable::ReadData(TStream* stream) {
  if (!FOptions.Contains(voStored)) return;
  FRecordDataStream->Clear();
  Int64 left = stream->GetSize() - stream->GetPosition();
  TBytes chunk;
  while (left > 0) {
    const Integer count = Integer(std::min<Int64>(left, 1048576));
    chunk.resize(std::size_t(count));
    stream->ReadBuffer(chunk.data(), count);
    FRecordDataStream->WriteBuffer(chunk.data(), count);
    left -= count;
  }
}

// Persistent fields are left out because the form file stores them as components of their own.
void TVirtualTable::WriteData(TStream* stream) { InternalSaveToStream(stream, false, true); }

void TVirtualTable::Loaded() {
  // The inherited call ends the loading state that Reading tests, so it comes before the load and
  // the open.
  TMemDataSet::Loaded();
  {
    auto empty = Finally([this] { FRecordDataStream->Clear(); });
    if (FRecordDataStream->GetSize() > 0) {
      FRecordDataStream->SetPosition(0);
      LoadFromStream(FRecordDataStream.get(), false, true);
    }
  }
  // Cleared only after the data is in, since the load uses this flag to decide whether the table
  // should end up open.
  const bool open = FStreamedActive;
  FStreamedActive = false;
  if (open) Open();
}
