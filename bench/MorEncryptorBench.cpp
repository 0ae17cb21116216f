// Reading rows whose one 100-byte string field is encrypted (AES-256, tag and SHA-1 hash) through
// a TMorQuery over TCP, against the same rows stored plain in the same run: 100,000 rows in a
// scratch database (FENWA_FB_SCRATCH, /tmp/fenwa-db) made on first use and dropped at exit.
// Both queries fetch every row and read the field as text.
//
// Settings: FENWA_FB_HOST (127.0.0.1), FENWA_FB_PORT (3050), FENWA_FB_USER (SYSDBA),
// FENWA_FB_PASSWORD.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <unistd.h>

#include "BenchSmoke.h"
#include "KyEncryption.h"
#include "MorAccess.h"
#include "PlNumText.h"

namespace {

const Integer kRows = bench_smoke::BenchSize(100000, 500);
const String kPassword = u"benchmark password of the encrypted table";

String Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return String(value && *value ? value : fallback);
}

String Value(Integer id) {
  String text = u"row " + IntToStr(id) + u" ";
  while (text.size() < 100) text += u"abcdefghij";
  return text.substr(0, 100);
}

void SetUp(TMorConnection& connection, const String& path) {
  connection.SetServer(Env("FENWA_FB_HOST", "127.0.0.1"));
  connection.SetPort(Env("FENWA_FB_PORT", "3050"));
  connection.SetDatabase(path);
  connection.SetUsername(Env("FENWA_FB_USER", "SYSDBA"));
  connection.SetPassword(Env("FENWA_FB_PASSWORD", ""));
  connection.GetOptions()->SetCharset(u"UTF8");
  connection.SetLoginPrompt(false);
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
    FPath = Env("FENWA_FB_SCRATCH", "/tmp/fenwa-db") + u"/bench-encryptor-" + IntToStr(Integer(::getpid())) + u".fdb";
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

}  // namespace

BENCHMARK(ReadRows)->ArgName("encrypted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
