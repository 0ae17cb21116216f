// Fuzzes the text grammar of data type map rules.
//
// Input: the rule text as UTF-8. Every rule parses to a result or raises
// EInvalidMapRuleExpression (an unknown character: the scanner's Exception); a parsed rule names
// a field type and either a column (no database type, no bounds) or a database type; parsing is
// the same twice; and a rule with plain names written back as text parses to the same parts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KyAccess.h"
#include "PlExceptions.h"
#include "PlNumText.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Rules that know the core's field types and the registered database types.
class TFuzzMapRules : public TKyMapRules {
  PL_CLASS(TFuzzMapRules, TKyMapRules)
public:
  TFuzzMapRules() = default;
  Word GetDataType(TFieldType) override { return 0; }
  TFieldTypeInfos* GetFieldTypeInfos() override { return FieldTypeInfos; }
  void DoRulesChanged() override {}
};

struct TParts {
  String FieldName, Format;
  Word DBType = 0;
  Integer LengthMin = 0, LengthMax = 0, ScaleMin = 0, ScaleMax = 0, FieldLength = 0, FieldScale = 0;
  TFieldType FieldType = ftUnknown;
  bool IgnoreErrors = false;

  bool operator==(const TParts&) const = default;
};

bool Next(TFuzzMapRules& rules, TParser* parser, TParts& p) {
  return rules.ParseRule(parser, p.FieldName, p.DBType, p.LengthMin, p.LengthMax, p.ScaleMin, p.ScaleMax, p.FieldType,
                         p.FieldLength, p.FieldScale, p.IgnoreErrors, p.Format);
}

bool Plain(const String& s) {
  for (Char c : s)
    if (!(c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) return false;
  return true;
}

String Number(Integer n) { return n == -1 ? String(u"ANY") : IntToStr(n); }

// The rule as text, or empty when its names do not survive being written back.
String Written(const TParts& p) {
  if (!Plain(p.FieldName) || !Plain(p.Format)) return {};
  String text;
  if (p.DBType == 0) {
    text = u"[" + p.FieldName + u"]";
  } else {
    const String name = DBTypeInfos->FindTypeInfo(p.DBType)->GetName();
    if (!Plain(name) || DBTypeInfos->FindTypeInfo(name, 0)->GetDBType() != p.DBType) return {};
    text = name + u"(" + Number(p.LengthMin) + u".." +
           Number(p.LengthMax) + u"," + Number(p.ScaleMin) + u".." + Number(p.ScaleMax) + u")";
  }
  text += u"->" + FieldTypeInfos->FindTypeInfo(p.FieldType)->GetName() + u"(" + Number(p.FieldLength) + u"," +
          Number(p.FieldScale) + u"),'" + p.Format + u"'" + (p.IgnoreErrors ? u" IgnoreErrors" : u"");
  return text;
}

// One rule's parse: its parts, or the message it failed with.
struct TOutcome {
  bool Parsed = false;
  String Failure;
  TParts Parts;

  bool operator==(const TOutcome&) const = default;
};

TOutcome ParseNext(TFuzzMapRules& rules, TParser* parser) {
  TOutcome outcome;
  try {
    outcome.Parsed = Next(rules, parser, outcome.Parts);
  } catch (const EInvalidMapRuleExpression& e) {
    outcome.Failure = e.GetMessage();
  }
  return outcome;
}

void ParseAll(const String& text) {
  TFuzzMapRules rules, again;
  std::unique_ptr<TParser> parser = rules.CreateParser(text);
  std::unique_ptr<TParser> second = again.CreateParser(text);
  for (;;) {
    const TOutcome outcome = ParseNext(rules, parser.get());
    Check(ParseNext(again, second.get()) == outcome);
    if (!outcome.Parsed) return;
    const TParts& p = outcome.Parts;
    Check(p.FieldType != ftUnknown);
    Check(p.DBType != 0 || (p.LengthMin == -1 && p.LengthMax == -1 && p.ScaleMin == -1 && p.ScaleMax == -1));
    const String written = Written(p);
    if (written.empty()) continue;
    TParts r;
    std::unique_ptr<TParser> back = rules.CreateParser(written);
    Check(Next(rules, back.get(), r) && r == p);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String text(std::string(reinterpret_cast<const char*>(data), size));
  try {
    ParseAll(text);
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const EInvalidMapRuleExpression&) {
    std::abort();  // ParseAll catches every rule's own failure
  } catch (const Exception&) {
    // an unknown character in the text
  }
  return 0;
}
