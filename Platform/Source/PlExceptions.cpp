#include "PlExceptions.h"

#include <string_view>

Exception::Exception(const String& message) : FMessage(message), FUtf8(message.ToUtf8()) {}

Exception::Exception(const Exception& other)
    : TObject(), std::exception(other), FMessage(other.FMessage), FUtf8(other.FUtf8) {}

void Exception::SetMessage(const String& message) {
  FMessage = message;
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
  if (auto dot = unit.find('.'); dot != std::string_view::npos) unit = unit.substr(0, dot);
  throw EAssertionFailed(message, String(unit), line);
}
