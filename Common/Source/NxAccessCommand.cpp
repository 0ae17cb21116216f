// The engine command: parameter markers, statement classes and batch execution.
#include "NxAccess.h"

#include "PlFinally.h"
#include "PlNumText.h"

namespace {
// Parser codes for the colon that opens a parameter marker and for an at sign that may stand
// between the colon and the name.
constexpr Integer lxColon = 16, lxAt = 22;
}  // namespace

// ---- TNxCommandClass ----

TTableInfoClass TNxCommandClass::GetTableInfoClass() const { return TTableInfoClass::Of<TNxTableInfo>(); }

TSQLInfoClass TNxCommandClass::GetSQLInfoClass() const { return TSQLInfoClass::Of<TSQLInfo>(); }

// There is no default SQL parser: a concrete command class has to supply one, because CreateParser
// and CreateSQLInfo both ask for it here.
TSQLParserClass TNxCommandClass::GetParserClass() const {
  NX_MUST_BE_OVERRIDED();
}

TParamDescClass TNxCommandClass::GetParamDescClass() const { return TParamDescClass::Of<TParamDesc>(); }

TClassRef<TNxMapRules> TNxCommandClass::GetMapRulesClass() const { return TClassRef<TNxMapRules>::Of<TNxMapRules>(); }

// ---- TNxCommand ----

TNxCommand::TNxCommand() : FParams(new TParamDescs), FParamsInfo(new TKyParamsInfo) {}

// The command owns both parameter lists, the batch command and FSQLInfo. A connection's SQL info
// is never stored in FSQLInfo, so it is not deleted here.
TNxCommand::~TNxCommand() {
  delete FBatchCommand;
  delete FParams;
  delete FParamsInfo;
  delete FSQLInfo;
}

TSQLInfo* TNxCommand::CreateSQLInfo() {
  const TNxCommandClass& commandClass = GetCommandClass();
  return commandClass.GetSQLInfoClass().Create(commandClass.GetParserClass());
}

// The connection's info wins whenever there is a connection. Without one, the command builds its
// own on first use and keeps it for later calls.
TSQLInfo* TNxCommand::GetSQLInfo() {
  if (FConnection) return FConnection->GetSQLInfo();
  if (!FSQLInfo) FSQLInfo = CreateSQLInfo();
  return FSQLInfo;
}

// Hook called after a marker's question mark is written and its position recorded. An override
// gets the builder and the parser as they stand then, and the descriptor may be null.
void TNxCommand::CheckSQLParamType(WideStringBuilder*, TSQLParser*, TParamDesc*) {}

// Hook that lets a dialect say a colon followed by a name is a label, not a parameter. The marker
// is then left in the text as written.
bool TNxCommand::IsLabelSyntax(Integer, Integer) { return false; }

// Builds the helper command once and reuses it for later batches. Parameter scanning is turned off
// before any SQL is set, so that SetSQL stores the text it is given unchanged instead of parsing
// it again.
void TNxCommand::CreateBatchCommand() {
  if (FBatchCommand) return;
  PL_ASSERT_MSG(FConnection, "a batch command takes its connection's command class");
  FBatchCommand = FConnection->GetCommandClass().Create();
  FBatchCommand->FBatchOwner = this;
  FBatchCommand->SetConnection(FConnection);
  FBatchCommand->SetProp(piDisableParamScan, true);
  FBatchCommand->FTrimFixedChar = FTrimFixedChar;
}

String TNxCommand::GetBatchSQL(Integer, Integer) { return FSQL; }

void TNxCommand::InternalExecuteBatch(Integer iters, Integer offset) {
  PL_ASSERT_MSG(FBatchCommand, "the batch command exists");
  // SetSQL puts the batch rows back to 1 iteration at offset 0, so the row range has to be set
  // after it.
  FBatchCommand->SetSQL(GetBatchSQL(iters, offset));
  FBatchCommand->SetBatchRows(iters, offset);
  FBatchCommand->FParamsProcessed = 0;
  FBatchCommand->Execute();
}

void TNxCommand::Prepare() { SetCursorState(csPrepared); }

void TNxCommand::Unprepare() {
  SetCursorState(csInactive);
  if (FBatchCommand && FBatchCommand->GetPrepared()) FBatchCommand->Unprepare();
}

void TNxCommand::ExecuteBatch(Integer iters, Integer offset) {
  if (!IsValidBatchSQL()) throw Exception(SInvalidBatchOperation);
  // The parameter array must reach past the offset: 100 iterations from offset 50 need at least
  // 150 elements. A statement with no parameters skips the check.
  if (FParams->GetCount() > 0 && FParams->GetItem(0)->GetArraySize() < iters + offset)
    throw Exception(SInvalidBatchParameters);
  CreateBatchCommand();

  TNxTransaction* transaction = FConnection->GetInternalTransaction();
  // Remembers whether a transaction was already open. That decides who ends it: an open one is
  // only locked during the batch, while one started below is committed or rolled back here.
  const bool wasActive = transaction->GetInTransaction();
  if (wasActive) transaction->Lock();
  // Runs on every way out, including the rethrow, so the lock is released only after any rollback
  // and after the FAfterExecute callback.
  auto unlock = Finally([transaction, wasActive] {
    if (wasActive) transaction->Unlock();
  });

  String savepointName;
  const Integer batchIters = GetBatchIters(iters);
  // When GetBatchIters gives a different count from iters, the batch gets a transaction or
  // savepoint even if the command asks for neither, so that a failure can undo the rows already
  // done.
  const bool split = batchIters != iters;
  try {
    if ((NeedBatchTransaction() || split) && !wasActive) transaction->StartTransaction();
    if ((NeedBatchSavepoint() || split) && wasActive && transaction->GetInTransaction()) {
      // The object's address as hex gives each live command its own savepoint name, so two
      // commands batching in one transaction do not share one.
      savepointName = u"SAVEPOINT_BU_" + IntToHex(UInt64(reinterpret_cast<std::uintptr_t>(this)), 16);
      transaction->Savepoint(savepointName);
    }
    InternalExecuteBatch(iters, offset);
    if (!wasActive && transaction->GetInTransaction()) transaction->Commit();
  } catch (...) {
    // Undo only what this call started: its savepoint, or the transaction it began. The
    // error of the pass stays the one raised.
    if (transaction->GetInTransaction()) {
      try {
        // A savepoint exists only inside a transaction that was already open. If that transaction
        // was open but no savepoint was taken, neither branch runs and the work is left to whoever
        // began it.
        if (!savepointName.empty())
          transaction->RollbackToSavepoint(savepointName);
        else if (!wasActive)
          transaction->Rollback();
      } catch (...) {
      }
    }
    if (FAfterExecute) FAfterExecute(false);
    throw;
  }
  if (FAfterExecute) FAfterExecute(true);
}

// The type is reset before parsing because ParseSQL returns early on text without a colon and
// leaves it at qtUnparsed; IsValidBatchSQL then finds the type when it is needed. The original
// text stays in FUserSQL, since FSQL may hold question marks in place of names.
void TNxCommand::SetSQL(const String& value) {
  FParsedSQLType = qtUnparsed;
  FBatchIters = 1;
  FBatchOffset = 0;
  FLastBatchIters = 0;
  FUserSQL = value;
  FSQL = FDisableParamScan ? value : ParseSQL(value, FParams, String());
}

std::unique_ptr<TSQLParser> TNxCommand::CreateParser(const String& sql) {
  return std::unique_ptr<TSQLParser>(static_cast<TSQLParser*>(GetCommandClass().GetParserClass().Create(sql)));
}

// Parsing into another parameter list must not disturb the command's own state. The positions list
// is swapped for a temporary one and the statement type saved; the destructor puts both back, also
// when parsing throws.
TNxCommand::TForeignParse::TForeignParse(TNxCommand* command, TParamDescs* params) : FCommand(command) {
  if (!params || params == command->FParams) return;
  FOwnPositions = command->FParamsInfo;
  FOwnType = command->FParsedSQLType;
  FForeignPositions = new TKyParamsInfo;
  command->FParamsInfo = FForeignPositions;
}

TNxCommand::TForeignParse::~TForeignParse() {
  if (!FOwnPositions) return;
  FCommand->FParamsInfo = FOwnPositions;
  FCommand->FParsedSQLType = FOwnType;
  delete FForeignPositions;
}

TParamDesc* TNxCommand::AddParamTo(TParamDescs* params) {
  if (params == FParams) return AddParam();
  TParamDesc* param = GetCommandClass().GetParamDescClass().Create();
  params->Add(param);
  param->SetCommand(this);
  return param;
}

// Copies the text through and replaces each named marker, recording where it went. For "WHERE id =
// :id AND x = 1" the result is "WHERE id = ? AND x = 1", with the name "id" recorded at start 12
// and end 13, counted from 1.
String TNxCommand::ParseSQL(const String& sql, TParamDescs* params, const String& renamePrefix) {
  const TForeignParse foreign(this, params);
  FParamsInfo->Clear();
  if (FScanParams && params) params->Clear();
  if (sql.find(u':') == String::npos) return sql;

  FParsedSQLType = qtUnknown;
  TSQLInfo* info = GetSQLInfo();
  const Char leftQuote = info->LeftQuote(), rightQuote = info->RightQuote();
  WideStringBuilder sb(Integer(sql.size() + sql.size() / 2));
  std::unique_ptr<TSQLParser> parser = CreateParser(sql);
  parser->SetOmitBlank(false);
  parser->SetOmitComment(true);
  parser->SetQuotedString(true);
  parser->SetDecSeparator(u'.');
  parser->SetUppered(false);  // names keep the case they are written in
  // The source text from `pending` on is not in the builder yet.
  Int64 pending = parser->CurrPos();
  Integer code, prevCode = lcEnd;
  String st;
  do {
    code = parser->GetNext(st);
    if (code == lxColon) {
      const Int64 colon = parser->PrevPos();
      // Text is copied from the source by position, not rebuilt from tokens, so comments and
      // spacing the parser skips still reach the result.
      sb.Append(sql, Integer(pending), Integer(colon - pending));
      // A colon that is no marker stays, with what follows it, as it was written.
      if (!ParseSQLParam(sb, *parser, params, leftQuote, rightQuote, renamePrefix, prevCode))
        sb.Append(sql, Integer(colon), Integer(parser->CurrPos() - colon));
      pending = parser->CurrPos();
    } else if (FParsedSQLType == qtUnknown) {
      // The first recognised keyword fixes the type, so INSERT ... SELECT stays an insert. Later
      // tokens can only add the returning form.
      switch (code) {
        case lxDELETE: FParsedSQLType = qtDelete; break;
        case lxINSERT: FParsedSQLType = qtInsert; break;
        case lxSELECT:
        case lxWITH: FParsedSQLType = qtSelect; break;
        case lxUPDATE: FParsedSQLType = qtUpdate; break;
        default:
          if (info->IsCursorSQLType(code)) FParsedSQLType = qtCursor;
      }
    } else if (code == lxRETURNING && info->DetectReturningSQLType()) {
      if (FParsedSQLType == qtInsert) FParsedSQLType = qtInsertReturning;
      if (FParsedSQLType == qtUpdate) FParsedSQLType = qtUpdateReturning;
    }
    prevCode = code;
  } while (code != lcEnd);
  sb.Append(sql, Integer(pending), Integer(Int64(sql.size()) - pending));
  return sb.ToString();
}

// Handles what follows a colon. False means no marker: nothing has been appended, and the caller
// copies everything the parser consumed since the colon.
bool TNxCommand::ParseSQLParam(WideStringBuilder& sb, TSQLParser& parser, TParamDescs* params, Char leftQuote,
                               Char rightQuote, const String& renamePrefix, Integer prevCode) {
  String st;
  Integer code = parser.GetNext(st);
  const bool at = code == lxAt;
  if (at) code = parser.GetNext(st);
  if (!(code == lcIdent || code == lcNumber || code >= 100) || IsLabelSyntax(code, prevCode)) return false;

  String name = at ? u"@" + st : st;
  // A name may start with digits: ":1a" arrives as a number and an identifier and is joined to
  // "1a". Any other token after the number is handed back to the parser.
  if (code == lcNumber) {
    String next;
    if (parser.GetNext(next) == lcIdent)
      name += next;
    else
      parser.Back();
  }
  if (name.size() >= 2 && name.front() == leftQuote && name.back() == rightQuote) name = GetSQLInfo()->UnQuote(name);

  // Without a list the marker is only renamed and no position is recorded. The colon is not
  // copied, so the prefix must carry it if it is wanted: ":id" with prefix ":p_" becomes ":p_id".
  if (!params) {
    sb.Append(renamePrefix + name);
    return true;
  }
  TParamDesc* param = nullptr;
  // Scanning adds a new descriptor per marker, so a name used twice gets two. Otherwise existing
  // descriptors are looked up by name, and once as many positions are recorded as there are
  // parameters, the rest get a null one.
  if (FScanParams) {
    param = AddParamTo(params);
    param->SetName(name);
  } else if (FParamsInfo->GetCount() < params->GetCount()) {
    param = params->ParamByName(name);
  }
  const Integer start = sb.GetLength() + 1;
  sb.Append(u'?');
  AddParamPosition(name, start, sb.GetLength() + 1, param);
  CheckSQLParamType(&sb, &parser, param);
  return true;
}

// Judges by the first token, then looks ahead where that is not enough.
void TNxCommand::ParseSQLType(const String& sql) {
  FParsedSQLType = qtUnknown;
  std::unique_ptr<TSQLParser> parser = CreateParser(sql);
  parser->SetOmitBlank(true);
  parser->SetOmitComment(true);
  TSQLInfo* info = GetSQLInfo();
  String st;
  const Integer code = parser->GetNext(st);
  switch (code) {
    case lxDELETE: FParsedSQLType = qtDelete; break;
    case lxINSERT:
    case lxUPDATE: {
      const bool returning = info->DetectReturningSQLType() && parser->ToLexem(lxRETURNING) == lxRETURNING;
      if (code == lxINSERT)
        FParsedSQLType = returning ? qtInsertReturning : qtInsert;
      else
        FParsedSQLType = returning ? qtUpdateReturning : qtUpdate;
      break;
    }
    case lxWITH: FParsedSQLType = qtSelect; break;
    case lxSELECT: {
      FParsedSQLType = qtSelect;
      // INTO before or after FROM makes it a select-into, and a SELECT with neither, such as
      // "SELECT f(1)", counts as a procedure call.
      const Integer found = parser->ToLexem(TIntArr{lxFROM, lxINTO}, false);
      if (found == lxINTO)
        FParsedSQLType = qtSelectInto;
      else if (found != lxFROM)
        FParsedSQLType = qtSelectProc;
      else if (parser->ToLexem(TIntArr{lxINTO}, false) == lxINTO)
        FParsedSQLType = qtSelectInto;
      break;
    }
    default:
      if (info->IsCursorSQLType(code)) FParsedSQLType = qtCursor;
  }
}

bool TNxCommand::IsValidBatchSQL() {
  if (FParsedSQLType == qtUnparsed) ParseSQLType();
  switch (FParsedSQLType) {
    case qtInsert:
    case qtUpdate:
    case qtDelete:
    case qtInsertReturning:
    case qtUpdateReturning: return true;
    default: return false;
  }
}

TParamDesc* TNxCommand::AddParam() {
  TParamDesc* param = GetCommandClass().GetParamDescClass().Create();
  FParams->Add(param);
  param->SetCommand(this);
  return param;
}

void TNxCommand::SetCursor(TNxCursor*) { throw Exception(SOperationNotSupported); }

void TNxCommand::AddParamPosition(const String& paramName, Integer startPosition, Integer endPosition,
                                  TParamDesc* param) {
  auto* info = static_cast<TKyParamInfo*>(FParamsInfo->Add());
  info->ParamName = paramName;
  info->StartPosition = startPosition;
  info->EndPosition = endPosition;
  info->ParamRef = param;
}

bool TNxCommand::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case piAutoCommit: FAutoCommit = value.AsBoolean(); break;
    case piScanParams: {
      const bool scan = value.AsBoolean();
      if (scan == FScanParams) break;
      FScanParams = scan;
      // Markers skipped while scanning was off have to be collected now, so existing SQL is parsed
      // again.
      if (FScanParams && !FUserSQL.empty()) ParseSQL();
      break;
    }
    case piCompressBlobMode: FCompressBlob = static_cast<TCompressBlobMode>(value.AsInteger()); break;
    case piDisableParamScan: FDisableParamScan = value.AsBoolean(); break;
    case piQuoteNames: FQuoteNames = value.AsBoolean(); break;
    case piEnableBCD: FEnableBCD = value.AsBoolean(); break;
    case piEnableFMTBCD: FEnableFMTBCD = value.AsBoolean(); break;
    // These ids are accepted without effect, so setting them reports success instead of an unknown
    // property.
    case piOutParamsReady:
    case piIsStoredProc:
    case piParamsProcessed:
    case piReserved89:
    case piNonBlocking: break;
    case piBatchIters: FBatchIters = value.AsInteger(); break;
    case piBatchOffset: FBatchOffset = value.AsInteger(); break;
    default: return NX_UNKNOWN_PROP(prop);
  }
  return true;
}

// Each known id replaces the value; an unknown one leaves it empty.
bool TNxCommand::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case piScanParams: value = FScanParams; break;
    case piDisableParamScan: value = FDisableParamScan; break;
    case piQuoteNames: value = FQuoteNames; break;
    case piOutParamsReady: value = true; break;
    case piRowsAffectedOnOpen: value = false; break;
    case piDescribeParams: value = false; break;
    case piParamsProcessed: value = FParamsProcessed; break;
    case piReserved89: value = 0; break;
    case piNonBlocking: value = false; break;
    default:
      value.Clear();
      return NX_UNKNOWN_PROP(prop);
  }
  return true;
}
