// The message of the exception an action raises, in UTF-8, for tests that check error texts.
#pragma once

#include <functional>
#include <string>

#include "PlExceptions.h"

// "(no exception)" when the action raises none.
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.GetMessage().ToUtf8();
  }
  return "(no exception)";
}
