// The engine classes of the InterBase/Firebird edition. So far: the attach strings built from a
// connection's server, port, protocol, IP version, SSL settings and database file, the
// splitting of a given database string into those parts, and the SSL option set; the
// conversions between the client's binary dates and times and the framework's date-time; the
// descriptor areas (XSQLDA) of statements; the size of a parameter's bind slot; the parameter
// and field descriptors and the dialect object; the command's scan of its statement texts;
// the database and transaction parameter blocks; the reading of database-information answers;
// the engine connection (TGDSConnection) with its database information (TGDSDatabaseInfo),
// the engine transaction (TGDSTransaction), the engine command (TGDSCommand), which
// prepares, describes, executes and frees statements, reads their row counts and plans and
// binds its parameters before each execution, the engine record set (TGDSRecordSet), which
// describes a result's columns as fields and fetches its rows block by block straight into the
// record store, the blob value object (TMorBlob) with its blob parameter block, the array
// descriptors, types and values (TDescAccessor, TMorArrayType, TCustomMorArray),
// stored-procedure calls, the SQL type text of declarations, the engine loader (TGDSLoader),
// which bulk-loads rows into a table, the engine alerter (TGDSAlerter) with its threads,
// which watch database events, and the metadata reader (TGDSMetaData), which reads the
// schema from the RDB$ system tables.
//
// Attach strings: "srv:file" and "srv/port:file" over TCP (InterBase SSL settings go between
// the port and the ":" as "?ssl=true?name=value...??"), "\\srv\file" and "\\srv@port\file"
// over NetBEUI, "srv@file" over SPX, "xnet://file" for a local Firebird 3 attachment on Windows
// (the file alone elsewhere, see LocalProtocolHasXnet) and
// "inet4://" and "inet6://" URLs for a chosen IP version. A string that contains "://" is
// taken as it is. SSL settings are refused, with an error, where the chosen form cannot carry
// them: an attachment asked to use SSL never goes out in clear. The client pass phrase is never
// written into an attach string.
//
// Client values: a client date (ISC_DATE) is a signed 32-bit count of days since 1858-11-17, a
// client time (ISC_TIME) an unsigned 32-bit count of ten-thousandths of a second since
// midnight, a client timestamp the date at offset 0 and the time at offset 4. The routines read
// and write them at any alignment in the machine's byte order, and read the whole source before
// they write, so source and destination may be the same address (fetched values are converted
// in place).
//
// Descriptor areas: a 24-byte header (version, sqldaid, sqldabc, sqln entries allocated, sqld
// entries the statement needs) and sqln XSQLVAR entries back to back, each of 160 bytes in the
// standard layout of every client library (ibase.h) or 312 bytes in the extended layout of
// InterBase 7 clients, which adds sqlprecision and has 68-byte names. A TSQLDA owns its area
// (unmanaged memory, a fixed address until it is freed or reallocated) and one accessor per
// entry; the client library writes sqld and the entries on describe. Every field is read and
// written through memcpy-style accessors at the layout's offsets; a name's length word is
// checked against its field before the name is read, and a name written is cut to its field.
// The area never owns what sqldata and sqlind point to.
//
// Bind slots: a parameter's bind buffer holds one slot per row, sized by GetBindSlotSize so
// that every value the binding writes fits it; text is written only through the descriptor's
// checked writer, which never runs past its slot. Binding writes each value in the client's
// binary form (numbers in the machine's byte order, ISC dates and times, TEXT bytes, a VARYING
// length word before its bytes, GUIDs as 16 bytes in written order) and gives its entry the
// SQL type, length, scale, data and indicator addresses. BLOB and ARRAY parameters bind the id
// cell of their value object instead, written to the server before the execution; a BLOB
// value that is not a blob travels in a blob the descriptor keeps for the slot.
//
// Client calls: the connection attaches, detaches, creates and drops databases, reads database
// information and runs its own small queries; the transaction starts (isc_start_multiple over
// all its connections), ends, retains, runs savepoint statements and reads its id. Each object
// calls with its own status vector and checks at once (MorError). Handles: a connection owns
// its attachment handle (not an adopted one), a transaction the transaction it started (not one
// taken over); both cells are members, fixed for the object's life. A destroyed transaction
// forgets its handle without a client call; a destroyed connection disconnects. Without a
// client library, Connect, CreateDatabase and OnlineDump raise "Cannot load client library";
// names, parameter blocks and answers need none.
//
// Descriptors: TMorParamDesc owns its bind buffer (unmanaged memory, count x slot bytes) and
// one 16-bit null indicator per slot; TMorSQLInfo states the dialect's identifier rules, and
// MorSQLInfo is the unit's shared instance (made at start-up, freed at shut-down).
//
// SQL text parsing: TGDSCommand scans a statement text once with the edition's scanner,
// replacing each parameter reference (a colon and a name, the name possibly double-quoted) by
// "?", recording where each reference stood in the text as set (characters from 1, the colon
// through the name's last character), deciding the parsed statement type, and turning the
// columns of a RETURNING clause into output parameters named "RET_...". Colons inside strings,
// comments and quoted identifiers are left alone, and so is every colon from the first word
// that opens a routine body or a DDL statement (BEGIN, DECLARE, ALTER, CREATE, DROP, GRANT,
// REVOKE) to the end of the text.
//
// Blobs: a TMorBlob calls isc_open_blob2, isc_create_blob2, isc_close_blob, isc_blob_info,
// isc_get_segment, isc_put_segment and isc_seek_blob with its own status vector and raises
// EMorError itself; it owns the blob handles it opened or created, never one handed to it.
// Segments never exceed 65535 bytes; UTF-16 text is never cut inside a character.
//
// Arrays: types and values call isc_array_lookup_bounds, isc_array_get_slice and
// isc_array_put_slice with their own status vectors and raise EMorError themselves; they own
// no handle.
//
// Threads: an engine connection, transaction, blob or array is used by one thread at a time;
// the alerter's threads and the client's event callback are described with the alerter below.
// ForceUsingDefaultPort, CutOffParams and DisableReturningKeyword are process-wide atomics.
#pragma once

#include <ibase.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "MorCall.h"
#include "NxAccess.h"
#include "NxAlerter.h"
#include "NxLoader.h"
#include "NxMemData.h"
#include "NxMetaData.h"
#include "NxVio.h"
#include "PlBcd.h"
#include "PlDateUtils.h"
#include "PlPersistent.h"
#include "PlStringList.h"
#include "PlThreads.h"
#include "PlTypInfo.h"

enum _TMorProtocol : Byte { _TCP, _NetBEUI, _SPX, _Local };
PL_ENUM_INFO(_TMorProtocol, _TCP, _NetBEUI, _SPX, _Local)
// The protocol as components publish it, ordinal for ordinal the engine's.
enum TMorProtocol : Byte { TCP, NetBEUI, SPX, Local };
PL_ENUM_INFO(TMorProtocol, TCP, NetBEUI, SPX, Local)

// Whether the local protocol goes through XNET, the shared-memory transport of Firebird 3 and
// later clients, which exists only on Windows. Elsewhere a local attachment names the file
// alone, and the client's providers decide: the embedded engine in-process, or the loopback.
#ifdef _WIN32
inline constexpr bool LocalProtocolHasXnet = true;
#else
inline constexpr bool LocalProtocolHasXnet = false;
#endif

// Write a default port into classic attach strings too (initially False).
extern std::atomic<bool> ForceUsingDefaultPort;

inline constexpr std::size_t SSLParamCount = 5;
inline constexpr std::array<const char16_t*, SSLParamCount> SSLParamNames = {
    u"serverPublicFile", u"serverPublicPath", u"clientCertFile", u"clientPassPhraseFile", u"clientPassPhrase"};
using TSSLParamValues = std::array<String, SSLParamCount>;

// The attach string of the parts. `sslSuffix` is SSLParamsToString's text; a non-empty one in a
// form that cannot carry it raises.
String GetFullDatabaseName(const String& server, const String& port, _TMorProtocol protocol, const String& database,
                           bool isFirebird3OrLater, TIPVersion ipVersion, const String& sslSuffix);
// The 1-based position where the file part of a database string starts, or -1 for a local path.
Integer GetDBNamePos(const String& name);
// Splits a database string at `pos` (GetDBNamePos's result): the file from `pos` on, server,
// port and protocol from what stands before it. Parts the string does not name keep their value.
void ParseDatabaseName(const String& name, String& server, String& port, _TMorProtocol& protocol, String& fileName,
                       bool parsePort, Integer pos);
// The position of the first `separator` of the host text when a port follows it (the port is
// then the text after it), else 0 and the port unchanged.
Integer GetPortPosFromHost(const String& host, Char separator, String& port);
// A port after "/" or, failing that, after "@".
bool GetPortFromHost(const String& host, String& port);
bool GetIsURLConnectionString(const String& name);
// "" when disabled; else "?ssl=true", "?name=value" for each of the first four values that is
// set, and "??". A value holding "?" raises: it would end the list early.
String SSLParamsToString(bool enabled, const TSSLParamValues& values);

class TGDSSSLOptions : public TPersistent {
  PL_CLASS(TGDSSSLOptions, TPersistent)
public:
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }
  const String& GetServerPublicFile() const { return FServerPublicFile; }
  void SetServerPublicFile(const String& value) { FServerPublicFile = value; }
  const String& GetServerPublicPath() const { return FServerPublicPath; }
  void SetServerPublicPath(const String& value) { FServerPublicPath = value; }
  const String& GetClientCertFile() const { return FClientCertFile; }
  void SetClientCertFile(const String& value) { FClientCertFile = value; }
  const String& GetClientPassPhraseFile() const { return FClientPassPhraseFile; }
  void SetClientPassPhraseFile(const String& value) { FClientPassPhraseFile = value; }
  const String& GetClientPassPhrase() const { return FClientPassPhrase; }
  void SetClientPassPhrase(const String& value) { FClientPassPhrase = value; }

  String GetSSLString() const;
  // All six settings equal; False for nullptr.
  bool Equals(const TGDSSSLOptions* other) const;

protected:
  // Copies the six settings into another TGDSSSLOptions; anything else is the framework's
  // assignment error.
  void AssignTo(TPersistent* dest) override;

private:
  TSSLParamValues Values() const;

  bool FEnabled = false;
  String FServerPublicFile;
  String FServerPublicPath;
  String FClientCertFile;
  String FClientPassPhraseFile;
  String FClientPassPhrase;
};

// ---- Client dates, times and decimals ----

// To the client: the date-time rounded to the millisecond as the framework's time stamp, its
// day less 678576 (1858-11-17) and its milliseconds times 10. The date and time forms write one
// of the two 4-byte values.
void DateTimeToMorTimeStamp(TDateTime value, void* dest);
void DateTimeToMorDate(TDateTime value, void* dest);
void DateTimeToMorTime(TDateTime value, void* dest);
// From the client, as an 8-byte date-time: days since 1899-12-30 (client date less 15018) and
// the time as the fraction of a day; a date alone is midnight, a time alone lies on day 0.
void MorTimeStampToDateTime(const void* source, void* dest);
void MorDateToDateTime(const void* source, void* dest);
void MorTimeToDateTime(const void* source, void* dest);
// The scaled integer `value` with `scale` digits after the point (123456, 4 is 12.3456); a scale
// of 0 or below leaves the integer as it is.
TBcd MorDecimalToBcd(Int64 value, Integer scale);

// ---- Descriptor areas ----

enum TXSQLVARType : Byte { vtGDS, vtGDS7 };

// Where the fields of an entry lie; sqlprecision is -1 where the layout has none.
struct TXSQLVARLayout {
  Integer SqlType, SqlScale, SqlPrecision, SqlSubtype, SqlLen, SqlData, SqlInd;
  Integer SqlNameLength, SqlName, RelNameLength, RelName, OwnNameLength, OwnName, AliasNameLength, AliasName;
  Integer NameWidth;  // bytes of each name field
  Integer Size;       // bytes of an entry
};
inline constexpr TXSQLVARLayout XSQLVARLayouts[2] = {
    {0, 2, -1, 4, 6, 8, 16, 24, 26, 58, 60, 92, 94, 126, 128, 32, 160},
    {0, 2, 4, 6, 8, 16, 24, 32, 34, 102, 104, 172, 174, 242, 244, 68, 312},
};
inline constexpr Integer XSQLDAHeaderSize = 24;
// The most entries an area can have: sqln is 16-bit.
inline constexpr Integer MaxSQLVarCount = 32767;

// The bytes of an area of n entries.
constexpr NativeInt XSQLDALength(Integer n, TXSQLVARType type) {
  return XSQLDAHeaderSize + static_cast<NativeInt>(n) * XSQLVARLayouts[type].Size;
}

class TSQLDA;

// One entry of an area. Lives exactly as long as the area it points into.
class TSQLVARAccessor : public TObject {
  PL_CLASS(TSQLVARAccessor, TObject)
public:
  explicit TSQLVARAccessor(TSQLDA* owner) : FOwner(owner) {}

  void SetXSQLVAR(Pointer entry, TXSQLVARType type);
  Pointer GetXSQLVAR() const { return FXSQLVAR; }

  // sqltype without its null flag (bit 0); the setter writes the value unchanged, so callers
  // add 1 to allow NULL.
  SmallInt GetSqlType() const;
  void SetSqlType(SmallInt value) { Marshal::WriteInt16(FXSQLVAR, Layout().SqlType, value); }
  bool GetIsNullable() const;
  SmallInt GetSqlScale() const;
  void SetSqlScale(SmallInt value) { Marshal::WriteInt16(FXSQLVAR, Layout().SqlScale, value); }
  // The extended layout only: the standard one reads 0 and ignores writes.
  SmallInt GetSqlPrecision() const;
  void SetSqlPrecision(SmallInt value) {
    if (Layout().SqlPrecision >= 0) Marshal::WriteInt16(FXSQLVAR, Layout().SqlPrecision, value);
  }
  SmallInt GetSqlSubtype() const;
  void SetSqlSubtype(SmallInt value);
  Word GetSqlLen() const;
  void SetSqlLen(Word value) { Marshal::WriteUInt16(FXSQLVAR, Layout().SqlLen, value); }
  Pointer GetSqlData() const;
  void SetSqlData(Pointer value) { Marshal::WriteIntPtr(FXSQLVAR, Layout().SqlData, value); }
  // The 16-bit null indicator (-1 null).
  Pointer GetSqlInd() const;
  void SetSqlInd(Pointer value) { Marshal::WriteIntPtr(FXSQLVAR, Layout().SqlInd, value); }
  // Where the two pointers lie in the entry, for the fetch loop that moves them every row.
  Byte* GetSqlDataCell() const { return static_cast<Byte*>(FXSQLVAR) + Layout().SqlData; }
  Byte* GetSqlIndCell() const { return static_cast<Byte*>(FXSQLVAR) + Layout().SqlInd; }

  // The length words as stored.
  SmallInt GetSqlNameLength() const;
  void SetSqlNameLength(SmallInt value);
  SmallInt GetRelNameLength() const;
  void SetRelNameLength(SmallInt value);
  SmallInt GetOwnNameLength() const;
  void SetOwnNameLength(SmallInt value);
  SmallInt GetAliasNameLength() const;
  void SetAliasNameLength(SmallInt value);
  // A name: its length word, taken as 0 when negative and cut to the field's width, then the
  // bytes decoded as UTF-8 on a Unicode connection, else in the system code page. The setters
  // write the name in the system code page, cut at a whole character to the field, and its
  // length in bytes.
  String GetSqlName() const;
  void SetSqlName(const String& value);
  String GetRelName() const;
  void SetRelName(const String& value);
  String GetOwnName() const;
  void SetOwnName(const String& value);
  String GetAliasName() const;
  void SetAliasName(const String& value);

  // The alias of the column's relation, kept for the record set; not part of the area.
  const String& GetRelAliasName() const { return FRelAliasName; }
  void SetRelAliasName(const String& value) { FRelAliasName = value; }

private:
  const TXSQLVARLayout& Layout() const { return XSQLVARLayouts[FXSQLVARType]; }
  String ReadStringValue(Integer offset) const;
  void WriteStringValue(Integer offset, const String& value);

  TSQLDA* FOwner;
  Pointer FXSQLVAR = nullptr;
  TXSQLVARType FXSQLVARType = vtGDS;
  String FRelAliasName;
};

class TSQLDA : public TObject {
  PL_CLASS(TSQLDA, TObject)
public:
  // No area yet. Names are decoded as UTF-8 when the connection uses Unicode.
  TSQLDA(bool useUnicode, TXSQLVARType type) : FUseUnicode(useUnicode), FXSQLVARType(type) {}
  ~TSQLDA() override;

  // An area of n zeroed entries with version, sqln and sqld set, and its accessors. Nothing
  // happens for a negative n, or when the area has n entries already (what the client wrote
  // there stays). More than MaxSQLVarCount entries raise.
  void AllocSQLDA(Integer n) {
    if (n >= 0 && (FXSQLDA == nullptr || n != GetSqln())) Reallocate(n);
  }
  void FreeSQLDA();

  // The accessor of an entry; an index outside the area fails an assertion.
  TSQLVARAccessor* GetSQLVars(Integer index) const {
    PL_ASSERT_MSG(index >= 0 && static_cast<std::size_t>(index) < FXSQLVARs.size(), "descriptor entry inside the area");
    return FXSQLVARs[static_cast<std::size_t>(index)].get();
  }
  // The area as the client reads it; nullptr before AllocSQLDA.
  XSQLDA* GetXSQLDA() const { return static_cast<XSQLDA*>(FXSQLDA); }
  TXSQLVARType GetXSQLVARType() const { return FXSQLVARType; }
  bool GetUseUnicode() const { return FUseUnicode; }

  // The header fields; an area must exist. sqln may only be set up to the entries allocated,
  // since the client writes that many.
  SmallInt GetVersion() const;
  void SetVersion(SmallInt value);
  Integer GetSqldabc() const;
  void SetSqldabc(Integer value);
  SmallInt GetSqln() const;
  void SetSqln(SmallInt value);
  SmallInt GetSqld() const;
  void SetSqld(SmallInt value);

private:
  // AllocSQLDA's new area.
  void Reallocate(Integer n);

  bool FUseUnicode;
  Pointer FXSQLDA = nullptr;  // owned
  TXSQLVARType FXSQLVARType;
  std::vector<std::unique_ptr<TSQLVARAccessor>> FXSQLVARs;
};

// ---- Parameter bind slots ----

// What a slot's size depends on besides the parameter: the connection's Unicode use and bytes
// per character, whether the server is Firebird 4 or later, and the database's SQL dialect.
struct TBindSlotContext {
  bool UseUnicode = false;
  Integer CharLength = 1;
  bool IsFB4Server = false;
  Integer DBSQLDialect = 3;

  bool operator==(const TBindSlotContext&) const = default;
};

// The bytes of one bind slot of a parameter of this internal data type and sub type, edition
// database type (-1 when not described) and size (characters or bytes), input-like or not. A
// FMT BCD parameter against a Firebird 4 server is sent as text: its size becomes 1024. An
// input-like GUID, written as 16 binary bytes, gets room for them whatever its size. A type
// without a slot raises "Unknown data type"; a negative size, or one whose slot would not fit
// 32 bits, raises.
Integer GetBindSlotSize(Word dataType, Word subDataType, Integer dbType, bool outputLike, Integer& size,
                        const TBindSlotContext& context);
// ---- Parameter blocks ----
//
// A database parameter block (DPB) is the version byte 1 and items of a tag byte, a one-byte
// length and the value bytes (a few items carry a one-byte value without length, or a 4-byte
// little-endian integer); a transaction parameter block (TPB) is the version byte 3 and one-byte
// items, table reservations with a counted table name and the lock timeout with a 4-byte value.
// A one-byte length holds at most 255: a longer value raises instead of wrapping the length,
// which would make its tail read as further items. Text goes in UTF-8, which is also the
// system's 8-bit code page here.

// Appends the items of one parameter block after its version byte; every item checks its own
// bound and names itself in the error.
class TParamBlockWriter {
public:
  explicit TParamBlockWriter(Byte version) : FBytes{version} {}

  void Tag(Byte tag) { FBytes.push_back(tag); }
  // A value of one byte, with or without its length byte.
  void ByteValue(Byte tag, Integer value, const String& name, bool withLength = true);
  // Tag, a one-byte length and the bytes.
  void Counted(Byte tag, std::string_view value, const String& name);
  // Tag, length 4 and the value, least significant byte first.
  void Int32(Byte tag, Integer value);
  TBytes& Bytes() { return FBytes; }

private:
  TBytes FBytes;
};

// The settings of a connection that its DPB carries besides the parameter lines.
struct TDPBSettings {
  String Username;
  String Password;
  String Charset;
  String Role;
  bool UseUnicode = false;
  bool TrustedAuthentication = false;
  bool NoDBTriggers = false;
  bool WireCompression = false;
  Integer SQLDialect = 3;
};

// The DPB of the settings and the parameter lines ("name=value", "isc_dpb_" optional) for a
// client of that version. Raises "Unknown DPB constant (%s)", "Unsupported DPB constant
// (isc_dpb_%s)", the conversion error of an integer value that is not one, and the length
// errors: a value over 255 bytes, a block longer than the 16-bit length the client takes.
TBytes BuildDPB(const TDPBSettings& settings, const TStrings* params, const Currency& clientVersion);

// The TPB of the isolation level and access mode, then the parameter lines ("isc_tpb_"
// optional). An item already in the block is skipped, so the isolation items win over lines
// with the same code; table reservations and their lock modes are always added, each naming
// its own table. Raises "Unsupported transaction isolation level" (read uncommitted), "Unknown
// TPB constant (%s)", "Unsupported TPB constant (isc_tpb_%s)" and the length errors.
TBytes BuildTPB(TNxIsolationLevel isolationLevel, bool readOnly, const TStrings* params);

// ---- Database information answers ----
//
// An answer of isc_database_info is a sequence of clusters: an item byte, a 16-bit
// little-endian length and that many value bytes, ended by isc_info_end (or isc_info_truncated
// when the buffer was too small). The readers below take every length from the answer and check
// it against the bytes present; a cluster that runs past the end raises "Damaged database
// information answer". Numbers are little-endian and signed, of the length they come with.

struct TInfoCluster {
  Byte Item = 0;
  const Byte* Value = nullptr;
  Word Length = 0;
};

struct TInfoAnswer {
  std::vector<TInfoCluster> Clusters;
  bool Truncated = false;  // the server ran out of buffer
};

// The clusters of an answer of `size` bytes, up to isc_info_end, isc_info_truncated or the end.
TInfoAnswer ParseInfoAnswer(const Byte* data, std::size_t size);
// The first cluster of the item, or nullptr.
const TInfoCluster* FindInfoCluster(const TInfoAnswer& answer, Byte item);
// A number of 0, 1, 2, 4 or 8 bytes; any other length raises "Unsupported length".
Int64 InfoNumber(const TInfoCluster& cluster);
// The value's first counted text (a count byte, then its bytes); empty when there is none.
String InfoCountedText(const TInfoCluster& cluster, std::size_t offset = 0);
// isc_info_db_id: whether remote, the file name and the site name.
void InfoDatabaseId(const TInfoCluster& cluster, bool& remote, String& fileName, String& siteName);
// One line per cluster of the item: isc_info_user_names (the counted name), active
// transactions (the number in decimal).
void InfoUserNames(const TInfoAnswer& answer, TStrings* list);
void InfoActiveTransactions(const TInfoAnswer& answer, TStrings* list);
// The operation counts of one item: 6-byte entries of a 16-bit table id and a 32-bit count,
// "id=count" each.
void InfoOperationCounts(const TInfoAnswer& answer, Byte item, TStrings* list);

// ---- Engine classes ----

class TGDSConnection;
class TGDSTransaction;

// Facts about the attached database, one isc_database_info item per request. Owned by its
// connection; the lists it returns are its own, refilled on every read.
class TGDSDatabaseInfo : public TObject {
  PL_CLASS(TGDSDatabaseInfo, TObject)
public:
  explicit TGDSDatabaseInfo(TGDSConnection* connection);
  ~TGDSDatabaseInfo() override;

  // The number of the item; 0 when the answer lacks it, 1 for a dialect the server does not
  // report, the version byte for isc_info_base_level.
  Int64 GetIntDatabaseInfo(Byte item);
  // The number is not 0; the read-only flag is False without a request before ODS 10.
  bool GetBooleanDatabaseInfo(Byte item);
  // A counted text (the log and checkpoint file names).
  String GetStringDatabaseInfo(Byte item);
  // The first version text of isc_info_version or isc_info_firebird_version.
  String GetVersion(Byte item);

  Int64 GetAllocation() { return GetIntDatabaseInfo(isc_info_allocation); }
  Int64 GetBaseLevel() { return GetIntDatabaseInfo(isc_info_base_level); }
  String GetDBFileName();
  String GetDBSiteName();
  bool GetIsRemoteConnect();
  Integer GetDBImplementationNo() { return ImplementationByte(0); }
  Integer GetDBImplementationClass() { return ImplementationByte(1); }
  Int64 GetNoReserve() { return GetIntDatabaseInfo(isc_info_no_reserve); }
  Int64 GetODSMinorVersion() { return GetIntDatabaseInfo(isc_info_ods_minor_version); }
  Int64 GetODSMajorVersion() { return GetIntDatabaseInfo(isc_info_ods_version); }
  Integer GetMajorServerVersion();
  Integer GetMinorServerVersion();
  Int64 GetPageSize() { return GetIntDatabaseInfo(isc_info_page_size); }
  String GetVersionText() { return GetVersion(isc_info_version); }
  Int64 GetCurrentMemory() { return GetIntDatabaseInfo(isc_info_current_memory); }
  Int64 GetForcedWrites() { return GetIntDatabaseInfo(isc_info_forced_writes); }
  Int64 GetMaxMemory() { return GetIntDatabaseInfo(isc_info_max_memory); }
  Int64 GetNumBuffers() { return GetIntDatabaseInfo(isc_info_num_buffers); }
  Int64 GetSweepInterval() { return GetIntDatabaseInfo(isc_info_sweep_interval); }
  TStrings* GetUserNames();
  Int64 GetFetches() { return GetIntDatabaseInfo(isc_info_fetches); }
  Int64 GetMarks() { return GetIntDatabaseInfo(isc_info_marks); }
  Int64 GetReads() { return GetIntDatabaseInfo(isc_info_reads); }
  Int64 GetWrites() { return GetIntDatabaseInfo(isc_info_writes); }
  TStrings* GetBackoutCount() { return OperationCounts(FBackoutCount, isc_info_backout_count); }
  TStrings* GetDeleteCount() { return OperationCounts(FDeleteCount, isc_info_delete_count); }
  TStrings* GetExpungeCount() { return OperationCounts(FExpungeCount, isc_info_expunge_count); }
  TStrings* GetInsertCount() { return OperationCounts(FInsertCount, isc_info_insert_count); }
  TStrings* GetPurgeCount() { return OperationCounts(FPurgeCount, isc_info_purge_count); }
  TStrings* GetReadIdxCount() { return OperationCounts(FReadIdxCount, isc_info_read_idx_count); }
  TStrings* GetReadSeqCount() { return OperationCounts(FReadSeqCount, isc_info_read_seq_count); }
  TStrings* GetUpdateCount() { return OperationCounts(FUpdateCount, isc_info_update_count); }
  Int64 GetDBSQLDialect() { return GetIntDatabaseInfo(isc_info_db_sql_dialect); }
  bool GetReadOnly() { return GetBooleanDatabaseInfo(isc_info_db_read_only); }
  Int64 GetLogFile() { return GetIntDatabaseInfo(isc_info_logfile); }
  String GetCurLogFileName() { return GetStringDatabaseInfo(isc_info_cur_logfile_name); }
  Int64 GetCurLogPartitionOffset() { return GetIntDatabaseInfo(isc_info_cur_log_part_offset); }
  Int64 GetNumWALBuffers() { return GetIntDatabaseInfo(isc_info_num_wal_buffers); }
  Int64 GetWALBufferSize() { return GetIntDatabaseInfo(isc_info_wal_buffer_size); }
  Int64 GetWALCheckpointLength() { return GetIntDatabaseInfo(isc_info_wal_ckpt_length); }
  Int64 GetWALCurCheckpointInterval() { return GetIntDatabaseInfo(isc_info_wal_cur_ckpt_interval); }
  String GetWALPrvCheckpointFilename() { return GetStringDatabaseInfo(isc_info_wal_prv_ckpt_fname); }
  Int64 GetWALPrvCheckpointPartOffset() { return GetIntDatabaseInfo(isc_info_wal_prv_ckpt_poffset); }
  Int64 GetWALGroupCommitWaitUSecs() { return GetIntDatabaseInfo(isc_info_wal_grpc_wait_usecs); }
  Int64 GetWALNumIO() { return GetIntDatabaseInfo(isc_info_wal_num_io); }
  Int64 GetWALAverageIOSize() { return GetIntDatabaseInfo(isc_info_wal_avg_io_size); }
  Int64 GetWALNumCommits() { return GetIntDatabaseInfo(isc_info_wal_num_commits); }
  Int64 GetWALAverageGroupCommitSize() { return GetIntDatabaseInfo(isc_info_wal_avg_grpc_size); }
  Int64 GetAttachmentID() { return GetIntDatabaseInfo(isc_info_attachment_id); }
  bool GetIsEncrypted() { return GetBooleanDatabaseInfo(kInfoDbEncrypted); }
  bool GetIsEUAActive() { return GetBooleanDatabaseInfo(kInfoDbEUAActive); }
  String GetFBVersion() { return GetVersion(isc_info_firebird_version); }
  Int64 GetInfoAttCharset() { return GetIntDatabaseInfo(frb_info_att_charset); }
  Int64 GetInfoDbClass() { return GetIntDatabaseInfo(isc_info_db_class); }
  Int64 GetInfoOldestTransaction() { return GetIntDatabaseInfo(isc_info_oldest_transaction); }
  Int64 GetInfoOldestActive() { return GetIntDatabaseInfo(isc_info_oldest_active); }
  Int64 GetInfoOldestSnapshot() { return GetIntDatabaseInfo(isc_info_oldest_snapshot); }
  Int64 GetInfoNextTransaction() { return GetIntDatabaseInfo(isc_info_next_transaction); }
  Int64 GetInfoDbProvider() { return GetIntDatabaseInfo(isc_info_db_provider); }
  TStrings* GetInfoActiveTransactions();

  // InterBase's items, which the Firebird headers do not name.
  static constexpr Byte kInfoDbEncrypted = 75;
  static constexpr Byte kInfoDbEUAActive = 76;

private:
  // The answer of one item, read into `buffer` of `size` bytes, doubled while the server
  // reports the answer truncated, up to a cap. The clusters point into `buffer`.
  TInfoAnswer RequestAnswer(Byte item, std::size_t size, TBytes& buffer);
  void ReadDatabaseId(bool& remote, String& fileName, String& siteName);
  Integer ImplementationByte(std::size_t offset);
  TStrings* OperationCounts(TStringList*& list, Byte item);

  TGDSConnection* FGDSConnection;  // not owned
  TStringList* FUserNames;         // the lists are owned
  TStringList* FBackoutCount = nullptr;
  TStringList* FDeleteCount = nullptr;
  TStringList* FExpungeCount = nullptr;
  TStringList* FInsertCount = nullptr;
  TStringList* FPurgeCount = nullptr;
  TStringList* FReadIdxCount = nullptr;
  TStringList* FReadSeqCount = nullptr;
  TStringList* FUpdateCount = nullptr;
  TStringList* FActiveTransactions = nullptr;
};

// The engine connection: binds the client library, builds the DPB, attaches and detaches,
// answers server facts and creates, drops and dumps databases. Failed client calls go to
// MorError, which offers the error to the connection's error callback before raising it.
class TGDSConnection : public TNxConnection {
  PL_CLASS(TGDSConnection, TNxConnection)
public:
  TGDSConnection();
  ~TGDSConnection() override;

  const TNxCommandClass& GetCommandClass() override;
  TNxRecordSetClass GetRecordSetClass() override;
  TNxTransactionClass GetTransactionClass() override;
  TClassRef<TNxMetaData> GetMetaDataClass() override;
  TNxLoaderClass GetLoaderClass() override;
  void InitCommandProp(TNxCommand* command) override;
  void InitRecordSetProp(TNxRecordSet* recordSet) override;
  void Connect(const String& connectString) override;
  void Disconnect() override;
  void Ping() override;
  void AssignConnect(TNxConnection* source) override;
  void SetUsername(const String& value) override;
  void SetPassword(const String& value) override;
  void CheckIsValid() override;
  // CheckIsValid's answer, as the core's interface has it return nothing.
  bool IsValid();
  String GetServerVersion() override;
  String GetServerVersionFull() override;
  String GetClientVersion() override;
  bool CanChangeDatabase() override { return false; }
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;

  // Builds EMorError from the status vector, offers it to the error callback when asked to,
  // and raises it unless the callback cleared the fail flag (then the silent EAbort).
  [[noreturn]] virtual void MorError(const ISC_STATUS* statusVector, bool useCallback, TObject* component);
  // MorError of the own status vector when the client's result is above 0.
  void Check(ISC_STATUS status);

  isc_db_handle GetDatabaseHandle() const { return FDatabaseHandle; }
  // The cell the client writes the handle into; a fixed address for the object's life.
  isc_db_handle* GetDatabaseHandleCell() { return &FDatabaseHandle; }
  // Adopts a handle attached elsewhere (never detached here); 0 forgets it.
  void SetDatabaseHandle(isc_db_handle value);
  TStrings* GetParams() const { return FParams; }
  void SetParams(TStrings* value) { FParams->Assign(value); }
  Integer GetLastError() const { return FLastError; }
  void SetLastError(Integer value) { FLastError = value; }
  Word GetCharLength() const { return FCharLength; }
  TGDS* GetGDS() const { return FGDS; }
  TGDSDatabaseInfo* GetDatabaseInfo() const { return FDatabaseInfo; }
  const TBytes& GetDPB() const { return FDPB; }
  Integer GetSQLDialect() const { return FSQLDialect; }
  Integer GetDBSQLDialect() const { return FDBSQLDialect; }
  Word GetCharsetId() const { return FCharsetId; }
  // The encoding of 8-bit text of a value described in the character set (one described as
  // NONE is in the connection's); nil where its bytes are taken as they are. Raises for a
  // character set that cannot be converted.
  Encoding* GetTextEncoding(Integer charsetId);
  // A statement's text as the client takes it: UTF-8 while the connection works in Unicode,
  // else in the connection's character set (text of ASCII characters only as it is).
  std::string StatementText(const String& sql);
  // Executes a statement without parameters or results (`text` in the client's form) in the
  // transaction through a handle the connection keeps prepared while the same text comes again,
  // as the savepoint a write sets before each row of an apply; another text takes its place. The
  // client's result, the status in `status`.
  ISC_STATUS ExecuteKept(ISC_STATUS* status, isc_tr_handle* transaction, const std::string& text);
  // The column sets of the relation's PRIMARY KEY and of its UNIQUE constraints whose columns
  // are all NOT NULL (by the column or by its domain), each sorted, the names as the server
  // stores them; none for a view, a procedure or an unknown name. Read from the catalogue in
  // a read-committed read-only transaction of its own the first time a relation is asked for,
  // and kept until ForgetRowKeys (an apply of cached updates calls it when it ends, so another
  // attachment's change of the keys counts from the next apply), the attachment ends or another
  // is adopted.
  const std::vector<std::vector<String>>& RowKeysOf(const String& relation);
  void ForgetRowKeys() { FRowKeys.clear(); }
  Word GetDBCharsetId() const { return FDBCharsetId; }
  Word GetDBCharLength() const { return FDBCharLength; }
  bool GetUseUnicode() const { return FUseUnicode; }
  const String& GetCharset() const { return FCharset; }
  bool GetEnableMemos() const { return FEnableMemos; }
  bool GetSimpleNumericMap() const { return FSimpleNumericMap; }
  bool GetEnableMorTimeStampTZ() const { return FEnableMorTimeStampTZ; }

  // ---- Server facts ----
  void FlushProps();
  void CheckClientSQLDialect();
  Integer GetMajorServerVersion();
  Integer GetMinorServerVersion();
  bool IsFBServer();
  // Firebird 4 or later: the servers with time zones and the extended types.
  bool IsFB4Server();
  bool IsClientFB3();
  Integer GetMaxSQLLength();
  // Bytes per character of a character-set id; `name` is the column or object it belongs to.
  Integer GetCharLength(Integer charsetId, const String& name);
  // The character-set ids and widths of the connection and the database, read from the server;
  // then, against a Firebird 4 server whose client names no zones, PrepareTimeZones.
  void GetDatabaseParameters();
  // Zoned values in the extended form, the server's zone list into the utilities (once) and
  // this connection as their lookup connection until it disconnects.
  void PrepareTimeZones(TTimeZoneUtils* utils);
  // "id=name" for every zone of the server, sorted; nothing when not connected.
  void GetTimeZoneNamesList(TStrings* list);
  // The offset in minutes of the zone at the date-time given in that zone; 0 when not connected.
  Integer GetEffectiveOffset(const String& zone, TDateTime value);
  // Splits a full server version text into its short form and major and minor numbers; false
  // (the outputs untouched) when it has no such form.
  static bool ParseServerVersion(const String& full, String& version, Integer& major, Integer& minor);

  // ---- Maintenance ----
  // Creates the database of the settings and stays attached to it. The parameter lines are
  // CREATE DATABASE clauses: USER, PASSWORD, ROLE (quoted as text), PAGE_SIZE, LENGTH (numbers),
  // DEFAULT CHARACTER SET, COLLATION (names), SET NAMES (text); any other line raises.
  void CreateDatabase();
  void DropDatabase();
  // The InterBase online dump of the database into `fileName` and the additional files (names,
  // or names each followed by its size in pages). The attachment made for it is detached.
  void OnlineDump(const String& fileName, bool overwrite, const std::vector<Variant>& additionalFiles);
  // The CREATE DATABASE statement of the attach string and the clause lines.
  // The clauses, then USER and PASSWORD of the given login where the clauses name none.
  static String CreateDatabaseSQL(const String& databaseName, const TStrings* clauses, const String& username = String(),
                                  const String& password = String());

private:
  void InitGDS();
  void BindGDS();
  void GDSNotification();
  void CreateDPB();
  // The attach string in the client's encoding; adds "utf8_filename" for clients that take UTF-8.
  AnsiString PrepareAttach();
  // isc_attach_database of the attach string with the DPB into the handle cell.
  ISC_STATUS Attach(const AnsiString& attach, isc_db_handle* handle);
  TDPBSettings DPBSettings() const;
  void CheckInactive();
  void ParamsChanging(TObject* sender);
  void ParamsChange(TObject* sender);
  Currency ClientVersion() const;
  // The requested character-set name of the DPB and the character-set query.
  String RequestedCharset() const;
  void ReadServerVersion();
  // The cached version texts and numbers, read-only and server-kind flags.
  void FlushServerFacts();
  // Lets the kept statement go: freed (errors ignored) with `free`, else only forgotten, as when
  // the attachment it belongs to has ended.
  void ForgetKeptStatement(bool free);

  isc_db_handle FDatabaseHandle = 0;
  // ExecuteKept's statement of this attachment and its text (0 and empty while none is kept).
  isc_stmt_handle FKeptStatement = 0;
  std::string FKeptText;
  // RowKeysOf's answers by relation name, for this attachment.
  std::map<String, std::vector<std::vector<String>>> FRowKeys;
  TBytes FDPB;
  ISC_STATUS_ARRAY FStatusVector{};
  Integer FLastError = 0;
  TGDS* FGDS = nullptr;  // not owned
  _TMorProtocol FProtocol = _TCP;
  TIPVersion FIPVersion = ivIPBoth;
  String FPort = u"3050";
  String FRole;
  Integer FDBSQLDialect = 3;
  Integer FSQLDialect = 3;
  bool FReadOnly = false;
  bool FReadOnlyCached = false;
  bool FIsFBServerCached = false;
  bool FIsFBServer = false;
  bool FOptimizedNumerics = false;
  bool FEnableLargeint = false;
  bool FEnableMemos = false;
  bool FSimpleNumericMap = false;
  bool FTrustedAuthentication = false;
  bool FNoDBTriggers = false;
  bool FWireCompression = false;
  bool FEnableMorTimeStampTZ = false;
  TGDSSSLOptions* FGDSSSLOptions;  // owned
  String FCharset;
  Word FCharsetId = 0;
  Word FDBCharsetId = 0;
  Word FCharLength = 0;
  Word FDBCharLength = 1;
  bool FQueryCharLength = true;
  bool FUseUnicode = false;
  String FClientLibrary;
  TStringList* FParams;  // owned
  bool FParamsChanged = true;
  TGDSDatabaseInfo* FDatabaseInfo;  // owned
  Integer FMajorServerVersion = 0;
  Integer FMinorServerVersion = -1;
  String FServerVersion;
  String FServerVersionFull;
  TTimeZoneUtils* FServedTimeZoneUtils = nullptr;  // not owned: the utilities this connection serves
};

// The engine transaction: one server transaction over the attached databases of its
// connections, started through a transaction existence block that gives each the same TPB.
class TGDSTransaction : public TNxTransaction {
  PL_CLASS(TGDSTransaction, TNxTransaction)
public:
  TGDSTransaction();
  ~TGDSTransaction() override;

  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;
  bool GetInTransaction() override { return FTransactionHandle != 0; }
  void AssignConnect(TNxTransaction* source) override;
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  Int64 GetMultiTransactionID() override;
  void CommitRetaining() override;
  void RollbackRetaining() override;
  // The name is sent as one identifier: quoted when it is not a plain one.
  void Savepoint(const String& name) override;
  void ReleaseSavepoint(const String& name) override;
  void RollbackToSavepoint(const String& name) override;
  void Reset() override { FTransactionHandle = 0; }
  bool CanRestoreAfterFailover() override { return FReadOnly && FIsolationLevel == ilReadCommitted; }

  // As the connection's MorError, with this transaction's error callback.
  [[noreturn]] virtual void MorError(const ISC_STATUS* statusVector, bool useCallback);
  // The connection's MorError with one connection, else this object's, when the result is above 0.
  void Check(ISC_STATUS status);
  // Runs the text on every connection, in order.
  void ExecuteImmediate(const String& sql);
  // Shares the source's handle (nil for none); this transaction must be inactive.
  void AssignTransaction(TGDSTransaction* source);

  TGDSConnection* GetConnection(Integer index) const;
  TStrings* GetParams() const { return FParams; }
  void SetParams(TStrings* value);
  isc_tr_handle GetTransactionHandle() const { return FTransactionHandle; }
  isc_tr_handle* GetTransactionHandleCell() { return &FTransactionHandle; }
  // Takes over a transaction started elsewhere; 0 lets go of one taken over. A transaction
  // started here must be inactive. One taken over is ended by its owner, not here.
  void SetTransactionHandle(isc_tr_handle value);
  const TBytes& GetTPB() const { return FTPB; }
  Integer GetLastError() const { return FLastError; }

private:
  void CreateTPB();
  // The text split at ";" into the lines, only under the custom isolation level.
  void SetCustomParams(const String& text);
  void ParamsChanging(TObject* sender);
  void ParamsChange(TObject* sender);
  void EndTransaction(bool commit);

  isc_tr_handle FTransactionHandle = 0;
  TBytes FTPB;
  ISC_STATUS_ARRAY FStatusVector{};
  Integer FLastError = 0;
  TGDS* FGDS = nullptr;  // not owned
  TStringList* FParams;  // owned
  bool FParamsChanged = true;
};

// ---- Blobs ----

// The largest segment the client moves in one call: its length is a 16-bit value.
inline constexpr Cardinal MaxBlobSegment = 65535;

// The blob parameter block: empty when no sub type was set, both character-set ids are
// negative and the blob is not streamed; otherwise isc_bpb_version1 followed by three-byte
// items (tag, length 1, the value's low byte) for the source and target sub types (when set),
// the source and target character sets (when not negative) and the stream type, in that order.
TBytes BuildBPB(bool subTypeSet, Integer subType, bool conversionSubTypeSet, Integer conversionSubType,
                Integer charsetID, Integer conversionCharsetID, bool streamed);

// The value object of one BLOB column or parameter: the record store's blob (local content in
// pieces) with the server blob beside it: its id, the open handle and what the server reported.
//
// Modes: cached (the initial one) keeps the content in local pieces; not cached reads straight
// from an open handle and writes straight to a prepared (created) server blob; streamed opens
// and creates stream blobs, positioned by seeks. Deferred content (GetNeedReadBlob) is loaded
// on first use; until then the size of 8-bit content comes from the server.
//
// Segments: every client call moves at most MaxBlobSegment bytes, whatever the piece size or
// the count a caller writes. UTF-16 content goes to the server as UTF-8 (or in the code page of
// the connection's character set) in chunks that never split a surrogate pair, and is decoded
// the same way; UTF-16 content of an odd byte count is refused, not cut.
//
// Handles: the blob owns a handle it opened or created (closed by CloseBlob, FreeBlob and the
// destructor); a handle given by SetHandle is never closed here. The id, handle and status
// vector are members: fixed addresses for the client to write into. The database and
// transaction handles are taken once from the connection and transaction when they are set.
// Failed client calls raise EMorError themselves, without the connection's error routine.
// Without a client library, the operations that reach the server raise "Cannot load client
// library"; local content needs none.
class TMorBlob : public TCompressedBlob {
  PL_CLASS(TMorBlob, TCompressedBlob)
public:
  // An 8-bit blob on raw handles, without a connection.
  TMorBlob(isc_db_handle dbHandle, isc_tr_handle trHandle);
  TMorBlob(TGDSConnection* connection, TGDSTransaction* transaction, bool isUnicode = false);
  // FreeBlob; a handle that does not close is reported, not raised.
  ~TMorBlob() override;

  void Disconnect() override { FreeBlob(); }
  // A blob on the same connection and transaction with the same modes, sub types and character
  // sets, without id and content.
  TBlob* CreateClone() override;
  // Loads deferred content.
  void CheckValue() override;
  Cardinal GetSize() override;
  Cardinal GetSizeAnsi() override;
  // CloseBlob, then id 0.
  void FreeBlob() override;
  Cardinal Read(Cardinal position, Cardinal count, Pointer dest) override;
  void Write(Cardinal position, Cardinal count, const void* source) override;
  void Clear() override;
  void Truncate(Cardinal size) override;

  // The connection's client library, or the default one.
  TGDS* GetGDS() const;
  void CreateBPB();
  // Opens (read) or creates the server blob when no handle is open; opening reads the blob
  // information once per handle.
  void AllocBlob(bool read = true);
  void CloseBlob();
  // A new server blob (and id) for direct writing.
  void PrepareBlob();
  void WritePieceBlob(Word size, const void* data);
  void CheckInfo();
  void GetBlobInfo();
  bool IsInit() const { return GetID() != 0; }
  // The server's total length; 0 (and no longer deferred) for a null blob.
  Integer LengthBlob();
  // Loads the whole content from the server into local pieces.
  void ReadBlob();
  // Writes the local content to a new server blob.
  void WriteBlob();
  Integer CharSize() const { return FIsUnicode ? 2 : 1; }

  ISC_QUAD* GetIDPtr() { return &FID; }
  Int64 GetID() const;
  // Frees the server blob first.
  void SetID(Int64 value);
  isc_blob_handle GetHandle() const { return FHandle; }
  // Frees the server blob first; a handle given here is never closed by the blob.
  void SetHandle(isc_blob_handle value);
  isc_db_handle GetDbHandle() const { return FDbHandle; }
  void SetDbHandle(isc_db_handle value) { FDbHandle = value; }
  isc_tr_handle GetTrHandle() const { return FTrHandle; }
  void SetTrHandle(isc_tr_handle value) { FTrHandle = value; }
  TGDSConnection* GetConnection() const { return FConnection; }
  void SetConnection(TGDSConnection* value);
  TGDSTransaction* GetTransaction() const { return FTransaction; }
  void SetTransaction(TGDSTransaction* value);
  Integer GetSubType() const { return FSubType; }
  void SetSubType(Integer value);
  // Sub type 1 (text).
  bool GetIsTextContent() const override { return FSubType == 1; }
  Integer GetCharsetID() const { return FCharsetID; }
  void SetCharsetID(Integer value);
  Integer GetConversionSubType() const { return FConversionSubType; }
  void SetConversionSubType(Integer value);
  Integer GetConversionCharsetID() const { return FConversionCharsetID; }
  void SetConversionCharsetID(Integer value);
  Cardinal GetNumSegments() const { return FNumSegments; }
  Word GetMaxSegmentSize() const { return FMaxSegmentSize; }
  bool GetStreamed() const { return FStreamed; }
  // Turning it off while a handle is open raises "Can't change Streamed mode with non-cached BLOB".
  void SetStreamed(bool value);
  bool GetCached() const { return FCached; }
  // Turning it on loads the content; turning it off with local pieces raises "Can't disable
  // BLOB cache".
  void SetCached(bool value);
  bool GetForceEncodeToUtf8() const { return FForceEncodeToUtf8; }
  void SetForceEncodeToUtf8(bool value);
  // Set by the record set after a fetch: the content is still on the server.
  bool GetNeedReadBlob() const { return FNeedReadBlob; }
  void SetNeedReadBlob(bool value) { FNeedReadBlob = value; }
  bool GetIsPrepared() const { return FIsPrepared; }
  bool GetForceCachedMode() const { return FForceCachedMode; }
  const TBytes& GetBPB() const { return FBPB; }

private:
  void CheckDatabase();
  void CheckTransaction();
  void CheckHandles() { CheckDatabase(); CheckTransaction(); }
  void Check(ISC_STATUS result);
  // Positions a stream blob; another position than asked raises "Can't set BLOB read position".
  void SeekBlob(Cardinal position);
  // `count` bytes as segments of at most MaxBlobSegment (and at most `limit`) bytes.
  void WriteSegments(const Byte* data, Cardinal count, Cardinal limit);
  // Whether UTF-16 content travels as UTF-8, else in the code page.
  bool TextIsUtf8(Word& codePage);
  void WriteUnicodeContent();
  // The encoding of the content while it is 8-bit text of a connection that does not work in
  // Unicode, nil otherwise; the content read and written in it is held in UTF-8.
  Encoding* EightBitTextEncoding();
  std::string PiecesText();
  void RecodeEightBitText();
  // One piece of the UTF-16 decoding of `count` raw bytes, appended to the content.
  void AppendDecodedText(const Byte* raw, Cardinal count);

  ISC_QUAD FID{};
  isc_blob_handle FHandle = 0;
  ISC_STATUS_ARRAY FStatusVector{};
  isc_db_handle FDbHandle = 0;
  isc_tr_handle FTrHandle = 0;
  TGDSConnection* FConnection = nullptr;    // not owned
  TGDSTransaction* FTransaction = nullptr;  // not owned
  bool FDbHandleChecked = false;
  bool FTrHandleChecked = false;
  bool FInfoReaded = false;
  Cardinal FBlobLength = 0;
  Cardinal FNumSegments = 0;
  Word FMaxSegmentSize = 0;
  bool FNativeHandle = false;
  // Segments of the open handle were read by a direct read: ReadBlob opens it again.
  bool FHandleConsumed = false;
  TBytes FBPB;
  bool FParamsChanged = true;
  bool FCached = true;
  bool FStreamed = false;
  bool FIsPrepared = false;
  bool FForceCachedMode = false;
  bool FSubTypeChanged = false;
  bool FConversionSubTypeChanged = false;
  Integer FSubType = 0;
  Integer FCharsetID = -1;
  Integer FConversionSubType = 0;
  Integer FConversionCharsetID = -1;
  bool FForceEncodeToUtf8 = false;
  bool FNeedReadBlob = false;
};

// ---- Arrays ----
//
// ARRAY columns: the array descriptor (ISC_ARRAY_DESC) in its two layouts and its accessor, the
// element types, the array type of one column (TMorArrayType, looked up from the server) and
// the array value (TCustomMorArray), read and written in slices.
//
// Descriptor layouts (offsets in bytes): the classic one of 136 bytes (element type 0, scale 1,
// length 2, column name 4 and relation name 36 of 32 bytes each, dimensions 68, flags 70, 16
// bound pairs from 72) and the version-2 layout of 212 bytes of InterBase 7 clients (version 0,
// element type 2, sub type 3, scale 4, length 6, names of 68 bytes at 8 and 76, dimensions 144,
// flags 146, bounds from 148). A bound pair is the lower, then the upper bound, 16-bit each.
// Every field is read and written through memcpy-style accessors.
//
// Slice buffers hold the elements of a region in row-major order (the last index fastest), each
// ItemSize bytes: SMALLINT and BOOLEAN 16-bit, INTEGER 32-bit, BIGINT 64-bit, DOUBLE PRECISION
// (also FLOAT and scaled integers, which the client converts) 8-byte doubles, DATE and TIME the
// client's 4-byte values, TIMESTAMP its 8-byte value, CHAR and CSTRING `length` bytes, VARCHAR
// zero-terminated text in `length` + 2 bytes. BIGINT elements stay 64-bit integers.
//
// Client calls: isc_array_lookup_bounds (types, GetArrayInfo), isc_array_get_slice and
// isc_array_put_slice, each with the object's own status vector; failures raise EMorError
// without the connection's error routine, misuse a plain Exception with the texts of MorConsts.
// Handles: none are owned; the database and transaction handles are copied from the connection
// and transaction when they are set. Slice and element transfers use a descriptor of their own,
// so the descriptor an array shares with its type and the other arrays of its column is never
// changed by them. Without a client library the server operations raise "Cannot load client
// library".
//
// Threads: a type or an array is used by one thread at a time.

enum TARRAYDESCType : Byte { adGDS, adGDS7 };

inline constexpr Integer MaxArrayDimensions = 16;

// Element type codes of the descriptor.
inline constexpr Byte blrArrayShort = 7, blrArrayLong = 8, blrArrayFloat = 10, blrArrayDFloat = 11,
                      blrArraySqlDate = 12, blrArraySqlTime = 13, blrArrayText = 14, blrArrayText2 = 15,
                      blrArrayInt64 = 16, blrArrayBool = 17, blrArrayDouble = 27, blrArrayTimeStamp = 35,
                      blrArrayVarying = 37, blrArrayVarying2 = 38, blrArrayCString = 40, blrArrayCString2 = 41;

// The text element types: fixed, varying and zero-terminated.
constexpr bool IsArrayTextType(Byte type) {
  return type == blrArrayText || type == blrArrayText2 || type == blrArrayVarying || type == blrArrayVarying2 ||
         type == blrArrayCString || type == blrArrayCString2;
}

// 212 for adGDS7, 136 otherwise.
Integer GetArrayDescSize(TARRAYDESCType type);
// The layout of a client library: version 7.0 and later use the version-2 one.
TARRAYDESCType ArrayDescTypeOf(TGDS* gds);

// What the rest of the system uses for an element type.
struct TArrayItemInfo {
  TVarType VarType = varVariant;
  Word DataType = dtUnknown;
  Integer Size = 0;  // value size of an attribute of the type
};

// Reads and writes the fields of a descriptor block it does not own.
class TDescAccessor : public TObject {
  PL_CLASS(TDescAccessor, TObject)
public:
  TDescAccessor(TARRAYDESCType type, Pointer desc) : FDesc(desc), FArrayDescType(type) {}

  // Zero-fills the whole block.
  void Clear();
  Pointer GetDesc() const { return FDesc; }
  void SetDesc(Pointer value) { FDesc = value; }
  TARRAYDESCType GetArrayDescType() const { return FArrayDescType; }

  // 1 for the classic layout, whose writes are ignored.
  SmallInt GetDescVersion() const;
  void SetDescVersion(SmallInt value);
  Byte GetDataType() const;
  void SetDataType(Byte value);
  ShortInt GetScale() const;
  void SetScale(ShortInt value);
  Word GetLength() const;
  void SetLength(Word value);
  // The 8-bit names; an empty value is ignored, a longer one cut to the field (31 or 67 bytes).
  String GetColumnName() const;
  void SetColumnName(const String& value);
  String GetRelationName() const;
  void SetRelationName(const String& value);
  SmallInt GetDimensions() const;
  void SetDimensions(SmallInt value);
  // Dimensions count from 0; one outside 0 to 15 fails an assertion.
  SmallInt GetLowBound(Integer dim) const;
  void SetLowBound(Integer dim, SmallInt value);
  SmallInt GetHighBound(Integer dim) const;
  void SetHighBound(Integer dim, SmallInt value);

  TArrayItemInfo GetItemInfo() const;
  // FLOAT and scaled SMALLINT and INTEGER elements become DOUBLE PRECISION (length 8): the
  // client converts them in every slice. A negative scale becomes its absolute value. BIGINT
  // elements without a scale stay 64-bit integers; scaled ones become doubles too.
  void AdjustNumericType();

private:
  Integer Offset(Integer classic, Integer version2) const { return FArrayDescType == adGDS7 ? version2 : classic; }
  Integer BoundOffset(Integer dim) const;
  String ReadName(Integer offset) const;
  void WriteName(Integer offset, const String& value);

  Pointer FDesc;
  TARRAYDESCType FArrayDescType;
};

// The description of one array column, shared by its field and every array value of the column:
// the descriptor the server gave and a tree of one level per dimension. A level's name is its
// parent's followed by "[1]" (T.C, T.C[1], ...), its size the element count of its dimension;
// its one attribute is the next level or, on the last dimension, the element.
class TMorArrayType : public TObjectType {
  PL_CLASS(TMorArrayType, TObjectType)
public:
  TMorArrayType(isc_db_handle dbHandle, isc_tr_handle trHandle, const String& tableName, const String& columnName,
                bool describe);
  TMorArrayType(TGDSConnection* connection, TGDSTransaction* transaction, const String& tableName,
                const String& columnName, bool describe);
  ~TMorArrayType() override;

  // Looks the column up and rebuilds the tree.
  void Describe(const String& tableName, const String& columnName);
  TGDS* GetGDS() const;

  isc_db_handle GetDbHandle() const { return FDbHandle; }
  void SetDbHandle(isc_db_handle value) { FDbHandle = value; }
  isc_tr_handle GetTrHandle() const { return FTrHandle; }
  void SetTrHandle(isc_tr_handle value) { FTrHandle = value; }
  TGDSConnection* GetConnection() const { return FConnection; }
  void SetConnection(TGDSConnection* value);
  TGDSTransaction* GetTransaction() const { return FTransaction; }
  void SetTransaction(TGDSTransaction* value);
  // The descriptor block; it lives as long as the type.
  Pointer GetArrayDesc() { return FArrayDesc.data(); }
  TDescAccessor* GetDescAccessor() const { return FDescAccessor.get(); }
  Integer GetLowBound() const { return FLowBound; }
  void SetLowBound(Integer value) { FLowBound = value; }

private:
  void Init(const String& tableName, const String& columnName, bool describe);
  // The attribute of `level` for dimension `dim`, and the levels below it.
  void BuildAttribute(TMorArrayType* level, Integer dim);

  isc_db_handle FDbHandle = 0;
  isc_tr_handle FTrHandle = 0;
  TGDSConnection* FConnection = nullptr;    // not owned
  TGDSTransaction* FTransaction = nullptr;  // not owned
  String FTableName;
  String FColumnName;
  ISC_STATUS_ARRAY FStatusVector{};
  std::vector<Byte> FArrayDesc;  // sized once; a fixed address
  std::unique_ptr<TDescAccessor> FDescAccessor;
  Integer FLowBound = 0;
  TARRAYDESCType FADType = adGDS;
};

class TCustomMorArray;

// Text elements travel in the connection's character set: on a connection of several bytes per
// character the client's slices hold the column's character length times that width, whatever
// the column's own character set; the descriptor's length becomes that. Asks the server for the
// column's character length in the transaction given (nothing without one, or for other types).
void FitTextElementLength(TDescAccessor& desc, TGDSConnection* connection, TGDSTransaction* transaction,
                          const String& tableName, const String& columnName);

// The engine command's access to an array value's descriptor and id cell.
class TMorArrayUtils {
public:
  static void SetArrayDesc(TCustomMorArray* array, Pointer desc);
  static ISC_QUAD* GetArrayIDPtr(TCustomMorArray* array);
};

// Bounds are pairs (lower, upper) per dimension in dimension order, indices one per dimension.
using TArrayBounds = std::vector<Integer>;
using TArrayIndices = std::vector<Integer>;

// The value of one ARRAY column or parameter: its id, a descriptor (its own, or borrowed from
// the array type or another array, which must outlive it) and, while the values are here, a
// buffer of the descriptor's region. Not cached (the initial mode), every access goes to the
// server; cached, values stay in the buffer between operations and WriteArray sends them.
//
// Values stored into elements are converted to the element's type; a value that does not
// convert (text into a number, a number out of the element's range) raises instead of being
// dropped. Variant arrays are placed by position: their bounds may differ from the
// descriptor's, their extents may not.
class TCustomMorArray : public TDBObject {
  PL_CLASS(TCustomMorArray, TDBObject)
public:
  TCustomMorArray(isc_db_handle dbHandle, isc_tr_handle trHandle);
  TCustomMorArray(isc_db_handle dbHandle, isc_tr_handle trHandle, const String& tableName, const String& columnName);
  TCustomMorArray(TGDSConnection* connection, TGDSTransaction* transaction);
  TCustomMorArray(TGDSConnection* connection, TGDSTransaction* transaction, const String& tableName,
                  const String& columnName);
  ~TCustomMorArray() override;

  // Drops the descriptor (the array has none afterwards) and the id.
  void Disconnect() override;
  bool GetIsNull() override;
  void SetIsNull(bool value);
  void GetAttributeValue(const String& name, Pointer& attrBuf, Word& attrLen, bool& isBlank,
                         bool& nativeBuffer) override;
  void SetAttributeValue(const String& name, Pointer value, Word length) override;
  bool GetAttrIsNull(const String&) override { return GetIsNull(); }

  TGDS* GetGDS() const;
  isc_db_handle GetDbHandle() const { return FDbHandle; }
  // A different handle forgets the id.
  void SetDbHandle(isc_db_handle value);
  isc_tr_handle GetTrHandle() const { return FTrHandle; }
  void SetTrHandle(isc_tr_handle value);
  TGDSConnection* GetConnection() const { return FConnection; }
  void SetConnection(TGDSConnection* value);
  TGDSTransaction* GetTransaction() const { return FTransaction; }
  void SetTransaction(TGDSTransaction* value);
  TMorArrayType* GetArrayType() const { return static_cast<TMorArrayType*>(GetObjectType()); }
  // Holds a reference of the type and takes over (borrows) its descriptor.
  void SetArrayType(TMorArrayType* value);
  // Borrows the block (nil: no descriptor); an own descriptor is freed.
  void SetArrayDesc(Pointer desc);
  Pointer GetArrayDesc() const { return FArrayDesc; }
  ISC_QUAD* GetArrayIDPtr() { return &FArrayID; }
  Int64 GetArrayID() const;
  void SetArrayID(Int64 value);
  const String& GetTableName() const { return FTableName; }
  void SetTableName(const String& value);
  const String& GetColumnName() const { return FColumnName; }
  void SetColumnName(const String& value);
  bool GetModified() const { return FModified; }
  bool GetCached() const { return FCached; }
  // Turning it off with a buffer raises "Can't disable array cache"; with an id the
  // descriptor and the values are read again.
  void SetCached(bool value);
  Pointer GetArrayBuffer() { return FHasBuffer ? FArrayBuffer.data() : nullptr; }

  // Re-reads the descriptor from the server.
  void GetArrayInfo();
  void AllocBuffer();
  void FreeBuffer();
  void ReadArray();
  // The slice into a buffer of its own region (the descriptor is not changed).
  void ReadArraySlice(const TArrayBounds& bounds);
  void ReadArrayItem(const TArrayIndices& indices);
  void WriteArray();
  // Sends the slice's elements of the buffer (any slice: they are gathered first).
  void WriteArraySlice(const TArrayBounds& bounds);
  void ClearArray();
  void CreateTemporaryArray();

  Variant GetItems();
  void SetItems(const Variant& value);
  Variant GetItemsSlice(const TArrayBounds& bounds);
  void SetItemsSlice(const Variant& value);
  Variant GetItemValue(const TArrayIndices& indices);
  void SetItemValue(const TArrayIndices& indices, const Variant& value);
  String GetItemAsString(const TArrayIndices& indices);
  void SetItemAsString(const TArrayIndices& indices, const String& value);
  String GetItemAsWideString(const TArrayIndices& indices);
  void SetItemAsWideString(const TArrayIndices& indices, const String& value);
  Integer GetItemAsInteger(const TArrayIndices& indices);
  void SetItemAsInteger(const TArrayIndices& indices, Integer value);
  SmallInt GetItemAsSmallInt(const TArrayIndices& indices);
  void SetItemAsSmallInt(const TArrayIndices& indices, SmallInt value);
  Int64 GetItemAsLargeInt(const TArrayIndices& indices);
  void SetItemAsLargeInt(const TArrayIndices& indices, Int64 value);
  Double GetItemAsFloat(const TArrayIndices& indices);
  void SetItemAsFloat(const TArrayIndices& indices, Double value);
  TDateTime GetItemAsDateTime(const TArrayIndices& indices);
  void SetItemAsDateTime(const TArrayIndices& indices, TDateTime value);
  // "((1; 2; 3), (4; 5; 6))"; reading it back takes numbers (with their signs) and strings in
  // row-major order.
  String GetAsString();
  void SetAsString(const String& value);

  Integer GetArrayDimensions() const { return FArrayDimensions; }
  void SetArrayDimensions(Integer value);
  Integer GetArrayLowBound(Integer dim) const;
  void SetArrayLowBound(Integer dim, Integer value);
  Integer GetArrayHighBound(Integer dim) const;
  void SetArrayHighBound(Integer dim, Integer value);
  Integer GetCachedDimensions() const;
  Integer GetCachedLowBound(Integer dim) const;
  Integer GetCachedHighBound(Integer dim) const;
  Integer GetArraySize() const;
  Integer GetCachedSize() const;
  Integer GetSliceSize(const TArrayBounds& bounds) const;
  static Integer GetItemCount(const TArrayBounds& bounds);
  Integer GetItemSize() const;
  void SetItemSize(Integer value);
  Integer GetItemScale() const;
  void SetItemScale(Integer value);
  TVarType GetItemVarType() const;
  Word GetInternalItemType() const { return FInternalItemType; }
  // The descriptor's element type (a client API code) and length; the internal element type
  // follows. A borrowed descriptor is copied first, so the one it was borrowed from never
  // changes.
  void SetItemType(Byte descType, Word length);

  void Assign(TCustomMorArray* source);

  void CheckBounds(const TArrayBounds& bounds) const;
  void CheckCachedIndices(const TArrayIndices& indices) const;
  void CheckArrayIndices(const TArrayIndices& indices) const;

private:
  void Init(isc_db_handle dbHandle, isc_tr_handle trHandle);
  void CheckNames();
  void Check(ISC_STATUS result);
  TDescAccessor& Desc() const;
  // The array's dimensions and bounds and the element type, from the descriptor.
  void TakeShapeFromDesc();
  // The descriptor's bounds as pairs.
  TArrayBounds CachedBounds() const;
  // The offset of an element within a region of these bounds.
  Integer ItemOffset(const TArrayIndices& indices, const TArrayBounds& bounds) const;
  Integer GetItemOffset(const TArrayIndices& indices) const { return ItemOffset(indices, CachedBounds()); }
  // A copy of the descriptor set to the region of `bounds`.
  std::vector<Byte> RegionDesc(const TArrayBounds& bounds) const;
  void GetSlice(std::vector<Byte>& desc, std::vector<Byte>& buffer);
  void PutSlice(std::vector<Byte>& desc, const Byte* data, Integer length);
  // PutArray of the common step: the whole buffer, or `data` with `desc`.
  void PutArray(Integer offset, Integer length);
  Variant ReadElement(const Byte* item) const;
  void WriteElement(Byte* item, const Variant& value) const;
  // The variant array of `bounds`, its elements from a buffer holding the region `region`.
  Variant BufToVarArray(const TArrayBounds& bounds, const std::vector<Byte>& buffer, const TArrayBounds& region) const;
  // The variant's elements, placed by position over `bounds`, into a buffer of region `region`.
  void VarArrayToBuf(const Variant& value, const TArrayBounds& bounds, std::vector<Byte>& buffer,
                     const TArrayBounds& region) const;
  // The bounds of a variant array with as many dimensions as the descriptor.
  TArrayBounds VariantBounds(const Variant& value) const;

  ISC_STATUS_ARRAY FStatusVector{};
  isc_db_handle FDbHandle = 0;
  isc_tr_handle FTrHandle = 0;
  TGDSConnection* FConnection = nullptr;    // not owned
  TGDSTransaction* FTransaction = nullptr;  // not owned
  ISC_QUAD FArrayID{};
  Pointer FArrayDesc = nullptr;   // the own block or a borrowed one
  std::vector<Byte> FNativeDescBlock;  // the own block
  String FTableName;
  String FColumnName;
  std::vector<Byte> FArrayBuffer;
  bool FHasBuffer = false;
  bool FCached = false;
  bool FNativeDesc = true;
  bool FFirstWrite = true;
  Integer FArrayDimensions = 0;
  std::vector<Integer> FArrayHighBounds;
  std::vector<Integer> FArrayLowBounds;
  bool FModified = false;
  Word FInternalItemType = 0;
  std::unique_ptr<TDescAccessor> FDescAccessor;
};

// ---- Parameter, field and dialect descriptors ----

// Cut 8-bit text values to their parameter's size when they are bound (initially False).
extern std::atomic<bool> CutOffParams;

// The identifier rules of InterBase and Firebird: unquoted names are upper case, and the core's
// statement classes mark INSERT and UPDATE with RETURNING.
class TMorSQLInfo : public TSQLInfo {
  PL_CLASS(TMorSQLInfo, TSQLInfo)
public:
  explicit TMorSQLInfo(TSQLParserClass parserClass) : TSQLInfo(parserClass) {}

  TIdentCase IdentCase() override { return icUpper; }
  bool DetectReturningSQLType() override { return true; }
};

// The unit's shared dialect object, without a parser class.
extern TMorSQLInfo* MorSQLInfo;

// A parameter as the client library takes it: a bind buffer of one slot per row in unmanaged
// memory, a null indicator per slot (-1 null, 0 not null) and the edition's database type of
// the described parameter (-1 until described). The buffer is kept while its data type, slot
// count and slot size stay; it is freed with the descriptor. A value array made by
// InternalAllocBuffer belongs to the descriptor.
class TMorParamDesc : public TParamDesc {
  PL_CLASS(TMorParamDesc, TParamDesc)
public:
  TMorParamDesc() = default;
  ~TMorParamDesc() override;

  // With an encryptor, fixed-length text is encrypted as its variable-length type. Without one,
  // a text or byte value sets the size to its length (bytes of 8-bit text, UTF-16 units of
  // wide text, elements of a byte array); a 64-bit integer gives an untyped parameter the
  // Int64 type. A by-reference array (array DML) is taken as the core takes it.
  void SetValue(const Variant& value) override;
  // Array (37) values are objects too.
  bool IsObjectValue() override;
  // A zoned parameter's row that holds a value object asks the object (no object: null).
  bool GetItemNull(Integer index) override;
  void SetItemNull(Integer index, bool value) override;
  // Releases a value array made by InternalAllocBuffer, then the core's step.
  void FreeBuffer() override;

  // A new value object of the parameter's type, whose reference the caller owns: an array for
  // ARRAY (37), a zoned value on the command's connection for the zoned types, else a blob
  // (Unicode for a wide memo). The array and the blob have no connection and no transaction.
  TSharedObject* CreateObject();
  // The blob a BLOB parameter binds for a row's value: a TMorBlob value itself; for a blob of
  // another class, a byte array or any plain value (as text), the slot's own blob (made by
  // CreateObject on first use, held until the bind buffer goes) with a copy of the value.
  // nullptr for an object of another kind.
  TMorBlob* GetBindBlob(Integer slot, const Variant& value);
  // The blob that takes a handler's pieces in place of `bound` (the slot's object) for one
  // execution: the slot's own blob, emptied and set up as `bound` is, so that a value the
  // parameter holds outlives the execution; `bound` itself when it is the slot's own blob.
  TMorBlob* GetStreamBlob(Integer slot, TMorBlob& bound);

  // With two or more rows, the value becomes an array of that many empty variants owned by the
  // descriptor (the loader fills it).
  void InternalAllocBuffer();
  // Makes (or keeps) a buffer of `count` slots (0: the array size, at least 1) for the entry the
  // parameter is bound to. Output text, byte and GUID parameters without a size take the
  // entry's length; an untyped-direction GUID takes 16. The slot size is GetBindSlotSize's.
  // A new buffer starts with every indicator null.
  void AllocBindBuffer(Integer count, TSQLVARAccessor* entry, const TBindSlotContext& context);
  // Also drops the slots' own blobs (GetBindBlob).
  void FreeBindBuffer();
  // A slot's bytes; without a bind buffer the value item of that row.
  Pointer GetInternalValuePtr(Integer slot) {
    if (!FBindBuffer) return GetItemPtr(slot);
    PL_ASSERT_MSG(slot >= 0 && slot < FBindBufferLength, "slot inside the bind buffer");
    return static_cast<Byte*>(FBindBuffer) + static_cast<NativeInt>(slot) * FBindBufferSize;
  }
  SmallInt* GetIndicatorPtr(Integer slot) {
    PL_ASSERT_MSG(slot >= 0 && static_cast<std::size_t>(slot) < FIndicator.size(), "slot has an indicator");
    return &FIndicator[static_cast<std::size_t>(slot)];
  }
  void SyncIndicator(Integer slot, bool isNull) { *GetIndicatorPtr(slot) = isNull ? -1 : 0; }
  // Copies 8-bit text to a slot's address (GetInternalValuePtr) and gives the bytes written.
  // With `cutOff` the text is cut to the parameter size at a whole character; without it, text
  // longer than the slot raises instead of being written past it.
  Integer WriteSlotText(Pointer slot, const AnsiString& text, bool cutOff);
  // The data of a byte array; nullptr for an array without data, Empty, Null and varUnknown.
  // Any other value raises "Unknown value type".
  static Pointer GetValuePtr(const Variant& value);
  bool IsTimeStampTZType() const { return IsZonedDataType(FDataType) || IsZonedDataType(FSubDataType); }
  // The data type when it is a zoned type, else the sub type.
  static Word GetTimeStampTZType(Word dataType, Word subDataType);
  // The owning command's batch rows and first row.
  Integer GetBatchIters() const;
  Integer GetBatchOffset() const;

  Integer GetDBType() const { return FDBType; }
  void SetDBType(Integer value) { ChangeTypeSetting(FDBType, value); }
  // The data type and size as a description gives them, without the core's steps, which drop
  // the rows of an array parameter.
  void StoreDataType(Word value) { ChangeTypeSetting(FDataType, value); }
  void StoreSize(Integer value) { ChangeTypeSetting(FSize, value); }
  Pointer GetBindBuffer() const { return FBindBuffer; }
  Integer GetBindBufferLength() const { return FBindBufferLength; }
  Integer GetBindBufferSize() const { return FBindBufferSize; }
  Word GetBindBufferDataType() const { return FBindBufferDataType; }

protected:
  bool IsOutputLike() const { return FParamType != pdUnknown && FParamType != pdInput; }

  Pointer FBindBuffer = nullptr;  // owned, FBindBufferLength x FBindBufferSize bytes
  Integer FBindBufferLength = 0;
  Integer FBindBufferSize = 0;
  Word FBindBufferDataType = 0;
  // What the buffer was last made or kept for: the type stamp and the connection's facts.
  UInt64 FBindTypeStamp = 0;
  TBindSlotContext FBindSlotContext;
  std::vector<SmallInt> FIndicator;
  Integer FDBType = -1;
  bool FIsInternalBuffer = false;
  std::unique_ptr<TVariantArray> FInternalArray;  // the rows of InternalAllocBuffer
  std::vector<TMorBlob*> FBindBlobs;  // one reference each; by slot, nil where none was made

private:
  // The slot's own blob, made on first use.
  TMorBlob& SlotBlob(Integer slot);
};

// Whether a record set of this class fetches a value of the type into its fetch buffer rather
// than straight into the record (its complex types, and wide strings), and whether a fetched
// value needs a conversion step (those, and 8-bit strings, FMT BCD, dates, times and bytes).
bool IsFetchBlockField(const TDataClass& recordSetClass, Word dataType);
bool IsProcessFieldType(const TDataClass& recordSetClass, Word dataType);

// A field as the record set describes it from a descriptor entry: the column's character set,
// bytes per character, SQL sub type and (on request) domain, and the fetch flags its data type
// gives.
class TMorFieldDesc : public TNxFieldDesc {
  PL_CLASS(TMorFieldDesc, TNxFieldDesc)
public:
  explicit TMorFieldDesc(const TDataClass& recordSetClass) : TNxFieldDesc(recordSetClass) {}

  // Also sets the fetch flags of the type.
  void SetDataType(Word value) override;
  // Nothing for a field whose read-only state the record set decided itself (a computed column).
  void SetFieldReadOnly(bool setFieldsReadOnly, TNxTableInfo* updatingTable) override;

  const String& GetDomainName() const { return FDomainName; }
  void SetDomainName(const String& value) { FDomainName = value; }
  Integer GetCharsetID() const { return FCharsetID; }
  void SetCharsetID(Integer value) { FCharsetID = value; }
  Integer GetCharLength() const { return FCharLength; }
  void SetCharLength(Integer value) { FCharLength = value; }
  Integer GetSQLSubType() const { return FSQLSubType; }
  void SetSQLSubType(Integer value) { FSQLSubType = value; }
  bool GetIsFetchBlock() const { return FIsFetchBlock; }
  bool GetIsProcess() const { return FIsProcess; }
  bool GetSkipSetReadOnly() const { return FSkipSetReadOnly; }
  void SetSkipSetReadOnly(bool value) { FSkipSetReadOnly = value; }
  // The encoding 8-bit text of the field comes in, nil when the record holds its bytes as they
  // are (the connection's shared encodings; not owned).
  Encoding* GetTextEncoding() const { return FTextEncoding; }
  void SetTextEncoding(Encoding* value) { FTextEncoding = value; }

protected:
  Encoding* FTextEncoding = nullptr;
  Integer FCharsetID = 0;
  Integer FCharLength = 0;
  Integer FSQLSubType = 0;
  String FDomainName;
  bool FIsFetchBlock = false;
  bool FIsProcess = false;
  bool FSkipSetReadOnly = false;
};

// ---- Zoned time values ----

// One TIME or TIMESTAMP WITH TIME ZONE value (data types 102 to 105) as the client exchanges it:
// an 8- or 12-byte buffer (none while the value is null), converted through the time-zone
// utilities of its connection's client library (the default one without a connection). Shared:
// record buffers and parameters hold references.
//
// Without utilities (a client below the Firebird 4 interface) reads give empty results and
// writes of a value raise "not supported" (making the value null needs no utilities). Conversion failures raise; a failing write leaves the value
// as it was.
class TMorTimeStampTZ : public TSharedObject {
  PL_CLASS(TMorTimeStampTZ, TSharedObject)
public:
  // A null value; a data type outside 102 to 105 raises.
  TMorTimeStampTZ(TGDSConnection* connection, Word dataType);
  ~TMorTimeStampTZ() override;

  TGDS* GetGDS() const;
  TTimeZoneUtils* GetTimeZoneUtils() const;
  Word GetDataType() const { return FDataType; }
  void SetDataType(Word value);
  void AllocBuffer();
  void FreeBuffer();

  String GetAsString();
  // The empty text makes the value null.
  void SetAsString(const String& value);
  TDateTime GetAsDateTime(String& zone);
  void SetAsDateTime(TDateTime value, const String& zone);
  TDateTime GetAsUTCDateTime();
  TDateTime GetAsLocalDateTime();
  void SetAsLocalDateTime(TDateTime value);
  TSQLTimeStamp GetAsSQLTimeStamp(String& zone);
  // A record of all-zero date and time fields makes the value null.
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value, const String& zone);
  TSQLTimeStamp GetAsLocalSQLTimeStamp();
  void SetAsLocalSQLTimeStamp(const TSQLTimeStamp& value);
  TSQLTimeStampOffset GetAsSQLTimeStampOffset();
  void SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value);
  // The zone of the last read that gave one, else read from the value.
  String GetTimeZone();
  Word GetTimeZoneID() const;
  String GetLocalOffsetAsString(TDateTime value, Word dataType) const;
  String GetLocalOffsetAsString(const TSQLTimeStamp& value, Word dataType) const;
  // The buffer; nullptr while null. A data type outside 102 to 105 raises.
  Pointer GetTZValue() const;
  bool GetIsNull() const { return FTZValue == nullptr; }
  // True frees the buffer; False does nothing.
  void SetIsNull(bool value);
  // The source's connection, data type and (unless it is null) value.
  void Assign(const TMorTimeStampTZ* source);

private:
  bool IsTime() const { return FDataType == dtTimeTZ || FDataType == dtTimeTZEx; }
  Integer BufferSize() const;
  void MakeNull();
  // The utilities for a write; raises "not supported" without them.
  TTimeZoneUtils* WriteUtils() const;
  // Writes into a copy of the value, which replaces it only when the write succeeds.
  template <class F> void Write(TTimeZoneUtils* utils, F write);

  TGDSConnection* FConnection;  // not owned; may be nil
  std::unique_ptr<Byte[]> FTZValue;
  Word FDataType = dtTimeStampTZ;
  String FTimeZone;
};

// ---- Engine command: SQL text parsing ----

// Leave RETURNING clauses to the server: no output parameters and no returning statement type
// (initially False).
extern std::atomic<bool> DisableReturningKeyword;

// The class functions of the edition's command: its dialect, scanner, descriptor and map rule
// classes.
class TGDSCommandClass : public TNxCommandClass {
public:
  TSQLInfoClass GetSQLInfoClass() const override;
  TSQLParserClass GetParserClass() const override;
  TParamDescClass GetParamDescClass() const override;
  TClassRef<TNxMapRules> GetMapRulesClass() const override;
};

// How a blob-data handler hands over a BLOB parameter's value: in pieces (each call gives the
// next one, a size of 0 ends), as the blob's own cached value, or as NULL.
enum TMorBlobMode : Byte { bmStream, bmValue, bmNull };

// Called while a streamed BLOB parameter is written, first with `data` nil and `size` 0: sets
// the mode and, for bmStream, the next piece (`size` bytes at `data`, kept valid until the next
// call).
using TGetBlobData = TDelegate<void(TParamDesc* param, Pointer& data, Word& size, TMorBlobMode& mode)>;

// The precision a command gives integer (initially 10) and floating-point (initially 16)
// columns and parameters.
extern std::atomic<Integer> IntegerPrecision;
extern std::atomic<Integer> FloatPrecision;

// The counts of an isc_info_sql_records answer, each found by its item code.
struct TRowCounts {
  Integer Selected = 0, Inserted = 0, Updated = 0, Deleted = 0;
};
// Reads an answer of `size` bytes to isc_info_sql_records: the item, a 16-bit length, then
// counted items (isc_info_req_select_count and the insert, update and delete counts) in any
// order; counts the answer lacks stay 0. An answer that starts with another item raises "SQL
// information exception"; a length that runs past the bytes given raises as damaged.
TRowCounts ParseRowCounts(const Byte* data, std::size_t size);

// What binding parameters reads of the connection, once per binding: the slot facts, the
// client's version and whether the server is Firebird (they choose BOOLEAN's SQL type). The
// dialect of the slot facts is the statement's, the lower of the connection's and the
// database's: DATE and TIME are declared and written by that one dialect.
struct TParamBindContext : TBindSlotContext {
  Currency ClientVersion;
  bool IsFBServer = true;
};

// The edition's engine command: one client statement at a time, allocated and prepared
// through the ISC API on its connection's attachment and its transaction, described into an
// input and an output descriptor area, executed by the call its statement type needs, its
// rows fetched one by one (ExecuteNext) and freed again (Finish).
//
// Cells: the statement handle and both status vectors are members, at fixed addresses for the
// object's life. Threads: a command is used by one thread at a time, except BreakExec, which
// another thread may call while Execute or ExecuteNext runs; it reads only the atomic
// executing flag and the attachment handle and reports through a status vector of its own.
class TGDSCommand : public TNxCommand {
  PL_CLASS(TGDSCommand, TNxCommand)
  // The record set runs its cursor's execution and checks through the command's own steps.
  friend class TGDSRecordSet;

public:
  using TNxCommand::ParseSQL;

  TGDSCommand();
  ~TGDSCommand() override;

  const TNxCommandClass& GetCommandClass() const override;
  // The class functions of this class, for the connection.
  static const TNxCommandClass& CommandClass();

  // Allocates and prepares the statement with the connection's dialect and reads its type;
  // describes the parameters too when piDescribeParams is set. Nothing when already prepared.
  // A failure leaves the command finished.
  void Prepare() override;
  void Unprepare() override;
  bool GetPrepared() override { return FState > csParsed; }
  // Binds the parameters and executes (preparing for this one execution when not prepared),
  // then reads the output parameters. A SELECT whose rows an earlier execution left open (walked
  // with ExecuteNext, to their end or not) has its cursor closed first, so that it runs anew.
  void Execute() override;
  // The next row of a cursor or singleton result into the output area; False at the end.
  bool ExecuteNext();
  void Close() override;
  // Frees the statement (a lost attachment is not an error) and makes the command inactive.
  void Finish();
  // Cancels the running Execute or ExecuteNext from another thread; nothing when none runs.
  void BreakExec() override;

  void SetConnection(TNxConnection* value) override;
  void SetTransaction(TNxTransaction* value) override;
  TNxTransaction* GetTransaction() override { return FTransaction; }
  TCursorState GetCursorState() override { return FState; }
  void SetCursorState(TCursorState value) override { FState = value; }
  bool GetActive() const { return FState != csInactive; }

  // Keeps the text and sends it with "?" markers; with piDisableParamScan the references are
  // replaced but the parameter list and positions are left alone.
  void SetSQL(const String& value) override;
  // The text with each parameter reference replaced by "?"; the rename prefix is not used.
  // Given the command's own list, it rebuilds the parsed type, the positions and (when scanning)
  // the parameters. Given another list, the parameters found go to that list, and the
  // command's own type and positions stay as they were.
  String ParseSQL(const String& sql, TParamDescs* params, const String& renamePrefix) override;
  void CreateBatchCommand() override;
  // The call of a stored procedure ("EXECUTE PROCEDURE name", or "SELECT * FROM name" with
  // `isQuery`) into FSQL with "?" markers and FUserSQL with named references, FParsedSQLType
  // ending as qtUnknown. Without `needDescribe` the bound pdInput parameters of the list are
  // its arguments; with it the list is rebuilt from the procedure's input parameters in the
  // database ("PKG.P" names a package procedure on Firebird 3 and later), typed by a
  // describing prepare that also adds the outputs of an EXECUTE PROCEDURE. Names are written
  // through the dialect; without dialect 3 a name that is no plain identifier raises.
  void CreateProcCall(const String& name, bool needDescribe, bool isQuery) override;
  bool ForceCreateSPParams() override { return !FUseDescribeParams; }
  // The zoned types too.
  bool IsAllowedArrayType(Word dataType) override;
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;

  // ---- Batches ----
  // Runs `iters` rows of the array parameters from row `offset`. Against Firebird 2 and later
  // the rows go in EXECUTE BLOCK texts of several rows on the batch command, sized by the SQL
  // length limits, which keep a block's inputs below the server's request limit
  // (GetBatchBlockRows); otherwise, and for
  // INSERT ... RETURNING, one execution per row. A call of several runs sets a savepoint and
  // releases it after success; a failure rolls back to it, and the error's message ends with
  // the index of the failing row in the parameter arrays.
  void ExecuteBatch(Integer iters, Integer offset) override;
  // The texts in one isc_dsql_batch_execute_immed call; nothing for none. Only InterBase clients
  // of version 9 and later link it: others raise "GDS function is not linked".
  void ExecuteBatch(const std::vector<String>& texts);
  // EXECUTE BLOCK running `iters` copies of the statement, each parameter reference of copy r
  // read from its own declared input (the offset is not used). The areas must be described.
  String GetBatchSQL(Integer iters, Integer offset) override;
  // UPDATE OR INSERT too.
  bool IsValidBatchSQL() override;
  // Rows per EXECUTE BLOCK for a batch of `rows` (the areas described); 1 means row by row.
  Integer GetBatchBlockRows(Integer rows);

  // Raises the plain error with the text.
  [[noreturn]] virtual void RaiseError(const String& message);

  // Whether the server is Firebird (True without a connected connection); RETURNING outputs
  // are made only then.
  virtual bool GetIsFBConnection();
  // Firebird 4 or later (False without a connected connection).
  bool GetIsFB4Connection();

  // A SQL component walks the rows of its command's SELECT with ExecuteNext: with this switch
  // the command describes the columns as its output parameters, at prepare with
  // piDescribeParams and at binding when it has none. A record set fetches them through an
  // area of its own, so its command leaves the switch off.
  void SetSelectAsOutput(bool value) { FSelectAsOutput = value; }
  bool GetSelectAsOutput() const { return FSelectAsOutput; }

  // Sizes the input and output areas for that many entries, in the layout of the client.
  void CheckSQLDA(Integer inCount, Integer outCount);
  // Lets the client describe the input area (with the flag) and, but for a SELECT without
  // SelectAsOutput, the output area, each grown to what the statement needs.
  void FillSQLDA(bool describeInput);
  // Types the parameters from the areas (FillSQLDA first): with the flag every input and output
  // parameter, adding and dropping descriptors to match; without it only the output
  // parameters after the first `inputCount` that have no data type, and those the output area
  // has beyond them.
  void DescribeParams(bool describeInput, Integer inputCount);
  // Gives one parameter the name (or the entry's alias), data type, size, precision, scale and
  // database type of a descriptor entry.
  void DescribeParam(const String& name, TParamDesc* param, TSQLVARAccessor* entry);
  // Copies the values the server wrote into the output area into the output parameters.
  void ReadOutParams();
  // Before each execution: sizes both areas for the parameters (describing the output
  // parameters whose type does not say what they receive), then gives every bound parameter
  // its slot, null indicator and entry, in list order. Entries go by position among the
  // parameters of their area; an unbound input parameter has none, so the ones after it keep
  // theirs. The empty string is NULL for described numeric, Boolean, date and time parameters.
  // A BLOB value that is not a blob is bound through the slot's own blob (GetBindBlob).
  void BindParams();
  // Writes the row's value of a parameter into its slot in the client's binary form and sets
  // the entry's length and scale; the result is the data address for the entry. Parameters of
  // the input area (directions unknown, input and input/output) get their value written;
  // output and result parameters only their lengths and scales. Text never runs past its slot:
  // overlong text raises, or is cut at a whole character to the parameter size under
  // CutOffParams. A BLOB or ARRAY parameter gives its object's id cell; one of the input area
  // whose value holds no such object raises. Reads the facts of the last binding
  // (FBindContext).
  void* ConvertParamValue(TMorParamDesc* param, const Variant& value, void* slot, TSQLVARAccessor* entry);
  // 8-bit text of a parameter in the encoding the entry (or the connection) names, while the
  // connection does not work in Unicode.
  AnsiString ClientText(const AnsiString& utf8, TSQLVARAccessor* entry);
  // Reads the row counts of the last execution.
  void GetRowsAffected();
  // The plan of a prepared statement (the detailed form with the flag), lines ended by CR LF;
  // through the statement interface with a client of the Firebird 4 interface.
  String GetPlan(bool detailed);

  // ---- Object API of a client of the Firebird 4 interface ----
  // The calling thread's status object; nil for a client without the object API.
  Firebird::IStatus* GetStatusIntf() const;
  // The prepared statement's output metadata, obtained once; nil below the Firebird 4
  // interface.
  Firebird::IMessageMetadata* GetMessageMetadataIntf();
  // An error the status object reports goes to the connection's error handling.
  void CheckStatusIntf();
  // Drops the references to the statement and metadata interfaces.
  void ReleaseIntf();

  Word GetSQLType() const { return FSQLType; }
  // 100 for EXECUTE BLOCK.
  Word GetSQLTypeEx() const { return FParsedSQLType == qtExecuteBlock ? Word(100) : FSQLType; }
  isc_stmt_handle GetStmtHandle() const { return FStmtHandle; }
  isc_stmt_handle* GetStmtHandleCell() { return &FStmtHandle; }
  TGDS* GetGDS() const;
  TGDSConnection* GetGDSConnection() const { return FGDSConnection; }
  TSQLDA* GetInXSQLDA() const { return FInXSQLDA; }
  TSQLDA* GetOutXSQLDA() const { return FOutXSQLDA; }
  // The 33-character cursor name: "A" and the digits of a new GUID.
  const AnsiString& GetCursorName() const { return FCursor; }
  bool IsBatchCommand() const { return FBatchOwner != nullptr; }
  Integer GetIntegerPrecision() const { return FIntegerPrecision; }
  Integer GetFloatPrecision() const { return FFloatPrecision; }
  bool GetCacheBlobs() const { return FCacheBlobs; }
  bool GetStreamedBlobs() const { return FStreamedBlobs; }
  bool GetQueryRowsAffected() const { return FQueryRowsAffected; }
  bool GetCacheArrays() const { return FCacheArrays; }
  const TGetBlobData& GetGetBlobData() const { return FGetBlobData; }
  void SetGetBlobData(const TGetBlobData& value) { FGetBlobData = value; }
  bool GetEnableBCD() const { return FEnableBCD; }
  void SetEnableBCD(bool value) { FEnableBCD = value; }
  bool GetEnableFMTBCD() const { return FEnableFMTBCD; }
  void SetEnableFMTBCD(bool value) { FEnableFMTBCD = value; }
  Integer GetRowsInserted() const { return FRowsInserted; }
  Integer GetRowsUpdated() const { return FRowsUpdated; }
  Integer GetRowsDeleted() const { return FRowsDeleted; }
  Integer GetRowsAffectedCount() const { return FRowsAffected; }

  // Shortens a byte count while the byte before the end is a space.
  static void TrimBuffer(const Byte* data, Integer& count);

  // Raise "Connection is not defined" or "Cannot perform this operation on an closed
  // connection"; "Transaction not assigned" or "Can't perform operation on inactive
  // transaction"; "Cursor must be opened".
  void CheckDatabase();
  void CheckTransaction();
  void CheckActive();

protected:
  // The connection's MorError of the own status vector when the result is above 0.
  void Check(ISC_STATUS status);
  // With a client of the Firebird 4 interface: the statement interface of the prepared handle.
  void AcquireStatementIntf();
  String GetStatementIntfPlan(bool detailed);
  // Forgets the interfaces without calling the client.
  void DropIntf();
  void InternalExecute();
  // InternalExecute's binding and client call once the statement is prepared.
  void ExecutePrepared();
  // Closes the server cursor of a SELECT executed before (the statement stays prepared).
  void CloseWalkedCursor();
  // The binding of the connection, which must have one.
  TGDS& Client() const;
  // The connection's SQL dialect as the client calls take it.
  unsigned short Dialect() const;

  // Whether the output area is described: for a SELECT only with SelectAsOutput.
  bool DescribesOutput() const { return FSQLType != isc_info_sql_stmt_select || FSelectAsOutput; }

  Word FSQLType = 0;
  bool FSelectAsOutput = false;
  Integer FIntegerPrecision;
  Integer FFloatPrecision;
  bool FQueryRowsAffected = true;
  bool FCacheBlobs = true;
  bool FStreamedBlobs = false;
  bool FCacheArrays = true;
  bool FUseDescribeParams = false;
  Integer FRowsInserted = 0;
  Integer FRowsUpdated = 0;
  Integer FRowsDeleted = 0;
  Integer FRowsAffected = 0;
  TGetBlobData FGetBlobData;
  TCursorState FState = csInactive;
  isc_stmt_handle FStmtHandle = 0;
  AnsiString FCursor;
  ISC_STATUS_ARRAY FStatusVector{};
  // BreakExec's own, written on the cancelling thread.
  ISC_STATUS_ARRAY FCancelStatusVector{};
  TSQLDA* FInXSQLDA = nullptr;   // owned
  TSQLDA* FOutXSQLDA = nullptr;  // owned
  // Held with a client of the Firebird 4 interface while prepared; one reference each.
  Firebird::IStatement* FStatementIntf = nullptr;
  Firebird::IMessageMetadata* FMessageMetadataIntf = nullptr;
  TGDSConnection* FGDSConnection = nullptr;  // not owned; the base's FConnection
  TGDSTransaction* FTransaction = nullptr;   // not owned
  // The connection's facts of the last binding.
  TParamBindContext FBindContext;
  // One bound BLOB or ARRAY parameter of a row, as the last binding left it.
  struct TObjectVisit {
    TMorParamDesc* Param;
    TSQLVARAccessor* Entry;
    Integer Slot;
    TSharedObject* Value;  // the row's (or the slot's own) object; nil for none
    bool IsNull;
  };
  // The BLOB and ARRAY parameters of the last binding, in list order.
  std::vector<TObjectVisit> FObjectVisits;
  // The parameter of each visit of the binding under way.
  std::vector<TMorParamDesc*> FBindVisits;

  // The connection's facts for a binding.
  virtual TParamBindContext ReadParamBindContext();

private:
  // A procedure or parameter name as the call texts write it.
  String NormalizeProcName(const String& name);
  String ScanSQL(const String& sql, TParamDescs* params);
  void ReadStatementType();
  // One item of isc_dsql_sql_info into the answer buffer, checked.
  void SQLInfo(Byte item, Byte* answer, std::size_t size);
  // One output parameter's value of a row from its slot, read as the entry's SQL type.
  void ReadOutParam(TMorParamDesc* param, TSQLVARAccessor* entry, Integer row, Integer slot);
  // ConvertParamValue of a BLOB and of an ARRAY parameter: the object's id address.
  void* BindBlobParam(TMorParamDesc* param, const Variant& value, void* slot, TSQLVARAccessor* entry, bool writes);
  void* BindArrayParam(TMorParamDesc* param, const Variant& value, void* slot, TSQLVARAccessor* entry, bool writes);
  // After the binding, before the execution: the blobs and arrays of the input area go to the
  // server (FObjectVisits), a streamed blob through the blob-data handler when there is one.
  void WriteParamObjects();
  void WriteBlobParam(const TObjectVisit& visit, TMorBlob* blob);
  // The BLOB or ARRAY of an output parameter's row as an object: the row's own, or a new one it
  // then holds, with the id the server wrote at `id`; cached ones read at once.
  void ReadOutParamObject(TMorParamDesc* param, TSQLVARAccessor* entry, Integer row, const void* id);
};

// ---- Stored-procedure calls and SQL type text ----

// The query of a procedure's input parameter names in declared order; `byPackageName` (Firebird
// 3 and later) compares "PACKAGE.PROCEDURE" for package procedures. The name is sent as a
// string literal, its single quotes doubled.
String ProcParamsQuery(const String& procName, bool byPackageName);
// The SQL type of a parameter or column as declaration text, from its internal data type,
// length, precision, scale, XSQLVAR type without the null flag and sub type (the low byte is
// the character set). A data type without a declaration raises "Unknown data type".
String SQLTypeDeclaration(Word dataType, Integer length, Integer precision, Integer scale, SmallInt sqlType,
                          SmallInt subType);
// The names of the zoned, INT128 and DECFLOAT types; empty for any other XSQLVAR type.
String ExtendedSQLTypeName(SmallInt sqlType, Integer precision, Integer scale);
// Whether a column of the edition's database type holds 128-bit integers.
bool IsInt128DBType(Word dbType, Integer precision);

// ---- Engine loader ----
//
// Bulk loading into one table through one generated statement, "INSERT INTO T(A,B) VALUES
// (:P0,:P1)" or its "UPDATE OR INSERT INTO " form, with one parameter per column (P0, P1, ... in
// column order) that holds a value for each row of a batch. Against Firebird 2 and later a full
// batch (piRowsPerBatch rows, 50 by default) goes to the command's array execution at once
// (ExecuteBatch: EXECUTE BLOCK packs); against other servers every row is executed on its own.
// The statement is prepared and described once per Prepare, and the parameter rows are reused
// by every batch.
//
// Rows: a batch is sent when the row after it begins, the rest at DoLoad; the rows of a failed
// execution stay pending. BLOB columns keep one TMorBlob per row slot, made on first use and
// refilled by later batches (the value's content is copied in); every other column keeps the
// value as given. With blank values on, every slot sent is made null again, so that a column
// the next rows leave out is loaded as NULL.
//
// Ownership: the loader owns its command; a slot holds one reference of its object, released
// when the parameters go (Reset, Finish, a later Prepare).

enum TMorInsertMode : Byte { imInsert, imUpdateOrInsert };

class TGDSLoaderColumn : public TNxLoaderColumn {
  PL_CLASS(TGDSLoaderColumn, TNxLoaderColumn)
public:
  TGDSLoaderColumn() = default;
};

class TGDSLoader : public TNxLoader {
  PL_CLASS(TGDSLoader, TNxLoader)
public:
  TGDSLoader();
  ~TGDSLoader() override;

  void SetConnection(TNxConnection* value) override;
  // Once the statement's header is built.
  bool IsPutColumnDataAllowed() override { return !FInsertHeader.IsEmpty(); }
  // piInsertMode and piRowsPerBatch; the other ids go to the base.
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;
  TNxLoaderColumnClass GetColumnClass() override;
  // Prepares for the rows per batch.
  void Prepare() override;
  // A count from 1 up below the rows per batch lowers that setting to it, and it stays lowered.
  // Batches of at least one row are used only against Firebird 2 and later; elsewhere one row
  // per execution.
  void Prepare(Integer recordCount) override;
  // Forgets the rows and drops the parameters with the objects their slots hold.
  void Reset() override;
  // Sends the pending rows.
  void DoLoad() override;
  // Resets and frees the statement.
  void Finish() override;
  // Starting the row after a full batch sends that batch first.
  void PutColumnData(Integer col, Integer row, const Variant& value) override;

  // The statement for `rows` rows per execution: the header and one reference per column, set,
  // prepared (the server describes the parameters) and each parameter given `rows` slots.
  void GenerateSQL(Integer rows);
  // Executes the pending rows: as one batch when the parameters hold several rows, else once.
  void FlushRows();
  // With blank values off, the columns that the 0-based row `row` left out repeat the row
  // before it (the last one sent for the first slot of a batch), or are null when there is none.
  void CompleteRow(Integer row);

  TGDSCommand* GetCommand() const { return FCommand; }
  const String& GetInsertHeader() const { return FInsertHeader; }
  Integer GetGeneratedRows() const { return FGeneratedRows; }

protected:
  // A BLOB or zoned column's slot gets the value's content in the slot's own object (made on
  // first use); a zoned value object given as the value is held as it is; a null or empty value
  // makes the slot null.
  void PutObjectData(TMorParamDesc* param, Integer slot, const Variant& value);

  TGDSConnection* FGDSConnection = nullptr;  // not owned; the base's FConnection
  TGDSCommand* FCommand;                     // owned
  String FInsertHeader;
  Integer FGeneratedRows = 0;
  Integer FLastSentSlot = -1;        // the slot of the last row sent, while the slots still hold it
  Integer FPutRow = -1;              // the 0-based row FPutColumns tells of
  std::vector<bool> FPutColumns;     // the columns put for that row
  TMorInsertMode FInsertMode = imInsert;
  Integer FRowsPerBatch = 50;
};

// ---- Engine alerter ----
//
// Database events through the classic event calls (isc_event_block, isc_que_events,
// isc_event_counts, isc_cancel_events, isc_free). An alerter runs one TGDSAlerterThread per
// group of at most 15 names; each thread registers its group in an event block, queues it on
// the alerter's attachment and waits for the client's callback (on the client's own thread),
// then reads the counts and queues again. The first notification after the events are queued
// only reports postings from before, and is not delivered.
//
// Delivery is direct: the handlers run on the alerter thread, outside every lock of the
// alerter, so a handler may start or stop any alerter, its own included (Stop then does not
// wait for the thread it runs on). The hidden event window, which hands notifications to the
// main thread on Windows, has no place on Linux, where the platform has no window to post to;
// the delivery setting is kept and read back. A handler that raises is reported through the
// error callback and the thread goes on. A client error of a thread is offered to the
// connection's error routine (with the binding's alerter-error flag set), then the alerter
// stops listening (every group, so that IsActive tells the truth) and reports the error
// through the error callback; the ended threads are collected by the next Start or Stop.
//
// Locks: the process-wide alerter lock around queueing, counting and cancelling of every thread;
// the event-buffer lock around the callback's copy into a result block, the reading of counts
// and the release of the blocks (taken inside the alerter lock). The callback finds its thread
// by a handle number under the event-buffer lock, so a late callback for a thread that is gone
// is dropped. Each alerter guards its thread list with the alerter lock and never waits for a
// thread while holding a lock.

// How events reach the handlers: ehNativeAlerter calls them on the listening thread (the
// default); ehMainThread queues each event to the main thread, where it is delivered when the
// application calls CheckSynchronize. The ordinals are those of the piEventHandler values:
// delivery through a window's message loop, ordinal 0 elsewhere, has no form here, and its
// ordinal carries the main-thread delivery, which is what it was for.
enum TAlerterEventHandler : Byte { ehMainThread, ehNativeAlerter };

// Called for every event that occurred, with how many times it was posted since the last report.
using TGDSAlerterEventCallback = TDelegate<void(const String& EventName, Integer EventCount)>;

class TGDSAlerter;

class TGDSAlerterThread : public TThread {
  PL_CLASS(TGDSAlerterThread, TThread)
public:
  // Starts watching `names` (1 to 15), the group `group` of the alerter's list.
  TGDSAlerterThread(TGDSAlerter* alerter, Integer group, std::vector<String> names);
  ~TGDSAlerterThread() override;

  Integer GetEventGroup() const { return FEventGroup; }
  Integer GetEventCount() const { return FEventCount; }
  // Whether the thread has been told to stop.
  bool IsStopping() const { return GetTerminated(); }

  // The client's event callback; `handle` is a thread's handle number.
  static void EventCallback(void* handle, ISC_USHORT length, const ISC_UCHAR* updated);

protected:
  void Execute() override;
  // Cancels the events and wakes the thread.
  void TerminatedSet() override;

private:
  void RegisterEvents();
  // False when a client error ended listening and another thread reports it.
  bool QueueEvents();
  // Raises the client's error without the connection's error routine, which runs on the
  // connection owner's thread (the alerter component calls it there).
  void RaiseClientError(const ISC_STATUS* status);
  // The names whose counts are above 0, with the counts; nothing on the first notification.
  std::vector<std::pair<String, Integer>> CheckEvents();
  // Cancels a request still waiting for its notification and frees the blocks.
  void CancelEvents();
  void SetQueued(bool queued);

  TGDSAlerter* FAlerter;        // not owned
  TGDSConnection* FConnection;  // not owned
  ISC_STATUS_ARRAY FStatusVector{};
  ISC_UCHAR* FEventBuffer = nullptr;   // the client's, freed with isc_free
  ISC_UCHAR* FResultBuffer = nullptr;  // the client's, freed with isc_free
  Word FEventBufferLen = 0;
  ISC_LONG FEventID = 0;
  Integer FEventGroup;
  Integer FEventCount;
  std::vector<String> FNames;
  bool FFirstActivation = true;
  bool FQueued = false;  // a request waits for its notification; guarded by the event-buffer lock
  bool FStoppedListening = false;  // this thread's error ended listening
  NativeUInt FGCHandle = 0;
  TEvent FSignal{false, false};
};

class TGDSAlerter : public TNxAlerter {
  PL_CLASS(TGDSAlerter, TNxAlerter)
public:
  TGDSAlerter() = default;
  ~TGDSAlerter() override;

  // piEventHandler; other ids go to the base.
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;
  // Posts the event through the server with POST_EVENT (Firebird 2 and later); the message is
  // not sent.
  void SendEvent(const String& eventName, const String& message) override;
  // Drops empty and repeated names (repeats ignore case), refuses names of more than 64
  // characters, and starts one thread per 15 names. Nothing when active.
  void Start() override;
  // Stops and frees the threads; the thread Stop runs on (a handler stopping its own alerter)
  // is left to end by itself and collected later.
  void Stop() override;

  // The core's event callback (with an empty message), then the edition's.
  void DoOnEvent(const String& eventName, Integer eventCount);
  const TGDSAlerterEventCallback& GetOnEventCount() const { return FOnEvent; }
  void SetOnEventCount(const TGDSAlerterEventCallback& value) { FOnEvent = value; }
  TAlerterEventHandler GetEventHandler() const { return FEventHandler; }
  // The running threads, for inspection.
  Integer GetThreadCount();

private:
  friend class TGDSAlerterThread;
  // DoOnEvent with a handler's exception reported through the error callback.
  void Deliver(const String& eventName, Integer eventCount);
  // Delivers at once, or queues the delivery to the main thread tagged with `thread`, whose
  // entries go when it is collected.
  void Dispatch(TGDSAlerterThread* thread, const String& eventName, Integer eventCount);
  // A thread's client error ends listening of every group: False when listening had ended
  // already (stopped, or by another thread's error), which then leaves the reporting to that.
  bool StopListening(TGDSAlerterThread* thread);
  void ReportError(std::exception_ptr error);
  // Frees the ended threads of the list, but not the calling one.
  void CollectThreads();

  std::vector<TGDSAlerterThread*> FThreads;  // owned; guarded by the alerter lock
  TGDSAlerterEventCallback FOnEvent;
  TAlerterEventHandler FEventHandler = ehNativeAlerter;
};

// ---- Engine metadata ----
//
// The edition's metadata reader: each kind is one query on the RDB$ system tables, whose rows
// are converted into the kind's result layout (roles and generators hand back the engine record
// set itself). A restriction value reaches the query only as a string literal, normalised by
// the dialect (AddWhere), so a value from outside never changes what the statement does.
//
// Two deliberate differences from a literal reading of the catalogue: a Firebird check
// constraint is stored as "CHECK" (InterBase writes "PCHECK"), so both are reported and
// selected as "CHECK"; and DEFAULT_VALUE is the default's source text (RDB$DEFAULT_SOURCE),
// since RDB$DEFAULT_VALUE holds the compiled binary form, which is no text.
class TGDSMetaData : public TNxMetaData {
  PL_CLASS(TGDSMetaData, TNxMetaData)
public:
  // A TGDSRecordSet closing its cursor after the last row, without extended field information,
  // CHAR values without trailing blanks.
  TNxRecordSet* CreateRecordSet() override;
  // "generators" here, every other kind by the base's dispatch.
  TData* InternalGetMetaData(const String& kind, TStrings* restrictions) override;
  // The base kinds with "Roles" and "Generators", sorted.
  void InternalGetMetaDataKindsList(TStringList* list) override;
  void InternalGetRestrictionsList(TStrings* list, const String& kind) override;
  void CreateTablesFields() override;
  TData* GetTables(TStrings* restrictions) override;
  void CreateColumnsFields() override;
  TData* GetColumns(TStrings* restrictions) override;
  void CreateProceduresFields() override;
  TData* GetProcedures(TStrings* restrictions) override;
  void CreateProcedureParametersFields() override;
  TData* GetProcedureParameters(TStrings* restrictions) override;
  void CreateIndexesFields() override;
  TData* GetIndexes(TStrings* restrictions) override;
  void CreateIndexColumnsFields() override;
  TData* GetIndexColumns(TStrings* restrictions) override;
  void CreateConstraintsFields() override;
  TData* GetConstraints(TStrings* restrictions) override;
  void CreateConstraintColumnsFields() override;
  TData* GetConstraintColumns(TStrings* restrictions) override;
  // The open engine record set of RDB$ROLES (column ROLE_NAME).
  TData* GetRoles(TStrings* restrictions) override;
  // The open engine record set of RDB$GENERATORS (column GENERATOR_NAME).
  TData* GetGenerators(TStrings* restrictions);

protected:
  // Each builds the kind's layout and fills the result store from the open engine record set.
  virtual void CopyTablesData();
  virtual void CopyColumnsData();
  virtual void CopyProceduresData();
  virtual void CopyProcedureParametersData();
  virtual void CopyIndexesData();
  virtual void CopyIndexColumnsData();
  virtual void CopyConstraintsData();
  virtual void CopyConstraintColumnsData();

private:
  // Firebird 3 and later: procedures and their parameters carry PROCEDURE_PACKAGE.
  bool HasPackages();
  // Opens the engine record set on the query: `format` with "WHERE " and the condition text
  // (or nothing) in place of "%s".
  TNxRecordSet* OpenQuery(const String& format, const String& where);
  // OpenQuery, the kind's copy, then the engine record set closed; the result store.
  TData* ReadKind(const String& format, const String& where, void (TGDSMetaData::*copy)());
  // Opens the result store and appends one record per source row: the columns `from` copied
  // to `to` (numbers from 1), then `derive` sets the derived ones.
  template <class F> void CopyRows(const std::vector<Integer>& from, const std::vector<Integer>& to, F derive);
  bool SourceIsNull(Integer fieldNo);
  // The source column as an integer, `nullValue` when it is null.
  Integer SourceInteger(Integer fieldNo, Integer nullValue);
};

// ---- Own queries ----

// A small query of the edition's own (server facts, pings, the administration components'
// catalogue reads): the rows of `sql` with the text parameters in order (an empty Variant is
// NULL). Columns of integer and text types only. Runs in the transaction given, which must be
// active.
std::vector<std::vector<Variant>> SelectRows(TGDSConnection* connection, TGDSTransaction* transaction,
                                             const String& sql, const std::vector<Variant>& params);

// Runs `action` inside the transaction: started first when inactive, and then committed, also
// when `action` raises (the first error stands).
template <class F> void InTransaction(TGDSTransaction* transaction, F action) {
  const bool started = !transaction->GetInTransaction();
  if (started) transaction->StartTransaction();
  try {
    action();
  } catch (...) {
    if (started) {
      try {
        transaction->Commit();
      } catch (...) {
        // The error that ended the action is the one to report.
      }
    }
    throw;
  }
  if (started) transaction->Commit();
}
// ---- Engine record set ----

// What a column's field type depends on besides the column: the connection's mapping settings,
// the BCD switches of the connection and of the command, the client and server, and the record
// set's own switches.
struct TFieldTypeOptions {
  bool SimpleNumericMap = false;
  bool EnableMemos = false;
  bool UseUnicode = false;
  bool EnableMorTimeStampTZ = false;
  bool ConnectionEnableBCD = false;
  bool ConnectionEnableFMTBCD = false;
  bool CommandEnableBCD = false;
  bool CommandEnableFMTBCD = false;
  Integer SQLDialect = 3;
  bool IsFBConnection = true;
  Currency ClientVersion;
  Integer DBCharsetId = 0;
  bool FieldsAsString = false;
  bool LongStrings = true;
};

// A field type: internal data type and sub type, length (characters, bytes or digits) and scale.
struct TDetectedFieldType {
  Word DataType = dtUnknown;
  Word SubDataType = 0;
  Integer Length = 0;
  Integer Scale = 0;
  bool Fixed = false;
};

// The field type of a column of the edition's database type, its length and scale, whether it
// is the DB_KEY column, its character set and bytes per character, and whether it has table
// information. `converter`, a map rule's fetch converter, decides the data type instead of the
// edition's table when given. A database type outside the table raises "Data type is not
// supported". A Decimal or Numeric of exactly 19 digits (which only a 128-bit column can hold)
// maps as a wider one does.
TDetectedFieldType DetectFieldTypeOf(const TFieldTypeOptions& options, Word dbType, Integer dbLength, Integer dbScale,
                             bool isDbKey, Integer charsetId, Integer charLength, bool hasTableInfo,
                             const TFetchConverter* converter);

// The relation aliases of an isc_info_sql_relation_alias answer of `size` bytes, one per column
// in column order (empty where the server sent none). Every item is walked by its own 16-bit
// length, and nothing is read past the answer; an answer that breaks off (the server's
// isc_info_truncated, or a length past the end) gives what was read and sets `truncated`.
std::vector<String> ReadRelationAliases(const Byte* answer, std::size_t size, bool& truncated);

// The tables of the FROM list of a statement's main SELECT (after a WITH, the SELECT outside
// parentheses), for servers that report no relation aliases: each item up to a blank, "(",
// ")" or ",", with the alias that follows (AS optional). Names and aliases are normalised by
// the dialect; a table found by name (and alias) is reused, its alias set, else added. The
// list ends at the first item not followed by ",", and at an empty item.
void ParseTablesFromSQL(const String& sql, TSQLInfo* sqlInfo, TNxTablesInfo* tables);

// Local date-times of zoned values (with their zone ids) in the store's order: -1 when the
// first is the earlier, 1 when the later; equal within DateTimeValueDelta, the smaller zone id
// first.
Integer CompareZonedValues(TDateTime localTime1, Integer zoneId1, TDateTime localTime2, Integer zoneId2);

// The sub type that marks the DB_KEY column.
inline constexpr Word DbKeySubDataType = 101;

// The class answers of the edition's record set: arrays are objects, zoned values (102-105)
// are shared objects.
class TGDSRecordSetClass : public TDataClass {
public:
  using TDataClass::TDataClass;
  bool IsObjectDataType(Word dataType) const override;
  bool IsSharedObjectDataType(Word dataType) const override;
};

// The edition's engine record set: describes the statement's result columns as fields of the
// record store and fetches rows block by block straight into its records.
//
// Records: null indicators of 2 bytes, where the client's 16-bit indicator (-1 null) lands; a
// value with a length has its 16-bit length word at the field's Offset, so the client's VARYING
// form lands on length word and text. Before each isc_dsql_fetch every entry of the output
// area points at its field in the next record (or at its slot in the fetch buffer, for values
// whose record form differs from the wire form: wide and heap-held strings and bytes, blob and
// array ids, zoned values); after the block a conversion step turns those, dates, times and
// FMT BCD values into their record form. The fetch buffer is one row of slots per record of a
// block, slots in field order, FFetchBufferSize bytes a row.
//
// Client calls: isc_dsql_describe, isc_dsql_sql_info (relation aliases), isc_blob_lookup_desc
// (InterBase blob character sets), isc_dsql_fetch, isc_dsql_free_statement (closing the
// cursor), all on the command's statement handle, which the command owns, with the record
// set's own status vector (a member); the record set owns its output area FFieldXSQLDA.
// Failures go to the connection's MorError with the record set's component. Without a client
// library nothing of this runs: the command's Prepare raises first. Used by one thread at a
// time.
class TGDSRecordSet : public TNxRecordSet {
  PL_CLASS(TGDSRecordSet, TNxRecordSet)
public:
  TGDSRecordSet();
  ~TGDSRecordSet() override;

  static const TGDSRecordSetClass& DataClass();
  const TDataClass& GetDataClass() const override { return DataClass(); }

  void CreateCommand() override { SetCommand(new TGDSCommand); }
  void SetCommand(TNxCommand* value) override;
  void SetConnection(TNxConnection* value) override;
  TClassRef<TFieldDesc> GetFieldDescType() const override { return TClassRef<TFieldDesc>::Of<TMorFieldDesc>(); }
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;

  // ---- Field types ----
  TDetectedFieldType DetectFieldType(const String& fieldName, Word dbType, Integer dbLength, Integer dbScale, bool isDbKey,
                             Integer charsetId, Integer charLength, bool hasTableInfo);
  // The settings DetectFieldType reads, from the connection and command when they are set.
  virtual TFieldTypeOptions GetFieldTypeOptions();
  // The names of a column in full length, as the object API gives them (the output area cuts
  // them to 31 bytes).
  struct TColumnNames {
    String Field, Relation, Alias;
  };
  // Describes field `field` (number n from 1) from entry `var` of the output area, and adjusts
  // the entry so that the client delivers the value in the form the record keeps. `names`,
  // when given, replace the entry's names.
  void DescribeField(TMorFieldDesc* field, TSQLVARAccessor* var, Integer n, const TColumnNames* names = nullptr);
  // The full names of every column through the command's output metadata; empty without it.
  std::vector<TColumnNames> ReadColumnNames();
  using TNxRecordSet::GetMapRule;
  TNxMapRule* GetMapRule(const String& fieldName, Word dbType, Integer dbLength, Integer dbScale, Integer charsetId);
  TFetchConverter* GetMapFetchConverter(const String& fieldName, Word dbType, Integer dbLength, Integer dbScale,
                                        Integer charsetId);
  using TNxRecordSet::GetMapOnDemandConverter;
  TOnDemandConverter* GetMapOnDemandConverter(TNxFieldDesc* field, TNxMapRule*& mapRule) override;
  // The quoted table names of the fields (only integer fields with the flag), sorted, joined by
  // ", "; empty when none.
  String GetTableNames(bool integerFieldsOnly);
  // Bytes per character of a character-set id; the connection's answer while it is set, else 1.
  virtual Integer GetCharLength(Integer charsetId, const String& name);

  // ---- Values ----
  // Null flags are the client library's 16-bit indicators.
  Integer GetIndicatorItemSize() const override { return 2; }
  Integer GetBufferSize(Word dataType, Integer length) const override;
  void InitRecordSize() override;
  // A field not fetched yet is fetched first; an ARRAY or zoned column is null while its object
  // is missing or null.
  bool GetNull(TFieldDesc* field, Pointer recBuf) override;
  // A zoned value made null also empties its value object.
  void SetNull(TFieldDesc* field, Pointer recBuf, bool value) override;
  // Blobs and memos: a memo made from a long string is the store's own blob, holding Unicode
  // text on a Unicode connection unless its character set is OCTETS; a blob column's is a
  // TMorBlob of the connection and the command's transaction (none while disconnected) with the
  // column's character set and sub type and the command's caching and streaming, Unicode as a
  // wide memo. An ARRAY column's is a TCustomMorArray of the field's array type, cached as the
  // command caches arrays. A zoned column's is a TMorTimeStampTZ of its type.
  void CreateComplexField(Pointer recBuf, TFieldDesc* field) override;
  // An array's or zoned value's slot gives up its reference; the rest as the core.
  void FreeComplexField(Pointer recBuf, TFieldDesc* field) override;
  // The destination array or zoned value takes over the source's content; the rest as the core.
  void CopyComplexField(Pointer source, Pointer dest, TFieldDesc* field) override;
  // A zoned field against a zoned value, a text or a date-time: by local date-time, then zone id.
  Integer InternalCompareFieldValue(Pointer value1, Word valueLen1, Word valueType1, Pointer value2, Word valueLen2,
                                    Word valueType2, bool hasParent, bool isFixed,
                                    const TCompareOptions& options) override;
  // An array as the variant array of its elements, a zoned value as its text; the rest as the
  // core.
  void GetDataAsVariant(Pointer data, Word dataLen, Word dataType, Word subDataType, bool hasParent, bool isFixed,
                        Variant& value, bool useRollback) override;
  // "[n]", n counting from the dimension's lower bound.
  String GetArrayFieldName(TObjectType* objType, Integer itemIndex) override;
  // Nulls after values, ascending, except on Firebird 2 and later.
  TCompareOptions GetSortOptions(TSortColumn* sortColumn) override;

  // ---- Statement and fetch ----
  void SetToEnd() override;
  // Every row; nothing once the cursor fetched all or has no statement.
  void FetchAll() override;
  void ExecFetch(bool disableInitFields) override;
  // Prepares a statement that is no cursor for the one execution.
  void ExecCommand(Integer iters, Integer offset) override;
  bool RowsReturn() override;
  bool NeedUnPrepareAfterFetch() override { return FAutoClose; }
  // A light reopen closes the server cursor first.
  void Reopen() override;
  // Closes the server cursor; the statement stays prepared.
  void CloseFetchedCursor() override;
  // Keeps the connection facts, then the core's disconnect (the fetched rows stay).
  void Disconnect() override;
  // The DB_KEY column of the updating table.
  void DetectIdentityField() override;
  // A record set on the same connection and transaction, for the caller to free, reading the
  // text with heap-held strings, long strings and fixed strings trimmed.
  TGDSRecordSet* CreateRecordset(const String& sql);

  // ---- Cached connection facts (kept after a disconnect) ----
  bool GetIsFBConnection();
  Integer GetMajorServerVersion();
  Integer GetMinorServerVersion();
  bool GetUseUnicode();
  Integer GetCharLength();
  Integer GetSQLDialect();

  TGDSConnection* GetGDSConnection() const { return FConnection; }
  TSQLDA* GetFieldXSQLDA() const { return FFieldXSQLDA; }
  bool GetHasFlatUnicodeFields() const { return FHasFlatUnicodeFields; }
  bool GetFieldsAsString() const { return FFieldsAsString; }
  bool GetDeferredBlobRead() const { return FDeferredBlobRead; }
  bool GetDeferredArrayRead() const { return FDeferredArrayRead; }
  bool GetBooleanDomainFields() const { return FBooleanDomainFields; }

  // The connection's MorError of the record set's status vector when the result is above 0.
  void Check(ISC_STATUS status);

protected:
  // The output area described by the client, one field per column, then the domain names,
  // Boolean domains and computed columns asked for.
  void CreateFieldDescs() override;
  void InternalPrepare() override;
  void InternalUnPrepare() override;
  // Closes the server cursor of an active record set; its error is raised after the close.
  void InternalClose() override;
  void AllocFetchBuffer() override;
  // Creates the value objects of every record and clears the fetch-buffer slots.
  void InitBlock(PBlockHeader block) override;
  void FetchBlock(PBlockHeader block, bool fetchBack, Integer& rowsObtained) override;
  // The command type of the statement type.
  void SetCommandType();
  // The slot of a field in one row of the fetch buffer, in bytes.
  Integer GetComplexFldOffset(TFieldDesc* field);
  // The character set of a text blob column (InterBase clients ask the server).
  void ReadBlobCharset(TMorFieldDesc* field, const String& relName, const String& columnName);

  ISC_STATUS_ARRAY FStatusVector{};

  bool FAutoClose = false;
  TSQLDA* FFieldXSQLDA = nullptr;  // owned
  bool FFieldsAsString = false;
  bool FComplexArrayFields = false;
  bool FDeferredBlobRead = false;
  bool FDeferredArrayRead = false;
  bool FHasFlatUnicodeFields = false;
  bool FIsFBConnection = true;
  Integer FMinorServerVersion = 0;
  Integer FMajorServerVersion = 0;
  bool FUseUnicode = false;
  Integer FCharLength = 1;
  Integer FSQLDialect = 3;
  bool FBooleanDomainFields = false;
  bool FSetDomainNames = false;
  bool FExtFieldsInfoRecordSet = false;
  TGDSCommand* FGDSCommand = nullptr;    // the core's FCommand
  TGDSConnection* FConnection = nullptr;  // not owned

private:
  // A field the client writes into: where its value and indicator go in the next row, how far
  // they move a row, and the wire type of its entry.
  struct TBoundField {
    TMorFieldDesc* Field = nullptr;
    TSQLVARAccessor* Var = nullptr;
    // The entry's sqldata and sqlind cells, written before every fetch.
    Byte* DataCell = nullptr;
    Byte* IndicatorCell = nullptr;
    // Where the value goes: DataOffset into the record, or into the row of the fetch buffer.
    bool InFetchBuffer = false;
    Integer DataOffset = 0;
    Integer IndicatorOffset = 0;
    Integer Slot = 0;  // offset in a row of the fetch buffer
    SmallInt WireType = 0;
    bool Nullable = true;
    Integer Extent = 0;  // the most bytes the client writes at DataOffset
  };
  // How the conversion step turns one field's fetched value into the record's form: the common
  // forms inline, every other one through ConvertValue.
  enum TConvertKind : Byte { ckHeapString, ckRecordString, ckTimeStamp, ckTime, ckDate, ckOther };
  struct TConvertField {
    TBoundField* Bound = nullptr;
    TConvertKind Kind = ckOther;
    Integer ValueOffset = 0;   // the value in the record
    Integer LengthOffset = 0;  // its length word
    Integer IndicatorOffset = 0;
    Integer Slot = 0;
    Integer EntryLength = 0;   // the entry's sqllen, the most the client may write
    bool FixedLength = false;  // the value's length is the entry's (fixed text), not a length word
    bool Trim = false;         // trailing blanks are cut
    bool Recode = false;       // converted to UTF-8, or cut to its characters (RecordText)
    Integer Room = 0;          // the bytes the record keeps of a converted text
  };
  // Fetched 8-bit text as the record holds it: in UTF-8 when the field's text comes in another
  // encoding (in `buffer` then), a fixed text of a multi-byte character set cut to its
  // characters unless trimmed.
  static std::string_view RecordText(const TMorFieldDesc* field, const Byte* text, Integer n, bool trim,
                                     std::string& buffer);
  void BindFields(std::vector<TBoundField>& bound);
  // The fields of the block that the conversion step visits.
  void ConvertFields(std::vector<TBoundField>& bound, std::vector<TConvertField>& steps);
  void ConvertBlock(PBlockHeader block, Integer rows);
  // What the blocks of a cursor are filled by, derived from the descriptors and the entries
  // once and again whenever they may have changed: the bound fields, the staging record and its runs,
  // whether FLOAT or BOOLEAN values are widened, the conversion steps, the fields that get
  // objects and the sizes of the fetch buffer's slots.
  void PlanFetch();
  // The plan is derived again before the next block: the descriptors, the record's layout or
  // the entries may change.
  void ForgetFetchPlan() { FFetchPlanned = false; }
  struct TFetchPlanKey {
    // TFieldDesc's change stamp, which also moves with every descriptor a list gains or loses.
    std::uint32_t Stamp = 0;
    const TFieldDescs* Fields = nullptr;
    bool Trim = false;
    Integer RecordSize = 0;
    bool operator==(const TFetchPlanKey&) const = default;
  };
  bool FFetchPlanned = false;
  TFetchPlanKey FFetchPlanKey;
  std::vector<TBoundField> FBoundFields;
  bool FWidenValues = false;
  std::vector<TConvertField> FConvertFields;
  std::vector<TFieldDesc*> FObjectFields;
  std::vector<Integer> FSlotSizes;
  // The client writes the values that land in the record into a staging record, whose entries
  // are aimed once a block: after each row the byte runs the fetch writes (values, indicators,
  // the cleared state after them) are copied into the row's record. NOT NULL entries' indicators
  // point past the runs, so the record gets the staging record's 0. The entries of the fetch
  // buffer's slots are aimed at the row's slots before each fetch.
  struct TRecordRun {
    Integer Offset = 0;
    Integer Length = 0;
  };
  struct TBufferAim {
    Byte* Cell = nullptr;
    Integer Offset = 0;
  };
  std::vector<TRecordRun> FRecordRuns;
  std::vector<TBufferAim> FBufferAims;
  std::vector<Byte> FFetchStage;
  Integer FStageScratch = 0;  // where NOT NULL indicators are written, past every run
  void PlanStaging();
  // Sorts the spans and merges the touching ones into `runs`.
  static void MergeRuns(std::vector<TRecordRun>& spans, std::vector<TRecordRun>& runs);
  void AimAtStage();
  void ConvertValue(TBoundField& b, Byte* rec, Byte* slot, bool trim, std::vector<Byte>& wide, std::string& converted);
  // After the conversion: blob contents marked as still on the server, and read at once (then
  // compressed as the command asks) unless reading is deferred or not cached; arrays read at
  // once unless deferred or not cached. Null values are left alone.
  void ReadComplexValues(PBlockHeader block, Integer rows, const std::vector<TBoundField>& bound);
  // A length the client wrote, held to the entry's length.
  void CheckLength(TBoundField& b, Integer n);
  // The table of an ARRAY field's values, unquoted.
  String ArrayTableName(TFieldDesc* field);
  // An open record set whose statement is on an attached connection.
  bool HasServerCursor();
  ISC_STATUS CloseCursor();
  void ReadServerAliases(Integer count);
  void ForEachHelperRow(const String& sql, bool extFieldsInfo,
                        const std::function<void(const Variant&, const Variant&, const Variant&)>& row);
  void ReadDomainNames(bool integerFieldsOnly);
  void MarkBooleanDomains();
  void ReadComputedColumns();
};

void MorClassesInitialization();
void MorClassesFinalization();
