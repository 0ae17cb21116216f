/*
 * Keeps each exception's message both as a String and as UTF-8, and routes caught errors to a hook
 * or to the standard error. The reporting functions rethrow the stored pointer to learn its type,
 * so it must not be null. A hook that throws has its own exception reported instead.
 */
#include "PlExceptions.h"

#include <cstdio>
#include <cstring>
#include <string_view>

Exception::Exception(const String& message) : FMessage(message), FUtf8(message.ToUtf8()) {}

Exception::Exception(const Exception& other)
    : TObject(), std::exception(other), FMessage(other.FMessage), FUtf8(other.FUtf8) {}

void Exception::SetMessage(const String& message) {
  FMessage = message;
  // Converted here because what() is noexcept and returns a pointer into this buffer; a pointer
  // taken earlier is no longer valid.
  FUtf8 = message.ToUtf8();
}

EAssertionFailed::EAssertionFailed(const String& message, const String& unitName, Integer line)
    : Exception(message + u" (" + unitName + u", line " + String(std::to_string(line)) + u")"),
      FUnitName(unitName),
      FLine(line) {}

void Abort() { throw EAbort(u"Operation aborted"); }

void AssertionFailed(const char* message, const char* file, int line) {
  std::string_view unit(file);
  if (auto slash = unit.find_last_of("/\\"); slash != std::string_view::npos) unit.remove_prefix(slash + 1);
  // Cuts at the first dot: "src/Main.inc.cpp" gives "Main".
  if (auto dot = unit.find('.'); dot != std::string_view::npos) unit = unit.substr(0, dot);
  throw EAssertionFailed(message, String(unit), line);
}

constinit TNotifyEvent ApplicationHandleException;

void ShowException(const std::exception_ptr& error) {
  try {
    // The EAbort handler must stay ahead of Exception, its base, or aborts would be printed.
    std::rethrow_exception(error);
  } catch (const EAbort&) {
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s: %s\n", e.ClassName().ToUtf8().c_str(), e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Exception: unknown exception\n");
  }
}

void HandleException(TObject* sender, const std::exception_ptr& error) {
  if (!ApplicationHandleException) {
    ShowException(error);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (...) {
    try {
      ApplicationHandleException(sender);
    } catch (...) {
      ShowException(std::current_exception());  // a failing hook must not take the thread down
    }
  }
}

String SysErrorMessage(Integer errorCode) {
  char buffer[256];
  // The returned pointer is used because this form of strerror_r may leave the buffer untouched.
  return String(strerror_r(errorCode, buffer, sizeof(buffer)));
}
