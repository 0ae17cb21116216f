// Settings of the network transports and the pluggable I/O handler, and the address families a
// connection may ask for; the transports themselves come with the network units.
//
// The option objects are plain values: every setter stores its field and does nothing else.
// The engine connection and the connection-pool key own copies of them; Assign copies one into
// another of the same kind and Equals tells whether two describe the same channel. The HTTP
// options refer to proxy options that their owner creates and frees.
//
// An I/O handler is a component through which a connection can route its traffic; it keeps the
// objects registered as its clients (not owned) so that it can tell them when it goes away.
// Pooled connections register and leave on any thread, so the client list has its own lock.
#pragma once

#include <mutex>

#include "PlComponent.h"
#include "PlLists.h"
#include "PlPersistent.h"
#include "PlString.h"

enum TIPVersion : Byte { ivIPv4, ivIPv6, ivIPBoth };

enum TNxSocksVersion : Byte { svNoSocks, svSocks4, svSocks5 };

// A proxy in front of the server: HTTP CONNECT (svNoSocks), SOCKS4 or SOCKS5.
class TProxyOptions : public TPersistent {
  PL_CLASS(TProxyOptions, TPersistent)
public:
  TProxyOptions() = default;

  // Hostname, port, user name, password and SOCKS version, strings exactly; not ResolveDNS.
  bool Equals(const TProxyOptions* other) const;

  String Hostname;  // empty: no proxy
  Integer Port = 0;
  String Username;
  String Password;
  TNxSocksVersion SocksVersion = svNoSocks;
  bool ResolveDNS = true;  // SOCKS5: resolve the target locally

protected:
  void AssignTo(TPersistent* dest) override;
};

// Tunnelling through an HTTP script.
class THttpOptions : public TPersistent {
  PL_CLASS(THttpOptions, TPersistent)
public:
  THttpOptions() = default;

  // Url, user name, password and TrustServerCertificate; not Enabled nor the proxy options.
  bool Equals(const THttpOptions* other) const;
  // Raises EArgumentException "ProxyOptions" while none are set.
  TProxyOptions* GetProxyOptions() const;
  void SetProxyOptions(TProxyOptions* value) { FProxyOptions = value; }

  bool Enabled = false;
  String Url;
  String Username;
  String Password;
  bool TrustServerCertificate = false;

protected:
  // Copies the settings; the proxy options are assigned when both sides have them, the
  // reference itself is never copied.
  void AssignTo(TPersistent* dest) override;

private:
  TProxyOptions* FProxyOptions = nullptr;  // not owned
};

// TLS settings; the certificate switches and names are read by the transports.
class TSSLOptions : public TPersistent {
  PL_CLASS(TSSLOptions, TPersistent)
public:
  TSSLOptions() = default;

  // All thirteen settings, strings exactly.
  bool Equals(const TSSLOptions* other) const;

  bool Enabled = false;
  String CA;
  String Cert;
  String Key;
  String Cipher;
  bool IgnoreServerCertificateValidity = false;
  bool IgnoreServerCertificateConstraints = false;
  bool IgnoreServerCertificateInsecurity = false;
  bool TrustServerCertificate = false;
  bool TrustSelfSignedCertificate = false;
  bool ForceUseTrustServerCertificate = false;
  String ServerCertDN;
  String IdentityDNSName;

protected:
  void AssignTo(TPersistent* dest) override;
};

// A transport component supplied by the application.
class TNxIOHandler : public TComponent {
  PL_CLASS(TNxIOHandler, TComponent)
public:
  explicit TNxIOHandler(TComponent* owner) : TComponent(owner) {}

  void RegisterClient(TObject* client);
  void UnRegisterClient(TObject* client);
  bool IsClient(TObject* client) const;
  Integer GetClientCount() const;

private:
  mutable std::mutex FLock;
  TList FList;  // clients, not owned
};

class TNxIOHandlerUtils {
public:
  static void RegisterClient(TNxIOHandler* handler, TObject* client) { handler->RegisterClient(client); }
  static void UnRegisterClient(TNxIOHandler* handler, TObject* client) { handler->UnRegisterClient(client); }
};
