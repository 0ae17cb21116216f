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
#include <algorithm>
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

// A connection to the database file `path`, over TCP to the server of the settings or in-process.
inline TGDSConnection* NewBenchConnection(TMode mode, const String& path) {
  auto* connection = new TGDSConnection;
  if (mode == mRemote) {
    connection->SetProp(piServer, Env("FENWA_FB_HOST", "127.0.0.1"));
    connection->SetProp(piPort, Env("FENWA_FB_PORT", "3050"));
  }
  connection->SetProp(piDatabase, path);
  connection->SetProp(piUsername, Env("FENWA_FB_USER", "SYSDBA"));
  connection->SetProp(piPassword, Env("FENWA_FB_PASSWORD", ""));
  connection->SetProp(piCharset, String(u"UTF8"));
  return connection;
}

// Makes the database of `connection` anew (a file left by an interrupted run goes first) with the
// table T of `rows` rows, and leaves the connection closed.
inline void CreateBenchDatabase(TGDSConnection* connection, Integer rows) {
  try {
    connection->Connect(String());
    connection->DropDatabase();
  } catch (const Exception&) {
  }
  connection->GetParams()->SetText(u"USER '" + Env("FENWA_FB_USER", "SYSDBA") + u"'\nPASSWORD '" +
                                   Env("FENWA_FB_PASSWORD", "") + u"'\nPAGE_SIZE 16384\nDEFAULT CHARACTER SET UTF8");
  connection->CreateDatabase();
  connection->Disconnect();
  connection->GetParams()->Clear();
  connection->Connect(String());
  auto* transaction = static_cast<TGDSTransaction*>(connection->GetInternalTransaction());
  transaction->StartTransaction();
  transaction->ExecuteImmediate(
      u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), AMOUNT NUMERIC(18,4), TS TIMESTAMP, "
      u"D DOUBLE PRECISION, FLAG SMALLINT)");
  transaction->CommitRetaining();
  transaction->ExecuteImmediate(
      u"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + IntToStr(rows) + u") DO BEGIN "
      u"INSERT INTO T VALUES (:I, 'name ' || :I || ' ' || LPAD('', MOD(:I, 25), 'x'), :I * 1.2345, "
      u"DATEADD(:I SECOND TO TIMESTAMP '2024-01-01 00:00:00'), :I * 0.25, MOD(:I, 2)); I = I + 1; END END");
  transaction->Commit();
  connection->Disconnect();
}

// One scratch database per mode, with its table, made on first use and dropped at exit.
class TBenchDatabase {
public:
  // `name` tells the files of the benchmark programs apart.
  TBenchDatabase(const char16_t* name, TMode mode) : FMode(mode) {
    // The process id keeps two programs running at once apart.
    FPath = Env("FENWA_FB_SCRATCH", "/tmp/fenwa-db") + u"/" + name + u"-" + IntToStr(Integer(::getpid())) + u"-" +
            IntToStr(Integer(mode)) + u".fdb";
    Connection.reset(NewConnection());
    CreateBenchDatabase(Connection.get(), kTableRows);
    Connection->Connect(String());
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

  TGDSConnection* NewConnection() const { return NewBenchConnection(FMode, FPath); }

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

// What a full fetch left in the record store: the store's memory after the fetch (blocks and
// string heap), the most the process heap held above its start during the fetch, and what the
// store's layout takes for the rows (block headers, item headers and records).
struct TStoreFigures {
  double StoreBytes = 0;
  double PeakBytes = 0;
  double LayoutBytes = 0;
};

// One pass of the record set over the table in a transaction of its own: every row into the
// store, or (unidirectional) one block at a time; the rows are walked as a dataset walks them, and
// with `readValues` every value of each row is read from it. The rows; `figures`, when given,
// gets the store's figures of a full fetch.
inline Integer RecordSetPass(TGDSConnection* connection, bool uniDirectional, bool readValues = false,
                             TStoreFigures* figures = nullptr) {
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
  TFieldDescs* fields = recordSet.GetFields();
  Byte value[1024];
  Int64 sum = 0;
  Integer rows = 0;
  for (;;) {
    recordSet.GetNextRecord(readValues ? rec : nullptr);
    if (recordSet.GetEOF()) break;
    ++rows;
    if (readValues) {
      for (Integer i = 0; i < fields->GetCount(); ++i) {
        Word length = 0;
        bool isBlank = false;
        recordSet.GetField(fields->GetItems(i), rec, value, length, false, isBlank);
        sum += length + value[0] + Integer(isBlank);
      }
    }
    if ((rows & 0xFFFF) == 0) peak = std::max(peak, HeapInUse());
  }
  benchmark::DoNotOptimize(sum);
  peak = std::max(peak, HeapInUse());
  if (figures != nullptr && !uniDirectional) {
    figures->StoreBytes = double(HeapInUse() - before);
    figures->PeakBytes = double(peak - before);
    const Integer blocks = (rows + recordSet.GetFetchRows() - 1) / recordSet.GetFetchRows();
    figures->LayoutBytes = double(rows) * (TBlockManager::ItemHeaderSize + recordSet.GetRecordSize()) +
                           double(blocks) * TBlockManager::BlockHeaderSize;
  }
  recordSet.FreeRecBuf(rec);
  recordSet.Close();
  connection->GetInternalTransaction()->Commit();
  return rows;
}

// The rows the statement's last execution updated, from isc_info_sql_records.
inline Integer UpdateCount(TGDS& gds, isc_stmt_handle& stmt, ISC_STATUS* status) {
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

// The statement that puts the first `rows` rows back as the table was made, so that each apply
// starts from the same values.
inline String ResetAmounts(Integer rows) {
  return u"UPDATE T SET AMOUNT = ID * 1.2345 WHERE ID < " + IntToStr(rows);
}

// The baseline of the cached-update apply, in one transaction: with `readFirst` the rows
// (ID < edits) are first read as the apply's query reads them (ID and AMOUNT, in key order), then
// one prepared UPDATE sets AMOUNT to ID + pass for each of them, its row count checked after each
// execute.
inline void RawApplyPass(TGDSConnection* connection, Integer edits, Integer pass, bool readFirst = false) {
  TGDS& gds = *connection->GetGDS();
  auto* transaction = static_cast<TGDSTransaction*>(connection->GetInternalTransaction());
  ISC_STATUS_ARRAY status{};
  transaction->StartTransaction();
  isc_stmt_handle stmt = 0;
  gds.CheckStatus(gds.isc_dsql_alloc_statement2(status, connection->GetDatabaseHandleCell(), &stmt), status);
  std::unique_ptr<Byte[]> area(new Byte[XSQLDA_LENGTH(2)]());
  auto* da = reinterpret_cast<XSQLDA*>(area.get());
  da->version = SQLDA_VERSION1;
  da->sqln = 2;
  Int64 amount = 0;
  Integer id = 0;
  short indicators[2] = {0, 0};
  if (readFirst) {
    const std::string select = "SELECT ID, AMOUNT FROM T WHERE ID < " + std::to_string(edits) + " ORDER BY ID";
    gds.CheckStatus(gds.isc_dsql_prepare(status, transaction->GetTransactionHandleCell(), &stmt, 0,
                                         select.c_str(), 3, da),
                    status);
    da->sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&id);
    da->sqlvar[0].sqlind = &indicators[0];
    da->sqlvar[1].sqldata = reinterpret_cast<ISC_SCHAR*>(&amount);
    da->sqlvar[1].sqlind = &indicators[1];
    gds.CheckStatus(gds.isc_dsql_execute(status, transaction->GetTransactionHandleCell(), &stmt, 3, nullptr),
                    status);
    Int64 sum = 0;
    for (;;) {
      const ISC_STATUS result = gds.isc_dsql_fetch(status, &stmt, 3, da);
      if (result == 100) break;
      gds.CheckStatus(result, status);
      sum += id + amount;
    }
    benchmark::DoNotOptimize(sum);
    gds.CheckStatus(gds.isc_dsql_free_statement(status, &stmt, DSQL_unprepare), status);
  }
  gds.CheckStatus(gds.isc_dsql_prepare(status, transaction->GetTransactionHandleCell(), &stmt, 0,
                                       "UPDATE T SET AMOUNT = ? WHERE ID = ?", 3, nullptr),
                  status);
  gds.CheckStatus(gds.isc_dsql_describe_bind(status, &stmt, 3, da), status);
  da->sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&amount);
  da->sqlvar[0].sqlind = &indicators[0];
  da->sqlvar[1].sqldata = reinterpret_cast<ISC_SCHAR*>(&id);
  da->sqlvar[1].sqlind = &indicators[1];
  for (id = 0; id < edits; ++id) {
    amount = Int64(id + pass) * 10000;  // NUMERIC(18,4): scaled by 10^4
    gds.CheckStatus(gds.isc_dsql_execute(status, transaction->GetTransactionHandleCell(), &stmt, 3, da), status);
    // The rows-affected check after each execute, as a strict write makes it.
    if (UpdateCount(gds, stmt, status) != 1) throw Exception(u"the update touched another count of rows");
  }
  gds.CheckStatus(gds.isc_dsql_free_statement(status, &stmt, DSQL_drop), status);
  transaction->Commit();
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
