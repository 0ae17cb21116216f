/*
 * Checks the map between data type codes and field types in both directions. Going to a field
 * type, several codes may share one result and an unknown code raises an assertion; going back, an
 * unmapped field type quietly gives dtUnknown. A subtype can refine the code in a few cases, and
 * the last test puts both directions together to show what gets lost.
 */
#include <gtest/gtest.h>

#include "NxMemDS.h"
#include "PlExceptions.h"

namespace {

// The tests all read the one map that ClassInfo hands out by reference; none of them changes it.
const TFieldTypeMap& Map() { return TFieldTypeMap::ClassInfo(); }

// The mapping is many to one: dtString and dtExtString both give ftString, and dtInt64 and
// dtUInt64 both give ftLargeint.
TEST(FieldTypeMap, CodesToFieldTypes) {
  struct Case {
    Word code;
    TFieldType type;
  };
  const Case cases[] = {{dtUnknown, ftUnknown},        {dtString, ftString},       {dtExtString, ftString},
                        {dtWideString, ftWideString},  {dtExtWideString, ftWideString},
                        {dtInt8, ftShortint},          {dtInt16, ftSmallint},      {dtInt32, ftInteger},
                        {dtInt64, ftLargeint},         {dtUInt8, ftByte},          {dtUInt16, ftWord},
                        {dtUInt32, ftLongWord},        {dtUInt64, ftLargeint},     {dtSingle, ftSingle},
                        {dtFloat, ftFloat},            {dtExtended, ftExtended},   {dtCurrency, ftCurrency},
                        {dtBCD, ftBCD},                {dtFMTBCD, ftFMTBcd},       {dtDate, ftDate},
                        {dtTime, ftTime},              {dtDateTime, ftDateTime},   {dtSQLTimeStamp, ftTimeStamp},
                        {dtSQLTimeStampOffset, ftSQLTimeStampOffset},              {dtBoolean, ftBoolean},
                        {dtBytes, ftBytes},            {dtVarBytes, ftVarBytes},   {dtExtVarBytes, ftVarBytes},
                        {dtBlob, ftBlob},              {dtMemo, ftMemo},           {dtWideMemo, ftWideMemo},
                        {dtVariant, ftVariant},        {dtObject, ftADT},          {dtReference, ftReference},
                        {dtArray, ftArray},            {dtTable, ftDataSet},       {dtGuid, ftGuid},
                        {dtCursor, ftCursor}};
  for (const Case& c : cases) EXPECT_EQ(Map().GetFieldType(c.code), c.type) << "code " << c.code;
  // Pins the number behind the enumerator, so inserting another one before it is noticed.
  EXPECT_EQ(static_cast<int>(ftSQLTimeStampOffset), 99);
}

TEST(FieldTypeMap, UnknownCodesFailTheAssertion) {
  for (Word code : {dtReserved5, dtReserved6, dtExtBytes, Word(41), Word(100)}) {
    // A code that is accepted is reported with ADD_FAILURE, which does not leave the test, so the
    // remaining codes are still tried.
    try {
      Map().GetFieldType(code);
      ADD_FAILURE() << "code " << code << " was accepted";
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(e.GetUnitName(), u"NxMemDS");
      // Compares just the 17 characters of "Unknown data type", leaving the rest of the message
      // free.
      EXPECT_EQ(e.GetMessage().substr(0, 17), u"Unknown data type");
    }
  }
}

// Subtype 0 asks for the plain code. Kinds without a code of their own fall back on a related one,
// as ftAutoInc does on dtInt32 and ftGraphic on dtBlob, and others such as ftStream give dtUnknown
// without an error.
TEST(FieldTypeMap, FieldTypesToCodes) {
  struct Case {
    TFieldType type;
    Word code;
  };
  const Case cases[] = {{ftUnknown, dtUnknown},     {ftString, dtString},         {ftFixedChar, dtString},
                        {ftSmallint, dtInt16},      {ftInteger, dtInt32},         {ftAutoInc, dtInt32},
                        {ftWord, dtUInt16},         {ftBoolean, dtBoolean},       {ftFloat, dtFloat},
                        {ftCurrency, dtCurrency},   {ftBCD, dtBCD},               {ftDate, dtDate},
                        {ftTime, dtTime},           {ftDateTime, dtDateTime},     {ftBytes, dtBytes},
                        {ftVarBytes, dtVarBytes},   {ftBlob, dtBlob},             {ftGraphic, dtBlob},
                        {ftMemo, dtMemo},           {ftFmtMemo, dtMemo},          {ftParadoxOle, dtUnknown},
                        {ftTypedBinary, dtUnknown}, {ftCursor, dtCursor},         {ftWideString, dtWideString},
                        {ftFixedWideChar, dtWideString},                          {ftLargeint, dtInt64},
                        {ftADT, dtObject},          {ftArray, dtArray},           {ftReference, dtReference},
                        {ftDataSet, dtTable},       {ftOraClob, dtUnknown},       {ftVariant, dtVariant},
                        {ftInterface, dtUnknown},   {ftGuid, dtGuid},             {ftTimeStamp, dtSQLTimeStamp},
                        {ftFMTBcd, dtFMTBCD},       {ftWideMemo, dtWideMemo},     {ftOraInterval, dtUnknown},
                        {ftLongWord, dtUInt32},     {ftShortint, dtInt8},         {ftByte, dtUInt8},
                        {ftExtended, dtExtended},   {ftStream, dtUnknown},        {ftObject, dtUnknown},
                        {ftTimeStampOffset, dtSQLTimeStampOffset},                {ftSingle, dtSingle},
                        {ftSQLTimeStampOffset, dtSQLTimeStampOffset}};
  for (const Case& c : cases) EXPECT_EQ(Map().GetDataType(c.type, 0), c.code) << "type " << int(c.type);
}

TEST(FieldTypeMap, SubTypesRefineOnlyInt16Int64AndFloat) {
  struct Case {
    TFieldType type;
    Word subType;
    Word code;
  };
  // A subtype counts only in certain pairs. ftLargeint with dtUInt32 gives dtUInt32, but with
  // dtUInt64 it stays dtInt64; ftFloat takes dtSingle but not dtExtended; ftInteger ignores its
  // subtype. The last entry uses a number that is none of the listed field types and expects
  // dtUnknown, not an assertion.
  const Case cases[] = {
      {ftLargeint, dtUInt32, dtUInt32}, {ftLargeint, dtUInt64, dtInt64}, {ftSmallint, dtUInt8, dtUInt8},
      {ftFloat, dtInt8, dtInt8},        {ftFloat, dtSingle, dtSingle},   {ftFloat, dtExtended, dtFloat},
      {ftInteger, dtInt8, dtInt32},     {ftWord, dtUInt8, dtUInt16},     {ftSQLTimeStampOffset, dtInt8, 25},
      {static_cast<TFieldType>(120), dtInt8, dtUnknown}};
  for (const Case& c : cases)
    EXPECT_EQ(Map().GetDataType(c.type, c.subType), c.code) << "type " << int(c.type) << " sub " << c.subType;
}

// The field type alone does not keep the extended kind. For example, dtUInt64 becomes ftLargeint,
// which comes back as dtInt64, so code that needs the original must carry it separately.
TEST(FieldTypeMap, RoundTripNarrowsExtendedCodes) {
  for (auto [code, back] : {std::pair<Word, Word>{dtExtString, dtString}, {dtExtWideString, dtWideString},
                            {dtUInt64, dtInt64}, {dtExtVarBytes, dtVarBytes}, {dtSQLTimeStampOffset, 25}})
    EXPECT_EQ(Map().GetDataType(Map().GetFieldType(code), 0), back) << "code " << code;
}

}  // namespace
