#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

#include "MemDataRows.h"
#include "PlExceptions.h"

namespace {

// Six rows (IDs 1..6) of which a filter shows the odd ones.
bool OddOnly(Pointer rec) { return Marshal::ReadInt32(rec, 0) % 2 == 1; }
void OpenOddRows(TRows& rows) {
  rows.InitialRows = 6;
  rows.SetFilterFunc(TFilterFunc::Function(&OddOnly));
  rows.Open();
}

TEST(NxMemDataItems, InsertingNearTheFrontRenumbersOnlyTheItemsBeforeIt) {
  TRows rows;
  rows.InitialRows = 1000;
  rows.Open();
  ASSERT_EQ(rows.GetRecordCount(), 1000);
  rows.SetRecordNo(3);
  PItemHeader third = rows.GetCurrentItem();
  PItemHeader last = rows.GetLastItem();
  rows.Insert(5000);
  EXPECT_EQ(rows.GetRecordCount(), 1001);
  EXPECT_EQ(rows.GetRecordNoOffset(), 1);
  EXPECT_EQ(rows.GetRecordNo(), 3);
  EXPECT_EQ(third->GetOrder(), 3);  // the items after it kept their orders
  EXPECT_EQ(last->GetOrder(), 1000);
  EXPECT_TRUE(rows.NumberedInOrder());

  // Deleting near the front and near the end keeps the numbers continuous.
  rows.SetRecordNo(2);
  rows.DeleteRecord();
  rows.SetRecordNo(999);
  rows.DeleteRecord();
  EXPECT_EQ(rows.GetRecordCount(), 999);
  EXPECT_TRUE(rows.NumberedInOrder());
  rows.SetRecordNo(2);
  EXPECT_EQ(rows.CurrentId(), 5000);
}

TEST(NxMemDataItems, RandomInsertsAndDeletesKeepRecordNumbersOneToN) {
  TRows rows;
  rows.InitialRows = 1000;
  rows.Open();
  std::mt19937 random(7);
  for (Integer step = 0; step < 400; ++step) {
    rows.SetRecordNo(Integer(random() % Cardinal(rows.GetRecordCount())) + 1);
    if (random() % 2) {
      rows.Insert(10000 + step);
    } else {
      rows.DeleteRecord();
    }
    ASSERT_TRUE(rows.NumberedInOrder()) << step;
  }
  // Every number reaches the record at that place of the list.
  const std::vector<Integer> ids = rows.Ids();
  for (Integer n = 1; n <= rows.GetRecordCount(); n += 37) {
    rows.SetRecordNo(n);
    EXPECT_EQ(rows.CurrentId(), ids[size_t(n - 1)]);
  }
}

// Without a current record the walk starts from the first visible record, whatever number the
// hidden or renumbered items at the front carry.
TEST(NxMemDataItems, SetRecordNoWithoutACurrentRecordReachesEveryNumber) {
  const struct {
    const char* Name;
    Integer Inserts;      // records inserted before record 2
    bool DeleteFirst;     // then the first record deleted with cached updates
  } cases[] = {
      {"inserts near the front", 3, false},
      {"cached delete of the first record", 0, true},
      {"both", 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRows rows;
    rows.InitialRows = 10;
    rows.SetCachedUpdates(true);
    rows.Open();
    for (Integer i = 0; i < c.Inserts; ++i) {
      rows.SetRecordNo(2);
      rows.Insert(100 + i);
    }
    if (c.DeleteFirst) {
      rows.SetRecordNo(1);
      rows.DeleteRecord();
    }
    ASSERT_TRUE(rows.NumberedInOrder());
    const std::vector<Integer> ids = rows.Ids();
    ASSERT_EQ(Integer(ids.size()), rows.GetRecordCount());
    for (Integer n = 1; n <= rows.GetRecordCount(); ++n) {
      rows.SetToBegin();
      rows.SetRecordNo(n);
      ASSERT_NE(rows.GetCurrentItem(), nullptr) << n;
      EXPECT_EQ(rows.CurrentId(), ids[size_t(n - 1)]) << n;
    }
  }
}

TEST(NxMemDataItems, DeletingTheOnlyRecordLeavesBothEnds) {
  TRows rows;
  rows.Open();
  rows.Append(1);
  EXPECT_FALSE(rows.GetEOF());
  rows.DeleteRecord();
  EXPECT_EQ(rows.GetFirstItem(), nullptr);
  EXPECT_TRUE(rows.GetBOF());
  EXPECT_TRUE(rows.GetEOF());
  EXPECT_EQ(rows.GetRecordCount(), 0);
}

TEST(NxMemDataItems, NavigationSkipsHiddenRecords) {
  TRows rows;
  OpenOddRows(rows);
  EXPECT_EQ(rows.GetRecordCount(), 3);
  std::vector<Integer> seen;
  rows.SetToBegin();
  for (rows.GetNextRecord(nullptr); !rows.GetEOF(); rows.GetNextRecord(nullptr)) seen.push_back(rows.CurrentId());
  EXPECT_EQ(seen, (std::vector<Integer>{1, 3, 5}));
  seen.clear();
  rows.SetToEnd();
  for (rows.GetPriorRecord(nullptr); !rows.GetBOF(); rows.GetPriorRecord(nullptr)) seen.push_back(rows.CurrentId());
  EXPECT_EQ(seen, (std::vector<Integer>{5, 3, 1}));
  rows.SetRecordNo(2);
  EXPECT_EQ(rows.CurrentId(), 3);

  // A record that no longer passes the filter once posted leaves the count.
  rows.SetRecordNo(1);
  rows.PostRecord(rows.Record(8));
  EXPECT_EQ(rows.GetRecordCount(), 2);
}

// The one-call step of a dataset cursor answers what the single calls answer: through hidden
// records, off both ends, on the current record and for a record with a cached change.
TEST(NxMemDataItems, ReadRecordAnswersAsTheSingleCalls) {
  TRows rows;
  OpenOddRows(rows);
  rows.SetCachedUpdates(true);
  rows.SetRecordNo(2);
  rows.PostRecord(rows.Record(7));
  std::vector<Byte> buf(std::size_t(rows.GetRecordSize()));
  using TSeen = std::tuple<TGetResult, Integer, TItemStatus, Integer, PItemHeader, UInt64, Integer>;
  auto walk = [&](bool single) {
    std::vector<TSeen> seen;
    auto read = [&](TGetMode mode) {
      TData::TRecordStep step;
      const TGetResult result =
          single ? rows.TData::ReadRecord(buf.data(), mode, step) : rows.ReadRecord(buf.data(), mode, step);
      seen.emplace_back(result, step.RecordNo, step.Status, step.Bookmark.Order, step.Bookmark.Item,
                        step.Bookmark.ItemStamp, result == grOK ? Marshal::ReadInt32(buf.data(), 0) : 0);
      return result;
    };
    rows.SetToBegin();
    while (read(gmNext) == grOK) {
    }
    while (read(gmPrior) == grOK) {
    }
    rows.SetRecordNo(2);
    read(gmCurrent);
    return seen;
  };
  const std::vector<TSeen> merged = walk(false);
  EXPECT_EQ(merged, walk(true));
  std::vector<Integer> ids;
  for (const TSeen& s : merged)
    if (std::get<0>(s) == grOK) ids.push_back(std::get<6>(s));
  EXPECT_EQ(ids, (std::vector<Integer>{1, 7, 5, 5, 7, 1, 7}));
  EXPECT_EQ(std::get<2>(merged[1]), isUpdated);
  EXPECT_EQ(std::get<0>(merged[3]), grEOF);
  EXPECT_EQ(std::get<0>(merged[7]), grBOF);
}

TEST(NxMemDataItems, AFilterTextHidesRecordsOnceTheFilterIsApplied) {
  TRows rows;
  rows.InitialRows = 6;
  rows.SetFilterText(u"ID > 2 AND ID <> 5");
  // The rows loaded while opening were numbered before the filter's expression existed.
  rows.Open();
  EXPECT_EQ(rows.GetRecordCount(), 6);
  rows.FilterUpdated();
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{3, 4, 6}));
  EXPECT_EQ(rows.GetRecordCount(), 3);
  EXPECT_TRUE(rows.NumberedInOrder());
  rows.SetRecordNo(3);
  EXPECT_EQ(rows.CurrentId(), 6);
  rows.Reopen();
  EXPECT_EQ(rows.GetRecordCount(), 3);
  // A bookmark of a hidden record is not valid while the filter holds.
  rows.SetFilterText(u"");
  rows.FilterUpdated();
  rows.SetRecordNo(1);
  TRecBookmark mark;
  rows.GetBookmark(&mark);
  rows.SetFilterText(u"ID > 1");
  rows.FilterUpdated();
  EXPECT_FALSE(rows.BookmarkValid(&mark));
}

TEST(NxMemDataItems, TheRecordNumberCacheHoldsTheVisibleItemsUntilAChange) {
  TRows rows;
  rows.InitialRows = 10;
  rows.Open();
  EXPECT_EQ(rows.PrepareRecNoCache(), 10);
  rows.SetRecordNo(7);
  EXPECT_EQ(rows.CurrentId(), 7);
  rows.SetRecordNo(11);  // beyond the cache: no current record
  EXPECT_EQ(rows.GetCurrentItem(), nullptr);
  rows.SetRecordNo(4);
  rows.PutRecord(rows.Record(40));
  EXPECT_TRUE(rows.GetRecordNoCache().empty());
  rows.SetRecordNo(11);  // without the cache the position stays
  EXPECT_EQ(rows.CurrentId(), 40);
}

TEST(NxMemDataItems, SetRecordNoFetchesOnDemand) {
  TRows rows;
  rows.InitialRows = 10;
  rows.FetchBlock = 10;
  rows.FetchLimit = 100;
  rows.Open();
  rows.SetRecordNo(95);
  EXPECT_EQ(rows.CurrentId(), 95);
  EXPECT_EQ(rows.GetRecordCount(), 100);
  rows.SetRecordNo(150);  // past the end: all rows loaded, position kept
  EXPECT_EQ(rows.CurrentId(), 95);
  rows.SetRecordNo(0);
  EXPECT_EQ(rows.CurrentId(), 95);
}

TEST(NxMemDataItems, BookmarksOfAnEarlierGenerationResolveByRecordNumber) {
  TRows rows;
  rows.InitialRows = 5;
  rows.Open();
  rows.SetRecordNo(4);
  TRecBookmark mark;
  rows.GetBookmark(&mark);
  EXPECT_EQ(mark.Order, 4);
  EXPECT_EQ(mark.Item, rows.GetCurrentItem());
  rows.SetRecordNo(1);
  rows.SetToBookmark(&mark);
  EXPECT_EQ(rows.CurrentId(), 4);

  const Integer generation = rows.GetRefreshIteration();
  rows.Close();
  rows.InitialRows = 5;
  rows.Open();
  EXPECT_NE(rows.GetRefreshIteration(), generation);
  EXPECT_TRUE(rows.BookmarkValid(&mark));
  rows.SetToBookmark(&mark);
  EXPECT_EQ(rows.GetRecordNo(), 4);
  EXPECT_NE(rows.GetCurrentItem(), nullptr);

  // Bookmarks of the same generation compare by item.
  TRecBookmark first, second;
  rows.SetRecordNo(1);
  rows.GetBookmark(&first);
  rows.SetRecordNo(2);
  rows.GetBookmark(&second);
  EXPECT_EQ(rows.CompareBookmarks(&first, &second), -1);
  EXPECT_EQ(rows.CompareBookmarks(&second, &first), 1);
  EXPECT_EQ(rows.CompareBookmarks(&first, &first), 0);
}

TEST(NxMemDataItems, FreedItemSlotsAreRefused) {
  TRows rows;
  rows.InitialRows = 3;
  rows.Open();
  rows.SetRecordNo(2);
  PItemHeader second = rows.GetCurrentItem();
  TRecBookmark mark;
  rows.GetBookmark(&mark);
  rows.DeleteRecord();
  EXPECT_EQ(second->GetFlag(), TItemHeader::FreeFlag);  // its block lives on with the other items
  EXPECT_FALSE(rows.SetToItem(second));
  // The bookmark falls back to its record number, now the former third record.
  rows.SetToBookmark(&mark);
  EXPECT_EQ(rows.CurrentId(), 3);
  // A slot handed out again for another record is not the bookmarked one either.
  rows.Append(9);
  rows.SetRecordNo(1);
  rows.SetToBookmark(&mark);
  EXPECT_EQ(rows.GetRecordNo(), 2);
}

// The NAME value of a record as text.
std::string NameIn(TRows& rows, Pointer rec) {
  char text[32] = {};
  Word len = 0;
  bool blank = false;
  rows.GetField(rows.Name(), rec, text, len, false, blank);
  return blank ? "<null>" : std::string(text, len);
}

TEST(NxMemDataItems, EditingGivesTheStoredRecordCopiesOfItsHeapValues) {
  TRows rows;
  rows.Columns[1].DataType = dtExtString;
  rows.Open();
  rows.Append(1, "first");
  Pointer buf = nullptr;
  rows.AllocRecBuf(buf);

  for (bool post : {false, true}) {
    rows.SetRecordNo(1);
    rows.GetRecord(buf);
    rows.EditRecord(buf);
    EXPECT_NE(Marshal::ReadIntPtr(buf, rows.Name()->GetDataOffset()),
              Marshal::ReadIntPtr(rows.GetCurrentItem()->Record(), rows.Name()->GetDataOffset()));
    char text[] = "second";
    rows.PutField(rows.Name(), buf, text, 6, false);
    if (post) {
      rows.PostRecord(buf);
    } else {
      rows.CancelRecord(buf);
    }
    EXPECT_EQ(NameIn(rows, rows.GetCurrentItem()->Record()), post ? "second" : "first");
  }
  rows.FreeRecBuf(buf);
}

// Records the order in which clones are closed through their owners.
class TCloseLog {
public:
  std::vector<Integer> Closed;
  TData* Clones[2] = {};
  void CloseFirst() { Close(0); }
  void CloseSecond() { Close(1); }

private:
  void Close(Integer i) {
    Closed.push_back(i);
    Clones[i]->SetOnClose(nullptr);
    Clones[i]->Close();
  }
};

TEST(NxMemDataItems, ClonesShareTheRecordsAndCloseLastFirst) {
  TRows source;
  source.InitialRows = 3;
  source.Open();
  TRows first, second;
  first.BindData(&source);
  second.BindData(&source);
  EXPECT_TRUE(first.GetActive());
  EXPECT_EQ(first.GetFirstItem(), source.GetFirstItem());
  first.SetRecordNo(2);
  EXPECT_EQ(first.CurrentId(), 2);
  EXPECT_EQ(source.GetCurrentItem(), nullptr);  // cursors of their own
  source.Append(4);
  EXPECT_EQ(first.GetRecordCount(), 4);
  EXPECT_EQ(first.GetLastItem(), source.GetLastItem());

  TCloseLog log;
  log.Clones[0] = &first;
  log.Clones[1] = &second;
  first.SetOnClose(TOnModifyRecord::Bind(&log, &TCloseLog::CloseFirst));
  second.SetOnClose(TOnModifyRecord::Bind(&log, &TCloseLog::CloseSecond));
  source.Close();
  EXPECT_EQ(log.Closed, (std::vector<Integer>{1, 0}));
  EXPECT_FALSE(first.GetCloned());
  EXPECT_EQ(first.GetFirstItem(), nullptr);
}

// A close handler that leaves its clone open.
struct TKeepOpen {
  Integer Calls = 0;
  void Ignore() { ++Calls; }
};

// A source freed before its clones leaves each one unbound and empty, whether closing never
// reached it (the source was not open) or its owner's close handler kept it open.
TEST(NxMemDataItems, ClonesOutliveTheirSource) {
  for (bool sourceOpen : {false, true}) {
    SCOPED_TRACE(sourceOpen ? "open source" : "closed source");
    TRows clone;
    TKeepOpen handler;
    clone.SetOnClose(TOnModifyRecord::Bind(&handler, &TKeepOpen::Ignore));
    {
      TRows source;
      source.InitialRows = 3;
      if (sourceOpen) source.Open();
      clone.BindData(&source);
    }
    EXPECT_EQ(handler.Calls, sourceOpen ? 1 : 0);
    EXPECT_FALSE(clone.GetCloned());
    EXPECT_FALSE(clone.GetActive());
    EXPECT_EQ(clone.GetFirstItem(), nullptr);
    clone.SetOnClose(nullptr);
    clone.InitialRows = 2;
    clone.Open();
    EXPECT_EQ(clone.GetRecordCount(), 2);
  }
}

// Counts calls of the user-interface hooks.
Integer WaitCalls = 0;
void CountWait() { ++WaitCalls; }
String Title() { return u"Application"; }

TEST(NxMemDataItems, WaitAndTitleHooksAreCalledOnlyWhenSet) {
  StartWait();
  StopWait();
  EXPECT_EQ(ApplicationTitle(), u"");
  StartWaitProc = &CountWait;
  StopWaitProc = &CountWait;
  ApplicationTitleProc = &Title;
  StartWait();
  StopWait();
  EXPECT_EQ(WaitCalls, 2);
  EXPECT_EQ(ApplicationTitle(), u"Application");
  StartWaitProc = StopWaitProc = nullptr;
  ApplicationTitleProc = nullptr;
  EXPECT_THROW(DataError(u"message"), Exception);
}

}  // namespace
