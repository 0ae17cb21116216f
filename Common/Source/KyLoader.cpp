// The bulk loader component, its columns and options.
#include "KyLoader.h"

#include <cmath>
#include <functional>
#include <memory>

#include "KyConsts.h"
#include "PlDbConsts.h"
#include "PlFinally.h"
#include "PlFormat.h"
#include "PlCollation.h"
#include "PlStrUtils.h"

// ---- TKyColumn ----

void TKyColumn::DeclarePublished(TPublishedOf<TKyColumn>& p) {
  p.Prop(u"Name", &TKyColumn::GetName, &TKyColumn::SetName);
  p.Prop(u"FieldType", &TKyColumn::GetFieldType, [](TKyColumn* c, TFieldType v) { c->SetFieldType(v); })
      .Default(ftString);
}

TKyColumnDataType TKyColumn::GetDataType() {
  switch (FFieldType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc: return ctInteger;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: return ctFloat;
    case ftDate:
    case ftTime:
    case ftDateTime: return ctDate;
    case ftLargeint: return ctUInteger;
    default: return ctString;
  }
}

void TKyColumn::SetDataType(TKyColumnDataType value) {
  switch (value) {
    case ctInteger: SetFieldType(ftInteger); break;
    case ctFloat: SetFieldType(ftFloat); break;
    case ctDate: SetFieldType(ftDateTime); break;
    case ctUInteger: SetFieldType(ftLargeint); break;
    default: SetFieldType(ftString); break;
  }
}

void TKyColumn::AssignTo(TPersistent* dest) {
  if (auto* column = dynamic_cast<TKyColumn*>(dest)) {
    column->FName = FName;
    column->SetFieldType(FFieldType);
    return;
  }
  TCollectionItem::AssignTo(dest);
}

// ---- TKyColumns ----

TKyColumns::TKyColumns(TKyLoader* owner, TKyColumnClass itemClass)
    : TOwnedCollection(owner, TClassRef<TCollectionItem>(*itemClass.Meta())) {
  SetPropName(u"Columns");
}

void TKyColumns::Notify(TCollectionItem* item, TCollectionNotification action) {
  TOwnedCollection::Notify(item, action);
  if (action == cnAdded && !FInCreation) FChangedByUser = true;
}

// ---- TKyLoaderOptions ----

void TKyLoaderOptions::DeclarePublished(TPublishedOf<TKyLoaderOptions>& p) {
  using O = TKyLoaderOptions;
  p.Prop(u"QuoteNames", &O::GetQuoteNames, &O::SetQuoteNames).Default(false);
  p.Prop(u"UseBlankValues", &O::GetUseBlankValues, &O::SetUseBlankValues).Default(true);
}

void TKyLoaderOptions::SetQuoteNames(bool value) {
  if (value == FQuoteNames) return;
  FQuoteNames = value;
  Push(piQuoteNames, value);
}

void TKyLoaderOptions::SetUseBlankValues(bool value) {
  if (value == FUseBlankValues) return;
  FUseBlankValues = value;
  Push(piUseBlankValues, value);
}

void TKyLoaderOptions::Push(Integer prop, const Variant& value) {
  if (FOwner && FOwner->FILoader) FOwner->FILoader->SetProp(prop, value);
}

void TKyLoaderOptions::AssignTo(TPersistent* dest) {
  if (auto* options = dynamic_cast<TKyLoaderOptions*>(dest)) {
    options->SetQuoteNames(FQuoteNames);
    options->SetUseBlankValues(FUseBlankValues);
    return;
  }
  TPersistent::AssignTo(dest);
}

// ---- TKyLoader ----

TKyLoader::TKyLoader(TComponent* owner) : TComponent(owner) {
  FColumns = new TKyColumns(this, GetColumnClass());
  FOptions = CreateOptions();
  FDesignCreate = GetComponentState().Contains(csDesigning);
}

TKyLoader::~TKyLoader() {
  delete FColumns;
  delete FILoader;
  delete FOptions;
}

void TKyLoader::RecreateOptionsAndColumns() {
  PL_ASSERT_MSG(FColumns->GetCount() == 0, "the columns are replaced before any exists");
  delete FColumns;
  FColumns = nullptr;
  FColumns = new TKyColumns(this, GetColumnClass());
  std::unique_ptr<TKyLoaderOptions> options(CreateOptions());
  options->Assign(FOptions);
  delete FOptions;
  FOptions = options.release();
}

TNxLoaderClass TKyLoader::GetInternalLoaderClass() {
  PL_ASSERT(false);
  return TNxLoaderClass::Of<TNxLoader>();
}

TFieldTypeMapClass TKyLoader::GetFieldTypeMapClass() {
  PL_ASSERT(false);
  return &TFieldTypeMap::ClassInfo();
}

void TKyLoader::SetInternalLoader(TNxLoader* value) {
  if (value == FILoader) return;
  delete FILoader;
  FILoader = value;
  if (!FILoader) return;
  FILoader->SetTableName(FTableName);
  FILoader->SetProp(piQuoteNames, FOptions->GetQuoteNames());
  FILoader->SetProp(piUseBlankValues, FOptions->GetUseBlankValues());
}

void TKyLoader::CheckInternalLoader() {
  const TNxLoaderClass loaderClass = GetInternalLoaderClass();
  if (FILoader && &FILoader->ClassType() == loaderClass.Meta()) return;
  delete FILoader;
  FILoader = nullptr;
  SetInternalLoader(loaderClass.Create());
}

void TKyLoader::SetConnection(TCustomKyConnection* value) {
  if (value == FConnection) return;
  if (FConnection) FConnection->RemoveFreeNotification(this);
  FConnection = value;
  if (FConnection) FConnection->FreeNotification(this);
}

void TKyLoader::SetTransaction(TKyTransaction* value) {
  if (value == FTransaction) return;
  if (FTransaction) FTransaction->RemoveFreeNotification(this);
  FTransaction = value;
  if (FTransaction) FTransaction->FreeNotification(this);
}

void TKyLoader::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == FConnection) FConnection = nullptr;
  if (component == FTransaction) FTransaction = nullptr;
}

void TKyLoader::Loaded() {
  TComponent::Loaded();
  FDesignCreate = false;
}

TKyTransaction* TKyLoader::UsedTransaction() {
  return TKyAccessUtils::UsedTransaction(UsedConnection(), GetTransaction());
}

void TKyLoader::SetTableName(const String& value) {
  if (value == FTableName) return;
  FTableName = value;
  if (FILoader) FILoader->SetTableName(value);
  if (GetComponentState().Contains(csLoading)) return;
  if (!FConnection || !FConnection->GetConnected() || FColumns->FChangedByUser) return;
  if (Trim(value).IsEmpty()) {
    FColumns->Clear();
    FColumns->FChangedByUser = false;
    FColumns->FCreatedFromFields = false;
  } else {
    CreateColumns();
  }
}

void TKyLoader::CreateColumns() {
  BeginConnection();
  auto end = Finally([this] { EndConnection(); });
  FILoader->CreateColumns();
  ReadColumns();
}

void TKyLoader::BeginConnection() {
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) throw Exception(SConnectionNotDefined);
  TKyAccessUtils::InternalConnect(connection);
  try {
    CheckInternalLoader();
    FILoader->SetConnection(TKyAccessUtils::GetIConnection(connection));
    if (TKyAccessUtils::IsMultipleTransactionsSupported(connection)) {
      TKyTransaction* transaction = UsedTransaction();
      if (!transaction) DatabaseError(STransactionNotAssigned);
      TKyAccessUtils::GainTransaction(transaction);
      FILoader->SetTransaction(TKyAccessUtils::GetITransaction(transaction));
    }
  } catch (...) {
    TKyAccessUtils::InternalDisconnect(connection);
    throw;
  }
}

void TKyLoader::EndConnection() {
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) return;
  if (TKyAccessUtils::IsMultipleTransactionsSupported(connection)) {
    if (TKyTransaction* transaction = UsedTransaction()) TKyAccessUtils::ReleaseTransaction(transaction);
  }
  TKyAccessUtils::InternalDisconnect(connection);
}

void TKyLoader::CommitData() {
  TKyAccessUtils::CommitComponentWork(UsedConnection(), UsedTransaction(), FAutoCommit);
}

namespace {

// The error of a failed load says what became of the rows it had sent. A transaction the
// application did not start and that holds no other uncommitted work holds only the load's
// rows: it is rolled back. Otherwise the rows stay in the open transaction, uncommitted, for the
// application to decide. Runs inside the catch of the error, before the connection use ends.
void ReportFailedLoad(TKyLoader* loader, Integer sent) {
  TCustomKyConnection* connection = loader->UsedConnection();
  if (!connection || !TKyAccessUtils::IsMultipleTransactionsSupported(connection)) return;
  TKyTransaction* transaction = loader->UsedTransaction();
  if (!transaction || !transaction->GetActive()) return;
  const bool loadOnly = !transaction->GetExplicitlyStarted() && transaction->GetUnCommitedStatementCount() == 0;
  if (loadOnly) {
    try {
      transaction->Rollback();
    } catch (...) {
      // The load's own error is the one to report.
    }
  }
  if (sent <= 0) return;
  try {
    throw;
  } catch (Exception& e) {
    e.SetMessage(Format(loadOnly ? SLoadRolledBack : SLoadLeftInTransaction, {e.GetMessage(), sent}));
  } catch (...) {
  }
}

}  // namespace

void TKyLoader::Load() {
  BeginConnection();
  auto end = Finally([this] { EndConnection(); });
  FLoadedRows = 0;
  try {
    if (FColumns->GetCount() > 0)
      WriteColumns();
    else
      CreateColumns();
    FILoader->Prepare();
    StartWait();
    auto finish = Finally([this] {
      FLoadedRows = FILoader->GetLoadedRows();
      FILoader->Finish();
      StopWait();
    });
    PutData();
    FILoader->DoLoad();
    CommitData();
  } catch (...) {
    ReportFailedLoad(this, FLoadedRows);
    throw;
  }
}

void TKyLoader::PutData() {
  if (FOnPutData)
    FOnPutData(this);
  else
    InternalPutData();
}

void TKyLoader::InternalPutData() {
  if (!FOnGetColumnData) return;
  Variant value;
  for (Integer row = 1;; ++row) {
    for (Integer i = 0; i < FColumns->GetCount(); ++i) {
      if (FOptions->GetUseBlankValues()) value = Variant();
      bool isEOF = false;
      FOnGetColumnData(this, FColumns->GetItems(i), row, value, isEOF);
      if (isEOF) {
        if (i > 0) FILoader->DiscardRow();
        return;
      }
      FILoader->PutColumnData(i, row, value);
    }
  }
}

void TKyLoader::PutColumnData(Integer col, Integer row, const Variant& value) {
  CheckInternalLoader();
  FILoader->PutColumnData(col, row, value);
}

void TKyLoader::PutColumnData(const String& colName, Integer row, const Variant& value) {
  for (Integer i = 0; i < FColumns->GetCount(); ++i) {
    if (AnsiCompareText(FColumns->GetItems(i)->GetName(), colName) == 0) {
      PutColumnData(i, row, value);
      return;
    }
  }
  throw Exception(Format(SColumnNotFound, {colName}));
}

void TKyLoader::CreateColumnByField(TField* field, TKyColumn* column) {
  column->SetName(field->GetFieldName());
  column->SetFieldType(field->GetDataType());
}

void TKyLoader::ReadColumn(TKyColumn* column, TNxLoaderColumn* engineColumn) {
  column->SetName(engineColumn->GetName());
  column->SetFieldType(GetFieldTypeMapClass()->GetFieldType(engineColumn->GetDataType()));
}

void TKyLoader::WriteColumn(TKyColumn* column, TNxLoaderColumn* engineColumn) {
  engineColumn->SetName(column->GetName());
  engineColumn->SetDataType(GetFieldTypeMapClass()->GetDataType(column->GetFieldType(), 0));
}

void TKyLoader::WriteColumns() {
  TNxLoaderColumns* engineColumns = FILoader->GetColumns();
  if (!NeedRecreateColumns()) {
    engineColumns->Clear();
    for (Integer i = 0; i < FColumns->GetCount(); ++i) {
      std::unique_ptr<TNxLoaderColumn> engineColumn(FILoader->GetColumnClass().Create());
      WriteColumn(FColumns->GetItems(i), engineColumn.get());
      engineColumns->Add(engineColumn.release());
    }
    return;
  }
  FILoader->CreateColumns();
  for (Integer i = 0; i < FColumns->GetCount(); ++i) {
    TKyColumn* column = FColumns->GetItems(i);
    Integer index = engineColumns->GetColumnIndexByName(column->GetName());
    if (index < 0) {
      std::unique_ptr<TNxLoaderColumn> engineColumn(FILoader->GetColumnClass().Create());
      WriteColumn(column, engineColumn.get());
      index = engineColumns->Add(engineColumn.release());
    } else if (!FColumns->FCreatedFromFields) {
      WriteColumn(column, engineColumns->GetColumn(index));
    }
    engineColumns->Move(index, i);
  }
  while (engineColumns->GetCount() > FColumns->GetCount()) engineColumns->Delete(engineColumns->GetCount() - 1);
}

void TKyLoader::RebuildColumns(bool fromFields, const std::function<void()>& fill) {
  FColumns->BeginUpdate();
  FColumns->FInCreation = true;
  auto done = Finally([this] {
    FColumns->FInCreation = false;
    FColumns->EndUpdate();
  });
  FColumns->FChangedByUser = false;
  FColumns->FCreatedFromFields = fromFields;
  FColumns->Clear();
  fill();
}

void TKyLoader::ReadColumns() {
  RebuildColumns(false, [this] {
    TNxLoaderColumns* engineColumns = FILoader->GetColumns();
    for (Integer i = 0; i < engineColumns->GetCount(); ++i) ReadColumn(FColumns->Add(), engineColumns->GetColumn(i));
  });
}

void TKyLoader::CreateColumnsByFields(TFields* fields) {
  RebuildColumns(true, [&] {
    for (Integer i = 0; i < fields->GetCount(); ++i) {
      TField* field = fields->GetFields(i);
      if (!field->GetReadOnly()) CreateColumnByField(field, FColumns->Add());
    }
  });
}

void TKyLoader::DoLoaderProgress(Integer percent) {
  if (FOnLoaderProgress) FOnLoaderProgress(this, percent);
}

namespace {

// Row * 100 / count to the nearest integer, halves to the even neighbour. A count below the
// rows (a dataset that has not fetched them all) never gives more than 100, nor no count a
// division by zero.
Integer ProgressPercent(Integer row, Integer count) {
  if (count <= 0 || row >= count) return 100;
  return static_cast<Integer>(std::nearbyint(static_cast<double>(row) * 100.0 / count));
}

// A blob column of a data-access dataset goes to the engine by reference: null, or the blob
// object of the active record, not copied. Nil when the field is no such column.
bool BlobByReference(TDataSet* dataSet, TField* field, Variant& value) {
  auto* kyDataSet = dynamic_cast<TCustomKyDataSet*>(dataSet);
  if (!kyDataSet) return false;
  TFieldDesc* desc = kyDataSet->GetFieldDesc(field);
  if (!desc || !desc->GetIsBlob()) return false;
  TBlob* blob = field->GetIsNull() ? nullptr : kyDataSet->GetBlob(field);
  value = blob ? blob->ToVariant() : Null();
  return true;
}

}  // namespace

void TKyLoader::LoadFromDataSet(TDataSet* dataSet) {
  BeginConnection();
  auto end = Finally([this] { EndConnection(); });
  FLoadedRows = 0;
  try {
    if (!dataSet) throw Exception(SDataSetNotDefined);
    auto* kyDataSet = dynamic_cast<TCustomKyDataSet*>(dataSet);
    const bool uniDirectional = kyDataSet && kyDataSet->GetUniDirectional();
    const bool wasActive = dataSet->GetActive();
    dataSet->DisableControls();
    auto enable = Finally([dataSet] { dataSet->EnableControls(); });
    TBookmark bookmark;
    if (!uniDirectional && wasActive) bookmark = dataSet->GetBookmark();
    auto restore = Finally([&] {
      dataSet->SetActive(wasActive);
      if (!uniDirectional && dataSet->GetActive() && !bookmark.empty() && dataSet->BookmarkValid(bookmark))
        dataSet->GotoBookmark(bookmark);
    });
    dataSet->Open();
    if (!uniDirectional) dataSet->First();

    // The column of each field, -1 for a field that is not loaded.
    TFields* fields = dataSet->GetFields();
    std::vector<Integer> columnOf(static_cast<std::size_t>(fields->GetCount()), -1);
    const bool byName = FColumns->GetCount() > 0;
    if (!byName) CreateColumnsByFields(fields);
    for (Integer f = 0; f < fields->GetCount(); ++f) {
      TField* field = fields->GetFields(f);
      if (!byName && field->GetReadOnly()) continue;
      for (Integer c = 0; c < FColumns->GetCount(); ++c) {
        if (AnsiCompareText(FColumns->GetItems(c)->GetName(), field->GetFieldName()) == 0) {
          columnOf[static_cast<std::size_t>(f)] = c;
          break;
        }
      }
    }

    WriteColumns();
    StartWait();
    bool prepared = false;
    auto finish = Finally([&] {
      FLoadedRows = FILoader->GetLoadedRows();
      if (prepared) FILoader->Finish();
      StopWait();
    });
    if (!uniDirectional) dataSet->First();
    const Integer count = dataSet->GetRecordCount();
    FILoader->Prepare(count);
    prepared = true;

    Variant value;
    for (Integer row = 1; !dataSet->GetEof(); ++row) {
      for (Integer f = 0; f < fields->GetCount(); ++f) {
        const Integer col = columnOf[static_cast<std::size_t>(f)];
        if (col < 0) continue;
        TField* field = fields->GetFields(f);
        if (BlobByReference(dataSet, field, value)) {
          FILoader->PutColumnData(col, row, value);
          continue;
        }
        value = field->GetIsNull() ? Null() : field->GetValue();
        PutColumnData(col, row, value);
      }
      DoLoaderProgress(ProgressPercent(row, count));
      dataSet->Next();
    }
    FILoader->DoLoad();
    CommitData();
  } catch (...) {
    ReportFailedLoad(this, FLoadedRows);
    throw;
  }
}

void TKyLoader::AssignTo(TPersistent* dest) {
  if (auto* loader = dynamic_cast<TKyLoader*>(dest)) {
    loader->SetConnection(FConnection);
    loader->SetTransaction(FTransaction);
    loader->SetTableName(FTableName);
    loader->GetColumns()->Assign(FColumns);
    loader->SetAutoCommit(FAutoCommit);
    loader->GetOptions()->Assign(FOptions);
    return;
  }
  TComponent::AssignTo(dest);
}
