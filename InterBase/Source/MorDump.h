// The edition's dump component: the core dump with the edition's processor (its read query and
// value forms, MorServices.h), the edition's script for restores, the TableNames text ("A;B",
// names split at ";" outside double quotes) and the header of its dumps.
//
// The header: "-- Fenwa SQL dump", the encoding of a dump written to a stream (UTF-8), the
// server's version and the database, as SQL comments, so that isql and the script both read
// the dump as plain SQL.
//
// Ownership: as the core dump.
#pragma once

#include "KyDump.h"
#include "MorAccess.h"

class TMorDump : public TKyDump {
  PL_CLASS(TMorDump, TKyDump)
public:
  explicit TMorDump(TComponent* owner) : TKyDump(owner) {}

  TKyDumpProcessorClass GetProcessorClass() override;
  // A TMorScript without owner.
  TKyScript* CreateScript() override;
  String GetTableNamesText() override { return JoinTableNames(FTables); }
  void SetTableNamesText(const String& value) override { SplitTableNames(value, FTables); }
  String HeaderText() override;

  // Nil when the connection is of another edition.
  TMorConnection* GetConnection() const { return dynamic_cast<TMorConnection*>(TKyDump::GetConnection()); }
  void SetConnection(TMorConnection* value) { TKyDump::SetConnection(value); }
};
