#include "FormParser.h"

#include <functional>

#include "PlCollation.h"
#include "PlStrUtils.h"
#include "PlTypInfo.h"

namespace {

// The object grammar, start rule "<object>". "<fixed_point>" and "<float>" are referenced by no
// other rule.
constexpr const char16_t* kFormRules[] = {
    u"<obj_header>-<keyword><*delim><obj_name><empty_delim>:<empty_delim><obj_type>",
    u"<obj_name>-<name>",
    u"<obj_type>-<name>",
    u"<object>-<obj_header><*delim><properties>end<empty_delim>|<obj_header><*delim>end<empty_delim>",
    u"<keyword>-object|inherited|inline",
    u"<name>-<*char><char_or_digit_l>",
    u"<char_or_digit_l>-<*chars_or_digits>|",
    u"<properties>-<prop>|<nested_obj>|<prop><properties>|<nested_obj><properties>",
    u"<nested_obj>-<object>",
    u"<prop>-<full_prop_name><empty_delim>=<empty_delim><prop_value><*delim>",
    u"<full_prop_name>-<prop_name>",
    u"<prop_value>-<value>",
    u"<prop_name>-<name>|<name>.<prop_name>",
    u"<empty_delim>-<*delim>|",
    u"<value>-<numeric_date>|<number>|<const>|<string>|<string2>|<strings>|<numbers>|<set>|<collection>|<binary>|<name>.<name>",
    u"<sign>-+|-|",
    u"<int>-<sign><*digits>",
    u"<fixed_point>-<int>.<*digits>",
    u"<float>-<fixed_point>e<int>|<int>e<int>",
    u"<number>-<sign><*digits>.<*digits>e<int>|<sign><*digits>e<int>|<sign><*digits>.<*digits>|<sign><*digits>",
    u"<numeric_date>-<*digits>d",
    u"<symbols>-<*symbols>|",
    u"<byte>-#<*digits>",
    u"<bytes>-<byte>|<byte><bytes>",
    u"<string>-'<symbols>'|<bytes>|<bytes><string>|'<symbols>'<string>",
    u"<string2>-<string>|<empty_delim><string><empty_delim>+<empty_delim><string2>",
    u"<const>-<name>",
    u"<number_list>-<number>|<number><*delim><number_list>|",
    u"<numbers>-(<empty_delim><number_list><empty_delim>)",
    u"<string_list>-<string2>|<string2><*delim><string_list>|",
    u"<strings>-(<empty_delim><string_list><empty_delim>)",
    u"<set_items>-<name>|<name><empty_delim>,<empty_delim><set_items>",
    u"<set>-[<empty_delim>]|[<empty_delim><set_items><empty_delim>]",
    u"<item_prop>-<prop_name><empty_delim>=<empty_delim><value>",
    u"<item_props>-<item_prop><*delim><item_props>|<item_prop><*delim>|<*delim>",
    u"<col_item>-item<*delim><item_props>end",
    u"<col_items>-<col_item><*delim><col_items>|<col_item>|",
    u"<collection>-\\60<empty_delim><col_items><empty_delim>\\62",
    u"<binary>-{<empty_delim><hex_list><empty_delim>}",
    u"<hex_list>-<*hexs>|<*hexs><*delim><hex_list>|",
};

bool IsDelimiter(Char c) { return c == 9 || c == 10 || c == 13 || c == 32; }

String Indent(Integer level) { return String(static_cast<std::size_t>(level > 0 ? level : 0) * 2, u' '); }

// The lines of a text split at CR LF, CR and LF, as a string list's text does: a final line
// break adds no line.
template <class F> void ForEachLine(std::u16string_view text, F&& line) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (c != u'\r' && c != u'\n') continue;
    line(text.substr(start, i - start));
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) line(text.substr(start));
}

// The BDE connection parameters of a TDatabase's "Params.Strings".
void AddBdeParams(const String& value, const std::function<void(const String&, const String&)>& add) {
  TStringList params;
  for (const String& line : FormListLines(value)) params.Add(line);
  static const std::pair<const char16_t*, const char16_t*> kParams[] = {
      {u"USER NAME", u"Username"}, {u"PASSWORD", u"Password"}, {u"SERVER NAME", u"Server"}};
  for (const auto& [param, property] : kParams) {
    const String v = params.GetValues(param);
    if (!v.empty()) add(property, u"'" + v + u"'");
  }
}

}  // namespace

String UnquoteFormValue(const String& value) {
  if (value.size() >= 2 && value.front() == u'\'' && value.back() == u'\'') return value.substr(1, value.size() - 2);
  return value;
}

std::vector<String> FormListLines(const String& value) {
  std::vector<String> lines;
  if (value.size() < 2) return lines;
  ForEachLine(std::u16string_view(value).substr(1, value.size() - 2), [&lines](std::u16string_view raw) {
    const String line = Trim(String(raw));
    if (line.size() > 2) lines.push_back(line.substr(1, line.size() - 2));
  });
  return lines;
}

// ---------------------------------------------------------------- TFormParseState

TFormParser* TFormParseState::FindFormParser() {
  FFormParser = As<TFormParser>(FParser);
  return FFormParser;
}

void TFormParseState::TextsChanged() { FTextStamp = ++FormParser()->FLastTextStamp; }

void TFormParseState::Assign(TPersistent* source) { CopyFrom(*As<TFormParseState>(source)); }

// The form parser's states are all form states (its constructor checks the class).
void TFormParseState::AssignState(TParseState* source) { CopyFrom(*static_cast<TFormParseState*>(source)); }

void TFormParseState::CopyFrom(const TFormParseState& from) {
  const TFormParseState* s = &from;
  FCurPos = s->FCurPos;
  FPropCount = s->FPropCount;
  FStartPos = s->FStartPos;
  FCurPropStart = s->FCurPropStart;
  FCurPropLength = s->FCurPropLength;
  if (FTextStamp != s->FTextStamp) {
    FTypeName = s->FTypeName;
    FObjKeyWord = s->FObjKeyWord;
    FName = s->FName;
    FTextStamp = s->FTextStamp;
  }
  FNestedObject = s->FNestedObject;
  FObjectCount = s->FObjectCount;
  FObjectPos = s->FObjectPos;
  TFormParser* parser = FormParser();
  TStringList* props = parser->FProps;
  while (props->TStringList::GetCount() > FPropCount) props->Delete(props->TStringList::GetCount() - 1);
  TStringList* nested = parser->FNestedObjects;
  while (nested->TStringList::GetCount() > FObjectCount) nested->Delete(nested->TStringList::GetCount() - 1);
}

String TFormParseState::GetCurPropName() const {
  if (FCurPropLength == 0 || !FFormParser) return String();
  return String(FFormParser->FInputStr.substr(static_cast<std::size_t>(FCurPropStart - 1), static_cast<std::size_t>(FCurPropLength)));
}

void TFormParseState::Reset() {
  FObjKeyWord.clear();
  FName.clear();
  FTypeName.clear();
  FCurPropLength = 0;
  TextsChanged();
  FStartPos = 0;
  FPropCount = 0;
  // The nesting counters start again too, so that the lists of one parse are truncated by its
  // own counts only.
  FNestedObject = 0;
  FObjectCount = 0;
  FObjectPos = 0;
}

// ---------------------------------------------------------------- TFormParser

TFormParser::TFormParser(TParseStateClass parseStateClass)
    : TLL1Parser(parseStateClass), FProps(new TStringList(true)), FNestedObjects(new TStringList()) {
  PL_ASSERT_MSG(parseStateClass.InheritsFrom(TFormParseState::ClassInfo()), "A form parser's state is a TFormParseState");
  for (const char16_t* rule : kFormRules) AddRule(rule);
}

TFormParser::~TFormParser() {
  delete FProps;
  delete FNestedObjects;
}

void TFormParser::GetTerminalSet(const String& className, TCharSet& charSet, bool& singleChar) {
  if (className != u"<*delim>") return TLL1Parser::GetTerminalSet(className, charSet, singleChar);
  charSet.reset();
  for (Char c : {u'\t', u'\n', u'\r', u' '}) charSet.set(c);
  singleChar = false;
}

void TFormParser::FindCaptures() {
  if (!FCaptures.empty()) return;
  FCaptures.assign(static_cast<std::size_t>(FGrammSL->GetCount()), cpNone);
  const std::pair<const char16_t*, TCapture> kCaptures[] = {
      {u"<obj_name>", cpObjName},     {u"<obj_type>", cpObjType}, {u"<full_prop_name>", cpFullPropName},
      {u"<prop_value>", cpPropValue}, {u"<keyword>", cpKeyword},  {u"<nested_obj>", cpNestedObj}};
  for (const auto& [name, capture] : kCaptures) {
    const Integer rule = FindRule(name);
    if (rule >= 0) FCaptures[static_cast<std::size_t>(rule)] = capture;
  }
}

bool TFormParser::IsPureRule(Integer rule) {
  FindCaptures();
  return FCaptures[static_cast<std::size_t>(rule)] == cpNone;
}

void TFormParser::BeforeParse() {
  FindCaptures();
  ResetParse();
}

void TFormParser::AfterParse(bool& result) {
  if (!result) ResetParse();
}

void TFormParser::ResetParse() {
  GetFormState()->Reset();
  FProps->Clear();
  FNestedObjects->Clear();
}

bool TFormParser::ParseNonterminal(Integer rule) {
  const TCapture capture = FCaptures[static_cast<std::size_t>(rule)];
  if (capture == cpNone) return TLL1Parser::ParseNonterminal(rule);
  if (capture == cpNestedObj) return ParseNested(rule);
  TFormParseState* state = GetFormState();
  state->FStartPos = state->GetCurPos();
  if (!TLL1Parser::ParseNonterminal(rule)) return false;
  PL_ASSERT_MSG(state->FStartPos != 0, "A captured text has its start");
  const auto start = static_cast<std::size_t>(state->FStartPos - 1);
  const auto length = static_cast<std::size_t>(state->GetCurPos() - 1) - start;
  const bool top = state->FNestedObject == 0;
  // Only what the top object's header and properties keep is taken out of the input.
  switch (capture) {
    case cpObjName:
      if (top) {
        state->FName = FInputStr.substr(start, length);
        state->TextsChanged();
      }
      break;
    case cpObjType:
      if (top) {
        state->FTypeName = FInputStr.substr(start, length);
        state->TextsChanged();
      }
      break;
    case cpKeyword:
      if (top) {
        state->FObjKeyWord = FInputStr.substr(start, length);
        state->TextsChanged();
      }
      break;
    case cpFullPropName:
      state->FCurPropStart = state->FStartPos;
      state->FCurPropLength = static_cast<Integer>(length);
      break;
    case cpPropValue:
      if (state->FCurPropLength != 0) {
        if (top) RewriteProperty(state->GetCurPropName(), String(FInputStr.substr(start, length)));
        state->FCurPropLength = 0;
      }
      break;
    default: break;
  }
  state->FStartPos = 0;
  return true;
}

bool TFormParser::ParseNested(Integer rule) {
  TFormParseState* state = GetFormState();
  if (state->FNestedObject++ == 0) {
    // From the start of its line's indentation.
    Integer pos = state->GetCurPos();
    while (pos > 1 && FInputStr[static_cast<std::size_t>(pos - 2)] == u' ') --pos;
    state->FObjectPos = pos;
  }
  const bool result = TLL1Parser::ParseNonterminal(rule);
  --state->FNestedObject;
  if (result && state->FNestedObject == 0) {
    // Up to the last character that is no delimiter: the "d" of its "end".
    Integer last = state->GetCurPos() - 1;
    while (last >= state->FObjectPos && IsDelimiter(FInputStr[static_cast<std::size_t>(last - 1)])) --last;
    const auto start = static_cast<std::size_t>(state->FObjectPos - 1);
    AddNestedObject(String(FInputStr.substr(start, static_cast<std::size_t>(last) - start)));
    state->FObjectPos = 0;
    ++state->FObjectCount;
  }
  return result;
}

void TFormParser::AddNestedObject(const String& text) {
  for (Integer i = 0; i < FNestedObjects->GetCount(); ++i) {
    const String& kept = FNestedObjects->GetStrings(i);
    if (kept.size() == text.size() && AnsiSameText(kept, text)) return;
  }
  FNestedObjects->Add(text);
}

TStringList* TFormParser::AddProperty(const String& name, const String& value) {
  auto* lines = new TStringList();
  ForEachLine(value, [lines](std::u16string_view line) { lines->Add(String(line)); });
  FProps->AddObject(name, lines);
  ++GetFormState()->FPropCount;
  return lines;
}

bool TFormParser::NewClassHasProperty(const String& propName) {
  if (propName == u"Left" || propName == u"Top") return true;
  if (FCheckedClass != FNewClassName || FCheckedClass.empty()) {
    FCheckedClass = FNewClassName;
    FCheckedMeta = GetClass(FNewClassName);
    FPublished.clear();
  }
  if (!FCheckedMeta) return true;
  const std::size_t dot = propName.find(u'.');
  const String published = dot == String::npos ? propName : String(propName.substr(0, dot));
  auto known = FPublished.find(published);
  if (known == FPublished.end()) known = FPublished.emplace(published, GetPropInfo(*FCheckedMeta, published) != nullptr).first;
  return known->second;
}

void TFormParser::RewriteProperty(const String& propName, const String& propValue) {
  const String& type = GetFormState()->GetTypeName();
  if (propName == u"DatabaseName") {
    if (type == u"TDatabase") return;
    if (FGetPropertyValue) {
      const String connection = FGetPropertyValue(propName, UnquoteFormValue(propValue));
      if (!connection.empty()) AddProperty(u"Connection", connection);
    }
    return;
  }
  if (type == u"TDatabase" && propName == u"Params.Strings") {
    AddBdeParams(propValue, [this](const String& name, const String& value) { AddProperty(name, value); });
    return;
  }
  if (type == u"TQuery" && propName == u"DataSource") {
    if (!propValue.empty()) AddProperty(u"MasterSource", propValue);
    return;
  }
  if (propName == u"ParamData" &&
      (type == u"TQuery" || type == u"TStoredProc" || type == u"TwwQuery" || type == u"TwwStoredProc")) {
    if (!propValue.empty()) AddProperty(propName, propValue);
    return;
  }
  if (propName == u"IndexDefs") return;
  if (NewClassHasProperty(propName)) AddProperty(propName, propValue);
}

String TFormParser::MakeObject(Integer level) {
  const TFormParseState* state = GetFormState();
  if (state->FObjKeyWord.empty() || state->FName.empty()) return String();
  const String& className = FNewClassName.empty() ? state->FTypeName : FNewClassName;
  const String valueIndent = Indent(level + 1) + u"  ";
  String text = Indent(level) + state->FObjKeyWord + u" " + state->FName + u": " + className + FLineBreak;
  for (Integer i = 0; i < FProps->GetCount(); ++i) {
    text += Indent(level + 1) + FProps->GetStrings(i) + u" = ";
    const auto* lines = static_cast<const TStringList*>(FProps->GetObjects(i));
    for (Integer k = 0; k < lines->GetCount(); ++k) {
      if (k > 0) text += FLineBreak + valueIndent;
      text += lines->GetStrings(k);
    }
    text += FLineBreak;
  }
  for (Integer i = 0; i < FNestedObjects->GetCount(); ++i) text += FNestedObjects->GetStrings(i) + FLineBreak;
  text += Indent(level) + u"end" + FLineBreak;
  return text;
}
