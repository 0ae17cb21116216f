// Refresh with the position kept by key values (also across a failover), the key fields,
// FindKey, FindNearest and GotoCurrent, filtering and cloned cursors over the scripted engine.
#include <gtest/gtest.h>

#include <algorithm>

#include "KyDataSetFixture.h"
#include "NxMemUtils.h"
#include "PlStringList.h"
#include "PlVarArrays.h"

namespace {

constexpr const char16_t* People = u"SELECT ID, NAME FROM PEOPLE";

// The server knows how many rows the statement has.
class TCountingService : public TScriptedDataSetService {
  PL_CLASS(TCountingService, TScriptedDataSetService)
public:
  explicit TCountingService(TMemDataSet* dataSet) : TScriptedDataSetService(dataSet) {}
  // Differs from the three rows the fixture scripts, so a count tells whether it came from the
  // server or from the rows held.
  Integer GetRecCount() override { return 10; }
};

class TCountingDataSet : public TCustomKyDataSet {
  PL_CLASS(TCountingDataSet, TCustomKyDataSet)
public:
  TDataSetServiceClass GetDataSetServiceClass() const override {
    return TDataSetServiceClass::Of<TCountingService>();
  }
};

// Counts the waits for a background fetch.
class TWaitingRecordSet : public TRecordingRecordSet {
  PL_CLASS(TWaitingRecordSet, TRecordingRecordSet)
public:
  TWaitingRecordSet() = default;
  // Records the call and does not wait; the scripted engine has its rows at once.
  void WaitForFetch() override { ++Waits(); }
  // The counter is static because the connection creates the record sets from their class and a
  // test holds no instance. It keeps its value between tests, so it is set to 0 before measuring.
  static Integer& Waits() {
    static Integer n = 0;
    return n;
  }
};

class TWaitingConnection : public TDataSetConnection {
  PL_CLASS(TWaitingConnection, TDataSetConnection)
public:
  TNxRecordSetClass GetIRecordSetClass() override { return TNxRecordSetClass::Of<TWaitingRecordSet>(); }
};

class KyAccessDataSetRefresh : public KyDataSetTest {
protected:
  // The answer and the SQL are ready, but Ds stays closed, so a test can still choose key fields
  // and fetch size before opening.
  void SetUp() override {
    KyDataSetTest::SetUp();
    AnswerRows({{1, u"Ann"}, {2, u"Bob"}, {3, u"Cid"}});
    Ds.SetConnection(&Conn);
    Ds.GetSQL()->SetText(People);
  }

  struct TRow {
    Integer Id;
    const char16_t* Name;
  };
  // Replaces what the server answers to People from its next execution on. Called between Open()
  // and Refresh(), it plays the part of rows changed by someone else; the rows already held are
  // not touched.
  void AnswerRows(const std::vector<TRow>& rows) {
    TScriptedAnswer answer;
    answer.Columns = {{u"ID", dtInt32}, {u"NAME", dtWideString, 20}};
    for (const TRow& r : rows) answer.Rows.push_back({Variant(r.Id), Variant(r.Name)});
    Server.Answer(People, answer);
  }

  Integer Id() { return Ds.FieldByName(u"ID")->GetAsInteger(); }

  // Declared before Ds and therefore destroyed after it, so the connection outlives the dataset
  // using it.
  TDataSetConnection Conn;
  TScriptedDataSet Ds;
};

TEST_F(KyAccessDataSetRefresh, RefreshComesBackToTheRowOfTheSameKey) {
  Ds.SetKeyFields(u"ID");
  Ds.Open();
  Ds.Last();
  ASSERT_EQ(Id(), 3);
  // Drops the notices of the open, so the comparison below sees the refresh alone.
  TRecordingSQLMonitor::Clear();
  // Row 3 moves from last to first and gets a new name. Keeping the record number would end on
  // Bob; RecNo 1 with Id 3 shows that the key was searched.
  AnswerRows({{3, u"Cy"}, {1, u"Ann"}, {2, u"Bob"}, {4, u"Dan"}});
  Ds.Refresh();
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(Ds.FieldByName(u"NAME")->GetAsString(), u"Cy") << "re-read";
  EXPECT_EQ(Ds.GetRecNo(), 1);
  EXPECT_EQ(Ds.GetRecordCount(), 4);
  EXPECT_EQ(Ds.GetRowsAffected(), -1);
  EXPECT_EQ(Notices(), (std::vector<String>{u"SQLExecute start Refresh: " + String(People),
                                            u"SQLExecute end Refresh: " + String(People)}));

  // The row is gone: the first row.
  Ds.Last();
  AnswerRows({{1, u"Ann"}, {2, u"Bob"}});
  Ds.Refresh();
  EXPECT_EQ(Ds.GetRecNo(), 1);
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(Conn.GetConnectCount(), 0) << "everything fetched: the refresh holds no use";
}

TEST_F(KyAccessDataSetRefresh, WithoutKeyFieldsTheWholeRowIsTheKey) {
  Ds.Open();
  Ds.Next();
  // Bob stays the second row but everything around him changes. The remembered key is the pair 2
  // and Bob, and it is found.
  AnswerRows({{9, u"Zed"}, {2, u"Bob"}});
  Ds.Refresh();
  EXPECT_EQ(Id(), 2);
  // The remembered pair is still 2 and Bob. Row 2 now reads Bobby, so nothing matches and the
  // first row, 9, becomes current.
  AnswerRows({{9, u"Zed"}, {2, u"Bobby"}});
  Ds.Refresh();
  EXPECT_EQ(Id(), 9) << "the name changed, so the row is not found";
}

TEST_F(KyAccessDataSetRefresh, ARefreshInterruptedByFailoverRepeatsAndKeepsThePosition) {
  Ds.SetKeyFields(u"ID");
  // One row per fetch leaves rows outstanding, so the dataset still depends on the connection when
  // the failover comes.
  Ds.SetFetchRows(1);
  Ds.Open();
  Ds.Next();
  Server.Log.clear();
  // The script is static: it interrupts the next two attempts made for clRefresh, and the third
  // goes through.
  TFailOverScript::FailOvers() = 2;
  TFailOverScript::FailOverCause() = clRefresh;
  // Abe pushes Bob from the second row to the third, so the right row can be found by key but not
  // by number.
  AnswerRows({{0, u"Abe"}, {1, u"Ann"}, {2, u"Bob"}});
  Ds.Refresh();
  EXPECT_EQ(std::count_if(Server.Log.begin(), Server.Log.end(), [](const String& e) { return e.starts_with(u"failover"); }),
            2);
  EXPECT_EQ(Id(), 2) << "the key remembered before the first attempt";
  // An interrupted attempt must take its own entry off the operations stack, or the stack would
  // grow with each retry.
  EXPECT_EQ(Conn.GetOperationsStackLen(), 0);
  Ds.Close();
  EXPECT_EQ(Conn.GetConnectCount(), 0) << "each attempt's use is given back";

  // Beyond the bound the refresh fails.
  Ds.Open();
  // One failover more than the retries allowed. The message shows the bound to be 3.
  TFailOverScript::FailOvers() = MaxFailOverRetries + 1;
  EXPECT_EQ(MessageOf([&] { Ds.Refresh(); }), u"The operation failed after 3 reconnects");
  // A refresh that gave up must not keep a use of the connection: closing still brings the count
  // to 0.
  Ds.Close();
  EXPECT_EQ(Conn.GetConnectCount(), 0);
}

TEST_F(KyAccessDataSetRefresh, TheServerCountStandsForRowsNotYetFetched) {
  TCountingDataSet ds;
  ds.SetConnection(&Conn);
  ds.GetSQL()->SetText(People);
  // With one row fetched out of three, the three possible counts differ: 1 held, 3 in the answer,
  // 10 told by the server.
  ds.SetFetchRows(1);
  ds.Open();
  EXPECT_EQ(ds.GetRecordCount(), 1) << "QueryRecCount off: the rows held";
  ds.Close();
  ds.GetOptions()->FQueryRecCount = true;
  ds.Open();
  EXPECT_EQ(ds.GetRecordCount(), 10);
  ds.Refresh();
  EXPECT_EQ(ds.GetRecordCount(), 10);
  // Fetches the rest on the open dataset. The rows held are then the whole result, and their
  // number replaces the server's 10.
  ds.SetFetchAll(true);
  EXPECT_EQ(ds.GetRecordCount(), 3) << "everything fetched: the rows held";
}

TEST_F(KyAccessDataSetRefresh, KeyFieldNamesOnlyWhileOpen) {
  TStringList list;
  list.Add(u"untouched");
  Ds.SetKeyFields(u"NAME;ID");
  // On a closed dataset the list is left as it is, not cleared.
  Ds.GetKeyFieldNames(&list);
  EXPECT_EQ(list.GetCount(), 1);
  Ds.Open();
  // Now the old entry is replaced, not appended to. The names come in the order of KeyFields,
  // although the columns are ID, NAME.
  Ds.GetKeyFieldNames(&list);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetStrings(0), u"NAME");
  EXPECT_EQ(list.GetStrings(1), u"ID");
}

TEST_F(KyAccessDataSetRefresh, FindKeyAndFindNearest) {
  AnswerRows({{10, u"Ann"}, {20, u"Bob"}, {30, u"Cid"}});
  Ds.Open();
  EXPECT_EQ(MessageOf([&] { Ds.FindKey({Variant(20)}); }), u"Key fields required to call FindKey or FindNearest");
  Ds.Close();

  Ds.SetKeyFields(u"ID");
  Ds.Open();
  EXPECT_TRUE(Ds.FindKey({Variant(20)}));
  EXPECT_EQ(Id(), 20);
  EXPECT_FALSE(Ds.FindKey({Variant(25)}));
  EXPECT_EQ(Id(), 20) << "a miss keeps the position";
  // There is no 25, so the next greater key, 30, is taken.
  EXPECT_TRUE(Ds.FindNearest({Variant(25)}));
  EXPECT_EQ(Id(), 30);
  // If the nearest search were still in force, 15 would find 20 and return True.
  EXPECT_FALSE(Ds.FindKey({Variant(15)})) << "FindNearest leaves no option behind";
  Ds.Close();

  Ds.SetKeyFields(u"ID;NAME");
  Ds.Open();
  EXPECT_TRUE(Ds.FindKey({Variant(20), Variant(u"Bob")}));
  EXPECT_EQ(Id(), 20);
  // Row 30 exists, but its name is Cid, not null, so a shortened key does not work as a prefix
  // search.
  EXPECT_FALSE(Ds.FindKey({Variant(30)})) << "the missing name compares as null";
  EXPECT_FALSE(Ds.FindKey({Variant(30), Variant(u"Bob")}));
}

TEST_F(KyAccessDataSetRefresh, ANonBlockingDataSetWaitsForItsFetchBeforeSearching) {
  TWaitingConnection conn;
  TScriptedDataSet ds;
  ds.SetConnection(&conn);
  ds.GetSQL()->SetText(People);
  ds.Open();
  // Reset after the open, so only the waits of Locate are counted here.
  TWaitingRecordSet::Waits() = 0;
  EXPECT_TRUE(ds.Locate(u"ID", 2, TLocateOptions{}));
  EXPECT_EQ(TWaitingRecordSet::Waits(), 0);
  ds.Close();
  ds.SetNonBlocking(true);
  ds.Open();
  EXPECT_TRUE(ds.Locate(u"ID", 2, TLocateOptions{}));
  // The counter still stood at 0, so the second open and its Locate together waited exactly once.
  EXPECT_EQ(TWaitingRecordSet::Waits(), 1);
}

TEST_F(KyAccessDataSetRefresh, GotoCurrentFollowsAnotherDataSetsRow) {
  Ds.SetKeyFields(u"ID");
  Ds.Open();
  TScriptedDataSet other;
  other.SetConnection(&Conn);
  other.GetSQL()->SetText(People);
  other.SetKeyFields(u"ID");
  other.Open();
  other.Last();
  Ds.GotoCurrent(&other);
  EXPECT_EQ(Id(), 3);

  // The new answer reaches other through its refresh, while Ds still holds the rows 1 to 3. Key 7
  // is not among them, and Ds leaves row 3 for the first row.
  AnswerRows({{7, u"Eve"}});
  other.Refresh();
  Ds.GotoCurrent(&other);
  EXPECT_EQ(Id(), 1) << "a key this dataset lacks: the first row";
}

TEST_F(KyAccessDataSetRefresh, FilteringKeepsTheRowWhenItStaysVisible) {
  Ds.SetKeyFields(u"ID");
  Ds.Open();
  Ds.Last();
  // The text has no effect until Filtered is switched on. Row 3 passes the filter, so it has to
  // stay current both when the filter goes on and when it goes off.
  Ds.SetFilterText(u"ID > 1");
  Ds.SetFiltered(true);
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(Ds.GetRecordCount(), 2);
  Ds.SetFiltered(false);
  EXPECT_EQ(Id(), 3);

  // Row 1 fails the condition ID > 1, so it cannot stay current, and the first visible row is 2.
  Ds.First();
  Ds.SetFiltered(true);
  EXPECT_EQ(Id(), 2) << "a row the filter hides: where the filter puts the dataset";
}

TEST_F(KyAccessDataSetRefresh, ACloneSharesTheRowsAndRefusesLocalOrdering) {
  Ds.SetKeyFields(u"ID");
  TScriptedDataSet clone;
  clone.SetConnection(&Conn);
  // A clone works on the rows of its source, so a closed source has nothing to offer and is
  // refused.
  EXPECT_EQ(MessageOf([&] { clone.CloneCursor(&Ds, false); }), u"Cannot perform this operation on a closed dataset");

  Ds.Open();
  clone.CloneCursor(&Ds, false);
  EXPECT_TRUE(clone.GetCloned());
  EXPECT_EQ(clone.GetSQL()->GetText(), Ds.GetSQL()->GetText()) << "the source's settings";
  EXPECT_EQ(clone.GetKeyFields(), u"ID");
  EXPECT_EQ(clone.GetRecordCount(), 3);
  clone.Last();
  // A move in the clone does not move the source. The source follows through GotoCurrent, by the
  // key.
  Ds.GotoCurrent(&clone);
  EXPECT_EQ(Id(), 3);

  clone.SetFilterText(u"ID > 1");
  // Filtering and ordering work on the rows themselves, which a clone shares with its source, so
  // both are refused.
  EXPECT_EQ(MessageOf([&] { clone.SetFiltered(true); }), u"Filter cannot be used with a cloned cursor");
  EXPECT_EQ(MessageOf([&] { clone.SetIndexFieldNames(u"NAME"); }), u"IndexFieldNames cannot be used with a cloned cursor");

  // Keeping its own settings, a clone takes nothing from the source.
  TScriptedDataSet own;
  own.SetConnection(&Conn);
  // The third argument keeps the clone's own settings: its SQL stays empty, yet it shows the
  // source's three rows.
  own.CloneCursor(&Ds, false, true);
  EXPECT_TRUE(own.GetSQL()->GetText().empty());
  EXPECT_EQ(own.GetRecordCount(), 3);
}

TEST_F(KyAccessDataSetRefresh, ANewUpdatingTableIsTakenAtOnce) {
  TScriptedAnswer answer;
  answer.Columns = {{u"ID", dtInt32}, {u"TITLE", dtWideString, 20}};
  answer.Rows = {{Variant(1), Variant(u"Boss")}};
  // Two tables feed the result. PEOPLE is the one updated at first, which makes ID writable and
  // TITLE read-only.
  const String sql = u"SELECT P.ID, D.TITLE FROM PEOPLE P, DEPT D";
  Server.Answer(sql, answer);
  Ds.GetSQL()->SetText(sql);
  Ds.Open();
  ASSERT_FALSE(Ds.FieldByName(u"ID")->GetReadOnly());
  ASSERT_TRUE(Ds.FieldByName(u"TITLE")->GetReadOnly());
  // The read-only flags are worked out again on the open dataset, so both fields swap roles
  // without reopening.
  Ds.SetUpdatingTable(u"DEPT");
  EXPECT_TRUE(Ds.FieldByName(u"ID")->GetReadOnly());
  EXPECT_FALSE(Ds.FieldByName(u"TITLE")->GetReadOnly());
}

}  // namespace

namespace {

// Each kind of argument FindKey takes: a value, nil, or something that is no value, named by its
// index.
TEST(KyAccessFindKeyArguments, EachKindBecomesAValueOrNamesItsIndex) {
  // Too large for 32 bits, so it survives only if the argument is kept as Int64.
  const Int64 big = 1LL << 40;
  struct TCase {
    TKeyArg Arg;
    Variant Expected;
  };
  const std::vector<TCase> values = {
      {TKeyArg(7), Variant(7)},
      {TKeyArg(true), Variant(true)},
      {TKeyArg('x'), Variant(u"x")},
      {TKeyArg(Char(u'\u00e9')), Variant(u"\u00e9")},
      {TKeyArg(2.5), Variant(2.5)},
      {TKeyArg(Currency(1.25)), Variant(Currency(1.25))},
      {TKeyArg(big), Variant(big)},
      {TKeyArg("text"), Variant(u"text")},
      {TKeyArg(u"wide"), Variant(u"wide")},
      {TKeyArg(String(u"str")), Variant(u"str")},
      {TKeyArg(AnsiString("ansi")), Variant(u"ansi")},
      {TKeyArg(Variant(5)), Variant(5)},
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Variant v = values[i].Arg.ToVariant(Integer(i));
    // The type is compared as well, since equality of Variants can convert: 7 as another numeric
    // type would pass the value check.
    EXPECT_EQ(VarType(v), VarType(values[i].Expected)) << i;
    EXPECT_TRUE(VarEqual(v, values[i].Expected)) << i;
  }
  // All three give an unassigned Variant, not a null one.
  for (const TKeyArg& none : {TKeyArg(nullptr), TKeyArg(static_cast<const void*>(nullptr)), TKeyArg(Variant())})
    EXPECT_TRUE(VarIsEmpty(none.ToVariant(0)));

  TStringList object;
  const std::vector<TKeyArg> refused = {TKeyArg(&object), TKeyArg(TStringList::ClassInfo()),
                                        TKeyArg::WideCharPointer(u"p")};
  for (Integer i = 0; i < Integer(refused.size()); ++i)
    EXPECT_EQ(MessageOf([&] { refused[std::size_t(i)].ToVariant(i + 3); }),
              u"Invalid value for field '" + IntToStr(i + 3) + u"'");
}

TEST_F(KyAccessDataSetRefresh, FindKeyConvertsItsArguments) {
  AnswerRows({{10, u"Ann"}, {20, u"Bob"}});
  Ds.SetKeyFields(u"ID;NAME");
  Ds.Open();
  EXPECT_TRUE(Ds.FindKey({20, u"Bob"}));
  EXPECT_EQ(Id(), 20);
  // The argument types need not match the columns: an Int64 finds a 32-bit ID and a narrow string
  // finds a wide one.
  EXPECT_TRUE(Ds.FindKey({Int64(10), "Ann"}));
  EXPECT_EQ(Id(), 10);
  TStringList object;
  // Indexes count from 0, so the second argument is named '1'. Conversion fails before the search,
  // so the position is kept.
  EXPECT_EQ(MessageOf([&] { Ds.FindKey({20, &object}); }), u"Invalid value for field '1'");
  EXPECT_EQ(Id(), 10);
}

// The key values of the current record, also when no dataset field shows a key, and a locate by
// descriptor alone.
TEST_F(KyAccessDataSetRefresh, CurrentKeysAndValuesAndALocateByDescriptor) {
  Ds.SetKeyFields(u"ID");
  // Ds owns the field and frees it. Once a field is created by hand, Open() adds no automatic
  // ones, so ID is in the record set without a field on the dataset.
  auto* name = new TWideStringField(&Ds);
  name->SetFieldName(u"NAME");
  name->SetSize(20);
  name->SetDataSet(&Ds);  // ID is shown by no field
  Ds.Open();
  Ds.Next();
  TFieldDescArray keys;
  std::vector<TField*> fields;
  Variant values;
  Ds.GetCurrentKeysAndValues(keys, fields, values);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0]->GetName(), u"ID");
  // The two lists run in parallel: a key without a field holds nullptr at its index, so fields[i]
  // still belongs to keys[i].
  EXPECT_EQ(fields, std::vector<TField*>{nullptr});
  ASSERT_TRUE(VarIsArray(values));
  EXPECT_EQ(VarArrayHighBound(values, 1), 0) << "an array even for one key";
  EXPECT_EQ(VarArrayGet(values, {0}).AsInteger(), 2);

  Ds.First();
  Variant three = VarArrayCreate({0, 0}, varVariant);
  VarArrayPut(three, Variant(3), {0});
  // With nullptr in place of the field, the column is taken from the descriptor at the same index.
  EXPECT_TRUE(Ds.LocateEx(std::vector<TField*>{nullptr}, keys, three, TLocateExOptions{}));
  EXPECT_EQ(name->GetAsString(), u"Cid");
  // The descriptor still says ID while the field is NAME. Ann can only be found in NAME, so the
  // field decides.
  EXPECT_TRUE(Ds.LocateEx(std::vector<TField*>{name}, keys, VarArrayOf({Variant(u"Ann")}), TLocateExOptions{}))
      << "a field given wins over the descriptor";
  EXPECT_EQ(name->GetAsString(), u"Ann");

  // Without a current record the array keeps its length, every element Unassigned.
  AnswerRows({});
  Ds.Refresh();
  ASSERT_TRUE(Ds.IsEmpty());
  Ds.GetCurrentValues(keys, values);
  ASSERT_TRUE(VarIsArray(values));
  EXPECT_EQ(VarArrayHighBound(values, 1), 0);
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(values, {0})));
  // Without keys the result is unassigned, not an array of length 0, so callers cannot ask for its
  // bounds.
  Ds.GetCurrentValues(TFieldDescArray{}, values);
  EXPECT_TRUE(VarIsEmpty(values));
}

// Without key fields every data field but blobs and objects is a key.
TEST_F(KyAccessDataSetRefresh, WithoutKeysTheDataFieldsButBlobsAreTheKeys) {
  TScriptedAnswer answer;
  answer.Columns = {{u"ID", dtInt32}, {u"NOTE", dtMemo}, {u"NAME", dtWideString, 20}};
  answer.Rows = {{Variant(1), Variant(u"long"), Variant(u"Ann")}};
  Server.Answer(u"SELECT ID, NOTE, NAME FROM PEOPLE", answer);
  Ds.GetSQL()->SetText(u"SELECT ID, NOTE, NAME FROM PEOPLE");
  Ds.Open();
  TFieldDescArray keys;
  std::vector<TField*> fields;
  Ds.GetCurrentKeys(keys, fields);
  // NOTE is a memo and is left out, so NAME, the third column, becomes the second key, and its
  // field sits at index 1 as well.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0]->GetName(), u"ID");
  EXPECT_EQ(keys[1]->GetName(), u"NAME");
  EXPECT_EQ(fields[1], Ds.FieldByName(u"NAME"));
}

TEST_F(KyAccessDataSetRefresh, QuoteNameQuotesWhereNeededOrAlways) {
  EXPECT_EQ(Ds.QuoteName(u"PEOPLE"), u"PEOPLE");
  EXPECT_EQ(Ds.QuoteName(u"two words"), u"\"two words\"");
  // PEOPLE needs no quotes, so it stays bare until this option forces them; a name with a space is
  // quoted without it.
  Ds.GetOptions()->SetQuoteNames(true);
  EXPECT_EQ(Ds.QuoteName(u"PEOPLE"), u"\"PEOPLE\"");
  // Covers both states: without a record set the dataset must answer nullptr, with one it must
  // pass on the record set's own table list.
  EXPECT_EQ(Ds.GetTablesInfo(), Ds.GetIRecordSet() ? Ds.GetIRecordSet()->GetTablesInfo() : nullptr);
}

}  // namespace
