// Network peers for the transport tests, all on loopback addresses.
//
//   - LoopbackListener: a plain listening socket on a free port (127.0.0.1 or ::1), for tests
//     that accept by hand, stay silent, or fill the accept queue.
//   - EchoServer: accepts connections on a thread of its own and echoes what each one sends.
//   - PeerProcess and the starters of real peers: a program (tinyproxy, danted) run with a
//     config generated into a scratch folder, on a free loopback port, waited for until it
//     listens (bounded), and stopped (SIGTERM, then SIGKILL) by the destructor. A new peer is
//     added as one more Start... function beside these.
//   - TLS: a test CA with certificates made by the openssl program (MakeTestCertificates), and
//     `openssl s_server` and nginx as TLS servers on loopback ports.
//   - RunProgram: runs an independent client (curl) with a time limit.
//
// A test that needs a program missing from the machine skips, except under CI=true, where it
// fails: FENWA_REQUIRE_PROGRAM(name) at the start of the test.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fenwa::test {

// True when CI=true.
bool UnderCI();
// The program's full path, searched in PATH, /usr/sbin and /sbin; "" when missing.
std::string FindProgram(const std::string& name);

#define FENWA_REQUIRE_PROGRAM(name)                                                      \
  do {                                                                                   \
    if (::fenwa::test::FindProgram(name).empty()) {                                      \
      if (::fenwa::test::UnderCI()) FAIL() << name << " is not installed (CI=true)";     \
      GTEST_SKIP() << name << " is not installed";                                       \
    }                                                                                    \
  } while (0)

// A loopback address text for a family: "127.0.0.1" or "::1".
const char* LoopbackText(int family);

class LoopbackListener {
 public:
  explicit LoopbackListener(int family = AF_INET, int backlog = 16);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int fd() const { return fd_; }
  int port() const { return port_; }
  // Waits up to `timeoutMs` for a connection; -1 when none came.
  int accept(int timeoutMs = 5000);
  // Fills the accept queue, so that a further connect stays pending (the backlog must be 0).
  void fillBacklog();

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

class EchoServer {
 public:
  explicit EchoServer(int family = AF_INET);
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  int port() const { return listener_.port(); }
  int connections() const { return connections_; }

 private:
  void run();

  LoopbackListener listener_;
  std::atomic<bool> stopping_ = false;
  std::atomic<int> connections_ = 0;
  std::mutex lock_;
  std::vector<int> open_;  // guarded by lock_
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A port that was free on 127.0.0.1 a moment ago.
int FreeLoopbackPort();

class PeerProcess {
 public:
  // Starts argv[0] (a full path) in `dir` with its output in dir/peer.log; waits until
  // 127.0.0.1:port accepts connections, at most 5 s. Throws std::runtime_error with the log
  // when it does not.
  PeerProcess(std::vector<std::string> argv, std::string dir, int port);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  int port() const { return port_; }
  std::string log() const;

 private:
  void stop();

  pid_t pid_ = -1;
  std::string dir_;
  int port_;
};

// A scratch folder, removed with everything in it by the destructor.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix);
  ~ScratchDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// tinyproxy as an HTTP CONNECT proxy that lets CONNECT reach only `allowedPort`; with a user
// name, Basic authentication is required.
struct TinyproxySettings {
  int allowedPort = 0;
  std::string user;
  std::string password;
};
std::unique_ptr<PeerProcess> StartTinyproxy(const ScratchDir& dir, const TinyproxySettings& settings);

// danted as a SOCKS4/SOCKS5 proxy that relays to loopback addresses only. With a user name it
// asks SOCKS5 clients for RFC 1929 user name and password, checked against a password file of
// its own: it runs in a mount namespace of its own in which that file stands in for the
// system's (this needs root).
struct DantedSettings {
  std::string user;
  std::string password;
};
std::unique_ptr<PeerProcess> StartDanted(const ScratchDir& dir, const DantedSettings& settings);
// Whether danted with user name authentication can run here (root, mount namespaces).
bool DantedUserAuthPossible();

// A test CA and certificates signed by it, made with `openssl req` and `openssl x509` into a
// scratch folder (EC P-256 keys, valid for two days).
struct TestCertificates {
  std::string caFile;                  // the CA's certificate
  std::string serverCert, serverKey;   // for localhost, 127.0.0.1 and ::1
  std::string otherCert, otherKey;     // for other.test only
  std::string clientCert, clientKey;   // a client certificate
  std::string clientCombined;          // the client certificate and its key in one file
  std::string strangerCaFile;          // a CA that signed none of these
};
// Made once per process (in a folder removed at exit); throws std::runtime_error when openssl
// fails.
const TestCertificates& SharedTestCertificates();

// `openssl s_server -rev` (each line sent back reversed) on a loopback port.
struct OpenSslServerSettings {
  std::string cert{};
  std::string key{};
  std::string clientCaFile{};  // set: a client certificate signed by it is demanded
  std::string protocol{};      // "" (any), "-tls1_2" or "-tls1_3"
  std::string cipher{};        // the TLS 1.2 cipher list; "" for the defaults
};
std::unique_ptr<PeerProcess> StartOpenSslServer(const ScratchDir& dir, const OpenSslServerSettings& settings);

// nginx serving TLS on a loopback port of 127.0.0.1 and 127.0.0.2: "/" answers 200 with the body "hello\n" on keep-alive
// connections; "/close" answers and closes the connection.
struct NginxSettings {
  std::string cert, key;
};
std::unique_ptr<PeerProcess> StartNginxTls(const ScratchDir& dir, const NginxSettings& settings);

// nginx serving HTTP (plain, or TLS with a certificate) on one loopback port of 127.0.0.1 and
// 127.0.0.2, with the files of `settings.root` (which the test fills) and these locations:
//   /<file>                 the file; /chunked/<file> the same in chunked coding with the trailer
//                           "X-Fenwa-Trailer: done"; /private/<file> behind Basic authentication
//                           (user "fenwa", password "s3cret"); /up/<file> takes PUT and DELETE;
//   /post                   answers any method with "posted\n"; /close answers and closes;
//   /redirect-relative      302 to /kib.bin; /redirect-folder 302 to "kib.bin" (relative to /);
//   /redirect-other-host    302 to http://127.0.0.2:<port>/private/kib.bin; /loop 302 to /loop;
//   /downgrade              302 to http://127.0.0.1:<settings.plainPort>/kib.bin.
// The access log (accessLog()) has one line per request: the connection's serial number, its
// request count, the host, the request line, the status, the Authorization and
// Proxy-Authorization headers in quotes, and the request's length.
struct NginxHttpSettings {
  std::string root;
  std::string cert, key;  // empty: plain HTTP
  int plainPort = 0;
};
std::unique_ptr<PeerProcess> StartNginxHttp(const ScratchDir& dir, const NginxHttpSettings& settings);
// The access log of an nginx started by StartNginxHttp in `dir`.
std::string NginxAccessLog(const ScratchDir& dir);

// A TLS server of libssl on a thread of its own: accepts one connection, answers "ping\n" with
// "pong\n" (unless silent) and ends the session as told: close_notify with the TCP connection
// left open, a reset (after one more byte from the client), or silence until the client goes.
class TlsPeer {
 public:
  enum class Ending { CloseNotify, Reset, Silent };
  TlsPeer(const TestCertificates& certificates, Ending ending);
  ~TlsPeer();
  TlsPeer(const TlsPeer&) = delete;
  TlsPeer& operator=(const TlsPeer&) = delete;
  int port() const { return listener_.port(); }

 private:
  void run();

  Ending ending_;
  LoopbackListener listener_;
  void* ctx_;  // SSL_CTX
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

struct ProgramResult {
  int exitCode = -1;  // -1: killed at the time limit
  std::string output;  // standard output and error
};
// Runs a program (argv[0] a full path) with standard input closed, killing it after timeoutMs.
ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutMs = 10000);

}  // namespace fenwa::test
