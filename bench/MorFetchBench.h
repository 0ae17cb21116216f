// What the fetch benchmarks share: a million-row table (id INTEGER primary key, name
// VARCHAR(40), amount NUMERIC(18,4), ts TIMESTAMP, d DOUBLE PRECISION, flag SMALLINT; UTF8, page
// size 16384) in a scratch database per mode (FENWA_FB_SCRATCH, /tmp/fenwa-db), made on first use
// and dropped at exit, and the baseline of a raw client loop over it (isc_dsql_fetch into an
// XSQLDA, every value read, nothing stored).
//
// Settings: FENWA_FB_HOST (127.0.0.1), FENWA_FB_PORT (3050), FENWA_FB_USER (SYSDBA),
// FENWA_FB_PASSWORD (for TCP).
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "BenchSmoke.h"
#include "MorClasses.h"
#include "MorProps.h"
#include "PlNumText.h"

namespace fetch_bench {

inline String Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return String(value && *value ? value : fallback);
}

// The bytes the process heap holds.
inline std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The thread's CPU time, the benchmark's own measure.
inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

enum TMode : int { mRemote, mEmbedded };

// The rows of the table: a million, or a few in the smoke mode.
inline const Integer kTableRows = bench_smoke::BenchSize(1000000, 2000);

// One scratch database per mode, with its table, made on first use and dropped at exit.
class TBenchDatabase {
public:
  // `name` tells the files of the benchmark programs apart.
  TBenchDatabase(const char16_t* name, TMode mode) : FMode(mode) {
    // The process id keeps two programs running at once apart.
    FPath = Env("FENWA_FB_SCRATCH", "/tmp/fenwa-db") + u"/" + name + u"-" + IntToStr(Integer(::getpid())) + u"-" +
            IntToStr(Integer(mode)) + u".fdb";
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
        u"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + IntToStr(kTableRows) + u") DO BEGIN "
        u"INSERT INTO T VALUES (:I, 'name ' || :I || ' ' || LPAD('', MOD(:I, 25), 'x'), :I * 1.2345, "
        u"DATEADD(:I SECOND TO TIMESTAMP '2024-01-01 00:00:00'), :I * 0.25, MOD(:I, 2)); I = I + 1; END END");
    transaction->Commit();
  }
  ~TBenchDatabase() {
    try {
      // The benchmarks leave the connection closed.
      if (!Connection->GetConnected()) Connection->Connect(String());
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

  const String& GetPath() const { return FPath; }

  std::unique_ptr<TGDSConnection> Connection;

private:
  TMode FMode;
  String FPath;
};

// The table of the mode for the program named `name`. Each is a static object completed after
// its constructor loaded the client library, so that at exit it is dropped before the client
// shuts down (an array of pointers made before would be destroyed after, and leave the files).
inline TBenchDatabase& Database(const char16_t* name, TMode mode) {
  if (mode == mRemote) {
    static TBenchDatabase remote(name, mRemote);
    return remote;
  }
  static TBenchDatabase embedded(name, mEmbedded);
  return embedded;
}

inline const char* kSelect = "SELECT ID, NAME, AMOUNT, TS, D, FLAG FROM T";

// UTF-8 to UTF-16 by hand, as a program on the raw client would decode a text column.
inline void DecodeUtf8(const char* text, Integer length, std::u16string& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + length;
  while (p < end) {
    char32_t c = *p++;
    if (c >= 0xF0 && end - p >= 3) {
      c = ((c & 0x07) << 18) | ((p[0] & 0x3F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      p += 3;
    } else if (c >= 0xE0 && end - p >= 2) {
      c = ((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
      p += 2;
    } else if (c >= 0xC0 && end - p >= 1) {
      c = ((c & 0x1F) << 6) | (p[0] & 0x3F);
      p += 1;
    }
    if (c >= 0x10000) {
      out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
}

// One pass of the baseline: the client's own loop over an XSQLDA, reading every value, in a
// transaction of its own; the rows, and in `bytes` what the client delivered for their values.
// With `decode` every value is also turned into the form a program works with (the text as
// UTF-16, the scaled number and the timestamp as doubles), as a walk of the fields gives them.
inline Integer RawPass(TGDSConnection* connection, Int64& bytes, bool decode = false) {
  TGDS& gds = *connection->GetGDS();
  auto* transaction = static_cast<TGDSTransaction*>(connection->GetInternalTransaction());
  ISC_STATUS_ARRAY status{};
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
  bytes = 0;
  Integer rows = 0;
  std::u16string name;
  for (;;) {
    const ISC_STATUS result = gds.isc_dsql_fetch(status, &stmt, 3, da);
    if (result == 100) break;
    gds.CheckStatus(result, status);
    ++rows;
    sum += Marshal::ReadInt32(da->sqlvar[0].sqldata);
    const Word nameLength = Marshal::ReadUInt16(da->sqlvar[1].sqldata);
    bytes += 4 + 2 + nameLength + 8 + 8 + 8 + 2;
    if (decode) {
      DecodeUtf8(da->sqlvar[1].sqldata + 2, nameLength, name);
      sum += Int64(name.size());
      // NUMERIC(18,4) is scaled by 10^4; a timestamp counts days from 1858-11-17 and time in
      // units of 1/10000 s, a date-time days from 1899-12-30.
      sum += Int64(double(Marshal::ReadInt64(da->sqlvar[2].sqldata)) / 10000.0);
      const double days = double(Marshal::ReadInt32(da->sqlvar[3].sqldata)) - 15018.0 +
                          double(Marshal::ReadUInt32(da->sqlvar[3].sqldata + 4)) / 864000000.0;
      sum += Int64(days);
    } else {
      sum += nameLength + Byte(da->sqlvar[1].sqldata[2 + nameLength / 2]);
      sum += Marshal::ReadInt64(da->sqlvar[2].sqldata);
      sum += Marshal::ReadInt32(da->sqlvar[3].sqldata);
    }
    sum += Int64(Marshal::ReadDouble(da->sqlvar[4].sqldata));
    sum += Marshal::ReadInt16(da->sqlvar[5].sqldata) + indicators[1];
  }
  benchmark::DoNotOptimize(sum);
  gds.CheckStatus(gds.isc_dsql_free_statement(status, &stmt, DSQL_drop), status);
  transaction->Commit();
  return rows;
}

// The baseline as a benchmark of its own.
inline void RawFetch(benchmark::State& state, const char16_t* name, bool decode = false) {
  TBenchDatabase& db = Database(name, TMode(state.range(0)));
  TGDSConnection* connection = db.Connection.get();
  connection->Connect(String());
  for (auto _ : state) {
    Int64 bytes = 0;
    state.counters["rows"] = RawPass(connection, bytes, decode);
    state.counters["raw_bytes"] = double(bytes);
  }
  connection->Disconnect();
}

}  // namespace fetch_bench
