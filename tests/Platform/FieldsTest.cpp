/*
 * Exercises the field classes against an in-memory dataset: typed setters and getters, range and
 * conversion errors, native byte formats, field definitions and structured fields. Most tests use
 * a fixture that opens a dataset with one column per value type and leaves it appending a record,
 * so a field starts out null and accepts values at once. Values go in through one accessor and are
 * read back through others, as text, variant or raw bytes. Failures are compared by message, and
 * several tests also check that a refused value leaves the old one in place. The later tests build
 * their own datasets, because they add fields, definitions or columns before Open, or never open
 * at all.
 */
#include "PlFields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArrayDataSet.h"
#include "ExceptionText.h"
#include "PlDateUtils.h"
#include "PlFieldDefs.h"
#include "PlStreams.h"
#include "PlStringList.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"

namespace {

// One column of every value type, opened with a new record being appended.
class FieldsTest : public ::testing::Test {
protected:
  // Columns have to be added before Open, which creates the fields from them. Append then puts the
  // dataset into insert mode; without it a setter raises "Dataset not in edit or insert mode".
  void SetUp() override {
    ds = std::make_unique<TArrayDataSet>();
    // Size has a different unit per type: UTF-8 bytes for S, UTF-16 units for W, decimals for BCD,
    // bytes for BYT and VB. The 38 of G is the length of a GUID's text with its braces. The
    // cutting, padding and rounding tests depend on these numbers.
    const struct {
      const char* Name;
      TFieldType Type;
      Integer Size;
    } columns[] = {{"S", ftString, 5},      {"W", ftWideString, 3},  {"SI", ftSmallint, 0},  {"I", ftInteger, 0},
                   {"WO", ftWord, 0},       {"SH", ftShortint, 0},   {"BY", ftByte, 0},      {"LW", ftLongWord, 0},
                   {"L", ftLargeint, 0},    {"F", ftFloat, 0},       {"C", ftCurrency, 0},   {"SG", ftSingle, 0},
                   {"E", ftExtended, 0},    {"B", ftBoolean, 0},     {"D", ftDate, 0},       {"T", ftTime, 0},
                   {"DT", ftDateTime, 0},   {"BCD", ftBCD, 2},       {"FMT", ftFMTBcd, 2},   {"TS", ftTimeStamp, 0},
                   {"TSO", ftTimeStampOffset, 0}, {"BYT", ftBytes, 4}, {"VB", ftVarBytes, 4}, {"BL", ftBlob, 0},
                   {"M", ftMemo, 0},        {"WM", ftWideMemo, 0},   {"G", ftGuid, 38}};
    for (const auto& c : columns) ds->AddColumn(c.Name, c.Type, c.Size);
    ds->Open();
    ds->Append();
  }

  // Raises for an unknown name, so the result needs no null check.
  TField* F(const char* name) { return ds->FieldByName(name); }
  // The value's bytes in the dataset's native format.
  TBytes Native(const char* name) {
    // The field gives the buffer size, as native widths differ: 4 bytes for a date, 8 for a
    // date-time. The field must hold a value, or the check on GetData fails.
    TField* field = F(name);
    TBytes bytes(static_cast<std::size_t>(field->GetDataSize()));
    EXPECT_TRUE(field->GetData(bytes.data()));
    return bytes;
  }

  std::unique_ptr<TArrayDataSet> ds;
};

TEST(FieldTypesTest, OrdinalsNamesAndClasses) {
  // Pins the numbering at compile time: inserting or reordering an enumerator moves the ordinals
  // after it and stops the build.
  static_assert(ftString == 1 && ftBCD == 8 && ftBlob == 15 && ftCursor == 22 && ftLargeint == 25 && ftGuid == 35 &&
                ftFMTBcd == 37 && ftLongWord == 42 && ftExtended == 45 && ftTimeStampOffset == 49);
  EXPECT_EQ(FieldTypeNames(ftWideString), "WideString");
  EXPECT_EQ(FieldTypeNames(ftSingle), "Single");
  // A value outside the enumeration is named by its number instead of raising.
  EXPECT_EQ(FieldTypeNames(static_cast<TFieldType>(99)), "99");
  const struct {
    TFieldType Type;
    const char* ClassName;
  } classes[] = {{ftString, "TStringField"},         {ftFixedChar, "TStringField"},
                 {ftWideString, "TWideStringField"}, {ftSmallint, "TSmallintField"},
                 {ftAutoInc, "TAutoIncField"},       {ftCurrency, "TCurrencyField"},
                 {ftBCD, "TBCDField"},               {ftFMTBcd, "TFMTBCDField"},
                 {ftDate, "TDateField"},             {ftTimeStamp, "TSQLTimeStampField"},
                 {ftGraphic, "TBlobField"},          {ftFmtMemo, "TMemoField"},
                 {ftWideMemo, "TWideMemoField"},     {ftADT, "TADTField"},
                 {ftArray, "TArrayField"},           {ftGuid, "TGuidField"},
                 {ftTimeStampOffset, "TSQLTimeStampOffsetField"}, {ftSingle, "TSingleField"}};
  for (const auto& c : classes) {
    SCOPED_TRACE(FieldTypeNames(c.Type).ToUtf8());
    // ASSERT, not EXPECT: an empty class must end the test before ClassName is called on it.
    ASSERT_TRUE(DefaultFieldClass(c.Type));
    EXPECT_EQ(DefaultFieldClass(c.Type).ClassName(), c.ClassName);
  }
  // Types without a field class give an empty class, which tests as false; it is up to the caller
  // to raise, as CreateField does for ftCursor.
  EXPECT_FALSE(DefaultFieldClass(ftCursor));
  EXPECT_FALSE(DefaultFieldClass(ftUnknown));
  EXPECT_FALSE(DefaultFieldClass(static_cast<TFieldType>(99)));
  EXPECT_TRUE(IsBlobFieldType(ftOraClob));
  EXPECT_FALSE(IsBlobFieldType(ftBytes));
}

TEST(FieldTypesTest, ExtractFieldName) {
  const String list = u" A ;B;;C";
  // Positions count from 1 and each call moves pos past the piece it returns. The text has 8
  // characters, so the loop ends once pos is beyond 8. Blanks around a name are dropped, and the
  // two adjacent semicolons give an empty name instead of being skipped.
  Integer pos = 1;
  std::vector<std::string> names;
  while (pos <= list.Length()) names.push_back(ExtractFieldName(list, pos).ToUtf8());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "", "C"}));
}

TEST_F(FieldsTest, ValuesRoundTripThroughTheirTypes) {
  // Each row writes through one setter and reads back as text and as a variant. The narrow integer
  // types widen to varInteger, while LW and L need varLongWord and varInt64. 2.5 in an integer
  // field must read 2, so rounding halves up would fail. BCD rounds 1.235 to its two decimals, but
  // FMT keeps all of 123.456 although its size is also 2.
  const struct {
    const char* Field;
    std::function<void(TField*)> Set;
    const char* Text;
    TVarType VarType;
  } cases[] = {
      {"S", [](TField* f) { f->SetAsInteger(123); }, "123", varString},
      {"W", [](TField* f) { f->SetAsString(u"\u00e9t\u00e9"); }, "\u00e9t\u00e9", varUString},
      {"SI", [](TField* f) { f->SetAsString("-32768"); }, "-32768", varInteger},
      {"I", [](TField* f) { f->SetAsFloat(2.5); }, "2", varInteger},
      {"WO", [](TField* f) { f->SetAsVariant(65535); }, "65535", varInteger},
      {"SH", [](TField* f) { f->SetAsInteger(-128); }, "-128", varInteger},
      {"BY", [](TField* f) { f->SetAsLargeInt(255); }, "255", varInteger},
      {"LW", [](TField* f) { f->SetAsLargeInt(4294967295); }, "4294967295", varLongWord},
      {"L", [](TField* f) { f->SetAsString("-9223372036854775808"); }, "-9223372036854775808", varInt64},
      {"F", [](TField* f) { f->SetAsFloat(1.5); }, "1.5", varDouble},
      {"C", [](TField* f) { f->SetAsCurrency(Currency(12.25)); }, "12.25", varDouble},
      {"SG", [](TField* f) { f->SetAsFloat(0.1); }, "0.1", varSingle},
      {"E", [](TField* f) { f->SetAsString("1.25"); }, "1.25", varDouble},
      {"B", [](TField* f) { f->SetAsBoolean(true); }, "True", varBoolean},
      {"BCD", [](TField* f) { f->SetAsString("1.235"); }, "1.24", varCurrency},
      {"FMT", [](TField* f) { f->SetAsString("123.456"); }, "123.456", VarFMTBcd()},
      {"G", [](TField* f) { f->SetAsString("{00000000-0000-0000-0000-000000000001}"); },
       "{00000000-0000-0000-0000-000000000001}", varString},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Field);
    TField* field = F(c.Field);
    c.Set(field);
    EXPECT_FALSE(field->GetIsNull());
    EXPECT_EQ(field->GetAsString(), c.Text);
    EXPECT_EQ(field->GetAsVariant().VType(), c.VarType);
    // Clear makes the value null, which the variant reports as Null and the text as an empty
    // string. Text alone therefore cannot tell null from an empty value.
    field->Clear();
    EXPECT_TRUE(field->GetIsNull());
    EXPECT_TRUE(VarIsNull(field->GetAsVariant()));
    EXPECT_EQ(field->GetAsString(), "");
  }
}

TEST_F(FieldsTest, NumericRangesAreChecked) {
  // The message quotes the value as it was given. 255.6 is refused for BY although dropping the
  // fraction would give a valid 255, and the text still says 255.6. Int64(1) << 40 is
  // 1099511627776, far above the Integer range.
  const struct {
    const char* Field;
    std::function<void(TField*)> Set;
    const char* Message;
  } cases[] = {
      {"SI", [](TField* f) { f->SetAsInteger(40000); },
       "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {"WO", [](TField* f) { f->SetAsInteger(-1); }, "-1 is not a valid value for field 'WO'. The allowed range is 0 to 65535"},
      {"SH", [](TField* f) { f->SetAsString("128"); }, "128 is not a valid value for field 'SH'. The allowed range is -128 to 127"},
      {"BY", [](TField* f) { f->SetAsFloat(255.6); },
       "255.6 is not a valid value for field 'BY'. The allowed range is 0 to 255"},
      {"I", [](TField* f) { f->SetAsLargeInt(Int64(1) << 40); },
       "1099511627776 is not a valid value for field 'I'. The allowed range is -2147483648 to 2147483647"},
      {"LW", [](TField* f) { f->SetAsInteger(-5); }, "-5 is not a valid value for field 'LW'. The allowed range is 0 to 4294967295"},
      {"L", [](TField* f) { f->SetAsFloat(1e19); },
       "1E19 is not a valid value for field 'L'. The allowed range is -9223372036854775808 to 9223372036854775807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Field);
    // 7 lies in the range of every field listed, so finding it afterwards shows that the refused
    // assignment changed nothing.
    F(c.Field)->SetAsInteger(7);
    EXPECT_EQ(MessageOf([&] { c.Set(F(c.Field)); }), c.Message);
    EXPECT_EQ(F(c.Field)->GetAsInteger(), 7);
  }
  auto* i = static_cast<TIntegerField*>(F("I"));
  // Bounds set on the field replace the type's own range, in the check and in the message. Both
  // ends are inclusive: 10 passes and 11 fails.
  i->SetMinValue(1);
  i->SetMaxValue(10);
  i->SetAsInteger(10);
  EXPECT_EQ(MessageOf([&] { i->SetAsInteger(11); }), "11 is not a valid value for field 'I'. The allowed range is 1 to 10");
  auto* f = static_cast<TFloatField*>(F("F"));
  f->SetMaxValue(1.5);
  EXPECT_THROW(f->SetAsFloat(1.75), EDatabaseError);
  // A decimal range as text, reached by every setter; one bound alone limits that side only.
  auto* fmt = static_cast<TFMTBCDField*>(F("FMT"));
  fmt->SetMinValue("-99.99");
  fmt->SetMaxValue("99.99");
  fmt->SetAsString("99.99");
  EXPECT_EQ(MessageOf([&] { fmt->SetAsString("100"); }),
            "100 is not a valid value for field 'FMT'. The allowed range is -99.99 to 99.99");
  // -99.995 is only 0.005 below the minimum and is still refused.
  EXPECT_THROW(fmt->SetAsFloat(-99.995), EDatabaseError);
  EXPECT_THROW(fmt->SetAsCurrency(Currency(120)), EDatabaseError);
  // The last accepted value has survived three refusals through three different setters.
  EXPECT_EQ(fmt->GetAsString(), "99.99");
  // An empty text removes the bound: -1000 now passes, while 1000 still fails against the maximum
  // of 99.99.
  fmt->SetMinValue("");
  fmt->SetAsInteger(-1000);
  EXPECT_THROW(fmt->SetAsInteger(1000), EDatabaseError);
  // 4000000000 fits 32 unsigned bits but exceeds 2147483647, so reading it as Integer raises
  // instead of wrapping to a negative number. Int64 has room for it.
  F("LW")->SetAsLongWord(4000000000u);
  EXPECT_THROW(F("LW")->GetAsInteger(), EVariantOverflowError);
  EXPECT_EQ(F("LW")->GetAsLargeInt(), 4000000000);
}

TEST_F(FieldsTest, TextThatIsNoValueIsRejected) {
  const struct {
    const char* Field;
    const char* Text;
  } cases[] = {{"I", "abc"}, {"F", "1.2.3"}, {"B", "maybe"}, {"D", "31/31/2020"}, {"BCD", "x"}, {"FMT", "1e"}, {"TS", "no"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Field);
    // Caught by hand because both the exception class and the message matter; an exception of
    // another class escapes and fails the test.
    try {
      F(c.Field)->SetAsString(c.Text);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.GetMessage(), String("'") + c.Text + "' is not a valid value for field '" + c.Field + "'");
    }
    // The record is new, so the field was null before the attempt and has to be null after it.
    EXPECT_TRUE(F(c.Field)->GetIsNull());
    // The empty text clears.
    F(c.Field)->SetAsString("");
    EXPECT_TRUE(F(c.Field)->GetIsNull());
  }
  // A string field takes any text; the conversion, and its error, come when the value is read as a
  // number.
  F("S")->SetAsString("abc");
  EXPECT_THROW(F("S")->GetAsInteger(), EConvertError);
}

TEST_F(FieldsTest, AccessAsAnUnsupportedTypeRaises) {
  // The error names the type asked for, not the type of the field, and getters and setters share
  // the wording.
  EXPECT_EQ(MessageOf([&] { F("I")->GetAsDateTime(); }), "Cannot access field 'I' as type DateTime");
  EXPECT_EQ(MessageOf([&] { F("B")->SetAsFloat(1); }), "Cannot access field 'B' as type Float");
  EXPECT_EQ(MessageOf([&] { F("D")->GetAsBoolean(); }), "Cannot access field 'D' as type Boolean");
  EXPECT_EQ(MessageOf([&] { F("BL")->GetAsInteger(); }), "Cannot access field 'BL' as type Integer");
}

TEST_F(FieldsTest, TextIsCutToTheSizeAtCharacterBoundaries) {
  F("S")->SetAsString("abcdefg");
  EXPECT_EQ(F("S")->GetAsString(), "abcde");
  // 4 bytes for "abcd" plus 3 make 7, over the limit of 5. Cutting at byte 5 would leave a broken
  // UTF-8 sequence, so the whole character goes. In the next case "ab" plus a two-byte letter
  // makes 4 bytes and fits.
  F("S")->SetAsString(u"abcd\u20ac");  // the euro sign takes 3 bytes
  EXPECT_EQ(F("S")->GetAsString(), "abcd");
  F("S")->SetAsString(u"ab\u00e9");
  EXPECT_EQ(F("S")->GetAsString(), u"ab\u00e9");
  EXPECT_EQ(F("S")->GetAsAnsiString(), AnsiString("ab\xc3\xa9"));
  // The limit here is 3 UTF-16 units and the pair would fill units 3 and 4. Keeping half of it
  // would leave a lone surrogate, so both go.
  F("W")->SetAsString(u"ab\U0001F600");  // a surrogate pair after two characters
  EXPECT_EQ(F("W")->GetAsString(), "ab");
  F("W")->SetAsString(u"abcd");
  EXPECT_EQ(F("W")->GetAsString(), "abc");
  // For a string field the empty text is a value, unlike for the numeric and date fields, where it
  // clears.
  F("S")->SetAsString("");
  EXPECT_FALSE(F("S")->GetIsNull());
  // Close removes the fields that Open created, so the name is no longer found. A TField pointer
  // taken earlier must not be used after this point.
  EXPECT_EQ(MessageOf([&] { ds->Cancel(); ds->Close(); F("S"); }), "Field 'S' not found");
}

// The native formats are a 4-byte day number for D, 4 bytes of milliseconds since midnight for T
// and a double of milliseconds for DT. For 07:08:09.500 the time part is 25200000 + 480000 + 9000
// + 500 = 25689500.
TEST_F(FieldsTest, DatesUseTheNativeFormats) {
  const TDateTime day = EncodeDate(2021, 3, 5);
  const TDateTime time = EncodeTime(7, 8, 9, 500);
  F("D")->SetAsDateTime(day + time);
  F("T")->SetAsDateTime(day + time);
  F("DT")->SetAsDateTime(day + time);
  const TTimeStamp ts = DateTimeToTimeStamp(day + time);
  Integer native;
  std::memcpy(&native, Native("D").data(), 4);
  EXPECT_EQ(native, ts.Date);
  // Reset so that the read by field number cannot pass on the value left from the copy above.
  native = 0;
  EXPECT_TRUE(ds->GetFieldData(F("D")->GetFieldNo(), &native));
  EXPECT_EQ(native, ts.Date);
  std::memcpy(&native, Native("T").data(), 4);
  EXPECT_EQ(native, ts.Time);
  Double msecs;
  std::memcpy(&msecs, Native("DT").data(), 8);
  EXPECT_EQ(msecs, TimeStampToMSecs(ts));
  // A date keeps the day, a time the time of day.
  EXPECT_EQ(F("D")->GetAsDateTime(), day);
  // The time is a fraction of a day with no exact binary form, so it is compared with tolerance;
  // the day above is a whole number and compares exactly.
  EXPECT_DOUBLE_EQ(F("T")->GetAsDateTime(), time);
  EXPECT_DOUBLE_EQ(F("DT")->GetAsDateTime(), day + time);
  EXPECT_EQ(F("D")->GetAsString(), "03/05/2021");
  // The text leaves out the 500 milliseconds, but the time stamp below still has them.
  EXPECT_EQ(F("DT")->GetAsString(), "03/05/2021 07:08:09");
  EXPECT_EQ(F("DT")->GetAsVariant().VType(), varDate);
  EXPECT_EQ(F("DT")->GetAsSQLTimeStamp(), (TSQLTimeStamp{2021, 3, 5, 7, 8, 9, 500}));
  F("D")->SetAsString("12/31/1999");
  EXPECT_EQ(F("D")->GetAsDateTime(), EncodeDate(1999, 12, 31));
}

// Receives the validation event and reads the field from inside it, once converted and once in
// native form. Both members start at 0, so an event that never fires fails the test as well.
class TDateValidator : public TObject {
  PL_CLASS(TDateValidator, TObject)
public:
  TDateTime Seen = 0;
  Integer Native = 0;
  void OnValidate(TField* field) {
    // During validation the field must answer with the value being assigned, not the stored one,
    // or a handler could not judge it. At this point the record is still null.
    Seen = field->GetAsDateTime();
    field->GetData(&Native);
  }
};

TEST_F(FieldsTest, ValidationReadsTheNewValueInEitherFormat) {
  TDateValidator validator;
  F("D")->SetOnValidate(TFieldNotifyEvent::Bind(&validator, &TDateValidator::OnValidate));
  const TDateTime day = EncodeDate(2021, 3, 5);
  F("D")->SetAsDateTime(day);
  EXPECT_EQ(validator.Seen, day);
  EXPECT_EQ(validator.Native, DateTimeToTimeStamp(day).Date);
}

TEST_F(FieldsTest, DecimalsKeepTheirNativeFormats) {
  // At two decimals 1.2351 is just past the half and becomes 1.24. The exact half -1.235 further
  // down goes to -1.24, as the positive 1.235 goes to 1.24.
  F("BCD")->SetAsCurrency(Currency(1.2351));
  EXPECT_EQ(F("BCD")->GetAsCurrency(), Currency(1.24));
  TBcd native;
  // The native bytes are a TBcd, although the field's variant is a Currency.
  std::memcpy(&native, Native("BCD").data(), sizeof(TBcd));
  EXPECT_EQ(BcdToStr(native), "1.24");
  F("BCD")->SetAsCurrency(Currency(-1.235));
  EXPECT_EQ(F("BCD")->GetAsString(), "-1.24");
  EXPECT_EQ(BcdToStr(F("BCD")->GetAsBCD()), "-1.24");
  F("FMT")->SetAsString("123.456");
  EXPECT_DOUBLE_EQ(F("FMT")->GetAsFloat(), 123.456);
  EXPECT_EQ(F("FMT")->GetAsCurrency(), Currency(123.456));
  // Reading as Integer drops the fraction of 123.456 without an error, unlike a value too large
  // for the type.
  EXPECT_EQ(F("FMT")->GetAsInteger(), 123);
  F("FMT")->SetAsLargeInt(-5);
  EXPECT_EQ(F("FMT")->GetAsString(), "-5");
}

// Twenty nines exceed Currency, which ends near 922337203685477.58. BCD works within Currency and
// refuses the value on writing. FMT stores it and raises only when it is read as Currency.
TEST_F(FieldsTest, BcdOutsideTheCurrencyRangeIsRefused) {
  EXPECT_THROW(F("BCD")->SetAsBCD(StrToBcd("99999999999999999999")), EDatabaseError);
  F("FMT")->SetAsString("99999999999999999999");
  EXPECT_THROW(F("FMT")->GetAsCurrency(), EDatabaseError);
}

TEST_F(FieldsTest, BooleansUseTheirDisplayValues) {
  auto* b = static_cast<TBooleanField*>(F("B"));
  b->SetAsBoolean(true);
  Word native;
  std::memcpy(&native, Native("B").data(), 2);
  // True is a 16-bit word with all bits set, not 1.
  EXPECT_EQ(native, 0xFFFF);
  // The text before the semicolon stands for true, the one after it for false.
  b->SetDisplayValues("Yes;No");
  EXPECT_EQ(b->GetAsString(), "Yes");
  // Matching ignores case. The standard words are still accepted next to the display values, but a
  // mere beginning such as "Y" is not.
  b->SetAsString("no");
  EXPECT_FALSE(b->GetAsBoolean());
  b->SetAsString("TRUE");
  EXPECT_TRUE(b->GetAsBoolean());
  EXPECT_THROW(b->SetAsString("Y"), EConvertError);
}

TEST_F(FieldsTest, BytesArePaddedOrCut) {
  // A fixed-size field always has its 4 bytes: short input is filled up with zeros and long input
  // loses its end.
  F("BYT")->SetAsBytes({1, 2});
  EXPECT_EQ(F("BYT")->GetAsBytes(), (TBytes{1, 2, 0, 0}));
  F("BYT")->SetAsBytes({1, 2, 3, 4, 5});
  EXPECT_EQ(F("BYT")->GetAsBytes(), (TBytes{1, 2, 3, 4}));
  F("VB")->SetAsBytes({9, 8});
  EXPECT_EQ(F("VB")->GetAsBytes(), (TBytes{9, 8}));
  Word length;
  // A variable-size field keeps its length in a leading 16-bit word, which is how {9, 8} comes
  // back without padding.
  std::memcpy(&length, Native("VB").data(), 2);
  EXPECT_EQ(length, 2);
  F("VB")->SetAsVariant(VarArrayFromBytes({5, 6, 7, 8, 9}));
  EXPECT_EQ(VarArrayToBytes(F("VB")->GetAsVariant()), (TBytes{5, 6, 7, 8}));
  F("VB")->SetAsString("ab");
  EXPECT_EQ(F("VB")->GetAsBytes(), (TBytes{'a', 'b'}));
  // A plain number is no byte array, and the cast error is passed on rather than the number's
  // bytes being stored.
  EXPECT_THROW(F("VB")->SetAsVariant(3), EVariantTypeCastError);
}

TEST_F(FieldsTest, BlobsGoThroughStreams) {
  auto* blob = static_cast<TBlobField*>(F("BL"));
  EXPECT_TRUE(blob->GetIsNull());
  blob->SetAsBytes({0, 1, 2, 255});
  EXPECT_TRUE(blob->GetModified());
  EXPECT_EQ(blob->GetAsBytes(), (TBytes{0, 1, 2, 255}));
  EXPECT_EQ(blob->GetBlobSize(), 4);
  EXPECT_EQ(VarArrayToBytes(blob->GetAsVariant()), (TBytes{0, 1, 2, 255}));
  F("M")->SetAsString(u"caf\u00e9");
  EXPECT_EQ(F("M")->GetAsString(), u"caf\u00e9");
  EXPECT_EQ(F("M")->GetAsVariant().VType(), varString);
  // The memo stores UTF-8, where the accented letter takes 2 bytes: 3 + 2 = 5. The wide memo below
  // stores UTF-16, 4 units of 2 bytes, which makes 8.
  EXPECT_EQ(static_cast<TBlobField*>(F("M"))->GetBlobSize(), 5);
  F("WM")->SetAsString(u"caf\u00e9");
  EXPECT_EQ(F("WM")->GetAsString(), u"caf\u00e9");
  EXPECT_EQ(static_cast<TBlobField*>(F("WM"))->GetBlobSize(), 8);
  // The display text is a placeholder for the content; GetAsString is the way to the text itself.
  EXPECT_EQ(F("M")->GetDisplayText(), "(MEMO)");

  TMemoryStream stream;
  stream.WriteBuffer("xyz", 3);
  // Writing left the stream positioned at its end. The 3 bytes that arrive in the copy show that
  // loading takes the whole stream, not just the rest after the position.
  blob->LoadFromStream(&stream);
  TMemoryStream copy;
  blob->SaveToStream(&copy);
  EXPECT_EQ(copy.GetSize(), 3);
  blob->Clear();
  EXPECT_TRUE(blob->GetIsNull());

  F("M")->SetAsString("kept");
  // Post ends insert mode: the modified mark is gone and values can still be read, but the next
  // assignment raises.
  ds->Post();
  EXPECT_FALSE(blob->GetModified());
  EXPECT_EQ(F("M")->GetAsString(), "kept");
  EXPECT_EQ(MessageOf([&] { F("M")->SetAsString("x"); }), "Dataset not in edit or insert mode");
}

TEST_F(FieldsTest, TimeStampsAreChecked) {
  F("TS")->SetAsString("03/05/2021 07:08:09");
  EXPECT_EQ(F("TS")->GetAsSQLTimeStamp(), (TSQLTimeStamp{2021, 3, 5, 7, 8, 9, 0}));
  EXPECT_EQ(F("TS")->GetAsVariant().VType(), VarSQLTimeStamp());
  EXPECT_DOUBLE_EQ(F("TS")->GetAsDateTime(), EncodeDate(2021, 3, 5) + EncodeTime(7, 8, 9, 0));
  // Month 13 is refused on assignment, so an impossible date does not reach the record.
  EXPECT_THROW(F("TS")->SetAsSQLTimeStamp(TSQLTimeStamp{2021, 13, 1, 0, 0, 0, 0}), EConvertError);
  auto* tso = F("TSO");
  tso->SetAsSQLTimeStampOffset(TSQLTimeStampOffset{2021, 3, 5, 7, 8, 9, 0, 2, 0});
  EXPECT_EQ(tso->GetAsString(), "03/05/2021 07:08:09 +02:00");
  // Reading without the offset drops it and keeps the local time: 07:08:09 +02:00 gives 07:08:09,
  // not 05:08:09.
  EXPECT_EQ(tso->GetAsSQLTimeStamp(), (TSQLTimeStamp{2021, 3, 5, 7, 8, 9, 0}));
  EXPECT_EQ(tso->GetAsVariant().VType(), VarSQLTimeStampOffset());
  EXPECT_THROW(tso->SetAsSQLTimeStampOffset(TSQLTimeStampOffset{2021, 3, 5, 7, 8, 9, 0, 20, 0}), EConvertError);
  tso->SetAsString("03/05/2021 07:08:09 -00:30");
  // With an hour part of 0 there is nowhere else for the sign, so the minutes carry it.
  EXPECT_EQ(tso->GetAsSQLTimeStampOffset().TimeZoneMinute, -30);
}

TEST_F(FieldsTest, GuidFields) {
  auto* g = static_cast<TGuidField*>(F("G"));
  // The field is still null here and reads as a zeroed GUID instead of raising.
  EXPECT_EQ(g->GetAsGuid(), TGUID{});
  const TGUID guid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  g->SetAsGuid(guid);
  EXPECT_EQ(g->GetAsGuid(), guid);
  // The size determines the record layout, so it is fixed while the dataset is open.
  EXPECT_EQ(MessageOf([&] { g->SetSize(10); }), "Cannot perform this operation on an open dataset");
}

// Without a dataset the field's own properties work, but reading or writing a value raises, since
// values live in the dataset's record. The display name falls back to the field name until a label
// is set. A size is refused because an integer field takes none.
TEST(FieldTest, NeedsADataSetForValues) {
  TIntegerField field(nullptr);
  field.SetFieldName("X");
  EXPECT_EQ(MessageOf([&] { field.GetAsInteger(); }), "Field 'X' has no dataset");
  EXPECT_EQ(MessageOf([&] { field.SetAsInteger(1); }), "Field 'X' has no dataset");
  EXPECT_EQ(field.GetDisplayName(), "X");
  field.SetDisplayLabel("Label");
  EXPECT_EQ(field.GetDisplayName(), "Label");
  EXPECT_EQ(MessageOf([&] { field.SetSize(4); }), "Invalid field size");
}

TEST(FieldTest, FieldNamesAreUniqueInADataSet) {
  TArrayDataSet ds;
  // The dataset is the owner and frees the fields with itself, hence no delete for b and c.
  auto* a = new TIntegerField(&ds);
  a->SetFieldName("A");
  a->SetDataSet(&ds);
  auto* b = new TIntegerField(&ds);
  b->SetFieldName("a");
  // Names are compared without regard to case, and at two moments: when a field joins a dataset
  // and when a joined field is renamed. An empty name is refused on joining, so the name has to be
  // set first.
  EXPECT_EQ(MessageOf([&] { b->SetDataSet(&ds); }), "Duplicate field name 'a'");
  b->SetFieldName("B");
  b->SetDataSet(&ds);
  EXPECT_EQ(MessageOf([&] { b->SetFieldName("A"); }), "Duplicate field name 'A'");
  auto* c = new TIntegerField(&ds);
  EXPECT_EQ(MessageOf([&] { c->SetDataSet(&ds); }), "Field name missing");
  EXPECT_EQ(b->GetIndex(), 1);
  // Moving b to the front changes the order only; a is still found by name.
  b->SetIndex(0);
  EXPECT_EQ(ds.GetFields()->GetFields(0), b);
  EXPECT_EQ(ds.FieldByName("A"), a);
  // A deleted field takes itself off the dataset's list, leaving b alone; c never joined.
  delete a;
  EXPECT_EQ(ds.GetFieldCount(), 1);
  EXPECT_EQ(MessageOf([&] { ds.GetFields()->GetFields(5); }), "Field index out of range");
}

TEST(FieldDefsTest, DefinitionsAndTheirPaths) {
  TArrayDataSet ds;
  TFieldDefs* defs = ds.GetFieldDefs();
  TFieldDef* id = defs->Add("ID", ftInteger, 0, true);
  EXPECT_EQ(MessageOf([&] { defs->Add("id", ftString, 5); }), "Duplicate name 'id' in TFieldDefs");
  // The refused duplicate must not stay behind half added.
  EXPECT_EQ(defs->GetCount(), 1);
  EXPECT_EQ(MessageOf([&] { defs->Add("", ftString, 5); }), "Field name missing");
  EXPECT_EQ(MessageOf([&] { defs->Find("NOPE"); }), "Field 'NOPE' not found");
  EXPECT_TRUE(id->GetRequired());
  EXPECT_EQ(id->GetFieldNo(), 1);

  TFieldDef* point = defs->Add("P", ftADT);
  point->GetChildDefs()->Add("X", ftInteger);
  point->GetChildDefs()->Add("Y", ftInteger);
  TFieldDef* list = defs->Add("A", ftArray, 2);
  list->GetChildDefs()->Add("0", ftString, 5);
  list->GetChildDefs()->Add("1", ftString, 5);
  TFieldDef* flat = defs->Add("U", ftADT);
  // An unnamed parent is left out of its children's paths: Z is listed as "Z", not "U.Z".
  flat->SetAttributes({faUnNamed});
  flat->GetChildDefs()->Add("Z", ftInteger);
  EXPECT_EQ(point->GetChildDefs()->GetItems(1)->GetParentDef(), point);

  // The list flattens the tree depth first, each parent before its children. Object children are
  // joined with a dot, array elements by their index in brackets. Lookup by path ignores case.
  TFieldDefList* paths = ds.GetFieldDefList();
  std::vector<std::string> names;
  for (Integer i = 0; i < paths->GetCount(); ++i) names.push_back(paths->GetStrings(i).ToUtf8());
  EXPECT_EQ(names, (std::vector<std::string>{"ID", "P", "P.X", "P.Y", "A", "A[0]", "A[1]", "U", "Z"}));
  EXPECT_EQ(paths->Find("p.y"), point->GetChildDefs()->GetItems(1));

  // A change below a definition makes the list out of date.
  const Integer changes = defs->GetChangeCount();
  point->GetChildDefs()->GetItems(0)->SetName("X1");
  EXPECT_GT(defs->GetChangeCount(), changes);
  // The list is fetched again after the rename, and that call has to bring it up to date.
  EXPECT_NE(ds.GetFieldDefList()->Find("P.X1"), nullptr);

  TFieldDefs copy(&ds);
  // Assign copies the nested definitions too: four at the top, and both children of P.
  copy.Assign(defs);
  EXPECT_EQ(copy.GetCount(), 4);
  EXPECT_EQ(copy.GetItems(1)->GetChildDefs()->GetCount(), 2);
}

TEST(FieldDefsTest, CreatesFieldsWithTheDefinitionsSettings) {
  TArrayDataSet ds;
  TFieldDefs* defs = ds.GetFieldDefs();
  TFieldDef* name = defs->Add("NAME", ftFixedChar, 8, true);
  // Adds to the existing set, because assigning faReadonly alone would drop the required attribute
  // that came from Add.
  name->SetAttributes(name->GetAttributes() + TFieldAttributes{faReadonly});
  TFieldDef* amount = defs->Add("AMOUNT", ftBCD, 2);
  amount->SetPrecision(12);
  TFieldDef* cursor = defs->Add("CUR", ftCursor);

  // The new field joins the dataset passed as its owner, and takes over size, precision and flags
  // from the definition.
  TField* field = name->CreateField(&ds);
  ASSERT_TRUE(field->Is<TStringField>());
  EXPECT_EQ(field->GetDataSet(), &ds);
  EXPECT_EQ(field->GetSize(), 8);
  EXPECT_TRUE(field->GetRequired());
  EXPECT_TRUE(field->GetReadOnly());
  EXPECT_TRUE(static_cast<TStringField*>(field)->GetFixedChar());
  auto* bcd = static_cast<TBCDField*>(amount->CreateField(&ds));
  EXPECT_EQ(bcd->GetPrecision(), 12);
  EXPECT_EQ(bcd->GetSize(), 2);
  EXPECT_EQ(MessageOf([&] { cursor->CreateField(&ds); }), "Field 'CUR' is of an unknown type");
  // The failed CUR leaves no field behind; only NAME and AMOUNT are there.
  EXPECT_EQ(ds.GetFieldCount(), 2);
}

// Counts the change notices that the definitions send to their dataset.
class TDefsWatcher : public TArrayDataSet {
  PL_CLASS(TDefsWatcher, TArrayDataSet)
public:
  int Changes = 0;

protected:
  void DefChanged(TObject*) override { ++Changes; }
};

TEST(FieldDefsTest, TellsTheDataSetOfChangesOutsideItsOwnUpdate) {
  TDefsWatcher ds;
  ds.AddColumn("ID", ftInteger);
  ds.GetFieldDefs()->Add("X", ftInteger);
  const int afterAdd = ds.Changes;
  EXPECT_GT(afterAdd, 0);
  // Update asks the dataset for its definitions; what it does there is no change to report.
  ds.GetFieldDefs()->Update();
  EXPECT_TRUE(ds.GetFieldDefs()->GetUpdated());
  // X was added by hand and the dataset's one column is ID; after Update the count is 1, not 2, so
  // the two do not add up.
  EXPECT_EQ(ds.GetFieldDefs()->GetCount(), 1);
  EXPECT_EQ(ds.Changes, afterAdd);
}

// A dataset that names child fields by their own names, as datasets of flattened columns do.
class TFlatNamesDataSet : public TArrayDataSet {
  PL_CLASS(TFlatNamesDataSet, TArrayDataSet)
public:
  String GetFieldFullName(TField* field) override { return field->GetFieldName(); }
};

TEST(ObjectFieldsTest, FullNamesOfChildFieldsComeFromTheDataSet) {
  TArrayDataSet paths;
  TFlatNamesDataSet flat;
  // Both pointers need the same static type for the braced list, hence the cast.
  for (TArrayDataSet* ds : {&paths, static_cast<TArrayDataSet*>(&flat)}) {
    auto* point = new TADTField(ds);
    point->SetFieldName("P");
    point->SetDataSet(ds);
    auto* x = new TIntegerField(ds);
    x->SetFieldName("X");
    // A child is attached through its parent instead of SetDataSet and is found through the
    // dataset all the same.
    x->SetParentField(point);
  }
  EXPECT_EQ(paths.FindField("P.X")->GetFullName(), "P.X");
  // The lookup uses the overridden full name, so "X" finds a child that the plain dataset knows as
  // "P.X".
  TField* x = flat.FindField("X");
  ASSERT_NE(x, nullptr) << "found by the dataset's full name";
  EXPECT_EQ(x->GetFullName(), "X");
}

TEST(ObjectFieldsTest, ObjectViewMakesStructuredFields) {
  TArrayDataSet ds;
  ds.AddColumn("ID", ftInteger);
  ds.AddColumn(TArrayColumn{"P", ftADT, 0, false, {{"X", ftInteger, 0, false, {}}, {"Y", ftString, 4, false, {}}}});
  // Object view decides which fields Open creates, so it must be set while the dataset is closed.
  ds.SetObjectView(true);
  ds.Open();
  ASSERT_EQ(ds.GetFieldCount(), 2);
  auto* point = As<TADTField>(ds.FieldByName("P"));
  ASSERT_EQ(point->GetFieldCount(), 2);
  TField* x = ds.FieldByName("P.X");
  EXPECT_EQ(x->GetParentField(), point);
  EXPECT_EQ(x->GetFullName(), "P.X");
  // Field numbers run through the tree depth first: ID 1, P 2, P.X 3, P.Y 4. The top level has 2
  // fields, the full list 4.
  EXPECT_EQ(x->GetFieldNo(), 3);
  EXPECT_EQ(ds.GetFieldList()->GetCount(), 4);
  ds.Append();
  EXPECT_TRUE(point->GetIsNull());
  // The array is dealt out to the children by position, 5 to X and "ab" to Y. The parent is null
  // before this and no longer null once they hold values.
  point->SetAsVariant(VarArrayOf({5, "ab"}));
  EXPECT_EQ(x->GetAsInteger(), 5);
  EXPECT_FALSE(point->GetIsNull());
  const Variant values = point->GetAsVariant();
  EXPECT_EQ(VarArrayGet(values, {1}).AsString(), "ab");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("P.Y")->GetAsString(), "ab");
  ds.Close();
  EXPECT_EQ(ds.GetFieldCount(), 0);

  // Without object view the children are fields of their own with their paths as names.
  ds.SetObjectView(false);
  ds.Open();
  // ID, P.X and P.Y: the parent P gets no field of its own. The posted record outlives the close,
  // so P.X still reads 5.
  ASSERT_EQ(ds.GetFieldCount(), 3);
  EXPECT_EQ(ds.GetFields()->GetFields(1)->GetFieldName(), "P.X");
  EXPECT_EQ(ds.FieldByName("P.X")->GetAsInteger(), 5);
  EXPECT_EQ(MessageOf([&] { ds.SetObjectView(true); }), "Cannot perform this operation on an open dataset");
}

// Fields made before Open are kept and checked against the columns. In the messages "expecting" is
// what the field wants and "actual" what the column has. Related types pass, such as a date over a
// date-time or a memo over a blob.
TEST(FieldCompatibilityTest, PersistentFieldsMustFitTheirColumns) {
  const struct {
    const char* Name;
    std::function<TField*(TComponent*)> Make;
    TFieldType ColumnType;
    Integer ColumnSize;
    const char* Message;  // nullptr: accepted
  } cases[] = {
      {"string over integer", [](TComponent* o) { return new TStringField(o); }, ftInteger, 0,
       "Type mismatch for field 'V', expecting: String actual: Integer"},
      {"currency over float", [](TComponent* o) { return new TCurrencyField(o); }, ftFloat, 0, nullptr},
      {"date over date-time", [](TComponent* o) { return new TDateField(o); }, ftDateTime, 0, nullptr},
      {"string over fixed char", [](TComponent* o) { return new TStringField(o); }, ftFixedChar, 20, nullptr},
      {"bytes of another size",
       [](TComponent* o) {
         auto* f = new TBytesField(o);
         f->SetSize(3);
         return f;
       },
       ftBytes, 4, "Size mismatch for field 'V', expecting: 3 actual: 4"},
      {"memo over blob", [](TComponent* o) { return new TMemoField(o); }, ftBlob, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh dataset per case, since it owns the field and a failed Open must not affect the next
    // row.
    TArrayDataSet ds;
    ds.AddColumn("V", c.ColumnType, c.ColumnSize);
    TField* field = c.Make(&ds);
    field->SetFieldName("V");
    field->SetDataSet(&ds);
    if (c.Message) {
      EXPECT_EQ(MessageOf([&] { ds.Open(); }), c.Message);
      // A refused field stops the opening altogether; the dataset is not left half open.
      EXPECT_FALSE(ds.GetActive());
    } else {
      ds.Open();
      EXPECT_TRUE(ds.GetActive());
    }
  }
}

}  // namespace
