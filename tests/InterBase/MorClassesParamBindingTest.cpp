// Parameter values in the client's binary forms, as the command writes them into bind slots:
// the bytes of every type, the entry's length and scale, text that never runs past its slot,
// and the types bound elsewhere. No server is needed.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ExceptionMessage.h"
#include "MorClasses.h"
#include "MorClassesSteps.h"
#include "MorDataTypeMap.h"
#include "ParsingCommand.h"
#include "PlBcd.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"

namespace {

// The command with the connection's facts given by the test.
class TBindingCommand : public TParsingCommand {
public:
  // The base class's context is filled in directly, so ConvertParamValue can run with no
  // connection behind it.
  explicit TBindingCommand(const TParamBindContext& context) { FBindContext = context; }
};

// The client version is fixed at 3.0 for every context. With `fb4` true this describes a Firebird
// 4 server reached through an older client, which is what the refusals of INT128, DECFLOAT and
// zoned types in RefusedValues rest on.
TParamBindContext Context(bool unicode, Integer charLength, bool fb4, Integer dialect) {
  TParamBindContext context;
  context.UseUnicode = unicode;
  context.CharLength = charLength;
  context.IsFB4Server = fb4;
  context.DBSQLDialect = dialect;
  context.ClientVersion = mor_classes::ClientVersionOf(3, 0);
  return context;
}

// These four differ from one another in one respect each, so a changed result points to its cause.
// `charLength` is the number of bytes a character may take: an output VARCHAR of size 10 is
// declared as 10 bytes with 1 and as 40 with 4.
const TParamBindContext kPlain = Context(false, 1, false, 3);
const TParamBindContext kUnicode = Context(true, 4, false, 3);
const TParamBindContext kFB4 = Context(false, 1, true, 3);
const TParamBindContext kDialect1 = Context(false, 1, false, 1);

// T has to be the type stored in the slot, not the type of the parameter: a Byte of 200 is
// expected as Raw<SmallInt>(200), two bytes. The bytes come in the machine's own order.
template <class T> std::vector<Byte> Raw(T value) {
  std::vector<Byte> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

// `a` is taken by value and extended, so the caller's vector stays as it was. The timestamp cases
// use it to put the day number before the time of day.
std::vector<Byte> Concat(std::vector<Byte> a, const std::vector<Byte>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The terminating zero is left out, because a slot's text is measured by the entry's length. A
// literal with an embedded zero would end there.
std::vector<Byte> Text(const char* s) { return std::vector<Byte>(s, s + std::strlen(s)); }

// The checks for an untouched slot look at a single byte, so a test value must not put 0x5A at
// that place, or a stray write would go unnoticed.
constexpr Byte kFill = 0x5A;

// One parameter bound to one entry, with two slots filled with kFill: what a conversion writes
// must stay inside slot 0.
struct TBound {
  // The order matters. The entry must exist before the buffer is allocated against it, and type,
  // value and size must be set before that too, since they decide how large a slot is. An explicit
  // size comes after the value because the value brings its own: "abcdefgh" with size 3 gets the
  // 7-byte slot of a size 3 parameter. The fill comes last, over both slots.
  TBound(const TParamBindContext& context, Word dataType, TParamDirection direction, const Variant& value,
         Integer size = -1, Word subType = 0)
      : Command(context), Area(context.UseUnicode, vtGDS) {
    Area.AllocSQLDA(1);
    Param.SetName(u"P");
    Param.SetDataType(dataType);
    Param.SetSubDataType(subType);
    Param.SetParamType(direction);
    Param.SetValue(value);
    if (size >= 0) Param.SetSize(size);
    Param.AllocBindBuffer(2, Entry(), context);
    std::memset(Param.GetBindBuffer(), kFill, std::size_t(2 * Param.GetBindBufferSize()));
  }
  TSQLVARAccessor* Entry() const { return Area.GetSQLVars(0); }
  Byte* Slot() { return static_cast<Byte*>(Param.GetInternalValuePtr(0)); }
  // Returns the address the entry is to send from: the slot for most values, the buffer of a zoned
  // value object, or nullptr for a null object as input.
  void* Convert() { return Command.ConvertParamValue(&Param, Param.GetValue(), Slot(), Entry()); }
  // GetBindBufferSize is the size of one slot, so this is the first byte of slot 1. A write
  // running on past slot 0 hits it first, which is why one byte is enough.
  bool NextSlotUntouched() { return Slot()[Param.GetBindBufferSize()] == kFill; }
  // `n` may not exceed the two slots allocated, as nothing here checks it.
  std::vector<Byte> Written(std::size_t n) { return std::vector<Byte>(Slot(), Slot() + n); }

  TBindingCommand Command;
  TSQLDA Area;
  TMorParamDesc Param;
};

struct TValueCase {
  const char* Name;
  TParamBindContext Ctx;
  Word DataType;
  Variant Value;
  // Also sets how much is compared: only this many bytes from the start of the slot. For empty
  // text nothing is compared and SqlLen alone carries the check.
  std::vector<Byte> Bytes;
  Integer SqlLen = -1;  // -1: not checked
  Integer SqlScale = 0;
  Integer Size = -1;  // -1: as the value gives it
};

TEST(MorParamBinding, ValuesInTheClientsForms) {
  // The half day tests both parts: as a time, noon is 43200 s * 10000 = 432000000, and a dialect 1
  // date keeps that time next to its day number 60369, counted from 17 November 1858.
  const TDateTime leapNoon = EncodeDate(2024, 2, 29) + 0.5;
  // The 250 ms add 2500 ten-thousandths of a second to noon: 432000000 + 2500 = 432002500.
  const TSQLTimeStamp stamp{2024, 2, 29, 12, 0, 0, 250};
  TFormatSettings saved = FormatSettings;
  // Unsigned integers go in the next wider signed form, so 65535 takes four bytes and 4000000000
  // takes eight. Currency is a 64-bit count of ten-thousandths, 12.34 becoming 123400. An FMTBCD
  // value becomes its digits as an integer with the negated scale in the entry: 12.345 is 12345
  // with -3. The 25-digit value does not fit 64 bits and goes as 26 characters of text. A time in
  // dialect 1 without a day gets 15018, the day number of TDateTime zero. Varying bytes start with
  // a two-byte count that the entry's length leaves out.
  const TValueCase cases[] = {
      {"int8", kPlain, dtInt8, ShortInt(-5), Raw<SmallInt>(-5)},
      {"int16", kPlain, dtInt16, SmallInt(-2), Raw<SmallInt>(-2)},
      {"uint8", kPlain, dtUInt8, Byte(200), Raw<SmallInt>(200)},
      {"int32", kPlain, dtInt32, -123456, Raw<Integer>(-123456)},
      {"uint16", kPlain, dtUInt16, Word(65535), Raw<Integer>(65535)},
      {"int64", kPlain, dtInt64, Int64(1) << 40, Raw<Int64>(Int64(1) << 40)},
      {"uint32", kPlain, dtUInt32, LongWord(4000000000u), Raw<Int64>(4000000000)},
      {"single", kPlain, dtSingle, Single(1.5f), Raw<Single>(1.5f)},
      {"double", kPlain, dtFloat, 0.1, Raw<Double>(0.1)},
      {"currency", kPlain, dtCurrency, Currency(12.34), Raw<Int64>(123400)},
      {"bcd as currency", kPlain, dtBCD, u"-0.0001", Raw<Int64>(-1)},
      {"fmtbcd", kPlain, dtFMTBCD, VarFMTBcdCreate(StrToBcd(u"12.345")), Raw<Int64>(12345), -1, -3},
      {"fmtbcd below one", kPlain, dtFMTBCD, VarFMTBcdCreate(StrToBcd(u"-0.05")), Raw<Int64>(-5), -1, -2},
      {"fmtbcd on fb4 short", kFB4, dtFMTBCD, VarFMTBcdCreate(StrToBcd(u"12.345")), Raw<Int64>(12345), -1, -3},
      {"fmtbcd on fb4 wide", kFB4, dtFMTBCD, VarFMTBcdCreate(StrToBcd(u"1234567890123456789012.345")),
       Text("1234567890123456789012.345"), 26},
      {"date", kPlain, dtDate, VarFromDateTime(EncodeDate(2024, 2, 29)), Raw<Integer>(60369)},
      {"date in dialect 1", kDialect1, dtDate, VarFromDateTime(leapNoon),
       Concat(Raw<Integer>(60369), Raw<Cardinal>(432000000))},
      {"time", kPlain, dtTime, VarFromDateTime(leapNoon), Raw<Cardinal>(432000000)},
      {"time text", kPlain, dtTime, u"12:00:00", Raw<Cardinal>(432000000)},
      {"time in dialect 1", kDialect1, dtTime, VarFromDateTime(0.5), Concat(Raw<Integer>(15018), Raw<Cardinal>(432000000))},
      {"datetime", kPlain, dtDateTime, VarFromDateTime(leapNoon), Concat(Raw<Integer>(60369), Raw<Cardinal>(432000000))},
      {"sql timestamp", kPlain, dtSQLTimeStamp, VarSQLTimeStampCreate(stamp),
       Concat(Raw<Integer>(60369), Raw<Cardinal>(432002500))},
      {"true", kPlain, dtBoolean, true, {1, 0}},
      {"false", kPlain, dtBoolean, false, {0, 0}},
      {"8-bit text", kPlain, dtString, u"abc", Text("abc"), 3},
      {"8-bit text, unicode", kUnicode, dtString, u"\u00C4\u00D6", Text("\xC3\x84\xC3\x96"), 4},
      {"fixed 8-bit text", kPlain, dtReserved5, u"ab ", Text("ab "), 3},
      {"wide text, unicode", kUnicode, dtWideString, u"\U0001F600x", Text("\xF0\x9F\x98\x80x"), 5},
      {"fixed wide text", kPlain, dtReserved6, u"\u20AC", Text("\xE2\x82\xAC"), 3},
      {"empty text", kPlain, dtString, u"", {}, 0},
      {"fixed bytes", kPlain, dtBytes, VarArrayFromBytes(TBytes{1, 2, 3}), {1, 2, 3}, 3},
      {"fixed bytes cut to the size", kPlain, dtBytes, VarArrayFromBytes(TBytes{1, 2, 3}), {1, 2}, 2, 0, 2},
      {"varying bytes", kPlain, dtVarBytes, VarArrayFromBytes(TBytes{7, 8, 9}), {3, 0, 7, 8, 9}, 3},
      {"empty bytes", kPlain, dtVarBytes, VarArrayFromBytes(TBytes{}), {0, 0}, 0},
  };
  for (const TValueCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBound b(c.Ctx, c.DataType, pdInput, c.Value, c.Size);
    // A fresh entry has length 0, which is also the right answer for empty text and empty bytes.
    // The odd starting value shows that the conversion really stored a length.
    b.Entry()->SetSqlLen(999);
    // The text of a wide decimal has "." whatever the local separator.
    if (c.DataType == dtFMTBCD) FormatSettings.DecimalSeparator = u',';
    void* data = b.Convert();
    // FormatSettings is global, so it is put back before the next case converts anything.
    FormatSettings = saved;
    EXPECT_EQ(data, b.Slot());
    EXPECT_EQ(b.Written(c.Bytes.size()), c.Bytes);
    EXPECT_TRUE(b.NextSlotUntouched());
    if (c.SqlLen >= 0) {
      EXPECT_EQ(b.Entry()->GetSqlLen(), c.SqlLen);
    }
    // Compared in every case, unlike the length: a value that is not a scaled decimal must leave
    // the scale at 0.
    EXPECT_EQ(b.Entry()->GetSqlScale(), c.SqlScale);
  }
}

TEST(MorParamBinding, GuidGoesInBinary) {
  // The bytes stand in the order in which the text is written, 00 11 22 33 first. A GUID record
  // copied from memory on a little-endian machine would start with 33 22 11 00.
  const std::vector<Byte> bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  struct Case {
    Word DataType;
    Word SubType;
    TParamDirection Direction;
    const char16_t* Text;
  };
  const Case cases[] = {
      {dtGuid, 0, pdInput, u"{00112233-4455-6677-8899-AABBCCDDEEFF}"},
      {dtGuid, 0, pdUnknown, u"00112233-4455-6677-8899-aabbccddeeff"},
      {dtGuid, 0, pdInputOutput, u"00112233445566778899AABBCCDDEEFF"},
      {dtBytes, dtGuid, pdInput, u"{00112233-4455-6677-8899-AABBCCDDEEFF}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    // Described as CHAR(16) OCTETS: 16 bytes.
    const bool described = c.DataType == dtBytes || c.Direction == pdInputOutput;
    // The context allows four bytes a character, yet the length expected below is 16: a GUID sent
    // in binary is not multiplied as text is.
    TBound b(kUnicode, c.DataType, c.Direction, c.Text, described ? 16 : -1, c.SubType);
    EXPECT_EQ(b.Convert(), b.Slot());
    EXPECT_EQ(b.Written(16), bytes);
    EXPECT_EQ(b.Entry()->GetSqlLen(), 16);
    EXPECT_TRUE(b.NextSlotUntouched());
  }

  // One text is too short, one has 34 characters and ends in a non-hex digit, one is empty. Empty
  // text is an error here and does not turn into NULL.
  for (const char16_t* bad : {u"{00112233}", u"0011223344556677889900AABBCCDDEEFX", u""}) {
    TBound b(kPlain, dtGuid, pdInput, bad);
    EXPECT_EQ(MessageOf([&] { b.Convert(); }), u"'" + String(bad) + u"' is not a valid GUID value");
    EXPECT_EQ(b.Slot()[0], kFill);
  }

  // A GUID sub type on a byte slot of 4 bytes: refused, nothing written past the slot.
  TBound small(kPlain, dtBytes, pdInput, u"{00112233-4455-6677-8899-AABBCCDDEEFF}", 4, dtGuid);
  // The slot has 6 bytes, the size of 4 plus 2, and the check against it has to come before the
  // copy, as the untouched first byte shows.
  EXPECT_EQ(MessageOf([&] { small.Convert(); }),
            u"The value of parameter P is 16 bytes long, more than its bind slot of 6 bytes holds");
  EXPECT_EQ(small.Slot()[0], kFill);
  EXPECT_TRUE(small.NextSlotUntouched());
}

TEST(MorParamBinding, TextNeverRunsPastItsSlot) {
  struct Case {
    const char* Name;
    TParamBindContext Ctx;
    Word DataType;
    const char16_t* Value;
    Integer Size;  // set after the value
    bool CutOff;
    const char* Written;  // nullptr: refused
  };
  const Case cases[] = {
      // An 8-bit slot holds the size + 4 bytes.
      {"8-bit, fits the slot", kPlain, dtString, u"abcdefg", 3, false, "abcdefg"},
      {"8-bit, longer than the slot", kPlain, dtString, u"abcdefgh", 3, false, nullptr},
      {"8-bit, cut", kPlain, dtString, u"abcdefgh", 3, true, "abc"},
      {"8-bit, cut at a whole character", kPlain, dtReserved5, u"ab\u00E9", 3, true, "ab"},
      {"8-bit on unicode, longer than the slot", kUnicode, dtString, u"abcdefghijklmnopq", 3, false, nullptr},
      // A wide slot on a non-Unicode connection holds 4 bytes a unit + 4; the cut counts units.
      {"wide, cut to units", kPlain, dtWideString, u"\u00E9\u00E9\u00E9\u00E9", 2, true, "\xC3\xA9\xC3\xA9"},
      {"wide, cut before a pair", kUnicode, dtWideString, u"a\U0001F600b", 2, true, "a"},
      {"wide, longer than the slot", kUnicode, dtReserved6, u"\u20AC\u20AC\u20AC\u20AC\u20AC\u20AC", 1, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A global switch: on, text is shortened to the parameter's size; off, text too long for its
    // slot raises an error. Each case sets it before converting.
    CutOffParams = c.CutOff;
    TBound b(c.Ctx, c.DataType, pdInput, c.Value, c.Size);
    if (c.Written == nullptr) {
      // Only part of the message is compared, since the rest carries the byte counts of the case.
      EXPECT_NE(MessageOf([&] { b.Convert(); }).find(u"more than its bind slot"), String::npos);
      EXPECT_EQ(b.Slot()[0], kFill);
    } else {
      b.Convert();
      EXPECT_EQ(b.Written(std::strlen(c.Written)), Text(c.Written));
      EXPECT_EQ(b.Entry()->GetSqlLen(), std::strlen(c.Written));
    }
    EXPECT_TRUE(b.NextSlotUntouched());
  }
  // Put back so that tests run afterwards get refusals again and not silently shortened text.
  CutOffParams = false;
}

TEST(MorParamBinding, OutputParametersDeclareWhatTheyReceive) {
  struct Case {
    const char* Name;
    TParamBindContext Ctx;
    Word DataType;
    TParamDirection Direction;
    Integer Size;
    Integer SqlLen;
  };
  // Text is declared in bytes: 10 characters become 40 on Unicode. An output GUID is multiplied in
  // the same way, 16 * 4 = 64, unlike one sent as input. The integer has no length of its own to
  // declare and keeps the 77 set below.
  const Case cases[] = {
      {"varchar on unicode", kUnicode, dtString, pdOutput, 10, 40},
      {"wide text", kPlain, dtWideString, pdResult, 10, 10},
      {"guid on unicode", kUnicode, dtGuid, pdOutput, 16, 64},
      {"bytes", kPlain, dtVarBytes, pdOutput, 8, 8},
      {"integer keeps the entry", kPlain, dtInt32, pdOutput, 0, 77},
      {"fmtbcd on fb4", kFB4, dtFMTBCD, pdOutput, 0, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBound b(c.Ctx, c.DataType, c.Direction, Variant(), c.Size);
    b.Entry()->SetSqlLen(77);
    EXPECT_EQ(b.Convert(), b.Slot());
    EXPECT_EQ(b.Entry()->GetSqlLen(), c.SqlLen);
    // Nothing is written into the slot of an output parameter; it only has to be there for the
    // value to arrive in.
    EXPECT_EQ(b.Slot()[0], kFill);
  }

  // A decimal without a scale takes the entry's; one with a scale gives it to the entry.
  TBound described(kPlain, dtFMTBCD, pdOutput, Variant());
  described.Entry()->SetSqlScale(-2);
  described.Convert();
  // The two sides use opposite signs: -2 in the entry is a scale of 2 in the parameter, and 4 in
  // the parameter becomes -4 in the entry.
  EXPECT_EQ(described.Param.GetScale(), 2);
  EXPECT_EQ(described.Param.GetPrecision(), 0);  // the standard layout has no precision
  TBound scaled(kPlain, dtFMTBCD, pdOutput, Variant());
  scaled.Param.SetScale(4);
  scaled.Convert();
  EXPECT_EQ(scaled.Entry()->GetSqlScale(), -4);
}

// A zoned parameter holding a value object sends the object's buffer, never the slot; a null
// object is a NULL input; an object of the other kind would be read past its buffer, so it is
// refused.
TEST(MorParamBinding, ZonedValueObjects) {
  struct Case {
    const char* Name;
    Word ParamType;
    TParamDirection Direction;
    Word ObjectType;
    bool HasValue;
    const char* Result;  // "object", "slot", "nil" or "refused"
  };
  // What has to agree is the kind, time or timestamp. Plain and extended forms may be mixed,
  // because the object's own buffer is sent.
  const Case cases[] = {
      {"timestamp", dtTimeStampTZ, pdInput, dtTimeStampTZ, true, "object"},
      {"extended object, plain parameter", dtTimeStampTZ, pdInput, dtTimeStampTZEx, true, "object"},
      {"time", dtTimeTZ, pdUnknown, dtTimeTZEx, true, "object"},
      {"null input", dtTimeStampTZ, pdInput, dtTimeStampTZ, false, "nil"},
      {"null output", dtTimeStampTZ, pdOutput, dtTimeStampTZ, false, "slot"},
      {"time object, timestamp parameter", dtTimeStampTZ, pdInput, dtTimeTZ, true, "refused"},
      {"timestamp object, time parameter", dtTimeTZEx, pdInput, dtTimeStampTZ, true, "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* object = new TMorTimeStampTZ(nullptr, c.ObjectType);
    // The object counts as null until it has a buffer.
    if (c.HasValue) object->AllocBuffer();
    TBound b(kFB4, c.ParamType, c.Direction, object->ToVariant());
    // From here on the object lives only through the reference in the parameter's value, so
    // `object` may be used below just as long as `b` exists.
    object->Release();  // the parameter holds it
    EXPECT_EQ(b.Param.GetItemNull(0), !c.HasValue);
    const std::string result = c.Result;
    if (result == "refused") {
      EXPECT_EQ(MessageOf([&] { b.Convert(); }),
                u"Parameter P: a TIME WITH TIME ZONE value cannot be bound as a TIMESTAMP WITH TIME ZONE, nor the "
                u"other way round");
      continue;
    }
    // A null object gives nullptr only for an input. An output parameter still needs an address to
    // receive its value, so it falls back to the slot.
    void* const expected = result == "object" ? object->GetTZValue() : result == "slot" ? b.Slot() : nullptr;
    EXPECT_EQ(b.Convert(), expected);
    EXPECT_EQ(b.Slot()[0], kFill);
  }
}

// The same types with direction pdOutput leave the slot at its fill; here the value and the text's
// own length must be written as for an input.
TEST(MorParamBinding, InputOutputParametersSendTheirValue) {
  TBound number(kPlain, dtInt32, pdInputOutput, 42);
  number.Convert();
  EXPECT_EQ(number.Written(4), Raw<Integer>(42));
  TBound text(kPlain, dtString, pdInputOutput, u"xy");
  text.Convert();
  EXPECT_EQ(text.Written(2), Text("xy"));
  EXPECT_EQ(text.Entry()->GetSqlLen(), 2);
}

TEST(MorParamBinding, RefusedValues) {
  struct Case {
    const char* Name;
    TParamBindContext Ctx;
    Word DataType;
    Word SubType;
    Integer DBType;
    Variant Value;
    const char16_t* Message;
    bool SlotUntouched = true;  // else written but not given to the entry
  };
  // The database type alone is enough for a refusal, whatever the data type, and a zoned type is
  // recognised from the data type or the sub type. 12345678901234567890 exceeds the largest Int64,
  // 9223372036854775807, and without the Firebird 4 text form there is no other way to send it.
  // 40000 is beyond the 32767 of a SMALLINT; there just the exception type is checked.
  const Case cases[] = {
      // Without a client of the Firebird 4 interface.
      {"int128", kFB4, dtFMTBCD, 0, mordtInt128, 1,
       u"INT128 is not supported: it needs the Firebird 4 interface, which this client library or build lacks"},
      {"decfloat", kFB4, dtFloat, 0, mordtDecFloat16, 1.5,
       u"DECFLOAT(16) is not supported: it needs the Firebird 4 interface, which this client library or build lacks"},
      {"decfloat34", kFB4, dtFMTBCD, 0, mordtDecFloat34, 1.5,
       u"DECFLOAT(34) is not supported: it needs the Firebird 4 interface, which this client library or build lacks"},
      {"zoned time", kFB4, dtTime, dtTimeTZ, -1, 0.5,
       u"TIME WITH TIME ZONE is not supported: it needs the Firebird 4 interface, which this client library or build "
       u"lacks"},
      {"zoned timestamp", kFB4, dtTimeStampTZEx, 0, -1, 0.5,
       u"TIMESTAMP WITH TIME ZONE is not supported: it needs the Firebird 4 interface, which this client library or "
       u"build lacks"},
      {"blob", kPlain, dtBlob, 0, -1, u"x", u"Parameter P: a BLOB value is bound from a blob object"},
      {"bytes from text", kPlain, dtBytes, 0, -1, u"abc", u"Unknown value type"},
      {"decimal beyond int64", kPlain, dtFMTBCD, 0, -1, VarFMTBcdCreate(StrToBcd(u"12345678901234567890")),
       u"'12345678901234567890' is not a valid integer value"},
      {"int16 overflow", kPlain, dtInt16, 0, -1, 40000, nullptr},
      // Its slot holds it, the entry's 16-bit length would not.
      {"text beyond an entry", kPlain, dtString, 0, -1, String(70000, u'a'),
       u"The value of parameter P is 70000 bytes long; a descriptor entry holds at most 65535", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBound b(c.Ctx, c.DataType, pdInput, c.Value, -1, c.SubType);
    // Set after the buffer was allocated, so the slot is sized without regard to the database
    // type, which is looked at during the conversion.
    b.Param.SetDBType(c.DBType);
    if (c.Message != nullptr)
      EXPECT_EQ(MessageOf([&] { b.Convert(); }), c.Message);
    else
      EXPECT_THROW(b.Convert(), EVariantError);
    if (c.SlotUntouched) {
      EXPECT_EQ(b.Slot()[0], kFill);
    }
    // The length is still the 0 of a fresh entry, even for the 70000 bytes that did reach the
    // slot: a refused value must not leave an entry that describes it.
    EXPECT_EQ(b.Entry()->GetSqlLen(), 0);
  }
}

}  // namespace
