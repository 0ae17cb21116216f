// The memory dataset: descriptors of fields, field values, editing, posting, constraints,
// default expressions and deferred post.
#include <cstring>

#include "NxMemDS.h"
#include "NxMemDSSteps.h"
#include "PlDbConsts.h"
#include "PlFinally.h"
#include "PlStrUtils.h"

namespace {

// The store keeps a 1-byte integer in a 16-bit slot, sign- or zero-extended; the field classes
// of the 1-byte types read and write a buffer of the byte alone.
bool IsWidenedByte(TField* field, TFieldDesc* desc) {
  // All three tests are needed: the type, the 2-byte slot in the store and the 1-byte size of the
  // field. A wider field of the same type takes the slot as it is.
  const Word type = desc->GetDataType();
  return (type == dtInt8 || type == dtUInt8) && desc->GetSize() == 2 && field->GetDataSize() == 1;
}

// The value of the field's descriptor in the record, in the field's buffer; false when null.
// Out of line: the plain reads beside its calls keep a short frame.
[[gnu::noinline]] bool ReadFieldValue(TData* data, TField* field, TFieldDesc* desc, TRecordBuffer recBuf, void* buffer) {
  Word len = 0;
  bool isBlank = true;
  // A null buffer asks just whether the value is null, so it takes the ordinary path.
  if (buffer && IsWidenedByte(field, desc)) {
    Byte slot[2] = {};
    data->GetField(desc, recBuf, slot, len, true, isBlank);
    // The low byte comes first in the slot. For -5 the slot holds FB FF, and the field gets FB,
    // which is -5 again as a signed byte.
    if (!isBlank) std::memcpy(buffer, slot, 1);
  } else {
    data->GetField(desc, recBuf, buffer, len, true, isBlank);
  }
  return !isBlank;
}

// Stores the value of the field's buffer (nullptr: null) through the field's descriptor.
void WriteFieldValue(TData* data, TField* field, TFieldDesc* desc, TRecordBuffer recBuf, const void* buffer, Word len) {
  Byte slot[2];
  if (buffer && IsWidenedByte(field, desc)) {
    // The type decides the extension. A signed byte of -5 is stored as FFFB and an unsigned 200 as
    // 00C8, so comparisons on the 16-bit slot give the right order.
    const Integer value =
        desc->GetDataType() == dtInt8 ? Integer(Marshal::ReadInt8(buffer)) : Integer(Marshal::ReadByte(buffer));
    Marshal::WriteInt16(slot, SmallInt(value));
    buffer = slot;
  }
  // The cast drops const because PutField takes a plain pointer.
  data->PutField(desc, recBuf, const_cast<void*>(buffer), len, true);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Descriptors

TFieldDesc* TMemDataSet::GetFieldDesc(TField* field) {
  NXMEMDS_ASSERT(Data, "FIRecordSet must be setted to this time");
  NXMEMDS_ASSERT(field, "Field cannot be nil");
  NXMEMDS_ASSERT(field->GetDataSet() == this, "Wrong DataSet");
  TFieldDescs* descs = Data->GetFields();
  // A bound data field finds its descriptor by number, without a search. The steps below serve
  // fields without a number, such as calculated ones or fields not bound yet.
  if (field->GetFieldNo() > 0) return GetFieldDesc(field->GetFieldNo());
  // Fields the dataset created itself follow the descriptors one for one, so the index is enough
  // while the counts agree.
  if (GetDefaultFields() && GetFieldCount() == descs->GetCount()) {
    const Integer index = field->GetIndex();
    if (index >= 0 && index < descs->GetCount()) return descs->GetItems(index);
  }
  const bool dataField = field->GetFieldKind() == fkData;
  for (Integer i = 0; i < descs->GetCount(); ++i) {
    TFieldDesc* desc = descs->GetItems(i);
    // A calculated or lookup field must not pick up a data column that happens to share its name.
    if (!dataField && desc->GetFieldDescKind() == fdkData) continue;
    if (SameText(desc->GetName(), field->GetFieldName()) || SameText(desc->GetActualName(), field->GetFieldName()))
      return desc;
  }
  // Null is a normal answer here, unlike in the overload that takes a name or in GetFieldDescNo.
  // Callers have to test it.
  return nullptr;
}

TFieldDesc* TMemDataSet::GetFieldDesc(const String& fieldName) {
  if (!Data) throw Exception(Format(SFieldNotFound, {fieldName}));
  return Data->FieldByName(fieldName);
}

Integer TMemDataSet::GetFieldDescNo(TField* field) {
  TFieldDesc* desc = GetFieldDesc(field);
  if (!desc) throw Exception(Format(SFieldNotFound, {field->GetFieldName()}));
  return desc->GetFieldNo();
}

// ---------------------------------------------------------------------------------------------
// Buffers by state

TRecordBuffer TMemDataSet::StateRecBuf() {
  // The state decides which record the fields read and write. A null result means there is no
  // record, which the reading methods report as a null value.
  switch (GetState()) {
    case dsBrowse:
      // Browsing comes here only while the cached updates are applied.
      return FNewCacheRecBuf;
    case dsBlockRead:
      return !IsEmpty() && IsCursorOpen() ? ActiveBuffer() : nullptr;
    case dsEdit:
    case dsInsert:
      return ActiveBuffer();
    case dsSetKey:
      // While a range or key is being set, the fields fill the bound being edited and leave the
      // active record alone.
      return FRangeCurrentBuffer;
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return FFilterBuffer;
    case dsNewValue:
      return GetNewRecBuf();
    case dsOldValue:
      return GetOldRecBuf();
    default:
      return nullptr;
  }
}

TRecordBuffer TMemDataSet::GetNewRecBuf() { return InCacheProcessing() ? FNewCacheRecBuf : ActiveBuffer(); }

TRecordBuffer TMemDataSet::GetOldRecBuf() {
  // After a deferred post the database already holds the values sent then, so those count as the
  // old ones until the edit ends. This test comes before the cache and the stored record for that
  // reason.
  if (FInDeferredPost) return FOldDeferredPostBuf;
  if (InCacheProcessing()) return FOldCacheRecBuf;
  return GetOldRecord();
}

TRecordBuffer TMemDataSet::GetOldRecord() {
  // The store gives the old values of its current record, so it has to stand on the active one
  // first. FOldRecBuf is shared, and the next call overwrites it.
  UpdateCursorPos();
  Data->GetOldRecord(FOldRecBuf);
  return FOldRecBuf;
}

// ---------------------------------------------------------------------------------------------
// Reading values

// Inline in the reads of browsing: plain browsing (the store's own record of the active row)
// with a descriptor that reads plainly as `kind`. The conditions are ActiveRecBuf's for browsing.
[[gnu::always_inline]] inline TFieldDesc* TMemDataSet::BrowsePlainDesc(TField* field, TFieldDesc::TPlainKind kind,
                                                                      TRecordBuffer& rec) {
  TData* data = Data;
  // Null sends the caller to its general path. While the cache is processed the values come from
  // the cache buffers, so the active row must not be read here.
  if (GetState() != dsBrowse || !data || data->GetInCacheProcessing() || !data->GetActive() || IsEmpty())
    return nullptr;
  TFieldDesc* desc = data->PlainDesc(field->GetFieldNo(), kind);
  // rec is set just when a descriptor is returned.
  if (desc) rec = ActiveBuffer();
  return desc;
}

bool TMemDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer rec = nullptr;
  // Grids read fields in browse state over and over, so the plain case is tried before the general
  // one.
  if (TFieldDesc* desc = BrowsePlainDesc(field, TFieldDesc::pkFixed, rec)) return Data->ReadPlainField(desc, rec, buffer);
  return GetStoredFieldData(field, buffer);
}

[[gnu::noinline]] bool TMemDataSet::GetStoredFieldData(TField* field, void* buffer) {
  const TRecordBuffer recBuf = ActiveRecBuf();
  if (!recBuf) return false;
  const Integer fieldNo = field->GetFieldNo();
  // Numbers below 1 belong to fields without a data column, such as calculated and lookup fields.
  if (fieldNo < 1) return GetCalcFieldData(field, recBuf, buffer);
  TFieldDesc* desc = GetFieldDesc(fieldNo);
  if (!desc) return false;
  // The three plain readers each serve one simple kind of value straight from the record. Whatever
  // they do not cover, widened bytes for example, goes through ReadFieldValue. False stands for a
  // null value throughout.
  if (Data->IsPlainRead(desc)) return Data->ReadPlainField(desc, recBuf, buffer);
  if (Data->IsPlainText(desc)) return Data->ReadPlainText(desc, recBuf, buffer);
  if (Data->IsPlainDateTime(desc)) return Data->ReadPlainDateTime(desc, recBuf, buffer);
  return ReadFieldValue(Data, field, desc, recBuf, buffer);
}

bool TMemDataSet::GetStoredDateTime(TField* field, TDateTime& value) {
  TRecordBuffer recBuf = nullptr;
  // The descriptor is looked up after GetActiveRecBuf has found a record, so a descriptor implies
  // a usable buffer.
  TFieldDesc* desc = field->GetFieldNo() > 0 && GetActiveRecBuf(recBuf) ? GetFieldDesc(field->GetFieldNo()) : nullptr;
  // False covers a null value, but also a field without a number, a nested column or a type
  // without a date or time. The caller cannot take it for null alone, and value is left untouched.
  if (!desc || desc->GetHasParent()) return false;
  const Word type = desc->GetDataType();
  if (type != dtDate && type != dtTime && type != dtDateTime) return false;
  if (Data->GetNull(desc, recBuf)) return false;
  Pointer lengthPtr = nullptr;
  Data->GetDateFromBuf(Data->GetDataBuf(recBuf, desc, lengthPtr), &value, false, dfDateTime);
  return true;
}

// Inline in the reads that take a data field's value from the store alone.
[[gnu::always_inline]] inline TFieldDesc* TMemDataSet::DataFieldDesc(TField* field, TRecordBuffer& recBuf) {
  const Integer fieldNo = field->GetFieldNo();
  // recBuf is left as the caller set it in this case, so it should start as null.
  if (fieldNo < 1) return nullptr;
  recBuf = ActiveRecBuf();
  return recBuf ? GetFieldDesc(fieldNo) : nullptr;
}

bool TMemDataSet::GetFieldText(TField* field, std::string_view& text, bool& isNull) {
  TRecordBuffer recBuf = nullptr;
  // The quick browsing path is tried first, then the general one, and a descriptor from either has
  // to pass IsPlainText.
  TFieldDesc* desc = BrowsePlainDesc(field, TFieldDesc::pkText, recBuf);
  if (!desc) desc = DataFieldDesc(field, recBuf);
  // False means the text cannot be given this way, not that it is null. text and isNull are then
  // not set, and the caller reads the field by the ordinary route.
  if (!desc || !Data->IsPlainText(desc)) return false;
  // text is a view and not a copy, so it may be used just as long as the bytes behind it stay
  // unchanged.
  isNull = !Data->ViewPlainText(desc, recBuf, text);
  return true;
}

bool TMemDataSet::GetCalcFieldData(TField* field, TRecordBuffer recBuf, void* buffer) {
  switch (GetState()) {
    case dsBrowse:
    case dsEdit:
    case dsInsert:
    case dsCalcFields:
    case dsFilter:
    case dsBlockRead:
      break;
    default:
      // In the other states, such as old and new values or setting a key, a calculated field reads
      // as null.
      return false;
  }
  if (FCreateCalcFieldDescs) {
    TFieldDesc* desc = nullptr;
    for (const TCalcFieldDescMapping& mapping : FCalcFieldsMapping)
      if (mapping.Field == field) desc = mapping.FieldDesc;
    // Fields without a mapping are looked up by the rules of GetFieldDesc, which may find nothing
    // and so give null.
    if (!desc) desc = GetFieldDesc(field);
    return desc && ReadFieldValue(Data, field, desc, recBuf, buffer);
  }
  // Calculated values follow the record, each as one flag byte and then its data. With a record of
  // 100 bytes and a field offset of 8, the flag is at 108 and the value starts at 109.
  const Byte* slot = recBuf + Data->GetRecordSize() + field->GetOffset();
  const bool present = slot[0] != 0;
  if (present && buffer) std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field->GetDataSize()));
  return present;
}

// Source and destination are the same memory. For ftBCD the result is a whole TBcd, larger than
// the 8 bytes read, so the buffer must have room for it.
void TMemDataSet::ConvertInPlace(TField* field, void* buffer) {
  const TFieldType type = field->GetDataType();
  if (type == ftSmallint || type == ftWord || type == ftBCD) InternalDataConvert(field, buffer, buffer, true);
}

bool TMemDataSet::GetFieldData(Integer fieldNo, void* buffer) {
  TField* field = FieldByNumber(fieldNo);
  if (!field) return false;
  const bool result = GetFieldData(field, buffer);
  if (result && buffer) ConvertInPlace(field, buffer);
  return result;
}

bool TMemDataSet::GetFieldData(TField* field, TValueBuffer& buffer) {
  // An empty buffer becomes a null pointer, and the call then just tells whether the field has a
  // value.
  void* data = buffer.empty() ? nullptr : buffer.data();
  const bool result = GetFieldData(field, data);
  if (result && data) ConvertInPlace(field, data);
  return result;
}

bool TMemDataSet::GetFieldData(TField* field, TValueBuffer& buffer, bool nativeFormat) {
  const TFieldType type = field->GetDataType();
  // Wide strings are passed on as native whatever the caller asked for, which keeps the base class
  // from converting them.
  if (type == ftWideString && !buffer.empty()) return inherited::GetFieldData(field, buffer, true);
  // These three types are read as the store holds them, without the conversion in place that the
  // two-argument form adds.
  if (type == ftSmallint || type == ftWord || type == ftBCD)
    return GetFieldData(field, buffer.empty() ? nullptr : static_cast<void*>(buffer.data()));
  return inherited::GetFieldData(field, buffer, nativeFormat);
}

bool TMemDataSet::GetFieldData(TField* field, void* buffer, bool nativeFormat) {
  const TFieldType type = field->GetDataType();
  if (type == ftWideString && buffer) nativeFormat = true;
  // The framework's form reads native values itself.
  if (nativeFormat || !buffer || !HasNativeFormat(type)) return GetFieldData(field, buffer);
  // A plain date-time column gives its TDateTime at once, as its milliseconds convert back.
  if (type == ftDateTime) {
    TRecordBuffer recBuf = nullptr;
    TFieldDesc* desc = BrowsePlainDesc(field, TFieldDesc::pkDateTime, recBuf);
    // A date-time descriptor without a plain layout is dropped here, so the field falls through to
    // the converting read.
    if (!desc && (desc = DataFieldDesc(field, recBuf)) && !Data->IsPlainDateTime(desc)) desc = nullptr;
    if (desc) return Data->ReadPlainDateTimeValue(desc, recBuf, buffer);
  }
  return GetConvertedFieldData(field, buffer);
}

// TDataSet's read of the native value and its conversion, the value held on the stack when it
// fits there (the native forms take at most a TBcd). Out of line: the reads above need no frame
// of its size.
[[gnu::noinline]] bool TMemDataSet::GetConvertedFieldData(TField* field, void* buffer) {
  Byte native[sizeof(TBcd)] = {};
  // Larger values go to the base class, which provides its own buffer.
  if (std::size_t(field->GetDataSize()) > sizeof native) return inherited::GetFieldData(field, buffer, false);
  // For a null value the caller's buffer is left as it was.
  if (!GetFieldData(field, native)) return false;
  DataConvert(field, native, buffer, false);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Writing values

Word TMemDataSet::PrepareValueBuffer(TField* field, const void* buffer) {
  // The length goes to the store with the value. Null and the types of fixed size give 0.
  if (!buffer) return 0;
  switch (field->GetDataType()) {
    case ftString:
    case ftGuid:
      return static_cast<Word>(std::strlen(static_cast<const char*>(buffer)));
    case ftWideString: {
      std::size_t n = 0;
      const auto* text = static_cast<const Byte*>(buffer);
      while (Marshal::ReadUInt16(text, static_cast<Integer>(2 * n)) != 0) ++n;
      return static_cast<Word>(n);
    }
    case ftBytes:
      return static_cast<Word>(field->GetSize());
    case ftVarBytes:
      // Such a value starts with its own 16-bit length, so the field's size is not used.
      return Marshal::ReadUInt16(buffer);
    default:
      return 0;
  }
}

void TMemDataSet::SetFieldData(TField* field, const void* buffer) {
  InternalSetFieldData(field, buffer, PrepareValueBuffer(field, buffer));
}

void TMemDataSet::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  const TFieldType type = field->GetDataType();
  // These types go to the store in the form the caller gives, and the base class's conversion is
  // passed over.
  if (type == ftBCD || type == ftBytes || type == ftFMTBcd) {
    SetFieldData(field, buffer);
    return;
  }
  inherited::SetFieldData(field, buffer, nativeFormat);
}

void TMemDataSet::SetFieldData(TField* field, const TValueBuffer& buffer, bool nativeFormat) {
  const TFieldType type = field->GetDataType();
  if (type == ftBytes) {
    // The length is that of the caller's buffer and not the field's size, so a shorter value keeps
    // its true length.
    InternalSetFieldData(field, buffer.empty() ? nullptr : buffer.data(), static_cast<Word>(buffer.size()));
    return;
  }
  if (type == ftBCD || type == ftFMTBcd) {
    SetFieldData(field, buffer.empty() ? nullptr : static_cast<const void*>(buffer.data()));
    return;
  }
  inherited::SetFieldData(field, buffer, nativeFormat);
}

void TMemDataSet::InternalSetFieldData(TField* field, const void* buffer, Word bufferLen) {
  const TDataSetState state = GetState();
  // Both errors are raised before anything is written, first for a state that allows no writing
  // and then for a state without a record.
  if (!IsWriteState(state)) DatabaseError(SNotEditing, this);
  TRecordBuffer recBuf = nullptr;
  GetActiveRecBuf(recBuf);
  if (!recBuf) DatabaseError(SNotEditing, this);
  if (field->GetFieldNo() < 1) {
    if (FCreateCalcFieldDescs) {
      TFieldDesc* desc = nullptr;
      for (const TCalcFieldDescMapping& mapping : FCalcFieldsMapping)
        if (mapping.Field == field) desc = mapping.FieldDesc;
      if (!desc) desc = GetFieldDesc(field);
      if (desc) WriteFieldValue(Data, field, desc, recBuf, buffer, bufferLen);
    } else {
      // The same layout that GetCalcFieldData reads: a flag byte and then the value. Writing null
      // clears the flag and leaves the old bytes behind it.
      Byte* slot = recBuf + Data->GetRecordSize() + field->GetOffset();
      slot[0] = buffer ? 1 : 0;
      if (buffer) std::memcpy(slot + 1, buffer, static_cast<std::size_t>(field->GetDataSize()));
    }
  } else {
    // Handlers that calculate fields may write the calculated ones but not the data of the record.
    if (state == dsCalcFields) DatabaseError(SNotEditing, this);
    // A read-only field can still take a range bound, a filter value or its own default
    // expression.
    if (field->GetReadOnly() && state != dsSetKey && state != dsFilter && !FInSettingDefaultExpressionValues)
      DatabaseErrorFmt(SFieldReadOnly, {field->GetDisplayName()}, this);
    // Validation may throw, so it runs before the record is touched.
    field->Validate(buffer);
    if (field->GetFieldKind() != fkInternalCalc)
      WriteFieldValue(Data, field, GetFieldDesc(field->GetFieldNo()), recBuf, buffer, bufferLen);
  }
  // The base class answers this event by marking the record modified and updating the calculated
  // fields, which is not wanted while calculating, filtering or setting new values.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<NativeInt>(field));
}

// True means the conversion is done, and false tells DataConvert to let the base class do it.
bool TMemDataSet::InternalDataConvert(TField* field, const void* source, void* dest, bool toNative) {
  switch (field->GetDataType()) {
    case ftSmallint:
    case ftWord:
      if (toNative) {
        TFieldDesc* desc = GetFieldDesc(field);
        // The column fills one byte while the field reads 16 bits, so the upper byte is cleared of
        // whatever the buffer held.
        if (desc && desc->GetSize() == 1 && dest) static_cast<Byte*>(dest)[1] = 0;
      }
      return true;
    case ftBCD:
      if (toNative) {
        if (!source) return true;
        // The value is read in full before dest is written, so both may be the same buffer. The
        // raw number counts ten-thousandths: 123400 stands for 12.34.
        const Currency value = Currency::FromRaw(Marshal::ReadInt64(source));
        TBcd bcd = NullBcd;
        const bool ok = CurrToBCD(value, bcd, 32, field->GetSize());
        std::memcpy(dest, &bcd, sizeof(bcd));
        return ok;
      }
      // memmove allows the two buffers to overlap.
      std::memmove(dest, source, 8);
      return true;
    case ftDate:
    case ftTime:
      if (toNative) {
        if (field->GetDataType() == ftDate) return false;
        // The native time is in milliseconds since midnight, so 0.25 of a day gives 21600000,
        // which is six in the morning.
        const TTimeStamp ts = DateTimeToTimeStamp(Marshal::ReadDouble(source));
        Marshal::WriteInt32(dest, ts.Time);
        return true;
      }
      if (TFieldDesc* desc = GetFieldDesc(field); desc && desc->GetMapDataType() == dtDateTime) {
        // A date-time column seen as a date or a time: keep the part the field shows.
        const TTimeStamp ts = MSecsToTimeStamp(Marshal::ReadDouble(source));
        const Integer part = field->GetDataType() == ftDate ? ts.Date : ts.Time;
        // The part is written over the source, which must therefore be writable, and false then
        // lets the base class convert it. A value of 194400000 ms splits into day 2 and time
        // 21600000, and a time field keeps the second number.
        Marshal::WriteInt32(const_cast<void*>(source), part);
      }
      return false;
    default:
      return false;
  }
}

void TMemDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  if (!InternalDataConvert(field, source, dest, toNative)) inherited::DataConvert(field, source, dest, toNative);
}

void TMemDataSet::ClearCalcFields(TRecordBuffer buffer) {
  if (!FCreateCalcFieldDescs) {
    // Zero in a flag byte means null, so clearing the whole area sets all the calculated values to
    // null.
    std::memset(buffer + Data->GetRecordSize(), 0, static_cast<std::size_t>(GetCalcFieldsSize()));
    return;
  }
  TFieldDescs* descs = Data->GetFields();
  // With descriptors the store knows how null is marked, so each field that is not plain data is
  // set through it.
  for (Integer i = 0; i < descs->GetCount(); ++i)
    if (descs->GetItems(i)->GetFieldDescKind() != fdkData) Data->SetNull(descs->GetItems(i), buffer, true);
}

TUpdateStatus TMemDataSet::UpdateStatus() {
  if (!FCachedUpdates || IsEmpty()) return usUnmodified;
  // While fields are calculated the record in question is in the calc buffer, which need not be
  // the active row.
  TRecordBuffer buffer = GetState() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return ReadRecInfo(buffer).UpdateStatus;
}

Variant TMemDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  // A record being inserted has no earlier version, so its old values are null.
  if (state == dsOldValue && GetState() == dsInsert) return Null();
  return inherited::GetStateFieldValue(state, field);
}

// ---------------------------------------------------------------------------------------------
// Editing

void TMemDataSet::InternalEdit() {
  // The copy from a deferred post belongs to the edit before this one, and would otherwise be
  // taken for the old values.
  FreeDeferredBuf();
  FInEditing = true;
  // The browsing references are given up before the store prepares the buffer for editing.
  FreeRefComplexFields(ActiveBuffer());
  Data->EditRecord(ActiveBuffer());
}

void TMemDataSet::InternalInsert() {
  FreeDeferredBuf();
  FInInserting = true;
}

void TMemDataSet::InternalInitRecord(TRecordBuffer buffer) {
  FreeRefComplexFields(buffer);
  Data->InitRecord(buffer);
  // The values are initialised first, and the objects for complex fields are then placed into the
  // fresh record. InternalCancel and CloseCursor free them if the insert is given up.
  if (Data->GetHasComplexFields()) Data->CreateComplexFields(buffer, true);
}

void TMemDataSet::InitRecord(TRecordBuffer buffer) {
  inherited::InitRecord(buffer);
  TRecInfo info = ReadRecInfo(buffer);
  // The record has no place in the store yet. The bfInserted flag below keeps InternalSetToRecord
  // from reading it from there.
  info.RecordNumber = -1;
  info.UpdateStatus = usInserted;
  info.BookmarkFlag = bfInserted;
  WriteRecInfo(buffer, info);
  // Clears the shared old-value buffer, so that the new record does not show old values of another
  // one.
  Data->InitRecord(FOldRecBuf);
}

void TMemDataSet::DoOnNewRecord() {
  // Defaults are set before the inherited call fires the new record event, so a handler can
  // replace them. The master's values come last and win over both.
  SetDefaultExpressionValues();
  inherited::DoOnNewRecord();
  // A new detail record takes the master's link values, so that the link still shows it once it
  // is posted.
  TDataSet* master = GetMasterDataSet();
  // Without an open master and fields linked on both sides there is nothing to copy.
  if (!master || !master->GetActive() || FMasterFields.IsEmpty() || FDetailFields.IsEmpty()) return;
  for (const auto& [masterName, detailName] : GetLinkedFieldNames()) {
    TField* masterField = master->FindField(masterName);
    TField* detailField = FindField(detailName);
    if (!masterField || !detailField || detailField->GetReadOnly()) continue;
    // The 64-bit value is copied as such. A null master value takes the Assign branch instead.
    if (detailField->Is<TLargeintField>() && !masterField->GetIsNull()) {
      detailField->SetAsLargeInt(masterField->GetAsLargeInt());
    } else {
      detailField->Assign(masterField);
    }
  }
}

void TMemDataSet::SetDefaultExpressionValues() {
  // Lets InternalSetFieldData write defaults into read-only fields, and the guard ends that even
  // if one of them is refused.
  FInSettingDefaultExpressionValues = true;
  auto reset = Finally([this] { FInSettingDefaultExpressionValues = false; });
  for (Integer i = 0; i < GetFieldCount(); ++i) {
    TField* field = GetFields()->GetFields(i);
    const String& expression = field->GetDefaultExpression();
    if (expression.empty()) continue;
    // An expression of 'abc' in single quotes gives the text abc, while the old behaviour would
    // store the quotes too.
    field->SetAsString(DefaultExpressionOldBehavior ? expression : AnsiDequotedStr(expression, u'\''));
  }
}

void TMemDataSet::InternalPost() {
  // Neither an insert nor an edit is under way, so there is nothing to store.
  if (GetState() == dsBrowse || (!FInInserting && !FInEditing)) return;
  inherited::InternalPost();
  TRecordBuffer buffer = ActiveBuffer();
  // Both checks come before the store takes the record, so a throw leaves the flags set and the
  // edit can be corrected or cancelled.
  Data->CheckConstraints(buffer, Data->GetConstraints());
  Data->CheckConstraints(buffer, Data->GetFieldConstraints());
  for (Integer i = 0; i < GetFieldCount(); ++i) {
    // The class is asked only of blob fields: a cast of every field costs each post.
    TField* field = GetFields()->GetFields(i);
    auto* blobField = field->IsBlob() ? dynamic_cast<TBlobField*>(field) : nullptr;
    if (!blobField) continue;
    TFieldDesc* desc = GetFieldDesc(blobField);
    // A blob that can be rolled back has been changed during this edit, possibly without going
    // through its field, so the field is marked modified for the statement that follows.
    if (desc && desc->GetIsBlob() && Data->GetBlob(desc, buffer)->CanRollback()) blobField->SetModified(true);
  }
  if (GetState() == dsEdit) {
    Data->PostRecord(buffer);
    // The replaced blobs are let go after the store has accepted the record. Until then a cancel
    // still needs them to bring back the old values.
    ReleaseReplacedBlobs();
  } else {
    Data->InsertRecord(buffer);
  }
  FreeDeferredBuf();
  // The flags are cleared at the very end, so a failed post still counts as an edit in progress.
  FInInserting = false;
  FInEditing = false;
}

void TMemDataSet::Post() {
  inherited::Post();
  // The range or key being set is finished here by returning to browse state and telling the
  // listeners, clones included.
  if (GetState() == dsSetKey) {
    DataEvent(deCheckBrowseMode, 0);
    SetState(dsBrowse);
    DataEvent(deDataSetChange, 0);
  }
}

void TMemDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  if (append) {
    Data->AppendRecord(buffer);
  } else {
    Data->InsertRecord(buffer);
  }
}

void TMemDataSet::InternalDelete() {
  if (!GetCanDelete()) DatabaseError(SDataSetReadOnly, this);
  FreeRefComplexFields(ActiveBuffer());
  // Deleting in the middle of an edit drops that edit, so the stored record gets its own blobs
  // back before it is removed.
  if (FInEditing) RestoreReplacedBlobs(ActiveBuffer());
  Data->DeleteRecord();
  FInInserting = false;
  FInEditing = false;
}

void TMemDataSet::InternalCancel() {
  FreeDeferredBuf();
  // Kept in a local because the flag is cleared before the branch below needs it.
  const bool inserting = FInInserting;
  FInInserting = false;
  FInEditing = false;
  if (GetState() == dsEdit) {
    // The original blobs return to the buffer first, so that CancelRecord works on the record's
    // own values.
    RestoreReplacedBlobs(ActiveBuffer());
    Data->CancelRecord(ActiveBuffer());
  } else if (inserting && Data->GetHasComplexFields()) {
    // The objects made for the new record belong to no stored record, so nothing else would free
    // them.
    Data->FreeComplexFields(ActiveBuffer(), true);
  }
}

void TMemDataSet::Cancel() {
  if (!Data) return;
  // Without an edit or without complex fields no values are at risk, and the plain cancel is
  // enough.
  const bool keepCopy = (GetState() == dsEdit || GetState() == dsInsert) && Data->GetHasComplexFields();
  if (!keepCopy) {
    inherited::Cancel();
    return;
  }
  // The framework's cancel re-reads the record; the copy keeps the complex values of the edit
  // buffer alive until then.
  TRecordBuffer copy = AllocRecordBuffer();
  // Frees the bytes alone. FreeRecordBuffer would act on the reference flag copied from the active
  // buffer, and the copy's own references are dropped at the end of the method.
  auto release = Finally([&copy] { Marshal::FreeHGlobal(copy); });
  std::memcpy(copy, ActiveBuffer(), static_cast<std::size_t>(FRecBufSize));
  Data->AddRefComplexFields(copy, false);
  auto* memData = dynamic_cast<TMemData*>(Data);
  // Stores other than TMemData have no iteration, so -1 is just a placeholder and the copy is then
  // freed in every case.
  const Integer iteration = memData ? memData->GetRefreshIteration() : -1;
  inherited::Cancel();
  // A changed iteration shows that the store was refreshed during the cancel. The copy then names
  // values of the earlier load, and they are left alone.
  if (!(memData && memData->GetRefreshIteration() != iteration)) Data->FreeComplexFields(copy, true);
}

// ---------------------------------------------------------------------------------------------
// Lookup

Variant TMemDataSet::Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields) {
  if (GetActive() && GetFiltered()) {
    // The search sees the records the filter shows now.
    const TBookmark bookmark = GetBookmark();
    // Settles a pending edit before the records are filtered again.
    CheckBrowseMode();
    CursorPosChanged();
    UpdateCursorPos();
    Data->FilterUpdated();
    Resync(TResyncMode{});
    // The record may no longer pass the filter, in which case the bookmark cannot be reached and
    // the first record is taken.
    try {
      GotoBookmark(bookmark);
    } catch (const Exception&) {
      First();
    }
  }
  if (!LocateRecord(keyFields, keyValues, TLocateExOptions{}, true)) return Null();
  // In this state the fields read from the calc buffer, so the found record is read and its
  // calculated fields worked out without making it the active one.
  const TDataSetState oldState = SetTempState(dsCalcFields);
  auto restore = Finally([&] { RestoreState(oldState); });
  CalculateFields(TempBuffer());
  return GetFieldValues(resultFields);
}

// ---------------------------------------------------------------------------------------------
// Deferred post

void TMemDataSet::DeferredPost() {
  // With cached updates nothing goes to the database before ApplyUpdates, so there is nothing to
  // send early.
  if (FCachedUpdates) return;
  // Brings the text still held by controls into the fields, which the checks and the statement
  // below rely on.
  UpdateRecord();
  if (GetState() != dsEdit && GetState() != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  // The usual check belongs to a real post, which does not happen here: the record is sent to the
  // database while the dataset stays in its edit or insert state.
  for (Integer i = 0; i < GetFieldCount(); ++i) {
    TField* field = GetFields()->GetFields(i);
    if (field->GetFieldKind() == fkData && field->GetRequired() && !field->GetReadOnly() && field->GetIsNull()) {
      field->FocusControl();
      DatabaseErrorFmt(SFieldRequired, {field->GetDisplayName()});
    }
  }
  UpdateCursorPos();
  InternalDeferredPost();
  // The buffer from an earlier deferred post is used again, once its complex values are freed.
  if (!FOldDeferredPostBuf) {
    FOldDeferredPostBuf = AllocRecordBuffer();
  } else {
    Data->FreeComplexFields(FOldDeferredPostBuf, true);
  }
  // The plain copy also duplicates the pointers to the active buffer's complex values. The two
  // calls after it give the copy objects of its own and then fill them, so later edits do not
  // change the old values.
  std::memcpy(FOldDeferredPostBuf, ActiveBuffer(), static_cast<std::size_t>(FRecBufSize));
  Data->CreateComplexFields(FOldDeferredPostBuf, true);
  Data->CopyComplexFields(ActiveBuffer(), FOldDeferredPostBuf, true);
  // From now on GetOldRecBuf returns this copy, and an insert is sent as an update. It is set
  // after the statement has succeeded and the copy is complete.
  FInDeferredPost = true;
}

void TMemDataSet::InternalDeferredPost() {
  if (GetState() == dsEdit) {
    DoPerformUpdate();
  } else {
    DoPerformAppend();
  }
}

void TMemDataSet::FreeDeferredBuf() {
  // The flag goes first, so GetOldRecBuf never returns a buffer that is being freed.
  FInDeferredPost = false;
  if (!FOldDeferredPostBuf) return;
  // The copy owns its complex values, so they are freed before the memory that points to them.
  Data->FreeComplexFields(FOldDeferredPostBuf, true);
  Marshal::FreeHGlobal(FOldDeferredPostBuf);
  FOldDeferredPostBuf = nullptr;
}

void TMemDataSet::DoPerformAppend() {
  // The row already exists in the database. If an inserted record is posted as deferred and then
  // posted for good, the first call runs PerformAppend and the second PerformUpdate.
  if (FInDeferredPost) {
    DoPerformUpdate();
  } else {
    Perform(&TDataSetUpdater::PerformAppend);
  }
}

void TMemDataSet::DoPerformDelete() { Perform(&TDataSetUpdater::PerformDelete); }

void TMemDataSet::DoPerformUpdate() { Perform(&TDataSetUpdater::PerformUpdate); }

void TMemDataSet::Perform(bool (TDataSetUpdater::*operation)()) {
  // With local updates the changes stay in the store, and no statement is sent.
  if (FLocalUpdate) return;
  // Makes sure there is a service of the right class, so the updater below can be used without a
  // test.
  CheckDataSetService();
  const bool modified = GetModified();
  (FDataSetService->GetUpdater()->*operation)();
  // Running a statement may touch the modified flag, which should still describe the user's edit.
  SetModified(modified);
}

// ---------------------------------------------------------------------------------------------
// Constraints

void TMemDataSet::CreateConstraints() {
  // A clone works on the store data of its source, whose constraints already apply.
  if (!Data || !Data->GetActive() || Data->GetCloned()) return;
  TNxObjectList* constraints = Data->GetConstraints();
  // The list is built from nothing each time, so calling this after every open and refresh does
  // not add duplicates.
  constraints->Clear();
  for (Integer i = 0; i < GetConstraints()->GetCount(); ++i) {
    TCheckConstraint* item = GetConstraints()->GetItems(i);
    if (item->GetCustomConstraint().empty()) continue;
    constraints->Add(new TConstraint(Data, item->GetCustomConstraint(), item->GetErrorMessage(), true));
  }
  TNxObjectList* fieldConstraints = Data->GetFieldConstraints();
  fieldConstraints->Clear();
  for (Integer i = 0; i < GetFieldCount(); ++i) {
    TField* field = GetFields()->GetFields(i);
    // Calculated fields have no number, and a number past the last descriptor has no column to
    // check.
    if (field->GetFieldNo() < 1 || field->GetFieldNo() > Data->GetFields()->GetCount()) continue;
    TFieldDesc* desc = GetFieldDesc(field->GetFieldNo());
    if (field->GetCustomConstraint().empty()) {
      // A descriptor may still point to a constraint from the last run, which the cleared list no
      // longer holds.
      desc->SetCustomConstraint(nullptr);
      continue;
    }
    auto* constraint =
        new TFieldConstraint(Data, field->GetCustomConstraint(), field->GetConstraintErrorMessage(), desc, true);
    // The descriptor and the list share one object, so both must be renewed together.
    desc->SetCustomConstraint(constraint);
    fieldConstraints->Add(constraint);
  }
}
