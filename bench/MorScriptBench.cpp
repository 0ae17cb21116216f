// The edition's script over a script of 10,000 INSERT statements:
// - split only: the statement list built from the text (ScriptSplit), against a plain scan of
//   the same text with the same scanner for the terminator, each statement's start and end kept
//   (ScannerSplit); and, for scale, a search of the characters for ";" (CharSplit), which is not
//   a correct split (it cuts inside literals);
// - executed on the Firebird server: the script run in one transaction (ScriptExecute), against
//   the same statements given to a TMorSQL one by one in one transaction (SQLExecute). Each side
//   has a database of its own, dropped at the end.
//
// Settings: FENWA_FB_HOST (127.0.0.1), FENWA_FB_PORT (3050), FENWA_FB_USER (SYSDBA),
// FENWA_FB_PASSWORD (required for the server side), FENWA_FB_SCRATCH (/tmp/fenwa-db).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "BenchSmoke.h"
#include "MorScript.h"
#include "NxCLRClasses.h"
#include "PlNumText.h"

namespace {

const Integer kStatements = bench_smoke::BenchSize(10000, 200);

String Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return String(value != nullptr && *value != '\0' ? value : fallback);
}

String Statement(Integer i) {
  const String n = IntToStr(i);
  return u"INSERT INTO BENCH (ID, NAME) VALUES (" + n + u", 'name " + n + u" of the benchmark')";
}

const String& ScriptText() {
  static const String text = [] {
    WideStringBuilder sb(kStatements * 72);
    for (Integer i = 0; i < kStatements; ++i) {
      sb.Append(Statement(i));
      sb.Append(u";\n");
    }
    return sb.ToString();
  }();
  return text;
}

// ---- Split only ----

void BM_CharSplit(benchmark::State& state) {
  const String& text = ScriptText();
  std::vector<std::pair<std::size_t, std::size_t>> statements;
  for (auto _ : state) {
    statements.clear();
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(u';', start)) != String::npos; start = end + 1)
      statements.emplace_back(start, end);
    benchmark::DoNotOptimize(statements.data());
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
}

void BM_ScannerSplit(benchmark::State& state) {
  const String& text = ScriptText();
  std::vector<std::pair<Int64, Int64>> statements;
  String lexem;
  for (auto _ : state) {
    statements.clear();
    TMorParser parser(text);
    Int64 start = 0;
    for (Integer code; (code = parser.GetNext(lexem)) != lcEnd;) {
      if (code != lxSemicolon) continue;
      statements.emplace_back(start, parser.PrevPos());
      start = parser.CurrPos();
    }
    benchmark::DoNotOptimize(statements.data());
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
}

void BM_ScriptSplit(benchmark::State& state) {
  TMorScript script(nullptr);
  script.GetSQL()->SetText(ScriptText());
  for (auto _ : state) {
    // A new processor drops the statement list: the next read splits the text again.
    script.SetProcessor(nullptr);
    if (script.GetStatements()->GetCount() != kStatements) state.SkipWithError("the script did not split");
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
}

// ---- Executed on the server ----

// A database of its own with the table BENCH, the connection attached to it; dropped at the end.
struct TScriptDatabase {
  explicit TScriptDatabase(const char* tag) {
    const String file = Env("FENWA_FB_SCRATCH", "/tmp/fenwa-db") + u"/fenwa-bench-script-" + String(tag) + u"-" +
                        IntToStr(Integer(::getpid())) + u".fdb";
    Connection.SetServer(Env("FENWA_FB_HOST", "127.0.0.1"));
    Connection.SetPort(Env("FENWA_FB_PORT", "3050"));
    Connection.SetDatabase(file);
    Connection.SetUsername(Env("FENWA_FB_USER", "SYSDBA"));
    Connection.SetPassword(Env("FENWA_FB_PASSWORD", ""));
    Connection.GetOptions()->SetCharset(u"UTF8");
    Connection.SetLoginPrompt(false);
    Connection.GetParams()->SetText(u"USER '" + Connection.GetUsername() + u"'\nPASSWORD '" + Connection.GetPassword() +
                                    u"'\nPAGE_SIZE 8192\nDEFAULT CHARACTER SET UTF8");
    Connection.CreateDatabase();
    Connection.Disconnect();
    Connection.GetParams()->Clear();
    Connection.Connect();
    Connection.ExecSQL(u"CREATE TABLE BENCH (ID INTEGER, NAME VARCHAR(40))");
  }
  ~TScriptDatabase() {
    TMorTransaction* transaction = Connection.GetDefaultTransaction();
    if (transaction->GetActive()) transaction->Rollback();
    Connection.DropDatabase();
  }
  TMorConnection Connection{nullptr};
};

void BM_SQLExecute(benchmark::State& state) {
  std::vector<String> statements;
  for (Integer i = 0; i < kStatements; ++i) statements.push_back(Statement(i));
  TScriptDatabase db("sql");
  TMorSQL sql(nullptr);
  sql.SetConnection(&db.Connection);
  TMorTransaction* transaction = db.Connection.GetDefaultTransaction();
  for (auto _ : state) {
    transaction->StartTransaction();
    for (const String& statement : statements) {
      sql.GetSQL()->SetText(statement);
      sql.Execute();
    }
    transaction->Commit();
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
}

void BM_ScriptExecute(benchmark::State& state) {
  TScriptDatabase db("script");
  TMorScript script(nullptr);
  script.SetConnection(&db.Connection);
  script.GetSQL()->SetText(ScriptText());
  TMorTransaction* transaction = db.Connection.GetDefaultTransaction();
  for (auto _ : state) {
    transaction->StartTransaction();
    script.Execute();
    transaction->Commit();
    if (script.GetRowsAffected() != kStatements) state.SkipWithError("the script did not insert every row");
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
}

// Fixed iteration counts, so that whole runs of one benchmark each compare as well.
BENCHMARK(BM_CharSplit)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::BenchSize(50, 2));
BENCHMARK(BM_ScannerSplit)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::BenchSize(50, 2));
BENCHMARK(BM_ScriptSplit)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::BenchSize(50, 2));
BENCHMARK(BM_SQLExecute)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::BenchSize(3, 1));
BENCHMARK(BM_ScriptExecute)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::BenchSize(3, 1));

}  // namespace
