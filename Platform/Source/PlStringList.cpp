/*
 * Keeps an ordered list of strings, each paired with an object pointer, and converts it to and
 * from line-broken text, delimited text, name/value pairs and component streams. TStrings builds
 * nearly everything on a few virtual calls for reading, inserting and deleting lines, so its
 * algorithms work for other storage too. TStringList supplies the storage as a vector and adds
 * sorting, duplicate handling, object ownership and change notices. Each of its edits checks its
 * arguments, calls BeginChange, alters the vector and then calls Changed. Update blocks nest, and
 * only the outermost one sends notices.
 */
#include "PlStringList.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "PlCollation.h"
#include "PlExceptions.h"
#include "PlFilers.h"
#include "PlFinally.h"
#include "PlStrUtils.h"

namespace {

// The message with its first %d replaced by the number.
String FormatData(const String& message, Integer data) {
  String r(message);
  if (auto pos = r.find(u"%d"); pos != String::npos) r.replace(pos, 2, String(std::to_string(data)));
  return r;
}

// Runs `body` between BeginUpdate and EndUpdate; EndUpdate also runs when `body` raises (an
// exception of EndUpdate itself then replaces the first, as in a finally block).
template <class F> void InUpdate(TStrings* list, F&& body) {
  // Stays outside the try: if BeginUpdate raises, the count has not gone up, and an EndUpdate
  // would unbalance it.
  list->BeginUpdate();
  try {
    body();
  } catch (...) {
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
}

// Control characters count as blanks, so tabs and line breaks separate items as a space does; the
// null character does not.
constexpr bool IsBlank(Char c) { return c >= 1 && c <= u' '; }

// The quoted string that starts at text[pos] (a quote character): doubled quotes inside stand
// for one; an unterminated string runs to the end. `pos` ends after the closing quote.
String ExtractQuoted(const String& text, std::size_t& pos, Char quote) {
  String r;
  // Skips the opening quote. For "a""b",c with pos 0 the result is a"b and pos ends at 6, on the
  // comma.
  ++pos;
  while (pos < text.size()) {
    const Char c = text[pos++];
    if (c != quote) {
      r += c;
    } else if (pos < text.size() && text[pos] == quote) {
      r += quote;
      ++pos;
    } else {
      break;
    }
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TStrings

void TStrings::Error(const String& message, Integer data) const { throw EStringListError(FormatData(message, data)); }

Integer TStrings::Add(const String& s) {
  const Integer index = GetCount();
  Insert(index, s);
  return index;
}

// The object is attached at the index Add reports, which in a sorted descendant need not be the
// end.
Integer TStrings::AddObject(const String& s, TObject* obj) {
  const Integer index = Add(s);
  PutObject(index, obj);
  return index;
}

void TStrings::InsertObject(Integer index, const String& s, TObject* obj) {
  Insert(index, s);
  PutObject(index, obj);
}

TStrings* TStrings::AddPair(const String& name, const String& value) {
  Add(name + FNameValueSeparator + value);
  return this;
}

TStrings* TStrings::AddPair(const String& name, const String& value, TObject* obj) {
  AddObject(name + FNameValueSeparator + value, obj);
  return this;
}

void TStrings::AddStrings(TStrings* strings) {
  InUpdate(this, [&] {
    // A list added to itself stops after its original number of lines; a count read anew on each
    // pass would keep growing.
    const Integer count = strings->GetCount();  // evaluated once, as the framework's loop
    for (Integer i = 0; i < count; ++i) AddObject(strings->Get(i), strings->GetObject(i));
  });
}

void TStrings::AddStrings(const std::vector<String>& strings) {
  InUpdate(this, [&] {
    for (const String& s : strings) Add(s);
  });
}

// Scans from the front with CompareStrings, so the descendant's case and locale rules decide what
// matches, and the first match wins.
Integer TStrings::IndexOf(const String& s) const {
  const Integer count = GetCount();
  for (Integer i = 0; i < count; ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

Integer TStrings::IndexOfName(const String& name) const {
  const Integer count = GetCount();
  for (Integer i = 0; i < count; ++i) {
    const String s = Get(i);
    // Only the text before the first separator is the name, and lines without a separator never
    // match. The scan is linear even when the list is sorted, since the sort order covers whole
    // lines.
    const auto pos = s.find(FNameValueSeparator);
    if (pos != String::npos && CompareStrings(s.substr(0, pos), name) == 0) return i;
  }
  return -1;
}

Integer TStrings::IndexOfObject(TObject* obj) const {
  const Integer count = GetCount();
  for (Integer i = 0; i < count; ++i)
    if (GetObject(i) == obj) return i;
  return -1;
}

void TStrings::Exchange(Integer index1, Integer index2) {
  InUpdate(this, [&] {
    const String s = Get(index1);
    TObject* obj = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s);
    PutObject(index2, obj);
  });
}

// newIndex counts positions after the removal: moving 0 to 2 in A, B, C first leaves B, C and then
// inserts at 2, giving B, C, A.
void TStrings::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  InUpdate(this, [&] {
    const String s = Get(curIndex);
    TObject* obj = GetObject(curIndex);
    PutObject(curIndex, nullptr);  // so that an owning list does not free it on Delete
    Delete(curIndex);
    InsertObject(newIndex, s, obj);
  });
}

// Compares the text exactly, without CompareStrings, so case always matters here. Objects and
// settings are not compared.
bool TStrings::Equals(TStrings* strings) const {
  const Integer count = GetCount();
  if (count != strings->GetCount()) return false;
  for (Integer i = 0; i < count; ++i)
    if (Get(i) != strings->Get(i)) return false;
  return true;
}

void TStrings::Assign(TPersistent* source) {
  if (source && source->Is<TStrings>()) {
    // Without this return, Clear would empty the source before AddStrings could read it.
    if (source == this) return;
    auto* src = static_cast<TStrings*>(source);
    InUpdate(this, [&] {
      Clear();
      FLineBreak = src->FLineBreak;
      FDelimiter = src->FDelimiter;
      FQuoteChar = src->FQuoteChar;
      FNameValueSeparator = src->FNameValueSeparator;
      FStrictDelimiter = src->FStrictDelimiter;
      FTrailingLineBreak = src->FTrailingLineBreak;
      FUseLocale = src->FUseLocale;
      AddStrings(src);
    });
    return;
  }
  // Any other source, null included, is left to the base class.
  inherited::Assign(source);
}

void TStrings::BeginUpdate() {
  // The state changes before the count rises, because TStringList::Changing sends its notice only
  // while the count is still 0. If the handler raises, the count stays as it was.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TStrings::EndUpdate() {
  // Mirrors BeginUpdate: the count must be back at 0 before SetUpdateState, or
  // TStringList::Changed would stay silent.
  --FUpdateCount;
  if (FUpdateCount == 0) SetUpdateState(false);
}

// A line without a separator has no name and gives an empty string; GetKeyNames returns the whole
// line in that case.
String TStrings::GetNames(Integer index) const {
  const String s = Get(index);
  const auto pos = s.find(FNameValueSeparator);
  return pos == String::npos ? String() : String(s.substr(0, pos));
}

String TStrings::GetKeyNames(Integer index) const {
  const String s = Get(index);
  const auto pos = s.find(FNameValueSeparator);
  return pos == String::npos ? s : String(s.substr(0, pos));
}

String TStrings::GetValues(const String& name) const {
  const Integer index = IndexOfName(name);
  return index < 0 ? String() : GetValueFromIndex(index);
}

// An empty value removes the line, so this method never stores a name with nothing after the
// separator. For an unknown name an empty line is added first and then overwritten.
void TStrings::SetValues(const String& name, const String& value) {
  Integer index = IndexOfName(name);
  if (!value.empty()) {
    if (index < 0) index = Add(String());
    Put(index, name + FNameValueSeparator + value);
  } else if (index >= 0) {
    Delete(index);
  }
}

String TStrings::GetValueFromIndex(Integer index) const {
  if (index < 0) return String();
  const String s = Get(index);
  const auto pos = s.find(FNameValueSeparator);
  // Splits at the first separator only: with '=' as separator, a=b=c gives the value b=c.
  return pos == String::npos ? String() : String(s.substr(pos + 1));
}

void TStrings::SetValueFromIndex(Integer index, const String& value) {
  if (!value.empty()) {
    // A negative index appends a line. Its name is read back from the empty line just added, so
    // the result starts with the separator.
    if (index < 0) index = Add(String());
    Put(index, GetNames(index) + FNameValueSeparator + value);
  } else if (index >= 0) {
    Delete(index);
  }
}

String TStrings::GetTextStr() const {
  const Integer count = GetCount();
  String r;
  for (Integer i = 0; i < count; ++i) {
    r += Get(i);
    // Line breaks go between lines; FTrailingLineBreak decides whether the last line gets one too.
    if (i + 1 < count || FTrailingLineBreak) r += FLineBreak;
  }
  return r;
}

void TStrings::SetTextStr(const String& text) {
  InUpdate(this, [&] {
    Clear();
    const std::size_t n = text.size();
    std::size_t p = 0;
    if (FLineBreak == u"\n") {
      // The platform's own line break: CR, LF and CRLF all end a line.
      while (p < n) {
        const std::size_t start = p;
        while (p < n && text[p] != u'\r' && text[p] != u'\n') ++p;
        // A break ends a line rather than starting one, so "a\n" gives one line, while "a\r\n\nb"
        // gives a, an empty line and b.
        Add(text.substr(start, p - start));
        if (p < n && text[p] == u'\r') ++p;
        if (p < n && text[p] == u'\n') ++p;
      }
    } else {
      // Any other line break: only that string ends a line.
      while (p < n) {
        // An empty line break can never be found, and searching for it would match at p without
        // advancing; the whole text becomes one line instead.
        const std::size_t lb = FLineBreak.empty() ? String::npos : text.find(FLineBreak, p);
        const std::size_t end = lb == String::npos ? n : lb;
        Add(text.substr(p, end - p));
        p = lb == String::npos ? n : lb + FLineBreak.size();
      }
    }
  });
}

String TStrings::BuildDelimited(Char delimiter, Char quote, bool strict) const {
  const Integer count = GetCount();
  // A single empty line would otherwise look like an empty list; written as a pair of quotes, it
  // is read back by ParseDelimited as one empty line. With no quote character the result is empty.
  if (count == 1 && Get(0).empty()) return quote ? String() + quote + quote : String();
  String r;
  for (Integer i = 0; i < count; ++i) {
    const String s = Get(i);
    // Quotes are added only where parsing would split or misread the line. With a comma and double
    // quotes, a b becomes "a b" unless strict, and a"b becomes "a""b".
    const bool needsQuote = quote != 0 && std::any_of(s.begin(), s.end(), [&](Char c) {
      return c == quote || c == delimiter || (!strict && IsBlank(c));
    });
    if (needsQuote) {
      r += quote;
      for (Char c : s) {
        if (c == quote) r += quote;
        r += c;
      }
      r += quote;
    } else {
      r += s;
    }
    if (i + 1 < count) r += delimiter;
  }
  return r;
}

void TStrings::ParseDelimited(const String& text, Char delimiter, Char quote, bool strict) {
  InUpdate(this, [&] {
    Clear();
    const std::size_t n = text.size();
    std::size_t p = 0;
    // In strict mode blanks are ordinary characters; otherwise they are dropped around items and
    // also end an unquoted one, so "a b" gives two lines.
    auto skipBlanks = [&] {
      if (!strict)
        while (p < n && IsBlank(text[p])) ++p;
    };
    skipBlanks();
    while (p < n) {
      String s;
      if (quote != 0 && text[p] == quote) {
        s = ExtractQuoted(text, p, quote);
      } else {
        const std::size_t start = p;
        while (p < n && (strict || !IsBlank(text[p])) && text[p] != delimiter) ++p;
        s = text.substr(start, p - start);
      }
      Add(s);
      skipBlanks();
      if (p < n && text[p] == delimiter) {
        // A delimiter at the very end stands for one more empty item, which the loop would miss
        // because p reaches n: "a," gives a and an empty line.
        if (p + 1 == n) Add(String());
        ++p;
        skipBlanks();
      }
    }
  });
}

String TStrings::GetCommaText() const { return BuildDelimited(u',', u'"', false); }
void TStrings::SetCommaText(const String& text) { ParseDelimited(text, u',', u'"', false); }
String TStrings::GetDelimitedText() const { return BuildDelimited(FDelimiter, FQuoteChar, FStrictDelimiter); }
void TStrings::SetDelimitedText(const String& text) { ParseDelimited(text, FDelimiter, FQuoteChar, FStrictDelimiter); }

std::vector<String> TStrings::ToStringArray() const {
  std::vector<String> r;
  const Integer count = GetCount();
  r.reserve(count);
  for (Integer i = 0; i < count; ++i) r.push_back(Get(i));
  return r;
}

std::vector<TObject*> TStrings::ToObjectArray() const {
  std::vector<TObject*> r;
  const Integer count = GetCount();
  r.reserve(count);
  for (Integer i = 0; i < count; ++i) r.push_back(GetObject(i));
  return r;
}

Integer TStrings::CompareStrings(const String& s1, const String& s2) const {
  return FUseLocale ? AnsiCompareText(s1, s2) : CompareText(s1, s2);
}

// The general way to replace a line: remove it and insert the new text with the same object.
// TStringList overrides this to change the text in place.
void TStrings::Put(Integer index, const String& s) {
  TObject* obj = GetObject(index);
  Delete(index);
  InsertObject(index, s, obj);
}

// ---------------------------------------------------------------------------------------------
// TStringList

TStringList::TStringList(TDuplicates duplicates, bool sorted, bool caseSensitive)
    : FDuplicates(duplicates), FSorted(sorted), FCaseSensitive(caseSensitive) {}

TStringList::~TStringList() {
  // The handlers are dropped first, so nothing done during destruction can call them.
  FOnChange = nullptr;
  FOnChanging = nullptr;
  // The items leave the list before their objects are deleted, so an object's destructor that
  // looks at the list finds it empty.
  std::vector<TStringItem> items = std::move(FList);
  FList.clear();
  if (FOwnsObjects)
    for (TStringItem& item : items) delete item.FObject;
}

void TStringList::CheckIndex(Integer index, Integer limit) const {
  // The limit itself is excluded. Callers check before BeginChange, so a bad index raises without
  // a notice or a new stamp.
  if (index < 0 || index >= limit) Error(SListIndexError, index);
}

void TStringList::Changed() {
  if (GetUpdateCount() == 0 && FOnChange) FOnChange(this);
}

void TStringList::Changing() {
  if (GetUpdateCount() == 0 && FOnChanging) FOnChanging(this);
}

// Stamps come from one counter shared by all lists, so no two changes get the same number, even
// across lists or threads. The first is 1. Relaxed order is enough because only uniqueness
// matters.
UInt64 TStringList::NextStamp() {
  static std::atomic<UInt64> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TStringList::BeginChange() {
  // Runs before the stamp and the edit, so an exception from the handler leaves both list and
  // stamp as they were. The stamp is renewed inside update blocks too, where the notice is held
  // back.
  Changing();
  FStamp = NextStamp();
}

void TStringList::SetUpdateState(bool updating) {
  if (updating) {
    Changing();
  } else {
    Changed();
  }
}

void TStringList::Clear() {
  // Clearing an empty list is no change: no notice and no new stamp.
  if (FList.empty()) return;
  BeginChange();
  std::vector<TStringItem> items = std::move(FList);
  FList.clear();
  FList.shrink_to_fit();
  if (FOwnsObjects)
    for (TStringItem& item : items) delete item.FObject;
  Changed();
}

void TStringList::Delete(Integer index) {
  CheckIndex(index, GetCount());
  BeginChange();
  // The object is remembered only if the list owns it; otherwise obj is null and the delete below
  // does nothing. The line is erased first, so the object's destructor no longer finds it in the
  // list.
  TObject* obj = FOwnsObjects ? FList[index].FObject : nullptr;
  FList.erase(FList.begin() + index);
  delete obj;
  Changed();
}

// Checks neither the index nor the sort order; InsertObject and AddObject must have settled both.
void TStringList::InsertItem(Integer index, const String& s, TObject* obj) {
  BeginChange();
  FList.insert(FList.begin() + index, TStringItem{s, obj});
  Changed();
}

// The reverse of TStrings, where InsertObject calls Insert: here text and object go in together,
// as a single change.
void TStringList::Insert(Integer index, const String& s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(Integer index, const String& s, TObject* obj) {
  if (FSorted) Error(SSortedListError, 0);
  // One more than the count is allowed as limit, so that inserting at the count appends.
  CheckIndex(index, GetCount() + 1);
  InsertItem(index, s, obj);
}

Integer TStringList::Add(const String& s) { return AddObject(s, nullptr); }

Integer TStringList::AddObject(const String& s, TObject* obj) {
  Integer index = GetCount();
  // In a sorted list Find replaces index with the insertion point, or with the match. FDuplicates
  // has no effect on an unsorted list.
  if (FSorted && Find(s, index)) {
    switch (FDuplicates) {
      case dupIgnore:
        // Nothing is stored: the existing line keeps its own object, and obj stays with the
        // caller.
        return index;
      case dupError:
        // Error throws, so control never falls into the next case.
        Error(SDuplicateString, 0);
      case dupAccept:
        break;
    }
  }
  InsertItem(index, s, obj);
  return index;
}

Integer TStringList::IndexOf(const String& s) const {
  // Binary search is valid only while the lines are in CompareStrings order, which FSorted stands
  // for.
  if (!FSorted) return inherited::IndexOf(s);
  Integer index;
  return Find(s, index) ? index : -1;
}

void TStringList::Exchange(Integer index1, Integer index2) {
  CheckIndex(index1, GetCount());
  CheckIndex(index2, GetCount());
  BeginChange();
  ExchangeItems(index1, index2);
  Changed();
}

// Swaps text and object together and sends no notice; Exchange and CustomSort wrap it in one.
void TStringList::ExchangeItems(Integer index1, Integer index2) { std::swap(FList[index1], FList[index2]); }

void TStringList::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  if (FSorted) Error(SSortedListError, 0);
  CheckIndex(curIndex, GetCount());
  CheckIndex(newIndex, GetCount());
  BeginChange();
  // Rotating shifts the lines in between by one place and keeps objects attached. From A, B, C, D,
  // moving 0 to 2 gives B, C, A, D, and moving 2 to 0 gives C, A, B, D.
  if (curIndex < newIndex) {
    std::rotate(FList.begin() + curIndex, FList.begin() + curIndex + 1, FList.begin() + newIndex + 1);
  } else {
    std::rotate(FList.begin() + newIndex, FList.begin() + curIndex, FList.begin() + curIndex + 1);
  }
  Changed();
}

void TStringList::Assign(TPersistent* source) {
  // The base class copies the shared settings and the lines; the flags below are then set
  // directly, so no sort runs here.
  inherited::Assign(source);
  if (source && source != this && source->Is<TStringList>()) {
    auto* src = static_cast<TStringList*>(source);
    FCaseSensitive = src->FCaseSensitive;
    FDuplicates = src->FDuplicates;
    FSorted = src->FSorted;
  }
}

// Binary search; index is set either way, to the match or to the place where s would keep the
// order.
bool TStringList::Find(const String& s, Integer& index) const {
  bool found = false;
  Integer l = 0;
  Integer h = GetCount() - 1;
  while (l <= h) {
    const Integer i = (l + h) / 2;
    const Integer c = CompareStrings(FList[i].FString, s);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        found = true;
        // Setting l to i ends the loop at this match. With dupAccept the search goes on to the
        // left and ends at the first equal line: in a, b, b, b, c, looking for b gives 1,
        // otherwise 2.
        if (FDuplicates != dupAccept) l = i;
      }
    }
  }
  index = l;
  return found;
}

Integer TStringList::DefaultCompare(TStringList* list, Integer index1, Integer index2) {
  return list->CompareStrings(list->FList[index1].FString, list->FList[index2].FString);
}

void TStringList::Sort() { CustomSort(&TStringList::DefaultCompare); }

void TStringList::CustomSort(TStringListSortCompare compare) {
  // A sorted list is left alone, since another order would break Find.
  if (FSorted || GetCount() <= 1) return;
  BeginChange();
  QuickSort(0, GetCount() - 1, compare);
  Changed();
}

// The framework's quicksort over the live list: the comparison sees the lines at their current
// places. The scans are bounded so that an inconsistent comparison cannot run off the list.
void TStringList::QuickSort(Integer l, Integer r, TStringListSortCompare compare) {
  Integer i;
  do {
    i = l;
    Integer j = r;
    // p is the pivot's position, not a copy, because compare takes list indexes.
    Integer p = (l + r) / 2;
    do {
      while (i < r && compare(this, i, p) < 0) ++i;
      while (j > l && compare(this, j, p) > 0) --j;
      if (i <= j) {
        if (i != j) ExchangeItems(i, j);
        // The pivot may just have been swapped, so p follows it. In b, c, a the pivot c is at 1;
        // swapping 1 and 2 gives b, a, c, and p becomes 2.
        if (p == i) {
          p = j;
        } else if (p == j) {
          p = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    // Only the left part recurses; the outer loop carries on with the right part from i.
    if (l < j) QuickSort(l, j, compare);
    l = i;
  } while (i < r);
}

void TStringList::SetCapacity(Integer capacity) {
  // Also refuses negative values, which keeps the cast below valid.
  if (capacity < GetCount()) Error(SListCapacityError, capacity);
  if (static_cast<std::size_t>(capacity) < FList.capacity()) FList.shrink_to_fit();
  FList.reserve(capacity);
}

void TStringList::SetSorted(bool value) {
  if (FSorted == value) return;
  // Must come before the flag is set, as CustomSort returns at once on a sorted list.
  if (value) Sort();
  FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (FCaseSensitive == value) return;
  // Set before sorting, since CompareStrings reads it.
  FCaseSensitive = value;
  if (FSorted) {
    // Sort does nothing on a sorted list; switching off and on again re-sorts it.
    SetSorted(false);
    SetSorted(true);
  }
}

// Find, Sort and IndexOf all come through here, so searching and sorting agree on one order.
Integer TStringList::CompareStrings(const String& s1, const String& s2) const {
  if (GetUseLocale()) return FCaseSensitive ? AnsiCompareStr(s1, s2) : AnsiCompareText(s1, s2);
  return FCaseSensitive ? CompareStr(s1, s2) : CompareText(s1, s2);
}

String TStringList::Get(Integer index) const {
  CheckIndex(index, GetCount());
  return FList[index].FString;
}

// Returns a reference into the list, without the copy Get makes; it is valid only until the list
// changes.
const String& TStringList::GetLine(Integer index) const {
  CheckIndex(index, GetCount());
  return FList[index].FString;
}

void TStringList::Put(Integer index, const String& s) {
  if (FSorted) Error(SSortedListError, 0);
  CheckIndex(index, GetCount());
  BeginChange();
  FList[index].FString = s;
  Changed();
}

TObject* TStringList::GetObject(Integer index) const {
  CheckIndex(index, GetCount());
  return FList[index].FObject;
}

void TStringList::PutObject(Integer index, TObject* obj) {
  CheckIndex(index, GetCount());
  BeginChange();
  // Replaces the pointer without deleting the old object, even in an owning list. TStrings::Move
  // relies on this when it sets the object to null before Delete.
  FList[index].FObject = obj;
  Changed();
}

void TStrings::DefineProperties(TFiler* filer) {
  auto* ancestor = filer->GetAncestor();
  // With an ancestor, the lines count as data only if their text differs from the ancestor's, so
  // an emptied list is still written when the ancestor has lines. Without one, any line is enough.
  const bool hasData = ancestor ? !(ancestor->Is<TStrings>() && Equals(static_cast<TStrings*>(ancestor))) : GetCount() > 0;
  filer->DefineProperty(u"Strings", TReaderProc::Bind(this, &TStrings::ReadData),
                        TWriterProc::Bind(this, &TStrings::WriteData), hasData);
}

void TStrings::ReadData(TReader* reader) {
  reader->ReadListBegin();
  BeginUpdate();
  {
    // Ends the update when the inner block is left, also when the reader raises, and before
    // ReadListEnd.
    auto done = Finally([&] { EndUpdate(); });
    Clear();
    while (!reader->EndOfList()) Add(reader->ReadString());
  }
  reader->ReadListEnd();
}

// Writes the layout ReadData expects: list begin, one string per line, list end. Objects are not
// written.
void TStrings::WriteData(TWriter* writer) {
  writer->WriteListBegin();
  for (Integer i = 0; i < GetCount(); ++i) writer->WriteString(Get(i));
  writer->WriteListEnd();
}
