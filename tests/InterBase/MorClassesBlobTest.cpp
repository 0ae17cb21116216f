// TMorBlob: the blob parameter block and the local modes without a server; against the real
// engine segmented and stream blobs, binary and text, deferred sizes, seeks, direct reads and
// writes, Unicode text with surrogate pairs, and the errors of ids and modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "BlobRows.h"
#include "ClientSession.h"
#include "ExceptionMessage.h"
#include "GDSConnectionSetup.h"
#include "MorConsts.h"
#include "MorProps.h"
#include "PlNumText.h"

namespace {

using blob_rows::ExecuteWithId;
using blob_rows::IdValue;
using blob_rows::SelectId;
using fenwa::test::FbMode;
using fenwa::test::fbModeName;

std::vector<Byte> Pattern(std::size_t size) {
  std::vector<Byte> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<Byte>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

std::vector<Byte> LocalContent(TMorBlob& blob) {
  std::vector<Byte> bytes(blob.GetSize());
  if (!bytes.empty()) {
    EXPECT_EQ(blob.Read(0, static_cast<Cardinal>(bytes.size()), bytes.data()), bytes.size());
  }
  return bytes;
}

Integer PieceCount(const TMorBlob& blob) {
  Integer n = 0;
  for (PPieceHeader piece = blob.FirstPiece(); piece != nullptr; piece = piece->GetNext()) ++n;
  return n;
}

TEST(MorBlob, ParameterBlock) {
  struct Case {
    const char* name;
    std::function<void(TMorBlob&)> setup;
    TBytes bpb;
  };
  const std::vector<Case> cases = {
      {"nothing set", [](TMorBlob&) {}, {}},
      {"stream only", [](TMorBlob& b) { b.SetStreamed(true); }, {1, 3, 1, 1}},
      {"text from character set 4",
       [](TMorBlob& b) {
         b.SetSubType(1);
         b.SetCharsetID(4);
       },
       {1, 1, 1, 1, 4, 1, 4}},
      // Every item, in the block's order whatever the order of the settings.
      {"all five",
       [](TMorBlob& b) {
         b.SetStreamed(true);
         b.SetConversionCharsetID(21);
         b.SetCharsetID(4);
         b.SetConversionSubType(1);
         b.SetSubType(0);
       },
       {1, 1, 1, 0, 2, 1, 1, 4, 1, 4, 5, 1, 21, 3, 1, 1}},
      // A negative (user) sub type goes as its low byte.
      {"user sub type", [](TMorBlob& b) { b.SetSubType(-2); }, {1, 1, 1, 0xFE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMorBlob blob(isc_db_handle{0}, isc_tr_handle{0});
    c.setup(blob);
    blob.CreateBPB();
    EXPECT_EQ(blob.GetBPB(), c.bpb);
  }
}

TEST(MorBlob, LocalModesAndClones) {
  TMorBlob blob(nullptr, nullptr, true);
  EXPECT_TRUE(blob.GetCached());
  EXPECT_EQ(blob.GetCharsetID(), -1);
  EXPECT_EQ(blob.GetSize(), 0u);
  blob.SetStreamed(true);
  blob.SetSubType(1);
  blob.SetConversionCharsetID(4);
  blob.SetAsWideString(u"abc");
  // A blob holding pieces cannot leave cached mode; setting the mode it has does nothing.
  blob.SetCached(true);
  EXPECT_EQ(MessageOf([&] { blob.SetCached(false); }), SCannotDisableBlobCache);
  std::unique_ptr<TBlob, void (*)(TBlob*)> clone(blob.CreateClone(), [](TBlob* b) { b->Release(); });
  auto* copy = As<TMorBlob>(clone.get());
  EXPECT_TRUE(copy->GetIsUnicode());
  EXPECT_TRUE(copy->GetStreamed());
  EXPECT_TRUE(copy->GetCached());
  EXPECT_EQ(copy->GetSubType(), 1);
  EXPECT_EQ(copy->GetConversionCharsetID(), 4);
  EXPECT_EQ(copy->GetSize(), 0u);
  // The sub type's mark is not copied: the clone's block names only the target set and stream.
  copy->CreateBPB();
  EXPECT_EQ(copy->GetBPB(), (TBytes{1, 5, 1, 4, 3, 1, 1}));
  // Without pieces the cache can be turned off, and back on without a server blob.
  blob.Clear();
  blob.Truncate(0);
  copy->SetCached(false);
  EXPECT_FALSE(copy->GetCached());
  copy->SetCached(true);
  EXPECT_TRUE(copy->GetCached());
}

TEST(MorBlob, NullBlobAndHalfCharacters) {
  TMorBlob blob(nullptr, nullptr, false);
  blob.SetNeedReadBlob(true);
  EXPECT_EQ(blob.GetSize(), 0u);
  EXPECT_FALSE(blob.GetNeedReadBlob());
  blob.SetNeedReadBlob(true);
  blob.ReadBlob();
  EXPECT_EQ(blob.FirstPiece(), nullptr);
  EXPECT_FALSE(blob.GetNeedReadBlob());
  EXPECT_EQ(MessageOf([&] { blob.AllocBlob(true); }), SCantReadEmptyBlobID);
  // UTF-16 content of an odd byte count is refused before anything reaches a server.
  TMorBlob text(nullptr, nullptr, true);
  const Byte odd[3] = {'a', 0, 'b'};
  text.Write(0, 3, odd);
  EXPECT_EQ(MessageOf([&] { text.WriteBlob(); }), Format(SBlobOddUnicodeSize, {3}));
  EXPECT_EQ(text.GetID(), 0);
  EXPECT_EQ(text.GetSize(), 3u);
}

class MorBlobServerTest : public GDSSessionTest {
protected:
  String Schema() const override {
    return u"CREATE TABLE T (ID INTEGER, B BLOB SUB_TYPE 0 SEGMENT SIZE 4000, M BLOB SUB_TYPE TEXT CHARACTER SET UTF8)";
  }

  // The blob written to the server through TMorBlob and stored in a new row; its id.
  ISC_QUAD Store(const std::string& column, TMorBlob& blob) {
    blob.WriteBlob();
    const ISC_QUAD id = *blob.GetIDPtr();
    ExecuteWithId(Connection, Transaction, "INSERT INTO T (ID, " + column + ") VALUES (" + std::to_string(++Rows) + ", ?)",
                  &id);
    return SelectId(Connection, Transaction, "SELECT " + column + " FROM T WHERE ID = " + std::to_string(Rows));
  }
  // A blob of the table's row as the record set makes it after a fetch: deferred.
  std::unique_ptr<TMorBlob> Fetched(const ISC_QUAD& id, bool unicode = false) {
    auto blob = std::make_unique<TMorBlob>(&Connection, &Transaction, unicode);
    blob->SetID(IdValue(id));
    blob->SetNeedReadBlob(true);
    return blob;
  }

  Integer Rows = 0;
};

TEST_P(MorBlobServerTest, SegmentedAndStreamContentRoundTrips) {
  struct Case {
    const char* name;
    std::size_t size;
    bool streamed;
    const char* column;
  };
  for (const Case& c : {Case{"200 KB segmented binary", 200 * 1024, false, "B"},
                        Case{"200 KB stream binary", 200 * 1024, true, "B"},
                        Case{"1 MB segmented binary", 1024 * 1024, false, "B"},
                        Case{"1 MB stream text bytes", 1024 * 1024, true, "M"}, Case{"empty", 0, false, "B"}}) {
    SCOPED_TRACE(c.name);
    const std::vector<Byte> bytes = c.column[0] == 'M' ? std::vector<Byte>(c.size, 'x') : Pattern(c.size);
    TMorBlob source(&Connection, &Transaction);
    source.SetStreamed(c.streamed);
    if (!bytes.empty()) source.Write(0, static_cast<Cardinal>(bytes.size()), bytes.data());
    const ISC_QUAD id = Store(c.column, source);
    auto blob = Fetched(id);
    blob->SetStreamed(c.streamed);
    // The size of deferred 8-bit content comes from the server, nothing is loaded.
    EXPECT_EQ(blob->GetSize(), bytes.size());
    EXPECT_EQ(blob->FirstPiece(), nullptr);
    EXPECT_EQ(LocalContent(*blob), bytes);
    EXPECT_FALSE(blob->GetNeedReadBlob());
    if (bytes.empty()) continue;
    // Pieces follow the server's largest segment, capped by the piece size.
    EXPECT_LE(blob->GetMaxSegmentSize(), MaxBlobSegment);
    EXPECT_GE(PieceCount(*blob), static_cast<Integer>(bytes.size() / static_cast<std::size_t>(blob->GetPieceSize())));
    EXPECT_TRUE(blob->GetCached());
  }
}

TEST_P(MorBlobServerTest, StreamSeeksAndDirectReads) {
  const std::vector<Byte> bytes = Pattern(300000);
  TMorBlob source(&Connection, &Transaction);
  source.SetStreamed(true);
  source.Write(0, static_cast<Cardinal>(bytes.size()), bytes.data());
  const ISC_QUAD id = Store("B", source);

  TMorBlob blob(&Connection, &Transaction);
  blob.SetCached(false);
  blob.SetStreamed(true);
  blob.SetID(IdValue(id));
  blob.SetNeedReadBlob(true);
  EXPECT_EQ(blob.GetSize(), bytes.size());  // opens the handle
  EXPECT_TRUE(blob.GetStreamed());
  struct Case {
    Cardinal position, count;
  };
  // Backwards and forwards; the last one reads exactly the bytes that remain.
  for (const Case& c : {Case{200000, 70000}, Case{5, 3}, Case{65530, 131072}, Case{299990, 10}}) {
    SCOPED_TRACE(c.position);
    std::vector<Byte> part(c.count);
    EXPECT_EQ(blob.Read(c.position, c.count, part.data()), c.count);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), bytes.begin() + c.position));
  }
  EXPECT_FALSE(blob.GetCached());
  EXPECT_EQ(blob.FirstPiece(), nullptr);
  // An open stream handle keeps stream mode.
  EXPECT_EQ(MessageOf([&] { blob.SetStreamed(false); }), SCannotChangeStreamed);
  // Turning the cache on loads the whole content (rewinding the handle).
  blob.SetCached(true);
  EXPECT_EQ(LocalContent(blob), bytes);
  EXPECT_EQ(blob.GetHandle(), 0u);
}

TEST_P(MorBlobServerTest, SegmentedBlobLeavesStreamModeAndReadsFromItsStart) {
  const std::vector<Byte> bytes = Pattern(100000);
  TMorBlob source(&Connection, &Transaction);
  source.Write(0, static_cast<Cardinal>(bytes.size()), bytes.data());
  const ISC_QUAD id = Store("B", source);

  TMorBlob blob(&Connection, &Transaction);
  blob.SetStreamed(true);
  blob.SetCached(false);
  blob.SetID(IdValue(id));
  blob.CheckInfo();
  EXPECT_FALSE(blob.GetStreamed());
  EXPECT_GT(blob.GetNumSegments(), 1u);
  // A direct read goes on from the handle's place; loading then starts at the blob's start.
  std::vector<Byte> head(1000);
  EXPECT_EQ(blob.Read(0, 1000, head.data()), 1000u);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  blob.SetCached(true);
  EXPECT_EQ(LocalContent(blob), bytes);
}

TEST_P(MorBlobServerTest, DirectWritesOfAnyCount) {
  const std::vector<Byte> bytes = Pattern(200000);
  for (const bool streamed : {false, true}) {
    SCOPED_TRACE(streamed);
    TMorBlob blob(&Connection, &Transaction);
    blob.SetStreamed(streamed);
    blob.SetCached(false);
    blob.PrepareBlob();
    // One call of far more than a segment holds, then a short tail.
    blob.Write(0, 150000, bytes.data());
    blob.Write(150000, 50000, bytes.data() + 150000);
    EXPECT_EQ(blob.FirstPiece(), nullptr);
    blob.CloseBlob();
    const ISC_QUAD written = *blob.GetIDPtr();
    ExecuteWithId(Connection, Transaction, "INSERT INTO T (ID, B) VALUES (" + std::to_string(++Rows) + ", ?)",
                  &written);
    auto back = Fetched(SelectId(Connection, Transaction, "SELECT B FROM T WHERE ID = " + std::to_string(Rows)));
    EXPECT_EQ(LocalContent(*back), bytes);
  }
  // Pieces larger than a segment still go out in segments.
  TMorBlob large(&Connection, &Transaction);
  large.SetPieceSize(300000);
  large.Write(0, static_cast<Cardinal>(bytes.size()), bytes.data());
  EXPECT_EQ(PieceCount(large), 1);
  const ISC_QUAD id = Store("B", large);
  auto back = Fetched(id);
  back->SetPieceSize(300000);
  EXPECT_EQ(LocalContent(*back), bytes);
  EXPECT_LE(back->GetMaxSegmentSize(), MaxBlobSegment);
  // A blob never prepared keeps what is written locally, whatever its mode.
  TMorBlob local(&Connection, &Transaction);
  local.SetCached(false);
  local.Write(0, 4, "abcd");
  EXPECT_TRUE(local.GetCached());
  EXPECT_TRUE(local.GetForceCachedMode());
  EXPECT_EQ(local.GetSize(), 4u);
}

TEST_P(MorBlobServerTest, UnicodeMemoWithSurrogatePairs) {
  // Pairs on every side of the chunk boundary of the write (a third of the piece size).
  const std::size_t chunk = static_cast<std::size_t>(DefaultPieceSize) / 3;
  String text;
  for (std::size_t i = 0; i + 1 < chunk; ++i) text += static_cast<char16_t>(u'a' + i % 26);
  for (Integer i = 0; i < 12000; ++i) text += i % 3 == 0 ? String(u"\U0001F600") : String(u"\u00e9\U00010348");
  text += u"end";
  ASSERT_GT(text.size(), 2 * chunk);
  TMorBlob source(&Connection, &Transaction, true);
  source.SetAsWideString(text);
  const ISC_QUAD id = Store("M", source);

  auto blob = Fetched(id, true);
  // The UTF-16 size is known only after decoding: the content loads.
  EXPECT_EQ(blob->GetSize(), text.size() * 2);
  EXPECT_FALSE(blob->GetNeedReadBlob());
  EXPECT_EQ(blob->GetAsWideString(), text);
  // The server holds whole characters: its character length counts each pair once.
  const std::vector<std::vector<Variant>> rows = SelectRows(
      &Connection, &Transaction, u"SELECT CHAR_LENGTH(M) FROM T WHERE ID = " + IntToStr(Rows), {});
  Integer pairs = 0;
  for (const char16_t unit : text) pairs += unit >= 0xD800 && unit <= 0xDBFF ? 1 : 0;
  EXPECT_EQ(rows.at(0).at(0).AsInt64(), static_cast<Int64>(text.size()) - pairs);
  // 8-bit size of the text in UTF-8.
  EXPECT_EQ(blob->GetSizeAnsi(), text.ToUtf8().size());
}

TEST_P(MorBlobServerTest, UnicodeTextInTheConnectionsCodePage) {
  Transaction.ExecuteImmediate(u"CREATE TABLE W (ID INTEGER, M BLOB SUB_TYPE TEXT CHARACTER SET WIN1252)");
  Transaction.Commit();
  TGDSConnection latin;
  SetUpConnection(latin, scratch());
  latin.SetProp(piCharset, String(u"WIN1252"));
  latin.Connect(String());
  TGDSTransaction transaction;
  transaction.AddConnection(&latin);
  transaction.StartTransaction();
  const String text = u"Gr\u00fc\u00dfe \u20ac5";
  TMorBlob source(&latin, &transaction, true);
  source.SetAsWideString(text);
  source.WriteBlob();
  const ISC_QUAD id = *source.GetIDPtr();
  ExecuteWithId(latin, transaction, "INSERT INTO W (ID, M) VALUES (1, ?)", &id);
  const ISC_QUAD stored = SelectId(latin, transaction, "SELECT M FROM W WHERE ID = 1");
  // Written in the code page and read back the same way: one byte a character on the server.
  TMorBlob back(&latin, &transaction, true);
  back.SetID(IdValue(stored));
  back.SetNeedReadBlob(true);
  EXPECT_EQ(back.GetAsWideString(), text);
  TMorBlob bytes(&latin, &transaction, false);
  bytes.SetID(IdValue(stored));
  bytes.ReadBlob();
  EXPECT_EQ(bytes.GetSize(), text.size());
  transaction.Commit();
  latin.Disconnect();
  Transaction.StartTransaction();
}

TEST_P(MorBlobServerTest, IdsAndHandles) {
  TMorBlob empty(&Connection, &Transaction);
  EXPECT_EQ(MessageOf([&] { empty.AllocBlob(true); }), SCantReadEmptyBlobID);
  // An id the server does not know is the server's error.
  TMorBlob unknown(&Connection, &Transaction);
  unknown.SetID(0x0000123400005678LL);
  const EMorError error = MorErrorOf([&] { unknown.ReadBlob(); });
  EXPECT_EQ(error.GetErrorNumber(), isc_bad_segstr_id);

  TMorBlob source(&Connection, &Transaction);
  source.Write(0, 5, "hello");
  const ISC_QUAD id = Store("B", source);
  // SetID closes the handle this blob opened.
  TMorBlob own(&Connection, &Transaction);
  own.SetID(IdValue(id));
  own.AllocBlob(true);
  EXPECT_NE(own.GetHandle(), 0u);
  own.SetID(IdValue(id));
  EXPECT_EQ(own.GetHandle(), 0u);
  // A handle given from outside is never closed by the blob.
  TGDS& gds = *Connection.GetGDS();
  ISC_STATUS_ARRAY status{};
  isc_blob_handle outside = 0;
  ISC_QUAD cell = id;
  gds.CheckStatus(gds.isc_open_blob2(status, Connection.GetDatabaseHandleCell(), Transaction.GetTransactionHandleCell(),
                                     &outside, &cell, 0, nullptr),
                  status);
  {
    TMorBlob borrowed(&Connection, &Transaction);
    borrowed.SetHandle(outside);
    borrowed.SetID(0);
    borrowed.SetHandle(outside);
  }
  char segment[8] = {};
  unsigned short actual = 0;
  EXPECT_EQ(gds.isc_get_segment(status, &outside, &actual, sizeof segment, segment), 0);
  EXPECT_EQ(std::string(segment, actual), "hello");
  gds.CheckStatus(gds.isc_close_blob(status, &outside), status);
}

INSTANTIATE_TEST_SUITE_P(Modes, MorBlobServerTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
