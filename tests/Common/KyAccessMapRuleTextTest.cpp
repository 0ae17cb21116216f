/*
 * Checks the text form of data type map rules: what the parser reads from a rule, which message
 * each malformed text raises, and what is left in the rule map afterwards. The parsing tests
 * flatten every output of the parser into one string, so a single comparison covers a whole rule.
 * The last test goes through the map's own add calls instead and looks at the stored rules. All
 * tests rely on three database types that are registered before each test runs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KyAccessFixture.h"

namespace {

// These codes come back as the dbtype part of the expected strings, so a changed code has to be
// changed in the case table as well.
constexpr Word dbVarChar = 9911, dbNumeric = 9912, dbDouble = 9913;

class KyAccessMapRuleText : public KyAccessTest {
protected:
  void SetUp() override {
    KyAccessTest::SetUp();
    // The two flags say whether the type takes a length and a scale. DOUBLE PRECISION takes
    // neither, and its blank lets a case prove that a type name may consist of two words.
    DBTypeInfos->Add(dbVarChar, u"VARCHAR", true, false);
    DBTypeInfos->Add(dbNumeric, u"NUMERIC", true, true);
    DBTypeInfos->Add(dbDouble, u"DOUBLE PRECISION", false, false);
  }

  // The parts of the first rule of `text` as "name/dbtype/lmin/lmax/smin/smax/type/len/scale/
  // ignore/format", or "none".
  String Parsed(const String& text) {
    // The parser is owned here, so it is freed on the normal return and also when ParseRule
    // throws, which most cases of the error test expect.
    std::unique_ptr<TParser> parser = Rules()->CreateParser(text);
    String name, format;
    // The starting values differ from the defaults that the cases expect. For "[ID] -> Integer"
    // the result must be dbtype 0, length -1 and no ignore flag, so an output that ParseRule left
    // untouched would show up as 1, 0 or "ignore".
    Word dbType = 1;
    Integer lMin = 0, lMax = 0, sMin = 0, sMax = 0, length = 0, scale = 0;
    TFieldType type = ftBlob;
    bool ignore = true;
    // A false result means the text holds no rule at all, as with blanks and line ends only.
    // Malformed text raises an exception instead.
    if (!Rules()->ParseRule(parser.get(), name, dbType, lMin, lMax, sMin, sMax, type, length, scale, ignore, format))
      return u"none";
    return name + u"/" + IntToStr(Integer(dbType)) + u"/" + IntToStr(lMin) + u"/" + IntToStr(lMax) + u"/" +
           IntToStr(sMin) + u"/" + IntToStr(sMax) + u"/" + IntToStr(Integer(type)) + u"/" + IntToStr(length) + u"/" +
           IntToStr(scale) + u"/" + (ignore ? u"ignore" : u"-") + u"/" + format;
  }
  // Every call reaches the map of the fixture's one connection, so rules added in a test pile up
  // until Clear.
  TKyMapRules* Rules() { return Connection.GetDataTypeMap(); }

  TFixtureConnection Connection;
};

// In the expected strings -1 stands for a bound or size that was left out or given as ANY, and
// dbtype 0 marks a rule by field name. "numeric ( 10 .. 18 , any .. 4 ) - > BCD ( 18 , 4 )" gives
// lengths 10 to 18, scales -1 to 4, field type 8 and size 18/4, so letter case and blanks don't
// matter, not even inside the arrow.
TEST_F(KyAccessMapRuleText, RulesByNameAndByTypeWithTheirDefaults) {
  const struct {
    const char16_t* Text;
    const char16_t* Parts;
  } cases[] = {
      {u"", u"none"},
      {u"  \r\n ", u"none"},
      {u"[ID] -> Integer", u"ID/0/-1/-1/-1/-1/3/-1/-1/-/"},
      {u"[First Name]->string", u"First Name/0/-1/-1/-1/-1/1/-1/-1/-/"},
      {u"VARCHAR(1..10) -> String(20)", u"/9911/1/10/-1/-1/1/20/-1/-/"},
      {u"NUMERIC(ANY..ANY, 0..0) -> Integer", u"/9912/-1/-1/0/0/3/-1/-1/-/"},
      {u"numeric ( 10 .. 18 , any .. 4 ) - > BCD ( 18 , 4 )", u"/9912/10/18/-1/4/8/18/4/-/"},
      {u"VARCHAR -> String, 'fmt', IgnoreErrors", u"/9911/-1/-1/-1/-1/1/-1/-1/ignore/fmt"},
      {u"VARCHAR -> String, 'fmt' ignoreerrors", u"/9911/-1/-1/-1/-1/1/-1/-1/ignore/fmt"},
      {u"VARCHAR -> String, \"a;b\"", u"/9911/-1/-1/-1/-1/1/-1/-1/-/a;b"},
      {u"VARCHAR -> String, IgnoreErrors;", u"/9911/-1/-1/-1/-1/1/-1/-1/ignore/"},
      {u"DOUBLE PRECISION -> Float", u"/9913/-1/-1/-1/-1/6/-1/-1/-/"},
      {u"[X]->WideString(ANY)", u"X/0/-1/-1/-1/-1/24/-1/-1/-/"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.Text), c.Parts) << String(c.Text).ToUtf8();
}

// The message names the first token that doesn't fit. In "VARCHAR(-1..1)" that is the sign alone,
// while 1.5 is read as one token and refused as a whole. A semicolon ends the rule, so "VARCHAR ->
// ;[ID] -> Integer" reports an unexpected end and doesn't read on into the next rule.
TEST_F(KyAccessMapRuleText, EveryErrorTextWhereTheGrammarRaisesIt) {
  const String end = u"Unexpected end of data type map rule expression";
  const auto expected = [](const String& what, const String& found) {
    return u"Expected \"" + what + u"\" instead of \"" + found + u"\" in data type map rule expression";
  };
  const struct {
    const char16_t* Text;
    String Message;
  } cases[] = {
      // Unexpected end at each required read: in a name, a bound, the arrow, the field type,
      // its size and after the comma.
      {u"[ID", end},
      {u"VARCHAR", end},
      {u"VARCHAR;", end},
      {u"VARCHAR(1..", end},
      {u"VARCHAR(1..10", end},
      {u"[ID] -", end},
      {u"VARCHAR -> ", end},
      {u"VARCHAR -> ;[ID] -> Integer", end},
      {u"VARCHAR -> String(", end},
      {u"VARCHAR -> String(20,", end},
      {u"VARCHAR -> String,", end},
      {u"VARCHAR -> String, 'f',", end},
      {u"VARCHAR -> String, 'f', ;", end},
      // A symbol or item that must come.
      {u"VARCHAR(1..) -> String", expected(u"Integer value", u")")},
      {u"VARCHAR(x..1) -> String", expected(u"Integer value", u"x")},
      {u"VARCHAR(-1..1) -> String", expected(u"Integer value", u"-")},
      {u"VARCHAR(1..99999999999) -> String", expected(u"Integer value", u"99999999999")},
      {u"VARCHAR(1.5..2) -> String", expected(u"Integer value", u"1.5")},
      {u"VARCHAR(1-2) -> String", expected(u".", u"-")},
      {u"VARCHAR(1..2] -> String", expected(u")", u"]")},
      {u"NUMERIC(1..2, 3..4, 5..6) -> BCD", expected(u")", u",")},
      {u"VARCHAR(1..2) > String", expected(u"-", u">")},
      {u"[ID] Integer", expected(u"-", u"Integer")},
      {u"[ID] -- Integer", expected(u">", u"-")},
      {u"[ID] -> String(20]", expected(u")", u"]")},
      {u"[ID] -> String(20, 2, 1)", expected(u")", u",")},
      {u"[ID] -> String, 'f' Ignore", expected(u"IgnoreErrors", u"Ignore")},
      {u"[ID] -> String, 12", expected(u"IgnoreErrors", u"12")},
      {u"[ID] -> String(20) Extra", expected(u"End of Rule", u"Extra")},
      {u"[ID] -> String, IgnoreErrors Extra", expected(u"End of Rule", u"Extra")},
      // An empty token where a number must be.
      {u"VARCHAR(''..1) -> String", u"Invalid data type map rule expression"},
      // Names that no registry knows.
      {u"NOTATYPE -> String", u"Unsupported database type: NOTATYPE "},
      {u"[ID] -> NoSuchType", u"Unsupported field type: NoSuchType"},
      {u"[ID] -> Str ing", u"Unsupported field type: Str ing"},
  };
  for (const auto& c : cases) {
    // This text matches no expected message, so a case that parses without an error fails the
    // comparison below.
    String message = u"no exception";
    try {
      Parsed(c.Text);
    } catch (const EInvalidMapRuleExpression& e) {
      message = e.GetMessage();
    }
    EXPECT_EQ(message, c.Message) << String(c.Text).ToUtf8();
  }
}

TEST_F(KyAccessMapRuleText, AddRulesAddsUpToTheFailingRule) {
  // The closing semicolon must not produce a third, empty rule.
  Rules()->AddRules(u"[ID] -> Integer; VARCHAR(1..10) -> String(20);");
  ASSERT_EQ(Rules()->GetCount(), 2);
  EXPECT_EQ(Rules()->GetItem(0)->GetFieldName(), u"ID");
  EXPECT_EQ(Rules()->GetItem(1)->GetDBType(), dbVarChar);
  EXPECT_EQ(Rules()->GetItem(1)->GetFieldLength(), 20);

  Rules()->Clear();
  // Rules are added one by one while the text is read. The second one fails at its field type, so
  // A is already stored and C is never reached.
  EXPECT_THROW(Rules()->AddRules(u"[A] -> Integer; [B] -> ; [C] -> Integer"), EInvalidMapRuleExpression);
  ASSERT_EQ(Rules()->GetCount(), 1);
  EXPECT_EQ(Rules()->GetItem(0)->GetFieldName(), u"A");

  // AddRule takes the first rule only and checks it as every added rule is checked.
  Rules()->Clear();
  Rules()->AddRule(u"[A] -> Integer; [B] -> Integer");
  EXPECT_EQ(Rules()->GetCount(), 1);
  EXPECT_EQ(MessageOf([&] { Rules()->AddRule(u"[A] -> Integer(4)"); }),
            u"Length can't be specified for the \"Integer\" field type");
  // The text that has just raised an error is now dropped without one, and the count stays at the
  // one rule added before.
  Rules()->SetIgnoreInvalidRules(true);
  Rules()->AddRule(u"[A] -> Integer(4)");
  EXPECT_EQ(Rules()->GetCount(), 1);
}

}  // namespace
