// The engine record set's fetch loop over the real record store: blocks per fetch, record
// counts, unidirectional refills, cancelling, errors inside a fetch, and the record layout.
#include "EngineRecordSetFixture.h"

#include <algorithm>
#include "EngineTestSupport.h"

namespace {

// Drives an engine record set against scripted server answers and checks what each fetch leaves in
// the item list, the block manager and the counters. AnswerRows or Server.Answer scripts the rows,
// Open executes and fetches the first block, and each read past the last held row triggers another
// fetch. The fixture's RS and Buf are shared by the steps of a test, so Buf has to be exchanged
// when the record layout changes, and FetchBlockCalls runs on until a test sets it to zero.
const String kSql = u"SELECT ID, NAME FROM T";

// ---- Blocks and counts ----

struct TBlockCase {
  Integer Rows;
  Integer FetchRows;
  // Rows / FetchRows + 1 in whole numbers, because only a block that isn't full shows the end: 7
  // rows by 3 need 3 calls, and 6 rows by 3 also need 3, the last one finding nothing.
  Integer FetchBlockCalls;  // after reading every row
  Integer Blocks;           // blocks left in the block manager
  // Blocks * FetchRows - Rows: 3 * 3 - 7 = 2, and 1 * 25 - 1 = 24. An empty fetch keeps no block
  // and so leaves no free slots either.
  Integer FreeItems;        // free slots left behind the rows
};

TEST_F(EngineRecordSet, BlocksFetchedOnDemand) {
  const std::vector<TBlockCase> cases = {
      {7, 3, 3, 3, 2},   // 3 + 3 + a short block of 1
      {6, 3, 3, 2, 0},   // the third fetch finds nothing and gives its block back
      {1, 25, 1, 1, 24},
      {0, 3, 1, 0, 0},
  };
  for (const TBlockCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rows) + " rows, " + std::to_string(c.FetchRows) + " per block");
    AnswerRows(kSql, c.Rows);
    Open(kSql, c.FetchRows);
    EXPECT_EQ(RS.FetchBlockCalls, 1) << "the open fetches one block";
    // Before any reading, the count covers just the first block: 3 for 7 rows by 3, but 1 for a
    // single row by 25.
    EXPECT_EQ(RS.GetRecordCount(), std::min(c.Rows, c.FetchRows));
    const std::vector<Integer> ids = ReadForward();
    ASSERT_EQ(Integer(ids.size()), c.Rows);
    for (Integer i = 0; i < c.Rows; ++i) EXPECT_EQ(ids[std::size_t(i)], i + 1);
    EXPECT_TRUE(RS.GetEOF());
    EXPECT_EQ(RS.FetchBlockCalls, c.FetchBlockCalls);
    EXPECT_EQ(RS.GetRecordCount(), c.Rows);
    EXPECT_EQ(RS.GetRowsFetched(), c.Rows);
    EXPECT_EQ(RS.BlockCount(), c.Blocks);
    EXPECT_EQ(RS.FreeItemCount(), c.FreeItems);
    EXPECT_EQ(RS.GetCommand()->GetCursorState(), csFetched);
    EXPECT_EQ(RS.GetFetchBuffer(), nullptr) << "released once the cursor is fetched";
    RS.Close();
    RS.FreeRecBuf(Buf);
    Buf = nullptr;
    // The cases share one record set and the counter adds up over them. Without this reset the
    // next case would not see the single call it expects from its open.
    RS.FetchBlockCalls = 0;
  }
}

TEST_F(EngineRecordSet, NumbersAndLinksOfFetchedItems) {
  // Five rows by 2 lie in blocks of 2, 2 and 1, so the links from item 2 to 3 and from 4 to 5
  // cross a block border.
  AnswerRows(kSql, 5);
  Open(kSql, 2);
  ReadForward();
  Integer order = 0;
  PItemHeader prev = nullptr;
  for (PItemHeader item = RS.GetFirstItem(); item; item = item->GetNext()) {
    EXPECT_EQ(item->GetOrder(), ++order);
    // Each back link is compared with the item visited just before, which proves that the two
    // directions agree; the first item must have no predecessor.
    EXPECT_EQ(item->GetPrev(), prev);
    EXPECT_EQ(item->GetFlag(), TItemHeader::UsedFlag);
    prev = item;
  }
  EXPECT_EQ(prev, RS.GetLastItem());
  EXPECT_EQ(order, 5);
  // Back from the end over block borders, then to a record number in the middle.
  RS.GetPriorRecord(Buf);
  // ReadForward stopped behind the last row, so the first step back lands on row 5 itself and not
  // on row 4.
  EXPECT_EQ(Id(), 5);
  RS.GetPriorRecord(Buf);
  RS.GetPriorRecord(Buf);
  EXPECT_EQ(Id(), 3);
  RS.SetRecordNo(3);
  // SetRecordNo only moves the position, counted from 1; GetRecord then copies that row into Buf.
  RS.GetRecord(Buf);
  EXPECT_EQ(Id(), 3);
}

TEST_F(EngineRecordSet, FetchAllAndUniDirectional) {
  AnswerRows(kSql, 7);
  RS.SetProp(piFetchAll, true);
  Open(kSql, 3);
  EXPECT_EQ(RS.FetchBlockCalls, 3) << "fetch-all reads every block during the open";
  EXPECT_EQ(RS.GetRecordCount(), 7);
  EXPECT_EQ(RS.GetCommand()->GetCursorState(), csFetched);
  RS.Close();

  // Unidirectional switches fetch-all off: the open reads one block.
  RS.SetProp(piUniDirectional, true);
  // Fetch-all is asked for after unidirectional, which shows that the later setting doesn't win:
  // the open still makes 1 call and holds 3 records.
  RS.SetProp(piFetchAll, true);
  RS.FetchBlockCalls = 0;
  // SQL text and block size are kept from the first open, so a block is again 3 rows.
  RS.Open();
  EXPECT_EQ(RS.FetchBlockCalls, 1);
  EXPECT_EQ(RS.GetRecordCount(), 3);
}

TEST_F(EngineRecordSet, UniDirectionalRefillsOneBlock) {
  AnswerRows(kSql, 7);
  RS.SetProp(piUniDirectional, true);
  Open(kSql, 3);
  // Remembered before the refill, to show below that the fetch reuses this block instead of
  // allocating a second one.
  const PBlockHeader block = RS.GetBlockMan()->FirstBlock;
  EXPECT_EQ(ReadForward(3), (std::vector<Integer>{1, 2, 3}));
  RS.GetNextRecord(Buf);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(RS.GetBlockMan()->FirstBlock, block) << "the same block takes the next rows";
  EXPECT_EQ(RS.BlockCount(), 1);
  EXPECT_EQ(RS.GetFirstItem()->GetPrev(), nullptr);
  EXPECT_EQ(RS.GetCurrentItem(), RS.GetFirstItem()) << "the earlier rows are gone";
  EXPECT_EQ(RS.GetCurrentItem()->GetOrder(), 4) << "numbering continues";

  // Row 4 is now the first item in the list and row 3 has been overwritten, so one step back
  // reaches the beginning although row 4 is not the first row of the result.
  RS.GetPriorRecord(Buf);
  EXPECT_TRUE(RS.GetBOF());
  EXPECT_EQ(RS.GetCurrentItem(), nullptr);

  // From the beginning, reading starts at the oldest row still held, which is 4, and goes on
  // through one more refill holding row 7 alone.
  EXPECT_EQ(ReadForward(), (std::vector<Integer>{4, 5, 6, 7}));
  // The count covers the rows fetched so far, not the rows held: the block now has one used slot
  // and 3 - 1 = 2 free ones.
  EXPECT_EQ(RS.GetRecordCount(), 7);
  EXPECT_EQ(RS.FreeItemCount(), 2) << "the short refill leaves two free slots, listed once";
}

// Six rows by 3 fill both blocks exactly, so a third fetch is needed to find the end. It brings no
// row and leaves no item, yet the counts must stay at 6.
TEST_F(EngineRecordSet, UniDirectionalEndKeepsTheRecordCount) {
  AnswerRows(kSql, 6);
  RS.SetProp(piUniDirectional, true);
  Open(kSql, 3);
  EXPECT_EQ(ReadForward(), (std::vector<Integer>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(RS.BlockCount(), 0) << "the empty last fetch gives the block back";
  EXPECT_EQ(RS.GetFirstItem(), nullptr);
  EXPECT_EQ(RS.GetRecordCount(), 6);
  EXPECT_EQ(RS.GetRowsFetched(), 6);
}

TEST_F(EngineRecordSet, UniDirectionalRefillsFollowANewLayout) {
  // Reopened on another query, the record set's heap-held texts lie elsewhere in the record and
  // one more joins them: each refill releases and reads the slots of the layout now in force.
  const String otherSql = u"SELECT NOTE, ID, NAME FROM T";
  // NOTE comes first here, which moves ID and NAME to other offsets than in the two-column answer
  // below.
  TScriptedAnswer other{{{u"NOTE", dtExtString, 20}, {u"ID", dtInt32}, {u"NAME", dtExtString, 10}}, {}};
  TScriptedAnswer first{{{u"ID", dtInt32}, {u"NAME", dtExtString, 10}}, {}};
  auto text = [](const char16_t* prefix, Integer i) { return String(prefix) + String(std::to_string(i)); };
  // Seven rows by 3 make two refills for each query, one full (4 to 6) and one short (7).
  for (Integer i = 1; i <= 7; ++i) {
    first.Rows.push_back({Variant(i), Variant(text(u"n", i))});
    other.Rows.push_back({Variant(text(u"note ", i)), Variant(i), Variant(text(u"n", i))});
  }
  Server.Answer(kSql, first);
  Server.Answer(otherSql, other);
  RS.SetProp(piUniDirectional, true);
  // The first query runs again at the end, so the layout changes both ways: a text slot is added
  // and then taken away.
  for (const String& sql : {kSql, otherSql, kSql}) {
    SCOPED_TRACE(sql);
    // A record buffer belongs to the layout it was allocated under, so the one of the previous
    // query goes before the next open.
    if (Buf) RS.FreeRecBuf(Buf);
    Buf = nullptr;
    Open(sql, 3);
    const bool withNote = RS.FindField(u"NOTE") != nullptr;
    Integer rows = 0;
    for (RS.GetNextRecord(Buf); !RS.GetEOF(); RS.GetNextRecord(Buf)) {
      ++rows;
      EXPECT_EQ(Id(), rows);
      Variant v;
      RS.GetFieldAsVariant(RS.FieldByName(u"NAME"), Buf, v);
      // The texts carry the row number, so a value left over from the row that held the slot
      // before would show up here.
      EXPECT_EQ(v.AsString().ToUtf8(), text(u"n", rows).ToUtf8());
      if (!withNote) continue;
      RS.GetFieldAsVariant(RS.FieldByName(u"NOTE"), Buf, v);
      EXPECT_EQ(v.AsString().ToUtf8(), text(u"note ", rows).ToUtf8());
    }
    EXPECT_EQ(rows, 7);
    RS.Close();
  }
}

// Four rows by 3: the first block is full and says nothing about the end, while the second obtains
// 1 row of 3 and thereby settles it without a further fetch.
TEST_F(EngineRecordSet, ShortBlockEndsCounting) {
  AnswerRows(kSql, 4);
  Open(kSql, 3);
  EXPECT_FALSE(RS.GetNoCountData());
  ReadForward();
  EXPECT_TRUE(RS.GetNoCountData()) << "a block with fewer rows than asked for ends the cursor";
  EXPECT_EQ(RS.GetLastRowsObtained(), 1);
}

// ---- Cancelling and errors ----

TEST_F(EngineRecordSet, BreakFetchCancelsTheNextFetch) {
  AnswerRows(kSql, 7);
  Open(kSql, 3);
  ReadForward(3);
  // This only leaves a request. The three rows already held stay readable, and the exception comes
  // from the read that needs the next block.
  RS.BreakFetch();
  EXPECT_EQ(MessageOf([&] { RS.GetNextRecord(Buf); }), u"Query opening was canceled during data fetching");
  EXPECT_EQ(RS.GetRecordCount(), 3);
  // A new execution clears the request.
  RS.Close();
  RS.Open();
  EXPECT_EQ(ReadForward().size(), 7u);
}

TEST_F(EngineRecordSet, BeforeFetchMayCancel) {
  AnswerRows(kSql, 7);
  struct TCanceller {
    Integer Calls = 0;
    // The first call, made by the open, gives false and the second gives true. Unlike BreakFetch
    // this raises nothing: reading simply ends after row 3.
    void Before(bool& cancel) { cancel = ++Calls > 1; }
  } canceller;
  RS.SetOnBeforeFetch(TBeforeFetchProc::Bind(&canceller, &TCanceller::Before));
  Open(kSql, 3);
  EXPECT_EQ(ReadForward(), (std::vector<Integer>{1, 2, 3}));
  EXPECT_EQ(RS.GetCommand()->GetCursorState(), csFetched) << "a cancelled fetch marks the cursor fetched";
  EXPECT_EQ(RS.FetchBlockCalls, 1);
}

TEST_F(EngineRecordSet, ErrorInsideAFetchRestoresTheItemList) {
  AnswerRows(kSql, 7);
  // The second block writes row 4, then fails at row 5.
  Server.FailFetch(kSql, 4, {u"fetch failed", 5, sekError});
  Open(kSql, 3);
  ReadForward(3);
  // Both ends of the list are noted before the failing fetch. Row 4 has already been written to a
  // new block when the error comes, so the list must be cut back to exactly these two items.
  PItemHeader first = RS.GetFirstItem();
  PItemHeader last = RS.GetLastItem();
  EXPECT_EQ(MessageOf([&] { RS.GetNextRecord(Buf); }), u"fetch failed");
  EXPECT_EQ(RS.GetFirstItem(), first);
  EXPECT_EQ(RS.GetLastItem(), last);
  EXPECT_EQ(last->GetNext(), nullptr);
  EXPECT_EQ(RS.GetRecordCount(), 3);
  EXPECT_EQ(RS.GetRowsFetched(), 3);
  EXPECT_EQ(RS.BlockCount(), 1) << "the failed block is freed";
  EXPECT_EQ(RS.FreeItemCount(), 0) << "none of its slots stays on the free list";
  // The cursor goes on after the row the server consumed.
  EXPECT_EQ(ReadForward(), (std::vector<Integer>{5, 6, 7}));
  // Three rows from the first block plus 5, 6 and 7. Row 4 went with the freed block and the
  // server doesn't send it again, so the total is 6 and not 7.
  EXPECT_EQ(RS.GetRecordCount(), 6);
}

// The failure comes after one row of the very first block. With the error absorbed the open
// succeeds, but that row is dropped with its block, so the record set is open and empty.
TEST_F(EngineRecordSet, AbsorbedFetchErrorEndsTheFetch) {
  AnswerRows(kSql, 7);
  Server.FailFetch(kSql, 1, {u"fetch failed", 5, sekError});
  RS.AbsorbFetchErrors = true;
  Open(kSql, 3);
  EXPECT_EQ(RS.GetRecordCount(), 0);
  EXPECT_EQ(RS.BlockCount(), 0);
  EXPECT_EQ(RS.GetFirstItem(), nullptr);
}

TEST_F(EngineRecordSet, ErrorDuringOpenSetsTheCursorBack) {
  AnswerRows(kSql, 3);
  // A count of 0 makes the fetch fail before any row is delivered, at a point where the statement
  // has already been executed.
  Server.FailFetch(kSql, 0, {u"fetch failed", 5, sekError});
  struct TAfter {
    std::vector<bool> Calls;
    void After(bool ok) { Calls.push_back(ok); }
  } after;
  RS.SetAfterExecFetch(TBoolProc::Bind(&after, &TAfter::After));
  RS.SetSQL(kSql);
  EXPECT_EQ(MessageOf([&] { RS.Open(); }), u"fetch failed");
  EXPECT_FALSE(RS.GetActive());
  EXPECT_EQ(RS.GetCommand()->GetCursorState(), csInactive) << "not prepared: back to inactive";
  EXPECT_EQ(after.Calls, (std::vector<bool>{false}));
  // The scripted failure is used up, so the same record set can be opened again without being set
  // up anew, and the callback reports true this time.
  RS.Open();
  EXPECT_EQ(after.Calls, (std::vector<bool>{false, true}));
}

// ---- Settings ----

TEST_F(EngineRecordSet, FetchRowsIsRangeChecked) {
  for (Integer rows : {0, -1, 65536, 100000}) {
    SCOPED_TRACE(rows);
    EXPECT_EQ(MessageOf([&] { RS.SetProp(piFetchRows, rows); }),
              u"FetchRows must be between 1 and 65535: " + String(std::to_string(rows)));
    // A refused value changes nothing: the default stays in force after each of the four attempts.
    EXPECT_EQ(RS.GetFetchRows(), TNxRecordSet::DefaultFetchRows);
  }
  // Both limits are themselves allowed, so the valid range is 1 to 65535 inclusive.
  RS.SetProp(piFetchRows, 65535);
  EXPECT_EQ(RS.GetFetchRows(), 65535);
  RS.SetProp(piFetchRows, 1);
  EXPECT_EQ(RS.GetFetchRows(), 1);
}

TEST_F(EngineRecordSet, SameFetchRowsKeepsTheFetchBuffer) {
  AnswerRows(kSql, 7);
  Open(kSql, 3);
  ASSERT_NE(RS.GetFetchBuffer(), nullptr);
  RS.SetProp(piFetchRows, 3);
  EXPECT_NE(RS.GetFetchBuffer(), nullptr);
  // The buffer is sized for the number of rows per block, so a real change must release it even in
  // the middle of a cursor; setting the same 3 again above must not.
  RS.SetProp(piFetchRows, 4);
  EXPECT_EQ(RS.GetFetchBuffer(), nullptr);
  EXPECT_EQ(ReadForward().size(), 7u) << "the next block allocates a new buffer";
  // One buffer from the open with 3 rows and one from the first fetch with 4; the later fetches
  // allocate no more.
  EXPECT_EQ(RS.BuffersAllocated, 2);
}

TEST_F(EngineRecordSet, InternalRecordSetsFetchInDefaultBlocks) {
  AnswerRows(kSql, 60);
  TNxRecordSet* rs = Conn.OpenRecordSet(kSql);
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->GetFetchRows(), 25);
  EXPECT_EQ(rs->GetRecordCount(), 60) << "fetch-all over blocks of 25";
  // The record set came from the connection and is handed back to it.
  Conn.ReleaseRecordSet(rs);
}

TEST_F(EngineRecordSet, SortingFetchesEveryRowFirst) {
  AnswerRows(kSql, 7);
  Open(kSql, 3);
  RS.SetProp(piIndexFieldNames, u"ID DESC");
  // A sort order can't be right while rows are still on the server, so setting it brings the count
  // from 3 to 7 without any read.
  EXPECT_EQ(RS.GetRecordCount(), 7);
  RS.SetToBegin();
  EXPECT_EQ(ReadForward(2), (std::vector<Integer>{7, 6}));

  TProbeRecordSet uni;
  uni.SetConnection(&Conn);
  uni.SetProp(piUniDirectional, true);
  uni.SetSQL(kSql);
  uni.SetProp(piIndexFieldNames, u"ID");
  // The setters accept the pair in either state and the check comes at the open. A unidirectional
  // set holds one block at a time and so could never sort the whole result.
  EXPECT_EQ(MessageOf([&] { uni.Open(); }), u"IndexFieldNames must be empty when UniDirectional is True");
}

TEST_F(EngineRecordSet, LightReopenExecutesAgainWithTheSameFields) {
  AnswerRows(kSql, 7);
  Open(kSql, 3);
  ReadForward();
  // The address of the descriptor is compared after the reopen: the same pointer means that the
  // field list was not rebuilt, so pointers held by callers stay valid.
  TFieldDesc* id = RS.FieldByName(u"ID");
  Integer reopens = 0;
  struct TCounter {
    Integer* Count;
    void Reopen() { ++*Count; }
  } counter{&reopens};
  RS.SetOnReopen(TDataChangeProc::Bind(&counter, &TCounter::Reopen));
  RS.Reopen();
  EXPECT_EQ(reopens, 1);
  EXPECT_EQ(RS.FieldByName(u"ID"), id) << "the field list is kept";
  EXPECT_EQ(RS.GetRecordCount(), 3);
  EXPECT_EQ(ReadForward().size(), 7u);
  Integer executes = 0;
  for (const String& entry : Server.Log) executes += entry == u"execute " + kSql;
  // One execution for the open and one for the reopen, which then holds just the first block of 3
  // again.
  EXPECT_EQ(executes, 2);
}

TEST_F(EngineRecordSet, FilteredFetchCountsVisibleRows) {
  AnswerRows(kSql, 7);
  Open(kSql, 3);
  RS.SetFilterText(u"ID > 2");
  RS.FilterUpdated();
  EXPECT_EQ(RS.GetRecordCount(), 1) << "only ID 3 of the first block passes";
  EXPECT_FALSE(RS.GetEOF()) << "the open cursor has more rows";
  RS.SetToBegin();
  // Reading on applies the filter to each new block: 1 row of the first, 3 of the second and 1 of
  // the third give the 5 counted below.
  EXPECT_EQ(ReadForward(), (std::vector<Integer>{3, 4, 5, 6, 7}));
  EXPECT_EQ(RS.GetRecordCount(), 5);
}

// ---- Record layout ----

struct TLayoutCase {
  const char* Name;
  bool InsertAllSetFields;
  TSmartFetchState SmartFetch;
  // One bit for each field, rounded up to whole bytes: nine fields need 2 bytes.
  Integer ChangedBytes;
  Integer FetchStateBytes;
  Integer RefCountBytes;
  Integer ItemPtrBytes;
};

TEST_F(EngineRecordSet, RecordLayout) {
  // Nine fields: the wide string after a 1-byte value moves to an even offset.
  TScriptedAnswer answer{{{u"B", dtInt8},
                          {u"W", dtWideString, 3},
                          {u"I", dtInt32},
                          {u"S", dtString, 5},
                          {u"W2", dtWideString, 2},
                          {u"F", dtFloat},
                          {u"D", dtInt16},
                          {u"E", dtInt8},
                          {u"G", dtInt8}},
                         {}};
  Server.Answer(kSql, answer);
  RS.SetSQL(kSql);
  const std::vector<TLayoutCase> cases = {
      {"plain", false, sfNone, 0, 0, 0, 0},
      {"changed bits", true, sfNone, 2, 0, 0, 0},
      {"smart fetch", false, sfMetaInfo, 0, 1, 4, 8},
      {"both", true, sfDataByKey, 2, 1, 4, 8},
  };
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    RS.SetProp(piInsertAllSetFields, c.InsertAllSetFields);
    RS.SetSmartFetchState(c.SmartFetch);
    // The layout is computed here, so both settings have to be in place before this call.
    RS.InitFields();
    TFieldDescs* f = RS.GetFields();
    EXPECT_EQ(f->GetItems(0)->GetOffset(), 0);
    // B takes one byte at offset 0, which would put W at 1; it is moved up to 2, and its two-byte
    // length puts the text itself at 4.
    EXPECT_EQ(f->GetItems(1)->GetOffset(), 2) << "a wide string starts at an even offset";
    EXPECT_EQ(f->GetItems(1)->GetDataOffset(), 4) << "after its value length";
    const Integer wideSize = f->GetItems(1)->GetSize();
    EXPECT_EQ(f->GetItems(2)->GetOffset(), 2 + wideSize);
    for (Integer i = 1; i < f->GetCount(); ++i) {
      if (f->GetItems(i)->GetDataType() != dtWideString) continue;
      EXPECT_EQ(f->GetItems(i)->GetOffset() % 2, 0);
    }
    const TFieldDesc* lastField = f->GetItems(f->GetCount() - 1);
    const Integer dataSize = lastField->GetOffset() + lastField->GetSize();
    EXPECT_EQ(RS.GetDataSize(), dataSize);
    // Behind the data comes one byte for each field, here nine. The optional parts follow in a
    // fixed order: changed bits, encryption state, fetch state, reference count and item pointer.
    // A part that is off takes no room, so the offsets behind it move forward.
    const Integer indicators = dataSize + f->GetCount();
    EXPECT_EQ(RS.GetChangedIndicatorOffset(), indicators);
    EXPECT_EQ(RS.GetEncryptStateOffset(), indicators + c.ChangedBytes);
    EXPECT_EQ(RS.GetFetchStateOffset(), RS.GetEncryptStateOffset()) << "no encrypted field";
    EXPECT_EQ(RS.GetRefCountOffset(), RS.GetFetchStateOffset() + c.FetchStateBytes);
    EXPECT_EQ(RS.GetItemPtrOffset(), RS.GetRefCountOffset() + c.RefCountBytes);
    const Integer end = RS.GetItemPtrOffset() + c.ItemPtrBytes;
    // The record size is rounded up to an even number: an end of 41 would give 42.
    EXPECT_EQ(RS.GetRecordSize(), end + end % 2);
  }
  RS.SetSmartFetchState(sfNone);
}

TEST_F(EngineRecordSet, SmartFetchStateOfRecordsAndItems) {
  AnswerRows(kSql, 2);
  RS.SetSQL(kSql);
  RS.SetSmartFetchState(sfMetaInfo);
  RS.InitFields();
  RS.AllocRecBuf(Buf);
  RS.InitRecord(Buf);
  EXPECT_EQ(RS.GetFetchedStatus(Buf), 1);
  // A record that belongs to no item counts as fetched and has -1 as its reference count.
  EXPECT_EQ(RS.GetRefCountInd(Buf), -1);
  PItemHeader item = RS.AppendItem();
  EXPECT_EQ(RS.GetFetchedStatus(item->Record()), 0) << "a new item holds only its keys";
  // The item pointer stored in the record leads from the record's bytes back to the item that owns
  // them.
  EXPECT_EQ(RS.GetItemFromRecBuf(item->Record()), item);
  RS.SetSmartFetchState(sfNone);
  EXPECT_EQ(RS.GetFetchedStatus(Buf), 1) << "fixed values while smart fetch is off";
  EXPECT_EQ(RS.GetItemFromRecBuf(Buf), nullptr);
}

TEST_F(EngineRecordSet, ChangedFieldBits) {
  AnswerRows(kSql, 1);
  Open(kSql, 3);
  RS.GetNextRecord(Buf);
  TFieldDesc* name = RS.FieldByName(u"NAME");
  RS.PutFieldAsVariant(name, Buf, u"x");
  EXPECT_FALSE(RS.GetChanged(name, Buf)) << "no bits while piInsertAllSetFields is off";
  RS.Close();
  RS.SetProp(piInsertAllSetFields, true);
  RS.Open();
  // With the setting on, the record has changed bits behind its data and is longer than the one
  // Buf was allocated for, so a new buffer is needed before the bits are touched.
  RS.FreeRecBuf(Buf);
  RS.AllocRecBuf(Buf);
  RS.InitRecord(Buf);
  EXPECT_FALSE(RS.GetChanged(name = RS.FieldByName(u"NAME"), Buf));
  RS.PutFieldAsVariant(name, Buf, u"x");
  EXPECT_TRUE(RS.GetChanged(name, Buf));
  EXPECT_FALSE(RS.GetChanged(RS.FieldByName(u"ID"), Buf));
  RS.InitRecord(Buf);
  EXPECT_FALSE(RS.GetChanged(name, Buf)) << "a new record starts unchanged";
}

// The walk of a dataset leaves the stamps of the bookmarks it reads to their holder. Fetching
// the next blocks calls the holder never; a bookmark stamped afterwards finds its row, and is
// refused once the row is deleted. A unidirectional refill has the holder take its stamps
// first, and the refilled slots refuse them.
TEST_F(EngineRecordSet, BookmarksOfAWalkTakeTheirStampsLate) {
  for (const bool uniDirectional : {false, true}) {
    SCOPED_TRACE(uniDirectional ? "unidirectional" : "rows kept");
    AnswerRows(kSql, 10);
    RS.SetProp(piUniDirectional, uniDirectional);
    Open(kSql, 3);
    std::vector<TRecBookmark> marks;
    Integer calls = 0;
    TStampHolder holder;
    auto take = [&] {
      ++calls;
      // A stamp of 0 means not taken yet. Marks already stamped are skipped, so a later call can't
      // renew a stamp whose slot has since been given to another row.
      for (TRecBookmark& mark : marks)
        if (mark.ItemStamp == 0) mark.ItemStamp = RS.GetBlockMan()->GetItemStamp(mark.Item);
    };
    holder.TakeStamps = TDelegate<void()>::Bind(&take, &decltype(take)::operator());
    // Declared after the holder and therefore run before it is destroyed, on every way out of the
    // loop body including a failed assertion. The block manager is thus not left pointing to a
    // dead holder.
    auto release = Finally([&] {
      if (holder.Manager) holder.Manager->ReleaseHolder(holder);
    });
    // Item and stamp must both match: the address alone would still be found after its slot was
    // reused.
    auto live = [&](const TRecBookmark& mark) { return RS.GetBlockMan()->IsItemHandedOut(mark.Item, mark.ItemStamp); };
    RS.SetToBegin();
    // Three rows of the first block, then the fourth from the next fetch.
    for (Integer i = 0; i < 4; ++i) {
      TData::TRecordStep step;
      step.StampHolder = &holder;
      ASSERT_EQ(RS.ReadRecord(Buf, gmNext, step), grOK);
      EXPECT_EQ(step.Bookmark.ItemStamp, 0u) << "the stamp is left to the holder";
      marks.push_back(step.Bookmark);
    }
    EXPECT_EQ(Id(), 4);
    if (uniDirectional) {
      // The fourth read triggers the refill while three marks are in the list. They are stamped
      // with the old hand-out, and the refill then makes those stamps out of date.
      EXPECT_EQ(calls, 1) << "the refill has the holder take its stamps first";
      for (Integer i = 0; i < 3; ++i) EXPECT_FALSE(live(marks[std::size_t(i)])) << i;
      continue;
    }
    EXPECT_EQ(calls, 0) << "a new block changes no hand-out";
    take();
    for (const TRecBookmark& mark : marks) EXPECT_TRUE(live(mark));
    RS.SetToBookmark(&marks[1]);
    RS.GetRecord(Buf);
    EXPECT_EQ(Id(), 2);
    RS.DeleteRecord();
    EXPECT_FALSE(live(marks[1]));
    EXPECT_TRUE(live(marks[0]));
    EXPECT_TRUE(live(marks[3]));
    RS.SetToBookmark(&marks[3]);
    RS.GetRecord(Buf);
    EXPECT_EQ(Id(), 4);
    RS.Close();
    RS.FreeRecBuf(Buf);
    Buf = nullptr;
  }
}

}  // namespace
