/*
 * Checks an execution that returns at once and ends on another thread. Execute starts a worker
 * that waits for the Release event, so the test can look at the component while the execution is
 * certain to be running. It then sets the event and waits, and checks that the end handler, the
 * commit and the return of the connection's use all happened from the worker.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "KyAccessFixture.h"
#include "PlSync.h"

namespace {

// An engine command that executes without blocking: Execute returns at once and a worker thread
// ends the execution when the test releases it, clearing the executing flag before it reports
// the end, as an edition does.
class TAsyncCommand : public TScriptedCommand {
  PL_CLASS(TAsyncCommand, TScriptedCommand)
public:
  static const TNxCommandClass& Class();
  const TNxCommandClass& GetCommandClass() const override { return Class(); }
  ~TAsyncCommand() override {
    // Destroying a joinable std::thread ends the program. The join returns only once Release has
    // been set.
    if (FWorker.joinable()) FWorker.join();
  }
  void Execute() override {
    // Assigning to a joinable std::thread also ends the program, so the previous worker is joined
    // first.
    if (FWorker.joinable()) FWorker.join();
    // Set on the caller's thread, before the worker exists, so that Executing is true as soon as
    // Execute returns.
    SetExecuting(true);
    FWorker = std::thread([this] {
      Release().WaitFor();
      SetExecuting(false);
      if (FAfterExecute) FAfterExecute(true);
    });
  }
  static TEvent& Release() {
    static TEvent event(true, false);
    return event;
  }

private:
  std::thread FWorker;
};

class TAsyncCommandClass : public TScriptedCommandClass {
public:
  TNxCommand* Create() const override { return new TAsyncCommand; }
};

const TNxCommandClass& TAsyncCommand::Class() {
  static const TAsyncCommandClass instance;
  return instance;
}

class TAsyncConnection : public TFixtureConnection {
  PL_CLASS(TAsyncConnection, TFixtureConnection)
public:
  const TNxCommandClass* GetICommandClass() override { return &TAsyncCommand::Class(); }
  bool IsMultipleTransactionsSupported() override { return true; }
};

struct TEndSeen {
  std::thread::id Thread;
  bool Result = false;
  void After(TObject*, bool result) {
    Thread = std::this_thread::get_id();
    Result = result;
  }
};

TEST_F(KyAccessTest, NonBlockingExecutionEndsOnTheEngineThread) {
  TAsyncCommand::Release().ResetEvent();
  TAsyncConnection conn;
  TCustomKySQL sql(nullptr);
  sql.SetConnection(&conn);
  sql.SetNonBlocking(true);
  sql.SetAutoCommit(true);
  TEndSeen seen;
  sql.SetAfterExecute(TAfterExecuteEvent::Bind(&seen, &TEndSeen::After));
  sql.GetSQL()->SetText(u"DELETE FROM T");

  sql.Execute();
  EXPECT_TRUE(sql.Executing());
  EXPECT_EQ(conn.GetConnectCount(), 1) << "the running execution holds its use";
  sql.Execute();
  EXPECT_EQ(conn.GetConnectCount(), 1) << "no second execution while one runs";
  EXPECT_FALSE(sql.WaitExecuting(0));

  TAsyncCommand::Release().SetEvent();
  // The flag drops before the end handler runs, so this wait has to cover the handler too, or the
  // reads below would race with it.
  EXPECT_TRUE(sql.WaitExecuting(-1));
  EXPECT_FALSE(sql.Executing());
  EXPECT_TRUE(seen.Result);
  EXPECT_NE(seen.Thread, std::this_thread::get_id()) << "the end ran where the engine finished";
  EXPECT_EQ(conn.GetConnectCount(), 0) << "the end gave the use back";
  TKyTransaction* tr = conn.GetDefaultTransaction();
  EXPECT_FALSE(tr->GetActive()) << "committed by the execution's end";
  EXPECT_EQ(tr->GetTrStartCount(), 0);
}

}  // namespace
