#include "MorConnectionString.h"

#include <algorithm>

#include "MorClasses.h"
#include "MorProps.h"
#include "NxAccess.h"
#include "PlNumText.h"

namespace {

bool IsServiceName(const String& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](Char c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
  });
}

}  // namespace

TMorConnectionStringBuilder::TMorConnectionStringBuilder(TGetConnectionStringParamMethod GetPropMethod,
                                                         TSetConnectionStringParamMethod SetPropMethod)
    : TNxConnectionStringBuilder(GetPropMethod, SetPropMethod) {
  InitParams();
}

void TMorConnectionStringBuilder::InitParams() {
  TNxConnectionStringBuilder::InitParams();
  const Variant noPort[] = {0};
  AddParam(ppNormal, u"Data Source", {u"Host", u"Server"}, piServer, varString, u"");
  AddParam(ppNormal, u"Database", {}, piDatabase, varString, u"");
  AddParam(ppNormal, u"Port", {}, piPort, varInteger, 3050, noPort);
  AddParam(ppNormal, u"User ID", {u"User", u"UID", u"User Name", u"UserName"}, piUsername, varString, u"");
  AddParam(ppNormal, u"Password", {u"PWD"}, piPassword, varString, u"");
  AddParam(ppNormal, u"Client Library", {u"ClientLibrary"}, piClientLibrary, varString, u"");
  AddParam(ppNormal, u"Character Set", {u"CharacterSet", u"Charset"}, piCharset, varString, u"");
  // The engine's names carry "_": the builder accepts them with and without it and writes them
  // without.
  AddParam(ppNormal, u"Protocol", {}, piProtocol, varEnum, Integer(_TCP), &TypeInfo<_TMorProtocol>(), u"_");
  AddParam(ppNormal, u"IP Version", {u"IPVersion"}, piIPVersion, varEnum, Integer(ivIPBoth), &TypeInfo<TIPVersion>());
  AddParam(ppNormal, u"WireCompression", {}, piWireCompression, varBoolean, false);
  AddParam(ppNormal, u"Use SSL", {u"UseSSL"}, piUseSSL, varBoolean, false);
  AddParam(ppNormal, u"SSL ServerPublicFile", {u"SSL Server Public File", u"SSLServerPublicFile"},
           piSSLServerPublicFile, varString, u"");
  AddParam(ppNormal, u"SSL ServerPublicPath", {u"SSL Server Public Path", u"SSLServerPublicPath"},
           piSSLServerPublicPath, varString, u"");
  AddParam(ppNormal, u"SSL ClientCertFile", {u"SSL Client Cert File", u"SSLClientCertFile"}, piSSLClientCertFile,
           varString, u"");
  AddParam(ppNormal, u"SSL ClientPassPhraseFile", {u"SSL Client Passphrase File", u"SSLClientPassPhraseFile"},
           piSSLClientPassPhraseFile, varString, u"");
  AddParam(ppNormal, u"SSL ClientPassPhrase", {u"SSL Client Passphrase", u"SSLClientPassPhrase"},
           piSSLClientPassPhrase, varString, u"");
  AddParam(ppNormal, u"Role", {}, piRole, varString, u"");
  AddParam(ppNormal, u"SQLDialect", {}, piSQLDialect, varInteger, 3);
  AddParam(ppNormal, u"Use Unicode", {u"UseUnicode"}, piUseUnicode, varBoolean, false);
}

void TMorConnectionStringBuilder::WriteParam(String& S, TConnectionStringParam* Param) {
  if (Param->GetCode() == piPassword || Param->GetCode() == piSSLClientPassPhrase) return;
  TNxConnectionStringBuilder::WriteParam(S, Param);
}

Variant TMorConnectionStringBuilder::ConvertStrToVar(TConnectionStringParam* Param, const String& S) {
  Integer number;
  if (Param->GetCode() == piPort && !TryStrToInt(S, number) && IsServiceName(S)) return S;
  return TNxConnectionStringBuilder::ConvertStrToVar(Param, S);
}
