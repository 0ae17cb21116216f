/*
 * Checks two readers of SQL text: one finds the table of a statement that reads from a single
 * table, the other turns an ORDER BY list into an index definition. Both tests run a table of
 * statements and compare the text of the result. The second also passes a dataset, whose fields
 * give meaning to column positions and decide which names count.
 */
#include "PlSqlText.h"

#include <gtest/gtest.h>

#include <memory>

#include "ArrayDataSet.h"

namespace {

TEST(SqlText, TableNameOfASingleTableStatement) {
  // The table comes back as written, with its quotes and schema prefix. A FROM inside parentheses,
  // a string or a comment does not count, and a join or a list of tables gives an empty name.
  const struct {
    const char* Sql;
    const char* Table;
  } cases[] = {
      {"SELECT * FROM CUSTOMER", "CUSTOMER"},
      {"select a, b from customer c where a = 1", "customer"},
      {"SELECT * FROM CUSTOMER AS C ORDER BY 1", "CUSTOMER"},
      {"SELECT * FROM S.CUSTOMER", "S.CUSTOMER"},
      {"SELECT * FROM \"Order Lines\" L", "\"Order Lines\""},
      {"SELECT (SELECT MAX(X) FROM OTHER), EXTRACT(YEAR FROM D) FROM T", "T"},
      {"SELECT 'FROM X' -- FROM Y\n /* FROM Z */ FROM T", "T"},
      {"WITH C AS (SELECT * FROM U) SELECT * FROM C", "C"},
      {"DELETE FROM T WHERE ID = ?", "T"},
      {"SELECT * FROM A, B", ""},
      {"SELECT * FROM A X, B", ""},
      {"SELECT * FROM A JOIN B ON A.ID = B.ID", ""},
      {"SELECT * FROM A LEFT OUTER JOIN B ON 1 = 1", ""},
      {"SELECT * FROM (SELECT * FROM T) D", ""},
      {"SELECT 1 FROM", ""},
      {"UPDATE T SET A = 1", ""},
      {"SELECT * FROM \"unterminated", "\"unterminated"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(GetTableNameFromSQL(String(c.Sql)).ToUtf8(), c.Table);
  }
}

TEST(SqlText, IndexOfTheOrderByList) {
  TArrayDataSet dataSet;
  dataSet.AddColumn("ID", ftInteger);
  dataSet.AddColumn("NAME", ftString, 20);
  dataSet.InitFieldDefs();
  // Positions count from 1: with ID and NAME, 2 is NAME, while 3 is past the end and is skipped
  // without dropping the ID after it.
  const struct {
    const char* Sql;
    const char* Fields;  // nullptr: no index
    const char* DescFields;
  } cases[] = {
      {"SELECT * FROM T ORDER BY NAME", "NAME", ""},
      {"SELECT * FROM T ORDER BY 2 DESC, ID", "NAME;ID", "NAME"},
      {"SELECT * FROM T order by t.\"Name\" descending nulls last, ID asc", "Name;ID", "Name"},
      {"SELECT * FROM T ORDER BY NAME COLLATE UNICODE DESC ROWS 10", "NAME", "NAME"},
      {"SELECT * FROM T ORDER BY 3, ID", "ID", ""},
      {"SELECT * FROM T ORDER BY ID, UPPER(NAME), X", "ID", ""},
      {"SELECT * FROM T ORDER BY ID, A + B", "ID", ""},
      {"SELECT * FROM T ORDER BY UPPER(NAME)", nullptr, nullptr},
      {"SELECT * FROM (SELECT * FROM U ORDER BY ID) D", nullptr, nullptr},
      {"SELECT * FROM T WHERE A = 'ORDER BY ID'", nullptr, nullptr},
      {"SELECT * FROM T ORDER", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    // The caller owns the returned index, and null means that no usable field was found.
    std::unique_ptr<TIndexDef> index(GetIndexForOrderBy(String(c.Sql), &dataSet));
    if (!c.Fields) {
      EXPECT_EQ(index, nullptr);
      continue;
    }
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->GetFields().ToUtf8(), c.Fields);
    EXPECT_EQ(index->GetDescFields().ToUtf8(), c.DescFields);
  }
  // Without a dataset a position names nothing.
  std::unique_ptr<TIndexDef> index(GetIndexForOrderBy(u"SELECT * FROM T ORDER BY 1, NAME", nullptr));
  ASSERT_NE(index, nullptr);
  // NAME is kept because there are no fields to check it against; with a dataset, the unknown X
  // above drops out.
  EXPECT_EQ(index->GetFields(), u"NAME");
}

}  // namespace
