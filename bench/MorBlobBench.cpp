// A 64 MB blob written and read through TMorBlob (WriteBlob from local pieces, ReadBlob into
// local pieces) against the raw client loop (isc_put_segment / isc_get_segment of 65535-byte
// segments from and into one buffer), in the same run on the same attachment and transaction.
//
// Needs the Firebird server of the tests: FENWA_FB_HOST (127.0.0.1), FENWA_FB_PORT (3050),
// FENWA_FB_USER (SYSDBA), FENWA_FB_PASSWORD, FENWA_FB_SCRATCH (/tmp/fenwa-db). A database is
// created for the run and dropped at its end; without a password every case is skipped.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSmoke.h"
#include "MorClasses.h"
#include "MorProps.h"

namespace {

const std::size_t kBlobSize = bench_smoke::BenchSize<std::size_t>(64u * 1024 * 1024, 256u * 1024);
// The largest length an unsigned short can hold, which is the type the segment calls take.
constexpr unsigned short kRawSegment = 65535;

// A variable that is set but empty counts as unset and yields the fallback.
std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// The attachment, transaction and content of the run; made on first use.
struct TBlobBenchSession {
  // Members are destroyed in reverse order, so Transaction goes before the Connection it refers
  // to.
  TGDSConnection Connection;
  TGDSTransaction Transaction;
  std::vector<Byte> Content;
  ISC_QUAD StoredID{};  // a blob of Content, written once
  // Empty when the session is usable. Session tests it before handing the session to a case.
  std::string Error;

  // Failures of the library's Exception type do not leave the constructor; their text is kept in
  // Error, so that each case can be skipped with the reason.
  TBlobBenchSession() : Content(kBlobSize) {
    // A repeatable pattern cut to 8 bits: i = 8 gives 1048 >> 3 = 131.
    for (std::size_t i = 0; i < kBlobSize; ++i) Content[i] = static_cast<Byte>((i * 131) >> 3);
    const std::string password = Env("FENWA_FB_PASSWORD", "");
    if (password.empty()) {
      Error = "FENWA_FB_PASSWORD is not set";
      return;
    }
    // The process id in the name keeps runs at the same time from using one file.
    const std::string path = Env("FENWA_FB_SCRATCH", "/tmp/fenwa-db") + "/blob-bench-" + std::to_string(getpid()) + ".fdb";
    Connection.SetProp(piServer, String(Env("FENWA_FB_HOST", "127.0.0.1")));
    Connection.SetProp(piPort, String(Env("FENWA_FB_PORT", "3050")));
    Connection.SetProp(piDatabase, String(path));
    Connection.SetProp(piUsername, String(Env("FENWA_FB_USER", "SYSDBA")));
    Connection.SetProp(piPassword, String(password));
    Connection.SetProp(piParams, String(u"USER '" + String(Env("FENWA_FB_USER", "SYSDBA")) + u"' PASSWORD '" +
                                        String(password) + u"'; PAGE_SIZE = 16384"));
    try {
      Connection.CreateDatabase();
      // The order is fixed: the database must exist and the connection be added before the
      // transaction starts, and the blob needs both.
      Transaction.AddConnection(&Connection);
      Transaction.StartTransaction();
      TMorBlob blob(&Connection, &Transaction);
      blob.Write(0, static_cast<Cardinal>(kBlobSize), Content.data());
      blob.WriteBlob();
      // The ID is copied out because blob ends with this scope. No table row refers to the stored
      // blob, so it lasts only as long as the transaction, which therefore stays open for the
      // whole run.
      StoredID = *blob.GetIDPtr();
    } catch (const Exception& e) {
      Error = e.GetMessage().ToUtf8();
    }
  }
  // Rolls back first, since the database cannot be dropped under an open transaction. Both tests
  // are needed because the constructor may have stopped at any step, and an exception must not
  // leave a destructor.
  ~TBlobBenchSession() {
    try {
      if (Transaction.GetInTransaction()) Transaction.Rollback();
      if (Connection.GetConnected()) Connection.DropDatabase();
    } catch (const Exception&) {
      // A database left behind is only scratch.
    }
  }
  TGDS& GDS() { return *Connection.GetGDS(); }
  void Check(ISC_STATUS result, ISC_STATUS* status) { GDS().CheckStatus(result, status); }
};

// All cases share one session, made before the first case's timed loop. On null the case is
// already marked as skipped, and the caller must return without entering its loop.
TBlobBenchSession* Session(benchmark::State& state) {
  // Dropped at exit, before the edition's library shuts the client down.
  static TBlobBenchSession* session = [] {
    auto* made = new TBlobBenchSession;
    // Exit handlers run in reverse order of registration, so registering after the session is made
    // puts this delete ahead of handlers registered while it was being built.
    std::atexit([] { delete session; });
    return made;
  }();
  if (!session->Error.empty()) {
    state.SkipWithError(session->Error.c_str());
    return nullptr;
  }
  return session;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBlobSize));
}

void BM_RawSegmentWrite(benchmark::State& state) {
  TBlobBenchSession* s = Session(state);
  if (s == nullptr) return;
  TGDS& gds = s->GDS();
  ISC_STATUS_ARRAY status{};
  for (auto _ : state) {
    // The create call expects a zero handle, then fills in both handle and id; each pass writes a
    // new blob.
    isc_blob_handle handle = 0;
    ISC_QUAD id{};
    s->Check(gds.isc_create_blob2(status, s->Connection.GetDatabaseHandleCell(),
                                  s->Transaction.GetTransactionHandleCell(), &handle, &id, 0, nullptr),
             status);
    for (std::size_t done = 0; done < kBlobSize; done += kRawSegment) {
      // The last segment is whatever remains. 67,108,864 bytes make 1024 full segments and one of
      // 1024 bytes; the smoke size of 262,144 makes 4 full ones and one of 4 bytes.
      const auto n = static_cast<unsigned short>(std::min<std::size_t>(kRawSegment, kBlobSize - done));
      s->Check(gds.isc_put_segment(status, &handle, n, reinterpret_cast<const ISC_SCHAR*>(s->Content.data() + done)),
               status);
    }
    s->Check(gds.isc_close_blob(status, &handle), status);
  }
  SetBytes(state);
}

void BM_MorBlobWrite(benchmark::State& state) {
  TBlobBenchSession* s = Session(state);
  if (s == nullptr) return;
  TMorBlob blob(&s->Connection, &s->Transaction);
  // The local pieces are filled once, outside the loop, so a pass times only the transfer, just as
  // the raw loop sends from memory that is ready.
  blob.Write(0, static_cast<Cardinal>(kBlobSize), s->Content.data());
  for (auto _ : state) blob.WriteBlob();
  SetBytes(state);
}

void BM_RawSegmentRead(benchmark::State& state) {
  TBlobBenchSession* s = Session(state);
  if (s == nullptr) return;
  TGDS& gds = s->GDS();
  ISC_STATUS_ARRAY status{};
  // Allocated once, so its allocation and zero fill are not timed.
  std::vector<Byte> buffer(kBlobSize);
  for (auto _ : state) {
    isc_blob_handle handle = 0;
    ISC_QUAD id = s->StoredID;
    s->Check(gds.isc_open_blob2(status, s->Connection.GetDatabaseHandleCell(),
                                s->Transaction.GetTransactionHandleCell(), &handle, &id, 0, nullptr),
             status);
    std::size_t done = 0;
    for (;;) {
      unsigned short actual = 0;
      // Never asks for more than the space left in buffer. Once all bytes are in, the request is 0
      // and the loop ends without waiting for an end-of-blob status.
      const auto request = static_cast<unsigned short>(std::min<std::size_t>(kRawSegment, kBlobSize - done));
      if (request == 0) break;
      const ISC_STATUS result = gds.isc_get_segment(status, &handle, &actual, request,
                                                    reinterpret_cast<ISC_SCHAR*>(buffer.data() + done));
      // Counted before the status is examined, because a call that reports isc_segment has still
      // delivered bytes.
      done += actual;
      // isc_segment only says that the segment is longer than the request; the next call returns
      // more of it. isc_segstr_eof ends the loop quietly, and any other code goes to Check.
      if (result != 0 && status[1] != isc_segment) {
        if (status[1] != isc_segstr_eof) s->Check(result, status);
        break;
      }
    }
    s->Check(gds.isc_close_blob(status, &handle), status);
    benchmark::DoNotOptimize(buffer.data());
    // An early end of the blob leaves done too small; reporting it keeps a partial read from
    // passing as a fast one.
    if (done != kBlobSize) state.SkipWithError("short read");
  }
  SetBytes(state);
}

void BM_MorBlobRead(benchmark::State& state) {
  TBlobBenchSession* s = Session(state);
  if (s == nullptr) return;
  TMorBlob blob(&s->Connection, &s->Transaction);
  for (auto _ : state) {
    Int64 id;
    // Copies the 8 bytes of the ISC_QUAD unchanged into the integer form that SetID takes, without
    // reading one type through a pointer to another.
    std::memcpy(&id, &s->StoredID, sizeof id);
    blob.SetID(id);
    blob.ReadBlob();
    if (blob.GetSize() != kBlobSize) state.SkipWithError("short read");
  }
  SetBytes(state);
}

}  // namespace

// Wall-clock time is used because much of a pass is spent waiting for the server, which this
// process's CPU time would leave out. Each case repeats until it has run for at least two seconds.
BENCHMARK(BM_RawSegmentWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MorBlobWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RawSegmentRead)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_MorBlobRead)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
