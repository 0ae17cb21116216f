// Fuzzes the HTTP client's reading of a server's reply: the status line, header and trailer
// lines, Content-Length, chunked bodies with their sizes, extensions and CR LF, the statuses that
// redirect, retry or fail, through GetResponse and ReadAsBytes over an I/O handler that plays
// the input as the server's bytes, cut into reads where the input chooses.
//
// Input: a script byte, then the server's bytes. Every input must end in a body or one of the
// client's errors (HTTP, conversion, socket); the body is never longer than the bytes the server
// sent, and no read goes past them (AddressSanitizer checks the buffers).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "NxHttp.h"
#include "PlExceptions.h"

namespace {

struct TFuzzServer {
  const uint8_t* data;
  std::size_t size;
  uint8_t script;
  std::size_t pos = 0;
};

// A handle of the handler: one connection to the played server.
class TFuzzHandle : public TObject {
  PL_CLASS(TFuzzHandle, TObject)
};

class TFuzzIOHandler : public TNxIOHandler {
  PL_CLASS(TFuzzIOHandler, TNxIOHandler)
public:
  explicit TFuzzIOHandler(TFuzzServer* server) : TNxIOHandler(nullptr), FServer(server) {}
  TObject* Connect(const String&, Integer, THttpOptions*, TProxyOptions*, TSSLOptions*, TSSHOptions*,
                   TIPVersion) override {
    return new TFuzzHandle;
  }
  void Disconnect(TObject*) override {}
  void SetIsSecure(TObject*, bool) override {}
  bool GetIsSecure(TObject*) override { return true; }
  Integer ReadNoWait(TObject*, Byte* buffer, Integer offset, Integer count) override {
    TFuzzServer& s = *FServer;
    std::size_t piece = (s.script & 0x80) ? static_cast<std::size_t>(count) : 1 + (s.pos * 13 + s.script) % 97;
    piece = std::min({piece, static_cast<std::size_t>(count), s.size - s.pos});
    std::memcpy(buffer + offset, s.data + s.pos, piece);
    s.pos += piece;
    return static_cast<Integer>(piece);
  }
  Integer Read(TObject* handle, Byte* buffer, Integer offset, Integer count) override {
    return ReadNoWait(handle, buffer, offset, count);
  }
  Integer Write(TObject*, const Byte*, Integer, Integer count) override { return count; }
  bool WaitForData(TObject*, Integer) override { return FServer->pos < FServer->size; }
  Integer GetTimeout(TObject*) override { return 1; }
  void SetTimeout(TObject*, Integer) override {}

private:
  TFuzzServer* FServer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  TFuzzServer server{data + 1, size - 1, data[0]};
  TFuzzIOHandler handler(&server);
  TNxHttpWebRequest request(u"https://fuzz.test/a/b.php?q=1");
  request.SetIOHandler(&handler);
  // No pauses: a gateway status fails at once, redirects end soon.
  request.SetMaximumAutomaticReconnections(0);
  request.SetMaximumAutomaticRedirections(3);
  if (data[0] & 0x40) request.SetMethod(rmHEAD);
  try {
    TNxHttpWebResponse* response = request.GetResponse();
    try {
      const TBytes body = response->ReadAsBytes();
      if (body.size() > server.size) std::abort();
    } catch (const Exception&) {
      // Broken framing of the body.
    }
    delete response;
  } catch (const Exception&) {
    // A failed head, a status that fails, or the end of the input.
  }
  return 0;
}
