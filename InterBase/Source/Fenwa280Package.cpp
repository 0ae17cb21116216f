// The units of the InterBase/Firebird runtime in start-up order. The core's units have started
// by then: the dynamic loader runs a library's dependencies first.
#include "MorAccess.h"
#include "MorCall.h"
#include "MorClasses.h"
#include "MorConnectionPool.h"
#include "MorDataTypeMap.h"
#include "MorParser.h"
#include "PlUnits.h"

namespace {

constexpr TUnitEntry kUnits[] = {
    {"MorPackage", nullptr, nullptr},
    {"MorConsts", nullptr, nullptr},
    {"MorError", nullptr, nullptr},
    {"MorCall", &MorCallInitialization, &MorCallFinalization},
    {"MorDataTypeMap", &MorDataTypeMapInitialization, &MorDataTypeMapFinalization},
    {"MorParser", &MorParserInitialization, &MorParserFinalization},
    {"MorProps", nullptr, nullptr},
    {"MorClasses", &MorClassesInitialization, &MorClassesFinalization},
    {"MorAdmin", nullptr, nullptr},
    // The pool unit stops after the component unit, which returns the pooled connections.
    {"MorConnectionPool", &MorConnectionPoolInitialization, &MorConnectionPoolFinalization},
    {"MorAccess", &MorAccessInitialization, &MorAccessFinalization},
    {"MorConnectionString", nullptr, nullptr},
    {"MorScriptProcessor", nullptr, nullptr},
    {"MorScript", nullptr, nullptr},
    {"MorSQLMonitor", nullptr, nullptr},
};

constinit TUnitTable Units(kUnits);

}  // namespace

PL_LIBRARY_UNITS(Units)
