// The edition's database types, map rules, type translation and fetch converters.
#include "MorDataTypeMap.h"

#include "MorCall.h"

constinit TMorConverterManager* MorConverterManager = nullptr;

namespace {

// The core's codes 5 and 6: fixed-length 8-bit and wide text.
constexpr Word dtFixedChar = dtReserved5;
constexpr Word dtFixedWideChar = dtReserved6;

struct TDBTypeEntry {
  Word Code;
  const char16_t* Name;
  bool Length;
  bool Scale;
};

// In code order; 418 (ARRAY) is not registered.
constexpr TDBTypeEntry kDBTypes[] = {
    {mordtBoolean, u"Boolean", false, false},
    {mordtSmallInt, u"SmallInt", false, false},
    {mordtInteger, u"Integer", false, false},
    {mordtBigInt, u"BigInt", false, false},
    {mordtFloat, u"Float", false, false},
    {mordtDouble, u"Double", false, false},
    {mordtDecimal, u"Decimal", true, true},
    {mordtNumeric, u"Numeric", true, true},
    {mordtDate, u"Date", false, false},
    {mordtTime, u"Time", false, false},
    {mordtTimeStamp, u"TimeStamp", false, false},
    {mordtChar, u"Char", true, false},
    {mordtVarchar, u"Varchar", true, false},
    {mordtBinary, u"Binary", true, false},
    {mordtVarbinary, u"Varbinary", true, false},
    {mordtBlob, u"Blob", false, false},
    {mordtText, u"Text", false, false},
    {mordtInt128, u"Int128", false, false},
    {mordtDecFloat16, u"DecFloat(16)", false, false},
    {mordtDecFloat34, u"DecFloat(34)", false, false},
    {mordtTimeTZ, u"Time With Time Zone", false, false},
    {mordtTimeStampTZ, u"TimeStamp With Time Zone", false, false},
    {mordtTimeTZEx, u"Extended Time With Time Zone", false, false},
    {mordtTimeStampTZEx, u"Extended TimeStamp With Time Zone", false, false},
};

// One fetch converter: a rule asking for Required is fetched into Internal (0: Required itself).
struct TFetchEntry {
  Word DBType;
  Integer LengthMin;
  Word Required;
  Word Internal;
};

// In registration order. Every bound is open except the minimum precision of 19 that lets
// Decimal and Numeric columns be fetched as text.
constexpr TFetchEntry kFetchConverters[] = {
    {mordtSmallInt, -1, dtSingle, 0},
    {mordtSmallInt, -1, dtFloat, 0},
    {mordtSmallInt, -1, dtExtended, 0},
    {mordtFloat, -1, dtSingle, 0},
    {mordtFloat, -1, dtExtended, 0},
    {mordtDecimal, -1, dtFloat, 0},
    {mordtDecimal, -1, dtBCD, dtFloat},
    {mordtDecimal, -1, dtFMTBCD, 0},
    {mordtNumeric, -1, dtFloat, 0},
    {mordtNumeric, -1, dtBCD, dtFloat},
    {mordtNumeric, -1, dtFMTBCD, 0},
    {mordtChar, -1, dtString, 0},
    {mordtChar, -1, dtFixedChar, dtString},
    {mordtChar, -1, dtWideString, 0},
    {mordtChar, -1, dtFixedWideChar, dtWideString},
    {mordtInt128, -1, dtFMTBCD, 0},
    {mordtInt128, -1, dtString, 0},
    {mordtInt128, -1, dtWideString, 0},
    {mordtDecFloat16, -1, dtFMTBCD, 0},
    {mordtDecFloat16, -1, dtString, 0},
    {mordtDecFloat16, -1, dtWideString, 0},
    {mordtDecFloat34, -1, dtFMTBCD, 0},
    {mordtDecFloat34, -1, dtString, 0},
    {mordtDecFloat34, -1, dtWideString, 0},
    {mordtTimeTZ, -1, dtTime, 0},
    {mordtTimeTZ, -1, dtDateTime, 0},
    {mordtTimeTZ, -1, dtString, 0},
    {mordtTimeTZ, -1, dtWideString, 0},
    {mordtTimeTZEx, -1, dtTime, 0},
    {mordtTimeTZEx, -1, dtDateTime, 0},
    {mordtTimeTZEx, -1, dtString, 0},
    {mordtTimeTZEx, -1, dtWideString, 0},
    {mordtTimeStampTZ, -1, dtDateTime, 0},
    {mordtTimeStampTZ, -1, dtString, 0},
    {mordtTimeStampTZ, -1, dtWideString, 0},
    {mordtTimeStampTZEx, -1, dtDateTime, 0},
    {mordtTimeStampTZEx, -1, dtString, 0},
    {mordtTimeStampTZEx, -1, dtWideString, 0},
    {mordtDecimal, 19, dtWideString, 0},
    {mordtDecimal, 19, dtString, 0},
    {mordtNumeric, 19, dtWideString, 0},
    {mordtNumeric, 19, dtString, 0},
    {mordtVarchar, -1, dtString, 0},
    {mordtVarchar, -1, dtWideString, 0},
    {mordtBlob, -1, dtMemo, 0},
    {mordtBlob, -1, dtWideMemo, 0},
    {mordtBlob, -1, dtString, dtMemo},
    {mordtBlob, -1, dtWideString, dtWideMemo},
    {mordtText, -1, dtMemo, 0},
    {mordtText, -1, dtWideMemo, 0},
    {mordtText, -1, dtString, dtMemo},
    {mordtText, -1, dtWideString, dtWideMemo},
};

// An integer column: its sub-type says whether it holds a plain, NUMERIC or DECIMAL value.
Word IntegerDBType(Word plain, Integer sqlSubType) {
  switch (sqlSubType) {
    case 0:
      return plain;
    case 1:
      return mordtNumeric;
    case 2:
      return mordtDecimal;
    default:
      return 0;
  }
}

}  // namespace

// ---- Map rules ----

void TMorMapRule::AssignTo(TPersistent* dest) {
  if (dest && dest->Is<TMorMapRule>()) {
    AssignToRule(static_cast<TMorMapRule*>(dest));
  } else {
    TNxMapRule::AssignTo(dest);
  }
}

void TMorMapRule::AssignToRule(TMorMapRule* dest) const {
  TNxMapRule::AssignToRule(dest);
  dest->FCharsetID = FCharsetID;
}

TMorMapRules::TMorMapRules() : TNxMapRules(TClassRef<TNxMapRule>::Of<TMorMapRule>()) {}

TClassRef<TNxMapRule> TMorMapRules::GetMapRuleClass() const { return TClassRef<TNxMapRule>::Of<TMorMapRule>(); }

TConverterManager* TMorMapRules::GetConverterManager() { return MorConverterManager; }

TMorMapRule* TMorMapRules::AddRule(const String& fieldName, Word dbType, Integer dbLengthMin, Integer dbLengthMax,
                                   Integer dbScaleMin, Integer dbScaleMax, Integer charsetID, Word dataType,
                                   Integer fieldLength, Integer fieldScale, bool ignoreErrors, const String& format) {
  auto* rule = static_cast<TMorMapRule*>(TNxMapRules::AddRule(fieldName, dbType, dbLengthMin, dbLengthMax, dbScaleMin,
                                                              dbScaleMax, dataType, fieldLength, fieldScale,
                                                              ignoreErrors, format));
  if (rule) rule->SetCharsetID(charsetID);
  return rule;
}

bool TMorMapRules::CheckSQLType(const TMorMapRule* rule, Integer dbType, Integer dbLength, Integer dbScale,
                                Integer charsetID) const {
  return CheckSQLType(rule, dbType, dbLength, dbScale) &&
         (rule->GetCharsetID() == -1 || rule->GetCharsetID() == charsetID);
}

TMorMapRule* TMorMapRules::DetectDBTypeMapRule(Word dbType, Integer dbLength, Integer dbScale,
                                               Integer charsetID) const {
  for (Integer i = 0; i < GetCount(); ++i) {
    TMorMapRule* rule = GetItem(i);
    if (rule->GetFieldName().empty() && rule->GetDBType() != 0 &&
        CheckSQLType(rule, dbType, dbLength, dbScale, charsetID))
      return rule;
  }
  return nullptr;
}

// ---- Converter manager ----

TMorConverterManager::TMorConverterManager() {
  for (const TFetchEntry& e : kFetchConverters) {
    AddFetchConverter(e.DBType, e.LengthMin, -1, -1, -1, e.Required, e.Internal ? e.Internal : e.Required, nullptr,
                      nullptr);
  }
}

Word TMorConverterManager::GetDBType(Word sqlType, Integer sqlSubType) {
  switch (sqlType) {
    case SQL_VARYING:
      return sqlSubType == 1 ? mordtVarbinary : mordtVarchar;
    case SQL_TEXT:
      return sqlSubType == 1 ? mordtBinary : mordtChar;
    case SQL_DOUBLE:
      return mordtDouble;
    case SQL_FLOAT:
      return mordtFloat;
    case SQL_LONG:
      return IntegerDBType(mordtInteger, sqlSubType);
    case SQL_SHORT:
      return IntegerDBType(mordtSmallInt, sqlSubType);
    case SQL_INT64:
      return IntegerDBType(mordtBigInt, sqlSubType);
    case SQL_INT128:
      return IntegerDBType(mordtInt128, sqlSubType);
    case SQL_TIMESTAMP:
      return mordtTimeStamp;
    case SQL_BLOB:
    case SQL_QUAD:
      return sqlSubType == 1 ? mordtText : mordtBlob;
    case SQL_ARRAY:
      return mordtArray;
    case SQL_TYPE_TIME:
      return mordtTime;
    case SQL_TYPE_DATE:
      return mordtDate;
    case SQL_IB_BOOLEAN:
    case SQL_BOOLEAN:
      return mordtBoolean;
    case SQL_TIMESTAMP_TZ_EX:
      return mordtTimeStampTZEx;
    case SQL_TIME_TZ_EX:
      return mordtTimeTZEx;
    case SQL_TIMESTAMP_TZ:
      return mordtTimeStampTZ;
    case SQL_TIME_TZ:
      return mordtTimeTZ;
    case SQL_DEC16:
      return mordtDecFloat16;
    case SQL_DEC34:
      return mordtDecFloat34;
    default:
      return 0;
  }
}

// ---- Unit start-up ----

void MorDataTypeMapInitialization() {
  for (const TDBTypeEntry& e : kDBTypes) DBTypeInfos->Add(e.Code, e.Name, e.Length, e.Scale);
  MorConverterManager = new TMorConverterManager;
}

void MorDataTypeMapFinalization() { FreeAndNil(MorConverterManager); }
