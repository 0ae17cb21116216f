// The units of the migration wizard in start-up order. The runtimes' units have started by
// then: the dynamic loader runs a library's dependencies first.
#include "MorReplacer.h"
#include "PasParser.h"
#include "PlUnits.h"

namespace {

constexpr TUnitEntry kUnits[] = {
    {"LL1Parser", nullptr, nullptr},
    {"FormParser", nullptr, nullptr},
    {"PasParser", &PasParserInitialization, &PasParserFinalization},
    {"FileUtils", nullptr, nullptr},
    {"IDEUtils", nullptr, nullptr},
    {"Replacer", nullptr, nullptr},
    {"MorFormParser", nullptr, nullptr},
    {"MorReplacer", &MorReplacerInitialization, &MorReplacerFinalization},
};

constinit TUnitTable Units(kUnits);

}  // namespace

PL_LIBRARY_UNITS(Units)
