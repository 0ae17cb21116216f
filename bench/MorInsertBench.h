// What the insert benchmarks share: their settings, the names they insert and a scratch database
// per run on the server of the database tests.
//
// Settings: FENWA_FB_HOST (127.0.0.1), FENWA_FB_PORT (3050), FENWA_FB_USER (SYSDBA),
// FENWA_FB_PASSWORD (required), FENWA_FB_SCRATCH (/tmp/fenwa-db); FENWA_BENCH_ROWS sets fewer
// rows than a million for a quick run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSmoke.h"
#include "MorClasses.h"
#include "MorProps.h"

namespace insert_bench {

inline constexpr Integer kNames = 1000;
inline constexpr short kNameLength = 40;

inline std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

inline Integer Rows() {
  return std::atoi(Env("FENWA_BENCH_ROWS", bench_smoke::BenchSize("1000000", "2000")).c_str());
}

// The names the loops insert, in both forms.
struct TNames {
  TNames() {
    for (Integer i = 0; i < kNames; ++i) {
      char text[kNameLength + 1];
      std::snprintf(text, sizeof text, "name %d of the benchmark", i);
      Utf8.emplace_back(text);
      Wide.emplace_back(text);
    }
  }
  // Row i's name into a TEXT entry and its buffer of kNameLength bytes.
  void PutRaw(Integer i, XSQLVAR& entry) const {
    const std::string& text = Utf8[std::size_t(i % kNames)];
    std::memcpy(entry.sqldata, text.data(), text.size());
    entry.sqllen = static_cast<short>(text.size());
  }

  std::vector<std::string> Utf8;
  std::vector<String> Wide;
};

// A scratch database of one run (UTF8, page size 8192) with the table of `createTable`, one
// attachment and its transaction, not started: every run starts on a new file, so that none
// meets the pages another one grew. The file is dropped at the end.
struct TBenchDatabase {
  explicit TBenchDatabase(const String& createTable) {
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
    Transaction.ExecuteImmediate(createTable);
    Transaction.Commit();
  }
  ~TBenchDatabase() {
    if (Transaction.GetInTransaction()) Transaction.Rollback();
    Connection.DropDatabase();
  }

  TGDSConnection Connection;
  TGDSTransaction Transaction;
};

inline void Check(TGDS& gds, ISC_STATUS status, const ISC_STATUS* vector) {
  if (status > 0) gds.CheckStatus(status, vector);
}

// The baselines' statement: `sql` prepared through the client API on the database's attachment,
// in its transaction (started here), with an input XSQLDA of `columns` entries for the caller
// to point at its buffers. Free drops the statement.
struct TRawInsert {
  TRawInsert(TBenchDatabase& db, const char* sql, short columns)
      : Gds(*db.Connection.GetGDS()), Area(XSQLDA_LENGTH(columns), 0), Sqlda(reinterpret_cast<XSQLDA*>(Area.data())) {
    db.Transaction.StartTransaction();
    Transaction = db.Transaction.GetTransactionHandleCell();
    Check(Gds, Gds.isc_dsql_alloc_statement2(Status, db.Connection.GetDatabaseHandleCell(), &Statement), Status);
    Check(Gds, Gds.isc_dsql_prepare(Status, Transaction, &Statement, 0, sql, SQL_DIALECT_V6, nullptr), Status);
    Sqlda->version = SQLDA_VERSION1;
    Sqlda->sqln = Sqlda->sqld = columns;
  }
  void Execute() { Check(Gds, Gds.isc_dsql_execute(Status, Transaction, &Statement, SQL_DIALECT_V6, Sqlda), Status); }
  void Free() { Check(Gds, Gds.isc_dsql_free_statement(Status, &Statement, DSQL_drop), Status); }

  TGDS& Gds;
  ISC_STATUS_ARRAY Status{};
  isc_stmt_handle Statement = 0;
  isc_tr_handle* Transaction = nullptr;
  std::vector<char> Area;
  XSQLDA* Sqlda;
};

}  // namespace insert_bench
