// The settings store against plain lines of a file, in the same run: a connect history of 1,000
// servers (each a key "Connect\Server N" with its name, protocol and first database) written
// through one store object, and read back through another, against writing the same values as
// one line per server to a file, and reading them back. Both writers flush their file to disk
// before it counts as written (the store's write is also atomic: a temporary file, then a
// rename). Goal: each store side within 3 times its plain side.
//
// The store keeps the tree of a file it read while that file is unchanged, so BM_StoreRead reads
// through it after its first round. BM_StoreReadChanged has the file replaced before each round
// (outside the timing) by one that differs in one server's name, renamed over it, so that every
// round reads and parses the file: the first read after another writer's change.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSmoke.h"
#include "PlRegistry.h"

namespace {

const Integer kServers = bench_smoke::BenchSize<Integer>(1000, 50);

std::string Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fenwa-registry-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return pattern;
  }();
  return folder;
}

String ServerName(Integer n) { return u"server-" + String(std::to_string(n)) + u".example.com"; }
String DatabaseName(Integer n) { return u"/var/lib/firebird/data/db" + String(std::to_string(n)) + u".fdb"; }

String ServerKey(Integer n) { return u"\\SOFTWARE\\Tarvel\\FENWA\\Connect\\Server " + String(std::to_string(n)); }

std::string StoreFile() { return Folder() + "/store/Registry.conf"; }
std::string PlainFile() { return Folder() + "/plain.txt"; }

void WriteStore() {
  std::filesystem::remove(StoreFile());
  TRegistry registry{String(StoreFile())};
  for (Integer n = 1; n <= kServers; ++n) {
    registry.OpenKey(ServerKey(n), true);
    registry.WriteString(u"Server", ServerName(n));
    registry.WriteInteger(u"Protocol", n % 4);
    registry.WriteString(u"Database 1", DatabaseName(n));
  }
  registry.CloseKey();
}

Int64 ReadStore() {
  TRegistry registry{String(StoreFile())};
  Int64 total = 0;
  for (Integer n = 1; registry.OpenKey(ServerKey(n), false); ++n)
    total += Int64(registry.ReadString(u"Server").size()) + registry.ReadInteger(u"Protocol") +
             Int64(registry.ReadString(u"Database 1").size());
  return total;
}

// The baseline: "<server>\t<protocol>\t<database>" lines.
void WritePlain() {
  std::string text;
  for (Integer n = 1; n <= kServers; ++n) {
    text += ServerName(n).ToUtf8();
    text += '\t';
    text += std::to_string(n % 4);
    text += '\t';
    text += DatabaseName(n).ToUtf8();
    text += '\n';
  }
  const int fd = ::open(PlainFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size()) || ::fsync(fd) != 0) std::abort();
  ::close(fd);
}

Int64 ReadPlain() {
  std::FILE* in = std::fopen(PlainFile().c_str(), "rb");
  if (!in) std::abort();
  char line[512];
  Int64 total = 0;
  while (std::fgets(line, sizeof line, in)) {
    std::string_view rest(line);
    if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    const std::size_t a = rest.find('\t'), b = rest.find('\t', a + 1);
    const String server(rest.substr(0, a));
    const Integer protocol = std::atoi(std::string(rest.substr(a + 1, b - a - 1)).c_str());
    const String database(rest.substr(b + 1));
    total += Int64(server.size()) + protocol + Int64(database.size());
  }
  std::fclose(in);
  return total;
}

void BM_StoreWrite(benchmark::State& state) {
  for (auto _ : state) WriteStore();
  state.SetItemsProcessed(state.iterations() * kServers);
}
BENCHMARK(BM_StoreWrite)->Unit(benchmark::kMillisecond);

void BM_PlainWrite(benchmark::State& state) {
  for (auto _ : state) WritePlain();
  state.SetItemsProcessed(state.iterations() * kServers);
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

void BM_StoreRead(benchmark::State& state) {
  WriteStore();
  for (auto _ : state) benchmark::DoNotOptimize(ReadStore());
  state.SetItemsProcessed(state.iterations() * kServers);
}
BENCHMARK(BM_StoreRead)->Unit(benchmark::kMillisecond);

void BM_StoreReadChanged(benchmark::State& state) {
  WriteStore();
  const std::string copies[] = {StoreFile() + ".copy0", StoreFile() + ".copy1"};
  for (const std::string& copy : copies) {
    std::filesystem::copy_file(StoreFile(), copy, std::filesystem::copy_options::overwrite_existing);
    TRegistry registry{String(StoreFile())};
    registry.OpenKey(ServerKey(1), false);
    registry.WriteString(u"Server", registry.ReadString(u"Server") == ServerName(1) ? u"server-x" : ServerName(1));
  }
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(copies[round++ % 2], StoreFile() + ".new", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(StoreFile() + ".new", StoreFile());
    state.ResumeTiming();
    benchmark::DoNotOptimize(ReadStore());
  }
  state.SetItemsProcessed(state.iterations() * kServers);
}
BENCHMARK(BM_StoreReadChanged)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
  WritePlain();
  for (auto _ : state) benchmark::DoNotOptimize(ReadPlain());
  state.SetItemsProcessed(state.iterations() * kServers);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace
