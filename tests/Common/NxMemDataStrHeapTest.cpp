/*
 * Checks the string heap from outside, by reading the header that sits in front of a returned
 * buffer: a 32-bit size six bytes before the data and a 16-bit mark two bytes before it. The mark
 * is 100 for a released buffer and 100 plus the reference count for one in use, so tests can
 * follow a buffer through NewBuf, AddRef and DisposeBuf without access to the heap's internals.
 * Small requests are carved from pages and recycled by size class, while larger ones are allocated
 * apart, and both paths are covered. Each test builds its own heap because addresses and reuse
 * depend on what was requested before.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "NxMemData.h"
#include "PlExceptions.h"

namespace {

Integer SizeField(Pointer buf) { return Marshal::ReadInt32(buf, -6); }
Word Mark(Pointer buf) { return Marshal::ReadUInt16(buf, -2); }
Byte* At(Pointer buf) { return static_cast<Byte*>(buf); }

// Whether the action fails an assertion whose message starts with `text`.
bool FailsAssertion(const std::function<void()>& action, const String& text) {
  // An exception of another type is not caught here and fails the calling test, while an action
  // that returns normally gives false.
  try {
    action();
  } catch (const EAssertionFailed& e) {
    return e.GetMessage().starts_with(text);
  }
  return false;
}

TEST(NxMemDataStrHeap, SizesOfNothingGiveNil) {
  TStringHeap heap;
  EXPECT_EQ(heap.NewBuf(0), nullptr);
  EXPECT_EQ(heap.NewBuf(-5), nullptr);
  EXPECT_TRUE(heap.GetEmpty());
  // Nil must be accepted by both calls; the test passes simply by getting through them.
  heap.DisposeBuf(nullptr);
  heap.AddRef(nullptr);
}

TEST(NxMemDataStrHeap, SizeClassesAndTheSmallLargeBoundary) {
  struct Case {
    Integer Request;
    Integer SizeField;
    bool Large;
  };
  // Small sizes are rounded up to a multiple of 8, so 9 becomes 16 and 1999 becomes 2000. From
  // 2001 on the exact request is kept.
  const Case cases[] = {{1, 8, false}, {8, 8, false}, {9, 16, false}, {1999, 2000, false},
                        {2000, 2000, false}, {2001, 2001, true}, {70000, 70000, true}};
  for (const Case& c : cases) {
    // A fresh heap for each case keeps an earlier large request from influencing GetSysGetMem.
    TStringHeap heap;
    Pointer buf = heap.NewBuf(c.Request);
    EXPECT_FALSE(heap.GetEmpty());
    EXPECT_EQ(SizeField(buf), c.SizeField) << c.Request;
    EXPECT_EQ(Mark(buf), 101) << c.Request;
    EXPECT_EQ(heap.GetSysGetMem(), c.Large) << c.Request;
    std::memset(buf, 0x7E, static_cast<std::size_t>(c.Request));
    heap.DisposeBuf(buf);
  }
  EXPECT_TRUE(TStringHeap::UseSmallTabs(250));
  EXPECT_FALSE(TStringHeap::UseSmallTabs(251));
}

TEST(NxMemDataStrHeap, SmallBuffersFollowEachOtherInAPage) {
  TStringHeap heap;
  Pointer a = heap.NewBuf(1);
  Pointer b = heap.NewBuf(8);
  Pointer c = heap.NewBuf(20);
  // A size-8 buffer takes a 14-byte slot: 6 header bytes and 8 data bytes.
  EXPECT_EQ(At(b) - At(a), 14);
  // The request of 20 changes the size of its own slot, not its start, so the distance is still
  // b's 6 + 8 bytes.
  EXPECT_EQ(At(c) - At(b), 14);
  EXPECT_EQ(SizeField(c), 24);
}

TEST(NxMemDataStrHeap, ReleasedBuffersAreReusedByTheirClass) {
  TStringHeap heap;
  Pointer a = heap.NewBuf(30);
  Pointer b = heap.NewBuf(30);
  heap.DisposeBuf(a);
  EXPECT_EQ(Mark(a), 100);
  heap.DisposeBuf(b);
  // Last in, first out within a class; a request of another class does not take them.
  EXPECT_NE(heap.NewBuf(40), a);
  // 25 rounds up to 32, the class of the two released 30-byte buffers. The one released last, b,
  // comes back first, and the later request for 32 gets a.
  Pointer again = heap.NewBuf(25);
  EXPECT_EQ(again, b);
  EXPECT_EQ(Mark(again), 101);
  EXPECT_EQ(SizeField(again), 32);
  EXPECT_EQ(heap.NewBuf(32), a);
}

TEST(NxMemDataStrHeap, ReferencesAreCounted) {
  TStringHeap heap;
  Pointer buf = heap.NewBuf(10);
  heap.AddRef(buf);
  heap.AddRef(buf);
  // NewBuf counts as the first reference (101), and two AddRef calls make it 103. Three releases
  // are therefore needed to reach 100.
  EXPECT_EQ(Mark(buf), 103);
  heap.DisposeBuf(buf);
  heap.DisposeBuf(buf);
  EXPECT_EQ(Mark(buf), 101);
  heap.DisposeBuf(buf);
  EXPECT_EQ(Mark(buf), 100);
  // 10 and 16 share the 16-byte class, so the freed buffer is handed out again and the next
  // release is valid once more.
  EXPECT_EQ(heap.NewBuf(16), buf);
  heap.DisposeBuf(buf);
  // The buffer is already free, with mark 100, so a further release or reference must be refused.
  EXPECT_TRUE(FailsAssertion([&] { heap.DisposeBuf(buf); }, u"DisposeBuf failed ("));
  EXPECT_TRUE(FailsAssertion([&] { heap.AddRef(buf); }, u"AddRefStr failed ("));
  // A zero size field (a corrupted header) cannot be released.
  Pointer bad = heap.NewBuf(8);
  Marshal::WriteInt32(bad, -6, 0);
  EXPECT_TRUE(FailsAssertion([&] { heap.DisposeBuf(bad); }, u"SmallTab in DisposeBuf failed ("));
}

TEST(NxMemDataStrHeap, ManyReferencesPinTheBuffer) {
  TStringHeap heap;
  Pointer buf = heap.NewBuf(12);
  // 101 + 70000 would overflow the 16-bit mark; it has to stop at 0xFFFF instead of wrapping to a
  // small count.
  for (Integer i = 0; i < 70000; ++i) heap.AddRef(buf);
  EXPECT_EQ(Mark(buf), 0xFFFF);
  // The count is lost, so the buffer is never released while references may remain.
  for (Integer i = 0; i < 80000; ++i) heap.DisposeBuf(buf);
  EXPECT_EQ(Mark(buf), 0xFFFF);
  EXPECT_NE(heap.NewBuf(12), buf);
}

TEST(NxMemDataStrHeap, ThePageTailBecomesAFreeBuffer) {
  TStringHeap heap;
  // Eight 2000-byte buffers take 8 x 2006 bytes and leave 328 of the page's 16376.
  std::vector<Pointer> big;
  for (Integer i = 0; i < 8; ++i) big.push_back(heap.NewBuf(2000));
  for (Integer i = 1; i < 8; ++i) EXPECT_EQ(At(big[i]) - At(big[i - 1]), 2006);
  // This is where the data of a ninth 2000-byte buffer would start, so SizeField and Mark find the
  // header of the page's tail from here.
  Byte* tail = At(big[7]) + 2006;
  // 400 bytes do not fit: the tail turns into a free buffer of (328 - 6) div 8 x 8 = 320 bytes.
  Pointer next = heap.NewBuf(400);
  EXPECT_EQ(SizeField(tail), 320);
  EXPECT_EQ(Mark(tail), 100);
  EXPECT_NE(next, tail);
  // 313 rounds up to 320, exactly the class of the tail buffer.
  Pointer reused = heap.NewBuf(313);
  EXPECT_EQ(reused, tail);
  EXPECT_EQ(Mark(reused), 101);
}

TEST(NxMemDataStrHeap, ALastBufferAbsorbsTheUnusablePageRest) {
  TStringHeap heap;
  for (Integer i = 0; i < 8; ++i) heap.NewBuf(2000);
  // 312 bytes take 318 of the 328 left; the 10 bytes behind cannot hold a buffer.
  Pointer last = heap.NewBuf(312);
  // The 10 bytes left would give 6 for a header and 4 for data, less than the smallest class of 8.
  // The buffer grows by 8 instead, from 312 to 320.
  EXPECT_EQ(SizeField(last), 320);
  heap.DisposeBuf(last);
  // Release files the buffer by its enlarged size field, so a request for 320 finds it.
  EXPECT_EQ(heap.NewBuf(320), last);
}

TEST(NxMemDataStrHeap, ClearDropsPagesButNotLargeBuffers) {
  TStringHeap heap;
  heap.Clear();
  EXPECT_TRUE(heap.GetEmpty());
  heap.NewBuf(100);
  Pointer large = heap.NewBuf(5000);
  EXPECT_TRUE(heap.GetSysGetMem());
  heap.Clear();
  EXPECT_TRUE(heap.GetEmpty());
  EXPECT_FALSE(heap.GetSysGetMem());
  // The large buffer is still valid and released by its owner (the leak check sees it go).
  std::memset(large, 1, 5000);
  heap.DisposeBuf(large);
  Pointer small = heap.NewBuf(8);
  EXPECT_EQ(Mark(small), 101);
}

TEST(NxMemDataStrHeap, StringsAreCopiedWithATerminator) {
  TStringHeap heap;
  EXPECT_EQ(heap.AllocStr(nullptr, 3), nullptr);
  Integer len = 4;
  EXPECT_EQ(heap.AllocTrimmedStr(nullptr, len), nullptr);
  EXPECT_EQ(heap.AllocWideStr(nullptr, 3), nullptr);

  // Three characters and the terminator take 4 bytes, which round up to the 8-byte class.
  Pointer s = heap.AllocStr("abcdef", 3);
  EXPECT_STREQ(static_cast<const char*>(s), "abc");
  EXPECT_EQ(SizeField(s), 8);
  Pointer whole = heap.AllocStr("up to zero", -1);
  EXPECT_STREQ(static_cast<const char*>(whole), "up to zero");

  const char padded[] = {'a', 'b', ' ', 0, ' ', 0};
  len = 6;
  // The length goes in as 6 and comes out as 2: blanks and zeros at the end are both dropped.
  Pointer trimmed = heap.AllocTrimmedStr(padded, len);
  EXPECT_EQ(len, 2);
  EXPECT_STREQ(static_cast<const char*>(trimmed), "ab");
  const char blanks[] = "    ";
  len = 4;
  // Text of blanks alone still gives a buffer holding just the terminator, unlike a null source,
  // which gives nil.
  Pointer empty = heap.AllocTrimmedStr(blanks, len);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(At(empty)[0], 0);

  const String wide = u"wide text";
  Pointer w = heap.AllocWideStr(wide.data(), -1);
  // Nine UTF-16 characters and a terminator take 20 bytes, rounded up to 24.
  EXPECT_EQ(SizeField(w), 24);
  EXPECT_EQ(Marshal::PtrToStringUni(w), wide);
  const char16_t widePadded[] = u"xy  \0 ";
  len = 6;
  Pointer wt = heap.AllocTrimmedWideStr(widePadded, len);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(Marshal::PtrToStringUni(wt), u"xy");
}

TEST(NxMemDataStrHeap, ThreadSafetySerialisesAllocations) {
  TStringHeap heap;
  heap.SetThreadSafety(true);
  // Switching it on twice must do no harm, and the single switch-off below must still be enough.
  heap.SetThreadSafety(true);
  EXPECT_TRUE(heap.GetThreadSafety());
  std::vector<std::thread> threads;
  for (Integer t = 0; t < 4; ++t) {
    threads.emplace_back([&heap, t] {
      std::vector<Pointer> bufs;
      for (Integer i = 0; i < 2000; ++i) {
        // Sizes run from 1 to 3000, so the threads mix page buffers with large ones.
        Pointer buf = heap.NewBuf(1 + (i * 7 + t) % 3000);
        At(buf)[0] = static_cast<Byte>(t);
        bufs.push_back(buf);
      }
      // Buffers are released after the thread has made all its requests. If two threads had been
      // given the same memory, the stamp of one would have overwritten the other's.
      for (Pointer buf : bufs) {
        EXPECT_EQ(At(buf)[0], t);
        heap.DisposeBuf(buf);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  heap.SetThreadSafety(false);
  EXPECT_FALSE(heap.GetThreadSafety());
}

}  // namespace
