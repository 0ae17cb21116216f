// Data type questions of record sets and field descriptors.
#include "NxMemData.h"
#include "KyConsts.h"
#include "PlCollation.h"
#include "PlExceptions.h"
#include "PlFormat.h"

// TDataClass

bool TDataClass::IsBlobDataType(Word dataType) const {
  return dataType == dtBlob || dataType == dtMemo || dataType == dtWideMemo;
}

// The base class knows no object types, so its shared object types are just the blob types.
bool TDataClass::IsObjectDataType(Word) const { return false; }

bool TDataClass::IsSharedObjectDataType(Word dataType) const {
  return IsBlobDataType(dataType) || IsObjectDataType(dataType);
}

// Covers the shared objects plus the types listed here, whose slots cannot simply be treated as
// plain bytes of the value.
bool TDataClass::IsComplexDataType(Word dataType) const {
  switch (dataType) {
    case dtExtString:
    case dtExtWideString:
    case dtExtVarBytes:
    case dtVariant:
      return true;
    default:
      return IsSharedObjectDataType(dataType);
  }
}

bool TDataClass::HasValueLen(Word dataType) const {
  switch (dataType) {
    case dtString:
    case dtExtString:
    case dtWideString:
    case dtExtWideString:
    case dtReserved5:
    case dtReserved6:
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
    case dtGuid:
      return true;
    default:
      return false;
  }
}

// TData

const TDataClass& TData::DataClass() {
  // Created on first use and kept until the program ends. Field descriptors store a pointer to
  // their class object, so it has to outlive them.
  static const TDataClass dataClass(ClassInfo());
  return dataClass;
}

// Gives the bytes a field's slot takes in the record. A length of 10 makes 13 for dtString, 24 for
// dtWideString and 12 for dtBytes. The Ext types take 10 whatever the length, so their content
// cannot lie in the slot itself.
Integer TData::GetBufferSize(Word dataType, Integer length) const {
  switch (dataType) {
    case dtString:
      return length + 3;
    case dtWideString:
      return 2 * length + 4;
    case dtExtString:
    case dtExtWideString:
    case dtExtVarBytes:
      return 10;
    case dtInt8:
    case dtInt16:
    case dtUInt8:
    case dtUInt16:
    case dtBoolean:
      return 2;
    case dtInt32:
    case dtUInt32:
    case dtSingle:
      return 4;
    case dtExtended:
    case dtSQLTimeStamp:
      return 16;
    case dtFMTBCD:
      return 34;
    case dtSQLTimeStampOffset:
      return 20;
    case dtBytes:
    case dtVarBytes:
      return length + 2;
    case dtGuid:
      return 41;
    default:
      // Types without a case of their own, such as dtInt64, dtFloat and dtDateTime, get 8 bytes. A
      // new type with a wider slot needs its own case.
      return 8;
  }
}

// TFieldDesc

std::atomic<std::uint32_t> TFieldDesc::FChangeStamp{1};

TFieldDesc::TFieldDesc(const TDataClass& recordSetClass) : FRecordSetClass(&recordSetClass) {}

TFieldDesc::~TFieldDesc() {
  // Gives back the reference taken in SetObjectType.
  if (FObjectType) FObjectType->Release();
}

void TFieldDesc::SetDataType(Word value) {
  FDataType = value;
  // The answers of the class are cached in flags, so the data type must be changed only through
  // this method or the flags no longer fit it.
  FIsBlob = FRecordSetClass->IsBlobDataType(value);
  FIsObject = FRecordSetClass->IsObjectDataType(value);
  FIsSharedObject = FRecordSetClass->IsSharedObjectDataType(value);
  FIsComplex = FRecordSetClass->IsComplexDataType(value);
  FHasValueLen = FRecordSetClass->HasValueLen(value);
  DerivePlainKind();
  Changed();
}

void TFieldDesc::DerivePlainKind() {
  // The types whose slot holds the value as the dataset's native form has it.
  constexpr std::uint64_t fixedTypes = 1ull << dtInt16 | 1ull << dtInt32 | 1ull << dtInt64 | 1ull << dtUInt16 |
                                       1ull << dtUInt32 | 1ull << dtFloat | 1ull << dtCurrency | 1ull << dtBoolean;
  FPlainKind = pkNone;
  // Child fields and fields that are not plain data never have a plain kind. Both conditions can
  // change after the type is set, so SetParentField and Assign derive the kind again.
  if (FHasParent || FFieldDescKind != fdkData) return;
  // The set of types is a 64-bit mask, and shifting by 64 or more is undefined, so the range is
  // checked first.
  if (FDataType < 64 && ((fixedTypes >> FDataType) & 1) != 0) {
    FPlainKind = pkFixed;
  } else if (FDataType == dtString || FDataType == dtExtString) {
    FPlainKind = pkText;
  } else if (FDataType == dtDateTime) {
    FPlainKind = pkDateTime;
  }
}

void TFieldDesc::Assign(TFieldDesc* source) {
  FName = source->FName;
  FActualName = source->FActualName;
  // This derives the flags from this field's own class; the assignments further down replace them
  // with the source's flags, which may come from another class. The parent field and the object
  // type are not copied.
  SetDataType(source->FDataType);
  SetSubDataType(source->FSubDataType);
  FLength = source->FLength;
  FScale = source->FScale;
  FSize = source->FSize;
  FOffset = source->FOffset;
  FDataOffset = source->FDataOffset;
  FRequired = source->FRequired;
  FFieldNo = source->FFieldNo;
  FFieldDescKind = source->FFieldDescKind;
  FIsAutoIncrement = source->FIsAutoIncrement;
  FIsBlob = source->FIsBlob;
  FIsObject = source->FIsObject;
  FIsSharedObject = source->FIsSharedObject;
  FIsComplex = source->FIsComplex;
  FHasValueLen = source->FHasValueLen;
  // SetDataType ran before the field kind was copied, so the plain kind is worked out again from
  // the final values.
  DerivePlainKind();
  Changed();
}

void TFieldDesc::SetObjectType(TObjectType* value) {
  // Setting the same object again must not release it first, as that could drop the last
  // reference. For a new object this field takes a reference of its own.
  if (FObjectType == value) return;
  if (FObjectType) FObjectType->Release();
  FObjectType = value;
  if (FObjectType) FObjectType->AddRef();
}

void TFieldDesc::SetParentField(TFieldDesc* value) {
  FParentField = value;
  FHasParent = value != nullptr;
  DerivePlainKind();
  Changed();
}

Integer CompareFieldDescNames(Pointer item1, Pointer item2) {
  // An item compared with itself must return here, or it would be marked below as a duplicate of
  // itself.
  if (item1 == item2) return 0;
  auto* a = static_cast<TFieldDesc*>(item1);
  auto* b = static_cast<TFieldDesc*>(item2);
  const Integer byName = AnsiCompareText(a->GetName(), b->GetName());
  if (byName != 0) return byName;
  // Comparing has a side effect: two fields whose names differ at most in case are both marked
  // reserved. Their field numbers then decide the order.
  a->SetReserved(true);
  b->SetReserved(true);
  return a->GetFieldNo() - b->GetFieldNo();
}

// TFieldDescs

void TFieldDescs::Notify(Pointer item, TListNotification action) {
  TFieldDesc::Changed();
  inherited::Notify(item, action);
}

TFieldDesc* TFieldDescs::FindField(const String& name) const {
  // Names of top-level fields are tried first across the whole list. Only then do child names and
  // actual names count, so a top-level field wins even over an earlier child of the same name.
  // Case is ignored.
  for (Integer i = 0; i < GetCount(); ++i) {
    TFieldDesc* field = GetItems(i);
    if (field && !field->GetHasParent() && AnsiCompareText(field->GetName(), name) == 0) return field;
  }
  for (Integer i = 0; i < GetCount(); ++i) {
    TFieldDesc* field = GetItems(i);
    if (!field) continue;
    if ((field->GetHasParent() && AnsiCompareText(field->GetName(), name) == 0) ||
        AnsiCompareText(field->GetActualName(), name) == 0)
      return field;
  }
  return nullptr;
}

TFieldDesc* TFieldDescs::FieldByName(const String& name) const {
  TFieldDesc* field = FindField(name);
  // For callers that cannot go on without the field; FindField returns null instead.
  if (!field) throw Exception(Format(SFieldNotFound, {name}));
  return field;
}

TFieldDesc* TFieldDescs::FieldByActualFieldNo(Integer fieldNo) const {
  for (Integer i = 0; i < GetCount(); ++i) {
    TFieldDesc* field = GetItems(i);
    if (field && field->GetActualFieldNo() == fieldNo) return field;
  }
  return nullptr;
}
