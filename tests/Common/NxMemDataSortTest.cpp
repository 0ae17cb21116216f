/*
 * Checks the sorting of in-memory records by index field names: the grammar of the text, the order
 * of nulls and letter cases, the return to fetch order, and the exact place of tied records. Most
 * tests fill a TRows, call SetIndexFieldNames and walk the linked items. For ties, TListSortedRows
 * runs a plain quicksort on the list itself, and ExpectListQuicksortOrder compares its result with
 * the real sort, record by record. The random inputs have fixed seeds, so a failing order can be
 * repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "MemDataRows.h"
#include "PlExceptions.h"

namespace {

// Returns the message of the exception that the text raises, or an empty string if it is accepted.
// The rows keep whatever state the failed call left.
String MessageOf(TRows& rows, const String& text) {
  try {
    rows.SetIndexFieldNames(text);
  } catch (const Exception& e) {
    return e.GetMessage();
  }
  return u"";
}

// Rows with the given IDs and names, in that order.
void Fill(TRows& rows, const std::vector<std::pair<Integer, const char*>>& values) {
  for (const auto& [id, name] : values) rows.Append(id, name);
}

TEST(NxMemDataSort, IndexFieldNamesGrammar) {
  TRows rows;
  rows.Columns = {{u"ID", dtInt32}, {u"NAME", dtString, 20}, {u"Order Date", dtDateTime}};
  rows.Open();
  struct Column {
    const char16_t* Field;
    bool Descending;
    TSortType Type;
  };
  struct Case {
    const char16_t* Text;
    std::vector<Column> Columns;
  };
  // Direction and case rule may come in either order and in any letter case, and field names are
  // matched without regard to case. Comma and semicolon both separate, and empty entries are
  // skipped: "ID bin asc,,NAME;" gives two columns, not four. A column without options is
  // ascending and case-sensitive.
  const Case cases[] = {
      {u"NAME", {{u"NAME", false, stCaseSensitive}}},
      {u"name DESC CIS; ID", {{u"NAME", true, stCaseInsensitive}, {u"ID", false, stCaseSensitive}}},
      {u"ID bin asc,,NAME;", {{u"ID", false, stBinary}, {u"NAME", false, stCaseSensitive}}},
      {u"[Order Date] DESC", {{u"Order Date", true, stCaseSensitive}}},
      {u"'NAME' CS", {{u"NAME", false, stCaseSensitive}}},
      {u"\"ID\"", {{u"ID", false, stCaseSensitive}}},
      {u"  ", {}},
  };
  for (const Case& c : cases) {
    rows.SetIndexFieldNames(c.Text);
    ASSERT_EQ(rows.GetIndexFieldCount(), Integer(c.Columns.size())) << String(c.Text).ToUtf8();
    for (size_t i = 0; i < c.Columns.size(); ++i) {
      TSortColumn* column = rows.GetIndexField(Integer(i));
      EXPECT_EQ(column->FieldDesc->GetName(), c.Columns[i].Field) << String(c.Text).ToUtf8();
      EXPECT_EQ(column->DescendingOrder, c.Columns[i].Descending) << String(c.Text).ToUtf8();
      EXPECT_EQ(column->SortType, c.Columns[i].Type) << String(c.Text).ToUtf8();
    }
  }

  const String invalid = u"Invalid IndexFieldNames format!";
  // A column takes at most one direction and one case rule, so a second of either kind is an
  // error, as is an unknown word or a second name without a separator. A well-formed name that
  // matches no field has its own message.
  const std::pair<const char16_t*, String> errors[] = {
      {u"NAME ASC DESC", invalid}, {u"NAME CS BIN", invalid}, {u"NAME UP", invalid},
      {u"NAME, +", invalid},       {u"ID NAME", invalid},     {u"MISSING", u"Field MISSING not found"},
  };
  for (const auto& [text, message] : errors) EXPECT_EQ(MessageOf(rows, text), message) << String(text).ToUtf8();
  // The text stays and the columns before the error remain.
  EXPECT_EQ(MessageOf(rows, u"ID DESC; NAME ASC ASC"), invalid);
  EXPECT_EQ(rows.GetIndexFieldNames(), u"ID DESC; NAME ASC ASC");
  // The count of 2 includes NAME: its column was already added when the second ASC failed.
  EXPECT_EQ(rows.GetIndexFieldCount(), 2);
}

TEST(NxMemDataSort, NamesThatAreKeywordsOfTheFilterLanguageNeedBracketsOrQuotes) {
  TRows rows;
  rows.Columns = {{u"IS", dtInt32}, {u"AND", dtInt32}};
  rows.Open();
  EXPECT_EQ(MessageOf(rows, u"IS"), u"Invalid IndexFieldNames format!");
  // The option stays outside the brackets or quotes; inside them it would be part of the name.
  for (const char16_t* text : {u"[IS] DESC", u"'IS' DESC", u"\"IS\" DESC"}) {
    rows.SetIndexFieldNames(text);
    ASSERT_EQ(rows.GetIndexFieldCount(), 1) << String(text).ToUtf8();
    EXPECT_EQ(rows.GetIndexField(0)->FieldDesc->GetName(), u"IS");
    EXPECT_TRUE(rows.GetIndexField(0)->DescendingOrder);
  }
  rows.SetIndexFieldNames(u"[AND]");
  EXPECT_EQ(rows.GetIndexField(0)->FieldDesc->GetName(), u"AND");
}

TEST(NxMemDataSort, ClearingTheIndexRestoresTheFetchOrderWithNewRecordsLast) {
  TRows rows;
  rows.InitialRows = 5;
  rows.Open();
  rows.SetIndexFieldNames(u"ID DESC");
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{5, 4, 3, 2, 1}));
  EXPECT_TRUE(rows.NumberedInOrder());
  rows.Append(3);  // goes to its sorted place
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{5, 4, 3, 3, 2, 1}));
  // Record 1 in sorted order is the one with ID 5. Its new key 0 is the smallest, so the
  // descending order puts it at the end.
  rows.SetRecordNo(1);
  rows.UpdateRecord(rows.Record(0));  // moves to the end
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{4, 3, 3, 2, 1, 0}));
  EXPECT_TRUE(rows.NumberedInOrder());

  rows.SetIndexFieldNames(u"");
  // The changed record returns to the fifth place, where 5 was fetched: an update alters the key
  // but not the saved position. The 3 appended during the sort had no fetch position and goes
  // last.
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{1, 2, 3, 4, 0, 3}));
  EXPECT_TRUE(rows.NumberedInOrder());
  // A new sort saves the order anew.
  rows.SetIndexFieldNames(u"ID");
  rows.SetIndexFieldNames(u"");
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{1, 2, 3, 4, 0, 3}));
}

TEST(NxMemDataSort, NullsComeFirstAscendingAndLastDescending) {
  TRows rows;
  rows.Open();
  Fill(rows, {{1, "b"}, {2, nullptr}, {3, "a"}, {4, nullptr}});
  rows.SetIndexFieldNames(u"NAME");
  std::vector<std::string> names;
  for (PItemHeader i = rows.GetFirstItem(); i; i = i->GetNext()) names.push_back(rows.NameOf(i));
  // Nulls count as smaller than any text, and DESC reverses the whole comparison, so they move to
  // the other end and are not pinned to the front.
  EXPECT_EQ(names, (std::vector<std::string>{"<null>", "<null>", "a", "b"}));
  rows.SetIndexFieldNames(u"NAME DESC");
  names.clear();
  for (PItemHeader i = rows.GetFirstItem(); i; i = i->GetNext()) names.push_back(rows.NameOf(i));
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "<null>", "<null>"}));
}

TEST(NxMemDataSort, CaseRulesOfTheColumns) {
  TRows rows;
  rows.Open();
  Fill(rows, {{1, "b"}, {2, "B"}, {3, "a"}, {4, "A"}});
  rows.SetIndexFieldNames(u"NAME BIN");
  // Binary order goes by character code: 'A' 65, 'B' 66, 'a' 97, 'b' 98, which gives IDs 4, 2, 3,
  // 1.
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{4, 2, 3, 1}));
  // Case-insensitively equal names keep their order among themselves here.
  rows.SetIndexFieldNames(u"NAME CIS");
  // Only the groups are fixed, both "a" rows before both "b" rows. The order inside a group is
  // left open, hence the four accepted lists.
  const std::vector<Integer> ids = rows.Ids();
  EXPECT_TRUE((ids == std::vector<Integer>{3, 4, 1, 2}) || (ids == std::vector<Integer>{4, 3, 1, 2}) ||
              (ids == std::vector<Integer>{3, 4, 2, 1}) || (ids == std::vector<Integer>{4, 3, 2, 1}));
  EXPECT_EQ(rows.CompareRecords(rows.GetFirstItem()->Record(), rows.GetFirstItem()->GetNext()->Record()), 0);
}

TEST(NxMemDataSort, TheSameTextAgainDoesNotSortAgain) {
  TRows rows;
  rows.InitialRows = 3;
  rows.Open();
  rows.SetIndexFieldNames(u"ID");
  // Puts the list out of order behind the sort's back, so that 3, 2, 1 surviving the next call
  // proves that nothing was sorted. The comparison is of the text, not of its meaning: "ID ASC"
  // asks for the same order but does sort.
  rows.Exchange(rows.GetFirstItem(), rows.GetLastItem());
  rows.SetIndexFieldNames(u"ID");
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{3, 2, 1}));
  rows.SetIndexFieldNames(u"ID ASC");
  EXPECT_EQ(rows.Ids(), (std::vector<Integer>{1, 2, 3}));
}

TEST(NxMemDataSort, SortsAnyInputAndNeverSwapsEqualKeys) {
  std::mt19937 random(11);
  for (Integer size : {1, 2, 3, 5, 8, 17, 100, 1000}) {
    // A range of 2 makes nearly every key a tie, while 1000000 makes ties rare.
    for (Cardinal range : {2u, 10u, 1000000u}) {
      TRows rows;
      rows.Open();
      std::vector<Integer> keys;
      for (Integer i = 0; i < size; ++i) keys.push_back(Integer(random() % range));
      // The name records the fetch position of each key.
      for (Integer i = 0; i < size; ++i) rows.Append(keys[size_t(i)], std::to_string(i).c_str());
      rows.SetIndexFieldNames(u"ID");
      std::vector<Integer> sorted = keys;
      std::sort(sorted.begin(), sorted.end());
      ASSERT_EQ(rows.Ids(), sorted) << size << " " << range;
      ASSERT_TRUE(rows.NumberedInOrder());
    }
  }

  // Equal keys everywhere: nothing moves.
  TRows same;
  same.Open();
  for (Integer i = 0; i < 5000; ++i) same.Append(7, std::to_string(i).c_str());
  same.SetIndexFieldNames(u"ID");
  Integer position = 0;
  // The names are the fetch positions 0 to 4999, so a single exchange of equal keys would show up
  // here.
  for (PItemHeader i = same.GetFirstItem(); i; i = i->GetNext()) ASSERT_EQ(same.NameOf(i), std::to_string(position++));
}

// Rows whose sort columns can be set without sorting, and sorted by the quicksort run on the
// linked list itself: the order every faster form of the sort must reproduce, ties included.
class TListSortedRows : public TRows {
  PL_CLASS(TListSortedRows, TRows)
public:
  // Sets the text and builds the columns directly, as SetIndexFieldNames would sort by itself. The
  // text must be in place before UpdateIndexFields reads it. The list needs at least one item,
  // because QuickSort follows the links of its end items.
  void SortOnList(const String& indexFieldNames) {
    FIndexFieldNames = indexFieldNames;
    UpdateIndexFields();
    QuickSort(GetFirstItem(), GetLastItem(), GetFirstItem());
  }

private:
  // Sorts the items from left to right by exchanging them in the list. The pivot is an item and
  // not a copied key, and the scans stop on it. For 3 1 2 with pivot 3, the first pass exchanges 3
  // and 2; i then runs up to the 3 at the end, and after its two steps im stands on 1, the pivot
  // of the next call.
  void QuickSort(PItemHeader left, PItemHeader right, PItemHeader pivot) {
    for (;;) {
      // im and jm trail the scans at half speed, so each ends near the middle of the part its scan
      // has covered. They serve as the next pivots, since a linked list has no direct access to a
      // middle item.
      PItemHeader i = left, j = right, im = left, jm = right;
      Integer iSteps = 0, jSteps = 0;
      auto stepI = [&] {
        i = i->GetNext();
        if (++iSteps % 2 == 0) im = im->GetNext();
      };
      auto stepJ = [&] {
        j = j->GetPrev();
        if (++jSteps % 2 == 0) jm = jm->GetPrev();
      };
      for (;;) {
        while (i != pivot && CompareByRecBuf(i, pivot) < 0) stepI();
        while (j != pivot && CompareByRecBuf(j, pivot) > 0) stepJ();
        // The part is split once the scans have met on one item or have just passed each other.
        if (j->GetNext() == i || i == j) break;
        // Items with equal keys are left where they are. This decides the order of ties, which the
        // tests compare.
        if (CompareByRecBuf(i, j) != 0) {
          PItemHeader a = i, b = j;
          Exchange(a, b);
          // After the exchange, b stands where a stood. Variables that mark a place in the list
          // must therefore switch to the other item; if left was a, it becomes b. Otherwise the
          // bounds would travel with the moved items and the scans would run over the wrong range.
          i = b;
          j = a;
          for (PItemHeader* name : {&left, &right, &im, &jm}) *name = *name == a ? b : *name == b ? a : *name;
        }
        // A scan that has reached the pivot waits there while the other one goes on.
        if (i != pivot) stepI();
        if (j != pivot) stepJ();
      }
      const bool hasLeft = left != j;
      // An item on which both scans met belongs to the left part, so the right part starts one
      // further, unless that item is already the last.
      if (i == j && i != right) stepI();
      // Only the left part recurses; the right part is handled by the next round of the loop with
      // jm as its pivot.
      if (hasLeft) QuickSort(left, j, im);
      if (i == right) return;
      left = i;
      pivot = jm;
    }
  }
};

// Rows made by `fill` (which opens them) sorted by `text` stand in the order the list quicksort
// gives them.
template <class Fill>
void ExpectListQuicksortOrder(const Fill& fill, const String& text) {
  // Fills two separate row sets, so fill has to produce the same rows on both calls and must not
  // draw new random numbers.
  TRows rows;
  fill(rows);
  rows.SetIndexFieldNames(text);
  std::vector<Integer> sorted;  // fetch positions in list order
  // Fetch positions are compared instead of keys, because two tied records have equal keys and a
  // wrong order among them would go unseen. After the real sort the position is in GetSavedOrder.
  for (PItemHeader i = rows.GetFirstItem(); i; i = i->GetNext()) sorted.push_back(i->GetSavedOrder());
  TListSortedRows reference;
  fill(reference);
  reference.SortOnList(text);
  std::vector<Integer> expected;
  // SortOnList does not renumber the items, so GetOrder still gives the fetch position here.
  for (PItemHeader i = reference.GetFirstItem(); i; i = i->GetNext()) expected.push_back(i->GetOrder());
  EXPECT_EQ(sorted, expected);
  EXPECT_TRUE(rows.NumberedInOrder());
}

// Opens the rows and appends the values.
auto Filled(const std::vector<std::pair<Integer, const char*>>& values) {
  // The lambda keeps a reference to values, and the values hold bare character pointers. Both the
  // vector and the strings behind it must live until the rows are filled.
  return [&values](TRows& rows) {
    rows.Open();
    Fill(rows, values);
  };
}

TEST(NxMemDataSort, TheOrderOfTheListQuicksortTiesIncluded) {
  // Few distinct keys, case variants and letters outside ASCII, so that ties and every kind of
  // text comparison occur.
  const char* const names[] = {"a", "A", "b", "B", "ab", "Ab", "\xC3\xA9", "\xC3\x89", "\xC4\xB1", "I", "i", nullptr};
  std::mt19937 random(17);
  // Also with a long start that all names share, and one they share only ignoring case.
  for (const char* start : {"", "Shared start ", "\xC3\xA9t\xC3\xA9 "}) {
    std::vector<std::string> texts;
    std::vector<std::pair<Integer, const char*>> values;
    // The null name gets an empty text as a placeholder, so that texts and names share their
    // indexes. The list has to be complete before c_str() is taken below, since growing the vector
    // can move the strings.
    for (const char* name : names) texts.push_back(name ? start + std::string(name) : "");
    texts.push_back(std::string(start) + "sHARED");
    for (Integer i = 0; i < 600; ++i) {
      // There is one more text than there are names, so n runs from 0 to 12; 12 picks the extra
      // "sHARED" text and 11 gives a null.
      const size_t n = random() % (std::size(names) + 1);
      values.emplace_back(Integer(random() % 7) - 3, n < std::size(names) && !names[n] ? nullptr : texts[n].c_str());
    }
    for (const char16_t* text : {u"ID", u"ID DESC", u"NAME", u"NAME CIS", u"NAME BIN DESC", u"NAME CIS; ID DESC",
                                 u"ID; NAME CIS"}) {
      SCOPED_TRACE(std::string(start) + String(text).ToUtf8());
      ExpectListQuicksortOrder(Filled(values), text);
    }
  }
}

template <class T>
std::vector<Byte> RawOf(T value) {
  std::vector<Byte> out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

// Every type whose values are kept beside the items for the sort, with negative values, ties,
// nulls and (for floats) values within the tolerance.
TEST(NxMemDataSort, NumbersOfEveryWidthInTheOrderOfTheListQuicksort) {
  struct Case {
    const char* Name;
    Word Type;
    std::vector<std::vector<Byte>> Values;
  };
  const Case cases[] = {
      {"int8", dtInt8, {RawOf<ShortInt>(-128), RawOf<ShortInt>(-1), RawOf<ShortInt>(0), RawOf<ShortInt>(127)}},
      {"int16", dtInt16, {RawOf<SmallInt>(-300), RawOf<SmallInt>(-1), RawOf<SmallInt>(2), RawOf<SmallInt>(300)}},
      {"int64", dtInt64, {RawOf<Int64>(INT64_MIN), RawOf<Int64>(-1), RawOf<Int64>(1), RawOf<Int64>(INT64_MAX)}},
      {"bcd", dtBCD, {RawOf<Int64>(-10000), RawOf<Int64>(0), RawOf<Int64>(5000)}},
      {"uint8", dtUInt8, {RawOf<Byte>(0), RawOf<Byte>(1), RawOf<Byte>(255)}},
      {"uint16", dtUInt16, {RawOf<Word>(0), RawOf<Word>(60000), RawOf<Word>(7)}},
      {"uint32", dtUInt32, {RawOf<Cardinal>(0), RawOf<Cardinal>(4000000000u), RawOf<Cardinal>(7)}},
      {"uint64", dtUInt64, {RawOf<UInt64>(0), RawOf<UInt64>(~0ULL), RawOf<UInt64>(1ULL << 63)}},
      {"boolean", dtBoolean, {RawOf<Word>(0), RawOf<Word>(1), RawOf<Word>(0xFFFF)}},
      {"single", dtSingle, {RawOf<Single>(-1.5f), RawOf<Single>(0.0f), RawOf<Single>(2.25f)}},
      {"float", dtFloat, {RawOf<Double>(1.0), RawOf<Double>(1.0 + 1e-12), RawOf<Double>(-3.0)}},
      {"currency", dtCurrency, {RawOf<Double>(-0.5), RawOf<Double>(0.25), RawOf<Double>(0.5)}},
  };
  const Double oldDelta = DoubleValueDelta;
  // With this tolerance 1.0 and 1.0 + 1e-12 compare as equal and form a tie. The variable is
  // global, so the old value is put back at the end for the tests that run later.
  DoubleValueDelta = 1e-9;
  for (const Case& c : cases) {
    std::mt19937 random(23);
    std::vector<std::pair<Integer, Integer>> rowsOf;  // ID and the index of the value (-1: null)
    for (Integer i = 0; i < 300; ++i)
      rowsOf.emplace_back(Integer(random() % 3), Integer(random() % (c.Values.size() + 1)) - 1);
    auto fill = [&](TRows& rows) {
      // The column must be added before Open. It follows ID and NAME, which makes it field 2.
      rows.Columns.push_back({u"V", c.Type});
      rows.Open();
      TFieldDesc* v = rows.GetFields()->GetItems(2);
      for (const auto& [id, value] : rowsOf) {
        Pointer buf = rows.Record(id);
        if (value >= 0) {
          // Works on a copy, because the resize below pads the value with zero bytes to the width
          // of the slot. PutField gets length 0 and so has no count of the bytes that are really
          // there.
          std::vector<Byte> bytes = c.Values[size_t(value)];
          bytes.resize(std::max(bytes.size(), size_t(v->GetSize())));  // the slot may be wider
          rows.PutField(v, buf, bytes.data(), 0, false, true);
        }
        rows.AppendRecord(buf);
      }
    };
    for (const char16_t* text : {u"V", u"V DESC; ID", u"ID; V DESC"}) {
      SCOPED_TRACE(std::string(c.Name) + " " + String(text).ToUtf8());
      ExpectListQuicksortOrder(fill, text);
    }
  }
  DoubleValueDelta = oldDelta;
}

// Keys of the first column that are all distinct take a faster sort than the quicksort, which
// must give the quicksort's order: numbers at the ends of their range, a null, both directions,
// the case rules, texts longer than their prefix with a shared start, and inputs that fall back
// to the quicksort (texts outside ASCII, two nulls, texts equal but for case, one repeated ID).
TEST(NxMemDataSort, DistinctKeysInTheOrderOfTheListQuicksort) {
  std::mt19937 random(29);
  std::vector<Integer> ids;
  // The step of 7919 keeps the 400 IDs distinct, from -1000000 to 2159681, and the two extreme
  // values set next lie outside that range.
  for (Integer i = 0; i < 400; ++i) ids.push_back(i * 7919 - 1000000);
  ids[5] = INT32_MIN;
  ids[9] = INT32_MAX;
  std::shuffle(ids.begin(), ids.end(), random);
  auto named = [&](auto nameOf) {
    std::vector<std::string> names;
    for (size_t i = 0; i < ids.size(); ++i) names.push_back(nameOf(i));
    return names;
  };
  struct Case {
    const char* Name;
    std::vector<std::string> Names;
    std::vector<size_t> Nulls;  // rows whose name is null
    bool RepeatId;
  };
  // 37 and 400 have no common factor, so i * 37 % 400 takes each value from 0 to 399 once, out of
  // order. In the case variants, rows 2k and 2k + 1 differ only in "X" and "x", which makes them
  // ties under CIS.
  const Case cases[] = {
      {"long texts", named([](size_t i) { return "A shared start " + std::to_string(i * 37 % 400) + " end"; }), {},
       false},
      {"short texts and a null", named([](size_t i) { return std::to_string(i * 37 % 400); }), {3}, false},
      {"two nulls", named([](size_t i) { return std::to_string(i); }), {3, 8}, false},
      {"case variants", named([](size_t i) { return std::string(i % 2 ? "x" : "X") + std::to_string(i / 2); }), {},
       false},
      {"outside ASCII", named([](size_t i) { return "\xC3\xA9" + std::to_string(i); }), {}, false},
      {"a repeated ID", named([](size_t i) { return std::to_string(i); }), {}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<Integer, const char*>> values;
    for (size_t i = 0; i < ids.size(); ++i) {
      const bool null = std::find(c.Nulls.begin(), c.Nulls.end(), i) != c.Nulls.end();
      values.emplace_back(c.RepeatId && i == 1 ? ids[0] : ids[i], null ? nullptr : c.Names[i].c_str());
    }
    for (const char16_t* text : {u"ID", u"ID DESC", u"ID; NAME", u"NAME", u"NAME DESC", u"NAME CIS", u"NAME BIN DESC",
                                 u"NAME CIS DESC; ID"}) {
      SCOPED_TRACE(std::string(c.Name) + " " + String(text).ToUtf8());
      ExpectListQuicksortOrder(Filled(values), text);
    }
  }

  // A 64-bit column over its whole range with one null (and then two, which tie).
  for (size_t nulls : {1, 2}) {
    auto fill = [&](TRows& rows) {
      rows.Columns.push_back({u"V", dtInt64});
      rows.Open();
      TFieldDesc* v = rows.GetFields()->GetItems(2);
      for (size_t i = 0; i < ids.size(); ++i) {
        Pointer buf = rows.Record(0);
        // The cast comes before the multiplication, as three times INT32_MAX needs more than 32
        // bits.
        Int64 value = i == 0 ? INT64_MIN : i == 1 ? INT64_MAX : Int64(ids[i]) * 3;
        // Rows from 10 on are skipped and stay null: row 10 for one null, rows 10 and 11 for two.
        if (i < 10 || i >= 10 + nulls) rows.PutField(v, buf, &value, 0, false, true);
        rows.AppendRecord(buf);
      }
    };
    for (const char16_t* text : {u"V", u"V DESC"}) {
      SCOPED_TRACE(std::to_string(nulls) + " " + String(text).ToUtf8());
      ExpectListQuicksortOrder(fill, text);
    }
  }
}

TEST(NxMemDataSort, AMillionRecordsSortWithoutDeepRecursion) {
  TRows rows;
  rows.Open();
  constexpr Integer n = 1000000;
  // Descending runs with many repeats: a shape that sends a plain list quicksort deep.
  for (Integer i = 0; i < n; ++i) rows.Append(i % 2 ? n - i : i % 1000);
  rows.SetIndexFieldNames(u"ID DESC");
  Integer previous = INT32_MAX, count = 0;
  for (PItemHeader i = rows.GetFirstItem(); i; i = i->GetNext(), ++count) {
    // Neighbours may be equal because of the repeats, so the check is for "not greater". Starting
    // previous at INT32_MAX lets the first record pass.
    ASSERT_LE(TRows::IdOf(i), previous);
    previous = TRows::IdOf(i);
  }
  // Counts the items by walking the links; an item lost from the list would show here even if the
  // order were right.
  EXPECT_EQ(count, n);
  EXPECT_EQ(rows.GetRecordCount(), n);
  rows.SetIndexFieldNames(u"");
  // The second fetched record had i = 1 and so ID n - 1; finding it second again shows that the
  // fetch order is back.
  EXPECT_EQ(TRows::IdOf(rows.GetFirstItem()->GetNext()), n - 1);
}

}  // namespace
