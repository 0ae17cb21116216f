// The dataset's default expressions over the scripted engine (constants taken without the
// server, the rest read with one SELECT, the process-wide format settings left alone), its
// update-SQL lists and 64-bit integer values set under a temporary state.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KyDataSetFixture.h"
#include "KyDataSetUpdater.h"
#include "PlDateUtils.h"
#include "PlFormatSettings.h"

namespace {

// An edition's updater that knows the value of one default expression.
class TKnowingUpdater : public TKyDataSetUpdater {
  PL_CLASS(TKnowingUpdater, TKyDataSetUpdater)
public:
  using TKyDataSetUpdater::TKyDataSetUpdater;
  bool GetDefaultExpressionValue(const String& expression, Variant& value) override {
    if (expression != u"NEXT VALUE FOR G") return false;
    value = 100;
    return true;
  }
};

class TKnowingService : public TScriptedDataSetService {
  PL_CLASS(TKnowingService, TScriptedDataSetService)
public:
  explicit TKnowingService(TMemDataSet* dataSet) : TScriptedDataSetService(dataSet) {
    SetDataSetUpdater(new TKnowingUpdater(this));
  }
};

class TKnowingDataSet : public TCustomKyDataSet {
  PL_CLASS(TKnowingDataSet, TCustomKyDataSet)
public:
  TDataSetServiceClass GetDataSetServiceClass() const override { return TDataSetServiceClass::Of<TKnowingService>(); }
};

class KyDataSetDefaults : public KyDataSetTest {
protected:
  void SetUp() override {
    KyDataSetTest::SetUp();
    Saved = FormatSettings;
    TScriptedAnswer answer;
    answer.Columns = {{u"ID", dtInt32},          {u"AMOUNT", dtFloat},     {u"NAME", dtWideString, 20},
                      {u"FLAG", dtBoolean},      {u"BORN", dtDate},        {u"STAMP", dtDateTime},
                      {u"CODE", dtInt32, 0, 0, 0, true}, {u"BIG", dtInt64}};
    answer.Rows = {{Variant(1), Variant(2.5), Variant(u"Ann"), Variant(false), Variant(), Variant(), Variant(3),
                    Variant(Int64(4))}};
    OpenAnswered(DS, Conn, kSQL, answer);
  }
  void TearDown() override {
    DS.Close();
    FormatSettings = Saved;
    DefaultExpressionOldBehavior = false;
    KyDataSetTest::TearDown();
  }

  TField* F(const char16_t* name) { return DS.FieldByName(name); }
  // The statements sent since the open.
  std::vector<String> Statements() const {
    std::vector<String> statements;
    for (const String& entry : Server.Log)
      if (entry.rfind(u"execute ", 0) == 0) statements.push_back(entry.substr(8));
    return statements;
  }

  static inline const String kSQL = u"SELECT * FROM PEOPLE";
  TFormatSettings Saved;
  TDataSetConnection Conn;
  TScriptedDataSet DS;
};

// With a comma as the decimal separator and a day-first date format of the process: constants
// fill the new record without a statement, and the process-wide settings stay as they are.
TEST_F(KyDataSetDefaults, ConstantsFillTheRecordWithoutTheServer) {
  FormatSettings.DecimalSeparator = u',';
  FormatSettings.ShortDateFormat = u"dd.mm.yyyy";
  FormatSettings.DateSeparator = u'.';
  F(u"ID")->SetDefaultExpression(u"(5)");
  F(u"AMOUNT")->SetDefaultExpression(u"1.5");
  F(u"NAME")->SetDefaultExpression(u"'it''s'");
  F(u"FLAG")->SetDefaultExpression(u"TRUE");
  F(u"BORN")->SetDefaultExpression(u"'2024-05-06'");
  F(u"STAMP")->SetDefaultExpression(u"('2024-05-06 10:20:30')");
  F(u"CODE")->SetDefaultExpression(u"((7))");  // read-only: still takes its default
  Server.Log.clear();
  DS.Insert();
  EXPECT_EQ(F(u"ID")->GetAsInteger(), 5);
  EXPECT_EQ(F(u"AMOUNT")->GetAsFloat(), 1.5);
  EXPECT_EQ(F(u"NAME")->GetAsString(), u"it's");
  EXPECT_TRUE(F(u"FLAG")->GetAsBoolean());
  EXPECT_EQ(F(u"BORN")->GetAsDateTime(), EncodeDate(2024, 5, 6));
  EXPECT_EQ(F(u"STAMP")->GetAsDateTime(), EncodeDate(2024, 5, 6) + EncodeTime(10, 20, 30, 0));
  EXPECT_EQ(F(u"CODE")->GetAsInteger(), 7);
  EXPECT_TRUE(F(u"BIG")->GetIsNull()) << "no default expression";
  EXPECT_TRUE(Statements().empty());
  EXPECT_EQ(FormatSettings.ShortDateFormat, u"dd.mm.yyyy");
  EXPECT_EQ(FormatSettings.DateSeparator, u'.');
  DS.Cancel();
}

// Which expressions count as constants: one of them alone in a text field sends nothing; any
// other is the one column of a SELECT.
TEST_F(KyDataSetDefaults, OnlyPlainConstantsAreTakenWithoutTheServer) {
  struct Case {
    String expression;
    bool constant;
    String value;
  };
  const Case cases[] = {
      {u"5", true, u"5"},         {u"((5))", true, u"5"},      {u"'x'", true, u"x"},
      {u"false", true, u"false"}, {u"1.5", true, u"1.5"},      {u"'it''s'", true, u"it's"},
      {u"TRUE", true, u"TRUE"},   {u"('a b')", true, u"a b"},  {u"((5)", false, u"S"},
      {u"(5))", false, u"S"},     {u"5 + 1", false, u"S"},     {u"-5", false, u"S"},
      {u"5 5", false, u"S"},      {u"CURRENT_USER", false, u"S"}, {u"'a' || 'b'", false, u"S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression.ToUtf8());
    F(u"NAME")->SetDefaultExpression(c.expression);
    const String select = u"SELECT " + c.expression;
    Server.Answer(select, {{{u"V", dtWideString, 10}}, {{Variant(u"S")}}});
    Server.Log.clear();
    DS.Insert();
    EXPECT_EQ(F(u"NAME")->GetAsString(), c.value);
    EXPECT_EQ(Statements(), c.constant ? std::vector<String>{} : std::vector<String>{select});
    DS.Cancel();
  }
}

// The expressions the server must evaluate go in one SELECT, in field order; each field takes
// its column. The statement reaches the monitor with its caption, and the use of the connection
// is given back.
TEST_F(KyDataSetDefaults, TheRestIsReadWithOneSelect) {
  F(u"ID")->SetDefaultExpression(u"GEN_ID(G, 1)");
  F(u"AMOUNT")->SetDefaultExpression(u"2");
  F(u"NAME")->SetDefaultExpression(u"CURRENT_USER");
  F(u"BORN")->SetDefaultExpression(u"CURRENT_DATE");
  const String select = u"SELECT GEN_ID(G, 1), CURRENT_USER, CURRENT_DATE";
  Server.Answer(select, {{{u"A", dtInt32}, {u"B", dtWideString, 20}, {u"C", dtDate}},
                         {{Variant(41), Variant(u"SYSDBA"), Variant(EncodeDate(2025, 1, 2))}}});
  Server.Log.clear();
  TRecordingSQLMonitor::Clear();
  DS.Insert();
  EXPECT_EQ(Statements(), std::vector<String>{select});
  EXPECT_EQ(F(u"ID")->GetAsInteger(), 41);
  EXPECT_EQ(F(u"AMOUNT")->GetAsFloat(), 2.0);
  EXPECT_EQ(F(u"NAME")->GetAsString(), u"SYSDBA");
  EXPECT_EQ(F(u"BORN")->GetAsDateTime(), EncodeDate(2025, 1, 2));
  const std::vector<String> notices = Notices();
  EXPECT_NE(std::find(notices.begin(), notices.end(), u"SQLExecute start Select default values: " + select),
            notices.end());
  EXPECT_EQ(Conn.GetConnectCount(), 0);
  DS.Cancel();

  Server.FailExecute(select, {u"no generator G"});
  EXPECT_EQ(MessageOf([&] { DS.Insert(); }), u"no generator G");
  EXPECT_EQ(Conn.GetConnectCount(), 0) << "given back after a failed SELECT";
  EXPECT_EQ(DS.GetState(), dsBrowse);
}

// What the updater knows needs no statement; the rest still goes to the server.
TEST_F(KyDataSetDefaults, TheUpdatersKnownValuesNeedNoStatement) {
  TKnowingDataSet known;
  known.SetConnection(&Conn);
  SetText(known, kSQL);
  known.Open();
  known.FieldByName(u"ID")->SetDefaultExpression(u"NEXT VALUE FOR G");
  known.FieldByName(u"NAME")->SetDefaultExpression(u"CURRENT_USER");
  Server.Answer(u"SELECT CURRENT_USER", {{{u"A", dtWideString, 20}}, {{Variant(u"SYSDBA")}}});
  Server.Log.clear();
  known.Insert();
  EXPECT_EQ(known.FieldByName(u"ID")->GetAsInteger(), 100);
  EXPECT_EQ(known.FieldByName(u"NAME")->GetAsString(), u"SYSDBA");
  EXPECT_EQ(Statements(), std::vector<String>{u"SELECT CURRENT_USER"});
  known.Cancel();
  known.Close();
}

// The old behaviour assigns each expression as its text; what a field refuses goes to the
// server.
TEST_F(KyDataSetDefaults, TheOldBehaviourAssignsTheTextAsWritten) {
  DefaultExpressionOldBehavior = true;
  F(u"ID")->SetDefaultExpression(u"GEN_ID(G, 1)");
  F(u"NAME")->SetDefaultExpression(u"'x'");
  F(u"BORN")->SetDefaultExpression(u"2024-05-06");
  Server.Answer(u"SELECT GEN_ID(G, 1)", {{{u"A", dtInt32}}, {{Variant(9)}}});
  Server.Log.clear();
  DS.Insert();
  EXPECT_EQ(F(u"ID")->GetAsInteger(), 9);
  EXPECT_EQ(F(u"NAME")->GetAsString(), u"'x'");
  EXPECT_EQ(F(u"BORN")->GetAsDateTime(), EncodeDate(2024, 5, 6));
  EXPECT_EQ(Statements(), std::vector<String>{u"SELECT GEN_ID(G, 1)"});
  DS.Cancel();
}

TEST_F(KyDataSetDefaults, UpdateSQLListsAndTheirMacros) {
  TStringList text;
  text.SetText(u"UPDATE PEOPLE SET NAME = :NAME WHERE &KEYCOND");
  DS.SetUpdateSQLIndex(stUpdate, &text);
  EXPECT_EQ(DS.GetUpdateSQLIndex(stUpdate)->GetText(), text.GetText());
  EXPECT_NE(DS.FindMacro(u"KEYCOND"), nullptr) << "the macros are scanned from the update SQL";
  EXPECT_EQ(DS.GetUpdateSQLIndex(stCustom), nullptr) << "only the six update statements have a list";
}

TEST_F(KyDataSetDefaults, LargeIntegersAreSetThroughAsLargeInt) {
  DS.Edit();
  TField* big = F(u"BIG");
  const Int64 value = Int64(1) << 40;
  DS.SetStateFieldValue(dsEdit, big, Variant(value));
  EXPECT_EQ(big->GetAsLargeInt(), value);
  DS.SetStateFieldValue(dsEdit, big, Null());
  EXPECT_TRUE(big->GetIsNull());
  DS.SetStateFieldValue(dsEdit, F(u"NAME"), Variant(u"Bea"));
  EXPECT_EQ(F(u"NAME")->GetAsString(), u"Bea");
  EXPECT_EQ(DS.GetState(), dsEdit);
  DS.Cancel();
}

}  // namespace
