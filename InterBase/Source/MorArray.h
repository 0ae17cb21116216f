// ARRAY columns of InterBase and Firebird: the array descriptor (ISC_ARRAY_DESC) in its two
// layouts and its accessor, the element types, the array type of one column (TMorArrayType,
// looked up from the server) and the array value (TCustomMorArray), read and written in slices.
//
// Descriptor layouts (offsets in bytes): the classic one of 136 bytes (element type 0, scale 1,
// length 2, column name 4 and relation name 36 of 32 bytes each, dimensions 68, flags 70, 16
// bound pairs from 72) and the version-2 layout of 212 bytes of InterBase 7 clients (version 0,
// element type 2, sub type 3, scale 4, length 6, names of 68 bytes at 8 and 76, dimensions 144,
// flags 146, bounds from 148). A bound pair is the lower, then the upper bound, 16-bit each.
// Every field is read and written through memcpy-style accessors.
//
// Slice buffers hold the elements of a region in row-major order (the last index fastest), each
// ItemSize bytes: SMALLINT and BOOLEAN 16-bit, INTEGER 32-bit, BIGINT 64-bit, DOUBLE PRECISION
// (also FLOAT and scaled integers, which the client converts) 8-byte doubles, DATE and TIME the
// client's 4-byte values, TIMESTAMP its 8-byte value, CHAR and CSTRING `length` bytes, VARCHAR
// zero-terminated text in `length` + 2 bytes. BIGINT elements stay 64-bit integers.
//
// Client calls: isc_array_lookup_bounds (types, GetArrayInfo), isc_array_get_slice and
// isc_array_put_slice, each with the object's own status vector; failures raise EMorError
// without the connection's error routine, misuse a plain Exception with the texts of MorConsts.
// Handles: none are owned; the database and transaction handles are copied from the connection
// and transaction when they are set. Slice and element transfers use a descriptor of their own,
// so the descriptor an array shares with its type and the other arrays of its column is never
// changed by them. Without a client library the server operations raise "Cannot load client
// library".
//
// Threads: a type or an array is used by one thread at a time.
#pragma once

#include <vector>

#include "MorClasses.h"

enum TARRAYDESCType : Byte { adGDS, adGDS7 };

inline constexpr Integer MaxArrayDimensions = 16;

// Element type codes of the descriptor.
inline constexpr Byte blrArrayShort = 7, blrArrayLong = 8, blrArrayFloat = 10, blrArrayDFloat = 11,
                      blrArraySqlDate = 12, blrArraySqlTime = 13, blrArrayText = 14, blrArrayText2 = 15,
                      blrArrayInt64 = 16, blrArrayBool = 17, blrArrayDouble = 27, blrArrayTimeStamp = 35,
                      blrArrayVarying = 37, blrArrayVarying2 = 38, blrArrayCString = 40, blrArrayCString2 = 41;

// 212 for adGDS7, 136 otherwise.
Integer GetArrayDescSize(TARRAYDESCType type);
// The layout of a client library: version 7.0 and later use the version-2 one.
TARRAYDESCType ArrayDescTypeOf(TGDS* gds);

// What the rest of the system uses for an element type.
struct TArrayItemInfo {
  TVarType VarType = varVariant;
  Word DataType = dtUnknown;
  Integer Size = 0;  // value size of an attribute of the type
};

// Reads and writes the fields of a descriptor block it does not own.
class TDescAccessor : public TObject {
  PL_CLASS(TDescAccessor, TObject)
public:
  TDescAccessor(TARRAYDESCType type, Pointer desc) : FDesc(desc), FArrayDescType(type) {}

  // Zero-fills the whole block.
  void Clear();
  Pointer GetDesc() const { return FDesc; }
  void SetDesc(Pointer value) { FDesc = value; }
  TARRAYDESCType GetArrayDescType() const { return FArrayDescType; }

  // 1 for the classic layout, whose writes are ignored.
  SmallInt GetDescVersion() const;
  void SetDescVersion(SmallInt value);
  Byte GetDataType() const;
  void SetDataType(Byte value);
  ShortInt GetScale() const;
  void SetScale(ShortInt value);
  Word GetLength() const;
  void SetLength(Word value);
  // The 8-bit names; an empty value is ignored, a longer one cut to the field (31 or 67 bytes).
  String GetColumnName() const;
  void SetColumnName(const String& value);
  String GetRelationName() const;
  void SetRelationName(const String& value);
  SmallInt GetDimensions() const;
  void SetDimensions(SmallInt value);
  // Dimensions count from 0; one outside 0 to 15 fails an assertion.
  SmallInt GetLowBound(Integer dim) const;
  void SetLowBound(Integer dim, SmallInt value);
  SmallInt GetHighBound(Integer dim) const;
  void SetHighBound(Integer dim, SmallInt value);

  TArrayItemInfo GetItemInfo() const;
  // FLOAT and scaled SMALLINT and INTEGER elements become DOUBLE PRECISION (length 8): the
  // client converts them in every slice. A negative scale becomes its absolute value. BIGINT
  // elements without a scale stay 64-bit integers; scaled ones become doubles too.
  void AdjustNumericType();

private:
  Integer Offset(Integer classic, Integer version2) const { return FArrayDescType == adGDS7 ? version2 : classic; }
  Integer BoundOffset(Integer dim) const;
  String ReadName(Integer offset) const;
  void WriteName(Integer offset, const String& value);

  Pointer FDesc;
  TARRAYDESCType FArrayDescType;
};

// The description of one array column, shared by its field and every array value of the column:
// the descriptor the server gave and a tree of one level per dimension. A level's name is its
// parent's followed by "[1]" (T.C, T.C[1], ...), its size the element count of its dimension;
// its one attribute is the next level or, on the last dimension, the element.
class TMorArrayType : public TObjectType {
  PL_CLASS(TMorArrayType, TObjectType)
public:
  TMorArrayType(isc_db_handle dbHandle, isc_tr_handle trHandle, const String& tableName, const String& columnName,
                bool describe);
  TMorArrayType(TGDSConnection* connection, TGDSTransaction* transaction, const String& tableName,
                const String& columnName, bool describe);
  ~TMorArrayType() override;

  // Looks the column up and rebuilds the tree.
  void Describe(const String& tableName, const String& columnName);
  TGDS* GetGDS() const;

  isc_db_handle GetDbHandle() const { return FDbHandle; }
  void SetDbHandle(isc_db_handle value) { FDbHandle = value; }
  isc_tr_handle GetTrHandle() const { return FTrHandle; }
  void SetTrHandle(isc_tr_handle value) { FTrHandle = value; }
  TGDSConnection* GetConnection() const { return FConnection; }
  void SetConnection(TGDSConnection* value);
  TGDSTransaction* GetTransaction() const { return FTransaction; }
  void SetTransaction(TGDSTransaction* value);
  // The descriptor block; it lives as long as the type.
  Pointer GetArrayDesc() { return FArrayDesc.data(); }
  TDescAccessor* GetDescAccessor() const { return FDescAccessor.get(); }
  Integer GetLowBound() const { return FLowBound; }
  void SetLowBound(Integer value) { FLowBound = value; }

private:
  void Init(const String& tableName, const String& columnName, bool describe);
  // The attribute of `level` for dimension `dim`, and the levels below it.
  void BuildAttribute(TMorArrayType* level, Integer dim);

  isc_db_handle FDbHandle = 0;
  isc_tr_handle FTrHandle = 0;
  TGDSConnection* FConnection = nullptr;    // not owned
  TGDSTransaction* FTransaction = nullptr;  // not owned
  String FTableName;
  String FColumnName;
  ISC_STATUS_ARRAY FStatusVector{};
  std::vector<Byte> FArrayDesc;  // sized once; a fixed address
  std::unique_ptr<TDescAccessor> FDescAccessor;
  Integer FLowBound = 0;
  TARRAYDESCType FADType = adGDS;
};

class TCustomMorArray;

// Text elements travel in the connection's character set: on a connection of several bytes per
// character the client's slices hold the column's character length times that width, whatever
// the column's own character set; the descriptor's length becomes that. Asks the server for the
// column's character length in the transaction given (nothing without one, or for other types).
void FitTextElementLength(TDescAccessor& desc, TGDSConnection* connection, TGDSTransaction* transaction,
                          const String& tableName, const String& columnName);

// The engine command's access to an array value's descriptor and id cell.
class TMorArrayUtils {
public:
  static void SetArrayDesc(TCustomMorArray* array, Pointer desc);
  static ISC_QUAD* GetArrayIDPtr(TCustomMorArray* array);
};

// Bounds are pairs (lower, upper) per dimension in dimension order, indices one per dimension.
using TArrayBounds = std::vector<Integer>;
using TArrayIndices = std::vector<Integer>;

// The value of one ARRAY column or parameter: its id, a descriptor (its own, or borrowed from
// the array type or another array, which must outlive it) and, while the values are here, a
// buffer of the descriptor's region. Not cached (the initial mode), every access goes to the
// server; cached, values stay in the buffer between operations and WriteArray sends them.
//
// Values stored into elements are converted to the element's type; a value that does not
// convert (text into a number, a number out of the element's range) raises instead of being
// dropped. Variant arrays are placed by position: their bounds may differ from the
// descriptor's, their extents may not.
class TCustomMorArray : public TDBObject {
  PL_CLASS(TCustomMorArray, TDBObject)
public:
  TCustomMorArray(isc_db_handle dbHandle, isc_tr_handle trHandle);
  TCustomMorArray(isc_db_handle dbHandle, isc_tr_handle trHandle, const String& tableName, const String& columnName);
  TCustomMorArray(TGDSConnection* connection, TGDSTransaction* transaction);
  TCustomMorArray(TGDSConnection* connection, TGDSTransaction* transaction, const String& tableName,
                  const String& columnName);
  ~TCustomMorArray() override;

  // Drops the descriptor (the array has none afterwards) and the id.
  void Disconnect() override;
  bool GetIsNull() override;
  void SetIsNull(bool value);
  void GetAttributeValue(const String& name, Pointer& attrBuf, Word& attrLen, bool& isBlank,
                         bool& nativeBuffer) override;
  void SetAttributeValue(const String& name, Pointer value, Word length) override;
  bool GetAttrIsNull(const String&) override { return GetIsNull(); }

  TGDS* GetGDS() const;
  isc_db_handle GetDbHandle() const { return FDbHandle; }
  // A different handle forgets the id.
  void SetDbHandle(isc_db_handle value);
  isc_tr_handle GetTrHandle() const { return FTrHandle; }
  void SetTrHandle(isc_tr_handle value);
  TGDSConnection* GetConnection() const { return FConnection; }
  void SetConnection(TGDSConnection* value);
  TGDSTransaction* GetTransaction() const { return FTransaction; }
  void SetTransaction(TGDSTransaction* value);
  TMorArrayType* GetArrayType() const { return static_cast<TMorArrayType*>(GetObjectType()); }
  // Holds a reference of the type and takes over (borrows) its descriptor.
  void SetArrayType(TMorArrayType* value);
  // Borrows the block (nil: no descriptor); an own descriptor is freed.
  void SetArrayDesc(Pointer desc);
  Pointer GetArrayDesc() const { return FArrayDesc; }
  ISC_QUAD* GetArrayIDPtr() { return &FArrayID; }
  Int64 GetArrayID() const;
  void SetArrayID(Int64 value);
  const String& GetTableName() const { return FTableName; }
  void SetTableName(const String& value);
  const String& GetColumnName() const { return FColumnName; }
  void SetColumnName(const String& value);
  bool GetModified() const { return FModified; }
  bool GetCached() const { return FCached; }
  // Turning it off with a buffer raises "Can't disable array cache"; with an id the
  // descriptor and the values are read again.
  void SetCached(bool value);
  Pointer GetArrayBuffer() { return FHasBuffer ? FArrayBuffer.data() : nullptr; }

  // Re-reads the descriptor from the server.
  void GetArrayInfo();
  void AllocBuffer();
  void FreeBuffer();
  void ReadArray();
  // The slice into a buffer of its own region (the descriptor is not changed).
  void ReadArraySlice(const TArrayBounds& bounds);
  void ReadArrayItem(const TArrayIndices& indices);
  void WriteArray();
  // Sends the slice's elements of the buffer (any slice: they are gathered first).
  void WriteArraySlice(const TArrayBounds& bounds);
  void ClearArray();
  void CreateTemporaryArray();

  Variant GetItems();
  void SetItems(const Variant& value);
  Variant GetItemsSlice(const TArrayBounds& bounds);
  void SetItemsSlice(const Variant& value);
  Variant GetItemValue(const TArrayIndices& indices);
  void SetItemValue(const TArrayIndices& indices, const Variant& value);
  String GetItemAsString(const TArrayIndices& indices);
  void SetItemAsString(const TArrayIndices& indices, const String& value);
  String GetItemAsWideString(const TArrayIndices& indices);
  void SetItemAsWideString(const TArrayIndices& indices, const String& value);
  Integer GetItemAsInteger(const TArrayIndices& indices);
  void SetItemAsInteger(const TArrayIndices& indices, Integer value);
  SmallInt GetItemAsSmallInt(const TArrayIndices& indices);
  void SetItemAsSmallInt(const TArrayIndices& indices, SmallInt value);
  Int64 GetItemAsLargeInt(const TArrayIndices& indices);
  void SetItemAsLargeInt(const TArrayIndices& indices, Int64 value);
  Double GetItemAsFloat(const TArrayIndices& indices);
  void SetItemAsFloat(const TArrayIndices& indices, Double value);
  TDateTime GetItemAsDateTime(const TArrayIndices& indices);
  void SetItemAsDateTime(const TArrayIndices& indices, TDateTime value);
  // "((1; 2; 3), (4; 5; 6))"; reading it back takes numbers (with their signs) and strings in
  // row-major order.
  String GetAsString();
  void SetAsString(const String& value);

  Integer GetArrayDimensions() const { return FArrayDimensions; }
  void SetArrayDimensions(Integer value);
  Integer GetArrayLowBound(Integer dim) const;
  void SetArrayLowBound(Integer dim, Integer value);
  Integer GetArrayHighBound(Integer dim) const;
  void SetArrayHighBound(Integer dim, Integer value);
  Integer GetCachedDimensions() const;
  Integer GetCachedLowBound(Integer dim) const;
  Integer GetCachedHighBound(Integer dim) const;
  Integer GetArraySize() const;
  Integer GetCachedSize() const;
  Integer GetSliceSize(const TArrayBounds& bounds) const;
  static Integer GetItemCount(const TArrayBounds& bounds);
  Integer GetItemSize() const;
  void SetItemSize(Integer value);
  Integer GetItemScale() const;
  void SetItemScale(Integer value);
  TVarType GetItemVarType() const;
  Word GetInternalItemType() const { return FInternalItemType; }

  void Assign(TCustomMorArray* source);

  void CheckBounds(const TArrayBounds& bounds) const;
  void CheckCachedIndices(const TArrayIndices& indices) const;
  void CheckArrayIndices(const TArrayIndices& indices) const;

private:
  void Init(isc_db_handle dbHandle, isc_tr_handle trHandle);
  void CheckNames();
  void Check(ISC_STATUS result);
  TDescAccessor& Desc() const;
  // The array's dimensions and bounds and the element type, from the descriptor.
  void TakeShapeFromDesc();
  // The descriptor's bounds as pairs.
  TArrayBounds CachedBounds() const;
  // The offset of an element within a region of these bounds.
  Integer ItemOffset(const TArrayIndices& indices, const TArrayBounds& bounds) const;
  Integer GetItemOffset(const TArrayIndices& indices) const { return ItemOffset(indices, CachedBounds()); }
  // A copy of the descriptor set to the region of `bounds`.
  std::vector<Byte> RegionDesc(const TArrayBounds& bounds) const;
  void GetSlice(std::vector<Byte>& desc, std::vector<Byte>& buffer);
  void PutSlice(std::vector<Byte>& desc, const Byte* data, Integer length);
  // PutArray of the common step: the whole buffer, or `data` with `desc`.
  void PutArray(Integer offset, Integer length);
  Variant ReadElement(const Byte* item) const;
  void WriteElement(Byte* item, const Variant& value) const;
  // The variant array of `bounds`, its elements from a buffer holding the region `region`.
  Variant BufToVarArray(const TArrayBounds& bounds, const std::vector<Byte>& buffer, const TArrayBounds& region) const;
  // The variant's elements, placed by position over `bounds`, into a buffer of region `region`.
  void VarArrayToBuf(const Variant& value, const TArrayBounds& bounds, std::vector<Byte>& buffer,
                     const TArrayBounds& region) const;
  // The bounds of a variant array with as many dimensions as the descriptor.
  TArrayBounds VariantBounds(const Variant& value) const;

  ISC_STATUS_ARRAY FStatusVector{};
  isc_db_handle FDbHandle = 0;
  isc_tr_handle FTrHandle = 0;
  TGDSConnection* FConnection = nullptr;    // not owned
  TGDSTransaction* FTransaction = nullptr;  // not owned
  ISC_QUAD FArrayID{};
  Pointer FArrayDesc = nullptr;   // the own block or a borrowed one
  std::vector<Byte> FNativeDescBlock;  // the own block
  String FTableName;
  String FColumnName;
  std::vector<Byte> FArrayBuffer;
  bool FHasBuffer = false;
  bool FCached = false;
  bool FNativeDesc = true;
  bool FFirstWrite = true;
  Integer FArrayDimensions = 0;
  std::vector<Integer> FArrayHighBounds;
  std::vector<Integer> FArrayLowBounds;
  bool FModified = false;
  Word FInternalItemType = 0;
  std::unique_ptr<TDescAccessor> FDescAccessor;
};
