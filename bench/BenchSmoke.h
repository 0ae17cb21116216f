// The benchmarks' smoke mode: the test command runs every benchmark program once with
// FENWA_BENCH_SMOKE=1, to show that each still runs and compares its two sides, in seconds.
// A benchmark takes its sizes through BenchSize, so that a smoke run works on small inputs while
// a measured run keeps the sizes its goal is stated for.
#pragma once

#include <cstdlib>
#include <cstring>

namespace bench_smoke {

// True when FENWA_BENCH_SMOKE is 1.
inline bool BenchSmoke() {
  const char* value = std::getenv("FENWA_BENCH_SMOKE");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// The full size of a measured run, or the small one of a smoke run.
template <typename T>
inline T BenchSize(T full, T smoke) {
  return BenchSmoke() ? smoke : full;
}

}  // namespace bench_smoke
