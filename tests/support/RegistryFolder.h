// A settings store of a test's own: a fresh folder removed at the end; with `useAsConfigHome`
// the store of the current user (XDG_CONFIG_HOME) points into it until the end.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "PlString.h"

class TRegistryFolder {
public:
  explicit TRegistryFolder(bool useAsConfigHome = false) {
    std::string pattern = (std::filesystem::temp_directory_path() / "fenwa-registry-XXXXXX").string();
    FPath = ::mkdtemp(pattern.data()) ? pattern : std::string();
    if (useAsConfigHome) {
      if (const char* old = std::getenv("XDG_CONFIG_HOME")) FSaved = old;
      ::setenv("XDG_CONFIG_HOME", FPath.c_str(), 1);
      FConfigHome = true;
    }
  }
  ~TRegistryFolder() {
    if (FConfigHome) {
      if (FSaved) ::setenv("XDG_CONFIG_HOME", FSaved->c_str(), 1);
      else ::unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ignored;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
  }
  TRegistryFolder(const TRegistryFolder&) = delete;
  TRegistryFolder& operator=(const TRegistryFolder&) = delete;

  const std::string& Path() const { return FPath; }
  // The store file inside the folder, where RegistryFileName puts it.
  String File() const { return String(FPath + "/Tarvel/Registry.conf"); }

private:
  std::string FPath;
  std::optional<std::string> FSaved;
  bool FConfigHome = false;
};
