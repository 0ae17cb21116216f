// The client binding: version texts, loading the installed client and clients that lack entry
// points, and the unload notifications.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "ClientSession.h"
#include "FbScratchDatabase.h"
#include "MorCall.h"
#include "MorConsts.h"

namespace {

// A version text as the client writes it into its 64-byte buffer: the text, then zero bytes.
String VersionBuffer(const char* text) {
  // The zero padding matters: "li-v2.5.9.27139 firebird 2.5" has 28 characters, so 36 zeros follow
  // it, and none of them may end up in the parsed version string or its last number.
  String s(text);
  s.resize(64, u'\0');
  return s;
}

// Together with Minor1 this answers as a 7.1 client's version calls would; the raw version is
// major * 10000 + minor * 1000, here 71000.
int Major7() { return 7; }
int Minor1() { return 1; }
// ADD_FAILURE records the failure without leaving the test, so the remaining checks of the case
// still run; the 0 only satisfies the signature.
int NotAsked() {
  ADD_FAILURE() << "a Firebird client's version comes from its version text";
  return 0;
}

// One text and what must be read from it. versionStr and versionRaw state the client's version,
// which for Firebird stands after the word "firebird" and otherwise comes from the version calls.
struct VersionCase {
  const char* text;
  bool isFirebird;
  const char* platformCode;
  Char distribution;
  const char* versionStr;
  Int64 versionRaw;
  // The dotted groups that follow the distribution letter, 0 where the text has none. They are
  // separate from versionRaw: the installed Firebird 3 client has groups 6 and 3 but raw version
  // 30000.
  Integer major, minor, minorMinor, build;
};

TEST(ClientVersionTest, ParsesFirebirdAndInterBaseTexts) {
  const VersionCase cases[] = {
      {"li-v2.5.9.27139 firebird 2.5", true, "li", u'v', "2.5", 25000, 2, 5, 9, 27139},
      {"li-v3.0.7.33374 firebird 3.0", true, "li", u'v', "3.0", 30000, 3, 0, 7, 33374},
      {"li-v4.0.2.2816 firebird 4.0", true, "li", u'v', "4.0", 40000, 4, 0, 2, 2816},
      // InterBase: no "firebird"; the version comes from the major and minor calls.
      {"wi-v7.1.0.131", false, "wi", u'v', "7.1", 71000, 7, 1, 0, 131},
      // A quote ends the digit groups.
      {"wi-v7.1'5.6", false, "wi", u'v', "7.1", 71000, 7, 1, 0, 0},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A Firebird text is paired with NotAsked for both calls, so the case fails if the parser
    // consults them instead of the text.
    const TClientVersion v = TGDS::GetClientVersion(VersionBuffer(c.text), c.isFirebird ? NotAsked : Major7,
                                                    c.isFirebird ? NotAsked : Minor1);
    EXPECT_EQ(v.IsFirebird, c.isFirebird);
    EXPECT_EQ(v.PlatformCode, String(c.platformCode));
    EXPECT_EQ(v.Distribution, c.distribution);
    EXPECT_EQ(v.VersionStr, String(c.versionStr));
    EXPECT_EQ(v.Version.Raw(), c.versionRaw);
    EXPECT_EQ(v.Major, c.major);
    EXPECT_EQ(v.Minor, c.minor);
    EXPECT_EQ(v.MinorMinor, c.minorMinor);
    EXPECT_EQ(v.Build, c.build);
  }
}

// These texts are cut off at successive points and carry no zero padding, so the parser must not
// read past the end of a string.
TEST(ClientVersionTest, ShortAndEmptyTextsGiveEmptyGroups) {
  for (const char* text : {"", "li", "li-v", "li-v3"}) {
    SCOPED_TRACE(text);
    const TClientVersion v = TGDS::GetClientVersion(String(text), Major7, Minor1);
    EXPECT_FALSE(v.IsFirebird);
    // Without the word "firebird" the version calls decide, even for "li-v3": the result is 71000
    // and not 30000.
    EXPECT_EQ(v.Version.Raw(), 71000);
  }
}

// What the installed client of each Firebird version reports.
struct InstalledClient {
  // The key of the row, matched against the Firebird version the tests run with.
  int major;
  const char* versionStr;
  int versionRaw;
  TOOApiVersion ooApi;
};

TEST(ClientBindingTest, InstalledClientIsThreadSafeFirebirdWithItsVersionsApi) {
  // Firebird 3 exports the master interface but not fb_get_statement_interface; Firebird 4 both.
  static constexpr InstalledClient kClients[] = {{3, "3.0", 30000, ooVer3}, {4, "4.0", 40000, ooVer4}};
  const int major = fenwa::test::fbVersion();
  const auto* expected = std::find_if(std::begin(kClients), std::end(kClients),
                                      [&](const InstalledClient& c) { return c.major == major; });
  // A Firebird version without a row ends the test here, before the end pointer is dereferenced
  // below. Supporting another version means adding its row to kClients.
  ASSERT_NE(expected, std::end(kClients)) << "no expectations for Firebird " << major;
  TGDS* gds = GDSList->GetGDS(u"");
  ASSERT_NE(gds, nullptr);
  const TClientVersion& v = gds->GetClientVersion();
  EXPECT_TRUE(v.IsFirebird);
  EXPECT_EQ(v.VersionStr, String(expected->versionStr));
  EXPECT_EQ(v.Version.Raw(), expected->versionRaw);
  // Its digit groups number it as the InterBase 6 line does ("LI-V6.3.x.y Firebird 3.0").
  EXPECT_EQ(v.PlatformCode, String("li"));
  EXPECT_EQ(v.Major, 6);
  EXPECT_EQ(v.Minor, 3);
  EXPECT_TRUE(gds->GetIsClientLibraryThreadSafe());
  EXPECT_EQ(gds->GetOOApiVersion(), expected->ooApi);
  ASSERT_NE(gds->GetOOApi(), nullptr);
  EXPECT_NE(gds->GetOOApi()->GetMasterIntf(), nullptr);
  EXPECT_EQ(gds->GetGDSDLL(), String("libfbclient.so"));
}

TEST(ClientBindingTest, FindsBindingsByNameIgnoringCaseAndBlanks) {
  // GetGDS comes first because FindGDS only looks up: without a binding in the list it returns
  // null. Comparing pointers then shows that the other spellings reach the same binding and not a
  // second one.
  TGDS* gds = GDSList->GetGDS(u"libfbclient.so");
  EXPECT_EQ(GDSList->FindGDS(u"LIBFBCLIENT.SO "), gds);
  EXPECT_EQ(GDSList->FindGDS(u""), GDSList->GetGDS(u""));
  EXPECT_EQ(GDSList->GetGDS(u" libfbclient.so"), gds);
}

TEST(ClientBindingTest, AGivenNameThatDoesNotLoadRaisesWithTheNameAndAddsNothing) {
  EXPECT_EQ(MessageOf([] { GDSList->GetGDS(u"libfenwa-no-such-client.so"); }),
            String("Cannot load client library: libfenwa-no-such-client.so"));
  // The failed load must leave no entry behind, or a later lookup would return a binding without a
  // library.
  EXPECT_EQ(GDSList->FindGDS(u"libfenwa-no-such-client.so"), nullptr);
}

// fb_get_statement_interface came with Firebird 4: the binding raises when a Firebird 3 client
// lacks it and passes the call on to a client that has it.
TEST(ClientBindingTest, AnEntryPointTheClientLacksRaisesOnlyWhenCalled) {
  TGDS* gds = GDSList->GetGDS(u"");
  ISC_STATUS_ARRAY status{};
  void* statement = nullptr;
  // Zero is no valid statement handle, so a client that has the entry point reports an error of
  // its own, which tells a forwarded call from a missing one.
  isc_stmt_handle handle = 0;
  const String message = MessageOf([&] { gds->fb_get_statement_interface(status, &statement, &handle); });
  if (fenwa::test::fbVersion() < 4) {
    EXPECT_EQ(message, String(SGDSNotLinked));
  } else {
    // The client's refusal arrives in the status vector and not as an exception. Element 0 holds
    // the argument tag and element 1 the error code.
    EXPECT_EQ(message, String(u"no exception"));
    constexpr ISC_STATUS kBadStatementHandle = 335544485;  // isc_bad_stmt_handle
    EXPECT_EQ(status[1], kBadStatementHandle);
    EXPECT_EQ(statement, nullptr);
  }
}

TEST(ClientBindingTest, Version5ClientIsNotThreadSafeAndItsMissingCallsRaise) {
  // Constructed directly and not through GDSList, so this test owns the binding and the shared
  // list is left as it was.
  std::unique_ptr<TGDS> gds(new TGDS(FENWA_FAKE_CLIENT_V5));
  EXPECT_EQ(gds->GetClientVersion().Version.Raw(), 50000);
  EXPECT_EQ(gds->GetClientVersion().VersionStr, String("5"));
  EXPECT_FALSE(gds->GetClientVersion().IsFirebird);
  EXPECT_FALSE(gds->GetIsClientLibraryThreadSafe());
  EXPECT_EQ(gds->GetOOApiVersion(), ooNotSupported);
  // The one call it has is bound.
  ISC_STATUS_ARRAY status{};
  EXPECT_EQ(gds->isc_sqlcode(status), -999);

  // These arguments only have to satisfy the signatures, since the binding raises before any
  // client code could use them.
  ISC_DATE date = 0;
  tm parts{};
  isc_db_handle db = 0;
  EXPECT_EQ(MessageOf([&] { gds->isc_decode_sql_date(&date, &parts); }), String(SGDSNotLinked));
  EXPECT_EQ(MessageOf([&] { gds->isc_attach_database(status, 0, "x", &db, 0, nullptr); }), String(SGDSNotLinked));
  EXPECT_EQ(MessageOf([&] { gds->isc_event_block(nullptr, nullptr, 1, "event"); }), String(SGDSNotLinked));
  // Cancelling says what is missing instead of freeing a statement with a database handle.
  EXPECT_EQ(MessageOf([&] { gds->fb_cancel_operation(status, &db, CANCEL_OPTION); }), String(SCancelNotSupported));
}

TEST(ClientBindingTest, InterBase71ClientUsesItsVersionCallsAndTheVersion2ArrayCalls) {
  std::unique_ptr<TGDS> gds(new TGDS(FENWA_FAKE_CLIENT_IB71));
  const TClientVersion& v = gds->GetClientVersion();
  EXPECT_FALSE(v.IsFirebird);
  EXPECT_EQ(v.VersionStr, String("7.1"));
  EXPECT_EQ(v.Version.Raw(), 71000);
  EXPECT_EQ(v.PlatformCode, String("wi"));
  EXPECT_EQ(v.Build, 131);
  // Having a later version than the version 5 client does not help: 7.1 is still expected to count
  // as not thread-safe.
  EXPECT_FALSE(gds->GetIsClientLibraryThreadSafe());
  // Its master interface is nil: no object-oriented API.
  EXPECT_EQ(gds->GetOOApiVersion(), ooNotSupported);
  ISC_STATUS_ARRAY status{};
  EXPECT_EQ(gds->isc_array_gen_sdl(status, nullptr, nullptr, nullptr, nullptr), 72);
}

// Counts in two different steps so that the total names the method that ran: 1 for Notify, 100 for
// NotifyToo, 101 for both.
class NotifiedObject : public TObject {
  PL_CLASS(NotifiedObject, TObject)
public:
  void Notify() { ++Count; }
  void NotifyToo() { Count += 100; }
  int Count = 0;
};

TEST(ClientBindingTest, AnObjectRegisteredTwiceIsNotifiedOnceWhenTheBindingGoes) {
  // The objects are declared outside the block so that they outlive the binding, which calls their
  // methods while it is being destroyed.
  NotifiedObject twice;
  NotifiedObject removed;
  NotifiedObject once;
  {
    std::unique_ptr<TGDS> gds(new TGDS(FENWA_FAKE_CLIENT_V5));
    gds->RegisterNotification(TGDS::TNotification::Bind(&twice, &NotifiedObject::Notify));
    gds->RegisterNotification(TGDS::TNotification::Bind(&twice, &NotifiedObject::NotifyToo));
    gds->RegisterNotification(TGDS::TNotification::Bind(&removed, &NotifiedObject::Notify));
    gds->RegisterNotification(TGDS::TNotification::Bind(&once, &NotifiedObject::Notify));
    // Unregistering goes by the object, whatever its method.
    gds->UnRegisterNotification(TGDS::TNotification::Bind(&removed, &NotifiedObject::NotifyToo));
    // The object is already gone from the list, so this second removal must do nothing.
    gds->UnRegisterNotification(TGDS::TNotification::Bind(&removed, &NotifiedObject::NotifyToo));
  }
  // A total of 1 means that the first registration was kept and the second, although it names
  // another method, was ignored.
  EXPECT_EQ(twice.Count, 1);
  EXPECT_EQ(removed.Count, 0);
  EXPECT_EQ(once.Count, 1);
}

TEST(OOApiTest, StatusObjectIsMadeOnRequestAndReinitialisedOnEachRequest) {
  std::unique_ptr<TGDS> gds(new TGDS(u"libfbclient.so"));
  TOOApi* api = gds->GetOOApi();
  ASSERT_NE(api, nullptr);
  // No status object has been requested yet, so the queries must cope with its absence: no error,
  // code 0 and a null vector.
  EXPECT_FALSE(api->InErrorState());
  EXPECT_EQ(api->GetErrorCode(), 0);
  EXPECT_EQ(api->GetStatusVector(), nullptr);

  Firebird::IStatus* status = api->GetStatusIntf();
  ASSERT_NE(status, nullptr);
  // A minimal status vector: the tag, the code and the end mark, hence the length 3 passed to
  // setErrors2.
  const ISC_STATUS lost[] = {isc_arg_gds, isc_network_error, isc_arg_end};
  status->setErrors2(3, lost);
  EXPECT_TRUE(api->InErrorState());
  EXPECT_EQ(api->GetStatusVector()[1], isc_network_error);
  EXPECT_EQ(api->GetErrorCode(), -902);
  EXPECT_EQ(api->GetErrorCode(status), -902);

  // Requesting the status object clears it but keeps its address. Code that needs an error must
  // therefore read it before the next GetStatusIntf.
  EXPECT_EQ(api->GetStatusIntf(), status);
  EXPECT_FALSE(api->InErrorState());
  EXPECT_EQ(api->GetErrorCode(), 0);
  EXPECT_NE(api->GetUtilIntf(), nullptr);
}

TEST(OOApiTest, AnAccessObjectWithoutLibraryHasNothingToRead) {
  TOOApi api;
  EXPECT_FALSE(api.Init());
  EXPECT_EQ(api.GetVersion(), ooNotSupported);
  EXPECT_FALSE(api.InErrorState());
  const ISC_STATUS lost[] = {isc_arg_gds, isc_network_error, isc_arg_end};
  // The same vector gives -902 through a loaded client; without a library nothing can translate
  // it, so the answer is 0.
  EXPECT_EQ(api.GetErrorCode(lost), 0);
}

}  // namespace
