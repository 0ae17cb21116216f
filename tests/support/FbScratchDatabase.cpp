#include "FbScratchDatabase.h"

#include <dlfcn.h>
#include <ibase.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace fenwa::test {
namespace {

std::string envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

bool failed(const ISC_STATUS* status) { return status[0] == 1 && status[1] != 0; }

std::string statusText(const ISC_STATUS* status) {
  std::string text;
  char line[1024];
  const ISC_STATUS* cursor = status;
  while (fb_interpret(line, sizeof line, &cursor) > 0) {
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text.empty() ? "unknown error" : text;
}

void addDpbString(std::string& dpb, char tag, const std::string& value) {
  if (value.size() > 255) throw FbError("database parameter too long for tag " + std::to_string(tag));
  dpb += tag;
  dpb += static_cast<char>(value.size());
  dpb += value;
}

void addDpbInt(std::string& dpb, char tag, std::uint32_t value) {
  dpb += tag;
  dpb += static_cast<char>(4);
  for (int shift = 0; shift < 32; shift += 8) dpb += static_cast<char>((value >> shift) & 0xFF);
}

// The Firebird major version of the client library, from its version text ("LI-V6.3.5.3183 Firebird 3.0").
int clientMajorVersion() {
  static const int major = [] {
    char text[128] = {};
    isc_get_client_version(text);
    const std::string_view version(text);
    const std::string_view marker = "Firebird ";
    const auto at = version.find(marker);
    int value = 0;
    if (at != std::string_view::npos) {
      const char* first = version.data() + at + marker.size();
      std::from_chars(first, version.data() + version.size(), value);
    }
    return value;
  }();
  return major;
}

const char* modeName(FbMode mode) { return mode == FbMode::Remote ? "Remote" : "Embedded"; }

constexpr const char* skipHint = " (FENWA_FB_SKIP=1 skips the database tests)";

std::string creationHint(FbMode mode) {
  return mode == FbMode::Remote ? " (is the server running? scripts/firebird.sh start starts it;"
                                  " FENWA_FB_SKIP=1 skips the database tests)"
                                : skipHint;
}

}  // namespace

FbSettings FbSettings::fromEnvironment() {
  return {envOr("FENWA_FB_HOST", "127.0.0.1"), envOr("FENWA_FB_PORT", "3050"), envOr("FENWA_FB_USER", "SYSDBA"),
          envOr("FENWA_FB_PASSWORD", ""), envOr("FENWA_FB_SCRATCH", "/tmp/fenwa-db")};
}

bool fbTestsSkipped() { return envOr("FENWA_FB_SKIP", "") == "1"; }

int fbVersion() {
  const std::string text = envOr("FENWA_FB_VERSION", "3");
  int major = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), major);
  if (error != std::errc() || end != text.data() + text.size() || major < 1) {
    throw FbError("FENWA_FB_VERSION is not a major version number: " + text);
  }
  return major;
}

void fbCheck(const std::intptr_t* status, std::string_view what) {
  if (failed(status)) throw FbError(std::string(what) + ": " + statusText(status));
}

FbScratchDatabase::FbScratchDatabase(FbMode mode, FbSettings settings)
    : mode_(mode), settings_(std::move(settings)) {
  // A file of this process's name left by an earlier, interrupted run is stepped over.
  static std::atomic<unsigned> counter{0};
  std::error_code ignored;
  do {
    path_ = settings_.scratchDir + "/fenwa-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".fdb";
  } while (std::filesystem::exists(path_, ignored));
  connection_ = mode_ == FbMode::Remote ? settings_.host + "/" + settings_.port + ":" + path_ : path_;

  if (mode_ == FbMode::Remote && settings_.password.empty()) {
    throw FbError("FENWA_FB_PASSWORD is not set: the TCP tests log in as " + settings_.user +
                  " with the password given to scripts/firebird.sh start" + skipHint);
  }

  std::string params = dpb();
  addDpbInt(params, isc_dpb_page_size, 8192);
  addDpbInt(params, isc_dpb_sql_dialect, SQL_DIALECT_V6);
  addDpbString(params, isc_dpb_set_db_charset, "UTF8");

  ISC_STATUS_ARRAY status{};
  isc_db_handle db = 0;
  isc_create_database(status, 0, connection_.c_str(), &db, static_cast<short>(params.size()), params.data(), 0);
  if (failed(status)) {
    throw FbError("cannot create scratch database " + connection_ + " as " + settings_.user + ": " +
                  statusText(status) + creationHint(mode_));
  }
  isc_detach_database(status, &db);
  fbCheck(status, "cannot detach from new scratch database " + connection_);
}

FbScratchDatabase::~FbScratchDatabase() {
  try {
    drop();
  } catch (const FbError& error) {
    ADD_FAILURE() << error.what();
  }
}

std::string FbScratchDatabase::dpb() const {
  std::string result(1, static_cast<char>(isc_dpb_version1));
  addDpbString(result, isc_dpb_user_name, settings_.user);
  if (!settings_.password.empty()) addDpbString(result, isc_dpb_password, settings_.password);
  addDpbString(result, isc_dpb_lc_ctype, "UTF8");
  // Only the mode's own provider: otherwise a failed remote attachment falls through to the
  // embedded engine, which then tries the "host/port:path" text as a local file. The engine of
  // Firebird 3 is Engine12, that of Firebird 4 and later Engine13.
  const char* provider = mode_ == FbMode::Remote   ? "Providers=Remote"
                         : clientMajorVersion() >= 4 ? "Providers=Engine13"
                                                     : "Providers=Engine12";
  addDpbString(result, isc_dpb_config, provider);
  return result;
}

void FbScratchDatabase::drop() {
  if (dropped_) return;
  ISC_STATUS_ARRAY status{};
  isc_db_handle db = 0;
  const std::string params = dpb();
  isc_attach_database(status, 0, connection_.c_str(), &db, static_cast<short>(params.size()), params.data());
  fbCheck(status, "cannot attach to scratch database " + connection_ + " to drop it");
  isc_drop_database(status, &db);
  if (failed(status)) {
    const std::string message = "cannot drop scratch database " + connection_ + ": " + statusText(status);
    ISC_STATUS_ARRAY ignored{};
    isc_detach_database(ignored, &db);
    throw FbError(message);
  }
  dropped_ = true;
}

void FbDatabaseTest::SetUp() {
  if (fbTestsSkipped()) GTEST_SKIP() << "FENWA_FB_SKIP=1: database tests skipped";
  try {
    scratch_.emplace(GetParam());
  } catch (const FbError& error) {
    FAIL() << error.what();
  }
}

void FbDatabaseTest::TearDown() { scratch_.reset(); }

std::string fbModeName(const ::testing::TestParamInfo<FbMode>& info) { return modeName(info.param); }

void PrintTo(FbMode mode, std::ostream* out) { *out << modeName(mode); }


namespace {

// Ends the client library's threads (the remote provider's and the embedded engine's) once the
// tests are done, so nothing of the library still runs while the program exits and
// LeakSanitizer stops the threads for its check. The embedded engine stays mapped after the
// shutdown unloads it, so what its threads kept is still reported under its name and matched by
// the suppressions below.
class FbClientShutdown : public ::testing::Environment {
 public:
  void TearDown() override {
    for (const char* engine : {"libEngine12.so", "libEngine13.so"}) dlopen(engine, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    fb_shutdown(0, fb_shutrsn_app_stopped);
  }
};

[[maybe_unused]] ::testing::Environment* const clientShutdown =
    ::testing::AddGlobalTestEnvironment(new FbClientShutdown);

}  // namespace
}  // namespace fenwa::test

// LeakSanitizer's guess at where a thread's dynamic TLS lies does not fit this C library: for the
// embedded engine's threads it names unmapped memory, and its check crashes scanning it. Blocks of
// dynamic TLS are heap blocks the threads reach, so they are still scanned without the guess.
extern "C" __attribute__((used)) const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

// The client library and the embedded engine keep process-wide allocations (their own, ICU's,
// iconv's, libtommath's) until exit; without this LeakSanitizer fails every program using them.
// So does the D-Bus library that Qt's X11 platform loads (the window tests under Xvfb).
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfbclient.so\n"
         "leak:libEngine12.so\n"
         "leak:libEngine13.so\n"
         "leak:libicuuc.so\n"
         "leak:libicui18n.so\n"
         "leak:libtommath.so\n"
         "leak:libdbus-1.so\n";
}
