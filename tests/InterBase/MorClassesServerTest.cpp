// Server facts and maintenance that need no server: version texts, CREATE DATABASE clauses and
// the parameter block of the online dump.
#include <gtest/gtest.h>

#include "MorClasses.h"
#include "ExceptionMessage.h"
#include "MorProps.h"

namespace {

TEST(MorClassesServer, VersionTexts) {
  struct Case {
    const char16_t* full;
    bool parsed;
    const char16_t* version;
    Integer major, minor;
  } cases[] = {
      {u"WI-V3.0.7.33374 Firebird 3.0", true, u"3.0.7.33374", 3, 0},
      {u"WI-V14.1.0.11", true, u"14.1.0.11", 14, 1},
      {u"LI-V5.0.0.1306 Firebird 5.0", true, u"5.0.0.1306", 5, 0},
      {u"LI-V4.0.4.3010 Firebird 4.0", true, u"4.0.4.3010", 4, 0},
      {u"no dot in it", false, u"", 0, -1},
      {u"V3.0", false, u"", 0, -1},
      {u"WI-V3.x.7 Firebird", false, u"", 0, -1},
  };
  for (const Case& c : cases) {
    String version;
    Integer major = 0, minor = -1;
    EXPECT_EQ(TGDSConnection::ParseServerVersion(c.full, version, major, minor), c.parsed) << String(c.full);
    EXPECT_EQ(version, c.version) << String(c.full);
    EXPECT_EQ(major, c.major) << String(c.full);
    EXPECT_EQ(minor, c.minor) << String(c.full);
  }
}

String CreateSQL(const String& name, const String& lines) {
  TStringList clauses;
  clauses.SetText(lines);
  return TGDSConnection::CreateDatabaseSQL(name, &clauses);
}

// The lines are clauses of the statement: each is checked, so a line cannot add a statement or
// change the database file it names.
TEST(MorClassesServer, CreateDatabaseClauses) {
  EXPECT_EQ(CreateSQL(u"srv:/db/o'x.fdb", u""), u"CREATE DATABASE 'srv:/db/o''x.fdb'");
  EXPECT_EQ(CreateSQL(u"/d.fdb", u"USER 'SYSDBA' PASSWORD 'it''s'\npage_size = 8192\nLENGTH 100 PAGES\n"
                                 u"SET NAMES utf8\nDEFAULT CHARACTER SET UTF8 COLLATION UNICODE\nROLE \"Admin\""),
            u"CREATE DATABASE '/d.fdb' USER 'SYSDBA' PASSWORD 'it''s' PAGE_SIZE 8192 LENGTH 100 PAGES "
            u"SET NAMES 'utf8' DEFAULT CHARACTER SET UTF8 COLLATION UNICODE ROLE \"Admin\"");
  // The connection's login fills in what the clauses leave out, as string literals.
  {
    TStringList clauses;
    clauses.SetText(u"PAGE_SIZE 8192");
    EXPECT_EQ(TGDSConnection::CreateDatabaseSQL(u"/d.fdb", &clauses, u"ann", u"o'k"),
              u"CREATE DATABASE '/d.fdb' USER 'ann' PASSWORD 'o''k' PAGE_SIZE 8192");
    clauses.SetText(u"USER 'bob'");
    EXPECT_EQ(TGDSConnection::CreateDatabaseSQL(u"/d.fdb", &clauses, u"ann", u"pw"),
              u"CREATE DATABASE '/d.fdb' PASSWORD 'pw' USER 'bob'");
  }
  // A bare user name or password becomes a string literal.
  EXPECT_EQ(CreateSQL(u"/d.fdb", u"user sysdba"), u"CREATE DATABASE '/d.fdb' USER 'sysdba'");
  struct Refused {
    const char16_t* lines;
    const char16_t* message;
  } refused[] = {
      {u"PAGE_SIZE 8192; DROP DATABASE", u"The CREATE DATABASE clause PAGE_SIZE has an invalid value: 8192;"},
      {u"FILE '/other.fdb'", u"\"FILE\" is not a CREATE DATABASE clause (USER, PASSWORD, ROLE, PAGE_SIZE, LENGTH, "
                             u"SET NAMES, DEFAULT CHARACTER SET, COLLATION)"},
      {u"USER 'a' || 'b'", u"\"||\" is not a CREATE DATABASE clause (USER, PASSWORD, ROLE, PAGE_SIZE, LENGTH, "
                           u"SET NAMES, DEFAULT CHARACTER SET, COLLATION)"},
      {u"PASSWORD 'open", u"The CREATE DATABASE clause text has an invalid value: 'open"},
      {u"DEFAULT CHARACTER SET UTF8;X", u"The CREATE DATABASE clause DEFAULT CHARACTER SET has an invalid value: UTF8;X"},
      {u"PAGE_SIZE", u"The CREATE DATABASE clause PAGE_SIZE has an invalid value: (missing)"},
  };
  for (const Refused& r : refused) EXPECT_EQ(MessageOf([&] { CreateSQL(u"/d.fdb", r.lines); }), r.message) << String(r.lines);
}

TBytes Bytes(std::initializer_list<int> values) {
  TBytes result;
  for (int v : values) result.push_back(static_cast<Byte>(v));
  return result;
}

void Append(TBytes& bytes, const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// The online dump (an InterBase operation) is checked by the block it attaches with; a
// Firebird engine refuses the file.
TEST(MorClassesServer, OnlineDumpBlock) {
  TGDSConnection connection;
  connection.SetProp(piDatabase, String(u"/nonexistent-dir/fenwa.fdb"));
  connection.SetProp(piParams, String(u"num_buffers=100"));
  EXPECT_THROW(connection.OnlineDump(u"/d/dump.gbk", false, {String(u"/d/a"), 200, String(u"/d/b"), 100}), EMorError);
  TBytes expected = Bytes({1, 63, 1, 3, 33, 1, 76, 0, 36, 11});
  Append(expected, "/d/dump.gbk");
  for (const auto& [name, size] : {std::pair{"/d/a", 200}, std::pair{"/d/b", 100}}) {
    expected.push_back(36);
    expected.push_back(4);
    Append(expected, name);
    for (int b : {34, 1, size}) expected.push_back(static_cast<Byte>(b));
  }
  for (int b : {77, 0}) expected.push_back(static_cast<Byte>(b));
  EXPECT_EQ(connection.GetDPB(), expected);
  // The lines are the connection's own again.
  EXPECT_EQ(connection.GetParams()->GetText(), u"num_buffers=100\n");
  EXPECT_FALSE(connection.GetConnected());

  // Names only; a name that is no text, or a size missing after a name, is refused.
  EXPECT_THROW(connection.OnlineDump(u"/d/dump.gbk", true, {String(u"/d/a"), String(u"/d/b")}), EMorError);
  EXPECT_EQ(connection.GetDPB()[7], 1);  // old_overwrite=1
  const char16_t* invalid = u"Invalid AdditionalDumpFiles argument";
  EXPECT_EQ(MessageOf([&] { connection.OnlineDump(u"/d/dump.gbk", false, {7}); }), invalid);
  EXPECT_EQ(MessageOf([&] { connection.OnlineDump(u"/d/dump.gbk", false, {String(u"/d/a"), 5, String(u"/d/b")}); }),
            invalid);
  EXPECT_EQ(connection.GetParams()->GetText(), u"num_buffers=100\n");
}

// A property read that asks the server and fails leaves the caller's value empty, as does an id
// that no level knows.
TEST(MorClassesServer, FailedPropertyReadsLeaveNoValue) {
  TGDSConnection connection;
  for (Integer prop : {piReadOnly, piMaxStringSize}) {
    Variant stale = u"stale";
    EXPECT_ANY_THROW(connection.GetProp(prop, stale)) << prop;
    EXPECT_TRUE(VarIsEmpty(stale)) << prop;
  }
  Variant stale = u"stale";
  EXPECT_ANY_THROW(connection.GetProp(-12345, stale));
  EXPECT_TRUE(VarIsEmpty(stale));
}

}  // namespace
