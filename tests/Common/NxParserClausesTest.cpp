// Reading and rewriting the clauses of a SELECT statement.
#include <gtest/gtest.h>

#include "NxParser.h"

namespace {

// The clause functions take the parser class as an argument, so the tests pass the same one
// throughout.
const TSQLParserClass kSQL = TSQLParserClass::Of<TSQLParser>();

// Holds plain literals. The checks wrap Expected in a String, so that texts are compared and not
// pointers.
struct TTextCase {
  const char16_t* Sql;
  const char16_t* Expected;
};

TEST(SqlClauses, GetWhereAndFrom) {
  // Only the WHERE of the outer statement counts: those in subqueries, WITH parts, string literals
  // and comments are passed over. In a UNION the first SELECT is read. The result is trimmed, and
  // a statement that is not a SELECT gives an empty text.
  const TTextCase wheres[] = {
      {u"SELECT * FROM t WHERE a = 1 ORDER BY b", u"a = 1"},
      {u"SELECT * FROM t", u""},
      {u"SELECT * FROM t WHERE(a=1)", u"(a=1)"},
      {u"select * from t where\n\ta = 1\ngroup by a", u"a = 1"},
      {u"SELECT * FROM t WHERE s = 'WHERE' AND b = 1", u"s = 'WHERE' AND b = 1"},
      {u"SELECT * FROM (SELECT * FROM u WHERE x = 1) t", u""},
      {u"WITH c AS (SELECT * FROM u WHERE x = 1) SELECT * FROM c WHERE y = 2", u"y = 2"},
      {u"SELECT a FROM t WHERE x = 1 UNION SELECT a FROM u WHERE y = 2", u"x = 1"},
      {u"SELECT * FROM t WHERE a = 1 /* c */ GROUP BY a", u"a = 1 /* c */"},
      {u"SELECT * FROM t -- WHERE x = 1", u""},
      {u"SELECT * FROM t &WHERE", u""},  // a macro name
      {u"UPDATE t SET a = 1 WHERE b = 2", u""},
  };
  for (const TTextCase& c : wheres) EXPECT_EQ(_GetWhere(c.Sql, kSQL, false, u"&"), String(c.Expected)) << String(c.Sql);
  // With the comment flag set to true, the comment after the condition is no longer part of the
  // result.
  EXPECT_EQ(_GetWhere(u"SELECT * FROM t WHERE a = 1 /* c */ GROUP BY a", kSQL, true, u"&"), u"a = 1");

  // The FROM inside EXTRACT(YEAR FROM d) is in parentheses and so does not start the clause. A
  // table list may also follow the keyword without a blank.
  const TTextCase froms[] = {
      {u"SELECT a FROM t1, t2 WHERE x = 1", u"t1, t2"},
      {u"SELECT EXTRACT(YEAR FROM d) FROM t ORDER BY 1", u"t"},
      {u"SELECT a FROM(t)", u"(t)"},
      {u"SELECT 1", u""},
  };
  for (const TTextCase& c : froms) EXPECT_EQ(_GetFrom(c.Sql, kSQL, false, u"&"), String(c.Expected)) << String(c.Sql);
}

TEST(SqlClauses, GetOrderBy) {
  // ORDER counts only when BY follows it. Unlike WHERE, the clause is looked for past a UNION,
  // because there it sorts the combined result. Comments inside the clause are kept.
  const TTextCase cases[] = {
      {u"SELECT * FROM t ORDER BY a DESC", u"a DESC"},
      {u"SELECT * FROM t ORDER BY a, b  ", u"a, b"},
      {u"SELECT * FROM t", u""},
      {u"SELECT a FROM t ORDER a", u""},
      {u"SELECT * FROM (SELECT * FROM u ORDER BY x) t", u""},
      {u"SELECT a FROM t UNION SELECT a FROM u ORDER BY 1", u"1"},
      {u"SELECT * FROM t ORDER BY /* c */ a", u"/* c */ a"},
  };
  for (const TTextCase& c : cases) EXPECT_EQ(_GetOrderBy(c.Sql, kSQL), String(c.Expected)) << String(c.Sql);
}

// Argument is the condition or the column list handed to the function, and Expected the whole
// rewritten statement, blanks and line breaks included.
struct TEditCase {
  const char16_t* Sql;
  const char16_t* Argument;
  const char16_t* Expected;
};

TEST(SqlClauses, AddWhere) {
  // Both conditions are put in parentheses, because AND binds tighter than OR: without them, a = 1
  // OR b = 2 joined with c = 3 OR d = 4 would select other rows. When the old condition ends in a
  // line comment, the closing parenthesis goes on a new line, or the comment would swallow it. A
  // WHERE with nothing after it just receives the new text. A blank condition, or a statement
  // other than a SELECT, comes back unchanged.
  const TEditCase cases[] = {
      {u"SELECT * FROM t WHERE a = 1 ORDER BY b", u"c = 2", u"SELECT * FROM t WHERE (a = 1) AND (c = 2)  ORDER BY b"},
      {u"SELECT * FROM t", u"c = 2", u"SELECT * FROM t\nWHERE c = 2 "},
      {u"SELECT * FROM t WHERE a = 1 OR b = 2", u"c = 3 OR d = 4",
       u"SELECT * FROM t WHERE (a = 1 OR b = 2) AND (c = 3 OR d = 4) "},
      {u"SELECT * FROM t WHERE a = 1 ;", u"c = 2", u"SELECT * FROM t WHERE (a = 1) AND (c = 2)  ;"},
      {u"SELECT * FROM t;", u"c = 2", u"SELECT * FROM t\nWHERE c = 2 ;"},
      {u"SELECT * FROM t WHERE", u"c = 2", u"SELECT * FROM t WHERE c = 2"},
      {u"SELECT * FROM t WHERE(a=1)", u"c = 2", u"SELECT * FROM t WHERE((a=1)) AND (c = 2) "},
      {u"SELECT * FROM t WHERE a = 1 -- note\nORDER BY b", u"c = 2",
       u"SELECT * FROM t WHERE (a = 1 -- note\n) AND (c = 2) \nORDER BY b"},
      {u"WITH w AS (SELECT * FROM u WHERE x = 1) SELECT * FROM w", u"c = 2",
       u"WITH w AS (SELECT * FROM u WHERE x = 1) SELECT * FROM w\nWHERE c = 2 "},
      {u"SELECT * FROM (SELECT * FROM u WHERE x = 1) t ORDER BY a", u"c = 2",
       u"SELECT * FROM (SELECT * FROM u WHERE x = 1) t\nWHERE c = 2  ORDER BY a"},
      {u"SELECT a FROM t WHERE x = 1 UNION SELECT a FROM u", u"c = 2",
       u"SELECT a FROM t WHERE (x = 1) AND (c = 2)  UNION SELECT a FROM u"},
      {u"SELECT * FROM t", u"  ", u"SELECT * FROM t"},
      {u"DELETE FROM t", u"c = 2", u"DELETE FROM t"},
  };
  for (const TEditCase& c : cases) {
    EXPECT_EQ(_AddWhere(c.Sql, c.Argument, kSQL, false, u"&"), String(c.Expected)) << String(c.Sql);
  }
  // Comments skipped: the condition goes before the comment.
  EXPECT_EQ(_AddWhere(u"SELECT * FROM t WHERE a = 1 -- note\nORDER BY b", u"c = 2", kSQL, true, u"&"),
            u"SELECT * FROM t WHERE (a = 1) AND (c = 2)  -- note\nORDER BY b");

  // The parameter works both ways: it goes in as the new condition and comes back as the text to
  // insert after the old one.
  String condition = u"c = 2";
  Integer startPos = 0, endPos = 0;
  _FindWherePosition(u"SELECT * FROM t WHERE a = 1", condition, kSQL, false, u"&", startPos, endPos);
  EXPECT_EQ(condition, u") AND (c = 2) ");
  // Positions count from 1 and include both ends: 23 is the "a" and 27 the "1" of "a = 1". An
  // opening parenthesis before 23 and the returned text after 27 give WHERE (a = 1) AND (c = 2).
  EXPECT_EQ(startPos, 23);
  EXPECT_EQ(endPos, 27);
  // A statement without a place for a condition is reported by -1 in both positions, so a caller
  // has to test for it before cutting the text.
  _FindWherePosition(u"EXECUTE PROCEDURE p", condition, kSQL, false, u"&", startPos, endPos);
  EXPECT_EQ(startPos, -1);
  EXPECT_EQ(endPos, -1);
}

TEST(SqlClauses, SetWhere) {
  // Replaces the old condition instead of joining it, so no parentheses are added, and an empty
  // argument removes the keyword together with one of the blanks around it. A closing semicolon
  // and the line break after it stay at the end. In a statement written over several lines, a new
  // clause starts on its own indented line. In a UNION the first SELECT is the one changed.
  const TEditCase cases[] = {
      {u"SELECT * FROM t WHERE a = 1 ORDER BY b", u"", u"SELECT * FROM t ORDER BY b"},
      {u"SELECT * FROM t WHERE a = 1 ORDER BY b", u"c = 2", u"SELECT * FROM t WHERE c = 2 ORDER BY b"},
      {u"SELECT * FROM t ORDER BY b", u"c = 2", u"SELECT * FROM t WHERE c = 2 ORDER BY b"},
      {u"SELECT * FROM t", u"c = 2", u"SELECT * FROM t WHERE c = 2"},
      {u"SELECT * FROM t WHERE a = 1;", u"", u"SELECT * FROM t;"},
      {u"SELECT * FROM t WHERE a = 1;", u"c = 2", u"SELECT * FROM t WHERE c = 2;"},
      {u"SELECT * FROM t WHERE a = 1;\n", u"", u"SELECT * FROM t;\n"},
      {u"SELECT * FROM t;\n", u"c = 2", u"SELECT * FROM t WHERE c = 2;\n"},
      {u"SELECT * FROM t WHERE(a=1) ORDER BY b", u"c = 2", u"SELECT * FROM t WHERE c = 2 ORDER BY b"},
      {u"SELECT *\r\nFROM t", u"c = 2", u"SELECT *\r\nFROM t\n  WHERE c = 2"},
      {u"SELECT * FROM (SELECT * FROM u WHERE x = 1) t", u"", u"SELECT * FROM (SELECT * FROM u WHERE x = 1) t"},
      {u"WITH w AS (SELECT * FROM u WHERE x = 1) SELECT * FROM w WHERE y = 2", u"",
       u"WITH w AS (SELECT * FROM u WHERE x = 1) SELECT * FROM w"},
      {u"SELECT a FROM t WHERE x = 1 UNION SELECT a FROM u", u"", u"SELECT a FROM t UNION SELECT a FROM u"},
      {u"SELECT * FROM t WHERE a = 1 /* x */ ORDER BY b", u"c = 2", u"SELECT * FROM t WHERE c = 2 ORDER BY b"},
      {u"INSERT INTO t VALUES (1)", u"c = 2", u"INSERT INTO t VALUES (1)"},
  };
  // With the flag false, the comment after "a = 1" counts as part of the condition and is replaced
  // with it. With the flag true, as in the check after the loop, the condition ends at the "1" and
  // the comment stays in the statement.
  for (const TEditCase& c : cases) {
    EXPECT_EQ(_SetWhere(c.Sql, c.Argument, kSQL, false), String(c.Expected)) << String(c.Sql);
  }
  // Comments skipped: a comment inside the old condition goes with it.
  EXPECT_EQ(_SetWhere(u"SELECT * FROM t WHERE a = 1 /* x */ ORDER BY b", u"", kSQL, true),
            u"SELECT * FROM t /* x */ ORDER BY b");
}

TEST(SqlClauses, SetOrderBy) {
  // Columns may be separated by semicolons in the argument, and "b;c" is written as "b,c". The old
  // clause runs up to LIMIT, FOR UPDATE, a closing semicolon or the end of the text, and commas or
  // keywords inside f(a, b) or CASE ... END do not cut it short. A new clause goes in front of a
  // trailing comment. In a UNION it is the clause at the end that is replaced, and an UPDATE is
  // returned as it was.
  const TEditCase cases[] = {
      {u"SELECT * FROM t ORDER BY a DESC", u"b;c", u"SELECT * FROM t ORDER BY b,c"},
      {u"SELECT * FROM t ORDER BY a DESC", u"", u"SELECT * FROM t"},
      {u"SELECT * FROM t", u"b", u"SELECT * FROM t ORDER BY b"},
      {u"SELECT * FROM t;", u"b", u"SELECT * FROM t ORDER BY b;"},
      {u"SELECT * FROM t;\n", u"b", u"SELECT * FROM t ORDER BY b;\n"},
      {u"SELECT * FROM t ORDER BY a;", u"", u"SELECT * FROM t;"},
      {u"SELECT * FROM t ORDER BY CASE WHEN a = 1 THEN 0 ELSE 1 END, b", u"c", u"SELECT * FROM t ORDER BY c"},
      {u"SELECT * FROM t ORDER BY a LIMIT 10", u"b", u"SELECT * FROM t ORDER BY b LIMIT 10"},
      {u"SELECT * FROM t ORDER BY a LIMIT 10", u"", u"SELECT * FROM t LIMIT 10"},
      {u"SELECT * FROM t ORDER BY f(a, b) FOR UPDATE", u"b", u"SELECT * FROM t ORDER BY b FOR UPDATE"},
      {u"SELECT * FROM (SELECT * FROM u ORDER BY x) t", u"b", u"SELECT * FROM (SELECT * FROM u ORDER BY x) t ORDER BY b"},
      {u"WITH w AS (SELECT * FROM u ORDER BY x) SELECT * FROM w", u"y",
       u"WITH w AS (SELECT * FROM u ORDER BY x) SELECT * FROM w ORDER BY y"},
      {u"SELECT a FROM t UNION SELECT a FROM u ORDER BY 1", u"2", u"SELECT a FROM t UNION SELECT a FROM u ORDER BY 2"},
      {u"SELECT * FROM t /* ORDER BY a */", u"b", u"SELECT * FROM t ORDER BY b /* ORDER BY a */"},
      {u"SELECT * FROM t ORDER BY(a)", u"b", u"SELECT * FROM t ORDER BY b"},
      {u"SELECT *\r\nFROM t", u"b", u"SELECT *\r\nFROM t\n  ORDER BY b"},
      {u"UPDATE t SET a = 1", u"b", u"UPDATE t SET a = 1"},
  };
  for (const TEditCase& c : cases) {
    EXPECT_EQ(_SetOrderBy(c.Sql, c.Argument, kSQL), String(c.Expected)) << String(c.Sql);
  }
}

}  // namespace
