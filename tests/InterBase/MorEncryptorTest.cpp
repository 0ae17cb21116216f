// The edition's encryptor on a query's fields against the real engine: string, wide string,
// bytes, text blob (stored as hexadecimal text) and binary blob columns (long enough to arrive in
// several pieces) are written
// encrypted through the dataset, isql-fb sees only the stored layout, and the library reads the
// plain values back; a plain value of a mixed column stays plain unless strict mode refuses it.
#include <gtest/gtest.h>

#include <string>

#include "ExceptionMessage.h"
#include "IsqlScript.h"
#include "KyEncryption.h"
#include "MorAccessSetup.h"
#include "PlNumText.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// The stored layout's tag as isql shows hexadecimal text.
constexpr const char* kTagHex = "C544E5292C9C42A5B94FE27912702901";

class MorEncryptorTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    RunStatement(*Connection.GetDefaultTransaction(),
                 u"CREATE TABLE SECRETS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(400), "
                 u"WNAME VARCHAR(400) CHARACTER SET UTF8, DATA VARCHAR(400) CHARACTER SET OCTETS, "
                 u"MEMO BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE BINARY)");
    Encryptor.SetEncryptionAlgorithm(eaAES256);
    Encryptor.SetPassword(u"a long random password for the test table");
  }
  void Prepare(TMorQuery& query, bool encrypted = true) {
    query.SetConnection(&Connection);
    query.GetSQL()->SetText(u"SELECT ID, NAME, WNAME, DATA, MEMO, BIN FROM SECRETS ORDER BY ID");
    query.SetKeyFields(u"ID");
    if (encrypted) {
      query.GetEncryption()->SetEncryptor(&Encryptor);
      query.GetEncryption()->SetFields(u"NAME;WNAME;DATA;MEMO;BIN");
    }
  }

  TMorEncryptor Encryptor{nullptr};
};

std::string Binary(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 7 + (i >> 7)) & 0xFF);
  return s;
}

TEST_P(MorEncryptorTest, FieldsAreStoredEncryptedAndReadBackPlain) {
  struct Row {
    Integer id;
    String name, wide;
    std::string data, memo, bin;
  };
  const Row rows[] = {
      {1, u"Ann", u"Zo\u00EB \u4E2D\u6587", Binary(7, 1), "short memo", Binary(3, 2)},
      {2, String(std::u16string(100, u'x')), u"\u00E9t\u00E9", Binary(100, 3), std::string(70000, 'm'),
       Binary(200000, 4)},
      {3, u"", u"", std::string(), std::string(), std::string()},
  };
  {
    TMorQuery query(nullptr);
    Prepare(query);
    query.Open();
    for (const Row& r : rows) {
      query.Append();
      query.FieldByName(u"ID")->SetAsInteger(r.id);
      query.FieldByName(u"NAME")->SetAsString(r.name);
      query.FieldByName(u"WNAME")->SetAsString(r.wide);
      query.FieldByName(u"DATA")->SetAsBytes(TBytes(r.data.begin(), r.data.end()));
      static_cast<TBlobField*>(query.FieldByName(u"MEMO"))->SetAsString(String(r.memo.c_str()));
      static_cast<TBlobField*>(query.FieldByName(u"BIN"))->SetAsBytes(TBytes(r.bin.begin(), r.bin.end()));
      query.Post();
    }
  }
  Connection.Disconnect();
  // isql sees the stored layout only: hexadecimal text beginning with the tag, no plain text.
  const auto stored = fenwa::test::IsqlQueryRows(
      scratch(), "SELECT ID, NAME, WNAME, DATA, CAST(SUBSTRING(MEMO FROM 1 FOR 32) AS VARCHAR(32)) AS MEMO32, "
                 "OCTET_LENGTH(BIN) AS BINLEN FROM SECRETS WHERE ID < 3 ORDER BY ID");
  ASSERT_EQ(stored.size(), 2u);
  for (const auto& row : stored) {
    SCOPED_TRACE(row.at("ID"));
    EXPECT_EQ(row.at("NAME").rfind(kTagHex, 0), 0u) << row.at("NAME");
    EXPECT_EQ(row.at("WNAME").rfind(kTagHex, 0), 0u) << row.at("WNAME");
    // OCTETS show as hexadecimal digits of the stored bytes, whose first 16 are the tag.
    EXPECT_EQ(row.at("MEMO32"), kTagHex);
    for (const char* column : {"DATA"}) {
      std::string bytes = row.at(column);
      for (char& c : bytes) c = char(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(bytes.rfind(kTagHex, 0), 0u) << column << " " << bytes;
    }
    EXPECT_EQ(row.at("NAME").find("Ann"), std::string::npos);
  }
  EXPECT_GT(std::stoul(stored[1].at("BINLEN")), 200000u) << "the blob grew by its layout";
  Connection.Connect();
  TMorQuery query(nullptr);
  Prepare(query);
  query.Open();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    ASSERT_FALSE(query.GetEof());
    EXPECT_EQ(query.FieldByName(u"ID")->GetAsInteger(), r.id);
    EXPECT_EQ(query.FieldByName(u"NAME")->GetAsString(), r.name);
    EXPECT_EQ(query.FieldByName(u"WNAME")->GetAsString(), r.wide);
    const TBytes data = query.FieldByName(u"DATA")->GetAsBytes();
    EXPECT_EQ(std::string(data.begin(), data.end()), r.data);
    EXPECT_EQ(query.FieldByName(u"MEMO")->GetAsString(), String(r.memo.c_str()));
    const TBytes bin = query.FieldByName(u"BIN")->GetAsBytes();
    EXPECT_EQ(bin.size(), r.bin.size());
    EXPECT_TRUE(std::string(bin.begin(), bin.end()) == r.bin);
    if (!r.name.empty()) {
      EXPECT_TRUE(query.GetEncryption()->IsFieldEncrypted(u"NAME"));
    }
    query.Next();
  }
  // Without the encryptor the dataset sees the stored text.
  TMorQuery raw(nullptr);
  Prepare(raw, false);
  raw.Open();
  EXPECT_EQ(String(raw.FieldByName(u"NAME")->GetAsString().substr(0, 32)), String(kTagHex));
}

// A value written plain (by isql) in an encrypted column reads as it is, marked as not
// encrypted; strict mode refuses it; rewriting the table encrypts it.
TEST_P(MorEncryptorTest, PlainValuesOfAMixedColumn) {
  RunStatement(*Connection.GetDefaultTransaction(), u"INSERT INTO SECRETS (ID, NAME) VALUES (1, 'written in clear')");
  {
    TMorQuery query(nullptr);
    Prepare(query);
    query.GetEncryption()->SetFields(u"NAME");
    query.Open();
    EXPECT_EQ(query.FieldByName(u"NAME")->GetAsString(), u"written in clear");
    EXPECT_FALSE(query.GetEncryption()->IsFieldEncrypted(u"NAME"));
    query.Close();
    Encryptor.SetStrictMode(true);
    EXPECT_EQ(MessageOf([&] { query.Open(); }),
              u"The value is not encrypted: it does not begin with the encryption tag");
    Encryptor.SetStrictMode(false);
  }
  Connection.EncryptTable(u"SECRETS", &Encryptor, u"NAME");
  const auto stored =
      Column(Connection, *Connection.GetDefaultTransaction(), u"SELECT NAME FROM SECRETS WHERE ID = 1");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(String(stored[0].AsString().substr(0, 32)), String(kTagHex));
  TMorQuery query(nullptr);
  Prepare(query);
  query.GetEncryption()->SetFields(u"NAME");
  Encryptor.SetStrictMode(true);
  query.Open();
  EXPECT_EQ(query.FieldByName(u"NAME")->GetAsString(), u"written in clear");
}

// With UseUnicode the text fields are wide strings: their values go as UTF-16 bytes, stored as
// hexadecimal text, and come back whole.
TEST_P(MorEncryptorTest, WideStringFieldsWithUseUnicode) {
  Connection.Disconnect();
  Connection.GetOptions()->SetUseUnicode(true);
  Connection.Connect();
  const String values[] = {u"Zo\u00EB \u4E2D\u6587 \U0001F600", u"plain ASCII", String(std::u16string(60, u'\u00E9'))};
  {
    TMorQuery query(nullptr);
    Prepare(query);
    query.GetEncryption()->SetFields(u"NAME;WNAME;MEMO");
    query.Open();
    EXPECT_EQ(query.FieldByName(u"WNAME")->GetDataType(), ftWideString);
    Integer id = 0;
    for (const String& v : values) {
      query.Append();
      query.FieldByName(u"ID")->SetAsInteger(++id);
      query.FieldByName(u"NAME")->SetAsString(v);
      query.FieldByName(u"WNAME")->SetAsString(v);
      query.FieldByName(u"MEMO")->SetAsString(v + v);
      query.Post();
    }
  }
  const auto stored = Column(Connection, *Connection.GetDefaultTransaction(), u"SELECT WNAME FROM SECRETS ORDER BY ID");
  ASSERT_EQ(stored.size(), 3u);
  for (const Variant& v : stored) EXPECT_EQ(String(v.AsString().substr(0, 32)), String(kTagHex));
  TMorQuery query(nullptr);
  Prepare(query);
  query.GetEncryption()->SetFields(u"NAME;WNAME;MEMO");
  query.Open();
  for (const String& v : values) {
    EXPECT_EQ(query.FieldByName(u"NAME")->GetAsString(), v);
    EXPECT_EQ(query.FieldByName(u"MEMO")->GetAsString(), v + v);
    EXPECT_EQ(query.FieldByName(u"WNAME")->GetAsString(), v);
    query.Next();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MorEncryptorTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
