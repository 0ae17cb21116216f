// Logical and incremental (nbackup) backup and restore: their start blocks.
#include "MorAdminSteps.h"
#include "MorConsts.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

using mor_admin::OptionBits;

namespace {

constexpr Integer kBackupBits[] = {isc_spb_bkp_ignore_checksums,   isc_spb_bkp_ignore_limbo,
                                   isc_spb_bkp_metadata_only,      isc_spb_bkp_no_garbage_collect,
                                   isc_spb_bkp_old_descriptions,   isc_spb_bkp_non_transportable,
                                   isc_spb_bkp_convert,            0};
constexpr Integer kRestoreBits[] = {isc_spb_res_deactivate_idx, isc_spb_res_no_shadow,      isc_spb_res_no_validity,
                                    isc_spb_res_one_at_a_time,  isc_spb_res_replace,        isc_spb_res_create,
                                    isc_spb_res_use_all_space,  0x8000 /* validation check */, isc_spb_res_metadata_only};
constexpr Integer kNBackupBits[] = {isc_spb_nbk_no_triggers};

// "file=length" split into the file and its length (a conversion error for a length that is
// not an integer); a line without "=" is the file alone.
bool SplitFileLength(const String& line, String& file, Integer& length) {
  const Integer eq = Pos(u"=", line);
  if (eq == 0) {
    file = line;
    return false;
  }
  file = Copy(line, 1, eq - 1);
  length = StrToInt(Copy(line, eq + 1, line.Length()));
  return true;
}

bool IsBlank(const String& line) { return Trim(line).IsEmpty(); }

}  // namespace

// ---- TMorBackupRestoreService ----

TMorBackupRestoreService::TMorBackupRestoreService(TComponent* owner)
    : TMorControlAndQueryService(owner), FBackupFile(new TStringList) {}

TMorBackupRestoreService::~TMorBackupRestoreService() { delete FBackupFile; }

bool TMorBackupRestoreService::DatabaseNamesInUtf8() const {
  return !FUseNBackup && FGDS != nullptr && ClientVersionNumber(*FGDS) == 30000 &&
         FGDS->GetClientVersion().MinorMinor == 0;
}

void TMorBackupRestoreService::CheckBackupFile() const {
  if (FBackupFile->GetCount() == 0) RaiseError(SBackupFileNotSpecified);
}

// ---- TMorBackupService ----

void TMorBackupService::SetServiceStartOptions() {
  const Byte action = FUseNBackup ? isc_action_svc_nbak : isc_action_svc_backup;
  SetAction(action);
  InitServiceStartParams(action);
  AddServiceStartParam(isc_spb_dbname, FDatabase, DatabaseNamesInUtf8());
  AddServiceStartParam32(isc_spb_options,
                         FUseNBackup ? OptionBits(FNBackupOptions, kNBackupBits) : OptionBits(FOptions, kBackupBits));
  if (FUseNBackup) {
    AddServiceStartParam32(isc_spb_nbk_level, FNBackupLevel);
    CheckBackupFile();
    AddServiceStartParam(isc_spb_nbk_file, FBackupFile->GetStrings(0), false);
    return;
  }
  if (FOptions.Contains(boSkipData)) AddServiceStartParam(isc_spb_bkp_skip_data, FSkipDataTables, false);
  if (FVerbose) AddServiceStartParam(isc_spb_verbose, Byte(0));
  if (FBlockingFactor > 0) AddServiceStartParam32(isc_spb_bkp_factor, FBlockingFactor);
  for (Integer i = 0; i < FBackupFile->GetCount(); ++i) {
    const String line = FBackupFile->GetStrings(i);
    if (IsBlank(line)) continue;
    String file;
    Integer length = 0;
    const bool sized = SplitFileLength(line, file, length);
    AddServiceStartParam(isc_spb_bkp_file, file, false);
    if (sized) AddServiceStartParam32(isc_spb_bkp_length, length);
  }
}

// ---- TMorRestoreService ----

TMorRestoreService::TMorRestoreService(TComponent* owner)
    : TMorBackupRestoreService(owner), FDatabaseFiles(new TStringList) {}

TMorRestoreService::~TMorRestoreService() { delete FDatabaseFiles; }

void TMorRestoreService::SetServiceStartOptions() {
  const Byte action = FUseNBackup ? isc_action_svc_nrest : isc_action_svc_restore;
  SetAction(action);
  InitServiceStartParams(action);
  AddServiceStartParam32(isc_spb_options,
                         FUseNBackup ? OptionBits(FNBackupOptions, kNBackupBits) : OptionBits(FOptions, kRestoreBits));
  if (FUseNBackup) {
    AddServiceStartParam32(isc_spb_nbk_level, FNBackupLevel);
    CheckBackupFile();
    for (Integer i = 0; i < FBackupFile->GetCount(); ++i) {
      const String line = FBackupFile->GetStrings(i);
      if (!IsBlank(line)) AddServiceStartParam(isc_spb_nbk_file, line, false);
    }
  } else {
    if (FOptions.Contains(roFixFssData)) AddServiceStartParam(isc_spb_res_fix_fss_data, FFixFssCharset, false);
    if (FOptions.Contains(roFixFssMetadata)) AddServiceStartParam(isc_spb_res_fix_fss_metadata, FFixFssCharset, false);
    if (FOptions.Contains(roSkipData)) AddServiceStartParam(isc_spb_res_skip_data, FSkipDataTables, false);
    if (FVerbose) AddServiceStartParam(isc_spb_verbose, Byte(0));
    if (FPageSize > 0) AddServiceStartParam32(isc_spb_res_page_size, FPageSize);
    if (FPageBuffers > 0) AddServiceStartParam32(isc_spb_res_buffers, FPageBuffers);
    for (Integer i = 0; i < FBackupFile->GetCount(); ++i) {
      const String line = FBackupFile->GetStrings(i);
      if (IsBlank(line)) continue;
      const Integer eq = Pos(u"=", line);
      AddServiceStartParam(isc_spb_bkp_file, eq > 0 ? Copy(line, 1, eq - 1) : line, false);
    }
  }
  for (Integer i = 0; i < FDatabaseFiles->GetCount(); ++i) {
    const String line = FDatabaseFiles->GetStrings(i);
    if (IsBlank(line)) continue;
    String file;
    Integer length = 0;
    const bool sized = SplitFileLength(line, file, length);
    AddServiceStartParam(isc_spb_dbname, file, DatabaseNamesInUtf8());
    if (sized) AddServiceStartParam32(isc_spb_res_length, length);
  }
}
