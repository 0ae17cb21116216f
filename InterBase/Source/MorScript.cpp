// The edition's script component and the connection steps of its processor.
#include "MorScript.h"

#include "MorConsts.h"
#include "PlFinally.h"

// ---- TMorScriptProcessor ----

TMorConnection* TMorScriptProcessor::MorConnection(TCustomKyConnection* connection) {
  auto* mor = dynamic_cast<TMorConnection*>(connection);
  // A null connection raises here as well, since a cast of null gives null; the callers below
  // therefore use the result unchecked.
  if (!mor) throw Exception(SScriptNeedsMorConnection);
  return mor;
}

void TMorScriptProcessor::SetAutoDDL(bool value) {
  // The script stores the value and hands it back through SetProp, which writes FAutoDDL directly;
  // if SetProp called this method instead, the two would call each other without end.
  if (auto* script = dynamic_cast<TMorScript*>(GetOwner())) {
    script->SetAutoDDL(value);
  } else {
    FAutoDDL = value;
  }
}

void TMorScriptProcessor::SetDatabase(TCustomKyConnection* connection, const String& name) {
  MorConnection(connection)->SetDatabase(name);
}

void TMorScriptProcessor::SetRole(TCustomKyConnection* connection, const String& role) {
  MorConnection(connection)->GetOptions()->SetRole(role);
}

void TMorScriptProcessor::SetCharset(TCustomKyConnection* connection, const String& charset) {
  MorConnection(connection)->GetOptions()->SetCharset(charset);
}

void TMorScriptProcessor::SetSQLDialect(TCustomKyConnection* connection, Integer dialect) {
  MorConnection(connection)->SetSQLDialect(dialect);
}

void TMorScriptProcessor::CreateDatabase(TCustomKyConnection* connection, const String& params) {
  TMorConnection* mor = MorConnection(connection);
  const bool pooling = mor->GetPooling();
  if (pooling) mor->SetPooling(false);
  // Runs on leaving the method, also when CreateDatabase raises, so a failed creation does not
  // leave the connection unpooled.
  auto restore = Finally([mor, pooling] {
    if (pooling) mor->SetPooling(true);
  });
  mor->GetParams()->SetText(params);
  mor->CreateDatabase();
}

void TMorScriptProcessor::DropDatabase(TCustomKyConnection* connection) { MorConnection(connection)->DropDatabase(); }

void TMorScriptProcessor::ExecuteBatch(const std::vector<String>& statements) {
  auto* command = dynamic_cast<TMorSQL*>(GetCommand());
  PL_ASSERT(command != nullptr);
  command->CheckICommand();
  TGDSCommand* engine = command->GetGDSCommand();
  PL_ASSERT(engine != nullptr);
  TKyTransaction* transaction = TKyScriptUtils::UsedTransaction(GetOwner());
  // The batch goes straight to the engine command and not through the TMorSQL's own Execute, so
  // connection and transaction are handed over here. RunClientStatement has checked the connection
  // and started the transaction by then.
  engine->SetConnection(TKyAccessUtils::GetIConnection(UsedConnection()));
  engine->SetTransaction(TKyAccessUtils::GetITransaction(transaction));
  engine->ExecuteBatch(statements);
}

// ---- TMorScript ----

void TMorScript::DeclarePublished(TPublishedOf<TMorScript>& p) {
  using S = TMorScript;
  p.Prop(u"AutoCommit", &S::GetAutoCommit, &S::SetAutoCommit).Default(false);
  p.Prop(u"ScanParams", &S::GetScanParams, &S::SetScanParams).Default(true);
  // Has to agree with the initial value of FAutoDDL, which is true.
  p.Prop(u"AutoDDL", &S::GetAutoDDL, &S::SetAutoDDL).Default(true);
  p.Prop(u"Connection", &S::GetConnection, &S::SetConnection);
  p.Prop(u"DataSet", &S::GetDataSet, &S::SetDataSet);
  p.Prop(u"Transaction", &S::GetTransaction, &S::SetTransaction).Stored([](S* s) { return s->IsTransactionStored(); });
}

TMorScript::TMorScript(TComponent* owner) : TKyScript(owner) {
  // The core's constructor made its own command before this class existed.
  ReplaceCommand(CreateCommand());
  // Virtual calls now reach this class, so GetProcessorClass answers TMorScriptProcessor; during
  // the core's constructor it could not.
  CheckProcessor();
  SetDelimiter(u";");
}

TKyScriptProcessorClass TMorScript::GetProcessorClass() { return TKyScriptProcessorClass::Of<TMorScriptProcessor>(); }

void TMorScript::SetProcessor(TKyScriptProcessor* value) {
  TKyScript::SetProcessor(value);
  // Hands over a value that was set on the script while it had another processor or none;
  // SetAutoDDL alone would not reach this one.
  if (value) value->SetProp(piAutoDDL, FAutoDDL);
}

TCustomKySQL* TMorScript::CreateCommand() {
  auto* command = new TMorSQL(nullptr);
  command->SetAutoCommit(false);
  return command;
}

void TMorScript::SetAutoDDL(bool value) {
  FAutoDDL = value;
  if (FProcessor) FProcessor->SetProp(piAutoDDL, value);
}

void TMorScript::AssignTo(TPersistent* dest) {
  if (auto* script = dynamic_cast<TMorScript*>(dest)) {
    // Reads the transaction set on the command itself; one that is no TMorTransaction is passed on
    // as null.
    script->SetTransaction(dynamic_cast<TMorTransaction*>(TKyAccessUtils::GetFTransaction(FCommand)));
  }
  TKyScript::AssignTo(dest);
}
