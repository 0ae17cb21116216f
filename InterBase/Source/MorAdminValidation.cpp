// Validation and repair, sweep, limbo transactions, database statistics and the server log.
#include <limits>

#include "MorAdminSteps.h"

using mor_admin::OptionBits;

namespace {

constexpr Integer kValidateBits[] = {isc_spb_rpr_check_db, isc_spb_rpr_ignore_checksum, isc_spb_rpr_kill_shadows,
                                     isc_spb_rpr_mend_db,  isc_spb_rpr_validate_db,     isc_spb_rpr_full};
constexpr Integer kStatBits[] = {isc_spb_sts_data_pages,     isc_spb_sts_db_log,          isc_spb_sts_hdr_pages,
                                 isc_spb_sts_idx_pages,      isc_spb_sts_sys_relations,   isc_spb_sts_record_versions,
                                 0x40 /* statistics of the named tables */};

bool FitsInteger(Int64 id) { return id >= 0 && id <= std::numeric_limits<Integer>::max(); }

}  // namespace

// ---- TMorValidationService ----

TMorValidationService::TMorValidationService(TComponent* owner)
    : TMorControlAndQueryService(owner), FLimboTransactionInfoList(new TNxObjectList) {}

TMorValidationService::~TMorValidationService() { delete FLimboTransactionInfoList; }

TMorLimboTransactionInfo* TMorValidationService::GetLimboTransactionInfo(Integer index) const {
  return static_cast<TMorLimboTransactionInfo*>(FLimboTransactionInfoList->Get(index));
}

void TMorValidationService::SetServiceStartOptions() {
  SetAction(isc_action_svc_repair);
  InitServiceStartParams(isc_action_svc_repair);
  AddServiceStartParam(isc_spb_dbname, FDatabase, false);
  const Integer bits = OptionBits(FOptions, kValidateBits);
  if (bits > 0) AddServiceStartParam32(isc_spb_options, bits);
}

void TMorValidationService::SweepDatabase() {
  CheckActive();
  InitServiceStartParams(isc_action_svc_repair);
  AddServiceStartParam(isc_spb_dbname, FDatabase, false);
  AddServiceStartParam32(isc_spb_options, isc_spb_rpr_sweep_db);
  InternalServiceStart();
  WaitForServiceEnd();
}

void TMorValidationService::FetchLimboTransactionInfo() {
  FLimboTransactionInfoList->Clear();
  CheckActive();
  InitServiceStartParams(isc_action_svc_repair);
  AddServiceStartParam(isc_spb_dbname, FDatabase, false);
  AddServiceStartParam32(isc_spb_options, isc_spb_rpr_list_limbo_trans);
  InternalServiceStart();
  InternalServiceQuery(isc_info_svc_limbo_trans);
  ParseLimboTransactionInfo(GetOutputBuffer(), GetOutputBufferSize());
}

bool TMorValidationService::BuildFixLimboBlock() {
  if (FLimboTransactionInfoList->GetCount() == 0) return false;
  InitServiceStartParams(isc_action_svc_repair);
  AddServiceStartParam(isc_spb_dbname, FDatabase, false);
  if (FRecoverTwoPhaseGlobal) AddServiceStartParam(isc_spb_rpr_recover_two_phase, Byte(0));
  for (Integer i = 0; i < GetLimboTransactionInfoCount(); ++i) {
    const TMorLimboTransactionInfo* info = GetLimboTransactionInfo(i);
    const bool rollback = FGlobalAction == tgRollbackGlobal ||
                          (FGlobalAction == tgNoGlobalAction && info->GetAction() == taRollback);
    if (FitsInteger(info->GetID())) {
      AddServiceStartParam32(rollback ? isc_spb_rpr_rollback_trans : isc_spb_rpr_commit_trans,
                             static_cast<Integer>(info->GetID()));
      continue;
    }
    // An id beyond 32 bits goes whole in the 64-bit item: cut to 32 bits it would name
    // another transaction.
    AddServiceStartParam64(rollback ? isc_spb_rpr_rollback_trans_64 : isc_spb_rpr_commit_trans_64, info->GetID());
  }
  return true;
}

void TMorValidationService::FixLimboTransactionErrors() {
  if (!BuildFixLimboBlock()) return;
  InternalServiceStart();
  WaitForServiceEnd();
}

void TMorValidationService::ParseLimboTransactionInfo(const Byte* data, std::size_t size) {
  FLimboTransactionInfoList->Clear();
  TServiceReplyReader reply(data, size);
  reply.Expect(isc_info_svc_limbo_trans);
  reply.ReadWord();
  TMorLimboTransactionInfo* info = nullptr;
  auto current = [&]() -> TMorLimboTransactionInfo& {
    if (info == nullptr) RaiseUnexpectedOutput();
    return *info;
  };
  // Each item is a tag and its value; an id item opens the next transaction, the other items
  // describe the one opened last.
  for (Byte tag = reply.ReadByte(); tag != isc_info_end; tag = reply.ReadByte()) {
    switch (tag) {
      case isc_spb_tra_id:
      case isc_spb_single_tra_id:
      case isc_spb_multi_tra_id:
      case isc_spb_tra_id_64:
      case isc_spb_single_tra_id_64:
      case isc_spb_multi_tra_id_64: {
        info = new TMorLimboTransactionInfo;
        FLimboTransactionInfoList->Add(info);
        info->FMultiDatabase = tag == isc_spb_multi_tra_id || tag == isc_spb_multi_tra_id_64;
        const bool wide = tag == isc_spb_tra_id_64 || tag == isc_spb_single_tra_id_64 || tag == isc_spb_multi_tra_id_64;
        info->FID = wide ? reply.ReadInt64() : static_cast<Int64>(static_cast<Cardinal>(reply.ReadInteger()));
        break;
      }
      case isc_spb_tra_state:
        switch (reply.ReadByte()) {
          case isc_spb_tra_state_limbo: current().FState = tsLimboState; break;
          case isc_spb_tra_state_commit: current().FState = tsCommitState; break;
          case isc_spb_tra_state_rollback: current().FState = tsRollbackState; break;
          case isc_spb_tra_state_unknown: current().FState = tsUnknownState; break;
          default: RaiseUnexpectedOutput();
        }
        break;
      case isc_spb_tra_host_site: current().FHostSite = reply.ReadString(); break;
      case isc_spb_tra_remote_site: current().FRemoteSite = reply.ReadString(); break;
      case isc_spb_tra_db_path: current().FRemoteDatabasePath = reply.ReadString(); break;
      case isc_spb_tra_advise:
        switch (reply.ReadByte()) {
          case isc_spb_tra_advise_commit: current().FAdvise = taCommitAdvise, current().FAction = taCommit; break;
          case isc_spb_tra_advise_rollback: current().FAdvise = taRollbackAdvise, current().FAction = taRollback; break;
          case isc_spb_tra_advise_unknown: current().FAdvise = taUnknownAdvise, current().FAction = taCommit; break;
          default: RaiseUnexpectedOutput();
        }
        break;
      default: RaiseUnexpectedOutput();
    }
  }
}

// ---- TMorStatisticalService ----

void TMorStatisticalService::SetServiceStartOptions() {
  SetAction(isc_action_svc_db_stats);
  InitServiceStartParams(isc_action_svc_db_stats);
  AddServiceStartParam(isc_spb_dbname, FDatabase, false);
  AddServiceStartParam32(isc_spb_options, OptionBits(FOptions, kStatBits));
  if (FOptions.Contains(soStatTables)) AddServiceStartParam(isc_spb_command_line, FTableNames, false);
}

// ---- TMorLogService ----

void TMorLogService::SetServiceStartOptions() {
  SetAction(isc_action_svc_get_fb_log);
  InitServiceStartParams(isc_action_svc_get_fb_log);
}
