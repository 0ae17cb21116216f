/*
 * Holds the three component replacers, the options they share and the list of classes registered
 * for them. MorReplacerInitialization makes the options and the list first, then registers classes
 * and fills a replacer slot from each pair table; MorReplacerFinalization undoes this.
 * MorReplaceOptions and MorReplacer hand out pointers that stay owned here, so callers must not
 * free them or keep them past finalization.
 */
#include "MorReplacer.h"

#include "MorAccess.h"
#include "MorAdmin.h"
#include "MorAlerter.h"
#include "MorFormParser.h"
#include "MorSQLMonitor.h"
#include "MorScript.h"
#include "NxBatchMove.h"

namespace {

TReplaceOptions* Options = nullptr;
// Indexed by TMorReplacerIndex; the slots are null before initialization and after finalization.
TComponentReplacer* Replacers[kMorReplacerCount] = {};
std::vector<const TMetaClass*>* Registered = nullptr;  // the classes this unit registered

struct TPair {
  const char16_t* Old;
  const char16_t* New;
};

constexpr TPair kBdePairs[] = {
    {u"TDatabase", u"TMorConnection"},  {u"TQuery", u"TMorQuery"},           {u"TwwQuery", u"TMorQuery"},
    {u"TTable", u"TMorTable"},          {u"TwwTable", u"TMorTable"},         {u"TStoredProc", u"TMorStoredProc"},
    {u"TwwStoredProc", u"TMorStoredProc"}, {u"TUpdateSQL", u"TMorUpdateSQL"}, {u"EDBEngineError", u"EMorError"},
    {u"TBatchMove", u"TNxBatchMove"}};
constexpr TPair kIbxPairs[] = {
    {u"TIBDatabase", u"TMorConnection"}, {u"TIBTransaction", u"TMorTransaction"}, {u"TIBQuery", u"TMorQuery"},
    {u"TIBDataset", u"TMorQuery"},       {u"TIBSQL", u"TMorSQL"},                 {u"TIBScript", u"TMorScript"},
    {u"TIBTable", u"TMorTable"},         {u"TIBStoredProc", u"TMorStoredProc"},   {u"TIBUpdateSQL", u"TMorUpdateSQL"}};
// Several old classes may share a new one: the plain and the NBackup services both become
// TMorBackupService, and likewise for restore.
constexpr TPair kFibPlusPairs[] = {
    {u"TpFIBDatabase", u"TMorConnection"},
    {u"TpFIBTransaction", u"TMorTransaction"},
    {u"TpFIBQuery", u"TMorSQL"},
    {u"TpFIBScripter", u"TMorScript"},
    {u"TpFIBDataset", u"TMorQuery"},
    {u"TpFIBStoredProc", u"TMorStoredProc"},
    {u"TSIBfibEventAlerter", u"TMorAlerter"},
    {u"TFIBSQLMonitor", u"TMorSQLMonitor"},
    {u"EFIBError", u"EMorError"},
    {u"TpFIBServerProperties", u"TMorServerProperties"},
    {u"TpFIBConfigService", u"TMorConfigService"},
    {u"TpFIBLogService", u"TMorLogService"},
    {u"TpFIBStatisticalService", u"TMorStatisticalService"},
    {u"TpFIBBackupService", u"TMorBackupService"},
    {u"TpFIBNBackupService", u"TMorBackupService"},
    {u"TpFIBRestoreService", u"TMorRestoreService"},
    {u"TpFIBNRestoreService", u"TMorRestoreService"},
    {u"TpFIBValidationService", u"TMorValidationService"},
    {u"TpFIBSecurityService", u"TMorSecurityService"}};

// Skips a class whose name is already registered and leaves it out of the list, so that
// finalization does not unregister a class that someone else registered.
void Register(const TMetaClass& meta) {
  if (GetClass(meta.ClassName())) return;
  RegisterClass(meta);
  Registered->push_back(&meta);
}

// Options must exist before this runs, since its current pointer is handed to the replacer. The
// table length is deduced, so a pair added to a table needs no other change here.
template <std::size_t N>
TComponentReplacer* NewReplacer(const char16_t* oldUnit, const char16_t* newUnits, const TPair (&pairs)[N]) {
  auto* replacer = new TMorComponentReplacer(TFormParserClass::Of<TMorFormParser>(), oldUnit, newUnits, Options);
  for (const TPair& pair : pairs) replacer->AddReplacePair(pair.Old, pair.New);
  return replacer;
}

}  // namespace

String TMorComponentReplacer::ReplaceDeclaration(const String& oldName, const String& newName) {
  // The result carries no final semicolon, because the one that ended the old declaration still
  // follows it: "X: TDatabase;" becomes "X: TMorConnection;" with "Transaction: TMorTransaction;"
  // on the next line.
  if (oldName == u"TDatabase" && newName == u"TMorConnection")
    return newName + u";" + GetLineBreak() + u"    Transaction: TMorTransaction";
  return newName;
}

TReplaceOptions* MorReplaceOptions() { return Options; }

TComponentReplacer* MorReplacer(Integer index) {
  PL_ASSERT_MSG(index >= 0 && index < kMorReplacerCount, "A replacer index is 0, 1 or 2");
  return Replacers[index];
}

void MorReplacerInitialization() {
  Options = new TReplaceOptions(u"BDE/IBX/FibPlus");
  Registered = new std::vector<const TMetaClass*>;
  for (const TMetaClass* meta :
       {&TMorConnection::ClassInfo(), &TMorTransaction::ClassInfo(), &TMorQuery::ClassInfo(), &TMorTable::ClassInfo(),
        &TMorStoredProc::ClassInfo(), &TMorSQL::ClassInfo(), &TMorUpdateSQL::ClassInfo(), &TMorScript::ClassInfo(),
        &TMorAlerter::ClassInfo(), &TMorSQLMonitor::ClassInfo(), &TNxBatchMove::ClassInfo()})
    Register(*meta);
  Replacers[riBDE] = NewReplacer(u"DBTables", u", KyAccess, Mor, NxMemDS, MorError", kBdePairs);
  Replacers[riIBX] = NewReplacer(u"IBDatabase", u", KyAccess, Mor, MorScript, NxMemDS, MorError", kIbxPairs);
  // Only the FibPlus table names these service classes; they are registered before its replacer is
  // made.
  for (const TMetaClass* meta :
       {&TMorServerProperties::ClassInfo(), &TMorConfigService::ClassInfo(), &TMorLogService::ClassInfo(),
        &TMorStatisticalService::ClassInfo(), &TMorBackupService::ClassInfo(), &TMorRestoreService::ClassInfo(),
        &TMorValidationService::ClassInfo(), &TMorSecurityService::ClassInfo()})
    Register(*meta);
  Replacers[riFibPlus] = NewReplacer(u"FIBDatabase",
                                     u", KyAccess, NxMemDS, KySQLMonitor, KyAlerter, KyScript, Mor, MorScript, MorAlerter, "
                                     u"MorSQLMonitor, MorError, MorAdmin",
                                     kFibPlusPairs);
}

// Needs a completed initialization, because it dereferences Registered.
void MorReplacerFinalization() {
  // Replacers go before Options, whose pointer they were given. The loop variable is a reference,
  // so the array slot itself is reset to null.
  for (TComponentReplacer*& replacer : Replacers) {
    delete replacer;
    replacer = nullptr;
  }
  for (const TMetaClass* meta : *Registered) UnRegisterClass(*meta);
  delete Registered;
  Registered = nullptr;
  delete Options;
  Options = nullptr;
}
