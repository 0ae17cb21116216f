// The buffered web handler over a scripted source: lines across reads, the read buffer's growth
// and its limit, reads through and around the buffer, write coalescing at its thresholds, and
// the reference count.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "ExceptionMessage.h"
#include "NxCLRClasses.h"
#include "NxVio.h"
#include "PlStreams.h"

namespace {

// A source that hands out its chunks one per read (cut to the room given) and records what was
// asked and written. With `endless`, every read is filled with 'x'.
class TFakeSource : public TNxWebHandler {
  PL_CLASS(TFakeSource, TNxWebHandler)
public:
  explicit TFakeSource(std::deque<std::string> chunks = {}, bool* freed = nullptr)
      : Chunks(std::move(chunks)), FFreed(freed) {}

  Integer DirectWrite(const Byte* buffer, Integer offset, Integer count) override {
    Writes.push_back(count);
    Written.append(reinterpret_cast<const char*>(buffer + offset), static_cast<std::size_t>(count));
    return count;
  }
  bool IsValid() override { return Valid; }
  void RaiseLastError() override { throw SocketException(u"the source failed"); }
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    Asked.push_back(count);
    if (Endless) {
      std::fill(buffer + offset, buffer + offset + count, Byte('x'));
      Delivered += count;
      return count;
    }
    if (Chunks.empty()) return 0;
    std::string& chunk = Chunks.front();
    const Integer n = std::min<Integer>(count, static_cast<Integer>(chunk.size()));
    std::copy(chunk.begin(), chunk.begin() + n, buffer + offset);
    chunk.erase(0, static_cast<std::size_t>(n));
    if (chunk.empty()) Chunks.pop_front();
    Delivered += n;
    return n;
  }

  std::deque<std::string> Chunks;
  std::vector<Integer> Asked;
  std::vector<Integer> Writes;
  std::string Written;
  Int64 Delivered = 0;
  bool Valid = true;
  bool Endless = false;

protected:
  ~TFakeSource() override {
    if (FFreed) *FFreed = true;
  }

private:
  bool* FFreed;
};

// Holds the creator's reference for a test.
struct Source {
  explicit Source(std::deque<std::string> chunks = {}) : p(new TFakeSource(std::move(chunks))) {}
  ~Source() { p->Release(); }
  TFakeSource* operator->() const { return p; }
  TFakeSource* p;
};

std::string ReadString(TNxWebHandler* handler, Integer count) {
  std::string text(static_cast<std::size_t>(count), '\0');
  const Integer n = handler->Read(reinterpret_cast<Byte*>(text.data()), 0, count);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

TEST(NxWebHandlerTest, ReadLineFindsCrLfAcrossReads) {
  struct Case {
    const char* name;
    std::deque<std::string> chunks;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"one line", {"abc\r\n"}, {"abc"}},
      {"split anywhere", {"ab", "c\r", "\nnext\r", "\n"}, {"abc", "next"}},
      {"lone line feeds", {"a\nb\n", "\r\n"}, {"a\nb\n"}},
      {"a lone carriage return", {"a\rb\r\n"}, {"a\rb"}},
      {"empty lines", {"\r\n\r\nx\r\n"}, {"", "", "x"}},
      {"lines in one read", {"one\r\ntwo\r\nthree\r\n"}, {"one", "two", "three"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source source(c.chunks);
    for (const std::string& line : c.lines) EXPECT_EQ(source->ReadLine(), String(line));
    EXPECT_EQ(source->GetBufferedCount(), 0);
  }
  // The bytes after a line stay for the next read.
  Source rest({"head\r\nbody"});
  EXPECT_EQ(rest->ReadLine(), String(u"head"));
  EXPECT_EQ(ReadString(rest.p, 4), "body");
}

TEST(NxWebHandlerTest, ReadLineFailuresAndEncodings) {
  // The source ends before the line does: its failure is raised.
  Source cut({"no end"});
  EXPECT_EQ(MessageOf([&] { cut->ReadLine(); }), String(u"the source failed"));
  // A channel that is not valid reads nothing.
  Source invalid({"abc\r\n"});
  invalid->Valid = false;
  EXPECT_EQ(invalid->ReadLine(), String());
  EXPECT_TRUE(invalid->Asked.empty());
  // Decoded with the encoding given; the default one without.
  Source utf8({"gr\xC3\xBC\xC3\x9F\r\n"});
  EXPECT_EQ(utf8->ReadLine(Encoding::UTF8(), nullptr), String(u"gr\u00FC\u00DF"));
  // A cancelled token raises after the read.
  Source slow({"part", "ial\r\n"});
  TScCancellationToken token;
  token.Cancel();
  EXPECT_THROW(slow->ReadLine(&token), OperationCanceledException);
}

TEST(NxWebHandlerTest, ReadLineGrowsInStepsUpToItsLimit) {
  Source source;
  source->Endless = true;
  EXPECT_EQ(MessageOf([&] { source->ReadLine(); }), String(u"Read string is too large to process"));
  // The first read fills the first 32768 bytes; each later one the 32768 bytes the buffer grew by.
  ASSERT_FALSE(source->Asked.empty());
  for (const Integer asked : source->Asked) EXPECT_EQ(asked, TNxWebHandler::ReadBufferStep);
  // Raised once more than 3276799 bytes are buffered, not later than one step after.
  EXPECT_GT(source->Delivered, TNxWebHandler::MaxLineBuffer);
  EXPECT_LE(source->Delivered, TNxWebHandler::MaxLineBuffer + 1 + TNxWebHandler::ReadBufferStep);
  // A long line below the limit is read whole.
  const std::string longLine(100000, 'y');
  Source big({longLine + "\r\n"});
  EXPECT_EQ(big->ReadLine().size(), longLine.size());
}

TEST(NxWebHandlerTest, ReadGoesThroughTheBufferOrAroundIt) {
  // A small read fills the buffer with one read of its whole size and serves from it.
  Source small({std::string(5000, 'a')});
  EXPECT_EQ(ReadString(small.p, 10), std::string(10, 'a'));
  EXPECT_EQ(small->Asked, std::vector<Integer>{TNxWebHandler::ReadBufferStep});
  EXPECT_EQ(small->GetBufferedCount(), 4990);
  // What is buffered is delivered first; then at most one read from the source, straight into
  // the caller's buffer for more than 2047 bytes.
  Source large({std::string(100, 'b'), std::string(10000, 'c')});
  EXPECT_EQ(ReadString(large.p, 10), std::string(10, 'b'));
  EXPECT_EQ(ReadString(large.p, 5000), std::string(90, 'b') + std::string(4910, 'c'));
  EXPECT_EQ(large->Asked, (std::vector<Integer>{TNxWebHandler::ReadBufferStep, 4910}));
  // A read of 2047 still goes through the buffer.
  Source edge({std::string(3000, 'd')});
  EXPECT_EQ(ReadString(edge.p, 2047).size(), 2047u);
  EXPECT_EQ(edge->Asked, std::vector<Integer>{TNxWebHandler::ReadBufferStep});
  // The end of the source: fewer bytes, no error.
  Source ended({"xyz"});
  EXPECT_EQ(ReadString(ended.p, 10), "xyz");
  EXPECT_EQ(ReadString(ended.p, 10), "");
  // A nil buffer discards what it would have received.
  Source discard({"0123456789"});
  EXPECT_EQ(discard->Read(nullptr, 0, 4), 4);
  EXPECT_EQ(ReadString(discard.p, 6), "456789");
  // Into a stream.
  Source toStream({"stream data"});
  TBytesStream stream;
  EXPECT_EQ(toStream->Read(&stream, 6), 6);
  EXPECT_EQ(stream.GetSize(), 6);
}

TEST(NxWebHandlerTest, CheckForDataOnSourceGrowsWhenTheNeedDoesNotFit) {
  Source source({std::string(50000, 'e')});
  // 40000 bytes do not fit after an empty 32768-byte buffer: it grows by one step first.
  EXPECT_EQ(source->CheckForDataOnSource(40000, -1), 50000);
  EXPECT_EQ(source->Asked, std::vector<Integer>{2 * TNxWebHandler::ReadBufferStep});
  // Enough buffered: no read.
  EXPECT_EQ(source->CheckForDataOnSource(100, -1), 50000);
  EXPECT_EQ(source->Asked.size(), 1u);
  // With a time limit the base's wait says whether bytes are buffered: none, no read.
  Source empty({"late"});
  EXPECT_EQ(empty->CheckForDataOnSource(2, 0), 0);
  EXPECT_TRUE(empty->Asked.empty());
  // Consuming past the first 32767 bytes moves the rest to the front: the next growth check
  // sees the room at the end again.
  EXPECT_EQ(source->Read(nullptr, 0, 40000), 40000);
  EXPECT_EQ(source->GetBufferedCount(), 10000);
  source->Chunks.push_back(std::string(10, 'f'));
  EXPECT_EQ(source->CheckForDataOnSource(10001, -1), 10010);
  EXPECT_EQ(source->Asked.back(), 2 * TNxWebHandler::ReadBufferStep - 10000);
  // ClearBuffer forgets everything and starts from the first size.
  source->ClearBuffer();
  EXPECT_EQ(source->GetBufferedCount(), 0);
  source->Chunks.push_back("g");
  EXPECT_EQ(ReadString(source.p, 1), "g");
  EXPECT_EQ(source->Asked.back(), TNxWebHandler::ReadBufferStep);
}

TEST(NxWebHandlerTest, WriteCoalescingThresholds) {
  struct Case {
    const char* name;
    bool buffering;
    std::vector<Integer> writes;
    std::vector<Integer> sentBeforeEnd;
    std::vector<Integer> sentAtEnd;
  };
  const Case cases[] = {
      {"not buffering", false, {10, 20000}, {10, 20000}, {}},
      {"small writes wait", true, {10, 10, 10}, {}, {30}},
      {"a large write with an empty buffer goes at once", true, {20000}, {20000}, {}},
      {"16384 with an empty buffer goes at once", true, {16384}, {16384}, {}},
      {"16383 waits", true, {16383}, {}, {16383}},
      {"filling the buffer exactly sends it", true, {10, 16374}, {16384}, {}},
      {"a remainder under 14336 is kept", true, {10, 30709}, {16384}, {14335}},
      {"a remainder of 14336 goes directly", true, {10, 30710}, {16384, 14336}, {}},
      {"small writes gather into full sends", true, {6000, 6000, 6000, 6000}, {16384}, {7616}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source source;
    if (c.buffering) source->BeginWriteBuffering();
    std::string expected;
    char fill = 'a';
    for (const Integer count : c.writes) {
      const std::string bytes(static_cast<std::size_t>(count), fill++);
      expected += bytes;
      EXPECT_EQ(source->Write(reinterpret_cast<const Byte*>(bytes.data()), 0, count), count);
    }
    EXPECT_EQ(source->Writes, c.sentBeforeEnd);
    source->EndWriteBuffering();
    std::vector<Integer> all = c.sentBeforeEnd;
    all.insert(all.end(), c.sentAtEnd.begin(), c.sentAtEnd.end());
    EXPECT_EQ(source->Writes, all);
    // Nothing lost, nothing out of order.
    EXPECT_EQ(source->Written, expected);
  }
}

TEST(NxWebHandlerTest, WriteLineEncodesWithItsLineEnd) {
  Source source;
  source->WriteLine(u"GET / HTTP/1.1");
  source->WriteLine(u"gr\u00FC\u00DF", Encoding::UTF8());
  // Longer than the scratch buffer's first size.
  source->WriteLine(String(std::string(20000, 'z')));
  EXPECT_EQ(source->Written, "GET / HTTP/1.1\r\ngr\xC3\xBC\xC3\x9F\r\n" + std::string(20000, 'z') + "\r\n");
  TBytes bytes{1, 2, 3};
  EXPECT_EQ(source->Write(bytes), 3);
}

TEST(NxWebHandlerTest, ReferenceCount) {
  bool freed = false;
  auto* source = new TFakeSource({}, &freed);
  EXPECT_EQ(source->GetRefCount(), 1);
  source->AddRef();
  source->Release();
  EXPECT_FALSE(freed);
  EXPECT_EQ(source->GetRefCount(), 1);
  source->Release();
  EXPECT_TRUE(freed);
  TNxWebHandler::Release(nullptr);  // nothing
}

}  // namespace
