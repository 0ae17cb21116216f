// Appending a million small rows (integer, 40-character string, 64-bit integer, double, small
// integer) into record blocks with the strings in the string heap, against a std::vector of
// equivalent structs holding std::string. Each run builds the rows and frees them again.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSmoke.h"
#include "NxMemData.h"

namespace {

const Integer kRows = bench_smoke::BenchSize(1000000, 2000);
constexpr Integer kTextLength = 40;
const char kText[] = "0000000000 a forty character string.....";
static_assert(sizeof kText == kTextLength + 1);

// The record as a record set lays it out: the fields back to back (the string as a heap
// pointer after its 16-bit length), one indicator byte per field, rounded to an even size.
constexpr Integer kIntOfs = 0, kStrOfs = 4, kInt64Ofs = 14, kFloatOfs = 22, kSmallOfs = 30, kIndicatorOfs = 32;
constexpr Integer kRecordSize = 38;

// The row's text: the base text with the row number in its first digits.
void RowText(char* text, Integer row) {
  std::memcpy(text, kText, kTextLength);
  for (Integer i = 9; i >= 0 && row; --i, row /= 10) text[i] = static_cast<char>('0' + row % 10);
}

void BM_BlocksAndStringHeap(benchmark::State& state) {
  char text[kTextLength];
  for (auto _ : state) {
    TBlockManager blocks;
    TStringHeap heap;
    blocks.RecordSize = kRecordSize;
    PItemHeader last = nullptr;
    for (Integer row = 0; row < kRows; ++row) {
      PItemHeader item;
      blocks.AllocItem(item);
      item->SetPrev(last);
      item->SetNext(nullptr);
      item->SetRollback(nullptr);
      item->SetStatus(isUnmodified);
      item->SetUpdateResult(urNone);
      item->SetOrder(row + 1);
      item->SetSavedOrder(0);
      item->SetFilterResult(fsNotChecked);
      if (last) last->SetNext(item);
      last = item;
      Byte* rec = item->Record();
      RowText(text, row);
      Marshal::WriteInt32(rec, kIntOfs, row);
      Marshal::WriteUInt16(rec, kStrOfs, kTextLength);
      Marshal::WriteIntPtr(rec, kStrOfs + 2, heap.AllocStr(text, kTextLength));
      Marshal::WriteInt64(rec, kInt64Ofs, Int64(row) * 3);
      Marshal::WriteDouble(rec, kFloatOfs, row * 0.5);
      Marshal::WriteInt16(rec, kSmallOfs, static_cast<SmallInt>(row & 0x7FFF));
      std::memset(rec + kIndicatorOfs, 0, kRecordSize - kIndicatorOfs);
    }
    benchmark::DoNotOptimize(last);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BlocksAndStringHeap)->Unit(benchmark::kMillisecond);

struct TStdRow {
  std::int32_t Int;
  std::string Text;
  std::int64_t Int64;
  double Float;
  std::int16_t Small;
};

void BM_StdVectorOfStructs(benchmark::State& state) {
  char text[kTextLength];
  for (auto _ : state) {
    std::vector<TStdRow> rows;
    for (Integer row = 0; row < kRows; ++row) {
      RowText(text, row);
      rows.push_back(TStdRow{row, std::string(text, kTextLength), Int64(row) * 3, row * 0.5,
                             static_cast<std::int16_t>(row & 0x7FFF)});
    }
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StdVectorOfStructs)->Unit(benchmark::kMillisecond);

}  // namespace
