/*
 * Drives data links and data sources over a small dataset and checks which notifications arrive
 * and in what order. A call on the dataset goes through a TDataSource to the attached links, whose
 * overridden hooks write to a log or refresh a detail dataset. Links on one dataset share its
 * window of buffered records, and each sees its own part of it. Other tests destroy links, sources
 * and datasets in different orders and try to build circular master and detail chains.
 */
#include "PlDataLinks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArrayDataSet.h"
#include "ExceptionText.h"

namespace {

std::unique_ptr<TArrayDataSet> MakeDataSet(int rows) {
  auto ds = std::make_unique<TArrayDataSet>();
  ds->AddColumn("ID", ftInteger);
  ds->AddColumn("MASTER", ftInteger);
  ds->Open();
  // (i + 1) / 2 pairs the rows up: IDs 1 and 2 get MASTER 1, IDs 3 and 4 get 2.
  for (int i = 1; i <= rows; ++i) ds->AppendRecord({i, (i + 1) / 2});
  ds->First();
  return ds;
}

// Records the hooks a data link receives.
class TLoggingLink : public TDataLink {
  PL_CLASS(TLoggingLink, TDataLink)
public:
  explicit TLoggingLink(Integer bufferCount = 1) { SetBufferCount(bufferCount); }
  std::vector<std::string> Log;

protected:
  void ActiveChanged() override { Log.push_back(GetActive() ? "active" : "inactive"); }
  void EditingChanged() override { Log.push_back(GetEditing() ? "editing" : "browsing"); }
  // A null field stands for a change of the whole record, so it is logged without a name.
  void RecordChanged(TField* field) override { Log.push_back(field ? "record " + field->GetFieldName().ToUtf8() : "record"); }
  void DataSetChanged() override { Log.push_back("changed"); }
  void DataSetScrolled(Integer distance) override { Log.push_back("scrolled " + std::to_string(distance)); }
  void UpdateData() override { Log.push_back("update"); }
  void CheckBrowseMode() override { Log.push_back("check"); }
  void FocusControl(TField* field) override { Log.push_back("focus " + field->GetFieldName().ToUtf8()); }
};

TEST(DataLinkTest, FollowsTheDataSetsStateAndRecords) {
  auto ds = MakeDataSet(3);
  // Closed before the link is attached, so that Open() is what produces the first log entry,
  // "active".
  ds->Close();
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TLoggingLink link;
  link.SetDataSource(&source);
  EXPECT_FALSE(link.GetActive());
  ds->Open();
  EXPECT_TRUE(link.GetActive());
  EXPECT_EQ(link.GetDataSet(), ds.get());
  ds->Next();
  ds->Edit();
  ds->FieldByName("ID")->SetAsInteger(20);
  ds->FieldByName("ID")->FocusControl();
  ds->Post();
  ds->Close();
  // Next gives "check" and "scrolled 1"; Edit gives "check", "editing" and "record"; the
  // assignment and FocusControl name the field; Post gives "update", "check", "browsing" and
  // "changed"; Close gives "inactive".
  EXPECT_EQ(link.Log, (std::vector<std::string>{"active", "check", "scrolled 1", "check", "editing", "record", "record ID",
                                                "focus ID", "update", "check", "browsing", "changed", "inactive"}));
}

TEST(DataLinkTest, ScrollsItsViewOverTheWindow) {
  auto ds = MakeDataSet(10);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TLoggingLink grid(3);
  grid.SetDataSource(&source);
  TLoggingLink field;
  field.SetDataSource(&source);
  EXPECT_EQ(grid.GetRecordCount(), 3);
  EXPECT_EQ(field.GetRecordCount(), 1);
  grid.Log.clear();
  field.Log.clear();

  ds->Next();  // inside the grid's rows: only the field link's view moves
  ds->Next();
  ds->Next();  // the window moves on
  // The grid has three rows, so the first two moves change just its active row and report a
  // distance of 0. The third leaves the last row and shifts the view by 1.
  EXPECT_EQ(grid.Log, (std::vector<std::string>{"check", "scrolled 0", "check", "scrolled 0", "check", "scrolled 1"}));
  EXPECT_EQ(field.Log, (std::vector<std::string>{"check", "scrolled 1", "check", "scrolled 1", "check", "scrolled 1"}));
  EXPECT_EQ(grid.GetActiveRecord(), 2);
  EXPECT_EQ(field.GetActiveRecord(), 0);

  // A grid moves the active record among its rows.
  grid.SetActiveRecord(0);
  // After three moves the window holds IDs 2 to 4, so row 0 is ID 2.
  EXPECT_EQ(ds->FieldByName("ID")->GetAsInteger(), 2);
  // Row 7 is outside the grid's three rows, and such a request leaves the current record alone.
  grid.SetActiveRecord(7);
  EXPECT_EQ(ds->FieldByName("ID")->GetAsInteger(), 2);

  ds->Last();
  EXPECT_EQ(grid.GetActiveRecord(), 2);
  // Last() left IDs 8 to 10 in the window. Four back from 10 is 6, which lies before the window
  // and becomes its first row.
  ds->MoveBy(-4);
  EXPECT_EQ(grid.GetActiveRecord(), 0);
  EXPECT_EQ(ds->FieldByName("ID")->GetAsInteger(), 6);

  // A link asking for more records widens the window around the active one.
  grid.SetBufferCount(5);
  EXPECT_EQ(ds->GetBufferCount(), 5);
  // The window grows downwards from IDs 6 to 8 to IDs 6 to 10, so the active record keeps row 0.
  EXPECT_EQ(grid.GetRecordCount(), 5);
  EXPECT_EQ(ds->FieldByName("ID")->GetAsInteger(), 6);
  EXPECT_EQ(grid.GetActiveRecord(), 0);
}

TEST(DataLinkTest, DataSourceSettings) {
  auto ds = MakeDataSet(2);
  TDataSource source(nullptr);
  TLoggingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(ds.get());
  EXPECT_EQ(source.GetState(), dsBrowse);
  EXPECT_TRUE(link.GetActive());
  // A disabled source reports itself inactive to its links while the dataset stays open, which is
  // why enabling it again is enough to resume.
  source.SetEnabled(false);
  EXPECT_EQ(source.GetState(), dsInactive);
  EXPECT_FALSE(link.GetActive());
  source.SetEnabled(true);
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(ds->GetState(), dsEdit);
  ds->Cancel();
  source.SetAutoEdit(false);
  // Edit() returns whether the link may edit. Either AutoEdit off or a read-only link makes it
  // false, and the dataset then stays in browse state.
  EXPECT_FALSE(link.Edit());
  link.SetReadOnly(true);
  source.SetAutoEdit(true);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds->GetState(), dsBrowse);

  link.SetDataSourceFixed(true);
  EXPECT_EQ(MessageOf([&] { link.SetDataSource(nullptr); }), "DataSource cannot be changed");
  link.SetDataSourceFixed(false);
}

class TSourceEvents : public TObject {
  PL_CLASS(TSourceEvents, TObject)
public:
  std::vector<std::string> Log;
  void OnStateChange(TObject*) { Log.push_back("state"); }
  void OnDataChange(TObject*, TField* field) { Log.push_back(field ? "data " + field->GetFieldName().ToUtf8() : "data"); }
  void OnUpdateData(TObject*) { Log.push_back("update"); }
};

TEST(DataLinkTest, DataSourceEvents) {
  auto ds = MakeDataSet(2);
  TDataSource source(nullptr);
  TSourceEvents events;
  source.SetOnStateChange(TNotifyEvent::Bind(&events, &TSourceEvents::OnStateChange));
  source.SetOnDataChange(TDataChangeEvent::Bind(&events, &TSourceEvents::OnDataChange));
  source.SetOnUpdateData(TNotifyEvent::Bind(&events, &TSourceEvents::OnUpdateData));
  source.SetDataSet(ds.get());
  ds->Edit();
  ds->FieldByName("ID")->SetAsInteger(5);
  ds->Post();
  // Attaching the dataset gives "state" and "data", and so does Edit. The assignment gives "data
  // ID", and Post gives "update", "state" and "data".
  EXPECT_EQ(events.Log, (std::vector<std::string>{"state", "data", "state", "data", "data ID", "update", "state", "data"}));
}

TEST(DataLinkTest, LinksAndSourcesMayGoFirst) {
  auto ds = MakeDataSet(3);
  auto source = std::make_unique<TDataSource>(nullptr);
  source->SetDataSet(ds.get());
  auto grid = std::make_unique<TLoggingLink>(3);
  grid->SetDataSource(source.get());
  EXPECT_EQ(ds->GetBufferCount(), 3);
  grid.reset();
  // With the grid gone nothing asks for three records, so the window falls back to one. A link has
  // to sign off when it is destroyed.
  EXPECT_EQ(ds->GetBufferCount(), 1);
  TLoggingLink link;
  link.SetDataSource(source.get());
  source.reset();
  EXPECT_FALSE(link.GetActive());
  // The dying source clears the pointer held by its links, so a link that outlives it can still be
  // queried.
  EXPECT_EQ(link.GetDataSource(), nullptr);
  // The dataset going first detaches its data sources.
  TDataSource other(nullptr);
  other.SetDataSet(ds.get());
  link.SetDataSource(&other);
  ds.reset();
  EXPECT_EQ(other.GetDataSet(), nullptr);
  EXPECT_FALSE(link.GetActive());
}

TEST(DataLinkTest, RefusesCircularLinks) {
  auto master = MakeDataSet(1);
  auto detail = MakeDataSet(1);
  TDataSource masterSource(nullptr);
  masterSource.SetDataSet(master.get());
  TDataSource detailSource(nullptr);
  detailSource.SetDataSet(detail.get());
  detail->SetMasterSource(&masterSource);
  EXPECT_TRUE(detail->IsLinkedTo(&detailSource));
  // The chain starts at the source: detailSource shows detail, whose master source shows master,
  // so both are linked to it. From masterSource the chain reaches master and ends there.
  EXPECT_TRUE(master->IsLinkedTo(&detailSource));
  EXPECT_FALSE(detail->IsLinkedTo(&masterSource));
  EXPECT_EQ(MessageOf([&] { master->SetMasterSource(&detailSource); }), "Circular data links are not allowed");
  EXPECT_EQ(MessageOf([&] { detail->SetMasterSource(&detailSource); }), "Circular data links are not allowed");
  // A source may not show a dataset that follows it.
  TDataSource third(nullptr);
  auto other = MakeDataSet(1);
  other->SetMasterSource(&third);
  // The shortest loop: other takes its master from third, and third would then show other.
  EXPECT_EQ(MessageOf([&] { third.SetDataSet(other.get()); }), "Circular data links are not allowed");
  EXPECT_TRUE(masterSource.IsLinkedTo(detail.get()));
  // Locals are destroyed in reverse order, so masterSource goes before detail. The reference is
  // dropped while both exist.
  detail->SetMasterSource(nullptr);
}

// The detail shows the records whose MASTER equals the master's current ID.
class TDetailLink : public TDetailDataLink {
  PL_CLASS(TDetailLink, TDetailDataLink)
public:
  explicit TDetailLink(TArrayDataSet* detail) : FDetail(detail) {}
  TDataSet* GetDetailDataSet() override { return FDetail; }
  int Refreshes = 0;

  void OnFilterRecord(TDataSet* ds, bool& accept) {
    TDataSet* master = GetDataSet();
    // The state of the master is tested before its field is read. With a closed or empty master no
    // record passes, which is why the detail is empty after master->Close().
    accept = master && master->GetActive() && !master->IsEmpty() &&
             ds->FieldByName("MASTER")->GetAsInteger() == master->FieldByName("ID")->GetAsInteger();
  }

protected:
  void ActiveChanged() override { Refresh(); }
  void RecordChanged(TField* field) override {
    // Editing one field of the master does not pick another master record, so the detail keeps its
    // position.
    if (!field) Refresh();
  }

private:
  void Refresh() {
    // First() raises an error on a closed dataset, so a closed detail is passed over. On an open
    // one it reads from the start and runs the filter against the new master record.
    if (!FDetail->GetActive()) return;
    ++Refreshes;
    FDetail->First();
  }
  TArrayDataSet* FDetail;
};

// Leaves the cursor at the end of the records and does not restore it.
std::vector<Integer> Ids(TDataSet* ds) {
  std::vector<Integer> ids;
  for (ds->First(); !ds->GetEof(); ds->Next()) ids.push_back(ds->FieldByName("ID")->GetAsInteger());
  return ids;
}

TEST(DataLinkTest, DetailFollowsItsMaster) {
  auto master = MakeDataSet(3);
  auto detail = MakeDataSet(6);  // MASTER: 1, 1, 2, 2, 3, 3
  TDataSource source(nullptr);
  source.SetDataSet(master.get());
  TDetailLink link(detail.get());
  detail->SetOnFilterRecord(TFilterRecordEvent::Bind(&link, &TDetailLink::OnFilterRecord));
  detail->SetFiltered(true);
  detail->SetMasterSource(&source);
  link.SetDataSource(&source);
  EXPECT_EQ(link.GetDetailDataSet(), detail.get());
  EXPECT_EQ(Ids(detail.get()), (std::vector<Integer>{1, 2}));
  master->Next();
  // Nothing here moved the detail: the link's refresh already put it on the first record with
  // MASTER 2.
  EXPECT_EQ(detail->FieldByName("ID")->GetAsInteger(), 3);
  EXPECT_EQ(Ids(detail.get()), (std::vector<Integer>{3, 4}));
  master->Last();
  EXPECT_EQ(Ids(detail.get()), (std::vector<Integer>{5, 6}));
  master->Edit();
  const int refreshes = link.Refreshes;
  master->FieldByName("MASTER")->SetAsInteger(9);  // a field change is no move of the master
  EXPECT_EQ(link.Refreshes, refreshes);
  master->Cancel();
  master->Close();
  EXPECT_TRUE(detail->IsEmpty());
  detail->SetMasterSource(nullptr);
}

}  // namespace
