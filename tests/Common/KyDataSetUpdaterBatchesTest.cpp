// Batches: while the cache is applied with UpdateBatchSize above 1, generated writes are
// collected and run as one statement when the batch is full or the cache ends.
#include "KyDataSetUpdaterFixture.h"

namespace {

// Only NAME is edited, so the generated update sets that one column and finds the row by its old
// ID. The line breaks count: collected batches are compared with this text as it stands, the
// server's log after Lines().
constexpr const char16_t* Update = u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID = ?";

// Keeps the text of each batch as it was collected.
class TRecordingBatchUpdater : public TKyDataSetUpdater {
  PL_CLASS(TRecordingBatchUpdater, TKyDataSetUpdater)
public:
  using TKyDataSetUpdater::TKyDataSetUpdater;
  // Returns the text as it came, so recording a batch does not alter what runs.
  String PrepareBatch(const String& sql) override {
    Batches.push_back(sql);
    return sql;
  }
  std::vector<String> Batches;
};

class KyDataSetUpdaterBatches : public KyDataSetUpdaterTest {
protected:
  // Opens rows 1 to `count` and edits them all in the cache: row 3 goes from N3 to M3. The logs
  // are emptied last, so what a test reads afterwards comes from ApplyUpdates.
  void OpenRows(Integer count) {
    TScriptedAnswer answer;
    answer.Columns = {{u"ID", dtInt32}, {u"NAME", dtWideString, 20}};
    for (Integer i = 0; i < count; ++i) answer.Rows.push_back({Variant(i + 1), Variant(u"N" + IntToStr(i + 1))});
    Server.Answer(PeopleSQL, answer);
    SetText(DS, PeopleSQL);
    DS.SetCachedUpdates(true);
    DS.Open();
    for (DS.First(); !DS.GetEof(); DS.Next()) {
      DS.Edit();
      DS.FieldByName(u"NAME")->SetAsString(u"M" + DS.FieldByName(u"ID")->GetAsString());
      DS.Post();
    }
    Server.Log.clear();
    TRecordingSQLMonitor::Clear();
  }
  // `count` generated updates joined as a batch is.
  static String Batch(Integer count) {
    String text;
    // Batch(2) is the update, a semicolon, CR LF, the update and a semicolon: the break stands
    // between statements, not after the last.
    for (Integer i = 0; i < count; ++i) text += (i ? u"\r\n" : u"") + String(Update) + u";";
    return text;
  }
};

TEST_F(KyDataSetUpdaterBatches, TenWritesRunAsOneStatement) {
  DS.CheckDataSetService();
  auto* service = static_cast<TKyDataSetService*>(DS.GetDataSetService());
  auto* updater = new TRecordingBatchUpdater(service);
  service->SetDataSetUpdater(updater);
  DS.GetOptions()->FUpdateBatchSize = 10;
  OpenRows(10);
  DS.ApplyUpdates();
  EXPECT_EQ(updater->Batches, std::vector<String>{Batch(10)});
  EXPECT_EQ(Executed(), std::vector<String>{Lines(Batch(10))});
  ASSERT_EQ(Statements().size(), 1u);
  const String sent = Statements()[0];
  EXPECT_EQ(sent.substr(0, 13), u"BatchUpdate: ");
  for (Integer i = 0; i < 10; ++i) {
    const String n = IntToStr(i);
    // The statement's index in the batch, from 0, keeps equal parameter names apart: row 1 is sent
    // as P_0_NAME=M1 and P_0_Old_ID=1.
    EXPECT_NE(sent.find(u"P_" + n + u"_NAME=M" + IntToStr(i + 1) + u", P_" + n + u"_Old_ID=" + IntToStr(i + 1)),
              String::npos)
        << "statement " << i;
  }
  EXPECT_FALSE(DS.GetUpdatesPending());
  EXPECT_EQ(Updater()->GetBatchStatements(), 0) << "cleared after the flush";
}

TEST_F(KyDataSetUpdaterBatches, AFullBatchRunsAndTheRestAtTheEnd) {
  DS.GetOptions()->FUpdateBatchSize = 2;
  OpenRows(3);
  DS.ApplyUpdates();
  // Two updates fill the first batch; the third is left over and runs as a batch of one, still
  // with its closing semicolon.
  EXPECT_EQ(Executed(), (std::vector<String>{Lines(Batch(2)), Lines(Batch(1))}));
}

// The InterBase/Firebird edition never batches.
class TNoBatchUpdater : public TKyDataSetUpdater {
  PL_CLASS(TNoBatchUpdater, TKyDataSetUpdater)
public:
  using TKyDataSetUpdater::TKyDataSetUpdater;
  bool BatchUpdateAllowed() override { return false; }
};

TEST_F(KyDataSetUpdaterBatches, AnEditionThatDoesNotBatchRunsEachWrite) {
  DS.CheckDataSetService();
  auto* service = static_cast<TKyDataSetService*>(DS.GetDataSetService());
  service->SetDataSetUpdater(new TNoBatchUpdater(service));
  DS.GetOptions()->FUpdateBatchSize = 10;
  // No row count is scripted for the update here, so the check that it touched one row is turned
  // off.
  DS.GetOptions()->FStrictUpdate = false;
  OpenRows(2);
  DS.ApplyUpdates();
  EXPECT_EQ(Executed(), (std::vector<String>{Lines(Update), Lines(Update)}));
}

}  // namespace
