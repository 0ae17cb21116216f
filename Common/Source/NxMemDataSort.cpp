// The in-memory record set: index field names, record comparison and the sort of the item
// list.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "NxMemData.h"
#include "KyConsts.h"
#include "NxMemDataSteps.h"
#include "PlExceptions.h"
#include "PlStrUtils.h"

namespace {

[[noreturn]] void InvalidIndexFieldNames() { throw Exception(SInvalidIndexFieldNames); }

bool IsEntrySeparator(const String& lexem) { return lexem == u"," || lexem == u";"; }

// The name without its quotes when it is quoted: single quotes need at least 3 characters.
bool Unquote(const String& name, String& unquoted) {
  const size_t n = name.size();
  const bool single = n >= 3 && name[0] == u'\'' && name[n - 1] == u'\'';
  const bool dbl = n >= 2 && name[0] == u'"' && name[n - 1] == u'"';
  if (!single && !dbl) return false;
  unquoted = name.substr(1, n - 2);
  return true;
}

// Saved orders: items without one (0) come after all others.
Integer SavedOrderOf(Integer a, Integer b) {
  if (a < b) return a > 0 ? -1 : 1;
  if (b < a) return b > 0 ? 1 : -1;
  return 0;
}

}  // namespace

// TMemData: index field names

void TMemData::SetIndexFieldNames(const String& value) {
  if (value == FIndexFieldNames) return;
  FIndexFieldNames = value;
  if (FActive) {
    UpdateIndexFields();
    SortItems();
  } else if (FPrepared) {
    UpdateIndexFields();
  }
}

void TMemData::ClearIndexFields() {
  if (FCalcRecBuf) Marshal::FreeHGlobal(FCalcRecBuf);
  if (FCalcRecBuf2) Marshal::FreeHGlobal(FCalcRecBuf2);
  FCalcRecBuf = FCalcRecBuf2 = nullptr;
  if (FIndexFields) FIndexFields->Clear();
}

void TMemData::SetSortDefaults(TSortColumn* sortColumn) {
  sortColumn->DescendingOrder = false;
  sortColumn->SortType = stCaseSensitive;
}

void TMemData::UpdateIndexFields() {
  ClearIndexFields();
  if (Trim(FIndexFieldNames).empty()) return;
  CheckIndexFields();

  TBoolParser parser(FIndexFieldNames);
  parser.SetOmitBlank(true);
  parser.SetQuotedString(true);
  String lexem;
  Integer code = parser.GetNext(lexem);
  while (code != lcEnd) {
    if (IsEntrySeparator(lexem)) {
      code = parser.GetNext(lexem);
      continue;
    }
    String name;
    if (lexem == u"[") {
      parser.SetOmitBlank(false);
      while ((code = parser.GetNext(lexem)) != lcEnd && lexem != u"]") name += lexem;
      parser.SetOmitBlank(true);
    } else if (code == lcIdent || code == lcNumber || code == lcString) {
      name = lexem;
    } else {
      InvalidIndexFieldNames();
    }
    TFieldDesc* field = FindField(name);
    String unquoted;
    if (!field && Unquote(name, unquoted)) name = unquoted;
    if (!field) field = FieldByName(name);

    auto* column = new TSortColumn;
    column->FieldDesc = field;
    SetSortDefaults(column);
    FIndexFields->Add(column);

    bool orderSeen = false, typeSeen = false;
    if (code != lcEnd) code = parser.GetNext(lexem);
    while (code != lcEnd && !IsEntrySeparator(lexem)) {
      if (code != lcIdent) InvalidIndexFieldNames();
      const String word = UpperCase(lexem);
      if (word == u"ASC" || word == u"DESC") {
        if (orderSeen) InvalidIndexFieldNames();
        orderSeen = true;
        column->DescendingOrder = word == u"DESC";
      } else if (word == u"CS" || word == u"CIS" || word == u"BIN") {
        if (typeSeen) InvalidIndexFieldNames();
        typeSeen = true;
        column->SortType = word == u"CS" ? stCaseSensitive : word == u"CIS" ? stCaseInsensitive : stBinary;
      } else {
        InvalidIndexFieldNames();
      }
      code = parser.GetNext(lexem);
    }
  }
}

// TMemData: comparison

Integer TMemData::CompareColumn(TSortColumn* column, const TCompareOptions& options, Pointer recBuf1,
                                Pointer recBuf2) {
  TFieldDesc* field = column->FieldDesc;
  Pointer value = nullptr;
  Word len = 0;
  bool blank = false;
  bool native = true;
  if (field->GetHasParent()) {
    GetChildField(field, recBuf1, value, len, blank, native);
  } else {
    blank = GetNull(field, recBuf1);
    value = static_cast<Byte*>(recBuf1) + field->GetDataOffset();
    len = field->GetHasValueLen() ? Marshal::ReadUInt16(recBuf1, field->GetOffset()) : Word(0);
  }
  const bool invert = options.Contains(coInvertNullOrder);
  const bool blank2 = GetNull(field, recBuf2);
  Integer result;
  if (blank && blank2) {
    result = 0;
  } else if (blank) {
    result = invert ? 1 : -1;
  } else if (blank2) {
    result = invert ? -1 : 1;
  } else {
    try {
      result = CompareFieldValue(value, len, field->GetDataType(), field, recBuf2, options, false);
    } catch (...) {
      if (!native) Marshal::FreeHGlobal(value);
      throw;
    }
  }
  if (!native) Marshal::FreeHGlobal(value);
  return result;
}

Integer TMemData::CompareRecords(Pointer recBuf1, Pointer recBuf2) {
  bool expanded = false;
  for (Integer i = 0; i < GetIndexFieldCount(); ++i) {
    TSortColumn* column = GetIndexField(i);
    if (column->FieldDesc->GetFieldDescKind() == fdkCalculated && !expanded) {
      // Calculated values live after the record: compare expanded copies.
      Pointer buf1 = CalcRecBuf(FCalcRecBuf), buf2 = CalcRecBuf(FCalcRecBuf2);
      for (auto [buf, rec] : {std::pair{buf1, recBuf1}, std::pair{buf2, recBuf2}}) {
        if (FOnGetCachedBuffer) {
          FOnGetCachedBuffer(buf, rec);
        } else {
          std::memcpy(buf, rec, size_t(FRecordSize));
          std::memset(static_cast<Byte*>(buf) + FRecordSize, 1, size_t(FCalcRecordSize));
        }
      }
      recBuf1 = buf1;
      recBuf2 = buf2;
      expanded = true;
    }
    const Integer result = CompareColumn(column, GetSortOptions(column), recBuf1, recBuf2);
    if (result != 0) return column->DescendingOrder ? -result : result;
  }
  return 0;
}

Integer TMemData::CompareByRecBuf(PItemHeader item1, PItemHeader item2) {
  return CompareRecords(item1->Record(), item2->Record());
}

Integer TMemData::CompareBySavedOrder(PItemHeader item1, PItemHeader item2) {
  return SavedOrderOf(item1->GetSavedOrder(), item2->GetSavedOrder());
}

// TMemData: moving items

void TMemData::Exchange(PItemHeader item1, PItemHeader item2) {
  PItemHeader prev1 = item1->GetPrev(), next1 = item1->GetNext();
  PItemHeader prev2 = item2->GetPrev(), next2 = item2->GetNext();
  if (next1 == item2) {
    item2->SetPrev(prev1);
    item2->SetNext(item1);
    item1->SetPrev(item2);
    item1->SetNext(next2);
    if (prev1) prev1->SetNext(item2);
    if (next2) next2->SetPrev(item1);
  } else {
    item2->SetPrev(prev1);
    item2->SetNext(next1);
    item1->SetPrev(prev2);
    item1->SetNext(next2);
    if (prev1) prev1->SetNext(item2);
    next1->SetPrev(item2);
    prev2->SetNext(item1);
    if (next2) next2->SetPrev(item1);
  }
  if (item1 == FirstItem) FirstItem = item2;
  if (item2 == LastItem) LastItem = item1;
}

void TMemData::MoveSortedRecord(Integer direction) {
  if (!CurrentItem) return;
  if (direction < 0) {
    while (CurrentItem->GetPrev() && CompareRecords(CurrentItem->Record(), CurrentItem->GetPrev()->Record()) < 0)
      Exchange(CurrentItem->GetPrev(), CurrentItem);
  } else if (direction > 0) {
    while (CurrentItem->GetNext() && CompareRecords(CurrentItem->Record(), CurrentItem->GetNext()->Record()) > 0)
      Exchange(CurrentItem, CurrentItem->GetNext());
  }
}

// TMemData: sorting

namespace {

// What the key beside an item tells of an 8-bit text: its first bytes only, the whole text, or
// nothing (a character outside ASCII there needs the general comparison).
enum TPrefix : Byte { pxPart, pxWhole, pxNone };

// An item of the list being sorted, with the key of the first sort column beside it (a value of
// fixed size itself, an 8-bit text its prefix): the scans then read keys in array order instead
// of chasing records.
struct TSortEntry {
  PItemHeader Item;
  UInt64 Key;
  bool Null;
  TPrefix Prefix;
};

// The quicksort of the item list, run on an array of its items: positions stand for the list
// places, so every comparison and exchange is the one the list would see, and the list is
// relinked once at the end. The pivot of a part is found near its middle by markers that
// follow the scan pointers at half speed. Items that compare equal are never exchanged. Only
// the smaller of the two parts is sorted recursively and the larger one in the loop, so that
// the depth stays logarithmic; the parts are disjoint, so the result is the same in either
// order.
template <class Compare>
void QuickSort(std::vector<TSortEntry>& entries, size_t left, size_t right, size_t pivot, const Compare& compare) {
  for (;;) {
    size_t i = left, j = right, im = left, jm = right;
    Int64 iSteps = 0, jSteps = 0;
    auto stepI = [&] {
      ++i;
      if (++iSteps % 2 == 0) ++im;
    };
    auto stepJ = [&] {
      --j;
      if (++jSteps % 2 == 0) --jm;
    };
    for (;;) {
      while (i != pivot && compare(entries[i], entries[pivot]) < 0) stepI();
      while (j != pivot && compare(entries[j], entries[pivot]) > 0) stepJ();
      if (j + 1 == i || i == j) break;
      if (compare(entries[i], entries[j]) != 0) {
        std::swap(entries[i], entries[j]);
        // The pivot is an item: it moves with the exchange.
        if (pivot == i) {
          pivot = j;
        } else if (pivot == j) {
          pivot = i;
        }
      }
      if (i != pivot) stepI();
      if (j != pivot) stepJ();
    }
    const bool hasLeft = left != j;
    if (i == j && i != right) stepI();
    const bool hasRight = i != right;
    if (hasLeft && hasRight) {
      // The left part has (size - jSteps) items, the right part (size - iSteps).
      if (jSteps >= iSteps) {
        QuickSort(entries, left, j, im, compare);
        left = i;
        pivot = jm;
      } else {
        QuickSort(entries, i, right, jm, compare);
        right = j;
        pivot = im;
      }
    } else if (hasLeft) {
      right = j;
      pivot = im;
    } else if (hasRight) {
      left = i;
      pivot = jm;
    } else {
      return;
    }
  }
}

// The entries of the items from first to last, each given its key by `keyOf` while its header is
// at hand.
template <class KeyOf>
std::vector<TSortEntry> ListEntries(PItemHeader first, PItemHeader last, Integer countHint, const KeyOf& keyOf) {
  std::vector<TSortEntry> entries;
  entries.reserve(size_t(std::max(countHint, 0)));
  for (PItemHeader item = first;; item = item->GetNext()) {
    TSortEntry& entry = entries.emplace_back(TSortEntry{item, 0, false, pxNone});
    keyOf(entry);
    if (item == last) break;
  }
  return entries;
}

// Links the items in array order between the neighbours the sorted part had.
void Relink(const std::vector<TSortEntry>& entries, PItemHeader before, PItemHeader after) {
  // The items lie anywhere: fetch the headers a few steps ahead of the writes.
  constexpr size_t ahead = 8;
  PItemHeader prev = before;
  for (size_t k = 0; k < entries.size(); ++k) {
    const TSortEntry& entry = entries[k];
    if (k + ahead < entries.size()) __builtin_prefetch(entries[k + ahead].Item, 1);
    entry.Item->SetPrev(prev);
    if (prev) prev->SetNext(entry.Item);
    prev = entry.Item;
  }
  prev->SetNext(after);
  if (after) after->SetPrev(prev);
}

// Sorts the items with `sort` (which reorders the array) and relinks them, also when it raises:
// the list then holds the exchanges made so far.
template <class Sort>
void SortList(std::vector<TSortEntry>& entries, PItemHeader& first, PItemHeader& last, const Sort& sort) {
  PItemHeader before = first->GetPrev(), after = last->GetNext();
  auto relink = [&] {
    Relink(entries, before, after);
    first = entries.front().Item;
    last = entries.back().Item;
  };
  try {
    sort(entries);
  } catch (...) {
    relink();
    throw;
  }
  relink();
}

template <class Compare>
void QuickSortAll(std::vector<TSortEntry>& entries, const Compare& compare) {
  QuickSort(entries, 0, entries.size() - 1, 0, compare);
}

using TKeyedItem = std::pair<UInt64, PItemHeader>;

// A least-significant-digit radix sort of keyed items by key - low; digits that all keys share
// take no pass.
void RadixSort(std::vector<TKeyedItem>& items, UInt64 low) {
  constexpr Integer digitBits = 11, digits = (64 + digitBits - 1) / digitBits;
  constexpr size_t buckets = size_t(1) << digitBits;
  auto digitOf = [low](const TKeyedItem& item, Integer d) {
    return ((item.first - low) >> (d * digitBits)) & (buckets - 1);
  };
  std::vector<size_t> starts(buckets * digits);
  for (const TKeyedItem& item : items)
    for (Integer d = 0; d < digits; ++d) ++starts[size_t(d) * buckets + digitOf(item, d)];
  std::vector<TKeyedItem> scratch(items.size());
  for (Integer d = 0; d < digits; ++d) {
    size_t* start = starts.data() + size_t(d) * buckets;
    if (start[digitOf(items.front(), d)] == items.size()) continue;
    size_t sum = 0;
    for (size_t b = 0; b < buckets; ++b) sum += std::exchange(start[b], sum);
    for (const TKeyedItem& item : items) scratch[start[digitOf(item, d)]++] = item;
    items.swap(scratch);
  }
}

// When no two entries tie, every sort gives the one order the quicksort gives, and this faster
// one serves: by the keys beside the items, nulls first (last with the null order inverted), the
// whole order reversed for a descending column. A run of equal text prefixes that do not hold
// the whole texts is ordered by `compare`, the column's comparison with its direction applied,
// which then compares the texts in their slots. False, the entries untouched, when two entries
// tie, when a text has no prefix, or when `compare` raises (the quicksort then meets it itself).
template <class Compare>
bool SortDistinctKeys(std::vector<TSortEntry>& entries, bool invertNulls, bool descending, bool prefixes,
                      const Compare& compare) {
  std::vector<TKeyedItem> items;
  items.reserve(entries.size());
  const TSortEntry* null = nullptr;
  UInt64 low = ~UInt64(0);
  for (const TSortEntry& entry : entries) {
    if (entry.Null) {
      if (null) return false;
      null = &entry;
      continue;
    }
    if (prefixes && entry.Prefix == pxNone) return false;
    items.emplace_back(entry.Key, entry.Item);
    low = std::min(low, entry.Key);
  }
  if (!items.empty()) RadixSort(items, low);
  if (descending) std::reverse(items.begin(), items.end());
  // Sorted, the entries keep their keys; their prefixes no longer decide anything.
  auto entryOf = [](const TKeyedItem& item) { return TSortEntry{item.second, item.first, false, pxNone}; };
  auto less = [&](const TKeyedItem& a, const TKeyedItem& b) { return compare(entryOf(a), entryOf(b)) < 0; };
  try {
    for (size_t k = 0; k < items.size();) {
      size_t end = k + 1;
      while (end < items.size() && items[end].first == items[k].first) ++end;
      if (end - k > 1) {
        if (!prefixes) return false;
        std::sort(items.begin() + Integer(k), items.begin() + Integer(end), less);
        for (size_t i = k + 1; i < end; ++i)
          if (!less(items[i - 1], items[i])) return false;
      }
      k = end;
    }
  } catch (...) {
    return false;
  }
  const bool nullFirst = null && invertNulls == descending;
  const TSortEntry nullEntry = null ? *null : TSortEntry{};
  size_t at = 0;
  if (nullFirst) entries[at++] = nullEntry;
  for (const TKeyedItem& item : items) entries[at++] = entryOf(item);
  if (null && !nullFirst) entries[at] = nullEntry;
  return true;
}

// A sort column resolved for one sort: its options, and where its value lies when it compares
// in place.
struct TSortKey {
  TSortColumn* Column;
  TCompareOptions Options;
  bool Descending;
  bool InPlace;
  bool InvertNulls;
  bool Trim;
  Word DataType;
  Integer DataOffset;
  Integer LenOffset;  // -1: no length word
  Integer NullOffset;
  Integer NullSize;
};

Integer NullOrder(bool null1, bool null2, bool invert) {
  if (null1 == null2) return 0;
  return null1 == invert ? 1 : -1;
}

// How the first column's key lies beside the items: a number whose unsigned order is the order
// of the values (integers, BCD, Booleans), the value itself (floats, which compare within their
// tolerance), or a text prefix.
enum TBeside : Byte { bsNone, bsOrdered, bsValue, bsPrefix };

template <class T>
T ReadAs(const Byte* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

UInt64 SignedKey(Int64 value) { return UInt64(value) ^ (UInt64(1) << 63); }

TBeside BesideForm(Word dataType) {
  switch (dataType) {
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtBCD:
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
    case dtUInt64:
    case dtBoolean: return bsOrdered;
    case dtSingle:
    case dtFloat:
    case dtCurrency: return bsValue;
    case dtString: return bsPrefix;
    default: return bsNone;
  }
}

UInt64 OrderedKey(Word dataType, const Byte* value) {
  switch (dataType) {
    case dtInt8: return SignedKey(ReadAs<ShortInt>(value));
    case dtInt16: return SignedKey(ReadAs<SmallInt>(value));
    case dtInt32: return SignedKey(ReadAs<Integer>(value));
    case dtInt64:
    case dtBCD: return SignedKey(ReadAs<Int64>(value));
    case dtUInt8: return ReadAs<Byte>(value);
    case dtUInt16: return ReadAs<Word>(value);
    case dtUInt32: return ReadAs<Cardinal>(value);
    case dtUInt64: return ReadAs<UInt64>(value);
    default: return ReadAs<Word>(value) != 0;  // dtBoolean
  }
}

// The value length word of a slot; 0 without one.
Word SlotLength(const Byte* rec, Integer lenOffset) {
  return lenOffset < 0 ? Word(0) : Marshal::ReadUInt16(rec, lenOffset);
}

Byte PrefixByte(Byte c, bool caseless) { return caseless && c >= 'a' && c <= 'z' ? Byte(c - 32) : c; }

// The bytes of an 8-bit text: up to its length, or its zero.
size_t TextLength(const Byte* text, Word len) {
  const char* s = reinterpret_cast<const char*>(text);
  return len == 0 ? std::strlen(s) : strnlen(s, len);
}

// The 8 bytes of an 8-bit text after the part all texts share, zero-padded, as a big-endian
// number, upper-cased for a case-insensitive comparison: two prefixes that differ order their
// texts as CompareInPlace does.
TPrefix TextPrefix(const Byte* text, size_t n, size_t shared, bool caseless, bool ordinal, UInt64& key) {
  constexpr size_t width = sizeof key;
  key = 0;
  const size_t end = std::min(n, shared + width);
  for (size_t k = shared; k < end; ++k) {
    const Byte c = text[k];
    if (!ordinal && c >= 0x80) return pxNone;
    key |= UInt64(PrefixByte(c, caseless)) << (8 * (width - 1 - (k - shared)));
  }
  return n < shared + width || n == end ? pxWhole : pxPart;
}

// Builds the prefixes of the first column; none when the shared part holds a character outside
// ASCII that the collation decides on.
void TextPrefixes(std::vector<TSortEntry>& entries, Integer dataOffset, Integer lenOffset,
                  const TCompareOptions& options) {
  const bool ordinal = options.Contains(coOrdinalCompare);
  const bool caseless = !ordinal && options.Contains(coCaseInsensitive);
  const Byte* base = nullptr;
  size_t shared = 0;
  for (const TSortEntry& entry : entries) {
    if (entry.Null) continue;
    const Byte* rec = entry.Item->Record();
    const Byte* text = rec + dataOffset;
    const size_t n = TextLength(text, SlotLength(rec, lenOffset));
    if (!base) {
      base = text;
      shared = n;
      continue;
    }
    size_t k = 0;
    while (k < std::min(shared, n) && PrefixByte(text[k], caseless) == PrefixByte(base[k], caseless)) ++k;
    shared = k;
  }
  if (!base) return;
  for (size_t k = 0; k < shared; ++k)
    if (!ordinal && base[k] >= 0x80) return;
  for (TSortEntry& entry : entries) {
    if (entry.Null) continue;
    const Byte* rec = entry.Item->Record();
    const Byte* text = rec + dataOffset;
    entry.Prefix = TextPrefix(text, TextLength(text, SlotLength(rec, lenOffset)), shared, caseless,
                              ordinal, entry.Key);
  }
}

Integer ComparePrefixes(const TSortEntry& a, const TSortEntry& b) {
  if (a.Prefix == pxNone || b.Prefix == pxNone) return CompareInGeneral;
  if (a.Key != b.Key) return a.Key < b.Key ? -1 : 1;
  return a.Prefix == pxWhole && b.Prefix == pxWhole ? 0 : CompareInGeneral;
}

}  // namespace

template <class ItemAt>
void TMemData::RenumberInOrder(size_t count, const ItemAt& itemAt) {
  // The items lie anywhere: fetch the headers a few steps ahead of the writes.
  constexpr size_t ahead = 8;
  ClearRecordNoCache();
  FRecordNoOffset = 0;
  const bool save = !FOrderSaved;
  Integer n = 1;
  for (size_t k = 0; k < count; ++k) {
    if (k + ahead < count) __builtin_prefetch(itemAt(k + ahead), 1);
    n = NumberItem(itemAt(k), n, save);
  }
  if (save) FOrderSaved = true;
  FRecordCount = n - 1;
  UpdateClonedData();
}

void TMemData::SortItems() {
  if ((GetIndexFieldCount() == 0 && !FOrderSaved) || !FirstItem) return;
  if (GetIndexFieldCount() > 0) {
    SortByColumns();
  } else {
    std::vector<TSortEntry> entries = ListEntries(FirstItem, LastItem, FRecordCount, [](TSortEntry& entry) {
      entry.Key = UInt64(Cardinal(entry.Item->GetSavedOrder()));
    });
    SortList(entries, FirstItem, LastItem, [](std::vector<TSortEntry>& list) {
      QuickSortAll(list, [](const TSortEntry& a, const TSortEntry& b) {
        return SavedOrderOf(Integer(Cardinal(a.Key)), Integer(Cardinal(b.Key)));
      });
    });
    RenumberInOrder(entries.size(), [&entries](size_t k) { return entries[k].Item; });
    FOrderSaved = false;
  }
}

// Resolves the columns once; columns of the base types compare their values in place, the
// others (and every column of a sort that reads calculated fields) as CompareRecords does. Then
// numbers the items in their new order.
void TMemData::SortByColumns() {
  bool calculated = false;
  std::vector<TSortKey> keys;
  for (Integer i = 0; i < GetIndexFieldCount(); ++i) {
    TSortColumn* column = GetIndexField(i);
    TFieldDesc* field = column->FieldDesc;
    calculated = calculated || field->GetFieldDescKind() == fdkCalculated;
    const TCompareOptions options = GetSortOptions(column);
    const bool inPlace = !field->GetHasParent() && ComparesInPlace(field->GetDataType(), options);
    keys.push_back({column, options, column->DescendingOrder, inPlace, options.Contains(coInvertNullOrder),
                    field->GetFixed() ? FTrimFixedChar : FTrimVarChar, field->GetDataType(),
                    field->GetDataOffset(), field->GetHasValueLen() ? field->GetOffset() : -1,
                    IndicatorOffset(field), GetIndicatorItemSize()});
  }
  // The first column's value beside each item: a fixed-size value itself, an 8-bit text its
  // prefix.
  const TSortKey& first = keys.front();
  const TBeside beside = !calculated && first.InPlace ? BesideForm(first.DataType) : bsNone;
  std::vector<TSortEntry> entries = ListEntries(FirstItem, LastItem, FRecordCount, [&first, beside](TSortEntry& entry) {
    if (beside == bsNone) return;
    const Byte* rec = entry.Item->Record();
    entry.Null = IndicatorIsNull(rec + first.NullOffset, first.NullSize);
    if (beside == bsOrdered) {
      entry.Key = OrderedKey(first.DataType, rec + first.DataOffset);
    } else if (beside == bsValue) {
      std::memcpy(&entry.Key, rec + first.DataOffset, first.DataType == dtSingle ? sizeof(Single) : sizeof(Double));
    }
  });
  if (beside == bsPrefix) TextPrefixes(entries, first.DataOffset, first.LenOffset, first.Options);
  auto renumber = [this, &entries] {
    RenumberInOrder(entries.size(), [&entries](size_t k) { return entries[k].Item; });
  };
  if (calculated) {
    SortList(entries, FirstItem, LastItem, [this](std::vector<TSortEntry>& list) {
      QuickSortAll(list, [this](const TSortEntry& a, const TSortEntry& b) {
        return CompareRecords(a.Item->Record(), b.Item->Record());
      });
    });
    renumber();
    return;
  }

  // The first column by the keys beside the items; CompareInGeneral where they do not decide.
  auto besideOrder = [&first, beside](const TSortEntry& a, const TSortEntry& b) {
    if (a.Null || b.Null) return NullOrder(a.Null, b.Null, first.InvertNulls);
    if (beside == bsOrdered) return a.Key < b.Key ? -1 : (b.Key < a.Key ? 1 : 0);
    if (beside == bsValue) return CompareInPlace(first.DataType, &a.Key, 0, &b.Key, 0, false, first.Options);
    return ComparePrefixes(a, b);
  };
  // Column k of two entries, its direction applied.
  auto columnOrder = [&](size_t k, const TSortEntry& a, const TSortEntry& b) {
    const TSortKey& key = keys[k];
    Byte* rec1 = a.Item->Record();
    Byte* rec2 = b.Item->Record();
    Integer result = k == 0 && beside != bsNone ? besideOrder(a, b) : CompareInGeneral;
    if (result == CompareInGeneral && key.InPlace) {
      const bool null1 = IndicatorIsNull(rec1 + key.NullOffset, key.NullSize);
      const bool null2 = IndicatorIsNull(rec2 + key.NullOffset, key.NullSize);
      result = null1 || null2 ? NullOrder(null1, null2, key.InvertNulls)
                              : CompareInPlace(key.DataType, rec1 + key.DataOffset, SlotLength(rec1, key.LenOffset),
                                               rec2 + key.DataOffset, SlotLength(rec2, key.LenOffset), key.Trim,
                                               key.Options);
    }
    if (result == CompareInGeneral) result = CompareColumn(key.Column, key.Options, rec1, rec2);
    return key.Descending ? -result : result;
  };
  auto compare = [&](const TSortEntry& a, const TSortEntry& b) {
    for (size_t k = 0; k < keys.size(); ++k)
      if (const Integer result = columnOrder(k, a, b); result != 0) return result;
    return 0;
  };
  // First-column keys that are all distinct decide alone: the ordered ones by their numbers,
  // 8-bit texts by their prefixes and slots (their comparison is the order of a function of the
  // text: code points, upper-cased for a case-insensitive column).
  SortList(entries, FirstItem, LastItem, [&](std::vector<TSortEntry>& list) {
    auto firstOrder = [&columnOrder](const TSortEntry& a, const TSortEntry& b) { return columnOrder(0, a, b); };
    if ((beside == bsOrdered || beside == bsPrefix) &&
        SortDistinctKeys(list, first.InvertNulls, first.Descending, beside == bsPrefix, firstOrder))
      return;
    QuickSortAll(list, compare);
  });
  renumber();
}
