// The edition's place in the core's data type mapping: its database type codes (401-425) in
// DBTypeInfos, map rules that may be restricted to a character set, the translation of a
// column's SQL type and sub-type into a database type code, and the converter manager that
// holds the fetch converters: which rule requests the engine honours while fetching, and the
// internal form in which the record store then keeps the value.
//
// Code 418 stands for ARRAY columns: GetDBType gives it, but it is not registered, so no rule
// can name it. For Decimal and Numeric a column's length is its precision in digits.
//
// Start-up registers the types (a code registered before keeps its entry) and creates
// MorConverterManager, shared by every rule list of the edition; shut-down frees the manager and
// leaves the types to the core's registry. Both are only read after start-up; nothing locks.
// No client calls, no handles.
#pragma once

#include "NxDataTypeMap.h"

// Database type codes of the edition.
inline constexpr Word mordtBoolean = 401, mordtSmallInt = 402, mordtInteger = 403, mordtBigInt = 404,
                      mordtFloat = 405, mordtDouble = 406, mordtDecimal = 407, mordtNumeric = 408, mordtDate = 409,
                      mordtTime = 410, mordtTimeStamp = 411, mordtChar = 412, mordtVarchar = 413,
                      mordtBinary = 414, mordtVarbinary = 415, mordtBlob = 416, mordtText = 417, mordtArray = 418,
                      mordtInt128 = 419, mordtDecFloat16 = 420, mordtDecFloat34 = 421, mordtTimeTZ = 422,
                      mordtTimeStampTZ = 423, mordtTimeTZEx = 424, mordtTimeStampTZEx = 425;

// The provider number of the edition's database types.
inline constexpr Word MorDBProvider = 400;

// A rule that may be restricted to the columns of one character set.
class TMorMapRule : public TNxMapRule {
  PL_CLASS(TMorMapRule, TNxMapRule)
public:
  explicit TMorMapRule(TCollection* owner) : TNxMapRule(owner) {}

  // -1 (a new rule's value): any character set.
  Integer GetCharsetID() const { return FCharsetID; }
  void SetCharsetID(Integer value) { FCharsetID = value; }

protected:
  // Into another TMorMapRule everything, the character set included; any other target is the
  // core's.
  void AssignTo(TPersistent* dest) override;
  using TNxMapRule::AssignToRule;
  void AssignToRule(TMorMapRule* dest) const;

private:
  Integer FCharsetID = -1;
};

class TMorMapRules : public TNxMapRules {
  PL_CLASS(TMorMapRules, TNxMapRules)
public:
  TMorMapRules();

  TClassRef<TNxMapRule> GetMapRuleClass() const override;
  // MorConverterManager.
  TConverterManager* GetConverterManager() override;

  TMorMapRule* GetItem(Integer index) const { return static_cast<TMorMapRule*>(TNxMapRules::GetItem(index)); }

  // The core's AddRule, then the character set on the rule it made; nullptr (no rule, no
  // character set) where the core drops an invalid rule.
  TMorMapRule* AddRule(const String& fieldName, Word dbType, Integer dbLengthMin, Integer dbLengthMax,
                       Integer dbScaleMin, Integer dbScaleMax, Integer charsetID, Word dataType, Integer fieldLength,
                       Integer fieldScale, bool ignoreErrors, const String& format);
  // The core's test of type and bounds, then the character set: a rule restricted to one never
  // matches a column whose character set is unknown (-1).
  using TNxMapRules::CheckSQLType;
  bool CheckSQLType(const TMorMapRule* rule, Integer dbType, Integer dbLength, Integer dbScale,
                    Integer charsetID) const;
  // The first rule, in collection order, that names no field, has a database type and passes
  // CheckSQLType; nullptr when none. A rule that names a field applies to that field only
  // (DetectFieldNameMapRule).
  TMorMapRule* DetectDBTypeMapRule(Word dbType, Integer dbLength, Integer dbScale, Integer charsetID) const;
};

class TMorConverterManager : public TConverterManager {
  PL_CLASS(TMorConverterManager, TConverterManager)
public:
  // The core's on-demand converters, then the edition's fetch converters.
  TMorConverterManager();

  Word GetDBProvider() override { return MorDBProvider; }

  // The database type code of a column of this SQL type (the null flag cleared) and sub-type;
  // 0 for a type the edition does not know (SQL_D_FLOAT among them) and for integer sub-types
  // other than 0, 1 and 2.
  static Word GetDBType(Word sqlType, Integer sqlSubType);
};

// Created at start-up; owned by the unit.
extern TMorConverterManager* MorConverterManager;

void MorDataTypeMapInitialization();
void MorDataTypeMapFinalization();
