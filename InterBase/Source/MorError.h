// The two kinds of failure of the InterBase/Firebird engine.
//
// Misuse of the engine (a closed connection, a bad argument, a missing entry point) raises a
// plain Exception through RaiseError. A failure the client library reports raises EMorError:
// the SQL code (the base's ErrorCode), the client's error number (the first error code of the
// status vector), the full client error text as the message, its lines separated by a lone
// carriage return, and the text of the SQL code. Building one from a status vector needs the
// client library: TGDS::GetIBError and TGDS::CreateMorError (MorCall) do that.
#pragma once

#include "KyAccess.h"

class EMorError : public EKyError {
  PL_CLASS(EMorError, EKyError)
public:
  EMorError(Integer sqlCode, Integer errorNumber, const String& message, const String& sqlErrorMsg);
  EMorError(const EMorError&) = default;

  const String& GetSQLErrorMsg() const { return FSQLErrorMsg; }
  Integer GetErrorNumber() const { return FErrorNumber; }
  // The component that reported the error; nullptr when created. Not owned.
  TComponent* GetSender() const { return FSender; }
  void SetSender(TComponent* sender) { FSender = sender; }

  // The error numbers that mean the connection is gone: database or attachment shut down,
  // connection lost, network errors.
  static bool IsFatalError(Integer errorNumber);
  bool IsFatalError() const override { return IsFatalError(FErrorNumber); }
  // A unique or primary key was violated.
  bool IsKeyViolation() const override;

private:
  String FSQLErrorMsg;
  Integer FErrorNumber;
  TComponent* FSender = nullptr;
};

[[noreturn]] void RaiseError(const String& message);
[[noreturn]] void RaiseMorError(Integer sqlCode, Integer errorNumber, const String& message, const String& sqlErrorMsg);
// An EMorError of the edition's own message, without SQL code or error number (the services
// components report their own refusals so).
[[noreturn]] void RaiseMorError(const String& message);
