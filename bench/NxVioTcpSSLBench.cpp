// TLS over loopback through the transport against libssl called directly, in the same run:
//   - a bulk transfer (256 MiB in 64 KiB pieces, each way) through TNxVioTcpSSL against
//     SSL_write/SSL_read on a socket of the benchmark's own;
//   - 1,000 request/reply round trips (64 bytes) on pooled secure connections (the pool of
//     NxSecureConnection over a TLS I/O handler) against 1,000 fresh TLS connections, each made,
//     secured, used once and closed.
// Both sides talk to the same in-process libssl server, with a certificate made at start.
#include "NxSecureConnection.h"
#include "NxVioTcpSSL.h"
#include "TlsIOHandler.h"
// OpenSSL's headers last: they define macros over some of the names the binding uses.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSmoke.h"

namespace {

// Runs a small TLS server on a thread of its own and times clients against it, some calling libssl
// directly and some going through the transport or the connection pool. A self-signed certificate,
// shared by the whole process, is the server's identity and, as a file, the clients' CA. The
// server handles one connection at a time until the client leaves, so a client has to be closed
// before the next is served and before the server is destroyed. One-byte markers close the bulk
// transfers.
const Int64 kBulkBytes = bench_smoke::BenchSize<Int64>(Int64(256) << 20, Int64(4) << 20);
const int kRoundTrips = bench_smoke::BenchSize(1000, 20);
constexpr int kPiece = 65536;
constexpr int kMessage = 64;

// ---- A certificate for localhost, and the server ----

struct Certificate {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string caFile;
  Certificate() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    // Versions are stored counting from 0, so 2 means version 3, the one that allows the extension
    // added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    // The issuer equals the subject: the certificate is signed with its own key, so clients can
    // load it as their CA.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    // Signed last, as the signature covers the names, dates and extension set above.
    X509_sign(cert, key, EVP_sha256());
    char path[] = "/tmp/fenwa-bench-ca-XXXXXX";
    // mkstemp replaces the XXXXXX in path with the name it made. fdopen takes over the descriptor,
    // so fclose closes that too.
    const int fd = mkstemp(path);
    FILE* file = fdopen(fd, "w");
    PEM_write_X509(file, cert);
    fclose(file);
    caFile = path;
  }
  ~Certificate() {
    unlink(caFile.c_str());
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

const Certificate& SharedCertificate() {
  // Made on first use and kept until the process exits, when the destructor removes the CA file.
  // Server and clients need the same one, or verification fails.
  static const Certificate certificate;
  return certificate;
}

enum class Mode { Sink, Source, Echo };

// Serves the connections of one benchmark run in turn: reads and drops (Sink), sends `bytes`
// (Source), or echoes until the client goes (Echo).
class Server {
 public:
  Server(Mode mode, Int64 bytes) : mode_(mode), bytes_(bytes) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    listen(listener_, 64);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ctx_ = SSL_CTX_new(TLS_server_method());
    // The context takes its own references, so freeing it leaves the shared certificate and key in
    // place.
    SSL_CTX_use_certificate(ctx_, SharedCertificate().cert);
    SSL_CTX_use_PrivateKey(ctx_, SharedCertificate().key);
    // Started last: the thread reads the other members, and the socket is already listening, so a
    // client can connect as soon as the constructor returns.
    thread_ = std::thread([this] { Run(); });
  }
  ~Server() {
    stopping_ = true;
    // Wakes a thread blocked in accept, which then fails and ends Run. The listener is closed
    // after the join, so that the thread does not work on a closed descriptor.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
    SSL_CTX_free(ctx_);
  }
  int port() const { return port_; }

 private:
  void Run() {
    std::vector<char> buffer(kPiece, 'S');
    while (!stopping_) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) break;
      // As servers of small replies do: a reply behind the session tickets is not held back
      // until the client acknowledges them.
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        if (mode_ == Mode::Source) {
          for (Int64 left = bytes_; left > 0;) {
            const int n = SSL_write(ssl, buffer.data(), static_cast<int>(std::min<Int64>(left, kPiece)));
            if (n <= 0) break;
            left -= n;
          }
          char done;
          // Holds the connection open until the client sends its byte or leaves, so that the close
          // does not come ahead of the client's last read.
          SSL_read(ssl, &done, 1);
        } else {
          for (;;) {
            const int n = SSL_read(ssl, buffer.data(), kPiece);
            if (n <= 0) break;
            if (mode_ == Mode::Echo && SSL_write(ssl, buffer.data(), n) != n) break;
            // SSL_read returns data from at most one record, so a marker written on its own
            // arrives as a single byte. The senders' payload is made of C, so a lone byte of it
            // would not match.
            if (mode_ == Mode::Sink && n == 1 && buffer[0] == 'E') {
              SSL_write(ssl, "D", 1);  // the end marker: the bytes before it all arrived
            }
          }
        }
      }
      // SSL_set_fd leaves the descriptor with the caller, so it is closed separately.
      SSL_free(ssl);
      close(fd);
    }
  }

  Mode mode_;
  Int64 bytes_;
  int listener_ = -1;
  int port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

// ---- Bulk: libssl directly ----

struct DirectClient {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  int fd = -1;
  explicit DirectClient(int port) {
    ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, SharedCertificate().caFile.c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, "localhost");
    // Sets the name the certificate must carry; the call before it sends the name to the server
    // (SNI).
    SSL_set1_host(ssl, "localhost");
    if (SSL_connect(ssl) != 1) std::abort();
  }
  ~DirectClient() {
    SSL_free(ssl);
    close(fd);
    SSL_CTX_free(ctx);
  }
};

void BM_DirectSend(benchmark::State& state) {
  std::vector<char> piece(kPiece, 'C');
  for (auto _ : state) {
    Server server(Mode::Sink, 0);
    // Declared after the server and so destroyed first: its close ends the server's read loop,
    // which the join in ~Server waits for.
    DirectClient client(server.port());
    for (Int64 left = kBulkBytes; left > 0; left -= kPiece) {
      if (SSL_write(client.ssl, piece.data(), kPiece) != kPiece) state.SkipWithError("write failed");
    }
    char done;
    SSL_write(client.ssl, "E", 1);
    // Waits for the server's D, so the time covers the arrival of the data and not just its
    // passing to the socket buffers.
    SSL_read(client.ssl, &done, 1);
  }
  state.SetBytesProcessed(state.iterations() * kBulkBytes);
}

void BM_DirectReceive(benchmark::State& state) {
  std::vector<char> piece(kPiece);
  for (auto _ : state) {
    Server server(Mode::Source, kBulkBytes);
    DirectClient client(server.port());
    Int64 got = 0;
    while (got < kBulkBytes) {
      const int n = SSL_read(client.ssl, piece.data(), kPiece);
      if (n <= 0) break;
      got += n;
    }
    if (got != kBulkBytes) state.SkipWithError("short read");
    SSL_write(client.ssl, "E", 1);
  }
  state.SetBytesProcessed(state.iterations() * kBulkBytes);
}

// ---- Bulk: the transport ----

std::unique_ptr<TNxVioTcpSSL> TransportClient(int port) {
  auto vio = std::make_unique<TNxVioTcpSSL>(u"localhost", port, u"", u"", String(SharedCertificate().caFile), u"", u"",
                                            ivIPv4);
  vio->Connect();
  vio->SetisSecure(true);
  return vio;
}

void BM_TransportSend(benchmark::State& state) {
  std::vector<Byte> piece(kPiece, 'C');
  for (auto _ : state) {
    Server server(Mode::Sink, 0);
    auto vio = TransportClient(server.port());
    for (Int64 left = kBulkBytes; left > 0; left -= kPiece) {
      if (vio->Write(piece.data(), 0, kPiece) != kPiece) state.SkipWithError("write failed");
    }
    Byte end = 'E', done;
    vio->Write(&end, 0, 1);
    vio->Read(&done, 0, 1);
  }
  state.SetBytesProcessed(state.iterations() * kBulkBytes);
}

void BM_TransportReceive(benchmark::State& state) {
  std::vector<Byte> piece(kPiece);
  for (auto _ : state) {
    Server server(Mode::Source, kBulkBytes);
    auto vio = TransportClient(server.port());
    Int64 got = 0;
    while (got < kBulkBytes) {
      const Integer n = vio->Read(piece.data(), 0, kPiece);
      if (n <= 0) break;
      got += n;
    }
    if (got != kBulkBytes) state.SkipWithError("short read");
    Byte end = 'E';
    vio->Write(&end, 0, 1);
  }
  state.SetBytesProcessed(state.iterations() * kBulkBytes);
}

// ---- Round trips: pooled against fresh connections ----

void RoundTrip(TScSecureConnection* connection, benchmark::State& state) {
  Byte message[kMessage], reply[kMessage];
  std::fill(std::begin(message), std::end(message), Byte('m'));
  connection->Write(message, 0, kMessage);
  Integer got = 0;
  while (got < kMessage) {
    // A reply may come in parts: after 40 bytes, the next read asks for 24 at offset 40.
    const Integer n = connection->Read(reply, got, kMessage - got);
    if (n <= 0) {
      state.SkipWithError("short reply");
      return;
    }
    got += n;
  }
}

void SecureParameters(TScSecureConnectionParameters& params, int port, TTlsIOHandler* handler) {
  params.Hostname = u"localhost";
  params.Port = port;
  params.Timeout = 10;
  params.IsSecure = true;
  // Passed by pointer; the callers declare the handler ahead of params, so it outlives them.
  params.IOHandler = handler;
  params.GetSSLOptions()->CA = String(SharedCertificate().caFile);
}

void BM_PooledRoundTrips(benchmark::State& state) {
  for (auto _ : state) {
    Server server(Mode::Echo, 0);
    TTlsIOHandler handler;
    auto* manager = new TScConnectionPoolManager;
    TScSecureConnectionParameters params;
    SecureParameters(params, server.port(), &handler);
    for (int i = 0; i < kRoundTrips; ++i) {
      TScSecureConnection* connection = TScConnectionPoolManager::GetConnection(&params);
      // A reference for the time of use, given back by Release below, after the connection has
      // been offered to the pool.
      connection->AddRef();
      // A connection that comes back from the pool still connected and secure skips both steps; a
      // new one has to be connected before it is secured.
      if (!connection->GetIsConnected()) connection->Connect();
      if (!connection->GetIsSecure()) connection->SetIsSecure(true);
      RoundTrip(connection, state);
      // Has to come before the next turn asks for a connection: a second one would wait for its
      // handshake as long as the server is busy with the first.
      connection->TryReturnToPool();
      connection->Release();
    }
    // Done before the server goes, as its thread may still be reading from a pooled connection and
    // ~Server waits for that to end.
    delete manager;
  }
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

void BM_FreshRoundTrips(benchmark::State& state) {
  for (auto _ : state) {
    Server server(Mode::Echo, 0);
    TTlsIOHandler handler;
    TScSecureConnectionParameters params;
    SecureParameters(params, server.port(), &handler);
    for (int i = 0; i < kRoundTrips; ++i) {
      auto* connection = new TScSecureConnection;
      connection->CreateVio(&params);
      connection->Connect();
      connection->SetIsSecure(true);
      RoundTrip(connection, state);
      // Ends the server's echo loop for this connection, so that its thread can accept the one
      // made in the next turn.
      connection->Disconnect();
      connection->Release();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

// Real time, as the server's thread does its share of the TLS work outside the CPU time of this
// one.
BENCHMARK(BM_DirectSend)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransportSend)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectReceive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransportReceive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PooledRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreshRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
