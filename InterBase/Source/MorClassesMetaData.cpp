// The edition's metadata reader: the catalogue queries of each kind, their conditions from the
// restrictions and the conversion of their rows into the kinds' result layouts.
#include <algorithm>

#include "MorClasses.h"
#include "MorProps.h"
#include "PlStrUtils.h"

namespace {

using TLayout = std::vector<TNxMetaData::TColumnSpec>;

// The length 0 goes with a column that exists to fill a place in a kind's layout: the Copy methods
// give it no value, but it still counts in their column numbers.
TNxMetaData::TColumnSpec Empty(const char16_t* name) { return {name, dtString, 0}; }
TNxMetaData::TColumnSpec Name(const char16_t* name) { return {name, dtString, 100}; }
TNxMetaData::TColumnSpec Str(const char16_t* name, Integer length) { return {name, dtString, length}; }
TNxMetaData::TColumnSpec Int(const char16_t* name) { return {name, dtInt32, 0}; }
TNxMetaData::TColumnSpec Memo(const char16_t* name) { return {name, dtMemo, 0}; }

// The value of a restriction line, blanks around it removed.
String Restriction(TStrings* restrictions, const char16_t* name) {
  // A null list gives the empty string rather than failing, so a kind can be read without
  // restrictions.
  return restrictions ? Trim(restrictions->GetValues(name)) : String();
}

// Puts AND between conditions but no parentheses. A text with an OR at its top level must be
// parenthesised by the caller before it is joined, as GetTables does.
void AppendCondition(String& where, const String& condition) {
  if (!where.empty()) where += u" AND ";
  where += condition;
}

// In all these queries "%s" is the place where OpenQuery puts the WHERE clause, ahead of ORDER BY.
// The Copy methods address the selected columns by number, so adding or moving one means changing
// the numbers there too. RDB$VIEW_BLR is null for a table and filled for a view.
const String TablesQuery =
    u"SELECT RDB$RELATION_NAME, RDB$VIEW_BLR, RDB$SYSTEM_FLAG, RDB$DESCRIPTION FROM RDB$RELATIONS %s "
    u"ORDER BY RDB$RELATION_NAME";
// A column's own default and description win over those of its domain in RDB$FIELDS; the CASE
// expressions fall back to the domain when the column has none.
const String ColumnsQuery =
    u"SELECT RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME, RF.RDB$FIELD_POSITION, F.RDB$FIELD_TYPE, "
    u"F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_LENGTH, F.RDB$FIELD_PRECISION, F.RDB$FIELD_SCALE, RF.RDB$NULL_FLAG, "
    u"CASE WHEN RF.RDB$DEFAULT_SOURCE IS NOT NULL THEN RF.RDB$DEFAULT_SOURCE ELSE F.RDB$DEFAULT_SOURCE END, "
    u"CASE WHEN RF.RDB$DESCRIPTION IS NOT NULL THEN RF.RDB$DESCRIPTION ELSE F.RDB$DESCRIPTION END "
    u"FROM RDB$RELATION_FIELDS RF INNER JOIN RDB$FIELDS F ON (RF.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME) %s "
    u"ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION";
// For servers with packages. The package name comes first, so the other columns sit one place
// further on than in ProceduresQuery; CopyProceduresData allows for that with its offset.
const String PackageProceduresQuery =
    u"SELECT RDB$PACKAGE_NAME, RDB$PROCEDURE_NAME, RDB$PROCEDURE_INPUTS, RDB$PROCEDURE_OUTPUTS FROM RDB$PROCEDURES "
    u"%s ORDER BY RDB$PROCEDURE_NAME";
const String ProceduresQuery =
    u"SELECT RDB$PROCEDURE_NAME, RDB$PROCEDURE_INPUTS, RDB$PROCEDURE_OUTPUTS FROM RDB$PROCEDURES %s "
    u"ORDER BY RDB$PROCEDURE_NAME";
// Lacks its SELECT keyword: GetProcedureParameters puts it in front, with or without the package
// column. Sorting by parameter type before number lists a procedure's inputs (type 0) ahead of its
// outputs.
const String ProcedureParametersColumns =
    u"P.RDB$PROCEDURE_NAME, P.RDB$PARAMETER_NAME, P.RDB$PARAMETER_NUMBER, P.RDB$PARAMETER_TYPE, F.RDB$FIELD_TYPE, "
    u"F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_LENGTH, F.RDB$FIELD_PRECISION, F.RDB$FIELD_SCALE FROM "
    u"RDB$PROCEDURE_PARAMETERS P INNER JOIN RDB$FIELDS F ON (P.RDB$FIELD_SOURCE = F.RDB$FIELD_NAME) %s "
    u"ORDER BY P.RDB$PROCEDURE_NAME, P.RDB$PARAMETER_TYPE, P.RDB$PARAMETER_NUMBER";
const String IndexesQuery =
    u"SELECT RDB$RELATION_NAME, RDB$INDEX_NAME, RDB$UNIQUE_FLAG, RDB$INDEX_TYPE FROM RDB$INDICES %s "
    u"ORDER BY RDB$RELATION_NAME, RDB$INDEX_NAME";
// The sort order belongs to the whole index, so each of its column rows repeats the RDB$INDEX_TYPE
// of the index.
const String IndexColumnsQuery =
    u"SELECT I.RDB$RELATION_NAME TABLE_NAME, I.RDB$INDEX_NAME INDEX_NAME, S.RDB$FIELD_NAME COLUMN_NAME, "
    u"S.RDB$FIELD_POSITION COLUMN_POSITION, I.RDB$INDEX_TYPE FROM RDB$INDICES I INNER JOIN RDB$INDEX_SEGMENTS S "
    u"ON (I.RDB$INDEX_NAME = S.RDB$INDEX_NAME) %s ORDER BY S.RDB$INDEX_NAME, S.RDB$FIELD_POSITION";
const String ConstraintsQuery =
    u"SELECT RDB$RELATION_NAME, RDB$CONSTRAINT_NAME, RDB$CONSTRAINT_TYPE, RDB$INDEX_NAME FROM "
    u"RDB$RELATION_CONSTRAINTS %s ORDER BY RDB$RELATION_NAME, RDB$CONSTRAINT_NAME";
// Constraints are joined through their index, so those without one, such as CHECK and NOT NULL,
// give no rows. The catalogue counts segments from 0, and the + 1 makes the first column's
// position 1.
const String ConstraintColumnsQuery =
    u"SELECT I.RDB$RELATION_NAME, RC.RDB$CONSTRAINT_NAME, S.RDB$FIELD_NAME AS COLUMN_NAME, "
    u"(S.RDB$FIELD_POSITION + 1) AS COLUMN_POSITION FROM RDB$INDEX_SEGMENTS S INNER JOIN RDB$INDICES I ON "
    u"I.RDB$INDEX_NAME = S.RDB$INDEX_NAME INNER JOIN RDB$RELATION_CONSTRAINTS RC ON "
    u"RC.RDB$INDEX_NAME = S.RDB$INDEX_NAME %s ORDER BY S.RDB$FIELD_POSITION ";
// This query and GeneratorsQuery are not copied into a layout, so their aliases are the column
// names the caller sees.
const String RolesQuery = u"SELECT RDB$ROLE_NAME ROLE_NAME FROM RDB$ROLES %s ORDER BY RDB$ROLE_NAME";
const String GeneratorsQuery =
    u"SELECT RDB$GENERATOR_NAME GENERATOR_NAME FROM RDB$GENERATORS %s ORDER BY RDB$GENERATOR_NAME";

// The RDB$CONSTRAINT_TYPE codes of the known constraint types, in the order ParseTypes names
// them; a check constraint is "CHECK" on Firebird and "PCHECK" on InterBase.
const char16_t* const ConstraintTypeCodes[] = {u"'PCHECK', 'CHECK', 'NOT NULL'", u"'PRIMARY KEY'", u"'UNIQUE'",
                                               u"'FOREIGN KEY'"};

// The reverse of ConstraintTypeCodes: the three codes grouped there as checks come back as
// "CHECK". The two must stay in step, or a row found by a CONSTRAINT_TYPE restriction would be
// shown under another type. The comparison is exact, so the code must come without trailing
// blanks.
String ConstraintTypeName(const String& code) {
  if (code == u"PRIMARY KEY" || code == u"FOREIGN KEY" || code == u"UNIQUE") return code;
  if (code == u"PCHECK" || code == u"CHECK" || code == u"NOT NULL") return u"CHECK";
  return u"UNKNOWN";
}

}  // namespace

// ---- Reader and kinds ----

TNxRecordSet* TGDSMetaData::CreateRecordSet() {
  auto* recordSet = new TGDSRecordSet;
  recordSet->SetProp(piAutoClose, true);
  recordSet->SetProp(piExtendedFieldsInfo, false);
  // Descriptions and default texts are blobs, read while the rows are copied.
  recordSet->SetProp(piDeferredBlobRead, true);
  // Catalogue names can be fixed-width CHAR columns padded with blanks; trimming keeps the padding
  // out of the results.
  recordSet->SetTrimFixedChar(true);
  return recordSet;
}

// Handles the one kind the base class is not asked for here. Kinds are compared in lower case,
// although the kinds list shows them capitalised.
TData* TGDSMetaData::InternalGetMetaData(const String& kind, TStrings* restrictions) {
  if (kind == u"generators") return GetGenerators(restrictions);
  return TNxMetaData::InternalGetMetaData(kind, restrictions);
}

void TGDSMetaData::InternalGetMetaDataKindsList(TStringList* list) {
  TNxMetaData::InternalGetMetaDataKindsList(list);
  list->Add(u"Roles");
  list->Add(u"Generators");
  // Sorted again because the two names were added behind those of the base class.
  list->Sort();
}

// The names offered here are those that GetRoles and GetGenerators look up, so a renamed
// restriction has to change in both places.
void TGDSMetaData::InternalGetRestrictionsList(TStrings* list, const String& kind) {
  list->Clear();
  if (kind == u"roles") {
    list->Add(u"ROLE_NAME");
  } else if (kind == u"generators") {
    list->Add(u"GENERATOR_NAME");
  } else {
    TNxMetaData::InternalGetRestrictionsList(list, kind);
  }
}

// ---- Running and copying ----

bool TGDSMetaData::HasPackages() {
  // Packages exist from Firebird 3 on. The answer decides the query, the layout and the column
  // numbers of procedures and their parameters, which each ask for it separately and must get the
  // same one. Without a connection of this edition it is false.
  auto* connection = dynamic_cast<TGDSConnection*>(GetRecordSet()->GetCommand()->GetConnection());
  return connection && connection->IsFBServer() && connection->GetMajorServerVersion() >= 3;
}

// Splices the condition into the first "%s" and opens the reader's shared record set. With where
// "A = 1" the place becomes "WHERE A = 1"; with an empty one it becomes nothing, and the query
// reads the whole catalogue table.
TNxRecordSet* TGDSMetaData::OpenQuery(const String& format, const String& where) {
  const std::size_t at = format.find(u"%s");
  PL_ASSERT_MSG(at != String::npos, "a catalogue query has its place for the condition");
  const String condition = where.empty() ? String() : u"WHERE " + where;
  TNxRecordSet* recordSet = GetRecordSet();
  // The + 2 skips the two characters of "%s".
  recordSet->SetSQL(String(format.substr(0, at)) + condition + String(format.substr(at + 2)));
  recordSet->Open();
  return recordSet;
}

// Runs one catalogue kind from query to result: the copy method builds the layout and takes over
// the rows, so it must run while the record set is still open. The returned data is the reader's
// own FMemData, which the next kind read this way fills anew.
TData* TGDSMetaData::ReadKind(const String& format, const String& where, void (TGDSMetaData::*copy)()) {
  TNxRecordSet* recordSet = OpenQuery(format, where);
  (this->*copy)();
  recordSet->Close();
  return FMemData;
}

// Copies source column from[i] to result column to[i], both counted from 1, then lets derive set
// the columns that need a conversion. The layout must have been created before the call, because
// the result is opened and its buffer allocated here.
template <class F>
void TGDSMetaData::CopyRows(const std::vector<Integer>& from, const std::vector<Integer>& to, F derive) {
  FMemData->Open();
  FMemDataHelper->AllocBuffer();
  TDataHelper* source = GetRecordSetHelper();
  source->AllocBuffer();
  while (source->NextRecord()) {
    FMemDataHelper->InitRecord();
    CopyRecord(from, to);
    // Runs while the source still stands on the row and before the new record is appended, so
    // derive can read the one and write the other.
    derive();
    FMemDataHelper->AppendRecord();
  }
  // Leaves the result at its first row for the caller, not at the last one appended.
  FMemData->SetToBegin();
}

bool TGDSMetaData::SourceIsNull(Integer fieldNo) {
  TDataHelper* source = GetRecordSetHelper();
  TData* data = source->GetData();
  // Column numbers count from 1 as in the queries, but the field list counts from 0.
  return data->GetNull(data->GetFields()->GetItems(fieldNo - 1), source->GetRecBuf());
}

// Flags and counts in the catalogue may be null; the caller chooses the number that stands for
// that.
Integer TGDSMetaData::SourceInteger(Integer fieldNo, Integer nullValue) {
  return SourceIsNull(fieldNo) ? nullValue : GetRecordSetHelper()->GetFieldValue(fieldNo).AsInteger();
}

// ---- Tables ----

void TGDSMetaData::CreateTablesFields() {
  CreateLayout({Empty(u"TABLE_CATALOG"), Empty(u"TABLE_SCHEMA"), Name(u"TABLE_NAME"), Str(u"TABLE_TYPE", 20),
                Memo(u"DESCRIPTION")});
}

TData* TGDSMetaData::GetTables(TStrings* restrictions) {
  String tableTypes = Restriction(restrictions, u"TABLE_TYPE");
  // A LOCAL scope counts as asking for tables and views, which leaves the system tables out. An
  // explicit TABLE_TYPE takes precedence over it.
  if (tableTypes.empty() && UpperCase(Restriction(restrictions, u"SCOPE")) == u"LOCAL") tableTypes = u"TABLE, VIEW";
  String where;
  AddWhere(where, u"RDB$RELATION_NAME", Restriction(restrictions, u"TABLE_NAME"), false);
  if (!tableTypes.empty()) {
    // Each type not named excludes its rows. "TABLE" alone gives RDB$VIEW_BLR IS NULL AND
    // RDB$SYSTEM_FLAG = 0. "SYSTEM TABLE" alone gives two contradicting view conditions, so the
    // part before OR matches nothing and RDB$SYSTEM_FLAG <> 0 picks the rows.
    const std::vector<bool> named = ParseTypes(tableTypes, {u"TABLE", u"VIEW", u"SYSTEM TABLE"});
    String types;
    if (!named[0]) types = u"NOT (RDB$VIEW_BLR IS NULL)";
    if (!named[1]) AppendCondition(types, u"RDB$VIEW_BLR IS NULL");
    AppendCondition(types, u"RDB$SYSTEM_FLAG = 0");
    if (named[2]) types += u" OR RDB$SYSTEM_FLAG <> 0";
    where = where.empty() ? types : where + u" AND (" + types + u")";
  }
  return ReadKind(TablesQuery, where, &TGDSMetaData::CopyTablesData);
}

void TGDSMetaData::CopyTablesData() {
  CreateTablesFields();
  CopyRows({1, 4}, {3, 5}, [this] {
    // The system flag is tested first, so a system view is reported as "SYSTEM TABLE", not "VIEW".
    const char16_t* type = SourceInteger(3, 0) == 1 ? u"SYSTEM TABLE" : SourceIsNull(2) ? u"TABLE" : u"VIEW";
    FMemDataHelper->SetFieldValue(4, String(type));
  });
}

// ---- Columns ----

void TGDSMetaData::CreateColumnsFields() {
  CreateLayout({Empty(u"TABLE_CATALOG"), Empty(u"TABLE_SCHEMA"), Name(u"TABLE_NAME"), Name(u"COLUMN_NAME"),
                Int(u"POSITION"), Int(u"DATA_TYPE"), Int(u"DATA_SUBTYPE"), Int(u"DATA_LENGTH"), Int(u"DATA_PRECISION"),
                Int(u"DATA_SCALE"), Int(u"NULLABLE"), Memo(u"DEFAULT_VALUE"), Memo(u"DESCRIPTION")});
}

TData* TGDSMetaData::GetColumns(TStrings* restrictions) {
  String where;
  AddWhere(where, u"RF.RDB$RELATION_NAME", Restriction(restrictions, u"TABLE_NAME"), false);
  AddWhere(where, u"RF.RDB$FIELD_NAME", Restriction(restrictions, u"COLUMN_NAME"), false);
  return ReadKind(ColumnsQuery, where, &TGDSMetaData::CopyColumnsData);
}

void TGDSMetaData::CopyColumnsData() {
  CreateColumnsFields();
  // Source column 9, the null flag, is left out of the lists because its sense is turned round: a
  // null flag means the column takes nulls, so NULLABLE becomes 1. Types, lengths and scales are
  // copied as the catalogue's own numbers.
  CopyRows({1, 2, 3, 4, 5, 6, 7, 8, 10, 11}, {3, 4, 5, 6, 7, 8, 9, 10, 12, 13},
           [this] { FMemDataHelper->SetFieldValue(11, SourceIsNull(9) ? 1 : 0); });
}

// ---- Procedures and their parameters ----

void TGDSMetaData::CreateProceduresFields() {
  TLayout layout{Empty(u"PROCEDURE_CATALOG"), Empty(u"PROCEDURE_SCHEMA")};
  // Stands between schema and name, which moves the columns after it up by one.
  if (HasPackages()) layout.push_back(Name(u"PROCEDURE_PACKAGE"));
  layout.insert(layout.end(), {Name(u"PROCEDURE_NAME"), Empty(u"PROCEDURE_TYPE"), Int(u"IN_PARAMETERS"),
                               Int(u"OUT_PARAMETERS")});
  CreateLayout(layout);
}

TData* TGDSMetaData::GetProcedures(TStrings* restrictions) {
  String where;
  AddWhere(where, u"RDB$PROCEDURE_NAME", Restriction(restrictions, u"PROCEDURE_NAME"), false);
  return ReadKind(HasPackages() ? PackageProceduresQuery : ProceduresQuery, where, &TGDSMetaData::CopyProceduresData);
}

void TGDSMetaData::CopyProceduresData() {
  CreateProceduresFields();
  const Integer p = HasPackages() ? 1 : 0;  // the package column moves the rest one place on
  // Source column 1 goes to result column 3 in both forms: it is the procedure name without
  // packages and the package name with them. With packages the name then goes from 2 to 4.
  std::vector<Integer> from{1}, to{3};
  if (p) {
    from.push_back(2);
    to.push_back(4);
  }
  CopyRows(from, to, [this, p] {
    // The input count goes from source column 2 to 5 without packages, and from 3 to 6 with them.
    // A null count is shown as 0.
    FMemDataHelper->SetFieldValue(5 + p, SourceInteger(2 + p, 0));
    FMemDataHelper->SetFieldValue(6 + p, SourceInteger(3 + p, 0));
  });
}

void TGDSMetaData::CreateProcedureParametersFields() {
  TLayout layout{Empty(u"PROCEDURE_CATALOG"), Empty(u"PROCEDURE_SCHEMA")};
  if (HasPackages()) layout.push_back(Name(u"PROCEDURE_PACKAGE"));
  layout.insert(layout.end(), {Name(u"PROCEDURE_NAME"), Name(u"PARAMETER_NAME"), Int(u"POSITION"),
                               Str(u"DIRECTION", 10), Int(u"DATA_TYPE"), Int(u"DATA_SUBTYPE"), Int(u"DATA_LENGTH"),
                               Int(u"DATA_PRECISION"), Int(u"DATA_SCALE")});
  CreateLayout(layout);
}

TData* TGDSMetaData::GetProcedureParameters(TStrings* restrictions) {
  String where;
  AddWhere(where, u"P.RDB$PROCEDURE_NAME", Restriction(restrictions, u"PROCEDURE_NAME"), false);
  AddWhere(where, u"P.RDB$PARAMETER_NAME", Restriction(restrictions, u"PARAMETER_NAME"), false);
  // The package column has to lead, because the copy method expects all the others one place
  // later.
  const String query = (HasPackages() ? u"SELECT RDB$PACKAGE_NAME, " : u"SELECT ") + ProcedureParametersColumns;
  return ReadKind(query, where, &TGDSMetaData::CopyProcedureParametersData);
}

void TGDSMetaData::CopyProcedureParametersData() {
  CreateProcedureParametersFields();
  const Integer p = HasPackages() ? 1 : 0;
  std::vector<Integer> from, to;
  // Result columns lie two places after their source because catalog and schema come first.
  // Without packages the parameter name goes from 2 to 4 and the scale from 9 to 11; source column
  // 4 is skipped, leaving result column 6 for the direction.
  for (Integer i = 1; i <= 9 + p; ++i) {
    if (i == 4 + p) continue;  // the parameter type gives DIRECTION
    from.push_back(i);
    to.push_back(i + 2);
  }
  CopyRows(from, to, [this, p] {
    // Type 0 is an input. A null type is read as -1 and so shown as "OUT".
    FMemDataHelper->SetFieldValue(6 + p, String(SourceInteger(4 + p, -1) == 0 ? u"IN" : u"OUT"));
  });
}

// ---- Indexes and their columns ----

namespace {

// The catalogue marks a descending index with 1; callers pass 0 for a null type, which gives
// "ASC".
String SortOrder(Integer indexType) { return indexType == 1 ? u"DESC" : u"ASC"; }

}  // namespace

void TGDSMetaData::CreateIndexesFields() {
  CreateLayout({Empty(u"TABLE_CATALOG"), Empty(u"TABLE_SCHEMA"), Name(u"TABLE_NAME"), Empty(u"INDEX_CATALOG"),
                Empty(u"INDEX_SCHEMA"), Name(u"INDEX_NAME"), Int(u"UNIQUE"), Str(u"SORT_ORDER", 4)});
}

TData* TGDSMetaData::GetIndexes(TStrings* restrictions) {
  String where;
  AddWhere(where, u"RDB$RELATION_NAME", Restriction(restrictions, u"TABLE_NAME"), false);
  AddWhere(where, u"RDB$INDEX_NAME", Restriction(restrictions, u"INDEX_NAME"), false);
  return ReadKind(IndexesQuery, where, &TGDSMetaData::CopyIndexesData);
}

void TGDSMetaData::CopyIndexesData() {
  CreateIndexesFields();
  CopyRows({1, 2}, {3, 6}, [this] {
    // Reduces the flag to 0 or 1, a null one counting as not unique.
    FMemDataHelper->SetFieldValue(7, SourceInteger(3, 0) == 1 ? 1 : 0);
    FMemDataHelper->SetFieldValue(8, SortOrder(SourceInteger(4, 0)));
  });
}

void TGDSMetaData::CreateIndexColumnsFields() {
  CreateLayout({Empty(u"TABLE_CATALOG"), Empty(u"TABLE_SCHEMA"), Name(u"TABLE_NAME"), Empty(u"INDEX_CATALOG"),
                Empty(u"INDEX_SCHEMA"), Name(u"INDEX_NAME"), Name(u"COLUMN_NAME"), Int(u"COLUMN_POSITION"),
                Str(u"SORT_ORDER", 4)});
}

TData* TGDSMetaData::GetIndexColumns(TStrings* restrictions) {
  String where;
  AddWhere(where, u"I.RDB$RELATION_NAME", Restriction(restrictions, u"TABLE_NAME"), false);
  AddWhere(where, u"I.RDB$INDEX_NAME", Restriction(restrictions, u"INDEX_NAME"), false);
  const String unique = Restriction(restrictions, u"UNIQUE");
  // Values other than "0" and "1" are ignored rather than rejected, so they do not narrow the
  // result.
  if (unique == u"0" || unique == u"1") AddWhere(where, u"I.RDB$UNIQUE_FLAG", unique, false);
  return ReadKind(IndexColumnsQuery, where, &TGDSMetaData::CopyIndexColumnsData);
}

void TGDSMetaData::CopyIndexColumnsData() {
  CreateIndexColumnsFields();
  CopyRows({1, 2, 3, 4}, {3, 6, 7, 8},
           [this] { FMemDataHelper->SetFieldValue(9, SortOrder(SourceInteger(5, 0))); });
}

// ---- Constraints and their columns ----

void TGDSMetaData::CreateConstraintsFields() {
  CreateLayout({Empty(u"TABLE_CATALOG"), Empty(u"TABLE_SCHEMA"), Name(u"TABLE_NAME"), Name(u"CONSTRAINT_NAME"),
                Name(u"CONSTRAINT_TYPE"), Empty(u"INDEX_CATALOG"), Empty(u"INDEX_SCHEMA"), Name(u"INDEX_NAME")});
}

TData* TGDSMetaData::GetConstraints(TStrings* restrictions) {
  String where;
  AddWhere(where, u"RDB$RELATION_NAME", Restriction(restrictions, u"TABLE_NAME"), false);
  AddWhere(where, u"RDB$CONSTRAINT_NAME", Restriction(restrictions, u"CONSTRAINT_NAME"), false);
  const String constraintType = Restriction(restrictions, u"CONSTRAINT_TYPE");
  if (!constraintType.empty()) {
    const std::vector<bool> named =
        ParseTypes(constraintType, {u"CHECK", u"PRIMARY KEY", u"UNIQUE", u"FOREIGN KEY", u"UNKNOWN"});
    // With all five types named there is nothing to filter, and the condition is left out.
    if (!std::all_of(named.begin(), named.end(), [](bool b) { return b; })) {
      const bool unknown = named[4];
      String list;
      for (std::size_t i = 0; i < 4; ++i) {
        // Without UNKNOWN the list collects the named types; with it, the types not named, to be
        // excluded. "PRIMARY KEY" gives IN ('PRIMARY KEY'). "PRIMARY KEY, UNKNOWN" gives NOT ...
        // IN with the check, unique and foreign key codes, so codes outside the table pass as
        // well.
        if (named[i] == unknown) continue;
        if (!list.empty()) list += u", ";
        list += ConstraintTypeCodes[i];
      }
      // The list stays empty when none of the five types was recognised; "0 = 1" then returns no
      // rows instead of all constraints.
      AppendCondition(where, list.empty() ? String(u"0 = 1")
                                          : (unknown ? u"NOT " : u"") + String(u"RDB$CONSTRAINT_TYPE IN (") + list +
                                                u")");
    }
  }
  return ReadKind(ConstraintsQuery, where, &TGDSMetaData::CopyConstraintsData);
}

void TGDSMetaData::CopyConstraintsData() {
  CreateConstraintsFields();
  CopyRows({1, 2, 4}, {3, 4, 8}, [this] {
    // Trimmed so that a padded code still matches the exact comparison in ConstraintTypeName.
    FMemDataHelper->SetFieldValue(5, ConstraintTypeName(Trim(GetRecordSetHelper()->GetFieldValue(3).AsString())));
  });
}

void TGDSMetaData::CreateConstraintColumnsFields() {
  CreateLayout({Empty(u"TABLE_CATALOG"), Empty(u"TABLE_SCHEMA"), Name(u"TABLE_NAME"), Name(u"CONSTRAINT_NAME"),
                Name(u"COLUMN_NAME"), Int(u"COLUMN_POSITION")});
}

TData* TGDSMetaData::GetConstraintColumns(TStrings* restrictions) {
  String where;
  AddWhere(where, u"I.RDB$RELATION_NAME", Restriction(restrictions, u"TABLE_NAME"), false);
  AddWhere(where, u"RC.RDB$CONSTRAINT_NAME", Restriction(restrictions, u"CONSTRAINT_NAME"), false);
  AddWhere(where, u"S.RDB$FIELD_NAME", Restriction(restrictions, u"COLUMN_NAME"), false);
  return ReadKind(ConstraintColumnsQuery, where, &TGDSMetaData::CopyConstraintColumnsData);
}

void TGDSMetaData::CopyConstraintColumnsData() {
  CreateConstraintColumnsFields();
  // The query already delivers these values in their final form, so nothing is derived.
  CopyRows({1, 2, 3, 4}, {3, 4, 5, 6}, [] {});
}

// ---- Roles and generators ----

TData* TGDSMetaData::GetRoles(TStrings* restrictions) {
  String where;
  AddWhere(where, u"RDB$ROLE_NAME", Restriction(restrictions, u"ROLE_NAME"), false);
  // Returns the open record set itself, not FMemData: it is not closed here, and the rows are read
  // from the server's result.
  return OpenQuery(RolesQuery, where);
}

TData* TGDSMetaData::GetGenerators(TStrings* restrictions) {
  String where;
  // Set before the name condition, so that AddWhere extends it. LOCAL leaves out the generators
  // the system defines.
  if (UpperCase(Restriction(restrictions, u"SCOPE")) == u"LOCAL") where = u"RDB$SYSTEM_FLAG = 0";
  AddWhere(where, u"RDB$GENERATOR_NAME", Restriction(restrictions, u"GENERATOR_NAME"), false);
  return OpenQuery(GeneratorsQuery, where);
}
