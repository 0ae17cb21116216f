/*
 * Runs filter and constraint texts through parsing and evaluation against a record set holding a
 * single record. A text becomes a tree of TExpressionNode when CreateExpression is called, and
 * Data.Eval then judges the tree on the buffer given to SetFilterRecBuf. The tests look either at
 * the tree or at the verdict, and change record values and record set options between evaluations.
 * Constraints use the same expressions, but raise their message when the verdict is false. The
 * last test follows the filter text of the record set itself through opening and closing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ExceptionMessage.h"
#include "NxMemData.h"
#include "PlDateUtils.h"
#include "PlExceptions.h"
#include "PlFormatSettings.h"
#include "PlVarArrays.h"
#include "RecordSetFixture.h"

namespace {

// Format settings for one test, put back afterwards.
class TPinnedFormat {
public:
  TPinnedFormat() : FSaved(FormatSettings) {}
  // Runs on each way out of a test, also after a failed ASSERT, so changed global settings do not
  // reach the next one.
  ~TPinnedFormat() { FormatSettings = FSaved; }

private:
  TFormatSettings FSaved;
};

// A record set with a few fields of each kind and one record to filter.
class NxMemDataFilter : public ::testing::Test {
protected:
  NxMemDataFilter() {
    A = Data.Add(u"A", dtInt32);
    B = Data.Add(u"B", dtInt32);
    C = Data.Add(u"C", dtInt32);
    Name = Data.Add(u"Name", dtWideString, 20);
    Price = Data.Add(u"Price", dtFloat);
    Flag = Data.Add(u"Flag", dtBoolean);
    When = Data.Add(u"Order Date", dtDateTime);
    Attr = Data.Add(u"Obj.Attr", dtString, 10);
    Calc = Data.Add(u"Calc", dtInt32, 0, fdkCalculated);
    // The layout must follow the last Add and come before the record, whose buffer depends on it.
    Data.Layout();
    Rec = std::make_unique<TTestRecord>(Data);
    Data.SetFilterRecBuf(Rec->Get());
  }

  // The filter's verdict on the record.
  bool Passes(const String& text) {
    // Parses anew on each call, so an option changed between two calls takes effect on the next.
    // Syntax errors leave as exceptions.
    TFilter filter(&Data, text);
    filter.CreateExpression();
    // No tree means no condition, so the record passes.
    if (!filter.GetExpression()) return true;
    return Data.Eval(filter.GetExpression());
  }

  String ParseError(const String& text) {
    TFilter filter(&Data, text);
    const String message = MessageOf([&] { filter.CreateExpression(); });
    // A failed parse must not leave a partly built tree behind.
    EXPECT_EQ(filter.GetExpression(), nullptr) << text;
    return message;
  }

  // Declared before Rec, so the record is released while its record set still exists.
  TTestRecordSet Data;
  TFieldDesc *A, *B, *C, *Name, *Price, *Flag, *When, *Attr, *Calc;
  std::unique_ptr<TTestRecord> Rec;
};

TEST_F(NxMemDataFilter, AndBindsTighterThanOrAndNotTighterThanBoth) {
  TFilter orAnd(&Data, u"A = 1 OR B = 2 AND C = 3");
  orAnd.CreateExpression();
  TExpressionNode* root = orAnd.GetExpression();
  // An ASSERT, since the next lines would follow a null pointer.
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->NodeType, ntOr);
  EXPECT_EQ(root->LeftOperand->NodeType, ntEqual);
  EXPECT_EQ(root->RightOperand->NodeType, ntAnd);

  TFilter notAnd(&Data, u"NOT A = 1 AND B = 2");
  notAnd.CreateExpression();
  EXPECT_EQ(notAnd.GetExpression()->NodeType, ntAnd);
  // NOT takes just A = 1, which leaves AND at the root.
  EXPECT_EQ(notAnd.GetExpression()->LeftOperand->NodeType, ntNot);

  // Chosen so that grouping decides the verdict: with A = 1 and C = 0 the first text is true, but
  // would be false if OR were taken before AND.
  Rec->Put(A, 1);
  Rec->Put(B, 0);
  Rec->Put(C, 0);
  struct Case {
    const char* Text;
    bool Expected;
  };
  const std::vector<Case> cases = {
      {"A = 1 OR B = 2 AND C = 3", true},    // A = 1 OR (B = 2 AND C = 3)
      {"(A = 1 OR B = 2) AND C = 3", false},
      {"NOT A = 1 AND B = 0", false},         // (NOT A = 1) AND B = 0
      {"NOT (A = 2 AND B = 0)", true},
      {"NOT NOT A = 1", true},
      {"a = 1 and b = 0 or false", true},     // keywords in any case
      {"TRUE", true},
      {"FALSE OR (((A <> 1)))", false},
      {"A >= 1 AND A <= 1 AND A > 0 AND A < 2", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Passes(c.Text), c.Expected) << c.Text;
}

TEST_F(NxMemDataFilter, SyntaxErrorsAndUnknownFields) {
  // Among the less obvious ones: BETWEEN takes a sign on its lower bound only, and NOT BETWEEN not
  // even there; a sign needs a number after it, so -B fails; IN takes constants and no fields;
  // NULL may not stand on the left.
  for (const char* text : {"A = 1 B", "A BETWEEN 1 AND -5", "A NOT BETWEEN -5 AND 5", "A IN ()", "A IN (1, 2",
                           "A IN 1", "A =", "(A = 1", "A = 1)", "A IS 1", "A IS NOT 1", "A NOT = 1", "= 1",
                           "A BETWEEN 1 OR 5", "LOWER A = 1", "UPPER(1) = 1", "A = -B", "A IN (B)", "OR",
                           "A = Obj.", "NULL = A"}) {
    EXPECT_EQ(ParseError(text), u"Illegal filter expression") << text;
  }
  // A well-formed text with an unknown name gives the field's error in place of the syntax error,
  // and a bracketed name is shown without its brackets.
  EXPECT_EQ(ParseError(u"Missing = 1"), u"Field Missing not found");
  EXPECT_EQ(ParseError(u"[No Such] = 1"), u"Field No Such not found");
  EXPECT_EQ(ParseError(u"A = 1 OR LOWER(Nope) = 'x'"), u"Field Nope not found");

  // The same kind of mistake is reported under another message when the text belongs to a
  // constraint.
  TConstraint constraint(&Data, u"A > ", u"A must be positive", false);
  EXPECT_EQ(MessageOf([&] { constraint.CreateExpression(); }), u"Illegal constraint expression");
  EXPECT_EQ(constraint.GetExpression(), nullptr);
}

TEST_F(NxMemDataFilter, EmptyTextHasNoTree) {
  for (const char* text : {"", "   ", "\t \r\n"}) {
    TFilter filter(&Data, text);
    filter.CreateExpression();
    EXPECT_EQ(filter.GetExpression(), nullptr);
  }
}

TEST_F(NxMemDataFilter, BetweenIsAPairOfBounds) {
  Rec->Put(B, 0);
  // Values on each bound, next to each bound and between them, so that an exclusive comparison on
  // either side would be caught.
  for (Integer x : {0, 1, 3, 5, 6}) {
    Rec->Put(A, x);
    SCOPED_TRACE(x);
    EXPECT_EQ(Passes(u"A BETWEEN 1 AND 5"), Passes(u"A >= 1 AND A <= 5"));
    EXPECT_EQ(Passes(u"A NOT BETWEEN 1 AND 5"), Passes(u"A < 1 OR A > 5"));
    EXPECT_EQ(Passes(u"A BETWEEN -1 AND 5"), x <= 5);  // a signed lower bound is allowed
    // B is 0, so a field can be a bound, and the OR after the upper bound starts a new condition.
    // Every value tried here passes.
    EXPECT_EQ(Passes(u"A BETWEEN B AND 5 OR A = 6"), x >= 0);
  }
}

TEST_F(NxMemDataFilter, NumbersAndInListsUnderAPinnedLocale) {
  TPinnedFormat pinned;
  // A comma as decimal separator separates the two ways of reading numbers: plain ones follow the
  // setting, those in lists do not.
  FormatSettings.DecimalSeparator = u',';
  TFilter filter(&Data, u"A = -5 OR A = 5 OR A IN (1.5 -2 +3 'x''y', 4)");
  filter.CreateExpression();
  std::vector<TExpressionNode*> values;
  // ORs nest to the left, so the walk goes from the last condition to the first, and inserting at
  // the front restores the order of the text. It yields the IN list, then 5.
  for (TExpressionNode* n = filter.GetExpression(); n->NodeType == ntOr; n = n->LeftOperand)
    values.insert(values.begin(), n->RightOperand->RightOperand);
  // The first condition is no OR, so the loop stops before it. It lies two steps to the left of
  // the root.
  values.insert(values.begin(), filter.GetExpression()->LeftOperand->LeftOperand->RightOperand);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0]->Value.VType(), varDouble);  // a signed number is a float
  EXPECT_EQ(values[0]->Value.AsDouble(), -5.0);
  EXPECT_EQ(values[1]->Value.VType(), varInt64);
  const Variant& list = values[2]->Value;
  // The highest index is 4, so the list has five values.
  ASSERT_EQ(VarArrayHighBound(list, 1), 4);  // commas are optional
  EXPECT_EQ(VarArrayGet(list, {0}).AsDouble(), 1.5);  // "." inside a list whatever the locale
  EXPECT_EQ(VarArrayGet(list, {1}).AsInt64(), -2);
  EXPECT_EQ(VarArrayGet(list, {2}).AsInt64(), 3);
  EXPECT_EQ(VarArrayGet(list, {3}).AsString(), u"x''y");  // list texts keep a doubled quote

  Rec->Put(Price, 1.5);
  EXPECT_TRUE(Passes(u"Price = 1,5"));
  EXPECT_TRUE(Passes(u"Price IN (1.5)"));
  // With a comma as separator, the point is an error outside a list.
  EXPECT_EQ(ParseError(u"Price = 1.5"), u"Illegal filter expression");
  FormatSettings.DecimalSeparator = u'.';
  EXPECT_TRUE(Passes(u"Price = 1.5"));
  Rec->Put(A, 3);
  EXPECT_TRUE(Passes(u"A = +3 AND A > -1"));
  EXPECT_TRUE(Passes(u"A IN (1 2 3)"));
  EXPECT_FALSE(Passes(u"A NOT IN (1, 2, 3)"));
  EXPECT_TRUE(Passes(u"A NOT IN (4, 5)"));
}

TEST_F(NxMemDataFilter, DatesBracketedNamesAndPaths) {
  TPinnedFormat pinned;
  FormatSettings.DateSeparator = u'-';
  FormatSettings.ShortDateFormat = u"yyyy-mm-dd";
  Rec->Put(When, VarFromDateTime(EncodeDate(2021, 6, 1)));
  Rec->Put(Attr, String(u"it's"));
  EXPECT_TRUE(Passes(u"[Order Date] > '2020-01-01'"));
  EXPECT_FALSE(Passes(u"[Order Date] < \"2020-01-01\""));
  EXPECT_TRUE(Passes(u"'2022-01-01' > [Order Date]"));  // the text on the left is read as a date too
  EXPECT_TRUE(Passes(u"[Order Date] BETWEEN '2021-01-01' AND '2021-12-31'"));
  // In a comparison the doubled quote stands for one quote, unlike in an IN list.
  EXPECT_TRUE(Passes(u"Obj.Attr = 'it''s'"));
  // A path may have spaces around its dot and is found in any case.
  EXPECT_TRUE(Passes(u"obj . attr LIKE 'it%'"));
  // MessageOf returns "no exception" when nothing was thrown, so this asks for some error without
  // fixing its wording.
  EXPECT_NE(MessageOf([&] { Passes(u"[Order Date] > 'someday'"); }), u"no exception");
}

TEST_F(NxMemDataFilter, CaseFoldingAndFunctions) {
  Rec->Put(Name, String(u"ABC"));
  EXPECT_TRUE(Passes(u"LOWER(Name) = 'abc'"));
  EXPECT_TRUE(Passes(u"Name = UPPER('abc')"));
  EXPECT_FALSE(Passes(u"Name = 'abc'"));
  // The text 'abc' now becomes 'ABC' before it is compared, which matches the stored value.
  Data.SetFilterCaseInsensitive(true);
  EXPECT_TRUE(Passes(u"Name = 'abc'"));
  // The right side is upper-cased first, then LOWER applies to the left only.
  EXPECT_FALSE(Passes(u"LOWER(Name) = 'abc'"));
  EXPECT_TRUE(Passes(u"Name IN ('x', 'abc')"));
}

TEST_F(NxMemDataFilter, NullsAndPartialCompare) {
  // Name and A are null.
  EXPECT_TRUE(Passes(u"A IS NULL"));
  // Equality with NULL works like IS NULL here, not as in SQL, where the result would be unknown.
  EXPECT_TRUE(Passes(u"A = NULL"));
  EXPECT_FALSE(Passes(u"A IS NOT NULL"));
  // Ordering against null is false in either direction and with the constant on either side, so A
  // >= 0 and A <= 0 both fail.
  for (const char* text : {"A > NULL", "A < 1", "A >= 0", "A <= 0", "0 > A"}) EXPECT_FALSE(Passes(text)) << text;

  Rec->Put(Name, String(u""));
  EXPECT_TRUE(Passes(u"Name IS NULL"));  // an empty text counts as null in pattern comparisons
  Rec->Put(Name, String(u"ABCD"));
  EXPECT_TRUE(Passes(u"Name = 'AB%'"));
  EXPECT_TRUE(Passes(u"Name <> 'X%'"));
  EXPECT_FALSE(Passes(u"Name IS NULL"));
  // From here = takes the percent sign literally, while LIKE keeps its wildcards.
  Data.SetFilterNoPartialCompare(true);
  EXPECT_FALSE(Passes(u"Name = 'AB%'"));
  EXPECT_TRUE(Passes(u"Name LIKE 'AB%'"));
  EXPECT_TRUE(Passes(u"Name NOT LIKE 'X%'"));
  EXPECT_TRUE(Passes(u"Name = 'ABCD'"));
}

TEST_F(NxMemDataFilter, FloatToleranceAndBooleans) {
  // Off by far less than the tolerance of 1e-9 set below, yet unequal to 1 under the default one.
  Rec->Put(Price, 1.0 + 1e-12);
  Rec->Put(Flag, true);
  EXPECT_FALSE(Passes(u"Price = 1"));
  // A global that no guard restores, so the checks up to the restore are EXPECTs: an ASSERT would
  // return early and leave the changed value to later tests.
  const Double saved = DoubleValueDelta;
  DoubleValueDelta = 1e-9;
  EXPECT_TRUE(Passes(u"Price = 1"));
  EXPECT_TRUE(Passes(u"Price IN (3, 1)"));
  DoubleValueDelta = saved;
  EXPECT_TRUE(Passes(u"Flag = TRUE"));
  EXPECT_TRUE(Passes(u"Flag = 1"));  // both read as Booleans
  EXPECT_TRUE(Passes(u"Flag <> FALSE"));
}

TEST_F(NxMemDataFilter, Patterns) {
  struct Case {
    const char* Value;
    const char* Pattern;
    bool Expected;
  };
  // A backslash makes the next wildcard literal: a\_b matches a_b but not axb. Doubled it means
  // itself, and so does a single one before an ordinary character. The mississippi rows need a
  // matcher that can give up an early match and try a later one.
  const std::vector<Case> cases = {
      {"a_b", "a\\_b", true},  {"axb", "a\\_b", false}, {"axb", "a_b", true},   {"ab", "a_b", false},
      {"", "%", true},         {"xyz", "%", true},      {"xyz", "*", true},     {"", "", true},
      {"x", "", false},        {"", "_", false},        {"a%b", "a\\%b", true}, {"axb", "a\\%b", false},
      {"a\\b", "a\\\\b", true}, {"a\\b", "a\\b", true},  {"abcabd", "%ab_", true}, {"abc", "%b", false},
      {"mississippi", "m%iss%pi", true}, {"mississippi", "m%iss%pix", false}, {"ab", "a%%b", true},
  };
  for (const Case& c : cases) {
    Rec->Put(Name, String(c.Value));
    const String text = String(u"Name LIKE '") + String(c.Pattern) + u"'";
    EXPECT_EQ(Passes(text), c.Expected) << c.Value << " LIKE " << c.Pattern;
  }
}

TEST_F(NxMemDataFilter, PatternsWithManyWildcardsOnLongValues) {
  // The record was allocated for the old layout, so it is dropped before a field is added and the
  // layout changes.
  Rec.reset();
  TFieldDesc* memo = Data.Add(u"Memo", dtExtWideString, 20000);
  Data.Layout();
  TTestRecord rec(Data);
  // The filter buffer still pointed to the fixture's record, which is gone.
  Data.SetFilterRecBuf(rec.Get());
  std::string pattern;
  // Gives thirty times "%a" and then "%b". A value of 20000 letters a has no b, and a matcher that
  // tried every way to spread the wildcards would not finish in useful time.
  for (int i = 0; i < 30; ++i) pattern += "%a";
  const String filter = String(u"Memo LIKE '") + String(pattern + "%b'");
  rec.Put(memo, String(std::u16string(20000, u'a')));
  EXPECT_FALSE(Passes(filter));
  rec.Put(memo, String(std::u16string(19999, u'a') + u"b"));
  EXPECT_TRUE(Passes(filter));
  // One a is too few for thirty, however the wildcards are spread.
  rec.Put(memo, String(u"ab"));
  EXPECT_FALSE(Passes(filter));
}

TEST_F(NxMemDataFilter, DeepNestingIsASyntaxErrorAndLongChainsEvaluate) {
  // Must be refused by the nesting limit and not run until the stack is used up.
  const std::string open(100000, '(');
  EXPECT_EQ(ParseError(String(open + "A = 1")), u"Illegal filter expression");
  std::string nots;
  // The text is otherwise valid, so the error shows that each NOT counts as nesting too.
  for (int i = 0; i < 5000; ++i) nots += "NOT ";
  EXPECT_EQ(ParseError(String(nots + "A = 1")), u"Illegal filter expression");
  // The limit itself is still allowed.
  EXPECT_TRUE(Passes(String(std::string(MaxExpressionNesting, '(') + "TRUE" + std::string(MaxExpressionNesting, ')'))));

  // A chain of ORs is no nesting for the parser, yet gives a tree some 50000 levels deep to the
  // left, which evaluation has to survive.
  std::string chain = "A = 0";
  for (int i = 1; i < 50000; ++i) chain += " OR A = " + std::to_string(i);
  // Matches the last condition only; with -1 none matches and the whole chain is evaluated.
  Rec->Put(A, 49999);
  EXPECT_TRUE(Passes(String(chain)));
  Rec->Put(A, -1);
  EXPECT_FALSE(Passes(String(chain)));
}

TEST_F(NxMemDataFilter, CalculatedFieldsAreNotedOnTheRoot) {
  TFilter plain(&Data, u"A = 1");
  plain.CreateExpression();
  EXPECT_FALSE(plain.GetExpression()->UseCalculatedFields);
  TFilter calc(&Data, u"A = 1 OR Calc = 2");
  calc.CreateExpression();
  // The flag is on the root although the calculated field stands in the right branch.
  EXPECT_TRUE(calc.GetExpression()->UseCalculatedFields);
}

TEST_F(NxMemDataFilter, FieldConstraintsReferToTheirFieldByAnAlias) {
  // VALUE is no field of the record set, so it is taken as a name for Price. The tree exists
  // without a call to CreateExpression.
  TFieldConstraint positive(&Data, u"VALUE > 0", u"Price must be positive", Price, true);
  ASSERT_NE(positive.GetExpression(), nullptr);
  EXPECT_EQ(positive.GetAlias(), u"VALUE");
  EXPECT_FALSE(positive.GetComplexConstraint());
  // The field's own name and the alias, in any case, mean the same field, so this does not count
  // as complex.
  TFieldConstraint own(&Data, u"Price < 100 AND value > 0", u"", Price, true);
  EXPECT_FALSE(own.GetComplexConstraint());

  // One unknown name can be the alias; a second one is an error.
  EXPECT_EQ(MessageOf([&] { TFieldConstraint(&Data, u"VALUE > 0 AND OTHER < 5", u"", Price, true); }),
            u"Field OTHER not found");
  // A is a different field, and its value is needed to decide.
  TFieldConstraint complex(&Data, u"VALUE > A", u"", Price, true);
  EXPECT_TRUE(complex.GetComplexConstraint());

  // PutField checks the new value before it stores it.
  Price->SetCustomConstraint(&positive);
  Double good = 2.5, bad = -1;
  Data.PutField(Price, Rec->Get(), &good, 8, false);
  // The check raises before anything is written, so the value read back below is still 2.5.
  EXPECT_EQ(MessageOf([&] { Data.PutField(Price, Rec->Get(), &bad, 8, false); }), u"Price must be positive");
  Variant stored;
  Data.GetFieldAsVariant(Price, Rec->Get(), stored);
  EXPECT_EQ(stored.AsDouble(), 2.5);
  // A null value is checked as null, not as the value stored before.
  EXPECT_EQ(MessageOf([&] { Data.PutField(Price, Rec->Get(), nullptr, 0, false); }), u"Price must be positive");
  EXPECT_FALSE(Data.GetNull(Price, Rec->Get()));

  // A constraint on other fields is left to the record check.
  Price->SetCustomConstraint(&complex);
  Rec->Put(A, 10);
  Data.PutField(Price, Rec->Get(), &good, 8, false);
  // The direct call does raise: the empty text is this constraint's own message, whereas no error
  // would read "no exception". PutField above accepted the same 2.5, though it is not greater than
  // 10.
  EXPECT_EQ(MessageOf([&] { Data.CheckConstraint(Price, Rec->Get(), &good, 8, &complex); }), u"");
  // The constraints are locals of this test and the field outlives them, so it must not keep a
  // pointer to them.
  Price->SetCustomConstraint(nullptr);
}

TEST_F(NxMemDataFilter, ConstraintValuesInTheFormPutFieldTakes) {
  Rec.reset();
  TFieldDesc* day = Data.Add(u"Day", dtDate);
  TFieldDesc* bytes = Data.Add(u"Bin", dtVarBytes, 4);
  TFieldDesc* text = Data.Add(u"Txt", dtExtString, 10);
  Data.Layout();
  TTestRecord rec(Data);
  // Day and month are both 1, so their order in the date format does not matter.
  TFieldConstraint after2000(&Data, u"Day > '01/01/2000'", u"too early", day, true);
  TFieldConstraint notEmpty(&Data, u"Bin IS NOT NULL", u"no bytes", bytes, true);
  TFieldConstraint prefix(&Data, u"Txt LIKE 'ok%'", u"bad text", text, true);
  // A date field takes its value as a whole number of days, not as a date-time.
  const Integer early = DateTimeToTimeStamp(EncodeDate(1999, 1, 1)).Date;
  const Integer late = DateTimeToTimeStamp(EncodeDate(2001, 1, 1)).Date;
  const Byte bin[4] = {2, 0, 7, 8};
  EXPECT_EQ(MessageOf([&] { Data.CheckConstraint(day, rec.Get(), const_cast<Integer*>(&early), 4, &after2000); }),
            u"too early");
  EXPECT_EQ(MessageOf([&] { Data.CheckConstraint(day, rec.Get(), const_cast<Integer*>(&late), 4, &after2000); }),
            u"no exception");
  EXPECT_EQ(MessageOf([&] { Data.CheckConstraint(bytes, rec.Get(), const_cast<Byte*>(bin), 2, &notEmpty); }),
            u"no exception");
  char good[] = "okay", bad[] = "nope";
  // The length of 4 leaves out the closing zero.
  EXPECT_EQ(MessageOf([&] { Data.CheckConstraint(text, rec.Get(), good, 4, &prefix); }), u"no exception");
  EXPECT_EQ(MessageOf([&] { Data.CheckConstraint(text, rec.Get(), bad, 4, &prefix); }), u"bad text");
}

TEST_F(NxMemDataFilter, RecordConstraintsRaiseTheFirstViolation) {
  TNxObjectList constraints;
  constraints.Add(new TConstraint(&Data, u"A > 0", u"A must be positive", true));
  // An empty constraint has no condition and accepts any record, so its message must not appear.
  constraints.Add(new TConstraint(&Data, u"", u"never", true));
  constraints.Add(new TConstraint(&Data, u"B > A", u"B must exceed A", true));
  Rec->Put(A, 1);
  Rec->Put(B, 2);
  EXPECT_EQ(MessageOf([&] { Data.CheckConstraints(Rec->Get(), &constraints); }), u"no exception");
  Rec->Put(B, 0);
  EXPECT_EQ(MessageOf([&] { Data.CheckConstraints(Rec->Get(), &constraints); }), u"B must exceed A");
  // Now both conditions fail, as 0 is neither above 0 nor above A, and the earlier one in the list
  // is reported.
  Rec->Put(A, 0);
  EXPECT_EQ(MessageOf([&] { Data.CheckConstraints(Rec->Get(), &constraints); }), u"A must be positive");
  EXPECT_EQ(MessageOf([&] { Data.CheckConstraints(Rec->Get(), nullptr); }), u"no exception");
}

TEST_F(NxMemDataFilter, FilterTextOfTheRecordSet) {
  Data.SetAutoInitFields(false);
  EXPECT_EQ(Data.GetFilterText(), u"");
  EXPECT_FALSE(Data.Filtered());
  Data.SetFilterText(u"A = = 1");  // closed: kept, not parsed
  EXPECT_EQ(Data.GetFilterText(), u"A = = 1");
  EXPECT_EQ(Data.GetFilterExpression(), nullptr);
  // The text is parsed on opening, and an error there leaves the record set closed.
  EXPECT_EQ(MessageOf([&] { Data.Open(); }), u"Illegal filter expression");
  EXPECT_FALSE(Data.GetActive());

  Data.SetFilterText(u"A = 1");
  Data.Open();
  ASSERT_NE(Data.GetFilterExpression(), nullptr);
  EXPECT_TRUE(Data.Filtered());
  EXPECT_EQ(MessageOf([&] { Data.SetFilterText(u"A = "); }), u"Illegal filter expression");
  // While open, a new text is parsed at once. If that fails, the old tree is gone as well, so
  // records are not judged by a filter that no longer matches the text.
  EXPECT_EQ(Data.GetFilterExpression(), nullptr);
  EXPECT_FALSE(Data.Filtered());
  Data.SetFilterText(u"B = 2");
  EXPECT_NE(Data.GetFilterExpression(), nullptr);
  Data.Close();
  // Closing drops the tree and keeps the text for the next opening.
  EXPECT_EQ(Data.GetFilterExpression(), nullptr);
  EXPECT_EQ(Data.GetFilterText(), u"B = 2");
  // A filter function alone is enough to count as filtered, even when closed and without a tree.
  Data.SetFilterFunc(TFilterFunc::Function([](Pointer) { return true; }));
  EXPECT_TRUE(Data.Filtered());
}

}  // namespace
