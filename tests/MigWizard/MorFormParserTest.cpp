// The property rules of the edition's form parser (IBX and FibPlus in front of BDE) over the
// edition's registered classes, and its "AutoCommit".
#include "MorFormParser.h"

#include <gtest/gtest.h>

#include "MigWizardFixture.h"
#include "MorReplacer.h"

using namespace mig_test;

namespace {

// The object X of class `type` with the property lines, rewritten to `newClass`: its property
// lines, "|" between them.
String Rules(const String& type, const String& newClass, const String& props) {
  TMorFormParser parser(TParseStateClass::Of<TFormParseState>());
  parser.SetNewClassName(newClass);
  // Positions count from 1 here, so the parse starts at the first character of the text built
  // below.
  Integer pos = 1;
  // The object line and the closing end are supplied here, so non-empty props must finish with a
  // line break of their own. "no parse" equals no expected value of the table, which turns a
  // refused text into a failed row.
  if (!parser.ParseString(u"object X: " + type + u"\r\n" + props + u"end", u"<object>", pos)) return u"no parse";
  const String text = parser.MakeObject(0);
  const String header = u"object X: " + newClass + u"\r\n";
  // A fatal assertion needs a function returning void, so a wrong header is reported here and the
  // function still returns what it cut out.
  EXPECT_EQ(String(text.substr(0, header.size())), header);
  // The five characters are "end" and its line break; MakeObject(0) leaves the object's outer
  // lines without indentation.
  const String lines(text.substr(header.size(), text.size() - header.size() - 5));  // without "end\r\n"
  String result;
  // For "  Left = 8\r\n  Top = 9\r\n" the first end is 10: eight characters are taken from
  // position 2, the next line starts at 12, and the result is "Left = 8|Top = 9".
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t end = lines.find(u"\r\n", start);
    // A last line without a break runs to the end of the text; start then passes the size and the
    // loop stops.
    if (end == String::npos) end = lines.size();
    if (!result.empty()) result += u"|";
    // Just two spaces go. A list item stands eight deep in the parser's output, hence the six
    // spaces before it in the expected values.
    result += lines.substr(start + 2, end - start - 2);  // without the indentation
    start = end + 2;
  }
  return result;
}

TEST(TMorFormParser, RulesOfTheThreeComponentSets) {
  // An empty Expected means that the given property was dropped and nothing was added, as for
  // TPBREADCOMMITTED (wrong case), tpbReadOnly and ActionNone. AutoCommit is added to the BDE and
  // IBX queries, tables and scripts, but not to the FibPlus dataset, nor to connections and
  // transactions.
  struct Case {
    const char16_t* Type;
    const char16_t* NewClass;
    const char16_t* Props;
    const char16_t* Expected;
  };
  // Lists such as Params are taken apart: 'USER NAME=SYSDBA' becomes Username = 'SYSDBA', while an
  // empty item or a name without a value ('sql_role_name=') gives no line. Set members are mapped
  // one by one, so [Replace, OnlyMetadata, NoShadow] becomes [roReplace, roNoShadow], with no
  // comma left over from the dropped member.
  const Case cases[] = {
      // BDE: what the new class publishes stays, Left and Top too, AutoCommit is added last.
      {u"TQuery", u"TMorQuery", u"  SQL.Strings = (\r\n    'select 1')\r\n  IndexDefs = <>\r\n  Bogus = 1\r\n  Left = 8\r\n  Top = 9\r\n",
       u"SQL.Strings = (|      'select 1')|Left = 8|Top = 9|AutoCommit = True"},
      {u"TDatabase", u"TMorConnection",
       u"  DatabaseName = 'APPDB'\r\n  Params.Strings = (\r\n    'USER NAME=SYSDBA'\r\n    'PASSWORD=pw'\r\n    'SERVER NAME=srv')\r\n"
       u"  LoginPrompt = False\r\n",
       u"Username = 'SYSDBA'|Password = 'pw'|Server = 'srv'|LoginPrompt = False"},
      {u"TTable", u"TMorTable", u"  IndexFieldNames = 'ID'\r\n  TableName = 'T'\r\n", u"DetailFields = 'ID'|TableName = 'T'|AutoCommit = True"},
      // Names compare exactly: another case falls to the generic rule (not published: gone).
      {u"TQuery", u"TMorQuery", u"  databasename = 'APPDB'\r\n", u"AutoCommit = True"},
      // IBX
      {u"TIBDatabase", u"TMorConnection",
       u"  DatabaseName = 'srv:db'\r\n  Params.Strings = (\r\n    'user_name=SYSDBA'\r\n    ''\r\n    'lc_ctype=UTF8'\r\n"
       u"    'sql_role_name=')\r\n",
       u"Database = 'srv:db'|Username = 'SYSDBA'|Options.Charset = 'UTF8'"},
      {u"TIBTransaction", u"TMorTransaction", u"  DefaultAction = TARollback\r\n  DefaultDatabase = IBDatabase1\r\n",
       u"DefaultCloseAction = TARollback|DefaultConnection = IBDatabase1"},
      {u"TIBDataSet", u"TMorQuery",
       u"  SelectSQL.Strings = (\r\n    'a')\r\n  ModifySQL.Strings = (\r\n    'b')\r\n  DataSource = DS\r\n",
       u"SQL.Strings = (|      'a')|SQLUpdate.Strings = (|      'b')|MasterSource = DS|AutoCommit = True"},
      {u"TIBQuery", u"TMorQuery", u"  Database = IBDatabase1\r\n  Transaction = IBTransaction1\r\n",
       u"Connection = IBDatabase1|Transaction = IBTransaction1|AutoCommit = True"},
      // A property the new class does not publish is dropped.
      {u"TIBScript", u"TMorScript", u"  Script.Strings = (\r\n    'x')\r\n  Terminator = '^'\r\n  Whatever = 1\r\n",
       u"SQL.Strings = (|      'x')|Delimiter = '^'|AutoCommit = True"},
      // FibPlus
      {u"TpFIBDatabase", u"TMorConnection",
       u"  DBName = 'db'\r\n  DBParams.Strings = (\r\n    'password=pw')\r\n  UseLoginPrompt = True\r\n  LibraryName = 'fbclient'\r\n",
       u"Database = 'db'|Password = 'pw'|LoginPrompt = True|ClientLibrary = 'fbclient'"},
      {u"TpFIBTransaction", u"TMorTransaction", u"  TPBMode = tpbReadCommitted\r\n  TimeoutAction = TACommit\r\n",
       u"IsolationLevel = iblReadCommitted|DefaultCloseAction = TACommit"},
      {u"TpFIBTransaction", u"TMorTransaction", u"  TPBMode = tpbRepeatableRead\r\n", u"IsolationLevel = iblSnapshot"},
      {u"TpFIBTransaction", u"TMorTransaction", u"  TPBMode = TPBREADCOMMITTED\r\n", u""},
      {u"TpFIBTransaction", u"TMorTransaction", u"  TPBMode = tpbReadOnly\r\n", u""},
      {u"TpFIBDataSet", u"TMorQuery",
       u"  SelectSQL.Strings = (\r\n    's')\r\n  AutoUpdateOptions.KeyFields = 'ID'\r\n  poAskRecordCount = True\r\n  oFetchAll = True\r\n",
       u"SQL.Strings = (|      's')|KeyFields = 'ID'|Options.QueryRecCount = True|FetchAll = True"},
      {u"TpFIBStoredProc", u"TMorStoredProc", u"  qoAutoCommit = True\r\n", u"AutoCommit = True"},
      {u"TpFIBBackupService", u"TMorBackupService",
       u"  ServerName = 'srv'\r\n  Protocol = TCP\r\n  DatabaseName = 'db'\r\n  Options = [IgnoreLimbo, MetadataOnly]\r\n",
       u"Server = 'srv'|Protocol = TCP|Database = 'db'|Options = [boIgnoreLimbo, boMetadataOnly]"},
      {u"TpFIBRestoreService", u"TMorRestoreService", u"  Options = [Replace, OnlyMetadata, NoShadow]\r\n  Protocol = NamedPipe\r\n",
       u"Options = [roReplace, roNoShadow]|Protocol = NetBEUI"},
      {u"TpFIBRestoreService", u"TMorRestoreService", u"  Options = [OnlyMetadata, Replace]\r\n  Protocol = Local\r\n",
       u"Options = [roReplace]"},
      {u"TpFIBValidationService", u"TMorValidationService",
       u"  Options = [SweepDB, ValidateDB]\r\n  GlobalAction = CommitGlobal\r\n", u"Options = [voValidateDB]|GlobalAction = tgCommitGlobal"},
      {u"TpFIBStatisticalService", u"TMorStatisticalService", u"  Options = [DataPages, DbLog]\r\n", u"Options = [soDataPages, soDbLog]"},
      {u"TpFIBSecurityService", u"TMorSecurityService", u"  SecurityAction = ActionAddUser\r\n  SQlRole = 'R'\r\n  UserID = 5\r\n",
       u"SecurityAction = saAddUser|UserInfo.SQLRole = 'R'|UserInfo.UserID = 5"},
      {u"TpFIBSecurityService", u"TMorSecurityService", u"  SecurityAction = ActionNone\r\n", u""},
      {u"TpFIBNBackupService", u"TMorBackupService", u"  Level = 1\r\n", u"NBackupLevel = 1"},
      {u"TpFIBNRestoreService", u"TMorRestoreService", u"  BackupFiles.Strings = (\r\n    'a')\r\n",
       u"BackupFile.Strings = (|      'a')"},
  };
  // A failed row does not stop the others. The type alone may not identify it, since four rows are
  // TpFIBTransaction; compare the printed values too.
  for (const Case& c : cases) EXPECT_EQ(Rules(c.Type, c.NewClass, c.Props), String(c.Expected)) << String(c.Type);
}

TEST(TMorReplacer, TablesAndDeclarationHook) {
  // The pointer is borrowed and not freed here. The run tests call MorReplacer again after a run
  // to read the lists that run left behind.
  TComponentReplacer* bde = MorReplacer(riBDE);
  EXPECT_EQ(MorReplaceOptions()->Caption(), u"BDE/IBX/FibPlus Migration Wizard");
  // The table is searched without regard to case, and the new name comes back in the table's
  // spelling.
  EXPECT_EQ(bde->GetNewClassName(u"tquery"), u"TMorQuery");
  // A class outside the table comes back as it was given, not as an empty string.
  EXPECT_EQ(bde->GetNewClassName(u"TButton"), u"TButton");
  // The hook appends a second declaration without a semicolon: the one that already follows
  // TDatabase in the unit closes the Transaction field.
  EXPECT_EQ(bde->GetNewClassName(u"TDatabase"), u"TMorConnection;\r\n    Transaction: TMorTransaction");
  EXPECT_EQ(bde->GetNewClassName(u"TDATABASE"), u"TMorConnection");  // the hook compares exactly
  EXPECT_EQ(MorReplacer(riIBX)->GetNewClassName(u"TIBDataSet"), u"TMorQuery");
  EXPECT_EQ(MorReplacer(riFibPlus)->GetNewClassName(u"TpFIBNBackupService"), u"TMorBackupService");
  // A replacer knows the classes of its own set, so the BDE class passes through the FibPlus one
  // unchanged.
  EXPECT_EQ(MorReplacer(riFibPlus)->GetNewClassName(u"TQuery"), u"TQuery");
  // A number that selects no replacer raises an exception rather than giving null.
  EXPECT_THROW(MorReplacer(3), EAssertionFailed);
  // The classes the rules look up are registered.
  for (const char16_t* name :
       {u"TMorConnection", u"TMorQuery", u"TMorUpdateSQL", u"TMorSecurityService", u"TMorSQLMonitor"})
    EXPECT_NE(GetClass(name), nullptr) << String(name);
}

}  // namespace
