// The exception hierarchy of the platform layer.
//
// Every exception derives from `Exception`, which is both a TObject (class name, ancestry) and a
// std::exception whose what() is the message in UTF-8. `EAbort` is the silent exception: it
// unwinds like any other but is never shown to the user. Assertions (PL_ASSERT) stay on in every
// build and name the unit and the line that failed.
#pragma once

#include <exception>
#include <string>

#include "PlDelegate.h"
#include "PlObject.h"

class Exception : public TObject, public std::exception {
  PL_CLASS(Exception, TObject)
public:
  PL_CONSTRUCTOR(Exception, const String&)
  explicit Exception(const String& message);
  Exception(const Exception& other);
  Exception& operator=(const Exception&) = delete;

  const String& GetMessage() const { return FMessage; }
  void SetMessage(const String& message);
  const char* what() const noexcept override { return FUtf8.c_str(); }

private:
  String FMessage;
  std::string FUtf8;
};

// Declares an exception class that adds nothing but its place in the hierarchy.
#define PL_EXCEPTION(T, Base)             \
  class T : public Base {                 \
    PL_CLASS(T, Base)                     \
  public:                                 \
    using Base::Base;                     \
    T(const T&) = default;                \
  };

PL_EXCEPTION(EAbort, Exception)
PL_EXCEPTION(EConvertError, Exception)
PL_EXCEPTION(EListError, Exception)
PL_EXCEPTION(EStringListError, Exception)
PL_EXCEPTION(EArgumentException, Exception)
PL_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)
PL_EXCEPTION(EArgumentNilException, EArgumentException)
PL_EXCEPTION(EInvalidOperation, Exception)
PL_EXCEPTION(EInvalidCast, Exception)
PL_EXCEPTION(EAbstractError, Exception)
PL_EXCEPTION(EClassNotFound, Exception)
PL_EXCEPTION(EComponentError, Exception)
PL_EXCEPTION(EStreamError, Exception)
PL_EXCEPTION(EFCreateError, EStreamError)
PL_EXCEPTION(EFOpenError, EStreamError)
PL_EXCEPTION(EReadError, EStreamError)
PL_EXCEPTION(EWriteError, EStreamError)
PL_EXCEPTION(EThread, Exception)
PL_EXCEPTION(EOutOfMemory, Exception)
PL_EXCEPTION(ENotSupportedException, Exception)
PL_EXCEPTION(EMathError, Exception)
PL_EXCEPTION(EInvalidOp, EMathError)
PL_EXCEPTION(EOverflow, EMathError)
PL_EXCEPTION(EZeroDivide, EMathError)
PL_EXCEPTION(ERangeError, Exception)
PL_EXCEPTION(EOSError, Exception)

// A failed assertion; the message ends with " (Unit, line N)".
class EAssertionFailed : public Exception {
  PL_CLASS(EAssertionFailed, Exception)
public:
  EAssertionFailed(const String& message, const String& unitName, Integer line);
  EAssertionFailed(const EAssertionFailed&) = default;

  const String& GetUnitName() const { return FUnitName; }
  Integer GetLine() const { return FLine; }

private:
  String FUnitName;
  Integer FLine;
};

// The application's exception hook. When assigned, HandleException calls it while the reported
// exception is the current one (std::current_exception()); otherwise ShowException reports it.
extern constinit TNotifyEvent ApplicationHandleException;

// Reports an exception nobody handled: EAbort stays silent, any other is written to the
// standard error as "<class>: <message>".
void ShowException(const std::exception_ptr& error);
// Hands an exception that escaped an event handler or a thread to ApplicationHandleException,
// or to ShowException when no hook is installed. Never raises.
void HandleException(TObject* sender, const std::exception_ptr& error);

// The operating system's text for an error number (errno), as strerror gives it.
String SysErrorMessage(Integer errorCode);

// Raises EAbort with the framework's "Operation aborted" text.
[[noreturn]] void Abort();

// Raises EAssertionFailed for a check that failed in `file` (a path; the unit is its file name
// without folder and extension).
[[noreturn]] void AssertionFailed(const char* message, const char* file, int line);

#define PL_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : ::AssertionFailed("Assertion failure", __FILE__, __LINE__))
#define PL_ASSERT_MSG(cond, message) \
  ((cond) ? static_cast<void>(0) : ::AssertionFailed(message, __FILE__, __LINE__))
