// What a provider reads of a dataset and runs through it: its quote character, parameters, table
// name, key fields and default order; the transaction it brackets applying with; a delta record
// written back through the update SQL; statements run on the dataset's connection.
#include <map>
#include <memory>

#include "ExceptionMessage.h"
#include "KyDataSetUpdaterFixture.h"

namespace {

// A provider's delta: the old and new values of each field, set by the test.
class TDeltaDataSet : public TScriptedDataSet {
  PL_CLASS(TDeltaDataSet, TScriptedDataSet)
public:
  // dsOldValue reads from Old, and other states read from New. A field missing from the map gives
  // an unassigned Variant, not a null, which is how a delta says that a value was not changed.
  Variant GetStateFieldValue(TDataSetState state, TField* field) override {
    const auto& values = state == dsOldValue ? Old : New;
    const auto it = values.find(field->GetFieldName());
    return it == values.end() ? Variant() : it->second;
  }
  // Keyed by field name. With Old holding ID=2 and New without ID, the old value of ID is 2 and
  // its new value is unassigned.
  std::map<String, Variant> Old, New;
};

// A record set whose table is keyed by ID in the database, whatever KeyFields say.
class TKeyedRecordSet : public TRecordingRecordSet {
  PL_CLASS(TKeyedRecordSet, TRecordingRecordSet)
public:
  // The flag is ignored: ID is described as the key either way.
  void FillKeyFieldDescs(TFieldDescArray& keyFieldDescs, bool) override { FillFieldDescs(keyFieldDescs, u"ID", false); }
};

// The connection names the class of record set its datasets create, so moving DS to this
// connection is enough to give it a table with a detectable key.
class TKeyedConnection : public TDataSetConnection {
  PL_CLASS(TKeyedConnection, TDataSetConnection)
public:
  TNxRecordSetClass GetIRecordSetClass() override { return TNxRecordSetClass::Of<TKeyedRecordSet>(); }
};

// DS, Connection and Server come from the base fixture. This one adds a delta to apply from and a
// second connection whose tables report a key.
class KyAccessDataSetProvider : public KyDataSetUpdaterTest {
protected:
  void TearDown() override {
    // PreventPSKeyFields is global and one test sets it to False. Restoring it here also works
    // after a failed assertion, because TearDown still runs then.
    PreventPSKeyFields = true;
    Delta.Close();
    // Connection belongs to the base fixture, so the delta is detached before that fixture is torn
    // down.
    Delta.SetConnection(nullptr);
    KyDataSetUpdaterTest::TearDown();
  }
  // The delta of one person, fields ID and NAME.
  void OpenDelta() {
    // The delta executes a SELECT of its own. The log is cleared after it, so a test sees just the
    // statements caused by applying.
    Delta.SetConnection(&Connection);
    SetText(Delta, PeopleSQL);
    Delta.Open();
    Server.Log.clear();
  }
  // Returns a copy, so clearing Server.Log later does not alter a result already taken.
  std::vector<String> Log() {
    std::vector<String> log;
    for (const String& entry : Server.Log) log.push_back(Lines(entry));
    return log;
  }
  // The dataset on a keyed table, without KeyFields.
  void UseKeyedTable() {
    // With KeyFields empty, a key can come only from flagged fields or from detection on the
    // table.
    DS.SetConnection(&Keyed);
    DS.SetKeyFields(u"");
  }
  TKeyedConnection Keyed;
  TDeltaDataSet Delta;
};

TEST_F(KyAccessDataSetProvider, AnswersWhatAProviderAsksOfTheSQLText) {
  EXPECT_EQ(DS.PSGetQuoteChar(), u"\"");
  EXPECT_TRUE(DS.PSIsSQLBased());
  EXPECT_TRUE(DS.PSIsSQLSupported());
  DS.PSSetCommandText(u"SELECT ID, NAME FROM PEOPLE WHERE ID = :ID AND NAME = :NAME");
  DS.PSSetCommandText(u"");
  EXPECT_NE(DS.GetSQL()->GetText().find(u"WHERE ID = :ID"), String::npos) << "an empty text leaves the SQL alone";
  ASSERT_EQ(DS.GetParamCount(), 2);
  EXPECT_EQ(DS.PSGetParams(), DS.GetParams());

  // A shorter list sets parameters by name, else by index.
  TParams shorter;
  // Params holds ID and NAME, and this list has NAME alone. The value must land on the second
  // parameter although the item stands at index 0 here, and ID must stay without a value.
  static_cast<TParam*>(shorter.Add())->SetName(u"NAME");
  shorter.GetItems(0)->SetValue(Variant(u"Ann"));
  DS.PSSetParams(&shorter);
  EXPECT_EQ(DS.ParamByName(u"NAME")->GetValue().AsString(), u"Ann");
  // Either null or unassigned is accepted, as the point is that ID received nothing.
  const Variant untouched = DS.ParamByName(u"ID")->GetValue();
  EXPECT_TRUE(VarIsNull(untouched) || VarIsEmpty(untouched));
  shorter.GetItems(0)->SetName(u"OTHER");
  shorter.GetItems(0)->SetValue(Variant(7));
  DS.PSSetParams(&shorter);
  EXPECT_EQ(DS.GetParams()->GetItems(0)->GetValue().AsInteger(), 7) << "no parameter of the name: index 0";
  EXPECT_EQ(DS.GetParams()->GetItems(0)->GetName(), u"OTHER") << "assigned whole, name included";
  EXPECT_EQ(DS.GetParamCount(), 2);

  // A list as long as Params replaces them.
  TParams longer;
  // Three items against two: Params ends up with A, B and C instead of a merge.
  for (const char16_t* name : {u"A", u"B", u"C"}) static_cast<TParam*>(longer.Add())->SetName(name);
  DS.PSSetParams(&longer);
  EXPECT_EQ(DS.GetParamCount(), 3);
  EXPECT_NE(DS.FindParam(u"C"), nullptr);
  // An empty list is shorter than Params, so it is matched item by item, has nothing to hand over,
  // and leaves the three parameters in place.
  TParams empty;
  DS.PSSetParams(&empty);
  EXPECT_EQ(DS.GetParamCount(), 3);
}

// Order of sources while closed: the name remembered from the last open, then UpdatingTable, then
// the table in the SQL text. While open, the record set answers.
TEST_F(KyAccessDataSetProvider, TheTableNameComesFromTheRecordSetUpdatingTableOrText) {
  // The alias P must not become part of the name.
  SetText(DS, u"SELECT ID, NAME FROM PEOPLE P");
  EXPECT_EQ(DS.PSGetTableName(), u"PEOPLE") << "closed: from the SQL text";
  DS.SetUpdatingTable(u"STAFF");
  EXPECT_EQ(DS.PSGetTableName(), u"STAFF") << "closed: UpdatingTable before the text";
  DS.SetUpdatingTable(u"");
  OpenPeople();
  EXPECT_EQ(DS.PSGetTableName(), u"PEOPLE") << "open: the record set's updating table";
  DS.Close();
  DS.SetUpdatingTable(u"STAFF");
  // STAFF was set after the close and still loses to the remembered PEOPLE, unlike above, where
  // the dataset had not been opened yet.
  EXPECT_EQ(DS.PSGetTableName(), u"PEOPLE") << "closed: the name taken at the last open comes first";
  DS.SetUpdatingTable(u"");
  SetText(DS, PeopleSQL);
  EXPECT_EQ(DS.PSGetTableName(), u"PEOPLE");
}

TEST_F(KyAccessDataSetProvider, KeyFieldsAreTheFlaggedOnesElseKeyFieldsElseDetected) {
  OpenPeople();
  EXPECT_EQ(DS.PSGetKeyFields(), u"ID") << "KeyFields";
  DS.Close();

  UseKeyedTable();
  OpenPeople();
  EXPECT_EQ(DS.PSGetKeyFields(), u"") << "PreventPSKeyFields: the table's key is not detected";
  // Fields flagged pfInKey answer first.
  TField* name = DS.FieldByName(u"NAME");
  // The flags are changed in a local copy, so they take effect on the field only when they are set
  // back.
  TProviderFlags flags = name->GetProviderFlags();
  flags.Include(pfInKey);
  name->SetProviderFlags(flags);
  EXPECT_EQ(DS.PSGetKeyFields(), u"NAME");
  DS.Close();

  // The flag put on NAME above does not survive Close(): after reopening, detection flags ID and
  // NAME is unflagged again.
  PreventPSKeyFields = false;
  OpenPeople();
  EXPECT_EQ(DS.PSGetKeyFields(), u"ID") << "detected when the dataset opened";
  EXPECT_TRUE(DS.FieldByName(u"ID")->GetProviderFlags().Contains(pfInKey));
  EXPECT_FALSE(DS.FieldByName(u"NAME")->GetProviderFlags().Contains(pfInKey));
  DS.Close();
  // Drops the prepared statement and the record set, so the key list cannot come from leftovers.
  // PSGetKeyFields has to open the dataset by itself and must leave it closed as it found it.
  DS.UnPrepare();
  DS.FreeIRecordSet();
  EXPECT_EQ(DS.PSGetKeyFields(), u"ID") << "a closed dataset opens for field information";
  EXPECT_FALSE(DS.GetActive()) << "and is closed again";
}

// Items of the ORDER BY list become index fields in their order. A number counts columns from 1,
// so "2 DESC, ID" gives NAME;ID with NAME descending. A table prefix is dropped. An item that
// matches no column, such as UNKNOWN or 9, is skipped together with its DESC.
TEST_F(KyAccessDataSetProvider, TheDefaultOrderIsTheOrderByList) {
  struct Case {
    String orderBy, fields, descFields;
  };
  const Case cases[] = {
      {u"2 DESC, ID", u"NAME;ID", u"NAME"},
      {u"ID desc, NAME", u"ID;NAME", u"ID"},
      {u"P.NAME, UNKNOWN DESC", u"NAME", u""},
      {u"9 DESC, ID", u"ID", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orderBy);
    // The previous round left the dataset open with another statement.
    DS.Close();
    const String sql = String(PeopleSQL) + u" P ORDER BY " + c.orderBy;
    // The statement differs in each round, so its answer is scripted under the new text.
    AnswerPeople(sql);
    SetText(DS, sql);
    DS.Open();
    // The caller owns the returned index definition and has to free it.
    std::unique_ptr<TIndexDef> index(DS.PSGetDefaultOrder());
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->GetFields(), c.fields);
    EXPECT_EQ(index->GetDescFields(), c.descFields);
  }
  DS.Close();
  OpenPeople();
  // Without an ORDER BY there is no default order, and nullptr is returned instead of an empty
  // definition.
  EXPECT_EQ(DS.PSGetDefaultOrder(), nullptr);
}

TEST_F(KyAccessDataSetProvider, TheProviderBracketsApplyingOnlyWhileEverythingAutoCommits) {
  struct Case {
    bool dataSetAutoCommit, connectionAutoCommit;
    std::vector<String> log;
  };
  // The first bracket ends with True and commits, the second ends with False and rolls back. If
  // either AutoCommit is off, the transaction is left to its owner, and the same calls must log
  // nothing.
  const Case cases[] = {
      {true, true, {u"start", u"commit", u"start", u"rollback"}},
      {false, true, {}},
      {true, false, {}},
  };
  OpenPeople();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dataSetAutoCommit << c.connectionAutoCommit);
    DS.SetAutoCommit(c.dataSetAutoCommit);
    Connection.SetAutoCommit(c.connectionAutoCommit);
    TKyTransaction* transaction = DS.UsedUpdateTransaction();
    // A transaction left active by earlier work is ended first, and the log is cleared after that,
    // so its commit is not counted for this case.
    if (transaction->GetActive()) transaction->Commit();
    Server.Log.clear();
    DS.PSStartTransaction();
    EXPECT_EQ(DS.PSInTransaction(), c.dataSetAutoCommit && c.connectionAutoCommit);
    DS.PSEndTransaction(true);
    EXPECT_FALSE(DS.PSInTransaction());
    DS.PSStartTransaction();
    DS.PSEndTransaction(false);
    EXPECT_EQ(Log(), c.log);
  }
  // The last case leaves the connection at False; the dataset's own flag already ended at True.
  Connection.SetAutoCommit(true);
}

TEST_F(KyAccessDataSetProvider, AResetReopensAnOpenDataset) {
  SetText(DS, PeopleSQL);
  DS.PSReset();
  EXPECT_FALSE(DS.GetActive());
  OpenPeople();
  // Moves off the first row, so that finding Ann after the reset shows the position was really
  // started anew.
  DS.Next();
  DS.PSReset();
  EXPECT_TRUE(DS.GetActive());
  EXPECT_EQ(DS.FieldByName(u"NAME")->GetAsString(), u"Ann") << "read again from the first row";
  EXPECT_EQ(Log(), std::vector<String>{u"execute " + String(PeopleSQL)});
}

TEST_F(KyAccessDataSetProvider, ADeltaRecordIsWrittenThroughTheUpdateSQL) {
  OpenPeople();
  OpenDelta();
  DS.GetUpdateSQL(stUpdate)->SetText(u"UPDATE PEOPLE SET NAME = :NAME WHERE ID = :OLD_ID");
  // Touches scripts the affected row count for the text as the server gets it, where named
  // parameters have become question marks.
  Touches(u"UPDATE PEOPLE SET NAME = ? WHERE ID = ?", 1);
  Delta.Old = {{u"ID", Variant(2)}, {u"NAME", Variant(u"Bob")}};
  // The statement asks for NAME and OLD_ID. The prefix OLD_ selects the old value, so ID is taken
  // from Old as 2 and the missing new ID does not matter.
  Delta.New = {{u"NAME", Variant(u"Bo")}};
  EXPECT_TRUE(DS.PSUpdateRecord(ukModify, &Delta));
  ASSERT_FALSE(Statements().empty());
  const String sent = Statements().back();
  // The part from the bracket on lists the parameters sent, which keeps the check independent of
  // the text logged before them.
  EXPECT_EQ(sent.substr(sent.find(u'[')), u"[NAME=Bo, OLD_ID=2]");

  // An unassigned new value takes the old one.
  Delta.New.clear();
  TRecordingSQLMonitor::Clear();
  EXPECT_TRUE(DS.PSUpdateRecord(ukModify, &Delta));
  EXPECT_EQ(Statements().back().substr(Statements().back().find(u'[')), u"[NAME=Bob, OLD_ID=2]");

  // No update SQL of the kind: left to the provider, nothing runs.
  Server.Log.clear();
  // False tells the provider to build and run its own statement. The delete is refused the same
  // way although its delta is null.
  EXPECT_FALSE(DS.PSUpdateRecord(ukInsert, &Delta));
  EXPECT_FALSE(DS.PSUpdateRecord(ukDelete, nullptr));
  EXPECT_EQ(Log(), std::vector<String>{});
}

TEST_F(KyAccessDataSetProvider, OnUpdateRecordAppliesFirst) {
  OpenPeople();
  OpenDelta();
  DS.GetUpdateSQL(stDelete)->SetText(u"DELETE FROM PEOPLE WHERE ID = :OLD_ID");
  Touches(u"DELETE FROM PEOPLE WHERE ID = ?", 1);
  Delta.Old = {{u"ID", Variant(1)}};
  struct THandler {
    TUpdateAction Set;
    // Starts at uaApplied so that reading uaFail afterwards proves the dataset passed that value
    // in.
    TUpdateAction Seen = uaApplied;
    void Handle(TDataSet*, TUpdateKind, TUpdateAction& action) {
      Seen = action;
      action = Set;
    }
  };
  THandler applies{uaApplied};
  DS.SetOnUpdateRecord(TUpdateRecordEvent::Bind(&applies, &THandler::Handle));
  // uaApplied ends the work: the result is True and the update SQL stays unused, although it is
  // set.
  EXPECT_TRUE(DS.PSUpdateRecord(ukDelete, &Delta));
  EXPECT_EQ(applies.Seen, uaFail) << "preset to fail";
  EXPECT_EQ(Log(), std::vector<String>{}) << "the handler applied it";

  // A handler that leaves the action at uaFail does not make the call fail. The dataset goes on to
  // its own update SQL, runs the DELETE and returns True.
  THandler fails{uaFail};
  DS.SetOnUpdateRecord(TUpdateRecordEvent::Bind(&fails, &THandler::Handle));
  EXPECT_TRUE(DS.PSUpdateRecord(ukDelete, &Delta));
  EXPECT_EQ(Log(), std::vector<String>{u"execute DELETE FROM PEOPLE WHERE ID = ?"});
  // The handlers are locals of this test and DS outlives them, so the event is unbound before they
  // go out of scope.
  DS.SetOnUpdateRecord(TUpdateRecordEvent());
}

TEST_F(KyAccessDataSetProvider, ADeltaWithoutUpdateSQLDetectsKeyFieldsOfTheDelta) {
  UseKeyedTable();
  OpenPeople();
  OpenDelta();
  TField* deltaId = Delta.FieldByName(u"ID");
  // The insert has to come first: a modify sets the key flag on the delta's field, and the flag
  // would still be there when the insert is checked.
  EXPECT_FALSE(DS.PSUpdateRecord(ukInsert, &Delta));
  EXPECT_FALSE(deltaId->GetProviderFlags().Contains(pfInKey)) << "an insert needs no key";
  // The result is False because there is no update SQL, yet the call has an effect: it flags the
  // key so that the provider can build its WHERE clause.
  EXPECT_FALSE(DS.PSUpdateRecord(ukModify, &Delta));
  EXPECT_TRUE(deltaId->GetProviderFlags().Contains(pfInKey)) << "the delta's field takes the key flag";
  EXPECT_FALSE(Delta.FieldByName(u"NAME")->GetProviderFlags().Contains(pfInKey));
  EXPECT_EQ(DS.PSGetKeyFields(), u"ID") << "and the provider's key list has it";
}

TEST_F(KyAccessDataSetProvider, AStatementRunsOnTheConnectionWithItsParameters) {
  OpenPeople();
  DS.SetDebug(true);
  Touches(u"DELETE FROM PEOPLE WHERE ID = ?", 3);
  TParams params;
  auto* id = static_cast<TParam*>(params.Add());
  id->SetName(u"ID");
  id->SetValue(Variant(5));
  // The result is the affected row count scripted above, 3.
  EXPECT_EQ(DS.PSExecuteStatement(u"DELETE FROM PEOPLE WHERE ID = :ID", &params), 3);
  EXPECT_EQ(Log(), std::vector<String>{u"execute DELETE FROM PEOPLE WHERE ID = ?"});
  const String sent = Statements().back();
  EXPECT_EQ(sent.substr(sent.find(u'[')), u"[1=5]") << "the value travels as a parameter, named by position";
  // The null pointer stands for a caller that wants no dataset, and the row count is returned as
  // before.
  EXPECT_EQ(DS.PSExecuteStatement(u"DELETE FROM PEOPLE WHERE ID = :ID", &params, static_cast<TDataSet**>(nullptr)), 3);

  // With a result set the caller receives and owns a dataset of the connection.
  TDataSet* resultSet = nullptr;
  DS.PSExecuteStatement(PeopleSQL, nullptr, resultSet);
  // Ownership is taken before the checks, so a failing assertion does not leak the dataset.
  std::unique_ptr<TDataSet> owned(resultSet);
  ASSERT_NE(resultSet, nullptr);
  auto* query = dynamic_cast<TCustomKyDataSet*>(resultSet);
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->GetConnection(), &Connection);
  EXPECT_TRUE(query->GetActive());
  EXPECT_EQ(query->FieldByName(u"NAME")->GetAsString(), u"Ann");
  // The new dataset takes Debug over from DS, where it was switched on above.
  EXPECT_TRUE(query->GetDebug());
  TDataSet* second = nullptr;
  DS.PSExecuteStatement(PeopleSQL, nullptr, &second);
  std::unique_ptr<TDataSet> ownedSecond(second);
  EXPECT_NE(second, nullptr);
}

TEST_F(KyAccessDataSetProvider, PositionalPlaceholdersBecomeParametersNamedByPosition) {
  OpenPeople();
  struct Case {
    const char16_t* given;
    const char16_t* named;
    std::vector<const char16_t*> names;
  };
  // Question marks inside literals and comments are not counted: in the second case the one in the
  // comment is skipped and c gets :3. A statement that already names its parameters keeps its
  // text, but the parameters are still renamed to 1 and 2.
  const Case cases[] = {
      {u"select * from t where a = ? and b = '?'", u"select * from t where a = :1 and b = '?'", {u"1"}},
      {u"update t set a = ?, b = ? /* ? */ where c = ?", u"update t set a = :1, b = :2 /* ? */ where c = :3",
       {u"1", u"2", u"3"}},
      // A placeholder right after a comment keeps the comment.
      {u"update t set a = /* first */? where b = ?", u"update t set a = /* first */:1 where b = :2", {u"1", u"2"}},
      {u"update t set a = :X, b = :Y", u"update t set a = :X, b = :Y", {u"1", u"2"}},
      {u"delete from t", u"delete from t", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.given).ToUtf8());
    TParams params;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      auto* param = static_cast<TParam*>(params.Add());
      // Names P0, P1 and values from 10 up are unlike the expected ones, so a name taken over from
      // the caller or a value in the wrong place would show.
      param->SetName(u"P" + IntToStr(static_cast<Integer>(i)));
      param->SetValue(Variant(static_cast<Integer>(i + 10)));
    }
    DS.PSExecuteStatement(c.given, &params);
    // The dataset runs such statements through its update query, which still holds the last text
    // and parameters after the call.
    auto* query = As<TCustomKyDataSet>(TKyAccessUtils::GetUpdateQuery(&DS));
    EXPECT_EQ(Lines(query->GetSQL()->GetText()), c.named);
    TKyParams* own = query->GetParams();
    ASSERT_EQ(own->GetCount(), static_cast<Integer>(c.names.size()));
    for (Integer i = 0; i < own->GetCount(); ++i) {
      EXPECT_EQ(own->GetItems(i)->GetName(), c.names[static_cast<std::size_t>(i)]);
      EXPECT_EQ(own->GetItems(i)->GetParamType(), ptInput);
      EXPECT_EQ(own->GetItems(i)->GetValue().AsInteger(), i + 10);
    }
  }
}

}  // namespace
