// The edition's components on a scratch database: a connection set up for the test's mode, and
// statements run the way the edition's SQL components run them.
#pragma once

#include <gtest/gtest.h>

#include "ClientSession.h"
#include "FbScratchDatabase.h"
#include "MorAccess.h"
#include "PlFinally.h"

// Server, port, database, login and the UTF8 character set of the scratch database.
inline void SetUpConnection(TMorConnection& connection, const fenwa::test::FbScratchDatabase& db) {
  const fenwa::test::FbSettings& settings = db.settings();
  if (db.mode() == fenwa::test::FbMode::Remote) {
    connection.SetServer(String(settings.host));
    connection.SetPort(String(settings.port));
  }
  connection.SetDatabase(String(db.path()));
  connection.SetUsername(String(settings.user));
  connection.SetPassword(String(settings.password));
  connection.GetOptions()->SetCharset(u"UTF8");
  connection.SetLoginPrompt(false);
}

// Runs a statement as a SQL component does: inside a use of the transaction (started when it is
// not active), committed at once when the transaction was started for it, counted as
// uncommitted work of a transaction the application started.
inline void RunStatement(TMorTransaction& transaction, const String& sql) {
  transaction.GainTransaction();
  auto release = Finally([&] { transaction.ReleaseTransaction(); });
  transaction.GetGDSTransaction()->ExecuteImmediate(sql);
  transaction.AutoCommitTransaction(true);
}

// The first column of every row of a query, in the transaction (started and committed for it
// when not active).
inline std::vector<Variant> Column(TMorConnection& connection, TMorTransaction& transaction, const String& sql) {
  std::vector<Variant> values;
  InTransaction(transaction.GetGDSTransaction(), [&] {
    for (const auto& row : SelectRows(connection.GetGDSConnection(), transaction.GetGDSTransaction(), sql, {}))
      values.push_back(row.at(0));
  });
  return values;
}

// Whether the Firebird 4 types can be tried: a Firebird 4 server and a build with the Firebird 4
// interface; the reason of a skip otherwise.
inline bool Fb4Lane() { return FENWA_FB4_INTERFACE && fenwa::test::fbVersion() >= 4; }
inline std::string Fb4SkipReason() {
  return "needs a Firebird 4 server and a build with the Firebird 4 interface (this lane's server is Firebird " +
         std::to_string(fenwa::test::fbVersion()) + ")";
}

// A connection set up for the test's scratch database, not connected yet.
class MorAccessTest : public fenwa::test::FbDatabaseTest {
protected:
  void SetUp() override {
    FbDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetUpConnection(Connection, scratch());
  }
  void TearDown() override {
    Connection.Disconnect();
    FbDatabaseTest::TearDown();
  }
  TGDS& Gds() { return *Connection.GetGDSConnection()->GetGDS(); }
  // A statement on the connection's default transaction, as RunStatement runs it.
  void Run(const String& sql) { RunStatement(*Connection.GetDefaultTransaction(), sql); }
  // The server's id of the connection's attachment.
  Integer AttachmentId() {
    return Column(Connection, *Connection.GetDefaultTransaction(), u"SELECT CURRENT_CONNECTION FROM RDB$DATABASE")
        .at(0)
        .AsInteger();
  }
  // A second attachment deletes the connection's one from MON$ATTACHMENTS: the server ends it.
  void EndAttachment(Integer id) {
    ClientSession other(Gds(), scratch().connectionString(), scratch().dpb());
    other.Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(id));
  }

  TMorConnection Connection{nullptr};
};
