// The option objects of the transports: published settings, copies and comparisons.
#include "NxVio.h"

#include "PlExceptions.h"
#include "PlFilers.h"

// Sameness of kind goes by class name, so that objects of another copy of the library are
// accepted.
namespace {
bool SameKind(const TPersistent* a, const TPersistent* b) { return b && a->ClassName() == b->ClassName(); }
}  // namespace

// Passwords are read from older forms but never written: a form file keeps no secret in clear.
void TProxyOptions::DeclarePublished(TPublishedOf<TProxyOptions>& p) {
  using O = TProxyOptions;
  p.Prop(u"Hostname", &O::Hostname, &O::Hostname);
  p.Prop(u"Port", &O::Port, &O::Port).Default(0);
  p.Prop(u"Username", &O::Username, &O::Username);
  p.Prop(u"Password", &O::Password, &O::Password).Stored(false);
  p.Prop(u"SocksVersion", &O::SocksVersion, &O::SocksVersion).Default(svNoSocks);
  p.Prop(u"ResolveDNS", &O::ResolveDNS, &O::ResolveDNS).Default(true);
}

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

void THttpOptions::DeclarePublished(TPublishedOf<THttpOptions>& p) {
  using O = THttpOptions;
  p.Prop(u"Url", &O::Url, &O::Url);
  p.Prop(u"Username", &O::Username, &O::Username);
  p.Prop(u"Password", &O::Password, &O::Password).Stored(false);
  p.Prop(u"TrustServerCertificate", &O::TrustServerCertificate, &O::TrustServerCertificate).Default(false);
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

void THttpOptions::DefineProperties(TFiler* filer) {
  TPersistent::DefineProperties(filer);
  using P = TReaderProc;
  filer->DefineProperty(u"HttpOptions.ProxyOptions.Hostname", P::Bind(this, &THttpOptions::ReadProxyHostname), {}, false);
  filer->DefineProperty(u"HttpOptions.ProxyOptions.Port", P::Bind(this, &THttpOptions::ReadProxyPort), {}, false);
  filer->DefineProperty(u"HttpOptions.ProxyOptions.Username", P::Bind(this, &THttpOptions::ReadProxyUsername), {}, false);
  filer->DefineProperty(u"HttpOptions.ProxyOptions.Password", P::Bind(this, &THttpOptions::ReadProxyPassword), {}, false);
}

void THttpOptions::ReadProxyHostname(TReader* reader) {
  const String value = reader->ReadString();
  if (FProxyOptions) FProxyOptions->Hostname = value;
}

void THttpOptions::ReadProxyPort(TReader* reader) {
  const Integer value = reader->ReadInteger();
  if (FProxyOptions) FProxyOptions->Port = value;
}

void THttpOptions::ReadProxyUsername(TReader* reader) {
  const String value = reader->ReadString();
  if (FProxyOptions) FProxyOptions->Username = value;
}

void THttpOptions::ReadProxyPassword(TReader* reader) {
  const String value = reader->ReadString();
  if (FProxyOptions) FProxyOptions->Password = value;
}

void TSSLOptions::DeclarePublished(TPublishedOf<TSSLOptions>& p) {
  using O = TSSLOptions;
  p.Prop(u"Enabled", &O::Enabled, &O::Enabled);
  p.Prop(u"CA", &O::CA, &O::CA);
  p.Prop(u"Cert", &O::Cert, &O::Cert);
  p.Prop(u"Key", &O::Key, &O::Key);
  p.Prop(u"Cipher", &O::Cipher, &O::Cipher);
  p.Prop(u"IgnoreServerCertificateValidity", &O::IgnoreServerCertificateValidity, &O::IgnoreServerCertificateValidity)
      .Default(false);
  p.Prop(u"IgnoreServerCertificateConstraints", &O::IgnoreServerCertificateConstraints,
         &O::IgnoreServerCertificateConstraints)
      .Default(false);
  p.Prop(u"IgnoreServerCertificateInsecurity", &O::IgnoreServerCertificateInsecurity,
         &O::IgnoreServerCertificateInsecurity)
      .Default(false);
  p.Prop(u"TrustServerCertificate", &O::TrustServerCertificate, &O::TrustServerCertificate).Default(false);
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

void TSSHOptions::DeclarePublished(TPublishedOf<TSSHOptions>& p) {
  using O = TSSHOptions;
  p.Prop(u"Enabled", &O::Enabled, &O::Enabled);
  p.Prop(u"Hostname", &O::Hostname, &O::Hostname);
  p.Prop(u"Port", &O::Port, &O::Port);
  p.Prop(u"Username", &O::Username, &O::Username);
  p.Prop(u"Password", &O::Password, &O::Password).Stored(false);
  p.Prop(u"ClientKey", &O::ClientKey, &O::ClientKey);
  p.Prop(u"ClientKeyPassword", &O::ClientKeyPassword, &O::ClientKeyPassword).Stored(false);
  p.Prop(u"ServerKey", &O::ServerKey, &O::ServerKey);
  p.Prop(u"Path", &O::Path, &O::Path);
}

void TSSHOptions::AssignTo(TPersistent* dest) {
  if (!SameKind(this, dest)) return TPersistent::AssignTo(dest);
  auto* d = static_cast<TSSHOptions*>(dest);
  d->Enabled = Enabled;
  d->Hostname = Hostname;
  d->Port = Port;
  d->Username = Username;
  d->Password = Password;
  d->ClientKey = ClientKey;
  d->ClientKeyPassword = ClientKeyPassword;
  d->ServerKey = ServerKey;
  d->Path = Path;
}

// ---- The I/O handler's client list ----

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
