#include "IsqlScript.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace fenwa::test {

namespace {

// A script file of its own in the scratch folder, removed with the object.
class ScriptFile {
 public:
  ScriptFile(const std::string& folder, const std::string& text) {
    path_ = folder + "/isql-XXXXXX";
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) throw FbError("cannot make an isql script in " + folder + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += std::size_t(n);
    }
    ::close(fd);
    if (done != text.size()) throw FbError("cannot write the isql script " + path_);
  }
  ~ScriptFile() { std::remove(path_.c_str()); }
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string RunIsql(const FbScratchDatabase& db, const std::string& script, const std::string& charset) {
  const FbSettings& s = db.settings();
  const ScriptFile file(s.scratchDir, script);
  std::vector<std::string> args = {"isql-fb", "-q", "-ch", charset, "-user", s.user, "-i", file.path(),
                                   db.connectionString()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The environment of this process, with the password for isql.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "ISC_PASSWORD=", 13) != 0) env.emplace_back(*e);
  }
  if (db.mode() == FbMode::Remote) env.push_back("ISC_PASSWORD=" + s.password);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) throw FbError(std::string("cannot make a pipe for isql: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "isql-fb", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw FbError(std::string("cannot start isql-fb: ") + std::strerror(spawned));
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, std::size_t(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return output;
}

std::vector<std::map<std::string, std::string>> IsqlListRows(const std::string& output) {
  std::vector<std::map<std::string, std::string>> rows(1);
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) {
      if (!rows.back().empty()) rows.emplace_back();
      continue;
    }
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::size_t value = line.find_first_not_of(' ', blank);
    rows.back()[line.substr(0, blank)] = value == std::string::npos ? "" : line.substr(value);
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

std::vector<std::map<std::string, std::string>> IsqlQueryRows(const FbScratchDatabase& db, const std::string& sql,
                                                               const std::string& preamble) {
  return IsqlListRows(RunIsql(db, "SET LIST ON;\n" + preamble + "\n" + sql + ";\n"));
}

}  // namespace fenwa::test
