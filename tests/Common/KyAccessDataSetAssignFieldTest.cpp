// Statement parameters filled from the record being written: the parameter type taken from an
// engine field descriptor (fixed strings, long memos, sub types, national flag, size and scale)
// and the old and new values of an edited row, scalar and blob.
#include <gtest/gtest.h>

#include "KyDataSetFixture.h"

namespace {

class KyDataSetAssignField : public KyDataSetTest {
protected:
  void SetUp() override {
    KyDataSetTest::SetUp();
    TScriptedAnswer answer;
    answer.Columns = {{u"ID", dtInt32},        {u"NAME", dtString, 10}, {u"WNAME", dtWideString, 10},
                      {u"NOTE", dtMemo, 100},  {u"WNOTE", dtWideMemo},  {u"AMOUNT", dtBCD, 10, 2}};
    answer.Rows = {{Variant(1), Variant(u"Ann"), Variant(u"Änne"), Variant(u"first"), Variant(u"wide"),
                    Variant(12.5)}};
    OpenAnswered(DS, Conn, kSQL, answer);
  }
  void TearDown() override {
    DS.Close();
    KyDataSetTest::TearDown();
  }
  TNxFieldDesc* Desc(const char16_t* name) { return dynamic_cast<TNxFieldDesc*>(DS.GetFieldDesc(String(name))); }

  static inline const String kSQL = u"SELECT * FROM PEOPLE";
  TDataSetConnection Conn;
  TScriptedDataSet DS;
};

TEST_F(KyDataSetAssignField, TheDescriptorGivesTheParameterItsType) {
  struct TCase {
    const char16_t* Column;
    bool Fixed;
    Word Length;
    Word SubDataType;
    bool National;
    TFieldType Expected;
  };
  const TCase cases[] = {
      {u"NAME", false, 10, 0, false, ftString},        {u"NAME", true, 10, 0, false, ftFixedChar},
      {u"WNAME", false, 10, 0, true, ftWideString},    {u"WNAME", true, 10, 0, true, ftFixedWideChar},
      {u"NOTE", false, 255, 0, false, ftMemo},         {u"NOTE", false, 256, 0, false, ftString},
      {u"WNOTE", false, 255, 7, false, ftWideMemo},    {u"WNOTE", false, 300, 7, true, ftWideString},
  };
  for (const TCase& c : cases) {
    TNxFieldDesc* desc = Desc(c.Column);
    ASSERT_NE(desc, nullptr) << String(c.Column).ToUtf8();
    const bool fixed = desc->GetFixed();
    const Word length = desc->GetLength();
    const Word subType = desc->GetSubDataType();
    desc->SetFixed(c.Fixed);
    desc->SetLength(c.Length);
    desc->SetSubDataType(c.SubDataType);
    desc->SetIsNational(c.National);

    TKyParams params;
    TKyParam* param = params.CreateParam(ftUnknown, u"P", ptInput);
    DS.AssignFieldType(param, desc);
    const std::string what = String(c.Column).ToUtf8() + " length " + std::to_string(c.Length);
    EXPECT_EQ(param->GetDataType(), c.Expected) << what;
    EXPECT_EQ(param->GetSubDataType(), c.SubDataType != 0 ? c.SubDataType : desc->GetDataType()) << what;
    EXPECT_EQ(param->GetNational(), c.National) << what;
    EXPECT_EQ(param->GetSize(), c.Length) << what;

    desc->SetFixed(fixed);
    desc->SetLength(length);
    desc->SetSubDataType(subType);
    desc->SetIsNational(false);
  }
  TKyParams params;
  TKyParam* amount = params.CreateParam(ftUnknown, u"P", ptInput);
  DS.AssignFieldType(amount, Desc(u"AMOUNT"));
  EXPECT_EQ(amount->GetNumericScale(), 2);
}

TEST_F(KyDataSetAssignField, OldAndNewValuesOfAnEditedRow) {
  ASSERT_EQ(DS.FieldByName(u"NOTE")->GetAsString(), String(u"first"));
  DS.Edit();
  DS.FieldByName(u"NAME")->SetAsString(u"Bea");
  DS.FieldByName(u"NOTE")->SetAsString(u"second");
  DS.FieldByName(u"AMOUNT")->Clear();

  TKyParams params;
  for (const bool old : {true, false}) {
    TKyParam* name = params.CreateParam(ftUnknown, u"NAME", ptInput);
    DS.AssignFieldValue(name, DS.FieldByName(u"NAME"), old);
    EXPECT_EQ(name->GetAsString(), old ? String(u"Ann") : String(u"Bea"));
    EXPECT_EQ(name->GetDataType(), ftString);

    TKyParam* byDesc = params.CreateParam(ftUnknown, u"NAME2", ptInput);
    DS.AssignFieldValue(byDesc, Desc(u"NAME"), old);
    EXPECT_EQ(byDesc->GetAsString(), old ? String(u"Ann") : String(u"Bea"));

    TKyParam* amount = params.CreateParam(ftUnknown, u"AMOUNT", ptInput);
    DS.AssignFieldValue(amount, Desc(u"AMOUNT"), old);
    EXPECT_EQ(amount->GetIsNull(), !old) << "a cleared field clears the parameter";

    // A blob is handed over as an object: the old one is the content before the edit.
    TKyParam* note = params.CreateParam(ftUnknown, u"NOTE", ptInput);
    DS.AssignFieldValue(note, DS.FieldByName(u"NOTE"), old);
    EXPECT_EQ(note->GetDataType(), ftMemo);
    EXPECT_EQ(note->GetAsString(), old ? String(u"first") : String(u"second"));
  }
  DS.Cancel();
  EXPECT_EQ(DS.FieldByName(u"NOTE")->GetAsString(), String(u"first")) << "the old blob's clone left the row alone";
}

}  // namespace
