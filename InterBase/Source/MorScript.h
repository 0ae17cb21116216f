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

#include <vector>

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

// The literal values of an INSERT statement, as the server reads them: NULL, TRUE and FALSE,
// whole numbers of 64 bits, exact numerics (their digits as a whole number and their places),
// floats (with an exponent, the nearest double), quoted texts (the doubled quotes undone) and
// hexadecimal binary strings x'..'.
enum TInsertLiteralKind : Byte { ilNull, ilBoolean, ilInteger, ilDecimal, ilFloat, ilText, ilBytes };

struct TInsertLiteral {
  TInsertLiteralKind Kind = ilNull;
  // ilBoolean: 0 or 1; ilInteger: the value; ilDecimal: the digits with their sign.
  Int64 Whole = 0;
  // ilDecimal: the places.
  Integer Scale = 0;
  Double Float = 0;
  // ilText: the text; ilDecimal: the literal as written.
  String Text;
  TBytes Bytes;
};

// One INSERT of the form a dump writes: "INSERT INTO name[(columns)] VALUES (" (its shape) and
// the literals of its values. Parse is false for any other text: another statement, a comment,
// an expression, a cast, an introducer, a typed literal, a number the server reads otherwise (a
// decimal of more digits than 64 bits hold, a float beyond the range it reads), or anything after
// the closing parenthesis.
struct TInsertStatement {
  String Shape;
  std::vector<TInsertLiteral> Values;
  static bool Parse(const String& sql, TInsertStatement& statement);
};

// Runs INSERT statements of one shape through one prepared TMorSQL, each statement's literals
// bound as parameters where the binding gives the column what the server reading the literal
// gives it (the column types are those the server describes for the parameters):
// - NULL to any column; TRUE and FALSE to BOOLEAN;
// - whole numbers (BIGINT) and exact numerics (BIGINT digits with the literal's own scale) to
//   the integer, NUMERIC, DECIMAL, FLOAT and DOUBLE PRECISION columns; floats (DOUBLE PRECISION)
//   to FLOAT and DOUBLE PRECISION; the server converts each as it converts the literal;
// - texts to CHAR and VARCHAR of the connection's character set (of ASCII characters only unless
//   that is UTF-8), and to DATE, TIME and TIMESTAMP when written as the dump writes them
//   (yyyy-mm-dd, hh:nn:ss with up to four decimals, or both): the server reads the text itself;
// - binary strings to CHAR and VARCHAR of OCTETS they fit.
// Anything else (a blob column, a Firebird 4 type, a text in another character set, a value too
// long for its column's binding) leaves the statement to run as its text.
class TMorInsertBinder {
public:
  explicit TMorInsertBinder(TKyScript* script) : FScript(script) {}
  ~TMorInsertBinder();
  // True when the statement ran bound; its rows affected in `rows`.
  bool Execute(const String& sql, Integer& rows);
  // Frees the prepared statement.
  void Forget();
  // The statements that ran bound.
  Integer GetBoundCount() const { return FBoundCount; }

private:
  struct TColumn {
    Integer SqlType, SubType, Scale, Length;
  };
  bool Prepare(TMorConnection* connection);
  bool CanBind(const TInsertLiteral& value, const TColumn& column) const;

  TKyScript* FScript;
  TMorSQL* FCommand = nullptr;  // owned
  String FShape;
  // Whether the shape cannot be bound (its preparation failed, or its parameters differ).
  bool FRefused = false;
  bool FUtf8 = false;
  Integer FCharsetId = 0;
  // Firebird 4 reads a long exact numeric literal through a wider type than 64 bits, whose
  // conversion to a floating column is not the scaled 64-bit one: such values run as text there.
  bool FDecimalsIntoFloats = true;
  std::vector<TColumn> FColumns;
  TInsertStatement FStatement;
  Integer FBoundCount = 0;
};

class TMorScript : public TKyScript {
  PL_CLASS(TMorScript, TKyScript)
  PL_PUBLISHED(TMorScript)
public:
  explicit TMorScript(TComponent* owner);
  ~TMorScript() override;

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
  // How many statements ran as a bound INSERT (BindInsertLiterals) since the script was made.
  Integer GetBoundInserts() const { return FInserts ? FInserts->GetBoundCount() : 0; }

protected:
  // To another TMorScript the explicitly assigned transaction first, then the core's part.
  void AssignTo(TPersistent* dest) override;
  // Through the insert binder (made on first use), unless Debug asks for each statement's text.
  bool BindInsert(const String& sql) override;

  bool FAutoDDL = true;
  TMorInsertBinder* FInserts = nullptr;  // owned
};
