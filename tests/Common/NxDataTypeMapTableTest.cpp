// The standard on-demand pairs of a new converter manager: count, lookups, the rows that use
// other converters than their names say, and the size functions.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "NxDataTypeMap.h"
#include "NxMemData.h"

namespace {

using C = TDataConverters;

// Gives the tests the whole converter table, which the base class is otherwise asked about one
// source and destination pair at a time. The reference points into the manager, so it may be used
// only while that manager lives.
struct TTableManager : TConverterManager {
  const TOnDemandConverterDictionary& OnDemand() const { return *FOnDemandConverters; }
};

// Wraps a plain function in the type the converters store, so that a table entry can be compared
// with it by ==.
TConvertProcedure Proc(TConvertStatus (*f)(TConvertInfo&)) { return TConvertProcedure::Function(f); }
// The same wrapping for length and scale functions.
TCalcSizeFunc Size(Integer (*f)(Integer)) { return TCalcSizeFunc::Function(f); }

// Checks the total and its split by source type. A pair moved from one source to another keeps the
// total at 706 but changes two of the counts per source.
TEST(ConverterTable, HoldsExactlyTheStandardPairs) {
  TTableManager manager;
  EXPECT_EQ(manager.OnDemand().GetCount(), 706);

  // Per source, the number of presented types.
  std::map<Word, int> perSource;
  // GetItems also returns unused slots of the table. They carry hash code 0, and their Value must
  // not be read as a converter.
  for (const TConverterDictionaryItem& item : manager.OnDemand().GetItems())
    if (item.HashCode != 0) ++perSource[static_cast<TOnDemandConverter*>(item.Value)->GetSourceDataType()];
  // The rows add up to the total above: 13 sources with 22 make 286, then 46 for the two BCD
  // types, 58 for the date and time types, 116 for strings, 12 for memos, 30 for blobs, 124 for
  // bytes, 27 for variants and 7 for GUIDs, which gives 706.
  const std::map<Word, int> expected = {
      {dtBoolean, 22}, {dtInt8, 22}, {dtUInt8, 22}, {dtInt16, 22}, {dtUInt16, 22}, {dtInt32, 22},
      {dtUInt32, 22}, {dtInt64, 22}, {dtUInt64, 22}, {dtSingle, 22}, {dtFloat, 22}, {dtCurrency, 22},
      {dtExtended, 22}, {dtBCD, 23}, {dtFMTBCD, 23}, {dtDate, 11}, {dtTime, 11}, {dtDateTime, 12},
      {dtSQLTimeStamp, 12}, {dtSQLTimeStampOffset, 12}, {dtString, 29}, {dtWideString, 29},
      {dtExtString, 29}, {dtExtWideString, 29}, {dtMemo, 6}, {dtWideMemo, 6}, {dtBlob, 30},
      {dtBytes, 31}, {dtVarBytes, 31}, {dtExtBytes, 31}, {dtExtVarBytes, 31}, {dtVariant, 27}, {dtGuid, 7}};
  EXPECT_EQ(perSource, expected);
}

TEST(ConverterTable, EveryPairIsFoundAndAddingItAgainFails) {
  TTableManager manager;
  // The pairs are copied out first, so the attempts to add them again below don't touch the table
  // while it is being walked.
  std::set<std::pair<Word, Word>> pairs;
  for (const TConverterDictionaryItem& item : manager.OnDemand().GetItems()) {
    if (item.HashCode == 0) continue;
    const auto* c = static_cast<TOnDemandConverter*>(item.Value);
    pairs.insert({c->GetSourceDataType(), c->GetDestDataType()});
  }
  // A set drops repeated pairs, so 706 entries here mean that no pair is stored twice.
  ASSERT_EQ(pairs.size(), 706u);
  for (const auto& [source, dest] : pairs) {
    const TOnDemandConverter* c = manager.DetectOnDemandConverter(source, dest);
    ASSERT_NE(c, nullptr) << source << " -> " << dest;
    // Each row needs both directions: one converter for reading and one for writing back.
    EXPECT_TRUE(c->GetGetDataConverter() && c->GetPutDataConverter()) << source << " -> " << dest;
    try {
      // Even the identical converters are refused for a pair that is already present. An exception
      // of another type would not be caught below and would fail the test.
      manager.AddOnDemandConverter(source, dest, c->GetGetDataConverter(), c->GetPutDataConverter());
      ADD_FAILURE() << "duplicate accepted: " << source << " -> " << dest;
    } catch (const EDataTypeMappingError& e) {
      EXPECT_STREQ(e.what(), "List does not allow duplicates");
    }
  }
}

TEST(ConverterTable, NamedAndDepartingRows) {
  TConverterManager manager;
  // Get converts from Source to Dest and Put converts back, so dtInt32 to dtString pairs
  // Int32ToAStr with AStrToInt32.
  struct TRow {
    Word Source, Dest;
    TConvertStatus (*Get)(TConvertInfo&);
    TConvertStatus (*Put)(TConvertInfo&);
  };
  // Currency mostly borrows the Float functions, but between dtCurrency and dtFloat both
  // directions are CopyInt64. The two BCD rows are not mirror images: dtCurrency to dtBCD reads
  // with CurrencyToBCD, while dtBCD to dtCurrency writes with FloatToBCD. A blob uses the memo
  // functions for dtString but has its own for dtWideString.
  const TRow rows[] = {
      {dtInt32, dtString, &C::Int32ToAStr, &C::AStrToInt32},
      {dtCurrency, dtInt16, &C::FloatToInt16, &C::Int16ToFloat},
      {dtFloat, dtCurrency, &C::CopyInt64, &C::CopyInt64},
      {dtCurrency, dtFloat, &C::CopyInt64, &C::CopyInt64},
      {dtCurrency, dtBCD, &C::CurrencyToBCD, &C::BCDToFloat},
      {dtBCD, dtCurrency, &C::BCDToFloat, &C::FloatToBCD},
      {dtMemo, dtWideMemo, &C::CopyPtr, &C::CopyPtr},
      {dtWideMemo, dtMemo, &C::CopyPtr, &C::CopyPtr},
      {dtBlob, dtMemo, &C::CopyPtr, &C::CopyPtr},
      {dtBlob, dtWideMemo, &C::CopyPtr, &C::CopyPtr},
      {dtMemo, dtBytes, &C::BlobToBytes, &C::BytesToBlob},
      {dtWideMemo, dtBytes, &C::BlobToBytes, &C::BytesToBlob},
      {dtBlob, dtString, &C::MemoToAStr, &C::AStrToMemo},
      {dtBlob, dtExtString, &C::MemoToExtAStr, &C::ExtAStrToMemo},
      {dtBlob, dtWideString, &C::BlobToWStr, &C::WStrToBlob},
      {dtString, dtString, &C::AStrToAStr, &C::AStrToAStr},
      {dtExtBytes, dtBlob, &C::ExtBytesToBlob, &C::BlobToExtBytes},
      {dtString, dtGuid, &C::AStrToGuid, &C::GuidToAStr},
      {dtGuid, dtExtVarBytes, &C::GuidToExtVarBytes, &C::ExtVarBytesToGuid},
  };
  for (const TRow& row : rows) {
    const TOnDemandConverter* c = manager.DetectOnDemandConverter(row.Source, row.Dest);
    ASSERT_NE(c, nullptr) << row.Source << " -> " << row.Dest;
    EXPECT_EQ(c->GetGetDataConverter(), Proc(row.Get)) << row.Source << " -> " << row.Dest;
    EXPECT_EQ(c->GetPutDataConverter(), Proc(row.Put)) << row.Source << " -> " << row.Dest;
  }

  // Pairs without an on-demand conversion.
  const std::pair<Word, Word> absent[] = {{dtInt32, dtExtBytes}, {dtInt32, dtBlob},  {dtDate, dtTime},
                                          {dtTime, dtDate},      {dtInt32, dtDate},  {dtDate, dtInt32},
                                          {dtGuid, dtBlob},      {dtGuid, dtInt32},  {dtMemo, dtInt32},
                                          {dtString, dtMemo},    {dtInt32, dtInt32}, {dtBlob, dtExtBytes},
                                          {dtObject, dtString},  {dtGuid, dtExtBytes}};
  // Rows are directional: dtExtBytes to dtBlob is in the list above, yet dtBlob to dtExtBytes is
  // absent. The same holds for equal types, as dtString to dtString exists and dtInt32 to dtInt32
  // does not. A missing pair gives a null pointer, not an exception.
  for (const auto& [source, dest] : absent)
    EXPECT_EQ(manager.DetectOnDemandConverter(source, dest), nullptr) << source << " -> " << dest;
}

TEST(ConverterTable, SizeFunctions) {
  TTableManager manager;
  // Counts per length function, and rows with a scale function.
  std::map<std::string, int> lengths;
  int scales = 0;
  // Maps each function to a printable name, so a failed comparison shows names and counts.
  const std::pair<TCalcSizeFunc, std::string> named[] = {{Size(&TSizeConverters::CopySize), "CopySize"},
                                                         {Size(&TSizeConverters::SizeX2), "SizeX2"},
                                                         {Size(&TSizeConverters::SizeDiv2), "SizeDiv2"},
                                                         {Size(&TSizeConverters::GuidSize), "GuidSize"},
                                                         {Size(&TSizeConverters::Size0), "Size0"}};
  for (const TConverterDictionaryItem& item : manager.OnDemand().GetItems()) {
    if (item.HashCode == 0) continue;
    const auto* c = static_cast<TOnDemandConverter*>(item.Value);
    // "none" stands for a row without a length function, but a function that is not in the list
    // above, such as Size20, would be counted here too.
    std::string name = "none";
    for (const auto& [f, n] : named)
      if (c->GetCalcLength() == f) name = n;
    ++lengths[name];
    if (c->GetCalcScale()) ++scales;
  }
  // The counts cover the whole table: 50 + 6 + 8 + 15 + 42 + 585 = 706.
  const std::map<std::string, int> expected = {{"CopySize", 50}, {"SizeX2", 6},  {"SizeDiv2", 8},
                                               {"GuidSize", 15}, {"Size0", 42}, {"none", 585}};
  EXPECT_EQ(lengths, expected);
  EXPECT_EQ(scales, 4 + 42);

  // A 10-character field is presented as 20 bytes, 21 bytes as 10 characters.
  EXPECT_EQ(manager.DetectOnDemandConverter(dtWideString, dtBytes)->GetCalcLength()(10), 20);
  // Halving is an integer division, so the odd last byte of 21 adds no character.
  EXPECT_EQ(manager.DetectOnDemandConverter(dtBytes, dtWideString)->GetCalcLength()(21), 10);
  const TOnDemandConverter* toBcd = manager.DetectOnDemandConverter(dtInt32, dtBCD);
  // Size0 returns 0 for whatever it is given, so the integer's own length and scale never reach
  // the BCD field.
  EXPECT_EQ(toBcd->GetCalcLength(), Size(&TSizeConverters::Size0));
  EXPECT_EQ(toBcd->GetCalcScale(), Size(&TSizeConverters::Size0));
  const TOnDemandConverter* decimals = manager.DetectOnDemandConverter(dtBCD, dtFMTBCD);
  // Between the two decimal types the precision and scale pass through unchanged.
  EXPECT_EQ(decimals->GetCalcLength()(18), 18);
  EXPECT_EQ(decimals->GetCalcScale()(4), 4);
  // Unlike dtInt32, these sources have no size functions for dtBCD, so a caller has to test for an
  // unset function before calling it.
  for (Word source : {dtBlob, dtVariant}) {
    const TOnDemandConverter* c = manager.DetectOnDemandConverter(source, dtBCD);
    EXPECT_FALSE(c->GetCalcLength()) << source;
    EXPECT_FALSE(c->GetCalcScale()) << source;
  }
  // The result doesn't depend on the argument; even 0 gives 38.
  EXPECT_EQ(manager.DetectOnDemandConverter(dtGuid, dtString)->GetCalcLength()(0), 38);
  EXPECT_FALSE(manager.DetectOnDemandConverter(dtGuid, dtWideMemo));
}

}  // namespace
