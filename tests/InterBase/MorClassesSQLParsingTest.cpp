// The command's text scan: "?" markers in place of parameter references, positions in the text
// as set, statement types before preparation, RETURNING outputs, and the colons that are not
// references (strings, comments, quoted identifiers, routine bodies and DDL).

#include <gtest/gtest.h>

#include <memory>

#include "MorClasses.h"
#include "MorDataTypeMap.h"
#include "ParsingCommand.h"

namespace {

// "A, RET_ID out": the names in list order, output ones marked.
String ParamsOf(const TParamDescs& params) {
  String text;
  for (Integer i = 0; i < params.GetCount(); ++i) {
    const TParamDesc* param = params.GetItem(i);
    if (i > 0) text += u", ";
    text += param->GetName();
    if (param->GetParamType() == pdOutput) text += u" out";
  }
  return text;
}

// "27-28, 31-32": each recorded reference, from its colon to the end of its name.
String PositionsOf(const TKyParamsInfo& positions) {
  String text;
  for (Integer i = 0; i < positions.GetCount(); ++i) {
    const TKyParamInfo* info = positions.GetItem(i);
    if (i > 0) text += u", ";
    text += String(std::to_string(info->StartPosition) + "-" + std::to_string(info->EndPosition));
  }
  return text;
}

TEST(MorSQLParsing, ReferencesTypesAndOutputs) {
  struct Case {
    const char16_t* SQL;
    const char16_t* Sent;  // nullptr: the text as set
    TParsedSQLType Type;
    const char16_t* Params;
    const char16_t* Positions;
  };
  const Case cases[] = {
      {u"SELECT * FROM T WHERE A = :A", u"SELECT * FROM T WHERE A = ?", qtSelect, u"A", u"27-28"},
      {u"SELECT :A, :A FROM T", u"SELECT ?, ? FROM T", qtSelect, u"A, A", u"8-9, 12-13"},
      // Quotes are not part of the name; the position ends at the closing quote.
      {u"SELECT * FROM T WHERE A = :\"My Param\"", u"SELECT * FROM T WHERE A = ?", qtSelect, u"My Param", u"27-37"},
      {u"DELETE FROM T WHERE A = :1", u"DELETE FROM T WHERE A = ?", qtDelete, u"1", u"25-26"},
      {u"UPDATE T SET A = :SELECT", u"UPDATE T SET A = ?", qtUpdate, u"SELECT", u"18-24"},
      // Positions count the text as set, not the text sent.
      {u"SELECT ':X', :LongName, :B FROM T", u"SELECT ':X', ?, ? FROM T", qtSelect, u"LongName, B", u"14-22, 25-26"},
      // Colons that are no references.
      {u"SELECT ':A' FROM T /* :B */", nullptr, qtSelect, u"", u""},
      {u"SELECT \"A:B\" FROM T -- :C\nWHERE D = :D", u"SELECT \"A:B\" FROM T -- :C\nWHERE D = ?", qtSelect, u"D",
       u"37-38"},
      {u"SELECT A FROM T WHERE B = : C", nullptr, qtSelect, u"", u""},
      {u"SELECT A FROM T WHERE B = :(1)", nullptr, qtSelect, u"", u""},
      {u"SELECT A FROM T WHERE B = :", nullptr, qtSelect, u"", u""},
      // The type comes from the first word after blanks and comments.
      {u"  /* note */ WITH X AS (SELECT 1 FROM T) SELECT * FROM X", nullptr, qtSelect, u"", u""},
      {u"INSERT INTO T (A) VALUES (:A)", u"INSERT INTO T (A) VALUES (?)", qtInsert, u"A", u"27-28"},
      {u"(SELECT A FROM T)", nullptr, qtUnknown, u"", u""},
      {u"EXECUTE PROCEDURE P :A", u"EXECUTE PROCEDURE P ?", qtUnknown, u"A", u"21-22"},
      {u"UPDATE OR INSERT INTO T (A) VALUES (:A) MATCHING (A)", u"UPDATE OR INSERT INTO T (A) VALUES (?) MATCHING (A)",
       qtUpdateOrInsert, u"A", u"37-38"},
      // A routine body keeps its colons; the block's parameters before it are references.
      {u"EXECUTE BLOCK (X INTEGER = :X) AS DECLARE V INTEGER; BEGIN SELECT A FROM T WHERE B = :X INTO :V; END",
       u"EXECUTE BLOCK (X INTEGER = ?) AS DECLARE V INTEGER; BEGIN SELECT A FROM T WHERE B = :X INTO :V; END",
       qtExecuteBlock, u"X", u"28-29"},
      {u"CREATE PROCEDURE P (A INTEGER) RETURNS (B INTEGER) AS BEGIN SELECT B FROM T WHERE C = :A INTO :B; END",
       nullptr, qtUnknown, u"", u""},
      {u"GRANT SELECT ON T TO :U", nullptr, qtUnknown, u"", u""},
      // RETURNING on Firebird: outputs after the inputs, the clause itself sent unchanged.
      {u"INSERT INTO T (A) VALUES (:A) RETURNING ID, T.NAME, X AS Y",
       u"INSERT INTO T (A) VALUES (?) RETURNING ID, T.NAME, X AS Y", qtInsertReturning,
       u"A, RET_ID out, RET_T_NAME out, RET_Y out", u"27-28"},
      {u"UPDATE T SET A = 1 RETURNING ID", nullptr, qtInsertReturning, u"RET_ID out", u""},
      {u"DELETE FROM T WHERE A = :A RETURNING \"Id\" /* last */", u"DELETE FROM T WHERE A = ? RETURNING \"Id\" /* last */",
       qtInsertReturning, u"A, RET_Id out", u"25-26"},
      {u"UPDATE OR INSERT INTO T (A) VALUES (1) MATCHING (A) RETURNING OLD.A", nullptr, qtInsertReturning,
       u"RET_OLD_A out", u""},
      // An input inside the RETURNING list still goes ahead of the outputs, and leaves the item
      // its own name.
      {u"UPDATE T SET A = :A RETURNING ID, A + :D AS M, B - :E",
       u"UPDATE T SET A = ? RETURNING ID, A + ? AS M, B - ?", qtInsertReturning,
       u"A, D, E, RET_ID out, RET_M out, RET_B out", u"18-19, 39-40, 52-53"},
  };
  for (const Case& c : cases) {
    TParsingCommand command;
    command.SetSQL(c.SQL);
    SCOPED_TRACE(String(c.SQL));
    EXPECT_EQ(command.GetUserSQL(), String(c.SQL));
    EXPECT_EQ(command.GetSQL(), String(c.Sent ? c.Sent : c.SQL));
    EXPECT_EQ(command.GetParsedSQLType(), c.Type);
    EXPECT_EQ(ParamsOf(*command.GetParams()), String(c.Params));
    EXPECT_EQ(PositionsOf(*command.GetParamsInfo()), String(c.Positions));
  }
}

TEST(MorSQLParsing, PositionsNameTheirParameters) {
  TParsingCommand command;
  command.SetSQL(u"SELECT :A, :B FROM T WHERE C = :A");
  const TKyParamsInfo* positions = command.GetParamsInfo();
  ASSERT_EQ(positions->GetCount(), 3);
  for (Integer i = 0; i < 3; ++i) {
    const TKyParamInfo* info = positions->GetItem(i);
    EXPECT_EQ(info->ParamRef, command.GetParams()->GetItem(i));
    EXPECT_EQ(info->ParamName, info->ParamRef->GetName());
    EXPECT_TRUE(info->ParamRef->Is<TMorParamDesc>());
    EXPECT_EQ(info->ParamRef->GetCommand(), &command);
  }
}

TEST(MorSQLParsing, ReturningOnlyWhereTheServerTakesIt) {
  const String sql = u"INSERT INTO T (A) VALUES (:A) RETURNING ID";
  TParsingCommand interBase;
  interBase.Firebird = false;
  interBase.SetSQL(sql);
  EXPECT_EQ(interBase.GetParsedSQLType(), qtInsert);
  EXPECT_EQ(ParamsOf(*interBase.GetParams()), u"A");

  DisableReturningKeyword = true;
  TParsingCommand disabled;
  disabled.SetSQL(sql);
  DisableReturningKeyword = false;
  EXPECT_EQ(disabled.GetParsedSQLType(), qtInsert);
  EXPECT_EQ(ParamsOf(*disabled.GetParams()), u"A");
  EXPECT_EQ(disabled.GetSQL(), u"INSERT INTO T (A) VALUES (?) RETURNING ID");
}

TEST(MorSQLParsing, WithoutScanningTheListStays) {
  TParsingCommand command;
  command.SetSQL(u"SELECT :A FROM T");
  TParamDesc* kept = command.GetParams()->GetItem(0);

  // A batch text: markers replaced, the list and its descriptors left as they are.
  command.SetProp(piDisableParamScan, true);
  command.SetSQL(u"INSERT INTO T VALUES (:X, :Y) RETURNING ID");
  EXPECT_EQ(command.GetSQL(), u"INSERT INTO T VALUES (?, ?) RETURNING ID");
  EXPECT_EQ(command.GetParsedSQLType(), qtInsertReturning);
  ASSERT_EQ(command.GetParams()->GetCount(), 1);
  EXPECT_EQ(command.GetParams()->GetItem(0), kept);
  EXPECT_EQ(command.GetParamsInfo()->GetCount(), 0);
  Variant scan;
  command.GetProp(piScanParams, scan);
  EXPECT_TRUE(scan.AsBoolean());

  // Scanning switched off by the component, then on again: the text is parsed afresh.
  command.SetProp(piDisableParamScan, false);
  command.SetProp(piScanParams, false);
  command.SetSQL(u"SELECT :P FROM T");
  EXPECT_EQ(ParamsOf(*command.GetParams()), u"A");
  command.SetProp(piScanParams, true);
  EXPECT_EQ(ParamsOf(*command.GetParams()), u"P");
  EXPECT_EQ(PositionsOf(*command.GetParamsInfo()), u"8-9");
}

TEST(MorSQLParsing, AnotherTextParsesIntoTheListGiven) {
  TParsingCommand command;
  command.SetSQL(u"SELECT :A FROM T WHERE B = :B");
  TParamDescs foreign;
  const String sent = command.ParseSQL(u"UPDATE T SET C = :C RETURNING D", &foreign, u"ignored_");
  EXPECT_EQ(sent, u"UPDATE T SET C = ? RETURNING D");
  EXPECT_EQ(ParamsOf(foreign), u"C, RET_D out");
  EXPECT_TRUE(foreign.GetItem(0)->Is<TMorParamDesc>());
  // The command's own text keeps its parameters, positions and type.
  EXPECT_EQ(ParamsOf(*command.GetParams()), u"A, B");
  EXPECT_EQ(PositionsOf(*command.GetParamsInfo()), u"8-9, 28-29");
  EXPECT_EQ(command.GetParamsInfo()->GetItem(1)->ParamRef, command.GetParams()->GetItem(1));
  EXPECT_EQ(command.GetParsedSQLType(), qtSelect);
}

TEST(MorSQLParsing, ClassFunctionsAndDialect) {
  TParsingCommand command;
  TSQLInfo* info = command.GetSQLInfo();
  EXPECT_TRUE(info->Is<TMorSQLInfo>());
  EXPECT_EQ(info->NormalizeName(u"name", false, false), u"NAME");
  // The core's statement classes mark RETURNING statements for the edition.
  command.ParseSQLType(u"UPDATE T SET A = 1 RETURNING A");
  EXPECT_EQ(command.GetParsedSQLType(), qtUpdateReturning);
  std::unique_ptr<TNxMapRules> rules(command.GetCommandClass().GetMapRulesClass().Create());
  EXPECT_TRUE(rules->Is<TMorMapRules>());
  ASSERT_NE(MorSQLInfo, nullptr);
  EXPECT_EQ(MorSQLInfo->IdentCase(), icUpper);
}

}  // namespace
