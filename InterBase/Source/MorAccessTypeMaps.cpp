// The edition's rows of the field type map and its field type names.
#include "MorAccess.h"

namespace {

struct TTypeRow {
  Word DataType;
  TFieldType FieldType;
};

// Both directions; DB_KEY (bytes in the store) maps one way only.
constexpr TTypeRow kTypeRows[] = {
    {dtArray, ftMorArray},         {dtTimeTZEx, ftMorTimeTZEx}, {dtTimeStampTZEx, ftMorTimeStampTZEx},
    {dtTimeTZ, ftMorTimeTZ},       {dtTimeStampTZ, ftMorTimeStampTZ},
};

}  // namespace

const TMorFieldTypeMap& TMorFieldTypeMap::ClassInfo() {
  static const TMorFieldTypeMap map;
  return map;
}

TFieldType TMorFieldTypeMap::GetFieldType(Word dataType) const {
  for (const TTypeRow& row : kTypeRows)
    if (row.DataType == dataType) return row.FieldType;
  return TCustomMorFieldTypeMap::GetFieldType(dataType);
}

Word TMorFieldTypeMap::GetDataType(TFieldType fieldType, Word subDataType) const {
  if (fieldType == ftMorDbKey) return dtBytes;
  for (const TTypeRow& row : kTypeRows)
    if (row.FieldType == fieldType) return row.DataType;
  return TCustomMorFieldTypeMap::GetDataType(fieldType, subDataType);
}

const TKyFieldTypeMap& TMorConnection::GetFieldTypeMapClass() { return TMorFieldTypeMap::ClassInfo(); }

const TKyFieldTypeMap& TMorSQL::GetFieldTypeMapClass() { return TMorFieldTypeMap::ClassInfo(); }

TFieldTypeMapClass TCustomMorDataSet::GetFieldTypeMapClass() const { return &TMorFieldTypeMap::ClassInfo(); }

TMorFieldTypeInfos::TMorFieldTypeInfos() {
  Add(ftMorTimeTZEx, u"MorTime With Extended Time Zone", false, false);
  Add(ftMorTimeStampTZEx, u"MorTimeStamp With Extended Time Zone", false, false);
  Add(ftMorTimeTZ, u"MorTime With Time Zone", false, false);
  Add(ftMorTimeStampTZ, u"MorTimeStamp With Time Zone", false, false);
}
