// Parameter descriptors of the edition: values, bind buffers, null indicators and slot text.
#include <algorithm>
#include <cstring>

#include "KyConsts.h"
#include "MorCall.h"
#include "MorClasses.h"
#include "MorClassesSteps.h"
#include "MorConsts.h"
#include "MorError.h"
#include "NxCLRClasses.h"
#include "PlFormat.h"
#include "PlVarArrays.h"

// Holds a parameter's value or its rows of values, together with the native buffer that has one
// slot and one null indicator for each bound row. AllocBindBuffer must run first: it settles the
// size and slot layout, and WriteSlotText and the slot blobs assert that their slot lies within
// it. SetValue keeps the declared size in step with the value, which in turn feeds the slot size.
// Zoned times are held as shared objects, so their null state is read from the object and not from
// the variant. Rows and bind buffer have separate lifetimes, and the destructor ends both.
constinit std::atomic<bool> CutOffParams{false};

namespace {

// The variant type of a reference to an array of variants; SetValue takes such a value as the rows
// of an array, not as one value.
constexpr TVarType varVariantArrayRef = varByRef | varArray | varVariant;
constexpr TVarType varByteArray = varArray | varByte;
// A GUID sent in binary form.
constexpr Integer kGuidBytes = 16;

bool IsNullValue(const Variant& v) { return VarIsEmpty(v) || VarIsNull(v); }

// The size an unsized fixed-length text output takes from its described entry: its bytes, but
// its characters on a Unicode connection, where the size counts characters and the server gives
// the length of a CHAR of a multi-byte character set in bytes.
Integer FixedTextSize(TSQLVARAccessor* entry, TNxConnection* connection, const TBindSlotContext& context) {
  constexpr Integer kOctets = 1;
  const Integer bytes = entry->GetSqlLen();
  // The low byte of the subtype is the character set and the rest is the collation: 0x0104 gives
  // character set 4.
  const Integer charset = entry->GetSqlSubtype() & 0xFF;
  auto* gds = dynamic_cast<TGDSConnection*>(connection);
  if (!context.UseUnicode || gds == nullptr || entry->GetSqlType() != SQL_TEXT || charset == kOctets) return bytes;
  // A CHAR(10) with four bytes per character is described as 40 bytes and gives 40 / 4 = 10. The
  // lower bound of 1 prevents a division by zero.
  return bytes / std::max(gds->GetCharLength(charset, entry->GetSqlName()), 1);
}

}  // namespace

TMorParamDesc::~TMorParamDesc() {
  FreeBuffer();
  FreeBindBuffer();
}

// The caller owns the reference of the new object. Types that are neither arrays nor zoned times
// get a blob, which SlotBlob relies on when it casts the result. A zoned value is created even
// without a command, with a null connection.
TSharedObject* TMorParamDesc::CreateObject() {
  if (FDataType == dtArray) return new TCustomMorArray(static_cast<TGDSConnection*>(nullptr), nullptr);
  if (IsTimeStampTZType()) {
    auto* connection = FCommand ? dynamic_cast<TGDSConnection*>(FCommand->GetConnection()) : nullptr;
    return new TMorTimeStampTZ(connection, GetTimeStampTZType(FDataType, FSubDataType));
  }
  return new TMorBlob(nullptr, nullptr, FDataType == dtWideMemo);
}

// A TMorBlob held by the value is bound itself, without a copy. Other blobs and plain values are
// copied into the slot's own blob, while a reference to some other kind of object gives nullptr.
// The caller gets no reference of its own in either case.
TMorBlob* TMorParamDesc::GetBindBlob(Integer slot, const Variant& value) {
  if (VarType(value) == varByRef) {
    TSharedObject* object = TSharedObject::FromVariant(value);
    if (auto* blob = dynamic_cast<TMorBlob*>(object)) return blob;
    if (dynamic_cast<TBlob*>(object) == nullptr) return nullptr;
  }
  TMorBlob& own = SlotBlob(slot);
  mor_classes::AssignBlobValue(own, value);
  return &own;
}

// Each slot's blob is created on first use and reused by later executions until FreeBindBuffer
// releases it, so a pointer to it must not outlive the bind buffer.
TMorBlob& TMorParamDesc::SlotBlob(Integer slot) {
  PL_ASSERT_MSG(slot >= 0 && slot < FBindBufferLength, "a slot's blob belongs to a slot of the bind buffer");
  if (FBindBlobs.size() < static_cast<std::size_t>(FBindBufferLength))
    FBindBlobs.resize(static_cast<std::size_t>(FBindBufferLength), nullptr);
  TMorBlob*& own = FBindBlobs[static_cast<std::size_t>(slot)];
  if (own == nullptr) own = As<TMorBlob>(CreateObject());
  return *own;
}

TMorBlob* TMorParamDesc::GetStreamBlob(Integer slot, TMorBlob& bound) {
  TMorBlob& own = SlotBlob(slot);
  // Cleared before the comparison, so old content also goes when the bound blob is the slot's own;
  // only the copying of settings is unnecessary then.
  own.Clear();
  if (&own == &bound) return &own;
  own.SetIsUnicode(bound.GetIsUnicode());
  own.SetSubType(bound.GetSubType());
  own.SetCharsetID(bound.GetCharsetID());
  own.SetConversionSubType(bound.GetConversionSubType());
  own.SetConversionCharsetID(bound.GetConversionCharsetID());
  own.SetConnection(bound.GetConnection());
  own.SetTransaction(bound.GetTransaction());
  own.SetStreamed(bound.GetStreamed());
  return &own;
}

void TMorParamDesc::SetValue(const Variant& value) {
  const bool dmlArray = VarType(value) == varVariantArrayRef;
  // Encrypted text types bypass the base method: the encrypted value is stored directly and FSize
  // is left alone. Arrays of rows are not encrypted here.
  if (!dmlArray && FEncryptor && (FDataType == dtReserved5 || FDataType == dtReserved6)) {
    StoreSlot(FData, EncryptValue(FDataType == dtReserved5 ? dtString : dtWideString, value));
    FIsNull = IsNullValue(FData);
    return;
  }
  TParamDesc::SetValue(value);
  // The rows of an array have no one size.
  if (!FEncryptor && !dmlArray && !IsNullValue(value)) {
    switch (FDataType) {
      case dtString:
      // The unit of the size follows the type: bytes for dtString, characters for dtWideString,
      // and elements for a byte array, so five bytes give 5.
      case dtReserved5: SetSize(value.AsAnsiString().Length()); break;
      case dtWideString:
      case dtReserved6: SetSize(static_cast<Integer>(value.AsString().size())); break;
      case dtBytes:
      case dtVarBytes:
        SetSize(VarType(value) == varByteArray ? value.ArrayData()->ElementCount()
                                                : static_cast<Integer>(value.AsString().size()));
        break;
      default: break;
    }
  }
  // Tested after the base method has run, so a type that is already known is not replaced.
  if (VarType(value) == varInt64 && FDataType == dtUnknown) SetDataType(dtInt64);
}

// For a zoned row the variant only holds a reference and is never null itself, so the object is
// asked. A reference to another kind of object counts as null.
bool TMorParamDesc::GetItemNull(Integer index) {
  if (!IsTimeStampTZType() || VarType(*GetItemPtr(index)) != varByRef) return TParamDesc::GetItemNull(index);
  const TMorTimeStampTZ* value = mor_classes::ZonedObjectOf(*GetItemPtr(index));
  return value == nullptr || value->GetIsNull();
}

// Changes the flag in the object and keeps the row's reference to it; a reference to another kind
// of object is left untouched.
void TMorParamDesc::SetItemNull(Integer index, bool value) {
  if (!IsTimeStampTZType() || VarType(*GetItemPtr(index)) != varByRef) return TParamDesc::SetItemNull(index, value);
  if (TMorTimeStampTZ* object = mor_classes::ZonedObjectOf(*GetItemPtr(index))) object->SetIsNull(value);
}

bool TMorParamDesc::IsObjectValue() { return FDataType == dtArray || TParamDesc::IsObjectValue(); }

void TMorParamDesc::FreeBuffer() {
  if (FIsInternalBuffer) {
    // FData refers to the rows, so it lets go of them before the array is destroyed. Rows supplied
    // by the caller skip this whole block.
    if (HoldsArray()) FData.Clear();
    // The rows are ours: each gives up the reference of the object it holds.
    for (Variant& item : *FInternalArray) StoreSlot(item, Variant());
    FInternalArray.reset();
    FIsInternalBuffer = false;
  }
  TParamDesc::FreeBuffer();
}

void TMorParamDesc::InternalAllocBuffer() {
  if (FArraySize < 2) return;
  // Read before FreeBuffer, so the number of rows does not depend on what that call resets.
  const Integer rows = FArraySize;
  FreeBuffer();
  FInternalArray = std::make_unique<TVariantArray>(static_cast<std::size_t>(rows));
  SetValueArr(FInternalArray.get());
  FIsInternalBuffer = true;
}

// Makes sure there is a buffer for count rows; 0 means the array size, or one slot if that is 0
// too. A buffer that still fits is kept with its indicators and blobs, otherwise all three are
// replaced.
void TMorParamDesc::AllocBindBuffer(Integer count, TSQLVARAccessor* entry, const TBindSlotContext& context) {
  PL_ASSERT_MSG(entry, "a parameter is bound to a descriptor entry");
  if (count == 0) count = FArraySize;
  if (count == 0) count = 1;
  PL_ASSERT_MSG(count > 0, "a bind buffer has at least one slot");
  const bool outputLike = IsOutputLike();
  // Only output-like and GUID parameters take a size from the entry or the connection: for the
  // others the buffer fits while nothing its slot size depends on changed.
  if (FBindBuffer && !outputLike && FDataType != dtGuid && FBindTypeStamp == FTypeStamp &&
      FBindSlotContext == context && FBindBufferLength == count)
    return;

  // The size is set here without the core's SetSize, which would drop the rows of an array.
  TNxConnection* connection = FCommand ? FCommand->GetConnection() : nullptr;
  // A size equal to the connection's maximum counts as not set, so the described entry may replace
  // it by a smaller one.
  const bool unsized = FSize == 0 || (connection && FSize == GetMaxStringSize(connection));
  switch (FDataType) {
    case dtReserved5:
    case dtReserved6:
      if (outputLike && unsized) ChangeTypeSetting(FSize, FixedTextSize(entry, connection, context));
      break;
    case dtString:
    case dtWideString:
    case dtBytes:
    case dtVarBytes:
      if (outputLike && unsized) ChangeTypeSetting(FSize, Integer(entry->GetSqlLen()));
      break;
    case dtGuid:
      // Tested first, so a GUID of unknown direction gets 16 bytes whatever length the entry
      // describes.
      if (unsized && FParamType == pdUnknown)
        ChangeTypeSetting(FSize, kGuidBytes);
      else if (unsized && outputLike)
        ChangeTypeSetting(FSize, Integer(entry->GetSqlLen()));
      break;
    default: break;
  }
  Integer size = FSize;
  const Integer slotSize = GetBindSlotSize(FDataType, FSubDataType, FDBType, outputLike, size, context);
  ChangeTypeSetting(FSize, size);
  // Taken after the last ChangeTypeSetting, so the next call compares against the settings this
  // buffer was really sized for.
  FBindTypeStamp = FTypeStamp;
  FBindSlotContext = context;

  if (FBindBufferDataType == FDataType && FBindBufferLength == count && FBindBufferSize == slotSize) return;
  FreeBindBuffer();
  // An indicator of -1 means null, so a slot that is never filled is sent as null and not as
  // uninitialised memory.
  FIndicator.assign(static_cast<std::size_t>(count), SmallInt{-1});
  FBindBufferLength = count;
  FBindBufferSize = slotSize;
  FBindBufferDataType = FDataType;
  // Widened before multiplying: 70000 rows of 32767 bytes are 2293690000 bytes, more than a 32-bit
  // Integer holds.
  FBindBuffer = Marshal::AllocHGlobal(static_cast<NativeInt>(count) * slotSize);
}

void TMorParamDesc::FreeBindBuffer() {
  for (TMorBlob* blob : FBindBlobs)
    if (blob != nullptr) blob->Release();
  FBindBlobs.clear();
  FIndicator.clear();
  Marshal::FreeHGlobal(FBindBuffer);
  FBindBuffer = nullptr;
  // A length of 0 matches no request, since a count is at least 1, so the next AllocBindBuffer
  // allocates again.
  FBindBufferLength = 0;
  FBindBufferSize = 0;
  FBindBufferDataType = 0;
}

// Copies the text's bytes and returns how many were written; neither a terminator nor a length is
// added, so the caller must record the result. The slot must be the start of one: with slots of 20
// bytes, offset 60 is slot 3 and offset 65 fails the assertion.
Integer TMorParamDesc::WriteSlotText(Pointer slot, const AnsiString& text, bool cutOff) {
  const NativeInt offset = static_cast<Byte*>(slot) - static_cast<Byte*>(FBindBuffer);
  PL_ASSERT_MSG(FBindBuffer && FBindBufferSize > 0 && offset >= 0 && offset % FBindBufferSize == 0 &&
                    offset / FBindBufferSize < FBindBufferLength,
                "text goes to the start of a slot of the bind buffer");
  std::size_t length = text.size();
  if (cutOff) {
    // The cut is made at FSize but never beyond the slot. UTF-8 text is cut between characters:
    // with a limit of 4, three ASCII letters and a two-byte character keep 3 bytes.
    const auto limit = static_cast<std::size_t>(std::clamp(FSize, 0, FBindBufferSize));
    length = text.CodePage() == CP_UTF8
                 ? WholeUtf8Prefix(reinterpret_cast<const Byte*>(text.data()), text.size(), limit)
                 : std::min(length, limit);
  }
  // Without cutOff the text keeps its full length, so this check is what stops the copy from
  // running past the slot.
  if (length > static_cast<std::size_t>(FBindBufferSize))
    RaiseError(Format(SParamSlotTooSmall, {FName, text.Length(), FBindBufferSize}));
  if (length > 0) std::memcpy(slot, text.data(), length);
  return static_cast<Integer>(length);
}

// The pointer leads into the variant's own array and is valid only while that array lives. An
// empty array gives nullptr like a null value, and types other than byte arrays and empty values
// raise an error.
Pointer TMorParamDesc::GetValuePtr(const Variant& value) {
  const TVarType type = VarType(value);
  if (type == varByteArray) {
    const TVarArray* array = value.ArrayData();
    return array && array->ElementCount() > 0 ? array->Data() : nullptr;
  }
  if (type == varEmpty || type == varNull || type == varUnknown) return nullptr;
  RaiseError(SUnknownValueType);
}

// The data type wins if it is zoned itself; otherwise the sub type names the zoned type.
Word TMorParamDesc::GetTimeStampTZType(Word dataType, Word subDataType) {
  return IsZonedDataType(dataType) ? dataType : subDataType;
}

// The parameter must belong to a command here and in GetBatchOffset, as FCommand is used without a
// test.
Integer TMorParamDesc::GetBatchIters() const { return FCommand->GetNextBatchIters(); }

Integer TMorParamDesc::GetBatchOffset() const { return FCommand->GetBatchOffset(); }
