// The engine classes of the InterBase/Firebird edition. So far: the attach strings built from a
// connection's server, port, protocol, IP version, SSL settings and database file, the
// splitting of a given database string into those parts, and the SSL option set; the
// conversions between the client's binary dates and times and the framework's date-time; the
// descriptor areas (XSQLDA) of statements; the size of a parameter's bind slot; the parameter
// and field descriptors and the dialect object; the command's scan of its statement texts.
//
// Attach strings: "srv:file" and "srv/port:file" over TCP (InterBase SSL settings go between
// the port and the ":" as "?ssl=true?name=value...??"), "\\srv\file" and "\\srv@port\file"
// over NetBEUI, "srv@file" over SPX, "xnet://file" for a local Firebird 3 attachment and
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
// checked writer, which never runs past its slot.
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
// No client calls, no handles. ForceUsingDefaultPort, CutOffParams and DisableReturningKeyword
// are process-wide atomics.
#pragma once

#include <ibase.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "NxAccess.h"
#include "NxVio.h"
#include "PlBcd.h"
#include "PlDateUtils.h"
#include "PlPersistent.h"

enum _TMorProtocol : Byte { _TCP, _NetBEUI, _SPX, _Local };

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
  void SetSqlType(SmallInt value);
  bool GetIsNullable() const;
  SmallInt GetSqlScale() const;
  void SetSqlScale(SmallInt value);
  // The extended layout only: the standard one reads 0 and ignores writes.
  SmallInt GetSqlPrecision() const;
  void SetSqlPrecision(SmallInt value);
  SmallInt GetSqlSubtype() const;
  void SetSqlSubtype(SmallInt value);
  Word GetSqlLen() const;
  void SetSqlLen(Word value);
  Pointer GetSqlData() const;
  void SetSqlData(Pointer value);
  // The 16-bit null indicator (-1 null).
  Pointer GetSqlInd() const;
  void SetSqlInd(Pointer value);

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
  void AllocSQLDA(Integer n);
  void FreeSQLDA();

  // The accessor of an entry; an index outside the area fails an assertion.
  TSQLVARAccessor* GetSQLVars(Integer index) const;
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
  bool FUseUnicode;
  Pointer FXSQLDA = nullptr;  // owned
  TXSQLVARType FXSQLVARType;
  std::vector<std::unique_ptr<TSQLVARAccessor>> FXSQLVARs;
};

// ---- Parameter bind slots ----

// Internal data types of the edition's zoned values, beside the core's.
inline constexpr Word dtTimeTZEx = 102, dtTimeStampTZEx = 103, dtTimeTZ = 104, dtTimeStampTZ = 105;

// What a slot's size depends on besides the parameter: the connection's Unicode use and bytes
// per character, whether the server is Firebird 4 or later, and the database's SQL dialect.
struct TBindSlotContext {
  bool UseUnicode = false;
  Integer CharLength = 1;
  bool IsFB4Server = false;
  Integer DBSQLDialect = 3;
};

// The bytes of one bind slot of a parameter of this internal data type and sub type, edition
// database type (-1 when not described) and size (characters or bytes), input-like or not. A
// FMT BCD parameter against a Firebird 4 server is sent as text: its size becomes 1024. An
// input-like GUID, written as 16 binary bytes, gets room for them whatever its size. A type
// without a slot raises "Unknown data type"; a negative size, or one whose slot would not fit
// 32 bits, raises.
Integer GetBindSlotSize(Word dataType, Word subDataType, Integer dbType, bool outputLike, Integer& size,
                        const TBindSlotContext& context);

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
  // Releases a value array made by InternalAllocBuffer, then the core's step.
  void FreeBuffer() override;

  // With two or more rows, the value becomes an array of that many empty variants owned by the
  // descriptor (the loader fills it).
  void InternalAllocBuffer();
  // Makes (or keeps) a buffer of `count` slots (0: the array size, at least 1) for the entry the
  // parameter is bound to. Output text, byte and GUID parameters without a size take the
  // entry's length; an untyped-direction GUID takes 16. The slot size is GetBindSlotSize's.
  // A new buffer starts with every indicator null.
  void AllocBindBuffer(Integer count, TSQLVARAccessor* entry, const TBindSlotContext& context);
  void FreeBindBuffer();
  // A slot's bytes; without a bind buffer the value item of that row.
  Pointer GetInternalValuePtr(Integer slot);
  SmallInt* GetIndicatorPtr(Integer slot);
  void SyncIndicator(Integer slot, bool isNull);
  // Copies 8-bit text into a slot and gives the bytes written. With `cutOff` the text is cut to
  // the parameter size at a whole character; without it, text longer than the slot raises
  // instead of being written past it.
  Integer WriteSlotText(Integer slot, const AnsiString& text, bool cutOff);
  // The data of a byte array; nullptr for an array without data, Empty, Null and varUnknown.
  // Any other value raises "Unknown value type".
  static Pointer GetValuePtr(const Variant& value);
  bool IsTimeStampTZType() const;
  // The data type when it is a zoned type, else the sub type.
  static Word GetTimeStampTZType(Word dataType, Word subDataType);
  // The owning command's batch rows and first row.
  Integer GetBatchIters() const;
  Integer GetBatchOffset() const;

  Integer GetDBType() const { return FDBType; }
  void SetDBType(Integer value) { FDBType = value; }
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
  std::vector<SmallInt> FIndicator;
  Integer FDBType = -1;
  bool FIsInternalBuffer = false;
  std::unique_ptr<TVariantArray> FInternalArray;  // the rows of InternalAllocBuffer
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

protected:
  Integer FCharsetID = 0;
  Integer FCharLength = 0;
  Integer FSQLSubType = 0;
  String FDomainName;
  bool FIsFetchBlock = false;
  bool FIsProcess = false;
  bool FSkipSetReadOnly = false;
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

// The edition's engine command. So far its text handling: SetSQL and ParseSQL.
class TGDSCommand : public TNxCommand {
  PL_CLASS(TGDSCommand, TNxCommand)
public:
  using TNxCommand::ParseSQL;

  // Keeps the text and sends it with "?" markers; with piDisableParamScan the references are
  // replaced but the parameter list and positions are left alone.
  void SetSQL(const String& value) override;
  // The text with each parameter reference replaced by "?"; the rename prefix is not used.
  // Given the command's own list, it rebuilds the parsed type, the positions and (when scanning)
  // the parameters. Given another list, the parameters found go to that list, and the
  // command's own type and positions stay as they were.
  String ParseSQL(const String& sql, TParamDescs* params, const String& renamePrefix) override;
  // Whether the server is Firebird (True without a connected connection); RETURNING outputs
  // are made only then.
  virtual bool GetIsFBConnection() = 0;

private:
  String ScanSQL(const String& sql, TParamDescs* params);
  TParamDesc* AddParamTo(TParamDescs* params);
};

void MorClassesInitialization();
void MorClassesFinalization();
