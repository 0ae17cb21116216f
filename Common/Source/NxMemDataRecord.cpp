// Record layout and field access of record sets.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "NxMemData.h"
#include "NxMemUtils.h"
#include "PlDateUtils.h"
#include "PlExceptions.h"

Double DoubleValueDelta = 0;
Single SingleValueDelta = 0;
Double DateTimeValueDelta = 1.15e-08;

namespace {

bool IsDataSlot(TFieldDesc* field) { return field->GetFieldDescKind() != fdkCalculated && !field->GetHasParent(); }

Integer RoundUpToEven(Integer value) { return value + (value & 1); }

// Places the slot at `offset` (a wide string at an even one) and returns the bytes it takes.
Integer PlaceSlot(TFieldDesc* field, Integer offset) {
  Integer pad = 0;
  if (field->GetDataType() == dtWideString && (offset & 1) != 0) pad = 1;
  field->SetOffset(offset + pad);
  field->SetDataOffset(field->GetOffset() + (field->GetHasValueLen() ? 2 : 0));
  return field->GetSize() + pad;
}

Word SlotLength(Pointer recBuf, TFieldDesc* field) {
  return field->GetHasValueLen() ? Marshal::ReadUInt16(recBuf, field->GetOffset()) : Word(0);
}

// Readers and writers of one character of the three text forms.
struct AnsiUnits {
  static Word Get(const void* p, Integer i) { return Marshal::ReadByte(p, i); }
  static void Put(void* p, Integer i, Word c) { Marshal::WriteByte(p, i, Byte(c)); }
};
struct UnicodeUnits {
  static Word Get(const void* p, Integer i) { return Marshal::ReadUInt16(p, 2 * i); }
  static void Put(void* p, Integer i, Word c) { Marshal::WriteUInt16(p, 2 * i, c); }
};
struct BigEndianUnits {
  static Word Get(const void* p, Integer i) {
    const Byte* b = static_cast<const Byte*>(p) + 2 * i;
    return Word((b[0] << 8) | b[1]);
  }
  static void Put(void* p, Integer i, Word c) {
    Byte* b = static_cast<Byte*>(p) + 2 * i;
    b[0] = Byte(c >> 8);
    b[1] = Byte(c);
  }
};

constexpr Word CR = 13, LF = 10;

template <class Units>
Integer AddCarriageReturns(const void* source, Integer sourceLen, void* dest, Integer destLen) {
  Integer out = 0;
  for (Integer i = 0; i < sourceLen && out < destLen; ++i) {
    const Word c = Units::Get(source, i);
    if (c == 0) break;
    if (c == LF && (i == 0 || Units::Get(source, i - 1) != CR)) {
      Units::Put(dest, out++, CR);
      if (out == destLen) break;
    }
    Units::Put(dest, out++, c);
  }
  Units::Put(dest, out, 0);
  return out;
}

template <class Units>
Integer RemoveCarriageReturns(const void* source, Integer sourceLen, void* dest, Integer destLen) {
  Integer out = 0;
  for (Integer i = 0; i < sourceLen && out < destLen; ++i) {
    const Word c = Units::Get(source, i);
    if (c == CR && i + 1 < sourceLen && Units::Get(source, i + 1) == LF) continue;
    Units::Put(dest, out++, c);
  }
  Units::Put(dest, out, 0);
  return out;
}

// A slot of a fixed-size value; the common widths are copied without a call.
void CopySlot(void* dest, const void* data, Integer size) {
  switch (size) {
    case 8: std::memcpy(dest, data, 8); break;
    case 4: std::memcpy(dest, data, 4); break;
    case 2: std::memcpy(dest, data, 2); break;
    default: std::memcpy(dest, data, size_t(size)); break;
  }
}

}  // namespace

Integer AddCarriageReturnsString(const void* source, Integer sourceLen, void* dest, Integer destLen) {
  return AddCarriageReturns<AnsiUnits>(source, sourceLen, dest, destLen);
}
Integer RemoveCarriageReturnsString(const void* source, Integer sourceLen, void* dest, Integer destLen) {
  return RemoveCarriageReturns<AnsiUnits>(source, sourceLen, dest, destLen);
}
Integer AddCarriageReturnsUnicode(const void* source, Integer sourceLen, void* dest, Integer destLen) {
  return AddCarriageReturns<UnicodeUnits>(source, sourceLen, dest, destLen);
}
Integer RemoveCarriageReturnsUnicode(const void* source, Integer sourceLen, void* dest, Integer destLen) {
  return RemoveCarriageReturns<UnicodeUnits>(source, sourceLen, dest, destLen);
}
Integer AddCarriageReturnsBigEndian(const void* source, Integer sourceLen, void* dest, Integer destLen) {
  return AddCarriageReturns<BigEndianUnits>(source, sourceLen, dest, destLen);
}
Integer RemoveCarriageReturnsBigEndian(const void* source, Integer sourceLen, void* dest, Integer destLen) {
  return RemoveCarriageReturns<BigEndianUnits>(source, sourceLen, dest, destLen);
}

// TData: lifetime and layout

Double TData::RoundToScale(Double value, Integer scale) {
  if (scale <= 0 || value == 0 || std::fpclassify(value) == FP_SUBNORMAL || std::ilogb(value) > 49) return value;
  const Double factor = std::pow(10.0, scale);
  const Double product = value * factor;
  if (product == std::trunc(product)) return value;
  return (value > 0 ? std::trunc(product + 0.5) : std::trunc(product - 0.5)) / factor;
}


void TData::InitRecordSize() {
  FIndicatorItemSize = GetIndicatorItemSize();
  FDataSize = 0;
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    TFieldDesc* field = FFields->GetItems(i);
    if (IsDataSlot(field)) FDataSize += PlaceSlot(field, FDataSize);
  }
  FRecordSize = RoundUpToEven(FDataSize + GetIndicatorSize());
}

void TData::InitCalcDataSize() {
  FCalcDataSize = 0;
  FHasCachedFields = false;
  Integer count = 0;
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    TFieldDesc* field = FFields->GetItems(i);
    if (field->GetFieldDescKind() == fdkCached) FHasCachedFields = true;
    if (field->GetFieldDescKind() != fdkCalculated) continue;
    FCalcDataSize += PlaceSlot(field, FRecordSize + FCalcDataSize);
    field->SetActualFieldNo(++count);
  }
  FCalcRecordSize = FCalcDataSize + count * GetIndicatorItemSize();
  if (FCalcRecordSize > 0) FCalcRecordSize = RoundUpToEven(FCalcRecordSize);
}

Integer TData::GetIndicatorSize() const { return FFields->GetCount() * GetIndicatorItemSize(); }

TFieldDesc* TData::FindField(const String& name) const { return FFields->FindField(name); }

TFieldDesc* TData::FieldByName(const String& name) const { return FFields->FieldByName(name); }

bool TData::HasFields(const std::set<Word>& dataTypes) const {
  for (Integer i = 0; i < FFields->GetCount(); ++i)
    if (dataTypes.count(FFields->GetItems(i)->GetDataType()) != 0) return true;
  return false;
}

bool TData::IsEqualDataType(TFieldDesc* field1, TFieldDesc* field2) const {
  if (field1->GetDataType() != field2->GetDataType() || field1->GetIsBlob()) return false;
  return field1->GetDataType() != dtBytes || field1->GetLength() == field2->GetLength();
}

void TData::AllocRecBuf(Pointer& recBuf) const { recBuf = Marshal::AllocHGlobal(FRecordSize); }

void TData::FreeRecBuf(Pointer recBuf) const { Marshal::FreeHGlobal(recBuf); }

void TData::InitRecord(Pointer recBuf) {
  if (FHasComplexFields) std::memset(recBuf, 0, size_t(FRecordSize));
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    TFieldDesc* field = FFields->GetItems(i);
    if (IsDataSlot(field)) SetNull(field, recBuf, true);
  }
}

// TData: null indicators

Integer TData::IndicatorOffset(TFieldDesc* field) const { return IndicatorOffset(field, IndicatorItemSize()); }

bool TData::ClearNullOfFilledBlob(TFieldDesc* field, Pointer recBuf) {
  auto* blob = static_cast<TBlob*>(InternalGetObject(static_cast<Byte*>(recBuf) + field->GetDataOffset()));
  if (!blob || blob->GetSize() == 0) return false;
  SetNull(field, recBuf, false);
  return true;
}

void TData::SetNull(TFieldDesc* field, Pointer recBuf, bool value) {
  if (field->GetHasParent()) {
    PutChildField(field, recBuf, nullptr, 0);
    return;
  }
  const Integer itemSize = IndicatorItemSize();
  const Integer offset = IndicatorOffset(field, itemSize);
  if (itemSize == 2) {
    Marshal::WriteInt16(recBuf, offset, value ? -1 : 0);
  } else {
    Marshal::WriteByte(recBuf, offset, value ? 1 : 0);
  }
  if (value && field->GetIsBlob()) {
    auto* blob = static_cast<TBlob*>(InternalGetObject(static_cast<Byte*>(recBuf) + field->GetDataOffset()));
    if (blob) blob->Clear();
  }
}

// TData: reading values

void TData::GetField(TFieldDesc* field, Pointer recBuf, Pointer dest, Word& destLen, bool needConvert,
                     bool& isBlank) {
  destLen = 0;
  isBlank = GetNull(field, recBuf);
  if (!dest) return;
  const Word dataType = field->GetDataType();
  if (isBlank && !(field->GetIsComplex() && dataType != dtExtString && dataType != dtExtWideString &&
                   dataType != dtExtVarBytes && dataType != dtVariant))
    return;

  if (field->GetHasParent()) {
    Pointer value = nullptr;
    bool native = true;
    bool childBlank = false;
    GetChildField(field, recBuf, value, destLen, childBlank, native);
    if (value) {
      GetFieldData(field, value, destLen, dest, needConvert);
      if (!native) Marshal::FreeHGlobal(value);
    }
  } else {
    destLen = SlotLength(recBuf, field);
    GetFieldData(field, static_cast<Byte*>(recBuf) + field->GetDataOffset(), destLen, dest, needConvert);
  }

  if (isBlank || destLen == 0) return;
  const bool trim = field->GetFixed() ? FTrimFixedChar : FTrimVarChar;
  switch (field->GetMapDataType()) {
    case dtString:
    case dtExtString:
      if (trim) destLen = Word(StrTrim(static_cast<AnsiChar*>(dest), destLen));
      break;
    case dtWideString:
    case dtExtWideString:
      if (trim) destLen = Word(StrTrimW(static_cast<WideChar*>(dest), destLen));
      break;
    case dtBytes:
      if (destLen < field->GetMapLength())
        std::memset(static_cast<Byte*>(dest) + destLen, 0, size_t(field->GetMapLength() - destLen));
      break;
    default:
      break;
  }
}

bool TData::ReadPlainText(TFieldDesc* field, Pointer recBuf, Pointer dest) const {
  const auto* rec = static_cast<const Byte*>(recBuf);
  if (PlainIsNull(rec, field)) return false;
  if (!dest) return true;
  auto* out = static_cast<AnsiChar*>(dest);
  const Word len = SlotLength(recBuf, field);
  const Byte* slot = rec + field->GetDataOffset();
  if (len > 0) std::memcpy(out, field->GetDataType() == dtString ? slot : Marshal::ReadIntPtr(slot), len);
  out[len] = 0;
  if (len > 0 && (field->GetFixed() ? FTrimFixedChar : FTrimVarChar)) StrTrim(out, len);
  return true;
}

bool TData::ReadPlainDateTime(TFieldDesc* field, Pointer recBuf, Pointer dest) {
  auto* rec = static_cast<Byte*>(recBuf);
  if (PlainIsNull(rec, field)) return false;
  if (dest) GetDateFromBuf(rec + field->GetDataOffset(), dest, false, dfMSecs);
  return true;
}

void TData::GetFieldData(TFieldDesc* field, Pointer data, Word& dataLen, Pointer dest, bool) {
  Byte* out = static_cast<Byte*>(dest);
  switch (field->GetDataType()) {
    case dtString:
    case dtExtString: {
      const void* source = field->GetDataType() == dtString ? data : Marshal::ReadIntPtr(data);
      if (NeedConvertEOL()) {
        dataLen = Word(AddCarriageReturnsString(source, dataLen, dest, field->GetLength()));
      } else {
        if (dataLen > 0) std::memcpy(out, source, dataLen);
        out[dataLen] = 0;
      }
      break;
    }
    case dtWideString:
    case dtExtWideString: {
      const void* source = field->GetDataType() == dtWideString ? data : Marshal::ReadIntPtr(data);
      if (NeedConvertEOL()) {
        dataLen = Word(AddCarriageReturnsUnicode(source, dataLen, dest, field->GetLength()));
      } else {
        if (dataLen > 0) std::memcpy(out, source, size_t(2 * dataLen));
        Marshal::WriteUInt16(out, 2 * dataLen, 0);
      }
      break;
    }
    case dtUInt32:
      std::memcpy(out, data, 4);
      break;
    case dtFMTBCD:
      std::memcpy(out, data, 34);
      break;
    case dtDate:
      GetDateFromBuf(data, dest, field->GetHasParent(), dfDate);
      break;
    case dtTime:
      GetDateFromBuf(data, dest, field->GetHasParent(), dfTime);
      break;
    case dtDateTime:
      GetDateFromBuf(data, dest, field->GetHasParent(), dfMSecs);
      break;
    case dtBytes:
      if (dataLen > 0) std::memcpy(out, data, dataLen);
      break;
    case dtVarBytes:
    case dtExtVarBytes: {
      const void* source = field->GetDataType() == dtVarBytes ? data : Marshal::ReadIntPtr(data);
      Marshal::WriteUInt16(out, dataLen);
      if (dataLen > 0) std::memcpy(out + 2, source, dataLen);
      break;
    }
    case dtGuid:
      if (dataLen > 0) std::memcpy(out, data, dataLen);
      out[dataLen] = 0;
      break;
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(InternalGetObject(data));
      *static_cast<Variant*>(dest) = obj ? obj->GetValue() : Variant();
      break;
    }
    default:
      CopySlot(out, data, field->GetSize());
      break;
  }
}

// TData: storing values

void TData::PutField(TFieldDesc* field, Pointer recBuf, Pointer valuePtr, Word valueLen, bool needConvert,
                     bool noRounding) {
  TFieldConstraint* constraint = field->GetCustomConstraint();
  if (constraint && !constraint->GetComplexConstraint())
    CheckConstraint(field, recBuf, valuePtr, valueLen, constraint);
  if (!valuePtr) {
    SetNull(field, recBuf, true);
    SetChanged(field, recBuf, true);
    return;
  }
  if (field->GetHasParent()) {
    PutChildField(field, recBuf, valuePtr, valueLen);
    return;
  }
  Pointer lenPtr = nullptr;
  Pointer data = GetDataBuf(recBuf, field, lenPtr);
  PutFieldData(field, data, lenPtr, valuePtr, valueLen, needConvert, noRounding);

  bool isNull = false;
  switch (field->GetDataType()) {
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
      isNull = lenPtr && Marshal::ReadUInt16(lenPtr) == 0 && (FSetEmptyStrToNull || FRequireEmptyStrToNull);
      break;
    default:
      break;
  }
  SetNull(field, recBuf, isNull);
  SetChanged(field, recBuf, true);
}

void TData::PutFieldData(TFieldDesc* field, Pointer data, Pointer dataLenPtr, Pointer valuePtr, Word valueLen, bool,
                         bool noRounding) {
  Byte* slot = static_cast<Byte*>(data);
  auto storeLen = [dataLenPtr](Word len) {
    if (dataLenPtr) Marshal::WriteUInt16(dataLenPtr, len);
  };
  const Word dataType = field->GetDataType();
  switch (dataType) {
    case dtString:
    case dtExtString: {
      const Word len = std::min(valueLen, field->GetLength());
      if (dataType == dtExtString) {
        FStringHeap->DisposeBuf(Marshal::ReadIntPtr(slot));
        Marshal::WriteIntPtr(slot, len > 0 ? FStringHeap->AllocStr(valuePtr, len) : nullptr);
      } else {
        if (len > 0) std::memcpy(slot, valuePtr, len);
        slot[len] = 0;
      }
      storeLen(len);
      break;
    }
    case dtWideString:
    case dtExtWideString: {
      const Word len = std::min(valueLen, field->GetLength());
      if (dataType == dtExtWideString) {
        FStringHeap->DisposeBuf(Marshal::ReadIntPtr(slot));
        Marshal::WriteIntPtr(slot, len > 0 ? FStringHeap->AllocWideStr(valuePtr, len) : nullptr);
      } else {
        if (len > 0) std::memcpy(slot, valuePtr, size_t(2 * len));
        Marshal::WriteUInt16(slot, 2 * len, 0);
      }
      storeLen(len);
      break;
    }
    case dtFloat: {
      const Double value = Marshal::ReadDouble(valuePtr);
      Marshal::WriteDouble(slot, noRounding ? value : RoundToScale(value, field->GetScale()));
      break;
    }
    case dtDate:
      PutDateToBuf(slot, valuePtr, field->GetHasParent(), dfDate);
      break;
    case dtTime:
      PutDateToBuf(slot, valuePtr, field->GetHasParent(), dfTime);
      break;
    case dtDateTime:
      PutDateToBuf(slot, valuePtr, field->GetHasParent(), dfMSecs);
      break;
    case dtBytes:
    case dtGuid: {
      const Word len = std::min(valueLen, field->GetLength());
      if (len > 0) std::memcpy(slot, valuePtr, len);
      if (dataType == dtGuid) slot[len] = 0;
      storeLen(len);
      break;
    }
    case dtVarBytes:
    case dtExtVarBytes: {
      if (!valuePtr) {
        // An inline slot may be shorter than 8 bytes: only the length is cleared there.
        if (dataType == dtExtVarBytes) {
          FStringHeap->DisposeBuf(Marshal::ReadIntPtr(slot));
          Marshal::WriteIntPtr(slot, nullptr);
        }
        storeLen(0);
        break;
      }
      const Word len = std::min(Marshal::ReadUInt16(valuePtr), field->GetLength());
      const Byte* bytes = static_cast<const Byte*>(valuePtr) + 2;
      Byte* target = slot;
      if (dataType == dtExtVarBytes) {
        FStringHeap->DisposeBuf(Marshal::ReadIntPtr(slot));
        target = static_cast<Byte*>(FStringHeap->NewBuf(len));
        Marshal::WriteIntPtr(slot, target);
      }
      if (len > 0) std::memcpy(target, bytes, len);
      storeLen(len);
      break;
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(InternalGetObject(slot));
      PL_ASSERT(obj != nullptr);
      Variant& source = *static_cast<Variant*>(valuePtr);
      obj->SetValue(source);
      source = Variant();
      break;
    }
    default:
      std::memcpy(slot, valuePtr, size_t(field->GetSize()));
      break;
  }
}

// TData: buffers of a field

Pointer TData::GetFieldBuf(Pointer recBuf, TFieldDesc* field, Word& dataLen, bool& isBlank, bool& nativeBuffer) {
  if (field->GetHasParent()) {
    Pointer value = nullptr;
    GetChildField(field, recBuf, value, dataLen, isBlank, nativeBuffer);
    return value;
  }
  isBlank = GetNull(field, recBuf);
  nativeBuffer = true;
  dataLen = SlotLength(recBuf, field);
  return static_cast<Byte*>(recBuf) + field->GetDataOffset();
}

Pointer TData::GetMappedFieldBuf(Pointer recBuf, TFieldDesc* field, Word& dataLen, Word& dataType, bool& hasParent,
                                 bool& isFixed, bool& isNull, bool& nativeBuffer) {
  dataType = field->GetDataType();
  hasParent = field->GetHasParent();
  isFixed = field->GetFixed();
  if (hasParent) {
    Pointer value = nullptr;
    GetChildField(field, recBuf, value, dataLen, isNull, nativeBuffer);
    return value;
  }
  dataLen = 0;
  nativeBuffer = true;
  isNull = GetNull(field, recBuf);
  if (isNull && !(field->GetIsComplex() && dataType != dtExtString && dataType != dtExtWideString &&
                  dataType != dtExtVarBytes))
    return nullptr;
  dataLen = SlotLength(recBuf, field);
  return GetMappedDataBuf(field, static_cast<Byte*>(recBuf) + field->GetDataOffset(), dataLen, dataType, hasParent,
                          isFixed, nativeBuffer);
}

Pointer TData::GetMappedDataBuf(TFieldDesc*, Pointer data, Word&, Word&, bool&, bool&, bool&) { return data; }

// TData: dates in buffers

void TData::GetDateFromBuf(Pointer buf, Pointer date, bool, TDateFormat format) {
  const TDateTime value = Marshal::ReadDouble(buf);
  switch (format) {
    case dfMSecs:
      Marshal::WriteDouble(date, DateTimeToMSecs(value));
      break;
    case dfDateTime:
      Marshal::WriteDouble(date, value);
      break;
    case dfTime:
      Marshal::WriteInt32(date, DateTimeToTimeStamp(value).Time);
      break;
    case dfDate:
      Marshal::WriteInt32(date, DateTimeToTimeStamp(value).Date);
      break;
  }
}

void TData::PutDateToBuf(Pointer buf, Pointer date, bool, TDateFormat format) {
  TDateTime value = 0;
  switch (format) {
    case dfMSecs:
      value = MSecsToDateTime(std::round(Marshal::ReadDouble(date)));
      break;
    case dfDateTime:
      value = Marshal::ReadDouble(date);
      break;
    case dfTime: {
      const TTimeStamp ts{Marshal::ReadInt32(date), 693594};
      value = TimeStampToDateTime(ts);
      break;
    }
    case dfDate: {
      const TTimeStamp ts{0, Marshal::ReadInt32(date)};
      value = TimeStampToDateTime(ts);
      break;
    }
  }
  Marshal::WriteDouble(buf, value);
}

// TData: attributes of object fields

void TData::GetChildFieldInfo(TFieldDesc* field, TFieldDesc*& rootField, String& attrName) const {
  attrName = field->GetName();
  TFieldDesc* parent = field->GetParentField();
  while (parent && parent->GetHasParent()) {
    attrName = parent->GetDataType() == dtArray ? parent->GetName() + attrName : parent->GetName() + u"." + attrName;
    parent = parent->GetParentField();
  }
  rootField = parent;
}

TDBObject* TData::RootObject(TFieldDesc* field, Pointer recBuf, String& attrName) const {
  TFieldDesc* root = nullptr;
  GetChildFieldInfo(field, root, attrName);
  if (!root) return nullptr;
  return static_cast<TDBObject*>(InternalGetObject(static_cast<Byte*>(recBuf) + root->GetDataOffset()));
}

void TData::GetChildField(TFieldDesc* field, Pointer recBuf, Pointer& valuePtr, Word& valueLen, bool& isBlank,
                          bool& nativeBuffer) {
  String attrName;
  TDBObject* obj = RootObject(field, recBuf, attrName);
  valuePtr = nullptr;
  valueLen = 0;
  isBlank = true;
  nativeBuffer = true;
  if (obj) obj->GetAttributeValue(attrName, valuePtr, valueLen, isBlank, nativeBuffer);
}

bool TData::GetChildFieldIsNull(TFieldDesc* field, Pointer recBuf) {
  String attrName;
  TDBObject* obj = RootObject(field, recBuf, attrName);
  return obj ? obj->GetAttrIsNull(attrName) : true;
}

void TData::PutChildField(TFieldDesc* field, Pointer recBuf, Pointer valuePtr, Word valueLen) {
  String attrName;
  if (TDBObject* obj = RootObject(field, recBuf, attrName)) obj->SetAttributeValue(attrName, valuePtr, valueLen);
}

TSharedObject* TData::InternalGetObject(const void* slot) {
  return static_cast<TSharedObject*>(Marshal::ReadIntPtr(slot));
}

TSharedObject* TData::InternalGetObject(TFieldDesc* field, Pointer recBuf) {
  Byte slot[8] = {};
  Word len = 0;
  bool isBlank = false;
  GetField(field, recBuf, slot, len, false, isBlank);
  return InternalGetObject(slot);
}

void TData::InternalSetObject(Pointer slot, TSharedObject* obj) { Marshal::WriteIntPtr(slot, obj->GetGCHandle()); }
