// The SQL generator: the exact text of every statement kind over a small scripted record set
// (keys K1, K2, data fields A, B), the parameter occurrences it records with their positions,
// names that need quotes or hold quote characters, and the smart-fetch statements.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "EngineRecordSetFixture.h"
#include "EngineTestSupport.h"
#include "KySQLGenerator.h"
#include "PlNumText.h"

// Texts compared as UTF-8, so that a failure shows them readably.
#define EXPECT_TEXT(actual, expected) EXPECT_EQ(String(actual).ToUtf8(), String(expected).ToUtf8())

namespace {

// The fields take the positions 0 to 4 in this order. The aliases in the refresh texts are these
// positions: _2 is A and _3 is B.
const String kSql = u"SELECT K1, K2, A, B, M FROM T";

// The dataset side: its record buffers, statements and parameter names, set by each test.
class TTestGeneratorService : public TSQLGeneratorService {
  PL_CLASS(TTestGeneratorService, TSQLGeneratorService)
public:
  Pointer GetOldRecBuf() override { return OldRec; }
  Pointer GetNewRecBuf() override { return NewRec; }
  // One answer for every blob field, whatever its contents; a test sets BlobModified to choose it.
  bool BlobFieldModified(TNxFieldDesc*) override { return BlobModified; }
  // Knows a single name, which is enough to make one key clash with a dataset parameter in
  // RefreshVariants.
  bool ParamExists(const String& name) override { return name == DataSetParam; }
  String BaseSQL() override { return Base; }
  String FinalSQL() override { return Final; }
  String FilterSQL() override { return String(); }

  Pointer OldRec = nullptr;
  Pointer NewRec = nullptr;
  bool BlobModified = false;
  String DataSetParam;
  String Base;
  String Final;
};

// A record set that keeps a user statement for smart fetch, as opening in that mode does.
class TSmartRecordSet : public TScriptedRecordSet {
  PL_CLASS(TSmartRecordSet, TScriptedRecordSet)
public:
  void KeepOriginalSQL(const String& sql) { FOriginalSQL = sql; }
};

// Parameter names shortened as a dialect with short identifiers does.
class TShortNameGenerator : public TKySQLGenerator {
  PL_CLASS(TShortNameGenerator, TKySQLGenerator)
public:
  using TKySQLGenerator::TKySQLGenerator;
  // Chosen so that Old_K1, with six characters, is too long while K1 still fits.
  Integer MaxIdentLength() override { return 5; }
};

// Runs a generator over an open record set and two record buffers, OldRec for the row before an
// edit and NewRec for the row after it. Both start with the same values, so no field counts as
// modified until a test puts something else into NewRec.
class SQLGenerator : public ::testing::Test {
protected:
  void SetUp() override {
    Conn.SetConnected(true);
    RS.SetConnection(&Conn);
    // The second row has a null K2. SmartFetchDataByKey needs it to get an IS NULL term next to a
    // compared one.
    Server.Answer(kSql, {{{u"K1", dtInt32}, {u"K2", dtString, 10}, {u"A", dtInt32}, {u"B", dtString, 10},
                          {u"M", dtMemo}},
                         {{1, u"a", 10, u"x", Variant()}, {2, Variant(), 20, u"y", Variant()}}});
    RS.SetProp(piInsertAllSetFields, true);  // records keep which fields were assigned
    RS.SetSQL(kSql);
    RS.Open();
    // The table list is parsed from the statement and every field is tied to its first entry, T.
    // Whether column names get a table name in front depends on these links, as
    // StatementsOverSeveralTables shows by moving B to another table.
    Conn.GetSQLInfo()->ParseTablesInfo(kSql, RS.GetTablesInfo());
    for (Integer i = 0; i < RS.GetFields()->GetCount(); ++i) Field(i)->SetTableInfo(RS.GetTablesInfo()->GetItem(0));
    RS.SetProp(piUpdatingTable, u"T");
    RS.SetProp(piKeyFields, u"K1;K2");
    // A buffer has to be allocated and initialized before values go into it, and the memo's object
    // is placed before the first Put.
    RS.AllocRecBuf(OldRec);
    RS.AllocRecBuf(NewRec);
    RS.InitRecord(OldRec);
    RS.InitRecord(NewRec);
    for (Pointer rec : {OldRec, NewRec}) {
      // A memo's place in the record holds an object, so each buffer gets a blob of its own. Blobs
      // remembers them for TearDown.
      Blobs.push_back(new TBlob(false));
      TData::InternalSetObject(static_cast<Byte*>(rec) + Field(u"M")->GetDataOffset(), Blobs.back());
    }
    Gen.SetIRecordSet(&RS);
    // Named markers such as :A are the fixture's default, so the expected texts show which
    // parameter stands where.
    Gen.SetSubstituteParamName(false);
    Service().OldRec = OldRec;
    Service().NewRec = NewRec;
    // The current record: keys 1 and "a", A 10, B "x".
    for (Pointer rec : {OldRec, NewRec}) Put(rec, {1, u"a", 10, u"x"});
  }
  void TearDown() override {
    // The fixture created these blobs and gives up its references itself, before the buffers that
    // point to them are freed.
    for (TBlob* blob : Blobs) blob->Release();
    RS.FreeRecBuf(OldRec);
    RS.FreeRecBuf(NewRec);
  }

  TNxFieldDesc* Field(Integer i) { return static_cast<TNxFieldDesc*>(RS.GetFields()->GetItems(i)); }
  TNxFieldDesc* Field(const String& name) { return static_cast<TNxFieldDesc*>(RS.FieldByName(name)); }
  // The generator makes its service from the class given to its constructor. The cast holds
  // because Gen was built with TTestGeneratorService; another generator has another service object
  // with its own buffers.
  TTestGeneratorService& Service() { return *static_cast<TTestGeneratorService*>(Gen.GetService()); }
  // Values go to the fields by position, starting at field 0, and fields past the end of the list
  // keep what they have: Put(OldRec, {1}) changes K1 alone. An empty Variant writes a null.
  void Put(Pointer rec, const std::vector<Variant>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) RS.PutFieldAsVariant(Field(Integer(i)), rec, values[i]);
  }
  // Looks fields up by their present names, so a test that renames a field must call this with the
  // new name.
  TKeyAndDataFields Fields(const std::vector<String>& keys, const std::vector<String>& data) {
    TKeyAndDataFields fields;
    for (const String& name : keys) fields.KeyFieldDescs.push_back(Field(name));
    for (const String& name : data) fields.DataFieldDescs.push_back(Field(name));
    return fields;
  }
  // A statement over table T with the keys K1, K2 and the data fields A, B.
  String Generate(_TStatementType type, bool modifiedOnly = false, Integer index = -1) {
    // Passes the field lists explicitly, which keeps the keys and the memo out of the data fields.
    // GenerateSQL takes the record set's own fields instead and would insert K1, K2, A, B and M.
    // An index of -1 means the statement is not part of a batch.
    return Gen.GenerateSQLforUpdTable(&Params, RS.GetUpdatingTableInfo(), Fields({u"K1", u"K2"}, {u"A", u"B"}), type,
                                      modifiedOnly, index);
  }
  // The occurrences as "name@start" with start counted in the assembled text, each checked to
  // mark its place in `text`.
  String Occurrences(const String& text) {
    String list;
    for (Integer i = 0; i < Params.GetCount(); ++i) {
      TKyParamInfo* item = Params.GetItem(i);
      // While SB is set, StartPosition counts within that part of the statement, and the offset of
      // the part in the assembled text is added. Without SB the position already counts in the
      // whole text.
      const Integer start = item->StartPosition + (item->SB ? Gen.GetParamOffset(item) : 0);
      // Positions count from 1 and EndPosition lies one past the marker. In the plain insert :A
      // starts at 34 and ends at 36, so two characters are cut out, the colon among them.
      const String marker = text.substr(std::size_t(start - 1), std::size_t(item->EndPosition - item->StartPosition));
      EXPECT_TRUE(marker == u"?" || marker == u":" + item->ParamName) << marker << " for " << item->ParamName;
      list += (list.empty() ? u"" : u" ") + item->ParamName + u"@" + IntToStr(start);
    }
    return list;
  }

  TScriptedServer Server;
  TScriptedConnection Conn{&Server};
  TSmartRecordSet RS;
  TKySQLGenerator Gen{TSQLGeneratorServiceClass::Of<TTestGeneratorService>()};
  TKyParamsInfo Params;
  Pointer OldRec = nullptr;
  Pointer NewRec = nullptr;
  std::vector<TBlob*> Blobs;
};

struct TTextCase {
  const char* Name;
  _TStatementType Type;
  bool ModifiedOnly;
  Integer Index;
  String Text;
  String Occurrences;
};

// ---- Write-back statements ----

TEST_F(SQLGenerator, WriteBackStatements) {
  // A goes from 10 to 11 while B stays "x", so an update limited to modified fields sets A alone.
  Put(NewRec, {1, u"a", 11, u"x"});  // A modified
  const std::vector<TTextCase> cases = {
      {"insert", _stInsert, false, -1, u"INSERT INTO T\n  (A, B)\nVALUES\n  (:A, :B)", u"A@34 B@38"},
      {"update of the modified field", _stUpdate, true, -1,
       u"UPDATE T\nSET\n  A = :A\nWHERE\n  K1 = :Old_K1 AND K2 = :Old_K2", u"A@20 Old_K1@36 Old_K2@53"},
      {"update of every field", _stUpdate, false, -1,
       u"UPDATE T\nSET\n  A = :A, B = :B\nWHERE\n  K1 = :Old_K1 AND K2 = :Old_K2",
       u"A@20 B@28 Old_K1@44 Old_K2@61"},
      {"delete", _stDelete, false, -1, u"DELETE FROM T\nWHERE\n  K1 = :Old_K1 AND K2 = :Old_K2",
       u"Old_K1@28 Old_K2@45"},
      {"statement 3 of a batch", _stUpdate, true, 3,
       u"UPDATE T\nSET\n  A = :P_3_A\nWHERE\n  K1 = :P_3_Old_K1 AND K2 = :P_3_Old_K2",
       u"P_3_A@20 P_3_Old_K1@40 P_3_Old_K2@61"},
      {"lock (nothing in the base)", _stLock, false, -1, u"", u""},
      {"refresh", _stRefresh, false, -1, u"SELECT A AS _2, B AS _3 FROM T\nWHERE\n  K1 = :K1 AND K2 = :K2",
       u"K1@45 K2@58"},
  };
  for (const TTextCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Params is shared by all the cases. The exact lists therefore also show that each statement
    // begins with no occurrences left from the one before.
    const String text = Generate(c.Type, c.ModifiedOnly, c.Index);
    EXPECT_TEXT(text, c.Text);
    EXPECT_TEXT(Occurrences(text), c.Occurrences);
  }
  EXPECT_TRUE(Gen.GetIsUsedIndexNameForFields()) << "the refresh named its columns by position";
  // The flag describes the latest statement: a delete gives its columns no aliases and turns it
  // off again.
  EXPECT_TEXT(Gen.GenerateSQL(&Params, _stDelete, false, -1), u"DELETE FROM T\nWHERE\n  K1 = :Old_K1 AND K2 = :Old_K2");
  EXPECT_FALSE(Gen.GetIsUsedIndexNameForFields());
}

TEST_F(SQLGenerator, SubstitutedMarkersKeepTheNames) {
  Gen.SetSubstituteParamName(true);
  // Positions move with the shorter markers: B stood at 38 behind ":A" and stands at 37 behind
  // "?". The occurrences keep the names, which are then the one link from a marker to its field.
  const String insert = Generate(_stInsert);
  EXPECT_TEXT(insert, u"INSERT INTO T\n  (A, B)\nVALUES\n  (?, ?)");
  EXPECT_TEXT(Occurrences(insert), u"A@34 B@37");
  const String update = Generate(_stUpdate);
  EXPECT_TEXT(update, u"UPDATE T\nSET\n  A = ?, B = ?\nWHERE\n  K1 = ? AND K2 = ?");
  EXPECT_TEXT(Occurrences(update), u"A@20 B@27 Old_K1@42 Old_K2@53");
  for (Integer i = 0; i < Params.GetCount(); ++i) EXPECT_EQ(Params.GetItem(i)->ParamType, pdInput);
  // Items follow the text, A, B, Old_K1, Old_K2, so item 2 is the first key. Old marks a value
  // taken from the record before the edit.
  EXPECT_TRUE(Params.GetItem(2)->Old);
  EXPECT_FALSE(Params.GetItem(0)->Old);
}

TEST_F(SQLGenerator, InsertOfModifiedFieldsTakesTheSetOnes) {
  RS.PutFieldAsVariant(Field(u"A"), NewRec, Variant());
  // Clearing the indicators applies to the whole record, yet B is still inserted because it has a
  // value. A field is left out when it is null and was not assigned.
  RS.ClearChangedIndicators(NewRec);  // A null and not assigned
  EXPECT_TEXT(Generate(_stInsert, true), u"INSERT INTO T\n  (B)\nVALUES\n  (:B)");
  // Writes the same null again, but the assignment sets the indicator, so A now belongs to the
  // insert.
  RS.PutFieldAsVariant(Field(u"A"), NewRec, Variant());
  EXPECT_TEXT(Generate(_stInsert, true), u"INSERT INTO T\n  (A, B)\nVALUES\n  (:A, :B)") << "a null assigned";
  Put(NewRec, {Variant(), Variant(), Variant(), Variant()});
  RS.ClearChangedIndicators(NewRec);
  EXPECT_TEXT(Generate(_stInsert, true), u"INSERT INTO T\n  ()\nVALUES\n  ()") << "the full text with empty lists";
}

TEST_F(SQLGenerator, UpdateWithoutModifiedFieldIsEmpty) {
  // Both buffers hold the same values, so there is nothing to set. The generator gives an empty
  // text and no parameters instead of an UPDATE with an empty SET list.
  EXPECT_TEXT(Generate(_stUpdate, true), u"");
  EXPECT_EQ(Params.GetCount(), 0);
}

TEST_F(SQLGenerator, NullKeysAreTestedWithIsNull) {
  // The null sits in a different key in each buffer, so the text tells which one was tested: K1 IS
  // NULL can come from the old record only, K2 IS NULL from the new one only.
  Put(OldRec, {Variant(), u"a"});
  Put(NewRec, {5, Variant()});
  const String del = Generate(_stDelete);
  EXPECT_TEXT(del, u"DELETE FROM T\nWHERE\n  K1 IS NULL AND K2 = :Old_K2") << "the old value";
  // A null key adds no parameter, so Old_K2 is the single occurrence.
  EXPECT_TEXT(Occurrences(del), u"Old_K2@43");
  EXPECT_TEXT(Generate(_stRefresh), u"SELECT A AS _2, B AS _3 FROM T\nWHERE\n  K1 = :K1 AND K2 IS NULL")
      << "a refresh tests the current value";
  Gen.SetDesignMode(true);
  EXPECT_TEXT(Generate(_stRefresh), u"SELECT A, B FROM T\nWHERE\n  K1 = :K1 AND K2 = :K2")
      << "design mode: no aliases, no null tests";
}

TEST_F(SQLGenerator, RefreshVariants) {
  // A key with the name of a dataset parameter.
  Service().DataSetParam = u"K1";
  // The parameter K1 is taken by the dataset, so the key's gets the prefix P_1_. K2 does not clash
  // and keeps its name.
  EXPECT_TEXT(Generate(_stRefresh), u"SELECT A AS _2, B AS _3 FROM T\nWHERE\n  K1 = :P_1_K1 AND K2 = :K2");
  Service().DataSetParam.clear();

  // Cached updates outside the applying of the cache compare with the old values.
  RS.SetCachedUpdates(true);
  EXPECT_TEXT(Generate(_stRefresh), u"SELECT A AS _2, B AS _3 FROM T\nWHERE\n  K1 = :Old_K1 AND K2 = :Old_K2");
  // While the cache is being applied the current values count again, although cached updates are
  // still on.
  RS.SetInCacheProcessing(true);
  EXPECT_TEXT(Generate(_stRefresh), u"SELECT A AS _2, B AS _3 FROM T\nWHERE\n  K1 = :K1 AND K2 = :K2");
  RS.SetInCacheProcessing(false);
  RS.SetCachedUpdates(false);

  // Without data fields the keys are selected; an aliased table keeps its alias.
  TNxTableInfo aliased(nullptr);
  // A table description outside the record set's list is enough here; the generator takes the name
  // and the alias from the argument.
  aliased.SetTableName(u"T");
  aliased.SetTableAlias(u"X");
  EXPECT_TEXT(Gen.GenerateSQLforUpdTable(&Params, &aliased, Fields({u"K1"}, {}), _stRefresh, false, -1),
              u"SELECT K1 AS _0 FROM T X\nWHERE\n  K1 = :K1");

  // Full refresh reuses the dataset's statement with the key condition added.
  Service().Base = u"SELECT * FROM T";
  Service().Final = u"SELECT * FROM T ORDER BY A";
  RS.SetProp(piFullRefresh, true);
  // The text starts from the base statement, so the ORDER BY of the final one does not appear in
  // it.
  const String full = Generate(_stRefresh);
  EXPECT_TEXT(full, u"SELECT * FROM T\nWHERE \n  K1 = :K1 AND K2 = :K2 ");
}

TEST_F(SQLGenerator, QuickRefreshAndCheckDeleted) {
  // From here on conditions and sort lists must say ID, while the parameter :Old_K1 and the result
  // column keep the field's name K1.
  Field(u"K1")->SetActualName(u"ID");  // the column is named otherwise than the field
  Service().Final = u"SELECT ID, K2, A FROM T WHERE A > 0 ORDER BY A";
  // The user's condition is put in brackets before the key condition is joined to it. Without them
  // an OR in the user's part would bind more loosely than the added AND and let other rows in.
  EXPECT_TEXT(Generate(_stRefreshQuick),
              u"SELECT ID, K2, A FROM T WHERE (A > 0) AND (ID = :Old_K1 AND K2 = :Old_K2)  ORDER BY A");
  // Selects the keys alone and sorts by them in place of the user's ORDER BY A. The user's
  // condition stays.
  EXPECT_TEXT(Generate(_stRefreshCheckDeleted), u"SELECT ID AS K1, K2 FROM T WHERE A > 0 ORDER BY ID, K2");
  Service().Final = u"SELECT * FROM T";
  // With neither a condition nor an order in the statement, the sort by the keys is appended and
  // no WHERE is made up.
  EXPECT_TEXT(Generate(_stRefreshCheckDeleted), u"SELECT ID AS K1, K2 FROM T ORDER BY ID, K2");
}

// Over several tables a refresh names the table (its alias when it has one) before each column.
TEST_F(SQLGenerator, StatementsOverSeveralTables) {
  TNxTableInfo* other = RS.GetTablesInfo()->Add();
  other->SetTableName(u"Order Lines");
  other->SetTableAlias(u"o l");
  // Moving one field to the second table is enough to make the record set span two tables, so each
  // column then needs its table in front.
  Field(u"B")->SetTableInfo(other);
  Service().Base = u"SELECT * FROM T, \"Order Lines\" \"o l\"";
  RS.SetProp(piFullRefresh, true);
  // Both keys belong to T, which has no alias, so its name stands before them.
  EXPECT_TEXT(Gen.GenerateSQL(&Params, _stRefresh, false, -1),
              u"SELECT * FROM T, \"Order Lines\" \"o l\"\nWHERE \n  T.K1 = :K1 AND T.K2 = :K2 ");

  // Called directly and not through GenerateSQL, so the test itself empties the generator first
  // and puts the parts together afterwards.
  Gen.Clear();
  Gen.GenerateFullRefreshSQL();
  EXPECT_TEXT(Gen.AssembleSB(),
              u"SELECT T.K1 AS _0, T.K2 AS _1, T.A AS _2, \"o l\".B AS _3, T.M AS _4 FROM \"T\", \"Order Lines\"");
  EXPECT_TRUE(Gen.GetIsUsedIndexNameForFields());
}

TEST_F(SQLGenerator, RecordCountAndTableStatements) {
  Service().Base = u"SELECT * FROM T WHERE A > 0";
  Service().Final = u"SELECT * FROM T WHERE A > 0 ORDER BY A";
  // Counts the final statement, ORDER BY included, while the statement kind _stRecCount below
  // counts the base one.
  EXPECT_TEXT(Gen.GenerateRecCountSQL(false), u"SELECT COUNT(*) FROM (SELECT * FROM T WHERE A > 0 ORDER BY A)");
  EXPECT_TEXT(Generate(_stRecCount), u"SELECT COUNT(*) FROM (SELECT * FROM T WHERE A > 0)") << "the base statement";
  Service().Base.clear();
  // Without a base statement there is nothing to count, and the generator throws instead of
  // wrapping an empty text.
  EXPECT_TEXT(MessageOf([&] { Generate(_stRecCount); }), u"No SQL statement provided");

  EXPECT_TEXT(Gen.GenerateTableSQL(u"T", u"A DESC, B"), u"SELECT * FROM T\nORDER BY A DESC, B\n");
  // An order list of blanks counts as none; otherwise the text would end in an ORDER BY with
  // nothing behind it.
  EXPECT_TEXT(Gen.GenerateTableSQL(u"T", u"  "), u"SELECT * FROM T\n");
  EXPECT_TEXT(Gen.GenerateEmptyTableSQL(u"T"), u"DELETE FROM T");
  EXPECT_TEXT(Gen.GenerateSelectValues(u"GEN_ID(G, 1), 2"), u"SELECT GEN_ID(G, 1), 2");
}

// The table name of the table statements is one identifier, however it is spelled.
TEST_F(SQLGenerator, TableStatementsQuoteTheirTableName) {
  // A name beyond plain identifier characters is quoted and its inner quotes are doubled: we"ird
  // becomes "we""ird". A name that is already one quoted identifier stays as it is, but one that
  // merely begins and ends with a quote and has lone quotes inside is quoted as a whole. A dot
  // separates parts, so in S.Order Lines just the second part gets quotes.
  const std::vector<std::pair<String, String>> cases = {
      {u"T", u"T"},
      {u"Order Lines", u"\"Order Lines\""},
      {u"T; DROP TABLE U", u"\"T; DROP TABLE U\""},
      {u"we\"ird", u"\"we\"\"ird\""},
      {u"\"a\" WHERE 1=1 --\"", u"\"\"\"a\"\" WHERE 1=1 --\"\"\""},
      {u"\"Quoted\"", u"\"Quoted\""},
      {u"S.Order Lines", u"S.\"Order Lines\""},
  };
  for (const auto& [name, written] : cases) {
    SCOPED_TRACE(name.ToUtf8());
    EXPECT_TEXT(Gen.GenerateEmptyTableSQL(name), u"DELETE FROM " + written);
    EXPECT_TEXT(Gen.GenerateTableSQL(name, u""), u"SELECT * FROM " + written + u"\n");
  }
  // With this setting even a plain name such as T is quoted.
  RS.GetCommand()->SetProp(piQuoteNames, true);
  EXPECT_TEXT(Gen.GenerateEmptyTableSQL(u"T"), u"DELETE FROM \"T\"");
}

// ---- Names that need quotes ----

TEST_F(SQLGenerator, NamesThatNeedQuotes) {
  // Both names are changed because they go to different places: the column is written from the
  // actual name and the marker from the field name.
  Field(u"A")->SetName(u"my col");
  Field(u"A")->SetActualName(u"my col");
  Field(u"B")->SetName(u"we\"ird");
  Field(u"B")->SetActualName(u"we\"ird");
  TNxTableInfo table(nullptr);
  table.SetTableName(u"Order Lines");
  // Built after the renaming, since the fields are looked up by their new names.
  const TKeyAndDataFields fields = Fields({u"K1"}, {u"my col", u"we\"ird"});

  String text = Gen.GenerateSQLforUpdTable(&Params, &table, fields, _stInsert, false, -1);
  EXPECT_TEXT(text, u"INSERT INTO \"Order Lines\"\n  (\"my col\", \"we\"\"ird\")\n"
                    u"VALUES\n  (:\"my col\", :\"we\"\"ird\")");
  // The recorded parameter name includes its quotes and doubled inner quotes, exactly as the
  // marker shows it.
  EXPECT_TEXT(Occurrences(text), u"\"my col\"@61 \"we\"\"ird\"@72");

  // In a batch the prefix goes inside the quotes, giving :"P_2_my col", so that the marker remains
  // one identifier.
  text = Gen.GenerateSQLforUpdTable(&Params, &table, fields, _stUpdate, false, 2);
  EXPECT_TEXT(text, u"UPDATE \"Order Lines\"\nSET\n  \"my col\" = :\"P_2_my col\", \"we\"\"ird\" = :\"P_2_we\"\"ird\"\n"
                  u"WHERE\n  K1 = :P_2_Old_K1");
  // Called for the checks it makes on each marker; the list it returns is not compared.
  Occurrences(text);

  RS.GetCommand()->SetProp(piQuoteNames, true);
  table.SetTableName(u"T");
  text = Gen.GenerateSQLforUpdTable(&Params, &table, Fields({u"K1"}, {}), _stDelete, false, -1);
  EXPECT_TEXT(text, u"DELETE FROM \"T\"\nWHERE\n  \"K1\" = :\"Old_K1\"") << "QuoteNames quotes every name";
  Occurrences(text);
}

// The table's name is written as it stands when the statement is made: after a rename, and
// with the quote setting turned on and off again.
TEST_F(SQLGenerator, TableNameFollowsItsNameAndTheQuoteSetting) {
  TNxTableInfo table(nullptr);
  const TKeyAndDataFields fields = Fields({u"K1"}, {});
  // Cuts the text at its first line break, leaving the line with the table name; the condition
  // does not matter here.
  const auto deleteFrom = [&] {
    const String text = Gen.GenerateSQLforUpdTable(&Params, &table, fields, _stDelete, false, -1);
    return text.substr(0, text.find(u'\n'));
  };
  // Each step changes either the name or the setting against the step before, never both, so a
  // failure points to the one that was not followed.
  const struct {
    const char16_t* Name;
    bool Quoted;
    const char16_t* Written;
  } cases[] = {
      {u"T", false, u"DELETE FROM T"},        {u"T", true, u"DELETE FROM \"T\""},
      {u"T", false, u"DELETE FROM T"},        {u"Order Lines", false, u"DELETE FROM \"Order Lines\""},
      {u"U", false, u"DELETE FROM U"},        {u"U", true, u"DELETE FROM \"U\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Name).ToUtf8() + (c.Quoted ? " quoted" : ""));
    table.SetTableName(c.Name);
    RS.GetCommand()->SetProp(piQuoteNames, c.Quoted);
    EXPECT_TEXT(deleteFrom(), c.Written);
  }
}

// Occurrences cleared and found again are whole new ones: nothing of the last statement's stays.
TEST_F(SQLGenerator, OccurrencesClearedAndAddedAgainStartFresh) {
  TKyParamsInfo list;
  TKyParamInfo* first = list.Add();
  first->FieldDesc = Field(u"A");
  first->Old = true;
  first->ParamName = u"Old_A";
  first->ParamType = pdInputOutput;
  // Points to no builder at all. It is just a value other than null, to show that the field is
  // reset, and must not be followed.
  first->SB = reinterpret_cast<WideStringBuilder*>(&list);
  first->StartPosition = 3;
  first->EndPosition = 9;
  list.Add()->ParamName = u"B";
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  // Two rounds, because two items were cleared: either of them could come back with old contents,
  // the first with all its fields set and the second with a name.
  for (Integer round = 0; round < 2; ++round) {
    TKyParamInfo* item = list.Add();
    EXPECT_EQ(list.GetCount(), round + 1);
    EXPECT_EQ(list.GetItem(round), item);
    EXPECT_EQ(item->GetCollection(), &list);
    EXPECT_EQ(item->FieldDesc, nullptr);
    EXPECT_FALSE(item->Old);
    EXPECT_TRUE(item->ParamName.empty());
    EXPECT_EQ(item->ParamType, pdUnknown);
    EXPECT_EQ(item->ParamRef, nullptr);
    EXPECT_EQ(item->SB, nullptr);
    EXPECT_EQ(item->StartPosition, 0);
    EXPECT_EQ(item->EndPosition, 0);
  }
  // The same list goes on to real statements, where the exact occurrences would show items left
  // from the two rounds above.
  EXPECT_TEXT(Generate(_stDelete), u"DELETE FROM T\nWHERE\n  K1 = :Old_K1 AND K2 = :Old_K2");
  EXPECT_TEXT(Occurrences(Generate(_stDelete)), u"Old_K1@28 Old_K2@45") << "the second statement's own";
}

TEST_F(SQLGenerator, LongParameterNamesUseTheFieldNumber) {
  TShortNameGenerator gen(TSQLGeneratorServiceClass::Of<TTestGeneratorService>());
  gen.SetIRecordSet(&RS);
  gen.SetSubstituteParamName(false);
  // This generator has a service of its own, so it needs the buffers as well; Service() reaches
  // the one of Gen.
  static_cast<TTestGeneratorService*>(gen.GetService())->OldRec = OldRec;
  static_cast<TTestGeneratorService*>(gen.GetService())->NewRec = NewRec;
  // Old_K1 exceeds the limit of five characters, so the field's number replaces its name behind
  // the prefix. These numbers count from 1, giving Old_1 and Old_2, unlike the column aliases,
  // which count from 0.
  EXPECT_TEXT(gen.GenerateSQL(&Params, _stDelete, false, -1), u"DELETE FROM T\nWHERE\n  K1 = :Old_1 AND K2 = :Old_2");
  EXPECT_TEXT(gen.GenerateSQL(&Params, _stInsert, false, -1),
              u"INSERT INTO T\n  (K1, K2, A, B, M)\nVALUES\n  (:K1, :K2, :A, :B, :M)")
      << "the record set's data fields";
}

// ---- The kept UPDATE and DELETE ----

// A statement written again from a kept one must be the one a new generator writes: the text and
// every occurrence with its place, after each change of what the statement is written from.
TEST_F(SQLGenerator, AKeptStatementIsWrittenAnewWhenWhatItIsWrittenFromChanges) {
  // The table, the fields, the type and the two settings below are what a statement is written
  // from. The lambdas hold them by reference, so a step that assigns to one of them changes the
  // next call of both generators.
  TNxTableInfo table(nullptr);
  table.SetTableName(u"T");
  TKeyAndDataFields fields = Fields({u"K1", u"K2"}, {u"A", u"B"});
  _TStatementType type = _stUpdate;
  bool modifiedOnly = true;
  Integer index = -1;
  // The text and occurrences (field, name, old or new, direction, place in the text) of a
  // generator.
  const auto written = [&](TKySQLGenerator& gen, TKyParamsInfo& params) {
    // Appends every occurrence to the text, so that a single comparison covers both. A kept
    // statement with the right text but stale positions or names would still differ.
    String text = gen.GenerateSQLforUpdTable(&params, &table, fields, type, modifiedOnly, index);
    for (Integer i = 0; i < params.GetCount(); ++i) {
      TKyParamInfo* item = params.GetItem(i);
      text += u" | " + item->FieldDesc->GetName() + u" " + item->ParamName + (item->Old ? u" old " : u" new ") + IntToStr(Integer(item->ParamType)) +
              u" @" + IntToStr(item->StartPosition + gen.GetParamOffset(item)) + u"-" +
              IntToStr(item->EndPosition + gen.GetParamOffset(item)) + (item->ParamRef ? u" ref" : u"");
    }
    return text;
  };
  // A new generator has nothing kept, which makes its result the reference. It copies the marker
  // and design settings from Gen and uses the same buffers, so the two differ in their past alone.
  const auto fresh = [&] {
    TKySQLGenerator gen(TSQLGeneratorServiceClass::Of<TTestGeneratorService>());
    gen.SetIRecordSet(&RS);
    gen.SetSubstituteParamName(Gen.IsSubstituteParamName());
    gen.SetDesignMode(Gen.GetDesignMode());
    static_cast<TTestGeneratorService*>(gen.GetService())->OldRec = OldRec;
    static_cast<TTestGeneratorService*>(gen.GetService())->NewRec = NewRec;
    TKyParamsInfo params;
    return written(gen, params);
  };
  // The steps build on each other and cannot be reordered. When K1 joins the data fields, for
  // example, its old value is still the null put there in design mode and its new value is 1, so
  // it counts as modified and is set too, until the next step makes the old value 1 again.
  const struct {
    const char* Name;
    std::function<void()> Change;
    const char16_t* Head;  // the start of the expected text
  } steps[] = {
      {"A modified", [&] { Put(NewRec, {1, u"a", 11, u"x"}); }, u"UPDATE T\nSET\n  A = :A\nWHERE\n  K1 = :Old_K1 AND"},
      {"the same again", [] {}, u"UPDATE T\nSET\n  A = :A\n"},
      {"B modified instead", [&] { Put(NewRec, {1, u"a", 10, u"y"}); }, u"UPDATE T\nSET\n  B = :B\n"},
      {"both modified", [&] { Put(NewRec, {1, u"a", 11, u"y"}); }, u"UPDATE T\nSET\n  A = :A, B = :B\n"},
      {"a null key", [&] { Put(OldRec, {1, Variant()}); }, u"UPDATE T\nSET\n  A = :A, B = :B\nWHERE\n  K1 = :Old_K1 AND K2 IS NULL"},
      {"the key set again", [&] { Put(OldRec, {1, u"a"}); }, u"UPDATE T\nSET\n  A = :A, B = :B\nWHERE\n  K1 = :Old_K1 AND K2 = :"},
      {"nothing modified", [&] { Put(NewRec, {1, u"a", 10, u"x"}); }, u""},
      {"A modified again", [&] { Put(NewRec, {1, u"a", 12, u"x"}); }, u"UPDATE T\nSET\n  A = :A\n"},
      {"names quoted", [&] { RS.GetCommand()->SetProp(piQuoteNames, true); }, u"UPDATE \"T\"\nSET\n  \"A\" = :\"A\"\n"},
      {"names plain", [&] { RS.GetCommand()->SetProp(piQuoteNames, false); }, u"UPDATE T\nSET\n  A = :A\n"},
      {"markers substituted", [&] { Gen.SetSubstituteParamName(true); }, u"UPDATE T\nSET\n  A = ?\n"},
      {"markers named", [&] { Gen.SetSubstituteParamName(false); }, u"UPDATE T\nSET\n  A = :A\n"},
      {"statement 3 of a batch", [&] { index = 3; }, u"UPDATE T\nSET\n  A = :P_3_A\n"},
      {"outside a batch", [&] { index = -1; }, u"UPDATE T\nSET\n  A = :A\n"},
      {"every field", [&] { modifiedOnly = false; }, u"UPDATE T\nSET\n  A = :A, B = :B\n"},
      {"modified fields only", [&] { modifiedOnly = true; }, u"UPDATE T\nSET\n  A = :A\n"},
      {"a delete", [&] { type = _stDelete; }, u"DELETE FROM T\nWHERE\n  K1 = :Old_K1 AND"},
      {"an update again", [&] { type = _stUpdate; }, u"UPDATE T\nSET\n  A = :A\n"},
      {"another table name", [&] { table.SetTableName(u"U"); }, u"UPDATE U\nSET\n  A = :A\n"},
      {"one key", [&] { fields = Fields({u"K1"}, {u"A", u"B"}); }, u"UPDATE U\nSET\n  A = :A\nWHERE\n  K1 = :Old_K1"},
      {"a refresh between", [&] { Generate(_stRefresh); }, u"UPDATE U\nSET\n  A = :A\nWHERE\n  K1 = :Old_K1"},
      {"design mode", [&] { Gen.SetDesignMode(true); }, u"UPDATE U\nSET\n  A = :A\nWHERE\n  K1 = :Old_K1"},
      {"a null key in design mode", [&] { Put(OldRec, {Variant()}); }, u"UPDATE U\nSET\n  A = :A\nWHERE\n  K1 = :Old_K1"},
      {"outside design mode", [&] { Gen.SetDesignMode(false); }, u"UPDATE U\nSET\n  A = :A\nWHERE\n  K1 IS NULL"},
      // A key field among the data fields, as a record set gives them.
      {"the key among the data fields", [&] { fields = Fields({u"K1"}, {u"K1", u"A", u"B"}); },
       u"UPDATE U\nSET\n  K1 = :K1, A = :A\nWHERE\n  K1 IS NULL"},
      {"the key set again", [&] { Put(OldRec, {1}); }, u"UPDATE U\nSET\n  A = :A\nWHERE\n  K1 = :Old_K1"},
      {"the key modified", [&] { Put(NewRec, {2}); }, u"UPDATE U\nSET\n  K1 = :K1, A = :A\nWHERE\n  K1 = :Old_K1"},
      {"the key null again", [&] { Put(OldRec, {Variant()}); }, u"UPDATE U\nSET\n  K1 = :K1, A = :A\nWHERE\n  K1 IS NULL"},
      {"the key renamed", [&] { fields.KeyFieldDescs[0]->SetName(u"K9"); },
       u"UPDATE U\nSET\n  K1 = :K9, A = :A\nWHERE\n  K1 IS NULL"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Change();
    const String kept = written(Gen, Params);
    // Compares with a statement written from nothing. An empty head below matches any text, so the
    // step "nothing modified" rests on this line.
    EXPECT_TEXT(kept, fresh());
    // Pins the start of the text to a literal, as both generators could otherwise be wrong in the
    // same way.
    EXPECT_TEXT(kept.substr(0, String(step.Head).size()), step.Head);
  }
}

// A field description at the address of the last statement's under another name, as when one is
// freed and another made there: the markers take the new name.
TEST_F(SQLGenerator, AKeptStatementFollowsTheNamesOfItsFields) {
  const TKeyAndDataFields fields = Fields({u"K1"}, {u"A"});
  Put(NewRec, {1, u"a", 11, u"x"});
  const auto update = [&] {
    return Gen.GenerateSQLforUpdTable(&Params, RS.GetUpdatingTableInfo(), fields, _stUpdate, true, -1);
  };
  EXPECT_TEXT(update(), u"UPDATE T\nSET\n  A = :A\nWHERE\n  K1 = :Old_K1");
  // The description keeps its address and its actual name. The column therefore stays A while the
  // marker must become :A2; a generator that recognized its fields by address alone would write :A
  // again.
  fields.DataFieldDescs[0]->SetName(u"A2");
  EXPECT_TEXT(update(), u"UPDATE T\nSET\n  A = :A2\nWHERE\n  K1 = :Old_K1");
  EXPECT_TEXT(Params.GetItem(0)->ParamName, u"A2");
}

// ---- Conditions without keys and bad requests ----

TEST_F(SQLGenerator, ConditionsWithoutKeys) {
  // The keys are left out of the lists on purpose in this test, so the generator has to find
  // something else to identify the row by.
  TNxTableInfo table(nullptr);
  table.SetTableName(u"T");
  EXPECT_TEXT(Gen.GenerateSQLforUpdTable(&Params, &table, Fields({}, {u"A", u"M", u"B"}), _stDelete, false, -1),
              u"DELETE FROM T\nWHERE\n  A = :Old_A AND B = :Old_B")
      << "every data field that is no blob";
  // The identity field is preferred to the data fields, even though it is in neither of the lists
  // passed in.
  RS.SetIdentityField(Field(u"K1"));
  EXPECT_TEXT(Gen.GenerateSQLforUpdTable(&Params, &table, Fields({}, {u"A", u"B"}), _stDelete, false, -1),
              u"DELETE FROM T\nWHERE\n  K1 = :Old_K1")
      << "the identity field";
  // With the identity field gone, a memo alone offers nothing to compare. The generator throws,
  // since a DELETE without a condition would empty the table.
  RS.SetIdentityField(nullptr);
  EXPECT_TEXT(MessageOf([&] { Gen.GenerateSQLforUpdTable(&Params, &table, Fields({}, {u"M"}), _stDelete, false, -1); }),
              u"Key fields not found");
  EXPECT_TEXT(MessageOf([&] { Gen.GenerateSQLforUpdTable(&Params, &table, Fields({}, {}), _stDelete, false, -1); }),
              u"Key fields not found");
}

TEST_F(SQLGenerator, BadRequests) {
  // Left without a name: the check on it comes before any text is handed out.
  TNxTableInfo unnamed(nullptr);
  const TKeyAndDataFields fields = Fields({u"K1"}, {u"A"});
  EXPECT_TEXT(MessageOf([&] { Gen.GenerateSQLforUpdTable(&Params, &unnamed, fields, _stInsert, false, -1); }),
              u"TableInfo name must be provided");
  // The generator writes no text for these kinds, and refuses them instead of returning an empty
  // one, which would look like an update with nothing to do.
  for (_TStatementType type : {_stQuery, _stCustom, _stBatchUpdate}) {
    SCOPED_TRACE(Integer(type));
    EXPECT_TEXT(MessageOf([&] { Generate(type); }), u"Bad statement type");
  }
  // Has a service but no record set, which is a mistake of the calling code and so is reported by
  // an assertion.
  TKySQLGenerator bare(TSQLGeneratorServiceClass::Of<TTestGeneratorService>());
  EXPECT_EQ(AssertionOf([&] { bare.GenerateSQL(&Params, _stInsert, false, -1); }), u"the generator has a record set");
}

TEST_F(SQLGenerator, IndexNames) {
  EXPECT_TEXT(Gen.GenerateIndexName(u"12"), u"_12");
  // Decoding is the reverse of GenerateIndexName: an underscore followed by digits gives the
  // number, so "_12" gives 12. Anything else gives -1, which no field has as its index, while "_0"
  // is a valid 0.
  const std::vector<std::pair<String, Integer>> cases = {{u"_12", 12}, {u"_0", 0}, {u"_x", -1}, {u"_", -1},
                                                         {u"12", -1}, {u"", -1}};
  for (const auto& [name, index] : cases) EXPECT_EQ(Gen.DecodeFieldIndex(name), index) << name;
}

// ---- Field tests ----

// Columns the store reads plainly are compared and tested for null without its hooks: the
// answers must be those of its own compare and null flags.
TEST_F(SQLGenerator, FieldModifiedComparesExactly) {
  struct TCase {
    const char16_t* Field;
    Variant Old;
    Variant New;
    bool Modified;
  };
  // The pairs lie where a shortcut could go wrong: an empty string or a 0 against a null is a
  // change, two nulls are none, and case and a trailing space count.
  const std::vector<TCase> cases = {
      {u"B", u"x", u"x", false},          {u"B", u"x", u"X", true},           {u"B", Variant(), Variant(), false},
      {u"B", Variant(), u"x", true},      {u"B", u"x", Variant(), true},      {u"B", u"", Variant(), true},
      {u"B", u"x", u"x ", true},          {u"A", 10, 10, false},              {u"A", 10, 11, true},
      {u"A", Variant(), Variant(), false}, {u"A", Variant(), 0, true},         {u"A", 0, Variant(), true},
      {u"A", -1, 1, true}};
  for (const TCase& c : cases) {
    TNxFieldDesc* field = Field(c.Field);
    SCOPED_TRACE(testing::Message() << field->GetName() << ": " << c.Old << " / " << c.New);
    // Makes sure the column takes the direct path. If it did not, the comparisons below would pass
    // without having tested it.
    ASSERT_TRUE(RS.IsPlainRead(field) || RS.IsPlainText(field)) << "read plainly";
    RS.PutFieldAsVariant(field, OldRec, c.Old);
    RS.PutFieldAsVariant(field, NewRec, c.New);
    EXPECT_EQ(Gen.FieldModified(field, &RS, OldRec, NewRec), c.Modified);
    // Asks the record set's own compare the same question, so the expected value is checked
    // against both.
    EXPECT_EQ(RS.CompareFields(OldRec, NewRec, field, TCompareOptions{coOrdinalCompare}, false) != 0, c.Modified);
    // The second argument picks the buffer: true reads the old record, false the new one.
    EXPECT_EQ(Gen.FieldIsNull(field, true), VarIsEmpty(c.Old)) << "the old value null";
    EXPECT_EQ(Gen.FieldIsNull(field, false), VarIsEmpty(c.New)) << "the new value null";
  }
  EXPECT_FALSE(Gen.FieldModified(Field(u"M"), &RS, OldRec, NewRec)) << "a blob without changes";
  // Neither buffer changes here. For a blob the answer comes from the service and not from
  // comparing contents.
  Service().BlobModified = true;
  EXPECT_TRUE(Gen.FieldModified(Field(u"M"), &RS, OldRec, NewRec)) << "the dataset knows of a change";
}

TEST_F(SQLGenerator, CloneHasTheSameClassesAndRecordSet) {
  TShortNameGenerator gen(TSQLGeneratorServiceClass::Of<TTestGeneratorService>());
  gen.SetIRecordSet(&RS);
  // The caller owns the clone, hence the unique_ptr.
  std::unique_ptr<TKySQLGenerator> clone(gen.CloneGenerator());
  // The clone has the class of the generator it was made from, not that of the pointer, so
  // overrides such as MaxIdentLength go along with it.
  EXPECT_TRUE(clone->ClassNameIs(u"TShortNameGenerator"));
  EXPECT_TRUE(clone->GetService()->ClassNameIs(u"TTestGeneratorService"));
  EXPECT_EQ(clone->GetIRecordSet(), &RS);
  EXPECT_EQ(clone->GetICommand(), RS.GetCommand());
}

// ---- Smart fetch ----

TEST_F(SQLGenerator, SmartFetchMetaInfoAndKeys) {
  // A column named otherwise than its field (set before its quoted name is first asked for).
  Field(u"B")->SetActualName(u"BB");
  // The lower-case keywords must come through unchanged: just the list between select and from is
  // replaced.
  RS.KeepOriginalSQL(u"select * from T");
  EXPECT_TEXT(Gen.GenerateSmartFetchKeyOnlySQL({Field(u"B")}), u"select K1, K2, BB AS B from T");

  RS.KeepOriginalSQL(u"SELECT K1, K2, A, B FROM T WHERE A > 0 ORDER BY A");
  // The condition 1=0 lets no row through, so the statement gives its columns without data. The
  // user's condition is bracketed first, as in a quick refresh.
  EXPECT_TEXT(Gen.GenerateSmartFetchMetaInfoSQL(), u"SELECT K1, K2, A, B FROM T WHERE (A > 0) AND (1=0)  ORDER BY A");

  // K2 is a key as well as a prefetched field. The keys are written first, then the prefetched
  // fields not yet named.
  const TFieldDescArray prefetched = {Field(u"A"), Field(u"K2")};
  EXPECT_TEXT(Gen.GenerateSmartFetchKeyOnlySQL(prefetched), u"SELECT K1, K2, A FROM T WHERE A > 0 ORDER BY A")
      << "a prefetched key is selected once";
  // Holds a SELECT and a FROM in the WITH part and again in the subquery, and a comment in the
  // list. The list of the main SELECT alone may be replaced, and its comment goes with it.
  RS.KeepOriginalSQL(u"WITH C AS (SELECT K1 FROM U) SELECT /* all */ * FROM C WHERE EXISTS (SELECT 1 FROM V)");
  EXPECT_TEXT(Gen.GenerateSmartFetchKeyOnlySQL({}),
              u"WITH C AS (SELECT K1 FROM U) SELECT K1, K2 FROM C WHERE EXISTS (SELECT 1 FROM V)");
  // The first has no FROM and the second is no query, so neither has a list that the keys could
  // replace. The answer is an empty text, not an exception.
  for (const char16_t* sql : {u"SELECT 1", u"UPDATE T SET A = 1"}) {
    RS.KeepOriginalSQL(sql);
    EXPECT_TEXT(Gen.GenerateSmartFetchKeyOnlySQL({}), u"") << String(sql);
  }
  RS.SetProp(piKeyFields, u"");
  // Closes the other way to the keys: none are named in the property, and the callback that could
  // supply them finds none.
  RS.SetGetDBKeyList(TGetDBKeyListProc::Function([](const String&, const String&) { return String(); }));
  EXPECT_TEXT(MessageOf([&] { Gen.GenerateSmartFetchKeyOnlySQL({}); }), u"Key fields not found");
}

// Rows fetched by key: the user statement split around its condition, one term per row, the new
// parameters between the user statement's and with the rows' values.
TEST_F(SQLGenerator, SmartFetchDataByKey) {
  const String sql = u"SELECT K1, K2, A FROM T WHERE A > ? GROUP BY K1, K2, A HAVING A <> ?";
  TNxCommand* command = RS.GetCommand();
  TParamDesc* p = command->AddParam();
  p->SetName(u"P");
  TParamDesc* q = command->AddParam();
  q->SetName(u"Q");
  TSmartFetchInfo info;
  // The two markers are the first and the last "?" of the text. One is added because occurrences
  // count from 1, while find counts from 0.
  for (auto [param, pos] : {std::pair{p, Integer(sql.find(u'?') + 1)}, std::pair{q, Integer(sql.rfind(u'?') + 1)}}) {
    auto* item = static_cast<TKyParamInfo*>(info.GetParamsInfo()->Add());
    item->ParamName = param->GetName();
    item->ParamRef = param;
    item->StartPosition = pos;
    item->EndPosition = pos + 1;
  }
  // Splits the statement where the key condition will go: the first part ends in AND, the second
  // begins with GROUP BY. The split needs to be done once; the rows come in with the next call.
  Gen.PrepareSmartFetchDataByKeySQL(sql, &info);
  EXPECT_TEXT(info.SqlBeforeWhere, u"SELECT K1, K2, A FROM T WHERE (A > ?) AND ");
  EXPECT_TEXT(info.SqlAfterWhere, u" GROUP BY K1, K2, A HAVING A <> ?");

  info.KeyFieldDescs = {Field(u"K1"), Field(u"K2")};
  // Takes two rows, starting from the first item. Row 1 has the keys 1 and "a"; row 2 has 2 and a
  // null, so its second term is K2 IS NULL and brings no parameter.
  const String text = Gen.GenerateSmartFetchDataByKeySQL(&info, &Params, RS.GetFirstItem(), 2);
  EXPECT_TEXT(text, u"SELECT K1, K2, A FROM T WHERE (A > ?) AND (((K1=?) AND (K2=?)) OR ((K1=?) AND (K2 IS NULL)))  "
                    u"GROUP BY K1, K2, A HAVING A <> ?");
  String names;
  for (Integer i = 0; i < Params.GetCount(); ++i) {
    TKyParamInfo* item = Params.GetItem(i);
    // Each position must hit a marker in the final text, including those moved by what was
    // inserted before them.
    EXPECT_TEXT(text.substr(std::size_t(item->StartPosition - 1), 1), u"?") << item->ParamName;
    names += item->ParamName + u"@" + IntToStr(item->StartPosition) + u" ";
  }
  // The bracket moves P from 35 to 36, and the whole key condition moves Q from 68 to 126. The new
  // names carry the row, counted from 0, and the field.
  EXPECT_TEXT(names, u"P@36 P_0_K1@49 P_0_K2@60 P_1_K1@72 Q@126 ") << "in text order";
  String commandOrder;
  for (Integer i = 0; i < command->GetParams()->GetCount(); ++i)
    commandOrder += command->GetParams()->GetItem(i)->GetName() + u" ";
  // The markers are nameless, so values reach them by order alone. The command's parameters must
  // therefore follow the text, with the new ones between P and Q.
  EXPECT_TEXT(commandOrder, u"P P_0_K1 P_0_K2 P_1_K1 Q ");
  // Items 1 to 3 are the new parameters, with the values 1 and "a" from the first row and 2 from
  // the second.
  EXPECT_TRUE(VarSameValue(command->GetParams()->GetItem(1)->GetValue(), 1));
  EXPECT_TRUE(VarSameValue(command->GetParams()->GetItem(2)->GetValue(), u"a"));
  EXPECT_TRUE(VarSameValue(command->GetParams()->GetItem(3)->GetValue(), 2));
  EXPECT_EQ(command->GetParams()->GetItem(2)->GetDataType(), dtString);

  // One key field; a statement without a condition gets one; no SELECT is refused.
  TSmartFetchInfo single;
  Gen.PrepareSmartFetchDataByKeySQL(u"SELECT K1 FROM T ORDER BY K1", &single);
  single.KeyFieldDescs = {Field(u"K1")};
  TKyParamsInfo params;
  // Asks for five rows where the record set has two, so two terms are written. With a single key
  // field each term is one comparison and needs no inner AND.
  EXPECT_TEXT(Gen.GenerateSmartFetchDataByKeySQL(&single, &params, RS.GetFirstItem(), 5),
              u"SELECT K1 FROM T\nWHERE ((K1=?) OR (K1=?))  ORDER BY K1")
      << "the chain of two items ends early";
  EXPECT_TEXT(MessageOf([&] { Gen.PrepareSmartFetchDataByKeySQL(u"DELETE FROM T", &single); }),
              u"Only SELECT statement is allowed");
}

}  // namespace
