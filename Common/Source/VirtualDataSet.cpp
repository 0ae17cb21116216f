// The virtual dataset: its record stores (navigation, filtering, reading the application's
// values), the descriptors of its field types, editing through the updater, and the events.
#include "VirtualDataSet.h"

#include <algorithm>
#include <cstring>

#include "KyConsts.h"
#include "PlFinally.h"
#include "PlVarArrays.h"

// ---------------------------------------------------------------------------------------------
// The store without filtering

TCustomVirtualDataSetData::~TCustomVirtualDataSetData() { Close(); }

// The count starts at zero, so a handler that leaves it alone gives an empty dataset. Nothing is
// kept here: each call asks the application again, and navigation calls this at nearly every step.
Integer TCustomVirtualDataSetData::GetItemCount() {
  Integer count = 0;
  FOwner->DoGetRecordCount(count);
  return count;
}

void TCustomVirtualDataSetData::InitData() {
  TData::InitData();
  FRecordNo = 0;
}

// The field descriptors are built before the base opens the store, unless the caller disabled it.
// The cursor then stands before the first record; with no items both BOF and EOF are set.
void TCustomVirtualDataSetData::InternalOpen(bool disableInitFields) {
  if (!disableInitFields) InitFields();
  TData::InternalOpen(disableInitFields);
  FBOF = true;
  FEOF = GetItemCount() == 0;
}

void TCustomVirtualDataSetData::CreateFieldDescs() { FOwner->CreateStoreFieldDescs(this); }

// Outside the item range the buffer is left untouched. Calculated fields are skipped because the
// application is not asked for them.
void TCustomVirtualDataSetData::GetRecordBufer(Integer itemNo, Pointer recBuf) {
  if (!recBuf || GetBOF() || GetEOF() || itemNo < 1 || itemNo > GetItemCount()) return;
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    TFieldDesc* desc = FFields->GetItems(i);
    if (desc->GetFieldDescKind() != fdkCalculated) GetRecordField(itemNo, recBuf, desc);
  }
}

// Carries one value from the application into the buffer. Blobs and over-long byte arrays need
// their own handling; everything else, null included, goes through PutFieldAsVariant. The object
// of a complex field is created only when its slot is empty, so a buffer that is read into again
// keeps the object it has.
void TCustomVirtualDataSetData::GetRecordField(Integer itemNo, Pointer recBuf, TFieldDesc* fieldDesc) {
  Variant value;
  FOwner->DoGetFieldValue(fieldDesc, itemNo, value);
  if (fieldDesc->GetIsComplex() && !IsHeapHeld(fieldDesc->GetDataType()) &&
      !InternalGetObject(static_cast<Byte*>(recBuf) + fieldDesc->GetDataOffset()))
    CreateComplexField(recBuf, fieldDesc);
  if (fieldDesc->GetIsBlob() && !VarIsNull(value) && !VarIsEmpty(value)) {
    // A blob takes bytes as they are and a text in its own width.
    TBlob* blob = GetBlob(fieldDesc, recBuf);
    WithoutRollback(blob, [&] {
      // The buffer may have held another item before, as the filter buffer does on each call of
      // OmitItem, so the old content goes first.
      blob->Clear();
      if (VarType(value) & varArray) {
        blob->SetAsBytes(VarArrayToBytes(value));
      } else if (fieldDesc->GetDataType() == dtWideMemo) {
        blob->SetAsWideString(value.AsString());
      } else {
        blob->SetAsAnsiString(value.AsAnsiString());
      }
    });
    // This path returns before PutFieldAsVariant, so the null mark has to be taken off here.
    SetNull(fieldDesc, recBuf, false);
    return;
  }
  // Bytes beyond the declared length are cut off: with a length of 4, an array of six bytes keeps
  // its first four.
  if ((fieldDesc->GetDataType() == dtBytes || fieldDesc->GetDataType() == dtVarBytes) && (VarType(value) & varArray)) {
    TBytes bytes = VarArrayToBytes(value);
    if (bytes.size() > fieldDesc->GetLength()) bytes.resize(fieldDesc->GetLength());
    value = VarArrayFromBytes(bytes);
  }
  PutFieldAsVariant(fieldDesc, recBuf, value);
}

// The value is stored as given and the flags follow from it: with five items, 0 sets BOF, 6 sets
// EOF and 3 sets neither.
void TCustomVirtualDataSetData::SetRecordNo(Integer value) {
  FRecordNo = value;
  FBOF = value < 1;
  FEOF = GetItemCount() < value;
}

// Begin and end both put the position at 0; only the flags tell them apart. EOF is cleared only
// when there are items.
void TCustomVirtualDataSetData::SetToBegin() {
  FRecordNo = 0;
  FBOF = true;
  if (GetItemCount() > 0) FEOF = false;
}

void TCustomVirtualDataSetData::SetToEnd() {
  FRecordNo = 0;
  FEOF = true;
  if (GetItemCount() > 0) FBOF = false;
}

// With three items the position runs 0, 1, 2, 3 and then 4, where EOF is set. The count is asked
// for at each step, so items added meanwhile are still reached.
void TCustomVirtualDataSetData::GetNextRecord(Pointer recBuf) {
  if (FEOF) return;
  FBOF = false;
  FRecordNo = FRecordNo < 1 ? 1 : FRecordNo + 1;
  const Integer count = GetItemCount();
  if (FRecordNo > count) {
    FEOF = true;
    FRecordNo = count + 1;
    return;
  }
  if (recBuf) GetRecordBufer(GetItemNo(), recBuf);
}

// A position outside the items, either 0 after SetToEnd or count + 1 after running off the end,
// steps back onto the last item. Stepping back from item 1, or with no items at all, ends at 0
// with BOF set.
void TCustomVirtualDataSetData::GetPriorRecord(Pointer recBuf) {
  if (FBOF) return;
  FEOF = false;
  const Integer count = GetItemCount();
  FRecordNo = FRecordNo >= 1 && FRecordNo <= count ? FRecordNo - 1 : count;
  if (FRecordNo < 1) {
    FBOF = true;
    FRecordNo = 0;
    return;
  }
  if (recBuf) GetRecordBufer(GetItemNo(), recBuf);
}

// The bookmark holds the item number, not the rank, so it still means the same item when the
// filter changes.
void TCustomVirtualDataSetData::GetBookmark(TRecBookmark* bookmark) { bookmark->Order = GetItemNo(); }

void TCustomVirtualDataSetData::SetToBookmark(TRecBookmark* bookmark) {
  if (bookmark && bookmark->Order != -1) SetItemNo(bookmark->Order);
}

// Going to the end sets the position to 0, which PerformInsertRecord takes as an append.
void TCustomVirtualDataSetData::AppendRecord(Pointer recBuf) {
  SetToEnd();
  InsertRecord(recBuf);
}

// With five items and no current record the application is offered number 6; otherwise it gets the
// current item's number. The handler may change the number, and the cursor then goes to the item
// it names.
void TCustomVirtualDataSetData::PerformInsertRecord() {
  Integer recNo = GetRecordNo() < 1 ? GetItemCount() + 1 : GetItemNo();
  FOwner->DoInsertRecord(recNo);
  SetItemNo(recNo);
}

// The item number is passed by reference, so a handler that moves the changed record elsewhere can
// return its new number and the cursor follows.
void TCustomVirtualDataSetData::PerformUpdateRecord() {
  PL_ASSERT(GetRecordNo() >= 1 && GetRecordNo() <= GetRecordCount());
  Integer recNo = GetItemNo();
  FOwner->DoUpdateRecord(recNo);
  SetItemNo(recNo);
}

// The position is taken before the delete and the count after it. Without a filter, deleting
// record 2 of 5 leaves the cursor at 2, on the record that followed; deleting record 5 moves it to
// 4.
void TCustomVirtualDataSetData::PerformDeleteRecord() {
  PL_ASSERT(GetRecordNo() >= 1 && GetRecordNo() <= GetRecordCount());
  const Integer position = GetRecordNo();
  FOwner->DoDeleteRecord(GetItemNo());
  const Integer count = GetRecordCount();
  SetRecordNo(position > count ? count : position);
}

// ---------------------------------------------------------------------------------------------
// The store with filtering

TVirtualDataSetData::~TVirtualDataSetData() {
  // Close is called here too, because in the base destructor virtual calls no longer reach this
  // class's overrides, InternalClose among them.
  Close();
  FreeFilterRecBuf();
}

bool TVirtualDataSetData::IsFiltered() const {
  return FFilterFunc || FFilterMDFunc || FFilterRangeFunc || GetFilterExpression();
}

// A count of -1 means not counted yet; 0 is a valid result, when the filter hides every item.
void TVirtualDataSetData::InitData() {
  TCustomVirtualDataSetData::InitData();
  FItemNo = 0;
  FRecordCount = -1;
}

// The buffer's size follows the record layout, so it is dropped on close and OmitItem makes a new
// one when next needed.
void TVirtualDataSetData::InternalClose() {
  FreeFilterRecBuf();
  TCustomVirtualDataSetData::InternalClose();
}

// The objects held by the complex fields are freed before the memory that points to them. The
// pointer is cleared, so a second call does nothing.
void TVirtualDataSetData::FreeFilterRecBuf() {
  if (!FFilterRecBuf) return;
  FreeComplexFields(FFilterRecBuf, true);
  Marshal::FreeHGlobal(FFilterRecBuf);
  FFilterRecBuf = nullptr;
}

// Reads the whole item into a buffer of its own, then applies the tests in turn; the first one
// that fails hides the item. Each call costs one value request per field that is not calculated.
bool TVirtualDataSetData::OmitItem(Integer itemNo) {
  if (itemNo > GetItemCount()) return false;
  if (!FFilterRecBuf) {
    const Integer size = GetRecordSize() + GetCalcRecordSize();
    FFilterRecBuf = Marshal::AllocHGlobal(size);
    // The complex slots must start out empty before objects are put into them.
    std::memset(FFilterRecBuf, 0, std::size_t(size));
    CreateComplexFields(FFilterRecBuf, true);
  }
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    TFieldDesc* desc = FFields->GetItems(i);
    if (desc->GetFieldDescKind() != fdkCalculated) GetRecordField(itemNo, FFilterRecBuf, desc);
  }
  if (FFilterFunc && !FFilterFunc(FFilterRecBuf)) return true;
  if (FFilterMDFunc && !FFilterMDFunc(FFilterRecBuf)) return true;
  if (TExpressionNode* expression = GetFilterExpression()) {
    // The expression reads its values from the store's current filter buffer. The former one is
    // put back even when Eval throws.
    const Pointer saved = GetFilterRecBuf();
    SetFilterRecBuf(FFilterRecBuf);
    auto restore = Finally([&] { SetFilterRecBuf(saved); });
    if (!Eval(expression)) return true;
  }
  return FFilterRangeFunc && !FFilterRangeFunc(FFilterRecBuf);
}

// The first call under a filter reads every item: of ten items with four let through it returns 4
// and keeps it until FilterUpdated or DataChanged drops it.
Integer TVirtualDataSetData::GetRecordCount() {
  if (!IsFiltered()) return GetItemCount();
  if (FRecordCount < 0) {
    const Integer count = GetItemCount();
    Integer visible = 0;
    for (Integer item = 1; item <= count; ++item)
      if (!OmitItem(item)) ++visible;
    FRecordCount = visible;
  }
  return FRecordCount;
}

// Rank, item and flags describe one place together, so they are put back as a set and without
// asking the application.
void TVirtualDataSetData::Restore(const TState& state) {
  FRecordNo = state.RecordNo;
  FItemNo = state.ItemNo;
  FBOF = state.AtBegin;
  FEOF = state.AtEnd;
}

void TVirtualDataSetData::SetToBegin() {
  TCustomVirtualDataSetData::SetToBegin();
  FItemNo = 0;
}

void TVirtualDataSetData::SetToEnd() {
  TCustomVirtualDataSetData::SetToEnd();
  FItemNo = 0;
}

// Rank and item advance separately. With five items of which 2 and 4 are hidden, the pairs of rank
// and item run 1/1, 2/3, 3/5 and then 4/6 at EOF.
void TVirtualDataSetData::GetNextRecord(Pointer recBuf) {
  if (!IsFiltered()) {
    TCustomVirtualDataSetData::GetNextRecord(recBuf);
    // The item is kept equal to the position, so a filter set later starts from the right place.
    FItemNo = FRecordNo;
    return;
  }
  if (FEOF) return;
  FBOF = false;
  FRecordNo = FRecordNo < 1 ? 1 : FRecordNo + 1;
  FItemNo = FItemNo < 1 ? 1 : FItemNo + 1;
  const Integer count = GetItemCount();
  while (FItemNo <= count && OmitItem(FItemNo)) ++FItemNo;
  if (FItemNo > count) {
    FItemNo = count + 1;
    // The rank has just gone one past the last visible record, so the count is known without a
    // separate pass: rank 4 gives 3.
    FRecordCount = FRecordNo - 1;
    FEOF = true;
    return;
  }
  // A known count grows with a record found past it (the data changed meanwhile).
  if (FRecordCount >= 0 && FRecordCount < FRecordNo) FRecordCount = FRecordNo;
  if (recBuf) GetRecordBufer(FItemNo, recBuf);
}

void TVirtualDataSetData::GetPriorRecord(Pointer recBuf) {
  if (!IsFiltered()) {
    TCustomVirtualDataSetData::GetPriorRecord(recBuf);
    FItemNo = FRecordNo;
    return;
  }
  if (FBOF) return;
  FEOF = false;
  const Integer count = GetItemCount();
  // While the visible count is unknown the item count serves as the upper bound, since a rank
  // cannot exceed it. This spares a full count on each step back.
  if (FRecordNo >= 1 && FRecordNo <= (FRecordCount >= 0 ? FRecordCount : count)) {
    --FRecordNo;
  } else {
    // Stepping back from the end: the record reached is the last visible one.
    FRecordNo = GetRecordCount();
  }
  FItemNo = FItemNo >= 1 && FItemNo <= count ? FItemNo - 1 : count;
  while (FItemNo >= 1 && OmitItem(FItemNo)) --FItemNo;
  if (FItemNo < 1) {
    FItemNo = 0;
    FRecordNo = 0;
    FBOF = true;
    return;
  }
  if (recBuf) GetRecordBufer(FItemNo, recBuf);
}

// A rank cannot be turned into an item directly, so the cursor walks there from where it stands,
// one visible record at a time and without filling a buffer.
void TVirtualDataSetData::SetRecordNo(Integer value) {
  if (value == 0 || !IsFiltered()) {
    TCustomVirtualDataSetData::SetRecordNo(value);
    FItemNo = FRecordNo;
    return;
  }
  const TState state = Save();
  while (FRecordNo != value) {
    if (FRecordNo < value) {
      if (FEOF) break;
      GetNextRecord(nullptr);
    } else {
      if (FBOF) break;
      GetPriorRecord(nullptr);
    }
    if ((FEOF || FBOF) && FRecordNo != value) break;
  }
  // An end flag counts as failure even when the number matches: with three visible records, asking
  // for 4 stops at rank 4 with EOF set, and the old place is restored.
  if (FRecordNo != value || FEOF || FBOF) Restore(state);
}

// Walks the visible records towards the item and stops once past it. If item 4 is hidden, a walk
// from item 1 reaches 3 and then 5, and the cursor goes back to item 1.
void TVirtualDataSetData::SetItemNo(Integer itemNo) {
  if (itemNo == 0 || !IsFiltered()) {
    TCustomVirtualDataSetData::SetRecordNo(itemNo);
    FItemNo = FRecordNo;
    return;
  }
  const TState state = Save();
  // After SetToEnd the item is 0, which would look like the beginning, so EOF is tested as well.
  const bool backward = FEOF || itemNo < FItemNo;
  while (FItemNo != itemNo) {
    if (backward) {
      GetPriorRecord(nullptr);
      if (FBOF || FItemNo < itemNo) break;
    } else {
      GetNextRecord(nullptr);
      if (FEOF || FItemNo > itemNo) break;
    }
  }
  if (FItemNo != itemNo || FEOF || FBOF) Restore(state);
}

// ---------------------------------------------------------------------------------------------
// The dataset

TCustomVirtualDataSet::TCustomVirtualDataSet(TComponent* owner) : TMemDataSet(owner) {}

TCustomVirtualDataSet::~TCustomVirtualDataSet() {
  Destroying();
  Close();
  // The store asks this dataset for its count while it closes: it goes while the dataset is whole.
  TData* data = Data;
  // The store is detached before it is deleted, so the dataset does not keep a pointer to freed
  // memory.
  SetIRecordSet(nullptr);
  delete data;
}

TDataSetServiceClass TCustomVirtualDataSet::GetDataSetServiceClass() const {
  return TDataSetServiceClass::Of<TVirtualDataSetService>();
}

// The store reaches the application only through its owner, so the owner is set before the base
// can use the store.
void TCustomVirtualDataSet::SetIRecordSet(TData* value) {
  if (auto* store = dynamic_cast<TCustomVirtualDataSetData*>(value)) store->FOwner = this;
  TMemDataSet::SetIRecordSet(value);
}

TField* TCustomVirtualDataSet::GetField(TFieldDesc* fieldDesc) {
  PL_ASSERT(fieldDesc != nullptr);
  return FieldByNumber(fieldDesc->GetFieldNo());
}

// Zeroed memory marks the complex slots as empty; GetRecordField and FreeComplexFields would
// otherwise take stray bytes for objects.
TRecordBuffer TCustomVirtualDataSet::AllocRecordBuffer() {
  TRecordBuffer buffer = TMemDataSet::AllocRecordBuffer();
  std::memset(buffer, 0, std::size_t(GetRecBufSize()));
  return buffer;
}

void TCustomVirtualDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  if (buffer && Data) Data->FreeComplexFields(buffer, true);
  TMemDataSet::FreeRecordBuffer(buffer);
}

void TCustomVirtualDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // The values a buffer held for a read record go before a new record takes its place.
  Data->FreeComplexFields(buffer, true);
  TMemDataSet::InternalInitRecord(buffer);
}

// The application hears of the cancel after the base has finished it, with the number of the item
// then under the cursor.
void TCustomVirtualDataSet::InternalCancel() {
  TMemDataSet::InternalCancel();
  DoCancelRecord(static_cast<TCustomVirtualDataSetData*>(Data)->GetItemNo());
}

void TCustomVirtualDataSet::CreateFieldDefs() {
  if (GetFieldDefs()->GetCount() > 0) return;
  TMemDataSet::CreateFieldDefs();
}

// Turns each column into a store descriptor: the type map gives the storage type, and the switch
// gives the bytes taken in the record buffer and the length and scale where the type has them.
void TCustomVirtualDataSet::CreateStoreFieldDescs(TCustomVirtualDataSetData* data) {
  // With three data fields and no definitions the columns come from the fields; with three
  // definitions they come from the definitions.
  const bool fromFields = GetFieldCount() > 0 && !GetDefaultFields() && GetFieldDefs()->GetCount() < DataFieldCount(this);
  for (const TStoreColumn& column : StoreColumns(this, fromFields, false)) {
    Word dataType = GetFieldTypeMapClass()->GetDataType(column.Type, 0);
    Integer size = 0;
    Integer length = 0;
    Integer scale = 0;
    const bool narrow = column.Precision >= 1 && column.Precision <= 10;
    // The time-zone type of the memory dataset lies outside the framework's enumeration.
    const TFieldType type = column.Type == ftSQLTimeStampOffset ? ftTimeStampOffset : column.Type;
    switch (type) {
      case ftString:
      // A string column of 20 takes 23 bytes, a byte column 22 and a wide string 44; the length
      // stays 20 in each case.
      case ftGuid: size = column.Size + 3; length = column.Size; break;
      case ftSmallint:
      case ftShortint:
        size = 2;
        // A precision of 3 selects dtInt8 with length 3, still in two bytes. A precision of 0 or
        // above 4 keeps the mapped type.
        if (column.Precision >= 1 && column.Precision <= 4) {
          dataType = dtInt8;
          length = column.Precision;
        }
        break;
      case ftWord:
      case ftBoolean:
      case ftByte: size = 2; break;
      case ftInteger:
      case ftAutoInc: size = 4; break;
      case ftFloat:
      case ftDate:
      case ftTime:
      case ftDateTime: size = 8; length = column.Precision; break;
      case ftCurrency:
      case ftBlob:
      case ftMemo:
      case ftVariant:
      case ftWideMemo: size = 8; break;
      case ftBCD: size = 8; length = column.Precision; scale = column.ScaleSource; break;
      case ftBytes:
      case ftVarBytes: size = column.Size + 2; length = column.Size; break;
      case ftWideString: size = 2 * column.Size + 4; length = column.Size; break;
      // A large integer keeps its 64 bits whatever its precision; a small one is unsigned 32 bits.
      case ftLargeint: size = 8; break;
      case ftLongWord:
        // A precision of 9 takes four bytes; 0 or 11 takes eight and leaves the length at 0.
        size = narrow ? 4 : 8;
        if (narrow) length = column.Precision;
        break;
      case ftSingle: size = 4; length = column.Precision; break;
      case ftTimeStamp:
      case ftExtended: size = 16; length = column.Precision; break;
      case ftFMTBcd:
        // The size is at least 34 bytes: precision 33 gives 34, precision 40 gives 42.
        size = column.Precision > 33 ? column.Precision + 2 : 34;
        length = column.Precision;
        scale = column.ScaleSource;
        break;
      case ftTimeStampOffset: size = 20; length = column.Precision; break;
      default: DatabaseError(SVDUnsupportedFieldType, this);
    }
    TFieldDesc* desc = data->CreateFieldDesc();
    // Numbers run from 1 in the order of adding, and GetField finds the dataset's field by this
    // number.
    desc->SetFieldNo(Word(data->GetFields()->GetCount() + 1));
    desc->SetName(column.Name);
    desc->SetDataType(dataType);
    desc->SetSize(size);
    // The descriptor holds 16-bit values; a length of 70000 becomes 65535 instead of wrapping
    // round to 4464.
    desc->SetLength(Word(std::clamp(length, 0, 0xFFFF)));
    desc->SetScale(Word(std::clamp(scale, 0, 0xFFFF)));
    desc->SetRequired(column.Required);
    desc->SetFixed(column.Fixed);
    data->GetFields()->Add(desc);
  }
}

// ---------------------------------------------------------------------------------------------
// TVirtualDataSet

void TVirtualDataSet::DeclarePublished(TPublishedOf<TVirtualDataSet>& p) {
  using V = TVirtualDataSet;
  p.Prop(u"Active", &V::GetActive, &V::SetActive).Default(false);
  p.Prop(u"ReadOnly", &V::GetReadOnly, &V::SetReadOnly).Default(false);
  p.Prop(u"AutoCalcFields", &V::GetAutoCalcFields, &V::SetAutoCalcFields).Default(true);
  p.Prop(u"Constraints", &V::GetConstraints, &V::SetConstraints).Stored(&V::IsConstraintsStored);
  memds_published::FilterProps(p);
  p.Prop(u"MasterSource", &V::GetMasterSource, &V::SetMasterSource);
  p.Prop(u"MasterFields", &V::GetMasterFields, &V::SetMasterFields);
  p.Prop(u"DetailFields", &V::GetDetailFields, &V::SetDetailFields);
  memds_published::DataSetEvents(p, true);
  p.Prop(u"OnGetRecordCount", &V::GetOnGetRecordCount, &V::SetOnGetRecordCount);
  p.Prop(u"OnGetFieldValue", &V::GetOnGetFieldValue, &V::SetOnGetFieldValue);
  p.Prop(u"OnInsertRecord", &V::GetOnInsertRecord, &V::SetOnInsertRecord);
  p.Prop(u"OnModifyRecord", &V::GetOnModifyRecord, &V::SetOnModifyRecord);
  p.Prop(u"OnDeleteRecord", &V::GetOnDeleteRecord, &V::SetOnDeleteRecord);
}

TVirtualDataSet::TVirtualDataSet(TComponent* owner) : TCustomVirtualDataSet(owner) {
  SetIRecordSet(new TVirtualDataSetData(this));
}

void TVirtualDataSet::DoGetRecordCount(Integer& count) {
  // A count handler is required even to open the dataset. It is called very often, so it should
  // answer quickly.
  if (!FOnGetRecordCount) throw Exception(SGetRecordCountNotSpecified);
  FOnGetRecordCount(this, count);
}

void TVirtualDataSet::DoGetFieldValue(TFieldDesc* fieldDesc, Integer recNo, Variant& value) {
  // Cleared first, so a handler that sets nothing leaves no value from an earlier field or item.
  value = Variant();
  if (!FOnGetFieldValue) throw Exception(SGetFieldValueNotSpecified);
  FOnGetFieldValue(this, GetField(fieldDesc), recNo, value);
}

// When the handler throws, neither DataChanged nor the cursor move in PerformInsertRecord is
// reached. The Perform methods do not call DataChanged themselves, so a descendant with its own
// DoInsertRecord, DoUpdateRecord or DoDeleteRecord must do it, or a filtered count goes stale.
void TVirtualDataSet::DoInsertRecord(Integer& recNo) {
  if (!FOnInsertRecord) throw Exception(SInsertRecordNotSpecified);
  FOnInsertRecord(this, recNo);
  static_cast<TCustomVirtualDataSetData*>(Data)->DataChanged();
}

void TVirtualDataSet::DoUpdateRecord(Integer& recNo) {
  if (!FOnModifyRecord) throw Exception(SModifyRecordNotSpecified);
  FOnModifyRecord(this, recNo);
  static_cast<TCustomVirtualDataSetData*>(Data)->DataChanged();
}

void TVirtualDataSet::DoDeleteRecord(Integer recNo) {
  if (!FOnDeleteRecord) throw Exception(SDeleteRecordNotSpecified);
  FOnDeleteRecord(this, recNo);
  static_cast<TCustomVirtualDataSetData*>(Data)->DataChanged();
}

// ---------------------------------------------------------------------------------------------
// Service and updater

TVirtualDataSetService::TVirtualDataSetService(TMemDataSet* dataSet) : TDataSetService(dataSet) {
  // During construction this call reaches only this class's CreateDataSetUpdater, not an override
  // in a further descendant.
  CreateDataSetUpdater();
}

void TVirtualDataSetService::CreateDataSetUpdater() { SetDataSetUpdater(new TVirtualDataSetUpdater(this)); }

// The store is asked for anew each time, and the cast is unchecked: the dataset must hold a
// TCustomVirtualDataSetData.
TCustomVirtualDataSetData* TVirtualDataSetUpdater::Store() const {
  return static_cast<TCustomVirtualDataSetData*>(FDataSet->GetData());
}

// The result is true whenever the call returns; a refusal by the application has to come as an
// exception.
bool TVirtualDataSetUpdater::PerformAppend() {
  Store()->PerformInsertRecord();
  return true;
}

bool TVirtualDataSetUpdater::PerformDelete() {
  Store()->PerformDeleteRecord();
  return true;
}

bool TVirtualDataSetUpdater::PerformUpdate() {
  Store()->PerformUpdateRecord();
  return true;
}
