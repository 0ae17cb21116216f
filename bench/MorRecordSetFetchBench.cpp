// The edition's record set fetching the million rows of MorFetchBench.h from the local server,
// over TCP and in-process: the full fetch into the record store and the unidirectional fetch,
// each against the baseline of the raw client loop in the same run.
//
// Counters: "rows" per run; "cpu_ratio", the record set's CPU time over that of the baseline
// passes paired with its runs; for the full fetch also "store_bytes" (the record store's memory
// after the fetch, blocks and string heap), "peak_bytes" (the most the process heap held above
// its start during the fetch) and "layout_bytes" (what the store's layout takes for the rows:
// block headers, item headers and records; the rest of the store is the string heap and the
// allocator's own overhead); for the raw loop "raw_bytes", the bytes the client delivered for
// the rows' values.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "MorFetchBench.h"

namespace {

using namespace fetch_bench;

constexpr const char16_t* kName = u"bench-rset";

void RawFetch(benchmark::State& state) { fetch_bench::RawFetch(state, kName); }

// The record set's passes, each paired with a pass of the baseline outside the timing: the
// baseline runs before the record set on even turns and after it on odd ones, so that changes of
// the machine's load weigh on both alike, and "cpu_ratio" is the record set's CPU time over the
// baseline's.
void RecordSetFetch(benchmark::State& state) {
  TBenchDatabase& db = Database(kName, TMode(state.range(0)));
  const bool uniDirectional = state.range(1) != 0;
  TGDSConnection* connection = db.Connection.get();
  connection->Connect(String());
  double rawCpu = 0;
  double setCpu = 0;
  Integer turn = 0;
  auto baseline = [&] {
    state.PauseTiming();
    Int64 bytes = 0;
    const double start = ThreadCpuSeconds();
    RawPass(connection, bytes);
    rawCpu += ThreadCpuSeconds() - start;
    state.ResumeTiming();
  };
  for (auto _ : state) {
    if (turn % 2 == 0) baseline();
    const double start = ThreadCpuSeconds();
    TStoreFigures figures;
    state.counters["rows"] = RecordSetPass(connection, uniDirectional, false, &figures);
    if (!uniDirectional) {
      state.counters["store_bytes"] = figures.StoreBytes;
      state.counters["peak_bytes"] = figures.PeakBytes;
      state.counters["layout_bytes"] = figures.LayoutBytes;
    }
    setCpu += ThreadCpuSeconds() - start;
    if (turn % 2 == 1) baseline();
    ++turn;
  }
  state.counters["cpu_ratio"] = rawCpu > 0 ? setCpu / rawCpu : 0;
  connection->Disconnect();
}

void Modes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"embedded"})->Arg(mRemote)->Arg(mEmbedded)->Unit(benchmark::kMillisecond)->Iterations(3);
}

void RecordSetModes(benchmark::internal::Benchmark* b) {
  // An even count: the baseline runs as often before the record set as after it.
  b->ArgNames({"embedded", "unidirectional"})->Unit(benchmark::kMillisecond)->Iterations(4);
  for (int mode : {mRemote, mEmbedded})
    for (int uni : {0, 1}) b->Args({mode, uni});
}

BENCHMARK(RawFetch)->Apply(Modes);
BENCHMARK(RecordSetFetch)->Apply(RecordSetModes);

}  // namespace
