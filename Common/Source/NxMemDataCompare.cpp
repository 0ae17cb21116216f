// Comparison of field values and records.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "NxFunctions.h"
#include "NxMemData.h"
#include "NxMemDataSteps.h"
#include "NxMemUtils.h"
#include "NxTimeStamp.h"
#include "PlBcd.h"
#include "PlCollation.h"
#include "PlDateFormat.h"
#include "PlExceptions.h"
#include "PlFloatText.h"
#include "PlNumText.h"
#include "PlStrUtils.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"

namespace {

template <class T>
Integer Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

Integer Sign(Integer value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

template <class T>
T Read(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Equal within a tolerance that is above 0, else by numeric order.
template <class T>
Integer OrderWithin(T a, T b, T delta) {
  if (delta > 0 && std::abs(a - b) <= delta) return 0;
  return Order(a, b);
}

bool IsStringType(Word dataType) {
  return dataType == dtString || dataType == dtExtString || dataType == dtWideString || dataType == dtExtWideString;
}

bool IsDateType(Word dataType) { return dataType == dtDate || dataType == dtTime || dataType == dtDateTime; }

// One raw value in record form.
struct TRawValue {
  Pointer Ptr;
  Word Len;
  Word Type;
};

// The data of a value whose slot holds a pointer to a heap buffer (the Ext types).
const void* Data(const TRawValue& v) {
  if (v.Type == dtExtString || v.Type == dtExtWideString || v.Type == dtExtVarBytes) return Marshal::ReadIntPtr(v.Ptr);
  return v.Ptr;
}

// The characters of an 8-bit or UTF-16 value: its length, or up to its zero when the length is 0.
AnsiString RawAnsi(const TRawValue& v) {
  const void* p = Data(v);
  return v.Len == 0 ? Marshal::PtrToStringAnsi(p) : Marshal::PtrToStringAnsi(p, v.Len);
}

String RawWide(const TRawValue& v) {
  const void* p = Data(v);
  return v.Len == 0 ? Marshal::PtrToStringUni(p) : Marshal::PtrToStringUni(p, v.Len);
}

AnsiString UpToZero(const AnsiString& s) { return AnsiString(std::string_view(s.c_str())); }
String UpToZero(const String& s) { return String(std::u16string_view(s.c_str())); }

TBlob* BlobOf(const TRawValue& v) { return static_cast<TBlob*>(TData::InternalGetObject(v.Ptr)); }

Variant VariantOf(const void* slot) {
  auto* obj = static_cast<TVariantObject*>(TData::InternalGetObject(slot));
  return obj ? obj->GetValue() : Variant();
}

TDateTime DateOf(TData& data, const TRawValue& v, bool hasParent) {
  Double value = 0;
  data.GetDateFromBuf(v.Ptr, &value, hasParent, dfDateTime);
  return value;
}

// The text of a value that is no string, nor a blob, under the process-wide format settings.
String OtherText(TData& data, const TRawValue& v, bool hasParent) {
  switch (v.Type) {
    case dtInt8: return IntToStr(Integer(Read<ShortInt>(v.Ptr)));
    case dtInt16: return IntToStr(Integer(Read<SmallInt>(v.Ptr)));
    case dtInt32: return IntToStr(Read<Integer>(v.Ptr));
    case dtInt64: return IntToStr(Read<Int64>(v.Ptr));
    case dtUInt8: return IntToStr(Integer(Read<Byte>(v.Ptr)));
    case dtUInt16: return IntToStr(Integer(Read<Word>(v.Ptr)));
    case dtUInt32: return IntToStr(Read<Cardinal>(v.Ptr));
    case dtUInt64: return IntToStr(Read<UInt64>(v.Ptr));
    case dtSingle: return FloatToStr(Extended(Read<Single>(v.Ptr)));
    case dtFloat:
    case dtCurrency: return FloatToStr(Extended(Read<Double>(v.Ptr)));
    case dtBCD: return CurrToStr(Currency::FromRaw(Read<Int64>(v.Ptr)));
    case dtFMTBCD: return BcdToStr(Read<TBcd>(v.Ptr));
    case dtDate: return DateToStr(DateOf(data, v, hasParent));
    case dtTime: return TimeToStr(DateOf(data, v, hasParent));
    case dtDateTime: return DateTimeToStr(DateOf(data, v, hasParent));
    case dtSQLTimeStamp: {
      const auto ts = Read<TSQLTimeStamp>(v.Ptr);
      String format = FormatSettings.ShortDateFormat + u" " + FormatSettings.LongTimeFormat;
      if (ts.Fractions != 0) format += String(std::u16string(1, FormatSettings.DecimalSeparator)) + u"zzz";
      String result;
      DateTimeToString(result, format, ts, FormatSettings);
      return result;
    }
    case dtVariant: return VarToStr(VariantOf(v.Ptr));
    default: CannotConvertType();
  }
}

// The second value of an 8-bit or UTF-16 text comparison as text.
AnsiString AnsiText(TData& data, const TRawValue& v, bool hasParent, bool trim) {
  switch (v.Type) {
    case dtString:
    case dtExtString:
    case dtGuid: {
      const AnsiString s = RawAnsi(v);
      return trim ? StrTrimmed(s.data(), s.Length()) : s;
    }
    case dtWideString:
    case dtExtWideString: {
      const String s = RawWide(v);
      return Utf8Encode(trim ? StrTrimmedW(s.data(), s.Length()) : s);
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      TBlob* blob = BlobOf(v);
      return blob ? blob->GetAsAnsiString() : AnsiString();
    }
    default: return Utf8Encode(OtherText(data, v, hasParent));
  }
}

String WideText(TData& data, const TRawValue& v, bool hasParent, bool trim) {
  switch (v.Type) {
    case dtString:
    case dtExtString:
    case dtGuid: return Utf8Decode(AnsiText(data, v, hasParent, trim));
    case dtWideString:
    case dtExtWideString: {
      const String s = RawWide(v);
      return trim ? StrTrimmedW(s.data(), s.Length()) : s;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      TBlob* blob = BlobOf(v);
      return blob ? blob->GetAsWideString() : String();
    }
    default: return OtherText(data, v, hasParent);
  }
}

// An 8-bit first text against a second value of any type that has a text form.
Integer CompareAnsiWith(TData& data, AnsiString text1, const TRawValue& v2, bool hasParent, bool trim,
                        TCompareOptions options) {
  const bool partial = options.Contains(coPartialKey) || options.Contains(coPartialCompare);
  if (!partial && (v2.Type == dtString || v2.Type == dtExtString))
    return TData::InternalAnsiStrComp(text1.c_str(), RawAnsi(v2).c_str(), options);
  const AnsiString text2 = AnsiText(data, v2, hasParent, trim);
  if (trim && IsStringType(v2.Type)) text1 = StrTrimmed(text1.data(), text1.Length());
  if (v2.Type == dtBCD || v2.Type == dtFMTBCD || v2.Type == dtGuid) {
    text1 = UpToZero(text1);
    options.Include(coCaseInsensitive);
  }
  return TData::CompareStrValues(text1, text2, options);
}

Integer CompareWideWith(TData& data, String text1, const TRawValue& v2, bool hasParent, bool trim,
                        TCompareOptions options) {
  const String text2 = WideText(data, v2, hasParent, trim);
  if (trim && IsStringType(v2.Type)) text1 = StrTrimmedW(text1.data(), text1.Length());
  if (v2.Type == dtBCD || v2.Type == dtFMTBCD) {
    text1 = UpToZero(text1);
    options.Include(coCaseInsensitive);
  }
  return TData::CompareWideStrValues(text1, text2, options);
}

// The longer length cut back to its last non-zero byte, not below the shorter length.
Integer WithoutTrailingZeros(const Byte* bytes, Integer len, Integer otherLen) {
  while (len > otherLen && bytes[len - 1] == 0) --len;
  return len;
}

bool IsByteArray(const Variant& v) { return v.VType() == (varArray | varByte); }

bool IsNumericKind(TVarType t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64: return true;
    default: return t == VarFMTBcd();
  }
}

Integer ByteArrayCount(const Variant& v) { return VarArrayHighBound(v, 1) - VarArrayLowBound(v, 1) + 1; }

Integer CompareByteArrays(const Variant& v1, const Variant& v2, const TCompareOptions& options) {
  const Integer n1 = ByteArrayCount(v1), n2 = ByteArrayCount(v2);
  if (n1 != n2) return Order(n1, n2);
  const void* p1 = VarArrayLock(v1);
  const void* p2 = VarArrayLock(v2);
  const Integer result = TData::CompareBinValues(p1, n1, p2, n2, options);
  VarArrayUnlock(v2);
  VarArrayUnlock(v1);
  return result;
}

Integer CompareVariants(const Variant& v1, const Variant& v2, const TCompareOptions& options) {
  const TVarType t1 = v1.VType(), t2 = v2.VType();
  if (IsByteArray(v1) || IsByteArray(v2)) {
    if (IsByteArray(v1) && IsByteArray(v2)) return CompareByteArrays(v1, v2, options);
    if (VarIsNull(v2)) return 1;
    if (VarIsNull(v1)) return -1;
    return t1 > t2 ? 1 : -1;
  }
  if (t1 == t2 || (IsNumericKind(t1) && IsNumericKind(t2))) {
    switch (VarCompareValue(v1, v2)) {
      case vrEqual: return 0;
      case vrLessThan: return -1;
      default: return 1;
    }
  }
  if (VarIsStr(v1) || VarIsStr(v2))
    return TData::CompareStrValues(Utf8Encode(VarToStr(v1)), Utf8Encode(VarToStr(v2)), options);
  return t1 > t2 ? 1 : -1;
}

// The texts of two inline slots compared where ASCII decides, as the collation would order
// them; CompareInGeneral where another character could. A zero ends an 8-bit text, as it ends
// the zero-terminated texts of the general comparison.
Byte AsciiUpper(Byte c) { return c >= 'a' && c <= 'z' ? Byte(c - 32) : c; }

size_t AnsiLength(const void* p, Word len) {
  const char* s = static_cast<const char*>(p);
  return len == 0 ? std::strlen(s) : strnlen(s, len);
}

Integer CompareAnsiInPlace(const void* value1, Word len1, const void* value2, Word len2,
                           const TCompareOptions& options) {
  const Byte* s1 = static_cast<const Byte*>(value1);
  const Byte* s2 = static_cast<const Byte*>(value2);
  const size_t n1 = AnsiLength(s1, len1), n2 = AnsiLength(s2, len2), n = std::min(n1, n2);
  if (options.Contains(coOrdinalCompare)) {
    const Integer result = n == 0 ? 0 : Sign(std::memcmp(s1, s2, n));
    return result != 0 ? result : Order(n1, n2);
  }
  const bool caseless = options.Contains(coCaseInsensitive);
  for (size_t k = 0; k < n; ++k) {
    Byte c1 = s1[k], c2 = s2[k];
    if (c1 >= 0x80 || c2 >= 0x80) return CompareInGeneral;
    if (c1 == c2) continue;
    if (caseless) {
      c1 = AsciiUpper(c1);
      c2 = AsciiUpper(c2);
      if (c1 == c2) continue;
    }
    return c1 < c2 ? -1 : 1;
  }
  if (n1 != n2 && (n1 > n2 ? s1[n] : s2[n]) >= 0x80) return CompareInGeneral;
  return Order(n1, n2);
}

Char UnitAt(const void* p, size_t i) {
  Char c;
  std::memcpy(&c, static_cast<const Byte*>(p) + 2 * i, sizeof c);
  return c;
}

// The units of a UTF-16 slot: its length, or up to its zero when the length is 0; without
// trailing blanks and zeros when trimmed.
size_t WideLength(const void* p, Word len, bool trim) {
  size_t n = len;
  if (len == 0)
    while (UnitAt(p, n) != 0) ++n;
  if (trim)
    while (n > 0 && (UnitAt(p, n - 1) == 0 || UnitAt(p, n - 1) == u' ')) --n;
  return n;
}

Integer CompareWideInPlace(const void* value1, Word len1, const void* value2, Word len2, bool trim,
                           const TCompareOptions& options) {
  const size_t n1 = WideLength(value1, len1, trim), n2 = WideLength(value2, len2, trim), n = std::min(n1, n2);
  const bool ordinal = options.Contains(coOrdinalCompare);
  const bool caseless = !ordinal && options.Contains(coCaseInsensitive);
  for (size_t k = 0; k < n; ++k) {
    Char c1 = UnitAt(value1, k), c2 = UnitAt(value2, k);
    if (c1 == c2) continue;
    if (caseless) {
      if (c1 >= 0x80 || c2 >= 0x80) return CompareInGeneral;
      c1 = AsciiUpper(Byte(c1));
      c2 = AsciiUpper(Byte(c2));
      if (c1 == c2) continue;
    } else if (!ordinal && (c1 >= 0xD800 || c2 >= 0xD800)) {
      return CompareInGeneral;
    }
    return c1 < c2 ? -1 : 1;
  }
  return Order(n1, n2);
}

bool IsPartial(const TCompareOptions& options) {
  return options.Contains(coPartialKey) || options.Contains(coPartialCompare);
}

// The integer, float, BCD and Boolean types, each read as a number of its width;
// CompareInGeneral for the other types.
Integer NumberOrder(Word dataType, const void* value1, const void* value2) {
  switch (dataType) {
    case dtInt8: return Order(Read<ShortInt>(value1), Read<ShortInt>(value2));
    case dtInt16: return Order(Read<SmallInt>(value1), Read<SmallInt>(value2));
    case dtInt32: return Order(Read<Integer>(value1), Read<Integer>(value2));
    case dtInt64:
    case dtBCD: return Order(Read<Int64>(value1), Read<Int64>(value2));
    case dtUInt8: return Order(Read<Byte>(value1), Read<Byte>(value2));
    case dtUInt16: return Order(Read<Word>(value1), Read<Word>(value2));
    case dtUInt32: return Order(Read<Cardinal>(value1), Read<Cardinal>(value2));
    case dtUInt64: return Order(Read<UInt64>(value1), Read<UInt64>(value2));
    case dtSingle: return OrderWithin(Read<Single>(value1), Read<Single>(value2), SingleValueDelta);
    case dtFloat:
    case dtCurrency: return OrderWithin(Read<Double>(value1), Read<Double>(value2), DoubleValueDelta);
    case dtBoolean: return Order(Read<Word>(value1) != 0, Read<Word>(value2) != 0);
    default: return CompareInGeneral;
  }
}

}  // namespace

bool ComparesInPlace(Word dataType, const TCompareOptions& options) {
  if (dataType == dtString || dataType == dtWideString) return !IsPartial(options);
  // The number types are the ones NumberOrder reads.
  const Byte zero[sizeof(Int64)] = {};
  return NumberOrder(dataType, zero, zero) != CompareInGeneral;
}

Integer CompareInPlace(Word dataType, const void* value1, Word len1, const void* value2, Word len2, bool trim,
                       const TCompareOptions& options) {
  if (dataType == dtString) return CompareAnsiInPlace(value1, len1, value2, len2, options);
  if (dataType == dtWideString) return CompareWideInPlace(value1, len1, value2, len2, trim, options);
  const Integer result = NumberOrder(dataType, value1, value2);
  PL_ASSERT_MSG(result != CompareInGeneral, "Invalid data type for comparison");
  return result;
}

// TData: text and byte comparisons

Integer TData::InternalAnsiStrComp(const AnsiChar* s1, const AnsiChar* s2, const TCompareOptions& options) {
  if (options.Contains(coOrdinalCompare)) return Sign(std::strcmp(s1, s2));
  return options.Contains(coCaseInsensitive) ? AnsiStrIComp(s1, s2) : AnsiStrComp(s1, s2);
}

Integer TData::InternalAnsiCompareText(const AnsiString& s1, const AnsiString& s2, const TCompareOptions& options) {
  if (options.Contains(coOrdinalCompare)) return Sign(s1.compare(s2));
  const String w1 = Utf8Decode(s1), w2 = Utf8Decode(s2);
  return options.Contains(coCaseInsensitive) ? AnsiCompareText(w1, w2) : AnsiCompareStr(w1, w2);
}

Integer TData::CompareStrValues(const AnsiString& s1, const AnsiString& s2, const TCompareOptions& options) {
  if (options.Contains(coPartialCompare)) {
    if (options.Contains(coCaseInsensitive))
      return Pos(AnsiUpperCase(Utf8Decode(s1)), AnsiUpperCase(Utf8Decode(s2))) > 0 || s1.empty() ? 0 : 1;
    return s2.find(s1) != std::string::npos ? 0 : 1;
  }
  if (options.Contains(coPartialKey)) {
    const size_t n = s1.empty() ? s2.size() : s1.size();
    if (s2.size() < n) return 1;
    return InternalAnsiCompareText(s1, AnsiString(std::string_view(s2).substr(0, n)), options);
  }
  return InternalAnsiCompareText(s1, s2, options);
}

Integer TData::InternalWStrComp(const String& s1, const String& s2, const TCompareOptions& options) {
  if (options.Contains(coOrdinalCompare)) return Sign(s1.compare(s2));
  return options.Contains(coCaseInsensitive) ? AnsiStrICompWS(s1, s2) : AnsiStrCompWS(s1, s2);
}

Integer TData::InternalWStrLComp(const String& s1, const String& s2, const TCompareOptions& options) {
  const Integer n = s1.Length();
  if (options.Contains(coOrdinalCompare)) return Sign(s1.compare(0, size_t(n), s2, 0, size_t(n)));
  return options.Contains(coCaseInsensitive) ? AnsiStrLICompWS(s1, s2, n) : AnsiStrLCompWS(s1, s2, n);
}

Integer TData::CompareWideStrValues(const String& s1, const String& s2, const TCompareOptions& options) {
  if (options.Contains(coPartialCompare)) {
    if (options.Contains(coCaseInsensitive))
      return Pos(WideUpperCase(s1), WideUpperCase(s2)) > 0 || s1.empty() ? 0 : 1;
    return s2.find(s1) != std::u16string::npos ? 0 : 1;
  }
  if (options.Contains(coPartialKey)) return s2.Length() < s1.Length() ? 1 : InternalWStrLComp(s1, s2, options);
  return InternalWStrComp(s1, s2, options);
}

Integer TData::CompareBinValues(const void* value1, Integer len1, const void* value2, Integer len2,
                                const TCompareOptions& options) {
  const Byte* b1 = static_cast<const Byte*>(value1);
  const Byte* b2 = static_cast<const Byte*>(value2);
  if (options.Contains(coPartialCompare)) {
    if (len2 < len1) return 1;
    if (len1 == 0) return 0;
    for (Integer ofs = 0; ofs <= len2 - len1; ++ofs)
      if (std::memcmp(b1, b2 + ofs, size_t(len1)) == 0) return 0;
    return 1;
  }
  if (options.Contains(coPartialKey)) {
    if (len2 < len1) return 1;
    return len1 == 0 ? 0 : Sign(std::memcmp(b1, b2, size_t(len1)));
  }
  const Integer common = std::min(len1, len2);
  const Integer result = common == 0 ? 0 : Sign(std::memcmp(b1, b2, size_t(common)));
  return result != 0 ? result : Order(len1, len2);
}

// TData: values and fields

Integer TData::InternalCompareFieldValue(Pointer value1, Word valueLen1, Word valueType1, Pointer value2,
                                         Word valueLen2, Word valueType2, bool hasParent, bool isFixed,
                                         const TCompareOptions& options) {
  const TRawValue v1{value1, valueLen1, valueType1};
  const TRawValue v2{value2, valueLen2, valueType2};
  const bool trim = isFixed ? FTrimFixedChar : FTrimVarChar;
  switch (valueType1) {
    case dtString:
      if (valueType2 == dtString && !IsPartial(options)) {
        const Integer result = CompareAnsiInPlace(value1, valueLen1, value2, valueLen2, options);
        if (result != CompareInGeneral) return result;
      }
      [[fallthrough]];
    case dtExtString:
    case dtGuid: return CompareAnsiWith(*this, RawAnsi(v1), v2, hasParent, trim, options);
    case dtWideString:
      if (valueType2 == dtWideString && !IsPartial(options)) {
        const Integer result = CompareWideInPlace(value1, valueLen1, value2, valueLen2, trim, options);
        if (result != CompareInGeneral) return result;
      }
      [[fallthrough]];
    case dtExtWideString: return CompareWideWith(*this, RawWide(v1), v2, hasParent, trim, options);
    case dtFloat:
    case dtCurrency:
      if (IsDateType(valueType2))
        return OrderWithin(Read<Double>(value1), DateOf(*this, v2, hasParent), DateTimeValueDelta);
      return NumberOrder(valueType1, value1, value2);
    case dtFMTBCD: return BcdCompare(Read<TBcd>(value1), Read<TBcd>(value2));
    case dtDate:
    case dtTime:
    case dtDateTime:
      return OrderWithin(DateOf(*this, v1, hasParent), DateOf(*this, v2, hasParent), DateTimeValueDelta);
    case dtSQLTimeStamp: return SQLTimeStampCompare(Read<TSQLTimeStamp>(value1), Read<TSQLTimeStamp>(value2));
    case dtSQLTimeStampOffset:
      return Sign(SQLTimeStampOffsetCompare(Read<TSQLTimeStampOffset>(value1), Read<TSQLTimeStampOffset>(value2)));
    case dtBytes: {
      const Byte* b1 = static_cast<const Byte*>(value1);
      const Byte* b2 = static_cast<const Byte*>(value2);
      const Integer len1 = WithoutTrailingZeros(b1, valueLen1, valueLen2);
      const Integer len2 = WithoutTrailingZeros(b2, valueLen2, valueLen1);
      return CompareBinValues(b1, len1, b2, len2, options);
    }
    case dtVarBytes:
    case dtExtVarBytes: return CompareBinValues(Data(v1), valueLen1, Data(v2), valueLen2, options);
    case dtVariant: return CompareVariants(VariantOf(value1), VariantOf(value2), options);
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      TBlob* blob = BlobOf(v1);
      if (blob && blob->GetIsUnicode()) return CompareWideWith(*this, blob->GetAsWideString(), v2, hasParent, false, options);
      return CompareAnsiWith(*this, blob ? blob->GetAsAnsiString() : AnsiString(), v2, hasParent, false, options);
    }
    default: {
      const Integer result = NumberOrder(valueType1, value1, value2);
      PL_ASSERT_MSG(result != CompareInGeneral, "Invalid data type for comparison");
      return result;
    }
  }
}

Integer TData::CompareFieldValue(Pointer valuePtr, Word valueLen, Word valueType, TFieldDesc* field, Pointer recBuf,
                                 const TCompareOptions& options, bool mapped) {
  Pointer fieldBuf = nullptr;
  Word fieldLen = 0;
  Word fieldType = field->GetDataType();
  bool hasParent = field->GetHasParent(), isFixed = field->GetFixed(), native = true;
  if (field->GetHasParent()) {
    bool isBlank = false;
    GetChildField(field, recBuf, fieldBuf, fieldLen, isBlank, native);
  } else if (mapped) {
    bool isNull = false;
    fieldBuf = GetMappedFieldBuf(recBuf, field, fieldLen, fieldType, hasParent, isFixed, isNull, native);
  } else {
    Pointer lenPtr = nullptr;
    fieldBuf = GetDataBuf(recBuf, field, lenPtr);
    fieldLen = lenPtr ? Marshal::ReadUInt16(lenPtr) : Word(0);
  }
  try {
    const Integer result = InternalCompareFieldValue(valuePtr, valueLen, valueType, fieldBuf, fieldLen, fieldType,
                                                     hasParent, isFixed, options);
    if (!native) Marshal::FreeHGlobal(fieldBuf);
    return result;
  } catch (...) {
    if (!native) Marshal::FreeHGlobal(fieldBuf);
    throw;
  }
}

Integer TData::InternalCompareFields(Pointer valuePtr, Word valueLen, bool valueIsNull, Word valueType,
                                     Pointer recBuf, TFieldDesc* field, const TCompareOptions& options, bool mapped) {
  const bool fieldIsNull = GetNull(field, recBuf);
  const Integer nullFirst = options.Contains(coInvertNullOrder) ? 1 : -1;
  if (valueIsNull && fieldIsNull) return 0;
  if (valueIsNull) return nullFirst;
  if (fieldIsNull) return -nullFirst;
  return CompareFieldValue(valuePtr, valueLen, valueType, field, recBuf, options, mapped);
}

Integer TData::CompareFields(Pointer recBuf1, Pointer recBuf2, TFieldDesc* field, const TCompareOptions& options,
                             bool mapped) {
  Pointer value = nullptr;
  Word len = 0;
  Word dataType = field->GetDataType();
  bool isNull = false, native = true;
  if (mapped) {
    bool hasParent = false, isFixed = false;
    value = GetMappedFieldBuf(recBuf1, field, len, dataType, hasParent, isFixed, isNull, native);
  } else {
    value = GetFieldBuf(recBuf1, field, len, isNull, native);
  }
  try {
    const Integer result = InternalCompareFields(value, len, isNull, dataType, recBuf2, field, options, mapped);
    if (!native) Marshal::FreeHGlobal(value);
    return result;
  } catch (...) {
    if (!native) Marshal::FreeHGlobal(value);
    throw;
  }
}

TCompareOptions TData::GetSortOptions(TSortColumn* sortColumn) {
  switch (sortColumn->SortType) {
    case stCaseInsensitive: return {coCaseInsensitive};
    case stBinary: return {coOrdinalCompare};
    default: return {};
  }
}
