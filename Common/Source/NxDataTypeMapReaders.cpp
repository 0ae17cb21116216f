// Shared readers of the converters: text of exact lengths, byte sources into fixed-size
// destinations, the text of memos, and byte arrays taken as text.
#include "NxDataTypeMap.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "NxDataTypeMapSteps.h"
#include "NxMemUtils.h"

namespace {

TBlob* SlotBlob(const void* slot) {
  auto* blob = static_cast<TBlob*>(Marshal::ReadIntPtr(slot));
  PL_ASSERT(blob);
  return blob;
}

// `length` bytes of `source` into a destination of `destSize` bytes that must match it.
TConvertStatus ExactCopy(const void* source, Integer length, void* dest, Integer destSize, bool ignoreConvertErrors,
                         TConvertStatus mismatch) {
  const Integer count = std::max(std::min(length, destSize), Integer{0});
  TConvertStatus status = csSuccess;
  if (length != destSize) {
    status = mismatch;
    if (!ignoreConvertErrors) return status;
  }
  if (count > 0) std::memcpy(dest, source, count);
  return status;
}

// `count` bytes of the blob from `position`; empty for a count of 0 or less.
std::string ReadBlob(TBlob* blob, Integer position, Integer count) {
  std::string bytes;
  if (count > 0) {
    bytes.resize(count);
    bytes.resize(blob->Read(static_cast<Cardinal>(position), static_cast<Cardinal>(count), bytes.data()));
  }
  return bytes;
}

// The memo read: `sourceLen` becomes what the blob holds from the offset (in `unit` bytes),
// `count` the part of it that fits the room.
TConvertStatus FitMemo(TBlob* blob, Integer unit, Integer sourceOffset, Integer& sourceLen, Integer destOffset,
                       Integer destLen, Integer& count) {
  sourceLen = static_cast<Integer>(blob->GetSize() / static_cast<Cardinal>(unit)) - sourceOffset;
  const Integer room = destLen - destOffset;
  count = std::min(room, sourceLen);
  return room < sourceLen ? csStringTruncated : csSuccess;
}

Integer VarBytesLength(const void* source) { return std::max<Integer>(Marshal::ReadInt16(source), 0); }

// UTF-16 text of the first `length` bytes, two a character, the high byte of an odd last one 0.
String BytesAsWideText(const void* source, Integer length) {
  String text((length + 1) / 2, u'\0');
  std::memcpy(text.data(), source, length);
  return text;
}

}  // namespace

// ---- Text of exact lengths ----

AnsiString TDataConverters::InternalReadAStr(const void* buffer, Integer length) {
  if (!buffer || length <= 0) return AnsiString();
  return AnsiString(std::string_view(static_cast<const char*>(buffer), length));
}

String TDataConverters::InternalReadWStr(const void* buffer, Integer length) {
  if (!buffer || length <= 0) return String();
  return BytesAsWideText(buffer, length * 2);
}

AnsiString TDataConverters::InternalReadExtAStr(const void* slot, Integer length) {
  return InternalReadAStr(Marshal::ReadIntPtr(slot), length);
}

String TDataConverters::InternalReadExtWStr(const void* slot, Integer length) {
  return InternalReadWStr(Marshal::ReadIntPtr(slot), length);
}

// ---- Fixed-size destinations ----

TConvertStatus TDataConverters::InternalExactCopyFromBytes(const void* source, Integer sourceLen, void* dest,
                                                           Integer destSize, bool ignoreConvertErrors) {
  return ExactCopy(source, sourceLen, dest, destSize, ignoreConvertErrors, csInvalidBinaryValue);
}

TConvertStatus TDataConverters::InternalExactCopyFromVarBytes(const void* source, void* dest, Integer destSize,
                                                              bool ignoreConvertErrors) {
  return ExactCopy(static_cast<const Byte*>(source) + 2, Marshal::ReadInt16(source), dest, destSize,
                   ignoreConvertErrors, csInvalidBinaryValue);
}

TConvertStatus TDataConverters::InternalExactCopyFromBlob(const void* source, void* dest, Integer destSize,
                                                          bool ignoreConvertErrors) {
  TBlob* blob = SlotBlob(source);
  const Integer size = static_cast<Integer>(blob->GetSize());
  if (size == 0) {
    if (dest && destSize > 0) std::memset(dest, 0, destSize);
    return csSuccess;
  }
  std::string bytes = ReadBlob(blob, 0, std::min(size, destSize));
  bytes.resize(std::max(std::min(size, destSize), Integer{0}));
  return ExactCopy(bytes.data(), size, dest, destSize, ignoreConvertErrors, csInvalidBlobValue);
}

// ---- Memo text ----

TConvertStatus TDataConverters::InternalMemoToAStr(const void* source, Integer& sourceOffset, Integer& sourceLen,
                                                   Integer destOffset, Integer destLen, AnsiString& value) {
  TBlob* blob = SlotBlob(source);
  PL_ASSERT(!blob->GetIsUnicode());
  Integer count;
  const TConvertStatus status = FitMemo(blob, 1, sourceOffset, sourceLen, destOffset, destLen, count);
  value = AnsiString(ReadBlob(blob, sourceOffset, count));
  sourceOffset = 0;
  return status;
}

TConvertStatus TDataConverters::InternalMemoToWStr(const void* source, Integer& sourceOffset, Integer& sourceLen,
                                                   Integer destOffset, Integer destLen, String& value, bool) {
  // Up to three bytes of 8-bit text make one UTF-16 character.
  const Integer byteRoom = static_cast<Integer>(std::clamp<Int64>(Int64{destLen} * 3, INT_MIN, INT_MAX));
  AnsiString bytes;
  const TConvertStatus status = InternalMemoToAStr(source, sourceOffset, sourceLen, destOffset, byteRoom, bytes);
  value = nx_convert::WideText(bytes.data(), bytes.Length());
  sourceLen = static_cast<Integer>(value.length());
  return status;
}

TConvertStatus TDataConverters::InternalWideMemoToWStr(const void* source, Integer& sourceOffset, Integer& sourceLen,
                                                       Integer destOffset, Integer destLen, String& value,
                                                       bool checkUnicode) {
  TBlob* blob = SlotBlob(source);
  if (checkUnicode) PL_ASSERT(blob->GetIsUnicode());
  Integer count;
  const TConvertStatus status = FitMemo(blob, 2, sourceOffset, sourceLen, destOffset, destLen, count);
  const std::string bytes = ReadBlob(blob, sourceOffset * 2, count * 2);
  value = BytesAsWideText(bytes.data(), static_cast<Integer>(bytes.length()) / 2 * 2);
  sourceOffset = 0;
  return status;
}

TConvertStatus TDataConverters::InternalWideMemoToAStr(const void* source, Integer& sourceOffset, Integer& sourceLen,
                                                       Integer destOffset, Integer destLen, AnsiString& value,
                                                       bool checkUnicode) {
  String text;
  const TConvertStatus status =
      InternalWideMemoToWStr(source, sourceOffset, sourceLen, destOffset, destLen, text, checkUnicode);
  value = AnsiString(nx_convert::AnsiText(text.data(), static_cast<Integer>(text.length())));
  sourceLen = value.Length();
  return status;
}

// ---- Byte arrays as text ----

void TDataConverters::InternalBytesToAStr(const void* source, Integer& sourceLen, AnsiString& value) {
  const auto* bytes = static_cast<const Byte*>(source);
  sourceLen = std::max(sourceLen, Integer{0});
  while (sourceLen > 0 && bytes[sourceLen - 1] == 0) --sourceLen;
  value = InternalReadAStr(source, sourceLen);
}

void TDataConverters::InternalBytesToWStr(const void* source, Integer& sourceLen, String& value) {
  const auto* bytes = static_cast<const Byte*>(source);
  Integer length = std::max(sourceLen, Integer{0});
  if (length % 2 == 0 || bytes[length - 1] == 0) {
    length = length / 2 * 2;
    while (length > 0 && bytes[length - 1] == 0 && bytes[length - 2] == 0) length -= 2;
  }
  value = length > 0 ? BytesAsWideText(source, length) : String();
  sourceLen = static_cast<Integer>(value.length());
}

void TDataConverters::InternalVarBytesToAStr(const void* source, AnsiString& value, Integer& sourceLen) {
  sourceLen = VarBytesLength(source);
  value = InternalReadAStr(static_cast<const Byte*>(source) + 2, sourceLen);
}

void TDataConverters::InternalVarBytesToWStr(const void* source, String& value, Integer& sourceLen) {
  const Integer length = VarBytesLength(source);
  value = length > 0 ? BytesAsWideText(static_cast<const Byte*>(source) + 2, length) : String();
  sourceLen = static_cast<Integer>(value.length());
}
