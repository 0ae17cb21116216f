// Text on connections of every 8-bit character set the server has, through the components: what
// the server holds reads as the server itself turns it into Unicode, and text written through a
// parameter or in the statement's own text is stored as the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ExceptionMessage.h"
#include "MorAccessSetup.h"
#include "MorConsts.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

struct TCharsetBytes {
  Integer Id = 0;
  String Name;
  std::vector<Byte> Bytes;  // the bytes 0x20 to 0xFF the server takes as characters of the set
  String Text;              // those characters, as the server turns them into Unicode
  std::vector<String> Chars;  // each byte's character
};

std::string Hex(const std::vector<Byte>& bytes) {
  std::string text;
  char pair[3];
  for (const Byte b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    text += pair;
  }
  return text;
}

// The bytes whose character differs, with the server's and the other reading (for texts of one
// unit a character).
std::string Differences(const TCharsetBytes& set, const String& read) {
  std::string text;
  for (std::size_t i = 0; i < set.Bytes.size(); ++i) {
    const unsigned other = i < read.size() ? unsigned(read[i]) : 0u;
    const unsigned server = set.Chars[i].size() == 1 ? unsigned(set.Chars[i][0]) : 0xFFFFFFFFu;
    if (other == server) continue;
    char line[64];
    std::snprintf(line, sizeof line, " %02X:U+%04X/U+%04X(%zu)", set.Bytes[i], server, other, set.Chars[i].size());
    text += line;
  }
  return text;
}

class MorCharsetTextTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.GetOptions()->SetUseUnicode(true);
    Connection.Connect();
  }
  void TearDown() override {
    Other.Disconnect();
    MorAccessTest::TearDown();
  }
  // The server's own reading of every byte as a character of the set: a byte it refuses is
  // left out.
  TCharsetBytes Judge(Integer id, const String& name) {
    TCharsetBytes set{id, name, {}, {}, {}};
    TMorQuery query(nullptr);
    query.SetConnection(&Connection);
    query.GetSQL()->SetText(
        u"EXECUTE BLOCK RETURNS (B INTEGER, C VARCHAR(2) CHARACTER SET UTF8) AS "
        u"DECLARE X VARCHAR(1) CHARACTER SET " + name + u"; "
        u"BEGIN B = 32; WHILE (B < 256) DO BEGIN "
        u"BEGIN X = CAST(ASCII_CHAR(B) AS VARCHAR(1) CHARACTER SET OCTETS); C = X; "
        u"IF (C <> ASCII_CHAR(0)) THEN SUSPEND; "
        u"WHEN ANY DO BEGIN END END B = B + 1; END END");
    query.Open();
    for (; !query.GetEof(); query.Next()) {
      // A byte the set leaves undefined reads as nothing or as a zero: it is no character.
      if (query.FieldByName(u"C")->GetAsString().empty()) continue;
      set.Bytes.push_back(static_cast<Byte>(query.FieldByName(u"B")->GetAsInteger()));
      set.Chars.push_back(query.FieldByName(u"C")->GetAsString());
      set.Text += set.Chars.back();
    }
    return set;
  }
  void ConnectOther(const String& charset) {
    Other.Disconnect();
    SetUpConnection(Other, scratch());
    Other.GetOptions()->SetCharset(charset);
    Other.GetOptions()->SetUseUnicode(false);
    Other.Connect();
  }

  TMorConnection Other{nullptr};
};

TEST_P(MorCharsetTextTest, EveryEightBitCharacterSetConvertsBothWays) {
  std::vector<std::pair<Integer, String>> charsets;
  {
    TMorQuery query(nullptr);
    query.SetConnection(&Connection);
    query.GetSQL()->SetText(
        u"SELECT RDB$CHARACTER_SET_ID, TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$CHARACTER_SETS "
        u"WHERE RDB$BYTES_PER_CHARACTER = 1 AND RDB$CHARACTER_SET_ID > 1 ORDER BY 1");
    query.Open();
    for (; !query.GetEof(); query.Next())
      charsets.emplace_back(query.GetFields()->GetFields(0)->GetAsInteger(), query.GetFields()->GetFields(1)->GetAsString());
  }
  ASSERT_GE(charsets.size(), 40u) << "Firebird 3 has more than forty 8-bit character sets";
  for (const auto& [id, name] : charsets) {
    SCOPED_TRACE(name.ToUtf8());
    if (name == u"NEXT" || name == u"ISO8859_7" || name == u"ISO8859_8" || name == u"KOI8U" || name == u"WIN1258" ||
        name == u"TIS620") {
      // No conversion that reads them as the server does is known here (none at all for NEXT;
      // the platform's tables of the others differ from the server's in some characters): they
      // are refused by name, not read as something else.
      ConnectOther(name);
      TMorQuery query(nullptr);
      query.SetConnection(&Other);
      query.GetSQL()->SetText(u"SELECT CAST('a' AS VARCHAR(1) CHARACTER SET " + name + u") FROM RDB$DATABASE");
      EXPECT_EQ(MessageOf([&] { query.Open(); }), Format(SCharsetNotConvertible, {name}));
      continue;
    }
    const TCharsetBytes set = Judge(id, name);
    EXPECT_GE(set.Bytes.size(), 95u) << "ASCII at least";
    const String table = u"CS_" + IntToStr(id);
    RunStatement(*Connection.GetDefaultTransaction(),
                 u"CREATE TABLE " + table + u" (ID INTEGER, V VARCHAR(240) CHARACTER SET " + name + u")");
    ConnectOther(name);

    // Read: the bytes the server holds, as the server reads them.
    TMorQuery query(nullptr);
    query.SetConnection(&Other);
    query.GetSQL()->SetText(u"SELECT CAST(x'" + String(Hex(set.Bytes)) + u"' AS VARCHAR(240) CHARACTER SET " + name +
                            u") AS V FROM RDB$DATABASE");
    query.Open();
    const String read = query.FieldByName(u"V")->GetAsString();
    EXPECT_EQ(read, set.Text) << Differences(set, read);
    query.Close();

    // Written through a parameter and in the statement's text: the same bytes are stored.
    TMorSQL insert(nullptr);
    insert.SetConnection(&Other);
    insert.SetAutoCommit(true);
    insert.GetSQL()->SetText(u"INSERT INTO " + table + u" (ID, V) VALUES (1, :V)");
    insert.ParamByName(u"V")->SetAsString(set.Text);
    insert.Execute();
    insert.GetSQL()->SetText(u"INSERT INTO " + table + u" (ID, V) VALUES (2, " + QuotedStr(set.Text) + u")");
    insert.Execute();
    const std::vector<Variant> stored =
        Column(Connection, *Connection.GetDefaultTransaction(),
               u"SELECT ID FROM " + table + u" WHERE CAST(V AS VARCHAR(240) CHARACTER SET OCTETS) = x'" +
                   String(Hex(set.Bytes)) + u"' ORDER BY ID");
    if (stored.size() != 2u) {
      for (const Variant& v : Column(Connection, *Connection.GetDefaultTransaction(),
                                     u"SELECT CAST(ID AS VARCHAR(5)) || ' ' || CAST(CHAR_LENGTH(V) AS VARCHAR(5)) || ' ' || "
                                     u"CAST(V AS VARCHAR(240) CHARACTER SET OCTETS) FROM " + table))
        ADD_FAILURE() << "stored: " << v.AsString().ToUtf8() << " wanted " << Hex(set.Bytes);
    }
    EXPECT_EQ(stored.size(), 2u) << "both rows hold the bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MorCharsetTextTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
