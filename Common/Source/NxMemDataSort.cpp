// The in-memory record set: index field names, record comparison and the sort of the item
// list.
#include <cstring>

#include "NxMemData.h"
#include "PlExceptions.h"
#include "PlStrUtils.h"

namespace {

constexpr const char16_t* SInvalidIndexFieldNames = u"Invalid IndexFieldNames format!";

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

Integer TMemData::CompareRecords(Pointer recBuf1, Pointer recBuf2) {
  bool expanded = false;
  for (Integer i = 0; i < GetIndexFieldCount(); ++i) {
    TSortColumn* column = GetIndexField(i);
    TFieldDesc* field = column->FieldDesc;
    const Integer sign = column->DescendingOrder ? -1 : 1;
    if (field->GetFieldDescKind() == fdkCalculated && !expanded) {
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
    const TCompareOptions options = GetSortOptions(column);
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
    if (result != 0) return result * sign;
  }
  return 0;
}

Integer TMemData::CompareByRecBuf(PItemHeader item1, PItemHeader item2) {
  return CompareRecords(item1->Record(), item2->Record());
}

Integer TMemData::CompareBySavedOrder(PItemHeader item1, PItemHeader item2) {
  const Integer a = item1->GetSavedOrder(), b = item2->GetSavedOrder();
  if (a < b) return a > 0 ? -1 : 1;
  if (b < a) return b > 0 ? 1 : -1;
  return 0;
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

void TMemData::SortItems() {
  if ((GetIndexFieldCount() == 0 && !FOrderSaved) || !FirstItem) return;
  if (GetIndexFieldCount() > 0) {
    QuickSort(FirstItem, LastItem, FirstItem, &TMemData::CompareByRecBuf);
    ReorderItems(nullptr, roFull);
  } else {
    QuickSort(FirstItem, LastItem, FirstItem, &TMemData::CompareBySavedOrder);
    ReorderItems(nullptr, roFull);
    FOrderSaved = false;
  }
}

// A quicksort over the linked list that relinks items and never copies records. The pivot of a
// part is found near its middle by markers that follow the scan pointers at half speed. Items
// that compare equal are never exchanged. Only the smaller of the two parts is sorted
// recursively and the larger one in the loop, so that the depth stays logarithmic; the parts
// are disjoint, so the result is the same in either order.
void TMemData::QuickSort(PItemHeader left, PItemHeader right, PItemHeader pivot, TItemCompare compare) {
  for (;;) {
    PItemHeader i = left, j = right, im = left, jm = right;
    Int64 iSteps = 0, jSteps = 0;
    auto stepI = [&] {
      i = i->GetNext();
      if (++iSteps % 2 == 0) im = im->GetNext();
    };
    auto stepJ = [&] {
      j = j->GetPrev();
      if (++jSteps % 2 == 0) jm = jm->GetPrev();
    };
    // Names follow positions: after an exchange each name that named one item names the other.
    auto follow = [](PItemHeader& name, PItemHeader a, PItemHeader b) {
      if (name == a) {
        name = b;
      } else if (name == b) {
        name = a;
      }
    };
    for (;;) {
      while (i != pivot && (this->*compare)(i, pivot) < 0) stepI();
      while (j != pivot && (this->*compare)(j, pivot) > 0) stepJ();
      if (j->GetNext() == i || i == j) break;
      if ((this->*compare)(i, j) != 0) {
        PItemHeader a = i, b = j;
        Exchange(a, b);
        i = b;
        j = a;
        for (PItemHeader* name : {&left, &right, &im, &jm}) follow(*name, a, b);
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
        QuickSort(left, j, im, compare);
        left = i;
        pivot = jm;
      } else {
        QuickSort(i, right, jm, compare);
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
