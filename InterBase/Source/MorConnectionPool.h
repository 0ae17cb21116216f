// Connection pooling of the InterBase/Firebird edition, on the core's pools (NxConnectionPool):
// the pool key with every setting that makes two engine connections interchangeable
// (TMorConnectionParameters), the local pool that opens TGDSConnection engine connections with
// the key's settings (TMorLocalConnectionPool), and the edition's pool manager with its class
// side (MorConnectionPoolManagerClass), which keeps the manager's place in the core's list.
//
// Ownership: a key owns its parameter lines and SSL settings. The manager belongs to the core's
// manager list; the unit's shut-down frees it.
//
// Secrets: as the core's part keeps only a digest of the password in a pool's copy of the key,
// so this part keeps only a digest of the SSL client pass phrase there; the text form of a key
// carries neither. The key compares every SSL setting (the pass phrase by its digest), so a
// pooled connection keeps the SSL settings it was asked with.
//
// Threads: as the core's pools. The unit makes no client calls itself; the engine connections it
// opens load the client library named by the key when they connect.
#pragma once

#include "MorClasses.h"
#include "NxConnectionPool.h"

class TMorConnectionParameters : public TNxConnectionParameters {
  PL_CLASS(TMorConnectionParameters, TNxConnectionParameters)
public:
  TMorConnectionParameters();
  ~TMorConnectionParameters() override;

  // The core's text, then "Port=", "Protocol=", "Database=" and "SQLDialect=" lines, each ended
  // by a carriage return.
  String ConnectParamsToString() override;
  // The core's equality, then every setting of this key: database, port and character set
  // ignoring case, role and client library exactly, the parameter lines as sets of name=value
  // lines ignoring case (both lists are left sorted), every SSL setting.
  bool Equals(TNxConnectionParameters* other) override;
  // The edition's ids of the settings below; the rest go to the core.
  bool SetProp(Integer prop, const Variant& value) override;
  // Also drops the SSL client pass phrase, keeping its digest.
  void ForgetPassword() override;

  String Database;
  String Port = u"3050";
  TMorProtocol Protocol = TCP;
  TGDSSSLOptions* SSLOptions;  // owned
  TIPVersion IPVersion = ivIPBoth;
  TStringList* DBParams;  // owned
  String Charset;
  Integer SQLDialect = 3;
  bool UseUnicode = false;
  String Role;
  bool TrustedAuthentication = false;
  bool NoDBTriggers = false;
  bool WireCompression = false;
  bool EnableMorTimeStampTZ = true;
  String ClientLibrary;
  bool SimpleNumericMap = false;

protected:
  // Every setting, the parameter lines, and the SSL settings when the target has them; then the
  // core's part.
  void AssignTo(TPersistent* dest) override;

private:
  // The pass phrase's digest: the one kept once it was dropped, else that of the current one.
  std::array<UInt64, 2> PassPhraseDigest() const;
  bool SameSSLOptions(const TMorConnectionParameters& other) const;

  bool FPassPhraseForgotten = false;
  std::array<UInt64, 2> FPassPhraseDigest = {};
};

// Parameter lines equal as sets: the same count, and after both lists are sorted ignoring case,
// the same trimmed name and value (the text before and after the first "=") at each position,
// ignoring case. Sorts both lists.
bool SameDBParams(TStringList* a, TStringList* b);

class TMorLocalConnectionPool : public TNxLocalConnectionPool {
  PL_CLASS(TMorLocalConnectionPool, TNxLocalConnectionPool)
public:
  using TNxLocalConnectionPool::TNxLocalConnectionPool;

  TNxConnectionClass GetConnectorClass() override;
  // The request's settings, parameter lines, error callback and SSL settings, then the core's.
  void InitConnectorParams(TNxConnection* connection, TNxConnectionParameters* request) override;
};

class TMorConnectionPoolManager : public TNxConnectionPoolManager {
  PL_CLASS(TMorConnectionPoolManager, TNxConnectionPoolManager)
public:
  using TNxConnectionPoolManager::TNxConnectionPoolManager;

  TNxConnectionPool* CreateConnectionPool(TNxConnectionParameters* connectionParameters) override;
};

// The class side of the edition's manager; its place in the core's list is one unit-level
// integer, -1 while there is no manager.
class TMorConnectionPoolManagerClass : public TNxConnectionPoolManagerClass {
public:
  TNxConnectionPoolManager* Create(const TPoolMessageProc& sqlMonitorClass) const override;
  Integer GetPoolManagerIndex() const override;
  void SetPoolManagerIndex(Integer value) const override;
};

const TMorConnectionPoolManagerClass& MorConnectionPoolManagerClass();

void MorConnectionPoolInitialization();
// Frees the edition's manager (and its pools) while the edition's code is still loaded.
void MorConnectionPoolFinalization();
