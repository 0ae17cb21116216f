// The connection's pool key, pool manager and connection-string builder.
#include "MorAccess.h"
#include "MorConnectionPool.h"
#include "MorConnectionString.h"

TNxConnectionParametersClass TMorConnection::GetConnectionParametersClass() {
  return TNxConnectionParametersClass::Of<TMorConnectionParameters>();
}

const TNxConnectionPoolManagerClass* TMorConnection::GetConnectionPoolingManagerClass() {
  return &MorConnectionPoolManagerClass();
}

std::unique_ptr<TConnectionStringBuilder> TMorConnection::CreateConnectionStringBuilder() {
  return std::make_unique<TMorConnectionStringBuilder>(
      TGetConnectionStringParamMethod::Bind(this, &TMorConnection::GetConnectionStringParam),
      TSetConnectionStringParamMethod::Bind(this, &TMorConnection::SetConnectionStringParam));
}

// The SSL settings are part of the key as well: a pooled connection must keep the SSL settings
// it was asked with, and connections that differ in them must not share a pool.
void TMorConnection::SetConnectionParameters(TNxConnectionParameters* key) {
  TCustomKyConnection::SetConnectionParameters(key);
  auto* k = As<TMorConnectionParameters>(key);
  TMorConnectionOptions* options = GetOptions();
  k->TrustedAuthentication = options->FTrustedAuthentication;
  k->NoDBTriggers = options->FNoDBTriggers;
  k->WireCompression = options->FWireCompression;
  k->EnableMorTimeStampTZ = options->FEnableMorTimeStampTZ;
  k->ClientLibrary = FClientLibrary;
  k->DBParams->Assign(FParams);
  FParamsChanged = false;
  k->Charset = options->GetCharset();
  k->SQLDialect = GetSQLDialect();
  k->UseUnicode = options->FUseUnicode;
  k->Role = options->GetRole();
  const TMorConnectProps props = GetConnectProps();
  k->Server = props.Server;
  k->Port = props.Port;
  k->Protocol = props.Protocol;
  k->IPVersion = options->FIPVersion;
  k->Database = props.FileName;
  TKyPropValues ssl;
  FMorSSLOptions->GetProps(ssl);
  for (const TKyPropValue& p : ssl) k->SetProp(p.Prop, p.Value);
}
