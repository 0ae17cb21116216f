// The byte-stream transport base, its error class, the settings of the network transports and
// the pluggable I/O handler.
//
// TNxVio is the contract every transport keeps (TCP and UDP sockets, TLS, the HTTP tunnel):
//   - each transport supplies ReadNoWait and WriteNoWait, which move what they can in one step
//     and never raise for a transport failure: they return 0 (or -1 for datagrams) and leave
//     the text in LastError and the system's error number in LastErrorCode;
//   - Read fills the caller's buffer through a 32 KiB read-ahead buffer (small reads, such as a
//     protocol header read byte by byte, cost no system call each) and returns fewer bytes only
//     at the end of data or on a failure; Write retries short writes;
//   - Close runs once, from any thread, and fires OnClose once;
//   - BeginReceive/EndReceive and NonBlocking run a receive thread that calls back when data
//     arrives.
// Connect, bind, listen, accept, option and address calls raise SocketException. Its ErrorCode
// is the system's error number, so that a caller can tell a refusal (ECONNREFUSED) from a reset
// (ECONNRESET, EPIPE) and from a timeout (ETIMEDOUT for a connect, EAGAIN for a read or write
// whose socket timeout ran out); the text names the operation, the peer and the system's message.
//
// The option objects are plain values: every property stores its field and does nothing else.
// The connection component and the connection-pool key own copies of them; Assign copies one
// into another of the same kind (by class name, so that objects of another copy of the library
// are accepted) and Equals tells whether two describe the same channel. The HTTP options refer
// to proxy options that their owner creates and frees. Passwords are read from form files but
// never written to them.
//
// An I/O handler is a component supplied by the application through which a connection can
// route its traffic (TLS, SSH); TNxVioHandler is the transport that forwards every call to one.
// The handler keeps the objects registered as its clients (not owned). Pooled connections
// register and leave on any thread, so the client list has its own lock.
//
// Threads and locks of a transport. Each lock below is held alone, never while another of them
// is taken, except that a receive callback runs under its thread's FLock:
//   - FThreadLock: the receive-thread slot, a shared reference, copied out under the lock and
//     used outside it, so that Close on another thread never frees a thread still in use;
//   - the receive thread's FLock (recursive): held while its callback runs and by Pause, so
//     EndReceive never reads while a callback still runs (and works from inside the callback);
//   - FEvClose: the test-and-set of the closing flag, OnClose and OnAsyncReceive;
//   - FErrorLock: the last error's text and code, written by the caller's thread and the
//     receive thread.
// OnClose and OnAsyncReceive are called outside every lock but the thread's FLock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "NxTypes.h"
#include "PlComponent.h"
#include "PlFormat.h"
#include "PlLists.h"
#include "PlPersistent.h"
#include "PlString.h"
#include "PlSync.h"
#include "PlThreads.h"
#include "PlTypInfo.h"

class TFiler;
class TReader;
class TStream;
class Encoding;
class TScCancellationToken;

enum TIPVersion : Byte { ivIPv4, ivIPv6, ivIPBoth };
PL_ENUM_INFO(TIPVersion, ivIPv4, ivIPv6, ivIPBoth)

enum TNxSocksVersion : Byte { svNoSocks, svSocks4, svSocks5 };
PL_ENUM_INFO(TNxSocksVersion, svNoSocks, svSocks4, svSocks5)

// ---- Errors ----

// A transport failure: the message and the system's error number (0 when there is none).
class SocketException : public Exception {
  PL_CLASS(SocketException, Exception)
public:
  explicit SocketException(const String& message, Integer errorCode = 0);
  SocketException(const SocketException&) = default;
  // The message formatted with the arguments.
  static SocketException CreateFmt(const String& message, std::initializer_list<TVarRec> args, Integer errorCode);

  Integer GetErrorCode() const { return FErrorCode; }

private:
  Integer FErrorCode;
};

// ---- Option objects ----

// A proxy in front of the server: HTTP CONNECT (svNoSocks), SOCKS4 or SOCKS5.
class TProxyOptions : public TPersistent {
  PL_CLASS(TProxyOptions, TPersistent)
  PL_PUBLISHED(TProxyOptions)
public:
  TProxyOptions() = default;

  // Hostname, port, user name, password and SOCKS version, strings exactly; not ResolveDNS.
  bool Equals(const TProxyOptions* other) const;

  String Hostname;  // empty: no proxy
  Integer Port = 0;
  String Username;
  String Password;
  TNxSocksVersion SocksVersion = svNoSocks;
  bool ResolveDNS = true;  // SOCKS5: resolve the target locally and send its address

protected:
  void AssignTo(TPersistent* dest) override;
};

// Tunnelling through an HTTP script.
class THttpOptions : public TPersistent {
  PL_CLASS(THttpOptions, TPersistent)
  PL_PUBLISHED(THttpOptions)
public:
  THttpOptions() = default;

  // Url, user name, password and TrustServerCertificate; not Enabled nor the proxy options.
  bool Equals(const THttpOptions* other) const;
  // Raises EArgumentException "ProxyOptions" while none are set.
  TProxyOptions* GetProxyOptions() const;
  void SetProxyOptions(TProxyOptions* value) { FProxyOptions = value; }

  bool Enabled = false;  // public, not published
  String Url;
  String Username;
  String Password;
  bool TrustServerCertificate = false;

protected:
  // Copies the settings; the proxy options are assigned when both sides have them, the
  // reference itself is never copied.
  void AssignTo(TPersistent* dest) override;
  // Reads the older "HttpOptions.ProxyOptions.*" properties into the proxy options when they
  // are set (and drops them otherwise); writes none.
  void DefineProperties(TFiler* filer) override;

private:
  void ReadProxyHostname(TReader* reader);
  void ReadProxyPort(TReader* reader);
  void ReadProxyUsername(TReader* reader);
  void ReadProxyPassword(TReader* reader);

  TProxyOptions* FProxyOptions = nullptr;  // not owned
};

// TLS settings; the certificate switches and names are read by the transports.
class TSSLOptions : public TPersistent {
  PL_CLASS(TSSLOptions, TPersistent)
  PL_PUBLISHED(TSSLOptions)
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
  // Public, not published.
  bool TrustSelfSignedCertificate = false;
  bool ForceUseTrustServerCertificate = false;
  String ServerCertDN;
  String IdentityDNSName;

protected:
  void AssignTo(TPersistent* dest) override;
};

// SSH tunnel settings, carried for I/O handler components.
class TSSHOptions : public TPersistent {
  PL_CLASS(TSSHOptions, TPersistent)
  PL_PUBLISHED(TSSHOptions)
public:
  TSSHOptions() = default;

  bool Enabled = false;
  String Hostname;
  Integer Port = 0;
  String Username;
  String Password;
  String ClientKey;
  String ClientKeyPassword;
  String ServerKey;
  String Path;

protected:
  void AssignTo(TPersistent* dest) override;
};

// ---- The transport base ----

class TAsyncThread;

class TNxVio : public TObject {
  PL_CLASS(TNxVio, TObject)
public:
  TNxVio();
  // Stops a receive thread. A destructor does not reach overrides, so every concrete transport
  // closes in its own destructor (CloseForDestroy).
  ~TNxVio() override;

  // Timeouts in seconds. The base keeps none: its getters give 0 and its setters do nothing.
  // Timeout is the receive timeout; setting it sets the receive and the connection timeout.
  virtual Integer GetTimeout() { return GetReceiveTimeout(); }
  virtual void SetTimeout(Integer value);
  virtual Integer GetConnectionTimeout() { return 0; }
  virtual void SetConnectionTimeout(Integer) {}
  virtual Integer GetSendTimeout() { return 0; }
  virtual void SetSendTimeout(Integer) {}
  virtual Integer GetReceiveTimeout() { return 0; }
  virtual void SetReceiveTimeout(Integer) {}
  // The base: no close has begun. Transports with a socket: the socket is open.
  virtual bool GetConnected() { return !FClosing; }
  // 1 when data is waiting (WaitForData(0)), else 0.
  virtual Integer GetAvailable() { return WaitForData(0) ? 1 : 0; }

  // Resets the closing flag and the read-ahead buffer; returns False. Transports call it first.
  virtual bool TryConnect();
  virtual void Connect() = 0;
  // Runs once, from any thread (also from the receive callback): BeforeClosing, stops the
  // receive thread (which closes the transport as it ends) or InternalClose, then OnClose.
  virtual void Close();
  // One step of moving bytes; 0 on failure with LastError set (see the unit comment).
  virtual Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) = 0;
  virtual Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) = 0;
  // Fills the buffer; fewer bytes mean end of data or a failure recorded in LastError.
  virtual Integer Read(Byte* buffer, Integer offset, Integer count);
  // Retries short writes; a transport that accepts nothing and records no error gets three
  // attempts with two pauses of 10 ms, any progress starting the count again.
  virtual Integer Write(const Byte* buffer, Integer offset, Integer count);
  // Whether data can be read within the time (milliseconds, -1: no limit).
  virtual bool WaitForData(Integer millisecondsTimeout);
  // Calls back (from the receive thread) when data arrives; EndReceive then reads into the
  // buffer. A second BeginReceive while one is pending raises "Input/Output error".
  virtual IScAsyncResult* BeginReceive(Byte* buffer, Integer offset, Integer size, const AsyncCallback& callback,
                                       TObject* state);
  virtual Integer EndReceive(IScAsyncResult* asyncResult);
  // Stops the receive thread without waiting for it.
  void StopAsync();

  String GetLastError() const;
  Integer GetLastErrorCode() const;
  bool GetNonBlocking() const { return FNonBlocking; }
  // On: the receive thread calls OnAsyncReceive whenever data is waiting. Off: it pauses.
  void SetNonBlocking(bool value);
  TNotifyEvent GetOnAsyncReceive() const;
  void SetOnAsyncReceive(const TNotifyEvent& value);
  TNotifyEvent GetOnClose() const;
  void SetOnClose(const TNotifyEvent& value);

  // Releases what the transport holds (sockets close here); the receive thread calls it as it
  // ends.
  virtual void InternalClose() {}

protected:
  // Sockets shut the connection down here, which wakes a receive thread blocked in WaitForData.
  virtual void BeforeClosing() {}
  void DoOnClose();
  bool GetClosing() const { return FClosing; }
  void SetLastError(const String& text, Integer code);
  void ClearLastError() { SetLastError(String(), 0); }
  // The first step of every concrete transport's destructor: closes through its own hooks and
  // stops the receive thread while the transport is still whole.
  void CloseForDestroy();

private:
  void StopReceiveThread();
  using TThreadRef = std::shared_ptr<TAsyncThread>;
  void OnReceive(IScAsyncResult* result);
  // Moves buffered bytes to the caller; the bytes moved.
  Integer CopyFromBuffer(Byte* buffer, Integer offset, Integer count);
  TThreadRef ReceiveThread();
  // Creates the receive thread, or hands the request to the one there is.
  void StartReceive(const AsyncCallback& callback, Byte* buffer, Integer offset, Integer size);

  std::atomic<bool> FClosing = false;
  TNotifyEvent FOnClose;         // guarded by FEvClose
  TNotifyEvent FOnAsyncReceive;  // guarded by FEvClose
  mutable std::mutex FThreadLock;
  TThreadRef FReceiveThread;  // guarded by FThreadLock
  bool FNonBlocking = false;
  mutable std::mutex FEvClose;
  mutable std::mutex FErrorLock;
  String FLastError;          // guarded by FErrorLock
  Integer FLastErrorCode = 0;  // guarded by FErrorLock
  TBytes FBuffer;  // read-ahead, 32768 bytes after TryConnect
  Integer FBufferLen = 0;
  Integer FBufferPos = 0;
};

// The receive thread of a transport. It waits (paused) until Restart hands it a request, then
// waits for data and calls the callback under FLock; Pause returns only after a running callback
// has finished. When it ends, also by an exception, it closes the transport.
// Created suspended; the owner starts it.
class TAsyncThread : public TThread {
  PL_CLASS(TAsyncThread, TThread)
public:
  TAsyncThread(TNxVio* vio, const AsyncCallback& callback, Byte* buffer, Integer offset, Integer size);
  ~TAsyncThread() override;

  // Stores the request and resumes the thread.
  void Restart(TNxVio* vio, const AsyncCallback& callback, Byte* buffer, Integer offset, Integer size);
  // Stops calling back; returns after a running callback has finished.
  void Pause();
  bool HasCallback();
  // The buffer of the pending request.
  void GetRequest(Byte*& buffer, Integer& offset, Integer& size);
  bool GetLoopFinished() const { return FFinished; }
  bool IsCurrent() const { return GetThreadID() != 0 && GetThreadID() == GetCurrentThreadId(); }

protected:
  void TerminatedSet() override { FResumedEvent.SetEvent(); }
  // Closes the transport and clears the request as the loop ends.
  void FinishLoop();

  std::atomic<bool> FFinished = false;
  TCriticalSection FLock;
  TEvent FResumedEvent{true, false};
  TNxVio* FVio;                 // not owned
  AsyncCallback FCallbackProc;  // the request's fields are guarded by FLock
  Byte* FBuffer = nullptr;
  Integer FOffset = 0;
  Integer FSize = 0;
};

class TAsyncReceiveThread : public TAsyncThread {
  PL_CLASS(TAsyncReceiveThread, TAsyncThread)
public:
  using TAsyncThread::TAsyncThread;
  ~TAsyncReceiveThread() override;

protected:
  void Execute() override;
};

// ---- The I/O handler ----

class TNxIOHandler : public TComponent {
  PL_CLASS(TNxIOHandler, TComponent)
public:
  explicit TNxIOHandler(TComponent* owner) : TComponent(owner) {}

  void RegisterClient(TObject* client);
  void UnRegisterClient(TObject* client);
  bool IsClient(TObject* client) const;
  Integer GetClientCount() const;

  // A concrete handler (supplied by the application) overrides these. The handle is an object
  // the handler makes for one connection; the transport owns it. ReadNoWait returns 0 on
  // failure; WaitForData whether data is readable within the time (milliseconds).
  virtual void SetIsSecure(TObject* handle, bool value);
  virtual bool GetIsSecure(TObject* handle);
  virtual void Renegotiate(TObject* handle);
  virtual String GetHandlerType() const { return String(); }
  virtual TObject* Connect(const String& server, Integer port, THttpOptions* httpOptions, TProxyOptions* proxyOptions,
                           TSSLOptions* sslOptions, TSSHOptions* sshOptions, TIPVersion ipVersion) = 0;
  virtual void Disconnect(TObject* handle);
  virtual Integer ReadNoWait(TObject* handle, Byte* buffer, Integer offset, Integer count);
  virtual Integer Read(TObject* handle, Byte* buffer, Integer offset, Integer count);
  virtual Integer Write(TObject* handle, const Byte* buffer, Integer offset, Integer count);
  virtual bool WaitForData(TObject* handle, Integer millisecondsTimeout);
  virtual Integer GetTimeout(TObject* handle);
  virtual void SetTimeout(TObject* handle, Integer value);

private:
  mutable std::mutex FLock;
  TList FList;  // clients, not owned
};

class TNxIOHandlerUtils {
public:
  static void RegisterClient(TNxIOHandler* handler, TObject* client) { handler->RegisterClient(client); }
  static void UnRegisterClient(TNxIOHandler* handler, TObject* client) { handler->UnRegisterClient(client); }
};

// A transport that forwards every call to an I/O handler component (not owned). It keeps its own
// copies of the option objects for the handler's Connect.
class TNxVioHandler : public TNxVio {
  PL_CLASS(TNxVioHandler, TNxVio)
public:
  // A nil handler fails an assertion; nil options leave the own copies at their defaults.
  TNxVioHandler(const String& hostname, Integer port, TNxIOHandler* ioHandler, THttpOptions* httpOptions,
                TProxyOptions* proxyOptions, TSSLOptions* sslOptions, TSSHOptions* sshOptions, TIPVersion ipVersion);
  ~TNxVioHandler() override;

  void Connect() override;
  // Disconnects the handle: no closing flag, no OnClose.
  void Close() override;
  Integer GetTimeout() override;
  void SetTimeout(Integer value) override;
  Integer GetReceiveTimeout() override { return GetTimeout(); }
  void SetReceiveTimeout(Integer value) override { SetTimeout(value); }
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;
  Integer Read(Byte* buffer, Integer offset, Integer count) override;
  Integer Write(const Byte* buffer, Integer offset, Integer count) override;
  bool WaitForData(Integer millisecondsTimeout) override;
  // Raise "Input/Output error": a handler has no receive thread.
  IScAsyncResult* BeginReceive(Byte* buffer, Integer offset, Integer size, const AsyncCallback& callback,
                               TObject* state) override;
  Integer EndReceive(IScAsyncResult* asyncResult) override;
  void Renegotiate();
  bool GetIsSecure();
  void SetIsSecure(bool value);

  const String& GetHost() const { return FHostname; }
  Integer GetPort() const { return FPort; }
  TObject* GetHandle() const { return FHandle; }

private:
  TNxIOHandler* FIOHandler;  // not owned
  TObject* FHandle = nullptr;  // owned
  String FHostname;
  Integer FPort;
  Integer FTimeout = 0;
  TIPVersion FIPVersion;
  THttpOptions* FHttpOptions;    // owned
  TProxyOptions* FProxyOptions;  // owned
  TSSLOptions* FSSLOptions;      // owned
  TSSHOptions* FSSHOptions;      // owned
};

// ---- The buffered web handler ----

// The reference-counted base of a two-way byte channel: a growable read buffer, lines ended by
// CR LF, and optional coalescing of small writes. A subclass supplies the raw operations
// (DirectWrite, ReadNoWait, IsValid, RaiseLastError) and waits on its source (WaitForData).
//
// Reads follow the transports' convention: Read and CheckForDataOnSource make at most one read
// from the source and return what they deliver, fewer bytes meaning the end of data or a failure
// the subclass records; ReadLine raises the subclass's failure instead. The read buffer grows in
// steps of 32768 bytes and is compacted only when more than 32767 bytes at its front are
// consumed; a line may not run past 3276799 buffered bytes ("Read string is too large to
// process"). While buffering, writes gather in a 16384-byte buffer, which goes out when full;
// what remains of a write after that goes out directly from 14336 bytes on.
//
// Threads: one user at a time (a pool hands a channel to one request at a time); the reference
// count is atomic, since a pooled channel is taken and returned on any thread.
class TNxWebHandler : public TObject {
  PL_CLASS(TNxWebHandler, TObject)
public:
  static constexpr Integer ReadBufferStep = 32768;
  static constexpr Integer WriteBufferSize = 16384;
  static constexpr Integer DirectWriteRemainder = 14336;
  static constexpr Integer MaxLineBuffer = 3276799;

  // The creator holds the first reference.
  TNxWebHandler();

  void AddRef() { ++FRefCount; }
  // The last reference frees the object; a count below 1 fails an assertion naming the class
  // and the count.
  void Release();
  // Release of a channel that may be nil.
  static void Release(TNxWebHandler* handler) {
    if (handler) handler->Release();
  }
  Integer GetRefCount() const { return FRefCount; }

  // The bytes buffered after at most one read from the source, made when fewer than `needCount`
  // are buffered and the source has data within `timeoutMSec` (below 0: without waiting first).
  Integer CheckForDataOnSource(Integer needCount, Integer timeoutMSec);
  // At most one read from the source; a nil buffer discards what it would have received.
  Integer Read(Byte* buffer, Integer offset, Integer count);
  Integer Read(TStream* stream, Integer count);
  // The next line without its CR LF (a lone LF does not end a line), decoded with the encoding
  // (nil: the default one). '' when the channel is not valid; a source failure raises.
  String ReadLine(TScCancellationToken* cancellationToken = nullptr);
  String ReadLine(Encoding* encoding, TScCancellationToken* cancellationToken);
  // DirectWrite's result, or `count` while buffering.
  Integer Write(const Byte* buffer, Integer offset, Integer count);
  Integer Write(const TBytes& buffer) { return Write(buffer.data(), 0, static_cast<Integer>(buffer.size())); }
  void WriteLine(const String& str, Encoding* encoding = nullptr);
  void BeginWriteBuffering();
  // Sends what is waiting.
  void EndWriteBuffering();
  bool GetIsWriteBuffering() const { return FIsWriteBuffering; }
  // Forgets what is buffered and gives the read buffer its first size again.
  void ClearBuffer();
  // The unconsumed bytes.
  Integer GetBufferedCount() const { return FReadEnd - FReadStart; }

  // True when unconsumed bytes are buffered, whatever the time; a subclass waits on its source.
  virtual bool WaitForData(Integer millisecondsTimeout);

protected:
  ~TNxWebHandler() override = default;

  // Sends the bytes to the source; the bytes sent.
  virtual Integer DirectWrite(const Byte* buffer, Integer offset, Integer count) = 0;
  virtual bool IsValid() = 0;
  [[noreturn]] virtual void RaiseLastError() = 0;
  // What the source has now, into the buffer; the bytes read (0 at the end or on a failure).
  virtual Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) = 0;

private:
  // Moves up to `count` unconsumed bytes out (nil: discards them) and compacts the buffer.
  Integer CopyData(Byte* buffer, Integer offset, Integer count);
  Integer CopyData(TStream* stream, Integer count);
  void Compact();
  Integer ReadBufferSize() const { return static_cast<Integer>(FReadBuffer.size()); }

  std::atomic<Integer> FRefCount = 1;
  TBytes FTmpBuffer;
  TBytes FWriteBuffer;
  Integer FWritePos = 0;
  bool FIsWriteBuffering = false;
  TBytes FReadBuffer;
  Integer FReadStart = 0;
  Integer FReadEnd = 0;
};
