// The connection component of a benchmark that runs the edition's components on one of the
// fetch benchmarks' databases.
#pragma once

#include "MorAccess.h"
#include "MorFetchBench.h"

namespace fetch_bench {

// Connects `connection` to the benchmark database `name` in `mode`, with the test server's
// settings and the UTF8 character set.
inline void ConnectComponent(TMorConnection& connection, const char16_t* name, TMode mode) {
  TBenchDatabase& db = Database(name, mode);
  if (mode == mRemote) {
    connection.SetServer(Env("FENWA_FB_HOST", "127.0.0.1"));
    connection.SetPort(Env("FENWA_FB_PORT", "3050"));
  }
  connection.SetDatabase(db.GetPath());
  connection.SetUsername(Env("FENWA_FB_USER", "SYSDBA"));
  connection.SetPassword(Env("FENWA_FB_PASSWORD", ""));
  connection.GetOptions()->SetCharset(u"UTF8");
  connection.SetLoginPrompt(false);
  connection.Connect();
}

}  // namespace fetch_bench
