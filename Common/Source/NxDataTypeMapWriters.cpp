// Shared writers of the converters: formed text and bytes into the storage forms of text, byte
// and blob destinations, in the record, in the string heap or in a blob.
#include "NxDataTypeMap.h"

#include <algorithm>
#include <cstring>

#include "NxMemUtils.h"

namespace {

// `count` bytes from source + sourceOffset to dest + destOffset; nothing for a count of 0.
void CopyBytes(void* dest, Integer destOffset, const void* source, Integer sourceOffset, Integer count) {
  if (count > 0) std::memcpy(static_cast<Byte*>(dest) + destOffset, static_cast<const Byte*>(source) + sourceOffset, count);
}

// The text fit rule: reduces the text length by its offset and the capacity by the destination
// offset to the room; sets `count` to what is written. False when nothing may be written.
bool FitText(Integer textOffset, Integer& textLen, Integer destOffset, Integer& destLen, bool ignoreConvertErrors,
             Integer& count, TConvertStatus& status) {
  textLen -= textOffset;
  destLen -= destOffset;
  status = csSuccess;
  count = textLen;
  if (destLen < textLen) {
    status = csStringTruncated;
    if (!ignoreConvertErrors) return false;
    count = destLen;
  }
  return true;
}

// Text of `unit`-byte characters into the record: the characters and a zero character.
TConvertStatus WriteText(Integer unit, const void* text, Integer textOffset, Integer& textLen, void* dest,
                         Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  Integer count;
  TConvertStatus status;
  if (!FitText(textOffset, textLen, destOffset, destLen, ignoreConvertErrors, count, status)) return status;
  if (count >= 0) {
    CopyBytes(dest, destOffset * unit, text, textOffset * unit, count * unit);
    std::memset(static_cast<Byte*>(dest) + (destOffset + count) * unit, 0, unit);
  }
  destLen = destOffset + count;
  return status;
}

// A new string-heap buffer of `size` bytes for the slot: the first `keep` bytes of the old
// buffer behind `header` bytes (zeros when the slot holds none); the old buffer is released
// once the caller has filled the new one (ReplaceBuffer).
Byte* NewBuffer(TStringHeap* heap, const void* slot, Integer size, Integer header, Integer keep) {
  auto* buf = static_cast<Byte*>(heap->NewBuf(size));
  if (keep > 0) {
    const auto* old = static_cast<const Byte*>(Marshal::ReadIntPtr(slot));
    if (old) {
      std::memcpy(buf + header, old + header, keep);
    } else {
      std::memset(buf + header, 0, keep);
    }
  }
  return buf;
}

void ReplaceBuffer(TStringHeap* heap, void* slot, Byte* buf) {
  heap->DisposeBuf(Marshal::ReadIntPtr(slot));
  Marshal::WriteIntPtr(slot, buf);
}

TConvertStatus WriteExtText(Integer unit, TStringHeap* heap, const void* text, Integer textOffset, Integer& textLen,
                            void* dest, Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  Integer count;
  TConvertStatus status;
  if (!FitText(textOffset, textLen, destOffset, destLen, ignoreConvertErrors, count, status)) return status;
  if (count >= 0) {
    Byte* buf = NewBuffer(heap, dest, (destOffset + count + 1) * unit, 0, destOffset * unit);
    CopyBytes(buf, destOffset * unit, text, textOffset * unit, count * unit);
    std::memset(buf + (destOffset + count) * unit, 0, unit);
    ReplaceBuffer(heap, dest, buf);
  }
  destLen = destOffset + count;
  return status;
}

// The byte fit rule, with `limited` false for a blob without a capacity. A source offset past
// the end gives a count of 0.
bool FitBytes(Integer sourceOffset, Integer& sourceLen, Integer destOffset, Integer& destLen, bool limited,
              bool ignoreConvertErrors, Integer& count, TConvertStatus& status) {
  sourceLen -= sourceOffset;
  status = csSuccess;
  count = std::max(sourceLen, Integer{0});
  if (!limited) return true;
  destLen -= destOffset;
  if (destLen < sourceLen) {
    status = csBinaryTruncated;
    if (!ignoreConvertErrors) return false;
    count = std::max(destLen, Integer{0});
  }
  return true;
}

}  // namespace

// ---- Text ----

TConvertStatus TDataConverters::InternalWritePAChar(const void* text, Integer textOffset, Integer& textLen, void* dest,
                                                    Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  if (textLen < 0) textLen = static_cast<Integer>(std::strlen(static_cast<const AnsiChar*>(text)));
  return WriteText(1, text, textOffset, textLen, dest, destOffset, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalWritePWChar(const void* text, Integer textOffset, Integer& textLen, void* dest,
                                                    Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  if (textLen < 0) textLen = StrLenW(static_cast<const WideChar*>(text));
  return WriteText(2, text, textOffset, textLen, dest, destOffset, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalWriteExtPAChar(TStringHeap* stringHeap, const void* text, Integer textOffset,
                                                       Integer& textLen, void* dest, Integer destOffset,
                                                       Integer& destLen, bool ignoreConvertErrors) {
  if (textLen < 0) textLen = static_cast<Integer>(std::strlen(static_cast<const AnsiChar*>(text)));
  return WriteExtText(1, stringHeap, text, textOffset, textLen, dest, destOffset, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalWriteExtPWChar(TStringHeap* stringHeap, const void* text, Integer textOffset,
                                                       Integer& textLen, void* dest, Integer destOffset,
                                                       Integer& destLen, bool ignoreConvertErrors) {
  if (textLen < 0) textLen = StrLenW(static_cast<const WideChar*>(text));
  return WriteExtText(2, stringHeap, text, textOffset, textLen, dest, destOffset, destLen, ignoreConvertErrors);
}

// ---- Bytes ----

TConvertStatus TDataConverters::InternalCopyToBytes(const void* source, Integer sourceOffset, Integer& sourceLen,
                                                    void* dest, Integer destOffset, Integer& destLen,
                                                    bool ignoreConvertErrors) {
  Integer count;
  TConvertStatus status;
  if (!FitBytes(sourceOffset, sourceLen, destOffset, destLen, true, ignoreConvertErrors, count, status)) return status;
  CopyBytes(dest, destOffset, source, sourceOffset, count);
  destLen = destOffset + count;
  return status;
}

TConvertStatus TDataConverters::InternalCopyToVarBytes(const void* source, Integer sourceOffset, Integer& sourceLen,
                                                       void* dest, Integer destOffset, Integer& destLen,
                                                       bool ignoreConvertErrors) {
  Integer count;
  TConvertStatus status;
  if (!FitBytes(sourceOffset, sourceLen, destOffset, destLen, true, ignoreConvertErrors, count, status)) return status;
  CopyBytes(dest, 2 + destOffset, source, sourceOffset, count);
  Marshal::WriteInt16(dest, static_cast<SmallInt>(destOffset + count));
  destLen = destOffset + count;
  return status;
}

TConvertStatus TDataConverters::InternalCopyToExtBytes(TStringHeap* stringHeap, const void* source,
                                                       Integer sourceOffset, Integer& sourceLen, void* dest,
                                                       Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  Integer count;
  TConvertStatus status;
  if (!FitBytes(sourceOffset, sourceLen, destOffset, destLen, true, ignoreConvertErrors, count, status)) return status;
  Byte* buf = NewBuffer(stringHeap, dest, destOffset + count + 1, 0, destOffset);
  CopyBytes(buf, destOffset, source, sourceOffset, count);
  buf[destOffset + count] = 0;
  ReplaceBuffer(stringHeap, dest, buf);
  destLen = destOffset + count;
  return status;
}

TConvertStatus TDataConverters::InternalCopyToExtVarBytes(TStringHeap* stringHeap, const void* source,
                                                          Integer sourceOffset, Integer& sourceLen, void* dest,
                                                          Integer destOffset, Integer& destLen,
                                                          bool ignoreConvertErrors) {
  Integer count;
  TConvertStatus status;
  if (!FitBytes(sourceOffset, sourceLen, destOffset, destLen, true, ignoreConvertErrors, count, status)) return status;
  Byte* buf = NewBuffer(stringHeap, dest, destOffset + count + 2, 2, destOffset);
  Marshal::WriteInt16(buf, static_cast<SmallInt>(destOffset + count));
  CopyBytes(buf, 2 + destOffset, source, sourceOffset, count);
  ReplaceBuffer(stringHeap, dest, buf);
  destLen = destOffset + count;
  return status;
}

TConvertStatus TDataConverters::InternalCopyToBlob(const void* source, Integer sourceOffset, Integer& sourceLen,
                                                   void* dest, Integer destOffset, Integer& destLen,
                                                   bool ignoreConvertErrors) {
  Integer count;
  TConvertStatus status;
  if (!FitBytes(sourceOffset, sourceLen, destOffset, destLen, destLen > 0, ignoreConvertErrors, count, status))
    return status;
  auto* blob = static_cast<TBlob*>(Marshal::ReadIntPtr(dest));
  PL_ASSERT(blob);
  blob->EnableRollback();
  if (destOffset == 0) blob->Clear();
  if (count > 0) {
    blob->Write(static_cast<Cardinal>(destOffset), static_cast<Cardinal>(count),
                static_cast<const Byte*>(source) + sourceOffset);
  }
  destLen = destOffset + count;
  return status;
}

// ---- Exact copies ----

TConvertStatus TDataConverters::InternalExactCopyToBytes(const void* source, Integer sourceLen, void* dest,
                                                         Integer destLen, bool ignoreConvertErrors) {
  return InternalCopyToBytes(source, 0, sourceLen, dest, 0, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalExactCopyToVarBytes(const void* source, Integer sourceLen, void* dest,
                                                            Integer destLen, bool ignoreConvertErrors) {
  return InternalCopyToVarBytes(source, 0, sourceLen, dest, 0, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalExactCopyToExtBytes(TStringHeap* stringHeap, const void* source,
                                                            Integer sourceLen, void* dest, Integer& destLen,
                                                            bool ignoreConvertErrors) {
  return InternalCopyToExtBytes(stringHeap, source, 0, sourceLen, dest, 0, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalExactCopyToExtVarBytes(TStringHeap* stringHeap, const void* source,
                                                               Integer sourceLen, void* dest, Integer destLen,
                                                               bool ignoreConvertErrors) {
  return InternalCopyToExtVarBytes(stringHeap, source, 0, sourceLen, dest, 0, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalExactCopyToBlob(const void* source, Integer sourceLen, void* dest,
                                                        Integer destLen, bool ignoreConvertErrors) {
  return InternalCopyToBlob(source, 0, sourceLen, dest, 0, destLen, ignoreConvertErrors);
}
