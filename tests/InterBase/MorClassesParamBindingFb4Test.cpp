// Parameter values of the Firebird 4 types through the real engine: each sent as a parameter of
// SELECT CAST(? AS type) FROM RDB$DATABASE and read back as an output parameter of the fetched
// row. INT128 at its bounds, NUMERIC(38,4), DECFLOAT(16) and (34) with their special values,
// TIME and TIMESTAMP WITH TIME ZONE in a region and an offset zone, plain and in the extended
// form. Against a Firebird 3 server these types are refused with "not supported".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ExceptionMessage.h"
#include "GDSConnectionSetup.h"
#include "ParamEcho.h"
#include "MorDataTypeMap.h"
#include "PlBcd.h"
#include "PlDateUtils.h"
#include "PlVarCustom.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;
using fenwa::test::fbVersion;

bool Fb4Lane() { return FENWA_FB4_INTERFACE && fbVersion() >= 4; }

class ParamBindingFb4Test : public GDSConnectionFixture {
protected:
  void TearDown() override {
    if (Command) Command->Close();
    Command.reset();
    GDSConnectionFixture::TearDown();
  }
  void Open(bool zonedValues = false) {
    Connection.SetProp(piEnableMorTimeStampTZ, zonedValues);
    Begin();
  }
  void Run(const String& sql) {
    TGDSCommand command;
    command.SetConnection(&Connection);
    command.SetTransaction(&Transaction);
    command.SetSQL(sql);
    command.Prepare();
    command.Execute();
    command.Close();
  }
  // A command of `sql` with its parameters described and an output parameter R typed as the
  // first one; with `readAsDescribed` R also gets its database type, else it is read in the
  // form its data type alone asks for.
  TMorParamDesc* Prepare(const String& sql, bool fmtBcd, bool readAsDescribed) {
    if (Command) Command->Close();
    Command = std::make_unique<TGDSCommand>();
    Command->SetConnection(&Connection);
    Command->SetTransaction(&Transaction);
    // The connection's option types these columns.
    Connection.SetProp(piEnableFMTBCD, fmtBcd);
    Command->SetEnableFMTBCD(fmtBcd);
    Command->SetProp(piDescribeParams, true);
    Command->SetSQL(sql);
    Command->Prepare();
    auto* v = As<TMorParamDesc>(Command->GetParams()->GetItem(0));
    auto* r = As<TMorParamDesc>(AddEchoResult(*Command));
    if (readAsDescribed) r->SetDBType(v->GetDBType());
    return v;
  }
  Variant Echo(TParamDesc* v, const Variant& value) { return EchoValue(*Command, v, value); }

  std::unique_ptr<TGDSCommand> Command;
};

#define SKIP_UNLESS_FB4()                                                                                   \
  if (!Fb4Lane()) GTEST_SKIP() << "needs a Firebird 4 server and a build with the Firebird 4 interface " \
                                  "(this lane's server is Firebird "                                      \
                               << fbVersion() << ")"

Variant Bcd(const char16_t* text) { return VarFMTBcdCreate(StrToBcd(text)); }

TEST_P(ParamBindingFb4Test, DecimalsComeBack) {
  SKIP_UNLESS_FB4();
  Open();
  struct Case {
    const char16_t* Type;
    const char16_t* Value;
    Integer DBType;
  };
  const Case cases[] = {
      {u"INT128", u"-170141183460469231731687303715884105728", mordtInt128},
      {u"INT128", u"170141183460469231731687303715884105727", mordtInt128},
      {u"INT128", u"0", mordtInt128},
      // A scaled INT128 is a NUMERIC: it goes as text.
      {u"NUMERIC(38,4)", u"-9999999999999999999999999999999999.9999", mordtNumeric},
      {u"NUMERIC(38,4)", u"9999999999999999999999999999999999.9999", mordtNumeric},
      {u"NUMERIC(38,4)", u"-0.0001", mordtNumeric},
      {u"DECFLOAT(16)", u"1234567890123456", mordtDecFloat16},
      {u"DECFLOAT(16)", u"-0.000000000000001", mordtDecFloat16},
      {u"DECFLOAT(34)", u"1234567890123456789012345678901234", mordtDecFloat34},
      {u"DECFLOAT(34)", u"-12345678901234567890.12345678901234", mordtDecFloat34},
  };
  for (const Case& c : cases)
    for (bool asDescribed : {true, false}) {
      SCOPED_TRACE(String(c.Type).ToUtf8() + " " + String(c.Value).ToUtf8() + (asDescribed ? " described" : " as text"));
      TMorParamDesc* v = Prepare(u"SELECT CAST(:V AS " + String(c.Type) + u") FROM RDB$DATABASE", true, asDescribed);
      EXPECT_EQ(v->GetDataType(), dtFMTBCD);
      EXPECT_EQ(v->GetDBType(), c.DBType);
      const Variant got = Echo(v, Bcd(c.Value));
      ASSERT_TRUE(VarIsFMTBcd(got)) << VarToStr(got).ToUtf8();
      EXPECT_EQ(BcdCompare(VarToBcd(got), StrToBcd(c.Value)), 0) << VarToStr(got).ToUtf8();
      EXPECT_TRUE(VarIsNull(Echo(v, Null())));
    }
  // The empty string is no number: NULL.
  TMorParamDesc* v = Prepare(u"SELECT CAST(:V AS INT128) FROM RDB$DATABASE", true, true);
  EXPECT_TRUE(VarIsNull(Echo(v, u"")));
  // A parameter given an integer type has an integer's slot: it goes as that type.
  v->SetDataType(dtInt64);
  const Variant small = Echo(v, Int64(-42));
  EXPECT_EQ(BcdCompare(VarToBcd(small), StrToBcd(u"-42")), 0) << VarToStr(small).ToUtf8();
  v->SetDataType(dtFMTBCD);
  // More digits than the type holds: the server's error, nothing stored silently.
  EXPECT_THROW(Echo(v, Bcd(u"170141183460469231731687303715884105728")), EMorError);
}

// Without FMT BCD the types are floats; DECFLOAT's special values come back as the server
// gives them.
TEST_P(ParamBindingFb4Test, DecFloatSpecialValues) {
  SKIP_UNLESS_FB4();
  Open();
  const Double inf = std::numeric_limits<Double>::infinity();
  const Double values[] = {1.5, -2.25e300, std::numeric_limits<Double>::quiet_NaN(), inf, -inf};
  for (const char16_t* type : {u"DECFLOAT(16)", u"DECFLOAT(34)"})
    for (Double value : values) {
      SCOPED_TRACE(String(type).ToUtf8() + " " + std::to_string(value));
      TMorParamDesc* v = Prepare(u"SELECT CAST(:V AS " + String(type) + u") FROM RDB$DATABASE", false, true);
      EXPECT_EQ(v->GetDataType(), dtFloat);
      const Double got = Echo(v, value).AsDouble();
      if (std::isnan(value))
        EXPECT_TRUE(std::isnan(got)) << got;
      else
        EXPECT_EQ(got, value);
    }
  // Zero times -1 is the server's negative zero.
  TMorParamDesc* v = Prepare(u"SELECT CAST(:V AS DECFLOAT(16)) * -1 FROM RDB$DATABASE", false, true);
  const Double zero = Echo(v, 0.0).AsDouble();
  EXPECT_EQ(zero, 0.0);
  EXPECT_TRUE(std::signbit(zero));
}

TMorTimeStampTZ* ZonedOf(const Variant& value) {
  return VarType(value) == varByRef ? dynamic_cast<TMorTimeStampTZ*>(TSharedObject::FromVariant(value)) : nullptr;
}

// Zoned values as value objects, in the plain and the extended form, with zoned fields or as
// times and timestamps with a zoned sub type.
TEST_P(ParamBindingFb4Test, ZonedValuesComeBack) {
  SKIP_UNLESS_FB4();
  struct Case {
    bool ZonedValues;
    bool Extended;
  };
  for (const Case mode : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
    SCOPED_TRACE(std::string(mode.ZonedValues ? "zoned fields" : "sub types") + (mode.Extended ? ", extended" : ""));
    if (Connection.GetConnected()) {
      Transaction.Rollback();
      Connection.Disconnect();
    }
    Open(mode.ZonedValues);
    if (mode.Extended) Run(u"SET BIND OF TIME ZONE TO EXTENDED");
    const TDateTime when = EncodeDate(2024, 7, 1) + EncodeTime(10, 15, 30, 250);
    for (bool isTime : {true, false})
      for (const char16_t* zone : {u"Europe/Berlin", u"+05:30", u"-00:30"}) {
        SCOPED_TRACE(String(zone).ToUtf8() + (isTime ? " time" : " timestamp"));
        const String type = isTime ? u"TIME WITH TIME ZONE" : u"TIMESTAMP WITH TIME ZONE";
        TMorParamDesc* v = Prepare(u"SELECT CAST(:V AS " + type + u") FROM RDB$DATABASE", true, true);
        const Word zoned = TMorParamDesc::GetTimeStampTZType(v->GetDataType(), v->GetSubDataType());
        if (mode.ZonedValues)
          EXPECT_EQ(zoned, isTime ? dtTimeTZ : dtTimeStampTZ);
        else if (mode.Extended)
          EXPECT_EQ(zoned, isTime ? dtTimeTZEx : dtTimeStampTZEx);
        else
          EXPECT_EQ(zoned, isTime ? dtTimeTZ : dtTimeStampTZ);
        auto* sent = new TMorTimeStampTZ(&Connection, zoned);
        sent->SetAsDateTime(isTime ? TDateTime(EncodeTime(10, 15, 30, 250)) : when, zone);
        const Variant got = Echo(v, sent->ToVariant());
        TMorTimeStampTZ* back = ZonedOf(got);
        ASSERT_NE(back, nullptr) << VarToStr(got).ToUtf8();
        EXPECT_NE(back, sent);
        EXPECT_EQ(back->GetAsString(), sent->GetAsString());
        EXPECT_EQ(back->GetTimeZone(), String(zone));
        EXPECT_NEAR(back->GetAsUTCDateTime(), sent->GetAsUTCDateTime(), 1e-9);
        sent->SetIsNull(true);
        EXPECT_TRUE(VarIsNull(Echo(v, sent->ToVariant())));
        sent->Release();
      }
    // A plain date-time goes in the machine's offset at that time, whichever zoned form the
    // parameter has.
    for (Word form : {Word(0), dtTimeStampTZEx, dtTimeStampTZ}) {
      SCOPED_TRACE("plain value, data type " + std::to_string(form));
      TMorParamDesc* v = Prepare(u"SELECT CAST(:V AS TIMESTAMP WITH TIME ZONE) FROM RDB$DATABASE", true, true);
      if (form != 0) v->SetDataType(form);
      const Variant got = Echo(v, VarFromDateTime(when));
      TMorTimeStampTZ* back = ZonedOf(got);
      ASSERT_NE(back, nullptr);
      String zone;
      EXPECT_NEAR(back->GetAsDateTime(zone), when, 1e-9);
      Integer minutes = -10000;
      EXPECT_TRUE(TTimeZoneUtils::GetTimeZoneOffsetValue(zone, minutes)) << zone.ToUtf8();
      EXPECT_EQ(minutes, TTimeZoneUtils::GetLocalOffset(when, dtTimeStampTZ));
    }
  }
}

// Against a Firebird 3 server (or without the Firebird 4 interface) a parameter of these types
// is refused before anything is sent.
TEST_P(ParamBindingFb4Test, RefusedBelowFirebird4) {
  if (Fb4Lane()) GTEST_SKIP() << "the lane's server and build have the Firebird 4 interface";
  Open();
  TMorParamDesc* v = Prepare(u"SELECT CAST(:V AS NUMERIC(18,4)) FROM RDB$DATABASE", true, true);
  v->SetDBType(mordtInt128);
  EXPECT_EQ(MessageOf([&] { Echo(v, Bcd(u"1.5")); }),
            u"INT128 is not supported: it needs the Firebird 4 interface, which this client library or build lacks");
  v = Prepare(u"SELECT CAST(:V AS TIMESTAMP) FROM RDB$DATABASE", true, true);
  v->SetSubDataType(dtTimeStampTZ);
  EXPECT_EQ(MessageOf([&] { Echo(v, VarFromDateTime(EncodeDate(2024, 7, 1))); }),
            u"TIMESTAMP WITH TIME ZONE is not supported: it needs the Firebird 4 interface, which this client library "
            u"or build lacks");
}

INSTANTIATE_TEST_SUITE_P(Modes, ParamBindingFb4Test, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
