// The HTTP/1.1 client: a request collects its settings and body and, in GetResponse, connects
// through a TScSecureConnection (pooled when it names a connection group and keeps alive),
// sends the head and body, follows redirects, retries gateway errors and returns the response,
// from which the body is read; chunked transfer coding is handled both ways.
//
// What goes on the wire is checked before the first byte is sent: the URL, every header name
// and value (generated or the caller's), cookies, the user agent and the proxy credentials may
// not hold CR, LF or NUL, so no outside value can add a header or a request. The request target
// is the URL's path (blanks as %20), parameters and query (blanks as "+"); the fragment stays
// with the client. Basic credentials go only to the host they were given for, proxy credentials
// only to the proxy (on the CONNECT), and a redirect from https to http is refused unless
// AllowInsecureRedirect is set; a 305 reply never changes the proxy.
//
// What the server sends is read with limits: a line of at most 3276799 bytes (the web handler's
// cap), at most kMaxHeaderLines header or trailer lines, chunk sizes that fit 62 bits. A body
// that ends before its length (a reply cut short, a chunk size that lies) is the error
// "Protocol error: message length is invalid", never a short success.
//
// Ownership: the caller frees requests and responses. Request and response each hold one
// reference to the connection; a response hands a pooled connection back to its pool when it is
// freed after its whole body was read (a connection with unread body, or one the server asked to
// close, is closed instead), and a private connection goes with its last reference.
//
// Threads: a request and its response are used by one thread at a time; Abort may be called
// from another thread (it closes the socket of a blocked call, or makes the next GetResponse
// fail at once).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "NxSecureConnection.h"
#include "NxTypes.h"
#include "PlSets.h"
#include "PlStringList.h"

class TNxHttpWebRequest;
class TNxHttpWebResponse;
class WideStringBuilder;

// Header and trailer lines a reply may carry; more is a protocol error.
inline constexpr Integer kMaxHeaderLines = 1000;

enum TScRequestMethod : Byte { rmGET, rmHEAD, rmOPTIONS, rmPOST, rmPUT, rmDELETE, rmTRACE, rmCONNECT, rmPATCH };
PL_ENUM_INFO(TScRequestMethod, rmGET, rmHEAD, rmOPTIONS, rmPOST, rmPUT, rmDELETE, rmTRACE, rmCONNECT, rmPATCH)
extern const char16_t* const REQUEST_METHOD_STR[9];

// The statuses in alphabetical order; HTTP_STATUS_CODES gives the number of each but the last.
enum TScHttpStatusCode : Byte {
  scAccepted, scAlreadyReported, scBadGateway, scBadRequest, scConflict, scContinue, scCreated, scEarlyHints,
  scExpectationFailed, scFailedDependency, scForbidden, scFound, scGatewayTimeout, scGone,
  scHttpVersionNotSupported, scIMUsed, scInsufficientStorage, scInternalServerError, scLengthRequired, scLocked,
  scLoopDetected, scMethodNotAllowed, scMisdirectedRequest, scMovedPermanently, scMultipleChoices, scMultiStatus,
  scNetworkAuthenticationRequired, scNoContent, scNonAuthoritativeInformation, scNotAcceptable, scNotExtended,
  scNotFound, scNotImplemented, scNotModified, scOK, scPartialContent, scPaymentRequired, scPermanentRedirect,
  scPreconditionFailed, scPreconditionRequired, scProcessing, scProxyAuthenticationRequired, scRedirect,
  scRedirectKeepVerb, scRedirectMethod, scRequestedRangeNotSatisfiable, scRequestEntityTooLarge,
  scRequestHeaderFieldsTooLarge, scRequestTimeout, scRequestUriTooLong, scResetContent, scSeeOther,
  scServiceUnavailable, scSwitchingProtocols, scTemporaryRedirect, scTooManyRequests, scUnauthorized,
  scUnavailableForLegalReasons, scUnprocessableEntity, scUnsupportedMediaType, scUnused, scUpgradeRequired,
  scUseProxy, scVariantAlsoNegotiates, scUnknown
};
extern const Integer HTTP_STATUS_CODES[64];
using TScHttpStatusCodes = TSet<TScHttpStatusCode, scUnknown>;
// The first status of that number in the order above; scUnknown when none has it.
TScHttpStatusCode HttpStatusCodeOf(Integer code);

enum TScRequestCacheLevel : Byte { clDefault, clNoCacheNoStore, clReload };
PL_ENUM_INFO(TScRequestCacheLevel, clDefault, clNoCacheNoStore, clReload)

class TScRequestCachePolicy : public TPersistent {
  PL_CLASS(TScRequestCachePolicy, TPersistent)
  PL_PUBLISHED(TScRequestCachePolicy)
public:
  explicit TScRequestCachePolicy(TScRequestCacheLevel level = clDefault) : Level(level) {}
  TScRequestCacheLevel Level;

protected:
  void AssignTo(TPersistent* dest) override;
};

// A failure of HTTP: the status number (0 when none) and the server's text.
class HttpException : public Exception {
  PL_CLASS(HttpException, Exception)
public:
  explicit HttpException(const String& msg) : Exception(msg) {}
  HttpException(Integer code, const String& msg) : Exception(msg), FStatusCode(code) {}
  HttpException(TScHttpStatusCode statusCode, const String& msg);
  HttpException(Integer code, const String& msg, const String& serverMessage)
      : Exception(msg), FStatusCode(code), FServerMessage(serverMessage) {}
  HttpException(const HttpException&) = default;

  Integer GetCode() const { return FStatusCode; }
  TScHttpStatusCode GetStatusCode() const { return HttpStatusCodeOf(FStatusCode); }
  const String& GetServerMessage() const { return FServerMessage; }

private:
  Integer FStatusCode = 0;
  String FServerMessage;
};

// The framework's sequential-stream interface; results 0 (done) or 1 (refused).
class ISequentialStream {
public:
  virtual ~ISequentialStream() = default;
  virtual Integer Read(void* pv, Cardinal cb, Cardinal* pcbRead) = 0;
  virtual Integer Write(const void* pv, Cardinal cb, Cardinal* pcbWritten) = 0;
};

// ---- Header collections ----

using TScOnCheckNewStrValueEvent = TDelegate<void(const String& key, const String& value)>;

// Headers in arrival order, duplicates kept.
class TScWebHeaderCollection : public TStrValueStringList {
  PL_CLASS(TScWebHeaderCollection, TStrValueStringList)
public:
  TScWebHeaderCollection();
  ~TScWebHeaderCollection() override;

  // "Key: value" lines, each ended by CR LF.
  virtual String ToString();
  // The form-file text: "Key=value" lines. Writing it replaces the items.
  String GetText();
  void SetText(const String& value);
  TScOnCheckNewStrValueEvent GetOnCheckNewHeader() const { return FOnCheckNewHeader; }
  void SetOnCheckNewHeader(const TScOnCheckNewStrValueEvent& value) { FOnCheckNewHeader = value; }

protected:
  String SaveToString(const String& separator);
  WideStringBuilder* SB;  // owned; reused for every text
  TScOnCheckNewStrValueEvent FOnCheckNewHeader;
};

class TScWebRequestHeaderCollection : public TScWebHeaderCollection {
  PL_CLASS(TScWebRequestHeaderCollection, TScWebHeaderCollection)
public:
  explicit TScWebRequestHeaderCollection(TNxHttpWebRequest* owner) : FOwner(owner) {}
  // The request's whole header block, generated from its properties and then these items.
  String ToString() override;

protected:
  // A name or value with CR, LF or NUL is refused; then OnCheckNewHeader decides, or a
  // protected name raises.
  void CheckNewValue(const String& key, const String& value) override;

private:
  TNxHttpWebRequest* FOwner;  // not owned
};

class TScWebResponseHeaderCollection : public TScWebHeaderCollection {
  PL_CLASS(TScWebResponseHeaderCollection, TScWebHeaderCollection)
public:
  explicit TScWebResponseHeaderCollection(TNxHttpWebResponse* owner) : FOwner(owner) {}

private:
  [[maybe_unused]] TNxHttpWebResponse* FOwner;  // not owned
};

// Whether a header name is generated from a request property (case-insensitive).
bool IsProtectedHeaderName(const String& name);
// Raises HttpException "The request's %s contains a line break" when the text holds CR, LF or
// NUL.
void CheckNoLineBreak(const String& text, const String& what);

// ---- Events ----

using TScBeforeSendDataEvent = TDelegate<void(TObject* sender, Int64 offset, Int64 count, bool& cancel)>;
using TScOnGetNextChunkDataEvent = TDelegate<void(TObject* sender, const Byte*& buffer, Integer& count)>;

// ---- The request ----

class TNxHttpWebRequest : public TPersistent, public ISequentialStream {
  PL_CLASS(TNxHttpWebRequest, TPersistent)
  PL_PUBLISHED(TNxHttpWebRequest)
public:
  explicit TNxHttpWebRequest(const String& url);
  ~TNxHttpWebRequest() override;

  // The scheme's default port ("80" for an unknown one).
  static String DefaultPort(const String& scheme);

  // Body.
  void WriteBuffer(const Byte* buffer, Integer offset, Integer count);
  void WriteBuffer(const TBytes& buffer) { WriteBuffer(buffer.data(), 0, static_cast<Integer>(buffer.size())); }
  void WriteData(TStream* stream);
  void WriteAsStringParams(TStrings* strings, Encoding* encoding = nullptr);
  TBytes ReadBuffer() const;

  // Connects, sends, follows redirects and retries; the caller frees the response.
  TNxHttpWebResponse* GetResponse(TScCancellationToken* cancellationToken = nullptr);
  // Closes the connection's socket; usable from another thread.
  void Abort();
  // Disconnects and releases the connection and empties the body; the request is idle again.
  void Disconnect();

  Integer Read(void* pv, Cardinal cb, Cardinal* pcbRead) override;
  Integer Write(const void* pv, Cardinal cb, Cardinal* pcbWritten) override;

  // Properties.
  String GetAccept() const { return FAccept; }
  void SetAccept(const String& value);
  TScRequestCachePolicy* GetCachePolicy() const { return FCachePolicy; }
  void SetCachePolicy(TScRequestCachePolicy* value);
  String GetConnection() const { return FConnection; }
  void SetConnection(const String& value);
  String GetConnectionGroupName() const { return FConnectionGroupName; }
  void SetConnectionGroupName(const String& value);
  Int64 GetContentLength() const { return FContentLength; }
  void SetContentLength(Int64 value);
  String GetContentType() const { return FContentType; }
  void SetContentType(const String& value);
  TStringList* GetCookies() const { return FCookies; }
  void SetCookies(TStrings* value);
  TScNetworkCredential* GetCredentials() const { return FCredentials; }
  void SetCredentials(TScNetworkCredential* value);
  TDateTime GetDate() const { return FDate; }
  void SetDate(TDateTime value);
  String GetExpect() const { return FExpect; }
  void SetExpect(const String& value);
  String GetFrom() const { return FFrom; }
  void SetFrom(const String& value);
  TScWebRequestHeaderCollection* GetHeaders() const { return FHeaders; }
  void SetHeaders(TScWebHeaderCollection* value);
  String GetHost() const { return FHost; }
  void SetHost(const String& value);
  TDateTime GetIfModifiedSince() const { return FIfModifiedSince; }
  void SetIfModifiedSince(TDateTime value);
  bool GetKeepAlive() const { return FKeepAlive; }
  void SetKeepAlive(bool value);
  TScRequestMethod GetMethod() const { return FMethod; }
  void SetMethod(TScRequestMethod value);
  TScVersion* GetProtocolVersion() const { return FProtocolVersion; }
  void SetProtocolVersion(TScVersion* value);
  TScWebProxy* GetProxy() const { return FProxy; }
  void SetProxy(TScWebProxy* value);
  String GetRange() const { return FRange; }
  void SetRange(const String& value);
  String GetReferer() const { return FReferer; }
  void SetReferer(const String& value);
  Integer GetReadWriteTimeout() const { return FReadWriteTimeout; }
  void SetReadWriteTimeout(Integer value);
  String GetRequestUri() const { return FRequestUri; }
  void SetRequestUri(const String& value);
  String GetTransferEncoding() const { return FTransferEncoding; }
  void SetTransferEncoding(const String& value);
  String GetUpgrade() const { return FUpgrade; }
  void SetUpgrade(const String& value);
  String GetUserAgent() const { return FUserAgent; }
  void SetUserAgent(const String& value);
  TIPVersion GetIPVersion() const { return FIPVersion; }
  void SetIPVersion(TIPVersion value);
  Integer GetMaximumAutomaticRedirections() const { return FMaximumAutomaticRedirections; }
  void SetMaximumAutomaticRedirections(Integer value);
  Integer GetMaximumAutomaticReconnections() const { return FMaximumAutomaticReconnections; }
  void SetMaximumAutomaticReconnections(Integer value);
  bool GetSendChunked() const { return FSendChunked; }
  void SetSendChunked(bool value);
  Integer GetSendBlockSize() const { return FSendBlockSize; }
  void SetSendBlockSize(Integer value);
  // Off by default: a redirect from an https to an http address fails.
  bool GetAllowInsecureRedirect() const { return FAllowInsecureRedirect; }
  void SetAllowInsecureRedirect(bool value);
  TSSLOptions* GetSSLOptions() const { return FSSLOptions; }
  void SetSSLOptions(TSSLOptions* value);
  // Statuses of 400 and above that GetResponse returns instead of raising.
  void SetAllowedStatuses(const TScHttpStatusCodes& value);

  TNotifyEvent OnConnected, OnAuthenticationNeeded, BeforeSendRequest, AfterSendRequest, AfterRetrieveHeaders;
  TScBeforeSendDataEvent BeforeSendData;
  TScOnGetNextChunkDataEvent OnGetNextChunkData;

  String GetAddress() const { return FAddress; }
  bool GetIsSecure();
  TScHttpStatusCode GetStatusCode() const { return HttpStatusCodeOf(FStatusCode); }
  Integer GetStatusNumber() const { return FStatusCode; }
  String GetStatusDescription() const { return FStatusDescription; }
  TStream* GetRequestStream() const { return FRequestStream; }
  void SetRequestStream(TStream* value);
  TNxIOHandler* GetIOHandler() const { return FIOHandler; }
  void SetIOHandler(TNxIOHandler* value);

protected:
  void DefineProperties(TFiler* filer) override;

private:
  friend class TScWebRequestHeaderCollection;
  friend class TNxHttpWebResponse;

  void CheckInactive() const;
  void CheckRequest();
  void CheckKeepAliveHeader();
  void SplitAddress();
  void SendRequest(TScCancellationToken* cancellationToken);
  String RequestTarget() const;
  void InternalWriteData(TScCancellationToken* cancellationToken);
  void GetNextChunkData(TBytes& buffer, const Byte*& data, Integer& count);
  void WriteChunk(const Byte* buffer, Integer count, TScCancellationToken* cancellationToken);
  // Whether Authorization goes to the current host.
  bool SendsCredentials() const;
  void ReleaseConnection(bool disconnect);
  void AssignCookies(TStrings* value);
  void ReadHeadersText(TReader* reader);
  void WriteHeadersText(TWriter* writer);

  String FAccept;
  TScRequestCachePolicy* FCachePolicy;  // owned
  String FConnection;
  String FConnectionGroupName;
  Int64 FContentLength = -1;
  String FContentType;
  TStringList* FCookies;  // owned
  TScNetworkCredential* FCredentials;  // owned
  TDateTime FDate = 0;
  String FExpect, FFrom;
  TScWebRequestHeaderCollection* FHeaders;  // owned
  String FHost;
  TDateTime FIfModifiedSince = 0;
  bool FKeepAlive = true;
  TScRequestMethod FMethod = rmGET;
  TScVersion* FProtocolVersion;  // owned
  TScWebProxy* FProxy;           // owned
  String FRange, FReferer;
  Integer FReadWriteTimeout = 15;
  String FRequestUri;
  String FTransferEncoding;
  String FUpgrade, FUserAgent;
  TIPVersion FIPVersion = ivIPv4;
  Integer FMaximumAutomaticRedirections = 50;
  Integer FMaximumAutomaticReconnections = 10;
  bool FSendChunked = false;
  Integer FSendBlockSize = 16384;
  bool FAllowInsecureRedirect = false;
  TSSLOptions* FSSLOptions;  // owned
  TScHttpStatusCodes FAllowedStatuses;
  String FAddress;
  String FStatusDescription;
  TStream* FRequestStream = nullptr;  // not owned
  TNxIOHandler* FIOHandler = nullptr;  // not owned

  TScRequestMethod FOldMethod = rmGET;
  Int64 FContentWrote = 0;
  Integer FStatusCode = 0;
  TBytes FSendBuffer;
  // The connection; changed and aborted under FConnectionLock, so Abort works from any thread.
  std::mutex FConnectionLock;
  TScSecureConnection* FSecureConnection = nullptr;  // one reference
  std::shared_ptr<std::atomic<bool>> FHandedBack;     // set by the response that returned it to its pool
  bool FAborted = false;                              // guarded by FConnectionLock
  // The current URL.
  TScUrlParts FUrl;
  Integer FPortNo = 0;
  // Where Credentials came from: the host and port they are sent to.
  String FCredentialsHost;
};

// ---- The response ----

class TNxHttpWebResponse : public TPersistent, public ISequentialStream {
  PL_CLASS(TNxHttpWebResponse, TPersistent)
public:
  TNxHttpWebResponse();
  ~TNxHttpWebResponse() override;

  // Up to `count` body bytes; 0 at the end.
  Integer ReadBuffer(Byte* buffer, Integer offset, Integer count);
  String ReadAsString();
  TBytes ReadAsBytes();
  Int64 ReadToStream(TStream* stream);
  // The first header of that name; a missing one raises "\"%s\" header field is not found".
  String GetResponseHeader(const String& name);
  bool WaitForData(Integer millisecondsTimeout);
  void Abort();

  Integer Read(void* pv, Cardinal cb, Cardinal* pcbRead) override;
  Integer Write(const void* pv, Cardinal cb, Cardinal* pcbWritten) override;

  bool GetIsSecure();
  String GetContentEncoding();
  Int64 GetContentLength() const { return FContentLength; }
  String GetContentType();
  TStringList* GetCookies() const { return FCookies; }
  TScWebResponseHeaderCollection* GetHeaders() const { return FHeaders; }
  TDateTime GetLastModified();
  TScRequestMethod GetMethod() const { return FMethod; }
  TScVersion* GetProtocolVersion() const { return FProtocolVersion; }
  String GetResponseUri() const { return FResponseUri; }
  String GetServer();
  TScHttpStatusCode GetStatusCode() const { return HttpStatusCodeOf(FStatusCode); }
  Integer GetStatusNumber() const { return FStatusCode; }
  String GetStatusDescription() const { return FStatusDescription; }
  Integer GetRetryAfter() const { return FRetryAfter; }
  TScOnProgressEvent GetOnProgress() const { return FOnProgress; }
  void SetOnProgress(const TScOnProgressEvent& value) { FOnProgress = value; }

private:
  friend class TNxHttpWebRequest;
  friend class TScHttpWebResponseHelper;

  void RetrieveHeaders(TScCancellationToken* cancellationToken);
  // Reads the head lines up to the empty one into the headers, at most kMaxHeaderLines.
  void ReadHeaderLines(TScCancellationToken* cancellationToken);
  Integer InternalRead(Byte* buffer, Integer offset, Integer count);
  Integer ReadChunk(Byte* buffer, Integer offset, Integer count);
  void DoProgress(Int64 total, Int64 current);
  void SkipAll();
  // Whether the whole body has been read, so that the connection may serve another request.
  bool BodyComplete() const;
  TBytes ReadAll();
  void SetConnection(TScSecureConnection* connection, std::shared_ptr<std::atomic<bool>> handedBack);
  void ReleaseConnection();

  TStringList* FCookies;  // owned
  TScWebResponseHeaderCollection* FHeaders;  // owned
  TScRequestMethod FMethod = rmGET;
  TScVersion* FProtocolVersion;  // owned
  String FLocation;
  Integer FStatusCode = 0;
  String FStatusDescription;
  String FResponseUri;
  Integer FRetryAfter = 0;
  Int64 FContentLength = -1;
  Int64 FContentRead = 0;
  bool FChunked = false;
  bool FBodyEnded = false;  // the last chunk and its trailer were read
  TBytes FTmpBuf;
  TScOnProgressEvent FOnProgress;
  TScSecureConnection* FSecureConnection = nullptr;  // one reference
  std::shared_ptr<std::atomic<bool>> FHandedBack;
};

class TScHttpWebResponseHelper {
public:
  static TScSecureConnection* GetSecureConnection(TNxHttpWebResponse* response) {
    return response->FSecureConnection;
  }
  static void SetSecureConnection(TNxHttpWebResponse* response, TScSecureConnection* connection) {
    response->FSecureConnection = connection;
  }
};
