// Delegates, sets, finally blocks and the unit table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlDelegate.h"
#include "PlExceptions.h"
#include "PlFinally.h"
#include "PlSets.h"
#include "PlUnits.h"

namespace {

// OnA adds 1 and OnB adds 10, so the total in Hits would show which member a delegate had called.
struct TReceiver : TObject {
  int Hits = 0;
  void OnA(TObject*) { ++Hits; }
  void OnB(TObject*) { Hits += 10; }
  int Twice(int x) { return 2 * x; }
};

int Triple(int x) { return 3 * x; }

TEST(Delegate, CallsAndComparesByIdentity) {
  TReceiver r1, r2;
  TNotifyEvent empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty, TNotifyEvent(nullptr));

  auto a1 = TNotifyEvent::Bind(&r1, &TReceiver::OnA);
  a1(nullptr);
  EXPECT_EQ(r1.Hits, 1);
  EXPECT_EQ(a1.Data(), &r1);

  // Identity is the pair of object and member, not the delegate instance, so a second Bind of the
  // same pair compares equal.
  EXPECT_EQ(a1, TNotifyEvent::Bind(&r1, &TReceiver::OnA));
  EXPECT_FALSE(a1 == TNotifyEvent::Bind(&r2, &TReceiver::OnA));  // other object
  EXPECT_FALSE(a1 == TNotifyEvent::Bind(&r1, &TReceiver::OnB));  // other member
  EXPECT_FALSE(a1 == empty);

  using TIntFn = TDelegate<int(int)>;
  EXPECT_EQ(TIntFn::Bind(&r1, &TReceiver::Twice)(4), 8);
  auto f = TIntFn::Function(&Triple);
  EXPECT_EQ(f(4), 12);
  EXPECT_EQ(f, TIntFn::Function(&Triple));
  // A plain function has no receiver, so Data() is null, although two delegates made from the same
  // function still compare equal.
  EXPECT_EQ(f.Data(), nullptr);
}

enum TColor : Byte { clRed, clGreen, clBlue, clWhite };
using TColors = TSet<TColor, clWhite>;

TEST(Sets, Operations) {
  TColors warm{clRed, clWhite};
  TColors cold{clBlue, clWhite};
  EXPECT_TRUE(warm.Contains(clRed));
  EXPECT_FALSE(warm.Contains(clBlue));
  EXPECT_EQ(warm + cold, (TColors{clRed, clBlue, clWhite}));
  EXPECT_EQ(warm - cold, TColors{clRed});
  EXPECT_EQ(warm * cold, TColors{clWhite});
  EXPECT_TRUE(TColors{clWhite}.IsSubsetOf(warm));
  EXPECT_FALSE(cold.IsSubsetOf(warm));
  EXPECT_TRUE(TColors().IsEmpty());
  warm.Exclude(clRed).Include(clGreen);
  EXPECT_EQ(warm, (TColors{clGreen, clWhite}));
  EXPECT_EQ(warm.Count(), 2u);
}

// The counter runs through four exits: scope end, throw, and TryFinally with and without an
// exception. It therefore reads 1, then 2, then 4.
TEST(Finally, RunsOnNormalExitAndOnException) {
  int runs = 0;
  {
    auto done = Finally([&] { ++runs; });
  }
  EXPECT_EQ(runs, 1);
  try {
    auto done = Finally([&] { ++runs; });
    throw EAbort("stop");
  } catch (const EAbort&) {
  }
  EXPECT_EQ(runs, 2);
  // The hot path's form.
  TryFinally([] {}, [&] { ++runs; });
  EXPECT_THROW(TryFinally([] { throw EAbort("stop"); }, [&] { ++runs; }), EAbort);
  EXPECT_EQ(runs, 4);
}

// A cleanup that throws during unwinding must neither replace the exception in flight nor end the
// program. At a normal exit its own error has to reach the caller.
TEST(Finally, FirstExceptionWinsWhileUnwinding) {
  const auto raise = [] { throw EListError("from finally"); };
  try {
    auto done = Finally(raise);
    throw EAbort("first");
  } catch (const EAbort& e) {
    EXPECT_EQ(e.GetMessage(), u"first");
  }
  EXPECT_THROW(([&] { auto done = Finally(raise); })(), EListError);
  try {
    TryFinally([] { throw EAbort("first"); }, raise);
  } catch (const EAbort& e) {
    EXPECT_EQ(e.GetMessage(), u"first");
  }
  EXPECT_THROW(TryFinally([] {}, raise), EListError);
  // Run by a destructor while another exception unwinds, each still raises its own error at a
  // normal exit of its scope.
  int raised = 0;
  // The destructor runs while "outer" is already in flight. A guard that merely asked whether some
  // exception is active would drop its error here, although its own scope ends normally. Both
  // errors are caught inside, since one leaving the destructor would terminate the program.
  struct TCleanup {
    int& Raised;
    ~TCleanup() {
      const auto raise = [] { throw EListError("from finally"); };
      try {
        auto done = Finally(raise);
      } catch (const EListError&) {
        ++Raised;
      }
      try {
        TryFinally([] {}, raise);
      } catch (const EListError&) {
        ++Raised;
      }
    }
  };
  try {
    TCleanup cleanup{raised};
    throw EAbort("outer");
  } catch (const EAbort&) {
  }
  EXPECT_EQ(raised, 2);
}

std::vector<std::string> gLog;
void InitA() { gLog.push_back("init A"); }
void FiniA() { gLog.push_back("fini A"); }
void InitB() { gLog.push_back("init B"); }
void FiniC() { gLog.push_back("fini C"); }

// A unit may lack either routine. C has no initializer but still counts as started, hence three
// started units and two init entries.
constexpr TUnitEntry kUnits[] = {{"A", &InitA, &FiniA}, {"B", &InitB, nullptr}, {"C", nullptr, &FiniC}};

TEST(UnitTable, StartsOnceInOrderStopsInReverse) {
  // constinit makes the build fail if the table would need code at startup to construct it.
  static constinit TUnitTable table(kUnits);
  gLog.clear();
  table.Initialize();
  table.Initialize();  // a second load only counts
  EXPECT_EQ(gLog, (std::vector<std::string>{"init A", "init B"}));
  EXPECT_TRUE(table.IsInitialized());
  EXPECT_EQ(table.StartedUnits().size(), 3u);

  table.Finalize();
  EXPECT_EQ(gLog.size(), 2u);  // still loaded once
  table.Finalize();
  // Two loads need two Finalize calls. The second walks back from the last unit and passes over B,
  // which has no finalizer.
  EXPECT_EQ(gLog, (std::vector<std::string>{"init A", "init B", "fini C", "fini A"}));
  EXPECT_FALSE(table.IsInitialized());
  table.Finalize();  // unbalanced: nothing happens
  EXPECT_EQ(gLog.size(), 4u);
}

}  // namespace
