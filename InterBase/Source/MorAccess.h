// The components of the InterBase/Firebird edition that applications hold: the connection
// (TMorConnection) with its options (TMorConnectionOptions) and SSL settings
// (TMorSSLConnectionOptions), and the transaction (TMorTransaction). They derive from the core's
// components and hand them the edition's engine classes (TGDSConnection, TGDSTransaction and
// the rest).
//
// Settings: a setter stores the value and pushes it at once (SetProp with a property id) to the
// engine object when that exists; a new engine connection gets every setting again. Settings
// that change how the server is reached (database string, server, port, dialect, client library
// and the options other than role, memos and zoned values) disconnect first; SSL settings are
// refused while connected.
//
// The database string may carry server, port and protocol ("srv/3051:/data/x.fdb"); it is split
// into them when set, and rebuilt when the server, port or protocol change. A string with "://"
// is never split.
//
// Process-wide state: Connections lists every live connection (guarded by its lock);
// DefConnection is the first made on the main thread, the one components without a connection
// use while UseDefConnection is on.
//
// Ownership: a connection owns its Params lines, options and SSL settings; a transaction its
// Params lines. Engine objects belong to the core's components.
#pragma once

#include <array>
#include <atomic>
#include <vector>

#include "KyAccess.h"
#include "KyMetaData.h"
#include "KyUpdateSQL.h"
#include "MorClasses.h"
#include "MorParser.h"
#include "MorProps.h"
#include "MorServices.h"
#include "PlDataLinks.h"

class TMorConnection;
class TMorTransaction;

// ---- Unit state ----

// The texts of the protocols, ordinal for ordinal.
extern const std::array<const char16_t*, 4> MorProtocolNames;

// Set by a connect-dialog library when it loads; empty (no dialog) without one.
using TConnectDialogClassProc = TConnectDialogClass (*)();
extern TConnectDialogClassProc DefConnectDialogClassProc;

// The live connections in creation order; each accessor takes the list's lock for its read.
class TConnectionList : public TThreadList {
  PL_CLASS(TConnectionList, TThreadList)
public:
  Integer GetCount();
  TMorConnection* GetConnection(Integer index);
};

// Created at unit start-up, freed at shut-down.
extern TConnectionList* Connections;
// Written only under the lock of Connections; read without it.
extern std::atomic<TMorConnection*> DefConnection;
extern std::atomic<bool> UseDefConnection;
TMorConnection* DefaultConnection();

void MorAccessInitialization();
void MorAccessFinalization();

// ---- Connection options ----

// Bytes per character, 0 to 6; 0 lets the engine ask the server.
using TMorCharLength = Byte;

class TMorConnectionOptions : public TKyConnectionOptions {
  PL_CLASS(TMorConnectionOptions, TKyConnectionOptions)
  PL_PUBLISHED(TMorConnectionOptions)
public:
  explicit TMorConnectionOptions(TMorConnection* owner);

  TMorProtocol GetProtocol() const { return FProtocol; }
  // A change disconnects; the owner's database string follows the new protocol.
  void SetProtocol(TMorProtocol value);
  TIPVersion GetIPVersion() const { return FIPVersion; }
  void SetIPVersion(TIPVersion value);
  // Charset, CharLength and Role read the engine connection's value when it exists.
  String GetCharset() const;
  void SetCharset(const String& value);
  TMorCharLength GetCharLength() const;
  void SetCharLength(TMorCharLength value);
  String GetRole() const;
  // Never disconnects: the role applies from the next attach.
  void SetRole(const String& value);
  bool GetUseUnicode() const { return FUseUnicode; }
  void SetUseUnicode(bool value);
  bool GetEnableMemos() const { return FEnableMemos; }
  void SetEnableMemos(bool value);
  bool GetTrustedAuthentication() const { return FTrustedAuthentication; }
  void SetTrustedAuthentication(bool value);
  bool GetNoDBTriggers() const { return FNoDBTriggers; }
  void SetNoDBTriggers(bool value);
  bool GetWireCompression() const { return FWireCompression; }
  void SetWireCompression(bool value);
  bool GetEnableMorTimeStampTZ() const { return FEnableMorTimeStampTZ; }
  void SetEnableMorTimeStampTZ(bool value);

protected:
  friend class TMorConnection;
  // The core's part, then every setting but EnableMemos through the target's setters.
  void AssignTo(TPersistent* dest) override;
  TMorConnection* Owner() const;
  // A changed value disconnects the owner and is stored; the push follows in any case.
  template <class T> void SetConnectSetting(T& field, const T& value, Integer prop, const Variant& pushed);

  TMorProtocol FProtocol = TCP;
  TIPVersion FIPVersion = ivIPBoth;
  String FCharset;
  TMorCharLength FCharLength = 0;
  String FRole;
  bool FEnableMemos = false;
  bool FUseUnicode = false;
  bool FTrustedAuthentication = false;
  bool FNoDBTriggers = false;
  bool FWireCompression = false;
  bool FEnableMorTimeStampTZ = true;
};

// The InterBase SSL settings of a connection; changes are refused while it is connected. The
// client pass phrase is never written into an attach string, and never into a form file.
class TMorSSLConnectionOptions : public TPersistent {
  PL_CLASS(TMorSSLConnectionOptions, TPersistent)
  PL_PUBLISHED(TMorSSLConnectionOptions)
public:
  explicit TMorSSLConnectionOptions(TMorConnection* owner) : FOwner(owner) {}

  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool value);
  const String& GetServerPublicFile() const { return FServerPublicFile; }
  void SetServerPublicFile(const String& value) { SetText(FServerPublicFile, value, piSSLServerPublicFile); }
  const String& GetServerPublicPath() const { return FServerPublicPath; }
  void SetServerPublicPath(const String& value) { SetText(FServerPublicPath, value, piSSLServerPublicPath); }
  const String& GetClientCertFile() const { return FClientCertFile; }
  void SetClientCertFile(const String& value) { SetText(FClientCertFile, value, piSSLClientCertFile); }
  const String& GetClientPassPhraseFile() const { return FClientPassPhraseFile; }
  void SetClientPassPhraseFile(const String& value) {
    SetText(FClientPassPhraseFile, value, piSSLClientPassPhraseFile);
  }
  const String& GetClientPassPhrase() const { return FClientPassPhrase; }
  void SetClientPassPhrase(const String& value) { SetText(FClientPassPhrase, value, piSSLClientPassPhrase); }

  // The attach-string suffix of these settings (empty while disabled); never the pass phrase.
  String GetSSLString() const;
  // Every setting with its engine id, Enabled first.
  void GetProps(TKyPropValues& props) const;

protected:
  friend class TMorConnection;
  // Copies the six settings into another TMorSSLConnectionOptions, without checks or pushes.
  void AssignTo(TPersistent* dest) override;
  void SetText(String& field, const String& value, Integer prop);
  void Push(Integer prop, const Variant& value);

  TMorConnection* FOwner;  // not owned
  bool FEnabled = false;
  String FServerPublicFile;
  String FServerPublicPath;
  String FClientCertFile;
  String FClientPassPhraseFile;
  String FClientPassPhrase;
};

// ---- Connection ----

// Server, port, protocol and file part a connect uses: the database string's own when it names
// a server, else the component's settings and the whole string.
struct TMorConnectProps {
  String Server;
  String Port;
  TMorProtocol Protocol = TCP;
  String FileName;
};

class TMorConnection : public TCustomKyConnection {
  PL_CLASS(TMorConnection, TCustomKyConnection)
  PL_PUBLISHED(TMorConnection)
public:
  explicit TMorConnection(TComponent* owner);
  TMorConnection(TComponent* owner, const String& connectString);
  ~TMorConnection() override;

  TKyTransaction* CreateTransaction() override;
  // A TCustomMorDataSet on this connection and its DefaultTransaction.
  TCustomKyDataSet* CreateDataSet(TComponent* owner) override;
  // A TMorSQL and a TMorMetaData without owner, on this connection and its DefaultTransaction.
  TCustomKySQL* CreateSQL() override;
  TKyMetaData* CreateMetaData() override;

  // ---- published ----
  const String& GetDatabase() const { return FDatabase; }
  // Trimmed; the same text does nothing. A server part sets Server, Port and Options.Protocol.
  void SetDatabase(const String& value);
  const String& GetPort() const { return FPort; }
  void SetPort(const String& value);
  // The engine connection's dialect while connected, else the stored one.
  Integer GetSQLDialect();
  // A different value disconnects; it reaches the engine at the next connect.
  void SetSQLDialect(Integer value);
  // While connected, the file of the client library the engine loaded.
  String GetClientLibrary();
  void SetClientLibrary(const String& value);
  TStrings* GetParams() const { return FParams; }
  void SetParams(TStrings* value) { FParams->Assign(value); }
  TMorConnectionOptions* GetOptions() const { return static_cast<TMorConnectionOptions*>(FOptions); }
  void SetOptions(TMorConnectionOptions* value) { FOptions->Assign(value); }
  TMorSSLConnectionOptions* GetSSLOptions() const { return FMorSSLOptions; }
  void SetSSLOptions(TMorSSLConnectionOptions* value) { FMorSSLOptions->Assign(value); }
  // Nullptr when the core was given a transaction of another class.
  TMorTransaction* GetDefaultTransaction() const;
  void SetDefaultTransaction(TMorTransaction* value);
  void SetServer(const String& value) override;

  // ---- maintenance ----
  // Creates the database of the settings (Params: the CREATE DATABASE clauses) and stays
  // attached to it.
  void CreateDatabase();
  // Raises "Operation is not allowed when the connection is closed" while closed.
  void DropDatabase();
  void OnlineDump(const String& fileName, bool overwrite, const std::vector<Variant>& additionalFiles);
  // The generator names (the database's own unless `allGenerators`), in the server's order.
  void GetGeneratorNames(TStrings* list, bool allGenerators = false);

  // ---- state ----
  TMorTransaction* GetTransaction(Integer index) const;
  void AddTransaction(TMorTransaction* transaction);
  void RemoveTransaction(TMorTransaction* transaction);
  TMorTransaction* FindDefaultTransaction() const { return GetDefaultTransaction(); }
  void CommitRetaining() { DoCommitRetaining(); }
  void RollbackRetaining() { DoRollbackRetaining(); }
  bool GetStreamedConnected() const { return FStreamedConnected; }
  TGDSConnection* GetGDSConnection() const { return FGDSConnection; }
  // Made first when there is none.
  TGDSDatabaseInfo* GetDatabaseInfo();
  isc_db_handle GetHandle() const { return FGDSConnection ? FGDSConnection->GetDatabaseHandle() : 0; }
  // Adopts a handle attached elsewhere (made an engine connection for it when needed).
  void SetHandle(isc_db_handle value);
  bool GetHandleIsShared() const { return FGDSConnection && !FGDSConnection->GetNativeConnection(); }
  Integer GetLastError() const { return FGDSConnection ? FGDSConnection->GetLastError() : 0; }
  void SetLastError(Integer value);
  bool GetIsReadOnly();
  Integer GetDBSQLDialect();
  bool GetIsFirebirdConnection();
  bool GetIsClientFB3();
  Integer GetMajorServerVersion();
  Integer GetMinorServerVersion();
  TMorConnectProps GetConnectProps() const;
  // The SSL settings' suffix of the attach string.
  String GetSSLString() const { return FMorSSLOptions->GetSSLString(); }

  // Login lines: the core's, then "PROTOCOL=" and "DATABASE=".
  void GetLoginParams(TStrings* list) override;
  void SetLoginParams(TStrings* list) override;
  Variant GetConnectionStringParam(Integer code) override;
  void SetConnectionStringParam(Integer code, const Variant& value) override;

  // Class factories.
  TClassRef<TNxConnection> GetIConnectionClass() override { return TClassRef<TNxConnection>::Of<TGDSConnection>(); }
  const TNxCommandClass* GetICommandClass() override { return &TGDSCommand::CommandClass(); }
  TNxRecordSetClass GetIRecordSetClass() override { return TNxRecordSetClass::Of<TGDSRecordSet>(); }
  TNxMetaDataClass GetIMetaDataClass() override { return TNxMetaDataClass::Of<TGDSMetaData>(); }
  TNxTransactionClass GetITransactionClass() override { return TNxTransactionClass::Of<TGDSTransaction>(); }
  bool IsMultipleTransactionsSupported() override { return true; }
  TConnectDialogClass ConnectDialogClass() override;
  void SetIConnection(TNxConnection* value) override;

protected:
  friend class TMorConnectionOptions;
  friend class TMorSSLConnectionOptions;
  friend class TMorTransaction;  // completes the loading of a connection streamed connected
  void AssignTo(TPersistent* dest) override;
  void DoConnect() override;
  void DoDisconnect() override;
  void SetBaseConnectionProps(TNxConnection* connection) override;
  void SetConnectionProps(TNxConnection* connection) override;
  String InternalGetServer() override { return GetConnectProps().Server; }
  void AssignConnectOptions(TCustomKyConnection* source) override;

  // The engine connection, made when there is none; an existing one gets changed Params.
  void CheckIConnection();
  // Pushes to the engine connection when it exists.
  void Push(Integer prop, const Variant& value);
  // Server, port and file part of the database string (when it names a server) and the
  // engine settings the maintenance calls push.
  void PushConnectProps(const TMorConnectProps& props);
  // The database string rebuilt from its own parts with those given replaced; nothing when it
  // is a URL string or names no server.
  void RebuildDatabase(const String* server, const String* port, const TMorProtocol* protocol);
  void ParamsChange(TObject* sender);

  String FDatabase;
  String FPort = u"3050";
  Integer FSQLDialect = 3;
  TStringList* FParams;  // owned
  bool FParamsChanged = false;
  String FClientLibrary;
  bool FCharsetsInitialized = false;
  TMorSSLConnectionOptions* FMorSSLOptions = nullptr;  // owned
  TGDSConnection* FGDSConnection = nullptr;            // the core's engine connection, typed
};

// ---- Transaction ----

// How an implicit close ends a transaction: the core's taCommit (0) and taRollback (1), and the
// retaining forms.
enum TMorTransactionAction : Byte { taCommitRetaining = 2, taRollbackRetaining = 3 };
inline const TTypeInfo& PlTypeInfoOf(TMorTransactionAction*) {
  static const TTypeInfo* info = TTypeInfo::Enumeration(
      u"TMorTransactionAction", u"taCommit, taRollback, taCommitRetaining, taRollbackRetaining");
  return *info;
}

enum TMorIsolationLevel : Byte {
  iblSnapshot, iblReadCommitted, iblReadOnlyReadCommitted, iblTableStability, iblReadOnlyTableStability, iblCustom
};
PL_ENUM_INFO(TMorIsolationLevel, iblSnapshot, iblReadCommitted, iblReadOnlyReadCommitted, iblTableStability,
             iblReadOnlyTableStability, iblCustom)

using TMorTransactionErrorEvent = TDelegate<void(TObject* Sender, EMorError* E)>;

// Commit, Rollback and the savepoint operations require an active transaction; IsolationLevel
// and Params cannot change while it is active. Params lines become items of the transaction
// parameter block (names with an optional "isc_tpb_"); with iblCustom they alone describe it.
// Active read from a form file is applied in Loaded.
class TMorTransaction : public TKyTransaction {
  PL_CLASS(TMorTransaction, TKyTransaction)
  PL_PUBLISHED(TMorTransaction)
public:
  explicit TMorTransaction(TComponent* owner);
  ~TMorTransaction() override;

  void Commit() override;
  void Rollback() override;
  void DoSavepoint(const String& name) override;
  void DoReleaseSavepoint(const String& name) override;
  void DoRollbackToSavepoint(const String& name) override;
  void StartSavepoint(const String& name) { DoSavepoint(name); }
  void RollbackSavepoint(const String& name) { DoRollbackToSavepoint(name); }
  // ReleaseSavepoint is the core's, which reaches DoReleaseSavepoint.

  // ---- published ----
  TMorConnection* GetDefaultConnection() const;
  void SetDefaultConnection(TMorConnection* value) { TKyTransaction::SetDefaultConnection(value); }
  TStrings* GetParams() const { return FParams; }
  void SetParams(TStrings* value);
  TMorTransactionAction GetDefaultCloseAction() const { return FMorCloseAction; }
  void SetDefaultCloseAction(TMorTransactionAction value);
  TMorIsolationLevel GetIsolationLevel() const;
  void SetIsolationLevel(TMorIsolationLevel value);
  bool GetActive() { return TKyTransaction::GetActive(); }
  void SetActive(bool value);
  TMorTransactionErrorEvent GetOnError() const { return FOnMorError; }
  void SetOnError(TMorTransactionErrorEvent e) { FOnMorError = e; }

  TMorConnection* GetConnection(Integer index) const;
  void AddConnection(TMorConnection* connection) { DoAddConnection(connection); }
  void RemoveConnection(TMorConnection* connection) { DoRemoveConnection(connection); }
  // DefaultConnection, else the first connection whose DefaultTransaction this is.
  TMorConnection* FindDefaultConnection() const;
  // FindDefaultConnection, the first connection, or DefConnection while UseDefConnection is on.
  TCustomKyConnection* UsedConnection() override;
  TGDSTransaction* GetGDSTransaction() const { return FGDSTransaction; }
  isc_tr_handle GetHandle() const { return FGDSTransaction ? FGDSTransaction->GetTransactionHandle() : 0; }
  // Takes over a transaction started elsewhere (made an engine transaction for it when needed);
  // 0 lets go of it. Its owner ends it: Commit and Rollback here leave it running.
  void SetHandle(isc_tr_handle value);
  bool GetHandleIsShared() const { return FGDSTransaction && !FGDSTransaction->GetNativeTransaction(); }

  TNxTransactionClass GetITransactionClass() override { return TNxTransactionClass::Of<TGDSTransaction>(); }
  // The edition's monitor is not part of the library yet: no notices.
  const TKySQLMonitorClass* SQLMonitorClass() override { return nullptr; }
  void SetITransaction(TNxTransaction* value) override;

protected:
  void Loaded() override;
  // Active is stored only for a transaction the application started, outside disconnected
  // mode, that is not a connection's internal one.
  bool IsActiveStored();
  void ParamsChanging(TObject* sender);
  void ParamsChange(TObject* sender);
  // The core's error event: OnError with the edition's error.
  void DoMorError(TObject* sender, EKyError* e, bool& fail);
  // Activation at Loaded: without connections, when every connection keeps its design
  // connection, or while designing.
  bool MayActivateWhenLoaded();

  TMorTransactionAction FMorCloseAction = TMorTransactionAction(taRollback);
  bool FStreamedActive = false;
  TMorTransactionErrorEvent FOnMorError;
  TStringList* FParams;                        // owned
  TGDSTransaction* FGDSTransaction = nullptr;  // the core's engine transaction, typed
};

// ---- SQL command, update SQL, metadata and data source ----

// The SQL command of the edition, for statements without a result set; also the internal
// command of the edition's datasets and connection. Its engine command is a TGDSCommand, which
// gets DescribeParams (40) and QueryRowsAffected (1012) whenever it is bound and when they
// change. Without a Connection it uses DefConnection while UseDefConnection is on; without a
// Transaction it reads through its connection's DefaultTransaction.
class TMorSQL : public TCustomKySQL {
  PL_CLASS(TMorSQL, TCustomKySQL)
  PL_PUBLISHED(TMorSQL)
public:
  explicit TMorSQL(TComponent* owner);
  ~TMorSQL() override;

  void CreateICommand() override;
  void SetICommand(TNxCommand* value) override;
  TCustomKyConnection* UsedConnection() override;
  TKyTransaction* GetTransaction() override;
  bool IsInOutParamSupported() override { return false; }
  bool NeedConvertEOLForBlob() override { return true; }
  // The core's transfer, then precision and numeric scale in both directions.
  void AssignParam(TParamDesc* desc, TKyParam* param) override;
  void AssignParamDesc(TKyParam* param, TParamDesc* desc) override;

  // The next row of the open cursor into the output parameters; false at its end.
  bool ExecuteNext();
  void ExecQuery() { Execute(); }
  // The call of a stored procedure as the text, its parameters described by the server.
  void CreateProcCall(const String& name) { InternalCreateProcCall(name, true, false); }

  String GetText() const { return GetSQL()->GetText(); }
  void SetText(const String& value) { GetSQL()->SetText(value); }
  TMorConnection* GetConnection() const { return static_cast<TMorConnection*>(TCustomKySQL::GetConnection()); }
  void SetConnection(TMorConnection* value) { TCustomKySQL::SetConnection(value); }
  TMorTransaction* GetMorTransaction() { return dynamic_cast<TMorTransaction*>(GetTransaction()); }
  void SetMorTransaction(TMorTransaction* value) { SetTransaction(value); }
  TGDSCommand* GetGDSCommand() const { return FGDSCommand; }

  // The engine command's statement type codes (SQLTypeEx: 100 for EXECUTE BLOCK); 0 without one.
  Word GetSQLType() const { return FGDSCommand ? FGDSCommand->GetSQLType() : Word(0); }
  Word GetSQLTypeEx() const { return FGDSCommand ? FGDSCommand->GetSQLTypeEx() : Word(0); }
  isc_stmt_handle GetHandle() const { return FGDSCommand ? FGDSCommand->GetStmtHandle() : 0; }
  // Empty without an engine command.
  String GetPlan() const { return CommandText(piPlan); }
  String GetExplainPlan() const { return CommandText(piExplainPlan); }

  bool GetDescribeParams() const { return FDescribeParams; }
  void SetDescribeParams(bool value);
  bool GetQueryRowsAffected() const { return FQueryRowsAffected; }
  void SetQueryRowsAffected(bool value);

protected:
  String CommandText(Integer prop) const;

  bool FDescribeParams = false;
  bool FQueryRowsAffected = true;
  TGDSCommand* FGDSCommand = nullptr;  // the core's engine command, typed
};

class TCustomMorDataSet;

// The update SQL of the edition: its object slots take TMorSQL commands and the edition's
// datasets.
class TMorUpdateSQL : public TCustomKyUpdateSQL {
  PL_CLASS(TMorUpdateSQL, TCustomKyUpdateSQL)
  PL_PUBLISHED(TMorUpdateSQL)
public:
  using TCustomKyUpdateSQL::TCustomKyUpdateSQL;

  TClassRef<TCustomKyDataSet> DataSetClass() override;
  TClassRef<TCustomKySQL> SQLClass() override { return TClassRef<TCustomKySQL>::Of<TMorSQL>(); }
};

// The metadata dataset of the edition. Without a Transaction it reads through its connection's
// DefaultTransaction; a different transaction closes it first.
class TMorMetaData : public TKyMetaData {
  PL_CLASS(TMorMetaData, TKyMetaData)
  PL_PUBLISHED(TMorMetaData)
public:
  using TKyMetaData::TKyMetaData;

  TMorConnection* GetConnection() const { return static_cast<TMorConnection*>(TKyMetaData::GetConnection()); }
  void SetConnection(TMorConnection* value) { TKyMetaData::SetConnection(value); }
  TKyTransaction* GetTransaction() const override;
  void SetTransaction(TKyTransaction* value) override;
  TMorTransaction* GetMorTransaction() const { return dynamic_cast<TMorTransaction*>(GetTransaction()); }
  void SetMorTransaction(TMorTransaction* value) { SetTransaction(value); }
};

// The data source of the edition: the framework's, under the edition's name.
class TMorDataSource : public TDataSource {
  PL_CLASS(TMorDataSource, TDataSource)
public:
  using TDataSource::TDataSource;
};

// ---- Datasets ----
//
// TCustomMorDataSet is the base of the edition's datasets. It binds the engine record set
// (TGDSRecordSet) and its command (TGDSCommand), pushes its options (TMorDataSetOptions) to them
// whenever one is bound, names the edition's field types, reads the values of the current record
// that are objects (BLOB, ARRAY, zoned values), lets the application hand over BLOB parameter
// data while a statement runs (OnGetBlobData), and keeps the key-generator settings that its
// dataset service's updater reads. Without a connection of its own it uses DefConnection while
// UseDefConnection is on; without a transaction, its connection's DefaultTransaction.

class TCustomMorDataSet;

PL_ENUM_INFO(TGeneratorMode, gmInsert, gmPost)

// The edition's names of the core's lock modes.
inline constexpr TLockMode lmLockImmediate = lmPessimistic;
inline constexpr TLockMode lmLockDelayed = lmOptimistic;

// Called while a BLOB parameter is written (see TGetBlobData): Param is the dataset's parameter
// of that name, nil when it has none.
using TOnGetBlobData = TDelegate<void(TParam* Param, Pointer& Data, Word& Size, TMorBlobMode& WriteMode)>;

// The fetch, BLOB and ARRAY settings of the edition. A setter stores the value and pushes it to
// the dataset's engine record set or command when they exist; CacheBlobs, ComplexArrayFields,
// CacheArrays, BooleanDomainFields and SetDomainNames are refused on an open dataset (CacheBlobs
// even when unchanged), and a change of ComplexArrayFields unprepares it.
class TMorDataSetOptions : public TKyDataSetOptions {
  PL_CLASS(TMorDataSetOptions, TKyDataSetOptions)
  PL_PUBLISHED(TMorDataSetOptions)
public:
  explicit TMorDataSetOptions(TCustomMorDataSet* owner);

  bool GetAutoClose() const { return FAutoClose; }
  void SetAutoClose(bool value);
  bool GetFieldsAsString() const { return FFieldsAsString; }
  void SetFieldsAsString(bool value);
  bool GetDeferredBlobRead() const { return FDeferredBlobRead; }
  void SetDeferredBlobRead(bool value);
  bool GetCacheBlobs() const { return FCacheBlobs; }
  void SetCacheBlobs(bool value);
  bool GetStreamedBlobs() const { return FStreamedBlobs; }
  void SetStreamedBlobs(bool value);
  bool GetComplexArrayFields() const { return FComplexArrayFields; }
  void SetComplexArrayFields(bool value);
  bool GetDeferredArrayRead() const { return FDeferredArrayRead; }
  void SetDeferredArrayRead(bool value);
  bool GetCacheArrays() const { return FCacheArrays; }
  void SetCacheArrays(bool value);
  bool GetBooleanDomainFields() const { return FBooleanDomainFields; }
  void SetBooleanDomainFields(bool value);
  bool GetDescribeParams() const { return FDescribeParams; }
  void SetDescribeParams(bool value);
  bool GetSetDomainNames() const { return FSetDomainNames; }
  void SetSetDomainNames(bool value);
  bool GetQueryRowsAffected() const { return FQueryRowsAffected; }
  void SetQueryRowsAffected(bool value);

  // Every setting of the edition, in the order a newly bound record set takes them.
  void PushEditionTo(TNxRecordSet* recordSet);

protected:
  // The core's part, then every setting of the edition through the target's setters.
  void AssignTo(TPersistent* dest) override;
  TCustomMorDataSet* Owner() const;

  bool FFieldsAsString = false;
  bool FAutoClose = false;
  bool FDeferredBlobRead = false;
  bool FCacheBlobs = false;
  bool FStreamedBlobs = false;
  bool FComplexArrayFields = false;
  bool FDeferredArrayRead = false;
  bool FCacheArrays = false;
  bool FBooleanDomainFields = false;
  bool FDescribeParams = false;
  bool FSetDomainNames = false;
  bool FQueryRowsAffected = false;
};

// The updater of an edition dataset: its update queries take the dataset's fetch, BLOB and ARRAY
// settings, and never read extended field information.
class TMorDataSetUpdater : public TCustomMorDataSetUpdater {
  PL_CLASS(TMorDataSetUpdater, TCustomMorDataSetUpdater)
public:
  explicit TMorDataSetUpdater(TDataSetService* dataSetService) : TCustomMorDataSetUpdater(dataSetService) {}

protected:
  void SetUpdateQueryOptions(TStatementType statementType, bool isAutoGenerated) override;
};

// The dataset service of an edition dataset, with its updater.
class TMorDataSetService : public TCustomMorDataSetService {
  PL_CLASS(TMorDataSetService, TCustomMorDataSetService)
public:
  explicit TMorDataSetService(TMemDataSet* dataSet);
  void CreateDataSetUpdater() override;
};

class TCustomMorDataSet : public TCustomKyDataSet {
  PL_CLASS(TCustomMorDataSet, TCustomKyDataSet)
public:
  explicit TCustomMorDataSet(TComponent* owner = nullptr);
  ~TCustomMorDataSet() override;

  // ---- connection and transactions ----
  // Nil when the connection is of another edition.
  TMorConnection* GetConnection() const { return dynamic_cast<TMorConnection*>(FConnection); }
  // The connection set, else DefConnection while UseDefConnection is on.
  TCustomKyConnection* UsedConnection() override;
  // The transaction set, else the connection's DefaultTransaction (nil without a connection).
  TMorTransaction* GetTransaction() override;
  // A different transaction than the one in use disconnects an active or prepared dataset first.
  void SetTransaction(TKyTransaction* value) override;
  TMorTransaction* GetUpdateTransaction() const { return dynamic_cast<TMorTransaction*>(FUpdateTransaction); }
  TMorDataSetOptions* GetOptions() const { return static_cast<TMorDataSetOptions*>(FOptions); }
  void SetOptions(TMorDataSetOptions* value) { FOptions->Assign(value); }

  // ---- engine objects ----
  void CreateIRecordSet() override;
  // The core's binding, then every edition option.
  void SetIRecordSet(TData* value) override;
  TDataSetServiceClass GetDataSetServiceClass() const override;
  // The core's part, then the key generator, mode and step go to the new service.
  void SetDataSetService(TDataSetService* value) override;
  TGDSRecordSet* GetGDSRecordSet() const { return FGDSRecordSet; }
  TGDSCommand* GetGDSCommand() const { return FGDSCommand; }
  TSQLParserClass GetParserClass() override { return TSQLParserClass::Of<TMorParser>(); }

  // ---- statement facts (none, 0 or empty without an engine object) ----
  isc_stmt_handle GetHandle() const { return FGDSCommand ? FGDSCommand->GetStmtHandle() : 0; }
  String GetPlan();
  String GetExplainPlan();
  // The server-side cursor name.
  String GetCursor();
  Word GetSQLType() const { return FGDSCommand ? FGDSCommand->GetSQLType() : Word(0); }
  Word GetSQLTypeEx() const { return FGDSCommand ? FGDSCommand->GetSQLTypeEx() : Word(0); }
  Integer GetRowsFetched() const;
  Integer GetRowsInserted();
  Integer GetRowsUpdated();
  Integer GetRowsDeleted();
  // Writes the call of a stored procedure into the SQL text, its parameters described.
  void CreateProcCall(const String& name) { FCommand->InternalCreateProcCall(name, true, false); }
  using TMemDataSet::GetActiveRecBuf;
  using TDataSet::SetModified;

  // ---- values of the current record (nil without an active record) ----
  using TMemDataSet::GetBlob;
  // Raises "Field is not BLOB" for a field that is no BLOB or is a memo held as a string.
  TMorBlob* GetBlob(const String& fieldName);
  // Raise "Field is not ARRAY" for any other field.
  TCustomMorArray* GetArray(const String& fieldName);
  TCustomMorArray* GetArray(TFieldDesc* fieldDesc);
  // Raises "Field type should be TimeTZ or TimeStampTZ" for any other field.
  TMorTimeStampTZ* GetTimeStampTZ(const String& fieldName);

  // ---- keys and names ----
  // The primary-key columns of a table, each preceded by a blank, and added to `list` when
  // given; empty for a table without one. Asks the server in the connection's internal
  // transaction (started and committed for it when not active).
  String QueryKeyFields(const String& tableName, TStrings* list = nullptr);
  // A table or column name as the system tables hold it: trimmed, outer double quotes removed,
  // upper-cased in dialect 1 and, unquoted, in dialect 3.
  String UnQuoteValue(const String& value);

  // ---- key generator ----
  const String& GetKeyGenerator() const { return FKeyGenerator; }
  // Trimmed; the service's generator takes it as its key sequence.
  void SetKeyGenerator(const String& value);
  TGeneratorMode GetGeneratorMode() const { return FGeneratorMode; }
  void SetGeneratorMode(TGeneratorMode value);
  Integer GetGeneratorStep() const { return FGeneratorStep; }
  void SetGeneratorStep(Integer value);

  // ---- BLOB parameter data ----
  TOnGetBlobData GetOnGetBlobData() const { return FOnGetBlobData; }
  // Binds the engine command's blob-data callback to GetBlobData (or clears it for none).
  void SetOnGetBlobData(TOnGetBlobData value);
  // The handler with the parameter of the descriptor's name.
  void GetBlobData(TParamDesc* paramDesc, Pointer& data, Word& size, TMorBlobMode& writeMode);

  // ---- fields ----
  using TCustomKyDataSet::GetFieldType;
  // An array column is an object (ADT) field while ComplexArrayFields is on.
  TFieldType GetFieldType(Word dataType) override;
  TStream* CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  // With key fields: the order of the local index, else of the SQL text's ORDER BY.
  TIndexDef* PSGetDefaultOrder() override;
  using TCustomKyDataSet::AssignFieldValue;
  // A memo held as a string, or a wide memo held as a wide string, goes as a string parameter.
  void AssignFieldValue(TKyParam* param, TField* field, bool old);

protected:
  void Notification(TComponent* component, TOperation operation) override;
  TKyDataSetOptions* CreateOptions() override;
  // A TMorSQL owned by the dataset.
  TCustomKySQL* CreateCommand() override;
  // Refuses non-cached blobs with client compression, then the core's open.
  void InternalOpen() override;
  // The same check; an array execution then takes the command's row and parameter counts.
  void InternalExecute(Integer iters, Integer offset) override;
  // Without StrictUpdate the command does not count rows while the core's part runs.
  void DoAfterExecute(bool result) override;
  void CheckCompressBlobs();
  String GetFieldFullName(TField* field) override { return field->GetFieldName(); }
  // Element names of an array shown as an object field: A[1], and A[1, 2] below it.
  String GetObjectFieldDefName(TFieldDef* parent, Integer index, TObjectType* objType) override;
  // The record store's field descriptor of a field name, which must have one of `types`.
  TFieldDesc* CheckFieldDataType(const String& fieldName, std::initializer_list<Word> types, const char16_t* message);
  void PushToService();

  String FKeyGenerator;
  TGeneratorMode FGeneratorMode = gmPost;
  Integer FGeneratorStep = 1;
  TOnGetBlobData FOnGetBlobData;
  TGDSRecordSet* FGDSRecordSet = nullptr;  // the core's record set, typed
  TGDSCommand* FGDSCommand = nullptr;      // its command
};

// ---- Query, table and stored procedure ----

// The query dataset; TMorQuery publishes its settings.
class TCustomMorQuery : public TCustomMorDataSet {
  PL_CLASS(TCustomMorQuery, TCustomMorDataSet)
public:
  using TCustomMorDataSet::TCustomMorDataSet;
};

class TMorQuery : public TCustomMorQuery {
  PL_CLASS(TMorQuery, TCustomMorQuery)
  PL_PUBLISHED(TMorQuery)
public:
  using TCustomMorQuery::TCustomMorQuery;
};

// A dataset over one table: its SELECT is generated from TableName (written through the
// dialect's quoting, so any name is one identifier) and OrderFields (trusted SQL of the
// application: a field list, never user input). A SQL text set by the application is used
// while it is not empty; a change of TableName, OrderFields or, without KeyFields, ReadOnly
// clears it.
class TCustomMorTable : public TCustomMorQuery {
  PL_CLASS(TCustomMorTable, TCustomMorQuery)
public:
  using TCustomMorQuery::TCustomMorQuery;

  const String& GetTableName() const { return FTableName; }
  void SetTableName(const String& value);
  const String& GetOrderFields() const { return FOrderFields; }
  // An open table is opened again in the new order.
  void SetOrderFields(const String& value);
  void SetReadOnly(bool value) override;

  // The generated SELECT when the SQL text is empty; raises "TableName must be defined".
  void PrepareSQL();
  void CheckSQL() override { PrepareSQL(); }
  String GetFinalSQL() override;
  void Prepare() override;
  void Execute(Integer iters, Integer offset) override;
  using TCustomMorQuery::Execute;
  bool SQLAutoGenerated() override { return true; }

  // Whether the table is in the database (an open table exists).
  bool Exists();
  // Deletes every row of the table.
  void EmptyTable();
  // Drops the table from the database; the dataset must be closed.
  void DeleteTable();

  String PSGetTableName() override { return FTableName; }
  void PSSetCommandText(const String& commandText) override;
  // A parameter list of another length selects by those parameters: each name becomes the
  // condition column = :parameter, both written through the dialect's quoting.
  void PSSetParams(TParams* params) override;

protected:
  void AssignTo(TPersistent* dest) override;
  void OpenCursor(bool infoQuery) override;
  bool IsLoading() const { return GetComponentState().Contains(csLoading); }

  String FTableName;
  String FOrderFields;
};

class TMorTable : public TCustomMorTable {
  PL_CLASS(TMorTable, TCustomMorTable)
  PL_PUBLISHED(TMorTable)
public:
  using TCustomMorTable::TCustomMorTable;
};

// A dataset over a stored procedure: opening calls it as "SELECT * FROM" (a selectable
// procedure), executing as "EXECUTE PROCEDURE"; switching between the two makes the call again
// with the parameters described by the server. Without update statements (its own or its
// UpdateObject's) insert, edit and delete are cancelled silently unless LocalUpdate is on.
class TMorStoredProc : public TCustomMorQuery {
  PL_CLASS(TMorStoredProc, TCustomMorQuery)
  PL_PUBLISHED(TMorStoredProc)
public:
  using TCustomMorQuery::TCustomMorQuery;

  const String& GetStoredProcName() const { return FStoredProcName; }
  void SetStoredProcName(const String& value);
  // The call text, unless it is already there for that form.
  void PrepareSQL(bool isQuery);
  // The executable form of the call first: a statement left in the selectable form by an
  // open would otherwise be opened again.
  void ExecProc() {
    PrepareSQL(false);
    Execute();
  }
  void Prepare() override;
  bool SQLAutoGenerated() override { return true; }
  void PSSetCommandText(const String& commandText) override;

protected:
  void AssignTo(TPersistent* dest) override;
  void DoBeforeInsert() override;
  void DoBeforeEdit() override;
  void DoBeforeDelete() override;
  void BeforeOpenCursor(bool infoQuery) override;
  void DoBeforeExecute() override;
  // Cancels the operation silently when there is no statement of that type to write it back.
  void CheckUpdateStatement(TStatementType type);

  String FStoredProcName;
};
