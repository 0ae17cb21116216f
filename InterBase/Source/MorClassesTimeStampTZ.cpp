// TMorTimeStampTZ: one zoned time value, converted through its client library's time-zone
// utilities.
#include <cstring>

#include "KyConsts.h"
#include "MorClassesSteps.h"

namespace {

// The date and time fields of an SQL timestamp record are all 0 (the zone is not looked at).
template <class R> bool IsNullRecord(const R& r) {
  return r.Year == 0 && r.Month == 0 && r.Day == 0 && r.Hour == 0 && r.Minute == 0 && r.Second == 0 && r.Fractions == 0;
}

}  // namespace

// The type is checked before it is stored, so a constructed object has a zoned type. No buffer is
// made here; a setter creates it.
TMorTimeStampTZ::TMorTimeStampTZ(TGDSConnection* connection, Word dataType) : FConnection(connection) {
  if (!IsZonedDataType(dataType)) RaiseError(u"TMorTimeStampTZ object. " + String(SUnknownDataType));
  FDataType = dataType;
}

TMorTimeStampTZ::~TMorTimeStampTZ() { FConnection = nullptr; }

// Without a connection, or with one that has no client, the global list is asked for one, so a
// value can be converted without a connection of its own.
TGDS* TMorTimeStampTZ::GetGDS() const {
  TGDS* gds = FConnection != nullptr ? FConnection->GetGDS() : nullptr;
  return gds != nullptr ? gds : GDSList->GetGDS(String());
}

TTimeZoneUtils* TMorTimeStampTZ::GetTimeZoneUtils() const {
  TOOApi* api = GetGDS()->GetOOApi();
  return api != nullptr ? api->GetTimeZoneUtils() : nullptr;
}

// Setters get their utilities here and raise without them, while getters use GetTimeZoneUtils and
// answer with an empty result instead.
TTimeZoneUtils* TMorTimeStampTZ::WriteUtils() const {
  TTimeZoneUtils* utils = GetTimeZoneUtils();
  if (utils == nullptr) RaiseError(Format(SOOApiNotSupported, {String(u"TIME WITH TIME ZONE")}));
  return utils;
}

// A buffer laid out for the old type can't be read as the new one, so a real change of type drops
// the value. Setting the same type again keeps it.
void TMorTimeStampTZ::SetDataType(Word value) {
  if (!IsZonedDataType(value)) RaiseError(SUnknownDataType);
  if (value != FDataType) {
    FreeBuffer();
    FDataType = value;
  }
}

Integer TMorTimeStampTZ::BufferSize() const {
  if (!IsZonedDataType(FDataType)) RaiseError(SUnknownDataType);
  return IsTime() ? TimeTZSize : TimeStampTZSize;
}

void TMorTimeStampTZ::AllocBuffer() {
  const Integer size = BufferSize();
  FTZValue = std::make_unique<Byte[]>(size);
  std::memset(FTZValue.get(), 0, size);
}

void TMorTimeStampTZ::FreeBuffer() { FTZValue.reset(); }

void TMorTimeStampTZ::MakeNull() {
  FTimeZone.clear();
  FreeBuffer();
}

// BufferSize is called only for its check of the data type. The buffer stays owned by this object,
// and a later write or release makes the returned pointer invalid; without a buffer it is nullptr.
Pointer TMorTimeStampTZ::GetTZValue() const {
  BufferSize();
  return FTZValue.get();
}

void TMorTimeStampTZ::SetIsNull(bool value) {
  if (value) FreeBuffer();
}

// The setters that convert a value pass through here. The callback fills a new buffer, which
// replaces the old one only after the callback returns, so a conversion that throws leaves the
// earlier value in place. The cached zone is cleared in either case, and GetTimeZone then reads it
// again from the buffer that is held.
template <class F> void TMorTimeStampTZ::Write(TTimeZoneUtils* utils, F write) {
  FTimeZone.clear();
  const Integer size = BufferSize();
  auto value = std::make_unique<Byte[]>(size);
  // Starting from the current value, or from zeros, gives defined content to bytes the callback
  // does not touch.
  if (FTZValue != nullptr)
    std::memcpy(value.get(), FTZValue.get(), size);
  else
    std::memset(value.get(), 0, size);
  write(utils, value.get());
  FTZValue = std::move(value);
}

// The zone reported by the conversion is kept in FTimeZone, which spares GetTimeZone a call. An
// empty text stands both for a null value and for a client without time-zone utilities.
String TMorTimeStampTZ::GetAsString() {
  TTimeZoneUtils* utils = GetTimeZoneUtils();
  if (utils == nullptr || GetIsNull()) return String();
  String zone;
  const String text = utils->GetAsString(FTZValue.get(), zone, IsTime());
  FTimeZone = zone;
  return text;
}

void TMorTimeStampTZ::SetAsString(const String& value) {
  if (value.IsEmpty()) return MakeNull();
  Write(WriteUtils(), [&](TTimeZoneUtils* u, Byte* buffer) { u->SetAsString(buffer, value, IsTime()); });
}

// The zone is cleared before any return, so the caller never keeps one from an earlier value.
TDateTime TMorTimeStampTZ::GetAsDateTime(String& zone) {
  zone.clear();
  TTimeZoneUtils* utils = GetTimeZoneUtils();
  if (utils == nullptr || GetIsNull()) return 0;
  const TDateTime result = utils->GetAsNativeDateTime(FTZValue.get(), zone, IsTime());
  FTimeZone = zone;
  return result;
}

void TMorTimeStampTZ::SetAsDateTime(TDateTime value, const String& zone) {
  Write(WriteUtils(), [&](TTimeZoneUtils* u, Byte* buffer) { u->SetAsDateTime(buffer, value, zone, IsTime()); });
}

TDateTime TMorTimeStampTZ::GetAsUTCDateTime() {
  TTimeZoneUtils* utils = GetTimeZoneUtils();
  if (utils == nullptr || GetIsNull()) return 0;
  return utils->GetAsUTCDateTime(FTZValue.get(), IsTime());
}

// The cached zone is dropped even for a null value; the next GetTimeZone reads it from the buffer
// again.
TDateTime TMorTimeStampTZ::GetAsLocalDateTime() {
  TTimeZoneUtils* utils = GetTimeZoneUtils();
  FTimeZone.clear();
  if (utils == nullptr || GetIsNull()) return 0;
  return utils->GetAsLocalDateTime(FTZValue.get(), IsTime());
}

// LocalOffsetZone puts a sign before the machine's offset, so 00:00 is passed on as +00:00 and the
// client reads an offset and not a region name.
void TMorTimeStampTZ::SetAsLocalDateTime(TDateTime value) {
  SetAsDateTime(value, mor_classes::LocalOffsetZone(value, FDataType));
}

TSQLTimeStamp TMorTimeStampTZ::GetAsSQLTimeStamp(String& zone) {
  zone.clear();
  TTimeZoneUtils* utils = GetTimeZoneUtils();
  if (utils == nullptr || GetIsNull()) return NullSQLTimeStamp;
  const TSQLTimeStamp result = utils->GetAsNativeSQLTimeStamp(FTZValue.get(), zone, IsTime());
  FTimeZone = zone;
  return result;
}

void TMorTimeStampTZ::SetAsSQLTimeStamp(const TSQLTimeStamp& value, const String& zone) {
  if (IsNullRecord(value)) return MakeNull();
  Write(WriteUtils(), [&](TTimeZoneUtils* u, Byte* buffer) { u->SetAsSQLTimeStamp(buffer, value, zone, IsTime()); });
}

TSQLTimeStamp TMorTimeStampTZ::GetAsLocalSQLTimeStamp() {
  TTimeZoneUtils* utils = GetTimeZoneUtils();
  FTimeZone.clear();
  if (utils == nullptr || GetIsNull()) return NullSQLTimeStamp;
  return utils->GetAsLocalSQLTimeStamp(FTZValue.get(), IsTime());
}

void TMorTimeStampTZ::SetAsLocalSQLTimeStamp(const TSQLTimeStamp& value) {
  if (IsNullRecord(value)) return MakeNull();
  SetAsSQLTimeStamp(value, WriteUtils()->GetLocalOffsetAsString(value, FDataType));
}

TSQLTimeStampOffset TMorTimeStampTZ::GetAsSQLTimeStampOffset() {
  TTimeZoneUtils* utils = GetTimeZoneUtils();
  FTimeZone.clear();
  if (utils == nullptr || GetIsNull()) return NullSQLTimeStampOffset;
  return utils->GetAsSQLTimeStampOffset(FTZValue.get(), IsTime());
}

void TMorTimeStampTZ::SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value) {
  if (IsNullRecord(value)) return MakeNull();
  Write(WriteUtils(), [&](TTimeZoneUtils* u, Byte* buffer) { u->SetAsSQLTimeStampOffset(buffer, value, IsTime()); });
}

// A zone already known is returned without a conversion. Otherwise it is read from the buffer and
// kept until a write or a local getter clears it.
String TMorTimeStampTZ::GetTimeZone() {
  if (!FTimeZone.IsEmpty()) return FTimeZone;
  TTimeZoneUtils* utils = GetTimeZoneUtils();
  if (utils == nullptr || GetIsNull()) return String();
  FTimeZone = utils->GetTimeZone(FTZValue.get(), IsTime());
  return FTimeZone;
}

Word TMorTimeStampTZ::GetTimeZoneID() const {
  return GetIsNull() ? Word(0) : TTimeZoneUtils::GetTimeZoneID(FTZValue.get(), IsTime());
}

String TMorTimeStampTZ::GetLocalOffsetAsString(TDateTime value, Word dataType) const {
  return GetTimeZoneUtils() != nullptr ? TTimeZoneUtils::GetLocalOffsetAsString(value, dataType) : String();
}

String TMorTimeStampTZ::GetLocalOffsetAsString(const TSQLTimeStamp& value, Word dataType) const {
  return GetTimeZoneUtils() != nullptr ? TTimeZoneUtils::GetLocalOffsetAsString(value, dataType) : String();
}

void TMorTimeStampTZ::Assign(const TMorTimeStampTZ* source) {
  FConnection = source->FConnection;
  // Compared before FDataType is overwritten, because IsTime depends on it and decides the size of
  // the buffer.
  const bool sizeChanges = (IsTime() != source->IsTime());
  FDataType = source->FDataType;
  if (source->GetIsNull()) return;
  const Integer size = BufferSize();
  if (FTZValue == nullptr || sizeChanges) FTZValue = std::make_unique<Byte[]>(size);
  std::memcpy(FTZValue.get(), source->FTZValue.get(), size);
}
