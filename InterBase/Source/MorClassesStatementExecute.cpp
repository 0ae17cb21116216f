// TGDSCommand: execution by the call of the statement type, fetching of the next row, and
// cancelling from another thread.
#include "MorClassesSteps.h"
#include "PlFinally.h"

using namespace mor_classes;

namespace {

// The executing flag for one run; the after-execute handler is told how it ended.
template <class F> void RunExecuting(std::atomic<bool>& executing, const TBoolProc& afterExecute, F run) {
  executing = true;
  try {
    run();
  } catch (...) {
    executing = false;
    if (afterExecute) afterExecute(false);
    throw;
  }
  executing = false;
  if (afterExecute) afterExecute(true);
}

}  // namespace

void TGDSCommand::Execute() {
  // At the end of walked rows the state stays executing while nothing runs.
  if (FState == csExecuting && FExecuting) return;
  RunExecuting(FExecuting, FAfterExecute, [this] {
    CloseWalkedCursor();
    InternalExecute();
    ReadOutParams();
  });
}

void TGDSCommand::CloseWalkedCursor() {
  const bool cursor = FSQLType == isc_info_sql_stmt_select || FSQLType == isc_info_sql_stmt_select_for_upd;
  if (!cursor || (FState != csExecuted && FState != csExecuting) || FStmtHandle == 0) return;
  TGDS& gds = Client();
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(gds);
    result = gds.isc_dsql_free_statement(FStatusVector, &FStmtHandle, DSQL_close);
  }
  FState = csPrepared;
  if (!CursorWasClosed(result, FStatusVector)) Check(result);
}

void TGDSCommand::InternalExecute() {
  // A command not prepared is prepared for this execution only.
  const bool once = !GetPrepared();
  if (once) Prepare();
  TryFinally([this] { ExecutePrepared(); },
             [this, once] {
               if (once) Finish();
             });
}

void TGDSCommand::ExecutePrepared() {
  BindParams();
  WriteParamObjects();

  const TCursorState saved = FState;
  FState = csExecuting;
  TGDS& gds = Client();
  XSQLDA* input = FInXSQLDA != nullptr ? FInXSQLDA->GetXSQLDA() : nullptr;
  isc_tr_handle* transaction = FTransaction->GetTransactionHandleCell();
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(gds);
    switch (FSQLType) {
      case isc_info_sql_stmt_select:
      case isc_info_sql_stmt_select_for_upd:
        result = gds.isc_dsql_execute2(FStatusVector, transaction, &FStmtHandle, Dialect(), input, nullptr);
        break;
      case isc_info_sql_stmt_exec_procedure:
        result = gds.isc_dsql_execute2(FStatusVector, transaction, &FStmtHandle, Dialect(), input,
                                       FOutXSQLDA != nullptr ? FOutXSQLDA->GetXSQLDA() : nullptr);
        break;
      default: result = gds.isc_dsql_execute(FStatusVector, transaction, &FStmtHandle, Dialect(), input); break;
    }
  }
  if (result <= 0 && FSQLType == isc_info_sql_stmt_select_for_upd) {
    ISC_STATUS named;
    {
      TGDS::TCallLock lock(gds);
      named = gds.isc_dsql_set_cursor_name(FStatusVector, &FStmtHandle, FCursor.c_str(), 0);
    }
    Check(named);
  }
  if (result > 0) {
    FState = saved;
  } else {
    FState = csExecuted;
    try {
      GetRowsAffected();
    } catch (...) {
      if (GetPrepared()) Finish();
      throw;
    }
  }
  Check(result);
}

bool TGDSCommand::ExecuteNext() {
  if (FState == csExecuting) return false;
  bool fetched = false;
  RunExecuting(FExecuting, FAfterExecute, [this, &fetched] {
    if (FState != csExecuted) RaiseError(SCursorNotOpened);
    // Refused before the state changes: a statement without rows stays ready to execute.
    switch (FSQLType) {
      case isc_info_sql_stmt_select:
      case isc_info_sql_stmt_exec_procedure:
      case isc_info_sql_stmt_select_for_upd: break;
      default: RaiseError(SCantExecuteNonSelectStatement);
    }
    FState = csExecuting;
    TGDS& gds = Client();
    ISC_STATUS result;
    {
      TGDS::TCallLock lock(gds);
      result = gds.isc_dsql_fetch(FStatusVector, &FStmtHandle, Dialect(),
                                  FOutXSQLDA != nullptr ? FOutXSQLDA->GetXSQLDA() : nullptr);
    }
    // At the end of the rows the state stays executing: later calls answer False at once.
    if (result != 100) {
      FState = result == 0 ? csExecuted : csInactive;
      Check(result);
      fetched = true;
    }
    ReadOutParams();
  });
  return fetched;
}

void TGDSCommand::BreakExec() {
  if (!FExecuting || FGDSConnection == nullptr || FGDSConnection->GetDatabaseHandle() == 0) return;
  TGDS& gds = Client();
  const ISC_STATUS result =
      gds.fb_cancel_operation(FCancelStatusVector, FGDSConnection->GetDatabaseHandleCell(), CANCEL_OPTION);
  // The cancelling thread raises the error itself: the connection's error routine and its
  // failover belong to the thread that runs the statement.
  if (result > 0 && FCancelStatusVector[1] != isc_nothing_to_cancel) {
    Integer lastError = 0;
    throw StatusError(gds, FCancelStatusVector, lastError, FComponent);
  }
}
