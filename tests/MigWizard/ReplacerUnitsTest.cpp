// The scanner of units and the rewriting of units: uses clauses, class identifiers, comments,
// strings, the declaration hook and the form files of resource directives.
#include <gtest/gtest.h>

#include "MigWizardFixture.h"
#include "MorFormParser.h"
#include "MorReplacer.h"
#include "PasParser.h"

using namespace mig_test;

namespace {

// A BDE replacer of its own whose file list the tests read.
class TTestReplacer : public TBdeTestReplacer {
  PL_CLASS(TTestReplacer, TBdeTestReplacer)
public:
  using TBdeTestReplacer::TBdeTestReplacer;
  // Copies the names in list order, so comparing the result with a vector checks order and
  // repeated names as well as presence.
  std::vector<String> Files() const {
    std::vector<String> files;
    for (Integer i = 0; i < FUnitList->GetCount(); ++i) files.push_back(FUnitList->GetStrings(i));
    return files;
  }
  void ClearFiles() { FUnitList->Clear(); }
};

// Joining the lexemes must rebuild the input exactly, blanks and line breaks included. The texts
// cover what is easily lost: trailing blanks, a comment and a string left open at the end of the
// text, and letters outside ASCII.
TEST(TPasParser, TokensGiveTheTextBack) {
  const char16_t* texts[] = {u"unit A; { c } // d\r\nx := $1F + 'it''s' + #13;",
                             u"  trailing blanks  ",
                             u"{ unterminated comment",
                             u"'unterminated string",
                             u"a.b_c&d@e^f[1]<>=",
                             u"\u00e9t\u00e9 := \u4e2d;"};
  for (const char16_t* text : texts) {
    TPasParser parser(text);
    String all, lexem;
    Integer code;
    std::vector<Integer> codes;
    while ((code = parser.GetNext(lexem)) != lcEnd) {
      all += lexem;
      codes.push_back(code);
    }
    // The lexeme delivered together with lcEnd belongs to the text too, so it is joined after the
    // loop has stopped.
    all += lexem;
    EXPECT_EQ(all, String(text));
  }
  TPasParser parser(u"Uses dbTables; $1F end");
  String lexem;
  EXPECT_EQ(parser.GetNext(lexem), lxPasUSES);
  EXPECT_EQ(lexem, u"Uses");  // keywords in any case, text as written
  // Blanks are tokens of their own. In "Uses dbTables" this call takes the space, so that the next
  // one returns the identifier; the later unchecked calls skip the spaces after the semicolon and
  // after $1F.
  parser.GetNext(lexem);
  EXPECT_EQ(parser.GetNext(lexem), lcIdent);
  EXPECT_EQ(lexem, u"dbTables");
  EXPECT_EQ(parser.GetNext(lexem), lxPasSemicolon);
  parser.GetNext(lexem);
  EXPECT_EQ(parser.GetNext(lexem), lcNumber);
  EXPECT_EQ(lexem, u"$1F");
  parser.GetNext(lexem);
  EXPECT_EQ(parser.GetNext(lexem), lxPasEND);
}

TEST(TComponentReplacer, UnitRewritingMatchesItsGoldenFile) {
  TReplaceOptions options(u"BDE");
  TTestReplacer replacer(&options);
  const String text(ReadBytes(DataPath("Units/Main.pas")));
  Integer changes = 0;
  const String rewritten = replacer.RewriteUnitText(text, String(DataPath("Units/Main.pas").string()), changes);
  ExpectGolden("Units/Main.golden", Utf8(rewritten));
  // The count is checked apart from the text, since a wrong count would leave the golden
  // comparison unaffected.
  EXPECT_EQ(changes, 22);
}

TEST(TComponentReplacer, UsesClausesAndDeclarations) {
  TReplaceOptions options(u"BDE");
  TTestReplacer replacer(&options);
  struct Case {
    const char16_t* Text;
    const char16_t* Expected;
  };
  // Added units go right behind the name that calls for them: in the second row they stand ahead
  // of the line break and the in clause. A declaration with two names, A and B, still gives a
  // single Transaction line.
  const Case cases[] = {
      {u"uses SysUtils, DBTables;", u"uses SysUtils, DBTables, KyAccess, Mor, NxMemDS, MorError;"},
      {u"USES dbtables\r\n  in 'x.pas';", u"USES dbtables, KyAccess, Mor, NxMemDS, MorError\r\n  in 'x.pas';"},
      // Outside a uses clause the unit name is an ordinary identifier.
      {u"x := DBTables.Session;", u"x := DBTables.Session;"},
      // The declaration hook: declared fields and variables only; the file's line break.
      {u"  A, B: TDatabase;\n", u"  A, B: TMorConnection;\n    Transaction: TMorTransaction;\n"},
      {u"procedure P(D: TDatabase);", u"procedure P(D: TMorConnection);"},
      {u"function F: TDatabase;", u"function F: TMorConnection;"},
      {u"function T.F(X: Integer): TDatabase;", u"function T.F(X: Integer): TMorConnection;"},
      {u"property D: TDatabase read FD;", u"property D: TMorConnection read FD;"},
      {u"D := TDatabase.Create(nil);", u"D := TMorConnection.Create(nil);"},
      {u"x: tdatabase;", u"x: TMorConnection;"},
      {u"{ TQuery } s := 'TQuery'; // TTable", u"{ TMorQuery } s := 'TQuery'; // TMorTable"},
      {u"{ don't touch TQuery }", u"{ don't touch TQuery }"},  // an apostrophe opens a string in the comment
      // Control characters scan as themselves, in comments and between declarations.
      {u"x: TQuery;\f{ \x02 TQuery \x7F}\x01", u"x: TMorQuery;\f{ \x02 TMorQuery \x7F}\x01"},
  };
  for (const Case& c : cases) {
    Integer changes = 0;
    EXPECT_EQ(replacer.RewriteUnitText(c.Text, u"/nowhere/U.pas", changes), String(c.Expected)) << String(c.Text);
  }
}

TEST(TComponentReplacer, ResourceDirectivesNameTheFormFiles) {
  TTempTree tree;
  for (const char* name : {"Unit1.dfm", "Main.dfm", "Unit1.NFM", "Extra.res"}) WriteBytes(tree / name, "x");
  TReplaceOptions options(u"BDE");
  TTestReplacer replacer(&options);
  const String unit = tree.Path("Unit1.pas");
  struct Case {
    const char16_t* Directive;
    const char* Found;  // "" for none
  };
  // The star stands for the unit's own base name, so for Unit1.pas the directive *.dfm leads to
  // Unit1.dfm. A folder in the directive is not followed: Sub\Main.dfm gives the Main.dfm beside
  // the unit. A mask such as x*.dfm, or an extension that merely begins with dfm, finds nothing.
  const Case cases[] = {
      {u"{$R *.dfm}", "Unit1.dfm"},  // named Unit1.DFM, found whatever its case
      {u"{$r *.DFM}", "Unit1.dfm"},       {u"{$RESOURCE *.dfm}", "Unit1.dfm"}, {u"{$R *.nfm}", "Unit1.NFM"},
      {u"{$R Main.dfm}", "Main.dfm"},     {u"{$R 'Sub\\Main.dfm'}", "Main.dfm"},
      {u"{$R *.res}", ""},                {u"{$R x*.dfm}", ""},                {u"{$R *.dfmx}", ""},
      {u"{$R Missing.dfm}", ""},          {u"{$R .dfm}", ""},                  {u"{$Rx *.dfm}", ""},
  };
  for (const Case& c : cases) {
    replacer.ClearFiles();
    Integer changes = 0;
    // Finding a form file leaves the directive itself as written; the result shows in the file
    // list.
    EXPECT_EQ(replacer.RewriteUnitText(c.Directive, unit, changes), String(c.Directive));
    // An empty Found asks for an empty list, so a directive that wrongly adds a file fails just
    // like one that misses its own.
    const std::vector<String> expected = *c.Found ? std::vector<String>{tree.Path(c.Found)} : std::vector<String>{};
    EXPECT_EQ(replacer.Files(), expected) << String(c.Directive);
  }
}

}  // namespace
