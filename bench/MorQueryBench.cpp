// The edition's query component over the million rows of MorFetchBench.h, over TCP and
// in-process, each against the raw client doing the same work in the same run:
// - QueryFetch: TMorQuery with its defaults (every row kept in the store) and unidirectional,
//   each walked to the end reading every field, against the raw loop turning every value into
//   the form the walk reads (RawWalk); and with FetchAll every row fetched into the store and
//   counted, against the raw fetch loop; "cpu_ratio" pairs each pass with a baseline pass;
// - PeerFetch: the same walk by the C++ peers the build found (peer 0 a SOCI rowset, peer 1 Qt's
//   QIBASE driver, forward-only), against the same raw loop;
// - QueryMemory: the heap the default walk and the unidirectional one hold at their peak over
//   100k, 300k and 1M rows, against the store's own layout bytes (its blocks and the string-heap
//   buffers of the values);
// - CachedApply: 10,000 rows edited with cached updates and applied (the timing covers
//   ApplyUpdates and its commit), paired with 10,000 executions of one prepared UPDATE in one
//   transaction, each followed by its rows-affected check ("cpu_ratio"); with and without
//   PrepareUpdateSQL and StrictUpdate, and with the defaults on a copy of the rows without a key.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "MorComponentBench.h"
#include "PeerWalk.h"

namespace {

using namespace fetch_bench;

constexpr const char16_t* kName = u"bench-query";
const Integer kEdits = bench_smoke::BenchSize(10000, 200);

void RawFetch(benchmark::State& state) { fetch_bench::RawFetch(state, kName); }
void RawWalk(benchmark::State& state) { fetch_bench::RawFetch(state, kName, true); }

// A connection component on the benchmark's database.
void SetUp(TMorConnection& connection, TMode mode) { ConnectComponent(connection, kName, mode); }

// Runs `pass` (which returns its rows) once a benchmark iteration, each paired with a pass of the
// raw loop outside the timing (turning every value into the form a walk reads with `decode`,
// else the plain loop): the baseline runs before `pass` on even turns and after it on odd ones,
// and "cpu_ratio" is the CPU time of `pass` over the baseline's.
template <typename TPass>
void PairedWithRaw(benchmark::State& state, TMode mode, bool decode, TPass&& pass) {
  TGDSConnection* raw = Database(kName, mode).Connection.get();
  raw->Connect(String());
  double rawCpu = 0;
  double passCpu = 0;
  Integer turn = 0;
  auto baseline = [&] {
    state.PauseTiming();
    Int64 bytes = 0;
    const double start = ThreadCpuSeconds();
    RawPass(raw, bytes, decode);
    rawCpu += ThreadCpuSeconds() - start;
    state.ResumeTiming();
  };
  for (auto _ : state) {
    if (turn % 2 == 0) baseline();
    const double start = ThreadCpuSeconds();
    state.counters["rows"] = double(pass());
    passCpu += ThreadCpuSeconds() - start;
    if (turn % 2 == 1) baseline();
    ++turn;
  }
  state.counters["cpu_ratio"] = rawCpu > 0 ? passCpu / rawCpu : 0;
  raw->Disconnect();
}

// The query's passes against the raw loop turning every value into the form the walk reads, or
// for the fetch into the store against the plain loop.
void QueryFetch(benchmark::State& state) {
  const TMode mode = TMode(state.range(0));
  const auto walk = TWalk(state.range(1));
  TMorConnection connection(nullptr);
  SetUp(connection, mode);
  PairedWithRaw(state, mode, walk != wFetchAll, [&] {
    std::size_t peak = 0;
    return QueryPass(connection, walk, String(kSelect), peak);
  });
  connection.Disconnect();
}

#if FENWA_BENCH_SOCI || FENWA_BENCH_QT
enum TPeer : int { pSoci, pQt };

// The C++ peers' walks of every row and value (bench/PeerWalk.h), against the raw loop as the
// query's walks are, so that their "cpu_ratio" sits beside the query's in the same run.
void PeerFetch(benchmark::State& state) {
  const TMode mode = TMode(state.range(0));
  const peer_walk::TPeerTarget target = peer_walk::PeerTarget(mode, Database(kName, mode).GetPath());
  auto run = [&](auto& walker) {
    PairedWithRaw(state, mode, true, [&] {
      long long sum = 0;
      const long long rows = walker.Walk(kSelect, sum);
      benchmark::DoNotOptimize(sum);
      return rows;
    });
  };
#if FENWA_BENCH_SOCI
  if (state.range(1) == pSoci) {
    peer_walk::TSociWalker walker(target);
    run(walker);
  }
#endif
#if FENWA_BENCH_QT
  if (state.range(1) == pQt) {
    peer_walk::TQtWalker walker(target);
    run(walker);
  }
#endif
}
#endif

// Memory of the query with its defaults (every row kept) and unidirectional, walking the first
// rows of the table: "peak_bytes" the most the heap held above its start, "layout_bytes" what
// the store's own layout takes for the rows (its blocks and the string-heap buffers of their
// values, see TStoreLayout), their ratio "peak_ratio", and per row "bytes_per_row" beside
// "value_bytes_per_row" (what the client delivered for the values). "block_bytes" and
// "heap_bytes" split the layout; "peak_block_ratio" is the peak over the blocks alone.
void QueryMemory(benchmark::State& state) {
  const auto walk = TWalk(state.range(0));
  const Integer rows = Integer(std::min<Int64>(state.range(1), kTableRows));
  TMorConnection connection(nullptr);
  SetUp(connection, mRemote);
  const String sql = String(kSelect) + u" WHERE ID < " + IntToStr(rows);
  for (auto _ : state) {
    std::size_t peak = 0;
    TStoreLayout layout;
    const Integer fetched = QueryPass(connection, walk, sql, peak, &layout);
    state.counters["rows"] = fetched;
    state.counters["peak_bytes"] = double(peak);
    state.counters["bytes_per_row"] = double(peak) / std::max(1, fetched);
    if (walk == wDefaults) {
      const double total = layout.Blocks + layout.Heap;
      state.counters["layout_bytes"] = total;
      state.counters["block_bytes"] = layout.Blocks;
      state.counters["heap_bytes"] = layout.Heap;
      state.counters["peak_ratio"] = total > 0 ? double(peak) / total : 0;
      state.counters["peak_block_ratio"] = layout.Blocks > 0 ? double(peak) / layout.Blocks : 0;
    }
  }
  TGDSConnection* raw = Database(kName, mRemote).Connection.get();
  raw->Connect(String());
  Int64 bytes = 0;
  const Integer rawRows = RawPass(raw, bytes);
  raw->Disconnect();
  state.counters["value_bytes_per_row"] = double(bytes) / std::max(1, rawRows);
  connection.Disconnect();
}

// The baseline of the apply: one prepared UPDATE executed for each of the first rows, its row
// count checked after each execute, in one transaction.
void RawUpdate(benchmark::State& state) {
  TGDSConnection* connection = Database(kName, TMode(state.range(0))).Connection.get();
  connection->Connect(String());
  Integer pass = 0;
  for (auto _ : state) {
    RawApplyPass(connection, kEdits, ++pass);
    state.counters["rows"] = kEdits;
  }
  connection->Disconnect();
}

// The first rows of T again in TN, which has no key (an index on ID only): its checked writes
// keep their savepoints. Made once per database.
void MakeKeylessCopy(TMode mode) {
  static bool made[2] = {false, false};
  if (made[mode]) return;
  TGDSConnection* raw = Database(kName, mode).Connection.get();
  raw->Connect(String());
  auto* transaction = static_cast<TGDSTransaction*>(raw->GetInternalTransaction());
  transaction->StartTransaction();
  transaction->ExecuteImmediate(u"CREATE TABLE TN (ID INTEGER NOT NULL, AMOUNT NUMERIC(18,4))");
  transaction->ExecuteImmediate(u"CREATE INDEX TN_ID ON TN (ID)");
  transaction->CommitRetaining();
  transaction->ExecuteImmediate(u"INSERT INTO TN SELECT ID, AMOUNT FROM T WHERE ID < " + IntToStr(kEdits));
  transaction->Commit();
  raw->Disconnect();
  made[mode] = true;
}

// The first rows edited with cached updates; only ApplyUpdates and its commit are timed.
// `prepared` turns PrepareUpdateSQL on; `strict` keeps StrictUpdate (the default) on; `keyed`
// writes T, whose key ID is, else the keyless TN. Each pass is paired with a pass of the raw
// loop outside the timing, before the apply on even turns and after it on odd ones;
// "cpu_ratio" is the apply's CPU time over the raw loop's.
void CachedApply(benchmark::State& state) {
  const TMode mode = TMode(state.range(0));
  const bool prepared = state.range(1) != 0;
  const bool strict = state.range(2) != 0;
  const bool keyed = state.range(3) != 0;
  if (!keyed) MakeKeylessCopy(mode);
  TMorConnection connection(nullptr);
  SetUp(connection, mode);
  TGDSConnection* raw = Database(kName, mode).Connection.get();
  raw->Connect(String());
  double rawCpu = 0;
  double applyCpu = 0;
  Integer pass = 0;
  auto baseline = [&] {
    const double start = ThreadCpuSeconds();
    // Values the apply never writes: each apply changes every row, as it would without the pair.
    RawApplyPass(raw, kEdits, -pass);
    rawCpu += ThreadCpuSeconds() - start;
  };
  for (auto _ : state) {
    state.PauseTiming();
    ++pass;
    if (pass % 2 == 1) baseline();
    CachedApplyPass(
        connection, kEdits, pass,
        [&](TMorQuery& query) {
          state.ResumeTiming();
          const double start = ThreadCpuSeconds();
          query.ApplyUpdates();
          query.CommitUpdates();
          applyCpu += ThreadCpuSeconds() - start;
          state.PauseTiming();
        },
        prepared, strict, keyed ? u"T" : u"TN");  // the query's close and destruction stay out of the timing
    if (pass % 2 == 0) baseline();
    state.counters["rows"] = kEdits;
    state.ResumeTiming();
  }
  state.counters["cpu_ratio"] = rawCpu > 0 ? applyCpu / rawCpu : 0;
  raw->Disconnect();
  connection.Disconnect();
}

void Modes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"embedded"})->Arg(mRemote)->Arg(mEmbedded)->Unit(benchmark::kMillisecond)->Iterations(3);
}

void FetchModes(benchmark::internal::Benchmark* b) {
  // An even count: the baseline runs as often before the query as after it.
  b->ArgNames({"embedded", "walk"})->Unit(benchmark::kMillisecond)->Iterations(4);
  for (int mode : {mRemote, mEmbedded})
    for (int walk : {wDefaults, wUniDirectional, wFetchAll}) b->Args({mode, walk});
}

#if FENWA_BENCH_SOCI || FENWA_BENCH_QT
// The peers the build found.
void PeerModes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"embedded", "peer"})->Unit(benchmark::kMillisecond)->Iterations(4);
  for (int mode : {mRemote, mEmbedded}) {
#if FENWA_BENCH_SOCI
    b->Args({mode, pSoci});
#endif
#if FENWA_BENCH_QT
    b->Args({mode, pQt});
#endif
  }
}
#endif

void MemoryModes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"walk", "rows"})->Unit(benchmark::kMillisecond)->Iterations(1);
  for (int walk : {wDefaults, wUniDirectional})
    for (Int64 rows : {100000, 300000, 1000000}) b->Args({walk, bench_smoke::BenchSize<Int64>(rows, rows / 1000)});
}

void ApplyModes(benchmark::internal::Benchmark* b) {
  // An even count: the baseline runs as often before the apply as after it.
  b->ArgNames({"embedded", "prepared", "strict", "keyed"})->Unit(benchmark::kMillisecond)->Iterations(4);
  for (int mode : {mRemote, mEmbedded}) {
    for (int prepared : {0, 1})
      for (int strict : {1, 0}) b->Args({mode, prepared, strict, 1});
    b->Args({mode, 0, 1, 0});  // the defaults on a table without a key
  }
}

BENCHMARK(RawFetch)->Apply(Modes);
BENCHMARK(RawWalk)->Apply(Modes);
BENCHMARK(QueryFetch)->Apply(FetchModes);
#if FENWA_BENCH_SOCI || FENWA_BENCH_QT
BENCHMARK(PeerFetch)->Apply(PeerModes);
#endif
BENCHMARK(QueryMemory)->Apply(MemoryModes);
BENCHMARK(RawUpdate)->Apply(Modes);
BENCHMARK(CachedApply)->Apply(ApplyModes);

}  // namespace
