// Field values of record sets as variants.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "NxMemData.h"
#include "KyConsts.h"
#include "NxMemDataSteps.h"
#include "NxMemUtils.h"
#include "PlBcd.h"
#include "PlDateUtils.h"
#include "PlExceptions.h"
#include "PlExtended.h"
#include "PlNumText.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"

namespace {

// Text that a dtGuid value of length 0 reads as: 38 characters, braces included.
constexpr const char* ZeroGuid = "{00000000-0000-0000-0000-000000000000}";

// Builds a byte array with bounds 0 to count - 1. A count of 0 gives the bounds 0..-1, an empty
// array, and then neither the lock nor the copy runs, so bytes may be null.
Variant ByteArray(const void* bytes, Integer count) {
  Variant result = VarArrayCreate({0, count - 1}, varByte);
  if (count > 0) {
    std::memcpy(VarArrayLock(result), bytes, size_t(count));
    VarArrayUnlock(result);
  }
  return result;
}

// The elements of a one-dimensional byte array, checked as the stores need them.
Integer ByteArrayCount(const Variant& value) {
  // The type must match exactly: an array of another element type, or a plain string, fails here
  // before its bounds are read as a byte count.
  PL_ASSERT(value.VType() == (varArray | varByte));  // Invalid VType
  // Both bounds are inclusive and the lower one need not be 0: 0..4 and 1..5 both give 5.
  return VarArrayHighBound(value, 1) - VarArrayLowBound(value, 1) + 1;
}

// The count comes from ByteArrayCount, and dest must have room for it. An empty array is never
// locked.
void CopyByteArray(const Variant& value, void* dest, Integer count) {
  if (count <= 0) return;
  std::memcpy(dest, VarArrayLock(value), size_t(count));
  VarArrayUnlock(value);
}

// The integer kinds of at most 32 bits; IsIntegerKind adds the two 64-bit ones.
bool IsSmallIntegerKind(TVarType t) {
  return t == varSmallint || t == varInteger || t == varShortInt || t == varByte || t == varWord ||
         t == varLongWord;
}
bool IsIntegerKind(TVarType t) { return IsSmallIntegerKind(t) || t == varInt64 || t == varUInt64; }
// Currency counts as a float kind here, so storing a currency value in a floating-point field also
// passes through the rounding to the field's scale.
bool IsFloatKind(TVarType t) { return t == varSingle || t == varDouble || t == varCurrency; }
bool IsTextKind(TVarType t) { return t == varString || t == varUString || t == varOleStr; }

// The value for an integer field; text is parsed at 32 bits unless the field is wide.
Int64 IntegerOf(const Variant& value, bool wide) {
  // Numbers go through AsInt64 whatever the field's width, and the caller narrows the result.
  // Other kinds, such as Boolean or date variants, end in CannotConvertType, which always throws,
  // so no path leaves without a value.
  const TVarType t = value.VType();
  if (IsIntegerKind(t) || IsFloatKind(t)) return value.AsInt64();
  if (IsTextKind(t)) return wide ? StrToInt64(value.AsString()) : StrToInt(value.AsString());
  CannotConvertType();
}

}  // namespace

void CannotConvertType() { throw EConvertError(SCannotConvertType); }

// TData: reading

void TData::GetFieldAsVariant(TFieldDesc* field, Pointer recBuf, Variant& value, bool useRollback) {
  // The null flag decides first: for a null field the data bytes are not looked at.
  if (GetNull(field, recBuf)) {
    value = Null();
    return;
  }
  // The old content is dropped before the conversion, so if that throws the caller holds an empty
  // variant and not the previous field's value.
  if (!VarIsEmpty(value)) value = Variant();
  // A child field has no place of its own at recBuf plus an offset; GetChildField supplies its
  // address and length. The true passed on as hasParent matters only to the date and time cases of
  // GetDataAsVariant.
  if (field->GetHasParent()) {
    Pointer data = nullptr;
    Word len = 0;
    bool blank = false, native = true;
    GetChildField(field, recBuf, data, len, blank, native);
    GetDataAsVariant(data, len, field->GetDataType(), field->GetSubDataType(), true, field->GetFixed(), value,
                     useRollback);
    if (!native) Marshal::FreeHGlobal(data);
    return;
  }
  // A field with a value length keeps it as a 16-bit word at GetOffset, while its data starts at
  // GetDataOffset. Other fields pass 0, which the fixed-size types ignore.
  const Word len = field->GetHasValueLen() ? Marshal::ReadUInt16(recBuf, field->GetOffset()) : Word(0);
  GetDataAsVariant(static_cast<Byte*>(recBuf) + field->GetDataOffset(), len, field->GetDataType(),
                   field->GetSubDataType(), false, field->GetFixed(), value, useRollback);
}

// Converts one stored value by its data type. For the dtExt types the slot at data holds a pointer
// to the content, for blobs and variants an object reference, and for the rest the value itself.
// Values are copied out with memcpy or the Marshal readers, so the slot needs no particular
// alignment.
void TData::GetDataAsVariant(Pointer data, Word dataLen, Word dataType, Word, bool hasParent, bool isFixed,
                             Variant& value, bool useRollback) {
  // Trimming has separate switches for fixed and variable length text. With it on, "ab" followed
  // by two blanks and a length of 4 reads as "ab"; with it off all four characters are returned.
  const bool trim = isFixed ? FTrimFixedChar : FTrimVarChar;
  switch (dataType) {
    case dtString:
    case dtExtString: {
      // dataLen is a Word, so it can never be the -1 that StrTrimmed takes as "up to the first
      // zero": the stored length always rules.
      const auto* text = static_cast<const AnsiChar*>(dataType == dtString ? data : Marshal::ReadIntPtr(data));
      value = trim ? StrTrimmed(text, dataLen) : Marshal::PtrToStringAnsi(text, dataLen);
      break;
    }
    case dtWideString:
    case dtExtWideString: {
      // Here dataLen counts UTF-16 units, not bytes.
      const auto* text = static_cast<const WideChar*>(dataType == dtWideString ? data : Marshal::ReadIntPtr(data));
      value = trim ? StrTrimmedW(text, dataLen) : Marshal::PtrToStringUni(text, dataLen);
      break;
    }
    case dtInt8: value = Marshal::ReadInt8(data); break;
    case dtInt16: value = Marshal::ReadInt16(data); break;
    case dtInt32: value = Marshal::ReadInt32(data); break;
    case dtInt64: value = Marshal::ReadInt64(data); break;
    case dtUInt8: value = Marshal::ReadByte(data); break;
    case dtUInt16: value = Marshal::ReadUInt16(data); break;
    case dtUInt32: value = Marshal::ReadUInt32(data); break;
    case dtUInt64: value = Marshal::ReadUInt64(data); break;
    case dtSingle: {
      Single single = 0;
      std::memcpy(&single, data, sizeof single);
      value = Double(single);
      break;
    }
    case dtFloat:
    // A dtCurrency field is stored as a Double; the scaled integer form belongs to dtBCD below.
    case dtCurrency: value = Marshal::ReadDouble(data); break;
    case dtExtended: value = Double(ReadExtended(data)); break;
    // The slot holds the raw 64-bit integer of a Currency, just as PutDataAsVariant writes it with
    // Raw(), so no floating-point step can change the digits.
    case dtBCD: value = Currency::FromRaw(Marshal::ReadInt64(data)); break;
    case dtFMTBCD: {
      TBcd bcd;
      std::memcpy(&bcd, data, sizeof bcd);
      value = VarFMTBcdCreate(bcd);
      break;
    }
    case dtDate: {
      Integer day = 0;
      GetDateFromBuf(data, &day, hasParent, dfDate);
      // Shifts the stored day number to the zero point of TDateTime: 693594 becomes 0 and 693595
      // becomes 1.
      value = VarFromDateTime(TDateTime(day) - 693594);
      break;
    }
    case dtTime: {
      Integer msecs = 0;
      GetDateFromBuf(data, &msecs, hasParent, dfTime);
      // Milliseconds become a fraction of a day: 43,200,000 gives 0.5, which is noon.
      value = VarFromDateTime(TDateTime(msecs) / MSecsPerDay);
      break;
    }
    case dtDateTime: {
      Double msecs = 0;
      GetDateFromBuf(data, &msecs, hasParent, dfMSecs);
      // The count is a Double and is rounded to whole milliseconds first, so 1000.4 converts as
      // 1000.
      value = VarFromDateTime(MSecsToDateTime(std::round(msecs)));
      break;
    }
    case dtSQLTimeStamp: {
      TSQLTimeStamp ts;
      std::memcpy(&ts, data, sizeof ts);
      value = VarSQLTimeStampCreate(ts);
      break;
    }
    case dtSQLTimeStampOffset: {
      TSQLTimeStampOffset ts;
      std::memcpy(&ts, data, sizeof ts);
      value = VarSQLTimeStampOffsetCreate(ts);
      break;
    }
    // Any non-zero word reads as True, which matches the store: it may write numbers other than 1.
    case dtBoolean: value = Marshal::ReadUInt16(data) != 0; break;
    case dtBytes: value = ByteArray(data, dataLen); break;
    case dtVarBytes:
    case dtExtVarBytes: value = ByteArray(dataType == dtVarBytes ? data : Marshal::ReadIntPtr(data), dataLen); break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = static_cast<TBlob*>(InternalGetObject(data));
      // The mode is switched only if the caller asks for it, the blob can roll back and it is not
      // in that mode already. A blob that was in rollback mode before the call therefore stays in
      // it afterwards.
      const bool switchRollback = useRollback && blob && blob->CanRollback() && !blob->GetUseRollback();
      if (switchRollback) blob->SetUseRollback(true);
      try {
        if (!blob || blob->IsNull()) {
          value = Null();
        } else if (dataType == dtBlob) {
          // A blob that is not null but has size 0 skips the read and yields an empty byte array,
          // which is distinct from Null.
          std::vector<Byte> bytes(blob->GetSize());
          if (!bytes.empty()) blob->Read(0, Cardinal(bytes.size()), bytes.data());
          value = ByteArray(bytes.data(), Integer(bytes.size()));
        } else if (dataType == dtMemo) {
          value = blob->GetAsString();
        } else {
          value = blob->GetAsWideString();
        }
      } catch (...) {
        // The blob is shared state of the row, so the mode is put back on the failure path too;
        // otherwise later reads would go on seeing the rollback value.
        if (switchRollback) blob->SetUseRollback(false);
        throw;
      }
      if (switchRollback) blob->SetUseRollback(false);
      break;
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(InternalGetObject(data));
      // A slot without an object reads as an empty variant, not as Null.
      value = obj ? obj->GetValue() : Variant();
      break;
    }
    case dtGuid:
      value = dataLen == 0 ? AnsiString(ZeroGuid) : Marshal::PtrToStringAnsi(data, dataLen);
      break;
    default:
      // The message carries the number of the data type that has no conversion.
      throw EConvertError(String(SCannotConvertType) + u" " + IntToStr(dataType));
  }
}

void TData::GetMappedFieldAsVariant(TFieldDesc* field, Pointer recBuf, Variant& value, bool useRollback,
                                    bool asValue) {
  Word len = 0, dataType = 0;
  bool hasParent = false, isFixed = false, isNull = false, native = true;
  // The mapping may deliver another type, length and buffer than the record holds. When native
  // comes back false the buffer is a separate block that this method must free on every way out,
  // the null one included.
  Pointer data = GetMappedFieldBuf(recBuf, field, len, dataType, hasParent, isFixed, isNull, native);
  if (isNull) {
    value = Null();
    if (!native) Marshal::FreeHGlobal(data);
    return;
  }
  // With asValue the address leads straight to the content. Renaming each dtExt type to its inline
  // counterpart stops GetDataAsVariant from reading the first bytes of the text as a pointer.
  if (asValue) {
    if (dataType == dtExtString) dataType = dtString;
    else if (dataType == dtExtWideString) dataType = dtWideString;
    else if (dataType == dtExtVarBytes) dataType = dtVarBytes;
  }
  try {
    // The block can be freed only after this call, since the variant is built from its bytes.
    GetDataAsVariant(data, len, dataType, field->GetSubDataType(), hasParent, isFixed, value, useRollback);
  } catch (...) {
    if (!native) Marshal::FreeHGlobal(data);
    throw;
  }
  if (!native) Marshal::FreeHGlobal(data);
}

// Like GetMappedFieldAsVariant, but for a value address and length the caller already has. There
// is no record here and so no null test: the caller must have dealt with null.
void TData::GetMappedDataAsVariant(TFieldDesc* field, Pointer data, Word dataLen, Variant& value, bool useRollback,
                                   bool asValue) {
  Word dataType = field->GetDataType();
  bool hasParent = field->GetHasParent(), isFixed = field->GetFixed(), native = true;
  Pointer mapped = GetMappedDataBuf(field, data, dataLen, dataType, hasParent, isFixed, native);
  // As above, content given directly must not be taken for a slot holding a pointer.
  if (asValue) {
    if (dataType == dtExtString) dataType = dtString;
    else if (dataType == dtExtWideString) dataType = dtWideString;
    else if (dataType == dtExtVarBytes) dataType = dtVarBytes;
  }
  try {
    GetDataAsVariant(mapped, dataLen, dataType, field->GetSubDataType(), hasParent, isFixed, value, useRollback);
  } catch (...) {
    if (!native) Marshal::FreeHGlobal(mapped);
    throw;
  }
  if (!native) Marshal::FreeHGlobal(mapped);
}

// TData: storing

void TData::PutFieldAsVariant(TFieldDesc* field, Pointer recBuf, const Variant& value, bool isDatabaseValue) {
  // Null and empty variants both make the field null; its data bytes are then left as they are and
  // only the flags change.
  const bool isNull = value.VType() == varNull || value.VType() == varEmpty;
  if (!isNull) {
    if (field->GetHasParent()) {
      Pointer data = nullptr;
      Word len = 0;
      bool blank = false, native = true;
      GetChildField(field, recBuf, data, len, blank, native);
      try {
        // The length pointer is null for a child field, so PutDataAsVariant stores no length for
        // it.
        PutDataAsVariant(data, nullptr, field->GetDataType(), field->GetLength(), field->GetScale(), true, value,
                         isDatabaseValue);
      } catch (...) {
        if (!native) Marshal::FreeHGlobal(data);
        throw;
      }
      if (!native) Marshal::FreeHGlobal(data);
    } else {
      Pointer lenPtr = nullptr;
      Pointer data = GetDataBuf(recBuf, field, lenPtr);
      // The limit is the declared length for fields that store a value length and the byte size
      // for others. The 8-bit integer case relies on the latter to tell a one-byte slot from a
      // two-byte one.
      const Word len = field->GetHasValueLen() ? field->GetLength() : Word(field->GetSize());
      PutDataAsVariant(data, lenPtr, field->GetDataType(), len, field->GetScale(), false, value, isDatabaseValue);
    }
  }
  // The flags are set last: when a conversion throws, the field keeps its former null flag and
  // changed mark.
  SetNull(field, recBuf, isNull);
  SetChanged(field, recBuf, true);
}

// The counterpart of GetDataAsVariant: converts the variant to the field's type and writes it to
// the slot. Text beyond len is cut silently, while inline bytes beyond it fail an assertion.
// isDatabaseValue marks fetched data, which is neither rounded to the scale nor recorded for
// rollback.
void TData::PutDataAsVariant(Pointer data, Pointer dataLenPtr, Word dataType, Word len, Word scale, bool hasParent,
                             const Variant& value, bool isDatabaseValue) {
  Byte* slot = static_cast<Byte*>(data);
  auto storeLen = [dataLenPtr](Integer n) {
    if (dataLenPtr) Marshal::WriteUInt16(dataLenPtr, Word(n));
  };
  const TVarType vt = value.VType();
  switch (dataType) {
    case dtString:
    case dtExtString: {
      const AnsiString text = value.AsAnsiString();
      // Text of 12 characters for a field of length 10 is stored as its first 10.
      const Integer n = std::min<Integer>(Integer(text.size()), len);
      if (dataType == dtExtString) {
        // The old heap buffer is released before its address is overwritten, or nothing would
        // refer to it any more. The text was converted earlier, so a failing conversion leaves the
        // old value in place. Empty text is stored as a null pointer.
        FStringHeap->DisposeBuf(Marshal::ReadIntPtr(slot));
        Marshal::WriteIntPtr(slot, n > 0 ? FStringHeap->AllocStr(text.data(), n) : nullptr);
      } else {
        if (n > 0) std::memcpy(slot, text.data(), size_t(n));
        // The terminator follows the kept characters, so an inline slot needs len + 1 characters.
        slot[n] = 0;
      }
      storeLen(n);
      break;
    }
    case dtWideString:
    case dtExtWideString: {
      const String text = value.AsString();
      const Integer n = std::min<Integer>(Integer(text.size()), len);
      if (dataType == dtExtWideString) {
        FStringHeap->DisposeBuf(Marshal::ReadIntPtr(slot));
        Marshal::WriteIntPtr(slot, n > 0 ? FStringHeap->AllocWideStr(text.data(), n) : nullptr);
      } else {
        // n counts UTF-16 units, so the copy takes 2 * n bytes and the terminator goes at that
        // byte offset: three units fill bytes 0 to 5 and the zero fills 6 and 7.
        if (n > 0) std::memcpy(slot, text.data(), size_t(2 * n));
        Marshal::WriteUInt16(slot, 2 * n, 0);
      }
      storeLen(n);
      break;
    }
    case dtInt8:
    case dtUInt8: {
      PL_ASSERT(len == 1 || len == 2);
      const Integer v = value.AsInteger();
      // Only the low 8 bits are kept, which serves both signs: -1 is stored as 255 and reads back
      // as -1 from a dtInt8 field.
      if (len == 1) Marshal::WriteByte(slot, Byte(v));
      else Marshal::WriteInt16(slot, SmallInt(v));
      break;
    }
    case dtInt16:
    // One write serves both signs, since the low 16 bits are the same: 65535 is written as -1 and
    // ReadUInt16 returns 65535 again.
    case dtUInt16: Marshal::WriteInt16(slot, SmallInt(IntegerOf(value, false))); break;
    case dtInt32: Marshal::WriteInt32(slot, Integer(IntegerOf(value, false))); break;
    case dtInt64: Marshal::WriteInt64(slot, IntegerOf(value, true)); break;
    case dtUInt32:
      // Text is parsed at 64 bits in this case, because 4294967295 fits a Cardinal but not the
      // 32-bit signed range of StrToInt.
      if (IsIntegerKind(vt) || IsFloatKind(vt)) Marshal::WriteUInt32(slot, Cardinal(UInt64(value.AsInt64())));
      else if (IsTextKind(vt)) Marshal::WriteUInt32(slot, Cardinal(StrToInt64(value.AsString())));
      else CannotConvertType();
      break;
    case dtUInt64:
      // A varUInt64 has its own path since values from 2^63 up do not fit the Int64 used for the
      // other kinds.
      if (vt == varUInt64) Marshal::WriteUInt64(slot, value.AsUInt64());
      else if ((IsIntegerKind(vt) || vt == varSingle || vt == varDouble)) Marshal::WriteUInt64(slot, UInt64(value.AsInt64()));
      else if (IsTextKind(vt)) Marshal::WriteUInt64(slot, StrToUInt64(value.AsString()));
      else CannotConvertType();
      break;
    case dtSingle:
    case dtFloat:
    case dtCurrency:
    case dtExtended: {
      Double v = 0;
      if (IsIntegerKind(vt)) {
        v = Double(value.AsInt64());
      } else if (IsFloatKind(vt) || IsTextKind(vt)) {
        v = IsTextKind(vt) ? Double(StrToFloat(value.AsString())) : value.AsDouble();
        // Integers need no rounding and skip this; fetched values keep the digits the database
        // sent.
        if (!isDatabaseValue) v = RoundToScale(v, scale);
      } else {
        CannotConvertType();
      }
      if (dataType == dtSingle) {
        const Single single = Single(v);
        std::memcpy(slot, &single, sizeof single);
      } else if (dataType == dtExtended) {
        WriteExtended(slot, Extended(v));
      } else {
        Marshal::WriteDouble(slot, v);
      }
      break;
    }
    case dtBCD: Marshal::WriteInt64(slot, value.AsCurrency().Raw()); break;
    case dtFMTBCD: {
      // The value goes through its text form whatever kind the variant is.
      const TBcd bcd = StrToBcd(value.AsString());
      std::memcpy(slot, &bcd, sizeof bcd);
      break;
    }
    case dtDate:
    case dtTime:
    case dtDateTime: {
      Double dateTime = value.AsDateTime();
      PutDateToBuf(slot, &dateTime, hasParent, dfDateTime);
      break;
    }
    case dtSQLTimeStamp: {
      const TSQLTimeStamp ts = VarToSQLTimeStamp(value);
      std::memcpy(slot, &ts, sizeof ts);
      break;
    }
    case dtSQLTimeStampOffset: {
      const TSQLTimeStampOffset ts = VarToSQLTimeStampOffset(value);
      std::memcpy(slot, &ts, sizeof ts);
      break;
    }
    case dtBoolean:
      // A number is stored as it is and not reduced to 1; the reading side tests only for
      // non-zero.
      if (IsIntegerKind(vt) || IsFloatKind(vt)) Marshal::WriteInt16(slot, SmallInt(value.AsInt64()));
      else if (vt == varBoolean) Marshal::WriteInt16(slot, value.AsBoolean() ? 1 : 0);
      else if (IsTextKind(vt)) Marshal::WriteInt16(slot, StrToBool(value.AsString()) ? 1 : 0);
      else CannotConvertType();
      break;
    case dtBytes:
    case dtVarBytes: {
      const Integer count = ByteArrayCount(value);
      // The bytes go straight into the record, so more than len of them would run into whatever
      // follows the slot.
      PL_ASSERT(count <= len);  // Invalid data size
      CopyByteArray(value, slot, count);
      storeLen(count);
      break;
    }
    case dtExtVarBytes: {
      const Integer count = ByteArrayCount(value);
      // The count is taken first, so a variant of the wrong type fails its assertion while the old
      // buffer is still in place.
      FStringHeap->DisposeBuf(Marshal::ReadIntPtr(slot));
      Pointer buf = FStringHeap->NewBuf(count);
      Marshal::WriteIntPtr(slot, buf);
      CopyByteArray(value, buf, count);
      storeLen(count);
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = static_cast<TBlob*>(InternalGetObject(slot));
      // The blob object must already be in the slot; storing a value fills it but never creates
      // it.
      PL_ASSERT(blob != nullptr);
      auto put = [&] {
        // Only dtWideMemo keeps UTF-16; dtBlob and dtMemo both take the 8-bit text of the variant.
        if (dataType == dtWideMemo) blob->SetAsWideString(value.AsString());
        else blob->SetAsAnsiString(value.AsAnsiString());
      };
      // A fetched value is the row's content: an edit must save it, not an earlier empty copy.
      if (isDatabaseValue) WithoutRollback(blob, put);
      else put();
      break;
    }
    case dtVariant: {
      auto* obj = static_cast<TVariantObject*>(InternalGetObject(slot));
      // As with blobs, the object must exist before a value can be stored.
      PL_ASSERT(obj != nullptr);
      obj->SetValue(value);
      break;
    }
    case dtGuid: {
      const AnsiString text = value.AsAnsiString();
      const Integer n = std::min<Integer>(Integer(text.size()), len);
      if (n > 0) std::memcpy(slot, text.data(), size_t(n));
      // The GUID is kept as text with a terminator, so its slot also needs len + 1 characters.
      slot[n] = 0;
      storeLen(n);
      break;
    }
    default:
      CannotConvertType();
  }
}
