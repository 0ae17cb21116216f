// isql-fb as the judge of what the server holds: a script run against a scratch database over
// TCP, its whole output, and the rows of a query in isql's list form.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FbScratchDatabase.h"

namespace fenwa::test {

// Runs `script` through isql-fb (character set UTF8) on the server over TCP and returns what it
// printed, errors included. isql reaches the database through the server only, so it judges the
// databases of the TCP tests.
inline std::string IsqlOutput(const FbScratchDatabase& db, const std::string& script) {
  char path[] = "/tmp/fenwa-isql-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return "isql: cannot create a script file";
  const ssize_t written = ::write(fd, script.data(), script.size());
  ::close(fd);
  std::string output;
  if (written == static_cast<ssize_t>(script.size())) {
    const FbSettings& s = db.settings();
    const std::string target = s.host + "/" + s.port + ":" + db.path();
    // The password goes through the environment, not the command line.
    ::setenv("ISC_PASSWORD", s.password.c_str(), 1);
    const std::string command = "isql-fb -q -ch UTF8 -user " + s.user + " '" + target + "' -i " + path + " 2>&1";
    if (std::FILE* out = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) output.append(buffer, n);
      ::pclose(out);
    }
  }
  std::remove(path);
  return output;
}

// isql's list output of a query: the lines "NAME value" of each row as name and value.
inline std::vector<std::map<std::string, std::string>> IsqlRows(const FbScratchDatabase& db, const std::string& sql) {
  const std::string output = IsqlOutput(db, "SET LIST ON;\n" + sql + ";\n");
  std::vector<std::map<std::string, std::string>> rows;
  rows.emplace_back();
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string text = output.substr(start, end - start);
    start = end + 1;
    while (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) {
      if (!rows.back().empty()) rows.emplace_back();
      continue;
    }
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos) continue;
    const std::size_t value = text.find_first_not_of(' ', blank);
    rows.back()[text.substr(0, blank)] = value == std::string::npos ? "" : text.substr(value);
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

}  // namespace fenwa::test
