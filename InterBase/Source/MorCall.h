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
// list and its TOOApi. TOOApi releases none of the client's interface objects it was handed
// (master, status, util): they belong to the client library.
//
// Threads: GDSList and the notification lists have locks of their own (GDSList's lock, the
// process-wide GDSNotificationSection). The unit switches and a binding's AlerterFatalError are
// atomics, read at each use; the rest of a binding is written only while it is created under
// GDSList's lock and read afterwards. TOOApi's one status object serves every caller of its
// library and is re-initialised at each GetStatusIntf; it takes no lock.
//
// Text: the client's byte strings are UTF-8 or the system's 8-bit code page, which is UTF-8 on
// this platform. The conversions decode and encode four-byte UTF-8 sequences as surrogate pairs
// and cut output only at character boundaries: never inside a UTF-8 sequence or a pair.
#pragma once

#include <firebird/Interface.h>
#include <ibase.h>

#include <atomic>
#include <vector>

#include "MorError.h"
#include "PlCurrency.h"
#include "PlDelegate.h"
#include "PlLists.h"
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

// The door to the Firebird object-oriented client API of one client library: its master,
// status and util interfaces. Calls through these interfaces are not checked here: a failing
// call leaves its error in the status object, which the caller inspects (InErrorState).
class TOOApi : public TObject {
  PL_CLASS(TOOApi, TObject)
public:
  TOOApi() = default;
  TOOApi(TGDS* gds, TOOApiVersion version) : FGDS(gds), FVersion(version) {}
  // Clears the references; releases none of the client's objects.
  ~TOOApi() override;

  // Obtains the master interface; False when there is none or the call raised.
  bool Init();
  TOOApiVersion GetVersion() const { return FVersion; }
  Firebird::IMaster* GetMasterIntf() const { return FMaster; }
  // The status object, made on first use and re-initialised on every call.
  Firebird::IStatus* GetStatusIntf();
  // The util interface, fetched on first use.
  Firebird::IUtil* GetUtilIntf();
  // The status object exists and reports errors; does not create it.
  bool InErrorState() const;
  // The SQL code (isc_sqlcode) of the errors of the own or a given status object, or of a
  // status vector; 0 when there is nothing to read.
  Integer GetErrorCode() const;
  Integer GetErrorCode(Firebird::IStatus* status) const;
  Integer GetErrorCode(const ISC_STATUS* statusVector) const;
  // The error vector of the own or a given status object; nullptr without one.
  const ISC_STATUS* GetStatusVector() const;
  static const ISC_STATUS* GetStatusVector(Firebird::IStatus* status);

private:
  TGDS* FGDS = nullptr;  // not owned
  TOOApiVersion FVersion = ooNotSupported;
  Firebird::IStatus* FStatus = nullptr;
  Firebird::IMaster* FMaster = nullptr;
  Firebird::IUtil* FUtil = nullptr;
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
  MOR_GDS_ALWAYS_BOUND(X) X(fb_cancel_operation) X(fb_shutdown) X(isc_rollback_retaining) MOR_GDS_SQL_DATES(X) \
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
