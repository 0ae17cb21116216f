// The SQL dialect information: quoting and normalising names, splitting them, and the table
// and column lists of statements.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace {

// Built on the first call and then shared by the tests, so a setting changed on it in one test
// would carry over into the next. It is given a parser class because ParseTablesInfo asserts that
// there is one.
TSQLInfo& Info() {
  static TSQLInfo info(TSQLParserClass::Of<TSQLParser>());
  return info;
}

// Differs from Info() in IdentCase alone, so where the Mixed and Upper expectations of a case
// part, the case rule is the reason.
class TUpperInfo : public TSQLInfo {
  PL_CLASS(TUpperInfo, TSQLInfo)
public:
  TUpperInfo() : TSQLInfo(TSQLParserClass::Of<TSQLParser>()) {}
  TIdentCase IdentCase() override { return icUpper; }
};

// Brackets as quotes, to show that only the closing character is doubled.
class TBracketInfo : public TSQLInfo {
  PL_CLASS(TBracketInfo, TSQLInfo)
public:
  // Quoting and unquoting work without a parser class, so none is given; this dialect cannot be
  // used for the parsing tests.
  TBracketInfo() : TSQLInfo(nullptr) {}
  Char LeftQuote() override { return u'['; }
  Char RightQuote() override { return u']'; }
};

// A name goes unquoted only if it starts with a plain letter and goes on with letters, digits,
// underscores or dollar signs. A leading underscore or digit, a space, a hyphen, a quote or a
// letter such as u00c4 calls for quotes, while the empty name needs none.
TEST(NxAccessSQLInfo, QuotesNeeded) {
  TUpperInfo upper;
  struct TCase {
    const char16_t* Value;
    bool Mixed;
    bool Upper;
  };
  // The row "abc" is the one where the dialects differ: with icUpper an unquoted abc would stand
  // for ABC, so its lower case survives only in quotes.
  for (const TCase& c : std::vector<TCase>{{u"", false, false},
                                           {u"_A", true, true},
                                           {u"A_1$", false, false},
                                           {u"abc", false, true},
                                           {u"ABC", false, false},
                                           {u"1A", true, true},
                                           {u"My Table", true, true},
                                           {u"a\"b", true, true},
                                           {u"\u00c4", true, true},
                                           {u"A-B", true, true}}) {
    // All rows share the same assertions, so the trace is what tells which input failed.
    SCOPED_TRACE(String(c.Value));
    EXPECT_EQ(Info().QuotesNeeded(c.Value), c.Mixed);
    EXPECT_EQ(upper.QuotesNeeded(c.Value), c.Upper);
  }
}

TEST(NxAccessSQLInfo, NormalizeName) {
  TUpperInfo upper;
  struct TCase {
    const char16_t* Value;
    // QuoteNames quotes even a plain name and thereby keeps its case, also under icUpper.
    // UnQuoteNames strips the quotes. With both set the quotes stay, as the row "a b" shows.
    bool QuoteNames, UnQuoteNames;
    const char16_t* Mixed;
    const char16_t* Upper;
  };
  // The name is handled part by part. Under icUpper an unquoted part is folded before any quotes
  // are added, so a.b c gives A."B C", while a part that came quoted keeps its case: s."t".u
  // unquoted becomes S.t.U. A dot inside quotes does not separate parts.
  for (const TCase& c : std::vector<TCase>{
           {u"", false, false, u"", u""},
           {u"abc", false, false, u"abc", u"ABC"},
           {u"My Table", false, false, u"\"My Table\"", u"\"MY TABLE\""},
           {u"\"X Y\"", false, false, u"\"X Y\"", u"\"X Y\""},
           {u"a.b c", false, false, u"a.\"b c\"", u"A.\"B C\""},
           {u"\"ABC\"", false, true, u"ABC", u"ABC"},
           {u"\"abc\"", false, false, u"\"abc\"", u"\"abc\""},
           {u"abc", true, false, u"\"abc\"", u"\"abc\""},
           {u"\"a b\"", true, true, u"\"a b\"", u"\"a b\""},
           {u"\"a.b\".c", false, false, u"\"a.b\".c", u"\"a.b\".C"},
           {u"s.\"t\".u", false, true, u"s.t.u", u"S.t.U"},
       }) {
    SCOPED_TRACE(String(c.Value));
    EXPECT_EQ(Info().NormalizeName(c.Value, c.QuoteNames, c.UnQuoteNames), c.Mixed);
    EXPECT_EQ(upper.NormalizeName(c.Value, c.QuoteNames, c.UnQuoteNames), c.Upper);
  }
}

// Names holding quote characters always come back as one quoted identifier: the closing quote
// is doubled, and a value counts as quoted only with its inner closing quotes doubled.
TEST(NxAccessSQLInfo, NamesHoldingQuotesStayOneIdentifier) {
  struct TCase {
    const char16_t* Value;
    const char16_t* Normalized;
  };
  // The second row starts and ends with a quote, yet its inner quote stands single, so it does not
  // count as quoted: the whole text is taken as a raw name, its three quotes are doubled and a new
  // pair goes around it. In the fourth row the doubled quote does not end the part, so the dot
  // after it still belongs to the name.
  for (const TCase& c : std::vector<TCase>{
           {u"x\"; DROP TABLE T; --", u"\"x\"\"; DROP TABLE T; --\""},
           {u"\"x\"; DROP TABLE T; --\"", u"\"\"\"x\"\"; DROP TABLE T; --\"\"\""},
           {u"\"a\"\"b\"", u"\"a\"\"b\""},
           {u"\"a\"\".b\".c", u"\"a\"\".b\".c"},
           {u"\"\"", u"\"\""},
           {u"\"", u"\"\"\"\""},
       }) {
    SCOPED_TRACE(String(c.Value));
    EXPECT_EQ(Info().NormalizeName(c.Value, false, false), c.Normalized);
  }
  EXPECT_TRUE(Info().IsQuoted(u"\"a\"\"b\""));
  EXPECT_FALSE(Info().IsQuoted(u"\"a\"b\""));
  // The last two quotes read as one doubled quote, which leaves no closing one.
  EXPECT_FALSE(Info().IsQuoted(u"\"a\"\""));
  EXPECT_EQ(Info().UnQuote(u"\"a\"\"b\""), u"a\"b");
  // Text that does not count as quoted comes back unchanged, outer quotes included.
  EXPECT_EQ(Info().UnQuote(u"\"a\"b\""), u"\"a\"b\"");
  // (A name that already reads as a quoted identifier, such as two quote characters, is taken
  // as one.)
  for (const char16_t* name : {u"a\"b", u"\"", u"x\" OR \"1\"=\"1", u"plain", u"a]b"}) {
    SCOPED_TRACE(String(name));
    // Quote and UnQuote must be exact inverses for these names, otherwise a name would change each
    // time it passes through a statement.
    const String quoted = Info().Quote(name, u'"', u'"');
    EXPECT_TRUE(Info().IsQuoted(quoted));
    EXPECT_EQ(Info().UnQuote(quoted), name);
    EXPECT_EQ(Info().NormalizeName(name, false, true), Info().UnQuote(Info().QuoteIfNeed(name)));
  }
  TBracketInfo brackets;
  EXPECT_EQ(brackets.Quote(u"a]b[c"), u"[a]]b[c]");
  EXPECT_EQ(brackets.UnQuote(u"[a]]b[c]"), u"a]b[c");
  EXPECT_FALSE(brackets.IsQuoted(u"[a]b]"));
}

TEST(NxAccessSQLInfo, SplitObjectName) {
  struct TCase {
    const char16_t* Value;
    const char16_t *Name, *Schema, *Catalog;
  };
  // Parts are assigned from the right: the last is the name, then schema, then catalog. With four
  // parts the leftmost is dropped, so a.b.c.d gives d, c and b. Quoted parts keep their quotes.
  for (const TCase& c : std::vector<TCase>{{u"a.b.c", u"c", u"b", u"a"},
                                           {u"\"x.y\".z", u"z", u"\"x.y\"", u""},
                                           {u"t", u"t", u"", u""},
                                           {u"a.b.c.d", u"d", u"c", u"b"},
                                           {u"\"a\"\".b\".c", u"c", u"\"a\"\".b\"", u""},
                                           {u"", u"", u"", u""}}) {
    SCOPED_TRACE(String(c.Value));
    TSQLObjectInfo info;
    // Planted values show what the split resets: DBLink is cleared even for an empty text, while
    // Synonym is left as it was.
    info.DBLink = u"old";
    info.Synonym = u"kept";
    Info().SplitObjectName(c.Value, info);
    EXPECT_EQ(info.Name, c.Name);
    EXPECT_EQ(info.Schema, c.Schema);
    EXPECT_EQ(info.Catalog, c.Catalog);
    EXPECT_EQ(info.DBLink, u"");
    EXPECT_EQ(info.Synonym, u"kept");
  }
}

TEST(NxAccessSQLInfo, ListsAndConstants) {
  EXPECT_EQ(TSQLInfo::ToStringConst(u"O'Brien"), u"'O''Brien'");
  TStringList list;
  // The stale entry shows that NamesToList replaces the content of the list instead of appending
  // to it.
  list.Add(u"stale");
  // Both semicolon and comma separate names, surrounding spaces are trimmed and the empty part
  // between the two commas is skipped, so three names remain.
  Info().NamesToList(u"  a ; b,,c  ", &list, false);
  EXPECT_EQ(list.GetText(), u"a\nb\nc\n");
  Info().NamesToList(u"\"A\";My Col", &list, true);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetStrings(0), u"A");
  EXPECT_EQ(list.GetStrings(1), u"My Col");
  // With the flag set only names that need quotes get them: A stays plain, My Col does not. The
  // separator is used exactly as passed.
  EXPECT_EQ(Info().NamesFromList(&list, true, u";"), u"A;\"My Col\"");
  EXPECT_EQ(Info().NamesFromList(&list, false, u", "), u"A, My Col");
}

struct TTableRow {
  String Name;
  String Alias;
  bool operator==(const TTableRow&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TTableRow; a failing row then prints as name/alias.
void PrintTo(const TTableRow& r, std::ostream* os) { *os << r.Name << "/" << r.Alias; }

// Each call parses into a fresh list, so the rows come from this statement alone.
std::vector<TTableRow> TablesOf(const String& sql) {
  TNxTablesInfo tables(TTableInfoClass::Of<TNxTableInfo>());
  Info().ParseTablesInfo(sql, &tables);
  std::vector<TTableRow> rows;
  for (Integer i = 0; i < tables.GetCount(); ++i)
    rows.push_back({tables.GetItem(i)->GetTableName(), tables.GetItem(i)->GetTableAlias()});
  return rows;
}

TEST(NxAccessSQLInfo, ParseTablesInfo) {
  struct TCase {
    const char16_t* SQL;
    // Expected in order of appearance, with schema and quotes kept as written in the statement.
    std::vector<TTableRow> Tables;
  };
  // Only tables of the outermost FROM count: those inside a subquery or a WITH body are left out,
  // and so is the call P(1). A repeated table is listed once unless its aliases differ, and an
  // entry without alias also covers a later aliased one, so "A, A Y" gives a single row. Cut-off
  // statements yield what was read so far instead of failing.
  for (const TCase& c : std::vector<TCase>{
           {u"SELECT * FROM A a1 JOIN B ON a1.ID = B.ID, (SELECT 1 FROM C) D", {{u"A", u"a1"}, {u"B", u""}}},
           {u"SELECT * FROM P(1)", {}},
           {u"SELECT * FROM A, A", {{u"A", u""}}},
           {u"SELECT * FROM A X, A Y", {{u"A", u"X"}, {u"A", u"Y"}}},
           {u"SELECT * FROM A, A Y", {{u"A", u""}}},
           {u"SELECT * FROM A AS X WHERE X.I = 1", {{u"A", u"X"}}},
           {u"SELECT * FROM S.T ORDER BY 1", {{u"S.T", u""}}},
           {u"SELECT * FROM \"My Table\" t", {{u"\"My Table\"", u"t"}}},
           {u"SELECT * FROM \"a\"\"b\" t", {{u"\"a\"\"b\"", u"t"}}},
           {u"SELECT * FROM \"a\" \"b\"", {{u"\"a\"", u"\"b\""}}},
           {u"SELECT * FROM S.\"x\"\"\" WHERE 1 = 1", {{u"S.\"x\"\"\"", u""}}},
           {u"SELECT * FROM (A JOIN B ON A.I = B.I) LEFT OUTER JOIN C ON C.I = A.I", {{u"A", u""}, {u"B", u""}, {u"C", u""}}},
           {u"WITH W AS (SELECT * FROM Z) SELECT * FROM W INNER JOIN V ON W.I = V.I", {{u"W", u""}, {u"V", u""}}},
           {u"SELECT (SELECT MAX(I) FROM Q) FROM R GROUP BY 1", {{u"R", u""}}},
           {u"/* FROM X */ SELECT A FROM T -- FROM U", {{u"T", u""}}},
           {u"UPDATE T SET A = 1", {}},
           {u"SELECT * FROM", {}},
           {u"SELECT * FROM (", {}},
           {u"SELECT * FROM T WHERE (", {{u"T", u""}}},
       }) {
    SCOPED_TRACE(String(c.SQL));
    EXPECT_EQ(TablesOf(c.SQL), c.Tables);
  }
  TNxTablesInfo tables(TTableInfoClass::Of<TNxTableInfo>());
  // Without a parser class the call stops on an assertion rather than returning an empty list.
  EXPECT_EQ(AssertionOf([&] { DefaultSQLInfo->ParseTablesInfo(u"SELECT * FROM T", &tables); }),
            u"the dialect has a parser class");
}

TEST(NxAccessSQLInfo, ParseColumnsInfo) {
  TNxColumnsInfo columns;
  Info().ParseColumnsInfo(u"SELECT DISTINCT A, T.B, S.T.C X, COUNT(*) N, 1 + 2 AS Y, \"Q r\" AS \"Z\", T.*, NULL, "
                          u"F(A) FROM T",
                          &columns);
  struct TCol {
    const char16_t *Name, *Table, *Alias;
    // Tells only whether the column holds expression text; the text itself is compared for the
    // last column alone.
    bool Expr;
  };
  // In S.T.C X the last part is the column and all before it the table, giving C, S.T and X.
  // Column names and aliases lose their quotes here, unlike the table names of ParseTablesInfo.
  // NULL counts as an expression.
  const std::vector<TCol> expected{{u"A", u"", u"", false},         {u"B", u"T", u"", false},
                                   {u"C", u"S.T", u"X", false},     {u"", u"", u"N", true},
                                   {u"", u"", u"Y", true},          {u"Q r", u"", u"Z", false},
                                   {u"*", u"T", u"", false},        {u"", u"", u"", true},
                                   {u"", u"", u"", true}};
  // Asserted, since the loop below reads one item for each expected row.
  ASSERT_EQ(columns.GetCount(), Integer(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    TNxColumnInfo* col = columns.GetItem(Integer(i));
    EXPECT_EQ(col->Name, expected[i].Name);
    EXPECT_EQ(col->Table, expected[i].Table);
    EXPECT_EQ(col->Alias, expected[i].Alias);
    EXPECT_EQ(!col->Expr.empty(), expected[i].Expr) << col->Expr;
    // No table list takes part in this parse, so the column stays unlinked.
    EXPECT_EQ(col->TableIndex, -1);
  }
  // A function call keeps its name and closing parenthesis; what stands inside is left out.
  EXPECT_EQ(columns.GetItem(8)->Expr, u"F)");

  // Appended, and nothing for a text without SELECT.
  Info().ParseColumnsInfo(u"WITH W AS (SELECT X FROM Y) SELECT V FROM W", &columns);
  // Nine columns from before plus V; the X selected inside the WITH body is not taken.
  ASSERT_EQ(columns.GetCount(), 10);
  EXPECT_EQ(columns.GetItem(9)->Name, u"V");
  Info().ParseColumnsInfo(u"DELETE FROM T", &columns);
  Info().ParseColumnsInfo(u"SELECT", &columns);
  EXPECT_EQ(columns.GetCount(), 10);
}

TEST(NxAccessSQLInfo, TablesInfoIndexes) {
  TNxTablesInfo tables(TTableInfoClass::Of<TNxTableInfo>());
  // Items are added empty and named afterwards, so the lookups have to notice names set after the
  // insertion.
  TNxTableInfo* a = tables.Add();
  a->SetTableName(u"ALPHA");
  a->SetTableAlias(u"a");
  TNxTableInfo* b = tables.Add();
  b->SetTableName(u"Beta");
  EXPECT_EQ(b->GetIndex(), 1);
  EXPECT_EQ(tables.IndexByName(u"alpha"), 0);
  EXPECT_EQ(tables.IndexByName(u"BETA"), 1);
  EXPECT_EQ(tables.IndexByAlias(u"A"), 0);
  EXPECT_EQ(tables.IndexByName(u"gamma"), -1);
  EXPECT_EQ(tables.FindByName(u"beta"), b);
  EXPECT_EQ(tables.IndexOf(b), 1);
  // ALPHA carries the alias a, so asking for it under x finds nothing.
  EXPECT_EQ(tables.FindByNameAndAlias(u"ALPHA", u"x"), nullptr);
  EXPECT_EQ(tables.FindByNameAndAlias(u"beta", u"x"), b) << "a table without alias matches any alias";
  // The switch takes effect for items already in the list, not just for later ones.
  tables.SetCaseSensitive(true);
  EXPECT_EQ(tables.IndexByName(u"alpha"), -1);
  EXPECT_EQ(tables.IndexByName(u"ALPHA"), 0);
  // While an update is open the indexes are not rebuilt: lookups search the items.
  tables.BeginUpdate();
  b->SetTableName(u"GAMMA");
  EXPECT_EQ(tables.IndexByName(u"GAMMA"), 1);
  tables.EndUpdate();
  // The same lookup again, now that closing the update lets the indexes be rebuilt with the new
  // name.
  EXPECT_EQ(tables.IndexByName(u"GAMMA"), 1);
  EXPECT_EQ(MessageOf([&] { tables.GetItem(2); }), u"List index out of bounds (2)");
  EXPECT_EQ(MessageOf([&] { tables.GetItem(-1); }), u"List index out of bounds (-1)");
  // Unlike GetItem, SetItem with an index past the end raises nothing and leaves the list as it
  // is.
  tables.SetItem(5, nullptr);
  EXPECT_EQ(tables.GetCount(), 2);
  tables.Clear();
  EXPECT_EQ(tables.GetCount(), 0);
  // Clearing must empty the name index too, or a lookup would still give the position of a removed
  // item.
  EXPECT_EQ(tables.IndexByName(u"ALPHA"), -1);
}

}  // namespace
