// The memory dataset: TMemDataSet presents a record store (TData, as a rule TMemData) through the
// framework's dataset interface, with its field type map, its service object and updater.
#pragma once

#include "NxMemData.h"
#include "PlDataSet.h"

// ---- Field type map ----

// The field type of dtSQLTimeStampOffset columns: a number outside the framework's enumeration,
// shown by TSQLTimeStampOffsetField. The framework's ftTimeStampOffset maps to the same code but
// the code maps back to this one.
inline constexpr TFieldType ftSQLTimeStampOffset = static_cast<TFieldType>(99);

// Translates between the store's internal data type codes and the framework's field types. The
// map is stateless: a dataset names its map class (GetFieldTypeMapClass), and a descendant class
// refines single rows by overriding the two operations.
class TFieldTypeMap {
public:
  TFieldTypeMap() = default;
  TFieldTypeMap(const TFieldTypeMap&) = delete;
  TFieldTypeMap& operator=(const TFieldTypeMap&) = delete;
  virtual ~TFieldTypeMap() = default;

  // The one instance that stands for the class.
  static const TFieldTypeMap& ClassInfo();

  // An unknown code (5, 6, 29, above 40) fails an assertion ("Unknown data type").
  virtual TFieldType GetFieldType(Word dataType) const;
  // The code of the field type; subDataType (0: none) refines dtInt16, dtInt64 and dtFloat into
  // dtInt8, dtUInt8, dtUInt32 or dtSingle. Types the store has no code for give 0.
  virtual Word GetDataType(TFieldType fieldType, Word subDataType) const;
};
using TFieldTypeMapClass = const TFieldTypeMap*;
