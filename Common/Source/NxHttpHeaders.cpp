// The header collections with the request's generated header block, the status table, the
// methods' verbs, the default ports, the cache policy and the HTTP error.
#include <algorithm>
#include <iterator>

#include "KyConsts.h"
#include "NxBase64.h"
#include "NxCLRClasses.h"
#include "NxFunctions.h"
#include "NxHttp.h"
#include "PlExceptions.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

const char16_t* const REQUEST_METHOD_STR[9] = {u"GET", u"HEAD",   u"OPTIONS", u"POST", u"PUT",
                                                u"DELETE", u"TRACE", u"CONNECT", u"PATCH"};

const Integer HTTP_STATUS_CODES[64] = {
    202, 208, 502, 400, 409, 100, 201, 103, 417, 424, 403, 302, 504, 410, 505, 226, 507, 500, 411, 423, 508, 405,
    421, 301, 300, 207, 511, 204, 203, 406, 510, 404, 501, 304, 200, 206, 402, 308, 412, 428, 102, 407, 302, 307,
    303, 416, 413, 431, 408, 414, 205, 303, 503, 101, 307, 429, 401, 451, 422, 415, 306, 426, 305, 506};

TScHttpStatusCode HttpStatusCodeOf(Integer code) {
  const auto* found = std::find(std::begin(HTTP_STATUS_CODES), std::end(HTTP_STATUS_CODES), code);
  if (found == std::end(HTTP_STATUS_CODES)) return scUnknown;
  return static_cast<TScHttpStatusCode>(found - std::begin(HTTP_STATUS_CODES));
}

HttpException::HttpException(TScHttpStatusCode statusCode, const String& msg)
    : Exception(msg), FStatusCode(statusCode < scUnknown ? HTTP_STATUS_CODES[statusCode] : 0) {}

// ---- The cache policy ----

void TScRequestCachePolicy::DeclarePublished(TPublishedOf<TScRequestCachePolicy>& p) {
  p.Prop(u"Level", &TScRequestCachePolicy::Level, &TScRequestCachePolicy::Level).Default(clDefault);
}

void TScRequestCachePolicy::AssignTo(TPersistent* dest) {
  if (!dest || dest->ClassName() != ClassName()) return TPersistent::AssignTo(dest);
  static_cast<TScRequestCachePolicy*>(dest)->Level = Level;
}

// ---- Default ports ----

String TNxHttpWebRequest::DefaultPort(const String& scheme) {
  struct Row {
    const char16_t* scheme;
    const char16_t* port;
  };
  static constexpr Row kPorts[] = {
      {u"http:", u"80"},     {u"https:", u"443"},   {u"ws:", u"80"},      {u"wss:", u"443"},   {u"ftp:", u"21"},
      {u"telnet:", u"23"},   {u"smtp:", u"25"},     {u"whois:", u"43"},   {u"whois++:", u"63"}, {u"gopher:", u"70"},
      {u"pop3:", u"110"},    {u"nntp:", u"119"},    {u"news:", u"119"},   {u"imap2:", u"143"}, {u"irc:", u"194"},
      {u"wais:", u"210"},    {u"imap3:", u"220"},   {u"ldap:", u"389"}};
  for (const Row& row : kPorts) {
    if (SameText(scheme, row.scheme)) return row.port;
  }
  return u"80";
}

// ---- Checks of what goes on the wire ----

bool IsProtectedHeaderName(const String& name) {
  static constexpr const char16_t* kProtected[] = {
      u"Accept", u"Cache-Control", u"Connection", u"Content-Length", u"Content-Type", u"Cookie", u"Date",
      u"Expect", u"From", u"Host", u"If-Modified-Since", u"Port", u"Pragma", u"Proxy-Connection", u"Range",
      u"Referer", u"Transfer-Encoding", u"Upgrade", u"User-Agent"};
  return std::any_of(std::begin(kProtected), std::end(kProtected),
                     [&name](const char16_t* p) { return SameText(name, p); });
}

void CheckNoLineBreak(const String& text, const String& what) {
  if (text.find_first_of(String(u"\r\n\0", 3)) != String::npos) throw HttpException(Format(SHttpLineBreak, {what}));
}

namespace {

// A header name is a token: visible ASCII without separators.
void CheckHeaderName(const String& name) {
  static constexpr char16_t kSeparators[] = u"()<>@,;:\\\"/[]?={} \t";
  const bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](Char c) {
    return c > 32 && c < 127 && !std::char_traits<char16_t>::find(kSeparators, std::size(kSeparators) - 1, c);
  });
  if (!valid) throw HttpException(Format(SHttpInvalidHeaderName, {name}));
}

String BasicAuthorization(const String& userName, const String& password) {
  const TBytes plain = Encoding::Default()->GetBytes(userName + u":" + password);
  const TBytes encoded = TBase64::Encode(plain);
  return u"Basic " + Encoding::Default()->GetString(encoded);
}

}  // namespace

// ---- TScWebHeaderCollection ----

TScWebHeaderCollection::TScWebHeaderCollection() : SB(new WideStringBuilder(1024)) {}

TScWebHeaderCollection::~TScWebHeaderCollection() { delete SB; }

String TScWebHeaderCollection::SaveToString(const String& separator) {
  SB->SetActualLength(0);
  for (Integer i = 0; i < GetCount(); ++i) {
    SB->Append(GetKey(i));
    SB->Append(separator);
    SB->Append(GetValue(i));
    SB->Append(u"\r\n");
  }
  return SB->ToString();
}

String TScWebHeaderCollection::ToString() { return SaveToString(u": "); }

String TScWebHeaderCollection::GetText() { return SaveToString(u"="); }

void TScWebHeaderCollection::SetText(const String& value) {
  BeginUpdate();
  auto done = [this] { EndUpdate(); };
  try {
    Clear();
    // Each line keeps its own value, so that two lines of one name stay two headers.
    std::size_t from = 0;
    while (from < value.size()) {
      std::size_t end = value.find_first_of(u"\r\n", from);
      if (end == String::npos) end = value.size();
      const String line = value.substr(from, end - from);
      if (!line.empty()) {
        const std::size_t eq = line.find(u'=');
        if (eq == String::npos) {
          Add(line, String());
        } else {
          Add(line.substr(0, eq), line.substr(eq + 1));
        }
      }
      from = end;
      if (from < value.size() && value[from] == u'\r') ++from;
      if (from < value.size() && value[from] == u'\n') ++from;
    }
  } catch (...) {
    done();
    throw;
  }
  done();
}

// ---- TScWebRequestHeaderCollection ----

void TScWebRequestHeaderCollection::CheckNewValue(const String& key, const String& value) {
  CheckNoLineBreak(key, u"header name");
  CheckNoLineBreak(value, u"header " + key);
  if (FOnCheckNewHeader) {
    FOnCheckNewHeader(key, value);
    return;
  }
  if (IsProtectedHeaderName(key)) throw Exception(Format(SHttpProtectedHeader, {key}));
}

String TScWebRequestHeaderCollection::ToString() {
  TNxHttpWebRequest* r = FOwner;
  SB->SetActualLength(0);
  auto line = [this](const String& name, const String& value) {
    CheckNoLineBreak(value, u"header " + name);
    SB->Append(name);
    SB->Append(u": ");
    SB->Append(value);
    SB->Append(u"\r\n");
  };
  const bool proxied = !r->FProxy->Address.empty();
  // The CONNECT the client sends to a proxy for the caller.
  const bool proxyConnect = r->FMethod == rmCONNECT && r->FOldMethod != rmCONNECT;
  // 1. Host.
  line(u"Host", !r->FHost.empty() ? r->FHost : r->FUrl.NetworkLocation + r->FUrl.Port);
  // 2. The proxy's lines; its credentials go to the proxy alone, never into the tunnel.
  if (proxied) {
    if (r->FKeepAlive) line(u"Proxy-Connection", u"keep-alive");
    line(u"Port", IntToStr(r->FPortNo));
    const TScNetworkCredential* proxyCredentials = r->FProxy->GetCredentials();
    if (proxyConnect && !proxyCredentials->UserName.empty() && !proxyCredentials->Password.empty()) {
      CheckNoLineBreak(proxyCredentials->UserName, u"proxy user name");
      CheckNoLineBreak(proxyCredentials->Password, u"proxy password");
      line(u"Proxy-Authorization", BasicAuthorization(proxyCredentials->UserName, proxyCredentials->Password));
    }
  }
  // 3. Everything but the CONNECT to the proxy.
  if (!proxyConnect) {
    switch (r->FCachePolicy->Level) {
      case clNoCacheNoStore:
        line(u"Cache-Control", u"no-store,no-cache");
        line(u"Pragma", u"no-cache");
        break;
      case clReload:
        line(u"Cache-Control", u"no-cache");
        line(u"Pragma", u"no-cache");
        break;
      case clDefault:
        break;
    }
    const TScNetworkCredential* credentials = r->FCredentials;
    if (!credentials->UserName.empty() && !credentials->Password.empty() && r->SendsCredentials()) {
      CheckNoLineBreak(credentials->UserName, u"user name");
      CheckNoLineBreak(credentials->Password, u"password");
      line(u"Authorization", BasicAuthorization(credentials->UserName, credentials->Password));
    }
    if (!r->FUpgrade.empty()) line(u"Upgrade", r->FUpgrade);
    r->CheckKeepAliveHeader();
    if (!r->FConnection.empty()) line(u"Connection", r->FConnection);
    if (r->FDate != 0) line(u"Date", DateTimeToHttpStr(r->FDate));
    if (!r->FTransferEncoding.empty()) line(u"Transfer-Encoding", r->FTransferEncoding);
    if (!r->FAccept.empty()) line(u"Accept", r->FAccept);
    if (!r->FExpect.empty()) line(u"Expect", r->FExpect);
    if (!r->FFrom.empty()) line(u"From", r->FFrom);
    if (r->FIfModifiedSince != 0) line(u"If-Modified-Since", DateTimeToHttpStr(r->FIfModifiedSince));
    if (!r->FRange.empty()) line(u"Range", r->FRange);
    if (!r->FReferer.empty()) line(u"Referer", r->FReferer);
    if (r->FCookies->GetCount() > 0) line(u"Cookie", r->FCookies->GetDelimitedText());
    const TScRequestMethod method = r->FMethod;
    const bool bodyMethod = method == rmOPTIONS || method == rmPOST || method == rmPUT || method == rmDELETE ||
                            method == rmTRACE || method == rmPATCH;
    if (bodyMethod) {
      if (!r->FContentType.empty()) line(u"Content-Type", r->FContentType);
      if (r->FContentLength >= 0 && !r->FSendChunked) line(u"Content-Length", IntToStr(r->FContentLength));
    }
    for (Integer i = 0; i < GetCount(); ++i) {
      CheckHeaderName(GetKey(i));
      line(GetKey(i), GetValue(i));
    }
  }
  // 4. User-Agent.
  if (!r->FUserAgent.empty()) line(u"User-Agent", r->FUserAgent);
  return SB->ToString();
}
