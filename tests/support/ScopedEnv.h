// Sets an environment variable for the life of the object and puts back what it was before
// (or removes it), so that a test leaves no setting to the tests after it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class TScopedEnv {
public:
  TScopedEnv(const char* name, const std::string& value) : FName(name) {
    if (const char* earlier = std::getenv(name)) FEarlier = earlier;
    ::setenv(name, value.c_str(), 1);
  }
  ~TScopedEnv() {
    if (FEarlier)
      ::setenv(FName.c_str(), FEarlier->c_str(), 1);
    else
      ::unsetenv(FName.c_str());
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
  std::string FName;
  std::optional<std::string> FEarlier;
};
