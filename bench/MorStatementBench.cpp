// A prepared two-parameter INSERT (an INTEGER and a VARCHAR(40)) executed a million times on the
// Firebird server: through the edition's command, which binds its parameter descriptors before
// every execution, against the raw client loop (isc_dsql_execute with a hand-built XSQLDA)
// doing the same on the same attachment. The ratio of the two is the figure that counts. The
// argument 1 runs both with the row counts the command asks after each execution by default
// (isc_dsql_sql_info, one more round trip), 0 without them.
//
// The server, login and row count are those of MorInsertBench.h; the benchmark creates its own
// database and drops it at the end.
#include <benchmark/benchmark.h>

#include "MorInsertBench.h"

namespace {

using namespace insert_bench;

const char16_t* const kTable = u"CREATE TABLE BENCH (ID INTEGER, NAME VARCHAR(40))";

void BM_RawClientInsert(benchmark::State& state) {
  const TNames names;
  TBenchDatabase db(kTable);
  TRawInsert raw(db, "INSERT INTO BENCH (ID, NAME) VALUES (?, ?)", 2);
  XSQLDA* sqlda = raw.Sqlda;
  ISC_LONG id = 0;
  char name[kNameLength];
  short idNull = 0, nameNull = 0;
  sqlda->sqlvar[0].sqltype = SQL_LONG + 1;
  sqlda->sqlvar[0].sqllen = sizeof id;
  sqlda->sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&id);
  sqlda->sqlvar[0].sqlind = &idNull;
  sqlda->sqlvar[1].sqltype = SQL_TEXT + 1;
  sqlda->sqlvar[1].sqldata = name;
  sqlda->sqlvar[1].sqlind = &nameNull;

  const bool rowCounts = state.range(0) != 0;
  const char recordsItem = isc_info_sql_records;
  // The answer buffer the command gives the request.
  char answer[1024];
  const Integer rows = Rows();
  for (auto _ : state) {
    for (Integer i = 0; i < rows; ++i) {
      id = i;
      names.PutRaw(i, sqlda->sqlvar[1]);
      raw.Execute();
      if (rowCounts)
        Check(raw.Gds, raw.Gds.isc_dsql_sql_info(raw.Status, &raw.Statement, 1, &recordsItem, sizeof answer, answer),
              raw.Status);
    }
  }
  raw.Free();
  db.Transaction.Commit();
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_CommandInsert(benchmark::State& state) {
  const TNames names;
  TBenchDatabase db(kTable);
  db.Transaction.StartTransaction();
  TGDSCommand command;
  command.SetConnection(&db.Connection);
  command.SetTransaction(&db.Transaction);
  command.SetSQL(u"INSERT INTO BENCH (ID, NAME) VALUES (:ID, :NAME)");
  command.SetProp(piQueryRowsAffected, state.range(0) != 0);
  TParamDesc* idParam = command.GetParams()->GetItem(0);
  TParamDesc* nameParam = command.GetParams()->GetItem(1);
  idParam->SetDataType(dtInt32);
  nameParam->SetDataType(dtString);
  command.Prepare();

  const Integer rows = Rows();
  for (auto _ : state) {
    for (Integer i = 0; i < rows; ++i) {
      idParam->SetValue(i);
      nameParam->SetValue(names.Wide[std::size_t(i % kNames)]);
      command.Execute();
    }
  }
  command.Unprepare();
  db.Transaction.Commit();
  state.SetItemsProcessed(state.iterations() * rows);
}

// Each pair in turn, the raw loop first.
BENCHMARK(BM_RawClientInsert)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandInsert)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawClientInsert)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandInsert)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
