// Users through the services manager or through SQL user statements, and trace sessions.
#include <memory>

#include "MorAdminSteps.h"
#include "MorConsts.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

bool IsPlainIdentifier(const String& name) {
  if (name.IsEmpty()) return false;
  auto letter = [](Char c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
  if (!letter(name[0])) return false;
  for (Char c : name)
    if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'_' && c != u'$') return false;
  return true;
}

bool VersionFrom(Integer major, Integer minor, Integer wantMajor, Integer wantMinor) {
  return major > wantMajor || (major == wantMajor && minor >= wantMinor);
}

// A clause with a value, or the clause that clears it.
String ValueOrNo(const String& clause, const String& value, const String& noClause) {
  return value.IsEmpty() ? noClause : clause + QuotedStr(value);
}

String TextOf(const Variant& value) { return VarIsNull(value) ? String() : TrimRight(VarToStr(value)); }

}  // namespace

// ---- TMorUserInfo ----

void TMorUserInfo::Clear() {
  FPassword = FFirstName = FMiddleName = FLastName = String();
  FUserID = FGroupID = 0;
  FGroupName = FSystemUserName = FDefaultRole = FDescription = FSQLRole = String();
  FActiveUser = false;
  FGrantAdminRole = TMorGrantAdminRoleValue::arNone;
  FModifiedParams = {};
}

void TMorUserInfo::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TMorUserInfo*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  FUserName = other->FUserName;
  SetPassword(other->FPassword);
  SetFirstName(other->FFirstName);
  SetMiddleName(other->FMiddleName);
  SetLastName(other->FLastName);
  SetUserID(other->FUserID);
  SetGroupID(other->FGroupID);
  SetGroupName(other->FGroupName);
  SetSystemUserName(other->FSystemUserName);
  SetDefaultRole(other->FDefaultRole);
  SetDescription(other->FDescription);
  SetSQLRole(other->FSQLRole);
  SetActiveUser(other->FActiveUser);
  SetGrantAdminRole(other->FGrantAdminRole);
}

// ---- TMorSecurityService ----

TMorSecurityService::TMorSecurityService(TComponent* owner)
    : TMorControlAndQueryService(owner), FUserInfoList(new TNxObjectList), FUserInfo(new TMorUserInfo) {}

TMorSecurityService::~TMorSecurityService() {
  delete FUserInfo;
  delete FUserInfoList;
}

TMorUserInfo* TMorSecurityService::GetUserInfos(Integer index) const {
  return static_cast<TMorUserInfo*>(FUserInfoList->Get(index));
}

void TMorSecurityService::SetSecurityAction(TMorSecurityAction value) {
  FSecurityAction = value;
  if (value == saDeleteUser) FUserInfo->Clear();
}

void TMorSecurityService::CheckUserName(bool noBlank) const {
  const String& name = FUserInfo->FUserName;
  if (name.IsEmpty() || (noBlank && Pos(u" ", name) > 0)) RaiseMorError(SStartParamsError);
}

void TMorSecurityService::AddAdminRoleItem(TMorGrantAdminRoleValue value) {
  if (value == arEnable) AddServiceStartParam(isc_spb_sec_admin, Byte(1));
  // A zero value byte is never written: the tag alone revokes.
  if (value == arDisable) AddServiceStartParam(isc_spb_sec_admin, Byte(0));
}

void TMorSecurityService::SetServiceStartOptions() {
  const TMorUserInfo& user = *FUserInfo;
  const TMorUserModifiedParams modified = user.FModifiedParams;
  switch (FSecurityAction) {
    case saAddUser:
      CheckUserName(true);
      SetAction(isc_action_svc_add_user);
      InitServiceStartParams(isc_action_svc_add_user);
      AddServiceStartParam(isc_spb_sec_username, user.FUserName, false);
      AddServiceStartParam(isc_spb_sec_password, user.FPassword, false);
      AddServiceStartParam(isc_spb_sec_firstname, user.FFirstName, false);
      AddServiceStartParam(isc_spb_sec_middlename, user.FMiddleName, false);
      AddServiceStartParam(isc_spb_sec_lastname, user.FLastName, false);
      AddServiceStartParam32(isc_spb_sec_userid, user.FUserID);
      AddServiceStartParam32(isc_spb_sec_groupid, user.FGroupID);
      AddServiceStartParam(isc_spb_sec_groupname, user.FGroupName, false);
      AddAdminRoleItem(user.FGrantAdminRole);
      AddServiceStartParam(isc_spb_sql_role_name, user.FSQLRole, false);
      break;
    case saDeleteUser:
      CheckUserName(false);
      SetAction(isc_action_svc_delete_user);
      InitServiceStartParams(isc_action_svc_delete_user);
      AddServiceStartParam(isc_spb_sec_username, user.FUserName, false);
      if (modified.Contains(umSQLRole)) AddServiceStartParam(isc_spb_sql_role_name, user.FSQLRole, false);
      break;
    case saModifyUser:
      CheckUserName(false);
      SetAction(isc_action_svc_modify_user);
      InitServiceStartParams(isc_action_svc_modify_user);
      AddServiceStartParam(isc_spb_sec_username, user.FUserName, false);
      if (modified.Contains(umPassword)) AddServiceStartParam(isc_spb_sec_password, user.FPassword, false);
      if (modified.Contains(umFirstName)) AddServiceStartParam(isc_spb_sec_firstname, user.FFirstName, false);
      if (modified.Contains(umMiddleName)) AddServiceStartParam(isc_spb_sec_middlename, user.FMiddleName, false);
      if (modified.Contains(umLastName)) AddServiceStartParam(isc_spb_sec_lastname, user.FLastName, false);
      if (modified.Contains(umUserId)) AddServiceStartParam32(isc_spb_sec_userid, user.FUserID);
      if (modified.Contains(umGroupId)) AddServiceStartParam32(isc_spb_sec_groupid, user.FGroupID);
      if (modified.Contains(umGroupName)) AddServiceStartParam(isc_spb_sec_groupname, user.FGroupName, false);
      if (modified.Contains(umGrantAdminRole)) AddAdminRoleItem(user.FGrantAdminRole);
      if (modified.Contains(umSQLRole)) AddServiceStartParam(isc_spb_sql_role_name, user.FSQLRole, false);
      break;
    case saDisplayUser: SetAction(isc_action_svc_display_user); break;
  }
  FUserInfo->Clear();
}

void TMorSecurityService::AddUser() { RunUserAction(saAddUser, &TMorSecurityService::AddUserSQL); }

void TMorSecurityService::ModifyUser() { RunUserAction(saModifyUser, &TMorSecurityService::ModifyUserSQL); }

void TMorSecurityService::DeleteUser() {
  if (!FUserDatabase.IsEmpty()) {
    ExecuteGuardedSQL(DeleteUserSQL());
    return;
  }
  SetSecurityAction(saDeleteUser);
  ServiceStart();
  WaitForServiceEnd();
}

void TMorSecurityService::DisplayUsers() {
  if (FUserDatabase.IsEmpty()) {
    SetSecurityAction(saDisplayUser);
    CheckActive();
    SetAction(isc_action_svc_display_user);
    InitServiceStartParams(isc_action_svc_display_user);
    InternalServiceStart();
  }
  FetchUserInfo();
}

void TMorSecurityService::DisplayUser(const String& name) {
  if (FUserDatabase.IsEmpty()) {
    SetSecurityAction(saDisplayUser);
    CheckActive();
    SetAction(isc_action_svc_display_user);
    InitServiceStartParams(isc_action_svc_display_user);
    AddServiceStartParam(isc_spb_sec_username, name, false);
    InternalServiceStart();
  }
  FetchUserInfo();
}

void TMorSecurityService::ClearUserInfoList() { FUserInfoList->Clear(); }

void TMorSecurityService::FetchUserInfo() {
  ClearUserInfoList();
  if (FUserDatabase.IsEmpty()) {
    InternalServiceQuery(isc_info_svc_get_users);
    ParseUserInfo(GetOutputBuffer(), GetOutputBufferSize());
    return;
  }
  std::unique_ptr<TGDSConnection> connection(CreateConnection(FUserDatabase));
  TGDSTransaction transaction;
  transaction.AddConnection(connection.get());
  InTransaction(&transaction, [&] {
    const auto rows = SelectRows(connection.get(), &transaction,
                                 u"SELECT RDB$USER_NAME, RDB$GID, RDB$UID, RDB$GROUP_NAME, RDB$SYSTEM_USER_NAME, "
                                 u"RDB$DEFAULT_ROLE, RDB$FIRST_NAME, RDB$MIDDLE_NAME, RDB$LAST_NAME, "
                                 u"RDB$DESCRIPTION, RDB$USER_ACTIVE FROM RDB$USERS",
                                 {});
    for (const auto& row : rows) {
      auto* user = new TMorUserInfo;
      FUserInfoList->Add(user);
      user->FUserName = TextOf(row[0]);
      user->FGroupID = VarIsNull(row[1]) ? 0 : row[1].AsInteger();
      user->FUserID = VarIsNull(row[2]) ? 0 : row[2].AsInteger();
      user->FGroupName = TextOf(row[3]);
      user->FSystemUserName = TextOf(row[4]);
      user->FDefaultRole = TextOf(row[5]);
      user->FFirstName = TextOf(row[6]);
      user->FMiddleName = TextOf(row[7]);
      user->FLastName = TextOf(row[8]);
      user->FDescription = TextOf(row[9]);
      user->FActiveUser = TextOf(row[10]) == u"Y";
    }
  });
  transaction.RemoveConnection(connection.get());
}

void TMorSecurityService::ParseUserInfo(const Byte* data, std::size_t size) {
  ClearUserInfoList();
  TServiceReplyReader reply(data, size);
  reply.Expect(isc_info_svc_get_users);
  reply.ReadWord();
  TMorUserInfo* user = nullptr;
  auto current = [&]() -> TMorUserInfo& {
    if (user == nullptr) RaiseUnexpectedOutput();
    return *user;
  };
  // The user name opens the next user; the other items describe the one opened last.
  for (Byte tag = reply.ReadByte(); tag != isc_info_end; tag = reply.ReadByte()) {
    switch (tag) {
      case isc_spb_sec_username:
        user = new TMorUserInfo;
        FUserInfoList->Add(user);
        user->FUserName = reply.ReadString();
        break;
      case isc_spb_sec_firstname: current().FFirstName = reply.ReadString(); break;
      case isc_spb_sec_middlename: current().FMiddleName = reply.ReadString(); break;
      case isc_spb_sec_lastname: current().FLastName = reply.ReadString(); break;
      case isc_spb_sec_userid: current().FUserID = reply.ReadInteger(); break;
      case isc_spb_sec_groupid: current().FGroupID = reply.ReadInteger(); break;
      case isc_spb_sec_admin:
        current().FGrantAdminRole = reply.ReadInteger() != 0 ? arEnable : TMorGrantAdminRoleValue::arNone;
        break;
      default: RaiseUnexpectedOutput();
    }
  }
}

String TMorSecurityService::UserIdentifier() const {
  const String& name = FUserInfo->FUserName;
  return IsPlainIdentifier(name) ? name : u"\"" + StringReplace(name, u"\"", u"\"\"", {rfReplaceAll}) + u"\"";
}

String TMorSecurityService::AddUserSQL(bool firebird, Integer major, Integer minor) const {
  const TMorUserInfo& user = *FUserInfo;
  String sql = u"CREATE USER " + UserIdentifier();
  if (firebird) {
    sql += u" PASSWORD " + QuotedStr(user.FPassword);
    if (!user.FFirstName.IsEmpty()) sql += u" FIRSTNAME " + QuotedStr(user.FFirstName);
    if (!user.FMiddleName.IsEmpty()) sql += u" MIDDLENAME " + QuotedStr(user.FMiddleName);
    if (!user.FLastName.IsEmpty()) sql += u" LASTNAME " + QuotedStr(user.FLastName);
    if (VersionFrom(major, minor, 2, 5) && user.FGrantAdminRole == arEnable) sql += u" GRANT ADMIN ROLE";
    return sql;
  }
  sql += u" SET PASSWORD " + QuotedStr(user.FPassword);
  auto text = [&](const char16_t* clause, const String& value) {
    if (!value.IsEmpty()) sql += clause + QuotedStr(value);
  };
  auto number = [&](const char16_t* clause, Integer value) {
    if (value > 0) sql += clause + IntToStr(value);
  };
  text(u" DEFAULT ROLE ", user.FDefaultRole);
  text(u" SYSTEM USER NAME ", user.FSystemUserName);
  text(u" GROUP NAME ", user.FGroupName);
  number(u" UID ", user.FUserID);
  number(u" GID ", user.FGroupID);
  text(u" DESCRIPTION ", user.FDescription);
  text(u" FIRST NAME ", user.FFirstName);
  text(u" MIDDLE NAME ", user.FMiddleName);
  text(u" LAST NAME ", user.FLastName);
  return sql + (user.FActiveUser ? u" ACTIVE" : u" INACTIVE");
}

String TMorSecurityService::ModifyUserSQL(bool firebird, Integer major, Integer minor) const {
  const TMorUserInfo& user = *FUserInfo;
  const TMorUserModifiedParams modified = user.FModifiedParams;
  String sql = u"ALTER USER " + UserIdentifier();
  if (firebird) {
    if (modified.Contains(umPassword)) sql += u" PASSWORD " + QuotedStr(user.FPassword);
    if (modified.Contains(umFirstName)) sql += u" FIRSTNAME " + QuotedStr(user.FFirstName);
    if (modified.Contains(umMiddleName)) sql += u" MIDDLENAME " + QuotedStr(user.FMiddleName);
    if (modified.Contains(umLastName)) sql += u" LASTNAME " + QuotedStr(user.FLastName);
    if (VersionFrom(major, minor, 2, 5)) {
      if (user.FGrantAdminRole == arEnable) sql += u" GRANT ADMIN ROLE";
      if (user.FGrantAdminRole == arDisable) sql += u" REVOKE ADMIN ROLE";
    }
    return sql;
  }
  sql += u" SET";
  if (modified.Contains(umPassword)) sql += u" PASSWORD " + QuotedStr(user.FPassword);
  if (modified.Contains(umDefaultRole)) sql += ValueOrNo(u" DEFAULT ROLE ", user.FDefaultRole, u" NO DEFAULT ROLE");
  if (modified.Contains(umSystemUserName))
    sql += ValueOrNo(u" SYSTEM USER NAME ", user.FSystemUserName, u" NO SYSTEM USER NAME");
  if (modified.Contains(umGroupName)) sql += ValueOrNo(u" GROUP NAME ", user.FGroupName, u" NO GROUP NAME");
  if (modified.Contains(umUserId)) sql += user.FUserID > 0 ? u" UID " + IntToStr(user.FUserID) : String(u" NO UID");
  if (modified.Contains(umGroupId)) sql += user.FGroupID > 0 ? u" GID " + IntToStr(user.FGroupID) : String(u" NO GID");
  if (modified.Contains(umDescription)) sql += ValueOrNo(u" DESCRIPTION ", user.FDescription, u" NO DESCRIPTION");
  if (modified.Contains(umFirstName)) sql += u" FIRST NAME " + QuotedStr(user.FFirstName);
  if (modified.Contains(umMiddleName)) sql += u" MIDDLE NAME " + QuotedStr(user.FMiddleName);
  if (modified.Contains(umLastName)) sql += u" LAST NAME " + QuotedStr(user.FLastName);
  if (modified.Contains(umActiveUser)) sql += user.FActiveUser ? u" ACTIVE" : u" INACTIVE";
  return sql;
}

String TMorSecurityService::DeleteUserSQL() const { return u"DROP USER " + UserIdentifier(); }

void TMorSecurityService::ExecuteUserSQL(const std::function<String(TGDSConnection*)>& statement) {
  std::unique_ptr<TGDSConnection> connection(CreateConnection(FUserDatabase));
  TGDSTransaction transaction;
  transaction.AddConnection(connection.get());
  const String sql = statement(connection.get());
  InTransaction(&transaction, [&] { transaction.ExecuteImmediate(sql); });
  transaction.RemoveConnection(connection.get());
}

void TMorSecurityService::RunUserAction(TMorSecurityAction action,
                                        String (TMorSecurityService::*statement)(bool, Integer, Integer) const) {
  if (!FUserDatabase.IsEmpty()) {
    ExecuteUserSQL([&](TGDSConnection* connection) {
      return (this->*statement)(!connection->GetDatabaseInfo()->GetFBVersion().IsEmpty(),
                                connection->GetMajorServerVersion(), connection->GetMinorServerVersion());
    });
    return;
  }
  SetSecurityAction(action);
  ServiceStart();
  WaitForServiceEnd();
}

void TMorSecurityService::ExecuteGuardedSQL(const String& sql) {
  ExecuteUserSQL([&](TGDSConnection* connection) {
    // ODS 11.2 is InterBase 7.5's.
    if (ODSVersion(connection) < 11.2) RaiseMorError(SInterBase75Required);
    return sql;
  });
}

void TMorSecurityService::EnableEUA(bool value) {
  ExecuteGuardedSQL(value ? u"ALTER DATABASE ADD ADMIN OPTION" : u"ALTER DATABASE DROP ADMIN OPTION");
}

void TMorSecurityService::SuspendEUA(bool value) {
  ExecuteGuardedSQL(value ? u"ALTER DATABASE SET ADMIN OPTION INACTIVE" : u"ALTER DATABASE SET ADMIN OPTION ACTIVE");
}

// ---- TMorTraceService ----

TMorTraceService::TMorTraceService(TComponent* owner) : TMorControlAndQueryService(owner), FConfig(new TStringList) {}

TMorTraceService::~TMorTraceService() { delete FConfig; }

void TMorTraceService::SetServiceStartOptions() {
  SetAction(isc_action_svc_trace_start);
  InitServiceStartParams(isc_action_svc_trace_start);
  const String name = Trim(FSessionName);
  if (!name.IsEmpty()) AddServiceStartParam(isc_spb_trc_name, name, false);
  AddServiceStartParam(isc_spb_trc_cfg, FConfig->GetText(), false);
}

void TMorTraceService::StartTrace() { ServiceStart(); }

void TMorTraceService::SessionAction(Byte action, Integer sessionId) {
  CheckActive();
  SetAction(action);
  InitServiceStartParams(action);
  AddServiceStartParam32(isc_spb_trc_id, sessionId);
  InternalServiceStart();
}

void TMorTraceService::StopTrace(Integer sessionId) { SessionAction(isc_action_svc_trace_stop, sessionId); }
void TMorTraceService::SuspendTrace(Integer sessionId) { SessionAction(isc_action_svc_trace_suspend, sessionId); }
void TMorTraceService::ResumeTrace(Integer sessionId) { SessionAction(isc_action_svc_trace_resume, sessionId); }

void TMorTraceService::ListTraceSessions() {
  CheckActive();
  SetAction(isc_action_svc_trace_list);
  InitServiceStartParams(isc_action_svc_trace_list);
  InternalServiceStart();
}
