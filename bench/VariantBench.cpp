// Variant construction, copy and numeric conversion, each against a std::variant baseline.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>
#include <vector>

#include "PlVariant.h"

namespace {

using StdVariant = std::variant<std::monostate, int, long long, double, std::u16string>;

// Visits the active alternative and converts it: the empty state and a string both give 0.0, with
// no attempt to parse text, and the numeric alternatives are cast. BM_StdVariantToDouble fills its
// source with int and long long only, so its timing covers the dispatch and the cast.
double StdToDouble(const StdVariant& v) {
  return std::visit(
      [](const auto& x) -> double {
        using T = std::decay_t<decltype(x)>;
        // The branches are chosen at compile time for each alternative. An ordinary if would not
        // compile, because the final cast would also be instantiated for monostate and u16string.
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0.0;
        } else if constexpr (std::is_same_v<T, std::u16string>) {
          return 0.0;
        } else {
          return static_cast<double>(x);
        }
      },
      v);
}

// Values handled in one pass of the timing loop. Each benchmark reports iterations times this
// number, so the rates are per value; a count changed in only one place would skew them.
constexpr int kBatch = 1024;

void BM_VariantConstructInteger(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      Variant v = i;
      // Keeps the otherwise unused value, and so its construction, from being optimized away.
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_VariantConstructInteger);

void BM_StdVariantConstructInteger(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      StdVariant v = i;
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StdVariantConstructInteger);

void BM_VariantCopyNumbers(benchmark::State& state) {
  std::vector<Variant> source;
  // Alternates the kinds so that neighbours differ: i = 3 is stored as the integer 3, i = 4 as the
  // float 2.0. The std::variant counterpart below has the same pattern.
  for (int i = 0; i < kBatch; ++i) source.push_back(i % 2 ? Variant(i) : Variant(i * 0.5));
  // Sized before the timing, so the loop measures assignment into existing elements. From the
  // second round on, each element is overwritten by the same value it already holds.
  std::vector<Variant> target(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) target[i] = source[i];
    benchmark::DoNotOptimize(target.data());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_VariantCopyNumbers);

void BM_StdVariantCopyNumbers(benchmark::State& state) {
  std::vector<StdVariant> source(kBatch), target(kBatch);
  for (int i = 0; i < kBatch; ++i) {
    if (i % 2) {
      source[i].emplace<int>(i);
    } else {
      source[i].emplace<double>(i * 0.5);
    }
  }
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) target[i] = source[i];
    benchmark::DoNotOptimize(target.data());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StdVariantCopyNumbers);

// Strings are shared by the variant (one atomic increment) and copied by std::variant.
void BM_VariantCopyString(benchmark::State& state) {
  const Variant source = String(u"a field value of some length, longer than a small string");
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      // The copy is destroyed at the end of each pass, so its release is timed along with the
      // copy.
      Variant copy = source;
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_VariantCopyString);

void BM_StdVariantCopyString(benchmark::State& state) {
  const StdVariant source = std::u16string(u"a field value of some length, longer than a small string");
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      StdVariant copy = source;
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StdVariantCopyString);

void BM_VariantToDouble(benchmark::State& state) {
  std::vector<Variant> source;
  // Odd elements hold an int and even ones an Int64, for example i = 2 gives 2 << 20 = 2097152.
  // Both integer widths therefore go through AsDouble.
  for (int i = 0; i < kBatch; ++i) source.push_back(i % 2 ? Variant(i) : Variant(Int64{i} << 20));
  for (auto _ : state) {
    double sum = 0;
    for (const Variant& v : source) sum += v.AsDouble();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_VariantToDouble);

void BM_StdVariantToDouble(benchmark::State& state) {
  std::vector<StdVariant> source(kBatch);
  for (int i = 0; i < kBatch; ++i) {
    if (i % 2) {
      source[i].emplace<int>(i);
    } else {
      // Naming the alternative stores a long long even though these values would also fit an int.
      source[i].emplace<long long>(static_cast<long long>(i) << 20);
    }
  }
  for (auto _ : state) {
    double sum = 0;
    for (const StdVariant& v : source) sum += StdToDouble(v);
    // Using the sum once per batch is enough to keep all the conversions that feed it.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StdVariantToDouble);

// A checked narrowing conversion, against the same check written by hand on a plain integer.
void BM_VariantToInteger(benchmark::State& state) {
  std::vector<Variant> source;
  // Stored as Int64 so that AsInteger has to narrow. The values run from 0 to 1023, so the
  // out-of-range path is not measured.
  for (int i = 0; i < kBatch; ++i) source.push_back(Variant(Int64{i}));
  for (auto _ : state) {
    long long sum = 0;
    for (const Variant& v : source) sum += v.AsInteger();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_VariantToInteger);

void BM_PlainInt64ToInteger(benchmark::State& state) {
  std::vector<long long> source;
  for (int i = 0; i < kBatch; ++i) source.push_back(i);
  for (auto _ : state) {
    long long sum = 0;
    for (long long v : source) {
      // No value here exceeds 1023, so the loop pays for the comparisons but never takes the error
      // branch.
      if (v < INT32_MIN || v > INT32_MAX) state.SkipWithError("out of range");
      sum += static_cast<int>(v);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PlainInt64ToInteger);

}  // namespace
