// The HTTP request: settings, the body, and GetResponse with its connect, proxy exchange,
// redirects and retries.
#include "NxHttp.h"

#include <algorithm>

#include "KyConsts.h"
#include "NxCLRClasses.h"
#include "PlExceptions.h"
#include "PlFilers.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

bool HasBody(TScRequestMethod method) {
  return method == rmOPTIONS || method == rmPOST || method == rmPUT || method == rmDELETE || method == rmTRACE ||
         method == rmPATCH;
}

bool IsSecureScheme(const String& scheme) { return SameText(scheme, u"https:") || SameText(scheme, u"wss:"); }

// The host to dial: an IPv6 literal without its brackets.
String DialHost(const String& networkLocation) {
  if (networkLocation.size() >= 2 && networkLocation.front() == u'[' && networkLocation.back() == u']')
    return networkLocation.substr(1, networkLocation.size() - 2);
  return networkLocation;
}

// Percent-encodes what may not stand in a request target: blanks (as %20 in the path, "+" in
// the query), other control characters and every byte of a non-ASCII character (UTF-8).
void AppendTargetPart(String& target, const String& part, bool query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto escape = [&target](Byte b) {
    target += u'%';
    target += static_cast<Char>(kHex[b >> 4]);
    target += static_cast<Char>(kHex[b & 15]);
  };
  for (std::size_t i = 0; i < part.size(); ++i) {
    const Char c = part[i];
    if (c == u' ') {
      if (query) target += u'+';
      else escape(' ');
    } else if (c < 0x20 || c == 0x7F) {
      escape(static_cast<Byte>(c));
    } else if (c < 0x80) {
      target += c;
    } else {
      std::size_t length = 1;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < part.size()) length = 2;
      for (const Byte b : Encoding::UTF8()->GetBytes(part.substr(i, length))) escape(b);
      i += length - 1;
    }
  }
}

// The location of a redirect as an absolute URL of the current one.
String AbsoluteLocation(const String& location, const TScUrlParts& current) {
  if (!TScHttpParser::ParseURL(location).Scheme.empty()) return location;
  if (location.compare(0, 2, u"//") == 0) return current.Scheme + location;
  const String origin = current.Scheme + u"//" + current.NetworkLocation + current.Port;
  if (!location.empty() && location[0] == u'/') return origin + location;
  // Relative to the current folder.
  return origin + String(current.Path.substr(0, current.Path.rfind(u'/') + 1)) + location;
}

void SleepSeconds(Integer seconds, TScCancellationToken* token) {
  const Cardinal ms = static_cast<Cardinal>(seconds) * 1000;
  if (token) token->Delay(ms);
  else Sleep(ms);
}

}  // namespace

// ---- Lifetime and settings ----

TNxHttpWebRequest::TNxHttpWebRequest(const String& url)
    : FCachePolicy(new TScRequestCachePolicy),
      FCookies(new TStringList),
      FCredentials(new TScNetworkCredential),
      FHeaders(new TScWebRequestHeaderCollection(this)),
      FProtocolVersion(new TScVersion(1, 1)),
      FProxy(new TScWebProxy),
      FSSLOptions(new TSSLOptions) {
  FCookies->SetDelimiter(u';');
  FCookies->SetStrictDelimiter(true);
  FRequestUri = Trim(url);
  FAddress = FRequestUri;
}

TNxHttpWebRequest::~TNxHttpWebRequest() {
  ReleaseConnection(false);
  delete FCachePolicy;
  delete FCookies;
  delete FCredentials;
  delete FHeaders;
  delete FProtocolVersion;
  delete FProxy;
  delete FSSLOptions;
}

void TNxHttpWebRequest::CheckInactive() const {
  if (FSecureConnection) throw HttpException(SHttpRequestExecuted);
}

#define NX_HTTP_SETTER(Name, Type)                     \
  void TNxHttpWebRequest::Set##Name(Type value) {      \
    CheckInactive();                                   \
    F##Name = value;                                   \
  }
NX_HTTP_SETTER(Accept, const String&)
NX_HTTP_SETTER(Connection, const String&)
NX_HTTP_SETTER(ConnectionGroupName, const String&)
NX_HTTP_SETTER(ContentLength, Int64)
NX_HTTP_SETTER(ContentType, const String&)
NX_HTTP_SETTER(Date, TDateTime)
NX_HTTP_SETTER(Expect, const String&)
NX_HTTP_SETTER(From, const String&)
NX_HTTP_SETTER(Host, const String&)
NX_HTTP_SETTER(IfModifiedSince, TDateTime)
NX_HTTP_SETTER(Method, TScRequestMethod)
NX_HTTP_SETTER(Range, const String&)
NX_HTTP_SETTER(Referer, const String&)
NX_HTTP_SETTER(Upgrade, const String&)
NX_HTTP_SETTER(UserAgent, const String&)
NX_HTTP_SETTER(IPVersion, TIPVersion)
NX_HTTP_SETTER(MaximumAutomaticRedirections, Integer)
NX_HTTP_SETTER(MaximumAutomaticReconnections, Integer)
NX_HTTP_SETTER(SendBlockSize, Integer)
NX_HTTP_SETTER(AllowInsecureRedirect, bool)
NX_HTTP_SETTER(RequestStream, TStream*)
NX_HTTP_SETTER(IOHandler, TNxIOHandler*)
#undef NX_HTTP_SETTER

#define NX_HTTP_ASSIGN_SETTER(Name, Type)         \
  void TNxHttpWebRequest::Set##Name(Type* value) { \
    CheckInactive();                              \
    F##Name->Assign(value);                       \
  }
NX_HTTP_ASSIGN_SETTER(CachePolicy, TScRequestCachePolicy)
NX_HTTP_ASSIGN_SETTER(Credentials, TScNetworkCredential)
NX_HTTP_ASSIGN_SETTER(ProtocolVersion, TScVersion)
NX_HTTP_ASSIGN_SETTER(Proxy, TScWebProxy)
NX_HTTP_ASSIGN_SETTER(SSLOptions, TSSLOptions)
#undef NX_HTTP_ASSIGN_SETTER

void TNxHttpWebRequest::SetCookies(TStrings* value) {
  CheckInactive();
  AssignCookies(value);
}

void TNxHttpWebRequest::AssignCookies(TStrings* value) {
  FCookies->Assign(value);
  // The list keeps its own delimiter: the cookies are sent as one line joined by ";".
  FCookies->SetDelimiter(u';');
  FCookies->SetStrictDelimiter(true);
}

void TNxHttpWebRequest::SetHeaders(TScWebHeaderCollection* value) {
  CheckInactive();
  FHeaders->Assign(value);
}

void TNxHttpWebRequest::SetKeepAlive(bool value) {
  CheckInactive();
  if (value == FKeepAlive) return;
  FKeepAlive = value;
  CheckKeepAliveHeader();
}

void TNxHttpWebRequest::SetReadWriteTimeout(Integer value) {
  CheckInactive();
  if (value == FReadWriteTimeout) return;
  FReadWriteTimeout = value;
}

void TNxHttpWebRequest::SetRequestUri(const String& value) {
  CheckInactive();
  FRequestUri = Trim(value);
  FAddress = FRequestUri;
}

void TNxHttpWebRequest::SetTransferEncoding(const String& value) {
  CheckInactive();
  if (FSendChunked && SameText(value, u"binary")) throw ArgumentException(SHttpTransferEncodingBinary);
  FTransferEncoding = value;
}

void TNxHttpWebRequest::SetSendChunked(bool value) {
  CheckInactive();
  FSendChunked = value;
  if (value && FTransferEncoding == u"binary") FTransferEncoding = u"chunked";
}

void TNxHttpWebRequest::SetAllowedStatuses(const TScHttpStatusCodes& value) {
  CheckInactive();
  FAllowedStatuses = value;
}

void TNxHttpWebRequest::CheckKeepAliveHeader() {
  if (FKeepAlive) {
    FConnection = TScHttpParser::AppendOrReplaceHeaderItem(FConnection, u"close", String());
    FConnection = TScHttpParser::AppendOrReplaceHeaderItem(FConnection, u"keep-alive", u"keep-alive");
  } else {
    FConnection = TScHttpParser::AppendOrReplaceHeaderItem(FConnection, u"keep-alive", String());
    FConnection = TScHttpParser::AppendOrReplaceHeaderItem(FConnection, u"close", u"close");
  }
}

bool TNxHttpWebRequest::GetIsSecure() {
  std::lock_guard guard(FConnectionLock);
  return FSecureConnection && FSecureConnection->GetIsSecure();
}

// ---- Form files ----

// The header collection is stored as "HeadersText" (DefineProperties); the events are set in code.
void TNxHttpWebRequest::DeclarePublished(TPublishedOf<TNxHttpWebRequest>& p) {
  using O = TNxHttpWebRequest;
  p.Prop(u"Accept", &O::GetAccept, &O::SetAccept);
  p.Prop(u"CachePolicy", &O::GetCachePolicy, &O::SetCachePolicy);
  p.Prop(u"Connection", &O::GetConnection, &O::SetConnection);
  p.Prop(u"ConnectionGroupName", &O::GetConnectionGroupName, &O::SetConnectionGroupName);
  p.Prop(u"ContentLength", &O::GetContentLength, &O::SetContentLength).Default(Int64(-1));
  p.Prop(u"ContentType", &O::GetContentType, &O::SetContentType);
  p.Prop(u"Cookies", &O::GetCookies, [](O* r, TStringList* value) { r->SetCookies(value); });
  p.Prop(u"Credentials", &O::GetCredentials, &O::SetCredentials);
  p.Prop(u"Date", &O::GetDate, &O::SetDate);
  p.Prop(u"Expect", &O::GetExpect, &O::SetExpect);
  p.Prop(u"From", &O::GetFrom, &O::SetFrom);
  p.Prop(u"Host", &O::GetHost, &O::SetHost);
  p.Prop(u"IfModifiedSince", &O::GetIfModifiedSince, &O::SetIfModifiedSince);
  p.Prop(u"KeepAlive", &O::GetKeepAlive, &O::SetKeepAlive).Default(true);
  p.Prop(u"Method", &O::GetMethod, &O::SetMethod).Default(rmGET);
  p.Prop(u"ProtocolVersion", &O::GetProtocolVersion, &O::SetProtocolVersion);
  p.Prop(u"Proxy", &O::GetProxy, &O::SetProxy);
  p.Prop(u"Range", &O::GetRange, &O::SetRange);
  p.Prop(u"Referer", &O::GetReferer, &O::SetReferer);
  p.Prop(u"ReadWriteTimeout", &O::GetReadWriteTimeout, &O::SetReadWriteTimeout).Default(15);
  p.Prop(u"RequestUri", &O::GetRequestUri, &O::SetRequestUri);
  p.Prop(u"TransferEncoding", &O::GetTransferEncoding, &O::SetTransferEncoding);
  p.Prop(u"Upgrade", &O::GetUpgrade, &O::SetUpgrade);
  p.Prop(u"UserAgent", &O::GetUserAgent, &O::SetUserAgent);
  p.Prop(u"IPVersion", &O::GetIPVersion, &O::SetIPVersion).Default(ivIPv4);
  p.Prop(u"MaximumAutomaticRedirections", &O::GetMaximumAutomaticRedirections,
         &O::SetMaximumAutomaticRedirections)
      .Default(50);
  p.Prop(u"MaximumAutomaticReconnections", &O::GetMaximumAutomaticReconnections,
         &O::SetMaximumAutomaticReconnections)
      .Default(10);
  p.Prop(u"SendChunked", &O::GetSendChunked, &O::SetSendChunked).Default(false);
  p.Prop(u"SendBlockSize", &O::GetSendBlockSize, &O::SetSendBlockSize).Default(16384);
  p.Prop(u"AllowInsecureRedirect", &O::GetAllowInsecureRedirect, &O::SetAllowInsecureRedirect).Default(false);
  p.Prop(u"SSLOptions", &O::GetSSLOptions, &O::SetSSLOptions);
}

void TNxHttpWebRequest::DefineProperties(TFiler* filer) {
  TPersistent::DefineProperties(filer);
  filer->DefineProperty(u"HeadersText", TReaderProc::Bind(this, &TNxHttpWebRequest::ReadHeadersText),
                        TWriterProc::Bind(this, &TNxHttpWebRequest::WriteHeadersText), FHeaders->GetCount() > 0);
}

void TNxHttpWebRequest::ReadHeadersText(TReader* reader) { FHeaders->SetText(reader->ReadString()); }

void TNxHttpWebRequest::WriteHeadersText(TWriter* writer) { writer->WriteString(FHeaders->GetText()); }

// ---- The body ----

void TNxHttpWebRequest::WriteBuffer(const Byte* buffer, Integer offset, Integer count) {
  if (FSendChunked) throw HttpException(SHttpBufferedWithChunked);
  if (count <= 0) return;
  FSendBuffer.insert(FSendBuffer.end(), buffer + offset, buffer + offset + count);
}

void TNxHttpWebRequest::WriteData(TStream* stream) {
  if (FSendChunked) throw HttpException(SHttpBufferedWithChunked);
  const Int64 count = stream->GetSize() - stream->GetPosition();
  FSendBuffer.assign(static_cast<std::size_t>(std::max<Int64>(count, 0)), 0);
  if (count > 0) stream->ReadBuffer(FSendBuffer.data(), static_cast<Integer>(count));
}

void TNxHttpWebRequest::WriteAsStringParams(TStrings* strings, Encoding* encoding) {
  String body;
  for (Integer i = 0; i < strings->GetCount(); ++i) {
    const String line = strings->GetStrings(i);
    if (i > 0) body += u'&';
    const std::size_t eq = line.find(u'=');
    if (eq == String::npos) {
      body += WWWUrlEncode(line, encoding);
    } else {
      body += WWWUrlEncode(line.substr(0, eq), encoding) + u"=" + WWWUrlEncode(line.substr(eq + 1), encoding);
    }
  }
  WriteBuffer(Encoding::Default()->GetBytes(body));
}

TBytes TNxHttpWebRequest::ReadBuffer() const {
  TBytes copy = FSendBuffer;
  if (FContentLength >= 0 && static_cast<Int64>(copy.size()) > FContentLength)
    copy.resize(static_cast<std::size_t>(FContentLength));
  return copy;
}

Integer TNxHttpWebRequest::Read(void* pv, Cardinal cb, Cardinal* pcbRead) {
  UInt64 n = std::min<UInt64>(cb, FSendBuffer.size());
  if (FContentLength >= 0) n = std::min<UInt64>(n, static_cast<UInt64>(FContentLength));
  if (n > 0) std::memcpy(pv, FSendBuffer.data(), static_cast<std::size_t>(n));
  if (pcbRead) *pcbRead = static_cast<Cardinal>(n);
  return 0;
}

Integer TNxHttpWebRequest::Write(const void* pv, Cardinal cb, Cardinal* pcbWritten) {
  WriteBuffer(static_cast<const Byte*>(pv), 0, static_cast<Integer>(cb));
  if (pcbWritten) *pcbWritten = cb;
  return 0;
}

// ---- Checks ----

void TNxHttpWebRequest::CheckRequest() {
  if ((FMethod == rmGET || FMethod == rmHEAD) && (FContentLength >= 0 || FSendChunked))
    throw HttpException(Format(SHttpContentBodyVerb, {String(REQUEST_METHOD_STR[FMethod])}));
  if ((FMethod == rmPOST || FMethod == rmPUT) && FContentLength == -1 && !FSendChunked)
    throw HttpException(SHttpContentLengthRequired);
  if (FSendChunked) {
    if (!FRequestStream && !OnGetNextChunkData) throw HttpException(SHttpRequestStreamRequired);
    if (!FSendBuffer.empty()) throw HttpException(SHttpBufferedDataWritten);
  } else {
    if (FRequestStream) throw HttpException(SHttpRequestStreamUnchunked);
    if (FContentLength >= 1 && static_cast<Int64>(FSendBuffer.size()) < FContentLength)
      throw HttpException(SHttpContentLengthNotWritten);
    if (FTransferEncoding == u"chunked") throw HttpException(SHttpSendChunkedRequired);
  }
}

// ---- The URL ----

void TNxHttpWebRequest::SplitAddress() {
  CheckNoLineBreak(FAddress, u"URL");
  FUrl = TScHttpParser::ParseURL(FAddress);
  if (FUrl.Scheme.empty()) FUrl.Scheme = u"http:";
  const String hostKey = LowerCase(FUrl.NetworkLocation);
  if (!FUrl.User.empty() || !FUrl.Password.empty()) {
    FCredentials->UserName = FUrl.User;
    FCredentials->Password = FUrl.Password;
    FCredentialsHost = hostKey;
  }
  const String digits = FUrl.Port.empty() ? String() : FUrl.Port.substr(1);
  FPortNo = StrToIntDef(digits.empty() ? DefaultPort(FUrl.Scheme) : digits, 0);
}

bool TNxHttpWebRequest::SendsCredentials() const { return LowerCase(FUrl.NetworkLocation) == FCredentialsHost; }

String TNxHttpWebRequest::RequestTarget() const {
  String target;
  target.reserve(FUrl.Path.size() + FUrl.Resource.size() + FUrl.Parameters.size() + FUrl.Query.size());
  AppendTargetPart(target, FUrl.Path, false);
  AppendTargetPart(target, FUrl.Resource, false);
  AppendTargetPart(target, FUrl.Parameters, false);
  AppendTargetPart(target, FUrl.Query, true);
  return target;
}

// ---- The connection ----

void TNxHttpWebRequest::ReleaseConnection(bool disconnect) {
  std::lock_guard guard(FConnectionLock);
  if (!FSecureConnection) return;
  // A connection its response gave back to the pool may serve someone else by now.
  if (disconnect && !(FHandedBack && *FHandedBack)) {
    try {
      FSecureConnection->Disconnect();
    } catch (...) {
      // Closing a connection that failed: the first error is the one that counts.
    }
  }
  FSecureConnection->Release();
  FSecureConnection = nullptr;
  FHandedBack.reset();
}

void TNxHttpWebRequest::Abort() {
  std::lock_guard guard(FConnectionLock);
  FAborted = true;
  if (FSecureConnection) FSecureConnection->Abort();
}

void TNxHttpWebRequest::Disconnect() {
  ReleaseConnection(true);
  {
    std::lock_guard guard(FConnectionLock);
    FAborted = false;
  }
  FSendBuffer.clear();
}

// ---- Sending ----

void TNxHttpWebRequest::SendRequest(TScCancellationToken* cancellationToken) {
  if (FSendChunked && FTransferEncoding.empty()) FTransferEncoding = u"chunked";
  const String target =
      FMethod == rmCONNECT ? FUrl.NetworkLocation + u":" + IntToStr(FPortNo) : RequestTarget();
  String head = String(REQUEST_METHOD_STR[FMethod]) + u" " + target + u" HTTP/" + FProtocolVersion->ToString() +
                u"\r\n" + FHeaders->ToString() + u"\r\n";
  PL_ASSERT(FSecureConnection != nullptr);
  const TBytes bytes = Encoding::Default()->GetBytes(head);
  // The head and a body go out together in as few packets as they fill.
  FSecureConnection->BeginWriteBuffering();
  try {
    FSecureConnection->Write(bytes);
    if (cancellationToken) cancellationToken->ThrowIfCancellationRequested();
    if (HasBody(FMethod)) InternalWriteData(cancellationToken);
  } catch (...) {
    try {
      FSecureConnection->EndWriteBuffering();
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  FSecureConnection->EndWriteBuffering();
}

void TNxHttpWebRequest::WriteChunk(const Byte* buffer, Integer count, TScCancellationToken* cancellationToken) {
  if (BeforeSendData) {
    bool cancel = false;
    BeforeSendData(this, FContentWrote, FContentLength, cancel);
    if (cancel) throw OperationCanceledException(SHttpDataSendingCanceled);
  }
  FSecureConnection->Write(buffer, 0, count);
  FContentWrote += count;
  if (cancellationToken) cancellationToken->ThrowIfCancellationRequested();
}

void TNxHttpWebRequest::GetNextChunkData(TBytes& buffer, const Byte*& data, Integer& count) {
  if (!FRequestStream) {
    data = nullptr;
    count = 0;
    OnGetNextChunkData(this, data, count);
    if (!data) count = 0;
    return;
  }
  Int64 want = static_cast<Int64>(buffer.size());
  if (FContentLength >= 0) want = std::min(want, FContentLength - FContentWrote);
  count = want > 0 ? FRequestStream->Read(buffer.data(), static_cast<Integer>(want)) : 0;
  data = buffer.data();
}

void TNxHttpWebRequest::InternalWriteData(TScCancellationToken* cancellationToken) {
  FContentWrote = 0;
  if (FSendChunked) {
    if (!FRequestStream && !OnGetNextChunkData) throw HttpException(SHttpRequestStreamRequired);
    TBytes buffer;
    if (FRequestStream) {
      Int64 size = FSendBlockSize >= 1 ? FSendBlockSize : FContentLength >= 1 ? FContentLength : 16384;
      buffer.resize(static_cast<std::size_t>(std::min<Int64>(size, 1 << 30)));
    }
    for (;;) {
      if (FContentLength >= 0 && FContentWrote >= FContentLength) break;
      const Byte* data = nullptr;
      Integer count = 0;
      GetNextChunkData(buffer, data, count);
      if (count <= 0) break;
      FSecureConnection->WriteLine(IntToHex(count, 1));
      WriteChunk(data, count, cancellationToken);
      FSecureConnection->WriteLine(String());
    }
    FSecureConnection->WriteLine(u"0");
    FSecureConnection->WriteLine(String());
    return;
  }
  while (FContentWrote < FContentLength) {
    Int64 piece = FContentLength - FContentWrote;
    if (FSendBlockSize > 0) piece = std::min<Int64>(piece, FSendBlockSize);
    piece = std::min<Int64>(piece, 1 << 30);
    WriteChunk(FSendBuffer.data() + FContentWrote, static_cast<Integer>(piece), cancellationToken);
  }
}

// ---- GetResponse ----

TNxHttpWebResponse* TNxHttpWebRequest::GetResponse(TScCancellationToken* cancellationToken) {
  CheckInactive();
  CheckRequest();
  FStatusCode = 0;
  FStatusDescription.clear();
  Integer redirects = 0;
  Integer retries = 0;
  bool lost = false;
  String bodyText;
  auto* response = new TNxHttpWebResponse;
  // Credentials set on the request belong to the host of its own URL.
  FCredentialsHost = LowerCase(TScHttpParser::ParseURL(FAddress).NetworkLocation);
  try {
    bool again;
    do {
      again = false;
      lost = false;
      if (BeforeSendRequest) BeforeSendRequest(this);
      SplitAddress();
      const bool proxied = !FProxy->Address.empty();
      const bool secure = IsSecureScheme(FUrl.Scheme);
      if (proxied) CheckNoLineBreak(FProxy->Address, u"proxy address");
      FSSLOptions->IdentityDNSName = DialHost(FUrl.NetworkLocation);
      TScSecureConnectionParameters parameters;
      parameters.ConnectionGroupName = FConnectionGroupName;
      parameters.Hostname = proxied ? DialHost(FProxy->Address) : DialHost(FUrl.NetworkLocation);
      parameters.Port = proxied ? FProxy->Port : FPortNo;
      parameters.IPVersion = FIPVersion;
      parameters.Timeout = FReadWriteTimeout;
      parameters.IsSecure = secure;
      parameters.GetSSLOptions()->Assign(FSSLOptions);
      parameters.IOHandler = FIOHandler;
      const bool pooled = !FConnectionGroupName.empty() && FKeepAlive;
      TScSecureConnection* connection;
      if (pooled) {
        connection = TScConnectionPoolManager::GetConnection(&parameters);
        connection->AddRef();
        connection->SetReadWriteTimeout(FReadWriteTimeout);
      } else {
        connection = new TScSecureConnection;
        try {
          connection->CreateVio(&parameters);
        } catch (...) {
          connection->Release();
          throw;
        }
      }
      bool aborted;
      {
        std::lock_guard guard(FConnectionLock);
        FSecureConnection = connection;
        FHandedBack = std::make_shared<std::atomic<bool>>(false);
        aborted = FAborted;
      }
      response->SetConnection(connection, FHandedBack);
      response->FStatusCode = 0;
      if (aborted) throw SocketException(SHttpRequestAborted);
      if (cancellationToken) cancellationToken->ThrowIfCancellationRequested();

      const bool reused = connection->GetIsConnected();
      if (!reused) {
        connection->Connect(cancellationToken);
        if (proxied && FMethod != rmCONNECT) {
          FOldMethod = FMethod;
          FMethod = rmCONNECT;
          try {
            SendRequest(cancellationToken);
            response->FMethod = rmCONNECT;
            response->RetrieveHeaders(cancellationToken);
          } catch (...) {
            FMethod = FOldMethod;
            throw;
          }
          FMethod = FOldMethod;
        }
      }
      if (response->FStatusCode == 0 || response->FStatusCode == 200) {
        response->FStatusCode = 0;
        try {
          if (secure) connection->SetIsSecure(true);
          FOldMethod = FMethod;
          SendRequest(cancellationToken);
          if (AfterSendRequest) AfterSendRequest(this);
          if (OnConnected) OnConnected(this);
          response->FMethod = FMethod;
          response->RetrieveHeaders(cancellationToken);
          if (AfterRetrieveHeaders) AfterRetrieveHeaders(this);
        } catch (const SocketException&) {
          // A kept-alive connection the server has dropped meanwhile: another one is tried. A
          // new connection's failure is the request's.
          if (!pooled || !reused) throw;
          lost = true;
          response->FStatusCode = 504;
        }
      }

      const Integer status = response->FStatusCode;
      if (status == 502 || status == 503 || status == 504) {
        ++retries;
        if (retries > FMaximumAutomaticReconnections) {
          if (lost) connection->RaiseLastError();
          throw HttpException(status, response->FStatusDescription);
        }
        if (status == 503) {
          if (response->FRetryAfter < 1 || response->FRetryAfter > FReadWriteTimeout)
            throw HttpException(status, response->FStatusDescription);
          SleepSeconds(response->FRetryAfter, cancellationToken);
        } else if (!lost) {
          SleepSeconds(retries, cancellationToken);
        }
        again = true;
      } else if (status >= 300 && status <= 308) {
        ++redirects;
        const String location = response->FLocation;
        // A 305 would move the request to a proxy of the server's choosing: never followed.
        if (redirects > FMaximumAutomaticRedirections || location.empty() || location == FAddress || status == 305)
          throw HttpException(status, response->FStatusDescription);
        const String next = AbsoluteLocation(location, FUrl);
        CheckNoLineBreak(next, u"redirect location");
        const String nextScheme = TScHttpParser::ParseURL(next).Scheme;
        if (secure && !IsSecureScheme(nextScheme) && !FAllowInsecureRedirect)
          throw HttpException(status, Format(SHttpInsecureRedirect, {next}));
        FAddress = next;
        if (response->FCookies->GetCount() > 0) AssignCookies(response->FCookies);
        if (FMethod == rmCONNECT) FMethod = rmGET;
        again = true;
      } else if (status == 401 && OnAuthenticationNeeded) {
        OnAuthenticationNeeded(this);
      } else if (status >= 400) {
        if (response->FContentLength > 0 || response->FChunked) bodyText = response->ReadAsString();
        if (!FAllowedStatuses.Contains(HttpStatusCodeOf(status)))
          throw HttpException(status, response->FStatusDescription, bodyText);
      }
      if (again) {
        response->ReleaseConnection();
        ReleaseConnection(true);
      }
    } while (again);
    if (OnConnected) OnConnected(this);
    response->FResponseUri = FAddress;
    return response;
  } catch (const Exception& e) {
    try {
      if (OnConnected) OnConnected(this);
    } catch (...) {
      // The first failure is the one reported.
    }
    FStatusCode = response->FStatusCode;
    FStatusDescription = !response->FStatusDescription.empty() ? response->FStatusDescription : e.GetMessage();
    response->ReleaseConnection();
    ReleaseConnection(true);
    const Integer status = response->FStatusCode;
    delete response;
    if (!lost && status != 0 && status != 200 && !dynamic_cast<const HttpException*>(&e))
      throw HttpException(status, FStatusDescription, bodyText);
    throw;
  } catch (...) {
    FStatusCode = response->FStatusCode;
    response->ReleaseConnection();
    ReleaseConnection(true);
    delete response;
    throw;
  }
}
