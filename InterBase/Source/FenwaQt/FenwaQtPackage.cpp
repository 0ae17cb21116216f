// The units of the edition's Qt connect-dialog library in start-up order; the edition's and the
// core's Qt support library's units have started by then.
#include "FenwaQt.h"
#include "PlUnits.h"

namespace {

constexpr TUnitEntry kUnits[] = {
    {"FenwaQt", &FenwaQtInitialization, nullptr},
    {"MorConnectForm", nullptr, nullptr},
};

constinit TUnitTable Units(kUnits);

}  // namespace

PL_LIBRARY_UNITS(Units)
