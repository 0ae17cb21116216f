// A prepared two-parameter INSERT (an INTEGER and a VARCHAR(40)) executed a million times on the
// Firebird server: through the edition's command, which binds its parameter descriptors before
// every execution, against the raw client loop (isc_dsql_execute with a hand-built XSQLDA)
// doing the same on the same attachment. The ratio of the two is the figure that counts. The
// argument 1 runs both with the row counts the command asks after each execution by default
// (isc_dsql_sql_info, one more round trip), 0 without them.
//
// The server and login are those of the database tests: FENWA_FB_HOST (127.0.0.1),
// FENWA_FB_PORT (3050), FENWA_FB_USER (SYSDBA), FENWA_FB_PASSWORD (required), FENWA_FB_SCRATCH
// (/tmp/fenwa-db). FENWA_BENCH_ROWS sets fewer rows for a quick run. The benchmark creates its
// own database and drops it at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "MorClasses.h"
#include "MorProps.h"

namespace {

constexpr Integer kNames = 1000;
constexpr short kNameLength = 40;

std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

Integer Rows() { return std::atoi(Env("FENWA_BENCH_ROWS", "1000000").c_str()); }

// The names both loops insert, in both forms.
struct TNames {
  TNames() {
    for (Integer i = 0; i < kNames; ++i) {
      char text[kNameLength + 1];
      std::snprintf(text, sizeof text, "name %d of the benchmark", i);
      Utf8.emplace_back(text);
      Wide.emplace_back(text);
    }
  }
  std::vector<std::string> Utf8;
  std::vector<String> Wide;
};

// A scratch database of one run, with one attachment and its transaction: every run starts on
// a new file, so that none meets the pages another one grew.
struct TBenchDatabase {
  TBenchDatabase() {
    static Integer runs = 0;
    const std::string file = Env("FENWA_FB_SCRATCH", "/tmp/fenwa-db") + "/fenwa-bench-" + std::to_string(getpid()) +
                             "-" + std::to_string(++runs) + ".fdb";
    Connection.SetProp(piServer, String(Env("FENWA_FB_HOST", "127.0.0.1")));
    Connection.SetProp(piPort, String(Env("FENWA_FB_PORT", "3050")));
    Connection.SetProp(piDatabase, String(file));
    Connection.SetProp(piUsername, String(Env("FENWA_FB_USER", "SYSDBA")));
    Connection.SetProp(piPassword, String(Env("FENWA_FB_PASSWORD", "")));
    Connection.SetProp(piCharset, String(u"UTF8"));
    // The clauses of CREATE DATABASE, then a plain attachment with the character set's facts.
    Connection.GetParams()->SetText(String("USER '" + Env("FENWA_FB_USER", "SYSDBA") + "'\nPASSWORD '" +
                                           Env("FENWA_FB_PASSWORD", "") + "'\nPAGE_SIZE 8192\n"
                                           "DEFAULT CHARACTER SET UTF8"));
    Connection.CreateDatabase();
    Connection.Disconnect();
    Connection.GetParams()->Clear();
    Connection.Connect(String());
    Transaction.AddConnection(&Connection);
    Transaction.StartTransaction();
    Transaction.ExecuteImmediate(u"CREATE TABLE BENCH (ID INTEGER, NAME VARCHAR(40))");
    Transaction.Commit();
  }
  ~TBenchDatabase() {
    if (Transaction.GetInTransaction()) Transaction.Rollback();
    Connection.DropDatabase();
  }

  TGDSConnection Connection;
  TGDSTransaction Transaction;
};

void Check(TGDS& gds, ISC_STATUS status, const ISC_STATUS* vector) {
  if (status > 0) gds.CheckStatus(status, vector);
}

void BM_RawClientInsert(benchmark::State& state) {
  const TNames names;
  TBenchDatabase db;
  TGDS& gds = *db.Connection.GetGDS();
  ISC_STATUS_ARRAY status{};
  isc_stmt_handle statement = 0;
  isc_db_handle* database = db.Connection.GetDatabaseHandleCell();
  const char* insert = "INSERT INTO BENCH (ID, NAME) VALUES (?, ?)";
  db.Transaction.StartTransaction();
  Check(gds, gds.isc_dsql_alloc_statement2(status, database, &statement), status);
  Check(gds, gds.isc_dsql_prepare(status, db.Transaction.GetTransactionHandleCell(), &statement, 0, insert,
                                  SQL_DIALECT_V6, nullptr),
        status);

  std::vector<char> area(XSQLDA_LENGTH(2), 0);
  auto* sqlda = reinterpret_cast<XSQLDA*>(area.data());
  sqlda->version = SQLDA_VERSION1;
  sqlda->sqln = sqlda->sqld = 2;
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
      const std::string& text = names.Utf8[std::size_t(i % kNames)];
      std::memcpy(name, text.data(), text.size());
      sqlda->sqlvar[1].sqllen = static_cast<short>(text.size());
      Check(gds, gds.isc_dsql_execute(status, db.Transaction.GetTransactionHandleCell(), &statement, SQL_DIALECT_V6,
                                      sqlda),
            status);
      if (rowCounts)
        Check(gds, gds.isc_dsql_sql_info(status, &statement, 1, &recordsItem, sizeof answer, answer), status);
    }
  }
  Check(gds, gds.isc_dsql_free_statement(status, &statement, DSQL_drop), status);
  db.Transaction.Commit();
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_CommandInsert(benchmark::State& state) {
  const TNames names;
  TBenchDatabase db;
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
