// Shared writers of the converters: formed text and bytes into the storage forms of text, byte
// and blob destinations, in the record, in the string heap or in a blob, and the copies of blob
// content into the byte array forms.
#include "NxDataTypeMap.h"

#include <algorithm>
#include <cstring>

#include "NxDataTypeMapSteps.h"
#include "NxMemUtils.h"

namespace {

// Offsets are in bytes; callers that count characters multiply by the unit size first.
Byte* At(void* p, Integer offset) { return static_cast<Byte*>(p) + offset; }
const Byte* At(const void* p, Integer offset) { return static_cast<const Byte*>(p) + offset; }

// `count` bytes; nothing for a count of 0 or less.
void CopyBytes(void* dest, const void* source, Integer count) {
  // The test also guards against negative counts, which would turn into a huge size when converted
  // for memcpy.
  if (count > 0) std::memcpy(dest, source, count);
}

// Bytes from memory.
struct TMemorySource {
  // Borrowed, not owned: the memory must stay valid until the writer has finished copying.
  const void* Data;
  void CopyTo(void* dest, Integer offset, Integer count) const { CopyBytes(dest, At(Data, offset), count); }
};

// Bytes read from a blob at a position.
struct TBlobSource {
  TBlob* Blob;
  void CopyTo(void* dest, Integer offset, Integer count) const {
    // The casts are to an unsigned type, so a negative count must be stopped before them.
    if (count > 0) Blob->Read(static_cast<Cardinal>(offset), static_cast<Cardinal>(count), dest);
  }
};

// The text fit rule: reduces the text length by its offset and the capacity by the destination
// offset to the room; sets `count` to what is written. False when nothing may be written.
bool FitText(Integer textOffset, Integer& textLen, Integer destOffset, Integer& destLen, bool ignoreConvertErrors,
             Integer& count, TConvertStatus& status) {
  // Both lengths are changed in place. With text length 10 at offset 4 and capacity 8 at offset 3,
  // 6 characters meet a room of 5: the status is csStringTruncated, and with errors ignored count
  // is 5.
  textLen -= textOffset;
  destLen -= destOffset;
  status = csSuccess;
  count = textLen;
  if (destLen < textLen) {
    status = csStringTruncated;
    // On refusal the lengths stay as reduced above: what was left to write and the room there was.
    if (!ignoreConvertErrors) return false;
    // Can be negative when the destination offset lies beyond the capacity, and so can the count
    // above when the text offset lies beyond the text. Callers test for this before writing.
    count = destLen;
  }
  return true;
}

// Text units copied as they are, `Unit` bytes each.
struct TSameWidth {
  const void* Text;
  // Offset and count arrive in characters and are scaled here, so the writers need not know the
  // source's width.
  Integer Unit;
  void CopyTo(Byte* dest, Integer offset, Integer count) const {
    CopyBytes(dest, At(Text, offset * Unit), count * Unit);
  }
};

// 8-bit ASCII text, each byte widened to a UTF-16 unit.
struct TWidened {
  const void* Text;
  void CopyTo(Byte* dest, Integer offset, Integer count) const {
    const Byte* text = At(Text, offset);
    for (Integer i = 0; i < count; ++i) {
      // An ASCII code has the same value as a UTF-16 unit, so widening needs no table; 0x41
      // becomes 0x0041.
      const Char c = text[i];
      // Copied through memcpy because a character position in the destination may not be aligned
      // for a 16-bit store.
      std::memcpy(dest + i * 2, &c, 2);
    }
  }
};

// UTF-16 ASCII text, each unit narrowed to its byte.
struct TNarrowed {
  const void* Text;
  void CopyTo(Byte* dest, Integer offset, Integer count) const {
    const Byte* text = At(Text, offset * 2);
    for (Integer i = 0; i < count; ++i) {
      Char c;
      std::memcpy(&c, text + i * 2, 2);
      // Keeps the low byte alone, which is right for units below 0x80, so the caller must pass
      // ASCII text.
      dest[i] = static_cast<Byte>(c);
    }
  }
};

// Text into the record as `unit`-byte characters: the characters and a zero character.
template <class S>
TConvertStatus WriteText(Integer unit, const S& text, Integer textOffset, Integer& textLen, void* dest,
                         Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  Integer count;
  TConvertStatus status;
  if (!FitText(textOffset, textLen, destOffset, destLen, ignoreConvertErrors, count, status)) return status;
  // With a negative count even the terminator would land before destOffset, so nothing is written.
  // A count of 0 still writes the terminator and gives an empty text.
  if (count >= 0) {
    text.CopyTo(At(dest, destOffset * unit), textOffset, count);
    // The terminator is not part of the capacity: text that fills it exactly has its zero
    // character one position further, so the field needs room for one character more.
    std::memset(At(dest, (destOffset + count) * unit), 0, unit);
  }
  // Turns the room back into an end position: offset 3 and 5 characters give 8, where a following
  // piece can start.
  destLen = destOffset + count;
  return status;
}

// A new string-heap buffer of `size` bytes for the slot, starting with `keep` bytes behind
// `header` bytes: as many of them as the old buffer holds (`held`) are copied from it, the rest
// are zeros. The old buffer is released once the caller has filled the new one (ReplaceBuffer).
Byte* NewBuffer(TStringHeap* heap, const void* slot, Integer size, Integer header, Integer keep, Integer held) {
  auto* buf = static_cast<Byte*>(heap->NewBuf(size));
  if (keep > 0) {
    // The clamp covers an old buffer that holds less than is kept, and a negative `held`. With
    // keep 8 and held 5, 5 bytes are copied and 3 are zeroed.
    const Integer copied = std::clamp(held, Integer{0}, keep);
    // Reads through the pointer still in the slot, so the slot must not be changed before this.
    if (copied > 0) std::memcpy(buf + header, At(Marshal::ReadIntPtr(slot), header), copied);
    std::memset(buf + header + copied, 0, keep - copied);
  }
  return buf;
}

// Releases the old buffer and then stores the new one in the slot. It must come after NewBuffer,
// which reads the old buffer. `buf` may be null, which leaves the slot without a buffer.
void ReplaceBuffer(TStringHeap* heap, void* slot, Byte* buf) {
  heap->DisposeBuf(Marshal::ReadIntPtr(slot));
  Marshal::WriteIntPtr(slot, buf);
}

// The bytes of the text in the slot's buffer, up to its terminator or the buffer's end.
Integer HeldText(Integer unit, const void* slot) {
  const auto* buf = static_cast<const Byte*>(Marshal::ReadIntPtr(slot));
  // The buffer's size bounds the scan, so text without a terminator is not read past its end.
  const Integer units = TStringHeap::BufSize(buf) / unit;
  for (Integer i = 0; i < units; ++i) {
    const Byte* c = buf + i * unit;
    // All bytes of a unit must be zero. A test byte by byte would end UTF-16 text at its first
    // ASCII character, since 'A' is stored as 0x41 0x00.
    if (std::all_of(c, c + unit, [](Byte b) { return b == 0; })) return i * unit;
  }
  return units * unit;
}

// The data bytes behind the length word of the slot's buffer, as far as the buffer holds them.
Integer HeldVarBytes(const void* slot) {
  const Pointer buf = Marshal::ReadIntPtr(slot);
  // A slot without a buffer holds no data, and the length word below could not be read through
  // null.
  if (!buf) return 0;
  // The length word is limited by what the buffer has room for behind its two bytes. A negative
  // result is possible and is raised to 0 by the clamp in NewBuffer.
  return std::min<Integer>(Marshal::ReadInt16(buf), TStringHeap::BufSize(buf) - 2);
}

// The heap counterpart of WriteText. The buffer in the slot is not extended but replaced by one of
// the exact size, with the text before destOffset carried over, so a value can be written in
// several pieces.
template <class S>
TConvertStatus WriteExtText(Integer unit, TStringHeap* heap, const S& text, Integer textOffset, Integer& textLen,
                            void* dest, Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  Integer count;
  TConvertStatus status;
  if (!FitText(textOffset, textLen, destOffset, destLen, ignoreConvertErrors, count, status)) return status;
  if (count >= 0) {
    // Offset 3 and 5 wide characters need (3 + 5 + 1) * 2 = 18 bytes, of which the first 6 come
    // from the old text. With a negative count the slot keeps its old buffer.
    Byte* buf = NewBuffer(heap, dest, (destOffset + count + 1) * unit, 0, destOffset * unit, HeldText(unit, dest));
    text.CopyTo(buf + destOffset * unit, textOffset, count);
    std::memset(buf + (destOffset + count) * unit, 0, unit);
    // Comes last, when the kept text and the new characters are both in the new buffer.
    ReplaceBuffer(heap, dest, buf);
  }
  destLen = destOffset + count;
  return status;
}

// Both targets apply the same fit rule and report lengths in the same way, so callers may choose
// the form by a flag.
template <class S>
TConvertStatus WriteTextOrExtText(Integer unit, bool ext, TStringHeap* heap, const S& text, Integer textOffset,
                                  Integer& textLen, void* dest, Integer destOffset, Integer& destLen,
                                  bool ignoreConvertErrors) {
  return ext ? WriteExtText(unit, heap, text, textOffset, textLen, dest, destOffset, destLen, ignoreConvertErrors)
             : WriteText(unit, text, textOffset, textLen, dest, destOffset, destLen, ignoreConvertErrors);
}

// The byte fit rule, with `limited` false for a blob without a capacity. A source offset past
// the end gives a count of 0.
bool FitBytes(Integer sourceOffset, Integer& sourceLen, Integer destOffset, Integer& destLen, bool limited,
              bool ignoreConvertErrors, TConvertStatus truncated, Integer& count, TConvertStatus& status) {
  sourceLen -= sourceOffset;
  status = csSuccess;
  // Unlike in FitText, the count is never negative, so the byte writers can go on without a test
  // of their own.
  count = std::max(sourceLen, Integer{0});
  // Without a limit destLen is left as it came; the blob writer sets it to the end position
  // afterwards.
  if (!limited) return true;
  destLen -= destOffset;
  // Compares the room with the remaining source. With 6 bytes left and room for 4, the copy is
  // refused, or cut to 4 with errors ignored.
  if (destLen < sourceLen) {
    status = truncated;
    if (!ignoreConvertErrors) return false;
    // A destination offset beyond the capacity leaves negative room, which becomes a count of 0.
    count = std::max(destLen, Integer{0});
  }
  return true;
}

// Raw bytes get neither a terminator nor a length word, and what lies behind the copied part is
// not cleared. The caller learns the end of the data from destLen.
template <class S>
TConvertStatus CopyToBytes(const S& source, Integer sourceOffset, Integer& sourceLen, void* dest, Integer destOffset,
                           Integer& destLen, bool ignoreConvertErrors) {
  Integer count;
  TConvertStatus status;
  if (!FitBytes(sourceOffset, sourceLen, destOffset, destLen, true, ignoreConvertErrors, csBinaryTruncated, count,
                status))
    return status;
  source.CopyTo(At(dest, destOffset), sourceOffset, count);
  destLen = destOffset + count;
  return status;
}

// The form with a 16-bit length word. The capacity and destOffset count data bytes, without the
// two bytes of the word.
template <class S>
TConvertStatus CopyToVarBytes(const S& source, Integer sourceOffset, Integer& sourceLen, void* dest,
                              Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  Integer count;
  TConvertStatus status;
  if (!FitBytes(sourceOffset, sourceLen, destOffset, destLen, true, ignoreConvertErrors, csBinaryTruncated, count,
                status))
    return status;
  source.CopyTo(At(dest, 2 + destOffset), sourceOffset, count);
  // The word covers the bytes before destOffset too, so pieces add up to one value: 50 bytes
  // written at offset 100 give a length of 150.
  Marshal::WriteInt16(dest, static_cast<SmallInt>(destOffset + count));
  destLen = destOffset + count;
  return status;
}

// `spare` zero bytes follow the data in the new buffer.
template <class S>
TConvertStatus CopyToExtBytes(TStringHeap* heap, const S& source, Integer sourceOffset, Integer& sourceLen,
                              void* dest, Integer destOffset, Integer& destLen, bool ignoreConvertErrors,
                              Integer spare) {
  Integer count;
  TConvertStatus status;
  if (!FitBytes(sourceOffset, sourceLen, destOffset, destLen, true, ignoreConvertErrors, csBinaryTruncated, count,
                status))
    return status;
  // Raw bytes have no end mark, so the whole old buffer counts as held, and NewBuffer limits it to
  // destOffset.
  Byte* buf = NewBuffer(heap, dest, destOffset + count + spare, 0, destOffset,
                        TStringHeap::BufSize(Marshal::ReadIntPtr(dest)));
  // For a null buffer there is nothing to fill; the old buffer is still released below and null
  // goes into the slot.
  if (buf) {
    source.CopyTo(buf + destOffset, sourceOffset, count);
    std::memset(buf + destOffset + count, 0, spare);
  }
  ReplaceBuffer(heap, dest, buf);
  destLen = destOffset + count;
  return status;
}

// Builds a new heap buffer that starts with the 16-bit length word, in the same layout as
// CopyToVarBytes uses in the record.
template <class S>
TConvertStatus CopyToExtVarBytes(TStringHeap* heap, const S& source, Integer sourceOffset, Integer& sourceLen,
                                 void* dest, Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  Integer count;
  TConvertStatus status;
  if (!FitBytes(sourceOffset, sourceLen, destOffset, destLen, true, ignoreConvertErrors, csBinaryTruncated, count,
                status))
    return status;
  // The two bytes of the length word come on top of the data: offset 100 and count 50 give 152
  // bytes. The kept bytes go behind the word, in the old buffer as in the new one.
  Byte* buf = NewBuffer(heap, dest, destOffset + count + 2, 2, destOffset, HeldVarBytes(dest));
  // NewBuffer leaves the header bytes unset, so the word must be written here; it counts the kept
  // bytes and the new ones.
  Marshal::WriteInt16(buf, static_cast<SmallInt>(destOffset + count));
  source.CopyTo(buf + 2 + destOffset, sourceOffset, count);
  ReplaceBuffer(heap, dest, buf);
  destLen = destOffset + count;
  return status;
}

// The slot holds a pointer to the blob object. The object must exist before content is read or
// written; it is not created on demand.
TBlob* SlotBlob(const void* slot) {
  auto* blob = static_cast<TBlob*>(Marshal::ReadIntPtr(slot));
  PL_ASSERT(blob);
  return blob;
}

// The content of the blob in a slot; `sourceLen` becomes its size.
TBlobSource BlobContent(const void* slot, Integer& sourceLen) {
  TBlob* blob = SlotBlob(slot);
  // Replaces whatever length the caller passed in, since the blob itself knows its size; the fit
  // rule then subtracts the source offset from it.
  sourceLen = static_cast<Integer>(blob->GetSize());
  return {blob};
}

// The blob writer in units of `unit` bytes: a capacity of 0 or less is no limit; the blob is
// cleared first when destOffset is 0; `prepare` sees the blob before the bytes are written.
template <class TPrepare>
TConvertStatus WriteBlob(const void* source, Integer sourceOffset, Integer& sourceLen, void* dest, Integer destOffset,
                         Integer& destLen, bool ignoreConvertErrors, TConvertStatus truncated, Integer unit,
                         TPrepare prepare) {
  Integer count;
  TConvertStatus status;
  // The capacity is tested before the call lowers it, so a limit that is used up by destOffset
  // still counts as a limit. A refusal returns before the blob is touched.
  if (!FitBytes(sourceOffset, sourceLen, destOffset, destLen, destLen > 0, ignoreConvertErrors, truncated, count,
                status))
    return status;
  TBlob* blob = SlotBlob(dest);
  // Comes ahead of Clear and Write, so it still meets the blob with its content unchanged.
  blob->EnableRollback();
  // Writing at offset 0 starts a new value, so a shorter one leaves no rest of the old content. A
  // later offset keeps what is there and continues it.
  if (destOffset == 0) blob->Clear();
  // Must follow Clear: PrepareTextBlob may set the text kind on an empty blob, but asserts on it
  // for one with content.
  prepare(blob);
  if (count > 0) {
    // Offsets and counts are in units and the blob takes bytes: 5 UTF-16 units at offset 3 are 10
    // bytes at position 6.
    blob->Write(static_cast<Cardinal>(destOffset * unit), static_cast<Cardinal>(count * unit),
                At(source, sourceOffset * unit));
  }
  destLen = destOffset + count;
  return status;
}

// An empty blob takes the text kind; a blob with content must already be of that kind.
void PrepareTextBlob(TBlob* blob, bool isUnicode) {
  if (blob->GetSize() == 0) {
    blob->SetIsUnicode(isUnicode);
  } else {
    // A continued value must keep its character width, since 8-bit and UTF-16 pieces in one blob
    // could not be read back as one text.
    PL_ASSERT(blob->GetIsUnicode() == isUnicode);
  }
}

}  // namespace

// ---- Text ----

TConvertStatus TDataConverters::InternalWritePAChar(const void* text, Integer textOffset, Integer& textLen, void* dest,
                                                    Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  // The length must be measured before the fit rule subtracts the offset, because a negative
  // length is a mark for zero-terminated text and not a number to compute with.
  if (textLen < 0) textLen = static_cast<Integer>(std::strlen(static_cast<const AnsiChar*>(text)));
  return WriteText(1, TSameWidth{text, 1}, textOffset, textLen, dest, destOffset, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalWritePWChar(const void* text, Integer textOffset, Integer& textLen, void* dest,
                                                    Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  // Counted in UTF-16 units, as the offsets and the capacity are here, not in bytes.
  if (textLen < 0) textLen = StrLenW(static_cast<const WideChar*>(text));
  return WriteText(2, TSameWidth{text, 2}, textOffset, textLen, dest, destOffset, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalWriteExtPAChar(TStringHeap* stringHeap, const void* text, Integer textOffset,
                                                       Integer& textLen, void* dest, Integer destOffset,
                                                       Integer& destLen, bool ignoreConvertErrors) {
  if (textLen < 0) textLen = static_cast<Integer>(std::strlen(static_cast<const AnsiChar*>(text)));
  // The unit appears twice and must agree: once for the layout of the new buffer, once for the
  // step through the source.
  return WriteExtText(1, stringHeap, TSameWidth{text, 1}, textOffset, textLen, dest, destOffset, destLen,
                      ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalWriteExtPWChar(TStringHeap* stringHeap, const void* text, Integer textOffset,
                                                       Integer& textLen, void* dest, Integer destOffset,
                                                       Integer& destLen, bool ignoreConvertErrors) {
  if (textLen < 0) textLen = StrLenW(static_cast<const WideChar*>(text));
  return WriteExtText(2, stringHeap, TSameWidth{text, 2}, textOffset, textLen, dest, destOffset, destLen,
                      ignoreConvertErrors);
}

// Source characters take one byte and destination characters two, but offsets and lengths are in
// characters on both sides, so one fit rule serves. A negative textLen is not measured here; the
// caller passes the real length.
TConvertStatus nx_convert::WriteWidenedAscii(bool ext, TStringHeap* stringHeap, const void* text, Integer textOffset,
                                             Integer& textLen, void* dest, Integer destOffset, Integer& destLen,
                                             bool ignoreConvertErrors) {
  return WriteTextOrExtText(2, ext, stringHeap, TWidened{text}, textOffset, textLen, dest, destOffset, destLen,
                            ignoreConvertErrors);
}

// The reverse of the widening writer: two-byte source units go into one-byte characters. The text
// must be ASCII and its length known, as nothing here checks either.
TConvertStatus nx_convert::WriteNarrowedAscii(bool ext, TStringHeap* stringHeap, const void* text, Integer textOffset,
                                              Integer& textLen, void* dest, Integer destOffset, Integer& destLen,
                                              bool ignoreConvertErrors) {
  return WriteTextOrExtText(1, ext, stringHeap, TNarrowed{text}, textOffset, textLen, dest, destOffset, destLen,
                            ignoreConvertErrors);
}

// ---- Bytes ----

TConvertStatus TDataConverters::InternalCopyToBytes(const void* source, Integer sourceOffset, Integer& sourceLen,
                                                    void* dest, Integer destOffset, Integer& destLen,
                                                    bool ignoreConvertErrors) {
  return CopyToBytes(TMemorySource{source}, sourceOffset, sourceLen, dest, destOffset, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalCopyToVarBytes(const void* source, Integer sourceOffset, Integer& sourceLen,
                                                       void* dest, Integer destOffset, Integer& destLen,
                                                       bool ignoreConvertErrors) {
  return CopyToVarBytes(TMemorySource{source}, sourceOffset, sourceLen, dest, destOffset, destLen,
                        ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalCopyToExtBytes(TStringHeap* stringHeap, const void* source,
                                                       Integer sourceOffset, Integer& sourceLen, void* dest,
                                                       Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  // The last argument asks for one zero byte behind the data. It is in the buffer, but destLen
  // does not count it.
  return CopyToExtBytes(stringHeap, TMemorySource{source}, sourceOffset, sourceLen, dest, destOffset, destLen,
                        ignoreConvertErrors, 1);
}

TConvertStatus TDataConverters::InternalCopyToExtVarBytes(TStringHeap* stringHeap, const void* source,
                                                          Integer sourceOffset, Integer& sourceLen, void* dest,
                                                          Integer destOffset, Integer& destLen,
                                                          bool ignoreConvertErrors) {
  return CopyToExtVarBytes(stringHeap, TMemorySource{source}, sourceOffset, sourceLen, dest, destOffset, destLen,
                           ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalCopyToBlob(const void* source, Integer sourceOffset, Integer& sourceLen,
                                                   void* dest, Integer destOffset, Integer& destLen,
                                                   bool ignoreConvertErrors) {
  // A byte blob has no text kind to set, so the step before the write does nothing.
  return WriteBlob(source, sourceOffset, sourceLen, dest, destOffset, destLen, ignoreConvertErrors, csBinaryTruncated,
                   1, [](TBlob*) {});
}

// ---- Exact copies ----

TConvertStatus TDataConverters::InternalExactCopyToBytes(const void* source, Integer sourceLen, void* dest,
                                                         Integer destLen, bool ignoreConvertErrors) {
  // Both lengths are copies here: the whole source goes to the start of the destination and the
  // caller gets the status alone.
  return InternalCopyToBytes(source, 0, sourceLen, dest, 0, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalExactCopyToVarBytes(const void* source, Integer sourceLen, void* dest,
                                                            Integer destLen, bool ignoreConvertErrors) {
  return InternalCopyToVarBytes(source, 0, sourceLen, dest, 0, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalExactCopyToExtBytes(TStringHeap* stringHeap, const void* source,
                                                            Integer sourceLen, void* dest, Integer& destLen,
                                                            bool ignoreConvertErrors) {
  // Here destLen is a reference, so the caller also receives the number of bytes stored.
  return InternalCopyToExtBytes(stringHeap, source, 0, sourceLen, dest, 0, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalExactCopyToExtVarBytes(TStringHeap* stringHeap, const void* source,
                                                               Integer sourceLen, void* dest, Integer destLen,
                                                               bool ignoreConvertErrors) {
  return InternalCopyToExtVarBytes(stringHeap, source, 0, sourceLen, dest, 0, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalExactCopyToBlob(const void* source, Integer sourceLen, void* dest,
                                                        Integer destLen, bool ignoreConvertErrors) {
  // As in the blob writer, a destLen of 0 or less means no limit, and the old content is cleared
  // because the offset is 0.
  return InternalCopyToBlob(source, 0, sourceLen, dest, 0, destLen, ignoreConvertErrors);
}

// ---- Blob content into byte arrays ----

TConvertStatus TDataConverters::InternalCopyFromBlobToBytes(const void* source, Integer sourceOffset,
                                                            Integer& sourceLen, void* dest, Integer destOffset,
                                                            Integer& destLen, bool ignoreConvertErrors) {
  // Must come first, since it sets sourceLen to the blob's size and the copy then works from that.
  // The bytes go from the blob straight to the destination, without a buffer in between.
  const TBlobSource content = BlobContent(source, sourceLen);
  return CopyToBytes(content, sourceOffset, sourceLen, dest, destOffset, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalCopyFromBlobToVarBytes(const void* source, Integer sourceOffset,
                                                               Integer& sourceLen, void* dest, Integer destOffset,
                                                               Integer& destLen, bool ignoreConvertErrors) {
  const TBlobSource content = BlobContent(source, sourceLen);
  return CopyToVarBytes(content, sourceOffset, sourceLen, dest, destOffset, destLen, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalCopyFromBlobToExtBytes(TStringHeap* stringHeap, const void* source,
                                                               Integer sourceOffset, Integer& sourceLen, void* dest,
                                                               Integer destOffset, Integer& destLen,
                                                               bool ignoreConvertErrors) {
  const TBlobSource content = BlobContent(source, sourceLen);
  // No spare byte is added for blob content, so an empty blob at offset 0 asks for a buffer of
  // size 0; CopyToExtBytes has its null test for such a case.
  return CopyToExtBytes(stringHeap, content, sourceOffset, sourceLen, dest, destOffset, destLen, ignoreConvertErrors,
                        0);
}

TConvertStatus TDataConverters::InternalCopyFromBlobToExtVarBytes(TStringHeap* stringHeap, const void* source,
                                                                  Integer sourceOffset, Integer& sourceLen,
                                                                  void* dest, Integer destOffset, Integer& destLen,
                                                                  bool ignoreConvertErrors) {
  const TBlobSource content = BlobContent(source, sourceLen);
  // The size of the length word is added by the writer itself, so an empty blob still gets a
  // buffer with a length of 0.
  return CopyToExtVarBytes(stringHeap, content, sourceOffset, sourceLen, dest, destOffset, destLen,
                           ignoreConvertErrors);
}

// ---- Text into memos ----

TConvertStatus TDataConverters::InternalAStrToMemo(std::string_view value, Integer sourceOffset, Integer& sourceLen,
                                                   void* dest, Integer destOffset, Integer& destLen,
                                                   bool ignoreConvertErrors) {
  // An output for the caller as well: the view's length replaces the incoming value, and the
  // writer reduces it by sourceOffset.
  sourceLen = static_cast<Integer>(value.length());
  return WriteBlob(value.data(), sourceOffset, sourceLen, dest, destOffset, destLen, ignoreConvertErrors,
                   csStringTruncated, 1, [](TBlob* blob) { PrepareTextBlob(blob, false); });
}

TConvertStatus TDataConverters::InternalWStrToWideMemo(std::u16string_view value, Integer sourceOffset,
                                                       Integer& sourceLen, void* dest, Integer destOffset,
                                                       Integer& destLen, bool ignoreConvertErrors, bool markUnicode) {
  // Length, offsets and capacity are in UTF-16 units; the unit of 2 passed below turns them into
  // byte positions in the blob.
  sourceLen = static_cast<Integer>(value.length());
  return WriteBlob(value.data(), sourceOffset, sourceLen, dest, destOffset, destLen, ignoreConvertErrors,
                   csStringTruncated, 2, [markUnicode](TBlob* blob) {
                     // Without the mark, the blob's kind is neither set nor checked, and the units
                     // are written into the blob as it is.
                     if (markUnicode) PrepareTextBlob(blob, true);
                   });
}
