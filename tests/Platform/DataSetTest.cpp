/*
 * Exercises TDataSet through a small array-backed test dataset: opening and field creation, moving
 * through a window of buffered records, editing, bookmarks, filters, computed fields and
 * notifications. Handlers bound as delegates and small link classes log or count what reaches
 * them, and the tests compare that with the expected sequence. Position is mostly checked by the
 * ID of the current record, so a wrong window, cursor or filter shows as a wrong number. A dataset
 * goes from closed to browse and from there to edit or insert, the states in which data fields can
 * be written.
 */
#include "PlDataSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArrayDataSet.h"
#include "ExceptionText.h"
#include "PlDataLinks.h"
#include "PlStringList.h"
#include "PlVarArrays.h"

namespace {

// ID (integer, required) and NAME (string of 20), filled with `rows` records 1, "N1", 2, "N2"...
std::unique_ptr<TArrayDataSet> MakeDataSet(int rows) {
  auto ds = std::make_unique<TArrayDataSet>();
  ds->AddColumn("ID", ftInteger, 0, true);
  ds->AddColumn("NAME", ftString, 20);
  ds->Open();
  for (int i = 1; i <= rows; ++i) ds->AppendRecord({i, String("N" + std::to_string(i))});
  // Appending leaves the cursor at the last record, so it is moved back to ID 1. Handlers that a
  // test attaches afterwards see none of this loading.
  ds->First();
  return ds;
}

Integer CurrentId(TDataSet* ds) { return ds->FieldByName("ID")->GetAsInteger(); }

// Reads the IDs of the records in order and returns to the starting record by bookmark. The walk
// really moves the cursor, so it raises scroll events and ends a pending edit. On an empty dataset
// the bookmark is empty and going to it does nothing.
std::vector<Integer> Ids(TDataSet* ds) {
  std::vector<Integer> ids;
  const TBookmark bookmark = ds->GetBookmark();
  for (ds->First(); !ds->GetEof(); ds->Next()) ids.push_back(CurrentId(ds));
  ds->GotoBookmark(bookmark);
  return ids;
}

// A link asking for `count` records, which makes the dataset's window that large.
class TWindowLink : public TDataLink {
  PL_CLASS(TWindowLink, TDataLink)
public:
  explicit TWindowLink(Integer count) { SetBufferCount(count); }
};

// Records the dataset events by name.
class TEventLog : public TObject {
  PL_CLASS(TEventLog, TObject)
public:
  std::vector<std::string> Events;
// #Name turns the method name into the logged text, so handler and log entry cannot differ.
#define PL_LOG_EVENT(Name) \
  void Name(TDataSet*) { Events.push_back(#Name); }
  PL_LOG_EVENT(BeforeOpen)
  PL_LOG_EVENT(AfterOpen)
  PL_LOG_EVENT(BeforeClose)
  PL_LOG_EVENT(AfterClose)
  PL_LOG_EVENT(BeforeInsert)
  PL_LOG_EVENT(AfterInsert)
  PL_LOG_EVENT(BeforeEdit)
  PL_LOG_EVENT(AfterEdit)
  PL_LOG_EVENT(BeforePost)
  PL_LOG_EVENT(AfterPost)
  PL_LOG_EVENT(BeforeCancel)
  PL_LOG_EVENT(AfterCancel)
  PL_LOG_EVENT(BeforeDelete)
  PL_LOG_EVENT(AfterDelete)
  PL_LOG_EVENT(BeforeScroll)
  PL_LOG_EVENT(AfterScroll)
  PL_LOG_EVENT(BeforeRefresh)
  PL_LOG_EVENT(AfterRefresh)
  PL_LOG_EVENT(OnNewRecord)
#undef PL_LOG_EVENT

  void Attach(TDataSet* ds) {
    // OnFilterRecord, OnCalcFields and OnPostError are not bound here, so a test can set those
    // itself.
    ds->SetBeforeOpen(TDataSetNotifyEvent::Bind(this, &TEventLog::BeforeOpen));
    ds->SetAfterOpen(TDataSetNotifyEvent::Bind(this, &TEventLog::AfterOpen));
    ds->SetBeforeClose(TDataSetNotifyEvent::Bind(this, &TEventLog::BeforeClose));
    ds->SetAfterClose(TDataSetNotifyEvent::Bind(this, &TEventLog::AfterClose));
    ds->SetBeforeInsert(TDataSetNotifyEvent::Bind(this, &TEventLog::BeforeInsert));
    ds->SetAfterInsert(TDataSetNotifyEvent::Bind(this, &TEventLog::AfterInsert));
    ds->SetBeforeEdit(TDataSetNotifyEvent::Bind(this, &TEventLog::BeforeEdit));
    ds->SetAfterEdit(TDataSetNotifyEvent::Bind(this, &TEventLog::AfterEdit));
    ds->SetBeforePost(TDataSetNotifyEvent::Bind(this, &TEventLog::BeforePost));
    ds->SetAfterPost(TDataSetNotifyEvent::Bind(this, &TEventLog::AfterPost));
    ds->SetBeforeCancel(TDataSetNotifyEvent::Bind(this, &TEventLog::BeforeCancel));
    ds->SetAfterCancel(TDataSetNotifyEvent::Bind(this, &TEventLog::AfterCancel));
    ds->SetBeforeDelete(TDataSetNotifyEvent::Bind(this, &TEventLog::BeforeDelete));
    ds->SetAfterDelete(TDataSetNotifyEvent::Bind(this, &TEventLog::AfterDelete));
    ds->SetBeforeScroll(TDataSetNotifyEvent::Bind(this, &TEventLog::BeforeScroll));
    ds->SetAfterScroll(TDataSetNotifyEvent::Bind(this, &TEventLog::AfterScroll));
    ds->SetBeforeRefresh(TDataSetNotifyEvent::Bind(this, &TEventLog::BeforeRefresh));
    ds->SetAfterRefresh(TDataSetNotifyEvent::Bind(this, &TEventLog::AfterRefresh));
    ds->SetOnNewRecord(TDataSetNotifyEvent::Bind(this, &TEventLog::OnNewRecord));
  }
};

TEST(DataSetTest, OpensWithDefaultFieldsAndFreesThemOnClose) {
  auto ds = MakeDataSet(2);
  ASSERT_EQ(ds->GetFieldCount(), 2);
  EXPECT_TRUE(ds->GetDefaultFields());
  EXPECT_TRUE(ds->GetFields()->GetFields(0)->Is<TIntegerField>());
  // Found by a lower-case name: field names are matched without regard to case.
  EXPECT_TRUE(ds->FieldByName("name")->Is<TStringField>());
  // Field numbers count columns from 1, while positions in the field list start at 0.
  EXPECT_EQ(ds->FieldByName("ID")->GetFieldNo(), 1);
  // FindField answers null for an unknown name, where FieldByName raises an error.
  EXPECT_EQ(ds->FindField("MISSING"), nullptr);
  EXPECT_EQ(MessageOf([&] { ds->FieldByName("MISSING"); }), "Field 'MISSING' not found");
  ds->Close();
  // Default fields live as long as the dataset is open, so a field pointer taken before Close()
  // must not be used after it.
  EXPECT_EQ(ds->GetFieldCount(), 0);
  EXPECT_EQ(MessageOf([&] { ds->First(); }), "Cannot perform this operation on a closed dataset");
}

TEST(DataSetTest, PersistentFieldsStayAndDecideTheColumns) {
  auto ds = std::make_unique<TArrayDataSet>();
  ds->AddColumn("ID", ftInteger);
  ds->AddColumn("NAME", ftString, 20);
  auto* id = new TIntegerField(ds.get());
  id->SetFieldName("ID");
  id->SetDataSet(ds.get());
  ds->Open();
  // One field that exists before Open() is enough to turn default fields off. NAME has a column
  // but gets no field, so the count is 1.
  EXPECT_FALSE(ds->GetDefaultFields());
  ASSERT_EQ(ds->GetFieldCount(), 1);
  EXPECT_EQ(id->GetFieldNo(), 1);
  EXPECT_EQ(MessageOf([&] { id->SetFieldName("X"); }), "Cannot perform this operation on an open dataset");
  ds->Close();
  // Unlike default fields, a field made by the caller survives Close(), and it is the same object
  // afterwards.
  EXPECT_EQ(ds->GetFieldCount(), 1);
  EXPECT_EQ(ds->GetFields()->GetFields(0), id);
  // Freeing a field of an open dataset closes it: the record layout changes.
  auto* name = new TStringField(ds.get());
  name->SetFieldName("NAME");
  name->SetDataSet(ds.get());
  ds->Open();
  delete name;
  EXPECT_FALSE(ds->GetActive());
  EXPECT_EQ(ds->GetFieldCount(), 1);
}

// FieldOptions.AutoCreateMode decides whether default fields join the persistent ones: a
// persistent data field or a calculated one, in each mode.
TEST(DataSetTest, FieldOptionsCombineDefaultFieldsWithPersistentOnes) {
  struct Case {
    TFieldsAutoCreationMode Mode;
    TFieldKind Kind;
    std::vector<std::string> Fields;
  };
  // acCombineComputed adds default fields when the persistent field is calculated, but not when it
  // is a data field; acCombineAlways adds them in both cases. The persistent field keeps its place
  // at the front and its column is not added twice, so NAME is followed by ID alone.
  const Case cases[] = {
      {acExclusive, fkData, {"NAME"}},
      {acExclusive, fkCalculated, {"LABEL"}},
      {acCombineComputed, fkData, {"NAME"}},
      {acCombineComputed, fkCalculated, {"LABEL", "ID", "NAME"}},
      {acCombineAlways, fkData, {"NAME", "ID"}},
      {acCombineAlways, fkCalculated, {"LABEL", "ID", "NAME"}},
  };
  for (const Case& c : cases) {
    auto ds = std::make_unique<TArrayDataSet>();
    ds->AddColumn("ID", ftInteger);
    ds->AddColumn("NAME", ftString, 20);
    auto* persistent = new TStringField(ds.get());
    persistent->SetFieldName(c.Kind == fkData ? "NAME" : "LABEL");
    persistent->SetFieldKind(c.Kind);
    persistent->SetDataSet(ds.get());
    ds->GetFieldOptions()->SetAutoCreateMode(c.Mode);
    ds->Open();
    std::vector<std::string> fields;
    for (Integer i = 0; i < ds->GetFieldCount(); ++i) fields.push_back(ds->GetFields()->GetFields(i)->GetFieldName().ToUtf8());
    EXPECT_EQ(fields, c.Fields) << int(c.Mode) << " " << int(c.Kind);
    // Setting the mode to the value it already has is accepted on an open dataset. A real change
    // is refused, since the fields have been built by then.
    EXPECT_EQ(MessageOf([&] { ds->GetFieldOptions()->SetAutoCreateMode(acExclusive); }),
              c.Mode == acExclusive ? "(no exception)" : "Cannot perform this operation on an open dataset");
    ds->Close();
    ASSERT_EQ(ds->GetFieldCount(), 1) << "the default fields go with the cursor";
  }
}

// A nested dataset joins its parent through a dataset field and leaves it when either the
// field or the nested dataset goes, or when it joins another field.
TEST(DataSetTest, NestedDataSetsJoinThroughTheirDataSetField) {
  TArrayDataSet parent;
  auto* first = new TDataSetField(&parent);
  first->SetFieldName("FIRST");
  first->SetDataSet(&parent);
  auto* second = new TDataSetField(&parent);
  second->SetFieldName("SECOND");
  second->SetDataSet(&parent);
  EXPECT_TRUE(parent.GetNestedDataSets().empty());

  TArrayDataSet a;
  auto b = std::make_unique<TArrayDataSet>();
  a.SetDataSetField(first);
  b->SetDataSetField(second);
  EXPECT_EQ(parent.GetNestedDataSets(), (std::vector<TDataSet*>{&a, b.get()}));
  EXPECT_EQ(first->GetNestedDataSet(), &a);

  // A field holds one nested dataset: the one that joins last.
  b->SetDataSetField(first);
  // The join has to undo two older links: a loses the field that b takes over, and b leaves its
  // former field.
  EXPECT_EQ(a.GetDataSetField(), nullptr);
  EXPECT_EQ(second->GetNestedDataSet(), nullptr);
  EXPECT_EQ(parent.GetNestedDataSets(), (std::vector<TDataSet*>{b.get()}));

  b.reset();
  EXPECT_EQ(first->GetNestedDataSet(), nullptr);
  a.SetDataSetField(second);
  // Here the field goes while its nested dataset lives on, the reverse of destroying b above.
  delete second;
  EXPECT_EQ(a.GetDataSetField(), nullptr);
  EXPECT_TRUE(parent.GetNestedDataSets().empty());
}

TEST(DataSetTest, NavigatesAcrossTheBufferWindow) {
  auto ds = MakeDataSet(10);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TWindowLink link(3);
  link.SetDataSource(&source);
  ASSERT_EQ(ds->GetBufferCount(), 3);
  ds->First();
  EXPECT_TRUE(ds->GetBof());
  EXPECT_EQ(ds->GetBufferedRecordCount(), 3);
  for (int i = 0; i < 4; ++i) ds->Next();
  EXPECT_FALSE(ds->GetBof());
  EXPECT_EQ(CurrentId(ds.get()), 5);
  EXPECT_EQ(ds->GetRecNo(), 5);
  // Four moves from ID 1 pull the three-record window along to IDs 3 to 5, with the current record
  // in the last row, index 2.
  EXPECT_EQ(ds->GetActiveRecord(), 2);
  EXPECT_EQ(ds->MoveBy(3), 3);
  EXPECT_EQ(CurrentId(ds.get()), 8);
  // MoveBy returns the distance really covered. From ID 8 two records are left, so a request for 5
  // gives 2 and sets Eof.
  EXPECT_EQ(ds->MoveBy(5), 2);
  EXPECT_EQ(CurrentId(ds.get()), 10);
  EXPECT_TRUE(ds->GetEof());
  // At the end Next() stays on the last record rather than moving past it.
  ds->Next();
  EXPECT_EQ(CurrentId(ds.get()), 10);
  ds->Prior();
  EXPECT_FALSE(ds->GetEof());
  EXPECT_EQ(CurrentId(ds.get()), 9);
  // Going back inside the window moves only the active record.
  EXPECT_EQ(ds->GetActiveRecord(), 1);
  // From ID 9 there are eight records back to the first, so -20 is cut to -8.
  EXPECT_EQ(ds->MoveBy(-20), -8);
  EXPECT_EQ(CurrentId(ds.get()), 1);
  EXPECT_TRUE(ds->GetBof());
  ds->Last();
  EXPECT_TRUE(ds->GetEof());
  EXPECT_EQ(CurrentId(ds.get()), 10);
  EXPECT_EQ(ds->GetActiveRecord(), 2);
  EXPECT_EQ(ds->GetRecordCount(), 10);
  ds->SetRecNo(4);
  EXPECT_EQ(CurrentId(ds.get()), 4);
  link.SetDataSource(nullptr);
  // Without the link the window shrinks to one record, which must be the current one and not the
  // first row of the old window.
  EXPECT_EQ(ds->GetBufferCount(), 1);
  EXPECT_EQ(CurrentId(ds.get()), 4);
}

TEST(DataSetTest, EmptyDatasetIsAtBothEnds) {
  auto ds = MakeDataSet(0);
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->GetBof());
  EXPECT_TRUE(ds->GetEof());
  // There is nowhere to go, so the distance is 0 and no error is raised.
  EXPECT_EQ(ds->MoveBy(1), 0);
  EXPECT_TRUE(ds->FieldByName("ID")->GetIsNull());
  // With no record to mark, the bookmark is empty, and GotoBookmark ignores such a value.
  EXPECT_TRUE(ds->GetBookmark().empty());
  EXPECT_EQ(MessageOf([&] { ds->Delete(); }), "Cannot perform this operation on an empty dataset");
}

class TRejectingFilter : public TObject {
  PL_CLASS(TRejectingFilter, TObject)
public:
  Integer Rejected = 0;
  // Rejected starts at 0, which matches no ID here, so the filter passes the records until a test
  // sets it.
  void OnFilterRecord(TDataSet* ds, bool& accept) { accept = ds->FieldByName("ID")->GetAsInteger() != Rejected; }
};

TEST(DataSetTest, ResyncFollowsTheCursorRecord) {
  auto ds = MakeDataSet(10);
  TRejectingFilter filter;
  ds->SetOnFilterRecord(TFilterRecordEvent::Bind(&filter, &TRejectingFilter::OnFilterRecord));
  ds->SetFiltered(true);
  ds->MoveBy(2);
  ASSERT_EQ(CurrentId(ds.get()), 3);
  filter.Rejected = 3;  // the current record no longer belongs to the dataset
  // rmExact insists on the cursor's own record and fails once the filter turns that one away.
  // Without the option Resync settles on the next accepted record, ID 4.
  EXPECT_EQ(MessageOf([&] { ds->Resync({rmExact}); }), "Record not found");
  ds->Resync({});
  EXPECT_EQ(CurrentId(ds.get()), 4);

  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TWindowLink link(5);
  link.SetDataSource(&source);
  ds->First();
  // ID 3 is still rejected, so four moves from ID 1 pass 2, 4 and 5 and stop at 6.
  ds->MoveBy(4);
  ASSERT_EQ(ds->GetActiveRecord(), 4);
  ds->Resync({rmCenter});
  // The middle of five rows is index 2, so the window becomes IDs 4 to 8 around the unchanged
  // current record.
  EXPECT_EQ(ds->GetActiveRecord(), 2);
  EXPECT_EQ(CurrentId(ds.get()), 6);
  // At the end of the records the window fills from before instead. Resync works around the
  // cursor's record, which reading the window left on the first one.
  ds->Last();
  ds->UpdateCursorPos();
  ds->Resync({rmCenter});
  EXPECT_EQ(CurrentId(ds.get()), 10);
  // Nothing follows ID 10, so the window holds IDs 6 to 10 and the current record sits in the last
  // row instead of the middle.
  EXPECT_EQ(ds->GetActiveRecord(), 4);
}

TEST(DataSetTest, BookmarksRoundTrip) {
  auto ds = MakeDataSet(6);
  ds->MoveBy(3);
  const TBookmark four = ds->GetBookmark();
  ds->First();
  ds->Next();
  const TBookmark two = ds->GetBookmark();
  ds->Last();
  ds->GotoBookmark(four);
  EXPECT_EQ(CurrentId(ds.get()), 4);
  EXPECT_TRUE(ds->BookmarkValid(four));
  // The sign follows the order of the records, not the order in which the bookmarks were taken:
  // two was taken later but compares as less.
  EXPECT_LT(ds->CompareBookmarks(two, four), 0);
  EXPECT_GT(ds->CompareBookmarks(four, two), 0);
  EXPECT_EQ(ds->CompareBookmarks(four, four), 0);

  TEventLog log;
  log.Attach(ds.get());
  ds->GotoBookmark(TBookmark());
  // An empty bookmark is no move at all, so not even the scroll events fire.
  EXPECT_TRUE(log.Events.empty());
  EXPECT_EQ(CurrentId(ds.get()), 4);

  ds->Delete();
  // A bookmark belongs to a record, not to a position. After the deletion ID 5 is the fourth
  // record, yet the bookmark is not valid for it.
  EXPECT_FALSE(ds->BookmarkValid(four));
  EXPECT_EQ(MessageOf([&] { ds->GotoBookmark(four); }), "Record not found");
}

TEST(DataSetTest, EditPostAndCancel) {
  auto ds = MakeDataSet(3);
  // This pointer can be kept through the test because the dataset is not closed, which would free
  // its default fields.
  TField* name = ds->FieldByName("NAME");
  EXPECT_EQ(MessageOf([&] { name->SetAsString("X"); }), "Dataset not in edit or insert mode");
  EXPECT_EQ(MessageOf([&] { ds->Post(); }), "Dataset not in edit or insert mode");

  ds->Edit();
  EXPECT_EQ(ds->GetState(), dsEdit);
  // Entering edit state is no change in itself; the first write to a field sets Modified.
  EXPECT_FALSE(ds->GetModified());
  name->SetAsString("changed");
  EXPECT_TRUE(ds->GetModified());
  ds->Cancel();
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(name->GetAsString(), "N1");

  ds->Edit();
  name->SetAsString("kept");
  ds->Post();
  EXPECT_FALSE(ds->GetModified());
  // The window is one record wide, so going to the end and back reads the record again. That shows
  // the value was stored and not just left in the buffer.
  ds->Last();
  ds->First();
  EXPECT_EQ(name->GetAsString(), "kept");

  // Moving posts a modified edit and cancels an unmodified one.
  TEventLog log;
  log.Attach(ds.get());
  ds->Edit();
  name->SetAsString("moved");
  ds->Next();
  ds->Edit();
  ds->Next();
  // The post or cancel finishes before BeforeScroll, so the edit is settled by the time the cursor
  // leaves the record.
  EXPECT_EQ(log.Events, (std::vector<std::string>{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeScroll",
                                                  "AfterScroll", "BeforeEdit", "AfterEdit", "BeforeCancel",
                                                  "AfterCancel", "BeforeScroll", "AfterScroll"}));
  ds->First();
  EXPECT_EQ(name->GetAsString(), "moved");

  name->SetReadOnly(true);
  ds->Edit();
  // A read-only field lets Edit() pass and fails at the write, while a read-only dataset already
  // refuses Edit() and Append().
  EXPECT_EQ(MessageOf([&] { name->SetAsString("no"); }), "Field 'NAME' cannot be modified");
  ds->Cancel();
  ds->SetReadOnly(true);
  EXPECT_EQ(MessageOf([&] { ds->Edit(); }), "Cannot modify a read-only dataset");
  EXPECT_EQ(MessageOf([&] { ds->Append(); }), "Cannot modify a read-only dataset");
}

TEST(DataSetTest, InsertAppendAndDelete) {
  auto ds = MakeDataSet(4);
  ds->MoveBy(2);
  // The new record goes in front of the current one, ID 3, whereas Append() adds at the end
  // wherever the cursor stands.
  ds->Insert();
  EXPECT_EQ(ds->GetState(), dsInsert);
  EXPECT_TRUE(ds->FieldByName("ID")->GetIsNull());
  ds->FieldByName("ID")->SetAsInteger(100);
  ds->Post();
  EXPECT_EQ(CurrentId(ds.get()), 100);
  EXPECT_EQ(Ids(ds.get()), (std::vector<Integer>{1, 2, 100, 3, 4}));

  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(200);
  ds->Post();
  EXPECT_EQ(CurrentId(ds.get()), 200);
  EXPECT_EQ(Ids(ds.get()), (std::vector<Integer>{1, 2, 100, 3, 4, 200}));

  // Deleting the last record makes the one before current; any other, the next one.
  ds->Delete();
  EXPECT_EQ(CurrentId(ds.get()), 4);
  ds->First();
  ds->Delete();
  EXPECT_EQ(CurrentId(ds.get()), 2);

  // A cancelled insert leaves the record it was made at current.
  ds->Next();
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(300);
  ds->Cancel();
  // The two deletions left 2, 100, 3 and 4. The insert began at 100, so cancelling returns there.
  EXPECT_EQ(CurrentId(ds.get()), 100);
  EXPECT_EQ(ds->GetRowCount(), 4);
  // Edit of a new record, and Delete of one, only end the insert.
  ds->Insert();
  ds->Edit();
  EXPECT_EQ(ds->GetState(), dsInsert);
  ds->Delete();
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(ds->GetRowCount(), 4);

  // InsertRecord takes the values in field order and posts by itself. The cursor is on 100, so 7
  // lands between 2 and 100, and the unassigned Variant leaves NAME null.
  ds->InsertRecord({7, Variant()});
  EXPECT_EQ(CurrentId(ds.get()), 7);
  EXPECT_TRUE(ds->FieldByName("NAME")->GetIsNull());
  ds->AppendRecord({8, Null()});
  EXPECT_EQ(Ids(ds.get()), (std::vector<Integer>{2, 7, 100, 3, 4, 8}));
  EXPECT_EQ(ds->GetState(), dsBrowse);
}

TEST(DataSetTest, InsertsIntoAnEmptyDataset) {
  auto ds = MakeDataSet(0);
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(1);
  ds->Post();
  ds->Edit();  // on an empty dataset Edit inserts; here there is a record
  EXPECT_EQ(ds->GetState(), dsEdit);
  ds->Cancel();
  EXPECT_EQ(Ids(ds.get()), (std::vector<Integer>{1}));
  auto empty = MakeDataSet(0);
  empty->Edit();
  // There is no record to edit, so Edit() starts an insert instead of raising an error.
  EXPECT_EQ(empty->GetState(), dsInsert);
}

TEST(DataSetTest, FiresEventsInTheFrameworkOrder) {
  using Events = std::vector<std::string>;
  struct Case {
    const char* Name;
    std::function<void(TArrayDataSet*)> Operation;
    Events Expected;
  };
  // Some orders are easy to get wrong. Cancelling an insert scrolls back to the old record and so
  // reports a scroll of its own, while a refresh reports none. AppendRecord fires BeforeInsert but
  // neither OnNewRecord nor AfterInsert, since the values are already given.
  const Case cases[] = {
      {"open", [](TArrayDataSet* ds) { ds->Open(); }, {"BeforeOpen", "AfterOpen", "AfterScroll"}},
      {"close", [](TArrayDataSet* ds) { ds->Close(); }, {"BeforeClose", "AfterClose"}},
      {"next", [](TArrayDataSet* ds) { ds->Next(); }, {"BeforeScroll", "AfterScroll"}},
      {"first", [](TArrayDataSet* ds) { ds->First(); }, {"BeforeScroll", "AfterScroll"}},
      {"edit", [](TArrayDataSet* ds) { ds->Edit(); }, {"BeforeEdit", "AfterEdit"}},
      {"edit and post",
       [](TArrayDataSet* ds) {
         ds->Edit();
         ds->FieldByName("NAME")->SetAsString("x");
         ds->Post();
       },
       {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}},
      {"insert", [](TArrayDataSet* ds) { ds->Insert(); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"append and cancel",
       [](TArrayDataSet* ds) {
         ds->Append();
         ds->Cancel();
       },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforeCancel", "BeforeScroll",
        "AfterCancel", "AfterScroll"}},
      {"delete", [](TArrayDataSet* ds) { ds->Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {"refresh", [](TArrayDataSet* ds) { ds->Refresh(); }, {"BeforeRefresh", "AfterRefresh"}},
      {"append record", [](TArrayDataSet* ds) { ds->AppendRecord({9, "x"}); },
       {"BeforeInsert", "BeforeScroll", "BeforePost", "AfterPost"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto ds = MakeDataSet(3);
    // MakeDataSet returns an open dataset. It is closed before the log is attached, so the close
    // events stay out of the expected list.
    if (std::string(c.Name) == "open") ds->Close();
    TEventLog log;
    log.Attach(ds.get());
    c.Operation(ds.get());
    EXPECT_EQ(log.Events, c.Expected);
  }
}

class TPostErrorHandler : public TObject {
  PL_CLASS(TPostErrorHandler, TObject)
public:
  TDataAction Answer = daFail;
  int Calls = 0;
  void OnPostError(TDataSet* ds, EDatabaseError&, TDataAction& action) {
    ++Calls;
    // A retry runs the same post again, so the cause of the failure has to be removed first. Here
    // that is the missing value of the required ID field.
    if (Answer == daRetry) ds->FieldByName("ID")->SetAsInteger(42);
    action = Answer;
  }
};

TEST(DataSetTest, RequiredFieldsAndPostErrors) {
  auto ds = MakeDataSet(1);
  ds->Append();
  EXPECT_EQ(MessageOf([&] { ds->Post(); }), "Field 'ID' must have a value");
  // A failed post keeps the dataset in insert state with the new record intact. The further Post()
  // calls below depend on that.
  EXPECT_EQ(ds->GetState(), dsInsert);

  TPostErrorHandler handler;
  ds->SetOnPostError(TDataSetErrorEvent::Bind(&handler, &TPostErrorHandler::OnPostError));
  // daFail lets the database error through to the caller, while daAbort below turns it into
  // EAbort.
  EXPECT_THROW(ds->Post(), EDatabaseError);
  handler.Answer = daAbort;
  EXPECT_THROW(ds->Post(), EAbort);
  handler.Answer = daRetry;
  handler.Calls = 0;
  ds->Post();
  // The first attempt fails and asks the handler, which fills in 42. The second attempt succeeds,
  // so there is one call.
  EXPECT_EQ(handler.Calls, 1);
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(CurrentId(ds.get()), 42);
}

class TFailingNewRecord : public TObject {
  PL_CLASS(TFailingNewRecord, TObject)
public:
  void OnNewRecord(TDataSet*) { throw EDatabaseError(u"no defaults"); }
};

TEST(DataSetTest, AbandonsAnInsertWhenOnNewRecordFails) {
  auto ds = MakeDataSet(3);
  // Moves off the first record so that a return to ID 2 can be told from a plain jump to the
  // start.
  ds->Next();
  TFailingNewRecord failing;
  ds->SetOnNewRecord(TDataSetNotifyEvent::Bind(&failing, &TFailingNewRecord::OnNewRecord));
  EXPECT_EQ(MessageOf([&] { ds->Insert(); }), "no defaults");
  // The handler threw halfway through Insert(). The half-made record must be gone, with the state
  // and the current record as they were before.
  EXPECT_EQ(ds->GetState(), dsBrowse);
  EXPECT_EQ(CurrentId(ds.get()), 2);
  EXPECT_EQ(Ids(ds.get()), (std::vector<Integer>{1, 2, 3}));
}

class TCalcHandler : public TObject {
  PL_CLASS(TCalcHandler, TObject)
public:
  std::string Error;
  int Calls = 0;
  void OnCalcFields(TDataSet* ds) {
    ++Calls;
    TField* label = ds->FieldByName("LABEL");
    // Joins NAME and ID, so record 1, "a" gives "a#1". A changed ID then shows in LABEL as soon as
    // the fields are recomputed.
    label->SetAsString(ds->FieldByName("NAME")->GetAsString() + u"#" + ds->FieldByName("ID")->GetAsString());
    try {
      // While calculated fields are computed, data fields may be read but not written, so this
      // write must raise an error. It is caught here to let the computation finish, and its text
      // is kept for the test to check.
      ds->FieldByName("NAME")->SetAsString("no");
    } catch (const EDatabaseError& e) {
      Error = e.GetMessage().ToUtf8();
    }
  }
};

TEST(DataSetTest, ComputesCalculatedAndLookupFields) {
  auto codes = std::make_unique<TArrayDataSet>();
  codes->AddColumn("CODE", ftInteger);
  codes->AddColumn("TEXT", ftString, 10);
  codes->Open();
  codes->AppendRecord({1, "one"});
  codes->AppendRecord({2, "two"});

  auto ds = std::make_unique<TArrayDataSet>();
  ds->AddColumn("ID", ftInteger);
  ds->AddColumn("NAME", ftString, 20);
  // LABEL and TEXT are persistent fields, which turns default fields off, so ID and NAME have to
  // be created by hand as well.
  for (const char* name : {"ID", "NAME"}) {
    // The std::string makes this a comparison of text; two char pointers would compare addresses.
    // The casts give both branches the common type TField*, which the conditional operator does
    // not find for two sibling classes.
    TField* field = name == std::string("ID") ? static_cast<TField*>(new TIntegerField(ds.get()))
                                              : static_cast<TField*>(new TStringField(ds.get()));
    field->SetFieldName(name);
    field->SetDataSet(ds.get());
  }
  auto* label = new TStringField(ds.get());
  label->SetFieldName("LABEL");
  label->SetSize(30);
  label->SetFieldKind(fkCalculated);
  label->SetDataSet(ds.get());
  auto* text = new TStringField(ds.get());
  text->SetFieldName("TEXT");
  text->SetFieldKind(fkLookup);
  text->SetKeyFields("ID");
  text->SetLookupDataSet(codes.get());
  text->SetLookupKeyFields("CODE");
  text->SetLookupResultField("TEXT");
  text->SetDataSet(ds.get());
  TCalcHandler handler;
  ds->SetOnCalcFields(TDataSetNotifyEvent::Bind(&handler, &TCalcHandler::OnCalcFields));

  ds->Open();
  // Each string field takes its size plus two bytes, 32 for LABEL and 22 for TEXT, 54 together.
  // TEXT sets no size and counts as 20.
  EXPECT_EQ(ds->GetCalcFieldsSize(), (30 + 1 + 1) + (20 + 1 + 1));
  // A calculated field has no column behind it, and 0 lies outside the column numbers, which start
  // at 1.
  EXPECT_EQ(label->GetFieldNo(), 0);
  ds->AppendRecord({1, "a"});
  ds->AppendRecord({3, "b"});
  ds->First();
  EXPECT_EQ(label->GetAsString(), "a#1");
  EXPECT_EQ(text->GetAsString(), "one");
  ds->Next();
  EXPECT_EQ(label->GetAsString(), "b#3");
  // The lookup dataset has no CODE 3. A missing key gives null, not an error.
  EXPECT_TRUE(text->GetIsNull());
  EXPECT_EQ(handler.Error, "Dataset not in edit or insert mode");

  // Editing a data field recomputes the calculated fields of the record being edited.
  ds->Edit();
  ds->FieldByName("ID")->SetAsInteger(2);
  EXPECT_EQ(label->GetAsString(), "b#2");
  // The changed ID is looked up again before any post, so the text follows the value in the edit
  // buffer.
  EXPECT_EQ(text->GetAsString(), "two");
  ds->Cancel();
  EXPECT_EQ(label->GetAsString(), "b#3");

  // The lookup dataset going away clears the lookup setting.
  codes.reset();
  EXPECT_EQ(text->GetLookupDataSet(), nullptr);
}

TEST(DataSetTest, LookupFieldsNeedTheirSettings) {
  auto ds = std::make_unique<TArrayDataSet>();
  ds->AddColumn("ID", ftInteger);
  auto* id = new TIntegerField(ds.get());
  id->SetFieldName("ID");
  id->SetDataSet(ds.get());
  auto* text = new TStringField(ds.get());
  text->SetFieldName("TEXT");
  text->SetFieldKind(fkLookup);
  text->SetDataSet(ds.get());
  // The field is marked as a lookup but has no key fields, lookup dataset or result field. This is
  // detected when the dataset opens, not when the kind is set.
  EXPECT_EQ(MessageOf([&] { ds->Open(); }), "Lookup information for field 'TEXT' is incomplete");
  // The failure must not leave the dataset half open.
  EXPECT_FALSE(ds->GetActive());
}

class TEvenFilter : public TObject {
  PL_CLASS(TEvenFilter, TObject)
public:
  std::vector<TDataSetState> States;
  void OnFilterRecord(TDataSet* ds, bool& accept) {
    // The state is noted at each call because the dataset should be in dsFilter while the handler
    // runs. Field reads then give the record under test, not the current one.
    States.push_back(ds->GetState());
    accept = ds->FieldByName("ID")->GetAsInteger() % 2 == 0;
  }
};

TEST(DataSetTest, FiltersThroughOnFilterRecord) {
  auto ds = MakeDataSet(10);
  TEvenFilter filter;
  ds->SetOnFilterRecord(TFilterRecordEvent::Bind(&filter, &TEvenFilter::OnFilterRecord));
  // A bound handler has no effect while Filtered is off, so ten records are seen.
  EXPECT_EQ(Ids(ds.get()).size(), 10u);
  ds->SetFiltered(true);
  // Switching the filter on moves to the first accepted record, as ID 1 is odd and no longer
  // belongs to the dataset.
  EXPECT_EQ(CurrentId(ds.get()), 2);
  EXPECT_EQ(ds->GetRecordCount(), 5);
  EXPECT_EQ(Ids(ds.get()), (std::vector<Integer>{2, 4, 6, 8, 10}));
  ds->Next();
  // Record numbers count accepted records: the cursor is on ID 4, the second even one.
  EXPECT_EQ(ds->GetRecNo(), 2);
  ASSERT_FALSE(filter.States.empty());
  for (TDataSetState state : filter.States) EXPECT_EQ(state, dsFilter);
  ds->SetFiltered(false);
  EXPECT_EQ(ds->GetRecordCount(), 10);
}

TEST(DataSetTest, LocateAndLookup) {
  auto ds = MakeDataSet(5);
  EXPECT_TRUE(ds->Locate("NAME", "n3", {loCaseInsensitive}));
  EXPECT_EQ(CurrentId(ds.get()), 3);
  // The records hold "N4", and without loCaseInsensitive the lower-case key does not match. A
  // failed search leaves the cursor where it was.
  EXPECT_FALSE(ds->Locate("NAME", "n4", {}));
  EXPECT_EQ(CurrentId(ds.get()), 3);
  // Several key fields are separated by semicolons, and their values come as an array in the same
  // order.
  EXPECT_TRUE(ds->Locate("ID;NAME", VarArrayOf({4, "N4"}), {}));
  EXPECT_EQ(CurrentId(ds.get()), 4);
  // Lookup reads a value from another record without making it current. A key that is not found
  // gives Null.
  EXPECT_EQ(ds->Lookup("ID", 2, "NAME"), Variant(AnsiString("N2")));
  EXPECT_EQ(CurrentId(ds.get()), 4);
  EXPECT_TRUE(VarIsNull(ds->Lookup("ID", 99, "NAME")));
}

TEST(DataSetTest, OldAndNewValues) {
  auto ds = MakeDataSet(2);
  TField* name = ds->FieldByName("NAME");
  ds->Edit();
  name->SetAsString("new");
  EXPECT_EQ(name->GetOldValue().AsString(), "N1");
  EXPECT_EQ(name->GetNewValue().AsString(), "new");
  // Writing the new value goes to the same edit buffer as SetAsString, so the field reads it back
  // at once.
  name->SetNewValue("newer");
  EXPECT_EQ(name->GetAsString(), "newer");
  ds->Cancel();
  ds->Insert();
  // A record being inserted has no stored version, so its old value is Null.
  EXPECT_TRUE(VarIsNull(name->GetOldValue()));
  ds->Cancel();
}

class TValidator : public TObject {
  PL_CLASS(TValidator, TObject)
public:
  std::vector<std::string> Seen;
  void OnValidate(TField* field) {
    // The value is noted before the check can throw, so a rejected one appears in the list too.
    Seen.push_back(field->GetIsNull() ? "null" : field->GetAsString().ToUtf8());
    if (field->GetAsString() == "bad") throw EDatabaseError(u"rejected");
  }
};

TEST(DataSetTest, ValidateSeesTheValueBeingWritten) {
  auto ds = MakeDataSet(1);
  TField* name = ds->FieldByName("NAME");
  TValidator validator;
  name->SetOnValidate(TFieldNotifyEvent::Bind(&validator, &TValidator::OnValidate));
  ds->Edit();
  name->SetAsString("good");
  EXPECT_EQ(MessageOf([&] { name->SetAsString("bad"); }), "rejected");
  // Clearing a field goes through validation like a write, and the handler then sees null.
  name->Clear();
  EXPECT_EQ(validator.Seen, (std::vector<std::string>{"good", "bad", "null"}));
  EXPECT_TRUE(name->GetIsNull());
  // A rejected value and a clear must not block later writes in the same edit.
  name->SetAsString("good");
  EXPECT_EQ(name->GetAsString(), "good");
  ds->Cancel();
}

TEST(DataSetTest, FieldValuesOfFieldLists) {
  auto ds = MakeDataSet(2);
  // The names are split at semicolons and the blank after one is ignored. The values come back as
  // an array from index 0 in the order of the list.
  const Variant values = ds->GetFieldValues("ID; NAME");
  ASSERT_TRUE(VarIsArray(values));
  EXPECT_EQ(VarArrayGet(values, {0}).AsInteger(), 1);
  EXPECT_EQ(VarArrayGet(values, {1}).AsString(), "N1");
  ds->Edit();
  ds->SetFieldValues("ID;NAME", VarArrayOf({5, "five"}));
  EXPECT_EQ(CurrentId(ds.get()), 5);
  EXPECT_EQ(ds->FieldByName("NAME")->GetAsString(), "five");
  // One value is given for two fields. The failure is a Variant error, while an unknown field name
  // is a database error.
  EXPECT_THROW(ds->SetFieldValues("ID;NAME", VarArrayOf({5})), EVariantError);
  EXPECT_THROW(ds->GetFieldValues("ID;NOPE"), EDatabaseError);
  ds->Cancel();
}

TEST(DataSetTest, InitFieldDefsWithoutOpening) {
  auto ds = std::make_unique<TArrayDataSet>();
  ds->AddColumn("ID", ftInteger);
  ds->AddColumn("NAME", ftString, 20);
  ds->GetFieldDefs()->Update();
  EXPECT_FALSE(ds->GetActive());
  EXPECT_EQ(ds->GetFieldDefs()->GetCount(), 2);
  // Update() reads the column definitions without opening, so there are definitions but no fields
  // yet. GetFieldNames still lists both names.
  EXPECT_EQ(ds->GetFieldCount(), 0);
  TStringList names;
  ds->GetFieldNames(&names);
  EXPECT_EQ(names.GetCommaText(), "ID,NAME");
}

class TLinkCounter : public TDataLink {
  PL_CLASS(TLinkCounter, TDataLink)
public:
  int Changes = 0;
  int Layouts = 0;
  int Scrolls = 0;

protected:
  void DataSetChanged() override { ++Changes; }
  void DataSetScrolled(Integer) override { ++Scrolls; }
  void LayoutChanged() override { ++Layouts; }
};

TEST(DataSetTest, DisableControlsDefersNotifications) {
  auto ds = MakeDataSet(5);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TLinkCounter link;
  link.SetDataSource(&source);
  ds->DisableControls();
  ds->DisableControls();
  ds->Next();
  ds->Last();
  // The calls nest, so the first EnableControls() undoes just the inner DisableControls() and the
  // links stay quiet.
  ds->EnableControls();
  EXPECT_TRUE(ds->ControlsDisabled());
  EXPECT_EQ(link.Changes + link.Scrolls, 0);
  ds->EnableControls();
  EXPECT_FALSE(ds->ControlsDisabled());
  // The two moves made in the meantime arrive as one change and not as scrolls, since their
  // distances are no longer reported.
  EXPECT_EQ(link.Changes, 1);
  EXPECT_EQ(link.Scrolls, 0);
  // A layout change meanwhile is reported as one.
  ds->DisableControls();
  ds->FieldByName("NAME")->SetDisplayLabel("Name");
  ds->EnableControls();
  EXPECT_EQ(link.Layouts, 1);
}

// Logs the events that reach its DataEvent override.
class THearingDataSet : public TArrayDataSet {
  PL_CLASS(THearingDataSet, TArrayDataSet)
public:
  using TDataSet::DataEventBit;
  using TDataSet::SetHeardDataEvents;
  std::vector<TDataEvent> Heard;

protected:
  void DataEvent(TDataEvent event, NativeInt info) override {
    Heard.push_back(event);
    // This override replaces the inherited handling, so the event must be passed on after it is
    // logged.
    TArrayDataSet::DataEvent(event, info);
  }
};

TEST(DataSetTest, DataEventOverridesHearWhatTheyAskFor) {
  THearingDataSet ds;
  ds.AddColumn("ID", ftInteger);
  ds.Open();
  for (int i = 1; i <= 3; ++i) ds.AppendRecord({i});
  ds.First();
  // An override hears every event, also when no data source does.
  ds.Heard.clear();
  ds.Next();
  EXPECT_EQ(ds.Heard, (std::vector<TDataEvent>{deCheckBrowseMode, deDataSetScroll}));
  // Narrowed, it hears only its own events, ...
  ds.SetHeardDataEvents(THearingDataSet::DataEventBit(deDataSetChange));
  ds.Heard.clear();
  ds.Next();
  ds.First();
  // Next() raises deCheckBrowseMode and deDataSetScroll, which are now held back. First() adds the
  // single deDataSetChange that gets through.
  EXPECT_EQ(ds.Heard, (std::vector<TDataEvent>{deDataSetChange}));
  // ... and every event again once a data source listens.
  TDataSource source(nullptr);
  source.SetDataSet(&ds);
  ds.Heard.clear();
  ds.Next();
  EXPECT_EQ(ds.Heard, (std::vector<TDataEvent>{deCheckBrowseMode, deDataSetScroll}));
}

TEST(DataSetTest, BlockReadSkipsDataEvents) {
  auto ds = MakeDataSet(4);
  TDataSource source(nullptr);
  source.SetDataSet(ds.get());
  TLinkCounter link;
  link.SetDataSource(&source);
  ds->SetBlockReadSize(10);
  EXPECT_EQ(ds->GetState(), dsBlockRead);
  int read = 0;
  // Starts at the current record, ID 1. The block size of 10 exceeds the four records, and the
  // loop still ends at Eof after four steps.
  for (; !ds->GetEof(); ds->Next()) ++read;
  EXPECT_EQ(read, 4);
  EXPECT_EQ(link.Scrolls + link.Changes, 0);
  // A size of 0 ends block reading and brings the dataset back to browse state.
  ds->SetBlockReadSize(0);
  EXPECT_EQ(ds->GetState(), dsBrowse);
}

}  // namespace
