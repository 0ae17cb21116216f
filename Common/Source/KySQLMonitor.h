// The SQL monitor: the component through which an application watches what the data-access
// components do, and the class hooks those components call.
//
// Components do not know the monitor component. They call the hooks of a monitor class (the
// table TKySQLMonitorClass of KyAccess.h, which a connection names with SQLMonitorClass); the
// hooks of a class M (TKySQLMonitorHooks<M>) find M's class-level instance (M::GetMonitor) and
// hand it the call. An active instance turns a call into up to three outputs: the debug dialog
// (ShowDebugFormProc, filled by a user-interface library such as vekqt280), an event for
// the external monitor application (the process-wide TPellam client, PellamClient.h), and the
// application's OnSQL handler. The platform's own SQL-monitor service (moSQLMonitor) does not
// exist here: its registration and forwarding do nothing.
//
// Class functions. What the framework has as virtual class functions (the parameter renderers
// and the caption) is a table per class, TKySQLMonitorMeta, built from the class's static
// members; an edition's class hides the core's statics with its own and its instances answer
// their class's table (GetMonitorClass).
//
// Secrets. Passwords in statements (a PASSWORD clause of CONNECT, CREATE USER, ALTER USER)
// and the values of parameters named for a password, or bound to a PASSWORD clause, are masked
// (SMonitorHiddenPassword) in every text the monitor produces: the handler's text, the debug
// dialog and the external events. The external stream is clear text without authentication
// (PellamMessages.h): it goes to this machine's loopback address unless a host is set.
//
// Threads. Hooks run on the thread of the calling component (pool notices on the pool's
// validation thread too); the component holds no lock. The class-level instance is read without
// a lock: create and free monitors on the thread that owns the components.
#pragma once

#include "KyAccess.h"
#include "PellamMessages.h"
#include "PlComponent.h"
#include "PlStrUtils.h"

class TCustomKySQLMonitor;
class TKyParams;

inline constexpr const char16_t* SMonitorHiddenPassword = u"*****";

// ---- Object labels ----

// A named component: the lookup3 hash (seed 0) of its address as 16 upper-case hexadecimal
// digits followed by its name, over the UTF-16 code units; anything else: the low 32 bits of
// its address.
Integer GetObjectID(TObject* obj);
// A named component's name; else the class name + " ($" + the id in 8 hexadecimal digits + ")".
String GetObjectName(TObject* obj);

// ---- Password masking ----

// The text with the literal after every PASSWORD keyword (outside quotes and comments; white
// space and comments may stand between them) replaced by '*****'. A parameter placed there (":name") is added to `parameterNames` when given.
String MaskSQLPasswords(const String& sql, std::vector<String>* parameterNames = nullptr);
// Whether a parameter's name says it holds a password ("PASSWORD", "PASSWD", "PWD" in any case,
// alone or as a part of the name such as NEW_PASSWORD).
bool IsPasswordParamName(const String& name);

// ---- Class functions ----

struct TKySQLMonitorMeta {
  String (*GetParamDataType)(TKyParam* param);
  String (*GetParamParamType)(TKyParam* param);
  String (*GetParamValue)(TKyParam* param);
  String (*GetCaption)();
  template <class M> static const TKySQLMonitorMeta* Of() {
    static constexpr TKySQLMonitorMeta meta{&M::GetParamDataType, &M::GetParamParamType, &M::GetParamValue,
                                            &M::GetCaption};
    return &meta;
  }
};

enum TKyTraceFlag : Byte {
  tfQPrepare,
  tfQExecute,
  tfQFetch,
  tfError,
  tfStmt,
  tfConnect,
  tfTransact,
  tfBlob,
  tfService,
  tfMisc,
  tfParams,
  tfObjDestroy,
  tfPool
};
PL_ENUM_INFO(TKyTraceFlag, tfQPrepare, tfQExecute, tfQFetch, tfError, tfStmt, tfConnect, tfTransact, tfBlob, tfService,
             tfMisc, tfParams, tfObjDestroy, tfPool)
using TKyTraceFlags = TSet<TKyTraceFlag, tfPool>;

enum TMonitorOption : Byte { moDialog, moSQLMonitor, moPellam, moCustom, moHandled };
PL_ENUM_INFO(TMonitorOption, moDialog, moSQLMonitor, moPellam, moCustom, moHandled)
using TMonitorOptions = TSet<TMonitorOption, moHandled>;

// 0x66B and 0x0F.
inline TKyTraceFlags DefaultTraceFlags() {
  return {tfQPrepare, tfQExecute, tfError, tfConnect, tfTransact, tfMisc, tfParams};
}
inline TMonitorOptions DefaultMonitorOptions() { return {moDialog, moSQLMonitor, moPellam, moCustom}; }

using TOnSQLEvent = TDelegate<void(TObject* Sender, const String& Text, TKyTraceFlag Flag)>;

// The debug dialog: monitor class, component, SQL, parameters (may be nil), caption. The
// dialog takes its caption from the class (GetCaption) and renders the parameters with the
// class's functions (GetParams). Cleared when the unit starts; a user-interface library fills it.
using TShowDebugFormProc = void (*)(const TKySQLMonitorMeta* monitorClass, TComponent* component, const String& sql,
                                    TKyParams* params, const String& caption);
// Fills an event's call stack; nothing in the library sets it.
using TGetCallStackProc = void (*)(std::vector<String>& callStack);
extern TShowDebugFormProc ShowDebugFormProc;
extern TGetCallStackProc GetCallStackProc;
void KySQLMonitorInitialization();

class TPellam;

// The settings for the external monitor application. Host empty means this machine's loopback
// address (127.0.0.1); port 0 means 1000. The stream is clear text without authentication.
class TPellamOptions : public TPersistent {
  PL_CLASS(TPellamOptions, TPersistent)
  PL_PUBLISHED(TPellamOptions)
public:
  TPellamOptions() = default;

  String Host;
  Integer Port = 1000;
  Integer ReconnectTimeout = 5000;  // ms after a failed attempt before the next
  Integer SendTimeout = 1000;       // ms, applied in whole seconds

protected:
  // Copies the four values into another TPellamOptions; any other destination: nothing.
  void AssignTo(TPersistent* dest) override;
};

class TCustomKySQLMonitor : public TComponent {
  PL_CLASS(TCustomKySQLMonitor, TComponent)
  PL_PUBLISHED(TCustomKySQLMonitor)
public:
  // The most-derived constructor calls AfterCreate (a base constructor cannot reach SetMonitor).
  explicit TCustomKySQLMonitor(TComponent* owner);
  // Switches off first (queuing the finished notice when moPellam is on).
  ~TCustomKySQLMonitor() override;

  bool GetActive() const { return FActive; }
  // Records the value; while the component is read from a form file nothing else. Otherwise a
  // change registers or unregisters with the platform service (moSQLMonitor) and starts or
  // finishes the external client (moPellam).
  void SetActive(bool value);
  TMonitorOptions GetOptions() const { return FOptions; }
  void SetOptions(TMonitorOptions value);
  TKyTraceFlags GetTraceFlags() const { return FTraceFlags; }
  void SetTraceFlags(TKyTraceFlags value) { FTraceFlags = value; }
  TPellamOptions* GetPellamOptions() const { return FPellamOptions; }
  void SetPellamOptions(TPellamOptions* value) { FPellamOptions->Assign(value); }
  const TOnSQLEvent& GetOnSQL() const { return FOnSQLEvent; }
  void SetOnSQL(const TOnSQLEvent& value) { FOnSQLEvent = value; }
  // The platform service's callback: replaces TraceFlags.
  void SMClientSignal(TObject* /*sender*/, TKyTraceFlags flags) { FTraceFlags = flags; }

  // ---- Class functions (the core's forms; an edition hides them) ----
  static TCustomKySQLMonitor* GetMonitor() { return nullptr; }
  static String GetCaption() { return u"DataAccess"; }
  // The field-type name, with "[" + the character length + "]" for a single string value.
  static String GetParamDataType(TKyParam* param);
  // "IN", "OUT", "IN/OUT", "RESULT" or empty.
  static String GetParamParamType(TKyParam* param);
  static String GetParamValue(TKyParam* param);
  // ":" + name + "(" + type and direction joined by "," + ")" and "=" + value when the value
  // text is not empty; fills the record. Renders through the given class's functions. The value
  // of a parameter named for a password, or `masked`, is SMonitorHiddenPassword unless null.
  static String GetParam(const TKySQLMonitorMeta* monitorClass, TKyParam* param, TMsgSQLParam& msgParam,
                         bool masked = false);
  // Every parameter's line followed by " \r\n"; nil gives an empty text and an empty array.
  // The parameters named in `maskedNames` (bound to a PASSWORD clause) are masked too.
  static String GetParams(const TKySQLMonitorMeta* monitorClass, TKyParams* params, TMsgSQLParams& msgParams,
                          const std::vector<String>* maskedNames = nullptr);
  static String GetParams(const TKySQLMonitorMeta* monitorClass, TKyParams* params);
  // ShowDebugFormProc with the same arguments, when it is assigned.
  static void ShowDebug(const TKySQLMonitorMeta* monitorClass, TObject* obj, const String& sql, TKyParams* params,
                        const String& caption);

  // The class of this instance, for rendering and the caption.
  virtual const TKySQLMonitorMeta* GetMonitorClass() const { return TKySQLMonitorMeta::Of<TCustomKySQLMonitor>(); }
  // Empty unless moHandled: " [" + name + "$" + id in 8 hex digits (+ "; " + the connection's
  // name and id for a dataset or SQL command with a connection) + "] ".
  String GetObjectHandle(TObject* obj) const;

  // ---- What the hooks hand the class-level instance ----
  // Statements get the SQL as the hook passes it on (prepare and unprepare right-trimmed).
  void InternalSQLPrepare(TObject* obj, const String& sql, TKyParams* params, Integer& messageID, bool beforeEvent);
  void InternalSQLUnprepare(TObject* obj, const String& sql, TKyParams* params, Integer& messageID, bool beforeEvent);
  virtual void InternalSQLExecute(TObject* obj, const String& sql, TKyParams* params, const String& caption,
                                  Integer& messageID, bool beforeEvent);
  void InternalDBConnect(TObject* connection, Integer& messageID, bool beforeEvent);
  void InternalDBDisconnect(TObject* connection, Integer& messageID, bool beforeEvent);
  virtual void InternalTRStart(TObject* obj, Integer& messageID, bool beforeEvent);
  virtual void InternalTRCommit(TObject* obj, Integer& messageID, bool beforeEvent);
  virtual void InternalTRRollback(TObject* obj, Integer& messageID, bool beforeEvent);
  void InternalTRSavepoint(TObject* obj, const String& savepoint, Integer& messageID, bool beforeEvent);
  void InternalTRRollbackToSavepoint(TObject* obj, const String& savepoint, Integer& messageID, bool beforeEvent);
  void InternalTRReleaseSavepoint(TObject* obj, const String& savepoint, Integer& messageID, bool beforeEvent);
  void InternalTRCommitRetaining(TObject* obj, Integer& messageID, bool beforeEvent);
  void InternalTRRollbackRetaining(TObject* obj, Integer& messageID, bool beforeEvent);
  void InternalDBError(Exception* e);
  void InternalCustomMessage(TObject* obj, const String& msg);
  void InternalObjectDestroyed(TObject* obj);
  void InternalPoolMessage(TObject* obj, const String& msg, bool withCount, bool withParams);

protected:
  void Loaded() override;
  // Records this instance as its class's monitor (the edition's class), then activates when
  // NeedAutoActivate: the end of every most-derived constructor.
  void AfterCreate();
  virtual void SetMonitor() = 0;
  // The platform SQL-monitor service: nothing here.
  virtual void RegisterClient() {}
  virtual void UnRegisterClient() {}
  void AddStatement(const String&) {}
  // Designing, or owned by a component that is not being loaded.
  virtual bool NeedAutoActivate();
  // A transaction: its first connection; an SQL command or dataset: its connection; a pool: its
  // manager; else nil.
  virtual TObject* GetParent(TObject* obj);
  // 1 connection, 2 transaction, 3 SQL command, 4 dataset, 5 pool or pool manager, 0 other.
  virtual Integer GetObjectType(TObject* obj);
  // A transaction with a default connection that supports several transactions.
  virtual bool IsTransactionIDSupported(TObject* obj);
  // Re-applies the last value given to Active; reads only when nothing changed, so that notices
  // from another thread (a pool's validation) do not write the monitor's state.
  void CheckActive() {
    if (FStreamedActive != FActive) SetActive(FStreamedActive);
  }
  void StartPellam();
  // Fills an event and hands it to the client (a start before, an end after); the client's
  // exceptions are discarded. A start gives MessageID the id it received.
  void SendPellamEvent(bool beforeEvent, Integer eventType, const String& description, TObject* obj,
                       const String& sql, const TMsgSQLParams& params, bool failed, const String& errorText,
                       Integer& messageID);
  // Steps 1 and 2 of every notice: re-applies Active, then whether the flag lets it through.
  bool Passes(TKyTraceFlag flag);
  // The statement notices' common body.
  void SQLNotice(TKyTraceFlag flag, const char16_t* prefix, const char16_t* handlerPrefix, Integer eventType,
                 TObject* obj, const String& sql, TKyParams* params, const String& caption, Integer& messageID,
                 bool beforeEvent);
  // The transaction and connection notices' common body: a start and an end, OnSQL before.
  void PairNotice(TKyTraceFlag flag, Integer eventType, const String& description, const String& sql,
                  TObject* obj, Integer& messageID, bool beforeEvent);
  // A start and an end with a fresh id, and OnSQL.
  void SingleNotice(TKyTraceFlag flag, Integer eventType, const String& description, const String& sql,
                    TObject* obj);
  void CallOnSQL(TObject* sender, const String& text, TKyTraceFlag flag);
  // "user@server" of a connection; empty for anything else.
  static String UserAtServer(TObject* obj);
  String TransactionIDText(TObject* obj);

  bool FActive = false;
  TKyTraceFlags FTraceFlags = DefaultTraceFlags();
  TMonitorOptions FOptions = DefaultMonitorOptions();
  bool FStreamedActive = true;
  TPellam* FPellam = nullptr;  // the process-wide client while moPellam is in force; not owned
  TPellamOptions* FPellamOptions;  // owned
  TOnSQLEvent FOnSQLEvent;
};

using TKySQLMonitorClassRef = TClassRef<TCustomKySQLMonitor>;

// The hooks of a monitor class M (M::GetMonitor gives its class-level instance) as the table
// components call. With no instance only the statement hooks act: before the operation they
// show the debug dialog (for a component whose Debug property is set).
template <class M> struct TKySQLMonitorHooks {
  static const TKySQLMonitorClass* Class() { return TKySQLMonitorClassOf<TKySQLMonitorHooks<M>>(); }
  static const TKySQLMonitorMeta* Meta() { return TKySQLMonitorMeta::Of<M>(); }

  static bool HasMonitor() { return M::GetMonitor() != nullptr; }
  static void DBConnect(TObject* obj, Integer& id, bool before) {
    if (auto* m = M::GetMonitor()) m->InternalDBConnect(obj, id, before);
  }
  static void DBDisconnect(TObject* obj, Integer& id, bool before) {
    if (auto* m = M::GetMonitor()) m->InternalDBDisconnect(obj, id, before);
  }
  static void DBError(Exception* e) {
    if (auto* m = M::GetMonitor()) m->InternalDBError(e);
  }
  static void ObjectDestroyed(TObject* obj) {
    if (auto* m = M::GetMonitor()) m->InternalObjectDestroyed(obj);
  }
  static void CustomMessage(TObject* obj, const String& msg) {
    if (auto* m = M::GetMonitor()) m->InternalCustomMessage(obj, msg);
  }
  static void TRStart(TObject* obj, Integer& id, bool before) {
    if (auto* m = M::GetMonitor()) m->InternalTRStart(obj, id, before);
  }
  static void TRCommit(TObject* obj, Integer& id, bool before) {
    if (auto* m = M::GetMonitor()) m->InternalTRCommit(obj, id, before);
  }
  static void TRRollback(TObject* obj, Integer& id, bool before) {
    if (auto* m = M::GetMonitor()) m->InternalTRRollback(obj, id, before);
  }
  static void TRCommitRetaining(TObject* obj, Integer& id, bool before) {
    if (auto* m = M::GetMonitor()) m->InternalTRCommitRetaining(obj, id, before);
  }
  static void TRRollbackRetaining(TObject* obj, Integer& id, bool before) {
    if (auto* m = M::GetMonitor()) m->InternalTRRollbackRetaining(obj, id, before);
  }
  static void TRSavepoint(TObject* obj, const String& name, Integer& id, bool before) {
    if (auto* m = M::GetMonitor()) m->InternalTRSavepoint(obj, name, id, before);
  }
  static void TRReleaseSavepoint(TObject* obj, const String& name, Integer& id, bool before) {
    if (auto* m = M::GetMonitor()) m->InternalTRReleaseSavepoint(obj, name, id, before);
  }
  static void TRRollbackToSavepoint(TObject* obj, const String& name, Integer& id, bool before) {
    if (auto* m = M::GetMonitor()) m->InternalTRRollbackToSavepoint(obj, name, id, before);
  }
  static void PoolMessage(TObject* obj, const String& msg, bool withCount, bool withParams) {
    if (auto* m = M::GetMonitor()) m->InternalPoolMessage(obj, msg, withCount, withParams);
  }
  static void SQLExecute(TObject* obj, const String& sql, TObject* params, const String& caption, Integer& id,
                         bool before) {
    if (auto* m = M::GetMonitor())
      m->InternalSQLExecute(obj, sql, dynamic_cast<TKyParams*>(params), caption, id, before);
    else if (before)
      TCustomKySQLMonitor::ShowDebug(Meta(), obj, sql, dynamic_cast<TKyParams*>(params),
                                     caption.IsEmpty() ? String(u"Execute") : caption);
  }
  static void SQLPrepare(TObject* obj, const String& sql, TObject* params, Integer& id, bool before) {
    if (auto* m = M::GetMonitor())
      m->InternalSQLPrepare(obj, TrimRight(sql), dynamic_cast<TKyParams*>(params), id, before);
    else if (before)
      TCustomKySQLMonitor::ShowDebug(Meta(), obj, TrimRight(sql), dynamic_cast<TKyParams*>(params), u"Prepare");
  }
  static void SQLUnprepare(TObject* obj, const String& sql, TObject* params, Integer& id, bool before) {
    if (auto* m = M::GetMonitor())
      m->InternalSQLUnprepare(obj, TrimRight(sql), dynamic_cast<TKyParams*>(params), id, before);
    else if (before)
      TCustomKySQLMonitor::ShowDebug(Meta(), obj, TrimRight(sql), dynamic_cast<TKyParams*>(params), u"Unprepare");
  }
};
