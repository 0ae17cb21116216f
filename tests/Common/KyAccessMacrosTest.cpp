/*
 * Checks how a macro collection finds &name references in SQL, puts values in their place,
 * converts typed values, notifies its owner and is stored in a form. TMacroHolder plays the owner:
 * assigning its SQL rescans the collection, changes come back through MacrosChanged into Notices,
 * and streaming writes the macros as MacroData. Scanning, expansion and typed values are tested on
 * collections without an owner. OldData and OldForm build the older stored layout, whose values
 * are read into macros that the SQL has already created.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExceptionMessage.h"
#include "FormText.h"
#include "KyAccess.h"
#include "PlDateFormat.h"

namespace {

// An owner of macros that records what it is told, scans its SQL when it changes and streams
// its macros as "MacroData"; "Macros" is reachable by older forms but not written.
class TMacroHolder : public TComponent, public IKyMacrosOwner {
  PL_CLASS(TMacroHolder, TComponent)
  PL_PUBLISHED(TMacroHolder)
public:
  // The collection gets the holder as the one to notify, but the holder frees it itself in its
  // destructor.
  explicit TMacroHolder(TComponent* owner = nullptr) : TComponent(owner), FMacros(new TMacros(this)) {}
  ~TMacroHolder() override { delete FMacros; }

  TMacros* GetMacros() const { return FMacros; }
  const String& GetSQL() const { return FSQL; }
  // Also runs when a form is loaded, so reading the SQL creates the macros that later properties
  // fill with values.
  void SetSQL(const String& value) {
    FSQL = value;
    FMacros->Scan(value);
  }
  // A null macro means that the collection changed as a whole; it is logged as "*".
  void MacrosChanged(TMacro* macro) override { Notices.push_back(macro ? macro->GetName() : String(u"*")); }

  std::vector<String> Notices;

protected:
  void DefineProperties(TFiler* filer) override {
    TComponent::DefineProperties(filer);
    // The last argument lets the property be written only when there are macros, so an empty
    // holder leaves no trace of it in the form.
    filer->DefineProperty(u"MacroData", TReaderProc::Bind(this, &TMacroHolder::ReadMacroData),
                          TWriterProc::Bind(this, &TMacroHolder::WriteMacroData), FMacros->GetCount() > 0);
  }

private:
  void ReadMacroData(TReader* reader) {
    // Consumes the marker that announces a collection; ReadCollection expects to start behind it.
    reader->ReadValue();
    reader->ReadCollection(FMacros);
  }
  void WriteMacroData(TWriter* writer) { writer->WriteCollection(FMacros); }

  TMacros* FMacros;
  String FSQL;
};

void TMacroHolder::DeclarePublished(TPublishedOf<TMacroHolder>& p) {
  p.Prop(u"SQL", &TMacroHolder::GetSQL, &TMacroHolder::SetSQL);
  // Without a setter the property is reached through its getter, which is enough for a path such
  // as Macros.Data.
  p.Prop(u"Macros", &TMacroHolder::GetMacros, nullptr).Stored(false);
}

std::vector<String> Names(TMacros* macros) {
  std::vector<String> names;
  for (Integer i = 0; i < macros->GetCount(); ++i) names.push_back(macros->GetItem(i)->GetName());
  return names;
}

TMacro* AddMacro(TMacros* macros, const String& name, const String& value, bool active = true) {
  auto* macro = static_cast<TMacro*>(macros->Add());
  macro->SetName(name);
  macro->SetValue(value);
  macro->SetActive(active);
  return macro;
}

struct TScanCase {
  const char16_t* SQL;
  std::vector<String> Names;
};

// Names that differ only in case count once and keep their first spelling: &Tab and &TAB give Tab.
// A reference needs no blank before it, so a&b gives b, while &&c, a number and a lone & give
// nothing.
TEST(KyAccessMacros, ScanFindsReferencesOutsideLiteralsAndComments) {
  const TScanCase cases[] = {
      {u"SELECT * FROM &tab WHERE a = '&x'", {u"tab"}},
      {u"SELECT * FROM &Tab JOIN &TAB ON 1 = 1", {u"Tab"}},
      {u"SELECT & tab FROM t", {}},
      {u"SELECT \"&x\" /* &y */ -- &z\nFROM &t", {u"t"}},
      {u"SELECT * FROM &from WHERE &where", {u"from", u"where"}},  // keywords name macros too
      {u"SELECT &1 FROM t", {}},                                    // no numeric names in SQL
      {u"SELECT a&b, &&c FROM t&", {u"b"}},
  };
  for (const TScanCase& c : cases) {
    TMacros macros(nullptr);
    // None of the expected lists contains this macro, so each case also shows that Scan removes
    // what the text no longer names.
    AddMacro(&macros, u"old", u"x");
    macros.Scan(c.SQL);
    EXPECT_EQ(Names(&macros), c.Names) << String(c.SQL);
  }
}

TEST(KyAccessMacros, RescanKeepsValuesOfMacrosStillReferenced) {
  TMacroHolder holder;
  TMacros* macros = holder.GetMacros();
  holder.SetSQL(u"SELECT * FROM &tab WHERE &cond");
  macros->MacroByName(u"tab")->SetValue(u"emp");
  macros->MacroByName(u"cond")->SetActive(false);
  // &TAB matches the existing tab, which keeps its spelling and its value; cond goes, and ord is
  // new and starts active.
  holder.SetSQL(u"SELECT * FROM &TAB ORDER BY &ord");
  ASSERT_EQ(Names(macros), (std::vector<String>{u"tab", u"ord"}));
  EXPECT_EQ(macros->GetItem(0)->GetValue(), u"emp");
  EXPECT_TRUE(macros->GetItem(1)->GetActive());

  holder.Notices.clear();
  // The text differs in case and spacing but names the same macros, so the owner must not be told
  // of a change.
  holder.SetSQL(u"SELECT * FROM &tab  ORDER BY &ord");  // same macros: nothing changes
  EXPECT_TRUE(holder.Notices.empty());
  holder.SetSQL(u"SELECT 1");
  EXPECT_EQ(macros->GetCount(), 0);
}

struct TExpandCase {
  const char16_t* SQL;
  const char16_t* Expanded;
};

// Inactive and unknown macros expand to nothing. Values are put in once and not scanned again, so
// &nested becomes &tab and stays so. Whatever Scan would not count as a reference is left as
// written.
TEST(KyAccessMacros, ExpandPutsValuesInPlaceOfReferences) {
  TMacros macros(nullptr);
  AddMacro(&macros, u"tab", u"emp");
  AddMacro(&macros, u"cond", u"a = 1", false);
  AddMacro(&macros, u"nested", u"&tab");
  const TExpandCase cases[] = {
      {u"SELECT * FROM &TAB WHERE x = '&tab'", u"SELECT * FROM emp WHERE x = '&tab'"},
      {u"SELECT * FROM t WHERE 1=1 &cond", u"SELECT * FROM t WHERE 1=1 "},
      {u"SELECT * FROM &gone", u"SELECT * FROM "},
      {u"SELECT &nested FROM t", u"SELECT &tab FROM t"},
      {u"SELECT & tab, &1, &&tab /* &tab */ FROM t&", u"SELECT & tab, &1, &&tab /* &tab */ FROM t&"},
      {u"select \"&tab\" from\n&tab", u"select \"&tab\" from\nemp"},
      {u"SELECT 1", u"SELECT 1"},
  };
  for (const TExpandCase& c : cases) {
    // Expand rewrites its argument in place, so it works on a copy.
    String sql = c.SQL;
    macros.Expand(sql);
    EXPECT_EQ(sql, String(c.Expanded)) << String(c.SQL);
  }
}

// The value is the raw text that goes into the SQL. The string view trims blanks and removes
// quotes when reading, and adds and doubles them when writing.
TEST(KyAccessMacros, TypedViewsQuoteAndParse) {
  TMacros macros(nullptr);
  TMacro* m = AddMacro(&macros, u"m", u"  'abc'  ");
  EXPECT_EQ(m->GetAsString(), u"abc");
  m->SetAsString(u"it's");
  EXPECT_EQ(m->GetValue(), u"'it''s'");  // a literal that stays one literal
  EXPECT_EQ(m->GetAsString(), u"it's");
  m->SetValue(u"   ");
  EXPECT_EQ(m->GetAsString(), u"");
  // An opening quote without its partner is still dropped.
  m->SetValue(u"'half");
  EXPECT_EQ(m->GetAsString(), u"half");

  m->SetAsInteger(-42);
  EXPECT_EQ(m->GetValue(), u"-42");
  EXPECT_EQ(m->GetAsInteger(), -42);
  m->SetAsFloat(2.5);
  EXPECT_EQ(m->GetValue(), u"2.5");
  EXPECT_EQ(m->GetAsFloat(), 2.5);
  // The half is noon, so the time has no fraction of a second that its text form could lose.
  const TDateTime when = 45000.5;
  m->SetAsDateTime(when);
  EXPECT_EQ(m->GetValue(), u"'" + DateTimeToStr(when) + u"'");
  EXPECT_DOUBLE_EQ(m->GetAsDateTime(), when);

  m->SetValue(u"x1");
  EXPECT_EQ(MessageOf([&] { m->GetAsInteger(); }), u"'x1' is not a valid integer value");
  // Clears the value only; the name stays, as the display name shows.
  m->Clear();
  EXPECT_EQ(m->GetValue(), u"");
  EXPECT_EQ(m->GetDisplayName(), u"m");
}

TEST(KyAccessMacros, OwnerIsToldOfRealChangesOutsideUpdates) {
  TMacroHolder holder;
  TMacros* macros = holder.GetMacros();
  holder.SetSQL(u"SELECT * FROM &tab");
  EXPECT_EQ(holder.Notices, std::vector<String>{u"*"});  // the new collection, once

  holder.Notices.clear();
  TMacro* tab = macros->MacroByName(u"TAB");
  tab->SetValue(u"emp");
  tab->SetValue(u"emp");
  tab->SetActive(true);
  tab->SetActive(false);
  // Four calls give two notices: the second SetValue and SetActive(true) repeat the current state
  // and are not reported.
  EXPECT_EQ(holder.Notices, (std::vector<String>{u"tab", u"tab"}));

  holder.Notices.clear();
  // Single notices are held back until EndUpdate, which sends one for the whole collection.
  macros->BeginUpdate();
  tab->SetValue(u"dept");
  EXPECT_TRUE(holder.Notices.empty());
  macros->EndUpdate();
  EXPECT_EQ(holder.Notices, std::vector<String>{u"*"});

  TMacros orphan(nullptr);
  AddMacro(&orphan, u"tab", u"other");
  holder.Notices.clear();
  // Values are matched by name. The text changes from dept to other and the flag from false to
  // true, which makes two notices for tab.
  macros->AssignValues(&orphan);
  EXPECT_EQ(tab->GetValue(), u"other");
  EXPECT_TRUE(tab->GetActive());
  EXPECT_EQ(holder.Notices, (std::vector<String>{u"tab", u"tab"}));
  EXPECT_TRUE(macros->IsEqual(&orphan));
  EXPECT_TRUE(macros->IsEqual(macros));

  EXPECT_EQ(MessageOf([&] { macros->MacroByName(u"none"); }), u"Macro none not found");
}

// An older "Data" property: format byte, spare byte, then name, value and active flag per macro.
std::string OldData(const std::vector<std::pair<std::string, std::string>>& entries, bool withFlags) {
  // The lengths are given because a zero byte would otherwise end the text and leave the second
  // string empty.
  std::string bytes = withFlags ? std::string("d\x01", 2) : std::string("\x00", 1);
  for (const auto& [name, value] : entries) {
    // The name's length takes one byte, so names here must stay below 256 bytes.
    bytes += static_cast<char>(name.size());
    bytes += name;
    // The value's length takes two bytes, low one first: 1201 is 0x04B1 and is written as B1 04.
    bytes += static_cast<char>(value.size() & 0xFF);
    bytes += static_cast<char>(value.size() >> 8);
    bytes += value;
    // An entry called "off" is the one stored as inactive.
    if (withFlags) bytes += name == "off" ? '\0' : '\1';
  }
  static const char* hex = "0123456789ABCDEF";
  std::string text;
  // The unsigned type keeps both digits in the range 0 to 15 for bytes above 127.
  for (const unsigned char c : bytes) {
    text += hex[c >> 4];
    text += hex[c & 15];
  }
  return text;
}

std::string OldForm(const std::string& sql, const std::string& data) {
  // The SQL comes before the data because scanning it creates the macros the data refers to. The
  // text is put between quotes as it is, so it must not contain one.
  return "object TMacroHolder\n  SQL = '" + sql + "'\n  Macros.Data = {" + data + "}\nend\n";
}

TEST(KyAccessMacros, OlderDataIsReadInStepPastLongValues) {
  RegisterClass(TMacroHolder::ClassInfo());
  {
    TMacroHolder holder;
    LoadForm(OldForm("SELECT * FROM &off WHERE &cond", OldData({{"off", "emp"}, {"cond", "a = 1"}}, true)),
             &holder);
    ASSERT_EQ(holder.GetMacros()->GetCount(), 2);
    EXPECT_EQ(holder.GetMacros()->GetItem(0)->GetValue(), u"emp");
    EXPECT_FALSE(holder.GetMacros()->GetItem(0)->GetActive());
    EXPECT_EQ(holder.GetMacros()->GetItem(1)->GetValue(), u"a = 1");
    EXPECT_TRUE(holder.GetMacros()->GetItem(1)->GetActive());
  }
  {
    TMacroHolder holder;
    // 1201 characters are stored and the first 1000 kept, which ends at the "b". The other 201
    // must still be skipped, or the next entry would be read from the middle of this value.
    const std::string longValue = std::string(999, 'a') + "bc" + std::string(200, 'z');
    LoadForm(OldForm("SELECT &big, &next", OldData({{"big", longValue}, {"next", "t"}}, false)), &holder);
    ASSERT_EQ(holder.GetMacros()->GetCount(), 2);
    EXPECT_EQ(holder.GetMacros()->GetItem(0)->GetValue(), String(std::string(999, 'a') + "b"));
    EXPECT_EQ(holder.GetMacros()->GetItem(1)->GetValue(), u"t");
  }
  {
    TMacroHolder holder;
    const String message =
        MessageOf([&] { LoadForm(OldForm("SELECT &a", OldData({{"b", "x"}}, true)), &holder); });
    EXPECT_NE(message.find(u"Macro b not found"), String::npos) << message;
  }
  UnRegisterClass(TMacroHolder::ClassInfo());
}

TEST(KyAccessMacros, MacroDataRoundTripsThroughAForm) {
  TMacroHolder holder;
  holder.SetSQL(u"SELECT * FROM &tab WHERE &cond");
  holder.GetMacros()->MacroByName(u"tab")->SetValue(u"emp");
  holder.GetMacros()->MacroByName(u"cond")->SetActive(false);
  const std::string text = SaveForm(&holder);
  EXPECT_NE(text.find("MacroData = <"), std::string::npos) << text;
  // The older property name must not be written; "MacroData" does not match this search.
  EXPECT_EQ(text.find("Macros"), std::string::npos) << text;

  RegisterClass(TMacroHolder::ClassInfo());
  TMacroHolder copy;
  LoadForm(text, &copy);
  UnRegisterClass(TMacroHolder::ClassInfo());
  EXPECT_TRUE(copy.GetMacros()->IsEqual(holder.GetMacros()));

  TMacroHolder empty;
  EXPECT_EQ(SaveForm(&empty).find("MacroData"), std::string::npos);
}

}  // namespace
