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
  // The hooks of TMorSQLMonitor.
  const TKySQLMonitorClass* SQLMonitorClass() override;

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
  // Once per connection until it disconnects, while connected: the character-set table is
  // refreshed from this connection's server (Mor::GetCharsetList).
  void InitializeCharsets();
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
  const TKyFieldTypeMap& GetFieldTypeMapClass() override;
  bool IsMultipleTransactionsSupported() override { return true; }
  TConnectDialogClass ConnectDialogClass() override;
  void SetIConnection(TNxConnection* value) override;
  // Pooling and connection strings (MorAccessPooling.cpp): the edition's pool key, manager and
  // keywords.
  TNxConnectionParametersClass GetConnectionParametersClass() override;
  const TNxConnectionPoolManagerClass* GetConnectionPoolingManagerClass() override;
  std::unique_ptr<TConnectionStringBuilder> CreateConnectionStringBuilder() override;

protected:
  friend class TMorConnectionOptions;
  friend class TMorSSLConnectionOptions;
  friend class TMorTransaction;  // completes the loading of a connection streamed connected
  void AssignTo(TPersistent* dest) override;
  void DoConnect() override;
  void DoDisconnect() override;
  // The internal SQL component commits its work (ExecSQL, ExecProc) while AutoCommit is on.
  void CheckCommand() override;
  void SetBaseConnectionProps(TNxConnection* connection) override;
  void SetConnectionProps(TNxConnection* connection) override;
  String InternalGetServer() override { return GetConnectProps().Server; }
  void AssignConnectOptions(TCustomKyConnection* source) override;
  // The core's part, then every setting the key compares, the SSL settings included.
  void SetConnectionParameters(TNxConnectionParameters* key) override;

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
  // The hooks of TMorSQLMonitor.
  const TKySQLMonitorClass* SQLMonitorClass() override;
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

// ---- Parameters, field classes, arrays and blob stream ----
//
// The value kinds the framework does not know, as parameters and fields: BLOBs with sub type
// and character set (TMorBlob), ARRAY values (TCustomMorArray), TIME and TIMESTAMP WITH TIME ZONE
// (TMorTimeStampTZ) and the row identifier DB_KEY. A parameter or a record holds one reference
// of its value object; array and zoned fields read the object through the 8-byte handle the
// record keeps for it.

// The edition's field types, beyond the framework's enumeration.
inline constexpr TFieldType ftMorArray = static_cast<TFieldType>(110);
inline constexpr TFieldType ftMorDbKey = static_cast<TFieldType>(111);
inline constexpr TFieldType ftMorTimeTZEx = static_cast<TFieldType>(112);
inline constexpr TFieldType ftMorTimeStampTZEx = static_cast<TFieldType>(113);
inline constexpr TFieldType ftMorTimeTZ = static_cast<TFieldType>(114);
inline constexpr TFieldType ftMorTimeStampTZ = static_cast<TFieldType>(115);
// The core's shared-object type code that parameters pass through.
inline constexpr TFieldType ftMorSharedObject = static_cast<TFieldType>(108);

// Memo parameters make UTF8 BLOBs of UTF-16 text (initially false).
extern std::atomic<bool> UnicodeMemoParameters;

class TMorParams;

// A parameter with the edition's value objects. Its connection and transaction are those its
// SQL component uses (none without one, or while they have no engine objects yet); the objects
// it makes are bound to their engine objects.
class TMorParam : public TKyParam {
  PL_CLASS(TMorParam, TKyParam)
public:
  explicit TMorParam(TCollection* collection) : TKyParam(collection) {}

  // ftADT, ftArray and ftMorArray.
  static bool IsArrayDataType(TFieldType dataType);
  bool IsArray() { return IsArrayDataType(GetDataType()); }
  // True for ftMorSharedObject, for 112 to 115, and for any type while the parameter itself
  // is of an array type; otherwise the core's answer.
  bool IsSharedObjectDataType(TFieldType dataType) override;

  TMorConnection* GetConnection();
  TMorTransaction* GetTransaction();

  // An unknown type becomes ftBlob; nil unless the type is ftBlob, ftMemo or ftWideMemo. The
  // setter makes a parameter of another type ftBlob.
  TMorBlob* GetAsIbBlob();
  void SetAsIbBlob(TMorBlob* value);
  // An unknown type becomes ftMorArray; nil unless the type is an array type.
  TCustomMorArray* GetAsArray();
  void SetAsArray(TCustomMorArray* value);
  // An unknown type becomes the getter's type; nil unless the parameter is of that type. The
  // setters make the parameter of their type.
  TMorTimeStampTZ* GetAsTimeTZEx() { return GetZoned(ftMorTimeTZEx); }
  void SetAsTimeTZEx(TMorTimeStampTZ* value) { SetObjectRef(ftMorTimeTZEx, value); }
  TMorTimeStampTZ* GetAsTimeStampTZEx() { return GetZoned(ftMorTimeStampTZEx); }
  void SetAsTimeStampTZEx(TMorTimeStampTZ* value) { SetObjectRef(ftMorTimeStampTZEx, value); }
  TMorTimeStampTZ* GetAsTimeTZ() { return GetZoned(ftMorTimeTZ); }
  void SetAsTimeTZ(TMorTimeStampTZ* value) { SetObjectRef(ftMorTimeTZ, value); }
  TMorTimeStampTZ* GetAsTimeStampTZ() { return GetZoned(ftMorTimeStampTZ); }
  void SetAsTimeStampTZ(TMorTimeStampTZ* value) { SetObjectRef(ftMorTimeStampTZ, value); }

  using TKyParam::SetBlobData;
  // `size` bytes from `buffer` as the BLOB value.
  void SetBlobData(const void* buffer, Integer size);

  // The core's size for the string and bytes types, 0 for every other type.
  Integer GetSize() override;
  // Arrays give and take their text form ("(1; 2; 3)"; empty while null), zoned values theirs
  // (with the zone's name). A text written into a bytes or fixed-text parameter keeps its type.
  String GetAsString() override;
  void SetAsString(const String& value) override;
  // Arrays give and take the variant array of their elements, zoned values their text (both
  // Null when null). A by-reference variant of a shared object becomes the parameter's object.
  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& value) override;
  bool GetIsNull() override;
  // Arrays and zoned values: true makes the object null, false leaves it as it is.
  void SetIsNull(bool value) override;
  void Clear() override;
  TKyParamValueClass GetParamValueClass() override;
  // By type: a TMorBlob (text sub type for memos; Unicode and UTF8 for wide memos, and for
  // memos while UnicodeMemoParameters is on), a TMorArray or a TMorTimeStampTZ of the zoned
  // type; the core's object for the rest.
  TSharedObject* CreateObject() override;

protected:
  bool IsZoned() const;
  // Whether the value is a plain one of a single-valued parameter of this very class, which
  // the core's steps (no descendant's) keep as it is: no array, zoned or blob type.
  bool HoldsPlainValue();
  TMorTimeStampTZ* GetZoned(TFieldType dataType);
  // The value object of an array or zoned parameter, made when missing.
  TCustomMorArray* ParamArray();
  TMorTimeStampTZ* ParamZoned();

private:
  // Whether the object is of this very class, not a descendant's. An object's class does not
  // change, so the answer is kept; it is first asked after construction, when the class is known.
  bool IsOwnClass();
  enum class TClassKind : Byte { Unknown, Own, Descendant };
  TClassKind FClassKind = TClassKind::Unknown;
};

// One row of a parameter's values for array execution; a zoned setter takes the row's object.
class TMorParamValue : public TKyParamValue {
  PL_CLASS(TMorParamValue, TKyParamValue)
public:
  explicit TMorParamValue(TKyParam* param) : TKyParamValue(param) {}

  // Each requires the parameter's type to be its own (an unknown type takes it; another raises
  // "The parameter has different data type").
  void SetAsTimeTZEx(TMorTimeStampTZ* value) { SetZoned(ftMorTimeTZEx, value); }
  void SetAsTimeStampTZEx(TMorTimeStampTZ* value) { SetZoned(ftMorTimeStampTZEx, value); }
  void SetAsTimeTZ(TMorTimeStampTZ* value) { SetZoned(ftMorTimeTZ, value); }
  void SetAsTimeStampTZ(TMorTimeStampTZ* value) { SetZoned(ftMorTimeStampTZ, value); }
  // The row's object, made when missing.
  TMorTimeStampTZ* GetAsTimeStampTZ();

private:
  void SetZoned(TFieldType dataType, TMorTimeStampTZ* value);
};

// The parameters of the edition's SQL components.
class TMorParams : public TKyParams {
  PL_CLASS(TMorParams, TKyParams)
public:
  explicit TMorParams(TPersistent* owner = nullptr);

  TMorParam* GetItems(Integer index) const { return static_cast<TMorParam*>(TKyParams::GetItems(index)); }
  void SetItems(Integer index, TMorParam* value) { TCollection::SetItems(index, value); }
  TMorParam* operator[](Integer index) const { return GetItems(index); }
  TMorParam* FindParam(const String& name) const { return static_cast<TMorParam*>(TKyParams::FindParam(name)); }
  TMorParam* ParamByName(const String& name) const { return static_cast<TMorParam*>(TKyParams::ParamByName(name)); }
};

// A DB_KEY column: shown as its bytes read four at a time, each group a little-endian 32-bit
// number in 8 upper-case hexadecimal digits (bytes after the last whole group are not shown);
// empty when null.
class TMorDbKeyField : public TBytesField {
  PL_CLASS(TMorDbKeyField, TBytesField)
public:
  explicit TMorDbKeyField(TComponent* owner) : TBytesField(owner) {}
  // Also the display and edit text.
  String GetAsString() override;
};

// An ARRAY column; every value access goes to the record's array object (none: empty, null,
// size 0, not modified; a null array reads as the empty text and Null).
class TMorArrayField : public TField {
  PL_CLASS(TMorArrayField, TField)
public:
  explicit TMorArrayField(TComponent* owner);

  TCustomMorArray* GetAsArray();
  String GetAsString() override;
  // Parses the text into the array, then marks the field's data changed. The display and
  // edit text are this text.
  void SetAsString(const String& value) override;
  Variant GetAsVariant() override;
  Integer GetDataSize() override;
  Integer GetSize() override { return GetDataSize(); }
  bool GetModified();
  bool GetIsNull() override;

protected:
  void CheckTypeSize(Integer) override {}
  // The variant array into the array, marked changed as a text is; without an array the value
  // is dropped.
  void SetVarValue(const Variant& value) override;
  // Runs `write` on the record's array (nothing without one) and marks the field changed.
  template <class F> void WriteArray(F write);
};

// A TIMESTAMP WITH TIME ZONE column; the three descendants are the time and the extended forms.
// Writes go to the record's zoned object and then write its reference back, so that the
// record store sees the change; without an object they do nothing. Date-times are the
// machine's local time. Form files carry "DataType", which a field reads back as its own
// class's type whatever integer it holds.
class TMorTimeStampTZField : public TField {
  PL_CLASS(TMorTimeStampTZField, TField)
public:
  explicit TMorTimeStampTZField(TComponent* owner);

  TMorTimeStampTZ* GetAsTimeStampTZ();
  bool GetIsNull() override;
  TDateTime GetAsDateTime() override;
  void SetAsDateTime(TDateTime value) override;
  TSQLTimeStamp GetAsSQLTimeStamp() override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  TSQLTimeStampOffset GetAsSQLTimeStampOffset() override;
  void SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value) override;
  // The value with its zone's name; writing the empty text clears the field.
  String GetAsString() override;
  void SetAsString(const String& value) override;
  Variant GetAsVariant() override;

protected:
  void DefineProperties(TFiler* filer) override;
  virtual void ReadDataType(TReader* reader);
  void WriteDataType(TWriter* writer);
  void ReadOwnType(TReader* reader, TFieldType type);
  // A SQL timestamp through SetAsSQLTimeStamp, any other string through SetAsString; any other
  // variant raises EConvertError "Cannot convert type".
  void SetVarValue(const Variant& value) override;
  // Runs `write` on the record's object and writes the reference back.
  template <class F> void WriteZoned(F write);
};

class TMorTimeTZField : public TMorTimeStampTZField {
  PL_CLASS(TMorTimeTZField, TMorTimeStampTZField)
public:
  explicit TMorTimeTZField(TComponent* owner);

protected:
  void ReadDataType(TReader* reader) override;
};

class TMorTimeStampTZExField : public TMorTimeStampTZField {
  PL_CLASS(TMorTimeStampTZExField, TMorTimeStampTZField)
public:
  explicit TMorTimeStampTZExField(TComponent* owner);

protected:
  void ReadDataType(TReader* reader) override;
};

class TMorTimeTZExField : public TMorTimeStampTZField {
  PL_CLASS(TMorTimeTZExField, TMorTimeStampTZField)
public:
  explicit TMorTimeTZExField(TComponent* owner);

protected:
  void ReadDataType(TReader* reader) override;
};

// The array of an application, bound to the table and column of an array field of an edition
// dataset (the field's dataset must be one).
class TMorArray : public TCustomMorArray {
  PL_CLASS(TMorArray, TCustomMorArray)
public:
  using TCustomMorArray::TCustomMorArray;
  TMorArray(isc_db_handle dbHandle, isc_tr_handle trHandle, TField* field);
  TMorArray(TGDSConnection* connection, TGDSTransaction* transaction, TField* field);

  // The field type of the element type.
  TFieldType GetItemType() const;
  // ftString, ftSmallint, ftInteger, ftBoolean, ftFloat, ftDate, ftTime or ftDateTime; any
  // other type raises "Data type is not supported" and leaves the descriptor as it was.
  void SetItemType(TFieldType value);
};

// The blob stream of the edition's datasets.
class TMorBlobStream : public TBlobStream {
  PL_CLASS(TMorBlobStream, TBlobStream)
public:
  using TBlobStream::TBlobStream;
};

// ---- Type maps, character sets and unit start-up ----

// The edition's rows of the map between storage data types and field types: arrays (37) and
// the four zoned types (102-105), DB_KEY (111) to bytes; the fixed-length strings (5, 6) and
// the rest are TCustomMorFieldTypeMap's.
class TMorFieldTypeMap : public TCustomMorFieldTypeMap {
public:
  static const TMorFieldTypeMap& ClassInfo();
  TFieldType GetFieldType(Word dataType) const override;
  Word GetDataType(TFieldType fieldType, Word subDataType) const override;
};

// The core's field type names and the four zoned types, for the map-rule editors.
class TMorFieldTypeInfos : public TFieldTypeInfos {
  PL_CLASS(TMorFieldTypeInfos, TFieldTypeInfos)
public:
  TMorFieldTypeInfos();
};

// A rule that may select a character set by id, or by name (looked up once, when the rules are
// written to the engine).
class TMorCharsetMapRule : public TKyMapRule {
  PL_CLASS(TMorCharsetMapRule, TKyMapRule)
public:
  explicit TMorCharsetMapRule(TCollection* owner) : TKyMapRule(owner) {}

  // -1: to be looked up by name.
  Integer GetCharsetID() const { return FCharsetID; }
  void SetCharsetID(Integer value) { FCharsetID = value; }
  const String& GetCharsetName() const { return FCharsetName; }
  void SetCharsetName(const String& value) { FCharsetName = value; }

protected:
  // Into another TMorCharsetMapRule the character set too.
  void AssignTo(TPersistent* dest) override;

  Integer FCharsetID = -1;
  String FCharsetName;
};

// What both rule lists of the edition do; `connection` gives the connection whose server may
// know a character-set name (nil: the table as it is).
namespace mor_access {
void AddCharsetRule(TKyMapRules& rules, Word dbType, Integer charsetID, TFieldType fieldType, bool ignoreErrors);
void AddCharsetRule(TKyMapRules& rules, Word dbType, const String& charsetName, TFieldType fieldType,
                    bool ignoreErrors);
// Clears `rules` and writes every rule into it in list order, character sets included; a name
// unknown to the table raises "Invalid charset: %s" (the rules before it stay written).
void WriteCharsetRules(TKyMapRules& source, TNxMapRules* rules, TMorConnection* connection);
}  // namespace mor_access

class TMorConnectionMapRules : public TKyConnectionMapRules {
  PL_CLASS(TMorConnectionMapRules, TKyConnectionMapRules)
public:
  explicit TMorConnectionMapRules(TMorConnection* connection);

  void AddCharsetRule(Word dbType, Integer charsetID, TFieldType fieldType, bool ignoreErrors = false) {
    mor_access::AddCharsetRule(*this, dbType, charsetID, fieldType, ignoreErrors);
  }
  void AddCharsetRule(Word dbType, const String& charsetName, TFieldType fieldType, bool ignoreErrors = false) {
    mor_access::AddCharsetRule(*this, dbType, charsetName, fieldType, ignoreErrors);
  }
  void WriteTo(TNxMapRules* rules) override { mor_access::WriteCharsetRules(*this, rules, FMorConnection); }

private:
  TMorConnection* FMorConnection;
};

class TMorDataSetMapRules : public TKyDataSetMapRules {
  PL_CLASS(TMorDataSetMapRules, TKyDataSetMapRules)
public:
  explicit TMorDataSetMapRules(TCustomKyDataSet* dataSet);

  void AddCharsetRule(Word dbType, Integer charsetID, TFieldType fieldType, bool ignoreErrors = false) {
    mor_access::AddCharsetRule(*this, dbType, charsetID, fieldType, ignoreErrors);
  }
  void AddCharsetRule(Word dbType, const String& charsetName, TFieldType fieldType, bool ignoreErrors = false) {
    mor_access::AddCharsetRule(*this, dbType, charsetName, fieldType, ignoreErrors);
  }
  // The dataset's connection, when it has one, may look the names up on its server.
  void WriteTo(TNxMapRules* rules) override;

private:
  TCustomKyDataSet* FMorDataSet;
};

namespace Mor {
// Refreshes the process-wide character-set table from the connection's server when it is
// connected to another server or database than the table was last read from (names already
// known keep their ids), then fills `list` (may be nil) with every name in table order. The
// table's lock is held throughout, so a second caller waits for the query.
void GetCharsetList(TMorConnection* connection, TStrings* list);
// True for blob and memo fields of the framework.
bool IsLargeDataTypeUsed(TField* field);
// Registers the six field classes, each unless a class of its name is registered already.
void RegisterFieldClasses();
}  // namespace Mor

// ---- SQL command, update SQL, metadata and data source ----

// The SQL command of the edition, for statements without a result set; also the internal
// command of the edition's datasets and connection. Its engine command is a TGDSCommand, which
// gets DescribeParams (40) and QueryRowsAffected (1012) whenever it is bound and when they
// change. Its parameters are TMorParams, its type map TMorFieldTypeMap. Without a Connection it
// uses DefConnection while UseDefConnection is on; without a Transaction it reads through its
// connection's DefaultTransaction.
class TMorSQL : public TCustomKySQL {
  PL_CLASS(TMorSQL, TCustomKySQL)
  PL_PUBLISHED(TMorSQL)
public:
  explicit TMorSQL(TComponent* owner);
  ~TMorSQL() override;

  void CreateICommand() override;
  void SetICommand(TNxCommand* value) override;
  TCustomKyConnection* UsedConnection() override;
  // Nil when the transaction is of another edition.
  TMorTransaction* GetTransaction() override;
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
  TMorParams* GetParams() const { return static_cast<TMorParams*>(FParams); }
  TMorParam* FindParam(const String& name) const { return GetParams()->FindParam(name); }
  TMorParam* ParamByName(const String& name) const { return GetParams()->ParamByName(name); }
  TMorTransaction* GetMorTransaction() { return GetTransaction(); }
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
  // TMorFieldTypeMap, with a connection or without.
  const TKyFieldTypeMap& GetFieldTypeMapClass() override;

protected:
  // A TMorParams.
  TKyParams* CreateParamsObject(TPersistent* owner) override;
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
  // Nil when the transaction is of another edition.
  TMorTransaction* GetTransaction() const override;
  void SetTransaction(TKyTransaction* value) override;
  TMorTransaction* GetMorTransaction() const { return GetTransaction(); }
  void SetMorTransaction(TMorTransaction* value) { SetTransaction(value); }
};

// The data source of the edition: the framework's, under the edition's name.
class TMorDataSource : public TDataSource {
  PL_CLASS(TMorDataSource, TDataSource)
public:
  using TDataSource::TDataSource;
};

// The field encryptor of the edition: the core's, under the edition's name, with its published
// properties.
class TMorEncryptor : public TNxEncryptor {
  PL_CLASS(TMorEncryptor, TNxEncryptor)
public:
  using TNxEncryptor::TNxEncryptor;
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
  // A table component's fields take its TableName (foTableAndField) or their table's alias
  // (foTableAliasAndField) before the field name, when there is one; other datasets the core's
  // rule.
  void SetFieldOrigin(TField* field, TNxFieldDesc* fieldDesc) override;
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
  // Nil when the update object is of another edition.
  TMorUpdateSQL* GetUpdateObject() const { return dynamic_cast<TMorUpdateSQL*>(FUpdateObject); }
  void SetUpdateObject(TMorUpdateSQL* value) { TCustomKyDataSet::SetUpdateObject(value); }
  // The internal command's parameters.
  TMorParams* GetParams() const { return static_cast<TMorParams*>(TCustomKyDataSet::GetParams()); }
  TMorParam* FindParam(const String& name) const { return GetParams()->FindParam(name); }
  TMorParam* ParamByName(const String& name) const { return GetParams()->ParamByName(name); }
  TMorDataSetOptions* GetOptions() const { return static_cast<TMorDataSetOptions*>(FOptions); }
  void SetOptions(TMorDataSetOptions* value) { FOptions->Assign(value); }
  TMorDataSetMapRules* GetDataTypeMap() const { return static_cast<TMorDataSetMapRules*>(FDataTypeMap); }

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
  // TMorFieldTypeMap, with a connection or without.
  TFieldTypeMapClass GetFieldTypeMapClass() const override;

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
  // The DB_KEY column is a field of type ftMorDbKey, its size the column's length.
  TFieldType GetFieldType(TFieldDesc* fieldDesc, Integer& size, Integer& precision, Integer& scale) override;
  TStream* CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  // With key fields: the order of the local index, else of the SQL text's ORDER BY.
  TIndexDef* PSGetDefaultOrder() override;
  using TCustomKyDataSet::AssignFieldValue;
  // A memo held as a string, or a wide memo held as a wide string, goes as a string parameter.
  void AssignFieldValue(TKyParam* param, TField* field, bool old);

protected:
  void Notification(TComponent* component, TOperation operation) override;
  TKyDataSetOptions* CreateOptions() override;
  TKyDataSetMapRules* CreateDataTypeMap() override;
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
  Integer GetFieldDefSize(TFieldType fieldType, Integer size) override;
  // The edition's field classes of its field types.
  using TCustomKyDataSet::GetFieldClass;
  TClassRef<TField> GetFieldClass(TFieldType fieldType, Word dataType) override;
  void CheckFieldCompatibility(TField* field, TFieldDef* fieldDef) override;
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
