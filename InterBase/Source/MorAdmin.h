// The server administration components: they talk to the server's services manager through the
// client library's services calls (isc_service_attach, isc_service_start, isc_service_query,
// isc_service_detach).
//
// TCustomMorService holds the login settings, builds the attach block from them and its Params
// lines, names the services manager for the protocol, attaches and detaches, builds start
// blocks item by item, runs queries into its output buffer and turns client errors into
// EMorError; its own refusals are EMorErrors too, save a missing backup file. TMorControlAndQueryService reads the text output of a started action, line by line
// or chunk by chunk, and reports every piece it reads through OnProgress. The descendants fill
// start blocks, run queries and parse the replies: server properties and the properties action
// (TMorServerProperties, TMorConfigService), logical and incremental backup and restore
// (TMorBackupService, TMorRestoreService), validation, sweep and limbo transactions
// (TMorValidationService), statistics (TMorStatisticalService), the server log
// (TMorLogService), users (TMorSecurityService) and trace sessions (TMorTraceService).
//
// Blocks: the attach block is the versions 2, 2 and items of a tag, a one-byte length and the
// bytes; a text longer than 255 bytes is refused, never cut or wrapped. A start block is the
// action byte and items of three forms: tag, a 2-byte little-endian length and the bytes (texts
// over 65535 bytes are refused); tag and a value byte (a zero value writes the tag alone); tag
// and a 4-byte little-endian integer. Both blocks are checked against the 16-bit length the
// client takes. Text goes in UTF-8, which is also the system's 8-bit code page here, so the
// "UTF-8 or ANSI" choice of the start items gives the same bytes on this platform.
//
// Replies: a services reply is a sequence of tagged items in the output buffer. Each parser
// reads with a cursor that checks every length against the bytes the buffer holds; a reply
// that does not match its layout, or runs past the buffer, raises "Unexpected Output buffer
// value". Passwords never appear in a message, an exception text or a log.
//
// Handles: a service owns its service handle (a member cell, fixed for the object's life) and
// its output buffer (unmanaged memory of BufferSize bytes, made at the first query). A failed
// attach, query or start forgets the handle without a detach call: the client has dropped it.
// The SQL paths of the configuration and security services use engine connections
// (TGDSConnection) that they create and free around each operation.
//
// Without a client library, Attach raises "Cannot load client library"; the blocks and the
// reply parsers need none. Threads: a service is used by one thread at a time.
#pragma once

#include <ibase.h>

#include <array>
#include <functional>
#include <vector>

#include "MorCall.h"
#include "MorClasses.h"
#include "NxTypes.h"
#include "PlComponent.h"
#include "PlStringList.h"

// ---- Parameter-block constants ----

inline constexpr Integer SPBConstantCount = 14;
// The attach items a Params line may name, with their tags, index for index.
extern const std::array<const char16_t*, SPBConstantCount> SPBConstantNames;
extern const std::array<Integer, SPBConstantCount> SPBConstantValues;

// The settings the attach block carries besides the Params lines.
struct TServiceLoginSettings {
  String Username;
  String Password;
  String Role;
  bool TrustedAuthentication = false;
};

// The attach block of the settings and the lines ("name=value", "isc_spb_" optional), for a
// client of that version number ((major + minor / 10) x 10000). Raises "Unknown SPB constant
// (%s)", "Unsupported SPB constant (isc_spb_%s)" and the length errors (a text over 255 bytes,
// a block over 65535 bytes).
TBytes BuildServiceAttachBlock(const TServiceLoginSettings& settings, const TStrings* params,
                               Integer clientVersionNumber);
// The services manager name for the server, port, protocol and IP version; `localXnet` chooses
// "xnet://service_mgr" for the local protocol (a Firebird 3 or later client on Windows).
String GetServiceManagerName(const String& server, const String& port, TMorProtocol protocol, TIPVersion ipVersion,
                             bool localXnet);
// The client version number of a binding: (major + minor / 10) x 10000, rounded.
Integer ClientVersionNumber(const TGDS& gds);

// A cursor over a services reply of `size` bytes. Every read checks the bytes left and raises
// "Unexpected Output buffer value" past the end.
class TServiceReplyReader {
public:
  TServiceReplyReader(const Byte* data, std::size_t size, std::size_t offset = 0)
      : FData(data), FSize(size), FOffset(offset) {}

  bool AtEnd() const { return FOffset >= FSize; }
  std::size_t GetOffset() const { return FOffset; }
  Byte PeekByte() const;
  Byte ReadByte();
  // 2 and 4 bytes, least significant first.
  Word ReadWord();
  Integer ReadInteger();
  Int64 ReadInt64();
  // A 2-byte length, then that many bytes of text.
  String ReadString();
  // `count` bytes of text.
  String ReadText(std::size_t count);
  // Raises unless the next byte is `value`, which it consumes.
  void Expect(Byte value);

private:
  void Need(std::size_t count) const;

  const Byte* FData;
  std::size_t FSize;
  std::size_t FOffset;
};

[[noreturn]] void RaiseUnexpectedOutput();

// ---- Service base ----

class TCustomMorService;
using TServiceQueryTimeoutEvent = TDelegate<void(TObject* Sender, bool& Stop)>;
// One line or chunk of a service's output as it is read.
using TServiceProgressEvent = TDelegate<void(TObject* Sender, const String& Text)>;

class TCustomMorService : public TComponent {
  PL_CLASS(TCustomMorService, TComponent)
  PL_PUBLISHED(TCustomMorService)
public:
  explicit TCustomMorService(TComponent* owner);
  ~TCustomMorService() override;

  // ---- published ----
  bool GetActive() const { return FHandle != isc_svc_handle{}; }
  void SetActive(bool value);
  const String& GetServer() const { return FServer; }
  void SetServer(const String& value);
  const String& GetPort() const { return FPort; }
  void SetPort(const String& value);
  TMorProtocol GetProtocol() const { return FProtocol; }
  void SetProtocol(TMorProtocol value);
  TIPVersion GetIPVersion() const { return FIPVersion; }
  void SetIPVersion(TIPVersion value);
  TStrings* GetParams() const { return FParams; }
  void SetParams(TStrings* value) { FParams->Assign(value); }
  bool GetLoginPrompt() const { return FLoginPrompt; }
  void SetLoginPrompt(bool value) { FLoginPrompt = value; }
  TCustomConnectDialog* GetConnectDialog() const { return FConnectDialog; }
  void SetConnectDialog(TCustomConnectDialog* value);
  const String& GetUsername() const { return FUsername; }
  void SetUsername(const String& value);
  const String& GetPassword() const { return FPassword; }
  void SetPassword(const String& value);
  const String& GetRole() const { return FRole; }
  void SetRole(const String& value);
  bool GetTrustedAuthentication() const { return FTrustedAuthentication; }
  void SetTrustedAuthentication(bool value);
  // While attached, the file name of the loaded library.
  String GetClientLibrary() const;
  void SetClientLibrary(const String& value) { FClientLibrary = value; }
  const String& GetDatabase() const { return FDatabase; }
  // A "server:file" form (not a URL) sets Server, Port and Protocol and keeps the file.
  void SetDatabase(const String& value);
  const TNotifyEvent& GetOnAttach() const { return FOnAttach; }
  void SetOnAttach(const TNotifyEvent& value) { FOnAttach = value; }
  const TNxErrorProc& GetOnError() const { return FOnError; }
  void SetOnError(const TNxErrorProc& value) { FOnError = value; }

  // ---- public ----
  // The value of the Params line of constant `index` (1 to 14); writing an empty value deletes
  // the line.
  String GetServiceParamBySPB(Integer index) const;
  void SetServiceParamBySPB(Integer index, const String& value);
  isc_svc_handle GetHandle() const { return FHandle; }
  bool IsServiceRunning();
  Integer GetBufferSize() const { return FBufferSize; }
  void SetBufferSize(Integer value);
  Integer GetLastError() const { return FLastError; }
  // The attach block as it was last built, and the start block being built.
  const TBytes& GetSPB() const { return FSPB; }
  const TBytes& GetStartSPB() const { return FStartSPB; }

  void Attach();
  void Detach();

  // ---- virtual operations ----
  virtual void DoServerChange() {}
  // Builds the start block of the service's action.
  virtual void SetServiceStartOptions() {}
  // Attached check, SetServiceStartOptions, then the start.
  virtual void ServiceStart();

  // ---- block building and queries, for the descendants ----
  void InitServiceStartParams(Byte action);
  void AddServiceStartParam(Byte tag, const String& value, bool utf8);
  void AddServiceStartParam(Byte tag, Byte value);
  void AddServiceStartParam32(Byte tag, Integer value);
  // Tag, then the value as 8 bytes little-endian (64-bit transaction ids).
  void AddServiceStartParam64(Byte tag, Int64 value);
  // Queries the items into the output buffer.
  void InternalServiceQuery(Byte request);
  void InternalServiceQuery(const TBytes& request);
  // The last reply: the output buffer and its size.
  const Byte* GetOutputBuffer() const { return FOutputBuffer; }
  std::size_t GetOutputBufferSize() const { return FOutputBuffer != nullptr ? FBufferSize : 0; }
  // A new engine connection, connected, with the service's login settings, client library,
  // protocol, IP version, port, server, Params lines and the given database. The caller owns it.
  TGDSConnection* CreateConnection(const String& database);

protected:
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  // The login before an attach while LoginPrompt is on; False cancels the attach, which then
  // raises EAbort. A connect dialog fills the edition's connection component, which is not
  // built yet: this base succeeds without asking.
  virtual bool Login();
  // isc_service_query of the send block and request into the output buffer.
  virtual void DoInternalServiceQuery(const TBytes& request);
  // isc_service_start of the block.
  virtual void DoInternalServiceStart(const TBytes& block);
  // The start block as it is, then its length reset (on failure too).
  void InternalServiceStart();
  // Reads the output of the action started last until its end: the server runs actions one
  // after the other and reports the failure of one through its output.
  void WaitForServiceEnd();
  // Loads the stored Active value when still pending; raises unless attached.
  void CheckActive();
  void CheckInactive() const;
  // EMorError of the status vector when the result is above 0, offered to OnError first. The
  // handle is forgotten first when `dropHandle` is set.
  void Check(ISC_STATUS result, bool dropHandle);
  // The send block of a query: empty here.
  virtual TBytes QuerySendBlock() const { return {}; }

  TGDS* FGDS = nullptr;  // not owned
  TStringList* FParams;  // owned
  bool FParamsChanged = true;
  TBytes FSPB;       // attach block; empty until built
  TBytes FStartSPB;  // start block; empty after each start
  Integer FBufferSize = 32000;
  isc_svc_handle FHandle{};
  ISC_STATUS_ARRAY FStatusVector{};
  Integer FLastError = 0;
  bool FLoginPrompt = true;
  TCustomConnectDialog* FConnectDialog = nullptr;  // not owned
  bool FStreamedActive = false;
  TMorProtocol FProtocol = TCP;
  TIPVersion FIPVersion = ivIPBoth;
  String FPort = u"3050";
  String FServer;
  String FDatabase;
  String FUsername;
  String FRole;
  String FPassword;
  String FClientLibrary;
  TNotifyEvent FOnAttach;
  TNxErrorProc FOnError;
  bool FTrustedAuthentication = false;
  Byte* FOutputBuffer = nullptr;  // owned, FBufferSize bytes

private:
  void ParamsChanging(TObject* sender);
  void ParamsChange(TObject* sender);
  void BuildSPB();
  // Raises when the start block would outgrow the 16-bit length the client takes.
  void CheckStartLength(std::size_t itemSize) const;
  void FreeOutputBuffer();
};

// A service with text output: after an action was started, GetNextLine and GetNextChunk read
// what the server writes, and OnProgress reports each piece read.
class TMorControlAndQueryService : public TCustomMorService {
  PL_CLASS(TMorControlAndQueryService, TCustomMorService)
  PL_PUBLISHED(TMorControlAndQueryService)
public:
  explicit TMorControlAndQueryService(TComponent* owner) : TCustomMorService(owner) {}

  // One line of output; empty at the end (Eof then set) and on a timeout.
  String GetNextLine();
  // As much output as the buffer takes.
  String GetNextChunk();
  bool GetEof() const { return FEof; }
  Integer GetAction() const { return FAction; }
  void SetAction(Integer value);
  Integer GetTimeout() const { return FTimeout; }
  void SetTimeout(Integer value);
  const TServiceQueryTimeoutEvent& GetOnTimeout() const { return FOnTimeout; }
  void SetOnTimeout(const TServiceQueryTimeoutEvent& value) { FOnTimeout = value; }
  const TServiceProgressEvent& GetOnProgress() const { return FOnProgress; }
  void SetOnProgress(const TServiceProgressEvent& value) { FOnProgress = value; }

  // The text and end byte of a line (62) or chunk (63) reply: 1 end, 2 truncated, 64 timeout.
  // Raises on any other layout.
  static Byte ParseOutput(Byte item, const Byte* data, std::size_t size, String& text);

protected:
  // The timeout block (64, 4, 0 and the seconds) when a timeout is set.
  TBytes QuerySendBlock() const override;

  bool FEof = false;
  Integer FAction = 0;
  Integer FTimeout = 0;
  TServiceQueryTimeoutEvent FOnTimeout;
  TServiceProgressEvent FOnProgress;

private:
  String ReadOutput(Byte item);
};

// ---- Server properties and configuration ----

enum TMorPropertyOption : Byte { poDatabase, poConfigParameters, poVersion, poDBAlias };
using TMorPropertyOptions = TSet<TMorPropertyOption, poDBAlias>;

class TMorConfigParams : public TObject {
  PL_CLASS(TMorConfigParams, TObject)
public:
  const std::vector<Integer>& GetConfigFileValue() const { return FConfigFileValue; }
  const std::vector<Integer>& GetConfigFileKey() const { return FConfigFileKey; }
  const String& GetBaseLocation() const { return FBaseLocation; }
  const String& GetLockFileLocation() const { return FLockFileLocation; }
  const String& GetMessageFileLocation() const { return FMessageFileLocation; }
  const String& GetSecurityDatabaseLocation() const { return FSecurityDatabaseLocation; }

private:
  friend class TMorServerProperties;
  std::vector<Integer> FConfigFileValue;
  std::vector<Integer> FConfigFileKey;
  String FBaseLocation;
  String FLockFileLocation;
  String FMessageFileLocation;
  String FSecurityDatabaseLocation;
};

class TMorDatabaseInfo : public TObject {
  PL_CLASS(TMorDatabaseInfo, TObject)
public:
  Integer GetNoOfAttachments() const { return FNoOfAttachments; }
  Integer GetNoOfDatabases() const { return FNoOfDatabases; }
  const std::vector<String>& GetDbName() const { return FDbName; }

private:
  friend class TMorServerProperties;
  Integer FNoOfAttachments = 0;
  Integer FNoOfDatabases = 0;
  std::vector<String> FDbName;
};

class TMorVersionInfo : public TObject {
  PL_CLASS(TMorVersionInfo, TObject)
public:
  const String& GetServerVersion() const { return FServerVersion; }
  const String& GetServerImplementation() const { return FServerImplementation; }
  Integer GetServiceVersion() const { return FServiceVersion; }

private:
  friend class TMorServerProperties;
  String FServerVersion;
  String FServerImplementation;
  Integer FServiceVersion = 0;
};

class TMorAliasInfo : public TObject {
  PL_CLASS(TMorAliasInfo, TObject)
public:
  const String& GetAlias() const { return FAlias; }
  const String& GetDBPath() const { return FDBPath; }

private:
  friend class TMorServerProperties;
  String FAlias;
  String FDBPath;
};

// Whether a server version text, from its first digit on, is at least the reference (numbers
// split at "."). An empty text raises "Version information for this server is not retrieved";
// a text without digits is not.
bool ServerVersionAtLeast(const String& serverVersion, const String& reference);

class TMorServerProperties : public TCustomMorService {
  PL_CLASS(TMorServerProperties, TCustomMorService)
  PL_PUBLISHED(TMorServerProperties)
public:
  explicit TMorServerProperties(TComponent* owner);
  ~TMorServerProperties() override;

  TMorPropertyOptions GetOptions() const { return FOptions; }
  void SetOptions(TMorPropertyOptions value) { FOptions = value; }
  TMorConfigParams* GetConfigParams() const { return FConfigParams; }
  TMorDatabaseInfo* GetDatabaseInfo() const { return FDatabaseInfo; }
  TMorVersionInfo* GetVersionInfo() const { return FVersionInfo; }
  TMorAliasInfo* GetAliasInfo(Integer index) const;
  Integer GetAliasCount() const { return FAliasInfoList->GetCount(); }

  void Fetch();
  void FetchConfigParams();
  void FetchDatabaseInfo();
  void FetchVersionInfo();
  void FetchAliasInfo();
  void AddAlias(const String& alias, const String& path);
  void DeleteAlias(const String& alias);
  void DoServerChange() override;

  // The readers of the replies, from the first byte of a reply of `size` bytes.
  void ParseConfigParams(const Byte* data, std::size_t size);
  void ParseDatabaseInfo(const Byte* data, std::size_t size);
  void ParseVersionInfo(const Byte* data, std::size_t size);
  void ParseAliasInfo(const Byte* data, std::size_t size);

private:
  void ReadAliases();

  TMorPropertyOptions FOptions;
  TMorConfigParams* FConfigParams;    // owned
  TMorDatabaseInfo* FDatabaseInfo;    // owned
  TMorVersionInfo* FVersionInfo;      // owned
  TNxObjectList* FAliasInfoList;      // owned, with its TMorAliasInfo items
};

enum TMorShutdownMode : Byte { smForced, smDenyTransaction, smDenyAttachment };
enum TMorShutdownOptions : Byte { soNormal, soMulti, soSingle, soFull };

// The journal settings of an InterBase database.
class TMorJournalInformation : public TComponent {
  PL_CLASS(TMorJournalInformation, TComponent)
  PL_PUBLISHED(TMorJournalInformation)
public:
  explicit TMorJournalInformation(TComponent* owner) : TComponent(owner) {}

  const String& GetDirectory() const { return FDirectory; }
  void SetDirectory(const String& value) { FDirectory = value; }
  bool GetHasArchive() const { return FHasArchive; }
  bool GetHasJournal() const { return FHasJournal; }
  Integer GetCheckpointInterval() const { return FCheckpointInterval; }
  void SetCheckpointInterval(Integer value) { FCheckpointInterval = value; }
  Integer GetCheckpointLength() const { return FCheckpointLength; }
  void SetCheckpointLength(Integer value) { FCheckpointLength = value; }
  Integer GetPageCache() const { return FPageCache; }
  void SetPageCache(Integer value) { FPageCache = value; }
  Integer GetPageLength() const { return FPageLength; }
  void SetPageLength(Integer value) { FPageLength = value; }
  Integer GetPageSize() const { return FPageSize; }
  void SetPageSize(Integer value) { FPageSize = value; }
  bool GetTimestampName() const { return FTimestampName; }
  void SetTimestampName(bool value) { FTimestampName = value; }

  // " LENGTH n" unless the page length is 500; the checkpoint, page and timestamp clauses.
  String LengthClause() const;
  String AttributesClause() const;
  // Reads the settings from the log lines of the database statistics (upper case).
  void ParseStatisticsLines(const std::vector<String>& lines);

private:
  friend class TMorConfigService;
  String FDirectory;
  bool FHasArchive = false;
  bool FHasJournal = false;
  Integer FCheckpointInterval = 0;
  Integer FCheckpointLength = 500;
  Integer FPageCache = 100;
  Integer FPageLength = 500;
  Integer FPageSize = 0;
  bool FTimestampName = true;
};

class TMorConfigService : public TCustomMorService {
  PL_CLASS(TMorConfigService, TCustomMorService)
  PL_PUBLISHED(TMorConfigService)
public:
  explicit TMorConfigService(TComponent* owner);

  // A connection and transaction to run the SQL operations on (not owned; nullptr: made for
  // each operation).
  TGDSConnection* GetConnection() const { return FConnection; }
  void SetConnection(TGDSConnection* value) { FConnection = value; }
  TGDSTransaction* GetTransaction() const { return FTransaction; }
  void SetTransaction(TGDSTransaction* value) { FTransaction = value; }
  // The JournalInformation property; its getter's usual name is the operation that reads it.
  TMorJournalInformation* JournalInformation() const { return FJournalInformation; }

  // Raises: the configuration is changed through the operations below.
  void ServiceStart() override;

  void ActivateShadow();
  void BringDatabaseOnline(TMorShutdownOptions options = soNormal);
  void ShutdownDatabase(TMorShutdownMode mode, Integer wait, TMorShutdownOptions options = soNormal);
  void SetDBSqlDialect(Integer value);
  void SetPageBuffers(Integer value);
  void SetSweepInterval(Integer value);
  void SetAsyncMode(bool value);
  void SetReadOnly(bool value);
  void SetReserveSpace(bool value);

  // InterBase 7.5 and later, through SQL on a database connection.
  void SweepDatabase();
  void FlushDatabase();
  void ReclaimMemory();
  void SetGroupCommit(bool value);
  void SetLingerInterval(Integer value);
  void SetFlushInterval(Integer value);
  void SetReclaimInterval(Integer value);
  void DisableFlush();
  void CreateJournal();
  void AlterJournal();
  void DropJournal();
  void CreateJournalArchive(const String& directory);
  void DropJournalArchive();
  void GetJournalInformation();

  // The statement of each SQL operation, built as it is sent.
  static String ReclaimIntervalSQL(Integer value);
  static String DisableFlushSQL();
  String CreateJournalSQL() const;
  String AlterJournalSQL() const;

protected:
  // Runs a statement on the database (see the unit comment); InterBase 7.5 and later only.
  virtual void ExecuteSQL(const String& sql);

private:
  void StartProperties(const std::function<void()>& addItems);

  TGDSTransaction* FTransaction = nullptr;  // not owned
  TGDSConnection* FConnection = nullptr;    // not owned
  TMorJournalInformation* FJournalInformation;  // owned (a component owned by the service)
};

// The on-disk structure version of an attached database: major, then the minor number after the
// decimal point (12.0, 11.2).
double ODSVersion(TGDSConnection* connection);

// ---- Backup and restore ----

enum TMorNBackupOption : Byte { nboNoTriggers };
using TMorNBackupOptions = TSet<TMorNBackupOption, nboNoTriggers>;

enum TMorBackupOption : Byte {
  boIgnoreChecksums,
  boIgnoreLimbo,
  boMetadataOnly,
  boNoGarbageCollection,
  boOldMetadataDesc,
  boNonTransportable,
  boConvertExtTables,
  boSkipData
};
using TMorBackupOptions = TSet<TMorBackupOption, boSkipData>;

enum TMorRestoreOption : Byte {
  roDeactivateIndexes,
  roNoShadow,
  roNoValidityCheck,
  roOneRelationAtATime,
  roReplace,
  roCreateNewDB,
  roUseAllSpace,
  roValidationCheck,
  roMetadataOnly,
  roFixFssData,
  roFixFssMetadata,
  roSkipData
};
using TMorRestoreOptions = TSet<TMorRestoreOption, roSkipData>;

class TMorBackupRestoreService : public TMorControlAndQueryService {
  PL_CLASS(TMorBackupRestoreService, TMorControlAndQueryService)
  PL_PUBLISHED(TMorBackupRestoreService)
public:
  explicit TMorBackupRestoreService(TComponent* owner);
  ~TMorBackupRestoreService() override;

  bool GetVerbose() const { return FVerbose; }
  void SetVerbose(bool value) { FVerbose = value; }
  TStrings* GetBackupFile() const { return FBackupFile; }
  void SetBackupFile(TStrings* value) { FBackupFile->Assign(value); }
  bool GetUseNBackup() const { return FUseNBackup; }
  void SetUseNBackup(bool value) { FUseNBackup = value; }
  Integer GetNBackupLevel() const { return FNBackupLevel; }
  void SetNBackupLevel(Integer value) { FNBackupLevel = value; }
  TMorNBackupOptions GetNBackupOptions() const { return FNBackupOptions; }
  void SetNBackupOptions(TMorNBackupOptions value) { FNBackupOptions = value; }

protected:
  // Database file names go in UTF-8 for a logical backup or restore with a 3.0.0 client.
  bool DatabaseNamesInUtf8() const;
  // Raises "Backup file is not specified" when BackupFile is empty.
  void CheckBackupFile() const;

  bool FVerbose = false;
  TStringList* FBackupFile;  // owned
  bool FUseNBackup = false;
  Integer FNBackupLevel = 0;
  TMorNBackupOptions FNBackupOptions;
};

class TMorBackupService : public TMorBackupRestoreService {
  PL_CLASS(TMorBackupService, TMorBackupRestoreService)
  PL_PUBLISHED(TMorBackupService)
public:
  explicit TMorBackupService(TComponent* owner) : TMorBackupRestoreService(owner) {}

  Integer GetBlockingFactor() const { return FBlockingFactor; }
  void SetBlockingFactor(Integer value) { FBlockingFactor = value; }
  TMorBackupOptions GetOptions() const { return FOptions; }
  void SetOptions(TMorBackupOptions value) { FOptions = value; }
  const String& GetSkipDataTables() const { return FSkipDataTables; }
  void SetSkipDataTables(const String& value) { FSkipDataTables = value; }

  void SetServiceStartOptions() override;

private:
  Integer FBlockingFactor = 0;
  TMorBackupOptions FOptions;
  String FSkipDataTables;
};

class TMorRestoreService : public TMorBackupRestoreService {
  PL_CLASS(TMorRestoreService, TMorBackupRestoreService)
  PL_PUBLISHED(TMorRestoreService)
public:
  explicit TMorRestoreService(TComponent* owner);
  ~TMorRestoreService() override;

  // The target files, one per line, optionally file=length.
  TStrings* GetDatabase() const { return FDatabaseFiles; }
  void SetDatabase(TStrings* value) { FDatabaseFiles->Assign(value); }
  Integer GetPageSize() const { return FPageSize; }
  void SetPageSize(Integer value) { FPageSize = value; }
  Integer GetPageBuffers() const { return FPageBuffers; }
  void SetPageBuffers(Integer value) { FPageBuffers = value; }
  TMorRestoreOptions GetOptions() const { return FOptions; }
  void SetOptions(TMorRestoreOptions value) { FOptions = value; }
  const String& GetFixFssCharset() const { return FFixFssCharset; }
  void SetFixFssCharset(const String& value) { FFixFssCharset = value; }
  const String& GetSkipDataTables() const { return FSkipDataTables; }
  void SetSkipDataTables(const String& value) { FSkipDataTables = value; }

  void SetServiceStartOptions() override;

private:
  TStringList* FDatabaseFiles;  // owned
  Integer FPageSize = 4096;
  Integer FPageBuffers = 0;
  TMorRestoreOptions FOptions{roCreateNewDB};
  String FFixFssCharset;
  String FSkipDataTables;
};

// ---- Validation, statistics and log ----

enum TMorValidateOption : Byte { voCheckDB, voIgnoreChecksum, voKillShadows, voMendDB, voValidateDB, voValidateFull };
using TMorValidateOptions = TSet<TMorValidateOption, voValidateFull>;
enum TMorTransactionGlobalAction : Byte { tgNoGlobalAction, tgCommitGlobal, tgRollbackGlobal };
enum TMorTransactionState : Byte { tsLimboState, tsCommitState, tsRollbackState, tsUnknownState };
enum TMorTransactionAdvise : Byte { taCommitAdvise, taRollbackAdvise, taUnknownAdvise };

class TMorLimboTransactionInfo : public TObject {
  PL_CLASS(TMorLimboTransactionInfo, TObject)
public:
  bool GetMultiDatabase() const { return FMultiDatabase; }
  // 64-bit: servers report transaction ids beyond 32 bits.
  Int64 GetID() const { return FID; }
  const String& GetHostSite() const { return FHostSite; }
  const String& GetRemoteSite() const { return FRemoteSite; }
  const String& GetRemoteDatabasePath() const { return FRemoteDatabasePath; }
  TMorTransactionState GetState() const { return FState; }
  TMorTransactionAdvise GetAdvise() const { return FAdvise; }
  TNxTransactionAction GetAction() const { return FAction; }
  void SetAction(TNxTransactionAction value) { FAction = value; }

private:
  friend class TMorValidationService;
  bool FMultiDatabase = false;
  Int64 FID = 0;
  String FHostSite;
  String FRemoteSite;
  String FRemoteDatabasePath;
  TMorTransactionState FState = tsLimboState;
  TMorTransactionAdvise FAdvise = taCommitAdvise;
  TNxTransactionAction FAction = taCommit;
};

class TMorValidationService : public TMorControlAndQueryService {
  PL_CLASS(TMorValidationService, TMorControlAndQueryService)
  PL_PUBLISHED(TMorValidationService)
public:
  explicit TMorValidationService(TComponent* owner);
  ~TMorValidationService() override;

  TMorValidateOptions GetOptions() const { return FOptions; }
  void SetOptions(TMorValidateOptions value) { FOptions = value; }
  TMorTransactionGlobalAction GetGlobalAction() const { return FGlobalAction; }
  void SetGlobalAction(TMorTransactionGlobalAction value) { FGlobalAction = value; }
  bool GetRecoverTwoPhaseGlobal() const { return FRecoverTwoPhaseGlobal; }
  void SetRecoverTwoPhaseGlobal(bool value) { FRecoverTwoPhaseGlobal = value; }
  TMorLimboTransactionInfo* GetLimboTransactionInfo(Integer index) const;
  Integer GetLimboTransactionInfoCount() const { return FLimboTransactionInfoList->GetCount(); }

  void SetServiceStartOptions() override;
  void SweepDatabase();
  void FetchLimboTransactionInfo();
  // Commits or rolls back the listed transactions; ids beyond 32 bits go in the 64-bit items.
  void FixLimboTransactionErrors();
  // The block FixLimboTransactionErrors sends; false (nothing built) for an empty list.
  bool BuildFixLimboBlock();

  // Reads a limbo reply (66) into the list, item by tag.
  void ParseLimboTransactionInfo(const Byte* data, std::size_t size);

private:
  TMorValidateOptions FOptions;
  TMorTransactionGlobalAction FGlobalAction = tgNoGlobalAction;
  bool FRecoverTwoPhaseGlobal = false;
  TNxObjectList* FLimboTransactionInfoList;  // owned, with its items
};

enum TMorStatOption : Byte {
  soDataPages,
  soDbLog,
  soHeaderPages,
  soIndexPages,
  soSystemRelations,
  soRecordVersions,
  soStatTables
};
using TMorStatOptions = TSet<TMorStatOption, soStatTables>;

class TMorStatisticalService : public TMorControlAndQueryService {
  PL_CLASS(TMorStatisticalService, TMorControlAndQueryService)
  PL_PUBLISHED(TMorStatisticalService)
public:
  explicit TMorStatisticalService(TComponent* owner) : TMorControlAndQueryService(owner) {}

  TMorStatOptions GetOptions() const { return FOptions; }
  void SetOptions(TMorStatOptions value) { FOptions = value; }
  const String& GetTableNames() const { return FTableNames; }
  void SetTableNames(const String& value) { FTableNames = value; }

  void SetServiceStartOptions() override;

private:
  TMorStatOptions FOptions;
  String FTableNames;
};

class TMorLogService : public TMorControlAndQueryService {
  PL_CLASS(TMorLogService, TMorControlAndQueryService)
  PL_PUBLISHED(TMorLogService)
public:
  explicit TMorLogService(TComponent* owner) : TMorControlAndQueryService(owner) {}

  void SetServiceStartOptions() override;
};

// ---- Users and trace ----

// The platform's field flags hold an arNone of their own: this one is written
// TMorGrantAdminRoleValue::arNone.
namespace mor_admin {
enum TMorGrantAdminRoleValue : Byte { arNone, arEnable, arDisable };
}  // namespace mor_admin
using mor_admin::TMorGrantAdminRoleValue;
inline constexpr TMorGrantAdminRoleValue arEnable = mor_admin::arEnable, arDisable = mor_admin::arDisable;
enum TMorUserModifiedParam : Byte {
  umPassword,
  umFirstName,
  umMiddleName,
  umLastName,
  umUserId,
  umGroupId,
  umSystemUserName,
  umGroupName,
  umDefaultRole,
  umDescription,
  umSQLRole,
  umActiveUser,
  umGrantAdminRole
};
using TMorUserModifiedParams = TSet<TMorUserModifiedParam, umGrantAdminRole>;

// One user's data; writing a value other than the user name marks it modified.
class TMorUserInfo : public TPersistent {
  PL_CLASS(TMorUserInfo, TPersistent)
  PL_PUBLISHED(TMorUserInfo)
public:
  const String& GetUserName() const { return FUserName; }
  void SetUserName(const String& value) { FUserName = value; }
  const String& GetPassword() const { return FPassword; }
  void SetPassword(const String& value) { Set(FPassword, value, umPassword); }
  const String& GetFirstName() const { return FFirstName; }
  void SetFirstName(const String& value) { Set(FFirstName, value, umFirstName); }
  const String& GetMiddleName() const { return FMiddleName; }
  void SetMiddleName(const String& value) { Set(FMiddleName, value, umMiddleName); }
  const String& GetLastName() const { return FLastName; }
  void SetLastName(const String& value) { Set(FLastName, value, umLastName); }
  Integer GetUserID() const { return FUserID; }
  void SetUserID(Integer value) { Set(FUserID, value, umUserId); }
  Integer GetGroupID() const { return FGroupID; }
  void SetGroupID(Integer value) { Set(FGroupID, value, umGroupId); }
  const String& GetGroupName() const { return FGroupName; }
  void SetGroupName(const String& value) { Set(FGroupName, value, umGroupName); }
  const String& GetSystemUserName() const { return FSystemUserName; }
  void SetSystemUserName(const String& value) { Set(FSystemUserName, value, umSystemUserName); }
  const String& GetDefaultRole() const { return FDefaultRole; }
  void SetDefaultRole(const String& value) { Set(FDefaultRole, value, umDefaultRole); }
  const String& GetDescription() const { return FDescription; }
  void SetDescription(const String& value) { Set(FDescription, value, umDescription); }
  const String& GetSQLRole() const { return FSQLRole; }
  void SetSQLRole(const String& value) { Set(FSQLRole, value, umSQLRole); }
  bool GetActiveUser() const { return FActiveUser; }
  void SetActiveUser(bool value) { Set(FActiveUser, value, umActiveUser); }
  TMorGrantAdminRoleValue GetGrantAdminRole() const { return FGrantAdminRole; }
  void SetGrantAdminRole(TMorGrantAdminRoleValue value) { Set(FGrantAdminRole, value, umGrantAdminRole); }
  TMorUserModifiedParams GetModifiedParams() const { return FModifiedParams; }

  // Every value but the user name back to empty, and nothing modified.
  void Clear();
  void Assign(TPersistent* source) override;

private:
  friend class TMorSecurityService;
  template <class T> void Set(T& field, const T& value, TMorUserModifiedParam member) {
    field = value;
    FModifiedParams.Include(member);
  }

  String FUserName;
  String FPassword;
  String FFirstName;
  String FMiddleName;
  String FLastName;
  Integer FUserID = 0;
  Integer FGroupID = 0;
  String FGroupName;
  String FSystemUserName;
  String FDefaultRole;
  String FDescription;
  String FSQLRole;
  bool FActiveUser = false;
  TMorGrantAdminRoleValue FGrantAdminRole = TMorGrantAdminRoleValue::arNone;
  TMorUserModifiedParams FModifiedParams;
};

enum TMorSecurityAction : Byte { saAddUser, saDeleteUser, saModifyUser, saDisplayUser };

class TMorSecurityService : public TMorControlAndQueryService {
  PL_CLASS(TMorSecurityService, TMorControlAndQueryService)
  PL_PUBLISHED(TMorSecurityService)
public:
  explicit TMorSecurityService(TComponent* owner);
  ~TMorSecurityService() override;

  TMorSecurityAction GetSecurityAction() const { return FSecurityAction; }
  void SetSecurityAction(TMorSecurityAction value);
  const String& GetUserDatabase() const { return FUserDatabase; }
  void SetUserDatabase(const String& value) { FUserDatabase = value; }
  TMorUserInfo* GetUserInfo() const { return FUserInfo; }
  void SetUserInfo(TMorUserInfo* value) { FUserInfo->Assign(value); }
  TMorUserInfo* GetUserInfos(Integer index) const;
  Integer GetUserInfosCount() const { return FUserInfoList->GetCount(); }

  void AddUser();
  void ModifyUser();
  void DeleteUser();
  void DisplayUsers();
  void DisplayUser(const String& name);
  void FetchUserInfo();
  void EnableEUA(bool value);
  void SuspendEUA(bool value);
  void SetServiceStartOptions() override;

  // The statements of the SQL path for the user in UserInfo, on a Firebird or InterBase server
  // of that version (major, minor).
  String AddUserSQL(bool firebird, Integer major, Integer minor) const;
  String ModifyUserSQL(bool firebird, Integer major, Integer minor) const;
  String DeleteUserSQL() const;

  // Reads a users reply (68) into the list, item by tag.
  void ParseUserInfo(const Byte* data, std::size_t size);

private:
  void AddAdminRoleItem(TMorGrantAdminRoleValue value);
  void CheckUserName(bool noBlank) const;
  // Runs the statement on UserDatabase (its connection freed afterwards).
  void ExecuteUserSQL(const std::function<String(TGDSConnection*)>& statement);
  // The version-guarded runner: on-disk structure 11.2 or later.
  void ExecuteGuardedSQL(const String& sql);
  // The statement on UserDatabase for that server when one is named, else the action through
  // the services manager.
  void RunUserAction(TMorSecurityAction action, String (TMorSecurityService::*statement)(bool, Integer, Integer) const);
  String UserIdentifier() const;
  void ClearUserInfoList();

  TMorSecurityAction FSecurityAction = saAddUser;
  String FUserDatabase;
  TNxObjectList* FUserInfoList;  // owned, with its items
  TMorUserInfo* FUserInfo;       // owned
};

class TMorTraceService : public TMorControlAndQueryService {
  PL_CLASS(TMorTraceService, TMorControlAndQueryService)
  PL_PUBLISHED(TMorTraceService)
public:
  explicit TMorTraceService(TComponent* owner);
  ~TMorTraceService() override;

  TStrings* GetConfig() const { return FConfig; }
  void SetConfig(TStrings* value) { FConfig->Assign(value); }
  const String& GetSessionName() const { return FSessionName; }
  void SetSessionName(const String& value) { FSessionName = value; }

  void StartTrace();
  void StopTrace(Integer sessionId);
  void SuspendTrace(Integer sessionId);
  void ResumeTrace(Integer sessionId);
  void ListTraceSessions();
  void SetServiceStartOptions() override;

private:
  void SessionAction(Byte action, Integer sessionId);

  TStringList* FConfig;  // owned
  String FSessionName;
};
