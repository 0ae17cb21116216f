// 10,000 executions of a prepared single-row SELECT through TMorQuery on the Firebird server,
// in one run: with no monitor (the baseline), with a TMorSQLMonitor whose only output is an
// OnSQL handler, and with one that also sends every event through the external client to a
// receiver on a loopback port that decodes the stream as the test receiver does (MonitorWire.h).
// Goals: OnSQL at most 1.05 times the baseline, the external client at most 1.15 times. The
// receiver's count of decoded messages and the client's drop count are reported as counters.
//
// Settings are those of MorInsertBench.h; the benchmark creates its own database and drops it.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "MonitorWire.h"
#include "MorAccess.h"
#include "MorInsertBench.h"
#include "MorSQLMonitor.h"
#include "PellamClient.h"

namespace {

using namespace insert_bench;

const Integer kSelects = bench_smoke::BenchSize(10000, 200);

enum TMonitorMode { mmOff, mmOnSQL, mmExternal };

// Accepts connections on a loopback port and decodes every message until stopped.
class TSinkReceiver {
public:
  TSinkReceiver() {
    FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(FListener, 4) != 0)
      std::abort();
    getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Run(); });
  }
  ~TSinkReceiver() {
    FStop = true;
    FThread.join();
    close(FListener);
  }
  int Port() const { return FPort; }
  Integer Messages() const { return FMessages.load(); }

private:
  void Run() {
    while (!FStop) {
      pollfd entry{FListener, POLLIN, 0};
      if (poll(&entry, 1, 20) <= 0) continue;
      const int fd = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) Serve(fd);
    }
  }
  void Serve(int fd) {
    TBytes pending;
    Byte chunk[65536];
    while (!FStop) {
      pollfd entry{fd, POLLIN, 0};
      if (poll(&entry, 1, 20) <= 0) continue;
      const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      pending.insert(pending.end(), chunk, chunk + got);
      std::size_t used = 0;
      for (;;) {
        fenwa::test::TBytesUnPacker unpacker(pending.data() + used, pending.size() - used);
        bool probe = false;
        try {
          probe = fenwa::test::ReadMonitorMessage(unpacker)->MessageType == mtProbe;
        } catch (const Exception&) {
          break;
        }
        used += unpacker.offset();
        if (!probe) ++FMessages;
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
    }
    close(fd);
  }

  int FListener = -1;
  int FPort = 0;
  std::atomic<bool> FStop = false;
  std::atomic<Integer> FMessages = 0;
  std::thread FThread;
};

struct TCounter {
  Integer Calls = 0;
  void OnSQL(TObject*, const String& text, TKyTraceFlag) { Calls += Integer(text.size() > 0); }
};

void BM_PreparedSelect(benchmark::State& state) {
  const auto mode = TMonitorMode(state.range(0));
  TBenchDatabase db(u"CREATE TABLE BENCH (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40))");
  db.Transaction.StartTransaction();
  db.Transaction.ExecuteImmediate(u"INSERT INTO BENCH VALUES (1, 'one')");
  db.Transaction.Commit();
  Variant path;
  db.Connection.GetProp(piDatabase, path);

  TSinkReceiver receiver;
  TCounter counter;
  std::unique_ptr<TMorSQLMonitor> monitor;
  if (mode != mmOff) {
    monitor = std::make_unique<TMorSQLMonitor>(nullptr);
    monitor->SetOptions(mode == mmExternal ? TMonitorOptions{moPellam} : TMonitorOptions{});
    monitor->GetPellamOptions()->Port = receiver.Port();
    monitor->GetPellamOptions()->ReconnectTimeout = 0;
    monitor->SetOnSQL(TOnSQLEvent::Bind(&counter, &TCounter::OnSQL));
    monitor->SetActive(true);
  }
  TMorConnection connection(nullptr);
  connection.SetServer(Env("FENWA_FB_HOST", "127.0.0.1"));
  connection.SetPort(Env("FENWA_FB_PORT", "3050"));
  connection.SetDatabase(path.AsString());
  connection.SetUsername(Env("FENWA_FB_USER", "SYSDBA"));
  connection.SetPassword(Env("FENWA_FB_PASSWORD", ""));
  connection.GetOptions()->SetCharset(u"UTF8");
  connection.SetLoginPrompt(false);
  connection.Connect();
  TMorQuery query(nullptr);
  query.SetConnection(&connection);
  query.GetSQL()->SetText(u"SELECT NAME FROM BENCH WHERE ID = :ID");
  query.Prepare();
  TKyParam* id = query.ParamByName(u"ID");
  Int64 length = 0;
  for (auto _ : state) {
    for (Integer i = 0; i < kSelects; ++i) {
      id->SetAsInteger(1);
      query.Open();
      length += Int64(query.GetFields()->FieldByNumber(1)->GetAsString().size());
      query.Close();
    }
  }
  benchmark::DoNotOptimize(length);
  query.UnPrepare();
  connection.Disconnect();
  if (monitor) monitor->SetActive(false);
  monitor.reset();
  // The receiver's count once the sender has caught up (bounded).
  if (mode == mmExternal)
    for (Integer wait = 0; wait < 200 && GetPellam()->GetDroppedCount() == 0 && receiver.Messages() < 2 * kSelects;
         ++wait)
      usleep(10000);
  state.counters["handler_calls"] = counter.Calls;
  state.counters["received"] = receiver.Messages();
  state.counters["dropped"] = mode == mmExternal ? GetPellam()->GetDroppedCount() : 0;
  state.SetItemsProcessed(state.iterations() * kSelects);
}

// Each mode in turn, three times, so that a drift of the server shows; compare the medians.
BENCHMARK(BM_PreparedSelect)->Arg(mmOff)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedSelect)->Arg(mmOnSQL)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedSelect)->Arg(mmExternal)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedSelect)->Arg(mmOff)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedSelect)->Arg(mmOnSQL)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedSelect)->Arg(mmExternal)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedSelect)->Arg(mmOff)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedSelect)->Arg(mmOnSQL)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedSelect)->Arg(mmExternal)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
