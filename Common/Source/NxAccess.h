// The abstract engine interface that every database edition implements: the engine connection,
// command, transaction and record set, parameter descriptors and the SQL dialect information.
//
// Components configure engine objects through SetProp/GetProp with the integer property ids
// below (the core's below 1000, an edition's from 1001). A class that does not know an id fails
// an assertion whose message is the id in decimal; an edition handles its own ids first and
// passes the rest to the inherited method.
//
// Ownership: a connection owns its internal transaction, its dialect object, its data type map,
// its option objects and the one idle internal command and record set it keeps for lending; a
// command owns its parameter descriptors, their occurrences in the text and its batch command; a
// record set owns its command. A parameter descriptor holds one reference of every shared object
// its value carries (see TParamDesc). Connections listed by a transaction are not owned by it.
//
// The class functions of a command kind (its parser, dialect and descriptor classes) live in a
// companion TNxCommandClass, reached through the connection's GetCommandClass.
//
// A base constructor cannot call the overrides of an edition, so the objects a connection makes
// through them (internal transaction, data type map) and a record set's command are made on
// first use; a descendant that connects calls Disconnect in its own destructor.
//
// Threads: everything runs on the component's thread, except that lending and taking back the
// internal command and record set is guarded by the connection's command lock, and a
// transaction's Lock serialises its users.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "KyConsts.h"
#include "NxCLRClasses.h"
#include "NxDataTypeMap.h"
#include "NxEncryption.h"
#include "NxMemData.h"
#include "NxParser.h"
#include "NxTypes.h"
#include "NxVio.h"
#include "PlCollections.h"
#include "PlDelegate.h"
#include "PlExceptions.h"
#include "PlStringList.h"
#include "PlSync.h"
#include "PlVariant.h"

class TNxCommand;
class TNxCommandClass;
class TNxConnection;
class TNxFieldDesc;
class TNxLoader;
class TNxMetaData;
class TNxRecordSet;
class TNxTransaction;
class TSQLInfo;

// ---- Property ids ----

inline constexpr Integer piUsername = 1, piPassword = 2, piServer = 3, piDisconnectMode = 4, piAutoCommit = 5,
                         piScanParams = 7, piSQLType = 8, piRowsAffected = 9, piUniDirectional = 10,
                         piFetchRows = 11, piFetchAll = 12, piLongStrings = 14, piFlatBuffers = 15,
                         piConvertEOL = 16, piIndexFieldNames = 17, piCompressBlobMode = 18,
                         piDisconnectedMode = 19, piDisableParamScan = 20, piQuoteNames = 21,
                         piIsolationLevel = 22, piTransactionReadOnly = 23, piDatabase = 24, piPort = 25,
                         piMaxStringSize = 26, piEnableBCD = 27, piEnableFMTBCD = 28, piOutParamsReady = 29,
                         piReadOnly = 30, piIsStoredProc = 31, piRowsAffectedOnOpen = 32, piLockFetchAll = 33,
                         piDefaultSortType = 34, piLastInsertId = 35, piFieldsAsString = 36,
                         piExtendedFieldsInfo = 37, piDefaultValues = 38, piFieldOrigins = 39,
                         piDescribeParams = 40, piRoAfterUpdate = 41, piEncryptedFields = 42,
                         piUuidWithBraces = 47, piUseHttp = 50, piHttpUrl = 51, piHttpUsername = 52,
                         piHttpPassword = 53, piHttpTrustServerCertificate = 54, piProxyHostname = 55,
                         piProxyPort = 56, piProxyUsername = 57, piProxyPassword = 58,
                         piProxySocksVersion = 59, piProxyResolveDNS = 60, piUseSSL = 61, piSSLCA = 62,
                         piSSLCert = 63, piSSLKey = 64, piSSLCipher = 65,
                         piSSLIgnoreServerCertificateValidity = 66, piSSLIgnoreServerCertificateConstraints = 67,
                         piSSLTrustServerCertificate = 68, piSSLIgnoreServerCertificateInsecurity = 69,
                         piIPVersion = 80, piFullRefresh = 81, piSetFieldsReadOnly = 82, piKeyFields = 83,
                         piUpdatingTable = 84, piKeySequence = 85, piPrefetchedFields = 86,
                         piLiveBlockOnSmartFetch = 87, piParamsProcessed = 88, piReserved89 = 89,
                         piUseUnicode = 90, piInsertAllSetFields = 91, piNonBlocking = 92, piBatchIters = 93,
                         piBatchOffset = 94, piUseBlankValues = 95;

// Fails the assertion of a property id that the class does not know: the message is the id in
// decimal. Declared to return the false of the property interface.
[[noreturn]] bool UnknownPropId(Integer prop, const char* file, int line);
#define NX_UNKNOWN_PROP(prop) ::UnknownPropId((prop), __FILE__, __LINE__)

// Writes one of the HTTP (50-54), proxy (55-60) or SSL (61-69) ids into its option object,
// which must exist; false for any other id.
bool SetSecureOptionProp(TSSLOptions* ssl, THttpOptions* http, TProxyOptions* proxy, Integer prop,
                         const Variant& value);

// The assertion of an operation that an edition must override.
#define NX_MUST_BE_OVERRIDED() ::AssertionFailed(SMustBeOverrided, __FILE__, __LINE__)

// ---- Shared types ----

enum TNxIsolationLevel : Byte { ilReadCommitted, ilReadUnCommitted, ilRepeatableRead, ilIsolated, ilSnapshot, ilCustom };
enum TFieldOrigins : Byte { foNone, foField, foTableAndField, foTableAliasAndField };

// The connection's error callback: the component decides whether the operation fails, whether
// to reconnect and whether to execute again, and names what was running.
using TErrorProc = TDelegate<void(Exception* E, bool& Fail, bool& Reconnect, bool& Reexecute,
                                  Integer ReconnectAttempt, TConnLostCause& ConnLostCause)>;
using TReconnectProc = TDelegate<void()>;
// Told of a reconnect that failed for good, with the error of the last attempt (nullptr when that
// attempt raised something that is no Exception).
using TReconnectErrorProc = TDelegate<void(Exception* ReconnectError)>;
using TInfoMessageProc = TDelegate<void(Exception* E)>;
using TGetPooledConnection = TDelegate<TNxConnection*()>;
using TNxErrorProc = TDelegate<void(Exception* E, bool& Fail)>;
using TBoolProc = TDelegate<void(bool Value)>;
using TReadParamsProc = TDelegate<void()>;

// Raised by a connection's error processing after a successful reconnect, to have the
// interrupted operation repeated.
class EFailOver : public Exception {
  PL_CLASS(EFailOver, Exception)
public:
  explicit EFailOver(TConnLostCause cause) : Exception(String()), FConnLostCause(cause) {}
  EFailOver(const EFailOver&) = default;

  TConnLostCause GetConnLostCause() const { return FConnLostCause; }

private:
  TConnLostCause FConnLostCause;
};

// Character that introduces a macro in SQL text.
extern Char MacroChar;
// Dialect rules without a parser class, for code that has no connection.
extern TSQLInfo* DefaultSQLInfo;

void NxAccessInitialization();
void NxAccessFinalization();

// ---- SQL dialect information ----

enum TIdentCase : Byte { icUpper, icLower, icMixed, icMixedCaseSensitive };

struct TSQLObjectInfo {
  String Name;
  String Schema;
  String Catalog;
  String DBLink;
  String Synonym;
  Byte Flag = 0;
};

class TNxTablesInfo;

// One table of a parsed statement.
class TNxTableInfo : public TObject {
  PL_CLASS(TNxTableInfo, TObject)
  PL_CONSTRUCTOR(TNxTableInfo, TNxTablesInfo*)
public:
  explicit TNxTableInfo(TNxTablesInfo* owner) : FOwner(owner) {}

  const String& GetTableName() const { return FTableName; }
  // Rebuilds the owner's name index unless an update is open.
  void SetTableName(const String& value);
  const String& GetTableAlias() const { return FTableAlias; }
  void SetTableAlias(const String& value);
  virtual String GetTableNameFull() { return FTableName; }
  virtual void SetTableNameFull(const String&) {}
  bool GetIsView() const { return FIsView; }
  void SetIsView(bool value) { FIsView = value; }
  Integer GetIndex() const { return FIndex; }

protected:
  friend class TNxTablesInfo;
  TNxTablesInfo* FOwner;
  Integer FIndex = -1;
  String FTableName;
  String FTableAlias;
  bool FIsView = false;
};

using TTableInfoClass = TClassRef<TNxTableInfo>;

// The tables of a parsed statement, with sorted indexes by name and by alias.
class TNxTablesInfo : public TObject {
  PL_CLASS(TNxTablesInfo, TObject)
public:
  explicit TNxTablesInfo(TTableInfoClass tableInfoClass);
  ~TNxTablesInfo() override;

  virtual void BeginUpdate() { ++FUpdateCount; }
  // Closes an update and rebuilds both indexes.
  virtual void EndUpdate();

  TNxTableInfo* Add();
  void Clear();
  TNxTableInfo* FindByName(const String& name) const;
  Integer IndexOf(const TNxTableInfo* item) const;
  Integer IndexByName(const String& name) const;
  Integer IndexByAlias(const String& alias) const;
  // The first table of that name whose alias is the given one or empty.
  TNxTableInfo* FindByNameAndAlias(const String& name, const String& alias) const;
  // Raises EListError "List index out of bounds (%d)" outside 0..Count-1.
  TNxTableInfo* GetItem(Integer index) const;
  // Ignored out of range; the old item is not freed.
  void SetItem(Integer index, TNxTableInfo* value);
  Integer GetCount() const { return static_cast<Integer>(FList.size()); }
  bool GetCaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);

private:
  friend class TNxTableInfo;
  bool SameName(const String& a, const String& b) const;
  void RebuildNames();
  void RebuildAliases();
  Integer IndexIn(const TStringList& index, const String& key, bool byAlias) const;

  bool FCaseSensitive = false;
  std::vector<TNxTableInfo*> FList;  // owned
  Integer FUpdateCount = 0;
  TTableInfoClass FTableInfoClass;
  TStringList FTableNameList;
  TStringList FTableAliasList;
};

// One item of a select list.
class TNxColumnInfo : public TObject {
  PL_CLASS(TNxColumnInfo, TObject)
public:
  String Name;
  String Table;
  Integer TableIndex = -1;
  String Expr;
  String Alias;
  bool Used = false;
  bool Described = false;
  bool Required = false;
};

class TNxColumnsInfo : public TNxObjectList {
  PL_CLASS(TNxColumnsInfo, TNxObjectList)
public:
  TNxColumnInfo* GetItem(Integer index) const { return static_cast<TNxColumnInfo*>(Get(index)); }
};

// The dialect answers of an edition. Quoting doubles a closing quote character inside a name,
// and a value counts as quoted only when its inner closing quotes are doubled, so that a name
// holding quote characters always comes back as one quoted identifier.
class TSQLInfo : public TObject {
  PL_CLASS(TSQLInfo, TObject)
  PL_CONSTRUCTOR(TSQLInfo, TSQLParserClass)
public:
  // A nil parser class leaves the statement parsers unusable.
  explicit TSQLInfo(TSQLParserClass parserClass) : FParserClass(parserClass) {}

  virtual void ParseExtColumnName(TSQLParser* parser, Integer& code, String& st);
  virtual bool FirstCharQuotesNeed(Char ch, TIdentCase identCase);
  virtual bool NextCharQuotesNeed(Char ch, TIdentCase identCase);
  virtual bool HasAsLexem() { return true; }
  virtual bool HasOnlyLexem() { return false; }
  virtual void ParseExtTableInfo(TSQLParser* parser, Integer& code, String& st, String& name);
  virtual Char LeftQuote() { return u'"'; }
  virtual Char RightQuote() { return u'"'; }
  virtual TIdentCase IdentCase() { return icMixed; }
  virtual bool ParamQuoteAllowed() { return true; }
  virtual Char ProcedureOverloadSeparator() { return u':'; }
  virtual bool IsCursorSQLType(Integer) { return false; }
  virtual bool DetectReturningSQLType() { return false; }
  virtual String Quote(const String& value, Char leftQuote, Char rightQuote);
  virtual String UnQuote(const String& value);
  virtual bool IsQuoted(const String& value);
  virtual bool QuotesNeeded(const String& value);
  virtual String NormalizeName(const String& value, bool quoteNames, bool unQuoteNames);
  virtual String NormalizeName(const String& value, Char leftQuote, Char rightQuote, bool quoteNames,
                               bool unQuoteNames);
  virtual void SplitObjectName(const String& name, TSQLObjectInfo& info);
  // The tables of the FROM list of the first SELECT.
  virtual void ParseTablesInfo(const String& sql, TNxTablesInfo* tablesInfo);
  // One column per item of the select list of the first SELECT, appended.
  virtual void ParseColumnsInfo(const String& sql, TNxColumnsInfo* columnsInfo);
  virtual String NamesFromList(TStrings* list, bool normalizedName, const String& delimiter);
  // Parts of `value` separated by "," or ";", trimmed, empty ones dropped.
  virtual void NamesToList(const String& value, TStrings* list, bool normalizedName);

  String Quote(const String& value) { return Quote(value, LeftQuote(), RightQuote()); }
  String QuoteIfNeed(const String& value) { return QuotesNeeded(value) ? Quote(value) : value; }
  // The value as an SQL string literal, single quotes doubled.
  static String ToStringConst(const String& value);
  TSQLParserClass GetParserClass() const { return FParserClass; }

protected:
  TSQLParserClass FParserClass;

private:
  std::unique_ptr<TSQLParser> CreateParser(const String& sql);
  void ParseTableList(TSQLParser& parser, Integer& code, String& st, TNxTablesInfo* tablesInfo, bool inBrackets);
  void ParseTableReference(TSQLParser& parser, Integer& code, String& st, TNxTablesInfo* tablesInfo);
};

using TSQLInfoClass = TClassRef<TSQLInfo>;

// ---- Parameter descriptors ----

enum TParamDirection : Byte { pdUnknown, pdInput, pdOutput, pdInputOutput, pdResult };

// One parameter of a statement. Its value is a scalar, a shared object, or the elements of an
// array of variants that the caller owns (array DML).
//
// References: a value slot (the descriptor's own value, or an element of the caller's array)
// holds one reference of the shared object it carries. Every write into a slot takes a
// reference of the object it stores and releases the one of the object it replaces; the
// descriptor releases its own slot's reference when it goes. An element's reference is
// released by whoever clears the element.
//
// With an encryptor, every value written is encrypted first; a value the encryptor refuses
// raises instead of being sent in clear.
class TParamDesc : public TObject {
  PL_CLASS(TParamDesc, TObject)
  PL_CONSTRUCTOR(TParamDesc)
public:
  TParamDesc() = default;
  ~TParamDesc() override;

  virtual void AllocBuffer() {}
  // Forgets a caller's array (the array itself is not touched).
  virtual void FreeBuffer();
  virtual bool GetItemNull(Integer index);
  // Only true acts: null for a scalar, a cleared blob or an Empty element for an array.
  virtual void SetItemNull(Integer index, bool value);
  virtual TSharedObject* GetItemObject(Integer index);
  virtual void SetItemObject(Integer index, TSharedObject* value);
  virtual Variant GetItemValue(Integer index);
  virtual void SetItemValue(Integer index, const Variant& value);
  // Name, types, direction, size and flags; not precision, scale, value or array size.
  virtual void Assign(TParamDesc* source);
  virtual void Clear();
  virtual Integer GetMinDefaultSize() { return 0; }
  // The connection's piMaxStringSize; 0 without a connection.
  virtual Integer GetMaxStringSize(TNxConnection* connection);
  virtual void SetDataType(Word value);
  virtual void SetSubDataType(Word value) { ChangeTypeSetting(FSubDataType, value); }
  virtual void SetParamType(TParamDirection value) { ChangeTypeSetting(FParamType, value); }
  virtual void SetArraySize(Integer value);
  virtual void SetSize(Integer value);
  virtual Variant GetValue() { return FData; }
  // A by-reference array of variants takes its elements as the value (SetValueArr).
  virtual void SetValue(const Variant& value);
  // Refers to the caller's array, which must outlive the use and not be resized meanwhile.
  virtual void SetValueArr(TVariantArray* valueArr);
  virtual void SetObjectArr(TVariantArray* valueArr) { SetValueArr(valueArr); }
  virtual Variant* GetItemPtr(Integer index);
  // Blob, Memo, WideMemo, Object.
  virtual bool IsObjectValue();
  virtual TSharedObject* GetObject();
  virtual void SetObject(TSharedObject* value);
  virtual bool GetNull() { return FIsNull; }
  virtual void SetNull(bool value);
  virtual void SetIsBound(bool value) { FIsBound = value; }
  virtual bool GetNational() { return FNational; }
  virtual void SetNational(bool value) { FNational = value; }
  virtual bool NeedAssignScalarValues() { return false; }
  virtual bool NeedAssignObjectValues() { return false; }

  TNxCommand* GetCommand() const { return FCommand; }
  void SetCommand(TNxCommand* value) { FCommand = value; }
  const String& GetName() const { return FName; }
  void SetName(const String& value) { FName = value; }
  Word GetDataType() const { return FDataType; }
  Word GetSubDataType() const { return FSubDataType; }
  TParamDirection GetParamType() const { return FParamType; }
  Integer GetArraySize() const { return FArraySize; }
  Integer GetSize() const { return FSize; }
  // Changes whenever the data type, sub type, direction or size changes (in a derived class
  // also what it adds to them), and only then.
  UInt64 GetTypeStamp() const { return FTypeStamp; }
  Integer GetPrecision() const { return FPrecision; }
  void SetPrecision(Integer value) { FPrecision = value; }
  Integer GetScale() const { return FScale; }
  void SetScale(Integer value) { FScale = value; }
  bool GetIsBound() const { return FIsBound; }
  bool GetConvertEOL() const { return FConvertEOL; }
  void SetConvertEOL(bool value) { FConvertEOL = value; }
  TSharedObject* GetParamObject() const { return FParamObject; }
  void SetParamObject(TSharedObject* value) { FParamObject = value; }
  const TEncryptionMethod& GetEncryptor() const { return FEncryptor; }
  void SetEncryptor(const TEncryptionMethod& value) { FEncryptor = value; }
  // Raises ERangeError "Array index out of range" unless 0 or below the array size.
  void CheckIndex(Integer index) const;
  // The encrypted value; Empty and Null pass unchanged.
  Variant EncryptValue(Word dataType, const Variant& value);
  // An encrypted copy of a blob, owned by the descriptor until the next call.
  TSharedObject* EncryptObject(Word dataType, TSharedObject* value);

protected:
  // Stores `value` into a slot under the reference rule above.
  static void StoreSlot(Variant& slot, const Variant& value) {
    if (VarType(slot) != varByRef && VarType(value) != varByRef)
      slot = value;
    else
      StoreObjectSlot(slot, value);
  }
  // StoreSlot where the slot or the value holds an object.
  static void StoreObjectSlot(Variant& slot, const Variant& value);
  // Stores `value`, encrypted when the descriptor has an encryptor, into a slot; without one,
  // no copy of the value is made on the way.
  void StoreValue(Variant& slot, const Variant& value) {
    if (FEncryptor)
      StoreSlot(slot, EncryptValue(FDataType, value));
    else
      StoreSlot(slot, value);
  }
  bool HoldsArray() const;
  // Writes a setting of GetTypeStamp, bumping the stamp when the value changes.
  template <class T> void ChangeTypeSetting(T& setting, T value) {
    if (setting == value) return;
    setting = value;
    ++FTypeStamp;
  }

  TNxCommand* FCommand = nullptr;
  String FName;
  Word FDataType = dtUnknown;
  Word FSubDataType = 0;
  TParamDirection FParamType = pdUnknown;
  Integer FSize = 0;
  Integer FPrecision = 0;
  Integer FScale = 0;
  Variant FData;
  bool FIsNull = true;
  bool FIsBound = true;
  bool FConvertEOL = false;
  bool FNational = false;
  TSharedObject* FParamObject = nullptr;  // not owned
  Integer FArraySize = 1;
  TEncryptionMethod FEncryptor;
  TBlob* FEncryptedBlob = nullptr;  // owned reference
  UInt64 FTypeStamp = 0;
};

using TParamDescClass = TClassRef<TParamDesc>;

// The owning list of a command's descriptors; names compare without regard to ASCII case.
class TParamDescs : public TNxObjectList {
  PL_CLASS(TParamDescs, TNxObjectList)
public:
  TParamDesc* GetItem(Integer index) const { return static_cast<TParamDesc*>(Get(index)); }
  TParamDesc* FindParam(const String& name) const;
  // Fails an assertion naming the parameter when no descriptor has that name.
  TParamDesc* ParamByName(const String& name) const;
};

// One occurrence of a parameter in a parsed text; positions of the marker count from 1.
class TKyParamInfo : public TCollectionItem {
  PL_CLASS(TKyParamInfo, TCollectionItem)
public:
  explicit TKyParamInfo(TCollection* collection) : TCollectionItem(collection) {}

  TNxFieldDesc* FieldDesc = nullptr;
  bool Old = false;
  String ParamName;
  TParamDirection ParamType = pdUnknown;
  TParamDesc* ParamRef = nullptr;
  WideStringBuilder* SB = nullptr;
  Integer StartPosition = 0;
  Integer EndPosition = 0;

protected:
  void AssignTo(TPersistent* dest) override;
};

// The occurrences are cleared and found again for every statement written: Clear keeps the
// items it takes out, and Add gives one of them back, with the values of a new item, before it
// makes another.
class TKyParamsInfo : public TCollection {
  PL_CLASS(TKyParamsInfo, TCollection)
public:
  TKyParamsInfo() : TCollection(TClassRef<TCollectionItem>::Of<TKyParamInfo>()) {}
  ~TKyParamsInfo() override;
  TKyParamInfo* GetItem(Integer index) const { return static_cast<TKyParamInfo*>(GetItems(index)); }
  TKyParamInfo* Add();
  void Clear();

private:
  std::vector<TKyParamInfo*> FSpare;  // owned; out of the collection
};

// ---- Command ----

enum TCommandType : Byte { ctUnknown, ctStatement, ctCursor };
enum TParsedSQLType : Byte {
  qtUnparsed, qtUnknown, qtSelect, qtCursor, qtInsert, qtUpdate, qtDelete, qtInsertReturning, qtUpdateReturning,
  qtExecuteBlock, qtCreate, qtDrop, qtCallProc, qtSelectProc, qtSelectInto, qtDeleteReturning, qtInsertOnConflict,
  qtUpdateOrInsert
};
enum TCursorState : Byte {
  csInactive, csOpen, csParsed, csPrepared, csBound, csExecuteFetchAll, csExecuting, csExecuted, csFetching,
  csFetchingAll, csFetched
};

// The value object of a server cursor that commands hand out and parameters carry.
class TNxCursor : public TSharedObject {
  PL_CLASS(TNxCursor, TSharedObject)
public:
  TNxCursor() = default;
};

// The class functions of a command kind and its constructor. Each command class has one
// instance; an edition derives its own and overrides at least Create and GetParserClass.
class TNxCommandClass {
public:
  TNxCommandClass() = default;
  TNxCommandClass(const TNxCommandClass&) = delete;
  TNxCommandClass& operator=(const TNxCommandClass&) = delete;
  virtual ~TNxCommandClass() = default;

  virtual TNxCommand* Create() const = 0;
  virtual TTableInfoClass GetTableInfoClass() const;
  virtual TSQLInfoClass GetSQLInfoClass() const;
  // Fails the assertion "Must be overrided"; an edition names its scanner.
  virtual TSQLParserClass GetParserClass() const;
  virtual TParamDescClass GetParamDescClass() const;
  virtual TClassRef<TNxMapRules> GetMapRulesClass() const;
};

class TNxCommand : public TObject {
  PL_CLASS(TNxCommand, TObject)
public:
  TNxCommand();
  ~TNxCommand() override;

  // The class functions of this command's kind.
  virtual const TNxCommandClass& GetCommandClass() const = 0;

  virtual TSQLInfo* CreateSQLInfo();
  // Called right after a parameter marker was written, the scanner after the name.
  virtual void CheckSQLParamType(WideStringBuilder* sb, TSQLParser* parser, TParamDesc* param);
  // Whether a colon followed by this lexem is a label rather than a parameter.
  virtual bool IsLabelSyntax(Integer code, Integer prevCode);
  virtual void CreateBatchCommand();
  virtual String GetBatchSQL(Integer iters, Integer offset);
  virtual Integer GetBatchIters(Integer iters) { return iters; }
  virtual bool NeedBatchTransaction() { return false; }
  virtual bool NeedBatchSavepoint() { return false; }
  virtual void InternalExecuteBatch(Integer iters, Integer offset);
  virtual void Prepare();
  virtual void Unprepare();
  virtual bool GetPrepared() = 0;
  virtual void Execute() = 0;
  // Runs Iters rows of the array parameters from Offset; a failure rolls back what the call
  // started (its transaction or savepoint) and raises again.
  virtual void ExecuteBatch(Integer iters, Integer offset);
  virtual void Close() {}
  virtual void SetConnection(TNxConnection* value) { FConnection = value; }
  virtual void SetTransaction(TNxTransaction*) {}
  virtual TNxTransaction* GetTransaction() { return nullptr; }
  virtual TCursorState GetCursorState() = 0;
  virtual void SetCursorState(TCursorState value) = 0;
  // Keeps the text and parses it into FSQL and the descriptors unless scanning is disabled.
  virtual void SetSQL(const String& value);
  // The text to send: parameter markers become "?" (with Params) or RenamePrefix + name.
  virtual String ParseSQL(const String& sql, TParamDescs* params, const String& renamePrefix);
  void ParseSQLType() { ParseSQLType(FSQL); }
  // Classifies a statement by its first lexem.
  virtual void ParseSQLType(const String& sql);
  virtual bool IsValidBatchSQL();
  virtual void CreateProcCall(const String& name, bool needDescribe, bool isQuery) = 0;
  virtual bool ForceCreateSPParams() { return false; }
  // The internal data types up to WideMemo.
  virtual bool IsAllowedArrayType(Word dataType) { return dataType <= dtWideMemo; }
  virtual TParamDesc* AddParam();
  virtual TNxCursor* GetCursor() { return nullptr; }
  virtual void SetCursor(TNxCursor* value);
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);
  virtual void BreakExec() {}

  TNxConnection* GetConnection() const { return FConnection; }
  // piQuoteNames without a variant.
  bool GetQuoteNames() const { return FQuoteNames; }
  // The connection's dialect object, or the command's own without a connection.
  TSQLInfo* GetSQLInfo();
  TNxCommand* GetBatchCommand() const { return FBatchCommand; }
  TNxCommand* GetBatchOwner() const { return FBatchOwner; }
  void ParseSQL() { FSQL = ParseSQL(FUserSQL, FParams, String()); }
  void ClearParams() { FParams->Clear(); }
  void AddParamPosition(const String& paramName, Integer startPosition, Integer endPosition, TParamDesc* param);

  const String& GetSQL() const { return FSQL; }
  const String& GetUserSQL() const { return FUserSQL; }
  TParsedSQLType GetParsedSQLType() const { return FParsedSQLType; }
  TParamDescs* GetParams() const { return FParams; }
  TKyParamsInfo* GetParamsInfo() const { return FParamsInfo; }
  TCommandType GetCommandType() const { return FCommandType; }
  void SetCommandType(TCommandType value) { FCommandType = value; }
  TObject* GetComponent() const { return FComponent; }
  void SetComponent(TObject* value) { FComponent = value; }
  const TBoolProc& GetAfterExecute() const { return FAfterExecute; }
  void SetAfterExecute(const TBoolProc& value) { FAfterExecute = value; }
  const TReadParamsProc& GetReadParams() const { return FReadParams; }
  void SetReadParams(const TReadParamsProc& value) { FReadParams = value; }
  bool GetTrimFixedChar() const { return FTrimFixedChar; }
  void SetTrimFixedChar(bool value) { FTrimFixedChar = value; }
  TCompressBlobMode GetCompressBlob() const { return FCompressBlob; }
  void SetCompressBlob(TCompressBlobMode value) { FCompressBlob = value; }
  // The iterations of the next execution (piBatchIters).
  Integer GetNextBatchIters() const { return FBatchIters; }
  // piBatchIters and piBatchOffset without variants, for the engine's own callers.
  void SetBatchRows(Integer iters, Integer offset) {
    FBatchIters = iters;
    FBatchOffset = offset;
  }
  Integer GetBatchOffset() const { return FBatchOffset; }
  Integer GetLastBatchIters() const { return FLastBatchIters; }
  Integer GetParamsProcessed() const { return FParamsProcessed; }
  bool GetExecuting() const { return FExecuting.load(); }
  void SetExecuting(bool value) { FExecuting.store(value); }

protected:
  // Handles the lexems after a colon; false when the colon is no parameter marker (the scanner
  // then stands after the lexem that followed it).
  virtual bool ParseSQLParam(WideStringBuilder& sb, TSQLParser& parser, TParamDescs* params, Char leftQuote,
                             Char rightQuote, const String& renamePrefix, Integer prevCode);
  std::unique_ptr<TSQLParser> CreateParser(const String& sql);
  // A new descriptor of the command's class in `params`: the command's own list through
  // AddParam, another list (a text parsed for someone else) directly.
  TParamDesc* AddParamTo(TParamDescs* params);
  // While a text is parsed into another list than the command's: the positions found go to a
  // list of their own, and the command keeps its own positions and statement type.
  class TForeignParse {
  public:
    TForeignParse(TNxCommand* command, TParamDescs* params);
    ~TForeignParse();
    TForeignParse(const TForeignParse&) = delete;
    TForeignParse& operator=(const TForeignParse&) = delete;

  private:
    TNxCommand* FCommand;
    TKyParamsInfo* FOwnPositions = nullptr;  // restored; nullptr: the command's own list
    TKyParamsInfo* FForeignPositions = nullptr;  // owned
    TParsedSQLType FOwnType = qtUnparsed;
  };

  TSQLInfo* FSQLInfo = nullptr;  // owned; only without a connection
  TNxCommand* FBatchOwner = nullptr;
  TNxCommand* FBatchCommand = nullptr;  // owned
  TObject* FComponent = nullptr;
  TNxConnection* FConnection = nullptr;
  TCommandType FCommandType = ctUnknown;
  String FSQL;
  String FUserSQL;
  TParsedSQLType FParsedSQLType = qtUnparsed;
  TParamDescs* FParams;
  TKyParamsInfo* FParamsInfo;
  bool FAutoCommit = false;
  TBoolProc FAfterExecute;
  // Smart fetch sets the text it sends and turns parameter scanning off while it sets its own.
  friend class TNxRecordSet;
  bool FScanParams = true;
  bool FDisableParamScan = false;
  bool FQuoteNames = false;
  bool FTrimFixedChar = false;
  TCompressBlobMode FCompressBlob = cbNone;
  bool FEnableBCD = false;
  bool FEnableFMTBCD = false;
  TReadParamsProc FReadParams;
  Integer FBatchIters = 1;
  Integer FBatchOffset = 0;
  Integer FLastBatchIters = 0;
  Integer FParamsProcessed = 0;
  // Read by another thread that cancels the running execution.
  std::atomic<bool> FExecuting{false};
};

// The class functions of a concrete command class C, derived from the companion class Base.
template <class C, class Base = TNxCommandClass> class TNxCommandClassOf : public Base {
public:
  TNxCommand* Create() const override { return new C(); }
};

// ---- Transaction ----

enum TNxTransactionAction : Byte { taCommit, taRollback };

// The connections of a transaction; not owned.
class TNxConnections : public TList {
  PL_CLASS(TNxConnections, TList)
public:
  TNxConnection* GetItem(Integer index) const { return static_cast<TNxConnection*>(Get(index)); }
};

class TNxTransaction : public TObject {
  PL_CLASS(TNxTransaction, TObject)
  PL_CONSTRUCTOR(TNxTransaction)
public:
  TNxTransaction();
  ~TNxTransaction() override;

  // False when the connection is listed already.
  virtual bool AddConnection(TNxConnection* connection);
  // False when the connection is not listed.
  virtual bool RemoveConnection(TNxConnection* connection);
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);
  virtual bool GetInTransaction() { return FActive; }
  virtual bool DetectInTransaction(bool) { return GetInTransaction(); }
  // Takes over the running state of a transaction object started elsewhere.
  virtual void AssignConnect(TNxTransaction* source);
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  virtual Int64 GetMultiTransactionID() { return 0; }
  virtual void CommitRetaining();
  virtual void RollbackRetaining();
  virtual void Savepoint(const String& name);
  virtual void ReleaseSavepoint(const String& name);
  virtual void RollbackToSavepoint(const String& name);
  // Forgets the running state without talking to the server (after a lost connection).
  virtual void Reset() { FActive = false; }
  virtual bool CanRestoreAfterFailover() { return false; }

  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }
  // Raise "Can't perform operation on inactive transaction" / "... on active transaction".
  void CheckActive();
  void CheckInactive();

  bool GetActive() const { return FActive; }
  TNxConnections* GetConnections() const { return FConnections; }
  TObject* GetComponent() const { return FComponent; }
  void SetComponent(TObject* value) { FComponent = value; }
  const TNxErrorProc& GetOnError() const { return FOnError; }
  void SetOnError(const TNxErrorProc& value) { FOnError = value; }
  TNxIsolationLevel GetIsolationLevel() const { return FIsolationLevel; }
  bool GetReadOnly() const { return FReadOnly; }
  bool GetNativeTransaction() const { return FNativeTransaction; }

protected:
  TCriticalSection FLock;
  bool FActive = false;
  TObject* FComponent = nullptr;
  TNxErrorProc FOnError;
  TNxConnections* FConnections;
  TNxIsolationLevel FIsolationLevel = ilReadCommitted;
  bool FReadOnly = false;
  bool FNativeTransaction = true;
};

using TNxTransactionClass = TClassRef<TNxTransaction>;

// ---- Record set ----

// The engine descriptor of one field: the database type the column has, the map rule and
// converter that present its value as another type, and its encryption.
class TNxFieldDesc : public TFieldDesc {
  PL_CLASS(TNxFieldDesc, TFieldDesc)
public:
  explicit TNxFieldDesc(const TDataClass& recordSetClass) : TFieldDesc(recordSetClass) {}

  // The mapped length and type while a converter presents the value, else the stored ones.
  Word GetMapLength() const override;
  Word GetMapDataType() const override;
  // Also copies the database type, the map rule and the mapping; not the table, encryption or
  // prefetch flags. The source must be an engine descriptor.
  void Assign(TFieldDesc* source) override;
  // Data fields only: with setFieldsReadOnly a field of another (or an unknown) table becomes
  // read-only; without it every field becomes writable and one of another table loses Required.
  virtual void SetFieldReadOnly(bool setFieldsReadOnly, TNxTableInfo* updatingTable);
  // The actual name quoted when quoteNames is set or the dialect needs quotes; cached per mode.
  virtual String ActualNameQuoted(TSQLInfo* sqlInfo, bool quoteNames);

  Word GetDBType() const { return FDBType; }
  void SetDBType(Word value) { FDBType = value; }
  Integer GetDBLength() const { return FDBLength; }
  void SetDBLength(Integer value) { FDBLength = value; }
  Integer GetDBScale() const { return FDBScale; }
  void SetDBScale(Integer value) { FDBScale = value; }
  bool GetIsImplicityPrefetched() const { return FIsImplicityPrefetched; }
  void SetIsImplicityPrefetched(bool value) { FIsImplicityPrefetched = value; }
  bool GetIsPrefetched() const { return FIsPrefetched; }
  void SetIsPrefetched(bool value) { FIsPrefetched = value; }
  TNxMapRule* GetMapRule() const { return FMapRule; }
  Integer GetMapScale() const { return FMapScale; }
  bool GetMapHasValueLen() const { return FMapHasValueLen; }
  TOnDemandConverter* GetOnDemandConverter() const { return FOnDemandConverter; }
  const TEncryptionMethod& GetEncryptor() const { return FEncryptor; }
  const TDecryptionMethod& GetDecryptor() const { return FDecryptor; }
  Integer GetEncryptState() const { return FEncryptState; }
  bool GetIsNational() const { return FIsNational; }
  void SetIsNational(bool value) { FIsNational = value; }
  TNxTableInfo* GetTableInfo() const { return FTableInfo; }
  void SetTableInfo(TNxTableInfo* value) { FTableInfo = value; }
  const String& GetDefaultExpr() const { return FDefaultExpr; }
  void SetDefaultExpr(const String& value) { FDefaultExpr = value; }

protected:
  friend class TNxRecordSet;
  Word FDBType = 0;
  Integer FDBLength = 0;
  Integer FDBScale = 0;
  bool FIsImplicityPrefetched = false;
  bool FIsPrefetched = false;
  TNxMapRule* FMapRule = nullptr;  // not owned
  Integer FMapLength = -1;
  Integer FMapScale = -1;
  bool FMapHasValueLen = false;
  TOnDemandConverter* FOnDemandConverter = nullptr;  // not owned
  TEncryptionMethod FEncryptor;
  TDecryptionMethod FDecryptor;
  Integer FEncryptState = -1;
  bool FIsNational = false;
  TNxTableInfo* FTableInfo = nullptr;  // not owned
  String FActualNameQuoted[2];
  String FDefaultExpr;
};

using TFieldDescArray = std::vector<TNxFieldDesc*>;

struct TKeyAndDataFields {
  TFieldDescArray KeyFieldDescs;
  TFieldDescArray DataFieldDescs;
};

using TSQLObjectsInfo = std::vector<TSQLObjectInfo>;

// Whether a record set fetches only keys first and full rows by key later, and which step of
// that it is in.
enum TSmartFetchState : Byte { sfNone, sfMetaInfo, sfKeyOnly, sfDataByKey };

// A failure of smart fetch: no key fields, a statement that is no SELECT, a row not found.
class ESmartFetchError : public Exception {
  PL_CLASS(ESmartFetchError, Exception)
public:
  using Exception::Exception;
  ESmartFetchError(const ESmartFetchError&) = default;
};

class TSmartFetchInfo;

// The SQL generator of the dataset that owns a record set, as the engine sees it: the statements
// of smart fetch and of the dataset's table operations. The component layer implements it.
class TSQLGenerator : public TObject {
  PL_CLASS(TSQLGenerator, TObject)
public:
  // A new generator of the same class, with a service of the same class, on the same record set.
  virtual TSQLGenerator* CloneGenerator() = 0;
  virtual String GenerateTableSQL(const String& tableName, const String& orderFields) = 0;
  virtual String GenerateRecCountSQL(bool useBaseSQL) = 0;
  virtual String GenerateSelectValues(const String& valuesList) = 0;
  virtual String GenerateEmptyTableSQL(const String& tableName) = 0;
  virtual String GenerateSmartFetchMetaInfoSQL() = 0;
  virtual String GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& prefetchedFields) = 0;
  virtual String GenerateSmartFetchDataByKeySQL(TSmartFetchInfo* smartFetchInfo, TKyParamsInfo* paramsInfo,
                                                PItemHeader firstItem, Integer rowCount) = 0;
  virtual void PrepareSmartFetchDataByKeySQL(const String& sql, TSmartFetchInfo* smartFetchInfo) = 0;
};

// What a record set keeps to fetch full rows by key: its own generator, the parameter
// occurrences of the user statement and that statement split around its WHERE condition.
// Owns the generator and the occurrence copy.
class TSmartFetchInfo : public TObject {
  PL_CLASS(TSmartFetchInfo, TObject)
public:
  TSmartFetchInfo() : FParamsInfo(new TKyParamsInfo) {}
  ~TSmartFetchInfo() override {
    delete FSQLGenerator;
    delete FParamsInfo;
  }

  TSQLGenerator* GetSQLGenerator() const { return FSQLGenerator; }
  // Takes ownership; the previous generator is freed.
  void SetSQLGenerator(TSQLGenerator* value) {
    if (value == FSQLGenerator) return;
    delete FSQLGenerator;
    FSQLGenerator = value;
  }
  bool GetGeneratedSmartFetchByKeySQL() const { return FGeneratedSmartFetchByKeySQL; }
  void SetGeneratedSmartFetchByKeySQL(bool value) { FGeneratedSmartFetchByKeySQL = value; }
  TKyParamsInfo* GetParamsInfo() const { return FParamsInfo; }

  TFieldDescArray KeyFieldDescs;
  // The statement up to its condition with the text that joins a new one, and the rest.
  String SqlBeforeWhere;
  String SqlAfterWhere;

private:
  TSQLGenerator* FSQLGenerator = nullptr;  // owned
  bool FGeneratedSmartFetchByKeySQL = false;
  TKyParamsInfo* FParamsInfo;  // owned
};

using TConnectProc = TDelegate<void()>;
using TBeforeFetchProc = TDelegate<void(bool& Cancel)>;
using TAfterFetchProc = TDelegate<void()>;
using TDataChangeProc = TDelegate<void()>;
using TGetSQLProc = TDelegate<String()>;
using TGetDBKeyListProc = TDelegate<String(const String& TableName, const String& IndexName)>;
using TFillExtFieldsInfoProc = TDelegate<void()>;
using TRequestFieldsInfoProc = TDelegate<void(TSQLObjectsInfo& Tables, TNxColumnsInfo* Columns)>;

// The engine record set: an in-memory record set that fills itself from a server cursor. It owns
// one command, executes it and fetches the rows block by block straight into the record blocks
// of its block manager; the edition transfers the rows (FetchBlock), this class links each
// fetched block into the item list.
//
// Record layout: the data slots of the fields (a dtWideString slot at an even offset), the null
// indicators, then the changed-field bits (one per field, only with piInsertAllSetFields), the
// encryption-state bits (one per encrypted field), and while smart fetch is on a fetch-state
// byte, a 32-bit reference-count index and the 8-byte item pointer; the size is rounded up to
// an even number.
//
// A unidirectional record set, and one whose cursor can fetch back, keeps a single block and
// refills it. A fetch holds the clone section of TData while clones exist; a clone fetches
// through its source.
class TNxRecordSet : public TMemData {
  PL_CLASS(TNxRecordSet, TMemData)
public:
  // Rows per fetch block when nobody sets piFetchRows, and the largest count a block holds.
  static constexpr Integer DefaultFetchRows = 25;
  static constexpr Integer MaxFetchRows = 65535;

  TNxRecordSet();
  ~TNxRecordSet() override;

  // Creates the edition's command and stores it with SetCommand.
  virtual void CreateCommand() = 0;
  virtual void SetCommand(TNxCommand* value) { FCommand = value; }
  virtual bool ExtFieldsInfoIsInternal() { return true; }
  virtual bool CanUseAllKeyFields() { return false; }
  virtual bool IdentityFieldIsData() { return false; }
  virtual void FillKeyFieldDescs(TFieldDescArray& keyFieldDescs, bool forceUseAllKeyFields);
  virtual void FillDataFieldDescs(TFieldDescArray& dataFieldDescs, bool forceUseAllFields);
  virtual Integer FindTableInfoBySimpleName(const String&) { return -1; }
  virtual void ApplyColumnsInfo(TNxColumnsInfo* columns, bool readFieldsFromServer, Integer defaultTable,
                                Integer asteriskCount);
  virtual void RequestFieldsInfo(TSQLObjectsInfo&, TNxColumnsInfo*) {}
  virtual bool NeedInitFieldsOnPrepare();
  virtual void AllocFetchBuffer() {}
  virtual void FreeFetchBuffer();
  virtual bool CanFetchBack() { return false; }
  virtual bool NeedInitFieldsOnFetch();
  virtual bool NeedUnPrepareAfterFetch() { return false; }
  virtual bool RequiredReInitFields() { return false; }
  // Unprepares and clears the prepared flag.
  virtual void Disconnect();
  // A batch when several rows or array parameters are asked for, else one execution.
  virtual void ExecCommand(Integer iters, Integer offset);
  virtual void DetectIdentityField();
  virtual void DetectKeyGeneratorField();
  virtual void ExecFetch(bool disableInitFields);
  virtual void FetchAll();
  // The fetch after an execution: every block under fetch-all or smart fetch (the one block of
  // a fetch by key), else the first.
  void FetchAfterExecute();
  // The next fetch raises "Query opening was canceled during data fetching".
  virtual void BreakFetch() { FWaitForFetchBreak = true; }
  virtual void WaitForFetch() {}
  virtual bool CanDisconnect();
  virtual bool RowsReturn() { return GetCommand()->GetCommandType() == ctCursor; }
  virtual void SetConnection(TNxConnection* value);
  virtual void SetTransaction(TNxTransaction* value);
  virtual void SetSQL(const String& value);
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);
  virtual bool IsCaseSensitive() { return true; }
  virtual TOnDemandConverter* GetMapOnDemandConverter(TNxFieldDesc* field, TNxMapRule*& mapRule);
  virtual TOnDemandConverter* GetMapOnDemandConverter(const String& fieldName, Word dataType, Word dbType,
                                                      Integer dbLength, Integer dbScale, TNxMapRule*& mapRule);
  virtual bool IsEncryptableDataType(Word dataType);
  virtual Word GetDecryptDataType(Word dataType) { return dataType; }

  // ---- Overrides of the record store ----
  void SetTrimFixedChar(bool value) override;
  void FreeData() override;
  // The store asks ReadsPlainly before the descriptors are made; the record set's answer depends
  // on them, so it is asked again once they are, and once a clone takes its source's.
  void InitFields() override;
  void BindData(TData* source) override;
  void InitRecordSize() override;
  void Prepare() override;
  void UnPrepare() override;
  bool IsFullReopen() override { return FSmartFetchState != sfNone; }
  // A light reopen executes again and keeps the field list; smart fetch opens anew.
  void Reopen() override;
  bool NeedConvertEOL() const override;
  TClassRef<TFieldDesc> GetFieldDescType() const override;
  void ClearFields() override;
  // A direct read (ReadsSlotDirectly) takes the null flag, the length and GetFieldData of the slot straight.
  void GetField(TFieldDesc* field, Pointer recBuf, Pointer dest, Word& destLen, bool needConvert,
                bool& isBlank) override;
  // Whether the store's read of the field comes down to its null flag, length word and the copy
  // of its slot: a laid-out record, no row waiting for its fetch by key, and a top-level data
  // field, neither blob nor object (text held in the string heap reads as text in the record),
  // that no converter maps, with no text the read trims or bytes it pads.
  // The store's plain reads (TData::IsPlainRead) bypass GetNull and GetField: only while smart
  // fetch is off, the record has null indicators and no converter maps a column. Asked again
  // whenever one of these changes.
  bool ReadsPlainly() const override;
  bool ReadsSlotDirectly(TNxFieldDesc* field, bool needConvert) const {
    if (FIndicatorItemSize <= 0 || FSmartFetchState == sfDataByKey || field->GetHasParent() ||
        field->GetFieldDescKind() != fdkData || field->GetIsBlob() || (needConvert && field->FOnDemandConverter))
      return false;
    const Word type = field->GetDataType();
    if (field->GetIsComplex() && type != dtExtString && type != dtExtWideString && type != dtExtVarBytes) return false;
    return !field->GetHasValueLen() || (type != dtBytes && !(field->GetFixed() ? FTrimFixedChar : FTrimVarChar));
  }
  using TData::GetFieldData;
  void GetFieldData(TFieldDesc* field, Pointer data, Word& dataLen, Pointer dest, bool needConvert) override;
  Pointer GetMappedDataBuf(TFieldDesc* field, Pointer data, Word& dataLen, Word& dataType, bool& hasParent,
                           bool& isFixed, bool& nativeBuffer) override;
  void PutFieldData(TFieldDesc* field, Pointer data, Pointer dataLenPtr, Pointer valuePtr, Word valueLen,
                    bool needConvert, bool noRounding = false) override;
  void SetNull(TFieldDesc* field, Pointer recBuf, bool value) override;
  bool GetChanged(TFieldDesc* field, Pointer recBuf) override;
  void SetChanged(TFieldDesc* field, Pointer recBuf, bool value) override;
  void InitRecord(Pointer recBuf) override;
  void GetNextRecord(Pointer recBuf) override;
  void GetPriorRecord(Pointer recBuf) override;
  void PutRecord(Pointer recBuf) override;
  void DeleteRecord() override;
  void FilterUpdated() override;
  void InitItem(PItemHeader item) override;
  void DeleteItem(PItemHeader item) override;
  // Raises "IndexFieldNames must be empty when UniDirectional is True" for a unidirectional set.
  void CheckIndexFields() override;
  void SetSortDefaults(TSortColumn* sortColumn) override;
  // One block; a clone fetches through its source.
  bool Fetch(bool fetchBack = false) override;
  // Fetches every row first.
  void SortItems() override;

  // ---- Command ----
  // The command, created on first use (with the tables' information and the type map).
  TNxCommand* GetCommand() { return FCommand && FTablesInfo && FDataTypeMap ? FCommand : CreateCommandParts(); }
  TNxConnection* GetConnection();
  TObject* GetComponent() { return GetCommand()->GetComponent(); }
  void SetComponent(TObject* value) { GetCommand()->SetComponent(value); }
  // Closes the cursor: state csInactive, command type unknown.
  void CloseCommand();
  // Closes the cursor of an executed statement and keeps the statement prepared (state
  // csPrepared), so that it runs again with other parameter values.
  virtual void CloseFetchedCursor();
  TTableInfoClass GetTableInfoClass();
  TNxMapRules* CreateDataTypeMap();
  void FreeCommand();

  // ---- Key and data fields ----
  void GetKeyFieldDescs(TFieldDescArray& keyFieldDescs, bool forceUseAllKeyFields = false);
  void GetDataFieldDescs(TFieldDescArray& dataFieldDescs, bool forceUseAllFields = false);
  void GetKeyAndDataFields(TKeyAndDataFields& keyAndDataFields, bool forceUseAllKeyFields);
  // The fields named in a ";"-separated list, in list order; a missing name raises "Field %s not
  // found" with checkFields, else it is skipped.
  void FillFieldDescs(TFieldDescArray& fieldDescs, const String& fieldNames, bool checkFields);
  void ClearCachedKeyFieldDescs();
  void ClearCachedFieldDescs();
  TNxTableInfo* GetUpdatingTableInfo();
  // Finds the updating table among the statement's tables (or adds it when the statement has
  // none); an unknown name raises "Wrong UpdatingTable value - table %s is unknown".
  void InitUpdatingTableIdx();
  void SetIdentityField(TNxFieldDesc* value) { FIdentityField = value; }
  void ClearKeyGeneratorField() { FKeyGeneratorField = nullptr; }
  void SetFieldsReadOnly();
  // The updating table, the origins of the columns and the identity field, once per open.
  void InitExtFieldsInfo();
  void GetExtFieldsInfo(const TRequestFieldsInfoProc& requestFieldsInfo);

  // ---- Mapping ----
  // The first rule: own field-name rules, the connection's field-name rules, own database-type
  // rules, the connection's database-type rules.
  TNxMapRule* GetMapRule(TNxFieldDesc* field);
  TNxMapRule* GetMapRule(const String& fieldName, Word dbType, Integer dbLength, Integer dbScale);
  TFetchConverter* GetMapFetchConverter(const String& fieldName, Word dbType, Integer dbLength, Integer dbScale);
  TFetchConverter* GetMapFetchConverter(Word dbType, Integer dbLength, Integer dbScale);
  TOnDemandConverter* GetMapOnDemandConverter(Word dataType, Word dbType, Integer dbLength, Integer dbScale,
                                              TNxMapRule*& mapRule);
  bool IsEqualDataTypes(TNxFieldDesc* field, TNxMapRule* mapRule);

  // ---- Encryption and changed-field bits ----
  bool FieldIsEncrypted(const String& fieldName);
  // Whether the record holds the plain text of a value that is stored encrypted.
  bool GetEncrypted(TNxFieldDesc* field, Pointer recBuf);
  void SetEncrypted(TNxFieldDesc* field, Pointer recBuf, bool value);
  // Decrypts the encrypted fields of a fetched item in place. A value the server holds
  // unencrypted, or one that does not decrypt, raises naming the field.
  void DecryptBuffer(PItemHeader item);
  String GetDataTypeName(TNxFieldDesc* field);
  void ClearChangedIndicators(Pointer recBuf);

  // ---- Per-record smart fetch data (fixed values while smart fetch is off) ----
  Byte GetFetchedStatus(Pointer recBuf);
  void SetFetchedStatus(Pointer recBuf, Byte value);
  Integer GetRefCountInd(Pointer recBuf);
  void WriteRefCountInd(Pointer recBuf, Integer value);
  PItemHeader GetItemFromRecBuf(Pointer recBuf);
  void WriteItemPtrIntoRecBuf(Pointer recBuf, PItemHeader item);
  Integer GetFetchStateSize() const { return FSmartFetchState != sfNone ? 1 : 0; }
  Integer GetRefCountSize() const { return FSmartFetchState != sfNone ? 4 : 0; }
  Integer GetItemPtrSize() const { return FSmartFetchState != sfNone ? 8 : 0; }

  // ---- Settings and state ----
  bool GetUniDirectional() const { return FUniDirectional; }
  Integer GetFetchRows() const { return FFetchRows; }
  bool GetFetchAll() const { return FFetchAll; }
  bool GetLockFetchAll() const { return FLockFetchAll; }
  bool GetLongStrings() const { return FLongStrings; }
  bool GetFlatBuffers() const { return FFlatBuffers; }
  bool GetReadOnly() const { return FReadOnly; }
  bool GetInsertAllSetFields() const { return FInsertAllSetFields; }
  const String& GetKeyFields() const { return FKeyFields; }
  const String& GetUpdatingTable() const { return FUpdatingTable; }
  const String& GetEncryptedFields() const { return FEncryptedFields; }
  const String& GetPrefetchedFields() const { return FPrefetchedFields; }
  bool GetNoCountData() const { return FNoCountData; }
  Integer GetLastRowsObtained() const { return FLastRowsObtained; }
  Integer GetChangedIndicatorOffset() const { return FChangedIndicatorOffset; }
  Integer GetEncryptStateOffset() const { return FEncryptStateOffset; }
  Integer GetFetchStateOffset() const { return FFetchStateOffset; }
  Integer GetRefCountOffset() const { return FRefCountOffset; }
  Integer GetItemPtrOffset() const { return FItemPtrOffset; }
  TSmartFetchState GetSmartFetchState() const { return FSmartFetchState; }
  // Every change of the state goes here, since ReadsPlainly depends on it.
  void SetSmartFetchState(TSmartFetchState value);
  // Both made with the command.
  TNxTablesInfo* GetTablesInfo();
  TNxMapRules* GetDataTypeMap();
  TNxEncryptor* GetEncryptor() const { return FEncryptor; }
  void SetEncryptor(TNxEncryptor* value) { FEncryptor = value; }
  TNxFieldDesc* GetIdentityField() const { return FIdentityField; }
  TNxFieldDesc* GetKeyGeneratorField() const { return FKeyGeneratorField; }
  TSQLGenerator* GetSQLGenerator() const { return FSQLGenerator; }
  void SetSQLGenerator(TSQLGenerator* value) { FSQLGenerator = value; }
  // The user statement kept while smart fetch replaces the command's text.
  const String& GetOriginalSQL() const { return FOriginalSQL; }

  const TBoolProc& GetAfterExecFetch() const { return FAfterExecFetch; }
  void SetAfterExecFetch(const TBoolProc& value) { FAfterExecFetch = value; }
  void SetAfterFetchAll(const TBoolProc& value) { FAfterFetchAll = value; }
  void SetOnBeforeFetch(const TBeforeFetchProc& value) { FOnBeforeFetch = value; }
  void SetOnAfterFetch(const TAfterFetchProc& value) { FOnAfterFetch = value; }
  void SetOnDataChanged(const TDataChangeProc& value) { FOnDataChanged = value; }
  void SetOnReopen(const TDataChangeProc& value) { FOnReopen = value; }
  void SetGetKeyValuesSQL(const TGetSQLProc& value) { FGetKeyValuesSQL = value; }
  void SetGetDBKeyList(const TGetDBKeyListProc& value) { FGetDBKeyList = value; }
  void SetFillExtFieldsInfo(const TFillExtFieldsInfoProc& value) { FFillExtFieldsInfo = value; }
  void SetOnConnectRequest(const TConnectProc& value) { FOnConnectRequest = value; }
  void SetOnDisconnectRequest(const TConnectProc& value) { FOnDisconnectRequest = value; }

protected:
  // Smart fetch fills the rest of a record after it is linked.
  bool CanKeepKeyColumn() const override { return FSmartFetchState == sfNone; }
  // Transfers up to the block's ItemCount rows into its records from item 0 on, in result order
  // (also when fetching back), and tells how many it wrote.
  virtual void FetchBlock(PBlockHeader block, bool fetchBack, Integer& rowsObtained);
  virtual void ProcessFetchedBlock(PBlockHeader, bool) {}
  virtual void ProcessNoResult(bool) {}
  // True absorbs an exception met while a block was filled or linked.
  virtual bool ProcessFetchedException(Exception*) { return false; }
  virtual bool FetchingAccessible(bool) { return true; }
  virtual bool InternalFetch(bool fetchBack);
  // Clears the object pointers of the block's records before they are filled.
  virtual void InitBlock(PBlockHeader block);
  virtual void InitFetchedBlock(PBlockHeader block, Integer rowsFetched, bool fetchBack);
  virtual void DoBeforeFetch(bool& cancel);
  virtual void DoAfterFetch();

  void InternalPrepare() override;
  void InternalUnPrepare() override;
  void InternalOpen(bool disableInitFields) override;
  void InternalClose() override;
  void InternalNotifyClonedData() override;
  void InternalInitFieldDescs() override;

  // Item `index` of a block.
  PItemHeader BlockItem(PBlockHeader block, Integer index) const {
    const NativeInt stride = TBlockManager::ItemHeaderSize + BlockMan->RecordSize;
    return reinterpret_cast<PItemHeader>(block->FirstItem()->Raw + index * stride);
  }
  // Releases the complex values of every record of the block; true when every complex slot of
  // its records is empty now (held in the string heap alone, each one freed or empty).
  bool ClearBlock(PBlockHeader block);
  // Links the fetched records of a block into the item list (a stand-alone block's only among
  // themselves) and frees the rest of its items.
  void CreateBlockStruct(PBlockHeader block, Integer rows, bool fetchBack, bool standAlone);
  // Describes the fields for the fetch that follows.
  void CheckFieldDescs();
  // GetCommand's first use: creates what is missing of the three.
  TNxCommand* CreateCommandParts();

  TNxCommand* FCommand = nullptr;  // owned
  TSQLGenerator* FSQLGenerator = nullptr;
  TFieldDescs* FTmpFields;  // owned
  bool FUniDirectional = false;
  Integer FFetchRows = DefaultFetchRows;
  bool FFetchAll = false;
  bool FLockFetchAll = false;
  TConnectProc FOnConnectRequest;
  TConnectProc FOnDisconnectRequest;
  bool FNoCountData = false;
  bool FLongStrings = true;
  bool FFlatBuffers = true;
  bool FExtendedFieldsInfo = false;
  bool FDefaultValues = false;
  TFieldOrigins FFieldOrigins = foNone;
  bool FReadOnly = false;
  bool FFullRefresh = false;
  bool FSetFieldsReadOnly = false;
  String FKeyFields;
  String FUpdatingTable;
  Pointer FFetchBuffer = nullptr;
  Integer FFetchBufferSize = 0;
  TBoolProc FAfterExecFetch;
  TBoolProc FAfterFetchAll;
  TBeforeFetchProc FOnBeforeFetch;
  TAfterFetchProc FOnAfterFetch;
  TDataChangeProc FOnDataChanged;
  TDataChangeProc FOnReopen;
  bool FWaitForFetchBreak = false;
  Integer FLastRowsObtained = 0;
  bool FInsertAllSetFields = false;
  bool FForceInitFieldsOnFetch = false;
  Integer FChangedIndicatorOffset = 0;
  bool FInFetching = false;
  // While InitBlock runs on a refilled block whose ClearBlock emptied every complex slot.
  bool FBlockSlotsEmpty = false;
  Integer FEncryptStateOffset = 0;
  Integer FFetchStateOffset = 0;
  Integer FRefCountOffset = 0;
  Integer FItemPtrOffset = 0;
  TConvertInfo FConvertInfo;
  TNxMapRules* FDataTypeMap = nullptr;  // owned
  TNxEncryptor* FEncryptor = nullptr;
  String FEncryptedFields;
  // Smart fetch.
  String FOriginalSQL;
  TSmartFetchState FSmartFetchState = sfNone;
  TGetSQLProc FGetKeyValuesSQL;
  String FPrefetchedFields;
  bool FLiveBlockOnSmartFetch = true;
  PBlockHeader FSmartFetchBlock = nullptr;  // owned, stand-alone
  PItemHeader FFirstFetchedItem = nullptr;
  // Tables, key and data fields.
  TNxTablesInfo* FTablesInfo = nullptr;  // owned
  bool FUpdTableIsArtificial = false;
  Integer FUpdatingTableInfoIdx = -1;
  TNxFieldDesc* FIdentityField = nullptr;
  bool FIdentityIsPartOfComplexPK = false;
  TNxFieldDesc* FKeyGeneratorField = nullptr;
  TGetDBKeyListProc FGetDBKeyList;
  TFillExtFieldsInfoProc FFillExtFieldsInfo;
  bool FExtFieldsInfoInited = false;
  TFieldDescArray FCachedKeyFieldDescs[2];
  bool FKeyFieldDescsIsCached[2] = {false, false};
  TFieldDescArray FCachedDataFieldDescs[2];
  bool FDataFieldDescsIsCached[2] = {false, false};

  // ---- Smart fetch (NxAccessRecordSetSmartFetch.cpp) ----
  // Open: the full field list is described, the keys (and the prefetched fields) of every row
  // are fetched, and the rest of a row is fetched by key, a window of up to FFetchRows rows at
  // a time, when a field that did not come with the keys is read. With the live block on, the
  // rows of the previous window go back to their keys when the next window is fetched, unless
  // a copy of the record (a dataset buffer) still holds them.
  //
  // References: a fetched item's record and the copies that share its values count their
  // holders in one entry of FItemRefCounts (the item's record is one holder while it is in the
  // live block); a copy of a record that was not fetched has an entry of its own. The values go
  // when the last holder lets go. A count is 32 bits wide, so holders never wrap it.
public:
  struct TItemRefCount {
    bool InUse = false;
    Cardinal Count = 0;
  };

  // Fetches the record's row when the field (nil: any) did not come with the keys.
  void CheckFetched(Pointer recBuf, TFieldDesc* field) override;
  bool GetNull(TFieldDesc* field, Pointer recBuf) override;
  // The object in the field's slot, after the row was fetched.
  TSharedObject* GetFieldObject(TFieldDesc* field, Pointer recBuf);
  void AddRef(Pointer recBuf) override;
  void ReleaseRef(Pointer recBuf, bool resync, bool withBlob) override;
  // Whether the field's value is there without fetching the row by key.
  bool IsFieldPrefetched(TNxFieldDesc* field) const;
  // Set while the dataset refreshes: the key fields then count as prefetched.
  void SetNotFetchPrefetchedFields(bool value) { FNotFetchPrefetchedFields = value; }
  Integer GetNewRefCountInd();
  void DisposeRefCountInd(Integer index);
  // The holders counted in an entry; 0 for an entry not in use.
  Cardinal GetRefCount(Integer index) const;

protected:
  virtual void SyncKeyFields(TFieldDescs* newFields, TFieldDescs* oldFields);
  virtual void SyncDataFields(TFieldDescs* newFields, TFieldDescs* oldFields);
  // The three steps of an open with smart fetch; a failure gives the command its SQL back.
  void OpenSmartFetch();
  // Puts the statement of the current step into the command.
  void SetSmartFetchSQL(PItemHeader firstItem, Integer count);
  // Takes the by-key parameters out of the command again.
  void ClearDataByKeyParams();
  // The command gets the user statement back (InternalClose and a failed open).
  void RestoreOriginalSQL();
  void FetchDataByKey(PItemHeader firstItem, Integer count);
  // Copies the rows fetched by key into their items; an item whose row did not come back is
  // marked as deleted on the server.
  void SyncBlocks(PItemHeader firstItem, Integer count);
  // Makes sure the item's row is fetched; a vanished item is replaced by its successor.
  void CheckIfFetchedItem(PItemHeader& item, bool& dataChanged);
  // The rows of the previous window go back to their keys.
  void ReleaseLiveBlock();
  // Frees the values of a record that did not come with the keys.
  void FreeFetchedValues(Pointer recBuf, bool withBlob);
  TItemRefCount* RefCountEntry(Integer index);
  // Drops a reference of an entry that recBuf alone holds; the last one frees its values.
  void ReleaseOwnReference(Pointer recBuf, Integer index, bool withBlob);
  // AddRef and ReleaseRef while the rows are fetched by key: through the counted entries. Apart,
  // so that the plain case takes no frame of theirs.
  void AddCountedRef(Pointer recBuf);
  void ReleaseCountedRef(Pointer recBuf, bool resync, bool withBlob);

  Integer FOriginalParamsCount = 0;
  bool FNotFetchPrefetchedFields = false;
  bool FDataFieldsWasSynchronized = false;
  TSmartFetchInfo* FSmartFetchInfo = nullptr;  // owned
  bool FIsFetchingDataByKey = false;
  std::vector<TItemRefCount> FItemRefCounts;
  Integer FLastItemRefInd = 0;

private:
  // The field's date temporary for a converter: its stored value in the converters' form.
  bool ReadDateTemporary(TNxFieldDesc* field, Pointer data, Byte* temp);
  void WriteDateTemporary(TNxFieldDesc* field, Pointer data, Byte* temp);
  void FillConvertInfo(TNxFieldDesc* field);
  // GetFieldData of a field with an on-demand converter; out of line, so that the plain read
  // stays short.
  [[gnu::noinline]] void GetConvertedFieldData(TNxFieldDesc* field, Pointer data, Word& dataLen, Pointer dest);
  // EDataMappingError naming the field, with the failing value (of valueType) as text.
  [[noreturn]] void RaiseMappingError(TNxFieldDesc* field, Pointer value, Word valueLen, Word valueType,
                                      TConvertStatus status);
  void InitMapping();
  void InitEncryption();
  // Splits a ";"-separated name list as the key and prefetch lists are read.
  void SplitFieldNames(const String& fieldNames, TStringList& names);
  void DecryptField(TNxFieldDesc* field, Byte* rec);
  // The next (previous) visible record, fetching blocks as the list runs out.
  void MoveToRecord(Pointer recBuf, bool forward);

  Integer FEncryptedFieldCount = 0;
};

using TNxRecordSetClass = TClassRef<TNxRecordSet>;

// ---- Connection ----

// An optional companion of a connection; no edition of this system makes one.
class TNxConnector : public TObject {
  PL_CLASS(TNxConnector, TObject)
public:
  explicit TNxConnector(TNxConnection* owner) : FOwner(owner) {}

  // A new plain exception with the message of E.
  virtual Exception* CloneException(Exception* e) { return new Exception(e->GetMessage()); }
  virtual String GetClientVersionFull() { return String(); }

protected:
  TNxConnection* FOwner;
  String FServerName;
  String FServerVersion;
  Integer FServerMajorVersion = 0;
  Integer FServerMinorVersion = 0;
};

class TNxConnection : public TObject {
  PL_CLASS(TNxConnection, TObject)
  PL_CONSTRUCTOR(TNxConnection)
public:
  TNxConnection();
  ~TNxConnection() override;

  virtual TSQLInfo* CreateSQLInfo();
  virtual TNxMapRules* CreateDataTypeMap();
  virtual const TNxCommandClass& GetInternalCommandClass() { return GetCommandClass(); }
  virtual bool CheckCommand(TNxCommand*) { return true; }
  virtual void InitCommandProp(TNxCommand*) {}
  virtual bool CheckRecordSet(TNxRecordSet*) { return true; }
  // Flat buffers off, long strings and fetch-all on.
  virtual void InitRecordSetProp(TNxRecordSet* recordSet);
  virtual const TNxCommandClass& GetCommandClass() = 0;
  virtual TNxRecordSetClass GetRecordSetClass() = 0;
  virtual TNxTransactionClass GetTransactionClass() = 0;
  // The edition's metadata reader (NxMetaData).
  virtual TClassRef<TNxMetaData> GetMetaDataClass() = 0;
  // The edition's bulk loader (NxLoader.h).
  virtual TClassRef<TNxLoader> GetLoaderClass() = 0;
  virtual TClassRef<TNxMapRules> GetMapRulesClass() { return GetCommandClass().GetMapRulesClass(); }
  // Raises "Operation is not supported by the database".
  virtual TDBObject* CreateObject(Word dataType, TNxTransaction* transaction);
  // Offers an error to the error callback and reconnects (and has the operation repeated by
  // raising EFailOver) as the callback decides; nested errors are not processed.
  virtual void DoError(Exception* e, bool& fail);
  // Takes the tick count of the connect and makes the connection valid; editions connect first.
  virtual void Connect(const String& connectString);
  virtual void Disconnect() = 0;
  virtual void Ping() = 0;
  virtual void Assign(TNxConnection* source);
  virtual void AssignConnect(TNxConnection* source) = 0;
  // Created on first use, of the edition's transaction class, with this connection added.
  virtual TNxTransaction* GetInternalTransaction();
  virtual void SetIsolationLevel(TNxIsolationLevel value) { FIsolationLevel = value; }
  virtual void SetUsername(const String& value) { FUsername = value; }
  virtual void SetPassword(const String& value) { FPassword = value; }
  virtual void SetServer(const String& value) { FServer = value; }
  virtual void CheckIsValid() = 0;
  // Hands a pooled connection back to its pool, cut loose from its component (error callback
  // and component cleared); the pool may destroy it. Fails an assertion without a pool.
  void ReturnToPool();
  virtual String GetServerVersion() = 0;
  virtual String GetServerVersionFull() = 0;
  virtual String GetClientVersion() = 0;
  virtual TNxConnector* GetConnector() { return nullptr; }
  virtual bool CanChangeDatabase() { return true; }
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);

  bool GetConnected() const { return FConnected; }
  void SetConnected(bool value);
  const String& GetUsername() const { return FUsername; }
  const String& GetPassword() const { return FPassword; }
  const String& GetServer() const { return FServer; }
  TSQLInfo* GetSQLInfo();
  // Created on first use by CreateDataTypeMap.
  TNxMapRules* GetDataTypeMap();
  TNxCommand* CreateCommand();
  TNxRecordSet* CreateRecordSet();
  // Lend the idle internal object (or a new one); Release keeps one idle and frees the rest.
  TNxCommand* GetCommand();
  void ReleaseCommand(TNxCommand*& command);
  TNxRecordSet* GetRecordSet();
  void ReleaseRecordSet(TNxRecordSet*& recordSet);
  void ExecuteSQL(const String& sql);
  // The open record set, or nil (and the record set taken back) when it holds no record.
  TNxRecordSet* OpenRecordSet(const String& sql);

  const TErrorProc& GetOnError() const { return FOnError; }
  void SetOnError(const TErrorProc& value) { FOnError = value; }
  const TInfoMessageProc& GetOnInfoMessage() const { return FOnInfoMessage; }
  void SetOnInfoMessage(const TInfoMessageProc& value) { FOnInfoMessage = value; }
  const TReconnectErrorProc& GetOnReconnectError() const { return FOnReconnectError; }
  void SetOnReconnectError(const TReconnectErrorProc& value) { FOnReconnectError = value; }
  const TReconnectProc& GetOnReconnectSuccess() const { return FOnReconnectSuccess; }
  void SetOnReconnectSuccess(const TReconnectProc& value) { FOnReconnectSuccess = value; }
  const TGetPooledConnection& GetGetPooledConnection() const { return FGetPooledConnection; }
  void SetGetPooledConnection(const TGetPooledConnection& value) { FGetPooledConnection = value; }
  Cardinal GetConnectionTime() const { return FConnectionTime; }
  bool GetIsValid() const { return FIsValid; }
  void SetIsValid(bool value) { FIsValid = value; }
  bool GetNativeConnection() const { return FNativeConnection; }
  TObject* GetPool() const { return FPool; }
  void SetPool(TObject* value) { FPool = value; }
  Integer GetPoolVersion() const { return FPoolVersion; }
  void SetPoolVersion(Integer value) { FPoolVersion = value; }
  TObject* GetComponent() const { return FComponent; }
  void SetComponent(TObject* value) { FComponent = value; }
  bool GetAdditional() const { return FAdditional; }
  void SetAdditional(bool value) { FAdditional = value; }
  bool GetAutoCommit() const { return FAutoCommit; }
  bool GetConvertEOL() const { return FConvertEOL; }
  bool GetDisconnectedMode() const { return FDisconnectedMode; }
  TNxIsolationLevel GetIsolationLevel() const { return FIsolationLevel; }
  bool GetEnableBCD() const { return FEnableBCD; }
  bool GetEnableFMTBCD() const { return FEnableFMTBCD; }
  bool GetUuidWithBraces() const { return FUuidWithBraces; }
  bool GetInProcessError() const { return FInProcessError; }
  bool GetReconnected() const { return FReconnected; }
  TSortType GetDefaultSortType() const { return FDefaultSortType; }
  TNxIOHandler* GetIOHandler() const { return FIOHandler; }
  void SetIOHandler(TNxIOHandler* value) { FIOHandler = value; }
  THttpOptions* GetHttpOptions() const { return FHttpOptions; }
  TProxyOptions* GetProxyOptions() const { return FProxyOptions; }
  TSSLOptions* GetSSLOptions() const { return FSSLOptions; }

protected:
  TErrorProc FOnError;
  TInfoMessageProc FOnInfoMessage;
  TReconnectErrorProc FOnReconnectError;
  // The end of DoError after a reconnect that failed for good.
  void ReportReconnectError(Exception* e, const std::exception_ptr& reconnectError);
  void ReportToCallback(Exception* reconnectError);
  TReconnectProc FOnReconnectSuccess;
  Cardinal FConnectionTime = 0;
  TSQLInfo* FSQLinfo = nullptr;          // owned
  TNxMapRules* FDataTypeMap = nullptr;   // owned
  TGetPooledConnection FGetPooledConnection;
  bool FAdditional = false;
  TNxCommand* FCommand = nullptr;        // owned, idle
  TNxRecordSet* FRecordSet = nullptr;    // owned, idle
  TCriticalSection FCommandLock;
  TNxTransaction* FInternalTransaction = nullptr;  // owned
  bool FConnected = false;
  bool FNativeConnection = true;
  String FUsername;
  String FPassword;
  String FServer;
  String FDatabase;
  bool FAutoCommit = false;
  bool FConvertEOL = false;
  bool FIsValid = true;
  TObject* FPool = nullptr;
  Integer FPoolVersion = 0;
  TObject* FComponent = nullptr;
  bool FDisconnectedMode = false;
  TNxIsolationLevel FIsolationLevel = ilReadCommitted;
  bool FEnableBCD = false;
  bool FEnableFMTBCD = false;
  bool FUuidWithBraces = true;
  bool FInProcessError = false;
  bool FReconnected = false;
  TSortType FDefaultSortType = stCaseSensitive;
  TNxIOHandler* FIOHandler = nullptr;  // not owned
  THttpOptions* FHttpOptions;          // owned
  TProxyOptions* FProxyOptions;        // owned
  TSSLOptions* FSSLOptions;            // owned
};

using TNxConnectionClass = TClassRef<TNxConnection>;
