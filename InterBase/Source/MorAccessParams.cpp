// The edition's parameters: BLOB, ARRAY and zoned value objects bound to the engine objects of
// the SQL component's connection and transaction, their text and variant forms, and the row
// accessor of array execution.
#include "MorAccess.h"

#include "KyConsts.h"
#include "PlVarArrays.h"

std::atomic<bool> UnicodeMemoParameters{false};

namespace {

bool IsZonedFieldType(TFieldType type) { return type >= ftMorTimeTZEx && type <= ftMorTimeStampTZ; }

// The storage data type of a zoned field type (102 to 105).
Word ZonedDataType(TFieldType type) { return static_cast<Word>(dtTimeTZEx + (type - ftMorTimeTZEx)); }

// The id of UTF8 among the server's character sets.
constexpr Integer kUtf8CharsetID = 4;

bool IsMorBlobType(TFieldType type) { return type == ftBlob || type == ftMemo || type == ftWideMemo; }

// The parameter type of a value object; ftUnknown for an object of no edition type.
TFieldType ObjectFieldType(TSharedObject* object) {
  if (auto* blob = dynamic_cast<TMorBlob*>(object)) {
    if (blob->GetSubType() != isc_blob_text) return ftBlob;
    return blob->GetIsUnicode() ? ftWideMemo : ftMemo;
  }
  if (dynamic_cast<TCustomMorArray*>(object)) return ftMorArray;
  if (auto* zoned = dynamic_cast<TMorTimeStampTZ*>(object))
    return static_cast<TFieldType>(ftMorTimeTZEx + (zoned->GetDataType() - dtTimeTZEx));
  return ftUnknown;
}

// The SQL component that owns the parameter's list, nil when none does.
TCustomKySQL* OwnerSQL(TMorParam* param) {
  TCollection* collection = param->GetCollection();
  return collection ? dynamic_cast<TCustomKySQL*>(collection->GetOwner()) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TMorParam

bool TMorParam::IsArrayDataType(TFieldType dataType) {
  return dataType == ftADT || dataType == ftArray || dataType == ftMorArray;
}

bool TMorParam::IsSharedObjectDataType(TFieldType dataType) {
  if (dataType == ftMorSharedObject) return true;
  // This very class reads its own type and the core's blob types without a call.
  if (IsOwnClass())
    return IsArrayDataType(TParam::GetDataType()) || IsZonedFieldType(dataType) || IsCoreBlobType(dataType);
  if (IsArray() || IsZonedFieldType(dataType)) return true;
  return TKyParam::IsSharedObjectDataType(dataType);
}

bool TMorParam::IsZoned() const { return IsZonedFieldType(const_cast<TMorParam*>(this)->GetDataType()); }

TMorConnection* TMorParam::GetConnection() {
  TCustomKySQL* sql = OwnerSQL(this);
  return sql ? dynamic_cast<TMorConnection*>(sql->UsedConnection()) : nullptr;
}

TMorTransaction* TMorParam::GetTransaction() {
  TCustomKySQL* sql = OwnerSQL(this);
  return sql ? dynamic_cast<TMorTransaction*>(sql->UsedTransaction()) : nullptr;
}

TSharedObject* TMorParam::CreateObject() {
  TMorConnection* connection = GetConnection();
  TMorTransaction* transaction = GetTransaction();
  TGDSConnection* gdsConnection = connection ? connection->GetGDSConnection() : nullptr;
  TGDSTransaction* gdsTransaction = transaction ? transaction->GetGDSTransaction() : nullptr;
  const TFieldType type = GetDataType();
  if (IsMorBlobType(type)) {
    auto* blob = new TMorBlob(gdsConnection, gdsTransaction, false);
    if (type != ftBlob) blob->SetSubType(isc_blob_text);
    if (type == ftWideMemo || (type == ftMemo && UnicodeMemoParameters.load())) {
      blob->SetIsUnicode(true);
      blob->SetCharsetID(kUtf8CharsetID);
    }
    return blob;
  }
  if (IsArray()) return new TMorArray(gdsConnection, gdsTransaction);
  if (IsZonedFieldType(type)) return new TMorTimeStampTZ(gdsConnection, ZonedDataType(type));
  return TKyParam::CreateObject();
}

TKyParamValueClass TMorParam::GetParamValueClass() { return TKyParamValueClass::Of<TMorParamValue>(); }

TCustomMorArray* TMorParam::ParamArray() {
  auto* array = dynamic_cast<TCustomMorArray*>(GetParamObject());
  PL_ASSERT_MSG(array, "array parameter without array");
  return array;
}

TMorTimeStampTZ* TMorParam::ParamZoned() {
  auto* zoned = dynamic_cast<TMorTimeStampTZ*>(GetParamObject());
  PL_ASSERT_MSG(zoned, "zoned parameter without value");
  return zoned;
}

TMorBlob* TMorParam::GetAsIbBlob() {
  CheckGetValue();
  if (GetDataType() == ftUnknown) SetDataType(ftBlob);
  return IsMorBlobType(GetDataType()) ? dynamic_cast<TMorBlob*>(GetParamObject()) : nullptr;
}

void TMorParam::SetAsIbBlob(TMorBlob* value) {
  CheckSetValue();
  if (!IsMorBlobType(GetDataType())) SetDataType(ftBlob);
  SetParamObject(value);
}

TCustomMorArray* TMorParam::GetAsArray() {
  CheckGetValue();
  if (GetDataType() == ftUnknown) SetDataType(ftMorArray);
  return IsArray() ? dynamic_cast<TCustomMorArray*>(GetParamObject()) : nullptr;
}

void TMorParam::SetAsArray(TCustomMorArray* value) {
  if (value && value == FParamObject) return;
  CheckSetValue();
  if (!IsArray()) SetDataType(ftMorArray);
  SetParamObject(value);
}

TMorTimeStampTZ* TMorParam::GetZoned(TFieldType dataType) {
  CheckGetValue();
  if (GetDataType() == ftUnknown) SetDataType(dataType);
  return GetDataType() == dataType ? dynamic_cast<TMorTimeStampTZ*>(GetParamObject()) : nullptr;
}

void TMorParam::SetBlobData(const void* buffer, Integer size) {
  const auto* bytes = static_cast<const Byte*>(buffer);
  SetAsBlob(TBytes(bytes, bytes + size));
}

Integer TMorParam::GetSize() {
  switch (GetDataType()) {
    case ftString: case ftBytes: case ftVarBytes: case ftFixedChar: case ftWideString: case ftFixedWideChar:
      return TKyParam::GetSize();
    default:
      return 0;
  }
}

String TMorParam::GetAsString() {
  if (IsArray()) {
    CheckGetValue();
    TCustomMorArray* array = ParamArray();
    return array->GetIsNull() ? String() : array->GetAsString();
  }
  if (IsZoned()) {
    CheckGetValue();
    return ParamZoned()->GetAsString();
  }
  return TKyParam::GetAsString();
}

void TMorParam::SetAsString(const String& value) {
  const TFieldType type = GetDataType();
  if (type == ftBytes || type == ftVarBytes || type == ftFixedChar) return SetAsVariant(Variant(value));
  if (IsArray()) {
    CheckSetValue();
    ParamArray()->SetAsString(value);
  } else if (IsZoned()) {
    CheckSetValue();
    ParamZoned()->SetAsString(value);
  } else {
    return TKyParam::SetAsString(value);
  }
  SetBound(true);
}

bool TMorParam::IsOwnClass() {
  if (FClassKind == TClassKind::Unknown)
    FClassKind = IsExactly<TMorParam>() ? TClassKind::Own : TClassKind::Descendant;
  return FClassKind == TClassKind::Own;
}

bool TMorParam::HoldsPlainValue() {
  if (!IsOwnClass()) return false;
  const TFieldType type = TParam::GetDataType();
  return TKyParam::GetValueCount() == 1 && !IsArrayDataType(type) && !IsZonedFieldType(type) && !IsCoreBlobType(type);
}

Variant TMorParam::GetAsVariant() {
  // As the core gives a plain value.
  if (HoldsPlainValue()) return TParam::GetAsVariant();
  if (GetValueCount() == 1) {
    if (IsArray()) {
      TCustomMorArray* array = ParamArray();
      return array->GetIsNull() ? Null() : array->GetItems();
    }
    if (IsZoned()) {
      TMorTimeStampTZ* zoned = ParamZoned();
      return zoned->GetIsNull() ? Null() : Variant(zoned->GetAsString());
    }
  }
  return TKyParam::GetAsVariant();
}

void TMorParam::SetAsVariant(const Variant& value) {
  // As the core takes a plain value.
  if (!VarIsArray(value) && value.VType() != varByRef && HoldsPlainValue()) {
    TParam::SetAsVariant(value);
    SetBound(true);
    return;
  }
  if (value.VType() == varByRef) {
    CheckSetValue();
    TSharedObject* object = TSharedObject::FromVariant(value);
    PL_ASSERT_MSG(object, "shared-object variant carries an object");
    // An output value of a parameter whose type was never described names its type.
    if (GetDataType() == ftUnknown) TParam::SetDataType(ObjectFieldType(object));
    SetParamObject(object);
    return;
  }
  const bool empty = VarIsEmpty(value) || VarIsNull(value);
  if (IsArray()) {
    CheckSetValue();
    TCustomMorArray* array = ParamArray();
    if (empty) {
      array->SetIsNull(true);
    } else {
      array->SetItems(value);
    }
  } else if (IsZoned()) {
    CheckSetValue();
    ParamZoned()->SetAsString(empty ? String() : VarToStr(value));
  } else {
    return TKyParam::SetAsVariant(value);
  }
  SetBound(true);
}

bool TMorParam::GetIsNull() {
  if (GetValueCount() == 1) {
    if (IsArray()) return ParamArray()->GetIsNull();
    if (IsZoned()) return ParamZoned()->GetIsNull();
  }
  return TKyParam::GetIsNull();
}

void TMorParam::SetIsNull(bool value) {
  if (GetValueCount() == 1 && (IsArray() || IsZoned())) {
    if (value) Clear();
    return;
  }
  TKyParam::SetIsNull(value);
}

void TMorParam::Clear() {
  if (GetValueCount() == 1) {
    if (IsArray()) return ParamArray()->SetIsNull(true);
    if (IsZoned()) return ParamZoned()->SetIsNull(true);
  }
  TKyParam::Clear();
}

// ---------------------------------------------------------------------------------------------
// TMorParamValue

void TMorParamValue::SetZoned(TFieldType dataType, TMorTimeStampTZ* value) {
  CheckDataType(dataType, {});
  SetValueObject(value);
}

TMorTimeStampTZ* TMorParamValue::GetAsTimeStampTZ() { return dynamic_cast<TMorTimeStampTZ*>(AllocValueObject()); }

// ---------------------------------------------------------------------------------------------
// TMorParams

TMorParams::TMorParams(TPersistent* owner) : TKyParams(owner, TClassRef<TCollectionItem>::Of<TMorParam>()) {
  SetNeedsUpdateItem(true);
}
