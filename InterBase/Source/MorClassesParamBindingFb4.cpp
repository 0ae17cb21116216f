// The Firebird 4 types of parameters: INT128 and DECFLOAT values through the client's object
// API as decimal text, and zoned times and timestamps through the binding's time-zone
// utilities, in both directions between variants and bind slots.
//
// A client without the Firebird 4 interface (or a build against older headers, or a command
// without a connection) raises "not supported" for each of them; every conversion checks the
// client's status and raises its error, so nothing unconverted is sent or read.
#include <cmath>
#include <cstring>
#include <limits>

#include "MorClasses.h"
#include "MorClassesSteps.h"
#include "MorConsts.h"
#include "MorDataTypeMap.h"
#include "PlBcd.h"
#include "PlCollation.h"
#include "PlDateUtils.h"
#include "PlFloatText.h"
#include "PlFormat.h"
#include "PlVarCustom.h"

namespace mor_classes {

namespace {

TOOApi* OOApiOf(TGDSConnection* connection) {
  TGDS* gds = connection != nullptr ? connection->GetGDS() : nullptr;
  return gds != nullptr ? gds->GetOOApi() : nullptr;
}

TOOApi& RequireOOApi(TGDSConnection* connection, const char16_t* what) {
  TOOApi* api = OOApiOf(connection);
  if (api == nullptr || api->GetVersion() != ooVer4) RaiseError(Format(SOOApiNotSupported, {String(what)}));
  return *api;
}

const char16_t* DecimalTypeName(Integer dbType) {
  switch (dbType) {
    case mordtInt128: return u"INT128";
    case mordtDecFloat16: return u"DECFLOAT(16)";
    default: return u"DECFLOAT(34)";
  }
}

bool IsTimeZoned(Word zonedType) { return zonedType == dtTimeTZ || zonedType == dtTimeTZEx; }

TTimeZoneUtils& RequireZoneUtils(TGDSConnection* connection, bool isTime) {
  const char16_t* what = isTime ? u"TIME WITH TIME ZONE" : u"TIMESTAMP WITH TIME ZONE";
  TTimeZoneUtils* utils = RequireOOApi(connection, what).GetTimeZoneUtils();
  if (utils == nullptr) RaiseError(Format(SOOApiNotSupported, {String(what)}));
  return *utils;
}

TFormatSettings PointSettings() {
  TFormatSettings settings = FormatSettings;
  settings.DecimalSeparator = u'.';
  return settings;
}

// The zoned type of a value of this SQL type.
Word ZonedTypeOfSqlType(SmallInt sqlType) {
  switch (sqlType) {
    case SQL_TIME_TZ_EX: return dtTimeTZEx;
    case SQL_TIME_TZ: return dtTimeTZ;
    case SQL_TIMESTAMP_TZ_EX: return dtTimeStampTZEx;
    default: return dtTimeStampTZ;
  }
}

}  // namespace

bool IsApiDecimal(Integer dbType) {
  return dbType == mordtInt128 || dbType == mordtDecFloat16 || dbType == mordtDecFloat34;
}

TMorTimeStampTZ* ZonedObjectOf(const Variant& value) {
  if (VarType(value) != varByRef) return nullptr;
  return dynamic_cast<TMorTimeStampTZ*>(TSharedObject::FromVariant(value));
}

void WriteApiDecimal(TGDSConnection* connection, TMorParamDesc* param, const Variant& value, void* slot,
                     TSQLVARAccessor* entry) {
  const Integer dbType = param->GetDBType();
  const TFormatSettings settings = PointSettings();
  String text;
  switch (param->GetDataType()) {
    case dtFloat: text = FloatToStr(value.AsDouble(), settings); break;
    case dtFMTBCD: text = BcdToStr(VarToBcd(value), settings); break;
    default: RaiseError(SUnknownDataType);
  }
  TOOApi& api = RequireOOApi(connection, DecimalTypeName(dbType));
  const AnsiString digits(text.ToUtf8());
  if (dbType == mordtInt128) {
    // The entry declares the scale the digits were written with.
    const SmallInt scale = static_cast<SmallInt>(-param->GetScale());
    api.StrToInt128(scale, digits, slot);
    entry->SetSqlScale(scale);
  } else {
    api.StrToSQLDecFloat(dbType == mordtDecFloat16 ? SQL_DEC16 : SQL_DEC34, digits, slot);
  }
}

AnsiString ReadApiDecimalText(TGDSConnection* connection, SmallInt sqlType, SmallInt sqlScale, const void* slot) {
  if (sqlType == SQL_INT128) return RequireOOApi(connection, u"INT128").Int128ToStr(slot, sqlScale);
  return RequireOOApi(connection, sqlType == SQL_DEC16 ? u"DECFLOAT(16)" : u"DECFLOAT(34)")
      .SQLDecFloatToStr(slot, static_cast<Cardinal>(sqlType));
}

TBcd DecimalTextBcd(const AnsiString& text) {
  const TBcd bcd = StrToBcd(String(text), PointSettings());
  // A number too small for the BCD's places reads as 0: it does not fit, as a number too large
  // does not. Its digits are those before the exponent.
  const bool nonZero = text.substr(0, text.find_first_of("eE")).find_first_of("123456789") != std::string::npos;
  if (nonZero && BcdCompare(bcd, NullBcd) == 0) throw EBcdOverflowException(u"BCD overflow");
  return bcd;
}

Variant DecimalTextValue(const AnsiString& text, Word dataType) {
  if (dataType == dtFMTBCD) return VarFMTBcdCreate(DecimalTextBcd(text));
  const String digits(text);
  // The special values of DECFLOAT as the client writes them.
  const bool negative = !digits.empty() && digits[0] == u'-';
  const String magnitude = negative || (!digits.empty() && digits[0] == u'+') ? String(digits.substr(1)) : digits;
  if (AnsiSameText(magnitude, u"Infinity") || AnsiSameText(magnitude, u"Inf"))
    return negative ? -std::numeric_limits<Double>::infinity() : std::numeric_limits<Double>::infinity();
  if (AnsiSameText(magnitude, u"NaN") || AnsiSameText(magnitude, u"sNaN")) return std::numeric_limits<Double>::quiet_NaN();
  Extended number;
  if (!TextToFloat(digits, number, PointSettings()))
    throw EConvertError(u"'" + digits + u"' is not a valid floating point value");
  return static_cast<Double>(number);
}

bool OffersFb4Values(TGDSConnection* connection, bool zoned) {
  TOOApi* api = OOApiOf(connection);
  return api != nullptr && api->GetVersion() == ooVer4 && (!zoned || api->GetTimeZoneUtils() != nullptr);
}

bool IsZonedTimeSqlType(SmallInt sqlType) { return sqlType == SQL_TIME_TZ || sqlType == SQL_TIME_TZ_EX; }

TDateTime ZonedLocalDateTime(TGDSConnection* connection, SmallInt sqlType, const void* value) {
  const bool isTime = IsZonedTimeSqlType(sqlType);
  const TDateTime local = RequireZoneUtils(connection, isTime).GetAsLocalDateTime(value, isTime);
  return isTime ? TDateTime(std::fabs(std::fmod(Double(local), 1.0))) : local;
}

bool WriteZonedParam(TGDSConnection* connection, TMorParamDesc* param, const Variant& value, void* slot,
                     bool timeStampDialect) {
  const Word zonedType = ZonedTypeOf(param);
  if (zonedType == 0) return false;
  const bool isTime = IsTimeZoned(zonedType);
  const Word subType = param->GetSubDataType();
  TTimeZoneUtils& utils = RequireZoneUtils(connection, isTime);
  const Word dataType = param->GetDataType();
  const bool timeGroup = dataType == dtTime || dataType == dtTimeTZ || dataType == dtTimeTZEx;
  if (timeGroup) {
    const TDateTime when = DateTimeOf(value);
    const String offset = LocalOffsetZone(when, subType);
    // A time of day alone, but in dialects that keep times as timestamps.
    const TDateTime written = isTime && !timeStampDialect ? TDateTime(std::fabs(std::fmod(when, 1.0))) : when;
    utils.SetAsDateTime(slot, written, offset, isTime);
  } else if (VarIsSQLTimeStampOffset(value)) {
    utils.SetAsSQLTimeStampOffset(slot, VarToSQLTimeStampOffset(value), isTime);
  } else if (VarIsStr(value) || VarIsSQLTimeStamp(value)) {
    const TSQLTimeStamp stamp = VarToSQLTimeStamp(value);
    utils.SetAsSQLTimeStamp(slot, stamp, LocalOffsetZone(stamp, subType), isTime);
  } else {
    const TDateTime when = value.AsDateTime();
    utils.SetAsDateTime(slot, when, LocalOffsetZone(when, subType), isTime);
  }
  return true;
}

void* ZonedObjectData(TMorParamDesc* param, TMorTimeStampTZ* value, void* slot, bool writes) {
  if (value == nullptr || value->GetIsNull()) return writes ? nullptr : slot;
  // The entry declares the parameter's kind; the object's buffer must be as long.
  if (IsTimeZoned(value->GetDataType()) != IsTimeZoned(ZonedTypeOf(param)))
    RaiseError(Format(SParamZonedKindMismatch, {param->GetName()}));
  return value->GetTZValue();
}

void ReadZonedOutParam(TGDSConnection* connection, TMorParamDesc* param, Integer row, SmallInt sqlType,
                       const void* slot) {
  const Word wanted = ZonedTypeOfSqlType(sqlType);
  TMorTimeStampTZ* object = ZonedObjectOf(*param->GetItemPtr(row));
  if (object == nullptr) {
    const Word own = ZonedTypeOf(param);
    object = new TMorTimeStampTZ(connection, own != 0 && IsTimeZoned(own) == IsTimeZoned(wanted) ? own : wanted);
    // The row holds the reference from here on.
    param->SetItemObject(row, object);
    object->Release();
  } else if (IsTimeZoned(object->GetDataType()) != IsTimeZoned(wanted)) {
    object->SetDataType(wanted);
  }
  if (object->GetIsNull()) object->AllocBuffer();
  const Integer size = IsTimeZoned(object->GetDataType()) ? TimeTZSize : TimeStampTZSize;
  PL_ASSERT_MSG(size <= param->GetBindBufferSize(), "a zoned value fits its slot");
  std::memcpy(object->GetTZValue(), slot, static_cast<std::size_t>(size));
}

}  // namespace mor_classes
