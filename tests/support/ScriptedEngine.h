// A test engine built on the engine bases: a connection, command, transaction and record set
// whose server is a script that the test writes. The script answers statements by their text
// as sent (rows, row counts, statement types), fails the next connects or executions with
// plain, fatal or connection-lost errors, and logs every request in order.
//
// A failing execution is offered to the connection's error processing first, as an edition's
// command does: the error is raised only when the callback leaves Fail set, and a reconnect
// with re-execution raises EFailOver instead.
//
// TRecordingSQLMonitor stands in for the SQL monitor class that components notify: it records
// each notice with its start or end flag, statements with the parameter values it was given. Pool messages, which come from any thread, carry the
// sending pool's idle count and parameters as the monitor appends them.
#pragma once

#include <deque>
#include <map>
#include <vector>

#include "NxAccess.h"
#include "NxLoader.h"

enum TScriptedErrorKind : Byte { sekError, sekFatal, sekConnectionLost };

class EScriptedError : public Exception {
  PL_CLASS(EScriptedError, Exception)
public:
  EScriptedError(const String& message, Integer code, TScriptedErrorKind kind)
      : Exception(message), ErrorCode(code), Kind(kind) {}
  EScriptedError(const EScriptedError&) = default;

  bool IsFatalError() const { return Kind != sekError; }
  bool IsConnectionLost() const { return Kind == sekConnectionLost; }

  Integer ErrorCode;
  TScriptedErrorKind Kind;
};

// A column of an answer; its field's ActualFieldNo is its position from 0.
struct TScriptedColumn {
  String Name;
  Word DataType;
  Word Length = 0;
  Word Scale = 0;
  Word DBType = 0;
  bool ReadOnly = false;
};

struct TScriptedFailure {
  String Message = u"scripted failure";
  Integer Code = 1;
  TScriptedErrorKind Kind = sekError;
};

// An answer with columns opens a cursor over its rows (a null or empty variant is a null value).
struct TScriptedAnswer {
  std::vector<TScriptedColumn> Columns;
  std::vector<std::vector<Variant>> Rows;
  Integer RowsAffected = 0;
  Integer SQLType = 0;
};

class TScriptedServer {
public:
  void Answer(const String& sql, TScriptedAnswer answer) { FAnswers[sql] = std::move(answer); }
  // The next executions of `sql` (empty: of any statement) fail, one scripted failure each.
  void FailExecute(const String& sql, const TScriptedFailure& failure, Integer count = 1);
  void FailConnect(const TScriptedFailure& failure, Integer count = 1);
  void FailTransactionStart(const TScriptedFailure& failure) { FStartFailures.push_back(failure); }
  // The next fetch of `sql` that reaches row `row` (from 0) raises, after writing the rows
  // before it into the block.
  void FailFetch(const String& sql, Integer row, const TScriptedFailure& failure) { FFetchFailures[sql] = {row, failure}; }

  // Requests, in order: "connect", "disconnect mode=N", "execute <sql>", "start", "commit",
  // "rollback", "savepoint <name>", "rollback to <name>", "release <name>".
  std::vector<String> Log;
  bool Connected = false;
  Integer Connects = 0;

  // Steps of the engine classes.
  void Connect();
  const TScriptedAnswer& Execute(const String& sql);
  void StartTransaction();
  const TScriptedAnswer* Find(const String& sql) const;
  // Raises the fetch failure scripted for `sql` at `row`, once.
  void CheckFetch(const String& sql, Integer row);

private:
  std::map<String, TScriptedAnswer> FAnswers;
  std::deque<std::pair<String, TScriptedFailure>> FExecuteFailures;
  std::deque<TScriptedFailure> FConnectFailures;
  std::deque<TScriptedFailure> FStartFailures;
  std::map<String, std::pair<Integer, TScriptedFailure>> FFetchFailures;
};

class TScriptedConnection : public TNxConnection {
  PL_CLASS(TScriptedConnection, TNxConnection)
public:
  explicit TScriptedConnection(TScriptedServer* server = nullptr) : Server(server) {}
  ~TScriptedConnection() override;

  const TNxCommandClass& GetCommandClass() override;
  TNxRecordSetClass GetRecordSetClass() override;
  TNxTransactionClass GetTransactionClass() override;
  // The scripted server has no catalogue: no reader.
  TClassRef<TNxMetaData> GetMetaDataClass() override { return {}; }
  // The simple loader over scripted commands.
  TNxLoaderClass GetLoaderClass() override;
  void Connect(const String& connectString) override;
  void Disconnect() override;
  void Ping() override {}
  void AssignConnect(TNxConnection* source) override;
  void CheckIsValid() override { FIsValid = Server && Server->Connected; }
  String GetServerVersion() override { return u"1.0"; }
  String GetServerVersionFull() override { return u"Scripted 1.0"; }
  String GetClientVersion() override { return u"1.0"; }
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;

  TScriptedServer* Server;
  Integer DisconnectMode = 0;
};

class TScriptedSQLInfo : public TSQLInfo {
  PL_CLASS(TScriptedSQLInfo, TSQLInfo)
public:
  explicit TScriptedSQLInfo(TSQLParserClass parserClass) : TSQLInfo(parserClass) {}
  bool DetectReturningSQLType() override { return true; }
};

class TScriptedCommandClass : public TNxCommandClass {
public:
  TNxCommand* Create() const override;
  TSQLInfoClass GetSQLInfoClass() const override { return TSQLInfoClass::Of<TScriptedSQLInfo>(); }
  TSQLParserClass GetParserClass() const override { return TSQLParserClass::Of<TSQLParser>(); }
  TClassRef<TNxMapRules> GetMapRulesClass() const override;
};

class TScriptedCommand : public TNxCommand {
  PL_CLASS(TScriptedCommand, TNxCommand)
public:
  static const TNxCommandClass& CommandClass();
  const TNxCommandClass& GetCommandClass() const override { return CommandClass(); }

  bool GetPrepared() override { return FCursorState >= csPrepared; }
  // A text the script answers with columns is a query, as an edition learns when it prepares;
  // a command that got its text before its connection learns it when connected.
  void SetSQL(const String& value) override;
  void SetConnection(TNxConnection* value) override;
  // Reports each execution to the after-execute callback, success or failure, as an edition does.
  void Execute() override;
  TCursorState GetCursorState() override { return FCursorState; }
  void SetCursorState(TCursorState value) override { FCursorState = value; }
  void CreateProcCall(const String& name, bool, bool) override { SetSQL(u"EXECUTE PROCEDURE " + name); }
  Integer GetBatchIters(Integer iters) override { return PassIters > 0 && PassIters < iters ? PassIters : iters; }
  bool NeedBatchTransaction() override { return NeedTransaction; }
  bool NeedBatchSavepoint() override { return NeedSavepoint; }
  // Runs the batch in passes of GetBatchIters rows.
  void InternalExecuteBatch(Integer iters, Integer offset) override;
  bool GetProp(Integer prop, Variant& value) override;
  void SetTransaction(TNxTransaction* value) override { FTransaction = value; }
  TNxTransaction* GetTransaction() override { return FTransaction; }

  Integer PassIters = 0;  // 0: one pass
  bool NeedTransaction = false;
  bool NeedSavepoint = false;
  Integer RowsAffected = 0;
  Integer SQLType = 0;
  // The open cursor: the answer with columns of the last execution and the next row's index.
  const TScriptedAnswer* Cursor = nullptr;
  std::size_t FetchPos = 0;

  TScriptedServer* Server() const;

private:
  void LearnCommandType();

  TCursorState FCursorState = csInactive;
  TNxTransaction* FTransaction = nullptr;
};

// Inserts row by row through a scripted command.
class TScriptedLoader : public TNxSimpleLoader {
  PL_CLASS(TScriptedLoader, TNxSimpleLoader)
public:
  void CreateCommand() override { FCommand = new TScriptedCommand; }
};

class TScriptedTransaction : public TNxTransaction {
  PL_CLASS(TScriptedTransaction, TNxTransaction)
public:
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  void Savepoint(const String& name) override { Log(u"savepoint " + name); }
  void ReleaseSavepoint(const String& name) override { Log(u"release " + name); }
  void RollbackToSavepoint(const String& name) override { Log(u"rollback to " + name); }

private:
  TScriptedServer* Server() const;
  void Log(const String& entry);
};

// The map rules of the scripted engine, with the standard converters.
class TScriptedMapRules : public TNxMapRules {
  PL_CLASS(TScriptedMapRules, TNxMapRules)
public:
  TScriptedMapRules() = default;
  TConverterManager* GetConverterManager() override;
};

// Describes the fields from the answer's columns and fetches its rows through the engine's
// fetch loop: FetchBlock writes each row into the block's record with the record store's field
// writers. A fetch that finds fewer rows than the block holds marks the cursor fetched.
class TScriptedRecordSet : public TNxRecordSet {
  PL_CLASS(TScriptedRecordSet, TNxRecordSet)
public:
  TScriptedRecordSet() = default;
  ~TScriptedRecordSet() override;
  void CreateCommand() override { SetCommand(new TScriptedCommand); }

  using TNxRecordSet::BlockItem;
  // FetchBlock calls, counted from the record set's creation.
  Integer FetchBlockCalls = 0;

protected:
  void CreateFieldDescs() override;
  void FetchBlock(PBlockHeader block, bool fetchBack, Integer& rowsObtained) override;
};

// The notices of the SQL monitor, recorded as "<notice> <start|end> #<message id> <text>".
class TRecordingSQLMonitor {
public:
  static std::vector<String>& Events();
  static bool& Registered();
  static bool HasMonitor() { return Registered(); }
  static void DBConnect(TObject* connection, Integer& messageID, bool start);
  static void DBDisconnect(TObject* connection, Integer& messageID, bool start);
  static void DBError(Exception* e);
  static void ObjectDestroyed(TObject* object);
  static void CustomMessage(TObject* sender, const String& text);
  static void TRStart(TObject* transaction, Integer& messageID, bool start);
  static void TRCommit(TObject* transaction, Integer& messageID, bool start);
  static void TRRollback(TObject* transaction, Integer& messageID, bool start);
  static void TRCommitRetaining(TObject* transaction, Integer& messageID, bool start);
  static void TRRollbackRetaining(TObject* transaction, Integer& messageID, bool start);
  static void TRSavepoint(TObject* transaction, const String& name, Integer& messageID, bool start);
  static void TRReleaseSavepoint(TObject* transaction, const String& name, Integer& messageID, bool start);
  static void TRRollbackToSavepoint(TObject* transaction, const String& name, Integer& messageID, bool start);
  static void SQLExecute(TObject* sender, const String& sql, TObject* params, const String& caption,
                         Integer& messageID, bool beforeEvent);
  static void SQLPrepare(TObject* sender, const String& sql, TObject* params, Integer& messageID, bool beforeEvent);
  static void SQLUnprepare(TObject* sender, const String& sql, TObject* params, Integer& messageID,
                           bool beforeEvent);
  static void PoolMessage(TObject* sender, const String& msg, bool withCount, bool withParams);
  static void Clear();

private:
  static void Record(const char16_t* notice, Integer& messageID, bool start, const String& text);
};
