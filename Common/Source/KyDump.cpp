// The dump component: settings, backup into the lines, a stream or a file, and the restore of a
// script through the edition's script component.
#include "KyDump.h"

#include <memory>

#include "KyConsts.h"
#include "NxCLRClasses.h"
#include "PlFinally.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

// ---- TKyDumpOptions ----

void TKyDumpOptions::DeclarePublished(TPublishedOf<TKyDumpOptions>& p) {
  using O = TKyDumpOptions;
  p.Prop(u"GenerateHeader", &O::GetGenerateHeader, &O::SetGenerateHeader).Default(true);
  p.Prop(u"AddDrop", &O::GetAddDrop, &O::SetAddDrop).Default(true);
  p.Prop(u"QuoteNames", &O::GetQuoteNames, &O::SetQuoteNames).Default(false);
  p.Prop(u"CompleteInsert", &O::GetCompleteInsert, &O::SetCompleteInsert).Default(false);
}

void TKyDumpOptions::AssignTo(TPersistent* dest) {
  if (auto* options = dynamic_cast<TKyDumpOptions*>(dest)) {
    options->FGenerateHeader = FGenerateHeader;
    options->FAddDrop = FAddDrop;
    options->FQuoteNames = FQuoteNames;
    options->FCompleteInsert = FCompleteInsert;
    return;
  }
  TPersistent::AssignTo(dest);
}

// ---- TKyDump ----

void TKyDump::DeclarePublished(TPublishedOf<TKyDump>& p) {
  using D = TKyDump;
  p.Prop(u"TableNames", &D::GetTableNames, &D::SetTableNames);
  p.Prop(u"SQL", &D::GetSQL, &D::SetSQL);
  p.Prop(u"Debug", &D::GetDebug, &D::SetDebug).Default(false);
  p.Prop(u"OnBackupProgress", &D::GetOnBackupProgress, &D::SetOnBackupProgress);
  p.Prop(u"OnRestoreProgress", &D::GetOnRestoreProgress, &D::SetOnRestoreProgress);
  p.Prop(u"OnError", &D::GetOnError, &D::SetOnError);
}

TKyDump::TKyDump(TComponent* owner) : TComponent(owner) {
  FDesignCreate = GetComponentState().Contains(csDesigning);
  FOptions = CreateOptions();
  FSQL = new TStringList;
  FTables = new TStringList;
  FTriggers = new TStringList;
  FStoredProcs = new TStringList;
}

TKyDump::~TKyDump() {
  delete FProcessor;
  delete FStoredProcs;
  delete FTriggers;
  delete FTables;
  delete FSQL;
  delete FOptions;
}

void TKyDump::RecreateOptions() {
  std::unique_ptr<TKyDumpOptions> options(CreateOptions());
  options->Assign(FOptions);
  delete FOptions;
  FOptions = options.release();
}

TKyDumpProcessorClass TKyDump::GetProcessorClass() {
  AssertionFailed("Assertion failure", __FILE__, __LINE__);
}

void TKyDump::SetProcessor(TKyDumpProcessor* value) {
  if (value == FProcessor) return;
  delete FProcessor;
  FProcessor = value;
}

String TKyDump::GetTableNamesText() { AssertionFailed("Assertion failure", __FILE__, __LINE__); }
void TKyDump::SetTableNamesText(const String&) { AssertionFailed("Assertion failure", __FILE__, __LINE__); }
String TKyDump::HeaderText() { AssertionFailed("Assertion failure", __FILE__, __LINE__); }

String TKyDump::JoinTableNames(TStrings* list) {
  String text;
  for (Integer i = 0; i < list->GetCount(); ++i) {
    if (i > 0) text += u";";
    text += list->GetStrings(i);
  }
  return text;
}

void TKyDump::SplitTableNames(const String& text, TStrings* list) {
  list->BeginUpdate();
  auto end = Finally([list] { list->EndUpdate(); });
  list->Clear();
  String name;
  bool quoted = false;
  auto flush = [&] {
    const String trimmed = Trim(name);
    if (!trimmed.empty()) list->Add(trimmed);
    name.clear();
  };
  for (const Char c : text) {
    if (c == u'"') quoted = !quoted;
    if (c == u';' && !quoted) {
      flush();
      continue;
    }
    name += c;
  }
  flush();
}

TKyScript* TKyDump::CreateScript() { return new TKyScript(nullptr); }

void TKyDump::SetSQL(TStrings* value) {
  if (FSQL->GetText() == value->GetText()) return;
  FSQL->Assign(value);
}

void TKyDump::SetConnection(TCustomKyConnection* value) {
  if (value == FConnection) return;
  if (FConnection) FConnection->RemoveFreeNotification(this);
  FConnection = value;
  if (FConnection) FConnection->FreeNotification(this);
}

void TKyDump::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == FConnection) FConnection = nullptr;
}

void TKyDump::Loaded() {
  TComponent::Loaded();
  FDesignCreate = false;
}

void TKyDump::AssignTo(TPersistent* dest) {
  if (auto* dump = dynamic_cast<TKyDump*>(dest)) {
    dump->SetTableNames(GetTableNames());
    dump->SetConnection(FConnection);
    dump->GetSQL()->SetText(FSQL->GetText());
    dump->SetDebug(FDebug);
    dump->GetOptions()->Assign(FOptions);
    return;
  }
  TComponent::AssignTo(dest);
}

void TKyDump::BeginConnection() {
  if (!FConnection) throw Exception(SConnectionNotDefined);
  TKyAccessUtils::InternalConnect(FConnection);
}

void TKyDump::EndConnection() { TKyAccessUtils::InternalDisconnect(FConnection); }

// ---- Backup ----

void TKyDump::InternalBackup(const String& query) {
  BeginConnection();
  auto end = Finally([this] { EndConnection(); });
  const TKyDumpProcessorClass processorClass = GetProcessorClass();
  if (!FProcessor || &FProcessor->ClassType() != processorClass.Meta()) {
    std::unique_ptr<TKyDumpProcessor> created(processorClass.Create(this));
    SetProcessor(created.release());
  }
  FProcessor->Backup(query);
}

void TKyDump::Backup() { InternalBackup(String()); }

void TKyDump::BackupQuery(const String& query) {
  if (Trim(query).empty()) DatabaseError(SEmptySQLStatement);
  const String tables = FTables->GetText();
  FTables->Clear();
  auto restore = Finally([this, tables] { FTables->SetText(tables); });
  InternalBackup(query);
}

void TKyDump::BackupToStream(TStream* stream, const String& query) {
  FStream = stream;
  auto clear = Finally([this] { FStream = nullptr; });
  InternalBackup(query);
}

void TKyDump::BackupToFile(const String& fileName, const String& query) {
  TFileStream stream(fileName, fmCreate);
  BackupToStream(&stream, query);
}

// ---- Restore ----

TKyScript* TKyDump::MakeScript() {
  std::unique_ptr<TKyScript> script(CreateScript());
  script->SetConnection(FConnection);
  script->SetDebug(FDebug);
  script->SetOnError(FOnError);
  script->SetAllowConnectionStatements(FAllowConnectionStatements);
  // The rows of one table run through one prepared statement where their literals bind as the
  // server reads them; with Debug each statement's text is what the monitor shows.
  script->SetBindInsertLiterals(!FDebug);
  return script.release();
}

namespace {

// Watches the statements of a restore: whether the text begins as a dump of this system and
// whether its last statement is the dump's end line.
struct TRestoreWatch {
  bool First = true;
  bool OwnDump = false;
  bool EndSeen = false;
  Integer Count = 0;
  void BeforeExecute(TObject*, String& sql, bool&) {
    ++Count;
    const String text = Trim(sql);
    if (First) OwnDump = text.starts_with(SDumpHeaderMark);
    First = false;
    EndSeen = text == SDumpEndLine;
  }
};

}  // namespace

void TKyDump::RunRestore(TKyScript* script, Int64 total, bool finalHundred) {
  TRestoreWatch watch;
  script->SetBeforeExecute(TBeforeStatementExecuteEvent::Bind(&watch, &TRestoreWatch::BeforeExecute));
  TKyTransaction* transaction = TKyScriptUtils::UsedTransaction(script);
  // A transaction the restore starts is its own, committed when the text ran to its end.
  const bool ownTransaction = transaction && !transaction->GetActive();
  try {
    Integer last = -1;
    bool broken = false;
    for (;;) {
      // A run that ends on a statement that failed was stopped by OnError; one that ends
      // without a statement reached the end of the text.
      const Integer before = watch.Count;
      if (!script->ExecuteNext()) {
        broken = watch.Count != before && script->GetStatementFailed();
        break;
      }
      if (FOnRestoreProgress && total >= 1) {
        last = static_cast<Integer>(std::min<Int64>(100, script->GetStartPos() * 100 / total));
        FOnRestoreProgress(this, last);
      }
    }
    if (broken) {
      // OnError stopped the run: nothing after the failed statement ran.
      if (ownTransaction && transaction->GetActive()) transaction->Rollback();
      return;
    }
    if (watch.OwnDump && !watch.EndSeen) throw Exception(Format(SDumpCutShort, {SDumpEndLine}));
    if (ownTransaction && transaction->GetActive()) transaction->Commit();
    if (FOnRestoreProgress && (finalHundred || total >= 1) && last != 100) FOnRestoreProgress(this, 100);
  } catch (Exception& e) {
    if (transaction && transaction->GetActive()) {
      if (ownTransaction) {
        try {
          transaction->Rollback();
          e.SetMessage(e.GetMessage() + u"\r\n" + SDumpRestoreRolledBack);
        } catch (Exception&) {
          // The first error stays the one reported; the transaction is left as the server has it.
        }
      } else {
        e.SetMessage(e.GetMessage() + u"\r\n" + SDumpRestoreLeftOpen);
      }
    }
    throw;
  }
}

void TKyDump::Restore() {
  std::unique_ptr<TKyScript> script(MakeScript());
  script->GetSQL()->Assign(FSQL);
  RunRestore(script.get(), FSQL->GetText().Length(), false);
}

void TKyDump::RestoreFromStream(TStream* stream) {
  std::unique_ptr<TKyScript> script(MakeScript());
  const Int64 start = stream->GetPosition();
  TKyScriptUtils::Open(script.get(), stream);
  auto close = Finally([&script] { TKyScriptUtils::Close(script.get()); });
  TKyScriptProcessor* processor = script->GetProcessor();
  processor->Init(stream);
  Int64 total = stream->GetSize() - start;
  if (processor->GetEncoding() == Encoding::Unicode()) total /= 2;
  RunRestore(script.get(), total, true);
}

void TKyDump::RestoreFromFile(const String& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  RestoreFromStream(&stream);
}
