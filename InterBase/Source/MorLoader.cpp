// The edition's bulk loader component, its columns and options.
#include "MorLoader.h"

#include "MorProps.h"

// ---- TMorLoaderColumn ----

void TMorLoaderColumn::DeclarePublished(TPublishedOf<TMorLoaderColumn>& p) {
  using C = TMorLoaderColumn;
  p.Prop(u"Size", &C::GetSize, &C::SetSize).Default(0);
  p.Prop(u"Precision", &C::GetPrecision, &C::SetPrecision).Default(0);
  p.Prop(u"Scale", &C::GetScale, &C::SetScale).Default(0);
}

void TMorLoaderColumn::AssignTo(TPersistent* dest) {
  TKyColumn::AssignTo(dest);
  // A target of another column class gets only what the core copies.
  if (auto* column = dynamic_cast<TMorLoaderColumn*>(dest)) {
    column->FSize = FSize;
    column->FPrecision = FPrecision;
    column->FScale = FScale;
  }
}

// ---- TMorLoaderOptions ----

void TMorLoaderOptions::DeclarePublished(TPublishedOf<TMorLoaderOptions>& p) {
  using O = TMorLoaderOptions;
  // The declared defaults repeat the initial values of FRowsPerBatch and FInsertMode in the
  // header; change them together, or a value taken for the default will not match what a new
  // object holds.
  p.Prop(u"RowsPerBatch", &O::GetRowsPerBatch, &O::SetRowsPerBatch).Default(50);
  p.Prop(u"InsertMode", &O::GetInsertMode, &O::SetInsertMode).Default(imInsert);
}

// The field is set before the push, and an unchanged value pushes nothing. A loader that gets its
// engine later receives the value through SetInternalLoader.
void TMorLoaderOptions::SetInsertMode(TMorInsertMode value) {
  if (value == FInsertMode) return;
  FInsertMode = value;
  Push(piInsertMode, Integer(value));
}

void TMorLoaderOptions::SetRowsPerBatch(Integer value) {
  if (value == FRowsPerBatch) return;
  FRowsPerBatch = value;
  Push(piRowsPerBatch, value);
}

void TMorLoaderOptions::AssignTo(TPersistent* dest) {
  TKyLoaderOptions::AssignTo(dest);
  if (auto* options = dynamic_cast<TMorLoaderOptions*>(dest)) {
    // The target's setters are used, not its fields, so that each changed value is also pushed on
    // the target's side.
    options->SetRowsPerBatch(FRowsPerBatch);
    options->SetInsertMode(FInsertMode);
  }
}

// ---- TMorLoader ----

void TMorLoader::DeclarePublished(TPublishedOf<TMorLoader>& p) {
  using L = TMorLoader;
  p.Prop(u"Connection", &L::GetConnection, &L::SetConnection);
  // The getter falls back to the connection's default transaction, so the test looks at the
  // assigned one alone; otherwise a default could be stored as if it had been assigned.
  p.Prop(u"Transaction", &L::GetMorTransaction, &L::SetMorTransaction).Stored([](L* l) {
    return l->IsTransactionStored();
  });
  p.Prop(u"Options", &L::GetOptions, &L::SetOptions);
  p.Prop(u"TableName", &L::GetTableName, &L::SetTableName);
  p.Prop(u"Columns", &L::GetColumns, &L::SetColumns).Stored([](L* l) { return l->IsColumnsStored(); });
  p.Prop(u"AutoCommit", &L::GetAutoCommit, &L::SetAutoCommit).Default(true);
  p.Prop(u"OnPutData", &L::GetOnPutData, &L::SetOnPutData);
  p.Prop(u"OnGetColumnData", &L::GetOnGetColumnData, &L::SetOnGetColumnData);
  p.Prop(u"OnProgress", &L::GetOnProgress, &L::SetOnProgress);
}

// The call stands here because virtual calls made during the base constructor would not reach this
// class's overrides, CreateOptions among them.
TMorLoader::TMorLoader(TComponent* owner) : TKyLoader(owner) { RecreateOptionsAndColumns(); }

// Brings a newly set engine loader up to the current options, since values changed earlier were
// not sent to it. When the loader is being cleared, FILoader is null after the core's call and
// there is nothing to send.
void TMorLoader::SetInternalLoader(TNxLoader* value) {
  TKyLoader::SetInternalLoader(value);
  if (!FILoader) return;
  FILoader->SetProp(piInsertMode, Integer(GetOptions()->GetInsertMode()));
  FILoader->SetProp(piRowsPerBatch, GetOptions()->GetRowsPerBatch());
}

// Null when no transaction is assigned and there is no connection either.
TKyTransaction* TMorLoader::GetTransaction() {
  if (FTransaction) return FTransaction;
  return GetConnection() ? GetConnection()->GetDefaultTransaction() : nullptr;
}

void TMorLoader::SetRowsPerBatch(Integer value) {
  if (value != GetRowsPerBatch()) GetOptions()->SetRowsPerBatch(value);
}

void TMorLoader::SetInsertMode(TMorInsertMode value) {
  if (value != GetInsertMode()) GetOptions()->SetInsertMode(value);
}

// Only the size comes from the field; this override leaves the column's precision and scale as
// they were.
void TMorLoader::CreateColumnByField(TField* field, TKyColumn* column) {
  TKyLoader::CreateColumnByField(field, column);
  if (auto* morColumn = dynamic_cast<TMorLoaderColumn*>(column)) morColumn->SetSize(field->GetSize());
}

// The counterpart of WriteColumn: both carry the same three values in opposite directions, so an
// attribute added to one belongs in the other too.
void TMorLoader::ReadColumn(TKyColumn* column, TNxLoaderColumn* engineColumn) {
  TKyLoader::ReadColumn(column, engineColumn);
  if (auto* morColumn = dynamic_cast<TMorLoaderColumn*>(column)) {
    morColumn->SetSize(engineColumn->GetSize());
    morColumn->SetPrecision(engineColumn->GetPrecision());
    morColumn->SetScale(engineColumn->GetScale());
  }
}

void TMorLoader::WriteColumn(TKyColumn* column, TNxLoaderColumn* engineColumn) {
  TKyLoader::WriteColumn(column, engineColumn);
  if (auto* morColumn = dynamic_cast<TMorLoaderColumn*>(column)) {
    engineColumn->SetSize(morColumn->GetSize());
    engineColumn->SetPrecision(morColumn->GetPrecision());
    engineColumn->SetScale(morColumn->GetScale());
  }
}

void TMorLoader::DefineProperties(TFiler* filer) {
  TKyLoader::DefineProperties(filer);
  // The empty writer and the false flag make these two names readable but never written. The
  // values land in the options, which are published under "Options".
  filer->DefineProperty(u"RowsPerBatch", TReaderProc::Bind(this, &TMorLoader::ReadRowsPerBatch), {}, false);
  filer->DefineProperty(u"InsertMode", TReaderProc::Bind(this, &TMorLoader::ReadInsertMode), {}, false);
}

void TMorLoader::ReadRowsPerBatch(TReader* reader) { GetOptions()->SetRowsPerBatch(reader->ReadInteger()); }

void TMorLoader::ReadInsertMode(TReader* reader) {
  // Any identifier other than imInsert selects imUpdateOrInsert.
  GetOptions()->SetInsertMode(reader->ReadIdent() == u"imInsert" ? imInsert : imUpdateOrInsert);
}
