// The I/O handler's defaults and the transport that forwards to a handler.
#include "NxVio.h"

#include "KyConsts.h"
#include "PlExceptions.h"

// ---- TNxIOHandler: what a concrete handler must override fails an assertion here ----

void TNxIOHandler::SetIsSecure(TObject*, bool) {}

bool TNxIOHandler::GetIsSecure(TObject*) { return false; }

void TNxIOHandler::Renegotiate(TObject*) { PL_ASSERT_MSG(false, SNotOverriden); }

void TNxIOHandler::Disconnect(TObject*) { PL_ASSERT_MSG(false, SNotOverriden); }

Integer TNxIOHandler::ReadNoWait(TObject*, Byte*, Integer, Integer) {
  PL_ASSERT_MSG(false, SNotOverriden);
  return 0;
}

Integer TNxIOHandler::Read(TObject*, Byte*, Integer, Integer) {
  PL_ASSERT_MSG(false, SNotOverriden);
  return 0;
}

Integer TNxIOHandler::Write(TObject*, const Byte*, Integer, Integer) {
  PL_ASSERT_MSG(false, SNotOverriden);
  return 0;
}

bool TNxIOHandler::WaitForData(TObject*, Integer) {
  PL_ASSERT_MSG(false, SNotOverriden);
  return false;
}

Integer TNxIOHandler::GetTimeout(TObject*) {
  PL_ASSERT_MSG(false, SNotOverriden);
  return 0;
}

void TNxIOHandler::SetTimeout(TObject*, Integer) { PL_ASSERT_MSG(false, SNotOverriden); }

// ---- TNxVioHandler ----

namespace {
template <class T> T* CopyOf(T* source) {
  auto* copy = new T;
  if (source) copy->Assign(source);
  return copy;
}
}  // namespace

TNxVioHandler::TNxVioHandler(const String& hostname, Integer port, TNxIOHandler* ioHandler, THttpOptions* httpOptions,
                             TProxyOptions* proxyOptions, TSSLOptions* sslOptions, TSSHOptions* sshOptions,
                             TIPVersion ipVersion)
    : FIOHandler(ioHandler), FHostname(hostname), FPort(port), FIPVersion(ipVersion) {
  PL_ASSERT(ioHandler != nullptr);
  FHttpOptions = CopyOf(httpOptions);
  FProxyOptions = CopyOf(proxyOptions);
  FSSLOptions = CopyOf(sslOptions);
  FSSHOptions = CopyOf(sshOptions);
}

TNxVioHandler::~TNxVioHandler() {
  CloseForDestroy();
  delete FHandle;
  delete FHttpOptions;
  delete FProxyOptions;
  delete FSSLOptions;
  delete FSSHOptions;
}

void TNxVioHandler::Connect() {
  TryConnect();
  delete std::exchange(FHandle, nullptr);
  FHandle = FIOHandler->Connect(FHostname, FPort, FHttpOptions, FProxyOptions, FSSLOptions, FSSHOptions, FIPVersion);
  if (FTimeout > 0) FIOHandler->SetTimeout(FHandle, FTimeout);
}

void TNxVioHandler::Close() {
  if (FHandle) FIOHandler->Disconnect(FHandle);
}

Integer TNxVioHandler::GetTimeout() { return FHandle ? FIOHandler->GetTimeout(FHandle) : FTimeout; }

void TNxVioHandler::SetTimeout(Integer value) {
  if (FHandle) {
    FIOHandler->SetTimeout(FHandle, value);
  } else {
    FTimeout = value;
  }
}

Integer TNxVioHandler::ReadNoWait(Byte* buffer, Integer offset, Integer count) {
  return FHandle ? FIOHandler->ReadNoWait(FHandle, buffer, offset, count) : 0;
}

Integer TNxVioHandler::WriteNoWait(const Byte* buffer, Integer offset, Integer count) {
  return FHandle ? FIOHandler->Write(FHandle, buffer, offset, count) : 0;
}

Integer TNxVioHandler::Read(Byte* buffer, Integer offset, Integer count) {
  return FHandle ? TNxVio::Read(buffer, offset, count) : 0;
}

Integer TNxVioHandler::Write(const Byte* buffer, Integer offset, Integer count) {
  return FHandle ? FIOHandler->Write(FHandle, buffer, offset, count) : 0;
}

bool TNxVioHandler::WaitForData(Integer millisecondsTimeout) {
  return FHandle && FIOHandler->WaitForData(FHandle, millisecondsTimeout);
}

IScAsyncResult* TNxVioHandler::BeginReceive(Byte*, Integer, Integer, const AsyncCallback&, TObject*) {
  throw Exception(SInputOutputError);
}

Integer TNxVioHandler::EndReceive(IScAsyncResult*) { throw Exception(SInputOutputError); }

void TNxVioHandler::Renegotiate() {
  if (FHandle) FIOHandler->Renegotiate(FHandle);
}

bool TNxVioHandler::GetIsSecure() { return FHandle && FIOHandler->GetIsSecure(FHandle); }

void TNxVioHandler::SetIsSecure(bool value) {
  if (FHandle) FIOHandler->SetIsSecure(FHandle, value);
}
