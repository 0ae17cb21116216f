// The bulk loader component: loads many rows into one table through an engine loader of the
// edition's class. The application names the table, may describe the columns, and supplies the
// rows from OnPutData (calling PutColumnData for each value), from OnGetColumnData (asked for
// each column of each row), or from any dataset (LoadFromDataSet).
//
// Columns: TKyColumns holds the component's description of the table's columns. It is rebuilt
// from the table when the table name changes on a connected loader, unless a column was added
// outside the loader's own rebuilds (by the application or a form file); a Load without columns
// reads them from the table first. Columns made from a dataset's fields skip read-only fields.
//
// Ownership: the component owns its columns, options and engine loader (made on first need and
// kept between loads, replaced when the edition's class differs). The connection and the
// transaction are not owned; each is free-notified.
//
// A failed load still finishes the engine loader, stops the wait cursor, puts the source dataset
// back where it was and releases the connection and transaction use; the error that stopped it
// propagates, and GetLoadedRows tells how many rows reached the table before it (what was sent
// in the open transaction is committed or rolled back as that transaction decides; a loader with
// AutoCommit commits only after a load that succeeded).
#pragma once

#include <functional>

#include "KyAccess.h"
#include "NxLoader.h"
#include "NxMemDS.h"
#include "PlCollections.h"

class TKyLoader;

enum TKyColumnDataType : Byte { ctString, ctDate, ctInteger, ctUInteger, ctFloat };

// One column of the loader: a name and the framework's field type.
class TKyColumn : public TCollectionItem {
  PL_CLASS(TKyColumn, TCollectionItem)
  PL_PUBLISHED(TKyColumn)
public:
  explicit TKyColumn(TCollection* collection) : TCollectionItem(collection) {}

  // The kind of value, from the field type (ctString for any type without one of its own).
  virtual TKyColumnDataType GetDataType();
  // Sets the field type that stands for the kind.
  virtual void SetDataType(TKyColumnDataType value);
  virtual void SetFieldType(TFieldType value) { FFieldType = value; }

  const String& GetName() const { return FName; }
  void SetName(const String& value) { FName = value; }
  TFieldType GetFieldType() const { return FFieldType; }
  String GetDisplayName() override { return FName; }

protected:
  void AssignTo(TPersistent* dest) override;

  String FName;
  TFieldType FFieldType = ftString;
};

using TKyColumnClass = TClassRef<TKyColumn>;

// The loader's columns. A column that enters while the loader is not rebuilding them marks the
// list as changed by the user, which stops automatic rebuilds until the loader rebuilds or
// clears them.
class TKyColumns : public TOwnedCollection {
  PL_CLASS(TKyColumns, TOwnedCollection)
public:
  TKyColumns(TKyLoader* owner, TKyColumnClass itemClass);

  TKyColumn* GetItems(Integer index) const { return static_cast<TKyColumn*>(TCollection::GetItems(index)); }
  void SetItems(Integer index, TKyColumn* value) { TCollection::SetItems(index, value); }
  TKyColumn* Add() { return static_cast<TKyColumn*>(TCollection::Add()); }

  bool GetChangedByUser() const { return FChangedByUser; }
  bool GetCreatedFromFields() const { return FCreatedFromFields; }

protected:
  void Notify(TCollectionItem* item, TCollectionNotification action) override;

private:
  friend class TKyLoader;
  bool FInCreation = false;
  bool FChangedByUser = false;
  bool FCreatedFromFields = false;
};

class TKyLoaderOptions : public TPersistent {
  PL_CLASS(TKyLoaderOptions, TPersistent)
  PL_PUBLISHED(TKyLoaderOptions)
public:
  explicit TKyLoaderOptions(TKyLoader* owner) : FOwner(owner) {}

  bool GetQuoteNames() const { return FQuoteNames; }
  void SetQuoteNames(bool value);
  bool GetUseBlankValues() const { return FUseBlankValues; }
  void SetUseBlankValues(bool value);

protected:
  void AssignTo(TPersistent* dest) override;
  // Pushes the setting to the owner's engine loader when it exists.
  void Push(Integer prop, const Variant& value);

  TKyLoader* FOwner;

private:
  bool FQuoteNames = false;
  bool FUseBlankValues = true;
};

using TKyPutDataEvent = TDelegate<void(TKyLoader* Sender)>;
using TGetColumnDataEvent =
    TDelegate<void(TObject* Sender, TKyColumn* Column, Integer Row, Variant& Value, bool& IsEOF)>;
using TLoaderProgressEvent = TDelegate<void(TObject* Sender, Integer Percent)>;

class TKyLoader : public TComponent {
  PL_CLASS(TKyLoader, TComponent)
public:
  explicit TKyLoader(TComponent* owner);
  ~TKyLoader() override;

  // A load whose rows come from OnPutData or OnGetColumnData.
  virtual void Load();
  // Every row of the dataset, from its first (a unidirectional dataset: from where it is).
  void LoadFromDataSet(TDataSet* dataSet);
  // The value of column `col` (from 0) in row `row` (from 1); called from OnPutData.
  virtual void PutColumnData(Integer col, Integer row, const Variant& value);
  // The column of that name, any letter case; "Column %s not found" when none.
  void PutColumnData(const String& colName, Integer row, const Variant& value);
  // Connects and rebuilds the columns from the table.
  void CreateColumns();

  TCustomKyConnection* GetConnection() const { return FConnection; }
  void SetConnection(TCustomKyConnection* value);
  const String& GetTableName() const { return FTableName; }
  void SetTableName(const String& value);
  TKyColumns* GetColumns() const { return FColumns; }
  void SetColumns(TKyColumns* value) { FColumns->Assign(value); }
  TKyLoaderOptions* GetOptions() const { return FOptions; }
  void SetOptions(TKyLoaderOptions* value) { FOptions->Assign(value); }
  bool GetAutoCommit() const { return FAutoCommit; }
  void SetAutoCommit(bool value) { FAutoCommit = value; }
  const TKyPutDataEvent& GetOnPutData() const { return FOnPutData; }
  void SetOnPutData(const TKyPutDataEvent& value) { FOnPutData = value; }
  const TGetColumnDataEvent& GetOnGetColumnData() const { return FOnGetColumnData; }
  void SetOnGetColumnData(const TGetColumnDataEvent& value) { FOnGetColumnData = value; }
  const TLoaderProgressEvent& GetOnProgress() const { return FOnLoaderProgress; }
  void SetOnProgress(const TLoaderProgressEvent& value) { FOnLoaderProgress = value; }
  // The engine loader, nil until first needed.
  TNxLoader* GetInternalLoader() const { return FILoader; }
  // Rows the last load sent to the server (while a load runs: those the one before sent).
  Integer GetLoadedRows() const { return FLoadedRows; }
  bool IsColumnsStored() const { return FColumns->GetCount() > 0; }

  virtual TNxLoaderClass GetInternalLoaderClass();
  virtual void SetInternalLoader(TNxLoader* value);
  virtual TKyColumnClass GetColumnClass() { return TKyColumnClass::Of<TKyColumn>(); }
  virtual TFieldTypeMapClass GetFieldTypeMapClass();
  virtual TKyTransaction* GetTransaction() { return FTransaction; }
  virtual void SetTransaction(TKyTransaction* value);
  virtual TCustomKyConnection* UsedConnection() { return FConnection; }
  virtual TKyTransaction* UsedTransaction();

protected:
  friend class TKyLoaderUtils;
  friend class TKyLoaderOptions;

  void AssignTo(TPersistent* dest) override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  virtual void BeginConnection();
  virtual void EndConnection();
  virtual void CommitData();
  virtual void InternalPutData();
  virtual void PutData();
  virtual void CreateColumnByField(TField* field, TKyColumn* column);
  virtual bool NeedRecreateColumns() { return false; }
  virtual void ReadColumn(TKyColumn* column, TNxLoaderColumn* engineColumn);
  virtual void WriteColumn(TKyColumn* column, TNxLoaderColumn* engineColumn);
  virtual TKyLoaderOptions* CreateOptions() { return new TKyLoaderOptions(this); }
  void DoLoaderProgress(Integer percent);

  // Called by the edition's constructor: a base constructor cannot reach CreateOptions or
  // GetColumnClass of the edition.
  void RecreateOptionsAndColumns();
  // Replaces the engine loader when it is missing or of another class.
  void CheckInternalLoader();
  void WriteColumns();
  // Clears the columns and fills them anew as the loader's own rebuild.
  void RebuildColumns(bool fromFields, const std::function<void()>& fill);
  void ReadColumns();
  void CreateColumnsByFields(TFields* fields);

  String FTableName;
  TKyPutDataEvent FOnPutData;
  TGetColumnDataEvent FOnGetColumnData;
  TKyLoaderOptions* FOptions;     // owned
  TNxLoader* FILoader = nullptr;  // owned
  TKyColumns* FColumns;           // owned
  TCustomKyConnection* FConnection = nullptr;
  TKyTransaction* FTransaction = nullptr;
  bool FAutoCommit = true;
  bool FDesignCreate = false;
  TLoaderProgressEvent FOnLoaderProgress;
  Integer FLoadedRows = 0;
};

// The loader's protected state for other units and the design-time libraries.
class TKyLoaderUtils {
public:
  TKyLoaderUtils() = delete;
  static bool GetDesignCreate(TKyLoader* obj) { return obj->FDesignCreate; }
  static void SetDesignCreate(TKyLoader* obj, bool value) { obj->FDesignCreate = value; }
  static TCustomKyConnection* UsedConnection(TKyLoader* obj) { return obj->UsedConnection(); }
  static TKyTransaction* GetTransaction(TKyLoader* obj) { return obj->GetTransaction(); }
  static void SetTransaction(TKyLoader* obj, TKyTransaction* value) { obj->SetTransaction(value); }
  // The explicitly assigned transaction.
  static TKyTransaction* GetFTransaction(TKyLoader* obj) { return obj->FTransaction; }
  static void SetAutoCommit(TKyLoader* obj, bool value) { obj->FAutoCommit = value; }
};
