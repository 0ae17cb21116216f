// The client's binary dates, times and timestamps, and scaled integers as BCD. Byte reversal is
// the core's (Reverse2, Reverse4 of NxMemUtils).
#include "MorClasses.h"

#include "NxCLRClasses.h"
#include "PlFormatSettings.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

// 1858-11-17, day 0 of the client, as a day of the framework's time stamp (0001-01-01 is day 1).
constexpr Integer kClientDateBase = 678576;
// The framework's date-time 0 (1899-12-30) as a client date.
constexpr Integer kClientDateTimeZero = 15018;
// The client counts ten-thousandths of a second.
constexpr Integer kTimeUnitsPerMSec = 10;
constexpr Double kTimeUnitsPerDay = 864000000.0;

// Days before the framework's epoch keep their time of day counting away from zero.
TDateTime ToDateTime(Double days, Double fraction) { return days >= 0 ? days + fraction : days - fraction; }

Double ClientDays(Integer clientDate) { return static_cast<Double>(clientDate) - kClientDateTimeZero; }

Double ClientFraction(Cardinal clientTime) { return clientTime / kTimeUnitsPerDay; }

}  // namespace

void DateTimeToMorTimeStamp(TDateTime value, void* dest) {
  const TTimeStamp ts = DateTimeToTimeStamp(value);
  Marshal::WriteInt32(dest, 0, ts.Date - kClientDateBase);
  Marshal::WriteUInt32(dest, 4, static_cast<Cardinal>(ts.Time) * kTimeUnitsPerMSec);
}

void DateTimeToMorDate(TDateTime value, void* dest) {
  Marshal::WriteInt32(dest, DateTimeToTimeStamp(value).Date - kClientDateBase);
}

void DateTimeToMorTime(TDateTime value, void* dest) {
  Marshal::WriteUInt32(dest, static_cast<Cardinal>(DateTimeToTimeStamp(value).Time) * kTimeUnitsPerMSec);
}

void MorTimeStampToDateTime(const void* source, void* dest) {
  const Integer date = Marshal::ReadInt32(source, 0);
  const Cardinal time = Marshal::ReadUInt32(source, 4);
  Marshal::WriteDouble(dest, ToDateTime(ClientDays(date), ClientFraction(time)));
}

void MorDateToDateTime(const void* source, void* dest) {
  Marshal::WriteDouble(dest, ClientDays(Marshal::ReadInt32(source)));
}

void MorTimeToDateTime(const void* source, void* dest) {
  Marshal::WriteDouble(dest, ClientFraction(Marshal::ReadUInt32(source)));
}

TBcd MorDecimalToBcd(Int64 value, Integer scale) {
  // The magnitude as unsigned, so that the lowest 64-bit value has one too.
  const UInt64 magnitude = value < 0 ? 0 - static_cast<UInt64>(value) : static_cast<UInt64>(value);
  const String digits = UIntToStr(magnitude);
  const Integer n = digits.Length();
  String text = digits;
  if (scale >= n && value != 0) {
    text = u"0" + String(1, FormatSettings.DecimalSeparator) + StringOfChar(u'0', scale - n) + digits;
  }
  if (value < 0) text = u"-" + text;
  TBcd bcd = StrToBcd(text);
  if (scale > 0 && scale < n) bcd.SignSpecialPlaces = static_cast<Byte>(bcd.SignSpecialPlaces + scale);
  return bcd;
}
