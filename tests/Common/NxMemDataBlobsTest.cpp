/*
 * Exercises blob storage on two levels: TNxBlobData, a linked chain of byte pieces, and TBlob,
 * which reads and writes such data as bytes or text, shares it between clones and keeps a copy to
 * roll back to. Helpers build chains with chosen piece boundaries and read them back, so a test
 * can check the content apart from the way it is split. Both kinds of object are reference
 * counted, and the holder classes release theirs when a test ends. Pieces belong to the chain they
 * are appended to until they are unlinked from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ExceptionMessage.h"
#include "NxMemData.h"
#include "PlExceptions.h"
#include "PlStreams.h"

namespace {

// Blob data released at the end of a test.
class TDataHolder {
public:
  // The new object starts with one reference, and the destructor gives that one back.
  TDataHolder() : FData(new TNxBlobData) {}
  ~TDataHolder() { FData->Release(); }
  // A copied holder would release the same single reference a second time.
  TDataHolder(const TDataHolder&) = delete;
  TDataHolder& operator=(const TDataHolder&) = delete;
  TNxBlobData* operator->() const { return FData; }
  TNxBlobData* Get() const { return FData; }

private:
  TNxBlobData* FData;
};

// Appends a piece holding the bytes, with `spare` unused bytes of capacity behind them.
void AppendBytes(TNxBlobData* data, std::string_view bytes, Integer spare = 0) {
  PPieceHeader piece;
  // AllocPiece refuses a size of 0, so an empty piece still gets a capacity of one byte.
  TNxBlobData::AllocPiece(piece, std::max(1, static_cast<Integer>(bytes.size()) + spare));
  std::memcpy(piece->Data(), bytes.data(), bytes.size());
  // A new piece counts no bytes as used, so the copied data would stay invisible without this.
  piece->SetUsed(static_cast<Integer>(bytes.size()));
  // From here on the chain owns the piece, and the caller must not free it.
  data->AppendPiece(piece);
}

// Stores each unit as two bytes in the byte order of the machine.
void AppendUnits(TNxBlobData* data, std::u16string_view units) {
  AppendBytes(data, std::string_view(reinterpret_cast<const char*>(units.data()), 2 * units.size()));
}

// A length of 0 makes Read go on to the end of the data, so the buffer has to be sized in full
// beforehand.
std::string Content(TNxBlobData* data) {
  std::string bytes(data->GetSize(), '\0');
  data->Read(0, 0, bytes.data());
  return bytes;
}

// Halving the byte count drops an odd last byte.
std::u16string Units(TNxBlobData* data) {
  const std::string bytes = Content(data);
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), 2 * units.size());
  return units;
}

// Lists the used bytes piece by piece, an empty piece as 0, to show how the content is split.
std::vector<Integer> UsedBytes(TNxBlobData* data) {
  std::vector<Integer> used;
  for (PPieceHeader piece = data->GetFirstPiece(); piece; piece = piece->GetNext()) used.push_back(piece->GetUsed());
  return used;
}

// Copies the bytes out because header fields are not aligned: a pointer lies at offset 12, where a
// direct read through a cast pointer would be invalid.
template <class T> T RawAt(const Byte* raw, Integer ofs) {
  T value;
  std::memcpy(&value, raw + ofs, sizeof value);
  return value;
}

// Reads the header by offset: owner mark at 0, capacity at 4, used bytes at 8, previous piece at
// 12, next piece at 20, and the data from byte 30. Changing a field's size or order shifts
// everything behind it.
TEST(NxMemDataBlobs, PieceHeaderHasTheDocumentedLayout) {
  static_assert(sizeof(TPieceHeader) == 30 && alignof(TPieceHeader) == 1);
  EXPECT_EQ(DefaultPieceSize, 65506);
  EXPECT_EQ(DefaultLargePieceSize, 1114082);
  TDataHolder data;
  PPieceHeader first, second;
  TNxBlobData::AllocPiece(first, 10);
  EXPECT_EQ(RawAt<Integer>(first->Raw, 0), 0);
  EXPECT_EQ(RawAt<Integer>(first->Raw, 4), 10);
  EXPECT_EQ(RawAt<Integer>(first->Raw, 8), 0);
  TNxBlobData::AllocPiece(second, 3);
  data->AppendPiece(first);
  data->AppendPiece(second);
  first->SetUsed(7);
  // Pieces of one chain share a mark other than 0; a piece outside any chain has 0, as seen before
  // the append and again after DeletePiece.
  const Integer mark = RawAt<Integer>(first->Raw, 0);
  EXPECT_NE(mark, 0);
  EXPECT_EQ(RawAt<Integer>(second->Raw, 0), mark);
  EXPECT_EQ(RawAt<Integer>(first->Raw, 8), 7);
  EXPECT_EQ(RawAt<Pointer>(first->Raw, 12), nullptr);
  EXPECT_EQ(RawAt<Pointer>(first->Raw, 20), second);
  EXPECT_EQ(RawAt<Pointer>(second->Raw, 12), first);
  EXPECT_EQ(PieceData(first), first->Raw + 30);
  EXPECT_EQ(PieceUsedPtr(first), first->Raw + 8);
  EXPECT_EQ(NextPiece(first), second);
  EXPECT_EQ(NextPiece(nullptr), nullptr);
  EXPECT_EQ(PieceData(nullptr), nullptr);
  EXPECT_EQ(PieceUsedPtr(nullptr), nullptr);
  // The variable must still point to its piece after the refused call, since the test goes on
  // using it.
  EXPECT_THROW(TNxBlobData::AllocPiece(first, 0), EAssertionFailed);

  // Another owner's piece cannot be deleted from this list.
  TDataHolder other;
  EXPECT_THROW(other->DeletePiece(second), EAssertionFailed);
  // DeletePiece only unlinks. The memory stays readable, and the caller has to hand it to
  // FreePiece afterwards.
  data->DeletePiece(second);
  EXPECT_EQ(RawAt<Integer>(second->Raw, 0), 0);
  EXPECT_EQ(first->GetNext(), nullptr);
  data->FreePiece(second);
}

TEST(NxMemDataBlobs, PiecesChangeSizeInPlace) {
  TDataHolder data;
  AppendBytes(data.Get(), "abcd", 4);
  AppendBytes(data.Get(), "efgh");
  AppendBytes(data.Get(), "", 6);
  PPieceHeader first = data->GetFirstPiece();
  // Shrinking from 8 bytes to 2 also cuts the used count from 4 to 2, so "cd" is lost. The pointer
  // is passed by reference, and in this case the piece must remain linked at the head of the
  // chain.
  data->ReallocPiece(first, 2);
  EXPECT_EQ(data->GetFirstPiece(), first);
  EXPECT_EQ(first->GetSize(), 2);
  EXPECT_EQ(first->GetUsed(), 2);
  EXPECT_EQ(first->GetNext()->GetPrev(), first);
  EXPECT_EQ(Content(data.Get()), "abefgh");
  // Drops the third piece, which has capacity but no used bytes.
  data->Compress();
  EXPECT_EQ(UsedBytes(data.Get()), (std::vector<Integer>{2, 4}));
  PPieceHeader last = first->GetNext();
  // A size of 0 removes the piece altogether and sets the caller's pointer to null.
  data->ReallocPiece(last, 0);
  EXPECT_EQ(last, nullptr);
  EXPECT_EQ(Content(data.Get()), "ab");
}

TEST(NxMemDataBlobs, ReadsAndWritesWalkThePieces) {
  TDataHolder data;
  EXPECT_TRUE(data->IsNull());
  std::string fifty(50, 'x');
  data->Write(0, 50, fifty.data());
  EXPECT_FALSE(data->IsNull());
  // Writing beyond the end writes at the end.
  data->Write(100, 10, "0123456789");
  EXPECT_EQ(data->GetSize(), 60u);
  EXPECT_EQ(Content(data.Get()), fifty + "0123456789");
  EXPECT_EQ(UsedBytes(data.Get()), (std::vector<Integer>{50, 10}));
  // Overwriting across the piece boundary.
  data->Write(48, 4, "ABCD");
  EXPECT_EQ(Content(data.Get()).substr(46, 8), "xxABCD23");
  // Starts in the first piece, which ends at 50, and finishes in the second.
  char out[8] = {};
  EXPECT_EQ(data->Read(47, 5, out), 5u);
  EXPECT_EQ(std::string(out, 5), "xABCD");
  // The request for 100 bytes is cut to the 5 left between position 55 and the size of 60.
  EXPECT_EQ(data->Read(55, 100, out), 5u);
  EXPECT_EQ(std::string(out, 5), "56789");
  // Reading at the end or past it returns 0 instead of raising an error.
  EXPECT_EQ(data->Read(60, 0, out), 0u);
  EXPECT_EQ(data->Read(61, 0, out), 0u);

  // Unused capacity is filled before a new piece is made.
  TDataHolder spare;
  AppendBytes(spare.Get(), "ab", 3);
  // The first piece has 2 bytes used and 3 spare, so it takes "cde", and "fg" goes into a new
  // piece of 2.
  spare->Write(2, 5, "cdefg");
  EXPECT_EQ(UsedBytes(spare.Get()), (std::vector<Integer>{5, 2}));
  EXPECT_EQ(Content(spare.Get()), "abcdefg");
}

TEST(NxMemDataBlobs, TruncateAndSetSize) {
  TDataHolder data;
  AppendBytes(data.Get(), "abcd");
  AppendBytes(data.Get(), "efgh");
  // The first piece keeps its 4 bytes and the second is cut to 1.
  data->Truncate(5);
  EXPECT_EQ(UsedBytes(data.Get()), (std::vector<Integer>{4, 1}));
  // Truncate never makes the data longer, so a size beyond the end changes nothing.
  data->Truncate(9);
  EXPECT_EQ(data->GetSize(), 5u);
  data->Truncate(0);
  EXPECT_EQ(data->GetFirstPiece(), nullptr);

  // SetSize also grows the data, here from no pieces to a single one filled with zero bytes.
  data->SetSize(100);
  ASSERT_EQ(UsedBytes(data.Get()), (std::vector<Integer>{100}));
  EXPECT_EQ(Content(data.Get()), std::string(100, '\0'));
  data->SetSize(40);
  EXPECT_EQ(data->GetSize(), 40u);
  data->Clear();
  EXPECT_TRUE(data->IsNull());
  EXPECT_TRUE(data->IsEmpty());
}

TEST(NxMemDataBlobs, DefragJoinsSmallPieces) {
  TDataHolder data;
  for (const char* part : {"ab", "", "cdefgh", "i", "jk", "", "lmnopq"}) AppendBytes(data.Get(), part);
  const std::string all = Content(data.Get());
  // The exact split is left open; the test requires only that each piece holds at least 4 bytes
  // and the content stays the same.
  data->Defrag(4);
  EXPECT_EQ(Content(data.Get()), all);
  for (Integer used : UsedBytes(data.Get())) EXPECT_GE(used, 4);
  // A minimum of 0 joins everything into one piece, 2 + 6 + 1 + 2 + 6 = 17 bytes.
  data->Defrag(0);
  EXPECT_EQ(UsedBytes(data.Get()), (std::vector<Integer>{17}));
  EXPECT_EQ(Content(data.Get()), all);
  // A minimum beyond the size is the size.
  AppendBytes(data.Get(), "rs");
  data->Defrag(1000);
  EXPECT_EQ(UsedBytes(data.Get()), (std::vector<Integer>{19}));
}

TEST(NxMemDataBlobs, CopyToHandsThePiecesOver) {
  TDataHolder source;
  TDataHolder dest;
  AppendBytes(source.Get(), "one ");
  AppendBytes(source.Get(), "two");
  PPieceHeader original = source->GetFirstPiece();
  AppendBytes(dest.Get(), "old");
  // The destination loses "old" and receives the very pieces of the source, while the source is
  // left with a joined copy of 7 bytes. A piece pointer taken from the source earlier therefore
  // belongs to the destination's chain afterwards.
  source->CopyTo(dest.Get());
  EXPECT_EQ(dest->GetFirstPiece(), original);
  EXPECT_EQ(Content(dest.Get()), "one two");
  EXPECT_EQ(UsedBytes(source.Get()), (std::vector<Integer>{7}));
  EXPECT_EQ(Content(source.Get()), "one two");
  // The handed-over pieces are the destination's own now.
  dest->DeletePiece(original);
  dest->FreePiece(original);
  EXPECT_EQ(Content(dest.Get()), "two");
}

// Line breaks, with the piece boundaries marked by "|".
struct TLineBreakCase {
  const char* Input;
  const char* Added;
  const char* Removed;
};

// Each bar ends a piece, and an empty text still makes one empty piece. Widening goes character by
// character, which suits the plain ASCII of these cases.
void FillPieces(TNxBlobData* data, std::string_view text, bool unicode) {
  for (size_t start = 0;;) {
    const size_t end = text.find('|', start);
    // At the last part the end is npos; substr limits the resulting huge count to what is left of
    // the text.
    const std::string_view part = text.substr(start, end - start);
    if (unicode) {
      AppendUnits(data, std::u16string(part.begin(), part.end()));
    } else {
      AppendBytes(data, part);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

std::string Plain(const char* text) {
  std::string s(text);
  std::erase(s, '|');
  return s;
}

TEST(NxMemDataBlobs, LineBreaksConvertAcrossPieces) {
  // The third case cuts a CR LF pair in two, and it must still count as one pair. In the fifth,
  // lone carriage returns stay, and removal takes only the one directly before the line feed,
  // turning "\r\r\n" into "\r\n".
  const TLineBreakCase cases[] = {
      {"a\nb\r\nc", "a\r\nb\r\nc", "a\nb\nc"},
      {"ab\n|cd", "ab\r\ncd", "ab\ncd"},
      {"ab\r|\ncd", "ab\r\ncd", "ab\ncd"},
      {"\n\n|\r", "\r\n\r\n\r\n", "\n\n\r"},
      {"x\ry\r\r\n", "x\ry\r\r\n", "x\ry\r\n"},
      {"", "", ""},
  };
  for (bool unicode : {false, true}) {
    for (const TLineBreakCase& c : cases) {
      std::string added = c.Added;
      // A carriage return that ends UTF-16 content stays alone.
      if (unicode && std::string_view(c.Input).ends_with('\r')) added = "\r\n\r\n\r";
      TDataHolder data;
      FillPieces(data.Get(), c.Input, unicode);
      if (unicode) {
        data->AddCarriageReturnsUnicode();
        EXPECT_EQ(Units(data.Get()), std::u16string(added.begin(), added.end())) << c.Input;
      } else {
        data->AddCarriageReturnsString();
        EXPECT_EQ(Content(data.Get()), added) << c.Input;
      }
      // Removal starts from a fresh chain with the same boundaries, not from the result of adding.
      TDataHolder back;
      FillPieces(back.Get(), c.Input, unicode);
      const std::string removed = c.Removed;
      if (unicode) {
        back->RemoveCarriageReturnsUnicode();
        EXPECT_EQ(Units(back.Get()), std::u16string(removed.begin(), removed.end())) << c.Input;
      } else {
        back->RemoveCarriageReturnsString();
        EXPECT_EQ(Content(back.Get()), removed) << c.Input;
      }
    }
  }
  // Adding then removing gives the lone line feeds back.
  TDataHolder data;
  FillPieces(data.Get(), "a\nb\r\nc", false);
  data->AddCarriageReturnsString();
  data->RemoveCarriageReturnsString();
  // The pair that was already in the input comes back as a lone line feed as well, so the two
  // calls together do not restore the input.
  EXPECT_EQ(Content(data.Get()), "a\nb\nc");
}

TEST(NxMemDataBlobs, NewLinePiecesNeverSplitAPair) {
  TDataHolder data;
  // Ten line breaks take 20 bytes and "abc" brings them to 23, so with full pieces of 8 the next
  // carriage return would be the last byte of the third piece. That piece has to end one byte
  // early.
  data->SetPieceSize(8);
  const std::string text = Plain("\n\n\n\n\n\n\n\n\n\nabc\n\n\nd");
  AppendBytes(data.Get(), text);
  data->AddCarriageReturnsString();
  std::string expected;
  for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(Content(data.Get()), expected);
  for (PPieceHeader piece = data->GetFirstPiece(); piece; piece = piece->GetNext()) {
    EXPECT_LE(piece->GetSize(), 8);
    // Looking at the last used byte relies on the conversion leaving no empty piece in the chain.
    EXPECT_NE(piece->Data()[piece->GetUsed() - 1], '\r');
  }
  data->RemoveCarriageReturnsString();
  EXPECT_EQ(Content(data.Get()), text);
  for (PPieceHeader piece = data->GetFirstPiece(); piece; piece = piece->GetNext()) EXPECT_LE(piece->GetSize(), 8);
}

TEST(NxMemDataBlobs, SizesAndPositionsInTheOtherWidth) {
  // UTF-16 content "aé€😀b" in two pieces, the pair of the emoji whole in the second.
  TDataHolder wide;
  AppendUnits(wide.Get(), u"a\u00e9");
  AppendUnits(wide.Get(), u"\u20ac\U0001F600b");
  // UTF-8: 1 + 2 + 3 + 4 + 1 bytes.
  EXPECT_EQ(wide->GetSizeAnsi(), 11u);
  struct Case {
    // Position is given in the other width, Offset is where the same character starts in the
    // stored bytes.
    Cardinal Position, Offset;
  };
  // Position 3 lies behind "a" and "é", 1 + 2 bytes in UTF-8, which are two units and so 4 bytes
  // in the stored UTF-16.
  for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{3, 4}, Case{6, 6}, Case{10, 10}, Case{11, 12}})
    EXPECT_EQ(wide->TranslatePositionToAnsi(c.Position), c.Offset) << c.Position;
  // Positions 2, 4 and 8 fall inside a character, and 12 is past the 11 bytes of the whole text.
  for (Cardinal inside : {2u, 4u, 8u, 12u})
    EXPECT_EQ(MessageOf([&] { wide->TranslatePositionToAnsi(inside); }), u"Invalid BLOB position") << inside;

  // The same text as UTF-8 in two pieces.
  TDataHolder narrow;
  AppendBytes(narrow.Get(), "a\xc3\xa9\xe2\x82\xac");
  AppendBytes(narrow.Get(), "\xf0\x9f\x98\x80" "b");
  EXPECT_EQ(narrow->GetSizeUni(), 12u);
  for (const Case& c : {Case{0, 0}, Case{2, 1}, Case{4, 3}, Case{6, 6}, Case{10, 10}, Case{12, 11}})
    EXPECT_EQ(narrow->TranslatePositionToUni(c.Position), c.Offset) << c.Position;
  // Odd positions would split a UTF-16 unit, and 14 is beyond the size of 12.
  for (Cardinal bad : {1u, 3u, 14u})
    EXPECT_EQ(MessageOf([&] { narrow->TranslatePositionToUni(bad); }), u"Invalid BLOB position") << bad;

  // Each piece is converted on its own: a character cut by a piece boundary counts twice.
  TDataHolder cut;
  AppendBytes(cut.Get(), "\xe2\x82");
  AppendBytes(cut.Get(), "\xac");
  // In one piece this character would take 2 bytes of UTF-16. Chains whose sizes are asked for
  // should therefore break between characters.
  EXPECT_EQ(cut->GetSizeUni(), 4u);
}

// A blob released at the end of a test.
template <class T = TBlob> class TBlobHolder {
public:
  explicit TBlobHolder(bool unicode = false) : FBlob(new T(unicode)) {}
  ~TBlobHolder() { FBlob->Release(); }
  TBlobHolder(const TBlobHolder&) = delete;
  TBlobHolder& operator=(const TBlobHolder&) = delete;
  T* operator->() const { return FBlob; }
  T* Get() const { return FBlob; }

private:
  T* FBlob;
};

TEST(NxMemDataBlobs, TextAndByteViews) {
  TBlobHolder<> memo;
  const String text = u"caf\u00e9 \u20ac";
  memo->SetAsWideString(text);
  // A blob that is not Unicode stores UTF-8: three letters, 2 bytes for "é", a space and 3 for the
  // euro sign make 9. The same six characters take 12 bytes in UTF-16.
  EXPECT_EQ(memo->GetSize(), 9u);
  EXPECT_EQ(memo->GetAsWideString(), text);
  EXPECT_EQ(memo->GetAsString(), text);
  const AnsiString utf8("caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(memo->GetAsAnsiString(), utf8);
  EXPECT_EQ(memo->GetSizeUni(), 12u);
  // UTF-8 strings are stored byte for byte; other code pages are converted to UTF-8.
  memo->SetAsAnsiString(utf8);
  EXPECT_EQ(memo->GetAsBytes(), TBytes(utf8.begin(), utf8.end()));
  memo->SetAsAnsiString(AnsiString("caf\xe9", 1252));
  EXPECT_EQ(memo->GetAsWideString(), u"caf\u00e9");

  TBlobHolder<> wide(true);
  wide->SetAsAnsiString(utf8);
  EXPECT_EQ(wide->GetSize(), 12u);
  EXPECT_EQ(wide->GetAsWideString(), text);
  EXPECT_EQ(wide->GetAsAnsiString(), utf8);
  EXPECT_EQ(wide->GetSizeAnsi(), 9u);
  // Each of these sizes is defined only for the opposite kind of blob; asking for the width
  // already stored is an assertion failure.
  EXPECT_THROW(wide->GetSizeUni(), EAssertionFailed);
  EXPECT_THROW(memo->GetSizeAnsi(), EAssertionFailed);

  // Switching the kind re-encodes the content.
  wide->SetIsUnicode(false);
  EXPECT_EQ(wide->GetAsBytes(), TBytes(utf8.begin(), utf8.end()));
  wide->SetIsUnicode(true);
  EXPECT_EQ(wide->GetSize(), 12u);
  EXPECT_EQ(wide->GetAsWideString(), text);
  // An odd byte count reads as a last half character.
  wide->SetAsBytes(TBytes{'a', 0, 'b'});
  // The missing high byte of the last unit counts as 0, so the single byte 'b' reads as the letter
  // b.
  EXPECT_EQ(wide->GetAsWideString(), String(u"ab"));

  wide->Clear();
  EXPECT_TRUE(wide->IsNull());
  // Null and empty differ: Clear makes the blob null, whereas storing zero bytes gives a value
  // that is empty but not null.
  wide->SetAsBytes(TBytes{});
  EXPECT_FALSE(wide->IsNull());
  EXPECT_TRUE(wide->IsEmpty());
}

TEST(NxMemDataBlobs, CachedChangesRollBack) {
  TBlobHolder<> blob;
  blob->SetAsString(u"old");
  // Saving a copy is refused until EnableRollback has been called.
  EXPECT_EQ(MessageOf([&] { blob->SaveToRollback(); }), u"Blob must be in cached mode");
  blob->EnableRollback();
  blob->Write(3, 4, " new");
  EXPECT_TRUE(blob->CanRollback());
  EXPECT_EQ(blob->GetAsString(), u"old new");
  // Later changes keep the first rollback copy.
  blob->Truncate(5);
  // Switches the view to the saved copy without giving up the changed content, which is back when
  // the switch is turned off.
  blob->SetUseRollback(true);
  EXPECT_TRUE(blob->GetUseRollback());
  EXPECT_EQ(blob->GetAsString(), u"old");
  // A clone taken while the old content is shown has to show it too. The caller owns the clone and
  // releases it.
  TBlob* seen = blob->Clone(true);
  EXPECT_EQ(seen->GetAsString(), u"old");
  seen->Release();
  blob->SetUseRollback(false);
  EXPECT_EQ(blob->GetAsString(), u"old n");
  // Throws away "old n", makes the saved copy current again and leaves nothing further to roll
  // back.
  blob->Cancel();
  EXPECT_FALSE(blob->CanRollback());
  EXPECT_EQ(blob->GetAsString(), u"old");

  blob->AddCarriageReturns();
  blob->SetAsString(u"kept");
  blob->Commit();
  EXPECT_FALSE(blob->CanRollback());
  EXPECT_EQ(blob->GetAsString(), u"kept");
  // Commit dropped the saved copy, so this Cancel has nothing to return to and leaves the content
  // alone.
  blob->Cancel();
  EXPECT_EQ(blob->GetAsString(), u"kept");
}

TEST(NxMemDataBlobs, ABlobGoesWhileShowingItsRollbackCopy) {
  // Destroyed, committed or cancelled while the old content is shown: every data object is
  // released once (the sanitizer build checks double releases and leaks).
  for (Integer ending = 0; ending < 3; ++ending) {
    auto* blob = new TBlob;
    blob->SetAsString(u"before");
    blob->EnableRollback();
    blob->SetAsString(u"after");
    blob->SetUseRollback(true);
    if (ending == 1) blob->Commit();
    if (ending == 2) blob->Cancel();
    // In each of the three endings the content on show stays: a Commit made while the old copy is
    // shown keeps "before", not "after".
    EXPECT_EQ(blob->GetAsString(), u"before");
    blob->Release();
  }
}

TEST(NxMemDataBlobs, ClonesShareData) {
  TBlobHolder<> blob(true);
  blob->SetAsString(u"shared");
  TBlob* copy = blob->Clone();
  EXPECT_TRUE(copy->GetIsUnicode());
  // A clone points to the same data object and raises its count instead of copying bytes.
  EXPECT_EQ(copy->GetData(), blob->GetData());
  EXPECT_EQ(blob->GetData()->GetRefCount(), 2);
  // With false as the second argument the clone starts without data, so the count stays at 2 until
  // CloneBlobData attaches it.
  TBlob* empty = blob->Clone(false, false);
  EXPECT_TRUE(empty->IsNull());
  empty->CloneBlobData(copy);
  EXPECT_EQ(empty->GetAsString(), u"shared");
  EXPECT_EQ(blob->GetData()->GetRefCount(), 3);
  copy->Release();
  empty->Release();
  EXPECT_EQ(blob->GetData()->GetRefCount(), 1);

  TBlobHolder<> target;
  // Assign, unlike Clone, fills a data object of the target's own, and it takes over the Unicode
  // setting as well.
  target->Assign(blob.Get());
  EXPECT_TRUE(target->GetIsUnicode());
  EXPECT_NE(target->GetData(), blob->GetData());
  EXPECT_EQ(target->GetAsString(), u"shared");
}

TEST(NxMemDataBlobs, ADestroyedMarkIsRefused) {
  TBlobHolder<> blob;
  blob->SetAsString(u"x");
  char out[1];
  // Read and Write compare this mark with ValidMark before they touch the data, so any other value
  // makes them refuse.
  blob->Test = 0;
  EXPECT_EQ(MessageOf([&] { blob->Read(0, 0, out); }), u"Invalid BLOB");
  EXPECT_EQ(MessageOf([&] { blob->Write(0, 1, "y"); }), u"Invalid BLOB");
  blob->Test = TBlob::ValidMark;
  EXPECT_EQ(blob->Read(0, 0, out), 1u);

  // A reference kept after the blob went is refused without reading its memory.
  auto* gone = new TBlob;
  const Variant ref = gone->ToVariant();
  EXPECT_EQ(TSharedObject::FromVariant(ref), gone);
  // The Variant does not count as a reference, so this release destroys the blob while ref still
  // names it.
  gone->Release();
  EXPECT_EQ(MessageOf([&] { TSharedObject::FromVariant(ref); }), u"Invalid SharedObject");
}

TEST(NxMemDataBlobs, StreamsAndFiles) {
  TBlobHolder<> blob;
  // Pieces of 7 bytes spread the 100 bytes over many pieces, so loading and saving both have to
  // walk the chain.
  blob->SetPieceSize(7);
  std::string content;
  for (Integer i = 0; i < 100; ++i) content += static_cast<char>('A' + i % 26);
  TMemoryStream source;
  source.WriteBuffer(content.data(), static_cast<Int64>(content.size()));
  // The stream stands at its end after the write, so getting all 100 bytes shows that loading
  // starts from the beginning.
  blob->LoadFromStream(&source);
  EXPECT_EQ(blob->GetSize(), 100u);
  EXPECT_EQ(blob->GetAsAnsiString(), AnsiString(content));
  TMemoryStream dest;
  dest.WriteBuffer("stale bytes that go", 19);
  // Saving replaces what the stream held: the size is 100 afterwards, not 119.
  blob->SaveToStream(&dest);
  EXPECT_EQ(dest.GetSize(), 100);

  const std::filesystem::path path = std::filesystem::temp_directory_path() / "NxMemDataBlobsTest.bin";
  blob->SaveToFile(String(path.string()));
  TBlobHolder<> loaded;
  loaded->LoadFromFile(String(path.string()));
  std::filesystem::remove(path);
  EXPECT_EQ(loaded->GetAsAnsiString(), AnsiString(content));
  TMemoryStream none;
  // An empty stream makes the blob null, unlike SetAsBytes with no bytes, which leaves an empty
  // value.
  loaded->LoadFromStream(&none);
  EXPECT_TRUE(loaded->IsNull());
}

}  // namespace
