// The data access components. So far only the core's database error: editions derive their
// client errors from EKyError, and the connection's failover asks it whether the connection
// is gone (IsFatalError) or a key was violated (IsKeyViolation).
#pragma once

#include "PlComponent.h"
#include "PlFields.h"

class EKyError : public EDatabaseError {
  PL_CLASS(EKyError, EDatabaseError)
public:
  EKyError(Integer errorCode, const String& message) : EDatabaseError(message), FErrorCode(errorCode) {}
  EKyError(const EKyError&) = default;

  // The server's error code.
  Integer GetErrorCode() const { return FErrorCode; }
  // The component whose operation failed, set by whoever raises the error; nullptr when unknown.
  // Not owned.
  TComponent* GetComponent() const { return FComponent; }
  void SetComponent(TComponent* component) { FComponent = component; }

  // False here; editions answer True for errors that mean the connection is lost.
  virtual bool IsFatalError() const { return false; }
  virtual bool IsKeyViolation() const { return false; }

protected:
  Integer FErrorCode;
  TComponent* FComponent = nullptr;
};
