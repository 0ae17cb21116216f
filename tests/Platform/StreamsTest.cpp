/*
 * Exercises the streams of PlStreams.h over memory, byte arrays, files and raw descriptors. Small
 * helpers build byte patterns, capture exception messages and reach the disk through stdio, so
 * file results are checked by other means than the streams themselves. The file tests create a
 * TempFolder before their streams, so the streams are closed before the folder is removed. Many
 * streams live in inner blocks because their destructors have to run, closing the file and
 * releasing its lock, before the next step looks at it. The buffered stream is checked by running
 * random operations on it and on a memory stream side by side.
 */
#include "PlStreams.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "PlExceptions.h"

namespace {

// Rewinds first, so the result does not depend on where the stream stands, and leaves the position
// at the end. A test that goes on writing has to set the position again if it wants another place.
// ReadBuffer raises if fewer bytes arrive than GetSize announced.
TBytes Content(TStream& stream) {
  TBytes bytes(static_cast<std::size_t>(stream.GetSize()));
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
  return bytes;
}

// The term i / 251 keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 256 * 7
// + 1 = 1793, which is 1 as a byte. A block copied twice or to the wrong place therefore shows up
// in a comparison.
TBytes Pattern(std::size_t size) {
  TBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<Byte>(i * 7 + i / 251);
  return bytes;
}

// E cannot be deduced and has to be named by the caller. Only E and its descendants are caught;
// another exception leaves the function and fails the test. If nothing is raised, the failure is
// recorded and an empty string returned, so the calling test carries on.
template <class E> std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e.GetMessage().ToUtf8();
  }
  ADD_FAILURE() << "nothing raised";
  return {};
}

// A scratch folder, removed with everything in it.
class TempFolder {
public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plstreams-XXXXXX").string();
    // mkdtemp writes the final name over the six X characters, so it needs the string's own
    // writable buffer.
    FPath = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(FPath); }
  // An empty name gives the folder itself with a trailing separator; the open-error test uses this
  // to try a directory as a file.
  std::string Path(const std::string& name) const { return (FPath / name).string(); }

private:
  std::filesystem::path FPath;
};

// Plain stdio, independent of the streams under test.
std::string ReadFile(const std::string& path) {
  std::string text;
  // A file that cannot be opened gives the same empty string as an empty file, so the tests
  // compare only with non-empty text.
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof(buffer), f)) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // ASSERT_TRUE needs a void function and returns from this one only; the calling test continues
  // after the failure.
  ASSERT_TRUE(f);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Hands out at most one byte per Read and accepts at most `limit` bytes in all, as a pipe or a
// full device would.
class TTrickleStream : public TStream {
public:
  explicit TTrickleStream(Int64 limit) : FLimit(limit) {}
  // Counts of zero and below pass through unchanged; only larger ones are cut to one byte.
  Integer Read(void* buffer, Integer count) override { return FData.Read(buffer, std::min(count, 1)); }
  Integer Write(const void* buffer, Integer count) override {
    // The room left shrinks as data arrives: with a limit of 4 and 4 bytes stored, min(1, 0)
    // accepts nothing. The result never exceeds count, so the cast back to Integer fits.
    const auto n = static_cast<Integer>(std::min<Int64>(count, FLimit - FData.GetSize()));
    return FData.Write(buffer, n);
  }
  Int64 Seek(Int64 offset, TSeekOrigin origin) override { return FData.Seek(offset, origin); }

private:
  // Holds both the bytes and the position; the class around it only reduces the counts.
  TMemoryStream FData;
  Int64 FLimit;
};

TEST(Stream, BufferTransfersRaiseOnlyWhenShort) {
  TTrickleStream stream(4);
  stream.WriteBuffer("abcd", 4);
  stream.SetPosition(0);
  // The fifth byte stays zero and ends the string for EXPECT_STREQ.
  char text[5] = {};
  stream.ReadBuffer(text, 4);  // four reads of one byte each
  EXPECT_STREQ(text, "abcd");

  // The stream now stands at its end and is also full, so both transfers move nothing and raise.
  // The messages carry no system cause here, unlike those of a file stream in
  // AccessModeLimitsTransfers.
  EXPECT_EQ(MessageOf<EReadError>([&] { stream.ReadBuffer(text, 1); }), "Stream read error");
  EXPECT_EQ(MessageOf<EWriteError>([&] { stream.WriteBuffer("e", 1); }), "Stream write error");
  EXPECT_THROW(stream.ReadBuffer(text, -1), EReadError);
  // A count of zero is complete at once, so it raises nothing even at the end of a full stream.
  stream.ReadBuffer(text, 0);
  stream.WriteBuffer(text, 0);
}

TEST(Stream, TypedDataIsLittleEndian) {
  TMemoryStream stream;
  EXPECT_EQ(stream.WriteData(Word(0x0102)), 2);
  EXPECT_EQ(stream.WriteData(Integer(-2)), 4);
  // 0x0102 is stored low byte first as 02 01, and -2, which is 0xFFFFFFFE, as FE FF FF FF.
  EXPECT_EQ(Content(stream), (TBytes{0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF}));
  // Skips the two bytes of the Word to reach the Integer.
  stream.SetPosition(2);
  Integer value = 0;
  EXPECT_EQ(stream.ReadData(value), 4);
  EXPECT_EQ(value, -2);
  EXPECT_EQ(stream.ReadData(value), 0);  // at the end: nothing read, no exception
}

TEST(MemoryStream, ReadingPastTheEndGivesFewerBytes) {
  TMemoryStream stream;
  stream.WriteBuffer("hello", 5);
  char buffer[8] = {};
  stream.SetPosition(3);
  EXPECT_EQ(stream.Read(buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "lo");
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  // A position beyond the end is allowed; reading there gives nothing and does not move it back.
  stream.SetPosition(100);
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  EXPECT_EQ(stream.GetPosition(), 100);
}

TEST(MemoryStream, SeekOrigins) {
  TMemoryStream stream;
  stream.SetSize(10);
  // The rows depend on their order, since soCurrent starts where the row before stopped: 4, then 4
  // + 3 = 7, then 7 - 2 = 5. With soEnd the offset is added to the size of 10, so 5 gives 15,
  // beyond the end.
  struct {
    Int64 offset;
    TSeekOrigin origin;
    Int64 expected;
  } cases[] = {{4, soBeginning, 4}, {3, soCurrent, 7}, {-2, soCurrent, 5},
               {-3, soEnd, 7},       {5, soEnd, 15},    {0, soBeginning, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(stream.Seek(c.offset, c.origin), c.expected) << c.offset << " from " << int(c.origin);
  }
  EXPECT_EQ(stream.GetSize(), 10);  // seeking never changes the size
}

TEST(MemoryStream, WritingPastTheEndZeroFillsTheGap) {
  TMemoryStream stream;
  // The filler is 0xFF so that a leftover byte can be told from a zero-filled one.
  const TBytes old(100, 0xFF);
  stream.WriteBuffer(old.data(), 100);
  stream.SetSize(10);  // the block keeps the old bytes beyond the new end
  // Shrinking pulled the position back from 100 to the new end.
  EXPECT_EQ(stream.GetPosition(), 10);
  stream.SetPosition(50);
  stream.WriteBuffer("x", 1);

  const TBytes bytes = Content(stream);
  // One byte at position 50 makes a size of 51. The assertion stops the test here, before the
  // iterators below could run past a shorter array.
  ASSERT_EQ(bytes.size(), 51u);
  EXPECT_EQ(TBytes(bytes.begin(), bytes.begin() + 10), TBytes(10, 0xFF));
  EXPECT_EQ(TBytes(bytes.begin() + 10, bytes.begin() + 50), TBytes(40, 0));
  EXPECT_EQ(bytes[50], 'x');

  stream.SetSize(20);
  // The shrink to 20 dropped the "x" at index 50. Growing to 60 takes that place in again, and it
  // must now read as zero.
  stream.SetSize(60);  // growing zero-fills as well
  const TBytes grown = Content(stream);
  EXPECT_EQ(TBytes(grown.begin() + 20, grown.end()), TBytes(40, 0));
}

TEST(MemoryStream, GrowsAcrossManySmallWritesAndClears) {
  TMemoryStream stream;
  const TBytes data = Pattern(300000);
  // The size is a multiple of 1000, so the last write still finds 1000 bytes behind &data[i].
  for (std::size_t i = 0; i < data.size(); i += 1000) stream.WriteBuffer(&data[i], 1000);
  EXPECT_EQ(Content(stream), data);
  EXPECT_EQ(std::memcmp(stream.GetMemory(), data.data(), data.size()), 0);

  stream.Clear();
  EXPECT_EQ(stream.GetSize(), 0);
  EXPECT_EQ(stream.GetPosition(), 0);
  // Clear gives up the block itself and not just its content.
  EXPECT_EQ(stream.GetMemory(), nullptr);
  EXPECT_THROW(stream.SetSize(-1), EArgumentOutOfRangeException);
}

TEST(MemoryStream, NegativePositionMovesNothing) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  // Setting a negative position raises nothing here. Read and Write then report zero bytes, and
  // WriteBuffer turns that short count into an exception.
  stream.SetPosition(-1);
  char c;
  EXPECT_EQ(stream.Read(&c, 1), 0);
  EXPECT_EQ(stream.Write("z", 1), 0);
  EXPECT_THROW(stream.WriteBuffer("z", 1), EWriteError);
  EXPECT_EQ(Content(stream), (TBytes{'a', 'b', 'c'}));
}

TEST(MemoryStream, CopyFrom) {
  const TBytes data = Pattern(200000);  // more than one copy buffer
  TMemoryStream source;
  source.WriteBuffer(data.data(), static_cast<Int64>(data.size()));

  TMemoryStream whole;
  whole.WriteBuffer("head", 4);
  source.SetPosition(12345);  // 0 copies from the start, wherever the source stands
  EXPECT_EQ(whole.CopyFrom(&source, 0), 200000);
  TBytes expected{'h', 'e', 'a', 'd'};
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(Content(whole), expected);

  TMemoryStream part;
  source.SetPosition(10);
  // A count above zero copies from the current position of the source and moves it on, here from
  // 10 to 15.
  EXPECT_EQ(part.CopyFrom(&source, 5), 5);
  EXPECT_EQ(Content(part), TBytes(data.begin() + 10, data.begin() + 15));
  EXPECT_EQ(source.GetPosition(), 15);

  // Ten bytes are left from here, so asking for eleven has to raise.
  source.SetPosition(199990);
  EXPECT_THROW(part.CopyFrom(&source, 11), EReadError);
  EXPECT_THROW(part.CopyFrom(&source, -1), EArgumentOutOfRangeException);

  TMemoryStream empty;
  EXPECT_EQ(part.CopyFrom(&empty, 0), 0);
}

TEST(MemoryStream, LoadFromStreamReadsTheWholeSource) {
  TMemoryStream source;
  source.WriteBuffer("content", 7);  // the position stands at the end
  TMemoryStream target;
  // The old content is longer than the new, so anything left of it would show in the comparison.
  target.WriteBuffer("older and longer", 16);
  target.LoadFromStream(&source);
  EXPECT_EQ(Content(target), (TBytes{'c', 'o', 'n', 't', 'e', 'n', 't'}));
}

TEST(BytesStream, WrapsAndGrowsItsBytes) {
  TBytesStream stream(TBytes{1, 2, 3});
  EXPECT_EQ(stream.GetSize(), 3);
  EXPECT_EQ(stream.GetBytes(), (TBytes{1, 2, 3}));
  Byte b = 0;
  stream.SetPosition(2);
  EXPECT_EQ(stream.Read(&b, 1), 1);
  EXPECT_EQ(b, 3);

  // Writing at 5 into three bytes fills the indexes 3 and 4 with zeros and makes the size 6.
  stream.SetPosition(5);
  stream.WriteBuffer("\x09", 1);
  EXPECT_EQ(stream.GetSize(), 6);
  const TBytes& bytes = stream.GetBytes();
  ASSERT_GE(bytes.size(), 6u);  // the block, as long as the capacity
  EXPECT_EQ(TBytes(bytes.begin(), bytes.begin() + 6), (TBytes{1, 2, 3, 0, 0, 9}));
  // Both calls expose the same block, not a copy.
  EXPECT_EQ(stream.GetMemory(), bytes.data());

  TBytesStream empty;
  EXPECT_EQ(empty.GetSize(), 0);
  EXPECT_TRUE(empty.GetBytes().empty());
}

TEST(FileStream, CreateWriteAndReadBack) {
  TempFolder folder;
  const std::string path = folder.Path("data.bin");
  // The text is longer than the "new" written next, so a missing truncation would leave its tail
  // behind.
  WriteFile(path, "previous content that is longer");
  {
    TFileStream file(path, fmCreate);  // truncates
    EXPECT_EQ(file.GetFileName(), String(path));
    file.WriteBuffer("new", 3);
  }
  EXPECT_EQ(ReadFile(path), "new");
  {
    TFileStream file(path, fmOpenReadWrite);
    file.Seek(0, soEnd);
    file.WriteBuffer("er", 2);
    file.SetPosition(6);  // past the end: the file gets a zero-filled gap
    file.WriteBuffer("!", 1);
    EXPECT_EQ(file.GetSize(), 7);
  }
  // The text is five bytes long after "er", so writing at 6 leaves one zero byte at index 5. The
  // length 7 keeps that NUL in the expected string.
  EXPECT_EQ(ReadFile(path), std::string("newer\0!", 7));
  {
    TFileStream file(path, fmOpenReadWrite);
    file.SetPosition(7);
    file.SetSize(3);
    EXPECT_EQ(file.GetPosition(), 3);  // moved back to the new end
  }
  EXPECT_EQ(ReadFile(path), "new");
}

TEST(FileStream, OpenErrorsNameTheFileAndTheCause) {
  TempFolder folder;
  const std::string missing = folder.Path("missing.bin");
  const std::string existing = folder.Path("existing.bin");
  WriteFile(existing, "abc");
  const std::string nulName = existing + std::string(1, '\0') + "x";
  const std::string noDir = folder.Path("no/such/dir.bin");
  struct {
    std::string name;
    Word mode;
    std::string message;
  } cases[] = {
      {missing, fmOpenRead, "Cannot open file \"" + missing + "\". No such file or directory"},
      {missing, fmOpenReadWrite | fmShareExclusive, "Cannot open file \"" + missing + "\". No such file or directory"},
      {noDir, fmCreate, "Cannot create file \"" + noDir + "\". No such file or directory"},
      {folder.Path(""), fmOpenRead, "Cannot open file \"" + folder.Path("") + "\". Is a directory"},
      {folder.Path(""), fmCreate, "Cannot create file \"" + folder.Path("") + "\". Is a directory"},
      {existing, 0x0003, "Cannot open file \"" + existing + "\". Invalid argument"},
      {existing, fmOpenRead | 0x0050, "Cannot open file \"" + existing + "\". Invalid argument"},
  };
  for (const auto& c : cases) {
    // EStreamError is caught as the common base of the open and create errors; the checks after
    // the loop tell the two types apart.
    EXPECT_EQ(MessageOf<EStreamError>([&] { TFileStream file(c.name, c.mode); }), c.message) << c.mode;
  }
  // A name with a NUL is refused instead of opening the file named by its first part.
  EXPECT_THROW(TFileStream(String(std::string_view(nulName)), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(missing, fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(folder.Path("no/x"), fmCreate), EFCreateError);
}

TEST(FileStream, AccessModeLimitsTransfers) {
  TempFolder folder;
  const std::string path = folder.Path("modes.bin");
  WriteFile(path, "abc");
  char c;
  {
    TFileStream file(path, fmOpenRead);
    // Opening succeeds and the access mode only shows at the transfer. The refused write does not
    // move the position, as the read after it still gets the first byte.
    EXPECT_EQ(MessageOf<EWriteError>([&] { file.WriteBuffer("x", 1); }), "Stream write error. Bad file descriptor");
    file.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'a');
  }
  {
    // fmOpenWrite does not truncate, unlike fmCreate, so one byte changes and "bc" stays.
    TFileStream file(path, fmOpenWrite);
    EXPECT_THROW(file.ReadBuffer(&c, 1), EReadError);
    file.WriteBuffer("x", 1);
  }
  EXPECT_EQ(ReadFile(path), "xbc");
}

TEST(FileStream, NonAsciiNameIsUtf8OnDisk) {
  TempFolder folder;
  const std::string path = folder.Path("\xC3\xA9t\xC3\xA9.txt");  // été.txt
  {
    // The name passes through String, while ReadFile below opens the original bytes. Both reach
    // the same file only if the name comes out as the same UTF-8.
    TFileStream file(String(path), fmCreate);
    file.WriteBuffer("x", 1);
  }
  EXPECT_EQ(ReadFile(path), "x");
}

TEST(FileStream, ShareModes) {
  TempFolder folder;
  const std::string path = folder.Path("shared.bin");
  WriteFile(path, "keep");
  // Both streams belong to this process, so the lock has to work between two openings of a file
  // and not just between processes. Deny-write readers share the file with each other. A second
  // stream that asks for no lock opens even beside an exclusive one, and a first stream without
  // share bits blocks nobody.
  struct {
    Word first, second;
    bool secondOpens;
  } cases[] = {
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareExclusive, false},
      {fmOpenReadWrite | fmShareExclusive, fmOpenRead | fmShareDenyWrite, false},
      {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareExclusive, false},
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyRead, fmOpenRead | fmShareDenyWrite, false},
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, true},  // takes no lock
      {fmOpenRead, fmOpenReadWrite | fmShareExclusive, true},
  };
  for (const auto& c : cases) {
    // Destroyed at the end of each pass, which frees the lock before the next row opens the same
    // file.
    TFileStream first(path, c.first);
    if (c.secondOpens) {
      EXPECT_NO_THROW(TFileStream(path, c.second)) << std::hex << c.first << " then " << c.second;
    } else {
      EXPECT_EQ(MessageOf<EFOpenError>([&] { TFileStream second(path, c.second); }),
                "Cannot open file \"" + path + "\". The file is in use by another process or stream")
          << std::hex << c.first << " then " << c.second;
    }
  }
  {
    TFileStream first(path, fmOpenRead | fmShareExclusive);
    // Creating over a locked file fails before anything is truncated.
    EXPECT_THROW(TFileStream(path, fmCreate | fmShareExclusive), EFCreateError);
  }
  EXPECT_EQ(ReadFile(path), "keep");
  TFileStream again(path, fmOpenRead | fmShareExclusive);  // the locks went with their streams
}

TEST(FileStream, MemoryStreamFiles) {
  TempFolder folder;
  const std::string path = folder.Path("memory.bin");
  const TBytes data = Pattern(70000);
  TMemoryStream out;
  out.WriteBuffer(data.data(), static_cast<Int64>(data.size()));
  // The stream stands at its end after the write, yet the whole content has to reach the file.
  out.SaveToFile(path);

  TMemoryStream in;
  in.LoadFromFile(path);
  EXPECT_EQ(Content(in), data);
  {
    TFileStream reader(path, fmOpenRead | fmShareDenyWrite);
    in.LoadFromFile(path);  // deny-write readers share the file
  }
  EXPECT_THROW(in.LoadFromFile(folder.Path("none")), EFOpenError);
}

TEST(HandleStream, PipeIsNotSeekable) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    THandleStream reader(fds[0]);
    THandleStream writer(fds[1]);
    // Four bytes fit into the pipe's buffer, so writing before reading in a single thread does not
    // block.
    writer.WriteBuffer("ping", 4);
    char text[5] = {};
    reader.ReadBuffer(text, 4);
    EXPECT_STREQ(text, "ping");
    // Asking for the position performs a seek, which a pipe refuses.
    EXPECT_EQ(MessageOf<EStreamError>([&] { reader.GetPosition(); }), "Stream seek error. Illegal seek");
  }
  // The handle stream does not own its descriptors.
  EXPECT_EQ(close(fds[0]), 0);
  // close succeeds only on a descriptor that is still open, so the result shows that the streams
  // left it alone.
  EXPECT_EQ(close(fds[1]), 0);
}

TEST(BufferedFileStream, BehavesLikeAMemoryStream) {
  TempFolder folder;
  const std::string path = folder.Path("buffered.bin");
  // The fixed seed gives the same operations in each run, so a step number from a failure message
  // can be reproduced.
  std::mt19937 random(20240601);
  TMemoryStream model;
  {
    // A buffer of 16 bytes is small against transfers of up to 40, so the operations cross its
    // edges often.
    TBufferedFileStream file(path, fmCreate, 16);
    TBytes in(64), expected(64), actual(64);
    for (int step = 0; step < 3000; ++step) {
      // Out of ten values, four write, three read, two seek, and the last one either resizes, one
      // time in four, or compares size and position.
      const int op = static_cast<int>(random() % 10);
      if (op < 4) {  // write 1..40 bytes, sometimes larger than the buffer
        const auto n = static_cast<Integer>(1 + random() % 40);
        for (auto& b : in) b = static_cast<Byte>(random());
        ASSERT_EQ(file.Write(in.data(), n), n);
        model.WriteBuffer(in.data(), n);
      } else if (op < 7) {
        const auto n = static_cast<Integer>(1 + random() % 40);
        // The model decides how many bytes a read can give; near or beyond the end this is less
        // than n, down to zero.
        const Integer want = model.Read(expected.data(), n);
        ASSERT_EQ(file.Read(actual.data(), n), want) << "step " << step;
        // Only the first want bytes are compared, because the rest of both arrays holds data of
        // earlier steps.
        ASSERT_EQ(std::memcmp(actual.data(), expected.data(), static_cast<std::size_t>(want)), 0) << "step " << step;
      } else if (op < 9) {
        // The added 20 lets the position land beyond the end, so that a later write leaves a gap,
        // and keeps the divisor above zero while the stream is empty.
        const Int64 to = static_cast<Int64>(random() % static_cast<unsigned>(model.GetSize() + 20));
        ASSERT_EQ(file.Seek(to, soBeginning), model.Seek(to, soBeginning));
      } else if (random() % 4 == 0) {
        // The new size may be smaller or up to 9 bytes larger, so both shrinking and growing
        // occur.
        const Int64 size = static_cast<Int64>(random() % static_cast<unsigned>(model.GetSize() + 10));
        file.SetSize(size);
        model.SetSize(size);
        ASSERT_EQ(file.GetPosition(), model.GetPosition());
      } else {
        ASSERT_EQ(file.GetSize(), model.GetSize()) << "step " << step;
        ASSERT_EQ(file.Seek(0, soCurrent), model.GetPosition());
      }
    }
    file.FlushBuffer();
  }
  // Opened after the buffered stream is closed and without its buffer, so the comparison covers
  // what really reached the file.
  TFileStream check(path, fmOpenRead);
  EXPECT_EQ(Content(check), Content(model));
}

TEST(BufferedFileStream, BadBufferSizeTouchesNoFile) {
  TempFolder folder;
  const std::string path = folder.Path("kept.bin");
  WriteFile(path, "kept");
  // fmCreate would empty the file on opening, so the buffer size has to be checked first.
  EXPECT_THROW(TBufferedFileStream(path, fmCreate, 0), EArgumentOutOfRangeException);
  EXPECT_EQ(ReadFile(path), "kept");
  TBufferedFileStream file(path, fmOpenRead);
  // Unlike a memory stream, this one raises on a negative position, and it stays where it was.
  EXPECT_THROW(file.Seek(-1, soBeginning), EStreamError);
  EXPECT_EQ(file.GetPosition(), 0);
}

}  // namespace
