// Fuzzes what proxies and SOCKS clients send: the HTTP CONNECT reply header, the SOCKS4 and
// SOCKS5 replies (with and without user name authentication) and the SOCKS server side's
// reading of a client's request.
//
// Input: one byte choosing the exchange, then the bytes the other side sends. They reach the
// transport through a socket pair, so the reads are the real ones. Every input must end in a
// finished exchange or a SocketException; the reply header never exceeds its cap.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "NxVioTcp.h"
#include "PlExceptions.h"

namespace {

// A transport over one end of the pair, aimed at a target behind a proxy.
class TFuzzVio : public TNxVioTcp {
  PL_CLASS(TFuzzVio, TNxVioTcp)
public:
  explicit TFuzzVio(int sd) : TNxVioTcp(u"db.example", 3050, ivIPv4) {
    TNxVio::TryConnect();  // the read-ahead buffer
    FSd = sd;
  }
};

void Run(uint8_t choice, const uint8_t* data, std::size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  // The peer's bytes, then its end of the stream; what the transport writes goes unread.
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  shutdown(pair[1], SHUT_WR);
  auto vio = std::make_unique<TFuzzVio>(pair[0]);
  TProxyOptions* proxy = vio->GetProxyOptions();
  proxy->Hostname = u"proxy";
  proxy->ResolveDNS = false;
  if (choice & 0x10) proxy->Username = u"user";
  try {
    switch (choice % 5) {
      case 0: vio->HttpNegotiate(); break;
      case 1: vio->Socks4Negotiate(); break;
      case 2: vio->Socks5Negotiate(); break;
      default: {
        String host;
        Integer port = -1;
        vio->ReadSocksRequest(host, port);
        if (port < 0 || port > 65535) std::abort();
        break;
      }
    }
  } catch (const SocketException&) {
    // A refused or malformed exchange.
  }
  vio.reset();
  close(pair[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1 || size > 8192) return 0;
  Run(data[0], data + 1, size - 1);
  return 0;
}
