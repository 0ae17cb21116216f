// The accessor layer: each accessor reaches the state it names (checked from the other side, not
// through the accessor again), the class dispatch over components and its assertion, the update
// text the updater would run, and the family's data source.
#include <algorithm>
#include <functional>
#include <memory>

#include "ExceptionMessage.h"
#include "KyDataSetUpdaterFixture.h"
#include "KyMetaData.h"
#include "KyUpdateSQL.h"

namespace {

// Adds one SQL component, attached to the base fixture's Connection, so that a test can pass
// either a dataset (DS) or an SQL component to the same accessor.
class KyAccessUtilsTest : public KyDataSetUpdaterTest {
protected:
  void SetUp() override {
    KyDataSetUpdaterTest::SetUp();
    SQL = Connection.CreateSQL();
    SQL->SetConnection(&Connection);
  }
  void TearDown() override {
    // The test owns what CreateSQL returned. It goes before the base teardown because it is still
    // attached to Connection.
    delete SQL;
    KyDataSetUpdaterTest::TearDown();
  }
  bool Logged(const String& entry) const {
    // Matches a whole log entry exactly, but anywhere in the log, so later entries do not hide it.
    return std::find(Server.Log.begin(), Server.Log.end(), entry) != Server.Log.end();
  }
  TCustomKySQL* SQL = nullptr;
};

using U = TKyAccessUtils;

TEST_F(KyAccessUtilsTest, EachAccessorReachesTheStateItNames) {
  // Opening gives DS a record set, which the GetICommand row further down dereferences.
  OpenPeople();
  TKyTransaction* transaction = Connection.GetDefaultTransaction();
  TCustomKyUpdateSQL updateSQL(nullptr);
  TKyMetaData metaData(nullptr);
  TFixtureTransaction other(nullptr);
  // One case: act changes the state or does nothing, then reached reports whether the result is
  // right. The accessor text only labels a failure.
  struct Row {
    const char* accessor;
    std::function<void()> act;
    std::function<bool()> reached;
  };
  // The rows share DS, SQL, Connection and transaction and run from top to bottom, so their order
  // matters. GetCommand must be seen as null before the ExecSQL row creates a command, the
  // transaction must be looked at unstarted before GainTransaction starts it, and the savepoint
  // rows need it started. Put a new row where the state left by the earlier ones suits it.
  const Row rows[] = {
      {"SetLockMode", [&] { U::SetLockMode(&DS, lmOptimistic); }, [&] { return DS.GetLockMode() == lmOptimistic; }},
      {"GetLockMode", [&] { DS.SetLockMode(lmPessimistic); }, [&] { return U::GetLockMode(&DS) == lmPessimistic; }},
      {"SetAutoCommit (dataset)", [&] { U::SetAutoCommit(&DS, false); }, [&] { return !DS.GetAutoCommit(); }},
      {"SetAutoCommit (SQL)", [&] { U::SetAutoCommit(SQL, true); }, [&] { return SQL->GetAutoCommit(); }},
      {"GetAutoCommit (connection)", [&] { Connection.SetAutoCommit(false); },
       [&] { return !U::GetAutoCommit(&Connection); }},
      {"SetDesignCreate (transaction)", [&] { U::SetDesignCreate(&other, true); },
       [&] { return U::GetDesignCreate(&other); }},
      {"SetDesignCreate (update SQL)", [&] { U::SetDesignCreate(&updateSQL, true); },
       [&] { return updateSQL.GetDesignCreate(); }},
      {"SetDesignCreate (metadata)", [&] { U::SetDesignCreate(&metaData, true); },
       [&] { return metaData.GetDesignCreate(); }},
      {"SetLockDebug (dataset)", [&] { U::SetLockDebug(&DS, true); }, [&] { return DS.GetLockDebug(); }},
      {"SetFetchAll", [&] { U::SetFetchAll(&DS, true); }, [&] { return DS.GetFetchAll(); }},
      {"SetTransaction (metadata)", [&] { U::SetTransaction(&metaData, &other); },
       [&] { return metaData.GetTransaction() == &other; }},
      {"GetFTransaction: the component's own, none", [] {}, [&] { return U::GetFTransaction(SQL) == nullptr; }},
      {"UsedTransaction (component): the connection's", [] {},
       [&] { return U::UsedTransaction(static_cast<TComponent*>(SQL)) == transaction; }},
      {"UsedConnection (component)", [] {},
       [&] { return U::UsedConnection(static_cast<TComponent*>(&DS)) == &Connection; }},
      {"GetFDefaultTransaction: none set", [] {}, [&] { return U::GetFDefaultTransaction(&Connection) == nullptr; }},
      {"GetDefaultTransaction: the internal one", [] {},
       [&] { return U::GetDefaultTransaction(&Connection) == transaction && transaction; }},
      {"GetCommand: never ran a statement of its own", [] {}, [&] { return U::GetCommand(&Connection) == nullptr; }},
      {"GetCommand: after ExecSQL", [&] { Connection.ExecSQL(u"DELETE FROM PEOPLE"); },
       [&] { return U::GetCommand(&Connection) != nullptr; }},
      {"GetSQLs: the connection's SQL components", [] {},
       [&] {
         // SetUp attached SQL to this connection, so it has to be in the list; other entries may
         // be there too.
         const auto& sqls = U::GetSQLs(&Connection);
         return std::find(sqls.begin(), sqls.end(), SQL) != sqls.end();
       }},
      {"GetIConnection", [] {}, [&] { return U::GetIConnection(&Connection) && Connection.GetConnected(); }},
      {"GetConnection at the connection count", [] {},
       [&] {
         // Indexes run from 0 to the count less one. Asking at the count itself must give null and
         // not fail, while index 0 gives Connection.
         return U::GetConnection(transaction, U::GetConnectionCount(transaction)) == nullptr &&
                U::GetConnection(transaction, 0) == &Connection;
       }},
      {"GetMultiTransactionID of a transaction not started", [] {},
       [&] { return U::GetITransaction(transaction) && U::GetMultiTransactionID(transaction) == 0; }},
      {"GainTransaction starts it", [&] { U::GainTransaction(transaction); },
       [&] { return transaction->GetActive(); }},
      {"Savepoint", [&] { U::Savepoint(transaction, u"S1"); },
       [&] { return !Server.Log.empty() && Server.Log.back() == u"savepoint S1"; }},
      {"RollbackToSavepoint", [&] { U::RollbackToSavepoint(transaction, u"S1"); },
       [&] { return Server.Log.back() == u"rollback to S1"; }},
      {"ReleaseTransaction: the last use ends nothing outside disconnected mode",
       [&] { U::ReleaseTransaction(transaction); }, [&] { return transaction->GetActive(); }},
      {"Execute (component)", [&] {
         // Scripts the server to report 4 touched rows for exactly this text, so it has to come
         // before Execute. The next row of the table then reads that 4 back through
         // GetRowsAffected, without running anything itself.
         Touches(u"DELETE FROM PEOPLE WHERE ID = 7", 4);
         SQL->GetSQL()->SetText(u"DELETE FROM PEOPLE WHERE ID = 7");
         U::Execute(SQL);
       },
       [&] { return Logged(u"execute DELETE FROM PEOPLE WHERE ID = 7"); }},
      {"GetRowsAffected (component)", [] {}, [&] { return U::GetRowsAffected(static_cast<TComponent*>(SQL)) == 4; }},
      {"GetParams (component)", [] {},
       [&] { return U::GetParams(static_cast<TComponent*>(&DS)) == DS.GetParams(); }},
      {"GetICommand (component)", [] {},
       [&] { return U::GetICommand(static_cast<TComponent*>(&DS)) == DS.GetIRecordSet()->GetCommand(); }},
      {"GetUpdater", [] {}, [&] { return U::GetUpdater(&DS) == DS.KyUpdater(); }},
      {"GetUpdateQuery: the component of the last statement",
       [&] { DS.PSExecuteStatement(u"DELETE FROM PEOPLE WHERE ID = 7", nullptr); },
       [&] { return U::GetUpdateQuery(&DS) == DS.KyUpdater()->GetUpdateComponent(stCustom); }},
      {"GetUpdatingTable", [] {}, [&] { return U::GetUpdatingTable(&DS) == DS.GetUpdatingTable(); }},
      {"GetFullRefresh", [&] { DS.GetOptions()->SetFullRefresh(true); }, [&] { return U::GetFullRefresh(&DS); }},
      {"QuoteName (dataset)", [] {}, [&] { return U::QuoteName(&DS, u"MY TABLE") == u"\"MY TABLE\""; }},
      {"FOwner (dataset options)", [] {}, [&] { return U::FOwner(DS.GetOptions()) == &DS; }},
      {"FOwner (connection options)", [] {}, [&] { return U::FOwner(Connection.GetOptions()) == &Connection; }},
      {"GetDataSetClass", [] {},
       [&] { return U::GetDataSetClass(&updateSQL) == TClassRef<TCustomKyDataSet>::Of<TCustomKyDataSet>(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.accessor);
    row.act();
    // EXPECT and not ASSERT, so one failing row does not stop the rest; the trace above names the
    // row that failed.
    EXPECT_TRUE(row.reached());
  }
  // GainTransaction started the transaction and the ReleaseTransaction row shows that it stays
  // active, so it is ended here, before the fixture is torn down.
  if (transaction->GetActive()) transaction->Rollback();
}

TEST_F(KyAccessUtilsTest, ClassDispatchTakesSQLComponentsAndDatasetsAndNamesAnyOtherClass) {
  // Both texts carry a macro, so a result that still contains &TAB or &T would show that the raw
  // text was returned in place of the final one.
  SetText(DS, u"SELECT * FROM &TAB");
  DS.GetMacros()->MacroByName(u"TAB")->SetValue(u"PEOPLE");
  SQL->GetSQL()->SetText(u"DELETE FROM &T");
  SQL->GetMacros()->MacroByName(u"T")->SetValue(u"PEOPLE");
  EXPECT_EQ(U::GetSQLText(&DS), u"SELECT * FROM PEOPLE") << "the final text, macros expanded";
  EXPECT_EQ(U::GetSQLText(SQL), u"DELETE FROM PEOPLE");
  EXPECT_EQ(U::GetSQL(SQL), SQL->GetSQL());
  EXPECT_EQ(U::GetSQL(&DS), DS.GetSQL());

  // A transaction is neither a dataset nor an SQL component, so it falls through every branch of
  // the dispatch and ends in the error.
  TFixtureTransaction transaction(nullptr);
  const String expected = u"Obj is " + transaction.ClassName();
  // rfind with position 0 can match only at the start, so a result of 0 means the message begins
  // with the expected text. The rest of the message is left open and is printed on failure.
  for (const auto& call : std::vector<std::function<void()>>{[&] { U::GetLockDebug(&transaction); },
                                                             [&] { U::SetLockDebug(&transaction, true); }})
    EXPECT_EQ(MessageOf(call).rfind(expected, 0), 0u) << MessageOf(call).ToUtf8();
  // These three accessors word the error differently: the message starts with the class name
  // itself, followed by a space and a bracket, with no "Obj is " before it.
  const String bare = transaction.ClassName() + u" (";
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { U::GetParams(&transaction); }, [&] { U::SetDesigning(&transaction, true, false); },
           [&] { U::UsedConnection(static_cast<TComponent*>(&transaction)); }})
    EXPECT_EQ(MessageOf(call).rfind(bare, 0), 0u) << MessageOf(call).ToUtf8();
  U::SetDesigning(&DS, true, false);
  EXPECT_TRUE(DS.GetComponentState().Contains(csDesigning));
  // Design state is switched off again so that DS goes into teardown as an ordinary run-time
  // dataset.
  U::SetDesigning(&DS, false, false);
}

TEST_F(KyAccessUtilsTest, SetSQLTextCanLeaveMacrosAndParametersAlone) {
  SetText(DS, u"SELECT * FROM &TAB WHERE ID = :ID");
  DS.GetMacros()->MacroByName(u"TAB")->SetValue(u"PEOPLE");
  // With the last argument true the macro list is left as it was: TAB stays and OTHER is not
  // added, although the new text names only OTHER. The argument before it is false, so parameters
  // are scanned and NAME appears.
  U::SetSQLText(&DS, u"SELECT * FROM &OTHER WHERE NAME = :NAME", false, true);
  EXPECT_NE(DS.GetMacros()->FindMacro(u"TAB"), nullptr) << "macros unchanged by the new text";
  EXPECT_EQ(DS.GetMacros()->FindMacro(u"OTHER"), nullptr);
  EXPECT_NE(DS.GetParams()->FindParam(u"NAME"), nullptr) << "parameters scanned";
  // The text names the same macro as before and only the last argument differs. That OTHER is
  // found now shows that the earlier call held the macros back for its own duration only.
  U::SetSQLText(&DS, u"SELECT * FROM &OTHER WHERE AGE = :AGE", false, false);
  EXPECT_NE(DS.GetMacros()->FindMacro(u"OTHER"), nullptr) << "both flags are off again";
}

// The lookup has three outcomes once an update object is set: null when a component serves the
// statement type, the object's own list when it has one for the type, and the dataset's list for
// the remaining types. Without an update object the dataset's list is used.
TEST_F(KyAccessUtilsTest, TheUpdateTextIsTheUpdateObjectsUnlessAComponentServesTheType) {
  DS.GetUpdateSQL(stUpdate)->SetText(u"UPDATE OWN");
  // Given a text on purpose: the object's delete list stays empty below, so the check on stDelete
  // proves that an empty list of the object still wins over a filled one of the dataset.
  DS.GetUpdateSQL(stDelete)->SetText(u"DELETE OWN");
  EXPECT_EQ(U::GetUpdateSQLIndex(&DS, stUpdate)->GetText(), DS.GetUpdateSQL(stUpdate)->GetText());
  TCustomKyUpdateSQL updateSQL(nullptr);
  TCustomKySQL* command = Connection.CreateSQL();
  std::unique_ptr<TCustomKySQL> owned(command);
  updateSQL.GetSQLIndex(stInsert)->SetText(u"INSERT OBJ");
  // From here stUpdate is served by a component, while stInsert and stDelete have only the
  // object's lists, one filled and one empty.
  updateSQL.SetModifyObject(command);
  DS.SetUpdateObject(&updateSQL);
  EXPECT_EQ(U::GetUpdateSQLIndex(&DS, stUpdate), nullptr) << "a component runs it, whatever the dataset's text";
  EXPECT_EQ(U::GetUpdateSQLIndex(&DS, stInsert), updateSQL.GetSQLIndex(stInsert));
  EXPECT_EQ(U::GetUpdateSQLIndex(&DS, stDelete), updateSQL.GetSQLIndex(stDelete))
      << "the object's list, even empty";
  EXPECT_EQ(U::GetUpdateSQLIndex(&DS, stQuery), DS.GetUpdateSQL(stQuery)) << "a type without a list of the object";
  // updateSQL is local and DS belongs to the fixture, so the link is cut before updateSQL is
  // destroyed.
  DS.SetUpdateObject(nullptr);
}

TEST_F(KyAccessUtilsTest, WithoutARecordSetThereAreNoTablesInfo) {
  // Never opened, so it has no record set. GetTablesInfo goes through the record set and has to
  // answer null here instead of following a null pointer.
  TScriptedDataSet fresh;
  EXPECT_EQ(U::GetIRecordSet(&fresh), nullptr);
  EXPECT_EQ(U::GetTablesInfo(&fresh), nullptr);
  OpenPeople();
  EXPECT_EQ(U::GetTablesInfo(&DS), DS.GetIRecordSet()->GetTablesInfo());
}

TEST_F(KyAccessUtilsTest, ADialogForgetsAConnectionThatIsFreed) {
  TCustomConnectDialog dialog(nullptr);
  // Held by a pointer so that it can be destroyed while the dialog is still alive.
  auto connection = std::make_unique<TDataSetConnection>();
  U::SetConnection(&dialog, connection.get());
  EXPECT_EQ(dialog.GetConnection(), connection.get());
  U::SetNeedConnect(&dialog, false);
  EXPECT_FALSE(dialog.GetNeedConnect());
  // The dialog is not told by the test. Its reference must be cleared by the connection's
  // destruction alone, or it would be left dangling.
  connection.reset();
  EXPECT_EQ(dialog.GetConnection(), nullptr);
}

// Loaded as a form file's reader calls it.
class TLoadedDataSource : public TNxDataSource {
  PL_CLASS(TLoadedDataSource, TNxDataSource)
public:
  using TNxDataSource::TNxDataSource;
  using TNxDataSource::Loaded;
};

TEST(NxDataSource, IsDesignMadeUntilLoadedAndCopiesThreeSettings) {
  TComponent owner(nullptr);
  // Must come before the data source is constructed: the flag is taken from the owner's state at
  // that moment. The ownerless one below starts with it off.
  owner.SetDesigning(true);
  auto* designed = new TLoadedDataSource(&owner);
  EXPECT_TRUE(TKyAccessUtils::GetDesignCreate(designed));
  TNxDataSource plain(nullptr);
  EXPECT_FALSE(TKyAccessUtils::GetDesignCreate(&plain));
  TKyAccessUtils::SetDesignCreate(&plain, true);
  // Stands in for the end of reading a form file. The owner is still in design state, so it is
  // this call that clears the flag.
  designed->Loaded();
  EXPECT_FALSE(TKyAccessUtils::GetDesignCreate(designed)) << "loaded from a form file";

  TScriptedDataSet dataSet;
  plain.SetDataSet(&dataSet);
  // AutoEdit and Enabled are both turned off because a new data source has them on; a target that
  // Assign had not touched would then fail the checks.
  plain.SetAutoEdit(false);
  plain.SetEnabled(false);
  // Named so that the empty name of the target shows that the name was left out of the copy, and
  // not that there was none to copy.
  plain.SetName(u"Source1");
  TDataSource target(nullptr);
  target.Assign(&plain);
  EXPECT_EQ(target.GetDataSet(), &dataSet);
  EXPECT_FALSE(target.GetAutoEdit());
  EXPECT_FALSE(target.GetEnabled());
  EXPECT_EQ(target.GetName(), u"") << "nothing else";
  // plain is declared before dataSet and so outlives it; both links are cut while the dataset
  // still exists.
  plain.SetDataSet(nullptr);
  target.SetDataSet(nullptr);
}

}  // namespace
