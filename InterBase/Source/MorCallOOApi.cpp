// TOOApi: the master, status and util interfaces of the Firebird object-oriented API.
#include "MorCall.h"

TOOApi::~TOOApi() {
  FUtil = nullptr;
  FStatus = nullptr;
  FMaster = nullptr;
}

bool TOOApi::Init() {
  if (FGDS == nullptr) return false;
  try {
    FMaster = FGDS->fb_get_master_interface();
  } catch (...) {
    FMaster = nullptr;
  }
  return FMaster != nullptr;
}

Firebird::IStatus* TOOApi::GetStatusIntf() {
  if (FStatus == nullptr) FStatus = FMaster->getStatus();
  FStatus->init();
  return FStatus;
}

Firebird::IUtil* TOOApi::GetUtilIntf() {
  if (FUtil == nullptr) FUtil = FMaster->getUtilInterface();
  return FUtil;
}

bool TOOApi::InErrorState() const {
  return FStatus != nullptr && (FStatus->getState() & Firebird::IStatus::STATE_ERRORS) != 0;
}

Integer TOOApi::GetErrorCode() const { return GetErrorCode(GetStatusVector()); }

Integer TOOApi::GetErrorCode(Firebird::IStatus* status) const { return GetErrorCode(GetStatusVector(status)); }

Integer TOOApi::GetErrorCode(const ISC_STATUS* statusVector) const {
  return statusVector != nullptr && FGDS != nullptr ? FGDS->isc_sqlcode(statusVector) : 0;
}

const ISC_STATUS* TOOApi::GetStatusVector() const { return GetStatusVector(FStatus); }

const ISC_STATUS* TOOApi::GetStatusVector(Firebird::IStatus* status) {
  return status != nullptr ? status->getErrors() : nullptr;
}
