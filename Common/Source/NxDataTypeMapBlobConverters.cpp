// Converters from the blob types (dtBlob, dtMemo, dtWideMemo): blob bytes into fixed-size values,
// byte arrays and byte array variants, memo text into the text types.
#include "NxDataTypeMap.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "NxDataTypeMapFixedValues.h"
#include "NxMemUtils.h"

namespace {

using namespace nx_convert;
using TDC = TDataConverters;

// Source is a slot that holds the address of the blob object, not the blob's bytes. The pointer is
// borrowed for the call and nothing is released here.
TBlob* SourceBlob(const TConvertInfo& info) {
  auto* blob = static_cast<TBlob*>(Marshal::ReadIntPtr(info.Source));
  // The slot must already hold a blob. An empty value is a blob of size 0 here, not a null
  // pointer.
  PL_ASSERT(blob);
  return blob;
}

// Returns a callable that takes a buffer and a size, so that the helpers for Booleans, dates and
// timestamps need not know that their bytes come from a blob. The byte array converters build a
// reader of the same shape.
auto BlobReader(const TConvertInfo& info) {
  // The slot address and the flag are captured by value, so a later change of info does not affect
  // the reader.
  return [source = info.Source, ignore = info.IgnoreConvertErrors](void* dest, Integer size) {
    return TDC::InternalExactCopyFromBlob(source, dest, size, ignore);
  };
}

// The blob's bytes become the value's storage as they stand, with no parsing or range check. That
// is why N is the one thing that tells the destinations apart.
template <Integer N> TConvertStatus ToFixed(TConvertInfo& info) { return BlobReader(info)(info.Dest, N); }

template <class T> TConvertStatus ToSQLTimeStamp(TConvertInfo& info) {
  return ReadSQLTimeStamp<T>(info, BlobReader(info));
}

// A text read from a memo, written with the text fit rule; a length the read left negative
// becomes the text's own.
TConvertStatus WriteAnsi(TConvertInfo& info, std::string_view text, bool ext) {
  // strlen stops at the first zero and needs one to be there. The caller passes a view of a whole
  // AnsiString, which ends in a zero; a view of a part of a string would be measured past its end.
  if (info.SourceLen < 0) info.SourceLen = static_cast<Integer>(std::strlen(text.data()));
  return WriteTextFrom(info, ext, text.data(), info.SourceOffset);
}

TConvertStatus WriteWide(TConvertInfo& info, std::u16string_view text, bool ext) {
  // The same rule in UTF-16 units. This path serves text that is already UTF-16 in the blob; text
  // widened from a memo goes to WriteConvertedText instead.
  if (info.SourceLen < 0) info.SourceLen = StrLenW(text.data());
  return WriteTextFrom(info, ext, text.data(), info.SourceOffset);
}

// Text converted from the memo's kind is cut before a character it would split.
template <class C> TConvertStatus WriteConvertedText(TConvertInfo& info, std::basic_string_view<C> text, bool ext) {
  // The nx_convert qualifier is needed: this template hides the one of the same name that the
  // using directive makes visible, and an unqualified call would be looked up here first.
  return nx_convert::WriteConvertedText(info, text, ext, info.SourceOffset);
}

// The read's status first, then the write's.
TConvertStatus Both(TConvertStatus read, TConvertStatus written) { return read != csSuccess ? read : written; }

TConvertStatus MemoToAnsi(TConvertInfo& info, bool ext) {
  AnsiString text;
  // The read comes first because it fills text and can update SourceLen, and WriteAnsi depends on
  // both.
  const TConvertStatus read = TDC::InternalMemoToAStr(info.Source, info.SourceOffset, info.SourceLen,
                                                      info.DestOffset, info.DestLen, text);
  // The write runs even if the read reported a problem; Both only chooses which status is
  // returned.
  return Both(read, WriteAnsi(info, text, ext));
}

TConvertStatus MemoToWide(TConvertInfo& info, bool ext) {
  String text;
  const TConvertStatus read = TDC::InternalMemoToWStr(info.Source, info.SourceOffset, info.SourceLen,
                                                      info.DestOffset, info.DestLen, text, false);
  // The view type is spelled out because the template deduces its character type from a
  // basic_string_view and would not look through a conversion from String.
  return Both(read, WriteConvertedText(info, std::u16string_view(text), ext));
}

TConvertStatus WideMemoToAnsi(TConvertInfo& info, bool ext) {
  AnsiString text;
  const TConvertStatus read = TDC::InternalWideMemoToAStr(info.Source, info.SourceOffset, info.SourceLen,
                                                          info.DestOffset, info.DestLen, text, true);
  return Both(read, WriteConvertedText(info, std::string_view(text), ext));
}

// A blob read as UTF-16 text: the memo must be Unicode unless it is a plain blob
// (`checkUnicode` false), which reports only the write.
TConvertStatus WideMemoToWide(TConvertInfo& info, bool ext, bool checkUnicode) {
  String text;
  const TConvertStatus read = TDC::InternalWideMemoToWStr(info.Source, info.SourceOffset, info.SourceLen,
                                                          info.DestOffset, info.DestLen, text, checkUnicode);
  // Written before any status is looked at, so a memo that fails the Unicode check still has its
  // text passed to the writer.
  const TConvertStatus written = WriteWide(info, text, ext);
  return checkUnicode ? Both(read, written) : written;
}

}  // namespace

// ---- Fixed-size values ----

TConvertStatus TDataConverters::BlobToInt8(TConvertInfo& info) { return ToFixed<1>(info); }
// Int8 and UInt8 share one instance, since the byte is copied without being read as a number. The
// same holds for the other signed and unsigned pairs, and Single shares the 4-byte copy with them.
TConvertStatus TDataConverters::BlobToUInt8(TConvertInfo& info) { return ToFixed<1>(info); }
TConvertStatus TDataConverters::BlobToInt16(TConvertInfo& info) { return ToFixed<2>(info); }
TConvertStatus TDataConverters::BlobToUInt16(TConvertInfo& info) { return ToFixed<2>(info); }
TConvertStatus TDataConverters::BlobToInt32(TConvertInfo& info) { return ToFixed<4>(info); }
TConvertStatus TDataConverters::BlobToUInt32(TConvertInfo& info) { return ToFixed<4>(info); }
TConvertStatus TDataConverters::BlobToInt64(TConvertInfo& info) { return ToFixed<8>(info); }
TConvertStatus TDataConverters::BlobToUInt64(TConvertInfo& info) { return ToFixed<8>(info); }
TConvertStatus TDataConverters::BlobToSingle(TConvertInfo& info) { return ToFixed<4>(info); }
TConvertStatus TDataConverters::BlobToFloat(TConvertInfo& info) { return ToFixed<8>(info); }
TConvertStatus TDataConverters::BlobToExtended(TConvertInfo& info) { return ToFixed<16>(info); }
// These 8 bytes are the stored Int64 in ten-thousandths, not decimal digits: a blob holding the
// integer 15000 gives 1.5.
TConvertStatus TDataConverters::BlobToBCD(TConvertInfo& info) { return ToFixed<8>(info); }
// 34 bytes are a whole TBcd, the same amount that the FMTBCD to blob converter writes from
// sizeof(TBcd).
TConvertStatus TDataConverters::BlobToFMTBCD(TConvertInfo& info) { return ToFixed<34>(info); }
TConvertStatus TDataConverters::BlobToBool(TConvertInfo& info) { return ReadBool(info, BlobReader(info)); }
TConvertStatus TDataConverters::BlobToDate(TConvertInfo& info) {
  // DateDelta is the shift between a day count that starts in year 1 and TDateTime's own day zero.
  // A time of day has no such base, so BlobToTime passes 0 to the same helper.
  return ReadDayOrTime(info, BlobReader(info), DateDelta);
}
TConvertStatus TDataConverters::BlobToTime(TConvertInfo& info) { return ReadDayOrTime(info, BlobReader(info), 0); }
TConvertStatus TDataConverters::BlobToDateTime(TConvertInfo& info) { return ReadDateTime(info, BlobReader(info)); }
TConvertStatus TDataConverters::BlobToSQLTimeStamp(TConvertInfo& info) { return ToSQLTimeStamp<TSQLTimeStamp>(info); }
TConvertStatus TDataConverters::BlobToSQLTimeStampOffset(TConvertInfo& info) {
  return ToSQLTimeStamp<TSQLTimeStampOffset>(info);
}

// ---- Text ----

TConvertStatus TDataConverters::MemoToAStr(TConvertInfo& info) { return MemoToAnsi(info, false); }
TConvertStatus TDataConverters::MemoToExtAStr(TConvertInfo& info) { return MemoToAnsi(info, true); }
TConvertStatus TDataConverters::MemoToWStr(TConvertInfo& info) { return MemoToWide(info, false); }
TConvertStatus TDataConverters::MemoToExtWStr(TConvertInfo& info) { return MemoToWide(info, true); }
TConvertStatus TDataConverters::WideMemoToAStr(TConvertInfo& info) { return WideMemoToAnsi(info, false); }
TConvertStatus TDataConverters::WideMemoToExtAStr(TConvertInfo& info) { return WideMemoToAnsi(info, true); }
TConvertStatus TDataConverters::WideMemoToWStr(TConvertInfo& info) { return WideMemoToWide(info, false, true); }
TConvertStatus TDataConverters::WideMemoToExtWStr(TConvertInfo& info) { return WideMemoToWide(info, true, true); }
// A plain blob carries no promise about its text, so its bytes are taken as UTF-16 with the
// Unicode check switched off.
TConvertStatus TDataConverters::BlobToWStr(TConvertInfo& info) { return WideMemoToWide(info, false, false); }
TConvertStatus TDataConverters::BlobToExtWStr(TConvertInfo& info) { return WideMemoToWide(info, true, false); }

// ---- Byte arrays ----

TConvertStatus TDataConverters::BlobToBytes(TConvertInfo& info) {
  return InternalCopyFromBlobToBytes(info.Source, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset,
                                     info.DestLen, info.IgnoreConvertErrors);
}

TConvertStatus TDataConverters::BlobToVarBytes(TConvertInfo& info) {
  return InternalCopyFromBlobToVarBytes(info.Source, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset,
                                        info.DestLen, info.IgnoreConvertErrors);
}

TConvertStatus TDataConverters::BlobToExtBytes(TConvertInfo& info) {
  // StringHeap is passed because the Ext destinations keep their bytes in a heap buffer and only
  // its address in the slot at Dest.
  return InternalCopyFromBlobToExtBytes(info.StringHeap, info.Source, info.SourceOffset, info.SourceLen, info.Dest,
                                        info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
}

TConvertStatus TDataConverters::BlobToExtVarBytes(TConvertInfo& info) {
  return InternalCopyFromBlobToExtVarBytes(info.StringHeap, info.Source, info.SourceOffset, info.SourceLen,
                                           info.Dest, info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
}

TConvertStatus TDataConverters::BlobToVariant(TConvertInfo& info) {
  TBlob* blob = SourceBlob(info);
  // The size is made a signed Integer before the subtraction, so an offset past the end goes
  // negative and is raised to 0 instead of wrapping round. A blob of 10 bytes read from offset 4
  // gives 6, from offset 12 it gives 0.
  const Integer count = std::max(static_cast<Integer>(blob->GetSize()) - info.SourceOffset, Integer{0});
  WriteByteArray(info, count, [&](Pointer data) {
    // WriteByteArray supplies the array's memory and this fills it straight from the blob, with no
    // buffer in between.
    blob->Read(static_cast<Cardinal>(info.SourceOffset), static_cast<Cardinal>(count), data);
  });
  // Set last, so that the caller learns how many bytes were taken; the value it passed in is not
  // used.
  info.SourceLen = count;
  return csSuccess;
}
