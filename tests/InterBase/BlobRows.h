// Rows with one BLOB or ARRAY id for the value-object tests: a statement with one id parameter
// or one id column, run through plain client calls in the engine transaction.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MorClasses.h"

namespace blob_rows {

// A statement handle of the connection and a one-entry descriptor area, freed with the object.
class TOneColumnStatement {
public:
  explicit TOneColumnStatement(TGDSConnection& connection) : GDS(*connection.GetGDS()), Area(XSQLDA_LENGTH(1)) {
    GDS.CheckStatus(GDS.isc_dsql_alloc_statement2(Status, connection.GetDatabaseHandleCell(), &Handle), Status);
    Get()->version = SQLDA_VERSION1;
    Get()->sqln = 1;
  }
  ~TOneColumnStatement() {
    ISC_STATUS_ARRAY ignored{};
    GDS.isc_dsql_free_statement(ignored, &Handle, DSQL_drop);
  }
  TOneColumnStatement(const TOneColumnStatement&) = delete;
  TOneColumnStatement& operator=(const TOneColumnStatement&) = delete;

  XSQLDA* Get() { return reinterpret_cast<XSQLDA*>(Area.data()); }
  // Raises the client's error of a failed call.
  void Check(ISC_STATUS result) {
    if (result != 0) throw GDS.CreateMorError(Status);
  }

  TGDS& GDS;
  ISC_STATUS_ARRAY Status{};
  isc_stmt_handle Handle = 0;
  std::vector<char> Area;
};

// Runs `sql` with its one "?" bound to the id (a BLOB or ARRAY column of that SQL type), or
// without parameters when `id` is nullptr.
inline void ExecuteWithId(TGDSConnection& connection, TGDSTransaction& transaction, const std::string& sql,
                          const ISC_QUAD* id, short sqlType = SQL_BLOB) {
  TOneColumnStatement statement(connection);
  XSQLDA* in = statement.Get();
  ISC_QUAD value{};
  short nullFlag = 0;
  if (id != nullptr) {
    value = *id;
    in->sqld = 1;
    in->sqlvar[0].sqltype = static_cast<short>(sqlType + 1);
    in->sqlvar[0].sqllen = sizeof(ISC_QUAD);
    in->sqlvar[0].sqldata = reinterpret_cast<char*>(&value);
    in->sqlvar[0].sqlind = &nullFlag;
  }
  TGDS& gds = statement.GDS;
  statement.Check(gds.isc_dsql_prepare(statement.Status, transaction.GetTransactionHandleCell(), &statement.Handle, 0,
                                       sql.c_str(), SQL_DIALECT_V6, nullptr));
  statement.Check(gds.isc_dsql_execute(statement.Status, transaction.GetTransactionHandleCell(), &statement.Handle,
                                       SQLDA_VERSION1, id != nullptr ? in : nullptr));
}

// The id in the one column of the first row of `sql`; a null column gives a zero id.
inline ISC_QUAD SelectId(TGDSConnection& connection, TGDSTransaction& transaction, const std::string& sql) {
  TOneColumnStatement statement(connection);
  XSQLDA* out = statement.Get();
  ISC_QUAD value{};
  short nullFlag = 0;
  TGDS& gds = statement.GDS;
  statement.Check(gds.isc_dsql_prepare(statement.Status, transaction.GetTransactionHandleCell(), &statement.Handle, 0,
                                       sql.c_str(), SQL_DIALECT_V6, out));
  out->sqlvar[0].sqldata = reinterpret_cast<char*>(&value);
  out->sqlvar[0].sqlind = &nullFlag;
  statement.Check(gds.isc_dsql_execute(statement.Status, transaction.GetTransactionHandleCell(), &statement.Handle,
                                       SQLDA_VERSION1, nullptr));
  statement.Check(gds.isc_dsql_fetch(statement.Status, &statement.Handle, SQLDA_VERSION1, out));
  if (nullFlag != 0) value = ISC_QUAD{};
  return value;
}

inline Int64 IdValue(const ISC_QUAD& id) {
  Int64 value;
  std::memcpy(&value, &id, sizeof value);
  return value;
}

}  // namespace blob_rows
