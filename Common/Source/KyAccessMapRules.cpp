// Map rules of the components and the table of field types they may name.
#include "KyAccess.h"

#include "PlCollation.h"
#include "PlFinally.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

// Keeps the table of field types that a map rule may name, checks rules against it and holds them
// in collections that belong to a connection or a dataset. The short add methods feed the full
// AddRule, which runs CheckRule and then stores the rule through DoAddRule, drops it or raises the
// error. WriteTo copies the stored rules into a TNxMapRules with the field types turned into
// internal data types. A changed collection ends in DoRulesChanged, which disconnects the
// connection or closes the dataset. Throughout, -1 stands for a length or scale that was not
// given.
TFieldTypeInfos* FieldTypeInfos = nullptr;

namespace {

// Raises a rule check's error as its own class.
[[noreturn]] void RaiseRuleError(const EDataTypeMappingError& error) {
  // The check returns a base-class pointer, and a plain "throw error" would copy just the base
  // part. Casting first lets a handler for the derived class catch it.
  if (auto* e = dynamic_cast<const EInvalidDBTypeMapping*>(&error)) throw *e;
  if (auto* e = dynamic_cast<const EInvalidFieldTypeMapping*>(&error)) throw *e;
  throw error;
}

}  // namespace

// ---- Field type infos ----

TFieldTypeInfos::TFieldTypeInfos() : FTypeInfos(new TNxObjectList) {
  struct TEntry {
    TFieldType Type;
    const char16_t* Name;
    bool Length, Scale;
  };
  // The flags tell whether a rule may give a length and a scale. BCD(10,2) and String(20) pass
  // Check; String(20,2) fails on the scale and Integer(5) on the length.
  static constexpr TEntry entries[] = {
      {ftBoolean, u"Boolean", false, false},   {ftShortint, u"Shortint", false, false},
      {ftByte, u"Byte", false, false},         {ftSmallint, u"Smallint", false, false},
      {ftWord, u"Word", false, false},         {ftInteger, u"Integer", false, false},
      {ftLongWord, u"LongWord", false, false}, {ftLargeint, u"Largeint", false, false},
      {ftFloat, u"Float", false, false},       {ftExtended, u"Extended", false, false},
      {ftSingle, u"Single", false, false},     {ftCurrency, u"Currency", false, false},
      {ftBCD, u"BCD", true, true},             {ftFMTBcd, u"FMTBCD", true, true},
      {ftDate, u"Date", false, false},         {ftTime, u"Time", false, false},
      {ftDateTime, u"DateTime", false, false}, {ftTimeStamp, u"TimeStamp", false, false},
      {ftString, u"String", true, false},      {ftWideString, u"WideString", true, false},
      {ftMemo, u"Memo", false, false},         {ftWideMemo, u"WideMemo", false, false},
      {ftBytes, u"Bytes", true, false},        {ftVarBytes, u"VarBytes", true, false},
      {ftBlob, u"Blob", false, false},         {ftGuid, u"Guid", false, false}};
  for (const TEntry& e : entries) Add(e.Type, e.Name, e.Length, e.Scale);
}

TFieldTypeInfos::~TFieldTypeInfos() { delete FTypeInfos; }

void TFieldTypeInfos::Add(TFieldType fieldType, const String& name, bool length, bool scale) {
  FTypeInfos->Add(new TFieldTypeInfo(fieldType, name, length, scale));
}

void TFieldTypeInfos::Delete(Integer index) { FTypeInfos->Delete(index); }
void TFieldTypeInfos::Clear() { FTypeInfos->Clear(); }

TFieldTypeInfo* TFieldTypeInfos::GetTypeInfos(Integer index) const {
  return static_cast<TFieldTypeInfo*>(FTypeInfos->Get(index));
}

// Linear search that gives null for a type without an entry; Check turns that null into an error.
TFieldTypeInfo* TFieldTypeInfos::FindTypeInfo(TFieldType fieldType) const {
  for (Integer i = 0; i < GetCount(); ++i)
    if (GetTypeInfos(i)->GetFieldType() == fieldType) return GetTypeInfos(i);
  return nullptr;
}

// Ignores case and outer blanks. The trim matters for rules given as text: ParseRule collects
// blanks too, so "BCD (10,2)" arrives here as "BCD ".
TFieldTypeInfo* TFieldTypeInfos::FindTypeInfo(const String& name) const {
  const String key = AnsiUpperCase(Trim(name));
  for (Integer i = 0; i < GetCount(); ++i)
    if (AnsiUpperCase(GetTypeInfos(i)->GetName()) == key) return GetTypeInfos(i);
  return nullptr;
}

// Returns the error instead of raising it, and null for a valid combination, so that AddRule can
// choose between dropping the rule and raising.
std::unique_ptr<EInvalidFieldTypeMapping> TFieldTypeInfos::Check(TFieldType fieldType, Integer fieldLength,
                                                                 Integer fieldScale) const {
  if (fieldType == ftUnknown) return std::make_unique<EInvalidFieldTypeMapping>(SNotDefinedFieldType);
  const TFieldTypeInfo* info = FindTypeInfo(fieldType);
  if (!info)
    return std::make_unique<EInvalidFieldTypeMapping>(Format(SUnsupportedFieldType, {IntToStr(Integer(fieldType))}));
  // Any number but -1 counts as given, so even a length of 0 is refused for a type without
  // lengths.
  if (fieldLength != -1 && !info->GetLength())
    return std::make_unique<EInvalidFieldTypeMapping>(Format(SInvalidFieldLength, {info->GetName()}));
  if (fieldScale != -1 && !info->GetScale())
    return std::make_unique<EInvalidFieldTypeMapping>(Format(SInvalidFieldScale, {info->GetName()}));
  return nullptr;
}

// One constant map, built on the first call and shared by callers from then on.
const TKyFieldTypeMap& TKyFieldTypeMap::ClassInfo() {
  static const TKyFieldTypeMap map;
  return map;
}

// ---- Rules ----

void TKyMapRule::DeclarePublished(TPublishedOf<TKyMapRule>& p) {
  using R = TKyMapRule;
  p.Prop(u"FieldName", &R::GetFieldName, &R::SetFieldName);
  // Published as an Integer and narrowed to Word on the way in. The default 0 is also what the
  // field-name rules pass for "no database type".
  p.Prop(u"DBType", [](R* r) { return Integer(r->GetDBType()); }, [](R* r, Integer v) { r->SetDBType(Word(v)); })
      .Default(0);
  p.Prop(u"DBLengthMin", &R::GetDBLengthMin, &R::SetDBLengthMin).Default(-1);
  p.Prop(u"DBLengthMax", &R::GetDBLengthMax, &R::SetDBLengthMax).Default(-1);
  p.Prop(u"DBScaleMin", &R::GetDBScaleMin, &R::SetDBScaleMin).Default(-1);
  p.Prop(u"DBScaleMax", &R::GetDBScaleMax, &R::SetDBScaleMax).Default(-1);
  // Stored under this name up to ftSingle. Later types go out as ExtFieldType in DefineProperties;
  // the two conditions exclude each other, so a type is never written twice.
  p.Prop(u"FieldType", &R::GetFieldType, &R::SetFieldType)
      .Default(ftUnknown)
      .Stored([](R* r) { return r->FFieldType < ftSingle + 1; });
  p.Prop(u"FieldLength", &R::GetFieldLength, &R::SetFieldLength).Default(-1);
  p.Prop(u"FieldScale", &R::GetFieldScale, &R::SetFieldScale).Default(-1);
  p.Prop(u"IgnoreErrors", &R::GetIgnoreErrors, &R::SetIgnoreErrors).Default(false);
  p.Prop(u"Format", &R::GetFormat, &R::SetFormat);
}

// A destination that is no TKyMapRule is left to the inherited method, which knows nothing of
// FFieldType.
void TKyMapRule::AssignTo(TPersistent* dest) {
  auto* d = dynamic_cast<TKyMapRule*>(dest);
  if (!d) return TMapRule::AssignTo(dest);
  AssignToRule(d);
  d->FFieldType = FFieldType;
  // The field type was written straight to the field above, so the collection that owns the target
  // is told here. A rule outside such a collection has nobody to tell.
  if (auto* rules = dynamic_cast<TKyMapRules*>(d->GetCollection())) rules->DoRulesChanged();
}

void TKyMapRule::DefineProperties(TFiler* filer) {
  TMapRule::DefineProperties(filer);
  // Carries field types above ftSingle as a plain integer. Keep this condition the exact opposite
  // of the Stored condition on FieldType, or a type is lost or written twice.
  filer->DefineProperty(u"ExtFieldType", TReaderProc::Bind(this, &TKyMapRule::ReadExtFieldType),
                        TWriterProc::Bind(this, &TKyMapRule::WriteExtFieldType), FFieldType > ftSingle);
}

void TKyMapRule::ReadExtFieldType(TReader* reader) { FFieldType = static_cast<TFieldType>(reader->ReadInteger()); }
void TKyMapRule::WriteExtFieldType(TWriter* writer) { writer->WriteInteger(FFieldType); }

void TKyMapRules::DeclarePublished(TPublishedOf<TKyMapRules>& p) {
  p.Prop(u"IgnoreInvalidRules", &TKyMapRules::GetIgnoreInvalidRules, &TKyMapRules::SetIgnoreInvalidRules)
      .Default(false);
}

TKyMapRules::TKyMapRules(TClassRef<TMapRule> ruleClass) : TMapRules(ruleClass) {}

// A rule by database type passes an empty field name and -1 for what its overload leaves out.
// Errors surface from the full AddRule, not from here.
void TKyMapRules::AddDBTypeRule(Word dbType, TFieldType fieldType, bool ignoreErrors, const String& format) {
  AddRule({}, dbType, -1, -1, -1, -1, fieldType, -1, -1, ignoreErrors, format);
}
void TKyMapRules::AddDBTypeRule(Word dbType, TFieldType fieldType, Integer fieldLength, bool ignoreErrors,
                                const String& format) {
  AddRule({}, dbType, -1, -1, -1, -1, fieldType, fieldLength, -1, ignoreErrors, format);
}
void TKyMapRules::AddDBTypeRule(Word dbType, TFieldType fieldType, Integer fieldLength, Integer fieldScale,
                                bool ignoreErrors, const String& format) {
  AddRule({}, dbType, -1, -1, -1, -1, fieldType, fieldLength, fieldScale, ignoreErrors, format);
}
// Numbers before fieldType bound the database column, numbers after it size the field. With 1 and
// 10 before ftString the rule covers lengths 1 to 10 and leaves the field length at -1.
void TKyMapRules::AddDBTypeRule(Word dbType, Integer dbLengthMin, Integer dbLengthMax, TFieldType fieldType,
                                bool ignoreErrors, const String& format) {
  AddRule({}, dbType, dbLengthMin, dbLengthMax, -1, -1, fieldType, -1, -1, ignoreErrors, format);
}
void TKyMapRules::AddDBTypeRule(Word dbType, Integer dbLengthMin, Integer dbLengthMax, TFieldType fieldType,
                                Integer fieldLength, bool ignoreErrors, const String& format) {
  AddRule({}, dbType, dbLengthMin, dbLengthMax, -1, -1, fieldType, fieldLength, -1, ignoreErrors, format);
}
void TKyMapRules::AddDBTypeRule(Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin,
                                Integer dbScaleMax, TFieldType fieldType, bool ignoreErrors, const String& format) {
  AddRule({}, dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldType, -1, -1, ignoreErrors, format);
}
void TKyMapRules::AddDBTypeRule(Word dbType, Integer dbLengthMin, Integer dbLengthMax, Integer dbScaleMin,
                                Integer dbScaleMax, TFieldType fieldType, Integer fieldLength, Integer fieldScale,
                                bool ignoreErrors, const String& format) {
  AddRule({}, dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldType, fieldLength, fieldScale,
          ignoreErrors, format);
}
// A rule by field name passes 0 as database type and leaves the column bounds at -1; the overloads
// differ just in the field size they take.
void TKyMapRules::AddFieldNameRule(const String& fieldName, TFieldType fieldType, bool ignoreErrors,
                                   const String& format) {
  AddRule(fieldName, 0, -1, -1, -1, -1, fieldType, -1, -1, ignoreErrors, format);
}
void TKyMapRules::AddFieldNameRule(const String& fieldName, TFieldType fieldType, Integer fieldLength,
                                   bool ignoreErrors, const String& format) {
  AddRule(fieldName, 0, -1, -1, -1, -1, fieldType, fieldLength, -1, ignoreErrors, format);
}
void TKyMapRules::AddFieldNameRule(const String& fieldName, TFieldType fieldType, Integer fieldLength,
                                   Integer fieldScale, bool ignoreErrors, const String& format) {
  AddRule(fieldName, 0, -1, -1, -1, -1, fieldType, fieldLength, fieldScale, ignoreErrors, format);
}

// Nothing is added before the check has passed, so a refused rule leaves the collection as it was.
void TKyMapRules::AddRule(const String& fieldName, Word dbType, Integer dbLengthMin, Integer dbLengthMax,
                          Integer dbScaleMin, Integer dbScaleMax, TFieldType fieldType, Integer fieldLength,
                          Integer fieldScale, bool ignoreErrors, const String& format) {
  if (auto error = CheckRule(fieldName, dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldType,
                             fieldLength, fieldScale)) {
    // The rule is dropped without a sign to the caller, and AddRules goes on with the next one.
    // Syntax errors are raised earlier, in ParseRule, and are not held back by this switch.
    if (FIgnoreInvalidRules) return;
    RaiseRuleError(*error);
  }
  DoAddRule(fieldName, dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldType, fieldLength, fieldScale,
            ignoreErrors, format);
}

void TKyMapRules::DoAddRule(const String& fieldName, Word dbType, Integer dbLengthMin, Integer dbLengthMax,
                            Integer dbScaleMin, Integer dbScaleMax, TFieldType fieldType, Integer fieldLength,
                            Integer fieldScale, bool ignoreErrors, const String& format) {
  // Brackets the add and the setters so that the collection reports the change once the rule is
  // complete, not while it is half filled. EndUpdate also runs when a setter raises.
  BeginUpdate();
  auto done = Finally([this] { EndUpdate(); });
  // The cast relies on the rule class given to the constructor: it must be TKyMapRule or derive
  // from it.
  auto* rule = static_cast<TKyMapRule*>(Add());
  rule->SetFieldName(fieldName);
  rule->SetDBType(dbType);
  rule->SetDBLengthMin(dbLengthMin);
  rule->SetDBLengthMax(dbLengthMax);
  rule->SetDBScaleMin(dbScaleMin);
  rule->SetDBScaleMax(dbScaleMax);
  rule->SetFieldType(fieldType);
  rule->SetFieldLength(fieldLength);
  rule->SetFieldScale(fieldScale);
  rule->SetIgnoreErrors(ignoreErrors);
  rule->SetFormat(format);
}

// Looks at the field side alone; name, database type and column bounds are ignored here and are
// covered by CheckComponentRule.
std::unique_ptr<EDataTypeMappingError> TKyMapRules::CheckRule(const String&, Word, Integer, Integer, Integer, Integer,
                                                              TFieldType fieldType, Integer fieldLength,
                                                              Integer fieldScale) {
  return GetFieldTypeInfos()->Check(fieldType, fieldLength, fieldScale);
}

// The qualified call picks this class's own check even if a subclass overrides CheckRule, so such
// an override can call this method without endless recursion. A field-side error is reported
// before a database-side one.
std::unique_ptr<EDataTypeMappingError> TKyMapRules::CheckComponentRule(const String& fieldName, Word dbType,
                                                                       Integer dbLengthMin, Integer dbLengthMax,
                                                                       Integer dbScaleMin, Integer dbScaleMax,
                                                                       TFieldType fieldType, Integer fieldLength,
                                                                       Integer fieldScale) {
  if (auto error = TKyMapRules::CheckRule(fieldName, dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax,
                                          fieldType, fieldLength, fieldScale))
    return error;
  // The last argument tells the database-side check whether the rule has no field name to go by.
  return DBTypeInfos->Check(dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldName.empty());
}

// Replaces what the target held; rules are not merged.
void TKyMapRules::WriteTo(TNxMapRules* rules) {
  rules->Clear();
  // Set before the rules are added, so that the target already has the switch when AddRule is
  // called on it.
  rules->SetIgnoreInvalidRules(FIgnoreInvalidRules);
  for (Integer i = 0; i < GetCount(); ++i) {
    const TKyMapRule* r = GetItem(i);
    rules->AddRule(r->GetFieldName(), r->GetDBType(), r->GetDBLengthMin(), r->GetDBLengthMax(), r->GetDBScaleMin(),
                   r->GetDBScaleMax(), GetDataType(r->GetFieldType()), r->GetFieldLength(), r->GetFieldScale(),
                   r->GetIgnoreErrors(), r->GetFormat());
  }
}

void TKyMapRules::AssignTo(TPersistent* dest) {
  auto* d = dynamic_cast<TKyMapRules*>(dest);
  if (!d) return TMapRules::AssignTo(dest);
  {
    // Keeps Update from reporting while the target is cleared and refilled. Finally resets the
    // flag even if an item's Assign raises, as otherwise later changes would go unreported.
    d->FAssigning = true;
    auto done = Finally([d] { d->FAssigning = false; });
    d->Clear();
    for (Integer i = 0; i < GetCount(); ++i) d->Add()->Assign(GetItem(i));
  }
  // Reports after the flag is down. This also covers an empty source, where the target is just
  // cleared and no item reports anything.
  d->DoRulesChanged();
}

// Reached on changes of the collection or an item; silent while AssignTo refills it.
void TKyMapRules::Update(TCollectionItem* item) {
  TMapRules::Update(item);
  if (!FAssigning) DoRulesChanged();
}

// The answer depends on the connection's own type map class, so the same field type may give
// another internal type on another connection class.
Word TKyConnectionMapRules::GetDataType(TFieldType fieldType) {
  return FConnection->GetFieldTypeMapClass().GetDataType(fieldType, 0);
}

TFieldTypeInfos* TKyConnectionMapRules::GetFieldTypeInfos() {
  return FConnection->GetFieldTypeMapClass().GetFieldTypeInfos();
}

// Changing a rule on an open connection ends that connection; the new rules count from the next
// connect.
void TKyConnectionMapRules::DoRulesChanged() { FConnection->Disconnect(); }

void TKyDataSetMapRules::DoRulesChanged() {
  // A dataset already being destroyed is not closed from here, and rules without a dataset have
  // nothing to close.
  if (FDataSet && !FDataSet->GetComponentState().Contains(csDestroying)) FDataSet->Close();
}
