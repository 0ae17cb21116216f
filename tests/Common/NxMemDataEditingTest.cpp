/*
 * Exercises blob editing, bookmark comparison, cached updates and the hand-over of field data on
 * TData, through two small subclasses. TBlobData builds a single record by hand in its
 * constructor, so blob calls can run on it without Open; TOpenData gets its field list through
 * Prepare and Open. The blob tests write in one unit, bytes or UTF-16, and read sizes back in the
 * other, so a wrong conversion shows as a wrong count.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MemDataColumns.h"
#include "PlExceptions.h"

namespace {

class TBlobData : public TData {
  PL_CLASS(TBlobData, TData)
public:
  explicit TBlobData(Word blobType = dtMemo) {
    AddFieldDescs(*this, {{u"ID", dtInt32}, {u"M", blobType}});
    // The record size has to be set before the buffer is allocated, and the blob objects are
    // created last because they are placed in that buffer.
    InitRecordSize();
    CheckHasBlobFields();
    CheckHasComplexFields();
    AllocRecBuf(Rec);
    InitRecord(Rec);
    CreateComplexFields(Rec, true);
  }
  ~TBlobData() override {
    // The blob objects are reached through the record, so they go before the buffer itself.
    FreeComplexFields(Rec, true);
    FreeRecBuf(Rec);
  }
  TFieldDesc* Memo() const { return GetFields()->GetItems(1); }

  Pointer Rec = nullptr;
  Integer Cancels = 0;
  // Only counts the call and does not pass it on, so a test can see when the base class asks for a
  // cancel.
  void CancelUpdates() override { ++Cancels; }
};

TEST(NxMemDataEditing, BookmarksCompareByRecordNumberAndMissingOnesLast) {
  TRecBookmark one, two;
  one.Order = 1;
  two.Order = 2;
  TBlobData data;
  struct Case {
    TRecBookmark *a, *b;
    Integer expected;
  };
  const Case cases[] = {{nullptr, nullptr, 0}, {&one, nullptr, -1}, {nullptr, &one, 1},
                        {&one, &two, -1},      {&two, &one, 1},       {&two, &two, 0}};
  for (const Case& c : cases) EXPECT_EQ(data.CompareBookmarks(c.a, c.b), c.expected);
  EXPECT_FALSE(data.BookmarkValid(nullptr));
  TRecBookmark none;
  // A bookmark whose Order was not set is as invalid as a null pointer.
  EXPECT_FALSE(data.BookmarkValid(&none));
  EXPECT_TRUE(data.BookmarkValid(&one));
}

TEST(NxMemDataEditing, SwitchingCachedUpdatesOffCancelsThemFirst) {
  TBlobData data;
  // Starts from a different set, so the check below proves that switching on replaces it.
  data.SetFilterItemTypes(TItemTypes{isDeleted});
  data.SetCachedUpdates(true);
  EXPECT_EQ(data.Cancels, 0);
  EXPECT_EQ(data.GetFilterItemTypes(), (TItemTypes{isUnmodified, isUpdated, isAppended}));
  // Switching on twice must not cancel: the count of 1 below comes from switching off alone.
  data.SetCachedUpdates(true);
  data.SetCachedUpdates(false);
  EXPECT_EQ(data.Cancels, 1);
  EXPECT_EQ(data.GetFilterItemTypes(), (TItemTypes{isUnmodified, isUpdated, isAppended}));
}

TEST(NxMemDataEditing, BlobFieldsBecomeNullWhenTruncatedAndNotNullWhenWritten) {
  TBlobData data;
  EXPECT_TRUE(data.GetNull(data.Memo(), data.Rec));
  EXPECT_EQ(data.GetBlobSize(data.Memo(), data.Rec), 0u);
  data.WriteBlob(data.Memo(), data.Rec, 0, 3, "abc");
  EXPECT_FALSE(data.GetNull(data.Memo(), data.Rec));
  EXPECT_EQ(data.GetBlobSize(data.Memo(), data.Rec), 3u);
  // The last argument asks for UTF-16 bytes: three stored characters count as 6.
  EXPECT_EQ(data.GetBlobSize(data.Memo(), data.Rec, false, true), 6u);
  // The write enabled rollback: the rollback copy is empty.
  EXPECT_EQ(data.GetBlobSize(data.GetBlob(data.Memo(), data.Rec), true), 0u);
  EXPECT_EQ(data.TruncateBlob(data.Memo(), data.Rec, 0), 0u);
  EXPECT_TRUE(data.GetNull(data.Memo(), data.Rec));

  TFieldDesc* id = data.GetFields()->GetItems(0);
  // The unary plus turns both lambdas into the same function pointer type, which the braced list
  // needs.
  for (auto action : {+[](TData& d, TFieldDesc* f, Pointer r) { d.GetBlob(f, r); },
                      +[](TData& d, TFieldDesc* f, Pointer r) { d.SetBlob(f, r, nullptr); }}) {
    try {
      action(data, id, data.Rec);
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetMessage(), u"Field is not BLOB");
    }
  }
}

TEST(NxMemDataEditing, BlobsTranslateBetweenByteAndUtf16Units) {
  TBlobData narrow;
  narrow.WriteBlob(narrow.Memo(), narrow.Rec, 0, 2, "ab");
  char16_t wide[4] = {};
  EXPECT_EQ(narrow.ReadBlob(narrow.Memo(), narrow.Rec, 0, 4, wide, false, true), 4u);
  EXPECT_EQ(String(wide, 2), u"ab");
  // Position 2 is in UTF-16 bytes, so it means the second character, and a count of 0 reads to the
  // end.
  EXPECT_EQ(narrow.ReadBlob(narrow.Memo(), narrow.Rec, 2, 0, wide, false, true), 2u);
  EXPECT_EQ(wide[0], u'b');
  // Growing in UTF-16 units adds half as many bytes.
  narrow.SetBlobSize(narrow.Memo(), narrow.Rec, 8, false, true);
  EXPECT_EQ(narrow.GetBlobSize(narrow.Memo(), narrow.Rec), 4u);

  TBlobData unicode(dtWideMemo);
  const char16_t text[] = u"xyz";
  unicode.WriteBlob(unicode.Memo(), unicode.Rec, 0, 6, text, true);
  unicode.WriteBlob(unicode.Memo(), unicode.Rec, 3, 1, "w");  // 8-bit position 3: after z
  char bytes[8] = {};
  EXPECT_EQ(unicode.ReadBlob(unicode.Memo(), unicode.Rec, 0, 0, bytes), 4u);
  EXPECT_EQ(std::string(bytes, 4), "xyzw");
  EXPECT_EQ(unicode.GetBlobSize(unicode.Memo(), unicode.Rec, false, true), 8u);
  // The new length of 2 is in 8-bit units, while the result counts the 4 stored bytes.
  EXPECT_EQ(unicode.TruncateBlob(unicode.Memo(), unicode.Rec, 2), 4u);
  EXPECT_EQ(unicode.GetBlobSize(unicode.Memo(), unicode.Rec), 2u);
}

class TOpenData : public TData {
  PL_CLASS(TOpenData, TData)
protected:
  void CreateFieldDescs() override { AddFieldDescs(*this, {{u"A", dtInt32}}); }
  void InternalOpen(bool) override { InitFields(); }
};

TEST(NxMemDataEditing, MovedDataBelongsToTheDestination) {
  TOpenData dest;
  TFieldDescs* fields = nullptr;
  {
    TOpenData source;
    source.Prepare();
    source.Open();
    fields = source.GetFields();
    // The source dies at the end of this block, so the checks after it show that the destination
    // keeps the list alive by itself.
    source.MoveData(&dest);
    EXPECT_FALSE(dest.GetCloned());
    EXPECT_EQ(source.GetClonedDataCount(), 0);
    EXPECT_NE(source.GetFields(), fields);
    source.Close();
  }
  EXPECT_EQ(dest.GetFields(), fields);
  EXPECT_EQ(dest.GetFields()->GetCount(), 1);
}

}  // namespace
