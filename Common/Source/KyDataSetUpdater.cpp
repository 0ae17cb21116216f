// The updater's lifetime, its answers to the dataset and the choice of the statement: the update
// component of each statement type and the text put into it.
#include "KyDataSetUpdater.h"

#include <algorithm>
#include <utility>

#include "KyDataSetService.h"
#include "KyEncryption.h"
#include "KyUpdateSQL.h"
#include "PlFinally.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

TKyDataSetUpdater::TKyDataSetUpdater(TDataSetService* dataSetService)
    : TDataSetUpdater(dataSetService),
      FDataSet(nullptr),
      FKyDataSetService(As<TKyDataSetService>(dataSetService)),
      FParamsInfo(new TKyParamsInfo),
      FBatchSQLs(new WideStringBuilder(100)) {
  PL_ASSERT(dataSetService);
  FDataSet = FKyDataSetService->GetKyDataSet();
}

TKyDataSetUpdater::~TKyDataSetUpdater() {
  delete FParamsInfo;
  delete FBatchParams;
  delete FBatchSQLs;
  for (TComponent*& component : FUpdateComponents) {
    if (component) component->Free();
    component = nullptr;
  }
}

TKySQLGenerator* TKyDataSetUpdater::SQLGenerator() { return FKyDataSetService->GetSQLGenerator(); }

bool TKyDataSetUpdater::CacheChanged() {
  UnPrepareCachedUpdate();
  return true;
}

bool TKyDataSetUpdater::CacheApplied() {
  FinishCachedUpdate();
  return true;
}

void TKyDataSetUpdater::EndApply() {
  std::vector<TCustomKyDataSet*> prepared;
  prepared.swap(FPreparedForApply);
  for (TCustomKyDataSet* component : prepared) {
    if (std::find(std::begin(FUpdateComponents), std::end(FUpdateComponents), component) ==
        std::end(FUpdateComponents))
      continue;
    try {
      // Unprepares the component: a later post prepares its statement again, as without the apply.
      component->GetOptions()->SetAutoPrepare(false);
    } catch (...) {
      // A statement of a lost connection is gone with it; the apply's own outcome stands.
    }
  }
  if (FKyDataSetService) FKyDataSetService->ApplyEnded();
  // Runs from the apply's Finally: while the apply's own error unwinds, the release's is dropped.
  TKyTransaction* transaction = std::exchange(FStandingTransaction, nullptr);
  if (transaction && transaction->GetActive()) transaction->DoReleaseSavepoint(FStandingSavepoint);
}

bool TKyDataSetUpdater::CacheCanceled() {
  UnLockCachedUpdate();
  return true;
}

bool TKyDataSetUpdater::NeedReturnParams() { return FDataSet->GetOptions()->FReturnParams || FDataSet->GetDMLRefresh(); }

bool TKyDataSetUpdater::RefreshAfterInsertAllowed() {
  return !FDataSet->GetDMLRefresh() || FDataSet->GetOptions()->GetFullRefresh();
}

bool TKyDataSetUpdater::IsPreconnected() {
  return (FDataSet->GetState() == dsEdit && IsNeedEditPreconnect()) ||
         (FDataSet->GetState() == dsInsert && IsNeedInsertPreconnect());
}

void TKyDataSetUpdater::SetUpdateQuery(TComponent* value) {
  FUpdateQuery = value;
  FUQDataSet = value && value->Is<TCustomKyDataSet>() ? static_cast<TCustomKyDataSet*>(value) : nullptr;
  FUQSQL = !FUQDataSet && value && value->Is<TCustomKySQL>() ? static_cast<TCustomKySQL*>(value) : nullptr;
  TKySQLGenerator* generator = SQLGenerator();
  if (!generator) return;
  if (TCustomKyDataSet* dataSet = FUQDataSet) {
    dataSet->CheckIRecordSet();
    generator->SetIUpdateRecordSet(dataSet->GetIRecordSet());
  } else {
    generator->SetIUpdateRecordSet(nullptr);
  }
}

String TKyDataSetUpdater::GetUpdateSQL(TStatementType statementType) {
  TStrings* list = FDataSet->GetUpdateSQL(statementType);
  return list ? list->GetText() : String();
}

bool TKyDataSetUpdater::UseSQLGeneratorParams(TStatementTypes statementTypes) {
  if (statementTypes.Contains(stRefreshQuick) || statementTypes.Contains(stRefreshCheckDeleted)) return false;
  if (!statementTypes.Contains(stRefresh)) return true;
  if (FDataSet->GetParamCount() > 0) return false;
  return !FDataSet->GetOptions()->GetFullRefresh();
}

// ---------------------------------------------------------------------------------------------
// The statement text

String TKyDataSetUpdater::GetUpdateStatement(TStatementType statementType) {
  String text = GetUpdateSQL(statementType);
  if (statementType == stRefresh) {
    text = Trim(text);
    if (UpperCase(text).rfind(u"WHERE", 0) == 0) {
      const String condition = Trim(text.substr(5));
      const String base = SQLGeneratorCompatibility ? FDataSet->GetBaseSQL() : FDataSet->GetFinalSQL();
      return FDataSet->SQLAddWhere(base, condition);
    }
  } else if (statementType == stLock) {
    text = Trim(text);
    if (UpperCase(text).rfind(u"FOR", 0) == 0) return GetUpdateStatement(stRefresh) + u"\n" + text;
  }
  return text;
}

TKyTransaction* TKyDataSetUpdater::UpdateQueryTransaction(TStatementType statementType) {
  if (FFixedTransaction) return FFixedTransaction;
  if ((statementType != stRefresh && statementType != stCustom) ||
      (FDataSet->GetUpdateTransaction() && FDataSet->GetUpdateTransaction()->GetActive()))
    return UsedUpdateTransaction();
  return UsedTransaction();
}

namespace {

// Whether the component's encryption settings are the dataset's already, both objects of the
// class whose Assign then stores nothing.
bool HoldsEncryption(const TKyEncryption* held, const TKyEncryption* wanted) {
  return held && wanted && held->IsExactly<TKyEncryption>() && wanted->IsExactly<TKyEncryption>() &&
         held->GetEncryptor() == wanted->GetEncryptor() && SameChars(held->GetFields(), wanted->GetFields());
}

}  // namespace

void TKyDataSetUpdater::CheckUpdateQuery(TStatementType statementType) {
  SetUpdateQuery(FUpdateComponents[statementType]);
  TCustomKyConnection* connection = UsedConnection();
  if (!FUpdateQuery) {
    PL_ASSERT(connection);
    SetUpdateQuery(connection->CreateDataSet(FDataSet));
  } else if (TCustomKyDataSet* dataSet = UQDataSet()) {
    dataSet->SetConnection(connection);
  } else if (TCustomKySQL* sql = UQSQLComponent()) {
    sql->SetConnection(connection);
  } else {
    PL_ASSERT_MSG(false, FUpdateQuery->ClassName().ToUtf8().c_str());
  }
  if (TCustomKySQL* sql = UQSQLComponent()) {
    sql->SetLockDebug(true);
    sql->SetTransaction(UpdateQueryTransaction(statementType));
    FUpdateComponents[statementType] = FUpdateQuery;
    return;
  }
  TCustomKyDataSet* component = UQDataSet();
  component->SetLockDebug(true);
  component->Close();
  component->SetTransaction(UpdateQueryTransaction(statementType));
  if (!HoldsEncryption(component->GetEncryption(), FDataSet->GetEncryption()))
    component->SetEncryption(FDataSet->GetEncryption());
  component->CheckIRecordSet();
  component->CheckDataSetService();
  component->GetIRecordSet()->SetComponent(component);
  if (statementType == stBatchUpdate) {
    component->SetParamCheck(false);
    component->GetParams()->Clear();
  }
  component->SetReadOnly(true);
  TKyDataSetOptions* mine = FDataSet->GetOptions();
  TKyDataSetOptions* options = component->GetOptions();
  options->SetNumberRange(false);
  options->SetFlatBuffers(true);
  options->SetTrimFixedChar(mine->GetTrimFixedChar());
  options->SetTrimVarChar(mine->GetTrimVarChar());
  options->SetSetEmptyStrToNull(mine->GetSetEmptyStrToNull());
  options->SetFullRefresh(mine->GetFullRefresh());
  options->SetInsertAllSetFields(mine->GetInsertAllSetFields());
  options->SetEnableBCD(mine->GetEnableBCD());
  options->SetEnableFMTBCD(mine->GetEnableFMTBCD());
  options->SetCompressBlobMode(mine->GetCompressBlobMode());
  if (statementType == stRefresh || statementType == stRefreshQuick || statementType == stRefreshCheckDeleted)
    options->SetLongStrings(mine->GetLongStrings());
  SetUpdateQueryOptions(statementType, false);
  FUpdateComponents[statementType] = FUpdateQuery;
}

bool TKyDataSetUpdater::SetGeneratedParams(TKyParams* params, bool typesHeld) {
  const Integer count = FParamsInfo->GetCount();
  // Found matching and of no object type by the held write before, they still are.
  if (typesHeld && FHeldSetup.PlainParams) {
    for (Integer i = 0; i < count; ++i) params->GetItems(i)->ResetValue();
    return true;
  }
  FHeldSetup.PlainParams = false;
  bool held = params->GetCount() == count;
  for (Integer i = 0; held && i < count; ++i) {
    const TKyParamInfo* info = FParamsInfo->GetItem(i);
    TKyParam* param = params->GetItems(i);
    held = SameChars(param->GetName(), info->ParamName) && param->GetParamType() == static_cast<TParamType>(info->ParamType);
    typesHeld = typesHeld && held && !param->IsSharedObjectDataType(param->GetDataType());
  }
  if (held && typesHeld) {
    for (Integer i = 0; i < count; ++i) params->GetItems(i)->ResetValue();
    FHeldSetup.PlainParams = true;
    return true;
  }
  if (held) {
    for (Integer i = 0; i < count; ++i) params->GetItems(i)->ResetToNew();
    return false;
  }
  params->Clear();
  for (Integer i = 0; i < count; ++i) {
    const TKyParamInfo* info = FParamsInfo->GetItem(i);
    auto* param = static_cast<TKyParam*>(params->Add());
    param->SetName(info->ParamName);
    param->SetParamType(static_cast<TParamType>(info->ParamType));
  }
  return false;
}

namespace {

// The one statement type of the set; several (or none) give stCustom.
TStatementType SingleType(TStatementTypes types) {
  if (types.Count() == 1)
    for (Integer t = stQuery; t <= stRecCount; ++t)
      if (types.Contains(static_cast<TStatementType>(t))) return static_cast<TStatementType>(t);
  return stCustom;
}

// Sets the text of an update component and hands it to the engine command, which then knows
// whether it returns rows; with lockScanParams its parameters stay as they are, with lockMacros
// the component's macros are not expanded into the text.
void SetSQLText(TComponent* component, const String& text, bool lockScanParams, bool lockMacros) {
  auto* dataSet = dynamic_cast<TCustomKyDataSet*>(component);
  TCustomKySQL* command = dataSet ? dataSet->GetCommand() : As<TCustomKySQL>(component);
  // The engine command takes the text at once: scanned, unless the parameters are locked.
  if (dataSet)
    dataSet->SetParamCheck(!lockScanParams);
  else
    command->SetParamCheck(!lockScanParams);
  command->SetLockMacros(lockMacros);
  auto unlock = Finally([command] { command->SetLockMacros(false); });
  command->GetSQL()->SetText(text);
  if (lockScanParams) command->CheckSQL(1);
}

}  // namespace

void TKyDataSetUpdater::CheckUpdateSQL(const String& sql, TStatementTypes statementTypes, bool useGenerator) {
  FIsUsedIndexNameForFields = false;
  FGenerated = false;
  FParamTypesHeld = false;
  FTakenAgain = false;
  FWriteOverRowKey = false;
  // The occurrences are the generator's of the statement in hand, else none (also after a
  // failure). Until the generator writes, they are the last statement's, which the generator
  // keeps as they are when it writes the same occurrences again.
  TryFinally([&] { CheckUpdateSQLSet(sql, statementTypes, useGenerator); },
             [this] {
               if (!FGenerated) FParamsInfo->Clear();
             });
}

void TKyDataSetUpdater::CheckUpdateSQLSet(const String& sql, TStatementTypes statementTypes, bool useGenerator) {
  if (statementTypes.Contains(stLock) && statementTypes.Contains(stRefresh)) statementTypes.Exclude(stRefresh);
  const TStatementType st = SingleType(statementTypes);

  // A held setup had no component of the update object, nor does it now.
  const TStatementType heldFor = std::exchange(FSetupHeldFor, stCustom);
  const bool held = (heldFor != stCustom && heldFor == st) || SetupHeld(st);
  FSetupHeldNow = held;
  TCustomKyUpdateSQL* updateObject = held ? nullptr : FDataSet->GetUpdateObject();
  if (!held) SetUpdateQuery(nullptr);
  if (TComponent* user = updateObject ? updateObject->GetObjectIndex(st) : nullptr) {
    // The application's component runs as it is set up.
    SetUpdateQuery(user);
    auto* dataSet = dynamic_cast<TCustomKyDataSet*>(user);
    const TStrings* text = dataSet ? dataSet->GetSQL() : As<TCustomKySQL>(user)->GetSQL();
    if (Trim(text->GetText()).empty() && !(dataSet && dataSet->SQLAutoGenerated()))
      DatabaseError(SUpdateObjectEmptySQL);
    return;
  }
  if (held) {
    if (FUpdateQuery != FHeldSetup.Query) SetUpdateQuery(FHeldSetup.Query);
  } else {
    FHeldSetup = {};
    CheckUpdateQuery(st);
  }
  PL_ASSERT_MSG(FUpdateQuery, TypesText(statementTypes).ToUtf8().c_str());
  TCustomKyDataSet* dataSet = UQDataSet();

  // A held setup has the auto-commit of a write without the dataset's.
  const TStatementTypes writes{stInsert, stUpdate, stDelete, stBatchUpdate};
  if (!held) SetUQAutoCommit(!(statementTypes * writes).IsEmpty() && FDataSet->GetAutoCommit());

  const bool batch = BatchUpdate();
  String text = sql;
  if (st == stBatchUpdate) {
    text = PrepareBatch(FBatchSQLs->ToString());
  } else if (text.empty() && !(held && FHeldSetup.Generated)) {
    if (updateObject && updateObject->GetSQLIndex(st)) text = updateObject->GetSQLIndex(st)->GetText();
    if (text.empty()) {
      text = GetUpdateStatement(st);
      if (!text.empty() && FDataSet->GetMacroCount() > 0) FDataSet->GetMacros()->Expand(text);
    }
  }

  TKyDataSetOptions* options = FDataSet->GetOptions();
  TCustomKyConnection* connection = UsedConnection();
  // An apply whose writes run with no application code between them keeps a statement it
  // generates again with the same text prepared, whatever PrepareUpdateSQL says; without the
  // option the component is unprepared when the apply ends (EndApply).
  const bool applyPrepares = !options->FPrepareUpdateSQL && !batch && dataSet && CanHoldSetup(st);
  const bool prepareUpdateSQL =
      (options->FPrepareUpdateSQL || applyPrepares) && !connection->GetOptions()->GetDisconnectedMode();
  if (text.empty() && useGenerator) {
    TKySQLGenerator* generator = SQLGenerator();
    const Integer index = batch ? FBatchStatements : -1;
    if (FOptionsForAutoGeneratedSQL) SetUpdateQueryOptions(st, true);
    const bool useGenParams = UseSQLGeneratorParams(statementTypes);
    generator->SetSubstituteParamName(useGenParams);
    const bool modifiedFieldsOnly =
        !FDataSet->GetComponentState().Contains(csDesigning) && !options->FUpdateAllFields;
    // A held setup vouches that only the record changed since the generator's last statement,
    // whose occurrences FParamsInfo holds. Taken again, the statement is the previous write's,
    // whose text (as GenerateSQL gave it) a component with PrepareUpdateSQL holds.
    const auto generatorType = static_cast<_TStatementType>(st);
    FTakenAgain =
        held && prepareUpdateSQL && generator->TakeKeptStatementAgain(generatorType, modifiedFieldsOnly, index);
    if (!FTakenAgain) {
      text = generator->GenerateSQL(FParamsInfo, generatorType, modifiedFieldsOnly, index);
      if (text.empty()) FParamsInfo->Clear();  // no updating table: the generator left them
    }
    FIsUsedIndexNameForFields = generator->GetIsUsedIndexNameForFields();
    FGenerated = true;
    // Taken again or given as the kept one, the statement is the one the generator wrote last.
    FWriteOverRowKey = (st == stUpdate || st == stDelete) && !batch && (FTakenAgain || !text.empty()) &&
                       FDataSet->InCacheProcessing() &&
                       FKyDataSetService->ConditionIsRowKey(generator->GetWriteCondition());
    if (dataSet && (st != stRefresh || !options->GetFullRefresh()))
      dataSet->GetEncryption()->SetFields(generator->GetRefreshSQLFields());
    FParamTypesHeld = useGenParams && SetGeneratedParams(UQParams(), held && generator->GetTookKeptStatement());
    const bool lockMacros = st == stInsert || st == stUpdate || st == stDelete;
    if (!FTakenAgain && !(prepareUpdateSQL && UQHoldsText(text))) SetSQLText(FUpdateQuery, text, useGenParams, lockMacros);
  }

  if (batch && st != stBatchUpdate && st != stLock && st != stRefresh) {
    if (!FGenerated && !text.empty()) {
      TNxCommand* command = dataSet ? dataSet->GetICommand() : As<TCustomKySQL>(FUpdateQuery)->GetICommand();
      text = command->ParseSQL(text, nullptr, u":" + SQLGenerator()->IndexedPrefix() + IntToStr(FBatchStatements) + u"_");
    }
    if (!text.empty()) {
      if (FBatchSQLs->GetLength() > 0) FBatchSQLs->Append(u"\r\n");
      FBatchSQLs->Append(text);
      FBatchSQLs->Append(GetSQLSeparator());
      ++FBatchStatements;
    }
  }

  if (!FGenerated && !UQHoldsText(text)) {
    UQParams()->Clear();
    SetSQLText(FUpdateQuery, text, st == stBatchUpdate, false);
  }

  if (prepareUpdateSQL && !batch) {
    if (dataSet) {
      if (applyPrepares && !dataSet->GetOptions()->GetAutoPrepare()) FPreparedForApply.push_back(dataSet);
      dataSet->GetOptions()->SetAutoPrepare(true);
    } else if (TCustomKySQL* command = As<TCustomKySQL>(FUpdateQuery); !command->GetPrepared()) {
      command->Prepare();
    }
  }
  if (!held && !batch && dataSet && CanHoldSetup(st)) {
    TKyTransaction* transaction = FDataSet->UsedTransaction();
    FHeldSetup = {FUpdateQuery, st, FDataSet->GetData()->GetCacheProcessingChanges(),
                  UsedConnection()->GetErrorsProcessed(), FGenerated, false, transaction,
                  transaction && dataSet->UsedTransaction() == transaction};
  }
}

bool TKyDataSetUpdater::CanHoldSetup(TStatementType statementType) {
  const TStatementTypes writes{stInsert, stUpdate, stDelete};
  return writes.Contains(statementType) && FDataSet->InCacheProcessing() && !FDataSet->GetOnUpdateRecord() &&
         !FDataSet->GetAutoCommit() && !FDataSet->AssignedBeforeUpdateExecute() &&
         !FDataSet->AssignedAfterUpdateExecute() && !FDataSet->NoticesDue();
}

bool TKyDataSetUpdater::SetupHeld(TStatementType statementType) {
  const THeldSetup& held = FHeldSetup;
  return held.Query && held.Type == statementType && held.Query == FUpdateComponents[statementType] &&
         held.CacheProcessingChanges == FDataSet->GetData()->GetCacheProcessingChanges() &&
         held.ErrorsProcessed == UsedConnection()->GetErrorsProcessed() && CanHoldSetup(statementType);
}
