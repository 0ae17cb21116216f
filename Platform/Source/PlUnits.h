// Unit start-up and shut-down.
//
// A library lists its units in one table, in the order their start-up sections must run; it
// never relies on the order in which C++ runs static initialisers across files. State of a
// unit that needs construction is built in its start-up section and freed in its shut-down
// section; globals of a unit are otherwise constant-initialised.
//
// The table is counted: the first Initialize runs every start-up section in order, the
// Finalize that balances it runs the shut-down sections of the started units in reverse.
// PL_LIBRARY_UNITS(table) runs a table when its library is loaded and unloaded.
#pragma once

#include <mutex>
#include <span>
#include <vector>

#include "PlTypes.h"

// The framework's library flag: true while the running module is a plug-in library rather than
// a program with its runtime libraries. False unless such a module sets it before it loads them.
extern bool IsLibrary;

struct TUnitEntry {
  const char* Name;
  void (*Initialization)();  // may be nullptr
  void (*Finalization)();    // may be nullptr
};

// Constant-initialised, so that it is ready before any start-up code of its library runs:
//   static constexpr TUnitEntry kUnits[] = {{"NxTypes", &Init, &Fini}, ...};
//   constinit TUnitTable Units(kUnits);
class TUnitTable {
public:
  constexpr explicit TUnitTable(std::span<const TUnitEntry> units) : FUnits(units) {}

  void Initialize();
  void Finalize();
  bool IsInitialized() const;
  // Names of the units whose start-up has run and whose shut-down has not.
  std::vector<const char*> StartedUnits() const;

private:
  std::span<const TUnitEntry> FUnits;
  mutable std::mutex FLock;
  Integer FCount = 0;
  std::size_t FStarted = 0;
};

#define PL_LIBRARY_UNITS(table)                                                \
  __attribute__((constructor)) static void PlLibraryStart() { (table).Initialize(); } \
  __attribute__((destructor)) static void PlLibraryStop() { (table).Finalize(); }
