// Converters from dtVariant values (the value of the TVariantObject in the source slot) and from
// dtGuid values (the stored GUID text) into the other internal data types.
#include "NxDataTypeMap.h"

#include <algorithm>
#include <cstring>

#include "NxCLRClasses.h"
#include "NxDataTypeMapDateSteps.h"
#include "PlExtended.h"
#include "PlFinally.h"

namespace {

using namespace nx_convert;
using TDC = TDataConverters;

// The size of a GUID in binary form, used as the room for the parsed bytes and as the source
// length reported after a conversion to bytes.
constexpr Integer kGuidSize = 16;

// The source slot holds a pointer to the object, not the object itself, and a null pointer breaks
// the precondition. The result is a reference, so it must not be used after the object in the slot
// has gone or changed its value.
const Variant& ValueOf(const TConvertInfo& info) {
  const auto* object = static_cast<const TVariantObject*>(Marshal::ReadIntPtr(info.Source));
  PL_ASSERT(object);
  return object->GetValue();
}

// A converter of an Extended source applied to `value`.
TConvertStatus ThroughExtended(TConvertInfo& info, Extended value, TConvertStatus (*convert)(TConvertInfo&)) {
  // The converter reads its operand from info.Source in stored form, so the value is put into a
  // local buffer of that form. Destination, scale and error flag are taken from the same info
  // unchanged.
  Byte source[ExtendedSize];
  WriteExtended(source, value);
  const Pointer stored = info.Source;
  info.Source = source;
  // Restores the source pointer when the scope ends, also when the converter throws. Without it
  // info.Source would go on pointing at the local buffer after the return.
  auto restore = Finally([&] { info.Source = stored; });
  return convert(info);
}

// The value as a date-time split into day and milliseconds; a value that is no moment (not a
// number, beyond the year 65535) gives the zero date-time and csInvalidDateTimeValue.
TConvertStatus SplitValue(const TConvertInfo& info, TTimeStamp& ts) {
  // Read outside the try: just an EConvertError from the split below becomes a status, while an
  // exception from the variant's own conversion goes on to the caller.
  const TDateTime value = ValueOf(info).AsDateTime();
  try {
    ts = DateTimeToTimeStamp(value);
    return csSuccess;
  } catch (const EConvertError&) {
    // The split is set on this path too, so callers may go on computing with it and leave the
    // decision about writing to the status.
    ts = kZeroTimeStamp;
    return csInvalidDateTimeValue;
  }
}

// The split value as a local SQL timestamp: a day before 0001-01-01 has none and gives the
// zero date-time with csInvalidDateTimeValue.
TConvertStatus SQLTimeStampOfValue(const TConvertInfo& info, TSQLTimeStamp& ts) {
  TTimeStamp split;
  TConvertStatus status = SplitValue(info, split);
  // Day 1 is 0001-01-01, so a Date of 0 or less has no calendar date. It is replaced before the
  // conversion below, which needs a day that has one.
  if (split.Date < 1) {
    split = kZeroTimeStamp;
    status = csInvalidDateTimeValue;
  }
  TDC::InternalTimeStampToSQLTimeStamp(split, ts);
  return status;
}

// ---- Bytes ----

using TByteWriter = TConvertStatus (*)(TStringHeap* heap, const void* source, Integer sourceOffset,
                                       Integer& sourceLen, void* dest, Integer destOffset, Integer& destLen,
                                       bool ignoreConvertErrors);

// In-record bytes need no string heap; the unnamed parameter is there so that the function fits
// TByteWriter.
TConvertStatus CopyInRecordBytes(TStringHeap*, const void* source, Integer sourceOffset, Integer& sourceLen,
                                 void* dest, Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  return TDC::InternalCopyToBytes(source, sourceOffset, sourceLen, dest, destOffset, destLen, ignoreConvertErrors);
}

// Takes the same route for the form with a length word in front of the data.
TConvertStatus CopyInRecordVarBytes(TStringHeap*, const void* source, Integer sourceOffset, Integer& sourceLen,
                                    void* dest, Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  return TDC::InternalCopyToVarBytes(source, sourceOffset, sourceLen, dest, destOffset, destLen,
                                     ignoreConvertErrors);
}

// The destination slot holds a blob here. InternalCopyToBlob treats a DestLen of 0 or less as no
// limit, unlike the in-record writers, for which it means no room.
TConvertStatus CopyBlob(TStringHeap*, const void* source, Integer sourceOffset, Integer& sourceLen, void* dest,
                        Integer destOffset, Integer& destLen, bool ignoreConvertErrors) {
  return TDC::InternalCopyToBlob(source, sourceOffset, sourceLen, dest, destOffset, destLen, ignoreConvertErrors);
}

// The value's raw bytes from SourceOffset; a value without bytes writes nothing.
TConvertStatus VariantToRawBytes(TConvertInfo& info, TByteWriter copy) {
  // Declared at this level so that bytes formed into it live until the copy at the end has read
  // them.
  TBytes scratch;
  const void* buffer = nullptr;
  Integer size = 0;
  const TConvertStatus status = TDC::InternalVariantToBytes(ValueOf(info), scratch, buffer, size);
  // The writer expects the full size and subtracts the offset itself: with 10 bytes and a
  // SourceOffset of 4 it leaves SourceLen at 6.
  info.SourceLen = size;
  if (size == 0) {
    // Matches what the writers report for a count of 0: the end position equals the start. The
    // destination itself is not touched.
    info.DestLen = info.DestOffset;
    return status;
  }
  return copy(info.StringHeap, buffer, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen,
              info.IgnoreConvertErrors);
}

// The 16 bytes of the stored GUID text into a string-heap buffer at DestOffset.
TConvertStatus GuidToExtForm(TConvertInfo& info, TByteWriter copy) {
  Byte bytes[kGuidSize];
  const TConvertStatus status =
      TDC::InternalGuidToBytes(info.Source, info.SourceLen, bytes, kGuidSize, info.IgnoreConvertErrors);
  // The text is parsed into a local array first, so a bad GUID returns before the slot's heap
  // buffer is replaced.
  if (status != csSuccess && !info.IgnoreConvertErrors) return status;
  // Must follow the parse, which needs SourceLen as the length of the text; from here on it counts
  // binary bytes.
  info.SourceLen = kGuidSize;
  const TConvertStatus written = copy(info.StringHeap, bytes, 0, info.SourceLen, info.Dest, info.DestOffset,
                                      info.DestLen, info.IgnoreConvertErrors);
  // A parse failure takes precedence over the writer's status, so a truncation does not hide it.
  return status != csSuccess ? status : written;
}

}  // namespace

// ---- Variant: integers ----

TConvertStatus TDataConverters::VariantToInt8(TConvertInfo& info) {
  // The variant gives a 32-bit integer and the narrowing step judges the range: a value of 300
  // arrives there as 300, not already cut to eight bits.
  return InternalInt32ToInt8(ValueOf(info).AsInteger(), info.Dest, info.IgnoreConvertErrors);
}

TConvertStatus TDataConverters::VariantToUInt8(TConvertInfo& info) {
  return InternalInt32ToUInt8(ValueOf(info).AsInteger(), info.Dest, info.IgnoreConvertErrors);
}

TConvertStatus TDataConverters::VariantToInt16(TConvertInfo& info) {
  return InternalInt32ToInt16(ValueOf(info).AsInteger(), info.Dest, info.IgnoreConvertErrors);
}

TConvertStatus TDataConverters::VariantToUInt16(TConvertInfo& info) {
  // A 32-bit integer holds the whole unsigned 16-bit range up to 65535, so AsInteger is wide
  // enough as the intermediate form.
  return InternalInt32ToUInt16(ValueOf(info).AsInteger(), info.Dest, info.IgnoreConvertErrors);
}

TConvertStatus TDataConverters::VariantToInt32(TConvertInfo& info) {
  // The value already has the destination's width, so there is no narrowing step and no status but
  // success.
  WriteValue<Integer>(info.Dest, ValueOf(info).AsInteger());
  return csSuccess;
}

TConvertStatus TDataConverters::VariantToUInt32(TConvertInfo& info) {
  // Goes through 64 bits because values from 2147483648 to 4294967295 do not fit a signed 32-bit
  // integer.
  return InternalInt64ToUInt32(ValueOf(info).AsInt64(), info.Dest, info.IgnoreConvertErrors);
}

TConvertStatus TDataConverters::VariantToInt64(TConvertInfo& info) {
  WriteValue<Int64>(info.Dest, ValueOf(info).AsInt64());
  return csSuccess;
}

TConvertStatus TDataConverters::VariantToUInt64(TConvertInfo& info) {
  // Uses the unsigned accessor because values above 9223372036854775807 have no Int64 form.
  WriteValue<UInt64>(info.Dest, ValueOf(info).AsUInt64());
  return csSuccess;
}

// ---- Variant: reals and decimals ----

// Beyond the dtSingle range (+-3.4e38) csValueOutOfRange, as the floating-point sources.
TConvertStatus TDataConverters::VariantToSingle(TConvertInfo& info) {
  // Borrows the Extended converter, so the range rule and the handling of IgnoreConvertErrors are
  // the same as for a dtExtended source.
  return ThroughExtended(info, ValueOf(info).AsDouble(), ExtendedToSingle);
}

TConvertStatus TDataConverters::VariantToFloat(TConvertInfo& info) {
  WriteValue<Double>(info.Dest, ValueOf(info).AsDouble());
  return csSuccess;
}

TConvertStatus TDataConverters::VariantToExtended(TConvertInfo& info) {
  // The variant is read as a Double, so the wider destination gains no digits.
  WriteExtended(info.Dest, ValueOf(info).AsDouble());
  return csSuccess;
}

TConvertStatus TDataConverters::VariantToBCD(TConvertInfo& info) {
  // This step takes the number as an argument, so the detour through a stored Extended is not
  // needed.
  return InternalExtendedToBCD(ValueOf(info).AsDouble(), info.Dest, info.DestLen, info.DestScale,
                               info.IgnoreConvertErrors);
}

TConvertStatus TDataConverters::VariantToFMTBCD(TConvertInfo& info) {
  return ThroughExtended(info, ValueOf(info).AsDouble(), ExtendedToFMTBCD);
}

// A value that is no Boolean (Null, text other than the Boolean names) gives
// csInvalidBooleanValue: nothing written, or false with errors ignored.
TConvertStatus TDataConverters::VariantToBool(TConvertInfo& info) {
  // Stays false when the conversion throws, which is the value stored with errors ignored.
  bool value = false;
  TConvertStatus status = csSuccess;
  try {
    value = ValueOf(info).AsBoolean();
  } catch (const EVariantError&) {
    status = csInvalidBooleanValue;
  }
  if (status == csSuccess || info.IgnoreConvertErrors) WriteBool(info, value);
  return status;
}

// ---- Variant: dates and times ----

TConvertStatus TDataConverters::VariantToDate(TConvertInfo& info) {
  TTimeStamp ts;
  TConvertStatus status = SplitValue(info, ts);
  // A date has no room for the time of day: noon gives Time 43200000 and so csDataTruncated. The
  // success test comes first so that an invalid value keeps its own status.
  if (status == csSuccess && ts.Time != 0) status = csDataTruncated;
  return WriteChecked(info, status, ts.Date);
}

TConvertStatus TDataConverters::VariantToTime(TConvertInfo& info) {
  TTimeStamp ts;
  TConvertStatus status = SplitValue(info, ts);
  // A date-time of 0.5 splits into the day DateDelta and 43200000 ms, so that day counts as no
  // date, as does day 0. A value of 1.5 falls on DateDelta + 1 and loses its day, hence
  // csDataTruncated.
  if (status == csSuccess && ts.Date != 0 && ts.Date != DateDelta) status = csDataTruncated;
  return WriteChecked(info, status, ts.Time);
}

TConvertStatus TDataConverters::VariantToDateTime(TConvertInfo& info) {
  TTimeStamp ts;
  const TConvertStatus status = SplitValue(info, ts);
  // Day and milliseconds are joined again, so nothing is dropped and the status is that of the
  // split.
  return WriteChecked(info, status, MSecsOf(ts));
}

TConvertStatus TDataConverters::VariantToSQLTimeStamp(TConvertInfo& info) {
  TSQLTimeStamp ts;
  const TConvertStatus status = SQLTimeStampOfValue(info, ts);
  return WriteChecked(info, status, ts);
}

TConvertStatus TDataConverters::VariantToSQLTimeStampOffset(TConvertInfo& info) {
  TSQLTimeStamp ts;
  const TConvertStatus status = SQLTimeStampOfValue(info, ts);
  TSQLTimeStampOffset value;
  // A variant date carries no offset, so the local timestamp is formed first and turned into the
  // offset form here. This also runs after a failure, when ts holds the zero date-time.
  InternalSQLTimeStampToSQLTimeStampOffset(ts, value);
  return WriteChecked(info, status, value);
}

// ---- Variant: texts ----

// The value's text (empty for Null and Empty) from SourceOffset.
TConvertStatus TDataConverters::VariantToAStr(TConvertInfo& info) {
  // The flag chooses the storage form: false for characters in the record, true for a string-heap
  // buffer, as in the Ext variant below.
  return WriteAnsiText(info, VarToStr(ValueOf(info)), false, info.SourceOffset);
}
TConvertStatus TDataConverters::VariantToExtAStr(TConvertInfo& info) {
  return WriteAnsiText(info, VarToStr(ValueOf(info)), true, info.SourceOffset);
}
TConvertStatus TDataConverters::VariantToWStr(TConvertInfo& info) {
  return WriteWideText(info, VarToStr(ValueOf(info)), false, info.SourceOffset);
}
TConvertStatus TDataConverters::VariantToExtWStr(TConvertInfo& info) {
  return WriteWideText(info, VarToStr(ValueOf(info)), true, info.SourceOffset);
}

// ---- Variant: bytes ----

TConvertStatus TDataConverters::VariantToBytes(TConvertInfo& info) { return VariantToRawBytes(info, CopyInRecordBytes); }
TConvertStatus TDataConverters::VariantToVarBytes(TConvertInfo& info) {
  return VariantToRawBytes(info, CopyInRecordVarBytes);
}
// The heap writers already have the signature of TByteWriter and are passed directly, without an
// adapter as for the in-record forms.
TConvertStatus TDataConverters::VariantToExtBytes(TConvertInfo& info) {
  return VariantToRawBytes(info, InternalCopyToExtBytes);
}
TConvertStatus TDataConverters::VariantToExtVarBytes(TConvertInfo& info) {
  return VariantToRawBytes(info, InternalCopyToExtVarBytes);
}
TConvertStatus TDataConverters::VariantToBlob(TConvertInfo& info) { return VariantToRawBytes(info, CopyBlob); }

// ---- GUID ----

TConvertStatus TDataConverters::GuidToAStr(TConvertInfo& info) {
  // A GUID is stored as 8-bit text, so this is a plain text copy. A negative SourceLen is replaced
  // by the measured length, and DestLen goes in as the capacity and comes back as the end
  // position.
  return InternalWritePAChar(info.Source, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen,
                             info.IgnoreConvertErrors);
}

TConvertStatus TDataConverters::GuidToExtAStr(TConvertInfo& info) {
  return InternalWriteExtPAChar(info.StringHeap, info.Source, info.SourceOffset, info.SourceLen, info.Dest,
                                info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
}

namespace {

// The first SourceLen characters of the stored text (up to the terminator when negative).
String GuidText(const TConvertInfo& info) {
  const auto* chars = static_cast<const char*>(info.Source);
  // With a negative length the text must be zero-terminated; otherwise exactly SourceLen
  // characters are read and no terminator is needed.
  const std::size_t length = info.SourceLen < 0 ? std::strlen(chars) : static_cast<std::size_t>(info.SourceLen);
  return String(std::string(chars, length));
}

}  // namespace

// The stored text is 8-bit, so it is first made a String and then written as wide characters.
TConvertStatus TDataConverters::GuidToWStr(TConvertInfo& info) { return WriteWStr(info, GuidText(info)); }
TConvertStatus TDataConverters::GuidToExtWStr(TConvertInfo& info) { return WriteExtWStr(info, GuidText(info)); }

TConvertStatus TDataConverters::GuidToBytes(TConvertInfo& info) {
  const TConvertStatus status =
      InternalGuidToBytes(info.Source, info.SourceLen, info.Dest, info.DestLen, info.IgnoreConvertErrors);
  // Set after the call, which takes SourceLen as the length of the text; the caller then sees the
  // binary size.
  info.SourceLen = kGuidSize;
  return status;
}

// The prefix holds the count of bytes written: 16, the zero-filled room of a short destination
// with errors ignored, or 0 when nothing was written.
TConvertStatus TDataConverters::GuidToVarBytes(TConvertInfo& info) {
  // The data starts behind the 16-bit length word, and DestLen counts the room for data alone.
  auto* data = static_cast<Byte*>(info.Dest) + 2;
  const TConvertStatus status =
      InternalGuidToBytes(info.Source, info.SourceLen, data, info.DestLen, info.IgnoreConvertErrors);
  Integer written = 0;
  if (status == csSuccess) {
    written = kGuidSize;
  } else if (info.IgnoreConvertErrors) {
    // With errors ignored, a capacity of 10 reports 10 bytes and a negative one 0; another
    // failure, such as text that is no GUID, counts the full 16.
    written = status == csBinaryTruncated ? std::max(info.DestLen, Integer{0}) : kGuidSize;
  }
  info.SourceLen = written;
  // The length word is written on failure too, so a refused conversion leaves a value of length 0
  // and not an old length.
  Marshal::WriteInt16(info.Dest, static_cast<SmallInt>(written));
  return status;
}

// The heap forms share GuidToExtForm and differ in the writer: this one stores the bare bytes, the
// next one puts a length word before them.
TConvertStatus TDataConverters::GuidToExtBytes(TConvertInfo& info) { return GuidToExtForm(info, InternalCopyToExtBytes); }
TConvertStatus TDataConverters::GuidToExtVarBytes(TConvertInfo& info) {
  return GuidToExtForm(info, InternalCopyToExtVarBytes);
}
