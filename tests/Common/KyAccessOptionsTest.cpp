/*
 * Checks the option objects of a connection: their defaults, how changes reach the engine
 * connection, and how they are copied, locked and stored. The fixture records every property
 * handed to the engine as "number=value", and the tests compare that list in order. Options set
 * before the first connect are handed over when the engine connection is created, later changes at
 * once. The list is emptied between steps so that each comparison sees only what the last step
 * pushed.
 */
#include <gtest/gtest.h>

#include "KyAccessFixture.h"

namespace {

using KyAccessOptions = KyAccessTest;

// Other tests here set options to values that differ from these defaults, so a changed default can
// make those tests prove nothing.
TEST_F(KyAccessOptions, DefaultsOfAFreshConnection) {
  TFixtureConnection conn;
  TKyConnectionOptions* o = conn.GetOptions();
  EXPECT_TRUE(o->GetKeepDesignConnected());
  EXPECT_FALSE(o->GetDisconnectedMode());
  EXPECT_FALSE(o->GetLocalFailover());
  EXPECT_EQ(o->GetDefaultSortType(), stCaseSensitive);
  EXPECT_FALSE(o->GetEnableBCD());
  EXPECT_FALSE(o->GetEnableFMTBCD());
  EXPECT_TRUE(o->GetAllowImplicitConnect());
  EXPECT_TRUE(o->GetUuidWithBraces());
  TPoolingOptions* p = conn.GetPoolingOptions();
  EXPECT_EQ(p->FMaxPoolSize, 100);
  EXPECT_EQ(p->FPoolId + p->FMinPoolSize + p->FConnectionLifetime, 0);
  EXPECT_FALSE(p->FValidate);
  EXPECT_TRUE(conn.GetAutoCommit());
  EXPECT_TRUE(conn.GetLoginPrompt());
  EXPECT_EQ(conn.GetSSLOptions(), nullptr) << "the core connection has no SSL settings";
}

TEST_F(KyAccessOptions, NewEngineConnectionGetsTheOptionsAndChangesArePushed) {
  TFixtureConnection conn;
  conn.GetOptions()->SetEnableFMTBCD(true);
  conn.Connect();
  // 28 is True because EnableFMTBCD was set before connecting. The other three carry the defaults
  // of DisconnectedMode (19), EnableBCD (27) and UuidWithBraces (47). The sort type is not in the
  // list.
  EXPECT_EQ(PushedProps(), (std::vector<String>{u"19=False", u"27=False", u"28=True", u"47=True"}));
  PushedProps().clear();

  conn.GetOptions()->SetEnableBCD(true);
  conn.GetOptions()->SetEnableBCD(true);  // pushed also when unchanged
  conn.GetOptions()->SetDefaultSortType(stBinary);
  conn.GetOptions()->SetDefaultSortType(stBinary);  // unchanged: nothing
  conn.GetOptions()->SetUuidWithBraces(false);
  conn.GetOptions()->SetDisconnectedMode(false);  // unchanged: stays connected
  EXPECT_TRUE(conn.GetConnected());
  // EnableBCD appears twice because its setter pushes without comparing. The sort type appears
  // once, as 34=2, and the unchanged DisconnectedMode doesn't appear at all.
  EXPECT_EQ(PushedProps(), (std::vector<String>{u"27=True", u"27=True", u"34=2", u"47=False"}));
  EXPECT_TRUE(conn.GetIConnection()->GetEnableBCD());

  PushedProps().clear();
  conn.GetOptions()->SetDisconnectedMode(true);
  EXPECT_FALSE(conn.GetConnected()) << "a different disconnected mode disconnects first";
  // The engine connection outlives the disconnect, so it still receives the new mode.
  EXPECT_EQ(PushedProps(), (std::vector<String>{u"19=True"}));
}

TEST_F(KyAccessOptions, AssignCopiesAllButTheSortType) {
  TFixtureConnection a, b;
  TKyConnectionOptions* o = a.GetOptions();
  // Each option gets a value other than its default. Otherwise an option that was not copied would
  // look the same as one that was.
  o->SetKeepDesignConnected(false);
  o->SetDisconnectedMode(true);
  o->SetLocalFailover(true);
  o->SetDefaultSortType(stCaseInsensitive);
  o->SetEnableBCD(true);
  o->SetEnableFMTBCD(true);
  o->SetAllowImplicitConnect(false);
  o->SetUuidWithBraces(false);
  b.SetOptions(o);
  TKyConnectionOptions* c = b.GetOptions();
  EXPECT_FALSE(c->GetKeepDesignConnected());
  EXPECT_TRUE(c->GetDisconnectedMode());
  EXPECT_TRUE(c->GetLocalFailover());
  // The source holds stCaseInsensitive, so this default proves that the sort type stays behind.
  EXPECT_EQ(c->GetDefaultSortType(), stCaseSensitive);
  EXPECT_TRUE(c->GetEnableBCD());
  EXPECT_TRUE(c->GetEnableFMTBCD());
  EXPECT_FALSE(c->GetAllowImplicitConnect());
  EXPECT_FALSE(c->GetUuidWithBraces());

  a.GetPoolingOptions()->FPoolId = 7;
  a.GetPoolingOptions()->FValidate = true;
  b.SetPoolingOptions(a.GetPoolingOptions());
  EXPECT_EQ(b.GetPoolingOptions()->FPoolId, 7);
  EXPECT_TRUE(b.GetPoolingOptions()->FValidate);
}

TEST_F(KyAccessOptions, SSLSettingsAreRefusedWhileConnected) {
  // The second argument gives the connection its SSL, HTTP and proxy settings objects, which a
  // plain one lacks.
  TFixtureConnection conn(nullptr, true);
  TKyConnectionSSLOptions* ssl = conn.GetSSLOptions();
  ASSERT_NE(ssl, nullptr);
  ssl->SetCipherList(u"AES");
  conn.Connect();
  // The check comes before the store, so the old text is still there afterwards.
  EXPECT_EQ(MessageOf([&] { ssl->SetCipherList(u"DES"); }), u"Cannot perform this operation on an opened connection");
  EXPECT_EQ(ssl->GetCipherList(), u"AES");
  ssl->SetCipherList(u"AES");  // the same text is accepted
  EXPECT_TRUE(conn.GetConnected());
  conn.Disconnect();
  // This removes what Connect pushed, so the next list holds the certificate alone.
  PushedProps().clear();
  ssl->SetCACert(u"ca.pem");
  EXPECT_EQ(PushedProps(), (std::vector<String>{u"62=ca.pem"})) << "pushed to the existing engine connection";

  // The settings objects are copied, never replaced; a missing one is an internal error.
  TFixtureConnection plain;
  // The target has no settings object to copy into, so the setter raises an error and doesn't take
  // over the object of the other connection.
  EXPECT_EQ(MessageOf([&] { plain.SetSSLOptions(ssl); }), u"Internal error: SslOptions is invalid");
  EXPECT_EQ(MessageOf([&] { plain.SetHttpOptions(conn.GetHttpOptions()); }), u"Internal error: HttpOptions is invalid");
  EXPECT_EQ(MessageOf([&] { plain.SetProxyOptions(conn.GetProxyOptions()); }),
            u"Internal error: ProxyOptions is invalid");
}

TEST_F(KyAccessOptions, OlderCipherListNameIsReadAndOnlyTheNewOneWritten) {
  RegisterClass(TFixtureConnection::ClassInfo());
  TFixtureConnection conn(nullptr, true);
  // The text uses the older spelling on purpose, and the loader must map it to the same setting as
  // CipherList.
  LoadForm("object Conn1: TFixtureConnection\r\n  SSLOptions.ChipherList = 'RC4'\r\nend\r\n", &conn);
  EXPECT_EQ(conn.GetSSLOptions()->GetCipherList(), u"RC4");
  const std::string saved = SaveForm(&conn);
  EXPECT_NE(saved.find("SSLOptions.CipherList = 'RC4'"), std::string::npos) << saved;
  // Half the older name is enough for the search, so the text must not contain it in any position.
  EXPECT_EQ(saved.find("Chipher"), std::string::npos) << saved;
  UnRegisterClass(TFixtureConnection::ClassInfo());
}

}  // namespace
