// TGDSLoader: bulk loading through one generated INSERT (or UPDATE OR INSERT) whose parameters
// hold a batch of rows, sent by the command's array execution or row by row.
#include <algorithm>

#include "MorClassesSteps.h"
#include "MorProps.h"
#include "PlFields.h"
#include "PlNumText.h"

using namespace mor_classes;

namespace {

bool IsNullOrEmpty(const Variant& value) {
  return VarIsEmpty(value) || VarIsNull(value) || (VarIsStr(value) && value.AsString().empty());
}

}  // namespace

TGDSLoader::TGDSLoader() : FCommand(new TGDSCommand) {
  FCommand->SetProp(piDescribeParams, true);
  FCommand->SetProp(piQueryRowsAffected, false);
}

TGDSLoader::~TGDSLoader() { delete FCommand; }

void TGDSLoader::SetConnection(TNxConnection* value) {
  TNxLoader::SetConnection(value);
  FGDSConnection = value != nullptr ? As<TGDSConnection>(value) : nullptr;
}

bool TGDSLoader::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case piInsertMode: FInsertMode = static_cast<TMorInsertMode>(value.AsInteger()); break;
    case piRowsPerBatch: FRowsPerBatch = value.AsInteger(); break;
    default: return TNxLoader::SetProp(prop, value);
  }
  return true;
}

bool TGDSLoader::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case piInsertMode: value = Integer(FInsertMode); break;
    case piRowsPerBatch: value = FRowsPerBatch; break;
    default: return TNxLoader::GetProp(prop, value);
  }
  return true;
}

TNxLoaderColumnClass TGDSLoader::GetColumnClass() { return TNxLoaderColumnClass::Of<TGDSLoaderColumn>(); }

void TGDSLoader::Prepare() { Prepare(FRowsPerBatch); }

void TGDSLoader::Prepare(Integer recordCount) {
  TNxLoader::Prepare();
  Integer rows = 1;
  if (FGDSConnection != nullptr && FGDSConnection->IsFBServer() && FGDSConnection->GetMajorServerVersion() >= 2) {
    // A count of 0 (or an unknown one) says nothing about the batch.
    if (recordCount > 0 && recordCount < FRowsPerBatch) FRowsPerBatch = recordCount;
    rows = std::max(FRowsPerBatch, Integer(1));
  }

  switch (FInsertMode) {
    case imInsert: FInsertHeader = u"INSERT INTO "; break;
    case imUpdateOrInsert: FInsertHeader = u"UPDATE OR INSERT INTO "; break;
    default: PL_ASSERT_MSG(false, "a known insert mode");
  }
  TSQLInfo* sqlInfo = FCommand->GetSQLInfo();
  FInsertHeader += QuotedTableName(sqlInfo) + u"(";
  for (Integer i = 0; i < FColumns->GetCount(); ++i) {
    if (i > 0) FInsertHeader += u",";
    FInsertHeader += sqlInfo->NormalizeName(FColumns->GetColumn(i)->GetName(), FQuoteNames, false);
  }
  FInsertHeader += u") VALUES (";

  FCommand->SetConnection(FConnection);
  FCommand->SetTransaction(FTransaction);
  try {
    GenerateSQL(rows);
  } catch (...) {
    // Without its statement the loader takes no values.
    FInsertHeader.clear();
    throw;
  }
}

void TGDSLoader::GenerateSQL(Integer rows) {
  FCommand->Unprepare();
  FGeneratedRows = 0;
  String sql;
  sql.reserve(static_cast<std::size_t>(FGDSConnection != nullptr ? FGDSConnection->GetMaxSQLLength() : 0));
  sql += FInsertHeader;
  for (Integer i = 0; i < FColumns->GetCount(); ++i) {
    if (i > 0) sql += u",";
    sql += u":P" + IntToStr(i);
  }
  sql += u")";
  FGeneratedRows = rows;
  FCommand->SetSQL(sql);
  // Prepared once for all the batches: the server describes the parameters here.
  FCommand->Prepare();
  TParamDescs* params = FCommand->GetParams();
  for (Integer i = 0; i < params->GetCount(); ++i) {
    auto* param = As<TMorParamDesc>(params->GetItem(i));
    param->SetArraySize(rows);
    param->InternalAllocBuffer();
  }
}

void TGDSLoader::PutColumnData(Integer col, Integer row, const Variant& value) {
  CheckPutColumnData(col, row);
  if (FLastRow != -1 && row == FLastRow + 2) {
    CompleteRow(FLastRow);
    if (FLastRow - FLoadedRows + 1 >= FGeneratedRows) FlushRows();
  }
  TNxLoader::PutColumnData(col, row, value);
  if (FPutRow != row - 1) {
    FPutColumns.assign(static_cast<std::size_t>(FColumns->GetCount()), false);
    FPutRow = row - 1;
  }
  FPutColumns[static_cast<std::size_t>(col)] = true;
  auto* param = As<TMorParamDesc>(FCommand->GetParams()->GetItem(col));
  const Integer slot = row - 1 - FLoadedRows;
  if (IsBlobType(param->GetDataType()) || ZonedTypeOf(param) != 0)
    PutObjectData(param, slot, value);
  else
    param->SetItemValue(slot, value);
}

void TGDSLoader::PutObjectData(TMorParamDesc* param, Integer slot, const Variant& value) {
  if (IsNullOrEmpty(value)) {
    param->SetItemNull(slot, true);
    return;
  }
  const bool zoned = ZonedTypeOf(param) != 0;
  TSharedObject* held = ObjectOf(*param->GetItemPtr(slot));
  TSharedObject* object = zoned ? static_cast<TSharedObject*>(dynamic_cast<TMorTimeStampTZ*>(held))
                                : static_cast<TSharedObject*>(dynamic_cast<TMorBlob*>(held));
  TSharedObject* created = nullptr;
  if (TMorTimeStampTZ* given = zoned ? ZonedObjectOf(value) : nullptr) {
    object = given;
  } else {
    if (object == nullptr) object = created = param->CreateObject();
    try {
      if (!zoned)
        AssignBlobValue(*As<TMorBlob>(object), value);
      else if (VarType(value) == varDate)
        As<TMorTimeStampTZ>(object)->SetAsLocalDateTime(value.AsDateTime());
      else
        As<TMorTimeStampTZ>(object)->SetAsString(VarToStr(value));
    } catch (...) {
      if (created != nullptr) created->Release();
      throw;
    }
  }
  if (param->GetArraySize() < 2) param->SetNull(false);
  param->SetItemObject(slot, object);
  if (created != nullptr) created->Release();
}

void TGDSLoader::CompleteRow(Integer row) {
  if (FUseBlankValues || row != FPutRow) return;  // blank slots are null already
  const Integer slot = row - FLoadedRows;
  const Integer from = slot > 0 ? slot - 1 : FLastSentSlot;
  if (from == slot) return;  // one slot: it holds the previous row's value already
  TParamDescs* params = FCommand->GetParams();
  for (Integer col = 0; col < params->GetCount() && col < static_cast<Integer>(FPutColumns.size()); ++col) {
    if (FPutColumns[static_cast<std::size_t>(col)]) continue;
    auto* param = As<TMorParamDesc>(params->GetItem(col));
    if (from < 0 || param->GetItemNull(from)) {
      param->SetItemNull(slot, true);
    } else if (TSharedObject* object = ObjectOf(*param->GetItemPtr(from))) {
      param->SetItemObject(slot, object);
    } else {
      param->SetItemValue(slot, *param->GetItemPtr(from));
    }
  }
}

void TGDSLoader::FlushRows() {
  TParamDescs* params = FCommand->GetParams();
  const bool batch = params->GetCount() > 0 && params->GetItem(0)->GetArraySize() >= 2;
  if (batch)
    FCommand->ExecuteBatch(FLastRow - FLoadedRows + 1, 0);
  else
    FCommand->Execute();
  const Integer sent = FLastRow - FLoadedRows + 1;
  FLoadedRows = FLastRow + 1;
  FLastSentSlot = sent - 1;
  if (!FUseBlankValues) return;
  for (Integer i = 0; i < params->GetCount(); ++i) {
    TParamDesc* param = params->GetItem(i);
    if (!batch) {
      param->SetNull(true);
      continue;
    }
    for (Integer slot = 0; slot < sent; ++slot) param->SetItemNull(slot, true);
  }
}

void TGDSLoader::DoLoad() {
  if (FLastRow < FLoadedRows) return;
  CompleteRow(FLastRow);
  FlushRows();
}

void TGDSLoader::Reset() {
  TNxLoader::Reset();
  FLastSentSlot = -1;
  FPutRow = -1;
  FPutColumns.clear();
  // The slots give up the references of their objects with the parameters.
  FCommand->ClearParams();
}

void TGDSLoader::Finish() {
  Reset();
  FCommand->Unprepare();
  FInsertHeader.clear();
  TNxLoader::Finish();
}
