// The framework's string lists: the abstract TStrings and the concrete TStringList.
//
// TStrings is a list of strings, each with an associated object (TObject*, not owned by the base
// class). It implements everything that can be built on a handful of abstract operations (Get,
// GetCount, Clear, Delete, Insert): name=value access, Text, CommaText, DelimitedText, Assign,
// AddStrings, Equals, update brackets. TStringList stores the lines itself and adds sorting,
// duplicate handling, case sensitivity, owned objects, change events and a change stamp.
//
// Semantics follow the framework's TStringList:
// - Comparisons go through CompareStrings: AnsiCompareText, or AnsiCompareStr when CaseSensitive
//   (CompareText / CompareStr when UseLocale is switched off).
// - A sorted list refuses Insert, Put (SetStrings) and Move with "Operation not allowed on sorted
//   list" (Exchange is allowed, as in the framework, and may break the order). Add of a string
//   that Find reports as present is ignored (dupIgnore, returning the existing index), raises
//   (dupError) or is inserted next to its equals (dupAccept). Duplicates only matter while the
//   list is sorted. Find is the binary search of the framework: on a miss
//   it gives the insert position; with dupAccept it gives the first of several equal strings.
// - Setting Values[name] to "" deletes the line; Names[i] is empty for a line without separator.
// - Text: each line followed by LineBreak ("\n" by default on this platform; the last one only
//   while TrailingLineBreak). Setting Text with the default line break splits at CR, LF and CRLF;
//   with any other LineBreak it splits at that string only. NUL is an ordinary character in
//   Text, CommaText and DelimitedText (the framework's PChar parsing would stop at it).
// - OnChanging fires before and OnChange after each change, once per change and only outside
//   update brackets; BeginUpdate of the outermost bracket fires OnChanging and the matching
//   EndUpdate fires OnChange, whether anything changed or not (the SetUpdateState hook).
// - With OwnsObjects the list frees the object of a line that is deleted (Delete, Clear,
//   destruction). Replacing an object (SetObjects) does not free the old one, and Add of an
//   ignored duplicate does not take the object over, as in the framework. Assign and AddStrings
//   copy object pointers: two owning lists must not share them.
// - Errors raise EStringListError with the framework's texts below.
//
// The destructor of TStringList fires no events and calls no virtual hooks: a descendant that
// needs its own overrides to run when the list goes away calls Clear in its own destructor.
#pragma once

#include <vector>

#include "PlDelegate.h"
#include "PlPersistent.h"

// Texts of the framework's string-list errors (%d is the index or capacity).
inline constexpr const char16_t* SListIndexError = u"List index out of bounds (%d)";
inline constexpr const char16_t* SListCapacityError = u"List capacity out of bounds (%d)";
inline constexpr const char16_t* SSortedListError = u"Operation not allowed on sorted list";
inline constexpr const char16_t* SDuplicateString = u"String list does not allow duplicates";

enum TDuplicates : Byte { dupIgnore, dupAccept, dupError };

class TStringList;
class TReader;
class TWriter;

// Comparison for TStringList::CustomSort: < 0, 0 or > 0 for the lines at the two indexes.
using TStringListSortCompare = Integer (*)(TStringList* list, Integer index1, Integer index2);

class TStrings : public TPersistent {
  PL_CLASS(TStrings, TPersistent)
public:
  TStrings() = default;

  // --- the abstract core a descendant provides ---
  virtual Integer GetCount() const = 0;
  virtual void Clear() = 0;
  virtual void Delete(Integer index) = 0;
  virtual void Insert(Integer index, const String& s) = 0;

  // --- adding and finding ---
  virtual Integer Add(const String& s);  // index of the new line
  virtual Integer AddObject(const String& s, TObject* obj);
  virtual void InsertObject(Integer index, const String& s, TObject* obj);
  // Add(name + NameValueSeparator + value); returns the list for chaining.
  TStrings* AddPair(const String& name, const String& value);
  TStrings* AddPair(const String& name, const String& value, TObject* obj);
  // AddObject of every line of `strings` with its object, inside an update bracket.
  virtual void AddStrings(TStrings* strings);
  void AddStrings(const std::vector<String>& strings);
  virtual Integer IndexOf(const String& s) const;
  virtual Integer IndexOfName(const String& name) const;
  virtual Integer IndexOfObject(TObject* obj) const;
  virtual void Exchange(Integer index1, Integer index2);
  virtual void Move(Integer curIndex, Integer newIndex);
  // Same count and the same strings in order (exact comparison; objects are not compared).
  bool Equals(TStrings* strings) const;
  // From another TStrings: clears, copies the strings and objects and the separators, line break
  // and options, inside an update bracket. Other sources go to the inherited Assign (the
  // assignment error). Assigning the list to itself changes nothing.
  void Assign(TPersistent* source) override;

  void BeginUpdate();
  void EndUpdate();
  Integer GetUpdateCount() const { return FUpdateCount; }

  // --- properties ---
  String GetStrings(Integer index) const { return Get(index); }
  void SetStrings(Integer index, const String& s) { Put(index, s); }
  String operator[](Integer index) const { return Get(index); }
  TObject* GetObjects(Integer index) const { return GetObject(index); }
  void SetObjects(Integer index, TObject* obj) { PutObject(index, obj); }
  // The text before the first NameValueSeparator; empty when the line has none.
  String GetNames(Integer index) const;
  // As GetNames, but the whole line when it has no separator.
  String GetKeyNames(Integer index) const;
  // The text after the separator of the first line named `name`; empty when there is none.
  String GetValues(const String& name) const;
  // Replaces the line named `name` (appending one when absent); "" deletes that line.
  void SetValues(const String& name, const String& value);
  // The text after the separator of line `index`; empty when it has none (or index < 0).
  String GetValueFromIndex(Integer index) const;
  void SetValueFromIndex(Integer index, const String& value);
  virtual Integer GetCapacity() const { return GetCount(); }
  virtual void SetCapacity(Integer) {}

  String GetText() const { return GetTextStr(); }
  void SetText(const String& text) { SetTextStr(text); }
  // DelimitedText with Delimiter ',', QuoteChar '"' and StrictDelimiter off, whatever the
  // list's own settings are.
  String GetCommaText() const;
  void SetCommaText(const String& text);
  // The lines joined with Delimiter. A line is quoted (QuoteChar around it, inner QuoteChars
  // doubled) when it contains QuoteChar or Delimiter or, unless StrictDelimiter, a character
  // from #1 to the blank; a list of one empty line gives two QuoteChars. Setting parses that
  // back: unless StrictDelimiter, blanks and control characters also separate lines and are
  // skipped around them; a delimiter at the very end adds an empty line.
  String GetDelimitedText() const;
  void SetDelimitedText(const String& text);

  Char GetDelimiter() const { return FDelimiter; }
  void SetDelimiter(Char c) { FDelimiter = c; }
  Char GetQuoteChar() const { return FQuoteChar; }
  void SetQuoteChar(Char c) { FQuoteChar = c; }
  Char GetNameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(Char c) { FNameValueSeparator = c; }
  bool GetStrictDelimiter() const { return FStrictDelimiter; }
  void SetStrictDelimiter(bool value) { FStrictDelimiter = value; }
  const String& GetLineBreak() const { return FLineBreak; }
  void SetLineBreak(const String& value) { FLineBreak = value; }
  bool GetTrailingLineBreak() const { return FTrailingLineBreak; }
  void SetTrailingLineBreak(bool value) { FTrailingLineBreak = value; }
  bool GetUseLocale() const { return FUseLocale; }
  void SetUseLocale(bool value) { FUseLocale = value; }

  std::vector<String> ToStringArray() const;
  std::vector<TObject*> ToObjectArray() const;

  // How two lines compare in this list (IndexOf, IndexOfName, Find, Sort). Public so that a
  // custom sort comparison can use the list's own rule.
  virtual Integer CompareStrings(const String& s1, const String& s2) const;

protected:
  virtual String Get(Integer index) const = 0;
  // Default: Delete and InsertObject with the old object.
  virtual void Put(Integer index, const String& s);
  virtual TObject* GetObject(Integer) const { return nullptr; }
  virtual void PutObject(Integer, TObject*) {}
  virtual String GetTextStr() const;
  virtual void SetTextStr(const String& text);
  // Called by the outermost BeginUpdate (true) and the matching EndUpdate (false).
  virtual void SetUpdateState(bool) {}
  // The lines in form files: the list property "Strings", written when there are lines (or,
  // for a descendant, when they differ from the ancestor's).
  void DefineProperties(TFiler* filer) override;

  // Raises EStringListError with `message`, its %d replaced by `data`.
  [[noreturn]] void Error(const String& message, Integer data) const;

private:
  void ReadData(TReader* reader);
  void WriteData(TWriter* writer);
  String BuildDelimited(Char delimiter, Char quote, bool strict) const;
  void ParseDelimited(const String& text, Char delimiter, Char quote, bool strict);

  Integer FUpdateCount = 0;
  Char FDelimiter = u',';
  Char FQuoteChar = u'"';
  Char FNameValueSeparator = u'=';
  bool FStrictDelimiter = false;
  bool FTrailingLineBreak = true;
  bool FUseLocale = true;
  String FLineBreak = u"\n";
};

// One line of a TStringList.
struct TStringItem {
  String FString;
  TObject* FObject = nullptr;
};

class TStringList : public TStrings {
  PL_CLASS(TStringList, TStrings)
public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}
  TStringList(TDuplicates duplicates, bool sorted, bool caseSensitive);
  ~TStringList() override;

  Integer GetCount() const override { return static_cast<Integer>(FList.size()); }
  // The line itself rather than a copy.
  const String& GetLine(Integer index) const;
  void Clear() override;
  void Delete(Integer index) override;
  void Insert(Integer index, const String& s) override;
  void InsertObject(Integer index, const String& s, TObject* obj) override;
  Integer Add(const String& s) override;
  Integer AddObject(const String& s, TObject* obj) override;
  Integer IndexOf(const String& s) const override;
  void Exchange(Integer index1, Integer index2) override;
  void Move(Integer curIndex, Integer newIndex) override;
  // Also copies Sorted, Duplicates and CaseSensitive from another TStringList.
  void Assign(TPersistent* source) override;

  // Binary search (meaningful on a sorted list): true when found; `index` is the match or the
  // position at which `s` would be inserted.
  virtual bool Find(const String& s, Integer& index) const;
  // Sort and CustomSort do nothing on a list that is Sorted already, or has fewer than 2 lines.
  virtual void Sort();
  virtual void CustomSort(TStringListSortCompare compare);

  Integer GetCapacity() const override { return static_cast<Integer>(FList.capacity()); }
  void SetCapacity(Integer capacity) override;
  bool GetSorted() const { return FSorted; }
  void SetSorted(bool value);
  TDuplicates GetDuplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }
  bool GetCaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);
  bool GetOwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool value) { FOwnsObjects = value; }
  TNotifyEvent GetOnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent handler) { FOnChange = handler; }
  TNotifyEvent GetOnChanging() const { return FOnChanging; }
  void SetOnChanging(TNotifyEvent handler) { FOnChanging = handler; }

  Integer CompareStrings(const String& s1, const String& s2) const override;
  // Taken anew by every change of the lines or their objects, from one count for all lists: a
  // stamp seen again means the same list with the same lines.
  UInt64 GetStamp() const { return FStamp; }

protected:
  String Get(Integer index) const override;
  void Put(Integer index, const String& s) override;
  TObject* GetObject(Integer index) const override;
  void PutObject(Integer index, TObject* obj) override;
  void SetUpdateState(bool updating) override;
  // Fire OnChange / OnChanging when outside an update bracket.
  virtual void Changed();
  virtual void Changing();
  virtual void InsertItem(Integer index, const String& s, TObject* obj);
  void ExchangeItems(Integer index1, Integer index2);

private:
  static Integer DefaultCompare(TStringList* list, Integer index1, Integer index2);
  void CheckIndex(Integer index, Integer limit) const;
  void QuickSort(Integer l, Integer r, TStringListSortCompare compare);
  static UInt64 NextStamp();
  // Changing, and the stamp of the change about to be made.
  void BeginChange();

  std::vector<TStringItem> FList;
  TDuplicates FDuplicates = dupIgnore;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
  TNotifyEvent FOnChange;
  TNotifyEvent FOnChanging;
  UInt64 FStamp = NextStamp();
};
