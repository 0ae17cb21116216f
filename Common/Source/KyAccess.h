// The data access components that applications hold: the connection component with its option
// objects and map rules, the transaction component, the core's database error, the parameters of
// statements, and the SQL dataset with its options and the SQL command component it holds.
//
// Settings flow down: a component stores a changed setting and pushes it at once to its engine
// object (SetProp with a property id) when that exists; every setting is pushed again when an
// engine object is created. Settings that only act on a new connect (user name, password,
// server, pooling, disconnected mode, I/O handler, map rules) disconnect first; SSL settings are
// refused while connected.
//
// Failover: an operation that may be repeated after a reconnect pushes its cause on the
// connection's operation stack (PushOperation/PopOperation in a protected block). An engine error
// reaches the connection's DoError, which decides whether to reconnect and repeat. Work of a
// transaction is never dropped silently: a lost connection while a transaction holds uncommitted
// statements raises EKyError (STransactionLost) instead of repeating the last statement alone.
//
// Ownership: a connection owns its option objects, map rules, internal transaction and an engine
// connection it created (a pooled one goes back to its pool); a transaction owns its engine
// transaction unless it shares the engine connection's internal one. Connections and transactions
// list each other without owning. A dataset owns its SQL command component, option objects, map
// rules, encryption settings, conditions, update-SQL lists and engine record set (which owns the
// engine command); it is a client of its connection and follows its transactions and encryptor by
// free notification. A parameter holds one reference of each shared value object it keeps.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "KyConsts.h"
#include "NxAccess.h"
#include "NxConnectionPool.h"
#include "NxConnectionString.h"
#include "NxMemDS.h"
#include "NxMetaData.h"
#include "NxServerEnumerator.h"
#include "PlComponent.h"
#include "PlConnection.h"
#include "PlFields.h"
#include "PlFilers.h"
#include "PlParams.h"
#include "PlRegistry.h"
#include "PlStringList.h"
#include "PlSync.h"
#include "PlTypInfo.h"

class TCustomKyConnection;
class TCustomKyDataSet;
class TCustomKySQL;
class TKyParam;
class TKyDataSetService;
class TKyDataSetUpdater;
class TKyTransaction;
class TKyMetaData;
class TKyConditions;
class TKyEncryption;

// ---- Errors ----

// Editions derive their client errors from EKyError; the connection's failover asks it whether
// the connection is gone (IsFatalError) or a key was violated (IsKeyViolation).
class EKyError : public EDatabaseError {
  PL_CLASS(EKyError, EDatabaseError)
public:
  EKyError(Integer errorCode, const String& message) : EDatabaseError(message), FErrorCode(errorCode) {}
  EKyError(const EKyError&) = default;

  // The server's error code.
  Integer GetErrorCode() const { return FErrorCode; }
  // The component whose operation failed, set by whoever raises the error; nullptr when unknown.
  // Not owned.
  TComponent* GetComponent() const { return FComponent; }
  void SetComponent(TComponent* component) { FComponent = component; }

  // False here; editions answer True for errors that mean the connection is lost.
  virtual bool IsFatalError() const { return false; }
  virtual bool IsKeyViolation() const { return false; }

protected:
  Integer FErrorCode;
  TComponent* FComponent = nullptr;
};

// ---- SQL monitor ----

// The class notices of a SQL monitor class, one function per notice. A component names its
// monitor with SQLMonitorClass; nullptr sends no notices. TKySQLMonitorClassOf<M> builds the
// table of a class M with these static members.
struct TKySQLMonitorClass {
  bool (*HasMonitor)();
  void (*DBConnect)(TObject*, Integer&, bool);
  void (*DBDisconnect)(TObject*, Integer&, bool);
  void (*DBError)(Exception*);
  void (*ObjectDestroyed)(TObject*);
  void (*CustomMessage)(TObject*, const String&);
  void (*TRStart)(TObject*, Integer&, bool);
  void (*TRCommit)(TObject*, Integer&, bool);
  void (*TRRollback)(TObject*, Integer&, bool);
  void (*TRCommitRetaining)(TObject*, Integer&, bool);
  void (*TRRollbackRetaining)(TObject*, Integer&, bool);
  void (*TRSavepoint)(TObject*, const String&, Integer&, bool);
  void (*TRReleaseSavepoint)(TObject*, const String&, Integer&, bool);
  void (*TRRollbackToSavepoint)(TObject*, const String&, Integer&, bool);
  void (*PoolMessage)(TObject*, const String&, bool, bool);
  // Statements: sender, final SQL, parameters (TParams), caption, message id, before.
  void (*SQLExecute)(TObject*, const String&, TObject*, const String&, Integer&, bool);
  void (*SQLPrepare)(TObject*, const String&, TObject*, Integer&, bool);
  void (*SQLUnprepare)(TObject*, const String&, TObject*, Integer&, bool);
};

template <class M> const TKySQLMonitorClass* TKySQLMonitorClassOf() {
  static constexpr TKySQLMonitorClass table{&M::HasMonitor,        &M::DBConnect,       &M::DBDisconnect,
                                            &M::DBError,           &M::ObjectDestroyed, &M::CustomMessage,
                                            &M::TRStart,           &M::TRCommit,        &M::TRRollback,
                                            &M::TRCommitRetaining, &M::TRRollbackRetaining, &M::TRSavepoint,
                                            &M::TRReleaseSavepoint, &M::TRRollbackToSavepoint, &M::PoolMessage,
                                            &M::SQLExecute,        &M::SQLPrepare,      &M::SQLUnprepare};
  return &table;
}

// ---- Failover ----

enum TRetryMode : Byte { rmRaise, rmReconnect, rmReconnectExecute };

struct TFailOverOperation {
  TConnLostCause Operation = clUnknown;
  bool AllowFailOver = false;
};
using TOperationsStack = std::vector<TFailOverOperation>;

using TKyConnectionErrorEvent = TDelegate<void(TObject* Sender, EKyError* E, bool& Fail)>;
using TKyConnectionLoginEvent = TDelegate<void(TCustomKyConnection* Connection, TStrings* LoginParams)>;
using TConnectionLostEvent =
    TDelegate<void(TObject* Sender, TComponent* Component, TConnLostCause ConnLostCause, TRetryMode& RetryMode)>;
using TKyTransactionErrorEvent = TDelegate<void(TObject* Sender, EKyError* E, bool& Fail)>;

// ---- Options ----

// Behaviour switches of a connection. DisconnectedMode, DefaultSortType, EnableBCD, EnableFMTBCD
// and UuidWithBraces reach an existing engine connection at once.
class TKyConnectionOptions : public TPersistent {
  PL_CLASS(TKyConnectionOptions, TPersistent)
  PL_PUBLISHED(TKyConnectionOptions)
public:
  explicit TKyConnectionOptions(TCustomKyConnection* owner) : FOwner(owner) {}

  bool GetKeepDesignConnected() const { return FKeepDesignConnected; }
  void SetKeepDesignConnected(bool value) { FKeepDesignConnected = value; }
  bool GetDisconnectedMode() const { return FDisconnectedMode; }
  // A different value disconnects the owner first.
  void SetDisconnectedMode(bool value);
  bool GetLocalFailover() const { return FLocalFailover; }
  void SetLocalFailover(bool value) { FLocalFailover = value; }
  TSortType GetDefaultSortType() const { return FDefaultSortType; }
  void SetDefaultSortType(TSortType value);
  bool GetEnableBCD() const { return FEnableBCD; }
  void SetEnableBCD(bool value);
  bool GetEnableFMTBCD() const { return FEnableFMTBCD; }
  void SetEnableFMTBCD(bool value);
  bool GetAllowImplicitConnect() const { return FAllowImplicitConnect; }
  void SetAllowImplicitConnect(bool value) { FAllowImplicitConnect = value; }
  bool GetUuidWithBraces() const { return FUuidWithBraces; }
  void SetUuidWithBraces(bool value);

protected:
  friend class TKyAccessUtils;
  // Everything but DefaultSortType.
  void AssignTo(TPersistent* dest) override;
  void Push(Integer prop, const Variant& value);

  bool FKeepDesignConnected = true;
  bool FDisconnectedMode = false;
  bool FLocalFailover = false;
  TSortType FDefaultSortType = stCaseSensitive;
  bool FEnableBCD = false;
  bool FEnableFMTBCD = false;
  bool FAllowImplicitConnect = true;
  bool FUuidWithBraces = true;
  TCustomKyConnection* FOwner;
};

// The pool settings of a connection; read when the pool key is built.
class TPoolingOptions : public TPersistent {
  PL_CLASS(TPoolingOptions, TPersistent)
  PL_PUBLISHED(TPoolingOptions)
public:
  explicit TPoolingOptions(TCustomKyConnection* owner) : FOwner(owner) {}

  Integer FPoolId = 0;
  Integer FMinPoolSize = 0;
  Integer FMaxPoolSize = 100;
  Integer FConnectionLifetime = 0;
  bool FValidate = false;

protected:
  void AssignTo(TPersistent* dest) override;
  TCustomKyConnection* FOwner;
};

// One engine setting: a property id and its value.
struct TKyPropValue {
  Integer Prop;
  Variant Value;
};
using TKyPropValues = std::vector<TKyPropValue>;

// The SSL settings of a connection (created only when the edition names their class). Changes are
// refused while the owner is connected. GetProps lists every setting with its engine id; it is
// what reaches both the pool key and a new engine connection, so an edition that adds settings
// extends GetProps and they travel the same way.
class TKyConnectionSSLOptions : public TPersistent {
  PL_CLASS(TKyConnectionSSLOptions, TPersistent)
  PL_PUBLISHED(TKyConnectionSSLOptions)
  PL_CONSTRUCTOR(TKyConnectionSSLOptions, TCustomKyConnection*)
public:
  explicit TKyConnectionSSLOptions(TCustomKyConnection* owner) : FOwner(owner) {}

  const String& GetCipherList() const { return FCipherList; }
  void SetCipherList(const String& value) { SetText(FCipherList, value, piSSLCipher); }
  const String& GetCACert() const { return FCACert; }
  void SetCACert(const String& value) { SetText(FCACert, value, piSSLCA); }
  const String& GetKey() const { return FKey; }
  void SetKey(const String& value) { SetText(FKey, value, piSSLKey); }
  const String& GetCert() const { return FCert; }
  void SetCert(const String& value) { SetText(FCert, value, piSSLCert); }

  virtual void GetProps(TKyPropValues& props) const;

protected:
  void AssignTo(TPersistent* dest) override;
  // Reads the older name "ChipherList", never written.
  void DefineProperties(TFiler* filer) override;
  // A changed value: the owner must be disconnected; stored and pushed.
  void SetText(String& field, const String& value, Integer prop);
  void ReadCipherList(TReader* reader);

  TCustomKyConnection* FOwner;
  String FCipherList, FCACert, FKey, FCert;
};
using TKyConnectionSSLOptionsClass = TClassRef<TKyConnectionSSLOptions>;

// ---- Map rules ----

// A field type that map rules may name, with whether a length and a scale may be given.
class TFieldTypeInfo : public TObject {
  PL_CLASS(TFieldTypeInfo, TObject)
public:
  TFieldTypeInfo(TFieldType fieldType, const String& name, bool length, bool scale)
      : FFieldType(fieldType), FName(name), FLength(length), FScale(scale) {}

  TFieldType GetFieldType() const { return FFieldType; }
  const String& GetName() const { return FName; }
  bool GetLength() const { return FLength; }
  bool GetScale() const { return FScale; }

private:
  TFieldType FFieldType;
  String FName;
  bool FLength;
  bool FScale;
};

// The table of field types that rules may name; filled with the 26 core types.
class TFieldTypeInfos : public TObject {
  PL_CLASS(TFieldTypeInfos, TObject)
public:
  TFieldTypeInfos();
  ~TFieldTypeInfos() override;

  void Add(TFieldType fieldType, const String& name, bool length, bool scale);
  void Delete(Integer index);
  void Clear();
  Integer GetCount() const { return FTypeInfos->GetCount(); }
  TFieldTypeInfo* GetTypeInfos(Integer index) const;
  TFieldTypeInfo* FindTypeInfo(TFieldType fieldType) const;
  // Trimmed, compared without regard to case; nullptr when none.
  TFieldTypeInfo* FindTypeInfo(const String& name) const;
  // The first fault of a rule's field part, or nullptr.
  std::unique_ptr<EInvalidFieldTypeMapping> Check(TFieldType fieldType, Integer fieldLength, Integer fieldScale) const;

private:
  TNxObjectList* FTypeInfos;  // of TFieldTypeInfo, owned
};

// The unit's table, created at unit start-up.
extern TFieldTypeInfos* FieldTypeInfos;

void KyAccessInitialization();
void KyAccessFinalization();

// The field type map of the components; editions derive theirs.
class TKyFieldTypeMap : public TFieldTypeMap {
public:
  static const TKyFieldTypeMap& ClassInfo();
  virtual TFieldTypeInfos* GetFieldTypeInfos() const { return FieldTypeInfos; }
};

// A rule of a component: the base rule with the framework's field type. A type of 52 or above
// (an edition's) is stored as "ExtFieldType" instead of FieldType.
class TKyMapRule : public TMapRule {
  PL_CLASS(TKyMapRule, TMapRule)
  PL_PUBLISHED(TKyMapRule)
public:
  explicit TKyMapRule(TCollection* owner) : TMapRule(owner) {}

  TFieldType GetFieldType() const { return FFieldType; }
  void SetFieldType(TFieldType value) { FFieldType = value; }

protected:
  // Copies the rule and tells the target's collection.
  void AssignTo(TPersistent* dest) override;
  void DefineProperties(TFiler* filer) override;
  void ReadExtFieldType(TReader* reader);
  void WriteExtFieldType(TWriter* writer);

  TFieldType FFieldType = ftUnknown;
};

class TKyMapRules : public TMapRules {
  PL_CLASS(TKyMapRules, TMapRules)
  PL_PUBLISHED(TKyMapRules)
public:
  // An edition's lists name their own rule class.
  explicit TKyMapRules(TClassRef<TMapRule> ruleClass = TClassRef<TMapRule>::Of<TKyMapRule>());

  TKyMapRule* GetItem(Integer index) const { return static_cast<TKyMapRule*>(GetItems(index)); }
  bool GetIgnoreInvalidRules() const { return FIgnoreInvalidRules; }
  void SetIgnoreInvalidRules(bool value) { FIgnoreInvalidRules = value; }

  // The add forms; each ends in AddRule with the missing parts -1 (database type 0 for names).
  void AddDBTypeRule(Word dbType, TFieldType fieldType, bool ignoreErrors = false, const String& format = {});
  void AddDBTypeRule(Word dbType, TFieldType fieldType, Integer fieldLength, bool ignoreErrors = false,
                     const String& format = {});
  void AddDBTypeRule(Word dbType, TFieldType fieldType, Integer fieldLength, Integer fieldScale,
                     bool ignoreErrors = false, const String& format = {});
  void AddDBTypeRule(Word dbType, Integer dbLengthMin, Integer dbLengthMax, TFieldType fieldType,
                     bool ignoreErrors = false, const String& format = {});
  void AddDBTypeRule(Word dbType, Integer dbLengthMin, Integer dbLengthMax, TFieldType fieldType,
                     Integer fieldLength, bool ignoreErrors = false, const String& format = {});
  void AddDBTypeRule(Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin, Integer dbScaleMax,
                     TFieldType fieldType, bool ignoreErrors = false, const String& format = {});
  void AddDBTypeRule(Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin, Integer dbScaleMax,
                     TFieldType fieldType, Integer fieldLength, Integer fieldScale, bool ignoreErrors = false,
                     const String& format = {});
  void AddFieldNameRule(const String& fieldName, TFieldType fieldType, bool ignoreErrors = false,
                        const String& format = {});
  void AddFieldNameRule(const String& fieldName, TFieldType fieldType, Integer fieldLength, bool ignoreErrors = false,
                        const String& format = {});
  void AddFieldNameRule(const String& fieldName, TFieldType fieldType, Integer fieldLength, Integer fieldScale,
                        bool ignoreErrors = false, const String& format = {});
  // Checks the rule (CheckRule) and appends it; an invalid rule raises, or is dropped with
  // IgnoreInvalidRules.
  void AddRule(const String& fieldName, Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin,
               Integer dbScaleMax, TFieldType fieldType, Integer fieldLength, Integer fieldScale, bool ignoreErrors,
               const String& format);
  // Clears `rules` and fills it with these rules, field types translated to internal data types.
  virtual void WriteTo(TNxMapRules* rules);

  // Rules as text: "[Field name] -> FieldType(length, scale), 'format', IgnoreErrors" by column
  // name, "DBTYPE(lengthMin..lengthMax, scaleMin..scaleMax) -> FieldType..." by database type
  // ("ANY" for an open bound); rules are separated by ";". A syntax error or an unknown type name
  // raises EInvalidMapRuleExpression; AddRule(text) adds the first rule through the checking
  // AddRule, AddRules every rule up to the failing one.
  void AddRule(const String& text);
  void AddRules(const String& text);
  // The scanner of rule texts: blanks and comments are tokens, no keywords are omitted.
  virtual std::unique_ptr<TParser> CreateParser(const String& text);
  // The next rule of the scanner's text; false when the text ends before a rule starts.
  bool ParseRule(TParser* parser, String& fieldName, Word& dbType, Integer& dbLengthMin, Integer& dbLengthMax,
                 Integer& dbScaleMin, Integer& dbScaleMax, TFieldType& fieldType, Integer& fieldLength,
                 Integer& fieldScale, bool& ignoreErrors, String& format);
  // Appends a rule without checking it.
  void DoAddRule(const String& fieldName, Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin,
                 Integer dbScaleMax, TFieldType fieldType, Integer fieldLength, Integer fieldScale,
                 bool ignoreErrors, const String& format);

  virtual Word GetDataType(TFieldType fieldType) = 0;
  virtual TFieldTypeInfos* GetFieldTypeInfos() = 0;
  virtual std::unique_ptr<EDataTypeMappingError> CheckRule(const String& fieldName, Word dbType, Integer dbLengthMin,
                                                           Integer dbLengthMax, Integer dbScaleMin,
                                                           Integer dbScaleMax, TFieldType fieldType,
                                                           Integer fieldLength, Integer fieldScale);
  virtual void DoRulesChanged() = 0;

protected:
  // Clears the target, copies every rule, then the target's DoRulesChanged once.
  void AssignTo(TPersistent* dest) override;
  void Update(TCollectionItem* item) override;
  // The database part is checked too, by the database type registry.
  std::unique_ptr<EDataTypeMappingError> CheckComponentRule(const String& fieldName, Word dbType, Integer dbLengthMin,
                                                            Integer dbLengthMax, Integer dbScaleMin,
                                                            Integer dbScaleMax, TFieldType fieldType,
                                                            Integer fieldLength, Integer fieldScale);

  bool FIgnoreInvalidRules = false;
  bool FAssigning = false;
};

// The rules of a connection: a change disconnects it.
class TKyConnectionMapRules : public TKyMapRules {
  PL_CLASS(TKyConnectionMapRules, TKyMapRules)
public:
  explicit TKyConnectionMapRules(TCustomKyConnection* connection,
                                 TClassRef<TMapRule> ruleClass = TClassRef<TMapRule>::Of<TKyMapRule>())
      : TKyMapRules(ruleClass), FConnection(connection) {}

  Word GetDataType(TFieldType fieldType) override;
  TFieldTypeInfos* GetFieldTypeInfos() override;
  std::unique_ptr<EDataTypeMappingError> CheckRule(const String& fieldName, Word dbType, Integer dbLengthMin,
                                                   Integer dbLengthMax, Integer dbScaleMin, Integer dbScaleMax,
                                                   TFieldType fieldType, Integer fieldLength,
                                                   Integer fieldScale) override {
    return CheckComponentRule(fieldName, dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldType,
                              fieldLength, fieldScale);
  }
  void DoRulesChanged() override;

private:
  TCustomKyConnection* FConnection;
};

// ---- Macros ----

class TMacro;

// The owner of a macro collection (the SQL component, the dataset) re-assembles its final SQL
// when its macros change. A dataset does so when it is closed, when the whole collection
// changed (nullptr), or when its SQL text holds MacroChar directly followed by the macro's name.
class IKyMacrosOwner {
public:
  virtual ~IKyMacrosOwner() = default;
  virtual void MacrosChanged(TMacro* macro) = 0;
};

// A named piece of SQL text put in place of its reference (MacroChar directly followed by the
// name) before the text reaches the engine. Value goes in as it is: it is trusted SQL of the
// application (a table name, a condition, a whole clause) and must never carry outside input;
// values from outside belong in parameters. AsString and AsDateTime write a string literal,
// quotes inside doubled.
class TMacro : public TCollectionItem {
  PL_CLASS(TMacro, TCollectionItem)
  PL_PUBLISHED(TMacro)
public:
  explicit TMacro(TCollection* collection) : TCollectionItem(collection) {}

  const String& GetName() const { return FName; }
  void SetName(const String& value) { FName = value; }
  const String& GetValue() const { return FValue; }
  // Tells the owner when the value changes.
  void SetValue(const String& value);
  bool GetActive() const { return FActive; }
  void SetActive(bool value);
  // The value trimmed, without a quote at either end; a literal quoted at both ends also
  // has its doubled quotes undone.
  String GetAsString() const;
  void SetAsString(const String& value);
  TDateTime GetAsDateTime() const;
  void SetAsDateTime(TDateTime value);
  Double GetAsFloat() const;
  void SetAsFloat(Double value);
  Integer GetAsInteger() const;
  void SetAsInteger(Integer value);
  void Clear() { SetValue(String()); }
  // Names, values and active flags exactly equal.
  bool IsEqual(const TMacro* other) const;
  String GetDisplayName() override;

protected:
  // To a macro: the name, then the value and the flag through their setters.
  void AssignTo(TPersistent* dest) override;

private:
  String FName;
  String FValue;
  bool FActive = true;
};

// The macros of a SQL text: Scan rebuilds the collection from the references of a text, Expand
// puts the values in. References are found by the scanner class (an edition's once the owner
// has its engine command); a macro character inside a string literal, a quoted identifier or a
// comment starts none. Expanded values are not scanned again.
//
// Form files: the items are streamed with the owner ("MacroData"); the binary "Data" of older
// forms is read, never written.
class TMacros : public TOwnedCollection {
  PL_CLASS(TMacros, TOwnedCollection)
public:
  // `owner` is told about changes when it is an IKyMacrosOwner; may be nullptr.
  explicit TMacros(TPersistent* owner);

  TMacro* GetItem(Integer index) const { return static_cast<TMacro*>(GetItems(index)); }
  void SetItem(Integer index, TMacro* value) { SetItems(index, value); }

  // A text without MacroChar empties the collection. Otherwise one macro per name referenced
  // (names without regard to case, the first spelling kept), with the value and flag of the
  // macro of that name already here; the collection changes only when the result differs.
  void Scan(const String& sql);
  // Each reference becomes GetMacroValue of its macro; a reference to no macro is dropped.
  void Expand(String& sql);
  // The value of an active macro, else empty text.
  virtual String GetMacroValue(TMacro* macro);
  // Each macro of `source` assigns the macro of the same name here, when there is one.
  void AssignValues(TMacros* source);
  bool IsEqual(TMacros* other);
  // Names compared upper-cased; nullptr when none.
  TMacro* FindMacro(const String& name) const;
  // FindMacro, or the database error "Macro %s not found" naming the owner component.
  TMacro* MacroByName(const String& name);
  TSQLParserClass GetParserClass() const { return FParserClass; }
  void SetParserClass(TSQLParserClass value) { FParserClass = value; }
  // Tells the owner, outside update brackets.
  void NotifyOwner(TMacro* macro);

protected:
  void DefineProperties(TFiler* filer) override;
  // The older "Data": an optional format byte "d" with a spare byte, then per macro present a
  // name (1-byte length), a value (2-byte length, read up to 1000 bytes, the rest skipped) and
  // with "d" an active flag.
  void ReadBinaryData(TStream* stream);
  void Update(TCollectionItem* item) override;

private:
  TSQLParserClass FParserClass = TSQLParserClass::Of<TSQLParser>();
};

// ---- Unit helpers ----

enum TStatementType : Byte {
  stQuery, stInsert, stUpdate, stDelete, stLock, stRefresh, stCustom, stRefreshQuick, stRefreshCheckDeleted,
  stBatchUpdate, stRecCount
};
using TStatementTypes = TSet<TStatementType, stRecCount>;

// Display names of the statement types; empty for those the editors do not show.
extern const char16_t* const StatementTypeNames[stRecCount + 1];

// Insert, modify and delete both ways; any other kind fails an assertion.
TStatementType UpdateKindToStatementType(TUpdateKind kind);
TUpdateKind StatementTypeToUpdateKind(TStatementType kind);
// Gives each parameter a fresh copy of its own name.
void RecreateParamsRef(TParams* params);

class TCustomConnectDialog;

// Hooks of the user-interface libraries, set when they load and cleared at unit start-up.
using TSetCursorProc = void (*)(Integer cursor);
using TShowConnectFormProc = bool (*)(TCustomConnectDialog* dialog);
extern TSetCursorProc SetCursorProc;
extern TShowConnectFormProc ShowConnectFormProc;
extern TShowConnectFormProc ShowConnectFormProcFmx;
// SetCursorProc with the cursor code when a user-interface library set it (-30: the nested
// wait cursor of non-blocking execution).
void SetCursor(Integer cursor);

// Points `field` at `value`, moving `self`'s free notification from the old component to the
// new one.
template <class T> void FollowComponent(TComponent* self, T*& field, T* value) {
  if (value == field) return;
  if (field) field->RemoveFreeNotification(self);
  field = value;
  if (value) value->FreeNotification(self);
}

// Behaviour switches of the unit, read by the components at each use: with BaseSQLOldBehavior a
// clause edit leaves the saved base SQL to the SQL component's change handling; with
// ResyncBeforeFetch a reopened record set resyncs the dataset first; BoundParams is the bound
// flag of every new parameter; with ParamStringAsAnsiString text assigned with AsString to a
// parameter of no string type is kept as 8-bit text.
extern bool BaseSQLOldBehavior;
extern bool ChangeCursor;
extern bool BoundParams;
extern bool PreventPSKeyFields;
extern bool SQLGeneratorCompatibility;
extern bool ResyncBeforeFetch;
extern bool OldFieldsReadOnly;
extern bool ParamStringAsAnsiString;
extern bool OldCachedUpdateLockMode;

// ---- Connection ----

// The settings of a connect dialog and its link to the connection; the form that asks for the
// login belongs to a user-interface library, reached through ShowConnectFormProc (or, inside a
// development environment for a dialog class named "...Fmx", ShowConnectFormProcFmx). Without
// such a library Execute answers false and the connection's login settings stay as they were.
// Editions add their fields, their server enumerator class and their label texts.
//
// Ownership: the dialog owns its options and its server enumerator; the connection is followed
// by free notification and cleared when it is freed.
enum TConnectDialogOptionKind : Byte {
  okServer, okUserName, okPassword, okDatabase, okPort, okDirect, okAuthentication, okRole, okClientLibrary,
  okProtocol, okSchema, okHome
};
enum TLabelSet : Byte {
  lsCustom, lsEnglish, lsFrench, lsGerman, lsItalian, lsPolish, lsPortuguese, lsRussian, lsSpanish
};
PL_ENUM_INFO(TLabelSet, lsCustom, lsEnglish, lsFrench, lsGerman, lsItalian, lsPolish, lsPortuguese, lsRussian,
             lsSpanish)

class TConnectDialogOption : public TPersistent {
  PL_CLASS(TConnectDialogOption, TPersistent)
  PL_PUBLISHED(TConnectDialogOption)
public:
  TConnectDialogOption(TCustomConnectDialog* owner, TConnectDialogOptionKind kind, Integer order, bool visible);

  TConnectDialogOptionKind GetKind() const { return FKind; }
  const String& GetCaption() const { return FCaption; }
  // A changed caption tells the dialog (OptionChanged).
  void SetCaption(const String& value);
  bool GetVisible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }
  Integer GetOrder() const { return FOrder; }
  // A negative order is ignored.
  void SetOrder(Integer value);

protected:
  // To another option: the caption and the visibility, without telling its dialog.
  void AssignTo(TPersistent* dest) override;

private:
  TCustomConnectDialog* FOwner;
  TConnectDialogOptionKind FKind;
  String FCaption;
  bool FVisible;
  Integer FOrder;
};
using TConnectDialogOptionArray = std::vector<TConnectDialogOption*>;

class TCustomConnectDialog : public TComponent {
  PL_CLASS(TCustomConnectDialog, TComponent)
public:
  explicit TCustomConnectDialog(TComponent* owner);
  ~TCustomConnectDialog() override;

  // Shows the form of the user-interface library and answers whether the user confirmed (then,
  // with NeedConnect, the connection is connected). Without a form, or when the user cancels,
  // the connection's user name, password and server are put back as they were. Raises
  // "Connection is not defined" without a connection.
  //
  // With StoreLogInfo, and a form to show, the values stored by the last confirmed login are read
  // into the connection before the form shows (LoadInfoFromRegistry on the key
  // GetServerListKeyPath of the current user's settings store, PlRegistry.h); a confirmed login
  // stores them again (SaveInfoToRegistry) and records the server in the history
  // (SaveServerListToRegistry). A store that cannot be read or written is reported through
  // HandleException and never stops the login.
  virtual bool Execute();
  // The servers of the history (LoadServerListFromRegistry), most recent first, then those the
  // edition's enumerator knows.
  void GetServerList(TStrings* list);
  // The dialog's fields as the edition lists them, sorted by Order when asked.
  virtual void GetOptions(TConnectDialogOptionArray& options, bool ordered = true);
  // A caption changed outside loading and SetLabelSet: the captions are custom now.
  void OptionChanged();

  TCustomKyConnection* GetConnection() const { return FConnection; }
  void SetConnection(TCustomKyConnection* value);
  Word GetRetries() const { return FRetries; }
  void SetRetries(Word value) { FRetries = value; }
  const String& GetDialogClass() const { return FDialogClass; }
  void SetDialogClass(const String& value) { FDialogClass = value; }
  bool GetSavePassword() const { return FSavePassword; }
  void SetSavePassword(bool value) { FSavePassword = value; }
  bool GetStoreLogInfo() const { return FStoreLogInfo; }
  void SetStoreLogInfo(bool value) { FStoreLogInfo = value; }
  bool GetUseServerHistory() const { return FUseServerHistory; }
  void SetUseServerHistory(bool value) { FUseServerHistory = value; }
  bool GetNeedConnect() const { return FNeedConnect; }
  void SetNeedConnect(bool value) { FNeedConnect = value; }
  const String& GetCaption() const { return FCaption; }
  void SetCaption(const String& value) { SetCustomText(FCaption, value); }
  const String& GetConnectButton() const { return FConnectButton; }
  void SetConnectButton(const String& value) { SetCustomText(FConnectButton, value); }
  const String& GetCancelButton() const { return FCancelButton; }
  void SetCancelButton(const String& value) { SetCustomText(FCancelButton, value); }
  TConnectDialogOption* GetServer() const { return FServerOption; }
  void SetServer(TConnectDialogOption* value) { FServerOption->Assign(value); }
  TConnectDialogOption* GetUserName() const { return FUserNameOption; }
  void SetUserName(TConnectDialogOption* value) { FUserNameOption->Assign(value); }
  TConnectDialogOption* GetPassword() const { return FPasswordOption; }
  void SetPassword(TConnectDialogOption* value) { FPasswordOption->Assign(value); }
  const String& GetServerLabel() const { return FServerOption->GetCaption(); }
  void SetServerLabel(const String& value) { FServerOption->SetCaption(value); }
  const String& GetUsernameLabel() const { return FUserNameOption->GetCaption(); }
  void SetUsernameLabel(const String& value) { FUserNameOption->SetCaption(value); }
  const String& GetPasswordLabel() const { return FPasswordOption->GetCaption(); }
  void SetPasswordLabel(const String& value) { FPasswordOption->SetCaption(value); }
  TLabelSet GetLabelSet() const { return FLabelSet; }
  // The base writes the English captions and keeps LabelSet; editions store the value and write
  // the captions of each language.
  virtual void SetLabelSet(TLabelSet value);

  // The form class shown when DialogClass is empty: its registered name; none in the base.
  virtual String DefDialogClass() { return String(); }

  // ---- Stored login values and server history ----
  // The settings key of the edition, ending in "\" ("\SOFTWARE\Tarvel\Vek\" in the base).
  virtual String GetKeyPath();
  // The name the history's entries start with: "Server".
  virtual String GetServerStoreName();
  // GetKeyPath followed by "Connect": the key of the history and of the stored login values.
  virtual String GetServerListKeyPath();
  // Records the connection's server in the history; the base keeps no history.
  virtual void SaveServerListToRegistry() {}
  // Fills the list with the servers of the history; the base leaves it as it is.
  virtual void LoadServerListFromRegistry(TStrings*) {}
  // The base's values in the open key: "Server" and "Username" while their options are visible
  // (deleted while hidden), and "Password" only with SavePassword and a visible password option
  // (deleted otherwise). The password is stored as plain text in the store, whose file only its
  // owner may read.
  virtual void SaveInfoToRegistry(TRegistry* registry);
  // Reads what SaveInfoToRegistry stores, for the visible options, into the connection.
  virtual void LoadInfoFromRegistry(TRegistry* registry);
  // The edition's server enumerator class; the base fails an assertion.
  virtual TClassRef<TNxServerEnumerator> GetServerEnumeratorClass();

protected:
  void Notification(TComponent* component, TOperation operation) override;
  // The captions of older form files ("ServerLabel", "UsernameLabel", "PasswordLabel") and their
  // "SavePassword", which is dropped; never written.
  void DefineProperties(TFiler* filer) override;
  void ReadServerLabel(TReader* reader) { SetServerLabel(reader->ReadString()); }
  void ReadUsernameLabel(TReader* reader) { SetUsernameLabel(reader->ReadString()); }
  void ReadPasswordLabel(TReader* reader) { SetPasswordLabel(reader->ReadString()); }
  void ReadSavePassword(TReader* reader) { reader->ReadBoolean(); }
  void CheckServerEnumerator();
  void CreateServerEnumerator();
  // Frees the current enumerator unless it is `value`; an edition configures `value` here.
  virtual void SetServerEnumerator(TNxServerEnumerator* value);
  void FreeServerEnumerator();

  TCustomKyConnection* FConnection = nullptr;  // not owned
  Word FRetries = 3;
  String FDialogClass;
  bool FSavePassword = false;
  bool FStoreLogInfo = true;
  bool FUseServerHistory = false;
  bool FNeedConnect = true;
  String FCaption;
  String FConnectButton;
  String FCancelButton;
  TConnectDialogOption* FServerOption;
  TConnectDialogOption* FUserNameOption;
  TConnectDialogOption* FPasswordOption;
  TLabelSet FLabelSet = lsCustom;
  bool InSetLabelSet = false;
  TNxServerEnumerator* FServerEnumerator = nullptr;

private:
  bool Loading() const { return GetComponentState().Contains(csLoading); }
  // A form or button caption set by hand outside loading makes the label set custom.
  void SetCustomText(String& text, const String& value);
};
using TConnectDialogClass = TClassRef<TCustomConnectDialog>;

class TKyTransactions : public TList {
  PL_CLASS(TKyTransactions, TList)
public:
  TKyTransaction* GetItem(Integer index) const { return static_cast<TKyTransaction*>(Get(index)); }
};

class TKyConnections : public TList {
  PL_CLASS(TKyConnections, TList)
public:
  TCustomKyConnection* GetItem(Integer index) const { return static_cast<TCustomKyConnection*>(Get(index)); }
};

// The public connection component; editions derive theirs and override the class factories.
//
// Connecting counts implicit uses (FConnectCount): InternalConnect adds one, InternalDisconnect
// takes one back and disconnects at 0 in disconnected mode outside a transaction. An explicit
// Disconnect clears the count.
//
// Form files: "Password" and "EncryptedPassword" of older forms are read; no password is ever
// written, so a saved connection gets its password at run time (OnLogin, a dialog, code).
class TCustomKyConnection : public TCustomConnection {
  PL_CLASS(TCustomKyConnection, TCustomConnection)
  PL_PUBLISHED(TCustomKyConnection)
public:
  explicit TCustomKyConnection(TComponent* owner);
  // Then sets ConnectString. Run from this constructor, the string reaches only the settings
  // and keywords of this class: an edition offers the same form and sets ConnectString in the
  // body of its own constructor.
  TCustomKyConnection(TComponent* owner, const String& connectString);
  ~TCustomKyConnection() override;

  // Factories of the components that work through this connection (editions return their own
  // classes): a dataset with the given owner, a SQL component, a metadata reader and a
  // transaction without one.
  virtual TKyTransaction* CreateTransaction();
  virtual TCustomKyDataSet* CreateDataSet(TComponent* owner);
  virtual TCustomKySQL* CreateSQL();
  virtual TKyMetaData* CreateMetaData();

  // ---- Commands and catalogue lists (KyAccessConnectionCommands.cpp) ----
  // One-off statements and procedure calls through the connection's own SQL component (made by
  // CreateSQL on first use, with the connection's Debug; it stays with the last text and
  // parameters). The values go to the parameters in order; ExecSQLEx and ExecProcEx take
  // name, value pairs (raising SInvalidParamsArray for a malformed array). The result is the
  // value of the statement's result parameter: Null for ExecSQL without one, else Unassigned.
  Variant ExecSQL(const String& text, const std::vector<Variant>& params = {});
  Variant ExecSQLEx(const String& text, const std::vector<Variant>& params);
  // Parameters without a value are sent as not bound.
  Variant ExecProc(const String& name, const std::vector<Variant>& params);
  Variant ExecProcEx(const String& name, const std::vector<Variant>& params);
  // A parameter of the internal SQL component; raises when it has none of that name.
  TKyParam* ParamByName(const String& name);
  // Name lists, read through a metadata dataset of CreateMetaData: a name that needs quotes
  // comes quoted by the dialect, qualified names join their parts with ".". The list is
  // filled inside BeginUpdate/EndUpdate and cleared only once the rows are there.
  void GetTableNames(TStrings* list, bool allTables = false, bool onlyTables = false);
  void GetDatabaseNames(TStrings* list);
  void GetStoredProcNames(TStrings* list, bool allProcs = false);
  void GetFieldNames(const String& tableName, TStrings* list);
  // The columns of the table's primary key; empty when it has none.
  void GetKeyFieldNames(const String& tableName, TStrings* list);
  // Applies the cached updates of the datasets (without arguments: of every dataset of this
  // connection) in the update transactions they use, starting those that are not active. With
  // AutoCommit on, each transaction is committed (retaining, on a connection with several
  // transactions, where the call did not start it), and only the datasets whose changes a
  // commit reached drop them from their caches; with AutoCommit off the caches keep them
  // (applied) until the application commits and calls CommitUpdates, or rolls back and calls
  // RestoreUpdates. A failure rolls back only the transactions this call started, and their
  // datasets' changes count as unapplied again; a transaction of the caller, with its earlier
  // work and the changes applied in it, is left to the caller. A failover repeats the pass
  // and sends again what the lost transactions held.
  void ApplyUpdates();
  void ApplyUpdates(const std::vector<TCustomKyDataSet*>& dataSets);
  // Rewrites every row of the table so that the listed fields are stored encrypted; the table
  // name goes through the dialect, so it is always one table name.
  void EncryptTable(const String& tableName, TNxEncryptor* encryptor, const String& fields);
  // A round trip to the server (connecting implicitly for it).
  void Ping();

  void Connect() { SetConnected(true); }
  void Connect(const String& connectString) {
    SetConnectString(connectString);
    Connect();
  }
  void Disconnect() { SetConnected(false); }
  bool GetConnected() override;
  void SetConnected(bool value) override;
  // The connect step behind SetConnected; Retry skips BeforeConnect.
  void PerformConnect(bool retry = false);

  const String& GetUsername() const { return FUsername; }
  void SetUsername(const String& value);
  const String& GetPassword() const { return FPassword; }
  void SetPassword(const String& value);
  const String& GetServer() const { return FServer; }
  virtual void SetServer(const String& value);
  bool GetAutoCommit() const { return FAutoCommit; }
  void SetAutoCommit(bool value);
  void SuppressAutoCommit();
  void RestoreAutoCommit();
  bool GetConvertEOL() const { return FConvertEOL; }
  void SetConvertEOL(bool value);
  bool GetDebug() const { return FDebug; }
  // Reaches the internal SQL component as well.
  void SetDebug(bool value);
  bool GetPooling() const { return FPooling; }
  void SetPooling(bool value);
  TKyConnectionOptions* GetOptions() const { return FOptions; }
  void SetOptions(TKyConnectionOptions* value) { FOptions->Assign(value); }
  TPoolingOptions* GetPoolingOptions() const { return FPoolingOptions; }
  void SetPoolingOptions(TPoolingOptions* value) { FPoolingOptions->Assign(value); }
  TKyConnectionSSLOptions* GetSSLOptions() const { return FSSLOptions; }
  void SetSSLOptions(TKyConnectionSSLOptions* value);
  THttpOptions* GetHttpOptions() const { return FHttpOptions; }
  void SetHttpOptions(THttpOptions* value);
  TProxyOptions* GetProxyOptions() const { return FProxyOptions; }
  void SetProxyOptions(TProxyOptions* value);
  TKyMapRules* GetDataTypeMap() const { return FDataTypeMap; }
  void SetDataTypeMap(TKyMapRules* value) { FDataTypeMap->Assign(value); }
  TNxIOHandler* GetIOHandler() const { return FIOHandler; }
  void SetIOHandler(TNxIOHandler* value);
  TCustomConnectDialog* GetConnectDialog() const { return FConnectDialog; }
  void SetConnectDialog(TCustomConnectDialog* value);

  TKyConnectionErrorEvent GetOnError() const { return FOnError; }
  void SetOnError(TKyConnectionErrorEvent e) { FOnError = e; }
  TKyConnectionLoginEvent GetOnLogin() const { return FOnLogin; }
  void SetOnLogin(TKyConnectionLoginEvent e) { FOnLogin = e; }
  TConnectionLostEvent GetOnConnectionLost() const { return FOnConnectionLost; }
  void SetOnConnectionLost(TConnectionLostEvent e) { FOnConnectionLost = e; }

  // Engine objects.
  TNxConnection* GetIConnection() const { return FIConnection; }
  void CreateIConnection();
  virtual void SetIConnection(TNxConnection* value);
  void FreeIConnection();
  TNxCommand* CreateICommand();
  TNxRecordSet* CreateIRecordSet();
  // The connection's internal SQL component, made on first use with the connection's Debug.
  TCustomKySQL* InternalGetSQL();
  // Marks the engine connection invalid so the next disconnect closes it instead of pooling it.
  void RemoveFromPool();
  // Shares the engine connection of `source` (nullptr: drops what was shared).
  void AssignConnect(TCustomKyConnection* source);
  void MonitorMessage(const String& text);

  // Transactions.
  Integer GetTransactionsCount() const { return FTransactions->GetCount(); }
  TKyTransaction* GetTransaction(Integer index) const { return FTransactions->GetItem(index); }
  // The one set, else the internal one, created on first use.
  TKyTransaction* GetDefaultTransaction() const {
    if (FDefaultTransaction) return FDefaultTransaction;
    return FInternalDefTransaction ? FInternalDefTransaction : CreateInternalDefTransaction();
  }
  void SetDefaultTransaction(TKyTransaction* value);
  TKyTransaction* GetInternalDefTransaction() const { return FInternalDefTransaction; }
  virtual TKyTransaction* UsedTransaction();
  virtual bool DetectInTransaction(bool canActivate);
  bool GetInTransaction() { return DetectInTransaction(false); }
  virtual void DoAddTransaction(TKyTransaction* transaction);
  virtual void DoRemoveTransaction(TKyTransaction* transaction);
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  virtual void DoCommitRetaining();
  virtual void DoRollbackRetaining();
  virtual void DoSavepoint(const String& name);
  virtual void DoReleaseSavepoint(const String& name);
  virtual void DoRollbackToSavepoint(const String& name);

  // SQL components registered as clients, in registration order (the connection's datasets are
  // GetDataSets). A registered SQL component's engine command follows the engine connection.
  void RegisterClient(TObject* client, TConnectChangeEvent event = {}) override;
  void UnRegisterClient(TObject* client) override;
  Integer GetSQLsCount() const { return static_cast<Integer>(FSQLs.size()); }
  TCustomKySQL* GetSQLs(Integer index) const { return FSQLs.at(static_cast<std::size_t>(index)); }

  // Implicit (counted) connects on behalf of datasets, SQL components and transactions.
  virtual void InternalConnect();
  virtual void InternalDisconnect();
  Integer GetConnectCount() const { return FConnectCount; }

  // Failover.
  virtual Integer PushOperation(TConnLostCause operation, bool allowFailOver);
  virtual TConnLostCause PopOperation();
  virtual bool IsFailOverAllowed();
  virtual TConnLostCause DetectConnLostCause(TObject* component);
  virtual void DoError(Exception* e, bool& fail, bool& reconnect, bool& reexecute, Integer reconnectAttempt,
                       TConnLostCause& connLostCause);
  // The errors DoError processed so far: the application's error and connection-lost events ran
  // and a reconnect may have happened since a count was read only when it moved.
  UInt64 GetErrorsProcessed() const { return FErrorsProcessed; }
  virtual void ResetOnFatalError();
  virtual void RestoreAfterFailOver();
  Integer GetOperationsStackLen() const { return FOperationsStackLen; }
  Integer GetOperationsStackCapacity() const { return static_cast<Integer>(FOperationsStack.size()); }

  // Login parameters: "SERVER", "USERNAME", "PASSWORD" lines.
  virtual void GetLoginParams(TStrings* list);
  virtual void SetLoginParams(TStrings* list);
  // Settings by the numeric codes of connection strings.
  virtual Variant GetConnectionStringParam(Integer code);
  virtual void SetConnectionStringParam(Integer code, const Variant& value);
  // The settings as a connection string and back, through a builder of the connection's class;
  // a string that fails to parse or convert changes no setting.
  String GetConnectString();
  void SetConnectString(const String& value);
  // The builder over Get/SetConnectionStringParam; the edition's adds its keywords.
  virtual std::unique_ptr<TConnectionStringBuilder> CreateConnectionStringBuilder();

  // Class factories; the engine ones fail "Must be overrided" here.
  virtual TKyConnectionSSLOptionsClass GetSSLOptionsClass() { return {}; }
  // The pool key's class and the edition's pool manager kind; nil: the edition has no pooling.
  virtual TNxConnectionParametersClass GetConnectionParametersClass() {
    return TNxConnectionParametersClass::Of<TNxConnectionParameters>();
  }
  virtual const TNxConnectionPoolManagerClass* GetConnectionPoolingManagerClass() { return nullptr; }
  virtual TClassRef<TNxConnection> GetIConnectionClass();
  virtual const TNxCommandClass* GetICommandClass();
  virtual TNxRecordSetClass GetIRecordSetClass();
  // The engine metadata reader of the metadata dataset (KyMetaData).
  virtual TNxMetaDataClass GetIMetaDataClass();
  virtual TNxTransactionClass GetITransactionClass();
  virtual bool IsMultipleTransactionsSupported() { return false; }
  virtual bool ApplyUpdatesInTransaction() { return IsMultipleTransactionsSupported(); }
  virtual const TKyFieldTypeMap& GetFieldTypeMapClass() { return TKyFieldTypeMap::ClassInfo(); }
  // The core's monitor class (TCustomKySQLMonitor): it has no class-level instance.
  virtual const TKySQLMonitorClass* SQLMonitorClass();
  virtual TConnectDialogClass ConnectDialogClass() { return TConnectDialogClass::Of<TCustomConnectDialog>(); }
  virtual String DefaultTableSchema() { return String(); }
  virtual bool IsConnectedStored();

  // Raises SConnectionOpen while connected; closes instead while designed, updated or loaded.
  void CheckInactive();

protected:
  friend class TKyTransaction;
  friend class TKyConnectionSSLOptions;
  friend class TCustomKyDataSet;
  friend class TCustomConnectDialog;
  friend class TKyAccessUtils;

  // GetDefaultTransaction's first use without a default transaction set.
  TKyTransaction* CreateInternalDefTransaction() const;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  void AssignTo(TPersistent* dest) override;
  void DefineProperties(TFiler* filer) override;
  void DoConnect() override;
  void DoDisconnect() override;

  virtual void ClearRefs();
  // The pool key: pool settings, login with the password, server, error callback, I/O handler
  // and every SSL, HTTP and proxy setting.
  virtual void SetConnectionParameters(TNxConnectionParameters* key);
  virtual void SetBaseConnectionProps(TNxConnection* connection);
  virtual void SetConnectionProps(TNxConnection* connection);
  virtual void DisconnectTransaction();
  virtual String InternalGetServer() { return FServer; }
  virtual bool NeedPrompt();
  virtual void AssignConnectOptions(TCustomKyConnection* source);
  // The older forms' password obfuscation undone (each byte complemented): an obfuscation, no
  // protection. Equal length in and out.
  virtual TBytes DeobfuscateBytes(const TBytes& value);
  // The password of an older form's "EncryptedPassword" value; empty when it holds no hex pair.
  String DeobfuscateFromHex(const String& text);

  // Called by an edition's constructor (a base constructor cannot reach GetSSLOptionsClass):
  // creates the SSL settings of that class with the HTTP and proxy settings beside them.
  void CreateSSLOptions();
  // Creates the internal SQL component (CreateSQL) when there is none.
  virtual void CheckCommand();
  TNxConnection* GetNewIConnection();
  void ClearTransactionRefs();
  void SetHttpConnectionProps(TNxConnection* connection);
  // The SSL settings followed by the HTTP and proxy ones, as the engine takes them.
  void GetSecureProps(TKyPropValues& props);
  void GetHttpProps(TKyPropValues& props);
  // Adds a transaction not yet listed; its index in the list either way.
  Integer InternalAddTransaction(TKyTransaction* transaction);
  void InternalRemoveTransaction(TKyTransaction* transaction);
  void DoAfterConnect();
  void DoReconnectError(Exception* reconnectError);
  void ReadPassword(TReader* reader);
  void ReadObfuscatedPassword(TReader* reader);
  void NotifyDisconnect();
  // The login step of a connect with a prompt: the connect dialog connects, or the connect is
  // cancelled (SCannotConnect when streamed connected or designed, else a silent abort).
  void ConnectThroughDialog();
  // The monitor class is asked while the component is whole and remembered for its destruction,
  // where the override can no longer be reached.
  template <class F> void Monitor(F f) {
    if (!GetComponentState().Contains(csDestroying)) FMonitorClass = SQLMonitorClass();
    if (FMonitorClass) f(*FMonitorClass);
  }
  const TKySQLMonitorClass* FMonitorClass = nullptr;
  // f(transaction) for every transaction, in list order; the first failure is raised once every
  // transaction had its turn.
  template <class F> void ForEachTransaction(F f) {
    std::exception_ptr failure;
    for (Integer i = 0; i < FTransactions->GetCount(); ++i) {
      try {
        f(FTransactions->GetItem(i));
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }

  bool FInProcessDisconnecting = false;
  TKyTransactions* FTransactions;
  std::vector<TCustomKySQL*> FSQLs;  // not owned
  TCustomKySQL* FCommand = nullptr;  // owned
  String FUsername;
  bool FAutoCommit = true;
  bool FInProcessError = false;
  TCustomConnectDialog* FConnectDialog = nullptr;
  bool FDebug = false;
  TKyConnectionErrorEvent FOnError;
  TKyConnectionLoginEvent FOnLogin;
  bool FConvertEOL = false;
  TKyConnectionOptions* FOptions;
  TPoolingOptions* FPoolingOptions;
  bool FPooling = false;
  TConnectionLostEvent FOnConnectionLost;
  TCriticalSection* hRegisterClient;
  TKyMapRules* FDataTypeMap;
  TKyTransaction* FDefaultTransaction = nullptr;
  TKyTransaction* FInternalDefTransaction = nullptr;
  Integer FConnectCount = 0;
  UInt64 FErrorsProcessed = 0;
  TNxConnection* FIConnection = nullptr;
  bool FStreamedConnected = false;
  String FServer;
  String FPassword;
  bool FShouldShowPrompt = true;
  TOperationsStack FOperationsStack;
  Integer FOperationsStackLen = 0;
  bool FLockLoginPrompt = false;
  TNxIOHandler* FIOHandler = nullptr;
  TKyConnectionSSLOptions* FSSLOptions = nullptr;
  THttpOptions* FHttpOptions = nullptr;
  TProxyOptions* FProxyOptions = nullptr;
};

// ---- Transaction ----

enum TTransactionType : Byte { ttNative, ttMTS };

// The public transaction component. It spans one or more connections, owns (or, as a
// connection's internal transaction, shares) one engine transaction, and gives datasets and SQL
// components explicit and implicit (counted) transactions.
//
// An application's explicit transaction is never committed behind its back: AutoCommitTransaction
// only commits implicit ones, and a connection cannot join or leave a running native transaction.
// A failed commit is never taken for success: CloseTransaction raises it after cleaning up, and
// the destructor rolls back and hands it to HandleException.
class TKyTransaction : public TComponent {
  PL_CLASS(TKyTransaction, TComponent)
  PL_PUBLISHED(TKyTransaction)
  // The updater takes back the count of a statement it rolled back or that is no write.
  friend class TKyDataSetUpdater;
  friend class TKyAccessUtils;

public:
  explicit TKyTransaction(TComponent* owner);
  ~TKyTransaction() override;

  bool GetActive() { return DetectInTransaction(false); }
  virtual bool DetectInTransaction(bool canActivate);
  void CheckActive();
  void CheckInactive();
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  void CommitRetaining() { DoCommitRetaining(); }
  void RollbackRetaining() { DoRollbackRetaining(); }
  void Savepoint(const String& name) { DoSavepoint(name); }
  void ReleaseSavepoint(const String& name) { DoReleaseSavepoint(name); }
  void RollbackToSavepoint(const String& name) { DoRollbackToSavepoint(name); }
  virtual void DoCommitRetaining();
  virtual void DoRollbackRetaining();
  virtual void DoSavepoint(const String& name);
  virtual void DoReleaseSavepoint(const String& name);
  virtual void DoRollbackToSavepoint(const String& name);

  // Implicit transactions around statements.
  virtual void GainTransaction();
  virtual void AutoCommitTransaction(bool needCommit);
  virtual void ReleaseTransaction();
  // Ends an active transaction by the default close action. A failed commit raises after the
  // engine transaction is reset (with Force as well); a failed rollback is dropped with Force.
  virtual void CloseTransaction(bool force);
  void PrepareTransaction(bool checkOnly);
  void UnPrepareTransaction();

  // Failover: Reset after a lost connection, Restore after the reconnect. GetWorkLost tells
  // whether the last Reset dropped work the application believed was in the transaction;
  // GetCloseError is the error of its commit or rollback, empty when that succeeded.
  void Reset();
  void Restore();
  bool GetWorkLost() const { return FWorkLost; }
  const String& GetCloseError() const { return FCloseError; }

  TCustomKyConnection* GetDefaultConnection() const { return FDefaultConnection; }
  void SetDefaultConnection(TCustomKyConnection* value);
  Integer GetConnectionsCount() const { return FConnections->GetCount(); }
  TCustomKyConnection* GetConnection(Integer index) const { return FConnections->GetItem(index); }
  virtual TCustomKyConnection* UsedConnection();
  virtual void DoAddConnection(TCustomKyConnection* connection);
  virtual void DoRemoveConnection(TCustomKyConnection* connection);
  // Removes the connections, the first each time, until none is left.
  void DoClearConnections();

  TNxTransaction* GetITransaction() const { return FITransaction; }
  virtual void SetITransaction(TNxTransaction* value);
  void CheckITransaction();
  void FreeITransaction();

  TNxTransactionAction GetDefaultCloseAction() const { return FDefaultCloseAction; }
  void SetDefaultCloseAction(TNxTransactionAction value) { FDefaultCloseAction = value; }
  TNxIsolationLevel GetIsolationLevel() const { return FIsolationLevel; }
  void SetIsolationLevel(TNxIsolationLevel value);
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  TTransactionType GetTransactionType() const { return FTransactionType; }
  void SetTransactionType(TTransactionType value);
  bool GetShareTransaction() const { return FShareTransaction; }
  void SetShareTransaction(bool value) { FShareTransaction = value; }
  bool IsInternalTrStored() const;

  Integer GetTrStartCount() const { return FTrStartCount; }
  Integer GetUnCommitedStatementCount() const { return FUnCommitedStatementCount; }
  bool GetExplicitlyStarted() const { return FExplicitlyStarted; }
  bool GetPrepared() const { return FPrepared; }
  Integer GetFailOverStatus() const { return FFailOverSatus; }

  TKyTransactionErrorEvent GetOnError() const { return FOnError; }
  void SetOnError(TKyTransactionErrorEvent e) { FOnError = e; }
  // Fired after the operation succeeded.
  TNotifyEvent GetOnStart() const { return FOnStart; }
  void SetOnStart(TNotifyEvent e) { FOnStart = e; }
  TNotifyEvent GetOnCommit() const { return FOnCommit; }
  void SetOnCommit(TNotifyEvent e) { FOnCommit = e; }
  TNotifyEvent GetOnRollback() const { return FOnRollback; }
  void SetOnRollback(TNotifyEvent e) { FOnRollback = e; }
  TNotifyEvent GetOnCommitRetaining() const { return FOnCommitRetaining; }
  void SetOnCommitRetaining(TNotifyEvent e) { FOnCommitRetaining = e; }
  TNotifyEvent GetOnRollbackRetaining() const { return FOnRollbackRetaining; }
  void SetOnRollbackRetaining(TNotifyEvent e) { FOnRollbackRetaining = e; }

  virtual TNxTransactionClass GetITransactionClass();
  virtual const TKySQLMonitorClass* SQLMonitorClass();

protected:
  friend class TCustomKyConnection;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  void DoError(Exception* e, bool& fail);
  void CreateITransaction();
  void InternalAddConnection(TCustomKyConnection* connection);
  void InternalRemoveConnection(TCustomKyConnection* connection);
  // Datasets, metadata datasets and SQL components that name this transaction get nil as their
  // Transaction.
  void ClearRefs();
  // Datasets, metadata datasets and SQL components reading through this transaction on
  // connections with several transactions close.
  void CloseDataSets();
  void ForgetLocks();
  // f(connection, client) for every dataset of class D among the clients of each connection, in
  // list order.
  template <class D, class F> void ForEachClient(F f);
  template <class F> void ForEachDataSet(F f);
  // f(connection, sql) for every SQL component of each connection, in list order.
  template <class F> void ForEachSQL(F f);
  // Commit and Rollback share their frame, as do the retaining pair and the savepoint steps.
  void EndTransaction(bool commit);
  void EndRetaining(bool commit);
  using TSavepointNotice = void (*TKySQLMonitorClass::*)(TObject*, const String&, Integer&, bool);
  using TSavepointStep = void (TNxTransaction::*)(const String&);
  void RunSavepoint(const String& name, TSavepointNotice notice, TSavepointStep step);
  // The monitor class is asked while the component is whole and remembered for its destruction,
  // where the override can no longer be reached.
  template <class F> void Monitor(F f) {
    if (!GetComponentState().Contains(csDestroying)) FMonitorClass = SQLMonitorClass();
    if (FMonitorClass) f(*FMonitorClass);
  }
  const TKySQLMonitorClass* FMonitorClass = nullptr;

  bool FDesignCreate;
  TCustomKyConnection* FDefaultConnection = nullptr;
  Integer FTrStartCount = 0;
  Integer FUnCommitedStatementCount = 0;
  bool FExplicitlyStarted = false;
  bool FDisconnectedMode = false;
  Integer FFailOverSatus = 0;
  bool FPrepared = false;
  TTransactionType FTransactionType = ttNative;
  TNxTransactionAction FDefaultCloseAction = taRollback;
  TNxIsolationLevel FIsolationLevel = ilReadCommitted;
  bool FReadOnly = false;
  bool FInProcessError = false;
  TKyTransactionErrorEvent FOnError;
  TNotifyEvent FOnStart, FOnCommit, FOnRollback, FOnCommitRetaining, FOnRollbackRetaining;
  TNxTransaction* FITransaction = nullptr;
  bool FShareTransaction = false;
  TKyConnections* FConnections;
  bool FWorkLost = false;
  bool FFailOverExplicit = false;  // FExplicitlyStarted remembered by Reset for Restore
  String FCloseError;
};

// ---- Parameters ----


class TKyParams;
class TKyParamValue;
using TKyParamValueClass = TClassRef<TKyParamValue>;

// One parameter of a statement or stored procedure call. A single value lives in the framework
// parameter (scalar types) or in the shared object FParamObject (blobs, cursors, objects). A DML
// array (ValueCount > 1: one statement run for many rows) keeps one variant per row in
// FDataArr, reached through ParamValues[i]; the single-value getters refuse it. A row of a
// shared-object type holds its object as a by-reference variant with one reference.
//
// Checks run before anything changes, so a refused assignment leaves the parameter as it was.
// Form files: DataType is written below 52; an edition's type (52 and up) goes to "ExtDataType".
class TKyParam : public TParam {
  PL_CLASS(TKyParam, TParam)
  PL_PUBLISHED(TKyParam)
public:
  explicit TKyParam(TCollection* collection);
  ~TKyParam() override;

  // The core's shared-object and blob types: ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftWideMemo.
  virtual bool IsSharedObjectDataType(TFieldType dataType);
  virtual bool IsBlobDataType(TFieldType dataType) { return IsCoreBlobType(dataType); }
  static bool IsCoreBlobType(TFieldType dataType) {
    return dataType == ftBlob || dataType == ftMemo || dataType == ftGraphic || dataType == ftFmtMemo ||
           dataType == ftWideMemo;
  }
  virtual bool NeedBlobUnicode() { return GetDataType() == ftWideMemo; }
  bool IsBlob() { return IsBlobDataType(GetDataType()); }
  bool IsSharedObject() { return IsSharedObjectDataType(GetDataType()); }
  static TFieldType GetVarType(TVarType varType);
  virtual TKyParamValueClass GetParamValueClass();

  void SetDataType(TFieldType value) override;
  Word GetSubDataType() const { return FSubDataType; }
  void SetSubDataType(Word value) { FSubDataType = value; }
  bool GetNational() const { return FNational; }
  virtual void SetNational(bool value) { FNational = value; }
  const TEncryptionMethod& GetEncryptor() const { return FEncryptor; }
  void SetEncryptor(const TEncryptionMethod& value) { FEncryptor = value; }

  virtual Integer GetValueCount() { return FValueCount; }
  virtual void SetValueCount(Integer value);
  // Raises SInvalidIndex outside 0..ValueCount-1. The one accessor object moves to the row.
  TKyParamValue* GetParamValue(Integer index);
  // The row values of a DML array (at least one element).
  TVariantArray& GetDataArr() { return FDataArr; }

  // The shared value object, created on demand for a shared-object type (a blob takes the
  // framework value present). Setting holds the object with one reference.
  TSharedObject* GetParamObject();
  void SetParamObject(TSharedObject* value);
  // Raises SInvalidIndex / SCannotGetSingleValue; the setter form makes a single value.
  void CheckIndex(Integer index);
  void CheckGetValue();
  void CheckSetValue();

  // Single-value accessors (the getters refuse a DML array).
  String GetAsString() override;
  void SetAsString(const String& value) override;
  AnsiString GetAsAnsiString() override;
  void SetAsAnsiString(const AnsiString& value) override;
  String GetAsWideString() override;
  void SetAsWideString(const String& value) override;
  TBytes GetAsBytes() override;
  void SetAsBytes(const TBytes& value) override;
  Integer GetAsInteger() override;
  void SetAsInteger(Integer value) override;
  void SetAsSmallInt(Integer value) override;
  void SetAsWord(Integer value) override;
  Double GetAsFloat() override;
  void SetAsFloat(Double value) override;
  Int64 GetAsLargeInt() override;
  void SetAsLargeInt(Int64 value) override;
  void SetAsShortInt(Integer value) override;
  void SetAsByte(Integer value) override;
  void SetAsLongWord(LongWord value) override;
  void SetAsSingle(Single value) override;
  void SetAsCurrency(Currency value) override;
  void SetAsBCD(Currency value) override;
  void SetAsFMTBCD(const TBcd& value) override;
  void SetAsBoolean(Boolean value) override;
  void SetAsDateTime(TDateTime value) override;
  void SetAsDate(TDateTime value) override;
  void SetAsTime(TDateTime value) override;
  void SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value) override;
  void SetAsBlob(const TBytes& value) override;
  void SetAsMemo(const String& value) override;
  TBlob* GetAsBlobRef();
  void SetAsBlobRef(TBlob* value);
  TBlob* GetAsMemoRef();
  void SetAsMemoRef(TBlob* value);
  TNxCursor* GetAsCursor();
  void SetAsCursor(TNxCursor* value);
  Variant GetAsVariant() override;
  void SetAsVariant(const Variant& value) override;
  TSQLTimeStamp GetAsSQLTimeStamp() override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  void SetText(const String& value) override;
  bool GetIsNull() override;
  virtual void SetIsNull(bool value);

  void Clear() override;
  // The parameter as its collection's Add makes one, with its name and direction kept: no type,
  // value, size, precision, scale, national flag, encryptor, value object or rows, and the bound
  // flag of BoundParams. Every field of this class and of TParam is set here; a field added to
  // either is set here too.
  void ResetToNew();
  // The value as ResetToNew leaves it (none, one row, the bound flag of BoundParams), the type
  // and its settings kept; for a parameter of no object type.
  void ResetValue();
  // ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftOraBlob, ftOraClob or ftWideMemo (else
  // SDataTypeNotSupported): the whole stream, from its start, into the parameter's blob.
  void LoadFromStream(TStream* stream, TFieldType blobType) override;
  using TParam::SetBlobData;
  // The zero-terminated 8-bit text at `buffer` as a blob.
  void SetBlobData(const char* buffer);
  // The field's value (the framework's type rules for fixed text and long memos) and its name,
  // normalised by the dialect for a field of a dataset of this unit.
  void AssignField(TField* field);
  void Assign(TPersistent* source) override;
  void AssignParam(TParam* source);

  // The object the engine takes for `object` (the object itself here; an edition may convert).
  virtual TSharedObject* GetNativeParamObject(TSharedObject* object) { return object; }
  // Creates or releases FParamObject for the parameter's type.
  virtual TSharedObject* CreateObject();
  virtual void FreeObject();
  // The rows from `fromIndex` on release their objects (shared-object types of a DML array).
  virtual void FreeValues(Integer fromIndex);
  // SInvalidDmlArrayType when the connection's edition does not take the type in arrays.
  virtual void CheckArrayType(TFieldType dataType);

protected:
  friend class TKyParamValue;
  friend class TKyParams;
  friend class TCustomKyDataSet;
  void AssignTo(TPersistent* dest) override;
  void DefineProperties(TFiler* filer) override;
  void ReadExtDataType(TReader* reader);
  void WriteExtDataType(TWriter* writer);
  TKyParams* GetKyCollection();
  TBlob* ParamBlob();
  // Makes `value` (nil: none) the single value, of `dataType`.
  void SetObjectRef(TFieldType dataType, TSharedObject* value);
  bool IsDataTypeStored() { return GetDataType() < 52; }
  bool IsValueStored();

  Word FSubDataType = 0;
  TKyParamValue* FParamValue = nullptr;  // owned
  TSharedObject* FParamObject = nullptr;  // one reference
  TVariantArray FDataArr;
  Integer FValueCount = 1;
  bool FNational = false;
  TEncryptionMethod FEncryptor;
};

// The accessor of one row of a DML array. While the parameter holds a single value the
// accessor reads and writes the parameter itself. A setter checks the type first
// (CheckDataType): an unknown type takes the setter's own, a type that is neither it nor an
// accepted alternative raises SParameterTypeDiffers.
class TKyParamValue : public TObject {
  PL_CLASS(TKyParamValue, TObject)
  PL_CONSTRUCTOR(TKyParamValue, TKyParam*)
public:
  explicit TKyParamValue(TKyParam* param) : FParam(param) {}

  Integer GetIndex() const { return FIndex; }
  void SetIndex(Integer value) { FIndex = value; }

  virtual void CheckDataType(TFieldType dataType, std::initializer_list<TFieldType> alternatives);
  // Any blob type is accepted for `dataType`.
  void CheckBlobDataType(TFieldType dataType);

  virtual void SetAsSmallInt(Integer value);
  virtual Integer GetAsInteger();
  virtual void SetAsInteger(Integer value);
  virtual void SetAsWord(Integer value);
  virtual Int64 GetAsLargeInt();
  virtual void SetAsLargeInt(Int64 value);
  virtual LongWord GetAsLongWord();
  virtual void SetAsLongWord(LongWord value);
  virtual void SetAsShortInt(Integer value);
  virtual void SetAsByte(Integer value);
  virtual String GetAsString();
  virtual void SetAsString(const String& value);
  virtual AnsiString GetAsAnsiString();
  virtual void SetAsAnsiString(const AnsiString& value);
  virtual String GetAsWideString();
  virtual void SetAsWideString(const String& value);
  virtual Currency GetAsBCD();
  virtual void SetAsBCD(Currency value);
  virtual TBcd GetAsFMTBCD();
  virtual void SetAsFMTBCD(const TBcd& value);
  virtual TSQLTimeStamp GetAsSQLTimeStamp();
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& value);
  virtual Boolean GetAsBoolean();
  virtual void SetAsBoolean(Boolean value);
  virtual Currency GetAsCurrency();
  virtual void SetAsCurrency(Currency value);
  virtual void SetAsDate(TDateTime value);
  virtual void SetAsTime(TDateTime value);
  virtual TDateTime GetAsDateTime();
  virtual void SetAsDateTime(TDateTime value);
  virtual TSQLTimeStampOffset GetAsSQLTimeStampOffset();
  virtual void SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value);
  virtual Single GetAsSingle();
  virtual void SetAsSingle(Single value);
  virtual Double GetAsFloat();
  virtual void SetAsFloat(Double value);
  virtual void SetAsMemo(const String& value);
  virtual TBytes GetAsBytes();
  virtual void SetAsBytes(const TBytes& value);
  virtual void SetAsBlob(const TBytes& value);
  virtual TBlob* GetAsBlobRef();
  virtual void SetAsBlobRef(TBlob* value);
  virtual Variant GetAsVariant();
  virtual void SetAsVariant(const Variant& value);
  virtual bool GetIsNull();
  virtual void SetIsNull(bool value);
  // The row's value object: created for a shared-object type, stored by reference in the row.
  virtual TSharedObject* CreateValueObject();
  virtual void FreeValueObject();
  virtual TSharedObject* GetValueObject();
  virtual void SetValueObject(TSharedObject* value);
  virtual void Clear() { SetIsNull(true); }

protected:
  bool IsArray() { return FParam->FValueCount > 1; }
  Variant& Row() { return FParam->FDataArr[static_cast<std::size_t>(FIndex)]; }
  // The row's value object, made when missing for a shared-object type; nil otherwise.
  TSharedObject* AllocValueObject();
  TBlob* RowBlob();
  // Writes `value` into the row, or through `single` while the parameter holds one value.
  template <class F> void Put(const Variant& value, F single) {
    if (IsArray()) Row() = value;
    else single();
  }

  TKyParam* FParam;
  Integer FIndex = 0;
};

enum TParamsChangeType : Byte { ctGenerated, ctUsers, ctUserChecked };

// The parameters of an SQL component or dataset.
class TKyParams : public TParams {
  PL_CLASS(TKyParams, TParams)
public:
  explicit TKyParams(TPersistent* owner = nullptr);
  // Parameters of an edition's class.
  TKyParams(TPersistent* owner, TClassRef<TCollectionItem> itemClass) : TParams(owner, itemClass) {}

  TKyParam* GetItems(Integer index) const { return static_cast<TKyParam*>(TParams::GetItems(index)); }
  TKyParam* operator[](Integer index) const { return GetItems(index); }
  TKyParam* FindParam(const String& name) const { return static_cast<TKyParam*>(TParams::FindParam(name)); }
  TKyParam* ParamByName(const String& name) const { return static_cast<TKyParam*>(TParams::ParamByName(name)); }
  // Made with an unknown type, then DataType set (a shared-object type gets its object).
  TKyParam* CreateParam(TFieldType dataType, const String& name, TParamType paramType);
  // 1 when empty, else the first parameter's; setting sets every parameter's.
  Integer GetValueCount() const;
  void SetValueCount(Integer value);
  // The used connection of the owning SQL component or dataset; nil without owner.
  TCustomKyConnection* GetConnection();
  // Every shared object (single or per row) lets go of its engine resources.
  void Disconnect();

  TParamsChangeType GetParamsChangeType() const { return FParamsChangeType; }
  void SetParamsChangeType(TParamsChangeType value) { FParamsChangeType = value; }
  bool GetNeedsUpdateItem() const { return FNeedsUpdateItem; }
  void SetNeedsUpdateItem(bool value) { FNeedsUpdateItem = value; }

protected:
  void Update(TCollectionItem* item) override;

  bool FNeedsUpdateItem = true;
  TParamsChangeType FParamsChangeType = ctGenerated;
};

// ---- Dataset ----

// An open or execute is repeated after at most this many reconnects.
inline constexpr Integer MaxFailOverRetries = 3;

// The attempt of RunWithFailOverRetry, called where the caller keeps it: passing one copies and
// allocates nothing.
class TFailOverAttempt {
public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TFailOverAttempt>>>
  TFailOverAttempt(const F& attempt)
      : FAttempt(&attempt), FCall([](const void* callable) { (*static_cast<const F*>(callable))(); }) {}
  void operator()() const { FCall(FAttempt); }

private:
  const void* FAttempt;
  void (*FCall)(const void*);
};

// Runs `attempt`; each time the engine raises EFailOver (of `cause`, or of any cause for
// clUnknown) the connection restores its transactions and the attempt runs again, at most
// MaxFailOverRetries times; then the operation fails with SFailOverRetriesExhausted.
void RunWithFailOverRetry(TCustomKyConnection* connection, TConnLostCause cause, TFailOverAttempt attempt);

class TCustomKyDataSet;
class TCustomKyUpdateSQL;
class TCustomKySQL;

// One argument of FindKey, as the framework's array of const carries it: a value, a pointer or
// object (only nil stands for a value: Unassigned), a class or a wide-character pointer (never a
// value). A text literal is a string.
class TKeyArg {
public:
  template <pl_detail::VarIntegral T> TKeyArg(T value) : FValue(value) {}
  template <std::same_as<bool> B> TKeyArg(B value) : FValue(value) {}
  TKeyArg(char value) : FValue(String(1, static_cast<Char>(static_cast<unsigned char>(value)))) {}
  TKeyArg(Char value) : FValue(String(1, value)) {}
  TKeyArg(Double value) : FValue(value) {}
  TKeyArg(long double value) : FValue(static_cast<Double>(value)) {}
  TKeyArg(Currency value) : FValue(value) {}
  TKeyArg(const String& value) : FValue(value) {}
  TKeyArg(const Char* value) : FValue(String(value ? value : u"")) {}
  TKeyArg(const char* value) : FValue(String(value ? value : "")) {}
  TKeyArg(const AnsiString& value) : FValue(Variant(value).AsString()) {}
  TKeyArg(const Variant& value) : FValue(value) {}
  TKeyArg(const void* pointer) : FKind(pointer ? kaPointer : kaValue) {}
  TKeyArg(std::nullptr_t) {}
  TKeyArg(const TMetaClass&) : FKind(kaNoValue) {}
  // A wide-character pointer: never a value (a text is passed as a string).
  static TKeyArg WideCharPointer(const Char*) { return TKeyArg(kaNoValue); }

  // The key value of argument `index`; SFieldValueError with the index for a pointer, an object,
  // a class or a wide-character pointer.
  Variant ToVariant(Integer index) const;

private:
  enum TKind : Byte { kaValue, kaPointer, kaNoValue };
  explicit TKeyArg(TKind kind) : FKind(kind) {}
  TKind FKind = kaValue;
  Variant FValue;
};

enum TRefreshOption : Byte { roAfterInsert, roAfterUpdate, roBeforeEdit };
using TRefreshOptions = TSet<TRefreshOption, roBeforeEdit>;
enum TLockMode : Byte { lmNone, lmPessimistic, lmOptimistic };
enum TCheckMode : Byte { cmNone, cmException, cmRefresh };

struct TQuickOpenInfo {
  bool Active = false;
  bool Debug = false;
  bool FetchAll = false;
  Integer FetchRows = 0;
};

// The rules of a dataset; they reach the engine record set at each open and prepare.
class TKyDataSetMapRules : public TKyMapRules {
  PL_CLASS(TKyDataSetMapRules, TKyMapRules)
public:
  explicit TKyDataSetMapRules(TCustomKyDataSet* dataSet,
                              TClassRef<TMapRule> ruleClass = TClassRef<TMapRule>::Of<TKyMapRule>())
      : TKyMapRules(ruleClass), FDataSet(dataSet) {}

  Word GetDataType(TFieldType fieldType) override;
  TFieldTypeInfos* GetFieldTypeInfos() override;
  std::unique_ptr<EDataTypeMappingError> CheckRule(const String& fieldName, Word dbType, Integer dbLengthMin,
                                                   Integer dbLengthMax, Integer dbScaleMin, Integer dbScaleMax,
                                                   TFieldType fieldType, Integer fieldLength,
                                                   Integer fieldScale) override {
    return CheckComponentRule(fieldName, dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldType,
                              fieldLength, fieldScale);
  }
  // Closes the dataset: what it shows was mapped by the rules before the change.
  void DoRulesChanged() override;

private:
  TCustomKyDataSet* FDataSet;
};

// Behaviour switches of a dataset. A changed value reaches the dataset, its record store or, as
// an engine property, its record set or command at once; values set before a record set exists
// are pushed when one is bound (TCustomKyDataSet::SetIRecordSet). Settings that change the
// record layout are refused on an open dataset (its CheckInactive).
class TKyDataSetOptions : public TPersistent {
  PL_CLASS(TKyDataSetOptions, TPersistent)
  PL_PUBLISHED(TKyDataSetOptions)
  PL_CONSTRUCTOR(TKyDataSetOptions, TCustomKyDataSet*)
public:
  explicit TKyDataSetOptions(TCustomKyDataSet* owner);

  bool GetSetFieldsReadOnly() const { return FSetFieldsReadOnly; }
  void SetSetFieldsReadOnly(bool value);
  bool GetRequiredFields() const { return FRequiredFields; }
  void SetRequiredFields(bool value);
  bool GetNumberRange() const { return FNumberRange; }
  void SetNumberRange(bool value);
  bool GetAutoPrepare() const { return FAutoPrepare; }
  void SetAutoPrepare(bool value);
  bool GetTrimFixedChar() const { return FTrimFixedChar; }
  void SetTrimFixedChar(bool value);
  bool GetTrimVarChar() const { return FTrimVarChar; }
  void SetTrimVarChar(bool value);
  bool GetSetEmptyStrToNull() const { return FSetEmptyStrToNull; }
  void SetSetEmptyStrToNull(bool value);
  bool GetLongStrings() const { return FLongStrings; }
  void SetLongStrings(bool value);
  bool GetFlatBuffers() const { return FFlatBuffers; }
  void SetFlatBuffers(bool value);
  bool GetQuoteNames() const { return FQuoteNames; }
  void SetQuoteNames(bool value);
  TCompressBlobMode GetCompressBlobMode() const { return FCompressBlobMode; }
  void SetCompressBlobMode(TCompressBlobMode value);
  bool GetFullRefresh() const { return FFullRefresh; }
  void SetFullRefresh(bool value);
  bool GetLocalMasterDetail() const { return FLocalMasterDetail; }
  void SetLocalMasterDetail(bool value);
  TFieldOrigins GetFieldOrigins() const { return FFieldOrigins; }
  void SetFieldOrigins(TFieldOrigins value);
  bool GetDefaultValues() const { return FDefaultValues; }
  void SetDefaultValues(bool value);
  bool GetExtendedFieldsInfo() const { return FExtendedFieldsInfo; }
  void SetExtendedFieldsInfo(bool value);
  bool GetEnableBCD() const { return FEnableBCD; }
  void SetEnableBCD(bool value);
  bool GetEnableFMTBCD() const { return FEnableFMTBCD; }
  void SetEnableFMTBCD(bool value);
  bool GetMasterFieldsNullable() const { return FMasterFieldsNullable; }
  void SetMasterFieldsNullable(bool value);
  bool GetInsertAllSetFields() const { return FInsertAllSetFields; }
  void SetInsertAllSetFields(bool value);
  Integer GetDetailDelay() const;
  void SetDetailDelay(Integer value);
  bool GetCacheCalcFields() const;
  void SetCacheCalcFields(bool value);
  // Of older form files: True while FieldOrigins is not foNone.
  bool GetFieldsOrigin() const { return FFieldOrigins != foNone; }
  void SetFieldsOrigin(bool value);

  // Read by the updater, the SQL generator and refresh.
  bool FStrictUpdate = true;
  bool FQueryRecCount = false;
  bool FReturnParams = false;
  bool FRemoveOnRefresh = true;
  Integer FUpdateBatchSize = 1;
  bool FUpdateAllFields = false;
  bool FPrepareUpdateSQL = false;

  // Everything pushed when a record set is bound, in the binding order.
  void PushTo(TNxRecordSet* recordSet);

protected:
  friend class TKyAccessUtils;
  void AssignTo(TPersistent* dest) override;
  // Reads the older "FieldsOrigin", never written.
  void DefineProperties(TFiler* filer) override;
  void ReadFieldsOrigin(TReader* reader);
  void Push(Integer prop, const Variant& value);
  void PushCommand(Integer prop, const Variant& value);
  void CheckInactive();

  bool FSetFieldsReadOnly = false;
  bool FRequiredFields = false;
  bool FNumberRange = false;
  bool FAutoPrepare = false;
  bool FTrimFixedChar = false;
  bool FTrimVarChar = false;
  bool FSetEmptyStrToNull = false;
  bool FLongStrings = false;
  bool FFlatBuffers = false;
  bool FQuoteNames = false;
  TCompressBlobMode FCompressBlobMode = cbNone;
  bool FFullRefresh = false;
  bool FLocalMasterDetail = false;
  TFieldOrigins FFieldOrigins = foNone;
  bool FDefaultValues = false;
  bool FExtendedFieldsInfo = false;
  bool FEnableBCD = false;
  bool FEnableFMTBCD = false;
  bool FMasterFieldsNullable = false;
  bool FInsertAllSetFields = false;
  TCustomKyDataSet* FOwner;
};
using TKyDataSetOptionsClass = TClassRef<TKyDataSetOptions>;

// Smart fetch: the first query reads the keys and the prefetched fields, the rest of each row
// is read by key later. SQLGetKeyValues and SQLGetDataValues are trusted SQL of the
// application that replaces the generated statements: never build them from user input.
class TSmartFetchOptions : public TPersistent {
  PL_CLASS(TSmartFetchOptions, TPersistent)
  PL_PUBLISHED(TSmartFetchOptions)
public:
  explicit TSmartFetchOptions(TCustomKyDataSet* owner);
  ~TSmartFetchOptions() override;

  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool value);
  bool GetLiveBlock() const { return FLiveBlock; }
  void SetLiveBlock(bool value);
  const String& GetPrefetchedFields() const { return FPrefetchedFields; }
  void SetPrefetchedFields(const String& value);
  TStrings* GetSQLGetKeyValues() const { return FSQLGetKeyValues; }
  void SetSQLGetKeyValues(TStrings* value) { FSQLGetKeyValues->Assign(value); }
  TStrings* GetSQLGetDataValues() const { return FSQLGetDataValues; }

protected:
  void AssignTo(TPersistent* dest) override;
  // SIndexFieldsWithLiveBlock when a live block would meet a local index.
  void CheckIndexFieldNames(bool liveBlock);

  bool FEnabled = false;
  bool FLiveBlock = true;
  String FPrefetchedFields;
  TStringList* FSQLGetKeyValues;
  TStringList* FSQLGetDataValues;
  TCustomKyDataSet* FOwner;
};

using TBeforeExecuteEvent = TNotifyEvent;
using TAfterExecuteEvent = TDelegate<void(TObject* Sender, bool Result)>;

// The SQL command component: one statement or stored-procedure call with its parameters
// (a colon and a name) and macros, prepared and executed through an engine command of its
// connection's edition, singly or as a batch over parameter arrays. It is also the internal
// command of every SQL dataset (FDataSet set), where it keeps the dataset's SQL text,
// parameters and macros while the dataset owns the engine command and does the connecting.
//
// Counted use: Prepare takes one implicit use of the connection (and of the used transaction
// when the connection has several) that UnPrepare gives back; every Execute takes one that the
// end of that execution gives back, whether it succeeded, failed in the engine or failed before
// the engine ran. A connection in disconnected mode closes at the last use.
//
// An execution that loses its connection is repeated after the connection restored its
// transactions, at most MaxFailOverRetries times, when the connection's error processing turns
// the loss into EFailOver with the cause clExecute.
//
// Macro values are spliced into the text as they are: they are trusted SQL of the application.
class TCustomKySQL : public TComponent, public IKyMacrosOwner {
  PL_CLASS(TCustomKySQL, TComponent)
  friend class TKyDataSetUpdater;  // creates batch parameters of the edition's class
  friend class TCustomKyDataSet;   // the dataset's form-file data and procedure calls
public:
  explicit TCustomKySQL(TComponent* owner);
  ~TCustomKySQL() override;

  // --- connection and transaction ---
  TCustomKyConnection* GetConnection() const { return FConnection; }
  void SetConnection(TCustomKyConnection* value);
  virtual TKyTransaction* GetTransaction() { return FTransaction; }
  void SetTransaction(TKyTransaction* value);
  bool IsTransactionStored() const { return FTransaction != nullptr; }
  // FConnection, else the dataset's used connection.
  virtual TCustomKyConnection* UsedConnection();
  // With several transactions: the assigned one, else the dataset's; otherwise (or when still
  // none) the connection's own.
  virtual TKyTransaction* UsedTransaction();
  // Implicit: counts one use of the connection and of the used transaction, connecting and
  // starting as needed; otherwise connects and starts without counting. A failure after the
  // connection counted the use gives it back.
  virtual void BeginConnection(bool implicit);
  virtual void EndConnection();
  virtual void CheckConnection() { BeginConnection(false); }
  virtual void Disconnect(bool needClose);
  virtual void ConnectChange(TObject* sender, bool connecting);

  // --- engine command ---
  TNxCommand* GetICommand() const { return FICommand; }
  virtual void CreateICommand();
  // Installs and configures the engine command and hands it the SQL text; a text not yet
  // parsed rebuilds the parameters from its descriptors, with ParamCheck (values kept by name).
  virtual void SetICommand(TNxCommand* value);
  void FreeICommand();
  // An engine command of the used connection's class (the dataset's record set for a dataset).
  void CheckICommand();
  void SetICommandSQL();

  // --- SQL text, parameters and macros ---
  TStrings* GetSQL() const { return FSQL; }
  TStringList* GetSQLLines() const { return FSQL; }
  // An unchanged text does nothing.
  void SetSQL(TStrings* value);
  TKyParams* GetParams() const { return FParams; }
  // Copies the values of parameters of the same name.
  void SetParams(TKyParams* value) { FParams->AssignValues(value); }
  Integer GetParamCount() const { return FParams->GetCount(); }
  TKyParam* FindParam(const String& name) const { return FParams->FindParam(name); }
  TKyParam* ParamByName(const String& name) const { return FParams->ParamByName(name); }
  // Several names separated by ";" give and take a variant array.
  Variant GetParamValues(const String& names) const { return FParams->GetParamValues(names); }
  void SetParamValues(const String& names, const Variant& value) { FParams->SetParamValues(names, value); }
  TMacros* GetMacros() const { return FMacros; }
  void SetMacros(TMacros* value) { FMacros->Assign(value); }
  Integer GetMacroCount() const { return FMacros->GetCount(); }
  TMacro* FindMacro(const String& name) const { return FMacros->FindMacro(name); }
  TMacro* MacroByName(const String& name) const { return FMacros->MacroByName(name); }
  bool GetParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool value);
  TCustomKyDataSet* GetDataSet() const { return FDataSet; }
  void SetDataSet(TCustomKyDataSet* value) { FDataSet = value; }
  bool GetSQLModified() const { return FSQLModified; }

  // The SQL text trimmed of characters up to blank at both ends, macros expanded.
  virtual String GetFinalSQL();
  // Unprepares, rescans the macros unless locked and, unless the component writes the text
  // itself, re-assembles and forgets the stored-procedure name.
  void ProcessSQLChanged(bool lockMacros, bool saveBaseSQL);
  virtual void ScanMacros();
  // Hands the text to the engine command and, with ParamCheck, rebuilds the parameters from
  // its descriptors (values, types and directions of the same names kept).
  virtual void AssembleSQL();
  // Before an execution: a modified text goes to the engine command; a stored-procedure call
  // that must be re-created is, and the component is prepared again as it was.
  virtual void CheckSQL(Integer iters);
  // The text with parameters recognised; `params` rebuilt from them.
  virtual String ParseSQL(const String& sql, TKyParams* params);
  void MacrosChanged(TMacro*) override { ProcessSQLChanged(true, true); }

  // The map between the parameters' field types and the engine's data types: the used
  // connection's, else the core's.
  virtual const TKyFieldTypeMap& GetFieldTypeMapClass();
  // Whether the engine takes parameters of unknown direction as input-output (they then get
  // output values back and no size from their value).
  virtual bool IsInOutParamSupported() { return true; }
  // Whether ConvertEOL also drops the carriage returns of ftBlob input values.
  virtual bool NeedConvertEOLForBlob() { return false; }

  // Parameter transfer between the parameters and the engine command's descriptors. A string
  // or bytes parameter without a size gets one from its input value (at least the descriptor's
  // minimum default size), else the engine's largest string size.
  virtual void AssignParam(TParamDesc* desc, TKyParam* param);
  // The value (or rows) of an input-like parameter; output and result parameters reach the
  // engine unassigned, their blobs emptied. ftDate drops the time of day; a string value of a
  // byte-string descriptor goes as its 8-bit bytes; ConvertEOL drops the carriage returns of
  // memo input values.
  virtual void AssignParamValue(TParamDesc* desc, TKyParam* param);
  virtual void AssignParamDesc(TKyParam* param, TParamDesc* desc);
  // Output values back; ConvertEOL puts the carriage returns of memos back.
  virtual void AssignParamDescValue(TKyParam* param, TParamDesc* desc);
  // Rebuilds `params` from `descs` (without arguments: the parameters from the engine command's).
  virtual void CreateParams(TKyParams* params, TParamDescs* descs);
  virtual void CreateParams();
  // Every parameter into the engine command's descriptors: by name once the user changed the
  // list (ctUsers), else by position; missing ones are appended and, by position, surplus ones
  // deleted. Values only when asked.
  virtual void WriteParams(bool withValues);
  // The next WriteParams, by position, finds every parameter with the type and settings it had
  // at the last one and every descriptor as that one left it: only what follows the value (its
  // bound flag and row count, the size of an unsized text) is written again with the values.
  void SetParamTypesHeld(bool value) { FParamTypesHeld = value; }
  // Output values the engine reports go back into the parameters of every direction but input
  // (an encrypted parameter of unknown direction keeps its value).
  virtual void ReadParams();
  // The parameters brought in line, by position, with the descriptors the engine described.
  virtual void UpdateParams();
  // The last result parameter, nil when none.
  virtual TKyParam* FindResultParam();

  // --- preparation and execution ---
  bool GetPrepared();
  void SetPrepared(bool value);
  virtual void Prepare();
  virtual void UnPrepare();
  void Execute() { Execute(1, 0); }
  // Rows Offset to Offset + Iters - 1 of the parameter arrays; a single execution for one row
  // of parameters holding at most one value. Returns at once while an execution runs.
  virtual void Execute(Integer iters, Integer offset);
  bool Executing() const;
  // Waits up to `timeout` milliseconds (negative: without limit) for the running execution to
  // end, its after-execute work included; whether no execution runs any more.
  bool WaitExecuting(Integer timeout);
  // Asks the engine to stop the running execution; may be called from another thread.
  void BreakExec();
  virtual bool GetNonBlocking() { return FNonBlocking; }
  virtual void SetNonBlocking(bool value);
  bool GetAutoCommit() const { return FAutoCommit; }
  void SetAutoCommit(bool value);
  void SetBatchIters(Integer value);
  void SetBatchOffset(Integer value);
  // 0 without an engine command.
  Integer GetRowsAffected();
  Integer GetParamsProcessed();
  Int64 GetLastInsertId() const { return FLastInsertId; }
  bool GetDebug() const { return FDebug; }
  void SetDebug(bool value) { FDebug = value; }
  bool GetChangeCursor() const { return FChangeCursor; }
  void SetChangeCursor(bool value) { FChangeCursor = value; }
  TBeforeExecuteEvent GetBeforeExecute() const { return FBeforeExecute; }
  void SetBeforeExecute(TBeforeExecuteEvent e) { FBeforeExecute = e; }
  TAfterExecuteEvent GetAfterExecute() const { return FAfterExecute; }
  void SetAfterExecute(TAfterExecuteEvent e) { FAfterExecute = e; }
  // Owners that report to the SQL monitor themselves, write the text themselves or keep the
  // parameter list themselves.
  void SetLockDebug(bool value) { FLockDebug = value; }
  void SetLockMacros(bool value) { FLockMacros = value; }
  void SetLockScanParams(bool value) { FLockScanParams = value; }

  // --- stored procedures ---
  const String& GetStoredProcName() const { return FStoredProcName; }
  // Tells the engine command whether its text is a call and forgets the described parameters.
  void SetStoredProcName(const String& value);
  bool GetStoredProcIsQuery() const { return FStoredProcIsQuery; }
  // Writes the engine's call text of procedure `name` into the SQL text: with NeedDescribe the
  // parameters are read from the database, else they are the user's (laid over the described
  // ones when the engine demands a description). Raises "StoredProcName must be defined".
  virtual void InternalCreateProcCall(const String& name, bool needDescribe, bool isQuery);

  // Read and written by the dataset that holds this component.
  String FStoredProcName;
  bool FStoredProcIsQuery = false;
  bool FIsSPInit = false;

protected:
  friend class TKyAccessUtils;
  void AssignTo(TPersistent* dest) override;
  // "ParamData", "MacroData", "CommandStoredProcName" and "StoredProcIsQuery".
  void DefineProperties(TFiler* filer) override;
  // The same four for this component or the dataset holding it: the parameters and the macros
  // are written when they differ from the ancestor's, or without an ancestor when there are any.
  void DefineDataProperties(TFiler* filer, TCustomKySQL* ancestor);
  void ReadParamData(TReader* reader);
  void WriteParamData(TWriter* writer);
  void ReadMacroData(TReader* reader);
  void WriteMacroData(TWriter* writer);
  void ReadStoredProcName(TReader* reader);
  void WriteStoredProcName(TWriter* writer);
  void ReadStoredProcIsQuery(TReader* reader);
  void WriteStoredProcIsQuery(TWriter* writer);
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  // The parameter list of this component's edition, owned by `owner` (may be nil).
  virtual TKyParams* CreateParamsObject(TPersistent* owner) { return new TKyParams(owner); }
  void SQLChanged(TObject* sender);
  virtual void InternalPrepare();
  virtual void InternalUnPrepare();
  // The engine command runs, repeated after a failover of cause clExecute.
  virtual void InternalExecute(Integer iters, Integer offset);
  virtual void DoBeforeExecute();
  // The engine command's after-execute callback (possibly on another thread when non-blocking).
  virtual void DoAfterExecute(bool result);
  virtual bool NeedRecreateProcCall() { return false; }
  bool GetForceSPInit();
  // The parameter list rebuilt from the engine command's descriptors; values, types and
  // directions of same-named parameters survive, and so do the items themselves.
  void RecreateParams();
  bool IsDesigning() const { return GetComponentState().Contains(csDesigning); }
  // The SQL monitor class of the used connection when notices are due, else nullptr.
  const TKySQLMonitorClass* NoticeMonitor();
  // The text written by the component itself: no re-assembly, the procedure name kept.
  void WriteOwnSQL(const String& text);
  // Gives back the use an execution holds, once.
  void ReleaseExecuteUse();

  TCustomKyConnection* FConnection = nullptr;
  TKyTransaction* FTransaction = nullptr;
  TStringList* FSQL;
  TKyParams* FParams;
  bool FParamCheck = true;
  TMacros* FMacros;  // told to the dataset that owns this command, else to this component
  bool FDebug = false;
  bool FChangeCursor = true;
  bool FSQLModified = false;
  Integer FBatchIters = 1;
  Integer FBatchOffset = 0;
  TBeforeExecuteEvent FBeforeExecute;
  TAfterExecuteEvent FAfterExecute;
  bool FAutoCommit = false;
  TNxCommand* FICommand = nullptr;  // owned unless FDataSet is set
  TCustomKyDataSet* FDataSet = nullptr;
  bool FDesignCreate = false;
  bool FNonBlocking = false;
  bool FLockDebug = false;
  bool FLockAssembleSQL = false;
  bool FLockMacros = false;
  bool FParamTypesHeld = false;
  bool FLockScanParams = false;
  Int64 FLastInsertId = 0;
  // Whether the running execution still holds its implicit use; the engine may end a
  // non-blocking execution on another thread.
  std::atomic<bool> FExecuteUse{false};
  // Signalled while no execution of this component runs or awaits its after-execute work.
  TEvent* FExecuted;

private:
  // The data type the map gives, from the answers AssignParam had lately. A map is the one
  // instance standing for its class, with a fixed mapping: map, field type and subtype name an
  // answer for good.
  Word MappedDataType(const TKyFieldTypeMap& map, TFieldType type, Word subDataType);
  struct TMappedType {
    const TKyFieldTypeMap* Map = nullptr;
    TFieldType FieldType = ftUnknown;
    Word SubDataType = 0;
    Word DataType = 0;
  };
  static constexpr std::size_t kMappedTypes = 8;
  TMappedType FMappedTypes[kMappedTypes];
};

using TKyUpdateExecuteEvent = TDelegate<void(TDataSet* Sender, TStatementTypes StatementTypes, TKyParams* Params)>;
using TBeforeFetchEvent = TDelegate<void(TCustomKyDataSet* DataSet, bool& Cancel)>;
using TAfterFetchEvent = TDelegate<void(TCustomKyDataSet* DataSet)>;

// The SQL dataset of the component layer. Its record store is an engine record set of the
// connection's edition, created on first use; its SQL text and parameters live in an internal
// TCustomKySQL it owns; the record set owns the engine command that runs the statement.
//
// Counted connection use: BeginConnection(true) takes one implicit connect of the connection
// (and one implicit start of the used transaction when the connection has several) and
// EndConnection gives it back. Open, prepare and execute pair them on every exit, also when they
// fail.
//
// SQL fragments spliced into the statement (FilterSQL, AddWhere, SetOrderBy and the master/detail
// condition built from field names) are trusted SQL of the application: never pass user input
// in them; values belong in parameters.
//
// The dataset is a client of its connection; a connection that is destroyed detaches it. It
// registers for free notification on both transactions and on the encryptor of its Encryption.
class TCustomKyDataSet : public TMemDataSet, public IKyMacrosOwner, public IProviderSupport {
  PL_CLASS(TCustomKyDataSet, TMemDataSet)
  PL_PUBLISHED(TCustomKyDataSet)
public:
  explicit TCustomKyDataSet(TComponent* owner = nullptr);
  ~TCustomKyDataSet() override;

  // --- connection and transactions ---
  TCustomKyConnection* GetConnection() const { return FConnection; }
  void SetConnection(TCustomKyConnection* value);
  virtual TCustomKyConnection* UsedConnection() { return FConnection; }
  virtual TKyTransaction* GetTransaction() { return FTransaction; }
  virtual void SetTransaction(TKyTransaction* value);
  TKyTransaction* GetUpdateTransaction() const { return FUpdateTransaction; }
  void SetUpdateTransaction(TKyTransaction* value);
  virtual TKyTransaction* UsedTransaction();
  virtual TKyTransaction* UsedUpdateTransaction();
  bool IsTransactionStored() const { return FTransaction != nullptr; }
  // Makes sure the connection is open and the transaction active, without a counted use.
  virtual void CheckConnection() { BeginConnection(false); }
  virtual void BeginConnection(bool gain = true);
  virtual void EndConnection();
  // NeedClose: closes and unprepares; otherwise the record set lets go of its server cursor and
  // keeps the fetched rows.
  virtual void Disconnect(bool needClose = true);
  virtual void ConnectChange(TObject* sender, bool connecting);

  // --- engine objects ---
  TNxRecordSet* GetIRecordSet() const { return FIRecordSet; }
  TNxCommand* GetICommand() const { return FICommand; }
  TCustomKySQL* GetCommand() const { return FCommand; }
  void CreateIRecordSet() override;
  void SetIRecordSet(TData* value) override;
  TDataSetServiceClass GetDataSetServiceClass() const override;
  // Re-creates the record set when missing or of another class than the connection's edition
  // makes.
  void CheckIRecordSet();
  void FreeIRecordSet();
  TSQLInfo* GetSQLInfo();

  // --- SQL text and parameters ---
  TStrings* GetSQL() const { return FCommand->GetSQL(); }
  void SetSQL(TStrings* value) { FCommand->SetSQL(value); }
  TKyParams* GetParams() const { return FCommand->GetParams(); }
  void SetParams(TKyParams* value) { FCommand->SetParams(value); }
  TMacros* GetMacros() const { return FCommand->GetMacros(); }
  void SetMacros(TMacros* value) { FCommand->SetMacros(value); }
  Integer GetMacroCount() const { return GetMacros()->GetCount(); }
  TMacro* FindMacro(const String& name) const { return GetMacros()->FindMacro(name); }
  TMacro* MacroByName(const String& name) const { return GetMacros()->MacroByName(name); }
  // A change of a macro the final SQL may hold closes and unprepares the dataset and hands the
  // text to the engine command again.
  void MacrosChanged(TMacro* macro) override;
  Integer GetParamCount() const { return GetParams()->GetCount(); }
  TKyParam* FindParam(const String& name) const { return GetParams()->FindParam(name); }
  TKyParam* ParamByName(const String& name) const { return GetParams()->ParamByName(name); }
  bool GetParamCheck() const { return FCommand->GetParamCheck(); }
  void SetParamCheck(bool value) { FCommand->SetParamCheck(value); }
  TFieldTypeMapClass GetFieldTypeMapClass() const override;

  // The statement that open, execute and the SQL monitor use: the SQL text with FilterSQL and
  // the master/detail condition added. The stored SQL text is not changed.
  virtual String GetFinalSQL();
  String GetBaseSQL();
  const String& GetFilterSQL() const { return FFilterSQL; }
  virtual void SetFilterSQL(const String& value);
  // Clause edits on the SQL text; the text before the first edit is kept as the base SQL.
  // Conditions and field lists are trusted SQL, never user input.
  void AddWhere(const String& condition);
  void DeleteWhere();
  void SetOrderBy(const String& fields);
  String GetOrderBy();
  void SaveSQL() { FBaseSQL = GetSQL()->GetText(); }
  void RestoreSQL();
  bool SQLSaved() const { return !FBaseSQL.empty(); }
  virtual TSQLParserClass GetParserClass() { return TSQLParserClass::Of<TSQLParser>(); }
  virtual String SQLGetFrom(const String& sql);
  virtual String SQLGetWhere(const String& sql);
  virtual String SQLAddWhere(const String& sql, const String& condition);
  virtual String SQLDeleteWhere(const String& sql);
  virtual String SQLGetOrderBy(const String& sql);
  virtual String SQLSetOrderBy(const String& sql, const String& fields);
  virtual void CheckSQL() {}
  // True where the component writes its SQL itself (a table, a stored procedure call).
  virtual bool SQLAutoGenerated() { return false; }
  // Re-assembles the SQL text in the command and unprepares.
  void AssembleSQL();
  // Deletes every row of the table with the generator's statement, run by the used connection;
  // the name reaches the SQL only through the dialect's NormalizeName, so it stays one
  // identifier. An open dataset is refreshed. An empty name raises STableNameNotDefined.
  void EmptyTable(const String& tableName);
  // Quoted always with Options.QuoteNames, else only where the dialect needs quotes.
  String QuoteName(const String& name);
  // The record set's tables; nil without a record set.
  TNxTablesInfo* GetTablesInfo();
  // The update-SQL list of a statement type, nil when the dataset keeps none for it.
  TStrings* GetUpdateSQL(TStatementType statementType) const { return FUpdateSQL[statementType]; }
  virtual TStatementTypes GetUpdateSQLStatementTypes();
  // The update component whose statements write this dataset's changes back; not owned
  // (KyAccessDataSetUpdateObject.cpp). Setting refuses a component whose modify, insert, delete
  // or refresh object is this dataset or of a class it does not accept; otherwise it pairs both
  // sides: the previous component is let go when it served this dataset, and the new one leaves
  // the dataset it served before.
  TCustomKyUpdateSQL* GetUpdateObject() const { return FUpdateObject; }
  void SetUpdateObject(TCustomKyUpdateSQL* value);
  // ---- Update SQL and default values (KyAccessDataSetDefaults.cpp) ----
  // The SQLInsert, SQLUpdate, SQLDelete, SQLLock, SQLRefresh and SQLRecCount properties. The
  // setter takes Value's lines in one update bracket, so the macros are scanned once.
  TStrings* GetUpdateSQLIndex(TStatementType index) const { return GetUpdateSQL(index); }
  void SetUpdateSQLIndex(TStatementType index, TStrings* value);
  // A 64-bit integer data field takes the value through AsLargeInt (Null clears it); other
  // 64-bit integer fields are left alone, the rest go the framework's way.
  void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) override;

  // --- field information ---
  Word GetDataType(const String& fieldName);
  Integer GetFieldPrecision(const String& fieldName);
  Integer GetFieldScale(const String& fieldName);
  TSharedObject* GetFieldObject(const String& fieldName);
  // The value object (blob, array, ...) a field holds in a record buffer (nil: the active one),
  // not given a reference of its own; nil without an active record. A field of another type
  // raises SNeedBlobType.
  TSharedObject* GetFieldObject(TField* field, TRecordBuffer recBuf = nullptr);
  TSharedObject* GetFieldObject(TFieldDesc* fieldDesc, TRecordBuffer recBuf = nullptr);
  using TMemDataSet::GetFieldDesc;
  TFieldDesc* GetFieldDesc(const String& fieldName, const String& tableName);
  TField* GetField(TFieldDesc* fieldDesc);
  String SplitFieldName(const String& fields, Integer& pos) override;
  // The field type of an engine field: a mapped field takes its converter's destination type; a
  // rule without converter fails with EUnsupportedDataTypeMapping unless the rules ignore invalid
  // ones, which leaves the plain mapping.
  using TMemDataSet::GetFieldType;
  TFieldType GetFieldType(TFieldDesc* fieldDesc, Integer& size, Integer& length, Integer& scale) override;
  TStream* CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  // What CreateBlobStream does before the stream is made: with ConvertEOL, a memo read gets its
  // line feeds as CR LF.
  void PrepareBlobStream(TField* field, TBlobStreamMode mode);

  // --- open, prepare, execute ---
  void Prepare() override;
  void UnPrepare() override;
  virtual void Execute() { Execute(1, 0); }
  virtual void Execute(Integer iters, Integer offset);
  // TCustomKyDataSet's Execute(1, 0) for a caller that holds the use of the connection and of
  // this component's transaction, with this component's auto-commit off and its connection in
  // none of its disconnected mode: the use is not taken again (it would change no count that the
  // execution reads). An attempt repeated after a reconnect takes it.
  void ExecuteInHeldUse();
  void ExecSQL() { Execute(); }
  virtual bool Executing();
  bool Fetching();
  bool FetchingAll();
  virtual bool Fetched();
  virtual void BreakExec();
  virtual bool GetIsQuery();
  // The engine command's cursor; a different one closes and unprepares the dataset, which then
  // reads from it.
  virtual TNxCursor* GetNxCursor();
  virtual void SetNxCursor(TNxCursor* value);
  virtual void QuickOpen(TQuickOpenInfo& info, bool refresh = false);
  virtual void Restore(const TQuickOpenInfo& info, bool restoreActive = true);
  void SetActive(bool value) override;
  Integer GetRecordCount() override;
  // False while closed; otherwise the service's answers.
  bool GetCanModify() override;
  bool GetCanDelete() override;

  // --- settings ---
  Integer GetFetchRows() const { return FFetchRows; }
  void SetFetchRows(Integer value);
  virtual bool GetFetchAll() { return FFetchAll; }
  virtual void SetFetchAll(bool value);
  bool GetUniDirectional() const { return FUniDirectional; }
  void SetUniDirectional(bool value);
  virtual bool GetNonBlocking() { return FNonBlocking; }
  virtual void SetNonBlocking(bool value);
  bool GetReadOnly() const { return FReadOnly; }
  virtual void SetReadOnly(bool value);
  bool GetAutoCommit() const { return FAutoCommit; }
  void SetAutoCommit(bool value);
  bool GetDebug() const { return FDebug; }
  void SetDebug(bool value) { FDebug = value; }
  TRefreshOptions GetRefreshOptions() const { return FRefreshOptions; }
  virtual void SetRefreshOptions(TRefreshOptions value);
  const String& GetKeyFields() const { return FKeyFields; }
  virtual void SetKeyFields(const String& value);
  const String& GetUpdatingTable() const { return FUpdatingTable; }
  virtual void SetUpdatingTable(const String& value);
  TLockMode GetLockMode() const { return FLockMode; }
  void SetLockMode(TLockMode value) { FLockMode = value; }
  TCheckMode GetCheckMode() const { return FCheckMode; }
  // Also the updater's check mode.
  void SetCheckMode(TCheckMode value);
  bool GetDMLRefresh() const { return FDMLRefresh; }
  // Also the generator's DML-refresh flag.
  void SetDMLRefresh(bool value);
  TKyDataSetOptions* GetOptions() const { return FOptions; }
  void SetOptions(TKyDataSetOptions* value) { FOptions->Assign(value); }
  TSmartFetchOptions* GetSmartFetch() const { return FSmartFetchOptions; }
  void SetSmartFetch(TSmartFetchOptions* value) { FSmartFetchOptions->Assign(value); }
  TKyDataSetMapRules* GetDataTypeMap() const { return FDataTypeMap; }
  void SetDataTypeMap(TKyMapRules* value);
  TKyEncryption* GetEncryption() const { return FEncryption; }
  void SetEncryption(TKyEncryption* value);
  // Named WHERE conditions (KyConditions.h); stored in form files as "Conditions".
  TKyConditions* GetConditions() const { return FWhereConditions; }
  void SetConditions(TKyConditions* value);
  bool IsMapRulesStored() const { return FDataTypeMap->GetCount() > 0; }
  void SetIndexFieldNames(const String& value) override;
  Integer GetRowsAffected() const { return FRowsAffected; }
  void SetRowsAffected(Integer value) { FRowsAffected = value; }
  Integer GetParamsProcessed() const { return FParamsProcessed; }
  Int64 GetLastInsertId() const { return FLastInsertId; }
  bool GetLockDebug() const { return FLockDebug; }
  void SetLockDebug(bool value) { FLockDebug = value; }
  bool GetDisconnected() const { return FDisconnected; }
  void SetDisconnected(bool value) { FDisconnected = value; }

  // --- events ---
  TNotifyEvent GetBeforeExecute() const { return FBeforeExecute; }
  void SetBeforeExecute(TNotifyEvent e) { FBeforeExecute = e; }
  TAfterExecuteEvent GetAfterExecute() const { return FAfterExecute; }
  void SetAfterExecute(TAfterExecuteEvent e) { FAfterExecute = e; }
  TBeforeFetchEvent GetBeforeFetch() const { return FBeforeFetch; }
  void SetBeforeFetch(TBeforeFetchEvent e) { FBeforeFetch = e; }
  TAfterFetchEvent GetAfterFetch() const { return FAfterFetch; }
  void SetAfterFetch(TAfterFetchEvent e) { FAfterFetch = e; }

  // The options' hooks into the dataset.
  using TMemDataSet::GetCacheCalcFields;
  using TMemDataSet::GetDetailDelay;

protected:
  friend class TKyDataSetOptions;
  friend class TSmartFetchOptions;
  friend class TCustomKySQL;
  friend class TKyEncryption;
  friend class TKyDataSetService;
  friend class TKySQLGeneratorService;
  friend class TKyAccessUtils;

  void AssignTo(TPersistent* dest) override;
  // The internal command's "ParamData", "MacroData", "CommandStoredProcName" and
  // "StoredProcIsQuery" (parameters and macros against an ancestor dataset's), and "Conditions"
  // (written when there are any).
  void DefineProperties(TFiler* filer) override;
  void ReadConditions(TReader* reader);
  void WriteConditions(TWriter* writer);
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  virtual TCustomKySQL* CreateCommand();
  virtual TKyDataSetMapRules* CreateDataTypeMap() { return new TKyDataSetMapRules(this); }
  virtual TKyDataSetOptions* CreateOptions() { return new TKyDataSetOptions(this); }
  virtual TKyEncryption* CreateEncryption();
  // Makes `command` the internal command: it serves this dataset with the dataset's engine
  // command, and its parameters and macros are the dataset's.
  void SetCommand(TCustomKySQL* command);
  void FreeCommand();
  // Forwards to the internal command.
  bool GetForceSPInit() { return FCommand->GetForceSPInit(); }
  void InternalCreateProcCall(const String& name, bool needDescribe, bool isQuery) {
    FCommand->InternalCreateProcCall(name, needDescribe, isQuery);
  }
  void ScanMacros(TObject* sender);
  // Saves the base SQL on the first edit and sets the new text.
  void SaveModifiedSQL(const String& newSQL);

  // --- open and close ---
  void OpenCursor(bool infoQuery) override;
  void InternalOpen() override;
  void CloseCursor() override;
  void InternalClose() override;
  void DoAfterScroll() override;
  // A move that pushes a record out of the buffer window lets that buffer's references go, so
  // that a unidirectional or live-block record set can free the record (forward moves of a
  // unidirectional dataset, both directions with a smart fetch live block).
  bool GetNextRecord() override;
  bool GetPriorRecord() override;
  bool SmartFetchLiveBlock() const;
  virtual void BeforeOpenCursor(bool) {}
  virtual void AfterOpenCursor(bool) {}
  virtual void InternalExecute(Integer iters, Integer offset);
  virtual void DoBeforeExecute();
  virtual void DoAfterExecute(bool result);
  virtual void DoOnBeforeFetch(bool& cancel);
  virtual void DoOnAfterFetch();
  // Gives back the disabling of the controls that a non-blocking open took, once.
  void EnableOpenControls();
  void DoAfterExecFetch(bool result);
  void DoAfterFetchAll(bool result);
  void DoOnReopen();
  // The record set's field list changed: the service drops what it read of the old one.
  void DoOnFieldsChanged();
  // The record set asks for the extended field information (once per open, by the service).
  void FillExtFieldsInfo();
  // The next result set of the statement, through the service.
  void DoOpenNext();
  // The smart-fetch statements given by the application (trusted SQL), empty when none.
  String GetKeyValuesSQL();
  String GetDataValuesSQL();
  String GetDBKeyList(const String& tableName, const String& indexName);
  // The dataset's service; nil until the in-memory dataset creates it.
  TKyDataSetService* KyDataSetService() const;
  // Fills a new record from the fields' default expressions. Constants (a number, a quoted
  // string, true or false, in balanced parentheses or not) are taken without the server, dates
  // and times written as YYYY-MM-DD with local format settings (the process-wide ones stay as
  // they are: other threads read them meanwhile); then the updater's known values; every other
  // expression is evaluated by the server, all of them in one SELECT of its custom query.
  void SetDefaultExpressionValues() override;
  void ConnectRequest() { BeginConnection(true); }
  void DisconnectRequest() { EndConnection(); }

  // --- SQL monitor ---
  // Notices are due while not locked and either a monitor listens or Debug is on.
  bool NoticesDue();
  enum TSQLNotice : Byte { snExecute, snPrepare, snUnprepare };
  void Notice(TSQLNotice notice, Integer& messageID, bool before, const String& caption = String());
  // The parameters as the monitor sees them: those with an encryptor carry SMonitorHiddenValue.
  TKyParams* MonitorParams(std::unique_ptr<TKyParams>& hidden);
  void ReleaseUse(bool& held);
  // BeginConnection's work while it holds the connection's client section.
  void BeginConnectionEntered(TCustomKyConnection* connection, bool gain);
  // Execute within its operation on the connection's stack (in the caller's use, see
  // ExecuteInHeldUse); one attempt of it.
  void ExecuteOperation(Integer iters, Integer offset, bool heldUse);
  void ExecuteAttempt(Integer iters, Integer offset, bool heldUse);

  TCustomKyConnection* FConnection = nullptr;
  TKyTransaction* FTransaction = nullptr;
  TKyTransaction* FUpdateTransaction = nullptr;
  Integer FFetchRows = 25;
  bool FDebug = false;
  bool FReadOnly = false;
  bool FUniDirectional = false;
  bool FAutoCommit = true;
  TRefreshOptions FRefreshOptions;
  TKyDataSetOptions* FOptions = nullptr;
  TSmartFetchOptions* FSmartFetchOptions = nullptr;
  String FBaseSQL;
  TLockMode FLockMode = lmNone;
  String FKeyFields;
  bool FDMLRefresh = false;
  bool FDisconnected = false;
  TCheckMode FCheckMode = cmException;
  TKyDataSetMapRules* FDataTypeMap = nullptr;
  TKyEncryption* FEncryption = nullptr;
  TKyConditions* FWhereConditions = nullptr;
  TNotifyEvent FBeforeExecute;
  TAfterExecuteEvent FAfterExecute;
  TBeforeFetchEvent FBeforeFetch;
  TAfterFetchEvent FAfterFetch;
  String FPSCachedKeyFields, FPSCachedTableName;
  TNxRecordSet* FIRecordSet = nullptr;
  TNxCommand* FICommand = nullptr;
  TCustomKySQL* FCommand = nullptr;
  String FFilterSQL;
  String FUpdatingTable;
  bool FDesignCreate = false;
  bool FNonBlocking = false;
  bool FLockDebug = false;
  TStringList* FUpdateSQL[stRecCount + 1] = {};
  TCustomKyUpdateSQL* FUpdateObject = nullptr;
  Integer FRowsAffected = -1;
  Int64 FLastInsertId = 0;
  Integer FParamsProcessed = 0;
  bool FOpenDisabledControls = false;
  bool FFetchAll = false;
  bool FFetchCanceled = false;
  bool FStreamedOpen = false;
  // Counted connection uses held by open, prepare and execute.
  bool FCursorUse = false;
  bool FPrepareUse = false;
  bool FExecuteUse = false;
  // The monitor class, remembered while the component is whole for the notice of its
  // destruction.
  const TKySQLMonitorClass* FMonitorClass = nullptr;

  // ==== Refresh, keys and locating (KyAccessDataSetRefresh.cpp) ====
public:
  // The database names of the record set's key fields, in key order; only while open (a closed
  // dataset leaves the list untouched).
  void GetKeyFieldNames(TStrings* list);
  // The row whose key fields hold the values, by position; missing values compare as null.
  // Without key fields SKeyFieldsRequired; an argument that is no value (see TKeyArg) raises
  // SFieldValueError naming its index.
  bool FindKey(const std::vector<TKeyArg>& keyValues);
  // As FindKey, but stands on the nearest row instead of failing.
  bool FindNearest(const std::vector<TKeyArg>& keyValues);
  // The row of `dataSet`'s current key values (fields matched by name), else the first row.
  void GotoCurrent(TCustomKyDataSet* dataSet);
  // The position is kept by key values across the change; a cloned cursor refuses a filter.
  void SetFiltered(bool value) override;
  // Without Reset and KeepSettings the source's settings are copied first.
  void CloneCursor(TMemDataSet* source, bool reset, bool keepSettings = false) override;
  virtual bool CanRefreshField(TField*) { return true; }

  // The fields that identify a row: the record set's key fields, or without any its data fields
  // but blobs and objects; `fields` holds the dataset field of each (nil where none shows it).
  void GetCurrentKeys(TFieldDescArray& keyDescs, std::vector<TField*>& fields);
  // A variant array 0..n-1 of their values in the active record, read from the record store;
  // its elements stay Unassigned without an active record. Unassigned without descriptors.
  void GetCurrentValues(const TFieldDescArray& keyDescs, Variant& values);
  void GetCurrentKeysAndValues(TFieldDescArray& keyDescs, std::vector<TField*>& fields, Variant& values);
  using TMemDataSet::LocateEx;
  // Makes the row whose descriptors hold the values current; true when found.
  bool LocateEx(const TFieldDescArray& keyDescs, const Variant& values, TLocateExOptions options);
  // The same by key i: the descriptor of keyFields[i] when it is set, else keyDescs[i], else none.
  bool LocateEx(const std::vector<TField*>& keyFields, const TFieldDescArray& keyDescs, const Variant& values,
                TLocateExOptions options);

protected:
  // Re-reads every row and comes back to the current row by its key values (else the first),
  // repeated after a failover.
  void InternalRefresh() override;
  // The record set executes again; a changed record layout (other fields) closes and opens.
  void DataReopen() override;
  using TMemDataSet::LocateRecord;
  // Waits for a background fetch first.
  bool LocateRecord(std::vector<TFieldDesc*> keyFields, Variant keyValues, TLocateExOptions options,
                    bool savePos) override;
  // Before a refresh statement runs: the SQL monitor's "Refresh" notice, the wait cursor, the
  // before-execute event and the parameters.
  void BeginRefreshStatement(Integer& messageID, bool notices);
  // A counted use for a refresh, held as the open holds its own: it becomes the cursor's use when
  // none is held; true when the cursor already held one, so the caller gives this one back.
  bool TakeRefreshUse();
  // The server's row count when QueryRecCount asks for it and not everything is fetched at once.
  Integer QueryRecordCount();

  TLocateExOptions FFindKeyOptions;
  Integer FRecordCount = 0;

  // ==== Master/detail (KyAccessDataSetMasterDetail.cpp) ====
public:
  // By parameters: each parameter named after a master field; otherwise the inherited pairing.
  void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) override;

protected:
  bool UseLocalMasterDetailFilter() override;
  bool MDLinksRefreshed(TField* field) override;
  // Re-executes the statement for the master's new row (locally only refilters).
  void RefreshDetail(TObject* sender) override;
  // Closes, rebuilds the SQL and reopens.
  void MDPropertiesChanged() override;
  // The parameter holds `fieldValue` (nil: a new empty object); true when that changed it.
  virtual bool NeedDetailRefresh(TKyParam* param, TSharedObject* fieldValue);
  // Copies the master's current values into the parameters named after its fields; true when
  // any changed. Locally it refreshes the local link of `masterField` instead.
  bool SetMasterParams(TKyParams* params, TField* masterField);
  void InitMasterParams();
  // Before a statement runs: the parameters from an active master, else their initial values
  // while linked to an inactive one (`prepare`: only from an active master).
  void BindMasterParams(bool prepare);
  // The post of a row linked by parameters to an active master. Before the row is stored: a row
  // that no longer matches the master's current row is refused with cached updates. After it
  // is stored: such a row leaves the record store without cached updates (it belongs to
  // another master).
  void CheckDetailRowBeforePost();
  void RemoveForeignDetailRowAfterPost();
  // Every linked field pair of the edited row holds the master's current value.
  bool DetailRowMatchesMaster();

  // ==== Write-back through the updater (KyAccessDataSetUpdates.cpp) ====
public:
  // Each cached change goes through the updater inside the update transaction, which is
  // started and committed here when the connection applies updates in a transaction.
  using TMemDataSet::ApplyUpdates;
  void ApplyUpdates(const TUpdateRecKinds& updateRecKinds) override;
  // Re-reads the current row (an edit is cancelled first, an insert only cancelled).
  void RefreshRecord();
  // The quick refresh of changed rows, and of deleted ones with checkDeleted.
  virtual void InternalRefreshQuick(bool checkDeleted);
  void Lock();
  void UnLock();
  // A statement parameter from a field or field descriptor of the record being written; Old
  // takes the value before the change.
  void AssignFieldValue(TKyParam* param, TField* field, bool old);
  void AssignFieldValue(TKyParam* param, TFieldDesc* fieldDesc, bool old);
  // The value part of AssignFieldValue, for a parameter of no object type that holds the type
  // and settings of the descriptor already.
  void AssignFieldValueOnly(TKyParam* param, TFieldDesc* fieldDesc, bool old);
  void AssignFieldType(TKyParam* param, TFieldDesc* fieldDesc);
  TKyUpdateExecuteEvent GetBeforeUpdateExecute() const { return FBeforeUpdateExecute; }
  void SetBeforeUpdateExecute(TKyUpdateExecuteEvent e) { FBeforeUpdateExecute = e; }
  TKyUpdateExecuteEvent GetAfterUpdateExecute() const { return FAfterUpdateExecute; }
  void SetAfterUpdateExecute(TKyUpdateExecuteEvent e) { FAfterUpdateExecute = e; }
  bool AssignedBeforeUpdateExecute() const { return bool(FBeforeUpdateExecute); }
  bool AssignedAfterUpdateExecute() const { return bool(FAfterUpdateExecute); }
  virtual void DoBeforeUpdateExecute(TDataSet* sender, TStatementTypes statementTypes, TKyParams* params);
  virtual void DoAfterUpdateExecute(TDataSet* sender, TStatementTypes statementTypes, TKyParams* params);
  // The service's updater; nil without service or of another class.
  TKyDataSetUpdater* KyUpdater() const;

protected:
  friend class TKyDataSetUpdater;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalDelete() override;
  void InternalCancel() override;
  void InternalPost() override;
  void InternalDeferredPost() override;

  TKyUpdateExecuteEvent FBeforeUpdateExecute;
  TKyUpdateExecuteEvent FAfterUpdateExecute;

  // ==== Provider support (KyAccessDataSetProvider.cpp) ====
public:
  bool PSIsSQLBased() override { return true; }
  bool PSIsSQLSupported() override { return true; }
  String PSGetQuoteChar() override { return u"\""; }
  TParams* PSGetParams() override { return GetParams(); }
  // A longer or equal list replaces Params; a shorter one sets each parameter of the same name,
  // else the one at the same index.
  void PSSetParams(TParams* params) override;
  void PSSetCommandText(const String& commandText) override;
  // The fields flagged pfInKey; else, computed once per open, KeyFields or, unless
  // PreventPSKeyFields, the record set's key fields.
  String PSGetKeyFields() override;
  String PSGetTableName() override;
  // The ORDER BY list of the SQL text as an index definition owned by the caller; nil without one.
  TIndexDef* PSGetDefaultOrder() override;
  bool PSInTransaction() override;
  // Both bracket the update transaction only while the dataset and its connection auto-commit;
  // otherwise the application controls the transaction.
  void PSStartTransaction() override;
  void PSEndTransaction(bool commit) override;
  void PSExecute() override { Execute(); }
  void PSReset() override;
  // OnUpdateRecord first (preset to fail); a record it did not apply goes to the updater.
  bool PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta) override;
  // Trust boundary: the provider's statement runs as it is given, any statement the connection
  // may run, so only a provider as trusted as the application's own SQL may call these; nothing
  // here checks or restricts it. Its "?" placeholders become parameters ":1", ":2", ..., so the
  // values reach the server only as parameters. The result-set forms hand out a dataset of the
  // connection, owned by the caller.
  Integer PSExecuteStatement(const String& sql, TParams* params) override;
  Integer PSExecuteStatement(const String& sql, TParams* params, TDataSet*& resultSet) override;
  Integer PSExecuteStatement(const String& sql, TParams* params, TDataSet** resultSet) override;
  // Flags the record set's key fields that `dataSet` shows with pfInKey and appends their names
  // to the provider key cache; a closed dataset is opened for field information meanwhile.
  void PSDetectKeyFields(TDataSet* dataSet);

protected:
  // Takes the provider's table name after each open.
  void DoAfterOpen() override;
  String NormalizedTableName(const String& name);
  // Runs the provider's statement on `query` with the values of `params` by position, the
  // parameters named "1", "2", ...; the rows affected.
  Integer InternalPSExecuteStatement(const String& sql, TParams* params, TCustomKyDataSet* query);

  // ==== Statements of a table (KyAccessDataSetStatements.cpp) ====
protected:
  // Runs a statement without parameters on a SQL component of the used connection, in the used
  // update transaction, committed as this dataset's AutoCommit asks. Raises "Connection is not
  // defined" without a connection.
  void ExecuteStatement(const String& text);
};

// A provider's statement with each "?" symbol that the scanner of `parserClass` finds (so not
// inside literals or comments) written ":1", ":2", ... in order; everything else is copied.
String PositionalParamsToNamed(const String& sql, TSQLParserClass parserClass);

// The field of a cursor column; AsCursor is the record's cursor object or nil.
class TKyCursorField : public TField {
  PL_CLASS(TKyCursorField, TField)
public:
  explicit TKyCursorField(TComponent* owner);
  TNxCursor* GetAsCursor();
  // The cursor object the current record holds; false (cursor untouched) when it holds none.
  bool GetValue(TNxCursor*& cursor);
};

// ---- Accessor layer ----

class TCustomKyUpdateSQL;
class TKySQLGenerator;
class TNxDataSource;

// Reaches the protected state of the data-access components for the other units, the edition,
// the connect forms and the design-time packages (KyAccessUtils.cpp). It has no state and is
// never made. A reader or writer of a field touches the field itself, without the property's
// setter; a forwarder calls the component's (virtual) member. The TComponent overloads dispatch
// by class in the order their comments give, and fail an assertion naming any other class.
class TKyAccessUtils {
public:
  TKyAccessUtils() = delete;

  // ---- Parameters and macros ----
  static bool IsSharedObjectDataType(TKyParam* param, TFieldType dataType);
  static bool IsBlobDataType(TKyParam* param, TFieldType dataType);
  static bool GetNational(TKyParam* param);
  static TNxCursor* GetAsCursor(TKyParam* param);
  static TSQLParserClass GetParserClass(TMacros* macros);

  // ---- Connections ----
  static bool GetAutoCommit(TCustomKyConnection* connection);
  static void SetLockLoginPrompt(TCustomKyConnection* connection, bool value);
  static TNxConnection* GetIConnection(TCustomKyConnection* connection);
  static void CreateIConnection(TCustomKyConnection* connection);
  static void InternalConnect(TCustomKyConnection* connection);
  static void InternalDisconnect(TCustomKyConnection* connection);
  static void DisconnectTransaction(TCustomKyConnection* connection);
  static void SuppressAutoCommit(TCustomKyConnection* connection);
  static void RestoreAutoCommit(TCustomKyConnection* connection);
  static bool IsMultipleTransactionsSupported(TCustomKyConnection* connection);
  static void PushOperation(TCustomKyConnection* connection, TConnLostCause operation, bool allowFailOver);
  static void PopOperation(TCustomKyConnection* connection);
  static void RestoreAfterFailOver(TCustomKyConnection* connection);
  static bool IsFailOverAllowed(TCustomKyConnection* connection);
  static TKyTransaction* UsedTransaction(TCustomKyConnection* connection);
  // The transaction of a component that names one (`assigned`, may be nil) beside its
  // connection: that one when the connection takes several transactions, else (or when nil) the
  // connection's. Nil without a connection.
  static TKyTransaction* UsedTransaction(TCustomKyConnection* connection, TKyTransaction* assigned);
  // Ends such a component's statement in its transaction: committed when both the connection's
  // and the component's auto-commit allow, else counted as uncommitted work. Only connections
  // that take several transactions have one to end.
  static void CommitComponentWork(TCustomKyConnection* connection, TKyTransaction* transaction, bool autoCommit);
  static TKyTransaction* GetDefaultTransaction(TCustomKyConnection* connection);
  static void SetDefaultTransaction(TCustomKyConnection* connection, TKyTransaction* value);
  // The connection's own setting: nil when none is set.
  static TKyTransaction* GetFDefaultTransaction(TCustomKyConnection* connection);
  static const std::vector<TCustomKySQL*>& GetSQLs(TCustomKyConnection* connection);
  // The connection's internal SQL component, nil until it was made.
  static TCustomKySQL* GetCommand(TCustomKyConnection* connection);
  static bool GetStreamedConnected(TCustomKyConnection* connection);
  static void Loaded(TCustomKyConnection* connection);
  static const TKySQLMonitorClass* SQLMonitorClass(TCustomKyConnection* connection);
  static TConnectDialogClass ConnectDialogClass(TCustomKyConnection* connection);
  static const TKyFieldTypeMap& GetFieldTypeMapClass(TCustomKyConnection* connection);
  static void RegisterClient(TCustomKyConnection* connection, TObject* client, TConnectChangeEvent event);
  static void UnRegisterClient(TCustomKyConnection* connection, TObject* client);
  static TCustomKyConnection* FOwner(TKyConnectionOptions* options);

  // ---- Connect dialogs ----
  // Through the dialog's setter, so the dialog hears when the connection is freed.
  static void SetConnection(TCustomConnectDialog* dialog, TCustomKyConnection* value);
  static void SetUseServerHistory(TCustomConnectDialog* dialog, bool value);
  static bool GetNeedConnect(TCustomConnectDialog* dialog);
  static void SetNeedConnect(TCustomConnectDialog* dialog, bool value);

  // ---- Transactions ----
  static TNxTransaction* GetITransaction(TKyTransaction* transaction);
  static Integer GetConnectionCount(TKyTransaction* transaction);
  // Nil for an index not below the connection count.
  static TCustomKyConnection* GetConnection(TKyTransaction* transaction, Integer index);
  static void Savepoint(TKyTransaction* transaction, const String& name);
  static void ReleaseSavepoint(TKyTransaction* transaction, const String& name);
  static void RollbackToSavepoint(TKyTransaction* transaction, const String& name);
  static void CommitRetaining(TKyTransaction* transaction);
  static void RollbackRetaining(TKyTransaction* transaction);
  static void GainTransaction(TKyTransaction* transaction);
  static void ReleaseTransaction(TKyTransaction* transaction);
  static void AutoCommitTransaction(TKyTransaction* transaction, bool value);
  // 0 without an engine transaction in a transaction.
  static Int64 GetMultiTransactionID(TKyTransaction* transaction);

  // ---- Connection and transaction of datasets, SQL components and metadata datasets ----
  static void CheckConnection(TCustomKyDataSet* dataSet);
  static void CheckConnection(TCustomKySQL* sql);
  static TCustomKyConnection* UsedConnection(TCustomKyDataSet* dataSet);
  static TCustomKyConnection* UsedConnection(TCustomKySQL* sql);
  static TCustomKyConnection* UsedConnection(TKyMetaData* metaData);
  // Dataset, then SQL component.
  static TCustomKyConnection* UsedConnection(TComponent* obj);
  static TKyTransaction* UsedTransaction(TCustomKyDataSet* dataSet);
  static TKyTransaction* UsedTransaction(TCustomKySQL* sql);
  // Dataset, then SQL component.
  static TKyTransaction* UsedTransaction(TComponent* obj);
  static TKyTransaction* GetTransaction(TCustomKyDataSet* dataSet);
  static TKyTransaction* GetTransaction(TCustomKySQL* sql);
  static TKyTransaction* GetTransaction(TKyMetaData* metaData);
  static void SetTransaction(TCustomKyDataSet* dataSet, TKyTransaction* value);
  static void SetTransaction(TCustomKySQL* sql, TKyTransaction* value);
  static void SetTransaction(TKyMetaData* metaData, TKyTransaction* value);
  // The component's own setting, without the connection's.
  static TKyTransaction* GetFTransaction(TCustomKyDataSet* dataSet);
  static TKyTransaction* GetFTransaction(TCustomKySQL* sql);
  static TKyTransaction* GetFTransaction(TKyMetaData* metaData);
  static bool GetAutoCommit(TCustomKyDataSet* dataSet);
  static bool GetAutoCommit(TCustomKySQL* sql);
  // SQL component, then dataset.
  static void SetAutoCommit(TComponent* obj, bool value);

  // ---- Design flags ----
  static bool GetDesignCreate(TKyTransaction* obj);
  static void SetDesignCreate(TKyTransaction* obj, bool value);
  static bool GetDesignCreate(TCustomKyDataSet* obj);
  static void SetDesignCreate(TCustomKyDataSet* obj, bool value);
  static bool GetDesignCreate(TCustomKySQL* obj);
  static void SetDesignCreate(TCustomKySQL* obj, bool value);
  static bool GetDesignCreate(TCustomKyUpdateSQL* obj);
  static void SetDesignCreate(TCustomKyUpdateSQL* obj, bool value);
  static bool GetDesignCreate(TKyMetaData* obj);
  static void SetDesignCreate(TKyMetaData* obj, bool value);
  static bool GetDesignCreate(TNxDataSource* obj);
  static void SetDesignCreate(TNxDataSource* obj, bool value);
  // A dataset or a SQL component; any other class fails "Obj is <class name>".
  static bool GetLockDebug(TComponent* obj);
  static void SetLockDebug(TComponent* obj, bool value);
  // A dataset, a SQL component or a connection.
  static void SetDesigning(TComponent* obj, bool value, bool setChildren);

  // ---- SQL text, parameters and execution: SQL component, then dataset ----
  static TStrings* GetSQL(TComponent* obj);
  static void SetSQL(TComponent* obj, TStrings* value);
  // The final text that is executed (macros expanded).
  static String GetSQLText(TComponent* obj);
  // Replaces the text with macro and parameter scanning skipped where the flags say; both flags
  // are off afterwards. A dataset's goes to its internal SQL component.
  static void SetSQLText(TComponent* obj, const String& sqlText, bool lockScanParams, bool lockMacros);
  static TKyParams* GetParams(TComponent* obj);
  static void Execute(TComponent* obj);
  static Integer GetRowsAffected(TComponent* obj);
  static Integer GetParamsProcessed(TComponent* obj);
  static TNxCommand* GetICommand(TComponent* obj);
  // Obj must be a dataset.
  static void Open(TComponent* obj);

  // ---- SQL components ----
  static TNxCommand* GetICommand(TCustomKySQL* sql);
  static void Disconnect(TCustomKySQL* sql);
  static String ParseSQL(TCustomKySQL* sql, const String& sqlText, TKyParams* params);
  static TKyParams* CreateParamsObject(TCustomKySQL* sql);
  static void CreateProcCall(TCustomKySQL* sql, const String& name, bool needDescribe, bool isQuery);

  // ---- Datasets ----
  static TNxRecordSet* GetIRecordSet(TCustomKyDataSet* dataSet);
  static void CheckIRecordSet(TCustomKyDataSet* dataSet);
  static TNxCommand* GetICommand(TCustomKyDataSet* dataSet);
  static TKyDataSetService* GetDataSetService(TCustomKyDataSet* dataSet);
  static TKyDataSetUpdater* GetUpdater(TCustomKyDataSet* dataSet);
  static TKySQLGenerator* SQLGenerator(TCustomKyDataSet* dataSet);
  // The component the updater runs its statements with.
  static TComponent* GetUpdateQuery(TCustomKyDataSet* dataSet);
  // Nil without an engine record set.
  static TNxTablesInfo* GetTablesInfo(TCustomKyDataSet* dataSet);
  static TSQLInfo* GetSQLInfo(TCustomKyDataSet* dataSet);
  static const String& GetUpdatingTable(TCustomKyDataSet* dataSet);
  static void SetUpdatingTable(TCustomKyDataSet* dataSet, const String& value);
  static void GetKeyAndDataFields(TCustomKyDataSet* dataSet, TKeyAndDataFields& keyAndDataFields, bool flag);
  static TNxFieldDesc* GetIdentityField(TCustomKyDataSet* dataSet);
  static TStatementTypes GetUpdateSQLStatementTypes(TCustomKyDataSet* dataSet);
  // The text the updater runs for the type: nil when the update object serves it through a
  // component, else the update object's text, else the dataset's own.
  static TStrings* GetUpdateSQLIndex(TCustomKyDataSet* dataSet, TStatementType statementType);
  static TFieldTypeMapClass GetFieldTypeMapClass(TCustomKyDataSet* dataSet);
  static TNxCursor* GetCursor(TCustomKyDataSet* dataSet);
  static void SetCursor(TCustomKyDataSet* dataSet, TNxCursor* value);
  static bool GetFetchAll(TCustomKyDataSet* dataSet);
  static void SetFetchAll(TCustomKyDataSet* dataSet, bool value);
  static void QuickOpen(TCustomKyDataSet* dataSet, TQuickOpenInfo& info);
  static void Restore(TCustomKyDataSet* dataSet, const TQuickOpenInfo& info);
  static TLockMode GetLockMode(TCustomKyDataSet* dataSet);
  static void SetLockMode(TCustomKyDataSet* dataSet, TLockMode value);
  static Int64 GetLastInsertId(TCustomKyDataSet* dataSet);
  static bool GetFullRefresh(TCustomKyDataSet* dataSet);
  static String QuoteName(TCustomKyDataSet* dataSet, const String& name);
  static void CreateProcCall(TCustomKyDataSet* dataSet, const String& name, bool needDescribe, bool isQuery);
  static TCustomKyDataSet* FOwner(TKyDataSetOptions* options);

  // ---- Update-SQL components ----
  static TClassRef<TCustomKyDataSet> GetDataSetClass(TCustomKyUpdateSQL* updateSQL);
  static TClassRef<TCustomKySQL> GetSQLClass(TCustomKyUpdateSQL* updateSQL);
};

// The family's data source: remembers whether a design-time editor made it, and copies its
// dataset, AutoEdit and Enabled into another data source.
class TNxDataSource : public TDataSource {
  PL_CLASS(TNxDataSource, TDataSource)
public:
  // Design-made when created in design mode, until it is loaded from a form file.
  explicit TNxDataSource(TComponent* owner);

protected:
  friend class TKyAccessUtils;
  void Loaded() override;
  void AssignTo(TPersistent* dest) override;

  bool FDesignCreate = false;
};
