// A command on a scratch database: connected, with a running transaction of its own.
#pragma once

#include <vector>

#include "GDSConnectionSetup.h"

// The connection, transaction and command classes may be the test's own derived ones.
template <class Connection_ = TGDSConnection, class Transaction_ = TGDSTransaction, class Command_ = TGDSCommand>
class GDSCommandFixtureOf : public GDSConnectionFixtureOf<Connection_, Transaction_> {
  using Base = GDSConnectionFixtureOf<Connection_, Transaction_>;

protected:
  using Base::Connection;
  using Base::Transaction;

  void SetUp() override {
    Base::SetUp();
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    this->Begin();
    Command.SetConnection(&Connection);
    Command.SetTransaction(&Transaction);
  }
  void TearDown() override {
    Command.Close();
    Base::TearDown();
  }

  // Executes the prepared command and reads the first column, an INTEGER, of every row through
  // an output area described here (the record set describes into an area of its own).
  std::vector<Integer> FetchIntegers() {
    Command.Execute();
    EXPECT_EQ(Command.GetCursorState(), csExecuted);
    Command.CheckSQLDA(0, 1);
    TSQLDA* out = Command.GetOutXSQLDA();
    ISC_STATUS_ARRAY status{};
    TGDS& gds = *Command.GetGDS();
    gds.CheckStatus(gds.isc_dsql_describe(status, Command.GetStmtHandleCell(), 1, out->GetXSQLDA()), status);
    ISC_LONG value = 0;
    short indicator = 0;
    out->GetSQLVars(0)->SetSqlData(&value);
    out->GetSQLVars(0)->SetSqlInd(&indicator);
    std::vector<Integer> rows;
    while (Command.ExecuteNext()) rows.push_back(value);
    return rows;
  }

  Command_ Command;
};

using GDSCommandFixture = GDSCommandFixtureOf<>;
