// Default expressions read their dates with settings of their own: another thread that parses
// dates with the process-wide settings meanwhile sees them unchanged (ThreadSanitizer checks
// that nothing writes them).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "KyDataSetFixture.h"
#include "PlDateFormat.h"
#include "PlDateUtils.h"
#include "PlFormatSettings.h"

namespace {

// The dataset fixture leaves the recording monitor unregistered; the other tests of this
// program expect it as the process starts, registered.
class KyDataSetDefaultsThreads : public KyDataSetTest {
protected:
  void TearDown() override {
    KyDataSetTest::TearDown();
    TRecordingSQLMonitor::Registered() = true;
  }
};

TEST_F(KyDataSetDefaultsThreads, AThreadParsingDatesMeanwhileIsUndisturbed) {
  const TFormatSettings saved = FormatSettings;
  // Set before the thread starts, read only afterwards.
  FormatSettings.ShortDateFormat = u"dd.mm.yyyy";
  FormatSettings.DateSeparator = u'.';
  const String sql = u"SELECT BORN FROM PEOPLE";
  Server.Answer(sql, {{{u"BORN", dtDate}}, {{Variant()}}});
  TDataSetConnection conn;
  TScriptedDataSet ds;
  ds.SetConnection(&conn);
  SetText(ds, sql);
  ds.Open();
  ds.FieldByName(u"BORN")->SetDefaultExpression(u"'2024-05-06'");

  const TDateTime expected = EncodeDate(2024, 5, 6);
  std::atomic<bool> stop{false};
  std::atomic<Integer> parses{0}, failures{0};
  std::thread other([&] {
    while (!stop.load()) {
      TDateTime value;
      if (!TryStrToDate(u"06.05.2024", value) || value != expected) ++failures;
      ++parses;
    }
  });
  while (parses.load() == 0) std::this_thread::yield();
  // Enough new records to overlap many parses of the other thread: at least 2,000, and more
  // while that thread, perhaps held off the processor, has not parsed a hundred times meanwhile.
  const Integer start = parses.load();
  for (Integer i = 0; i < 2000 || parses.load() - start < 100; ++i) {
    ds.Insert();
    ASSERT_EQ(ds.FieldByName(u"BORN")->GetAsDateTime(), expected);
    ds.Cancel();
  }
  stop = true;
  other.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(parses.load() - start, 0);
  EXPECT_EQ(FormatSettings.ShortDateFormat, u"dd.mm.yyyy");
  ds.Close();
  FormatSettings = saved;
}

}  // namespace
