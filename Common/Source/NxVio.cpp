#include "NxVio.h"

#include "PlExceptions.h"

// Sameness of kind goes by class name, so that objects of another copy of the library are
// accepted.
namespace {
bool SameKind(const TPersistent* a, const TPersistent* b) { return a->ClassName() == b->ClassName(); }
}  // namespace

bool TProxyOptions::Equals(const TProxyOptions* other) const {
  return other && Hostname == other->Hostname && Port == other->Port && Username == other->Username &&
         Password == other->Password && SocksVersion == other->SocksVersion;
}

void TProxyOptions::AssignTo(TPersistent* dest) {
  if (!SameKind(this, dest)) return TPersistent::AssignTo(dest);
  auto* d = static_cast<TProxyOptions*>(dest);
  d->Hostname = Hostname;
  d->Port = Port;
  d->Username = Username;
  d->Password = Password;
  d->SocksVersion = SocksVersion;
  d->ResolveDNS = ResolveDNS;
}

bool THttpOptions::Equals(const THttpOptions* other) const {
  return other && Url == other->Url && Username == other->Username && Password == other->Password &&
         TrustServerCertificate == other->TrustServerCertificate;
}

TProxyOptions* THttpOptions::GetProxyOptions() const {
  if (!FProxyOptions) throw EArgumentException(u"ProxyOptions");
  return FProxyOptions;
}

void THttpOptions::AssignTo(TPersistent* dest) {
  if (!dest || !dest->ClassType().FindAncestor(u"THttpOptions")) return TPersistent::AssignTo(dest);
  auto* d = static_cast<THttpOptions*>(dest);
  d->Enabled = Enabled;
  d->Url = Url;
  d->Username = Username;
  d->Password = Password;
  d->TrustServerCertificate = TrustServerCertificate;
  if (FProxyOptions && d->FProxyOptions) d->FProxyOptions->Assign(FProxyOptions);
}

bool TSSLOptions::Equals(const TSSLOptions* other) const {
  return other && Enabled == other->Enabled && CA == other->CA && Cert == other->Cert && Key == other->Key &&
         Cipher == other->Cipher && IgnoreServerCertificateValidity == other->IgnoreServerCertificateValidity &&
         IgnoreServerCertificateConstraints == other->IgnoreServerCertificateConstraints &&
         IgnoreServerCertificateInsecurity == other->IgnoreServerCertificateInsecurity &&
         TrustServerCertificate == other->TrustServerCertificate &&
         TrustSelfSignedCertificate == other->TrustSelfSignedCertificate &&
         ForceUseTrustServerCertificate == other->ForceUseTrustServerCertificate &&
         ServerCertDN == other->ServerCertDN && IdentityDNSName == other->IdentityDNSName;
}

void TSSLOptions::AssignTo(TPersistent* dest) {
  if (!SameKind(this, dest)) return TPersistent::AssignTo(dest);
  auto* d = static_cast<TSSLOptions*>(dest);
  d->Enabled = Enabled;
  d->CA = CA;
  d->Cert = Cert;
  d->Key = Key;
  d->Cipher = Cipher;
  d->IgnoreServerCertificateValidity = IgnoreServerCertificateValidity;
  d->IgnoreServerCertificateConstraints = IgnoreServerCertificateConstraints;
  d->IgnoreServerCertificateInsecurity = IgnoreServerCertificateInsecurity;
  d->TrustServerCertificate = TrustServerCertificate;
  d->TrustSelfSignedCertificate = TrustSelfSignedCertificate;
  d->ForceUseTrustServerCertificate = ForceUseTrustServerCertificate;
  d->ServerCertDN = ServerCertDN;
  d->IdentityDNSName = IdentityDNSName;
}

void TNxIOHandler::RegisterClient(TObject* client) {
  std::lock_guard guard(FLock);
  FList.Add(client);
}

void TNxIOHandler::UnRegisterClient(TObject* client) {
  std::lock_guard guard(FLock);
  FList.Remove(client);
}

bool TNxIOHandler::IsClient(TObject* client) const {
  std::lock_guard guard(FLock);
  return FList.IndexOf(client) >= 0;
}

Integer TNxIOHandler::GetClientCount() const {
  std::lock_guard guard(FLock);
  return FList.GetCount();
}
