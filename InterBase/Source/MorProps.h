// The property ids of the InterBase/Firebird edition, from 1001 up (the core's are below 1000,
// NxAccess.h). Components set and read engine settings with SetProp/GetProp and these ids; each
// engine class handles the ids it knows and passes the rest to its core base. The comment of each
// id names the value it carries and the engine class that takes it.
//
// Ids 1002, 1014, 1025 and 1039 are not used. No code, no client calls.
#pragma once

#include "PlTypes.h"

inline constexpr Integer
    piCharset = 1001,                   // string; connection: character set (lc_ctype)
    piRole = 1003,                      // string; connection: SQL role
    piDBSQLDialect = 1004,              // integer; connection, read: dialect of the database
    piSQLDialect = 1005,                // integer; connection: dialect of the client
    piCharLength = 1006,                // integer 0-255; connection: bytes per character, 0 queried
    piOptimizedNumerics = 1007,         // Boolean; connection, set only: stored
    piEnableMemos = 1008,               // Boolean; connection: long text blobs as memos
    piAutoClose = 1009,                 // Boolean; record set: close the cursor after the last row
    piCursor = 1010,                    // string; record set, read: cursor name
    piPlan = 1011,                      // string; command, read: plan
    piQueryRowsAffected = 1012,         // Boolean; command and record set: ask for row counts
    piParsedSQLType = 1013,             // integer; command: parsed statement type
    piDeferredBlobRead = 1015,          // Boolean; record set: read blobs on first use
    piStreamedBlobs = 1016,             // Boolean; command: streamed blob access
    piCacheBlobs = 1017,                // Boolean; command: keep blob contents locally
    piComplexArrayFields = 1018,        // Boolean; record set: arrays as object fields
    piCacheArrays = 1019,               // Boolean; command: keep array contents locally
    piDeferredArrayRead = 1020,         // Boolean; record set: read arrays on first use
    piBooleanDomainFields = 1021,       // Boolean; record set: Boolean-like domains as Boolean
    piClientLibrary = 1022,             // string; connection: client library file name
    piSimpleNumericMap = 1023,          // Boolean; connection, set only: simple numeric mapping
    piProtocol = 1024,                  // integer; connection: _TMorProtocol ordinal
    piRowsInserted = 1026,              // integer; command, read
    piRowsUpdated = 1027,               // integer; command, read
    piRowsDeleted = 1028,               // integer; command, read
    piEnableLargeint = 1029,            // Boolean; connection, set only: stored
    piInsertMode = 1030,                // integer; loader: insert mode
    piRowsPerBatch = 1031,              // integer; loader: rows per batch
    piSetDomainNames = 1032,            // Boolean; record set: fill domain names
    piTransactionParams = 1033,         // string; transaction: parameter lines (TPB items)
    piTrustedAuthentication = 1034,     // Boolean; connection: operating-system authentication
    piNoDBTriggers = 1035,              // Boolean; connection: skip database triggers
    piForceUsingDefaultPort = 1036,     // Boolean; connection: the process-wide switch
    piForceUnloadClientLibrary = 1037,  // Boolean; connection, set only: the process-wide switch
    piWireCompression = 1038,           // Boolean; connection: wire compression
    piParams = 1040,                    // string; connection: parameter lines (DPB items)
    piSSLServerPublicFile = 1041,       // string; connection: SSL options
    piSSLServerPublicPath = 1042,
    piSSLClientCertFile = 1043,
    piSSLClientPassPhraseFile = 1044,
    piSSLClientPassPhrase = 1045,
    piExplainPlan = 1046,               // string; command, read: detailed plan
    piEnableMorTimeStampTZ = 1047,      // Boolean; connection: zoned columns as zoned fields
    piEventHandler = 1048;              // integer; alerter: TAlerterEventHandler ordinal
