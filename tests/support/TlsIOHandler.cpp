/*
 * Adapts TNxVioTcpSSL to the handler interface by wrapping each connection in an opaque handle
 * object. Connect makes that handle, and the other calls unwrap it through Vio and forward to the
 * transport. Counters are raised after the transport call returns, so a call that throws is not
 * counted.
 */
#include "TlsIOHandler.h"

#include <memory>

namespace {
// Owns its transport: deleting the handle deletes the TNxVioTcpSSL, while Disconnect only closes
// it.
class TTlsHandle : public TObject {
  PL_CLASS(TTlsHandle, TObject)
public:
  explicit TTlsHandle(TNxVioTcpSSL* vio) : Vio(vio) {}
  ~TTlsHandle() override { delete Vio; }
  TNxVioTcpSSL* Vio;
};
}  // namespace

// The cast is unchecked, so the handle must be one that Connect returned.
TNxVioTcpSSL* TTlsIOHandler::Vio(TObject* handle) { return static_cast<TTlsHandle*>(handle)->Vio; }

TObject* TTlsIOHandler::Connect(const String& server, Integer port, THttpOptions*, TProxyOptions*,
                                TSSLOptions* sslOptions, TSSHOptions*, TIPVersion ipVersion) {
  // Held by unique_ptr so that a throwing Connect frees the transport; release passes ownership to
  // the handle.
  auto vio = std::make_unique<TNxVioTcpSSL>(server, port, sslOptions->Key, sslOptions->Cert, sslOptions->CA,
                                            String(), sslOptions->Cipher, ipVersion);
  vio->Connect();
  ++FConnects;
  return new TTlsHandle(vio.release());
}

void TTlsIOHandler::Disconnect(TObject* handle) { Vio(handle)->Close(); }

void TTlsIOHandler::SetIsSecure(TObject* handle, bool value) {
  Vio(handle)->SetisSecure(value);
  ++FHandshakes;
}

bool TTlsIOHandler::GetIsSecure(TObject* handle) { return Vio(handle)->GetisSecure(); }

Integer TTlsIOHandler::ReadNoWait(TObject* handle, Byte* buffer, Integer offset, Integer count) {
  return Vio(handle)->ReadNoWait(buffer, offset, count);
}

Integer TTlsIOHandler::Read(TObject* handle, Byte* buffer, Integer offset, Integer count) {
  return Vio(handle)->Read(buffer, offset, count);
}

Integer TTlsIOHandler::Write(TObject* handle, const Byte* buffer, Integer offset, Integer count) {
  return Vio(handle)->Write(buffer, offset, count);
}

bool TTlsIOHandler::WaitForData(TObject* handle, Integer millisecondsTimeout) {
  // A closed connection answers false at once instead of waiting out the timeout.
  return Vio(handle)->GetConnected() && Vio(handle)->WaitForData(millisecondsTimeout);
}

Integer TTlsIOHandler::GetTimeout(TObject* handle) { return Vio(handle)->GetTimeout(); }

void TTlsIOHandler::SetTimeout(TObject* handle, Integer value) { Vio(handle)->SetTimeout(value); }
