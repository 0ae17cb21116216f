// A whole-run benchmark program: one client a run over the table of MorFetchBench.h in a
// database file that stays between runs, so that whole processes (start-up, connecting, the
// work, shutting down) can be timed against each other from outside, A B A B:
//
//   walk_run prepare MODE FILE [ROWS]   make FILE anew with the table (1,000,000 rows)
//   walk_run walk CLIENT MODE FILE      walk every row of the table, reading every value
//   walk_run apply SIDE MODE FILE [N]   change the first N rows (10,000) and apply them
//   walk_run drop MODE FILE             drop FILE
//   walk_run smoke                      a small prepare, every walk and apply, and drop, in both
//                                       modes (also what it does with FENWA_BENCH_SMOKE=1 and no
//                                       arguments)
//
// MODE is tcp (the server of FENWA_FB_HOST and FENWA_FB_PORT, 127.0.0.1:3050) or embedded.
// CLIENT is one of:
//   raw            the client's own loop over an XSQLDA, every value turned into the form a
//                  program works with (the baseline of the walks);
//   raw-plain      the same loop reading every value as the client delivers it;
//   recordset-uni  the edition's record set, unidirectional, every value read from its record;
//   query          TMorQuery with its defaults (every row kept), every field read;
//   query-uni      TMorQuery unidirectional;
//   soci           a SOCI rowset (when the build found SOCI);
//   qt             Qt's QIBASE driver, a forward-only QSqlQuery (when the build found Qt SQL).
// SIDE is raw (the rows read, then one prepared UPDATE for each, its rows-affected check after
// each execute, in one transaction) or defaults (TMorQuery with cached updates and its default
// settings, ApplyUpdates and CommitUpdates). Each apply first puts the rows back as prepare made
// them, on a connection of its own, so that every run starts from the same values.
//
// A run prints the rows it walked or applied; a failure prints its reason and exits with 1.
#include <cstdio>
#include <cstring>
#include <string>

#include "MorComponentBench.h"
#include "PeerWalk.h"

namespace {

using namespace fetch_bench;

// The clients of a walk.
const char* const kClients[] = {"raw", "raw-plain", "recordset-uni", "query", "query-uni",
#if FENWA_BENCH_SOCI
                                "soci",
#endif
#if FENWA_BENCH_QT
                                "qt",
#endif
};

TMode ModeOf(const std::string& text) {
  if (text == "tcp") return mRemote;
  if (text == "embedded") return mEmbedded;
  throw Exception(u"the mode is tcp or embedded, not " + String(text));
}

void Prepare(TMode mode, const String& path, Integer rows) {
  std::unique_ptr<TGDSConnection> connection(NewBenchConnection(mode, path));
  CreateBenchDatabase(connection.get(), rows);
}

void Drop(TMode mode, const String& path) {
  std::unique_ptr<TGDSConnection> connection(NewBenchConnection(mode, path));
  connection->Connect(String());
  connection->DropDatabase();
}

// Walks the table with `client`: the rows.
Int64 Walk(const std::string& client, TMode mode, const String& path) {
  if (client == "raw" || client == "raw-plain" || client == "recordset-uni") {
    std::unique_ptr<TGDSConnection> connection(NewBenchConnection(mode, path));
    connection->Connect(String());
    Int64 bytes = 0;
    const Integer rows = client == "recordset-uni" ? RecordSetPass(connection.get(), true, true)
                                                   : RawPass(connection.get(), bytes, client == "raw");
    connection->Disconnect();
    return rows;
  }
  if (client == "query" || client == "query-uni") {
    TMorConnection connection(nullptr);
    ConnectComponent(connection, path, mode);
    std::size_t peak = 0;
    const TWalk walk = client == "query" ? wDefaults : wUniDirectional;
    const Integer rows = QueryPass(connection, walk, String(kSelect), peak);
    connection.Disconnect();
    return rows;
  }
  long long sum = 0;
  long long rows = -1;
#if FENWA_BENCH_SOCI
  if (client == "soci") rows = peer_walk::TSociWalker(peer_walk::PeerTarget(mode, path)).Walk(kSelect, sum);
#endif
#if FENWA_BENCH_QT
  if (client == "qt") rows = peer_walk::TQtWalker(peer_walk::PeerTarget(mode, path)).Walk(kSelect, sum);
#endif
  if (rows < 0) throw Exception(u"no walk client " + String(client) + u" in this build");
  benchmark::DoNotOptimize(sum);
  return rows;
}

// Applies the first `edits` rows with `side`: the rows applied.
Integer Apply(const std::string& side, TMode mode, const String& path, Integer edits) {
  if (side != "raw" && side != "defaults") throw Exception(u"the apply side is raw or defaults, not " + String(side));
  {
    std::unique_ptr<TGDSConnection> reset(NewBenchConnection(mode, path));
    reset->Connect(String());
    auto* transaction = static_cast<TGDSTransaction*>(reset->GetInternalTransaction());
    transaction->StartTransaction();
    transaction->ExecuteImmediate(ResetAmounts(edits));
    transaction->Commit();
    reset->Disconnect();
  }
  if (side == "raw") {
    std::unique_ptr<TGDSConnection> connection(NewBenchConnection(mode, path));
    connection->Connect(String());
    RawApplyPass(connection.get(), edits, 1, true);
    connection->Disconnect();
    return edits;
  }
  TMorConnection connection(nullptr);
  ConnectComponent(connection, path, mode);
  Integer applied = 0;
  CachedApplyPass(connection, edits, 1, [&](TMorQuery& query) {
    applied = query.GetRecordCount();
    query.ApplyUpdates();
    query.CommitUpdates();
  });
  connection.Disconnect();
  return applied;
}

// A small run of every command in both modes, each walk checked for the table's rows.
void Smoke() {
  const Integer rows = 2000;
  const Integer edits = 200;
  for (TMode mode : {mRemote, mEmbedded}) {
    const char* modeName = mode == mRemote ? "tcp" : "embedded";
    const String path = Env("FENWA_FB_SCRATCH", "/tmp/fenwa-db") + u"/walk-run-smoke-" + IntToStr(Integer(::getpid())) +
                        u"-" + String(modeName) + u".fdb";
    Prepare(mode, path, rows);
    for (const char* client : kClients) {
      const Int64 walked = Walk(client, mode, path);
      std::printf("%s %s: %lld rows\n", modeName, client, static_cast<long long>(walked));
      if (walked != rows) throw Exception(u"the walk " + String(client) + u" gave another count of rows");
    }
    for (const char* side : {"raw", "defaults", "raw"}) {
      if (Apply(side, mode, path, edits) != edits) throw Exception(u"the apply " + String(side) + u" missed rows");
      std::printf("%s apply %s: %d rows\n", modeName, side, edits);
    }
    Drop(mode, path);
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: walk_run prepare MODE FILE [ROWS] | walk CLIENT MODE FILE | apply raw|defaults MODE FILE [N] | "
               "drop MODE FILE | smoke\nMODE: tcp or embedded; CLIENT:");
  for (const char* client : kClients) std::fprintf(stderr, " %s", client);
  std::fprintf(stderr, "\n");
  return 2;
}

Integer Count(const char* text) {
  const Integer count = StrToInt(String(text));
  if (count <= 0) throw Exception(u"a count of rows must be positive");
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "smoke" || (command.empty() && bench_smoke::BenchSmoke())) {
      Smoke();
    } else if (command == "prepare" && (argc == 4 || argc == 5)) {
      Prepare(ModeOf(argv[2]), String(argv[3]), argc == 5 ? Count(argv[4]) : 1000000);
    } else if (command == "walk" && argc == 5) {
      std::printf("%lld rows\n", static_cast<long long>(Walk(argv[2], ModeOf(argv[3]), String(argv[4]))));
    } else if (command == "apply" && (argc == 5 || argc == 6)) {
      std::printf("%d rows\n", Apply(argv[2], ModeOf(argv[3]), String(argv[4]), argc == 6 ? Count(argv[5]) : 10000));
    } else if (command == "drop" && argc == 4) {
      Drop(ModeOf(argv[2]), String(argv[3]));
    } else {
      return Usage();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "walk_run: %s\n", e.what());
    return 1;
  }
  return 0;
}
