/*
 * Runs a record set under cached updates through edits, deletes, applies, restores, commits and
 * cancels, and checks what stays pending after each. A change made through the row helpers lands
 * in the cache list, and applying hands its new and old values to a scripted handler through two
 * shared record buffers. The script logs what it reads there and sets the action, which the tests
 * then find as the entry's update result. The buffers have to be registered before an apply, and
 * the script has to stay alive while one runs. The last part repeats the cycle with memo values,
 * where blob references must balance as well.
 */
#include <gtest/gtest.h>

#include <functional>

#include "MemDataRows.h"
#include "PlExceptions.h"

namespace {

// Rows with heap-held names under cached updates, and the buffers the apply handler reads.
class TCachedRows : public TRows {
  PL_CLASS(TCachedRows, TRows)
public:
  // The column types are settled before Open. The two buffers are allocated after it and handed
  // over as the pair through which an apply passes its values.
  explicit TCachedRows(Integer rows = 3, bool withMemo = false) {
    Columns[1].DataType = dtExtString;
    if (withMemo) Columns.push_back({u"MEMO", dtMemo});
    InitialRows = rows;
    Open();
    SetCachedUpdates(true);
    AllocRecBuf(NewBuf);
    AllocRecBuf(OldBuf);
    SetCacheRecBuf(NewBuf, OldBuf);
  }
  // The buffers belong to this class, so they are freed here, after the record set is closed.
  ~TCachedRows() override {
    Close();
    FreeRecBuf(NewBuf);
    FreeRecBuf(OldBuf);
  }

  // The string is built from the returned length, not from a terminator. A null value reads as
  // "<null>", which keeps it apart from an empty name.
  std::string NameIn(Pointer rec) {
    char text[32] = {};
    Word len = 0;
    bool blank = false;
    GetField(Name(), rec, text, len, false, blank);
    return blank ? "<null>" : std::string(text, len);
  }
  // Changes the record at the number as a dataset does: edit, change, post.
  void Update(Integer recNo, Integer id, const char* name) {
    SetRecordNo(recNo);
    Pointer buf = nullptr;
    AllocRecBuf(buf);
    GetRecord(buf);
    EditRecord(buf);
    PutField(Id(), buf, &id, 0, false);
    PutField(Name(), buf, const_cast<char*>(name), Word(std::strlen(name)), false);
    PostRecord(buf);
    FreeRecBuf(buf);
  }
  // The deleted record stays the current one, so a test can ask for its status or revert it
  // without moving.
  void Delete(Integer recNo) {
    SetRecordNo(recNo);
    DeleteRecord();
  }
  // Counts changed records, not changes: a record updated twice has one entry.
  Integer Entries() const {
    Integer n = 0;
    for (TCacheItem* e = GetCache(); e; e = e->Next) ++n;
    return n;
  }
  // (status, result) of every entry in list order.
  std::vector<std::pair<TItemStatus, TUpdateRecAction>> States() const {
    std::vector<std::pair<TItemStatus, TUpdateRecAction>> states;
    for (TCacheItem* e = GetCache(); e; e = e->Next) states.emplace_back(e->Item->GetStatus(), e->Item->GetUpdateResult());
    return states;
  }

  Pointer NewBuf = nullptr;
  Pointer OldBuf = nullptr;
};

// An apply handler that answers from a script (urApplied after its end) and logs each call as
// kind, new ID, old ID and old name.
class TApplyScript {
public:
  // The delegate holds this object's address, so the script must stay in place for as long as
  // updates are applied.
  explicit TApplyScript(TCachedRows& rows) : FRows(rows) {
    rows.SetOnApplyRecord(TOnApplyRecord::Bind(this, &TApplyScript::Apply));
  }
  std::vector<TUpdateRecAction> Actions;
  // Runs inside each handler call, after the call is logged, so Calls.size() tells it which call
  // it is in, starting from 1.
  std::function<void()> During;
  struct Call {
    TUpdateRecKind Kind;
    Integer NewId, OldId;
    std::string OldName;
    bool Last;
  };
  std::vector<Call> Calls;

  void Apply(TUpdateRecKind kind, TUpdateRecAction& action, bool last) {
    // The ID is read as the four bytes at offset 0 of each buffer. The values are copied now
    // because the buffers are reused for the next entry.
    Calls.push_back({kind, Marshal::ReadInt32(FRows.NewBuf, 0), Marshal::ReadInt32(FRows.OldBuf, 0),
                     FRows.NameIn(FRows.OldBuf), last});
    // The call is already logged, so its answer sits at size - 1. With three scripted actions the
    // third call takes index 2 and the fourth gets urApplied.
    action = Calls.size() <= Actions.size() ? Actions[Calls.size() - 1] : urApplied;
    // Comes last, so the action is already set when this throws or closes the record set.
    if (During) During();
  }
  // IDs in the order of the calls; a retried record appears again.
  std::vector<Integer> NewIds() const {
    std::vector<Integer> ids;
    for (const Call& c : Calls) ids.push_back(c.NewId);
    return ids;
  }

private:
  TCachedRows& FRows;
};

const TUpdateRecKinds AllKinds{ukUpdate, ukInsert, ukDelete};

TEST(NxMemDataCachedUpdates, ItemStatesFollowTheChanges) {
  TCachedRows rows;
  // Updating twice keeps the first rollback; reverting restores the values from before both.
  rows.Update(1, 1, "one");
  rows.Update(1, 1, "uno");
  EXPECT_EQ(rows.GetUpdateStatus(), isUpdated);
  EXPECT_EQ(rows.Entries(), 1);
  rows.GetOldRecord(rows.OldBuf);
  // The rows start with null names, so this is the value before the first update; "one" would mean
  // the second update had replaced the rollback.
  EXPECT_EQ(rows.NameIn(rows.OldBuf), "<null>");
  rows.RevertRecord();
  EXPECT_EQ(rows.GetUpdateStatus(), isUnmodified);
  EXPECT_EQ(rows.NameIn(rows.GetCurrentItem()->Record()), "<null>");
  EXPECT_EQ(rows.Entries(), 0);

  // Inserting and deleting before an apply leaves nothing.
  rows.Append(10, "ten");
  EXPECT_EQ(rows.GetUpdateStatus(), isAppended);
  EXPECT_EQ(rows.GetRecordCount(), 4);
  // The appended record is still current, so no move is needed before deleting it.
  rows.DeleteRecord();
  EXPECT_EQ(rows.Entries(), 0);
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{1, 2, 3}));

  // Deleting an updated record rolls it back first; the deleted record is hidden.
  rows.Update(2, 20, "twenty");
  rows.Delete(2);
  EXPECT_EQ(rows.GetUpdateStatus(), isDeleted);
  // The ID is 2 again, not the 20 posted just before.
  EXPECT_EQ(TRows::IdOf(rows.GetCurrentItem()), 2);
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{1, 3}));
  EXPECT_EQ(rows.GetRecordCount(), 2);
  EXPECT_TRUE(rows.NumberedInOrder());
  EXPECT_TRUE(rows.HasUpdatedOrDeletedRecords());
  // Deleting it again changes nothing; reverting shows it again.
  rows.DeleteRecord();
  EXPECT_EQ(rows.GetRecordCount(), 2);
  rows.RevertRecord();
  EXPECT_EQ(rows.GetUpdateStatus(), isUnmodified);
  rows.FilterUpdated();
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{1, 2, 3}));
  EXPECT_FALSE(rows.GetUpdatesPending());

  // A refreshed record forgets its change.
  rows.Update(3, 3, "three");
  rows.RefreshRecord(rows.Record(3, "fresh"));
  EXPECT_EQ(rows.GetUpdateStatus(), isUnmodified);
  EXPECT_EQ(rows.Entries(), 0);
}

TEST(NxMemDataCachedUpdates, ApplyingOnlyInsertsLeavesTheOtherChangesPending) {
  TCachedRows rows;
  TApplyScript script(rows);
  rows.Update(1, 1, "one");
  rows.Append(4, "four");
  rows.Delete(2);
  rows.ApplyUpdates(TUpdateRecKinds{ukInsert});
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Kind, ukInsert);
  // The insert is the middle one of three entries. It still counts as last, because the delete
  // after it is not of a requested kind.
  EXPECT_TRUE(script.Calls[0].Last);
  // Entries of the kinds not asked for are marked urFail without a handler call. The applied
  // insert keeps its entry until a commit.
  EXPECT_EQ(rows.States(), (std::vector<std::pair<TItemStatus, TUpdateRecAction>>{
                               {isUpdated, urFail}, {isAppended, urApplied}, {isDeleted, urFail}}));
  EXPECT_TRUE(rows.GetUpdatesPending());
  EXPECT_FALSE(rows.GetInCacheProcessing());

  // Committing applies what is pending first, then forgets the applied changes.
  rows.CommitUpdates();
  // One call from the first apply and two from the commit: the insert already applied is not sent
  // again.
  EXPECT_EQ(script.Calls.size(), 3u);
  EXPECT_EQ(script.Calls[1].Kind, ukUpdate);
  EXPECT_EQ(script.Calls[1].OldName, "<null>");
  EXPECT_EQ(script.Calls[2].Kind, ukDelete);
  EXPECT_EQ(script.Calls[2].OldId, 2);
  EXPECT_EQ(rows.Entries(), 0);
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{1, 3, 4}));
  rows.SetToBegin();
  rows.GetNextRecord(nullptr);
  EXPECT_EQ(rows.GetUpdateStatus(), isUnmodified);
}

TEST(NxMemDataCachedUpdates, SuspendedRunsTakeTheResultThatEndsThemAndRetryGoesBackToTheirStart) {
  {
    TCachedRows rows;
    TApplyScript script(rows);
    for (Integer i = 1; i <= 3; ++i) rows.Update(i, i, "x");
    // Records 1 and 2 wait for a result, and the urApplied given for record 3 settles all three.
    script.Actions = {urSuspended, urSuspended, urApplied};
    rows.ApplyUpdates(AllKinds);
    EXPECT_EQ(script.NewIds(), (std::vector<Integer>{1, 2, 3}));
    for (const auto& state : rows.States()) EXPECT_EQ(state.second, urApplied);
    EXPECT_FALSE(rows.GetUpdatesPending());
  }
  {
    TCachedRows rows;
    TApplyScript script(rows);
    for (Integer i = 1; i <= 3; ++i) rows.Update(i, i, "x");
    // The retry on record 3 restarts at record 1, where the suspended run began. The script is
    // used up by then, so calls 4 to 6 answer urApplied.
    script.Actions = {urSuspended, urSuspended, urRetry};
    rows.ApplyUpdates(AllKinds);
    EXPECT_EQ(script.NewIds(), (std::vector<Integer>{1, 2, 3, 1, 2, 3}));
    for (const auto& state : rows.States()) EXPECT_EQ(state.second, urApplied);
  }
}

TEST(NxMemDataCachedUpdates, AHandlerThatAlwaysRetriesIsStoppedWithAnError) {
  TCachedRows rows;
  TApplyScript script(rows);
  rows.Update(1, 1, "x");
  rows.Update(2, 2, "y");
  // Far more retries than the limit, so the script cannot run out and end the loop with urApplied.
  script.Actions.assign(1000, urRetry);
  // Moves off the changed records, so that the check after the error can tell that the position
  // was put back.
  rows.SetRecordNo(3);
  try {
    rows.ApplyUpdates(AllKinds);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(),
              u"Applying cached updates was retried 100 times without success; the changes stay pending");
  }
  // The first call plus the permitted retries: with the 100 named in the message, 101 calls.
  EXPECT_EQ(script.Calls.size(), size_t(MaxApplyRetries + 1));
  EXPECT_TRUE(rows.GetUpdatesPending());
  EXPECT_FALSE(rows.GetInCacheProcessing());
  EXPECT_EQ(rows.CurrentId(), 3);
  // The handler corrected: the changes apply.
  script.Actions.clear();
  rows.ApplyUpdates(AllKinds);
  EXPECT_FALSE(rows.GetUpdatesPending());
}

TEST(NxMemDataCachedUpdates, AHandlerThatClosesTheRecordSetEndsTheWalk) {
  TCachedRows rows(5);
  TApplyScript script(rows);
  for (Integer i = 1; i <= 4; ++i) rows.Update(i, i, "x");
  script.During = [&] {
    // Closing in the second of four calls drops the cache list under the running walk, which must
    // then stop without touching entries 3 and 4.
    if (script.Calls.size() == 2) rows.Close();
  };
  rows.ApplyUpdates(AllKinds);
  EXPECT_EQ(script.Calls.size(), 2u);
  EXPECT_FALSE(rows.GetActive());
  EXPECT_FALSE(rows.GetInCacheProcessing());
  EXPECT_EQ(rows.GetCache(), nullptr);
}

TEST(NxMemDataCachedUpdates, AnExceptionOfTheHandlerKeepsTheChangesForAnotherApply) {
  TCachedRows rows;
  TApplyScript script(rows);
  rows.Update(1, 1, "x");
  rows.Update(2, 2, "y");
  script.During = [&] {
    if (script.Calls.size() == 1) throw Exception(u"server said no");
  };
  EXPECT_THROW(rows.ApplyUpdates(AllKinds), Exception);
  // The action was set before the throw, so the first entry counts as applied although its call
  // failed. The second was never reached.
  EXPECT_EQ(rows.States(),
            (std::vector<std::pair<TItemStatus, TUpdateRecAction>>{{isUpdated, urApplied}, {isUpdated, urNone}}));
  EXPECT_EQ(rows.CurrentId(), 2);  // where the walk stopped
  EXPECT_FALSE(rows.GetInCacheProcessing());
  rows.ApplyUpdates(AllKinds);
  // The log covers both applies: the second one starts at record 2 and does not repeat record 1.
  EXPECT_EQ(script.NewIds(), (std::vector<Integer>{1, 2}));
}

TEST(NxMemDataCachedUpdates, RestoredUpdatesApplyWithTheSameOldValues) {
  TCachedRows rows;
  TApplyScript script(rows);
  rows.Update(1, 1, "first");
  rows.ApplyUpdates(AllKinds);
  // The transaction failed: the changes are applied again.
  rows.RestoreUpdates();
  // The change is pending again with its rollback intact, which is why both calls below see the
  // old name "<null>".
  EXPECT_EQ(rows.States(), (std::vector<std::pair<TItemStatus, TUpdateRecAction>>{{isUpdated, urNone}}));
  rows.ApplyUpdates(AllKinds);
  ASSERT_EQ(script.Calls.size(), 2u);
  EXPECT_EQ(script.Calls[0].OldName, "<null>");
  EXPECT_EQ(script.Calls[1].OldName, "<null>");

  // Without a restore, a further change is applied against the applied state.
  rows.Update(1, 1, "second");
  rows.ApplyUpdates(AllKinds);
  // The third call gets the values of the last successful apply, not those from before the first
  // change.
  EXPECT_EQ(script.Calls[2].OldName, "first");
  rows.CommitUpdates();
  EXPECT_EQ(rows.Entries(), 0);
  rows.SetRecordNo(1);
  EXPECT_EQ(rows.GetUpdateStatus(), isUnmodified);
  EXPECT_EQ(rows.NameIn(rows.GetCurrentItem()->Record()), "second");
}

TEST(NxMemDataCachedUpdates, CancellingRevertsEveryChange) {
  TCachedRows rows;
  Integer cancels = 0;
  // A local struct cannot use the test's local variables directly, so it counts through a
  // reference.
  struct TCounter {
    Integer& Count;
    void Count1() { ++Count; }
  } counter{cancels};
  rows.SetOnCacheCanceled(TOnModifyRecord::Bind(&counter, &TCounter::Count1));
  rows.Update(1, 1, "one");
  rows.Append(4, "four");
  rows.Delete(2);
  rows.CancelUpdates();
  // One notification for the whole cancel, not one for each of the three changes.
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(rows.Entries(), 0);
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{1, 2, 3}));
  EXPECT_TRUE(rows.NumberedInOrder());
  rows.SetRecordNo(1);
  EXPECT_EQ(rows.NameIn(rows.GetCurrentItem()->Record()), "<null>");
  // Switching cached updates off cancels what is pending.
  rows.Update(1, 1, "one");
  rows.SetCachedUpdates(false);
  EXPECT_EQ(rows.Entries(), 0);
}

TEST(NxMemDataCachedUpdates, SortedRecordsMoveWhenTheHandlerChangesTheirKey) {
  TCachedRows rows;
  TApplyScript script(rows);
  rows.SetIndexFieldNames(u"ID");
  // Sorted by ID, the new record goes in front of the others, which makes its later move visible.
  rows.Append(0, "new");
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{0, 1, 2, 3}));
  // The server gives the new record its key.
  script.During = [&] {
    const Integer key = 9;
    // What the handler leaves in the new-values buffer goes back into the record. Its key turns
    // from 0 into 9, so the record has to move from first to last place.
    Marshal::WriteInt32(rows.NewBuf, 0, key);
  };
  rows.ApplyUpdates(AllKinds);
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{1, 2, 3, 9}));
  EXPECT_TRUE(rows.NumberedInOrder());
}

}  // namespace

namespace {

// Rows with a memo under cached updates; the records are added by the test.
class TMemoRows : public TCachedRows {
  PL_CLASS(TMemoRows, TCachedRows)
public:
  // Starts with no rows and asks for the extra memo column.
  TMemoRows() : TCachedRows(0, true) {}
  // The memo was appended behind the ID and the name, hence index 2.
  TFieldDesc* Memo() const { return GetFields()->GetItems(2); }
  std::string MemoOf(Pointer rec) { return GetBlob(Memo(), rec)->GetAsAnsiString(); }
  void WriteMemo(Pointer rec, const char* text) {
    // Emptied first, so that a short text such as "gone" does not keep the tail of a longer one
    // such as "refreshed".
    TruncateBlob(Memo(), rec, 0);
    WriteBlob(Memo(), rec, 0, Cardinal(std::strlen(text)), text);
  }
  // Changes the memo of the current record through a working copy. The write sits between
  // EditRecord and PostRecord, like the field changes in Update.
  void EditMemo(const char* text) {
    Pointer buf = nullptr;
    AllocRecBuf(buf);
    GetRecord(buf);
    EditRecord(buf);
    WriteMemo(buf, text);
    PostRecord(buf);
    FreeRecBuf(buf);
  }
};

TEST(NxMemDataCachedUpdates, BlobsRollBackAndEveryReferenceIsReleased) {
  TMemoRows rows;
  TApplyScript script(rows);
  Pointer buf = nullptr;
  rows.AllocRecBuf(buf);
  rows.InitRecord(buf);
  // This buffer is built by hand, not read from a record, so its complex fields are created before
  // the memo is written.
  rows.CreateComplexFields(buf, true);
  const Integer id = 1;
  rows.PutField(rows.Id(), buf, const_cast<Integer*>(&id), 0, false);
  rows.WriteMemo(buf, "old");
  rows.AppendRecord(buf);  // the record takes over the buffer's values
  rows.FreeRecBuf(buf);
  // Makes the appended record the unmodified baseline, so that the edits below count as updates
  // with a rollback record.
  rows.CommitUpdates();
  // The same item is followed to the end of the test; edits, applies and commits change its
  // contents, not its address.
  PItemHeader item = rows.GetCurrentItem();
  EXPECT_EQ(rows.MemoOf(item->Record()), "old");

  // The rollback record keeps the blob as it was; reverting brings it back.
  rows.EditMemo("new");
  EXPECT_EQ(rows.MemoOf(item->Record()), "new");
  ASSERT_TRUE(item->GetRollback());
  EXPECT_EQ(rows.MemoOf(item->GetRollback()->Record()), "old");
  // Two separate blobs are needed: with a shared one, writing the new memo would change the
  // rollback value too.
  EXPECT_NE(rows.GetBlob(rows.Memo(), item->Record()), rows.GetBlob(rows.Memo(), item->GetRollback()->Record()));
  rows.RevertRecord();
  EXPECT_EQ(rows.MemoOf(item->Record()), "old");
  EXPECT_EQ(item->GetRollback(), nullptr);
  // The record holds the sole reference left; a higher count would mean that a buffer or the
  // rollback record had kept one.
  EXPECT_EQ(rows.GetBlob(rows.Memo(), item->Record())->GetRefCount(), 1);

  // Applied, restored, applied again, committed.
  rows.EditMemo("newer");
  rows.ApplyUpdates(AllKinds);
  rows.RestoreUpdates();
  rows.ApplyUpdates(AllKinds);
  rows.CommitUpdates();
  EXPECT_EQ(rows.MemoOf(item->Record()), "newer");
  EXPECT_EQ(item->GetRollback(), nullptr);

  // A refresh forgets the change and its rollback record; a delete rolls back first.
  rows.EditMemo("refreshed");
  Pointer fresh = nullptr;
  rows.AllocRecBuf(fresh);
  rows.GetRecord(fresh);
  // Refreshes the record with a copy of its own values, so "refreshed" becomes the state that a
  // later rollback returns to.
  rows.RefreshRecord(fresh);
  rows.FreeRecBuf(fresh);
  EXPECT_EQ(item->GetRollback(), nullptr);
  EXPECT_EQ(rows.Entries(), 0);
  rows.EditMemo("gone");
  rows.DeleteRecord();
  // The item of a deleted record can still be read while its change is pending, and it shows the
  // memo from before the "gone" edit.
  EXPECT_EQ(rows.MemoOf(item->Record()), "refreshed");
  rows.CancelUpdates();
  // Cancelling the delete brings the single record back into the count.
  EXPECT_EQ(rows.GetRecordCount(), 1);
}

}  // namespace
