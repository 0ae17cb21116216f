// The dataset's engine links over the scripted engine: the record set kept or replaced with the
// connection's edition, the settings that wait for the engine command, the base SQL, emptying a
// table, the fetch callbacks and the form-file data of parameters, macros and conditions.
#include <gtest/gtest.h>

#include <algorithm>

#include "KyConditions.h"
#include "KyDataSetFixture.h"
#include "PlFinally.h"

namespace {

constexpr const char16_t* People = u"SELECT ID, NAME FROM PEOPLE";

class TLinkedDataSet : public TScriptedDataSet {
  PL_CLASS(TLinkedDataSet, TScriptedDataSet)
public:
  using TCustomKyDataSet::DoAfterExecFetch;
  using TCustomKyDataSet::DoAfterFetchAll;
  using TCustomKyDataSet::SaveModifiedSQL;
};

struct TExecuteEvents {
  std::vector<bool> Results;
  void After(TObject*, bool result) { Results.push_back(result); }
};

using KyAccessDataSetLinks = KyDataSetTest;

TEST_F(KyAccessDataSetLinks, TheRecordSetFollowsTheEditionOfTheConnection) {
  TFixtureConnection plain;  // its edition's record set is the scripted one
  TDataSetConnection recording, another;
  TCustomKyDataSet ds;
  ds.SetConnection(&plain);
  ds.CheckIRecordSet();
  ASSERT_TRUE(ds.GetIRecordSet()->ClassNameIs(u"TScriptedRecordSet"));
  ds.SetConnection(&recording);
  TNxRecordSet* second = ds.GetIRecordSet();
  EXPECT_TRUE(second->ClassNameIs(u"TRecordingRecordSet")) << "another edition: a record set of its class";
  ds.SetConnection(&another);
  EXPECT_EQ(ds.GetIRecordSet(), second) << "the same edition keeps it";
  ds.SetConnection(&plain);
  EXPECT_EQ(ds.GetIRecordSet(), second) << "a record set of a descendant class is of the edition's class";
}

TEST_F(KyAccessDataSetLinks, AutoCommitWaitsForTheEngineCommand) {
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetAutoCommit(false);
  EXPECT_FALSE(ds.GetAutoCommit());
  EXPECT_EQ(ds.GetICommand(), nullptr);
  ds.SetConnection(&conn);
  EnginePushes().clear();
  ds.CheckIRecordSet();
  const std::vector<String>& pushes = EnginePushes();
  EXPECT_NE(std::find(pushes.begin(), pushes.end(), u"cmd 5=False"), pushes.end());
  EnginePushes().clear();
  ds.SetAutoCommit(true);
  EXPECT_EQ(EnginePushes(), std::vector<String>{u"cmd 5=True"});
}

TEST_F(KyAccessDataSetLinks, TheBaseSQLKeepsTheUsersStatement) {
  TLinkedDataSet ds;
  ds.GetSQL()->SetText(String(u"  ") + People + u"\r\n");
  ds.SaveModifiedSQL(People);
  EXPECT_FALSE(ds.SQLSaved()) << "the same text apart from blanks changes nothing";
  ds.AddWhere(u"ID = 1");
  ds.SetOrderBy(u"NAME");
  ds.DeleteWhere();
  EXPECT_EQ(Lines(ds.GetBaseSQL()), People);
  EXPECT_EQ(Lines(ds.GetSQL()->GetText()), String(People) + u" ORDER BY NAME");

  // With the old behaviour the base SQL goes with the assignment of the new text.
  ds.RestoreSQL();
  BaseSQLOldBehavior = true;
  auto reset = Finally([] { BaseSQLOldBehavior = false; });
  ds.AddWhere(u"ID = 1");
  EXPECT_FALSE(ds.SQLSaved());
}

// The name reaches the statement only as one identifier; an open dataset reads its rows again.
TEST_F(KyAccessDataSetLinks, EmptyTableDeletesEveryRowOfTheNamedTable) {
  AnswerPeople();
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  EXPECT_EQ(MessageOf([&] { ds.EmptyTable(String()); }), u"TableName must be defined");
  struct TCase {
    const char16_t* Name;
    bool QuoteNames;
    const char16_t* Statement;
  };
  for (const TCase& c : std::vector<TCase>{
           {u"PEOPLE", false, u"DELETE FROM PEOPLE"},
           {u"people", false, u"DELETE FROM people"},
           {u"people", true, u"DELETE FROM \"people\""},
           {u"ORD\"ERS", false, u"DELETE FROM \"ORD\"\"ERS\""},
           {u"T; DROP TABLE X", false, u"DELETE FROM \"T; DROP TABLE X\""},
           {u"\"A\"\" B\"", false, u"DELETE FROM \"A\"\" B\""},
       }) {
    ds.GetOptions()->SetQuoteNames(c.QuoteNames);
    Server.Log.clear();
    ds.EmptyTable(c.Name);
    EXPECT_NE(std::find(Server.Log.begin(), Server.Log.end(), u"execute " + String(c.Statement)), Server.Log.end())
        << Lines(c.Name);
  }
  ds.GetOptions()->SetQuoteNames(false);
  ds.GetSQL()->SetText(People);
  ds.Open();
  Server.Log.clear();
  ds.EmptyTable(u"PEOPLE");
  EXPECT_EQ(Server.Log.back(), u"execute " + String(People)) << "refreshed after the delete";
  EXPECT_TRUE(ds.GetActive());
}

// A failed execution with fetch closes a non-blocking dataset, gives the connection use back and
// tells AfterExecute.
TEST_F(KyAccessDataSetLinks, AFailedNonBlockingFetchClosesAndEndsTheUse) {
  AnswerPeople();
  TDataSetConnection conn;
  TLinkedDataSet ds;
  ds.SetConnection(&conn);
  ds.GetSQL()->SetText(People);
  ds.SetNonBlocking(true);
  TExecuteEvents events;
  ds.SetAfterExecute(TAfterExecuteEvent::Bind(&events, &TExecuteEvents::After));

  Server.FailFetch(People, 1, {u"fetch broke"});
  EXPECT_EQ(MessageOf([&] { ds.Open(); }), u"fetch broke");
  EXPECT_FALSE(ds.GetActive());
  EXPECT_EQ(conn.GetConnectCount(), 0);
  EXPECT_EQ(events.Results, std::vector<bool>{false});

  // The fetching side reports the failure while the dataset is open with rows to come.
  events.Results.clear();
  ds.SetFetchRows(1);
  ds.Open();
  ASSERT_EQ(conn.GetConnectCount(), 1) << "the cursor holds its use";
  ds.DoAfterExecFetch(false);
  EXPECT_FALSE(ds.GetActive());
  EXPECT_EQ(conn.GetConnectCount(), 0);
  EXPECT_EQ(events.Results, (std::vector<bool>{true, false}));
}

Integer& WaitsStopped() {
  static Integer n = 0;
  return n;
}

// The end of a background fetch of every row stops the wait cursor of a non-blocking dataset
// only, and puts a locally ordered one in order.
TEST_F(KyAccessDataSetLinks, TheEndOfFetchingAllStopsTheWaitWithoutBlocking) {
  AnswerPeople();
  TDataSetConnection conn;
  TLinkedDataSet ds;
  ds.SetConnection(&conn);
  ds.GetSQL()->SetText(People);
  ds.Open();
  const TWaitProc saved = StopWaitProc;
  StopWaitProc = [] { ++WaitsStopped(); };
  auto restore = Finally([saved] { StopWaitProc = saved; });
  WaitsStopped() = 0;
  ds.DoAfterFetchAll(true);
  EXPECT_EQ(WaitsStopped(), 0);
  ds.SetNonBlocking(true);
  ds.SetIndexFieldNames(u"NAME DESC");
  ds.DoAfterFetchAll(true);
  EXPECT_EQ(WaitsStopped(), 1);
  ds.First();
  EXPECT_EQ(ds.FieldByName(u"NAME")->GetAsString(), u"Bob");
}

// "ParamData", "MacroData" and "Conditions" are written only when there is something to write,
// and against an ancestor only what differs.
TEST_F(KyAccessDataSetLinks, FormFilesCarryParametersMacrosAndConditions) {
  TCustomKyDataSet plain;
  plain.SetName(u"Plain");
  const std::string bare = SaveForm(&plain);
  for (const char* absent : {"ParamData", "MacroData", "Conditions"})
    EXPECT_EQ(bare.find(absent), std::string::npos) << absent << "\n" << bare;

  TCustomKyDataSet ds;
  ds.SetName(u"DS");
  ds.GetSQL()->SetText(u"SELECT * FROM &tab WHERE ID = :ID");
  ds.MacroByName(u"tab")->SetValue(u"PEOPLE");
  ds.GetParams()->CreateParam(ftInteger, u"ID", ptInput)->SetAsInteger(3);
  ds.GetConditions()->Add(u"young", u"AGE < 30", false);
  const std::string form = SaveForm(&ds);
  for (const char* present : {"ParamData = <", "MacroData = <", "Conditions = <", "'AGE < 30'"})
    EXPECT_NE(form.find(present), std::string::npos) << present << "\n" << form;

  TCustomKyDataSet copy;
  LoadForm(form, &copy);
  EXPECT_EQ(copy.ParamByName(u"ID")->GetAsInteger(), 3);
  EXPECT_EQ(copy.MacroByName(u"tab")->GetValue(), u"PEOPLE");
  ASSERT_EQ(copy.GetConditions()->GetCount(), 1);
  EXPECT_EQ(copy.GetConditions()->Get(u"young")->GetValue(), u"AGE < 30");
  EXPECT_FALSE(copy.GetConditions()->Get(u"young")->GetEnabled());

  // An inherited form leaves out what equals the ancestor's.
  std::string inherited = SaveInheritedForm(&copy, &ds);
  EXPECT_EQ(inherited.find("ParamData"), std::string::npos) << inherited;
  EXPECT_EQ(inherited.find("MacroData"), std::string::npos) << inherited;
  copy.ParamByName(u"ID")->SetAsInteger(4);
  copy.MacroByName(u"tab")->SetValue(u"STAFF");
  inherited = SaveInheritedForm(&copy, &ds);
  EXPECT_NE(inherited.find("ParamData"), std::string::npos) << inherited;
  EXPECT_NE(inherited.find("MacroData"), std::string::npos) << inherited;
}

}  // namespace
