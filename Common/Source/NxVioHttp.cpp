// The HTTP tunnel transport: the connect handshake, the operations and the keep-alive timer.
#include "NxVioHttp.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "KyConsts.h"
#include "NxCLRClasses.h"
#include "PlExceptions.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"
#include "PlThreads.h"

namespace {

// Bytes of one write request.
constexpr Integer kMaxWritePiece = 2097152;
constexpr Integer kConnectAttempts = 3;
// Pauses between the polls of the test and the wait requests.
constexpr Cardinal kFirstPollPauseMs = 10;
constexpr Cardinal kMaxPollPauseMs = 500;
// The wait request's own timeout, seconds.
constexpr Integer kWaitRequestTimeout = 15;

// Seconds as milliseconds, 2147483647 for what does not fit.
Integer SecondsToMs(Int64 seconds) { return seconds * 1000 >= INT_MAX ? INT_MAX : static_cast<Integer>(seconds * 1000); }

// A number from 0 to 999999 from the operating system's random source.
Cardinal RandomBelowMillion() {
  // Rejection keeps every value equally likely.
  constexpr Cardinal kLimit = 0xFFFFFFFFu - 0xFFFFFFFFu % 1000000u;
  for (;;) {
    Cardinal value = 0;
    const ssize_t n = getrandom(&value, sizeof(value), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof(value))) throw EOSError(SysErrorMessage(errno));
    if (value < kLimit) return value % 1000000u;
  }
}

bool IsPrefix(const TBytes& bytes, const char* prefix) {
  return bytes.size() >= 3 && SameText(Encoding::Default()->GetString(bytes, 0, 3), String(prefix));
}

}  // namespace

// ---- The helper threads ----

// Runs one method on a thread of its own; freeing it calls the abort method and waits.
class THttpConnector : public TThread {
  PL_CLASS(THttpConnector, TThread)
public:
  THttpConnector(const TThreadMethod& executeMethod, const TThreadMethod& abortMethod)
      : TThread(true), FExecuteMethod(executeMethod), FAbortMethod(abortMethod) {
    Start();
  }
  ~THttpConnector() override {
    if (FAbortMethod) {
      try {
        FAbortMethod();
      } catch (...) {
        // Aborting a request that already ended.
      }
    }
    WaitFor();
  }
  bool GetFinishedMethod() const { return FFinishedMethod; }

protected:
  void Execute() override {
    try {
      if (FExecuteMethod) FExecuteMethod();
    } catch (...) {
      // The caller learns the outcome from the request's status.
    }
    FFinishedMethod = true;
  }

private:
  TThreadMethod FExecuteMethod;
  TThreadMethod FAbortMethod;
  std::atomic<bool> FFinishedMethod = false;
};

// Calls its handler when `interval` ms have passed since the last restart.
class TTimerThread : public TThread {
  PL_CLASS(TTimerThread, TThread)
public:
  TTimerThread(Cardinal interval, const TNotifyEvent& onTimer) : TThread(true), FInterval(interval), FOnTimer(onTimer) {
    FPreviousTimeout = GetTickCount();
    Start();
  }
  ~TTimerThread() override {
    Terminate();
    WaitFor();
  }
  void Restart() { FPreviousTimeout = GetTickCount(); }
  void Stop() { Terminate(); }

protected:
  void TerminatedSet() override { FEvent.SetEvent(); }
  void Execute() override {
    const Cardinal step = std::max<Cardinal>(FInterval / 10, 1);
    while (!GetTerminated()) {
      // Unsigned arithmetic: the tick count may wrap.
      while (GetTickCount() - FPreviousTimeout + step < FInterval && !GetTerminated()) FEvent.WaitFor(step);
      if (!GetTerminated()) FOnTimer(nullptr);
    }
  }

private:
  const Cardinal FInterval;
  TNotifyEvent FOnTimer;
  std::atomic<Cardinal> FPreviousTimeout;
  TEvent FEvent{true, false};
};

// ---- TNxVioHttp ----

TNxVioHttp::TNxVioHttp(TNxIOHandler* ioHandler, THttpOptions* httpOptions, TProxyOptions* proxyOptions,
                       const String& hostname, Integer port, TIPVersion ipVersion)
    : FIOHandler(ioHandler), FHttpOptions(new THttpOptions), FProxyOptions(new TProxyOptions), FIPVersion(ipVersion) {
  if (httpOptions) FHttpOptions->Assign(httpOptions);
  if (proxyOptions) FProxyOptions->Assign(proxyOptions);
  FConnectionId = UIntToStr(RandomBelowMillion()) + u"_" + UIntToStr(RandomBelowMillion());
  FUrl = Trim(FHttpOptions->Url);
  if (FUrl.empty() || (FUrl.back() != u'/' && (FUrl.size() < 4 || FUrl.substr(FUrl.size() - 4) != u".php")))
    FUrl += u'/';
  const String parameters = u"&s=" + WWWUrlEncode(hostname) + u"&p=" + IntToStr(port) + u"&id=" + FConnectionId;
  FTestUrl = FUrl + u"?a=t" + parameters;
  FStartServerScriptRequest = CreateRequest(FUrl + u"?a=c" + parameters, u'c', u"GET");
  FStartServerScriptRequest->SetIOHandler(ioHandler);
  FStartServerScriptRequest->OnConnected = TNotifyEvent::Bind(this, &TNxVioHttp::OnStartServerScriptConnected);
}

TNxVioHttp::~TNxVioHttp() {
  CloseForDestroy();
  delete FHttpOptions;
  delete FProxyOptions;
  delete FStartServerScriptRequest;
}

void TNxVioHttp::SetIPVersion(TIPVersion value) {
  if (FClosed) {
    FIPVersion = value;
    return;
  }
  SetLastError(SCannotChangeIPVersion, 0);
  throw SocketException(SCannotChangeIPVersion);
}

Integer TNxVioHttp::KeepAliveInterval(Integer scriptSeconds, Integer receiveTimeout) {
  const Int64 r = receiveTimeout < 1 ? 7 : receiveTimeout;
  Int64 seconds = scriptSeconds > 2 * r ? scriptSeconds - r : scriptSeconds / 2;
  seconds = std::max<Int64>(seconds, 1);
  return seconds >= 2147484 ? INT_MAX : static_cast<Integer>(seconds * 1000);
}

// ---- Requests ----

TNxHttpWebRequest* TNxVioHttp::CreateRequest(const String& url, Char action, const String&) {
  String query;
  if (action != u'c' && action != u't') query = String(u"?a=") + action;
  auto request = std::make_unique<TNxHttpWebRequest>(url + query + u"&port=" + IntToStr(FPortID.load()));
  request->SetIOHandler(FIOHandler);
  TSSLOptions* ssl = request->GetSSLOptions();
  ssl->IgnoreServerCertificateValidity = FHttpOptions->TrustServerCertificate;
  ssl->IgnoreServerCertificateConstraints = FHttpOptions->TrustServerCertificate;
  ssl->TrustServerCertificate = FHttpOptions->TrustServerCertificate;
  request->SetIPVersion(FIPVersion);
  request->SetReadWriteTimeout(FReceiveTimeout);
  request->SetContentType(u"application/octet-stream");
  request->GetCachePolicy()->Level = clNoCacheNoStore;
  request->GetCredentials()->UserName = FHttpOptions->Username;
  request->GetCredentials()->Password = FHttpOptions->Password;
  request->GetProxy()->Address = FProxyOptions->Hostname;
  request->GetProxy()->Port = FProxyOptions->Port;
  request->GetProxy()->GetCredentials()->UserName = FProxyOptions->Username;
  request->GetProxy()->GetCredentials()->Password = FProxyOptions->Password;
  return request.release();
}

Integer TNxVioHttp::ReadFull(TNxHttpWebResponse* response, Byte* buffer, Integer count) {
  Integer total = 0;
  while (total < count) {
    const Integer n = response->ReadBuffer(buffer, total, count - total);
    if (n <= 0) break;
    total += n;
  }
  return total;
}

void TNxVioHttp::CheckScriptReply(const Byte* data, Integer count) {
  if (count < 3) throw HttpException(SHttpFailedSuccessFlag);
  const TBytes prefix(data, data + 3);
  if (IsPrefix(prefix, "OK:")) return;
  String message = IsPrefix(prefix, "ER:") ? String() : SHttpScriptUnknownError + Encoding::Default()->GetString(prefix);
  if (count > 3) message += Encoding::Default()->GetString(TBytes(data + 3, data + count));
  if (message.empty()) throw HttpException(SHttpScriptReportedError);
  throw HttpException(message);
}

void TNxVioHttp::CheckResponseSuccess(TNxHttpWebResponse* response) {
  TBytes buffer(3 + 1024);
  Integer n = ReadFull(response, buffer.data(), 3);
  // A reply that is no success carries the script's text after its prefix.
  if (n == 3 && !IsPrefix(TBytes(buffer.begin(), buffer.begin() + 3), "OK:"))
    n += ReadFull(response, buffer.data() + 3, 1024);
  CheckScriptReply(buffer.data(), n);
}

TNxHttpWebResponse* TNxVioHttp::ExecuteGetRequest(const String& url, Char action, bool checkThreadException) {
  if (checkThreadException) CheckThreadException();
  std::unique_ptr<TNxHttpWebRequest> request(CreateRequest(url, action, u"GET"));
  request->SetMethod(rmGET);
  std::unique_ptr<TNxHttpWebResponse> response(request->GetResponse());
  CheckResponseSuccess(response.get());
  return response.release();
}

void TNxVioHttp::ParseTestReply(const Byte* data, Integer count, Integer& portId, Integer& scriptSeconds) {
  if (count <= 3) throw HttpException(SHttpInvalidTestResponse);
  auto numberBetween = [](const Byte* from, const Byte* to) {
    Integer value = 0;
    if (!TryStrToInt(Trim(Encoding::Default()->GetString(TBytes(from, to))), value))
      throw HttpException(SHttpInvalidTestResponse);
    return value;
  };
  const Byte* end = data + count;
  const Byte* first = std::find(data + 1, end, Byte(10));
  if (first == end) throw HttpException(SHttpInvalidTestResponse);
  const Byte* second = std::find(first + 1, end, Byte(10));
  if (second == end) throw HttpException(SHttpInvalidTestResponse);
  portId = numberBetween(data, first);
  scriptSeconds = numberBetween(first + 1, second);
}

void TNxVioHttp::CheckTestConnectionResponse(TNxHttpWebResponse* response) {
  TBytes data(64);
  const Integer n = ReadFull(response, data.data(), 64);
  Integer portId = 0;
  Integer seconds = 0;
  ParseTestReply(data.data(), n, portId, seconds);
  FPortID = portId;
  FScriptNotificationTime = KeepAliveInterval(seconds, FReceiveTimeout);
}

// ---- Connecting ----

void TNxVioHttp::StartServerScript() {
  auto done = [this] { FStartServerScriptRequest->Disconnect(); };
  try {
    if (FConnectionTimeout > 0) FStartServerScriptRequest->SetReadWriteTimeout(FConnectionTimeout);
    FStartServerScriptRequest->SetMethod(rmGET);
    delete FStartServerScriptRequest->GetResponse();
  } catch (...) {
    done();
    throw;
  }
  done();
}

void TNxVioHttp::AbortConnectionScript() { FStartServerScriptRequest->Abort(); }

void TNxVioHttp::OnStartServerScriptConnected(TObject*) { FIsConnectedEvent.SetEvent(); }

void TNxVioHttp::Connect() {
  TryConnect();
  ClearLastError();
  const Integer deadline = SecondsToMs(FConnectionTimeout);  // 0: none
  FStartServerScriptRequest->SetIPVersion(FIPVersion);
  bool success = false;
  try {
    for (Integer attempt = 0; attempt < kConnectAttempts && !success; ++attempt) {
      FIsConnectedEvent.ResetEvent();
      const Cardinal start = GetTickCount();
      auto elapsed = [start] { return static_cast<Int64>(GetTickCount() - start); };
      std::unique_ptr<THttpConnector> connector(new THttpConnector(
          TThreadMethod::Bind(this, &TNxVioHttp::StartServerScript),
          TThreadMethod::Bind(this, &TNxVioHttp::AbortConnectionScript)));
      // The start request goes out, or fails, within the connection timeout.
      FIsConnectedEvent.WaitFor(deadline > 0 ? static_cast<Cardinal>(deadline) : INFINITE);
      Cardinal pause = kFirstPollPauseMs;
      while (deadline == 0 || elapsed() < deadline) {
        try {
          std::unique_ptr<TNxHttpWebResponse> response(ExecuteGetRequest(FTestUrl, u't', true));
          CheckTestConnectionResponse(response.get());
          success = true;
          break;
        } catch (const Exception& e) {
          if (connector->GetFinishedMethod()) {
            const bool failed = FStartServerScriptRequest->GetStatusCode() != scOK;
            SetLastError(failed ? FStartServerScriptRequest->GetStatusDescription() : String(), 0);
            break;
          }
          SetLastError(e.GetMessage(), 0);
        }
        // A script that starts slowly is asked again after a pause that grows.
        Cardinal wait = pause;
        if (deadline > 0) wait = static_cast<Cardinal>(std::clamp<Int64>(deadline - elapsed(), 0, pause));
        Sleep(wait);
        pause = std::min(pause * 2, kMaxPollPauseMs);
      }
      connector.reset();
      // Clears an abort that reached the request after its call had ended.
      FStartServerScriptRequest->Disconnect();
    }
  } catch (const Exception& e) {
    SetLastError(e.GetMessage(), 0);
    throw;
  }
  if (!success) {
    String message = SHttpCannotEstablish;
    const String lastError = GetLastError();
    if (!lastError.empty()) message += u": " + lastError;
    SetLastError(message, 0);
    throw HttpException(message);
  }
  ClearLastError();
  FClosed = false;
  PL_ASSERT(FTimerThread == nullptr);
  FTimerThread = new TTimerThread(static_cast<Cardinal>(FScriptNotificationTime),
                                  TNotifyEvent::Bind(this, &TNxVioHttp::OnScriptNotification));
  ReStartNotification();
}

// ---- The operations ----

Integer TNxVioHttp::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  if (FClosed || count == 0) return 0;
  ClearLastError();
  std::unique_ptr<TNxHttpWebResponse> response(FLastReadResponse);
  FLastReadResponse = nullptr;
  if (!response) {
    response.reset(ExecuteGetRequest(FUrl, u'r', true));
    ReStartNotification();
  }
  const Integer n = response->ReadBuffer(buffer, offset, count);
  if (n == count && response->WaitForData(0)) FLastReadResponse = response.release();
  return n;
}

Integer TNxVioHttp::WriteNoWait(const Byte* buffer, Integer offset, Integer count) {
  if (FClosed || count <= 0) return 0;
  Integer total = 0;
  while (total < count) {
    const Integer piece = std::min(count - total, kMaxWritePiece);
    ClearLastError();
    CheckThreadException();
    std::unique_ptr<TNxHttpWebRequest> request(CreateRequest(FUrl, u'w', u"POST"));
    request->SetMethod(rmPOST);
    request->SetContentLength(piece);
    request->WriteBuffer(buffer, offset + total, piece);
    std::unique_ptr<TNxHttpWebResponse> response(request->GetResponse());
    CheckResponseSuccess(response.get());
    ReStartNotification();
    total += piece;
  }
  return total;
}

Integer TNxVioHttp::Write(const Byte* buffer, Integer offset, Integer count) {
  return WriteNoWait(buffer, offset, count);
}

bool TNxVioHttp::WaitForData(Integer millisecondsTimeout) {
  if (FLastReadResponse) return true;
  if (millisecondsTimeout == 0) return false;
  const Cardinal start = GetTickCount();
  auto remaining = [&] { return static_cast<Int64>(millisecondsTimeout) - static_cast<Int64>(GetTickCount() - start); };
  bool result = false;
  Cardinal pause = kFirstPollPauseMs;
  while (!FClosed && (millisecondsTimeout < 0 || remaining() > 0)) {
    std::unique_ptr<TNxHttpWebRequest> request(CreateRequest(FUrl, u's', u"GET"));
    Integer timeout = kWaitRequestTimeout;
    if (millisecondsTimeout > 0) timeout = static_cast<Integer>(std::clamp<Int64>((remaining() + 999) / 1000, 1, timeout));
    request->SetReadWriteTimeout(timeout);
    request->SetMethod(rmGET);
    std::unique_ptr<TNxHttpWebResponse> response;
    try {
      response.reset(request->GetResponse());
    } catch (const Exception&) {
      // The script did not answer this time; it is asked again.
    }
    if (response) {
      TBytes flag(3);
      if (ReadFull(response.get(), flag.data(), 3) < 3) throw HttpException(SHttpFailedSuccessFlag);
      if (IsPrefix(flag, "OK:")) {
        result = true;
        break;
      }
    }
    Cardinal wait = pause;
    if (millisecondsTimeout > 0) wait = static_cast<Cardinal>(std::clamp<Int64>(remaining(), 0, pause));
    Sleep(wait);
    pause = std::min(pause * 2, kMaxPollPauseMs);
  }
  if (FClosed) return true;
  ReStartNotification();
  return result;
}

// ---- Keep-alive ----

void TNxVioHttp::OnScriptNotification(TObject*) {
  if (FClosed) {
    if (FTimerThread) FTimerThread->Stop();
    return;
  }
  try {
    delete ExecuteGetRequest(FUrl, u'l', false);
  } catch (...) {
    std::lock_guard guard(FExceptionLock);
    FThreadException = std::current_exception();
  }
  ReStartNotification();
}

void TNxVioHttp::ReStartNotification() {
  if (FTimerThread) FTimerThread->Restart();
}

void TNxVioHttp::CheckThreadException() {
  std::exception_ptr failure;
  {
    std::lock_guard guard(FExceptionLock);
    failure = std::exchange(FThreadException, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- Closing ----

void TNxVioHttp::Close() {
  if (FClosed) {
    TNxVio::Close();
    return;
  }
  {
    std::lock_guard guard(FCloseLock);
    if (FClosed) {
      TNxVio::Close();
      return;
    }
    FClosed = true;
  }
  try {
    delete ExecuteGetRequest(FUrl, u'x', false);
  } catch (...) {
    // The script ends the tunnel by itself when it hears nothing more.
  }
  TNxVio::Close();
  {
    std::lock_guard guard(FExceptionLock);
    FThreadException = nullptr;
  }
  delete FTimerThread;
  FTimerThread = nullptr;
  delete FLastReadResponse;
  FLastReadResponse = nullptr;
}
