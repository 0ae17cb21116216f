// Reading every field of a million records through the memory dataset (First/Next, the fields'
// AsInteger, AsString, AsLargeInt, AsFloat), against reading the same values straight from the
// record store (GetNextRecord and GetField per descriptor). Both read the same store, built once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "BenchSmoke.h"
#include "NxMemDS.h"

namespace {

const Integer kRows = bench_smoke::BenchSize(1000000, 2000);

// A store of ID (32-bit), NAME (20 characters), BIG (64-bit) and AMOUNT (float), filled by the
// benchmark.
class TBenchData : public TMemData {
  PL_CLASS(TBenchData, TMemData)
public:
  void Fill() {
    Pointer buf = nullptr;
    AllocRecBuf(buf);
    char name[21];
    for (Integer row = 0; row < kRows; ++row) {
      InitRecord(buf);
      std::snprintf(name, sizeof name, "name %014d", row);
      Integer id = row;
      Int64 big = Int64(row) * 7;
      Double amount = row * 0.25;
      PutField(GetFields()->GetItems(0), buf, &id, 4, false);
      PutField(GetFields()->GetItems(1), buf, name, 19, false);
      PutField(GetFields()->GetItems(2), buf, &big, 8, false);
      PutField(GetFields()->GetItems(3), buf, &amount, 8, false);
      AppendRecord(buf);
    }
    FreeRecBuf(buf);
  }

protected:
  void InternalOpen(bool) override { InitFields(); }
  void CreateFieldDescs() override {
    struct Column {
      const char16_t* name;
      Word dataType;
      Word length;
    };
    for (const Column& c : {Column{u"ID", dtInt32, 0}, Column{u"NAME", dtString, 20}, Column{u"BIG", dtInt64, 0},
                            Column{u"AMOUNT", dtFloat, 0}}) {
      TFieldDesc* desc = CreateFieldDesc();
      desc->SetName(c.name);
      desc->SetActualName(c.name);
      desc->SetDataType(c.dataType);
      desc->SetLength(c.length);
      desc->SetSize(GetBufferSize(c.dataType, c.length));
      desc->SetFieldNo(static_cast<Word>(GetFields()->GetCount() + 1));
      GetFields()->Add(desc);
    }
  }
};

class TBenchDataSet : public TMemDataSet {
  PL_CLASS(TBenchDataSet, TMemDataSet)
public:
  using TMemDataSet::TMemDataSet;
};

// An open dataset over a filled store, built before a benchmark's runs and freed after them.
struct TBenchFixture {
  TBenchFixture() {
    auto* data = new TBenchData();
    ds.SetIRecordSet(data);
    data->Open();
    data->Fill();
    data->SetToBegin();
    ds.Open();
  }
  TBenchDataSet ds;
};

void BM_DataSetFields(benchmark::State& state) {
  TBenchFixture fixture;
  TBenchDataSet& ds = fixture.ds;
  TField* id = ds.FieldByName(u"ID");
  TField* name = ds.FieldByName(u"NAME");
  TField* big = ds.FieldByName(u"BIG");
  TField* amount = ds.FieldByName(u"AMOUNT");
  for (auto _ : state) {
    Int64 sum = 0;
    std::size_t chars = 0;
    Double total = 0;
    for (ds.First(); !ds.GetEof(); ds.Next()) {
      sum += id->GetAsInteger() + big->GetAsLargeInt();
      chars += name->GetAsString().size();
      total += amount->GetAsFloat();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DataSetFields)->Unit(benchmark::kMillisecond);

// The baseline: the same values from the store, converted to the same result types.
void BM_StoreFields(benchmark::State& state) {
  TBenchFixture fixture;
  TData* data = fixture.ds.GetData();
  TFieldDescs* descs = data->GetFields();
  Pointer buf = nullptr;
  data->AllocRecBuf(buf);
  char text[32];
  for (auto _ : state) {
    Int64 sum = 0;
    std::size_t chars = 0;
    Double total = 0;
    data->SetToBegin();
    for (data->GetNextRecord(buf); !data->GetEOF(); data->GetNextRecord(buf)) {
      Integer id = 0;
      Int64 big = 0;
      Double amount = 0;
      Word len = 0;
      bool blank = false;
      data->GetField(descs->GetItems(0), buf, &id, len, true, blank);
      data->GetField(descs->GetItems(1), buf, text, len, true, blank);
      data->GetField(descs->GetItems(2), buf, &big, len, true, blank);
      data->GetField(descs->GetItems(3), buf, &amount, len, true, blank);
      sum += id + big;
      chars += String(text).size();
      total += amount;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(chars);
    benchmark::DoNotOptimize(total);
  }
  data->FreeRecBuf(buf);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_StoreFields)->Unit(benchmark::kMillisecond);

}  // namespace
