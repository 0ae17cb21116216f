// A command on a scratch database: connected, with a running transaction of its own.
#pragma once

#include "FbScratchDatabase.h"
#include "GDSConnectionSetup.h"

// The connection, transaction and command classes may be the test's own derived ones.
template <class Connection_ = TGDSConnection, class Transaction_ = TGDSTransaction, class Command_ = TGDSCommand>
class GDSCommandFixtureOf : public fenwa::test::FbDatabaseTest {
protected:
  void SetUp() override {
    FbDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetUpConnection(Connection, scratch());
    Connection.Connect(String());
    Transaction.AddConnection(&Connection);
    Transaction.StartTransaction();
    Command.SetConnection(&Connection);
    Command.SetTransaction(&Transaction);
  }
  void TearDown() override {
    Command.Close();
    if (Transaction.GetInTransaction()) Transaction.Rollback();
    Connection.Disconnect();
    FbDatabaseTest::TearDown();
  }

  Connection_ Connection;
  Transaction_ Transaction;
  Command_ Command;
};

using GDSCommandFixture = GDSCommandFixtureOf<>;
