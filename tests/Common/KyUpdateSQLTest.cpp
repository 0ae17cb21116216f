/*
 * Checks the component that holds a dataset's write-back statements: its slots for texts and
 * objects, the checks on what may be put in them, running, copying, and what freeing either side
 * leaves behind. The tests that run statements go through OpenPeople, which opens a dataset and
 * pairs it with the update object. ExecSQL or Apply then reaches the updater installed by the
 * dataset's service, and the result is read from the scripted server's log. The remaining tests
 * work on the components directly and compare pointers, texts and exception messages.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "KyDataSetFixture.h"
#include "KyDataSetUpdater.h"
#include "KyUpdateSQL.h"

namespace {

// The service an edition installs: its updater runs the write-back statements.
class TUpdatingService : public TScriptedDataSetService {
  PL_CLASS(TUpdatingService, TScriptedDataSetService)
public:
  // Installs the updater at construction, so a dataset that creates this service has one before
  // its first write-back.
  explicit TUpdatingService(TMemDataSet* dataSet) : TScriptedDataSetService(dataSet) {
    SetDataSetUpdater(new TKyDataSetUpdater(this));
  }
};

class TUpdatingDataSet : public TScriptedDataSet {
  PL_CLASS(TUpdatingDataSet, TScriptedDataSet)
public:
  // Naming the service class here is what brings the updater in; the tests that run statements
  // therefore use this dataset rather than a plain TCustomKyDataSet.
  TDataSetServiceClass GetDataSetServiceClass() const override { return TDataSetServiceClass::Of<TUpdatingService>(); }
};

// An edition's class that accepts only its own datasets.
class TEditionUpdateSQL : public TCustomKyUpdateSQL {
  PL_CLASS(TEditionUpdateSQL, TCustomKyUpdateSQL)
public:
  explicit TEditionUpdateSQL(TComponent* owner = nullptr) : TCustomKyUpdateSQL(owner) {}
  // The check on update objects takes both the accepted type and the class name in its message
  // from this answer.
  TClassRef<TCustomKyDataSet> DataSetClass() override { return TClassRef<TCustomKyDataSet>::Of<TUpdatingDataSet>(); }
};

String Text(TStrings* list) { return list->GetText(); }

class KyUpdateSQL : public KyDataSetTest {
protected:
  // The people dataset, open on its first row, paired with `updateSQL`.
  void OpenPeople(TUpdatingDataSet& ds, TCustomKyUpdateSQL& updateSQL) {
    // The answer is scripted first because Open sends the SELECT.
    AnswerPeople();
    ds.SetConnection(&Connection);
    SetText(ds, u"SELECT ID, NAME FROM PEOPLE");
    ds.Open();
    ds.SetUpdateObject(&updateSQL);
  }
  // Picks the UPDATE and DELETE entries by prefix, in log order. An executed INSERT is left out,
  // which matters where a test counts the result.
  std::vector<String> Executed() const {
    std::vector<String> result;
    for (const String& entry : Server.Log)
      if (entry.rfind(u"execute UPDATE", 0) == 0 || entry.rfind(u"execute DELETE", 0) == 0) result.push_back(entry);
    return result;
  }

  // A fixture member, so it outlives the datasets that a test body declares and connects to it.
  TDataSetConnection Connection;
};

TEST_F(KyUpdateSQL, FiveStatementListsAndElevenObjectSlots) {
  TCustomKyUpdateSQL u(nullptr);
  // Walks the statement types by number. A type without a list must answer null here, while every
  // object slot starts empty.
  for (Integer t = stQuery; t <= stRecCount; ++t) {
    const auto type = static_cast<TStatementType>(t);
    const bool listed = type == stInsert || type == stUpdate || type == stDelete || type == stLock || type == stRefresh;
    EXPECT_EQ(u.GetSQLIndex(type) != nullptr, listed) << t;
    EXPECT_EQ(u.GetObjectIndex(type), nullptr) << t;
  }
  // The named properties are the slots of their statement types; the update kinds reach the
  // same lists.
  const std::pair<TStrings*, TStatementType> lists[] = {
      {u.GetInsertSQL(), stInsert}, {u.GetModifySQL(), stUpdate}, {u.GetDeleteSQL(), stDelete},
      {u.GetRefreshSQL(), stRefresh}, {u.GetLockSQL(), stLock}};
  for (const auto& [list, type] : lists) EXPECT_EQ(list, u.GetSQLIndex(type)) << type;
  EXPECT_EQ(u.GetSQL(ukModify), u.GetModifySQL());
  EXPECT_EQ(u.GetSQL(ukInsert), u.GetInsertSQL());
  EXPECT_EQ(u.GetSQL(ukDelete), u.GetDeleteSQL());

  // Setting copies the lines into the list the component keeps.
  TStringList text;
  text.SetText(u"DELETE FROM PEOPLE\nWHERE ID = :OLD_ID");
  TStrings* kept = u.GetDeleteSQL();
  u.SetSQL(ukDelete, &text);
  EXPECT_EQ(u.GetDeleteSQL(), kept);
  EXPECT_EQ(Text(kept), Text(&text));
  // Emptying the source proves the copy: the kept list still has its two lines.
  text.Clear();
  EXPECT_EQ(kept->GetCount(), 2);
  // Reading a type without a list gives null, but writing to one raises an assertion, so the text
  // is not dropped silently.
  EXPECT_THROW(u.SetSQLIndex(stCustom, &text), EAssertionFailed);

  // Both are declared after u and so are destroyed before it, while some of its slots still refer
  // to them.
  TCustomKySQL sql(nullptr);
  TCustomKyDataSet other;
  u.SetInsertObject(&sql);
  u.SetModifyObject(&other);
  u.SetDeleteObject(&sql);
  u.SetRefreshObject(&other);
  u.SetLockObject(&sql);
  EXPECT_EQ(u.GetObjectIndex(stInsert), &sql);
  EXPECT_EQ(u.GetObjectIndex(stUpdate), &other);
  EXPECT_EQ(u.GetObjectIndex(stDelete), &sql);
  EXPECT_EQ(u.GetObjectIndex(stRefresh), &other);
  EXPECT_EQ(u.GetObjectIndex(stLock), &sql);
  u.SetInsertObject(nullptr);
  EXPECT_EQ(u.GetInsertObject(), nullptr);
}

TEST_F(KyUpdateSQL, PairingRulesAndTheirMessages) {
  TCustomKyDataSet ds, other;
  TCustomKyUpdateSQL u(nullptr);
  // Pairing makes ds the dataset that the setters below compare a new component with.
  ds.SetUpdateObject(&u);
  TComponent plain(nullptr);
  TCustomKySQL sql(nullptr);

  // A plain TComponent is neither of the accepted classes, and the refusal must leave the slot
  // null.
  EXPECT_EQ(MessageOf([&] { u.SetModifyObject(&plain); }),
            u"Only TCustomKyDataSet and TCustomKySQL objects are allowed in update properties");
  EXPECT_EQ(u.GetModifyObject(), nullptr);
  u.SetRefreshObject(&other);
  EXPECT_EQ(MessageOf([&] { u.SetRefreshObject(&ds); }),
            u"Circular references are not allowed between TCustomKyDataset and TCustomKyUpdateSQL objects");
  EXPECT_EQ(u.GetRefreshObject(), &other) << "a refused component leaves the old one";
  // MessageOf returns "no exception" when the call ends normally, so this is the accepted case: a
  // TCustomKySQL may fill a slot of a paired update object.
  EXPECT_EQ(MessageOf([&] { u.SetLockObject(&sql); }), u"no exception");
  // The component is compared with the dataset passed as second argument, not with the paired one:
  // u belongs to ds, yet other against other is refused. A null component passes, which is how a
  // slot can be cleared.
  EXPECT_EQ(MessageOf([&] { u.CheckUpdateComponent(&other, &other); }),
            u"Circular references are not allowed between TCustomKyDataset and TCustomKyUpdateSQL objects");
  EXPECT_EQ(MessageOf([&] { u.CheckUpdateComponent(nullptr, &ds); }), u"no exception");

  // An edition names its own classes, dataset class first.
  TEditionUpdateSQL edition;
  // The dataset accepted by the core class is refused here, because the edition narrows the
  // dataset class to its own.
  EXPECT_EQ(MessageOf([&] { edition.SetInsertObject(&other); }),
            u"Only TUpdatingDataSet and TCustomKySQL objects are allowed in update properties");
  TUpdatingDataSet own;
  edition.SetInsertObject(&own);
  EXPECT_EQ(edition.GetInsertObject(), &own);

  TCustomKyUpdateSQL alone(nullptr);
  EXPECT_EQ(MessageOf([&] { alone.ExecSQL(ukModify); }), u"DataSet must be defined");
  EXPECT_EQ(MessageOf([&] { alone.Apply(ukInsert); }), u"DataSet must be defined");
  ds.SetUpdateObject(nullptr);
}

TEST_F(KyUpdateSQL, ExecSQLRunsTheTextOfTheKindWithTheRecordsValues) {
  TUpdatingDataSet ds;
  TCustomKyUpdateSQL u(nullptr);
  OpenPeople(ds, u);
  TScriptedAnswer one;
  one.RowsAffected = 1;
  // Answers are keyed by the text as sent, with "?" markers, while the update object's texts keep
  // their named parameters.
  Server.Answer(u"UPDATE PEOPLE SET NAME = ? WHERE ID = ?", one);
  Server.Answer(u"DELETE FROM PEOPLE WHERE ID = ?", one);
  u.GetModifySQL()->SetText(u"UPDATE PEOPLE SET NAME = :NAME WHERE ID = :OLD_ID");
  u.GetDeleteSQL()->SetText(u"DELETE FROM PEOPLE WHERE ID = :ID");
  // The update object's own components are left to the updater: a lock component does not
  // turn ExecSQL of another kind away from its text.
  TUpdatingDataSet lock;
  u.SetLockObject(&lock);

  // Moving to the second row makes the key value 2, so a statement run with the first row's values
  // would show up in the notices.
  ds.Next();
  ds.Edit();
  ds.FieldByName(u"NAME")->SetAsString(u"Zed");
  // Drops the notices of opening the dataset, so that those collected below come from ExecSQL.
  TRecordingSQLMonitor::Clear();
  // Runs while the record is still being edited: NAME carries the new value Zed, and OLD_ID the
  // value of ID before the edit, 2.
  u.ExecSQL(ukModify);
  EXPECT_EQ(ds.GetRowsAffected(), 1);
  std::vector<String> statements;
  for (const String& notice : Notices())
    if (notice.rfind(u"SQLExecute", 0) == 0) statements.push_back(Lines(notice));
  EXPECT_EQ(statements,
            (std::vector<String>{
                u"SQLExecute start Update: UPDATE PEOPLE SET NAME = :NAME WHERE ID = :OLD_ID [NAME=Zed, OLD_ID=2]",
                u"SQLExecute end Update: UPDATE PEOPLE SET NAME = :NAME WHERE ID = :OLD_ID [NAME=Zed, OLD_ID=2]"}));
  // Nothing was posted, so the edit can be thrown away; the statement has already run on the
  // server.
  ds.Cancel();

  // Apply is ExecSQL in the core; an empty text leaves the statement to the updater, which
  // generates it.
  u.Apply(ukDelete);
  u.GetInsertSQL()->Clear();
  // This test scripts no answer for the generated INSERT, unlike the UPDATE and the DELETE, so it
  // runs with strict update off.
  ds.GetOptions()->FStrictUpdate = false;
  u.Apply(ukInsert);
  EXPECT_EQ(Lines(Server.Log.back()).rfind(u"execute INSERT INTO PEOPLE", 0), 0u);
  // The UPDATE and the DELETE; Executed does not count the generated INSERT.
  EXPECT_EQ(Executed().size(), 2u);
  ds.SetUpdateObject(nullptr);
}

TEST_F(KyUpdateSQL, ApplyRunsTheDataSetOfTheKindInsteadOfTheText) {
  TUpdatingDataSet ds;
  TCustomKyUpdateSQL u(nullptr);
  OpenPeople(ds, u);
  // A decoy: if Apply ran this text, Executed would hold it and the comparison below would fail.
  u.GetModifySQL()->SetText(u"UPDATE NOBODY SET X = 1");
  TUpdatingDataSet modify;
  modify.SetConnection(&Connection);
  SetText(modify, u"UPDATE PEOPLE SET NAME = :NAME WHERE ID = :OLD_ID");
  u.SetModifyObject(&modify);
  TScriptedAnswer one;
  one.RowsAffected = 1;
  Server.Answer(u"UPDATE PEOPLE SET NAME = ? WHERE ID = ?", one);

  ds.Edit();
  ds.FieldByName(u"NAME")->SetAsString(u"Amy");
  u.Apply(ukModify);
  ds.Cancel();
  // The updater filled the component's own parameters from the edited record: the new name, and
  // the old key of the first row, 1.
  EXPECT_EQ(modify.ParamByName(u"NAME")->GetAsString(), u"Amy");
  EXPECT_EQ(modify.ParamByName(u"OLD_ID")->GetAsInteger(), 1);
  EXPECT_EQ(Executed(), (std::vector<String>{u"execute UPDATE PEOPLE SET NAME = ? WHERE ID = ?"}));

  // A dataset there must have SQL.
  modify.GetSQL()->Clear();
  // The decoy text is still set, yet it is not used as a fallback: a component in the slot
  // decides, even when it has no SQL.
  EXPECT_EQ(MessageOf([&] { u.Apply(ukModify); }),
            u"SQL property of InsertObject, ModifyObject, DeleteObject or RefreshObject can't be empty");
  ds.SetUpdateObject(nullptr);
}

TEST_F(KyUpdateSQL, AssignCopiesFourTextsFourComponentsAndTheDataSet) {
  TCustomKyDataSet ds, a, b, c, d, lock, keptLock;
  TCustomKyUpdateSQL source(nullptr), dest(nullptr);
  source.SetDataSet(&ds);
  // The lock type is missing on purpose, since Assign leaves the lock text and lock component of
  // the target alone.
  const std::pair<TStatementType, TCustomKyDataSet*> slots[] = {
      {stRefresh, &a}, {stUpdate, &b}, {stInsert, &c}, {stDelete, &d}};
  for (const auto& [type, component] : slots) {
    // Building the text from the type's name gives the slots different texts, so a copy into the
    // wrong slot is noticed.
    source.GetSQLIndex(type)->SetText(String(StatementTypeNames[type]) + u" text");
    source.SetObjectIndex(type, component);
  }
  source.GetLockSQL()->SetText(u"lock text");
  source.SetLockObject(&lock);
  dest.GetLockSQL()->SetText(u"kept lock text");
  dest.SetLockObject(&keptLock);

  dest.Assign(&source);
  for (const auto& [type, component] : slots) {
    EXPECT_EQ(Text(dest.GetSQLIndex(type)), Text(source.GetSQLIndex(type))) << type;
    EXPECT_EQ(dest.GetObjectIndex(type), component) << type;
  }
  EXPECT_EQ(dest.GetDataSet(), &ds);
  // The expected text passes through a list as well, so both sides of the comparison come from
  // GetText.
  TStringList keptText;
  keptText.SetText(u"kept lock text");
  EXPECT_EQ(Text(dest.GetLockSQL()), Text(&keptText));
  EXPECT_EQ(dest.GetLockObject(), &keptLock);

  // The components pass the checks against the dataset just copied.
  TCustomKyUpdateSQL circular(nullptr);
  // The component goes in before the dataset, when there is nothing to conflict with, and
  // SetDataSet does not object. That builds a source whose pair is refused only when Assign sets
  // the component against the copied dataset.
  circular.SetRefreshObject(&a);
  circular.SetDataSet(&a);
  EXPECT_EQ(MessageOf([&] { dest.Assign(&circular); }),
            u"Circular references are not allowed between TCustomKyDataset and TCustomKyUpdateSQL objects");

  TStringList notAnUpdateSQL;
  EXPECT_NE(MessageOf([&] { notAnUpdateSQL.Assign(&source); }), u"no exception");
}

TEST_F(KyUpdateSQL, FreedComponentsLeaveTheirSlotsAndTheDataSet) {
  TCustomKyUpdateSQL u(nullptr);
  auto* shared = new TCustomKySQL(nullptr);
  auto* other = new TCustomKyDataSet;
  u.SetInsertObject(shared);
  u.SetModifyObject(shared);
  u.SetRefreshObject(other);
  // Replacing one use keeps the notification the other use needs.
  u.SetModifyObject(other);
  // After the replacement above, shared is left in the insert slot alone; freeing it must still
  // clear that slot.
  shared->Free();
  EXPECT_EQ(u.GetInsertObject(), nullptr);
  EXPECT_EQ(u.GetModifyObject(), other);
  // One component in two slots: a single free must empty both.
  other->Free();
  EXPECT_EQ(u.GetModifyObject(), nullptr);
  EXPECT_EQ(u.GetRefreshObject(), nullptr);

  // A component whose last slot was cleared is no longer followed.
  auto* dropped = new TCustomKySQL(nullptr);
  u.SetDeleteObject(dropped);
  u.SetDeleteObject(nullptr);
  // The flag must go with the last use, or the two components would stay linked for no slot.
  EXPECT_FALSE(dropped->GetComponentState().Contains(csFreeNotification));
  delete dropped;
}

TEST_F(KyUpdateSQL, FreeingTheDataSetOrTheComponentUnpairsThem) {
  auto* u = new TCustomKyUpdateSQL(nullptr);
  auto* ds = new TUpdatingDataSet;
  ds->SetUpdateObject(u);
  delete ds;
  EXPECT_EQ(u->GetDataSet(), nullptr);
  // After the dataset is gone the component answers as one that was never paired.
  EXPECT_EQ(MessageOf([&] { u->ExecSQL(ukModify); }), u"DataSet must be defined");

  TUpdatingDataSet kept;
  kept.SetUpdateObject(u);
  // The other direction: the update object goes first and the dataset must drop its pointer to it.
  u->Free();
  EXPECT_EQ(kept.GetUpdateObject(), nullptr);

  // Components of one owner hear of each other through the owner.
  TComponent owner(nullptr);
  // The owner frees what it still owns when it goes out of scope, so owned needs no delete;
  // sibling leaves the owner when it is freed.
  auto* owned = new TCustomKyUpdateSQL(&owner);
  auto* sibling = new TCustomKySQL(&owner);
  owned->SetDeleteObject(sibling);
  sibling->Free();
  EXPECT_EQ(owned->GetDeleteObject(), nullptr);
}

}  // namespace
