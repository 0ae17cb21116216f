// The script processor of the InterBase/Firebird edition: it classifies each statement from its
// first lexems while the splitter collects it, keeps the delimiter inside routine bodies
// (CREATE or ALTER PROCEDURE, FUNCTION and TRIGGER, EXECUTE BLOCK) from ending the statement,
// lets SET TERM change the delimiter, and runs the client statements itself: transaction control
// and savepoints, CONNECT and RECONNECT, SET AUTODDL, SET NAMES and SET SQL DIALECT, CREATE and
// DROP DATABASE, and BATCH START ... BATCH EXECUTE. Other statements go to the server; with
// AutoDDL each DDL statement runs in a transaction of its own, committed after it.
//
// The connection-level steps are left to a descendant (TMorScriptProcessor, unit MorScript). A
// script whose AllowConnectionStatements is off refuses CONNECT, RECONNECT, SET NAMES,
// SET SQL DIALECT, CREATE DATABASE or SCHEMA and DROP DATABASE before they act.
//
// Ownership: the processor owns its DDL transaction (made on first use from the used
// connection); the dataset and transaction it puts aside while a DDL statement runs are the
// script's.
#pragma once

#include <vector>

#include "KyScript.h"
#include "MorParser.h"

// Statement types of the edition's scripts (sstComment and sstStatement of the core stay for
// what is not classified; sstSpecificFlag may be added).
inline constexpr Integer mstSetTerm = 1, mstOther = 100, mstDDL = 101, mstSavepoint = 102,
                         mstReleaseSavepoint = 103, mstRollbackToSavepoint = 104, mstSetTransaction = 105,
                         mstCommit = 106, mstCommitRetain = 107, mstRollback = 108, mstRollbackRetain = 109,
                         mstConnect = 110, mstReconnect = 111, mstSetOption = 112, mstCreateDatabase = 113,
                         mstDropDatabase = 114, mstBatchStart = 115, mstBatchExecute = 116;

// The processor's own property: Boolean, run DDL statements in the DDL transaction.
inline constexpr Integer piAutoDDL = 101;

class TCustomMorScriptProcessor : public TKyScriptProcessor {
  PL_CLASS(TCustomMorScriptProcessor, TKyScriptProcessor)
public:
  explicit TCustomMorScriptProcessor(TKyScript* owner);
  ~TCustomMorScriptProcessor() override;

  TSQLParserClass GetParserClass() override { return TSQLParserClass::Of<TMorParser>(); }
  // Makes the DDL transaction on first use (not while the list is built) and gives it the used
  // connection every time, then the core's step.
  void ExecuteStatement(const String& sql, Integer statementType, bool& omit, bool& breakExec,
                        TKyParams* params) override;
  void Reset() override;
  void CheckLexem(Integer code, Integer& statementType, bool& omit) override;
  // A routine body or EXECUTE BLOCK while inside its body or a BEGIN/CASE ... END.
  bool IsSpecificSQL(Integer statementType) override;
  // The client statements, the batch and the switch to the DDL transaction.
  void DoBeforeStatementExecute(String& sql, Integer statementType, bool& omit) override;
  // Commits (a failed statement: rolls back) the DDL transaction and puts the dataset and
  // transaction back.
  void DoAfterStatementExecute(String& sql, Integer statementType) override;
  void SetProp(Integer prop, const Variant& value) override;
  void GetProp(Integer prop, Variant& value) override;
  // A batch or a body an earlier pass left open is forgotten.
  void StartText() override;

  bool GetAutoDDL() const { return FAutoDDL; }
  bool GetInBatch() const { return FInBatch; }
  TKyTransaction* GetDDLTransaction() const { return FDDLTransaction; }

  // The connection-level steps of the client statements.
  virtual void SetAutoDDL(bool value) = 0;
  virtual void SetDatabase(TCustomKyConnection* connection, const String& name) = 0;
  virtual void SetRole(TCustomKyConnection* connection, const String& role) = 0;
  virtual void SetCharset(TCustomKyConnection* connection, const String& charset) = 0;
  virtual void SetSQLDialect(TCustomKyConnection* connection, Integer dialect) = 0;
  virtual void CreateDatabase(TCustomKyConnection* connection, const String& params) = 0;
  virtual void DropDatabase(TCustomKyConnection* connection) = 0;
  // BATCH EXECUTE: the texts in one server call within the used transaction.
  virtual void ExecuteBatch(const std::vector<String>& statements) = 0;

protected:
  // The words of one client statement, read with the words scanner.
  class TWords;
  void RunClientStatement(const String& sql, Integer statementType);

  TCustomKyDataSet* FStoredDataSet = nullptr;
  TKyTransaction* FStoredTransaction = nullptr;
  bool FAutoDDL = true;
  TKyTransaction* FDDLTransaction = nullptr;  // owned
  Integer FCodes[2] = {0, 0};
  Integer FLexemNo = 1;
  bool FInBatch = false;
  std::vector<String> FBatchStatements;
  Integer FBeginCount = 0;
  bool FInBody = false;
  // The statement being run was switched to the DDL transaction.
  bool FInDDL = false;
};
