/*
 * Carries the edition's connection settings through pooling: a parameters object is filled by
 * SetProp, copied by AssignTo, matched against another by Equals and written into a new connection
 * by InitConnectorParams. A setting left out of one of these steps would be lost or not compared,
 * so they must change together. A pass phrase that has been cleared lives on as a digest, which
 * keeps its object comparable. The manager class creates the manager, which in turn creates the
 * pools, and a file variable remembers the manager until the finalization deletes it.
 */
#include "MorConnectionPool.h"

#include <atomic>

#include "MorAccess.h"
#include "MorProps.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

// The edition's place in the core's manager list, changed under the core's list lock.
Integer MorPoolManagerIndex = -1;
// The edition's manager while it exists, for the unit's shut-down.
std::atomic<TNxConnectionPoolManager*> MorPoolManager{nullptr};

// The index is kept in a variable above and not in this object, which is why const methods can set
// it.
const TMorConnectionPoolManagerClass MorManagerClass;

// The trimmed text before the first "=" and after it; the whole line for both without one.
void SplitLine(const String& line, String& name, String& value) {
  // Only the first "=" splits the line, so "name = a=b" gives name and a=b.
  const std::size_t eq = line.find(u'=');
  if (eq == String::npos) {
    name = value = Trim(line);
    return;
  }
  name = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
}

Integer CompareLines(TStringList* list, Integer a, Integer b) { return CompareText(list->GetStrings(a), list->GetStrings(b)); }

}  // namespace

// ---- Parameters ----

TMorConnectionParameters::TMorConnectionParameters() : SSLOptions(new TGDSSSLOptions), DBParams(new TStringList) {}

// Both objects are made by the constructor and owned here; AssignTo copies their content and not
// the pointers.
TMorConnectionParameters::~TMorConnectionParameters() {
  delete SSLOptions;
  delete DBParams;
}

void TMorConnectionParameters::AssignTo(TPersistent* dest) {
  if (auto* d = dynamic_cast<TMorConnectionParameters*>(dest)) {
    d->Database = Database;
    d->Port = Port;
    d->Protocol = Protocol;
    if (d->SSLOptions && SSLOptions) d->SSLOptions->Assign(SSLOptions);
    // The digest has to travel with the cleared phrase, or the copy would no longer match objects
    // that hold the real one.
    d->FPassPhraseForgotten = FPassPhraseForgotten;
    d->FPassPhraseDigest = FPassPhraseDigest;
    d->IPVersion = IPVersion;
    d->DBParams->Assign(DBParams);
    d->Charset = Charset;
    d->SQLDialect = SQLDialect;
    d->UseUnicode = UseUnicode;
    d->Role = Role;
    d->TrustedAuthentication = TrustedAuthentication;
    d->NoDBTriggers = NoDBTriggers;
    d->WireCompression = WireCompression;
    d->EnableMorTimeStampTZ = EnableMorTimeStampTZ;
    d->ClientLibrary = ClientLibrary;
    d->SimpleNumericMap = SimpleNumericMap;
  }
  // A destination of another class skips the block above and is still handed to the base class.
  TNxConnectionParameters::AssignTo(dest);
}

String TMorConnectionParameters::ConnectParamsToString() {
  // A protocol value beyond the name table is written as its number, so the table is not read out
  // of range.
  const String protocol = Protocol < MorProtocolNames.size() ? String(MorProtocolNames[Protocol]) : IntToStr(Integer(Protocol));
  return TNxConnectionParameters::ConnectParamsToString() +
         Format(u"Port=%s\rProtocol=%s\rDatabase=%s\rSQLDialect=%d\r", {Port, protocol, Database, SQLDialect});
}

void TMorConnectionParameters::ForgetPassword() {
  TNxConnectionParameters::ForgetPassword();
  // A second call must stop here, or the digest of the real phrase would be replaced by that of
  // the cleared one. For the same reason the digest is taken before the phrase is cleared.
  if (!SSLOptions || FPassPhraseForgotten) return;
  FPassPhraseDigest = SecretDigest(SSLOptions->GetClientPassPhrase());
  FPassPhraseForgotten = true;
  SSLOptions->SetClientPassPhrase(String());
}

// Lets an object whose phrase was cleared be compared with one that still holds it: the first
// answers with the kept digest, the second computes its own on the spot. The options are read
// without a null check, so SameSSLOptions tests them before it calls this.
std::array<UInt64, 2> TMorConnectionParameters::PassPhraseDigest() const {
  return FPassPhraseForgotten ? FPassPhraseDigest : SecretDigest(SSLOptions->GetClientPassPhrase());
}

bool TMorConnectionParameters::SameSSLOptions(const TMorConnectionParameters& other) const {
  const TGDSSSLOptions* a = SSLOptions;
  const TGDSSSLOptions* b = other.SSLOptions;
  // Two objects without options count as equal; options on one side only count as a difference.
  if (!a || !b) return !a && !b;
  return a->GetEnabled() == b->GetEnabled() && a->GetServerPublicFile() == b->GetServerPublicFile() &&
         a->GetServerPublicPath() == b->GetServerPublicPath() && a->GetClientCertFile() == b->GetClientCertFile() &&
         a->GetClientPassPhraseFile() == b->GetClientPassPhraseFile() && PassPhraseDigest() == other.PassPhraseDigest();
}

// Order and letter case do not count: the lines a=1, b=2 and the lines B=2, A=1 sort to the same
// sequence and match pair by pair. Both lists are sorted in place, so the callers' objects keep
// the new order. Unequal counts end the comparison before any sorting.
bool SameDBParams(TStringList* a, TStringList* b) {
  if (a->GetCount() != b->GetCount()) return false;
  a->CustomSort(&CompareLines);
  b->CustomSort(&CompareLines);
  for (Integer i = 0; i < a->GetCount(); ++i) {
    String nameA, valueA, nameB, valueB;
    SplitLine(a->GetStrings(i), nameA, valueA);
    SplitLine(b->GetStrings(i), nameB, valueB);
    if (!SameText(nameA, nameB) || !SameText(valueA, valueB)) return false;
  }
  return true;
}

// Port, Charset and the database parameters ignore letter case, while Role and ClientLibrary
// compare exactly. The conditions stop at the first difference, so the sorting in SameDBParams and
// the digests in SameSSLOptions are reached only when the settings before them agree.
bool TMorConnectionParameters::Equals(TNxConnectionParameters* other) {
  if (!TNxConnectionParameters::Equals(other)) return false;
  auto* o = dynamic_cast<TMorConnectionParameters*>(other);
  if (!o) return true;
  // Database paths compare exactly: the server's file system tells letter cases apart, so two
  // such paths are two databases.
  return Database == o->Database && SameText(Port, o->Port) && SameText(Charset, o->Charset) &&
         Protocol == o->Protocol && IPVersion == o->IPVersion && SQLDialect == o->SQLDialect &&
         UseUnicode == o->UseUnicode && TrustedAuthentication == o->TrustedAuthentication &&
         NoDBTriggers == o->NoDBTriggers && WireCompression == o->WireCompression &&
         EnableMorTimeStampTZ == o->EnableMorTimeStampTZ && SimpleNumericMap == o->SimpleNumericMap &&
         Role == o->Role && ClientLibrary == o->ClientLibrary && SameDBParams(DBParams, o->DBParams) &&
         SameSSLOptions(*o);
}

bool TMorConnectionParameters::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case piDatabase: Database = value.AsString(); break;
    case piPort: Port = value.AsString(); break;
    case piProtocol: Protocol = static_cast<TMorProtocol>(value.AsInteger()); break;
    case piUseSSL: SSLOptions->SetEnabled(value.AsBoolean()); break;
    case piSSLServerPublicFile: SSLOptions->SetServerPublicFile(value.AsString()); break;
    case piSSLServerPublicPath: SSLOptions->SetServerPublicPath(value.AsString()); break;
    case piSSLClientCertFile: SSLOptions->SetClientCertFile(value.AsString()); break;
    case piSSLClientPassPhraseFile: SSLOptions->SetClientPassPhraseFile(value.AsString()); break;
    case piSSLClientPassPhrase:
      SSLOptions->SetClientPassPhrase(value.AsString());
      // A newly set phrase ends the forgotten state; otherwise comparisons would go on using the
      // digest of the earlier phrase.
      FPassPhraseForgotten = false;
      break;
    case piIPVersion: IPVersion = static_cast<TIPVersion>(value.AsInteger()); break;
    case piCharset: Charset = value.AsString(); break;
    case piSQLDialect: SQLDialect = value.AsInteger(); break;
    case piUseUnicode: UseUnicode = value.AsBoolean(); break;
    case piRole: Role = value.AsString(); break;
    case piTrustedAuthentication: TrustedAuthentication = value.AsBoolean(); break;
    case piNoDBTriggers: NoDBTriggers = value.AsBoolean(); break;
    case piWireCompression: WireCompression = value.AsBoolean(); break;
    case piEnableMorTimeStampTZ: EnableMorTimeStampTZ = value.AsBoolean(); break;
    case piClientLibrary: ClientLibrary = value.AsString(); break;
    case piSimpleNumericMap: SimpleNumericMap = value.AsBoolean(); break;
    default: return TNxConnectionParameters::SetProp(prop, value);
  }
  return true;
}

// ---- Local pool ----

TNxConnectionClass TMorLocalConnectionPool::GetConnectorClass() { return TNxConnectionClass::Of<TGDSConnection>(); }

void TMorLocalConnectionPool::InitConnectorParams(TNxConnection* connection, TNxConnectionParameters* request) {
  auto* key = As<TMorConnectionParameters>(request);
  auto* gds = As<TGDSConnection>(connection);
  gds->SetProp(piPort, key->Port);
  gds->SetProp(piDatabase, key->Database);
  gds->SetProp(piProtocol, Byte(key->Protocol));
  gds->SetProp(piIPVersion, Byte(key->IPVersion));
  gds->SetProp(piCharset, key->Charset);
  gds->SetProp(piSQLDialect, key->SQLDialect);
  gds->SetProp(piUseUnicode, key->UseUnicode);
  gds->SetProp(piRole, key->Role);
  gds->SetProp(piTrustedAuthentication, key->TrustedAuthentication);
  gds->SetProp(piNoDBTriggers, key->NoDBTriggers);
  gds->SetProp(piWireCompression, key->WireCompression);
  gds->SetProp(piEnableMorTimeStampTZ, key->EnableMorTimeStampTZ);
  gds->SetProp(piClientLibrary, key->ClientLibrary);
  gds->SetProp(piSimpleNumericMap, key->SimpleNumericMap);
  gds->SetParams(key->DBParams);
  gds->SetOnError(key->OnError);
  // Without SSL options none of the SSL properties is set here.
  if (const TGDSSSLOptions* ssl = key->SSLOptions) {
    gds->SetProp(piUseSSL, ssl->GetEnabled());
    gds->SetProp(piSSLServerPublicFile, ssl->GetServerPublicFile());
    gds->SetProp(piSSLServerPublicPath, ssl->GetServerPublicPath());
    gds->SetProp(piSSLClientCertFile, ssl->GetClientCertFile());
    gds->SetProp(piSSLClientPassPhraseFile, ssl->GetClientPassPhraseFile());
    gds->SetProp(piSSLClientPassPhrase, ssl->GetClientPassPhrase());
  }
  TNxLocalConnectionPool::InitConnectorParams(connection, request);
}

// ---- Manager ----

TNxConnectionPool* TMorConnectionPoolManager::CreateConnectionPool(TNxConnectionParameters* connectionParameters) {
  return new TMorLocalConnectionPool(this, connectionParameters);
}

TNxConnectionPoolManager* TMorConnectionPoolManagerClass::Create(const TPoolMessageProc& sqlMonitorClass) const {
  auto* manager = new TMorConnectionPoolManager(*this, sqlMonitorClass);
  // Recorded for MorConnectionPoolFinalization, which deletes the manager, so whoever receives the
  // pointer must not free it while it is recorded here.
  MorPoolManager = manager;
  return manager;
}

Integer TMorConnectionPoolManagerClass::GetPoolManagerIndex() const { return MorPoolManagerIndex; }

void TMorConnectionPoolManagerClass::SetPoolManagerIndex(Integer value) const { MorPoolManagerIndex = value; }

const TMorConnectionPoolManagerClass& MorConnectionPoolManagerClass() { return MorManagerClass; }

void MorConnectionPoolInitialization() { MorPoolManagerIndex = -1; }

// The exchange takes the pointer and clears the variable in one atomic step, so a second call
// deletes nullptr, which does nothing.
void MorConnectionPoolFinalization() { delete MorPoolManager.exchange(nullptr); }
