// Reading rows whose one 100-byte string field is encrypted (AES-256, tag and SHA-1 hash) through
// a TMorQuery over TCP, against the same rows stored plain in the same run: 100,000 rows in a
// scratch database (FENWA_FB_SCRATCH, /tmp/fenwa-db) made on first use and dropped at exit.
// Both queries fetch every row and read the field as text.
//
// DecryptValues isolates the encryptor's share: 100,000 stored text forms of such values decrypted
// in memory, against libcrypto taking the same steps (hexadecimal digits to bytes, the tag, AES-256
// CBC with the layout's tail rule, the header, SHA-1 and its comparison).
//
// Settings: FENWA_FB_HOST (127.0.0.1), FENWA_FB_PORT (3050), FENWA_FB_USER (SYSDBA),
// FENWA_FB_PASSWORD.
#include <benchmark/benchmark.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

#include "BenchSmoke.h"
#include "KyEncryption.h"
#include "MorAccess.h"
#include "MorComponentBench.h"
#include "NxDECUtil.h"
#include "PlNumText.h"

namespace {

const Integer kRows = bench_smoke::BenchSize(100000, 500);
const String kPassword = u"benchmark password of the encrypted table";

String Value(Integer id) {
  String text = u"row " + IntToStr(id) + u" ";
  while (text.size() < 100) text += u"abcdefghij";
  return text.substr(0, 100);
}

void SetUp(TMorConnection& connection, const String& path) {
  fetch_bench::SetUpComponent(connection, path, fetch_bench::mRemote);
}

void Run(TMorConnection& connection, const String& sql) {
  TMorSQL command(nullptr);
  command.SetConnection(&connection);
  command.SetAutoCommit(true);
  command.GetSQL()->SetText(sql);
  command.Execute();
}

// The scratch database with PLAIN (ID, V VARCHAR(100)) and ENC (ID, V VARCHAR(336) CHARACTER SET
// ASCII: the stored text form of a 100-byte value is 336 hexadecimal digits) holding the
// same values, ENC's as the encryptor stores them.
class TDatabase {
public:
  TDatabase() {
    FPath = fetch_bench::Env("FENWA_FB_SCRATCH", "/tmp/fenwa-db") + u"/bench-encryptor-" + IntToStr(Integer(::getpid())) + u".fdb";
    TMorConnection connection(nullptr);
    SetUp(connection, FPath);
    connection.GetParams()->SetText(u"PAGE_SIZE 16384\nDEFAULT CHARACTER SET UTF8");
    connection.CreateDatabase();
    connection.GetParams()->Clear();
    Run(connection, u"CREATE TABLE PLAIN (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(100))");
    Run(connection, u"CREATE TABLE ENC (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(336) CHARACTER SET ASCII)");
    TMorEncryptor encryptor(nullptr);
    encryptor.SetEncryptionAlgorithm(eaAES256);
    encryptor.SetPassword(kPassword);
    // Blocks of inserts with literal values: plain letters and digits, hexadecimal digits.
    constexpr Integer kBlock = 80;
    for (Integer start = 0; start < kRows; start += kBlock) {
      String plain = u"EXECUTE BLOCK AS BEGIN ", encrypted = u"EXECUTE BLOCK AS BEGIN ";
      for (Integer id = start; id < start + kBlock && id < kRows; ++id) {
        const String value = Value(id);
        const AnsiString bytes = AnsiString(value.ToUtf8());
        Cardinal length = Cardinal(bytes.size());
        const String hex = encryptor.Encrypt(reinterpret_cast<const Byte*>(bytes.data()), dtString, length).AsString();
        plain += u"INSERT INTO PLAIN VALUES (" + IntToStr(id) + u", '" + value + u"'); ";
        encrypted += u"INSERT INTO ENC VALUES (" + IntToStr(id) + u", '" + hex + u"'); ";
      }
      Run(connection, plain + u"END");
      Run(connection, encrypted + u"END");
    }
    connection.Disconnect();
  }
  ~TDatabase() {
    try {
      TMorConnection connection(nullptr);
      SetUp(connection, FPath);
      connection.Connect();
      connection.DropDatabase();
    } catch (...) {
    }
  }
  const String& GetPath() const { return FPath; }

private:
  String FPath;
};

TDatabase& Database() {
  static TDatabase db;
  return db;
}

void ReadRows(benchmark::State& state) {
  const bool encrypted = state.range(0) != 0;
  TMorConnection connection(nullptr);
  SetUp(connection, Database().GetPath());
  connection.Connect();
  TMorEncryptor encryptor(nullptr);
  encryptor.SetEncryptionAlgorithm(eaAES256);
  encryptor.SetPassword(kPassword);
  for (auto _ : state) {
    TMorQuery query(nullptr);
    query.SetConnection(&connection);
    query.GetSQL()->SetText(encrypted ? u"SELECT ID, V FROM ENC" : u"SELECT ID, V FROM PLAIN");
    if (encrypted) {
      query.GetEncryption()->SetEncryptor(&encryptor);
      query.GetEncryption()->SetFields(u"V");
    }
    query.SetFetchAll(true);
    query.Open();
    Int64 chars = 0;
    Integer rows = 0;
    TField* field = query.FieldByName(u"V");
    for (; !query.GetEof(); query.Next()) {
      chars += Int64(field->GetAsString().size());
      ++rows;
    }
    benchmark::DoNotOptimize(chars);
    if (rows != kRows || chars != Int64(kRows) * 100) state.SkipWithError("the rows did not read back whole");
    query.Close();
    state.counters["rows"] = rows;
  }
  connection.Disconnect();
}

// The stored text forms of kRows values (distinct values, so distinct IVs and hashes) and their
// plain texts.
struct TValues {
  std::vector<AnsiString> stored, plain;
};

const TValues& Values() {
  static const TValues values = [] {
    TValues v;
    TMorEncryptor encryptor(nullptr);
    encryptor.SetEncryptionAlgorithm(eaAES256);
    encryptor.SetPassword(kPassword);
    for (Integer id = 0; id < kRows; ++id) {
      v.plain.push_back(AnsiString(Value(id).ToUtf8()));
      Cardinal length = Cardinal(v.plain.back().size());
      v.stored.push_back(AnsiString(
          encryptor.Encrypt(reinterpret_cast<const Byte*>(v.plain.back().data()), dtString, length).AsString().ToUtf8()));
    }
    return v;
  }();
  return values;
}

// One value into the record's slot: the text form and its terminator.
Cardinal CopyIn(const AnsiString& stored, Byte* slot) {
  std::memcpy(slot, stored.data(), stored.size() + 1);
  return Cardinal(stored.size());
}

void Check(benchmark::State& state, const AnsiString& plain, const Byte* slot, Cardinal length) {
  if (length != plain.size() || std::memcmp(slot, plain.data(), length) != 0)
    state.SkipWithError("a value did not decrypt to its plain text");
}

void DecryptValuesOurs(benchmark::State& state) {
  const TValues& values = Values();
  TMorEncryptor encryptor(nullptr);
  encryptor.SetEncryptionAlgorithm(eaAES256);
  encryptor.SetPassword(kPassword);
  Byte slot[512];
  for (auto _ : state) {
    for (std::size_t i = 0; i < values.stored.size(); ++i) {
      Cardinal length = CopyIn(values.stored[i], slot);
      TNxDecryptedDataType result = ddtError;
      encryptor.Decrypt(slot, dtString, length, result);
      if (result != ddtDecrypted) state.SkipWithError("a value did not decrypt");
      if (i == 0) Check(state, values.plain[i], slot, length);
      benchmark::DoNotOptimize(slot);
    }
  }
  state.SetItemsProcessed(Int64(state.iterations()) * Int64(values.stored.size()));
}

// The same steps by libcrypto: hexadecimal digits to bytes in place, the tag, the CBC region
// (whole blocks through EVP, the partial last one XORed with E(last cipher block)), the marker and
// length, SHA-1 of the plain bytes against the stored hash.
void DecryptValuesLibcrypto(benchmark::State& state) {
  static constexpr Byte kTag[16] = {0xC5, 0x44, 0xE5, 0x29, 0x2C, 0x9C, 0x42, 0xA5,
                                    0xB9, 0x4F, 0xE2, 0x79, 0x12, 0x70, 0x29, 0x01};
  const TValues& values = Values();
  // The key rule: SHA-1 of the password's UTF-16LE bytes, then the first 12 bytes of their MD5.
  TBytes password;
  for (Char c : kPassword) password.insert(password.end(), {Byte(c & 0xFF), Byte(c >> 8)});
  Byte key[36];
  unsigned int md5Length = 0;
  SHA1(password.data(), password.size(), key);
  EVP_Digest(password.data(), password.size(), key + 20, &md5Length, EVP_md5(), nullptr);
  EVP_CIPHER_CTX* cbc = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* ecb = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(cbc, EVP_aes_256_cbc(), nullptr, key, nullptr);
  EVP_CIPHER_CTX_set_padding(cbc, 0);
  EVP_EncryptInit_ex(ecb, EVP_aes_256_ecb(), nullptr, key, nullptr);
  EVP_CIPHER_CTX_set_padding(ecb, 0);
  Byte slot[512];
  for (auto _ : state) {
    for (std::size_t i = 0; i < values.stored.size(); ++i) {
      const Cardinal chars = CopyIn(values.stored[i], slot);
      std::size_t bytes = 0;
      OPENSSL_hexstr2buf_ex(slot, sizeof slot, &bytes, reinterpret_cast<const char*>(slot), '\0');
      if (bytes != chars / 2 || std::memcmp(slot, kTag, 16) != 0) state.SkipWithError("not a tagged value");
      Byte iv[16] = {};
      std::memcpy(iv, slot + 16, 8);
      const std::size_t region = bytes - 24 - SHA_DIGEST_LENGTH, whole = region / 16 * 16;
      Byte plain[512];
      int n = 0;
      EVP_DecryptInit_ex(cbc, nullptr, nullptr, nullptr, iv);
      EVP_DecryptUpdate(cbc, plain, &n, slot + 24, int(whole));
      Byte k[16];
      EVP_EncryptUpdate(ecb, k, &n, whole > 0 ? slot + 24 + whole - 16 : iv, 16);
      for (std::size_t j = whole; j < region; ++j) plain[j] = Byte(slot[24 + j] ^ k[j - whole]);
      const Cardinal length = GetIntLE(plain, 4);
      if (GetIntLE(plain, 0) != 0xBAADF00Du || length > region - 8) state.SkipWithError("a damaged header");
      Byte digest[SHA_DIGEST_LENGTH];
      SHA1(plain + 8, length, digest);
      if (CRYPTO_memcmp(digest, slot + bytes - SHA_DIGEST_LENGTH, SHA_DIGEST_LENGTH) != 0)
        state.SkipWithError("a hash mismatch");
      std::memcpy(slot, plain + 8, length);
      if (i == 0) Check(state, values.plain[i], slot, length);
      benchmark::DoNotOptimize(slot);
    }
  }
  OPENSSL_cleanse(key, sizeof key);
  EVP_CIPHER_CTX_free(cbc);
  EVP_CIPHER_CTX_free(ecb);
  state.SetItemsProcessed(Int64(state.iterations()) * Int64(values.stored.size()));
}

}  // namespace

BENCHMARK(ReadRows)->ArgName("encrypted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DecryptValuesOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(DecryptValuesLibcrypto)->Unit(benchmark::kMillisecond);
