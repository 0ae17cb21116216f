// The statement through the client's object API, with a client of the Firebird 4 interface:
// the statement interface of the prepared handle, its plan and its output metadata. Below that
// interface the command holds none of them and works through the classic calls alone.
#include "MorClasses.h"
#include "MorClassesSteps.h"

using mor_detail::Table;

namespace {

TOOApi* OOApiOf(TGDS* gds) { return gds != nullptr ? gds->GetOOApi() : nullptr; }

}  // namespace

Firebird::IStatus* TGDSCommand::GetStatusIntf() const {
  TOOApi* api = OOApiOf(GetGDS());
  return api != nullptr && api->GetVersion() != ooNotSupported ? api->GetStatusIntf() : nullptr;
}

void TGDSCommand::CheckStatusIntf() {
  TOOApi* api = OOApiOf(GetGDS());
  if (api == nullptr || api->GetVersion() == ooNotSupported || !api->InErrorState()) return;
  FGDSConnection->MorError(api->GetStatusVector(), true, FComponent);
}

void TGDSCommand::AcquireStatementIntf() {
  TGDS& gds = Client();
  TOOApi* api = gds.GetOOApi();
  if (api == nullptr || api->GetVersion() != ooVer4) return;
  NativeInt result = 0;
  {
    TGDS::TCallLock lock(gds);
    FStatementIntf = api->GetStatementIntf(FStatusVector, &FStmtHandle, result);
  }
  Check(static_cast<ISC_STATUS>(result));
}

Firebird::IMessageMetadata* TGDSCommand::GetMessageMetadataIntf() {
  if (FStatementIntf == nullptr) return nullptr;
  if (FMessageMetadataIntf == nullptr) {
    TGDS& gds = Client();
    TGDS::TCallLock lock(gds);
    FMessageMetadataIntf = gds.GetOOApi()->GetMessageMetadataIntf(FStatementIntf);
  }
  CheckStatusIntf();
  return FMessageMetadataIntf;
}

void TGDSCommand::ReleaseIntf() {
  if (FMessageMetadataIntf != nullptr) Table(FMessageMetadataIntf)->release(FMessageMetadataIntf);
  if (FStatementIntf != nullptr) Table(FStatementIntf)->release(FStatementIntf);
  DropIntf();
}

void TGDSCommand::DropIntf() {
  FMessageMetadataIntf = nullptr;
  FStatementIntf = nullptr;
}

String TGDSCommand::GetStatementIntfPlan(bool detailed) {
  const char* plan;
  {
    TGDS::TCallLock lock(Client());
    plan = Table(FStatementIntf)->getPlan(FStatementIntf, GetStatusIntf(), detailed ? FB_TRUE : FB_FALSE);
  }
  CheckStatusIntf();
  return plan != nullptr ? String(AnsiString(plan)) : String();
}
