// The engine connection against the real engine, over TCP and embedded: attach and detach,
// validity, the server's facts, database information and the maintenance operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "ClientSession.h"
#include "ExceptionMessage.h"
#include "GDSConnectionSetup.h"
#include "PlStrUtils.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;
using fenwa::test::fbVersion;

// The fixture's tear-down detaches: the scratch database is dropped only when nothing is
// attached to it.
using GDSConnectionTest = GDSConnectionFixture;

TEST_P(GDSConnectionTest, AttachPingDetach) {
  Connection.Connect(String());
  ASSERT_TRUE(Connection.GetConnected());
  EXPECT_NE(Connection.GetDatabaseHandle(), 0u);
  Connection.Ping();
  EXPECT_TRUE(Connection.IsValid());
  // A Firebird 3 client adds the file-name line, once, and it stays.
  EXPECT_EQ(Connection.GetParams()->IndexOf(u"utf8_filename"), 0);
  // Connecting again while connected does nothing.
  Connection.Connect(String());
  Connection.Disconnect();
  EXPECT_FALSE(Connection.GetConnected());
  EXPECT_EQ(Connection.GetDatabaseHandle(), 0u);
  EXPECT_EQ(Connection.GetParams()->GetCount(), 1);
  // A second attach builds nothing new and works again.
  const TBytes dpb = Connection.GetDPB();
  Connection.Connect(String());
  EXPECT_EQ(Connection.GetDPB(), dpb);
  // The same lines again change nothing; other lines disconnect first, and the lines cannot
  // be edited while connected.
  Connection.SetProp(piParams, String(u"utf8_filename"));
  EXPECT_TRUE(Connection.GetConnected());
  EXPECT_EQ(MessageOf([&] { Connection.GetParams()->Add(u"num_buffers=50"); }),
            u"Cannot perform this operation on an opened connection");
  Connection.SetProp(piParams, String(u"num_buffers=50"));
  EXPECT_FALSE(Connection.GetConnected());
  Connection.Connect(String());
  const TBytes& rebuilt = Connection.GetDPB();
  const Byte numBuffers[] = {5, 1, 50};
  EXPECT_NE(std::search(rebuilt.begin(), rebuilt.end(), std::begin(numBuffers), std::end(numBuffers)), rebuilt.end());
  Connection.Disconnect();
}

TEST_P(GDSConnectionTest, RefusedAttachLeavesNoHandle) {
  Connection.SetProp(piDatabase, String(scratch().path() + ".missing"));
  const EMorError error = MorErrorOf([&] { Connection.Connect(String()); });
  EXPECT_NE(error.GetErrorNumber(), 0);
  EXPECT_FALSE(Connection.GetConnected());
  EXPECT_EQ(Connection.GetDatabaseHandle(), 0u);
  EXPECT_NE(Connection.GetLastError(), 0);
  // Bad parameter lines raise before any client call, each time.
  Connection.SetProp(piDatabase, String(scratch().path()));
  Connection.SetProp(piParams, String(u"foo=1"));
  EXPECT_EQ(MessageOf([&] { Connection.Connect(String()); }), u"Unknown DPB constant (foo)");
  EXPECT_TRUE(Connection.GetDPB().empty());
  EXPECT_EQ(MessageOf([&] { Connection.Connect(String()); }), u"Unknown DPB constant (foo)");
}

TEST_P(GDSConnectionTest, ErrorsGoToTheCallbackFirst) {
  Connection.Connect(String());
  Integer calls = 0;
  struct Handler {
    Integer* Calls;
    void OnError(Exception*, bool& fail, bool&, bool&, Integer, TConnLostCause&) {
      ++*Calls;
      fail = false;
    }
  } handler{&calls};
  Connection.SetOnError(TErrorProc::Bind(&handler, &Handler::OnError));
  auto* transaction = static_cast<TGDSTransaction*>(Connection.GetInternalTransaction());
  transaction->StartTransaction();
  // A failed statement the callback silences ends in the silent abort. The alerter's flag of
  // a lost connection does not survive an error that is not fatal.
  Connection.GetGDS()->SetAlerterFatalError(true);
  EXPECT_THROW(transaction->ExecuteImmediate(u"SELECT FROM NOWHERE"), EAbort);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(Connection.GetGDS()->GetAlerterFatalError());
  transaction->Rollback();
}

TEST_P(GDSConnectionTest, DatabaseInformation) {
  Connection.Connect(String());
  TGDSDatabaseInfo* info = Connection.GetDatabaseInfo();
  EXPECT_EQ(info->GetPageSize(), 8192);
  EXPECT_GE(info->GetODSMajorVersion(), 12);
  EXPECT_EQ(info->GetDBSQLDialect(), 3);
  EXPECT_EQ(Connection.GetDBSQLDialect(), 3);
  EXPECT_FALSE(info->GetReadOnly());
  EXPECT_GT(info->GetAttachmentID(), 0);
  EXPECT_GT(info->GetInfoNextTransaction(), 0);
  EXPECT_EQ(info->GetIsRemoteConnect(), GetParam() == FbMode::Remote);
  EXPECT_NE(info->GetDBFileName().find(u"fenwa-"), String::npos);
  EXPECT_FALSE(info->GetFBVersion().IsEmpty());
  EXPECT_GE(info->GetBaseLevel(), 1);
  Variant readOnly;
  Connection.GetProp(piReadOnly, readOnly);
  EXPECT_FALSE(readOnly.AsBoolean());

  // Three attachments of one user: the list names each, and is refilled on every read.
  ClientSession second(*Connection.GetGDS(), scratch().connectionString(), scratch().dpb());
  TStrings* names = info->GetUserNames();
  EXPECT_EQ(names->GetCount(), 2);
  for (Integer i = 0; i < names->GetCount(); ++i) EXPECT_TRUE(SameText(names->GetStrings(i), u"SYSDBA"));
  {
    ClientSession third(*Connection.GetGDS(), scratch().connectionString(), scratch().dpb());
    EXPECT_EQ(info->GetUserNames()->GetCount(), 3);
  }
  EXPECT_EQ(info->GetUserNames(), names);
  EXPECT_EQ(names->GetCount(), 2);
  Connection.Disconnect();
}

TEST_P(GDSConnectionTest, ServerFactsAndCharacterSets) {
  Connection.Connect(String());
  EXPECT_TRUE(Connection.IsFBServer());
  const String full = Connection.GetServerVersionFull();
  EXPECT_NE(full.find(u"Firebird"), String::npos) << full;
  EXPECT_EQ(Connection.GetMajorServerVersion(), fbVersion()) << full;
  EXPECT_EQ(Connection.GetMinorServerVersion(), 0) << full;
  EXPECT_TRUE(Connection.GetServerVersion().starts_with(String(std::to_string(fbVersion()) + ".0.")))
      << Connection.GetServerVersion();
  EXPECT_EQ(Connection.IsFB4Server(), fbVersion() >= 4);
  EXPECT_TRUE(Connection.IsClientFB3());
  EXPECT_EQ(Connection.GetMaxSQLLength(), 262144);
  // UTF8 (id 4, 4 bytes) for the connection, the scratch database's default UTF8 too.
  EXPECT_EQ(Connection.GetCharsetId(), 4);
  EXPECT_EQ(Connection.GetCharLength(), 4);
  EXPECT_EQ(Connection.GetDBCharsetId(), 4);
  EXPECT_EQ(Connection.GetDBCharLength(), 4);
  Variant length;
  Connection.GetProp(piCharLength, length);
  EXPECT_EQ(length.AsInteger(), 0);  // queried
  Connection.GetProp(piMaxStringSize, length);
  EXPECT_EQ(length.AsInteger(), 262144 / 4);
  // A change of character set while connected reads the parameters again.
  Connection.SetProp(piCharset, String(u"WIN1251"));
  EXPECT_EQ(Connection.GetCharsetId(), 52);
  EXPECT_EQ(Connection.GetCharLength(), 1);
  // A set length stops the query; 0 queries again.
  Connection.SetProp(piCharLength, 2);
  Connection.GetProp(piCharLength, length);
  EXPECT_EQ(length.AsInteger(), 2);
  Connection.SetProp(piCharLength, 0);
  EXPECT_EQ(Connection.GetCharLength(), 1);
  // No character set asked for: the database's own.
  Connection.SetProp(piCharset, String());
  EXPECT_EQ(Connection.GetCharsetId(), 0);
  EXPECT_EQ(Connection.GetCharLength(), 4);
  Connection.Disconnect();
}

// A detach the server refuses (a transaction is still open) keeps the handle: forgetting it
// would leave the attachment on the server, and the scratch database could not be dropped.
TEST_P(GDSConnectionTest, RefusedDetachKeepsTheHandle) {
  Connection.Connect(String());
  TGDSTransaction other;
  other.AddConnection(&Connection);
  other.StartTransaction();
  const EMorError error = MorErrorOf([&] { Connection.Disconnect(); });
  EXPECT_EQ(error.GetErrorNumber(), isc_open_trans) << error.GetMessage();
  EXPECT_TRUE(Connection.GetConnected());
  EXPECT_NE(Connection.GetDatabaseHandle(), 0u);
  try {
    other.Rollback();
  } catch (const EMorError&) {
    // The server may have shut the attachment down already.
  }
  Connection.Disconnect();
  EXPECT_FALSE(Connection.GetConnected());
  EXPECT_EQ(Connection.GetDatabaseHandle(), 0u);
}

TEST_P(GDSConnectionTest, AdoptedHandleIsNotDetached) {
  Connection.Connect(String());
  TGDSConnection adopted;
  adopted.AssignConnect(&Connection);
  EXPECT_TRUE(adopted.GetConnected());
  EXPECT_EQ(adopted.GetDatabaseHandle(), Connection.GetDatabaseHandle());
  adopted.Ping();
  adopted.Disconnect();
  EXPECT_EQ(adopted.GetDatabaseHandle(), 0u);
  // The owner's attachment is still there.
  Connection.Ping();
  Connection.Disconnect();
}

TEST_P(GDSConnectionTest, CreateAndDropDatabase) {
  const std::string path = scratch().path() + "-created'x.fdb";
  TGDSConnection created;
  SetUpConnection(created, scratch());
  created.SetProp(piDatabase, String(path));
  const String user = String(scratch().settings().user);
  const String password = String(scratch().settings().password);
  String clauses = u"USER '" + user + u"'";
  if (!password.IsEmpty()) clauses += u" PASSWORD '" + password + u"'";
  clauses += u"; PAGE_SIZE = 4096; DEFAULT CHARACTER SET UTF8";
  created.SetProp(piParams, clauses);
  created.CreateDatabase();
  EXPECT_TRUE(created.GetConnected());
  EXPECT_EQ(created.GetDatabaseInfo()->GetPageSize(), 4096);
  EXPECT_EQ(created.GetDBSQLDialect(), 3);
  // The drop is refused while another attachment uses the database, and the connection keeps
  // its own.
  {
    TGDSConnection other;
    SetUpConnection(other, scratch());
    other.SetProp(piDatabase, String(path));
    other.Connect(String());
    EXPECT_NE(MorErrorOf([&] { created.DropDatabase(); }).GetErrorNumber(), 0);
    EXPECT_TRUE(created.GetConnected());
    created.Ping();
    other.Disconnect();
  }
  created.DropDatabase();
  EXPECT_FALSE(created.GetConnected());
  EXPECT_EQ(created.GetDatabaseHandle(), 0u);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(MessageOf([&] { created.DropDatabase(); }), u"Cannot perform this operation on an closed connection");
}

INSTANTIATE_TEST_SUITE_P(Modes, GDSConnectionTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
