/*
 * Exercises blob fields of an in-memory dataset, first through streams and then by swapping whole
 * blob objects. Each test starts from one posted row whose DATA field holds "abcdef". Changes need
 * an edit: a writing stream or SetBlob alters the record being edited, Post stores the result and
 * Cancel restores the earlier blob. The later tests follow reference counts through these steps,
 * once with cached updates and once without.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MemDSExtFixture.h"

namespace {

struct BlobStreams : ::testing::Test {
  TColumnDataSet DataSet{{{u"ID", dtInt32}, {u"DATA", dtBlob}, {u"TEXT", dtMemo}, {u"WTEXT", dtWideMemo}}};

  void SetUp() override {
    DataSet.Open();
    DataSet.Append();
    DataSet.FieldByName("ID")->SetAsInteger(1);
    DataSet.FieldByName("DATA")->SetAsString(u"abcdef");
    DataSet.Post();
  }
  // The caller owns the stream. When the result is used as a temporary, it is destroyed at the end
  // of the statement, so its write is finished before the next step.
  std::unique_ptr<TStream> Stream(const char* field, TBlobStreamMode mode) {
    return std::unique_ptr<TStream>(DataSet.CreateBlobStream(DataSet.FieldByName(field), mode));
  }
  // Moves the stream to its start and leaves it at the end of what was read, so a test must seek
  // again before going on. The text is cut to the count that Read returns, which makes a short
  // read visible.
  std::string ReadAll(TStream& stream) {
    std::string text(static_cast<std::size_t>(stream.GetSize()), '\0');
    stream.SetPosition(0);
    text.resize(static_cast<std::size_t>(stream.Read(text.data(), static_cast<Integer>(text.size()))));
    return text;
  }
};

TEST_F(BlobStreams, WriteReadSeekAndTruncate) {
  DataSet.Edit();
  {
    auto stream = Stream("DATA", bmReadWrite);
    EXPECT_EQ(stream->Seek(0, soEnd), 6);
    EXPECT_EQ(stream->Write("gh", 2), 2);
    EXPECT_EQ(ReadAll(*stream), "abcdefgh");
    EXPECT_EQ(stream->Seek(2, soBeginning), 2);
    char buffer[3] = {};
    EXPECT_EQ(stream->Read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "cde");
    // Reading three bytes from position 2 ended at 5, and one step back gives 4. Truncate cuts at
    // the current position, so "abcd" remains.
    EXPECT_EQ(stream->Seek(-1, soCurrent), 4);
    static_cast<TBlobStream*>(stream.get())->Truncate();
    EXPECT_EQ(stream->GetSize(), 4);
  }
  EXPECT_TRUE(static_cast<TBlobField*>(DataSet.FieldByName("DATA"))->GetModified());
  DataSet.Post();
  EXPECT_EQ(DataSet.FieldByName("DATA")->GetAsString().ToUtf8(), "abcd");
}

TEST_F(BlobStreams, ReadingBeyondTheEndGivesNothing) {
  auto stream = Stream("DATA", bmRead);
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // Seeking past the end is allowed. Reading there, or exactly at the end, returns 0 and leaves
  // the buffer alone.
  stream->Seek(10, soBeginning);
  EXPECT_EQ(stream->Read(buffer, 4), 0);
  stream->Seek(6, soBeginning);
  EXPECT_EQ(stream->Read(buffer, 4), 0);
  EXPECT_EQ(buffer[0], 'x');
}

TEST_F(BlobStreams, WritingNeedsAnEditStateAndAWritableField) {
  // Opening for writing is what fails, before any byte is written, because the dataset is only
  // browsing.
  EXPECT_THROW(Stream("DATA", bmWrite), EDatabaseError);
  EXPECT_EQ(ReadAll(*Stream("DATA", bmRead)), "abcdef");  // reading works in browse state
  DataSet.FieldByName("DATA")->SetReadOnly(true);
  DataSet.Edit();
  EXPECT_THROW(Stream("DATA", bmReadWrite), EDatabaseError);
  DataSet.FieldByName("DATA")->SetReadOnly(false);
  // This write marks the field as modified, which the next check relies on.
  Stream("DATA", bmReadWrite)->Write("!", 1);
  // Once modified in this edit, the field is not checked again.
  DataSet.FieldByName("DATA")->SetReadOnly(true);
  EXPECT_NO_THROW(Stream("DATA", bmReadWrite));
  DataSet.Cancel();
}

TEST_F(BlobStreams, AReadStreamWritesNothing) {
  auto browsing = Stream("DATA", bmRead);
  EXPECT_EQ(browsing->Write("xy", 2), 0);
  // Write reports the refusal by returning 0, while WriteBuffer insists on the full count and
  // raises an exception.
  EXPECT_THROW(browsing->WriteBuffer("xy", 2), EWriteError);
  // Nor does it cut or resize the blob.
  browsing->Seek(2, soBeginning);
  static_cast<TBlobStream*>(browsing.get())->Truncate();
  browsing->SetSize(1);
  EXPECT_EQ(ReadAll(*browsing), "abcdef");
  DataSet.FieldByName("DATA")->SetReadOnly(true);
  // Being in an edit does not turn a stream opened for reading into one that writes.
  DataSet.Edit();
  EXPECT_EQ(Stream("DATA", bmRead)->Write("xy", 2), 0);
  DataSet.Cancel();
  EXPECT_EQ(ReadAll(*Stream("DATA", bmRead)), "abcdef");
  EXPECT_FALSE(static_cast<TBlobField*>(DataSet.FieldByName("DATA"))->GetModified());
}

TEST_F(BlobStreams, WriteModeEmptiesTheBlob) {
  DataSet.Edit();
  // Opening in this mode is enough to clear the blob, even though nothing is written. After the
  // post, an empty blob counts as null.
  Stream("DATA", bmWrite);
  EXPECT_EQ(ReadAll(*Stream("DATA", bmRead)), "");
  DataSet.Post();
  EXPECT_TRUE(DataSet.FieldByName("DATA")->GetIsNull());
}

TEST_F(BlobStreams, WideMemosCountUtf16Bytes) {
  DataSet.Edit();
  const char16_t text[] = u"\u00e9t\u00e9";
  // Sizes are in bytes: three characters of two bytes each make 6.
  Stream("WTEXT", bmWrite)->Write(text, 6);
  DataSet.Post();
  EXPECT_EQ(Stream("WTEXT", bmRead)->GetSize(), 6);
  EXPECT_EQ(DataSet.FieldByName("WTEXT")->GetAsWideString(), String(u"\u00e9t\u00e9"));
}

TEST_F(BlobStreams, BlobObjectsOfFields) {
  TBlob* blob = DataSet.GetBlob(DataSet.FieldByName("DATA"));
  ASSERT_NE(blob, nullptr);
  // Both forms of GetBlob give the same object, not a copy, and the test does not release it. A
  // null field gives null, but a field that is no blob raises an exception.
  EXPECT_EQ(blob, DataSet.GetBlob(u"DATA"));
  EXPECT_EQ(blob->GetSize(), 6u);
  EXPECT_EQ(DataSet.GetBlob(static_cast<TField*>(nullptr)), nullptr);
  EXPECT_THROW(DataSet.GetBlob(u"ID"), EDatabaseError);

  // Only an edit or insert may replace a blob; the stored one stays intact.
  auto* refused = new TCompressedBlob();
  EXPECT_THROW(DataSet.SetBlob(DataSet.FieldByName("DATA"), refused), EDatabaseError);
  refused->Release();
  EXPECT_EQ(DataSet.FieldByName("DATA")->GetAsString().ToUtf8(), "abcdef");

  // The store keeps its blobs as compressed blobs.
  auto* replacement = new TCompressedBlob();
  replacement->SetAsString(u"new");
  DataSet.Edit();
  // True means the blob was taken over as it is. The plain TBlob further down gives false although
  // its text is stored, so false must not be read as a failure.
  EXPECT_TRUE(TNxMemDSUtils::SetBlob(&DataSet, DataSet.FieldByName("DATA"), replacement));
  replacement->Release();  // the record holds its own reference
  DataSet.Post();
  EXPECT_EQ(DataSet.FieldByName("DATA")->GetAsString().ToUtf8(), "new");

  auto* other = new TBlob();
  other->SetAsString(u"other");
  DataSet.Edit();
  EXPECT_FALSE(DataSet.SetBlob(DataSet.FieldByName("DATA"), other)) << "another class still replaces";
  other->Release();
  DataSet.Post();
  EXPECT_EQ(DataSet.FieldByName("DATA")->GetAsString().ToUtf8(), "other");
}

// A blob replaced during an edit: the stored record keeps its own blob until the post, a cancel
// gives it back, and each blob ends with the references its holders own (the test holds one of
// each). The dataset closes at the end of each run, which releases what the store holds.
class BlobReplacedInAnEdit : public BlobStreams, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    // Set before the base class opens the dataset in its own SetUp.
    DataSet.SetCachedUpdates(GetParam());
    BlobStreams::SetUp();
    if (GetParam()) {
      // Settles the appended row, so that cancelling updates later goes back to this row and does
      // not remove it as a pending insert.
      DataSet.ApplyUpdates();
      DataSet.CommitUpdates();
    }
    Original = DataSet.GetBlob(u"DATA");
    // GetBlob adds no reference of its own. This one keeps the original alive after the dataset
    // closes, so TearDown can still read its count.
    Original->AddRef();
  }
  void TearDown() override {
    // Closing also ends an edit that a test left open; only then must the test's reference be the
    // last one.
    DataSet.Close();
    EXPECT_EQ(Original->GetRefCount(), 1) << "the closed store holds no reference to the original";
    Original->Release();
  }
  // A replacement of the store's class with this text; the test keeps its own reference.
  TBlob* Replace(const char16_t* text) {
    auto* blob = new TCompressedBlob();
    blob->SetAsString(text);
    EXPECT_TRUE(DataSet.SetBlob(DataSet.FieldByName("DATA"), blob));
    return blob;
  }
  std::string Data() { return DataSet.FieldByName("DATA")->GetAsString().ToUtf8(); }

  TBlob* Original = nullptr;
};

TEST_P(BlobReplacedInAnEdit, CancelKeepsTheOriginal) {
  DataSet.Edit();
  // Written before any replacement, so Cancel has to undo a change of content as well as a change
  // of object.
  Stream("DATA", bmWrite)->Write("changed", 7);
  TBlob* first = Replace(u"first");
  TBlob* second = Replace(u"second");
  EXPECT_EQ(Data(), "second");
  EXPECT_EQ(first->GetRefCount(), 1) << "the edit dropped the blob it replaced again";
  DataSet.Cancel();
  EXPECT_EQ(DataSet.GetBlob(u"DATA"), Original);
  EXPECT_EQ(Data(), "abcdef") << "changes written before the replacement are cancelled too";
  // One reference is the record's and one the test's; second, dropped by the cancel, has only the
  // test's left.
  EXPECT_EQ(Original->GetRefCount(), 2);
  EXPECT_EQ(second->GetRefCount(), 1);
  first->Release();
  second->Release();
  // A later edit that leaves the blob alone must post without disturbing the restored original.
  DataSet.Edit();
  DataSet.FieldByName("ID")->SetAsInteger(2);
  DataSet.Post();
  EXPECT_EQ(Data(), "abcdef");
}

TEST_P(BlobReplacedInAnEdit, PostKeepsTheReplacement) {
  DataSet.Edit();
  TBlob* first = Replace(u"first");
  TBlob* second = Replace(u"second");
  EXPECT_EQ(Original->GetRefCount(), 2) << "the stored record keeps its blob until the post";
  DataSet.Post();
  EXPECT_EQ(DataSet.GetBlob(u"DATA"), second);
  EXPECT_EQ(Data(), "second");
  EXPECT_EQ(second->GetRefCount(), 2);
  EXPECT_EQ(first->GetRefCount(), 1);
  // With cached updates the rollback copy keeps the original until the updates are settled.
  EXPECT_EQ(Original->GetRefCount(), GetParam() ? 2 : 1);
  first->Release();
  second->Release();
  if (GetParam()) {
    // Undoing the cached updates brings the original back even after a post.
    DataSet.CancelUpdates();
    EXPECT_EQ(Data(), "abcdef");
  }
}

TEST_P(BlobReplacedInAnEdit, DeleteOrCloseDuringTheEditDropsTheReplacement) {
  // Deleting comes first because the dataset is not reopened after the close.
  for (const bool close : {false, true}) {
    // The extra row is what remains after the delete, so the second pass still has a record to
    // edit.
    if (!close) DataSet.Add({2, Variant(u"second row")});
    DataSet.First();
    DataSet.Edit();
    TBlob* blob = Replace(u"new");
    if (close) {
      DataSet.Close();
    } else {
      DataSet.Delete();
    }
    EXPECT_EQ(blob->GetRefCount(), 1) << (close ? "close" : "delete");
    blob->Release();
  }
}

// The edit buffer shares the blob with the stored record, which alone releases it.
TEST_P(BlobReplacedInAnEdit, CloseDuringAnEditWithoutReplacement) {
  // Nothing is checked here directly: TearDown closes the dataset in mid-edit and checks the count
  // of the original.
  DataSet.Edit();
  Stream("DATA", bmWrite)->Write("changed", 7);
}

INSTANTIATE_TEST_SUITE_P(CachedUpdates, BlobReplacedInAnEdit, ::testing::Bool());

}  // namespace
