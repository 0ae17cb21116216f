/*
 * Tests how a dataset's condition collection turns into the WHERE clause of its SQL, against a
 * scripted server that answers known statements and logs what runs. The fixture keeps one dataset
 * with the base text and works on that dataset's own collection. Each test adds or changes
 * conditions, then compares the SQL text, the server's log or a reloaded copy. A statement that is
 * to be opened needs its answer registered first, so the tests that open build the expected SQL
 * beforehand and match the log against it.
 */
#include <gtest/gtest.h>

#include "FormText.h"
#include "KyConditions.h"
#include "KyDataSetFixture.h"
#include "PlStrUtils.h"

namespace {

const String kBase = u"SELECT ID, NAME FROM PEOPLE WHERE ID > 0";

class KyConditions : public KyDataSetTest {
protected:
  void SetUp() override {
    KyDataSetTest::SetUp();
    DS.SetConnection(&Conn);
    SetText(DS, kBase);
  }
  void TearDown() override {
    DS.Close();
    KyDataSetTest::TearDown();
  }

  // The statement the dataset sends with `where` added to the base SQL, answered with the
  // people's rows.
  String AnswerWith(const String& where) {
    // A separate dataset builds the statement, so DS keeps its own text and collection. The
    // returned text is both the key of the server's answer and what the log entry is compared
    // with.
    TCustomKyDataSet probe;
    SetText(probe, kBase);
    probe.AddWhere(where);
    const String sql = probe.GetFinalSQL();
    AnswerPeople(sql);
    return sql;
  }
  Integer Executions() const {
    Integer n = 0;
    // rfind with position 0 is a prefix test; its bool result adds 1 for an execution and 0 for
    // any other log entry.
    for (const String& entry : Server.Log) n += entry.rfind(u"execute ", 0) == 0;
    return n;
  }
  String SQLText() { return DS.GetSQL()->GetText(); }

  TDataSetConnection Conn;
  TCustomKyDataSet DS;
  // Fetched from DS by its initializer, so DS has to be declared before it; Conn comes before DS
  // so that it is destroyed after the dataset using it.
  TKyConditions* C = DS.GetConditions();
};

// Values are wrapped in brackets and joined in the order they were added. Skipped items leave no
// stray AND: with A disabled and E empty, only B and C are joined.
TEST_F(KyConditions, CombinedTextJoinsEnabledValuesWithBareCarriageReturns) {
  struct Case {
    const char* name;
    std::vector<std::tuple<String, String, bool>> items;
    String where;
  };
  const Case cases[] = {
      {"none", {}, u""},
      {"one", {{u"A", u"A=1", true}}, u"(A=1)"},
      {"two", {{u"A", u"A=1", true}, {u"B", u"B=2", true}}, u"(A=1)\rAND\r(B=2)"},
      {"disabled and empty skipped",
       {{u"A", u"A=1", false}, {u"E", u"", true}, {u"B", u"B=2", true}, {u"C", u"C=3", true}},
       u"(B=2)\rAND\r(C=3)"},
      {"nothing contributes", {{u"A", u"A=1", false}, {u"E", u"", true}}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one collection, so leftovers of the previous case would join the next
    // result.
    C->Clear();
    for (const auto& [name, value, enabled] : c.items) C->Add(name, value, enabled);
    EXPECT_EQ(C->GetWhereSQL(), c.where);
  }
  EXPECT_EQ(SQLText(), kBase + u"\n") << "nothing applies while the collection is disabled";
}

TEST_F(KyConditions, EnableAndsTheConditionsIntoTheWhereClauseAndDisableRestoresTheBase) {
  const String base = SQLText();
  C->Add(u"A", u"A=1");
  C->Add(u"B", u"B=2");
  C->Enable();
  EXPECT_TRUE(C->GetEnabled());
  // Lines folds the line breaks into blanks. The old condition and the added group each get
  // brackets, so an OR inside either could not change the meaning of the other.
  EXPECT_EQ(Lines(SQLText()), u"SELECT ID, NAME FROM PEOPLE WHERE (ID > 0) AND ((A=1) AND (B=2))");
  EXPECT_NE(SQLText().find(u"(A=1)\nAND\n(B=2)"), String::npos) << "each carriage return became a line of the text";
  C->Disable();
  EXPECT_FALSE(C->GetEnabled());
  EXPECT_EQ(SQLText(), base);

  // Conditions that all contribute nothing leave the base SQL as it is.
  C->Get(u"A")->Disable();
  C->Get(u"B")->SetValue(String());
  // A is disabled and B has an empty value, so the collection is enabled with nothing to add.
  C->Enable();
  EXPECT_EQ(SQLText(), base);
  C->Get(u"A")->Enable();
  EXPECT_EQ(Lines(SQLText()), u"SELECT ID, NAME FROM PEOPLE WHERE (ID > 0) AND ((A=1))");
  C->Get(u"A")->Disable();
  EXPECT_EQ(SQLText(), base) << "the last contributing condition gone: the base SQL again";

  // A text edited while enabled is not what Disable puts back: the base from the first Enable is.
  C->Get(u"A")->Enable();
  SetText(DS, u"SELECT * FROM OTHER");
  C->Disable();
  EXPECT_EQ(SQLText(), base);
  C->Disable();
  EXPECT_EQ(SQLText(), base) << "a second Disable does nothing";
}

TEST_F(KyConditions, ChangesWhileEnabledApplyAtOnceAndReopen) {
  AnswerPeople(kBase);
  const String onlyA = AnswerWith(u"(A=1)");
  const String both = AnswerWith(u"(A=1)\rAND\r(B=2)");
  const String onlyB = AnswerWith(u"(B=2)");
  DS.Open();
  C->Enable();
  EXPECT_TRUE(DS.GetActive());
  EXPECT_EQ(SQLText(), kBase + u"\n") << "enabled without conditions";
  // Counted after Open and Enable, so the steps below measure only the runs they cause themselves.
  const Integer opened = Executions();

  struct Step {
    const char* name;
    std::function<void()> change;
    String sql;  // the statement now; empty: nothing ran again
  };
  // The steps build on each other, so their order matters. B is renamed Bee, and A is disabled and
  // silently given A=9; adding "a" then finds A regardless of case, restores A=1, enables it and
  // keeps it in first place, which gives both again. Delete(1) therefore removes Bee and leaves
  // only A.
  const Step steps[] = {
      {"Add", [&] { C->Add(u"A", u"A=1"); }, onlyA},
      {"Add of a second", [&] { C->Add(u"B", u"B=2"); }, both},
      {"Name only stores", [&] { C->Get(u"B")->SetName(u"Bee"); }, u""},
      {"same value", [&] { C->Get(u"A")->SetValue(u"A=1"); }, u""},
      {"Enabled off", [&] { C->Get(u"A")->Disable(); }, onlyB},
      {"value of a disabled one", [&] { C->Get(u"A")->SetValue(u"A=9"); }, u""},
      {"Add replaces by name", [&] { C->Add(u"a", u"A=1", true); }, both},
      {"Delete", [&] { C->Delete(1); }, onlyA},
      {"Remove", [&] { C->Remove(u"A"); }, kBase},
      {"Add of one without a name", [&] { C->Add(u"B=2"); }, onlyB},
      {"Clear", [&] { C->Clear(); }, kBase},
  };
  Integer runs = opened;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    EXPECT_TRUE(DS.GetActive());
    if (step.sql.empty()) {
      EXPECT_EQ(Executions(), runs);
      continue;
    }
    // The counter goes up by exactly one per step, so a change that reopened the dataset twice
    // would fail here.
    EXPECT_EQ(Executions(), ++runs);
    EXPECT_EQ(Server.Log.back(), u"execute " + step.sql);
    EXPECT_EQ(DS.GetRecordCount(), 2);
  }
  EXPECT_EQ(C->GetCount(), 0);
  EXPECT_EQ(C->Find(u"Bee"), nullptr);

  // Disable reopens with the base statement.
  C->Add(u"A", u"A=1");
  // Clear emptied the collection but left it enabled, so this Add runs at once.
  EXPECT_EQ(Server.Log.back(), u"execute " + onlyA);
  C->Disable();
  EXPECT_TRUE(DS.GetActive());
  EXPECT_EQ(Server.Log.back(), u"execute " + kBase);
  EXPECT_EQ(SQLText(), kBase + u"\n");
}

TEST_F(KyConditions, ParameterValuesOutliveTheRebuild) {
  SetText(DS, u"SELECT ID, NAME FROM PEOPLE WHERE ID > :MINID");
  DS.ParamByName(u"MINID")->SetAsInteger(5);
  C->Enable();
  // The added text names a parameter the base lacks; it exists on the dataset only while the
  // condition is applied.
  C->Add(u"KIND", u"KIND = :KIND");
  ASSERT_NE(DS.FindParam(u"KIND"), nullptr);
  DS.ParamByName(u"KIND")->SetAsString(u"staff");
  // Rebuilding goes through the base SQL, which has no KIND: its value is carried over.
  C->Add(u"NAME", u"NAME <> ''");
  EXPECT_EQ(DS.ParamByName(u"MINID")->GetAsInteger(), 5);
  ASSERT_NE(DS.FindParam(u"KIND"), nullptr);
  EXPECT_EQ(DS.ParamByName(u"KIND")->GetAsString(), u"staff");
  C->Disable();
  // The base text no longer mentions KIND, so its parameter goes, while MINID keeps its value.
  EXPECT_EQ(DS.FindParam(u"KIND"), nullptr);
  EXPECT_EQ(DS.ParamByName(u"MINID")->GetAsInteger(), 5);
}

TEST_F(KyConditions, NamesAreFoundWithoutRegardToCaseAndUnknownOnesAreReported) {
  C->Add(u"First", u"A=1");
  C->Add(u"Second", u"B=2");
  C->Add(u"C=3");
  EXPECT_EQ(C->IndexOf(u"SECOND"), 1);
  EXPECT_EQ(C->IndexOf(String()), -1) << "an unnamed condition is never found";
  EXPECT_EQ(C->IndexOf(u"Third"), -1);
  EXPECT_EQ(C->Find(u"first"), C->GetItem(0));
  EXPECT_EQ(C->Get(u"second"), C->GetItem(1));
  EXPECT_EQ(MessageOf([&] { C->Get(u"Third"); }), u"Condition Third not found");
  EXPECT_EQ(MessageOf([&] { C->Remove(u"Third"); }), u"Condition Third not found");
  // The empty name leaves two blanks in the message. The unnamed third condition is not taken as a
  // match.
  EXPECT_EQ(MessageOf([&] { C->Remove(String()); }), u"Condition  not found");
  EXPECT_EQ(C->GetCount(), 3) << "a failed Remove deletes nothing";
  C->Remove(u"FIRST");
  EXPECT_EQ(C->GetCount(), 2);
  EXPECT_EQ(C->GetItem(0)->GetName(), u"Second");
}

TEST_F(KyConditions, TextIsNameEqualsValuePerLine) {
  EXPECT_EQ(C->GetText(), String());
  // A line splits at its first equals sign outside quotes and comments, so N=A='x=y' gives N and
  // A='x=y'. The second line has none and is dropped: six lines make five conditions.
  C->SetText(u"X = 1\nno condition here\n'a=b'=1\n/* = */ B = 2\nN=A='x=y'\r\n=bare");
  struct Expected {
    String name, value;
  };
  const Expected expected[] = {
      {u"X ", u" 1"}, {u"'a=b'", u"1"}, {u"/* = */ B ", u" 2"}, {u"N", u"A='x=y'"}, {u"", u"bare"}};
  ASSERT_EQ(C->GetCount(), 5);
  for (Integer i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(C->GetItem(i)->GetName(), expected[i].name);
    EXPECT_EQ(C->GetItem(i)->GetValue(), expected[i].value);
    EXPECT_TRUE(C->GetItem(i)->GetEnabled());
  }
  // Blanks around names and values survive, an unnamed condition keeps its leading equals sign,
  // and the carriage return before a line feed is gone.
  EXPECT_EQ(C->GetText(), u"X = 1\n'a=b'=1\n/* = */ B = 2\nN=A='x=y'\n=bare\n");
  C->SetText(String());
  EXPECT_EQ(C->GetCount(), 0);
}

TEST_F(KyConditions, FormFilesAndAssignKeepTheConditions) {
  C->Add(u"A", u"A = 'x'");
  C->Add(u"B", u"B = 2", false);
  const std::string form = SaveForm(&DS);
  EXPECT_NE(form.find("Conditions = <"), std::string::npos) << form;
  TCustomKyDataSet loaded;
  LoadForm(form, &loaded);
  ASSERT_EQ(loaded.GetConditions()->GetCount(), 2);
  EXPECT_EQ(loaded.GetConditions()->GetItem(0)->GetValue(), u"A = 'x'");
  EXPECT_FALSE(loaded.GetConditions()->GetItem(1)->GetEnabled());
  EXPECT_EQ(loaded.GetConditions()->GetText(), C->GetText());

  TCustomKyDataSet plain;
  // An empty collection writes nothing into the form.
  EXPECT_EQ(SaveForm(&plain).find("Conditions"), std::string::npos);

  // A copy of an enabled dataset comes with the applied SQL and can disable it.
  C->Enable();
  TCustomKyDataSet copy;
  copy.Assign(&DS);
  EXPECT_TRUE(copy.GetConditions()->GetEnabled());
  EXPECT_EQ(copy.GetConditions()->GetText(), C->GetText());
  EXPECT_EQ(copy.GetSQL()->GetText(), SQLText());
  // The copy must have received the base SQL along with the applied one, or it could not get back
  // to it.
  copy.GetConditions()->Disable();
  EXPECT_EQ(copy.GetSQL()->GetText(), kBase + u"\n");
  EXPECT_NE(SQLText(), kBase + u"\n") << "the original stays enabled";
}

}  // namespace
