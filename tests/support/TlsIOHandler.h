// An I/O handler component that provides TLS through TNxVioTcpSSL, as an application supplies
// one: the tests and the benchmarks route secure connections through it. Connect opens the TCP
// connection to the server (the host name is the one the certificate must name), SetIsSecure
// runs the handshake with the TLS options' CA, client certificate, key and cipher list.
#pragma once

#include <atomic>

#include "NxVioTcpSSL.h"

class TTlsIOHandler : public TNxIOHandler {
  PL_CLASS(TTlsIOHandler, TNxIOHandler)
public:
  explicit TTlsIOHandler(TComponent* owner = nullptr) : TNxIOHandler(owner) {}

  String GetHandlerType() const override { return u"tls"; }
  TObject* Connect(const String& server, Integer port, THttpOptions* httpOptions, TProxyOptions* proxyOptions,
                   TSSLOptions* sslOptions, TSSHOptions* sshOptions, TIPVersion ipVersion) override;
  void Disconnect(TObject* handle) override;
  void SetIsSecure(TObject* handle, bool value) override;
  bool GetIsSecure(TObject* handle) override;
  void Renegotiate(TObject*) override {}
  Integer ReadNoWait(TObject* handle, Byte* buffer, Integer offset, Integer count) override;
  Integer Read(TObject* handle, Byte* buffer, Integer offset, Integer count) override;
  Integer Write(TObject* handle, const Byte* buffer, Integer offset, Integer count) override;
  bool WaitForData(TObject* handle, Integer millisecondsTimeout) override;
  Integer GetTimeout(TObject* handle) override;
  void SetTimeout(TObject* handle, Integer value) override;

  // The transport of a handle.
  static TNxVioTcpSSL* Vio(TObject* handle);
  // TCP connections made and handshakes run, over the handler's life.
  int Connects() const { return FConnects; }
  int Handshakes() const { return FHandshakes; }

private:
  std::atomic<int> FConnects = 0;
  std::atomic<int> FHandshakes = 0;
};
