// Attach strings, database-string parsing and the SSL option set.
#include "MorClasses.h"
#include "MorConsts.h"
#include "MorError.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

std::atomic<bool> ForceUsingDefaultPort{false};

namespace {

bool IsDefaultPort(const String& port) { return port == u"0" || port == u"3050" || SameText(port, u"gds_db"); }

bool EndsWith(const String& s, Char c) { return !s.empty() && s.back() == c; }

// Refuses SSL settings for an attach string whose form cannot carry them.
const String& WithoutSSL(const String& attachString, const String& sslSuffix) {
  if (!sslSuffix.IsEmpty()) RaiseError(Format(SSSLNotExpressible, {attachString}));
  return attachString;
}

String UrlName(const String& server, const String& port, const String& database, TIPVersion ipVersion) {
  const String prefix = ipVersion == ivIPv4 ? u"inet4://" : u"inet6://";
  const Integer slash = Pos(u"/", server);
  if (slash > 0 && slash < server.Length()) {
    return prefix + Copy(server, 1, slash - 1) + u":" + Copy(server, slash + 1, server.Length()) + u"/" + database;
  }
  String result = prefix + server;
  if (!port.IsEmpty()) result += u":" + port;
  if (!server.IsEmpty() || !port.IsEmpty()) result += u"/";
  return result + database;
}

String TcpName(const String& server, const String& port, const String& database, const String& sslSuffix) {
  String ownPort;
  if (GetPortFromHost(server, ownPort)) return server + sslSuffix + u":" + database;
  // With SSL the port is written even when it is the default one: the settings follow it.
  if (port.IsEmpty() || (IsDefaultPort(port) && !ForceUsingDefaultPort.load() && sslSuffix.IsEmpty())) {
    return WithoutSSL(server + u":" + database, sslSuffix);
  }
  return server + (EndsWith(server, u'/') ? u"" : u"/") + port + sslSuffix + u":" + database;
}

String NetBeuiName(const String& server, const String& port, const String& database) {
  String ownPort;
  if (GetPortFromHost(server, ownPort) || port.IsEmpty() || (IsDefaultPort(port) && !ForceUsingDefaultPort.load())) {
    return u"\\\\" + server + u"\\" + database;
  }
  return u"\\\\" + server + (EndsWith(server, u'@') ? u"" : u"@") + port + u"\\" + database;
}

}  // namespace

String GetFullDatabaseName(const String& server, const String& port, _TMorProtocol protocol, const String& database,
                           bool isFirebird3OrLater, TIPVersion ipVersion, const String& sslSuffix) {
  if (GetIsURLConnectionString(database)) return WithoutSSL(database, sslSuffix);
  if (protocol == _Local && !server.IsEmpty()) {
    return WithoutSSL(LocalProtocolHasXnet && isFirebird3OrLater ? u"xnet://" + database : database, sslSuffix);
  }
  if (ipVersion == ivIPv4 || ipVersion == ivIPv6) return WithoutSSL(UrlName(server, port, database, ipVersion), sslSuffix);
  if (server.IsEmpty()) return WithoutSSL(database, sslSuffix);
  switch (protocol) {
    case _TCP:
      return TcpName(server, port, database, sslSuffix);
    case _NetBEUI:
      return WithoutSSL(NetBeuiName(server, port, database), sslSuffix);
    case _SPX:
      return WithoutSSL(server + u"@" + database, sslSuffix);
    case _Local:
      break;
  }
  return WithoutSSL(database, sslSuffix);
}

Integer GetDBNamePos(const String& name) {
  if (name.starts_with(u"\\\\")) return 3 + Pos(u"\\", Copy(name, 3, name.Length()));
  const Integer at = Pos(u"@", name);
  if (at > 0) return at + 1;
  // The first ":" outside a bracketed IPv6 address.
  bool inBrackets = false;
  for (Integer i = 1; i <= name.Length(); ++i) {
    const Char c = name[static_cast<std::size_t>(i - 1)];
    if (c == u'[') {
      inBrackets = true;
    } else if (c == u']') {
      inBrackets = false;
    } else if (c == u':' && !inBrackets) {
      // A drive letter (":\") or a name ending in ":" is a local path.
      return i < name.Length() && name[static_cast<std::size_t>(i)] != u'\\' ? i + 1 : -1;
    }
  }
  return -1;
}

void ParseDatabaseName(const String& name, String& server, String& port, _TMorProtocol& protocol, String& fileName,
                       bool parsePort, Integer pos) {
  if (pos < 1) {
    server.clear();
    protocol = _TCP;
    port = u"3050";
    fileName = name;
    return;
  }
  const Char before = pos >= 2 && pos - 2 < name.Length() ? name[static_cast<std::size_t>(pos - 2)] : Char(0);
  String hostPort;
  if (before == u':') {
    protocol = _TCP;
    server = Copy(name, 1, pos - 2);
    if (parsePort) {
      const Integer slash = GetPortPosFromHost(server, u'/', hostPort);
      port = slash > 0 ? hostPort : String(u"3050");
      if (slash > 0) server = Copy(server, 1, slash - 1);
    }
  } else if (before == u'@') {
    protocol = _SPX;
    server = Copy(name, 1, pos - 2);
    port.clear();
  } else if (before == u'\\') {
    protocol = _NetBEUI;
    server = Copy(name, 3, pos - 4);
    const Integer at = parsePort ? GetPortPosFromHost(server, u'@', hostPort) : 0;
    port = at > 0 ? hostPort : String(u"gds_db");
    if (at > 0) server = Copy(server, 1, at - 1);
  }
  fileName = Copy(name, pos, name.Length());
}

Integer GetPortPosFromHost(const String& host, Char separator, String& port) {
  const Integer p = Pos(String(1, separator), host);
  if (p < 1 || p == host.Length()) return 0;
  port = Copy(host, p + 1, host.Length());
  return p;
}

bool GetPortFromHost(const String& host, String& port) {
  return GetPortPosFromHost(host, u'/', port) > 0 || GetPortPosFromHost(host, u'@', port) > 0;
}

bool GetIsURLConnectionString(const String& name) { return Pos(u"://", name) > 0; }

String SSLParamsToString(bool enabled, const TSSLParamValues& values) {
  if (!enabled) return String();
  String list;
  // The pass phrase (the last value) stays out of the attach string.
  for (std::size_t i = 0; i + 1 < SSLParamCount; ++i) {
    if (values[i].IsEmpty()) continue;
    if (Pos(u"?", values[i]) > 0) RaiseError(Format(SSSLInvalidValue, {String(SSLParamNames[i])}));
    list += u"?" + String(SSLParamNames[i]) + u"=" + values[i];
  }
  return u"?ssl=true" + list + u"??";
}

TSSLParamValues TGDSSSLOptions::Values() const {
  return {FServerPublicFile, FServerPublicPath, FClientCertFile, FClientPassPhraseFile, FClientPassPhrase};
}

String TGDSSSLOptions::GetSSLString() const { return SSLParamsToString(FEnabled, Values()); }

bool TGDSSSLOptions::Equals(const TGDSSSLOptions* other) const {
  return other != nullptr && FEnabled == other->FEnabled && Values() == other->Values();
}

void TGDSSSLOptions::AssignTo(TPersistent* dest) {
  auto* options = dest != nullptr && dest->ClassNameIs(u"TGDSSSLOptions") ? dynamic_cast<TGDSSSLOptions*>(dest) : nullptr;
  if (options == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  options->FEnabled = FEnabled;
  options->FServerPublicFile = FServerPublicFile;
  options->FServerPublicPath = FServerPublicPath;
  options->FClientCertFile = FClientCertFile;
  options->FClientPassPhraseFile = FClientPassPhraseFile;
  options->FClientPassPhrase = FClientPassPhrase;
}
