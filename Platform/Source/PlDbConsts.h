// Texts of the dataset layer's errors, in one table. %s stands for a name or a value, %d for a
// number; they are formatted with DatabaseErrorFmt (PlFields.h), which puts the component's name
// in front when it has one.
#pragma once

// Datasets.
inline constexpr const char16_t* SDataSetOpen = u"Cannot perform this operation on an open dataset";
// An inline constant in a header has one definition shared by every source file that includes it,
// so the pointer is the same everywhere and no file carries its own copy.
inline constexpr const char16_t* SDataSetClosed = u"Cannot perform this operation on a closed dataset";
inline constexpr const char16_t* SDataSetEmpty = u"Cannot perform this operation on an empty dataset";
inline constexpr const char16_t* SDataSetReadOnly = u"Cannot modify a read-only dataset";
inline constexpr const char16_t* SDataSetUnidirectional = u"Operation not allowed on a unidirectional dataset";
inline constexpr const char16_t* SNotEditing = u"Dataset not in edit or insert mode";
inline constexpr const char16_t* SRecordNotFound = u"Record not found";
inline constexpr const char16_t* SNoFieldIndexes = u"No index currently active";

// Fields and field definitions.
inline constexpr const char16_t* SFieldNameMissing = u"Field name missing";
inline constexpr const char16_t* SDuplicateFieldName = u"Duplicate field name '%s'";
inline constexpr const char16_t* SDataSetFieldNotFound = u"Field '%s' not found";
// Takes the repeated name first, then the place it is repeated in; only the first is quoted. Total
// and Orders give: Duplicate name 'Total' in Orders.
inline constexpr const char16_t* SDuplicateDefName = u"Duplicate name '%s' in %s";
inline constexpr const char16_t* SFieldIndexError = u"Field index out of range";
inline constexpr const char16_t* SUnknownFieldType = u"Field '%s' is of an unknown type";
// The arguments go in as field, expected type, actual type. All three are text, so a swapped pair
// would still format but report the mismatch backwards.
inline constexpr const char16_t* SFieldTypeMismatch = u"Type mismatch for field '%s', expecting: %s actual: %s";
// Same order as the type mismatch, but the sizes are %d and must be passed as numbers: Code, 20,
// 10 ends in "expecting: 20 actual: 10".
inline constexpr const char16_t* SFieldSizeMismatch = u"Size mismatch for field '%s', expecting: %d actual: %d";
inline constexpr const char16_t* SInvalidFieldSize = u"Invalid field size";
inline constexpr const char16_t* SFieldAccessError = u"Cannot access field '%s' as type %s";
inline constexpr const char16_t* SFieldValueError = u"Invalid value for field '%s'";
// The value comes before the field here, the reverse of the mismatch texts.
inline constexpr const char16_t* SFieldConvertError = u"'%s' is not a valid value for field '%s'";
// Takes value, field, lower bound and upper bound. The value and bounds are %s, so numbers must be
// turned into text first, which lets whole and fractional ranges share the message: 300, Age, 0,
// 255 ends in "The allowed range is 0 to 255".
inline constexpr const char16_t* SFieldRangeError =
    u"%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char16_t* SFieldReadOnly = u"Field '%s' cannot be modified";
inline constexpr const char16_t* SFieldRequired = u"Field '%s' must have a value";
inline constexpr const char16_t* SDataSetMissing = u"Field '%s' has no dataset";
inline constexpr const char16_t* SLookupInfoError = u"Lookup information for field '%s' is incomplete";
inline constexpr const char16_t* SBlobStreamMissing = u"Field '%s' cannot be read or written as a stream";

// Data sources and links.
inline constexpr const char16_t* SCircularDataLink = u"Circular data links are not allowed";
inline constexpr const char16_t* SDataSourceChange = u"DataSource cannot be changed";

// Parameters.
inline constexpr const char16_t* SParameterNotFound = u"Parameter '%s' not found";
