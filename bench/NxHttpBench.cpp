// The HTTP client against libcurl, in the same run, on one nginx on a loopback port:
//   - 10,000 keep-alive GETs of a 1 KiB body: TNxHttpWebRequest on a pooled connection (a new
//     request per GET, as callers make them) against one reused curl easy handle;
//   - a 100 MiB download through each.
// Both sides read the body into a buffer of their own and count it. Goals: at most 1.2 times
// curl's time for the GETs, 1.1 times for the download.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchSmoke.h"
#include "NxHttp.h"

// Times two HTTP clients fetching the same static files from one nginx process, which is started
// on first use and shared by the benchmarks. Server() hands out that process, and its files come
// from one generated buffer. FenwaGet drains a response in a read loop, while curl pushes data
// into a Sink through CurlWrite. Either way the bytes are counted, and a total that differs from
// the expected size marks the run as an error.
extern char** environ;

namespace {

const int kGets = bench_smoke::BenchSize(10000, 50);
const size_t kSmallBody = 1024;
const size_t kLargeBody = bench_smoke::BenchSize<size_t>(size_t(100) << 20, size_t(2) << 20);

// Binding to port 0 makes the kernel pick an unused port, which getsockname then reads back. The
// socket is closed before returning so that nginx can bind the number itself.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

bool Listens(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  close(fd);
  return ok;
}

// nginx in the foreground on a free loopback port with the two files, stopped at exit.
class Nginx {
public:
  Nginx() {
    char pattern[] = "/tmp/fenwa-bench-http-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    std::string data(kLargeBody, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before nginx is started.
    std::ofstream(dir_ + "/big.bin", std::ios::binary) << data;
    std::ofstream(dir_ + "/kib.bin", std::ios::binary) << data.substr(0, kSmallBody);
    port_ = FreePort();
    // With no daemon and no master process, the spawned pid is the server itself, so the
    // destructor can signal and reap it directly. The high keepalive_requests limit keeps nginx
    // from closing the connection in the middle of a batch of 10,000 GETs. The temporary paths lie
    // in the scratch directory, so they are removed with it.
    const std::string config =
        "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir_ + "/nginx.pid;\nerror_log " + dir_ +
        "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n  keepalive_requests 1000000;\n"
        "  client_body_temp_path " + dir_ + "/body;\n  proxy_temp_path " + dir_ + "/proxy;\n  fastcgi_temp_path " +
        dir_ + "/fastcgi;\n  uwsgi_temp_path " + dir_ + "/uwsgi;\n  scgi_temp_path " + dir_ + "/scgi;\n"
        "  sendfile on;\n  default_type application/octet-stream;\n"
        "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n    root " + dir_ + ";\n  }\n}\n";
    std::ofstream(dir_ + "/nginx.conf") << config;
    const std::string conf = dir_ + "/nginx.conf";
    const std::string log = dir_ + "/error.log";
    std::vector<std::string> args{"/usr/sbin/nginx", "-p", dir_, "-e", log, "-c", conf};
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, so args must not change or go away before the
    // spawn; the null entry ends the list.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("nginx cannot start");
    // Polls for up to about 5 seconds (500 tries, 10 ms apart). The check after it tells a server
    // that came up from a wait that ran out.
    for (int i = 0; i < 500 && !Listens(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Listens(port_)) throw std::runtime_error("nginx does not listen");
  }
  ~Nginx() {
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting reaps the child and ensures it has exited before its directory is deleted. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    waitpid(pid_, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// The benchmarks call this before their timed loops, so writing the files and starting nginx are
// not measured.
Nginx& Server() {
  static Nginx nginx;
  return nginx;
}

// ---- Ours ----

size_t FenwaGet(const String& url, std::vector<Byte>& buffer) {
  TNxHttpWebRequest request(url);
  request.SetConnectionGroupName(u"bench");
  request.SetReadWriteTimeout(30);
  // Declared after the request, the response is destroyed before it.
  std::unique_ptr<TNxHttpWebResponse> response(request.GetResponse());
  size_t total = 0;
  for (;;) {
    const Integer n = response->ReadBuffer(buffer.data(), 0, static_cast<Integer>(buffer.size()));
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  return total;
}

void BM_FenwaKeepAliveGets(benchmark::State& state) {
  const String url(Server().Url("/kib.bin"));
  std::vector<Byte> buffer(65536);
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 0; i < kGets; ++i) total += FenwaGet(url, buffer);
    // For 10,000 GETs the expected sum is 10,240,000 bytes; one comparison covers the whole batch.
    if (total != kSmallBody * static_cast<size_t>(kGets)) state.SkipWithError("short body");
  }
  // Runs after the loop, so that pooled connections can be reused from one iteration to the next.
  TScConnectionPoolManager::Clear();
}

void BM_FenwaDownload(benchmark::State& state) {
  const String url(Server().Url("/big.bin"));
  std::vector<Byte> buffer(1 << 20);
  for (auto _ : state) {
    if (FenwaGet(url, buffer) != kLargeBody) state.SkipWithError("short body");
  }
  TScConnectionPoolManager::Clear();
}

// ---- curl ----

struct Sink {
  std::vector<char> buffer = std::vector<char>(1 << 20);
  size_t total = 0;
};

// Each call overwrites the start of the buffer: the copy is capped at the buffer size, but the
// full length is counted. curl aborts the transfer if the returned value differs from the length
// it delivered.
size_t CurlWrite(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  std::memcpy(sink->buffer.data(), data, std::min(n, sink->buffer.size()));
  sink->total += n;
  return n;
}

// The handle keeps a raw pointer to the sink, which must therefore outlive its transfers. The
// caller frees the handle with curl_easy_cleanup.
CURL* CurlHandle(Sink& sink) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlWrite);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  return curl;
}

void BM_CurlKeepAliveGets(benchmark::State& state) {
  const std::string url = Server().Url("/kib.bin");
  Sink sink;
  CURL* curl = CurlHandle(sink);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  for (auto _ : state) {
    sink.total = 0;
    // Repeating the transfer on one handle lets curl reuse its open connection. The return code is
    // not examined here; the byte total below is what is checked.
    for (int i = 0; i < kGets; ++i) curl_easy_perform(curl);
    if (sink.total != kSmallBody * static_cast<size_t>(kGets)) state.SkipWithError("short body");
  }
  curl_easy_cleanup(curl);
}

void BM_CurlDownload(benchmark::State& state) {
  const std::string url = Server().Url("/big.bin");
  Sink sink;
  CURL* curl = CurlHandle(sink);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  for (auto _ : state) {
    sink.total = 0;
    curl_easy_perform(curl);
    if (sink.total != kLargeBody) state.SkipWithError("short body");
  }
  curl_easy_cleanup(curl);
}

}  // namespace

// Wall-clock time is used because much of a transfer is spent waiting for nginx, which the
// benchmark's own CPU time would not include. The reported time is for a whole batch of GETs, not
// for one.
BENCHMARK(BM_CurlKeepAliveGets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FenwaKeepAliveGets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FenwaDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
