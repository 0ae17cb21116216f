// The database and transaction parameter blocks: the bytes of the documented examples, the
// rules that depend on the client's version, and the limits of one-byte lengths and values.
#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "MorClasses.h"

namespace {

const Currency kFirebird3 = Currency::FromRaw(30000);
const Currency kInterBase71 = Currency::FromRaw(71000);
const Currency kVersion6 = Currency::FromRaw(60000);

TBytes Bytes(std::initializer_list<int> values) {
  TBytes result;
  for (int v : values) result.push_back(static_cast<Byte>(v));
  return result;
}

TBytes Text(const std::string& s) { return TBytes(s.begin(), s.end()); }

TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes result;
  for (const TBytes& part : parts) result.insert(result.end(), part.begin(), part.end());
  return result;
}

// The items that follow the fixed part (version byte and dialect) of a DPB of one line.
TBytes LineItems(const String& line, const Currency& version = kFirebird3) {
  TStringList params;
  params.Add(line);
  const TBytes dpb = BuildDPB(TDPBSettings{}, &params, version);
  return TBytes(dpb.begin() + 4, dpb.end());
}

TEST(MorClassesDPB, FixedItemsInOrder) {
  TDPBSettings settings;
  settings.Username = u"SYSDBA";
  EXPECT_EQ(BuildDPB(settings, nullptr, kFirebird3), Concat({Bytes({1, 28, 6}), Text("SYSDBA"), Bytes({63, 1, 3})}));

  settings.Password = u"pw";
  settings.Charset = u"WIN1251";
  settings.UseUnicode = true;
  settings.Role = u"R";
  settings.TrustedAuthentication = true;
  settings.NoDBTriggers = true;
  settings.WireCompression = true;
  settings.SQLDialect = 1;
  EXPECT_EQ(BuildDPB(settings, nullptr, kFirebird3),
            Concat({Bytes({1, 28, 6}), Text("SYSDBA"), Bytes({29, 2}), Text("pw"), Bytes({48, 11}), Text("UNICODE_FSS"),
                    Bytes({60, 1}), Text("R"), Bytes({73, 1, 0, 72, 1, 1, 87, 20}), Text("WireCompression=True"),
                    Bytes({63, 1, 1})}));
  // Wire compression is a Firebird 3 item; utf8 in any case keeps its name under Unicode.
  settings = TDPBSettings{};
  settings.WireCompression = true;
  settings.UseUnicode = true;
  settings.Charset = u"utf8";
  EXPECT_EQ(BuildDPB(settings, nullptr, kInterBase71), Concat({Bytes({1, 48, 4}), Text("utf8"), Bytes({63, 1, 3})}));
}

TEST(MorClassesDPB, ParameterLines) {
  struct Case {
    const char16_t* line;
    TBytes items;
  } cases[] = {
      {u"isc_dpb_num_buffers=100", Bytes({5, 1, 100})},
      {u" Num_Buffers = 100 ", Bytes({5, 1, 100})},
      {u"sweep_interval=20000", Bytes({22, 4, 32, 78, 0, 0})},
      {u"utf8_filename", Bytes({77, 0})},
      {u"foo", Bytes({})},
      {u"=5", Bytes({})},
      {u"sweep=anything", Bytes({10, 1, 2})},
      {u"activate_shadow=x", Bytes({21, 1, 0})},
      {u"online_dump=1", Bytes({33, 1})},
      {u"lc_messages=abc", Concat({Bytes({47, 3}), Text("abc")})},
      {u"wirecompression=true", Concat({Bytes({87, 20}), Text("WireCompression=true")})},
      {u"set_bind=decfloat to legacy", Concat({Bytes({93, 18}), Text("decfloat to legacy")})},
  };
  for (const Case& c : cases) EXPECT_EQ(LineItems(c.line), c.items) << String(c.line);
}

TEST(MorClassesDPB, NewerItemsOnlyForFirebirdClients) {
  EXPECT_EQ(LineItems(u"set_bind=time zone to legacy", kFirebird3).size(), 21u);
  EXPECT_TRUE(LineItems(u"set_bind=time zone to legacy", kInterBase71).empty());
  EXPECT_TRUE(LineItems(u"set_bind=time zone to legacy", kVersion6).empty());
}

TEST(MorClassesDPB, BadLinesRaise) {
  EXPECT_EQ(MessageOf([] { LineItems(u"foo=1"); }), u"Unknown DPB constant (foo)");
  EXPECT_EQ(MessageOf([] { LineItems(u"isc_dpb_page_size=4096"); }), u"Unsupported DPB constant (isc_dpb_page_size)");
  EXPECT_THROW(LineItems(u"num_buffers=many"), EConvertError);
}

// A length byte holds 255: a longer value would wrap it and its tail would be read as items.
TEST(MorClassesDPB, ValuesThatDoNotFitTheirByteAreRefused) {
  const std::string value255(255, 'a');
  EXPECT_EQ(LineItems(u"lc_messages=" + String(value255)).size(), 257u);
  // 256 bytes: the length byte would wrap to 0 and the value be read as items (29 is password).
  const std::string injected = std::string(254, 'a') + "\x1dx";
  EXPECT_EQ(MessageOf([&] { LineItems(u"lc_messages=" + String(injected)); }),
            u"The value of lc_messages is 256 bytes long; a parameter block item holds at most 255 bytes");
  TDPBSettings settings;
  settings.Password = String(std::string(256, 'p'));
  EXPECT_EQ(MessageOf([&] { BuildDPB(settings, nullptr, kFirebird3); }),
            u"The value of password is 256 bytes long; a parameter block item holds at most 255 bytes");
  // One-byte values: 300 would arrive as 44.
  EXPECT_EQ(MessageOf([] { LineItems(u"num_buffers=300"); }), u"The value 300 of num_buffers does not fit in one byte (0 to 255)");
  // The whole block must fit the client's 16-bit length.
  TStringList params;
  for (int i = 0; i < 130; ++i) params.Add(u"lc_messages=" + String(value255));
  EXPECT_EQ(MessageOf([&] { BuildDPB(TDPBSettings{}, &params, kFirebird3); }),
            u"The database parameter block is 33414 bytes long; the client takes at most 32767");
}

TBytes TPB(TNxIsolationLevel level, bool readOnly, const String& lines = String()) {
  TStringList params;
  if (!lines.IsEmpty()) params.SetText(lines);
  return BuildTPB(level, readOnly, &params);
}

TEST(MorClassesTPB, IsolationLevelsAndLines) {
  struct Case {
    const char* name;
    TNxIsolationLevel level;
    bool readOnly;
    const char16_t* lines;
    TBytes tpb;
  } cases[] = {
      {"read committed, read only", ilReadCommitted, true, u"", Bytes({3, 15, 17, 7, 8})},
      {"snapshot, read write", ilSnapshot, false, u"", Bytes({3, 2, 7, 9})},
      {"repeatable read", ilRepeatableRead, false, u"", Bytes({3, 2, 7, 9})},
      {"isolated", ilIsolated, false, u"", Bytes({3, 1, 9})},
      {"custom", ilCustom, false, u"isc_tpb_concurrency\nnowait\nlock_timeout=5", Bytes({3, 2, 7, 21, 4, 5, 0, 0, 0})},
      {"bad timeout", ilCustom, false, u"lock_timeout=soon", Bytes({3, 21, 4, 10, 0, 0, 0})},
      {"wait after nowait", ilReadCommitted, false, u"wait", Bytes({3, 15, 17, 7, 9, 6})},
      {"same code skipped", ilReadCommitted, false, u"read_committed", Bytes({3, 15, 17, 7, 9})},
      {"upper case with prefix", ilCustom, false, u"ISC_TPB_READ", Bytes({3, 8})},
      // The version byte is 3, the code of "shared": only items count, not every byte.
      {"shared", ilCustom, false, u"lock_write=T\nshared", Concat({Bytes({3, 11, 1}), Text("T"), Bytes({3})})},
      // A timeout of 2 has the byte of "concurrency" in its value.
      {"timeout hides no item", ilCustom, false, u"lock_timeout=2\nconcurrency", Bytes({3, 21, 4, 2, 0, 0, 0, 2})},
      // Each reservation names its own table and mode.
      {"two reservations", ilCustom, false, u"lock_write=A\nprotected\nlock_write=B\nprotected",
       Concat({Bytes({3, 11, 1}), Text("A"), Bytes({4, 11, 1}), Text("B"), Bytes({4})})},
  };
  for (const Case& c : cases) EXPECT_EQ(TPB(c.level, c.readOnly, c.lines), c.tpb) << c.name;
}

TEST(MorClassesTPB, BadLinesRaise) {
  EXPECT_EQ(MessageOf([] { TPB(ilCustom, false, u"verb_time"); }), u"Unsupported TPB constant (isc_tpb_verb_time)");
  // The Firebird headers have no code for it; 21 would be a lock timeout without its value.
  EXPECT_EQ(MessageOf([] { TPB(ilCustom, false, u"no_savepoint"); }), u"Unsupported TPB constant (isc_tpb_no_savepoint)");
  EXPECT_EQ(MessageOf([] { TPB(ilCustom, false, u"bogus"); }), u"Unknown TPB constant (bogus)");
  EXPECT_EQ(MessageOf([] { TPB(ilReadUnCommitted, false); }), u"Unsupported transaction isolation level");
  EXPECT_EQ(MessageOf([] { TPB(ilCustom, false, u"lock_read=" + String(std::string(256, 'T'))); }),
            u"The value of lock_read is 256 bytes long; a parameter block item holds at most 255 bytes");
}

}  // namespace
