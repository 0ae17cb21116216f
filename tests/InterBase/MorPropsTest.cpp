// The property ids of the edition on the engine classes that take them: every id set and read
// back, core ids handed to the core, unknown ids failing their assertion with the id.
#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "MorClasses.h"
#include "MorProps.h"
#include "PlNumText.h"

namespace {

struct PropCase {
  Integer Id;
  Variant Value;
};

TEST(MorProps, ConnectionIdsReadBackWhatWasSet) {
  TGDSConnection connection;
  // Ids set and read; the character-set ones act on a connected connection only.
  const PropCase cases[] = {
      {piCharset, String(u"WIN1252")},
      {piRole, String(u"R1")},
      {piSQLDialect, 1},
      {piCharLength, 2},
      {piEnableMemos, true},
      {piClientLibrary, String(u"libfbclient.so.2")},
      {piProtocol, Integer(_SPX)},
      {piTrustedAuthentication, true},
      {piNoDBTriggers, true},
      {piWireCompression, true},
      {piParams, String(u"num_buffers=100\nlc_messages=x")},
      {piSSLServerPublicFile, String(u"f")},
      {piSSLServerPublicPath, String(u"p")},
      {piSSLClientCertFile, String(u"c")},
      {piSSLClientPassPhraseFile, String(u"pf")},
      {piSSLClientPassPhrase, String(u"pp")},
      {piEnableMorTimeStampTZ, true},
      {piDatabase, String(u"/db.fdb")},
      {piPort, String(u"3051")},
      {piUseSSL, true},
      {piIPVersion, Integer(ivIPv6)},
      {piUseUnicode, true},
  };
  for (const PropCase& c : cases) {
    EXPECT_TRUE(connection.SetProp(c.Id, c.Value)) << c.Id;
    Variant read = String(u"stale");
    EXPECT_TRUE(connection.GetProp(c.Id, read)) << c.Id;
    EXPECT_EQ(read.AsString(), c.Value.AsString()) << c.Id;
  }
  // Set-only ids are taken; read-only ones answer.
  for (Integer id : {piOptimizedNumerics, piSimpleNumericMap, piEnableLargeint})
    EXPECT_TRUE(connection.SetProp(id, true)) << id;
  Variant dialect;
  connection.GetProp(piDBSQLDialect, dialect);
  EXPECT_EQ(dialect.AsInteger(), 3);
  // The character length reads 0 while it is queried.
  connection.SetProp(piCharLength, 0);
  Variant length;
  connection.GetProp(piCharLength, length);
  EXPECT_EQ(length.AsInteger(), 0);
  // The parameter text is split at ";" and line breaks, quoted parts kept whole.
  connection.SetProp(piParams, String(u" a=1; b='x;y'\r\nc=2 ;; "));
  EXPECT_EQ(connection.GetParams()->GetCount(), 3);
  EXPECT_EQ(connection.GetParams()->GetStrings(1), u" b='x;y'");
}

TEST(MorProps, ProcessWideSwitches) {
  TGDSConnection first, second;
  first.SetProp(piForceUsingDefaultPort, true);
  Variant value;
  second.GetProp(piForceUsingDefaultPort, value);
  EXPECT_TRUE(value.AsBoolean());
  EXPECT_EQ(GetFullDatabaseName(u"srv", u"3050", _TCP, u"/db", true, ivIPBoth, String()), u"srv/3050:/db");
  first.SetProp(piForceUsingDefaultPort, false);
  EXPECT_EQ(GetFullDatabaseName(u"srv", u"3050", _TCP, u"/db", true, ivIPBoth, String()), u"srv:/db");
  first.SetProp(piForceUnloadClientLibrary, true);
  EXPECT_TRUE(ForceUnloadClientLibrary.load());
  first.SetProp(piForceUnloadClientLibrary, false);
}

TEST(MorProps, CoreIdsGoToTheCoreAndUnknownIdsFail) {
  TGDSConnection connection;
  EXPECT_TRUE(connection.SetProp(piUsername, String(u"U")));
  EXPECT_EQ(connection.GetUsername(), u"U");
  Variant value;
  EXPECT_TRUE(connection.GetProp(piAutoCommit, value));
  // An id no class takes fails its assertion, the message starting with the id in decimal.
  for (Integer id : {1002, 1049, piOptimizedNumerics}) {
    EXPECT_TRUE(MessageOf([&] { connection.GetProp(id, value); }).starts_with(IntToStr(id) + u" (")) << id;
  }
  EXPECT_TRUE(MessageOf([&] { connection.SetProp(piDBSQLDialect, 1); }).starts_with(u"1004 ("));

  // The transaction takes every setting, ignoring those it does not know; it reads only its own.
  TGDSTransaction transaction;
  EXPECT_TRUE(transaction.SetProp(piCharset, String(u"ignored")));
  EXPECT_TRUE(transaction.SetProp(piIsolationLevel, Integer(ilCustom)));
  EXPECT_TRUE(transaction.SetProp(piTransactionReadOnly, true));
  EXPECT_TRUE(transaction.SetProp(piTransactionParams, String(u" concurrency;nowait ")));
  EXPECT_TRUE(transaction.GetProp(piTransactionParams, value));
  EXPECT_EQ(value.AsString(), u"concurrency\nnowait");
  transaction.GetProp(piIsolationLevel, value);
  EXPECT_EQ(value.AsInteger(), Integer(ilCustom));
  EXPECT_TRUE(MessageOf([&] { transaction.GetProp(piCharset, value); }).starts_with(u"1001 ("));
  // Lines are kept only under the custom level.
  transaction.SetProp(piIsolationLevel, Integer(ilSnapshot));
  transaction.SetProp(piTransactionParams, String(u"wait"));
  EXPECT_EQ(transaction.GetParams()->GetCount(), 0);
}

}  // namespace

namespace {

// Only a read-only read-committed transaction can be restored after a lost connection.
TEST(MorProps, TransactionRestoreAfterFailover) {
  struct Case {
    TNxIsolationLevel level;
    bool readOnly;
    bool restorable;
  } cases[] = {{ilReadCommitted, true, true}, {ilReadCommitted, false, false}, {ilSnapshot, true, false}};
  for (const Case& c : cases) {
    TGDSTransaction transaction;
    transaction.SetProp(piIsolationLevel, Integer(c.level));
    transaction.SetProp(piTransactionReadOnly, c.readOnly);
    EXPECT_EQ(transaction.CanRestoreAfterFailover(), c.restorable) << Integer(c.level) << c.readOnly;
  }
}

}  // namespace
