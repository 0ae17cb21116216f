// The binding of the database client library, its version, its object-oriented API access and
// the text conversions at the client boundary.
//
// The edition never links the client library. `TGDS` loads one library file at run time
// (dlopen, lazy binding; on Linux the library is never unloaded) and binds every entry point the
// engine calls into a procedure variable named exactly as the entry point, typed from the
// declarations of the Firebird headers (ibase.h, firebird/Interface.h). An entry point the
// library lacks is bound to a stub that raises "GDS function is not linked" when it is called,
// never at load time; `fb_cancel_operation` has a stub of its own that says cancelling is
// unsupported. `GDSList` owns every binding of the process (one per library file) from its
// creation until the unit shuts down.
//
// Calls: every engine object reaches the client only through the TGDS of its connection, with
// its own status vector (ISC_STATUS_ARRAY: 20 pointer-sized words). A client result above 0 is a
// failure; CheckStatus and CreateMorError turn the vector into EMorError (MorError). Busy and
// Release bracket each call; they serialise nothing on Linux, where the client is used as the
// thread-safe library it is.
//
// Ownership: a TGDS owns its library handle (forgotten, not closed, on Linux), its notification
// list and its TOOApi, which owns the binding's TTimeZoneUtils. TOOApi releases none of the
// client's interface objects it was handed (master, util); the status objects it makes are
// disposed of with the thread they belong to.
//
// Threads: GDSList and the notification lists have locks of their own (GDSList's lock, the
// process-wide GDSNotificationSection). The unit switches and a binding's AlerterFatalError are
// atomics, read at each use; the rest of a binding is written only while it is created under
// GDSList's lock and read afterwards. TOOApi gives each thread a status object of its own,
// re-initialised at each GetStatusIntf, so callers on different threads never share one.
//
// Firebird 4: the DECFLOAT, INT128 and time-zone calls exist only in builds against the
// Firebird 4 headers (FENWA_FB4_INTERFACE) and only for clients whose interface tables are of
// that version; elsewhere they raise "not supported".
//
// Text: the client's byte strings are UTF-8 or the system's 8-bit code page, which is UTF-8 on
// this platform. The conversions decode and encode four-byte UTF-8 sequences as surrogate pairs
// and cut output only at character boundaries: never inside a UTF-8 sequence or a pair.
#pragma once

#include <firebird/Interface.h>
#include <ibase.h>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "MorError.h"
#include "PlCurrency.h"
#include "PlDelegate.h"
#include "PlLists.h"
#include "PlSqlTimeStamp.h"
#include "PlStringList.h"
#include "PlSync.h"

// ---- Unit switches ----

// Serialise client calls when the client is not thread-safe (initially True).
extern std::atomic<bool> ThreadSafetyClientLibrary;
// Serialise client calls always (initially False).
extern std::atomic<bool> ForceThreadSafety;
// Shut the client down before unloading it (initially False; no effect on Linux, where the
// library is never unloaded).
extern std::atomic<bool> ForceUnloadClientLibrary;
// Set by a connecting engine connection before it asks for its binding: whether the database
// looks like a Firebird one. Chooses the search order when no library name is given.
extern std::atomic<bool> FirebirdDatabaseDetected;
// The option statement cancelling passes to fb_cancel_operation: raise in the cancelled call.
inline constexpr ISC_USHORT CANCEL_OPTION = fb_cancel_raise;

// ---- SQL type codes the Firebird 3 headers lack ----

// Firebird 4 and later; the values of its ibase.h.
#ifndef SQL_INT128
#define SQL_TIMESTAMP_TZ_EX 32748
#define SQL_TIME_TZ_EX 32750
#define SQL_INT128 32752
#define SQL_TIMESTAMP_TZ 32754
#define SQL_TIME_TZ 32756
#define SQL_DEC16 32760
#define SQL_DEC34 32762
#endif
// InterBase's BOOLEAN (its ibase.h calls it SQL_BOOLEAN; Firebird's SQL_BOOLEAN is 32764).
inline constexpr Word SQL_IB_BOOLEAN = 590;

// ---- Client version ----

struct TClientVersion {
  bool IsFirebird = false;
  String PlatformCode;   // first two characters of the lower-cased version text
  Char Distribution = 0;  // its fourth character
  // The Firebird version word (3.0), major "." minor for InterBase, "5" or "6" for a client
  // that reports no version.
  String VersionStr;
  Currency Version;  // compared with the thresholds 2.1, 2.5, 3.0, 6.0, 7.0, 7.1 and 9.0
  Integer Major = 0;
  Integer Minor = 0;
  Integer MinorMinor = 0;
  Integer Build = 0;
};

// ---- Object-oriented API access ----

enum TOOApiVersion : Byte { ooNotSupported, ooVer3, ooVer4 };

class TGDS;
class TGDSConnection;
class TTimeZoneUtils;

// The Firebird 4 interface versions: the util interface's DECFLOAT and time-zone methods come
// with its version 3, its INT128 methods with version 4. The builds against the Firebird 3
// headers cannot call them at all (FENWA_FB4_INTERFACE is 0 there).
#if defined(FB_API_VER) && FB_API_VER >= 40
#define FENWA_FB4_INTERFACE 1
#else
#define FENWA_FB4_INTERFACE 0
#endif
inline constexpr unsigned UtilVersionDecFloat = 3;
inline constexpr unsigned UtilVersionInt128 = 4;

namespace mor_detail {

// The interface table of a client object. Calls go through it with the status object itself,
// after the caller checked the table's version where the method is newer than the interface.
template <class I> auto* Table(I* intf) { return static_cast<typename I::VTable*>(intf->cloopVTable); }

}  // namespace mor_detail

// The door to the Firebird object-oriented client API of one client library: its master,
// status and util interfaces, the statement interface of a classic statement handle, output
// metadata, and the DECFLOAT and INT128 text conversions (the point as decimal separator).
//
// Status objects: each thread has a status object of its own per access object, made on its
// first request and re-initialised on each; none is shared between threads. The operations
// below check the status after every client call and raise the client's error as EMorError.
// Before a method newer than the first version of its interface is called, the version of the
// client's interface table is checked; a client below it raises "not supported", as does a
// build against headers that do not know the method.
class TOOApi : public TObject {
  PL_CLASS(TOOApi, TObject)
public:
  TOOApi();
  TOOApi(TGDS* gds, TOOApiVersion version);
  // Frees the time-zone utilities and the calling thread's status object; releases none of the
  // client's other objects.
  ~TOOApi() override;

  // Obtains the master interface; False when there is none or the call raised.
  bool Init();
  TOOApiVersion GetVersion() const { return FVersion; }
  Firebird::IMaster* GetMasterIntf() const { return FMaster; }
  // The calling thread's status object, made on first use and re-initialised on every call.
  Firebird::IStatus* GetStatusIntf();
  // The util interface, fetched on first use.
  Firebird::IUtil* GetUtilIntf();
  // The calling thread's status object exists and reports errors; does not create it.
  bool InErrorState() const;
  // The SQL code (isc_sqlcode) of the errors of the own or a given status object, or of a
  // status vector; 0 when there is nothing to read.
  Integer GetErrorCode() const;
  Integer GetErrorCode(Firebird::IStatus* status) const;
  Integer GetErrorCode(const ISC_STATUS* statusVector) const;
  // The error vector of the calling thread's or a given status object; nullptr without one.
  const ISC_STATUS* GetStatusVector() const;
  static const ISC_STATUS* GetStatusVector(Firebird::IStatus* status);
  // Raises the calling thread's pending client error as EMorError; nothing without one.
  void CheckStatus() const;

  // The statement interface of a prepared classic statement handle; nil when the client's
  // result, stored in `resultCode`, is not 0. The caller releases the interface.
  Firebird::IStatement* GetStatementIntf(ISC_STATUS* statusVector, isc_stmt_handle* statement, NativeInt& resultCode);
  // The statement's output metadata (nil for no statement); the caller releases it.
  Firebird::IMessageMetadata* GetMessageMetadataIntf(Firebird::IStatement* statement);

  // DECFLOAT(16) (SQL type 32760) or DECFLOAT(34) (32762) to and from decimal text; any other
  // type raises "Unsupported SQL type". A text the client cannot read raises its error and
  // leaves the destination unchanged.
  AnsiString SQLDecFloatToStr(const void* value, Cardinal sqlType);
  void StrToSQLDecFloat(Cardinal sqlType, const AnsiString& text, void* dest);
  // An INT128 with `scale` (0 or negative: digits after the point) to and from decimal text.
  AnsiString Int128ToStr(const void* value, Integer scale);
  void StrToInt128(Integer scale, const AnsiString& text, void* dest);

  // Made by the binding for level ooVer4 in a build that knows the Firebird 4 interface.
  TTimeZoneUtils* GetTimeZoneUtils() const { return FTimeZoneUtils; }
  void CreateTimeZoneUtils();
  // The util interface when its table has at least `version`; else raises "not supported"
  // naming `what`.
  Firebird::IUtil* RequireUtil(unsigned version, const char* what);

private:
  TGDS* FGDS = nullptr;  // not owned
  TOOApiVersion FVersion = ooNotSupported;
  UInt64 FSerial;  // tells this object's status objects apart from those of earlier ones
  Firebird::IMaster* FMaster = nullptr;
  std::atomic<Firebird::IUtil*> FUtil{nullptr};  // fetched by whichever thread asks first
  TTimeZoneUtils* FTimeZoneUtils = nullptr;       // owned
};

// ---- Time-zone conversions ----

// Zoned values as the client exchanges them (little-endian):
//   time with zone          8 bytes: UTC time of day (unsigned 32-bit, 1/10000 s) at 0, zone id
//                                    (unsigned 16-bit) at 4; extended form: offset in minutes
//                                    (signed 16-bit) at 6
//   timestamp with zone    12 bytes: UTC date (signed 32-bit day number) at 0, UTC time at 4,
//                                    zone id at 8; extended form: offset in minutes at 10
// Zone ids 0 to 2878 are fixed offsets (minutes = id - 1439), higher ids named zones.
// Internal data types of the edition's zoned values, beside the core's.
inline constexpr Word dtTimeTZEx = 102, dtTimeStampTZEx = 103, dtTimeTZ = 104, dtTimeStampTZ = 105;
// The zoned value types 102 to 105, held in the record as TMorTimeStampTZ objects.
inline constexpr bool IsZonedDataType(Word dataType) { return dataType >= dtTimeTZEx && dataType <= dtTimeStampTZ; }
inline constexpr Integer TimeTZSize = 8;
inline constexpr Integer TimeStampTZSize = 12;
inline constexpr Word TimeZoneOffsetBase = 1439;
inline constexpr Word LastOffsetTimeZoneID = 2878;
// The zone the creation names: a client that cannot name zones answers "GMT*".
inline constexpr Word ProbeTimeZoneID = 65534;
// The offset of a zone name whose offset is not known yet (one more than +14:00).
inline constexpr Integer UnknownZoneOffset = 841;
inline constexpr Integer TicksPerDay = 864000000;  // ten-thousandths of a second

// The time fields of a zoned value in its own zone, fractions in ten-thousandths.
struct TZonedFields {
  Cardinal Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Fractions = 0;
};

// Converts zoned values between the client's buffers, date-times, SQL timestamp records and
// text, and zone ids to names and back. One per client library of level ooVer4, shared by its
// connections.
//
// Modes, fixed at creation: in client zone mode the client library names zones itself; in
// server zone mode (a client that names the probe zone "GMT*") names come from the server's
// zone list and offsets from a Firebird 4 connection (ConnectionForTimeZone), which asks the
// server for zoned values in the extended form.
//
// Failures raise: bad offset texts, times, zone names and ids, text that does not parse (the
// buffer is left as it was), a client error (EMorError), and in server zone mode a conversion
// that needs a zone's offset while no connection serves the lookups.
//
// Threads: the zone list is filled once, under a lock, and read without one afterwards; the
// lookup connection is an atomic pointer, cleared by that connection when it disconnects or is
// destroyed.
class TTimeZoneUtils : public TObject {
  PL_CLASS(TTimeZoneUtils, TObject)
public:
  // The mode from the client's name of the probe zone.
  explicit TTimeZoneUtils(TOOApi* ooApi);
  // The mode given (server zone mode for a client that names zones too).
  TTimeZoneUtils(TOOApi* ooApi, bool hasLocalTimeZone);
  ~TTimeZoneUtils() override;

  bool GetHasLocalTimeZone() const { return FHasLocalTimeZone; }
  // Whether a client that gives this name for the probe zone names zones itself.
  static bool NamesZonesItself(const String& probeZoneName) { return probeZoneName != u"GMT*"; }

  // ---- Server zone mode ----
  bool GetTimeZoneNamesInitialized() const { return FTimeZoneNamesInitialized.load(std::memory_order_acquire); }
  // Takes the lines "id=name" once; later calls change nothing.
  void SetTimeZoneNames(const TStrings* lines);
  const TStringList* GetTimeZoneNamesList() const { return FTimeZoneNamesList; }
  TGDSConnection* GetConnectionForTimeZone() const { return FConnectionForTimeZone.load(); }
  void SetConnectionForTimeZone(TGDSConnection* connection) { FConnectionForTimeZone.store(connection); }
  // Clears the lookup connection when it is this one.
  void ForgetConnectionForTimeZone(TGDSConnection* connection);

  // ---- Offset texts and time arithmetic (no client needed) ----
  // "+hh:nn" for a positive offset, "hh:nn" with the sign of the hour otherwise; -59 to -1
  // minutes give "-00:nn".
  static String GetTimeZoneOffset(Integer minutes);
  // Unpadded: "+5:30"; an hour of 0 with a negative minute gives "-0:30".
  static String GetTimeZoneOffset(SmallInt hour, SmallInt minute);
  static Integer GetHrTimeZoneOffset(Integer minutes) { return minutes / 60; }
  static Integer GetMinTimeZoneOffset(Integer minutes) { return (minutes < 0 ? -minutes : minutes) % 60; }
  // Only "+", "-", digits and ":" after trimming; the empty text counts.
  static bool IsTimeZoneOffset(const String& text);
  // Splits at the first ":" and checks -14:00 to +14:00; raises SBadTimeZoneOffset. A "-" in
  // front of an hour of 0 makes the minute negative.
  static void GetHrMinTimeZoneOffset(const String& text, Integer& hour, Integer& minute);
  // The offset in minutes of an offset text; False (minutes unchanged) for another text.
  static bool GetTimeZoneOffsetValue(const String& text, Integer& minutes);
  // h:m:s.f (ten-thousandths) as a fraction of a day; raises SBadTimeOfDay.
  static TDateTime FBEncodeTime(Cardinal hour, Cardinal minute, Cardinal second, Cardinal fractions);
  // The time of day of a date-time, rounded to the ten-thousandth; the day is dropped.
  static void FBDecodeTime(TDateTime value, Word& hour, Word& minute, Word& second, Cardinal& fractions);
  // The date of a date-time, to go with its FBDecodeTime: a time that rounds up to midnight is
  // 00:00:00.0000 of the next day, so the two together never move a value by a day.
  static void MorDecodeDate(TDateTime value, Cardinal& year, Cardinal& month, Cardinal& day);
  static void MorDecodeTime(TDateTime value, Cardinal& hour, Cardinal& minute, Cardinal& second, Cardinal& fractions);
  // The span from b to a in whole minutes, rounded (positive when a is the later); before
  // 1899-12-30 a date-time's time counts away from zero, so the span is taken on one scale.
  static Integer ComputeEffectiveOffset(TDateTime a, TDateTime b);
  // Date (unless timeOnly), time, optional ".digits" and zone of a text; False when there is no
  // time. The date-time and zone are what was read.
  static bool ParseDateTimeTZString(const String& text, TDateTime& value, String& zone, bool timeOnly,
                                    const TFormatSettings& fs = FormatSettings);
  // The machine's UTC offset in minutes at that date-time.
  static Integer GetLocalOffset(TDateTime value, Word dataType);
  static Integer GetLocalOffset(const TSQLTimeStamp& value, Word dataType);
  static String GetLocalOffsetAsString(TDateTime value, Word dataType);
  static String GetLocalOffsetAsString(const TSQLTimeStamp& value, Word dataType);

  // ---- Client dates and times ----
  void SQLEncodeDate(TDateTime value, void* dest);
  TDateTime SQLDecodeDate(const void* source);
  void SQLEncodeTime(TDateTime value, void* dest);
  TDateTime SQLDecodeTime(const void* source);
  void SQLEncodeDateTime(TDateTime value, void* dest);
  TDateTime SQLDecodeDateTime(const void* source);

  // ---- Zones ----
  // The zone name or offset text of an id; raises SBadTimeZoneID.
  String TimeZoneIDToTimeZoneName(Word id);
  // The id of a zone text. In server zone mode `offset` receives the offset of an offset text,
  // or UnknownZoneOffset for a name; in client zone mode it is left alone.
  Word TimeZoneNameToTimeZoneID(const String& zone, Integer& offset);
  // The offset in minutes of `zone` at the date-time given in that zone, or at the UTC time of
  // a buffer.
  Integer GetEffectiveOffset(TDateTime value, const String& zone, bool isTime);
  Integer GetEffectiveOffset(const void* buffer, const String& zone, bool isTime);

  // ---- Buffers (isTime: a time with zone, else a timestamp with zone) ----
  String GetTimeZone(const void* buffer, bool isTime);
  static Word GetTimeZoneID(const void* buffer, bool isTime);
  TDateTime GetAsUTCDateTime(const void* buffer, bool isTime);
  // The UTC date-time of a date-time given in a zone.
  TDateTime GetAsUTCDateTime(TDateTime value, const String& zone, bool isTime);
  TDateTime GetAsLocalDateTime(const void* buffer, bool isTime);
  TDateTime GetAsLocalDateTime(TDateTime value, const String& zone, bool isTime);
  TDateTime GetAsNativeDateTime(const void* buffer, String& zone, bool isTime);
  TSQLTimeStamp GetAsUTCSQLTimeStamp(const void* buffer, bool isTime);
  TSQLTimeStamp GetAsUTCSQLTimeStamp(const TSQLTimeStamp& value, const String& zone, bool isTime);
  TSQLTimeStamp GetAsLocalSQLTimeStamp(const void* buffer, bool isTime);
  TSQLTimeStamp GetAsLocalSQLTimeStamp(const TSQLTimeStamp& value, const String& zone, bool isTime);
  TSQLTimeStamp GetAsNativeSQLTimeStamp(const void* buffer, String& zone, bool isTime);
  TSQLTimeStampOffset GetAsSQLTimeStampOffset(const void* buffer, bool isTime);
  String GetAsString(const void* buffer, String& zone, bool isTime, const TFormatSettings& fs = FormatSettings);
  // An empty zone is the machine's local offset at that date-time.
  void SetAsDateTime(void* buffer, TDateTime value, const String& zone, bool isTime);
  void SetAsSQLTimeStamp(void* buffer, const TSQLTimeStamp& value, const String& zone, bool isTime);
  void SetAsSQLTimeStampOffset(void* buffer, const TSQLTimeStampOffset& value, bool isTime);
  // Text that does not parse raises and leaves the buffer as it was.
  void SetAsString(void* buffer, const String& text, bool isTime, const TFormatSettings& fs = FormatSettings);

private:
  // Zone-local fields and zone text; in server zone mode `offsetZone` names the zone by the
  // offset field instead of the id.
  void NativeFields(const void* buffer, bool isTime, TZonedFields& fields, String& zone, bool offsetZone);
  // Writes the UTC fields, zone id and (server zone mode) offset of a value given in a zone.
  void WriteZoned(void* buffer, TDateTime value, const String& zone, bool isTime);
  // The lookup connection for a zone name; raises SNoTimeZoneConnection without one.
  TGDSConnection* RequireConnection(const String& zone) const;
  TOOApi& RequireApi() const;
  Firebird::IUtil* Util() const;

  TOOApi* FOOApi;  // not owned
  std::atomic<TGDSConnection*> FConnectionForTimeZone{nullptr};
  bool FHasLocalTimeZone = true;
  std::atomic<bool> FTimeZoneNamesInitialized{false};
  TStringList* FTimeZoneNamesList;  // owned
  TCriticalSection FNamesLock;
};

// ---- The binding ----

// Raises the plain error "GDS function is not linked". Every unbound entry point calls it.
[[noreturn]] void RaiseNotLinked();

namespace mor_detail {

// A stub of the entry-point type F that raises "GDS function is not linked".
template <class F> struct TNotLinked;
template <class R, class... A> struct TNotLinked<R (*)(A...)> {
  static R Call(A...) { RaiseNotLinked(); }
};
template <class R, class... A> struct TNotLinked<R (*)(A..., ...)> {
  static R Call(A..., ...) { RaiseNotLinked(); }
};

}  // namespace mor_detail

// Firebird 4 clients export it; the Firebird 3 headers do not declare it.
using TFbGetStatementInterface = ISC_STATUS (*)(ISC_STATUS* status, void* statementInterface,
                                                isc_stmt_handle* statement);
// InterBase 9 clients and later export it; the Firebird headers do not declare it. Runs
// `count` texts in one call and writes one row count per text.
using TIscDsqlBatchExecuteImmed = ISC_STATUS (*)(ISC_STATUS* status, isc_db_handle* database,
                                                 isc_tr_handle* transaction, unsigned short dialect,
                                                 ISC_LONG count, char** statements, ISC_ULONG* rowsAffected);

// The entry points bound by their own names, in binding order, each typed as the headers
// declare it. X(name) is expanded once per entry point.
#define MOR_GDS_ALWAYS_BOUND(X)                                                                              \
  X(isc_sqlcode) X(isc_sql_interprete) X(fb_interpret) X(isc_blob_info) X(isc_open_blob2) X(isc_close_blob) \
  X(isc_seek_blob) X(isc_create_blob2) X(isc_cancel_blob) X(isc_get_segment) X(isc_put_segment)              \
  X(isc_array_gen_sdl) X(isc_array_get_slice) X(isc_array_lookup_bounds) X(isc_array_lookup_desc)            \
  X(isc_array_set_desc) X(isc_array_put_slice) X(isc_blob_default_desc) X(isc_blob_gen_bpb)                  \
  X(isc_blob_lookup_desc) X(isc_blob_set_desc) X(isc_decode_date) X(isc_encode_date)                         \
  X(isc_dsql_free_statement) X(isc_dsql_execute2) X(isc_dsql_execute) X(isc_dsql_set_cursor_name)            \
  X(isc_dsql_fetch) X(isc_dsql_sql_info) X(isc_dsql_alloc_statement2) X(isc_dsql_prepare)                    \
  X(isc_dsql_describe_bind) X(isc_dsql_describe) X(isc_dsql_execute_immediate) X(isc_drop_database)          \
  X(isc_detach_database) X(isc_attach_database) X(isc_database_info) X(isc_start_multiple)                   \
  X(isc_commit_transaction) X(isc_commit_retaining) X(isc_rollback_transaction)                              \
  X(isc_prepare_transaction) X(isc_prepare_transaction2) X(isc_transaction_info) X(isc_que_events)           \
  X(isc_event_counts) X(isc_cancel_events) X(isc_event_block) X(isc_free)
// Bound when isc_rollback_retaining exists (clients of version 6 and later).
#define MOR_GDS_SQL_DATES(X) X(isc_decode_sql_date) X(isc_decode_sql_time) X(isc_encode_sql_date) X(isc_encode_sql_time)
#define MOR_GDS_SERVICES(X) X(isc_service_attach) X(isc_service_detach) X(isc_service_query) X(isc_service_start)
#define MOR_GDS_ENTRY_POINTS(X)                                                                                \
  MOR_GDS_ALWAYS_BOUND(X) X(fb_cancel_operation) X(fb_shutdown) X(fb_shutdown_callback) X(isc_rollback_retaining)   \
  MOR_GDS_SQL_DATES(X)                                                                                               \
  X(isc_get_client_version) X(isc_get_client_major_version) X(isc_get_client_minor_version)                    \
  MOR_GDS_SERVICES(X) X(isc_vax_integer)

class TGDS : public TObject {
  PL_CLASS(TGDS, TObject)
public:
  using TNotification = TDelegate<void()>;
  using TVersionPart = decltype(&::isc_get_client_major_version);

  // Loads the library of that file name (trimmed); an empty name chooses it (libfbclient.so).
  // Raises "Cannot load client library" ("...: " and the name when one was given) when it does
  // not load.
  explicit TGDS(const String& libraryName);
  // Tells every registered notification (last first), then forgets the library.
  ~TGDS() override;

  // The file name the library was loaded by; empty when every attempt failed.
  const String& GetGDSDLL() const { return GDSDLL; }
  bool GetIsClientLibraryThreadSafe() const { return IsClientLibraryThreadSafe; }
  const TClientVersion& GetClientVersion() const { return FClientVersion; }
  TOOApiVersion GetOOApiVersion() const { return FOOApi != nullptr ? FOOApi->GetVersion() : ooNotSupported; }
  TOOApi* GetOOApi() const { return FOOApi; }
  bool GetAlerterFatalError() const { return FAlerterFatalError.load(); }
  void SetAlerterFatalError(bool value) { FAlerterFatalError.store(value); }

  // The client's version text, lower-cased, parsed: platform code, distribution letter, up to
  // four digit groups and, for Firebird, the version word after "firebird". An InterBase
  // client's version comes from its major and minor version entry points.
  static TClientVersion GetClientVersion(const String& versionText, TVersionPart majorVersion,
                                         TVersionPart minorVersion);

  // One notification per object (the first method registered for it stays); it is called when
  // the binding is destroyed. Unregistering an object that is not registered does nothing.
  void RegisterNotification(const TNotification& notification);
  void UnRegisterNotification(const TNotification& notification);
  // Calls and removes every registered notification, last first (the destructor's step; also
  // run at process exit, before the client library shuts itself down).
  void NotifyAll();
  // Has NotifyAll of every binding run when the client library shuts down or the process exits,
  // before the client's own exit-time shut-down. Called by GDSList for a new binding, outside
  // its lock: the client's shut-down holds a lock of its own while it calls back.
  void WatchClientShutdown();

  // The call lock around each client call. Serialises nothing on Linux.
  void Busy() {}
  void Release() {}
  // Busy for a scope, Release at its end.
  class TCallLock {
  public:
    explicit TCallLock(TGDS& gds) : FGDS(gds) { FGDS.Busy(); }
    ~TCallLock() { FGDS.Release(); }
    TCallLock(const TCallLock&) = delete;
    TCallLock& operator=(const TCallLock&) = delete;

  private:
    TGDS& FGDS;
  };

  // The texts of a status vector: the first error code, the client's error text (its lines
  // joined by a lone carriage return) and the text of the SQL code. Raises nothing.
  void GetIBError(Integer sqlCode, bool unicode, const ISC_STATUS* statusVector, Integer& errorNumber,
                  String& message, String& sqlMessage);
  // The error of a status vector: its SQL code (isc_sqlcode), first error code and texts.
  EMorError CreateMorError(const ISC_STATUS* statusVector);
  // Raises CreateMorError of the vector when the client's result is above 0.
  void CheckStatus(ISC_STATUS result, const ISC_STATUS* statusVector);

  // The entry points. Each holds the library's function or the stub that raises.
#define MOR_GDS_DECLARE(name) decltype(&::name) name = mor_detail::TNotLinked<decltype(&::name)>::Call;
  MOR_GDS_ENTRY_POINTS(MOR_GDS_DECLARE)
#undef MOR_GDS_DECLARE
  decltype(&Firebird::fb_get_master_interface) fb_get_master_interface =
      mor_detail::TNotLinked<decltype(&Firebird::fb_get_master_interface)>::Call;
  TFbGetStatementInterface fb_get_statement_interface = mor_detail::TNotLinked<TFbGetStatementInterface>::Call;
  // Bound for clients of version 9.0 and later only.
  TIscDsqlBatchExecuteImmed isc_dsql_batch_execute_immed = mor_detail::TNotLinked<TIscDsqlBatchExecuteImmed>::Call;

private:
  void LoadGDS();
  void FreeGDS();
  void InitFunctions();
  // The library's function of that name, or nullptr.
  Pointer GetProc(const char* name) const;
  // Binds `entry` to the library's function `name`, or to the raising stub. True when found.
  template <class F> bool Bind(F& entry, const char* name) {
    const Pointer address = GetProc(name);
    entry = address != nullptr ? reinterpret_cast<F>(address) : mor_detail::TNotLinked<F>::Call;
    return address != nullptr;
  }

  Pointer hMorLib = nullptr;
  std::atomic<bool> FAlerterFatalError{false};
  std::vector<TNotification> FNotifications;
  TClientVersion FClientVersion;
  TOOApi* FOOApi = nullptr;  // owned
  String GDSDLL;
  bool IsClientLibraryThreadSafe = false;
  bool FReportsVersion = false;  // the library has isc_get_client_version
};

// All bindings of the process; owns them. Its lock is re-entrant for its owner.
class TGDSList : public TThreadList {
  PL_CLASS(TGDSList, TThreadList)
public:
  ~TGDSList() override;

  // The binding of the library file name, made (which loads it) and added when there is none.
  // A load failure raises from here and adds nothing.
  TGDS* GetGDS(const String& libraryName);
  // The name trimmed: an empty one gives the first binding, whatever its library; else the first
  // binding whose GDSDLL equals the name ignoring case; nullptr when none.
  TGDS* FindGDS(const String& libraryName);
  // Frees every binding, first to last.
  void Clear();
};

// Created by the unit's start-up, freed by its shut-down.
extern TGDSList* GDSList;
extern TCriticalSection* GDSNotificationSection;

// ---- Character sets and text conversions ----

class Encoding;

struct TCharsetMap {
  Word CharsetID;
  const char16_t* CharSetName;
  Integer CharSetWidth;  // maximum bytes per character
  Word FBCodePage;       // the platform code page of the id on a Firebird server; 0: none known
  Word IBCodePage;       // on an InterBase server
};

inline constexpr Integer CharSetMapSize = 71;
// Indexed by character-set id; each row's CharsetID is its index.
extern const TCharsetMap CharSetMap[CharSetMapSize];

// False when the id is outside 0 to 70 or names no row (codePage unchanged); else the row's
// Firebird or InterBase code page.
bool CharSetIDToCodePage(Integer charsetID, Word& codePage, bool serverIsFirebird);

// The encoding that 8-bit client text of a character set is converted with, to and from the
// system's code page (UTF-8): nil where the bytes are taken as they are (UTF-8 and
// UNICODE_FSS, NONE and OCTETS). A character set without a known code page, or one the
// platform cannot convert, raises "Character set %s cannot be converted" naming it.
Encoding* ClientTextEncoding(Integer charsetID, bool serverIsFirebird);
// `count` bytes of text in the encoding (nil: bytes as they are) as UTF-8; characters the
// encoding does not hold become U+FFFD.
std::string ClientBytesToUtf8(const Encoding* encoding, const Byte* bytes, std::size_t count);
// Whether `count` bytes of text in the encoding are already their UTF-8: no encoding, or bytes
// 0x01-0x7F alone in an encoding that keeps them (Encoding::GetKeepsAscii).
bool ClientBytesAreUtf8(const Encoding* encoding, const Byte* bytes, std::size_t count);
// UTF-8 text in the encoding (nil: bytes as they are); characters it cannot hold become "?".
std::string Utf8ToClientBytes(const Encoding* encoding, std::string_view utf8);

// UTF-8 (len bytes, or up to a zero byte) to UTF-16 in a destination of destSize bytes; the
// bytes written. Stops before a character that does not fit whole (a four-byte sequence is a
// surrogate pair). With addTerminator a zero unit follows, taking the place of the last
// character when the destination is full. Malformed input fails an assertion.
Integer Utf8ToWs(const Byte* source, Integer len, Pointer dest, Integer destSize, bool addTerminator);
// UTF-8 to the system's 8-bit code page in a destination of destSize bytes: the characters that
// fit whole in destSize - 1 bytes, then a zero byte; the bytes written including it (0 for a
// destination of 0 bytes).
Integer Utf8ToAnsi(const Byte* source, Integer len, Pointer dest, Integer destSize);
AnsiString Utf8ToAnsi(const Byte* source, Integer len);
// How many of the first `limit` of `length` bytes of UTF-8 text hold whole characters only.
std::size_t WholeUtf8Prefix(const Byte* utf8, std::size_t length, std::size_t limit);
// Zero-terminated UTF-16 or 8-bit text to UTF-8: the characters that fit whole in destSize
// bytes, no terminator; the bytes written (0 without a source).
Integer WsToUtf8(const WideChar* source, Pointer dest, Integer destSize);
Integer AnsiToUtf8(const AnsiChar* source, Pointer dest, Integer destSize);

// A new zero-terminated byte string of the text, UTF-8 or the system's 8-bit code page; freed
// with FreeStringGDS.
AnsiChar* StringToPtrGDS(const String& s, bool utf8);
void FreeStringGDS(AnsiChar* p, bool utf8);
// A zero-terminated or counted byte string decoded as UTF-8 or the system's 8-bit code page.
String PtrToStringGDS(const AnsiChar* p, bool utf8);
String PtrToStringGDS(const AnsiChar* p, Integer count, bool utf8);

// ---- Unit start-up ----

void MorCallInitialization();
void MorCallFinalization();
