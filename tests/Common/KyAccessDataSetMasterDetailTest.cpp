// A dataset as the detail of another over the scripted engine: by parameters (re-executed when
// the master moves, also after a failover) and locally, the link fields, and the post of a
// detail row that no longer matches its master.
#include <gtest/gtest.h>

#include <algorithm>

#include "KyDataSetFixture.h"
#include "MemDataSetFixture.h"
#include "PlFinally.h"

namespace {

// The statement as the server sees it carries its parameter values, so that the script answers
// each master row with its own detail rows.
class TEchoCommand : public TRecordingCommand {
  PL_CLASS(TEchoCommand, TRecordingCommand)
public:
  // The values are appended to FSQL for this one execution. With DEPTNO 20 the statement ending in
  // "? " is sent as "?  [20]", with two blanks: one from the link condition and one from the
  // suffix. Null and empty values both read "null", and a statement without parameters goes out
  // unchanged.
  void Execute() override {
    const String sql = FSQL;
    if (FParams->GetCount() > 0) {
      FSQL += u" [";
      for (Integer i = 0; i < FParams->GetCount(); ++i) {
        const Variant value = FParams->GetItem(i)->GetValue();
        FSQL += (i ? u"," : u"") + (VarIsNull(value) || VarIsEmpty(value) ? String(u"null") : VarToStr(value));
      }
      FSQL += u"]";
    }
    // FSQL gets its own text back even when the execution throws. Otherwise the next run would
    // append a second suffix to the first, and no scripted answer would match.
    auto restore = Finally([&] { FSQL = sql; });
    TRecordingCommand::Execute();
  }
};

class TEchoRecordSet : public TRecordingRecordSet {
  PL_CLASS(TEchoRecordSet, TRecordingRecordSet)
public:
  TEchoRecordSet() = default;
  // The connection below names this record set class, and the record set creates the echoing
  // command, so a dataset needs nothing but the connection to have its values echoed.
  void CreateCommand() override { SetCommand(new TEchoCommand); }
};

class TEchoConnection : public TDataSetConnection {
  PL_CLASS(TEchoConnection, TDataSetConnection)
public:
  TNxRecordSetClass GetIRecordSetClass() override { return TNxRecordSetClass::Of<TEchoRecordSet>(); }
};

// The using-declarations make these members callable from the tests, which check the binding of
// parameters without going through a master's move.
class TDetailDataSet : public TScriptedDataSet {
  PL_CLASS(TDetailDataSet, TScriptedDataSet)
public:
  using TCustomKyDataSet::GetDetailLinkFields;
  using TCustomKyDataSet::NeedDetailRefresh;
  using TCustomKyDataSet::SetMasterParams;
};

// The record set names the column DEPTNO "DEPT_NO" and keeps DEPTNO as its actual name, as a
// column alias does.
class TAliasRecordSet : public TRecordingRecordSet {
  PL_CLASS(TAliasRecordSet, TRecordingRecordSet)
public:
  TAliasRecordSet() = default;
  // The descriptors exist only once the inherited call has built them, so the renaming has to come
  // after it. A statement without DEPTNO is left as it is.
  void CreateFieldDescs() override {
    TRecordingRecordSet::CreateFieldDescs();
    if (TFieldDesc* desc = GetFields()->FindField(u"DEPTNO")) desc->SetName(u"DEPT_NO");
  }
};

class TAliasConnection : public TDataSetConnection {
  PL_CLASS(TAliasConnection, TDataSetConnection)
public:
  TNxRecordSetClass GetIRecordSetClass() override { return TNxRecordSetClass::Of<TAliasRecordSet>(); }
};

constexpr const char16_t* Depts = u"SELECT ID, DEPTNO FROM MASTER";
constexpr const char16_t* Emps = u"SELECT ID, DEPT, NAME FROM EMP";
// The link condition as the engine receives it.
constexpr const char16_t* EmpsOf = u"SELECT ID, DEPT, NAME FROM EMP\nWHERE DEPT = ? ";

// The fixture links Detail to Master through DEPTNO = DEPT and scripts one answer for each
// department value. Neither dataset is open after SetUp, so each test chooses the order of opening
// and may change options before it.
class KyAccessDataSetMasterDetail : public KyDataSetTest {
protected:
  void SetUp() override {
    KyDataSetTest::SetUp();
    TScriptedAnswer master;
    master.Columns = {{u"ID", dtInt32}, {u"DEPTNO", dtInt32}};
    // Rows 1 and 2 share department 10, row 3 has 20 and row 4 has none. From the first row, one
    // Next keeps the link value, a second changes it to 20 and a third makes it null.
    master.Rows = {{Variant(1), Variant(10)}, {Variant(2), Variant(10)}, {Variant(3), Variant(20)}, {Variant(4), Null()}};
    Server.Answer(Depts, master);
    AnswerEmps(String(EmpsOf) + u" [10]", {{1, 10, u"Ann"}, {2, 10, u"Bob"}});
    AnswerEmps(String(EmpsOf) + u" [20]", {{3, 20, u"Cid"}});
    AnswerEmps(String(EmpsOf) + u" [null]", {});
    // The statement without link condition or suffix answers a detail that links locally; it
    // returns the rows of both departments.
    AnswerEmps(Emps, {{1, 10, u"Ann"}, {2, 10, u"Bob"}, {3, 20, u"Cid"}});
    Source.SetDataSet(&Master);
    Master.SetConnection(&Conn);
    Master.GetSQL()->SetText(Depts);
    Detail.SetConnection(&Conn);
    Detail.GetSQL()->SetText(Emps);
    Detail.SetKeyFields(u"ID");
    Detail.SetMasterSource(&Source);
    // The parameter takes its name from the master field and the condition its column from the
    // detail field: "DEPT = ?" is fed by a parameter named DEPTNO.
    Detail.SetMasterFields(u"DEPTNO");
    Detail.SetDetailFields(u"DEPT");
  }

  struct TEmp {
    Integer Id, Dept;
    const char16_t* Name;
  };
  void AnswerEmps(const String& sql, std::vector<TEmp> emps) {
    TScriptedAnswer answer;
    answer.Columns = {{u"ID", dtInt32}, {u"DEPT", dtInt32}, {u"NAME", dtWideString, 20}};
    for (const TEmp& e : emps) answer.Rows.push_back({Variant(e.Id), Variant(e.Dept), Variant(e.Name)});
    Server.Answer(sql, answer);
  }

  // The detail's names in order.
  String Names() {
    // Walking the rows moves the detail's cursor and leaves it at the end, so a test that edits
    // afterwards has to call First again.
    String names;
    Detail.First();
    for (; !Detail.GetEof(); Detail.Next()) names += Detail.FieldByName(u"NAME")->GetAsString() + u";";
    return names;
  }

  // Only the beginning of a log entry is compared. EmpsOf thus counts runs with any department
  // value, and the shorter Emps would count the linked statement as well.
  Integer Executions(const String& prefix) {
    return static_cast<Integer>(std::count_if(Server.Log.begin(), Server.Log.end(),
                                              [&](const String& e) { return e.starts_with(u"execute " + prefix); }));
  }

  // Members are destroyed in reverse order, so both datasets go before the source and the
  // connection they point to.
  TEchoConnection Conn;
  TDataSource Source{nullptr};
  TCustomKyDataSet Master;
  TDetailDataSet Detail;
};

TEST_F(KyAccessDataSetMasterDetail, ByParametersTheDetailRunsAgainForEachNewMasterValue) {
  Master.Open();
  Detail.Open();
  EXPECT_EQ(Detail.ParamByName(u"DEPTNO")->GetAsInteger(), 10);
  EXPECT_EQ(Detail.ParamByName(u"DEPTNO")->GetParamType(), ptInput);
  EXPECT_EQ(Names(), u"Ann;Bob;");

  // The log and the notices are emptied after opening, so what follows counts only what the
  // master's moves cause.
  Server.Log.clear();
  TRecordingSQLMonitor::Clear();
  Master.Next();  // the same department: nothing runs
  EXPECT_EQ(Executions(EmpsOf), 0);
  Master.Next();
  EXPECT_EQ(Executions(EmpsOf), 1);
  EXPECT_EQ(Names(), u"Cid;");
  EXPECT_EQ(Detail.GetRowsAffected(), -1);
  // Exactly one pair of notices is expected for two moves of the master, since the move within
  // department 10 sends nothing.
  EXPECT_EQ(Notices(), (std::vector<String>{u"SQLExecute start Refresh: " + Detail.GetFinalSQL() + u" [DEPTNO=20]",
                                            u"SQLExecute end Refresh: " + Detail.GetFinalSQL() + u" [DEPTNO=20]"}))
      << "the notices name the statement and its value";

  // A master row without department gives the parameter no value.
  Master.Next();
  EXPECT_TRUE(Detail.ParamByName(u"DEPTNO")->GetIsNull());
  EXPECT_EQ(Executions(String(EmpsOf) + u" [null]"), 1);
  // An empty stack shows that each operation begun on the connection during these refreshes was
  // also ended.
  EXPECT_EQ(Conn.GetOperationsStackLen(), 0);
}

TEST_F(KyAccessDataSetMasterDetail, TheDetailFollowsTheMasterAfterAFailover) {
  Master.Open();
  Detail.Open();
  Master.Next();
  // The failover is armed after the first Next, which stays in department 10 and runs nothing. The
  // single scripted failure therefore hits the refresh for department 20.
  TFailOverScript::FailOvers() = 1;
  TFailOverScript::FailOverCause() = clRefresh;
  Server.Log.clear();
  Master.Next();
  EXPECT_EQ(Server.Log.front(), u"failover " + String(EmpsOf) + u" [20]");
  EXPECT_EQ(Executions(String(EmpsOf) + u" [20]"), 1) << "repeated once the connection was restored";
  EXPECT_EQ(Names(), u"Cid;");
  // The refresh was interrupted and repeated; a disabling of the controls left over from the first
  // attempt would show here.
  EXPECT_FALSE(Detail.ControlsDisabled());
  Master.Close();
  Detail.Close();
  // Both datasets are closed before counting, so a use still counted could only be one that was
  // never given back.
  EXPECT_EQ(Conn.GetConnectCount(), 0) << "every refresh gave its use back";
}

// With a closed master the detail still opens, but its parameter is null and it gets the empty
// answer. Opening the master is enough to run it again, with no call on the detail.
TEST_F(KyAccessDataSetMasterDetail, AnInactiveMasterBindsNothingUntilItOpens) {
  Detail.Open();
  EXPECT_TRUE(Detail.ParamByName(u"DEPTNO")->GetIsNull());
  EXPECT_EQ(Executions(String(EmpsOf) + u" [null]"), 1);
  Master.Open();
  EXPECT_EQ(Detail.ParamByName(u"DEPTNO")->GetAsInteger(), 10);
  EXPECT_EQ(Names(), u"Ann;Bob;");
  // Preparing binds from the active master too.
  Detail.Close();
  // The detail is closed and unprepared while the master moves on to department 20, so the value
  // found later can only have been bound by Prepare.
  Detail.UnPrepare();
  Master.Next();
  Master.Next();
  Detail.Prepare();
  EXPECT_EQ(Detail.ParamByName(u"DEPTNO")->GetAsInteger(), 20);
  Detail.UnPrepare();
}

TEST_F(KyAccessDataSetMasterDetail, LocallyTheDetailFetchesOnceAndFilters) {
  // The option is set before the detail opens, so the very first statement already goes out
  // without the link condition.
  Detail.GetOptions()->SetLocalMasterDetail(true);
  Master.Open();
  Detail.Open();
  EXPECT_EQ(Detail.GetFinalSQL(), Emps) << "no link condition";
  EXPECT_EQ(Detail.GetParamCount(), 0);
  EXPECT_EQ(Names(), u"Ann;Bob;");
  Master.Next();
  Master.Next();
  EXPECT_EQ(Names(), u"Cid;");
  // The prefix also matches the statement with a link condition, so a count of 1 rules out both a
  // repeated fetch and a linked one.
  EXPECT_EQ(Executions(u"SELECT ID, DEPT, NAME FROM EMP"), 1) << "no statement runs again";
}

TEST_F(KyAccessDataSetMasterDetail, AMasterColumnNoFieldShowsLeavesItsParameterAlone) {
  // The master shows only ID; DEPTNO is a field of its record set alone, bound to no field.
  auto* id = new TIntegerField(&Master);
  id->SetFieldName(u"ID");
  id->SetDataSet(&Master);
  Master.Open();
  ASSERT_EQ(Master.FindField(u"DEPTNO"), nullptr);
  // The master stands on department 10, so 20 tells the two sources apart: a parameter bound from
  // the master would bring Ann and Bob instead of Cid.
  Detail.ParamByName(u"DEPTNO")->SetAsInteger(20);
  Detail.Open();
  EXPECT_EQ(Detail.ParamByName(u"DEPTNO")->GetAsInteger(), 20) << "the value the application set";
  EXPECT_EQ(Names(), u"Cid;");
  // The last master row has a null department. If the link were live, the detail would now be
  // empty.
  Master.Last();
  EXPECT_EQ(Names(), u"Cid;");
}

// Each parameter takes the value of the master field its (unquoted) name names; the others keep
// their values, types and directions.
TEST_F(KyAccessDataSetMasterDetail, ParametersTakeTheValuesOfTheMasterFieldsTheyName) {
  Master.Open();  // on DEPTNO 10
  // This collection is separate from the detail's own parameters. The master's moves do not touch
  // it, so each change in it comes from a direct call of SetMasterParams.
  TKyParams params(nullptr);
  TKyParam* deptno = params.CreateParam(ftUnknown, u"\"DEPTNO\"", ptUnknown);
  TKyParam* other = params.CreateParam(ftString, u"OTHER", ptOutput);
  other->SetAsString(u"kept");
  ASSERT_FALSE(Detail.GetActive());
  EXPECT_TRUE(Detail.SetMasterParams(&params, nullptr));
  EXPECT_EQ(deptno->GetAsInteger(), 10);
  EXPECT_EQ(deptno->GetParamType(), ptInput) << "an unknown direction becomes input";
  EXPECT_EQ(other->GetAsString(), u"kept");
  EXPECT_EQ(other->GetDataType(), ftString);
  EXPECT_EQ(other->GetParamType(), ptOutput);
  EXPECT_TRUE(Detail.SetMasterParams(&params, nullptr)) << "a closed detail takes every value again";

  Detail.Open();
  // The result tells whether a value changed. An open detail compares 10 with 10 and reports
  // false, while the closed one above reported true for the same value.
  EXPECT_FALSE(Detail.SetMasterParams(&params, nullptr)) << "an open detail: nothing changed";
  Master.Last();
  // Last goes to row 4 and Prior back to row 3. The detail refreshes its own parameters on the
  // way, yet this collection still holds 10, so the next call reports a change.
  Master.Prior();  // DEPTNO 20
  EXPECT_TRUE(Detail.SetMasterParams(&params, nullptr));
  EXPECT_EQ(deptno->GetAsInteger(), 20);
  EXPECT_FALSE(Detail.SetMasterParams(&params, nullptr));

  // An unassigned parameter meets a null master field: unchanged.
  Master.Last();  // DEPTNO null
  TKyParams fresh(nullptr);
  TKyParam* unassigned = fresh.CreateParam(ftUnknown, u"DEPTNO", ptInput);
  // Null against null is no change, so the parameter is not assigned at all and even its unknown
  // type stays.
  EXPECT_FALSE(Detail.SetMasterParams(&fresh, nullptr));
  EXPECT_TRUE(unassigned->GetIsNull());
  EXPECT_EQ(unassigned->GetDataType(), ftUnknown);
  // Without an active master nothing changes.
  Master.Close();
  EXPECT_FALSE(Detail.SetMasterParams(&params, nullptr));
  EXPECT_EQ(deptno->GetAsInteger(), 20);
}

// A parameter that names a master record-set field by its column name reaches the field bound to
// it, unless another parameter names that field itself.
TEST_F(KyAccessDataSetMasterDetail, AColumnNameReachesTheFieldBoundToItUnlessNamedDirectly) {
  TAliasConnection conn;
  TCustomKyDataSet master;
  master.SetConnection(&conn);
  master.GetSQL()->SetText(Depts);
  TDataSource source{nullptr};
  source.SetDataSet(&master);
  TDetailDataSet detail;
  detail.SetMasterSource(&source);
  master.Open();
  // These two checks secure the premise: the master's field goes by DEPT_NO alone, so a parameter
  // named DEPTNO can reach it only through the column name.
  ASSERT_NE(master.FindField(u"DEPT_NO"), nullptr);
  ASSERT_EQ(master.FindField(u"DEPTNO"), nullptr);

  TKyParams byColumn(nullptr);
  TKyParam* column = byColumn.CreateParam(ftUnknown, u"DEPTNO", ptInput);
  EXPECT_TRUE(detail.SetMasterParams(&byColumn, nullptr));
  EXPECT_EQ(column->GetAsInteger(), 10);

  TKyParams both(nullptr);
  TKyParam* indirect = both.CreateParam(ftInteger, u"DEPTNO", ptInput);
  // The value 99 occurs in no master row, so it would be lost visibly if the field fed both
  // parameters. The true result below comes from the parameter named DEPT_NO alone.
  indirect->SetAsInteger(99);
  TKyParam* named = both.CreateParam(ftUnknown, u"DEPT_NO", ptInput);
  EXPECT_TRUE(detail.SetMasterParams(&both, nullptr));
  EXPECT_EQ(named->GetAsInteger(), 10);
  EXPECT_EQ(indirect->GetAsInteger(), 99) << "the field feeds only the parameter that names it";
}

TEST_F(KyAccessDataSetMasterDetail, LinkChangesRebuildTheStatementAndTheLinkFieldsAreTheParameters) {
  Master.Open();
  Detail.Open();
  std::vector<TField*> masterFields, detailFields;
  Detail.GetDetailLinkFields(masterFields, detailFields);
  // Link fields are looked up by parameter name. DEPTNO exists in the master but the detail calls
  // its column DEPT, so only the master's side is filled; linking ID to ID below fills both.
  EXPECT_EQ(masterFields, std::vector<TField*>{Master.FieldByName(u"DEPTNO")});
  EXPECT_TRUE(detailFields.empty()) << "the detail has no field of the parameter's name";

  // The answer is scripted before the links change, because the open detail runs its new statement
  // as part of the change. The master is on row 1, hence the suffix "[1]" and the single row Ann.
  AnswerEmps(u"SELECT ID, DEPT, NAME FROM EMP\nWHERE ID = ?  [1]", {{1, 10, u"Ann"}});
  Detail.SetMasterFields(u"ID");
  Detail.SetDetailFields(u"ID");
  EXPECT_TRUE(Detail.GetActive()) << "reopened";
  EXPECT_EQ(Names(), u"Ann;");
  Detail.GetDetailLinkFields(masterFields, detailFields);
  EXPECT_EQ(masterFields, std::vector<TField*>{Master.FieldByName(u"ID")});
  EXPECT_EQ(detailFields, std::vector<TField*>{Detail.FieldByName(u"ID")});
}

TEST_F(KyAccessDataSetMasterDetail, APostedRowOfAnotherMasterLeavesTheDetail) {
  // The scripted server counts no rows for the UPDATE the post sends.
  Detail.GetOptions()->FStrictUpdate = false;
  Master.Open();
  Detail.Open();
  Detail.Edit();
  Detail.FieldByName(u"NAME")->SetAsString(u"Anna");
  Detail.Post();
  EXPECT_EQ(Names(), u"Anna;Bob;") << "a row that still matches stays";

  // Names left the cursor at the end, so the edit has to return to the first row.
  Detail.First();
  Detail.Edit();
  Detail.FieldByName(u"DEPT")->SetAsInteger(20);
  Detail.Post();
  // The master is still on department 10, so the row just posted with 20 drops out of the detail
  // and the count falls from 2 to 1.
  EXPECT_EQ(Detail.GetRecordCount(), 1);
  EXPECT_EQ(Names(), u"Bob;");
}

// A row moved to another master would leave the detail while its change still waited in the cache.
// Post therefore raises an error before storing anything, and the dataset stays in edit state so
// that Cancel can bring back department 10.
TEST_F(KyAccessDataSetMasterDetail, WithCachedUpdatesARowOfAnotherMasterIsRefusedBeforeItIsStored) {
  Detail.SetCachedUpdates(true);
  Master.Open();
  Detail.Open();
  Detail.Edit();
  Detail.FieldByName(u"DEPT")->SetAsInteger(20);
  EXPECT_EQ(MessageOf([&] { Detail.Post(); }), u"Can not use Master/Detail with CachedUpdates");
  EXPECT_EQ(Detail.GetState(), dsEdit) << "the edit is still the application's";
  EXPECT_FALSE(Detail.GetUpdatesPending()) << "nothing reached the cache";
  Detail.Cancel();
  EXPECT_EQ(Detail.FieldByName(u"DEPT")->GetAsInteger(), 10);

  Detail.Insert();
  Detail.FieldByName(u"ID")->SetAsInteger(9);
  Detail.FieldByName(u"DEPT")->SetAsInteger(10);
  Detail.FieldByName(u"NAME")->SetAsString(u"Dan");
  Detail.Post();
  EXPECT_TRUE(Detail.GetUpdatesPending()) << "a row of the current master is cached";
  // The two fetched rows of department 10 and the inserted one make 3; the refused edit left no
  // trace.
  EXPECT_EQ(Detail.GetRecordCount(), 3);
}

// A blob of a master that is an in-memory dataset reaches the parameter too, not an empty one.
TEST_F(KyAccessDataSetMasterDetail, ABlobOfAnInMemoryMasterReachesTheParameter) {
  // This master is filled directly and has no connection or statement, so its blob is found
  // through the dataset and not through an engine record set.
  TTestDataSet master;
  TTestData* data = master.Bind({{u"ID", dtInt32}, {u"DOC", dtMemo}});
  data->AddRow({Variant(1), Variant(u"the text")});
  master.Open();
  TDataSource source{nullptr};
  source.SetDataSet(&master);
  TDetailDataSet detail;
  detail.SetMasterSource(&source);
  TKyParams params(nullptr);
  TKyParam* doc = params.CreateParam(ftString, u"DOC", ptInput);
  EXPECT_TRUE(detail.SetMasterParams(&params, nullptr));
  EXPECT_EQ(doc->GetDataType(), ftMemo) << "the parameter takes the field's blob type";
  // Both sides hold the same object, not a copy of its text.
  EXPECT_EQ(doc->GetParamObject(), master.GetBlob(master.FieldByName(u"DOC")));
  EXPECT_EQ(doc->GetAsString(), u"the text");
}

TEST_F(KyAccessDataSetMasterDetail, ABlobParameterSharesTheMastersBlob) {
  TKyParam* param = static_cast<TKyParam*>(Detail.GetParams()->Add());
  param->SetName(u"DOC");
  param->SetDataType(ftBlob);
  auto* blob = new TBlob;
  // NeedDetailRefresh does two things: it compares the parameter's blob with the one given and,
  // where they differ, puts the new one in. A second call with the same blob thus reports false.
  EXPECT_TRUE(Detail.NeedDetailRefresh(param, blob));
  EXPECT_EQ(param->GetParamObject(), blob);
  EXPECT_EQ(blob->GetRefCount(), 2) << "the parameter holds a reference";
  EXPECT_FALSE(Detail.NeedDetailRefresh(param, blob)) << "the same blob again";
  // Passing no blob makes the parameter drop its reference, which takes the count from 2 back to
  // 1, and gives it an empty blob of its own.
  EXPECT_TRUE(Detail.NeedDetailRefresh(param, nullptr));
  EXPECT_EQ(blob->GetRefCount(), 1);
  auto* empty = dynamic_cast<TBlob*>(param->GetParamObject());
  ASSERT_NE(empty, nullptr) << "a new empty blob";
  EXPECT_NE(empty, blob);
  EXPECT_EQ(empty->GetSize(), 0);
  // This gives up the reference the test has held since creating the blob; the parameter let go of
  // its own above.
  blob->Release();
}

}  // namespace
