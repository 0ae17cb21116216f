// Free functions that the rest of the system shares.
#pragma once

#include "PlBcd.h"
#include "PlDateUtils.h"
#include "PlExtended.h"
#include "PlGuid.h"
#include "PlNumText.h"
#include "PlString.h"
#include "PlThreads.h"

class TStrings;

// ---- Time zones ----

// Seconds east of UTC of the local time zone at a local date-time (whole minutes: hours × 3600 +
// minutes × 60). A value of the year 1899 (a time of day without a date) is looked at on
// 1999-12-30 at that time of day. `flag` has no effect.
Integer GetUTCOffset(TDateTime value, bool flag);
// The same for a UTC date-time.
Integer GetUTCOffsetByUTCTime(TDateTime value, bool flag);
// Minutes east of UTC of the local time zone now.
Integer GetLocalTimeZoneOffset();

// value + span (both in days), correct on both sides of 1899-12-30 where the fraction of a
// negative date-time counts away from zero: AddTimeSpan(-1.25, 0.5) is -1.75.
TDateTime AddTimeSpan(TDateTime value, TDateTime span);
// AddTimeSpan; a result outside the days a date-time holds (0001-01-01 to 9999-12-31) raises
// EConvertError SZoneDateTimeOutOfRange: no other date stands in for it.
TDateTime UTCTimeToTimeZoneByOffset(TDateTime utcTime, TDateTime offset);
TDateTime UTCTimeToLocalTime(TDateTime utcTime, bool flag);

// ---- HTTP dates ----

// 1 (Sunday) to 7 for "Sun" to "Sat", 0 for any other text (letter case does not count).
Integer StrToDay(const String& s);
// 1 to 12 for a month name of English, Spanish, German, Dutch, Slovenian or French spelling
// ("Jan", "Sept", "Okt", "Févr"), 0 for any other text (letter case does not count).
Integer StrToMonth(const String& s);

// The date and time of a date text as HTTP headers write it, the zone not applied; 0 for an
// empty text. It reads "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
// "Sun Nov  6 08:49:37 1994", texts without a day name, times with "." between their parts and
// 12-hour times with a following "AM" or "PM". A month name or year that is not one, a day that
// does not form a date and a time part out of range raise EConvertError.
TDateTime InternetStrToDateTime(const String& s);
// The same text converted to local time: its zone ("+0100", "+01:00", "+01", "-0530", or an
// abbreviation such as "GMT" or "EST") taken away, then the local offset at that moment added.
// An unknown abbreviation and a malformed numeric zone count as UTC.
TDateTime GMTToLocalDateTime(const String& s);
// "Sun, 06 Nov 1994 08:49:37 GMT": the value is written as it is (the caller passes UTC).
String DateTimeToHttpStr(TDateTime value);
// "Sun, 6 Nov 1994 08:49:37 +0100" with the local offset at that (local) date-time; "GMT"
// instead of "+0000" with gmtWhenZero.
String LocalDateTimeToGMT(TDateTime value, bool gmtWhenZero);

// ---- Bit reinterpretation ----

class NxBitConverter : public TObject {
  PL_CLASS(NxBitConverter, TObject)
public:
  NxBitConverter() = delete;

  static Integer SingleToInt32Bits(Single value);
  static Single Int32BitsToSingle(Integer value);
  // 16 bytes: the 10 bytes of the 80-bit value (mantissa with explicit integer bit, then sign
  // and exponent, little-endian), then 6 bytes without meaning.
  static TBytes ExtendedToBytes(Extended value);
  // The 80-bit value in the first 10 bytes of `value`.
  static Extended BytesToExtended(const TBytes& value);
};

// ---- Integer text and small helpers ----

// The text read as a 64-bit integer (Val syntax) and cut to its low 32 bits ("-1" gives
// 4294967295). Text that is no integer raises EConvertError "'<text>' is not a valid integer
// value". StrToUInt64 and TryStrToUInt64 are those of PlNumText.h.
Cardinal StrToCardinal(const String& s);
bool TryStrToCardinal(const String& s, Cardinal& value);
// Whether the text reads as a 64-bit integer.
bool IsNumeric(const String& s);
// The text before the first `separator`, or all of it when there is none.
String GetFirstWord(const String& s, const String& separator);
// The same, leaving in `s` what follows the separator (nothing when there is none).
String ExtractFirstWord(String& s, const String& separator);
Integer LengthA(const AnsiString& s);
// New bytes are zeros; the string takes the default code page.
void SetLengthA(AnsiString& s, Integer length);
// `dest` takes over the lines of `source` (TStrings::Assign).
void AssignStrings(TStrings* source, TStrings* dest);
bool ByteInSet(Byte value, const TBytes& set);
// The four bytes in reverse order.
Cardinal SwapCardinal(Cardinal value);
// 10^n: exact from a table up to 10^18, beyond that products of 10^18 with the table's value.
Double Exponent10(Cardinal n);
// The largest product of the factors 7, 5, 3, 2 of `count` (taken greedily from 7 down) that
// stays below `limit`, or `limit` itself when a product reaches it exactly: the size of equal
// parts of at most `limit` rows into which a batch of `count` rows is split.
Integer GetMaxDevider(Integer count, Integer limit);
// StringToGUID of the text; true, or EConvertError for malformed text.
bool TryStrToGUID(const String& s, TGUID& guid);
// GUIDToString with braces; without: the 36 lower-case characters between them.
String ConvertGuidToString(const TGUID& guid, bool withBraces);
// File name, and directory with its trailing "/", of the library that holds this code.
String DetectLibraryName();
String DetectLibraryPath();

// ---- BCD digits ----
// Digit k of a TBcd is the nibble k of its digit bytes; its decimal places are the last digits
// of its precision digits. NormalizeBcd is that of PlBcd.h.

// Digits from the first to the last non-zero digit (100 gives 1, 12.30 gives 3, 0.05 gives 1);
// 0 when no digit is non-zero.
Integer GetBcdPrecision(const TBcd& bcd);
// Decimal places up to the last non-zero one (1.50 gives 1, 12.00 gives 0); 0 when the places
// exceed the precision.
Integer GetBcdScale(const TBcd& bcd);
// Every decimal digit is zero.
bool IsBcdInt(const TBcd& bcd);
// All 32 digit bytes are zero, whatever the precision and sign say.
bool IsBcdZero(const TBcd& bcd);

// ---- UTF-8 and UTF-16 ----

// Conversions with the parameters of the Windows functions, for the code pages CP_UTF8 and
// CP_ACP (UTF-8 here); other code pages convert nothing and give 0. A source count of -1 reads
// the source up to and including its terminating zero. With no destination or a size of 0 the
// result is the count that the whole source needs; otherwise the characters that fit whole
// are written and their count returned. Malformed input (bad UTF-8, unpaired surrogates) becomes
// U+FFFD; flags and the default-character arguments have no effect.
Integer WideCharToMultiByte(Cardinal codePage, Cardinal flags, const WideChar* source, Integer sourceCount,
                            AnsiChar* dest, Integer destSize, const AnsiChar* defaultChar = nullptr,
                            bool* usedDefaultChar = nullptr);
Integer MultiByteToWideChar(Cardinal codePage, Cardinal flags, const AnsiChar* source, Integer sourceCount,
                            WideChar* dest, Integer destSize);

// UTF-16 to zero-terminated UTF-8 in a buffer of `destSize` bytes. Returns the bytes written
// including the terminator; a character that does not fit whole is dropped, and a full buffer
// gives its last character to the terminator. No source: 0; no destination: the bytes the
// source needs. A result of 0 (empty source) writes no terminator.
Cardinal UnicodeToUtf8(AnsiChar* dest, Cardinal destSize, const WideChar* source, Cardinal sourceCount);
Cardinal UnicodeToUtf8(AnsiChar* dest, const WideChar* source, Cardinal destSize);  // source zero-terminated
// UTF-8 to zero-terminated UTF-16 in a buffer of `destSize` units, as UnicodeToUtf8: a full
// buffer gives its last unit, or its last surrogate pair, to the terminator. No destination or
// a size of 0: the units the source needs.
Cardinal Utf8ToUnicode(WideChar* dest, Cardinal destSize, const AnsiChar* source, Cardinal sourceCount);
Cardinal Utf8ToUnicode(WideChar* dest, const AnsiChar* source, Cardinal destSize);  // source zero-terminated
// The plain conversions: no terminator, the count of the conversion.
Cardinal UnicodeToUtf8WoT(AnsiChar* dest, Cardinal destSize, const WideChar* source, Cardinal sourceCount);
Cardinal Utf8ToUnicodeWoT(WideChar* dest, Cardinal destSize, const AnsiChar* source, Cardinal sourceCount);

// UTF-8 in an 8-bit string of the default code page, and back.
AnsiString Utf8Encode(const String& s);
String Utf8Decode(const AnsiString& s);
// An 8-bit string of any code page to UTF-8, and UTF-8 to the default code page.
AnsiString AnsiToUtf8(const AnsiString& s);
AnsiString Utf8ToAnsi(const AnsiString& s);

// Index of the byte where the last UTF-8 character of the buffer starts: the last byte, among
// the last six, that is no continuation byte (length - 1 when there is none); -1 for length 0.
Integer DetectUtf8LastChar(const AnsiChar* buffer, Integer length);
// Number of bytes of an incomplete UTF-8 character at the end of the buffer; 0 when the buffer
// ends with a whole character.
Integer DetectUtf8LastBrockenChar(const AnsiChar* buffer, Integer length);
// The code point at the 1-based index and its length in units (1, or 2 for a surrogate pair).
// An index outside 1..length and an unpaired surrogate raise EArgumentOutOfRangeException.
Cardinal ConvertToUtf32(const String& s, Integer index, Integer& charLength);
// Swaps the two bytes of every 16-bit unit of `count` bytes, in place or into `dest`; a last odd
// byte is neither swapped nor copied.
void ConvertBigEndianBuffer(void* buffer, Integer count);
void ConvertBigEndianBuffer(const void* source, void* dest, Integer count);

// ---- Pointers and counters ----

Pointer PtrOffset(Pointer p, Integer offset);
Pointer PtrOffset(Pointer p, Cardinal offset);
Pointer PtrOffset(Pointer p, Int64 offset);
Integer PtrSubstract(const void* p1, const void* p2);
// -1, 0 or 1 by the unsigned addresses.
Integer PtrCompare(const void* p1, const void* p2);
Integer PtrCompare(const void* p1, Integer offset1, const void* p2, Integer offset2);
Integer PtrCompare(const void* p1, Int64 offset1, const void* p2, Int64 offset2);
// Atomic; the new value.
Integer InterlockedIncrement(Integer& target);
Integer InterlockedDecrement(Integer& target);
// end - start of two GetTickCount values (PlSync.h), across the 32-bit wrap-around.
Cardinal GetTickInterval(Cardinal start, Cardinal finish);

// ---- Threads and events ----

bool IsMainThread();
bool IsThread(TThreadID threadId);
// Runs the call on the main thread (TThread::Synchronize) and waits for it.
void SynchronizeWithMainThread(const TThreadProcedure& procedure);
void SynchronizeWithMainThread(const TThreadMethod& method);
// A new unnamed manual-reset event, owned by the caller.
TEvent* CreateEvent(bool initialState);
// The same code and the same receiver.
template <class Sig> bool CompareMethods(const TDelegate<Sig>& a, const TDelegate<Sig>& b) { return a == b; }

// ---- Class tests ----

using TIsClassFunction = bool (*)(const TObject* obj, const TMetaClass& cls);
// The process-wide class test that code comparing classes of different modules calls; set by
// the unit's start-up to GetIsClass unless something assigned it before.
extern TIsClassFunction IsClass;
// `obj` is not nullptr and its class is `cls` or derives from it.
bool GetIsClass(const TObject* obj, const TMetaClass& cls);
// `obj` is not nullptr and its class or an ancestor has exactly (case-sensitively) that name.
bool GetIsClassByName(const TObject* obj, const TMetaClass& cls);
bool GetIsClassByName(const TObject* obj, const String& className);
void NxFunctionsInitialization();

// ---- Hash ----

// Bob Jenkins' lookup3 hashlittle, its state started at 0xdeadbeef + 4 × length + seed.
Cardinal BobJenkinsHash(const void* data, Integer length, Cardinal seed);
// Over the 2 × length bytes of a UTF-16 string, or the bytes of an 8-bit string.
Cardinal BobJenkinsHashStr(const String& s, Cardinal seed);
Cardinal BobJenkinsHashAStr(const AnsiString& s, Cardinal seed);
Cardinal BobJenkinsHashWStr(const WideString& s, Cardinal seed);
