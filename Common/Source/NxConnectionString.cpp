#include "NxConnectionString.h"

#include <algorithm>

#include "KyConsts.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"
#include "PlVarArrays.h"

namespace {

constexpr Integer lxEqual = 19;  // "=" in the common symbol table

std::vector<String> UpperNames(const std::vector<String>& names) {
  std::vector<String> upper;
  upper.reserve(names.size());
  for (const String& name : names) upper.push_back(UpperCase(name));
  return upper;
}

}  // namespace

// ---- TConnectionStringParam ----

TConnectionStringParam::TConnectionStringParam(TConnectionStringParamPriotity Priority, const String& Name,
                                               const std::vector<String>& SupportedNames, Integer Code,
                                               Word DataType, const Variant& DefaultValue, const Variant& SkipValues,
                                               PTypeInfo TypeInfo, const String& EnumPrefix)
    : FPriority(Priority),
      FName(Name),
      FNameUpper(UpperCase(Name)),
      FSupportedNames(SupportedNames),
      FSupportedNamesUpper(UpperNames(SupportedNames)),
      FCode(Code),
      FDataType(DataType),
      FDefaultValue(DefaultValue),
      FSkipValues(SkipValues),
      FTypeInfo(TypeInfo),
      FEnumPrefix(EnumPrefix) {
  PL_ASSERT(DataType != varEnum || TypeInfo != nullptr);
}

bool TConnectionStringParam::CheckName(const String& UpperName) const {
  if (UpperName == FNameUpper) return true;
  return std::find(FSupportedNamesUpper.begin(), FSupportedNamesUpper.end(), UpperName) != FSupportedNamesUpper.end();
}

String TConnectionStringParam::GetAsString(const Variant& Value) const {
  switch (VarType(Value)) {
    case varEmpty: throw Exception(SConnectionValueEmpty);
    case varNull: throw Exception(SConnectionValueNull);
    default: break;
  }
  if (VarIsStr(Value)) return Value.AsString();
  switch (FDataType) {
    case varInteger:
      if (!VarIsOrdinal(Value)) throw Exception(SConnectionValueNotOrdinal);
      return IntToStr(Value.AsInt64());
    case varBoolean:
      if (VarType(Value) != varBoolean) throw Exception(SConnectionValueNotBoolean);
      return BoolToStr(Value.AsBoolean(), true);
    case varString: return VarToStr(Value);
    case varEnum:
      if (!VarIsOrdinal(Value)) throw Exception(SConnectionValueNotEnum);
      return GetEnumName(FTypeInfo, Value.AsInteger());
    default: throw Exception(SConnectionParamTypeUnknown);
  }
}

Variant TConnectionStringParam::GetAsVariant(const String& S) const {
  switch (FDataType) {
    case varInteger: return StrToInt(S);
    case varBoolean: return StrToBool(S);
    case varString: return S;
    case varEnum: {
      const Integer value = GetEnumValue(FTypeInfo, S);
      if (value < 0) return FDefaultValue;
      return value;
    }
    default: throw Exception(SConnectionParamTypeUnknown);
  }
}

Integer TConnectionStringParam::GetEnumValue(PTypeInfo TypeInfo, const String& S) const {
  const Integer value = ::GetEnumValue(*TypeInfo, S);
  if (value >= 0 || FEnumPrefix.empty()) return value;
  return ::GetEnumValue(*TypeInfo, FEnumPrefix + S);
}

String TConnectionStringParam::GetEnumName(PTypeInfo TypeInfo, Integer Value) const {
  const String name = ::GetEnumName(*TypeInfo, Value);
  if (name.empty()) throw Exception(SConnectionValueNotEnum);
  if (!FEnumPrefix.empty() && name.starts_with(FEnumPrefix)) return name.substr(FEnumPrefix.size());
  return name;
}

// ---- TConnectionStringParser ----

TConnectionStringParser::TConnectionStringParser(const String& text) : TParser(text) {}

bool TConnectionStringParser::IsStringQuote(Char c) { return c == u'"'; }

// ---- TConnectionStringBuilder ----

TConnectionStringBuilder::TConnectionStringBuilder(TGetConnectionStringParamMethod GetPropMethod,
                                                   TSetConnectionStringParamMethod SetPropMethod)
    : FParamList(new TNxObjectList) {
  PL_ASSERT(GetPropMethod.Assigned());
  PL_ASSERT(SetPropMethod.Assigned());
  FGetPropMethod = GetPropMethod;
  FSetPropMethod = SetPropMethod;
}

TConnectionStringBuilder::~TConnectionStringBuilder() {
  ReleaseExtStringBuilder();
  delete FParamList;
}

void TConnectionStringBuilder::AddParam(TConnectionStringParamPriotity Priority, const String& Name,
                                        const std::vector<String>& SupportedNames, Integer Code, Word DataType,
                                        const Variant& DefaultValue, PTypeInfo TypeInfo, const String& EnumPrefix) {
  InsertParam(new TConnectionStringParam(Priority, Name, SupportedNames, Code, DataType, DefaultValue, Null(),
                                         TypeInfo, EnumPrefix));
}

void TConnectionStringBuilder::AddParam(TConnectionStringParamPriotity Priority, const String& Name,
                                        const std::vector<String>& SupportedNames, Integer Code, Word DataType,
                                        const Variant& DefaultValue, std::span<const Variant> SkipValues,
                                        PTypeInfo TypeInfo, const String& EnumPrefix) {
  InsertParam(new TConnectionStringParam(Priority, Name, SupportedNames, Code, DataType, DefaultValue,
                                         VarArrayOf(SkipValues), TypeInfo, EnumPrefix));
}

// A parameter with the same code, the last one when there are several, is replaced in place.
void TConnectionStringBuilder::InsertParam(TConnectionStringParam* Param) {
  for (Integer i = GetParamCount() - 1; i >= 0; --i) {
    if (GetParam(i)->GetCode() == Param->GetCode()) {
      FParamList->Put(i, Param);
      return;
    }
  }
  FParamList->Add(Param);
}

void TConnectionStringBuilder::DeleteParam(Integer Code) {
  const Integer index = GetParamIndexByCode(Code);
  if (index >= 0) FParamList->Delete(index);
}

Integer TConnectionStringBuilder::GetParamIndexByCode(Integer Code) const {
  for (Integer i = 0; i < GetParamCount(); ++i) {
    if (GetParam(i)->GetCode() == Code) return i;
  }
  return -1;
}

Integer TConnectionStringBuilder::GetParamIndexByName(const String& Name) const {
  const String upper = UpperCase(Name);
  for (Integer i = 0; i < GetParamCount(); ++i) {
    if (GetParam(i)->CheckName(upper)) return i;
  }
  return -1;
}

Integer TConnectionStringBuilder::GetParamIndex(TConnectionStringParamPriotity Priority, const String& Name) const {
  const String upper = UpperCase(Name);
  for (Integer i = 0; i < GetParamCount(); ++i) {
    const TConnectionStringParam* param = GetParam(i);
    if (param->GetPriority() == Priority && param->CheckName(upper)) return i;
  }
  return -1;
}

TConnectionStringParam* TConnectionStringBuilder::FindParamByCode(Integer Code) const {
  const Integer index = GetParamIndexByCode(Code);
  if (index >= 0) return GetParam(index);
  return FExtStringBuilder ? FExtStringBuilder->FindParamByCode(Code) : nullptr;
}

TConnectionStringParam* TConnectionStringBuilder::FindParamByName(const String& Name) const {
  const Integer index = GetParamIndexByName(Name);
  if (index >= 0) return GetParam(index);
  return FExtStringBuilder ? FExtStringBuilder->FindParamByName(Name) : nullptr;
}

TConnectionStringParam* TConnectionStringBuilder::GetParam(Integer Index) const {
  return static_cast<TConnectionStringParam*>(FParamList->Get(Index));
}

std::vector<TConnectionStringParam*> TConnectionStringBuilder::GetFullParamList() const {
  std::vector<TConnectionStringParam*> list;
  for (Integer i = 0; i < GetParamCount(); ++i) list.push_back(GetParam(i));
  if (FExtStringBuilder) {
    const std::vector<TConnectionStringParam*> ext = FExtStringBuilder->GetFullParamList();
    list.insert(list.end(), ext.begin(), ext.end());
  }
  return list;
}

bool TConnectionStringBuilder::CheckParamName(const std::vector<String>& Names, const String& Name) {
  return std::any_of(Names.begin(), Names.end(), [&](const String& n) { return SameText(n, Name); });
}

bool TConnectionStringBuilder::IgnoreParam(Integer) { return false; }

Variant TConnectionStringBuilder::GetParamValue(TConnectionStringParam* Param) { return FGetPropMethod(Param->GetCode()); }

void TConnectionStringBuilder::SetParamValue(TConnectionStringParam* Param, const Variant& Value) {
  FSetPropMethod(Param->GetCode(), Value);
}

String TConnectionStringBuilder::ConvertVarToStr(TConnectionStringParam* Param, const Variant& Value) {
  return Param->GetAsString(Value);
}

Variant TConnectionStringBuilder::ConvertStrToVar(TConnectionStringParam* Param, const String& S) {
  return Param->GetAsVariant(S);
}

void TConnectionStringBuilder::CheckParamValue(const String&, const String&, bool) {}

bool TConnectionStringBuilder::IsQuotedValue(const String& Value) {
  return Value.Length() >= 2 && Value.front() == u'"' && Value.back() == u'"';
}

String TConnectionStringBuilder::SpecCharsForQuotation() { return u";="; }

// ---- Quoting ----

bool TConnectionStringBuilder::NeedQuoteValue(const String& Value) {
  if (Value.find_first_of(SpecCharsForQuotation()) != String::npos) return true;
  // Unquoted, a double quote opens a string that may run over the following entries, and "/*"
  // a comment that may.
  if (Value.find(u'"') != String::npos || Value.find(u"/*") != String::npos) return true;
  return std::any_of(Value.begin(), Value.end(), [](Char c) { return c < u' '; });  // unknown to the scanner
}

String TConnectionStringBuilder::QuoteValue(const String& Value) {
  if (!NeedQuoteValue(Value)) return Value;
  return u"\"" + StringReplace(Value, u"\"", u"\"\"", TReplaceFlags{rfReplaceAll}) + u"\"";
}

String TConnectionStringBuilder::UnQuoteValue(const String& Value, bool& Quoted) {
  Quoted = IsQuotedValue(Value);
  if (!Quoted) return Value;
  return StringReplace(Trim(Value.substr(1, Value.size() - 2)), u"\"\"", u"\"", TReplaceFlags{rfReplaceAll});
}

void TConnectionStringBuilder::AppendParamStr(String& S, const String& ParamStr) {
  if (!S.empty()) S += u';';
  S += ParamStr;
}

void TConnectionStringBuilder::AppendParam(String& S, const String& Name, const String& Value) {
  AppendParamStr(S, Name + u"=" + QuoteValue(Value));
}

// ---- Reading ----

std::unique_ptr<TStrValueStringList> TConnectionStringBuilder::Parse(const String& S, bool AllowDuplicates) {
  auto list = std::make_unique<TStrValueStringList>();
  TConnectionStringParser parser(Trim(S));
  parser.SetOmitBlank(false);
  parser.SetOmitInlineComment(true);
  parser.SetQuotedString(true);
  parser.SetOmitKeywords(true);  // lexems keep their letter case
  String lexem;
  Integer code;
  do {
    String name;
    while ((code = parser.GetNext(lexem)) != lcEnd && code != lxEqual && code != lxSemicolon) name += lexem;
    name = Trim(name);
    if (code == lxEqual && name.empty()) throw EConnectionStringError(SConnectionParamNameMissing);
    String value;
    if (code == lxEqual) {
      while ((code = parser.GetNext(lexem)) != lcEnd && code != lxSemicolon) value += lexem;
    }
    if (name.empty()) continue;  // an empty entry
    bool quoted = false;
    value = UnQuoteValue(Trim(value), quoted);
    CheckParamValue(name, value, quoted);
    if (!AllowDuplicates && list->IndexOf(name) >= 0) {
      throw EConnectionStringError(Format(SConnectionParamAddedTwice, {name}));
    }
    list->Add(name, value);
  } while (code != lcEnd);
  return list;
}

void TConnectionStringBuilder::ReadParams(TStrValueStringList& List, TConnectionStringValues& Values) {
  for (Integer priority = ppHighest; priority >= ppLowest; --priority) {
    for (Integer i = 0; i < List.GetCount();) {
      const Integer index = GetParamIndex(static_cast<TConnectionStringParamPriotity>(priority), List.GetKey(i));
      if (index < 0) {
        ++i;
        continue;
      }
      TConnectionStringParam* param = GetParam(index);
      if (!IgnoreParam(param->GetCode())) Values.push_back({this, param, ConvertStrToVar(param, List.GetValue(i))});
      List.Delete(i);
    }
  }
}

bool TConnectionStringBuilder::ReadUnknownParam(const String&, const String&) { return false; }

void TConnectionStringBuilder::ReadUnknownParams(TStrValueStringList& List) {
  for (Integer i = 0; i < List.GetCount();) {
    if (ReadUnknownParam(List.GetKey(i), List.GetValue(i))) {
      List.Delete(i);
    } else {
      ++i;
    }
  }
}

void TConnectionStringBuilder::ResetParams() {
  for (Integer i = 0; i < GetParamCount(); ++i) {
    TConnectionStringParam* param = GetParam(i);
    if (!IgnoreParam(param->GetCode()) && !VarIsNull(param->GetDefaultValue())) {
      SetParamValue(param, param->GetDefaultValue());
    }
  }
}

void TConnectionStringBuilder::ReadParam(TConnectionStringParam* Param, const Variant& Value) {
  SetParamValue(Param, Value);
}

// Everything that can fail comes before the first setting changes.
void TConnectionStringBuilder::ProcessParams(const String& S) {
  const std::unique_ptr<TStrValueStringList> list = Parse(S, false);
  std::vector<TConnectionStringBuilder*> chain;
  for (TConnectionStringBuilder* b = this; b; b = b->FExtStringBuilder) chain.push_back(b);
  TConnectionStringValues values;
  for (TConnectionStringBuilder* b : chain) b->ReadParams(*list, values);
  for (TConnectionStringBuilder* b : chain) b->ReadUnknownParams(*list);
  if (list->GetCount() > 0) throw EConnectionStringError(Format(SConnectionParamNameUnknown, {list->GetKey(0)}));
  for (auto b = chain.rbegin(); b != chain.rend(); ++b) (*b)->ResetParams();
  for (const TConnectionStringValue& v : values) v.Builder->ReadParam(v.Param, v.Value);
}

void TConnectionStringBuilder::SetConnectionString(const String& S) {
  if (S == GetConnectionString()) return;
  ProcessParams(S);
}

// ---- Writing ----

void TConnectionStringBuilder::WriteParam(String& S, TConnectionStringParam* Param) {
  const Variant value = GetParamValue(Param);
  if (VarIsNull(value)) return;
  if (VarIsStr(value) && value.AsString().empty() && Param->GetDataType() != varString) return;
  const String text = ConvertVarToStr(Param, value);
  const Variant& defaultValue = Param->GetDefaultValue();
  if (!VarIsNull(defaultValue) && ConvertVarToStr(Param, defaultValue) == text) return;
  const Variant& skip = Param->GetSkipValues();
  if (VarIsArray(skip)) {
    for (Integer i = VarArrayLowBound(skip, 1); i <= VarArrayHighBound(skip, 1); ++i) {
      if (ConvertVarToStr(Param, VarArrayGet(skip, {i})) == text) return;
    }
  } else if (!VarIsNull(skip) && ConvertVarToStr(Param, skip) == text) {
    return;
  }
  AppendParam(S, Param->GetName(), text);
}

void TConnectionStringBuilder::WriteParams(String& S) {
  for (Integer priority = ppHighest; priority >= ppLowest; --priority) {
    for (Integer i = 0; i < GetParamCount(); ++i) {
      TConnectionStringParam* param = GetParam(i);
      if (param->GetPriority() == priority && !IgnoreParam(param->GetCode())) WriteParam(S, param);
    }
  }
}

void TConnectionStringBuilder::WriteUnknownParams(String&) {}

String TConnectionStringBuilder::GetConnectionString() {
  String s;
  for (TConnectionStringBuilder* b = this; b; b = b->FExtStringBuilder) b->WriteParams(s);
  for (TConnectionStringBuilder* b = this; b; b = b->FExtStringBuilder) b->WriteUnknownParams(s);
  return s;
}

// ---- Extension builder ----

void TConnectionStringBuilder::SetExtStringBuilderClass(TClassRef<TConnectionStringBuilder> Value) {
  if (Value == FExtStringBuilderClass) return;
  InitExtStringBuilder(Value);
}

void TConnectionStringBuilder::InitExtStringBuilder(TClassRef<TConnectionStringBuilder> BuilderClass) {
  ReleaseExtStringBuilder();
  FExtStringBuilderClass = BuilderClass;
  if (BuilderClass) FExtStringBuilder = BuilderClass.Create(FGetPropMethod, FSetPropMethod);
}

void TConnectionStringBuilder::ReleaseExtStringBuilder() { FreeAndNil(FExtStringBuilder); }

// ---- TNxConnectionStringBuilder ----

TNxConnectionStringBuilder::TNxConnectionStringBuilder(TGetConnectionStringParamMethod GetPropMethod,
                                                       TSetConnectionStringParamMethod SetPropMethod)
    : TConnectionStringBuilder(GetPropMethod, SetPropMethod) {
  InitParams();
}

void TNxConnectionStringBuilder::InitParams() {
  AddParam(ppLow, u"Login Prompt", {u"LoginPrompt"}, cpLoginPrompt, varBoolean, true);
  AddParam(ppLow, u"Pooling", {}, cpPooling, varBoolean, false);
  AddParam(ppLow, u"Pool Id", {u"PoolId"}, cpPoolId, varInteger, 0);
  AddParam(ppLow, u"Min Pool Size", {u"MinPoolSize"}, cpMinPoolSize, varInteger, 0);
  AddParam(ppLow, u"Max Pool Size", {u"MaxPoolSize"}, cpMaxPoolSize, varInteger, 100);
  AddParam(ppLow, u"Connection LifeTime", {u"ConnectionLifeTime"}, cpConnectionLifeTime, varInteger, 0);
  AddParam(ppLow, u"Validate Connection", {u"ValidateConnection"}, cpValidateConnection, varBoolean, false);
  AddParam(ppLow, u"Persist Security Info", {u"PersistSecurityInfo"}, cpPersistSecurityInfo, varString, Null());
}

bool TNxConnectionStringBuilder::IgnoreParam(Integer Code) { return Code == cpPersistSecurityInfo; }
