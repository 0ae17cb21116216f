// The message texts of the record store, the memory dataset, the data type mapping and the
// engine interface, one named constant each, so that every unit raising a failure uses the same words.
#pragma once

// ---- Foundation helpers ----
inline constexpr const char16_t* SDateEncodeError = u"Invalid argument to date encode";
// The form shared by these declarations: constexpr fixes the pointer, the const before char16_t
// fixes the characters, and inline gives all units that include the header one common object. The
// texts are compiled into those units, so a changed wording needs them rebuilt.
inline constexpr const char16_t* SCompressorNotLinked = u"Compressor function is not linked";
inline constexpr const char16_t* SUncompressorNotLinked = u"Uncompressor function is not linked";
// A UTC date-time moved to a zone's offset, and the offset.
inline constexpr const char16_t* SZoneDateTimeOutOfRange =
    u"%s UTC at offset %s lies outside the dates of a date-time (0001-01-01 to 9999-12-31)";

// ---- Record store ----
inline constexpr const char16_t* SFieldNotFound = u"Field %s not found";
// The one "%s" takes the attribute's name. A format string is not checked against its arguments at
// compile time, so adding or dropping a placeholder means changing the code that fills it as well.
inline constexpr const char16_t* SAttributeNotFount = u"Attribute %s not found";
inline constexpr const char16_t* SInvalidSharedObject = u"Invalid SharedObject";
inline constexpr const char16_t* SCannotConvertType = u"Cannot convert type";
inline constexpr const char16_t* SNeedBlobType = u"Field is not BLOB";
inline constexpr const char16_t* SInvalidBlob = u"Invalid BLOB";
inline constexpr const char16_t* SBlobMustBeCached = u"Blob must be in cached mode";
inline constexpr const char16_t* SInvalidBlobPosition = u"Invalid BLOB position";
// A compressed BLOB has three texts of its own, so that a message tells which part was wrong: the
// size after unpacking, the size as stored, or the header.
inline constexpr const char16_t* SInvalidUnComprBlobSize = u"Invalid uncompressed blob size";
inline constexpr const char16_t* SInvalidComprBlobSize = u"Invalid compressed blob size";
inline constexpr const char16_t* SInvalidComprBlobHeader = u"Invalid compressed blob header";
// The opposite case to the three texts above: here the BLOB is not in compressed form at all,
// rather than compressed with wrong sizes or a wrong header.
inline constexpr const char16_t* SBlobNotCompressed = u"Blob is not compressed";
inline constexpr const char16_t* SIllegalFilter = u"Illegal filter expression";
inline constexpr const char16_t* SIllegalConstraint = u"Illegal constraint expression";
inline constexpr const char16_t* SInvalidIndexFieldNames = u"Invalid IndexFieldNames format!";

// ---- Memory dataset ----
inline constexpr const char* SUnknownDataType = "Unknown data type";  // an assertion's text
inline constexpr const char16_t* SDataSetIsNotPrepared = u"DataSet is not prepared";
inline constexpr const char16_t* SDataTypeNotSupported = u"Data type is not supported";
inline constexpr const char16_t* SNotCachedUpdate = u"Not in cached update mode";
inline constexpr const char16_t* SCustomUpdateFailed = u"Update failed";
// The class name is spelled out in the text, so renaming the class in code leaves this message
// behind unless it is changed too.
inline constexpr const char16_t* SMDIsNotMemDataSet = u"Master dataset must be inherited from TMemDataSet";

// ---- Data type mapping ----
inline constexpr const char16_t* SUnexpectedMappingError = u"Unexpected data type mapping error";
inline constexpr const char16_t* SUnsupportedDBType = u"Unsupported database type: %s";
// The quotes around "%s" belong to the message: a type named DATE reads: Length can't be specified
// for the "DATE" database type. The field type side has its own pair, SInvalidFieldLength and
// SInvalidFieldScale.
inline constexpr const char16_t* SInvalidDBLength = u"Length can't be specified for the \"%s\" database type";
inline constexpr const char16_t* SInvalidDBScale = u"Scale can't be specified for the \"%s\" database type";
inline constexpr const char16_t* SNotDefinedDBType = u"Database type is not defined";
// No placeholder: neither the refused capacity nor the allowed range appears in the message.
inline constexpr const char16_t* SCapacityOutOfBounds = u"List capacity out of bounds";
inline constexpr const char16_t* SDuplicatesNotAllowed = u"List does not allow duplicates";

// The messages of the conversion statuses, each with one "%s" for the failing value.
inline constexpr const char16_t* SBinaryTooLong = u"Binary value is too long: %s";
inline constexpr const char16_t* SStringTooLong = u"String value is too long: %s";
inline constexpr const char16_t* SDataTruncated = u"Date or time value was truncated: %s";
inline constexpr const char16_t* SFractionTruncated = u"Fractional part was truncated: %s";
inline constexpr const char16_t* SInvalidBinaryValue = u"Invalid binary value: %s";
inline constexpr const char16_t* SInvalidBlobValue = u"Invalid blob value: %s";
inline constexpr const char16_t* SInvalidDataMapping = u"Value can't be converted: %s";
// Here the value opens the sentence instead of following a colon: 12.345 gives "12.345 has invalid
// scale". An empty value would leave the message starting with a space.
inline constexpr const char16_t* SInvalidValueScale = u"%s has invalid scale";
// Concerns length, while the next text concerns magnitude: a value can be short and still be out
// of range, as 300 is for a one-byte integer.
inline constexpr const char16_t* SValueTooLong = u"Value is too long: %s";
inline constexpr const char16_t* SValueOutOfRange = u"Value is out of range: %s";
inline constexpr const char16_t* SInvalidBooleanValue = u"%s is an invalid boolean value";
inline constexpr const char16_t* SInvalidGUIDValue = u"%s is an invalid GUID value";
inline constexpr const char16_t* SInvalidIntervalValue = u"%s is an invalid Interval value";
inline constexpr const char16_t* SInvalidDateTimeValue = u"%s is an invalid date or time value";
inline constexpr const char16_t* SInvalidSQLTimeStampValue = u"%s is an invalid SQLTimeStamp value";
// The failing value leads the sentence: "abc" gives "abc is an invalid integer value". The numeric
// text below is separate, because 1.5 is a number but no integer.
inline constexpr const char16_t* SInvalidIntegerValue = u"%s is an invalid integer value";
inline constexpr const char16_t* SInvalidNumericValue = u"%s is an invalid numeric value";

// ---- Engine interface ----
inline constexpr const char* SMustBeOverrided = "Must be overrided";  // an assertion's text
inline constexpr const char16_t* SOperationNotSupported = u"Operation is not supported by the database";
inline constexpr const char16_t* SInvalidBatchOperation = u"The SQL statement is not allowable for a bulk operation";
inline constexpr const char16_t* SInvalidBatchParameters = u"Invalid batch parameters count";
inline constexpr const char16_t* SNotInTransaction = u"Can't perform operation on inactive transaction";
inline constexpr const char16_t* SInTransaction = u"Can't perform operation on active transaction";
// Carries no placeholder, so the offending index and the array's bounds are not in the message.
inline constexpr const char16_t* SInvalidIndex = u"Array index out of range";
// The "%s" of this text and of the next is the data type, not the value, so the data that was to
// be encrypted does not end up in an error message or a log.
inline constexpr const char16_t* SEncryptionNotSupported = u"Data type can't be encrypted: %s";
inline constexpr const char16_t* SEncryptionFailed = u"Value can't be encrypted: data type %s";
// A missing connection and a connection that is not connected are two states with a text each: the
// first calls for assigning one, the next for opening it.
inline constexpr const char16_t* SConnectionNotDefined = u"Connection is not defined";
inline constexpr const char16_t* SConnectionNotConnected = u"Connection is not connected";
// SConnectionOpen, among the data access components, holds the same words under another name. A
// new wording has to go into both to keep the messages alike.
inline constexpr const char16_t* SConnectionIsOpened = u"Cannot perform this operation on an opened connection";
inline constexpr const char16_t* SConnectionIsClosed = u"Cannot perform this operation on an closed connection";

// ---- Script ----
// Added to the message of a statement's error that ends a script's run (1-based line, column).
inline constexpr const char16_t* SScriptStatementFailed = u"The script's statement at line %d, column %d failed:";
// A narrow string, unlike the char16_t texts around it: the two pointer types do not convert into
// each other, so it cannot be passed where a char16_t text is expected.
inline constexpr const char* SShouldBeOverriden = "Should be overriden";  // an assertion's text

// ---- Connection strings ----
inline constexpr const char16_t* SConnectionParamNameMissing = u"Connection parameter name missing";
// A repeated parameter is an error with its name in the message, rather than a silent choice
// between the first and the last value given.
inline constexpr const char16_t* SConnectionParamAddedTwice = u"Connection parameter can't be added twice: %s";
inline constexpr const char16_t* SConnectionParamNameUnknown = u"Connection parameter name is unknown: %s";
// Empty and Null have separate texts, so a value that was not set can be told from one that was
// set to Null.
inline constexpr const char16_t* SConnectionValueEmpty = u"Value can't be Empty";
inline constexpr const char16_t* SConnectionValueNull = u"Value can't be Null";
// This text and the two after it name the target of the failed conversion: ordinal, boolean or
// enumeration. None takes the value, so the message does not show what was given.
inline constexpr const char16_t* SConnectionValueNotOrdinal = u"Could not convert into ordinal value";
inline constexpr const char16_t* SConnectionValueNotBoolean = u"Could not convert into boolean value";
inline constexpr const char16_t* SConnectionValueNotEnum = u"Could not convert into enumeration";
inline constexpr const char16_t* SConnectionParamTypeUnknown = u"Unknown parameter type";

// ---- Connection pooling ----
inline constexpr const char* SAbstractMethod = "Abstract method";  // an assertion's text
// A limit was reached, which is a failure, whereas the six pool texts that follow describe events.
inline constexpr const char16_t* SMaxConnectionsReached = u"Maximum connections reached in pool";
// This text and the five after it report steps in the life of a pool and its connections, not
// failures. Created and taken are separate events, as are returned and destroyed, because a pooled
// connection can be taken and returned many times between its creation and its end.
inline constexpr const char16_t* SPoolCreated = u"Connection pool created";
inline constexpr const char16_t* SPoolDestroyed = u"Connection pool destroyed";
inline constexpr const char16_t* SPoolConnectionCreated = u"Connection created in pool";
inline constexpr const char16_t* SPoolConnectionTaken = u"Connection taken from pool";
inline constexpr const char16_t* SPoolConnectionReturned = u"Connection returned to pool";
inline constexpr const char16_t* SPoolConnectionDestroyed = u"Connection destroyed in pool";

inline constexpr const char16_t* SFetchCanceled = u"Query opening was canceled during data fetching";
inline constexpr const char16_t* SUniDirIndexFieldNames = u"IndexFieldNames must be empty when UniDirectional is True";
inline constexpr const char16_t* SWrongUpdatingTable = u"Wrong UpdatingTable value - table %s is unknown";
// The bounds are part of the text: 65535 is the largest unsigned 16-bit number, and 0 is excluded.
// SInvalidDataSetFetchRows repeats them, so a changed limit has to reach both texts. Only this one
// shows the refused value.
inline constexpr const char16_t* SInvalidFetchRows = u"FetchRows must be between 1 and 65535: %s";
// The "%s" is the field's name; the undecipherable value itself is left out of the message.
inline constexpr const char16_t* SValueNotDecrypted = u"Field %s holds a value that can't be decrypted";

// ---- Metadata, loader ----
inline constexpr const char16_t* SUnsupportedMetaDataKind = u"Unsupported metadata kind";
// The refused value is what fills "%s". Put in unchanged, its line break also splits the message,
// so the text after the colon may run over more than one line.
inline constexpr const char16_t* SRestrictionLineBreak = u"Restriction value holds a line break: %s";
inline constexpr const char16_t* SInvalidWhereOperator = u"Invalid comparison operator for a restriction: %s";
inline constexpr const char16_t* STableNameNotDefined = u"TableName must be defined";
inline constexpr const char16_t* SMacroNotFound = u"Macro %s not found";
inline constexpr const char16_t* SInvalidColumnNumber = u"Invalid column number";
inline constexpr const char16_t* SInvalidRowNumber = u"Invalid row number";
// Names both the method and the event it is tied to, so renaming either one in code means changing
// this text.
inline constexpr const char16_t* SPutDataNotAllowed =
    u"The PutColumnData method must be called from the OnPutData event only";
// An invalid name and a name that matches no column are different failures; only the second,
// below, carries the name.
inline constexpr const char16_t* SInvalidColumnName = u"Invalid column name";
inline constexpr const char16_t* SColumnNotFound = u"Column %s not found";
// A load that failed after rows had been sent: the loader's own transaction was rolled back, or
// the application's transaction holds them, uncommitted.
inline constexpr const char16_t* SLoadRolledBack = u"%s (%d row(s) had been sent; the load was rolled back)";
// Takes the failure's own message first, then the row count: "Numeric overflow" and 500 give
// "Numeric overflow (500 row(s) had been sent and are left uncommitted in the open transaction)".
// The application owns that transaction, so committing or rolling back those rows is left to it.
inline constexpr const char16_t* SLoadLeftInTransaction =
    u"%s (%d row(s) had been sent and are left uncommitted in the open transaction)";
// Alerter.
inline constexpr const char16_t* SEventsNotDefined = u"Events names are not defined";

// ---- Data access components ----
inline constexpr const char16_t* SConnectionOpen = u"Cannot perform this operation on an opened connection";
inline constexpr const char16_t* SCannotConnect = u"Cannot connect to database";
inline constexpr const char16_t* SCannotPerformIfPooling = u"Operation is not allowed when Pooling is True";
inline constexpr const char16_t* SConnectionParameterUnknown = u"Connection parameter is unknown";
// The "Internal error" prefix of this text and the next two sets them apart from mistakes in
// settings: they speak of an options object being invalid, not of one option's value.
inline constexpr const char16_t* SSslOptionsInvalid = u"Internal error: SslOptions is invalid";
inline constexpr const char16_t* SHttpOptionsInvalid = u"Internal error: HttpOptions is invalid";
inline constexpr const char16_t* SProxyOptionsInvalid = u"Internal error: ProxyOptions is invalid";
// This constant and the next two hold a bare upper-case word instead of a sentence. A plain
// comparison of UTF-16 text is case-sensitive, so "Server" does not equal "SERVER".
inline constexpr const char16_t* SLoginParameterServer = u"SERVER";
inline constexpr const char16_t* SLoginParameterUsername = u"USERNAME";
inline constexpr const char16_t* SLoginParameterPassword = u"PASSWORD";
inline constexpr const char16_t* SMultipleTransactionsNotSupported = u"Multiple transactions are not supported by the database";
// Says that one of several connections is inactive, but not which one, as there is no placeholder
// for it.
inline constexpr const char16_t* SConnectionInTransactionNotActive = u"One of the connections in the transaction is not active";
inline constexpr const char16_t* SConnectionOfActiveTransaction =
    u"Cannot add or remove a connection while the transaction is active";
// The connection broke while a transaction held work that was not committed: that work is gone.
inline constexpr const char16_t* STransactionLost =
    u"The transaction was lost with the connection; its uncommitted work is gone: %s";
// A client kept raising connection-lost errors while it was told that the connection closes.
inline constexpr const char16_t* SDisconnectNotifyFailed = u"Clients could not be told that the connection closes: %s";
// The "%s" is the place for the cause. SFailOverRetriesExhausted covers another case: there the
// reconnects took place and the repeated operation still failed.
inline constexpr const char16_t* SReconnectFailed = u"Reconnect failed: %s";
inline constexpr const char16_t* SNotDefinedFieldType = u"Field type is not defined";
inline constexpr const char16_t* SUnsupportedFieldType = u"Unsupported field type: %s";
inline constexpr const char16_t* SInvalidFieldLength = u"Length can't be specified for the \"%s\" field type";
inline constexpr const char16_t* SInvalidFieldScale = u"Scale can't be specified for the \"%s\" field type";
// An array parameter holds one value per row of a batch, so there is no single value to return.
// The next text is about the element type instead.
inline constexpr const char16_t* SCannotGetSingleValue = u"Can not access a DML array as a single value";
inline constexpr const char16_t* SInvalidDmlArrayType = u"Data type is not allowed for a DML array";
inline constexpr const char16_t* SParameterTypeDiffers = u"The parameter has different data type";
inline constexpr const char16_t* STransactionNotAssigned = u"Transaction not assigned";
// The connection's commands: applying several datasets and the name-value arrays.
inline constexpr const char16_t* SUpdateWrongDB = u"Cannot update, %s is not owned by %s";
// The format shown pairs each name with a value, so a valid array has an even number of elements:
// four make two pairs, while three leave the last name without a value.
inline constexpr const char16_t* SInvalidParamsArray =
    u"Invalid Params array. Valid format: <Name1>,<Value1>[,<Name2>,<Value2>[...]]";
inline constexpr const char16_t* SStoredProcNotDefined = u"StoredProcName must be defined";
// The dataset's own range check, before a value reaches the record set.
inline constexpr const char16_t* SInvalidDataSetFetchRows = u"FetchRows must be 1..65535";
// Three things meet in this failure: SmartFetch mode, LiveBlock set to True and a non-empty
// IndexFieldNames. The wording asks for the last of them to be given up.
inline constexpr const char16_t* SIndexFieldsWithLiveBlock = u"IndexFieldNames must be empty when LiveBlock is True in SmartFetch mode";
inline constexpr const char16_t* SIndexFieldsInClonedCursor = u"IndexFieldNames cannot be used with a cloned cursor";
inline constexpr const char16_t* SFilterInClonedCursor = u"Filter cannot be used with a cloned cursor";
// One of three similar texts about missing keys. This one belongs to searching with FindKey or
// FindNearest, SNoKeyFields to the SQL generator and SKeyFieldsReq to the dataset updater.
inline constexpr const char16_t* SKeyFieldsRequired = u"Key fields required to call FindKey or FindNearest";
inline constexpr const char16_t* SMDWithCachedUpdates = u"Can not use Master/Detail with CachedUpdates";
// Conditions and encryption settings of a dataset.
inline constexpr const char16_t* SConditionNotFound = u"Condition %s not found";
// The "%s" is the name of the required state, not of the current one: "Inactive" gives "DataSet
// must be in the Inactive state".
inline constexpr const char16_t* SDataSetMustBeInState = u"DataSet must be in the %s state";
inline constexpr const char16_t* SDataSetMustNotHavePendingUpdates = u"DataSet must not have pending updates";
// Offers two ways out, apply or cancel, because the choice decides whether the changes are kept.
// Neither dataset is named in the message.
inline constexpr const char16_t* SDetailUpdatesPending =
    u"The detail cannot follow its master: it has changes that are not applied; apply or cancel them first";
// Encryption of a dataset needs both an encryptor and a list of fields; this text and the next
// tell which of the two is missing.
inline constexpr const char16_t* SEncryptorNotDefined = u"Encryptor is not defined";
inline constexpr const char16_t* SEncrFieldsNotDefined = u"Fields for encryption are not defined";
inline constexpr const char16_t* SSmartFetchIsUnallowed = u"%s can't be called in the SmartFetch mode";
// A statement was repeated after each of this many reconnects and the connection failed again.
inline constexpr const char16_t* SFailOverRetriesExhausted = u"The operation failed after %d reconnects";
// The order is source type, then target type. Both are "%s", so swapped arguments would still
// format without an error and report the mapping in the wrong direction.
inline constexpr const char16_t* SUnsupportedMapping = u"Unsupported data type mapping: \"%s\" to \"%s\"";
// Update-SQL components and the objects they run.
inline constexpr const char16_t* SUpdateComponentInvalidType = u"Only %s and %s objects are allowed in update properties";
// The two class names are written into the text. A circle means that a dataset and an update
// object lead back to each other, so following the references would not come to an end.
inline constexpr const char16_t* SUpdateComponentCircularReferences =
    u"Circular references are not allowed between TCustomKyDataset and TCustomKyUpdateSQL objects";
inline constexpr const char16_t* SDataSetNotDefined = u"DataSet must be defined";
inline constexpr const char16_t* SUpdateObjectEmptySQL =
    u"SQL property of InsertObject, ModifyObject, DeleteObject or RefreshObject can't be empty";
// Map rules given as text.
inline constexpr const char16_t* SMapRuleUnexpectedEnd = u"Unexpected end of data type map rule expression";
// The expected piece comes first, the one found second: Expected "=" instead of ";" in data type
// map rule expression. When the text simply stops there is nothing to show as found, which is what
// SMapRuleUnexpectedEnd is for.
inline constexpr const char16_t* SMapRuleExpected = u"Expected \"%s\" instead of \"%s\" in data type map rule expression";
inline constexpr const char16_t* SMapRuleInvalid = u"Invalid data type map rule expression";
// What the SQL monitor sees in place of the value of an encrypted parameter.
inline constexpr const char16_t* SMonitorHiddenValue = u"<encrypted>";

// ---- SQL generator ----
inline constexpr const char16_t* SBadTableInfoName = u"TableInfo name must be provided";
inline constexpr const char16_t* SBadStatementType = u"Bad statement type";
inline constexpr const char16_t* SNoKeyFields = u"Key fields not found";
inline constexpr const char16_t* SEmptySQLStatement = u"No SQL statement provided";
// Applies to a statement that exists but is of another kind; the text above is for the case of no
// statement at all.
inline constexpr const char16_t* SOnlySelectAllowed = u"Only SELECT statement is allowed";

// ---- Dataset updater ----
inline constexpr const char16_t* SUpdateFailed = u"Update failed. Found %d records";
// Speaks of a conflict with another user's change, while SUpdateFailed reports only how many
// records were found.
inline constexpr const char16_t* SRecordChanged = u"Record was changed by another user";
// The count separates the possible causes: "Found 0 records" means that nothing matched, "Found 2
// records" that the match was not unique.
inline constexpr const char16_t* SRefreshFailed = u"Refresh failed. Found %d records";
inline constexpr const char16_t* SUnknownParamDataType = u"Unknown data type of parameter %s";
// The "%s" is the parameter's name, the one known side of the pair, since no field was found for
// it.
inline constexpr const char16_t* SNoCorrespondParam = u"Not found field corresponding parameter %s";
inline constexpr const char16_t* SKeyFieldsReq = u"Unique key fields required";

// ---- Smart fetch ----
inline constexpr const char16_t* SFieldsNotCorrespond =
    u"Fields of received result set do not correspond to fields of source dataset";
inline constexpr const char16_t* SNoDataToFetch = u"There is no data to fetch";
inline constexpr const char16_t* SRecordIsNotFound = u"Record is not found";
// A narrow string among char16_t texts, of the same type as the assertion texts of this header.
inline constexpr const char* SUnknownSmartFetchMode = "Unknown smart fetch mode";

// ---- Ciphers, digests and random generators ----
inline constexpr const char16_t* SInvalidEncryptionKeyLength =
    u"Length from Encryption key is invalid.\r\nKeysize for %s must be %d-%d bytes";
// The cipher's name opens the sentence and the remedy closes it: the key has to be set before the
// cipher is used.
inline constexpr const char16_t* SCipherNotInitialized = u"%s is not initialized. Set Key first";
inline constexpr const char16_t* SInvalidIV = u"Invalid Initialization Vector";
// GCM's counter blocks and its hash work on 128-bit blocks, so the cipher's block must have 16
// bytes. AES fits; Triple DES, with its 8-byte block, does not.
inline constexpr const char16_t* SGCMBlockSize =
    u"GCM supports only symmetric block ciphers whose block size is 128 bits";
inline constexpr const char16_t* SGCMModeMustBeUsed = u"GCM mode must be used";
inline constexpr const char16_t* SEncryptedDataCorrupt = u"Encrypted data is corrupt";
inline constexpr const char16_t* SInvalidInputArgs = u"Invalid input arguments";
// The data length comes first, the block size second. With 20 and 16, one whole block is followed
// by 4 bytes that ECB cannot process alone, and the message reads "20 bytes is not a multiple of
// the block size 16".
inline constexpr const char16_t* SECBPartialBlock =
    u"ECB mode works on whole blocks: %d bytes is not a multiple of the block size %d";
// States an order of calls: one of the two Create methods has to choose the direction before data
// can be transformed.
inline constexpr const char16_t* STransformNotSelected =
    u"No transform is selected: call CreateEncryptor or CreateDecryptor first";
inline constexpr const char16_t* SRandomSourceFailed = u"The system's random source failed: %s";
// ---- Field encryptor ----
inline constexpr const char16_t* SKeyInvalid = u"Key is invalid. Set Key or Password first";
inline constexpr const char16_t* SInvalidEncryptedDataSize = u"Invalid encrypted data size";
// Differs from SInvalidEncryptedDataSize above: there the length is already wrong, here the hash
// does not match the data.
inline constexpr const char16_t* SInvalidHash = u"Encrypted data is corrupt - Invalid hash";
inline constexpr const char16_t* SValueNotTagged = u"The value is not encrypted: it does not begin with the encryption tag";
// RC4 combines data and keystream by XOR. With one keystream for two values, the XOR of the stored
// bytes equals that of the plain bytes: 0x41 and 0x42 give 0x03 either way. Reading stays possible
// for values that already exist. The two literals are joined by the compiler, so the space after
// "another" must stay.
inline constexpr const char16_t* SRC4NotForWriting =
    u"RC4 values can be read but not written: every RC4 value would use the same keystream. Choose another "
    u"EncryptionAlgorithm";
// ---- Big integers ----
inline constexpr const char16_t* SValueNegativeUnderflow = u"Value negative underflow";
// A modular inverse exists only when value and modulus share no factor: 3 has the inverse 3 modulo
// 8, since 9 mod 8 is 1, while 4 has none.
inline constexpr const char16_t* SBigIntegerNoInverse = u"The BigInteger value has no inverse";
inline constexpr const char16_t* SOnlyPositiveExponent = u"Only positive exponent is allowed";
// Ten digits and 26 letters make 36 symbols, which sets the upper bound; below 2 there is no
// positional notation.
inline constexpr const char16_t* SInvalidRadix = u"Radix must be in following range: [2..36]";
inline constexpr const char16_t* SBigIntegerInternalError = u"Internal Error";
inline constexpr const char16_t* SBigIntegerDivByZero = u"Division by zero";
inline constexpr const char16_t* SNumericOverflow = u"Numeric overflow";
// The number counts bytes, not characters: ten UTF-16 code units make 20 bytes.
inline constexpr const char16_t* SEncryptedValueTooLong = u"The value is too long to be encrypted: %d bytes";
// ---- Network transport ----
// In the texts built from a system error, the "%s" before "Socket Error Code" is the peer and
// the system's message ("127.0.0.1:3050: Connection refused"), the numbers are the error number
// in decimal and hexadecimal.
inline constexpr const char16_t* SInputOutputError = u"Input/Output error";
inline constexpr const char* SNotOverriden = "Not overriden in an inherited class";  // an assertion's text
inline constexpr const char16_t* SSocketNotConnected = u"Socket not connected";
inline constexpr const char16_t* SSocketError = u"Socket error";
inline constexpr const char16_t* SUnknownSocketError = u"Unknown socket error";
// Takes four arguments: the host, the message, and the error number twice, since "%d" and "%X"
// each consume one. Error 111 appears as "111($6F)", the "$" being the Pascal mark for
// hexadecimal.
inline constexpr const char16_t* SUnknownHost = u"Unknown host '%s'.\r\n%s.\r\nSocket Error Code: %d($%X)";
// Only one "%s" before the numbers, as no host or address is named; the texts for an unknown host,
// a failed connect and a failed bind take two.
inline constexpr const char16_t* SCannotCreateTcpSocket = u"Cannot create TCP/IP socket:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char16_t* SCannotConnectTo =
    u"Cannot connect to server on host '%s':\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char16_t* SCannotBind = u"Cannot bind to address '%s':\r\n%s.\r\nSocket Error Code: %d($%X)";
// Has no error number, unlike SCannotConnectTo: the host is the only argument.
inline constexpr const char16_t* SConnectTimedOut = u"Cannot connect to server on host '%s': Connection timed out";
inline constexpr const char16_t* SSocketAborted = u"Socket was aborted";
inline constexpr const char16_t* SReadError =
    u"Error on data reading from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char16_t* SWriteError =
    u"Error on data writing to the connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
// Shares its beginning with SWriteError but takes no arguments, as the cause, an invalid socket,
// is already in the words.
inline constexpr const char16_t* SWriteInvalidSocket = u"Error on data writing to the connection: Invalid socket";
inline constexpr const char16_t* SWaitError =
    u"Error on data waiting from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char16_t* SListenError =
    u"Error on listening for incoming connection:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char16_t* SAcceptError =
    u"Error on accepting of incoming connection attempt:\r\n%s.\r\nSocket Error Code: %d($%X)";
inline constexpr const char16_t* SGetSockOptError =
    u"Error on retrieving socket options:\r\n%s.\r\nSocket Error Code: %d($%X)";
// The shortest of the numbered socket texts: just the error number, given twice, with neither peer
// nor system message.
inline constexpr const char16_t* SSockAddrError = u"Socket error.\r\nSocket Error Code = %d($%X)";
inline constexpr const char16_t* SCannotChangeHost = u"Cannot change host for the active connection";
inline constexpr const char16_t* SCannotChangePort = u"Cannot change port for the active connection";
inline constexpr const char16_t* SCannotChangeIPVersion = u"Cannot change TCP/IP version for the active connection";
// What follows the peer in place of a system message.
inline constexpr const char16_t* SPeerClosed = u"The connection was closed by the peer";
// The unit is fixed in the wording, so the number must be in seconds: a timeout held as 15000
// milliseconds has to be passed as 15 to read "after 15 s". The number comes before the "%s".
inline constexpr const char16_t* SReceiveTimedOut = u"Receive timed out after %d s (%s)";
inline constexpr const char16_t* SSendTimedOut = u"Send timed out after %d s (%s)";
// Proxies and the SOCKS server side.
inline constexpr const char16_t* SHttpResponseTooLarge = u"HTTP response is too large";
// Ends in a colon and a space and has no placeholder: the detail is appended to the text, not
// formatted into it. SHttpError and SHttpScriptUnknownError are built the same way, so their
// trailing space must stay.
inline constexpr const char16_t* SUnknownHttpVersion = u"Unknown HTTP version: ";
inline constexpr const char16_t* SHttpError = u"HTTP error: ";
inline constexpr const char16_t* SSocksAccessDenied = u"Socks access denided";
inline constexpr const char16_t* SSocksResponseTooLarge = u"Socks response is too large";
inline constexpr const char16_t* SUnknownSocksAddressType = u"Unknown Socks address type";
inline constexpr const char16_t* SUnknownSocksVersion = u"Unknown Socks version";
inline constexpr const char16_t* SUnsupportedSocksCommand = u"Unsupported Socks command type";
inline constexpr const char16_t* SUnsupportedSocksAuth = u"Unsupported Socks auth type";
inline constexpr const char16_t* SSocksDestinationRefused = u"Socks destination is not allowed: %s";
// SOCKS 5 sends the length of a user name, password or host name in a single byte, so 255 is the
// most it can state; 256 would not fit. The "%s" names which value is too long, so the value
// itself stays out of the message.
inline constexpr const char16_t* SProxyValueTooLong = u"The proxy %s is longer than 255 bytes";
// A line break ends a header line in HTTP, so a value holding one would begin a further line of
// the request. The "%s" is the name of the part concerned.
inline constexpr const char16_t* SProxyLineBreak = u"The proxy request's %s contains a line break";
// UDP.
inline constexpr const char16_t* SCannotCreateUdpSocket = u"Cannot create UDP socket:\r\n%s.\r\nSocket Error Code: %d($%X)";
// Datagrams are sent without a connection being set up first, so a connect has no meaning for such
// a socket.
inline constexpr const char16_t* SDatagramConnect = u"A datagram socket is a type of connectionless network socket";
inline constexpr const char16_t* SIPv6Broadcast = u"IPv6 has no broadcast address: broadcasting needs an IPv4 socket";
inline constexpr const char* SUseReadFrom = "Use ReadFrom instead";  // an assertion's text
inline constexpr const char* SUseWriteTo = "Use WriteTo instead";    // an assertion's text
// TLS.
inline constexpr const char16_t* SSSLNotLinked = u"SSL function is not linked. You should update SSL client library.";
// Three literals joined by the compiler; the space at the end of a piece is what separates the
// words. The file name and LD_LIBRARY_PATH are those of Linux, so the advice fits that platform.
inline constexpr const char16_t* SSSLLibNotLoaded =
    u"OpenSSL client library couldn't be loaded. Please place libssl.so file to system folder (included to "
    u"LD_LIBRARY_PATH) or to the folder with executable unit of main program.";
inline constexpr const char16_t* SSSLInitFailed = u"SSL library initialization failed";
// SSL_CTX_new and SSL_new return a null pointer on failure, and the reason is then found in
// OpenSSL's error queue, not in this fixed text.
inline constexpr const char* SSSLContextFailure = "SSL_CTX_new failure";  // an assertion's text
inline constexpr const char* SSSLNewFailure = "SSL_new failure";          // an assertion's text
inline constexpr const char* SSSLPeerCertFailure = "SSL_get_peer_certificate failure";  // an assertion's text
// Three numbers, each on its own line. SSL_do_handshake returns 1 on success, and 0 or less
// otherwise; SSL_get_error gives the kind of failure, for example 1 for a protocol error and 5 for
// a failed system call.
inline constexpr const char16_t* SSSLHandshake = u"SSL_do_handshake = %d\r\nSSL_get_error(..., r2) = %d\r\nr2 = %d";
// What follows the handshake's numbers: the peer and the cause.
inline constexpr const char16_t* SSSLHostMismatch = u"%s: the server's certificate is for %s, not for the host '%s'";
inline constexpr const char16_t* SSSLCertificateRefused = u"%s: the server's certificate was refused: %s";
inline constexpr const char16_t* SSSLHandshakeCause = u"%s: %s";
inline constexpr const char16_t* SSSLTrustNotLoaded = u"Cannot load the trusted certificates from %s: %s";
// Takes the certificate, its key and then the cause. Both names are shown because a certificate
// can be used only with the private key that belongs to it.
inline constexpr const char16_t* SSSLClientCertNotLoaded = u"Cannot load the client certificate '%s' (key '%s'): %s";
// TLS ends a session with a closing alert. Without it the receiver cannot tell whether the data
// was complete or was cut off on the way.
inline constexpr const char16_t* SSSLPeerClosedAbruptly = u"The peer closed the connection without ending the TLS session";
inline constexpr const char16_t* SSSLProtocolError = u"TLS error: %s";
// The secure connection of the HTTP client.
inline constexpr const char16_t* SSecureConnectionCreated = u"Secure connection is already created";
inline constexpr const char16_t* SSecureConnectionNotAvailable = u"Secure connection is not available";
// The cause is written into the text, so it takes no arguments, unlike SReadError, which formats a
// system message and its number.
inline constexpr const char16_t* SConnectionClosedByPeer =
    u"Error on data reading from the connection: \r\nAn existing connection was forcibly closed by the remote host";
// The HTTP client.
inline constexpr const char16_t* SHttpRequestExecuted = u"The operation is not allowed when the request is executed";
// One of a group of texts on SendChunked. Chunked sending takes its body from RequestStream and
// cannot be combined with buffered writes; without SendChunked, RequestStream is not used and
// TransferEncoding may not be set.
inline constexpr const char16_t* SHttpTransferEncodingBinary =
    u"TransferEncoding can not be 'binary' when SendChunked is set";
inline constexpr const char16_t* SHttpBufferedWithChunked = u"You can not write buffered data when SendChunked is set";
// The "%s" is the verb: "GET" gives "Cannot send a content-body with the GET verb-type".
inline constexpr const char16_t* SHttpContentBodyVerb = u"Cannot send a content-body with the %s verb-type";
inline constexpr const char16_t* SHttpContentLengthRequired = u"ContentLength must be set for POST or PUT requests";
inline constexpr const char16_t* SHttpRequestStreamRequired = u"RequestStream must be assigned when SendChunked is set";
inline constexpr const char16_t* SHttpBufferedDataWritten = u"Buffered data should not be wrote when SendChunked is set";
inline constexpr const char16_t* SHttpRequestStreamUnchunked = u"RequestStream is used only when SendChunked is set";
// The server waits for the number of bytes announced: with a ContentLength of 100 and 60 bytes
// written, it would expect 40 more and the response would not come.
inline constexpr const char16_t* SHttpContentLengthNotWritten =
    u"You must write ContentLength bytes to the request buffer before calling GetResponse";
inline constexpr const char16_t* SHttpSendChunkedRequired = u"SendChunked must be set when TransferEncoding is set";
inline constexpr const char16_t* SHttpDataSendingCanceled = u"Data sending canceled";
inline constexpr const char16_t* SHttpDataReadingCanceled = u"Data reading canceled";
inline constexpr const char16_t* SHttpUnknownProtocol = u"Unknown protocol";
inline constexpr const char16_t* SHttpMessageInvalid = u"Protocol error: message is invalid";
inline constexpr const char16_t* SHttpMessageLengthInvalid = u"Protocol error: message length is invalid";
inline constexpr const char16_t* SHttpHeaderNotFound = u"\"%s\" header field is not found";
// Some headers are controlled by a property or method. Setting them directly as well could leave
// the request with two differing statements of the same thing.
inline constexpr const char16_t* SHttpProtectedHeader =
    u"The '%s' header must be modified using the appropriate property or method";
inline constexpr const char16_t* SHttpLineBreak = u"The request's %s contains a line break";
inline constexpr const char16_t* SHttpInvalidHeaderName = u"The header name '%s' is not valid";
// Following such a redirect would continue in plain text what began under TLS. The "%s" is the
// place for the refused target.
inline constexpr const char16_t* SHttpInsecureRedirect = u"A redirect from https to http is refused: %s";
inline constexpr const char16_t* SHttpRequestAborted = u"The request was aborted";
// The HTTP tunnel.
inline constexpr const char16_t* SHttpCannotEstablish = u"Cannot establish HTTP connection";
inline constexpr const char16_t* SHttpInvalidTestResponse = u"Invalid HTTP script response on connection";
inline constexpr const char16_t* SHttpFailedSuccessFlag = u"Invalid script response. Failed to read success flag";
inline constexpr const char16_t* SHttpScriptReportedError = u"HTTP script reported error";
inline constexpr const char16_t* SHttpScriptUnknownError = u"HTTP script unknown error: ";
// Base64.
// ---- Virtual table, virtual dataset, batch move ----
inline constexpr const char16_t* SVTUnsupportedFieldType =
    u"Field type is not supported by TVirtualTable. \r"
    u"Valid types is String, WideString, Smallint, Integer, Word, Boolean, Largeint, Float, ftSingle, ftExtended, "
    u"Currency, Date, Time, DateTime, SQLTimeStamp, Blob, Memo, Guid, Bcd, FmtBcd, Bytes, VarBytes, Variant";
// The same list of types as in SVTUnsupportedFieldType, with another class name, so a newly
// supported type may have to be added to both. The line is broken by "\r" alone, without "\n".
inline constexpr const char16_t* SVDUnsupportedFieldType =
    u"Field type is not supported by TVirtualDataSet. \r"
    u"Valid types is String, WideString, Smallint, Integer, Word, Boolean, Largeint, Float, ftSingle, ftExtended, "
    u"Currency, Date, Time, DateTime, SQLTimeStamp, Blob, Memo, Guid, Bcd, FmtBcd, Bytes, VarBytes, Variant";
// Describes only the case of too many persistent fields, such as five against four in the file;
// having fewer is not what it reports.
inline constexpr const char16_t* SPersistentFieldCount =
    u"The number of persistent fields is greater than the number of fields in the file";
inline constexpr const char16_t* SPersistentFieldName =
    u"The persistent field FieldName does not match the FieldName of the field in the file";
inline constexpr const char16_t* SPersistentFieldType =
    u"The persistent field Type does not match the Type of the field in the file";
// Compares sizes in one direction: a persistent size of 20 for a file field of 30 could not hold
// the longest values, while a larger one could.
inline constexpr const char16_t* SPersistentFieldSize =
    u"The persistent field Size smaller then the Size of the field in the file";
inline constexpr const char16_t* SVariantSubtypeNotSupported = u"Variant subtype is not supported: %d";
inline constexpr const char16_t* SInvalidXMLDocument = u"Invalid XML document";
// With an increment of 0, successive records would get the same number; a negative one would count
// downwards.
inline constexpr const char16_t* SAutoIncIncrement = u"The increment of an auto-increment field must be above 0";
inline constexpr const char16_t* SVTDataCorrupted = u"The table file is damaged: %s";
// This text and the four after it each name the missing event handler, so the message tells which
// one to assign.
inline constexpr const char16_t* SGetRecordCountNotSpecified = u"The OnGetRecordCount event handler is not specified";
inline constexpr const char16_t* SGetFieldValueNotSpecified = u"The OnGetFieldValue event handler is not specified";
inline constexpr const char16_t* SInsertRecordNotSpecified = u"The OnInsertRecord event handler is not specified";
inline constexpr const char16_t* SModifyRecordNotSpecified = u"The OnModifyRecord event handler is not specified";
inline constexpr const char16_t* SDeleteRecordNotSpecified = u"The OnDeleteRecord event handler is not specified";
inline constexpr const char16_t* SInvalidBatchMove = u"Invalid batch move parameters";
// The failure's message comes first, then the count. The count covers committed records only: if
// 250 were processed and the last commit came after 200, the number to give is 200.
inline constexpr const char16_t* SBatchMoveStopped = u"%s (the batch move stopped; %d records were committed before)";
// ---- Dump ----
inline constexpr const char16_t* STableNamesForQuery =
    u"To execute BackupQuery TableNames must have not more than one table";
inline constexpr const char16_t* SQueryOneTable = u"Query must contain one table";
// The first line of a dump's header and its last line; a restored text that begins with the
// first must end with the second.
inline constexpr const char16_t* SDumpHeaderMark = u"-- Fenwa SQL dump";
// Both marks begin with "--", an SQL line comment, so they do not act as statements when the dump
// is run as a script. Changing the wording would make dumps written with the old line look cut
// short.
inline constexpr const char16_t* SDumpEndLine = u"-- End of the dump";
// The "%s" is the place for the expected last line, so its wording need not be repeated here.
inline constexpr const char16_t* SDumpCutShort = u"The dump ends before its last line \"%s\": it was cut short";
// Only work since the last COMMIT in the dump's text is undone; whatever came before that COMMIT
// stays in the database. The next text is for the case in which nothing is rolled back and the
// open transaction still holds the work.
inline constexpr const char16_t* SDumpRestoreRolledBack =
    u"The restore stopped: what it ran since the last COMMIT of the text was rolled back";
inline constexpr const char16_t* SDumpRestoreLeftOpen =
    u"The restore stopped: what it ran is left in the open transaction";
// Four arguments: column, row number, table and reason. The two texts below are such reasons,
// which is why they begin in lower case: "Column PRICE of row 7 of ORDERS cannot be dumped: the
// value is not a finite number".
inline constexpr const char16_t* SDumpValueNotWritable = u"Column %s of row %d of %s cannot be dumped: %s";
inline constexpr const char16_t* SDumpArrayValue = u"an array has no SQL literal";
// Covers infinities and NaN, which floating-point fields can hold but which cannot be written as
// an ordinary SQL number.
inline constexpr const char16_t* SDumpNotFinite = u"the value is not a finite number";
// Takes the row, the table, the statement's size and the limit. The last two are both "%d", so
// swapping them would format without an error but state the reverse. The size is that of the whole
// INSERT in bytes, not of the row's data alone.
inline constexpr const char16_t* SDumpRowTooLong =
    u"Row %d of %s cannot be dumped: its INSERT statement takes %d bytes, more than the %d the server takes";
