// The connection of the HTTP client and its process-wide keep-alive pool.
//
// TScSecureConnection is a buffered web handler over one transport: a TNxVioTcp (optionally
// through a proxy) or, for a secure target, a TNxVioHandler that routes the bytes through the
// application's I/O handler component, which provides TLS. It is reference-counted: created
// with one reference, freed by the last Release.
//
// TScConnectionPoolManager keeps one TScConnectionPool per distinct key
// (TScSecureConnectionParameters::Equals). A pool hands out idle connections first, makes new
// ones (not yet connected: the user connects them) up to MaxPoolSize, takes connections back
// when their user is done (TryReturnToPool) and is trimmed by the manager's validation thread
// every 30 s. A disconnect of a pooled connection invalidates its pool: every idle connection is
// then checked before it is handed out or kept. The key holds everything that decides what a
// connection is: the target, the bind address, the proxy with all its settings, the TLS
// settings and the I/O handler (by identity), so that a connection opened under one set of
// trust settings never serves a request that asks for another.
//
// Ownership and references: a pooled connection keeps one reference for its pool; each user adds
// its own. A pool owns its copy of the key and its idle connections; a manager owns its pools
// and its validation thread; the unit's manager list owns the managers. A pool knows the
// connections it handed out, so that a pool freed with some still out leaves them without a
// pool (they are then freed when their users let them go).
//
// Threads and locks, in the order in which they may nest:
//   - the unit's manager-list lock: only while a manager is found, created or removed;
//   - a manager's FLockList: the pool list and the busy counts; held by the validation thread
//     for its pass, so a request waits for a pass that runs;
//   - a pool's FLockGet: around one GetConnection, including the wait for a free place;
//   - a pool ring's FLockPooled (the idle ring) before FLockTaken (the places, hBusy and the
//     connections out);
//   - the ring's FLockVersion (the return counter and the statistics), held alone.
// A return takes no manager lock and no FLockGet, so it always wakes a waiting requester; it
// raises the pool's busy count while inside it. A connection's FLock guards only its connected
// and disconnected flags, so that Abort and Disconnect on different threads act once.
//
// The clock of a manager (TScPoolTimes) drives the connections' lifetime and the validation
// period; tests replace it.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "NxPoolRing.h"
#include "NxVio.h"
#include "NxVioTcp.h"
#include "PlStreams.h"
#include "PlSync.h"
#include "PlThreads.h"

class TScConnectionPool;
class TScConnectionPoolManager;

// ---- The key ----

class TScSecureConnectionParameters : public TPersistent {
  PL_CLASS(TScSecureConnectionParameters, TPersistent)
public:
  TScSecureConnectionParameters();
  ~TScSecureConnectionParameters() override;

  // False for nil. Strings that name hosts and groups compare ignoring case, the proxy's
  // password exactly; Timeout is not part of the key.
  bool Equals(const TScSecureConnectionParameters* obj) const;

  TProxyOptions* GetProxyOptions() const { return FProxyOptions; }
  TSSLOptions* GetSSLOptions() const { return FSSLOptions; }

  Integer MinPoolSize = 0;
  Integer MaxPoolSize = 100;
  Integer ConnectionLifeTime = 0;  // ms from the connect; 0: none
  String ConnectionGroupName;
  String ProviderName;  // the proxy's user agent
  String BindAddress;
  String Hostname;
  Integer Port = 0;
  TIPVersion IPVersion = ivIPv4;
  Integer Timeout = 0;  // seconds
  bool IsSecure = false;  // through the I/O handler
  TNxIOHandler* IOHandler = nullptr;  // not owned; compared by identity

protected:
  // Every field; the option objects with Assign, the I/O handler as a reference.
  void AssignTo(TPersistent* dest) override;

private:
  TProxyOptions* FProxyOptions;  // owned
  TSSLOptions* FSSLOptions;      // owned
};

// ---- The connection ----

class TScSecureConnection : public TNxWebHandler {
  PL_CLASS(TScSecureConnection, TNxWebHandler)
public:
  TScSecureConnection();

  // The transport of the parameters: TCP, or the I/O handler's for a secure target. Raises
  // "Secure connection is already created" when there is one.
  void CreateVio(TScSecureConnectionParameters* parameters);
  // Adopts a caller-made TCP transport for a plain target (a secure one builds its own).
  void InitVio(TScSecureConnectionParameters* parameters, TNxVioTcp* vio);
  // Connects the transport; a cancellation closes it meanwhile.
  void Connect(TScCancellationToken* cancellationToken = nullptr);
  // Closes the transport; safe from another thread, acts once.
  void Abort();
  // Closes; a pooled connection invalidates its pool and goes back to it, which frees it.
  void Disconnect();
  // Whether the connection is still usable; stores the answer.
  bool CheckIsConnected();
  void TryReturnToPool();
  // Seconds.
  void SetReadWriteTimeout(Integer value);
  void SetSocketOption(int level, int name, Integer value);
  String GetLocalIP();
  Integer GetLocalPort();
  String GetRemoteIP();
  Integer GetRemotePort();
  void Renegotiate() {}
  // A secure connection: the I/O handler starts TLS; a plain one ignores it.
  bool GetIsSecure();
  void SetIsSecure(bool value);
  bool GetIsConnected() const { return FIsConnected; }
  void SetOnAsyncReceive(const TNotifyEvent& value);
  TNotifyEvent GetAfterDisconnect() const;
  void SetAfterDisconnect(const TNotifyEvent& value);
  TNxVio* GetVio() const { return FVio; }
  TScConnectionPool* GetPool() const { return FPool; }

  // The handler's operations, public for the HTTP client.
  Integer DirectWrite(const Byte* buffer, Integer offset, Integer count) override;
  bool IsValid() override;
  [[noreturn]] void RaiseLastError() override;
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  bool WaitForData(Integer millisecondsTimeout) override;

protected:
  // Disconnects and frees the transport.
  ~TScSecureConnection() override;

private:
  friend class TScConnectionPool;
  void CreateSSLIOHandler(TScSecureConnectionParameters* parameters);
  void Bind(const String& address);
  // Closes the transport, once per connect.
  void CloseTransport();
  TNxVioTcp* TcpVio() const;

  std::mutex FLock;
  TNxVio* FVio = nullptr;  // owned
  bool FIsSecure = false;
  Cardinal FConnectionTime = 0;
  std::atomic<Integer> FPoolVersion = 0;
  std::atomic<TScConnectionPool*> FPool = nullptr;
  std::atomic<bool> FIsConnected = false;
  bool FIsDisconnected = false;  // guarded by FLock
  bool FTransportClosed = false;  // guarded by FLock
  TNotifyEvent FOnAsyncReceive;
};

// A connection as a stream: reads through its buffer, writes all.
class TScSecureConnectionStream : public TStream {
  PL_CLASS(TScSecureConnectionStream, TStream)
public:
  explicit TScSecureConnectionStream(TScSecureConnection* connection);
  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  Int64 Seek(Int64, TSeekOrigin) override { return 0; }
  Int64 GetSize() override { return 0; }

private:
  TScSecureConnection* FConnection;  // not owned
};

// ---- The pool ----

// The clock and the waits of a manager and its pools.
struct TScPoolTimes {
  Cardinal (*TickCount)() = &GetTickCount;  // the connections' lifetime and the wait for a place
  Cardinal MaxWait = 30000;                 // for a free place in a full pool, on that clock
  Cardinal ValidateInterval = 30000;
};

class TScConnectionPool : public TObject {
  PL_CLASS(TScConnectionPool, TObject)
public:
  TScConnectionPool(TScConnectionPoolManager* manager, TScSecureConnectionParameters* parameters);
  // Frees the idle connections; the ones still out are left without a pool.
  ~TScConnectionPool() override;

  // An idle connection, or a new one that is not connected yet. Waits for a free place up to the
  // manager's MaxWait (30 s); raises "Maximum connections reached in pool" after it.
  TScSecureConnection* GetConnection();
  // Keeps the connection or frees it (False).
  bool PutConnection(TScSecureConnection* connection);
  // Every idle connection is checked before its next use.
  void Invalidate() { ++FInvalidateVersion; }
  // Frees every idle connection.
  void Clear();
  // One pass of the validation thread.
  void Validate();
  Integer GetTotalConnectionsCount();
  Integer GetPooledConnectionsCount();
  Integer GetTakenConnectionsCount();
  Integer GetDoomedConnectionsCount() const { return FRing.Doomed(); }
  Integer GetBusyCount() const { return FBusyCount; }
  TScSecureConnectionParameters* GetConnectionParameters() const { return FConnectionParameters; }
  TScConnectionPoolManager* GetManager() const { return FManager; }
  // Whether the connection may still serve: its age within ConnectionLifeTime.
  bool IsLive(TScSecureConnection* connection);

private:
  friend class TScConnectionPoolManager;
  // Disconnects and releases; `reserved`: its place is kept for another connection.
  void InternalFreeConnection(TScSecureConnection* connection, bool reserved);
  // The live check, which stamps the connection with the invalidation counter.
  bool CheckConnection(TScSecureConnection* connection);
  TScSecureConnection* CreateNewConnector();
  void AddTaken(TScSecureConnection* connection);
  void RemoveTaken(TScSecureConnection* connection);

  TScConnectionPoolManager* FManager;
  TScSecureConnectionParameters* FConnectionParameters;  // owned
  TCriticalSection FLockGet;
  std::atomic<Integer> FBusyCount = 0;
  std::atomic<Integer> FTakenConnectionsCount = 0;  // the places; changed under the ring's FLockTaken
  TNxPoolRing<TScSecureConnection> FRing;  // the idle connections, each holding the pool's reference
  std::atomic<Integer> FInvalidateVersion = 0;
  std::vector<TScSecureConnection*> FTaken;  // handed out; under the ring's FLockTaken
};

class TScValidateThread : public TThread {
  PL_CLASS(TScValidateThread, TThread)
public:
  explicit TScValidateThread(TScConnectionPoolManager* manager);
  ~TScValidateThread() override;
  bool GetStopping() const { return GetTerminated(); }

protected:
  void Execute() override;
  void TerminatedSet() override { FEvent.SetEvent(); }

private:
  TScConnectionPoolManager* FManager;
  TEvent FEvent{true, false};
};

class TScConnectionPoolManager : public TObject {
  PL_CLASS(TScConnectionPoolManager, TObject)
public:
  // Becomes the process's manager (the class-wide index) and starts its validation thread.
  explicit TScConnectionPoolManager(const TScPoolTimes& times = {});
  // Stops the thread, clears and frees the pools, and leaves the list.
  ~TScConnectionPoolManager() override;

  // A connection of the pool for these parameters; the manager is made on first use.
  static TScSecureConnection* GetConnection(TScSecureConnectionParameters* parameters);
  // Frees the idle connections and every pool nobody uses.
  static void Clear();
  static Integer GetPoolManagerIndex();
  static void SetPoolManagerIndex(Integer value);
  // The process's manager, or nil.
  static TScConnectionPoolManager* Current();

  TScConnectionPool* GetConnectionPool(TScSecureConnectionParameters* parameters);
  TScConnectionPool* CreateConnectionPool(TScSecureConnectionParameters* parameters);
  void ReleaseConnectionPool(TScConnectionPool* pool);
  TScSecureConnection* InternalGetConnection(TScConnectionPool* pool, TScSecureConnectionParameters* parameters);
  void InternalClear();
  // One pass of the validation thread; stops between pools once `thread` is told to stop.
  void ValidatePools(TScValidateThread* thread);
  Integer GetPoolCount();
  const TScPoolTimes& GetTimes() const { return FTimes; }

private:
  friend class TScConnectionPool;
  std::vector<TScConnectionPool*> FPools;  // owned
  TCriticalSection FLockList;
  const TScPoolTimes FTimes;
  TScValidateThread* FValidateThread = nullptr;  // owned
};

// ---- The small settings and the text helpers of the HTTP client ----
//
// TScVersion, TScNetworkCredential and TScWebProxy are plain values that copy by Assign (from
// an object of the same class only). TScHttpParser splits URLs and header lines; it reads what
// a caller or a server supplies and never fails: any text splits into some parts.

// A version "Major.Minor[.Build[.Revision]]"; -1 marks an absent part.
class TScVersion : public TPersistent {
  PL_CLASS(TScVersion, TPersistent)
  PL_PUBLISHED(TScVersion)
public:
  TScVersion() = default;
  TScVersion(Integer major, Integer minor, Integer build = -1, Integer revision = -1)
      : Major(major), Minor(minor), Build(build), Revision(revision) {}

  String ToString() const;
  // Decimal parts between dots, at least one dot and at most three; an empty part counts as 0.
  // Anything else raises EConvertError "Invalid version format".
  void Parse(const String& s);
  bool IsEqual(const TScVersion* version) const;

  Integer Major = 0;
  Integer Minor = 0;
  Integer Build = -1;
  Integer Revision = -1;

protected:
  void AssignTo(TPersistent* dest) override;
};

// A user name and password for Basic authorisation; Domain is carried, never sent.
class TScNetworkCredential : public TPersistent {
  PL_CLASS(TScNetworkCredential, TPersistent)
  PL_PUBLISHED(TScNetworkCredential)
public:
  TScNetworkCredential() = default;
  TScNetworkCredential(const String& userName, const String& password) : Password(password), UserName(userName) {}

  String Domain;
  String Password;
  String UserName;

protected:
  void AssignTo(TPersistent* dest) override;
};

// The HTTP proxy of a request; an empty address means none.
class TScWebProxy : public TPersistent {
  PL_CLASS(TScWebProxy, TPersistent)
  PL_PUBLISHED(TScWebProxy)
public:
  TScWebProxy();
  ~TScWebProxy() override;

  TScNetworkCredential* GetCredentials() const { return FCredentials; }
  void SetCredentials(TScNetworkCredential* value) { FCredentials->Assign(value); }

  String Address;
  Integer Port = 8080;

protected:
  void AssignTo(TPersistent* dest) override;

private:
  TScNetworkCredential* FCredentials;  // owned
};

// The parts of one URL, as ParseURL splits it.
struct TScUrlParts {
  String Scheme;           // with its colon: "https:"
  String User;
  String Password;
  String NetworkLocation;  // the host, without user, password and port
  String Port;             // ":" and the digits, or ''
  String Path;             // "/" at least
  String Resource;         // the last segment when the text holds a dot
  String Parameters;       // from ";"
  String Query;            // from "?"
  String Fragment;         // from "#"
};

class TScHttpParser {
public:
  static void ParseURL(const String& url, String& scheme, String& user, String& password, String& networkLocation,
                       String& port, String& path, String& resource, String& parameters, String& query,
                       String& fragment);
  static TScUrlParts ParseURL(const String& url);
  // Split at the first ":": the key untrimmed, the value trimmed; without ":" the whole line is
  // the key.
  static void ParseKeyValue(const String& line, String& key, String& value);
  // The trimmed parts between delimiters; a last part only when it is not empty.
  static std::vector<String> ParseTokens(const String& s, Char delimiter);
  // Whether a trimmed comma-separated part of `list` equals `item`, ignoring case.
  static bool ContainsItem(const String& item, const String& list);
  // `header` with its first part equal to `item` replaced by `newItem` (removed when it is
  // empty), or `newItem` appended when no part matches.
  static String AppendOrReplaceHeaderItem(const String& header, const String& item, const String& newItem);
  // The n-th part (from 1) between delimiters, '' when there is none.
  static String NthWord(const String& s, Char delimiter, Integer n);
  // Delimiters + 1; 0 for an empty string.
  static Integer WordsCount(const String& s, Char delimiter);
};

// Form encoding of a value: blanks as "+", the unreserved characters kept, every other
// character as "%XX" of its bytes in `encoding` (nil: UTF-8), or as "&#N;" when the encoding
// cannot represent it.
String WWWUrlEncode(const String& s, Encoding* encoding = nullptr);

void NxSecureConnectionInitialization();
void NxSecureConnectionFinalization();
