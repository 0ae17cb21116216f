// The edition's updater: key values from generators, the update query's settings, savepoints by
// server version and the default values it knows without the server.
#include "KyUpdateSQL.h"
#include "MorClasses.h"
#include "MorProps.h"
#include "MorServices.h"
#include "PlDateUtils.h"
#include "PlFinally.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

TCustomMorDataSetUpdater::TCustomMorDataSetUpdater(TDataSetService* dataSetService)
    : TKyDataSetUpdater(dataSetService), FDataSetService(As<TCustomMorDataSetService>(dataSetService)) {}

// Null is a possible answer here: each caller below tests the pointer before using it.
TCustomMorSQLGenerator* TCustomMorDataSetUpdater::MorSQLGenerator() const {
  return FDataSetService->GetMorSQLGenerator();
}

// ---- Key values from generators ----

bool TCustomMorDataSetUpdater::Sequenced() {
  // Answers whether the insert itself can deliver the generated key. It needs a key generator
  // field, Firebird 2 or later, and no insert of the user's own, either as SQL on the dataset or
  // as SQL or an object on the update object. The generator mode plays no part in the answer.
  TCustomMorSQLGenerator* generator = MorSQLGenerator();
  if (!FDataSetService->GetKeyGeneratorField() || !generator || !generator->ServerFacts().FirebirdFrom2()) return false;
  if (!Trim(GetUpdateSQL(stInsert)).empty()) return false;
  TCustomKyUpdateSQL* updateObject = FDataSet->GetUpdateObject();
  if (!updateObject) return true;
  // A missing list and a blank text both count as no insert SQL, so an update object that only
  // serves other statements does not rule the sequenced insert out.
  TStrings* insertSQL = updateObject->GetSQLIndex(stInsert);
  return !updateObject->GetObjectIndex(stInsert) && (!insertSQL || Trim(insertSQL->GetText()).empty());
}

// Draws the next value with a separate query. GEN_ID advances the generator, and a rollback does
// not take that back, so the early returns matter: a needless call would burn a key value.
void TCustomMorDataSetUpdater::GetGeneratorVal() {
  TNxFieldDesc* keyField = FDataSetService->GetKeyGeneratorField();
  TCustomMorSQLGenerator* generator = MorSQLGenerator();
  if (!keyField || !generator || (generator->GetGeneratorMode() == gmPost && Sequenced())) return;
  // With cached updates the record may have received its key before it is applied. Drawing again
  // would replace a value that detail rows or the user may already rely on.
  if (FDataSet->GetCachedUpdates())
    if (TField* field = FDataSet->GetField(keyField); field && !field->GetIsNull()) return;
  const String sql = Format(u"SELECT GEN_ID(%s, %d) FROM RDB$DATABASE",
                            {generator->NormalizeStrValue(generator->GetKeySequence()), generator->GetGeneratorStep()});
  FDataSetService->SetKeyGeneratorValue(SelectDbValue(u"Get generator value", sql));
}

void TCustomMorDataSetUpdater::PrepareAppend() {
  TCustomMorSQLGenerator* generator = MorSQLGenerator();
  // In gmInsert mode the key is fetched as soon as the record is started, so it is visible while
  // the user edits; gmPost leaves it to PerformAppend.
  if (generator && generator->GetGeneratorMode() == gmInsert && FDataSetService->GetKeyGeneratorField())
    GetGeneratorVal();
}

bool TCustomMorDataSetUpdater::PerformAppend() {
  if (Sequenced()) {
    // The inherited insert has to run with return parameters on and the strict check off. Both are
    // options of the dataset itself, so the old values are kept and put back on leaving the scope,
    // by return or by exception.
    TKyDataSetOptions* options = FDataSet->GetOptions();
    const bool returnParams = options->FReturnParams;
    const bool strictUpdate = options->FStrictUpdate;
    options->FReturnParams = true;
    options->FStrictUpdate = false;
    auto restore = Finally([options, returnParams, strictUpdate] {
      options->FReturnParams = returnParams;
      options->FStrictUpdate = strictUpdate;
    });
    return TKyDataSetUpdater::PerformAppend();
  }
  TCustomMorSQLGenerator* generator = MorSQLGenerator();
  // This has to precede the inherited call, which performs the insert and needs the key in place.
  if (generator && generator->GetGeneratorMode() == gmPost) GetGeneratorVal();
  return TKyDataSetUpdater::PerformAppend();
}

// ---- Answers to the core ----

bool TCustomMorDataSetUpdater::NeedReturnParams() {
  return TKyDataSetUpdater::NeedReturnParams() ||
         (FDataSet->GetState() == dsInsert && (FDataSetService->IsDMLRefresh() || FDataSetService->GetIdentityField()));
}

bool TCustomMorDataSetUpdater::IsNeedInsertPreconnect() {
  TCustomMorSQLGenerator* generator = MorSQLGenerator();
  // This is the mode in which PrepareAppend may query the generator, which takes an open
  // connection.
  return generator && generator->GetGeneratorMode() == gmInsert;
}

bool TCustomMorDataSetUpdater::IsNeedEditPreconnect() {
  return !FDataSet->GetCachedUpdates() && GetLockMode() == lmPessimistic;
}

bool TCustomMorDataSetUpdater::SavepointAllowed() {
  TCustomMorSQLGenerator* generator = MorSQLGenerator();
  const TMorServerFacts server = generator ? generator->ServerFacts() : TMorServerFacts();
  // Firebird qualifies from 1.5 and the other servers from 7.1, so 1.0 and 7.0 are refused. The
  // minor number counts only when the major one is exactly at the limit.
  if (server.Firebird) return server.Major > 1 || (server.Major == 1 && server.Minor >= 5);
  return server.Major > 7 || (server.Major == 7 && server.Minor > 0);
}

TField* TCustomMorDataSetUpdater::FieldByParamName(String& paramName, bool& old, Integer& fieldNo, bool& master) {
  // RET_ID is looked up as ID unless the dataset has a field really called RET_ID. The size test
  // keeps a bare RET_ from becoming an empty name, and the caller sees the shortened name because
  // the parameter is a reference.
  if (paramName.size() > 4 && SameText(paramName.substr(0, 4), u"RET_") && !FDataSet->FindField(paramName))
    paramName = paramName.substr(4);
  return TKyDataSetUpdater::FieldByParamName(paramName, old, fieldNo, master);
}

bool TCustomMorDataSetUpdater::GetDefaultExpressionValue(const String& expression, Variant& value) {
  // Case and outer blanks are ignored. The dates and times below come from the client's clock, so
  // they can differ from what the server would have filled in.
  const String text = UpperCase(Trim(expression));
  if (text == u"NOW" || text.starts_with(u"CURRENT_TIME")) {  // also CURRENT_TIMESTAMP
    value = VarFromDateTime(Now());
  } else if (text == u"TODAY" || text == u"CURRENT_DATE") {
    value = VarFromDateTime(Date());
  } else if (text == u"TOMORROW") {
    value = VarFromDateTime(Date() + 1);
  } else if (text == u"YESTERDAY") {
    value = VarFromDateTime(Date() - 1);
  } else if (text == u"FENWA_EMPTY_STRING") {
    value = Variant(String());
  } else {
    return TKyDataSetUpdater::GetDefaultExpressionValue(expression, value);
  }
  return true;
}

// ---- The update query ----

void TCustomMorDataSetUpdater::CheckUpdateQuery(TStatementType statementType) {
  TKyDataSetUpdater::CheckUpdateQuery(statementType);
  TCustomKyDataSet* query = UQDataSet();
  if (!query) return;
  // A lock statement must not commit on its own: the end of the transaction would release the row
  // lock it has just taken.
  query->SetAutoCommit(statementType != stLock && FDataSetService->IsAutoCommit());
  query->SetFetchAll(true);
  query->GetOptions()->FQueryRecCount = false;
  query->GetOptions()->SetQuoteNames(false);
  // A command of the engine's own class that holds the setting already is not given it again:
  // its SetProp would only store it once more.
  TNxCommand* engine = query->GetICommand();
  const TGDSCommand* command = EngineOfExactly<TGDSCommand>(engine);
  // The option is read at each call, so a call made while PerformAppend has it switched off gets
  // false.
  const bool strict = FDataSet->GetOptions()->FStrictUpdate;
  if (engine && (!command || command->GetQueryRowsAffected() != strict)) engine->SetProp(piQueryRowsAffected, strict);
}

void TCustomMorDataSetUpdater::SetUpdateQueryOptions(TStatementType statementType, bool isAutoGenerated) {
  TKyDataSetUpdater::SetUpdateQueryOptions(statementType, isAutoGenerated);
  TCustomKyDataSet* query = UQDataSet();
  TNxRecordSet* mine = GetIRecordSet();
  if (!query || !mine) return;
  // The record set has to be ensured before it is fetched, since its command is used below without
  // a null test.
  query->CheckIRecordSet();
  TNxRecordSet* theirs = query->GetIRecordSet();
  TNxCommand* myCommand = mine->GetCommand();
  TNxCommand* theirCommand = theirs->GetCommand();
  // OnCommand tells whether a property is read from and written to the command or the record set;
  // both sides use the same place.
  struct TCopied {
    Integer Prop;
    bool OnCommand;
  };
  static constexpr TCopied copied[] = {{piFieldsAsString, false},     {piCacheBlobs, true},
                                       {piStreamedBlobs, true},       {piComplexArrayFields, false},
                                       {piCacheArrays, true},         {piDeferredArrayRead, false},
                                       {piBooleanDomainFields, false}, {piDescribeParams, true}};
  for (const TCopied& c : copied) {
    Variant value;
    if (c.OnCommand) {
      myCommand->GetProp(c.Prop, value);
      theirCommand->SetProp(c.Prop, value);
    } else {
      mine->GetProp(c.Prop, value);
      theirs->SetProp(c.Prop, value);
    }
  }
  // This one is not copied but switched off, whatever the dataset's own record set uses.
  theirs->SetProp(piExtendedFieldsInfo, false);
}
