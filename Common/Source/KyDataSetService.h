// The service of an SQL dataset: it prepares the dataset's fields once the cursor is open
// (origins, auto-increment marks, default expressions, read-only flags, hidden fields, the
// key-generator field), answers the dataset's questions (may records be modified or deleted,
// the record count, the current schema), finds the columns of a unique index for the engine
// record set, and owns the dataset's SQL generator. TKySQLGeneratorService is the generator's
// view of the dataset.
//
// The core answers neutrally; an edition derives its service and overrides the marked hooks.
// A C++ constructor reaches only its own class's hooks, so an edition whose generator or updater
// class differs installs it from its own constructor (SetSQLGenerator, SetDataSetUpdater).
//
// Ownership: the dataset owns its service; the service owns its generator and, through
// TDataSetService, its updater. FDataSet and FUpdater hide the base's references with the typed
// ones; FUpdater is nil when the updater is not a TKyDataSetUpdater. The metadata reader of GetDBKeyList lives for the call.
//
// Index lookups build one restriction per line: a table or index name holding a line break is
// refused before anything runs, since it would be read as further restrictions.
//
// Threads: a service belongs to one dataset and runs on its thread.
#pragma once

#include "KyAccess.h"
#include "KySQLGenerator.h"

class TKyDataSetUpdater;
class TNxMetaData;

class TKySQLGeneratorService : public TSQLGeneratorService {
  PL_CLASS(TKySQLGeneratorService, TSQLGeneratorService)
public:
  TKySQLGeneratorService() = default;

  // A database error of the framework, naming no component.
  [[noreturn]] void RaiseError(const String& msg) override;
  Pointer GetOldRecBuf() override;
  Pointer GetNewRecBuf() override;
  bool BlobFieldModified(TNxFieldDesc* fieldDesc) override;
  TObject* GetFieldObject(TFieldDesc* fieldDesc) override;
  // The engine command of the component the updater runs; nil when there is none.
  TNxCommand* GetUpdateCommand() override;
  String GetDBKeyList(const String& tableName, const String& indexName) override;
  bool ParamExists(const String& name) override;
  String BaseSQL() override;
  String FinalSQL() override;
  String FilterSQL() override;

  // Set by the dataset's service when it installs a generator.
  TCustomKyDataSet* FDataSet = nullptr;
};

class TKyDataSetService : public TDataSetService {
  PL_CLASS(TKyDataSetService, TDataSetService)
public:
  explicit TKyDataSetService(TMemDataSet* dataSet);
  ~TKyDataSetService() override;

  // A TKyDataSetUpdater; the constructor installs it.
  void CreateDataSetUpdater() override;
  // Also takes the typed reference and hands the updater the dataset's check mode.
  void SetDataSetUpdater(TDataSetUpdater* value) override;
  // Reads the extended field information and sets the read-only flags once until
  // ClearFieldDescRefs, then does the base's work.
  void PreInitCursor() override;
  // The base, then "rs:basetable" for a column of a known table.
  void WriteFieldXMLAttributeType(TField* field, TFieldDesc* fieldDesc, const String& fieldAlias,
                                  XmlTextWriter* xmlWriter) override;
  // piKeySequence is the generator's key sequence name; other ids go to the base.
  bool SetProp(Integer prop, const Variant& value) override;
  bool GetProp(Integer prop, Variant& value) override;

  virtual void CreateSQLGenerator();
  // Frees the current generator and installs the new one (nil allowed).
  virtual void SetSQLGenerator(TKySQLGenerator* value);
  // After the cursor is open: options, origins, auto-increment marks, hidden fields and the
  // key-generator field.
  virtual void InitCursor();
  virtual void CloseCursor() {}
  virtual void InitFieldsOptions();
  // The updating table changed while open: the read-only flags as SetFieldsReadOnlyOld leaves
  // them, then the field options again.
  virtual void InitUpdatingTable();
  // Unless the dataset is read-only, with the SetFieldsReadOnly option: only the dataset fields
  // of the updating table's data fields stay writable.
  void SetFieldsReadOnlyOld();
  virtual void UpdateFieldsOptions();
  virtual void SetFieldOrigin(TField* field, TNxFieldDesc* fieldDesc);
  virtual void FillFieldsDefaultValues();
  virtual void SetFieldsReadOnly();
  virtual std::vector<TField*> DetectHiddenFields() { return {}; }
  // False for a read-only, unidirectional or cloned dataset; otherwise true with local update,
  // with cached updates and an OnUpdateRecord handler, or with an update object.
  virtual bool DetectCanModify();
  virtual bool DetectCanDelete() { return DetectCanModify(); }
  virtual Integer GetRecCount() { return 0; }
  virtual void BreakExec() {}
  virtual bool Executing() { return false; }
  virtual String GetCurrentSchema() { return String(); }
  virtual void InitMasterParams(TKyParams*) {}
  virtual void ResetTableKeyFields() {}
  // The columns of the first unique index the metadata returns for the table (and index name,
  // when given), separated by ";"; empty without a metadata reader. A name holding a line break
  // raises EKyError.
  virtual String GetDBKeyList(const String& tableName, const String& indexName);
  // Raises a plain Exception: "Operation is not supported by the database".
  virtual bool OpenNext();
  // The edition's metadata reader, owned by the caller; nil in the core.
  virtual TNxMetaData* CreateMetaData() { return nullptr; }
  // Whether a WHERE testing exactly these columns (as written) of the table, each for equality
  // or null, can find one row at most: its columns are a key of the table that the server
  // keeps unique and free of nulls. False when that is not known (the core's answer).
  virtual bool ConditionIsRowKey(const TWriteCondition&) { return false; }
  // An apply of the cache ended: what ConditionIsRowKey learned for it is read again next time.
  virtual void ApplyEnded() {}

  // The field descriptors the service read are stale: the next PreInitCursor reads them again.
  void ClearFieldDescRefs();
  // The key-generator field's new value, when the dataset has one.
  void SetKeyGeneratorValue(const Variant& value);
  TNxFieldDesc* GetIdentityField() const;
  TNxFieldDesc* GetKeyGeneratorField() const;
  // Hands the generator the dataset and its current record set (and the record set the
  // generator); called on every install and whenever the dataset binds a record set.
  void InitSQLGenerator();
  void FreeSQLGenerator();

  // Forwards to the dataset and its engine objects.
  bool IsAutoCommit() const { return FDataSet->GetAutoCommit(); }
  void SetAutoCommit(bool value) { FDataSet->SetAutoCommit(value); }
  bool IsDMLRefresh() const { return FDataSet->GetDMLRefresh(); }
  bool IsFetchAll() const { return FDataSet->GetFetchAll(); }
  void SetNeedAddRef(bool value) { FDataSet->FNeedAddRef = value; }
  TNxRecordSet* GetIRecordSet() const { return FDataSet->GetIRecordSet(); }
  TNxCommand* GetICommand() const { return FDataSet->GetICommand(); }
  // Nil without an engine command.
  TNxConnection* GetIConnection() const {
    TNxCommand* command = FDataSet->GetICommand();
    return command ? command->GetConnection() : nullptr;
  }
  void CheckIRecordSet() { FDataSet->CheckIRecordSet(); }
  void BeginConnection() { FDataSet->BeginConnection(true); }
  TCustomKyConnection* UsedConnection() const { return FDataSet->UsedConnection(); }
  void EndConnection() { FDataSet->EndConnection(); }

  TCustomKyDataSet* GetKyDataSet() const { return FDataSet; }
  TKySQLGenerator* GetSQLGenerator() const { return FSQLGenerator; }
  TKyDataSetUpdater* GetKyUpdater() const { return FUpdater; }
  bool GetIsAnyFieldCanBeModified() const { return FIsAnyFieldCanBeModified; }

protected:
  TCustomKyDataSet* FDataSet;
  TKyDataSetUpdater* FUpdater = nullptr;    // the base's updater, typed; not owned here
  TKySQLGenerator* FSQLGenerator = nullptr;  // owned
  bool FFieldsExtInited = false;
  bool FIsAnyFieldCanBeModified = false;
};
