// The record set's field descriptions without a server: the field type of each database type
// under the mapping options, the description of columns from entries filled by hand (and how
// the entries are changed for delivery), the relation-alias answers and the zoned order.

#include <gtest/gtest.h>

#include <memory>

#include "ExceptionMessage.h"
#include "KyConsts.h"
#include "MorClasses.h"
#include "MorConsts.h"
#include "MorDataTypeMap.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "ParsingCommand.h"

namespace {

// A record set over the text-only command, with the mapping options and the character widths
// of a connection given by the test.
class TDescribingRecordSet : public TGDSRecordSet {
  PL_CLASS(TDescribingRecordSet, TGDSRecordSet)
public:
  using TGDSRecordSet::GetCharLength;
  // A command that just parses text lets the record set be built with no client library or server
  // behind it.
  void CreateCommand() override { SetCommand(new TParsingCommand); }
  TFieldTypeOptions GetFieldTypeOptions() override { return Options; }
  // These are the bytes per character: 4 for character set 4, 3 for character set 3, and 1
  // otherwise. A column of 160 bytes in set 4 therefore has 40 characters.
  Integer GetCharLength(Integer charsetId, const String&) override { return charsetId == 4 ? 4 : charsetId == 3 ? 3 : 1; }
  void SetFlatBuffers(bool value) { FFlatBuffers = value; }
  void SetUseUnicode(bool value) { FUseUnicode = value; }

  TFieldTypeOptions Options;
};

// The options not set here keep their defaults, and the tests change those one by one on a copy.
TFieldTypeOptions Options(bool unicode, bool bcd, bool fmtbcd, bool simple = false) {
  TFieldTypeOptions o;
  o.UseUnicode = unicode;
  o.ConnectionEnableBCD = bcd;
  o.ConnectionEnableFMTBCD = fmtbcd;
  o.SimpleNumericMap = simple;
  o.ClientVersion = Currency(3);
  return o;
}

TEST(MorRecordSetFieldType, DatabaseTypesUnderTheMappingOptions) {
  struct Case {
    const char* What;
    TFieldTypeOptions Options;
    Word DBType;
    // DBLength is the precision for exact numbers, such as 9 for NUMERIC(9,2), but bytes for text:
    // VARCHAR(40) in UTF8 has 160, and CharLength 4 brings it back to 40.
    Integer DBLength, DBScale, CharsetId, CharLength;
    // From here on the members are the expected answer. SubDataType keeps the kind of value the
    // column had when DataType alone no longer tells, such as dtInt32 for an INTEGER delivered as
    // text.
    Word DataType, SubDataType;
    Integer Length, Scale;
    bool Fixed;
  };
  const TFieldTypeOptions plain = Options(false, false, false);
  const TFieldTypeOptions bcd = Options(false, true, false);
  const TFieldTypeOptions fmt = Options(false, false, true);
  const TFieldTypeOptions bcdFmt = Options(false, true, true);
  // Both simple variants also have BCD on, so the plain numeric map with BCD is what they are to
  // be compared with.
  const TFieldTypeOptions simple = Options(false, true, false, true);
  const TFieldTypeOptions simpleFmt = Options(false, true, true, true);
  const TFieldTypeOptions unicode = Options(true, false, false);
  TFieldTypeOptions shortStrings = plain;
  // Without long strings a text of more than 255 characters becomes a memo: 255 stays dtString,
  // while 300 becomes dtMemo with dtString as its subtype.
  shortStrings.LongStrings = false;
  TFieldTypeOptions shortUnicode = unicode;
  shortUnicode.LongStrings = false;
  TFieldTypeOptions memos = unicode;
  memos.EnableMemos = true;
  TFieldTypeOptions asString = unicode;
  // Reading fields as text changes the INTEGER and OCTETS columns, but a BLOB stays dtBlob.
  asString.FieldsAsString = true;
  TFieldTypeOptions dialect1 = fmt;
  // This starts from the FMTBCD options, so that NUMERIC(9,2) coming out as dtFloat is owed to the
  // dialect alone.
  dialect1.SQLDialect = 1;
  // With BCD alone, NUMERIC(18,4) is dtBCD, but the six decimals of NUMERIC(15,6) make it dtFloat.
  // With FMTBCD also on, the latter becomes dtFMTBCD. From precision 19 the length no longer
  // follows the column: it is 41 for dtFMTBCD and 8 for dtFloat. The simple map keeps the
  // precision as the length of integers, so INTEGER gives 9 where the plain map gives 10.
  const Case cases[] = {
      {"SMALLINT", plain, mordtSmallInt, 4, 0, 0, 1, dtInt16, 0, 5, 0, false},
      {"INTEGER", plain, mordtInteger, 9, 0, 0, 1, dtInt32, 0, 10, 0, false},
      {"BIGINT", plain, mordtBigInt, 18, 0, 0, 1, dtInt64, 0, 20, 0, false},
      {"simple SMALLINT", simple, mordtSmallInt, 4, 0, 0, 1, dtInt16, 0, 4, 0, false},
      {"simple INTEGER", simple, mordtInteger, 9, 0, 0, 1, dtInt32, 0, 9, 0, false},
      {"simple BIGINT", simple, mordtBigInt, 18, 0, 0, 1, dtInt64, 0, 18, 0, false},
      {"NUMERIC(9,2) BCD", bcd, mordtNumeric, 9, 2, 0, 1, dtBCD, 0, 9, 2, false},
      {"NUMERIC(9,2) neither", plain, mordtNumeric, 9, 2, 0, 1, dtFloat, 0, 9, 2, false},
      {"NUMERIC(9,2) FMTBCD", fmt, mordtNumeric, 9, 2, 0, 1, dtFMTBCD, 0, 9, 2, false},
      {"NUMERIC(9,2) FMTBCD dialect 1", dialect1, mordtNumeric, 9, 2, 0, 1, dtFloat, 0, 9, 2, false},
      {"NUMERIC(15,6) BCD", bcd, mordtNumeric, 15, 6, 0, 1, dtFloat, 0, 15, 6, false},
      {"NUMERIC(15,6) both", bcdFmt, mordtNumeric, 15, 6, 0, 1, dtFMTBCD, 0, 15, 6, false},
      {"NUMERIC(18,4) BCD", bcd, mordtNumeric, 18, 4, 0, 1, dtBCD, 0, 18, 4, false},
      {"DECIMAL(4,1) BCD", bcd, mordtDecimal, 4, 1, 0, 1, dtBCD, 0, 4, 1, false},
      {"NUMERIC(9,0)", plain, mordtNumeric, 9, 0, 0, 1, dtInt32, 0, 9, 0, false},
      {"simple NUMERIC(18,0) BCD", simple, mordtNumeric, 18, 0, 0, 1, dtFloat, 0, 18, 0, false},
      {"simple NUMERIC(18,0) FMTBCD", simpleFmt, mordtNumeric, 18, 0, 0, 1, dtFMTBCD, 0, 18, 0, false},
      {"simple NUMERIC(12,2) BCD", simple, mordtNumeric, 12, 2, 0, 1, dtBCD, 0, 12, 2, false},
      {"simple NUMERIC(15,2) BCD", simple, mordtNumeric, 15, 2, 0, 1, dtFloat, 0, 15, 2, false},
      {"NUMERIC(19,0) FMTBCD", fmt, mordtNumeric, 19, 0, 0, 1, dtFMTBCD, 0, 41, 0, false},
      {"NUMERIC(19,0)", plain, mordtNumeric, 19, 0, 0, 1, dtFloat, 0, 8, 0, false},
      {"NUMERIC(19,0) BCD", bcd, mordtNumeric, 19, 0, 0, 1, dtFloat, 0, 8, 0, false},
      {"NUMERIC(25,2) BCD", bcdFmt, mordtNumeric, 25, 2, 0, 1, dtFMTBCD, 0, 41, 2, false},
      {"DECFLOAT(34) FMTBCD", fmt, mordtDecFloat34, 34, 0, 0, 1, dtFMTBCD, 0, 41, 0, false},
      {"DECFLOAT(16)", plain, mordtDecFloat16, 16, 0, 0, 1, dtFloat, 0, 8, 0, false},
      {"FLOAT", plain, mordtFloat, 4, 0, 0, 1, dtFloat, dtSingle, 0, 0, false},
      {"DOUBLE", plain, mordtDouble, 8, 0, 0, 1, dtFloat, dtFloat, 0, 0, false},
      {"BOOLEAN", plain, mordtBoolean, 1, 0, 0, 1, dtBoolean, 0, 0, 0, false},
      {"DATE", plain, mordtDate, 4, 0, 0, 1, dtDate, 0, 0, 0, false},
      {"TIME", plain, mordtTime, 4, 0, 0, 1, dtTime, 0, 0, 0, false},
      {"TIMESTAMP", plain, mordtTimeStamp, 8, 0, 0, 1, dtDateTime, 0, 0, 0, false},
      {"TIME WITH TIME ZONE", plain, mordtTimeTZ, 8, 0, 0, 1, dtTime, dtTimeTZ, 0, 0, false},
      {"TIMESTAMP WITH TIME ZONE", plain, mordtTimeStampTZ, 12, 0, 0, 1, dtDateTime, dtTimeStampTZ, 0, 0, false},
      {"CHAR(10)", plain, mordtChar, 10, 0, 0, 1, dtString, 0, 10, 0, true},
      {"VARCHAR(10)", plain, mordtVarchar, 10, 0, 0, 1, dtString, 0, 10, 0, false},
      {"VARCHAR(40) UTF8", unicode, mordtVarchar, 160, 0, 4, 4, dtWideString, 0, 40, 0, false},
      {"CHAR(5) UTF8", unicode, mordtChar, 20, 0, 4, 4, dtWideString, 0, 5, 0, true},
      {"CHAR(8) OCTETS", plain, mordtBinary, 8, 0, 1, 1, dtBytes, 0, 8, 0, true},
      {"VARCHAR(8) OCTETS", plain, mordtVarbinary, 8, 0, 1, 1, dtVarBytes, 0, 8, 0, false},
      {"VARCHAR(300) short strings", shortStrings, mordtVarchar, 300, 0, 0, 1, dtMemo, dtString, 300, 0, false},
      {"VARCHAR(300) UTF8 short strings", shortUnicode, mordtVarchar, 1200, 0, 4, 4, dtWideMemo, dtWideString, 300, 0,
       false},
      {"VARCHAR(255) short strings", shortStrings, mordtVarchar, 255, 0, 0, 1, dtString, 0, 255, 0, false},
      {"BLOB", plain, mordtBlob, 8, 0, 0, 1, dtBlob, 0, 0, 0, false},
      {"BLOB TEXT", plain, mordtText, 8, 0, 4, 4, dtBlob, 0, 0, 0, false},
      {"BLOB TEXT memos", memos, mordtText, 8, 0, 4, 4, dtWideMemo, 0, 0, 0, false},
      {"BLOB TEXT WIN1252 memos", memos, mordtText, 8, 0, 53, 1, dtMemo, 0, 0, 0, false},
      {"INTEGER as text", asString, mordtInteger, 9, 0, 0, 1, dtWideString, dtInt32, 11, 0, false},
      {"OCTETS as text", asString, mordtVarbinary, 8, 0, 1, 1, dtString, dtVarBytes, 8, 0, false},
      {"BLOB as text", asString, mordtBlob, 8, 0, 0, 1, dtBlob, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    // The flag after the scale is false for the whole table; the check below the loop covers true.
    // A mismatch prints What, and the loop goes on with the next row.
    const TDetectedFieldType t = DetectFieldTypeOf(c.Options, c.DBType, c.DBLength, c.DBScale, false, c.CharsetId,
                                                   c.CharLength, true, nullptr);
    EXPECT_EQ(t.DataType, c.DataType) << c.What;
    EXPECT_EQ(t.SubDataType, c.SubDataType) << c.What;
    EXPECT_EQ(t.Length, c.Length) << c.What;
    EXPECT_EQ(t.Scale, c.Scale) << c.What;
    EXPECT_EQ(t.Fixed, c.Fixed) << c.What;
  }
  // This is the VARCHAR(8) OCTETS row again with the flag after the scale turned on, which makes
  // it dtBytes instead of dtVarBytes.
  EXPECT_EQ(DetectFieldTypeOf(plain, mordtVarbinary, 8, 0, true, 1, 1, true, nullptr).DataType, dtBytes);
  // A type number the mapping does not know raises an error; it does not fall back to some default
  // type.
  EXPECT_EQ(MessageOf([&] { DetectFieldTypeOf(plain, 0, 8, 0, false, 0, 1, true, nullptr); }),
            SDataTypeNotSupported);
}

// ---- Columns described from entries filled by hand ----

struct TColumn {
  SmallInt SqlType;  // with the null flag
  // Scale is the negative number of decimals, as the client reports it: -2 for NUMERIC(9,2).
  // SubType is 1 for NUMERIC, and for a text column it carries the character set, such as 4 in the
  // UTF8 columns below.
  SmallInt Scale, SubType;
  // The length is in bytes for text too, so three UTF8 characters have 12.
  Word Len;
  const char16_t* Name;
  const char16_t* Relation;
  // The default lets a column without an alias leave this out of its initializer.
  const char16_t* RelationAlias = u"";
};

// The fixture owns the descriptor area, and the record set owns the fields made from it. Describe
// appends fields but replaces the area, so a test that describes twice must clear the fields
// first; otherwise Field(0) would still be the old column while Var(0) is the new one.
class MorRecordSetDescribe : public ::testing::Test {
protected:
  // Describes the columns into fields, in order.
  void Describe(const std::vector<TColumn>& columns) {
    // On the first call Area is null, which delete accepts. On later calls the accessors handed
    // out by Var become invalid here.
    delete Area;
    Area = new TSQLDA(false, vtGDS);
    Area->AllocSQLDA(Integer(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const TColumn& c = columns[i];
      TSQLVARAccessor* v = Area->GetSQLVars(Integer(i));
      v->SetSqlType(c.SqlType);
      v->SetSqlScale(c.Scale);
      v->SetSqlSubtype(c.SubType);
      v->SetSqlLen(c.Len);
      v->SetSqlName(c.Name);
      v->SetAliasName(c.Name);
      v->SetRelName(c.Relation);
      v->SetRelAliasName(c.RelationAlias);
      // DescribeField may throw, as the test of Firebird 4 values shows, so the field stays in a
      // unique_ptr until the list takes it.
      std::unique_ptr<TMorFieldDesc> field(static_cast<TMorFieldDesc*>(RecordSet.CreateFieldDesc()));
      // The columns are numbered from 1 here but indexed from 0 in the area. The call fills the
      // field and also rewrites the entry to the form the client is to deliver.
      RecordSet.DescribeField(field.get(), v, Integer(i) + 1);
      field->SetFieldNo(Word(i + 1));
      RecordSet.GetFields()->Add(field.release());
    }
  }
  TMorFieldDesc* Field(Integer i) { return static_cast<TMorFieldDesc*>(RecordSet.GetFields()->GetItems(i)); }
  // After Describe this shows the entry as changed for delivery, not the values the test put in.
  TSQLVARAccessor* Var(Integer i) { return Area->GetSQLVars(i); }

  void TearDown() override {
    RecordSet.GetFields()->Clear();
    delete Area;
  }

  TDescribingRecordSet RecordSet;
  TSQLDA* Area = nullptr;
};

TEST_F(MorRecordSetDescribe, NumbersAskTheClientForTheFormTheRecordKeeps) {
  // NUMERIC(9,2), a FLOAT, an INTEGER and a NUMERIC(15,6) as double, a BIGINT as it is.
  for (bool bcd : {true, false}) {
    RecordSet.GetFields()->Clear();
    // FMTBCD is off in both passes, so only the BCD switch differs between them.
    RecordSet.Options = Options(false, bcd, false);
    Describe({{SQL_LONG + 1, -2, 1, 4, u"PRICE", u"T"},
              {SQL_FLOAT + 1, 0, 0, 4, u"F", u"T"},
              {SQL_LONG, 0, 0, 4, u"ID", u"T"},
              {SQL_INT64 + 1, -6, 1, 8, u"RATE", u"T"},
              {SQL_INT64 + 1, 0, 0, 8, u"BIG", u"T"}});
    EXPECT_EQ(Field(0)->GetDataType(), bcd ? dtBCD : dtFloat);
    EXPECT_EQ(Field(0)->GetDBLength(), 9);
    EXPECT_EQ(Field(0)->GetLength(), 9);
    EXPECT_EQ(Field(0)->GetScale(), 2);
    // As BCD the value is asked for as a 64-bit integer with four decimals, so 12.34 arrives as
    // 123400. Otherwise the client converts it to a double, which needs no scale.
    EXPECT_EQ(Var(0)->GetSqlType(), bcd ? SQL_INT64 : SQL_DOUBLE);
    EXPECT_EQ(Var(0)->GetSqlScale(), bcd ? -4 : 0);
    EXPECT_EQ(Var(0)->GetSqlLen(), 8);
    // The null flag survives the change of type. GetSqlType answers without it, so the types above
    // are compared with the plain constants.
    EXPECT_TRUE(Var(0)->GetIsNullable());
    // A FLOAT stays four bytes on the wire and is widened after the fetch.
    EXPECT_EQ(Field(1)->GetDataType(), dtFloat);
    EXPECT_EQ(Field(1)->GetSubDataType(), dtSingle);
    EXPECT_EQ(Var(1)->GetSqlType(), SQL_FLOAT);
    EXPECT_EQ(Var(1)->GetSqlLen(), 4);
    EXPECT_EQ(Field(2)->GetDataType(), dtInt32);
    // The ID column was given without the null flag, and that is what makes the field required.
    EXPECT_TRUE(Field(2)->GetRequired());
    EXPECT_EQ(Var(2)->GetSqlType(), SQL_LONG);
    EXPECT_EQ(Field(3)->GetDataType(), dtFloat);
    // Six decimals do not fit the four that BCD keeps, so RATE becomes a double in both passes.
    EXPECT_EQ(Var(3)->GetSqlType(), SQL_DOUBLE);
    EXPECT_EQ(Field(4)->GetDataType(), dtInt64);
    // With no subtype and no scale BIG is a true integer, and its entry is left as it was.
    EXPECT_EQ(Var(4)->GetSqlType(), SQL_INT64);
    EXPECT_FALSE(Field(4)->GetRequired());
  }
}

TEST_F(MorRecordSetDescribe, TextOnAUnicodeConnection) {
  RecordSet.Options = Options(true, false, false);
  // The Unicode choice is set twice because the type mapping reads Options, while the record set
  // has a flag of its own.
  RecordSet.SetUseUnicode(true);
  for (bool flat : {true, false}) {
    RecordSet.GetFields()->Clear();
    RecordSet.SetFlatBuffers(flat);
    Describe({{SQL_VARYING + 1, 0, 4, 160, u"NAME", u"T"},
              {SQL_TEXT + 1, 0, 4, 12, u"CODE", u"T"},
              {SQL_VARYING + 1, 0, 0, 10, u"PLAIN", u"T"},
              {SQL_VARYING + 1, 0, 1, 40, u"RAW", u"T"}});
    // Without flat buffers a long varying text moves out of the record, and the field gets the
    // extended type. The three characters of CODE and the ten of PLAIN stay in place either way.
    EXPECT_EQ(Field(0)->GetDataType(), flat ? dtWideString : dtExtWideString);
    EXPECT_EQ(Field(0)->GetLength(), 40);
    EXPECT_EQ(Field(0)->GetCharsetID(), 4);
    EXPECT_EQ(Field(0)->GetCharLength(), 4);
    // The field length is in characters, but the entry keeps the bytes: 160 for 40 characters of
    // four bytes.
    EXPECT_EQ(Var(0)->GetSqlLen(), 160);
    EXPECT_FALSE(Field(0)->GetFixed());
    EXPECT_EQ(Field(1)->GetDataType(), dtWideString);
    EXPECT_EQ(Field(1)->GetLength(), 3);
    EXPECT_TRUE(Field(1)->GetFixed());
    EXPECT_EQ(Var(1)->GetSqlLen(), 12);
    EXPECT_EQ(Field(2)->GetDataType(), dtWideString);
    // Character set 0 has one byte per character here, so 10 bytes are 10 characters, though the
    // field is still a wide string on this connection.
    EXPECT_EQ(Field(2)->GetLength(), 10);
    // OCTETS stay bytes; 32 and more go to the string heap, delivered VARYING.
    EXPECT_EQ(Field(3)->GetDataType(), flat ? dtVarBytes : dtExtVarBytes);
    EXPECT_EQ(Var(3)->GetSqlType(), SQL_VARYING);
    EXPECT_TRUE(RecordSet.GetHasFlatUnicodeFields());
    EXPECT_TRUE(Field(0)->GetIsFetchBlock());
  }
}

TEST_F(MorRecordSetDescribe, DbKeyExpressionsAndTables) {
  RecordSet.Options = Options(false, false, false);
  // The columns stand for the cases in turn: the record key, an expression with no relation, one
  // relation under two aliases, a second column of the first alias, and a lower-case relation
  // name.
  Describe({{SQL_TEXT, 0, 1, 8, u"DB_KEY", u"K"},
            {SQL_LONG + 1, 0, 0, 4, u"ADD", u""},
            {SQL_LONG, 0, 0, 4, u"ID", u"T", u"A"},
            {SQL_LONG, 0, 0, 4, u"ID", u"T", u"B"},
            {SQL_LONG, 0, 0, 4, u"X", u"T", u"A"},
            {SQL_LONG, 0, 0, 4, u"lower", u"t2"}});
  TMorFieldDesc* key = Field(0);
  // The server reports the key as DB_KEY, but a statement has to name it RDB$DB_KEY, so the field
  // carries the full name.
  EXPECT_EQ(key->GetName(), u"RDB$DB_KEY");
  EXPECT_EQ(key->GetActualName(), u"RDB$DB_KEY");
  EXPECT_EQ(key->GetDataType(), dtBytes);
  EXPECT_EQ(key->GetSubDataType(), DbKeySubDataType);
  EXPECT_EQ(key->GetLength(), 8);
  EXPECT_TRUE(key->GetReadOnly());
  // The entry has no null flag, which would make an ordinary column required, as ID is in the
  // number test; the key is exempt.
  EXPECT_FALSE(key->GetRequired());
  EXPECT_TRUE(key->GetFixed());
  // A column without a relation has nothing to be written back to, so it is read-only and has no
  // table information.
  EXPECT_TRUE(Field(1)->GetReadOnly());
  EXPECT_EQ(Field(1)->GetTableInfo(), nullptr);
  EXPECT_FALSE(Field(1)->GetRequired());
  // One table information per relation and alias; a name that needs quotes is quoted.
  EXPECT_EQ(Field(2)->GetTableInfo(), Field(4)->GetTableInfo());
  EXPECT_NE(Field(2)->GetTableInfo(), Field(3)->GetTableInfo());
  EXPECT_EQ(Field(3)->GetTableInfo()->GetTableAlias(), u"B");
  EXPECT_EQ(Field(5)->GetTableInfo()->GetTableName(), u"\"t2\"");
  // The four are K, T as A, T as B and the quoted t2.
  EXPECT_EQ(RecordSet.GetTablesInfo()->GetCount(), 4);
  // The list is by name and not by alias: T appears once although it has two entries. The order is
  // sorted, and the double quote comes before the letters.
  EXPECT_EQ(RecordSet.GetTableNames(false), u"'\"t2\"', 'K', 'T'");
  // This number counts from 0: the third column, described as number 3, answers 2.
  EXPECT_EQ(Field(2)->GetActualFieldNo(), 2);
}

TEST_F(MorRecordSetDescribe, FirebirdFourValuesAsTextAndWhatCannotBeFetchedYet) {
  RecordSet.Options = Options(false, false, true);
  // The property and the mapping option are set separately, since GetFieldTypeOptions is
  // overridden here and does not look at the property.
  RecordSet.SetProp(piFieldsAsString, true);
  RecordSet.Options.FieldsAsString = true;
  Describe({{SQL_DEC34 + 1, 0, 0, 16, u"D", u"T"}, {SQL_TIMESTAMP_TZ + 1, 0, 0, 12, u"Z", u"T"},
            {SQL_LONG + 1, 0, 0, 4, u"I", u"T"}});
  EXPECT_EQ(Field(0)->GetDataType(), dtString);
  EXPECT_EQ(Var(0)->GetSqlType(), SQL_TEXT);
  // The entry came in with the 16 bytes of the binary value. As text it is widened to 1024, and
  // the field's database length follows it.
  EXPECT_EQ(Var(0)->GetSqlLen(), 1024);
  EXPECT_EQ(Field(0)->GetDBLength(), 1024);
  EXPECT_EQ(Var(1)->GetSqlLen(), 100);
  EXPECT_EQ(Field(2)->GetSubDataType(), dtInt32);
  EXPECT_EQ(Var(2)->GetSqlType(), SQL_TEXT);
  // Eleven characters hold the longest INTEGER, -2147483648 with its sign.
  EXPECT_EQ(Var(2)->GetSqlLen(), 11);

  RecordSet.GetFields()->Clear();
  RecordSet.SetProp(piFieldsAsString, false);
  RecordSet.Options.FieldsAsString = false;
  // With text delivery off, the column is refused with an error that contains its name, even
  // though FMTBCD is on.
  EXPECT_EQ(MessageOf([&] { Describe({{SQL_DEC34 + 1, 0, 0, 16, u"D", u"T"}}); }),
            Format(SFirebird4ValueNotSupported, {String(u"D")}));
}

TEST(MorRecordSetValues, IndicatorsAreTheClientsSixteenBitValues) {
  TDescribingRecordSet recordSet;
  for (Integer i = 0; i < 3; ++i) {
    TFieldDesc* field = recordSet.CreateFieldDesc();
    field->SetName(String(u"F") + IntToStr(i));
    field->SetDataType(dtInt32);
    field->SetSize(4);
    field->SetFieldNo(Word(i + 1));
    recordSet.GetFields()->Add(field);
  }
  recordSet.InitRecordSize();
  // Three fields of 4 bytes make 12 bytes of data, and one 2-byte indicator for each field
  // follows, giving 18. The indicator of field i is at 12 + 2 * i.
  EXPECT_EQ(recordSet.GetDataSize(), 12);
  EXPECT_EQ(recordSet.GetRecordSize(), 18);
  // The buffer starts as zeros, which would read as not null, so the -1 found below must come from
  // InitRecord.
  std::vector<Byte> rec(size_t(recordSet.GetRecordSize()), 0);
  recordSet.InitRecord(rec.data());
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(Marshal::ReadInt16(rec.data(), 12 + 2 * i), -1);
  TFieldDesc* second = recordSet.GetFields()->GetItems(1);
  recordSet.SetNull(second, rec.data(), false);
  // Offset 14 is the second indicator, 12 + 2 * 1; the third, at 16, must still say null.
  EXPECT_EQ(Marshal::ReadInt16(rec.data(), 14), 0);
  EXPECT_FALSE(recordSet.GetNull(second, rec.data()));
  EXPECT_TRUE(recordSet.GetNull(recordSet.GetFields()->GetItems(2), rec.data()));
  // The client writes 0 for a value; anything but -1 is a value.
  Marshal::WriteInt16(rec.data(), 16, 1);
  EXPECT_FALSE(recordSet.GetNull(recordSet.GetFields()->GetItems(2), rec.data()));
  recordSet.GetFields()->Clear();
}

// ---- Server answers ----

std::vector<Byte> Cluster(Byte item, const std::vector<Byte>& value) {
  // An item is its code, a two-byte length with the low byte first, and then the data: an alias BB
  // becomes the code, 2, 0, B, B.
  std::vector<Byte> out{item, Byte(value.size()), Byte(value.size() >> 8)};
  for (Byte b : value) out.push_back(b);
  return out;
}

// The parts may be whole items or loose bytes, which lets the cases build damaged answers as well.
std::vector<Byte> Join(std::initializer_list<std::vector<Byte>> parts) {
  std::vector<Byte> out;
  for (const auto& p : parts)
    for (Byte b : p) out.push_back(b);
  return out;
}

TEST(MorRecordSetAliases, TheAnswerIsWalkedByItsLengths) {
  // The last two bytes are the length of the column count. The count itself follows in each case,
  // so head and then 2, 0 announces two columns.
  const std::vector<Byte> head{isc_info_sql_select, isc_info_sql_describe_vars, 2, 0};
  struct Case {
    const char* What;
    std::vector<Byte> Answer;
    // There is one entry for each announced column, in column order, and a column whose alias was
    // not read stays empty. An answer without a complete head gives no entries at all.
    std::vector<String> Aliases;
    // True is expected when a length runs past the end or the server says it cut the answer. A
    // missing end marker alone does not count, as the empty alias row and the out-of-range row
    // show.
    bool Truncated = false;
  };
  const Case cases[] = {
      {"two columns",
       Join({head, {2, 0}, Cluster(isc_info_sql_sqlda_seq, {1}), Cluster(isc_info_sql_relation_alias, {'A'}),
             {isc_info_sql_describe_end}, Cluster(isc_info_sql_sqlda_seq, {2}),
             Cluster(isc_info_sql_relation_alias, {'B', 'B'}), {isc_info_sql_describe_end, isc_info_end}}),
       {u"A", u"BB"}},
      // An item the reader does not know whose data looks like an alias item is passed over whole.
      {"unknown item",
       Join({head, {2, 0}, Cluster(isc_info_sql_sqlda_seq, {1}),
             Cluster(isc_info_sql_owner, {isc_info_sql_relation_alias, 1, 0, 'X'}),
             Cluster(isc_info_sql_relation_alias, {'T'}), {isc_info_sql_describe_end, isc_info_end}}),
       {u"T", u""}},
      {"empty alias",
       Join({head, {1, 0}, Cluster(isc_info_sql_sqlda_seq, {1}), Cluster(isc_info_sql_relation_alias, {}),
             {isc_info_end}}),
       {u""}},
      // A length that runs past the answer ends the walk with what was read.
      {"cut off",
       Join({head, {2, 0}, Cluster(isc_info_sql_sqlda_seq, {1}), Cluster(isc_info_sql_relation_alias, {'A'}),
             {isc_info_sql_relation_alias, 200, 0, 'B'}}),
       {u"A", u""},
       true},
      {"truncated by the server",
       Join({head, {2, 0}, Cluster(isc_info_sql_sqlda_seq, {1}), Cluster(isc_info_sql_relation_alias, {'A'}),
             {isc_info_truncated}}),
       {u"A", u""},
       true},
      {"column number out of range",
       Join({head, {1, 0}, Cluster(isc_info_sql_sqlda_seq, {9}), Cluster(isc_info_sql_relation_alias, {'A'})}),
       {u""}},
      {"no select answer", {isc_info_sql_stmt_type, 4, 0}, {}},
      {"truncated head", {isc_info_sql_select, isc_info_sql_describe_vars, 2}, {}},
  };
  for (const Case& c : cases) {
    // It is reset for each case, so a truncated answer cannot affect the next one.
    bool truncated = false;
    EXPECT_EQ(ReadRelationAliases(c.Answer.data(), c.Answer.size(), truncated), c.Aliases) << c.What;
    EXPECT_EQ(truncated, c.Truncated) << c.What;
  }
}

TEST(MorRecordSetValues, ZonedValuesOrderAsTheStoreDoes) {
  // Times are counted in days, so this is one second as a fraction of a day.
  const Double second = 1.0 / 86400;
  struct Case {
    Double Time1;
    Integer Zone1;
    Double Time2;
    Integer Zone2;
    Integer Result;
  };
  // The time decides first and the zone number breaks a tie. In the last row the times are a tenth
  // of a second apart in the same zone, and the expected result follows from whether
  // DateTimeValueDelta covers that gap.
  const Case cases[] = {
      {45000.0, 0, 45000.5, 0, -1},  {45000.5, 0, 45000.0, 0, 1},        {45000.0, 10, 45000.0, 20, -1},
      {45000.0, 20, 45000.0, 10, 1}, {45000.0, 7, 45000.0, 7, 0},
      {45000.0, 1, 45000.0 + second / 10, 1, DateTimeValueDelta > second / 10 ? 0 : -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareZonedValues(c.Time1, c.Zone1, c.Time2, c.Zone2), c.Result) << c.Time1 << " " << c.Zone1;
}

}  // namespace

namespace {

// Servers without relation aliases: the tables come from the statement's text.
TEST(MorRecordSetTables, TheFromListOfTheMainSelect) {
  struct Case {
    const char16_t* Sql;
    // Each pair is a table name and its alias, in the order of the FROM list.
    std::vector<std::pair<String, String>> Tables;
  };
  // Unquoted names come out in upper case, while quoted ones keep their case and quotes. Tables
  // inside a WITH query or a subselect are not listed, though the WITH name itself is when the
  // main FROM uses it. The list ends at JOIN, so U is not found there, and procedure arguments are
  // dropped. Without a usable FROM list nothing is added.
  const Case cases[] = {
      {u"SELECT * FROM T", {{u"T", u""}}},
      {u"select a.x from t a, u as b where a.x = b.x", {{u"T", u"A"}, {u"U", u"B"}}},
      {u"SELECT * FROM /* other */ T ORDER BY 1", {{u"T", u""}}},
      {u"WITH C AS (SELECT 1 FROM X) SELECT * FROM T, C", {{u"T", u""}, {u"C", u""}}},
      {u"SELECT (SELECT 1 FROM Z) FROM T JOIN U ON U.ID = T.ID", {{u"T", u""}}},
      {u"SELECT * FROM \"t2\" q", {{u"\"t2\"", u"Q"}}},
      {u"SELECT * FROM PROC(1, 2)", {{u"PROC", u""}}},
      {u"SELECT 1", {}},
      {u"SELECT * FROM , T", {}},
      {u"UPDATE T SET X = 1", {}},
  };
  for (const Case& c : cases) {
    // The parser adds to what it is given, so each case needs an empty list.
    TNxTablesInfo tables(TTableInfoClass::Of<TNxTableInfo>());
    ParseTablesFromSQL(c.Sql, MorSQLInfo, &tables);
    std::vector<std::pair<String, String>> found;
    for (Integer i = 0; i < tables.GetCount(); ++i)
      found.emplace_back(tables.GetItem(i)->GetTableName(), tables.GetItem(i)->GetTableAlias());
    EXPECT_EQ(found, c.Tables) << String(c.Sql);
  }
  // A table the columns named already takes the alias.
  TNxTablesInfo tables(TTableInfoClass::Of<TNxTableInfo>());
  tables.Add()->SetTableName(u"T");
  // T is already listed without an alias. Parsing must fill in A on that entry and not add a
  // second T, hence the count of 1.
  ParseTablesFromSQL(u"SELECT X FROM T A", MorSQLInfo, &tables);
  ASSERT_EQ(tables.GetCount(), 1);
  EXPECT_EQ(tables.GetItem(0)->GetTableAlias(), u"A");
}

}  // namespace
