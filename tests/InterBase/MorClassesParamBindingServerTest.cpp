// Parameter values through the real engine: each Firebird 3 type sent as a parameter of
// SELECT CAST(? AS type) FROM RDB$DATABASE and read back as an output parameter of the fetched
// row, with the bounds of the numeric types, non-ASCII and four-byte text in three character
// sets, bytes and GUIDs, NULL of each, and the empty string that is NULL for numbers only.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ExceptionMessage.h"
#include "GDSConnectionSetup.h"
#include "ParamEcho.h"
#include "PlBcd.h"
#include "PlDateUtils.h"
#include "PlGuid.h"
#include "PlStrUtils.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

class ParamBindingTest : public GDSConnectionFixture {
protected:
  void TearDown() override {
    if (Command) Command->Close();
    Command.reset();
    GDSConnectionFixture::TearDown();
  }
  void Open(bool unicode) {
    Connection.SetProp(piUseUnicode, unicode);
    Begin();
  }
  // Open again with Unicode on or off.
  void Reopen(bool unicode) {
    if (Command) Command->Close();
    Command.reset();
    Transaction.Rollback();
    Transaction.RemoveConnection(&Connection);
    Connection.Disconnect();
    Open(unicode);
  }
  // A command on the connection and transaction, in place of the one before.
  void NewCommand() {
    if (Command) Command->Close();
    Command = std::make_unique<TGDSCommand>();
    Command->SetConnection(&Connection);
    Command->SetTransaction(&Transaction);
  }
  // A command of `sql` prepared with its parameters described, and an output parameter R
  // typed as the first parameter was described (the server does not describe a SELECT's
  // columns into parameters).
  TParamDesc* Prepare(const String& sql, bool fmtBcd = true, Word inputType = dtUnknown) {
    NewCommand();
    Command->SetEnableFMTBCD(fmtBcd);
    Command->SetTrimFixedChar(true);
    Command->SetProp(piDescribeParams, true);
    Command->SetSQL(sql);
    if (inputType != dtUnknown) Command->GetParams()->GetItem(0)->SetDataType(inputType);
    Command->Prepare();
    AddEchoResult(*Command);
    return Command->GetParams()->GetItem(0);
  }
  Variant Echo(TParamDesc* v, const Variant& value) { return EchoValue(*Command, v, value); }

  std::unique_ptr<TGDSCommand> Command;
};

bool SameValue(const Variant& got, const Variant& expected) {
  if (VarIsNull(expected) || VarIsNull(got)) return VarIsNull(expected) && VarIsNull(got);
  if (VarIsFMTBcd(expected)) return BcdCompare(VarToBcd(got), VarToBcd(expected)) == 0;
  if (VarType(expected) == (varArray | varByte)) return VarArrayToBytes(got) == VarArrayToBytes(expected);
  if (VarType(expected) == varDate) return std::abs(got.AsDouble() - expected.AsDouble()) < 1e-9;
  return got == expected;
}

Variant Bcd(const char16_t* text) { return VarFMTBcdCreate(StrToBcd(text)); }

TEST_P(ParamBindingTest, EveryTypeComesBack) {
  Open(false);
  const TDateTime day = EncodeDate(2024, 2, 29);
  const TDateTime time = EncodeTime(23, 59, 58, 789);
  struct Case {
    const char16_t* Type;
    Variant Value;
  };
  const Case cases[] = {
      {u"SMALLINT", SmallInt(-32768)},
      {u"SMALLINT", SmallInt(32767)},
      {u"INTEGER", std::numeric_limits<Integer>::min()},
      {u"INTEGER", std::numeric_limits<Integer>::max()},
      {u"BIGINT", std::numeric_limits<Int64>::min()},
      {u"BIGINT", std::numeric_limits<Int64>::max()},
      {u"NUMERIC(9,2)", Bcd(u"-9999999.99")},
      {u"NUMERIC(9,2)", Bcd(u"9999999.99")},
      {u"NUMERIC(9,2)", Bcd(u"0.01")},
      {u"NUMERIC(18,4)", Bcd(u"-99999999999999.9999")},
      {u"NUMERIC(18,4)", Bcd(u"99999999999999.9999")},
      {u"FLOAT", 1.5},
      {u"FLOAT", static_cast<Double>(-3.4e38f)},
      {u"DOUBLE PRECISION", 0.1},
      {u"DOUBLE PRECISION", -std::numeric_limits<Double>::max()},
      {u"DOUBLE PRECISION", std::numeric_limits<Double>::denorm_min()},
      {u"DATE", VarFromDateTime(day)},
      {u"DATE", VarFromDateTime(EncodeDate(1, 1, 1))},
      {u"DATE", VarFromDateTime(EncodeDate(9999, 12, 31))},
      {u"TIME", VarFromDateTime(time)},
      {u"TIME", VarFromDateTime(0)},
      {u"TIMESTAMP", VarFromDateTime(day + time)},
      {u"TIMESTAMP", VarFromDateTime(EncodeDate(1858, 11, 17))},
      {u"BOOLEAN", true},
      {u"BOOLEAN", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.Type).ToUtf8() + " " + VarToStr(c.Value).ToUtf8());
    TParamDesc* v = Prepare(u"SELECT CAST(:V AS " + String(c.Type) + u") FROM RDB$DATABASE");
    const Variant got = Echo(v, c.Value);
    EXPECT_TRUE(SameValue(got, c.Value)) << VarToStr(got).ToUtf8();
    // NULL of each type.
    EXPECT_TRUE(VarIsNull(Echo(v, Null())));
  }
}

TEST_P(ParamBindingTest, DecimalsAsCurrency) {
  Open(false);
  TParamDesc* v = Prepare(u"SELECT CAST(:V AS NUMERIC(18,4)) FROM RDB$DATABASE", false);
  Command->SetEnableBCD(true);
  // Described as a double without a decimal option; as currency it keeps every digit.
  v->SetDataType(dtCurrency);
  Command->GetParams()->GetItem(1)->SetDataType(dtCurrency);
  const Currency max = Currency::FromRaw(999999999999999999);
  EXPECT_EQ(Echo(v, max).AsCurrency(), max);
  EXPECT_EQ(Echo(v, Currency(-12.34)).AsCurrency(), Currency(-12.34));
}

// The server keeps times to 1/10000 s; they come back to it. A value sent goes to the
// millisecond (EveryTypeComesBack).
TEST_P(ParamBindingTest, TimesKeepTheServersTenThousandths) {
  Open(false);
  NewCommand();
  Command->SetSQL(u"SELECT CAST('2024-02-29 12:34:56.7891' AS TIMESTAMP), CAST('12:34:56.7891' AS TIME) "
                  u"FROM RDB$DATABASE");
  TParamDesc* stamp = Command->AddParam();
  stamp->SetParamType(pdOutput);
  stamp->SetDataType(dtDateTime);
  TParamDesc* time = Command->AddParam();
  time->SetParamType(pdOutput);
  time->SetDataType(dtTime);
  Command->Prepare();
  Command->Execute();
  ASSERT_TRUE(Command->ExecuteNext());
  const Double seconds = 12 * 3600 + 34 * 60 + 56.7891;
  EXPECT_NEAR((stamp->GetValue().AsDouble() - EncodeDate(2024, 2, 29)) * 86400, seconds, 1e-5);
  EXPECT_NEAR(time->GetValue().AsDouble() * 86400, seconds, 1e-6);
}

TEST_P(ParamBindingTest, TextInThreeCharacterSets) {
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "unicode" : "8-bit");
    if (unicode)
      Reopen(unicode);
    else
      Open(unicode);
    struct Case {
      const char16_t* Type;
      const char16_t* Text;
    };
    const Case cases[] = {
        {u"VARCHAR(10) CHARACTER SET UTF8", u"gr\u00FC\u00DFe \U0001F600"},
        {u"CHAR(10) CHARACTER SET UTF8", u"\u20AC\U0001F600\u00E9"},
        {u"VARCHAR(10) CHARACTER SET WIN1252", u"gr\u00FC\u00DFe \u20AC"},
        {u"CHAR(10) CHARACTER SET WIN1252", u"\u00E9t\u00E9"},
        {u"VARCHAR(40) CHARACTER SET NONE", u"gr\u00FC\u00DFe \U0001F600"},
        {u"CHAR(40) CHARACTER SET NONE", u"\u00E9\U0001F600"},
        {u"VARCHAR(10) CHARACTER SET UTF8", u""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(String(c.Type).ToUtf8());
      TParamDesc* v = Prepare(u"SELECT CAST(:V AS " + String(c.Type) + u") FROM RDB$DATABASE");
      // The text is checked by the server as well: it must match what was sent.
      const Variant got = Echo(v, c.Text);
      EXPECT_EQ(got.AsString(), String(c.Text)) << got.AsString().ToUtf8();
      EXPECT_TRUE(VarIsNull(Echo(v, Null())));
    }
  }
}

// The server sends a CHAR of a multi-byte character set padded to its length in bytes: a returned
// value keeps its blanks up to its length in characters, 8-bit and Unicode alike, and loses them
// all with trimming.
TEST_P(ParamBindingTest, FixedUtf8TextKeepsItsLengthInCharacters) {
  const String text = u"\u00E4\U0001F600";
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "unicode" : "8-bit");
    if (unicode) {
      Reopen(unicode);
    } else {
      Open(unicode);
      Transaction.ExecuteImmediate(u"CREATE TABLE T (C CHAR(5) CHARACTER SET UTF8)");
      Transaction.Commit();
      Transaction.StartTransaction();
    }
    for (bool trim : {false, true}) {
      SCOPED_TRACE(trim ? "trimmed" : "not trimmed");
      NewCommand();
      Command->SetTrimFixedChar(trim);
      // RET_C, untyped, is typed by the server's description.
      Command->SetSQL(u"INSERT INTO T (C) VALUES (:C) RETURNING C");
      ASSERT_EQ(Command->GetParams()->GetCount(), 2);
      Command->GetParams()->GetItem(0)->SetDataType(dtWideString);
      Command->GetParams()->GetItem(0)->SetValue(text);
      Command->Execute();
      EXPECT_EQ(Command->GetParams()->GetItem(1)->GetValue().AsString(), trim ? text : text + u"   ");
    }
  }
}

TEST_P(ParamBindingTest, OctetsAndGuids) {
  Open(false);
  const Variant bytes = VarArrayFromBytes(TBytes{0, 1, 0xFE, 0xFF, 0x80, 0x7F});
  for (const char16_t* type : {u"VARCHAR(8) CHARACTER SET OCTETS", u"CHAR(6) CHARACTER SET OCTETS"}) {
    SCOPED_TRACE(String(type).ToUtf8());
    TParamDesc* v = Prepare(u"SELECT CAST(:V AS " + String(type) + u") FROM RDB$DATABASE");
    EXPECT_EQ(VarArrayToBytes(Echo(v, bytes)), VarArrayToBytes(bytes));
    EXPECT_TRUE(VarIsNull(Echo(v, Null())));
  }

  // A GUID goes in binary, its bytes in written order: the server reads the same text.
  const String guid = u"{00112233-4455-6677-8899-AABBCCDDEEFF}";
  TParamDesc* v = Prepare(u"SELECT UUID_TO_CHAR(CAST(:V AS CHAR(16) CHARACTER SET OCTETS)) FROM RDB$DATABASE",
                          true, dtGuid);
  EXPECT_EQ(v->GetDataType(), dtBytes);
  EXPECT_EQ(v->GetSubDataType(), dtGuid);
  Command->GetParams()->GetItem(1)->SetDataType(dtString);
  Command->GetParams()->GetItem(1)->SetSize(36);
  Command->GetParams()->GetItem(1)->SetSubDataType(0);
  EXPECT_EQ(Echo(v, guid).AsString(), u"00112233-4455-6677-8899-AABBCCDDEEFF");
  // And back as a GUID.
  v = Prepare(u"SELECT CAST(:V AS CHAR(16) CHARACTER SET OCTETS) FROM RDB$DATABASE", true, dtGuid);
  EXPECT_EQ(Echo(v, guid).AsString(), guid);
  EXPECT_TRUE(VarIsNull(Echo(v, Null())));
}

TEST_P(ParamBindingTest, EmptyTextIsNullForNumbersOnly) {
  Open(false);
  for (const char16_t* type : {u"SMALLINT", u"INTEGER", u"BIGINT", u"NUMERIC(9,2)", u"NUMERIC(18,4)", u"FLOAT",
                               u"DOUBLE PRECISION", u"DATE", u"TIME", u"TIMESTAMP", u"BOOLEAN"}) {
    SCOPED_TRACE(String(type).ToUtf8());
    TParamDesc* v = Prepare(u"SELECT CAST(:V AS " + String(type) + u") FROM RDB$DATABASE");
    EXPECT_TRUE(VarIsNull(Echo(v, u"")));
  }
  for (const char16_t* type : {u"VARCHAR(5)", u"CHAR(5)"}) {
    SCOPED_TRACE(String(type).ToUtf8());
    TParamDesc* v = Prepare(u"SELECT CAST(:V AS " + String(type) + u") FROM RDB$DATABASE");
    const Variant got = Echo(v, u"");
    ASSERT_FALSE(VarIsNull(got));
    EXPECT_EQ(got.AsString(), u"");
  }
}

// A connection in dialect 1 on a dialect 3 database: DATE and TIME parameters are declared and
// written as timestamps alike (a TIME declared by the database's dialect would take a 4-byte
// slot that the 8 bytes of the connection's form overrun).
TEST_P(ParamBindingTest, DatesAndTimesFollowOneDialect) {
  Connection.SetProp(piSQLDialect, 1);
  Open(false);
  const TDateTime day = EncodeDate(2024, 2, 29);
  struct Case {
    Word DataType;
    TDateTime Value;
  };
  for (const Case& c : {Case{dtTime, EncodeTime(12, 34, 56, 789)}, Case{dtDate, day}, Case{dtDateTime, day + 0.25}}) {
    SCOPED_TRACE(c.DataType);
    NewCommand();
    // DATE is a timestamp in dialect 1.
    Command->SetSQL(u"SELECT CAST(:V AS DATE) FROM RDB$DATABASE");
    TParamDesc* v = Command->GetParams()->GetItem(0);
    v->SetDataType(c.DataType);
    TParamDesc* r = Command->AddParam();
    r->SetName(u"R");
    r->SetParamType(pdOutput);
    r->SetDataType(dtDateTime);
    EXPECT_NEAR(Echo(v, VarFromDateTime(c.Value)).AsDouble(), c.Value, 1e-9);
  }
}

// An input parameter left unbound before a bound one: the bound one keeps its entry.
TEST_P(ParamBindingTest, UnboundParametersTakeNoEntry) {
  Open(false);
  NewCommand();
  Command->SetSQL(u"SELECT CAST(:B AS INTEGER) FROM RDB$DATABASE");
  TParamDesc* a = Command->AddParam();
  a->SetName(u"A");
  a->SetDataType(dtString);
  a->SetIsBound(false);
  Command->GetParams()->Move(1, 0);
  TParamDesc* b = Command->GetParams()->GetItem(1);
  ASSERT_EQ(b->GetName(), u"B");
  b->SetDataType(dtInt32);
  TParamDesc* r = Command->AddParam();
  r->SetName(u"R");
  r->SetParamType(pdOutput);
  r->SetDataType(dtInt32);
  EXPECT_EQ(Echo(b, 77).AsInteger(), 77);
}

// Text the server did not describe goes in the connection's character set too.
TEST_P(ParamBindingTest, UndescribedTextIsInTheConnectionsCharacterSet) {
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "unicode" : "8-bit");
    if (unicode) {
      NewCommand();
      Transaction.Rollback();
      Transaction.RemoveConnection(&Connection);
      Connection.Disconnect();
    }
    Open(unicode);
    for (Word dataType : {dtString, dtWideString}) {
      NewCommand();
      Command->SetSQL(u"SELECT CAST(:V AS VARCHAR(10) CHARACTER SET WIN1252) FROM RDB$DATABASE");
      TParamDesc* v = Command->GetParams()->GetItem(0);
      v->SetDataType(dataType);
      TParamDesc* r = Command->AddParam();
      r->SetParamType(pdOutput);
      r->SetDataType(dataType);
      // Bytes without Unicode, characters with it.
      r->SetSize(unicode ? 10 : 40);
      EXPECT_EQ(Echo(v, u"gr\u00FC\u00DFe \u20AC").AsString(), u"gr\u00FC\u00DFe \u20AC");
    }
  }
}

// A parameter without a type goes as NULL only; an input/output parameter is bound like an
// input one, its value sent.
TEST_P(ParamBindingTest, UntypedAndInputOutputParameters) {
  Open(false);
  NewCommand();
  Command->SetSQL(u"SELECT CAST(:V AS VARCHAR(5)) FROM RDB$DATABASE");
  TParamDesc* v = Command->GetParams()->GetItem(0);
  TParamDesc* r = Command->AddParam();
  r->SetName(u"R");
  r->SetParamType(pdOutput);
  r->SetDataType(dtString);
  r->SetSize(20);
  EXPECT_TRUE(VarIsNull(Echo(v, Null())));
  EXPECT_EQ(MessageOf([&] { Echo(v, 5); }), u"Unknown data type of parameter V");
  v->SetDataType(dtString);
  v->SetParamType(pdInputOutput);
  EXPECT_EQ(Echo(v, u"abç").AsString(), u"abç");
  EXPECT_EQ(v->GetValue().AsString(), u"abç");
}

INSTANTIATE_TEST_SUITE_P(Modes, ParamBindingTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
