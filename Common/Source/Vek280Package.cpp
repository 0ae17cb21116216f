// The units of the core runtime in start-up order.
#include "NxAccess.h"
#include "KyAccess.h"
#include "KySQLMonitor.h"
#include "NxCLRClasses.h"
#include "NxConnectionPool.h"
#include "NxDataTypeMap.h"
#include "NxBigInteger.h"
#include "NxEncryption.h"
#include "NxFunctions.h"
#include "NxMemData.h"
#include "NxParser.h"
#include "NxThread.h"
#include "NxVioTcp.h"
#include "NxVioTcpSSL.h"
#include "NxSecureConnection.h"
#include "PellamClient.h"
#include "PlUnits.h"

namespace {

// Lists the runtime's units as constant data, one row per unit with its name, its initialization
// and its finalization, and hands the table to the library's start-up macro. Row order is start-up
// order, so moving a row changes which units are ready when its initialization runs. A nullptr
// means that the unit has no such step: NxFunctions and KySQLMonitor only initialize, while
// NxVioTcp, NxVioTcpSSL and PellamClient only finalize.
constexpr TUnitEntry kUnits[] = {
    {"NxTypes", nullptr, nullptr},
    {"NxFunctions", &NxFunctionsInitialization, nullptr},
    {"NxCLRClasses", &NxCLRClassesInitialization, &NxCLRClassesFinalization},
    {"NxMemUtils", nullptr, nullptr},
    {"NxParser", &NxParserInitialization, &NxParserFinalization},
    {"NxMemData", &NxMemDataInitialization, &NxMemDataFinalization},
    {"NxDataTypeMap", &NxDataTypeMapInitialization, &NxDataTypeMapFinalization},
    {"NxXml", nullptr, nullptr},
    {"NxMemDS", nullptr, nullptr},
    {"NxTimer", nullptr, nullptr},
    {"NxThread", &NxThreadInitialization, &NxThreadFinalization},
    {"NxDataBuffer", nullptr, nullptr},
    {"NxVio", nullptr, nullptr},
    {"NxBase64", nullptr, nullptr},
    {"NxVioSocket", nullptr, nullptr},
    {"NxVioTcp", nullptr, &NxVioTcpFinalization},
    {"NxVioUdp", nullptr, nullptr},
    {"NxVioTcpSSL", nullptr, &NxVioTcpSSLFinalization},
    {"NxSecureConnection", &NxSecureConnectionInitialization, &NxSecureConnectionFinalization},
    {"NxEncryption", &NxEncryptionInitialization, &NxEncryptionFinalization},
    {"NxBigInteger", &NxBigIntegerInitialization, &NxBigIntegerFinalization},
    {"NxAccess", &NxAccessInitialization, &NxAccessFinalization},
    {"NxConnectionPool", &NxConnectionPoolInitialization, &NxConnectionPoolFinalization},
    {"NxServerEnumerator", nullptr, nullptr},
    {"NxConnectionString", nullptr, nullptr},
    {"KyAccess", &KyAccessInitialization, &KyAccessFinalization},
    {"KyConditions", nullptr, nullptr},
    {"KyEncryption", nullptr, nullptr},
    {"KyScript", nullptr, nullptr},
    {"PellamMessages", nullptr, nullptr},
    {"PellamClient", nullptr, &PellamClientFinalization},
    {"KySQLMonitor", &KySQLMonitorInitialization, nullptr},
};

// With constinit the table is set up at compile time, or the build fails, so it is ready before
// any dynamic initializer runs.
constinit TUnitTable Units(kUnits);

}  // namespace

// Stands outside the namespace but in the same source file, because Units has internal linkage and
// cannot be named elsewhere.
PL_LIBRARY_UNITS(Units)
