// Record sets: creation, opening and closing, the descriptor list and the values of complex
// fields.
#include <algorithm>
#include <cstring>

#include "NxMemData.h"
#include "PlCollation.h"
#include "PlExceptions.h"
#include "PlNumText.h"
#include "PlSync.h"

// Limits how many element descriptors InitObjectFields makes for one array: size 250 gives 100.
Integer MaxArrayItem = 100;
String UniqueFieldIndexSeparator = u"_";

namespace {

// The value's slot lies at GetDataOffset; the length of heap-held values is kept apart, at
// GetOffset.
Byte* SlotOf(Pointer recBuf, TFieldDesc* field) { return static_cast<Byte*>(recBuf) + field->GetDataOffset(); }

// Suspends an event for the lifetime of the guard.
class TSuspendedEvent {
public:
  // FSaved copies the event before the body clears it. The guard keeps a reference, so the event
  // must outlive it.
  explicit TSuspendedEvent(TOnFieldsChanged& event) : FEvent(event), FSaved(event) { FEvent = nullptr; }
  // Runs on exceptions too. A handler assigned while the guard lives is overwritten by the saved
  // one.
  ~TSuspendedEvent() { FEvent = FSaved; }
  TSuspendedEvent(const TSuspendedEvent&) = delete;
  TSuspendedEvent& operator=(const TSuspendedEvent&) = delete;

private:
  TOnFieldsChanged& FEvent;
  TOnFieldsChanged FSaved;
};

}  // namespace

// TData: creation and data objects

TData::TData() { CreateDataObjects(); }

TData::~TData() {
  // Nobody is told of descriptors that go with the record set.
  FOnFieldsChanged = nullptr;
  // For a TMemData these steps run a second time, after its own destructor. They bear it because
  // FreeDataObjects leaves null pointers that ClearFields and Close test for.
  if (FSourceData) UnbindData();
  Close();
  UnbindClonedData();
  ClearFields();
  FreeDataObjects();
  delete FClonedDataList;
  delete FCloneSection;
}

void TData::CreateDataObjects() {
  FFields = new TFieldDescs;
  FStringHeap = new TStringHeap;
  FConstraints = new TNxObjectList;
  FFieldConstraints = new TNxObjectList;
}

void TData::FreeDataObjects() {
  // A bound set uses the source's objects, which the source frees.
  if (FSourceData) return;
  FreeAndNil(FFields);
  FreeAndNil(FStringHeap);
  FreeAndNil(FConstraints);
  FreeAndNil(FFieldConstraints);
  FreeAndNil(FFilterCondition);
}

void TData::InitData() {
  // The state of an empty set: beginning and end at once, so that reads return straight away.
  FBOF = true;
  FEOF = true;
  FRecordCount = 0;
  FRecordNoOffset = 0;
}

void TData::FreeData() { InitData(); }

// TData: states

void TData::Prepare() {
  InternalPrepare();
  // Set last: if InternalPrepare throws, the set still counts as unprepared.
  FPrepared = true;
}

void TData::UnPrepare() {
  if (!FPrepared) return;
  // Cleared before the descriptors go, so nothing called from here on finds a prepared set.
  FPrepared = false;
  if (FAutoInitFields) ClearFields();
  InternalUnPrepare();
}

// FActive is set only after all steps have succeeded. Opening an open set does nothing.
void TData::Open() {
  if (FActive) return;
  try {
    InitData();
    try {
      InternalOpen(false);
    } catch (...) {
      // Undoes what InternalOpen got done before it threw; the outer handler then frees the data
      // and passes the exception on.
      InternalClose();
      throw;
    }
    // A filter text that can't be turned into an expression makes the opening fail as well.
    if (FFilterCondition && !FFilterCondition->GetText().empty()) FFilterCondition->CreateExpression();
  } catch (...) {
    FreeData();
    if (FFilterCondition) FFilterCondition->FreeExpression();
    throw;
  }
  FActive = true;
}

// The clean-up runs even if the set isn't active, which the destructors and a failed opening rely
// on. It is repeated in the handler so that an exception while closing still leaves a closed,
// empty set.
void TData::Close() {
  try {
    if (FActive) {
      // Clones walk the same items, so they close before the records are freed.
      CloseClonedData();
      if (FSourceData) {
        UnbindData();
      } else {
        InternalClose();
      }
    }
  } catch (...) {
    FActive = false;
    FreeData();
    if (FAutoInitFields && !FPrepared) ClearFields();
    if (FFilterCondition) FFilterCondition->FreeExpression();
    throw;
  }
  FActive = false;
  FreeData();
  // A prepared set keeps its descriptors for the next opening; UnPrepare clears them.
  if (FAutoInitFields && !FPrepared) ClearFields();
  if (FFilterCondition) FFilterCondition->FreeExpression();
}

void TData::Reopen() {
  Close();
  Open();
}

// TData: field descriptors

void TData::InitFields() {
  FPlainReads = ReadsPlainly();
  InternalInitFieldDescs();
  InitRecordSize();
  InitCalcDataSize();
  // Raised last, so listeners see the finished descriptors together with the record sizes.
  if (FOnFieldsChanged) FOnFieldsChanged();
}

void TData::ClearFields() {
  // FFields is null once FreeDataObjects has run, and the destructor chain comes here again after
  // that.
  if (FFields) FFields->Clear();
  if (FOnFieldsChanged) FOnFieldsChanged();
}

TClassRef<TFieldDesc> TData::GetFieldDescType() const { return TClassRef<TFieldDesc>::Of<TFieldDesc>(); }

TFieldDesc* TData::CreateFieldDesc() { return GetFieldDescType().Create(GetDataClass()); }

void TData::InternalInitFieldDescs() {
  // Without FAutoInitFields the existing descriptors stay, and just the two flags at the end are
  // worked out again.
  if (FAutoInitFields) {
    {
      // ClearFields would tell listeners of an empty list halfway through; InitFields raises the
      // event once at the end.
      TSuspendedEvent suspended(FOnFieldsChanged);
      ClearFields();
    }
    CreateFieldDescs();
    if (FOnGetCachedFields) FOnGetCachedFields();

    TList sorted;
    for (Integer i = 0; i < FFields->GetCount(); ++i)
      if (!FFields->GetItems(i)->GetHasParent()) sorted.Add(FFields->GetItems(i));
    // Sorting brings equal names together, so one pass with a running number can make them
    // distinct. Fields with a parent are not in this list and keep their names.
    sorted.Sort(CompareFieldDescNames);

    String groupName;
    Integer n = 0;
    for (Integer i = 0; i < sorted.GetCount(); ++i) {
      auto* field = static_cast<TFieldDesc*>(sorted.Get(i));
      // A copy, since SetName below changes the field while the group is still compared by its old
      // name.
      const String name = field->GetName();
      const bool firstOfGroup = i == 0 || AnsiCompareText(name, groupName) != 0;
      if (firstOfGroup) {
        groupName = name;
        n = 0;
      }
      // A named field that isn't reserved keeps its name and doesn't advance n.
      if (!field->GetReserved() && !name.empty()) continue;
      // Three reserved fields called ID become ID, ID_1 and ID_2. If the first one isn't reserved,
      // n is still 0 and the others become ID_0 and ID_1. Fields without a name get _0, _1 and so
      // on. The loop raises n past names already taken.
      if (!firstOfGroup || name.empty()) {
        String unique = name + UniqueFieldIndexSeparator + IntToStr(n);
        while (FindField(unique)) unique = name + UniqueFieldIndexSeparator + IntToStr(++n);
        field->SetName(unique);
      }
      ++n;
    }
  }
  CheckHasBlobFields();
  CheckHasComplexFields();
}

bool TData::CheckHasBlobFields() {
  FHasBlobFields = false;
  for (Integer i = 0; i < FFields->GetCount() && !FHasBlobFields; ++i) FHasBlobFields = FFields->GetItems(i)->GetIsBlob();
  return FHasBlobFields;
}

// The flag lets the create, free, copy and add-reference methods below return at once, so it has
// to be set before records with complex fields are handled.
bool TData::CheckHasComplexFields() {
  FHasComplexFields = false;
  for (Integer i = 0; i < FFields->GetCount() && !FHasComplexFields; ++i)
    FHasComplexFields = FFields->GetItems(i)->GetIsComplex();
  return FHasComplexFields;
}

String TData::GetArrayFieldName(TObjectType*, Integer itemIndex) { return u"[" + IntToStr(itemIndex) + u"]"; }

// Adds one descriptor per attribute of an object, or one per element of an array, and calls itself
// for nested types.
void TData::InitObjectFields(TObjectType* objType, TFieldDesc* parent) {
  const bool structured = objType->GetDataType() == dtObject || objType->GetDataType() == dtTable;
  // An object or table needs one pass over its attributes. An array of 250 elements gets
  // MaxArrayItem descriptors, and with FSparseArrays just one.
  const Integer items = structured || FSparseArrays ? 1 : std::min(objType->GetSize(), MaxArrayItem);
  for (Integer a = 0; a < objType->GetAttributeCount(); ++a) {
    TAttribute* attr = objType->GetAttributes(a);
    for (Integer item = 0; item < items; ++item) {
      TFieldDesc* field = CreateFieldDesc();
      field->SetParentField(parent);
      if (structured) {
        field->SetName(attr->GetName());
        // Object members are joined with a dot, as in Addr.City; array elements take the bracketed
        // index without one, as in Tags[3].
        field->SetActualName(parent ? parent->GetActualName() + u"." + attr->GetName() : attr->GetName());
      } else {
        field->SetName(GetArrayFieldName(objType, item));
        field->SetActualName(parent ? parent->GetActualName() + field->GetName() : field->GetName());
      }
      field->SetDataType(attr->GetDataType());
      field->SetSize(attr->GetSize());
      field->SetFixed(attr->GetFixed());
      field->SetLength(attr->GetLength());
      field->SetObjectType(attr->GetObjectType());
      // Numbers start at 1 and follow the position in the list, so this must come before Add.
      field->SetFieldNo(Word(FFields->GetCount() + 1));
      if (parent) field->SetReadOnly(parent->GetReadOnly());
      FFields->Add(field);
      // Done after Add, so a parent precedes its children in the list and has the lower number. A
      // dtTable attribute is not expanded.
      if ((field->GetDataType() == dtObject || field->GetDataType() == dtArray) && attr->GetObjectType())
        InitObjectFields(attr->GetObjectType(), field);
    }
  }
}

// TData: complex fields

void TData::CreateComplexField(Pointer recBuf, TFieldDesc* field) {
  Byte* slot = SlotOf(recBuf, field);
  switch (field->GetDataType()) {
    case dtExtString:
    case dtExtWideString:
    case dtExtVarBytes:
      // Heap-held values start as a null pointer; the other kinds need an object in the slot from
      // the start.
      Marshal::WriteIntPtr(slot, nullptr);
      break;
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = new TCompressedBlob(field->GetDataType() == dtWideMemo);
      blob->EnableRollback();
      SetBlob(field, recBuf, blob);
      break;
    }
    case dtVariant:
      InternalSetObject(slot, new TVariantObject);
      break;
    default:
      break;
  }
}

void TData::FreeComplexField(Pointer recBuf, TFieldDesc* field) {
  Byte* slot = SlotOf(recBuf, field);
  const Word dataType = field->GetDataType();
  if (IsHeapHeld(dataType)) {
    FreeHeapSlot(recBuf, field);
  } else if (GetDataClass().IsBlobDataType(dataType) || dataType == dtVariant) {
    if (TSharedObject* obj = InternalGetObject(slot)) {
      obj->Release();
      // Cleared so that freeing the same record again finds nothing to release.
      Marshal::WriteIntPtr(slot, nullptr);
    }
  }
}

void TData::CopyComplexField(Pointer source, Pointer dest, TFieldDesc* field) {
  // Makes a copy of the value for dest. The old pointer in a heap-held dest slot is overwritten
  // without being released, so that slot must not own a value. Blob slots match neither branch and
  // stay as they are.
  const Word dataType = field->GetDataType();
  if (IsHeapHeld(dataType)) {
    Pointer from = Marshal::ReadIntPtr(SlotOf(source, field));
    const Word len = from ? Marshal::ReadUInt16(source, field->GetOffset()) : Word(0);
    Pointer copy = nullptr;
    if (from) {
      // The stored length leaves out the terminator. Length 5 copies 6 bytes for dtExtString, 12
      // for dtExtWideString and 5 for dtExtVarBytes.
      const Integer bytes = dataType == dtExtString ? len + 1 : dataType == dtExtWideString ? 2 * len + 2 : len;
      copy = FStringHeap->NewBuf(bytes);
      if (copy) std::memcpy(copy, from, size_t(bytes));
    }
    Marshal::WriteIntPtr(SlotOf(dest, field), copy);
    // A null source, or no new buffer, gives a null pointer with length 0, so the two never
    // disagree.
    Marshal::WriteUInt16(dest, field->GetOffset(), copy ? len : Word(0));
  } else if (dataType == dtVariant) {
    auto* from = static_cast<TVariantObject*>(InternalGetObject(SlotOf(source, field)));
    auto* to = static_cast<TVariantObject*>(InternalGetObject(SlotOf(dest, field)));
    // The value goes into an existing object, so CreateComplexField must have run on both records.
    PL_ASSERT(from && to);
    to->SetValue(from->GetValue());
  }
}

void TData::DeriveComplexSlots() {
  // Read before the walk: if a descriptor changes meanwhile, the older stamp shows the result as
  // out of date.
  const std::uint32_t stamp = TFieldDesc::ChangeStamp();
  FComplexSlots.clear();
  FComplexSlotsHeapOnly = true;
  for (Pointer item : FFields->List()) {
    auto* field = static_cast<TFieldDesc*>(item);
    if (!field->GetIsComplex() || !IsRecordSlot(field)) continue;
    FComplexSlots.push_back(field);
    // A single slot with an object in it is enough to turn off the short paths in
    // FreeComplexFields and AddRefComplexFields.
    if (!IsHeapHeld(field->GetDataType()) || field->GetIsBlob()) FComplexSlotsHeapOnly = false;
  }
  FComplexSlotsStamp = stamp;
  // Kept along with the stamp because binding can make FFields point to another list.
  FComplexSlotsList = FFields;
}

// The loops index the list afresh each step: a visit that changed the descriptors finds it
// derived again, never a stale element.
template <class Visit>
void TData::ForEachComplexSlot(bool withBlobs, Visit visit) {
  const std::vector<TFieldDesc*>& slots = ComplexSlots();
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (withBlobs || !slots[i]->GetIsBlob()) visit(slots[i]);
}

void TData::CreateComplexFields(Pointer recBuf, bool withBlobs) {
  // A bound set works on its source's records, whose values the source creates and frees.
  if (!FHasComplexFields || FSourceData) return;
  ForEachComplexSlot(withBlobs, [&](TFieldDesc* field) { CreateComplexField(recBuf, field); });
}

// Heap-held values alone, the common case of text columns, go without the type tests and the
// derivation of the slots.
void TData::FreeComplexFields(Pointer recBuf, bool withBlobs) {
  if (!FHasComplexFields || FSourceData) return;
  if (!ComplexSlotsCurrent() || !FComplexSlotsHeapOnly) return FreeSlotValues(recBuf, withBlobs);
  // withBlobs needs no test here, since a list marked heap-only contains no blob slot.
  for (TFieldDesc* field : FComplexSlots) FreeHeapSlot(recBuf, field);
}

// Kept out of line so that the short path above stays small.
[[gnu::noinline]] void TData::FreeSlotValues(Pointer recBuf, bool withBlobs) {
  ForEachComplexSlot(withBlobs, [&](TFieldDesc* field) { FreeSlotValue(recBuf, field); });
}

void TData::CopyComplexFields(Pointer source, Pointer dest, bool withBlobs) {
  // Unlike its neighbours this doesn't stop for a bound set, which may still copy values between
  // buffers.
  if (!FHasComplexFields) return;
  ForEachComplexSlot(withBlobs, [&](TFieldDesc* field) { CopyComplexField(source, dest, field); });
}

// For a record whose slots were copied byte by byte: each value gets one more holder, so both
// records can later free it.
void TData::AddRefComplexFields(Pointer recBuf, bool createMissing) {
  if (!FHasComplexFields || FSourceData) return;
  if (!ComplexSlotsCurrent() || !FComplexSlotsHeapOnly) return AddRefSlotValues(recBuf, createMissing);
  for (TFieldDesc* field : FComplexSlots) FStringHeap->AddRef(Marshal::ReadIntPtr(SlotOf(recBuf, field)));
}

[[gnu::noinline]] void TData::AddRefSlotValues(Pointer recBuf, bool createMissing) {
  const std::vector<TFieldDesc*>& slots = ComplexSlots();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    TFieldDesc* field = slots[i];
    Byte* slot = SlotOf(recBuf, field);
    if (IsHeapHeld(field->GetDataType())) {
      FStringHeap->AddRef(Marshal::ReadIntPtr(slot));
    } else if (TSharedObject* obj = InternalGetObject(slot)) {
      obj->AddRef();
    } else if (createMissing) {
      // An empty object slot can be filled on request; a null heap pointer needs nothing, as it
      // stands for no value.
      CreateComplexField(recBuf, field);
    }
  }
}
