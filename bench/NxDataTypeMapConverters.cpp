// The converters a fetch runs most: a small integer widened, an 8-bit string presented as
// UTF-16, a timestamp as a date-time and a dtBCD value as a float. Each is called through the
// converter manager's registration, as a record set calls it, and measured against the plain
// C++ step that computes the same value in the same run. Items are values per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "NxDataTypeMap.h"
#include "NxMemData.h"
#include "PlSqlTimeStamp.h"

namespace {

constexpr int kBatch = 1024;

// Calls the get converter of (source, dest) for each of `count` values laid out `sourceSize`
// bytes apart, into one destination slot.
template <std::size_t DestSize>
void RunConverter(benchmark::State& state, Word source, Word dest, const std::vector<Byte>& values,
                  std::size_t sourceSize, Integer sourceLen, Integer destLen) {
  TConverterManager manager;
  const TConvertProcedure get = manager.DetectOnDemandConverter(source, dest)->GetGetDataConverter();
  Byte slot[DestSize];
  TConvertInfo info;
  info.Dest = slot;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      info.Source = const_cast<Byte*>(values.data() + i * sourceSize);
      info.SourceLen = sourceLen;
      info.DestLen = destLen;
      benchmark::DoNotOptimize(get(info));
      benchmark::DoNotOptimize(slot);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

template <class T>
std::vector<Byte> Values(T (*make)(int)) {
  std::vector<Byte> bytes(kBatch * sizeof(T));
  for (int i = 0; i < kBatch; ++i) {
    const T value = make(i);
    std::memcpy(bytes.data() + i * sizeof(T), &value, sizeof(T));
  }
  return bytes;
}

// ---- Integer widened ----

SmallInt Small(int i) { return static_cast<SmallInt>(i * 31 - 16000); }

void BM_Int16ToInt32Converter(benchmark::State& state) {
  RunConverter<4>(state, dtInt16, dtInt32, Values(&Small), sizeof(SmallInt), sizeof(SmallInt), 4);
}
BENCHMARK(BM_Int16ToInt32Converter);

void BM_Int16ToInt32Baseline(benchmark::State& state) {
  const std::vector<Byte> values = Values(&Small);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      SmallInt v;
      std::memcpy(&v, values.data() + i * sizeof(SmallInt), sizeof(v));
      Integer out = v;
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Int16ToInt32Baseline);

// ---- 8-bit text presented as UTF-16 ----

constexpr int kTextLen = 20;
constexpr std::size_t kTextSlot = kTextLen + 1;

std::vector<Byte> Texts() {
  std::vector<Byte> bytes(kBatch * kTextSlot, 0);
  for (int i = 0; i < kBatch; ++i)
    for (int j = 0; j < kTextLen; ++j) bytes[i * kTextSlot + j] = static_cast<Byte>('A' + (i + j) % 26);
  return bytes;
}

void BM_AStrToWStrConverter(benchmark::State& state) {
  RunConverter<(kTextLen + 1) * 2>(state, dtString, dtWideString, Texts(), kTextSlot, kTextLen, kTextLen);
}
BENCHMARK(BM_AStrToWStrConverter);

void BM_AStrToWStrBaseline(benchmark::State& state) {
  const std::vector<Byte> values = Texts();
  char16_t out[kTextLen + 1];
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      const Byte* text = values.data() + i * kTextSlot;
      for (int j = 0; j < kTextLen; ++j) out[j] = text[j];
      out[kTextLen] = 0;
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AStrToWStrBaseline);

// ---- Timestamp as a date-time ----

TSQLTimeStamp Stamp(int i) {
  TSQLTimeStamp ts{};
  ts.Year = static_cast<Word>(1990 + i % 30);
  ts.Month = static_cast<Word>(1 + i % 12);
  ts.Day = static_cast<Word>(1 + i % 28);
  ts.Hour = static_cast<Word>(i % 24);
  ts.Minute = static_cast<Word>(i % 60);
  ts.Second = static_cast<Word>((i * 7) % 60);
  ts.Fractions = static_cast<Cardinal>((i * 13) % 1000);
  return ts;
}

void BM_SQLTimeStampToDateTimeConverter(benchmark::State& state) {
  RunConverter<8>(state, dtSQLTimeStamp, dtDateTime, Values(&Stamp), sizeof(TSQLTimeStamp), sizeof(TSQLTimeStamp),
                  8);
}
BENCHMARK(BM_SQLTimeStampToDateTimeConverter);

void BM_SQLTimeStampToDateTimeBaseline(benchmark::State& state) {
  const std::vector<Byte> values = Values(&Stamp);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      TSQLTimeStamp ts;
      std::memcpy(&ts, values.data() + i * sizeof(ts), sizeof(ts));
      benchmark::DoNotOptimize(SQLTimeStampToDateTime(ts));
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SQLTimeStampToDateTimeBaseline);

// ---- dtBCD (value x 10000 in 64 bits) as a float ----

Int64 Scaled(int i) { return static_cast<Int64>(i) * 123457 - 50000000; }

void BM_BCDToFloatConverter(benchmark::State& state) {
  RunConverter<8>(state, dtBCD, dtFloat, Values(&Scaled), sizeof(Int64), sizeof(Int64), 8);
}
BENCHMARK(BM_BCDToFloatConverter);

void BM_BCDToFloatBaseline(benchmark::State& state) {
  const std::vector<Byte> values = Values(&Scaled);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      Int64 v;
      std::memcpy(&v, values.data() + i * sizeof(v), sizeof(v));
      Double out = static_cast<Double>(v) / 10000;
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BCDToFloatBaseline);

}  // namespace
