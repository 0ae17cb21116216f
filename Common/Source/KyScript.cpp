// The script component: settings, the run of a whole text, the run of one statement through the
// dataset or the command, error actions, the statement list and form-file data.
#include "KyScript.h"

#include <memory>
#include <mutex>

#include "KyConsts.h"
#include "PlFilers.h"
#include "PlFinally.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

void TKyScript::DeclarePublished(TPublishedOf<TKyScript>& p) {
  using S = TKyScript;
  p.Prop(u"SQL", &S::GetSQL, &S::SetSQL);
  p.Prop(u"Debug", &S::GetDebug, &S::SetDebug).Default(false);
  p.Prop(u"Delimiter", &S::GetDelimiter, &S::SetDelimiter).Stored([](S* s) { return s->FDelimiter != u";"; });
  // The macros are written as "MacroData".
  p.Prop(u"Macros", &S::GetMacros, &S::SetMacros).Stored(false);
  p.Prop(u"NoPreconnect", &S::GetNoPreconnect, &S::SetNoPreconnect).Default(false);
  p.Prop(u"BeforeExecute", &S::GetBeforeExecute, &S::SetBeforeExecute);
  p.Prop(u"AfterExecute", &S::GetAfterExecute, &S::SetAfterExecute);
  p.Prop(u"OnError", &S::GetOnError, &S::SetOnError);
}

// The break lock and the macros exist before any text can be set, because SQLChanged, bound to the
// line list here, uses both on every change.
TKyScript::TKyScript(TComponent* owner) : TComponent(owner) {
  FcsBreakMultiThread = new TCriticalSection;
  FDataSource = new TDataSource(nullptr);
  FSQL = new TStringList;
  FSQL->SetOnChange(TNotifyEvent::Bind(this, &TKyScript::SQLChanged));
  FCommand = CreateCommand();
  FCommand->SetAutoCommit(false);
  FMacros = new TMacros(this);
  FBuffer = new WideStringBuilder(0);
  // Loaded clears this again, so it stays set only for a component created in the designer and not
  // read from a form file.
  FDesignCreate = GetComponentState().Contains(csDesigning);
}

TKyScript::~TKyScript() {
  delete FMacros;
  delete FCommand;
  delete FSQL;
  delete FDataSource;
  delete FBuffer;
  delete FStatements;
  // Lists that DropStatements parked while one of their statements was running and that
  // ReleaseStatementsUse has not freed yet.
  for (TKyStatements* retired : FRetiredStatements) delete retired;
  delete FProcessor;
  delete FcsBreakMultiThread;
}

TCustomKySQL* TKyScript::CreateCommand() { return new TCustomKySQL(nullptr); }

void TKyScript::ReplaceCommand(TCustomKySQL* command) {
  // Without this test, passing the current command would delete it and then keep the dangling
  // pointer.
  if (command == FCommand) return;
  if (command && FCommand) {
    command->SetConnection(FCommand->GetConnection());
    command->SetDebug(FCommand->GetDebug());
    command->SetAutoCommit(FAutoCommit);
  }
  delete FCommand;
  FCommand = command;
  // SetProcessor gives the parser class only to the command present at that time, so a command
  // installed later has to receive it here.
  if (FProcessor && FCommand) FCommand->GetMacros()->SetParserClass(FProcessor->GetParserClass());
}

// ---- Settings ----

void TKyScript::SetSQL(TStrings* value) {
  // An equal text leaves the lines alone, so SQLChanged does not run and the split statement list
  // stays valid.
  if (FSQL->GetText() == value->GetText()) return;
  // The update bracket folds the line changes of Assign into one change notice, so the macros are
  // scanned once over the whole text. Finally closes it even when Assign throws.
  FSQL->BeginUpdate();
  auto end = Finally([this] { FSQL->EndUpdate(); });
  FSQL->Assign(value);
}

bool TKyScript::GetDebug() const { return FCommand->GetDebug(); }
void TKyScript::SetDebug(bool value) { FCommand->SetDebug(value); }

TKyParams* TKyScript::GetParams() const {
  if (TCustomKyDataSet* dataSet = GetDataSet()) return dataSet->GetParams();
  return FCommand->GetParams();
}

void TKyScript::SetAutoCommit(bool value) {
  // The value is also kept in the script, since ReplaceCommand hands it to the next command.
  FAutoCommit = value;
  TKyAccessUtils::SetAutoCommit(FCommand, value);
}

// The cast relies on SetDataSet, which lets in only a TCustomKyDataSet; with no dataset assigned
// the result is nullptr.
TCustomKyDataSet* TKyScript::GetDataSet() const { return static_cast<TCustomKyDataSet*>(FDataSource->GetDataSet()); }
void TKyScript::SetDataSet(TCustomKyDataSet* value) { FDataSource->SetDataSet(value); }

TKyTransaction* TKyScript::GetTransaction() const { return TKyAccessUtils::GetTransaction(FCommand); }
void TKyScript::SetTransaction(TKyTransaction* value) { TKyAccessUtils::SetTransaction(FCommand, value); }
bool TKyScript::IsTransactionStored() const { return TKyAccessUtils::GetFTransaction(FCommand) != nullptr; }

TCustomKyConnection* TKyScript::UsedConnection() { return TKyAccessUtils::UsedConnection(FCommand); }

TKyTransaction* TKyScript::UsedTransaction() {
  if (TCustomKyDataSet* dataSet = GetDataSet()) return TKyAccessUtils::UsedTransaction(dataSet);
  return TKyAccessUtils::UsedTransaction(FCommand);
}

// ---- The processor ----

TKyScriptProcessorClass TKyScript::GetProcessorClass() {
  AssertionFailed("Assertion failure", __FILE__, __LINE__);
}

void TKyScript::SetProcessor(TKyScriptProcessor* value) {
  if (value == FProcessor) return;
  // The statement list was split by the outgoing processor, so it goes with it. A null value stops
  // after the delete, and CheckProcessor makes a new processor on next use.
  DropStatements();
  delete FProcessor;
  FProcessor = value;
  if (!FProcessor) return;
  const TSQLParserClass parserClass = FProcessor->GetParserClass();
  FMacros->SetParserClass(parserClass);
  FCommand->GetMacros()->SetParserClass(parserClass);
}

void TKyScript::CheckProcessor() {
  const TKyScriptProcessorClass processorClass = GetProcessorClass();
  // The classes are compared for identity, so a processor of a derived class is replaced as well.
  if (FProcessor && &FProcessor->ClassType() == processorClass.Meta()) return;
  std::unique_ptr<TKyScriptProcessor> created(processorClass.Create(this));
  SetProcessor(created.release());
}

TKyScriptProcessor* TKyScript::GetProcessor() {
  CheckProcessor();
  return FProcessor;
}

// ---- Running ----

void TKyScript::Execute() {
  // SQLChanged calls BreakExec, so the flag is still set after every text change; without this
  // reset the loop would end before its first statement.
  FBreakExecution = false;
  CheckProcessor();
  // Read once, so that the cleanup below undoes exactly what this call did. While the list is
  // being built, no connection is needed and the dataset's controls stay as they are.
  const bool populating = FProcessor->FStatementsPopulating;
  TCustomKyConnection* connection = nullptr;
  TCustomKyDataSet* dataSet = GetDataSet();
  if (!populating) {
    connection = dataSet ? TKyAccessUtils::UsedConnection(dataSet) : TKyAccessUtils::UsedConnection(FCommand);
    if (!connection) DatabaseError(SConnectionNotDefined);
    if (!FNoPreconnect) TKyAccessUtils::InternalConnect(connection);
    if (dataSet) dataSet->DisableControls();
  }
  // Set up only after the connect succeeded: a failing connect leaves through its own exception,
  // with no disconnect or EnableControls to match.
  auto end = Finally([this, populating, connection, dataSet] {
    FAllowOptimization = false;
    {
      // BreakExec may be freeing the same scanner from another thread. Freeing it here makes the
      // next run start at the beginning of the text.
      std::lock_guard lock(*FcsBreakMultiThread);
      if (FProcessor) FProcessor->FreeParser();
    }
    if (populating) return;
    if (dataSet) dataSet->EnableControls();
    if (!FNoPreconnect) TKyAccessUtils::InternalDisconnect(connection);
  });
  FCommand->GetSQL()->SetLineBreak(FSQL->GetLineBreak());
  FAllowOptimization = true;
  FRowsAffected = 0;
  // A set-delimiter statement of an earlier run may have left another delimiter current.
  FProcessor->SetCurrDelimiter(FDelimiter);
  FProcessor->FCurrentStatementIdx = -1;
  // The break test and the next statement go under the break lock: a break that lands between
  // two statements (its scanner freed) is seen before the next one would start the text again.
  for (;;) {
    std::lock_guard lock(*FcsBreakMultiThread);
    if (FBreakExecution || !ExecuteNext()) break;
  }
  if (!FBreakExecution) {
    // Flush needs a plain bool, which the atomic flag cannot bind to. An abort reported through it
    // is dropped, as nothing is left to run.
    bool breakExec = FBreakExecution;
    Flush(breakExec);
  }
}

bool TKyScript::ExecuteNext() {
  CheckProcessor();
  return FProcessor->ExecuteNext();
}

void TKyScript::ExecuteStream(TStream* stream) {
  TKyScriptUtils::Open(this, stream);
  // Set up after Open, so when Open's assertion fails, the stream already being run stays in
  // place.
  auto close = Finally([this] { TKyScriptUtils::Close(this); });
  Execute();
}

void TKyScript::ExecuteFile(const String& fileName) {
  // Other programs may read the file but not write it while it runs. The stream outlives the run,
  // and ExecuteStream detaches it from the script before it is destroyed.
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  ExecuteStream(&stream);
}

void TKyScriptUtils::Open(TKyScript* script, TStream* stream) {
  PL_ASSERT(script->FStream == nullptr);
  script->FStream = stream;
}

void TKyScript::BreakExec() {
  // Set before waiting for the lock: if the running loop takes the lock again first, its test
  // already sees the break and no further statement starts.
  FBreakExecution = true;
  std::lock_guard lock(*FcsBreakMultiThread);
  if (FProcessor) FProcessor->BreakExec();
  FStmtOffset = 0;
  FStartPos = 0;
  FStartLine = 0;
  FEndPos = 0;
  FEndLine = 0;
}

void TKyScript::Flush(bool& breakExec) {
  if (FBuffer->GetLength() == 0) return;
  // A block runs under the break lock as a statement does.
  std::lock_guard lock(*FcsBreakMultiThread);
  const String text = FBuffer->ToString();
  // Emptied before the run, so a block that fails with an exception is not run a second time by a
  // later Flush.
  FBuffer->SetActualLength(0);
  // A failure of the block names where the block began.
  const Int64 stmtOffset = FStmtOffset, startLine = FStartLine, startOffset = FStartOffset;
  FStmtOffset = FBufferStmtOffset;
  FStartLine = FBufferStartLine;
  FStartOffset = FBufferStartOffset;
  // The statement that caused the flush still needs its own positions afterwards, also when the
  // block's error leaves through here.
  auto restore = Finally([&] {
    FStmtOffset = stmtOffset;
    FStartLine = startLine;
    FStartOffset = startOffset;
  });
  InternalExecute(text, breakExec, nullptr);
}

void TKyScript::InternalExecute(const String& sql, bool& breakExec, TKyParams* params) {
  TCustomKyDataSet* dataSet = GetDataSet();
  if (FBindInsertLiterals && !dataSet && !params) {
    try {
      if (BindInsert(sql)) return;
    } catch (Exception&) {
      // The statement runs as its text below: a failing row fails as the server reads its text,
      // and its error goes to OnError with that text.
    }
  }
  TComponent* target = dataSet ? static_cast<TComponent*>(dataSet) : FCommand;
  // The text goes in before the values, because AssignValues fills the parameters that belong to
  // the new text.
  TKyAccessUtils::SetSQLText(target, sql, !FScanParams, false);
  TKyParams* targetParams = TKyAccessUtils::GetParams(target);
  PL_ASSERT(targetParams != nullptr);
  if (params) targetParams->AssignValues(params);
  try {
    if (dataSet) {
      dataSet->Execute();
    } else {
      FCommand->Execute();
      FRowsAffected += FCommand->GetRowsAffected();
    }
  } catch (Exception& e) {
    HandleStatementError(e, sql, breakExec);
  }
}

void TKyScript::HandleStatementError(Exception& e, const String& sql, bool& breakExec) {
  FStatementFailed = true;
  // The failure flag and the error offset are set before OnError is called, so its handler can
  // already read both.
  CalculateErrorOffset(&e);
  TErrorAction action = eaException;
  if (FOnError) FOnError(this, &e, Trim(sql), action);
  switch (action) {
    case eaAbort: breakExec = true; return;
    case eaContinue: return;
    case eaException:
      // With an application handler the error is shown and the run goes on; without one,
      // eaException ends like eaFail.
      if (ApplicationHandleException) {
        HandleException(this, std::current_exception());
        return;
      }
      break;
    case eaFail: break;
  }
  // The error leaves the run: it tells where in the text and which statement.
  e.SetMessage(e.GetMessage() + u"\r\n" +
               Format(SScriptStatementFailed, {static_cast<Int64>(FStartLine + 1), static_cast<Int64>(FStartOffset + 1)}) +
               u"\r\n" + Trim(sql));
  // Rethrows the same exception object, so its class is kept and callers see the extended message.
  throw;
}

void TKyScript::CalculateErrorOffset(Exception*) { FErrorOffset = FStmtOffset; }

// ---- Text and statement list ----

// The run and the list of the old text go first: a new text the scanner refuses (in the macro
// scan) leaves nothing of the old one behind.
void TKyScript::SQLChanged(TObject*) {
  BreakExec();
  DropStatements();
  FSQLActual = true;
  FMacros->Scan(FSQL->GetText());
}

TKyStatements* TKyScript::CreateStatementsObject() {
  // An override must keep items of TKyStatement or a class derived from it, since GetItem casts
  // without a check.
  return new TKyStatements(TClassRef<TCollectionItem>::Of<TKyStatement>(), this);
}

TKyStatements* TKyScript::GetStatements() {
  if (FStatements) return FStatements;
  // Comes before the list is made: a change of processor drops FStatements, which would discard a
  // list created earlier.
  CheckProcessor();
  FStatements = CreateStatementsObject();
  FProcessor->FStatementsPopulating = true;
  try {
    Execute();
  } catch (...) {
    // A text that cannot be split leaves no half-made list behind.
    FProcessor->FStatementsPopulating = false;
    DropStatements();
    throw;
  }
  FProcessor->FStatementsPopulating = false;
  return FStatements;
}

void TKyScript::DropStatements() {
  TKyStatements* statements = FStatements;
  // Detached first, so the script no longer points to the list while it is freed or parked.
  FStatements = nullptr;
  if (!statements) return;
  if (FStatementsInUse > 0) {
    FRetiredStatements.push_back(statements);
  } else {
    delete statements;
  }
}

void TKyScript::ReleaseStatementsUse() {
  // Statement runs can nest: with two active, the first release goes from 2 to 1 and frees
  // nothing, the second reaches 0 and frees the parked lists.
  if (--FStatementsInUse > 0) return;
  std::vector<TKyStatements*> retired;
  // Moved to a local vector, so a list parked during the deletes cannot disturb the loop.
  retired.swap(FRetiredStatements);
  for (TKyStatements* statements : retired) delete statements;
}

String TKyScript::GetSQLText(Integer startLine, Integer endLine, Integer startOffset, Integer endOffset,
                             Integer length) const {
  WideStringBuilder text(std::max(length, 0));
  const Integer count = FSQL->GetCount();
  for (Integer line = std::max(startLine, 0); line <= endLine && line < count; ++line) {
    const String& s = FSQL->GetStrings(line);
    const Integer from = line == startLine ? std::max(startOffset, 0) : 0;
    const Integer to = line == endLine ? std::min(endOffset + 1, s.Length()) : s.Length();
    // Added for empty lines too, so the line structure is kept. Positions beyond the lines or a
    // line's end are cut off rather than failing.
    if (line > startLine) text.Append(u"\r\n");
    if (to > from) text.Append(s, from, to - from);
  }
  return text.ToString();
}

// ---- Assigning and form files ----

void TKyScript::AssignTo(TPersistent* dest) {
  auto* script = dynamic_cast<TKyScript*>(dest);
  if (!script) {
    TComponent::AssignTo(dest);
    return;
  }
  script->SetConnection(GetConnection());
  script->SetSQL(FSQL);
  script->SetDebug(GetDebug());
  // Follows SetSQL, whose change notice rescans the target's macros; the values copied here have
  // to come after that scan.
  script->FMacros->Assign(FMacros);
  script->SetDelimiter(FDelimiter);
}

void TKyScript::DefineProperties(TFiler* filer) {
  TComponent::DefineProperties(filer);
  auto* ancestor = dynamic_cast<TKyScript*>(filer->GetAncestor());
  // Comparing with the ancestor also covers removal: when it has two macros and this script none,
  // the empty collection is still written.
  const bool macros = ancestor ? !FMacros->IsEqual(ancestor->FMacros) : FMacros->GetCount() > 0;
  filer->DefineProperty(u"MacroData", TReaderProc::Bind(this, &TKyScript::ReadMacroData),
                        TWriterProc::Bind(this, &TKyScript::WriteMacroData), macros);
}

void TKyScript::ReadMacroData(TReader* reader) {
  // WriteCollection puts this marker in front of the items, and it has to be consumed before
  // ReadCollection.
  reader->CheckValue(vaCollection);
  reader->ReadCollection(FMacros);
}

void TKyScript::WriteMacroData(TWriter* writer) { writer->WriteCollection(FMacros); }

void TKyScript::Loaded() {
  TComponent::Loaded();
  FDesignCreate = false;
}

// ---- Statements ----

TKyStatement::TKyStatement(TCollection* collection) : TCollectionItem(collection) {}

TKyStatement::~TKyStatement() { delete FParams; }

// Frees the items while the object is still a complete TKyStatements, so the cast in
// TKyStatement::GetScript holds until they are gone.
TKyStatements::~TKyStatements() { Clear(); }

TKyScript* TKyStatement::GetScript() const { return static_cast<TKyStatements*>(GetCollection())->GetScript(); }

String TKyStatement::GetSQL() const {
  // The positions index the script's current lines, so they are meaningful only until the text
  // changes; SQLChanged drops the list for that reason.
  return GetScript()->GetSQLText(FStartLine, FEndLine, FStartOffset, FEndOffset, FEndPos - FStartPos);
}

TKyParams* TKyStatement::GetParams() {
  if (FParams) return FParams;
  TCustomKySQL* command = GetScript()->FCommand;
  // FParams is set only after a successful parse, so a failure leaves it null and the next call
  // tries again. Afterwards the same list is returned, with the values the caller has set.
  std::unique_ptr<TKyParams> params(TKyAccessUtils::CreateParamsObject(command));
  TKyAccessUtils::ParseSQL(command, GetSQL(), params.get());
  FParams = params.release();
  return FParams;
}

void TKyStatement::Execute() {
  TKyScript* script = GetScript();
  script->CheckProcessor();
  bool breakExec = false;
  // The list may be dropped while the statement runs (its text changed): it is freed after.
  ++script->FStatementsInUse;
  // Captures the script and not the statement, because the release may delete the list this
  // statement belongs to.
  auto done = Finally([script] { script->ReleaseStatementsUse(); });
  // FOmit is passed by reference, so a change made to it during the run stays with the statement.
  // The break result is ignored, as a single statement has no successor to stop.
  script->FProcessor->ExecuteStatement(GetSQL(), FStatementType, FOmit, breakExec, GetParams());
}
