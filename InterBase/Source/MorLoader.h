// The edition's bulk loader component: the core loader with the edition's engine loader, its
// columns (with size, precision and scale), its field type map, and the options only InterBase
// and Firebird have: rows per batch and the insert mode (plain inserts or UPDATE OR INSERT).
// Older form files kept "RowsPerBatch" and "InsertMode" on the loader itself; they are read into
// the options and never written.
#pragma once

#include "KyLoader.h"
#include "MorAccess.h"

PL_ENUM_INFO(TMorInsertMode, imInsert, imUpdateOrInsert)

class TMorLoaderColumn : public TKyColumn {
  PL_CLASS(TMorLoaderColumn, TKyColumn)
  PL_PUBLISHED(TMorLoaderColumn)
public:
  explicit TMorLoaderColumn(TCollection* collection) : TKyColumn(collection) {}

  Integer GetSize() const { return FSize; }
  void SetSize(Integer value) { FSize = value; }
  Integer GetPrecision() const { return FPrecision; }
  void SetPrecision(Integer value) { FPrecision = value; }
  Integer GetScale() const { return FScale; }
  void SetScale(Integer value) { FScale = value; }

protected:
  void AssignTo(TPersistent* dest) override;

private:
  Integer FSize = 0;
  Integer FPrecision = 0;
  Integer FScale = 0;
};

class TMorLoaderOptions : public TKyLoaderOptions {
  PL_CLASS(TMorLoaderOptions, TKyLoaderOptions)
  PL_PUBLISHED(TMorLoaderOptions)
public:
  explicit TMorLoaderOptions(TKyLoader* owner) : TKyLoaderOptions(owner) {}

  TMorInsertMode GetInsertMode() const { return FInsertMode; }
  void SetInsertMode(TMorInsertMode value);
  Integer GetRowsPerBatch() const { return FRowsPerBatch; }
  void SetRowsPerBatch(Integer value);

protected:
  void AssignTo(TPersistent* dest) override;

private:
  TMorInsertMode FInsertMode = imInsert;
  Integer FRowsPerBatch = 50;
};

class TMorLoader : public TKyLoader {
  PL_CLASS(TMorLoader, TKyLoader)
  PL_PUBLISHED(TMorLoader)
public:
  explicit TMorLoader(TComponent* owner);

  TNxLoaderClass GetInternalLoaderClass() override { return TNxLoaderClass::Of<TGDSLoader>(); }
  void SetInternalLoader(TNxLoader* value) override;
  TKyColumnClass GetColumnClass() override { return TKyColumnClass::Of<TMorLoaderColumn>(); }
  TFieldTypeMapClass GetFieldTypeMapClass() override { return &TMorFieldTypeMap::ClassInfo(); }
  // The assigned transaction, else the connection's default one.
  TKyTransaction* GetTransaction() override;

  TMorConnection* GetConnection() const { return static_cast<TMorConnection*>(TKyLoader::GetConnection()); }
  void SetConnection(TMorConnection* value) { TKyLoader::SetConnection(value); }
  TMorTransaction* GetMorTransaction() { return dynamic_cast<TMorTransaction*>(GetTransaction()); }
  void SetMorTransaction(TMorTransaction* value) { SetTransaction(value); }
  TMorLoaderOptions* GetOptions() const { return static_cast<TMorLoaderOptions*>(FOptions); }
  void SetOptions(TMorLoaderOptions* value) { FOptions->Assign(value); }
  Integer GetRowsPerBatch() const { return GetOptions()->GetRowsPerBatch(); }
  void SetRowsPerBatch(Integer value);
  TMorInsertMode GetInsertMode() const { return GetOptions()->GetInsertMode(); }
  void SetInsertMode(TMorInsertMode value);
  bool IsTransactionStored() const { return FTransaction != nullptr; }

protected:
  TKyLoaderOptions* CreateOptions() override { return new TMorLoaderOptions(this); }
  void CreateColumnByField(TField* field, TKyColumn* column) override;
  void ReadColumn(TKyColumn* column, TNxLoaderColumn* engineColumn) override;
  void WriteColumn(TKyColumn* column, TNxLoaderColumn* engineColumn) override;
  void DefineProperties(TFiler* filer) override;

private:
  void ReadRowsPerBatch(TReader* reader);
  void ReadInsertMode(TReader* reader);
};
