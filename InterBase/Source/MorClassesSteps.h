// Steps shared by the source files of MorClasses; nothing outside the unit includes this.
#pragma once

#include <cstring>
#include <limits>
#include <utility>

#include "MorClasses.h"
#include "MorConsts.h"
#include "PlDateFormat.h"
#include "PlFormat.h"
#include "PlVarCustom.h"

namespace mor_classes {

// A value of type T at any alignment, in the machine's byte order.
template <class T> T ReadValue(const void* source) {
  T value;
  std::memcpy(&value, source, sizeof(value));
  return value;
}

// A byte count narrowed to the width of the client call's parameter; a count that does not fit
// raises SParamBlockTooLong naming `what`.
template <class D> D NarrowLength(std::size_t length, const char16_t* what) {
  if (std::cmp_greater(length, std::numeric_limits<D>::max()))
    RaiseError(Format(SParamBlockTooLong, {String(what), static_cast<Int64>(length),
                                           static_cast<Int64>(std::numeric_limits<D>::max())}));
  return static_cast<D>(length);
}

// Version thresholds of the client.
inline Currency ClientVersionOf(Integer whole, Integer tenths) {
  return Currency::FromRaw(static_cast<Int64>(whole) * Currency::Scale + tenths * (Currency::Scale / 10));
}
// Clients from `low` up to 6.0 (exclusive): the Firebird clients that take UTF-8 and the newer
// items; InterBase clients report 6.0 and later.
inline bool FirebirdClientFrom(const Currency& version, Integer whole, Integer tenths) {
  return version >= ClientVersionOf(whole, tenths) && version < ClientVersionOf(6, 0);
}

// A text as the client takes it: UTF-8, also the system's 8-bit code page here.
inline std::string ClientText(const String& s) { return s.ToUtf8(); }

// The error of a status vector: its SQL code (also stored in `lastError`), error number and
// texts, reported for `component`.
inline EMorError StatusError(TGDS& gds, const ISC_STATUS* statusVector, Integer& lastError, TObject* component) {
  Integer sqlCode;
  {
    TGDS::TCallLock lock(gds);
    sqlCode = gds.isc_sqlcode(statusVector);
  }
  Integer errorNumber = 0;
  String message, sqlMessage;
  gds.GetIBError(sqlCode, false, statusVector, errorNumber, message, sqlMessage);
  lastError = sqlCode;
  EMorError error(sqlCode, errorNumber, message, sqlMessage);
  error.SetComponent(dynamic_cast<TComponent*>(component));
  return error;
}

// A date-time, or a time alone, from text by the current format settings; else the value as a
// date-time.
inline TDateTime DateTimeOf(const Variant& value) {
  if (!VarIsStr(value)) return value.AsDateTime();
  const String text = value.AsString();
  TDateTime result;
  return TryStrToDateTime(text, result) ? result : StrToTime(text);
}

// A blob field of the record set that holds a long CHAR or VARCHAR column as a memo (sub type
// 1, 3, 5 or 6): its content comes from the fetched text, not from a server blob.
inline bool IsStringMemo(const TFieldDesc* field) {
  const Word sub = field->GetSubDataType();
  return field->GetIsBlob() && (sub == dtString || sub == dtWideString || sub == dtReserved5 || sub == dtReserved6);
}

// The parameters of the input area, which carry values: directions unknown, input and
// input/output.
inline bool InInputArea(TParamDirection direction) {
  return direction == pdUnknown || direction == pdInput || direction == pdInputOutput;
}

// ---- BLOB and ARRAY parameters (MorClassesParamObjects.cpp) ----

// The BLOB data types: binary, memo and wide memo.
inline bool IsBlobType(Word dataType) { return dataType == dtBlob || dataType == dtMemo || dataType == dtWideMemo; }

// The shared object a value holds; nullptr for a plain value.
inline TSharedObject* ObjectOf(const Variant& value) {
  return VarType(value) == varByRef ? TSharedObject::FromVariant(value) : nullptr;
}

// Replaces a blob's content by a value: another blob's content (as text between a Unicode
// and an 8-bit blob), the elements of a byte array, else the value as text (UTF-16 in a
// Unicode blob, 8-bit text otherwise).
void AssignBlobValue(TBlob& blob, const Variant& value);

// ---- The Firebird 4 types of parameters (MorClassesParamBindingFb4.cpp) ----
// Each raises "not supported" without a client of the Firebird 4 interface on the connection,
// and the client's error when a conversion fails.

// INT128 and DECFLOAT(16/34): sent and read as decimal text through the client.
bool IsApiDecimal(Integer dbType);
// The zoned type (102 to 105) of a parameter by its data type or sub type; 0 for none.
inline Word ZonedTypeOf(const TMorParamDesc* param) {
  return param->IsTimeStampTZType() ? TMorParamDesc::GetTimeStampTZType(param->GetDataType(), param->GetSubDataType())
                                    : Word(0);
}
// The zoned value object a variant holds; nullptr for any other value.
TMorTimeStampTZ* ZonedObjectOf(const Variant& value);
// A float (16) or FMT BCD (20) value of an INT128 or DECFLOAT parameter into its slot; an INT128
// entry takes the parameter's scale. Other data types raise "Unknown data type".
void WriteApiDecimal(TGDSConnection* connection, TMorParamDesc* param, const Variant& value, void* slot,
                     TSQLVARAccessor* entry);
// The decimal text ("." as separator) of an INT128 (with its scale) or DECFLOAT slot.
AnsiString ReadApiDecimalText(TGDSConnection* connection, SmallInt sqlType, SmallInt sqlScale, const void* slot);
// Decimal text as a FMT BCD variant (data type 20) or a float, NaN and the infinities included.
Variant DecimalTextValue(const AnsiString& text, Word dataType);
// Decimal text ("." as separator) as a BCD; DECFLOAT's special values raise EConvertError. A
// number other than 0 too small for a BCD's 63 places (it would read as 0) raises
// EBcdOverflowException ("BCD overflow"), as a number too large does.
TBcd DecimalTextBcd(const AnsiString& text);
// Whether the connection's client converts Firebird 4 values: INT128 and DECFLOAT need the
// Firebird 4 interface, zoned values also its time-zone utilities.
bool OffersFb4Values(TGDSConnection* connection, bool zoned);
// The local date-time of a zoned value in client form (SQL type 32748 to 32756); a zoned time
// keeps its time of day only.
TDateTime ZonedLocalDateTime(TGDSConnection* connection, SmallInt sqlType, const void* value);
// The machine's offset at that time as the client reads an offset zone: with a sign, also for 0
// (the client takes "00:00" for a region name).
template <class T> String LocalOffsetZone(const T& when, Word dataType) {
  const String offset = TTimeZoneUtils::GetLocalOffsetAsString(when, dataType);
  return !offset.empty() && offset[0] != u'+' && offset[0] != u'-' ? u"+" + offset : offset;
}
// Whether an SQL type is one of the zoned times (32750, 32756) rather than timestamps.
bool IsZonedTimeSqlType(SmallInt sqlType);
// A plain value of a zoned parameter into its slot, in the machine's local offset unless the
// value carries one; False (nothing written) for a parameter that is not zoned.
bool WriteZonedParam(TGDSConnection* connection, TMorParamDesc* param, const Variant& value, void* slot,
                     bool timeStampDialect);
// The data address of a zoned value object: its buffer; nil for none or a null one when the
// parameter is written, else the slot. An object of the other kind (time against timestamp)
// raises.
void* ZonedObjectData(TMorParamDesc* param, TMorTimeStampTZ* value, void* slot, bool writes);
// A zoned output value of this SQL type from the slot into the row's value object, made (and
// held by the row) when it has none.
void ReadZonedOutParam(TGDSConnection* connection, TMorParamDesc* param, Integer row, SmallInt sqlType,
                       const void* slot);

// The alerter's locks and thread handles, made and freed with the unit.
void AlerterInitialization();
void AlerterFinalization();

// Whether a failed DSQL_close met a cursor that was closed already (the commit or rollback of
// its transaction closes every cursor of it).
inline bool CursorWasClosed(ISC_STATUS result, const ISC_STATUS* status) {
  return result > 0 && status[0] == 1 && status[1] == isc_dsql_cursor_close_err;
}

}  // namespace mor_classes
