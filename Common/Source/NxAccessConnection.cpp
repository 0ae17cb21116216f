// The engine connection: settings, lending of the internal command and record set, the error
// and reconnect loop, and the unit's start-up.
#include "NxAccess.h"

#include "NxConnectionPool.h"
#include "PlFinally.h"
#include "PlFormat.h"
#include "PlNumText.h"

Char MacroChar = u'&';
TSQLInfo* DefaultSQLInfo = nullptr;

void NxAccessInitialization() { DefaultSQLInfo = new TSQLInfo(nullptr); }

void NxAccessFinalization() { FreeAndNil(DefaultSQLInfo); }

bool UnknownPropId(Integer prop, const char* file, int line) {
  AssertionFailed(IntToStr(prop).ToUtf8().c_str(), file, line);
}

namespace {
template <class T> T* Need(T* options) {
  PL_ASSERT_MSG(options, "the option objects of the id exist");
  return options;
}
}  // namespace

bool SetSecureOptionProp(TSSLOptions* ssl, THttpOptions* http, TProxyOptions* proxy, Integer prop,
                         const Variant& value) {
  switch (prop) {
    case piUseHttp: Need(http)->Enabled = value.AsBoolean(); break;
    case piHttpUrl: Need(http)->Url = value.AsString(); break;
    case piHttpUsername: Need(http)->Username = value.AsString(); break;
    case piHttpPassword: Need(http)->Password = value.AsString(); break;
    case piHttpTrustServerCertificate: Need(http)->TrustServerCertificate = value.AsBoolean(); break;
    case piProxyHostname: Need(proxy)->Hostname = value.AsString(); break;
    case piProxyPort: Need(proxy)->Port = value.AsInteger(); break;
    case piProxyUsername: Need(proxy)->Username = value.AsString(); break;
    case piProxyPassword: Need(proxy)->Password = value.AsString(); break;
    case piProxySocksVersion: Need(proxy)->SocksVersion = static_cast<TNxSocksVersion>(value.AsInteger()); break;
    case piProxyResolveDNS: Need(proxy)->ResolveDNS = value.AsBoolean(); break;
    case piUseSSL: Need(ssl)->Enabled = value.AsBoolean(); break;
    case piSSLCA: Need(ssl)->CA = value.AsString(); break;
    case piSSLCert: Need(ssl)->Cert = value.AsString(); break;
    case piSSLKey: Need(ssl)->Key = value.AsString(); break;
    case piSSLCipher: Need(ssl)->Cipher = value.AsString(); break;
    case piSSLIgnoreServerCertificateValidity: Need(ssl)->IgnoreServerCertificateValidity = value.AsBoolean(); break;
    case piSSLIgnoreServerCertificateConstraints:
      Need(ssl)->IgnoreServerCertificateConstraints = value.AsBoolean();
      break;
    case piSSLTrustServerCertificate: Need(ssl)->TrustServerCertificate = value.AsBoolean(); break;
    case piSSLIgnoreServerCertificateInsecurity:
      Need(ssl)->IgnoreServerCertificateInsecurity = value.AsBoolean();
      break;
    default: return false;
  }
  return true;
}

TNxConnection::TNxConnection()
    : FHttpOptions(new THttpOptions), FProxyOptions(new TProxyOptions), FSSLOptions(new TSSLOptions) {}

TNxConnection::~TNxConnection() {
  delete FInternalTransaction;
  delete FSQLinfo;
  delete FSSLOptions;
  delete FHttpOptions;
  delete FProxyOptions;
  delete FDataTypeMap;
  delete FCommand;
  delete FRecordSet;
}

TSQLInfo* TNxConnection::CreateSQLInfo() {
  const TNxCommandClass& commandClass = GetCommandClass();
  return commandClass.GetSQLInfoClass().Create(commandClass.GetParserClass());
}

TNxMapRules* TNxConnection::CreateDataTypeMap() { return GetMapRulesClass().Create(); }

void TNxConnection::InitRecordSetProp(TNxRecordSet* recordSet) {
  recordSet->SetProp(piFlatBuffers, false);
  recordSet->SetProp(piLongStrings, true);
  recordSet->SetProp(piFetchAll, true);
}

TDBObject* TNxConnection::CreateObject(Word, TNxTransaction*) { throw Exception(SOperationNotSupported); }

// A reconnect that fails for good is not swallowed: the error of its last attempt goes to
// FOnReconnectError and is added to the message of the error being processed, which the caller
// raises.
void TNxConnection::DoError(Exception* e, bool& fail) {
  Integer attempt = 0;
  bool reconnect = false;
  TConnLostCause cause = clUnknown;
  std::exception_ptr lastReconnectError;
  do {
    // Errors met while one is processed (by the callback or the reconnect) are not processed.
    if (FInProcessError) return;
    reconnect = attempt > 0;
    bool reexecute = false;
    if (FOnError) {
      FInProcessError = true;
      auto done = Finally([this] { FInProcessError = false; });
      cause = clUnknown;
      FOnError(e, fail, reconnect, reexecute, attempt, cause);
    }
    if (reconnect) {
      FReconnected = false;
      FInProcessError = true;
      {
        auto done = Finally([this] { FInProcessError = false; });
        if (attempt == 0) {
          try {
            Variant saved;
            GetProp(piDisconnectMode, saved);
            SetProp(piDisconnectMode, 1);
            auto restore = Finally([this, &saved] { SetProp(piDisconnectMode, saved); });
            Disconnect();
          } catch (...) {
            // A lost connection may not disconnect cleanly; the connect below tells.
          }
        }
        try {
          Connect(String());
          if (FOnReconnectSuccess) FOnReconnectSuccess();
          FReconnected = true;
        } catch (...) {
          lastReconnectError = std::current_exception();
        }
      }
      if (FReconnected && reexecute) throw EFailOver(cause);
      ++attempt;
    }
    if (!reconnect && attempt > 0 && !FReconnected) ReportReconnectError(e, lastReconnectError);
  } while (reconnect && !FReconnected);
}

void TNxConnection::ReportReconnectError(Exception* e, const std::exception_ptr& reconnectError) {
  if (!reconnectError) return;
  try {
    std::rethrow_exception(reconnectError);
  } catch (Exception& caught) {
    e->SetMessage(e->GetMessage() + u"\r\n" + Format(SReconnectFailed, {caught.GetMessage()}));
    if (FOnReconnectError) ReportToCallback(&caught);
  } catch (...) {
    if (FOnReconnectError) ReportToCallback(nullptr);
  }
}

void TNxConnection::ReportToCallback(Exception* reconnectError) {
  FInProcessError = true;
  FConnected = true;
  try {
    FOnReconnectError(reconnectError);
  } catch (...) {
    // The failure was reported; the original error stands.
  }
  FConnected = false;
  FInProcessError = false;
}

void TNxConnection::Connect(const String&) {
  FConnectionTime = GetTickCount();
  FIsValid = true;
}

void TNxConnection::Assign(TNxConnection* source) {
  FServer = source->FServer;
  FUsername = source->FUsername;
  FPassword = source->FPassword;
  FEnableBCD = source->FEnableBCD;
  FEnableFMTBCD = source->FEnableFMTBCD;
  FOnError = source->FOnError;
  FIOHandler = source->FIOHandler;
  FHttpOptions->Assign(source->FHttpOptions);
  FProxyOptions->Assign(source->FProxyOptions);
  FSSLOptions->Assign(source->FSSLOptions);
}

void TNxConnection::ReturnToPool() {
  PL_ASSERT_MSG(FPool, "the connection belongs to a pool");
  FOnError = nullptr;
  FComponent = nullptr;
  // The connection is a client of its handler again before the pool can hand it to another
  // thread; a connection the pool destroys leaves the handler's clients first.
  if (FIOHandler && !FIOHandler->IsClient(this)) TNxIOHandlerUtils::RegisterClient(FIOHandler, this);
  static_cast<TNxConnectionPool*>(FPool)->PutConnection(this);
}

TNxTransaction* TNxConnection::GetInternalTransaction() {
  if (!FInternalTransaction) {
    FInternalTransaction = GetTransactionClass().Create();
    FInternalTransaction->AddConnection(this);
  }
  return FInternalTransaction;
}

void TNxConnection::SetConnected(bool value) {
  if (value)
    Connect(String());
  else
    Disconnect();
}

TSQLInfo* TNxConnection::GetSQLInfo() {
  if (!FSQLinfo) FSQLinfo = CreateSQLInfo();
  return FSQLinfo;
}

TNxMapRules* TNxConnection::GetDataTypeMap() {
  if (!FDataTypeMap) FDataTypeMap = CreateDataTypeMap();
  return FDataTypeMap;
}

TNxCommand* TNxConnection::CreateCommand() {
  TNxCommand* command = GetInternalCommandClass().Create();
  command->SetConnection(this);
  command->SetComponent(FComponent);
  InitCommandProp(command);
  return command;
}

TNxRecordSet* TNxConnection::CreateRecordSet() {
  TNxRecordSet* recordSet = GetRecordSetClass().Create();
  recordSet->SetConnection(this);
  InitRecordSetProp(recordSet);
  return recordSet;
}

namespace {

// Hands out the idle object when `accept` takes it, else frees it; a new one from `make`
// otherwise. The idle slot is read and cleared under the command lock.
template <class T, class Accept, class Make>
T* Lend(TCriticalSection& lock, T*& idle, Accept accept, Make make) {
  std::lock_guard guard(lock);
  T* obj = nullptr;
  std::swap(obj, idle);
  if (obj && !accept(obj)) FreeAndNil(obj);
  return obj ? obj : make();
}

// Keeps the object idle when no other is, else frees it; the caller's pointer becomes nil.
template <class T> void GiveBack(TCriticalSection& lock, T*& idle, T*& obj) {
  std::lock_guard guard(lock);
  if (!idle)
    idle = obj;
  else
    delete obj;
  obj = nullptr;
}

}  // namespace

TNxCommand* TNxConnection::GetCommand() {
  return Lend(FCommandLock, FCommand, [this](TNxCommand* c) { return CheckCommand(c); },
              [this] { return CreateCommand(); });
}

void TNxConnection::ReleaseCommand(TNxCommand*& command) {
  if (command) GiveBack(FCommandLock, FCommand, command);
}

TNxRecordSet* TNxConnection::GetRecordSet() {
  return Lend(FCommandLock, FRecordSet, [this](TNxRecordSet* r) { return CheckRecordSet(r); },
              [this] { return CreateRecordSet(); });
}

void TNxConnection::ReleaseRecordSet(TNxRecordSet*& recordSet) {
  if (!recordSet) return;
  recordSet->Close();
  GiveBack(FCommandLock, FRecordSet, recordSet);
}

void TNxConnection::ExecuteSQL(const String& sql) {
  TNxCommand* command = GetCommand();
  auto release = Finally([this, &command] { ReleaseCommand(command); });
  command->SetSQL(sql);
  command->Execute();
}

TNxRecordSet* TNxConnection::OpenRecordSet(const String& sql) {
  TNxRecordSet* recordSet = GetRecordSet();
  try {
    recordSet->SetSQL(sql);
    recordSet->Open();
  } catch (...) {
    ReleaseRecordSet(recordSet);
    throw;
  }
  if (recordSet->GetRecordCount() == 0) ReleaseRecordSet(recordSet);
  return recordSet;
}

bool TNxConnection::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case piUsername: SetUsername(value.AsString()); break;
    case piPassword: SetPassword(value.AsString()); break;
    case piServer: SetServer(value.AsString()); break;
    case piDisconnectMode: break;
    case piAutoCommit: FAutoCommit = value.AsBoolean(); break;
    case piConvertEOL: FConvertEOL = value.AsBoolean(); break;
    case piDisconnectedMode: FDisconnectedMode = value.AsBoolean(); break;
    case piIsolationLevel: SetIsolationLevel(static_cast<TNxIsolationLevel>(value.AsInteger())); break;
    case piDatabase:
    case piPort: break;
    case piEnableBCD: FEnableBCD = value.AsBoolean(); break;
    case piEnableFMTBCD: FEnableFMTBCD = value.AsBoolean(); break;
    case piDefaultSortType: FDefaultSortType = static_cast<TSortType>(value.AsInteger()); break;
    case piUuidWithBraces: FUuidWithBraces = value.AsBoolean(); break;
    default:
      if (!SetSecureOptionProp(FSSLOptions, FHttpOptions, FProxyOptions, prop, value)) return NX_UNKNOWN_PROP(prop);
  }
  return true;
}

bool TNxConnection::GetProp(Integer prop, Variant& value) {
  value.Clear();
  switch (prop) {
    case piUsername: value = FUsername; break;
    case piPassword: value = FPassword; break;
    case piServer: value = FServer; break;
    case piDisconnectMode: value = 0; break;
    case piAutoCommit: value = FAutoCommit; break;
    case piIsolationLevel: value = Integer(FIsolationLevel); break;
    case piMaxStringSize: value = 0; break;
    case piLastInsertId: value = Int64(0); break;
    case piUuidWithBraces: value = FUuidWithBraces; break;
    case piUseHttp: value = FHttpOptions->Enabled; break;
    case piHttpUrl: value = FHttpOptions->Url; break;
    case piHttpUsername: value = FHttpOptions->Username; break;
    case piHttpPassword: value = FHttpOptions->Password; break;
    case piHttpTrustServerCertificate: value = FHttpOptions->TrustServerCertificate; break;
    case piProxyHostname: value = FProxyOptions->Hostname; break;
    case piProxyPort: value = FProxyOptions->Port; break;
    case piProxyUsername: value = FProxyOptions->Username; break;
    case piProxyPassword: value = FProxyOptions->Password; break;
    case piProxySocksVersion: value = Integer(FProxyOptions->SocksVersion); break;
    case piProxyResolveDNS: value = FProxyOptions->ResolveDNS; break;
    case piUseSSL: value = FSSLOptions->Enabled; break;
    case piSSLCA: value = FSSLOptions->CA; break;
    case piSSLCert: value = FSSLOptions->Cert; break;
    case piSSLKey: value = FSSLOptions->Key; break;
    case piSSLCipher: value = FSSLOptions->Cipher; break;
    case piSSLIgnoreServerCertificateValidity: value = FSSLOptions->IgnoreServerCertificateValidity; break;
    case piSSLIgnoreServerCertificateConstraints: value = FSSLOptions->IgnoreServerCertificateConstraints; break;
    case piSSLTrustServerCertificate: value = FSSLOptions->TrustServerCertificate; break;
    case piSSLIgnoreServerCertificateInsecurity: value = FSSLOptions->IgnoreServerCertificateInsecurity; break;
    default: return NX_UNKNOWN_PROP(prop);
  }
  return true;
}
