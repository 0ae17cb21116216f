/*
 * Plays the server side of the engine from a script held in TScriptedServer, which connections,
 * commands, transactions and record sets reach through the connection's Server pointer. A request
 * is logged first, then meets a queued failure or a stored answer. A command that executes a
 * statement with columns keeps a pointer to the stored answer as its cursor, and the record set
 * describes its fields and fills its blocks from that cursor. The script must therefore outlive
 * the connections and open cursors that use it. The recording monitor at the end works apart from
 * this and keeps its notices in one process-wide list.
 */
#include "ScriptedEngine.h"

#include <algorithm>
#include <mutex>

#include "NxConnectionPool.h"
#include "PlParams.h"
#include "PlFormat.h"
#include "PlNumText.h"

// ---- Server ----

void TScriptedServer::FailExecute(const String& sql, const TScriptedFailure& failure, Integer count) {
  // Each failure is queued separately and used up by one execution, so a count of 2 fails two
  // executions and lets the third through; a count of 0 queues nothing.
  for (Integer i = 0; i < count; ++i) FExecuteFailures.emplace_back(sql, failure);
}

void TScriptedServer::FailConnect(const TScriptedFailure& failure, Integer count) {
  for (Integer i = 0; i < count; ++i) FConnectFailures.push_back(failure);
}

void TScriptedServer::Connect() {
  // The attempt is logged and counted before a scripted failure can raise, so Connects includes
  // failed attempts. With one failure queued, two calls leave Connects at 2 and only the second
  // sets Connected.
  Log.push_back(u"connect");
  ++Connects;
  if (!FConnectFailures.empty()) {
    const TScriptedFailure failure = FConnectFailures.front();
    FConnectFailures.pop_front();
    throw EScriptedError(failure.Message, failure.Code, failure.Kind);
  }
  Connected = true;
}

const TScriptedAnswer* TScriptedServer::Find(const String& sql) const {
  auto it = FAnswers.find(sql);
  return it == FAnswers.end() ? nullptr : &it->second;
}

const TScriptedAnswer& TScriptedServer::Execute(const String& sql) {
  // Stands for any statement without an answer: no columns, so no cursor, and zero rows affected.
  // It is static because the caller receives a reference.
  static const TScriptedAnswer nothing;
  Log.push_back(u"execute " + sql);
  for (auto it = FExecuteFailures.begin(); it != FExecuteFailures.end(); ++it) {
    // The first entry that matches wins and the others keep their place. With failures queued for
    // A and then for any statement, executing B takes the second one and the first still waits for
    // A.
    if (!it->first.empty() && it->first != sql) continue;
    // Copied before the erase, which destroys the entry that the iterator points to.
    const TScriptedFailure failure = it->second;
    FExecuteFailures.erase(it);
    // Only a lost connection clears the flag that CheckIsValid reads; a fatal error leaves it set.
    if (failure.Kind == sekConnectionLost) Connected = false;
    throw EScriptedError(failure.Message, failure.Code, failure.Kind);
  }
  const TScriptedAnswer* answer = Find(sql);
  return answer ? *answer : nothing;
}

void TScriptedServer::CheckFetch(const String& sql, Integer row) {
  auto it = FFetchFailures.find(sql);
  // The row must match exactly, so a failure scripted for a row past the last one never raises and
  // stays stored.
  if (it == FFetchFailures.end() || it->second.first != row) return;
  const TScriptedFailure failure = it->second.second;
  FFetchFailures.erase(it);
  throw EScriptedError(failure.Message, failure.Code, failure.Kind);
}

void TScriptedServer::StartTransaction() {
  Log.push_back(u"start");
  if (FStartFailures.empty()) return;
  const TScriptedFailure failure = FStartFailures.front();
  FStartFailures.pop_front();
  throw EScriptedError(failure.Message, failure.Code, failure.Kind);
}

// ---- Connection ----

TScriptedConnection::~TScriptedConnection() {
  // Inside a destructor the call resolves to this class's Disconnect. A connection still open here
  // writes to the server's log, so the server must still exist.
  if (FConnected) Disconnect();
}

const TNxCommandClass& TScriptedConnection::GetCommandClass() { return TScriptedCommand::CommandClass(); }

TNxRecordSetClass TScriptedConnection::GetRecordSetClass() { return TNxRecordSetClass::Of<TScriptedRecordSet>(); }

TNxTransactionClass TScriptedConnection::GetTransactionClass() {
  return TNxTransactionClass::Of<TScriptedTransaction>();
}

TNxLoaderClass TScriptedConnection::GetLoaderClass() { return TNxLoaderClass::Of<TScriptedLoader>(); }

void TScriptedConnection::Connect(const String& connectString) {
  // The server goes first: when it raises, neither FConnected nor the base class records a
  // connection. Server must be set by now, as it is not checked for null.
  Server->Connect();
  FConnected = true;
  TNxConnection::Connect(connectString);
}

void TScriptedConnection::Disconnect() {
  if (Server) {
    Server->Log.push_back(u"disconnect mode=" + IntToStr(DisconnectMode));
    Server->Connected = false;
  }
  FConnected = false;
}

void TScriptedConnection::AssignConnect(TNxConnection* source) {
  // Shares the source's server without a connect request, so neither the log nor Connects changes.
  // The source must itself be a TScriptedConnection, because the cast is unchecked.
  Server = static_cast<TScriptedConnection*>(source)->Server;
  FConnected = source->GetConnected();
}

bool TScriptedConnection::SetProp(Integer prop, const Variant& value) {
  if (prop != piDisconnectMode) return TNxConnection::SetProp(prop, value);
  DisconnectMode = value.AsInteger();
  return true;
}

bool TScriptedConnection::GetProp(Integer prop, Variant& value) {
  if (prop != piDisconnectMode) return TNxConnection::GetProp(prop, value);
  value = DisconnectMode;
  return true;
}

// ---- Command ----

TNxCommand* TScriptedCommandClass::Create() const { return new TScriptedCommand; }

TClassRef<TNxMapRules> TScriptedCommandClass::GetMapRulesClass() const {
  return TClassRef<TNxMapRules>::Of<TScriptedMapRules>();
}

const TNxCommandClass& TScriptedCommand::CommandClass() {
  static const TScriptedCommandClass instance;
  return instance;
}

void TScriptedCommand::SetSQL(const String& value) {
  TNxCommand::SetSQL(value);
  LearnCommandType();
}

void TScriptedCommand::SetConnection(TNxConnection* value) {
  TNxCommand::SetConnection(value);
  // Looks the text up only while the type is unknown, so a type already learned survives a change
  // of connection.
  if (FCommandType == ctUnknown) LearnCommandType();
}

void TScriptedCommand::LearnCommandType() {
  // A command working for a batch takes its connection from the batch owner. Find is used rather
  // than the server's Execute, so learning the type logs nothing and uses up no scripted failure.
  const TNxConnection* connection = FBatchOwner ? FBatchOwner->GetConnection() : FConnection;
  const TScriptedServer* server = connection ? static_cast<const TScriptedConnection*>(connection)->Server : nullptr;
  const TScriptedAnswer* answer = server ? server->Find(FSQL) : nullptr;
  FCommandType = answer && !answer->Columns.empty() ? ctCursor : ctUnknown;
}

TScriptedServer* TScriptedCommand::Server() const {
  const TNxConnection* connection = FBatchOwner ? FBatchOwner->GetConnection() : FConnection;
  return static_cast<const TScriptedConnection*>(connection)->Server;
}

void TScriptedCommand::Execute() {
  try {
    // Batch executions carry their size and offset in the text, and that whole text is what the
    // script is matched against. A batch of 3 rows from offset 0 needs its answer or failure under
    // the statement followed by " iters=3 offset=0".
    const String text = FBatchOwner ? FSQL + u" iters=" + IntToStr(FBatchIters) + u" offset=" + IntToStr(FBatchOffset)
                                    : FSQL;
    const TScriptedAnswer& answer = Server()->Execute(text);
    RowsAffected = answer.RowsAffected;
    SQLType = answer.SQLType;
    FParamsProcessed = FBatchIters;
    // Points into the script's stored answer, not to a copy; giving the server a new answer for
    // the same text changes the rows under an open cursor.
    Cursor = answer.Columns.empty() ? nullptr : &answer;
    FetchPos = 0;
    if (Cursor) {
      FCommandType = ctCursor;
      FCursorState = csExecuted;
    }
  } catch (EScriptedError& e) {
    bool fail = true;
    try {
      // The error handler may clear fail to suppress the error, or raise an exception of its own.
      // In the latter case the inner catch reports the failure and passes on the new exception
      // instead of the scripted one.
      FConnection->DoError(&e, fail);
    } catch (...) {
      if (FAfterExecute) FAfterExecute(false);
      throw;
    }
    if (fail) {
      if (FAfterExecute) FAfterExecute(false);
      throw;
    }
    return;
  }
  // Stands outside the try block, so an exception from the callback itself does not go through the
  // connection's error processing.
  if (FAfterExecute) FAfterExecute(true);
}

void TScriptedCommand::InternalExecuteBatch(Integer iters, Integer offset) {
  // With PassIters 4, a batch of 10 rows from offset 0 runs as 4 rows at 0, 4 at 4 and 2 at 8. An
  // empty batch gives a pass of 0, but the loop is then not entered.
  const Integer pass = GetBatchIters(iters);
  for (Integer done = 0; done < iters; done += pass)
    TNxCommand::InternalExecuteBatch(std::min(pass, iters - done), offset + done);
}

bool TScriptedCommand::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case piRowsAffected: value = RowsAffected; return true;
    case piSQLType: value = SQLType; return true;
    default: return TNxCommand::GetProp(prop, value);
  }
}

// ---- Transaction ----

TScriptedServer* TScriptedTransaction::Server() const {
  // The first connection decides the server, so the transaction needs at least one connection
  // before any request.
  return static_cast<TScriptedConnection*>(FConnections->GetItem(0))->Server;
}

void TScriptedTransaction::Log(const String& entry) { Server()->Log.push_back(entry); }

void TScriptedTransaction::StartTransaction() {
  // A scripted start failure raises here, before FActive is set, so the transaction stays inactive
  // although "start" is in the log.
  Server()->StartTransaction();
  FActive = true;
}

void TScriptedTransaction::Commit() {
  Log(u"commit");
  FActive = false;
}

void TScriptedTransaction::Rollback() {
  Log(u"rollback");
  FActive = false;
}

// ---- Record set ----

TConverterManager* TScriptedMapRules::GetConverterManager() {
  static TConverterManager manager;
  return &manager;
}

// Closes while this class's overrides are still in force; in a base destructor virtual calls would
// no longer reach them.
TScriptedRecordSet::~TScriptedRecordSet() { Close(); }

void TScriptedRecordSet::CreateFieldDescs() {
  auto* command = static_cast<TScriptedCommand*>(GetCommand());
  const TScriptedAnswer* answer = command->Cursor;
  // Without an open cursor the fields come from the script by statement text, so they can be
  // described before execution.
  if (!answer) answer = static_cast<TScriptedConnection*>(command->GetConnection())->Server->Find(command->GetSQL());
  if (!answer) return;
  for (const TScriptedColumn& column : answer->Columns) {
    auto* field = static_cast<TNxFieldDesc*>(CreateFieldDesc());
    field->SetName(column.Name);
    field->SetActualName(column.Name);
    field->SetDataType(column.DataType);
    field->SetLength(column.Length);
    field->SetScale(column.Scale);
    field->SetDBType(column.DBType);
    field->SetDBLength(column.Length);
    field->SetDBScale(column.Scale);
    field->SetSize(GetBufferSize(column.DataType, column.Length));
    field->SetReadOnly(column.ReadOnly);
    // Both numbers come from the count before Add: the first column gets actual number 0 and field
    // number 1, the third gets 2 and 3.
    field->SetActualFieldNo(GetFields()->GetCount());
    field->SetFieldNo(Word(GetFields()->GetCount() + 1));
    GetFields()->Add(field);
  }
}

void TScriptedRecordSet::FetchBlock(PBlockHeader block, bool, Integer& rowsObtained) {
  ++FetchBlockCalls;
  auto* command = static_cast<TScriptedCommand*>(GetCommand());
  const TScriptedAnswer* answer = command->Cursor;
  rowsObtained = 0;
  if (!answer) return;
  while (rowsObtained < block->GetItemCount() && command->FetchPos < answer->Rows.size()) {
    // Checked before the record is touched and before the position moves. A failure at row 2
    // leaves two rows written and FetchPos at 2, so a later fetch resumes with that row.
    command->Server()->CheckFetch(command->GetSQL(), Integer(command->FetchPos));
    Byte* rec = BlockItem(block, rowsObtained)->Record();
    InitRecord(rec);
    CreateComplexFields(rec, true);
    const std::vector<Variant>& row = answer->Rows[command->FetchPos];
    // Values match fields by position, so a row must not hold more values than the answer has
    // columns.
    for (std::size_t i = 0; i < row.size(); ++i) PutFieldAsVariant(GetFields()->GetItems(Integer(i)), rec, row[i], true);
    ++rowsObtained;
    ++command->FetchPos;
  }
  // A block filled exactly does not mark the end: with 4 rows and blocks of 4, the first fetch
  // returns 4 and the second returns 0 and marks the cursor fetched.
  if (rowsObtained < block->GetItemCount()) command->SetCursorState(csFetched);
}

// ---- SQL monitor ----

std::vector<String>& TRecordingSQLMonitor::Events() {
  static std::vector<String> events;
  return events;
}

bool& TRecordingSQLMonitor::Registered() {
  static bool registered = true;
  return registered;
}

void TRecordingSQLMonitor::Clear() { Events().clear(); }

void TRecordingSQLMonitor::Record(const char16_t* notice, Integer& messageID, bool start, const String& text) {
  static Integer lastID = 0;
  // The start notice hands a new number to the caller's variable and the end notice reads it back,
  // which pairs the two entries, as in "TRStart start #5" and "TRStart end #5". Clear does not
  // restart the numbering.
  if (start) messageID = ++lastID;
  String entry = String(notice) + (start ? u" start #" : u" end #") + IntToStr(messageID);
  if (!text.empty()) entry += u" " + text;
  Events().push_back(entry);
}

void TRecordingSQLMonitor::DBConnect(TObject*, Integer& id, bool start) { Record(u"DBConnect", id, start, {}); }
void TRecordingSQLMonitor::DBDisconnect(TObject*, Integer& id, bool start) { Record(u"DBDisconnect", id, start, {}); }
void TRecordingSQLMonitor::DBError(Exception* e) { Events().push_back(u"DBError " + e->GetMessage()); }
void TRecordingSQLMonitor::ObjectDestroyed(TObject* object) { Events().push_back(u"ObjectDestroyed " + object->ClassName()); }
void TRecordingSQLMonitor::CustomMessage(TObject*, const String& text) { Events().push_back(u"CustomMessage " + text); }
void TRecordingSQLMonitor::TRStart(TObject*, Integer& id, bool start) { Record(u"TRStart", id, start, {}); }
void TRecordingSQLMonitor::TRCommit(TObject*, Integer& id, bool start) { Record(u"TRCommit", id, start, {}); }
void TRecordingSQLMonitor::TRRollback(TObject*, Integer& id, bool start) { Record(u"TRRollback", id, start, {}); }
void TRecordingSQLMonitor::TRCommitRetaining(TObject*, Integer& id, bool start) {
  Record(u"TRCommitRetaining", id, start, {});
}
void TRecordingSQLMonitor::TRRollbackRetaining(TObject*, Integer& id, bool start) {
  Record(u"TRRollbackRetaining", id, start, {});
}
void TRecordingSQLMonitor::TRSavepoint(TObject*, const String& name, Integer& id, bool start) {
  Record(u"TRSavepoint", id, start, name);
}
void TRecordingSQLMonitor::TRReleaseSavepoint(TObject*, const String& name, Integer& id, bool start) {
  Record(u"TRReleaseSavepoint", id, start, name);
}
void TRecordingSQLMonitor::TRRollbackToSavepoint(TObject*, const String& name, Integer& id, bool start) {
  Record(u"TRRollbackToSavepoint", id, start, name);
}
namespace {

// The statement followed by the parameters as the monitor was given them: " [A=1, B=x]".
String StatementText(const String& sql, TObject* params, const String& caption) {
  String text = caption.empty() ? sql : caption + u": " + sql;
  // Gives null for a null pointer or another class, and the text then stays without a parameter
  // list.
  auto* list = dynamic_cast<TParams*>(params);
  if (!list || list->GetCount() == 0) return text;
  text += u" [";
  for (Integer i = 0; i < list->GetCount(); ++i) {
    TParam* param = list->GetItems(i);
    if (i > 0) text += u", ";
    const Variant value = param->GetAsVariant();
    // Arrays are tested first and shown only as "rows", so a batch parameter A beside a null B
    // reads " [A=rows, B=null]".
    text += param->GetName() + u"=" +
            (VarIsArray(value) ? String(u"rows") : param->GetIsNull() ? String(u"null") : VarToStr(value));
  }
  return text + u"]";
}

}  // namespace

void TRecordingSQLMonitor::SQLExecute(TObject*, const String& sql, TObject* params, const String& caption,
                                      Integer& id, bool beforeEvent) {
  // The parameters are read anew at each notice, so the end entry shows the values they hold by
  // then.
  Record(u"SQLExecute", id, beforeEvent, StatementText(sql, params, caption));
}
void TRecordingSQLMonitor::SQLPrepare(TObject*, const String& sql, TObject* params, Integer& id, bool beforeEvent) {
  Record(u"SQLPrepare", id, beforeEvent, StatementText(sql, params, {}));
}
void TRecordingSQLMonitor::SQLUnprepare(TObject*, const String& sql, TObject* params, Integer& id,
                                        bool beforeEvent) {
  Record(u"SQLUnprepare", id, beforeEvent, StatementText(sql, params, {}));
}
// Pools report from any thread; the count and the parameters are read from the sending pool.
void TRecordingSQLMonitor::PoolMessage(TObject* sender, const String& msg, bool withCount, bool withParams) {
  if (!Registered()) return;
  String entry = u"PoolMessage " + msg;
  auto* pool = dynamic_cast<TNxConnectionPool*>(sender);
  // The count is added only for a local pool, while the parameters below are added for any
  // connection pool; another sender yields the bare message.
  if (auto* local = dynamic_cast<TNxLocalConnectionPool*>(sender); withCount && local)
    entry += Format(u". Pool has %d connection(s)", {local->GetPooledConnectionsCount()});
  if (withParams && pool) entry += u" [" + pool->GetConnectionParameters()->AsString() + u"]";
  static std::mutex lock;
  std::lock_guard guard(lock);
  Events().push_back(entry);
}
