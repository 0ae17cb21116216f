// Engine connections of the edition on a scratch database: the settings of the test's mode.
#pragma once

#include "FbScratchDatabase.h"
#include "MorClasses.h"
#include "MorProps.h"

// Sets server, port, database, user and password (and the UTF8 character set) of the scratch
// database on the connection, for the mode the database was made in.
inline void SetUpConnection(TGDSConnection& connection, const fenwa::test::FbScratchDatabase& db) {
  const fenwa::test::FbSettings& settings = db.settings();
  if (db.mode() == fenwa::test::FbMode::Remote) {
    connection.SetProp(piServer, String(settings.host));
    connection.SetProp(piPort, String(settings.port));
  }
  connection.SetProp(piDatabase, String(db.path()));
  connection.SetProp(piUsername, String(settings.user));
  connection.SetProp(piPassword, String(settings.password));
  connection.SetProp(piCharset, String(u"UTF8"));
}

// A connection set up for the test's scratch database and a transaction for it, neither begun
// yet; the tear-down rolls back a running transaction and detaches. The connection and
// transaction classes may be the test's own derived ones.
template <class Connection_ = TGDSConnection, class Transaction_ = TGDSTransaction>
class GDSConnectionFixtureOf : public fenwa::test::FbDatabaseTest {
protected:
  void SetUp() override {
    FbDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetUpConnection(Connection, scratch());
  }
  void TearDown() override {
    if (Transaction.GetInTransaction()) Transaction.Rollback();
    Connection.Disconnect();
    FbDatabaseTest::TearDown();
  }
  // Attaches and starts the transaction on the connection.
  void Begin() {
    Connection.Connect(String());
    Transaction.AddConnection(&Connection);
    Transaction.StartTransaction();
  }

  Connection_ Connection;
  Transaction_ Transaction;
};

using GDSConnectionFixture = GDSConnectionFixtureOf<>;

// The fixture attached, with the schema of Schema() created and committed, then the
// transaction started again for the test.
class GDSSessionTest : public GDSConnectionFixture {
protected:
  virtual String Schema() const = 0;
  void SetUp() override {
    GDSConnectionFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Begin();
    Transaction.ExecuteImmediate(Schema());
    Transaction.Commit();
    Transaction.StartTransaction();
  }
};
