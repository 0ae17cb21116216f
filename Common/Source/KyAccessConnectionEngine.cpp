// The connection's engine connection: made new or taken from the edition's pool, the settings
// pushed to it (login, transport, behaviour switches), its engine commands and record sets, and
// how it is freed or given back.
#include "KyAccess.h"

// ---- Class factories ----

TClassRef<TNxConnection> TCustomKyConnection::GetIConnectionClass() {
  NX_MUST_BE_OVERRIDED();
}

const TNxCommandClass* TCustomKyConnection::GetICommandClass() { NX_MUST_BE_OVERRIDED(); }
TNxRecordSetClass TCustomKyConnection::GetIRecordSetClass() { NX_MUST_BE_OVERRIDED(); }
TNxMetaDataClass TCustomKyConnection::GetIMetaDataClass() { NX_MUST_BE_OVERRIDED(); }
TNxTransactionClass TCustomKyConnection::GetITransactionClass() { NX_MUST_BE_OVERRIDED(); }

// ---- Engine connection ----

TNxConnection* TCustomKyConnection::GetNewIConnection() {
  TNxConnection* connection = nullptr;
  const TNxConnectionPoolManagerClass* manager = FPooling ? GetConnectionPoolingManagerClass() : nullptr;
  if (manager) {
    std::unique_ptr<TNxConnectionParameters> key(GetConnectionParametersClass().Create());
    SetConnectionParameters(key.get());
    const TKySQLMonitorClass* monitor = SQLMonitorClass();
    connection = manager->GetConnection(key.get(), monitor ? TPoolMessageProc::Function(monitor->PoolMessage)
                                                           : TPoolMessageProc());
    if (FIOHandler) TNxIOHandlerUtils::UnRegisterClient(FIOHandler, connection);
  } else {
    connection = GetIConnectionClass().Create();
    try {
      SetBaseConnectionProps(connection);
    } catch (...) {
      delete connection;
      throw;
    }
  }
  SetConnectionProps(connection);
  return connection;
}

void TCustomKyConnection::CreateIConnection() {
  if (!FIConnection) SetIConnection(GetNewIConnection());
}

void TCustomKyConnection::SetConnectionParameters(TNxConnectionParameters* key) {
  key->PoolId = FPoolingOptions->FPoolId;
  key->MinPoolSize = FPoolingOptions->FMinPoolSize;
  key->MaxPoolSize = FPoolingOptions->FMaxPoolSize;
  key->ConnectionLifeTime = FPoolingOptions->FConnectionLifetime;
  key->Validate = FPoolingOptions->FValidate;
  key->Username = FUsername;
  key->SetPassword(FPassword);
  key->Server = FServer;
  key->OnError = TErrorProc::Bind(this, &TCustomKyConnection::DoError);
  key->IOHandler = FIOHandler;
  if (!FSSLOptions) return;
  key->CreateSecureOptions();
  TKyPropValues props;
  GetSecureProps(props);
  for (const TKyPropValue& p : props) key->SetProp(p.Prop, p.Value);
}

void TCustomKyConnection::SetBaseConnectionProps(TNxConnection* connection) {
  connection->SetUsername(FUsername);
  connection->SetPassword(FPassword);
  connection->SetServer(FServer);
  connection->SetOnError(TErrorProc::Bind(this, &TCustomKyConnection::DoError));
  connection->SetIOHandler(FIOHandler);
  TKyPropValues props;
  GetSecureProps(props);
  for (const TKyPropValue& p : props) connection->SetProp(p.Prop, p.Value);
}

void TCustomKyConnection::GetSecureProps(TKyPropValues& props) {
  if (FSSLOptions) FSSLOptions->GetProps(props);
  GetHttpProps(props);
}

void TCustomKyConnection::GetHttpProps(TKyPropValues& props) {
  if (FHttpOptions) {
    props.push_back({piUseHttp, FHttpOptions->Enabled});
    props.push_back({piHttpUrl, FHttpOptions->Url});
    props.push_back({piHttpUsername, FHttpOptions->Username});
    props.push_back({piHttpPassword, FHttpOptions->Password});
    props.push_back({piHttpTrustServerCertificate, FHttpOptions->TrustServerCertificate});
  }
  if (FProxyOptions) {
    props.push_back({piProxyHostname, FProxyOptions->Hostname});
    props.push_back({piProxyPort, FProxyOptions->Port});
    props.push_back({piProxyUsername, FProxyOptions->Username});
    props.push_back({piProxyPassword, FProxyOptions->Password});
    props.push_back({piProxySocksVersion, static_cast<Integer>(FProxyOptions->SocksVersion)});
    props.push_back({piProxyResolveDNS, FProxyOptions->ResolveDNS});
  }
}

void TCustomKyConnection::SetHttpConnectionProps(TNxConnection* connection) {
  TKyPropValues props;
  GetHttpProps(props);
  for (const TKyPropValue& p : props) connection->SetProp(p.Prop, p.Value);
}

void TCustomKyConnection::SetConnectionProps(TNxConnection* connection) {
  connection->SetProp(piDisconnectedMode, FOptions->GetDisconnectedMode());
  connection->SetProp(piEnableBCD, FOptions->GetEnableBCD());
  connection->SetProp(piEnableFMTBCD, FOptions->GetEnableFMTBCD());
  connection->SetProp(piUuidWithBraces, FOptions->GetUuidWithBraces());
  connection->SetGetPooledConnection(TGetPooledConnection::Bind(this, &TCustomKyConnection::GetNewIConnection));
}

void TCustomKyConnection::SetIConnection(TNxConnection* value) {
  if (value || (FIConnection && !GetComponentState().Contains(csDestroying))) {
    for (TCustomKySQL* sql : FSQLs)
      if (sql->GetICommand()) sql->GetICommand()->SetConnection(value);
    for (Integer i = 0; i < GetDataSetCount(); ++i)
      if (auto* dataSet = dynamic_cast<TCustomKyDataSet*>(GetDataSets(i)))
        if (dataSet->GetIRecordSet()) dataSet->GetIRecordSet()->SetConnection(value);
  }
  FIConnection = value;
  if (!value) return;
  value->SetOnError(TErrorProc::Bind(this, &TCustomKyConnection::DoError));
  value->SetOnReconnectError(TReconnectErrorProc::Bind(this, &TCustomKyConnection::DoReconnectError));
  value->SetOnReconnectSuccess(TReconnectProc::Bind(this, &TCustomKyConnection::DoAfterConnect));
  value->SetComponent(this);
}

void TCustomKyConnection::FreeIConnection() {
  if (!FIConnection) return;
  ClearTransactionRefs();
  TNxConnection* connection = FIConnection;
  SetIConnection(nullptr);
  if (connection->GetPool())
    connection->ReturnToPool();
  else
    delete connection;
}

TNxCommand* TCustomKyConnection::CreateICommand() {
  TNxCommand* command = GetICommandClass()->Create();
  command->SetConnection(nullptr);
  return command;
}

TNxRecordSet* TCustomKyConnection::CreateIRecordSet() {
  TNxRecordSet* recordSet = GetIRecordSetClass().Create();
  recordSet->SetConnection(FIConnection);
  return recordSet;
}

void TCustomKyConnection::RemoveFromPool() {
  if (FIConnection) FIConnection->SetIsValid(false);
}

void TCustomKyConnection::DoAfterConnect() {
  if (GetAfterConnect()) GetAfterConnect()(this);
}

void TCustomKyConnection::DoReconnectError(Exception*) { Disconnect(); }

void TCustomKyConnection::MonitorMessage(const String& text) {
  Monitor([&](const TKySQLMonitorClass& m) { m.CustomMessage(this, text); });
}
