// The units of the core's Qt support library in start-up order. The core's units have started
// by then (the dynamic loader runs a library's dependencies first), so the hooks they cleared
// are filled here.
#include "PlUnits.h"
#include "VekQt.h"

namespace {

constexpr TUnitEntry kUnits[] = {
    {"VekQt", &VekQtInitialization, &VekQtFinalization},
};

constinit TUnitTable Units(kUnits);

}  // namespace

PL_LIBRARY_UNITS(Units)
