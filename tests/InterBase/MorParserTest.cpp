// The edition's SQL scanner: its keywords beside the core's, and the place of PLAN and ROWS
// among the clauses of a statement.

#include <gtest/gtest.h>

#include <vector>

#include "MorParser.h"

namespace {

// Scans literal texts with the edition's scanner and checks the lexem codes it returns, then the
// clause order built on those codes, then the free functions that edit a statement by that order.
// kMor is the class reference from which the clause test and the editing functions get their
// scanner; with the core's class PLAN and ROWS would be plain identifiers. Everything works on
// strings, with no server.
const TSQLParserClass kMor = TSQLParserClass::Of<TMorParser>();

// The codes of every lexem of the text, comments skipped.
std::vector<Integer> Codes(TSQLParser& parser) {
  std::vector<Integer> codes;
  parser.SetOmitComment(true);
  String lexem;
  for (Integer code = parser.GetNext(lexem); code != lcEnd; code = parser.GetNext(lexem)) codes.push_back(code);
  return codes;
}

TEST(MorParser, KeywordCodes) {
  struct Case {
    const char16_t* Word;
    Integer Code;
  };
  // Keywords match whatever their letter case but as whole words: PLANS is an identifier although
  // it begins with PLAN.
  const Case cases[] = {
      {u"rows", 1018},    {u"PLAN", 1013},      {u"First", 1025},  {u"TERM", 1022},     {u"DECLARE", 107},
      {u"ALTER", 1000},   {u"TYPE", 1024},      {u"AUTODDL", 1001}, {u"SELECT", 147},   {u"WHERE", 155},
      {u"ORDER", 135},    {u"CONFLICT", 161},   {u"ALL", 100},      {u"SKIP", lcIdent}, {u"PLANS", lcIdent},
  };
  for (const Case& c : cases) {
    TMorParser parser(c.Word);
    String lexem;
    EXPECT_EQ(parser.GetNext(lexem), c.Code) << String(c.Word);
  }
  // The core's own scanner and table are left as they were.
  TSQLParser core(u"ROWS DECLARE");
  EXPECT_EQ(Codes(core), (std::vector<Integer>{lcIdent, lcIdent}));
  EXPECT_EQ(SQLKeywordLexems->IndexOf(u"PLAN"), -1);
}

TEST(MorParser, ClauseOrderOfAStatement) {
  std::unique_ptr<TSQLParser> parser(kMor.Create(
      u"SELECT a FROM t /* WHERE x */ WHERE a > 1 -- ROWS\n PLAN (t NATURAL) ORDER BY a ROWS 10 FOR UPDATE"));
  ASSERT_TRUE(parser->Is<TMorParser>());
  std::vector<Integer> clauses;
  for (Integer code : Codes(*parser))
    if (parser->IsClauseLexem(code)) clauses.push_back(code);
  EXPECT_EQ(clauses, (std::vector<Integer>{lxWHERE, lxPLAN, lxORDER, lxROWS, lxFOR}));

  // The result places the first clause against the second: 1 for later, -1 for earlier, 0 for the
  // same one, and -2 when the first has no place in the edition's order.
  EXPECT_EQ(parser->CompareClauseLexems(lxPLAN, lxWHERE), 1);
  EXPECT_EQ(parser->CompareClauseLexems(lxPLAN, lxORDER), -1);
  EXPECT_EQ(parser->CompareClauseLexems(lxROWS, lxORDER), 1);
  EXPECT_EQ(parser->CompareClauseLexems(lxUNION, lxPLAN), -1);
  EXPECT_EQ(parser->CompareClauseLexems(lxROWS, lxROWS), 0);
  EXPECT_EQ(parser->CompareClauseLexems(lxMINUS, lxWHERE), -2);  // a core clause the edition has not
  EXPECT_EQ(parser->CompareClauseLexems(lxFIRST, lxWHERE), -2);
}

TEST(MorParser, ClauseEditingKeepsPlanAndRowsInPlace) {
  struct Case {
    const char16_t* Sql;
    const char16_t* Expected;
  };
  const Case wheres[] = {
      {u"SELECT * FROM t PLAN (t NATURAL)", u"SELECT * FROM t\nWHERE a = 1  PLAN (t NATURAL)"},
      {u"SELECT * FROM t ROWS 5", u"SELECT * FROM t\nWHERE a = 1  ROWS 5"},
  };
  for (const Case& c : wheres) {
    // The condition has to land before PLAN or ROWS, because the server does not accept a WHERE
    // behind them.
    EXPECT_EQ(_AddWhere(c.Sql, u"a = 1", kMor, false, u"&"), String(c.Expected)) << String(c.Sql);
  }
  EXPECT_EQ(_SetOrderBy(u"SELECT * FROM t WHERE a = 1 ROWS 5", u"b", kMor),
            u"SELECT * FROM t WHERE a = 1 ORDER BY b ROWS 5");
  EXPECT_EQ(_GetWhere(u"SELECT * FROM t WHERE a = 1 PLAN (t NATURAL)", kMor, false, u"&"), u"a = 1");
}

}  // namespace
