// The engine loader: columns, row bookkeeping, column discovery and the simple loader.
#include "NxLoader.h"

#include <memory>

#include "KyConsts.h"
#include "PlCollation.h"
#include "PlStrUtils.h"

namespace {

// Only a by-reference variant yields an object; for any other value the result is null, which the
// reference-counting methods below take as nothing to do.
TSharedObject* ObjectOf(const Variant& value) {
  return VarType(value) == varByRef ? TSharedObject::FromVariant(value) : nullptr;
}

// Two closed ranges of type codes, so the result depends on the numeric order of the dt constants.
// A code lying between dtFloat and dtCurrency is not numeric here, and FillColumn then gives its
// column sizes instead of precision and scale.
bool IsNumericType(Word dataType) {
  return (dataType >= dtInt8 && dataType <= dtFloat) || (dataType >= dtCurrency && dataType <= dtFMTBCD);
}

}  // namespace

// ---- Columns ----

Integer TNxLoaderColumns::GetColumnIndexByName(const String& name) const {
  const String key = AnsiUpperCase(name);
  for (Integer i = 0; i < GetCount(); ++i)
    if (AnsiUpperCase(GetColumn(i)->GetName()) == key) return i;
  return -1;
}

TNxLoaderColumn* TNxLoaderColumns::FindColumnByName(const String& name) const {
  const Integer index = GetColumnIndexByName(name);
  return index < 0 ? nullptr : GetColumn(index);
}

TNxLoaderColumn* TNxLoaderColumns::GetColumnByName(const String& name) const {
  TNxLoaderColumn* column = FindColumnByName(name);
  if (!column) throw Exception(SInvalidColumnName);
  return column;
}

// ---- TNxLoader ----

TNxLoader::TNxLoader() : FColumns(new TNxLoaderColumns) {}

// A derived destructor has already run here, so the simple loader's command is gone before the
// references held for an unsent row are released.
TNxLoader::~TNxLoader() {
  ReleaseObjectRefs();
  delete FColumns;
}

bool TNxLoader::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case piQuoteNames: FQuoteNames = value.AsBoolean(); break;
    case piUseBlankValues: FUseBlankValues = value.AsBoolean(); break;
    default: return NX_UNKNOWN_PROP(prop);
  }
  return true;
}

bool TNxLoader::GetProp(Integer prop, Variant& value) {
  // Cleared first, so an unknown property leaves the caller with an empty value rather than an old
  // one.
  value.Clear();
  switch (prop) {
    case piQuoteNames: value = FQuoteNames; break;
    case piUseBlankValues: value = FUseBlankValues; break;
    default: return NX_UNKNOWN_PROP(prop);
  }
  return true;
}

void TNxLoader::FillColumn(TNxLoaderColumn* column, TFieldDesc* field) {
  column->SetActualFieldNo(field->GetActualFieldNo());
  column->SetName(field->GetName());
  // This reaches the virtual UpdateDataType, where an edition may adjust sizes, so it has to come
  // before the field's own precision, scale and sizes are stored below.
  column->SetDataType(field->GetDataType());
  column->SetSubDataType(field->GetSubDataType());
  if (IsNumericType(field->GetDataType())) {
    column->SetPrecision(field->GetLength());
    column->SetScale(field->GetScale());
  } else {
    column->SetSize(field->GetLength());
    column->SetDataSize(field->GetSize());
  }
}

void TNxLoader::CheckTableName() {
  if (Trim(FTableName).empty()) throw Exception(STableNameNotDefined);
}

// FQuoteNames has no effect on the table name; it applies only to the column names in the INSERT.
String TNxLoader::QuotedTableName(TSQLInfo* sqlInfo) const {
  return sqlInfo->NormalizeName(Trim(FTableName), false, false);
}

void TNxLoader::ReadTableFields(const std::function<void(TNxRecordSet*)>& visit) {
  if (!FConnection) throw Exception(SConnectionNotDefined);
  // The smart pointer frees the record set also when opening or the visitor throws. The visitor
  // must not keep the record set, which is gone once this method returns.
  std::unique_ptr<TNxRecordSet> recordSet(FConnection->GetRecordSetClass().Create());
  recordSet->SetConnection(FConnection);
  recordSet->SetTransaction(FTransaction);
  recordSet->SetProp(piFetchAll, true);
  // With the extended information the columns the table computes read as read-only.
  recordSet->SetProp(piExtendedFieldsInfo, true);
  recordSet->SetSQL(u"SELECT * FROM " + QuotedTableName(FConnection->GetSQLInfo()));
  recordSet->Open();
  visit(recordSet.get());
  recordSet->Close();
}

void TNxLoader::CreateColumns() {
  CheckTableName();
  // The old columns go before the table is read, so a failed query leaves the list empty.
  FColumns->Clear();
  ReadTableFields([this](TNxRecordSet* recordSet) {
    TFieldDescs* fields = recordSet->GetFields();
    for (Integer i = 0; i < fields->GetCount(); ++i) {
      TFieldDesc* field = fields->GetItems(i);
      // Skipping makes column indexes differ from field positions: if the first of three fields is
      // read-only, column 0 is the second field. ActualFieldNo keeps the link to the result set.
      if (FSkipReadOnlyFieldDescs && field->GetReadOnly()) continue;
      std::unique_ptr<TNxLoaderColumn> column(GetColumnClass().Create());
      FillColumn(column.get(), field);
      FColumns->Add(column.release());
    }
  });
}

void TNxLoader::CheckColumnsInfo() {
  CheckTableName();
  ReadTableFields([this](TNxRecordSet* recordSet) {
    for (Integer i = 0; i < FColumns->GetCount(); ++i) {
      TNxLoaderColumn* column = FColumns->GetColumn(i);
      // A position already set is kept, and a column whose name the table lacks stays at -1
      // without an error.
      if (column->GetActualFieldNo() >= 0) continue;
      if (TFieldDesc* field = recordSet->FindField(column->GetName()))
        column->SetActualFieldNo(field->GetActualFieldNo());
    }
  });
}

// A blank name is refused before any state changes. Reset must precede DoPrepare, since it drops
// the old row state and, in the simple loader, clears the parameters that DoPrepare then works on.
void TNxLoader::Prepare() {
  CheckTableName();
  Reset();
  DoPrepare();
}

void TNxLoader::Prepare(Integer) { Prepare(); }

void TNxLoader::Reset() {
  ReleaseObjectRefs();
  FLastRow = -1;
  FLoadedRows = 0;
}

void TNxLoader::CheckPutColumnData(Integer col, Integer row) {
  if (col < 0 || col >= FColumns->GetCount()) throw Exception(SInvalidColumnNumber);
  // FLastRow counts from 0 and row from 1. With FLastRow at 4, row 5 is the current one and 6 the
  // next; both pass, 4 and 7 fail. At the initial -1 the first test would let row 0 through, so
  // the second is needed and only row 1 passes.
  if (row < FLastRow + 1 || row < 1 || row > FLastRow + 2) throw Exception(SInvalidRowNumber);
  if (!IsPutColumnDataAllowed()) throw Exception(SPutDataNotAllowed);
}

void TNxLoader::PutColumnData(Integer col, Integer row, const Variant& value) {
  CheckPutColumnData(col, row);
  FLastRow = row - 1;
  DoPutColumnData(col, row, value);
}

// With two rows sent and the third being put, FLastRow and FLoadedRows are both 2, so FLastRow
// steps back to 1. A second call finds 1 below 2 and changes nothing.
void TNxLoader::DiscardRow() {
  if (FLastRow >= FLoadedRows) --FLastRow;
}

void TNxLoader::DoAddObjectRef(const Variant& value) {
  TSharedObject* obj = ObjectOf(value);
  if (!obj) return;
  obj->AddRef();
  FHeldObjects.push_back(obj);
}

// FHeldObjects is not touched, so calling this for a reference that DoAddObjectRef took would
// release it twice, the second time in ReleaseObjectRefs.
void TNxLoader::DoReleaseObjectRef(const Variant& value) {
  if (TSharedObject* obj = ObjectOf(value)) obj->Release();
}

void TNxLoader::ReleaseObjectRefs() {
  for (TSharedObject* obj : FHeldObjects) obj->Release();
  FHeldObjects.clear();
}

// ---- TNxSimpleLoader ----

TNxSimpleLoader::~TNxSimpleLoader() { delete FCommand; }

TNxCommand* TNxSimpleLoader::GetCommand() {
  if (FCommand) return FCommand;
  CreateCommand();
  PL_ASSERT_MSG(FCommand, "CreateCommand stores the command");
  // DoPrepare adds the parameters itself before it sets the SQL text, so the command must not
  // derive them from that text.
  FCommand->SetProp(piDisableParamScan, true);
  return FCommand;
}

void TNxSimpleLoader::DoPrepare() {
  TNxCommand* command = GetCommand();
  command->Unprepare();
  command->SetConnection(FConnection);
  command->SetTransaction(FTransaction);
  TSQLInfo* sqlInfo = command->GetSQLInfo();
  String sql;
  sql.reserve(1024);
  sql += u"INSERT INTO " + QuotedTableName(sqlInfo) + u"(";
  for (Integer i = 0; i < FColumns->GetCount(); ++i) {
    if (i > 0) sql += u",";
    sql += sqlInfo->NormalizeName(FColumns->GetColumn(i)->GetName(), FQuoteNames, false);
  }
  sql += u") VALUES (";
  for (Integer i = 0; i < FColumns->GetCount(); ++i) sql += i == 0 ? u"?" : u",?";
  sql += u")";
  TParamDescs* params = command->GetParams();
  // Starts at the present count, so existing parameters are kept as they are: with two parameters
  // and three columns only one for column 2 is added. Parameter i must belong to column i, because
  // DoPutColumnData finds the parameter by column number.
  for (Integer i = params->GetCount(); i < FColumns->GetCount(); ++i) {
    TNxLoaderColumn* column = FColumns->GetColumn(i);
    TParamDesc* param = command->AddParam();
    param->SetDataType(column->GetDataType());
    param->SetSize(column->GetSize());
    param->SetParamType(pdInput);
  }
  command->SetSQL(sql);
  command->Prepare();
}

void TNxSimpleLoader::DoPutColumnData(Integer col, Integer, const Variant& value) {
  GetCommand()->GetParams()->GetItem(col)->SetValue(value);
  // Taken after the value is stored, so a failed SetValue leaves no reference behind. Putting the
  // same column again in one row keeps the earlier object held until the row's references are
  // released.
  DoAddObjectRef(value);
}

// Tests FCommand directly, because GetCommand would create a command just to answer the question.
bool TNxSimpleLoader::IsPutColumnDataAllowed() { return FCommand && !FCommand->GetSQL().empty(); }

void TNxSimpleLoader::PutColumnData(Integer col, Integer row, const Variant& value) {
  CheckPutColumnData(col, row);
  if (FLastRow != -1 && FLastRow + 1 < row) DoLoadRow();
  TNxLoader::PutColumnData(col, row, value);
}

void TNxSimpleLoader::DoLoadRow() {
  GetCommand()->Execute();
  // Reached only when Execute did not throw; after a failure the count, the references and the
  // parameter values stay as they were.
  FLoadedRows = FLastRow + 1;
  DoAfterLoadRow();
}

void TNxSimpleLoader::DoAfterLoadRow() {
  ReleaseObjectRefs();
  // With blank values off, a column not put in the next row repeats the value of the row before.
  if (!FUseBlankValues) return;
  TParamDescs* params = GetCommand()->GetParams();
  for (Integer i = 0; i < params->GetCount(); ++i) params->GetItem(i)->SetNull(true);
}

void TNxSimpleLoader::DoLoad() {
  // After a successful send FLoadedRows is FLastRow + 1, so a repeated call sends nothing; with no
  // row put, -1 is below 0 and nothing runs either.
  if (FLastRow >= FLoadedRows) DoLoadRow();
}

void TNxSimpleLoader::Reset() {
  TNxLoader::Reset();
  if (FCommand) FCommand->ClearParams();
}

// Does not send the pending row: Reset forgets it, so DoLoad has to be called first for the last
// row to be inserted.
void TNxSimpleLoader::Finish() {
  if (FCommand) FCommand->Unprepare();
  Reset();
  TNxLoader::Finish();
}
