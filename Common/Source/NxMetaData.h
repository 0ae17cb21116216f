// The engine side of the metadata component: a request (a kind name such as "tables" plus a
// name=value list of restrictions) is answered with an in-memory record set whose columns have a
// fixed layout per kind. The core serves the kinds list and the restrictions list itself and
// gives editions the helpers to build layouts, copy rows and write restriction conditions; an
// edition supplies the record set that runs its catalogue queries and the readers of the kinds.
//
// Ownership: a TNxMetaData owns its result record set, the edition's record set and the two
// record cursors over them. The result handed back by GetMetaData is the reader's own record
// set (or one the edition names), valid until the next request or the reader's destruction.
// The edition's record set is made on first use, because a base constructor cannot reach the
// edition's CreateRecordSet.
//
// Restriction values come from the application. A line that holds a line break is refused
// before anything runs, since written back as text it would be read as further restrictions.
// AddWhere writes values only as string literals and column names only as identifiers.
#pragma once

#include <vector>

#include "NxAccess.h"
#include "NxMemData.h"
#include "PlStringList.h"
#include "PlVariant.h"

// A record cursor over a TData: one record buffer (owned) that records are read into and built
// in. A buffer whose complex fields were created and not yet appended releases them when it is
// reused or freed, so a failed row leaks nothing.
class TDataHelper : public TObject {
  PL_CLASS(TDataHelper, TObject)
public:
  explicit TDataHelper(TData* data) : FData(data) {}
  ~TDataHelper() override;

  // Frees any previous buffer, then allocates one of the data object's record size.
  void AllocBuffer();
  void FreeBuffer();
  // An empty record; complex fields (blobs included) are created in it.
  void InitRecord();
  void AppendRecord();
  // Reads the next record into the buffer; false at the end.
  bool NextRecord();
  // Field numbers count from 1.
  Variant GetFieldValue(Integer fieldNo);
  void SetFieldValue(Integer fieldNo, const Variant& value);

  TData* GetData() const { return FData; }
  Pointer GetRecBuf() const { return FRecBuf; }

private:
  void ReleasePendingFields();

  TData* FData;               // not owned
  Pointer FRecBuf = nullptr;  // owned
  bool FPendingComplexFields = false;
};

class TNxMetaData : public TObject {
  PL_CLASS(TNxMetaData, TObject)
  PL_CONSTRUCTOR(TNxMetaData)
public:
  TNxMetaData();
  ~TNxMetaData() override;

  // The edition's record set, new and owned by the caller.
  virtual TNxRecordSet* CreateRecordSet() = 0;
  // Dispatches on the (trimmed, lower-case) kind; an unknown kind raises
  // "Unsupported metadata kind".
  virtual TData* InternalGetMetaData(const String& kind, TStrings* restrictions);
  virtual void CreateMetaDataKindsFields();
  // Clears the list, adds the kinds and sorts it.
  virtual void InternalGetMetaDataKindsList(TStringList* list);
  virtual TData* GetMetaDataKinds();
  virtual void CreateRestrictionsFields();
  // Clears the list and adds the restriction names of the (lower-case) kind; none for a kind
  // without restrictions or an unknown one.
  virtual void InternalGetRestrictionsList(TStrings* list, const String& kind);
  // Restrictions of the kind named by "METADATA_NAME" (the older "METAINFO_NAME" when that is
  // empty), or of every kind of the kinds list.
  virtual TData* GetRestrictions(TStrings* restrictions);
  virtual void CreateTablesFields();
  virtual TData* GetTables(TStrings* restrictions) = 0;
  virtual void CreateColumnsFields();
  virtual TData* GetColumns(TStrings* restrictions) = 0;
  virtual void CreateProceduresFields();
  virtual TData* GetProcedures(TStrings* restrictions) = 0;
  virtual void CreateProcedureParametersFields();
  virtual TData* GetProcedureParameters(TStrings* restrictions) = 0;
  virtual void CreateIndexesFields();
  virtual TData* GetIndexes(TStrings* restrictions) = 0;
  virtual void CreateIndexColumnsFields();
  virtual TData* GetIndexColumns(TStrings* restrictions) = 0;
  virtual void CreateConstraintsFields();
  virtual TData* GetConstraints(TStrings* restrictions) = 0;
  virtual void CreateConstraintColumnsFields();
  // The readers below raise "Unsupported metadata kind" unless an edition serves the kind.
  virtual TData* GetConstraintColumns(TStrings* restrictions);
  virtual TData* GetDatabases(TStrings* restrictions);
  virtual void CreateDatabasesFields();
  virtual TData* GetDataTypes(TStrings* restrictions);
  virtual TData* GetUsers(TStrings* restrictions);
  virtual TData* GetRoles(TStrings* restrictions);
  virtual TData* GetUDTs(TStrings* restrictions);
  virtual TData* GetPackages(TStrings* restrictions);
  // Closes both record sets, binds the edition's one to the connection and transaction and
  // answers the request. Raises before anything runs when a restriction holds a line break.
  virtual TData* GetMetaData(TNxConnection* connection, TNxTransaction* transaction, const String& kind,
                             TStrings* restrictions);

  // Raises naming the restriction when a line holds a line break.
  static void CheckRestrictionLines(TStrings* restrictions);
  void GetMetaDataKindsList(TStrings* list);
  void GetRestrictionsList(TStrings* list, const String& kind);

  TMemData* GetMemData() const { return FMemData; }
  TDataHelper* GetMemDataHelper() const { return FMemDataHelper; }
  // Made on first use: map rules off, fetch-all on, flat buffers off.
  TNxRecordSet* GetRecordSet();
  TDataHelper* GetRecordSetHelper();

protected:
  // ---- Helpers of the editions' readers ----
  // Appends a column to the result layout, numbered by its position from 1. The slot size is
  // the record store's for the type and length; a positive length becomes the field length.
  void AddField(const String& name, Word dataType, Integer length);
  // Result field DestFields[i] := source field SourceFields[i] (numbers from 1), through the
  // two cursors.
  void CopyRecord(const std::vector<Integer>& sourceFields, const std::vector<Integer>& destFields);
  // One flag per entry of AllTypes: whether the comma list names it (ignoring case); all set for
  // an empty list.
  std::vector<bool> ParseTypes(const String& objectTypes, const std::vector<String>& allTypes);
  // The comma list's parts, trimmed and upper-cased, sorted without duplicates; one empty string
  // when it names none.
  void ParseTypes(const String& objectTypes, TStringList* typesList);
  // Appends "Name <op> 'value'" (or "Name IS NULL" for an empty value with addEmpty) to the
  // condition, after " AND " when it holds one already. The value is normalised by the
  // dialect (unquoted) and written as a string literal; the name is written as an identifier,
  // quoted where it needs it. FOperator must be one of the comparison operators
  // =, <>, <, <=, >, >= and LIKE.
  void AddWhere(String& whereClause, const String& name, const String& value, bool addEmpty);

  TMemData* FMemData;                       // owned
  TDataHelper* FMemDataHelper;              // owned
  TNxRecordSet* FRecordSet = nullptr;       // owned, made on first use
  TDataHelper* FRecordSetHelper = nullptr;  // owned, made with FRecordSet
  String FOperator = u"=";

public:
  // One result column: name, data type and length (-1 for none).
  struct TColumnSpec {
    const char16_t* Name;
    Word DataType;
    Integer Length;
  };

protected:
  // Clears the layout, adds the columns and prepares the fields.
  void CreateLayout(const std::vector<TColumnSpec>& columns);

private:
  // Opens the result, gives its cursor a buffer and appends one record of the values per row.
  TData* FillRows(const std::vector<std::vector<String>>& rows);
};

using TNxMetaDataClass = TClassRef<TNxMetaData>;
