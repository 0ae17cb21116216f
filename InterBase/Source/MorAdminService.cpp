// The service base: login settings, attach and detach, start blocks, queries, errors, and the
// reading of a service's text output.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "MorAdmin.h"
#include "MorConsts.h"
#include "MorProps.h"
#include "MorSQLMonitor.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

namespace {

// A Params line names the constant: "name=..." or "isc_spb_name=...", any case.
bool LineNamesConstant(const String& line, const String& name) {
  const Integer eq = Pos(u"=", line);
  const String key = Trim(eq > 0 ? Copy(line, 1, eq - 1) : line);
  return SameText(key, name) || SameText(key, u"isc_spb_" + name);
}

Integer FindConstantLine(const TStrings* params, Integer index) {
  if (index < 1 || index > SPBConstantCount) return -1;
  for (Integer i = 0; i < params->GetCount(); ++i)
    if (LineNamesConstant(params->GetStrings(i), SPBConstantNames[index - 1])) return i;
  return -1;
}

void AppendInteger(TBytes& block, Integer value) {
  const auto bits = static_cast<Cardinal>(value);
  for (int shift = 0; shift < 32; shift += 8) block.push_back(static_cast<Byte>(bits >> shift));
}

}  // namespace

// ---- TCustomMorService ----

TCustomMorService::TCustomMorService(TComponent* owner) : TComponent(owner), FParams(new TStringList) {
  FParams->SetOnChanging(TNotifyEvent::Bind(this, &TCustomMorService::ParamsChanging));
  FParams->SetOnChange(TNotifyEvent::Bind(this, &TCustomMorService::ParamsChange));
}

TCustomMorService::~TCustomMorService() {
  try {
    Detach();
  } catch (...) {
    // A destructor does not raise; the client has forgotten the handle either way.
  }
  FHandle = isc_svc_handle{};
  FreeOutputBuffer();
  delete FParams;
}

void TCustomMorService::ParamsChanging(TObject*) { CheckInactive(); }
void TCustomMorService::ParamsChange(TObject*) { FParamsChanged = true; }

void TCustomMorService::CheckInactive() const {
  if (GetActive()) RaiseMorError(SServiceAttached);
}

void TCustomMorService::CheckActive() {
  if (FStreamedActive && !GetActive()) {
    FStreamedActive = false;
    Attach();
  }
  if (!GetActive()) RaiseMorError(SServiceNotAttached);
}

void TCustomMorService::SetActive(bool value) {
  if (GetComponentState().Contains(csLoading)) {
    FStreamedActive = value;
    return;
  }
  if (value == GetActive()) return;
  if (value)
    Attach();
  else
    Detach();
}

void TCustomMorService::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) {
    FStreamedActive = false;
    Attach();
  }
}

void TCustomMorService::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == FConnectDialog) FConnectDialog = nullptr;
}

void TCustomMorService::SetServer(const String& value) {
  CheckInactive();
  FServer = value;
  DoServerChange();
}

void TCustomMorService::SetPort(const String& value) {
  CheckInactive();
  FPort = value;
}

void TCustomMorService::SetProtocol(TMorProtocol value) {
  CheckInactive();
  FProtocol = value;
}

void TCustomMorService::SetIPVersion(TIPVersion value) {
  CheckInactive();
  FIPVersion = value;
}

void TCustomMorService::SetConnectDialog(TCustomConnectDialog* value) {
  if (value == FConnectDialog) return;
  if (FConnectDialog != nullptr) FConnectDialog->RemoveFreeNotification(this);
  FConnectDialog = value;
  if (FConnectDialog != nullptr) FConnectDialog->FreeNotification(this);
}

void TCustomMorService::SetUsername(const String& value) {
  CheckInactive();
  FUsername = value;
  FParamsChanged = true;
}

void TCustomMorService::SetPassword(const String& value) {
  CheckInactive();
  FPassword = value;
  FParamsChanged = true;
}

void TCustomMorService::SetRole(const String& value) {
  CheckInactive();
  FRole = value;
  FParamsChanged = true;
}

void TCustomMorService::SetTrustedAuthentication(bool value) {
  CheckInactive();
  FTrustedAuthentication = value;
  FParamsChanged = true;
}

String TCustomMorService::GetClientLibrary() const {
  return GetActive() && FGDS != nullptr ? FGDS->GetGDSDLL() : FClientLibrary;
}

void TCustomMorService::SetDatabase(const String& value) {
  if (value == FDatabase) return;
  CheckInactive();
  const String text = Trim(value);
  const Integer pos = GetDBNamePos(text);
  if (GetIsURLConnectionString(text) || pos <= 0) {
    FDatabase = text;
    return;
  }
  String server = FServer, port = FPort, file;
  auto protocol = static_cast<_TMorProtocol>(FProtocol);
  ParseDatabaseName(text, server, port, protocol, file, true, pos);
  SetServer(server);
  FPort = port;
  FProtocol = static_cast<TMorProtocol>(protocol);
  FDatabase = file;
}

String TCustomMorService::GetServiceParamBySPB(Integer index) const {
  const Integer line = FindConstantLine(FParams, index);
  if (line < 0) return String();
  const String text = FParams->GetStrings(line);
  const Integer eq = Pos(u"=", text);
  return eq > 0 ? Copy(text, eq + 1, text.Length()) : String();
}

void TCustomMorService::SetServiceParamBySPB(Integer index, const String& value) {
  if (index < 1 || index > SPBConstantCount) return;
  const Integer line = FindConstantLine(FParams, index);
  if (value.IsEmpty()) {
    if (line >= 0) FParams->Delete(line);
    return;
  }
  const String text = String(SPBConstantNames[index - 1]) + u"=" + value;
  if (line >= 0)
    FParams->SetStrings(line, text);
  else
    FParams->Add(text);
}

void TCustomMorService::SetBufferSize(Integer value) {
  // The client takes the size as a 16-bit value.
  if (value < 1 || value > std::numeric_limits<Word>::max()) RaiseMorError(Format(SInvalidArgument, {String(u"BufferSize")}));
  FBufferSize = value;
  if (FOutputBuffer != nullptr) {
    FreeOutputBuffer();
    FOutputBuffer = static_cast<Byte*>(std::calloc(FBufferSize, 1));
  }
}

void TCustomMorService::FreeOutputBuffer() {
  std::free(FOutputBuffer);
  FOutputBuffer = nullptr;
}

bool TCustomMorService::Login() { return true; }

void TCustomMorService::BuildSPB() {
  try {
    FSPB = BuildServiceAttachBlock({FUsername, FPassword, FRole, FTrustedAuthentication}, FParams,
                                   ClientVersionNumber(*FGDS));
  } catch (...) {
    FSPB.clear();
    throw;
  }
}

void TCustomMorService::Attach() {
  CheckInactive();
  // A cancelled login raises the framework's silent exception, which the caller still sees.
  if (FLoginPrompt && !Login()) Abort();
  if (FServer.IsEmpty() && (FProtocol == NetBEUI || FProtocol == SPX)) RaiseMorError(SServerNameMissing);
  FGDS = GDSList->GetGDS(FClientLibrary);
  if (FParamsChanged) {
    BuildSPB();
    FParamsChanged = false;
  }
  const TClientVersion& version = FGDS->GetClientVersion();
  const bool xnet = LocalProtocolHasXnet && version.IsFirebird && ClientVersionNumber(*FGDS) >= 30000;
  const std::string name = GetServiceManagerName(FServer, FPort, FProtocol, FIPVersion, xnet).ToUtf8();
  if (name.size() > std::numeric_limits<unsigned short>::max() ||
      FSPB.size() > std::numeric_limits<unsigned short>::max())
    RaiseMorError(Format(SParamBlockTooLong, {String(u"services attach block"), static_cast<Int64>(FSPB.size()),
                                           static_cast<Int64>(std::numeric_limits<unsigned short>::max())}));
  Integer messageID = 0;
  TMorSQLMonitor::ServiceAttach(this, messageID, true);
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(*FGDS);
    result = FGDS->isc_service_attach(FStatusVector, static_cast<unsigned short>(name.size()), name.c_str(), &FHandle,
                                      static_cast<unsigned short>(FSPB.size()),
                                      reinterpret_cast<const ISC_SCHAR*>(FSPB.data()));
  }
  Check(result, true);
  TMorSQLMonitor::ServiceAttach(this, messageID, false);
  if (FOnAttach) FOnAttach(this);
}

void TCustomMorService::Detach() {
  if (!GetActive()) return;
  Integer messageID = 0;
  TMorSQLMonitor::ServiceDetach(this, messageID, true);
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(*FGDS);
    result = FGDS->isc_service_detach(FStatusVector, &FHandle);
  }
  // The client drops the handle whatever the result.
  FHandle = isc_svc_handle{};
  Check(result, false);
  TMorSQLMonitor::ServiceDetach(this, messageID, false);
}

void TCustomMorService::Check(ISC_STATUS result, bool dropHandle) {
  if (result <= 0) return;
  if (dropHandle) FHandle = isc_svc_handle{};
  EMorError error = FGDS->CreateMorError(FStatusVector);
  error.SetSender(this);
  error.SetComponent(this);
  FLastError = error.GetErrorCode();
  bool fail = true;
  if (FOnError) FOnError(&error, fail);
  if (fail) throw error;
  // A handler that takes the error over still ends the operation: never as a success.
  Abort();
}

TGDSConnection* TCustomMorService::CreateConnection(const String& database) {
  auto* connection = new TGDSConnection;
  try {
    connection->SetProp(piUsername, FUsername);
    connection->SetProp(piPassword, FPassword);
    connection->SetProp(piClientLibrary, GetClientLibrary());
    connection->SetProp(piProtocol, static_cast<Integer>(FProtocol));
    connection->SetProp(piIPVersion, static_cast<Integer>(FIPVersion));
    connection->SetProp(piPort, FPort);
    connection->SetProp(piServer, FServer);
    connection->SetProp(piDatabase, database);
    connection->SetParams(FParams);
    connection->SetProp(piTrustedAuthentication, FTrustedAuthentication);
    connection->Connect(String());
  } catch (...) {
    delete connection;
    throw;
  }
  return connection;
}

// ---- Start blocks ----

void TCustomMorService::CheckStartLength(std::size_t itemSize) const {
  if (itemSize > std::numeric_limits<Word>::max() - FStartSPB.size())
    RaiseMorError(Format(SParamBlockTooLong, {String(u"services start block"), static_cast<Int64>(FStartSPB.size() + itemSize),
                                           static_cast<Int64>(std::numeric_limits<Word>::max())}));
}

void TCustomMorService::InitServiceStartParams(Byte action) { FStartSPB.assign(1, action); }

void TCustomMorService::AddServiceStartParam(Byte tag, const String& value, bool /*utf8*/) {
  // UTF-8 is also the system's 8-bit code page here: both forms are the same bytes.
  const std::string bytes = value.ToUtf8();
  if (bytes.size() > std::numeric_limits<Word>::max()) RaiseMorError(SStartParamsError);
  CheckStartLength(bytes.size() + 3);
  FStartSPB.push_back(tag);
  FStartSPB.push_back(static_cast<Byte>(bytes.size()));
  FStartSPB.push_back(static_cast<Byte>(bytes.size() >> 8));
  FStartSPB.insert(FStartSPB.end(), bytes.begin(), bytes.end());
}

void TCustomMorService::AddServiceStartParam(Byte tag, Byte value) {
  CheckStartLength(2);
  FStartSPB.push_back(tag);
  if (value != 0) FStartSPB.push_back(value);
}

void TCustomMorService::AddServiceStartParam32(Byte tag, Integer value) {
  CheckStartLength(5);
  FStartSPB.push_back(tag);
  AppendInteger(FStartSPB, value);
}

void TCustomMorService::AddServiceStartParam64(Byte tag, Int64 value) {
  CheckStartLength(9);
  FStartSPB.push_back(tag);
  const auto bits = static_cast<UInt64>(value);
  for (int shift = 0; shift < 64; shift += 8) FStartSPB.push_back(static_cast<Byte>(bits >> shift));
}

void TCustomMorService::ServiceStart() {
  CheckActive();
  SetServiceStartOptions();
  InternalServiceStart();
}

void TCustomMorService::InternalServiceStart() {
  TBytes block;
  block.swap(FStartSPB);
  if (block.empty()) RaiseMorError(SStartParamsError);
  CheckActive();
  DoInternalServiceStart(block);
}

void TCustomMorService::DoInternalServiceStart(const TBytes& block) {
  Integer messageID = 0;
  TMorSQLMonitor::ServiceStart(this, messageID, true);
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(*FGDS);
    result = FGDS->isc_service_start(FStatusVector, &FHandle, nullptr, static_cast<unsigned short>(block.size()),
                                     reinterpret_cast<const ISC_SCHAR*>(block.data()));
  }
  Check(result, true);
  TMorSQLMonitor::ServiceStart(this, messageID, false);
}

void TCustomMorService::WaitForServiceEnd() {
  for (;;) {
    InternalServiceQuery(isc_info_svc_line);
    String text;
    const Byte end = TMorControlAndQueryService::ParseOutput(isc_info_svc_line, GetOutputBuffer(), GetOutputBufferSize(), text);
    if (end == isc_info_end && text.IsEmpty()) return;
  }
}

// ---- Queries ----

void TCustomMorService::InternalServiceQuery(Byte request) { InternalServiceQuery(TBytes{request}); }

void TCustomMorService::InternalServiceQuery(const TBytes& request) {
  if (request.empty() || request.size() > std::numeric_limits<unsigned short>::max()) RaiseMorError(SQueryParamsError);
  if (FOutputBuffer == nullptr) FOutputBuffer = static_cast<Byte*>(std::calloc(FBufferSize, 1));
  CheckActive();
  // Stale bytes of an earlier reply must not pass for the end of a short one.
  std::memset(FOutputBuffer, 0, FBufferSize);
  DoInternalServiceQuery(request);
}

void TCustomMorService::DoInternalServiceQuery(const TBytes& request) {
  const TBytes send = QuerySendBlock();
  Integer messageID = 0;
  TMorSQLMonitor::ServiceQuery(this, messageID, true);
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(*FGDS);
    result = FGDS->isc_service_query(FStatusVector, &FHandle, nullptr, static_cast<unsigned short>(send.size()),
                                     reinterpret_cast<const ISC_SCHAR*>(send.data()),
                                     static_cast<unsigned short>(request.size()),
                                     reinterpret_cast<const ISC_SCHAR*>(request.data()),
                                     static_cast<unsigned short>(FBufferSize), reinterpret_cast<ISC_SCHAR*>(FOutputBuffer));
  }
  Check(result, true);
  TMorSQLMonitor::ServiceQuery(this, messageID, false);
}

bool TCustomMorService::IsServiceRunning() {
  InternalServiceQuery(isc_info_svc_running);
  TServiceReplyReader reply(GetOutputBuffer(), GetOutputBufferSize());
  reply.Expect(isc_info_svc_running);
  return reply.ReadInteger() == 1;
}

// ---- TMorControlAndQueryService ----

void TMorControlAndQueryService::SetAction(Integer value) {
  FEof = false;
  FAction = value;
}

void TMorControlAndQueryService::SetTimeout(Integer value) {
  if (value < 0 || value == FTimeout) return;
  CheckInactive();
  FTimeout = value;
}

TBytes TMorControlAndQueryService::QuerySendBlock() const {
  if (FTimeout == 0) return {};
  TBytes block{isc_info_svc_timeout, 4, 0};
  AppendInteger(block, FTimeout);
  return block;
}

Byte TMorControlAndQueryService::ParseOutput(Byte item, const Byte* data, std::size_t size, String& text) {
  TServiceReplyReader reply(data, size);
  reply.Expect(item);
  text = reply.ReadString();
  const Byte end = reply.ReadByte();
  const bool accepted = end == isc_info_end || end == isc_info_svc_timeout ||
                        (item == isc_info_svc_to_eof && end == isc_info_truncated);
  if (!accepted) RaiseUnexpectedOutput();
  return end;
}

String TMorControlAndQueryService::ReadOutput(Byte item) {
  if (FEof) return String();
  if (FAction == 0) RaiseMorError(SQueryParamsError);
  InternalServiceQuery(item);
  String text;
  switch (ParseOutput(item, GetOutputBuffer(), GetOutputBufferSize(), text)) {
    case isc_info_svc_timeout:
      if (FOnTimeout) FOnTimeout(this, FEof);
      if (item == isc_info_svc_line) return String();
      break;
    case isc_info_truncated: FEof = false; break;
    default:
      if (item == isc_info_svc_to_eof || text.IsEmpty()) FEof = true;
      break;
  }
  if (!text.IsEmpty() && FOnProgress) FOnProgress(this, text);
  return text;
}

String TMorControlAndQueryService::GetNextLine() { return ReadOutput(isc_info_svc_line); }

String TMorControlAndQueryService::GetNextChunk() { return ReadOutput(isc_info_svc_to_eof); }
