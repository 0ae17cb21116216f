// The SQL generator of the InterBase/Firebird edition: the core's write-back statements with what
// the dialect needs. On Firebird 2 and later an INSERT takes its key from the key generator
// ("NEXT VALUE FOR") and returns it, the identity field and the refreshed fields through
// RETURNING into output parameters named "RET_" + the field name; a row lock is
// "SELECT NULL ... FOR UPDATE WITH LOCK" on Firebird 1.5 and later and a dummy UPDATE of the first
// data field elsewhere; the record count wraps the query in a derived table on Firebird 2 and
// later; the zero-row metadata query uses FIRST 0 (Firebird) or ROWS 0 (InterBase); refresh
// aliases are "MOR$" + the field's position.
//
// Text: every line break the generator writes is a single carriage return (code 13).
//
// Names: table and generator names go through the dialect's rules (NormalizeStrValue): in
// dialect 3 the edition's identifier rules quote a name that needs it, so it stays one
// identifier; dialects 1 and 2 have no quoted identifiers, so a name there is trimmed and
// upper-cased and must then be a plain identifier, else EDatabaseError "SInvalidDialectName".
// The order list of GenerateTableSQL and the list of GenerateSelectValues are trusted SQL of the
// application, spliced in as they are; never pass user input in them.
//
// Server facts (Firebird or InterBase, major and minor version) come from the engine connection
// of the generator's command while it is attached; without one the InterBase branch is taken.
//
// Threads: a generator belongs to one dataset and runs on its thread.
#pragma once

#include "KySQLGenerator.h"

// When a key field takes its value from the key generator: as the record is inserted (the value
// is fetched at once), or as it is posted.
enum TGeneratorMode : Byte { gmInsert, gmPost };

// What the generator knows of the server it writes for.
struct TMorServerFacts {
  bool Firebird = false;
  Integer Major = 0;
  Integer Minor = 0;

  // Firebird 1.5 and later: row locks with WITH LOCK.
  bool FirebirdFrom15() const { return Firebird && (Major > 1 || (Major == 1 && Minor > 4)); }
  // Firebird 2 and later: RETURNING, NEXT VALUE FOR and derived tables.
  bool FirebirdFrom2() const { return Firebird && Major >= 2; }
};

class TCustomMorSQLGenerator : public TKySQLGenerator {
  PL_CLASS(TCustomMorSQLGenerator, TKySQLGenerator)
public:
  explicit TCustomMorSQLGenerator(TSQLGeneratorServiceClass serviceClass);

  // "SELECT * FROM " the normalised table, a line break, then "ORDER BY " and the list with
  // every ";" written as "," when the list is not blank, then a final line break.
  String GenerateTableSQL(const String& tableName, const String& orderFields) override;
  // The count of the service's final (or base) statement; empty when it has no SELECT ... FROM.
  String GenerateRecCountSQL(bool useBaseSQL) override;
  // "SELECT " + the list + " FROM RDB$DATABASE".
  String GenerateSelectValues(const String& valuesList) override;
  // The record set's original statement asking for no rows (FIRST 0 or ROWS 0).
  String GenerateSmartFetchMetaInfoSQL() override;
  // The keys of the rows the statement selects: its FIRST and SKIP limits stay.
  String GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& prefetchedFields) override;
  // The rows of a window by key: the limits of the statement (FIRST, SKIP, ROWS) go, since they
  // chose the rows the keys came from and would cut the window; a limit given by a parameter
  // stays.
  void PrepareSmartFetchDataByKeySQL(const String& sql, TSmartFetchInfo* smartFetchInfo) override;

  using TKySQLGenerator::FieldModified;
  // An array field counts as modified when its value object says so.
  bool FieldModified(TNxFieldDesc* field) override;
  // "MOR$" + name; DecodeFieldIndex is its inverse.
  String GenerateIndexName(const String& name) override;
  Integer DecodeFieldIndex(const String& fieldName) override;
  void GenerateInsertSQL(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields, bool modifiedFieldsOnly,
                         Integer index) override;
  void GenerateLockSQL(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields, Integer index) override;

  // A table or generator name as the connection's SQL dialect writes it (dialect 1 without a
  // connection).
  String NormalizeStrValue(const String& value) const;
  // The server of the engine connection; all false and 0 without an attached one.
  virtual TMorServerFacts ServerFacts() const;

  TGeneratorMode GetGeneratorMode() const { return FGeneratorMode; }
  void SetGeneratorMode(TGeneratorMode value) { FGeneratorMode = value; }
  Integer GetGeneratorStep() const { return FGeneratorStep; }
  void SetGeneratorStep(Integer value) { FGeneratorStep = value; }

protected:
  // The condition fields of a lock: the key fields in design mode, else the data fields, then
  // every read-only key field.
  void GenerateLockConditions(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields);
  // Whether the statement keeps its ORDER BY: a PLAN clause names an ORDER item.
  bool PlanNamesOrder(const String& sql) const;

  TGeneratorMode FGeneratorMode = gmPost;
  Integer FGeneratorStep = 1;
};
