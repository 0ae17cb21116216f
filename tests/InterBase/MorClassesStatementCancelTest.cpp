// A running statement cancelled by another thread through the command's BreakExec.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ClientSession.h"
#include "GDSCommandFixture.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

using GDSCommandCancelTest = GDSCommandFixture;

TEST_P(GDSCommandCancelTest, ALongStatementIsCancelledFromAnotherThread) {
  // Minutes of work unless it is cancelled.
  Command.SetSQL(u"EXECUTE BLOCK AS DECLARE I BIGINT = 0; BEGIN WHILE (I < 2000000000) DO I = I + 1; END");
  Command.Prepare();
  // Asks again and again: a request that comes before the server started has nothing to cancel.
  std::atomic<bool> finished{false};
  std::thread canceller([&] {
    while (!finished) {
      Command.BreakExec();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const EMorError error = MorErrorOf([&] { Command.Execute(); });
  finished = true;
  canceller.join();
  EXPECT_EQ(error.GetErrorNumber(), isc_cancelled);
  EXPECT_FALSE(Command.GetExecuting());
  // The statement stays prepared, and the attachment serves the next one.
  EXPECT_EQ(Command.GetCursorState(), csPrepared);
  Command.Unprepare();
  Command.SetSQL(u"UPDATE RDB$DATABASE SET RDB$DESCRIPTION = NULL WHERE 1 = 0");
  Command.Execute();
  Variant rows;
  Command.GetProp(piRowsUpdated, rows);
  EXPECT_EQ(rows.AsInteger(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, GDSCommandCancelTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);

}  // namespace
