// The SQL monitor: the component through which an application watches what the data-access
// components do, and the class hooks those components call.
//
// Components do not know the monitor component. They call the hooks of a monitor class (the
// table TKySQLMonitorClass of KyAccess.h, which a connection names with SQLMonitorClass); the
// hooks of a class M (TKySQLMonitorHooks<M>) find M's class-level instance (M::GetMonitor) and
// hand it the call. An active instance turns a call into up to three outputs: the debug dialog
// (ShowDebugFormProc, filled by a user-interface library; none on this platform), an event for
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

// The text with the literal after every PASSWORD keyword (outside quotes and comments) replaced
// by '*****'. A parameter placed there (":name") is added to `parameterNames` when given.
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

// The debug dialog: monitor class, component, SQL, parameters (may be nil), caption.
using TShowDebugFormProc = void (*)(const TKySQLMonitorMeta* monitorClass, TComponent* component, const String& sql,
                                    TKyParams* params, const String& caption);
// Fills an event's call stack; nothing in the library sets it.
using TGetCallStackProc = void (*)(std::vector<String>& callStack);
extern TShowDebugFormProc ShowDebugFormProc;
extern TGetCallStackProc GetCallStackProc;

class TCustomKySQLMonitor : public TComponent {
  PL_CLASS(TCustomKySQLMonitor, TComponent)
public:
  explicit TCustomKySQLMonitor(TComponent* owner);
  ~TCustomKySQLMonitor() override;

  TMonitorOptions GetOptions() const { return FOptions; }
  TKyTraceFlags GetTraceFlags() const { return FTraceFlags; }
  void SetTraceFlags(TKyTraceFlags value) { FTraceFlags = value; }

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

  // The class of this instance, for rendering.
  virtual const TKySQLMonitorMeta* GetMonitorClass() const { return TKySQLMonitorMeta::Of<TCustomKySQLMonitor>(); }
  // Empty unless moHandled: " [" + name + "$" + id in 8 hex digits (+ "; " + the connection's
  // name and id for a dataset or SQL command with a connection) + "] ".
  String GetObjectHandle(TObject* obj) const;

protected:
  TKyTraceFlags FTraceFlags = DefaultTraceFlags();
  TMonitorOptions FOptions = DefaultMonitorOptions();
};
