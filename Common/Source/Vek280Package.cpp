// The units of the core runtime in start-up order.
#include "PlUnits.h"

namespace {

constexpr TUnitEntry kUnits[] = {
    {"NxTypes", nullptr, nullptr},
};

constinit TUnitTable Units(kUnits);

}  // namespace

PL_LIBRARY_UNITS(Units)
