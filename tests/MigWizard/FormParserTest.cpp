// The form-text parser: the object grammar, the captured values, the rewrite hook, MakeObject and
// the BDE rules of the base parser.
#include "FormParser.h"

#include <gtest/gtest.h>

#include "MigWizardFixture.h"
#include "PlCollation.h"
#include "PlComponent.h"
#include "PlTypInfo.h"

using namespace mig_test;

namespace {

// A parser that keeps every property as it came and records the hook's calls.
class TRecordingParser : public TFormParser {
  PL_CLASS(TRecordingParser, TFormParser)
public:
  using TFormParser::TFormParser;
  std::vector<std::pair<String, String>> Seen;

protected:
  void RewriteProperty(const String& propName, const String& propValue) override {
    Seen.push_back({propName, propValue});
    AddProperty(propName, propValue);
  }
};

template <class P = TRecordingParser> struct TParsed {
  P Parser{TParseStateClass::Of<TFormParseState>()};
  bool Ok = false;
  Integer End = 0;

  TParsed(const String& text, Integer start = 1, const String& newClass = String()) {
    Parser.SetNewClassName(newClass);
    End = start;
    Ok = Parser.ParseString(text, u"<object>", End);
  }
};

TEST(TFormParser, MakeObjectRewritesANestedObjectExactly) {
  const String text(ReadBytes(DataPath("FormParser/Nested.dfm")));
  const Integer start = static_cast<Integer>(text.find(u"object Query1")) + 1;
  TParsed parsed(text, start, u"TMorQuery");
  ASSERT_TRUE(parsed.Ok);
  const TFormParseState* state = parsed.Parser.GetFormState();
  EXPECT_EQ(state->GetObjKeyWord(), u"object");
  EXPECT_EQ(state->GetName(), u"Query1");
  EXPECT_EQ(state->GetTypeName(), u"TQuery");
  // The parse stops before the form's own "end", past the blanks after the query's.
  EXPECT_EQ(text.substr(static_cast<std::size_t>(parsed.End - 1)), u"end\r\n");
  // Nested objects go to no hook; values come verbatim, a "+" continued string with the blank
  // and line break after its "=".
  const TStringList* props = parsed.Parser.GetProps();
  ASSERT_EQ(props->GetCount(), 16);
  EXPECT_EQ(props->GetStrings(1), u"Caption");
  EXPECT_EQ(static_cast<TStringList*>(props->GetObjects(1))->GetText(), u"'It''s '#233't'#233\n");
  EXPECT_EQ(static_cast<TStringList*>(props->GetObjects(2))->GetStrings(0), u" ");
  EXPECT_EQ(props->GetStrings(3), u"SQL.Strings");
  EXPECT_EQ(parsed.Parser.GetNestedObjects()->GetCount(), 2);
  ExpectGolden("FormParser/Nested.golden", Utf8(parsed.Parser.MakeObject(1)));
}

TEST(TFormParser, ValuesOfEveryKindParseVerbatim) {
  const char16_t* values[] = {
      u"'plain'",     u"'It''s'",         u"'a'#13#10'b'", u"#65#66",        u"-12",           u"+7",
      u"1.5E10",      u"2.25",            u"3e-4",         u"44000d",        u"[opA, opB]",    u"[]",
      u"[ opA ]",     u"nil",             u"True",         u"Form1.DataSource1", u"(\r\n    'a'\r\n    'b')",
      u"(\r\n    1\r\n    2)", u"()",     u"{\r\n    0A0B\r\n    0C}", u"{}",
      u"<\r\n    item\r\n      Name = 'A'\r\n    end\r\n    item\r\n      Name = 'B'\r\n    end>", u"<>"};
  for (const char16_t* value : values) {
    TParsed parsed(String(u"object Q: TQuery\r\n  P = ") + value + u"\r\nend");
    ASSERT_TRUE(parsed.Ok) << String(value);
    // Backtracking may ask the hook again for the same property; what it added then is dropped.
    ASSERT_EQ(parsed.Parser.GetProps()->GetCount(), 1) << String(value);
    for (const auto& [name, seen] : parsed.Parser.Seen) EXPECT_EQ(seen, String(value));
  }
  // Texts the grammar does not know: the parse fails and leaves nothing captured.
  // (A collection item without properties is one of them.)
  const char16_t* refused[] = {u"'a\u0100b'", u"$1F", u"Form1.Query1.Field", u"'open", u"1.5s", u"(1 'a')",
                               u"<\r\n    item\r\n    end>"};
  for (const char16_t* value : refused) {
    TParsed parsed(String(u"object Q: TQuery\r\n  P = ") + value + u"\r\nend");
    EXPECT_FALSE(parsed.Ok) << String(value);
    EXPECT_EQ(parsed.Parser.GetProps()->GetCount(), 0) << String(value);
    EXPECT_EQ(parsed.Parser.MakeObject(0), u"") << String(value);
  }
}

TEST(TFormParser, HeadersAndTheTopObject) {
  {
    TParsed parsed(u"object Q:TQuery end  \r\n  next");
    ASSERT_TRUE(parsed.Ok);
    EXPECT_EQ(parsed.End, 26);  // at "next"
    EXPECT_EQ(parsed.Parser.MakeObject(0), u"object Q: TQuery\r\nend\r\n");
  }
  {
    // The header comes from the top object even when a nested one is "object".
    TParsed parsed(u"inherited Form2: TForm2\r\n  Tag = 1\r\n  object Q: TQuery\r\n  end\r\nend", 1, u"TNewForm");
    ASSERT_TRUE(parsed.Ok);
    EXPECT_EQ(parsed.Parser.GetFormState()->GetObjKeyWord(), u"inherited");
    EXPECT_EQ(parsed.Parser.MakeObject(0), u"inherited Form2: TNewForm\r\n  Tag = 1\r\n  object Q: TQuery\r\n  end\r\nend\r\n");
  }
  for (const char16_t* text : {u"object Q: TQuery [1]\r\nend", u"object : TQuery\r\nend", u"", u"object Q: TQuery"}) {
    TParsed parsed(text);
    EXPECT_FALSE(parsed.Ok) << String(text);
  }
}

TEST(TFormParser, AFailedParseLeavesNothingForTheNext) {
  TRecordingParser parser(TParseStateClass::Of<TFormParseState>());
  Integer pos = 1;
  // Properties and a nested object parse before the missing "end" fails the object.
  EXPECT_FALSE(parser.ParseString(u"object A: TQuery\r\n  X = 1\r\n  object N: TField\r\n  end\r\n", u"<object>", pos));
  EXPECT_EQ(parser.GetProps()->GetCount(), 0);
  EXPECT_EQ(parser.GetNestedObjects()->GetCount(), 0);
  pos = 1;
  ASSERT_TRUE(parser.ParseString(u"object B: TTable\r\n  Y = 2\r\nend", u"<object>", pos));
  EXPECT_EQ(parser.MakeObject(0), u"object B: TTable\r\n  Y = 2\r\nend\r\n");
  // The line break of the file being rewritten.
  parser.SetLineBreak(u"\n");
  EXPECT_EQ(parser.MakeObject(1), u"  object B: TTable\n    Y = 2\n  end\n");
}

// The BDE rules of the base parser, with a class that is registered for the test.
class TTestConnection : public TComponent {
  PL_CLASS(TTestConnection, TComponent)
  PL_PUBLISHED(TTestConnection)
public:
  using TComponent::TComponent;
  String FSQL;
};

void TTestConnection::DeclarePublished(TPublishedOf<TTestConnection>& p) { p.Prop(u"SQL", &TTestConnection::FSQL, &TTestConnection::FSQL); }

struct THandler {
  std::vector<std::pair<String, String>> Asked;
  String Answer(const String& name, const String& value) {
    Asked.push_back({name, value});
    return value == u"APPDB" ? u"Data1.DB1" : u"";
  }
};

String Rewritten(const String& type, const String& props, const String& newClass, THandler* handler = nullptr) {
  TFormParser parser(TParseStateClass::Of<TFormParseState>());
  if (handler) parser.SetOnGetPropertyValue(TGetPropertyValue::Bind(handler, &THandler::Answer));
  parser.SetNewClassName(newClass);
  Integer pos = 1;
  const String text = u"object X: " + type + u"\r\n" + props + u"end";
  if (!parser.ParseString(text, u"<object>", pos)) return u"no parse";
  return parser.MakeObject(0);
}

TEST(TFormParser, BdeRules) {
  RegisterClass(TTestConnection::ClassInfo());
  THandler handler;
  // Registered new class: a property it does not publish goes, Left and Top stay, IndexDefs go.
  EXPECT_EQ(Rewritten(u"TQuery", u"  SQL.Strings = (\r\n    'x')\r\n  Other = 1\r\n  IndexDefs = <>\r\n  Left = 1\r\n  Top = 2\r\n",
                      u"TTestConnection"),
            u"object X: TTestConnection\r\n  SQL.Strings = (\r\n        'x')\r\n  Left = 1\r\n  Top = 2\r\nend\r\n");
  // Unregistered new class: everything no rule covers stays.
  EXPECT_EQ(Rewritten(u"TQuery", u"  Other = 1\r\n  IndexDefs = <>\r\n", u"TUnregistered"),
            u"object X: TUnregistered\r\n  Other = 1\r\nend\r\n");
  // A dataset's database name becomes the connection the handler names, or goes.
  EXPECT_EQ(Rewritten(u"TQuery", u"  DatabaseName = 'APPDB'\r\n", u"TUnregistered", &handler),
            u"object X: TUnregistered\r\n  Connection = Data1.DB1\r\nend\r\n");
  EXPECT_EQ(Rewritten(u"TQuery", u"  DatabaseName = 'OTHER'\r\n", u"TUnregistered", &handler),
            u"object X: TUnregistered\r\nend\r\n");
  EXPECT_EQ(Rewritten(u"TQuery", u"  DatabaseName = 'APPDB'\r\n", u"TUnregistered"), u"object X: TUnregistered\r\nend\r\n");
  for (const auto& [name, value] : handler.Asked) EXPECT_EQ(name, u"DatabaseName");
  // The database itself: its name goes, its parameters become properties.
  EXPECT_EQ(Rewritten(u"TDatabase",
                      u"  DatabaseName = 'APPDB'\r\n  Params.Strings = (\r\n    'USER NAME=SYSDBA'\r\n    'PASSWORD=it''s'\r\n"
                      u"    'SERVER NAME=db:/data/app.fdb'\r\n    'LANGDRIVER=x')\r\n",
                      u"TUnregistered", &handler),
            u"object X: TUnregistered\r\n  Username = 'SYSDBA'\r\n  Password = 'it''s'\r\n  Server = 'db:/data/app.fdb'\r\nend\r\n");
  // Master source and parameter data of the BDE datasets; names compare exactly.
  EXPECT_EQ(Rewritten(u"TQuery", u"  DataSource = DS1\r\n  ParamData = <>\r\n  databasename = 'APPDB'\r\n", u"TTestConnection"),
            u"object X: TTestConnection\r\n  MasterSource = DS1\r\n  ParamData = <>\r\nend\r\n");
  EXPECT_EQ(Rewritten(u"TTable", u"  DataSource = DS1\r\n  ParamData = <>\r\n", u"TTestConnection"),
            u"object X: TTestConnection\r\nend\r\n");
  UnRegisterClass(TTestConnection::ClassInfo());
}

}  // namespace
