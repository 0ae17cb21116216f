// The engine transaction, the record set's property ids, the server enumerator and the
// transport option objects.
#include <gtest/gtest.h>

#include "EchoIOHandler.h"
#include "EngineTestSupport.h"
#include "NxServerEnumerator.h"
#include "ScriptedEngine.h"

namespace {

TEST(NxAccessTransaction, ConnectionsAndState) {
  TScriptedServer server;
  TScriptedConnection a(&server), b(&server);
  TNxTransaction tr;
  EXPECT_FALSE(tr.GetActive());
  EXPECT_TRUE(tr.GetNativeTransaction());
  EXPECT_EQ(tr.GetIsolationLevel(), ilReadCommitted);
  EXPECT_TRUE(tr.AddConnection(&a));
  EXPECT_FALSE(tr.AddConnection(&a));
  EXPECT_TRUE(tr.AddConnection(&b));
  EXPECT_EQ(tr.GetConnections()->GetCount(), 2);
  EXPECT_TRUE(tr.RemoveConnection(&a));
  EXPECT_FALSE(tr.RemoveConnection(&a));
  EXPECT_EQ(tr.GetConnections()->GetItem(0), &b);

  TScriptedTransaction running;
  running.AddConnection(&a);
  running.StartTransaction();
  TNxTransaction idle;
  tr.AssignConnect(&idle);
  EXPECT_FALSE(tr.GetActive());
  EXPECT_TRUE(tr.GetNativeTransaction()) << "an inactive source leaves the ownership as it was";
  tr.AssignConnect(&running);
  EXPECT_TRUE(tr.GetInTransaction());
  EXPECT_TRUE(tr.DetectInTransaction(false));
  EXPECT_FALSE(tr.GetNativeTransaction());
  EXPECT_EQ(MessageOf([&] { tr.CheckInactive(); }), u"Can't perform operation on active transaction");
  tr.CheckActive();
  tr.Reset();
  EXPECT_FALSE(tr.GetActive());
  EXPECT_EQ(MessageOf([&] { tr.CheckActive(); }), u"Can't perform operation on inactive transaction");
  tr.CheckInactive();
  running.Rollback();
}

TEST(NxAccessTransaction, CoreOperations) {
  TNxTransaction tr;
  for (auto op : {&TNxTransaction::StartTransaction, &TNxTransaction::Commit, &TNxTransaction::Rollback})
    EXPECT_EQ(AssertionOf([&] { (tr.*op)(); }), u"Must be overrided");
  for (auto op : {&TNxTransaction::CommitRetaining, &TNxTransaction::RollbackRetaining})
    EXPECT_EQ(MessageOf([&] { (tr.*op)(); }), u"Operation is not supported by the database");
  for (auto op : {&TNxTransaction::Savepoint, &TNxTransaction::ReleaseSavepoint, &TNxTransaction::RollbackToSavepoint})
    EXPECT_EQ(MessageOf([&] { (tr.*op)(u"S"); }), u"Operation is not supported by the database");
  EXPECT_EQ(tr.GetMultiTransactionID(), 0);
  EXPECT_FALSE(tr.CanRestoreAfterFailover());
}

TEST(NxAccessTransaction, PropertyTable) {
  TNxTransaction tr;
  CheckPropTable(tr, {{piIsolationLevel, paBoth, Integer(ilRepeatableRead), Integer(ilRepeatableRead)},
                      {piTransactionReadOnly, paBoth, true, true}});
  EXPECT_TRUE(tr.GetReadOnly());
  CheckUnknownIds([&](Integer id, Variant& v) { return tr.GetProp(id, v); },
                  [&](Integer id, const Variant& v) { return tr.SetProp(id, v); },
                  {piAutoCommit, piUsername, 24, 1001});
}

TEST(NxAccessRecordSet, PropertyTable) {
  TScriptedServer server;
  TScriptedConnection conn(&server);
  TScriptedRecordSet rs;
  rs.SetConnection(&conn);
  CheckPropTable(rs, {
      {piFetchAll, paBoth, true, true},
      {piReadOnly, paBoth, true, true},
      {piExtendedFieldsInfo, paBoth, true, true},
      {piDefaultValues, paBoth, true, true},
      {piFieldOrigins, paBoth, Integer(foTableAndField), Integer(foTableAndField)},
      {piFullRefresh, paBoth, true, true},
      {piSetFieldsReadOnly, paBoth, true, true},
      {piKeyFields, paBoth, u"ID;CODE", u"ID;CODE"},
      {piInsertAllSetFields, paBoth, true, true},
      {piFetchRows, paSetOnly, 25, {}},
      {piLongStrings, paSetOnly, false, {}},
      {piFlatBuffers, paSetOnly, false, {}},
      {piCompressBlobMode, paSetOnly, Integer(cbClientServer), {}},
      {piLockFetchAll, paSetOnly, true, {}},
      {piRoAfterUpdate, paSetOnly, true, {}},
      {piEncryptedFields, paSetOnly, u"A,B", {}},
      {piUpdatingTable, paSetOnly, u"T", {}},
      {piPrefetchedFields, paSetOnly, u"P", {}},
      {piLiveBlockOnSmartFetch, paSetOnly, false, {}},
      {piIndexFieldNames, paSetOnly, u"", {}},
      {piUniDirectional, paSetOnly, true, {}},
  });
  EXPECT_EQ(rs.GetFetchRows(), 25);
  EXPECT_FALSE(rs.GetLongStrings());
  EXPECT_EQ(rs.GetCommand()->GetCompressBlob(), cbClientServer) << "written into the record set's command";
  EXPECT_EQ(rs.GetUpdatingTable(), u"T");
  EXPECT_EQ(rs.GetEncryptedFields(), u"A,B");
  EXPECT_EQ(rs.GetConnection(), &conn);
  CheckUnknownIds([&](Integer id, Variant& v) { return rs.GetProp(id, v); },
                  [&](Integer id, const Variant& v) { return rs.SetProp(id, v); },
                  {piFieldsAsString, piUsername, piScanParams, 1001});
}

TEST(NxAccessRecordSet, FetchAllFollowsUniDirectionalAndLock) {
  TScriptedRecordSet rs;
  Variant value;
  rs.SetProp(piFetchAll, true);
  rs.SetProp(piUniDirectional, true);
  EXPECT_FALSE(rs.GetFetchAll()) << "unidirectional switches fetch-all off";
  rs.SetProp(piFetchAll, true);
  EXPECT_FALSE(rs.GetFetchAll()) << "no fetch-all while unidirectional";
  rs.SetProp(piUniDirectional, false);
  rs.SetProp(piFetchAll, true);
  rs.SetProp(piLockFetchAll, true);
  rs.SetProp(piFetchAll, false);
  EXPECT_TRUE(rs.GetFetchAll()) << "ignored while locked";
  rs.SetProp(piLockFetchAll, false);
  rs.SetProp(piFetchAll, false);
  rs.GetProp(piFetchAll, value);
  EXPECT_FALSE(value.AsBoolean());
}

TEST(NxServerEnumerator, KnowsNoIdsAndListsNothing) {
  TNxServerEnumerator enumerator;
  TStringList list;
  list.Add(u"old");
  enumerator.GetServerList(&list);
  EXPECT_EQ(list.GetCount(), 0);
  CheckUnknownIds([&](Integer id, Variant& v) { return enumerator.GetProp(id, v); },
                  [&](Integer id, const Variant& v) { return enumerator.SetProp(id, v); },
                  {piUsername, piServer, 1001});
}

TEST(NxVioOptions, EqualsAndAssign) {
  TSSLOptions a, b;
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_FALSE(a.Equals(nullptr));
  for (auto change : std::vector<std::function<void(TSSLOptions&)>>{
           [](TSSLOptions& o) { o.Enabled = true; },
           [](TSSLOptions& o) { o.CA = u"x"; },
           [](TSSLOptions& o) { o.IdentityDNSName = u"x"; },
           [](TSSLOptions& o) { o.ForceUseTrustServerCertificate = true; },
           [](TSSLOptions& o) { o.Cipher = u"X"; }}) {
    TSSLOptions changed;
    change(changed);
    EXPECT_FALSE(changed.Equals(&a));
    b.Assign(&changed);
    EXPECT_TRUE(b.Equals(&changed));
  }
  TProxyOptions p, q;
  p.ResolveDNS = false;
  EXPECT_TRUE(p.Equals(&q)) << "ResolveDNS is not compared";
  p.Password = u"Secret";
  q.Password = u"secret";
  EXPECT_FALSE(p.Equals(&q)) << "strings compare exactly";
  q.Assign(&p);
  EXPECT_TRUE(q.Equals(&p));
  EXPECT_FALSE(q.ResolveDNS);

  THttpOptions h, k;
  TProxyOptions hp, kp;
  EXPECT_THROW(h.GetProxyOptions(), EArgumentException);
  h.Enabled = true;
  EXPECT_TRUE(h.Equals(&k)) << "Enabled is not compared";
  h.Url = u"u";
  h.SetProxyOptions(&hp);
  hp.Hostname = u"proxy";
  k.Assign(&h);  // without proxy options on k, only the own settings are copied
  EXPECT_TRUE(k.Equals(&h));
  EXPECT_TRUE(k.Enabled);
  k.SetProxyOptions(&kp);
  k.Assign(&h);
  EXPECT_EQ(k.GetProxyOptions(), &kp) << "the reference is never copied";
  EXPECT_EQ(kp.Hostname, u"proxy");
  EXPECT_THROW(a.Assign(&p), EConvertError);
}

TEST(NxVioOptions, IOHandlerClients) {
  TEchoIOHandler handler;
  TObject client;
  TNxIOHandlerUtils::RegisterClient(&handler, &client);
  EXPECT_TRUE(handler.IsClient(&client));
  TNxIOHandlerUtils::UnRegisterClient(&handler, &client);
  EXPECT_FALSE(handler.IsClient(&client));
  EXPECT_EQ(handler.GetClientCount(), 0);
}

}  // namespace
