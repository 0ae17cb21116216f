// Zoned time values: null rules, writes through the installed client (Firebird 4; "not
// supported" below it), and named zones in server zone mode with a Firebird 4 server's offsets.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "ExceptionMessage.h"
#include "FbScratchDatabase.h"
#include "GDSConnectionSetup.h"
#include "MorClasses.h"

namespace {

using fenwa::test::fbVersion;

// Needs both a build with the interface and version 4 or later. The two tests below skip on
// opposite answers, so just one of them runs in a given setup.
bool Fb4Client() { return FENWA_FB4_INTERFACE && fbVersion() >= 4; }

// A value object holds a reference: Free drops it.
struct TZValue {
  // The destructor calls Free on this pointer, so do not copy a TZValue: both copies would free
  // the same object. Where a call needs the object itself, such as Assign, pass Value.
  explicit TZValue(Word dataType) : Value(new TMorTimeStampTZ(nullptr, dataType)) {}
  ~TZValue() { Value->Free(); }
  TMorTimeStampTZ* operator->() const { return Value; }
  TMorTimeStampTZ* Value;
};

// Starts from the process settings and fixes only the two separators and the short date format.
// The expected texts below would otherwise depend on the machine's locale.
TFormatSettings IsoSettings() {
  TFormatSettings fs = FormatSettings;
  fs.DateSeparator = u'-';
  fs.TimeSeparator = u':';
  fs.ShortDateFormat = u"yyyy-mm-dd";
  return fs;
}

// Format settings of the process for the text forms, put back afterwards.
class TimeStampTZTest : public ::testing::Test {
protected:
  // The old settings are saved before they are replaced. The value objects' text methods take no
  // settings argument, so these tests fix the global ones; the server zone tests pass theirs with
  // each call.
  void SetUp() override {
    Saved = FormatSettings;
    FormatSettings = IsoSettings();
  }
  void TearDown() override { FormatSettings = Saved; }
  TFormatSettings Saved;
};

// Follows a value from construction, where it is null and has no buffer, through AllocBuffer to a
// changed null state, for each of the four zoned types.
TEST_F(TimeStampTZTest, NewValuesAreNullAndBadTypesAreRefused) {
  // The constructor itself raises for an unknown type, so Free is not reached.
  EXPECT_EQ(MessageOf([] { TMorTimeStampTZ(nullptr, 106).Free(); }), u"TMorTimeStampTZ object. Unknown data type");
  for (Word dataType : {dtTimeTZEx, dtTimeStampTZEx, dtTimeTZ, dtTimeStampTZ}) {
    TZValue value(dataType);
    EXPECT_TRUE(value->GetIsNull());
    EXPECT_EQ(value->GetTZValue(), nullptr);
    EXPECT_EQ(value->GetAsString(), u"");
    // Filled beforehand, so the check below proves that reading a null value clears the zone and
    // does not just leave it alone.
    String zone = u"stale";
    EXPECT_EQ(value->GetAsDateTime(zone), 0);
    EXPECT_EQ(zone, u"");
    EXPECT_EQ(value->GetAsSQLTimeStampOffset(), NullSQLTimeStampOffset);
    EXPECT_EQ(value->GetTimeZoneID(), 0);
    value->AllocBuffer();
    ASSERT_NE(value->GetTZValue(), nullptr);
    // The two-byte offset sits last in the buffer: at byte 6 for a time, which gives 8 bytes, and
    // at byte 10 for a timestamp, which gives 12. The array of 12 zeros is long enough for both.
    const std::size_t size = dataType == dtTimeTZ || dataType == dtTimeTZEx ? 8 : 12;
    const std::array<Byte, 12> zeros{};
    EXPECT_EQ(std::memcmp(value->GetTZValue(), zeros.data(), size), 0);
    value->SetIsNull(false);
    EXPECT_FALSE(value->GetIsNull());
    value->SetIsNull(true);
    EXPECT_TRUE(value->GetIsNull());
  }
  TZValue value(dtTimeTZ);
  EXPECT_EQ(MessageOf([&] { value->SetDataType(106); }), u"Unknown data type");
  // A refused type must not be stored: the object keeps the one it had.
  EXPECT_EQ(value->GetDataType(), dtTimeTZ);
}

TEST_F(TimeStampTZTest, WithoutTheFirebird4InterfaceWritesRaise) {
  if (Fb4Client()) GTEST_SKIP() << "the installed client has the Firebird 4 interface";
  TZValue value(dtTimeStampTZ);
  EXPECT_EQ(MessageOf([&] { value->SetAsString(u"2023-06-01 12:00 +02:00"); }),
            u"TIME WITH TIME ZONE is not supported: it needs the Firebird 4 interface, which this client library or "
            u"build lacks");
  // The fields are year, month, day, hour, minute, second, fraction, then zone hours and zone
  // minutes, so this is noon at +02:00.
  EXPECT_THROW(value->SetAsSQLTimeStampOffset({2023, 6, 1, 12, 0, 0, 0, 2, 0}), Exception);
  EXPECT_THROW(value->SetAsLocalDateTime(45000.5), Exception);
  EXPECT_TRUE(value->GetIsNull());
  // Writing null has no zoned moment to encode, so an empty text and a null timestamp are accepted
  // even here, where the writes above raise.
  value->SetAsString(u"");
  value->SetAsSQLTimeStamp(NullSQLTimeStamp, u"+02:00");
  EXPECT_EQ(value->GetAsString(), u"");
}

// Covers the conversions that need the client library: text and zone round trips first, then UTC
// and offset records, failed writes, Assign and the ways to become null.
TEST_F(TimeStampTZTest, ClientZonesTextsRecordsAndNulls) {
  if (!Fb4Client()) GTEST_SKIP() << "needs a Firebird 4 client";
  struct Case {
    Word dataType;
    // Each text is already in the form GetAsString returns, with seconds and four fraction digits,
    // so one string serves as both input and expected output.
    const char* text;
    const char* zone;
  } const cases[] = {
      {dtTimeStampTZ, "2023-06-01 14:05:09.0500 Europe/Berlin", "Europe/Berlin"},
      {dtTimeStampTZ, "2023-01-15 08:00:00.1234 -03:30", "-03:30"},
      {dtTimeStampTZEx, "1950-07-01 12:00:00.0000 America/Sao_Paulo", "America/Sao_Paulo"},
      {dtTimeTZ, "10:20:30.5000 Europe/Berlin", "Europe/Berlin"},
      {dtTimeTZEx, "23:59:59.9999 +05:30", "+05:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TZValue value(c.dataType);
    value->SetAsString(String(c.text));
    EXPECT_EQ(value->GetAsString(), String(c.text));
    EXPECT_EQ(value->GetTimeZone(), String(c.zone));
    // Reads in machine-local time drop the cached zone; it is read from the value again.
    value->GetAsLocalDateTime();
    EXPECT_EQ(value->GetTimeZone(), String(c.zone));
  }

  TZValue value(dtTimeStampTZ);
  value->SetAsString(u"2023-06-01 12:00 Europe/Berlin");
  // Berlin is at +02:00 in June, so 12:00 there is 10:00 UTC, or 10/24 of a day. The tolerance of
  // 1e-9 day is just under 0.1 millisecond and absorbs floating-point rounding.
  EXPECT_NEAR(value->GetAsUTCDateTime(), EncodeDate(2023, 6, 1) + 10.0 / 24, 1e-9);
  const TSQLTimeStampOffset summer = value->GetAsSQLTimeStampOffset();
  EXPECT_EQ(summer.TimeZoneHour, 2);
  EXPECT_EQ(summer.TimeZoneMinute, 0);
  // A failed write keeps the value.
  EXPECT_THROW(value->SetAsString(u"2023-06-01 12:00 Mars/Olympus"), EMorError);
  EXPECT_EQ(MessageOf([&] { value->SetAsString(u"noon in Berlin"); }), u"\"noon in Berlin\" is not a valid time with time zone");
  // The first successful write is still there after both refusals, now shown in full form: the
  // missing seconds and fraction read back as zeros.
  EXPECT_EQ(value->GetAsString(), u"2023-06-01 12:00:00.0000 Europe/Berlin");

  // Offsets of less than an hour west of UTC keep their sign both ways.
  value->SetAsSQLTimeStampOffset({2023, 6, 1, 12, 0, 0, 0, 0, -30});
  EXPECT_EQ(value->GetAsString(), u"2023-06-01 12:00:00.0000 -00:30");
  const TSQLTimeStampOffset west = value->GetAsSQLTimeStampOffset();
  EXPECT_EQ(west.TimeZoneHour, 0);
  // With zero hours there is no sign on the hour, so the minutes must carry it. Noon at -00:30 is
  // 12:30 UTC, hence the 12.5/24 below.
  EXPECT_EQ(west.TimeZoneMinute, -30);
  EXPECT_NEAR(value->GetAsUTCDateTime(), EncodeDate(2023, 6, 1) + 12.5 / 24, 1e-9);

  TZValue copy(dtTimeTZ);
  // Assign takes over the source's type as well as its value: the target was made as a time and
  // becomes a timestamp.
  copy->Assign(value.Value);
  EXPECT_EQ(copy->GetDataType(), dtTimeStampTZ);
  EXPECT_EQ(copy->GetAsString(), u"2023-06-01 12:00:00.0000 -00:30");
  TZValue null(dtTimeStampTZ);
  copy->Assign(null.Value);
  // Assigning from a null value does not make the target null. Writing an empty text does, as the
  // last lines show.
  EXPECT_FALSE(copy->GetIsNull());

  // A null timestamp makes the value null even when a zone is given with it.
  value->SetAsSQLTimeStamp(NullSQLTimeStamp, u"Europe/Berlin");
  EXPECT_TRUE(value->GetIsNull());
  copy->SetAsString(u"");
  EXPECT_TRUE(copy->GetIsNull());
}

// Server zone mode against the scratch database's server: the connection prepares the
// utilities (zone list, lookups) and each named zone's offset comes from the server.
class ServerZoneConnectionTest : public fenwa::test::FbDatabaseTest {};

TEST_P(ServerZoneConnectionTest, NamedZonesTakeTheServersOffsetsWhileAConnectionServesThem) {
  if (IsSkipped()) return;
  if (fbVersion() < 4) GTEST_SKIP() << "needs a Firebird 4 server";
  // The utilities outlive the connections that serve them.
  TTimeZoneUtils utils(GDSList->GetGDS(String())->GetOOApi(), false);
  // Declared after utils because locals are destroyed in reverse order, so the connection goes
  // first.
  TGDSConnection connection;
  SetUpConnection(connection, scratch());
  connection.Connect(u"");
  ASSERT_TRUE(connection.IsFB4Server());
  // The utilities were built on the library entry with the empty name; the connection has to use
  // that same entry.
  ASSERT_EQ(connection.GetGDS(), GDSList->GetGDS(String()));
  // Loads the zone names and registers this connection as the one that answers offset lookups; the
  // next checks cover both effects.
  connection.PrepareTimeZones(&utils);
  ASSERT_TRUE(utils.GetTimeZoneNamesInitialized());
  EXPECT_EQ(utils.GetConnectionForTimeZone(), &connection);
  // Only a lower bound, because the number of zones depends on the server's time zone data.
  EXPECT_GT(utils.GetTimeZoneNamesList()->GetCount(), 400);
  Integer unknown = 0;
  const Word berlin = utils.TimeZoneNameToTimeZoneID(u"Europe/Berlin", unknown);
  // A region name has no single offset, since it changes with the date, so the call reports the
  // unknown marker. The variable starts at 0 to show that the call really wrote it.
  EXPECT_EQ(unknown, UnknownZoneOffset);
  EXPECT_EQ(utils.TimeZoneIDToTimeZoneName(berlin), u"Europe/Berlin");

  const TFormatSettings fs = IsoSettings();
  struct Case {
    const char* text;
    TDateTime utc;
    // Minutes east of UTC. Berlin has 120 in June and 60 in January, so 12:00 there is 10:00 and
    // 11:00 UTC.
    SmallInt offset;
    const char* shown;
  } const cases[] = {
      {"2023-06-01 12:00 Europe/Berlin", EncodeDate(2023, 6, 1) + 10.0 / 24, 120, "2023-06-01 12:00:00.0000 Europe/Berlin"},
      {"2023-01-15 12:00 Europe/Berlin", EncodeDate(2023, 1, 15) + 11.0 / 24, 60, "2023-01-15 12:00:00.0000 Europe/Berlin"},
      // Moscow kept +04:00 from 2011 to 2014.
      {"2012-06-01 12:00 Europe/Moscow", EncodeDate(2012, 6, 1) + 8.0 / 24, 240, "2012-06-01 12:00:00.0000 Europe/Moscow"},
      {"2016-06-01 12:00 Europe/Moscow", EncodeDate(2016, 6, 1) + 9.0 / 24, 180, "2016-06-01 12:00:00.0000 Europe/Moscow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<Byte, TimeStampTZSize> buffer{};
    utils.SetAsString(buffer.data(), String(c.text), false, fs);
    EXPECT_NEAR(utils.GetAsUTCDateTime(buffer.data(), false), c.utc, 1e-9);
    SmallInt offset;
    // The offset is the last two bytes of the 12-byte value, after 8 bytes of date and time and 2
    // of zone id. memcpy reads it without relying on the byte buffer's alignment.
    std::memcpy(&offset, buffer.data() + 10, sizeof(offset));
    EXPECT_EQ(offset, c.offset);
    String zone;
    EXPECT_EQ(utils.GetAsString(buffer.data(), zone, false, fs), String(c.shown));
  }
  // A later connection serves the lookups; the earlier one's going leaves it in place.
  auto later = std::make_unique<TGDSConnection>();
  SetUpConnection(*later, scratch());
  later->Connect(u"");
  later->PrepareTimeZones(&utils);
  // The connection prepared last takes over the lookups.
  EXPECT_EQ(utils.GetConnectionForTimeZone(), later.get());
  connection.Disconnect();
  EXPECT_EQ(utils.GetConnectionForTimeZone(), later.get());
  later.reset();
  // When the serving connection goes, the slot becomes empty; it does not fall back to an earlier
  // connection.
  EXPECT_EQ(utils.GetConnectionForTimeZone(), nullptr);
  std::array<Byte, TimeStampTZSize> buffer{};
  // The loop above converted this very text, yet it now raises: a named zone still needs a serving
  // connection.
  EXPECT_EQ(MessageOf([&] { utils.SetAsString(buffer.data(), u"2023-06-01 12:00 Europe/Berlin", false, fs); }),
            u"The offset of time zone \"Europe/Berlin\" needs a connection to a Firebird 4 server, and there is none");
}

// A fetched column: its type without the null flag and its bytes.
struct TColumn {
  short Type;
  // Two bytes longer than the column's declared length, to leave room for the length prefix of a
  // VARCHAR.
  std::vector<Byte> Data;
};

// One row of `sql`, run with the connection's internal transaction; every "?" of it gets the
// same zoned value of that type and size.
std::vector<TColumn> SelectRow(TGDSConnection& connection, const char* sql, short paramType, const Byte* param,
                               short paramLength) {
  TGDS& gds = *connection.GetGDS();
  auto* transaction = static_cast<TGDSTransaction*>(connection.GetInternalTransaction());
  // Starts the transaction only if it is idle, but the end of the function commits it in either
  // case, so callers must not keep uncommitted work in it.
  if (!transaction->GetInTransaction()) transaction->StartTransaction();
  ISC_STATUS_ARRAY status{};
  isc_stmt_handle statement = 0;
  gds.CheckStatus(gds.isc_dsql_alloc_statement2(status, connection.GetDatabaseHandleCell(), &statement), status);
  auto area = [](short n) {
    // XSQLDA ends in a variable number of entries, so its size comes from the macro. Allocating
    // max_align_t units gives suitable alignment, and the extra unit covers the division's
    // remainder. The returned block owns the memory and must outlive the pointers cast from it.
    auto block = std::make_unique<std::max_align_t[]>(XSQLDA_LENGTH(n) / sizeof(std::max_align_t) + 1);
    auto* da = reinterpret_cast<XSQLDA*>(block.get());
    std::memset(da, 0, XSQLDA_LENGTH(n));
    da->version = SQLDA_VERSION1;
    // Capacity for four columns or parameters; the queries here have two of each. Prepare and
    // describe report the real number in sqld, so a wider query needs a larger area.
    da->sqln = n;
    return block;
  };
  auto outBlock = area(4);
  auto inBlock = area(4);
  auto* out = reinterpret_cast<XSQLDA*>(outBlock.get());
  auto* in = reinterpret_cast<XSQLDA*>(inBlock.get());
  // Length 0 means that the text is null-terminated, and 3 is the SQL dialect. The call also
  // describes the result columns into out.
  gds.CheckStatus(gds.isc_dsql_prepare(status, transaction->GetTransactionHandleCell(), &statement, 0, sql, 3, out), status);
  gds.CheckStatus(gds.isc_dsql_describe_bind(status, &statement, SQLDA_VERSION1, in), status);
  std::vector<Byte> paramCopy(param, param + paramLength);
  short notNull = 0;
  for (short i = 0; i < in->sqld; ++i) {
    // The low bit of an SQL type says that a null indicator is present. It points to notNull,
    // which is 0, so the server takes the value as given. This replaces the type that describe
    // reported.
    in->sqlvar[i].sqltype = static_cast<short>(paramType | 1);
    in->sqlvar[i].sqllen = paramLength;
    in->sqlvar[i].sqldata = reinterpret_cast<ISC_SCHAR*>(paramCopy.data());
    in->sqlvar[i].sqlind = &notNull;
  }
  std::vector<std::vector<Byte>> buffers(out->sqld);
  std::vector<short> nulls(out->sqld);
  for (short i = 0; i < out->sqld; ++i) {
    // sqllen of a VARCHAR leaves out its two-byte length prefix, so without the extra bytes a
    // full-length text would overrun the buffer.
    buffers[i].assign(std::size_t(out->sqlvar[i].sqllen) + 2, 0);
    out->sqlvar[i].sqldata = reinterpret_cast<ISC_SCHAR*>(buffers[i].data());
    out->sqlvar[i].sqlind = &nulls[i];
  }
  gds.CheckStatus(gds.isc_dsql_execute(status, transaction->GetTransactionHandleCell(), &statement, SQLDA_VERSION1,
                                       in->sqld > 0 ? in : nullptr),
                  status);
  gds.CheckStatus(gds.isc_dsql_fetch(status, &statement, SQLDA_VERSION1, out), status);
  std::vector<TColumn> row;
  // Clearing the low bit lets callers compare the type directly with constants such as
  // SQL_TIME_TZ.
  for (short i = 0; i < out->sqld; ++i) row.push_back({static_cast<short>(out->sqlvar[i].sqltype & ~1), buffers[i]});
  gds.isc_dsql_free_statement(status, &statement, DSQL_drop);
  transaction->Commit();
  return row;
}

// Reads the two-byte length first and then that many bytes. The buffer is larger than the text, so
// its size cannot serve as the length.
String VaryingText(const TColumn& column) {
  Word length;
  std::memcpy(&length, column.Data.data(), sizeof(length));
  return String(std::string(reinterpret_cast<const char*>(column.Data.data() + 2), length));
}

// Runs the same cases twice on one connection. The plain form must come first, because
// PrepareTimeZones changes the column types the server returns from then on.
TEST_P(ServerZoneConnectionTest, ZonedValuesRoundTripAsParametersInThePlainAndTheExtendedForm) {
  if (IsSkipped()) return;
  if (fbVersion() < 4) GTEST_SKIP() << "needs a Firebird 4 server";
  TTimeZoneUtils server(GDSList->GetGDS(String())->GetOOApi(), false);
  TGDSConnection connection;
  SetUpConnection(connection, scratch());
  connection.Connect(u"");
  TTimeZoneUtils* client = connection.GetGDS()->GetOOApi()->GetTimeZoneUtils();
  ASSERT_NE(client, nullptr);
  const TFormatSettings fs = IsoSettings();
  struct Case {
    bool isTime;
    const char* text;
    // Expected offset in minutes: -03:30 is -210. On 26 March 2023 Berlin's clocks went from 02:00
    // to 03:00, so 03:30 is already at 120. A Berlin time without a date gets the winter offset,
    // 60.
    SmallInt offset;
  } const cases[] = {
      {false, "2023-06-01 12:00:00.0000 Europe/Berlin", 120},
      {false, "2023-03-26 03:30:00.0000 Europe/Berlin", 120},
      {false, "2012-06-01 12:00:00.0000 Europe/Moscow", 240},
      {false, "2023-01-15 08:00:00.1234 -03:30", -210},
      {false, "2023-01-15 08:00:00.0000 -00:30", -30},
      {true, "10:20:30.5000 +05:30", 330},
      {true, "23:59:59.9999 -03:00", -180},
      {true, "10:20:30.5000 Europe/Berlin", 60},
  };
  // The first column returns the value in binary and the second as text made by the server, so
  // encoding and decoding are checked separately. Both markers receive the same parameter.
  auto sqlOf = [](bool isTime) {
    return isTime ? "select cast(? as time with time zone), cast(cast(? as time with time zone) as varchar(60)) "
                    "from rdb$database"
                  : "select cast(? as timestamp with time zone), cast(cast(? as timestamp with time zone) as "
                    "varchar(60)) from rdb$database";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<Byte, TimeStampTZSize> buffer{};
    client->SetAsString(buffer.data(), String(c.text), c.isTime, fs);
    const short type = c.isTime ? SQL_TIME_TZ : SQL_TIMESTAMP_TZ;
    const short size = static_cast<short>(c.isTime ? TimeTZSize : TimeStampTZSize);
    const std::vector<TColumn> row = SelectRow(connection, sqlOf(c.isTime), type, buffer.data(), size);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0].Type, type);
    EXPECT_EQ(VaryingText(row[1]), String(c.text));
    String zone;
    EXPECT_EQ(client->GetAsString(row[0].Data.data(), zone, c.isTime, fs), String(c.text));
    const TSQLTimeStampOffset record = client->GetAsSQLTimeStampOffset(row[0].Data.data(), c.isTime);
    // Joins hours and minutes into one signed number, giving the minutes the sign of the expected
    // offset: -3 hours and 30 minutes become -180 - 30 = -210, and for -00:30 the result is -30.
    EXPECT_EQ(record.TimeZoneHour * 60 + (c.offset < 0 ? -std::abs(record.TimeZoneMinute) : record.TimeZoneMinute),
              c.offset);
  }

  // Under the extended bind the server adds each value's offset, which server zone mode reads.
  connection.PrepareTimeZones(&server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<Byte, TimeStampTZSize> buffer{};
    client->SetAsString(buffer.data(), String(c.text), c.isTime, fs);
    // Parameters still go out under the plain type; only the returned column changes to the
    // extended one.
    const short type = c.isTime ? SQL_TIME_TZ : SQL_TIMESTAMP_TZ;
    const std::vector<TColumn> row = SelectRow(connection, sqlOf(c.isTime), type, buffer.data(),
                                               static_cast<short>(c.isTime ? TimeTZSize : TimeStampTZSize));
    EXPECT_EQ(row[0].Type, c.isTime ? SQL_TIME_TZ_EX : SQL_TIMESTAMP_TZ_EX);
    SmallInt offset;
    // A time holds 4 bytes of time and 2 of zone id before the offset, a timestamp 8 and 2, hence
    // positions 6 and 10.
    std::memcpy(&offset, row[0].Data.data() + (c.isTime ? 6 : 10), sizeof(offset));
    EXPECT_EQ(offset, c.offset);
    String zone;
    EXPECT_EQ(server.GetAsString(row[0].Data.data(), zone, c.isTime, fs), String(c.text));
    // Written in server zone mode, the value reaches the server as the same moment and zone.
    std::array<Byte, TimeStampTZSize> written{};
    server.SetAsString(written.data(), String(c.text), c.isTime, fs);
    const std::vector<TColumn> back = SelectRow(connection, sqlOf(c.isTime), type, written.data(),
                                                static_cast<short>(c.isTime ? TimeTZSize : TimeStampTZSize));
    // Compares the server's own text, so a mistake in writing cannot be hidden by a matching one
    // in reading.
    EXPECT_EQ(VaryingText(back[1]), String(c.text));
  }
  connection.Disconnect();
}

// Runs each test of the suite once per mode, with the mode's name as the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Modes, ServerZoneConnectionTest,
                         ::testing::Values(fenwa::test::FbMode::Remote, fenwa::test::FbMode::Embedded),
                         fenwa::test::fbModeName);

}  // namespace
