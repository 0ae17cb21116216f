#include "NxDataBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "PlExceptions.h"

namespace {

TBytes Sequence(Integer count, Byte first = 0) {
  TBytes bytes(static_cast<std::size_t>(count));
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

void ExpectNotEnoughData(TDataBuffer& buffer, TBytes& data, Integer count) {
  try {
    buffer.Read(data, 0, count);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassType().ClassName(), "Exception");
    EXPECT_EQ(e.GetMessage(), "There is not enough data to read");
  }
}

TEST(TDataBuffer, EmptyNewAndCleared) {
  TDataBuffer buffer(4);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(buffer.GetDataLength(), 0);
    EXPECT_EQ(buffer.SearchFromIndex(0, 0), -1);
    TBytes data(1, 0xAA);
    buffer.Read(data, 0, 0);
    buffer.Read(data, 0, -3);
    EXPECT_EQ(data[0], 0xAA);
    ExpectNotEnoughData(buffer, data, 1);
    buffer.Write(Sequence(10), 0, 10);
    buffer.Clear();
  }
}

TEST(TDataBuffer, RefusesChunkSizeBelowOneAndNegativeIndex) {
  EXPECT_THROW(TDataBuffer(0), EArgumentOutOfRangeException);
  TDataBuffer buffer(4);
  EXPECT_THROW(buffer.SearchFromIndex(0, -1), EArgumentOutOfRangeException);
}

TEST(TDataBuffer, FullChunkIsGivenBackAsReadingPassesItsEnd) {
  TDataBuffer buffer(4);
  buffer.Write(Sequence(4), 0, 4);
  EXPECT_EQ(buffer.GetDataLength(), 4);
  // The full chunk plus an empty write chunk: nothing of the write chunk is readable yet.
  EXPECT_EQ(buffer.SearchFromIndex(3, 0), 3);
  TBytes data(4);
  buffer.Read(data, 0, 4);
  EXPECT_EQ(data, Sequence(4));
  EXPECT_EQ(buffer.GetDataLength(), 0);
  // One chunk is left: reading caught up with writing at offset 0 of the new write chunk.
  buffer.Write(Sequence(3, 10), 0, 3);
  EXPECT_EQ(buffer.GetDataLength(), 3);
  buffer.Read(data, 1, 3);
  EXPECT_EQ(data, (TBytes{0, 10, 11, 12}));
}

TEST(TDataBuffer, ShortReadStoresWhatIsThereThenRaises) {
  TDataBuffer buffer(4);
  buffer.Write(Sequence(5, 1), 0, 5);
  TBytes data(10);
  ExpectNotEnoughData(buffer, data, 10);
  EXPECT_EQ(data, (TBytes{1, 2, 3, 4, 5, 0, 0, 0, 0, 0}));
  EXPECT_EQ(buffer.GetDataLength(), 0);
  buffer.Write(Sequence(2, 7), 0, 2);
  buffer.Read(data, 0, 2);
  EXPECT_EQ(data[0], 7);
  EXPECT_EQ(data[1], 8);
}

TEST(TDataBuffer, InterleavedReadsAndWritesKeepOrder) {
  const TBytes source = Sequence(250);
  TDataBuffer buffer(7);
  TBytes result(source.size());
  Integer written = 0, read = 0;
  const Integer writes[] = {1, 13, 7, 0, 29, 6};
  const Integer reads[] = {3, 8, 0, 11, 5};
  for (int step = 0; written < 250 || read < 250; ++step) {
    const Integer w = std::min(writes[step % 6], 250 - written);
    buffer.Write(source, written, w);
    written += w;
    const Integer r = std::min(reads[step % 5], written - read);
    buffer.Read(result, read, r);
    read += r;
    ASSERT_EQ(buffer.GetDataLength(), written - read);
  }
  EXPECT_EQ(result, source);
}

TEST(TDataBuffer, SearchCountsFromTheHeadAcrossChunks) {
  TDataBuffer buffer(4);
  // Bytes 10..21 in three chunks; two of them read, so the head is offset 2 of the read chunk.
  buffer.Write(Sequence(12, 10), 0, 12);
  TBytes data(2);
  buffer.Read(data, 0, 2);
  struct Case {
    Byte value;
    Integer index;
    Integer expected;
  };
  const Case cases[] = {
      {12, 0, 0},   // at the head
      {12, 1, -1},  // the head is skipped by index 1
      {13, 1, 1},
      {14, 0, 2},   // first byte of the second chunk
      {17, 2, 5},   // last byte of the second chunk
      {18, 6, 6},   // first byte of the third chunk
      {21, 9, 9},   // last written byte
      {21, 10, -1},  // index equal to DataLength
      {21, 500, -1},
      {10, 0, -1},  // consumed bytes are not found
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buffer.SearchFromIndex(c.value, c.index), c.expected) << int(c.value) << " from " << c.index;
  }
  EXPECT_EQ(buffer.GetDataLength(), 10);
}

TEST(TDataBuffer, SearchIgnoresStaleBytesBehindTheWritePosition) {
  TDataBuffer buffer(8);
  buffer.Write(TBytes{1, 2, 3, 4, 5}, 0, 5);
  TBytes data(5);
  buffer.Read(data, 0, 5);
  buffer.Write(TBytes{9}, 0, 1);  // writes go on behind the old bytes of the same chunk
  EXPECT_EQ(buffer.SearchFromIndex(9, 0), 0);
  EXPECT_EQ(buffer.SearchFromIndex(1, 0), -1);
  buffer.Clear();
  buffer.Write(TBytes{7, 7}, 0, 2);
  buffer.Read(data, 0, 2);
  EXPECT_EQ(buffer.SearchFromIndex(7, 0), -1);
}

}  // namespace
