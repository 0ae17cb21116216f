// The edition's script component (TMorScript) and its processor (TMorScriptProcessor): the core
// script with the edition's SQL command, connection, transaction and dataset classes, an AutoDDL
// switch, and a processor that binds the client statements' connection steps to TMorConnection.
//
// A script that starts by creating its database sets NoPreconnect, since there is nothing to
// connect to before it runs. CREATE DATABASE replaces the connection's Params by the statement's
// clauses and leaves them so; with pooling on, pooling is off for the creation only.
//
// Ownership: as the core script; the command is a TMorSQL owned by the script.
#pragma once

#include "MorAccess.h"
#include "MorScriptProcessor.h"

class TMorScriptProcessor : public TCustomMorScriptProcessor {
  PL_CLASS(TMorScriptProcessor, TCustomMorScriptProcessor)
public:
  explicit TMorScriptProcessor(TKyScript* owner) : TCustomMorScriptProcessor(owner) {}

  // The owning TMorScript's AutoDDL (which comes back here), else this processor's own switch.
  void SetAutoDDL(bool value) override;
  void SetDatabase(TCustomKyConnection* connection, const String& name) override;
  void SetRole(TCustomKyConnection* connection, const String& role) override;
  void SetCharset(TCustomKyConnection* connection, const String& charset) override;
  void SetSQLDialect(TCustomKyConnection* connection, Integer dialect) override;
  void CreateDatabase(TCustomKyConnection* connection, const String& params) override;
  void DropDatabase(TCustomKyConnection* connection) override;
  // Through the engine command of the script's TMorSQL, in the script's used transaction.
  void ExecuteBatch(const std::vector<String>& statements) override;

protected:
  // The connection as the edition's; any other raises.
  static TMorConnection* MorConnection(TCustomKyConnection* connection);
};

class TMorScript : public TKyScript {
  PL_CLASS(TMorScript, TKyScript)
  PL_PUBLISHED(TMorScript)
public:
  explicit TMorScript(TComponent* owner);

  TKyScriptProcessorClass GetProcessorClass() override;
  // The core's step, then the script's AutoDDL to the new processor.
  void SetProcessor(TKyScriptProcessor* value) override;
  // A TMorSQL without owner, auto-commit off.
  TCustomKySQL* CreateCommand() override;
  void ExecuteScript() { Execute(); }

  bool GetAutoDDL() const { return FAutoDDL; }
  // Stored, and pushed to the processor when there is one.
  void SetAutoDDL(bool value);
  // Nil when the connection is of another edition.
  TMorConnection* GetConnection() const { return dynamic_cast<TMorConnection*>(TKyScript::GetConnection()); }
  void SetConnection(TMorConnection* value) { TKyScript::SetConnection(value); }
  TCustomMorDataSet* GetDataSet() const { return dynamic_cast<TCustomMorDataSet*>(TKyScript::GetDataSet()); }
  void SetDataSet(TCustomMorDataSet* value) { TKyScript::SetDataSet(value); }
  // Nil when the transaction is of another edition.
  TMorTransaction* GetTransaction() const { return dynamic_cast<TMorTransaction*>(TKyScript::GetTransaction()); }
  void SetTransaction(TMorTransaction* value) { TKyScript::SetTransaction(value); }
  TMorParams* GetParams() const { return static_cast<TMorParams*>(TKyScript::GetParams()); }
  TMorScriptProcessor* GetProcessor() { return static_cast<TMorScriptProcessor*>(TKyScript::GetProcessor()); }

protected:
  // To another TMorScript the explicitly assigned transaction first, then the core's part.
  void AssignTo(TPersistent* dest) override;

  bool FAutoDDL = true;
};
