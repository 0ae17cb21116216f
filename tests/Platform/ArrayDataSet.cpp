/*
 * Keeps rows in memory in FRows and serves them through the TDataSet overrides. A record buffer
 * holds the row id, a bookmark flag and one slot per field, followed by the calculated fields;
 * blob content lies apart in FBlobs, keyed by the buffer's address. FCursor is an index into
 * FRows, while bookmarks carry the row id, which stays the same when rows move. Opening must build
 * the definitions and slots first, then the offsets, then the buffers. FFilterBuffer is shared by
 * filtering, search and blob streams without a record, so one use overwrites another.
 */
#include "ArrayDataSet.h"

#include <algorithm>
#include <cstring>

#include "PlDbConsts.h"
#include "PlExtended.h"
#include "PlFinally.h"
#include "PlStrUtils.h"
#include "PlVarArrays.h"

namespace {

// The row id fills bytes 0 to 3, the flag is the byte at 4, and the field slots start at 8.
// ReadRow, WriteRow and the bookmark methods rely on this layout.
constexpr Integer kFlagOffset = 4;
constexpr Integer kDataOffset = 8;

// Bytes of a value in the native format of the dataset layer.
Integer NativeSize(TFieldType type, Integer size) {
  // Character types count a terminator: size 10 takes 11 bytes as ftString and (10 + 1) * 2 = 22
  // as ftWideString. Types that fall to the default, blobs among them, get 0, so their slot is
  // just the null flag.
  switch (type) {
    case ftString: case ftFixedChar: case ftGuid: return size + 1;
    case ftWideString: case ftFixedWideChar: return (size + 1) * 2;
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftShortint: case ftByte: return 1;
    case ftInteger: case ftAutoInc: case ftLongWord: case ftDate: case ftTime: case ftSingle: return 4;
    case ftLargeint: case ftFloat: case ftCurrency: case ftDateTime: return 8;
    case ftExtended: return static_cast<Integer>(ExtendedSize);
    case ftBCD: case ftFMTBcd: return static_cast<Integer>(sizeof(TBcd));
    case ftTimeStamp: return static_cast<Integer>(sizeof(TSQLTimeStamp));
    case ftTimeStampOffset: return static_cast<Integer>(sizeof(TSQLTimeStampOffset));
    case ftBytes: return size;
    case ftVarBytes: return size + 2;
    default: return 0;
  }
}

}  // namespace

// A stream over the blob content of a buffer.
class TArrayBlobStream : public TStream {
  PL_CLASS(TArrayBlobStream, TStream)
public:
  // FBytes refers straight into the buffer's entry in FBlobs, so writes take effect at once and
  // the stream must be gone before that buffer is freed. bmWrite starts from empty content and
  // counts as a change even if nothing is written, which leaves the field null.
  TArrayBlobStream(TArrayDataSet* dataSet, TField* field, TRecordBuffer buffer, TBlobStreamMode mode)
      : FDataSet(dataSet), FField(field), FBuffer(buffer),
        FBytes(dataSet->FBlobs[buffer][static_cast<std::size_t>(field->GetFieldNo() - 1)]) {
    if (mode == bmWrite) {
      FBytes.clear();
      FModified = true;
    }
  }
  // The null flag and the change event wait until the stream is destroyed, so several writes give
  // one event. Empty content makes the field null; a stream that was only read changes nothing.
  ~TArrayBlobStream() override {
    if (!FModified) return;
    FBuffer[FDataSet->FSlots[static_cast<std::size_t>(FField->GetFieldNo() - 1)].Offset] = FBytes.empty() ? 0 : 1;
    static_cast<TBlobField*>(FField)->SetModified(true);
    FDataSet->DataEvent(deFieldChange, reinterpret_cast<NativeInt>(FField));
  }

  Integer Read(void* buffer, Integer count) override {
    const Integer available = std::max<Integer>(0, static_cast<Integer>(FBytes.size()) - FPosition);
    count = std::min(count, available);
    if (count > 0) std::memcpy(buffer, FBytes.data() + FPosition, static_cast<std::size_t>(count));
    FPosition += count;
    return count;
  }
  Integer Write(const void* buffer, Integer count) override {
    if (count <= 0) return 0;
    const auto end = static_cast<std::size_t>(FPosition + count);
    if (FBytes.size() < end) FBytes.resize(end);
    std::memcpy(FBytes.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition += count;
    FModified = true;
    return count;
  }
  Int64 Seek(Int64 offset, TSeekOrigin origin) override {
    const Int64 base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : static_cast<Int64>(FBytes.size());
    FPosition = static_cast<Integer>(base + offset);
    return FPosition;
  }

private:
  TArrayDataSet* FDataSet;
  TField* FField;
  TRecordBuffer FBuffer;
  TBytes& FBytes;
  Integer FPosition = 0;
  bool FModified = false;
};

TArrayDataSet::TArrayDataSet(TComponent* owner) : TDataSet(owner) {}

TArrayDataSet::~TArrayDataSet() {
  // Closing has to happen here: once the base destructor runs, virtual calls no longer reach this
  // class, and its InternalClose could not free the two buffers.
  Destroying();
  Close();
}

void TArrayDataSet::SetMasterSource(TDataSource* value) {
  if (IsLinkedTo(value)) DatabaseError(SCircularDataLink, this);
  FMasterSource = value;
}

// --- buffers and records ---

TRecordBuffer TArrayDataSet::AllocRecordBuffer() {
  const auto size = static_cast<std::size_t>(FRecordSize + GetCalcFieldsSize());
  auto* buffer = new Byte[size]();
  FBlobs[buffer].resize(FSlots.size());
  return buffer;
}

void TArrayDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  // The address is the key, so the entry goes together with the memory; a later buffer at the same
  // address would otherwise find the old blobs.
  FBlobs.erase(buffer);
  delete[] buffer;
  buffer = nullptr;
}

Integer TArrayDataSet::IndexOfId(Integer id) const {
  for (std::size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Id == id) return static_cast<Integer>(i);
  return -1;
}

Integer TArrayDataSet::IdOf(TRecordBuffer buffer) const {
  Integer id;
  std::memcpy(&id, buffer, sizeof(id));
  return id;
}

void TArrayDataSet::ReadRow(Integer index, TRecordBuffer buffer) {
  const TRow& row = FRows[static_cast<std::size_t>(index)];
  std::memcpy(buffer, &row.Id, sizeof(row.Id));
  buffer[kFlagOffset] = bfCurrent;
  std::memcpy(buffer + kDataOffset, row.Data.data(), row.Data.size());
  FBlobs[buffer] = row.Blobs;
}

void TArrayDataSet::WriteRow(TRow& row, TRecordBuffer buffer) {
  row.Data.assign(buffer + kDataOffset, buffer + FRecordSize);
  row.Blobs = FBlobs[buffer];
}

// Without an active filter this returns at once and leaves FFilterBuffer as it was, so callers
// that need the row there must read it themselves, as RowValues does.
bool TArrayDataSet::Accepts(Integer index) {
  if (!GetFiltered() || !GetOnFilterRecord()) return true;
  ReadRow(index, FFilterBuffer);
  // In dsFilter, StateBuffer hands out FFilterBuffer, so the handler reads the row under test
  // rather than the current one. Finally puts the state back even if the handler throws.
  const TDataSetState saved = SetTempState(dsFilter);
  auto restore = Finally([&] { RestoreState(saved); });
  bool accept = true;
  GetOnFilterRecord()(this, accept);
  return accept;
}

// FCursor runs from -1, before the first row, to the row count, behind the last. Refused rows are
// skipped: with 3 rows and no filter, gmNext from 2 stores 3 and returns grEOF, and gmPrior from
// there starts at 2. gmCurrent does not move and reports a refused row as grError.
TGetResult TArrayDataSet::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool) {
  const Integer count = GetRowCount();
  switch (getMode) {
    case gmCurrent:
      if (FCursor < 0) return grBOF;
      if (FCursor >= count) return grEOF;
      if (!Accepts(FCursor)) return grError;
      break;
    case gmNext: {
      Integer i = std::max(FCursor + 1, 0);
      while (i < count && !Accepts(i)) ++i;
      FCursor = std::min(i, count);
      if (i >= count) return grEOF;
      break;
    }
    case gmPrior: {
      Integer i = std::min(FCursor, count) - 1;
      while (i >= 0 && !Accepts(i)) --i;
      FCursor = std::max(i, -1);
      if (i < 0) return grBOF;
      break;
    }
  }
  ReadRow(FCursor, buffer);
  GetCalcFields(buffer);
  return grOK;
}

// Numbers the fields depth first, a parent before its children: A, then B with children C and D,
// then E become 1 to 5. Field access takes the number minus one as the slot index, so each
// definition must add exactly one slot.
void TArrayDataSet::AddDefs(TFieldDefs* defs, const std::vector<TArrayColumn>& columns) {
  for (const TArrayColumn& column : columns) {
    TFieldDef* def = defs->Add(column.Name, column.Type, column.Size, column.Required);
    def->SetFieldNo(static_cast<Integer>(FSlots.size()) + 1);
    FSlots.push_back(TSlot{0, NativeSize(column.Type, column.Size), IsBlobFieldType(column.Type)});
    if (!column.Children.empty()) AddDefs(def->GetChildDefs(), column.Children);
  }
}

void TArrayDataSet::InternalInitFieldDefs() {
  GetFieldDefs()->Clear();
  FSlots.clear();
  AddDefs(GetFieldDefs(), FColumns);
}

void TArrayDataSet::InternalOpen() {
  InternalInitFieldDefs();
  CreateFields();
  BindFields(true);
  FRecordSize = kDataOffset;
  // Each slot is a null flag byte plus the value. An integer column followed by a string of size
  // 10 gets offsets 8 and 8 + 5 = 13, and FRecordSize ends at 13 + 12 = 25.
  for (TSlot& slot : FSlots) {
    slot.Offset = FRecordSize;
    FRecordSize += slot.Size + 1;
  }
  SetBookmarkSize(sizeof(Integer));
  FFilterBuffer = AllocRecordBuffer();
  FOldBuffer = AllocRecordBuffer();
  FCursor = -1;
  FIsOpen = true;
}

void TArrayDataSet::InternalClose() {
  BindFields(false);
  if (FFilterBuffer) FreeRecordBuffer(FFilterBuffer);
  if (FOldBuffer) FreeRecordBuffer(FOldBuffer);
  FIsOpen = false;
}

void TArrayDataSet::InternalHandleException() {
  // Must be called while an exception is being handled, as a bare throw with none active ends the
  // program. Types not derived from Exception pass on.
  try {
    throw;
  } catch (const Exception& e) {
    FHandledError = e.GetMessage();
  }
}

void TArrayDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  const Integer index = IndexOfId(IdOf(buffer));
  if (index < 0) DatabaseError(SRecordNotFound, this);
  FCursor = index;
}

void TArrayDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  Integer id = 0;
  if (bookmark.size() == sizeof(id)) std::memcpy(&id, bookmark.data(), sizeof(id));
  const Integer index = IndexOfId(id);
  if (index < 0) DatabaseError(SRecordNotFound, this);
  FCursor = index;
}

void TArrayDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, static_cast<std::size_t>(FRecordSize));
  FBlobs[buffer].assign(FSlots.size(), TBytes());
}

void TArrayDataSet::InternalEdit() {
  // Takes a snapshot of the row before editing, which StateBuffer gives out for dsOldValue.
  ReadRow(FCursor, FOldBuffer);
  FOldValid = true;
}

void TArrayDataSet::InternalPost() {
  inherited::InternalPost();
  if (GetState() == dsEdit) {
    WriteRow(FRows[static_cast<std::size_t>(FCursor)], ActiveBuffer());
  } else {
    TRow row;
    row.Id = FNextId++;
    WriteRow(row, ActiveBuffer());
    // A new row goes in front of the cursor's row. With 3 rows, a cursor of -1 gives position 0
    // and a cursor of 3 gives 3, the end.
    const Integer position = std::clamp(FCursor, 0, GetRowCount());
    FRows.insert(FRows.begin() + position, row);
    FCursor = position;
  }
  FOldValid = false;
}

void TArrayDataSet::InternalDelete() {
  if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
  // The cursor stays put and so points at the row that followed; after the last row is removed it
  // equals the row count, which gmCurrent reports as grEOF.
  FRows.erase(FRows.begin() + FCursor);
}

void TArrayDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  TRow row;
  row.Id = FNextId++;
  WriteRow(row, buffer);
  const Integer position = append ? GetRowCount() : std::clamp(FCursor, 0, GetRowCount());
  FRows.insert(FRows.begin() + position, row);
  FCursor = position;
}

void TArrayDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& data) {
  std::memcpy(data.data(), buffer, std::min<std::size_t>(data.size(), sizeof(Integer)));
}

void TArrayDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) {
  std::memcpy(buffer, data.data(), std::min<std::size_t>(data.size(), sizeof(Integer)));
}

TBookmarkFlag TArrayDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[kFlagOffset]);
}

void TArrayDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) { buffer[kFlagOffset] = value; }

bool TArrayDataSet::BookmarkValid(const TBookmark& bookmark) {
  Integer id = 0;
  if (bookmark.size() != sizeof(id)) return false;
  std::memcpy(&id, bookmark.data(), sizeof(id));
  return IndexOfId(id) >= 0;
}

// Order follows the present row positions, not the ids. A bookmark whose row is gone has position
// -1 and sorts before the existing rows; two such bookmarks are equal.
Integer TArrayDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
  auto position = [this](const TBookmark& b) {
    Integer id = 0;
    if (b.size() == sizeof(id)) std::memcpy(&id, b.data(), sizeof(id));
    return IndexOfId(id);
  };
  const Integer p1 = position(bookmark1), p2 = position(bookmark2);
  return p1 < p2 ? -1 : p1 > p2 ? 1 : 0;
}

void TArrayDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + FRecordSize, 0, static_cast<std::size_t>(GetCalcFieldsSize()));
}

// --- numbering, search, filters ---

Integer TArrayDataSet::GetRecNo() {
  if (!GetActive() || IsEmpty()) return 0;
  const Integer index = IndexOfId(IdOf(ActiveBuffer()));
  Integer recNo = 0;
  for (Integer i = 0; i <= index; ++i)
    if (Accepts(i)) ++recNo;
  return recNo;
}

void TArrayDataSet::SetRecNo(Integer value) {
  CheckBrowseMode();
  Integer recNo = 0;
  for (Integer i = 0; i < GetRowCount(); ++i) {
    // The order of the conditions matters: recNo grows only for accepted rows. A value below 1 or
    // above their count matches nothing, and the method ends without moving or raising scroll
    // events.
    if (!Accepts(i) || ++recNo != value) continue;
    DoBeforeScroll();
    FCursor = i;
    Resync({rmCenter});
    DoAfterScroll();
    return;
  }
}

Integer TArrayDataSet::GetRecordCount() {
  Integer count = 0;
  for (Integer i = 0; i < GetRowCount(); ++i)
    if (Accepts(i)) ++count;
  return count;
}

void TArrayDataSet::SetFiltered(bool value) {
  if (value == GetFiltered()) return;
  if (GetActive()) CheckBrowseMode();
  inherited::SetFiltered(value);
  if (GetActive()) First();
}

Variant TArrayDataSet::RowValues(Integer index, const String& fields) {
  ReadRow(index, FFilterBuffer);
  const TDataSetState saved = SetTempState(dsFilter);
  auto restore = Finally([&] { RestoreState(saved); });
  return GetFieldValues(fields);
}

Integer TArrayDataSet::FindRow(const String& keyFields, const Variant& keyValues, TLocateOptions options) {
  for (Integer i = 0; i < GetRowCount(); ++i) {
    if (!Accepts(i)) continue;
    const Variant values = RowValues(i, keyFields);
    // Several key fields come back as an array counted from 0, so keyValues must then be an array
    // with as many elements. Case is ignored only on request and if both sides are strings;
    // otherwise VarSameValue decides.
    const bool several = VarIsArray(values);
    const Integer count = several ? VarArrayHighBound(values, 1) + 1 : 1;
    bool match = true;
    for (Integer k = 0; k < count && match; ++k) {
      const Variant value = several ? VarArrayGet(values, {k}) : values;
      const Variant key = several ? VarArrayGet(keyValues, {k}) : keyValues;
      if (options.Contains(loCaseInsensitive) && VarIsStr(value) && VarIsStr(key)) {
        match = SameText(value.AsString(), key.AsString());
      } else {
        match = VarSameValue(value, key);
      }
    }
    if (match) return i;
  }
  return -1;
}

bool TArrayDataSet::Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  const Integer index = FindRow(keyFields, keyValues, options);
  if (index < 0) return false;
  DoBeforeScroll();
  FCursor = index;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

Variant TArrayDataSet::Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields) {
  const Integer index = FindRow(keyFields, keyValues, {});
  return index < 0 ? Null() : RowValues(index, resultFields);
}

// --- field values ---

TRecordBuffer TArrayDataSet::StateBuffer() {
  // Decides which buffer field access means in the present state. A null pointer comes back for an
  // empty dataset, an old value without a snapshot, and states not listed; GetFieldData then
  // reports no value and SetFieldData raises an error.
  switch (GetState()) {
    case dsBrowse: case dsEdit: case dsInsert: case dsNewValue: case dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return FFilterBuffer;
    case dsOldValue: return FOldValid ? FOldBuffer : nullptr;
    default: return nullptr;
  }
}

bool TArrayDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer record = StateBuffer();
  if (!record) return false;
  const auto size = static_cast<std::size_t>(field->GetDataSize());
  const Byte* slot;
  std::size_t slotSize;
  if (field->GetFieldNo() > 0) {
    const TSlot& s = FSlots[static_cast<std::size_t>(field->GetFieldNo() - 1)];
    slot = record + s.Offset;
    slotSize = static_cast<std::size_t>(s.Size);
  } else {
    slot = record + FRecordSize + field->GetOffset();
    slotSize = size;
  }
  if (slot[0] == 0) return false;
  // A null buffer asks only whether there is a value. Clearing first leaves zeros behind a slot
  // shorter than the field's data size.
  if (buffer) {
    std::memset(buffer, 0, size);
    std::memcpy(buffer, slot + 1, std::min(size, slotSize));
  }
  return true;
}

void TArrayDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = GetState();
  TRecordBuffer record = StateBuffer();
  if (!IsWriteState(state) || !record) DatabaseError(SNotEditing, this);
  Byte* slot;
  std::size_t slotSize;
  const auto size = static_cast<std::size_t>(field->GetDataSize());
  if (field->GetFieldNo() > 0) {
    if (state == dsCalcFields) DatabaseError(SNotEditing, this);
    if (field->GetReadOnly() && state != dsSetKey && state != dsFilter)
      DatabaseErrorFmt(SFieldReadOnly, {field->GetDisplayName()}, this);
    // Validation comes before the slot is touched, so a value refused by an exception leaves the
    // old one in place.
    field->Validate(buffer);
    const TSlot& s = FSlots[static_cast<std::size_t>(field->GetFieldNo() - 1)];
    slot = record + s.Offset;
    slotSize = static_cast<std::size_t>(s.Size);
  } else {
    slot = record + FRecordSize + field->GetOffset();
    slotSize = size;
  }
  slot[0] = buffer ? 1 : 0;
  std::memset(slot + 1, 0, slotSize);
  if (buffer) std::memcpy(slot + 1, buffer, std::min(size, slotSize));
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<NativeInt>(field));
}

// The caller receives a new stream and must destroy it to complete a write, since the destructor
// sets the null flag.
TStream* TArrayDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  TRecordBuffer record = StateBuffer();
  if (mode != bmRead && !IsEditState(GetState())) DatabaseError(SNotEditing, this);
  if (!record) {
    // No record: an empty stream over a scratch buffer.
    record = FFilterBuffer;
    // The scratch buffer may still hold blobs of the row last read into it, so they are cleared.
    FBlobs[record].assign(FSlots.size(), TBytes());
  }
  return new TArrayBlobStream(this, field, record, mode);
}
