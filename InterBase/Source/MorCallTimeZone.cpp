// TTimeZoneUtils: creation and mode, the server's zone list, zone ids and names, and the
// client's plain dates and times.
#include <array>

#include "MorCallTimeZoneSteps.h"
#include "MorConsts.h"
#include "PlFormat.h"
#include "PlNumText.h"

using namespace mor_call;

namespace {

// The util interface's first methods (dates and times) come with its version 2.
constexpr unsigned kUtilVersionBase = 2;

}  // namespace

TTimeZoneUtils::TTimeZoneUtils(TOOApi* ooApi) : FOOApi(ooApi), FTimeZoneNamesList(new TStringList) {
  // The mode is still the client's here, so the probe goes to the client library.
  try {
    // The text the client gives for one probe id decides the mode; if the probe fails,
    // construction fails with it instead of settling on a mode.
    FHasLocalTimeZone = NamesZonesItself(TimeZoneIDToTimeZoneName(ProbeTimeZoneID));
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the list has to be
    // freed here.
    delete FTimeZoneNamesList;
    throw;
  }
}

// Takes the mode from the caller and makes no client call, so a null ooApi goes unnoticed until a
// method reaches RequireApi.
TTimeZoneUtils::TTimeZoneUtils(TOOApi* ooApi, bool hasLocalTimeZone)
    : FOOApi(ooApi), FHasLocalTimeZone(hasLocalTimeZone), FTimeZoneNamesList(new TStringList) {}

TTimeZoneUtils::~TTimeZoneUtils() { delete FTimeZoneNamesList; }

void TTimeZoneUtils::SetTimeZoneNames(const TStrings* lines) {
  std::lock_guard<TCriticalSection> guard(FNamesLock);
  // Tested under the lock: of two callers that both bring a list, the first one's stays and the
  // second returns without touching it.
  if (GetTimeZoneNamesInitialized()) return;
  FTimeZoneNamesList->Assign(const_cast<TStrings*>(lines));
  // Set last and with release order, so a thread that sees the flag through an acquiring load also
  // sees the filled list.
  FTimeZoneNamesInitialized.store(true, std::memory_order_release);
}

void TTimeZoneUtils::ForgetConnectionForTimeZone(TGDSConnection* connection) {
  // Clears the pointer only while it still holds this connection; if another one has taken its
  // place, that one stays.
  FConnectionForTimeZone.compare_exchange_strong(connection, nullptr);
}

String TTimeZoneUtils::TimeZoneIDToTimeZoneName(Word id) {
  try {
    // Until the server's list is loaded, ids go to the client even when it does not name zones
    // itself.
    if (FHasLocalTimeZone || !GetTimeZoneNamesInitialized()) {
      std::array<Byte, TimeTZSize> value{};
      WriteField<Word>(value.data(), ZoneIdOffset(true), id);
      TZonedFields fields;
      return ClientDecodeZoned(RequireApi(), value.data(), true, fields);
    }
    // Offset ids need no list: the base plus 150 gives 150 minutes, which becomes "+02:30".
    if (id <= LastOffsetTimeZoneID) return GetTimeZoneOffset(Integer(id) - TimeZoneOffsetBase);
    return FTimeZoneNamesList->GetValues(IntToStr(Integer(id)));
  } catch (const EMorError& e) {
    RaiseError(Format(SBadTimeZoneID, {Integer(id), e.GetErrorNumber()}));
  }
}

Word TTimeZoneUtils::TimeZoneNameToTimeZoneID(const String& zone, Integer& offset) {
  if (FHasLocalTimeZone) {
    std::array<Byte, TimeTZSize> value{};
    ClientEncodeZoned(RequireApi(), value.data(), true, TZonedFields{}, zone);
    return ReadField<Word>(value.data(), ZoneIdOffset(true));
  }
  // The inverse of the id arithmetic above: "-00:30" gives offset -30 and the base minus 30. An
  // offset out of range, such as "+15:00", raises in the parser and is not looked up as a name.
  if (GetTimeZoneOffsetValue(zone, offset)) return static_cast<Word>(offset + TimeZoneOffsetBase);
  offset = UnknownZoneOffset;
  // Lines "id=name"; the first whose name is the text, letter case counting.
  for (Integer i = 0; i < FTimeZoneNamesList->GetCount(); ++i) {
    const String line = FTimeZoneNamesList->GetStrings(i);
    const std::size_t separator = line.find(u'=');
    if (separator != String::npos && std::u16string_view(line).substr(separator + 1) == std::u16string_view(zone))
      return static_cast<Word>(StrToInt(String(line.substr(0, separator))));
  }
  RaiseError(Format(SBadTimeZoneName, {zone}));
}

TOOApi& TTimeZoneUtils::RequireApi() const {
  if (FOOApi == nullptr) RaiseError(Format(SOOApiNotSupported, {String(u"TIME WITH TIME ZONE")}));
  return *FOOApi;
}

Firebird::IUtil* TTimeZoneUtils::Util() const { return RequireApi().RequireUtil(kUtilVersionBase, "DATE"); }

void TTimeZoneUtils::SQLEncodeDate(TDateTime value, void* dest) {
  Cardinal year, month, day;
  MorDecodeDate(value, year, month, day);
  WriteField<ISC_DATE>(dest, 0, Util()->encodeDate(year, month, day));
}

TDateTime TTimeZoneUtils::SQLDecodeDate(const void* source) {
  unsigned year = 0, month = 0, day = 0;
  Util()->decodeDate(ReadField<ISC_DATE>(source, 0), &year, &month, &day);
  return EncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(day));
}

void TTimeZoneUtils::SQLEncodeTime(TDateTime value, void* dest) {
  Cardinal hour, minute, second, fractions;
  MorDecodeTime(value, hour, minute, second, fractions);
  WriteField<ISC_TIME>(dest, 0, Util()->encodeTime(hour, minute, second, fractions));
}

TDateTime TTimeZoneUtils::SQLDecodeTime(const void* source) {
  unsigned hour = 0, minute = 0, second = 0, fractions = 0;
  Util()->decodeTime(ReadField<ISC_TIME>(source, 0), &hour, &minute, &second, &fractions);
  return FBEncodeTime(hour, minute, second, fractions);
}

void TTimeZoneUtils::SQLEncodeDateTime(TDateTime value, void* dest) {
  SQLEncodeDate(value, dest);
  // Both halves must get the same unrounded value: 1.99999999999 rounds up to midnight, so the
  // date half moves on to day 2 and the time half becomes 00:00.
  SQLEncodeTime(value, static_cast<Byte*>(dest) + sizeof(ISC_DATE));
}

TDateTime TTimeZoneUtils::SQLDecodeDateTime(const void* source) {
  const TDateTime date = SQLDecodeDate(source);
  const TDateTime time = SQLDecodeTime(static_cast<const Byte*>(source) + sizeof(ISC_DATE));
  // Before 1899-12-30 the time of day counts away from zero: day -1 at 06:00 is -1.25, not -0.75.
  return date < 0 ? date - time : date + time;
}
