// The scratch-database fixture against the real engine, over TCP and embedded.

#include "FbScratchDatabase.h"

#include <gtest/gtest.h>
#include <ibase.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using fenwa::test::fbCheck;
using fenwa::test::FbDatabaseTest;
using fenwa::test::FbError;
using fenwa::test::FbMode;
using fenwa::test::fbModeName;
using fenwa::test::FbScratchDatabase;
using fenwa::test::FbSettings;
namespace fs = std::filesystem;

// An attachment through the client library; each statement runs in its own transaction.
class Attachment {
 public:
  // If fbCheck throws here the object was never constructed, so the destructor does not run and
  // there is no handle to detach.
  explicit Attachment(const FbScratchDatabase& db) {
    const std::string dpb = db.dpb();
    ISC_STATUS_ARRAY status{};
    // The zero length tells the client library that the database name ends at its null character;
    // the dpb may hold binary data, so its size is passed.
    isc_attach_database(status, 0, db.connectionString().c_str(), &handle_, static_cast<short>(dpb.size()),
                        dpb.data());
    fbCheck(status, "attach " + db.connectionString());
  }
  // The status is ignored because a destructor must not throw. Transactions and statements are
  // locals of the methods below, so they are gone before the attachment is detached.
  ~Attachment() {
    ISC_STATUS_ARRAY status{};
    isc_detach_database(status, &handle_);
  }
  // A copy would hold the same handle and detach it a second time.
  Attachment(const Attachment&) = delete;
  Attachment& operator=(const Attachment&) = delete;

  void execute(const std::string& sql) {
    // An exception before commit() leaves the handle set, and the destructor then rolls the work
    // back.
    Transaction transaction(handle_);
    ISC_STATUS_ARRAY status{};
    isc_dsql_execute_immediate(status, &handle_, &transaction.handle, 0, sql.c_str(), SQL_DIALECT_V6, nullptr);
    fbCheck(status, sql);
    transaction.commit();
  }

  // The VARCHAR first column of the single row of `sql`; nullopt for NULL.
  std::optional<std::string> selectText(const std::string& sql) {
    Transaction transaction(handle_);
    // Declared after the transaction so that it is destroyed first: when a check throws, the
    // statement is dropped before the transaction is rolled back.
    Statement statement(handle_);
    ISC_STATUS_ARRAY status{};
    XSQLDA out{};
    out.version = SQLDA_VERSION1;
    // The XSQLDA has room for one column. Prepare still reports the real number in sqld, which the
    // check below uses to reject wider results and statements that return no columns.
    out.sqln = 1;
    isc_dsql_prepare(status, &transaction.handle, &statement.handle, 0, sql.c_str(), SQL_DIALECT_V6, &out);
    fbCheck(status, "prepare " + sql);
    XSQLVAR& column = out.sqlvar[0];
    // The lowest bit of sqltype only says whether the column may be NULL: a nullable VARCHAR
    // arrives as 449, and 449 & ~1 gives 448, SQL_VARYING. CHAR and numeric columns are refused,
    // hence the casts in the tests' queries.
    if (out.sqld != 1 || (column.sqltype & ~1) != SQL_VARYING) throw FbError("not one VARCHAR column: " + sql);
    // A VARYING value is a two-byte length followed by up to sqllen bytes, so a sqllen of 40 needs
    // a buffer of 42.
    std::vector<char> data(sizeof(short) + static_cast<std::size_t>(column.sqllen));
    short indicator = 0;
    column.sqldata = data.data();
    column.sqlind = &indicator;
    isc_dsql_execute(status, &transaction.handle, &statement.handle, SQLDA_VERSION1, nullptr);
    fbCheck(status, "execute " + sql);
    // Fetch returns 100 when there is no further row, which is not an error in the status vector
    // and needs its own test; real errors are left to fbCheck.
    if (isc_dsql_fetch(status, &statement.handle, SQLDA_VERSION1, &out) == 100) throw FbError("no row: " + sql);
    fbCheck(status, "fetch " + sql);
    transaction.commit();
    // The row is already in the local buffer, so it can be read after the commit. For NULL the
    // indicator is negative and the buffer holds no value, so this comes before the length is
    // read.
    if (indicator < 0) return std::nullopt;
    short length = 0;
    std::memcpy(&length, data.data(), sizeof length);
    return std::string(data.data() + sizeof length, static_cast<std::size_t>(length));
  }

 private:
  // Rolls back unless committed. A successful commit sets the handle to zero, which makes the
  // destructor do nothing; after a failed commit the handle is still set and the rollback runs.
  struct Transaction {
    explicit Transaction(isc_db_handle& db) {
      ISC_STATUS_ARRAY status{};
      // One database handle follows, with an empty parameter block, so the engine's default
      // transaction options apply.
      isc_start_transaction(status, &handle, 1, &db, 0, nullptr);
      fbCheck(status, "start transaction");
    }
    ~Transaction() {
      ISC_STATUS_ARRAY status{};
      if (handle != 0) isc_rollback_transaction(status, &handle);
    }
    void commit() {
      ISC_STATUS_ARRAY status{};
      isc_commit_transaction(status, &handle);
      fbCheck(status, "commit");
    }
    isc_tr_handle handle = 0;
  };

  struct Statement {
    explicit Statement(isc_db_handle& db) {
      ISC_STATUS_ARRAY status{};
      isc_dsql_allocate_statement(status, &db, &handle);
      fbCheck(status, "allocate statement");
    }
    ~Statement() {
      ISC_STATUS_ARRAY status{};
      // DSQL_drop releases the statement itself and not just its cursor.
      isc_dsql_free_statement(status, &handle, DSQL_drop);
    }
    isc_stmt_handle handle = 0;
  };

  isc_db_handle handle_ = 0;
};

// Returns the message of the FbError the action throws. When nothing is thrown the test is marked
// as failed but goes on with an empty text; exceptions of other types pass through to the test.
template <class Action>
std::string errorOf(Action&& action) {
  try {
    action();
  } catch (const FbError& error) {
    return error.what();
  }
  ADD_FAILURE() << "no FbError thrown";
  return {};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ScratchDatabaseTest : public FbDatabaseTest {};

TEST_P(ScratchDatabaseTest, AttachesToItsOwnFileInTheRequestedMode) {
  Attachment db(scratch());
  EXPECT_EQ(db.selectText("select rdb$get_context('SYSTEM', 'DB_NAME') from rdb$database"), scratch().path());
  const auto protocol = db.selectText("select rdb$get_context('SYSTEM', 'NETWORK_PROTOCOL') from rdb$database");
  if (GetParam() == FbMode::Remote) {
    EXPECT_EQ(protocol, "TCPv4");
  } else {
    // The engine gives NULL for the protocol when no network is involved, and selectText turns
    // that into nullopt.
    EXPECT_EQ(protocol, std::nullopt) << "embedded attachment went through a server";
  }
  const auto version = db.selectText("select rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database");
  ASSERT_TRUE(version.has_value());
  // Searching backwards from position 0 can match only at the start. The dot ends the major
  // number, so 4 accepts "4.0" but not "40.0".
  EXPECT_EQ(version->rfind(std::to_string(fenwa::test::fbVersion()) + ".", 0), 0u)
      << *version << " is not the engine FENWA_FB_VERSION names";
}

TEST_P(ScratchDatabaseTest, StoresTheTypesFirebird4Added) {
  const int version = fenwa::test::fbVersion();
  if (version < 4) GTEST_SKIP() << "Firebird 4 types (FENWA_FB_VERSION=" << version << ")";
  Attachment db(scratch());
  db.execute("create table wide (id integer primary key, big int128, exact decfloat(34),"
             " stamp timestamp with time zone)");
  // The integer is 2^127 - 1, the largest INT128; the decimal has 20 digits before the point and
  // 14 after it, the full 34 of DECFLOAT(34).
  db.execute("insert into wide values (1, 170141183460469231731687303715884105727,"
             " 12345678901234567890.12345678901234, timestamp '2024-02-29 23:59:59.1234 +05:30')");
  // Above the 64-bit range: the engine kept all 128 bits.
  EXPECT_EQ(db.selectText("select cast(big as varchar(45)) from wide"), "170141183460469231731687303715884105727");
  EXPECT_EQ(db.selectText("select cast(big - 1 as varchar(45)) from wide"), "170141183460469231731687303715884105726");
  // 34 significant digits, none rounded away as double precision would.
  EXPECT_EQ(db.selectText("select cast(exact as varchar(45)) from wide"), "12345678901234567890.12345678901234");
  EXPECT_EQ(db.selectText("select cast(stamp as varchar(45)) from wide"), "2024-02-29 23:59:59.1234 +05:30");
  // The offset +05:30 gives 5 * 60 + 30 = 330 minutes, which shows that the zone was stored and
  // not just the instant.
  EXPECT_EQ(db.selectText("select cast(extract(timezone_hour from stamp) * 60 + extract(timezone_minute from stamp)"
                          " as varchar(10)) from wide"),
            "330");
}

TEST_P(ScratchDatabaseTest, IsCreatedWithUtf8AndItsPageSize) {
  Attachment db(scratch());
  // The system column is a blank-padded CHAR, so it is trimmed for the comparison and cast because
  // selectText takes only VARCHAR.
  EXPECT_EQ(db.selectText("select cast(trim(rdb$character_set_name) as varchar(63)) from rdb$database"), "UTF8");
  EXPECT_EQ(db.selectText("select cast(mon$page_size as varchar(10)) from mon$database"), "8192");
}

TEST_P(ScratchDatabaseTest, KeepsCommittedRowsForLaterAttachments) {
  // Ten characters in 18 bytes of UTF-8, with sequences of one, two and three bytes, so a wrong
  // character set on either side would change the text.
  const std::string body = "Grüße – 世界";
  {
    // The inner block detaches the writer before the reader attaches, so the reader can see only
    // what was committed.
    Attachment writer(scratch());
    writer.execute("create table notes (id integer primary key, body varchar(40))");
    writer.execute("insert into notes values (1, '" + body + "')");
  }
  Attachment reader(scratch());
  EXPECT_EQ(reader.selectText("select body from notes where id = 1"), body);
  EXPECT_EQ(reader.selectText("select cast(count(*) as varchar(10)) from notes"), "1");
}

TEST_P(ScratchDatabaseTest, DropRemovesTheFileButNotWhileAttached) {
  std::string path;
  {
    FbScratchDatabase other(GetParam());
    path = other.path();
    EXPECT_NE(path, scratch().path());
    EXPECT_TRUE(fs::exists(path));
    {
      // This attachment keeps the file in use during the drop. It ends with the inner block,
      // before the destructor of the database makes its own attempt.
      Attachment open(other);
      const std::string error = errorOf([&] { other.drop(); });
      EXPECT_TRUE(contains(error, "cannot drop scratch database " + other.connectionString())) << error;
      EXPECT_TRUE(contains(error, "in use")) << error;
      EXPECT_TRUE(fs::exists(path));
    }
  }
  EXPECT_FALSE(fs::exists(path)) << "the destructor did not drop " << path;

  const std::string fixturePath = scratch().path();
  // Called by hand to see its effect within the test; GoogleTest calls it again after the body, so
  // it has to tolerate a second call. The path is copied beforehand.
  TearDown();
  EXPECT_FALSE(fs::exists(fixturePath)) << "the fixture did not drop " << fixturePath;
}

TEST_P(ScratchDatabaseTest, CreationFailureNamesTheFileAndTheEngineError) {
  FbSettings settings = FbSettings::fromEnvironment();
  // The missing folder makes the engine fail to create the file, while the settings themselves
  // stay valid.
  settings.scratchDir += "/no-such-folder";
  const std::string error = errorOf([&] { FbScratchDatabase db(GetParam(), settings); });
  EXPECT_TRUE(contains(error, "cannot create scratch database")) << error;
  EXPECT_TRUE(contains(error, settings.scratchDir + "/fenwa-")) << error;
  EXPECT_TRUE(contains(error, "I/O error")) << error;
}

INSTANTIATE_TEST_SUITE_P(Modes, ScratchDatabaseTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);

// These tests need only the remote mode and create their databases themselves. GoogleTest builds a
// new fixture for each test, so changes to the settings do not carry over.
class RemoteScratchDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (fenwa::test::fbTestsSkipped()) GTEST_SKIP() << "FENWA_FB_SKIP=1: database tests skipped";
  }
  FbSettings settings = FbSettings::fromEnvironment();
};

TEST_F(RemoteScratchDatabaseTest, WrongPasswordFailsWithoutRevealingIt) {
  // A distinctive text, so that finding it in the message could only mean that the password was
  // copied there.
  settings.password = "not-the-password-7f3a";
  const std::string error = errorOf([&] { FbScratchDatabase db(FbMode::Remote, settings); });
  EXPECT_TRUE(contains(error, "user name and password are not defined")) << error;
  EXPECT_FALSE(contains(error, settings.password)) << error;
}

TEST_F(RemoteScratchDatabaseTest, UnreachableServerFailsWithAHint) {
  settings.port = "1";
  settings.password = "some-password-7f3a";
  const std::string error = errorOf([&] { FbScratchDatabase db(FbMode::Remote, settings); });
  // The message must show the target as host/port: in front of the path, here with the port set
  // above.
  EXPECT_TRUE(contains(error, settings.host + "/1:")) << error;
  EXPECT_TRUE(contains(error, "Unable to complete network request")) << error;
  EXPECT_TRUE(contains(error, "scripts/firebird.sh start")) << error;
  EXPECT_FALSE(contains(error, settings.password)) << error;
}

}  // namespace
