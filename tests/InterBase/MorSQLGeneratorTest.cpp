// The edition's SQL generator over a record set of a real table (T: ID key, A, B, blob M): the
// exact text of every statement it writes for Firebird 1.5, 2 and 3 and InterBase 7.1 (server
// facts faked), the RETURNING parameters, names through the dialect rules, and the same
// statements as the Firebird 3 server runs them.
#include <gtest/gtest.h>

#include <vector>

#include "ExceptionMessage.h"
#include "FakeServerGenerator.h"
#include "GDSConnectionSetup.h"
#include "MorSQLGenerator.h"
#include "PlNumText.h"

// Compares the SQL a generator writes with exact expected texts and runs part of those texts on a
// live server. The fixture creates T with two rows, opens a record set on it and gives two
// generators the same record set and record buffers: Gen, whose server facts a test assigns, and
// Real, which takes them from the connection. A test fills the buffers, sets Gen.Facts, generates,
// and then compares the text and, for inserts, the parameters left in Params. The facts are read
// while the text is written, so they must be assigned first.
#define EXPECT_TEXT(actual, expected) EXPECT_EQ(String(actual).ToUtf8(), String(expected).ToUtf8())

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

const String kSql = u"SELECT ID, A, B, M FROM T";

// Stands in for the data set a generator asks for its buffers and SQL. BaseSQL and FinalSQL both
// give Final, so a test sets one field to choose the statement to be counted. The buffers are only
// borrowed here; the fixture allocates and frees them.
class TTestGeneratorService : public TSQLGeneratorService {
  PL_CLASS(TTestGeneratorService, TSQLGeneratorService)
public:
  Pointer GetOldRecBuf() override { return OldRec; }
  Pointer GetNewRecBuf() override { return NewRec; }
  TNxCommand* GetUpdateCommand() override { return UpdateCommand; }
  String BaseSQL() override { return Final; }
  String FinalSQL() override { return Final; }
  String FilterSQL() override { return String(); }

  Pointer OldRec = nullptr;
  Pointer NewRec = nullptr;
  TNxCommand* UpdateCommand = nullptr;
  String Final;
};

// Lets a test swap the original text while the record set stays open on kSql, so the fields and
// buffers remain those of T.
class TOriginalSQLRecordSet : public TGDSRecordSet {
  PL_CLASS(TOriginalSQLRecordSet, TGDSRecordSet)
public:
  void KeepOriginalSQL(const String& sql) { FOriginalSQL = sql; }
};

// The facts are given in the order Firebird flag, major, minor: {false, 7, 1} is InterBase 7.1.
struct TServer {
  const char* Name;
  TMorServerFacts Facts;
};
const TServer kFirebird15{"Firebird 1.5", {true, 1, 5}};
const TServer kFirebird2{"Firebird 2.0", {true, 2, 0}};
const TServer kFirebird3{"Firebird 3.0", {true, 3, 0}};
const TServer kInterBase71{"InterBase 7.1", {false, 7, 1}};

class MorSQLGeneratorTest : public GDSConnectionFixture {
protected:
  void SetUp() override {
    GDSConnectionFixture::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that method, so it has to be
    // checked here. The buffers are then still null, which TearDown allows for.
    if (IsSkipped() || HasFatalFailure()) return;
    Begin();
    for (const char16_t* ddl : {u"CREATE TABLE T (ID INTEGER NOT NULL CONSTRAINT PK_T PRIMARY KEY, A INTEGER, "
                                u"B VARCHAR(10), M BLOB SUB_TYPE TEXT)",
                                u"CREATE SEQUENCE G", u"CREATE SEQUENCE \"Odd Gen\""})
      Transaction.ExecuteImmediate(ddl);
    // The new table can be used for data only after its DDL is committed. The rows go into the
    // next transaction, which stays open, so they are visible just to statements run in that same
    // transaction.
    Transaction.Commit();
    Transaction.StartTransaction();
    Transaction.ExecuteImmediate(u"INSERT INTO T (ID, A, B) VALUES (1, 10, 'x')");
    Transaction.ExecuteImmediate(u"INSERT INTO T (ID, A, B) VALUES (2, 20, 'y')");
    RS.SetConnection(&Connection);
    RS.SetTransaction(&Transaction);
    Connection.InitRecordSetProp(&RS);
    RS.SetSQL(kSql);
    RS.Open();
    RS.SetProp(piUpdatingTable, String(u"T"));
    RS.SetProp(piKeyFields, String(u"ID"));
    RS.DetectKeyGeneratorField();
    RS.AllocRecBuf(OldRec);
    RS.AllocRecBuf(NewRec);
    RS.InitRecord(OldRec);
    RS.InitRecord(NewRec);
    // Both generators point at the same two buffers, so one Put serves both. The cast gives the
    // braced list a single element type, since Gen is of a derived class.
    for (TCustomMorSQLGenerator* gen : {static_cast<TCustomMorSQLGenerator*>(&Gen), &Real}) {
      gen->SetIRecordSet(&RS);
      gen->SetSubstituteParamName(false);
      gen->SetKeySequence(u"G");
      Service(gen).OldRec = OldRec;
      Service(gen).NewRec = NewRec;
    }
    // The record being inserted: no key yet, A 10, B "x", M null.
    Put(NewRec, {Variant(), 10, u"x"});
  }
  // The buffers go back to the record set that allocated them before it is closed.
  void TearDown() override {
    if (OldRec) RS.FreeRecBuf(OldRec);
    if (NewRec) RS.FreeRecBuf(NewRec);
    RS.Close();
    GDSConnectionFixture::TearDown();
  }

  TNxFieldDesc* Field(const String& name) { return static_cast<TNxFieldDesc*>(RS.FieldByName(name)); }
  static TTestGeneratorService& Service(TKySQLGenerator* gen) {
    return *static_cast<TTestGeneratorService*>(gen->GetService());
  }
  // Values are matched by position to ID, A and B, so at most three may be given. A shorter list
  // leaves the remaining fields as they were: {7} changes the key alone. M is never written and
  // stays null from InitRecord.
  void Put(Pointer rec, const std::vector<Variant>& values) {
    const char16_t* names[] = {u"ID", u"A", u"B"};
    for (std::size_t i = 0; i < values.size(); ++i) RS.PutFieldAsVariant(Field(names[i]), rec, values[i]);
  }
  // ID is listed both as key and as data, because an insert writes it like the other columns.
  TKeyAndDataFields Fields() {
    TKeyAndDataFields fields;
    fields.KeyFieldDescs = {Field(u"ID")};
    fields.DataFieldDescs = {Field(u"ID"), Field(u"A"), Field(u"B"), Field(u"M")};
    return fields;
  }
  // Params holds the parameters of the latest statement only, so Occurrences has to be read before
  // the next call.
  String Generate(TCustomMorSQLGenerator& gen, _TStatementType type, bool modifiedOnly = false) {
    return gen.GenerateSQLforUpdTable(&Params, RS.GetUpdatingTableInfo(), Fields(), type, modifiedOnly, -1);
  }
  // The occurrences as "name:direction", in order.
  String Occurrences() {
    String list;
    for (Integer i = 0; i < Params.GetCount(); ++i) {
      TKyParamInfo* item = Params.GetItem(i);
      list += (list.empty() ? u"" : u" ") + item->ParamName + (item->ParamType == pdOutput ? u":out" : u"");
    }
    return list;
  }
  // The first column of the first row the server gives for the text.
  Variant FirstValue(const String& sql) {
    // The second record set shares Transaction; in another one the uncommitted rows of T would not
    // be seen.
    TGDSRecordSet rs;
    rs.SetConnection(&Connection);
    rs.SetTransaction(&Transaction);
    Connection.InitRecordSetProp(&rs);
    rs.SetSQL(sql);
    rs.Open();
    Variant value;
    Pointer rec = nullptr;
    rs.AllocRecBuf(rec);
    rs.SetToBegin();
    rs.GetNextRecord(rec);
    // The end is known only after the fetch. With no row the Variant stays empty, which is how the
    // callers recognise an empty result.
    if (!rs.GetEOF()) rs.GetFieldAsVariant(static_cast<TFieldDesc*>(rs.GetFields()->GetItems(0)), rec, value);
    rs.FreeRecBuf(rec);
    rs.Close();
    return value;
  }

  TOriginalSQLRecordSet RS;
  // Each generator creates its own service from the class reference, so what one service is given
  // does not reach the other.
  TFakeServerGenerator Gen{TSQLGeneratorServiceClass::Of<TTestGeneratorService>()};
  TCustomMorSQLGenerator Real{TSQLGeneratorServiceClass::Of<TTestGeneratorService>()};
  TKyParamsInfo Params;
  Pointer OldRec = nullptr;
  Pointer NewRec = nullptr;
};

TEST_P(MorSQLGeneratorTest, InsertTakesTheKeyFromTheGeneratorAndReturnsIt) {
  struct Case {
    TServer Server;
    String Text;
    String Occurrences;
  };
  // The core's text breaks lines with \n and the edition's with \r, so the comparison also shows
  // which of the two wrote the statement.
  const String core = u"INSERT INTO T\n  (ID, A, B, M)\nVALUES\n  (:ID, :A, :B, :M)";
  const String returning = u"INSERT INTO T\r  (ID, A, B, M)\rVALUES\r  (NEXT VALUE FOR G, :A, :B, :M)\rRETURNING \r  ID";
  // When the server draws the key with NEXT VALUE FOR, ID is no input parameter and comes back as
  // RET_ID. Firebird 1.5 and InterBase get the core's insert, where ID is an ordinary input.
  for (const Case& c : {Case{kFirebird3, returning, u"A B M RET_ID:out"}, Case{kFirebird2, returning, u"A B M RET_ID:out"},
                        Case{kFirebird15, core, u"ID A B M"}, Case{kInterBase71, core, u"ID A B M"}}) {
    Gen.Facts = c.Server.Facts;
    EXPECT_TEXT(Generate(Gen, _stInsert), c.Text) << c.Server.Name;
    EXPECT_TEXT(Occurrences(), c.Occurrences) << c.Server.Name;
  }
  // A key the user gave is inserted from its parameter and still returned.
  Put(NewRec, {7});
  Gen.Facts = kFirebird3.Facts;
  EXPECT_TEXT(Generate(Gen, _stInsert),
              u"INSERT INTO T\r  (ID, A, B, M)\rVALUES\r  (:ID, :A, :B, :M)\rRETURNING \r  ID");
  EXPECT_TEXT(Occurrences(), u"ID A B M RET_ID:out");
  // With only the modified fields, the null blob is left out.
  EXPECT_TEXT(Generate(Gen, _stInsert, true),
              u"INSERT INTO T\r  (ID, A, B)\rVALUES\r  (:ID, :A, :B)\rRETURNING \r  ID");
}

TEST_P(MorSQLGeneratorTest, InsertReturnsRefreshedFieldsAndNamesThroughTheDialect) {
  Gen.Facts = kFirebird3.Facts;
  // DML refresh returns every field but blobs; gmInsert leaves the key to the record.
  Gen.SetGeneratorMode(gmInsert);
  Gen.SetDMLRefresh(true);
  EXPECT_TEXT(Generate(Gen, _stInsert),
              u"INSERT INTO T\r  (ID, A, B, M)\rVALUES\r  (:ID, :A, :B, :M)\rRETURNING \r  ID, A, B");
  EXPECT_TEXT(Occurrences(), u"ID A B M RET_ID:out RET_A:out RET_B:out");
  // Every field null with only the modified ones: the core's insert of all fields, nothing
  // returned.
  Put(NewRec, {Variant(), Variant(), Variant()});
  EXPECT_TEXT(Generate(Gen, _stInsert, true), u"INSERT INTO T\n  (ID, A, B, M)\nVALUES\n  (:ID, :A, :B, :M)");
  EXPECT_TEXT(Occurrences(), u"ID A B M");

  // A quoted generator name stays one identifier; an unquoted one is upper-cased and quoted
  // when it needs it.
  Gen.SetDMLRefresh(false);
  Gen.SetGeneratorMode(gmPost);
  // Inside quotes a doubled quote and a semicolon belong to the name and are kept. Without quotes,
  // g becomes G, while odd gen needs quotes after upper-casing because of its blank.
  for (const auto& [name, written] : {std::pair<String, String>{u"\"Odd Gen\"", u"\"Odd Gen\""},
                                      {u"odd gen", u"\"ODD GEN\""}, {u"\"a\"\";b\"", u"\"a\"\";b\""}, {u"g", u"G"}}) {
    Gen.SetKeySequence(name);
    EXPECT_TEXT(Gen.NormalizeStrValue(name), written) << name.ToUtf8();
  }
}

TEST_P(MorSQLGeneratorTest, DialectOneWritesOnlyPlainNames) {
  // Dialect 1 has no quoted identifiers, so a name that would need quotes has to be refused
  // instead of written.
  Connection.SetProp(piSQLDialect, 1);
  // Semicolons between the order fields become commas and the blanks stay: "a;b , c" gives "a,b ,
  // c". A blank list gives no ORDER BY at all, only the line break.
  EXPECT_TEXT(Gen.GenerateTableSQL(u"t", u"a;b , c"), u"SELECT * FROM T\rORDER BY a,b , c\r");
  EXPECT_TEXT(Gen.GenerateTableSQL(u" t ", u" "), u"SELECT * FROM T\r\r");
  EXPECT_TEXT(Gen.NormalizeStrValue(u"gen_1$"), u"GEN_1$");
  // The empty name is refused as well, and so is a quoted one, even though dialect 3 takes it.
  for (const String& name : {String(u"odd gen"), String(u"\"Odd Gen\""), String(u"G; DROP TABLE T"), String()}) {
    const String message = MessageOf([&] { Gen.NormalizeStrValue(name); });
    EXPECT_NE(message.find(u"cannot be written as a name in SQL dialect 1"), String::npos) << message.ToUtf8();
  }
  Connection.SetProp(piSQLDialect, 3);
  EXPECT_TEXT(Gen.GenerateTableSQL(u"\"Odd'Name\"", String()), u"SELECT * FROM \"Odd'Name\"\r\r");
}

TEST_P(MorSQLGeneratorTest, LockStatementByServer) {
  // M is null in the old record and is therefore tested with IS NULL; an equality with a null
  // parameter would never find the row.
  const String withLock = u"SELECT NULL FROM T\rWHERE\rID = :Old_ID AND A = :Old_A AND B = :Old_B AND M IS NULL\r"
                          u"FOR UPDATE WITH LOCK";
  // InterBase has no WITH LOCK, so the row is locked by an update that writes the key back. Both
  // buffers hold the same values, so the data does not change.
  const String dummyUpdate = u"UPDATE T\rSET\r  ID = :ID\rWHERE\r  ID = :Old_ID AND A = :Old_A AND B = :Old_B AND M IS NULL";
  Put(OldRec, {1, 10, u"x"});
  Put(NewRec, {1, 10, u"x"});
  for (const auto& [server, text] : {std::pair<TServer, String>{kFirebird3, withLock}, {kFirebird2, withLock},
                                     {kFirebird15, withLock}, {kInterBase71, dummyUpdate}}) {
    Gen.Facts = server.Facts;
    EXPECT_TEXT(Generate(Gen, _stLock), text) << server.Name;
  }
  // With one data field InterBase gets no lock statement.
  TKeyAndDataFields one;
  // Gen still has the InterBase facts from the last round of the loop, and this case depends on
  // that.
  one.KeyFieldDescs = {Field(u"ID")};
  one.DataFieldDescs = {Field(u"A")};
  EXPECT_TEXT(Gen.GenerateSQLforUpdTable(&Params, RS.GetUpdatingTableInfo(), one, _stLock, false, -1), u"");
  // Design mode locks by the key alone.
  Gen.Facts = kFirebird3.Facts;
  Gen.SetDesignMode(true);
  EXPECT_TEXT(Generate(Gen, _stLock), u"SELECT NULL FROM T\rWHERE\rID = :Old_ID\rFOR UPDATE WITH LOCK");
}

TEST_P(MorSQLGeneratorTest, RecordCountAndZeroRowQueryByServer) {
  // Rows is the count the live server must return for the Firebird text; the InterBase text is
  // only compared.
  struct Case {
    const char* What;
    String Final;
    String Firebird3;
    String InterBase;
    Integer Rows = 2;
  };
  // A plain list is replaced by 1 AS C and its ORDER BY dropped, as neither changes the count.
  // Other statements are wrapped whole, and the derived table names one column per list item: A +
  // 1, COALESCE(B, 'x') and COUNT(*) give C1 to C3, the comma inside the brackets not counting. A
  // star gets no column names, since the text does not tell how many there are.
  const Case cases[] = {
      {"ordered query", u"SELECT ID, A FROM T ORDER BY A", u"SELECT COUNT(*) FROM (\rSELECT 1 AS C FROM T\r) q",
       u"SELECT COUNT(*)FROM T"},
      {"plan that names an order", u"SELECT ID, A FROM T PLAN (T ORDER PK_T) ORDER BY ID",
       u"SELECT COUNT(*) FROM (SELECT  ID, A FROM T PLAN (T ORDER PK_T) ORDER BY ID) q (C1, C2)",
       u"SELECT COUNT(*)FROM T PLAN (T ORDER PK_T) ORDER BY ID"},
      {"grouped", u"SELECT A, COUNT(*) AS N FROM T GROUP BY A",
       u"SELECT COUNT(*) FROM (SELECT  A, COUNT(*) AS N FROM T GROUP BY A) q (C1, C2)",
       u"SELECT COUNT(*)FROM T GROUP BY A"},
      // Unnamed expressions and names given twice: the derived table names its columns.
      {"grouped by an expression", u"SELECT A + 1, COALESCE(B, 'x'), COUNT(*) FROM T GROUP BY 1, 2",
       u"SELECT COUNT(*) FROM (SELECT  A + 1, COALESCE(B, 'x'), COUNT(*) FROM T GROUP BY 1, 2) q (C1, C2, C3)",
       u"SELECT COUNT(*)FROM T GROUP BY 1, 2"},
      {"union", u"SELECT ID * 2 FROM T UNION SELECT ID FROM T",
       u"SELECT COUNT(*) FROM (SELECT  ID * 2 FROM T UNION SELECT ID FROM T) q (C1)",
       u"SELECT COUNT(*)FROM T UNION SELECT ID FROM T", 3},
      {"an order inside a column", u"SELECT (SELECT FIRST 1 A FROM T ORDER BY A), ID FROM T",
       u"SELECT COUNT(*) FROM (\rSELECT 1 AS C FROM T\r) q", u"SELECT COUNT(*)FROM T"},
      {"an order inside the FROM", u"SELECT X + 1 FROM (SELECT FIRST 1 A AS X FROM T ORDER BY A DESC)",
       u"SELECT COUNT(*) FROM (SELECT  X + 1 FROM (SELECT FIRST 1 A AS X FROM T ORDER BY A DESC)) q (C1)",
       u"SELECT COUNT(*)FROM (SELECT FIRST 1 A AS X FROM T ORDER BY A DESC)", 1},
      // Lists that fold or limit the rows keep their own count: one row of an aggregate, the
      // first rows, the distinct ones.
      {"an aggregate", u"SELECT COUNT(*) FROM T", u"SELECT COUNT(*) FROM (SELECT  COUNT(*) FROM T) q (C1)",
       u"SELECT COUNT(*)FROM T", 1},
      {"first rows", u"SELECT FIRST 1 ID FROM T", u"SELECT COUNT(*) FROM (SELECT  FIRST 1 ID FROM T) q (C1)",
       u"SELECT COUNT(*)FROM T", 1},
      {"distinct", u"SELECT DISTINCT 5 FROM T", u"SELECT COUNT(*) FROM (SELECT  DISTINCT 5 FROM T) q (C1)",
       u"SELECT COUNT(*)FROM T", 1},
      {"first rows of a star", u"SELECT FIRST 1 T.* FROM T", u"SELECT COUNT(*) FROM (SELECT  FIRST 1 T.* FROM T) q",
       u"SELECT COUNT(*)FROM T", 1},
      {"star", u"SELECT * FROM T GROUP BY ID, A, B, M", u"SELECT COUNT(*) FROM (SELECT  * FROM T GROUP BY ID, A, B, M) q",
       u"SELECT COUNT(*)FROM T GROUP BY ID, A, B, M"},
      {"trailing semicolon", u"SELECT ID FROM T;", u"SELECT COUNT(*) FROM (\rSELECT 1 AS C FROM T\r) q;",
       u"SELECT COUNT(*)FROM T;"},
      {"no FROM", u"SELECT 1", u"", u""},
  };
  for (const Case& c : cases) {
    // Each generator reads the statement from its own service, so both must be given it.
    Service(&Gen).Final = c.Final;
    Service(&Real).Final = c.Final;
    Gen.Facts = kFirebird3.Facts;
    EXPECT_TEXT(Gen.GenerateRecCountSQL(false), c.Firebird3) << c.What;
    // Derived tables came with Firebird 2, so Firebird 1.5 shares the InterBase form, which puts
    // COUNT(*) in place of the select list.
    for (const TServer& server : {kFirebird15, kInterBase71}) {
      Gen.Facts = server.Facts;
      EXPECT_TEXT(Gen.GenerateRecCountSQL(false), c.InterBase) << c.What << " on " << server.Name;
    }
    Gen.Facts = kFirebird2.Facts;
    EXPECT_TEXT(Gen.GenerateRecCountSQL(false), c.Firebird3) << c.What << " on Firebird 2";
    // The server runs what it is given: the count of T's two rows (its groups for GROUP BY).
    const String real = Real.GenerateRecCountSQL(false);
    EXPECT_TEXT(real, c.Firebird3) << c.What << " on the real server";
    // A statement without FROM yields an empty text, and there is nothing to run.
    if (!real.empty()) {
      EXPECT_EQ(FirstValue(real).AsInteger(), c.Rows) << c.What;
    }
  }

  struct MetaCase {
    String Original;
    String Firebird;
    String InterBase;
  };
  // The statement is wanted for its columns and not its rows. An outer FIRST has its whole
  // argument replaced, so FIRST (5 + 5) becomes FIRST 0, while a FIRST inside a column's subquery
  // is left alone and the outer select gets a limit of its own.
  const MetaCase metaCases[] = {
      {u"SELECT FIRST 10 ID FROM T", u"SELECT FIRST 0 ID FROM T", u"SELECT FIRST 0 ID FROM T"},
      {u"SELECT FIRST (5 + 5) ID FROM T", u"SELECT FIRST 0 ID FROM T", u"SELECT FIRST 0 ID FROM T"},
      {u"SELECT ID FROM T", u"SELECT FIRST 0 ID FROM T", u"SELECT ID FROM T ROWS 0"},
      {u"SELECT (SELECT FIRST 1 A FROM T) X, ID FROM T", u"SELECT FIRST 0 (SELECT FIRST 1 A FROM T) X, ID FROM T",
       u"SELECT (SELECT FIRST 1 A FROM T) X, ID FROM T ROWS 0"},
      {u"EXECUTE PROCEDURE P", u"EXECUTE PROCEDURE P", u"EXECUTE PROCEDURE P"},
      // A limit of its own stays: no FIRST or second ROWS may join it (past both rows of T here).
      {u"SELECT ID FROM T ROWS 3 TO 4", u"SELECT ID FROM T ROWS 3 TO 4", u"SELECT ID FROM T ROWS 3 TO 4"},
  };
  for (const MetaCase& c : metaCases) {
    // This method works from the record set's original text, not from the service's Final.
    RS.KeepOriginalSQL(c.Original);
    Gen.Facts = kFirebird3.Facts;
    EXPECT_TEXT(Gen.GenerateSmartFetchMetaInfoSQL(), c.Firebird) << c.Original.ToUtf8();
    Gen.Facts = kInterBase71.Facts;
    EXPECT_TEXT(Gen.GenerateSmartFetchMetaInfoSQL(), c.InterBase) << c.Original.ToUtf8();
    const String real = Real.GenerateSmartFetchMetaInfoSQL();
    EXPECT_TEXT(real, c.Firebird);
    // The procedure call is only compared, as no procedure P exists in the database.
    if (real.starts_with(u"SELECT")) {
      EXPECT_TRUE(VarIsEmpty(FirstValue(real))) << "no rows: " << real.ToUtf8();
    }
  }
  RS.KeepOriginalSQL(String());
}

TEST_P(MorSQLGeneratorTest, SelectValuesTableStatementAndIndexNames) {
  EXPECT_TEXT(Real.GenerateSelectValues(u"1, CURRENT_DATE"), u"SELECT 1, CURRENT_DATE FROM RDB$DATABASE");
  EXPECT_EQ(FirstValue(Real.GenerateSelectValues(u"41 + 1")).AsInteger(), 42);
  EXPECT_TEXT(Real.GenerateTableSQL(u"t", u"A;ID"), u"SELECT * FROM T\rORDER BY A,ID\r");
  // Descending by A, the row with A 20 comes first, and its first column is ID 2.
  EXPECT_EQ(FirstValue(Real.GenerateTableSQL(u"t", u"A DESC")).AsInteger(), 2);
  EXPECT_TEXT(Real.GenerateIndexName(u"12"), u"MOR$12");
  // Decoding reverses GenerateIndexName. It gives -1 unless the exact upper-case prefix is
  // followed by a number.
  for (const auto& [name, index] : {std::pair<String, Integer>{u"MOR$12", 12}, {u"MOR$", -1}, {u"MOR$x", -1},
                                    {u"_12", -1}, {u"mor$3", -1}}) {
    EXPECT_EQ(Real.DecodeFieldIndex(name), index) << name.ToUtf8();
  }
  // The real server is Firebird 3 once the connection is attached.
  const TMorServerFacts facts = Real.ServerFacts();
  EXPECT_TRUE(facts.Firebird);
  EXPECT_EQ(facts.Major, fenwa::test::fbVersion());
}

// Each test runs once per mode, and SetUp builds the table anew each time.
INSTANTIATE_TEST_SUITE_P(Modes, MorSQLGeneratorTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
