// The on-demand converters every converter manager starts with. A row pairs a stored type with
// a presented type; its get converter reads the stored value as the presented type and its put
// converter writes a presented value back. Converter names are the word of each type joined by
// "To" (dtInt32 read as dtString: Int32ToAStr, written back: AStrToInt32); a currency value is
// stored as a 64-bit float and shares the Float converters. The few rows that use other
// converters are written out.
#include "NxDataTypeMap.h"

#include <iterator>

#include "NxMemData.h"

namespace {

using C = TDataConverters;
using TConverterFunc = TConvertStatus (*)(TConvertInfo&);

struct TPairRow {
  Word Source;
  Word Dest;
  TConverterFunc Get;
  TConverterFunc Put;
};

// clang-format off
#define NX_ROW(S, SW, D, DW) {S, D, &C::SW##To##DW, &C::DW##To##SW},

#define NX_TO_NUMERIC(S, SW)                                                                   \
  NX_ROW(S, SW, dtBoolean, Bool) NX_ROW(S, SW, dtInt8, Int8) NX_ROW(S, SW, dtUInt8, UInt8)     \
  NX_ROW(S, SW, dtInt16, Int16) NX_ROW(S, SW, dtUInt16, UInt16) NX_ROW(S, SW, dtInt32, Int32)  \
  NX_ROW(S, SW, dtUInt32, UInt32) NX_ROW(S, SW, dtInt64, Int64) NX_ROW(S, SW, dtUInt64, UInt64) \
  NX_ROW(S, SW, dtSingle, Single) NX_ROW(S, SW, dtFloat, Float) NX_ROW(S, SW, dtCurrency, Float) \
  NX_ROW(S, SW, dtExtended, Extended)
#define NX_TO_DECIMAL(S, SW) NX_ROW(S, SW, dtBCD, BCD) NX_ROW(S, SW, dtFMTBCD, FMTBCD)
#define NX_TO_DATES(S, SW)                                                                     \
  NX_ROW(S, SW, dtDate, Date) NX_ROW(S, SW, dtTime, Time) NX_ROW(S, SW, dtDateTime, DateTime)  \
  NX_ROW(S, SW, dtSQLTimeStamp, SQLTimeStamp) NX_ROW(S, SW, dtSQLTimeStampOffset, SQLTimeStampOffset)
#define NX_TO_WIDE_TEXT(S, SW) NX_ROW(S, SW, dtWideString, WStr) NX_ROW(S, SW, dtExtWideString, ExtWStr)
#define NX_TO_TEXT(S, SW)                                                                      \
  NX_ROW(S, SW, dtString, AStr) NX_ROW(S, SW, dtExtString, ExtAStr) NX_TO_WIDE_TEXT(S, SW)
#define NX_TO_BYTES(S, SW)                                                                     \
  NX_ROW(S, SW, dtBytes, Bytes) NX_ROW(S, SW, dtVarBytes, VarBytes) NX_ROW(S, SW, dtExtVarBytes, ExtVarBytes)
#define NX_TO_VARIANT(S, SW) NX_ROW(S, SW, dtVariant, Variant)
#define NX_TO_GUID(S, SW) NX_ROW(S, SW, dtGuid, Guid)

// What every numeric and Boolean source has after the other numeric types.
#define NX_NUMERIC_TAIL(S, SW) NX_TO_DECIMAL(S, SW) NX_TO_TEXT(S, SW) NX_TO_BYTES(S, SW) NX_TO_VARIANT(S, SW)
// The text, byte and variant sources read every numeric, decimal and date type.
#define NX_TO_VALUES(S, SW) NX_TO_NUMERIC(S, SW) NX_TO_DECIMAL(S, SW) NX_TO_DATES(S, SW)
#define NX_DATE_TAIL(S, SW) NX_TO_TEXT(S, SW) NX_TO_BYTES(S, SW) NX_TO_VARIANT(S, SW)
#define NX_TEXT_SOURCE(S, SW) NX_TO_VALUES(S, SW) NX_TO_TEXT(S, SW) NX_TO_BYTES(S, SW) NX_TO_VARIANT(S, SW) NX_TO_GUID(S, SW)
#define NX_BYTES_SOURCE(S, SW)                                                                 \
  NX_TO_VALUES(S, SW) NX_TO_TEXT(S, SW) NX_ROW(S, SW, dtBytes, Bytes) NX_ROW(S, SW, dtVarBytes, VarBytes) \
  NX_ROW(S, SW, dtExtBytes, ExtBytes) NX_ROW(S, SW, dtExtVarBytes, ExtVarBytes) NX_TO_VARIANT(S, SW) \
  NX_ROW(S, SW, dtBlob, Blob) NX_TO_GUID(S, SW)

constexpr TPairRow kPairs[] = {
  // Numeric and Boolean sources: the other twelve of the thirteen, then the common tail.
  NX_ROW(dtBoolean, Bool, dtInt8, Int8) NX_ROW(dtBoolean, Bool, dtUInt8, UInt8)
  NX_ROW(dtBoolean, Bool, dtInt16, Int16) NX_ROW(dtBoolean, Bool, dtUInt16, UInt16)
  NX_ROW(dtBoolean, Bool, dtInt32, Int32) NX_ROW(dtBoolean, Bool, dtUInt32, UInt32)
  NX_ROW(dtBoolean, Bool, dtInt64, Int64) NX_ROW(dtBoolean, Bool, dtUInt64, UInt64)
  NX_ROW(dtBoolean, Bool, dtSingle, Single) NX_ROW(dtBoolean, Bool, dtFloat, Float)
  NX_ROW(dtBoolean, Bool, dtCurrency, Float) NX_ROW(dtBoolean, Bool, dtExtended, Extended)
  NX_NUMERIC_TAIL(dtBoolean, Bool)

  NX_ROW(dtInt8, Int8, dtBoolean, Bool) NX_ROW(dtInt8, Int8, dtUInt8, UInt8)
  NX_ROW(dtInt8, Int8, dtInt16, Int16) NX_ROW(dtInt8, Int8, dtUInt16, UInt16)
  NX_ROW(dtInt8, Int8, dtInt32, Int32) NX_ROW(dtInt8, Int8, dtUInt32, UInt32)
  NX_ROW(dtInt8, Int8, dtInt64, Int64) NX_ROW(dtInt8, Int8, dtUInt64, UInt64)
  NX_ROW(dtInt8, Int8, dtSingle, Single) NX_ROW(dtInt8, Int8, dtFloat, Float)
  NX_ROW(dtInt8, Int8, dtCurrency, Float) NX_ROW(dtInt8, Int8, dtExtended, Extended)
  NX_NUMERIC_TAIL(dtInt8, Int8)

  NX_ROW(dtUInt8, UInt8, dtBoolean, Bool) NX_ROW(dtUInt8, UInt8, dtInt8, Int8)
  NX_ROW(dtUInt8, UInt8, dtInt16, Int16) NX_ROW(dtUInt8, UInt8, dtUInt16, UInt16)
  NX_ROW(dtUInt8, UInt8, dtInt32, Int32) NX_ROW(dtUInt8, UInt8, dtUInt32, UInt32)
  NX_ROW(dtUInt8, UInt8, dtInt64, Int64) NX_ROW(dtUInt8, UInt8, dtUInt64, UInt64)
  NX_ROW(dtUInt8, UInt8, dtSingle, Single) NX_ROW(dtUInt8, UInt8, dtFloat, Float)
  NX_ROW(dtUInt8, UInt8, dtCurrency, Float) NX_ROW(dtUInt8, UInt8, dtExtended, Extended)
  NX_NUMERIC_TAIL(dtUInt8, UInt8)

  NX_ROW(dtInt16, Int16, dtBoolean, Bool) NX_ROW(dtInt16, Int16, dtInt8, Int8)
  NX_ROW(dtInt16, Int16, dtUInt8, UInt8) NX_ROW(dtInt16, Int16, dtInt32, Int32)
  NX_ROW(dtInt16, Int16, dtUInt16, UInt16) NX_ROW(dtInt16, Int16, dtUInt32, UInt32)
  NX_ROW(dtInt16, Int16, dtInt64, Int64) NX_ROW(dtInt16, Int16, dtUInt64, UInt64)
  NX_ROW(dtInt16, Int16, dtSingle, Single) NX_ROW(dtInt16, Int16, dtFloat, Float)
  NX_ROW(dtInt16, Int16, dtCurrency, Float) NX_ROW(dtInt16, Int16, dtExtended, Extended)
  NX_NUMERIC_TAIL(dtInt16, Int16)

  NX_ROW(dtUInt16, UInt16, dtBoolean, Bool) NX_ROW(dtUInt16, UInt16, dtInt8, Int8)
  NX_ROW(dtUInt16, UInt16, dtUInt8, UInt8) NX_ROW(dtUInt16, UInt16, dtInt16, Int16)
  NX_ROW(dtUInt16, UInt16, dtInt32, Int32) NX_ROW(dtUInt16, UInt16, dtUInt32, UInt32)
  NX_ROW(dtUInt16, UInt16, dtInt64, Int64) NX_ROW(dtUInt16, UInt16, dtUInt64, UInt64)
  NX_ROW(dtUInt16, UInt16, dtSingle, Single) NX_ROW(dtUInt16, UInt16, dtFloat, Float)
  NX_ROW(dtUInt16, UInt16, dtCurrency, Float) NX_ROW(dtUInt16, UInt16, dtExtended, Extended)
  NX_NUMERIC_TAIL(dtUInt16, UInt16)

  NX_ROW(dtInt32, Int32, dtBoolean, Bool) NX_ROW(dtInt32, Int32, dtInt8, Int8)
  NX_ROW(dtInt32, Int32, dtUInt8, UInt8) NX_ROW(dtInt32, Int32, dtInt16, Int16)
  NX_ROW(dtInt32, Int32, dtUInt16, UInt16) NX_ROW(dtInt32, Int32, dtUInt32, UInt32)
  NX_ROW(dtInt32, Int32, dtInt64, Int64) NX_ROW(dtInt32, Int32, dtUInt64, UInt64)
  NX_ROW(dtInt32, Int32, dtSingle, Single) NX_ROW(dtInt32, Int32, dtFloat, Float)
  NX_ROW(dtInt32, Int32, dtCurrency, Float) NX_ROW(dtInt32, Int32, dtExtended, Extended)
  NX_NUMERIC_TAIL(dtInt32, Int32)

  NX_ROW(dtUInt32, UInt32, dtBoolean, Bool) NX_ROW(dtUInt32, UInt32, dtInt8, Int8)
  NX_ROW(dtUInt32, UInt32, dtUInt8, UInt8) NX_ROW(dtUInt32, UInt32, dtInt16, Int16)
  NX_ROW(dtUInt32, UInt32, dtUInt16, UInt16) NX_ROW(dtUInt32, UInt32, dtInt32, Int32)
  NX_ROW(dtUInt32, UInt32, dtInt64, Int64) NX_ROW(dtUInt32, UInt32, dtUInt64, UInt64)
  NX_ROW(dtUInt32, UInt32, dtSingle, Single) NX_ROW(dtUInt32, UInt32, dtFloat, Float)
  NX_ROW(dtUInt32, UInt32, dtCurrency, Float) NX_ROW(dtUInt32, UInt32, dtExtended, Extended)
  NX_NUMERIC_TAIL(dtUInt32, UInt32)

  NX_ROW(dtInt64, Int64, dtBoolean, Bool) NX_ROW(dtInt64, Int64, dtInt8, Int8)
  NX_ROW(dtInt64, Int64, dtUInt8, UInt8) NX_ROW(dtInt64, Int64, dtInt16, Int16)
  NX_ROW(dtInt64, Int64, dtUInt16, UInt16) NX_ROW(dtInt64, Int64, dtInt32, Int32)
  NX_ROW(dtInt64, Int64, dtUInt32, UInt32) NX_ROW(dtInt64, Int64, dtUInt64, UInt64)
  NX_ROW(dtInt64, Int64, dtSingle, Single) NX_ROW(dtInt64, Int64, dtFloat, Float)
  NX_ROW(dtInt64, Int64, dtCurrency, Float) NX_ROW(dtInt64, Int64, dtExtended, Extended)
  NX_NUMERIC_TAIL(dtInt64, Int64)

  NX_ROW(dtUInt64, UInt64, dtBoolean, Bool) NX_ROW(dtUInt64, UInt64, dtInt8, Int8)
  NX_ROW(dtUInt64, UInt64, dtUInt8, UInt8) NX_ROW(dtUInt64, UInt64, dtInt16, Int16)
  NX_ROW(dtUInt64, UInt64, dtUInt16, UInt16) NX_ROW(dtUInt64, UInt64, dtInt32, Int32)
  NX_ROW(dtUInt64, UInt64, dtUInt32, UInt32) NX_ROW(dtUInt64, UInt64, dtInt64, Int64)
  NX_ROW(dtUInt64, UInt64, dtSingle, Single) NX_ROW(dtUInt64, UInt64, dtFloat, Float)
  NX_ROW(dtUInt64, UInt64, dtCurrency, Float) NX_ROW(dtUInt64, UInt64, dtExtended, Extended)
  NX_NUMERIC_TAIL(dtUInt64, UInt64)

  NX_ROW(dtSingle, Single, dtBoolean, Bool) NX_ROW(dtSingle, Single, dtInt8, Int8)
  NX_ROW(dtSingle, Single, dtUInt8, UInt8) NX_ROW(dtSingle, Single, dtInt16, Int16)
  NX_ROW(dtSingle, Single, dtUInt16, UInt16) NX_ROW(dtSingle, Single, dtInt32, Int32)
  NX_ROW(dtSingle, Single, dtUInt32, UInt32) NX_ROW(dtSingle, Single, dtInt64, Int64)
  NX_ROW(dtSingle, Single, dtUInt64, UInt64) NX_ROW(dtSingle, Single, dtFloat, Float)
  NX_ROW(dtSingle, Single, dtCurrency, Float) NX_ROW(dtSingle, Single, dtExtended, Extended)
  NX_NUMERIC_TAIL(dtSingle, Single)

  NX_ROW(dtFloat, Float, dtBoolean, Bool) NX_ROW(dtFloat, Float, dtInt8, Int8)
  NX_ROW(dtFloat, Float, dtUInt8, UInt8) NX_ROW(dtFloat, Float, dtInt16, Int16)
  NX_ROW(dtFloat, Float, dtUInt16, UInt16) NX_ROW(dtFloat, Float, dtInt32, Int32)
  NX_ROW(dtFloat, Float, dtUInt32, UInt32) NX_ROW(dtFloat, Float, dtInt64, Int64)
  NX_ROW(dtFloat, Float, dtUInt64, UInt64) NX_ROW(dtFloat, Float, dtSingle, Single)
  {dtFloat, dtCurrency, &C::CopyInt64, &C::CopyInt64},
  NX_ROW(dtFloat, Float, dtExtended, Extended)
  NX_NUMERIC_TAIL(dtFloat, Float)

  NX_ROW(dtCurrency, Float, dtBoolean, Bool) NX_ROW(dtCurrency, Float, dtInt8, Int8)
  NX_ROW(dtCurrency, Float, dtUInt8, UInt8) NX_ROW(dtCurrency, Float, dtInt16, Int16)
  NX_ROW(dtCurrency, Float, dtUInt16, UInt16) NX_ROW(dtCurrency, Float, dtInt32, Int32)
  NX_ROW(dtCurrency, Float, dtUInt32, UInt32) NX_ROW(dtCurrency, Float, dtInt64, Int64)
  NX_ROW(dtCurrency, Float, dtUInt64, UInt64) NX_ROW(dtCurrency, Float, dtSingle, Single)
  {dtCurrency, dtFloat, &C::CopyInt64, &C::CopyInt64},
  NX_ROW(dtCurrency, Float, dtExtended, Extended)
  {dtCurrency, dtBCD, &C::CurrencyToBCD, &C::BCDToFloat},
  NX_ROW(dtCurrency, Float, dtFMTBCD, FMTBCD) NX_TO_TEXT(dtCurrency, Float) NX_TO_BYTES(dtCurrency, Float)
  NX_TO_VARIANT(dtCurrency, Float)

  NX_ROW(dtExtended, Extended, dtBoolean, Bool) NX_ROW(dtExtended, Extended, dtInt8, Int8)
  NX_ROW(dtExtended, Extended, dtUInt8, UInt8) NX_ROW(dtExtended, Extended, dtInt16, Int16)
  NX_ROW(dtExtended, Extended, dtUInt16, UInt16) NX_ROW(dtExtended, Extended, dtInt32, Int32)
  NX_ROW(dtExtended, Extended, dtUInt32, UInt32) NX_ROW(dtExtended, Extended, dtInt64, Int64)
  NX_ROW(dtExtended, Extended, dtUInt64, UInt64) NX_ROW(dtExtended, Extended, dtSingle, Single)
  NX_ROW(dtExtended, Extended, dtFloat, Float) NX_ROW(dtExtended, Extended, dtCurrency, Float)
  NX_NUMERIC_TAIL(dtExtended, Extended)

  // Decimal sources.
  NX_TO_NUMERIC(dtBCD, BCD) NX_TO_DECIMAL(dtBCD, BCD) NX_DATE_TAIL(dtBCD, BCD)
  NX_TO_NUMERIC(dtFMTBCD, FMTBCD) NX_TO_DECIMAL(dtFMTBCD, FMTBCD) NX_DATE_TAIL(dtFMTBCD, FMTBCD)

  // Date and time sources.
  NX_ROW(dtDate, Date, dtDateTime, DateTime) NX_ROW(dtDate, Date, dtSQLTimeStamp, SQLTimeStamp)
  NX_ROW(dtDate, Date, dtSQLTimeStampOffset, SQLTimeStampOffset) NX_DATE_TAIL(dtDate, Date)
  NX_ROW(dtTime, Time, dtDateTime, DateTime) NX_ROW(dtTime, Time, dtSQLTimeStamp, SQLTimeStamp)
  NX_ROW(dtTime, Time, dtSQLTimeStampOffset, SQLTimeStampOffset) NX_DATE_TAIL(dtTime, Time)
  NX_ROW(dtDateTime, DateTime, dtDate, Date) NX_ROW(dtDateTime, DateTime, dtTime, Time)
  NX_ROW(dtDateTime, DateTime, dtSQLTimeStamp, SQLTimeStamp)
  NX_ROW(dtDateTime, DateTime, dtSQLTimeStampOffset, SQLTimeStampOffset) NX_DATE_TAIL(dtDateTime, DateTime)
  NX_ROW(dtSQLTimeStamp, SQLTimeStamp, dtDate, Date) NX_ROW(dtSQLTimeStamp, SQLTimeStamp, dtTime, Time)
  NX_ROW(dtSQLTimeStamp, SQLTimeStamp, dtDateTime, DateTime)
  NX_ROW(dtSQLTimeStamp, SQLTimeStamp, dtSQLTimeStampOffset, SQLTimeStampOffset)
  NX_DATE_TAIL(dtSQLTimeStamp, SQLTimeStamp)
  NX_ROW(dtSQLTimeStampOffset, SQLTimeStampOffset, dtDate, Date)
  NX_ROW(dtSQLTimeStampOffset, SQLTimeStampOffset, dtTime, Time)
  NX_ROW(dtSQLTimeStampOffset, SQLTimeStampOffset, dtDateTime, DateTime)
  NX_ROW(dtSQLTimeStampOffset, SQLTimeStampOffset, dtSQLTimeStamp, SQLTimeStamp)
  NX_DATE_TAIL(dtSQLTimeStampOffset, SQLTimeStampOffset)

  // Text sources, each to itself too.
  NX_TEXT_SOURCE(dtString, AStr)
  NX_TEXT_SOURCE(dtWideString, WStr)
  NX_TEXT_SOURCE(dtExtString, ExtAStr)
  NX_TEXT_SOURCE(dtExtWideString, ExtWStr)

  // Memos read as text, as each other and as bytes.
  NX_TO_TEXT(dtMemo, Memo)
  {dtMemo, dtWideMemo, &C::CopyPtr, &C::CopyPtr},
  {dtMemo, dtBytes, &C::BlobToBytes, &C::BytesToBlob},
  NX_TO_TEXT(dtWideMemo, WideMemo)
  {dtWideMemo, dtMemo, &C::CopyPtr, &C::CopyPtr},
  {dtWideMemo, dtBytes, &C::BlobToBytes, &C::BytesToBlob},

  // A blob reads 8-bit text as a memo does.
  NX_TO_VALUES(dtBlob, Blob)
  {dtBlob, dtString, &C::MemoToAStr, &C::AStrToMemo},
  {dtBlob, dtExtString, &C::MemoToExtAStr, &C::ExtAStrToMemo},
  NX_TO_WIDE_TEXT(dtBlob, Blob)
  {dtBlob, dtMemo, &C::CopyPtr, &C::CopyPtr},
  {dtBlob, dtWideMemo, &C::CopyPtr, &C::CopyPtr},
  NX_TO_BYTES(dtBlob, Blob) NX_TO_VARIANT(dtBlob, Blob)

  // Byte sources, each to itself too.
  NX_BYTES_SOURCE(dtBytes, Bytes)
  NX_BYTES_SOURCE(dtVarBytes, VarBytes)
  NX_BYTES_SOURCE(dtExtBytes, ExtBytes)
  NX_BYTES_SOURCE(dtExtVarBytes, ExtVarBytes)

  NX_TO_VALUES(dtVariant, Variant) NX_TO_TEXT(dtVariant, Variant) NX_TO_BYTES(dtVariant, Variant)

  NX_TO_TEXT(dtGuid, Guid) NX_TO_BYTES(dtGuid, Guid)
};
// clang-format on

#undef NX_ROW
#undef NX_TO_NUMERIC
#undef NX_TO_DECIMAL
#undef NX_TO_DATES
#undef NX_TO_WIDE_TEXT
#undef NX_TO_TEXT
#undef NX_TO_BYTES
#undef NX_TO_VARIANT
#undef NX_TO_GUID
#undef NX_NUMERIC_TAIL
#undef NX_TO_VALUES
#undef NX_DATE_TAIL
#undef NX_TEXT_SOURCE
#undef NX_BYTES_SOURCE

static_assert(std::size(kPairs) == 706);

bool IsText(Word t) { return t == dtString || t == dtExtString || t == dtWideString || t == dtExtWideString; }
bool IsAnsiText(Word t) { return t == dtString || t == dtExtString; }
bool IsWideText(Word t) { return t == dtWideString || t == dtExtWideString; }
bool IsByteType(Word t) { return t == dtBytes || t == dtVarBytes || t == dtExtBytes || t == dtExtVarBytes; }
// The byte types a value may be presented as (no fixed-size heap bytes).
bool IsPresentedBytes(Word t) { return t == dtBytes || t == dtVarBytes || t == dtExtVarBytes; }
bool IsDecimal(Word t) { return t == dtBCD || t == dtFMTBCD; }
bool IsNumeric(Word t) { return t == dtBoolean || (t >= dtInt8 && t <= dtCurrency); }

struct TSizeFunctions {
  Integer (*Length)(Integer) = nullptr;
  Integer (*Scale)(Integer) = nullptr;
};

// Presented length and scale from the stored ones, for the pairs whose size changes or carries.
TSizeFunctions SizeFunctionsOf(Word source, Word dest) {
  using S = TSizeConverters;
  if ((IsText(source) && IsText(dest)) || (IsAnsiText(source) && IsPresentedBytes(dest)) ||
      (IsByteType(source) && IsAnsiText(dest)) || (IsByteType(source) && IsByteType(dest)))
    return {&S::CopySize, nullptr};
  if (IsDecimal(source) && IsDecimal(dest)) return {&S::CopySize, &S::CopySize};
  if (IsWideText(source) && IsPresentedBytes(dest)) return {&S::SizeX2, nullptr};
  if (IsByteType(source) && IsWideText(dest)) return {&S::SizeDiv2, nullptr};
  if (((IsText(source) || IsByteType(source)) && dest == dtGuid) ||
      (source == dtGuid && (IsText(dest) || IsPresentedBytes(dest))))
    return {&S::GuidSize, nullptr};
  if ((IsNumeric(source) || IsText(source) || IsByteType(source)) && IsDecimal(dest)) return {&S::Size0, &S::Size0};
  return {};
}

TCalcSizeFunc SizeDelegate(Integer (*f)(Integer)) { return f ? TCalcSizeFunc::Function(f) : TCalcSizeFunc(); }

}  // namespace

void TConverterManager::AddStandardOnDemandConverters() {
  for (const TPairRow& row : kPairs) {
    const TSizeFunctions size = SizeFunctionsOf(row.Source, row.Dest);
    AddOnDemandConverter(row.Source, row.Dest, TConvertProcedure::Function(row.Get),
                         TConvertProcedure::Function(row.Put), SizeDelegate(size.Length), SizeDelegate(size.Scale));
  }
}
