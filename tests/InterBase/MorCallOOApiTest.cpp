// The object-oriented client API of the installed client: status objects per thread, the
// DECFLOAT and INT128 text conversions (Firebird 4 clients; "not supported" below them), the
// time-zone utilities of the binding, and a statement's interface and output metadata.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "ClientSession.h"
#include "ExceptionMessage.h"
#include "FbScratchDatabase.h"
#include "GDSConnectionSetup.h"
#include "MorCall.h"

namespace {

using fenwa::test::fbVersion;

// Takes the binding from the shared list, so the tests that use it work on one TOOApi and may find
// this thread's status object already used.
TOOApi& InstalledApi() {
  TOOApi* api = GDSList->GetGDS(u"libfbclient.so")->GetOOApi();
  EXPECT_NE(api, nullptr);
  return *api;
}

// Both conditions are needed: the build must include the Firebird 4 interface and the Firebird
// version must be at least 4. Otherwise the tests expect null or an exception.
bool Fb4Client() { return FENWA_FB4_INTERFACE && fbVersion() >= 4; }

TEST(OOApiStatusTest, EachThreadHasItsOwnStatusObject) {
  TOOApi& api = InstalledApi();
  Firebird::IStatus* mine = api.GetStatusIntf();
  const ISC_STATUS lost[] = {isc_arg_gds, isc_network_error, isc_arg_end};
  mine->setErrors2(3, lost);
  Firebird::IStatus* theirs = nullptr;
  // Starts as true so that the check below passes only if the thread really stored false.
  bool theirsInError = true;
  std::thread other([&] {
    // The state is read before GetStatusIntf, because that call clears the error and would hide
    // one leaking over from the first thread.
    theirsInError = api.InErrorState();
    theirs = api.GetStatusIntf();
  });
  // Both results are plain variables, so they may be read only after the join.
  other.join();
  EXPECT_FALSE(theirsInError);
  EXPECT_NE(theirs, mine);
  // The other thread's work left this thread's error alone.
  EXPECT_TRUE(api.InErrorState());
  EXPECT_THROW(api.CheckStatus(), EMorError);
  EXPECT_EQ(api.GetStatusIntf(), mine);
  // The request on the line before reinitialised the status, so the error that made CheckStatus
  // throw is gone.
  EXPECT_NO_THROW(api.CheckStatus());
}

TEST(OOApiTest, TimeZoneUtilitiesComeWithTheFirebird4Interface) {
  TTimeZoneUtils* utils = InstalledApi().GetTimeZoneUtils();
  if (!Fb4Client()) {
    EXPECT_EQ(utils, nullptr);
    return;
  }
  ASSERT_NE(utils, nullptr);
  // This client names zones itself: the probe zone has a name of its own.
  EXPECT_TRUE(utils->GetHasLocalTimeZone());
  // An offset zone's id is its offset in minutes plus 1439: 1769 - 1439 = 330 minutes, which is
  // +05:30.
  EXPECT_EQ(utils->TimeZoneIDToTimeZoneName(1769), u"+05:30");
  // An arbitrary marker: looking up a named region must leave the offset variable untouched, so
  // the same number is expected afterwards.
  Integer offset = 12345;
  const Word berlin = utils->TimeZoneNameToTimeZoneID(u"Europe/Berlin", offset);
  EXPECT_GT(berlin, LastOffsetTimeZoneID);
  EXPECT_EQ(offset, 12345);
  EXPECT_EQ(utils->TimeZoneIDToTimeZoneName(berlin), u"Europe/Berlin");
  EXPECT_THROW(utils->TimeZoneNameToTimeZoneID(u"Mars/Olympus", offset), EMorError);
}

TEST(OOApiConversionTest, Int128TextsAtTheBoundsAndScaled) {
  TOOApi& api = InstalledApi();
  std::array<Byte, 16> value{};
  if (!Fb4Client()) {
    EXPECT_EQ(MessageOf([&] { api.StrToInt128(0, "1", value.data()); }),
              u"INT128 is not supported: it needs the Firebird 4 interface, which this client library or build lacks");
    return;
  }
  struct Case {
    // The power of ten applied to the stored integer: with -4, "12345.6789" is stored as 123456789
    // and "-0.0001" as -1, so the sign and leading zeros must be rebuilt on the way back.
    Integer scale;
    const char* text;
  } const cases[] = {{0, "170141183460469231731687303715884105727"},
                     {0, "-170141183460469231731687303715884105728"},
                     {0, "0"},
                     {-4, "12345.6789"},
                     {-4, "-0.0001"}};
  for (const Case& c : cases) {
    api.StrToInt128(c.scale, c.text, value.data());
    EXPECT_EQ(api.Int128ToStr(value.data(), c.scale), std::string(c.text));
  }
  // Puts a known value in the buffer, so that the failing conversions below can be shown to leave
  // it unchanged.
  api.StrToInt128(0, "42", value.data());
  const auto before = value;
  // One text has a trailing letter, the other is 2^127, one above the largest INT128.
  for (const char* bad : {"12x", "170141183460469231731687303715884105728"}) {
    EXPECT_THROW(api.StrToInt128(0, bad, value.data()), EMorError) << bad;
    EXPECT_EQ(value, before);
  }
  // The failure stays pending on this thread until the next call starts afresh.
  EXPECT_TRUE(api.InErrorState());
  EXPECT_EQ(api.Int128ToStr(value.data(), 0), std::string("42"));
  EXPECT_FALSE(api.InErrorState());
}

TEST(OOApiConversionTest, DecFloatTextsWithSpecialValues) {
  TOOApi& api = InstalledApi();
  // Sixteen bytes hold either format: a DEC16 fills the first eight, a DEC34 all of them.
  std::array<Byte, 16> value{};
  if (!Fb4Client()) {
    EXPECT_THROW(api.SQLDecFloatToStr(value.data(), SQL_DEC16), Exception);
    return;
  }
  struct Case {
    Cardinal sqlType;
    const char* text;
  } const cases[] = {
      {SQL_DEC16, "1234567890123456"},
      {SQL_DEC16, "-1.5"},
      {SQL_DEC16, "Infinity"},
      {SQL_DEC16, "-Infinity"},
      {SQL_DEC16, "NaN"},
      {SQL_DEC16, "-0"},
      {SQL_DEC16, "1.000000000000000E+384"},
      {SQL_DEC34, "1234567890123456789012345678901234"},
      {SQL_DEC34, "-1E-6143"},
      {SQL_DEC34, "Infinity"},
      {SQL_DEC34, "NaN"},
  };
  for (const Case& c : cases) {
    api.StrToSQLDecFloat(c.sqlType, c.text, value.data());
    // The text must come back exactly, including the sign of "-0" and the trailing zeros of
    // "1.000000000000000E+384", which a comparison by numeric value would not notice.
    EXPECT_EQ(api.SQLDecFloatToStr(value.data(), c.sqlType), std::string(c.text));
  }
  EXPECT_THROW(api.StrToSQLDecFloat(SQL_DEC16, "1.5.5", value.data()), EMorError);
  // INT128 is a valid SQL type but no DECFLOAT, so the conversion must refuse it by its type.
  EXPECT_EQ(MessageOf([&] { api.SQLDecFloatToStr(value.data(), SQL_INT128); }), u"Unsupported SQL type");
}

class OOApiStatementTest : public fenwa::test::FbDatabaseTest {};

TEST_P(OOApiStatementTest, StatementInterfaceAndOutputMetadata) {
  if (IsSkipped()) return;
  TGDSConnection connection;
  SetUpConnection(connection, scratch());
  connection.Connect(u"");
  TGDS& gds = *connection.GetGDS();
  TOOApi* api = gds.GetOOApi();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->GetMessageMetadataIntf(nullptr), nullptr);
  // Statement interfaces need the version 4 API, so with an older client only the null case above
  // is checked.
  if (api->GetVersion() < ooVer4) {
    connection.Disconnect();
    return;
  }
  ISC_STATUS_ARRAY status{};
  auto* transaction = static_cast<TGDSTransaction*>(connection.GetInternalTransaction());
  transaction->StartTransaction();
  isc_stmt_handle statement = 0;
  gds.CheckStatus(gds.isc_dsql_alloc_statement2(status, connection.GetDatabaseHandleCell(), &statement), status);
  // Length 0 means that the text ends at its zero byte, and 3 is the SQL dialect. No output
  // descriptor is passed, as the columns are read from the metadata interface instead.
  gds.CheckStatus(gds.isc_dsql_prepare(status, transaction->GetTransactionHandleCell(), &statement, 0,
                                       "select 1 as A, cast('x' as varchar(5)) as B from rdb$database", 3, nullptr),
                  status);
  // Starts at a nonzero value so that the 0 expected below must have been written by the call.
  NativeInt result = -1;
  Firebird::IStatement* intf = api->GetStatementIntf(status, &statement, result);
  EXPECT_EQ(result, 0);
  ASSERT_NE(intf, nullptr);
  Firebird::IMessageMetadata* metadata = api->GetMessageMetadataIntf(intf);
  ASSERT_NE(metadata, nullptr);
  auto* table = mor_detail::Table(metadata);
  // Each call requests the status object afresh, which clears it, so the InErrorState check below
  // speaks for the last call only. Columns count from 0: A is 0 and B is 1.
  EXPECT_EQ(table->getCount(metadata, api->GetStatusIntf()), 2u);
  EXPECT_EQ(table->getType(metadata, api->GetStatusIntf(), 0), unsigned(SQL_LONG));
  EXPECT_STREQ(table->getAlias(metadata, api->GetStatusIntf(), 1), "B");
  EXPECT_FALSE(api->InErrorState());
  // Both interfaces are reference counted and belong to the caller, so they are released here,
  // while the statement and its attachment still exist.
  metadata->release();
  intf->release();
  // A handle that is no statement gives the client's failure and no interface.
  isc_stmt_handle none = 0;
  EXPECT_EQ(api->GetStatementIntf(status, &none, result), nullptr);
  EXPECT_NE(result, 0);
  // The statement is dropped before its transaction commits and the connection closes, since its
  // handle depends on the attachment.
  gds.isc_dsql_free_statement(status, &statement, DSQL_drop);
  transaction->Commit();
  connection.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Modes, OOApiStatementTest,
                         ::testing::Values(fenwa::test::FbMode::Remote, fenwa::test::FbMode::Embedded),
                         fenwa::test::fbModeName);

}  // namespace
