/*
 * Checks the conversion between TGUID and its braced text in both directions, the refusal of
 * malformed text, and the bits of newly created GUIDs. Values are written, read back and compared
 * with the original, so both directions have to agree.
 */
#include "PlGuid.h"

#include <gtest/gtest.h>

#include <cstring>

#include "PlExceptions.h"
#include "PlStrUtils.h"

namespace {

// The first three fields are integers, so on a little-endian machine bytes 0 to 3 become
// 0x03020100 and print in reverse order. The last eight bytes form an array and print as they lie
// in memory. Reading accepts lower-case digits too.
TEST(Guid, TextOfTheFieldsInMemoryOrder) {
  TGUID guid;
  const Byte bytes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  std::memcpy(&guid, bytes, sizeof guid);
  EXPECT_EQ(GUIDToString(guid), u"{03020100-0504-0706-0809-0A0B0C0D0E0F}");
  EXPECT_EQ(StringToGUID(u"{03020100-0504-0706-0809-0a0b0c0d0e0f}"), guid);

  const TGUID known{0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};
  EXPECT_EQ(GUIDToString(known), u"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  EXPECT_EQ(StringToGUID(GUIDToString(known)), known);

  // Hyphens at the 1-based positions 10, 15, 20 and 25; without the braces 9, 14, 19 and 24.
  const String text = GUIDToString(known);
  // Each search starts one past the last hit. After the fourth hyphen the search from 26 returns
  // 0, so there is no fifth.
  Integer at = 0;
  for (const Integer expected : {10, 15, 20, 25}) {
    at = Pos(u"-", text, at + 1);
    EXPECT_EQ(at, expected);
  }
  EXPECT_EQ(Pos(u"-", text, at + 1), 0);
  EXPECT_EQ(Copy(text, 2, 36), u"6B29FC40-CA47-1067-B31D-00DD010662DA");
}

TEST(Guid, MalformedTextRaises) {
  const char* bad[] = {
      "",
      "6B29FC40-CA47-1067-B31D-00DD010662DA",      // no braces
      "{6B29FC40-CA47-1067-B31D-00DD010662D}",     // one digit short
      "{6B29FC40-CA47-1067-B31D-00DD010662DAA}",   // one too many
      "{6B29FC40-CA47-1067-B31D-00DD010662DG}",    // not a hexadecimal digit
      "{6B29FC40+CA47-1067-B31D-00DD010662DA}",    // wrong separator
      "{6B29FC4-0CA47-1067-B31D-00DD010662DA}",    // hyphen out of place
      "(6B29FC40-CA47-1067-B31D-00DD010662DA)",
      "{ B29FC40-CA47-1067-B31D-00DD010662DA}",
  };
  for (const char* text : bad) {
    try {
      StringToGUID(text);
      // Reached only when the text was accepted; without it such a row would pass unnoticed.
      ADD_FAILURE() << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.GetMessage(), u"'" + String(text) + u"' is not a valid GUID value");
    }
  }
}

TEST(Guid, CreatedGuidsAreRandomVersion4) {
  TGUID a, b;
  ASSERT_EQ(CreateGUID(a), 0);
  ASSERT_EQ(CreateGUID(b), 0);
  EXPECT_FALSE(a == b);
  for (const TGUID& g : {a, b}) {
    // The version is the top four bits of D3. The variant is the top two bits of D4[0], binary 10,
    // so that byte lies between 0x80 and 0xBF.
    EXPECT_EQ(g.D3 >> 12, 4);
    EXPECT_EQ(g.D4[0] >> 6, 2);
    EXPECT_EQ(StringToGUID(GUIDToString(g)), g);
  }
}

}  // namespace
