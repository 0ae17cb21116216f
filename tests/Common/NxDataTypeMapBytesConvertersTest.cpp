#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "ConverterCall.h"
#include "ConverterSlots.h"
#include "NxDataTypeMap.h"
#include "PlExceptions.h"

namespace {

using TDC = TDataConverters;
using TConverter = TConvertStatus (*)(TConvertInfo&);
using namespace std::string_literals;

enum TForm { fBytes, fVarBytes, fExtBytes, fExtVarBytes };
constexpr TForm kForms[] = {fBytes, fVarBytes, fExtBytes, fExtVarBytes};
constexpr const char* kFormNames[] = {"Bytes", "VarBytes", "ExtBytes", "ExtVarBytes"};
bool HasLengthWord(TForm form) { return form == fVarBytes || form == fExtVarBytes; }

// The converters of one destination, by source form.
using TFamily = std::array<TConverter, 4>;
#define BYTES_FAMILY(Dest) \
  TFamily { &TDC::BytesTo##Dest, &TDC::VarBytesTo##Dest, &TDC::ExtBytesTo##Dest, &TDC::ExtVarBytesTo##Dest }

// One byte array value stored in one of the four forms, as the source of a converter call.
// The length-word forms get a SourceLen that is no length, to show that they do not read it.
struct TBytesValue {
  TBytesValue(TForm form, const std::string& bytes) : Form(form) {
    std::string stored = bytes;
    if (HasLengthWord(form)) {
      Byte word[2];
      Marshal::WriteInt16(word, static_cast<SmallInt>(bytes.length()));
      stored.insert(0, reinterpret_cast<const char*>(word), 2);
    }
    if (form == fExtBytes || form == fExtVarBytes) {
      Ext.Store(stored.data(), static_cast<Integer>(stored.length()));
    } else {
      Storage = stored;
    }
    Length = HasLengthWord(form) ? -7 : static_cast<Integer>(bytes.length());
  }
  TBytesValue(const TBytesValue&) = delete;
  TBytesValue& operator=(const TBytesValue&) = delete;

  void Into(TConvertInfo& info) {
    info.Source = (Form == fExtBytes || Form == fExtVarBytes) ? static_cast<Pointer>(Ext.Slot) : Storage.data();
    info.SourceLen = Length;
  }

  TForm Form;
  std::string Storage;
  TExtSlot Ext;
  Integer Length;
};

// ---- Fixed-size destinations ----

TEST(TBytesConverters, FixedSizeDestinationsNeedTheExactLength) {
  const struct {
    TFamily Family;
    Integer Size;
  } families[] = {
      {BYTES_FAMILY(Int8), 1},   {BYTES_FAMILY(UInt8), 1},    {BYTES_FAMILY(Int16), 2},  {BYTES_FAMILY(UInt16), 2},
      {BYTES_FAMILY(Int32), 4},  {BYTES_FAMILY(UInt32), 4},   {BYTES_FAMILY(Int64), 8},  {BYTES_FAMILY(UInt64), 8},
      {BYTES_FAMILY(Single), 4}, {BYTES_FAMILY(Float), 8},    {BYTES_FAMILY(Extended), 16},
      {BYTES_FAMILY(BCD), 8},    {BYTES_FAMILY(FMTBCD), 34},
  };
  for (const auto& family : families) {
    const Integer n = family.Size;
    for (const TForm form : kForms) {
      for (const Integer length : {n, n - 1, n + 1, 0}) {
        for (const bool ignore : {false, true}) {
          SCOPED_TRACE(testing::Message() << kFormNames[form] << " size " << n << " length " << length << " ignore "
                                          << ignore);
          TBytesValue value(form, Pattern(length));
          TConverterCall call(0, 0, ignore);
          value.Into(call.Info);
          const bool exact = length == n;
          EXPECT_EQ(family.Family[form](call.Info), exact ? csSuccess : csInvalidBinaryValue);
          const Integer written = exact || ignore ? std::min(length, n) : 0;
          EXPECT_EQ(call.Text(written), Pattern(written));
          EXPECT_TRUE(std::all_of(call.Dest + written, call.Dest + n + 2, [](Byte b) { return b == kUntouched; }));
        }
      }
    }
  }
}

TEST(TBytesConverters, BoolIsWrittenInEveryCase) {
  const struct {
    std::string Bytes;
    bool Ignore;
    TConvertStatus Status;
    bool Value;
  } cases[] = {
      {"\0\0"s, false, csSuccess, false}, {"\0\x01"s, false, csSuccess, true},
      {"\x01"s, true, csInvalidBinaryValue, true}, {""s, true, csInvalidBinaryValue, false},
      {"\x01"s, false, csInvalidBinaryValue, false},  // not copied, but written
      {"\0\0\x01"s, true, csInvalidBinaryValue, false},
  };
  const TFamily family = BYTES_FAMILY(Bool);
  for (const auto& c : cases) {
    for (const TForm form : kForms) {
      SCOPED_TRACE(testing::Message() << kFormNames[form] << " " << testing::PrintToString(c.Bytes));
      TBytesValue value(form, c.Bytes);
      TConverterCall call(0, 0, c.Ignore);
      value.Into(call.Info);
      EXPECT_EQ(family[form](call.Info), c.Status);
      EXPECT_EQ(call.Low(2), c.Value ? 0xFFFFu : 0u);
    }
  }
}

TEST(TBytesConverters, DatesAndTimesAreChecked) {
  const TSQLTimeStamp hour24{2000, 1, 1, 24, 0, 0, 0};
  const TSQLTimeStamp noon{2000, 1, 1, 12, 0, 0, 0};
  const TSQLTimeStamp zero{1899, 12, 30, 0, 0, 0, 0};
  const TSQLTimeStampOffset badZone{2000, 1, 1, 12, 0, 0, 0, 2, 75};
  const TSQLTimeStampOffset zoneReset{2000, 1, 1, 12, 0, 0, 0, 2, 0};
  const struct {
    const char* Name;
    TFamily Family;
    std::string Bytes;
    bool Ignore;
    TConvertStatus Status;
    std::string Stored;  // empty: the destination is untouched
  } cases[] = {
      {"date", BYTES_FAMILY(Date), BytesOf(Integer{5}), false, csSuccess, BytesOf(Integer{5})},
      {"negative date", BYTES_FAMILY(Date), BytesOf(Integer{-5}), false, csInvalidDateTimeValue, ""},
      {"negative date ignored", BYTES_FAMILY(Date), BytesOf(Integer{-5}), true, csInvalidDateTimeValue,
       BytesOf(Integer{693594})},
      {"negative time ignored", BYTES_FAMILY(Time), BytesOf(Integer{-5}), true, csInvalidDateTimeValue,
       BytesOf(Integer{0})},
      {"short time", BYTES_FAMILY(Time), "\x01\x02"s, false, csInvalidBinaryValue, ""},
      {"date-time", BYTES_FAMILY(DateTime), BytesOf(Double{1000.0}), false, csSuccess, BytesOf(Double{1000.0})},
      {"negative date-time", BYTES_FAMILY(DateTime), BytesOf(Double{-1.0}), false, csInvalidDateTimeValue, ""},
      {"negative date-time ignored", BYTES_FAMILY(DateTime), BytesOf(Double{-1.0}), true, csInvalidDateTimeValue,
       BytesOf(Double{59926521600000.0})},
      {"short date-time ignored", BYTES_FAMILY(DateTime), "\x01"s, true, csInvalidBinaryValue,
       BytesOf(Double{59926521600000.0})},
      {"timestamp", BYTES_FAMILY(SQLTimeStamp), BytesOf(noon), false, csSuccess, BytesOf(noon)},
      {"hour 24", BYTES_FAMILY(SQLTimeStamp), BytesOf(hour24), false, csInvalidSQLTimeStampValue, ""},
      {"hour 24 ignored", BYTES_FAMILY(SQLTimeStamp), BytesOf(hour24), true, csInvalidSQLTimeStampValue,
       BytesOf(zero)},
      {"short timestamp", BYTES_FAMILY(SQLTimeStamp), BytesOf(noon).substr(0, 15), false, csInvalidBinaryValue, ""},
      {"short timestamp ignored", BYTES_FAMILY(SQLTimeStamp), BytesOf(noon).substr(0, 15), true,
       csInvalidBinaryValue, BytesOf(noon)},
      {"zone minute 75 ignored", BYTES_FAMILY(SQLTimeStampOffset), BytesOf(badZone), true,
       csInvalidSQLTimeStampValue, BytesOf(zoneReset)},
  };
  for (const auto& c : cases) {
    for (const TForm form : kForms) {
      SCOPED_TRACE(testing::Message() << c.Name << " from " << kFormNames[form]);
      TBytesValue value(form, c.Bytes);
      TConverterCall call(0, 0, c.Ignore);
      value.Into(call.Info);
      EXPECT_EQ(c.Family[form](call.Info), c.Status);
      if (c.Stored.empty()) {
        EXPECT_TRUE(call.Untouched(20));
      } else {
        EXPECT_EQ(call.Text(c.Stored.length()), c.Stored);
      }
    }
  }
}

// ---- Text ----

// The text a converter stored: in the record or in the Ext slot's buffer, `count` units and
// the terminator; "<untouched>" when nothing was written.
struct TTextCall {
  TTextCall(bool ext, Integer destLen, bool ignore) : Call(destLen, 0, ignore), Ext(ext) {
    if (ext) {
      Call.Info.Dest = Slot.Slot;
      Call.Info.StringHeap = &Slot.Heap;
    }
  }
  std::string Stored(Integer unit) const {
    const Byte* text = Ext ? static_cast<const Byte*>(Slot.Buffer()) : Call.Dest;
    if (!Ext && Call.Untouched(8)) return "<untouched>";
    if (!text) return "<untouched>";
    return std::string(reinterpret_cast<const char*>(text), (Call.Info.DestLen + 1) * unit);
  }

  TConverterCall Call;
  TExtSlot Slot;
  bool Ext;
};

TEST(TBytesConverters, BytesAsAnsiText) {
  const struct {
    std::string Bytes;
    Integer SourceOffset, DestLen;
    bool Ignore;
    TConvertStatus Status;
    std::string FromBytes, FromVarBytes;
  } cases[] = {
      {"ab\0\0"s, 0, 10, false, csSuccess, "ab\0"s, "ab\0\0\0"s},
      {"hello"s, 1, 10, false, csSuccess, "ello\0"s, "ello\0"s},
      {"hello"s, 1, 3, false, csStringTruncated, "<untouched>", "<untouched>"},
      {"hello"s, 1, 3, true, csStringTruncated, "ell\0"s, "ell\0"s},
      {""s, 0, 3, false, csSuccess, "\0"s, "\0"s},
  };
  for (const auto& c : cases) {
    for (const bool ext : {false, true}) {
      const TFamily family = ext ? BYTES_FAMILY(ExtAStr) : BYTES_FAMILY(AStr);
      for (const TForm form : kForms) {
        SCOPED_TRACE(testing::Message() << kFormNames[form] << (ext ? " to ExtAStr " : " to AStr ")
                                        << testing::PrintToString(c.Bytes) << " room " << c.DestLen);
        TBytesValue value(form, c.Bytes);
        TTextCall call(ext, c.DestLen, c.Ignore);
        value.Into(call.Call.Info);
        call.Call.Info.SourceOffset = c.SourceOffset;
        EXPECT_EQ(family[form](call.Call.Info), c.Status);
        EXPECT_EQ(call.Stored(1), HasLengthWord(form) ? c.FromVarBytes : c.FromBytes);
      }
    }
  }
}

TEST(TBytesConverters, BytesAsWideText) {
  const struct {
    std::string Bytes;
    Integer DestLen;
    bool Ignore;
    TConvertStatus Status;
    std::u16string FromBytes, FromVarBytes;  // with the terminator
    Integer BytesLen, VarBytesLen;          // SourceLen afterwards: the characters
  } cases[] = {
      {"A\0B"s, 5, false, csSuccess, u"AB\0"s, u"AB\0"s, 2, 2},
      {"A\0\0\0"s, 5, false, csSuccess, u"A\0"s, u"A\0\0"s, 1, 2},
      {"A\0B\0C\0"s, 2, true, csStringTruncated, u"AB\0"s, u"AB\0"s, 3, 3},
  };
  for (const auto& c : cases) {
    for (const bool ext : {false, true}) {
      const TFamily family = ext ? BYTES_FAMILY(ExtWStr) : BYTES_FAMILY(WStr);
      for (const TForm form : kForms) {
        SCOPED_TRACE(testing::Message() << kFormNames[form] << (ext ? " to ExtWStr " : " to WStr ")
                                        << testing::PrintToString(c.Bytes));
        TBytesValue value(form, c.Bytes);
        TTextCall call(ext, c.DestLen, c.Ignore);
        value.Into(call.Call.Info);
        EXPECT_EQ(family[form](call.Call.Info), c.Status);
        const std::u16string& expected = HasLengthWord(form) ? c.FromVarBytes : c.FromBytes;
        const std::string bytes = call.Stored(2);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.length() / 2), expected);
        EXPECT_EQ(call.Call.Info.SourceLen, HasLengthWord(form) ? c.VarBytesLen : c.BytesLen);
      }
    }
  }
}

// ---- Byte arrays, blobs, variants and GUIDs ----

// A byte array destination in one of the four forms; Written() gives the value's bytes.
struct TBytesDest {
  explicit TBytesDest(TForm form) : Form(form) {
    std::memset(Record, '.', sizeof(Record));
    Ext.Store("kept", 4);
  }
  Pointer Dest() { return Form == fExtBytes || Form == fExtVarBytes ? static_cast<Pointer>(Ext.Slot) : Record; }
  std::string Written(Integer destLen) const {
    switch (Form) {
      case fBytes: return std::string(reinterpret_cast<const char*>(Record), destLen);
      case fVarBytes: return std::string(reinterpret_cast<const char*>(Record) + 2, Marshal::ReadInt16(Record));
      case fExtBytes: return Ext.Bytes(0, destLen);
      case fExtVarBytes: return Ext.Bytes(2, Marshal::ReadInt16(Ext.Buffer()));
    }
    return "";
  }
  bool Untouched() const { return Record[0] == '.' && Ext.Bytes(0, 4) == "kept"; }

  TForm Form;
  Byte Record[16];
  TExtSlot Ext;
};

TEST(TBytesConverters, ByteArraysIntoByteArrays) {
  const TFamily families[] = {BYTES_FAMILY(Bytes), BYTES_FAMILY(VarBytes), BYTES_FAMILY(ExtBytes),
                              BYTES_FAMILY(ExtVarBytes)};
  const struct {
    Integer SourceOffset, DestLen;
    bool Ignore;
    TConvertStatus Status;
    const char* Written;  // nullptr: nothing
  } cases[] = {
      {0, 10, false, csSuccess, "0123456789"},
      {2, 8, false, csSuccess, "23456789"},
      {0, 8, false, csBinaryTruncated, nullptr},
      {0, 8, true, csBinaryTruncated, "01234567"},
  };
  for (const TForm to : kForms) {
    for (const TForm from : kForms) {
      for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << kFormNames[from] << " to " << kFormNames[to] << " offset "
                                        << c.SourceOffset << " room " << c.DestLen << " ignore " << c.Ignore);
        TBytesValue value(from, "0123456789");
        TBytesDest dest(to);
        TConvertInfo info;
        value.Into(info);
        info.SourceOffset = c.SourceOffset;
        info.Dest = dest.Dest();
        info.StringHeap = &dest.Ext.Heap;
        info.DestLen = c.DestLen;
        info.IgnoreConvertErrors = c.Ignore;
        EXPECT_EQ(families[to][from](info), c.Status);
        EXPECT_EQ(info.SourceLen, 10 - c.SourceOffset);
        if (c.Written) {
          EXPECT_EQ(dest.Written(info.DestLen), c.Written);
        } else {
          EXPECT_TRUE(dest.Untouched());
        }
      }
    }
  }
}

TEST(TBytesConverters, VariantIsAByteArrayFromTheOffset) {
  const TFamily family = BYTES_FAMILY(Variant);
  for (const TForm form : kForms) {
    SCOPED_TRACE(kFormNames[form]);
    TBytesValue value(form, "abcdef");
    TVariantSlot dest;
    TConvertInfo info;
    value.Into(info);
    info.SourceOffset = 2;
    info.Dest = dest.Slot;
    EXPECT_EQ(family[form](info), csSuccess);
    EXPECT_EQ(dest.ArrayBytes(), "cdef");
    EXPECT_EQ(info.SourceLen, 4);
    info.SourceOffset = 9;  // past the end: an empty array
    value.Into(info);
    EXPECT_EQ(family[form](info), csSuccess);
    EXPECT_EQ(VarArrayHighBound(dest.Object->GetValue(), 1), -1);
    EXPECT_EQ(info.SourceLen, 0);
  }
}

TEST(TBytesConverters, BlobWrite) {
  const TFamily family = BYTES_FAMILY(Blob);
  for (const TForm form : kForms) {
    SCOPED_TRACE(kFormNames[form]);
    TBytesValue value(form, "hello");
    TBlobSlot blob;
    blob.Set("old content");
    TConvertInfo info;
    value.Into(info);
    info.Dest = blob.Slot;
    EXPECT_EQ(family[form](info), csSuccess);  // no capacity: any length
    EXPECT_EQ(blob.Content(), "hello");
    EXPECT_EQ(info.DestLen, 5);
    value.Into(info);
    info.DestLen = 3;
    EXPECT_EQ(family[form](info), csBinaryTruncated);
    EXPECT_EQ(blob.Content(), "hello");
    value.Into(info);
    info.DestLen = 3;
    info.IgnoreConvertErrors = true;
    EXPECT_EQ(family[form](info), csBinaryTruncated);
    EXPECT_EQ(blob.Content(), "hel");
  }
}

TEST(TBytesConverters, GuidTakesSixteenBytes) {
  const TFamily family = BYTES_FAMILY(Guid);
  std::string bytes;
  for (char i = 0; i < 16; ++i) bytes.push_back(i);
  for (const TForm form : kForms) {
    SCOPED_TRACE(kFormNames[form]);
    {
      TBytesValue value(form, bytes);
      TConverterCall call(38, 0, false);
      value.Into(call.Info);
      EXPECT_EQ(family[form](call.Info), csSuccess);
      EXPECT_EQ(call.Text(39), "{00010203-0405-0607-0809-0A0B0C0D0E0F}"s + '\0');
    }
    for (const bool ignore : {false, true}) {
      TBytesValue value(form, bytes.substr(0, 15));
      TConverterCall call(38, 0, ignore);
      value.Into(call.Info);
      EXPECT_EQ(family[form](call.Info), csInvalidGUIDValue);
      if (ignore) {
        EXPECT_EQ(call.Text(38), "{00000000-0000-0000-0000-000000000000}");
      } else {
        EXPECT_TRUE(call.Untouched(39));
      }
    }
  }
}

TEST(TBytesConverters, ExtSourcesNeedABuffer) {
  Byte slot[8] = {};
  TConverterCall call(0, 0, false);
  call.Info.Source = slot;
  EXPECT_THROW(TDC::ExtVarBytesToInt32(call.Info), EAssertionFailed);
  call.Info.SourceLen = 4;
  EXPECT_THROW(TDC::ExtBytesToInt32(call.Info), EAssertionFailed);
  // An empty ExtBytes value may have none.
  call.Info.SourceLen = 0;
  call.Info.DestLen = 4;
  EXPECT_EQ(TDC::ExtBytesToAStr(call.Info), csSuccess);
  EXPECT_EQ(call.Dest[0], 0);
}

}  // namespace
