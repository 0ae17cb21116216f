// The HTTP tunnel: a byte stream to a database server carried through a web server's tunnelling
// script, one HTTP request per operation.
//
// The protocol. Every request goes to the script's URL (`HttpOptions.Url`, a ".php" file or a
// folder, to which "/" is added) with "?a=<letter>" and "&port=<tunnel port>":
//   c  GET   start the script: "&s=<host>&p=<port>&id=<connection id>"; held open while it runs
//   t  GET   test: same parameters; "OK:" <tunnel port> LF <keep-alive seconds> LF
//   r  GET   read: "OK:" and the bytes waiting at the script
//   w  POST  write: the bytes (at most 2 MiB per request); "OK:"
//   s  GET   wait for data: "OK:" when bytes are waiting, any other three bytes when not
//   l  GET   keep-alive: "OK:"
//   x  GET   close: "OK:"; failures ignored
// A reply's first three bytes are its status: "OK:" (any case), "ER:" and the script's error
// text, or anything else (an unknown reply). The host is form-encoded in the query, so that no
// host name can add a parameter; the connection id is drawn from the operating system's
// random source, so that nobody can guess another client's tunnel.
//
// Connect starts the script on a connector thread and polls the test request, with pauses that
// grow from 10 to 500 ms, until the script answers, the connector ends or the connection timeout
// runs out (three attempts); the wait for the start request to go out is bounded by the same
// timeout. While open, a keep-alive thread sends "l" when no other request went out for the
// interval the script asked for; its failure is raised by the next read or write.
//
// Data path: unlike the socket transports, HTTP failures (HttpException, SocketException) pass
// through ReadNoWait, WriteNoWait and Connect.
//
// Threads and locks: the caller's thread, the connector thread during Connect (it alone uses the
// start request then), the keep-alive thread while open (its own requests only). FExceptionLock
// guards the keep-alive failure handed to the caller's thread, FCloseLock the test-and-set of
// the closed flag; neither is held while the other is taken.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

#include "NxHttp.h"
#include "NxVio.h"

class THttpConnector;
class TTimerThread;

class TNxVioHttp : public TNxVio {
  PL_CLASS(TNxVioHttp, TNxVio)
public:
  TNxVioHttp(TNxIOHandler* ioHandler, THttpOptions* httpOptions, TProxyOptions* proxyOptions, const String& hostname,
             Integer port, TIPVersion ipVersion = ivIPv4);
  ~TNxVioHttp() override;

  Integer GetConnectionTimeout() override { return FConnectionTimeout; }
  void SetConnectionTimeout(Integer value) override { FConnectionTimeout = value; }
  Integer GetSendTimeout() override { return FSendTimeout; }
  void SetSendTimeout(Integer value) override { FSendTimeout = value; }
  Integer GetReceiveTimeout() override { return FReceiveTimeout; }
  // 0 is stored as 1.
  void SetReceiveTimeout(Integer value) override { FReceiveTimeout = value == 0 ? 1 : value; }
  bool GetConnected() override { return !FClosed; }
  void Connect() override;
  // Sends the close request once.
  void Close() override;
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override;
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override;
  Integer Write(const Byte* buffer, Integer offset, Integer count) override;
  // Polls the wait request until the script has data, the transport closes or the time
  // (milliseconds; -1: no limit) runs out; 0 sends nothing.
  bool WaitForData(Integer millisecondsTimeout) override;

  TIPVersion GetIPVersion() const { return FIPVersion; }
  // Raises SocketException "Cannot change TCP/IP version for the active connection" while open.
  void SetIPVersion(TIPVersion value);

  // What the protocol fixed from the replies, for tests: the tunnel port and the keep-alive
  // interval (ms after Connect).
  Integer GetPortID() const { return FPortID; }
  Integer GetScriptNotificationTime() const { return FScriptNotificationTime; }
  const String& GetUrl() const { return FUrl; }
  const String& GetConnectionId() const { return FConnectionId; }
  // The keep-alive interval in ms for a script time in seconds and a receive timeout.
  static Integer KeepAliveInterval(Integer scriptSeconds, Integer receiveTimeout);
  // The script's reply: its first bytes (the prefix and at most 1024 more). Returns for "OK:";
  // raises HttpException with the script's error or the unknown reply otherwise.
  static void CheckScriptReply(const Byte* data, Integer count);
  // The test reply's data after "OK:" (at most 64 bytes): the tunnel port and the keep-alive
  // seconds, each ended by a line feed; raises "Invalid HTTP script response on connection".
  static void ParseTestReply(const Byte* data, Integer count, Integer& portId, Integer& scriptSeconds);

private:
  TNxHttpWebRequest* CreateRequest(const String& url, Char action, const String& method);
  TNxHttpWebResponse* ExecuteGetRequest(const String& url, Char action, bool checkThreadException);
  void StartServerScript();
  void AbortConnectionScript();
  void OnStartServerScriptConnected(TObject* sender);
  void CheckTestConnectionResponse(TNxHttpWebResponse* response);
  void CheckResponseSuccess(TNxHttpWebResponse* response);
  void OnScriptNotification(TObject* sender);
  void ReStartNotification();
  void CheckThreadException();
  // Up to `count` body bytes, however the reply's reads split them.
  static Integer ReadFull(TNxHttpWebResponse* response, Byte* buffer, Integer count);

  TNxIOHandler* FIOHandler;      // not owned
  THttpOptions* FHttpOptions;    // owned copy
  TProxyOptions* FProxyOptions;  // owned copy
  String FUrl;
  String FTestUrl;
  String FConnectionId;
  std::atomic<Integer> FPortID = 0;
  std::atomic<bool> FClosed = true;
  TNxHttpWebRequest* FStartServerScriptRequest = nullptr;  // owned
  TNxHttpWebResponse* FLastReadResponse = nullptr;         // owned
  Integer FConnectionTimeout = 30;
  Integer FSendTimeout = 0;
  std::atomic<Integer> FReceiveTimeout = 30;
  Integer FScriptNotificationTime = 0;
  std::mutex FExceptionLock;
  std::exception_ptr FThreadException;  // guarded by FExceptionLock
  std::mutex FCloseLock;
  TIPVersion FIPVersion;
  TEvent FIsConnectedEvent{true, false};
  TTimerThread* FTimerThread = nullptr;  // owned
};
