/*
 * Pins down TStrings and TStringList: sorted lookup, duplicates, name=value lines, text formats,
 * change events, stamps and object ownership. A typical test fills a fresh list with Fill, runs
 * one operation and compares the lines that LinesOf returns; tables hold the variants.
 * TPlainStrings supplies bare storage, so the algorithms of the base class run without the
 * overrides of TStringList. TEventCounter and TTracked record events and destructions in objects
 * the tests can read afterwards, which makes the order of declarations and scopes part of several
 * tests.
 */
#include "PlStringList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "PlExceptions.h"

namespace {

using Lines = std::vector<std::string>;

// The snapshot holds the strings only; tests that care about objects ask for them separately.
Lines LinesOf(const TStrings& list) {
  Lines r;
  for (Integer i = 0; i < list.GetCount(); ++i) r.push_back(list[i].ToUtf8());
  return r;
}

// Goes through Add, so a sorted list puts the lines in order and applies its duplicates setting.
// On an unbracketed list the adds also fire events, which is why the tests attach their counters
// after filling.
void Fill(TStrings& list, const Lines& lines) {
  for (const std::string& s : lines) list.Add(String(s));
}

// The message of the EStringListError `fn` raises ("" when it raises none).
template <class F> std::string StringListErrorOf(F&& fn) {
  // Another exception type is not caught here; it leaves the function and fails the test.
  try {
    fn();
  } catch (const EStringListError& e) {
    return e.what();
  }
  return "";
}

// Counts the events of a list; `Log` records their order.
class TEventCounter : public TObject {
public:
  // Takes over both handlers of the list and replaces earlier ones. Where list and counter are
  // locals, the counter is declared later and so dies first. The list may then still be destroyed
  // because its destructor fires no events, which DestroyingFiresNoEvents checks.
  explicit TEventCounter(TStringList& list) {
    list.SetOnChanging(TNotifyEvent::Bind(this, &TEventCounter::OnChanging));
    list.SetOnChange(TNotifyEvent::Bind(this, &TEventCounter::OnChange));
  }
  void OnChanging(TObject*) {
    ++Changing;
    Log += "<";
  }
  void OnChange(TObject*) {
    ++Change;
    Log += ">";
  }
  int Changing = 0;
  int Change = 0;
  // "<" stands for OnChanging and ">" for OnChange, so one complete change reads "<>".
  std::string Log;
};

// An object that counts its own destruction.
class TTracked : public TObject {
public:
  explicit TTracked(int& freed) : FFreed(freed) {}
  ~TTracked() override { ++FFreed; }

private:
  // The counter belongs to the test and must be declared before a list that owns such objects,
  // since the list's destructor still counts into it.
  int& FFreed;
};

// A TStrings that implements only the abstract core, to exercise the base class's algorithms.
class TPlainStrings : public TStrings {
public:
  Integer GetCount() const override { return static_cast<Integer>(FLines.size()); }
  void Clear() override { FLines.clear(); }
  // The index is used as given, so callers must pass an existing line.
  void Delete(Integer index) override { FLines.erase(FLines.begin() + index); }
  // An index equal to the count gives end() and so appends.
  void Insert(Integer index, const String& s) override { FLines.insert(FLines.begin() + index, s); }

protected:
  // No objects are kept, only strings; at() throws std::out_of_range for a bad index.
  String Get(Integer index) const override { return FLines.at(index); }

private:
  std::vector<String> FLines;
};

// --- sorted lists: Find and duplicates ----------------------------------------------------------

TEST(TStringList, FindGivesTheMatchOrTheInsertPosition) {
  TStringList list;
  list.SetSorted(true);
  // Starting from -1 shows that Find sets the index even when it finds nothing.
  Integer index = -1;
  EXPECT_FALSE(list.Find("x", index));
  EXPECT_EQ(index, 0);  // empty list

  Fill(list, {"f", "b", "d"});
  ASSERT_EQ(LinesOf(list), (Lines{"b", "d", "f"}));
  struct Case {
    const char* key;
    bool found;
    Integer index;
  };
  // On a miss the index is the number of lines that sort before the key: "c" belongs between "b"
  // and "d" at 1, "g" after the last line at 3. "B" finds "b" because the list ignores case by
  // default.
  for (const Case& c : {Case{"a", false, 0}, Case{"b", true, 0}, Case{"B", true, 0}, Case{"c", false, 1},
                        Case{"d", true, 1}, Case{"e", false, 2}, Case{"f", true, 2}, Case{"g", false, 3}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(list.Find(c.key, index), c.found);
    EXPECT_EQ(index, c.index);
  }
}

TEST(TStringList, FindWithDupAcceptGivesTheFirstOfEqualStrings) {
  TStringList list(dupAccept, true, false);
  Fill(list, {"b", "a", "b", "c", "B", "b"});
  EXPECT_EQ(LinesOf(list).size(), 6u);
  Integer index = -1;
  EXPECT_TRUE(list.Find("b", index));
  // The sorted list is "a", four lines equal to "b", then "c". The equal lines fill 1 to 4, and
  // the search has to return the first of them, not just one it happens to meet.
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list.IndexOf("B"), 1);
}

TEST(TStringList, DuplicatesOfASortedList) {
  struct Case {
    TDuplicates duplicates;
    bool caseSensitive;
    // Added third, after "x" and "ABC", so the duplicates setting decides only about this line.
    const char* second;
    Lines expected;
    bool raises;
  };
  const Case cases[] = {
      {dupIgnore, false, "abc", {"ABC", "x"}, false},
      {dupIgnore, false, "ABC", {"ABC", "x"}, false},
      {dupAccept, false, "abc", {"abc", "ABC", "x"}, false},  // a new equal goes before the first
      {dupError, false, "abc", {"ABC", "x"}, true},
      {dupError, true, "abc", {"ABC", "abc", "x"}, false},  // differ in case: not duplicates
      {dupIgnore, true, "ABC", {"ABC", "x"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.second) + " dup=" + std::to_string(c.duplicates) + " cs=" + std::to_string(c.caseSensitive));
    TStringList list(c.duplicates, true, c.caseSensitive);
    list.Add("x");
    list.Add("ABC");
    // For rows that raise, the lines are compared as well: the refused string must not have
    // entered the list.
    const std::string error = StringListErrorOf([&] { list.Add(c.second); });
    EXPECT_EQ(error, c.raises ? "String list does not allow duplicates" : "");
    if (c.caseSensitive) {
      // The order of "ABC" and "abc" is the collation's business; compare the lines only.
      Lines actual = LinesOf(list), expected = c.expected;
      std::sort(actual.begin(), actual.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(actual, expected);
    } else {
      EXPECT_EQ(LinesOf(list), c.expected);
    }
  }
}

TEST(TStringList, IgnoredDuplicateReturnsTheExistingIndex) {
  TStringList list(dupIgnore, true, false);
  Fill(list, {"a", "c", "e"});
  // The result is the index of the "c" already present, so a caller can use it as if the line had
  // been added. "d" is new and goes between "c" and "e".
  EXPECT_EQ(list.Add("C"), 1);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.Add("d"), 2);
}

TEST(TStringList, UnsortedListKeepsDuplicatesWhateverTheSetting) {
  // The duplicates setting counts only while the list is sorted, so dupError raises nothing here.
  TStringList list(dupError, false, false);
  Fill(list, {"abc", "ABC", "abc"});
  EXPECT_EQ(list.GetCount(), 3);
  // The search still ignores case and returns the first of three equal lines.
  EXPECT_EQ(list.IndexOf("Abc"), 0);
}

TEST(TStringList, CaseFoldingIsLocaleAwareUnlessUseLocaleIsOff) {
  // A with diaeresis in upper and lower case: equal for AnsiCompareText, not for CompareText.
  TStringList list(dupIgnore, true, false);
  list.Add(u"\u00C4");
  list.Add(u"\u00E4");
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.IndexOf(u"\u00E4"), 0);

  TStringList ascii(dupIgnore, true, false);
  // Set while the list is still empty, so both lines are compared under the same rule.
  ascii.SetUseLocale(false);
  ascii.Add(u"\u00C4");
  ascii.Add(u"\u00E4");
  EXPECT_EQ(ascii.GetCount(), 2);
}

TEST(TStringList, SortedListRefusesPositionalChanges) {
  TStringList list;
  Fill(list, {"b", "a"});
  // Switching the setting on sorts the lines already present at once.
  list.SetSorted(true);
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b"}));
  EXPECT_EQ(StringListErrorOf([&] { list.Insert(0, "z"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(StringListErrorOf([&] { list.InsertObject(0, "z", nullptr); }), "Operation not allowed on sorted list");
  EXPECT_EQ(StringListErrorOf([&] { list.SetStrings(0, "z"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(StringListErrorOf([&] { list.Move(0, 1); }), "Operation not allowed on sorted list");
  // The four refused calls left the lines as they were.
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b"}));
  list.Delete(0);  // deleting keeps the order, so it is allowed
  EXPECT_EQ(LinesOf(list), (Lines{"b"}));
}

TEST(TStringList, IndexErrors) {
  TStringList list;
  Fill(list, {"a", "b"});
  struct Case {
    const char* what;
    std::function<void()> op;
    const char* message;
  };
  const Case cases[] = {
      {"get -1", [&] { list.GetStrings(-1); }, "List index out of bounds (-1)"},
      {"get 2", [&] { list.GetStrings(2); }, "List index out of bounds (2)"},
      {"objects 2", [&] { list.GetObjects(2); }, "List index out of bounds (2)"},
      {"delete 2", [&] { list.Delete(2); }, "List index out of bounds (2)"},
      {"insert 3", [&] { list.Insert(3, "x"); }, "List index out of bounds (3)"},
      {"exchange", [&] { list.Exchange(0, 5); }, "List index out of bounds (5)"},
      {"move", [&] { list.Move(0, 2); }, "List index out of bounds (2)"},
      {"capacity", [&] { list.SetCapacity(1); }, "List capacity out of bounds (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StringListErrorOf(c.op), c.message);
  }
  list.Insert(2, "c");  // index == count appends
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b", "c"}));
}

TEST(TStringList, SortAndCustomSortMoveObjectsWithTheirStrings) {
  TStringList list;
  // Local objects, which is possible because a list built without arguments does not own them.
  TObject a, b, c;
  list.AddObject("b", &b);
  list.AddObject("C", &c);
  list.AddObject("a", &a);
  list.Sort();
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b", "C"}));
  EXPECT_EQ(list.GetObjects(0), &a);
  EXPECT_EQ(list.GetObjects(2), &c);
  EXPECT_FALSE(list.GetSorted());  // Sort does not make the list sorted

  // The callback receives indexes and reads the strings from the list itself. Negating the
  // comparison gives descending order.
  list.CustomSort([](TStringList* l, Integer i, Integer j) { return -l->CompareStrings(l->GetStrings(i), l->GetStrings(j)); });
  EXPECT_EQ(LinesOf(list), (Lines{"C", "b", "a"}));
  EXPECT_EQ(list.GetObjects(0), &c);

  list.SetSorted(true);
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b", "C"}));
  list.CustomSort([](TStringList* l, Integer i, Integer j) { return -l->CompareStrings(l->GetStrings(i), l->GetStrings(j)); });
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b", "C"}));  // a sorted list is not re-sorted

  list.Add("c");
  // The add is dropped without an error, so ignoring is the default duplicates setting.
  EXPECT_EQ(list.GetCount(), 3);  // "c" equals "C" while case-insensitive
  list.SetCaseSensitive(true);    // re-sorts with the new comparison
  list.Add("c");
  ASSERT_EQ(list.GetCount(), 4);
  // Whether "c" or "C" comes first is left to the collation, so only the order of neighbours is
  // checked.
  for (Integer i = 0; i + 1 < list.GetCount(); ++i) EXPECT_LE(list.CompareStrings(list[i], list[i + 1]), 0) << i;
  EXPECT_GE(list.IndexOf("c"), 0);
  EXPECT_NE(list.IndexOf("c"), list.IndexOf("C"));
  // The list holds "b", which no longer matches "B" now that case counts.
  EXPECT_EQ(list.IndexOf("B"), -1);
}

TEST(TStringList, SortManyLines) {
  TStringList list;
  std::vector<std::string> expected;
  for (int i = 0; i < 500; ++i) {
    // 7919 and 500 have no common factor, so the numbers 0 to 499 appear once each in scattered
    // order and no two lines compare equal.
    const std::string s = std::to_string((i * 7919) % 500);
    list.Add(String(s));
    expected.push_back(s);
  }
  // The reference is sorted as text, with "10" before "2". For strings of digits only, this byte
  // order and the list's comparison agree.
  std::sort(expected.begin(), expected.end());
  list.Sort();
  EXPECT_EQ(LinesOf(list), expected);
}

// --- names and values ---------------------------------------------------------------------------

TEST(TStrings, NamesAndValues) {
  TStringList list;
  Fill(list, {"a=1", "b", "c=x=y", "=z", "D=4", "e="});
  struct Case {
    Integer index;
    const char* name;
    const char* keyName;
    const char* valueFromIndex;
  };
  // A line is split at its first separator, so "c=x=y" has the value "x=y". A line without one has
  // no name, and only GetKeyNames returns its text, as for "b".
  for (const Case& c : {Case{0, "a", "a", "1"}, Case{1, "", "b", ""}, Case{2, "c", "c", "x=y"}, Case{3, "", "", "z"},
                        Case{4, "D", "D", "4"}, Case{5, "e", "e", ""}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(list.GetNames(c.index).ToUtf8(), c.name);
    EXPECT_EQ(list.GetKeyNames(c.index).ToUtf8(), c.keyName);
    EXPECT_EQ(list.GetValueFromIndex(c.index).ToUtf8(), c.valueFromIndex);
  }
  struct Lookup {
    const char* name;
    Integer index;
    const char* value;
  };
  // Names are matched without regard to case, so "A" finds "a=1". Searching for an empty name
  // gives "=z" at 3 and passes over "b" at 1: GetNames returns an empty string for both, but only
  // "=z" has a separator.
  for (const Lookup& l : {Lookup{"a", 0, "1"}, Lookup{"A", 0, "1"}, Lookup{"b", -1, ""}, Lookup{"c", 2, "x=y"},
                          Lookup{"", 3, "z"}, Lookup{"d", 4, "4"}, Lookup{"e", 5, ""}, Lookup{"x", -1, ""}}) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(list.IndexOfName(l.name), l.index);
    EXPECT_EQ(list.GetValues(l.name).ToUtf8(), l.value);
  }
  // A bad index gives an empty string here, whereas GetStrings raises for the same -1.
  EXPECT_EQ(list.GetValueFromIndex(-1).ToUtf8(), "");
}

TEST(TStrings, SetValues) {
  struct Case {
    const char* what;
    const char* name;
    const char* value;
    Lines expected;
  };
  // A replaced line takes the name as passed: "b=2" set through "B" becomes "B=9". An empty value
  // removes the line instead of leaving "a=".
  const Case cases[] = {
      {"replace", "B", "9", {"a=1", "B=9", "c"}},
      {"append", "new", "v", {"a=1", "b=2", "c", "new=v"}},
      {"empty deletes", "a", "", {"b=2", "c"}},
      {"empty of a missing name", "zz", "", {"a=1", "b=2", "c"}},
      {"a line without separator is no name", "c", "3", {"a=1", "b=2", "c", "c=3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new list per row, because the rows change it.
    TStringList list;
    Fill(list, {"a=1", "b=2", "c"});
    list.SetValues(c.name, c.value);
    EXPECT_EQ(LinesOf(list), c.expected);
  }
}

TEST(TStrings, SetValueFromIndexAndSeparator) {
  TStringList list;
  Fill(list, {"a=1", "b"});
  list.SetValueFromIndex(0, "7");
  list.SetValueFromIndex(1, "8");  // no name: the line becomes "=8"
  list.SetValueFromIndex(-1, "9");  // appended
  EXPECT_EQ(LinesOf(list), (Lines{"a=7", "=8", "=9"}));
  // An empty value deletes the line here too, so "=8" moves up to index 0.
  list.SetValueFromIndex(0, "");
  EXPECT_EQ(LinesOf(list), (Lines{"=8", "=9"}));

  TStringList colon;
  // With a colon as separator the "=" is an ordinary character, so "x=1" stays whole as the value.
  colon.SetNameValueSeparator(u':');
  colon.AddPair("host", "x=1");
  EXPECT_EQ(LinesOf(colon), (Lines{"host:x=1"}));
  EXPECT_EQ(colon.GetValues("HOST").ToUtf8(), "x=1");
  EXPECT_EQ(colon.GetNames(0).ToUtf8(), "host");
}

TEST(TStrings, AddStringsOfNameValueLines) {
  TStringList source;
  Fill(source, {"a=1", "b", "c=x=y"});
  TStringList list;
  // The lines must arrive unchanged. A "b" turned into "b=" on the way would gain a name, which
  // the check of GetNames(1) would catch.
  list.AddStrings(&source);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetNames(0).ToUtf8(), "a");
  EXPECT_EQ(list.GetValueFromIndex(0).ToUtf8(), "1");
  EXPECT_EQ(list.GetNames(1).ToUtf8(), "");
  EXPECT_EQ(list.GetValueFromIndex(1).ToUtf8(), "");
  EXPECT_EQ(list.GetNames(2).ToUtf8(), "c");
  EXPECT_EQ(list.GetValueFromIndex(2).ToUtf8(), "x=y");
}

// --- Text ---------------------------------------------------------------------------------------

TEST(TStrings, TextJoinsEachLineWithItsLineBreak) {
  struct Case {
    Lines lines;
    const char* lineBreak;
    bool trailing;
    const char* text;
  };
  // With the trailing break on, an empty list gives "" and a list with one empty line gives "\n",
  // so the two can be told apart when the text is read back.
  const Case cases[] = {
      {{}, "\n", true, ""},
      {{"a"}, "\n", true, "a\n"},
      {{"a", "b"}, "\n", true, "a\nb\n"},
      {{""}, "\n", true, "\n"},
      {{"", ""}, "\n", true, "\n\n"},
      {{"a", "b"}, "\n", false, "a\nb"},
      {{"a"}, "\n", false, "a"},
      {{"a", "b"}, "\r\n", true, "a\r\nb\r\n"},
      {{"a", "b"}, "|", true, "a|b|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    Fill(list, c.lines);
    list.SetLineBreak(c.lineBreak);
    list.SetTrailingLineBreak(c.trailing);
    EXPECT_EQ(list.GetText().ToUtf8(), c.text);
  }
}

TEST(TStrings, SettingTextSplitsLines) {
  struct Case {
    const char* text;
    const char* lineBreak;
    Lines lines;
  };
  // With the default "\n", a CR, an LF and a CR LF pair each end a line, the pair counting once.
  // "a\r\r\nb" is therefore a CR followed by a pair, with one empty line between "a" and "b". With
  // another line break, only that exact string splits.
  const Case cases[] = {
      {"", "\n", {}},
      {"a", "\n", {"a"}},
      {"a\n", "\n", {"a"}},  // the trailing line break adds no empty line
      {"a\nb", "\n", {"a", "b"}},
      {"a\r\nb\r\n", "\n", {"a", "b"}},
      {"a\rb\r", "\n", {"a", "b"}},
      {"\n", "\n", {""}},
      {"\r\n\r\n", "\n", {"", ""}},
      {"a\n\nb", "\n", {"a", "", "b"}},
      {"a\n\rb", "\n", {"a", "", "b"}},  // LF then CR: two breaks
      {"a\r\r\nb", "\n", {"a", "", "b"}},
      {"a|b|", "|", {"a", "b"}},
      {"a\nb|c", "|", {"a\nb", "c"}},  // another line break: only it splits
      {"a\nb\r\nc", "\r\n", {"a\nb", "c"}},
      {"||", "||", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    // The old line must be gone afterwards, even for the empty text.
    list.Add("old");
    // Has to come before SetText, which splits by the line break in force at that moment.
    list.SetLineBreak(c.lineBreak);
    list.SetText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines);
  }
}

TEST(TStrings, TextKeepsNulAsAnOrdinaryCharacter) {
  TStringList list;
  // The length is given because the NUL would otherwise end the literal after "a".
  list.SetText(String(u"a\0b\nc", 5));
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list[0], String(u"a\0b", 3));
}

TEST(TStrings, TextRoundTrip) {
  TStringList list;
  // The empty line and the blanks around "four" are what a careless split or trim would lose.
  Fill(list, {"one", "", "three=3", " four "});
  TStringList copy;
  copy.SetText(list.GetText());
  EXPECT_TRUE(copy.Equals(&list));
}

// --- CommaText and DelimitedText ----------------------------------------------------------------

TEST(TStrings, CommaTextQuotesWhatNeedsIt) {
  struct Case {
    Lines lines;
    const char* text;
  };
  // A single empty line is written as a pair of quotes, because an empty text reads back as no
  // lines at all. With two lines the comma already tells them apart, so {"a", ""} is just "a,".
  const Case cases[] = {
      {{}, ""},
      {{"a", "b"}, "a,b"},
      {{"a b"}, "\"a b\""},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"\""}, "\"\"\"\""},
      {{""}, "\"\""},
      {{"a", ""}, "a,"},
      {{"", "a"}, ",a"},
      {{"", ""}, ","},
      {{"tab\tx", "nl\nx"}, "\"tab\tx\",\"nl\nx\""},
      {{"x=1", "y=a b"}, "x=1,\"y=a b\""},
      {{"\xC3\xA4"}, "\xC3\xA4"},  // non-ASCII needs no quotes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    Fill(list, c.lines);
    EXPECT_EQ(list.GetCommaText().ToUtf8(), c.text);
    TStringList back;
    back.SetCommaText(list.GetCommaText());
    EXPECT_EQ(LinesOf(back), c.lines);  // round trip
  }
}

TEST(TStrings, SettingCommaTextParses) {
  struct Case {
    const char* text;
    Lines lines;
  };
  // Blanks around an item are dropped, and text of blanks only gives no lines. A delimiter as the
  // very last character adds an empty line, so ",," gives three.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a,b,c", {"a", "b", "c"}},
      {" a , b ,c ", {"a", "b", "c"}},
      {"a b", {"a", "b"}},  // blanks separate too
      {"a,", {"a", ""}},
      {",", {"", ""}},
      {",,", {"", "", ""}},
      {"a, ", {"a"}},  // the delimiter is not the last character
      {"\"a\"\"b\",c", {"a\"b", "c"}},
      {"\"a, b\" , c", {"a, b", "c"}},
      {"\"ab\"cd,e", {"ab", "cd", "e"}},  // text after the closing quote is a line of its own
      {"\"unterminated", {"unterminated"}},
      {"\"\"", {""}},
      {"x=\"1 2\"", {"x=\"1", "2\""}},  // quotes only count at the start of a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TStringList list;
    list.Add("old");
    list.SetCommaText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines);
  }
}

TEST(TStrings, DelimitedTextWithItsOwnSettings) {
  TStringList list;
  list.SetDelimiter(u';');
  list.SetQuoteChar(u'\'');
  // In strict mode only the delimiter separates, so the blanks in " a b " neither split the item
  // nor get trimmed.
  list.SetStrictDelimiter(true);
  list.SetDelimitedText(" a b ;c;'d;e';");
  EXPECT_EQ(LinesOf(list), (Lines{" a b ", "c", "d;e", ""}));
  // Blanks need no quotes in strict mode, so the text comes back exactly as set; "d;e" is quoted
  // because it contains the delimiter.
  EXPECT_EQ(list.GetDelimitedText().ToUtf8(), " a b ;c;'d;e';");
  // CommaText ignores the list's settings and leaves them as they were.
  EXPECT_EQ(list.GetCommaText().ToUtf8(), "\" a b \",c,d;e,");
  EXPECT_EQ(list.GetDelimiter(), u';');
  EXPECT_TRUE(list.GetStrictDelimiter());

  TStringList loose;
  loose.SetDelimiter(u';');
  loose.SetDelimitedText(" a b ;c");
  // Without strict mode blanks separate as well, so "a" and "b" become lines of their own and the
  // text is not the one that was set.
  EXPECT_EQ(LinesOf(loose), (Lines{"a", "b", "c"}));
  EXPECT_EQ(loose.GetDelimitedText().ToUtf8(), "a;b;c");
}

// --- change notification ------------------------------------------------------------------------

TEST(TStringList, ChangeEventsOncePerChange) {
  struct Case {
    const char* what;
    std::function<void(TStringList&)> op;
    int events;  // OnChanging and OnChange each
  };
  // Captured by reference in two rows, so it has to exist before the table and outlive the loop.
  TStringList other;
  Fill(other, {"x", "y"});
  // Operations that touch many lines, such as SetText or Assign, count as one change. Setting the
  // value of a new name counts as two, because a line is added first and filled afterwards. An
  // empty bracket still fires its pair of events.
  const Case cases[] = {
      {"Add", [](TStringList& l) { l.Add("d"); }, 1},
      {"Insert", [](TStringList& l) { l.Insert(0, "d"); }, 1},
      {"Delete", [](TStringList& l) { l.Delete(0); }, 1},
      {"Clear", [](TStringList& l) { l.Clear(); }, 1},
      {"SetStrings", [](TStringList& l) { l.SetStrings(0, "z"); }, 1},
      {"SetObjects", [](TStringList& l) { l.SetObjects(0, nullptr); }, 1},
      {"Exchange", [](TStringList& l) { l.Exchange(0, 2); }, 1},
      {"Move", [](TStringList& l) { l.Move(0, 2); }, 1},
      {"Sort", [](TStringList& l) { l.Sort(); }, 1},
      {"SetSorted", [](TStringList& l) { l.SetSorted(true); }, 1},
      {"SetText", [](TStringList& l) { l.SetText("1\n2\n3\n4"); }, 1},
      {"SetCommaText", [](TStringList& l) { l.SetCommaText("1,2,3"); }, 1},
      {"Assign", [&](TStringList& l) { l.Assign(&other); }, 1},
      {"AddStrings", [&](TStringList& l) { l.AddStrings(&other); }, 1},
      {"SetValues of a present name", [](TStringList& l) { l.SetValues("c", "1"); }, 1},
      {"SetValues of a new name (Add, then Put)", [](TStringList& l) { l.SetValues("n", "1"); }, 2},
      {"bracket with three Adds", [](TStringList& l) { l.BeginUpdate(); l.Add("1"); l.Add("2"); l.Add("3"); l.EndUpdate(); }, 1},
      {"nested brackets", [](TStringList& l) { l.BeginUpdate(); l.BeginUpdate(); l.Add("1"); l.EndUpdate(); l.Add("2"); l.EndUpdate(); }, 1},
      {"empty bracket", [](TStringList& l) { l.BeginUpdate(); l.EndUpdate(); }, 1},
      {"IndexOf, Find, Text read", [](TStringList& l) { Integer i; l.IndexOf("b"); l.Find("b", i); l.GetText(); l.GetCommaText(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TStringList list;
    Fill(list, {"c=3", "a=1", "b=2"});
    // Attached after filling, so the three adds before it are not counted.
    TEventCounter counter(list);
    c.op(list);
    EXPECT_EQ(counter.Changing, c.events);
    EXPECT_EQ(counter.Change, c.events);
    // An operation that opens an update bracket inside has to close it again, or later changes
    // would stay silent.
    EXPECT_EQ(list.GetUpdateCount(), 0);
  }
}

// A stamp seen again must mean the same lines: every change takes a new one, also inside an
// update bracket and in a descendant whose Changing leaves the base's out; reads keep it, and a
// list made where another was freed does not take the freed one's.
TEST(TStringList, EveryChangeTakesANewStamp) {
  struct TSilent : TStringList {
    void Changing() override {}
  };
  struct Case {
    const char* what;
    std::function<void(TStringList&)> op;
    bool changes;
  };
  // Several rows keep the number of lines, and some also the length of the text, so a stamp
  // derived from sizes alone would not pass.
  const Case cases[] = {
      {"Add", [](TStringList& l) { l.Add("d"); }, true},
      {"Delete", [](TStringList& l) { l.Delete(2); }, true},
      {"Clear", [](TStringList& l) { l.Clear(); }, true},
      {"SetStrings to a text of the same length", [](TStringList& l) { l.SetStrings(0, "x"); }, true},
      {"Exchange", [](TStringList& l) { l.Exchange(0, 2); }, true},
      {"Move", [](TStringList& l) { l.Move(0, 2); }, true},
      {"Sort", [](TStringList& l) { l.Sort(); }, true},
      {"SetText of as many characters", [](TStringList& l) { l.SetText("c\na\nd"); }, true},
      {"Add inside a bracket", [](TStringList& l) { l.BeginUpdate(); l.Add("d"); l.EndUpdate(); }, true},
      {"reads and an empty bracket",
       [](TStringList& l) { Integer i; l.IndexOf("b"); l.Find("b", i); l.GetText(); l.BeginUpdate(); l.EndUpdate(); },
       false},
  };
  for (const bool silent : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (silent ? ", silent Changing" : ""));
      TSilent silentList;
      TStringList plainList;
      // The operations take a TStringList&, so the same table runs on the plain list and on the
      // descendant with the empty Changing.
      TStringList& list = silent ? silentList : plainList;
      // The lines are out of order on purpose, so that Sort really moves something.
      Fill(list, {"c", "a", "b"});
      const UInt64 stamp = list.GetStamp();
      c.op(list);
      EXPECT_EQ(list.GetStamp() != stamp, c.changes);
    }
  }
  std::vector<UInt64> stamps;
  // The list of the second pass usually lies at the address of the first, so a stamp built from
  // the address would repeat.
  for (int i = 0; i < 2; ++i) {
    TStringList list;
    stamps.push_back(list.GetStamp());
  }
  EXPECT_NE(stamps[0], stamps[1]) << "a list in a freed one's place";
}

TEST(TStringList, NoEventsForRefusedOrEmptyChanges) {
  TStringList list(dupIgnore, true, false);
  Fill(list, {"a", "b"});
  TEventCounter counter(list);
  list.Add("A");  // ignored duplicate
  list.Sort();    // a sorted list is not sorted again
  TStringList empty;
  TEventCounter emptyCounter(empty);
  empty.Clear();
  empty.Sort();
  // This add causes the only "<>" in the log; clearing or sorting the empty list before it fired
  // nothing.
  empty.Add("x");
  empty.Sort();  // one line: nothing to sort
  EXPECT_EQ(counter.Log, "");
  EXPECT_EQ(emptyCounter.Log, "<>");
}

TEST(TStringList, ChangingComesBeforeTheChangeAndChangeAfter) {
  TStringList list;
  // Notes how many lines the list holds at the moment an event arrives.
  struct TProbe : TObject {
    TStringList* List = nullptr;
    std::vector<Integer> Counts;
    void Seen(TObject*) { Counts.push_back(List->GetCount()); }
  } probe;
  probe.List = &list;
  list.SetOnChanging(TNotifyEvent::Bind(&probe, &TProbe::Seen));
  list.SetOnChange(TNotifyEvent::Bind(&probe, &TProbe::Seen));
  list.Add("a");
  list.Delete(0);
  // Add is seen with 0 lines before and 1 after, Delete with 1 before and 0 after.
  EXPECT_EQ(probe.Counts, (std::vector<Integer>{0, 1, 1, 0}));

  // Replaces the handlers of the probe, so the bracket below is recorded only here.
  TEventCounter counter(list);
  list.BeginUpdate();
  EXPECT_EQ(counter.Log, "<");  // the bracket opens with OnChanging
  list.Add("x");
  EXPECT_EQ(list.GetUpdateCount(), 1);
  // The add inside the bracket fires nothing of its own; the matching OnChange waits for the last
  // EndUpdate.
  EXPECT_EQ(counter.Log, "<");
  list.EndUpdate();
  EXPECT_EQ(counter.Log, "<>");
}

TEST(TStringList, EndUpdateRunsWhenAnAssignRaises) {
  TStringList target(dupError, true, false);
  TStringList source;
  // The source is unsorted and so holds both spellings. In the target, sorted and ignoring case,
  // they are duplicates. The exception shows that the lines are added under the target's own
  // settings.
  Fill(source, {"a", "A"});
  TEventCounter counter(target);
  EXPECT_THROW(target.Assign(&source), EStringListError);
  // The bracket has to be closed on the way out of the exception; a count left at 1 would hold
  // back later events.
  EXPECT_EQ(target.GetUpdateCount(), 0);
  EXPECT_EQ(counter.Log, "<>");
}

TEST(TStringList, DestroyingFiresNoEvents) {
  TEventCounter* counter = nullptr;
  {
    // Allocated by hand so that the list can be destroyed while the counter lives on and can still
    // be read.
    auto* list = new TStringList;
    list->Add("a");
    counter = new TEventCounter(*list);
    delete list;
  }
  // The list held a line when it was destroyed, so a destructor that cleared it with events would
  // have left "<>" here.
  EXPECT_EQ(counter->Log, "");
  delete counter;
}

// --- owned objects ------------------------------------------------------------------------------

TEST(TStringList, OwnsObjectsFreesThemOnDeleteClearAndDestruction) {
  int freed = 0;
  {
    TStringList list(true);
    for (int i = 0; i < 5; ++i) list.AddObject(String(std::to_string(i)), new TTracked(freed));
    // A line without an object must not disturb the freeing; it adds nothing to the counts below.
    list.AddObject("no object", nullptr);
    list.Delete(0);
    EXPECT_EQ(freed, 1);
    list.Move(0, 3);  // moving does not free
    list.Exchange(0, 1);
    EXPECT_EQ(freed, 1);
    list.Sort();
    EXPECT_EQ(freed, 1);
    list.Clear();
    // One object went with Delete and the other four go here, which makes five.
    EXPECT_EQ(freed, 5);
    list.AddObject("x", new TTracked(freed));
    list.AddObject("y", new TTracked(freed));
  }
  EXPECT_EQ(freed, 7);  // the destructor freed the last two
}

TEST(TStringList, WithoutOwnsObjectsNothingIsFreed) {
  int freed = 0;
  // Local objects that the list must not delete. They count their own destruction too, so the
  // check below runs while both are still alive.
  TTracked a(freed), b(freed);
  {
    TStringList list;
    list.AddObject("a", &a);
    list.AddObject("b", &b);
    list.Delete(0);
    list.Clear();
  }
  EXPECT_EQ(freed, 0);
}

TEST(TStringList, ReplacingAnOwnedObjectDoesNotFreeTheOldOne) {
  // Declared before the list, whose destructor frees the second object and counts it here.
  int freed = 0;
  TStringList list(true);
  auto* first = new TTracked(freed);
  list.AddObject("a", first);
  // Replacing only changes the pointer. The list has forgotten the first object, so from here on
  // the test has to free it.
  list.SetObjects(0, new TTracked(freed));
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(list.IndexOfObject(first), -1);
  delete first;  // the caller's, as in the framework
}

// --- Assign, AddStrings, Equals -----------------------------------------------------------------

TEST(TStringList, AssignCopiesStringsObjectsAndSettings) {
  TObject o1, o2;
  TStringList source(dupError, true, true);
  // Added in reverse, so sorting the source has to carry the objects along with their strings.
  source.AddObject("b", &o2);
  source.AddObject("a", &o1);
  source.SetNameValueSeparator(u':');
  source.SetLineBreak("\r\n");
  TStringList target;
  target.Add("old");
  target.Assign(&source);
  EXPECT_EQ(LinesOf(target), (Lines{"a", "b"}));
  // The pointers are copied, not the objects, so both lists now refer to o1 and o2.
  EXPECT_EQ(target.GetObjects(0), &o1);
  EXPECT_TRUE(target.GetSorted());
  EXPECT_TRUE(target.GetCaseSensitive());
  EXPECT_EQ(target.GetDuplicates(), dupError);
  EXPECT_EQ(target.GetNameValueSeparator(), u':');
  EXPECT_EQ(target.GetText().ToUtf8(), "a\r\nb\r\n");
  EXPECT_FALSE(target.GetOwnsObjects());

  // A version that cleared the target before reading the source would lose the lines here.
  target.Assign(&target);  // itself: unchanged
  EXPECT_EQ(LinesOf(target), (Lines{"a", "b"}));

  TPlainStrings plain;
  plain.Assign(&source);  // a TStrings that is not a TStringList
  EXPECT_EQ(LinesOf(plain), (Lines{"a", "b"}));
}

TEST(TStringList, AssignFromSomethingElseRaisesTheAssignmentError) {
  TStringList list;
  TPersistent other;
  try {
    list.Assign(&other);
    // Reached only if Assign raises nothing; FAIL then ends the test.
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    // The message names the class of the source first and that of the target second.
    EXPECT_STREQ(e.what(), "Cannot assign a TPersistent to a TStringList");
  }
}

TEST(TStrings, EqualsComparesStringsExactly) {
  TStringList a, b;
  Fill(a, {"x", "y"});
  Fill(b, {"x", "Y"});
  // The lists ignore case when searching, but Equals does not, so "y" and "Y" differ.
  EXPECT_FALSE(a.Equals(&b));
  b.SetStrings(1, "y");
  EXPECT_TRUE(a.Equals(&b));
  b.Add("z");
  EXPECT_FALSE(a.Equals(&b));
}

TEST(TStrings, AddStringsOfItselfDoublesTheLines) {
  TStringList list;
  Fill(list, {"a", "b"});
  // The source grows while it is being read, so the loop has to stop at the count from before the
  // first add; with the current count it would never end.
  list.AddStrings(&list);
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b", "a", "b"}));
  list.AddStrings(std::vector<String>{"c"});
  EXPECT_EQ(list.ToStringArray().size(), 5u);
}

// --- the base class over a minimal descendant ---------------------------------------------------

TEST(TStrings, BaseAlgorithmsOverAMinimalDescendant) {
  TPlainStrings list;
  list.SetText("b=2\na=1\nc");
  EXPECT_EQ(list.GetValues("A").ToUtf8(), "1");
  // The replaced line has to return to index 0, otherwise the order checked below would differ.
  list.SetValues("b", "3");  // the base Put: Delete, then InsertObject
  // From b=3, a=1, c the exchange makes c, a=1, b=3, and the move then makes a=1, c, b=3.
  list.Exchange(0, 2);
  list.Move(0, 1);
  EXPECT_EQ(LinesOf(list), (Lines{"a=1", "c", "b=3"}));
  EXPECT_EQ(list.IndexOf("C"), 1);
  // The descendant stores no objects, and the base class answers with null instead of raising.
  EXPECT_EQ(list.GetObjects(0), nullptr);
  EXPECT_EQ(list.GetCommaText().ToUtf8(), "a=1,c,b=3");
  EXPECT_TRUE(TStringList::ClassInfo().InheritsFrom(&TStrings::ClassInfo()));
}

}  // namespace
