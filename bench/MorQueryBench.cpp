// The edition's query component over the million rows of MorFetchBench.h, over TCP and
// in-process, each against the raw client doing the same work in the same run:
// - QueryFetch: TMorQuery with its defaults (every row kept in the store) and unidirectional,
//   each walked to the end reading every field, against the raw loop turning every value into
//   the form the walk reads (RawWalk); and with FetchAll every row fetched into the store and
//   counted, against the raw fetch loop; "cpu_ratio" pairs each pass with a baseline pass;
// - QueryMemory: the heap the default walk and the unidirectional one hold at their peak over
//   100k, 300k and 1M rows, against the store's own layout bytes (its blocks and the string-heap
//   buffers of the values);
// - CachedApply: 10,000 rows edited with cached updates and applied (the timing covers
//   ApplyUpdates and its commit), against 10,000 executions of one prepared UPDATE in one
//   transaction, each followed by its rows-affected check; with and without PrepareUpdateSQL
//   and StrictUpdate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "MorComponentBench.h"

namespace {

using namespace fetch_bench;

constexpr const char16_t* kName = u"bench-query";
const Integer kEdits = bench_smoke::BenchSize(10000, 200);

void RawFetch(benchmark::State& state) { fetch_bench::RawFetch(state, kName); }
void RawWalk(benchmark::State& state) { fetch_bench::RawFetch(state, kName, true); }

// A connection component on the benchmark's database.
void SetUp(TMorConnection& connection, TMode mode) { ConnectComponent(connection, kName, mode); }

enum TWalk : int { wDefaults, wUniDirectional, wFetchAll };

// What the store's own layout takes for the rows it holds: its blocks (the header and every
// slot, as the block layout has them) and the string-heap buffers that its records point to
// (each a 6-byte header and its data area, as the heap lays them out). The values of long
// strings live in the heap, not in the record, so they are part of the layout of their rows.
struct TStoreLayout {
  double Blocks = 0;
  double Heap = 0;
};

TStoreLayout StoreLayout(TMemData* data) {
  TStoreLayout layout;
  TBlockManager* manager = data->GetBlockMan();
  const double stride = TBlockManager::ItemHeaderSize + manager->RecordSize;
  for (PBlockHeader block = manager->FirstBlock; block; block = block->GetNext())
    layout.Blocks += TBlockManager::BlockHeaderSize + block->GetItemCount() * stride;
  std::vector<Integer> heapSlots;
  TFieldDescs* fields = data->GetFields();
  for (Integer i = 0; i < fields->GetCount(); ++i) {
    TFieldDesc* field = fields->GetItems(i);
    const Word type = field->GetDataType();
    if ((type == dtExtString || type == dtExtWideString || type == dtExtVarBytes) && !field->GetHasParent() &&
        field->GetFieldDescKind() != fdkCalculated)
      heapSlots.push_back(field->GetDataOffset());
  }
  for (PItemHeader item = data->GetFirstItem(); item; item = item->GetNext())
    for (const Integer offset : heapSlots)
      if (const Pointer buf = Marshal::ReadIntPtr(item->Record(), offset))
        layout.Heap += StrHeapHeaderSize + TStringHeap::BufSize(buf);
  return layout;
}

// The heap held above `before`, none when it holds less.
std::size_t HeapAbove(std::size_t before) {
  const std::size_t now = HeapInUse();
  return now > before ? now - before : 0;
}

// One pass of the query over `sql`: with wDefaults and wUniDirectional every row is walked and
// every value read as the form a program works with; wFetchAll fetches every row into the store
// and counts them. The rows; `peak` is the most the heap held above its start meanwhile, and
// `layout` the store's own layout of the rows it holds at the end.
Integer QueryPass(TMorConnection& connection, TWalk walk, const String& sql, std::size_t& peak, TStoreLayout& layout) {
  const std::size_t before = HeapInUse();
  peak = 0;
  TMorQuery query(nullptr);
  query.SetConnection(&connection);
  query.GetSQL()->SetText(sql);
  if (walk == wUniDirectional) query.SetUniDirectional(true);
  if (walk == wFetchAll) query.SetFetchAll(true);
  query.Open();
  Int64 sum = 0;
  Integer rows = 0;
  if (walk == wFetchAll) {
    rows = query.GetRecordCount();
  } else {
    TField* fields[6];
    for (Integer i = 0; i < 6; ++i) fields[i] = query.GetFields()->FieldByNumber(i + 1);
    for (; !query.GetEof(); query.Next()) {
      ++rows;
      sum += fields[0]->GetAsInteger();
      sum += Integer(fields[1]->GetAsString().size());
      sum += Int64(fields[2]->GetAsFloat());
      sum += Int64(fields[3]->GetAsDateTime());
      sum += Int64(fields[4]->GetAsFloat());
      sum += fields[5]->GetAsInteger();
      if ((rows & 0xFFFF) == 0) peak = std::max(peak, HeapAbove(before));
    }
  }
  peak = std::max(peak, HeapAbove(before));
  layout = StoreLayout(TKyAccessUtils::GetIRecordSet(&query));
  benchmark::DoNotOptimize(sum);
  query.Close();
  return rows;
}

// The query's passes, each paired with a pass of its baseline outside the timing (the raw loop
// turning every value into the form the walk reads; the plain loop for the fetch into the
// store): the baseline runs before the query on even turns and after it on odd ones, and
// "cpu_ratio" is the query's CPU time over the baseline's.
void QueryFetch(benchmark::State& state) {
  const TMode mode = TMode(state.range(0));
  const auto walk = TWalk(state.range(1));
  TMorConnection connection(nullptr);
  SetUp(connection, mode);
  TGDSConnection* raw = Database(kName, mode).Connection.get();
  raw->Connect(String());
  double rawCpu = 0;
  double queryCpu = 0;
  Integer turn = 0;
  auto baseline = [&] {
    state.PauseTiming();
    Int64 bytes = 0;
    const double start = ThreadCpuSeconds();
    RawPass(raw, bytes, walk != wFetchAll);
    rawCpu += ThreadCpuSeconds() - start;
    state.ResumeTiming();
  };
  for (auto _ : state) {
    if (turn % 2 == 0) baseline();
    std::size_t peak = 0;
    TStoreLayout layout;
    const double start = ThreadCpuSeconds();
    state.counters["rows"] = QueryPass(connection, walk, String(kSelect), peak, layout);
    queryCpu += ThreadCpuSeconds() - start;
    if (turn % 2 == 1) baseline();
    ++turn;
  }
  state.counters["cpu_ratio"] = rawCpu > 0 ? queryCpu / rawCpu : 0;
  raw->Disconnect();
  connection.Disconnect();
}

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
    const Integer fetched = QueryPass(connection, walk, sql, peak, layout);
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

// The rows the statement's last execution updated, from isc_info_sql_records.
Integer UpdateCount(TGDS& gds, isc_stmt_handle& stmt, ISC_STATUS* status) {
  const ISC_SCHAR item = isc_info_sql_records;
  ISC_SCHAR answer[64] = {};
  gds.CheckStatus(gds.isc_dsql_sql_info(status, &stmt, 1, &item, sizeof answer, answer), status);
  // isc_info_sql_records, its length, then counts each as an item, a length and the number.
  for (Integer i = 3; i + 3 <= Integer(sizeof answer) && answer[i] != isc_info_end;) {
    const Integer length = Marshal::ReadUInt16(answer + i + 1);
    if (answer[i] == isc_info_req_update_count) return Marshal::ReadInt32(answer + i + 3);
    i += 3 + length;
  }
  return 0;
}

// The baseline of the apply: one prepared UPDATE executed for each of the first rows, its row
// count checked after each execute, in one transaction.
void RawUpdate(benchmark::State& state) {
  TBenchDatabase& db = Database(kName, TMode(state.range(0)));
  TGDSConnection* connection = db.Connection.get();
  connection->Connect(String());
  TGDS& gds = *connection->GetGDS();
  auto* transaction = static_cast<TGDSTransaction*>(connection->GetInternalTransaction());
  ISC_STATUS_ARRAY status{};
  Integer pass = 0;
  for (auto _ : state) {
    ++pass;
    transaction->StartTransaction();
    isc_stmt_handle stmt = 0;
    gds.CheckStatus(gds.isc_dsql_alloc_statement2(status, connection->GetDatabaseHandleCell(), &stmt), status);
    gds.CheckStatus(gds.isc_dsql_prepare(status, transaction->GetTransactionHandleCell(), &stmt, 0,
                                         "UPDATE T SET AMOUNT = ? WHERE ID = ?", 3, nullptr),
                    status);
    std::unique_ptr<Byte[]> area(new Byte[XSQLDA_LENGTH(2)]());
    auto* da = reinterpret_cast<XSQLDA*>(area.get());
    da->version = SQLDA_VERSION1;
    da->sqln = 2;
    gds.CheckStatus(gds.isc_dsql_describe_bind(status, &stmt, 3, da), status);
    Int64 amount = 0;
    Integer id = 0;
    short indicators[2] = {0, 0};
    da->sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&amount);
    da->sqlvar[0].sqlind = &indicators[0];
    da->sqlvar[1].sqldata = reinterpret_cast<ISC_SCHAR*>(&id);
    da->sqlvar[1].sqlind = &indicators[1];
    for (id = 0; id < kEdits; ++id) {
      amount = Int64(id + pass) * 10000;  // NUMERIC(18,4): scaled by 10^4
      gds.CheckStatus(gds.isc_dsql_execute(status, transaction->GetTransactionHandleCell(), &stmt, 3, da), status);
      // The rows-affected check after each execute, as a strict write makes it.
      if (UpdateCount(gds, stmt, status) != 1) throw Exception(u"the update touched another count of rows");
    }
    gds.CheckStatus(gds.isc_dsql_free_statement(status, &stmt, DSQL_drop), status);
    transaction->Commit();
    state.counters["rows"] = kEdits;
  }
  connection->Disconnect();
}

// The first rows edited with cached updates; only ApplyUpdates and its commit are timed.
// `prepared` turns PrepareUpdateSQL on; `strict` keeps StrictUpdate (the default) on.
void CachedApply(benchmark::State& state) {
  const TMode mode = TMode(state.range(0));
  const bool prepared = state.range(1) != 0;
  const bool strict = state.range(2) != 0;
  TMorConnection connection(nullptr);
  SetUp(connection, mode);
  Integer pass = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++pass;
    {
      TMorQuery query(nullptr);
      query.SetConnection(&connection);
      query.GetSQL()->SetText(u"SELECT ID, AMOUNT FROM T WHERE ID < " + IntToStr(kEdits) + u" ORDER BY ID");
      query.SetKeyFields(u"ID");
      query.SetCachedUpdates(true);
      query.SetFetchAll(true);
      query.GetOptions()->FPrepareUpdateSQL = prepared;
      query.GetOptions()->FStrictUpdate = strict;
      query.Open();
      TField* amount = query.FieldByName(u"AMOUNT");
      for (; !query.GetEof(); query.Next()) {
        query.Edit();
        amount->SetAsFloat(double(query.FieldByName(u"ID")->GetAsInteger() + pass));
        query.Post();
      }
      state.ResumeTiming();
      query.ApplyUpdates();
      query.CommitUpdates();
      state.PauseTiming();
    }  // the query's close and destruction stay out of the timing
    state.counters["rows"] = kEdits;
    state.ResumeTiming();
  }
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

void MemoryModes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"walk", "rows"})->Unit(benchmark::kMillisecond)->Iterations(1);
  for (int walk : {wDefaults, wUniDirectional})
    for (Int64 rows : {100000, 300000, 1000000}) b->Args({walk, bench_smoke::BenchSize<Int64>(rows, rows / 1000)});
}

void ApplyModes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"embedded", "prepared", "strict"})->Unit(benchmark::kMillisecond)->Iterations(3);
  for (int mode : {mRemote, mEmbedded})
    for (int prepared : {0, 1})
      for (int strict : {1, 0}) b->Args({mode, prepared, strict});
}

BENCHMARK(RawFetch)->Apply(Modes);
BENCHMARK(RawWalk)->Apply(Modes);
BENCHMARK(QueryFetch)->Apply(FetchModes);
BENCHMARK(QueryMemory)->Apply(MemoryModes);
BENCHMARK(RawUpdate)->Apply(Modes);
BENCHMARK(CachedApply)->Apply(ApplyModes);

}  // namespace
