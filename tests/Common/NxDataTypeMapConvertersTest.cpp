#include <gtest/gtest.h>

#include <climits>

#include "NxDataTypeMap.h"

namespace {

TConvertStatus GetA(TConvertInfo&) { return csSuccess; }
TConvertStatus PutA(TConvertInfo&) { return csValueOutOfRange; }
TConvertStatus GetB(TConvertInfo&) { return csFractionTruncated; }

const TConvertProcedure kGetA = TConvertProcedure::Function(&GetA);
const TConvertProcedure kPutA = TConvertProcedure::Function(&PutA);
const TConvertProcedure kGetB = TConvertProcedure::Function(&GetB);
const TCalcSizeFunc kCopy = TCalcSizeFunc::Function(&TSizeConverters::CopySize);
const TCalcSizeFunc kX2 = TCalcSizeFunc::Function(&TSizeConverters::SizeX2);

TOnDemandConverter* NewOnDemand(Word source, Word dest) {
  return new TOnDemandConverter(source, dest, kGetA, kPutA, kCopy, nullptr);
}

TFetchConverter* NewFetch(Word dbType, Integer lMin, Integer lMax, Word dest, Word internal = dtString) {
  return new TFetchConverter(dbType, lMin, lMax, -1, -1, dest, internal, nullptr, nullptr);
}

// Pairs whose hash code has the given home bucket in a table of `buckets` buckets.
std::vector<std::pair<Word, Word>> PairsWithHome(Integer home, Integer buckets, std::size_t count) {
  std::vector<std::pair<Word, Word>> pairs;
  for (Word a = 1; pairs.size() < count; ++a) {
    for (Word b = 1; b < 50 && pairs.size() < count; ++b) {
      if ((TConverterDictionary::Hash(a, b) & (buckets - 1)) == home) pairs.emplace_back(a, b);
    }
  }
  return pairs;
}

// The manager with its two tables in view.
struct TTestManager : TConverterManager {
  const TFetchConverterDictionary& Fetch() const { return *FFetchConverters; }
  const TOnDemandConverterDictionary& OnDemand() const { return *FOnDemandConverters; }
};

// ---- Hash and capacity ----

TEST(TConverterDictionary, HashCodes) {
  EXPECT_EQ(TConverterDictionary::Hash(0, 0), 43);
  EXPECT_EQ(TConverterDictionary::Hash(1, 0), 4162);
  EXPECT_EQ(TConverterDictionary::Hash(0, 1), 522);
  EXPECT_EQ(TConverterDictionary::Hash(26, 7), 108710);
  EXPECT_GT(TConverterDictionary::Hash(0xFFFF, 0xFFFF), 0);
}

TEST(TConverterDictionary, CapacityGivesBucketsAndThreshold) {
  struct Case {
    Integer Capacity, Buckets;
  };
  const Case cases[] = {{0, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 8}, {6, 8}, {7, 16}, {256, 512}, {1024, 2048}};
  for (const Case& c : cases) {
    TOnDemandConverterDictionary dictionary(c.Capacity);
    EXPECT_EQ(dictionary.GetItems().size(), static_cast<std::size_t>(c.Buckets)) << c.Capacity;
    EXPECT_EQ(dictionary.GetGrowThreshold(), c.Buckets / 2) << c.Capacity;
  }
  TTestManager manager;
  EXPECT_EQ(manager.Fetch().GetItems().size(), 512u);
  EXPECT_EQ(manager.OnDemand().GetItems().size(), 2048u);
  EXPECT_EQ(manager.OnDemand().GetGrowThreshold(), 1024);
}

TEST(TConverterDictionary, CapacityErrors) {
  try {
    TFetchConverterDictionary dictionary(-1);
    ADD_FAILURE() << "no exception";
  } catch (const EDataTypeMappingError& e) {
    EXPECT_EQ(e.GetMessage(), "List capacity out of bounds");
  }
  TOnDemandConverterDictionary dictionary(8);
  for (Word t = 1; t <= 5; ++t) dictionary.Add(NewOnDemand(t, dtString));
  const auto buckets = dictionary.GetItems().size();
  EXPECT_THROW(dictionary.SetCapacity(4), EDataTypeMappingError);
  EXPECT_THROW(dictionary.SetCapacity(0), EDataTypeMappingError);
  EXPECT_EQ(dictionary.GetItems().size(), buckets);
  EXPECT_EQ(dictionary.GetCount(), 5);
  dictionary.SetCapacity(static_cast<Integer>(buckets));  // the current bucket count: no change
  EXPECT_EQ(dictionary.GetItems().size(), buckets);
  dictionary.SetCapacity(100);
  EXPECT_EQ(dictionary.GetItems().size(), 256u);
  for (Word t = 1; t <= 5; ++t) EXPECT_NE(dictionary.FindItem(t, dtString), nullptr);
}

TEST(TConverterDictionary, GrowsWhenHalfFull) {
  TOnDemandConverterDictionary dictionary;
  EXPECT_EQ(dictionary.GetBucketIndex(1, 2), INT_MIN);
  EXPECT_EQ(dictionary.FindItem(1, 2), nullptr);
  const std::size_t expected[] = {4, 4, 8, 8, 16};
  for (Word t = 0; t < 5; ++t) {
    dictionary.Add(NewOnDemand(t + 1, dtString));
    EXPECT_EQ(dictionary.GetItems().size(), expected[t]) << "after add " << t + 1;
  }
  EXPECT_EQ(dictionary.GetCount(), 5);
  EXPECT_EQ(dictionary.GetGrowThreshold(), 8);
  for (Word t = 1; t <= 5; ++t) EXPECT_EQ(dictionary.FindItem(t, dtString)->GetSourceDataType(), t);
  // A missing key tells the empty bucket where it would go.
  const Integer missing = dictionary.GetBucketIndex(9, dtString);
  ASSERT_LT(missing, 0);
  EXPECT_EQ(dictionary.GetItems()[~missing].HashCode, 0);
}

TEST(TConverterDictionary, ProbeWrapsPastTheLastBucket) {
  TOnDemandConverterDictionary dictionary(1);  // 4 buckets, room for two
  const auto pairs = PairsWithHome(3, 4, 2);
  TOnDemandConverter* first = NewOnDemand(pairs[0].first, pairs[0].second);
  TOnDemandConverter* second = NewOnDemand(pairs[1].first, pairs[1].second);
  dictionary.Add(first);
  dictionary.Add(second);
  ASSERT_EQ(dictionary.GetItems().size(), 4u);
  EXPECT_EQ(dictionary.GetItems()[3].Value, first);
  EXPECT_EQ(dictionary.GetItems()[0].Value, second);
  EXPECT_EQ(dictionary.GetBucketIndex(pairs[1].first, pairs[1].second), 0);
  EXPECT_EQ(dictionary.FindItem(pairs[0].first, pairs[0].second), first);
  EXPECT_EQ(~dictionary.GetRehashBucketIndex(TConverterDictionary::Hash(pairs[0].first, pairs[0].second)), 1);
}

TEST(TConverterDictionary, DuplicateKeysAreRefused) {
  TOnDemandConverterDictionary onDemand;
  onDemand.Add(NewOnDemand(dtInt32, dtString));
  std::unique_ptr<TOnDemandConverter> again(NewOnDemand(dtInt32, dtString));
  try {
    onDemand.Add(again.get());
    ADD_FAILURE() << "no exception";
  } catch (const EDataTypeMappingError& e) {
    EXPECT_EQ(e.GetMessage(), "List does not allow duplicates");
  }
  EXPECT_EQ(onDemand.GetCount(), 1);

  TFetchConverterDictionary fetch;
  fetch.Add(NewFetch(402, 1, 10, dtString));
  fetch.Add(NewFetch(402, 11, -1, dtString));  // same type and destination, other bounds
  std::unique_ptr<TFetchConverter> same(NewFetch(402, 1, 10, dtString, dtWideString));
  EXPECT_THROW(fetch.Add(same.get()), EDataTypeMappingError);
  EXPECT_EQ(fetch.GetCount(), 2);
}

// ---- Fetch converters ----

TEST(TConverterManager, FetchConverterBounds) {
  TConverterManager manager;
  manager.AddFetchConverter(402, 1, 8, -1, -1, dtString);
  manager.AddFetchConverter(402, 5, 100, -1, -1, dtString, dtWideString, kCopy, kX2);
  manager.AddFetchConverter(404, -1, -1, 0, 4, dtBCD);
  manager.AddFetchConverter(404, -1, -1, 5, 18, dtBCD, dtFMTBCD, nullptr, nullptr);
  struct Case {
    Word Type;
    Integer Length, Scale;
    Word Dest;
    Integer Internal;  // 0: none found
  };
  const Case cases[] = {
      {402, 3, -1, dtString, dtString},      {402, 6, -1, dtString, dtString},  // both admit: the earlier
      {402, 8, -1, dtString, dtString},      {402, 9, -1, dtString, dtWideString},
      {402, 100, -1, dtString, dtWideString}, {402, 101, -1, dtString, 0},
      {402, -1, -1, dtString, dtString},     {402, 3, -1, dtWideString, 0},
      {404, 18, 4, dtBCD, dtBCD},            {404, 18, 6, dtBCD, dtFMTBCD},
      {404, 18, 19, dtBCD, 0},               {403, -1, -1, dtInt32, 0},
  };
  for (const Case& c : cases) {
    const TFetchConverter* found = manager.DetectFetchConverter(c.Type, c.Length, c.Scale, c.Dest);
    EXPECT_EQ(found ? found->GetInternalDataType() : 0, c.Internal) << c.Type << " " << c.Length << " " << c.Scale;
  }
  const TFetchConverter* wide = manager.DetectFetchConverter(402, 50, -1, dtString);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->GetDestDataType(), dtString);
  EXPECT_EQ(wide->GetCalcLength()(7), 7);
  EXPECT_EQ(wide->GetCalcScale()(7), 14);
  EXPECT_FALSE(manager.DetectFetchConverter(402, 3, -1, dtString)->GetCalcLength());
}

TEST(TConverterManager, FetchConverterForms) {
  TConverterManager manager;
  manager.AddFetchConverter(401, dtString);
  manager.AddFetchConverter(402, dtString, dtWideString, kCopy, nullptr);
  manager.AddFetchConverter(new TFetchConverter(403, 2, 4, 0, 0, dtInt32, dtInt16, nullptr, nullptr));
  const TFetchConverter* plain = manager.DetectFetchConverter(401, 77, 3, dtString);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetDBType(), 401);
  EXPECT_EQ(plain->GetDBLengthMin(), -1);
  EXPECT_EQ(plain->GetDBLengthMax(), -1);
  EXPECT_EQ(plain->GetDBScaleMin(), -1);
  EXPECT_EQ(plain->GetDBScaleMax(), -1);
  EXPECT_EQ(plain->GetInternalDataType(), dtString);
  EXPECT_EQ(manager.DetectFetchConverter(402, 5, -1, dtString)->GetInternalDataType(), dtWideString);
  EXPECT_EQ(manager.DetectFetchConverter(403, 3, 0, dtInt32)->GetInternalDataType(), dtInt16);
  EXPECT_EQ(manager.DetectFetchConverter(403, 3, 1, dtInt32), nullptr);
  manager.ClearFetchMappers();
  EXPECT_EQ(manager.DetectFetchConverter(401, 77, 3, dtString), nullptr);
}

TEST(TFetchConverterDictionary, OverlappingBoundsStayInInsertionOrderAcrossGrowth) {
  // Two converters of one key chain from the last bucket past the end of the table; growing
  // the table must not change which one answers.
  TFetchConverterDictionary dictionary(1);
  Word dbType = 0, dest = 0;
  for (const auto& [a, b] : PairsWithHome(3, 4, 64)) {
    // A key whose home stays at the end of the table after it grows to 8 buckets, so that a
    // rebuild walking from bucket 0 would meet the wrapped converter first.
    if ((TConverterDictionary::Hash(a, b) & 7) == 7) {
      dbType = a;
      dest = b;
      break;
    }
  }
  ASSERT_NE(dbType, 0);
  TFetchConverter* first = NewFetch(dbType, 1, 100, dest);
  TFetchConverter* second = NewFetch(dbType, 1, 50, dest);
  dictionary.Add(first);
  dictionary.Add(second);
  ASSERT_EQ(dictionary.GetItems()[0].Value, second);  // wrapped
  EXPECT_EQ(dictionary.FindItem(dbType, 10, -1, dest), first);
  for (Word t = 1; t <= 20; ++t) dictionary.Add(NewFetch(static_cast<Word>(dbType + 1000 + t), -1, -1, dest));
  EXPECT_GT(dictionary.GetItems().size(), 8u);
  EXPECT_EQ(dictionary.FindItem(dbType, 10, -1, dest), first);
  EXPECT_EQ(dictionary.FindItem(dbType, 70, -1, dest), first);
  dictionary.SetCapacity(1000);
  EXPECT_EQ(dictionary.FindItem(dbType, 10, -1, dest), first);
}

// ---- On-demand converters ----

TEST(TConverterManager, OnDemandLookupAndClone) {
  TConverterManager manager;
  manager.ClearOnDemandConverters();  // without the standard pairs
  manager.AddOnDemandConverter(dtInt32, dtString, kGetA, kPutA, kCopy, kX2);
  manager.AddOnDemandConverter(dtInt32, dtFloat, kGetB, kPutA);
  manager.AddOnDemandConverter(dtFloat, dtInt32, kGetA, kPutA);
  EXPECT_EQ(manager.DetectOnDemandConverter(dtInt32, dtBoolean), nullptr);

  manager.CloneOnDemandConverters(dtInt32, 120);
  const TOnDemandConverter* original = manager.DetectOnDemandConverter(dtInt32, dtString);
  const TOnDemandConverter* clone = manager.DetectOnDemandConverter(120, dtString);
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, original);
  EXPECT_EQ(clone->GetSourceDataType(), 120);
  EXPECT_EQ(clone->GetDestDataType(), dtString);
  EXPECT_EQ(clone->GetGetDataConverter(), original->GetGetDataConverter());
  EXPECT_EQ(clone->GetPutDataConverter(), original->GetPutDataConverter());
  EXPECT_EQ(clone->GetCalcLength(), kCopy);
  EXPECT_EQ(clone->GetCalcScale(), kX2);
  EXPECT_EQ(manager.DetectOnDemandConverter(120, dtFloat)->GetGetDataConverter(), kGetB);
  // Conversions into the new type are not created.
  EXPECT_EQ(manager.DetectOnDemandConverter(dtFloat, 120), nullptr);
  EXPECT_EQ(manager.DetectOnDemandConverter(120, dtInt32), nullptr);

  manager.CloneOnDemandConverter(dtFloat, dtInt32, 121);
  EXPECT_NE(manager.DetectOnDemandConverter(121, dtInt32), nullptr);
  EXPECT_EQ(manager.DetectOnDemandConverter(121, dtString), nullptr);
  manager.CloneOnDemandConverter(dtFloat, dtString, 122);  // no such pair: nothing
  EXPECT_EQ(manager.DetectOnDemandConverter(122, dtString), nullptr);
}

TEST(TConverterManager, CloneOntoExistingPairsStopsAtTheDuplicate) {
  TTestManager manager;
  manager.ClearOnDemandConverters();
  manager.AddOnDemandConverter(dtInt32, dtString, kGetA, kPutA);
  manager.AddOnDemandConverter(dtInt32, dtFloat, kGetA, kPutA);
  manager.AddOnDemandConverter(dtInt32, dtBoolean, kGetA, kPutA);
  manager.AddOnDemandConverter(dtInt16, dtFloat, kGetB, kPutA);
  EXPECT_THROW(manager.CloneOnDemandConverters(dtInt32, dtInt16), EDataTypeMappingError);
  // The existing pair keeps its converter; clones added before the duplicate stay.
  EXPECT_EQ(manager.DetectOnDemandConverter(dtInt16, dtFloat)->GetGetDataConverter(), kGetB);
  EXPECT_GE(manager.OnDemand().GetCount(), 4);
  EXPECT_LE(manager.OnDemand().GetCount(), 6);
  EXPECT_THROW(manager.CloneOnDemandConverter(dtInt32, dtFloat, dtInt16), EDataTypeMappingError);
}

TEST(TConverterManager, ClearedTablesAcceptNewRegistrations) {
  TTestManager manager;
  manager.ClearOnDemandConverters();
  manager.AddOnDemandConverter(NewOnDemand(dtInt32, dtString));
  manager.ClearOnDemandConverters();
  EXPECT_EQ(manager.DetectOnDemandConverter(dtInt32, dtString), nullptr);
  EXPECT_TRUE(manager.OnDemand().GetItems().empty());
  manager.AddOnDemandConverter(dtInt32, dtString, kGetA, kPutA);
  EXPECT_EQ(manager.OnDemand().GetItems().size(), 4u);
  EXPECT_NE(manager.DetectOnDemandConverter(dtInt32, dtString), nullptr);
  EXPECT_THROW(manager.AddOnDemandConverter(dtInt32, dtString, kGetB, kPutA), EDataTypeMappingError);
}

}  // namespace
