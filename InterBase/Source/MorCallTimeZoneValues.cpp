// TTimeZoneUtils: zoned buffers read as and written from UTC, local and zone-local date-times,
// SQL timestamp records and text, and the effective offsets of zones.
#include <array>
#include <cstdlib>

#include "MorCallTimeZoneSteps.h"
#include "MorClasses.h"
#include "MorConsts.h"
#include "NxFunctions.h"
#include "PlDateFormat.h"
#include "PlFormat.h"

using namespace mor_call;

namespace {

// A double, so dividing a whole number of minutes by it keeps the fraction of a day: an offset of
// 90 gives 0.0625.
constexpr double kMinutesPerDay = 1440.0;

// Times of day are shifted onto this day wherever a zone's offset applies to them.
TDateTime TimeBaseDay() { return EncodeDate(2020, 1, 1); }

// A date-time before day 0 counts its time away from zero, so the time is subtracted there: day -1
// with 0.25 (06:00) is -1.25, while adding would give -0.75, another moment.
TDateTime CombineDateTime(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

// The time of day of a date-time, on day 0.
TDateTime TimeOfDay(TDateTime value) {
  // Decoding and encoding again drops the day whatever its sign, which cutting off the whole part
  // would not do for a negative date-time.
  Cardinal hour, minute, second, fractions;
  TTimeZoneUtils::MorDecodeTime(value, hour, minute, second, fractions);
  return TTimeZoneUtils::FBEncodeTime(hour, minute, second, fractions);
}

// For a time the date fields keep their initial values, so callers must not read them.
TZonedFields FieldsOf(TDateTime value, bool isTime) {
  TZonedFields fields;
  if (!isTime) TTimeZoneUtils::MorDecodeDate(value, fields.Year, fields.Month, fields.Day);
  TTimeZoneUtils::MorDecodeTime(value, fields.Hour, fields.Minute, fields.Second, fields.Fractions);
  return fields;
}

// Without fractions the result stops at the whole second; GetAsString needs that because it writes
// the fraction digits itself.
TDateTime DateTimeOf(const TZonedFields& fields, bool isTime, bool withFractions = true) {
  const TDateTime time =
      TTimeZoneUtils::FBEncodeTime(fields.Hour, fields.Minute, fields.Second, withFractions ? fields.Fractions : 0);
  if (isTime) return time;
  return CombineDateTime(
      EncodeDate(static_cast<Word>(fields.Year), static_cast<Word>(fields.Month), static_cast<Word>(fields.Day)), time);
}

Word DataTypeOf(bool isTime) { return isTime ? dtTimeTZ : dtTimeStampTZ; }

}  // namespace

// Raises instead of returning nullptr, so a caller may use the result at once.
TGDSConnection* TTimeZoneUtils::RequireConnection(const String& zone) const {
  TGDSConnection* connection = GetConnectionForTimeZone();
  if (connection == nullptr) RaiseError(Format(SNoTimeZoneConnection, {zone}));
  return connection;
}

Word TTimeZoneUtils::GetTimeZoneID(const void* buffer, bool isTime) { return ReadField<Word>(buffer, ZoneIdOffset(isTime)); }

String TTimeZoneUtils::GetTimeZone(const void* buffer, bool isTime) {
  // With this flag set the client names the zone and the decoded fields are dropped; otherwise the
  // name is looked up from the stored id.
  if (FHasLocalTimeZone) {
    TZonedFields fields;
    return ClientDecodeZoned(RequireApi(), buffer, isTime, fields);
  }
  return TimeZoneIDToTimeZoneName(GetTimeZoneID(buffer, isTime));
}

// Needs neither zone nor offset, since the buffer's date and time fields are already UTC. A time
// comes back on day 0.
TDateTime TTimeZoneUtils::GetAsUTCDateTime(const void* buffer, bool isTime) {
  unsigned hour = 0, minute = 0, second = 0, fractions = 0;
  Util()->decodeTime(ReadField<ISC_TIME>(buffer, TimeOffset(isTime)), &hour, &minute, &second, &fractions);
  if (isTime) return FBEncodeTime(hour, minute, second, fractions);
  unsigned year = 0, month = 0, day = 0;
  Util()->decodeDate(ReadField<ISC_DATE>(buffer, 0), &year, &month, &day);
  return CombineDateTime(EncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day)),
                         FBEncodeTime(hour, minute, second, fractions));
}

// The common reader behind the native, offset and text forms. `offsetZone` counts only in server
// zone mode, where it asks for the offset as text instead of the zone's name.
void TTimeZoneUtils::NativeFields(const void* buffer, bool isTime, TZonedFields& fields, String& zone,
                                  bool offsetZone) {
  if (FHasLocalTimeZone) {
    zone = ClientDecodeZoned(RequireApi(), buffer, isTime, fields);
    return;
  }
  // Server zone mode: the extended form's offset gives the zone-local time. A time is shifted
  // onto a day of its own so that an offset across midnight keeps its day.
  const SmallInt offset = ReadField<SmallInt>(buffer, ZoneMinutesOffset(isTime));
  zone = offsetZone ? GetTimeZoneOffset(offset) : TimeZoneIDToTimeZoneName(GetTimeZoneID(buffer, isTime));
  TDateTime utc = GetAsUTCDateTime(buffer, isTime);
  if (isTime) utc += TimeBaseDay();
  // Offset 60 turns 23:30 UTC into 00:30 of the next day; for a time only the 00:30 is taken, so
  // the base day never shows in the result.
  fields = FieldsOf(UTCTimeToTimeZoneByOffset(utc, offset / kMinutesPerDay), isTime);
}

TDateTime TTimeZoneUtils::GetAsNativeDateTime(const void* buffer, String& zone, bool isTime) {
  TZonedFields fields;
  NativeFields(buffer, isTime, fields, zone, false);
  return DateTimeOf(fields, isTime);
}

TDateTime TTimeZoneUtils::GetAsLocalDateTime(const void* buffer, bool isTime) {
  return UTCTimeToLocalTime(GetAsUTCDateTime(buffer, isTime), !isTime);
}

TDateTime TTimeZoneUtils::GetAsLocalDateTime(TDateTime value, const String& zone, bool isTime) {
  return UTCTimeToLocalTime(GetAsUTCDateTime(value, zone, isTime), !isTime);
}

// Encodes the value and reads the UTC fields back, so a loose value converts by the same rules as
// a stored one, including WriteZoned's handling of an empty zone.
TDateTime TTimeZoneUtils::GetAsUTCDateTime(TDateTime value, const String& zone, bool isTime) {
  // Sized for the timestamp form, the larger one, so it holds either.
  std::array<Byte, TimeStampTZSize> scratch{};
  WriteZoned(scratch.data(), value, zone, isTime);
  return GetAsUTCDateTime(scratch.data(), isTime);
}

TSQLTimeStamp TTimeZoneUtils::GetAsUTCSQLTimeStamp(const void* buffer, bool isTime) {
  return DateTimeToSQLTimeStamp(GetAsUTCDateTime(buffer, isTime));
}

TSQLTimeStamp TTimeZoneUtils::GetAsUTCSQLTimeStamp(const TSQLTimeStamp& value, const String& zone, bool isTime) {
  return DateTimeToSQLTimeStamp(GetAsUTCDateTime(SQLTimeStampToDateTime(value), zone, isTime));
}

TSQLTimeStamp TTimeZoneUtils::GetAsLocalSQLTimeStamp(const void* buffer, bool isTime) {
  return DateTimeToSQLTimeStamp(GetAsLocalDateTime(buffer, isTime));
}

TSQLTimeStamp TTimeZoneUtils::GetAsLocalSQLTimeStamp(const TSQLTimeStamp& value, const String& zone, bool isTime) {
  return DateTimeToSQLTimeStamp(GetAsLocalDateTime(SQLTimeStampToDateTime(value), zone, isTime));
}

TSQLTimeStamp TTimeZoneUtils::GetAsNativeSQLTimeStamp(const void* buffer, String& zone, bool isTime) {
  return DateTimeToSQLTimeStamp(GetAsNativeDateTime(buffer, zone, isTime));
}

// The flag is ignored: the value is always encoded as a full timestamp, so its own day decides the
// offset. 12:00 that encodes to 10:00 UTC gives 120.
Integer TTimeZoneUtils::GetEffectiveOffset(TDateTime value, const String& zone, bool) {
  return ComputeEffectiveOffset(value, GetAsUTCDateTime(value, zone, false));
}

// Reads the buffer's UTC date-time as if it were a clock time in `zone` and measures how far the
// UTC of that lies from it. A time is placed on 2020-01-01 first, so it gets the zone's offset of
// that day.
Integer TTimeZoneUtils::GetEffectiveOffset(const void* buffer, const String& zone, bool isTime) {
  TDateTime utc = GetAsUTCDateTime(buffer, isTime);
  if (isTime) utc += TimeBaseDay();
  return ComputeEffectiveOffset(utc, GetAsUTCDateTime(utc, zone, false));
}

TSQLTimeStampOffset TTimeZoneUtils::GetAsSQLTimeStampOffset(const void* buffer, bool isTime) {
  TZonedFields fields;
  String zone;
  // Server zone mode asks for the offset text, which the branch below splits directly without
  // looking up the zone.
  NativeFields(buffer, isTime, fields, zone, !FHasLocalTimeZone);
  TSQLTimeStampOffset result{};
  // A time is given the date 1899-12-30, which is day 0 of a date-time.
  result.Year = static_cast<Word>(isTime ? 1899 : fields.Year);
  result.Month = static_cast<Word>(isTime ? 12 : fields.Month);
  result.Day = static_cast<Word>(isTime ? 30 : fields.Day);
  result.Hour = static_cast<Word>(fields.Hour);
  result.Minute = static_cast<Word>(fields.Minute);
  result.Second = static_cast<Word>(fields.Second);
  result.Fractions = fields.Fractions;
  Integer hour = 0;
  Integer minute = 0;
  if (IsTimeZoneOffset(zone)) {
    GetHrMinTimeZoneOffset(zone, hour, minute);
  } else {
    // A timestamp's offset is its zone-local time less its UTC time, exact at every moment; a
    // time has no day of its own and takes the zone's offset at its UTC time.
    const Integer offset = isTime ? GetEffectiveOffset(buffer, zone, isTime)
                                  : ComputeEffectiveOffset(DateTimeOf(fields, false), GetAsUTCDateTime(buffer, false));
    hour = GetHrTimeZoneOffset(offset);
    minute = GetMinTimeZoneOffset(offset);
    // An hour of 0 cannot carry a sign, so the minute does: an offset of -30 becomes hour 0,
    // minute -30.
    if (offset < 0 && hour == 0) minute = -minute;
  }
  result.TimeZoneHour = static_cast<SmallInt>(hour);
  result.TimeZoneMinute = static_cast<SmallInt>(minute);
  return result;
}

String TTimeZoneUtils::GetAsString(const void* buffer, String& zone, bool isTime, const TFormatSettings& fs) {
  TZonedFields fields;
  NativeFields(buffer, isTime, fields, zone, false);
  // The ten-thousandths go in as literal digits: the date-time format reaches milliseconds only.
  const String format = (isTime ? String() : fs.ShortDateFormat + u" ") + u"hh:nn:ss.\"" +
                        Format(u"%.4d", {Int64(fields.Fractions)}) + u"\"";
  // The date-time is built without its fraction, because the format already holds those digits,
  // padded to four: 25 ten-thousandths print as .0025.
  return FormatDateTime(format, DateTimeOf(fields, isTime, false), fs) + u" " + zone;
}

// The date-time, SQL timestamp and text setters all end here. An empty zone stands for the local
// offset at `value`.
void TTimeZoneUtils::WriteZoned(void* buffer, TDateTime value, const String& zone, bool isTime) {
  const String zoneText = zone.IsEmpty() ? GetLocalOffsetAsString(value, DataTypeOf(isTime)) : zone;
  if (FHasLocalTimeZone) {
    ClientEncodeZoned(RequireApi(), buffer, isTime, FieldsOf(value, isTime), zoneText);
    return;
  }
  // Server zone mode: the UTC fields from the zone's offset, then the id and the offset.
  Integer offset = 0;
  // Gives the id and, where the name alone settles it, the offset; otherwise the offset is
  // UnknownZoneOffset and the connection is asked below.
  const Word id = TimeZoneNameToTimeZoneID(zoneText, offset);
  // A time loses its own day and moves to the base day, so the offset looked up for a named zone
  // is that of 2020-01-01.
  const TDateTime local = isTime ? TimeBaseDay() + TimeOfDay(value) : value;
  if (offset == UnknownZoneOffset) offset = RequireConnection(zoneText)->GetEffectiveOffset(zoneText, local);
  // The sign is reversed to go from local time to UTC: 01:00 at offset 120 becomes 23:00 of the
  // day before, and a time stores just the 23:00.
  const TDateTime utc = UTCTimeToTimeZoneByOffset(local, -offset / kMinutesPerDay);
  // The value is built aside and copied at the end, so an error raised on the way leaves the
  // caller's buffer as it was.
  std::array<Byte, TimeStampTZSize> scratch{};
  if (!isTime) SQLEncodeDate(utc, scratch.data());
  SQLEncodeTime(utc, scratch.data() + TimeOffset(isTime));
  WriteField<Word>(scratch.data(), ZoneIdOffset(isTime), id);
  WriteField<SmallInt>(scratch.data(), ZoneMinutesOffset(isTime), static_cast<SmallInt>(offset));
  // Copies only the size of the form, since a time's buffer may be no longer than that.
  std::memcpy(buffer, scratch.data(), isTime ? TimeTZSize : TimeStampTZSize);
}

void TTimeZoneUtils::SetAsDateTime(void* buffer, TDateTime value, const String& zone, bool isTime) {
  WriteZoned(buffer, value, zone, isTime);
}

void TTimeZoneUtils::SetAsSQLTimeStamp(void* buffer, const TSQLTimeStamp& value, const String& zone, bool isTime) {
  WriteZoned(buffer, SQLTimeStampToDateTime(value), zone, isTime);
}

// Hands the record's fields to the client without passing through a date-time, so the
// ten-thousandths arrive as given. The client interface is required here in server zone mode too.
void TTimeZoneUtils::SetAsSQLTimeStampOffset(void* buffer, const TSQLTimeStampOffset& value, bool isTime) {
  const String zone = GetTimeZoneOffset(value.TimeZoneHour, value.TimeZoneMinute);
  TZonedFields fields;
  if (!isTime) {
    fields.Year = value.Year;
    fields.Month = value.Month;
    fields.Day = value.Day;
  }
  fields.Hour = value.Hour;
  fields.Minute = value.Minute;
  fields.Second = value.Second;
  fields.Fractions = value.Fractions;
  std::array<Byte, TimeStampTZSize> scratch{};
  ClientEncodeZoned(RequireApi(), scratch.data(), isTime, fields, zone);
  // In server zone mode the readers take the zone-local time from the offset field.
  if (!FHasLocalTimeZone) {
    Integer minutes = 0;
    GetTimeZoneOffsetValue(zone, minutes);
    WriteField<SmallInt>(scratch.data(), ZoneMinutesOffset(isTime), static_cast<SmallInt>(minutes));
  } else {
    // The client's encoding leaves the offset field alone, so the caller's two bytes are carried
    // into the scratch; otherwise the copy below would overwrite them with zeros.
    std::memcpy(scratch.data() + ZoneMinutesOffset(isTime), static_cast<const Byte*>(buffer) + ZoneMinutesOffset(isTime),
                sizeof(SmallInt));
  }
  std::memcpy(buffer, scratch.data(), isTime ? TimeTZSize : TimeStampTZSize);
}

void TTimeZoneUtils::SetAsString(void* buffer, const String& text, bool isTime, const TFormatSettings& fs) {
  TDateTime value = 0;
  String zone;
  // Text that does not parse raises before the buffer is touched. If the parse leaves `zone`
  // empty, WriteZoned uses the local offset.
  if (!ParseDateTimeTZString(text, value, zone, false, fs)) RaiseError(Format(SBadTimeZoneText, {text}));
  WriteZoned(buffer, value, zone, isTime);
}
