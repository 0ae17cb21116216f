// The edition's record set fetching a million rows (id INTEGER primary key, name VARCHAR(40),
// amount NUMERIC(18,4), ts TIMESTAMP, d DOUBLE PRECISION, flag SMALLINT; UTF8, page size 16384)
// from the local server, over TCP and in-process: the full fetch into the record store and the
// unidirectional fetch, each against the baseline of a raw client loop (isc_dsql_fetch into an
// XSQLDA, every value read, nothing stored) in the same run. The table is made by the benchmark
// in a scratch database (FENWA_FB_SCRATCH, /tmp/fenwa-db) that it drops at the end.
//
// Counters: "rows" per run; for the full fetch also "store_bytes" (the record store's memory
// after the fetch, blocks and string heap), "peak_bytes" (the most the process heap held above
// its start during the fetch); for the raw loop "raw_bytes", the bytes the client delivered for
// the rows' values. Settings: FENWA_FB_HOST (127.0.0.1), FENWA_FB_PORT (3050), FENWA_FB_USER (SYSDBA),
// FENWA_FB_PASSWORD (for TCP).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "MorClasses.h"
#include "MorProps.h"
#include "PlNumText.h"

namespace {

constexpr Integer kRows = 1000000;

String Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return String(value && *value ? value : fallback);
}

enum TMode : int { mRemote, mEmbedded };

// One scratch database per mode, with its table, made on first use and dropped at exit.
class TBenchDatabase {
public:
  explicit TBenchDatabase(TMode mode) : FMode(mode) {
    FPath = Env("FENWA_FB_SCRATCH", "/tmp/fenwa-db") + u"/bench-rset-" + IntToStr(Integer(mode)) + u".fdb";
    Connection.reset(NewConnection());
    // A file left by an interrupted run goes first.
    try {
      Connection->Connect(String());
      Connection->DropDatabase();
    } catch (const Exception&) {
    }
    Connection->GetParams()->SetText(u"USER '" + Env("FENWA_FB_USER", "SYSDBA") + u"'\nPASSWORD '" +
                                     Env("FENWA_FB_PASSWORD", "") + u"'\nPAGE_SIZE 16384\nDEFAULT CHARACTER SET UTF8");
    Connection->CreateDatabase();
    Connection->Disconnect();
    Connection->GetParams()->Clear();
    Connection->Connect(String());
    auto* transaction = static_cast<TGDSTransaction*>(Connection->GetInternalTransaction());
    transaction->StartTransaction();
    transaction->ExecuteImmediate(
        u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), AMOUNT NUMERIC(18,4), TS TIMESTAMP, "
        u"D DOUBLE PRECISION, FLAG SMALLINT)");
    transaction->CommitRetaining();
    transaction->ExecuteImmediate(
        u"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1000000) DO BEGIN "
        u"INSERT INTO T VALUES (:I, 'name ' || :I || ' ' || LPAD('', MOD(:I, 25), 'x'), :I * 1.2345, "
        u"DATEADD(:I SECOND TO TIMESTAMP '2024-01-01 00:00:00'), :I * 0.25, MOD(:I, 2)); I = I + 1; END END");
    transaction->Commit();
  }
  ~TBenchDatabase() {
    try {
      Connection->DropDatabase();
    } catch (...) {
      // A benchmark that cannot drop its scratch file leaves it behind.
    }
  }

  TGDSConnection* NewConnection() const {
    auto* connection = new TGDSConnection;
    if (FMode == mRemote) {
      connection->SetProp(piServer, Env("FENWA_FB_HOST", "127.0.0.1"));
      connection->SetProp(piPort, Env("FENWA_FB_PORT", "3050"));
    }
    connection->SetProp(piDatabase, FPath);
    connection->SetProp(piUsername, Env("FENWA_FB_USER", "SYSDBA"));
    connection->SetProp(piPassword, Env("FENWA_FB_PASSWORD", ""));
    connection->SetProp(piCharset, String(u"UTF8"));
    return connection;
  }

  std::unique_ptr<TGDSConnection> Connection;

private:
  TMode FMode;
  String FPath;
};

TBenchDatabase& Database(TMode mode) {
  static std::unique_ptr<TBenchDatabase> databases[2];
  if (!databases[mode]) databases[mode] = std::make_unique<TBenchDatabase>(mode);
  return *databases[mode];
}

const char* kSelect = "SELECT ID, NAME, AMOUNT, TS, D, FLAG FROM T";

// The baseline: the client's own loop over an XSQLDA, reading every value.
void RawFetch(benchmark::State& state) {
  TBenchDatabase& db = Database(TMode(state.range(0)));
  TGDSConnection* connection = db.Connection.get();
  connection->Connect(String());
  TGDS& gds = *connection->GetGDS();
  auto* transaction = static_cast<TGDSTransaction*>(connection->GetInternalTransaction());
  ISC_STATUS_ARRAY status{};
  for (auto _ : state) {
    transaction->StartTransaction();
    isc_stmt_handle stmt = 0;
    gds.CheckStatus(gds.isc_dsql_alloc_statement2(status, connection->GetDatabaseHandleCell(), &stmt), status);
    gds.CheckStatus(gds.isc_dsql_prepare(status, transaction->GetTransactionHandleCell(), &stmt, 0, kSelect, 3,
                                         nullptr),
                    status);
    std::unique_ptr<Byte[]> area(new Byte[XSQLDA_LENGTH(6)]());
    auto* da = reinterpret_cast<XSQLDA*>(area.get());
    da->version = SQLDA_VERSION1;
    da->sqln = 6;
    gds.CheckStatus(gds.isc_dsql_describe(status, &stmt, 3, da), status);
    std::unique_ptr<Byte[]> row(new Byte[1024]());
    short indicators[6];
    Integer offset = 0;
    for (int i = 0; i < 6; ++i) {
      XSQLVAR& v = da->sqlvar[i];
      v.sqldata = reinterpret_cast<ISC_SCHAR*>(row.get() + offset);
      v.sqlind = &indicators[i];
      offset += ((v.sqllen + 2) + 7) / 8 * 8;
    }
    gds.CheckStatus(gds.isc_dsql_execute(status, transaction->GetTransactionHandleCell(), &stmt, 3, nullptr), status);
    Int64 sum = 0;
    Int64 bytes = 0;
    Integer rows = 0;
    for (;;) {
      const ISC_STATUS result = gds.isc_dsql_fetch(status, &stmt, 3, da);
      if (result == 100) break;
      gds.CheckStatus(result, status);
      ++rows;
      sum += Marshal::ReadInt32(da->sqlvar[0].sqldata);
      const Word nameLength = Marshal::ReadUInt16(da->sqlvar[1].sqldata);
      sum += nameLength + Byte(da->sqlvar[1].sqldata[2 + nameLength / 2]);
      bytes += 4 + 2 + nameLength + 8 + 8 + 8 + 2;
      sum += Marshal::ReadInt64(da->sqlvar[2].sqldata);
      sum += Marshal::ReadInt32(da->sqlvar[3].sqldata);
      sum += Int64(Marshal::ReadDouble(da->sqlvar[4].sqldata));
      sum += Marshal::ReadInt16(da->sqlvar[5].sqldata) + indicators[1];
    }
    benchmark::DoNotOptimize(sum);
    gds.CheckStatus(gds.isc_dsql_free_statement(status, &stmt, DSQL_drop), status);
    transaction->Commit();
    state.counters["rows"] = rows;
    state.counters["raw_bytes"] = double(bytes);
  }
  connection->Disconnect();
}

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The record set over the table: every row into the store, or (unidirectional) one block at a
// time; the rows are walked as a dataset walks them.
void RecordSetFetch(benchmark::State& state) {
  TBenchDatabase& db = Database(TMode(state.range(0)));
  const bool uniDirectional = state.range(1) != 0;
  TGDSConnection* connection = db.Connection.get();
  connection->Connect(String());
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    std::size_t peak = before;
    TGDSRecordSet recordSet;
    recordSet.SetConnection(connection);
    recordSet.SetTransaction(connection->GetInternalTransaction());
    connection->InitRecordSetProp(&recordSet);
    recordSet.SetProp(piFetchAll, false);
    recordSet.SetProp(piUniDirectional, uniDirectional);
    recordSet.SetSQL(String(kSelect));
    connection->GetInternalTransaction()->StartTransaction();
    recordSet.Open();
    Pointer rec = nullptr;
    recordSet.AllocRecBuf(rec);
    Integer rows = 0;
    for (;;) {
      recordSet.GetNextRecord(nullptr);
      if (recordSet.GetEOF()) break;
      ++rows;
      if ((rows & 0xFFFF) == 0) peak = std::max(peak, HeapInUse());
    }
    peak = std::max(peak, HeapInUse());
    if (!uniDirectional) {
      state.counters["store_bytes"] = double(HeapInUse() - before);
      state.counters["peak_bytes"] = double(peak - before);
    }
    recordSet.FreeRecBuf(rec);
    recordSet.Close();
    connection->GetInternalTransaction()->Commit();
    state.counters["rows"] = rows;
  }
  connection->Disconnect();
}

void Modes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"embedded"})->Arg(mRemote)->Arg(mEmbedded)->Unit(benchmark::kMillisecond)->Iterations(3);
}

void RecordSetModes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"embedded", "unidirectional"})->Unit(benchmark::kMillisecond)->Iterations(3);
  for (int mode : {mRemote, mEmbedded})
    for (int uni : {0, 1}) b->Args({mode, uni});
}

BENCHMARK(RawFetch)->Apply(Modes);
BENCHMARK(RecordSetFetch)->Apply(RecordSetModes);

}  // namespace
