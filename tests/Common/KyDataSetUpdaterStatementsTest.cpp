// Choosing the statement and filling its parameters: the dataset's update-SQL texts (with the
// WHERE and FOR forms) before the generator, and the names of user SQL.
#include "ExceptionMessage.h"
#include "KyDataSetUpdaterFixture.h"
#include "KyUpdateSQL.h"

namespace {

using KyDataSetUpdaterStatements = KyDataSetUpdaterTest;

TEST_F(KyDataSetUpdaterStatements, RefreshAndLockTextsInTheirShortForms) {
  OpenPeople();
  // The blanks around the text and the lower-case keyword are deliberate: the short form must be
  // recognised in spite of both.
  DS.GetUpdateSQL(stRefresh)->SetText(u"  where ID = :ID ");
  EXPECT_EQ(Lines(Updater()->GetUpdateStatement(stRefresh)), u"SELECT ID, NAME FROM PEOPLE WHERE ID = :ID")
      << "the condition is added to the dataset's statement";
  // This builds on the refresh text set above, so the lock statement is the dataset's SELECT, then
  // the WHERE, then the FOR clause on a line of its own.
  DS.GetUpdateSQL(stLock)->SetText(u"for update");
  EXPECT_EQ(Updater()->GetUpdateStatement(stLock), Updater()->GetUpdateStatement(stRefresh) + u"\nfor update")
      << "a FOR clause follows the refresh statement";
  // A text that starts with neither WHERE nor FOR is a whole statement and is used alone, with
  // nothing of the refresh text in it.
  DS.GetUpdateSQL(stLock)->SetText(u"SELECT ID FROM PEOPLE WHERE ID = :ID WITH LOCK");
  EXPECT_EQ(Trim(Updater()->GetUpdateStatement(stLock)), u"SELECT ID FROM PEOPLE WHERE ID = :ID WITH LOCK");
  // An empty result means that the dataset has no text for this type, which is the case where a
  // write falls back to the generator.
  DS.GetUpdateSQL(stRefresh)->Clear();
  EXPECT_EQ(Updater()->GetUpdateStatement(stRefresh), u"");
  EXPECT_EQ(Updater()->GetUpdateStatement(stCustom), u"") << "no text is kept for the type";
}

TEST_F(KyDataSetUpdaterStatements, TheDatasetsTextComesBeforeTheGenerator) {
  OpenPeople();
  DS.GetUpdateSQL(stUpdate)->SetText(u"UPDATE PEOPLE SET NAME = :NAME WHERE ID = :OLD_ID");
  // The server gets the named parameters as question marks, while the monitor below still shows
  // the names.
  Touches(u"UPDATE PEOPLE SET NAME = ? WHERE ID = ?", 1);
  EditName(u"Ann2");
  DS.Post();
  ASSERT_EQ(Statements().size(), 1u);
  EXPECT_EQ(Lines(Statements()[0]), u"Update: UPDATE PEOPLE SET NAME = :NAME WHERE ID = :OLD_ID [NAME=Ann2, OLD_ID=1]");

  DS.GetUpdateSQL(stUpdate)->Clear();
  // Drops the first update from the monitor so that the count of one below refers to the generated
  // statement alone.
  TRecordingSQLMonitor::Clear();
  Touches(u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID = ?", 1);
  EditName(u"Ann3");
  DS.Post();
  ASSERT_EQ(Statements().size(), 1u);
  // The spelling of the parameter tells the two sources apart: OLD_ID comes from the user's text,
  // Old_ID from the generator.
  EXPECT_EQ(Lines(Statements()[0]), u"Update: UPDATE PEOPLE SET NAME = ? WHERE ID = ? [NAME=Ann3, Old_ID=1]")
      << "generated, with the generator's parameter names";

  // A name of user SQL that stands for nothing is refused.
  DS.GetUpdateSQL(stDelete)->SetText(u"DELETE FROM PEOPLE WHERE ID = :NOPE");
  EXPECT_EQ(MessageOf([&] { DS.Delete(); }), u"Not found field corresponding parameter NOPE");
  // The unknown name stops the delete before the row leaves the dataset, so both rows are still
  // there.
  EXPECT_EQ(DS.GetRecordCount(), 2);
}

TEST_F(KyDataSetUpdaterStatements, ARefreshTakesTheReturnedRow) {
  OpenPeople();
  // The short form is joined to the dataset's statement by a line break, so the answer below is
  // registered under a text with that break in it.
  DS.GetUpdateSQL(stRefresh)->SetText(u"WHERE ID = :ID");
  TScriptedAnswer fresh;
  fresh.Columns = {{u"ID", dtInt32}, {u"NAME", dtWideString, 20}};
  fresh.Rows = {{Variant(1), Variant(u"Fresh")}};
  Server.Answer(u"SELECT ID, NAME FROM PEOPLE\nWHERE ID = ?", fresh);
  DS.RefreshRecord();
  EXPECT_EQ(DS.FieldByName(u"NAME")->GetAsString(), u"Fresh");
  EXPECT_EQ(DS.GetRowsAffected(), 1);
  ASSERT_EQ(Statements().size(), 1u);
  EXPECT_EQ(Lines(Statements()[0]), u"Refresh: SELECT ID, NAME FROM PEOPLE WHERE ID = :ID [ID=1]");

  // A row gone on the server: StrictUpdate reports it; without it the row is removed.
  fresh.Rows.clear();
  // The same statement now answers with no rows, which is how a row deleted on the server looks to
  // a refresh.
  Server.Answer(u"SELECT ID, NAME FROM PEOPLE\nWHERE ID = ?", fresh);
  EXPECT_EQ(MessageOf([&] { DS.RefreshRecord(); }), u"Refresh failed. Found 0 records");
  DS.GetOptions()->FStrictUpdate = false;
  DS.RefreshRecord();
  EXPECT_EQ(DS.GetRecordCount(), 1) << "RemoveOnRefresh";
  // With Ann removed from under the cursor, the next row becomes the current one.
  EXPECT_EQ(DS.FieldByName(u"NAME")->GetAsString(), u"Bob");
}

class KyDataSetUpdaterNames : public KyDataSetUpdaterTest {
protected:
  void SetUp() override {
    KyDataSetUpdaterTest::SetUp();
    TScriptedAnswer goods;
    // OLD_PRICE is a real column whose name also reads as the old value of PRICE. Its 9 differs
    // from the 10 in PRICE, so a wrong reading shows in the values.
    goods.Columns = {{u"ID", dtInt32}, {u"PRICE", dtInt32}, {u"OLD_PRICE", dtInt32}};
    goods.Rows = {{Variant(7), Variant(10), Variant(9)}};
    Server.Answer(u"SELECT ID, PRICE, OLD_PRICE FROM GOODS", goods);
    SetText(DS, u"SELECT ID, PRICE, OLD_PRICE FROM GOODS");
    DS.Open();
    AnswerPeople(PeopleSQL);
    Master.SetConnection(&Connection);
    SetText(Master, PeopleSQL);
    // The source is only prepared here; each test attaches it to DS when it needs a master, so
    // that lookups without one can be checked too.
    Source.SetDataSet(&Master);
  }
  // DS is detached first because Source and Master belong to this class and are destroyed before
  // the members of the base fixture, which must not be left pointing at them.
  void TearDown() override {
    DS.SetMasterSource(nullptr);
    Master.Close();
    Master.SetConnection(nullptr);
    KyDataSetUpdaterTest::TearDown();
  }
  TScriptedDataSet Master;
  TDataSource Source{nullptr};
};

// Checks the field found and all that the call hands back: the old and master flags, the field
// number, and the name with its prefixes taken off. For OLD_MAS_ID, OLD_ sets the old flag, MAS_
// sets the master flag, and ID is then looked up in the master.
TEST_F(KyDataSetUpdaterNames, FieldByParamNameReadsOldMasterAndNumbers) {
  struct Case {
    const char16_t* name;
    bool masterActive;
    const char16_t* field;  // "M." for a field of the master
    bool old, master;
    Integer fieldNo;
    const char16_t* rest;  // the name afterwards
  };
  // Field numbers count from 1, so "3" is OLD_PRICE. "9" is beyond the three fields and finds
  // none, yet the number is still handed back. Prefixes match in any case, and what remains keeps
  // the caller's spelling, as "id" does.
  const Case cases[] = {
      {u"OLD_PRICE", false, u"OLD_PRICE", false, false, -1, u"OLD_PRICE"},  // a field of that name wins
      {u"old_id", false, u"ID", true, false, -1, u"id"},
      {u"PRICE", false, u"PRICE", false, false, -1, u"PRICE"},
      {u"3", false, u"OLD_PRICE", false, false, 3, u"3"},
      {u"9", false, nullptr, false, false, 9, u"9"},
      {u"MAS_NAME", true, u"M.NAME", false, true, -1, u"NAME"},
      {u"OLD_MAS_ID", true, u"M.ID", true, true, -1, u"ID"},
      {u"MAS_NAME", false, nullptr, false, false, -1, u"MAS_NAME"},  // no active master
      {u"NOPE", false, nullptr, false, false, -1, u"NOPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.name).ToUtf8() + (c.masterActive ? " with master" : ""));
    if (c.masterActive) {
      Master.Open();
      DS.SetMasterSource(&Source);
    } else {
      DS.SetMasterSource(nullptr);
      Master.Close();
    }
    String name = c.name;
    // The outputs start at true and 0, so a call that leaves them untouched fails in the rows that
    // expect false and -1.
    bool old = true, master = true;
    Integer fieldNo = 0;
    TField* field = Updater()->FieldByParamName(name, old, fieldNo, master);
    const String expected = c.field ? String(c.field) : String();
    if (expected.empty()) {
      EXPECT_EQ(field, nullptr);
    } else if (expected.rfind(u"M.", 0) == 0) {
      // Skips the two characters of the "M." mark, so "M.NAME" is compared with the master's NAME
      // field.
      EXPECT_EQ(field, Master.FieldByName(expected.substr(2)));
    } else {
      EXPECT_EQ(field, DS.FieldByName(expected));
    }
    EXPECT_EQ(old, c.old);
    EXPECT_EQ(master, c.master);
    EXPECT_EQ(fieldNo, c.fieldNo);
    EXPECT_EQ(name, c.rest);
  }
}

TEST_F(KyDataSetUpdaterNames, UserSQLTakesOldAndMasterValues) {
  Master.Open();
  // Away from the first row, MAS_ID must be 2, which shows that the value follows the master's
  // cursor.
  Master.Next();  // Bob, ID 2
  DS.SetMasterSource(&Source);
  DS.GetUpdateSQL(stUpdate)->SetText(
      u"UPDATE GOODS SET PRICE = :PRICE, OWNER = :MAS_ID WHERE ID = :OLD_ID AND PRICE = :OLD_PRICE AND X = :2");
  Touches(u"UPDATE GOODS SET PRICE = ?, OWNER = ? WHERE ID = ? AND PRICE = ? AND X = ?", 1);
  DS.Edit();
  // PRICE goes from 10 to 12, so each source has its own value: 12 is the new price, 10 would be
  // its old value, and 9 is the OLD_PRICE field. Parameter 2 gets 12, the current value of the
  // second field.
  DS.FieldByName(u"PRICE")->SetAsInteger(12);
  DS.Post();
  ASSERT_FALSE(Statements().empty());
  // Opening the datasets may have been recorded as well, so only the last statement is looked at.
  const String sent = Statements().back();
  EXPECT_EQ(sent.substr(sent.find(u'[')), u"[PRICE=12, MAS_ID=2, OLD_ID=7, OLD_PRICE=9, 2=12]")
      << "OLD_PRICE is the field of that name; 2 is field number 2";
}

TEST_F(KyDataSetUpdaterNames, AQuickRefreshOfADetailReadsTheMastersCurrentRecord) {
  Master.Open();
  Master.Next();  // Bob, ID 2
  // The fixture opened DS on a statement without parameters; it is closed to take one that depends
  // on the master.
  DS.Close();
  TScriptedAnswer goods;
  goods.Columns = {{u"ID", dtInt32}, {u"PRICE", dtInt32}, {u"OLD_PRICE", dtInt32}};
  goods.Rows = {{Variant(7), Variant(10), Variant(9)}};
  Server.Answer(u"SELECT ID, PRICE, OLD_PRICE FROM GOODS WHERE OWNER = ?", goods);
  // Both datasets have an ID field, so the parameter ID is ambiguous by name. It stands for the
  // master's ID, 2, and the detail's own key is 7.
  SetText(DS, u"SELECT ID, PRICE, OLD_PRICE FROM GOODS WHERE OWNER = :ID");
  DS.SetMasterSource(&Source);
  DS.Open();
  TRecordingSQLMonitor::Clear();
  TScriptedAnswer fresh = goods;
  fresh.Rows = {{Variant(7), Variant(11), Variant(9)}};
  // The refresh puts the original condition and the key condition each in parentheses and joins
  // them with AND, so the detail's filter by owner still holds.
  Server.Answer(u"SELECT ID, PRICE, OLD_PRICE FROM GOODS WHERE (OWNER = ?) AND (ID = ?)", fresh);
  DS.InternalRefreshQuick(false);
  ASSERT_FALSE(Statements().empty());
  const String sent = Statements().back();
  EXPECT_EQ(sent.substr(sent.find(u'[')), u"[ID=2, Old_ID=7]") << "ID is the master's, not the detail's own field";
  // The row with key 7 was already there with a price of 10, so the refresh updates it in place.
  EXPECT_EQ(DS.FieldByName(u"PRICE")->GetAsInteger(), 11);
}

}  // namespace

namespace {

TEST_F(KyDataSetUpdaterStatements, AQuickRefreshDropsDeletedRowsAndTakesChangedAndNewOnes) {
  OpenPeople();
  DS.Next();  // Bob
  TScriptedAnswer keys;
  keys.Columns = {{u"ID", dtInt32}};
  // The key list only decides which rows already held are dropped: Ann (1) is not in it and goes.
  // Cid (3) is not in it either, but arrives with the second answer and is kept.
  keys.Rows = {{Variant(2)}};
  Server.Answer(u"SELECT ID FROM PEOPLE ORDER BY ID", keys);
  TScriptedAnswer rows;
  rows.Columns = {{u"ID", dtInt32}, {u"NAME", dtWideString, 20}};
  rows.Rows = {{Variant(2), Variant(u"Bob2")}, {Variant(3), Variant(u"Cid")}};
  Server.Answer(u"SELECT ID, NAME FROM PEOPLE\nWHERE ID = ?", rows);
  DS.InternalRefreshQuick(true);
  std::vector<String> names;
  for (DS.First(); !DS.GetEof(); DS.Next())
    names.push_back(DS.FieldByName(u"ID")->GetAsString() + u"=" + DS.FieldByName(u"NAME")->GetAsString());
  EXPECT_EQ(names, (std::vector<String>{u"2=Bob2", u"3=Cid"}));
  // A refresh may well return a number of rows other than one, which the strict check would
  // refuse, so the option is off while it runs and must be on again afterwards.
  EXPECT_TRUE(DS.GetOptions()->FStrictUpdate) << "switched off only meanwhile";

  // The key fields are changed while the dataset is closed, and the reopened dataset then refuses
  // the quick refresh.
  DS.Close();
  DS.SetKeyFields(u"");
  DS.Open();
  EXPECT_EQ(MessageOf([&] { DS.InternalRefreshQuick(false); }), u"Unique key fields required");
}

}  // namespace

namespace {

TEST_F(KyDataSetUpdaterStatements, AnUpdateObjectComesFirst) {
  OpenPeople();
  // The object lives on the stack without an owner, so it has to be detached from DS before the
  // test ends.
  TCustomKyUpdateSQL updateSQL(nullptr);
  DS.SetUpdateObject(&updateSQL);
  updateSQL.SetDataSet(&DS);
  DS.GetUpdateSQL(stUpdate)->SetText(u"UPDATE PEOPLE SET NAME = :NAME WHERE ID = :OLD_ID");
  // The two texts differ only in :ID and :OLD_ID and reach the server as the same statement. The
  // parameter name in the monitor is what shows which of them ran.
  updateSQL.GetModifySQL()->SetText(u"UPDATE PEOPLE SET NAME = :NAME WHERE ID = :ID");
  Touches(u"UPDATE PEOPLE SET NAME = ? WHERE ID = ?", 1);
  EditName(u"Ann2");
  DS.Post();
  ASSERT_EQ(Statements().size(), 1u);
  EXPECT_EQ(Lines(Statements()[0]), u"Update: UPDATE PEOPLE SET NAME = :NAME WHERE ID = :ID [NAME=Ann2, ID=1]")
      << "the update object's text before the dataset's";

  // Its component comes before any text, and must have SQL; the occurrences of a generated
  // statement before it do not stay, not even when it fails.
  updateSQL.GetModifySQL()->Clear();
  DS.GetUpdateSQL(stUpdate)->Clear();
  Touches(u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID = ?", 1);
  EditName(u"Ann3");
  DS.Post();
  // The generated UPDATE has two occurrences, NAME and the old ID. They are left in place here so
  // that the failing post below has something to clear.
  EXPECT_EQ(Updater()->GetParamsInfo()->GetCount(), 2) << "the generated statement's";
  // A dataset with a connection but no SQL, to bring about the error for an empty component.
  TScriptedDataSet modify;
  modify.SetConnection(&Connection);
  updateSQL.SetModifyObject(&modify);
  EditName(u"Ann4");
  EXPECT_EQ(MessageOf([&] { DS.Post(); }),
            u"SQL property of InsertObject, ModifyObject, DeleteObject or RefreshObject can't be empty");
  // The count is zero although the post failed, so the old occurrences are cleared before the
  // component's SQL is checked.
  EXPECT_EQ(Updater()->GetParamsInfo()->GetCount(), 0);
  // The failed post leaves the edit open, and it has to be cancelled before the objects are
  // detached.
  DS.Cancel();
  // The component is released first, then the update object. Both are locals that are destroyed
  // before the fixture's DS, so neither may still be referred to.
  updateSQL.SetModifyObject(nullptr);
  DS.SetUpdateObject(nullptr);
}

}  // namespace

namespace {

TEST_F(KyDataSetUpdaterStatements, ARefreshTakesTheDatasetsOwnParameters) {
  const String sql = u"SELECT ID, NAME FROM PEOPLE WHERE DEPT = :DEPT";
  AnswerPeople(u"SELECT ID, NAME FROM PEOPLE WHERE DEPT = ?");
  SetText(DS, sql);
  // DEPT is not a column of the result, so the refresh can find its value only among the dataset's
  // parameters.
  DS.ParamByName(u"DEPT")->SetAsInteger(5);
  DS.Open();
  TRecordingSQLMonitor::Clear();
  // The two parameters come from different places: DEPT=5 from the dataset's own parameter and
  // ID=1 from the current record.
  DS.GetUpdateSQL(stRefresh)->SetText(u"SELECT ID, NAME FROM PEOPLE WHERE DEPT = :DEPT AND ID = :ID");
  TScriptedAnswer fresh;
  fresh.Columns = {{u"ID", dtInt32}, {u"NAME", dtWideString, 20}};
  fresh.Rows = {{Variant(1), Variant(u"Fresh")}};
  Server.Answer(u"SELECT ID, NAME FROM PEOPLE WHERE DEPT = ? AND ID = ?", fresh);
  DS.RefreshRecord();
  ASSERT_EQ(Statements().size(), 1u);
  EXPECT_EQ(Lines(Statements()[0]),
            u"Refresh: SELECT ID, NAME FROM PEOPLE WHERE DEPT = :DEPT AND ID = :ID [DEPT=5, ID=1]");
  EXPECT_EQ(DS.FieldByName(u"NAME")->GetAsString(), u"Fresh");
}

}  // namespace

namespace {

// A generated statement is never read for macros: a name holding the macro character stays
// whole.
TEST_F(KyDataSetUpdaterStatements, AGeneratedStatementKeepsANameWithTheMacroCharacter) {
  // Read for macros, the part of the name from the ampersand on would be taken for a macro, and
  // the UPDATE would name another table.
  const String sql = u"SELECT ID, NAME FROM \"R&D\"";
  AnswerPeople(sql);
  SetText(DS, sql);
  DS.Open();
  TRecordingSQLMonitor::Clear();
  // The table name is expected with its quotes and ampersand exactly as in the SELECT, both at the
  // server and in the monitor.
  Touches(u"UPDATE \"R&D\"\nSET\n  NAME = ?\nWHERE\n  ID = ?", 1);
  EditName(u"Ann2");
  DS.Post();
  ASSERT_EQ(Statements().size(), 1u);
  EXPECT_EQ(Lines(Statements()[0]), u"Update: UPDATE \"R&D\" SET NAME = ? WHERE ID = ? [NAME=Ann2, Old_ID=1]");
}

}  // namespace
