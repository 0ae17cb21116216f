// Helpers of the migration wizard's tests: golden files, temporary trees, file bytes and modes.
//
// A golden file holds the exact bytes a rewriting must produce. FENWA_UPDATE_GOLDEN=1 writes the
// actual bytes instead of comparing (then review the diff before committing it).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "MorFormParser.h"
#include "MorReplacer.h"
#include "PlString.h"

// Strings shown as their text in failure messages, line breaks visible.
inline void PrintTo(const String& s, std::ostream* os) {
  std::string text;
  for (char c : s.ToUtf8()) text += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n\n") : std::string(1, c);
  *os << "\"" << text << "\"";
}

namespace mig_test {

namespace fs = std::filesystem;

inline fs::path DataPath(const std::string& name) { return fs::path(FENWA_TEST_DATA_DIR) / name; }

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Utf8(const String& s) { return s.ToUtf8(); }

// Compares with a golden file of the data folder, or writes it under FENWA_UPDATE_GOLDEN=1.
inline void ExpectGolden(const std::string& name, const std::string& actual) {
  const fs::path path = DataPath(name);
  const char* update = std::getenv("FENWA_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    WriteBytes(path, actual);
    return;
  }
  ASSERT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(actual, ReadBytes(path)) << "differs from " << path;
}

// A fresh folder below the temporary folder, removed with everything in it.
class TTempTree {
public:
  TTempTree() {
    std::string pattern = (fs::temp_directory_path() / "fenwa-mig-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    FRoot = pattern;
  }
  ~TTempTree() {
    std::error_code ec;
    fs::permissions(FRoot, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(FRoot, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(FRoot, ec);
  }
  TTempTree(const TTempTree&) = delete;
  TTempTree& operator=(const TTempTree&) = delete;

  const fs::path& Root() const { return FRoot; }
  fs::path operator/(const std::string& name) const { return FRoot / name; }
  String Path(const std::string& name = "") const { return String((name.empty() ? FRoot : FRoot / name).string()); }

private:
  fs::path FRoot;
};

inline unsigned ModeOf(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

// Every regular file below a folder with its bytes and mode, by relative path.
struct TFileState {
  std::string Bytes;
  unsigned Mode = 0;
  bool operator==(const TFileState&) const = default;
};
inline std::map<std::string, TFileState> TreeState(const fs::path& root) {
  std::map<std::string, TFileState> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = {ReadBytes(entry.path()), ModeOf(entry.path())};
  return files;
}

}  // namespace mig_test

namespace mig_test {

// UTF-16LE bytes with their byte-order mark.
inline std::string Utf16File(const std::u16string& text) {
  std::string bytes("\xFF\xFE", 2);
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// A replacer of the BDE table with options of its own, for tests that reach into its steps.
class TBdeTestReplacer : public TMorComponentReplacer {
  PL_CLASS(TBdeTestReplacer, TMorComponentReplacer)
public:
  explicit TBdeTestReplacer(TReplaceOptions* options)
      : TMorComponentReplacer(TFormParserClass::Of<TMorFormParser>(), u"DBTables", u", KyAccess, Mor, NxMemDS, MorError",
                              options) {
    const std::pair<const char16_t*, const char16_t*> pairs[] = {
        {u"TDatabase", u"TMorConnection"},   {u"TQuery", u"TMorQuery"},         {u"TTable", u"TMorTable"},
        {u"TStoredProc", u"TMorStoredProc"}, {u"TUpdateSQL", u"TMorUpdateSQL"}, {u"EDBEngineError", u"EMorError"}};
    for (const auto& [old, replacement] : pairs) AddReplacePair(old, replacement);
  }
};

}  // namespace mig_test
