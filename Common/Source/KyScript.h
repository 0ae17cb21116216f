// The script component: runs a text of many SQL statements. The text (the SQL lines, a stream
// or a file) is split into statements at a delimiter by a processor object; each statement has
// the script's macros expanded, may be looked at, rewritten or skipped by BeforeExecute, and runs
// through the script's own SQL command, or through an assigned dataset. OnError decides what a
// failing statement does to the run.
//
// The splitter (TKyScriptProcessor::ExecuteNext) reads the text lexem by lexem with the
// edition's scanner, keeping blanks and comments: a statement ends at the delimiter outside
// string literals, at a line holding only "/" while the delimiter is the script's own, or at the
// end of the text. Leading blanks are not part of a statement; comments are. An edition's
// processor classifies statements from their first lexems, keeps routine bodies whole, changes
// the delimiter (set-delimiter statements) and runs its client statements itself.
//
// Positions: absolute character positions count from 0, lines and columns from 0 as the scanner
// reports them, so a line number indexes the SQL list.
//
// Ownership: the script owns its processor, SQL lines, command, macros, data source, block
// buffer, statement list and break lock. The stream being executed, the connection, the
// transaction and the dataset are not owned. The processor owns its two scanners and the
// builder of the statement being collected.
//
// Threads: statements run on the caller's thread. BreakExec may be called from another thread:
// the splitter holds the break lock for the whole of each ExecuteNext (the statement's run
// included), so a break lands between two statements; Execute tests the break under the same
// lock before each statement, so none runs after BreakExec returns.
//
// Unsafe input: running the text is the script's job, so every statement runs as it is written.
// With AllowConnectionStatements off, an edition refuses the client statements that change the
// connection or create or drop a database, for texts from outside (a dump being restored).
#pragma once

#include <atomic>
#include <vector>

#include "KyAccess.h"
#include "NxCLRClasses.h"
#include "NxParser.h"
#include "PlCollections.h"
#include "PlDataLinks.h"
#include "PlStreams.h"
#include "PlSync.h"

class TKyScript;
class TKyScriptProcessor;

// What a failed statement does to the run (OnError's var Action; eaException is the default).
enum TErrorAction : Byte { eaAbort, eaFail, eaException, eaContinue };
PL_ENUM_INFO(TErrorAction, eaAbort, eaFail, eaException, eaContinue)

using TBeforeStatementExecuteEvent = TDelegate<void(TObject* Sender, String& SQL, bool& Omit)>;
using TAfterStatementExecuteEvent = TDelegate<void(TObject* Sender, const String& SQL)>;
using TOnErrorEvent = TDelegate<void(TObject* Sender, Exception* E, const String& SQL, TErrorAction& Action)>;

// Where the splitter stands in a set-delimiter statement: the keyword seen, the blank after it,
// the new delimiter being read, and read to its end.
enum TDelimiterState : Byte { dsNone, dsDelimiter, dsBlank, dsValue, dsSet };

// Statement types of the core: nothing but comments, and anything else. An edition adds its own;
// a type carrying sstSpecificFlag is one whose delimiter may be part of its text.
inline constexpr Integer sstComment = 2;
inline constexpr Integer sstStatement = 3;
inline constexpr Integer sstSpecificFlag = 0x8000;

// ---- The statement list ----

// One statement of the split text, with its positions in the SQL lines (the script's 64-bit
// positions cut to 32 bits). Its SQL is cut from the lines; its parameters are parsed from that
// SQL on first use.
class TKyStatement : public TCollectionItem {
  PL_CLASS(TKyStatement, TCollectionItem)
  friend class TKyScriptProcessor;

public:
  explicit TKyStatement(TCollection* collection);
  ~TKyStatement() override;

  TKyScript* GetScript() const;
  String GetSQL() const;
  bool GetOmit() const { return FOmit; }
  void SetOmit(bool value) { FOmit = value; }
  Integer GetStatementType() const { return FStatementType; }
  Integer GetStartPos() const { return FStartPos; }
  Integer GetEndPos() const { return FEndPos; }
  Integer GetStartLine() const { return FStartLine; }
  Integer GetEndLine() const { return FEndLine; }
  Integer GetStartOffset() const { return FStartOffset; }
  Integer GetEndOffset() const { return FEndOffset; }
  // A list of the command's parameter class, filled from the SQL on first use.
  TKyParams* GetParams();
  // Runs the statement through the script's processor, with its own Omit flag and parameters.
  void Execute();

private:
  bool FOmit = false;
  Integer FStatementType = 0;
  Integer FStartPos = 0, FEndPos = 0, FStartLine = 0, FEndLine = 0, FStartOffset = 0, FEndOffset = 0;
  TKyParams* FParams = nullptr;  // owned
};

class TKyStatements : public TCollection {
  PL_CLASS(TKyStatements, TCollection)
public:
  TKyStatements(TClassRef<TCollectionItem> itemClass, TKyScript* script)
      : TCollection(itemClass), FScript(script) {}
  ~TKyStatements() override;

  TKyStatement* GetItem(Integer index) const { return static_cast<TKyStatement*>(GetItems(index)); }
  TKyScript* GetScript() const { return FScript; }

private:
  TKyScript* FScript;
};

// ---- The processor ----

// Splits the script's text into statements and hands each to the script. An edition derives it
// to name its scanner and to recognise its own statements; the core's GetParserClass fails an
// assertion, so only an edition's processor can split.
class TKyScriptProcessor : public TObject {
  PL_CLASS(TKyScriptProcessor, TObject)
  PL_CONSTRUCTOR(TKyScriptProcessor, TKyScript*)
  friend class TKyScript;
  friend class TKyStatement;

public:
  // Takes the owner's Delimiter as the current delimiter.
  explicit TKyScriptProcessor(TKyScript* owner);
  ~TKyScriptProcessor() override;

  // The scanner class of the splitter; "Should be overriden" in the core.
  virtual TSQLParserClass GetParserClass();
  // Collects and hands on the next statement (or the next of the statement list); false when
  // nothing more is to run. Holds the owner's break lock for the whole call.
  virtual bool ExecuteNext();
  // One split statement: recorded while the statement list is built, else expanded, shown to
  // BeforeExecute and the edition, run (or buffered into a block) and shown to AfterExecute.
  virtual void ExecuteStatement(const String& sql, Integer statementType, bool& omit, bool& breakExec,
                                TKyParams* params);
  virtual void CreateStatement(Integer statementType, bool omit, Int64 startPos, Int64 endPos, Int64 startLine,
                               Int64 endLine, Int64 startOffset, Int64 endOffset);
  // Frees the splitter's scanner: the next ExecuteNext starts the text from its beginning.
  virtual void BreakExec();
  // Before each statement is collected; nothing in the core.
  virtual void Reset();
  // For each lexem that does not end the statement: the core tells comment-only statements
  // (sstComment) from the others (sstStatement).
  virtual void CheckLexem(Integer code, Integer& statementType, bool& omit);
  // Whether the statement ends at this lexem; false in the core.
  virtual bool GetReady(Integer code);
  // Whether the delimiter is part of the statement's text (the core: type sstSpecificFlag).
  virtual bool IsSpecificSQL(Integer statementType);
  // Whether the statement fits into the block buffer (below 65535 characters together).
  virtual bool CanOptimize(const String& sql, Integer statementType);
  // Whether a blank ends a new delimiter; false in the core (only the current delimiter does).
  virtual bool IsBlankEndsDelimeter();
  // Whether "/" ends a statement wherever it starts a line; false in the core, where it must
  // stand in column 0.
  virtual bool SlashIsDelimiter();
  // The core omits comment-only statements.
  virtual void DoBeforeStatementExecute(String& sql, Integer statementType, bool& omit);
  // A pass over the text begins (a new scanner): the delimiter is the script's again. An
  // edition forgets what an earlier pass left open.
  virtual void StartText();
  virtual void DoAfterStatementExecute(String& sql, Integer statementType);
  // Settings by id for editions; the core knows none (an assertion naming the id).
  virtual void SetProp(Integer prop, const Variant& value);
  virtual void GetProp(Integer prop, Variant& value);

  // The splitter's scanner over a stream, with the byte-order mark detected.
  void Init(TStream* stream);
  // The encoding the splitter's scanner reads with; nullptr without a scanner.
  Encoding* GetEncoding() const;
  TCustomKyConnection* UsedConnection();
  TCustomKySQL* GetCommand();
  // The words scanner (blanks returned, case kept, quoted strings, comments skipped) over the text.
  TSQLParser* GetSQLParser(const String& text);
  TKyScript* GetOwner() const { return FOwner; }
  const String& GetCurrDelimiter() const { return FCurrDelimiter; }
  bool GetStatementsPopulating() const { return FStatementsPopulating; }

protected:
  // The scanner over the stream (its byte-order mark read past), or without one over the owner's
  // SQL text without trailing blanks.
  void CreateParser(TStream* stream);
  void FreeParser();
  bool WalkStatements();
  // The delimiter test of the splitter. `split`: matched as its two characters in two lexems.
  bool IsDelimiter(const String& lexem, const String& previous, bool previousAdjacent, bool& split) const;
  void SetCurrDelimiter(const String& value);

  TKyScript* FOwner;
  TSQLParser* FParser = nullptr;     // owned; the splitter's scanner
  TSQLParser* FSQLParser = nullptr;  // owned; the words scanner
  String FCurrDelimiter;
  Integer FCurrDelimiterLength = 0;
  TDelimiterState FDelimiterState = dsNone;
  String FSt;
  Integer FCurrentStatementIdx = -1;
  bool FStatementsPopulating = false;
  WideStringBuilder* FSQL;  // owned
};

using TKyScriptProcessorClass = TClassRef<TKyScriptProcessor>;

// ---- The script ----

class TKyScript : public TComponent {
  PL_CLASS(TKyScript, TComponent)
  PL_PUBLISHED(TKyScript)
  friend class TKyScriptProcessor;
  friend class TKyStatement;
  friend class TKyScriptUtils;

public:
  explicit TKyScript(TComponent* owner);
  ~TKyScript() override;

  // Runs the whole text: connects first (unless NoPreconnect or the statement list is being
  // built) and gives the connection back at the end, also on failure.
  virtual void Execute();
  // Runs one statement; true when one was handled and more may follow. Does not connect.
  virtual bool ExecuteNext();
  // Runs the text of the stream from its position (a byte-order mark chooses the encoding).
  void ExecuteStream(TStream* stream);
  void ExecuteFile(const String& fileName);
  // Makes the running Execute stop before its next statement; may be called from another
  // thread, and then waits for the running statement to end.
  virtual void BreakExec();
  TMacro* FindMacro(const String& name) const { return FMacros->FindMacro(name); }
  TMacro* MacroByName(const String& name) const { return FMacros->MacroByName(name); }
  // Where the failing statement (or block) began in the text.
  Int64 GetErrorOffset() const { return FErrorOffset; }

  // ---- published ----
  TStrings* GetSQL() const { return FSQL; }
  // Copies the lines only when the text differs.
  void SetSQL(TStrings* value);
  bool GetDebug() const;
  void SetDebug(bool value);
  const String& GetDelimiter() const { return FDelimiter; }
  void SetDelimiter(const String& value) { FDelimiter = value; }
  TMacros* GetMacros() const { return FMacros; }
  void SetMacros(TMacros* value) { FMacros->Assign(value); }
  bool GetNoPreconnect() const { return FNoPreconnect; }
  void SetNoPreconnect(bool value) { FNoPreconnect = value; }
  TBeforeStatementExecuteEvent GetBeforeExecute() const { return FBeforeExecute; }
  void SetBeforeExecute(TBeforeStatementExecuteEvent e) { FBeforeExecute = e; }
  TAfterStatementExecuteEvent GetAfterExecute() const { return FAfterExecute; }
  void SetAfterExecute(TAfterStatementExecuteEvent e) { FAfterExecute = e; }
  TOnErrorEvent GetOnError() const { return FOnError; }
  void SetOnError(TOnErrorEvent e) { FOnError = e; }

  // ---- public ----
  // The dataset's parameters when one is assigned, else the command's.
  TKyParams* GetParams() const;
  bool GetUseOptimization() const { return FUseOptimization; }
  void SetUseOptimization(bool value) { FUseOptimization = value; }
  bool GetAutoCommit() const { return FAutoCommit; }
  void SetAutoCommit(bool value);
  bool GetScanParams() const { return FScanParams; }
  void SetScanParams(bool value) { FScanParams = value; }
  // Whether client statements that change the connection (connect, reconnect, character set,
  // dialect) or create or drop a database may run; when off, an edition refuses them with an
  // error naming the statement before any of it acts. On by default.
  bool GetAllowConnectionStatements() const { return FAllowConnectionStatements; }
  void SetAllowConnectionStatements(bool value) { FAllowConnectionStatements = value; }
  // Whether the statement being run (or run last) failed, its error handled or not.
  bool GetStatementFailed() const { return FStatementFailed; }
  // Whether INSERT statements whose values are plain literals may run through one prepared
  // statement per shape (the same table and column list), the literals bound as parameters, where
  // the edition binds them exactly as the server reads them (BindInsert). A statement it cannot
  // bind, and one that fails bound, runs as its text, so a failing row reports as before. Off by
  // default; the dump's restore turns it on.
  bool GetBindInsertLiterals() const { return FBindInsertLiterals; }
  void SetBindInsertLiterals(bool value) { FBindInsertLiterals = value; }
  // The sum of the rows affected by the statements run through the command in the current run.
  Integer GetRowsAffected() const { return FRowsAffected; }
  TCustomKyConnection* GetConnection() const { return FCommand->GetConnection(); }
  void SetConnection(TCustomKyConnection* value) { FCommand->SetConnection(value); }
  TCustomKyDataSet* GetDataSet() const;
  void SetDataSet(TCustomKyDataSet* value);
  TKyTransaction* GetTransaction() const;
  void SetTransaction(TKyTransaction* value);
  bool IsTransactionStored() const;
  Int64 GetStartPos() const { return FStartPos; }
  Int64 GetEndPos() const { return FEndPos; }
  Int64 GetStartLine() const { return FStartLine; }
  Int64 GetEndLine() const { return FEndLine; }
  Int64 GetStartOffset() const { return FStartOffset; }
  Int64 GetEndOffset() const { return FEndOffset; }
  // Built on first read by splitting the text without a connection and without running
  // anything; from then on Execute and ExecuteNext run the listed statements (but for a stream)
  // until the text changes.
  TKyStatements* GetStatements();
  // Made when there is none.
  TKyScriptProcessor* GetProcessor();

  // ---- virtual ----
  // The edition's processor class; an assertion in the core.
  virtual TKyScriptProcessorClass GetProcessorClass();
  virtual void SetProcessor(TKyScriptProcessor* value);
  virtual TCustomKyConnection* UsedConnection();
  // The command the statements run through; the core's is a TCustomKySQL.
  virtual TCustomKySQL* CreateCommand();
  // ErrorOffset := where the failing statement began.
  virtual void CalculateErrorOffset(Exception* e);
  // Runs a statement of the command (no dataset, no parameters) with its literals bound, when
  // BindInsertLiterals is on: true when it ran, false when it is to run as its text. A failure
  // propagates; the text then runs. The core binds nothing.
  virtual bool BindInsert(const String& /*sql*/) { return false; }
  virtual TKyStatements* CreateStatementsObject();
  // The dataset's used transaction when a dataset is assigned, else the command's.
  TKyTransaction* UsedTransaction();
  TCustomKySQL* GetCommand() const { return FCommand; }

protected:
  void AssignTo(TPersistent* dest) override;
  // "MacroData": the macros, against the ancestor's, or without an ancestor when there are any.
  void DefineProperties(TFiler* filer) override;
  void Loaded() override;
  void ReadMacroData(TReader* reader);
  void WriteMacroData(TWriter* writer);

  // The processor is of GetProcessorClass, made anew otherwise.
  void CheckProcessor();
  // The command made by an edition's constructor takes the place of the core's.
  void ReplaceCommand(TCustomKySQL* command);
  // Runs the block buffer's statements as one text, then empties it.
  void Flush(bool& breakExec);
  // Runs one text through the dataset or the command; a failure goes to HandleStatementError.
  void InternalExecute(const String& sql, bool& breakExec, TKyParams* params);
  // Called inside the handler of a statement's failure: OnError chooses the action; the
  // statement's failure flag is set. Returns for eaAbort (breakExec set), eaContinue and an
  // eaException given to the application's handler; otherwise rethrows the error with the
  // statement's position and text added to its message.
  void HandleStatementError(Exception& e, const String& sql, bool& breakExec);
  void SQLChanged(TObject* sender);
  // Frees the statement list, or parks it while a statement of it runs.
  void DropStatements();
  // Ends one use of the statement list by a running statement; the last frees parked lists.
  void ReleaseStatementsUse();
  // The text of the SQL lines between the positions: line StartLine from column StartOffset,
  // line EndLine up to column EndOffset, lines joined by CR LF.
  String GetSQLText(Integer startLine, Integer endLine, Integer startOffset, Integer endOffset, Integer length) const;

  TKyScriptProcessor* FProcessor = nullptr;  // owned
  TStringList* FSQL;                        // owned
  bool FSQLActual = true;
  TStream* FStream = nullptr;  // not owned
  TCustomKySQL* FCommand = nullptr;  // owned
  TMacros* FMacros;                  // owned
  Int64 FErrorOffset = 0;
  Int64 FStartPos = 0, FEndPos = 0, FStartLine = 0, FEndLine = 0, FStartOffset = 0, FEndOffset = 0;
  TDataSource* FDataSource;  // owned; holds the dataset
  TBeforeStatementExecuteEvent FBeforeExecute;
  TAfterStatementExecuteEvent FAfterExecute;
  TOnErrorEvent FOnError;
  Int64 FStmtOffset = 0;
  bool FDesignCreate = false;
  String FDelimiter = u";";
  TKyStatements* FStatements = nullptr;  // owned
  bool FScanParams = true;
  bool FUseOptimization = false;
  bool FAllowOptimization = false;
  WideStringBuilder* FBuffer;  // owned; the block buffer
  bool FAutoCommit = false;
  std::atomic<bool> FBreakExecution{false};
  TCriticalSection* FcsBreakMultiThread;  // owned
  bool FNoPreconnect = false;
  Integer FRowsAffected = 0;
  bool FAllowConnectionStatements = true;
  bool FBindInsertLiterals = false;
  // Whether the statement being run failed (its error handled by OnError or not).
  bool FStatementFailed = false;
  // Where the block in the buffer begins: its first statement's offset, line and column.
  Int64 FBufferStmtOffset = 0, FBufferStartLine = 0, FBufferStartOffset = 0;
  // A statement of the list is running; a list dropped meanwhile waits in FRetiredStatements.
  Integer FStatementsInUse = 0;
  std::vector<TKyStatements*> FRetiredStatements;
};

// Access to a script's protected state for other units and the design-time libraries.
class TKyScriptUtils {
public:
  TKyScriptUtils() = delete;
  static bool GetDesignCreate(TKyScript* script) { return script->FDesignCreate; }
  static void SetDesignCreate(TKyScript* script, bool value) { script->FDesignCreate = value; }
  static TCustomKySQL* GetCommand(TKyScript* script) { return script->FCommand; }
  static void SetCommand(TKyScript* script, TCustomKySQL* value) { script->ReplaceCommand(value); }
  // Sets the stream the next run reads; fails an assertion when one is open already.
  static void Open(TKyScript* script, TStream* stream);
  static void Close(TKyScript* script) { script->FStream = nullptr; }
  static TCustomKyConnection* UsedConnection(TKyScript* script) { return script->UsedConnection(); }
  static TKyTransaction* UsedTransaction(TKyScript* script) { return script->UsedTransaction(); }
  static TKyTransaction* GetTransaction(TKyScript* script) { return script->GetTransaction(); }
  static void SetTransaction(TKyScript* script, TKyTransaction* value) { script->SetTransaction(value); }
};
