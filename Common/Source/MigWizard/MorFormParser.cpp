/*
 * Turns IBX and FibPlus form properties into their new names and values, and adds AutoCommit to
 * objects of the listed dataset classes. RewriteProperty first asks HasRuleFor, which turns away
 * names no rule here mentions, then tries the tables in a fixed order and stops at the first rule
 * that takes the property. A rule can rename it, translate its value, split it into several
 * properties, or drop it by adding nothing; results go out through AddProperty. What no rule takes
 * is left to TFormParser. Names are compared exactly, case included, except in the AutoCommit
 * list.
 */
#include "MorFormParser.h"

#include "PlStrUtils.h"

#include <iterator>
#include <unordered_set>

namespace {

// One renaming; the value is passed on as it is.
struct TRename {
  // Null makes the row fit an object of any class.
  const char16_t* Type;
  // Compared whole, so a dotted path or a ".Strings" ending is part of the name.
  const char16_t* Prop;
  const char16_t* NewName;
};

// Renamed properties, in the order the rules are evaluated; each table stands at its place
// among the other rules in RewriteProperty.
constexpr TRename kFibConnection[] = {
    {u"TpFIBDatabase", u"DBName", u"Database"},
    {u"TpFIBDatabase", u"UseLoginPrompt", u"LoginPrompt"},
    {u"TpFIBDatabase", u"LibraryName", u"ClientLibrary"},
    {u"TpFIBTransaction", u"TimeoutAction", u"DefaultCloseAction"},
};
constexpr TRename kFibDataSets[] = {
    {u"TpFIBDataSet", u"UpdateSQL.Strings", u"SQLUpdate.Strings"},
    {u"TpFIBDataSet", u"DeleteSQL.Strings", u"SQLDelete.Strings"},
    {u"TpFIBDataSet", u"InsertSQL.Strings", u"SQLInsert.Strings"},
    {u"TpFIBDataSet", u"RefreshSQL.Strings", u"SQLRefresh.Strings"},
    {u"TpFIBDataSet", u"SelectSQL.Strings", u"SQL.Strings"},
    {u"TpFIBDataSet", u"AutoUpdateOptions.UpdateTableName", u"UpdatingTable"},
    {u"TpFIBDataSet", u"AutoUpdateOptions.KeyFields", u"KeyFields"},
    {u"TpFIBDataSet", u"AutoUpdateOptions.GeneratorName", u"KeyGenerator"},
    {u"TpFIBDataSet", u"AutoUpdateOptions.GeneratorStep", u"GeneratorStep"},
    {u"TpFIBDataSet", u"poImportDefaultValues", u"Options.DefaultValues"},
    {u"TpFIBDataSet", u"poSetRequiredFields", u"Options.RequiredFields"},
    {u"TpFIBDataSet", u"poSetReadOnlyFields", u"Options.SetFieldsReadOnly"},
    {u"TpFIBDataSet", u"poAskRecordCount", u"Options.QueryRecCount"},
    {u"TpFIBDataSet", u"poEmptyStrToNull", u"Options.SetEmptyStrToNull"},
    {u"TpFIBDataSet", u"oTrimCharFields", u"Options.TrimFixedChar"},
    {u"TpFIBDataSet", u"oFetchAll", u"FetchAll"},
    {u"TpFIBDataSet", u"DataSource", u"MasterSource"},
    {u"TpFIBStoredProc", u"qoAutoCommit", u"AutoCommit"},
    {u"TpFIBStoredProc", u"qoTrimCharFields", u"Options.TrimFixedChar"},
    {u"TpFIBScripter", u"Script.Strings", u"SQL.Strings"},
};
// The rows without a class take Conditions, Database and DefaultDatabase from any class, so a rule
// of one class for these names must stand before them. RewriteProperty returns after one rename:
// DatabaseName of a TIBDatabase becomes Database and does not go on to become Connection.
constexpr TRename kFibServiceProperties[] = {
    {u"TpFIBSecurityService", u"SQlRole", u"UserInfo.SQLRole"},
    {u"TpFIBSecurityService", u"FirstName", u"UserInfo.FirstName"},
    {u"TpFIBSecurityService", u"MiddleName", u"UserInfo.MiddleName"},
    {u"TpFIBSecurityService", u"LastName", u"UserInfo.LastName"},
    {u"TpFIBSecurityService", u"UserID", u"UserInfo.UserID"},
    {u"TpFIBSecurityService", u"GroupID", u"UserInfo.GroupID"},
    {u"TpFIBNBackupService", u"Level", u"NBackupLevel"},
    {u"TpFIBNRestoreService", u"BackupFiles.Strings", u"BackupFile.Strings"},
    {nullptr, u"Conditions", u"Macros"},
    {nullptr, u"Database", u"Connection"},
    {nullptr, u"DefaultDatabase", u"DefaultConnection"},
    {u"TIBDatabase", u"DatabaseName", u"Database"},
};
// The last table tried. Its TTable row puts IndexFieldNames of a BDE table ahead of the rules in
// TFormParser.
constexpr TRename kIbxProperties[] = {
    {u"TIBTransaction", u"DefaultAction", u"DefaultCloseAction"},
    {u"TIBDataSet", u"SelectSQL.Strings", u"SQL.Strings"},
    {u"TIBDataSet", u"RefreshSQL.Strings", u"SQLRefresh.Strings"},
    {u"TIBDataSet", u"InsertSQL.Strings", u"SQLInsert.Strings"},
    {u"TIBDataSet", u"ModifySQL.Strings", u"SQLUpdate.Strings"},
    {u"TIBDataSet", u"DeleteSQL.Strings", u"SQLDelete.Strings"},
    {u"TIBScript", u"Script.Strings", u"SQL.Strings"},
    {u"TIBScript", u"Terminator", u"Delimiter"},
    {u"TIBQuery", u"DataSource", u"MasterSource"},
    {u"TIBDataSet", u"DataSource", u"MasterSource"},
    {u"TIBDataSet", u"IndexFieldNames", u"DetailFields"},
    {u"TTable", u"IndexFieldNames", u"DetailFields"},
    {u"TIBTable", u"IndexFieldNames", u"DetailFields"},
    {u"TIBQuery", u"IndexFieldNames", u"DetailFields"},
};

// A value translated to another (first match), or dropped when it has none.
struct TValueMap {
  const char16_t* From;
  const char16_t* To;
};

// A word of a set or list value replaced by another: the first occurrence, case-sensitive.
struct TWordMap {
  const char16_t* From;
  const char16_t* To;
};

constexpr TWordMap kStatisticalOptions[] = {
    {u"DataPages", u"soDataPages"},     {u"DbLog", u"soDbLog"},
    {u"HeaderPages", u"soHeaderPages"}, {u"IndexPages", u"soIndexPages"},
    {u"SystemRelations", u"soSystemRelations"}, {u"RecordVersions", u"soRecordVersions"},
    {u"StatTables", u"soStatTables"}};
constexpr TWordMap kBackupOptions[] = {
    {u"IgnoreChecksums", u"boIgnoreChecksums"}, {u"IgnoreLimbo", u"boIgnoreLimbo"},
    {u"MetadataOnly", u"boMetadataOnly"},       {u"NoGarbageCollection", u"boNoGarbageCollection"},
    {u"OldMetadataDesc", u"boOldMetadataDesc"}, {u"NonTransportable", u"boNonTransportable"},
    {u"ConvertExtTables", u"boConvertExtTables"}};
// Options with no row in kRestoreOptions. They need removing by name, because MapWords leaves a
// word it does not know in the list.
constexpr const char16_t* kRestoreRemoved[] = {u"OnlyMetadata", u"FixFssMetadata", u"FixFssData"};
constexpr TWordMap kRestoreOptions[] = {
    {u"DeactivateIndexes", u"roDeactivateIndexes"}, {u"NoShadow", u"roNoShadow"},
    {u"NoValidityCheck", u"roNoValidityCheck"},     {u"OneRelationAtATime", u"roOneRelationAtATime"},
    {u"Replace", u"roReplace"},                     {u"UseAllSpace", u"roUseAllSpace"},
    {u"ValidationCheck", u"roValidationCheck"}};
constexpr const char16_t* kValidationRemoved[] = {u"LimboTransactions", u"SweepDB"};
constexpr TWordMap kValidationOptions[] = {
    {u"CheckDB", u"voCheckDB"},   {u"IgnoreChecksum", u"voIgnoreChecksum"}, {u"KillShadows", u"voKillShadows"},
    {u"MendDB", u"voMendDB"},     {u"ValidateDB", u"voValidateDB"},         {u"ValidateFull", u"voValidateFull"}};
// Two modes share iblSnapshot. A mode missing here loses the property and gets no default.
constexpr TValueMap kTPBModes[] = {
    {u"tpbDefault", u"iblSnapshot"}, {u"tpbRepeatableRead", u"iblSnapshot"}, {u"tpbReadCommitted", u"iblReadCommitted"}};
// TCP and SPX map to themselves because a value without a row is dropped, not kept.
constexpr TValueMap kProtocols[] = {{u"TCP", u"TCP"}, {u"SPX", u"SPX"}, {u"NamedPipe", u"NetBEUI"}};
constexpr TValueMap kGlobalActions[] = {
    {u"CommitGlobal", u"tgCommitGlobal"}, {u"NoGlobalAction", u"tgNoGlobalAction"}, {u"RollbackGlobal", u"tgRollbackGlobal"}};
constexpr TValueMap kSecurityActions[] = {
    {u"ActionAddUser", u"saAddUser"}, {u"ActionDeleteUser", u"saDeleteUser"},
    {u"ActionDisplayUser", u"saDisplayUser"}, {u"ActionModifyUser", u"saModifyUser"}};

// The dataset classes that committed their statements themselves.
constexpr const char16_t* kAutoCommitClasses[] = {u"tquery", u"ttable", u"tstoredproc", u"twwquery", u"twwtable",
                                                  u"twwstoredproc", u"tibquery", u"tibtable", u"tibstoredproc",
                                                  u"tibdataset", u"tibscript", u"tibsql"};

// Returns the first row that fits, or null. The row belongs to a static table, so the pointer
// stays valid after the call.
template <std::size_t N> const TRename* FindRename(const TRename (&table)[N], const String& type, const String& prop) {
  for (const TRename& r : table)
    if ((!r.Type || type == r.Type) && prop == r.Prop) return &r;
  return nullptr;
}

// Null means the value has no translation, which the mapped helper in RewriteProperty turns into a
// dropped property.
template <std::size_t N> const char16_t* MapValue(const TValueMap (&table)[N], const String& value) {
  for (const TValueMap& m : table)
    if (value == m.From) return m.To;
  return nullptr;
}

// Run a list through its table once only: the new words contain the old ones, so "[DbLog]" becomes
// "[soDbLog]" and a second pass would give "[sosoDbLog]".
template <std::size_t N> void MapWords(const TWordMap (&table)[N], String& value) {
  for (const TWordMap& m : table) {
    // This finds plain text, not whole words. A new row whose old word is part of another word in
    // the list could change that other word.
    const std::size_t p = value.find(m.From);
    if (p != String::npos) value.replace(p, std::char_traits<char16_t>::length(m.From), m.To);
  }
}

// Deletes the first occurrence of a word with its list separator: the ", " before it when a
// blank precedes it, else the ", " after it when a comma follows it.
void RemoveWord(String& value, std::u16string_view word) {
  const std::size_t p = value.find(word);
  if (p == String::npos) return;
  std::size_t start = p, end = p + word.size();
  // Taking one separator along keeps the list well formed. In "[Replace, FixFssData]" the word is
  // at 10 after a blank, so erasing starts at 8 and leaves "[Replace]". In "[FixFssData, Replace]"
  // no blank precedes it and a comma follows at 11, so erasing runs from 1 up to 13, again leaving
  // "[Replace]". A word on its own leaves "[]".
  if (p > 0 && value[p - 1] == u' ')
    start = p >= 2 ? p - 2 : 0;
  else if (end < value.size() && value[end] == u',')
    end = std::min(end + 2, value.size());
  value.erase(start, end - start);
}

// Whether any rule of RewriteProperty names the property (else only the base rules apply).
bool HasRuleFor(const String& propName) {
  // Built once, on the first call, and only read afterwards.
  static const std::unordered_set<String> names = [] {
    std::unordered_set<String> set;
    auto add = [&set](const auto& rules) {
      for (const TRename& r : rules) set.insert(r.Prop);
    };
    add(kFibConnection);
    add(kFibDataSets);
    add(kFibServiceProperties);
    add(kIbxProperties);
    // These names are tested by literals or by the local kServices table in RewriteProperty. A
    // rule added there under a new name must be listed here too, or the early return in
    // RewriteProperty keeps it from ever being reached.
    for (const char16_t* name : {u"TPBMode", u"DatabaseName", u"LibraryName", u"ServerName", u"Protocol", u"Options",
                                 u"GlobalAction", u"SecurityAction", u"Params.Strings", u"DBParams.Strings"})
      set.insert(name);
    return set;
  }();
  return names.count(propName) > 0;
}

}  // namespace

// Adds AutoCommit for the object in the current form state before handing over to the base class.
// The list is in lower case, so the class name is lowered first and TQuery, tquery and TQUERY all
// match.
String TMorFormParser::MakeObject(Integer level) {
  static const std::unordered_set<String> autoCommit(std::begin(kAutoCommitClasses), std::end(kAutoCommitClasses));
  const String& type = TFormParserUtils::GetTypeName(GetFormState());
  // The names of the list are ASCII: another letter keeps a name out of it either way.
  if (autoCommit.count(LowerCase(type))) AddProperty(u"AutoCommit", u"True");
  return TFormParser::MakeObject(level);
}

void TMorFormParser::RewriteProperty(const String& propName, const String& propValue) {
  if (!HasRuleFor(propName)) return TFormParser::RewriteProperty(propName, propValue);
  const String& type = TFormParserUtils::GetTypeName(GetFormState());
  // Tells the caller whether a row was found, so that it can return at once; a null row adds
  // nothing.
  auto renamed = [&](const TRename* r) {
    if (r) AddProperty(r->NewName, propValue);
    return r != nullptr;
  };
  // Adds nothing for a null value. Callers return right after it, so an untranslated value removes
  // the property instead of reaching the base rules.
  auto mapped = [&](const char16_t* newName, const char16_t* value) {
    if (value) AddProperty(newName, value);
  };

  if (renamed(FindRename(kFibConnection, type, propName))) return;
  // An empty value skips this rule, matches no later table and ends at the base rules, while a
  // non-empty unknown mode is dropped.
  if (type == u"TpFIBTransaction" && propName == u"TPBMode" && !propValue.empty())
    return mapped(u"IsolationLevel", MapValue(kTPBModes, propValue));
  if (renamed(FindRename(kFibDataSets, type, propName))) return;

  // Covers a class with "Service" anywhere in its name, which is why the kServices rows carry no
  // class. Standing before kFibServiceProperties, it settles DatabaseName, LibraryName, ServerName
  // and Protocol for such classes.
  if (type.find(u"Service") != String::npos) {
    static constexpr TRename kServices[] = {{nullptr, u"DatabaseName", u"Database"},
                                            {nullptr, u"LibraryName", u"ClientLibrary"},
                                            {nullptr, u"ServerName", u"Server"}};
    if (renamed(FindRename(kServices, type, propName))) return;
    if (propName == u"Protocol") return mapped(u"Protocol", MapValue(kProtocols, propValue));
  }
  // Option sets are edited in a copy and added under the same name. Each rule also checks the
  // class, so Options of a TQuery, for example, passes through all of them and reaches the base
  // rules.
  if (propName == u"Options" || propName == u"GlobalAction" || propName == u"SecurityAction") {
    String value = propValue;
    if (type == u"TpFIBStatisticalService" && propName == u"Options") {
      MapWords(kStatisticalOptions, value);
      return (void)AddProperty(propName, value);
    }
    if (type == u"TpFIBBackupService" && propName == u"Options") {
      MapWords(kBackupOptions, value);
      return (void)AddProperty(propName, value);
    }
    if (type == u"TpFIBRestoreService" && propName == u"Options") {
      // Takes out the options without a counterpart, then renames the rest: "[Replace,
      // FixFssData]" becomes "[Replace]" and then "[roReplace]".
      for (const char16_t* word : kRestoreRemoved) RemoveWord(value, word);
      MapWords(kRestoreOptions, value);
      return (void)AddProperty(propName, value);
    }
    if (type == u"TpFIBValidationService" && propName == u"GlobalAction")
      return mapped(u"GlobalAction", MapValue(kGlobalActions, propValue));
    if (type == u"TpFIBValidationService" && propName == u"Options") {
      for (const char16_t* word : kValidationRemoved) RemoveWord(value, word);
      MapWords(kValidationOptions, value);
      return (void)AddProperty(propName, value);
    }
    if (type == u"TpFIBSecurityService" && propName == u"SecurityAction")
      return mapped(u"SecurityAction", MapValue(kSecurityActions, propValue));
  }
  if (renamed(FindRename(kFibServiceProperties, type, propName))) return;

  // Splits the connection parameters into single properties. The list itself is not added again,
  // so a parameter without a row in kParams does not appear in the result.
  if ((type == u"TIBDatabase" && propName == u"Params.Strings") ||
      (type == u"TpFIBDatabase" && propName == u"DBParams.Strings")) {
    TStringList params;
    for (const String& line : FormListLines(propValue)) params.Add(line);
    static constexpr std::pair<const char16_t*, const char16_t*> kParams[] = {
        {u"USER_NAME", u"Username"}, {u"PASSWORD", u"Password"}, {u"LC_CTYPE", u"Options.Charset"},
        {u"SQL_ROLE_NAME", u"Options.Role"}};
    for (const auto& [param, property] : kParams) {
      const String value = params.GetValues(param);
      // The value is put in quotes to form a string literal of the form text: a line
      // SQL_ROLE_NAME=CLERK gives Options.Role the value 'CLERK'. A missing or empty parameter
      // adds no property.
      if (!value.empty()) AddProperty(property, u"'" + value + u"'");
    }
    return;
  }
  if (renamed(FindRename(kIbxProperties, type, propName))) return;
  // Reached when the name has a rule but not for this class, such as DataSource of a TQuery.
  TFormParser::RewriteProperty(propName, propValue);
}
