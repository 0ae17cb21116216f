// Firebird 4 columns fetched into the record set over TCP and embedded: INT128, NUMERIC(38,4)
// and DECFLOAT(16/34) as FMT BCD values (also under a comma decimal separator), the same columns
// as floats, TIME and TIMESTAMP WITH TIME ZONE as zoned value objects (nulls, copies within the
// store, comparison by instant and zone) and as plain local date-times. Needs a Firebird 4
// server and a build with the Firebird 4 interface; elsewhere the cases are skipped. Also names
// longer than the output area holds, and the plan, both through the statement interface; the
// session settings of the parameter block.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "GDSConnectionSetup.h"
#include "PlBcd.h"
#include "PlDateUtils.h"
#include "PlStrUtils.h"
#include "PlVarCustom.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;
using fenwa::test::fbVersion;

// Both halves are needed: a build with the interface still skips on a Firebird 3 server, and a
// Firebird 4 server does not help a build without it.
bool Fb4Lane() { return FENWA_FB4_INTERFACE && fbVersion() >= 4; }

// This is a macro because GTEST_SKIP returns from the function it stands in. Inside a helper
// function it would leave just the helper, and the test body would run on.
#define SKIP_UNLESS_FB4()                                                                                   \
  if (!Fb4Lane()) GTEST_SKIP() << "needs a Firebird 4 server and a build with the Firebird 4 interface " \
                                  "(this lane's server is Firebird "                                      \
                               << fbVersion() << ")"

class RecordSetFb4Test : public GDSConnectionFixture {
protected:
  // The base fixture may already have skipped or failed, and then the connection is not touched.
  // On an older lane the table is not created either, since such a server does not know its column
  // types.
  void SetUp() override {
    GDSConnectionFixture::SetUp();
    if (IsSkipped() || HasFatalFailure() || !Fb4Lane()) return;
    Begin();
    Transaction.ExecuteImmediate(
        u"CREATE TABLE FB4 (ID INTEGER NOT NULL PRIMARY KEY, I128 INT128, N384 NUMERIC(38,4), D16 DECFLOAT(16), "
        u"D34 DECFLOAT(34), TSZ TIMESTAMP WITH TIME ZONE, TMZ TIME WITH TIME ZONE)");
    // Firebird makes a new table usable once the transaction that created it has committed, so the
    // inserts run in a second transaction.
    Transaction.Commit();
    Transaction.StartTransaction();
    // Rows 1 and 2 hold the two ends of the INT128 range, and their TSZ values are one instant:
    // 12:00 in Moscow at UTC+3 is 09:00 UTC. Row 3 leaves all columns but the key null.
    for (const char16_t* row :
         {u"INSERT INTO FB4 VALUES (1, 170141183460469231731687303715884105727, "
          u"1234567890123456789012345678901234.5678, 1.5, 1234567890123456789012345678901234, "
          u"TIMESTAMP '2016-06-01 12:00:00 Europe/Moscow', TIME '10:00:00 +05:30')",
          u"INSERT INTO FB4 VALUES (2, -170141183460469231731687303715884105728, -0.0001, -2.25, 0.5, "
          u"TIMESTAMP '2016-06-01 09:00:00 UTC', TIME '04:30:00 -00:30')",
          u"INSERT INTO FB4 (ID) VALUES (3)"})
      Transaction.ExecuteImmediate(row);
    // Retaining keeps the transaction active, so a test can open its record set without starting
    // one.
    Transaction.CommitRetaining();
  }
  // The record set was given pointers to Connection and Transaction, so it goes before the base
  // fixture takes those down. It is null when the test was skipped before opening anything.
  void TearDown() override {
    if (RecordSet) RecordSet->Close();
    RecordSet.reset();
    GDSConnectionFixture::TearDown();
  }
  // The options go to the connection first, ahead of the InitRecordSetProp call in OpenSQL. They
  // stay set there until the next call changes them.
  TGDSRecordSet* Open(bool fmtBcd, bool zonedValues) {
    Connection.SetProp(piEnableFMTBCD, fmtBcd);
    Connection.SetProp(piEnableMorTimeStampTZ, zonedValues);
    return OpenSQL(u"SELECT * FROM FB4 ORDER BY ID");
  }
  // Each call destroys the previous record set. Field pointers taken from it dangle afterwards,
  // and a TRow must be gone by then, since its destructor calls back into its Owner. The returned
  // pointer stays owned by the fixture.
  TGDSRecordSet* OpenSQL(const String& sql) {
    if (RecordSet) RecordSet->Close();
    RecordSet = std::make_unique<TGDSRecordSet>();
    RecordSet->SetConnection(&Connection);
    RecordSet->SetTransaction(&Transaction);
    Connection.InitRecordSetProp(RecordSet.get());
    RecordSet->SetSQL(sql);
    RecordSet->Open();
    return RecordSet.get();
  }
  TFieldDesc* Field(const char16_t* name) { return RecordSet->FieldByName(name); }
  // The record of the row at `index` (from 0) in a buffer of its own.
  struct TRow {
    TGDSRecordSet* Owner;
    Pointer Rec = nullptr;
    ~TRow() { Owner->FreeRecBuf(Rec); }
  };
  std::unique_ptr<TRow> Row(Integer index) {
    // The buffer is allocated after the TRow has reached the heap. The temporary it is copied from
    // runs the destructor too, and a buffer already held by both would be freed twice.
    auto row = std::make_unique<TRow>(TRow{RecordSet.get()});
    RecordSet->AllocRecBuf(row->Rec);
    RecordSet->SetToBegin();
    // Reading starts over from the beginning, so rows can be asked for in any order. Index 2 takes
    // three fetches into the same buffer, and the last one stays. Running past the end is reported
    // as a failure, but the row is still returned.
    for (Integer i = 0; i <= index; ++i) RecordSet->GetNextRecord(row->Rec);
    EXPECT_FALSE(RecordSet->GetEOF());
    return row;
  }
  // A null column gives the default-constructed Variant, without GetFieldAsVariant being called.
  Variant Value(const TRow& row, const char16_t* name) {
    Variant value;
    TFieldDesc* field = Field(name);
    if (!RecordSet->GetNull(field, row.Rec)) RecordSet->GetFieldAsVariant(field, row.Rec, value);
    return value;
  }
  // The record holds a reference to the object at the field's data offset, not the object's
  // contents. The cast is unchecked, so the column must have been opened with zonedValues true.
  TMorTimeStampTZ* Zoned(const TRow& row, const char16_t* name) {
    return static_cast<TMorTimeStampTZ*>(
        TData::InternalGetObject(static_cast<Byte*>(row.Rec) + Field(name)->GetDataOffset()));
  }

  std::unique_ptr<TGDSRecordSet> RecordSet;
};

// Comparing as text keeps all the digits. A double carries about 17, too few for the 38 of the
// N384 value.
String BcdText(const Variant& value) { return BcdToStr(VarToBcd(value)); }

TEST_P(RecordSetFb4Test, WideNumbersBecomeFmtBcdValues) {
  SKIP_UNLESS_FB4();
  Open(true, false);
  for (const char16_t* name : {u"I128", u"N384", u"D16", u"D34"})
    EXPECT_EQ(Field(name)->GetDataType(), dtFMTBCD) << String(name);
  const auto first = Row(0);
  EXPECT_EQ(BcdText(Value(*first, u"I128")), u"170141183460469231731687303715884105727");
  EXPECT_EQ(BcdText(Value(*first, u"N384")), u"1234567890123456789012345678901234.5678");
  EXPECT_EQ(BcdText(Value(*first, u"D16")), u"1.5");
  EXPECT_EQ(BcdText(Value(*first, u"D34")), u"1234567890123456789012345678901234");
  const auto second = Row(1);
  EXPECT_EQ(BcdText(Value(*second, u"I128")), u"-170141183460469231731687303715884105728");
  EXPECT_EQ(BcdText(Value(*second, u"N384")), u"-0.0001");
  EXPECT_EQ(BcdText(Value(*second, u"D16")), u"-2.25");
  const auto third = Row(2);
  for (const char16_t* name : {u"I128", u"N384", u"D16", u"D34"})
    EXPECT_TRUE(RecordSet->GetNull(Field(name), third->Rec)) << String(name);
}

// The comma is in force while the rows are fetched and converted to TBcd. The settings are
// restored before the value becomes text, so the expected string has a point.
TEST_P(RecordSetFb4Test, DecimalTextIsReadWhateverTheLocaleSeparator) {
  SKIP_UNLESS_FB4();
  const TFormatSettings saved = FormatSettings;
  FormatSettings.DecimalSeparator = u',';
  Open(true, false);
  const auto first = Row(0);
  const TBcd d16 = VarToBcd(Value(*first, u"D16"));
  FormatSettings = saved;
  EXPECT_EQ(BcdToStr(d16), u"1.5");
}

TEST_P(RecordSetFb4Test, WideNumbersAsFloatsAreConvertedByTheClient) {
  SKIP_UNLESS_FB4();
  Open(false, false);
  EXPECT_EQ(Field(u"D16")->GetDataType(), dtFloat);
  const auto second = Row(1);
  EXPECT_DOUBLE_EQ(Value(*second, u"D16").AsDouble(), -2.25);
  EXPECT_DOUBLE_EQ(Value(*second, u"D34").AsDouble(), 0.5);
  // Unlike -2.25 and 0.5, -0.0001 has no exact binary form; EXPECT_DOUBLE_EQ allows the last few
  // bits to differ.
  EXPECT_DOUBLE_EQ(Value(*second, u"N384").AsDouble(), -0.0001);
}

TEST_P(RecordSetFb4Test, ZonedColumnsHoldValueObjects) {
  SKIP_UNLESS_FB4();
  Open(false, true);
  EXPECT_EQ(Field(u"TSZ")->GetDataType(), dtTimeStampTZ);
  EXPECT_EQ(Field(u"TMZ")->GetDataType(), dtTimeTZ);
  const auto first = Row(0);
  String zone;
  // GetAsDateTime returns the clock time in the value's own zone and writes the zone's name into
  // its argument, so zone is checked right after the call.
  EXPECT_EQ(Zoned(*first, u"TSZ")->GetAsDateTime(zone), TDateTime(EncodeDate(2016, 6, 1) + EncodeTime(12, 0, 0, 0)));
  EXPECT_EQ(zone, u"Europe/Moscow");
  // Moscow kept UTC+3 all year in 2016.
  EXPECT_NEAR(Zoned(*first, u"TSZ")->GetAsUTCDateTime(), TDateTime(EncodeDate(2016, 6, 1) + EncodeTime(9, 0, 0, 0)), 1e-9);
  const TDateTime time = Zoned(*first, u"TMZ")->GetAsDateTime(zone);
  // Dropping the whole days leaves the time of day, so the check does not depend on which date the
  // zoned time carries.
  EXPECT_NEAR(std::fmod(Double(time), 1.0), Double(EncodeTime(10, 0, 0, 0)), 1e-9);
  EXPECT_EQ(zone, u"+05:30");
  EXPECT_FALSE(VarIsNull(Value(*first, u"TSZ"))) << "a zoned value reads as its text";

  // A NULL column still holds its object, which is null.
  const auto third = Row(2);
  ASSERT_NE(Zoned(*third, u"TSZ"), nullptr);
  EXPECT_TRUE(Zoned(*third, u"TSZ")->GetIsNull());
  EXPECT_TRUE(RecordSet->GetNull(Field(u"TSZ"), third->Rec));
  Variant nullValue;
  // This is called directly because Value() would stop at the null test and never reach it.
  RecordSet->GetFieldAsVariant(Field(u"TSZ"), third->Rec, nullValue);
  EXPECT_TRUE(VarIsNull(nullValue));

  // Making a value null empties the object; a copy within the store is a value of its own.
  const auto second = Row(1);
  // The source record comes first and the target second: row 2 had UTC and must now name Moscow.
  // If both records shared one object, the SetNull below would empty row 2 as well.
  RecordSet->CopyComplexField(first->Rec, second->Rec, Field(u"TSZ"));
  EXPECT_NE(Zoned(*second, u"TSZ"), Zoned(*first, u"TSZ"));
  EXPECT_EQ(Zoned(*second, u"TSZ")->GetTimeZone(), u"Europe/Moscow");
  RecordSet->SetNull(Field(u"TSZ"), first->Rec, true);
  EXPECT_TRUE(Zoned(*first, u"TSZ")->GetIsNull());
  EXPECT_FALSE(Zoned(*second, u"TSZ")->GetIsNull());
}

TEST_P(RecordSetFb4Test, ZonedValuesCompareByInstantThenZone) {
  SKIP_UNLESS_FB4();
  Open(false, true);
  const auto moscow = Row(0);  // 2016-06-01 09:00 UTC, in Europe/Moscow
  const auto utc = Row(1);     // the same instant, in UTC
  TFieldDesc* tsz = Field(u"TSZ");
  // The expected sign is read from the two zone numbers, so the test does not assume which zone
  // has the lower one.
  const Integer zoneOrder = Zoned(*moscow, u"TSZ")->GetTimeZoneID() < Zoned(*utc, u"TSZ")->GetTimeZoneID() ? -1 : 1;
  ASSERT_NE(zoneOrder, 0);
  EXPECT_EQ(RecordSet->CompareFields(moscow->Rec, utc->Rec, tsz, TCompareOptions(), false), zoneOrder);
  EXPECT_EQ(RecordSet->CompareFields(moscow->Rec, moscow->Rec, tsz, TCompareOptions(), false), 0);

  // A text names the zone it is in; a later instant sorts after.
  const String later = u"2016-06-01 10:00:00 UTC";
  const String same = u"2016-06-01 12:00:00 Europe/Moscow";
  // The result is the order of the text relative to the Moscow row: 1 means the text sorts after
  // it. The length is passed in characters.
  auto compareText = [&](const String& text) {
    return RecordSet->CompareFieldValue(const_cast<char16_t*>(text.c_str()), Word(text.Length()), dtWideString, tsz,
                                        moscow->Rec, TCompareOptions(), false);
  };
  const TFormatSettings saved = FormatSettings;
  // The settings must match the way the two texts are written. Both comparisons run before the
  // restore, and the expectations come after it, so a failure does not leave them changed.
  FormatSettings.ShortDateFormat = u"yyyy-mm-dd";
  FormatSettings.DateSeparator = u'-';
  FormatSettings.TimeSeparator = u':';
  const Integer laterOrder = compareText(later);
  const Integer sameOrder = compareText(same);
  FormatSettings = saved;
  // 10:00 UTC is one hour after the row's 09:00 UTC. Comparing the clock times, 10:00 against
  // 12:00, would give the opposite sign.
  EXPECT_EQ(laterOrder, 1);
  EXPECT_EQ(sameOrder, 0);
}

TEST_P(RecordSetFb4Test, ZonedColumnsAsPlainDateTimesAreLocal) {
  SKIP_UNLESS_FB4();
  Open(false, true);
  // The temporary row lives to the end of this statement, so its buffer is freed before the next
  // Open replaces the record set. The local time is taken from the zoned value because it depends
  // on the machine's time zone.
  const TDateTime local = Zoned(*Row(0), u"TSZ")->GetAsLocalDateTime();
  Open(false, false);
  EXPECT_EQ(Field(u"TSZ")->GetDataType(), dtDateTime);
  EXPECT_EQ(Field(u"TMZ")->GetDataType(), dtTime);
  const auto first = Row(0);
  EXPECT_NEAR(Double(Value(*first, u"TSZ").AsDateTime()), Double(local), 1e-9);
  const auto third = Row(2);
  EXPECT_TRUE(RecordSet->GetNull(Field(u"TSZ"), third->Rec));
}

TEST_P(RecordSetFb4Test, NamesLongerThanTheOutputAreaHoldComeWhole) {
  SKIP_UNLESS_FB4();
  // The three names have 41, 42 and 41 characters. They are upper case, so the server returns them
  // unchanged although the statements do not quote them.
  const String table = u"A_TABLE_NAME_LONGER_THAN_THIRTY_ONE_BYTES";
  const String column = u"A_COLUMN_NAME_LONGER_THAN_THIRTY_ONE_BYTES";
  const String alias = u"AN_ALIAS_LONGER_THAN_THIRTY_ONE_BYTES_TOO";
  Transaction.ExecuteImmediate(u"CREATE TABLE " + table + u" (" + column + u" INTEGER)");
  Transaction.CommitRetaining();
  OpenSQL(u"SELECT " + column + u", " + column + u" AS " + alias + u" FROM " + table);
  TFieldDesc* plain = RecordSet->GetFields()->GetItems(0);
  EXPECT_EQ(plain->GetName(), column);
  EXPECT_EQ(plain->GetActualName(), column);
  ASSERT_NE(static_cast<TNxFieldDesc*>(plain)->GetTableInfo(), nullptr);
  EXPECT_EQ(static_cast<TNxFieldDesc*>(plain)->GetTableInfo()->GetTableName(), table);
  EXPECT_EQ(RecordSet->GetFields()->GetItems(1)->GetName(), alias);

  // The plan comes through the statement interface, the table named in full.
  TGDSCommand command;
  command.SetConnection(&Connection);
  command.SetTransaction(&Transaction);
  command.SetSQL(u"SELECT * FROM " + table);
  command.Prepare();
  EXPECT_NE(command.GetPlan(false).find(table), String::npos) << command.GetPlan(false);
  EXPECT_FALSE(command.GetPlan(true).IsEmpty());
  command.Close();
  EXPECT_EQ(command.GetPlan(false), u"") << "no plan once the statement is gone";
}

TEST_P(RecordSetFb4Test, SessionSettingsOfTheParameterBlockReachTheServer) {
  SKIP_UNLESS_FB4();
  // SetUp left a transaction active, and it has to end before the connection is closed. The
  // parameter block is sent while connecting, so new settings need a fresh connection.
  Transaction.Commit();
  Connection.Disconnect();
  Connection.SetProp(piParams, String(u"session_time_zone=Europe/Berlin\nset_bind=int128 to varchar\n"
                                      u"decfloat_round=ceiling\ndecfloat_traps=Division_by_zero"));
  Connection.Connect(String());
  // OpenSQL and the base fixture work with an active transaction, as SetUp would have left it.
  Transaction.StartTransaction();
  // The DECFLOAT settings have no context variable: the server takes them with the rest.
  OpenSQL(u"SELECT RDB$GET_CONTEXT('SYSTEM', 'SESSION_TIMEZONE') AS Z, CAST(12 AS INT128) AS I FROM RDB$DATABASE");
  const auto row = Row(0);
  EXPECT_EQ(Value(*row, u"Z").AsString(), u"Europe/Berlin");
  EXPECT_TRUE(VarIsStr(Value(*row, u"I"))) << "the server sends INT128 as text under the bind setting";
  EXPECT_EQ(Trim(Value(*row, u"I").AsString()), u"12");
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordSetFb4Test, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
