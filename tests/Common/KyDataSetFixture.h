// The dataset component over the scripted engine: a record set and command that record the
// settings the dataset pushes and can raise the engine's failover signal, a connection of that
// edition (optionally with several transactions), the edition's dataset with its service, and a
// test base with a server and the recording monitor.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "KyAccessFixture.h"
#include "KyDataSetService.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

// What reached the engine record set and its command, in order: "rs <id>=<value>",
// "cmd <id>=<value>", "trimfixed=<value>", "trimvar=<value>".
inline std::vector<String>& EnginePushes() {
  static std::vector<String> pushes;
  return pushes;
}

// Executions raise EFailOver of FailOverCause while FailOvers is above 0, as an engine does after
// a reconnect that asks for the statement again.
struct TFailOverScript {
  static Integer& FailOvers() {
    static Integer n = 0;
    return n;
  }
  static TConnLostCause& FailOverCause() {
    static TConnLostCause cause = clOpen;
    return cause;
  }
};

class TRecordingCommand : public TScriptedCommand {
  PL_CLASS(TRecordingCommand, TScriptedCommand)
public:
  bool SetProp(Integer prop, const Variant& value) override {
    EnginePushes().push_back(u"cmd " + IntToStr(prop) + u"=" + value.AsString());
    return TScriptedCommand::SetProp(prop, value);
  }
  void Execute() override {
    if (TFailOverScript::FailOvers() > 0) {
      --TFailOverScript::FailOvers();
      Server()->Log.push_back(u"failover " + FSQL);
      if (FAfterExecute) FAfterExecute(false);
      throw EFailOver(TFailOverScript::FailOverCause());
    }
    TScriptedCommand::Execute();
  }
};

// The scripted server gives no column origins: the record set reads the tables of its statement
// when it opens and leaves the fields' tables to the SQL text, as an edition of such a server
// does, so that fields of the updating table can be modified.
class TRecordingRecordSet : public TScriptedRecordSet {
  PL_CLASS(TRecordingRecordSet, TScriptedRecordSet)
public:
  TRecordingRecordSet() = default;
  void CreateCommand() override { SetCommand(new TRecordingCommand); }
  void InternalOpen(bool disableInitFields) override {
    if (GetTablesInfo()->GetCount() == 0)
      GetCommand()->GetSQLInfo()->ParseTablesInfo(GetCommand()->GetSQL(), GetTablesInfo());
    TScriptedRecordSet::InternalOpen(disableInitFields);
  }
  bool ExtFieldsInfoIsInternal() override { return false; }
  bool SetProp(Integer prop, const Variant& value) override {
    EnginePushes().push_back(u"rs " + IntToStr(prop) + u"=" + value.AsString());
    return TScriptedRecordSet::SetProp(prop, value);
  }
  void SetTrimFixedChar(bool value) override {
    EnginePushes().push_back(u"trimfixed=" + Variant(value).AsString());
    TScriptedRecordSet::SetTrimFixedChar(value);
  }
  void SetTrimVarChar(bool value) override {
    EnginePushes().push_back(u"trimvar=" + Variant(value).AsString());
    TScriptedRecordSet::SetTrimVarChar(value);
  }
};

class TDataSetConnection : public TFixtureConnection {
  PL_CLASS(TDataSetConnection, TFixtureConnection)
public:
  explicit TDataSetConnection(TComponent* owner = nullptr, bool multipleTransactions = false)
      : TFixtureConnection(owner), FMultiple(multipleTransactions) {}
  TNxRecordSetClass GetIRecordSetClass() override { return TNxRecordSetClass::Of<TRecordingRecordSet>(); }
  bool IsMultipleTransactionsSupported() override { return FMultiple; }

private:
  bool FMultiple;
};

// The edition writes a post back through generated statements, so its service also lets a dataset
// be modified when a field can be, unless the dataset is read-only or unidirectional.
class TScriptedDataSetService : public TKyDataSetService {
  PL_CLASS(TScriptedDataSetService, TKyDataSetService)
public:
  explicit TScriptedDataSetService(TMemDataSet* dataSet) : TKyDataSetService(dataSet) {}
  bool DetectCanModify() override {
    if (TKyDataSetService::DetectCanModify()) return true;
    return !FDataSet->GetReadOnly() && !FDataSet->GetUniDirectional() && GetIsAnyFieldCanBeModified();
  }
};

class TScriptedDataSet : public TCustomKyDataSet {
  PL_CLASS(TScriptedDataSet, TCustomKyDataSet)
public:
  TDataSetServiceClass GetDataSetServiceClass() const override {
    return TDataSetServiceClass::Of<TScriptedDataSetService>();
  }
};

// The text on one line, with single blanks: clause edits put each clause on a line of its own.
inline String Lines(const String& text) {
  String result;
  for (Char c : text) {
    const bool blank = c == u' ' || c == u'\r' || c == u'\n';
    if (blank && (result.empty() || result.back() == u' ')) continue;
    result += blank ? u' ' : c;
  }
  return TrimRight(result);
}

class KyDataSetTest : public KyAccessTest {
protected:
  void SetUp() override {
    KyAccessTest::SetUp();
    EnginePushes().clear();
    TFailOverScript::FailOvers() = 0;
    TFailOverScript::FailOverCause() = clOpen;
    TRecordingSQLMonitor::Registered() = true;
  }
  void TearDown() override {
    TRecordingSQLMonitor::Registered() = false;
    KyAccessTest::TearDown();
  }

  // A query the server answers with two rows of (ID, NAME).
  void AnswerPeople(const String& sql = u"SELECT ID, NAME FROM PEOPLE") {
    TScriptedAnswer answer;
    answer.Columns = {{u"ID", dtInt32}, {u"NAME", dtWideString, 20}};
    answer.Rows = {{Variant(1), Variant(u"Ann")}, {Variant(2), Variant(u"Bob")}};
    Server.Answer(sql, answer);
  }

  static void SetText(TCustomKyDataSet& dataSet, const String& sql) { dataSet.GetSQL()->SetText(sql); }
  // The statements the server executed, each on one line.
  std::vector<String> Executed() const {
    std::vector<String> result;
    for (const String& entry : Server.Log)
      if (entry.rfind(u"execute ", 0) == 0) result.push_back(Lines(entry.substr(8)));
    return result;
  }
  // Opens `dataSet` on `connection` with `sql`, which the server answers with `answer`.
  void OpenAnswered(TCustomKyDataSet& dataSet, TCustomKyConnection& connection, const String& sql,
                    const TScriptedAnswer& answer) {
    Server.Answer(sql, answer);
    dataSet.SetConnection(&connection);
    SetText(dataSet, sql);
    dataSet.Open();
  }
};
