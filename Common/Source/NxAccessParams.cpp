// Parameter descriptors: value forms, array elements, encryption, and the descriptor and
// occurrence lists.
#include "NxAccess.h"

#include "PlFields.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"
#include "PlVarArrays.h"

namespace {

constexpr TVarType varVariantArrayRef = varByRef | varArray | varVariant;

bool IsNullValue(const Variant& v) { return VarIsEmpty(v) || VarIsNull(v); }
bool IsObjectRef(const Variant& v) { return VarType(v) == varByRef; }
TSharedObject* ObjectOf(const Variant& v) { return IsObjectRef(v) ? TSharedObject::FromVariant(v) : nullptr; }

// The bytes of an 8-bit text up to its first zero.
TBytes AnsiBytes(const Variant& value) {
  const AnsiString text = value.AsAnsiString();
  const std::size_t length = text.find('\0');
  return TBytes(text.begin(), length == std::string::npos ? text.end() : text.begin() + std::ptrdiff_t(length));
}

TBytes WideBytes(const Variant& value) {
  String text = value.AsString();
  const std::size_t length = text.find(u'\0');
  if (length != String::npos) text.resize(length);
  TBytes bytes(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = Byte(text[i] & 0xFF);
    bytes[2 * i + 1] = Byte(text[i] >> 8);
  }
  return bytes;
}

[[noreturn]] void EncryptionNotSupported(Word dataType) {
  throw Exception(Format(SEncryptionNotSupported, {IntToStr(Integer(dataType))}));
}

}  // namespace

TParamDesc::~TParamDesc() {
  if (TSharedObject* obj = ObjectOf(FData)) obj->Release();
  if (FEncryptedBlob) FEncryptedBlob->Release();
}

void TParamDesc::StoreObjectSlot(Variant& slot, const Variant& value) {
  TSharedObject* old = ObjectOf(slot);
  if (TSharedObject* obj = ObjectOf(value)) obj->AddRef();
  slot = value;
  if (old) old->Release();
}

bool TParamDesc::HoldsArray() const { return VarType(FData) == varVariantArrayRef; }

void TParamDesc::FreeBuffer() {
  if (HoldsArray()) FData.Clear();
}

void TParamDesc::CheckIndex(Integer index) const {
  if (index < 0 || (index > 0 && index >= FArraySize)) throw ERangeError(SInvalidIndex);
}

Variant* TParamDesc::GetItemPtr(Integer index) {
  CheckIndex(index);
  if (FArraySize < 2) return &FData;
  TVarArray* array = HoldsArray() ? FData.ArrayData() : nullptr;
  if (!array) AssertionFailed("an array parameter refers to its elements", __FILE__, __LINE__);
  return static_cast<Variant*>(array->Data()) + index;
}

bool TParamDesc::GetItemNull(Integer index) {
  if (FArraySize < 2) return FIsNull;
  const Variant& item = *GetItemPtr(index);
  if (IsObjectValue() && IsObjectRef(item)) {
    TSharedObject* obj = ObjectOf(item);
    if (auto* blob = dynamic_cast<TBlob*>(obj)) return blob->IsNull();
    return !obj;
  }
  return IsNullValue(item);
}

void TParamDesc::SetItemNull(Integer index, bool value) {
  if (!value) return;
  if (FArraySize < 2) {
    SetNull(true);
    return;
  }
  Variant& item = *GetItemPtr(index);
  if (IsObjectValue()) {
    if (auto* blob = dynamic_cast<TBlob*>(ObjectOf(item))) blob->Clear();
  } else {
    StoreSlot(item, Variant());
  }
}

TSharedObject* TParamDesc::GetItemObject(Integer index) { return TSharedObject::FromVariant(*GetItemPtr(index)); }

void TParamDesc::SetItemObject(Integer index, TSharedObject* value) {
  Variant& item = *GetItemPtr(index);
  if (ObjectOf(item) == value) return;
  StoreSlot(item, value ? value->ToVariant() : Null());
}

Variant TParamDesc::GetItemValue(Integer index) { return *GetItemPtr(index); }

void TParamDesc::SetItemValue(Integer index, const Variant& value) {
  Variant& item = *GetItemPtr(index);
  StoreValue(item, value);
  if (FArraySize <= 1) FIsNull = IsNullValue(value);
}

void TParamDesc::Assign(TParamDesc* source) {
  FName = source->FName;
  ChangeTypeSetting(FDataType, source->FDataType);
  ChangeTypeSetting(FSubDataType, source->FSubDataType);
  ChangeTypeSetting(FParamType, source->FParamType);
  ChangeTypeSetting(FSize, source->FSize);
  FIsNull = source->FIsNull;
  FIsBound = source->FIsBound;
  FConvertEOL = source->FConvertEOL;
  FNational = source->FNational;
}

void TParamDesc::Clear() {
  if (FArraySize > 1) SetArraySize(1);
  if (auto* blob = dynamic_cast<TBlob*>(FParamObject)) blob->Clear();
}

Integer TParamDesc::GetMaxStringSize(TNxConnection* connection) {
  if (!connection) return 0;
  Variant value;
  connection->GetProp(piMaxStringSize, value);
  return value.AsInteger();
}

void TParamDesc::SetDataType(Word value) {
  if (value == FDataType) return;
  if (FArraySize > 1) FreeBuffer();
  ChangeTypeSetting(FDataType, value);
}

void TParamDesc::SetSize(Integer value) {
  if (value == FSize) return;
  if (FArraySize > 1) FreeBuffer();
  ChangeTypeSetting(FSize, value);
}

void TParamDesc::SetArraySize(Integer value) {
  if (value == FArraySize) return;
  FreeBuffer();
  FArraySize = value;
}

void TParamDesc::SetValue(const Variant& value) {
  if (VarType(value) == varVariantArrayRef) {
    // The caller's elements, as SetValueArr takes them.
    TVarArray* array = value.ArrayData();
    FreeBuffer();
    StoreSlot(FData, value);
    FArraySize = array ? array->ElementCount() : 0;
    FIsNull = false;
    return;
  }
  StoreValue(FData, value);
  FIsNull = IsNullValue(FData);
}

void TParamDesc::SetValueArr(TVariantArray* valueArr) {
  const auto count = static_cast<Integer>(valueArr->size());
  SetValue(VarArrayCreateRef({0, count - 1}, varVariant, count > 0 ? valueArr->data() : nullptr));
}

bool TParamDesc::IsObjectValue() {
  return FDataType == dtBlob || FDataType == dtMemo || FDataType == dtWideMemo || FDataType == dtObject;
}

TSharedObject* TParamDesc::GetObject() { return ObjectOf(FData); }

void TParamDesc::SetObject(TSharedObject* value) {
  TSharedObject* stored = FEncryptor ? EncryptObject(FDataType, value) : value;
  StoreSlot(FData, stored ? stored->ToVariant() : VarFromPointer(nullptr));
}

void TParamDesc::SetNull(bool value) {
  FIsNull = value;
  if (!IsObjectRef(FData) && FArraySize == 1) StoreSlot(FData, value ? Null() : Variant());
}

Variant TParamDesc::EncryptValue(Word dataType, const Variant& value) {
  PL_ASSERT_MSG(FEncryptor, "an encrypted parameter has an encryptor");
  if (IsNullValue(value)) return value;
  TBytes bytes;
  Word type;
  switch (dataType) {
    case dtString:
    case dtExtString:
      type = dtString;
      bytes = AnsiBytes(value);
      break;
    case dtWideString:
    case dtExtWideString:
      type = dtWideString;
      bytes = WideBytes(value);
      break;
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
      type = dtBytes;
      bytes = VarType(value) == (varArray | varByte) ? VarArrayToBytes(value) : AnsiBytes(value);
      break;
    // A memo's value is stored as the encryptor's text form, as EncryptObject stores a memo
    // blob: the bytes of the stored layout would be no text in the column's character set, and
    // the record set reads memos back as that text.
    case dtMemo:
      type = dtMemo;
      bytes = AnsiBytes(value);
      break;
    case dtWideMemo:
      type = dtWideMemo;
      bytes = WideBytes(value);
      break;
    case dtBlob:
      type = dtBytes;
      bytes = AnsiBytes(value);
      break;
    default: EncryptionNotSupported(dataType);
  }
  Cardinal length = static_cast<Cardinal>(bytes.size());
  Variant result = FEncryptor(bytes.data(), type, length);
  // A value the encryptor did not encrypt must not reach the server in clear.
  if (length == 0) throw Exception(Format(SEncryptionFailed, {IntToStr(Integer(dataType))}));
  return result;
}

TSharedObject* TParamDesc::EncryptObject(Word dataType, TSharedObject* value) {
  PL_ASSERT_MSG(FEncryptor, "an encrypted parameter has an encryptor");
  if (!value) return nullptr;
  if (dataType != dtBlob && dataType != dtMemo && dataType != dtWideMemo) EncryptionNotSupported(dataType);
  auto* blob = As<TBlob>(value);
  TBytes bytes = blob->GetAsBytes();
  // A text blob (a memo, or an engine's blob of text) takes the encryptor's text form, which every
  // character set holds; the binary layout goes only into binary blobs.
  const bool text = dataType != dtBlob || blob->GetIsTextContent();
  const Word type = !text ? dtBytes : blob->GetIsUnicode() ? dtWideMemo : dtMemo;
  Cardinal length = static_cast<Cardinal>(bytes.size());
  Variant result = FEncryptor(bytes.data(), type, length);
  // A blob the encryptor did not encrypt is refused, never sent empty or in clear.
  if (length == 0) throw Exception(Format(SEncryptionFailed, {IntToStr(Integer(dataType))}));
  if (FEncryptedBlob) FEncryptedBlob->Release();
  FEncryptedBlob = blob->Clone(false, false);
  FEncryptedBlob->SetAsBytes(VarArrayToBytes(result));
  return FEncryptedBlob;
}

// ---- TParamDescs, TKyParamInfo ----

TParamDesc* TParamDescs::FindParam(const String& name) const {
  for (Integer i = 0; i < GetCount(); ++i) {
    TParamDesc* param = GetItem(i);
    if (param && SameText(param->GetName(), name)) return param;
  }
  return nullptr;
}

TParamDesc* TParamDescs::ParamByName(const String& name) const {
  TParamDesc* param = FindParam(name);
  if (!param) AssertionFailed((u"no descriptor has the parameter name " + name).ToUtf8().c_str(), __FILE__, __LINE__);
  return param;
}

TKyParamsInfo::~TKyParamsInfo() {
  for (TKyParamInfo* item : FSpare) delete item;
}

TKyParamInfo* TKyParamsInfo::Add() {
  if (FSpare.empty()) return static_cast<TKyParamInfo*>(TCollection::Add());
  TKyParamInfo* item = FSpare.back();
  FSpare.pop_back();
  item->FieldDesc = nullptr;
  item->Old = false;
  item->ParamName.clear();
  item->ParamType = pdUnknown;
  item->ParamRef = nullptr;
  item->SB = nullptr;
  item->StartPosition = 0;
  item->EndPosition = 0;
  try {
    item->SetCollection(this);
  } catch (...) {
    delete item;
    throw;
  }
  return item;
}

void TKyParamsInfo::Clear() {
  if (GetCount() == 0) return;
  FSpare.reserve(FSpare.size() + static_cast<std::size_t>(GetCount()));
  BeginUpdate();
  try {
    while (GetCount() > 0) {
      auto* item = static_cast<TKyParamInfo*>(GetItems(GetCount() - 1));
      item->SetCollection(nullptr);
      FSpare.push_back(item);
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TKyParamInfo::AssignTo(TPersistent* dest) {
  auto* d = dynamic_cast<TKyParamInfo*>(dest);
  if (!d) return TCollectionItem::AssignTo(dest);
  d->FieldDesc = FieldDesc;
  d->Old = Old;
  d->ParamName = ParamName;
  d->ParamType = ParamType;
  d->ParamRef = ParamRef;
  d->SB = SB;
  d->StartPosition = StartPosition;
  d->EndPosition = EndPosition;
}
