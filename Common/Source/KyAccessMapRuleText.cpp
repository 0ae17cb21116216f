// Map rules given as text: the grammar of one rule and the adding of parsed rules.
#include "KyAccess.h"

#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

[[noreturn]] void Fail(const String& message) { throw EInvalidMapRuleExpression(message); }

[[noreturn]] void FailExpected(const String& expected, const String& found) {
  throw EInvalidMapRuleExpression(SMapRuleExpected, {expected, found});
}

// The tokens of one rule. A rule ends at the end of the text or at ";"; a read that needs a
// token raises the unexpected-end error there.
class TRuleTokens {
public:
  explicit TRuleTokens(TParser* parser) : FParser(parser) {}

  void Next(bool skipBlanks = true) {
    do {
      FCode = FParser->GetNext(FLexem);
    } while (skipBlanks && FCode == lcBlank);
  }
  void Required(bool skipBlanks = true) {
    Next(skipBlanks);
    if (AtRuleEnd()) Fail(SMapRuleUnexpectedEnd);
  }
  void Expect(const char16_t* symbol) {
    Required();
    if (!Is(symbol)) FailExpected(symbol, FLexem);
  }
  // A bound or a field size: a 32-bit number, or "ANY" for -1. A sign is a symbol of its own.
  Integer Number() {
    Required();
    if (FCode == lcIdent && SameText(FLexem, u"ANY")) return -1;
    Integer value = 0;
    if (FCode == lcNumber && TryStrToInt(FLexem, value)) return value;
    if (FLexem.empty()) Fail(SMapRuleInvalid);
    FailExpected(u"Integer value", FLexem);
  }
  // "lo..hi" into the two bounds.
  void Range(Integer& low, Integer& high) {
    low = Number();
    Expect(u".");
    Expect(u".");
    high = Number();
  }
  // The texts of the tokens from the current one up to one of `stops` (not included); blanks
  // are part of it. With `mayEnd` the text may end the rule.
  String Collect(std::initializer_list<const char16_t*> stops, bool mayEnd) {
    String text;
    for (;;) {
      text += FLexem;
      if (mayEnd) {
        Next(false);
        if (AtRuleEnd()) return text;
      } else {
        Required(false);
      }
      for (const char16_t* stop : stops)
        if (Is(stop)) return text;
    }
  }

  bool Is(const char16_t* symbol) const {
    return (TParser::IsSymbolCode(FCode) || FCode == lcSymbol) && FLexem == symbol;
  }
  bool AtRuleEnd() const { return FCode == lcEnd || Is(u";"); }
  Integer Code() const { return FCode; }
  const String& Lexem() const { return FLexem; }

private:
  TParser* FParser;
  Integer FCode = lcEnd;
  String FLexem;
};

}  // namespace

std::unique_ptr<TParser> TKyMapRules::CreateParser(const String& text) {
  auto parser = std::make_unique<TParser>(text);
  parser->SetOmitBlank(false);
  parser->SetOmitComment(false);
  parser->SetOmitKeywords(false);
  return parser;
}

bool TKyMapRules::ParseRule(TParser* parser, String& fieldName, Word& dbType, Integer& dbLengthMin,
                            Integer& dbLengthMax, Integer& dbScaleMin, Integer& dbScaleMax, TFieldType& fieldType,
                            Integer& fieldLength, Integer& fieldScale, bool& ignoreErrors, String& format) {
  fieldName.clear();
  dbType = 0;
  dbLengthMin = dbLengthMax = dbScaleMin = dbScaleMax = -1;
  fieldType = ftUnknown;
  fieldLength = fieldScale = -1;
  ignoreErrors = false;
  format.clear();

  TRuleTokens tokens(parser);
  tokens.Next();
  if (tokens.Code() == lcEnd) return false;

  if (tokens.Is(u"[")) {
    tokens.Required(false);
    if (!tokens.Is(u"]")) fieldName = tokens.Collect({u"]"}, false);
    tokens.Expect(u"-");
  } else {
    const String name = tokens.Collect({u"(", u"-"}, false);
    const TDBTypeInfo* info = DBTypeInfos->FindTypeInfo(name, 0);
    if (!info) throw EInvalidMapRuleExpression(SUnsupportedDBType, {name});
    dbType = info->GetDBType();
    if (tokens.Is(u"(")) {
      tokens.Range(dbLengthMin, dbLengthMax);
      tokens.Required();
      if (tokens.Is(u",")) {
        tokens.Range(dbScaleMin, dbScaleMax);
        tokens.Required();
      }
      if (!tokens.Is(u")")) FailExpected(u")", tokens.Lexem());
      tokens.Expect(u"-");
    }
  }
  tokens.Expect(u">");

  tokens.Required();
  const String typeName = tokens.Collect({u"(", u","}, true);
  const TFieldTypeInfo* typeInfo = GetFieldTypeInfos()->FindTypeInfo(typeName);
  if (!typeInfo) throw EInvalidMapRuleExpression(SUnsupportedFieldType, {typeName});
  fieldType = typeInfo->GetFieldType();

  if (tokens.Is(u"(")) {
    fieldLength = tokens.Number();
    tokens.Required();
    if (tokens.Is(u",")) {
      fieldScale = tokens.Number();
      tokens.Required();
    }
    if (!tokens.Is(u")")) FailExpected(u")", tokens.Lexem());
    tokens.Next();
  }

  if (tokens.Is(u",")) {
    tokens.Required();
    if (tokens.Code() == lcString) {
      format = tokens.Lexem();
      tokens.Next();
      if (tokens.Is(u",")) tokens.Required();
    }
    if (tokens.Code() == lcIdent && SameText(tokens.Lexem(), u"IgnoreErrors")) {
      ignoreErrors = true;
      tokens.Next();
    } else if (!tokens.AtRuleEnd()) {
      FailExpected(u"IgnoreErrors", tokens.Lexem());
    }
  }
  if (!tokens.AtRuleEnd()) FailExpected(u"End of Rule", tokens.Lexem());
  return true;
}

namespace {

// Parses the scanner's next rule and adds it through the checking AddRule; false at the end.
bool AddNextRule(TKyMapRules& rules, TParser* parser) {
  String fieldName, format;
  Word dbType;
  Integer dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldLength, fieldScale;
  TFieldType fieldType;
  bool ignoreErrors;
  if (!rules.ParseRule(parser, fieldName, dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldType,
                       fieldLength, fieldScale, ignoreErrors, format))
    return false;
  rules.AddRule(fieldName, dbType, dbLengthMin, dbLengthMax, dbScaleMin, dbScaleMax, fieldType, fieldLength,
                fieldScale, ignoreErrors, format);
  return true;
}

}  // namespace

void TKyMapRules::AddRule(const String& text) { AddNextRule(*this, CreateParser(text).get()); }

void TKyMapRules::AddRules(const String& text) {
  std::unique_ptr<TParser> parser = CreateParser(text);
  while (AddNextRule(*this, parser.get())) {
  }
}
