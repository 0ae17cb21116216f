// The virtual table's file and the batch move, each against doing the same work by hand in the
// same run:
//   - saving a million-row table (an integer, a text, a float and a time stamp per row) to a file
//     in its binary format, against writing the same values to a plain binary file with stdio;
//   - loading that file into a new table, against reading the plain file back into a vector;
//   - a batch move appending the rows of one table to another, against appending them to the
//     destination with Append, the fields' setters and Post.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchSmoke.h"
#include "NxBatchMove.h"
#include "PlSqlTimeStamp.h"
#include "VirtualTable.h"

namespace {

const Integer kRows = bench_smoke::BenchSize<Integer>(1000000, 2000);

struct TRow {
  Integer Id;
  std::string Name;
  Double Value;
  TSQLTimeStamp Stamp;
};

TRow RowOf(Integer i) {
  char name[24];
  std::snprintf(name, sizeof name, "name %07d", i);
  const TSQLTimeStamp stamp{Word(2000 + i % 25), Word(1 + i % 12), Word(1 + i % 28), Word(i % 24),
                            Word(i % 60),        Word((i / 60) % 60), Cardinal(i % 1000)};
  return {i, name, i * 0.5, stamp};
}

void Define(TVirtualTable& table) {
  table.AddField(u"ID", ftInteger);
  table.AddField(u"NAME", ftString, 20);
  table.AddField(u"VALUE", ftFloat);
  table.AddField(u"STAMP", ftTimeStamp);
}

// The rows as a table, made once per process.
TVirtualTable& SourceTable() {
  static TVirtualTable* table = [] {
    auto* t = new TVirtualTable;
    Define(*t);
    t->Open();
    t->DisableControls();
    TField* id = t->FieldByName(u"ID");
    TField* name = t->FieldByName(u"NAME");
    TField* value = t->FieldByName(u"VALUE");
    TField* stamp = t->FieldByName(u"STAMP");
    for (Integer i = 0; i < kRows; ++i) {
      const TRow row = RowOf(i);
      t->Append();
      id->SetAsInteger(row.Id);
      name->SetAsAnsiString(AnsiString(row.Name));
      value->SetAsFloat(row.Value);
      stamp->SetAsSQLTimeStamp(row.Stamp);
      t->Post();
    }
    t->EnableControls();
    t->First();
    return t;
  }();
  return *table;
}

// The same rows as plain values.
const std::vector<TRow>& SourceRows() {
  static const std::vector<TRow> rows = [] {
    std::vector<TRow> r;
    r.reserve(std::size_t(kRows));
    for (Integer i = 0; i < kRows; ++i) r.push_back(RowOf(i));
    return r;
  }();
  return rows;
}

// Milliseconds; one iteration each in a smoke run.
void Configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  if (bench_smoke::BenchSmoke()) b->Iterations(1);
}

std::string TempPath(const char* what) { return "/tmp/fenwa-bench-" + std::to_string(::getpid()) + "-" + what; }

void BM_TableSave(benchmark::State& state) {
  TVirtualTable& table = SourceTable();
  const std::string path = TempPath("table.vtd");
  for (auto _ : state) table.SaveToFile(String(path));
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TableSave)->Apply(Configure);

// The baseline: each value written with fwrite through a buffer as large as the table's.
void WritePlainFile(const std::string& path, const std::vector<TRow>& rows) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::setvbuf(f, nullptr, _IOFBF, 32768);
  const Integer count = Integer(rows.size());
  std::fwrite(&count, sizeof count, 1, f);
  for (const TRow& row : rows) {
    const Word length = Word(row.Name.size());
    std::fwrite(&row.Id, sizeof row.Id, 1, f);
    std::fwrite(&length, sizeof length, 1, f);
    std::fwrite(row.Name.data(), 1, length, f);
    std::fwrite(&row.Value, sizeof row.Value, 1, f);
    std::fwrite(&row.Stamp, sizeof row.Stamp, 1, f);
  }
  std::fclose(f);
}

void BM_PlainFileWrite(benchmark::State& state) {
  const std::vector<TRow>& rows = SourceRows();
  const std::string path = TempPath("plain.bin");
  for (auto _ : state) WritePlainFile(path, rows);
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainFileWrite)->Apply(Configure);

void BM_TableLoad(benchmark::State& state) {
  const std::string path = TempPath("load.vtd");
  SourceTable().SaveToFile(String(path));
  for (auto _ : state) {
    auto table = std::make_unique<TVirtualTable>();
    table->LoadFromFile(String(path));
    benchmark::DoNotOptimize(table.get());
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TableLoad)->Apply(Configure);

// The baseline: each value read with fread into a vector of rows.
void BM_PlainFileRead(benchmark::State& state) {
  const std::string path = TempPath("plain-load.bin");
  WritePlainFile(path, SourceRows());
  for (auto _ : state) {
    auto rows = std::make_unique<std::vector<TRow>>();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::setvbuf(f, nullptr, _IOFBF, 32768);
    Integer count = 0;
    if (std::fread(&count, sizeof count, 1, f) != 1) state.SkipWithError("short file");
    rows->reserve(std::size_t(count));
    char name[65536];
    for (Integer i = 0; i < count; ++i) {
      TRow row;
      Word length = 0;
      bool ok = std::fread(&row.Id, sizeof row.Id, 1, f) == 1 && std::fread(&length, sizeof length, 1, f) == 1 &&
                std::fread(name, 1, length, f) == length && std::fread(&row.Value, sizeof row.Value, 1, f) == 1 &&
                std::fread(&row.Stamp, sizeof row.Stamp, 1, f) == 1;
      if (!ok) {
        state.SkipWithError("short file");
        break;
      }
      row.Name.assign(name, length);
      rows->push_back(std::move(row));
    }
    std::fclose(f);
    benchmark::DoNotOptimize(rows->data());
    state.PauseTiming();
    rows.reset();
    state.ResumeTiming();
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainFileRead)->Apply(Configure);

void BM_BatchMoveAppend(benchmark::State& state) {
  TVirtualTable& source = SourceTable();
  for (auto _ : state) {
    state.PauseTiming();
    auto dest = std::make_unique<TVirtualTable>();
    Define(*dest);
    dest->Open();
    TNxBatchMove move;
    move.SetSource(&source);
    move.SetDestination(dest.get());
    state.ResumeTiming();
    move.Execute();
    state.PauseTiming();
    if (dest->GetRecordCount() != kRows) state.SkipWithError("rows missing");
    move.SetDestination(nullptr);
    dest.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BatchMoveAppend)->Apply(Configure);

// The baseline: the rows of the source appended to the destination by hand, with the controls
// of both disabled as the move has them.
void BM_DirectAppend(benchmark::State& state) {
  TVirtualTable& source = SourceTable();
  TField* id = source.FieldByName(u"ID");
  TField* name = source.FieldByName(u"NAME");
  TField* value = source.FieldByName(u"VALUE");
  TField* stamp = source.FieldByName(u"STAMP");
  for (auto _ : state) {
    state.PauseTiming();
    auto dest = std::make_unique<TVirtualTable>();
    Define(*dest);
    dest->Open();
    TField* destId = dest->FieldByName(u"ID");
    TField* destName = dest->FieldByName(u"NAME");
    TField* destValue = dest->FieldByName(u"VALUE");
    TField* destStamp = dest->FieldByName(u"STAMP");
    state.ResumeTiming();
    source.DisableControls();
    dest->DisableControls();
    for (source.First(); !source.GetEof(); source.Next()) {
      dest->Append();
      destId->SetAsInteger(id->GetAsInteger());
      destName->SetAsString(name->GetAsString());
      destValue->SetAsFloat(value->GetAsFloat());
      destStamp->SetAsSQLTimeStamp(stamp->GetAsSQLTimeStamp());
      dest->Post();
    }
    dest->EnableControls();
    source.EnableControls();
    state.PauseTiming();
    if (dest->GetRecordCount() != kRows) state.SkipWithError("rows missing");
    dest.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DirectAppend)->Apply(Configure);

}  // namespace
