// The SQL monitor component: activation, the notices' texts and their three outputs.
#include "KySQLMonitor.h"

#include "NxConnectionPool.h"
#include "PellamClient.h"
#include "PlFormat.h"

// Reports database operations to an OnSQL handler, a debug form shown through a hook, and an
// external client. Each notice method first asks Passes whether the monitor is active and the
// trace flag set, then builds its text and passes it on. Operations with a duration are reported
// before and after: the start event stores an id in the caller's messageID, and the end event
// sends it back. SetActive and SetOptions start and stop the registered client and the external
// one, so that FActive, FOptions and FPellam stay in step.
TShowDebugFormProc ShowDebugFormProc = nullptr;
// Optional: when set, SendPellamEvent lets it fill the call stack of each event.
TGetCallStackProc GetCallStackProc = nullptr;

// A form hook installed before this call is lost, so it has to be set afterwards; the call stack
// hook is not touched.
void KySQLMonitorInitialization() { ShowDebugFormProc = nullptr; }

namespace {

// Event types of the external monitor.
constexpr Integer etConnect = 2;
// These numbers go into the events as they stand, gaps included; renumbering them would change
// what the client is told.
constexpr Integer etDisconnect = 3;
constexpr Integer etStart = 4;
// Also used for CommitRetaining and for the transaction id that follows a start; the description
// tells them apart.
constexpr Integer etCommit = 5;
constexpr Integer etRollback = 6;
// Shared by setting a savepoint, rolling back to it and releasing it; only the description
// differs.
constexpr Integer etSavepoint = 7;
constexpr Integer etPrepare = 8;
constexpr Integer etUnprepare = 9;
constexpr Integer etExecute = 10;
constexpr Integer etObjectDestroyed = 14;
constexpr Integer etPool = 15;
// Serves custom messages and errors alike; an error is marked by Failed and its error text.
constexpr Integer etMessage = 16;

}  // namespace

// ---- Options ----

void TPellamOptions::DeclarePublished(TPublishedOf<TPellamOptions>& p) {
  using O = TPellamOptions;
  p.Prop(u"Host", &O::Host, &O::Host);
  p.Prop(u"Port", &O::Port, &O::Port).Default(1000);
  p.Prop(u"ReconnectTimeout", &O::ReconnectTimeout, &O::ReconnectTimeout).Default(5000);
  p.Prop(u"SendTimeout", &O::SendTimeout, &O::SendTimeout).Default(1000);
}

void TPellamOptions::AssignTo(TPersistent* dest) {
  auto* options = dynamic_cast<TPellamOptions*>(dest);
  // A destination of another type is left as it is, without an error.
  if (options == nullptr) return;
  options->Host = Host;
  options->Port = Port;
  options->ReconnectTimeout = ReconnectTimeout;
  options->SendTimeout = SendTimeout;
}

// ---- Component ----

void TCustomKySQLMonitor::DeclarePublished(TPublishedOf<TCustomKySQLMonitor>& p) {
  using M = TCustomKySQLMonitor;
  p.Prop(u"Active", &M::GetActive, &M::SetActive).Default(true);
  p.Prop(u"TraceFlags", &M::GetTraceFlags, &M::SetTraceFlags).Default(DefaultTraceFlags());
  p.Prop(u"Options", &M::GetOptions, &M::SetOptions).Default(DefaultMonitorOptions());
  p.Prop(u"PellamOptions", &M::GetPellamOptions, &M::SetPellamOptions);
  p.Prop(u"OnSQL", &M::GetOnSQL, &M::SetOnSQL);
}

// The options object belongs to the monitor and lives until the destructor. Nothing is activated
// yet; that waits for AfterCreate.
TCustomKySQLMonitor::TCustomKySQLMonitor(TComponent* owner)
    : TComponent(owner), FPellamOptions(new TPellamOptions) {}

TCustomKySQLMonitor::~TCustomKySQLMonitor() {
  // Deactivating comes first, so the client is unregistered and the external connection finished
  // while the options still exist.
  SetActive(false);
  delete FPellamOptions;
}

void TCustomKySQLMonitor::AfterCreate() {
  SetMonitor();
  if (NeedAutoActivate()) SetActive(true);
}

// At design time the monitor starts at once. At run time it does so only with an owner that is not
// loading: a loading owner leaves the start to Loaded, and without an owner AfterCreate activates
// nothing.
bool TCustomKySQLMonitor::NeedAutoActivate() {
  if (GetComponentState().Contains(csDesigning)) return true;
  TComponent* owner = GetOwner();
  return owner != nullptr && !owner->GetComponentState().Contains(csLoading);
}

void TCustomKySQLMonitor::Loaded() {
  TComponent::Loaded();
  // Comes after the inherited call, when reading is over and a value that SetActive had only noted
  // can take effect.
  CheckActive();
}

void TCustomKySQLMonitor::SetActive(bool value) {
  // The wish is noted even if nothing else happens. During reading it goes no further, because
  // Active is declared ahead of the options, and starting now could use options that have not been
  // read yet.
  FStreamedActive = value;
  if (GetComponentState().Contains(csReading) || value == FActive) return;
  FActive = value;
  if (FOptions.Contains(moSQLMonitor)) {
    if (value)
      RegisterClient();
    else
      UnRegisterClient();
  }
  if (FOptions.Contains(moPellam)) {
    if (value) {
      FPellam = GetPellam();
      StartPellam();
    } else {
      // The client is finished before the pointer is dropped; once it is null, SendPellamEvent
      // gives up its event.
      FinishPellam();
      FPellam = nullptr;
    }
  }
}

// On an active monitor only the outputs whose option changes are started or stopped. Going from
// moSQLMonitor and moPellam to moPellam and moDialog unregisters the client and leaves the
// external connection running; the dialog has nothing to start. An inactive monitor just stores
// the set for SetActive.
void TCustomKySQLMonitor::SetOptions(TMonitorOptions value) {
  if (value == FOptions) return;
  if (FActive) {
    const bool service = value.Contains(moSQLMonitor), pellam = value.Contains(moPellam);
    if (service != FOptions.Contains(moSQLMonitor)) {
      if (service)
        RegisterClient();
      else
        UnRegisterClient();
    }
    if (pellam != FOptions.Contains(moPellam)) {
      if (pellam) {
        FPellam = GetPellam();
        StartPellam();
      } else {
        FinishPellam();
        FPellam = nullptr;
      }
    }
  }
  // Stored last, because the comparisons above need the old set.
  FOptions = value;
}

// FPellam has to be assigned before the call. The settings are handed over ahead of Startup, and
// the timeouts are cast to an unsigned type, so they have to be zero or more.
void TCustomKySQLMonitor::StartPellam() {
  FPellam->SetCaption(GetMonitorClass()->GetCaption());
  FPellam->SetHost(FPellamOptions->Host);
  FPellam->SetPort(FPellamOptions->Port);
  FPellam->SetReconnectTimeout(static_cast<Cardinal>(FPellamOptions->ReconnectTimeout));
  FPellam->SetSendTimeout(static_cast<Cardinal>(FPellamOptions->SendTimeout));
  FPellam->Startup();
}

void TCustomKySQLMonitor::ShowDebug(const TKySQLMonitorMeta* monitorClass, TObject* obj, const String& sql,
                                    TKyParams* params, const String& caption) {
  // Does nothing while no hook is installed. An object that is not a component reaches the hook as
  // null.
  if (ShowDebugFormProc) ShowDebugFormProc(monitorClass, dynamic_cast<TComponent*>(obj), sql, params, caption);
}

// ---- Object kinds ----

TObject* TCustomKySQLMonitor::GetParent(TObject* obj) {
  // A transaction may span several connections; the first one stands as its parent, and none gives
  // null. Connections and pool managers fall through to null, as the top of the tree.
  if (auto* transaction = dynamic_cast<TKyTransaction*>(obj))
    return TKyAccessUtils::GetConnectionCount(transaction) > 0 ? TKyAccessUtils::GetConnection(transaction, 0)
                                                                : nullptr;
  if (auto* sql = dynamic_cast<TCustomKySQL*>(obj)) return sql->GetConnection();
  if (auto* dataSet = dynamic_cast<TCustomKyDataSet*>(obj)) return dataSet->GetConnection();
  if (auto* pool = dynamic_cast<TNxConnectionPool*>(obj)) return pool->GetManager();
  return nullptr;
}

// The number goes into the event as the object's type. A pool and its manager share 5; null or an
// unknown class gives 0.
Integer TCustomKySQLMonitor::GetObjectType(TObject* obj) {
  if (dynamic_cast<TCustomKyConnection*>(obj)) return 1;
  if (dynamic_cast<TKyTransaction*>(obj)) return 2;
  if (dynamic_cast<TCustomKySQL*>(obj)) return 3;
  if (dynamic_cast<TCustomKyDataSet*>(obj)) return 4;
  if (dynamic_cast<TNxConnectionPool*>(obj) || dynamic_cast<TNxConnectionPoolManager*>(obj)) return 5;
  return 0;
}

bool TCustomKySQLMonitor::IsTransactionIDSupported(TObject* obj) {
  auto* transaction = dynamic_cast<TKyTransaction*>(obj);
  // Without a default connection there is nobody to ask whether ids are supported, so the answer
  // is no. The same goes for an object that is not a transaction.
  if (transaction == nullptr || transaction->GetDefaultConnection() == nullptr) return false;
  return TKyAccessUtils::IsMultipleTransactionsSupported(transaction->GetDefaultConnection());
}

String TCustomKySQLMonitor::UserAtServer(TObject* obj) {
  auto* connection = dynamic_cast<TCustomKyConnection*>(obj);
  // Any object but a connection gives an empty text; the start notice of a transaction therefore
  // shows only its handle.
  return connection ? connection->GetUsername() + u"@" + connection->GetServer() : String();
}

String TCustomKySQLMonitor::TransactionIDText(TObject* obj) {
  if (!IsTransactionIDSupported(obj)) return String();
  // The static cast relies on the test above, which is true only for a transaction. The closing
  // blank separates the id from the handle that callers append.
  return u"Transaction ID = " + IntToStr(TKyAccessUtils::GetMultiTransactionID(static_cast<TKyTransaction*>(obj))) +
         u" ";
}

// ---- The common frame ----

bool TCustomKySQLMonitor::Passes(TKyTraceFlag flag) {
  // Has to run before FActive is read, since it may still change it.
  CheckActive();
  return FActive && FTraceFlags.Contains(flag);
}

void TCustomKySQLMonitor::CallOnSQL(TObject* sender, const String& text, TKyTraceFlag flag) {
  if (FOnSQLEvent) FOnSQLEvent(sender, text, flag);
}

// A start event describes the object and its parent; an end event leaves them out and is tied to
// its start by the id alone. The caller therefore has to keep the same messageID variable from one
// call to the other.
void TCustomKySQLMonitor::SendPellamEvent(bool beforeEvent, Integer eventType, const String& description,
                                          TObject* obj, const String& sql, const TMsgSQLParams& params, bool failed,
                                          const String& errorText, Integer& messageID) {
  try {
    TMonitorEvent event;
    event.EventID = static_cast<Cardinal>(messageID);
    event.EventType = eventType;
    if (beforeEvent && obj) {
      event.ObjectID = GetObjectID(obj);
      event.ObjectName = GetObjectName(obj);
      event.ObjectType = GetObjectType(obj);
      event.ObjectTypeName = obj->ClassName();
      // An object being destroyed is not asked for its parent, as the links GetParent follows may
      // already be gone.
      if (eventType != etObjectDestroyed) {
        if (TObject* parent = GetParent(obj)) {
          event.ParentID = GetObjectID(parent);
          event.ParentName = GetObjectName(parent);
          event.ParentType = GetObjectType(parent);
          event.ParentTypeName = parent->ClassName();
        }
      }
    }
    event.Description = description;
    event.SQL = sql;
    event.Params = params;
    event.Failed = failed;
    event.ErrorText = errorText;
    // The row count is known only after the execution, and only commands and datasets have one.
    if (eventType == etExecute && !beforeEvent && obj &&
        (dynamic_cast<TCustomKySQL*>(obj) || dynamic_cast<TCustomKyDataSet*>(obj)))
      event.RowsAffected = TKyAccessUtils::GetRowsAffected(dynamic_cast<TComponent*>(obj));
    if (GetCallStackProc) GetCallStackProc(event.CallStack);
    if (FPellam == nullptr) return;
    if (beforeEvent) {
      FPellam->SendEventStart(event);
      // The client has put the new id into the event; storing it here is what lets the later end
      // event refer to this start.
      messageID = static_cast<Integer>(event.EventID);
    } else {
      FPellam->SendEventEnd(event);
    }
  } catch (...) {
    // The external channel never makes the monitored operation fail.
  }
}

void TCustomKySQLMonitor::SQLNotice(TKyTraceFlag flag, const char16_t* prefix, const char16_t* handlerPrefix,
                                    Integer eventType, TObject* obj, const String& rawSQL, TKyParams* params,
                                    const String& caption, Integer& messageID, bool beforeEvent) {
  if (!Passes(flag)) return;
  std::vector<String> boundPasswords;
  // Has to come before GetParams: the list filled here goes on to it, so that the parameter text
  // is made with the same passwords at hand. The raw statement is not used past this line.
  const String sql = MaskSQLPasswords(rawSQL, &boundPasswords);
  TMsgSQLParams msgParams;
  // Needed even when the handler is not to see parameters, because it also fills msgParams for the
  // external event.
  const String paramText = TrimRight(GetParams(GetMonitorClass(), params, msgParams, &boundPasswords));
  const String description = prefix + GetObjectHandle(obj) + u": " + sql + u"\r\n" + paramText;
  if (FOptions.Contains(moDialog) && beforeEvent) {
    const bool designing = GetComponentState().Contains(csDesigning);
    auto* sqlCommand = dynamic_cast<TCustomKySQL*>(obj);
    auto* dataSet = dynamic_cast<TCustomKyDataSet*>(obj);
    const bool debug = (sqlCommand && sqlCommand->GetDebug()) || (dataSet && dataSet->GetDebug());
    // The object's own Debug flag overrides the rest: with moDialog and moCustom both set, a
    // dataset with Debug on still shows the form, while one with Debug off does not.
    if ((!FOptions.Contains(moCustom) && !designing) || debug) ShowDebug(GetMonitorClass(), obj, sql, params, caption);
  }
  if (FOptions.Contains(moPellam))
    SendPellamEvent(beforeEvent, eventType, description, obj, sql, msgParams, false, String(), messageID);
  if (beforeEvent) {
    // The handler sees the parameters only with tfParams; the external client gets them
    // regardless, in the description and as a list.
    const String paramsPart = !paramText.IsEmpty() && FTraceFlags.Contains(tfParams) ? u"\r\n" + paramText : String();
    CallOnSQL(obj, handlerPrefix + sql + paramsPart, flag);
  }
}

// Expects the caller to have asked Passes. The external client gets both halves, the handler only
// the first, so one operation makes one call of OnSQL.
void TCustomKySQLMonitor::PairNotice(TKyTraceFlag flag, Integer eventType, const String& description,
                                     const String& sql, TObject* obj, Integer& messageID, bool beforeEvent) {
  if (FOptions.Contains(moPellam))
    SendPellamEvent(beforeEvent, eventType, description, obj, sql, {}, false, String(), messageID);
  if (beforeEvent) CallOnSQL(obj, description, flag);
}

void TCustomKySQLMonitor::SingleNotice(TKyTraceFlag flag, Integer eventType, const String& description,
                                       const String& sql, TObject* obj) {
  if (FOptions.Contains(moPellam)) {
    // A message has no duration, so both halves are sent in a row and a local id is enough to link
    // them.
    Integer messageID = 0;
    SendPellamEvent(true, eventType, description, obj, sql, {}, false, String(), messageID);
    SendPellamEvent(false, eventType, description, obj, sql, {}, false, String(), messageID);
  }
  CallOnSQL(obj, description, flag);
}

// ---- Notices ----

void TCustomKySQLMonitor::InternalSQLPrepare(TObject* obj, const String& sql, TKyParams* params, Integer& messageID,
                                             bool beforeEvent) {
  SQLNotice(tfQPrepare, u"SQL Prepare", u"Prepare: ", etPrepare, obj, sql, params, u"Prepare", messageID,
            beforeEvent);
}

void TCustomKySQLMonitor::InternalSQLUnprepare(TObject* obj, const String& sql, TKyParams* params,
                                               Integer& messageID, bool beforeEvent) {
  // Uses the prepare flag: tracing cannot be set for one of the two alone.
  SQLNotice(tfQPrepare, u"SQL Unprepare", u"Unprepare: ", etUnprepare, obj, sql, params, u"Unprepare", messageID,
            beforeEvent);
}

void TCustomKySQLMonitor::InternalSQLExecute(TObject* obj, const String& sql, TKyParams* params,
                                             const String& caption, Integer& messageID, bool beforeEvent) {
  // With the empty handler prefix, OnSQL receives the bare statement. The caption matters only for
  // the debug form and falls back to Execute.
  SQLNotice(tfQExecute, u"SQL Execute", u"", etExecute, obj, sql, params,
            caption.IsEmpty() ? String(u"Execute") : caption, messageID, beforeEvent);
}

void TCustomKySQLMonitor::InternalDBConnect(TObject* connection, Integer& messageID, bool beforeEvent) {
  // Asked first, so that no text is built for an operation nobody traces; the other notices do the
  // same.
  if (!Passes(tfConnect)) return;
  auto* c = dynamic_cast<TCustomKyConnection*>(connection);
  const String user = c ? c->GetUsername() : String(), server = c ? c->GetServer() : String();
  // User ann on server db1 gives "Connect: ann@db1" followed by the handle. An object that is not
  // a connection leaves both names empty, and only the "@" remains.
  PairNotice(tfConnect, etConnect, u"Connect: " + user + u"@" + server + GetObjectHandle(connection),
             Format(u"Username=%s\r\nServer=%s", {user, server}), connection, messageID, beforeEvent);
}

void TCustomKySQLMonitor::InternalDBDisconnect(TObject* connection, Integer& messageID, bool beforeEvent) {
  if (!Passes(tfConnect)) return;
  auto* c = dynamic_cast<TCustomKyConnection*>(connection);
  const String user = c ? c->GetUsername() : String(), server = c ? c->GetServer() : String();
  PairNotice(tfConnect, etDisconnect, u"Disconnect: " + user + u"@" + server + GetObjectHandle(connection),
             String(), connection, messageID, beforeEvent);
}

void TCustomKySQLMonitor::InternalTRStart(TObject* obj, Integer& messageID, bool beforeEvent) {
  if (!Passes(tfTransact)) return;
  PairNotice(tfTransact, etStart, u"Start: " + UserAtServer(obj) + GetObjectHandle(obj), String(), obj, messageID,
             beforeEvent);
  // Once started, the transaction's id: a pair of its own through the same variable.
  if (!beforeEvent && IsTransactionIDSupported(obj) && FOptions.Contains(moPellam)) {
    // The id is asked for only after the start. Reusing messageID is possible because PairNotice
    // has just sent the end event of the start pair, so the old value is no longer needed.
    const String text = TransactionIDText(obj);
    SendPellamEvent(true, etCommit, text, obj, String(), {}, false, String(), messageID);
    SendPellamEvent(false, etCommit, text, obj, String(), {}, false, String(), messageID);
  }
}

void TCustomKySQLMonitor::InternalTRCommit(TObject* obj, Integer& messageID, bool beforeEvent) {
  if (!Passes(tfTransact)) return;
  // The object may be a connection or a transaction: the first is shown as user and server, the
  // second by its id, or by nothing where ids are not supported.
  const String who = dynamic_cast<TCustomKyConnection*>(obj) ? UserAtServer(obj) : TransactionIDText(obj);
  PairNotice(tfTransact, etCommit, u"Commit: " + who + GetObjectHandle(obj), String(), obj, messageID, beforeEvent);
}

void TCustomKySQLMonitor::InternalTRRollback(TObject* obj, Integer& messageID, bool beforeEvent) {
  if (!Passes(tfTransact)) return;
  const String who = dynamic_cast<TCustomKyConnection*>(obj) ? UserAtServer(obj) : TransactionIDText(obj);
  PairNotice(tfTransact, etRollback, u"Rollback: " + who + GetObjectHandle(obj), String(), obj, messageID,
             beforeEvent);
}

void TCustomKySQLMonitor::InternalTRCommitRetaining(TObject* obj, Integer& messageID, bool beforeEvent) {
  if (!Passes(tfTransact)) return;
  // Reported under the plain commit type; only the text says that the transaction goes on.
  PairNotice(tfTransact, etCommit, u"CommitRetaining: " + TransactionIDText(obj) + GetObjectHandle(obj), String(),
             obj, messageID, beforeEvent);
}

void TCustomKySQLMonitor::InternalTRRollbackRetaining(TObject* obj, Integer& messageID, bool beforeEvent) {
  if (!Passes(tfTransact)) return;
  PairNotice(tfTransact, etRollback, u"RollbackRetaining: " + TransactionIDText(obj) + GetObjectHandle(obj),
             String(), obj, messageID, beforeEvent);
}

void TCustomKySQLMonitor::InternalTRSavepoint(TObject* obj, const String& savepoint, Integer& messageID,
                                              bool beforeEvent) {
  if (!Passes(tfTransact)) return;
  PairNotice(tfTransact, etSavepoint, u"Savepoint " + savepoint + u" " + GetObjectHandle(obj), String(), obj,
             messageID, beforeEvent);
}

void TCustomKySQLMonitor::InternalTRRollbackToSavepoint(TObject* obj, const String& savepoint, Integer& messageID,
                                                        bool beforeEvent) {
  if (!Passes(tfTransact)) return;
  PairNotice(tfTransact, etSavepoint, u"Rollback to savepoint " + savepoint + u" " + GetObjectHandle(obj), String(),
             obj, messageID, beforeEvent);
}

void TCustomKySQLMonitor::InternalTRReleaseSavepoint(TObject* obj, const String& savepoint, Integer& messageID,
                                                     bool beforeEvent) {
  if (!Passes(tfTransact)) return;
  PairNotice(tfTransact, etSavepoint, u"Release savepoint " + savepoint + u" " + GetObjectHandle(obj), String(), obj,
             messageID, beforeEvent);
}

void TCustomKySQLMonitor::InternalDBError(Exception* e) {
  if (!Passes(tfError)) return;
  const String message = e->GetMessage();
  const String description = u"Error: " + message;
  if (FOptions.Contains(moPellam)) {
    Integer messageID = 0;  // the client gives it the id of the last event started
    // An error has no start of its own: just an end event is sent, without an object, and marked
    // as failed.
    SendPellamEvent(false, etMessage, description, nullptr, String(), {}, true, message, messageID);
  }
  // The sender is the exception itself, so a handler cannot count on getting a component here.
  CallOnSQL(e, description, tfError);
}

void TCustomKySQLMonitor::InternalCustomMessage(TObject* obj, const String& msg) {
  if (!Passes(tfMisc)) return;
  SingleNotice(tfMisc, etMessage, msg + GetObjectHandle(obj), String(), obj);
}

void TCustomKySQLMonitor::InternalObjectDestroyed(TObject* obj) {
  if (!Passes(tfObjDestroy)) return;
  // Names the object instead of using the handle text that the other notices append.
  SingleNotice(tfObjDestroy, etObjectDestroyed, u"Object destroyed: " + GetObjectName(obj), String(), obj);
}

// The two flags work only for a pool; for another object, such as the manager, they are ignored.
// With withCount, the message "Released" and 3 connections give "Released. Pool has 3
// connection(s)" and the handle.
void TCustomKySQLMonitor::InternalPoolMessage(TObject* obj, const String& msg, bool withCount, bool withParams) {
  if (!Passes(tfPool)) return;
  auto* pool = dynamic_cast<TNxConnectionPool*>(obj);
  String description = msg;
  if (withCount && pool) description += Format(u". Pool has %d connection(s)", {pool->GetTotalConnectionsCount()});
  description += GetObjectHandle(obj);
  // The connection parameters travel in the event's SQL field, so only the external client gets
  // them; the handler receives the description.
  const String sql = withParams && pool ? pool->GetConnectionParameters()->AsString() : String();
  SingleNotice(tfPool, etPool, description, sql, obj);
}
