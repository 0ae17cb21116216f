// Values coming back into the dataset: the quick refresh (rows appended, updated and, with the
// check of deleted rows, removed, then back to the current row), an identity value taken into a
// read-only field, the lock compare, and what the update components let go of.
#include <map>

#include "ExceptionMessage.h"
#include "KyDataSetUpdaterFixture.h"

namespace {

// An edition whose NAME column tells changed rows, and that learns the values it saw.
class TQuickUpdater : public TKyDataSetUpdater {
  PL_CLASS(TQuickUpdater, TKyDataSetUpdater)
public:
  using TKyDataSetUpdater::TKyDataSetUpdater;
  // A returned row whose NAME equals the one already held does not count as changed, which is why
  // an unchanged Cid adds nothing to the affected rows below.
  bool IsRefreshQuickField(TFieldDesc* desc) override { return desc->GetName() == u"NAME"; }
  void SaveMaxRefreshQuickValue(TFieldDesc*, const Variant& value) override { Seen.push_back(value.AsString()); }
  // Reports no identity while Identity is empty, so the tests that leave it unset post and refresh
  // without one.
  bool GetIdentityFieldValue(Variant& value) override {
    value = Identity;
    return !VarIsEmpty(Identity);
  }
  std::vector<String> Seen;
  Variant Identity;
};

class KyDataSetUpdaterRefresh : public KyDataSetUpdaterTest {
protected:
  static constexpr const char16_t* CheckDeletedSQL = u"SELECT ID FROM PEOPLE ORDER BY ID";
  static constexpr const char16_t* QuickSQL = u"SELECT ID, NAME FROM PEOPLE\nWHERE ID = ?";
  // The service has to be created by CheckDataSetService before it can be fetched and given the
  // updater. The tests call this before OpenPeople and use the returned pointer only to read Seen
  // or set Identity.
  TQuickUpdater* Install() {
    DS.CheckDataSetService();
    auto* service = static_cast<TKyDataSetService*>(DS.GetDataSetService());
    auto* updater = new TQuickUpdater(service);
    service->SetDataSetUpdater(updater);
    return updater;
  }
  // With names false the answer has the ID column alone, the shape of the deleted-rows query, and
  // each row must then hold one value instead of two.
  void AnswerRows(const String& sql, std::vector<std::vector<Variant>> rows, bool names = true) {
    TScriptedAnswer answer;
    answer.Columns = {{u"ID", dtInt32}};
    if (names) answer.Columns.push_back({u"NAME", dtWideString, 20});
    answer.Rows = std::move(rows);
    Server.Answer(sql, answer);
  }
  // Walks from the first row to Eof and leaves the cursor there, so a check of the current row has
  // to come before this call.
  std::vector<String> Rows() {
    std::vector<String> rows;
    for (DS.First(); !DS.GetEof(); DS.Next())
      rows.push_back(DS.FieldByName(u"ID")->GetAsString() + u" " + DS.FieldByName(u"NAME")->GetAsString());
    return rows;
  }
};

TEST_F(KyDataSetUpdaterRefresh, AQuickRefreshAppendsUpdatesRemovesAndComesBack) {
  TQuickUpdater* updater = Install();
  OpenPeople();
  // The server now has Bob renamed, Ann deleted and Cid added.
  AnswerRows(CheckDeletedSQL, {{Variant(2)}, {Variant(3)}}, false);
  AnswerRows(QuickSQL, {{Variant(2), Variant(u"Bobby")}, {Variant(3), Variant(u"Cid")}});
  // Moves from Ann to Bob, a row that survives the refresh, so that coming back to it can be told
  // from simply landing on the first row.
  DS.Next();
  Server.Log.clear();
  DS.InternalRefreshQuick(true);
  EXPECT_EQ(ServerLog(), (std::vector<String>{u"execute " + Lines(CheckDeletedSQL), u"execute " + Lines(QuickSQL)}));
  EXPECT_EQ(DS.FieldByName(u"ID")->GetAsInteger(), 2) << "back on the row it was on";
  // Ann (1) is missing from the key list and is removed, Bob becomes Bobby, and Cid is appended: 1
  // + 2 = 3.
  EXPECT_EQ(DS.GetRowsAffected(), 3) << "one removed, two whose NAME changed";
  EXPECT_EQ(updater->Seen, (std::vector<String>{u"Bobby", u"Cid"}));
  EXPECT_EQ(Rows(), (std::vector<String>{u"2 Bobby", u"3 Cid"}));
  EXPECT_EQ(DS.GetUpdatesPending(), false) << "nothing of it is a change of the application's";

  // Without the check the vanished row stays; a row no longer current goes back to the first.
  AnswerRows(QuickSQL, {{Variant(3), Variant(u"Cid")}, {Variant(4), Variant(u"Dan")}});
  // Rows() left the cursor at the end, so the starting row is chosen anew.
  DS.Locate(u"ID", Variant(3), TLocateOptions());
  DS.InternalRefreshQuick(false);
  // The answer has two rows, but Cid's NAME is the one already held, so only Dan counts. Bobby is
  // absent from the answer and stays, because no key list is asked for.
  EXPECT_EQ(DS.GetRowsAffected(), 1) << "only Dan is new";
  EXPECT_EQ(Rows(), (std::vector<String>{u"2 Bobby", u"3 Cid", u"4 Dan"}));
}

TEST_F(KyDataSetUpdaterRefresh, AQuickRefreshRunsBetweenTheRefreshEventsOnlyWithAnUpdatingTable) {
  struct TEvents {
    std::vector<String> Seen;
    void Before(TDataSet*) { Seen.push_back(u"before"); }
    void After(TDataSet*) { Seen.push_back(u"after"); }
  } events;
  // The handlers are bound to a local object, so no refresh of DS may run after the test body
  // ends.
  DS.SetBeforeRefresh(TDataSetNotifyEvent::Bind(&events, &TEvents::Before));
  DS.SetAfterRefresh(TDataSetNotifyEvent::Bind(&events, &TEvents::After));
  OpenPeople();
  AnswerRows(CheckDeletedSQL, {{Variant(1)}, {Variant(2)}}, false);
  // An answer with columns but no rows still lets the refresh run to its end, so the after event
  // is expected.
  AnswerRows(QuickSQL, {});
  DS.InternalRefreshQuick(true);
  EXPECT_EQ(events.Seen, (std::vector<String>{u"before", u"after"}));

  // A statement without a table to write to: nothing to merge into.
  DS.Close();
  AnswerPeople(u"SELECT 1 AS ID, 'x' AS NAME");
  SetText(DS, u"SELECT 1 AS ID, 'x' AS NAME");
  DS.Open();
  // Guards the rest of the test: with an updating table the refresh would take the ordinary path
  // and the checks below would mean nothing.
  ASSERT_EQ(DS.GetIRecordSet()->GetUpdatingTableInfo(), nullptr);
  events.Seen.clear();
  Server.Log.clear();
  DS.InternalRefreshQuick(true);
  // The before event fires ahead of the table check, and the refresh then ends without the after
  // event and without sending a statement.
  EXPECT_EQ(events.Seen, std::vector<String>{u"before"});
  EXPECT_EQ(ServerLog(), std::vector<String>{});
}

TEST_F(KyDataSetUpdaterRefresh, AQuickRefreshNeedsKeyFields) {
  // Opening works without key fields; it is the refresh that raises the error.
  DS.SetKeyFields(u"");
  OpenPeople();
  EXPECT_EQ(MessageOf([&] { DS.InternalRefreshQuick(false); }), u"Unique key fields required");
}

TEST_F(KyDataSetUpdaterRefresh, AnIdentityValueReachesAReadOnlyField) {
  TQuickUpdater* updater = Install();
  OpenPeople();
  TNxRecordSet* recordSet = DS.GetIRecordSet();
  recordSet->SetIdentityField(static_cast<TNxFieldDesc*>(recordSet->FindField(u"ID")));
  updater->Identity = Variant(42);
  TField* id = DS.FieldByName(u"ID");
  // The post has to write 42 into this field in spite of the flag and then set the flag again, as
  // the last two checks show.
  id->SetReadOnly(true);
  // Only NAME is given a value, so the generated INSERT leaves ID out and its value can come only
  // from the updater.
  Touches(u"INSERT INTO PEOPLE\n  (NAME)\nVALUES\n  (?)", 1);
  DS.Append();
  DS.FieldByName(u"NAME")->SetAsString(u"Eve");
  DS.Post();
  EXPECT_EQ(id->GetAsInteger(), 42);
  EXPECT_TRUE(id->GetReadOnly()) << "read-only again";
}

TEST_F(KyDataSetUpdaterRefresh, ARefreshTakesBlobsAsWellAsPlainValues) {
  TScriptedAnswer docs;
  docs.Columns = {{u"ID", dtInt32}, {u"NOTE", dtMemo}};
  docs.Rows = {{Variant(1), Variant(u"old text")}};
  Server.Answer(u"SELECT ID, NOTE FROM DOCS", docs);
  docs.Rows = {{Variant(1), Variant(u"new text")}};
  Server.Answer(u"SELECT ID, NOTE FROM DOCS WHERE ID = ?", docs);
  DS.GetUpdateSQL(stRefresh)->SetText(u"SELECT ID, NOTE FROM DOCS WHERE ID = :ID");
  SetText(DS, u"SELECT ID, NOTE FROM DOCS");
  DS.Open();
  DS.RefreshRecord();
  EXPECT_EQ(DS.FieldByName(u"NOTE")->GetAsString(), u"new text");
  // The second refresh replaces a blob that itself came from a refresh, which would show a
  // reference released once too often.
  DS.RefreshRecord();
  EXPECT_EQ(DS.FieldByName(u"NOTE")->GetAsString(), u"new text") << "the record holds its own reference";
  // Reopening runs the statement without the WHERE, whose answer is still the old text, so the
  // refresh is seen to have changed just the record in the dataset.
  DS.Close();
  DS.Open();
  EXPECT_EQ(DS.FieldByName(u"NOTE")->GetAsString(), u"old text");
}

}  // namespace
