// The edition's dump processor: the read query and the values the server writes its own way.
#include <memory>

#include "KyConsts.h"
#include "MorAccess.h"
#include "MorClasses.h"
#include "MorServices.h"

namespace {

// BOOLEAN values for the servers without the type.
constexpr const char16_t* kBooleanTexts[2] = {u"0", u"1"};

TGDSConnection* EngineConnection(TCustomKyConnection* connection) {
  auto* mor = dynamic_cast<TMorConnection*>(connection);
  return mor ? mor->GetGDSConnection() : nullptr;
}

}  // namespace

TCustomKyDataSet* TCustomMorDumpProcessor::CreateQuery() {
  std::unique_ptr<TCustomKyDataSet> query(GetOwner()->GetConnection()->CreateDataSet(nullptr));
  query->SetReadOnly(true);
  query->SetUniDirectional(true);
  query->GetOptions()->FQueryRecCount = true;
  query->GetOptions()->SetExtendedFieldsInfo(false);
  query->GetOptions()->SetEnableFMTBCD(true);
  TKyAccessUtils::CheckConnection(query.get());
  query->SetFetchAll(false);
  TKyAccessUtils::CheckIRecordSet(query.get());
  TNxRecordSet* recordSet = TKyAccessUtils::GetIRecordSet(query.get());
  recordSet->SetProp(piFetchAll, false);
  recordSet->SetProp(piExtendedFieldsInfo, false);
  return query.release();
}

String TCustomMorDumpProcessor::GetFieldValueForDump(TField* field) {
  if (field->GetIsNull()) return TKyDumpProcessor::GetFieldValueForDump(field);
  const TFieldType type = field->GetDataType();
  if (type == ftMorArray) RaiseValueError(field, SDumpArrayValue);
  if (type != ftBoolean) return TKyDumpProcessor::GetFieldValueForDump(field);
  TGDSConnection* engine = EngineConnection(GetOwner()->GetConnection());
  if (engine && engine->IsFBServer() && engine->GetMajorServerVersion() >= 3) return field->GetAsString();
  return kBooleanTexts[field->GetAsBoolean() ? 1 : 0];
}

Integer TCustomMorDumpProcessor::MaxStatementLength() {
  TGDSConnection* engine = EngineConnection(GetOwner()->GetConnection());
  return engine ? engine->GetMaxSQLLength() : 0;
}
