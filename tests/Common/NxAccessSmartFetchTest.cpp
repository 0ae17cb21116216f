// Smart fetch of the engine record set over the scripted engine, whose server answers by the
// generated statements: the open that fetches keys only, rows fetched by key when a field that
// did not come with the keys is read, rows deleted on the server, the live block and the
// reference counts by which copies of a record keep its values.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "EngineRecordSetFixture.h"
#include "KyDataSetFixture.h"
#include "KySQLGenerator.h"
#include "PlDataLinks.h"
#include "PlNumText.h"

#define EXPECT_TEXT(actual, expected) EXPECT_EQ(String(actual).ToUtf8(), String(expected).ToUtf8())

namespace {

class TSmartFetchTestService : public TSQLGeneratorService {
  PL_CLASS(TSmartFetchTestService, TSQLGeneratorService)
public:
  Pointer GetOldRecBuf() override { return nullptr; }
  Pointer GetNewRecBuf() override { return nullptr; }
  String BaseSQL() override { return String(); }
  String FinalSQL() override { return String(); }
  String FilterSQL() override { return String(); }
};

// A command that records the statements it prepares, as an edition prepares them: only a
// command that is not prepared yet.
class TPreparingCommand : public TScriptedCommand {
  PL_CLASS(TPreparingCommand, TScriptedCommand)
public:
  void Prepare() override {
    if (!GetPrepared()) Prepared.push_back(FSQL);
    TScriptedCommand::Prepare();
  }
  std::vector<String> Prepared;
};

// The record set with the per-item state a test reads.
class TSmartRecordSet : public TScriptedRecordSet {
  PL_CLASS(TSmartRecordSet, TScriptedRecordSet)
public:
  void CreateCommand() override { SetCommand(new TPreparingCommand); }
  std::vector<String>& Prepared() { return static_cast<TPreparingCommand*>(GetCommand())->Prepared; }
  // The item of record number `no` (from 1) in list order.
  PItemHeader Item(Integer no) {
    PItemHeader item = FirstItem;
    for (Integer i = 1; i < no && item; ++i) item = item->GetNext();
    return item;
  }
  Byte State(Integer no) { return GetFetchedStatus(Item(no)->Record()); }
  Cardinal RefCount(Integer no) { return GetRefCount(GetRefCountInd(Item(no)->Record())); }
  // The raw string-heap pointer of an ExtString field of an item, read without fetching.
  Pointer Slot(Integer no, const String& field) {
    return Marshal::ReadIntPtr(Item(no)->Record(), FieldByName(field)->GetDataOffset());
  }
};

const String kSql = u"SELECT ID, NAME, NOTE FROM T";
const String kMetaSql = u"SELECT ID, NAME, NOTE FROM T\nWHERE 1=0 ";
const String kKeysSql = u"SELECT ID FROM T";

// "((ID=?) OR (ID=?))" for two rows, inside the user statement.
String ByKeySql(Integer rows, const String& before = kSql + u"\nWHERE ", const String& after = u" ") {
  String cond;
  for (Integer i = 0; i < rows; ++i) cond += (i > 0 ? u" OR " : u"") + String(u"(ID=?)");
  return before + u"(" + cond + u")" + after;
}

class SmartFetch : public ::testing::Test {
protected:
  void SetUp() override {
    Conn.SetConnected(true);
    RS.SetConnection(&Conn);
    Gen.SetIRecordSet(&RS);
    RS.SetSQLGenerator(&Gen);
    RS.SetProp(piKeyFields, u"ID");
    RS.SetSmartFetchState(sfMetaInfo);
    // A new field list drops the cached key fields, as the dataset service has it done.
    RS.SetOnFieldsChanged(TOnFieldsChanged::Bind(this, &SmartFetch::FieldsChanged));
    for (Integer id = 1; id <= 5; ++id) Table[id] = {u"n" + IntToStr(id), u"note " + IntToStr(id)};
    Server.Log.clear();
  }
  void TearDown() override {
    for (Pointer buf : {Buf, Copy})
      if (buf) RS.FreeRecBuf(buf);
  }

  std::vector<TScriptedColumn> Columns() const {
    return {{u"ID", dtInt32}, {u"NAME", dtString, 10}, {u"NOTE", dtExtString, 20}};
  }
  // The statements of the open over the ids of Table; with NAME prefetched it comes with them.
  void ScriptOpen(bool nameFetched = false) {
    Server.Answer(kMetaSql, {Columns(), {}});
    TScriptedAnswer keys{{{u"ID", dtInt32}}, {}};
    if (nameFetched) keys.Columns.push_back({u"NAME", dtString, 10});
    for (const auto& [id, row] : Table) {
      keys.Rows.push_back({id});
      if (nameFetched) keys.Rows.back().push_back(row[0]);
    }
    Server.Answer(nameFetched ? u"SELECT ID, NAME FROM T" : kKeysSql, keys);
  }
  // What the server answers to the by-key statement for these ids: the rows Table still has.
  void ScriptWindow(const std::vector<Integer>& ids) {
    TScriptedAnswer answer{Columns(), {}};
    for (Integer id : ids)
      if (auto it = Table.find(id); it != Table.end()) answer.Rows.push_back({id, it->second[0], it->second[1]});
    Server.Answer(ByKeySql(Integer(ids.size())), answer);
  }
  void Open(Integer fetchRows, const String& sql = kSql) {
    RS.SetProp(piFetchRows, fetchRows);
    RS.SetSQL(sql);
    RS.Open();
    if (!Buf) RS.AllocRecBuf(Buf);
    if (!Copy) RS.AllocRecBuf(Copy);
  }
  // Moves to record `no` (from 1) and copies it into Buf, which holds it as a dataset buffer
  // does when `hold` is set.
  void MoveTo(Integer no, bool hold = false) {
    if (BufHeld) Drop(Buf);
    RS.SetToBegin();
    for (Integer i = 0; i < no; ++i) RS.GetNextRecord(Buf);
    if (hold) Hold(Buf);
  }
  // A dataset takes and gives back the references of the records its buffers show.
  void Hold(Pointer rec) {
    RS.AddRef(rec);
    if (rec == Buf) BufHeld = true;
  }
  void Drop(Pointer rec) {
    RS.ReleaseRef(rec, false, true);
    if (rec == Buf) BufHeld = false;
  }
  Variant Read(Pointer rec, const String& field) {
    Variant v;
    RS.GetFieldAsVariant(RS.FieldByName(field), rec, v);
    return v;
  }
  // The statements executed since the log was last taken.
  std::vector<String> TakeLog() {
    std::vector<String> log;
    log.swap(Server.Log);
    return log;
  }
  // The values of the command's by-key parameters, in order.
  std::vector<Integer> KeyParams() {
    std::vector<Integer> values;
    TParamDescs* params = RS.GetCommand()->GetParams();
    for (Integer i = 0; i < params->GetCount(); ++i)
      if (params->GetItem(i)->GetName().find(u"_ID") != String::npos) values.push_back(params->GetItem(i)->GetValue().AsInteger());
    return values;
  }

  TScriptedServer Server;
  TScriptedConnection Conn{&Server};
  TSmartRecordSet RS;
  TKySQLGenerator Gen{TSQLGeneratorServiceClass::Of<TSmartFetchTestService>()};
  std::map<Integer, std::vector<String>> Table;
  Pointer Buf = nullptr;
  Pointer Copy = nullptr;
  bool BufHeld = false;
  Integer Changes = 0;
  Integer Uses = 0;

public:
  void FieldsChanged() { RS.ClearCachedFieldDescs(); }
  void Changed() { ++Changes; }
  void Connect() { ++Uses; }
  void Disconnect() { --Uses; }
};

// ---- Open and fetching by key ----

TEST_F(SmartFetch, OpensByKeysAndFetchesARowByKeyWhenAFieldIsRead) {
  ScriptOpen();
  Open(3);
  EXPECT_EQ(TakeLog(), (std::vector<String>{u"execute " + kKeysSql})) << "the field list is described unexecuted";
  EXPECT_EQ(RS.GetRecordCount(), 5);
  EXPECT_EQ(RS.GetSmartFetchState(), sfDataByKey);
  for (Integer no = 1; no <= 5; ++no) EXPECT_EQ(RS.State(no), 0) << no;
  EXPECT_EQ(RS.Slot(1, u"NOTE"), nullptr) << "only the key came";

  ScriptWindow({3, 4, 5});
  MoveTo(3);
  EXPECT_TEXT(Read(Buf, u"NAME").AsString(), u"n3");
  EXPECT_EQ(TakeLog(), (std::vector<String>{u"execute " + ByKeySql(3)}));
  EXPECT_EQ(KeyParams(), (std::vector<Integer>{3, 4, 5})) << "the window runs forward from the row first";
  for (Integer no = 1; no <= 5; ++no) EXPECT_EQ(RS.State(no), no >= 3 ? 1 : 0) << no;
  EXPECT_TEXT(Read(Buf, u"NOTE").AsString(), u"note 3");
  EXPECT_TRUE(TakeLog().empty()) << "a fetched record reads without the server";
}

// A full window's statement is prepared once and runs again with each window's keys; the last,
// shorter window (fetched rows stay fetched here) has a statement of its own, and the next open
// prepares again.
TEST_F(SmartFetch, TheByKeyStatementIsPreparedOncePerOpen) {
  for (Integer id = 6; id <= 7; ++id) Table[id] = {u"n" + IntToStr(id), u"note " + IntToStr(id)};
  RS.SetProp(piLiveBlockOnSmartFetch, false);
  ScriptOpen();
  Open(2);
  RS.Prepared().clear();
  TakeLog();
  for (const std::vector<Integer>& window : std::vector<std::vector<Integer>>{{1, 2}, {3, 4}, {5, 6}, {7}}) {
    ScriptWindow(window);
    for (Integer id : window) {
      MoveTo(id);
      EXPECT_TEXT(Read(Buf, u"NOTE").AsString(), u"note " + IntToStr(id));
    }
    EXPECT_EQ(KeyParams(), window) << "the window's own keys";
  }
  EXPECT_EQ(RS.Prepared(), (std::vector<String>{ByKeySql(2), ByKeySql(1)}));
  EXPECT_EQ(TakeLog(), (std::vector<String>{u"execute " + ByKeySql(2), u"execute " + ByKeySql(2),
                                            u"execute " + ByKeySql(2), u"execute " + ByKeySql(1)}));

  RS.Close();
  ScriptOpen();
  Open(2);
  RS.Prepared().clear();
  ScriptWindow({1, 2});
  MoveTo(1);
  EXPECT_TEXT(Read(Buf, u"NAME").AsString(), u"n1");
  EXPECT_EQ(RS.Prepared(), (std::vector<String>{ByKeySql(2)}));
}

TEST_F(SmartFetch, KeyFieldsArePrefetchedOnlyWhenListedOrWhileRefreshing) {
  struct TCase {
    const char* Name;
    bool NameFetched;
    bool Refreshing;
    const char16_t* Field;
    bool Fetches;
  } cases[] = {
      {"a key field", false, false, u"ID", true},
      {"a key field while the dataset refreshes", false, true, u"ID", false},
      {"a key field beside prefetched fields", true, false, u"ID", false},
      {"a prefetched field", true, false, u"NAME", false},
      {"another field beside prefetched fields", true, false, u"NOTE", true},
  };
  for (const TCase& c : cases) {
    RS.Close();
    RS.SetProp(piPrefetchedFields, c.NameFetched ? u"NAME" : u"");
    RS.SetNotFetchPrefetchedFields(c.Refreshing);
    ScriptOpen(c.NameFetched);
    ScriptWindow({1, 2});
    Open(2);
    MoveTo(1);
    TakeLog();
    const Variant value = Read(Buf, c.Field);
    EXPECT_EQ(TakeLog().size(), c.Fetches ? 1u : 0u) << c.Name;
    if (String(c.Field) == u"ID") {
      EXPECT_EQ(value.AsInteger(), 1) << c.Name;
    } else if (String(c.Field) == u"NAME") {
      EXPECT_TEXT(value.AsString(), u"n1") << c.Name;
    }
  }
}

TEST_F(SmartFetch, ARowDeletedOnTheServerDisappearsWhenItsWindowIsFetched) {
  ScriptOpen();
  Table.erase(2);
  RS.SetOnDataChanged(TDataChangeProc::Bind(this, &SmartFetch::Changed));
  Open(3);
  ScriptWindow({2, 3, 4});
  MoveTo(2);
  EXPECT_TEXT(Read(Buf, u"NAME").AsString(), u"n3") << "the buffer shows the row that took the place";
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(RS.GetRecordCount(), 4);
  // Reading the keys fetches the rest too: record 1 alone, then 4 and 5 once the live block
  // let 4 go.
  ScriptWindow({1});
  ScriptWindow({4, 5});
  RS.SetToBegin();
  std::vector<Integer> ids;
  for (RS.GetNextRecord(Buf); !RS.GetEOF(); RS.GetNextRecord(Buf)) ids.push_back(Read(Buf, u"ID").AsInteger());
  EXPECT_EQ(ids, (std::vector<Integer>{1, 3, 4, 5}));
  for (Integer no = 1; no <= 4; ++no) EXPECT_EQ(RS.Item(no)->GetOrder(), no) << "renumbered";
}

TEST_F(SmartFetch, ReadingARecordWhoseRowVanishedRaises) {
  // With prefetched fields the buffer's values belong to the vanished row.
  RS.SetProp(piPrefetchedFields, u"NAME");
  ScriptOpen(true);
  Table.erase(2);
  Open(3);
  ScriptWindow({2, 3, 4});
  MoveTo(2);
  EXPECT_TEXT(MessageOf([&] { Read(Buf, u"NOTE"); }), u"Record is not found");
  EXPECT_EQ(RS.GetRecordCount(), 4);

  // The store's own record of a vanished row is gone with its item: deleting it raises too.
  Table.erase(5);
  ScriptWindow({4, 5});
  MoveTo(4);
  EXPECT_EQ(Read(Buf, u"ID").AsInteger(), 5);
  EXPECT_TEXT(MessageOf([&] { RS.DeleteRecord(); }), u"Record is not found");
  EXPECT_EQ(RS.GetRecordCount(), 3);
}

// A held copy of a record whose row vanished gives its own references back without its item,
// which went (with its block: one row per block here).
TEST_F(SmartFetch, AHeldCopyOfAVanishedRowLetsGoWithoutItsItem) {
  ScriptOpen();
  RS.SetProp(piLiveBlockOnSmartFetch, false);
  Open(1);
  ScriptWindow({3});
  MoveTo(3);
  EXPECT_TEXT(Read(Buf, u"NAME").AsString(), u"n3");
  Table.erase(2);
  ScriptWindow({2});
  MoveTo(2);
  RS.GetRecord(Copy);
  Hold(Copy);
  EXPECT_TEXT(Read(Buf, u"NAME").AsString(), u"n3");
  EXPECT_EQ(RS.GetRecordCount(), 4);
  Drop(Copy);
  EXPECT_EQ(RS.GetRefCountInd(Copy), -1);
}

// ---- The live block and references ----

TEST_F(SmartFetch, TheLiveBlockReleasesThePreviousWindowUnlessACopyHoldsIt) {
  ScriptOpen();
  Open(2);
  ScriptWindow({1, 2});
  MoveTo(1, true);
  EXPECT_TEXT(Read(Buf, u"NAME").AsString(), u"n1");
  EXPECT_EQ(RS.RefCount(1), 2u) << "the item and the buffer";
  EXPECT_EQ(RS.RefCount(2), 1u);
  RS.GetRecord(Copy);
  Hold(Copy);
  EXPECT_EQ(RS.RefCount(1), 3u);

  ScriptWindow({3, 4});
  MoveTo(3, true);
  EXPECT_TEXT(Read(Buf, u"NAME").AsString(), u"n3");
  EXPECT_EQ(RS.State(1), 2) << "released, still held by the copy";
  EXPECT_EQ(RS.RefCount(1), 1u);
  EXPECT_EQ(RS.State(2), 0);
  EXPECT_EQ(RS.Slot(2, u"NOTE"), nullptr) << "its values went";
  EXPECT_NE(RS.Slot(1, u"NOTE"), nullptr);
  TakeLog();
  EXPECT_TEXT(Read(Copy, u"NOTE").AsString(), u"note 1") << "the copy keeps its values";
  EXPECT_TRUE(TakeLog().empty());

  Drop(Copy);
  EXPECT_EQ(RS.State(1), 0) << "the last holder let go";
  EXPECT_EQ(RS.Slot(1, u"NOTE"), nullptr);
  EXPECT_EQ(RS.GetRefCountInd(RS.Item(1)->Record()), -1);

  // Without the live block fetched rows stay fetched.
  RS.Close();
  BufHeld = false;
  RS.SetProp(piLiveBlockOnSmartFetch, false);
  ScriptOpen();
  Open(2);
  ScriptWindow({1, 2});
  MoveTo(1);
  Read(Buf, u"NAME");
  ScriptWindow({3, 4});
  MoveTo(3);
  Read(Buf, u"NAME");
  for (Integer no = 1; no <= 5; ++no) EXPECT_EQ(RS.State(no), no <= 4 ? 1 : 0) << no;
}

// Counts are 32 bits wide: hundreds of holders of one record keep its values to the last.
TEST_F(SmartFetch, ReferenceCountsDoNotWrap) {
  ScriptOpen();
  Open(2);
  ScriptWindow({1, 2});
  MoveTo(1, true);
  Read(Buf, u"NAME");
  RS.GetRecord(Copy);
  constexpr Integer holders = 300;
  for (Integer i = 0; i < holders; ++i) Hold(Copy);
  EXPECT_EQ(RS.RefCount(1), Cardinal(holders + 2));
  ScriptWindow({3, 4});
  MoveTo(3, true);
  Read(Buf, u"NAME");
  EXPECT_EQ(RS.State(1), 2);
  for (Integer i = 1; i < holders; ++i) Drop(Copy);
  EXPECT_EQ(RS.RefCount(1), 1u);
  EXPECT_EQ(RS.State(1), 2);
  EXPECT_TEXT(Read(Copy, u"NOTE").AsString(), u"note 1");
  Drop(Copy);
  EXPECT_EQ(RS.State(1), 0);
  EXPECT_EQ(RS.Slot(1, u"NOTE"), nullptr);
}

TEST_F(SmartFetch, ReferenceEntriesGrowBy64AndAreReusedFromTheLastFreedOne) {
  for (Integer i = 0; i <= 64; ++i) EXPECT_EQ(RS.GetNewRefCountInd(), i);
  RS.DisposeRefCountInd(10);
  EXPECT_EQ(RS.GetNewRefCountInd(), 10);
  RS.DisposeRefCountInd(3);
  RS.DisposeRefCountInd(7);
  EXPECT_EQ(RS.GetNewRefCountInd(), 7);
  EXPECT_EQ(RS.GetNewRefCountInd(), 65) << "the search goes on from the last one taken";
  EXPECT_EQ(RS.GetRefCount(3), 0u);
}

// A key value that lives outside the record stays with the item when the row goes back to its
// keys, so the row can be fetched again by it.
TEST_F(SmartFetch, AReleasedRowKeepsItsKeyValues) {
  const String sql = u"SELECT K, NAME FROM U";
  const std::vector<TScriptedColumn> columns = {{u"K", dtExtString, 10}, {u"NAME", dtString, 10}};
  Server.Answer(u"SELECT K, NAME FROM U\nWHERE 1=0 ", {columns, {}});
  Server.Answer(u"SELECT K FROM U", {{columns[0]}, {{u"a"}, {u"b"}}});
  const String byKey = u"SELECT K, NAME FROM U\nWHERE ((K=?)) ";
  Server.Answer(byKey, {columns, {{u"a", u"row a"}}});
  RS.SetProp(piKeyFields, u"K");
  Open(1, sql);
  MoveTo(1, true);
  EXPECT_TEXT(Read(Buf, u"NAME").AsString(), u"row a");
  RS.GetRecord(Copy);
  Hold(Copy);
  Server.Answer(byKey, {columns, {{u"b", u"row b"}}});
  MoveTo(2, true);
  EXPECT_TEXT(Read(Buf, u"NAME").AsString(), u"row b");
  EXPECT_EQ(RS.State(1), 2);
  Drop(Copy);
  EXPECT_EQ(RS.State(1), 0);
  EXPECT_NE(RS.Slot(1, u"K"), nullptr);

  Server.Answer(byKey, {columns, {{u"a", u"row a"}}});
  MoveTo(1, true);
  TakeLog();
  EXPECT_TEXT(Read(Buf, u"NAME").AsString(), u"row a");
  EXPECT_EQ(TakeLog(), (std::vector<String>{u"execute " + byKey}));
  EXPECT_TEXT(RS.GetCommand()->GetParams()->GetItem(0)->GetValue().AsString(), u"a");
}

// ---- Statements and parameters ----

TEST_F(SmartFetch, ClosingGivesTheCommandTheUserStatementAndParametersBack) {
  const String sql = u"SELECT ID, NAME, NOTE FROM T WHERE ID > :MINID";
  Server.Answer(u"SELECT ID, NAME, NOTE FROM T WHERE (ID > ?) AND (1=0) ", {Columns(), {}});
  TScriptedAnswer keys{{{u"ID", dtInt32}}, {{1}, {2}, {3}}};
  Server.Answer(u"SELECT ID FROM T WHERE ID > ?", keys);
  const String byKey2 = ByKeySql(2, u"SELECT ID, NAME, NOTE FROM T WHERE (ID > ?) AND ", u" ");
  const String byKey1 = ByKeySql(1, u"SELECT ID, NAME, NOTE FROM T WHERE (ID > ?) AND ", u" ");
  Server.Answer(byKey2, {Columns(), {{1, u"n1", u"x"}, {2, u"n2", u"y"}}});
  Server.Answer(byKey1, {Columns(), {{3, u"n3", u"z"}}});
  RS.SetProp(piLiveBlockOnSmartFetch, false);
  Open(2, sql);
  EXPECT_TEXT(RS.GetOriginalSQL(), sql);
  auto names = [&] {
    String list;
    TParamDescs* params = RS.GetCommand()->GetParams();
    for (Integer i = 0; i < params->GetCount(); ++i) list += params->GetItem(i)->GetName() + u" ";
    return list;
  };
  MoveTo(1);
  Read(Buf, u"NAME");
  EXPECT_TEXT(names(), u"MINID P_0_ID P_1_ID ");
  MoveTo(3);
  EXPECT_TEXT(Read(Buf, u"NAME").AsString(), u"n3");
  EXPECT_TEXT(names(), u"MINID P_0_ID ") << "the next window's parameters replace the previous ones";
  EXPECT_EQ(KeyParams(), (std::vector<Integer>{3}));
  EXPECT_EQ(TakeLog().back(), u"execute " + byKey1);

  RS.Close();
  EXPECT_TEXT(names(), u"MINID ");
  EXPECT_TEXT(RS.GetCommand()->GetUserSQL(), sql);
  EXPECT_TEXT(RS.GetCommand()->GetSQL(), u"SELECT ID, NAME, NOTE FROM T WHERE ID > ?");
  EXPECT_TEXT(RS.GetOriginalSQL(), u"");
  EXPECT_EQ(RS.GetSmartFetchState(), sfMetaInfo);
}

TEST_F(SmartFetch, Failures) {
  // No key fields: the open fails and the command has the user statement again.
  RS.SetProp(piKeyFields, u"");
  RS.SetGetDBKeyList(TGetDBKeyListProc::Function([](const String&, const String&) { return String(); }));
  ScriptOpen();
  EXPECT_TEXT(MessageOf([&] { Open(2); }), u"Key fields not found");
  EXPECT_TEXT(RS.GetCommand()->GetUserSQL(), kSql);
  EXPECT_EQ(RS.GetSmartFetchState(), sfMetaInfo);
  EXPECT_FALSE(RS.GetActive());

  // A by-key result of other columns; the connection use is given back.
  RS.SetProp(piKeyFields, u"ID");
  RS.SetOnConnectRequest(TConnectProc::Bind(this, &SmartFetch::Connect));
  RS.SetOnDisconnectRequest(TConnectProc::Bind(this, &SmartFetch::Disconnect));
  Open(2);
  Server.Answer(ByKeySql(2), {{{u"ID", dtInt32}, {u"NAME", dtInt32}, {u"NOTE", dtExtString, 20}}, {{1, 1, u"x"}}});
  MoveTo(1);
  EXPECT_TEXT(MessageOf([&] { Read(Buf, u"NAME"); }),
              u"Fields of received result set do not correspond to fields of source dataset");
  EXPECT_EQ(Uses, 0);
  EXPECT_EQ(RS.State(1), 0);
  ScriptWindow({1, 2});
  EXPECT_TEXT(Read(Buf, u"NAME").AsString(), u"n1") << "the next read fetches again";
  EXPECT_EQ(KeyParams(), (std::vector<Integer>{1, 2})) << "the failed statement's parameters went";
}

// ---- Through the dataset ----

using SmartFetchDataSet = KyDataSetTest;

// The dataset opens by keys, fetches each window as its rows are read, and its buffers give the
// rows of the previous window back as they move on.
TEST_F(SmartFetchDataSet, ReadsTheRowsWindowByWindow) {
  const std::vector<TScriptedColumn> columns = {{u"ID", dtInt32}, {u"NAME", dtExtString, 20}};
  const String sql = u"SELECT ID, NAME FROM PEOPLE";
  Server.Answer(sql + u"\nWHERE 1=0 ", {columns, {}});
  Server.Answer(u"SELECT ID FROM PEOPLE", {{columns[0]}, {{1}, {2}, {3}, {4}, {5}}});
  const String byKey2 = sql + u"\nWHERE ((ID=?) OR (ID=?)) ";
  TDataSetConnection conn;
  TScriptedDataSet ds;
  ds.SetConnection(&conn);
  ds.SetKeyFields(u"ID");
  ds.SetFetchRows(2);
  ds.GetSmartFetch()->SetEnabled(true);
  SetText(ds, sql);
  ds.Open();
  EXPECT_EQ(ds.GetRecordCount(), 5);
  TNxRecordSet* rs = ds.GetIRecordSet();
  std::vector<String> names;
  for (Integer id = 1; id <= 5; ++id) {
    if (id == 1) Server.Answer(byKey2, {columns, {{1, u"Ann"}, {2, u"Bob"}}});
    if (id == 3) Server.Answer(byKey2, {columns, {{3, u"Cy"}, {4, u"Di"}}});
    // Row 4 left the buffer and the live block: it comes again with row 5.
    if (id == 5) Server.Answer(byKey2, {columns, {{4, u"Di"}, {5, u"Ed"}}});
    names.push_back(ds.FieldByName(u"NAME")->GetAsString());
    ds.Next();
  }
  EXPECT_EQ(names, (std::vector<String>{u"Ann", u"Bob", u"Cy", u"Di", u"Ed"}));
  EXPECT_TRUE(ds.GetEof());
  std::vector<String> executed;
  for (const String& entry : Server.Log)
    if (entry.rfind(u"execute ", 0) == 0) executed.push_back(entry);
  EXPECT_EQ(executed, (std::vector<String>{u"execute SELECT ID FROM PEOPLE", u"execute " + byKey2,
                                           u"execute " + byKey2, u"execute " + byKey2}));
  EXPECT_EQ(rs->GetFetchedStatus(rs->GetFirstItem()->Record()), 0) << "the first window went back to its keys";
  ds.Close();
  EXPECT_EQ(rs->GetCommand()->GetUserSQL(), sql);
}

}  // namespace

namespace {

// The rows of the table the by-key statements of SmartFetchWindow read: id and name.
std::map<Integer, String>& PeopleTable() {
  static std::map<Integer, String> rows;
  return rows;
}

const std::vector<TScriptedColumn> PeopleColumns = {{u"ID", dtInt32}, {u"NAME", dtExtString, 20}};

// Answers a by-key statement with the rows of PeopleTable its key parameters name.
class TPeopleCommand : public TRecordingCommand {
  PL_CLASS(TPeopleCommand, TRecordingCommand)
public:
  void Execute() override {
    if (FSQL.find(u"(ID=?)") != String::npos) {
      TScriptedAnswer answer{PeopleColumns, {}};
      for (Integer i = 0; i < FParams->GetCount(); ++i) {
        TParamDesc* param = FParams->GetItem(i);
        if (param->GetName().find(u"_ID") == String::npos) continue;
        const Integer id = param->GetValue().AsInteger();
        if (auto it = PeopleTable().find(id); it != PeopleTable().end()) answer.Rows.push_back({id, it->second});
      }
      Server()->Answer(FSQL, answer);
    }
    TRecordingCommand::Execute();
  }
};

class TPeopleRecordSet : public TRecordingRecordSet {
  PL_CLASS(TPeopleRecordSet, TRecordingRecordSet)
public:
  void CreateCommand() override { SetCommand(new TPeopleCommand); }
};

class TPeopleConnection : public TDataSetConnection {
  PL_CLASS(TPeopleConnection, TDataSetConnection)
public:
  TNxRecordSetClass GetIRecordSetClass() override { return TNxRecordSetClass::Of<TPeopleRecordSet>(); }
};

// A dataset shown in a window of three buffers, as a grid shows it, over six rows fetched two
// by key at a time: the buffers that leave the window on Next and Prior give their rows back.
class SmartFetchWindow : public KyDataSetTest {
protected:
  static constexpr const char16_t* Sql = u"SELECT ID, NAME FROM PEOPLE";
  void SetUp() override {
    KyDataSetTest::SetUp();
    PeopleTable().clear();
    TScriptedAnswer keys{{PeopleColumns[0]}, {}};
    for (Integer id = 1; id <= 6; ++id) {
      PeopleTable()[id] = u"n" + IntToStr(id);
      keys.Rows.push_back({id});
    }
    Server.Answer(String(Sql) + u"\nWHERE 1=0 ", {PeopleColumns, {}});
    Server.Answer(u"SELECT ID FROM PEOPLE", keys);
    DS.SetConnection(&Conn);
    DS.SetKeyFields(u"ID");
    DS.SetFetchRows(2);
    DS.GetSmartFetch()->SetEnabled(true);
    DS.GetSQL()->SetText(Sql);
    Source.SetDataSet(&DS);
    Grid.SetBufferCount(3);
    Grid.SetDataSource(&Source);
  }
  void TearDown() override {
    DS.Close();
    KyDataSetTest::TearDown();
  }
  // The names the window shows, read as a grid paints it.
  String Shown() {
    const Integer active = Grid.GetActiveRecord();
    String text;
    for (Integer i = 0; i < Grid.GetRecordCount(); ++i) {
      Grid.SetActiveRecord(i);
      text += DS.FieldByName(u"NAME")->GetAsString() + u" ";
    }
    Grid.SetActiveRecord(active);
    return text;
  }
  TNxRecordSet* RS() { return DS.GetIRecordSet(); }
  // "<fetch state>/<holders>" of the items in list order.
  String States() {
    String text;
    for (PItemHeader item = RS()->GetFirstItem(); item; item = item->GetNext())
      text += IntToStr(RS()->GetFetchedStatus(item->Record())) + u"/" +
              IntToStr(Integer(RS()->GetRefCount(RS()->GetRefCountInd(item->Record())))) + u" ";
    return text;
  }
  // The by-key statements executed since the last call.
  Integer Fetches() {
    Integer n = 0;
    for (const String& entry : Server.Log) n += entry.find(u"(ID=?)") != String::npos ? 1 : 0;
    Server.Log.clear();
    return n;
  }

  TPeopleConnection Conn;
  TScriptedDataSet DS;
  TDataSource Source{nullptr};
  TDataLink Grid;
};

// States are "<fetch state>/<holders>" per row: 1 fetched (the item holds it), 2 given back by
// the live block but still shown by a buffer, 0 keys only. A move lets the buffer that left the
// window go at once, so a row given back by the live block keeps its values only while shown.
TEST_F(SmartFetchWindow, BuffersLeavingTheWindowGiveTheirRowsBack) {
  struct TStep {
    Integer MoveBy;
    const char16_t* Shown;
    const char16_t* States;
    Integer Fetches;
  } steps[] = {
      {0, u"n1 n2 n3 ", u"2/1 2/1 1/2 1/1 0/0 0/0 ", 2},
      {2, u"n1 n2 n3 ", u"2/1 2/1 1/2 1/1 0/0 0/0 ", 0},
      {1, u"n2 n3 n4 ", u"0/0 2/1 1/2 1/2 0/0 0/0 ", 0},
      // Row 5 needs the next window, which gives rows 3 and 4 back.
      {1, u"n3 n4 n5 ", u"0/0 0/0 2/1 2/1 1/2 1/1 ", 1},
      {1, u"n4 n5 n6 ", u"0/0 0/0 0/0 2/1 1/2 1/2 ", 0},
      {-2, u"n4 n5 n6 ", u"0/0 0/0 0/0 2/1 1/2 1/2 ", 0},
      // Back: row 3 comes with row 2; row 6, no longer shown, goes back to its keys.
      {-1, u"n3 n4 n5 ", u"0/0 1/1 1/2 2/1 2/1 0/0 ", 1},
      {-1, u"n2 n3 n4 ", u"0/0 1/2 1/2 2/1 0/0 0/0 ", 0},
      {-1, u"n1 n2 n3 ", u"1/2 2/1 2/1 0/0 0/0 0/0 ", 1},
  };
  DS.Open();
  for (const TStep& step : steps) {
    DS.MoveBy(step.MoveBy);
    EXPECT_TEXT(Shown(), step.Shown) << String(step.States).ToUtf8();
    EXPECT_TEXT(States(), step.States);
    EXPECT_EQ(Fetches(), step.Fetches) << String(step.States).ToUtf8();
  }
  // Closing gives every row back; the leak check of the sanitizer build holds it to that.
  DS.Close();
  EXPECT_EQ(RS()->GetRecordCount(), 0);
}

// A row deleted on the server since the open leaves the dataset when its window is read.
TEST_F(SmartFetchWindow, ARowDeletedOnTheServerLeavesTheWindow) {
  PeopleTable().erase(4);
  DS.Open();
  EXPECT_EQ(DS.GetRecordCount(), 6);
  DS.MoveBy(3);
  EXPECT_TEXT(Shown(), u"n2 n3 n5 ");
  EXPECT_EQ(DS.GetRecordCount(), 5);
  DS.Last();
  EXPECT_TEXT(Shown(), u"n3 n5 n6 ");
  std::vector<Integer> ids;
  for (DS.First(); !DS.GetEof(); DS.Next()) ids.push_back(DS.FieldByName(u"ID")->GetAsInteger());
  EXPECT_EQ(ids, (std::vector<Integer>{1, 2, 3, 5, 6}));
}

}  // namespace
