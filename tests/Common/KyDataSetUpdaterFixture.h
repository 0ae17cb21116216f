// The dataset fixture with a dataset open on two people (ID, NAME) keyed by ID, the server's log
// of executed statements and transaction steps, and the write-back statements the dataset's
// updater sent to the SQL monitor with their parameter values.
#pragma once

#include "KyDataSetFixture.h"
#include "KyDataSetUpdater.h"

class KyDataSetUpdaterTest : public KyDataSetTest {
protected:
  static constexpr const char16_t* PeopleSQL = u"SELECT ID, NAME FROM PEOPLE";

  void SetUp() override {
    KyDataSetTest::SetUp();
    DS.SetConnection(&Connection);
    DS.SetKeyFields(u"ID");
  }
  void TearDown() override {
    DS.Close();
    DS.SetConnection(nullptr);
    KyDataSetTest::TearDown();
  }

  void OpenPeople() {
    AnswerPeople(PeopleSQL);
    SetText(DS, PeopleSQL);
    DS.Open();
    Server.Log.clear();
    TRecordingSQLMonitor::Clear();
  }
  // The server answers `sql` as touching `rows` rows.
  void Touches(const String& sql, Integer rows) {
    TScriptedAnswer answer;
    answer.RowsAffected = rows;
    Server.Answer(sql, answer);
  }
  // The write-back statements as the monitor saw them: "<types>: <sql> [params]".
  static std::vector<String> Statements() {
    std::vector<String> result;
    for (const String& e : Notices())
      if (e.rfind(u"SQLExecute start", 0) == 0) result.push_back(e.substr(17));
    return result;
  }
  // The server's log, one line per entry.
  std::vector<String> ServerLog() const {
    std::vector<String> log;
    for (const String& entry : Server.Log) log.push_back(Lines(entry));
    return log;
  }
  TKyDataSetUpdater* Updater() { return DS.KyUpdater(); }
  // The dataset reads and writes through MultiTransaction of a connection with several
  // transactions.
  void UseMultipleTransactions() {
    MultiTransaction.SetDefaultConnection(&Multi);
    DS.SetConnection(&Multi);
    DS.SetTransaction(&MultiTransaction);
  }
  void EditName(const String& name) {
    DS.Edit();
    DS.FieldByName(u"NAME")->SetAsString(name);
  }

  TDataSetConnection Connection;
  TDataSetConnection Multi{nullptr, true};
  TFixtureTransaction MultiTransaction{nullptr};
  TScriptedDataSet DS;
};
