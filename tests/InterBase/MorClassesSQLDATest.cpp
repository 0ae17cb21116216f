// Descriptor areas of both layouts: their offsets against the client's header, allocation and
// reallocation, field access, and names that never read or write outside their field.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "ExceptionMessage.h"
#include "MorClasses.h"

namespace {

// ---- The standard layout is the one of ibase.h ----

constexpr const TXSQLVARLayout& kStd = XSQLVARLayouts[vtGDS];
// Checked by the compiler, so a layout table that disagrees with the client's header stops the
// build before a test can run. The accessor works through these offsets, and a wrong one would
// make it read or write a neighbouring field.
static_assert(offsetof(XSQLVAR, sqltype) == kStd.SqlType);
static_assert(offsetof(XSQLVAR, sqlscale) == kStd.SqlScale);
static_assert(offsetof(XSQLVAR, sqlsubtype) == kStd.SqlSubtype);
static_assert(offsetof(XSQLVAR, sqllen) == kStd.SqlLen);
static_assert(offsetof(XSQLVAR, sqldata) == kStd.SqlData);
static_assert(offsetof(XSQLVAR, sqlind) == kStd.SqlInd);
static_assert(offsetof(XSQLVAR, sqlname_length) == kStd.SqlNameLength);
static_assert(offsetof(XSQLVAR, sqlname) == kStd.SqlName);
static_assert(offsetof(XSQLVAR, relname_length) == kStd.RelNameLength);
static_assert(offsetof(XSQLVAR, relname) == kStd.RelName);
static_assert(offsetof(XSQLVAR, ownname_length) == kStd.OwnNameLength);
static_assert(offsetof(XSQLVAR, ownname) == kStd.OwnName);
static_assert(offsetof(XSQLVAR, aliasname_length) == kStd.AliasNameLength);
static_assert(offsetof(XSQLVAR, aliasname) == kStd.AliasName);
// Only two of the four names are measured here. The offsets above, together with NamesPacked(kStd)
// below, fix the width of the others.
static_assert(sizeof(XSQLVAR::sqlname) == kStd.NameWidth && sizeof(XSQLVAR::aliasname) == kStd.NameWidth);
static_assert(sizeof(XSQLVAR) == kStd.Size);
static_assert(offsetof(XSQLDA, version) == 0 && offsetof(XSQLDA, sqldaid) == 2 && offsetof(XSQLDA, sqldabc) == 12);
static_assert(offsetof(XSQLDA, sqln) == 16 && offsetof(XSQLDA, sqld) == 18);
static_assert(offsetof(XSQLDA, sqlvar) == XSQLDAHeaderSize);
// Two counts pin both parts of the formula, header and entry size: 24 + 1 * 160 = 184 and 24 + 7 *
// 160 = 1144.
static_assert(XSQLDA_LENGTH(1) == XSQLDALength(1, vtGDS) && XSQLDA_LENGTH(7) == XSQLDALength(7, vtGDS));

// The extended layout has no header to compare with: its names follow their length words and
// one another, and its pointers are aligned.
constexpr bool NamesPacked(const TXSQLVARLayout& l) {
  // With 68-byte names, the four pairs of length word and name take 4 * 70 = 280 bytes of the
  // 312-byte extended entry, so the first length word sits at offset 32.
  return l.SqlName == l.SqlNameLength + 2 && l.RelNameLength == l.SqlName + l.NameWidth &&
         l.RelName == l.RelNameLength + 2 && l.OwnNameLength == l.RelName + l.NameWidth &&
         l.OwnName == l.OwnNameLength + 2 && l.AliasNameLength == l.OwnName + l.NameWidth &&
         l.AliasName == l.AliasNameLength + 2 && l.Size == l.AliasName + l.NameWidth;
}
static_assert(NamesPacked(kStd) && NamesPacked(XSQLVARLayouts[vtGDS7]));
// The entry size must be a multiple of 8 too. The header is 24 bytes, so entry n starts at 24 + n
// * Size, and only then do the pointers of every entry stay aligned, not just those of the first.
static_assert(XSQLVARLayouts[vtGDS7].SqlData % 8 == 0 && XSQLVARLayouts[vtGDS7].SqlInd % 8 == 0 &&
              XSQLVARLayouts[vtGDS7].Size % 8 == 0);

// The distance counts from the start of the area, header included, so entry 0 gives 24 and not 0.
NativeInt OffsetInArea(const TSQLDA& da, Integer index) {
  return static_cast<const Byte*>(da.GetSQLVars(index)->GetXSQLVAR()) - reinterpret_cast<const Byte*>(da.GetXSQLDA());
}

TEST(MorSQLDA, AllocationOfBothLayouts) {
  // 24 + 3 * 312 for the extended layout; the standard one below is 24 + 3 * 160.
  EXPECT_EQ(XSQLDALength(3, vtGDS7), 960);
  EXPECT_EQ(XSQLDALength(3, vtGDS), 504);
  struct Case {
    TXSQLVARType Type;
    SmallInt Version;
    NativeInt Entry2;
  };
  // The last number is where the third entry starts: 24 + 2 * 160 = 344 and 24 + 2 * 312 = 648.
  for (const Case& c : {Case{vtGDS, 1, 344}, Case{vtGDS7, 2, 648}}) {
    TSQLDA da(false, c.Type);
    EXPECT_EQ(da.GetXSQLDA(), nullptr);
    da.AllocSQLDA(3);
    EXPECT_EQ(da.GetVersion(), c.Version);
    EXPECT_EQ(da.GetSqln(), 3);
    EXPECT_EQ(da.GetSqld(), 3);
    EXPECT_EQ(OffsetInArea(da, 0), 24);
    EXPECT_EQ(OffsetInArea(da, 2), c.Entry2);
    EXPECT_EQ(da.GetSQLVars(2)->GetSqlData(), nullptr);  // zeroed
    EXPECT_EQ(da.GetSQLVars(2)->GetAliasName(), "");
  }

  // A count of zero still yields a header that can be handed to the client, but no entry, so even
  // index 0 is out of range.
  TSQLDA empty(false, vtGDS);
  empty.AllocSQLDA(0);
  ASSERT_NE(empty.GetXSQLDA(), nullptr);
  EXPECT_EQ(empty.GetSqln(), 0);
  EXPECT_EQ(empty.GetSqld(), 0);
  EXPECT_THROW(empty.GetSQLVars(0), EAssertionFailed);
}

TEST(MorSQLDA, ReallocationKeepsAnAreaOfTheSameCount) {
  TSQLDA da(false, vtGDS);
  da.AllocSQLDA(2);
  XSQLDA* area = da.GetXSQLDA();
  // What the client writes on describe.
  area->sqld = 5;
  // The low bit of sqltype marks a nullable column. GetSqlType drops it, which is why SQL_LONG
  // comes back below without the 1.
  area->sqlvar[1].sqltype = SQL_LONG + 1;
  da.AllocSQLDA(2);
  // The same count keeps the area and its contents. Here sqld (5) may exceed sqln (2): that is how
  // a describe reports that more entries are needed.
  EXPECT_EQ(da.GetXSQLDA(), area);
  EXPECT_EQ(da.GetSqld(), 5);
  EXPECT_EQ(da.GetSQLVars(1)->GetSqlType(), SQL_LONG);
  // A negative count changes nothing.
  da.AllocSQLDA(-1);
  EXPECT_EQ(da.GetSqln(), 2);

  // A different count replaces the area with a zeroed one, so the type written before is gone and
  // the pointer in area must not be used any more.
  da.AllocSQLDA(5);
  EXPECT_EQ(da.GetSqln(), 5);
  EXPECT_EQ(da.GetSqld(), 5);
  EXPECT_EQ(da.GetSQLVars(1)->GetSqlType(), 0);
  EXPECT_THROW(da.GetSQLVars(5), EAssertionFailed);
  // The client writes sqln entries: sqln never exceeds the entries there are.
  EXPECT_THROW(da.SetSqln(6), EAssertionFailed);
  da.SetSqln(4);
  EXPECT_EQ(da.GetSqln(), 4);

  // sqln is a 16-bit signed field, so 32767 is the largest count it can hold. The count is refused
  // before the existing area is touched.
  EXPECT_EQ(MessageOf([&] { da.AllocSQLDA(MaxSQLVarCount + 1); }),
            "A descriptor area cannot hold 32768 entries (at most 32767)");
  EXPECT_EQ(da.GetSqln(), 4);  // the old area stays
}

TEST(MorSQLVARAccessor, FieldsAgreeWithTheClientsHeader) {
  TSQLDA da(false, vtGDS);
  da.AllocSQLDA(2);
  TSQLVARAccessor* v = da.GetSQLVars(1);
  SmallInt indicator = -1;
  Byte data[8] = {};
  v->SetSqlType(SQL_VARYING + 1);
  v->SetSqlScale(-2);
  v->SetSqlSubtype(4);
  // Above 32767 on purpose: read as a signed short, 40000 would come back as -25536.
  v->SetSqlLen(40000);
  v->SetSqlData(data);
  v->SetSqlInd(&indicator);
  // Offset 4 holds sqlsubtype in this layout. If the call wrote there, the sub type 4 set above
  // would turn into 18.
  v->SetSqlPrecision(18);  // no such field here
  const XSQLVAR& raw = da.GetXSQLDA()->sqlvar[1];
  EXPECT_EQ(raw.sqltype, 449);
  EXPECT_EQ(raw.sqlscale, -2);
  EXPECT_EQ(raw.sqlsubtype, 4);
  EXPECT_EQ(static_cast<Word>(raw.sqllen), 40000);  // ISC_SHORT in ibase.h, unsigned here
  EXPECT_EQ(raw.sqldata, reinterpret_cast<ISC_SCHAR*>(data));
  EXPECT_EQ(raw.sqlind, &indicator);
  EXPECT_EQ(v->GetSqlType(), 448);
  EXPECT_TRUE(v->GetIsNullable());
  EXPECT_EQ(v->GetSqlLen(), 40000);
  EXPECT_EQ(v->GetSqlPrecision(), 0);  // whatever the bytes at offset 4 hold
  EXPECT_EQ(v->GetSqlSubtype(), 4);

  // Names the client wrote.
  XSQLVAR& client = da.GetXSQLDA()->sqlvar[0];
  std::memcpy(client.relname, "CUSTOMERS", 9);
  client.relname_length = 9;
  std::memcpy(client.aliasname, "ID_ALIAS", 8);
  // The length word decides, not the bytes in the field: 2 of the 8 bytes written give "ID". No
  // terminator is needed.
  client.aliasname_length = 2;
  EXPECT_EQ(da.GetSQLVars(0)->GetRelName(), "CUSTOMERS");
  EXPECT_EQ(da.GetSQLVars(0)->GetAliasName(), "ID");
  EXPECT_EQ(da.GetSQLVars(0)->GetSqlName(), "");
  EXPECT_FALSE(da.GetSQLVars(0)->GetIsNullable());
}

TEST(MorSQLVARAccessor, ExtendedLayoutHasItsOwnPrecision) {
  TSQLDA da(false, vtGDS7);
  da.AllocSQLDA(1);
  TSQLVARAccessor* v = da.GetSQLVars(0);
  // Three different values are written before any is read, so fields that overlapped would show up
  // as a wrong value.
  v->SetSqlPrecision(18);
  v->SetSqlSubtype(2);
  v->SetSqlLen(8);
  v->SetOwnName(u"SYSDBA");
  EXPECT_EQ(v->GetSqlPrecision(), 18);
  EXPECT_EQ(v->GetSqlSubtype(), 2);
  EXPECT_EQ(v->GetSqlLen(), 8);
  EXPECT_EQ(v->GetOwnName(), "SYSDBA");
  EXPECT_EQ(v->GetOwnNameLength(), 6);
  const Byte* entry = static_cast<const Byte*>(v->GetXSQLVAR());
  // 174 = 32 + 70 + 70 + 2: past sqlname and relname with their length words, then the length word
  // of ownname itself.
  EXPECT_EQ(std::memcmp(entry + 174, "SYSDBA", 6), 0);
  // A 68-byte name fits whole.
  const String longName(68, u'N');
  v->SetAliasName(longName);
  EXPECT_EQ(v->GetAliasName(), longName);
}

TEST(MorSQLVARAccessor, NamesStayInTheirFields) {
  // The aliasname of the only entry ends where the area ends.
  for (TXSQLVARType type : {vtGDS, vtGDS7}) {
    const Integer width = XSQLVARLayouts[type].NameWidth;
    TSQLDA da(false, type);
    da.AllocSQLDA(1);
    TSQLVARAccessor* v = da.GetSQLVars(0);
    // The field is filled to its last byte, so a read held to the field returns exactly width
    // characters.
    std::memset(static_cast<Byte*>(v->GetXSQLVAR()) + XSQLVARLayouts[type].AliasName, 'A', width);
    // Lengths the field cannot hold: too large ones are read as the full width, a negative one as
    // an empty name.
    for (SmallInt stored : {SmallInt{300}, SmallInt{-5}, static_cast<SmallInt>(width + 1)}) {
      v->SetAliasNameLength(stored);
      EXPECT_EQ(v->GetAliasName().Length(), stored < 0 ? 0 : width) << stored;
    }

    // A longer name is cut to the field and leaves the next field's length word alone.
    v->SetRelNameLength(7);
    // The length word of relname directly follows sqlname, so its 7 would be the first thing
    // overwritten by a name written too far.
    v->SetSqlName(String(width + 10, u'x'));
    EXPECT_EQ(v->GetSqlNameLength(), width);
    EXPECT_EQ(v->GetSqlName(), String(width, u'x'));
    EXPECT_EQ(v->GetRelNameLength(), 7);

    // Cut at a whole character: the length word counts bytes.
    v->SetSqlName(String(width - 1, u'y') + u"\u00e9");
    EXPECT_EQ(v->GetSqlNameLength(), width - 1);
    EXPECT_EQ(v->GetSqlName(), String(width - 1, u'y'));
  }
}

TEST(MorSQLVARAccessor, NamesInUnicode) {
  TSQLDA da(true, vtGDS);
  da.AllocSQLDA(1);
  TSQLVARAccessor* v = da.GetSQLVars(0);
  v->SetSqlName(u"Gr\u00f6\u00dfe");
  // Five characters but seven bytes: the two non-ASCII letters take two bytes each in UTF-8.
  EXPECT_EQ(v->GetSqlNameLength(), 7);
  EXPECT_EQ(v->GetSqlName(), u"Gr\u00f6\u00dfe");
  v->SetRelAliasName(u"C");
  EXPECT_EQ(v->GetRelAliasName(), "C");
}

}  // namespace
