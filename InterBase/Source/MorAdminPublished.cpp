// The published properties of the administration components, as form files store them. The
// password is published but never stored: a form file would keep it in clear.
#include "MorAdmin.h"

PL_ENUM_INFO(TMorPropertyOption, poDatabase, poConfigParameters, poVersion, poDBAlias)
PL_ENUM_INFO(TMorNBackupOption, nboNoTriggers)
PL_ENUM_INFO(TMorBackupOption, boIgnoreChecksums, boIgnoreLimbo, boMetadataOnly, boNoGarbageCollection,
             boOldMetadataDesc, boNonTransportable, boConvertExtTables, boSkipData)
PL_ENUM_INFO(TMorRestoreOption, roDeactivateIndexes, roNoShadow, roNoValidityCheck, roOneRelationAtATime, roReplace,
             roCreateNewDB, roUseAllSpace, roValidationCheck, roMetadataOnly, roFixFssData, roFixFssMetadata,
             roSkipData)
PL_ENUM_INFO(TMorValidateOption, voCheckDB, voIgnoreChecksum, voKillShadows, voMendDB, voValidateDB, voValidateFull)
PL_ENUM_INFO(TMorTransactionGlobalAction, tgNoGlobalAction, tgCommitGlobal, tgRollbackGlobal)
PL_ENUM_INFO(TMorStatOption, soDataPages, soDbLog, soHeaderPages, soIndexPages, soSystemRelations, soRecordVersions,
             soStatTables)
namespace mor_admin {
PL_ENUM_INFO(TMorGrantAdminRoleValue, arNone, arEnable, arDisable)
}  // namespace mor_admin
PL_ENUM_INFO(TMorSecurityAction, saAddUser, saDeleteUser, saModifyUser, saDisplayUser)

void TCustomMorService::DeclarePublished(TPublishedOf<TCustomMorService>& p) {
  using C = TCustomMorService;
  p.Prop(u"Active", &C::GetActive, &C::SetActive).Default(false);
  p.Prop(u"Server", &C::GetServer, &C::SetServer);
  p.Prop(u"Port", &C::GetPort, &C::SetPort);
  p.Prop(u"Protocol", &C::GetProtocol, &C::SetProtocol).Default(TCP);
  p.Prop(u"IPVersion", &C::GetIPVersion, &C::SetIPVersion).Default(ivIPBoth);
  p.Prop(u"Params", &C::GetParams, &C::SetParams);
  p.Prop(u"LoginPrompt", &C::GetLoginPrompt, &C::SetLoginPrompt).Default(true);
  p.Prop(u"ConnectDialog", &C::GetConnectDialog, &C::SetConnectDialog);
  p.Prop(u"Username", &C::GetUsername, &C::SetUsername);
  p.Prop(u"Password", &C::GetPassword, &C::SetPassword).Stored(false);
  p.Prop(u"Role", &C::GetRole, &C::SetRole);
  p.Prop(u"TrustedAuthentication", &C::GetTrustedAuthentication, &C::SetTrustedAuthentication).Default(false);
  p.Prop(u"ClientLibrary", &C::GetClientLibrary, &C::SetClientLibrary);
  p.Prop(u"Database", &C::GetDatabase, &C::SetDatabase);
  p.Prop(u"OnAttach", &C::GetOnAttach, &C::SetOnAttach);
  p.Prop(u"OnError", &C::GetOnError, &C::SetOnError);
}

void TMorControlAndQueryService::DeclarePublished(TPublishedOf<TMorControlAndQueryService>& p) {
  using C = TMorControlAndQueryService;
  p.Prop(u"BufferSize", &C::GetBufferSize, &C::SetBufferSize).Default(32000);
  p.Prop(u"Timeout", &C::GetTimeout, &C::SetTimeout).Default(0);
  p.Prop(u"OnTimeout", &C::GetOnTimeout, &C::SetOnTimeout);
  p.Prop(u"OnProgress", &C::GetOnProgress, &C::SetOnProgress);
}

void TMorServerProperties::DeclarePublished(TPublishedOf<TMorServerProperties>& p) {
  using C = TMorServerProperties;
  p.Prop(u"Options", &C::GetOptions, &C::SetOptions);
}

void TMorJournalInformation::DeclarePublished(TPublishedOf<TMorJournalInformation>& p) {
  using C = TMorJournalInformation;
  p.Prop(u"Directory", &C::GetDirectory, &C::SetDirectory);
  p.Prop(u"HasArchive", &C::GetHasArchive, nullptr);
  p.Prop(u"HasJournal", &C::GetHasJournal, nullptr);
  p.Prop(u"CheckpointInterval", &C::GetCheckpointInterval, &C::SetCheckpointInterval).Default(0);
  p.Prop(u"CheckpointLength", &C::GetCheckpointLength, &C::SetCheckpointLength).Default(500);
  p.Prop(u"PageCache", &C::GetPageCache, &C::SetPageCache).Default(100);
  p.Prop(u"PageLength", &C::GetPageLength, &C::SetPageLength).Default(500);
  p.Prop(u"PageSize", &C::GetPageSize, &C::SetPageSize).Default(0);
  p.Prop(u"TimestampName", &C::GetTimestampName, &C::SetTimestampName).Default(true);
}

void TMorConfigService::DeclarePublished(TPublishedOf<TMorConfigService>&) {}

void TMorBackupRestoreService::DeclarePublished(TPublishedOf<TMorBackupRestoreService>& p) {
  using C = TMorBackupRestoreService;
  p.Prop(u"Verbose", &C::GetVerbose, &C::SetVerbose).Default(false);
  p.Prop(u"BackupFile", &C::GetBackupFile, &C::SetBackupFile);
  p.Prop(u"UseNBackup", &C::GetUseNBackup, &C::SetUseNBackup).Default(false);
  p.Prop(u"NBackupLevel", &C::GetNBackupLevel, &C::SetNBackupLevel).Default(0);
  p.Prop(u"NBackupOptions", &C::GetNBackupOptions, &C::SetNBackupOptions).Default(TMorNBackupOptions{});
}

void TMorBackupService::DeclarePublished(TPublishedOf<TMorBackupService>& p) {
  using C = TMorBackupService;
  p.Prop(u"BlockingFactor", &C::GetBlockingFactor, &C::SetBlockingFactor).Default(0);
  p.Prop(u"Options", &C::GetOptions, &C::SetOptions).Default(TMorBackupOptions{});
  p.Prop(u"SkipDataTables", &C::GetSkipDataTables, &C::SetSkipDataTables);
}

void TMorRestoreService::DeclarePublished(TPublishedOf<TMorRestoreService>& p) {
  using C = TMorRestoreService;
  p.Prop(u"Database", &C::GetDatabase, &C::SetDatabase);
  p.Prop(u"PageSize", &C::GetPageSize, &C::SetPageSize).Default(4096);
  p.Prop(u"PageBuffers", &C::GetPageBuffers, &C::SetPageBuffers).Default(0);
  p.Prop(u"Options", &C::GetOptions, &C::SetOptions).Default(TMorRestoreOptions{roCreateNewDB});
  p.Prop(u"FixFssCharset", &C::GetFixFssCharset, &C::SetFixFssCharset);
  p.Prop(u"SkipDataTables", &C::GetSkipDataTables, &C::SetSkipDataTables);
}

void TMorValidationService::DeclarePublished(TPublishedOf<TMorValidationService>& p) {
  using C = TMorValidationService;
  p.Prop(u"Options", &C::GetOptions, &C::SetOptions).Default(TMorValidateOptions{});
  p.Prop(u"GlobalAction", &C::GetGlobalAction, &C::SetGlobalAction).Default(tgNoGlobalAction);
  p.Prop(u"RecoverTwoPhaseGlobal", &C::GetRecoverTwoPhaseGlobal, &C::SetRecoverTwoPhaseGlobal).Default(false);
}

void TMorStatisticalService::DeclarePublished(TPublishedOf<TMorStatisticalService>& p) {
  using C = TMorStatisticalService;
  p.Prop(u"Options", &C::GetOptions, &C::SetOptions);
  p.Prop(u"TableNames", &C::GetTableNames, &C::SetTableNames);
}

void TMorLogService::DeclarePublished(TPublishedOf<TMorLogService>&) {}

void TMorUserInfo::DeclarePublished(TPublishedOf<TMorUserInfo>& p) {
  using C = TMorUserInfo;
  p.Prop(u"UserName", &C::GetUserName, &C::SetUserName);
  p.Prop(u"Password", &C::GetPassword, &C::SetPassword).Stored(false);
  p.Prop(u"FirstName", &C::GetFirstName, &C::SetFirstName);
  p.Prop(u"MiddleName", &C::GetMiddleName, &C::SetMiddleName);
  p.Prop(u"LastName", &C::GetLastName, &C::SetLastName);
  p.Prop(u"UserID", &C::GetUserID, &C::SetUserID);
  p.Prop(u"GroupID", &C::GetGroupID, &C::SetGroupID);
  p.Prop(u"GroupName", &C::GetGroupName, &C::SetGroupName);
  p.Prop(u"SystemUserName", &C::GetSystemUserName, &C::SetSystemUserName);
  p.Prop(u"DefaultRole", &C::GetDefaultRole, &C::SetDefaultRole);
  p.Prop(u"Description", &C::GetDescription, &C::SetDescription);
  p.Prop(u"SQLRole", &C::GetSQLRole, &C::SetSQLRole);
  p.Prop(u"ActiveUser", &C::GetActiveUser, &C::SetActiveUser);
  p.Prop(u"GrantAdminRole", &C::GetGrantAdminRole, &C::SetGrantAdminRole);
}

void TMorSecurityService::DeclarePublished(TPublishedOf<TMorSecurityService>& p) {
  using C = TMorSecurityService;
  p.Prop(u"SecurityAction", &C::GetSecurityAction, &C::SetSecurityAction).Default(saAddUser);
  p.Prop(u"UserDatabase", &C::GetUserDatabase, &C::SetUserDatabase);
  p.Prop(u"UserInfo", &C::GetUserInfo, &C::SetUserInfo);
}

void TMorTraceService::DeclarePublished(TPublishedOf<TMorTraceService>& p) {
  using C = TMorTraceService;
  p.Prop(u"Config", &C::GetConfig, &C::SetConfig);
  p.Prop(u"SessionName", &C::GetSessionName, &C::SetSessionName);
}
