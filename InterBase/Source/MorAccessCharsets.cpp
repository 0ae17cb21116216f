// The process-wide character-set table, refreshed from a server per server and database, and
// the map rules that select a character set by id or by name.
#include <memory>

#include "MorAccessSteps.h"
#include "MorConsts.h"
#include "MorDataTypeMap.h"
#include "NxTypes.h"
#include "PlFinally.h"
#include "PlFormat.h"
#include "PlStrUtils.h"
#include "PlSync.h"

namespace {

// One built-in entry. Name points at a string literal, so the row owns nothing and can live in a
// constexpr array.
struct TCharsetRow {
  const char16_t* Name;
  Integer ID;
};

constexpr TCharsetRow kCharsets[] = {
    {u"NONE", 0},         {u"ASCII", 2},       {u"BIG_5", 56},       {u"CYRL", 50},       {u"DOS437", 10},
    {u"DOS737", 9},       {u"DOS775", 15},     {u"DOS850", 11},      {u"DOS852", 45},     {u"DOS857", 46},
    {u"DOS858", 16},      {u"DOS860", 13},     {u"DOS861", 47},      {u"DOS862", 17},     {u"DOS863", 14},
    {u"DOS864", 18},      {u"DOS865", 12},     {u"DOS866", 48},      {u"DOS869", 49},     {u"EUCJ_0208", 6},
    {u"GB_2312", 57},     {u"ISO8859_1", 21},  {u"ISO8859_13", 40},  {u"ISO8859_2", 22},  {u"ISO8859_3", 23},
    {u"ISO8859_4", 34},   {u"ISO8859_5", 35},  {u"ISO8859_6", 36},   {u"ISO8859_7", 37},  {u"ISO8859_8", 38},
    {u"ISO8859_9", 39},   {u"KOI8R", 63},      {u"KOI8U", 64},       {u"KSC_5601", 44},   {u"NEXT", 19},
    {u"OCTETS", 1},       {u"SJIS_0208", 5},   {u"UNICODE_FSS", 3},  {u"UTF8", 4},        {u"WIN1250", 51},
    {u"WIN1251", 52},     {u"WIN1252", 53},    {u"WIN1253", 54},     {u"WIN1254", 55},    {u"WIN1255", 58},
    {u"WIN1256", 59},     {u"WIN1257", 60},    {u"WIN1258", 65},
};
// Adding or removing a row means changing this count too, or the file stops compiling.
static_assert(std::size(kCharsets) == 48);

// Guarded by CharsetLock: the table and the server and database it was last read from.
TCriticalSection* CharsetLock = nullptr;
// Maps a character set name to its id. It starts with the built-in rows and only grows until
// finalization.
TIntValueStringList* Charsets = nullptr;
String CachedServer;
String CachedDatabase;

// Adds the names of the connection's server that the table lacks; the caller holds the lock.
void ReadServerCharsets(TMorConnection* connection) {
  // The unique_ptr owns the query, so it is also freed when Open or a field read throws.
  std::unique_ptr<TCustomKyDataSet> query(connection->CreateDataSet(nullptr));
  query->GetSQL()->SetText(u"SELECT RDB$CHARACTER_SET_NAME, RDB$CHARACTER_SET_ID FROM RDB$CHARACTER_SETS");
  query->SetFetchAll(true);
  query->Open();
  for (; !query->GetEof(); query->Next()) {
    // Names in the system tables are blank-padded, and without the trim a padded "UTF8" would not
    // match the built-in key and would be added as a second entry.
    const String name = Trim(query->GetFields()->GetFields(0)->GetAsString());
    // A name already in the table keeps its id, so the built-in rows and earlier reads take
    // precedence over this server's value.
    if (Charsets->IndexOf(name) < 0) Charsets->Add(name, query->GetFields()->GetFields(1)->GetAsInteger());
  }
}

}  // namespace

namespace mor_access {

// Must run before any other function here, since they use the lock and the table without a null
// check.
void CharsetsInitialization() {
  CharsetLock = new TCriticalSection;
  Charsets = new TIntValueStringList;
  for (const TCharsetRow& row : kCharsets) Charsets->Add(row.Name, row.ID);
}

// Takes no lock, because it destroys it: no other thread may still be using the table. Clearing
// the cached names makes a table built by a later initialization count as unread.
void CharsetsFinalization() {
  FreeAndNil(Charsets);
  FreeAndNil(CharsetLock);
  CachedServer.clear();
  CachedDatabase.clear();
}

bool FindCharsetID(const String& name, Integer& id) {
  CharsetLock->Enter();
  auto leave = Finally([] { CharsetLock->Leave(); });
  return Charsets->TryGetValue(name, id);
}

}  // namespace mor_access

// Refreshes the table if the connection is open to another server or database than the last one
// read, then copies the names to the list. The lock is held throughout, including while the query
// runs. A closed connection gets the table as it stands.
void Mor::GetCharsetList(TMorConnection* connection, TStrings* list) {
  PL_ASSERT_MSG(connection, "GetCharsetList needs a connection");
  CharsetLock->Enter();
  auto leave = Finally([] { CharsetLock->Leave(); });
  if (connection->GetConnected() &&
      (connection->GetServer() != CachedServer || connection->GetDatabase() != CachedDatabase)) {
    ReadServerCharsets(connection);
    // Recorded only after the read succeeds. If the query throws, the old values stay and the next
    // call tries again.
    CachedServer = connection->GetServer();
    CachedDatabase = connection->GetDatabase();
  }
  // A null list asks for the refresh alone, as InitializeCharsets does.
  if (!list) return;
  list->BeginUpdate();
  auto done = Finally([list] { list->EndUpdate(); });
  list->Clear();
  for (Integer i = 0; i < Charsets->GetCount(); ++i) list->Add(Charsets->GetKey(i));
}

// Does nothing while disconnected and leaves the flag unset, so a later call can still load the
// table. An exception from the read leaves it unset too.
void TMorConnection::InitializeCharsets() {
  if (FCharsetsInitialized || !GetConnected()) return;
  Mor::GetCharsetList(this, nullptr);
  FCharsetsInitialized = true;
}

// ---------------------------------------------------------------------------------------------
// Map rules with a character set

void TMorCharsetMapRule::AssignTo(TPersistent* dest) {
  if (auto* rule = dynamic_cast<TMorCharsetMapRule*>(dest)) {
    rule->FCharsetID = FCharsetID;
    rule->FCharsetName = FCharsetName;
  }
  TKyMapRule::AssignTo(dest);
}

void mor_access::AddCharsetRule(TKyMapRules& rules, Word dbType, Integer charsetID, TFieldType fieldType,
                                bool ignoreErrors) {
  // The old count doubles as the index of the new rule: with 3 rules before the call, an accepted
  // rule is item 3, while a dropped one leaves the count at 3.
  const Integer count = rules.GetCount();
  rules.AddDBTypeRule(dbType, fieldType, ignoreErrors);
  // An invalid rule that the list drops gets no character set.
  if (rules.GetCount() > count) static_cast<TMorCharsetMapRule*>(rules.GetItem(count))->SetCharsetID(charsetID);
}

void mor_access::AddCharsetRule(TKyMapRules& rules, Word dbType, const String& charsetName, TFieldType fieldType,
                                bool ignoreErrors) {
  const Integer count = rules.GetCount();
  // The id -1 marks the rule as unresolved, and WriteCharsetRules looks the name up later, when a
  // connection may be available.
  AddCharsetRule(rules, dbType, -1, fieldType, ignoreErrors);
  if (rules.GetCount() > count) static_cast<TMorCharsetMapRule*>(rules.GetItem(count))->SetCharsetName(charsetName);
}

// Replaces the target's rules with those of the source, turning names into ids on the way. A rule
// named "utf8" with id -1 is looked up as "UTF8" and passed on with id 4. A rule with neither id
// nor name goes through with -1. An unknown name throws, leaving the target with just the rules
// before it.
void mor_access::WriteCharsetRules(TKyMapRules& source, TNxMapRules* rules, TMorConnection* connection) {
  auto* target = As<TMorMapRules>(rules);
  target->Clear();
  target->SetIgnoreInvalidRules(source.GetIgnoreInvalidRules());
  for (Integer i = 0; i < source.GetCount(); ++i) {
    auto* rule = As<TMorCharsetMapRule>(source.GetItem(i));
    if (rule->GetCharsetID() == -1 && !rule->GetCharsetName().empty()) {
      // Comes before the lookup so that names known only to the server can be found. Without a
      // connection, the lookup uses the table as it is.
      if (connection) connection->InitializeCharsets();
      Integer id = -1;
      if (!FindCharsetID(UpperCase(rule->GetCharsetName()), id))
        throw Exception(Format(SInvalidCharset, {rule->GetCharsetName()}));
      // Stored in the source rule, so later writes skip the lookup.
      rule->SetCharsetID(id);
    }
    target->AddRule(rule->GetFieldName(), rule->GetDBType(), rule->GetDBLengthMin(), rule->GetDBLengthMax(),
                    rule->GetDBScaleMin(), rule->GetDBScaleMax(), rule->GetCharsetID(),
                    source.GetDataType(rule->GetFieldType()), rule->GetFieldLength(), rule->GetFieldScale(),
                    rule->GetIgnoreErrors(), rule->GetFormat());
  }
}

// The class reference passed to the base names the rule type that the casts in AddCharsetRule and
// WriteCharsetRules rely on.
TMorConnectionMapRules::TMorConnectionMapRules(TMorConnection* connection)
    : TKyConnectionMapRules(connection, TClassRef<TMapRule>::Of<TMorCharsetMapRule>()), FMorConnection(connection) {}

TMorDataSetMapRules::TMorDataSetMapRules(TCustomKyDataSet* dataSet)
    : TKyDataSetMapRules(dataSet, TClassRef<TMapRule>::Of<TMorCharsetMapRule>()), FMorDataSet(dataSet) {}

void TMorDataSetMapRules::WriteTo(TNxMapRules* rules) {
  // The cast yields null when there is no connection or it is of another type, which
  // WriteCharsetRules accepts.
  mor_access::WriteCharsetRules(*this, rules, dynamic_cast<TMorConnection*>(FMorDataSet->UsedConnection()));
}
