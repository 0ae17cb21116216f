// BreakExec called from another thread while a long script runs on the scripted engine: the run
// stops between two statements, each statement that ran ran whole and in order, and the next
// run starts from the beginning.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "KyScriptFixture.h"
#include "NxCLRClasses.h"
#include "PlNumText.h"

namespace {

class KyScriptThreads : public KyScriptTest {};

TEST_F(KyScriptThreads, BreakExecFromAnotherThreadStopsBetweenStatements) {
  constexpr Integer kStatements = 20000;
  WideStringBuilder text(kStatements * 16);
  for (Integer i = 0; i < kStatements; ++i) text.Append(u"INSERT " + IntToStr(i) + u";\n");
  SetText(text.ToString());

  struct TCounter {
    std::atomic<Integer> Done{0};
    void After(TObject*, const String&) { Done.fetch_add(1, std::memory_order_release); }
  } counter;
  Script.SetAfterExecute(TAfterStatementExecuteEvent::Bind(&counter, &TCounter::After));
  Integer doneWhenBroken = -1;
  std::thread breaker([&] {
    while (counter.Done.load(std::memory_order_acquire) < 100) std::this_thread::yield();
    // Waits for the statement that runs now; none starts after it.
    Script.BreakExec();
    doneWhenBroken = counter.Done.load(std::memory_order_acquire);
  });
  Script.Execute();
  breaker.join();

  const std::vector<String> executed = Executed();
  ASSERT_GE(executed.size(), 100u);
  ASSERT_LT(executed.size(), std::size_t(kStatements));
  EXPECT_EQ(Integer(executed.size()), doneWhenBroken);
  for (std::size_t i = 0; i < executed.size(); ++i) ASSERT_EQ(executed[i], u"INSERT " + IntToStr(Integer(i)));
  EXPECT_EQ(Script.GetStartPos(), 0);
  EXPECT_EQ(Script.GetStartLine(), 0);

  // The next run starts from the beginning of the text.
  Server.Log.clear();
  Script.SetAfterExecute({});
  Script.Execute();
  EXPECT_EQ(Executed().size(), std::size_t(kStatements));
  EXPECT_EQ(Executed().front(), u"INSERT 0");
}

// BreakExec called on another thread just before a given statement starts, after Execute has
// decided to run it: the break waits for that statement and the run ends there, rather than the
// next statement starting the text again on a new scanner.
class TBreakBeforeScript : public TTestScript {
  PL_CLASS(TBreakBeforeScript, TTestScript)
public:
  Integer BreakBefore = -1;
  std::thread Breaker;

  bool ExecuteNext() override {
    if (FCalls++ == BreakBefore) {
      Breaker = std::thread([this] { BreakExec(); });
      while (!FBreakExecution) std::this_thread::yield();
      // Room for the break to go as far as it can before the statement starts.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return TTestScript::ExecuteNext();
  }

private:
  Integer FCalls = 0;
};

TEST_F(KyScriptThreads, ABreakJustBeforeAStatementEndsTheRunAfterIt) {
  TBreakBeforeScript script;
  script.SetConnection(&Connection);
  script.GetSQL()->SetText(u"INSERT 0;\nINSERT 1;\nINSERT 2;\nINSERT 3;\nINSERT 4;\n");
  script.BreakBefore = 2;
  script.Execute();
  script.Breaker.join();
  EXPECT_EQ(Executed(), (std::vector<String>{u"INSERT 0", u"INSERT 1", u"INSERT 2"}));
  EXPECT_EQ(script.GetStartPos(), 0);
}

}  // namespace
