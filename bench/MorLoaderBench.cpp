// A million rows of a six-column table (id INTEGER primary key, name VARCHAR(40), amount
// NUMERIC(18,4), ts TIMESTAMP, d DOUBLE PRECISION, flag SMALLINT) loaded into the local
// server over TCP: through the edition's loader, which sends batches of 50 rows as EXECUTE BLOCK
// packs, against the baseline of a raw prepared INSERT executed row by row through the client
// API (isc_dsql_execute with a hand-built XSQLDA) on the same attachment, in the same run. The
// ratio of the rows per second of the two is the figure that counts.
//
// The loader component (TMorLoader, rows from OnPutData, its default batches) is measured the
// same way, by inserts and by UPDATE OR INSERT over rows that exist, the latter against a raw
// prepared UPDATE OR INSERT executed row by row.
//
// The server, login and row count are those of MorInsertBench.h; each benchmark loads into a
// scratch database of its own, dropped at its end.
#include <benchmark/benchmark.h>

#include "MorInsertBench.h"
#include "MorLoader.h"
#include "PlNumText.h"

namespace {

using namespace insert_bench;

const char16_t* const kTable =
    u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), AMOUNT NUMERIC(18,4), TS TIMESTAMP, "
    u"D DOUBLE PRECISION, FLAG SMALLINT)";
constexpr double kFirstDay = 45292.0;  // 2024-01-01 as a date-time

// Row by row through the raw statement, its six parameters pointed at local buffers.
void RawLoop(benchmark::State& state, const TNames& names, TRawInsert& raw) {
  XSQLDA* sqlda = raw.Sqlda;
  ISC_LONG id = 0;
  char name[kNameLength];
  ISC_INT64 amount = 0;
  ISC_TIMESTAMP ts{};
  double d = 0;
  short flag = 0;
  short nulls[6] = {};
  const struct {
    short type, length, scale;
    void* data;
  } columns[6] = {{SQL_LONG, sizeof id, 0, &id},        {SQL_TEXT, 0, 0, name},
                  {SQL_INT64, sizeof amount, -4, &amount}, {SQL_TIMESTAMP, sizeof ts, 0, &ts},
                  {SQL_DOUBLE, sizeof d, 0, &d},        {SQL_SHORT, sizeof flag, 0, &flag}};
  for (int c = 0; c < 6; ++c) {
    sqlda->sqlvar[c].sqltype = static_cast<short>(columns[c].type + 1);
    sqlda->sqlvar[c].sqllen = columns[c].length;
    sqlda->sqlvar[c].sqlscale = columns[c].scale;
    sqlda->sqlvar[c].sqldata = static_cast<ISC_SCHAR*>(columns[c].data);
    sqlda->sqlvar[c].sqlind = &nulls[c];
  }
  const Integer rows = Rows();
  for (auto _ : state) {
    for (Integer i = 0; i < rows; ++i) {
      id = i;
      names.PutRaw(i, sqlda->sqlvar[1]);
      amount = Int64(i) * 12345;
      // Days since 1858-11-17 and ten-thousandths of a second of the day.
      ts.timestamp_date = 60310 + i / 86400;
      ts.timestamp_time = ISC_TIME(i % 86400) * 10000;
      d = i * 0.25;
      flag = static_cast<short>(i % 2);
      raw.Execute();
    }
  }
}

void BM_RawClientInsert(benchmark::State& state) {
  const TNames names;
  TBenchDatabase db(kTable);
  TRawInsert raw(db, "INSERT INTO T (ID, NAME, AMOUNT, TS, D, FLAG) VALUES (?, ?, ?, ?, ?, ?)", 6);
  RawLoop(state, names, raw);
  raw.Free();
  db.Transaction.Commit();
  state.SetItemsProcessed(state.iterations() * Rows());
}

void BM_LoaderInsert(benchmark::State& state) {
  const TNames names;
  TBenchDatabase db(kTable);
  TGDSLoader loader;
  loader.SetConnection(&db.Connection);
  loader.SetTransaction(&db.Transaction);
  loader.SetTableName(u"T");
  db.Transaction.StartTransaction();
  loader.CreateColumns();
  const Integer rows = Rows();
  for (auto _ : state) {
    loader.Prepare();
    for (Integer i = 0; i < rows; ++i) {
      const Integer row = i + 1;
      loader.PutColumnData(0, row, i);
      loader.PutColumnData(1, row, names.Wide[std::size_t(i % kNames)]);
      loader.PutColumnData(2, row, i * 1.2345);
      loader.PutColumnData(3, row, TDateTime(kFirstDay + i / 86400.0));
      loader.PutColumnData(4, row, i * 0.25);
      loader.PutColumnData(5, row, i % 2);
    }
    loader.DoLoad();
    loader.Finish();
  }
  db.Transaction.Commit();
  state.SetItemsProcessed(state.iterations() * Rows());
}

// The rows of the benchmark, put through the component from its OnPutData.
struct TPutRows {
  const TNames* Names;
  Integer Rows;
  void OnPutData(TKyLoader* loader) {
    for (Integer i = 0; i < Rows; ++i) {
      const Integer row = i + 1;
      loader->PutColumnData(0, row, i);
      loader->PutColumnData(1, row, Names->Wide[std::size_t(i % kNames)]);
      loader->PutColumnData(2, row, i * 1.2345);
      loader->PutColumnData(3, row, TDateTime(kFirstDay + i / 86400.0));
      loader->PutColumnData(4, row, i * 0.25);
      loader->PutColumnData(5, row, i % 2);
    }
  }
};

// A connection component on the benchmark's database file.
void Attach(TMorConnection& connection, TBenchDatabase& db) {
  connection.SetServer(String(Env("FENWA_FB_HOST", "127.0.0.1")));
  connection.SetPort(String(Env("FENWA_FB_PORT", "3050")));
  Variant path;
  db.Connection.GetProp(piDatabase, path);
  connection.SetDatabase(path.AsString());
  connection.SetUsername(String(Env("FENWA_FB_USER", "SYSDBA")));
  connection.SetPassword(String(Env("FENWA_FB_PASSWORD", "")));
  connection.GetOptions()->SetCharset(u"UTF8");
  connection.SetLoginPrompt(false);
  connection.Connect();
}

// With `update`, the rows are loaded once before the timing and then again by UPDATE OR INSERT.
void ComponentLoad(benchmark::State& state, bool update) {
  const TNames names;
  TBenchDatabase db(kTable);
  TMorConnection connection(nullptr);
  Attach(connection, db);
  TMorLoader loader(nullptr);
  loader.SetConnection(&connection);
  loader.SetTableName(u"T");
  TPutRows rows{&names, Rows()};
  loader.SetOnPutData(TKyPutDataEvent::Bind(&rows, &TPutRows::OnPutData));
  if (update) {
    loader.Load();
    loader.SetInsertMode(imUpdateOrInsert);
  }
  for (auto _ : state) loader.Load();
  connection.Disconnect();
  state.SetItemsProcessed(state.iterations() * Rows());
}

void BM_ComponentInsert(benchmark::State& state) { ComponentLoad(state, false); }
void BM_ComponentUpdateOrInsert(benchmark::State& state) { ComponentLoad(state, true); }

// The raw baseline of UPDATE OR INSERT: the rows are there before the timing.
void BM_RawClientUpdateOrInsert(benchmark::State& state) {
  const TNames names;
  TBenchDatabase db(kTable);
  db.Transaction.StartTransaction();
  db.Transaction.ExecuteImmediate(u"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + IntToStr(Rows()) +
                                  u") DO BEGIN INSERT INTO T (ID) VALUES (:I); I = I + 1; END END");
  db.Transaction.Commit();
  TRawInsert raw(db, "UPDATE OR INSERT INTO T (ID, NAME, AMOUNT, TS, D, FLAG) VALUES (?, ?, ?, ?, ?, ?)", 6);
  RawLoop(state, names, raw);
  raw.Free();
  db.Transaction.Commit();
  state.SetItemsProcessed(state.iterations() * Rows());
}

// The baselines first.
BENCHMARK(BM_RawClientInsert)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoaderInsert)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComponentInsert)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawClientUpdateOrInsert)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComponentUpdateOrInsert)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
