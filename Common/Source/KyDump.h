// The dump component: writes the data of tables, or of one query, as an SQL script of DELETE and
// INSERT statements (a dump) into its SQL lines, a stream or a file, and restores such a script by
// running it through a script component. The writing is done by a processor object
// (TKyDumpProcessor), which an edition derives to make its read query and to render its own
// types; the core's processor and the core's dump are placeholders whose edition hooks fail an
// assertion.
//
// The script, in order: the header (GenerateHeader, the dump's HeaderText, one line each), the
// settings lines (AddSettings: none here), then for each table an empty line, "DELETE FROM t;"
// (AddDrop) and one "INSERT INTO t[(columns)] VALUES (...);" line per row (the column list with
// CompleteInsert or for a query), then the lines of RestoreSettings (none here).
//
// Values are written so that the script restores exactly what was read: integers in decimal,
// floating values with the shortest text that reads back to the same value, currency and BCD as
// fixed-point numbers, decimals as their text, dates and times with their whole fraction (three
// digits, and the fourth of a ten-thousandth where the value has it), binary values (bytes and
// binary blobs) as hexadecimal literals x'..', text in quotes with quotes doubled. A text longer
// than one literal may hold is written as literals of at most MaxLiteralLength characters joined
// by "||" (a blob's first part cast to the blob type, so that the join is a blob). A value that
// cannot be written as SQL (an array, a non-finite float) stops the dump with an error naming
// the table, the row and the column.
//
// Encoding: lines written to a stream are UTF-8 (the header says so); a stream restored is read
// as its byte-order mark says, else as UTF-8.
//
// Restore: the lines or the stream run through a script of the edition (CreateScript) one
// statement at a time, with client statements that change the connection or create or drop a
// database refused unless AllowConnectionStatements is on (a dump may come from anywhere). When
// the used transaction was not active before, the restore commits at its end, and a restore that
// fails rolls back what it ran since the last commit of the text; the error then says so. In a
// transaction the application started, the statements are left in it, and the error says that.
//
// Ownership: the dump owns its processor, SQL lines, options and table lists; the processor owns
// its query, and each table's data query for the table's dump. The connection is free-notified,
// the stream of BackupToStream is the caller's.
//
// Threads: one thread at a time; events run on the caller's thread.
#pragma once

#include "KyAccess.h"
#include "KyScript.h"
#include "PlStreams.h"

#include <vector>

class TKyDump;
class TKyDumpProcessor;

using TKyBackupProgressEvent =
    TDelegate<void(TObject* Sender, const String& ObjectName, Integer ObjectNum, Integer ObjectCount, Integer Percent)>;
using TKyRestoreProgressEvent = TDelegate<void(TObject* Sender, Integer Percent)>;

class TKyDumpOptions : public TPersistent {
  PL_CLASS(TKyDumpOptions, TPersistent)
  PL_PUBLISHED(TKyDumpOptions)
public:
  explicit TKyDumpOptions(TKyDump* owner) : FOwner(owner) {}

  bool GetGenerateHeader() const { return FGenerateHeader; }
  void SetGenerateHeader(bool value) { FGenerateHeader = value; }
  bool GetAddDrop() const { return FAddDrop; }
  void SetAddDrop(bool value) { FAddDrop = value; }
  bool GetQuoteNames() const { return FQuoteNames; }
  void SetQuoteNames(bool value) { FQuoteNames = value; }
  bool GetCompleteInsert() const { return FCompleteInsert; }
  void SetCompleteInsert(bool value) { FCompleteInsert = value; }
  TKyDump* GetDump() const { return FOwner; }

protected:
  void AssignTo(TPersistent* dest) override;

  TKyDump* FOwner;
  bool FGenerateHeader = true;
  bool FAddDrop = true;
  bool FQuoteNames = false;
  bool FCompleteInsert = false;
};

class TKyDumpProcessor : public TObject {
  PL_CLASS(TKyDumpProcessor, TObject)
  PL_CONSTRUCTOR(TKyDumpProcessor, TKyDump*)
  friend class TKyDump;

public:
  explicit TKyDumpProcessor(TKyDump* owner) : FOwner(owner) {}
  ~TKyDumpProcessor() override;

  // With a stream set on the dump, the line and CR LF in UTF-8; otherwise a line of the SQL.
  virtual void Add(const String& line);
  void Add(TStrings* lines);
  virtual void Backup(const String& query);
  // With a query, at most one entry in TableNames.
  virtual void CheckTables(const String& query);
  // A dataset of the connection (CreateDataSet), its connection made ready, asking for no
  // extended field information.
  virtual TCustomKyDataSet* CreateQuery();
  virtual TCustomKyDataSet* CreateDataQuery() { return CreateQuery(); }
  virtual void AddSettings() {}
  virtual void RestoreSettings() {}
  virtual void BackupObjects(const String& query);
  virtual void BackupData(const String& tableName, const String& query, Integer objectNum, Integer objectCount);
  // The SQL text of the field's value in the current record.
  virtual String GetFieldValueForDump(TField* field);
  virtual TSQLInfo* SQLInfo();
  virtual String QuoteName(const String& name);
  virtual void SetProp(Integer prop, const Variant& value);
  virtual void GetProp(Integer prop, Variant& value);
  // The longest string literal the server takes, in characters (0: no limit).
  virtual Integer MaxLiteralLength() { return 0; }
  // The blob type a long text's first literal is cast to, so that its parts join into a blob;
  // empty where the server joins long texts without one.
  virtual String TextBlobCast() { return String(); }
  // The longest statement the server takes, in bytes of UTF-8 (0: no limit); a row whose INSERT
  // is longer stops the dump with an error naming the table and the row.
  virtual Integer MaxStatementLength() { return 0; }

  void AddLineToSQL(const String& text);
  void AddLineToSQL(const String& format, std::initializer_list<TVarRec> args);
  void AddHeader();
  void CheckQuery();
  void DoBackupProgress(const String& objectName, Integer objectNum, Integer objectCount, Integer percent);
  TKyDump* GetOwner() const { return FOwner; }
  TCustomKyDataSet* GetQuery() const { return FQuery; }

  // The renderings of the core, for editions that replace some.
  static String QuotedText(const String& text, Integer maxLiteral, const String& blobCast);
  static String HexLiteral(const TBytes& bytes);
  // The shortest text that reads back to the same value, always with an exponent, so that SQL
  // reads it as a floating value; raises for a value that is not finite.
  static String FloatLiteral(Double value);
  static String SingleLiteral(Single value);

protected:
  // One column of the INSERT: a field, or the fields an array or object column is flattened to.
  struct TDumpColumn {
    String Name;
    TField* Field;
    std::vector<TField*> Parts;
  };
  std::vector<TDumpColumn> DumpColumns(TCustomKyDataSet* data);
  String ColumnValue(const TDumpColumn& column);
  // The error of a value that cannot be dumped, naming the table, row and column.
  [[noreturn]] void RaiseValueError(TField* field, const String& reason);
  void CheckStatementLength(const String& line);
  // Date-time values at their whole resolution: the raw TDateTime of the record store when the
  // field's column keeps one, else the field's value.
  TDateTime FieldDateTime(TField* field);

  TKyDump* FOwner;
  TCustomKyDataSet* FQuery = nullptr;  // owned
  // The table and the record number being dumped, for error messages.
  String FCurrentTable;
  Integer FCurrentRow = 0;
};

using TKyDumpProcessorClass = TClassRef<TKyDumpProcessor>;

class TKyDump : public TComponent {
  PL_CLASS(TKyDump, TComponent)
  PL_PUBLISHED(TKyDump)
  friend class TKyDumpProcessor;
  friend class TKyDumpUtils;

public:
  explicit TKyDump(TComponent* owner);
  ~TKyDump() override;

  // The tables of TableNames, or every table of the connection when it is empty, into SQL.
  virtual void Backup();
  // The rows of one query (a single table), into SQL.
  void BackupQuery(const String& query);
  // Into the stream (from its position); an empty query dumps the tables.
  void BackupToStream(TStream* stream, const String& query = String());
  // Creates or replaces the file.
  void BackupToFile(const String& fileName, const String& query = String());
  // Runs SQL.
  virtual void Restore();
  // Runs the script of the stream from its position.
  void RestoreFromStream(TStream* stream);
  void RestoreFromFile(const String& fileName);

  // ---- published ----
  String GetTableNames() { return GetTableNamesText(); }
  void SetTableNames(const String& value) { SetTableNamesText(value); }
  TStrings* GetSQL() const { return FSQL; }
  // Copies the lines only when the text differs.
  void SetSQL(TStrings* value);
  bool GetDebug() const { return FDebug; }
  void SetDebug(bool value) { FDebug = value; }
  TKyBackupProgressEvent GetOnBackupProgress() const { return FOnBackupProgress; }
  void SetOnBackupProgress(TKyBackupProgressEvent e) { FOnBackupProgress = e; }
  TKyRestoreProgressEvent GetOnRestoreProgress() const { return FOnRestoreProgress; }
  void SetOnRestoreProgress(TKyRestoreProgressEvent e) { FOnRestoreProgress = e; }
  TOnErrorEvent GetOnError() const { return FOnError; }
  void SetOnError(TOnErrorEvent e) { FOnError = e; }

  // ---- public ----
  TCustomKyConnection* GetConnection() const { return FConnection; }
  void SetConnection(TCustomKyConnection* value);
  TKyDumpOptions* GetOptions() const { return FOptions; }
  void SetOptions(TKyDumpOptions* value) { FOptions->Assign(value); }
  // Whether a restored text may run client statements that change the connection or create or
  // drop a database; off by default.
  bool GetAllowConnectionStatements() const { return FAllowConnectionStatements; }
  void SetAllowConnectionStatements(bool value) { FAllowConnectionStatements = value; }
  // The table names as a list (the edition's TableNames text splits into it).
  TStrings* GetTables() const { return FTables; }

  // ---- virtual ----
  virtual TKyDumpProcessorClass GetProcessorClass();
  virtual void SetProcessor(TKyDumpProcessor* value);
  virtual String GetTableNamesText();
  virtual void SetTableNamesText(const String& value);
  virtual TKyDumpOptions* CreateOptions() { return new TKyDumpOptions(this); }
  // A script without owner; the core's TKyScript (editions make their own).
  virtual TKyScript* CreateScript();
  virtual void BeginConnection();
  virtual String HeaderText();
  TKyDumpProcessor* GetProcessor() const { return FProcessor; }

  // The names joined by ";", and a text split at ";" outside double quotes, each name trimmed
  // and empty ones left out: the TableNames text of the editions.
  static String JoinTableNames(TStrings* list);
  static void SplitTableNames(const String& text, TStrings* list);

protected:
  void AssignTo(TPersistent* dest) override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  void EndConnection();
  void InternalBackup(const String& query);
  // Called by the edition's constructor: a base constructor cannot reach CreateOptions.
  void RecreateOptions();
  // A script for a restore: the connection, Debug, OnError and the client statement rule.
  TKyScript* MakeScript();
  // Runs the script's statements one by one, firing the progress from the script's position
  // against the total; commits or rolls back as the header says.
  void RunRestore(TKyScript* script, Int64 total, bool finalHundred);

  TKyDumpProcessor* FProcessor = nullptr;  // owned
  TCustomKyConnection* FConnection = nullptr;
  TStringList* FSQL;                // owned
  TStream* FStream = nullptr;       // not owned
  TKyDumpOptions* FOptions;         // owned
  bool FDebug = false;
  bool FDesignCreate = false;
  TStringList* FTables;             // owned
  TStringList* FTriggers;           // owned
  TStringList* FStoredProcs;        // owned
  TKyBackupProgressEvent FOnBackupProgress;
  TKyRestoreProgressEvent FOnRestoreProgress;
  TOnErrorEvent FOnError;
  bool FAllowConnectionStatements = false;
};

class TKyDumpUtils {
public:
  TKyDumpUtils() = delete;
  static bool GetDesignCreate(TKyDump* obj) { return obj->FDesignCreate; }
  static void SetDesignCreate(TKyDump* obj, bool value) { obj->FDesignCreate = value; }
};
