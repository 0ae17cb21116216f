#include <gtest/gtest.h>

#include <vector>

#include "MemDSExtFixture.h"
#include "PlDataLinks.h"

namespace {

// Masters 1, 2 (with a null KIND) and 3 (no details); details by MASTER_ID (a large integer
// linked to the 32-bit master ID) and by KIND.
struct MasterDetail : ::testing::Test {
  TColumnDataSet Master{{{u"ID", dtInt32}, {u"KIND", dtString, 5}, {u"NOTE", dtString, 5}}};
  TColumnDataSet Detail{{{u"NO", dtInt32}, {u"MASTER_ID", dtInt64}, {u"KIND", dtString, 5}}};
  TDataSource Source{nullptr};
  bool SavedSwitch = RefreshParamsOnInsert;

  void SetUp() override {
    Master.Open();
    Master.Add({1, u"a", u"x"});
    Master.Add({2, Null(), u"y"});
    Master.Add({3, u"a", u"z"});
    Detail.Open();
    Detail.Add({10, Int64(1), u"a"});
    Detail.Add({11, Int64(1), u"b"});
    Detail.Add({20, Int64(2), Null()});
    Detail.Add({21, Int64(2), u"a"});
    Source.SetDataSet(&Master);
    Master.First();
  }
  void TearDown() override {
    RefreshParamsOnInsert = SavedSwitch;
    Detail.SetMasterSource(nullptr);
  }

  void Link(const char* masterFields, const char* detailFields) {
    Detail.SetMasterFields(masterFields);
    Detail.SetDetailFields(detailFields);
    Detail.SetMasterSource(&Source);
  }
};

TEST_F(MasterDetail, TheDetailFollowsTheMaster) {
  Link("ID", "MASTER_ID");
  EXPECT_EQ(Detail.Ints("NO"), (std::vector<Integer>{10, 11}));
  Master.Next();
  EXPECT_EQ(Detail.Ints("NO"), (std::vector<Integer>{20, 21}));
  Master.Next();
  EXPECT_TRUE(Detail.Ints("NO").empty());
  Detail.SetMasterSource(nullptr);
  EXPECT_EQ(Detail.GetRecordCount(), 4);
}

// A new detail record takes the master's link values (the 32-bit master ID into the 64-bit
// MASTER_ID), so the posted record stays in view; a read-only detail field is left alone.
TEST_F(MasterDetail, ANewDetailTakesTheMastersLinkValues) {
  Link("ID;KIND", "MASTER_ID;KIND");
  Detail.Append();
  EXPECT_EQ(Detail.FieldByName("MASTER_ID")->GetAsLargeInt(), 1);
  EXPECT_EQ(Detail.Str("KIND"), u"a");
  Detail.FieldByName("NO")->SetAsInteger(12);
  Detail.Post();
  EXPECT_EQ(Detail.Ints("NO"), (std::vector<Integer>{10, 12}));

  Master.Next();
  Detail.Append();
  EXPECT_EQ(Detail.FieldByName("MASTER_ID")->GetAsLargeInt(), 2);
  EXPECT_TRUE(Detail.FieldByName("KIND")->GetIsNull()) << "the master's null";
  Detail.Cancel();

  Detail.FieldByName("KIND")->SetReadOnly(true);
  Master.Prior();
  Detail.Append();
  EXPECT_EQ(Detail.FieldByName("MASTER_ID")->GetAsLargeInt(), 1);
  EXPECT_TRUE(Detail.FieldByName("KIND")->GetIsNull());
  Detail.Cancel();
}

TEST_F(MasterDetail, ExtraMasterFieldsAreIgnored) {
  Link("ID;KIND", "MASTER_ID");
  EXPECT_EQ(Detail.Ints("NO"), (std::vector<Integer>{10, 11}));
  std::vector<TField*> masterFields, detailFields;
  Detail.GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], Master.FieldByName("ID"));
  EXPECT_EQ(detailFields[0], Detail.FieldByName("MASTER_ID"));
}

TEST_F(MasterDetail, ANullLinkValueShowsTheNullDetails) {
  Link("ID;KIND", "MASTER_ID;KIND");
  EXPECT_EQ(Detail.Ints("NO"), (std::vector<Integer>{10}));
  Master.Next();
  EXPECT_EQ(Detail.Ints("NO"), (std::vector<Integer>{20}));
}

TEST_F(MasterDetail, AnEmptyMasterShowsNoDetails) {
  Link("KIND", "KIND");
  Master.First();
  while (!Master.IsEmpty()) Master.Delete();
  EXPECT_EQ(Detail.GetRecordCount(), 0);
  RefreshParamsOnInsert = true;
  Detail.GetData()->FilterUpdated();
  Detail.Resync(TResyncMode{});
  EXPECT_GT(Detail.GetRecordCount(), 0);
}

TEST_F(MasterDetail, OnlyLinkedMasterFieldsRefreshTheDetail) {
  Link("KIND", "KIND");
  EXPECT_EQ(Detail.Ints("NO"), (std::vector<Integer>{10, 21}));
  Master.Edit();
  Master.FieldByName("NOTE")->SetAsString(u"q");
  EXPECT_EQ(Detail.GetRecordCount(), 2);
  Master.FieldByName("KIND")->SetAsString(u"b");
  EXPECT_EQ(Detail.Ints("NO"), (std::vector<Integer>{11}));
  Master.Cancel();
  // The new master record (KIND null) shows the null details; typing while the master inserts
  // refreshes them only with RefreshParamsOnInsert.
  for (const bool refreshOnInsert : {false, true}) {
    RefreshParamsOnInsert = refreshOnInsert;
    Master.Append();
    EXPECT_EQ(Detail.Ints("NO"), (std::vector<Integer>{20}));
    Master.FieldByName("KIND")->SetAsString(u"a");
    const std::vector<Integer> expected = refreshOnInsert ? std::vector<Integer>{10, 21} : std::vector<Integer>{20};
    EXPECT_EQ(Detail.Ints("NO"), expected);
    Master.Cancel();
  }
}

// Changing the linked field lists of an open detail links exactly the pairs the new lists name.
TEST_F(MasterDetail, ChangedFieldListsRelinkAnOpenDetail) {
  Link("ID", "MASTER_ID");
  EXPECT_EQ(Detail.Ints("NO"), (std::vector<Integer>{10, 11}));
  Detail.SetMasterFields(u"ID;KIND");
  Detail.SetDetailFields(u"MASTER_ID;KIND");
  EXPECT_EQ(Detail.Ints("NO"), (std::vector<Integer>{10}));
  Detail.SetMasterFields(u"ID");
  Detail.SetDetailFields(u"MASTER_ID");
  EXPECT_EQ(Detail.Ints("NO"), (std::vector<Integer>{10, 11}));
  Master.Next();
  EXPECT_EQ(Detail.Ints("NO"), (std::vector<Integer>{20, 21}));
}

// A pending detail edit is posted before the master moves, unless the master inserts.
TEST_F(MasterDetail, APendingDetailEditIsPostedBeforeTheMasterMoves) {
  Link("ID", "MASTER_ID");
  Detail.Edit();
  Detail.FieldByName("KIND")->SetAsString(u"c");
  Master.Next();
  EXPECT_EQ(Detail.GetState(), dsBrowse);
  Master.First();
  EXPECT_EQ(Detail.Str("KIND").ToUtf8(), "c");

  // The master's post first asks its links to check browse mode.
  Master.Append();
  Detail.Append();
  Master.DataEvent(deCheckBrowseMode, 0);
  EXPECT_EQ(Detail.GetState(), dsInsert) << "inserted together with its master";
  Detail.Cancel();
  Master.Cancel();
}

// A refreshed detail goes to its first record; a master move that keeps the linked values
// leaves the detail where it is.
TEST_F(MasterDetail, EqualLinkValuesDoNotRefilter) {
  Link("KIND", "KIND");
  Detail.Last();
  ASSERT_EQ(Detail.Int("NO"), 21);
  ASSERT_TRUE(Master.Locate("ID", 3, {}));
  EXPECT_EQ(Detail.Int("NO"), 21);
  ASSERT_TRUE(Master.Locate("ID", 2, {}));
  EXPECT_EQ(Detail.Int("NO"), 20);
}

// A text master field linked to a byte detail field is compared through a byte copy of the
// master's text.
TEST(MasterDetailBytes, ATextMasterFieldLinksAByteDetailField) {
  TColumnDataSet master{{{u"CODE", dtString, 2}}};
  TColumnDataSet detail{{{u"NO", dtInt32}, {u"CODE", dtBytes, 2}}};
  TDataSource source{nullptr};
  master.Open();
  master.Add({u"ab"});
  master.Add({u"ba"});
  detail.Open();
  detail.Add({1, VarArrayFromBytes({'a', 'b'})});
  detail.Add({2, VarArrayFromBytes({'b', 'a'})});
  detail.Add({3, VarArrayFromBytes({'a', 'b'})});
  source.SetDataSet(&master);
  master.First();
  detail.SetMasterFields(u"CODE");
  detail.SetDetailFields(u"CODE");
  detail.SetMasterSource(&source);
  EXPECT_EQ(detail.Ints("NO"), (std::vector<Integer>{1, 3}));
  master.Next();
  EXPECT_EQ(detail.Ints("NO"), (std::vector<Integer>{2}));
  detail.SetMasterSource(nullptr);
}

TEST_F(MasterDetail, ACircularLinkIsRefused) {
  Link("ID", "MASTER_ID");
  TDataSource detailSource{nullptr};
  detailSource.SetDataSet(&Detail);
  EXPECT_THROW(Master.SetMasterSource(&detailSource), EDatabaseError);
  EXPECT_THROW(Detail.SetMasterSource(&detailSource), EDatabaseError);
}

// A detail freed while it follows an open master (here in the middle of an edit) leaves
// nothing behind that the master's later events could reach.
TEST_F(MasterDetail, ADetailFreedWhileLinkedLeavesTheMasterUsable) {
  auto* detail = new TColumnDataSet({{u"NO", dtInt32}, {u"MASTER_ID", dtInt64}});
  detail->Open();
  detail->Add({10, Int64(1)});
  detail->Add({20, Int64(2)});
  detail->SetMasterFields(u"ID");
  detail->SetDetailFields(u"MASTER_ID");
  detail->SetMasterSource(&Source);
  ASSERT_EQ(detail->Ints("NO"), (std::vector<Integer>{10}));
  detail->Edit();
  detail->FieldByName("NO")->SetAsInteger(11);
  delete detail;

  Master.Next();
  Master.Edit();
  Master.FieldByName("NOTE")->SetAsString(u"w");
  Master.Post();
  Master.First();
  EXPECT_EQ(Master.Int("ID"), 1);
  Master.Close();
}

// Assigning a dataset to another copies its update settings and its master link.
TEST_F(MasterDetail, AssignCopiesTheUpdateAndLinkSettings) {
  TColumnDataSet source({{u"NO", dtInt32}, {u"MASTER_ID", dtInt64}});
  source.SetCachedUpdates(true);
  source.SetLocalConstraints(false);
  source.SetLocalUpdate(true);
  source.SetMasterFields(u"ID");
  source.SetDetailFields(u"MASTER_ID");
  source.SetMasterSource(&Source);
  source.SetDetailDelay(250);

  TColumnDataSet target({{u"NO", dtInt32}, {u"MASTER_ID", dtInt64}});
  target.Assign(&source);
  EXPECT_TRUE(target.GetCachedUpdates());
  EXPECT_TRUE(target.GetData()->GetCachedUpdates());
  EXPECT_FALSE(target.GetLocalConstraints());
  EXPECT_TRUE(target.GetLocalUpdate());
  EXPECT_EQ(target.GetMasterSource(), &Source);
  EXPECT_EQ(target.GetMasterFields().ToUtf8(), "ID");
  EXPECT_EQ(target.GetDetailFields().ToUtf8(), "MASTER_ID");
  EXPECT_EQ(target.GetDetailDelay(), 250);
  // The copy follows the master like the original.
  target.Open();
  target.Add({10, Int64(1)});
  target.Add({20, Int64(2)});
  EXPECT_EQ(target.Ints("NO"), (std::vector<Integer>{10}));

  // Another kind of destination is refused.
  TDataSource other(nullptr);
  EXPECT_THROW(other.Assign(&source), EConvertError);
  target.SetMasterSource(nullptr);
  source.SetMasterSource(nullptr);
}

}  // namespace
