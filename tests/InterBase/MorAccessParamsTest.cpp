// The edition's parameters: which value object each type makes and how it is bound, text and
// variant forms of arrays and zoned values, the types that text keeps, references held once,
// and every Firebird 3 type sent through a parameter and read back through RETURNING, over TCP
// and embedded.
#include <gtest/gtest.h>

#include <cmath>

#include "ExceptionMessage.h"
#include "MorAccessSetup.h"
#include "MorDataTypeMap.h"
#include "PlDateUtils.h"
#include "PlNumText.h"
#include "PlStrUtils.h"
#include "PlVarArrays.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;
using fenwa::test::fbVersion;

// Adds an input parameter to the list and returns it as the edition's class. A list that holds
// several parameters needs a name for each, so tests pass one as soon as they make a second in the
// same list.
TMorParam* NewParam(TMorParams& params, TFieldType type, const String& name = u"P") {
  return As<TMorParam>(params.CreateParam(type, name, ptInput));
}

// The switch put back as it was.
struct UnicodeMemos {
  // Sets the switch and fetches its former value in one step. The destructor puts that value back
  // even when a failed ASSERT leaves the test early, so later tests don't inherit the setting.
  explicit UnicodeMemos(bool on) : Saved(UnicodeMemoParameters.exchange(on)) {}
  ~UnicodeMemos() { UnicodeMemoParameters = Saved; }
  bool Saved;
};

TEST(MorParam, EachTypeMakesItsValueObject) {
  TMorParams params;
  // Starts without a type: the typed getter on the next line makes the object and gives the
  // parameter its type, so it has to run before the type is checked.
  TMorParam* array = NewParam(params, ftUnknown, u"A");
  ASSERT_NE(array->GetAsArray(), nullptr);
  EXPECT_EQ(array->GetDataType(), ftMorArray);
  EXPECT_NE(dynamic_cast<TMorArray*>(array->GetAsArray()), nullptr);
  // Having a value object isn't the same as having a value: the fresh array still reads as null,
  // as empty text and as a Null variant.
  EXPECT_TRUE(array->GetIsNull());
  EXPECT_EQ(array->GetAsString(), u"");
  EXPECT_TRUE(VarIsNull(array->GetAsVariant()));

  TMorParam* blob = NewParam(params, ftUnknown, u"B");
  ASSERT_NE(blob->GetAsIbBlob(), nullptr);
  EXPECT_EQ(blob->GetDataType(), ftBlob);
  EXPECT_EQ(blob->GetAsIbBlob()->GetSubType(), 0);
  EXPECT_FALSE(blob->GetAsIbBlob()->GetIsUnicode());

  // Memos are text BLOBs; UTF8 and Unicode for wide memos, and for memos with the switch on.
  struct TMemoCase {
    TFieldType Type;
    bool Switch;
    bool Unicode;
  };
  for (const TMemoCase& c : {TMemoCase{ftMemo, false, false}, {ftMemo, true, true}, {ftWideMemo, false, true}}) {
    SCOPED_TRACE(c.Type == ftMemo ? (c.Switch ? "memo, switch on" : "memo") : "wide memo");
    // The guard comes before the parameter and its BLOB, so that both are made under the switch
    // setting of this case.
    UnicodeMemos memos(c.Switch);
    TMorParams local;
    TMorParam* memo = NewParam(local, c.Type);
    TMorBlob* value = memo->GetAsIbBlob();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetSubType(), isc_blob_text);
    EXPECT_EQ(value->GetIsUnicode(), c.Unicode);
    // Compares two truth values: a Unicode memo must have character set 4, and any other memo must
    // have some other number.
    EXPECT_EQ(value->GetCharsetID() == 4, c.Unicode);
  }

  struct TZonedCase {
    // A pointer to a member function, so that one loop body can run all four zoned getters.
    TMorTimeStampTZ* (TMorParam::*Get)();
    TFieldType Type;
    Word DataType;
  };
  for (const TZonedCase& c : {TZonedCase{&TMorParam::GetAsTimeTZEx, ftMorTimeTZEx, dtTimeTZEx},
                              {&TMorParam::GetAsTimeStampTZEx, ftMorTimeStampTZEx, dtTimeStampTZEx},
                              {&TMorParam::GetAsTimeTZ, ftMorTimeTZ, dtTimeTZ},
                              {&TMorParam::GetAsTimeStampTZ, ftMorTimeStampTZ, dtTimeStampTZ}}) {
    SCOPED_TRACE(c.DataType);
    TMorParams local;
    // As with arrays and BLOBs, asking an untyped parameter for the value makes the object and
    // settles the type. The object carries its own type constant (dt...), which has to agree with
    // the field type (ftMor...).
    TMorParam* zoned = NewParam(local, ftUnknown);
    TMorTimeStampTZ* value = (zoned->*c.Get)();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(zoned->GetDataType(), c.Type);
    EXPECT_EQ(value->GetDataType(), c.DataType);
    // A parameter of another type keeps it and has no such object.
    TMorParam* integer = NewParam(local, ftInteger, u"I");
    EXPECT_EQ((integer->*c.Get)(), nullptr);
    EXPECT_EQ(integer->GetAsArray(), nullptr);
    EXPECT_EQ(integer->GetDataType(), ftInteger);
  }

  // A plain integer parameter answers by the type it is asked about, not by its own type, which is
  // why these expectations differ from the one for the array parameter below.
  TMorParam* integer = NewParam(params, ftInteger, u"I");
  for (TFieldType shared : {ftMorSharedObject, ftMorTimeTZEx, ftMorTimeStampTZ, ftBlob, ftWideMemo})
    EXPECT_TRUE(integer->IsSharedObjectDataType(shared)) << shared;
  EXPECT_FALSE(integer->IsSharedObjectDataType(ftInteger));
  // An array parameter holds an object whatever type it is asked about.
  EXPECT_TRUE(array->IsSharedObjectDataType(ftInteger));
}

TEST(MorParam, TextKeepsBytesAndFixedTextTypesAndSizesAreForStrings) {
  TMorParams params;
  for (TFieldType type : {ftFixedChar, ftBytes, ftVarBytes}) {
    // The type's number serves as the name, which keeps the three parameters of this list apart.
    TMorParam* param = NewParam(params, type, IntToStr(type));
    // Assigning text could turn the parameter into a string parameter. For these three types it
    // must only fill in the value and leave the type alone.
    param->SetAsString(u"ab");
    EXPECT_EQ(param->GetDataType(), type);
    EXPECT_FALSE(param->GetIsNull());
  }
  EXPECT_EQ(NewParam(params, ftFixedChar, u"C")->GetDataType(), ftFixedChar);

  struct TSizeCase {
    TFieldType Type;
    bool Sized;
  };
  for (const TSizeCase& c : {TSizeCase{ftString, true}, {ftWideString, true}, {ftFixedChar, true},
                             {ftFixedWideChar, true}, {ftBytes, true}, {ftVarBytes, true}, {ftInteger, false},
                             {ftBlob, false}, {ftMorArray, false}}) {
    TMorParams local;
    TMorParam* param = NewParam(local, c.Type);
    // For a type that takes no size the call is accepted without an error and the size stays 0.
    param->SetSize(10);
    EXPECT_EQ(param->GetSize(), c.Sized ? 10 : 0) << c.Type;
  }
}

// A parameter class, without class information of its own, that keeps its texts in a blob.
class TTextInBlobParam : public TMorParam {
public:
  using TMorParam::TMorParam;
  // Adds ftString to the BLOB types and leaves every other type to the base class. The steps for
  // setting and reading a value have to ask this method for the text to end up in a TBlob.
  bool IsBlobDataType(TFieldType type) override { return type == ftString || TMorParam::IsBlobDataType(type); }
};

// The same, holding a text from its construction on: the class asked while it is made is its own.
class TTextInBlobFromStartParam : public TTextInBlobParam {
public:
  // By the time this body runs the TTextInBlobParam part is complete, so a virtual call made from
  // here already reaches its IsBlobDataType. The type is set before the text, so that the text is
  // stored by the rule for ftString.
  explicit TTextInBlobFromStartParam(TCollection* collection) : TTextInBlobParam(collection) {
    SetDataType(ftString);
    SetAsVariant(String(u"start"));
  }
};

// Plain values take the core's steps by a short way, a descendant's steps stay its own: the
// value of an integer and of a text go where each class keeps them, and back.
TEST(MorParam, PlainValuesFollowTheStepsOfTheParametersClass) {
  TMorParams params;
  TMorParam* plain = NewParam(params, ftString, u"A");
  // Made directly on the collection, since NewParam yields plain TMorParam objects. The pointer
  // isn't deleted here.
  auto* own = new TTextInBlobParam(&params);
  own->SetDataType(ftString);
  auto* fromStart = new TTextInBlobFromStartParam(&params);
  // Checked before the loop, which overwrites the starting text with "ab".
  EXPECT_EQ(dynamic_cast<TBlob*>(fromStart->GetParamObject())->GetAsWideString(), u"start");
  for (TMorParam* param : {plain, static_cast<TMorParam*>(own), static_cast<TMorParam*>(fromStart)}) {
    param->SetAsVariant(String(u"ab"));
    EXPECT_EQ(param->GetAsVariant().AsString(), u"ab");
    EXPECT_TRUE(param->GetBound());
    auto* blob = dynamic_cast<TBlob*>(param->GetParamObject());
    // Only the plain parameter keeps its text outside a TBlob. The two descendants must have one,
    // which shows that their override was followed and not passed over by the short way.
    EXPECT_EQ(blob != nullptr, param != plain);
    if (blob) {
      EXPECT_EQ(blob->GetAsWideString(), u"ab");
    }
    // Null takes the same route as a value: afterwards both the null flag and the variant must say
    // so, wherever the class keeps its text.
    param->SetAsVariant(Null());
    EXPECT_TRUE(param->GetIsNull());
    EXPECT_TRUE(VarIsNull(param->GetAsVariant()));
  }
  // The same parameter changes from text to integer, so nothing of its earlier text handling may
  // show in the value or the type.
  plain->SetDataType(ftInteger);
  plain->SetAsVariant(7);
  EXPECT_EQ(plain->GetAsVariant().AsInteger(), 7);
  EXPECT_EQ(plain->GetDataType(), ftInteger);
}

// The installed client below the Firebird 4 interface has no zone utilities: values stay null
// and a text that is not empty is refused.
TEST(MorParam, ZonedValuesAndTheirRows) {
  TMorParams params;
  TMorParam* param = NewParam(params, ftMorTimeTZ);
  EXPECT_TRUE(param->GetIsNull());
  EXPECT_EQ(param->GetAsString(), u"");
  EXPECT_TRUE(VarIsNull(param->GetAsVariant()));
  // Empty text means null here and needs no zone lookup, so it is accepted whatever the client
  // version.
  param->SetAsString(u"");
  EXPECT_TRUE(param->GetIsNull());
  param->SetAsVariant(Null());
  EXPECT_TRUE(param->GetIsNull());
  // The refusal is expected only if the build lacks the Firebird 4 interface or the version is
  // below 4. Otherwise the block is skipped and the text isn't tried.
  if (!FENWA_FB4_INTERFACE || fbVersion() < 4) {
    EXPECT_NE(MessageOf([&] { param->SetAsString(u"10:00:00.0000 UTC"); }).find(u"not supported"), String::npos);
    // The refused text must leave no half-set value behind.
    EXPECT_TRUE(param->GetIsNull());
  }
  param->Clear();
  EXPECT_TRUE(param->GetIsNull());

  // The new object starts with one reference, which belongs to the test. Finally gives it back at
  // the end of the scope, before the parameter list goes, and the parameter's own reference keeps
  // the object alive until then.
  auto* value = new TMorTimeStampTZ(nullptr, dtTimeStampTZ);
  auto release = Finally([value] { value->Release(); });
  TMorParam* row = NewParam(params, ftUnknown, u"R");
  // Set through the value row and not through the parameter. The untyped parameter must take on
  // the object's type and hold that very object, not a copy.
  As<TMorParamValue>(row->GetParamValue(0))->SetAsTimeStampTZ(value);
  EXPECT_EQ(row->GetDataType(), ftMorTimeStampTZ);
  EXPECT_EQ(row->GetParamObject(), value);
  // One reference is the test's and one is the parameter's.
  EXPECT_EQ(value->GetRefCount(), 2);
  EXPECT_EQ(As<TMorParamValue>(row->GetParamValue(0))->GetAsTimeStampTZ(), value);
  // The object is a timestamp with zone, so handing it over as a time with zone is refused. The
  // check after it shows that the parameter still holds the object it had.
  EXPECT_EQ(MessageOf([&] { As<TMorParamValue>(row->GetParamValue(0))->SetAsTimeTZ(value); }),
            u"The parameter has different data type");
  EXPECT_EQ(row->GetParamObject(), value);
}

TEST(MorParam, ObjectsAreHeldByOneReference) {
  TMorParams params;
  TMorParam* param = NewParam(params, ftInteger);
  // The cast gives the null pointer its type. Neither array has a connection, as only the counting
  // of references matters here.
  auto* first = new TMorArray(static_cast<TGDSConnection*>(nullptr), nullptr);
  auto* second = new TMorArray(static_cast<TGDSConnection*>(nullptr), nullptr);
  auto release = Finally([&] {
    first->Release();
    second->Release();
  });
  // The count of the first array goes from 1 to 2 here, stays 2 when the same array is set again,
  // and drops back to 1 when the second one replaces it. Setting the same object must neither add
  // a reference nor release the one held.
  param->SetAsArray(first);
  EXPECT_EQ(param->GetDataType(), ftMorArray);
  EXPECT_EQ(first->GetRefCount(), 2);
  param->SetAsArray(first);
  EXPECT_EQ(first->GetRefCount(), 2);
  param->SetAsArray(second);
  EXPECT_EQ(first->GetRefCount(), 1);
  EXPECT_EQ(param->GetAsArray(), second);
  // A by-reference variant of a shared object becomes the parameter's object.
  param->SetAsVariant(first->ToVariant());
  EXPECT_EQ(param->GetParamObject(), first);
  EXPECT_EQ(second->GetRefCount(), 1);

  TMorParam* blob = NewParam(params, ftUnknown, u"B");
  // The zero byte at the front shows that the length passed in counts and that the data isn't cut
  // at a terminator.
  const Byte bytes[] = {0, 1, 0xFF};
  blob->SetBlobData(bytes, 3);
  EXPECT_EQ(blob->GetDataType(), ftBlob);
  EXPECT_EQ(blob->GetAsBytes(), TBytes(bytes, bytes + 3));
  auto* ib = new TMorBlob(static_cast<TGDSConnection*>(nullptr), nullptr);
  auto releaseBlob = Finally([ib] { ib->Release(); });
  TMorParam* integer = NewParam(params, ftInteger, u"I");
  // An object that is assigned changes the type, here from integer to BLOB. Asking an integer
  // parameter for an object doesn't, as the zoned getters above show.
  integer->SetAsIbBlob(ib);
  EXPECT_EQ(integer->GetDataType(), ftBlob);
  EXPECT_EQ(integer->GetAsIbBlob(), ib);

  EXPECT_NE(dynamic_cast<TMorParam*>(params.ParamByName(u"B")), nullptr);
  EXPECT_NE(dynamic_cast<TMorParamValue*>(blob->GetParamValue(0)), nullptr);
}

// ---- Through the server ----

constexpr const char16_t* kColumns = u"SI, I, BI, F, D, N, DC, DT, TM, TS, C, VC, B, BIN, VBIN, MEMO, BL, A";

// Gives each test a connection, a table T with a column for each type, and an INSERT in SQL that
// returns every column except ID. The tests run once for each mode listed at the end.
class MorParamsServerTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    // A skip or a fatal failure in the base SetUp ends only that function, so it has to be checked
    // here before connecting.
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    RunStatement(*Connection.GetDefaultTransaction(),
                 u"CREATE TABLE T (ID INTEGER, SI SMALLINT, I INTEGER, BI BIGINT, F FLOAT, D DOUBLE PRECISION, "
                 u"N NUMERIC(18, 4), DC DECIMAL(9, 2), DT DATE, TM TIME, TS TIMESTAMP, C CHAR(5), VC VARCHAR(20), "
                 u"B BOOLEAN, BIN CHAR(4) CHARACTER SET OCTETS, VBIN VARCHAR(8) CHARACTER SET OCTETS, "
                 u"MEMO BLOB SUB_TYPE TEXT, BL BLOB SUB_TYPE BINARY, A INTEGER [1:3])");
    SetUpSQL(SQL);
  }
  void SetUpSQL(TMorSQL& sql) {
    sql.SetConnection(&Connection);
    // The VALUES list must keep the order of kColumns, with ID in front. The same list follows
    // RETURNING, and each returned column comes back in a parameter named RET_ plus the column
    // name, which Ret looks up.
    sql.GetSQL()->SetText(String(u"INSERT INTO T (ID, ") + kColumns + u") VALUES (:ID, :SI, :I, :BI, :F, :D, :N, "
                          u":DC, :DT, :TM, :TS, :C, :VC, :B, :BIN, :VBIN, :MEMO, :BL, :A) RETURNING " + kColumns);
  }
  void TearDown() override {
    // SetUp may have stopped early and a test may have ended its transaction, so both are checked.
    // The rollback comes before the base class tears down the connection.
    if (Connection.GetDefaultTransaction() && Connection.GetDefaultTransaction()->GetActive())
      Connection.GetDefaultTransaction()->Rollback();
    MorAccessTest::TearDown();
  }
  // An array of column A, in the connection's default transaction.
  TMorArray* NewArray() {
    TMorTransaction* transaction = Connection.GetDefaultTransaction();
    // The transaction must be running before its handle is passed to the array below.
    if (!transaction->GetActive()) transaction->StartTransaction();
    // The caller owns the reference and must release it. Table T has to exist by now, because the
    // array is tied to its column A.
    auto* array = new TMorArray(Connection.GetGDSConnection(), transaction->GetGDSTransaction(), u"T", u"A");
    array->GetArrayInfo();
    array->SetCached(true);
    return array;
  }
  TMorParam* Ret(TMorSQL& sql, const String& name) { return sql.ParamByName(u"RET_" + name); }

  TMorSQL SQL{nullptr};
};

// Makes bytes that run through all 256 values: 7 is odd, so i * 7 + 3 repeats only after 256
// steps. Index 0 gives 3, index 36 gives 255, index 37 wraps to 6, and index 219 gives a zero
// byte.
TBytes Pattern(std::size_t size) {
  TBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<Byte>(i * 7 + 3);
  return bytes;
}

TEST_P(MorParamsServerTest, EveryTypeTravelsThroughAParameterAndBack) {
  // Nine characters but ten UTF-16 units, since the last one is a surrogate pair. The server's
  // CHAR_LENGTH of 9 is checked at the end.
  const String text = u"Grüße ✓ \U0001D11E";
  String memo;
  // The memo has 89890 characters and the binary value 100000 bytes, so neither fits into a single
  // BLOB segment of at most 65535 bytes.
  for (Integer i = 0; i < 7000; ++i) memo += u"Zeile ä " + IntToStr(i) + u"\n";
  const TBytes binary = Pattern(100000);
  const TDateTime date = EncodeDate(2024, 2, 29);
  const TDateTime time = EncodeTime(23, 59, 58, 123);
  const TDateTime stamp = EncodeDate(1900, 1, 1) + EncodeTime(0, 0, 0, 1);
  TMorArray* array = NewArray();
  auto release = Finally([array] { array->Release(); });
  // Three items for the bounds 1 to 3, with the middle one negative, so that A[2] in the final
  // query must give -8.
  array->SetItems(VarArrayOf({7, -8, 2147483647}));

  for (const bool unicodeMemos : {false, true}) {
    SCOPED_TRACE(unicodeMemos ? "unicode memos" : "8-bit memos");
    UnicodeMemos memos(unicodeMemos);
    // A component of its own: output types stay those the first execution gave.
    TMorSQL sql(nullptr);
    SetUpSQL(sql);
    auto ret = [&](const String& name) { return Ret(sql, name); };
    // Each pass writes its own row, 1 for 8-bit memos and 2 for Unicode, and the final query reads
    // them back in that order.
    sql.ParamByName(u"ID")->SetAsInteger(unicodeMemos ? 2 : 1);
    sql.ParamByName(u"SI")->SetAsSmallInt(-32768);
    sql.ParamByName(u"I")->SetAsInteger(2147483647);
    sql.ParamByName(u"BI")->SetAsLargeInt(std::numeric_limits<Int64>::min());
    sql.ParamByName(u"F")->SetAsFloat(1.5);
    sql.ParamByName(u"D")->SetAsFloat(-2.25e300);
    // Raw currency values count ten-thousandths: this one is 123456789012.3456, and the next is
    // -1234567.89, which uses all nine digits of DECIMAL(9, 2).
    sql.ParamByName(u"N")->SetAsCurrency(Currency::FromRaw(1234567890123456LL));
    sql.ParamByName(u"DC")->SetAsCurrency(Currency::FromRaw(-12345678900LL));
    sql.ParamByName(u"DT")->SetAsDate(date);
    sql.ParamByName(u"TM")->SetAsTime(time);
    sql.ParamByName(u"TS")->SetAsDateTime(stamp);
    sql.ParamByName(u"C")->SetAsString(u"ab");
    sql.ParamByName(u"VC")->SetAsString(text);
    sql.ParamByName(u"B")->SetAsBoolean(true);
    // Four bytes fill CHAR(4) exactly, so no padding comes back. The values 0, 0xFE and 0xFF would
    // not survive being treated as text.
    sql.ParamByName(u"BIN")->SetAsBytes({0, 1, 0xFE, 0xFF});
    sql.ParamByName(u"VBIN")->SetAsBytes({0x00, 0x80});
    sql.ParamByName(u"MEMO")->SetAsMemo(memo);
    sql.ParamByName(u"BL")->SetAsBlob(binary);
    sql.ParamByName(u"A")->SetAsArray(array);
    sql.Execute();
    EXPECT_EQ(sql.GetRowsAffected(), 1);

    EXPECT_EQ(ret(u"SI")->GetAsInteger(), -32768);
    EXPECT_EQ(ret(u"I")->GetAsInteger(), 2147483647);
    EXPECT_EQ(ret(u"BI")->GetAsLargeInt(), std::numeric_limits<Int64>::min());
    EXPECT_EQ(ret(u"F")->GetAsFloat(), 1.5);
    EXPECT_EQ(ret(u"D")->GetAsFloat(), -2.25e300);
    EXPECT_EQ(ret(u"N")->GetAsCurrency(), Currency::FromRaw(1234567890123456LL));
    EXPECT_EQ(ret(u"DC")->GetAsCurrency(), Currency::FromRaw(-12345678900LL));
    EXPECT_EQ(ret(u"DT")->GetAsDateTime(), date);
    // The tolerance is in days and equals about 0.09 milliseconds. It absorbs floating-point
    // rounding, while a lost millisecond, about 1.2e-8, would still fail.
    EXPECT_NEAR(ret(u"TM")->GetAsDateTime(), time, 1e-9);
    EXPECT_NEAR(ret(u"TS")->GetAsDateTime(), stamp, 1e-9);
    // CHAR(5) pads "ab" with three spaces, and they are kept on the way back.
    EXPECT_EQ(ret(u"C")->GetAsString(), u"ab   ");
    EXPECT_EQ(ret(u"VC")->GetAsString(), text);
    EXPECT_TRUE(ret(u"B")->GetAsBoolean());
    EXPECT_EQ(ret(u"BIN")->GetAsBytes(), TBytes({0, 1, 0xFE, 0xFF}));
    EXPECT_EQ(ret(u"VBIN")->GetAsBytes(), TBytes({0x00, 0x80}));
    EXPECT_EQ(ret(u"MEMO")->GetAsString(), memo);
    EXPECT_EQ(ret(u"BL")->GetAsBytes(), binary);
    ASSERT_NE(ret(u"A")->GetAsArray(), nullptr);
    EXPECT_EQ(ret(u"A")->GetAsString(), u"(7; -8; 2147483647)");
  }
  // Asks the server what it stored, so that an error made in sending and undone in reading can't
  // go unnoticed. It runs in the same transaction, which sees the rows before any commit.
  const std::vector<Variant> stored = Column(Connection, *Connection.GetDefaultTransaction(),
                                             u"SELECT CHAR_LENGTH(MEMO) || '/' || OCTET_LENGTH(BL) || '/' || A[2] || "
                                             u"'/' || CHAR_LENGTH(VC) FROM T ORDER BY ID");
  ASSERT_EQ(stored.size(), 2u);
  // The memo's size counts UTF-16 units, which equals its characters because "ä" takes one unit.
  // Both rows must read 89890/100000/-8/9.
  const String expected = IntToStr(Integer(memo.size())) + u"/100000/-8/9";
  EXPECT_EQ(stored[0].AsString(), expected);
  EXPECT_EQ(stored[1].AsString(), expected);
}

TEST_P(MorParamsServerTest, NullOfEveryTypeTravelsBack) {
  SQL.ParamByName(u"ID")->SetAsInteger(1);
  for (const char16_t* name : {u"SI", u"I", u"BI", u"F", u"D", u"N", u"DC", u"DT", u"TM", u"TS", u"C", u"VC", u"B",
                             u"BIN", u"VBIN"})
    SQL.ParamByName(name)->SetIsNull(true);
  // These three are given a type first, so that Clear is tried on parameters meant for objects.
  // For the array the getter is called only for its effect of making the object and setting the
  // type.
  SQL.ParamByName(u"MEMO")->SetDataType(ftMemo);
  SQL.ParamByName(u"BL")->SetDataType(ftBlob);
  SQL.ParamByName(u"A")->GetAsArray();
  for (const char16_t* name : {u"MEMO", u"BL", u"A"}) {
    SQL.ParamByName(name)->Clear();
    EXPECT_TRUE(SQL.ParamByName(name)->GetIsNull()) << String(name).ToUtf8();
  }
  SQL.Execute();
  for (Integer i = 0; i < SQL.GetParams()->GetCount(); ++i) {
    TMorParam* param = SQL.GetParams()->GetItems(i);
    // The list holds inputs and outputs together. Only names that begin with RET_ are checked, as
    // the input ID isn't null.
    if (param->GetName().rfind(u"RET_", 0) == 0) {
      EXPECT_TRUE(param->GetIsNull()) << param->GetName().ToUtf8();
    }
  }
  EXPECT_EQ(Column(Connection, *Connection.GetDefaultTransaction(),
                   u"SELECT COUNT(*) FROM T WHERE SI IS NULL AND MEMO IS NULL AND BL IS NULL AND A IS NULL")
                .at(0)
                .AsInteger(),
            1);
}

// The edition's SQL command makes the value objects of its parameters on its connection and
// transaction.
TEST_P(MorParamsServerTest, ValueObjectsAreBoundToTheCommandsConnection) {
  TMorParam* blob = SQL.ParamByName(u"BL");
  blob->SetDataType(ftBlob);
  EXPECT_EQ(blob->GetConnection(), &Connection);
  EXPECT_EQ(blob->GetTransaction(), Connection.GetDefaultTransaction());
  // Checked first because two null handles would compare equal below and prove nothing.
  ASSERT_NE(Connection.GetDefaultTransaction()->GetGDSTransaction(), nullptr);
  ASSERT_NE(blob->GetAsIbBlob(), nullptr);
  EXPECT_EQ(blob->GetAsIbBlob()->GetConnection(), Connection.GetGDSConnection());
  EXPECT_EQ(blob->GetAsIbBlob()->GetTransaction(), Connection.GetDefaultTransaction()->GetGDSTransaction());
  // No type was set for A, so the getter makes the array here, and it must still get the command's
  // connection.
  ASSERT_NE(SQL.ParamByName(u"A")->GetAsArray(), nullptr);
  EXPECT_EQ(SQL.ParamByName(u"A")->GetAsArray()->GetConnection(), Connection.GetGDSConnection());
}

// Fixed-length text keeps its type both ways: a ftFixedChar parameter, the CHAR value it
// returns, and a CHAR parameter that the server describes.
TEST_P(MorParamsServerTest, FixedTextKeepsItsType) {
  TMorSQL insert(nullptr);
  insert.SetConnection(&Connection);
  insert.GetSQL()->SetText(u"INSERT INTO T (ID, C) VALUES (1, :C) RETURNING C");
  insert.ParamByName(u"C")->SetDataType(ftFixedChar);
  insert.ParamByName(u"C")->SetAsString(u"ab");
  insert.Execute();
  EXPECT_EQ(insert.ParamByName(u"C")->GetDataType(), ftFixedChar);
  EXPECT_EQ(insert.ParamByName(u"RET_C")->GetAsString(), u"ab   ");

  TMorSQL described(nullptr);
  described.SetConnection(&Connection);
  // Has to be set before Prepare. The type is then checked before any value is assigned, so it can
  // come only from the server's description.
  described.SetDescribeParams(true);
  described.GetSQL()->SetText(u"UPDATE T SET ID = 2 WHERE C = :C");
  described.Prepare();
  EXPECT_EQ(described.ParamByName(u"C")->GetDataType(), ftFixedChar);
  described.ParamByName(u"C")->SetAsString(u"ab");
  described.Execute();
  // The row inserted above matches, although the parameter was given "ab" without its padding.
  EXPECT_EQ(described.GetRowsAffected(), 1);
}

// A CHAR(5) value of the UTF8 connection, which the server sends padded to 20 bytes, comes back
// as its 5 characters: 8-bit and Unicode, ASCII and wider characters, into an output parameter
// typed by the server's description or of each text type without a size, on the first execution
// and on the second, which binds the type the first one left.
TEST_P(MorParamsServerTest, FixedTextReturnsItsLengthInCharacters) {
  for (const bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "unicode" : "8-bit");
    if (unicode) {
      // The option is changed while disconnected, so the new connection starts with it.
      Connection.Disconnect();
      Connection.GetOptions()->SetUseUnicode(true);
      Connection.Connect();
    }
    for (const TFieldType type : {ftUnknown, ftFixedChar, ftFixedWideChar, ftString, ftWideString}) {
      // Both texts have two characters and so get three spaces in CHAR(5). The second takes 2 + 4
      // = 6 bytes in UTF-8 and three UTF-16 units, so counting bytes or units instead of
      // characters would give a different length.
      for (const String& text : {String(u"ab"), String(u"\u00E4\U0001F600")}) {
        SCOPED_TRACE(std::to_string(type) + " " + text.ToUtf8());
        TMorSQL insert(nullptr);
        insert.SetConnection(&Connection);
        insert.GetSQL()->SetText(u"INSERT INTO T (ID, C) VALUES (1, :C) RETURNING C");
        insert.ParamByName(u"C")->SetAsString(text);
        // Set before the first run. With ftUnknown the server's description decides the type,
        // while the others ask for a text type without giving a size.
        insert.ParamByName(u"RET_C")->SetDataType(type);
        // The second run inserts another row with ID 1, which works because T has no key.
        for (Integer run = 1; run <= 2; ++run) {
          SCOPED_TRACE(run);
          insert.Execute();
          EXPECT_EQ(insert.ParamByName(u"RET_C")->GetAsString(), text + u"   ");
        }
      }
    }
    // Ends the transaction and drops this pass's rows before the Unicode pass disconnects.
    if (Connection.GetDefaultTransaction()->GetActive()) Connection.GetDefaultTransaction()->Rollback();
  }
}

// Runs every server test over TCP and again with the embedded engine. The MorParam tests above
// need no connection and run once.
INSTANTIATE_TEST_SUITE_P(Modes, MorParamsServerTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);

}  // namespace
