// The edition's script split into its statement list, without a server: SET TERM with one- and
// two-character terminators, routine and EXECUTE BLOCK bodies with nested BEGIN/END and CASE/END,
// terminators inside strings and comments, the slash rule, empty statements, the type each
// statement is given, positions, and a stream read in blocks.
#include <gtest/gtest.h>

#include <vector>

#include "MorScript.h"
#include "NxCLRClasses.h"
#include "PlStrUtils.h"

namespace {

// One expected statement, or one that Split read back. Omit defaults to false, so the expected
// lists spell it out just for SET TERM statements, which are parsed and listed but marked to be
// left out.
struct TExpected {
  String SQL;  // trimmed, lines joined by CR LF
  Integer Type;
  bool Omit = false;
};

// Parses the text through a local script object and copies each statement out by value, because
// the list is reached through a pointer obtained from that object, which is gone on return. Trim
// drops blanks at the ends, such as the one before ";" in "SET TERM ^ ;", so these comparisons
// don't see them; the positions test does.
std::vector<TExpected> Split(const String& text) {
  TMorScript script(nullptr);
  script.GetSQL()->SetText(text);
  std::vector<TExpected> result;
  TKyStatements* statements = script.GetStatements();
  for (Integer i = 0; i < statements->GetCount(); ++i) {
    TKyStatement* s = statements->GetItem(i);
    result.push_back({Trim(s->GetSQL()), s->GetStatementType(), s->GetOmit()});
  }
  return result;
}

void ExpectSplit(const String& text, const std::vector<TExpected>& expected) {
  const std::vector<TExpected> actual = Split(text);
  // The count must match before the loop, which indexes both vectors by the expected size. A
  // mismatch leaves only this helper, so the calling test carries on with its next script.
  ASSERT_EQ(actual.size(), expected.size()) << text.ToUtf8();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].SQL, expected[i].SQL);
    EXPECT_EQ(actual[i].Type, expected[i].Type);
    EXPECT_EQ(actual[i].Omit, expected[i].Omit);
  }
}

// The type of a routine statement met while ";" is the terminator. Under SET TERM the same kind of
// statement is expected as plain mstDDL, while EXECUTE BLOCK has sstSpecificFlag alone in both
// situations.
constexpr Integer kRoutine = mstDDL | sstSpecificFlag;

TEST(MorScriptSplit, SetTermChangesTheTerminatorAndIsNeverSent) {
  // Each SET TERM is ended by the terminator it replaces, and its SQL keeps only the new one: "SET
  // TERM ; ^" is listed as "SET TERM ;". Between the two, the semicolons after "X = 1" are
  // ordinary text.
  ExpectSplit(u"SET TERM ^ ;\n"
              u"CREATE PROCEDURE P AS\nBEGIN\n  X = 1;\nEND^\n"
              u"SET TERM ; ^\n"
              u"SELECT 1 FROM RDB$DATABASE;",
              {{u"SET TERM ^", mstSetTerm, true},
               {u"CREATE PROCEDURE P AS\r\nBEGIN\r\n  X = 1;\r\nEND", mstDDL},
               {u"SET TERM ;", mstSetTerm, true},
               {u"SELECT 1 FROM RDB$DATABASE", mstOther}});
  // A two-character terminator, which the scanner reads as two lexems.
  ExpectSplit(u"set term !! ;\nEXECUTE BLOCK AS BEGIN END!!\nSET TERM ; !!\nSELECT 2;",
              {{u"set term !!", mstSetTerm, true},
               {u"EXECUTE BLOCK AS BEGIN END", sstSpecificFlag},
               {u"SET TERM ;", mstSetTerm, true},
               {u"SELECT 2", mstOther}});
  // Terminators inside strings and comments, and a last statement without one.
  ExpectSplit(u"SET TERM ^;\nSELECT '^;' /* ^ ; */ FROM T -- ^\n^\nSELECT 3",
              {{u"SET TERM ^", mstSetTerm, true},
               {u"SELECT '^;' /* ^ ; */ FROM T -- ^", mstOther},
               {u"SELECT 3", mstOther}});
  // The slash rule holds only while the terminator is the script's own.
  ExpectSplit(u"SELECT 1\n/\nSET TERM ^ ;\nSELECT 2\n/\nFROM T^",
              {{u"SELECT 1", mstOther}, {u"SET TERM ^", mstSetTerm, true}, {u"SELECT 2\r\n/\r\nFROM T", mstOther}});
}

TEST(MorScriptSplit, BodiesKeepTheirSemicolonsWithoutSetTerm) {
  // The semicolon after DECLARE comes before any BEGIN and still must not split. In the IF line
  // the depth goes 1, 2 at the inner BEGIN, 3 at CASE, then back to 1 after two ENDs. If CASE were
  // not counted, the depth would reach 0 too early and the statement would break off after "ELSE B
  // = 0".
  ExpectSplit(u"CREATE PROCEDURE P (A INTEGER) RETURNS (B INTEGER) AS\n"
              u"  DECLARE X INTEGER;\n"
              u"BEGIN\n"
              u"  IF (A > 0) THEN BEGIN B = CASE WHEN A = 1 THEN 1 ELSE 2 END; END ELSE B = 0;\n"
              u"  SUSPEND;\n"
              u"END;\n"
              u"SELECT 1 FROM RDB$DATABASE;",
              {{u"CREATE PROCEDURE P (A INTEGER) RETURNS (B INTEGER) AS\r\n  DECLARE X INTEGER;\r\nBEGIN\r\n"
                u"  IF (A > 0) THEN BEGIN B = CASE WHEN A = 1 THEN 1 ELSE 2 END; END ELSE B = 0;\r\n"
                u"  SUSPEND;\r\nEND",
                kRoutine},
               {u"SELECT 1 FROM RDB$DATABASE", mstOther}});
  // Only the second END closes the outer BEGIN, so the semicolon after it is the one that splits
  // off the INSERT.
  ExpectSplit(u"EXECUTE BLOCK RETURNS (N INTEGER) AS BEGIN FOR SELECT 1 FROM RDB$DATABASE INTO :N DO "
              u"BEGIN SUSPEND; END END; INSERT INTO T VALUES (1);",
              {{u"EXECUTE BLOCK RETURNS (N INTEGER) AS BEGIN FOR SELECT 1 FROM RDB$DATABASE INTO :N DO "
                u"BEGIN SUSPEND; END END",
                sstSpecificFlag},
               {u"INSERT INTO T VALUES (1)", mstOther}});
  // Routines that follow each other with no line break: the cut depends on the closing END and its
  // semicolon, not on line ends.
  ExpectSplit(u"CREATE OR ALTER TRIGGER T_BI FOR T BEFORE INSERT AS BEGIN NEW.A = 1; END;"
              u"ALTER PROCEDURE P AS BEGIN EXIT; END;"
              u"CREATE FUNCTION F RETURNS INTEGER AS BEGIN RETURN 1; END;",
              {{u"CREATE OR ALTER TRIGGER T_BI FOR T BEFORE INSERT AS BEGIN NEW.A = 1; END", kRoutine},
               {u"ALTER PROCEDURE P AS BEGIN EXIT; END", kRoutine},
               {u"CREATE FUNCTION F RETURNS INTEGER AS BEGIN RETURN 1; END", kRoutine}});
  // A routine statement without a body ends at its semicolon.
  ExpectSplit(u"ALTER TRIGGER T_BI INACTIVE; ALTER TABLE T ADD B INTEGER;",
              {{u"ALTER TRIGGER T_BI INACTIVE", kRoutine}, {u"ALTER TABLE T ADD B INTEGER", mstDDL}});
}

TEST(MorScriptSplit, EachStatementIsGivenTheTypeOfItsFirstWords) {
  // Later words can change the type: COMMIT and COMMIT RETAIN differ, and SET GENERATOR is DDL
  // while SET STATISTICS is mstOther rather than an option. A leading comment doesn't count
  // towards the type, but a comment with nothing after it gets a type of its own.
  struct TCase {
    const char16_t* Text;
    Integer Type;
  } const cases[] = {
      {u"COMMIT", mstCommit},
      {u"commit work", mstCommit},
      {u"COMMIT RETAIN", mstCommitRetain},
      {u"ROLLBACK", mstRollback},
      {u"ROLLBACK RETAIN", mstRollbackRetain},
      {u"ROLLBACK TO SAVEPOINT S1", mstRollbackToSavepoint},
      {u"ROLLBACK TO S1", mstRollbackToSavepoint},
      {u"ROLLBACK WORK TO SAVEPOINT S1", mstRollbackToSavepoint},
      {u"SAVEPOINT S1", mstSavepoint},
      {u"RELEASE SAVEPOINT S1", mstReleaseSavepoint},
      {u"SET TRANSACTION READ WRITE", mstSetTransaction},
      {u"CONNECT 'db' USER 'u' PASSWORD 'p'", mstConnect},
      {u"RECONNECT", mstReconnect},
      {u"SET AUTODDL OFF", mstSetOption},
      {u"SET NAMES UTF8", mstSetOption},
      {u"SET SQL DIALECT 3", mstSetOption},
      {u"SET GENERATOR G TO 10", mstDDL},
      {u"SET STATISTICS INDEX I", mstOther},
      {u"CREATE DATABASE 'x.fdb' PAGE_SIZE 8192", mstCreateDatabase},
      {u"CREATE SCHEMA 'x.fdb'", mstCreateDatabase},
      {u"DROP DATABASE", mstDropDatabase},
      {u"BATCH START", mstBatchStart},
      {u"BATCH EXECUTE", mstBatchExecute},
      {u"CREATE TABLE T (A INTEGER)", mstDDL},
      {u"/* why */ DROP TABLE T", mstDDL},
      {u"DECLARE EXTERNAL FUNCTION F ENTRY_POINT 'f' MODULE_NAME 'm'", mstDDL},
      {u"GRANT SELECT ON T TO PUBLIC", mstDDL},
      {u"REVOKE SELECT ON T FROM PUBLIC", mstDDL},
      {u"INSERT INTO T VALUES (1)", mstOther},
      {u"-- only a comment", sstComment},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    // For "-- only a comment" the added semicolon falls inside the comment, so that case also
    // checks a last statement without a terminator.
    const std::vector<TExpected> actual = Split(String(c.Text) + u";");
    ASSERT_EQ(actual.size(), 1u);
    EXPECT_EQ(actual[0].Type, c.Type);
  }
}

TEST(MorScriptSplit, EmptyStatementsRunNothingAndPositionsPointAtEachStatement) {
  TMorScript script(nullptr);
  script.GetSQL()->SetText(u";;\n  SET TERM ^ ;\nCREATE PROCEDURE P AS\nBEGIN\nEND^\n\n  SET TERM ; ^\n;SELECT 1;;");
  TKyStatements* statements = script.GetStatements();
  struct TPos {
    Integer StartPos, EndPos, StartLine, EndLine, StartOffset, EndOffset;
  } const expected[] = {
      // SET TERM ^ (the blank before ";" included)
      {5, 15, 1, 1, 2, 12},
      // CREATE PROCEDURE ... END
      {18, 48, 2, 4, 0, 2},
      // SET TERM ;
      {54, 64, 6, 6, 2, 12},
      // SELECT 1
      {68, 75, 7, 7, 1, 8},
  };
  // The two leading semicolons, the one before SELECT and the extra one at the end add no entries.
  ASSERT_EQ(statements->GetCount(), 4);
  for (Integer i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    TKyStatement* s = statements->GetItem(i);
    EXPECT_EQ(s->GetStartPos(), expected[i].StartPos);
    EXPECT_EQ(s->GetEndPos(), expected[i].EndPos);
    EXPECT_EQ(s->GetStartLine(), expected[i].StartLine);
    EXPECT_EQ(s->GetEndLine(), expected[i].EndLine);
    EXPECT_EQ(s->GetStartOffset(), expected[i].StartOffset);
    EXPECT_EQ(s->GetEndOffset(), expected[i].EndOffset);
  }
  // Positions refer to the script as given, with bare LF, while the SQL is joined with CR LF.
  // Positions 18 to 48 span 31 characters, yet this text has 33, so a statement's length can't be
  // taken from its positions.
  EXPECT_EQ(statements->GetItem(1)->GetSQL(), u"CREATE PROCEDURE P AS\r\nBEGIN\r\nEND");
  EXPECT_EQ(statements->GetItem(3)->GetSQL(), u"SELECT 1");
}

TEST(MorScriptSplit, AStreamIsSplitAcrossTheBlocksItIsReadIn) {
  // A body straddling the scanner's 64 KiB blocks, in UTF-16 after its mark.
  const String filler(40000, u'x');
  // The filler alone takes 80000 bytes in UTF-16, more than one 65536-byte block, so the string
  // literal is still open when a block ends. The semicolons after it, one of them inside a second
  // literal, must not split the body.
  const String text = u"SET TERM ^ ;\nCREATE PROCEDURE P AS BEGIN X = '" + filler + u"'; Y = 'é;'; END^\n"
                      u"SET TERM ; ^\nSELECT 1;";
  const TBytes bytes = Encoding::Unicode()->GetBytes(text);
  TMemoryStream stream;
  const Byte mark[] = {0xFF, 0xFE};
  stream.Write(mark, 2);
  stream.Write(bytes.data(), Integer(bytes.size()));
  // Writing leaves the stream at its end; it is rewound so that reading starts with the mark.
  stream.SetPosition(0);
  TMorScript script(nullptr);
  TKyScriptUtils::Open(&script, &stream);
  // The list is fetched while the stream is open, and the checks below use it after Close, so
  // types and positions must not depend on the stream any more.
  TKyStatements* statements = script.GetStatements();
  TKyScriptUtils::Close(&script);
  ASSERT_EQ(statements->GetCount(), 4);
  EXPECT_EQ(statements->GetItem(1)->GetStatementType(), mstDDL);
  // "SET TERM ^ ;" and its line feed make 13 characters. Positions count characters of the text,
  // not bytes, and leave out the mark.
  EXPECT_EQ(statements->GetItem(1)->GetStartPos(), 13);
  // The match starts at the E of END, so adding 2 gives the D, the last character of the
  // statement.
  EXPECT_EQ(statements->GetItem(1)->GetEndPos(), Integer(text.find(u"END^") + 2));
  EXPECT_EQ(statements->GetItem(3)->GetStartPos(), Integer(text.find(u"SELECT 1")));
  EXPECT_EQ(statements->GetItem(3)->GetStatementType(), mstOther);
}

}  // namespace
