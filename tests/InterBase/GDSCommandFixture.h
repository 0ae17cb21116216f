// A command on a scratch database: connected, with a running transaction of its own.
#pragma once

#include "FbScratchDatabase.h"
#include "GDSConnectionSetup.h"

class GDSCommandFixture : public fenwa::test::FbDatabaseTest {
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

  TGDSConnection Connection;
  TGDSTransaction Transaction;
  TGDSCommand Command;
};
