// The option objects of the connection: behaviour switches, pool settings and SSL settings.
#include "KyAccess.h"

// Holds the connection's option objects: behaviour switches, pool limits and SSL settings. A
// switch with a counterpart in the live connection object is stored in its field and then sent on
// through Push, while the pool settings are plain stored values. SSL settings can change just
// while the connection is inactive and are collected by GetProps. Assigning one object to another
// goes through the setters where a change must reach the target's connection.
void TKyConnectionOptions::DeclarePublished(TPublishedOf<TKyConnectionOptions>& p) {
  using O = TKyConnectionOptions;
  p.Prop(u"KeepDesignConnected", &O::GetKeepDesignConnected, &O::SetKeepDesignConnected).Default(true);
  p.Prop(u"DisconnectedMode", &O::GetDisconnectedMode, &O::SetDisconnectedMode).Default(false);
  p.Prop(u"LocalFailover", &O::GetLocalFailover, &O::SetLocalFailover).Default(false);
  p.Prop(u"DefaultSortType", &O::GetDefaultSortType, &O::SetDefaultSortType).Default(stBinary);
  p.Prop(u"EnableBCD", &O::GetEnableBCD, &O::SetEnableBCD).Default(false);
  p.Prop(u"EnableFMTBCD", &O::GetEnableFMTBCD, &O::SetEnableFMTBCD).Default(false);
  p.Prop(u"AllowImplicitConnect", &O::GetAllowImplicitConnect, &O::SetAllowImplicitConnect).Default(true);
}

void TKyConnectionOptions::Push(Integer prop, const Variant& value) {
  // Without an owner or a connection object the value simply stays in the field; nothing is queued
  // here for later.
  if (FOwner && FOwner->GetIConnection()) FOwner->GetIConnection()->SetProp(prop, value);
}

void TKyConnectionOptions::SetDisconnectedMode(bool value) {
  if (value == FDisconnectedMode) return;
  // Disconnects while the old mode is still in force, so the mode never changes under an open
  // connection. Setting the same value again returns earlier and keeps the connection.
  if (FOwner) FOwner->Disconnect();
  FDisconnectedMode = value;
  Push(piDisconnectedMode, value);
}

void TKyConnectionOptions::SetDefaultSortType(TSortType value) {
  if (value == FDefaultSortType) return;
  FDefaultSortType = value;
  Push(piDefaultSortType, static_cast<Integer>(value));
}

// There is no early return, so assigning the same value again pushes it again; SetEnableFMTBCD and
// SetUuidWithBraces do likewise.
void TKyConnectionOptions::SetEnableBCD(bool value) {
  FEnableBCD = value;
  Push(piEnableBCD, value);
}

void TKyConnectionOptions::SetEnableFMTBCD(bool value) {
  FEnableFMTBCD = value;
  Push(piEnableFMTBCD, value);
}

void TKyConnectionOptions::SetUuidWithBraces(bool value) {
  FUuidWithBraces = value;
  Push(piUuidWithBraces, value);
}

void TKyConnectionOptions::AssignTo(TPersistent* dest) {
  auto* d = dynamic_cast<TKyConnectionOptions*>(dest);
  if (!d) return TPersistent::AssignTo(dest);
  d->FKeepDesignConnected = FKeepDesignConnected;
  // Through the setter, so a differing mode disconnects the target; the options copied field to
  // field have no such effect.
  d->SetDisconnectedMode(FDisconnectedMode);
  d->FLocalFailover = FLocalFailover;
  d->SetEnableBCD(FEnableBCD);
  d->SetEnableFMTBCD(FEnableFMTBCD);
  d->FAllowImplicitConnect = FAllowImplicitConnect;
  d->SetUuidWithBraces(FUuidWithBraces);
}

void TPoolingOptions::DeclarePublished(TPublishedOf<TPoolingOptions>& p) {
  using O = TPoolingOptions;
  // Bound straight to the fields: a change runs no setter and so has no side effect on a
  // connection.
  p.Prop(u"PoolId", &O::FPoolId, &O::FPoolId).Default(0);
  p.Prop(u"MinPoolSize", &O::FMinPoolSize, &O::FMinPoolSize).Default(0);
  p.Prop(u"MaxPoolSize", &O::FMaxPoolSize, &O::FMaxPoolSize).Default(100);
  p.Prop(u"ConnectionLifetime", &O::FConnectionLifetime, &O::FConnectionLifetime).Default(0);
  p.Prop(u"Validate", &O::FValidate, &O::FValidate).Default(false);
}

void TPoolingOptions::AssignTo(TPersistent* dest) {
  auto* d = dynamic_cast<TPoolingOptions*>(dest);
  if (!d) return TPersistent::AssignTo(dest);
  d->FPoolId = FPoolId;
  d->FMinPoolSize = FMinPoolSize;
  d->FMaxPoolSize = FMaxPoolSize;
  d->FConnectionLifetime = FConnectionLifetime;
  d->FValidate = FValidate;
}

void TKyConnectionSSLOptions::DeclarePublished(TPublishedOf<TKyConnectionSSLOptions>& p) {
  using O = TKyConnectionSSLOptions;
  p.Prop(u"CipherList", &O::GetCipherList, &O::SetCipherList);
  p.Prop(u"CACert", &O::GetCACert, &O::SetCACert);
  p.Prop(u"Key", &O::GetKey, &O::SetKey);
  p.Prop(u"Cert", &O::GetCert, &O::SetCert);
}

// Appends to the list without clearing it, and includes settings that are empty.
void TKyConnectionSSLOptions::GetProps(TKyPropValues& props) const {
  props.push_back({piSSLCipher, FCipherList});
  props.push_back({piSSLCA, FCACert});
  props.push_back({piSSLKey, FKey});
  props.push_back({piSSLCert, FCert});
}

void TKyConnectionSSLOptions::SetText(String& field, const String& value, Integer prop) {
  if (value == field) return;
  // Comes before the field changes, so the old value survives if this raises. An equal value has
  // already returned and is accepted even on an active connection.
  if (FOwner) FOwner->CheckInactive();
  field = value;
  if (FOwner && FOwner->GetIConnection()) FOwner->GetIConnection()->SetProp(prop, value);
}

void TKyConnectionSSLOptions::AssignTo(TPersistent* dest) {
  auto* d = dynamic_cast<TKyConnectionSSLOptions*>(dest);
  if (!d) return TPersistent::AssignTo(dest);
  // The setters apply the target's own activity check, so an active target accepts just values it
  // already has.
  d->SetCipherList(FCipherList);
  d->SetCACert(FCACert);
  d->SetKey(FKey);
  d->SetCert(FCert);
}

void TKyConnectionSSLOptions::DefineProperties(TFiler* filer) {
  TPersistent::DefineProperties(filer);
  // A second name under which the cipher list can be read from a stream. It has no writer and is
  // never stored; saving uses CipherList.
  filer->DefineProperty(u"ChipherList", TReaderProc::Bind(this, &TKyConnectionSSLOptions::ReadCipherList), {}, false);
}

void TKyConnectionSSLOptions::ReadCipherList(TReader* reader) { SetCipherList(reader->ReadString()); }
