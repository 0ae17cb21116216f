// The in-process TLS server of the transport tests.
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "NetPeers.h"

namespace fenwa::test {

TlsPeer::TlsPeer(const TestCertificates& certificates, Ending ending) : ending_(ending) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_file(ctx, certificates.serverCert.c_str(), SSL_FILETYPE_PEM);
  SSL_CTX_use_PrivateKey_file(ctx, certificates.serverKey.c_str(), SSL_FILETYPE_PEM);
  ctx_ = ctx;
  thread_ = std::thread([this] { run(); });
}

TlsPeer::~TlsPeer() {
  stop_ = true;
  thread_.join();
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

void TlsPeer::run() {
  const int fd = listener_.accept(5000);
  if (fd < 0) return;
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    if (ending_ != Ending::Silent) {
      char request[5];
      if (SSL_read(ssl, request, sizeof(request)) == 5) SSL_write(ssl, "pong\n", 5);
    }
    if (ending_ == Ending::CloseNotify) SSL_shutdown(ssl);
    if (ending_ == Ending::Reset) {
      // Once the client says so, which keeps the reply from being thrown away with the reset.
      char go;
      SSL_read(ssl, &go, 1);
      const linger abort{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    } else {
      // The TCP connection stays open until the client goes or the test ends, at most 10 s.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!stop_ && std::chrono::steady_clock::now() < end) {
        char byte;
        if (recv(fd, &byte, 1, MSG_DONTWAIT) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  SSL_free(ssl);
  close(fd);
}

}  // namespace fenwa::test
