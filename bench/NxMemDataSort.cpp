// Sorting a million records of an in-memory record set by an integer and by a string column,
// against std::stable_sort of (key, index) pairs; and locating records by key by walking the
// records and through the memory dataset's Locate, against std::find_if over the pairs. Each sort
// starts from the fetch order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BenchSmoke.h"
#include "NxMemDS.h"
#include "NxMemData.h"

namespace {

// Builds a fixed, shuffled key list and runs it through two structures: a record set whose rows
// are linked up by hand, and plain vectors of key and index pairs. The key list and one shared
// record set are made on first use and kept for the process. The benchmarks on that shared set
// count on finding it unindexed, and the sorts put it back that way. The lookup benchmarks draw
// the same pseudo-random keys, which makes their times comparable.
const Integer kRows = bench_smoke::BenchSize(1000000, 2000);
constexpr Word kNameLength = 20;

// The keys of the rows in fetch order: shuffled integers and their names.
struct TKeys {
  std::vector<Integer> Ids;
  std::vector<std::string> Names;
  TKeys() {
    Ids.resize(kRows);
    for (Integer i = 0; i < kRows; ++i) Ids[size_t(i)] = i;
    // Shuffling 0 to kRows - 1 keeps every value present exactly once, which the lookups count on;
    // the fixed seed repeats the order from run to run.
    std::shuffle(Ids.begin(), Ids.end(), std::mt19937(5));
    char text[32];
    for (Integer id : Ids) {
      std::snprintf(text, sizeof text, "name %09d", (id * 7919) % kRows);
      Names.emplace_back(text);
    }
  }
};

const TKeys& Keys() {
  static const TKeys keys;
  return keys;
}

// A record set of ID and NAME rows linked in as an engine fetches them.
class TBenchRows : public TMemData {
  PL_CLASS(TBenchRows, TMemData)
public:
  // Virtual calls made during this constructor resolve to this class, so opening here can reach
  // the overrides below. Close sits in the destructor for the same reason, while the overrides are
  // still in place.
  TBenchRows() { Open(); }
  ~TBenchRows() override { Close(); }

protected:
  void CreateFieldDescs() override {
    Add(u"ID", dtInt32, 0);
    Add(u"NAME", dtString, kNameLength);
  }
  void InternalOpen(bool) override {
    InitFields();
    Pointer buf = nullptr;
    // One buffer serves for the whole load: InitRecord resets it before a row's two fields go in,
    // and it is freed once the last row is stored.
    AllocRecBuf(buf);
    TFieldDesc* id = GetFields()->GetItems(0);
    TFieldDesc* name = GetFields()->GetItems(1);
    PItemHeader first = nullptr;
    for (Integer i = 0; i < kRows; ++i) {
      InitRecord(buf);
      Integer value = Keys().Ids[size_t(i)];
      PutField(id, buf, &value, 0, false);
      std::string text = Keys().Names[size_t(i)];
      PutField(name, buf, text.data(), Word(text.size()), false);
      PItemHeader item = AppendItem();
      GetBlockMan()->PutRecord(item, buf);
      if (!first) first = item;
    }
    // The list is handed over by its head, which is why the loop kept the first appended item;
    // kRows is above zero, so first is set by now.
    InitFetchedItems(first, false, false);
    FreeRecBuf(buf);
  }

private:
  void Add(const String& fieldName, Word dataType, Word length) {
    TFieldDesc* field = CreateFieldDesc();
    field->SetName(fieldName);
    field->SetDataType(dataType);
    field->SetLength(length);
    field->SetSize(GetBufferSize(dataType, length));
    // Counted before the field is added, so numbers start at 1: ID gets 1 and NAME 2, while
    // GetItems finds them at 0 and 1.
    field->SetFieldNo(Word(GetFields()->GetCount() + 1));
    GetFields()->Add(field);
  }
};

TBenchRows& Rows() {
  static TBenchRows rows;
  return rows;
}

void SortRecords(benchmark::State& state, const String& indexFieldNames) {
  // The first call builds the rows, so it is made ahead of the timed loop.
  TBenchRows& rows = Rows();
  for (auto _ : state) {
    rows.SetIndexFieldNames(indexFieldNames);
    state.PauseTiming();
    // Clearing the index is left out of the time. Without it the next turn would set the names
    // already in force, and BM_LocateRecordByKey would not walk the shared rows in fetch order.
    rows.SetIndexFieldNames(u"");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SortRecordsByInteger(benchmark::State& state) { SortRecords(state, u"ID"); }
BENCHMARK(BM_SortRecordsByInteger)->Unit(benchmark::kMillisecond);

void BM_SortRecordsByString(benchmark::State& state) { SortRecords(state, u"NAME"); }
BENCHMARK(BM_SortRecordsByString)->Unit(benchmark::kMillisecond);

template <class Key>
void StableSortPairs(benchmark::State& state, const std::vector<Key>& keys) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::pair<Key, Integer>> pairs;
    pairs.reserve(keys.size());
    // The sort works in place, so fresh pairs in key list order are made for each turn while the
    // clock stands.
    for (size_t i = 0; i < keys.size(); ++i) pairs.emplace_back(keys[i], Integer(i));
    state.ResumeTiming();
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(pairs.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_StableSortIntegerPairs(benchmark::State& state) { StableSortPairs(state, Keys().Ids); }
BENCHMARK(BM_StableSortIntegerPairs)->Unit(benchmark::kMillisecond);

void BM_StableSortStringPairs(benchmark::State& state) { StableSortPairs(state, Keys().Names); }
BENCHMARK(BM_StableSortStringPairs)->Unit(benchmark::kMillisecond);

// Keys looked up in each run, spread over the whole list.
std::vector<Integer> LookupKeys() {
  std::vector<Integer> keys;
  std::mt19937 random(9);
  // The remainder stays within 0 to kRows - 1, so each key exists in the rows, though a key may
  // come up twice.
  for (Integer i = 0; i < 100; ++i) keys.push_back(Integer(random() % kRows));
  return keys;
}

void BM_LocateRecordByKey(benchmark::State& state) {
  TBenchRows& rows = Rows();
  TFieldDesc* id = rows.GetFields()->GetItems(0);
  const std::vector<Integer> keys = LookupKeys();
  for (auto _ : state) {
    for (Integer key : keys) {
      PItemHeader item = rows.GetFirstItem();
      // Stops at the first record that compares equal (0), or with a null item past the end; a key
      // in the 500th record costs 500 comparisons.
      while (item && rows.CompareFieldValue(&key, 0, dtInt32, id, item->Record(), TCompareOptions(), false) != 0)
        item = item->GetNext();
      rows.SetToItem(item);
    }
  }
  state.SetItemsProcessed(state.iterations() * Integer(keys.size()));
}
BENCHMARK(BM_LocateRecordByKey)->Unit(benchmark::kMillisecond);

class TBenchDataSet : public TMemDataSet {
  PL_CLASS(TBenchDataSet, TMemDataSet)
public:
  using TMemDataSet::TMemDataSet;
};

// Unindexed: the first Locate copies the key column of the records in fetch order, the others
// search that copy.
void BM_DataSetLocateByKey(benchmark::State& state) {
  TBenchDataSet ds;
  ds.SetIRecordSet(new TBenchRows);
  ds.Open();
  const std::vector<Integer> keys = LookupKeys();
  for (auto _ : state) {
    // These keys are all in the rows, so a false result marks the run as failed instead of
    // counting as a miss.
    for (Integer key : keys)
      if (!ds.Locate(u"ID", Variant(key), TLocateOptions())) state.SkipWithError("key not found");
  }
  state.SetItemsProcessed(state.iterations() * Integer(keys.size()));
}
BENCHMARK(BM_DataSetLocateByKey)->Unit(benchmark::kMillisecond);

void BM_FindPairByKey(benchmark::State& state) {
  std::vector<std::pair<Integer, Integer>> pairs;
  for (size_t i = 0; i < Keys().Ids.size(); ++i) pairs.emplace_back(Keys().Ids[i], Integer(i));
  const std::vector<Integer> keys = LookupKeys();
  for (auto _ : state) {
    for (Integer key : keys) {
      auto found = std::find_if(pairs.begin(), pairs.end(), [key](const auto& p) { return p.first == key; });
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetItemsProcessed(state.iterations() * Integer(keys.size()));
}
BENCHMARK(BM_FindPairByKey)->Unit(benchmark::kMillisecond);

}  // namespace
