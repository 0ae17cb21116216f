// The dump over the million rows of MorFetchBench.h, over TCP and in-process, each against the
// same work done plainly in the same run:
// - DumpToFile: TMorDump writing the table to a file, against PlainFetch, a unidirectional
//   TMorQuery walked to the end formatting every value into a text buffer;
// - Restore: a dump of a table R of 20,000 of those rows (its DELETE and INSERT lines) restored
//   and committed, against PreparedInserts, the same DELETE and 20,000 executions of one prepared
//   TMorSQL INSERT with parameters in one transaction.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "MorComponentBench.h"
#include "MorDump.h"

namespace {

using namespace fetch_bench;

constexpr const char16_t* kName = u"bench-dump";
const Integer kRestoreRows = bench_smoke::BenchSize(20000, 200);

void SetUp(TMorConnection& connection, TMode mode) { ConnectComponent(connection, kName, mode); }

String DumpFile(TMode mode) {
  return Env("FENWA_FB_SCRATCH", "/tmp/fenwa-db") + u"/bench-dump-" + IntToStr(Integer(::getpid())) + u"-" +
         IntToStr(Integer(mode)) + u".sql";
}

void PlainFetch(benchmark::State& state) {
  const TMode mode = TMode(state.range(0));
  TMorConnection connection(nullptr);
  SetUp(connection, mode);
  for (auto _ : state) {
    TMorQuery query(nullptr);
    query.SetConnection(&connection);
    query.GetSQL()->SetText(u"SELECT * FROM T");
    query.SetUniDirectional(true);
    query.Open();
    const Integer count = query.GetFields()->GetCount();
    String buffer;
    Int64 length = 0;
    for (; !query.GetEof(); query.Next()) {
      buffer.clear();
      for (Integer i = 0; i < count; ++i) {
        buffer += query.GetFields()->GetFields(i)->GetAsString();
        buffer += u", ";
      }
      length += Int64(buffer.size());
    }
    benchmark::DoNotOptimize(length);
    query.Close();
  }
  connection.Disconnect();
}

void DumpToFile(benchmark::State& state) {
  const TMode mode = TMode(state.range(0));
  TMorConnection connection(nullptr);
  SetUp(connection, mode);
  const String file = DumpFile(mode);
  for (auto _ : state) {
    TMorDump dump(nullptr);
    dump.SetConnection(&connection);
    dump.SetTableNames(u"T");
    dump.BackupToFile(file);
  }
  std::remove(file.ToUtf8().c_str());
  connection.Disconnect();
}

// The table R of the first rows and its dump, made once per mode.
TStringList& RestoreDump(TMorConnection& connection, TMode mode) {
  static TStringList dumps[2];
  TStringList& lines = dumps[mode];
  if (lines.GetCount() > 0) return lines;
  TMorSQL sql(nullptr);
  sql.SetConnection(&connection);
  sql.SetAutoCommit(true);
  sql.GetSQL()->SetText(u"CREATE TABLE R (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), AMOUNT NUMERIC(18,4), "
                        u"TS TIMESTAMP, D DOUBLE PRECISION, FLAG SMALLINT)");
  sql.Execute();
  sql.GetSQL()->SetText(u"INSERT INTO R SELECT * FROM T WHERE ID < " + IntToStr(kRestoreRows));
  sql.Execute();
  TMorDump dump(nullptr);
  dump.SetConnection(&connection);
  dump.SetTableNames(u"R");
  dump.Backup();
  lines.Assign(dump.GetSQL());
  return lines;
}

void Restore(benchmark::State& state) {
  const TMode mode = TMode(state.range(0));
  TMorConnection connection(nullptr);
  SetUp(connection, mode);
  TStringList& lines = RestoreDump(connection, mode);
  TMorDump dump(nullptr);
  dump.SetConnection(&connection);
  dump.SetSQL(&lines);
  if (connection.GetInTransaction()) connection.Commit();
  for (auto _ : state) dump.Restore();
  connection.Disconnect();
}

void PreparedInserts(benchmark::State& state) {
  const TMode mode = TMode(state.range(0));
  TMorConnection connection(nullptr);
  SetUp(connection, mode);
  RestoreDump(connection, mode);
  // The values to insert, read once.
  std::vector<std::vector<Variant>> rows;
  {
    TMorQuery query(nullptr);
    query.SetConnection(&connection);
    query.GetSQL()->SetText(u"SELECT * FROM R ORDER BY ID");
    query.Open();
    for (; !query.GetEof(); query.Next()) {
      std::vector<Variant>& row = rows.emplace_back();
      for (Integer i = 0; i < query.GetFields()->GetCount(); ++i) row.push_back(query.GetFields()->GetFields(i)->GetAsVariant());
    }
  }
  if (connection.GetInTransaction()) connection.Commit();
  for (auto _ : state) {
    connection.StartTransaction();
    TMorSQL clear(nullptr);
    clear.SetConnection(&connection);
    clear.GetSQL()->SetText(u"DELETE FROM R");
    clear.Execute();
    TMorSQL insert(nullptr);
    insert.SetConnection(&connection);
    insert.GetSQL()->SetText(u"INSERT INTO R VALUES (:ID, :NAME, :AMOUNT, :TS, :D, :FLAG)");
    insert.Prepare();
    for (const std::vector<Variant>& row : rows) {
      for (Integer i = 0; i < 6; ++i) insert.GetParams()->GetItems(i)->SetValue(row[std::size_t(i)]);
      insert.Execute();
    }
    connection.Commit();
  }
  connection.Disconnect();
}

void Modes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"embedded"})->Arg(mRemote)->Arg(mEmbedded)->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(PlainFetch)->Apply(Modes);
BENCHMARK(DumpToFile)->Apply(Modes);
BENCHMARK(PreparedInserts)->Apply(Modes);
BENCHMARK(Restore)->Apply(Modes);

}  // namespace
