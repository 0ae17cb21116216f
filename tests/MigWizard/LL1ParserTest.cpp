// The grammar engine: rule texts, preparation, ordered choice, terminal classes and its errors.
#include "LL1Parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ExceptionMessage.h"
#include "FormParser.h"

namespace {

std::unique_ptr<TLL1Parser> Grammar(std::initializer_list<const char16_t*> rules) {
  auto parser = std::make_unique<TLL1Parser>(TParseStateClass::Of<TParseState>());
  for (const char16_t* rule : rules) parser->AddRule(rule);
  return parser;
}

std::vector<String> Alternatives(const TLL1Parser& parser, const String& name) {
  std::vector<String> result;
  const TStringList* list = parser.GetAlternatives(name);
  for (Integer i = 0; list && i < list->GetCount(); ++i) result.push_back(list->GetStrings(i));
  return result;
}

// The length matched from position 1, or -1 when the parse fails.
Integer Match(TLL1Parser& parser, const String& input, const String& start) {
  Integer pos = 1;
  return parser.ParseString(input, start, pos) ? pos - 1 : -1;
}

TEST(TLL1Parser, RuleTextsAreReadAsWritten) {
  auto parser = Grammar({u"<A>-x|Y|", u"<a>-z", u"<e>-", u"<esc>-\\60\\62|\\||\\\\|\\q", u"x", u""});
  // Lower-cased, appended to an existing head, the empty alternative kept until preparation.
  EXPECT_EQ(Alternatives(*parser, u"<a>"), (std::vector<String>{u"x", u"y", u"", u"z"}));
  // No alternatives at all.
  ASSERT_NE(parser->GetAlternatives(u"<e>"), nullptr);
  EXPECT_EQ(parser->GetAlternatives(u"<e>")->GetCount(), 0);
  // Decimal codes, an escaped separator, an escaped backslash, any other escaped character.
  EXPECT_EQ(Alternatives(*parser, u"<esc>"), (std::vector<String>{u"<>", u"|", u"\\", u"q"}));
  // A text of one character or none adds nothing.
  EXPECT_EQ(parser->GetAlternatives(u"x"), nullptr);
}

TEST(TLL1Parser, MalformedRuleTextsAreRefused) {
  for (const char16_t* rule : {u"<abc", u"<abc>", u"<a>-x\\", u"<a>-\\70000"}) {
    auto parser = Grammar({});
    EXPECT_EQ(MessageOf([&] { parser->AddRule(rule); }), SInvalidRuleFormat) << String(rule);
  }
  // A two-character head alone is a nonterminal without alternatives.
  auto parser = Grammar({u"<>"});
  EXPECT_NE(parser->GetAlternatives(u"<>"), nullptr);
  // The alternatives read before a trailing backslash stay.
  EXPECT_THROW(parser->AddRule(u"<b>-one|two\\"), EGrammarError);
  EXPECT_EQ(Alternatives(*parser, u"<b>"), (std::vector<String>{u"one"}));
}

TEST(TLL1Parser, PreparationExpandsEmptyAlternativesAndOrdersTheRest) {
  // The form grammar, prepared by its first parse.
  TFormParser parser(TParseStateClass::Of<TFormParseState>());
  Integer pos = 1;
  parser.ParseString(u"object Q: TQuery end", u"<object>", pos);
  EXPECT_EQ(Alternatives(parser, u"<sign>"), (std::vector<String>{u"-", u"+"}));
  EXPECT_EQ(Alternatives(parser, u"<keyword>"), (std::vector<String>{u"object", u"inline", u"inherited"}));
  EXPECT_EQ(Alternatives(parser, u"<char_or_digit_l>"), (std::vector<String>{u"<*chars_or_digits>"}));
  EXPECT_EQ(Alternatives(parser, u"<name>"), (std::vector<String>{u"<*char><*chars_or_digits>", u"<*char>"}));
  EXPECT_EQ(Alternatives(parser, u"<empty_delim>"), (std::vector<String>{u"<*delim>"}));
  // Every use of <empty_delim> gave a variant with and one without the delimiter: the first
  // alternative that matches a "+" continued string takes no delimiter after "=".
  EXPECT_EQ(Alternatives(parser, u"<prop>"),
            (std::vector<String>{u"<full_prop_name>=<prop_value><*delim>", u"<full_prop_name>=<*delim><prop_value><*delim>",
                                 u"<full_prop_name><*delim>=<prop_value><*delim>",
                                 u"<full_prop_name><*delim>=<*delim><prop_value><*delim>"}));
  // Literals before terminal classes before nonterminals; an escaped bracket is a literal.
  EXPECT_EQ(Alternatives(parser, u"<string>"),
            (std::vector<String>{u"'<*symbols>'<string>", u"'<*symbols>'", u"''<string>", u"''", u"<bytes><string>", u"<bytes>"}));
  const std::vector<String> collection = Alternatives(parser, u"<collection>");
  EXPECT_EQ(collection.front(), u"<>");
  EXPECT_NE(std::find(collection.begin(), collection.end(), u"<<*delim><col_item><*delim><col_items><*delim>>"), collection.end());
}

TEST(TLL1Parser, OrderedChoiceNeverReentersAMatchedNonterminal) {
  // "ab" is tried before its prefix "a"; once <a> has matched "ab" it is not asked for "a".
  auto parser = Grammar({u"<s>-<a>b", u"<a>-a|ab"});
  EXPECT_EQ(Match(*parser, u"abb", u"<s>"), 3);
  EXPECT_EQ(Match(*parser, u"ab", u"<s>"), -1);
  // A match need not reach the end; a failure keeps the position and records where it began.
  Integer pos = 2;
  EXPECT_TRUE(parser->ParseString(u"xabbz", u"<S>", pos));
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(parser->GetErrorPos(), -1);
  pos = 2;
  EXPECT_FALSE(parser->ParseString(u"xab", u"<s>", pos));
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(parser->GetErrorPos(), 2);
  EXPECT_EQ(parser->GetErrorStr(), u"");
}

TEST(TLL1Parser, LiteralsIgnoreCaseAndClassesSeeTheInput) {
  auto parser = Grammar({u"<w>-end", u"<hex>-<*hexs>", u"<id>-<*char><*chars_or_digits>", u"<d>-<*digit>",
                         u"<q>-'<*symbols>'", u"<esc>-\\60<*char>\\62"});
  struct Case {
    const char16_t* Input;
    const char16_t* Rule;
    Integer Length;
  };
  const Case cases[] = {
      {u"END", u"<w>", 3},       {u"End", u"<w>", 3},     {u"end", u"<w>", 3},  {u"en", u"<w>", -1},
      {u"", u"<w>", -1},                                                               // empty input
      {u"aF09g", u"<hex>", 4},   {u"g", u"<hex>", -1},                                 // a run, never empty
      {u"_a1 b", u"<id>", 3},    {u"1a", u"<id>", -1},
      {u"12", u"<d>", 1},                                                              // exactly one
      {u"'a b#'", u"<q>", 6},    {u"'a\u00e9'", u"<q>", 4}, {u"'a\u0100'", u"<q>", -1},  // 256 and above: no class
      {u"<X>", u"<esc>", 3},     {u"<1>", u"<esc>", -1}};
  for (const Case& c : cases) EXPECT_EQ(Match(*parser, c.Input, c.Rule), c.Length) << String(c.Input) << " " << String(c.Rule);
}

TEST(TLL1Parser, EmptyAlternativesAndNonterminalsWithoutAny) {
  // A nonterminal whose only alternative is empty matches nothing and vanishes from its uses;
  // one without alternatives never matches.
  auto parser = Grammar({u"<s>-a<gap>b", u"<gap>-|", u"<t>-x<none>|y", u"<none>-"});
  EXPECT_EQ(Match(*parser, u"ab", u"<s>"), 2);
  EXPECT_EQ(Alternatives(*parser, u"<gap>"), (std::vector<String>{}));
  EXPECT_EQ(Alternatives(*parser, u"<s>"), (std::vector<String>{u"ab"}));
  EXPECT_EQ(Match(*parser, u"xy", u"<t>"), -1);
  EXPECT_EQ(Match(*parser, u"y", u"<t>"), 1);
}

TEST(TLL1Parser, UndefinedNonterminalsRaiseWhenReached) {
  auto parser = Grammar({u"<s>-a|b<missing>"});
  EXPECT_EQ(Match(*parser, u"a", u"<s>"), 1);  // the first alternative matches first
  EXPECT_EQ(MessageOf([&] { Match(*parser, u"b", u"<s>"); }), u"Unknown nonterminal: <missing>");
  EXPECT_EQ(MessageOf([&] { Match(*parser, u"a", u"<Nope>"); }), u"Unknown nonterminal: <Nope>");
  // The parser stays usable.
  EXPECT_EQ(Match(*parser, u"a", u"<s>"), 1);
}

TEST(TLL1Parser, LeftRecursionIsRefused) {
  struct Case {
    std::initializer_list<const char16_t*> Rules;
    const char16_t* Message;
  };
  const Case cases[] = {
      {{u"<e>-<e>+<t>|<t>", u"<t>-x"}, u"Left-recursive rule: <e>"},
      {{u"<a>-<b>x|y", u"<b>-<a>z"}, u"Left-recursive rule: <a>"},
      // Recursion behind a prefix that may match nothing: the expansion makes it direct.
      {{u"<a>-<n><a>x|y", u"<n>-z|"}, u"Left-recursive rule: <a>"},
  };
  for (const Case& c : cases) {
    auto parser = Grammar(c.Rules);
    EXPECT_EQ(MessageOf([&] { Match(*parser, u"x", u"<a>"); }), c.Message);
    // Refused again, not run.
    EXPECT_THROW(Match(*parser, u"x", u"<a>"), EGrammarError);
  }
  // Right recursion is fine.
  auto parser = Grammar({u"<l>-x<l>|x"});
  EXPECT_EQ(Match(*parser, u"xxx", u"<l>"), 3);
}

TEST(TLL1Parser, NestingIsBoundedInsteadOfExhaustingTheStack) {
  auto parser = Grammar({u"<l>-(<l>)|x"});
  parser->SetMaxDepth(50);
  const String shallow = String(40, u'(') + u"x" + String(40, u')');
  EXPECT_EQ(Match(*parser, shallow, u"<l>"), 81);
  const String deep = String(100000, u'(') + u"x" + String(100000, u')');
  EXPECT_EQ(MessageOf([&] { Match(*parser, deep, u"<l>"); }), u"The text nests deeper than 50 rules at position 51");
  parser->SetMaxDepth(TLL1Parser::kDefaultMaxDepth);
  EXPECT_THROW(Match(*parser, deep, u"<l>"), EGrammarError);
  EXPECT_EQ(Match(*parser, shallow, u"<l>"), 81);
}

TEST(TLL1Parser, ProgrammingErrorsFailAssertions) {
  auto parser = Grammar({u"<s>-a"});
  Match(*parser, u"a", u"<s>");
  EXPECT_THROW(parser->AddRule(u"<t>-b"), EAssertionFailed);
  auto unknownClass = Grammar({u"<s>-<*nothing>"});
  EXPECT_THROW(Match(*unknownClass, u"a", u"<s>"), EAssertionFailed);
  TParseState state(parser.get());
  TPersistent other;
  EXPECT_THROW(state.Assign(&other), EInvalidCast);
}

}  // namespace
