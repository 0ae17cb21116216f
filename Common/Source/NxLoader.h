// The engine side of bulk loading: the loader component names a table and its columns, prepares
// the loader, puts the values row by row (rows from 1, columns from 0) and finishes. TNxLoader
// keeps the columns, the row bookkeeping and the checks and finds the columns of a table;
// TNxSimpleLoader inserts each row with one prepared INSERT through an engine command. An
// edition may derive a faster loader of its own from TNxLoader.
//
// The table name comes from the application: every statement writes it normalised by the
// connection's dialect, so that it always stands as one (possibly qualified) identifier.
//
// Ownership: a loader owns its columns; the simple loader owns its command, which is made on
// first use because a base constructor cannot reach the edition's CreateCommand. The connection
// and transaction belong to the component.
#pragma once

#include <functional>
#include <vector>

#include "NxAccess.h"
#include "NxTypes.h"
#include "PlVariant.h"

class TNxLoaderColumn : public TObject {
  PL_CLASS(TNxLoaderColumn, TObject)
  PL_CONSTRUCTOR(TNxLoaderColumn)
public:
  TNxLoaderColumn() = default;

  // Stores the data type; editions adjust the sizes to it.
  virtual void UpdateDataType(Word value) { FDataType = value; }

  Integer GetActualFieldNo() const { return FActualFieldNo; }
  void SetActualFieldNo(Integer value) { FActualFieldNo = value; }
  const String& GetName() const { return FName; }
  void SetName(const String& value) { FName = value; }
  Word GetDataType() const { return FDataType; }
  void SetDataType(Word value) { UpdateDataType(value); }
  Word GetSubDataType() const { return FSubDataType; }
  void SetSubDataType(Word value) { FSubDataType = value; }
  Integer GetSize() const { return FSize; }
  void SetSize(Integer value) { FSize = value; }
  Integer GetDataSize() const { return FDataSize; }
  void SetDataSize(Integer value) { FDataSize = value; }
  Integer GetPrecision() const { return FPrecision; }
  void SetPrecision(Integer value) { FPrecision = value; }
  Integer GetScale() const { return FScale; }
  void SetScale(Integer value) { FScale = value; }

protected:
  Integer FActualFieldNo = -1;  // position in the table's result set
  String FName;
  Word FDataType = dtUnknown;
  Word FSubDataType = 0;
  Integer FSize = 0;
  Integer FDataSize = 0;
  Integer FPrecision = 0;
  Integer FScale = 0;
};

using TNxLoaderColumnClass = TClassRef<TNxLoaderColumn>;

// The owning list of a loader's columns.
class TNxLoaderColumns : public TNxObjectList {
  PL_CLASS(TNxLoaderColumns, TNxObjectList)
public:
  TNxLoaderColumn* GetColumn(Integer index) const { return static_cast<TNxLoaderColumn*>(Get(index)); }
  // The old column is freed.
  void SetColumn(Integer index, TNxLoaderColumn* value) { Put(index, value); }
  // The first column of that name ignoring case; -1 when none.
  Integer GetColumnIndexByName(const String& name) const;
  TNxLoaderColumn* FindColumnByName(const String& name) const;
  // Raises "Invalid column name" when none.
  TNxLoaderColumn* GetColumnByName(const String& name) const;
};

class TNxLoader : public TObject {
  PL_CLASS(TNxLoader, TObject)
  PL_CONSTRUCTOR(TNxLoader)
public:
  TNxLoader();
  ~TNxLoader() override;

  virtual void SetConnection(TNxConnection* value) { FConnection = value; }
  virtual void SetTransaction(TNxTransaction* value) { FTransaction = value; }
  // Name, position and types; precision and scale for the numeric types, sizes for the rest.
  virtual void FillColumn(TNxLoaderColumn* column, TFieldDesc* field);
  virtual void DoPrepare() {}
  virtual void DoPutColumnData(Integer, Integer, const Variant&) {}
  virtual bool IsPutColumnDataAllowed() { return true; }
  // piQuoteNames and piUseBlankValues.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);
  virtual TNxLoaderColumnClass GetColumnClass() { return TNxLoaderColumnClass::Of<TNxLoaderColumn>(); }
  // Checks the table name, resets the rows and prepares the edition's side.
  virtual void Prepare();
  // The count is a hint for editions.
  virtual void Prepare(Integer recordCount);
  // Forgets the rows, and the references taken for a row not sent.
  virtual void Reset();
  virtual void DoLoad() {}
  virtual void Finish() {}
  // Puts a value for column `col` (from 0) of row `row` (from 1): the current row may be
  // revisited and the next one started, nothing else.
  virtual void PutColumnData(Integer col, Integer row, const Variant& value);

  // The columns of the table, from "SELECT * FROM" the table; read-only fields are skipped
  // while SkipReadOnlyFieldDescs is set.
  void CreateColumns();
  // Columns without a position take the position of the table's field of the same name.
  void CheckColumnsInfo();
  // Raises "TableName must be defined" for a name of blanks only.
  void CheckTableName();
  // Forgets the row being filled when it has not been sent.
  void DiscardRow();
  // Takes one reference of the shared object a value carries (a by-reference variant) for the
  // pending row; it is released once the row is sent.
  void DoAddObjectRef(const Variant& value);
  // Releases one reference of the shared object a value carries.
  void DoReleaseObjectRef(const Variant& value);

  TNxConnection* GetConnection() const { return FConnection; }
  TNxTransaction* GetTransaction() const { return FTransaction; }
  const String& GetTableName() const { return FTableName; }
  void SetTableName(const String& value) { FTableName = value; }
  TNxLoaderColumns* GetColumns() const { return FColumns; }
  Integer GetLastRow() const { return FLastRow; }
  Integer GetLoadedRows() const { return FLoadedRows; }
  bool GetSkipReadOnlyFieldDescs() const { return FSkipReadOnlyFieldDescs; }
  void SetSkipReadOnlyFieldDescs(bool value) { FSkipReadOnlyFieldDescs = value; }

protected:
  // The checks of PutColumnData, made before anything is sent or changed: a refused put sends
  // and changes nothing.
  void CheckPutColumnData(Integer col, Integer row);
  // Opens "SELECT * FROM" the table in a record set of the connection's class, hands it to
  // `visit` and frees it.
  void ReadTableFields(const std::function<void(TNxRecordSet*)>& visit);
  // The table name as the statements write it.
  String QuotedTableName(TSQLInfo* sqlInfo) const;
  // Releases exactly the references DoAddObjectRef took since the last release.
  void ReleaseObjectRefs();

  TNxConnection* FConnection = nullptr;    // not owned
  TNxTransaction* FTransaction = nullptr;  // not owned
  String FTableName;
  TNxLoaderColumns* FColumns;  // owned
  Integer FLastRow = -1;       // 0-based row being put
  Integer FLoadedRows = 0;     // rows sent to the server
  bool FSkipReadOnlyFieldDescs = true;
  bool FQuoteNames = false;
  bool FUseBlankValues = true;

private:
  std::vector<TSharedObject*> FHeldObjects;  // one reference each, taken for the pending row
};

using TNxLoaderClass = TClassRef<TNxLoader>;

// Inserts every row with one execution of a prepared "INSERT INTO T(A,B) VALUES (?,?)", the
// parameters in column order. A row is sent when the next one is started or at DoLoad; a row
// whose INSERT fails stays pending.
//
// References: each shared object put for a row is held by the loader until that row is sent
// (and by the parameter as long as it carries it); exactly the references taken for a row are
// released after it, so a value repeated into the next row (blank values off) or put twice
// keeps the count balanced.
class TNxSimpleLoader : public TNxLoader {
  PL_CLASS(TNxSimpleLoader, TNxLoader)
public:
  TNxSimpleLoader() = default;
  ~TNxSimpleLoader() override;

  // Creates the edition's command and stores it in FCommand.
  virtual void CreateCommand() = 0;
  // Executes the pending row.
  virtual void DoLoadRow();

  void DoPrepare() override;
  void DoPutColumnData(Integer col, Integer row, const Variant& value) override;
  // Once the INSERT text is set.
  bool IsPutColumnDataAllowed() override;
  void Reset() override;
  void DoLoad() override;
  void Finish() override;
  void PutColumnData(Integer col, Integer row, const Variant& value) override;

  // The command, made on first use with parameter scanning off.
  TNxCommand* GetCommand();

protected:
  // Releases the row's references; with blank values every parameter becomes null.
  void DoAfterLoadRow();

  TNxCommand* FCommand = nullptr;  // owned
};
