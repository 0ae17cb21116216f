// The edition's dataset base: field types and names, the object values of the current record
// (BLOB, ARRAY, zoned values), blob streams and the parameters written from fields.
#include "MorAccess.h"
#include "MorConsts.h"
#include "PlNumText.h"

namespace {

// The edition's field type of an ARRAY column.
constexpr auto ftMorArray = static_cast<TFieldType>(110);

}  // namespace

// ---- Values of the current record ----

TFieldDesc* TCustomMorDataSet::CheckFieldDataType(const String& fieldName, std::initializer_list<Word> types,
                                                  const char16_t* message) {
  if (!FIRecordSet) throw Exception(Format(SFieldNotFound, {fieldName}));
  TFieldDesc* desc = FIRecordSet->FieldByName(fieldName);
  for (Word type : types)
    if (desc->GetDataType() == type) return desc;
  DatabaseError(message, this);
}

TMorBlob* TCustomMorDataSet::GetBlob(const String& fieldName) {
  TFieldDesc* desc = CheckFieldDataType(fieldName, {dtBlob, dtMemo, dtWideMemo}, SNeedBlobType);
  // Memos made from long strings hold the text itself.
  const Word type = desc->GetDataType();
  if ((type == dtMemo && desc->GetSubDataType() == dtString) ||
      (type == dtWideMemo && desc->GetSubDataType() == dtWideString))
    DatabaseError(SNeedBlobType, this);
  return dynamic_cast<TMorBlob*>(GetFieldObject(desc));
}

TCustomMorArray* TCustomMorDataSet::GetArray(const String& fieldName) {
  return GetArray(CheckFieldDataType(fieldName, {dtArray}, SFieldNotArray));
}

TCustomMorArray* TCustomMorDataSet::GetArray(TFieldDesc* fieldDesc) {
  if (fieldDesc->GetDataType() != dtArray) DatabaseError(SFieldNotArray, this);
  return dynamic_cast<TCustomMorArray*>(GetFieldObject(fieldDesc));
}

TMorTimeStampTZ* TCustomMorDataSet::GetTimeStampTZ(const String& fieldName) {
  TFieldDesc* desc =
      CheckFieldDataType(fieldName, {dtTimeTZEx, dtTimeStampTZEx, dtTimeTZ, dtTimeStampTZ}, SFieldNotTimeStampTZ);
  return dynamic_cast<TMorTimeStampTZ*>(GetFieldObject(desc));
}

// ---- Field types and names ----

TFieldType TCustomMorDataSet::GetFieldType(Word dataType) {
  const TFieldType type = TCustomKyDataSet::GetFieldType(dataType);
  return type == ftMorArray && GetOptions()->GetComplexArrayFields() ? ftADT : type;
}

String TCustomMorDataSet::GetObjectFieldDefName(TFieldDef* parent, Integer index, TObjectType* objType) {
  Integer lowBound = 0;
  if (auto* arrayType = dynamic_cast<TMorArrayType*>(objType)) lowBound = arrayType->GetLowBound();
  const String number = IntToStr(lowBound + index);
  String name = parent->GetName();
  if (!name.empty() && name.back() == u']') {
    name.back() = u',';
    name += u" " + number + u"]";
  } else {
    name += u"[" + number + u"]";
  }
  TFieldAttributes attributes = parent->GetAttributes();
  attributes.Include(faUnNamed);
  parent->SetAttributes(attributes);
  return name;
}

// ---- Blob streams and parameters ----

TStream* TCustomMorDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  // A blob that is not cached is read whole before it is written.
  if (mode == bmWrite && !GetOptions()->GetCacheBlobs()) {
    TBlob* blob = field->GetDataSet() == this ? TMemDataSet::GetBlob(field) : GetBlob(field->GetFieldName());
    if (auto* morBlob = dynamic_cast<TMorBlob*>(blob); morBlob && !morBlob->GetCached()) morBlob->ReadBlob();
  }
  return TCustomKyDataSet::CreateBlobStream(field, mode);
}

void TCustomMorDataSet::AssignFieldValue(TKyParam* param, TField* field, bool old) {
  TFieldDesc* desc = GetFieldDesc(field);
  const Word subType = desc ? desc->GetSubDataType() : Word(0);
  const bool memoText = field->GetDataType() == ftMemo && subType == dtString;
  const bool wideMemoText = field->GetDataType() == ftWideMemo && subType == dtWideString;
  if (!memoText && !wideMemoText) {
    TCustomKyDataSet::AssignFieldValue(param, field, old);
    return;
  }
  param->SetDataType(memoText ? ftString : ftWideString);
  const Variant value = old ? field->GetOldValue() : field->GetNewValue();
  if (VarIsNull(value) || VarIsEmpty(value)) {
    param->Clear();
  } else if (memoText) {
    param->SetAsString(value.AsString());
  } else {
    param->SetAsWideString(value.AsString());
  }
}
