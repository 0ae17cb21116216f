// Conversion statuses and mapping errors, the database type registry, map rules and the unit's
// start-up. The converter tables are in NxDataTypeMapConverters.cpp, the shared converter
// routines in NxDataTypeMapNumbers.cpp and NxDataTypeMapWriters.cpp.
#include "NxDataTypeMap.h"

#include "KyConsts.h"
#include "PlCollation.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

// The messages of the statuses after csSuccess, in declaration order.
constexpr const char16_t* kStatusMessages[ConvertStatusCount - 1] = {
    SBinaryTooLong,        SStringTooLong,         SDataTruncated,        SFractionTruncated,
    SInvalidBinaryValue,   SInvalidBlobValue,      SInvalidDataMapping,   SInvalidValueScale,
    SValueTooLong,         SValueOutOfRange,       SInvalidBooleanValue,  SInvalidGUIDValue,
    SInvalidIntervalValue, SInvalidDateTimeValue,  SInvalidSQLTimeStampValue,
    SInvalidIntegerValue,  SInvalidNumericValue,
};

}  // namespace

// Empty until the unit starts; filled by its start-up section.
std::array<String, ConvertStatusCount> ConvertStatusErrors;
// Constant initialisation makes this null before any dynamic initialiser runs. It is null again
// after NxDataTypeMapFinalization, and AddRule dereferences it without a test, so rules can be
// added only between start-up and shut-down.
constinit TDBTypeInfos* DBTypeInfos = nullptr;
TFormatSettings InternalFormatSettings;

// Severity is the numeric value of the enum, so reordering TConvertStatus changes which status is
// returned. csSuccess (0) gives way to every other status; csFractionTruncated (4) against
// csValueOutOfRange (10) gives the latter.
TConvertStatus Max(TConvertStatus a, TConvertStatus b) { return a > b ? a : b; }

// ---- Exceptions ----

EDataTypeMappingError::EDataTypeMappingError() : Exception(SUnexpectedMappingError) {}

EDataTypeMappingError::EDataTypeMappingError(const String& message) : Exception(message) {}

EDataTypeMappingError::EDataTypeMappingError(const String& format, std::initializer_list<TVarRec> args)
    : Exception(::Format(format, args)) {}

void RaiseDataMappingError(const String& fieldName, TConvertStatus status, const String& valueText) {
  // Only the status message passes through Format. The field name is concatenated outside it, so a
  // "%" in a name is not read as a placeholder.
  throw EDataMappingError(u"Field: " + fieldName + u"\r\n" + Format(ConvertStatusErrors[status], {valueText}));
}

// ---- Database type registry ----

TDBTypeInfo::TDBTypeInfo(Word dbType, const String& name, bool length, bool scale)
    : FDBType(dbType), FName(name), FLength(length), FScale(scale) {}

TDBTypeInfos::TDBTypeInfos() : FTypeInfos(new TNxObjectList) {}

TDBTypeInfos::~TDBTypeInfos() { delete FTypeInfos; }

// The search before the insert keeps codes unique, which FindTypeInfo by code relies on. The new
// entry is created only when the code is free, so a repeated registration allocates nothing.
void TDBTypeInfos::Add(Word dbType, const String& name, bool length, bool scale) {
  if (!FindTypeInfo(dbType)) FTypeInfos->Add(new TDBTypeInfo(dbType, name, length, scale));
}

// Once its entry is gone, a code counts as unregistered again: Check refuses it and Add accepts it
// anew.
void TDBTypeInfos::Delete(Integer index) { FTypeInfos->Delete(index); }

void TDBTypeInfos::Clear() { FTypeInfos->Clear(); }

TDBTypeInfo* TDBTypeInfos::GetTypeInfo(Integer index) const { return static_cast<TDBTypeInfo*>(FTypeInfos->Get(index)); }

TDBTypeInfo* TDBTypeInfos::FindTypeInfo(Word dbType) const {
  for (Integer i = 0; i < GetCount(); ++i) {
    TDBTypeInfo* info = GetTypeInfo(i);
    if (info->GetDBType() == dbType) return info;
  }
  return nullptr;
}

// Only codes are unique, so two providers may register the same name and the provider argument
// tells them apart. It must be a multiple of 100: code 305 belongs to provider 300, and passing
// 305 finds nothing.
TDBTypeInfo* TDBTypeInfos::FindTypeInfo(const String& name, Word dbProvider) const {
  const String key = Trim(name);
  for (Integer i = 0; i < GetCount(); ++i) {
    TDBTypeInfo* info = GetTypeInfo(i);
    if (AnsiSameText(info->GetName(), key) && (dbProvider == 0 || info->GetDBProvider() == dbProvider)) return info;
  }
  return nullptr;
}

// The fault is returned as an object so that AddRule can choose between dropping the rule and
// raising. The type is looked up first because the length and scale tests need its entry.
std::unique_ptr<EInvalidDBTypeMapping> TDBTypeInfos::Check(Word dbType, Integer lengthMin, Integer lengthMax,
                                                           Integer scaleMin, Integer scaleMax,
                                                           bool isDBTypeRequired) const {
  // With code 0 and no type required, the bounds are not examined at all; DetectFieldNameMapRule
  // ignores them for such rules too.
  if (dbType != 0) {
    const TDBTypeInfo* info = FindTypeInfo(dbType);
    if (!info) return std::make_unique<EInvalidDBTypeMapping>(SUnsupportedDBType, std::initializer_list<TVarRec>{IntToStr(Integer{dbType})});
    // One bound other than -1 is enough to fail: a minimum of 10 with an open maximum is refused
    // for a type registered without length.
    if (!info->GetLength() && (lengthMin != -1 || lengthMax != -1))
      return std::make_unique<EInvalidDBTypeMapping>(SInvalidDBLength, std::initializer_list<TVarRec>{info->GetName()});
    if (!info->GetScale() && (scaleMin != -1 || scaleMax != -1))
      return std::make_unique<EInvalidDBTypeMapping>(SInvalidDBScale, std::initializer_list<TVarRec>{info->GetName()});
  } else if (isDBTypeRequired) {
    // A rule with neither field name nor type could never apply, since both Detect methods skip
    // it.
    return std::make_unique<EInvalidDBTypeMapping>(SNotDefinedDBType);
  }
  return nullptr;
}

// ---- Map rules ----

TMapRule::TMapRule(TCollection* owner) : TCollectionItem(owner) {}

void TMapRule::AssignTo(TPersistent* dest) {
  if (dest && dest->Is<TMapRule>()) AssignToRule(static_cast<TMapRule*>(dest));
}

// Every field of TMapRule has to be listed here; one added to the class but not to this list would
// be lost on assignment.
void TMapRule::AssignToRule(TMapRule* dest) const {
  dest->FFieldName = FFieldName;
  dest->FDBType = FDBType;
  dest->FDBLengthMin = FDBLengthMin;
  dest->FDBLengthMax = FDBLengthMax;
  dest->FDBScaleMin = FDBScaleMin;
  dest->FDBScaleMax = FDBScaleMax;
  dest->FFieldLength = FFieldLength;
  dest->FFieldScale = FFieldScale;
  dest->FFormat = FFormat;
  dest->FIgnoreErrors = FIgnoreErrors;
}

void TNxMapRule::AssignTo(TPersistent* dest) {
  if (dest && dest->Is<TNxMapRule>()) {
    // The cast selects the TNxMapRule overload, which also copies the data type. A target that is
    // only a TMapRule takes the branch below and receives the common fields.
    AssignToRule(static_cast<TNxMapRule*>(dest));
  } else {
    TMapRule::AssignTo(dest);
  }
}

void TNxMapRule::AssignToRule(TNxMapRule* dest) const {
  // The qualified name is essential: a plain AssignToRule(dest) would pick this same overload and
  // recurse without end.
  TMapRule::AssignToRule(dest);
  dest->FDataType = FDataType;
}

TMapRules::TMapRules(TClassRef<TMapRule> ruleClass) : TCollection(TClassRef<TCollectionItem>(*ruleClass.Meta())) {}

TMapRule* TMapRules::GetItem(Integer index) const { return static_cast<TMapRule*>(GetItems(index)); }

void TMapRules::SetItem(Integer index, TMapRule* value) { SetItems(index, value); }

TNxMapRules::TNxMapRules() : TNxMapRules(TClassRef<TNxMapRule>::Of<TNxMapRule>()) {}

TNxMapRules::TNxMapRules(TClassRef<TNxMapRule> ruleClass) : TMapRules(TClassRef<TMapRule>(*ruleClass.Meta())) {}

TClassRef<TNxMapRule> TNxMapRules::GetMapRuleClass() const { return TClassRef<TNxMapRule>::Of<TNxMapRule>(); }

TConverterManager* TNxMapRules::GetConverterManager() {
  AssertionFailed("Assertion failure", __FILE__, __LINE__);
}

// The unchecked cast relies on the constructors, which accept only TNxMapRule or a descendant as
// the item class.
TNxMapRule* TNxMapRules::GetItem(Integer index) const { return static_cast<TNxMapRule*>(GetItems(index)); }

void TNxMapRules::SetItem(Integer index, TNxMapRule* value) { SetItems(index, value); }

TNxMapRule* TNxMapRules::AddRule(const String& fieldName, Word dbType, Integer dbLengthMin, Integer dbLengthMax,
                                 Integer dbScaleMin, Integer dbScaleMax, Word dataType, Integer fieldLength,
                                 Integer fieldScale, bool ignoreErrors, const String& format) {
  // The check comes before Add, so a refused rule never enters the list. An empty field name makes
  // the database type mandatory.
  if (auto error = DBTypeInfos->Check(dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldName.empty())) {
    if (FIgnoreInvalidRules) return nullptr;
    // Throws a copy, because the original is freed with `error` while the stack unwinds.
    throw EInvalidDBTypeMapping(*error);
  }
  auto* rule = static_cast<TNxMapRule*>(Add());
  rule->SetFieldName(fieldName);
  rule->SetDBType(dbType);
  rule->SetDBLengthMin(dbLengthMin);
  rule->SetDBLengthMax(dbLengthMax);
  rule->SetDBScaleMin(dbScaleMin);
  rule->SetDBScaleMax(dbScaleMax);
  rule->SetDataType(dataType);
  rule->SetFieldLength(fieldLength);
  rule->SetFieldScale(fieldScale);
  rule->SetIgnoreErrors(ignoreErrors);
  // Must follow SetDataType: CheckFormat chooses the default by the rule's data type, which is 0
  // in a new rule.
  rule->SetFormat(CheckFormat(rule, format));
  return rule;
}

// Specific rules must precede general ones: if a rule for a field has type 0, a later rule for the
// same field with type 305 is never reached.
TNxMapRule* TNxMapRules::DetectFieldNameMapRule(const String& fieldName, Word dbType, Integer dbLength,
                                                Integer dbScale) const {
  for (Integer i = 0; i < GetCount(); ++i) {
    TNxMapRule* rule = GetItem(i);
    // Skipping unnamed rules first keeps an empty fieldName from matching them as equal text.
    if (rule->GetFieldName().empty() || !AnsiSameText(rule->GetFieldName(), fieldName)) continue;
    if (rule->GetDBType() == 0 || CheckSQLType(rule, dbType, dbLength, dbScale)) return rule;
  }
  return nullptr;
}

TNxMapRule* TNxMapRules::DetectDBTypeMapRule(Word dbType, Integer dbLength, Integer dbScale) const {
  for (Integer i = 0; i < GetCount(); ++i) {
    TNxMapRule* rule = GetItem(i);
    // The test for 0 keeps a column without a type code from matching a rule that has none either.
    if (rule->GetFieldName().empty() && rule->GetDBType() != 0 && CheckSQLType(rule, dbType, dbLength, dbScale))
      return rule;
  }
  return nullptr;
}

// With length bounds 10 and -1 and open scale bounds, length 12 matches, 9 does not, and -1
// (unknown) does.
bool TNxMapRules::CheckSQLType(const TMapRule* rule, Integer dbType, Integer dbLength, Integer dbScale) const {
  return rule->GetDBType() == dbType && InDBBounds(dbLength, rule->GetDBLengthMin(), rule->GetDBLengthMax()) &&
         InDBBounds(dbScale, rule->GetDBScaleMin(), rule->GetDBScaleMax());
}

// The manager is asked only for an empty format on the five date and time types, so a list without
// a GetConverterManager override fails its assertion only there.
String TNxMapRules::CheckFormat(const TNxMapRule* rule, const String& format) {
  if (!format.empty()) return format;
  switch (rule->GetDataType()) {
    case dtDate:
      return GetConverterManager()->GetDateFormat();
    case dtTime:
      return GetConverterManager()->GetTimeFormat();
    case dtDateTime:
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset:
      return GetConverterManager()->GetDateTimeFormat();
    default:
      return String();
  }
}

// ---- Unit start-up ----

void NxDataTypeMapInitialization() {
  DBTypeInfos = new TDBTypeInfos;
  // Messages start at the status after csSuccess, hence the shift by one: status 1 takes entry 0
  // and status 17 takes entry 16. Slot 0 stays empty.
  for (Integer i = 1; i < ConvertStatusCount; ++i) ConvertStatusErrors[i] = kStatusMessages[i - 1];
  // These seven assignments take a snapshot, so FormatSettings must be set up beforehand and later
  // changes to it do not reach the date parsers that use this template.
  InternalFormatSettings.ShortDateFormat = FormatSettings.ShortDateFormat;
  InternalFormatSettings.LongTimeFormat = FormatSettings.LongTimeFormat;
  InternalFormatSettings.DateSeparator = FormatSettings.DateSeparator;
  InternalFormatSettings.TimeSeparator = FormatSettings.TimeSeparator;
  InternalFormatSettings.DecimalSeparator = FormatSettings.DecimalSeparator;
  InternalFormatSettings.TimeAMString = FormatSettings.TimeAMString;
  InternalFormatSettings.TimePMString = FormatSettings.TimePMString;
}

// Puts the three globals back to their state before start-up; the registry and the message texts
// must not be used afterwards.
void NxDataTypeMapFinalization() {
  FreeAndNil(DBTypeInfos);
  for (String& message : ConvertStatusErrors) message.clear();
  InternalFormatSettings = TFormatSettings();
}
