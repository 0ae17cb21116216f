// The message of the exception an action raises, for tests that check error texts.
#pragma once

#include <functional>

#include "PlExceptions.h"
#include "PlString.h"

// "no exception" when the action raises none.
inline String MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.GetMessage();
  }
  return u"no exception";
}
