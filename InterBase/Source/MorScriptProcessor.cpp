// The edition's script processor: classification of statements by their first lexems, routine
// bodies, the client statements and the DDL transaction.
#include "MorScriptProcessor.h"

#include "MorClasses.h"
#include "MorConsts.h"
#include "PlFinally.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

TCustomMorScriptProcessor::TCustomMorScriptProcessor(TKyScript* owner) : TKyScriptProcessor(owner) {}

TCustomMorScriptProcessor::~TCustomMorScriptProcessor() { delete FDDLTransaction; }

// The way TMorScript pushes its AutoDDL here. It writes the field and does not call SetAutoDDL,
// which would lead back to the script.
void TCustomMorScriptProcessor::SetProp(Integer prop, const Variant& value) {
  if (prop == piAutoDDL) {
    FAutoDDL = value.AsBoolean();
    return;
  }
  TKyScriptProcessor::SetProp(prop, value);
}

void TCustomMorScriptProcessor::GetProp(Integer prop, Variant& value) {
  if (prop == piAutoDDL) {
    value = FAutoDDL;
    return;
  }
  TKyScriptProcessor::GetProp(prop, value);
}

void TCustomMorScriptProcessor::ExecuteStatement(const String& sql, Integer statementType, bool& omit,
                                                 bool& breakExec, TKyParams* params) {
  if (!FStatementsPopulating) {
    if (TCustomKyConnection* connection = UsedConnection()) {
      // Made at the first statement that has a connection, then kept until the destructor. The
      // default connection is set anew each time, because the script may have been given another
      // one since.
      if (!FDDLTransaction) FDDLTransaction = connection->CreateTransaction();
      FDDLTransaction->SetDefaultConnection(connection);
    }
  }
  TKyScriptProcessor::ExecuteStatement(sql, statementType, omit, breakExec, params);
}

void TCustomMorScriptProcessor::StartText() {
  TKyScriptProcessor::StartText();
  // A batch that an earlier text started and never executed is dropped here, so its statements
  // cannot end up in this text's batch.
  FInBatch = false;
  FBatchStatements.clear();
  FInBody = false;
}

// ---- Classification ----

void TCustomMorScriptProcessor::Reset() {
  TKyScriptProcessor::Reset();
  // FCodes needs no clearing: its first entry is read only from the second lexem on and its second
  // from the third, when this statement has already written them.
  FLexemNo = 1;
  FBeginCount = 0;
}

// Classifies a statement while its lexems arrive: the first gives a provisional type, the second
// and third refine it, and later ones only track the body of a routine. Blanks and comments are
// not counted, so a comment between CREATE and TRIGGER changes nothing.
void TCustomMorScriptProcessor::CheckLexem(Integer code, Integer& statementType, bool& omit) {
  TKyScriptProcessor::CheckLexem(code, statementType, omit);
  if (code == lcBlank || code == lcComment) return;
  auto routine = [&] {
    // Only with the standard delimiter can a semicolon inside the body be taken for the end of the
    // statement. The flag is added to mstDDL and does not replace it, so that AutoDDL still
    // recognizes the routine as DDL.
    if (FCurrDelimiter == u";") statementType |= sstSpecificFlag;
  };
  if (FLexemNo == 1) {
    switch (code) {
      case lxCOMMIT: statementType = mstCommit; break;
      case lxDECLARE:
      case lxALTER:
      case lxCREATE:
      case lxDROP:
      case lxGRANT:
      case lxREVOKE: statementType = mstDDL; break;
      case lxROLLBACK: statementType = mstRollback; break;
      case lxSAVEPOINT: statementType = mstSavepoint; break;
      case lxCONNECT: statementType = mstConnect; break;
      case lxRECONNECT: statementType = mstReconnect; break;
      // SET, RELEASE, BATCH and EXECUTE also begin as mstOther; if the second or third lexem
      // matches none of the cases below, they stay so.
      default: statementType = mstOther; break;
    }
  } else if (FLexemNo == 2) {
    switch (FCodes[0]) {
      case lxBATCH:
        if (code == lxEXECUTE) statementType = mstBatchExecute;
        if (code == lxSTART) statementType = mstBatchStart;
        break;
      case lxRELEASE:
        if (code == lxSAVEPOINT) statementType = mstReleaseSavepoint;
        break;
      case lxSET:
        if (code == lxTRANSACTION) statementType = mstSetTransaction;
        if (code == lxAUTODDL || code == lxNAMES) statementType = mstSetOption;
        if (code == lxGENERATOR) statementType = mstDDL;
        if (code == lxTERM) {
          statementType = mstSetTerm;
          FDelimiterState = dsDelimiter;
        }
        break;
      case lxEXECUTE:
        // The flag replaces mstOther and, unlike in routine(), does not depend on the delimiter.
        if (code == lxBLOCK) statementType = sstSpecificFlag;
        break;
      case lxCREATE:
        if (code == lxDATABASE || code == lxSCHEMA) statementType = mstCreateDatabase;
        if (code == lxFUNCTION || code == lxPROCEDURE || code == lxTRIGGER) routine();
        break;
      case lxALTER:
        if (code == lxFUNCTION || code == lxPROCEDURE || code == lxTRIGGER) routine();
        break;
      case lxDROP:
        if (code == lxDATABASE) statementType = mstDropDatabase;
        break;
      case lxCOMMIT:
        if (code == lxRETAIN) statementType = mstCommitRetain;
        break;
      case lxROLLBACK:
        if (code == lxRETAIN) statementType = mstRollbackRetain;
        // ROLLBACK TO [SAVEPOINT] name undoes only what followed the savepoint.
        if (code == lxTO) statementType = mstRollbackToSavepoint;
        break;
      default: break;
    }
  } else if (FLexemNo == 3) {
    if (code == lxSAVEPOINT && FCodes[0] == lxROLLBACK && FCodes[1] == lxTO) statementType = mstRollbackToSavepoint;
    // ROLLBACK WORK TO [SAVEPOINT] name as well.
    if (code == lxTO && FCodes[0] == lxROLLBACK) statementType = mstRollbackToSavepoint;
    if (code == lxDIALECT && FCodes[0] == lxSET && FCodes[1] == lxSQL) statementType = mstSetOption;
    if (code == lxALTER) {
      // CREATE OR ALTER is judged as ALTER: this lexem counts as the first.
      statementType = mstDDL;
      // In CREATE OR ALTER TRIGGER, ALTER is lexem 3; set back to 1, it is stored below in
      // FCodes[0] and the count moves to 2, so TRIGGER is judged by the lxALTER case above.
      FLexemNo = 1;
    }
  }
  if (FLexemNo <= 2) {
    FCodes[FLexemNo - 1] = code;
  } else if (statementType & sstSpecificFlag) {
    // The body opens at AS, before its first BEGIN, because the variable declarations between the
    // two have semicolons of their own.
    if (code == lxAS) FInBody = true;
    if (code == lxBEGIN || code == lxCASE) ++FBeginCount;
    // CASE is counted because it closes with END too: BEGIN, CASE, END, END counts 1, 2, 1, 0, and
    // only the last END closes the body.
    if (code == lxEND && --FBeginCount <= 0) FInBody = false;
  }
  ++FLexemNo;
}

bool TCustomMorScriptProcessor::IsSpecificSQL(Integer statementType) {
  // True while a delimiter belongs to the body: from AS on through FInBody, and inside nested
  // blocks through the count.
  return (statementType & sstSpecificFlag) != 0 && (FInBody || FBeginCount > 0);
}

// ---- Client statements ----

// Reads the words of a statement one by one; every word that is no name where a name is due
// raises the script's "Invalid lexem" error, which names the word and where it stands.
class TCustomMorScriptProcessor::TWords {
public:
  TWords(TSQLParser* parser, const String& sql) : FParser(parser), FSQL(sql) {}

  // The code of the next word (0 at the end); its text is Lexem().
  Integer Next() {
    do {
      FCode = FParser->GetNext(FLexem);
    } while (FCode == lcBlank);
    // Has to be read before the parser moves on, since it tells where the lexem just returned
    // begins.
    FPosition = FParser->PrevPos();
    return FCode;
  }
  Integer Code() const { return FCode; }
  const String& Lexem() const { return FLexem; }
  // Where the current word begins (0-based).
  Int64 Position() const { return FPosition; }
  bool Is(const char16_t* word) const { return SameText(FLexem, word); }

  // The next word as an identifier, unquoted.
  String Identifier() {
    Next();
    return AsIdentifier();
  }
  String AsIdentifier() {
    // Also catches a statement that ends too early, because lcEnd is no identifier.
    if (FCode != lcIdent) Invalid();
    return MorSQLInfo->UnQuote(FLexem);
  }
  // The next word as a name: an identifier unquoted, or a string literal's text.
  String Name() {
    Next();
    return AsName();
  }
  String AsName() {
    // Takes off the outer quotes and halves the doubled ones: 'it''s' becomes it's.
    if (FCode == lcString) return AnsiDequotedStr(FLexem, u'\'');
    return AsIdentifier();
  }
  // The position is 0-based inside and reported 1-based.
  [[noreturn]] void Invalid() const { throw Exception(Format(SScriptInvalidLexem, {FLexem, FPosition + 1, FSQL})); }

private:
  TSQLParser* FParser;
  // A reference, so the statement's text has to outlive the reader.
  const String& FSQL;
  Integer FCode = lcEnd;
  String FLexem;
  Int64 FPosition = 0;
};

// Decides where a statement goes: to the splitter, into the batch, to RunClientStatement, or to
// the server, with omit set for the first three. DDL sent to the server under AutoDDL gets its own
// transaction here, and DoAfterStatementExecute undoes that.
void TCustomMorScriptProcessor::DoBeforeStatementExecute(String& sql, Integer statementType, bool& omit) {
  TKyScriptProcessor::DoBeforeStatementExecute(sql, statementType, omit);
  if (omit) return;
  // A set-delimiter statement is the splitter's; it never reaches the server.
  if (statementType == mstSetTerm) {
    omit = true;
    return;
  }
  // Without the flag, a routine compares equal to mstDDL.
  const Integer kind = statementType & ~sstSpecificFlag;
  if (FInBatch && kind != mstBatchExecute) {
    // An INSERT after BATCH START waits here as text until BATCH EXECUTE hands the whole list to
    // ExecuteBatch.
    FBatchStatements.push_back(sql);
    omit = true;
  }
  // Relies on the order of the mst constants: a new client statement needs a value inside this
  // range and a case in RunClientStatement.
  if (kind >= mstSavepoint && kind <= mstBatchExecute) {
    RunClientStatement(sql, kind);
    omit = true;
    return;
  }
  // If AutoDDL is off or no DDL transaction was made, the statement runs in the script's usual
  // transaction.
  if (omit || !FAutoDDL || FInBatch || kind != mstDDL || !FDDLTransaction) return;
  // The DDL statement runs through the command in the DDL transaction.
  TKyScript* owner = GetOwner();
  TCustomKySQL* command = GetCommand();
  FStoredDataSet = owner->GetDataSet();
  owner->SetDataSet(nullptr);
  FStoredTransaction = TKyAccessUtils::GetFTransaction(command);
  TKyAccessUtils::SetTransaction(command, FDDLTransaction);
  // Tells DoAfterStatementExecute that dataset and transaction were exchanged and the DDL
  // transaction is to be ended.
  FInDDL = true;
}

void TCustomMorScriptProcessor::DoAfterStatementExecute(String& sql, Integer statementType) {
  if (FInDDL) {
    // Cleared before anything can raise, so an error in the commit does not make the next
    // statement restore a second time.
    FInDDL = false;
    TKyScript* owner = GetOwner();
    // Runs when this block is left, after the commit or rollback and also when the commit raises.
    auto restore = Finally([this, owner] {
      owner->SetDataSet(FStoredDataSet);
      TKyAccessUtils::SetTransaction(GetCommand(), FStoredTransaction);
      FStoredDataSet = nullptr;
      FStoredTransaction = nullptr;
    });
    if (owner->GetStatementFailed()) {
      // A failed statement's transaction is never committed.
      if (FDDLTransaction->GetActive()) {
        try {
          FDDLTransaction->Rollback();
        } catch (Exception&) {
          // The statement's own error is the one reported.
        }
      }
    } else if (!owner->GetAutoCommit() && FDDLTransaction->GetActive()) {
      try {
        FDDLTransaction->Commit();
      } catch (...) {
        // Closes what the failed commit left open, so that the next DDL statement does not
        // continue in it.
        if (FDDLTransaction->GetActive()) {
          try {
            FDDLTransaction->Rollback();
          } catch (Exception&) {
            // The commit's error is the one reported.
          }
        }
        // The inner handler has finished by now, so this raises the commit's error again and not
        // that of the rollback.
        throw;
      }
    }
  }
  // The block above has restored the script's own dataset and transaction, so the core's step sees
  // those. It is not reached when the commit raised.
  TKyScriptProcessor::DoAfterStatementExecute(sql, statementType);
}

// Runs one statement by calls on the connection, the transaction or this processor. The helpers
// below raise when there is no transaction, no connection or no permission; permission is checked
// before the connection is touched.
void TCustomMorScriptProcessor::RunClientStatement(const String& sql, Integer statementType) {
  TKyScript* owner = GetOwner();
  TWords words(GetSQLParser(sql), sql);
  auto transaction = [owner] {
    TKyTransaction* used = TKyScriptUtils::UsedTransaction(owner);
    if (!used) DatabaseError(SConnectionNotDefined);
    return used;
  };
  auto connection = [this] {
    TCustomKyConnection* used = UsedConnection();
    if (!used) DatabaseError(SConnectionNotDefined);
    return used;
  };
  // Statements that change the connection or a database run only when the script allows them.
  auto allowed = [owner](const String& name) {
    if (!owner->GetAllowConnectionStatements()) throw Exception(Format(SScriptStatementNotAllowed, {name}));
  };
  // Moves to the statement's first word, so each case goes on from the second.
  words.Next();
  switch (statementType) {
    case mstSavepoint: {
      const String name = words.Identifier();
      TKyTransaction* used = transaction();
      // As after COMMIT: the savepoint opens the next transaction when none is active.
      if (!used->GetActive()) used->StartTransaction();
      TKyAccessUtils::Savepoint(used, name);
      break;
    }
    case mstReleaseSavepoint:
      words.Next();  // SAVEPOINT
      TKyAccessUtils::ReleaseSavepoint(transaction(), words.Identifier());
      break;
    case mstRollbackToSavepoint: {
      while (words.Code() != lxTO && words.Code() != lcEnd) words.Next();
      // In ROLLBACK WORK TO SAVEPOINT sp the loop stops at TO, this reads SAVEPOINT and then sp;
      // in ROLLBACK TO sp the name is already current.
      if (words.Next() == lxSAVEPOINT) words.Next();
      // AsIdentifier takes the current word, where Identifier would step past the name.
      TKyAccessUtils::RollbackToSavepoint(transaction(), words.AsIdentifier());
      break;
    }
    case mstSetTransaction: transaction()->StartTransaction(); break;
    case mstCommit:
    case mstRollback: {
      TKyTransaction* used = transaction();
      // A second COMMIT in a row finds no active transaction; it starts one and ends it empty.
      if (!used->GetActive()) used->StartTransaction();
      if (statementType == mstCommit) {
        used->Commit();
      } else {
        used->Rollback();
      }
      break;
    }
    case mstCommitRetain: TKyAccessUtils::CommitRetaining(transaction()); break;
    case mstRollbackRetain: TKyAccessUtils::RollbackRetaining(transaction()); break;
    case mstConnect: {
      allowed(u"CONNECT");
      const String database = words.Name();
      String user, password, role;
      // Reads pairs of a word and its value, as in USER 'u' PASSWORD 'p'. A word without a value
      // raises in Name, and a pair with any other word has no effect.
      while (words.Next() != lcEnd) {
        const String item = words.AsIdentifier();
        const String value = words.Name();
        if (SameText(item, u"USER")) {
          user = value;
        } else if (SameText(item, u"PASSWORD")) {
          password = value;
        } else if (SameText(item, u"ROLE")) {
          role = value;
        }
      }
      TCustomKyConnection* used = connection();
      // The whole statement has been read by now, so a malformed one raises while the connection
      // is still as it was.
      used->Disconnect();
      // A clause that was not given sets an empty value; nothing is kept from the previous login.
      used->SetUsername(user);
      used->SetPassword(password);
      SetDatabase(used, database);
      SetRole(used, role);
      used->Connect();
      break;
    }
    case mstReconnect: {
      allowed(u"RECONNECT");
      TCustomKyConnection* used = connection();
      used->Disconnect();
      used->Connect();
      break;
    }
    case mstSetOption: {
      words.Next();
      if (words.Code() == lxAUTODDL) {
        words.Next();
        SetAutoDDL(words.Is(u"ON"));
        break;
      }
      TCustomKyConnection* used = nullptr;
      String charset;
      Integer dialect = 0;
      if (words.Code() == lxNAMES) {
        allowed(u"SET NAMES");
        charset = words.Name();
      } else {
        // The current word is SQL here, so DIALECT has to follow and then a number, as in SET SQL
        // DIALECT 3.
        if (words.Next() != lxDIALECT) words.Invalid();
        allowed(u"SET SQL DIALECT");
        if (words.Next() != lcNumber) words.Invalid();
        dialect = StrToInt(words.Lexem());
      }
      used = connection();
      // Has to be asked before Disconnect; a connection that was closed stays closed and just
      // keeps the new setting.
      const bool connected = used->GetConnected();
      used->Disconnect();
      if (charset.empty()) {
        SetSQLDialect(used, dialect);
      } else {
        SetCharset(used, charset);
      }
      if (connected) used->Connect();
      break;
    }
    case mstCreateDatabase: {
      words.Next();  // DATABASE or SCHEMA
      allowed(u"CREATE " + UpperCase(words.Lexem()));
      const String database = words.Name();
      // Position is 0-based and Copy counts from 1: in CREATE DATABASE 'a' USER 'b' the word USER
      // begins at 20, so the copy from 21 gives USER 'b'. The length given is more than remains,
      // and Copy stops at the end.
      const String params = words.Next() == lcEnd ? String() : Copy(sql, Integer(words.Position()) + 1, sql.Length());
      TCustomKyConnection* used = connection();
      used->Disconnect();
      SetDatabase(used, database);
      CreateDatabase(used, params);
      break;
    }
    case mstDropDatabase:
      allowed(u"DROP DATABASE");
      DropDatabase(connection());
      break;
    case mstBatchStart:
      FInBatch = true;
      // A second BATCH START before BATCH EXECUTE discards what was collected so far.
      FBatchStatements.clear();
      break;
    case mstBatchExecute: {
      TKyTransaction* used = transaction();
      // Remembered for the commit below, since the transaction is active in either case by then.
      const bool started = !used->GetActive();
      if (started) used->StartTransaction();
      // However the batch ends, the statements after it are no longer collected.
      auto leave = Finally([this] {
        FInBatch = false;
        FBatchStatements.clear();
      });
      // Comes before ExecuteBatch, which passes the connection's engine object on to the command.
      TKyAccessUtils::CheckConnection(GetCommand());
      ExecuteBatch(FBatchStatements);
      // Not reached when the batch raises. Without AutoCommit the transaction stays open for a
      // later COMMIT or ROLLBACK.
      if (owner->GetAutoCommit()) {
        if (started) {
          used->Commit();
        } else {
          // The transaction was active before the batch, so its work is committed but it stays
          // open for the statements that follow.
          TKyAccessUtils::CommitRetaining(used);
        }
      }
      break;
    }
    default: break;
  }
}
