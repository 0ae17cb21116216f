#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MemDSExtFixture.h"
#include "PlFinally.h"
#include "PlNumText.h"

namespace {

// Records what it performs as "update 1", "insert 4", "delete 2" (the ID of the record it sees)
// and answers as told.
class TRecordingUpdater : public TDataSetUpdater {
  PL_CLASS(TRecordingUpdater, TDataSetUpdater)
public:
  using TDataSetUpdater::TDataSetUpdater;

  std::vector<std::string> Log;
  bool Result = true;
  // Perform operations raise EDatabaseError this many times.
  Integer Failures = 0;
  bool Batch = false;

  bool PerformAppend() override { return Perform("insert"); }
  bool PerformDelete() override { return Perform("delete"); }
  bool PerformUpdate() override { return Perform("update"); }
  bool BatchUpdate() override { return Batch; }
  bool CanFlushBatch() override { return false; }
  void FlushBatch() override { Log.push_back("flush"); }

private:
  bool Perform(const char* what) {
    Log.push_back(std::string(what) + " " + std::to_string(GetDataSet()->FieldByName("ID")->GetAsInteger()));
    if (Failures > 0) {
      --Failures;
      DatabaseError(u"write-back failed");
    }
    return Result;
  }
};

// Rows 1, 2, 3 applied and committed; then 1 renamed, 2 deleted, 4 appended.
struct CachedUpdates : ::testing::Test {
  TColumnDataSet DataSet{{{u"ID", dtInt32}, {u"NAME", dtString, 20}}};
  TRecordingUpdater* Updater = nullptr;
  bool SavedSwitch = DoNotRaiseExcetionOnUaFail;

  void SetUp() override {
    DataSet.SetCachedUpdates(true);
    DataSet.Open();
    for (Integer id = 1; id <= 3; ++id) DataSet.Add({id, Variant(u"n" + IntToStr(id))});
    DataSet.ApplyUpdates();
    DataSet.CommitUpdates();
    DataSet.CheckDataSetService();
    Updater = new TRecordingUpdater(DataSet.GetDataSetService());
    DataSet.GetDataSetService()->SetDataSetUpdater(Updater);
  }
  void TearDown() override { DoNotRaiseExcetionOnUaFail = SavedSwitch; }

  // The update-record handler answers RecordAction; the update-error handler answers from
  // ErrorAnswers (uaFail when they run out) and notes whether the store's cache flag was off.
  TUpdateAction RecordAction = uaFail;
  std::vector<TUpdateAction> ErrorAnswers;
  bool ErrorSawOrdinaryBuffers = true;
  void OnUpdateRecord(TDataSet*, TUpdateKind, TUpdateAction& action) { action = RecordAction; }
  void OnUpdateError(TDataSet* dataSet, EDatabaseError&, TUpdateKind, TUpdateAction& action) {
    ErrorSawOrdinaryBuffers =
        ErrorSawOrdinaryBuffers && !static_cast<TMemDataSet*>(dataSet)->GetData()->GetInCacheProcessing();
    action = ErrorAnswers.empty() ? uaFail : ErrorAnswers.front();
    if (!ErrorAnswers.empty()) ErrorAnswers.erase(ErrorAnswers.begin());
  }
  void HandleUpdateRecord(TUpdateAction action) {
    RecordAction = action;
    DataSet.SetOnUpdateRecord(TUpdateRecordEvent::Bind(this, &CachedUpdates::OnUpdateRecord));
  }
  void HandleUpdateError(std::vector<TUpdateAction> answers) {
    ErrorAnswers = std::move(answers);
    DataSet.SetOnUpdateError(TUpdateErrorEvent::Bind(this, &CachedUpdates::OnUpdateError));
  }

  void ChangeRecords() {
    ASSERT_TRUE(DataSet.Locate("ID", 1, {}));
    DataSet.Edit();
    DataSet.FieldByName("NAME")->SetAsString(u"renamed");
    DataSet.Post();
    ASSERT_TRUE(DataSet.Locate("ID", 2, {}));
    DataSet.Delete();
    DataSet.Add({4, u"n4"});
  }
  TUpdateRecAction ResultOf(Integer id) {
    const TUpdateRecordTypes saved = DataSet.GetUpdateRecordTypes();
    DataSet.SetUpdateRecordTypes({rtModified, rtInserted, rtDeleted, rtUnmodified});
    auto restore = Finally([&] { DataSet.SetUpdateRecordTypes(saved); });
    EXPECT_TRUE(DataSet.Locate("ID", id, {}));
    return DataSet.UpdateResult();
  }
  std::vector<std::string> Expected() { return {"update 1", "delete 2", "insert 4"}; }
};

TEST_F(CachedUpdates, ApplyPerformsEveryChangeInOrderAndCommitForgetsThem) {
  ChangeRecords();
  EXPECT_TRUE(DataSet.GetData()->GetUpdatesPending());
  EXPECT_TRUE(Updater->Log.empty());
  DataSet.ApplyUpdates();
  EXPECT_EQ(Updater->Log, Expected());
  EXPECT_FALSE(DataSet.GetData()->GetUpdatesPending());
  EXPECT_EQ(ResultOf(4), urApplied);
  DataSet.CommitUpdates();
  EXPECT_EQ(DataSet.Ints("ID"), (std::vector<Integer>{1, 3, 4}));
  EXPECT_EQ(DataSet.UpdateStatus(), usUnmodified);
}

TEST_F(CachedUpdates, CancelRestoreAndRevert) {
  ChangeRecords();
  DataSet.CancelUpdates();
  EXPECT_EQ(DataSet.Ints("ID"), (std::vector<Integer>{1, 2, 3}));
  ASSERT_TRUE(DataSet.Locate("ID", 1, {}));
  EXPECT_EQ(DataSet.Str("NAME").ToUtf8(), "n1");

  // Restored after an apply, the changes are performed again.
  ChangeRecords();
  DataSet.ApplyUpdates();
  DataSet.RestoreUpdates();
  EXPECT_TRUE(DataSet.GetData()->GetUpdatesPending());
  DataSet.ApplyUpdates();
  EXPECT_EQ(Updater->Log.size(), 6u);

  // Reverting one record undoes only its change.
  DataSet.CommitUpdates();
  ASSERT_TRUE(DataSet.Locate("ID", 3, {}));
  DataSet.Edit();
  DataSet.FieldByName("NAME")->SetAsString(u"changed");
  DataSet.Post();
  DataSet.RevertRecord();
  EXPECT_EQ(DataSet.Str("NAME").ToUtf8(), "n3");
  EXPECT_FALSE(DataSet.GetData()->GetUpdatesPending());
}

TEST_F(CachedUpdates, CacheOperationsNeedCachedUpdates) {
  DataSet.Close();
  DataSet.SetCachedUpdates(false);
  DataSet.Open();
  const std::vector<std::function<void()>> operations = {
      [&] { DataSet.CommitUpdates(); },
      [&] { DataSet.CancelUpdates(); },
      [&] { DataSet.RestoreUpdates(); },
      [&] { DataSet.RevertRecord(); },
      [&] { DataSet.GetUpdateRecordTypes(); },
      [&] { DataSet.SetUpdateRecordTypes({rtDeleted}); },
  };
  for (const auto& operation : operations) {
    try {
      operation();
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("Not in cached update mode"), std::string::npos);
    }
  }
  EXPECT_THROW(DataSet.SetCachedUpdates(true), EDatabaseError);  // only while closed
}

TEST_F(CachedUpdates, UpdateResultOfARecordNeverAppliedIsApplied) { EXPECT_EQ(ResultOf(3), urApplied); }

// The action an OnUpdateRecord handler leaves decides what the store records.
TEST_F(CachedUpdates, UpdateRecordEventActions) {
  const struct {
    TUpdateAction Action;
    bool Performs;
    TUpdateRecAction Result;
  } cases[] = {{uaSkip, false, urSkip}, {uaApplied, false, urApplied}, {uaDefault, true, urApplied}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Action));
    TearDown();
    DataSet.Close();
    SetUp();
    Updater->Log.clear();
    HandleUpdateRecord(c.Action);
    ChangeRecords();
    DataSet.ApplyUpdates();
    EXPECT_EQ(Updater->Log.size(), c.Performs ? 3u : 0u);
    EXPECT_EQ(ResultOf(1), c.Result);
  }
}

TEST_F(CachedUpdates, UpdateRecordEventFailAndAbort) {
  HandleUpdateRecord(uaFail);
  ChangeRecords();
  try {
    DataSet.ApplyUpdates();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Update failed"), std::string::npos);
  }
  EXPECT_TRUE(DataSet.GetData()->GetUpdatesPending());

  DoNotRaiseExcetionOnUaFail = true;
  DataSet.ApplyUpdates();
  EXPECT_EQ(ResultOf(1), urFail);

  RecordAction = uaAbort;
  EXPECT_THROW(DataSet.ApplyUpdates(), EAbort);
  EXPECT_TRUE(Updater->Log.empty());
}

TEST_F(CachedUpdates, AFailedWriteBackIsNotReportedApplied) {
  Updater->Result = false;
  ChangeRecords();
  DataSet.ApplyUpdates();
  EXPECT_EQ(Updater->Log, Expected());
  EXPECT_TRUE(DataSet.GetData()->GetUpdatesPending());
  EXPECT_EQ(ResultOf(1), urFail);
}

TEST_F(CachedUpdates, UpdateErrorEventActions) {
  ChangeRecords();
  // Skip: the record stays cached.
  Updater->Failures = 1;
  HandleUpdateError({uaSkip});
  DataSet.ApplyUpdates();
  EXPECT_EQ(ResultOf(1), urSkip);
  EXPECT_TRUE(ErrorSawOrdinaryBuffers);

  // Retry: the same record is performed again and then applied.
  DataSet.RestoreUpdates();
  Updater->Log.clear();
  Updater->Failures = 1;
  ErrorAnswers = {uaRetry};
  DataSet.ApplyUpdates();
  EXPECT_EQ(Updater->Log, (std::vector<std::string>{"update 1", "update 1", "delete 2", "insert 4"}));
  EXPECT_FALSE(DataSet.GetData()->GetUpdatesPending());

  // Fail re-raises the error; abort stops silently.
  DataSet.RestoreUpdates();
  Updater->Failures = 1;
  ErrorAnswers = {uaFail};
  EXPECT_THROW(DataSet.ApplyUpdates(), EDatabaseError);
  Updater->Failures = 1;
  ErrorAnswers = {uaAbort};
  EXPECT_THROW(DataSet.ApplyUpdates(), EAbort);
}

// Retries asked by either event all reach the store's walk, whose bound is the only one: a
// record may be retried more than a handful of times and still be applied, and retrying for
// ever stops at the store's limit with the changes pending.
TEST_F(CachedUpdates, RetriesAreBoundedByTheStoreAlone) {
  ChangeRecords();
  const Integer retries = 15;
  Updater->Failures = retries;
  HandleUpdateError(std::vector<TUpdateAction>(retries, uaRetry));
  DataSet.ApplyUpdates();
  EXPECT_EQ(Updater->Log.size(), static_cast<std::size_t>(retries) + 3) << "update 1 retried, then the others";
  EXPECT_FALSE(DataSet.GetData()->GetUpdatesPending());

  const String limitMessage = u"Applying cached updates was retried 100 times without success; the changes stay pending";
  DataSet.RestoreUpdates();
  Updater->Log.clear();
  Updater->Failures = 1000;
  HandleUpdateError(std::vector<TUpdateAction>(1000, uaRetry));
  try {
    DataSet.ApplyUpdates();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), limitMessage);
  }
  EXPECT_EQ(Updater->Log.size(), static_cast<std::size_t>(MaxApplyRetries) + 1);
  EXPECT_TRUE(DataSet.GetData()->GetUpdatesPending());
  EXPECT_EQ(ResultOf(1), urRetry);

  // An update-record handler that keeps retrying stops at the same bound.
  Updater->Failures = 0;
  Updater->Log.clear();
  HandleUpdateRecord(uaRetry);
  try {
    DataSet.ApplyUpdates();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), limitMessage);
  }
  EXPECT_TRUE(Updater->Log.empty());
}

// Records before the last of their kind are suspended without a flush; the last flushes the
// batch, the end of the apply flushes again, and the suspended run is applied with the last one.
TEST_F(CachedUpdates, BatchingFlushesAtTheLastRecordAndAfterApplying) {
  Updater->Batch = true;
  for (Integer id = 1; id <= 3; ++id) {
    ASSERT_TRUE(DataSet.Locate("ID", id, {}));
    DataSet.Edit();
    DataSet.FieldByName("NAME")->SetAsString(u"batched");
    DataSet.Post();
  }
  DataSet.ApplyUpdates();
  EXPECT_EQ(Updater->Log, (std::vector<std::string>{"update 1", "update 2", "update 3", "flush", "flush"}));
  EXPECT_FALSE(DataSet.GetData()->GetUpdatesPending());
  EXPECT_EQ(ResultOf(1), urApplied);
}

TEST_F(CachedUpdates, LocalUpdatePerformsNothingImmediately) {
  DataSet.Close();
  DataSet.SetCachedUpdates(false);
  DataSet.SetLocalUpdate(true);
  DataSet.Open();
  DataSet.Add({5, u"n5"});
  DataSet.Edit();
  DataSet.FieldByName("NAME")->SetAsString(u"x");
  DataSet.Post();
  DataSet.Delete();
  EXPECT_TRUE(Updater->Log.empty());

  DataSet.SetLocalUpdate(false);
  DataSet.Add({6, u"n6"});
  EXPECT_EQ(Updater->Log, (std::vector<std::string>{"insert 6"}));
}

}  // namespace
