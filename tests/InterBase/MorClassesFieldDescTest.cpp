// The edition's field descriptors: the fetch flags their data type gives, and fields whose
// read-only state the record set has decided itself.

#include <gtest/gtest.h>

#include "MorClasses.h"

namespace {

// Checks that a field descriptor derives its fetch flags from its data type, and that a field can
// be shielded from the read-only state its table would give it. Both tests build descriptors by
// hand, without a connection.
TEST(MorFieldDesc, FetchFlagsFollowTheDataType) {
  struct Case {
    Word DataType;
    bool FetchBlock, Process;
  };
  const Case cases[] = {
      {dtString, false, true},     {dtExtString, true, true}, {dtWideString, true, true},
      {dtBlob, true, true},        {dtWideMemo, true, true},  {dtFMTBCD, false, true},
      {dtDate, false, true},       {dtTime, false, true},     {dtDateTime, false, true},
      {dtBytes, false, true},      {dtVarBytes, false, true}, {dtInt32, false, false},
      {dtSQLTimeStamp, false, false}, {dtBCD, false, false},
  };
  for (const Case& c : cases) {
    TMorFieldDesc field(TData::DataClass());
    // Starting from another type makes the next call a real change, so the flags must be worked
    // out anew.
    field.SetDataType(dtInt64);
    field.SetDataType(c.DataType);
    EXPECT_EQ(field.GetIsFetchBlock(), c.FetchBlock) << c.DataType;
    EXPECT_EQ(field.GetIsProcess(), c.Process) << c.DataType;
    EXPECT_EQ(field.GetDataType(), c.DataType);
  }
}

TEST(MorFieldDesc, AComputedColumnKeepsItsReadOnlyState) {
  TNxTablesInfo tables(TTableInfoClass::Of<TNxTableInfo>());
  TNxTableInfo* updating = tables.Add();
  TNxTableInfo* other = tables.Add();
  for (bool skip : {false, true}) {
    TMorFieldDesc field(TData::DataClass());
    field.SetTableInfo(other);
    field.SetSkipSetReadOnly(skip);
    // A field of a table other than the updating one becomes read-only, unless the skip flag is
    // set.
    field.SetFieldReadOnly(true, updating);
    EXPECT_EQ(field.GetReadOnly(), !skip);

    TMorFieldDesc computed(TData::DataClass());
    computed.SetTableInfo(updating);
    computed.SetReadOnly(true);
    computed.SetSkipSetReadOnly(skip);
    // The field belongs to the updating table, so without the skip flag this call makes it
    // writable again.
    computed.SetFieldReadOnly(false, updating);
    EXPECT_EQ(computed.GetReadOnly(), skip);
  }
}

}  // namespace
