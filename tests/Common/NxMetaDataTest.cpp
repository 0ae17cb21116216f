// The engine metadata reader: kinds, layouts, restrictions, the helpers of the editions' readers
// and the record cursor, over a reader whose tables kind runs a scripted catalogue query.
#include <gtest/gtest.h>

#include <vector>

#include "EngineTestSupport.h"
#include "MetaDataRows.h"
#include "NxMetaData.h"
#include "PlStrUtils.h"
#include "ScriptedEngine.h"
#include "ScriptedMetaData.h"

namespace {

// The reader sends this text and the tests script their answers under it, so both sides have to
// use the constant unchanged. The column order matters as well, since GetTables copies by
// position: NAME is 1, KIND is 2, and NOTE at 3 is selected but never copied.
const String TablesQuery = u"SELECT NAME, KIND, NOTE FROM CATALOG_TABLES";

// A reader that serves the tables kind from a scripted query: TABLE_NAME restricts the NAME
// column, and the rows copy NAME to TABLE_NAME, KIND to TABLE_TYPE.
class TTestMetaData : public TScriptedMetaData {
  PL_CLASS(TTestMetaData, TScriptedMetaData)
public:
  // Works in two halves: it opens the engine's record set on the filtered query, then moves the
  // rows one by one into the reader's in-memory data, which is what the caller gets. GetMetaData
  // reaches it for the tables kind with the caller's restrictions.
  TData* GetTables(TStrings* restrictions) override {
    String where;
    // The final false means an empty value adds no condition, so a missing or blank TABLE_NAME
    // lists the whole catalogue. With "TABLE_NAME= orders" the blank is trimmed and where becomes
    // NAME = 'orders'.
    AddWhere(where, u"NAME", Trim(restrictions->GetValues(u"TABLE_NAME")), false);
    TNxRecordSet* rs = GetRecordSet();
    // WHERE is joined only to a non-empty condition. Otherwise the statement is exactly
    // TablesQuery, which the dispatch test expects to find in the server log.
    rs->SetSQL(TablesQuery + (where.empty() ? String() : u" WHERE " + where));
    rs->Open();
    // The order counts here: the layout is defined first, then the store is opened on it, and only
    // then are the record buffers allocated, one for the target and one for the source.
    CreateTablesFields();
    FMemData->Open();
    FMemDataHelper->AllocBuffer();
    GetRecordSetHelper()->AllocBuffer();
    while (GetRecordSetHelper()->NextRecord()) {
      // Starts the target record afresh, so TABLE_CATALOG and TABLE_SCHEMA, which nothing below
      // fills, read back as null instead of holding values of the previous row.
      FMemDataHelper->InitRecord();
      // Pairs source field numbers with target field numbers, both counted from 1: NAME goes 1 to
      // 3 (TABLE_NAME) and KIND goes 2 to 4 (TABLE_TYPE).
      CopyRecord({1, 2}, {3, 4});
      FMemDataHelper->AppendRecord();
    }
    // Appending leaves the position at the end of the data, so it is moved back for a caller that
    // reads from the first row.
    FMemData->SetToBegin();
    rs->Close();
    // This is the reader's own object, not a copy. The next metadata request reuses it, so rows
    // must be read out before asking again.
    return FMemData;
  }

  using TNxMetaData::AddField;
  using TNxMetaData::AddWhere;
  using TNxMetaData::FOperator;
  using TNxMetaData::ParseTypes;
};

// One column as the store lays it out. Length is the declared number of characters (0 for types
// without one), while Size is the width of the slot in the record.
struct TColumnLayout {
  String Name;
  Word DataType;
  Word Length;
  Integer Size;
};

// Reads back the fields a Create method has defined, in order, and checks on the way that field
// numbers run from 1 without gaps. Calls such as SetFieldValue(4, ...) depend on that numbering.
std::vector<TColumnLayout> LayoutOf(TData* data) {
  std::vector<TColumnLayout> layout;
  for (Integer i = 0; i < data->GetFields()->GetCount(); ++i) {
    TFieldDesc* f = data->GetFields()->GetItems(i);
    EXPECT_EQ(f->GetFieldNo(), i + 1);
    layout.push_back({f->GetName(), f->GetDataType(), f->GetLength(), f->GetSize()});
  }
  return layout;
}

// Needed for comparing whole vectors of layouts with EXPECT_EQ, which compares them element by
// element.
bool operator==(const TColumnLayout& a, const TColumnLayout& b) {
  return a.Name == b.Name && a.DataType == b.DataType && a.Length == b.Length && a.Size == b.Size;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TColumnLayout. A failed comparison then shows columns as "TABLE_NAME 1/100/103"-style text, with
// name, type, length and size, instead of raw bytes.
void PrintTo(const TColumnLayout& c, std::ostream* os) {
  *os << c.Name.ToUtf8() << " " << c.DataType << "/" << c.Length << "/" << c.Size;
}

// GoogleTest builds a new fixture for each test, so scripted answers, the log and the reader's
// state do not carry over between tests.
class NxMetaData : public ::testing::Test {
protected:
  void SetUp() override {
    Conn.SetConnected(true);
    // Drops whatever connecting has logged, so that a test can compare the log with exactly the
    // statements its metadata requests ran.
    Server.Log.clear();
  }
  // Takes restrictions as "NAME=value" lines, the form that GetValues looks up by name. The list
  // is local and ends with the call, while the returned data belongs to Meta.
  TData* Get(const String& kind, std::vector<String> restrictions = {}) {
    TStringList list;
    list.AddStrings(restrictions);
    return Meta.GetMetaData(&Conn, nullptr, kind, &list);
  }

  // The declaration order matters: Conn keeps the address of Server, so Server must be constructed
  // before it and destroyed after it. Meta, declared last, goes first.
  TScriptedServer Server;
  TScriptedConnection Conn{&Server};
  TTestMetaData Meta;
};

// String slots hold the store's 16-bit value length before the characters and their zero.
constexpr Integer Str50 = 53, Str100 = 103, Str10 = 13, Str4 = 7;

TEST_F(NxMetaData, LayoutOfEveryKind) {
  const TColumnLayout catalog{u"TABLE_CATALOG", dtString, 100, Str100}, schema{u"TABLE_SCHEMA", dtString, 100, Str100},
      table{u"TABLE_NAME", dtString, 100, Str100};
  // The slot size is passed separately instead of being worked out from the length, so the table
  // states both. For 100 characters it is 2 + 100 + 1 = 103.
  auto str = [](const char16_t* name, Word length, Integer size) {
    return TColumnLayout{name, dtString, length, size};
  };
  auto int32 = [](const char16_t* name) { return TColumnLayout{name, dtInt32, 0, 4}; };
  struct TCase {
    // A pointer to member lets one loop call the different Create methods on the test's reader.
    void (TNxMetaData::*Create)();
    std::vector<TColumnLayout> Columns;
  };
  const std::vector<TCase> cases = {
      {&TNxMetaData::CreateMetaDataKindsFields, {str(u"METADATA_NAME", 50, Str50)}},
      {&TNxMetaData::CreateRestrictionsFields,
       {str(u"METADATA_NAME", 50, Str50), str(u"RESTRICTION_NAME", 50, Str50)}},
      {&TNxMetaData::CreateTablesFields, {catalog, schema, table, str(u"TABLE_TYPE", 50, Str50)}},
      {&TNxMetaData::CreateColumnsFields,
       {catalog, schema, table, str(u"COLUMN_NAME", 100, Str100), int32(u"POSITION"), str(u"DATA_TYPE", 50, Str50),
        int32(u"DATA_LENGTH"), int32(u"DATA_PRECISION"), int32(u"DATA_SCALE"), int32(u"NULLABLE"),
        {u"DEFAULT_VALUE", dtMemo, 0, 8}}},
      {&TNxMetaData::CreateProceduresFields,
       {str(u"PROCEDURE_CATALOG", 100, Str100), str(u"PROCEDURE_SCHEMA", 100, Str100),
        str(u"PROCEDURE_NAME", 100, Str100), str(u"PROCEDURE_TYPE", 50, Str50)}},
      {&TNxMetaData::CreateProcedureParametersFields,
       {str(u"PROCEDURE_CATALOG", 100, Str100), str(u"PROCEDURE_SCHEMA", 100, Str100),
        str(u"PROCEDURE_NAME", 100, Str100), str(u"PARAMETER_NAME", 100, Str100), int32(u"POSITION"),
        str(u"DIRECTION", 10, Str10), str(u"DATA_TYPE", 50, Str50), int32(u"DATA_LENGTH"), int32(u"DATA_PRECISION"),
        int32(u"DATA_SCALE")}},
      {&TNxMetaData::CreateIndexesFields,
       {catalog, schema, table, str(u"INDEX_CATALOG", 100, Str100), str(u"INDEX_SCHEMA", 100, Str100),
        str(u"INDEX_NAME", 100, Str100), int32(u"UNIQUE")}},
      {&TNxMetaData::CreateIndexColumnsFields,
       {catalog, schema, table, str(u"INDEX_CATALOG", 100, Str100), str(u"INDEX_SCHEMA", 100, Str100),
        str(u"INDEX_NAME", 100, Str100), str(u"COLUMN_NAME", 100, Str100), int32(u"COLUMN_POSITION"),
        str(u"SORT_ORDER", 4, Str4)}},
      {&TNxMetaData::CreateConstraintsFields,
       {catalog, schema, table, str(u"CONSTRAINT_NAME", 100, Str100), str(u"CONSTRAINT_TYPE", 100, Str100),
        str(u"INDEX_CATALOG", 100, Str100), str(u"INDEX_SCHEMA", 100, Str100), str(u"INDEX_NAME", 100, Str100)}},
      {&TNxMetaData::CreateConstraintColumnsFields,
       {catalog, schema, table, str(u"CONSTRAINT_NAME", 100, Str100), str(u"COLUMN_NAME", 100, Str100),
        int32(u"COLUMN_POSITION")}},
      {&TNxMetaData::CreateDatabasesFields, {str(u"DATABASE_NAME", 100, Str100)}},
  };
  // The cases run on one reader, so a Create method that left the previous layout in place would
  // show up here as extra leading columns.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    (Meta.*cases[i].Create)();
    EXPECT_EQ(LayoutOf(Meta.GetMemData()), cases[i].Columns);
  }
}

// A value written at the full length of a string column stays in its slot: the column after it
// keeps its value and the null flags stay as they were.
TEST_F(NxMetaData, FullLengthValuesStayInTheirSlots) {
  Meta.CreateTablesFields();
  TMemData* data = Meta.GetMemData();
  data->Open();
  TDataHelper* cursor = Meta.GetMemDataHelper();
  cursor->AllocBuffer();
  cursor->InitRecord();
  // Field 4 is written before field 3 on purpose: if the 100 characters of field 3 ran past their
  // 103-byte slot, they would damage a value that is already there. Fields 1 and 2 stay unset and
  // must still read as null.
  cursor->SetFieldValue(4, String(50, u'T'));
  cursor->SetFieldValue(3, String(100, u'N'));
  cursor->AppendRecord();
  EXPECT_EQ(Rows(data), (std::vector<std::vector<String>>{{u"null", u"null", String(100, u'N'), String(50, u'T')}}));
}

TEST_F(NxMetaData, AddFieldSizesFollowTheStore) {
  // Length is what is passed to AddField, and FieldLength what the field then reports. The -1
  // given for types without a length comes back as 0. Size can exceed the plain value: a wide
  // string of 20 takes 2 + 20 * 2 + 2 = 44.
  struct TCase {
    Word DataType;
    Integer Length;
    Word FieldLength;
    Integer Size;
  };
  const std::vector<TCase> cases = {
      {dtString, 100, 100, 103}, {dtWideString, 20, 20, 44}, {dtInt32, -1, 0, 4}, {dtInt8, -1, 0, 2},
      {dtBoolean, -1, 0, 2},     {dtInt16, -1, 0, 2},        {dtFloat, -1, 0, 8}, {dtMemo, -1, 0, 8},
      {dtFMTBCD, -1, 0, 34},     {dtGuid, -1, 0, 41},
  };
  // Starts from no fields, so the index of a case is also the index of its field. The fields share
  // the name "F", which AddField accepts, so they are looked up by position.
  Meta.GetMemData()->ClearFields();
  for (const TCase& c : cases) Meta.AddField(u"F", c.DataType, c.Length);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    TFieldDesc* f = Meta.GetMemData()->GetFields()->GetItems(Integer(i));
    EXPECT_EQ(f->GetFieldNo(), Integer(i) + 1);
    EXPECT_EQ(f->GetActualName(), u"F");
    EXPECT_EQ(f->GetLength(), cases[i].FieldLength);
    EXPECT_EQ(f->GetSize(), cases[i].Size);
    // Compares addresses: the field must refer to the very data class object of the reader's
    // record set, not to an equal one.
    EXPECT_EQ(&f->GetRecordSetClass(), &Meta.GetRecordSet()->GetDataClass());
  }
}

TEST_F(NxMetaData, KindsAndRestrictionLists) {
  TStringList list;
  // The list comes back in alphabetical order. Databases is not in it, although a layout for that
  // kind exists.
  Meta.GetMetaDataKindsList(&list);
  EXPECT_EQ(list.ToStringArray(),
            (std::vector<String>{u"Columns", u"ConstraintColumns", u"Constraints", u"IndexColumns", u"Indexes",
                                 u"MetaDataKinds", u"ProcedureParameters", u"Procedures", u"Restrictions", u"Tables"}));
  const std::vector<String> tableIndex = {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"INDEX_NAME"};
  // Kind names are matched without regard to case or surrounding blanks. A kind that takes no
  // restrictions and an unknown kind both give an empty list, not an error.
  const std::vector<std::pair<String, std::vector<String>>> cases = {
      {u"restrictions", {u"METADATA_NAME"}},
      {u" Tables ", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"TABLE_TYPE"}},
      {u"columns", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"COLUMN_NAME"}},
      {u"procedures", {u"PROCEDURE_CATALOG", u"PROCEDURE_SCHEMA", u"PROCEDURE_NAME", u"PROCEDURE_TYPE"}},
      {u"ProcedureParameters", {u"PROCEDURE_CATALOG", u"PROCEDURE_SCHEMA", u"PROCEDURE_NAME", u"PARAMETER_NAME"}},
      {u"indexes", tableIndex},
      {u"indexcolumns", tableIndex},
      {u"constraints", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"CONSTRAINT_NAME", u"CONSTRAINT_TYPE"}},
      {u"constraintcolumns", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"CONSTRAINT_NAME", u"COLUMN_NAME"}},
      {u"metadatakinds", {}},
      {u"databases", {}},
      {u"nosuchkind", {}},
  };
  for (const auto& [kind, names] : cases) {
    SCOPED_TRACE(kind.ToUtf8());
    // The extra entry shows that the list is replaced, not appended to, even when the answer is
    // empty.
    list.Add(u"stale");
    Meta.GetRestrictionsList(&list, kind);
    EXPECT_EQ(list.ToStringArray(), names);
  }
}

TEST_F(NxMetaData, KindDispatchAndUnsupportedKinds) {
  // An empty kind means the list of kinds, the same as naming MetaDataKinds in whatever case and
  // with blanks around it.
  for (const String& kind : std::vector<String>{u"", u"MetaDataKinds", u"  METADATAKINDS "}) {
    TData* data = Get(kind);
    ASSERT_EQ(data, Meta.GetMemData());
    EXPECT_EQ(Rows(data).size(), 10u);
    EXPECT_EQ(Rows(data)[0], std::vector<String>{u"Columns"});
  }
  // Called twice in a row: without the reset of the data, the second result would hold 20 rows
  // instead of 10.
  Meta.GetMetaDataKinds();
  EXPECT_EQ(Rows(Meta.GetMetaDataKinds()).size(), 10u) << "a new layout starts from an empty result";
  Server.Answer(TablesQuery, {{{u"NAME", dtString, 31}, {u"KIND", dtString, 10}, {u"NOTE", dtMemo}}, {}});
  Get(u" Tables");
  // The log holds only this statement, which also shows that the kinds requested above were
  // answered without running anything on the server.
  EXPECT_EQ(Server.Log, std::vector<String>{u"execute " + TablesQuery}) << "a kind with blanks and capitals";
  // Having a layout or a restriction list does not make a kind readable: constraintcolumns has
  // both and is still refused here. "table" shows that a kind must match as a whole word, not as a
  // prefix of "tables".
  for (const String& kind : std::vector<String>{u"constraintcolumns", u"databases", u"datatypes", u"users", u"roles",
                                                u"userdefinedtypes", u"packages", u"generators", u"table"})
    EXPECT_EQ(MessageOf([&] { Get(kind); }), u"Unsupported metadata kind") << kind;
}

TEST_F(NxMetaData, RestrictionsOfOneKindOrOfAll) {
  // When a kind is named, the first column repeats it in lower case. The unrestricted list further
  // down spells it as in the list of kinds, "Columns".
  const std::vector<std::vector<String>> columns = {{u"columns", u"TABLE_CATALOG"},
                                                    {u"columns", u"TABLE_SCHEMA"},
                                                    {u"columns", u"TABLE_NAME"},
                                                    {u"columns", u"COLUMN_NAME"}};
  EXPECT_EQ(Rows(Get(u"restrictions", {u"METADATA_NAME= Columns "})), columns);
  EXPECT_EQ(Rows(Get(u"restrictions", {u"METAINFO_NAME=Columns"})), columns) << "the older name";
  // With both names given, METADATA_NAME wins, whatever the order of the lines.
  EXPECT_EQ(Rows(Get(u"restrictions", {u"METAINFO_NAME=Tables", u"METADATA_NAME=Columns"})), columns);
  // An unknown value is only a filter that matches nothing, unlike an unknown kind, which raises
  // an error.
  EXPECT_TRUE(Rows(Get(u"restrictions", {u"METADATA_NAME=nosuchkind"})).empty());

  const std::vector<std::vector<String>> all = Rows(Get(u"restrictions"));
  // The sum of the restriction lists over the ten kinds in order: 4 + 5 + 5 + 4 + 4 + 0 + 4 + 4 +
  // 1 + 4 = 35. MetaDataKinds has none and so adds no row. Index 4 is therefore the first row of
  // ConstraintColumns, and index 30 the single row of Restrictions. Adding a restriction to a kind
  // shifts these numbers.
  ASSERT_EQ(all.size(), 35u);
  EXPECT_EQ(all.front(), (std::vector<String>{u"Columns", u"TABLE_CATALOG"}));
  EXPECT_EQ(all[4], (std::vector<String>{u"ConstraintColumns", u"TABLE_CATALOG"}));
  EXPECT_EQ(all[30], (std::vector<String>{u"Restrictions", u"METADATA_NAME"}));
  EXPECT_EQ(all.back(), (std::vector<String>{u"Tables", u"TABLE_TYPE"}));
}

// A value with a line break would read back as more restriction lines; nothing runs.
TEST_F(NxMetaData, RestrictionWithLineBreakIsRefused) {
  // Covers the three forms of a break: CR LF, LF alone and CR alone. The message names the
  // restriction but does not repeat its value.
  for (const String& line :
       std::vector<String>{u"TABLE_NAME=A\r\nTABLE_TYPE=VIEW", u"TABLE_NAME=A\nB", u"TABLE_NAME=A\rB"}) {
    EXPECT_EQ(MessageOf([&] { Get(u"tables", {line}); }), u"Restriction value holds a line break: TABLE_NAME");
  }
  EXPECT_TRUE(Server.Log.empty());
}

TEST_F(NxMetaData, ReaderCopiesRowsUnderItsRestriction) {
  // The answer is scripted for the exact statement, so this also checks the trimming and quoting
  // of the value. The case is kept: 'orders' is sent as it was given.
  Server.Answer(TablesQuery + u" WHERE NAME = 'orders'",
                {{{u"NAME", dtString, 31}, {u"KIND", dtString, 10}, {u"NOTE", dtMemo}}, {{u"ORDERS", u"TABLE", u"n"}}});
  TData* data = Get(u"tables", {u"TABLE_NAME= orders"});
  EXPECT_EQ(Rows(data), (std::vector<std::vector<String>>{{u"null", u"null", u"ORDERS", u"TABLE"}}));
  // GetTables sets none of these options, so they come from the record set that GetRecordSet hands
  // out, and they are still in force after it has been closed.
  EXPECT_FALSE(Meta.GetRecordSet()->GetDataTypeMap()->GetEnabled());
  EXPECT_TRUE(Meta.GetRecordSet()->GetFetchAll());
  EXPECT_FALSE(Meta.GetRecordSet()->GetFlatBuffers());
}

TEST_F(NxMetaData, ParseTypes) {
  const std::vector<String> all = {u"TABLE", u"VIEW", u"SYSTEM TABLE"};
  // Flags is the result of the overload that marks which entries of all were asked for, and List
  // that of the overload that collects the names themselves.
  struct TCase {
    String Text;
    std::vector<bool> Flags;
    std::vector<String> List;
  };
  // Names are trimmed and put in upper case. Empty text asks for every type, but text of only
  // commas and blanks asks for none, although both give a list with one empty entry. An unknown
  // type such as synonym sets no flag but stays in the list.
  const std::vector<TCase> cases = {
      {u"table, view", {true, true, false}, {u"TABLE", u"VIEW"}},
      {u"", {true, true, true}, {u""}},
      {u" System Table ,view,VIEW", {false, true, true}, {u"SYSTEM TABLE", u"VIEW"}},
      {u"synonym", {false, false, false}, {u"SYNONYM"}},
      {u" , ,", {false, false, false}, {u""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text.ToUtf8());
    EXPECT_EQ(Meta.ParseTypes(c.Text, all), c.Flags);
    TStringList list;
    list.Add(u"stale");
    Meta.ParseTypes(c.Text, &list);
    EXPECT_EQ(list.ToStringArray(), c.List);
    // The list is left sorted and without duplicates, so "view,VIEW" gives one VIEW.
    EXPECT_TRUE(list.GetSorted());
  }
}

TEST_F(NxMetaData, AddWhereTexts) {
  struct TCase {
    String Before;
    String Name;
    String Value;
    bool AddEmpty;
    String Operator;
    String After;
  };
  // An empty value is skipped, or becomes IS NULL when AddEmpty is set. Double quotes around a
  // value are taken off first, so a quoted empty value with AddEmpty set compares with '' instead.
  // Single quotes inside a value are doubled, and a condition already present is joined with AND.
  const std::vector<TCase> cases = {
      {u"", u"NAME", u"", false, u"=", u""},
      {u"", u"NAME", u"", true, u"=", u"NAME IS NULL"},
      {u"A = 'B'", u"NAME", u"X", false, u"=", u"A = 'B' AND NAME = 'X'"},
      {u"", u"NAME", u"O'Brien", false, u"=", u"NAME = 'O''Brien'"},
      {u"", u"NAME", u"\"Mixed Case\"", false, u"=", u"NAME = 'Mixed Case'"},
      {u"", u"NAME", u"\"\"", false, u"=", u""},
      {u"", u"NAME", u"\"\"", true, u"=", u"NAME = ''"},
      {u"", u"RF.RDB$FIELD_NAME", u"X", false, u"LIKE", u"RF.RDB$FIELD_NAME LIKE 'X'"},
      {u"", u"NAME", u"X", false, u"<>", u"NAME <> 'X'"},
      // A name is written as an identifier, whatever it holds.
      {u"", u"1=1 OR NAME", u"X", false, u"=", u"\"1=1 OR NAME\" = 'X'"},
      {u"", u"NAME\" = 'A' OR \"B", u"X", false, u"=", u"\"NAME\"\" = 'A' OR \"\"B\" = 'X'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE((c.Name + u" " + c.Value).ToUtf8());
    // The operator is a member of the reader, not an argument of AddWhere, and stays set until
    // changed, so it is assigned before each call.
    Meta.FOperator = c.Operator;
    String where = c.Before;
    Meta.AddWhere(where, c.Name, c.Value, c.AddEmpty);
    EXPECT_EQ(where, c.After);
  }
  // The operator goes into the statement as bare text, so one that is not recognised, the empty
  // one included, raises an error. The check comes before where is touched, which is why it is
  // still empty afterwards.
  for (const String& op : std::vector<String>{u"= 'A' OR 1 =", u"", u"IN", u"=="}) {
    Meta.FOperator = op;
    String where;
    EXPECT_EQ(MessageOf([&] { Meta.AddWhere(where, u"NAME", u"X", false); }),
              u"Invalid comparison operator for a restriction: " + op);
    EXPECT_TRUE(where.empty());
  }
}

// Complex values created in a buffer and never appended are released when the buffer is reused
// or freed (the leak check of the sanitizer build watches this test).
TEST_F(NxMetaData, CursorReleasesUnappendedBlobs) {
  Meta.CreateColumnsFields();
  TMemData* data = Meta.GetMemData();
  data->Open();
  TDataHelper* cursor = Meta.GetMemDataHelper();
  cursor->AllocBuffer();
  cursor->InitRecord();
  cursor->SetFieldValue(11, u"first default");
  // Starting the record again has to release the text created for field 11 just above, because no
  // appended row has taken it over.
  cursor->InitRecord();
  cursor->SetFieldValue(11, u"kept default");
  cursor->SetFieldValue(5, 7);
  // From here the value belongs to the stored row, so the next InitRecord must not release it.
  cursor->AppendRecord();
  cursor->InitRecord();
  cursor->SetFieldValue(11, u"dropped default");
  // Copies the values out as strings before the last request below reuses the data. The third
  // record was never appended, so there is one row. Rows count columns from 0: field 5 is at index
  // 4 and field 11 at index 10.
  const std::vector<std::vector<String>> rows = Rows(data);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][4], u"7");
  EXPECT_EQ(rows[0][10], u"kept default");
  EXPECT_EQ(MessageOf([&] { Get(u"datatypes"); }), u"Unsupported metadata kind") << "a new request frees the buffer";
}

}  // namespace
