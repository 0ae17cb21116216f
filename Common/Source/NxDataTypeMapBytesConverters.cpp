// Converters from the byte array types (dtBytes, dtVarBytes, dtExtBytes, dtExtVarBytes) to every
// other internal data type.
#include "NxDataTypeMap.h"

#include <algorithm>
#include <cstring>

#include "NxDataTypeMapFixedValues.h"

namespace {

using namespace nx_convert;
using TDC = TDataConverters;

// The form is a template argument throughout, so the place and length of the bytes are settled at
// compile time. Bytes and VarBytes lie at Source and the Ext forms behind a pointer; the Var forms
// carry their own length, while the others rely on SourceLen.
enum TBytesForm : Byte { bfBytes, bfVarBytes, bfExtBytes, bfExtVarBytes };

// The forms whose length is the 16-bit word in front of their bytes.
template <TBytesForm F> constexpr bool kHasLengthWord = F == bfVarBytes || F == bfExtVarBytes;

// The value's storage: at Source, or in the string-heap buffer of the slot at Source. Only an
// empty ExtBytes value may lack its buffer.
template <TBytesForm F> const Byte* StorageOf(const TConvertInfo& info) {
  if constexpr (F == bfBytes || F == bfVarBytes) {
    // No pointer has to be followed here: Source is the first byte of the storage, which for
    // VarBytes is the length word.
    return static_cast<const Byte*>(info.Source);
  } else {
    // For the Ext forms Source points to a slot that holds the buffer's address, so one more read
    // is needed.
    const auto* buffer = static_cast<const Byte*>(Marshal::ReadIntPtr(info.Source));
    // A missing buffer is accepted for ExtBytes when SourceLen is 0 or less, since there is no
    // byte to read from it. ExtVarBytes must have one even when the value is empty, because its
    // length word is in the buffer.
    PL_ASSERT(buffer || (F == bfExtBytes && info.SourceLen <= 0));
    return buffer;
  }
}

// A view of the payload without ownership: it points into the source's own storage and is good
// only as long as that storage is.
struct TByteSource {
  // The first byte after any length word. It is null for an empty ExtBytes value that has no
  // buffer.
  const Byte* Data;
  // Never negative for the length-word forms; for Bytes and ExtBytes it is SourceLen exactly as
  // the caller set it.
  Integer Length;
};

// Brings the four layouts down to one pointer and one length, so that the code below it can treat
// them alike. The text converters go to StorageOf instead, because their helpers take the storage
// as it is.
template <TBytesForm F> TByteSource SourceOf(const TConvertInfo& info) {
  const Byte* storage = StorageOf<F>(info);
  if constexpr (kHasLengthWord<F>) {
    // Stored bytes 03 00 41 42 43 give, on a little-endian machine, Data at the 41 and a Length of
    // 3. The word is read as signed, so one with its top bit set comes out negative and is raised
    // to 0.
    return {storage + 2, std::max<Integer>(Marshal::ReadInt16(storage), 0)};
  } else {
    // These forms store no length of their own, so SourceLen has to be right before any converter
    // is called.
    return {storage, info.SourceLen};
  }
}

// The source of the destinations that measure it by SourceLen, which becomes its length.
template <TBytesForm F> TByteSource MeasuredSource(TConvertInfo& info) {
  const TByteSource source = SourceOf<F>(info);
  // The copy routines are given info.SourceLen, so it has to be set before they are called. For a
  // VarBytes value of 3 bytes it becomes 3 whatever the caller passed; for Bytes and ExtBytes the
  // assignment changes nothing.
  info.SourceLen = source.Length;
  return source;
}

// Returns a callable that takes a buffer and a size, which is what ReadBool, ReadDayOrTime,
// ReadDateTime and ReadSQLTimeStamp are given. One set of helpers can thus serve byte arrays and
// blobs.
template <TBytesForm F> auto ExactReader(const TConvertInfo& info) {
  // The source is resolved when the reader is made, so a missing buffer is caught at that point
  // and not at the first read. Pointer, length and flag are captured by value, and a later change
  // of info does not reach them.
  return [source = SourceOf<F>(info), ignore = info.IgnoreConvertErrors](void* dest, Integer size) {
    // Both sizes go in, what the source has and what the value needs, so 3 bytes offered for a
    // 4-byte integer are for this helper to judge, with the ignore flag.
    return TDC::InternalExactCopyFromBytes(source.Data, source.Length, dest, size, ignore);
  };
}

// The bytes become the value's storage as they stand, with no parsing or range check: the same 4
// bytes can fill an Int32, a UInt32 or a Single. The source is taken from its first byte;
// SourceOffset plays no part.
template <TBytesForm F, Integer N> TConvertStatus ToFixed(TConvertInfo& info) {
  return ExactReader<F>(info)(info.Dest, N);
}

// Booleans, dates and timestamps are not copied straight to Dest. Their helper pulls the bytes
// through the reader and decides what is stored.
template <TBytesForm F> TConvertStatus ToBool(TConvertInfo& info) { return ReadBool(info, ExactReader<F>(info)); }
template <TBytesForm F> TConvertStatus ToDate(TConvertInfo& info) {
  // DateDelta is the shift between a day count that starts in year 1 and TDateTime's own day zero.
  return ReadDayOrTime(info, ExactReader<F>(info), DateDelta);
}
template <TBytesForm F> TConvertStatus ToTime(TConvertInfo& info) {
  // The same helper as for dates, with a shift of 0 because a time of day has no base day.
  return ReadDayOrTime(info, ExactReader<F>(info), 0);
}
template <TBytesForm F> TConvertStatus ToDateTime(TConvertInfo& info) {
  return ReadDateTime(info, ExactReader<F>(info));
}
template <TBytesForm F, class T> TConvertStatus ToSQLTimeStamp(TConvertInfo& info) {
  return ReadSQLTimeStamp<T>(info, ExactReader<F>(info));
}

// The bytes as text (SourceLen := its length): Bytes without their trailing zeros, the
// length-word forms whole.
template <TBytesForm F> AnsiString AnsiTextOf(TConvertInfo& info) {
  AnsiString text;
  if constexpr (kHasLengthWord<F>) {
    // The helper is given the storage from its length word on, not the payload that SourceOf
    // returns; with the payload it would take the first two data bytes for the length.
    TDC::InternalVarBytesToAStr(StorageOf<F>(info), text, info.SourceLen);
  } else {
    // SourceLen goes in as the byte count and comes back as the text's length: the bytes 41 42 43
    // 00 00 with a SourceLen of 5 give ABC and 3.
    TDC::InternalBytesToAStr(StorageOf<F>(info), info.SourceLen, text);
  }
  return text;
}

// The UTF-16 counterpart of AnsiTextOf, with the same choice of helper by form and the same update
// of SourceLen.
template <TBytesForm F> String WideTextOf(TConvertInfo& info) {
  String text;
  if constexpr (kHasLengthWord<F>) {
    TDC::InternalVarBytesToWStr(StorageOf<F>(info), text, info.SourceLen);
  } else {
    TDC::InternalBytesToWStr(StorageOf<F>(info), info.SourceLen, text);
  }
  return text;
}

// The text is written from SourceOffset.
template <TBytesForm F> TConvertStatus ToAStr(TConvertInfo& info) {
  // This has to come before the write, because it sets the info.SourceLen that the next call
  // passes on as the text's length.
  const AnsiString text = AnsiTextOf<F>(info);
  return TDC::InternalWritePAChar(text.data(), info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset,
                                  info.DestLen, info.IgnoreConvertErrors);
}

template <TBytesForm F> TConvertStatus ToExtAStr(TConvertInfo& info) {
  // The text is a local and its buffer ends with this function, so the writer has to place the
  // characters in memory from StringHeap and cannot keep the pointer it is given.
  const AnsiString text = AnsiTextOf<F>(info);
  return TDC::InternalWriteExtPAChar(info.StringHeap, text.data(), info.SourceOffset, info.SourceLen, info.Dest,
                                     info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
}

template <TBytesForm F> TConvertStatus ToWStr(TConvertInfo& info) {
  // SourceLen now describes the wide text and no longer the source bytes, so this and the next
  // call belong together.
  const String text = WideTextOf<F>(info);
  return TDC::InternalWritePWChar(text.data(), info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset,
                                  info.DestLen, info.IgnoreConvertErrors);
}

template <TBytesForm F> TConvertStatus ToExtWStr(TConvertInfo& info) {
  // As in ToExtAStr, the text lives until the return, and StringHeap provides the storage that
  // outlasts it.
  const String text = WideTextOf<F>(info);
  return TDC::InternalWriteExtPWChar(info.StringHeap, text.data(), info.SourceOffset, info.SourceLen, info.Dest,
                                     info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
}

template <TBytesForm F> TConvertStatus ToBytes(TConvertInfo& info) {
  // Measuring first matters for the length-word forms, whose real length stands in the data:
  // without it the copy would go by whatever SourceLen the caller had left.
  const TByteSource source = MeasuredSource<F>(info);
  // SourceOffset counts from the payload, so offset 0 of a VarBytes source is the byte after its
  // length word.
  return TDC::InternalCopyToBytes(source.Data, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset,
                                  info.DestLen, info.IgnoreConvertErrors);
}

template <TBytesForm F> TConvertStatus ToVarBytes(TConvertInfo& info) {
  const TByteSource source = MeasuredSource<F>(info);
  // The source's own length word is not passed on, since Data starts behind it. After an offset or
  // a cut the destination's length can differ from the source's, so the old word could not simply
  // be copied along.
  return TDC::InternalCopyToVarBytes(source.Data, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset,
                                     info.DestLen, info.IgnoreConvertErrors);
}

template <TBytesForm F> TConvertStatus ToExtBytes(TConvertInfo& info) {
  const TByteSource source = MeasuredSource<F>(info);
  // StringHeap goes in because an ExtBytes destination keeps its bytes in a heap buffer, with the
  // buffer's address in the slot at Dest.
  return TDC::InternalCopyToExtBytes(info.StringHeap, source.Data, info.SourceOffset, info.SourceLen, info.Dest,
                                     info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
}

template <TBytesForm F> TConvertStatus ToExtVarBytes(TConvertInfo& info) {
  const TByteSource source = MeasuredSource<F>(info);
  // The destination needs both things at once: a heap buffer, and a length word at the front of
  // that buffer, which is where StorageOf and SourceOf look for it.
  return TDC::InternalCopyToExtVarBytes(info.StringHeap, source.Data, info.SourceOffset, info.SourceLen, info.Dest,
                                        info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
}

// The bytes from SourceOffset as a byte array (SourceLen := its length).
template <TBytesForm F> TConvertStatus ToVariant(TConvertInfo& info) {
  // SourceOf and not MeasuredSource, because SourceLen is to end up as the count after the offset
  // and not as the full length.
  const TByteSource source = SourceOf<F>(info);
  // 10 bytes from offset 4 leave 6. Offset 12 gives -2, which is raised to 0, so an offset past
  // the end makes an empty array and not a negative size.
  const Integer count = std::max(source.Length - info.SourceOffset, Integer{0});
  // WriteByteArray supplies the array's memory and the lambda fills it with count bytes. It
  // captures by reference, so it may be used only while this function runs.
  WriteByteArray(info, count, [&](Pointer data) { std::memcpy(data, source.Data + info.SourceOffset, count); });
  // Set after the array is written; for the forms without a length word, source.Length was taken
  // from the old SourceLen.
  info.SourceLen = count;
  return csSuccess;
}

template <TBytesForm F> TConvertStatus ToBlob(TConvertInfo& info) {
  // With the measured length in SourceLen, a length-word source puts its payload into the blob and
  // its two length bytes stay out.
  const TByteSource source = MeasuredSource<F>(info);
  return TDC::InternalCopyToBlob(source.Data, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset,
                                 info.DestLen, info.IgnoreConvertErrors);
}

// The value is taken as a whole: unlike the copies above, this passes neither SourceOffset nor
// DestOffset.
template <TBytesForm F> TConvertStatus ToGuid(TConvertInfo& info) {
  const TByteSource source = MeasuredSource<F>(info);
  return TDC::InternalBytesToGuid(source.Data, info.SourceLen, info.Dest, info.DestLen, info.IgnoreConvertErrors);
}

}  // namespace

// ---- Bytes ----

TConvertStatus TDataConverters::BytesToInt8(TConvertInfo& info) { return ToFixed<bfBytes, 1>(info); }
// The same instance as for Int8, because the byte is copied without being read as a number; the
// sign is a matter for whoever reads Dest.
TConvertStatus TDataConverters::BytesToUInt8(TConvertInfo& info) { return ToFixed<bfBytes, 1>(info); }
TConvertStatus TDataConverters::BytesToInt16(TConvertInfo& info) { return ToFixed<bfBytes, 2>(info); }
TConvertStatus TDataConverters::BytesToUInt16(TConvertInfo& info) { return ToFixed<bfBytes, 2>(info); }
TConvertStatus TDataConverters::BytesToInt32(TConvertInfo& info) { return ToFixed<bfBytes, 4>(info); }
TConvertStatus TDataConverters::BytesToUInt32(TConvertInfo& info) { return ToFixed<bfBytes, 4>(info); }
TConvertStatus TDataConverters::BytesToInt64(TConvertInfo& info) { return ToFixed<bfBytes, 8>(info); }
TConvertStatus TDataConverters::BytesToUInt64(TConvertInfo& info) { return ToFixed<bfBytes, 8>(info); }
TConvertStatus TDataConverters::BytesToSingle(TConvertInfo& info) { return ToFixed<bfBytes, 4>(info); }
TConvertStatus TDataConverters::BytesToFloat(TConvertInfo& info) { return ToFixed<bfBytes, 8>(info); }
TConvertStatus TDataConverters::BytesToExtended(TConvertInfo& info) { return ToFixed<bfBytes, 16>(info); }
// The 8 bytes are the stored Int64 in ten-thousandths, not decimal digits, so the integer 15000
// stands for 1.5.
TConvertStatus TDataConverters::BytesToBCD(TConvertInfo& info) { return ToFixed<bfBytes, 8>(info); }
// 34 bytes are a whole TBcd structure, the amount that the FMTBCD to bytes converters hand out.
TConvertStatus TDataConverters::BytesToFMTBCD(TConvertInfo& info) { return ToFixed<bfBytes, 34>(info); }
TConvertStatus TDataConverters::BytesToBool(TConvertInfo& info) { return ToBool<bfBytes>(info); }
TConvertStatus TDataConverters::BytesToDate(TConvertInfo& info) { return ToDate<bfBytes>(info); }
TConvertStatus TDataConverters::BytesToTime(TConvertInfo& info) { return ToTime<bfBytes>(info); }
TConvertStatus TDataConverters::BytesToDateTime(TConvertInfo& info) { return ToDateTime<bfBytes>(info); }
TConvertStatus TDataConverters::BytesToSQLTimeStamp(TConvertInfo& info) {
  return ToSQLTimeStamp<bfBytes, TSQLTimeStamp>(info);
}
TConvertStatus TDataConverters::BytesToSQLTimeStampOffset(TConvertInfo& info) {
  return ToSQLTimeStamp<bfBytes, TSQLTimeStampOffset>(info);
}
// Bytes that fill up a dtBytes value with zeros at its end do not show up in the text. The same
// bytes held as dtVarBytes keep them.
TConvertStatus TDataConverters::BytesToAStr(TConvertInfo& info) { return ToAStr<bfBytes>(info); }
TConvertStatus TDataConverters::BytesToExtAStr(TConvertInfo& info) { return ToExtAStr<bfBytes>(info); }
TConvertStatus TDataConverters::BytesToWStr(TConvertInfo& info) { return ToWStr<bfBytes>(info); }
TConvertStatus TDataConverters::BytesToExtWStr(TConvertInfo& info) { return ToExtWStr<bfBytes>(info); }
// Even with the same type on both sides this is no blind copy: the offsets and lengths of both
// sides and the ignore flag apply.
TConvertStatus TDataConverters::BytesToBytes(TConvertInfo& info) { return ToBytes<bfBytes>(info); }
TConvertStatus TDataConverters::BytesToVarBytes(TConvertInfo& info) { return ToVarBytes<bfBytes>(info); }
TConvertStatus TDataConverters::BytesToExtBytes(TConvertInfo& info) { return ToExtBytes<bfBytes>(info); }
TConvertStatus TDataConverters::BytesToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes<bfBytes>(info); }
TConvertStatus TDataConverters::BytesToVariant(TConvertInfo& info) { return ToVariant<bfBytes>(info); }
TConvertStatus TDataConverters::BytesToBlob(TConvertInfo& info) { return ToBlob<bfBytes>(info); }
TConvertStatus TDataConverters::BytesToGuid(TConvertInfo& info) { return ToGuid<bfBytes>(info); }

// ---- VarBytes ----

TConvertStatus TDataConverters::VarBytesToInt8(TConvertInfo& info) { return ToFixed<bfVarBytes, 1>(info); }
// For the VarBytes family the length word decides, and the caller's SourceLen is not looked at. A
// value meant for an Int32 has the word 4 and takes 6 bytes of storage.
TConvertStatus TDataConverters::VarBytesToUInt8(TConvertInfo& info) { return ToFixed<bfVarBytes, 1>(info); }
TConvertStatus TDataConverters::VarBytesToInt16(TConvertInfo& info) { return ToFixed<bfVarBytes, 2>(info); }
TConvertStatus TDataConverters::VarBytesToUInt16(TConvertInfo& info) { return ToFixed<bfVarBytes, 2>(info); }
TConvertStatus TDataConverters::VarBytesToInt32(TConvertInfo& info) { return ToFixed<bfVarBytes, 4>(info); }
TConvertStatus TDataConverters::VarBytesToUInt32(TConvertInfo& info) { return ToFixed<bfVarBytes, 4>(info); }
TConvertStatus TDataConverters::VarBytesToInt64(TConvertInfo& info) { return ToFixed<bfVarBytes, 8>(info); }
TConvertStatus TDataConverters::VarBytesToUInt64(TConvertInfo& info) { return ToFixed<bfVarBytes, 8>(info); }
TConvertStatus TDataConverters::VarBytesToSingle(TConvertInfo& info) { return ToFixed<bfVarBytes, 4>(info); }
TConvertStatus TDataConverters::VarBytesToFloat(TConvertInfo& info) { return ToFixed<bfVarBytes, 8>(info); }
TConvertStatus TDataConverters::VarBytesToExtended(TConvertInfo& info) { return ToFixed<bfVarBytes, 16>(info); }
TConvertStatus TDataConverters::VarBytesToBCD(TConvertInfo& info) { return ToFixed<bfVarBytes, 8>(info); }
// The length word has to say 34 here; with the word itself the value takes 36 bytes.
TConvertStatus TDataConverters::VarBytesToFMTBCD(TConvertInfo& info) { return ToFixed<bfVarBytes, 34>(info); }
TConvertStatus TDataConverters::VarBytesToBool(TConvertInfo& info) { return ToBool<bfVarBytes>(info); }
TConvertStatus TDataConverters::VarBytesToDate(TConvertInfo& info) { return ToDate<bfVarBytes>(info); }
TConvertStatus TDataConverters::VarBytesToTime(TConvertInfo& info) { return ToTime<bfVarBytes>(info); }
TConvertStatus TDataConverters::VarBytesToDateTime(TConvertInfo& info) { return ToDateTime<bfVarBytes>(info); }
TConvertStatus TDataConverters::VarBytesToSQLTimeStamp(TConvertInfo& info) {
  return ToSQLTimeStamp<bfVarBytes, TSQLTimeStamp>(info);
}
TConvertStatus TDataConverters::VarBytesToSQLTimeStampOffset(TConvertInfo& info) {
  return ToSQLTimeStamp<bfVarBytes, TSQLTimeStampOffset>(info);
}
// The text helper reads the length word itself and keeps zeros at the end, since the stored length
// already says where the value stops.
TConvertStatus TDataConverters::VarBytesToAStr(TConvertInfo& info) { return ToAStr<bfVarBytes>(info); }
TConvertStatus TDataConverters::VarBytesToExtAStr(TConvertInfo& info) { return ToExtAStr<bfVarBytes>(info); }
TConvertStatus TDataConverters::VarBytesToWStr(TConvertInfo& info) { return ToWStr<bfVarBytes>(info); }
TConvertStatus TDataConverters::VarBytesToExtWStr(TConvertInfo& info) { return ToExtWStr<bfVarBytes>(info); }
TConvertStatus TDataConverters::VarBytesToBytes(TConvertInfo& info) { return ToBytes<bfVarBytes>(info); }
// The payload is copied through the general routine, so with a SourceOffset of 2 a 5-byte value
// offers its last 3 bytes and not its old length.
TConvertStatus TDataConverters::VarBytesToVarBytes(TConvertInfo& info) { return ToVarBytes<bfVarBytes>(info); }
TConvertStatus TDataConverters::VarBytesToExtBytes(TConvertInfo& info) { return ToExtBytes<bfVarBytes>(info); }
TConvertStatus TDataConverters::VarBytesToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes<bfVarBytes>(info); }
TConvertStatus TDataConverters::VarBytesToVariant(TConvertInfo& info) { return ToVariant<bfVarBytes>(info); }
TConvertStatus TDataConverters::VarBytesToBlob(TConvertInfo& info) { return ToBlob<bfVarBytes>(info); }
TConvertStatus TDataConverters::VarBytesToGuid(TConvertInfo& info) { return ToGuid<bfVarBytes>(info); }

// ---- ExtBytes ----

TConvertStatus TDataConverters::ExtBytesToInt8(TConvertInfo& info) { return ToFixed<bfExtBytes, 1>(info); }
// The ExtBytes family follows the slot at Source to the buffer but still takes the length from
// SourceLen, so the caller has to supply both.
TConvertStatus TDataConverters::ExtBytesToUInt8(TConvertInfo& info) { return ToFixed<bfExtBytes, 1>(info); }
TConvertStatus TDataConverters::ExtBytesToInt16(TConvertInfo& info) { return ToFixed<bfExtBytes, 2>(info); }
TConvertStatus TDataConverters::ExtBytesToUInt16(TConvertInfo& info) { return ToFixed<bfExtBytes, 2>(info); }
TConvertStatus TDataConverters::ExtBytesToInt32(TConvertInfo& info) { return ToFixed<bfExtBytes, 4>(info); }
TConvertStatus TDataConverters::ExtBytesToUInt32(TConvertInfo& info) { return ToFixed<bfExtBytes, 4>(info); }
TConvertStatus TDataConverters::ExtBytesToInt64(TConvertInfo& info) { return ToFixed<bfExtBytes, 8>(info); }
TConvertStatus TDataConverters::ExtBytesToUInt64(TConvertInfo& info) { return ToFixed<bfExtBytes, 8>(info); }
TConvertStatus TDataConverters::ExtBytesToSingle(TConvertInfo& info) { return ToFixed<bfExtBytes, 4>(info); }
TConvertStatus TDataConverters::ExtBytesToFloat(TConvertInfo& info) { return ToFixed<bfExtBytes, 8>(info); }
TConvertStatus TDataConverters::ExtBytesToExtended(TConvertInfo& info) { return ToFixed<bfExtBytes, 16>(info); }
TConvertStatus TDataConverters::ExtBytesToBCD(TConvertInfo& info) { return ToFixed<bfExtBytes, 8>(info); }
TConvertStatus TDataConverters::ExtBytesToFMTBCD(TConvertInfo& info) { return ToFixed<bfExtBytes, 34>(info); }
TConvertStatus TDataConverters::ExtBytesToBool(TConvertInfo& info) { return ToBool<bfExtBytes>(info); }
TConvertStatus TDataConverters::ExtBytesToDate(TConvertInfo& info) { return ToDate<bfExtBytes>(info); }
TConvertStatus TDataConverters::ExtBytesToTime(TConvertInfo& info) { return ToTime<bfExtBytes>(info); }
TConvertStatus TDataConverters::ExtBytesToDateTime(TConvertInfo& info) { return ToDateTime<bfExtBytes>(info); }
TConvertStatus TDataConverters::ExtBytesToSQLTimeStamp(TConvertInfo& info) {
  return ToSQLTimeStamp<bfExtBytes, TSQLTimeStamp>(info);
}
TConvertStatus TDataConverters::ExtBytesToSQLTimeStampOffset(TConvertInfo& info) {
  return ToSQLTimeStamp<bfExtBytes, TSQLTimeStampOffset>(info);
}
// Follows the rule of dtBytes, not of the length-word forms: zeros at the end are left out of the
// text.
TConvertStatus TDataConverters::ExtBytesToAStr(TConvertInfo& info) { return ToAStr<bfExtBytes>(info); }
TConvertStatus TDataConverters::ExtBytesToExtAStr(TConvertInfo& info) { return ToExtAStr<bfExtBytes>(info); }
TConvertStatus TDataConverters::ExtBytesToWStr(TConvertInfo& info) { return ToWStr<bfExtBytes>(info); }
TConvertStatus TDataConverters::ExtBytesToExtWStr(TConvertInfo& info) { return ToExtWStr<bfExtBytes>(info); }
TConvertStatus TDataConverters::ExtBytesToBytes(TConvertInfo& info) { return ToBytes<bfExtBytes>(info); }
TConvertStatus TDataConverters::ExtBytesToVarBytes(TConvertInfo& info) { return ToVarBytes<bfExtBytes>(info); }
// The copy is given the payload pointer and StringHeap, not the source's slot, so this is not a
// handover of the source's buffer.
TConvertStatus TDataConverters::ExtBytesToExtBytes(TConvertInfo& info) { return ToExtBytes<bfExtBytes>(info); }
TConvertStatus TDataConverters::ExtBytesToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes<bfExtBytes>(info); }
// A null slot with a SourceLen of 0 gives a count of 0 and so an empty byte array.
TConvertStatus TDataConverters::ExtBytesToVariant(TConvertInfo& info) { return ToVariant<bfExtBytes>(info); }
TConvertStatus TDataConverters::ExtBytesToBlob(TConvertInfo& info) { return ToBlob<bfExtBytes>(info); }
TConvertStatus TDataConverters::ExtBytesToGuid(TConvertInfo& info) { return ToGuid<bfExtBytes>(info); }

// ---- ExtVarBytes ----

TConvertStatus TDataConverters::ExtVarBytesToInt8(TConvertInfo& info) { return ToFixed<bfExtVarBytes, 1>(info); }
// The ExtVarBytes family needs two reads before the payload: the slot at Source for the buffer,
// then the length word at the buffer's start. SourceLen as passed in is not used.
TConvertStatus TDataConverters::ExtVarBytesToUInt8(TConvertInfo& info) { return ToFixed<bfExtVarBytes, 1>(info); }
TConvertStatus TDataConverters::ExtVarBytesToInt16(TConvertInfo& info) { return ToFixed<bfExtVarBytes, 2>(info); }
TConvertStatus TDataConverters::ExtVarBytesToUInt16(TConvertInfo& info) { return ToFixed<bfExtVarBytes, 2>(info); }
TConvertStatus TDataConverters::ExtVarBytesToInt32(TConvertInfo& info) { return ToFixed<bfExtVarBytes, 4>(info); }
TConvertStatus TDataConverters::ExtVarBytesToUInt32(TConvertInfo& info) { return ToFixed<bfExtVarBytes, 4>(info); }
TConvertStatus TDataConverters::ExtVarBytesToInt64(TConvertInfo& info) { return ToFixed<bfExtVarBytes, 8>(info); }
TConvertStatus TDataConverters::ExtVarBytesToUInt64(TConvertInfo& info) { return ToFixed<bfExtVarBytes, 8>(info); }
TConvertStatus TDataConverters::ExtVarBytesToSingle(TConvertInfo& info) { return ToFixed<bfExtVarBytes, 4>(info); }
TConvertStatus TDataConverters::ExtVarBytesToFloat(TConvertInfo& info) { return ToFixed<bfExtVarBytes, 8>(info); }
TConvertStatus TDataConverters::ExtVarBytesToExtended(TConvertInfo& info) { return ToFixed<bfExtVarBytes, 16>(info); }
TConvertStatus TDataConverters::ExtVarBytesToBCD(TConvertInfo& info) { return ToFixed<bfExtVarBytes, 8>(info); }
// The buffer behind the slot holds 36 bytes for this value, the length word 34 and then the TBcd.
TConvertStatus TDataConverters::ExtVarBytesToFMTBCD(TConvertInfo& info) { return ToFixed<bfExtVarBytes, 34>(info); }
TConvertStatus TDataConverters::ExtVarBytesToBool(TConvertInfo& info) { return ToBool<bfExtVarBytes>(info); }
TConvertStatus TDataConverters::ExtVarBytesToDate(TConvertInfo& info) { return ToDate<bfExtVarBytes>(info); }
TConvertStatus TDataConverters::ExtVarBytesToTime(TConvertInfo& info) { return ToTime<bfExtVarBytes>(info); }
TConvertStatus TDataConverters::ExtVarBytesToDateTime(TConvertInfo& info) { return ToDateTime<bfExtVarBytes>(info); }
TConvertStatus TDataConverters::ExtVarBytesToSQLTimeStamp(TConvertInfo& info) {
  return ToSQLTimeStamp<bfExtVarBytes, TSQLTimeStamp>(info);
}
TConvertStatus TDataConverters::ExtVarBytesToSQLTimeStampOffset(TConvertInfo& info) {
  return ToSQLTimeStamp<bfExtVarBytes, TSQLTimeStampOffset>(info);
}
TConvertStatus TDataConverters::ExtVarBytesToAStr(TConvertInfo& info) { return ToAStr<bfExtVarBytes>(info); }
TConvertStatus TDataConverters::ExtVarBytesToExtAStr(TConvertInfo& info) { return ToExtAStr<bfExtVarBytes>(info); }
TConvertStatus TDataConverters::ExtVarBytesToWStr(TConvertInfo& info) { return ToWStr<bfExtVarBytes>(info); }
TConvertStatus TDataConverters::ExtVarBytesToExtWStr(TConvertInfo& info) { return ToExtWStr<bfExtVarBytes>(info); }
TConvertStatus TDataConverters::ExtVarBytesToBytes(TConvertInfo& info) { return ToBytes<bfExtVarBytes>(info); }
TConvertStatus TDataConverters::ExtVarBytesToVarBytes(TConvertInfo& info) { return ToVarBytes<bfExtVarBytes>(info); }
TConvertStatus TDataConverters::ExtVarBytesToExtBytes(TConvertInfo& info) { return ToExtBytes<bfExtVarBytes>(info); }
TConvertStatus TDataConverters::ExtVarBytesToExtVarBytes(TConvertInfo& info) {
  // The length word read from the source buffer passes through SourceLen on its way to the new
  // value, which is why ToExtVarBytes measures before it copies.
  return ToExtVarBytes<bfExtVarBytes>(info);
}
TConvertStatus TDataConverters::ExtVarBytesToVariant(TConvertInfo& info) { return ToVariant<bfExtVarBytes>(info); }
TConvertStatus TDataConverters::ExtVarBytesToBlob(TConvertInfo& info) { return ToBlob<bfExtVarBytes>(info); }
TConvertStatus TDataConverters::ExtVarBytesToGuid(TConvertInfo& info) { return ToGuid<bfExtVarBytes>(info); }
