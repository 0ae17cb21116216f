// The edition's dump processor: the read query and the values the server writes its own way.
#include <memory>

#include "KyConsts.h"
#include "MorAccess.h"
#include "MorClasses.h"
#include "MorDataTypeMap.h"
#include "NxCLRClasses.h"
#include "MorServices.h"

namespace {

// BOOLEAN values for the servers without the type.
constexpr const char16_t* kBooleanTexts[2] = {u"0", u"1"};

TGDSConnection* EngineConnection(TCustomKyConnection* connection) {
  auto* mor = dynamic_cast<TMorConnection*>(connection);
  return mor ? mor->GetGDSConnection() : nullptr;
}

// The database type of the field's column; 0 when unknown.
Word ColumnDBType(TField* field) {
  auto* dataSet = dynamic_cast<TMemDataSet*>(field->GetDataSet());
  auto* desc = dataSet ? dynamic_cast<TNxFieldDesc*>(dataSet->GetFieldDesc(field)) : nullptr;
  return desc ? desc->GetDBType() : 0;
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
  const Word dbType = ColumnDBType(field);
  // A FLOAT column's value is a single: its own shortest text.
  if (dbType == mordtFloat && (type == ftFloat || type == ftSingle)) {
    const String text = SingleLiteral(static_cast<Single>(field->GetAsFloat()));
    if (text.empty()) RaiseValueError(field, SDumpNotFinite);
    return text;
  }
  // A text blob read as bytes holds its text in UTF-8: written as text, so that a restore on a
  // connection of another character set converts it; bytes that are no UTF-8 stay bytes.
  if (dbType == mordtText && type == ftBlob) {
    const TBytes bytes = field->GetAsBytes();
    const String text = Encoding::UTF8()->GetWideString(bytes);
    if (Encoding::UTF8()->GetBytes(text) == bytes) return QuotedText(text, MaxLiteralLength(), TextBlobCast());
    return HexLiteral(bytes);
  }
  if (type != ftBoolean) return TKyDumpProcessor::GetFieldValueForDump(field);
  TGDSConnection* engine = EngineConnection(GetOwner()->GetConnection());
  if (engine && engine->IsFBServer() && engine->GetMajorServerVersion() >= 3) return field->GetAsString();
  return kBooleanTexts[field->GetAsBoolean() ? 1 : 0];
}

Integer TCustomMorDumpProcessor::MaxStatementLength() {
  TGDSConnection* engine = EngineConnection(GetOwner()->GetConnection());
  return engine ? engine->GetMaxSQLLength() : 0;
}
