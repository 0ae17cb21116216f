// The edition's field classes (DB_KEY, ARRAY and the zoned types) and the application's array
// bound to an array field.
#include <cstring>

#include "KyConsts.h"
#include "MorAccess.h"
#include "NxMemUtils.h"
#include "PlDbConsts.h"
#include "PlFilers.h"
#include "PlStrUtils.h"
#include "PlVarCustom.h"

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// The value object whose handle the current record keeps for the field; nil when it holds none
// (or there is no current record).
TSharedObject* RecordObject(TField* field) {
  Byte handle[sizeof(Pointer)] = {};
  field->GetData(handle);
  Pointer target = nullptr;
  std::memcpy(&target, handle, sizeof target);
  return static_cast<TSharedObject*>(GetGCHandleTarget(target));
}

// A write is refused before the value object changes when the dataset takes no writes.
void CheckWritable(TField* field) {
  TDataSet* dataSet = field->GetDataSet();
  if (dataSet && !IsWriteState(dataSet->GetState())) DatabaseError(SNotEditing, dataSet);
}

// Writes the object's handle back into the current record, so that the store records the change.
void WriteBack(TField* field, TSharedObject* object) {
  Byte handle[sizeof(Pointer)] = {};
  const Pointer value = object->GetGCHandle();
  std::memcpy(handle, &value, sizeof value);
  field->SetData(handle);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TMorDbKeyField

String TMorDbKeyField::GetAsString() {
  if (GetIsNull()) return String();
  const TBytes bytes = GetAsBytes();
  String text;
  // Every turn writes one whole group of four bytes; a shorter rest is not shown.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    // Little-endian: the group's last byte gives its first two digits.
    for (std::size_t b = 4; b-- > 0;) {
      text += kHexDigits[bytes[i + b] >> 4];
      text += kHexDigits[bytes[i + b] & 0x0F];
    }
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// TMorArrayField

TMorArrayField::TMorArrayField(TComponent* owner) : TField(owner) { SetDataType(ftMorArray); }

TCustomMorArray* TMorArrayField::GetAsArray() { return dynamic_cast<TCustomMorArray*>(RecordObject(this)); }

// A null array has no elements to read: the empty text, and Null.
String TMorArrayField::GetAsString() {
  TCustomMorArray* array = GetAsArray();
  return array && !array->GetIsNull() ? array->GetAsString() : String();
}

template <class F> void TMorArrayField::WriteArray(F write) {
  TCustomMorArray* array = GetAsArray();
  if (!array) return;
  CheckWritable(this);
  write(array);
  SetData(nullptr);
}

void TMorArrayField::SetAsString(const String& value) {
  WriteArray([&](TCustomMorArray* array) { array->SetAsString(value); });
}

Variant TMorArrayField::GetAsVariant() {
  TCustomMorArray* array = GetAsArray();
  if (!array) return Variant();
  return array->GetIsNull() ? Null() : array->GetItems();
}

void TMorArrayField::SetVarValue(const Variant& value) {
  WriteArray([&](TCustomMorArray* array) { array->SetItems(value); });
}

Integer TMorArrayField::GetDataSize() {
  TCustomMorArray* array = GetAsArray();
  return array ? array->GetArraySize() : 0;
}

bool TMorArrayField::GetModified() {
  TCustomMorArray* array = GetAsArray();
  return array && array->GetModified();
}

bool TMorArrayField::GetIsNull() {
  TCustomMorArray* array = GetAsArray();
  return !array || array->GetIsNull();
}

// ---------------------------------------------------------------------------------------------
// TMorTimeStampTZField and its descendants

TMorTimeStampTZField::TMorTimeStampTZField(TComponent* owner) : TField(owner) { SetDataType(ftMorTimeStampTZ); }
TMorTimeTZField::TMorTimeTZField(TComponent* owner) : TMorTimeStampTZField(owner) { SetDataType(ftMorTimeTZ); }
TMorTimeStampTZExField::TMorTimeStampTZExField(TComponent* owner) : TMorTimeStampTZField(owner) {
  SetDataType(ftMorTimeStampTZEx);
}
TMorTimeTZExField::TMorTimeTZExField(TComponent* owner) : TMorTimeStampTZField(owner) { SetDataType(ftMorTimeTZEx); }

TMorTimeStampTZ* TMorTimeStampTZField::GetAsTimeStampTZ() { return dynamic_cast<TMorTimeStampTZ*>(RecordObject(this)); }

bool TMorTimeStampTZField::GetIsNull() {
  TMorTimeStampTZ* zoned = GetAsTimeStampTZ();
  return !zoned || zoned->GetIsNull();
}

template <class F> void TMorTimeStampTZField::WriteZoned(F write) {
  TMorTimeStampTZ* zoned = GetAsTimeStampTZ();
  if (!zoned) return;
  CheckWritable(this);
  write(zoned);
  WriteBack(this, zoned);
}

TDateTime TMorTimeStampTZField::GetAsDateTime() { return GetIsNull() ? 0 : GetAsTimeStampTZ()->GetAsLocalDateTime(); }

void TMorTimeStampTZField::SetAsDateTime(TDateTime value) {
  WriteZoned([&](TMorTimeStampTZ* zoned) { zoned->SetAsLocalDateTime(value); });
}

TSQLTimeStamp TMorTimeStampTZField::GetAsSQLTimeStamp() {
  return GetIsNull() ? NullSQLTimeStamp : GetAsTimeStampTZ()->GetAsLocalSQLTimeStamp();
}

void TMorTimeStampTZField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  WriteZoned([&](TMorTimeStampTZ* zoned) { zoned->SetAsLocalSQLTimeStamp(value); });
}

TSQLTimeStampOffset TMorTimeStampTZField::GetAsSQLTimeStampOffset() {
  return GetIsNull() ? NullSQLTimeStampOffset : GetAsTimeStampTZ()->GetAsSQLTimeStampOffset();
}

void TMorTimeStampTZField::SetAsSQLTimeStampOffset(const TSQLTimeStampOffset& value) {
  WriteZoned([&](TMorTimeStampTZ* zoned) { zoned->SetAsSQLTimeStampOffset(value); });
}

String TMorTimeStampTZField::GetAsString() {
  TMorTimeStampTZ* zoned = GetAsTimeStampTZ();
  return zoned ? zoned->GetAsString() : String();
}

void TMorTimeStampTZField::SetAsString(const String& value) {
  if (value.empty()) return Clear();
  WriteZoned([&](TMorTimeStampTZ* zoned) { zoned->SetAsString(value); });
}

Variant TMorTimeStampTZField::GetAsVariant() { return GetIsNull() ? Null() : Variant(GetAsString()); }

void TMorTimeStampTZField::SetVarValue(const Variant& value) {
  if (VarIsSQLTimeStamp(value)) return SetAsSQLTimeStamp(VarToSQLTimeStamp(value));
  if (VarIsStr(value)) return SetAsString(VarToStr(value));
  throw EConvertError(SCannotConvertType);
}

void TMorTimeStampTZField::DefineProperties(TFiler* filer) {
  TField::DefineProperties(filer);
  filer->DefineProperty(u"DataType", TReaderProc::Bind(this, &TMorTimeStampTZField::ReadDataType),
                        TWriterProc::Bind(this, &TMorTimeStampTZField::WriteDataType), true);
}

// The stored integer is read past: the class decides the type.
void TMorTimeStampTZField::ReadOwnType(TReader* reader, TFieldType type) {
  reader->ReadInteger();
  SetDataType(type);
}

void TMorTimeStampTZField::ReadDataType(TReader* reader) { ReadOwnType(reader, ftMorTimeStampTZ); }
void TMorTimeStampTZField::WriteDataType(TWriter* writer) { writer->WriteInteger(GetDataType()); }
void TMorTimeTZField::ReadDataType(TReader* reader) { ReadOwnType(reader, ftMorTimeTZ); }
void TMorTimeStampTZExField::ReadDataType(TReader* reader) { ReadOwnType(reader, ftMorTimeStampTZEx); }
void TMorTimeTZExField::ReadDataType(TReader* reader) { ReadOwnType(reader, ftMorTimeTZEx); }

// ---------------------------------------------------------------------------------------------
// TMorArray

namespace {

TNxFieldDesc* ArrayFieldDesc(TField* field) {
  auto* dataSet = dynamic_cast<TCustomKyDataSet*>(field ? field->GetDataSet() : nullptr);
  PL_ASSERT_MSG(dataSet, "Field.DataSet is not TCustomMorDataSet");
  auto* desc = dynamic_cast<TNxFieldDesc*>(dataSet->GetFieldDesc(field));
  PL_ASSERT_MSG(desc, "array field has an engine field descriptor");
  return desc;
}

// The table of the field's column as the server names it (the dialect's quotes removed).
String ArrayTableName(TField* field) {
  TNxTableInfo* table = ArrayFieldDesc(field)->GetTableInfo();
  return table ? MorSQLInfo->UnQuote(Trim(table->GetTableName())) : String();
}

String ArrayColumnName(TField* field) { return ArrayFieldDesc(field)->GetActualName(); }

struct TItemTypeRow {
  TFieldType FieldType;
  Byte DescType;
  Word Length;
};

constexpr TItemTypeRow kItemTypes[] = {
    {ftString, blrArrayVarying, 0}, {ftSmallint, blrArrayShort, 2},    {ftInteger, blrArrayLong, 4},
    {ftBoolean, blrArrayBool, 2},   {ftFloat, blrArrayDouble, 8},      {ftDate, blrArraySqlDate, 4},
    {ftTime, blrArraySqlTime, 4},   {ftDateTime, blrArrayTimeStamp, 8},
};

}  // namespace

TMorArray::TMorArray(isc_db_handle dbHandle, isc_tr_handle trHandle, TField* field)
    : TCustomMorArray(dbHandle, trHandle, ArrayTableName(field), ArrayColumnName(field)) {}

TMorArray::TMorArray(TGDSConnection* connection, TGDSTransaction* transaction, TField* field)
    : TCustomMorArray(connection, transaction, ArrayTableName(field), ArrayColumnName(field)) {}

TFieldType TMorArray::GetItemType() const {
  return TMorFieldTypeMap::ClassInfo().GetFieldType(GetInternalItemType());
}

void TMorArray::SetItemType(TFieldType value) {
  for (const TItemTypeRow& row : kItemTypes)
    if (row.FieldType == value) return TCustomMorArray::SetItemType(row.DescType, row.Length);
  throw Exception(SDataTypeNotSupported);
}
