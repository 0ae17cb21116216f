/*
 * Checks Format against tables that pair a format text and an argument with the exact text
 * expected, and then checks its failures by their message. Each table loop puts the format text
 * into the trace, so a failing row names itself. Later tests pass several arguments at once, for
 * explicit indexes and for widths and precisions read from the argument list, and hand in settings
 * of their own. The error table goes through FormatError, which turns a raised EConvertError into
 * a plain string that can be compared.
 */
#include "PlFormat.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "PlExceptions.h"

namespace {

// The message of the EConvertError that Format raises, or "" when it raises none.
std::string FormatError(const String& format, std::initializer_list<TVarRec> args) {
  // Only EConvertError is turned into text. Any other exception passes through and fails the
  // calling test, and a call that succeeds gives the empty text, which matches no message in the
  // table.
  try {
    Format(format, args);
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// The argument's own width decides the bits under %u and %x: -1 as an int gives FFFFFFFF, as Int64
// sixteen F digits. Precision is a minimum number of digits without the sign, and the width pads
// afterwards: %6.3d of -5 first becomes -005, then gets two spaces.
TEST(FormatTest, IntegersGoldenTable) {
  const struct {
    const char16_t* Format;
    TVarRec Arg;
    const char16_t* Text;
  } cases[] = {
      {u"%d", 42, u"42"},
      {u"%d", -42, u"-42"},
      {u"%D", 7, u"7"},
      {u"%5d|", 42, u"   42|"},
      {u"%-5d|", 3, u"3    |"},
      {u"%05d", 42, u"   42"},       // a leading zero is part of the width, not a fill
      {u"%.3d", -5, u"-005"},
      {u"%6.3d", -5, u"  -005"},
      {u"%.0d", 0, u"0"},
      {u"%1d", 12345, u"12345"},     // the width never cuts
      {u"%d", std::numeric_limits<Int64>::min(), u"-9223372036854775808"},
      {u"%d", std::numeric_limits<UInt64>::max(), u"18446744073709551615"},
      {u"%d", Cardinal{4294967295}, u"4294967295"},
      {u"%u", -1, u"4294967295"},
      {u"%u", Int64{-1}, u"18446744073709551615"},
      {u"%x", 255, u"FF"},
      {u"%X", 255, u"FF"},
      {u"%x", -1, u"FFFFFFFF"},
      {u"%x", Int64{-1}, u"FFFFFFFFFFFFFFFF"},
      {u"%.8x", 0xBEEF, u"0000BEEF"},
      {u"%.2x", Byte{10}, u"0A"},
      {u"%4x|", 10, u"   A|"},
      {u"%d", SmallInt{-3}, u"-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Format).ToUtf8());
    EXPECT_EQ(Format(c.Format, {c.Arg}), c.Text);
  }
}

// Halves round away from zero, so 2.5 without decimals gives 3 and -2.25 with one gives -2.3. For
// %e and %g the precision counts significant digits, not decimals: %.3e keeps 1.23 of -12345.678.
// A float is widened to double first, which is why %g shows 0.1f as 0.100000001490116. Raw
// Currency values count ten-thousandths, so 12345 is 1.2345. No settings are passed here, so the
// separators and the currency sign are the defaults.
TEST(FormatTest, FloatsGoldenTable) {
  const struct {
    const char16_t* Format;
    TVarRec Arg;
    const char16_t* Text;
  } cases[] = {
      {u"%f", 1.0, u"1.00"},
      {u"%8.3f", 3.14159, u"   3.142"},
      {u"%-8.1f|", -2.25, u"-2.3    |"},
      {u"%.0f", 2.5, u"3"},
      {u"%f", 1e20, u"1E20"},                  // more than 18 integer digits
      {u"%e", 1.0, u"1.00000000000000E+000"},
      {u"%.3e", -12345.678, u"-1.23E+004"},
      {u"%e", 0.0, u"0.00000000000000E+000"},
      {u"%g", 0.1, u"0.1"},
      {u"%g", 1e20, u"1E20"},
      {u"%.3g", 1234.5, u"1.23E3"},
      {u"%n", 1234567.891, u"1,234,567.89"},
      {u"%.0n", 1234.5, u"1,235"},
      {u"%m", 1234.5, u"\u00A41,234.50"},
      {u"%.1m", -3.0, u"(\u00A43.0)"},
      {u"%f", 0.1f, u"0.10"},
      {u"%g", 0.1f, u"0.100000001490116"},
      {u"%f", Currency::FromRaw(12345), u"1.23"},
      {u"%g", Currency::FromRaw(12345), u"1.2345"},
      {u"%m", Currency::FromRaw(-12345), u"(\u00A41.23)"},
      {u"%f", std::numeric_limits<double>::quiet_NaN(), u"NAN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Format).ToUtf8());
    EXPECT_EQ(Format(c.Format, {c.Arg}), c.Text);
  }
}

// For text the precision cuts and the width pads what is left: %5.2s keeps ab of abcdef and then
// puts three spaces in front.
TEST(FormatTest, StringsCharactersAndPointers) {
  const String name = u"width";
  EXPECT_EQ(Format(u"%s=%d", {name, 3}), u"width=3");
  EXPECT_EQ(Format("%s", {"caf\u00E9"}), u"caf\u00E9");
  EXPECT_EQ(Format(u"[%6s]", {u"ab"}), u"[    ab]");
  EXPECT_EQ(Format(u"[%-6s]", {u"ab"}), u"[ab    ]");
  EXPECT_EQ(Format(u"[%.2s]", {u"abcdef"}), u"[ab]");
  EXPECT_EQ(Format(u"[%5.2s]", {u"abcdef"}), u"[   ab]");
  EXPECT_EQ(Format(u"%s%s", {u'x', String()}), u"x");
  // The cast makes this a null character pointer, which formats as empty text and raises nothing.
  EXPECT_EQ(Format(u"%s", {static_cast<const Char*>(nullptr)}), u"");
  // Pointers print as sixteen digits filled with zeros, so 1234ABCD gets eight zeros in front.
  EXPECT_EQ(Format(u"%p", {reinterpret_cast<const void*>(std::uintptr_t{0x1234ABCD})}), u"000000001234ABCD");
  EXPECT_EQ(Format(u"%p", {nullptr}), u"0000000000000000");
  EXPECT_EQ(Format(u"100%% of %s", {u"it"}), u"100% of it");
  EXPECT_EQ(Format(u"no specifiers", {}), u"no specifiers");
  EXPECT_EQ(Format(u"", {}), u"");
}

// An explicit index also moves the running position: after %1:s a plain %s takes argument 2. Each
// star uses up an argument of its own ahead of the value, so %*.*f reads the width 7, the
// precision 1 and then 2.25.
TEST(FormatTest, IndexWidthAndPrecisionFromArguments) {
  EXPECT_EQ(Format(u"%1:s %0:s", {u"a", u"b"}), u"b a");
  EXPECT_EQ(Format(u"%0:s %s %0:s", {u"a", u"b"}), u"a b a");  // after an index the next one follows
  EXPECT_EQ(Format(u"%1:s %s", {u"a", u"b", u"c"}), u"b c");
  EXPECT_EQ(Format(u"%0:-4s|", {u"a"}), u"a   |");
  EXPECT_EQ(Format(u"%*d|", {5, 42}), u"   42|");
  EXPECT_EQ(Format(u"%-*d|", {5, 42}), u"42   |");
  EXPECT_EQ(Format(u"%*d|", {-5, 42}), u"42   |");  // a negative width justifies left
  EXPECT_EQ(Format(u"%.*f", {3, 1.0}), u"1.000");
  EXPECT_EQ(Format(u"%*.*f", {7, 1, 2.25}), u"    2.3");
  // A star before the colon supplies the index. The 1 is argument 0 and counts in the numbering,
  // so index 1 is x and not y.
  EXPECT_EQ(Format(u"%*:s", {1, u"x", u"y"}), u"x");
}

// Only %m takes its decimals from CurrencyDecimals here: 1234.5 rounds to 1 235, while %n keeps
// two decimals. Currency format 3 puts the currency text behind the number with a space between.
// The settings are a local copy, so no other test sees them.
TEST(FormatTest, UsesTheSettingsGiven) {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u' ';
  fs.CurrencyString = u"kr";
  fs.CurrencyFormat = 3;
  fs.CurrencyDecimals = 0;
  EXPECT_EQ(Format(u"%.2f|%n|%m", {1.5, 1234.5, 1234.5}, fs), u"1,50|1 234,50|1 235 kr");
}

TEST(FormatTest, ErrorsNameTheFormat) {
  // Starts with the quote that closes the format text, so a row spells only the opening part of
  // the message.
  const std::string invalid = "' invalid or incompatible with argument";
  const struct {
    const char16_t* Format;
    // An initializer_list does not own its elements. The arrays live as long as this table because
    // the rows are initialized in place; a copied list that outlives the table would dangle.
    std::initializer_list<TVarRec> Args;
    std::string Message;
  } cases[] = {
      {u"%d", {u"x"}, "Format '%d" + invalid},
      {u"%d", {1.5}, "Format '%d" + invalid},
      {u"%d", {Currency(1)}, "Format '%d" + invalid},
      {u"%f", {1}, "Format '%f" + invalid},     // integers are no floats
      {u"%s", {1}, "Format '%s" + invalid},
      {u"%p", {1}, "Format '%p" + invalid},
      {u"%x", {u'c'}, "Format '%x" + invalid},
      {u"a=%q", {1}, "Format 'a=%q" + invalid},
      {u"abc%", {}, "Format 'abc%" + invalid},
      {u"%5", {1}, "Format '%5" + invalid},
      {u"%-", {1}, "Format '%-" + invalid},
      {u"%*d", {u"5", 1}, "Format '%*d" + invalid},
      {u"%99999999999d", {1}, "Format '%99999999999d" + invalid},
      {u"%d %d", {1}, "No argument for format '%d %d'"},
      {u"%d", {}, "No argument for format '%d'"},
      {u"%2:d", {1, 2}, "No argument for format '%2:d'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Format).ToUtf8());
    EXPECT_EQ(FormatError(c.Format, c.Args), c.Message);
  }
}
