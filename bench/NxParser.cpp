// The SQL scanner over a large SQL script, in text and in stream mode, against a plain loop that
// only classifies the same characters.
#include <benchmark/benchmark.h>

#include <string>

#include "NxCLRClasses.h"
#include "NxParser.h"
#include "PlStreams.h"

namespace {

// About 4 MB of statements with comments, strings, quoted names and numbers.
const String& Script() {
  static const String script = [] {
    String s;
    for (int i = 0; s.size() < 4 * 1024 * 1024; ++i) {
      const String n(std::to_string(i));
      s += u"/* statement " + n + u" */\nSELECT o.id, o.\"Total\", c.name AS customer_name, 12.5 * o.qty\n"
           u"  FROM orders o INNER JOIN customers c ON c.id = o.customer_id -- the customer\n"
           u"  WHERE o.status = 'OPEN' AND o.created >= :since" + n + u" ORDER BY o.id DESC;\n";
    }
    return s;
  }();
  return script;
}

Int64 ScriptBytes() { return static_cast<Int64>(Script().size() * sizeof(Char)); }

// Baseline: one pass over the same characters that counts the starts of words.
void BM_ClassifyLoop(benchmark::State& state) {
  const String& s = Script();
  for (auto _ : state) {
    std::size_t words = 0;
    bool inWord = false;
    for (Char c : s) {
      const bool alpha = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 128;
      words += alpha && !inWord;
      inWord = alpha;
    }
    benchmark::DoNotOptimize(words);
  }
  state.SetBytesProcessed(state.iterations() * ScriptBytes());
}

void BM_SQLParserText(benchmark::State& state) {
  const String& s = Script();
  for (auto _ : state) {
    TSQLParser parser(s);
    Integer count = 0;
    while (parser.GetNextToken() != lcEnd) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(state.iterations() * ScriptBytes());
}

void BM_SQLParserUtf8Stream(benchmark::State& state) {
  const std::string utf8 = Script().ToUtf8();
  const TBytes bytes(utf8.begin(), utf8.end());
  for (auto _ : state) {
    TBytesStream stream(bytes);
    TSQLParser parser(&stream, Encoding::UTF8());
    Integer count = 0;
    while (parser.GetNextToken() != lcEnd) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<Int64>(bytes.size()));
}

void BM_SQLParserSkipToLexem(benchmark::State& state) {
  const String& s = Script();
  for (auto _ : state) {
    TSQLParser parser(s);
    benchmark::DoNotOptimize(parser.ToLexem(u"NOWHERE"));
  }
  state.SetBytesProcessed(state.iterations() * ScriptBytes());
}

}  // namespace

BENCHMARK(BM_ClassifyLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLParserText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLParserUtf8Stream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLParserSkipToLexem)->Unit(benchmark::kMillisecond);
