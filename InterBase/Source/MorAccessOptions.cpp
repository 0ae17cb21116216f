// The connection's options and SSL settings: their setters, pushes and copies.
#include "MorAccess.h"

#include "MorProps.h"

void TMorConnectionOptions::DeclarePublished(TPublishedOf<TMorConnectionOptions>& p) {
  using O = TMorConnectionOptions;
  p.Prop(u"Protocol", &O::GetProtocol, &O::SetProtocol).Default(TCP);
  p.Prop(u"IPVersion", &O::GetIPVersion, &O::SetIPVersion).Default(ivIPBoth);
  p.Prop(u"Charset", &O::GetCharset, &O::SetCharset);
  p.Prop(u"CharLength", &O::GetCharLength, &O::SetCharLength).Default(0);
  p.Prop(u"Role", &O::GetRole, &O::SetRole);
  p.Prop(u"UseUnicode", &O::GetUseUnicode, &O::SetUseUnicode).Default(false);
  p.Prop(u"EnableMemos", &O::GetEnableMemos, &O::SetEnableMemos).Default(false);
  p.Prop(u"TrustedAuthentication", &O::GetTrustedAuthentication, &O::SetTrustedAuthentication).Default(false);
  p.Prop(u"NoDBTriggers", &O::GetNoDBTriggers, &O::SetNoDBTriggers).Default(false);
  p.Prop(u"WireCompression", &O::GetWireCompression, &O::SetWireCompression).Default(false);
  p.Prop(u"EnableMorTimeStampTZ", &O::GetEnableMorTimeStampTZ, &O::SetEnableMorTimeStampTZ).Default(true);
}

TMorConnectionOptions::TMorConnectionOptions(TMorConnection* owner) : TKyConnectionOptions(owner) {
  SetDefaultSortType(stBinary);
}

TMorConnection* TMorConnectionOptions::Owner() const { return static_cast<TMorConnection*>(FOwner); }

template <class T>
void TMorConnectionOptions::SetConnectSetting(T& field, const T& value, Integer prop, const Variant& pushed) {
  if (value != field) {
    if (FOwner) FOwner->Disconnect();
    field = value;
  }
  Push(prop, pushed);
}

void TMorConnectionOptions::SetProtocol(TMorProtocol value) {
  if (value == FProtocol) return;
  if (FOwner) FOwner->Disconnect();
  FProtocol = value;
  // The string follows at once, engine connection or not, so that the next connect uses the
  // protocol asked for.
  if (FOwner) Owner()->RebuildDatabase(nullptr, nullptr, &value);
  Push(piProtocol, Byte(value));
}

void TMorConnectionOptions::SetIPVersion(TIPVersion value) {
  if (value == FIPVersion) return;
  if (FOwner) FOwner->Disconnect();
  FIPVersion = value;
  Push(piIPVersion, Byte(value));
}

namespace {

// The engine connection's value of a setting, when the owner has one.
bool EngineValue(TCustomKyConnection* owner, Integer prop, Variant& value) {
  return owner && owner->GetIConnection() && owner->GetIConnection()->GetProp(prop, value);
}

}  // namespace

String TMorConnectionOptions::GetCharset() const {
  Variant value;
  return EngineValue(FOwner, piCharset, value) ? value.AsString() : FCharset;
}

void TMorConnectionOptions::SetCharset(const String& value) { SetConnectSetting(FCharset, value, piCharset, value); }

TMorCharLength TMorConnectionOptions::GetCharLength() const {
  Variant value;
  return EngineValue(FOwner, piCharLength, value) ? static_cast<TMorCharLength>(value.AsInteger()) : FCharLength;
}

void TMorConnectionOptions::SetCharLength(TMorCharLength value) {
  SetConnectSetting(FCharLength, value, piCharLength, Byte(value));
}

String TMorConnectionOptions::GetRole() const {
  Variant value;
  return EngineValue(FOwner, piRole, value) ? value.AsString() : FRole;
}

void TMorConnectionOptions::SetRole(const String& value) {
  FRole = value;
  Push(piRole, value);
}

void TMorConnectionOptions::SetUseUnicode(bool value) {
  SetConnectSetting(FUseUnicode, value, piUseUnicode, value);
}

void TMorConnectionOptions::SetEnableMemos(bool value) {
  FEnableMemos = value;
  Push(piEnableMemos, value);
}

void TMorConnectionOptions::SetTrustedAuthentication(bool value) {
  SetConnectSetting(FTrustedAuthentication, value, piTrustedAuthentication, value);
}

void TMorConnectionOptions::SetNoDBTriggers(bool value) {
  SetConnectSetting(FNoDBTriggers, value, piNoDBTriggers, value);
}

void TMorConnectionOptions::SetWireCompression(bool value) {
  SetConnectSetting(FWireCompression, value, piWireCompression, value);
}

void TMorConnectionOptions::SetEnableMorTimeStampTZ(bool value) {
  FEnableMorTimeStampTZ = value;
  Push(piEnableMorTimeStampTZ, value);
}

void TMorConnectionOptions::AssignTo(TPersistent* dest) {
  TKyConnectionOptions::AssignTo(dest);
  auto* d = dynamic_cast<TMorConnectionOptions*>(dest);
  if (!d) return;
  d->SetProtocol(FProtocol);
  d->SetIPVersion(FIPVersion);
  d->SetCharset(GetCharset());
  d->SetCharLength(GetCharLength());
  d->SetRole(GetRole());
  d->SetUseUnicode(FUseUnicode);
  d->SetTrustedAuthentication(FTrustedAuthentication);
  d->SetNoDBTriggers(FNoDBTriggers);
  d->SetWireCompression(FWireCompression);
  d->SetEnableMorTimeStampTZ(FEnableMorTimeStampTZ);
}

// ---- SSL settings ----

// The pass phrase is published for code and connect dialogs, never stored in a form file.
void TMorSSLConnectionOptions::DeclarePublished(TPublishedOf<TMorSSLConnectionOptions>& p) {
  using O = TMorSSLConnectionOptions;
  p.Prop(u"Enabled", &O::GetEnabled, &O::SetEnabled).Default(false);
  p.Prop(u"ServerPublicFile", &O::GetServerPublicFile, &O::SetServerPublicFile);
  p.Prop(u"ServerPublicPath", &O::GetServerPublicPath, &O::SetServerPublicPath);
  p.Prop(u"ClientCertFile", &O::GetClientCertFile, &O::SetClientCertFile);
  p.Prop(u"ClientPassPhraseFile", &O::GetClientPassPhraseFile, &O::SetClientPassPhraseFile);
  p.Prop(u"ClientPassPhrase", &O::GetClientPassPhrase, &O::SetClientPassPhrase).Stored(false);
}

void TMorSSLConnectionOptions::Push(Integer prop, const Variant& value) {
  if (FOwner && FOwner->GetIConnection()) FOwner->GetIConnection()->SetProp(prop, value);
}

void TMorSSLConnectionOptions::SetEnabled(bool value) {
  if (value == FEnabled) return;
  if (FOwner) FOwner->CheckInactive();
  FEnabled = value;
  Push(piUseSSL, value);
}

void TMorSSLConnectionOptions::SetText(String& field, const String& value, Integer prop) {
  if (value == field) return;
  if (FOwner) FOwner->CheckInactive();
  field = value;
  Push(prop, value);
}

String TMorSSLConnectionOptions::GetSSLString() const {
  return SSLParamsToString(FEnabled, {FServerPublicFile, FServerPublicPath, FClientCertFile, FClientPassPhraseFile,
                                      FClientPassPhrase});
}

void TMorSSLConnectionOptions::GetProps(TKyPropValues& props) const {
  props.push_back({piUseSSL, FEnabled});
  props.push_back({piSSLServerPublicFile, FServerPublicFile});
  props.push_back({piSSLServerPublicPath, FServerPublicPath});
  props.push_back({piSSLClientCertFile, FClientCertFile});
  props.push_back({piSSLClientPassPhraseFile, FClientPassPhraseFile});
  props.push_back({piSSLClientPassPhrase, FClientPassPhrase});
}

void TMorSSLConnectionOptions::AssignTo(TPersistent* dest) {
  auto* d = dynamic_cast<TMorSSLConnectionOptions*>(dest);
  if (!d) return TPersistent::AssignTo(dest);
  d->FEnabled = FEnabled;
  d->FServerPublicFile = FServerPublicFile;
  d->FServerPublicPath = FServerPublicPath;
  d->FClientCertFile = FClientCertFile;
  d->FClientPassPhraseFile = FClientPassPhraseFile;
  d->FClientPassPhrase = FClientPassPhrase;
}
