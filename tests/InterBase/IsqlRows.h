// isql as the judge of what the server holds: a script run over TCP in a connection character
// set, and its list output read back.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "FbScratchDatabase.h"

// Runs the script's bytes (in the character set's own encoding) with isql and gives its list
// output: each row's "NAME value" lines as name and value (SET LIST ON is put in front).
inline std::vector<std::map<std::string, std::string>> IsqlScriptRows(const fenwa::test::FbScratchDatabase& db,
                                                                      const std::string& script,
                                                                      const std::string& charset = "UTF8") {
  const std::string file = "/tmp/fenwa-isql-" + std::to_string(::getpid()) + ".sql";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  std::fprintf(f, "SET LIST ON;\n");
  std::fwrite(script.data(), 1, script.size(), f);
  std::fprintf(f, "\n");
  std::fclose(f);
  const auto& s = db.settings();
  const std::string command = "isql-fb -q -ch " + charset + " -user " + s.user + " -password '" + s.password + "' '" +
                              db.connectionString() + "' -i " + file + " 2>&1";
  std::vector<std::map<std::string, std::string>> rows;
  std::FILE* out = ::popen(command.c_str(), "r");
  char line[4096];
  rows.emplace_back();
  while (out && std::fgets(line, sizeof line, out)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) {
      if (!rows.back().empty()) rows.emplace_back();
      continue;
    }
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos) continue;
    const std::size_t value = text.find_first_not_of(' ', blank);
    rows.back()[text.substr(0, blank)] = value == std::string::npos ? "" : text.substr(value);
  }
  if (out) ::pclose(out);
  std::remove(file.c_str());
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// The list output of one query.
inline std::vector<std::map<std::string, std::string>> IsqlRows(const fenwa::test::FbScratchDatabase& db,
                                                                const std::string& sql) {
  return IsqlScriptRows(db, sql + ";");
}
