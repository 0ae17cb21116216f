// The edition's query component over the million rows of MorFetchBench.h, over TCP and
// in-process, each against the raw client doing the same work in the same run:
// - FullFetch: TMorQuery with FetchAll opened and every row fetched into the store, against the
//   raw fetch loop;
// - UniDirectional: a unidirectional TMorQuery walked to the end reading every field, against
//   the same loop turning every value into the form the walk reads (RawWalk);
// - CachedApply: 10,000 rows edited with cached updates and applied (the timing covers
//   ApplyUpdates and its commit), against 10,000 executions of one prepared UPDATE in one
//   transaction; with and without PrepareUpdateSQL and StrictUpdate.
#include <benchmark/benchmark.h>

#include "MorAccess.h"
#include "MorFetchBench.h"

namespace {

using namespace fetch_bench;

constexpr const char16_t* kName = u"bench-query";
const Integer kEdits = bench_smoke::BenchSize(10000, 200);

void RawFetch(benchmark::State& state) { fetch_bench::RawFetch(state, kName); }
void RawWalk(benchmark::State& state) { fetch_bench::RawFetch(state, kName, true); }

// A connection component on the benchmark's database.
void SetUp(TMorConnection& connection, TMode mode) {
  TBenchDatabase& db = Database(kName, mode);
  if (mode == mRemote) {
    connection.SetServer(Env("FENWA_FB_HOST", "127.0.0.1"));
    connection.SetPort(Env("FENWA_FB_PORT", "3050"));
  }
  connection.SetDatabase(db.GetPath());
  connection.SetUsername(Env("FENWA_FB_USER", "SYSDBA"));
  connection.SetPassword(Env("FENWA_FB_PASSWORD", ""));
  connection.GetOptions()->SetCharset(u"UTF8");
  connection.SetLoginPrompt(false);
  connection.Connect();
}

void QueryFetch(benchmark::State& state) {
  const TMode mode = TMode(state.range(0));
  const bool uniDirectional = state.range(1) != 0;
  TMorConnection connection(nullptr);
  SetUp(connection, mode);
  for (auto _ : state) {
    TMorQuery query(nullptr);
    query.SetConnection(&connection);
    query.GetSQL()->SetText(String(kSelect));
    query.SetUniDirectional(uniDirectional);
    query.SetFetchAll(!uniDirectional);
    query.Open();
    Int64 sum = 0;
    Integer rows = 0;
    if (uniDirectional) {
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
      }
    } else {
      rows = query.GetRecordCount();
    }
    benchmark::DoNotOptimize(sum);
    query.Close();
    state.counters["rows"] = rows;
  }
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
  b->ArgNames({"embedded", "unidirectional"})->Unit(benchmark::kMillisecond)->Iterations(3);
  for (int mode : {mRemote, mEmbedded})
    for (int uni : {0, 1}) b->Args({mode, uni});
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
BENCHMARK(RawUpdate)->Apply(Modes);
BENCHMARK(CachedApply)->Apply(ApplyModes);

}  // namespace
