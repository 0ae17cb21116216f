// The edition's generator: names, server facts, INSERT with RETURNING and the row lock.
#include "MorSQLGenerator.h"

#include <vector>

#include "MorClasses.h"
#include "MorConsts.h"
#include "MorProps.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

// A plain pointer, so one operand of each + beside it must already be a String; that is why
// literals next to it are wrapped in String(...).
constexpr const char16_t* kBreak = u"\r";

}  // namespace

TCustomMorSQLGenerator::TCustomMorSQLGenerator(TSQLGeneratorServiceClass serviceClass)
    : TKySQLGenerator(serviceClass) {}

// ---- Names and server facts ----

String TCustomMorSQLGenerator::NormalizeStrValue(const String& value) const {
  Integer dialect = 1;
  if (TNxConnection* connection = GetIConnection()) {
    Variant prop;
    connection->GetProp(piSQLDialect, prop);
    dialect = prop.AsInteger();
  }
  if (dialect == 3) return MorSQLInfo->NormalizeName(value, GetQuoteNames(), false);
  // Dialects 1 and 2 know no quoted identifiers: only a plain name can be written.
  const String name = UpperCase(Trim(value));
  // In dialects 1 and 2 " emp " becomes EMP, while a blank name or one that would need quotes
  // raises. The message shows the name as it was passed in, before trimming and upper-casing.
  if (name.empty() || MorSQLInfo->QuotesNeeded(name)) FService->RaiseError(Format(SInvalidDialectName, {value, dialect}));
  return name;
}

TMorServerFacts TCustomMorSQLGenerator::ServerFacts() const {
  TMorServerFacts facts;
  // The cast gives null both for a missing connection and for one of another class, so either case
  // returns the default facts. Callers then take their non-Firebird branch.
  auto* connection = dynamic_cast<TGDSConnection*>(GetIConnection());
  if (!connection || !connection->GetConnected()) return facts;
  facts.Firebird = connection->IsFBServer();
  facts.Major = connection->GetMajorServerVersion();
  facts.Minor = connection->GetMinorServerVersion();
  return facts;
}

String TCustomMorSQLGenerator::GenerateIndexName(const String& name) { return u"MOR$" + name; }

// Returns -1 for anything that is not the prefix and a number: "MOR$12" gives 12, while "MOR$",
// "MOR$AB" and "mor$12" give -1, as the prefix is compared by case.
Integer TCustomMorSQLGenerator::DecodeFieldIndex(const String& fieldName) {
  if (fieldName.size() <= 4 || fieldName.substr(0, 4) != u"MOR$") return -1;
  return StrToIntDef(fieldName.substr(4), -1);
}

bool TCustomMorSQLGenerator::FieldModified(TNxFieldDesc* field) {
  // An array can change inside its value object, so that object is asked first. A field without
  // such an object falls through to the core's test.
  if (field->GetDataType() == dtArray)
    if (auto* array = dynamic_cast<TCustomMorArray*>(FService->GetFieldObject(field))) return array->GetModified();
  return TKySQLGenerator::FieldModified(field);
}

// ---- Simple statements ----

String TCustomMorSQLGenerator::GenerateTableSQL(const String& tableName, const String& orderFields) {
  String result = u"SELECT * FROM " + NormalizeStrValue(tableName) + kBreak;
  if (!Trim(orderFields).empty()) {
    String list = orderFields;
    // Works on a copy and replaces each semicolon wherever it stands, even inside a quoted name:
    // "A;B DESC" becomes "A,B DESC".
    for (Char& ch : list)
      if (ch == u';') ch = u',';
    result += u"ORDER BY " + list;
  }
  return result + kBreak;
}

String TCustomMorSQLGenerator::GenerateSelectValues(const String& valuesList) {
  // RDB$DATABASE is the system table with exactly one row, so the expressions are evaluated once
  // and come back as one row.
  return u"SELECT " + valuesList + u" FROM RDB$DATABASE";
}

// ---- INSERT ----

void TCustomMorSQLGenerator::GenerateInsertSQL(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                               bool modifiedFieldsOnly, Integer index) {
  TNxCommand* updateCommand = FService->GetUpdateCommand();
  // The command may still carry qtSelect from an earlier INSERT with RETURNING. It is reset first,
  // because not every path below sets the type again.
  if (updateCommand) updateCommand->SetProp(piParsedSQLType, Integer(qtUnparsed));
  TNxFieldDesc* identity = FIRecordSet ? FIRecordSet->GetIdentityField() : nullptr;
  const bool useGenerator = FIRecordSet && FIRecordSet->GetKeyGeneratorField() && FGeneratorMode == gmPost;
  // The statement is built here only when the server must hand something back: an identity,
  // refreshed fields or a generated key. Otherwise the core's INSERT is enough.
  if (ServerFacts().FirebirdFrom2() && (identity || FDMLRefresh || useGenerator)) {
    // Only the first key field can take the generator's value. It is matched by pointer while
    // walking the data fields, so a key that is not among them gets no value here.
    TNxFieldDesc* firstKey = fields.KeyFieldDescs.empty() ? nullptr : fields.KeyFieldDescs.front();
    for (TNxFieldDesc* field : fields.DataFieldDescs) {
      // This test comes before the modifiedFieldsOnly one, so a null key still enters the
      // statement. A key that already has a value takes the other branch and is sent as it is.
      if (useGenerator && field == firstKey && FieldIsNull(field, false)) {
        // Column list and value list grow in step; a separator or item added to one alone would
        // pair values with the wrong columns.
        if (FFldSB->GetLength() > 0) {
          FFldSB->Append(u", ");
          FFldParamSB->Append(u", ");
        }
        FFldSB->Append(GetActualFieldName(field, false));
        FFldParamSB->Append(u"NEXT VALUE FOR " + NormalizeStrValue(FKeySequence));
      } else if (!modifiedFieldsOnly || !FieldIsNull(field, false)) {
        AddFieldToInsertSQL(paramsInfo, field, index);
      }
    }
    if (FFldSB->GetLength() > 0) {
      // Example: table T, null key ID, NAME filled, sequence G, no refresh and no identity. The
      // pieces read INSERT INTO T (ID, NAME) VALUES (NEXT VALUE FOR G, the parameter of NAME)
      // RETURNING ID.
      FHeaderSB->Append(u"INSERT INTO " + TableName() + kBreak + u"  (");
      FMiddleSB->Append(String(u")") + kBreak + u"VALUES" + kBreak + u"  (");
      FFooterSB->Append(u")");

      std::vector<TNxFieldDesc*> returned;
      for (TNxFieldDesc* field : fields.DataFieldDescs) {
        const Word type = field->GetDataType();
        // Blob and memo fields are not refreshed through RETURNING.
        const bool refreshed = FDMLRefresh && type != dtBlob && type != dtMemo && type != dtWideMemo;
        if (refreshed || (useGenerator && field == firstKey)) returned.push_back(field);
      }
      if (identity) returned.push_back(identity);
      String list;
      for (TNxFieldDesc* field : returned) {
        if (!list.empty()) list += u", ";
        list += GetActualFieldName(field, false);
        // One output parameter is added per returned column, in the order of the RETURNING list;
        // keep both in the same loop so that they stay matched.
        auto* item = static_cast<TKyParamInfo*>(paramsInfo->Add());
        item->FieldDesc = field;
        item->Old = false;
        item->ParamName = QuoteName(u"RET_" + field->GetName());
        item->ParamType = pdOutput;
      }
      if (!list.empty()) {
        FFooterSB->Append(kBreak + String(u"RETURNING ") + kBreak + u"  " + list);
        // With RETURNING the INSERT yields a row, so the command is told to treat it as a select.
        if (updateCommand) updateCommand->SetProp(piParsedSQLType, Integer(qtSelect));
      }
    }
  } else {
    TKySQLGenerator::GenerateInsertSQL(paramsInfo, fields, modifiedFieldsOnly, index);
  }
  // Both branches meet here. An empty column list means that no field qualified, for example a new
  // record whose fields are all null with modifiedFieldsOnly set.
  if (FFldSB->GetLength() > 0) return;
  // Nothing to insert from: every data field, without a returned row.
  Clear();
  // The parameter list is emptied along with the text, since the second run below adds its own
  // entries.
  paramsInfo->Clear();
  if (updateCommand) updateCommand->SetProp(piParsedSQLType, Integer(qtUnparsed));
  TKySQLGenerator::GenerateInsertSQL(paramsInfo, fields, false, index);
}

// ---- Row lock ----

void TCustomMorSQLGenerator::GenerateLockConditions(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields) {
  TKeyAndDataFields conditions;
  // The fields to compare travel in the key list of a local copy, so the caller's lists stay
  // unchanged.
  conditions.KeyFieldDescs = FDesignMode ? fields.KeyFieldDescs : fields.DataFieldDescs;
  for (TNxFieldDesc* key : fields.KeyFieldDescs)
    if (key->GetReadOnly()) conditions.KeyFieldDescs.push_back(key);
  conditions.DataFieldDescs = fields.DataFieldDescs;
  GenerateConditions(paramsInfo, FCondSB, _stUpdate, conditions, -1);
}

void TCustomMorSQLGenerator::GenerateLockSQL(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                             Integer index) {
  if (ServerFacts().FirebirdFrom15()) {
    // The row is selected only to be locked, so NULL stands in for its columns.
    FHeaderSB->Append(u"SELECT NULL FROM " + TableName() + kBreak + u"WHERE" + kBreak);
    GenerateLockConditions(paramsInfo, fields);
    FFooterSB->Append(kBreak + String(u"FOR UPDATE WITH LOCK"));
    return;
  }
  // A dummy update that writes the first data field's own value locks the row.
  if (fields.DataFieldDescs.size() < 2) return;
  // At least two data fields exist from here on, so front() is valid. With fewer, the method has
  // already returned without writing a statement or adding a parameter.
  TNxFieldDesc* first = fields.DataFieldDescs.front();
  FHeaderSB->Append(u"UPDATE " + TableName() + kBreak + u"SET" + kBreak + u"  ");
  FFldSB->Append(GetActualFieldName(first, false) + u" = ");
  // AddParam writes into the same builder, right after the "=" appended above, so these two calls
  // must keep their order.
  AddParam(paramsInfo, FFldSB, first, _stLock, pdUnknown, index, false, true);
  FMiddleSB->Append(kBreak + String(u"WHERE") + kBreak + u"  ");
  GenerateLockConditions(paramsInfo, fields);
}
