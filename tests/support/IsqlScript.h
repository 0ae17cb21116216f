#pragma once

// isql-fb as the judge of what a scratch database holds: a script run on the database, over TCP
// or, for an embedded scratch database, through isql's own embedded engine (so the test's own
// embedded attachments must be closed first: the engine holds the file exclusively).

#include <map>
#include <string>
#include <vector>

#include "FbScratchDatabase.h"

namespace fenwa::test {

// Runs `script` with isql-fb on the database as the configured user, in the connection character
// set given (the script's bytes are in that set's encoding), and returns what isql wrote (its
// errors included). The password reaches isql through
// its environment, not its command line. Throws FbError when isql cannot be started.
std::string RunIsql(const FbScratchDatabase& db, const std::string& script, const std::string& charset = "UTF8");

// The rows of isql's list output (SET LIST ON): each "NAME value" line as name and value, rows
// separated by blank lines. A NULL shows as "<null>".
std::vector<std::map<std::string, std::string>> IsqlListRows(const std::string& output);

// RunIsql of "SET LIST ON;", the preamble (session statements such as SET TIME ZONE) and the
// query, read by IsqlListRows.
std::vector<std::map<std::string, std::string>> IsqlQueryRows(const FbScratchDatabase& db, const std::string& sql,
                                                               const std::string& preamble = {});

}  // namespace fenwa::test
