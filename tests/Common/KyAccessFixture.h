// An edition of the component layer over the scripted engine, for the connection and
// transaction tests: connection and transaction components whose engine classes are the
// scripted ones, a transaction class whose commit can fail and whose restore can be allowed,
// an error class that means a lost connection, and a recorder of pushed properties.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "ExceptionMessage.h"
#include "KyAccess.h"
#include "PlNumText.h"
#include "ScriptedEngine.h"

// The server that engine connections made by the components talk to.
inline TScriptedServer*& CurrentServer() {
  static TScriptedServer* server = nullptr;
  return server;
}

// Properties pushed to engine connections, in order, as "id=value".
inline std::vector<String>& PushedProps() {
  static std::vector<String> props;
  return props;
}

class EKyLostConnection : public EKyError {
  PL_CLASS(EKyLostConnection, EKyError)
public:
  explicit EKyLostConnection(TComponent* component = nullptr) : EKyError(335544726, u"connection lost") {
    SetComponent(component);
  }
  EKyLostConnection(const EKyLostConnection&) = default;
  bool IsFatalError() const override { return true; }
};

// Fails the next commits or rollbacks; restore after failover as the test asks.
class TFixtureEngineTransaction : public TScriptedTransaction {
  PL_CLASS(TFixtureEngineTransaction, TScriptedTransaction)
public:
  static Integer& FailCommits() {
    static Integer n = 0;
    return n;
  }
  static Integer& FailRollbacks() {
    static Integer n = 0;
    return n;
  }
  static bool& CanRestore() {
    static bool value = false;
    return value;
  }
  void Commit() override {
    if (FailCommits() > 0) {
      --FailCommits();
      throw EKyError(1, u"commit failed");
    }
    TScriptedTransaction::Commit();
  }
  void Rollback() override {
    if (FailRollbacks() > 0) {
      --FailRollbacks();
      throw EKyError(2, u"rollback failed");
    }
    TScriptedTransaction::Rollback();
  }
  void CommitRetaining() override { Log(u"commit retaining"); }
  void RollbackRetaining() override { Log(u"rollback retaining"); }
  bool CanRestoreAfterFailover() override { return CanRestore(); }

private:
  void Log(const String& entry) {
    static_cast<TScriptedConnection*>(FConnections->GetItem(0))->Server->Log.push_back(entry);
  }
};

class TFixtureEngineConnection : public TScriptedConnection {
  PL_CLASS(TFixtureEngineConnection, TScriptedConnection)
public:
  TFixtureEngineConnection() : TScriptedConnection(CurrentServer()) {}
  TNxTransactionClass GetTransactionClass() override { return TNxTransactionClass::Of<TFixtureEngineTransaction>(); }
  bool SetProp(Integer prop, const Variant& value) override {
    PushedProps().push_back(IntToStr(prop) + u"=" + value.AsString());
    return TScriptedConnection::SetProp(prop, value);
  }
};

// A pool over the fixture's engine connections; counts its invalidations.
class TFixturePool : public TNxLocalConnectionPool {
  PL_CLASS(TFixturePool, TNxLocalConnectionPool)
public:
  using TNxLocalConnectionPool::TNxLocalConnectionPool;
  TNxConnectionClass GetConnectorClass() override { return TNxConnectionClass::Of<TFixtureEngineConnection>(); }
  void Invalidate() override {
    ++Invalidations;
    TNxLocalConnectionPool::Invalidate();
  }
  Integer Invalidations = 0;
};

// The edition's pool manager kind; the live manager is freed when the guard goes (after every
// connection of the test).
class TFixturePoolManager : public TNxConnectionPoolManager {
  PL_CLASS(TFixturePoolManager, TNxConnectionPoolManager)
public:
  TFixturePoolManager(const TNxConnectionPoolManagerClass& managerClass, const TPoolMessageProc& monitor)
      : TNxConnectionPoolManager(managerClass, monitor) {
    Live = this;
  }
  ~TFixturePoolManager() override { Live = nullptr; }
  TNxConnectionPool* CreateConnectionPool(TNxConnectionParameters* parameters) override {
    return new TFixturePool(this, parameters);
  }
  static const TNxConnectionPoolManagerClass& Class() {
    static const TNxConnectionPoolManagerClassOf<TFixturePoolManager> instance;
    return instance;
  }
  struct TGuard {
    ~TGuard() { delete Live; }
  };
  static inline TFixturePoolManager* Live = nullptr;
};

class TFixtureTransaction : public TKyTransaction {
  PL_CLASS(TFixtureTransaction, TKyTransaction)
public:
  explicit TFixtureTransaction(TComponent* owner) : TKyTransaction(owner) {}
  TNxTransactionClass GetITransactionClass() override {
    return TNxTransactionClass::Of<TFixtureEngineTransaction>();
  }
  const TKySQLMonitorClass* SQLMonitorClass() override { return TKySQLMonitorClassOf<TRecordingSQLMonitor>(); }
};

// SSL settings with two more settings than the core's four, as an edition's have.
class TFixtureSSLOptions : public TKyConnectionSSLOptions {
  PL_CLASS(TFixtureSSLOptions, TKyConnectionSSLOptions)
public:
  explicit TFixtureSSLOptions(TCustomKyConnection* owner) : TKyConnectionSSLOptions(owner) {}
  bool UseSSL = false;
  bool TrustServerCertificate = false;
  void GetProps(TKyPropValues& props) const override {
    TKyConnectionSSLOptions::GetProps(props);
    props.push_back({piUseSSL, UseSSL});
    props.push_back({piSSLTrustServerCertificate, TrustServerCertificate});
  }
};

class TFixtureConnection : public TCustomKyConnection {
  PL_CLASS(TFixtureConnection, TCustomKyConnection)
  PL_PUBLISHED(TFixtureConnection)
public:
  explicit TFixtureConnection(TComponent* owner = nullptr, bool withSSL = false) : TCustomKyConnection(owner) {
    FWithSSL = withSSL;
    CreateSSLOptions();
  }
  TFixtureConnection(TComponent* owner, const String& connectString) : TFixtureConnection(owner) {
    SetConnectString(connectString);
  }
  ~TFixtureConnection() override = default;

  TClassRef<TNxConnection> GetIConnectionClass() override { return TClassRef<TNxConnection>::Of<TFixtureEngineConnection>(); }
  const TNxCommandClass* GetICommandClass() override { return &TScriptedCommand::CommandClass(); }
  TNxRecordSetClass GetIRecordSetClass() override { return TNxRecordSetClass::Of<TScriptedRecordSet>(); }
  TNxTransactionClass GetITransactionClass() override { return TNxTransactionClass::Of<TFixtureEngineTransaction>(); }
  const TKySQLMonitorClass* SQLMonitorClass() override { return TKySQLMonitorClassOf<TRecordingSQLMonitor>(); }
  // As an edition whose dialog library is not loaded: a login prompt connects without a dialog.
  TConnectDialogClass ConnectDialogClass() override { return {}; }
  TKyConnectionSSLOptionsClass GetSSLOptionsClass() override {
    return FWithSSL ? TKyConnectionSSLOptionsClass::Of<TFixtureSSLOptions>() : TKyConnectionSSLOptionsClass();
  }
  const TNxConnectionPoolManagerClass* GetConnectionPoolingManagerClass() override {
    return &TFixturePoolManager::Class();
  }

  // As the form-file reader does around reading the component.
  void BeginLoading() { IncludeComponentState(csLoading); }
  void EndLoading() { Loaded(); }
  bool ShouldShowPrompt() const { return FShouldShowPrompt; }
  using TCustomKyConnection::DetectConnLostCause;
  TKyTransaction* CreateTransaction() override {
    auto* transaction = new TFixtureTransaction(nullptr);
    transaction->SetDefaultConnection(this);
    return transaction;
  }

private:
  bool FWithSSL = false;
};

// As an edition publishes them.
inline void TFixtureConnection::DeclarePublished(TPublishedOf<TFixtureConnection>& p) {
  p.Prop(u"Password", &TFixtureConnection::GetPassword, &TFixtureConnection::SetPassword).Stored(false);
  p.Prop(u"SSLOptions", &TFixtureConnection::GetSSLOptions, &TFixtureConnection::SetSSLOptions);
}

// A server, a monitor that records, and a clean slate of the fixture's switches for each test.
class KyAccessTest : public ::testing::Test {
protected:
  void SetUp() override {
    CurrentServer() = &Server;
    PushedProps().clear();
    TRecordingSQLMonitor::Clear();
    TFixtureEngineTransaction::FailCommits() = 0;
    TFixtureEngineTransaction::FailRollbacks() = 0;
    TFixtureEngineTransaction::CanRestore() = false;
  }
  void TearDown() override { CurrentServer() = nullptr; }

  // The recorded monitor notices without their message ids.
  static std::vector<String> Notices() {
    std::vector<String> result;
    for (const String& e : TRecordingSQLMonitor::Events()) {
      const auto hash = e.find(u" #");
      if (hash == String::npos) {
        result.push_back(e);
        continue;
      }
      auto end = e.find(u' ', hash + 2);
      result.push_back(e.substr(0, hash) + (end == String::npos ? String() : e.substr(end)));
    }
    return result;
  }

  TScriptedServer Server;
};

#include <string>

#include "FormText.h"

