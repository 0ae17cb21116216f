#pragma once

// Scratch databases for tests that need a real Firebird engine.
//
// Each FbScratchDatabase creates its own database file in the scratch folder and drops it
// when destroyed, either on the local server over TCP or in-process through the embedded
// engine. Settings come from the environment:
//   FENWA_FB_HOST (127.0.0.1), FENWA_FB_PORT (3050), FENWA_FB_USER (SYSDBA),
//   FENWA_FB_PASSWORD (required for the TCP mode), FENWA_FB_SCRATCH (/tmp/fenwa-db),
//   FENWA_FB_SKIP=1 skips the database tests instead of failing them,
//   FENWA_FB_VERSION (3): the major version of the server and of the embedded engine the tests
//   reach; tests check the engine against it, and cases of a later version skip below it.
// The header does not include ibase.h, so tests can mix it with the library's own client
// declarations.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fenwa::test {

enum class FbMode { Remote, Embedded };

struct FbSettings {
  std::string host;
  std::string port;
  std::string user;
  std::string password;
  std::string scratchDir;

  static FbSettings fromEnvironment();
};

// True when FENWA_FB_SKIP=1.
bool fbTestsSkipped();

class FbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// FENWA_FB_VERSION as a number; throws FbError when it is not one.
int fbVersion();

// Throws FbError "<what>: <engine messages>" when the status vector holds an error.
void fbCheck(const std::intptr_t* status, std::string_view what);

class FbScratchDatabase {
 public:
  // Creates the database; throws FbError when that fails.
  explicit FbScratchDatabase(FbMode mode, FbSettings settings = FbSettings::fromEnvironment());
  ~FbScratchDatabase();
  FbScratchDatabase(const FbScratchDatabase&) = delete;
  FbScratchDatabase& operator=(const FbScratchDatabase&) = delete;

  FbMode mode() const { return mode_; }
  const FbSettings& settings() const { return settings_; }
  // The database file on this machine.
  const std::string& path() const { return path_; }
  // What to attach to: "host/port:path" for Remote, the bare path for Embedded.
  const std::string& connectionString() const { return connection_; }
  // Database parameter block for attaching as the configured user with UTF8 as connection charset,
  // through the mode's own provider only.
  std::string dpb() const;

  // Drops the database; throws FbError (and stays droppable) when the engine refuses, for
  // example while another attachment is open. The destructor drops a database not dropped yet.
  void drop();

 private:
  FbMode mode_;
  FbSettings settings_;
  std::string path_;
  std::string connection_;
  bool dropped_ = false;
};

// Fixture giving each test its own scratch database in the mode of the test parameter.
// Creation failures fail the test; FENWA_FB_SKIP=1 skips it.
class FbDatabaseTest : public ::testing::TestWithParam<FbMode> {
 protected:
  void SetUp() override;
  void TearDown() override;
  FbScratchDatabase& scratch() { return *scratch_; }

 private:
  std::optional<FbScratchDatabase> scratch_;
};


// "Remote" or "Embedded": the test name suffix for the mode parameter, and how gtest prints it.
std::string fbModeName(const ::testing::TestParamInfo<FbMode>& info);
void PrintTo(FbMode mode, std::ostream* out);

}  // namespace fenwa::test
