// Commands of the connection that run through components of its own: catalogue name lists
// through a metadata dataset, applying the cached updates of several datasets, encrypting a
// table and the ping.
#include <algorithm>
#include <functional>
#include <memory>

#include "KyAccess.h"
#include "KyEncryption.h"
#include "KyMetaData.h"
#include "PlStrUtils.h"
#include "PlFinally.h"

namespace {

// The text of an optional column of the current row; empty when the kind has no such column.
String OptionalText(TDataSet* dataSet, const String& name) {
  TField* field = dataSet->FindField(name);
  return field ? field->GetAsString() : String();
}

// "part.name" for a non-empty part, else the name.
String Qualified(const String& part, const String& name) { return part.empty() ? name : part + u"." + name; }

// The frame of every name list: a metadata dataset of the connection, the list inside an update
// bracket, an implicit connect where asked, and all of it given back whatever happens.
void ReadNames(TCustomKyConnection* connection, TStrings* list, bool connect,
               const std::function<void(TKyMetaData&, TSQLInfo&)>& read) {
  std::unique_ptr<TKyMetaData> metaData(connection->CreateMetaData());
  list->BeginUpdate();
  bool connected = false;
  auto done = Finally([&] {
    if (connected) connection->InternalDisconnect();
    list->EndUpdate();
  });
  if (connect) {
    connection->InternalConnect();
    connected = true;
  }
  TNxConnection* engine = connection->GetIConnection();
  read(*metaData, engine ? *engine->GetSQLInfo() : *DefaultSQLInfo);
}

// Opens the dataset, clears the list and adds one text per row.
void AddRows(TKyMetaData& metaData, TStrings* list, const std::function<String()>& text) {
  metaData.Open();
  list->Clear();
  for (metaData.First(); !metaData.GetEof(); metaData.Next()) list->Add(text());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Statements and procedure calls

namespace {

// The savepoint that ApplyUpdates of several datasets sets in a transaction of the caller.
const String ApplySavepoint = u"FENWA_APPLY_UPDATES";

// Integer variants go in through AsInteger, anything else through Value.
void SetParamValue(TKyParam* param, const Variant& value) {
  switch (VarType(value)) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord: param->SetAsInteger(value.AsInteger()); break;
    default: param->SetValue(value);
  }
}

// Name, value pairs; a single Null stands for none.
void CheckPairs(const std::vector<Variant>& params) {
  if (params.size() % 2 != 0 && !(params.size() == 1 && VarIsNull(params[0])))
    throw Exception(SInvalidParamsArray);
  if (params.size() == 1) return;
  for (std::size_t i = 0; i < params.size(); i += 2)
    if (!VarIsStr(params[i])) throw Exception(SInvalidParamsArray);
}

// A statement text of its own; its parameters are scanned from it.
void SetStatement(TCustomKySQL* sql, const String& text) {
  sql->GetSQL()->Clear();
  sql->GetSQL()->SetText(text);
}

// The result parameter of a statement, of type string unless it has one.
TKyParam* StatementResult(TCustomKySQL* sql) {
  TKyParam* result = sql->FindResultParam();
  if (result && result->GetDataType() == ftUnknown) result->SetDataType(ftString);
  return result;
}

// The call of the procedure with the parameters the server describes; its result parameter.
TKyParam* SetProcCall(TCustomKySQL* sql, const String& name) {
  sql->GetSQL()->Clear();
  sql->InternalCreateProcCall(name, true, false);
  return sql->FindResultParam();
}

Variant Execute(TCustomKySQL* sql, TKyParam* result, const Variant& none) {
  sql->Execute();
  return result ? result->GetValue() : none;
}

}  // namespace

TKyParam* TCustomKyConnection::ParamByName(const String& name) {
  CheckCommand();
  return FCommand->ParamByName(name);
}

Variant TCustomKyConnection::ExecSQL(const String& text, const std::vector<Variant>& params) {
  CheckCommand();
  SetStatement(FCommand, text);
  const TParamType paramType = FCommand->IsInOutParamSupported() ? ptInputOutput : ptUnknown;
  TKyParams* list = FCommand->GetParams();
  for (Integer i = 0; i < list->GetCount() && static_cast<std::size_t>(i) < params.size(); ++i) {
    TKyParam* param = list->GetItems(i);
    param->SetParamType(paramType);
    SetParamValue(param, params[static_cast<std::size_t>(i)]);
  }
  return Execute(FCommand, StatementResult(FCommand), Null());
}

Variant TCustomKyConnection::ExecSQLEx(const String& text, const std::vector<Variant>& params) {
  CheckPairs(params);
  CheckCommand();
  SetStatement(FCommand, text);
  const TParamType paramType = FCommand->IsInOutParamSupported() ? ptInputOutput : ptUnknown;
  for (std::size_t i = 0; i + 1 < params.size(); i += 2) {
    TKyParam* param = FCommand->ParamByName(params[i].AsString());
    param->SetParamType(paramType);
    SetParamValue(param, params[i + 1]);
  }
  return Execute(FCommand, StatementResult(FCommand), Variant());
}

Variant TCustomKyConnection::ExecProc(const String& name, const std::vector<Variant>& params) {
  CheckCommand();
  TKyParam* result = SetProcCall(FCommand, name);
  TKyParams* list = FCommand->GetParams();
  std::size_t next = 0;
  for (Integer i = 0; i < list->GetCount(); ++i) {
    TKyParam* param = list->GetItems(i);
    if (param == result) continue;
    if (next < params.size()) {
      param->SetValue(params[next++]);
    } else if (param->GetParamType() == ptInput) {
      param->SetBound(false);
    }
  }
  return Execute(FCommand, result, Variant());
}

Variant TCustomKyConnection::ExecProcEx(const String& name, const std::vector<Variant>& params) {
  CheckCommand();
  TKyParam* result = SetProcCall(FCommand, name);
  CheckPairs(params);
  TKyParams* list = FCommand->GetParams();
  for (Integer i = 0; i < list->GetCount(); ++i)
    if (list->GetItems(i)->GetParamType() == ptInput) list->GetItems(i)->SetBound(false);
  for (std::size_t i = 0; i + 1 < params.size(); i += 2) FCommand->ParamByName(params[i].AsString())->SetValue(params[i + 1]);
  return Execute(FCommand, result, Variant());
}

// ---------------------------------------------------------------------------------------------
// Name lists

void TCustomKyConnection::GetTableNames(TStrings* list, bool allTables, bool onlyTables) {
  ReadNames(this, list, true, [&](TKyMetaData& md, TSQLInfo& info) {
    md.SetMetaDataKind(u"tables");
    if (!allTables) md.GetRestrictions()->Add(u"SCOPE=LOCAL");
    if (onlyTables) md.GetRestrictions()->Add(u"TABLE_TYPE=TABLE");
    const String defaultSchema = DefaultTableSchema();
    AddRows(md, list, [&] {
      String name = info.QuoteIfNeed(OptionalText(&md, u"TABLE_NAME"));
      const String schema = OptionalText(&md, u"TABLE_SCHEMA");
      if (allTables) {
        if (!schema.empty()) name = Qualified(info.QuoteIfNeed(schema), name);
        const String catalog = md.FieldByName(u"TABLE_CATALOG")->GetAsString();
        if (!catalog.empty()) name = Qualified(info.QuoteIfNeed(catalog), name);
      } else if (!defaultSchema.empty() && !schema.empty() && LowerCase(schema) != defaultSchema) {
        name = Qualified(schema, name);
      }
      return name;
    });
  });
}

void TCustomKyConnection::GetDatabaseNames(TStrings* list) {
  ReadNames(this, list, false, [&](TKyMetaData& md, TSQLInfo&) {
    md.SetMetaDataKind(u"Databases");
    AddRows(md, list, [&] { return md.FieldByName(u"DATABASE_NAME")->GetAsString(); });
  });
}

void TCustomKyConnection::GetStoredProcNames(TStrings* list, bool allProcs) {
  ReadNames(this, list, true, [&](TKyMetaData& md, TSQLInfo& info) {
    md.SetMetaDataKind(u"procedures");
    if (!allProcs) md.GetRestrictions()->Add(u"SCOPE=LOCAL");
    AddRows(md, list, [&] {
      auto part = [&](const char16_t* fieldName) { return info.QuoteIfNeed(OptionalText(&md, fieldName)); };
      String name = part(u"PROCEDURE_NAME");
      if (!OptionalText(&md, u"PROCEDURE_PACKAGE").empty()) name = Qualified(part(u"PROCEDURE_PACKAGE"), name);
      if (allProcs) {
        if (!OptionalText(&md, u"PROCEDURE_SCHEMA").empty()) name = Qualified(part(u"PROCEDURE_SCHEMA"), name);
        if (!OptionalText(&md, u"PROCEDURE_CATALOG").empty()) name = Qualified(part(u"PROCEDURE_CATALOG"), name);
      }
      const String overload = OptionalText(&md, u"OVERLOAD");
      if (!overload.empty()) name += String(1, info.ProcedureOverloadSeparator()) + overload;
      return name;
    });
  });
}

void TCustomKyConnection::GetFieldNames(const String& tableName, TStrings* list) {
  ReadNames(this, list, true, [&](TKyMetaData& md, TSQLInfo& info) {
    md.SetMetaDataKind(u"columns");
    md.GetRestrictions()->Add(u"SCOPE=LOCAL");
    md.GetRestrictions()->Add(u"TABLE_NAME=" + tableName);
    AddRows(md, list, [&] { return info.QuoteIfNeed(md.FieldByName(u"COLUMN_NAME")->GetAsString()); });
  });
}

void TCustomKyConnection::GetKeyFieldNames(const String& tableName, TStrings* list) {
  ReadNames(this, list, true, [&](TKyMetaData& md, TSQLInfo& info) {
    md.SetMetaDataKind(u"Constraints");
    md.GetRestrictions()->Add(u"SCOPE=LOCAL");
    md.GetRestrictions()->Add(u"Table_Name=" + tableName);
    md.SetFilterText(u"CONSTRAINT_TYPE = \"PRIMARY KEY\"");
    md.SetFiltered(true);
    md.Open();
    list->Clear();
    if (md.GetEof()) return;
    const String constraintName = md.FieldByName(u"CONSTRAINT_NAME")->GetAsString();
    md.SetMetaDataKind(u"ConstraintColumns");
    md.SetFilterText(u"CONSTRAINT_NAME = " + QuotedStr(constraintName));
    AddRows(md, list, [&] { return info.QuoteIfNeed(md.FieldByName(u"COLUMN_NAME")->GetAsString()); });
  });
}

// ---------------------------------------------------------------------------------------------
// Applying the cached updates of several datasets

void TCustomKyConnection::ApplyUpdates() {
  std::vector<TCustomKyDataSet*> dataSets;
  for (Integer i = 0; i < GetDataSetCount(); ++i)
    if (auto* dataSet = dynamic_cast<TCustomKyDataSet*>(GetDataSets(i))) dataSets.push_back(dataSet);
  ApplyUpdates(dataSets);
}

void TCustomKyConnection::ApplyUpdates(const std::vector<TCustomKyDataSet*>& dataSets) {
  // Everything is checked before a transaction starts.
  std::vector<TKyTransaction*> transactions;
  struct TApplied {
    TCustomKyDataSet* DataSet;
    std::size_t Transaction;  // index into transactions
    bool Cleared = false;
  };
  std::vector<TApplied> applied;
  for (TCustomKyDataSet* dataSet : dataSets) {
    if (dataSet->UsedConnection() != this) DatabaseErrorFmt(SUpdateWrongDB, {dataSet->GetName(), GetName()});
    if (!dataSet->GetActive() || !dataSet->GetCachedUpdates()) continue;
    TKyTransaction* transaction = dataSet->UsedUpdateTransaction();
    if (!transaction) DatabaseError(STransactionNotAssigned);
    auto found = std::find(transactions.begin(), transactions.end(), transaction);
    if (found == transactions.end()) found = transactions.insert(transactions.end(), transaction);
    applied.push_back({dataSet, static_cast<std::size_t>(found - transactions.begin())});
  }

  PushOperation(clConnectionApply, IsFailOverAllowed());
  auto pop = Finally([this] { PopOperation(); });
  std::vector<bool> started(transactions.size());
  std::vector<bool> committed(transactions.size());
  std::vector<bool> marked(transactions.size());
  // A dataset drops its applied changes only once a commit has made them durable: a failure
  // later on leaves them in the cache of every dataset whose transaction did not commit.
  auto clearCommitted = [&] {
    for (TApplied& entry : applied) {
      if (entry.Cleared || !committed[entry.Transaction]) continue;
      entry.Cleared = true;
      // A commit on a connection with several transactions may close the datasets reading
      // through it, and their caches with them.
      if (entry.DataSet->GetActive()) entry.DataSet->CommitUpdates();
    }
  };
  // Changes applied in a transaction whose work is gone (rolled back here, or lost with the
  // connection before a failover) are marked unapplied again, so that the next pass sends them.
  auto restoreApplied = [&](const std::vector<bool>& lost) {
    for (TApplied& entry : applied)
      if (!entry.Cleared && lost[entry.Transaction] && entry.DataSet->GetActive()) entry.DataSet->RestoreUpdates();
  };
  bool firstPass = true;
  for (;;) {
    try {
      for (std::size_t i = 0; i < transactions.size(); ++i) {
        const bool active = transactions[i]->GetActive();
        if (firstPass) started[i] = !active;
        if (!active) transactions[i]->StartTransaction();
        marked[i] = false;
        // In a transaction of the caller a savepoint marks where this call's work begins.
        if (!started[i]) {
          transactions[i]->Savepoint(ApplySavepoint);
          marked[i] = true;
        }
      }
      firstPass = false;
      for (TApplied& entry : applied) {
        if (entry.Cleared) continue;
        TCustomKyDataSet* dataSet = entry.DataSet;
        const bool autoCommit = dataSet->GetAutoCommit();
        dataSet->SetAutoCommit(false);
        auto restore = Finally([&] { dataSet->SetAutoCommit(autoCommit); });
        dataSet->ApplyUpdates();
      }
      if (FAutoCommit) {
        for (std::size_t i = 0; i < transactions.size(); ++i) {
          if (!ApplyUpdatesInTransaction() || started[i]) {
            transactions[i]->Commit();
          } else if (IsMultipleTransactionsSupported()) {
            transactions[i]->DoCommitRetaining();
          } else {
            continue;  // the caller's transaction: the caller commits
          }
          committed[i] = true;
        }
      }
      for (std::size_t i = 0; i < transactions.size(); ++i)
        if (marked[i] && !committed[i] && transactions[i]->GetActive()) transactions[i]->ReleaseSavepoint(ApplySavepoint);
      clearCommitted();
      return;
    } catch (const EFailOver&) {
      clearCommitted();
      std::vector<bool> lost(transactions.size());
      for (std::size_t i = 0; i < transactions.size(); ++i) lost[i] = !committed[i];
      restoreApplied(lost);
      RestoreAfterFailOver();
    } catch (...) {
      clearCommitted();
      // Only what this call did is undone: a transaction it started is rolled back, one of the
      // caller goes back to the savepoint and keeps its earlier work for the caller to end. A
      // transaction that ended with a lost connection took this call's work with it.
      std::vector<bool> rolledBack(transactions.size());
      for (std::size_t i = 0; i < transactions.size(); ++i) {
        if (committed[i]) continue;
        if (!transactions[i]->GetActive()) {
          rolledBack[i] = true;
          continue;
        }
        if (!started[i] && !marked[i]) continue;
        try {
          if (started[i])
            transactions[i]->Rollback();
          else
            transactions[i]->RollbackToSavepoint(ApplySavepoint);
          rolledBack[i] = true;
        } catch (const Exception&) {
          // the failure that brought us here is the one to report
        }
      }
      restoreApplied(rolledBack);
      throw;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Encrypting a table and the ping

void TCustomKyConnection::EncryptTable(const String& tableName, TNxEncryptor* encryptor, const String& fields) {
  std::unique_ptr<TCustomKyDataSet> dataSet(CreateDataSet(nullptr));
  TKyEncryption* encryption = dataSet->GetEncryption();
  encryption->SetEncryptor(encryptor);
  encryption->SetFields(fields);
  // The dialect of the dataset's engine command writes the name as one table name, quoted
  // where it needs it.
  dataSet->CheckIRecordSet();
  const String table = dataSet->GetSQLInfo()->NormalizeName(tableName, dataSet->GetOptions()->GetQuoteNames(), false);
  dataSet->GetSQL()->SetText(u"SELECT * FROM " + table);
  dataSet->Open();
  encryption->EncryptDataSet(true);
}

void TCustomKyConnection::Ping() {
  InternalConnect();
  auto done = Finally([this] { InternalDisconnect(); });
  FIConnection->Ping();
}
