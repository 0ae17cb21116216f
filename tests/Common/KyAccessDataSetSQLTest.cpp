/*
 * Runs a dataset against a scripted server and checks what becomes of its SQL: how filter, master
 * link, macros and clause edits shape the final text, and how parameters and macros are rebuilt
 * when the text changes. Tests that open the dataset first register scripted answers, then attach
 * a connection, set the text and open. They read back field types, precision, memo bytes and
 * mapped fields, and check that a new text, macro state or mapping rule closes an open dataset.
 */
#include <gtest/gtest.h>

#include <memory>

#include "KyDataSetFixture.h"
#include "PlDataLinks.h"
#include "PlStrUtils.h"
#include "PlStreams.h"

namespace {

using KyAccessDataSetSQL = KyDataSetTest;

TEST_F(KyAccessDataSetSQL, FinalSQLAddsTheFilterAndLeavesTheTextAlone) {
  TCustomKyDataSet ds;
  ds.GetSQL()->SetText(u"SELECT * FROM T ORDER BY ID");
  // The blanks around the condition are trimmed on the way in, and the condition goes before ORDER
  // BY rather than at the end, where it would not be valid SQL.
  ds.SetFilterSQL(u"  ID > 0  ");
  EXPECT_EQ(ds.GetFilterSQL(), u"ID > 0");
  EXPECT_EQ(Lines(ds.GetFinalSQL()), u"SELECT * FROM T WHERE ID > 0 ORDER BY ID");
  EXPECT_EQ(TrimRight(ds.GetSQL()->GetText()), u"SELECT * FROM T ORDER BY ID");
  // A filter of blanks trims to nothing and so counts as no filter: no WHERE with an empty
  // condition is added.
  ds.SetFilterSQL(u"   ");
  EXPECT_TRUE(ds.GetFilterSQL().empty());
  EXPECT_EQ(ds.GetFinalSQL(), u"SELECT * FROM T ORDER BY ID");
}

TEST_F(KyAccessDataSetSQL, MasterLinkConditionInBothForms) {
  TCustomKyDataSet master, detail;
  TDataSource source(nullptr);
  source.SetDataSet(&master);
  detail.GetSQL()->SetText(u"SELECT * FROM ITEMS");
  detail.SetMasterSource(&source);
  // The two lists pair by position: ID with MASTER_ID, KIND with MASTER_KIND. The detail name
  // becomes the column and the master name the parameter. Neither dataset is open, so the names
  // alone are enough to build the condition.
  detail.SetMasterFields(u"ID;KIND");
  detail.SetDetailFields(u"MASTER_ID;MASTER_KIND");
  EXPECT_EQ(Lines(detail.GetFinalSQL()), u"SELECT * FROM ITEMS WHERE MASTER_ID = :ID AND MASTER_KIND = :KIND");

  // A shorter list ends the pairing.
  detail.SetDetailFields(u"MASTER_ID");
  EXPECT_EQ(Lines(detail.GetFinalSQL()), u"SELECT * FROM ITEMS WHERE MASTER_ID = :ID");

  // In SQL a comparison with NULL is not true, so MASTER_ID = :ID alone would miss detail rows
  // whose key is NULL when the master's is too. The second branch matches that pair.
  detail.GetOptions()->SetMasterFieldsNullable(true);
  EXPECT_EQ(Lines(detail.GetFinalSQL()),
            u"SELECT * FROM ITEMS WHERE ( ( MASTER_ID = :ID ) OR ( ( MASTER_ID IS NULL ) AND ( :ID IS NULL ) ) )");

  // A local link filters the rows instead.
  detail.GetOptions()->SetLocalMasterDetail(true);
  EXPECT_EQ(detail.GetFinalSQL(), u"SELECT * FROM ITEMS");
  // The source is declared last and destroyed first, while the detail still exists, so the link is
  // undone beforehand.
  detail.SetMasterSource(nullptr);
}

TEST_F(KyAccessDataSetSQL, ClauseEditsKeepTheBaseSQL) {
  TCustomKyDataSet ds;
  ds.GetSQL()->SetText(u"SELECT * FROM T");
  ds.AddWhere(String());
  EXPECT_FALSE(ds.SQLSaved()) << "an empty condition changes nothing";

  // The first real edit saves the text as it stood. Later edits change the current SQL but not
  // that saved base.
  ds.AddWhere(u"A = 1");
  EXPECT_EQ(Lines(TrimRight(ds.GetSQL()->GetText())), u"SELECT * FROM T WHERE A = 1");
  ds.AddWhere(u"B = 2");
  const String twice = Lines(TrimRight(ds.GetSQL()->GetText()));
  // Both conditions must survive, but how they are joined is left open, so the test searches for
  // the parts instead of comparing the whole text.
  EXPECT_NE(twice.find(u"A = 1"), String::npos) << twice;
  EXPECT_NE(twice.find(u"B = 2"), String::npos) << twice;
  EXPECT_EQ(TrimRight(ds.GetBaseSQL()), u"SELECT * FROM T") << "the first saved text stays";
  ds.SetOrderBy(u"A");
  EXPECT_EQ(Lines(ds.GetOrderBy()), u"A");
  EXPECT_EQ(TrimRight(ds.GetBaseSQL()), u"SELECT * FROM T");
  ds.DeleteWhere();
  EXPECT_EQ(Lines(ds.SQLGetWhere(ds.GetSQL()->GetText())), String());
  // Restoring puts the base text back, which drops the ORDER BY too, and forgets the base, so the
  // next edit saves afresh.
  ds.RestoreSQL();
  EXPECT_EQ(TrimRight(ds.GetSQL()->GetText()), u"SELECT * FROM T");
  EXPECT_FALSE(ds.SQLSaved());

  // A text set by the application drops a pending base.
  ds.AddWhere(u"A = 1");
  ds.GetSQL()->SetText(u"SELECT * FROM U");
  EXPECT_FALSE(ds.SQLSaved());

  // With the older behaviour the SQL component's change handling alone decides.
  BaseSQLOldBehavior = true;
  ds.AddWhere(u"A = 1");
  // Reset before the check because the flag lives outside the dataset and would carry over into
  // later tests of the same process.
  BaseSQLOldBehavior = false;
  EXPECT_FALSE(ds.SQLSaved());
}

TEST_F(KyAccessDataSetSQL, FieldInformationFromTheRecordSet) {
  TScriptedAnswer answer;
  answer.Columns = {{u"I", dtInt32, 10, 0}, {u"S", dtInt16, 5, 0}, {u"N", dtBCD, 18, 4}, {u"T", dtWideString, 30}};
  answer.Rows = {{Variant(1), Variant(2), Variant(Currency(1)), Variant(u"x")}};
  Server.Answer(u"SELECT I, S, N, T FROM T", answer);
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  EXPECT_EQ(MessageOf([&] { ds.GetDataType(u"I"); }), u"Field I not found") << "no record set yet";
  ds.SetConnection(&conn);
  ds.GetSQL()->SetText(u"SELECT I, S, N, T FROM T");
  ds.Open();
  EXPECT_EQ(ds.GetDataType(u"N"), dtBCD);
  struct TCase {
    const char16_t* Field;
    Integer Precision, Scale;
  };
  for (const TCase& c : {TCase{u"I", 10, 0}, TCase{u"S", 0, 0}, TCase{u"N", 18, 4}, TCase{u"T", 0, 0}}) {
    EXPECT_EQ(ds.GetFieldPrecision(c.Field), c.Precision) << String(c.Field);
    EXPECT_EQ(ds.GetFieldScale(c.Field), c.Scale) << String(c.Field);
  }
  EXPECT_EQ(MessageOf([&] { ds.GetFieldPrecision(u"X"); }), u"Field X not found");
  TFieldDesc* desc = ds.GetIRecordSet()->FieldByName(u"T");
  EXPECT_EQ(ds.GetField(desc), ds.FieldByName(u"T"));
  EXPECT_EQ(MessageOf([&] { ds.GetFieldObject(u"T"); }), u"Field is not BLOB");
  // The position is counted from 1 and advanced by the call. The first call reads "T.A", drops the
  // qualifier and moves past the semicolon, so the second, with the same arguments, returns B.
  Integer pos = 1;
  EXPECT_EQ(ds.SplitFieldName(u"T.A;B", pos), u"A");
  EXPECT_EQ(ds.SplitFieldName(u"T.A;B", pos), u"B");
  // An unknown table name gives null here, unlike the name lookups above, which raise.
  EXPECT_EQ(ds.GetFieldDesc(u"T", u"NOWHERE"), nullptr);
}

TEST_F(KyAccessDataSetSQL, MemoStreamsGetCarriageReturnsWhenTheConnectionConvertsLineEnds) {
  TScriptedAnswer answer;
  answer.Columns = {{u"NOTE", dtMemo}};
  // One lone line feed and one full pair: conversion has to extend the first without doubling the
  // carriage return of the second, so 14 characters become 15.
  answer.Rows = {{Variant(u"one\ntwo\r\nthree")}};
  Server.Answer(u"SELECT NOTE FROM T", answer);
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  ds.GetSQL()->SetText(u"SELECT NOTE FROM T");
  auto read = [&] {
    ds.Open();
    // As an edit would: the conversion must not leave a copy to roll back to.
    TBlob* blob = ds.GetBlob(ds.FieldByName(u"NOTE"));
    blob->EnableRollback();
    // The caller owns the stream, hence the unique_ptr.
    std::unique_ptr<TStream> stream(ds.CreateBlobStream(ds.FieldByName(u"NOTE"), bmRead));
    EXPECT_TRUE(blob->GetRollbackEnabled());
    EXPECT_FALSE(blob->CanRollback());
    // The size is asked of the stream, not taken from the scripted text, since conversion makes
    // the content longer.
    std::string bytes(static_cast<std::size_t>(stream->GetSize()), '\0');
    if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
    ds.Close();
    return bytes;
  };
  EXPECT_EQ(read(), "one\ntwo\r\nthree");
  // Changed while the dataset is closed, so the second read opens anew and fetches the unconverted
  // value again.
  conn.SetConvertEOL(true);
  EXPECT_EQ(read(), "one\r\ntwo\r\nthree");
}

TEST_F(KyAccessDataSetSQL, ANewTextClosesTheDataSet) {
  AnswerPeople();
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  ds.GetSQL()->SetText(u"SELECT ID, NAME FROM PEOPLE");
  // With one row per fetch the cursor stays open after the first row and keeps its use of the
  // connection. Without that use, the zero count checked below would prove nothing.
  ds.SetFetchRows(1);
  ds.Open();
  ASSERT_EQ(conn.GetConnectCount(), 1) << "the open cursor holds a use";
  ds.GetSQL()->SetText(u"SELECT ID FROM PEOPLE");
  EXPECT_FALSE(ds.GetActive());
  EXPECT_FALSE(ds.GetPrepared());
  EXPECT_EQ(conn.GetConnectCount(), 0);
  EXPECT_EQ(ds.GetICommand()->GetSQL(), u"SELECT ID FROM PEOPLE");
}

TEST_F(KyAccessDataSetSQL, MacrosComeFromTheTextsAndReachTheEngineExpanded) {
  AnswerPeople();
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  ds.GetUpdateSQL(stUpdate)->SetText(u"UPDATE &tab SET NAME = :NAME");
  ds.GetSQL()->SetText(u"SELECT ID, NAME FROM &tab &cond");
  // Two macros, not three: &tab stands in both the update text and the select text but shares one
  // entry. The lookup by "TAB" below shows that case does not matter.
  ASSERT_EQ(ds.GetMacroCount(), 2);
  EXPECT_EQ(ds.MacroByName(u"TAB"), ds.GetMacros()->GetItem(0));
  ds.MacroByName(u"tab")->SetValue(u"PEOPLE");
  ds.MacroByName(u"cond")->SetValue(u"WHERE ID > 0");
  // An inactive macro expands to nothing but keeps its value. The blank before &cond remains,
  // hence the trailing space in the expected text.
  ds.MacroByName(u"cond")->SetActive(false);
  EXPECT_EQ(ds.GetFinalSQL(), u"SELECT ID, NAME FROM PEOPLE ");
  ds.SetFetchRows(1);
  ds.Open();
  EXPECT_EQ(ds.GetICommand()->GetSQL(), u"SELECT ID, NAME FROM PEOPLE ");

  ds.MacroByName(u"cond")->SetActive(true);  // referenced: the open dataset closes for the new text
  EXPECT_FALSE(ds.GetActive());
  EXPECT_EQ(ds.GetICommand()->GetSQL(), u"SELECT ID, NAME FROM PEOPLE WHERE ID > 0");
  EXPECT_EQ(MessageOf([&] { ds.MacroByName(u"none"); }), u"Macro none not found");

  // No text refers to &cond now, so its macro goes.
  ds.GetSQL()->SetText(u"SELECT ID FROM &tab");
  ASSERT_EQ(ds.GetMacroCount(), 1);
  EXPECT_EQ(ds.MacroByName(u"tab")->GetValue(), u"PEOPLE") << "a macro still referenced keeps its value";
}

TEST_F(KyAccessDataSetSQL, ParametersFollowTheText) {
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  ds.GetSQL()->SetText(u"SELECT * FROM T WHERE A = :A AND B = :B");
  ASSERT_EQ(ds.GetParamCount(), 2);
  ds.ParamByName(u"A")->SetAsInteger(1);
  // The new text reverses the order and names A twice, so the list becomes B, A, A. The value 1
  // has to follow the name to both places, not stay at index 0.
  ds.GetSQL()->SetText(u"SELECT * FROM T WHERE B = :B AND A = :A OR C = :A");
  // One parameter per reference, as the engine has one descriptor per marker.
  ASSERT_EQ(ds.GetParamCount(), 3);
  EXPECT_EQ(ds.GetParams()->GetItems(0)->GetName(), u"B");
  EXPECT_EQ(ds.GetParams()->GetItems(1)->GetAsInteger(), 1) << "values stay with their names";
  EXPECT_EQ(ds.GetParams()->GetItems(2)->GetAsInteger(), 1) << "values stay with their names";
  // C is a column here, not a marker, so it yields no parameter. FindParam answers null for an
  // unknown name where ParamByName raises.
  EXPECT_EQ(ds.FindParam(u"C"), nullptr);
  EXPECT_EQ(MessageOf([&] { ds.ParamByName(u"C"); }), u"Parameter 'C' not found");
}

}  // namespace

namespace {

TEST_F(KyAccessDataSetSQL, MappedFieldsTakeTheTypeOfTheirRule) {
  TScriptedAnswer answer;
  answer.Columns = {{u"I", dtInt32, 10, 0}, {u"J", dtInt32, 10, 0}};
  answer.Rows = {{Variant(42), Variant(7)}};
  Server.Answer(u"SELECT I, J FROM T", answer);
  TDataSetConnection conn;
  TCustomKyDataSet ds;
  ds.SetConnection(&conn);
  ds.GetSQL()->SetText(u"SELECT I, J FROM T");
  // The rule applies when the fields are built at open: the integer 42 is then shown as the string
  // "42", while J, which has no rule, stays an integer.
  ds.GetDataTypeMap()->AddFieldNameRule(u"I", ftString, 12);
  ds.Open();
  EXPECT_EQ(ds.FieldByName(u"I")->GetDataType(), ftString);
  EXPECT_EQ(ds.FieldByName(u"I")->GetSize(), 12);
  EXPECT_EQ(ds.FieldByName(u"I")->GetAsString(), u"42");
  EXPECT_EQ(ds.FieldByName(u"J")->GetDataType(), ftInteger);
  ds.Close();

  // A rule no converter serves fails the open, unless the rules ignore invalid ones.
  ds.GetDataTypeMap()->AddFieldNameRule(u"J", ftGuid);
  EXPECT_EQ(MessageOf([&] { ds.Open(); }), u"Unsupported data type mapping: \"Unknown(0)\" to \"Guid\"");
  // The failed open must give back the connection use it took.
  EXPECT_EQ(conn.GetConnectCount(), 0);
  // With invalid rules ignored, J falls back to the type it has without a rule.
  ds.GetDataTypeMap()->SetIgnoreInvalidRules(true);
  ds.Open();
  EXPECT_EQ(ds.FieldByName(u"J")->GetDataType(), ftInteger);

  // A rule added to an open dataset's map closes it: the fields it shows are no longer the
  // ones the rules give. Opened again, the new rule holds.
  ds.GetDataTypeMap()->Clear();
  EXPECT_FALSE(ds.GetActive());
  ds.Open();
  EXPECT_EQ(ds.FieldByName(u"I")->GetDataType(), ftInteger);
  ds.GetDataTypeMap()->AddFieldNameRule(u"J", ftString, 5);
  EXPECT_FALSE(ds.GetActive());
  ds.Open();
  EXPECT_EQ(ds.FieldByName(u"J")->GetDataType(), ftString);
  EXPECT_EQ(ds.FieldByName(u"J")->GetAsString(), u"7");
}

}  // namespace
