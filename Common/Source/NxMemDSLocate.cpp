// Local searching and restricting of the memory dataset: index field names, ranges over the
// index columns, and Locate with a binary search over the sort order.
#include <algorithm>
#include <utility>
#include <vector>

#include "NxMemDS.h"
#include "NxMemDSSteps.h"
#include "PlDateFormat.h"
#include "PlDbConsts.h"
#include "PlFinally.h"
#include "PlFormat.h"
#include "PlFloatText.h"
#include "PlNumText.h"
#include "PlSqlTimeStamp.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"

// ---- Index field names ----

void TMemDataSet::RefilterAndGoFirst() {
  // FilterUpdated comes first so that Resync and First already work on the newly filtered records.
  Data->FilterUpdated();
  Resync(TResyncMode{});
  First();
}

void TMemDataSet::SetIndexFieldNames(const String& value) {
  if (value == FIndexFieldNames) return;
  if (GetActive()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  if (auto* memData = dynamic_cast<TMemData*>(Data)) {
    // The range belongs to the old index columns, so its bounds and callback go before the store
    // gets its new sort order.
    ResetRange();
    memData->ClearItemsOmittedStatus();
    memData->SetIndexFieldNames(value);
    if (GetActive() && !UseLocalMasterDetailFilter()) Resync(TResyncMode{});
  }
  FIndexFieldNames = value;
}

// ---- Ranges ----

void TMemDataSet::CheckSetKeyMode() {
  if (GetState() != dsSetKey) DatabaseError(SNotEditing, this);
}

bool TMemDataSet::GetKeyExclusive() {
  CheckSetKeyMode();
  return ReadRecInfo(FRangeCurrentBuffer).KeyExclusive;
}

void TMemDataSet::SetKeyExclusive(bool value) {
  CheckSetKeyMode();
  SetRecInfoKeyExclusive(FRangeCurrentBuffer, value);
  // ApplyRange refilters only when the modified flag is set; without this, changing just the
  // exclusivity would have no effect.
  SetModified(true);
}

void TMemDataSet::SetRecInfoKeyExclusive(TRecordBuffer buffer, bool value) {
  TRecInfo info = ReadRecInfo(buffer);
  info.KeyExclusive = value;
  WriteRecInfo(buffer, info);
}

void TMemDataSet::ClearRangeBuffer(TRecordBuffer buffer) {
  std::memset(buffer, 0, static_cast<std::size_t>(GetRecBufSize()));
  TFieldDescs* descs = Data->GetFields();
  // The fields are set null one by one after the zeroing, so a field that is not assigned later
  // counts as a null bound in CompareRangeBound.
  for (Integer i = 0; i < descs->GetCount(); ++i) Data->SetNull(descs->GetItems(i), buffer, true);
}

TMemData* TMemDataSet::IndexedData() {
  auto* memData = dynamic_cast<TMemData*>(Data);
  if (!memData || memData->GetIndexFieldCount() == 0) DatabaseError(SNoFieldIndexes, this);
  return memData;
}

void TMemDataSet::InitRangeBuffer(TRecordBuffer buffer, bool clear) {
  TMemData* memData = IndexedData();
  SetState(dsSetKey);
  FRangeCurrentBuffer = buffer;
  if (clear) ClearRangeBuffer(buffer);
  // Every index column takes part at first; SetRangeBuffer takes back the flags of the columns it
  // has no value for. The buffer's address tells which bound is meant, so callers must pass one of
  // the two range buffers.
  for (Integer i = 0; i < memData->GetIndexFieldCount(); ++i) {
    TSortColumn* column = memData->GetIndexField(i);
    if (buffer == FRangeStartBuffer) {
      column->UseForRangeStart = true;
    } else {
      column->UseForRangeEnd = true;
    }
  }
}

void TMemDataSet::SetRangeBuffer(TRecordBuffer buffer, const std::vector<Variant>& values) {
  InitRangeBuffer(buffer, true);
  TMemData* memData = IndexedData();
  for (Integer i = 0; i < memData->GetIndexFieldCount(); ++i) {
    TSortColumn* column = memData->GetIndexField(i);
    // Fewer values than index columns make a prefix range: with columns A and B and the single
    // value 5, A is compared and B is ignored for this bound.
    if (static_cast<std::size_t>(i) < values.size()) {
      // A calculated column has no field of its number: its descriptor bears the field's name.
      TField* field = FieldByNumber(column->FieldDesc->GetFieldNo());
      if (!field) field = FieldByName(column->FieldDesc->GetName());
      field->SetAsVariant(values[static_cast<std::size_t>(i)]);
    } else if (buffer == FRangeStartBuffer) {
      column->UseForRangeStart = false;
    } else {
      column->UseForRangeEnd = false;
    }
  }
}

void TMemDataSet::SetRangeStart() { InitRangeBuffer(FRangeStartBuffer, true); }

void TMemDataSet::SetRangeEnd() { InitRangeBuffer(FRangeEndBuffer, true); }

void TMemDataSet::EditRangeStart() { InitRangeBuffer(FRangeStartBuffer, false); }

void TMemDataSet::EditRangeEnd() { InitRangeBuffer(FRangeEndBuffer, false); }

void TMemDataSet::SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues,
                           bool startExclusive, bool endExclusive) {
  CheckBrowseMode();
  SetRangeBuffer(FRangeStartBuffer, startValues);
  // The exclusive flag is set after the buffer is filled, because SetRangeBuffer starts by wiping
  // the buffer.
  SetRecInfoKeyExclusive(FRangeStartBuffer, startExclusive);
  SetRangeBuffer(FRangeEndBuffer, endValues);
  SetRecInfoKeyExclusive(FRangeEndBuffer, endExclusive);
  ApplyRange();
}

void TMemDataSet::ApplyRange() {
  if (GetState() != dsSetKey) return;
  // Read before CheckBrowseMode, which leaves the set-key state and may clear the flag on the way.
  const bool modified = GetModified();
  CheckBrowseMode();
  if (modified) {
    Data->SetFilterRangeFunc(TFilterFunc::Bind(this, &TMemDataSet::RecordFilterRange));
    RefilterAndGoFirst();
  }
  FRanged = true;
}

void TMemDataSet::CancelRange() {
  if (!FRanged) return;
  // The bounds stay in their buffers, so EditRangeStart or EditRangeEnd can take them up again;
  // ResetRange wipes them too.
  Data->SetFilterRangeFunc(TFilterFunc());
  RefilterAndGoFirst();
  FRanged = false;
}

void TMemDataSet::ResetRange() {
  // Unlike CancelRange this doesn't refilter: the caller has to bring the records up to date. The
  // buffers are tested because they may not exist yet.
  if (FRangeStartBuffer) ClearRangeBuffer(FRangeStartBuffer);
  if (FRangeEndBuffer) ClearRangeBuffer(FRangeEndBuffer);
  if (Data) Data->SetFilterRangeFunc(TFilterFunc());
  FRanged = false;
}

Integer TMemDataSet::CompareRangeBound(TRecordBuffer bound, TFieldDesc* fieldDesc, Pointer recBuf) {
  // The result is the sign of the bound against the record. Null counts as lowest: a null bound
  // gives -1 against a filled record, a filled bound gives 1 against a null record, two nulls give
  // 0.
  const bool boundNull = Data->GetNull(fieldDesc, bound);
  const bool recordNull = Data->GetNull(fieldDesc, recBuf);
  if (boundNull || recordNull) return boundNull == recordNull ? 0 : (boundNull ? -1 : 1);
  Word length = 0, dataType = 0;
  bool hasParent = false, isFixed = false, isNull = false, nativeBuffer = true;
  Pointer value = Data->GetMappedFieldBuf(bound, fieldDesc, length, dataType, hasParent, isFixed, isNull, nativeBuffer);
  auto release = Finally([&] {
    // GetMappedFieldBuf reports through nativeBuffer whether the value was allocated for this
    // call; such a block is freed here, also when the comparison throws.
    if (!nativeBuffer) Marshal::FreeHGlobal(value);
  });
  return Data->CompareFieldValue(value, length, dataType, fieldDesc, recBuf, TCompareOptions{}, true);
}

bool TMemDataSet::RecordFilterRange(Pointer recBuf) {
  auto* memData = dynamic_cast<TMemData*>(Data);
  if (!memData) return true;
  const bool startExclusive = ReadRecInfo(FRangeStartBuffer).KeyExclusive;
  const bool endExclusive = ReadRecInfo(FRangeEndBuffer).KeyExclusive;
  Integer startResult = 0, endResult = 0;
  // Columns are compared like the letters of a word, the first difference deciding. With inclusive
  // bounds (5, 10) to (8, 20), record (6, 1) differs from both on the first column and passes at
  // once, without its second column being looked at. Record (5, 7) ties with the start on the
  // first column, so the second decides: 10 against 7 gives 1 and the record is rejected.
  for (Integer i = 0; i < memData->GetIndexFieldCount(); ++i) {
    TSortColumn* column = memData->GetIndexField(i);
    if (!column->UseForRangeStart && !column->UseForRangeEnd) continue;
    // Once a bound has differed from the record, later columns can't change its verdict, so a
    // nonzero result is not recomputed.
    if (column->UseForRangeStart && startResult == 0) {
      startResult = CompareRangeBound(FRangeStartBuffer, column->FieldDesc, recBuf);
      if (startResult > 0 || (startResult == 0 && startExclusive)) return false;
    }
    if (column->UseForRangeEnd && endResult == 0) {
      endResult = CompareRangeBound(FRangeEndBuffer, column->FieldDesc, recBuf);
      if (endResult < 0 || (endResult == 0 && endExclusive)) return false;
    }
    if (startResult < 0 && endResult > 0) return true;
  }
  return true;
}

// ---- Key values ----

namespace {

Pointer AllocCopy(const void* source, std::size_t size) {
  Pointer buffer = Marshal::AllocHGlobal(static_cast<NativeInt>(size));
  std::memcpy(buffer, source, size);
  return buffer;
}

template <class T> Pointer AllocValue(T value) { return AllocCopy(&value, sizeof(T)); }

// A zero-terminated 8-bit text.
Pointer AllocAnsiText(const AnsiString& text, Word& length) {
  // The length leaves out the terminator: the text abc gives length 3 in a block of 4 bytes.
  length = static_cast<Word>(text.size());
  Pointer buffer = Marshal::AllocHGlobal(static_cast<NativeInt>(text.size() + 1));
  std::memcpy(buffer, text.data(), text.size());
  static_cast<Byte*>(buffer)[text.size()] = 0;
  return buffer;
}

// A zero-terminated UTF-16 text.
Pointer AllocWideText(const String& text, Word& length) {
  // The length counts characters, not bytes: abc gives 3, while the block takes (3 + 1) * 2 = 8
  // bytes.
  length = static_cast<Word>(text.size());
  const std::size_t bytes = (text.size() + 1) * sizeof(Char);
  Pointer buffer = Marshal::AllocHGlobal(static_cast<NativeInt>(bytes));
  std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
  std::memset(static_cast<Byte*>(buffer) + text.size() * sizeof(Char), 0, sizeof(Char));
  return buffer;
}

// The value of a text for a typed column; an empty variant when the type takes the text as it is.
Variant ConvertText(const String& text, Word fieldType) {
  switch (fieldType) {
    case dtInt64:
    case dtUInt32:
    case dtUInt64: return StrToInt64(text);
    case dtSingle:
    case dtFloat:
    case dtCurrency:
    case dtBCD:
    case dtFMTBCD: return StrToFloat(text);
    case dtDate: return VarFromDateTime(StrToDate(text));
    case dtTime: return VarFromDateTime(StrToTime(text));
    case dtDateTime: return VarFromDateTime(StrToDateTime(text));
    case dtSQLTimeStamp: return VarSQLTimeStampCreate(StrToSQLTimeStamp(text));
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtUInt8:
    case dtUInt16: return StrToInt(text);
    default: return Variant();
  }
}

}  // namespace

void TMemDataSet::CopyFieldValue(const Variant& value, Pointer& valuePtr, Word& valueLen, Word& valueType,
                                 Word fieldType, bool useFieldType) {
  // A null or empty variant returns with a nil pointer and length 0, and a nil pointer is how the
  // callers tell a null key. Otherwise the pointer is a block from AllocHGlobal that the caller
  // must free.
  valuePtr = nullptr;
  valueLen = 0;
  valueType = fieldType;
  if (VarIsEmpty(value) || VarIsNull(value)) return;
  if (VarIsStr(value)) {
    // Text for a typed column becomes a value of that type first. The binary search depends on it:
    // as text 10 comes before 9, as numbers after it.
    if (useFieldType && fieldType >= dtInt8 && fieldType <= dtSQLTimeStamp) {
      const Variant converted = ConvertText(value.AsString(), fieldType);
      if (!VarIsEmpty(converted)) {
        // The converted variant is no longer text, so this call goes to the switch below and
        // doesn't recurse again.
        CopyFieldValue(converted, valuePtr, valueLen, valueType, fieldType, true);
        return;
      }
    } else if (!useFieldType) {
      // Here text stays text: the types listed keep their own form and the others get wide text,
      // so an integer column is searched with the text unconverted.
      switch (fieldType) {
        case dtString:
        case dtExtString:
        case dtBoolean:
        case dtBytes:
        case dtVarBytes:
        case dtExtVarBytes:
        case dtBlob:
        case dtMemo:
        case dtGuid: break;
        default: fieldType = dtWideString;
      }
      valueType = fieldType;
    }
  }
  const bool emptyIsNull = Data->GetRequireEmptyStrToNull();
  switch (fieldType) {
    case dtString:
    case dtExtString:
    case dtBlob:
    case dtMemo:
    case dtVariant:
    case dtGuid: {
      valueType = dtString;
      const AnsiString text = value.AsAnsiString();
      if (!(emptyIsNull && text.empty())) valuePtr = AllocAnsiText(text, valueLen);
      break;
    }
    case dtWideString:
    case dtExtWideString:
    case dtWideMemo: {
      valueType = dtWideString;
      const String text = value.AsString();
      if (!(emptyIsNull && text.empty())) valuePtr = AllocWideText(text, valueLen);
      break;
    }
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtUInt8:
    // The narrow integer types share a 4-byte slot while valueType keeps the column's type;
    // valueLen stays 0 for the fixed-size types.
    case dtUInt16: valuePtr = AllocValue<Integer>(value.AsInteger()); break;
    case dtInt64: valuePtr = AllocValue<Int64>(value.AsInt64()); break;
    case dtUInt32: valuePtr = AllocValue<Cardinal>(static_cast<Cardinal>(value.AsInt64())); break;
    case dtUInt64: valuePtr = AllocValue<UInt64>(value.AsUInt64()); break;
    case dtSingle: valuePtr = AllocValue<Single>(value.AsSingle()); break;
    case dtFloat:
    case dtCurrency: valuePtr = AllocValue<Double>(value.AsDouble()); break;
    case dtExtended: {
      Byte slot[16] = {};
      const Extended extended = value.AsDouble();
      // The size of Extended differs between platforms, so the value goes into a zeroed 16-byte
      // slot and the copy is bounded by the smaller size.
      std::memcpy(slot, &extended, sizeof(extended) < sizeof(slot) ? sizeof(extended) : sizeof(slot));
      valuePtr = AllocCopy(slot, sizeof(slot));
      break;
    }
    case dtBCD: valuePtr = AllocValue<Int64>(value.AsCurrency().Raw()); break;
    case dtFMTBCD: valuePtr = AllocValue<TBcd>(VarToBcd(value)); break;
    case dtDate:
    case dtTime:
    case dtDateTime:
      valueType = dtFloat;
      valuePtr = AllocValue<Double>(value.AsDateTime());
      break;
    case dtSQLTimeStamp: valuePtr = AllocValue<TSQLTimeStamp>(VarToSQLTimeStamp(value)); break;
    // Records hold a Boolean as a 16-bit word.
    case dtBoolean: valuePtr = AllocValue<Word>(value.AsBoolean() ? Word(0xFFFF) : Word(0)); break;
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes: {
      valueType = dtBytes;
      NXMEMDS_ASSERT(VarIsStr(value) || VarIsArray(value), "Assertion failure");
      TBytes bytes;
      if (VarIsStr(value)) {
        const AnsiString text = value.AsAnsiString();
        bytes.assign(text.begin(), text.end());
      } else {
        bytes = VarArrayToBytes(value);
      }
      valueLen = static_cast<Word>(bytes.size());
      // An empty byte value still gets a block of one byte: a nil pointer would turn it into null.
      valuePtr = Marshal::AllocHGlobal(static_cast<NativeInt>(bytes.size() ? bytes.size() : 1));
      if (!bytes.empty()) std::memcpy(valuePtr, bytes.data(), bytes.size());
      break;
    }
    default: throw EConvertError(SCannotConvertType);
  }
}

// ---- Locate ----

namespace {

TLocateExOptions ToLocateExOptions(TLocateOptions options) {
  TLocateExOptions result;
  if (options.Contains(loCaseInsensitive)) result.Include(lxCaseInsensitive);
  if (options.Contains(loPartialKey)) result.Include(lxPartialKey);
  return result;
}

// One key of a search: the column and its value in store format (owned; nil for null).
struct TLocateKey {
  TFieldDesc* FieldDesc;
  Pointer Value = nullptr;
  Word Length = 0;
  Word DataType = 0;
};

}  // namespace

bool TMemDataSet::Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options) {
  DoBeforeScroll();
  const bool found = LocateRecord(keyFields, keyValues, ToLocateExOptions(options), false);
  if (found) {
    // LocateRecord has moved the store's cursor; the dataset's own buffers follow here.
    Resync(TResyncMode{rmExact, rmCenter});
    DoAfterScroll();
  }
  return found;
}

bool TMemDataSet::Locate(const std::vector<TField*>& keyFields, const Variant& keyValues, TLocateOptions options) {
  DoBeforeScroll();
  const bool found = LocateRecord(keyFields, keyValues, ToLocateExOptions(options), false);
  if (found) {
    Resync(TResyncMode{rmExact, rmCenter});
    DoAfterScroll();
  }
  return found;
}

void TMemDataSet::ResyncAfterLocateEx() {
  // A nearest search can succeed past the last record, see LocateRecord. There is then no current
  // record to resync to exactly, so the exact mode is left out.
  if (LocateExOldBehavior || Data->GetEOF() || Data->GetBOF()) {
    Resync(TResyncMode{});
  } else {
    Resync(TResyncMode{rmExact, rmCenter});
  }
}

bool TMemDataSet::LocateExWith(const std::function<bool()>& locate) {
  DoBeforeScroll();
  const bool found = locate();
  if (found) {
    ResyncAfterLocateEx();
    DoAfterScroll();
  }
  return found;
}

bool TMemDataSet::LocateEx(const String& keyFields, const Variant& keyValues, TLocateExOptions options) {
  return LocateExWith([&] { return LocateRecord(keyFields, keyValues, options, false); });
}

bool TMemDataSet::LocateEx(const std::vector<TField*>& keyFields, const Variant& keyValues, TLocateExOptions options) {
  return LocateExWith([&] { return LocateRecord(keyFields, keyValues, options, false); });
}

bool TMemDataSet::LocateEx(const std::vector<TFieldDesc*>& keyFields, const Variant& keyValues,
                           TLocateExOptions options) {
  return LocateExWith([&] {
    // The other overloads check this while turning their fields into descriptors; this one goes
    // straight to the search, which doesn't check.
    CheckActive();
    return LocateRecord(keyFields, keyValues, options, false);
  });
}

bool TMemDataSet::LocateRecord(const String& keyFields, const Variant& keyValues, TLocateExOptions options,
                               bool savePos) {
  CheckActive();
  std::vector<TFieldDesc*> fields;
  Integer pos = 1;
  while (pos <= static_cast<Integer>(keyFields.size())) {
    const String name = SplitFieldName(keyFields, pos);
    if (!name.IsEmpty()) fields.push_back(Data->FieldByName(name));
  }
  return LocateRecord(fields, keyValues, options, savePos);
}

bool TMemDataSet::LocateRecord(const std::vector<TField*>& keyFields, const Variant& keyValues,
                               TLocateExOptions options, bool savePos) {
  CheckActive();
  std::vector<TFieldDesc*> fields;
  for (TField* field : keyFields) {
    if (!field) continue;
    TFieldDesc* desc = GetFieldDesc(field);
    if (!desc) DataError(Format(SFieldNotFound, {field->GetFieldName()}));
    fields.push_back(desc);
  }
  return LocateRecord(fields, keyValues, options, savePos);
}

bool TMemDataSet::LocateRecord(std::vector<TFieldDesc*> keyFields, Variant keyValues, TLocateExOptions options,
                               bool savePos) {
  if (keyFields.empty()) return false;
  CheckBrowseMode();
  CursorPosChanged();
  UpdateCursorPos();

  TCompareOptions compareOptions;
  if (options.Contains(lxCaseInsensitive)) compareOptions.Include(coCaseInsensitive);
  if (options.Contains(lxPartialKey)) compareOptions.Include(coPartialKey);
  if (options.Contains(lxPartialCompare)) compareOptions.Include(coPartialCompare);
  const bool up = options.Contains(lxUp);
  const bool next = options.Contains(lxNext);

  TRecordBuffer recBuf = TempBuffer();
  FreeRefComplexFields(recBuf);
  FDisableResync = true;
  TRecBookmark savedPosition;
  Data->GetBookmark(&savedPosition);

  const std::size_t keyCount = keyFields.size();
  std::vector<TLocateKey> keys;
  // Reserved up front, so that push_back in the value loop needs no memory: a failure there would
  // lose a value that CopyFieldValue has allocated and the cleanup doesn't know yet.
  keys.reserve(keyCount);
  // A change notice that arrived during the search is applied once, after it.
  auto cleanup = Finally([&] {
    FDisableResync = false;
    for (TLocateKey& key : keys) {
      if (key.Value) Marshal::FreeHGlobal(key.Value);
    }
    if (FDataWasChanged) DoOnDataChanged();
  });
  auto restorePosition = [&] {
    // At both ends at once there is no record, and so no position to go back to.
    if (!Data->GetEOF() || !Data->GetBOF()) Data->SetToBookmark(&savedPosition);
  };

  // Leading index columns matched by the keys take part in a binary search.
  bool calcKey = false;
  // Calculated values have to be computed for each record read, so a single such key makes
  // readRecord call GetCalcFields.
  for (TFieldDesc* field : keyFields) {
    if (field->GetFieldDescKind() == fdkCalculated) calcKey = true;
  }
  auto* memData = dynamic_cast<TMemData*>(Data);
  std::size_t indexKeyCount = 0;
  // Partial and nearest matches can't be settled by equality in the sort order, so they leave
  // indexKeyCount at 0 and go to the linear scan.
  if (memData && !options.Contains(lxPartialKey) && !options.Contains(lxPartialCompare) &&
      !options.Contains(lxNearest)) {
    for (Integer i = 0; i < memData->GetIndexFieldCount() && indexKeyCount < keyCount; ++i) {
      TSortColumn* column = memData->GetIndexField(i);
      // The column must sort with the same case rule as the search; otherwise equal keys needn't
      // lie side by side and the binary search could miss them.
      if ((column->SortType == stCaseInsensitive) != options.Contains(lxCaseInsensitive)) break;
      // The keys need not be given in index order. With index A, B and keys B, A, the first turn
      // finds A at 1 and swaps it to 0 with its value; the second finds B in place, and
      // indexKeyCount ends at 2.
      std::size_t j = indexKeyCount;
      while (j < keyCount && keyFields[j] != column->FieldDesc) ++j;
      // A gap ends the prefix: past an unmatched column the records are no longer sorted by the
      // remaining keys.
      if (j == keyCount) break;
      if (j != indexKeyCount) {
        // One value per key, so that every value moves with its key; keys without a value
        // (beyond the array's end) stay null.
        const Integer high = static_cast<Integer>(keyCount) - 1;
        if (!VarIsArray(keyValues) || VarArrayHighBound(keyValues, 1) < high) {
          Variant values = VarArrayCreate({0, high}, varVariant);
          if (!VarIsArray(keyValues)) {
            VarArrayPut(values, keyValues, {0});
          } else {
            for (Integer k = 0; k <= VarArrayHighBound(keyValues, 1); ++k)
              VarArrayPut(values, VarArrayGet(keyValues, {k}), {k});
          }
          keyValues = values;
        }
        std::swap(keyFields[indexKeyCount], keyFields[j]);
        const Variant a = VarArrayGet(keyValues, {static_cast<Integer>(indexKeyCount)});
        const Variant b = VarArrayGet(keyValues, {static_cast<Integer>(j)});
        VarArrayPut(keyValues, b, {static_cast<Integer>(indexKeyCount)});
        VarArrayPut(keyValues, a, {static_cast<Integer>(j)});
      }
      ++indexKeyCount;
    }
  }

  // A byte array is the value of one key, however many bytes it holds.
  const bool isArray = VarIsArray(keyValues);
  const bool isBytes = isArray && (VarType(keyValues) & varTypeMask) == varByte;
  // An array given for one key is unwrapped when its high bound is 0: [7] searches for 7. A longer
  // array is itself the value of that key. A plain value for several keys goes to the first, and
  // the rest are null.
  const bool singleValue = !isArray || (keyCount == 1 && (isBytes || VarArrayHighBound(keyValues, 1) != 0));
  for (std::size_t i = 0; i < keyCount; ++i) {
    Variant value;
    if (singleValue) {
      value = i == 0 ? keyValues : Null();
    } else if (static_cast<Integer>(i) <= VarArrayHighBound(keyValues, 1)) {
      value = VarArrayGet(keyValues, {static_cast<Integer>(i)});
    } else {
      value = Null();
    }
    TLocateKey key{keyFields[i]};
    CopyFieldValue(value, key.Value, key.Length, key.DataType, keyFields[i]->GetMapDataType(), i < indexKeyCount);
    keys.push_back(key);
  }

  auto readRecord = [&](TGetMode mode) {
    switch (mode) {
      case gmCurrent: Data->GetRecord(recBuf); break;
      case gmNext: Data->GetNextRecord(recBuf); break;
      case gmPrior: Data->GetPriorRecord(recBuf); break;
    }
    if (calcKey && !Data->GetEOF() && !Data->GetBOF()) GetCalcFields(recBuf);
  };
  // The sign of the key against the record over the index keys, the first difference deciding.
  auto compareIndexKeys = [&]() -> Integer {
    for (std::size_t i = 0; i < indexKeyCount; ++i) {
      TSortColumn* column = memData->GetIndexField(static_cast<Integer>(i));
      TCompareOptions columnOptions = compareOptions + Data->GetSortOptions(column);
      const bool invertNulls = columnOptions.Contains(coInvertNullOrder);
      const TLocateKey& key = keys[i];
      const bool recordNull = Data->GetNull(key.FieldDesc, recBuf);
      Integer sign;
      if (recordNull || !key.Value) {
        // A filled key comes after a null record (1) and a null key before a filled record (-1),
        // so nulls sort first unless the column inverts them.
        sign = recordNull == !key.Value ? 0 : (recordNull ? 1 : -1);
        if (invertNulls) sign = -sign;
      } else {
        if (column->SortType == stBinary) {
          columnOptions.Include(coOrdinalCompare);
        } else {
          columnOptions.Exclude(coOrdinalCompare);
        }
        sign = Data->CompareFieldValue(key.Value, key.Length, key.DataType, key.FieldDesc, recBuf, columnOptions,
                                       true);
      }
      // Descending order turns the sign last, so it also applies to the null results.
      if (column->DescendingOrder) sign = -sign;
      if (sign != 0) return sign;
    }
    return 0;
  };
  auto compareAt = [&](Integer recordNo) {
    Data->SetRecordNo(recordNo);
    readRecord(gmCurrent);
    return compareIndexKeys();
  };

  bool found = false;
  bool binaryHit = false;
  Integer first = 1;
  Integer last = Data->GetRecordCount();
  bool searchOver = false;
  if (next) {
    if (indexKeyCount > 0) {
      // The current record is left out: the search starts at the one after it, and at the end
      // there is nothing more to find.
      readRecord(gmNext);
      if (Data->GetEOF()) {
        restorePosition();
        return false;
      }
    }
    first = Data->GetRecordNo();
  }
  if (up) {
    if (indexKeyCount > 0) readRecord(gmPrior);
    last = Data->GetRecordNo();
  }

  if (indexKeyCount > 0) {
    const Integer cached = memData->PrepareRecNoCache();
    if (cached < last) last = cached;
    if (last >= first) {
      // The two ends are tested first. A key before the first record or after the last can't be
      // present, and the bisection needs both signs known.
      Integer sign = compareAt(first);
      if (sign == 0) {
        binaryHit = true;
      } else if (sign > 0) {
        sign = compareAt(last);
        if (sign == 0) {
          binaryHit = true;
        } else if (sign < 0) {
          // The key lies strictly between first and last throughout. For key 40 in 10, 20, 30, 40,
          // 50: mid is 3, 30 is too small, first becomes 3; then mid is 4 and hits. When first and
          // last are neighbours, no record is left between them and the key is absent.
          while (last - first > 1) {
            const Integer mid = (first + last) / 2;
            sign = compareAt(mid);
            if (sign == 0) {
              binaryHit = true;
              break;
            }
            if (sign > 0) {
              first = mid;
            } else {
              last = mid;
            }
          }
        }
      }
    }
    if (binaryHit) {
      // To the edge of the run of equal records, where the scan below starts.
      const TGetMode away = up ? gmNext : gmPrior;
      const TGetMode back = up ? gmPrior : gmNext;
      // Bisection may land anywhere in a run of equals. With equal records 3 to 6 and a hit on 5,
      // a forward search steps to 4, 3 and 2, sees that 2 differs and steps back to 3. The limits
      // keep lxNext and lxUp from going back over the starting record.
      while (up ? Data->GetRecordNo() < last : Data->GetRecordNo() > first) {
        readRecord(away);
        if (Data->GetEOF() || Data->GetBOF()) {
          readRecord(back);
          break;
        }
        if (compareIndexKeys() != 0) {
          // With keys outside the index the cursor stays on the neighbour, and the scan below
          // tests it before moving into the run.
          if (indexKeyCount == keyCount) readRecord(back);
          break;
        }
      }
    }
    // A hit with all keys in the index is the final answer, and no hit means that no record can
    // match. A hit on some of the keys leaves the others to the scan.
    found = binaryHit && indexKeyCount == keyCount;
    searchOver = found || !binaryHit;
  }

  if (!searchOver) {
    if (!next && !up && indexKeyCount < 1) Data->SetToBegin();
    compareOptions.Exclude(coOrdinalCompare);
    // Keys of plain stored columns compare in the store's records where they lie: the scan then
    // moves without copying and reads only the record it accepts.
    const bool inPlace = memData && !calcKey && std::all_of(keys.begin(), keys.end(), [](const TLocateKey& key) {
      return !key.FieldDesc->GetIsComplex() && !key.FieldDesc->GetHasParent();
    });
    bool readNext = !binaryHit;
    // One integer key looked up from the first record: the store's copy of the column answers
    // when it can; a key it does not find is searched for in the records, which may fetch more.
    const TLocateKey& only = keys.front();
    if (inPlace && keyCount == 1 && only.Value && !next && !up && indexKeyCount == 0 &&
        !options.Contains(lxNearest) && !options.Contains(lxPartialKey) && !options.Contains(lxPartialCompare) &&
        only.DataType == only.FieldDesc->GetDataType() && TMemData::IsIntegerType(only.DataType)) {
      bool served = false;
      if (PItemHeader item =
              memData->FindInKeyColumn(only.FieldDesc, TMemData::ReadIntegerSlot(only.DataType, only.Value), served)) {
        memData->SetToItem(item);
        readRecord(gmCurrent);
        if (savePos) restorePosition();
        return true;
      }
    }
    while (true) {
      if (readNext && inPlace) {
        up ? Data->GetPriorRecord(nullptr) : Data->GetNextRecord(nullptr);
      } else if (readNext) {
        readRecord(up ? gmPrior : gmNext);
      }
      readNext = true;
      if (up ? Data->GetBOF() : Data->GetEOF()) {
        // Nearest counts running off the end as a success, and the cursor stays there;
        // ResyncAfterLocateEx allows for this.
        found = options.Contains(lxNearest);
        break;
      }
      const Pointer record = inPlace ? memData->GetCurrentItem()->Record() : recBuf;
      bool accepted = true;
      for (const TLocateKey& key : keys) {
        const bool recordNull = Data->GetNull(key.FieldDesc, record);
        if (recordNull || !key.Value) {
          accepted = recordNull == !key.Value;
        } else {
          const Integer sign = Data->CompareFieldValue(key.Value, key.Length, key.DataType, key.FieldDesc, record,
                                                       compareOptions, true);
          // For nearest, the first record above the key will do: key 25 in 10, 20, 30 rejects 10
          // and 20 and takes 30, as accepted is still true. Later keys no longer count.
          if (sign < 0 && options.Contains(lxNearest)) break;
          accepted = sign == 0;
        }
        if (!accepted) break;
      }
      if (accepted) {
        if (inPlace) readRecord(gmCurrent);
        found = true;
        break;
      }
    }
  }

  // With savePos the caller gets the answer while the cursor goes back to where it was.
  if (savePos || !found) restorePosition();
  return found;
}
