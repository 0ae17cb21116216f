// The SQL generator of a dataset: the statements by which it writes its changes back to the
// updating table of its engine record set (INSERT, UPDATE, DELETE, the refresh selects, the
// record count), a table's select and empty-table delete, and the statements of smart fetch.
// While it writes a statement it records every parameter marker it emits (field, old or new
// value, name, direction, position) in a parameter-occurrence collection, so that the updater
// fills the parameters from the record buffers without parsing the text again.
//
// The generator knows the dataset only through its service object (TSQLGeneratorService, owned)
// and the record set and command it is given (not owned). Each edition derives its own generator
// and overrides the virtual operations to change the dialect; this base writes neutral text.
//
// Text: clauses are separated by one line feed, continued lines indented by two blanks. Table
// and field names go through the dialect's quoting (TSQLInfo), so a name that needs quotes, or
// holds quote characters, is always written as one identifier. Statement texts and lists that
// the dataset hands over (its SQL, the order list of GenerateTableSQL, the values of
// GenerateSelectValues) are trusted SQL of the application and are spliced in as they are.
//
// A statement is assembled from six builders in this order: header, field list, middle,
// field-parameter list, conditions, footer; an occurrence's positions (1-based, the first
// character of the marker and the one after it) count within its builder until the smart-fetch
// statement makes them absolute.
//
// An UPDATE or DELETE is kept after it is written, with its occurrences (an UPDATE with nothing
// to set gives no text and is not kept); the next statement of the same kind is that one again
// when its shape (below) is the kept one's, and is then not written anew. The builders still hold the kept statement then, since every statement written
// starts with Clear, which forgets the kept one. The shape holds every input the base writes
// these statements from; an edition's hooks for them must answer from these inputs and the
// generator's class alone.
//
// Threads: a generator belongs to one dataset and runs on its thread; it takes no locks.
#pragma once

#include <cstring>
#include <vector>

#include "NxAccess.h"

// Whether the two strings hold the same characters, compared as one block.
inline bool SameChars(const String& a, const String& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Char)) == 0;
}

// The statement kinds of the generator, in the order of the dataset's statement types.
enum _TStatementType : Byte {
  _stQuery, _stInsert, _stUpdate, _stDelete, _stLock, _stRefresh, _stCustom, _stRefreshQuick,
  _stRefreshCheckDeleted, _stBatchUpdate, _stRecCount
};

// The generator's view of its dataset; the dataset layer derives the working class.
class TSQLGeneratorService : public TObject {
  PL_CLASS(TSQLGeneratorService, TObject)
  PL_CONSTRUCTOR(TSQLGeneratorService)
public:
  TSQLGeneratorService() = default;

  // Raises a plain Exception with the message; a dataset's service raises its database error.
  [[noreturn]] virtual void RaiseError(const String& msg);
  virtual Pointer GetOldRecBuf() = 0;
  virtual Pointer GetNewRecBuf() = 0;
  virtual bool BlobFieldModified(TNxFieldDesc*) { return false; }
  virtual TObject* GetFieldObject(TFieldDesc*) { return nullptr; }
  virtual TNxCommand* GetUpdateCommand() { return nullptr; }
  virtual String GetDBKeyList(const String&, const String&) { return String(); }
  // Whether the dataset has a parameter of that name.
  virtual bool ParamExists(const String&) { return false; }
  virtual String BaseSQL() = 0;
  virtual String FinalSQL() = 0;
  virtual String FilterSQL() = 0;
};

using TSQLGeneratorServiceClass = TClassRef<TSQLGeneratorService>;

// What an UPDATE or DELETE is written from besides its table and fields: the statement's kind
// and settings, the dialect and the record set.
struct TStatementSettings {
  _TStatementType StatementType = _stQuery;
  bool ModifiedFieldsOnly = false;
  Integer Index = -1;
  bool DesignMode = false;
  bool SubstituteParamName = false;
  bool QuoteNames = false;
  bool CachedUpdates = false;
  bool InCacheProcessing = false;
  TSQLInfo* Info = nullptr;
  const TMetaClass* InfoClass = nullptr;
  TNxRecordSet* RecordSet = nullptr;
  TNxFieldDesc* Identity = nullptr;

  bool operator==(const TStatementSettings&) const = default;
};

// The shape of an UPDATE or DELETE: its settings, the table's written name, the fields with
// their names, and the record's answers (each data field modified, when only modified fields
// are set; the old value of each key, data and identity field null, outside design mode). A
// data field that is a key field too is named and tested for null once, as a key.
struct TStatementShape {
  TStatementSettings Settings;
  TNxTableInfo* TableInfo = nullptr;
  String TableName;
  TFieldDescArray KeyFields;
  TFieldDescArray DataFields;
  std::vector<String> Names;  // each field's name and column name, keys first
  std::vector<Byte> Answers;  // 1 or 0 each, read back on every apply of a kept statement
};

// What the WHERE of an UPDATE or DELETE tests: the table and the columns as the text writes them
// (quoted as the dialect needs), one entry per condition.
struct TWriteCondition {
  String Table;
  std::vector<String> Columns;
};

class TKySQLGenerator : public TSQLGenerator {
  PL_CLASS(TKySQLGenerator, TSQLGenerator)
  PL_CONSTRUCTOR(TKySQLGenerator, TSQLGeneratorServiceClass)
public:
  explicit TKySQLGenerator(TSQLGeneratorServiceClass serviceClass);
  ~TKySQLGenerator() override;

  // ---- The engine's operations ----
  TKySQLGenerator* CloneGenerator() override;
  // "SELECT * FROM " the table, and "ORDER BY " the trusted order list when it is not blank.
  String GenerateTableSQL(const String& tableName, const String& orderFields) override;
  // Raises "No SQL statement provided" when the dataset's statement is empty.
  String GenerateRecCountSQL(bool useBaseSQL) override;
  // "SELECT " followed by the trusted list.
  String GenerateSelectValues(const String& valuesList) override;
  String GenerateEmptyTableSQL(const String& tableName) override;
  String GenerateSmartFetchMetaInfoSQL() override;
  // The key fields and the prefetched ones over the FROM part of the kept statement; empty when
  // that statement has no SELECT or FROM. Raises ESmartFetchError without key fields.
  String GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& prefetchedFields) override;
  // The split statement with one key condition per row, from firstItem on; the new parameters
  // are added to the command and their occurrences to paramsInfo, at absolute positions.
  String GenerateSmartFetchDataByKeySQL(TSmartFetchInfo* smartFetchInfo, TKyParamsInfo* paramsInfo,
                                        PItemHeader firstItem, Integer rowCount) override;
  // Splits the statement around its WHERE condition into the info's SqlBeforeWhere and
  // SqlAfterWhere, moving the occurrences of the part after it to the footer.
  void PrepareSmartFetchDataByKeySQL(const String& sql, TSmartFetchInfo* smartFetchInfo) override;

  // ---- Hooks of an edition ----
  virtual void Clear();
  virtual bool FieldIsNull(TNxFieldDesc* field, bool old, TData* data, Pointer oldRecBuf, Pointer newRecBuf);
  virtual bool FieldIsNull(TNxFieldDesc* field, bool old);
  virtual bool FieldModified(TNxFieldDesc* field, TData* data, Pointer oldRecBuf, Pointer newRecBuf);
  virtual bool FieldModified(TNxFieldDesc* field);
  virtual String GetFullTableName(TNxFieldDesc* field);
  // "_" + name; DecodeFieldIndex is its inverse.
  virtual String GenerateIndexName(const String& name);
  virtual Integer MaxIdentLength() { return 0x7FFFFFFF; }
  virtual Char ParamPrefix() { return u':'; }
  virtual bool IsSubstituteParamName() { return FSubstituteParamName; }
  virtual String SubstitutedParamName(TKyParamsInfo*) { return u"?"; }
  virtual void AddParam(TKyParamsInfo* paramsInfo, WideStringBuilder* sb, TNxFieldDesc* field,
                        _TStatementType statementType, TParamDirection paramType, Integer index, bool old,
                        bool allowDuplicates);
  virtual void AddFieldToInsertSQL(TKyParamsInfo* paramsInfo, TNxFieldDesc* field, Integer index);
  virtual void AddFieldToUpdateSQL(TKyParamsInfo* paramsInfo, TNxFieldDesc* field, bool modifiedFieldsOnly,
                                   Integer index);
  virtual void AddFieldToRefreshSQL(TNxFieldDesc* field);
  // Tests the field for equality with its value, or for null (GetWriteCondition relies on it).
  virtual void AddFieldToCondition(TKyParamsInfo* paramsInfo, WideStringBuilder* sb, TNxFieldDesc* field,
                                   _TStatementType statementType, Integer index);
  // The header: the keywords, the table's name, the tail.
  void AppendStatementHead(const char16_t* keywords, const char16_t* tail);
  virtual void GenerateInsertSQL(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                 bool modifiedFieldsOnly, Integer index);
  virtual void GenerateUpdateSQL(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                 bool modifiedFieldsOnly, Integer index);
  virtual void GenerateDeleteSQL(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields, Integer index);
  // Writes nothing here; an edition writes its lock statement.
  virtual void GenerateLockSQL(TKyParamsInfo*, const TKeyAndDataFields&, Integer) {}
  virtual void GenerateRefreshSQLSelectPart(const TKeyAndDataFields& fields);
  virtual void GenerateRefreshSQLFromPart();
  virtual void GenerateRefreshSQL(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields);
  virtual void GenerateRefreshQuickSQL(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields);
  virtual void GenerateRefreshCheckDeletedSQL(const TKeyAndDataFields& fields);
  // The key fields, else the identity field, else every data field that is no blob; raises
  // "Key fields not found" when none is left.
  virtual void GenerateConditions(TKyParamsInfo* paramsInfo, WideStringBuilder* sb, _TStatementType statementType,
                                  const TKeyAndDataFields& fields, Integer index);
  // The number after "_" in a name of GenerateIndexName; -1 for any other name.
  virtual Integer DecodeFieldIndex(const String& fieldName);
  // The statement of that kind for the current record of the record set; empty when the record
  // set has no updating table (or an UPDATE has nothing to set). index is the statement's
  // number in a batch, -1 outside one.
  virtual String GenerateSQL(TKyParamsInfo* paramsInfo, _TStatementType statementType, bool modifiedFieldsOnly,
                             Integer index);

  // ---- Operations that are not virtual ----
  // The statement of that kind over the given table and fields (also for design-time editors).
  String GenerateSQLforUpdTable(TKyParamsInfo* paramsInfo, TNxTableInfo* tableInfo, const TKeyAndDataFields& fields,
                                _TStatementType statementType, bool modifiedFieldsOnly, Integer index);
  // Also takes the record set's command; nullptr leaves the command as it is.
  void SetIRecordSet(TNxRecordSet* value);
  TNxRecordSet* GetIRecordSet() const { return FIRecordSet; }
  TNxConnection* GetIConnection() const;
  TSQLInfo* SQLInfo() const;
  TSQLParserClass GetParserClass() const;
  bool GetFullRefresh() const;
  bool GetQuoteNames() const;
  String QuoteName(const String& name) const;
  bool CachedUpdates() const;
  bool InCacheProcessing() const;
  Pointer GetOldRecBuf();
  Pointer GetNewRecBuf();
  String AssembleSB() const;
  bool FieldIsChanged(TNxFieldDesc* field);
  bool BlobModified(TNxFieldDesc* field, TData* data, Pointer oldRecBuf, Pointer newRecBuf);
  // The field's quoted name, with its table (or alias) in front for a refresh of a statement
  // over several tables.
  String GetActualFieldName(TNxFieldDesc* field, bool isRefresh) const;
  static String IndexedPrefix() { return u"P_"; }
  // The characters before the occurrence's builder in the assembled text.
  Integer GetParamOffset(TKyParamInfo* paramInfo) const;
  // A marker with an engine parameter of the field's type behind it.
  TParamDesc* AddParamDesc(TKyParamsInfo* paramsInfo, WideStringBuilder* sb, TNxFieldDesc* field,
                           _TStatementType statementType, TParamDirection paramType, Integer index);
  // Scans to the main SELECT (the one after a WITH list) and its FROM, blanks kept and comments
  // skipped: the position after SELECT and the one where FROM starts; false when either is
  // missing. The parser then stands after FROM.
  bool FindSelectList(TSQLParser& parser, std::size_t& selectEnd, std::size_t& fromStart) const;
  String SQLGetFrom(const String& sql) const;
  String SQLGetWhere(const String& sql) const;
  String SQLAddWhere(const String& sql, const String& condition) const;
  String SQLSetOrderBy(const String& sql, const String& fields) const;
  void GenerateFullRefreshSQL();

  TSQLGeneratorService* GetService() const { return FService; }
  TNxCommand* GetICommand() const { return FICommand; }
  TNxRecordSet* GetIUpdateRecordSet() const { return FIUpdateRecordSet; }
  void SetIUpdateRecordSet(TNxRecordSet* value) { FIUpdateRecordSet = value; }
  TNxTableInfo* GetTableInfo() const { return FTableInfo; }
  const String& GetKeySequence() const { return FKeySequence; }
  void SetKeySequence(const String& value) { FKeySequence = value; }
  bool GetDesignMode() const { return FDesignMode; }
  void SetDesignMode(bool value) { FDesignMode = value; }
  bool GetDMLRefresh() const { return FDMLRefresh; }
  void SetDMLRefresh(bool value) { FDMLRefresh = value; }
  void SetSubstituteParamName(bool value) { FSubstituteParamName = value; }
  // The aliases of encrypted fields in the last refresh select, each preceded by ";".
  const String& GetRefreshSQLFields() const { return FRefreshSQLFields; }
  bool GetIsUsedIndexNameForFields() const { return FIsUsedIndexNameForFields; }
  // The last GenerateSQL gave the kept statement, with its occurrences.
  bool GetTookKeptStatement() const { return FTookKeptStatement; }
  // The condition of the last statement written (or kept) when it was the base's UPDATE or
  // DELETE; empty Columns after any other statement, or when an edition wrote the condition.
  const TWriteCondition& GetWriteCondition() const { return FWriteCondition; }
  // Whether the kept statement, which the last GenerateSQL gave (generated or taken), serves the
  // record in hand too. For a caller that vouches that nothing but the record changed since that
  // GenerateSQL (the record set, its fields and their names, the settings a statement reads, the
  // occurrences it gave): only the record's nulls and modified fields are read again.
  bool TakeKeptStatementAgain(_TStatementType statementType, bool modifiedFieldsOnly, Integer index);

protected:
  // The table being written, as written into the text; normalized again only when the table's
  // name, the dialect or the quote setting differ from the last statement's.
  const String& TableName() const;
  // The same with the dialect (its object and class) and the quote setting read already.
  const String& TableName(TSQLInfo* info, const TMetaClass* infoClass, bool quoted) const;
  // A table name as written into the text.
  String NormalizedTableName(const String& name) const;
  // The select list of a statement over the key (and further) fields: names, with their field
  // name as alias when the column is named otherwise.
  void AddKeySelectItem(TNxFieldDesc* field, bool toFooter);
  // The position of the field in the record set's field list, from 0.
  Integer FieldPosition(TNxFieldDesc* field) const;
  // Walks the fields after an object field: whether its children answer `test`, as the field
  // tests do for object types.
  template <class Test> bool ChildrenAnswer(TNxFieldDesc* field, bool stopOnAnswer, Test test);
  TStatementSettings ReadStatementSettings(_TStatementType statementType, bool modifiedFieldsOnly, Integer index);
  // Walks the fields' names (`name`) and the record's answers (`answer`) of the shape in their
  // order; a false from either ends the walk, and the walk answers whether none did.
  template <class Name, class Answer>
  bool WalkStatementShape(const TFieldDescArray& keys, const TFieldDescArray& data,
                          const TStatementSettings& settings, Name name, Answer answer);
  // The kept statement's occurrences into paramsInfo, when its shape is the statement's; FTableInfo
  // is the statement's table.
  bool TakeKeptStatement(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                         const TStatementSettings& settings);
  // paramsInfo holds the kept occurrences already, as the one the last statement went into does.
  bool HoldsKeptOccurrences(TKyParamsInfo* paramsInfo) const;
  // Keeps the statement just written, of the shape read before it was written.
  void KeepStatement(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields, const TStatementSettings& settings,
                     const String& text);

  TSQLGeneratorService* FService;  // owned
  TNxRecordSet* FIRecordSet = nullptr;
  TNxCommand* FICommand = nullptr;
  TNxRecordSet* FIUpdateRecordSet = nullptr;
  TNxTableInfo* FTableInfo = nullptr;
  String FKeySequence;
  WideStringBuilder* FHeaderSB;    // owned
  WideStringBuilder* FFldSB;       // owned
  WideStringBuilder* FMiddleSB;    // owned
  WideStringBuilder* FFldParamSB;  // owned
  WideStringBuilder* FCondSB;      // owned
  WideStringBuilder* FFooterSB;    // owned
  Pointer FOldRecBuf = nullptr;
  Pointer FNewRecBuf = nullptr;
  bool FDesignMode = false;
  bool FDMLRefresh = false;
  bool FSubstituteParamName = true;
  String FRefreshSQLFields;
  bool FIsUsedIndexNameForFields = false;
  // The key and data fields of the statement being generated, and whether they are in use.
  TKeyAndDataFields FFields;
  bool FFieldsInUse = false;
  // The last table name written: its source, the dialect and quote setting, and its text.
  mutable String FTableNameSource;
  mutable TSQLInfo* FTableNameSQLInfo = nullptr;
  mutable const TMetaClass* FTableNameSQLInfoClass = nullptr;
  mutable bool FTableNameQuoted = false;
  mutable String FTableNameText;
  // The kept statement: its shape, text and occurrences (FKept is false while none is kept).
  bool FKept = false;
  bool FTookKeptStatement = false;
  // The last GenerateSQL gave the kept statement, generated or taken (cleared by Clear).
  bool FGaveKeptStatement = false;
  TStatementShape FKeptShape;
  String FKeptText;
  TKyParamsInfo FKeptOccurrences;
  // The fields the last GenerateConditions named, and the write's condition (Clear empties both).
  TFieldDescArray FConditionFields;
  TWriteCondition FWriteCondition;
  // Takes the fields GenerateConditions named as the write's condition.
  void TakeWriteCondition();
};

using TKySQLGeneratorClass = TClassRef<TKySQLGenerator>;
