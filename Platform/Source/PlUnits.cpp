/*
 * Runs a library's unit table: FStarted marks how far into FUnits start-up has come, so the first
 * Initialize walks it up and the balancing Finalize walks it back down.
 */
#include "PlUnits.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

bool IsLibrary = false;

void TUnitTable::Initialize() {
  // The lock stays held while the sections run, so a section must not call back into its own
  // table.
  std::lock_guard lock(FLock);
  if (FCount++ > 0) return;
  for (; FStarted < FUnits.size(); ++FStarted) {
    const TUnitEntry& unit = FUnits[FStarted];
    if (!unit.Initialization) continue;
    try {
      unit.Initialization();
    } catch (const std::exception& e) {
      // A library whose units cannot start is unusable; say which one failed.
      std::fprintf(stderr, "start-up of unit %s failed: %s\n", unit.Name, e.what());
      std::abort();
    }
  }
}

void TUnitTable::Finalize() {
  std::lock_guard lock(FLock);
  // A Finalize without a matching Initialize does nothing.
  if (FCount == 0 || --FCount > 0) return;
  while (FStarted > 0) {
    const TUnitEntry& unit = FUnits[--FStarted];
    if (unit.Finalization) unit.Finalization();
  }
}

bool TUnitTable::IsInitialized() const {
  std::lock_guard lock(FLock);
  return FCount > 0;
}

std::vector<const char*> TUnitTable::StartedUnits() const {
  std::lock_guard lock(FLock);
  std::vector<const char*> names;
  for (std::size_t i = 0; i < FStarted; ++i) names.push_back(FUnits[i].Name);
  return names;
}
