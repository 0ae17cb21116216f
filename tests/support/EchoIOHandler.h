// An I/O handler for tests: every connection it makes is an in-memory echo (what is written is
// read back), and it remembers what it was asked, so that a test sees what reached the handler.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "NxVio.h"

// Connect makes a handle, Write appends to its buffer and ReadNoWait takes from the front, with no
// socket involved. The state of a connection sits in its handle, while the public members below
// hold arguments of the last Connect and the number of calls.
class TEchoIOHandler : public TNxIOHandler {
  PL_CLASS(TEchoIOHandler, TNxIOHandler)
public:
  // One connection.
  class THandle : public TObject {
    PL_CLASS(THandle, TObject)
  public:
    std::string Data;  // written and not read back yet
    Integer Timeout = 0;
    bool Secure = false;
    bool Disconnected = false;
  };

  explicit TEchoIOHandler(TComponent* owner = nullptr) : TNxIOHandler(owner) {}

  TObject* Connect(const String& server, Integer port, THttpOptions*, TProxyOptions* proxyOptions,
                   TSSLOptions* sslOptions, TSSHOptions*, TIPVersion ipVersion) override {
    Server = server;
    Port = port;
    IPVersion = ipVersion;
    // Missing options leave an empty string, which also replaces the value of an earlier call.
    ProxyHost = proxyOptions ? proxyOptions->Hostname : String();
    SslCA = sslOptions ? sslOptions->CA : String();
    ++Connects;
    return new THandle;
  }
  // Marks the handle without freeing it, so a test can still look at it.
  void Disconnect(TObject* handle) override { As(handle)->Disconnected = true; }
  Integer ReadNoWait(TObject* handle, Byte* buffer, Integer offset, Integer count) override {
    std::string& data = As(handle)->Data;
    // With abc in the buffer and a count of 2, ab is returned and c stays; an empty buffer gives
    // 0.
    const auto n = std::min<std::size_t>(data.size(), static_cast<std::size_t>(count));
    std::memcpy(buffer + offset, data.data(), n);
    data.erase(0, n);
    return static_cast<Integer>(n);
  }
  Integer Write(TObject* handle, const Byte* buffer, Integer offset, Integer count) override {
    As(handle)->Data.append(reinterpret_cast<const char*>(buffer + offset), static_cast<std::size_t>(count));
    return count;
  }
  // Answers at once whatever the timeout, since waiting would bring no data by itself.
  bool WaitForData(TObject* handle, Integer) override { return !As(handle)->Data.empty(); }
  Integer GetTimeout(TObject* handle) override { return As(handle)->Timeout; }
  void SetTimeout(TObject* handle, Integer value) override { As(handle)->Timeout = value; }
  void SetIsSecure(TObject* handle, bool value) override { As(handle)->Secure = value; }
  bool GetIsSecure(TObject* handle) override { return As(handle)->Secure; }
  String GetHandlerType() const override { return u"echo"; }

  String Server;
  Integer Port = 0;
  TIPVersion IPVersion = ivIPv4;
  String ProxyHost;
  String SslCA;
  Integer Connects = 0;

private:
  // The cast is unchecked: the handle must come from Connect of this class.
  static THandle* As(TObject* handle) { return static_cast<THandle*>(handle); }
};
