/*
 * Provides loopback sockets and runs real server programs as child processes for tests. A starter
 * picks a free port, writes a configuration or arguments for it into the caller's scratch folder
 * and hands the command to PeerProcess, which spawns it and polls the port until a connect
 * succeeds; a failed start is repeated with a new port, three tries in all. Short-lived commands
 * go through RunProgram, which shares the spawn and wait helpers and returns exit code and output.
 * The scratch folder holds the peer's files and log, so it has to outlive the peer.
 */
#include "NetPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fenwa::test {

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 3000;

// Reads errno at the call, so it has to come before any cleanup that could change errno.
std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// port is in host byte order and is converted here; 0 lets the kernel choose one at bind. length
// receives the size of the family's own structure, which the socket calls take instead of the size
// of sockaddr_storage.
sockaddr_storage LoopbackAddress(int family, int port, socklen_t& length) {
  sockaddr_storage address{};
  if (family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in6);
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in);
  }
  return address;
}

// The connection is closed at once without a byte sent, so a peer has already seen one empty
// connection by the time its starter returns.
bool CanConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t length;
  const sockaddr_storage address = LoopbackAddress(AF_INET, port, length);
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  close(fd);
  return connected;
}

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream out(path);
  out << text;
  out.close();
  // The stream creates a file with a mode cut by the umask, and an existing file keeps its old
  // mode; chmod sets the wanted one in both cases.
  chmod(path.c_str(), mode);
}

// A file that cannot be opened gives an empty string rather than an error, so a log that was never
// written reads as empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// argv[0] is taken as a path, without a search in PATH. A failed start throws; otherwise the
// caller owns the pid and has to reap the child through WaitChild.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logPath, const std::string& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Standard error becomes a duplicate of the already opened log, so both streams share one file
  // offset and do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // File actions run in the order they were added, so a relative logPath is resolved before the
  // change of folder.
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<char*> args;
  // The pointers refer to the strings inside argv, which outlive the spawn call. The list has to
  // end with a null pointer.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // posix_spawn returns its error number instead of setting errno, and SystemError reads errno.
    errno = error;
    throw SystemError("cannot start " + argv[0]);
  }
  return pid;
}

// Waits for the child up to timeoutMs; true when it ended (its status in `status`).
bool WaitChild(pid_t pid, int timeoutMs, int& status) {
  // The child is checked before the clock, so a timeoutMs of 0 still makes one check without
  // sleeping; PeerProcess uses that to ask whether its child is alive.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    // An error other than an interruption means there is no such child to wait for. It counts as
    // ended, and status is not written.
    if (done < 0 && errno != EINTR) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

bool UnderCI() {
  // getenv gives null for an unset variable, which must not reach the std::string constructor.
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

std::string FindProgram(const std::string& name) {
  // The fixed folders come after PATH, so a program found in PATH wins. With PATH unset the text
  // begins with a colon, and the empty entry this makes is skipped in the loop.
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin";
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

const char* LoopbackText(int family) { return family == AF_INET6 ? "::1" : "127.0.0.1"; }

// ---- LoopbackListener ----

LoopbackListener::LoopbackListener(int family, int backlog) {
  fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw SystemError("socket");
  socklen_t length;
  sockaddr_storage address = LoopbackAddress(family, 0, length);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, backlog) != 0) {
    // The error is built before close, which may change errno. The socket is closed by hand
    // because the destructor does not run when a constructor throws.
    const auto error = SystemError("bind/listen");
    close(fd_);
    throw error;
  }
  // The socket was bound with port 0, so the kernel chose the port; it is read back here and
  // turned into host byte order.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

LoopbackListener::~LoopbackListener() {
  for (const int fd : fillers_) close(fd);
  if (fd_ >= 0) close(fd_);
}

// An interrupted or failed poll gives -1 just as a timeout does, so callers that loop simply try
// again. The caller owns the returned descriptor. Close-on-exec keeps it out of programs spawned
// while it is open.
int LoopbackListener::accept(int timeoutMs) {
  pollfd entry{fd_, POLLIN, 0};
  if (poll(&entry, 1, timeoutMs) <= 0) return -1;
  return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

void LoopbackListener::fillBacklog() {
  // With a backlog of 0 the queue holds one connection that nobody accepts.
  sockaddr_storage own{};
  socklen_t length = sizeof(own);
  getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &length);
  // The first connect takes the single place in the queue and the second stays pending. The
  // sockets are non-blocking because a blocking connect would hang there, and they stay open in
  // fillers_ so that the queue remains full until the destructor.
  for (int i = 0; i < 2; ++i) {
    const int fd = socket(own.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&own), length);
    fillers_.push_back(fd);
  }
  // The kernel finishes the handshake after connect has returned; the pause lets the queue fill
  // before the test makes its own connect.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// ---- EchoServer ----

EchoServer::EchoServer(int family) : listener_(family) { acceptor_ = std::thread([this] { run(); }); }

// stopping_ comes first, so that the accept loop ends once it wakes. Shutting down the sockets
// wakes threads blocked in poll or recv without freeing the descriptor numbers they still use. The
// acceptor joins and clears the workers itself, so after its join the last loop finds none left.
EchoServer::~EchoServer() {
  stopping_ = true;
  shutdown(listener_.fd(), SHUT_RDWR);
  {
    std::lock_guard guard(lock_);
    for (const int fd : open_) shutdown(fd, SHUT_RDWR);
  }
  acceptor_.join();
  for (std::thread& worker : workers_) worker.join();
}

void EchoServer::run() {
  while (!stopping_) {
    const int fd = listener_.accept(100);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard guard(lock_);
    // Checked again under the lock: a connection accepted while the destructor was shutting down
    // the open ones would otherwise be added after that pass.
    if (stopping_) {
      close(fd);
      break;
    }
    open_.push_back(fd);
    workers_.emplace_back([fd] {
      char buffer[65536];
      for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        // send may take only part of the data. If 65536 bytes were read and 40000 are taken, the
        // next round sends the remaining 25536 from offset 40000.
        for (ssize_t sent = 0; sent < n;) {
          // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE and by
          // default end the whole test process; with it, send just fails and the worker ends.
          const ssize_t m = send(fd, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
          if (m <= 0) return;
          sent += m;
        }
      }
    });
  }
  // Holding lock_ during the joins cannot deadlock, because the workers never take it.
  std::lock_guard guard(lock_);
  for (const int fd : open_) shutdown(fd, SHUT_RDWR);
  // The workers close their sockets as they end; closing here would free numbers still in use.
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  // Descriptors are closed after the joins, so no number can be reused while a worker still reads
  // or writes it. The number therefore stays open until the server stops, even if its client left
  // long before.
  for (const int fd : open_) close(fd);
  open_.clear();
}

// The listener closes as the function returns, so the port is not reserved and another process may
// take it. The starters therefore repeat a failed start with a fresh port.
int FreeLoopbackPort() {
  LoopbackListener probe;
  return probe.port();
}

// ---- PeerProcess ----

PeerProcess::PeerProcess(std::vector<std::string> argv, std::string dir, int port) : dir_(std::move(dir)), port_(port) {
  // dir has been moved into dir_ by now, so only dir_ may be used from here on.
  pid_ = Spawn(argv, dir_ + "/peer.log", dir_);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (!CanConnect(port_)) {
    int status;
    // A child that has already ended is reported at once with its output, instead of after the
    // full start limit.
    if (WaitChild(pid_, 0, status)) {
      pid_ = -1;
      throw std::runtime_error(argv[0] + " ended at start:\n" + log());
    }
    if (std::chrono::steady_clock::now() >= end) {
      // The destructor does not run when the constructor throws, so the child is stopped here.
      // Doing it before log() also catches what the child writes while ending.
      stop();
      throw std::runtime_error(argv[0] + " did not listen on port " + std::to_string(port_) + ":\n" + log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

PeerProcess::~PeerProcess() { stop(); }

// May be called repeatedly: pid_ becomes -1 once the child has been dealt with, so a later call
// cannot signal a process that has since received the same number. The two waits bound it to about
// 6 seconds, 3 after SIGTERM and 3 after SIGKILL.
void PeerProcess::stop() {
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  int status;
  if (!WaitChild(pid_, kStopTimeoutMs, status)) {
    kill(pid_, SIGKILL);
    WaitChild(pid_, kStopTimeoutMs, status);
  }
  pid_ = -1;
}

std::string PeerProcess::log() const { return ReadFile(dir_ + "/peer.log"); }

// ---- ScratchDir ----

ScratchDir::ScratchDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
  // afterwards.
  if (!mkdtemp(pattern.data())) throw SystemError("mkdtemp");
  path_ = pattern;
  // Peers that drop their privileges still read their files here.
  chmod(path_.c_str(), 0755);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The overload with an error code is used because an exception must not leave a destructor; a
  // folder that cannot be removed is left behind.
  std::filesystem::remove_all(path_, ignored);
}

// ---- The real peers ----

std::unique_ptr<PeerProcess> StartTinyproxy(const ScratchDir& dir, const TinyproxySettings& settings) {
  const std::string program = FindProgram("tinyproxy");
  if (program.empty()) throw std::runtime_error("tinyproxy is not installed");
  // A port taken by someone else between the probe and the start gives another try.
  for (int attempt = 0;; ++attempt) {
    // The port is part of the configuration, so both are made anew on each try.
    const int port = FreeLoopbackPort();
    std::string config = "Port " + std::to_string(port) +
                         "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\nLogLevel Info\n"
                         "ConnectPort " + std::to_string(settings.allowedPort) + "\n";
    if (!settings.user.empty()) config += "BasicAuth " + settings.user + " " + settings.password + "\n";
    WriteFile(dir.path() + "/tinyproxy.conf", config);
    try {
      // With -d tinyproxy stays in the foreground, so the pid that PeerProcess holds is the proxy
      // itself and receives its signals.
      return std::make_unique<PeerProcess>(std::vector<std::string>{program, "-d", "-c", dir.path() + "/tinyproxy.conf"},
                                           dir.path(), port);
    } catch (const std::runtime_error&) {
      // Attempts count 0, 1, 2, so the third failure reaches the caller with that peer's log in
      // its message.
      if (attempt == 2) throw;
    }
  }
}

// Tells only that the process is root and unshare is found; whether the mounts are permitted shows
// when danted is started.
bool DantedUserAuthPossible() { return geteuid() == 0 && !FindProgram("unshare").empty(); }

std::unique_ptr<PeerProcess> StartDanted(const ScratchDir& dir, const DantedSettings& settings) {
  const std::string program = FindProgram("danted");
  if (program.empty()) throw std::runtime_error("danted is not installed");
  const bool auth = !settings.user.empty();
  std::vector<std::string> argv;
  if (auth) {
    // The user exists only in the files the namespace puts over /etc/passwd and /etc/shadow.
    const ProgramResult hash = RunProgram({FindProgram("openssl"), "passwd", "-6", settings.password});
    if (hash.exitCode != 0) throw std::runtime_error("openssl passwd: " + hash.output);
    // The new user is added to a copy of the system's file, so existing accounts such as root and
    // nobody, which the configuration names, still resolve inside the namespace.
    std::string passwd = ReadFile("/etc/passwd");
    passwd += settings.user + ":x:64999:64999::/nonexistent:/usr/sbin/nologin\n";
    WriteFile(dir.path() + "/passwd", passwd);
    // openssl ends its output with a newline, which would split the shadow entry in two if it
    // stayed.
    std::string crypted = hash.output;
    while (!crypted.empty() && (crypted.back() == '\n' || crypted.back() == '\r')) crypted.pop_back();
    WriteFile(dir.path() + "/shadow", ReadFile("/etc/shadow") + settings.user + ":" + crypted + ":19000:0:99999:7:::\n",
              0600);
    // exec replaces the shell with danted, so the SIGTERM from PeerProcess reaches the proxy and
    // not a waiting shell.
    const std::string script = "mount --bind " + dir.path() + "/passwd /etc/passwd && mount --bind " + dir.path() +
                               "/shadow /etc/shadow && exec " + program + " -f " + dir.path() + "/danted.conf -N 1";
    // Private propagation keeps the two bind mounts inside the new namespace, so the rest of the
    // machine goes on seeing its own account files.
    argv = {FindProgram("unshare"), "--mount", "--propagation", "private", "/bin/sh", "-c", script};
  } else {
    argv = {program, "-f", dir.path() + "/danted.conf", "-N", "1"};
  }
  for (int attempt = 0;; ++attempt) {
    const int port = FreeLoopbackPort();
    std::string config = "logoutput: stderr\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                         "\nexternal: 127.0.0.1\nexternal: ::1\nclientmethod: none\n"
                         "user.privileged: root\nuser.unprivileged: nobody\n";
    // A user name switches on password authentication; without one, clients are let in with no
    // method at all.
    config += auth ? "socksmethod: username\n" : "socksmethod: none\n";
    // Only loopback destinations: the proxy never relays beyond this machine.
    config +=
        "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
        "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n"
        "socks pass { from: 127.0.0.0/8 to: ::1/128 }\n"
        "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n";
    WriteFile(dir.path() + "/danted.conf", config);
    try {
      if (argv[0] == program) argv[2] = dir.path() + "/danted.conf";
      return std::make_unique<PeerProcess>(argv, dir.path(), port);
    } catch (const std::runtime_error&) {
      if (attempt == 2) throw;
    }
  }
}

// ---- TLS ----

namespace {

// Throws for a non-zero exit and also for a run killed at the 20 second limit, whose exit code
// stays -1. args[0] is the openssl subcommand and must be present, as it names the failed step.
void RunOpenSsl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{FindProgram("openssl")};
  if (argv[0].empty()) throw std::runtime_error("openssl is not installed");
  argv.insert(argv.end(), args.begin(), args.end());
  const ProgramResult result = RunProgram(argv, 20000);
  if (result.exitCode != 0) throw std::runtime_error("openssl " + args[0] + " failed:\n" + result.output);
}

// A key and a certificate signed by the CA, with the given subject names and key usage.
void MakeSigned(const std::string& dir, const std::string& name, const std::string& subject, const std::string& altNames,
                const std::string& usage, const std::string& ca) {
  const std::string base = dir + "/" + name;
  // -nodes leaves the key unencrypted, so neither openssl nor a server started later asks for a
  // passphrase.
  RunOpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", base + ".key",
              "-out", base + ".csr", "-subj", subject});
  // The extensions go through a file of their own because x509 -req does not copy them from the
  // request by default.
  std::string extensions = "basicConstraints=CA:FALSE\nextendedKeyUsage=" + usage + "\n";
  if (!altNames.empty()) extensions += "subjectAltName=" + altNames + "\n";
  WriteFile(base + ".ext", extensions);
  // The CA's .pem and .key must already be in dir, so MakeCa has to run first. -CAcreateserial
  // makes the CA's serial number file if there is none yet.
  RunOpenSsl({"x509", "-req", "-in", base + ".csr", "-CA", dir + "/" + ca + ".pem", "-CAkey", dir + "/" + ca + ".key",
              "-CAcreateserial", "-out", base + ".pem", "-days", "2", "-extfile", base + ".ext"});
}

void MakeCa(const std::string& dir, const std::string& name, const std::string& subject) {
  RunOpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              dir + "/" + name + ".key", "-out", dir + "/" + name + ".pem", "-days", "2", "-subj", subject, "-addext",
              "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

}  // namespace

const TestCertificates& SharedTestCertificates() {
  // Constructed before certificates, so the folder exists while they are made and is destroyed
  // after them at exit. If making them throws, the next call tries again in the same folder.
  static ScratchDir dir("fenwa-certs");
  static const TestCertificates certificates = [] {
    const std::string& d = dir.path();
    MakeCa(d, "ca", "/CN=Fenwa Test CA");
    MakeCa(d, "stranger", "/CN=Fenwa Stranger CA");
    MakeSigned(d, "server", "/CN=localhost", "DNS:localhost,IP:127.0.0.1,IP:::1", "serverAuth", "ca");
    // Signed by the same CA as the server certificate, so a client that trusts the CA can refuse
    // it for localhost only because of the name.
    MakeSigned(d, "other", "/CN=other.test", "DNS:other.test", "serverAuth", "ca");
    MakeSigned(d, "client", "/CN=fenwa-client", "", "clientAuth", "ca");
    // The certificate comes first and its key after it in one PEM file; mode 0600 because it
    // contains the key.
    WriteFile(d + "/client-combined.pem", ReadFile(d + "/client.pem") + ReadFile(d + "/client.key"), 0600);
    TestCertificates c;
    c.caFile = d + "/ca.pem";
    c.serverCert = d + "/server.pem";
    c.serverKey = d + "/server.key";
    c.otherCert = d + "/other.pem";
    c.otherKey = d + "/other.key";
    c.clientCert = d + "/client.pem";
    c.clientKey = d + "/client.key";
    c.clientCombined = d + "/client-combined.pem";
    c.strangerCaFile = d + "/stranger.pem";
    return c;
  }();
  return certificates;
}

std::unique_ptr<PeerProcess> StartOpenSslServer(const ScratchDir& dir, const OpenSslServerSettings& settings) {
  const std::string program = FindProgram("openssl");
  if (program.empty()) throw std::runtime_error("openssl is not installed");
  for (int attempt = 0;; ++attempt) {
    const int port = FreeLoopbackPort();
    std::vector<std::string> argv{program, "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                                  settings.cert, "-key", settings.key, "-rev", "-quiet"};
    // The capital -Verify makes a client certificate mandatory; the lower-case option would only
    // ask for one.
    if (!settings.clientCaFile.empty()) argv.insert(argv.end(), {"-Verify", "1", "-CAfile", settings.clientCaFile});
    if (!settings.protocol.empty()) argv.push_back(settings.protocol);
    // -cipher covers TLS 1.2 and older; the suites of TLS 1.3 are set by another option.
    if (!settings.cipher.empty()) argv.insert(argv.end(), {"-cipher", settings.cipher});
    try {
      return std::make_unique<PeerProcess>(argv, dir.path(), port);
    } catch (const std::runtime_error&) {
      if (attempt == 2) throw;
    }
  }
}

namespace {

// The start of every test nginx's configuration: one process in the foreground, everything it
// writes in the folder `d`; `httpHead` opens the http block (its logs).
std::string NginxConfigHead(const std::string& d, const std::string& httpHead) {
  // The http block is left open: the caller appends its server block and the closing brace. With
  // daemon and master_process off, the spawned pid is the one nginx process. The temp paths keep
  // it from needing the system's folders, and the high request limit keeps long keep-alive runs on
  // one connection.
  return "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d +
         "/error.log info;\nevents { worker_connections 256; }\nhttp {\n" + httpHead +
         "  client_body_temp_path " + d + "/body;\n  proxy_temp_path " + d + "/proxy;\n"
         "  fastcgi_temp_path " + d + "/fastcgi;\n  uwsgi_temp_path " + d + "/uwsgi;\n  scgi_temp_path " + d +
         "/scgi;\n  keepalive_requests 100000;\n  keepalive_timeout 60s;\n";
}

// Starts nginx in `d` on a free loopback port with the configuration `configFor` writes for it,
// trying three ports.
template <class ConfigFor>
std::unique_ptr<PeerProcess> LaunchNginx(const std::string& program, const std::string& d, ConfigFor configFor) {
  for (int attempt = 0;; ++attempt) {
    const int port = FreeLoopbackPort();
    // configFor runs once per try, because the port is written into the configuration.
    WriteFile(d + "/nginx.conf", configFor(port));
    try {
      // -e names the error log for the time before the configuration is read, when nginx would
      // otherwise open its built-in path.
      return std::make_unique<PeerProcess>(
          std::vector<std::string>{program, "-p", d, "-e", d + "/error.log", "-c", d + "/nginx.conf"}, d, port);
    } catch (const std::runtime_error&) {
      if (attempt == 2) throw;
    }
  }
}

}  // namespace

std::unique_ptr<PeerProcess> StartNginxTls(const ScratchDir& dir, const NginxSettings& settings) {
  const std::string program = FindProgram("nginx");
  if (program.empty()) throw std::runtime_error("nginx is not installed");
  const std::string& d = dir.path();
  // The lambda captures by reference, which is sound because LaunchNginx calls it only before
  // returning.
  return LaunchNginx(program, d, [&](int port) {
    return NginxConfigHead(d, "  access_log off;\n") + "  server {\n    listen 127.0.0.1:" + std::to_string(port) +
           " ssl;\n    listen 127.0.0.2:" + std::to_string(port) + " ssl;\n    ssl_certificate " + settings.cert +
           ";\n    ssl_certificate_key " + settings.key + ";\n    default_type text/plain;\n"
           "    location = /close { keepalive_timeout 0; return 200 \"bye\\n\"; }\n"
           "    location / { return 200 \"hello\\n\"; }\n  }\n}\n";
  });
}

std::unique_ptr<PeerProcess> StartNginxHttp(const ScratchDir& dir, const NginxHttpSettings& settings) {
  const std::string program = FindProgram("nginx");
  if (program.empty()) throw std::runtime_error("nginx is not installed");
  const std::string& d = dir.path();
  // user "fenwa", password "s3cret"
  const ProgramResult hash = RunProgram({FindProgram("openssl"), "passwd", "-apr1", "s3cret"});
  if (hash.exitCode != 0) throw std::runtime_error("openssl passwd: " + hash.output);
  std::string crypted = hash.output;
  while (!crypted.empty() && (crypted.back() == '\n' || crypted.back() == '\r')) crypted.pop_back();
  // The file is written once, before the tries, since it does not depend on the port.
  WriteFile(d + "/htpasswd", "fenwa:" + crypted + "\n");
  const bool tls = !settings.cert.empty();
  return LaunchNginx(program, d, [&](int port) {
    const std::string p = std::to_string(port);
    const std::string ssl = tls ? " ssl" : "";
    // absolute_redirect off makes nginx send relative Location values as written instead of adding
    // scheme and host. The body limit is raised because the default of 1 MB would refuse larger
    // uploads.
    std::string config =
        NginxConfigHead(d, "  log_format fenwa '$connection $connection_requests $host \"$request\" $status "
                           "\"$http_authorization\" \"$http_proxy_authorization\" $request_length';\n  access_log " +
                               d + "/access.log fenwa;\n") +
        "  absolute_redirect off;\n"
        "  default_type application/octet-stream;\n  client_max_body_size 200m;\n"
        "  server {\n    listen 127.0.0.1:" + p + ssl + ";\n    listen 127.0.0.2:" + p + ssl + ";\n";
    if (tls) config += "    ssl_certificate " + settings.cert + ";\n    ssl_certificate_key " + settings.key + ";\n";
    // In /chunked/ the sub_filter is there for its side effect: nginx drops Content-Length when a
    // body might change, so HTTP/1.1 replies become chunked and can carry the trailer. The content
    // stays the same as long as the file does not contain the searched text.
    config +=
        "    root " + settings.root + ";\n"
        "    location /chunked/ { alias " + settings.root + "/; sub_filter_types *; sub_filter '#never#' '#'; "
        "sub_filter_once off; add_trailer X-Fenwa-Trailer done; }\n"
        "    location /private/ { alias " + settings.root + "/; auth_basic fenwa; auth_basic_user_file " + d +
        "/htpasswd; }\n"
        "    location /up/ { alias " + settings.root + "/up/; dav_methods PUT DELETE; create_full_put_path on; }\n"
        "    location = /post { return 200 \"posted\\n\"; }\n"
        "    location = /close { keepalive_timeout 0; return 200 \"bye\\n\"; }\n"
        "    location = /redirect-relative { return 302 /kib.bin; }\n"
        "    location = /redirect-folder { return 302 kib.bin; }\n"
        "    location = /redirect-other-host { return 302 http://127.0.0.2:" + p + "/private/kib.bin; }\n"
        "    location = /loop { return 302 /loop; }\n"
        "    location = /downgrade { return 302 http://127.0.0.1:" + std::to_string(settings.plainPort) +
        "/kib.bin; }\n  }\n}\n";
    return config;
  });
}

// nginx logs a request when it finishes, so one still in progress has no line yet.
std::string NginxAccessLog(const ScratchDir& dir) { return ReadFile(dir.path() + "/access.log"); }

// Output goes to a file rather than a pipe, so a program that writes a lot cannot block on a full
// pipe while it is being waited for. The child runs in the caller's current folder.
ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutMs) {
  ScratchDir dir("fenwa-run");
  const std::string logPath = dir.path() + "/output";
  const pid_t pid = Spawn(argv, logPath, "");
  ProgramResult result;
  int status = 0;
  if (!WaitChild(pid, timeoutMs, status)) {
    kill(pid, SIGKILL);
    // Reaps the killed child, so that no zombie remains; exitCode stays -1. A program ended by a
    // signal of its own keeps -1 as well, since only a normal exit sets the code.
    WaitChild(pid, kStopTimeoutMs, status);
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  // Read before dir goes out of scope, as its destructor deletes the file. Output written before a
  // kill is returned too.
  result.output = ReadFile(logPath);
  return result;
}

}  // namespace fenwa::test
