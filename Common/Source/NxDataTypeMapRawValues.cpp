// GUID text and its bytes, and the raw bytes of variant values.
#include "NxDataTypeMap.h"

#include <algorithm>
#include <cstring>

#include "PlStrUtils.h"
#include "PlVarArrays.h"

namespace {

// Stands in for invalid input when errors are ignored. It must itself satisfy IsGuidText.
constexpr char16_t kNullGuid[] = u"{00000000-0000-0000-0000-000000000000}";
// 32 digits, 4 hyphens and 2 braces.
constexpr Integer kGuidTextLength = 38;
constexpr Integer kGuidSize = 16;

bool IsHexDigit(Char c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

Byte HexValue(Char c) {
  if (c <= u'9') return static_cast<Byte>(c - u'0');
  // Works only for characters that passed IsHexDigit. Setting bit 0x20 folds upper case to lower:
  // 'A' (0x41) becomes 'a' (0x61) and gives 10.
  return static_cast<Byte>((c | 0x20) - u'a' + 10);
}

// {8-4-4-4-12 hexadecimal digits}.
bool IsGuidText(const String& text) {
  // The length test comes first, so front, back and the indexing below are always within the text.
  if (text.length() != kGuidTextLength || text.front() != u'{' || text.back() != u'}') return false;
  for (Integer i = 1; i < kGuidTextLength - 1; ++i) {
    // Positions count the opening brace: the first group fills 1 to 8, so its hyphen is at 9, and
    // the following four-digit groups put the others 5 apart.
    const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
    if (hyphen ? text[i] != u'-' : !IsHexDigit(text[i])) return false;
  }
  return true;
}

// Stores the value's bytes in the machine's own order and makes scratch exactly that long.
template <class T> void PutRaw(TBytes& scratch, T value) {
  scratch.resize(sizeof(value));
  std::memcpy(scratch.data(), &value, sizeof(value));
}

}  // namespace

// ---- GUID ----

TConvertStatus TDataConverters::InternalStrToGuid(const String& value, Integer& sourceLen, void* dest,
                                                  Integer& destLen, bool ignoreConvertErrors) {
  String text = Trim(value);
  // The missing braces are added, so a 36-character GUID is accepted too. The length guard keeps
  // front and back from being called on an empty text.
  if (text.length() > 1) {
    if (text.front() != u'{') text.insert(text.begin(), u'{');
    if (text.back() != u'}') text.push_back(u'}');
  }
  TConvertStatus status = csSuccess;
  if (!IsGuidText(text)) {
    status = csInvalidGUIDValue;
    if (!ignoreConvertErrors) return status;
    text = kNullGuid;
  }
  const std::string bytes = text.ToUtf8();
  // Both lengths are outputs here. The text is plain ASCII by now, so its UTF-8 form also has 38
  // bytes, and dest must have room for at least that many.
  sourceLen = static_cast<Integer>(bytes.length());
  destLen = kGuidTextLength;
  const TConvertStatus written =
      InternalWritePAChar(bytes.data(), 0, sourceLen, dest, 0, destLen, ignoreConvertErrors);
  return status != csSuccess ? status : written;
}

TConvertStatus TDataConverters::InternalBytesToGuid(const void* source, Integer& sourceLen, void* dest,
                                                    Integer& destLen, bool ignoreConvertErrors) {
  if (sourceLen != kGuidSize) {
    // The null GUID is written as a substitute, but the status still reports the invalid length.
    if (ignoreConvertErrors) InternalStrToGuid(kNullGuid, sourceLen, dest, destLen, true);
    return csInvalidGUIDValue;
  }
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  const auto* bytes = static_cast<const Byte*>(source);
  String text = u"{";
  for (Integer i = 0; i < kGuidSize; ++i) {
    // Bytes are printed strictly in storage order, with no swapping in the first three groups: 12
    // 34 56 78 starts the text as "{12345678-". InternalGuidToBytes relies on the same order.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back(u'-');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  text.push_back(u'}');
  return InternalStrToGuid(text, sourceLen, dest, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalGuidToBytes(const void* source, Integer sourceLen, void* dest, Integer destLen,
                                                    bool ignoreConvertErrors) {
  // A GUID is never stored in part: a short destination is filled with zeros or left untouched.
  if (destLen < kGuidSize) {
    if (ignoreConvertErrors && destLen > 0) std::memset(dest, 0, destLen);
    return csBinaryTruncated;
  }
  const auto* chars = static_cast<const char*>(source);
  // A negative sourceLen means the text is zero-terminated.
  std::string_view text(chars, sourceLen < 0 ? std::strlen(chars) : static_cast<std::size_t>(sourceLen));
  // Takes the 36 characters after the opening brace, which also drops the closing one.
  if (!text.empty() && text.front() == '{') text = text.substr(1, kGuidTextLength - 2);
  String digits;
  for (const char c : text) {
    if (c != '-') digits.push_back(static_cast<Char>(static_cast<Byte>(c)));
  }
  Byte bytes[kGuidSize] = {};
  TConvertStatus status = csSuccess;
  // Hyphens were skipped wherever they stood, so 32 plain digits are accepted as well. Otherwise
  // bytes stays all zero, and that is what gets written when errors are ignored.
  if (digits.length() == 2 * kGuidSize && std::all_of(digits.begin(), digits.end(), IsHexDigit)) {
    for (Integer i = 0; i < kGuidSize; ++i)
      bytes[i] = static_cast<Byte>(HexValue(digits[2 * i]) << 4 | HexValue(digits[2 * i + 1]));
  } else {
    status = csInvalidGUIDValue;
    if (!ignoreConvertErrors) return status;
  }
  std::memcpy(dest, bytes, kGuidSize);
  return status;
}

// ---- Variants ----

TConvertStatus TDataConverters::InternalVariantToBytes(const Variant& value, TBytes& scratch, const void*& buffer,
                                                       Integer& size) {
  // Resetting the outputs first means empty and null variants succeed with a null buffer and size
  // 0.
  buffer = nullptr;
  size = 0;
  scratch.clear();
  switch (VarType(value)) {
    case varEmpty:
    case varNull: return csSuccess;
    case varSmallint: PutRaw(scratch, value.AsSmallInt()); break;
    case varWord: PutRaw(scratch, value.AsWord()); break;
    case varInteger: PutRaw(scratch, value.AsInteger()); break;
    case varSingle: PutRaw(scratch, value.AsSingle()); break;
    case varLongWord: PutRaw(scratch, value.AsLongWord()); break;
    case varDouble:
    case varDate: PutRaw(scratch, value.AsDouble()); break;
    case varCurrency: PutRaw(scratch, value.AsCurrency().Raw()); break;
    case varInt64: PutRaw(scratch, value.AsInt64()); break;
    case varUInt64: PutRaw(scratch, value.AsUInt64()); break;
    case varBoolean: PutRaw(scratch, static_cast<Byte>(value.AsBoolean() ? 1 : 0)); break;
    case varShortInt: PutRaw(scratch, value.AsShortInt()); break;
    case varByte: PutRaw(scratch, value.AsByte()); break;
    case varOleStr:
    case varUString: {
      const String text = value.AsString();
      // The terminator is included, at two bytes per character: "ab" takes 6 bytes. The varString
      // case does the same with single bytes and takes 3.
      scratch.resize((text.length() + 1) * 2);
      std::memcpy(scratch.data(), text.c_str(), scratch.size());
      break;
    }
    case varString: {
      const AnsiString text = value.AsAnsiString();
      scratch.assign(text.c_str(), text.c_str() + text.length() + 1);
      break;
    }
    default: {
      if (!VarIsArray(value)) return csInvalidDataMapping;
      const TVarArray* array = value.ArrayData();
      if (!array) return csSuccess;
      // Elements that are objects have no bytes of their own.
      if (array->ElementType() == varOleStr || array->ElementType() == varVariant) return csInvalidDataMapping;
      // An array is not copied: buffer points into the variant's own storage and is valid only as
      // long as that array lives. In the other cases it points into scratch, which the caller must
      // keep unchanged while using buffer.
      buffer = array->Data();
      size = array->ElementCount() * array->ElementSize();
      return csSuccess;
    }
  }
  buffer = scratch.data();
  size = static_cast<Integer>(scratch.size());
  return csSuccess;
}
