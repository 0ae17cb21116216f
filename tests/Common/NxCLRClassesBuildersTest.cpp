// String builders, the memory stream, the cancellation token and the aggregate exception.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "NxCLRClasses.h"

namespace {

// Traces to "ab" + "234" + "-" + "***" + "xy", 11 characters. The empty string, the zero-length
// slice and the null builder each add nothing. Insert returns the number of characters it put in,
// not the new length.
TEST(WideStringBuilder, AppendForms) {
  WideStringBuilder other(u"xy", 0);
  WideStringBuilder sb(u"ab", 0);
  sb.Append(u"");
  sb.Append(u"0123456", 2, 3);
  sb.Append(u"zz", 0, 0);
  sb.Append(u'-');
  sb.Append(u'*', 3);
  sb.Append(&other);
  sb.Append(static_cast<const WideStringBuilder*>(nullptr));
  EXPECT_EQ(sb.ToString(), u"ab234-***xy");
  EXPECT_EQ(sb.GetLength(), 11);
  EXPECT_EQ(sb.Insert(0, u"<<"), 2);
  EXPECT_EQ(sb.Insert(sb.GetLength(), u">"), 1);
  // Index 4 counts in the text as it stands after the first insert: "<<ab" fills 0 to 3, so the
  // bar lands right behind "ab".
  EXPECT_EQ(sb.Insert(4, u"|"), 1);
  EXPECT_EQ(sb.ToString(), u"<<ab|234-***xy>");
}

TEST(WideStringBuilder, Replace) {
  struct Case {
    const char16_t* text;
    const char16_t* oldValue;
    const char16_t* newValue;
    const char16_t* expected;
  };
  // Matches are taken left to right without overlap: "aaaa" with "aa" to "a" is two matches and
  // gives "aa", which is not reduced again to "a". The cases cover results longer than, shorter
  // than and equal to the source, a match at the very end, no match at all, and an empty search
  // text, which leaves the builder as it was.
  const Case cases[] = {
      {u"ababab", u"ab", u"xyz", u"xyzxyzxyz"},
      {u"aaaa", u"aa", u"a", u"aa"},
      {u"hello", u"abc", u"x", u"hello"},
      {u"a.b.c", u".", u"::", u"a::b::c"},  // the inserted text is not searched again
      {u"abcabc", u"abc", u"", u""},
      {u"xaby", u"ab", u"cd", u"xcdy"},
      {u"ab", u"", u"x", u"ab"},
  };
  for (const Case& c : cases) {
    // A capacity of 2 is below the length of all the texts but the last, so the buffer cannot
    // simply keep the requested size.
    WideStringBuilder sb(c.text, 2);
    sb.Replace(c.oldValue, c.newValue);
    EXPECT_EQ(sb.ToString(), String(c.expected)) << String(c.text) << " " << String(c.oldValue);
  }
}

TEST(WideStringBuilder, GetCharAndActualLength) {
  WideStringBuilder sb(u"abc", 4);
  // An index outside the buffer gives 0 instead of an exception, on both sides.
  EXPECT_EQ(sb.GetChar(-1), 0);
  EXPECT_EQ(sb.GetChar(4), 0);  // the capacity
  EXPECT_EQ(sb.GetChar(3), 0);  // unused buffer space is zeros
  EXPECT_EQ(sb.GetChar(2), u'c');
  sb.SetActualLength(0);  // empties, keeps the buffer
  EXPECT_EQ(sb.ToString(), u"");
  // GetChar looks at the buffer and not at the current length, so 'b' is still readable in an
  // empty builder. For the same reason raising the length to 2 below brings back "ab" with nothing
  // appended.
  EXPECT_EQ(sb.GetChar(1), u'b');
  sb.SetActualLength(2);
  EXPECT_EQ(sb.ToString(), u"ab");

  // Growth has to work from a capacity of 0, where a scheme that only multiplies the old size
  // would stay at 0.
  WideStringBuilder empty(0);
  empty.Append(u'q');
  EXPECT_EQ(empty.ToString(), u"q");
  EXPECT_EQ(empty.GetChar(1), 0);
}

// The text goes "ab", "ab12", "ab12xx", "ab12xxell", then "a-b12xxell" after the insert and
// "a-b12yell" after the replacement. Slices are given as start and count, so bytes 1, 2 means '1'
// and '2'.
TEST(AnsiStringBuilder, AppendInsertReplace) {
  AnsiStringBuilder sb("ab", 1);
  const TBytes bytes = {'0', '1', '2', '3'};
  sb.Append(bytes, 1, 2);
  sb.Append(bytes, 0, 0);
  sb.Append('x', 2);
  sb.Append(AnsiString("hello"), 1, 3);
  EXPECT_EQ(sb.Insert(1, "-"), 1);
  sb.Replace("xx", "y");
  const AnsiString s = sb.ToString();
  EXPECT_EQ(std::string(s), "a-b12yell");
  // The builder labels its result as UTF-8, so code that converts the string by its code page
  // depends on this value.
  EXPECT_EQ(s.CodePage(), CP_UTF8);
  EXPECT_EQ(sb.GetChar(-1), 0);
}

// A builder appended to itself: its text must survive the growth that the append causes.
TEST(StringBuilders, AppendToItself) {
  // Two self-appends double 3 characters to 6 and then 12. Capacities 0 and 3 cannot hold that
  // without growing, while 100 holds it in place, so both the moving and the non-moving path are
  // run.
  for (const Integer capacity : {0, 3, 100}) {
    WideStringBuilder wide(u"abc", capacity);
    wide.Append(&wide);
    wide.Append(&wide);
    EXPECT_EQ(wide.ToString(), u"abcabcabcabc") << capacity;
    AnsiStringBuilder ansi("abc", capacity);
    ansi.Append(&ansi);
    ansi.Append(&ansi);
    EXPECT_EQ(std::string(ansi.ToString()), "abcabcabcabc") << capacity;
  }
}

TEST(MemoryStream, ReadsAndSeeksWithinTheContent) {
  MemoryStream ms(100);
  const TBytes data = {1, 2, 3, 4, 5};
  // Start 1 and count 3 store the bytes 2, 3, 4. The length becomes 3 although the capacity is
  // 100.
  ms.Write(data, 1, 3);
  EXPECT_EQ(ms.GetLength(), 3);
  EXPECT_EQ(ms.Seek(0, 2), 3);
  // With origin 2 the offset is counted backwards from the end: 3 - 1 = 2. A positive offset
  // therefore moves towards the start, unlike the usual stream convention.
  EXPECT_EQ(ms.Seek(1, 2), 2);
  EXPECT_EQ(ms.Seek(50, 0), 3);  // clamped to the length, not the capacity
  // Origin 1 is relative to the current position: 3 - 7 would be -4 and is clamped to 0.
  EXPECT_EQ(ms.Seek(-7, 1), 0);

  // The 0xEE filling makes a byte written outside the three expected places visible.
  TBytes out(10, 0xEE);
  EXPECT_EQ(ms.Read(out, 2, 10), 3);  // only the bytes written
  EXPECT_EQ(out, (TBytes{0xEE, 0xEE, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(ms.Read(out, 0, 10), 0);
  // At the end of the content a block read reports 0 bytes, but a single-byte read has no count to
  // return and throws.
  EXPECT_THROW(ms.ReadByte(), EReadError);

  ms.SetLength(100);
  // 100 - 10 = 90. That byte was never written, yet lies within the new length, so it reads as 0.
  EXPECT_EQ(ms.Seek(10, 2), 90);
  EXPECT_EQ(ms.ReadByte(), 0);
  EXPECT_EQ(ms.GetPosition(), 91);
}

TEST(MemoryStream, GrowthAndZeroFill) {
  MemoryStream ms(0);
  for (Byte b = 1; b <= 6; ++b) ms.WriteByte(b);
  EXPECT_EQ(ms.GetLength(), 6);
  EXPECT_EQ(ms.ToArray(), (TBytes{1, 2, 3, 4, 5, 6}));
  // ToArray returns the bytes before the current position, not the whole content. Callers must
  // place the position at the end first if they want everything.
  ms.SetPosition(2);
  EXPECT_EQ(ms.ToArray(), (TBytes{1, 2}));

  // Shrinking to 2 and growing back to 4 must clear the bytes 3 and 4 left in the array, or the
  // old content would show up again.
  ms.SetLength(2);  // earlier bytes beyond the new length do not come back
  ms.SetLength(4);
  ms.SetPosition(0);
  TBytes out(4);
  EXPECT_EQ(ms.Read(out.data(), 0, 4), 4);
  EXPECT_EQ(out, (TBytes{1, 2, 0, 0}));

  ms.SetPosition(8);  // extends the content, zero-filled
  EXPECT_EQ(ms.GetLength(), 8);
  ms.WriteByte(9);
  EXPECT_EQ(ms.ToArray(), (TBytes{1, 2, 0, 0, 0, 0, 0, 0, 9}));

  ms.SetPosition(-1);  // a negative position reads and writes nothing
  ms.Write(out, 0, 2);
  ms.WriteByte(7);
  EXPECT_EQ(ms.Read(out, 0, 2), 0);
  EXPECT_EQ(ms.GetLength(), 9);

  // After Close the stream is empty, and reading it reports 0 bytes instead of failing.
  ms.Close();
  EXPECT_EQ(ms.GetLength(), 0);
  EXPECT_EQ(ms.Read(out, 0, 4), 0);
  EXPECT_TRUE(ms.GetBuffer().empty());
}

// Writing the stream's own array into it: once where the write grows the array, once where
// source and destination overlap.
TEST(MemoryStream, WritesItsOwnBuffer) {
  MemoryStream ms(4);
  ms.Write(TBytes{1, 2, 3, 4}, 0, 4);
  // The array is full with 4 bytes, so this write has to enlarge it to 8 while its source is that
  // same array. Releasing the old storage before the copy would leave the source dangling.
  ms.Write(ms.GetBuffer(), 0, 4);
  EXPECT_EQ(ms.ToArray(), (TBytes{1, 2, 3, 4, 1, 2, 3, 4}));
  ms.SetPosition(1);
  // Copies bytes 0 to 5, which are 1, 2, 3, 4, 1, 2, onto places 1 to 6. A plain forward byte loop
  // would repeat the first 1 all along. Byte 7 keeps its 4.
  ms.Write(ms.GetBuffer().data(), 0, 6);
  // The write ended at position 7, and ToArray would stop there without this step.
  ms.SetPosition(8);
  EXPECT_EQ(ms.ToArray(), (TBytes{1, 1, 2, 3, 4, 1, 2, 4}));
}

TEST(AggregateException, MessagesJoinedAndOwned) {
  // The aggregate takes over the exceptions created here, so the test does not delete them. The
  // one with an empty message adds no text but still counts as an entry, hence size 3.
  AggregateException a(ExceptionArray{new Exception(u""), new Exception(u"one"), new ArgumentException(u"two")});
  EXPECT_EQ(a.GetMessage(), u"one\r\ntwo");  // no separator while the text is still empty
  ASSERT_EQ(a.GetExceptions().size(), 3u);
  AggregateException copy(a);  // shares the inner exceptions; the last copy frees them
  EXPECT_EQ(copy.GetExceptions()[2]->ClassName(), u"ArgumentException");

  AggregateException plain(u"text");
  EXPECT_EQ(plain.GetMessage(), u"text");
  EXPECT_TRUE(plain.GetExceptions().empty());
}

// Callbacks for the token, counting their calls.
struct TCallbacks {
  int A = 0, B = 0;
  TScCancellationToken* Token = nullptr;
  void OnA() { ++A; }
  void OnB() { ++B; }
  void RaiseArgument() { throw ArgumentException(u"bad argument"); }
  void RaiseOther() { throw EConvertError(u"bad value"); }
  // Registers from within a running callback. Token has to be set before this is called.
  void RegisterB() { Token->Register(TThreadMethod::Bind(this, &TCallbacks::OnB)); }
};

TEST(TScCancellationToken, RegisterCancelReInit) {
  TScCancellationToken token;
  TCallbacks cb;
  const auto a = TThreadMethod::Bind(&cb, &TCallbacks::OnA);
  const auto b = TThreadMethod::Bind(&cb, &TCallbacks::OnB);
  EXPECT_TRUE(token.CanBeCanceled());
  token.Register(a);
  token.Register(a);  // kept once
  token.Register(b);
  // An empty method is accepted and ignored; calling it during Cancel would have no target.
  token.Register(TThreadMethod());
  token.Unregister(b);
  EXPECT_FALSE(token.IsCancellationRequested());
  EXPECT_NO_THROW(token.ThrowIfCancellationRequested());

  token.Cancel();
  token.Cancel();  // once until ReInit
  EXPECT_EQ(cb.A, 1);
  EXPECT_EQ(cb.B, 0);
  EXPECT_TRUE(token.IsCancellationRequested());
  // Caught by hand so that the message can be compared; FAIL covers the case where nothing is
  // thrown.
  try {
    token.ThrowIfCancellationRequested();
    FAIL();
  } catch (const OperationCanceledException& e) {
    EXPECT_EQ(e.GetMessage(), u"Operation canceled");
  }
  token.Register(b);  // after cancellation: runs at once
  EXPECT_EQ(cb.B, 1);

  token.ReInit();
  EXPECT_FALSE(token.IsCancellationRequested());
  token.Register(b);
  // B goes from 1, the immediate run above, to 2. A stays at 1, because its registration did not
  // survive ReInit.
  token.Cancel();
  EXPECT_EQ(cb.A, 1);  // the list was emptied by ReInit
  EXPECT_EQ(cb.B, 2);
}

TEST(TScCancellationToken, CallbackRegisteringDuringCancelRunsAtOnce) {
  TScCancellationToken token;
  TCallbacks cb;
  cb.Token = &token;
  token.Register(TThreadMethod::Bind(&cb, &TCallbacks::RegisterB));
  // Cancel runs RegisterB, which calls Register on the same token before Cancel has returned. The
  // token must allow this re-entry and already count as cancelled, or OnB would just be stored and
  // B would stay 0.
  token.Cancel();
  EXPECT_EQ(cb.B, 1);
}

TEST(TScCancellationToken, FailingCallbacksGiveOneAggregate) {
  TScCancellationToken token;
  TCallbacks cb;
  token.Register(TThreadMethod::Bind(&cb, &TCallbacks::RaiseArgument));
  // Placed between the two failing callbacks, so that A becomes 1 only if the first failure does
  // not end the loop.
  token.Register(TThreadMethod::Bind(&cb, &TCallbacks::OnA));
  token.Register(TThreadMethod::Bind(&cb, &TCallbacks::RaiseOther));
  try {
    token.Cancel();
    FAIL();
  } catch (const AggregateException& e) {
    EXPECT_EQ(e.GetMessage(), u"bad argument\r\nbad value");
    ASSERT_EQ(e.GetExceptions().size(), 2u);
    EXPECT_EQ(e.GetExceptions()[0]->ClassName(), u"ArgumentException");
    EXPECT_EQ(e.GetExceptions()[1]->ClassName(), u"Exception");  // other classes become plain
  }
  EXPECT_EQ(cb.A, 1);  // the remaining callbacks still ran
  EXPECT_TRUE(token.IsCancellationRequested());
}

TEST(TScCancellationToken, Delay) {
  using Clock = std::chrono::steady_clock;
  TScCancellationToken token;
  auto start = Clock::now();
  token.Delay(50);
  // The bound is 5 ms below the requested delay, which tolerates a wait that ends slightly early.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(45));

  start = Clock::now();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    token.Cancel();
  });
  // The cancellation after about 20 ms has to wake this wait. The limit of 5 seconds below is half
  // the delay, so a wait that ran to its end would fail there.
  EXPECT_THROW(token.Delay(10000), OperationCanceledException);
  // The thread uses the token by reference and must finish before the token goes away; destroying
  // a std::thread that is still joinable also ends the program.
  canceller.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  // A cancelled token throws even when there is nothing to wait for.
  EXPECT_THROW(token.Delay(0), OperationCanceledException);
}

}  // namespace
