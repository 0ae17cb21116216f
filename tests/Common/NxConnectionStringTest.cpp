/*
 * Feeds connection strings to the builders and checks the settings they store, the text they
 * compose from those settings and the errors they raise. Text goes through SetConnectionString
 * into a TOwner by its setter, and GetConnectionString reads the same settings back by its getter,
 * so the settings live in the owner and not in the builder. The core builder knows only its own
 * parameters until TEditionBuilder is attached as its extension, which must happen before a string
 * names Database, Protocol or Role. Tests that look at the log of setter calls clear it right
 * before the step they check.
 */
#include "NxConnectionString.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ExceptionMessage.h"
#include "PlVarArrays.h"

namespace {

// The settings of a connection: what the builders read and write by code, with a log of every
// setting changed.
struct TOwner : TObject {
  // A code without an entry counts as a setting that was never made and reads as Null.
  std::map<Integer, Variant> Values;
  // Gets an entry on every Set, also when the value stays the same, so an empty log proves that
  // the setter was not called at all.
  std::vector<Integer> SetCodes;

  // Looks up with find and not with operator[], which would insert an empty entry: reading must
  // not change the map, because tests compare it as a whole and count its entries.
  Variant Get(Integer code) {
    const auto it = Values.find(code);
    return it == Values.end() ? Null() : it->second;
  }
  void Set(Integer code, const Variant& value) {
    Values[code] = value;
    SetCodes.push_back(code);
  }
  // The bound method keeps a pointer to this owner, so the owner has to stay in place and outlive
  // the builder that is given it.
  TGetConnectionStringParamMethod Getter() { return TGetConnectionStringParamMethod::Bind(this, &TOwner::Get); }
  TSetConnectionStringParamMethod Setter() { return TSetConnectionStringParamMethod::Bind(this, &TOwner::Set); }
};

// The tests use the ordinals directly: mpTCP is 0, mpNetBEUI is 1 and mpLocal is 2. Reordering the
// values breaks their expectations.
enum TTestProtocol : Byte { mpTCP, mpNetBEUI, mpLocal };
PL_ENUM_INFO(TTestProtocol, mpTCP, mpNetBEUI, mpLocal)
const TTypeInfo& ProtocolTypeInfo = TypeInfo<TTestProtocol>();

// Positive, while the core's parameters have the codes -1 to -8, so both sets share one owner
// without clashing.
constexpr Integer cpDatabase = 1, cpProtocol = 2, cpRole = 3;

// An edition's builder in small: a string with an alternative name, an enumeration with a
// prefix and a string with skip values, at three priorities.
class TEditionBuilder : public TConnectionStringBuilder {
  PL_CLASS(TEditionBuilder, TConnectionStringBuilder)
public:
  TEditionBuilder(TGetConnectionStringParamMethod get, TSetConnectionStringParamMethod set)
      : TConnectionStringBuilder(get, set) {
    // A virtual call from a constructor reaches the override of the class being constructed, here
    // the one below. A class derived from this one would not have its own override called at this
    // point.
    InitParams();
  }

protected:
  // Registers from the lowest priority to the highest on purpose: the full list keeps this order,
  // but a composed string has Protocol, Database, Role, which shows that priority decides there.
  void InitParams() override {
    const Variant noRole[] = {u"", u"NONE"};
    AddParam(ppLow, u"Role", {}, cpRole, varString, Null(), noRole);
    // With Null as the default there is nothing to reset to, so a string that leaves out Database
    // keeps the value already stored.
    AddParam(ppNormal, u"Database", {u"Data Source"}, cpDatabase, varString, Null());
    // The default 0 is mpTCP. The prefix is dropped on writing, so 2 becomes "Local", and is
    // optional on reading: "Local" and "mpLocal" both give 2.
    AddParam(ppHigh, u"Protocol", {}, cpProtocol, varEnum, 0, &ProtocolTypeInfo, u"mp");
  }
};

struct ConnectionStringTest : ::testing::Test {
  // Declared before Builder because members are initialized in this order: Builder's initializer
  // binds to Owner, and Owner is destroyed after it.
  TOwner Owner;
  TNxConnectionStringBuilder Builder{Owner.Getter(), Owner.Setter()};

  // The core's builder with the edition's as its extension.
  void Extend() { Builder.SetExtStringBuilderClass(TClassRef<TConnectionStringBuilder>::Of<TEditionBuilder>()); }
  // Applies the string to the settings of a new connection and composes them again.
  static String RoundTrip(const String& s) {
    // Starts without settings for each string, so nothing from an earlier case can show up in the
    // result.
    TOwner owner;
    TNxConnectionStringBuilder builder(owner.Getter(), owner.Setter());
    builder.SetExtStringBuilderClass(TClassRef<TConnectionStringBuilder>::Of<TEditionBuilder>());
    builder.SetConnectionString(s);
    return builder.GetConnectionString();
  }
};

TEST_F(ConnectionStringTest, ComposesWhatItRead) {
  // The output follows the builder's order and spelling, not the input's. In the case with "Data
  // Source", the alternative name comes back as Database, Role disappears because NONE is a skip
  // value, and Protocol moves to the front by its priority.
  const std::pair<const char*, const char*> cases[] = {
      {"Login Prompt=False;Pooling=True", "Login Prompt=False;Pooling=True"},
      {"LoginPrompt=false", "Login Prompt=False"},
      {"pooling=TRUE;max pool size=50", "Pooling=True;Max Pool Size=50"},
      {"Max Pool Size=100;Min Pool Size=0;Login Prompt=True", ""},  // the defaults
      {"Validate Connection=True;ConnectionLifeTime=60;PoolId=3", "Pool Id=3;Connection LifeTime=60;Validate Connection=True"},
      {" ;; Pooling = True ; ", "Pooling=True"},
      {"Persist Security Info=True", ""},
      {"Data Source=db.fdb;Role=NONE;Protocol=Local", "Protocol=Local;Database=db.fdb"},
      {"Protocol=mpNetBEUI;Role=ADMIN;Pooling=True", "Pooling=True;Protocol=NetBEUI;Role=ADMIN"},
      {"Database=", "Database="},  // an empty string is written unless it is a skip value
      {"Role=\"\"", ""},
      {"Protocol=Token Ring", ""},  // no such value: the default
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(RoundTrip(input), String(expected)) << input;
}

TEST_F(ConnectionStringTest, ReadsByCodeAndResetsTheRest) {
  Extend();
  Builder.SetConnectionString(u"Max Pool Size=5;Protocol=Local;Database=a.fdb");
  EXPECT_EQ(Owner.Values[cpMaxPoolSize], Variant(5));
  EXPECT_EQ(Owner.Values[cpProtocol], Variant(2));
  EXPECT_EQ(Owner.Values[cpDatabase], Variant(u"a.fdb"));

  Owner.SetCodes.clear();
  // Names neither Max Pool Size nor Protocol, so their 5 and 2 from the first string go back to
  // the defaults 100 and 0.
  Builder.SetConnectionString(u"Pooling=True");
  EXPECT_EQ(Owner.Values[cpMaxPoolSize], Variant(100));
  EXPECT_EQ(Owner.Values[cpProtocol], Variant(0));
  EXPECT_EQ(Owner.Values[cpDatabase], Variant(u"a.fdb"));  // no default to go back to
  EXPECT_EQ(Owner.Values[cpPooling], Variant(true));
  EXPECT_EQ(Owner.Values.count(cpPersistSecurityInfo), 0u);

  Owner.SetCodes.clear();
  const String composed = Builder.GetConnectionString();
  EXPECT_EQ(composed, u"Pooling=True;Database=a.fdb");
  // The string describes exactly the settings in place, so applying it must not call the setter
  // even once.
  Builder.SetConnectionString(composed);
  EXPECT_TRUE(Owner.SetCodes.empty());
}

// Reading a quoted value gives back exactly the value that was written, so that no value can
// end early or carry further settings.
TEST_F(ConnectionStringTest, QuotesWhatWouldNotReadBack) {
  Extend();
  // Quotes inside a quoted value are doubled: a"b is written as "a""b". The literal with \x01 is
  // split in two because b is a hex digit, and "\x01b" would be read as the single character 0x1B.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"a;b", u"\"a;b\""},
      {u"x=y", u"\"x=y\""},
      {u"say \"hi\";", u"\"say \"\"hi\"\";\""},
      {u"a\"b", u"\"a\"\"b\""},
      {u"\"quoted\"", u"\"\"\"quoted\"\"\""},
      {u"x\";Login Prompt=False;y=\"", u"\"x\"\";Login Prompt=False;y=\"\"\""},
      {u"C:/*base", u"\"C:/*base\""},
      {u"a\x01" u"b", u"\"a\x01" u"b\""},
      {u"http://host/db.fdb", u"http://host/db.fdb"},
      {u"plain value", u"plain value"},
      {u"O'Hara and or not", u"O'Hara and or not"},
  };
  for (const auto& [value, written] : cases) {
    Owner.Values[cpDatabase] = String(value);
    const String s = Builder.GetConnectionString();
    EXPECT_EQ(s, u"Database=" + String(written)) << String(value).ToUtf8();
    // A separate owner, so the value found at the end can only come from the string and not from
    // the settings it was composed from.
    TOwner reader;
    TNxConnectionStringBuilder back(reader.Getter(), reader.Setter());
    back.SetExtStringBuilderClass(TClassRef<TConnectionStringBuilder>::Of<TEditionBuilder>());
    // The appended pair makes the value end in the middle of the string, where a wrongly written
    // quote would swallow what follows.
    back.SetConnectionString(s + u";Pooling=True");
    EXPECT_EQ(reader.Values[cpDatabase], Variant(String(value))) << s.ToUtf8();
    // Not named as a parameter of its own, so it is reset to its default. The case containing
    // "Login Prompt=False" would store false here if its text got out of the quotes.
    EXPECT_EQ(reader.Values[cpLoginPrompt], Variant(true)) << s.ToUtf8();
  }
}

TEST_F(ConnectionStringTest, QuotedInput) {
  Extend();
  Builder.SetConnectionString(u"Database=\"  a;b=c \";Role=\"x\"\"y\";Pooling=True");
  EXPECT_EQ(Owner.Values[cpDatabase], Variant(u"a;b=c"));  // trimmed inside the quotes
  EXPECT_EQ(Owner.Values[cpRole], Variant(u"x\"y"));
  EXPECT_EQ(Owner.Values[cpPooling], Variant(true));
}

TEST_F(ConnectionStringTest, ParseErrors) {
  Extend();
  // Names are compared without regard to case, and the message shows the repeated name as spelled
  // the second time. Of several unknown names the first is reported. A name without "=" has an
  // empty value, hence the '' in the message for Pooling.
  const std::pair<const char*, const char*> cases[] = {
      {"Pooling=True;pooling=False", "Connection parameter can't be added twice: pooling"},
      {"=5", "Connection parameter name missing"},
      {"Pooling=True; =5", "Connection parameter name missing"},
      {"Foo=1", "Connection parameter name is unknown: Foo"},
      {"Pooling=True;Foo=1;Bar=2", "Connection parameter name is unknown: Foo"},
      {"Database=x;Pooling", "'' is not a valid boolean value"},
      {"Max Pool Size=ten", "'ten' is not a valid integer value"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(MessageOf([&] { Builder.SetConnectionString(input); }), String(message)) << input;
  // The loop above compares only message texts, so the exception type is checked here.
  EXPECT_THROW(Builder.SetConnectionString(u"Foo=1"), EConnectionStringError);

  // Parse only splits the text: called this way it keeps the repeated name and the unknown Foo.
  // The empty part between the two semicolons gives no pair, which leaves three, and a pair is
  // split at its first "=", so Foo gets "a=b".
  const std::unique_ptr<TStrValueStringList> pairs = Builder.Parse(u"Pooling=True;pooling=False;;Foo=a=b", true);
  ASSERT_EQ(pairs->GetCount(), 3);
  EXPECT_EQ(pairs->GetKey(1), u"pooling");
  EXPECT_EQ(pairs->GetKey(2), u"Foo");
  EXPECT_EQ(pairs->GetValue(2), u"a=b");
}

// A string that fails anywhere changes no setting, also those it names before the failure.
TEST_F(ConnectionStringTest, FailingStringChangesNothing) {
  Extend();
  Builder.SetConnectionString(u"Max Pool Size=5;Database=a.fdb");
  const std::map<Integer, Variant> before = Owner.Values;
  Owner.SetCodes.clear();
  // Three ways to fail, each after valid pairs: an unknown name, a value that can't be converted
  // and a repeated name.
  for (const char* input : {"Pooling=True;Max Pool Size=7;Database=b.fdb;Foo=1", "Database=b.fdb;Max Pool Size=ten",
                            "Database=b.fdb;Protocol=Local;pooling=True;Pooling=False"}) {
    EXPECT_ANY_THROW(Builder.SetConnectionString(input)) << input;
    // The log is checked beside the map because a setting changed and then restored would leave
    // the map equal.
    EXPECT_TRUE(Owner.SetCodes.empty()) << input;
    EXPECT_EQ(Owner.Values, before) << input;
  }
}

TEST_F(ConnectionStringTest, ExtensionBuilder) {
  EXPECT_EQ(MessageOf([&] { Builder.SetConnectionString(u"Database=a"); }), u"Connection parameter name is unknown: Database");
  Extend();
  TConnectionStringBuilder* ext = Builder.GetExtStringBuilder();
  ASSERT_NE(ext, nullptr);
  Extend();  // the same class keeps its builder
  EXPECT_EQ(Builder.GetExtStringBuilder(), ext);

  // Pointers are compared: the search by code hands out the extension's own parameter object, not
  // a copy.
  EXPECT_EQ(Builder.FindParamByCode(cpProtocol), ext->GetParam(ext->GetParamIndexByCode(cpProtocol)));
  EXPECT_EQ(Builder.FindParamByName(u"data source")->GetCode(), cpDatabase);
  EXPECT_EQ(Builder.FindParamByName(u"LOGINPROMPT")->GetCode(), cpLoginPrompt);
  EXPECT_EQ(Builder.FindParamByCode(99), nullptr);
  std::vector<Integer> codes;
  for (const TConnectionStringParam* p : Builder.GetFullParamList()) codes.push_back(p->GetCode());
  // Core first, then the extension in the order of its AddParam calls. Priorities play no part in
  // this list.
  EXPECT_EQ(codes, (std::vector<Integer>{-1, -2, -3, -4, -5, -6, -7, -8, cpRole, cpDatabase, cpProtocol}));

  // The core's parameters come first, the extension's by their priorities.
  Owner.Values = {{cpPooling, true}, {cpRole, u"ADMIN"}, {cpDatabase, u"a.fdb"}, {cpProtocol, 1}, {cpLoginPrompt, false}};
  EXPECT_EQ(Builder.GetConnectionString(), u"Login Prompt=False;Pooling=True;Protocol=NetBEUI;Database=a.fdb;Role=ADMIN");

  // Detaching leaves the edition's settings in Owner, but without their parameters they are no
  // longer composed.
  Builder.SetExtStringBuilderClass(nullptr);
  EXPECT_EQ(Builder.GetExtStringBuilder(), nullptr);
  EXPECT_EQ(Builder.GetConnectionString(), u"Login Prompt=False;Pooling=True");
}

TEST_F(ConnectionStringTest, AddParamReplacesTheSameCodeInPlace) {
  struct TReplacing : TNxConnectionStringBuilder {
    using TNxConnectionStringBuilder::TNxConnectionStringBuilder;
    // Same code as the core's Pooling but another name and priority, so code alone decides what is
    // replaced.
    void Replace() { AddParam(ppHighest, u"Pool", {}, cpPooling, varBoolean, true); }
  } builder(Owner.Getter(), Owner.Setter());
  builder.Replace();
  EXPECT_EQ(builder.GetParamCount(), 8);
  EXPECT_EQ(builder.GetParamIndexByCode(cpPooling), 1);
  EXPECT_EQ(builder.GetParamIndexByName(u"Pooling"), -1);
  // Both differ from their default true, otherwise they would be left out and the order could not
  // be seen.
  Owner.Values = {{cpPooling, false}, {cpLoginPrompt, false}};
  EXPECT_EQ(builder.GetConnectionString(), u"Pool=False;Login Prompt=False");  // ppHighest first
  builder.DeleteParam(cpPooling);
  EXPECT_EQ(builder.GetParamIndexByCode(cpPooling), -1);
  EXPECT_EQ(builder.GetParamCount(), 7);
}

TEST(ConnectionStringParam, Conversions) {
  const TConnectionStringParam integer(ppLow, u"N", {}, 1, varInteger, 0, Null(), nullptr, u"");
  const TConnectionStringParam boolean(ppLow, u"B", {}, 2, varBoolean, false, Null(), nullptr, u"");
  const TConnectionStringParam text(ppLow, u"S", {}, 3, varString, Null(), Null(), nullptr, u"");
  // The default is 1 and not 0, so that falling back to it for "SPX" can be told from picking the
  // first value.
  const TConnectionStringParam protocol(ppLow, u"P", {}, 4, varEnum, 1, Null(), &ProtocolTypeInfo, u"mp");
  // A parameter of an unsupported type can be constructed; only converting with it fails.
  const TConnectionStringParam odd(ppLow, u"X", {}, 5, varDouble, 0, Null(), nullptr, u"");

  EXPECT_EQ(integer.GetAsString(-42), u"-42");
  EXPECT_EQ(integer.GetAsString(u"abc"), u"abc");  // a string is taken as it is
  EXPECT_EQ(boolean.GetAsString(true), u"True");
  EXPECT_EQ(text.GetAsString(12), u"12");
  EXPECT_EQ(protocol.GetAsString(2), u"Local");
  EXPECT_EQ(integer.GetAsVariant(u"17"), Variant(17));
  EXPECT_EQ(boolean.GetAsVariant(u"false"), Variant(false));
  // The spaces stay, so the trimming seen with whole strings is not done by this conversion.
  EXPECT_EQ(text.GetAsVariant(u" x "), Variant(u" x "));
  EXPECT_EQ(protocol.GetAsVariant(u"local"), Variant(2));
  EXPECT_EQ(protocol.GetAsVariant(u"mpTCP"), Variant(0));
  EXPECT_EQ(protocol.GetAsVariant(u"SPX"), Variant(1));  // the default

  // Types are not bent to fit: 1 is no boolean, and 1.0 is no enumeration value although it is
  // whole. The ordinal 3 has the right type but lies past mpLocal, which is 2.
  const std::pair<std::function<void()>, const char*> errors[] = {
      {[&] { integer.GetAsString(Unassigned()); }, "Value can't be Empty"},
      {[&] { text.GetAsString(Null()); }, "Value can't be Null"},
      {[&] { integer.GetAsString(1.5); }, "Could not convert into ordinal value"},
      {[&] { boolean.GetAsString(1); }, "Could not convert into boolean value"},
      {[&] { protocol.GetAsString(1.0); }, "Could not convert into enumeration"},
      {[&] { protocol.GetAsString(3); }, "Could not convert into enumeration"},
      {[&] { odd.GetAsString(1.0); }, "Unknown parameter type"},
      {[&] { odd.GetAsVariant(u"1"); }, "Unknown parameter type"},
      {[&] { integer.GetAsVariant(u"1.5"); }, "'1.5' is not a valid integer value"},
      {[&] { boolean.GetAsVariant(u"yes"); }, "'yes' is not a valid boolean value"},
  };
  for (const auto& [action, message] : errors) EXPECT_EQ(MessageOf(action), String(message));
}

}  // namespace
