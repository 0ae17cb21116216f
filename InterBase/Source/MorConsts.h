// The message texts of the InterBase/Firebird engine, one named constant each, so that every
// unit raising a failure uses the same words. Texts with "%d" or "%s" are Format patterns.
#pragma once

// The core's texts, of which the engine uses some (SUnknownParamDataType).
#include "KyConsts.h"

// ---- Client binding ----
inline constexpr const char16_t* SGDSNotLinked = u"GDS function is not linked";
inline constexpr const char16_t* SCannotLoadClientLibrary = u"Cannot load client library";
inline constexpr const char16_t* SCannotLoadClientLibraryName = u"Cannot load client library: %s";
inline constexpr const char16_t* SOOApiNotSupported =
    u"%s is not supported: it needs the Firebird 4 interface, which this client library or build lacks";
inline constexpr const char16_t* SCancelNotSupported =
    u"Cancelling a running statement is not supported by this client library (fb_cancel_operation is missing)";

// ---- Database names ----
inline constexpr const char16_t* SSSLNotExpressible =
    u"SSL is enabled, but the attach string for \"%s\" cannot carry the SSL parameters; "
    u"use TCP with the IP version of both families and a port";
inline constexpr const char16_t* SSSLInvalidValue = u"The SSL parameter %s must not contain \"?\"";

// ---- SQL generator ----
inline constexpr const char16_t* SInvalidDialectName =
    u"\"%s\" cannot be written as a name in SQL dialect %d, which has no quoted identifiers";

// ---- Arrays ----
inline constexpr const char16_t* SArrayDimensionError = u"Arrays dimesions are different";
inline constexpr const char16_t* SArrayHighBoundError = u"Array high bound out of bounds (%d)";
inline constexpr const char16_t* SArrayIndexError = u"Array index out of bounds (%d)";
inline constexpr const char16_t* SArrayLowBoundError = u"Array low bound out of bounds (%d)";
inline constexpr const char16_t* SCannotDisableArrayCache = u"Can't disable array cache";
inline constexpr const char16_t* SInvalidColumn = u"Invalid column name";
inline constexpr const char16_t* SInvalidDimension = u"Array dimension is not valid";
inline constexpr const char16_t* SInvalidTable = u"Invalid table name";
inline constexpr const char16_t* SVarIsNotArray = u"Variant does not contain an array";
inline constexpr const char16_t* SArrayInvalidValue = u"Invalid value";
inline constexpr const char16_t* SArrayElementValue = u"A value of type %s cannot be stored in an array element of type %s";

// ---- Record sets ----
inline constexpr const char16_t* SNotReturnRows = u"SQL statement doesn't return rows";
inline constexpr const char16_t* SFetchedLengthDamaged =
    u"The server sent %d bytes for column %s, more than the %d its descriptor allows";
inline constexpr const char16_t* SFirebird4ValueNotSupported =
    u"Column %s holds a Firebird 4 value (INT128, DECFLOAT or a time zone), which needs the Firebird 4 "
    u"interface that this client library or build lacks";

// ---- Time zones and zoned values ----
inline constexpr const char16_t* SBadTimeOfDay = u"%d:%d:%d.%d is not a valid time of day";
inline constexpr const char16_t* SBadTimeStampTZObject =
    u"The TMorTimeStampTZ object was not created. Please check the DataType of the object";
inline constexpr const char16_t* SBadTimeZoneID = u"Invalid Time Zone ID: (%d, %d)";
inline constexpr const char16_t* SBadTimeZoneName = u"Invalid Time Zone Name: %s";
inline constexpr const char16_t* SBadTimeZoneOffset =
    u"Invalid Time Zone offset: %s%.2d:%.2d: - must use format +/-hours:minutes and be between -14:00 and +14:00";

inline constexpr const char16_t* SBadTimeZoneText = u"\"%s\" is not a valid time with time zone";
inline constexpr const char16_t* SNoTimeZoneConnection =
    u"The offset of time zone \"%s\" needs a connection to a Firebird 4 server, and there is none";

// ---- Blobs ----
inline constexpr const char16_t* SBlobNotAllocatted = u"BLOB is not allocated";
inline constexpr const char16_t* SCannotChangeStreamed = u"Can't change Streamed mode with non-cached BLOB";
inline constexpr const char16_t* SCannotDisableBlobCache = u"Can't disable BLOB cache";
inline constexpr const char16_t* SCantReadEmptyBlobID = u"Invalid BLOB ID";
inline constexpr const char16_t* SCantSetReadPosition = u"Can't set BLOB read position";
inline constexpr const char16_t* SBlobOddUnicodeSize =
    u"The UTF-16 text of the BLOB is %d bytes long, an odd count: its last byte is half a character";

// ---- Statements ----
inline constexpr const char16_t* SCantExecuteNonSelectStatement = u"Can't execute statement that doesn't return dataset";
inline constexpr const char16_t* SCursorNotOpened = u"Cursor must be opened";
inline constexpr const char16_t* SEmptySQL = u"SQL statement cannot be empty";
inline constexpr const char16_t* SSQLInfoError = u"SQL information exception";
inline constexpr const char16_t* SWrongSQLType = u"Unsupported SQL type";
inline constexpr const char16_t* SBindSlotSizeOutOfRange = u"A parameter of size %d does not fit a bind buffer";
inline constexpr const char16_t* STooManySQLVars = u"A descriptor area cannot hold %d entries (at most %d)";
inline constexpr const char16_t* SUnknownValueType = u"Unknown value type";
inline constexpr const char16_t* SNameNotIdentifier =
    u"%s is not a plain identifier; names that need quotes are written only in SQL dialect 3";
inline constexpr const char16_t* SParamTooLongForEntry =
    u"The value of parameter %s is %d bytes long; a descriptor entry holds at most 65535";
inline constexpr const char16_t* SParamZonedKindMismatch =
    u"Parameter %s: a TIME WITH TIME ZONE value cannot be bound as a TIMESTAMP WITH TIME ZONE, nor the other way round";
inline constexpr const char16_t* SParamNoBlob = u"Parameter %s: the value of a BLOB parameter is no blob";
inline constexpr const char16_t* SParamNoArray = u"Parameter %s: the value of an ARRAY parameter is no array";
inline constexpr const char16_t* SParamSlotTooSmall =
    u"The value of parameter %s is %d bytes long, more than its bind slot of %d bytes holds";

// ---- Batches ----
// Appended to the message of a batch failure: the index of the failing row in the parameter
// arrays, or the rows of the failing block when no single row fails on its own.
inline constexpr const char16_t* SBatchRowFailed = u"%s\nBatch row: %d";
inline constexpr const char16_t* SBatchRowsFailed = u"%s\nBatch rows: %d to %d";

// ---- Connection and transactions ----
inline constexpr const char16_t* SConnClosedOnTrStart = u"Can't start transaction with closed connection";
inline constexpr const char16_t* SDPBConstantNotSupported = u"Unsupported DPB constant (isc_dpb_%s)";
inline constexpr const char16_t* SDPBConstantUnknown = u"Unknown DPB constant (%s)";
inline constexpr const char16_t* SInvalidArgument = u"Invalid %s argument";
inline constexpr const char16_t* STPBConstantNotSupported = u"Unsupported TPB constant (isc_tpb_%s)";
inline constexpr const char16_t* STPBConstantUnknown = u"Unknown TPB constant (%s)";

// ---- Events ----
inline constexpr const char16_t* SEventNameTooLong = u"Event name is too long. Maximum event name length is %d";
inline constexpr const char16_t* SSendEventNotSupported = u"Sending events is supported starting with Firebird 2";

// ---- Parameter blocks and server answers ----
inline constexpr const char16_t* SParamValueTooLong =
    u"The value of %s is %d bytes long; a parameter block item holds at most 255 bytes";
inline constexpr const char16_t* SParamValueOutOfByte = u"The value %d of %s does not fit in one byte (0 to 255)";
inline constexpr const char16_t* SParamBlockTooLong = u"The %s is %d bytes long; the client takes at most %d";
inline constexpr const char16_t* SInfoAnswerDamaged = u"Damaged database information answer (item %d)";
inline constexpr const char16_t* SUnsupportedLength = u"Unsupported length";
inline constexpr const char16_t* SUnsupportedTransactionIDLength = u"Unsupported length of TransactionID (isc_info_tra_id)";
inline constexpr const char16_t* SUnsupportedIsolationLevel = u"Unsupported transaction isolation level";
inline constexpr const char16_t* SNoConnectionsInTransaction = u"There are no connections in the transaction";
inline constexpr const char16_t* SInvalidObjectType = u"Invalid object type";
inline constexpr const char16_t* SCreateDatabaseClause =
    u"\"%s\" is not a CREATE DATABASE clause (USER, PASSWORD, ROLE, PAGE_SIZE, LENGTH, SET NAMES, "
    u"DEFAULT CHARACTER SET, COLLATION)";
inline constexpr const char16_t* SCreateDatabaseValue = u"The CREATE DATABASE clause %s has an invalid value: %s";

// ---- Components ----
inline constexpr const char16_t* SDatabaseNameMissing = u"Database name missing";
inline constexpr const char16_t* SConnectionClosedOperation = u"Operation is not allowed when the connection is closed";
inline constexpr const char16_t* SInvalidCharset = u"Invalid charset: %s";

// ---- Scripts ----
inline constexpr const char16_t* SScriptInvalidLexem = u"Invalid lexem \"%s\" at position %d in statement:\r\n%s";
inline constexpr const char16_t* SScriptStatementNotAllowed =
    u"%s is not allowed in this script: it changes the connection or creates or drops a database";
inline constexpr const char16_t* SScriptNeedsMorConnection = u"The script's client statements need a TMorConnection";

// ---- Datasets ----
inline constexpr const char16_t* SCompressNonCachedBlob = u"Can't compress non-cached BLOB";
inline constexpr const char16_t* SFieldNotArray = u"Field is not ARRAY";
inline constexpr const char16_t* SFieldNotTimeStampTZ = u"Field type should be TimeTZ or TimeStampTZ";

// ---- Services ----
inline constexpr const char16_t* SServerNameMissing = u"Server name missing";
inline constexpr const char16_t* SServiceAttached = u"Cann't perform operation - service is attached";
inline constexpr const char16_t* SServiceNotAttached = u"Cann't perform operation - service is not attached";
inline constexpr const char16_t* SSPBConstantNotSupported = u"Unsupported SPB constant (isc_spb_%s)";
inline constexpr const char16_t* SSPBConstantUnknown = u"Unknown SPB constant (%s)";
inline constexpr const char16_t* SQueryParamsError = u"Query parameters missing or incorrect";
inline constexpr const char16_t* SStartParamsError = u"Start parameters missing or incorrect";
inline constexpr const char16_t* SOutputParsingError = u"Unexpected Output buffer value";
inline constexpr const char16_t* SBackupFileNotSpecified = u"Backup file is not specified";
inline constexpr const char16_t* SServerVersionNotRetrieved = u"Version information for this server is not retrieved";
inline constexpr const char16_t* SUseSpecificProcedures =
    u"Generic ServiceStart not applicable: use specific procedures to set configuration params";
inline constexpr const char16_t* SNotSupportedInFirebird = u"This function is not supported in Firebird.";
inline constexpr const char16_t* SCharsetNotConvertible = u"Character set %s cannot be converted";
inline constexpr const char16_t* SZeroInWideText =
    u"Field %s holds a zero character, which a Unicode string field cannot hold: read it as a memo or bytes";
inline constexpr const char16_t* SInterBase75Required =
    u"This function is supported only in InterBase starting from version 7.5. To use this functionality, please "
    u"use InterBase 7.5 or higher.";
