// The array descriptor's layouts and accessor, the element types, the array type of a column
// and the command's access to array values.
#include "MorClasses.h"

#include <algorithm>
#include <cstring>

#include "MorClassesSteps.h"
#include "PlNumText.h"

namespace {

// The classic layout ends with its bound table: the pairs start at offset 72 and 16 dimensions of
// 4 bytes each add 64, which gives 136.
constexpr Integer kClassicDescSize = 136;
// The same sum for the longer layout: 148 plus 64 gives 212. Both sizes must agree with the
// offsets the accessor uses, since blocks of this size are what the client library fills.
constexpr Integer kVersion2DescSize = 212;
constexpr Integer kArrayTypeAttributeSize = 8;

}  // namespace

Integer GetArrayDescSize(TARRAYDESCType type) { return type == adGDS7 ? kVersion2DescSize : kClassicDescSize; }

// The layout follows the client library that will read and write the block, so a client of 7.0 or
// later gets the larger descriptor. Picking the smaller one for such a client would let it write
// past the end of the block.
TARRAYDESCType ArrayDescTypeOf(TGDS* gds) {
  return gds->GetClientVersion().Version >= mor_classes::ClientVersionOf(7, 0) ? adGDS7 : adGDS;
}

// TDescAccessor

void TDescAccessor::Clear() { std::memset(FDesc, 0, static_cast<std::size_t>(GetArrayDescSize(FArrayDescType))); }

// The classic layout has no version field, so it reports a fixed 1.
SmallInt TDescAccessor::GetDescVersion() const {
  return FArrayDescType == adGDS7 ? Marshal::ReadInt16(FDesc, 0) : SmallInt{1};
}

// Does nothing for the classic layout, where offset 0 holds the data type and a version written
// there would overwrite it.
void TDescAccessor::SetDescVersion(SmallInt value) {
  if (FArrayDescType == adGDS7) Marshal::WriteInt16(FDesc, 0, value);
}

// In this and the following accessors the first number is the field's place in the classic layout
// and the second its place in the longer one, which is shifted by the version field and by wider
// names.
Byte TDescAccessor::GetDataType() const { return Marshal::ReadByte(FDesc, Offset(0, 2)); }
void TDescAccessor::SetDataType(Byte value) { Marshal::WriteByte(FDesc, Offset(0, 2), value); }
// The scale is a signed byte: -2 is stored as 254 and the cast brings the sign back.
ShortInt TDescAccessor::GetScale() const { return static_cast<ShortInt>(Marshal::ReadByte(FDesc, Offset(1, 4))); }
void TDescAccessor::SetScale(ShortInt value) { Marshal::WriteByte(FDesc, Offset(1, 4), static_cast<Byte>(value)); }
Word TDescAccessor::GetLength() const { return Marshal::ReadUInt16(FDesc, Offset(2, 6)); }
void TDescAccessor::SetLength(Word value) { Marshal::WriteUInt16(FDesc, Offset(2, 6), value); }
String TDescAccessor::GetColumnName() const { return ReadName(Offset(4, 8)); }
void TDescAccessor::SetColumnName(const String& value) { WriteName(Offset(4, 8), value); }
String TDescAccessor::GetRelationName() const { return ReadName(Offset(36, 76)); }
void TDescAccessor::SetRelationName(const String& value) { WriteName(Offset(36, 76), value); }
SmallInt TDescAccessor::GetDimensions() const { return Marshal::ReadInt16(FDesc, Offset(68, 144)); }
void TDescAccessor::SetDimensions(SmallInt value) { Marshal::WriteInt16(FDesc, Offset(68, 144), value); }

// A bound pair is two 16-bit values, the low bound first. Dimensions count from 0, so dimension 2
// of the classic layout has its low bound at 72 + 8 = 80 and its high bound at 82.
Integer TDescAccessor::BoundOffset(Integer dim) const {
  PL_ASSERT_MSG(dim >= 0 && dim < MaxArrayDimensions, "array descriptor dimension within its 16 bound pairs");
  return Offset(72, 148) + 4 * dim;
}

SmallInt TDescAccessor::GetLowBound(Integer dim) const { return Marshal::ReadInt16(FDesc, BoundOffset(dim)); }
void TDescAccessor::SetLowBound(Integer dim, SmallInt value) { Marshal::WriteInt16(FDesc, BoundOffset(dim), value); }
SmallInt TDescAccessor::GetHighBound(Integer dim) const { return Marshal::ReadInt16(FDesc, BoundOffset(dim) + 2); }
void TDescAccessor::SetHighBound(Integer dim, SmallInt value) {
  Marshal::WriteInt16(FDesc, BoundOffset(dim) + 2, value);
}

String TDescAccessor::ReadName(Integer offset) const {
  // The widths match the gap between neighbouring fields: 4 + 32 = 36 in the classic layout and 8
  // + 68 = 76 in the longer one.
  const Integer width = FArrayDescType == adGDS7 ? 68 : 32;
  const auto* name = static_cast<const char*>(FDesc) + offset;
  // The client zero-terminates; a full field without a zero is read to its end.
  const auto length = static_cast<std::size_t>(std::find(name, name + width, '\0') - name);
  return String(std::string_view(name, length));
}

void TDescAccessor::WriteName(Integer offset, const String& value) {
  if (value.empty()) return;
  // One byte less than the field, so that the closing zero fits. A longer name is cut at a whole
  // UTF-8 character, never in the middle of one.
  const std::size_t capacity = FArrayDescType == adGDS7 ? 67 : 31;
  const std::string bytes = mor_classes::ClientText(value);
  const std::size_t n = WholeUtf8Prefix(reinterpret_cast<const Byte*>(bytes.data()), bytes.size(), capacity);
  auto* field = static_cast<char*>(FDesc) + offset;
  std::memcpy(field, bytes.data(), n);
  field[n] = '\0';
}

// Maps the element type of the descriptor to a variant type, an attribute type and the size of the
// attribute's value. That size can differ from the descriptor's length: a text of length 10 gives
// 11, with room for a closing zero.
TArrayItemInfo TDescAccessor::GetItemInfo() const {
  const Word length = GetLength();
  switch (GetDataType()) {
    case blrArrayShort: return {varSmallint, dtInt16, 2};
    case blrArrayLong: return {varInteger, dtInt32, 4};
    case blrArrayFloat:
    case blrArrayDFloat:
    case blrArrayDouble: return {varDouble, dtFloat, 8};
    case blrArraySqlDate: return {varDate, dtDate, 8};
    case blrArraySqlTime: return {varDate, dtTime, 8};
    case blrArrayInt64: return GetScale() == 0 ? TArrayItemInfo{varInt64, dtInt64, 8} : TArrayItemInfo{varDouble, dtFloat, 8};
    case blrArrayBool: return {varBoolean, dtBoolean, 2};
    case blrArrayTimeStamp: return {varDate, dtDateTime, 8};
    case blrArrayText:
    case blrArrayText2:
    case blrArrayVarying:
    case blrArrayVarying2:
    case blrArrayCString:
    case blrArrayCString2: return {varVariant, dtString, length + 1};
    default: return {varVariant, dtUnknown, 0};
  }
}

// Turns single floats and scaled integers into doubles of 8 bytes, so a 32-bit element with scale
// -2 becomes a double with scale 2. Unscaled integers keep their type. A second call changes
// nothing, because the type is then a double and the scale no longer negative; callers rely on
// this and may repeat it.
void TDescAccessor::AdjustNumericType() {
  const Byte type = GetDataType();
  const bool scaled = GetScale() != 0;
  if (type == blrArrayFloat || (type == blrArrayInt64 && scaled) ||
      ((type == blrArrayShort || type == blrArrayLong) && scaled)) {
    SetDataType(blrArrayDouble);
    SetLength(8);
  }
  if (GetScale() < 0) SetScale(static_cast<ShortInt>(-GetScale()));
}

// Sets a text element's length in bytes from the column's length in characters, for connections
// whose characters take more than one byte. A column of 10 characters at 4 bytes each gets 40.
// Without a connection or an active transaction the length found by the lookup stays.
void FitTextElementLength(TDescAccessor& desc, TGDSConnection* connection, TGDSTransaction* transaction,
                          const String& tableName, const String& columnName) {
  if (!IsArrayTextType(desc.GetDataType()) || connection == nullptr || transaction == nullptr ||
      !transaction->GetInTransaction())
    return;
  const Integer width = connection->GetCharLength();
  if (width <= 1) return;
  const auto rows = SelectRows(
      connection, transaction,
      u"SELECT F.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
      u"R.RDB$FIELD_SOURCE WHERE R.RDB$RELATION_NAME = ? AND R.RDB$FIELD_NAME = ?",
      {tableName, columnName});
  // No matching row, or a column without a character length, leaves the descriptor as it was.
  if (rows.empty() || VarIsNull(rows[0][0]) || VarIsEmpty(rows[0][0])) return;
  const Int64 length = rows[0][0].AsInt64() * width;
  // A product that is not positive or exceeds 32767 is not taken over, so the cast to the 16-bit
  // field cannot lose digits.
  if (length > 0 && length <= 32767) desc.SetLength(static_cast<Word>(length));
}

// TMorArrayType

TMorArrayType::TMorArrayType(isc_db_handle dbHandle, isc_tr_handle trHandle, const String& tableName,
                             const String& columnName, bool describe)
    : FDbHandle(dbHandle), FTrHandle(trHandle) {
  Init(tableName, columnName, describe);
}

TMorArrayType::TMorArrayType(TGDSConnection* connection, TGDSTransaction* transaction, const String& tableName,
                             const String& columnName, bool describe)
    : FConnection(connection), FTransaction(transaction) {
  // The handles are taken as a pair; with either object absent both keep their initial values.
  if (connection != nullptr && transaction != nullptr) {
    FDbHandle = connection->GetDatabaseHandle();
    FTrHandle = transaction->GetTransactionHandle();
  }
  Init(tableName, columnName, describe);
}

TMorArrayType::~TMorArrayType() = default;

TGDS* TMorArrayType::GetGDS() const {
  if (FConnection != nullptr && FConnection->GetGDS() != nullptr) return FConnection->GetGDS();
  return GDSList->GetGDS(String());
}

// Passing null drops the object but keeps the last handle.
void TMorArrayType::SetConnection(TGDSConnection* value) {
  FConnection = value;
  if (value != nullptr) FDbHandle = value->GetDatabaseHandle();
}

void TMorArrayType::SetTransaction(TGDSTransaction* value) {
  FTransaction = value;
  if (value != nullptr) FTrHandle = value->GetTransactionHandle();
}

void TMorArrayType::Init(const String& tableName, const String& columnName, bool describe) {
  // The layout must be known first, as it sets the size of the block. The accessor then keeps a
  // bare pointer into the vector, so the vector must not be resized or reallocated afterwards.
  FADType = ArrayDescTypeOf(GetGDS());
  FArrayDesc.assign(static_cast<std::size_t>(GetArrayDescSize(FADType)), 0);
  FDescAccessor = std::make_unique<TDescAccessor>(FADType, FArrayDesc.data());
  FTableName = tableName;
  FColumnName = columnName;
  if (describe) Describe(tableName, columnName);
}

void TMorArrayType::Describe(const String& tableName, const String& columnName) {
  // Attributes of an earlier call go first, otherwise a second description would add its level
  // beside the old one.
  ClearAttributes();
  const std::string relation = mor_classes::ClientText(tableName);
  const std::string column = mor_classes::ClientText(columnName);
  TGDS& gds = *GetGDS();
  ISC_STATUS result;
  {
    // The lock covers the client call alone and is released before the status is examined, so an
    // error is raised outside it.
    TGDS::TCallLock lock(gds);
    result = gds.isc_array_lookup_bounds(FStatusVector, &FDbHandle, &FTrHandle, relation.c_str(), column.c_str(),
                                         reinterpret_cast<ISC_ARRAY_DESC*>(FArrayDesc.data()));
  }
  gds.CheckStatus(result, FStatusVector);
  FitTextElementLength(*FDescAccessor, FConnection, FTransaction, tableName, columnName);
  SetName(tableName + u"." + columnName);
  // A descriptor without dimensions gives a type of size 0 with no attributes.
  if (FDescAccessor->GetDimensions() < 1) {
    SetSize(0);
    return;
  }
  // Both bounds are inclusive: 1 to 5 gives 5 elements. The first dimension is described by this
  // object itself, so building goes on with dimension 1.
  SetSize(FDescAccessor->GetHighBound(0) - FDescAccessor->GetLowBound(0) + 1);
  FLowBound = FDescAccessor->GetLowBound(0);
  SetDataType(dtArray);
  BuildAttribute(this, 1);
}

// Builds one type per dimension, each with a single attribute that leads to the next. For bounds
// 1:3 and 0:4 the root has size 3, its attribute holds a type of size 5, and that type's attribute
// is the element. `dim` is the dimension below `level`.
void TMorArrayType::BuildAttribute(TMorArrayType* level, Integer dim) {
  TDescAccessor& desc = *level->FDescAccessor;
  desc.AdjustNumericType();
  auto* attribute = new TAttribute;
  level->AddAttribute(attribute);
  attribute->SetOwner(level);
  attribute->SetAttributeNo(static_cast<Word>(level->GetAttributeCount()));
  attribute->SetScale(static_cast<Word>(std::abs(desc.GetScale())));
  attribute->SetLength(desc.GetLength());
  // Past the last dimension the attribute describes the element itself, and the recursion ends.
  if (dim >= desc.GetDimensions()) {
    const TArrayItemInfo info = desc.GetItemInfo();
    attribute->SetDataType(info.DataType);
    attribute->SetSize(info.Size);
    return;
  }
  attribute->SetDataType(dtArray);
  attribute->SetSize(kArrayTypeAttributeSize);
  // Nested types are made without a lookup, since the descriptor is already at hand and is copied
  // below. The connection and transaction are passed on when both are present, otherwise the bare
  // handles.
  auto* next = FConnection != nullptr && FTransaction != nullptr
                   ? new TMorArrayType(FConnection, FTransaction, FTableName, FColumnName, false)
                   : new TMorArrayType(FDbHandle, FTrHandle, FTableName, FColumnName, false);
  attribute->SetObjectType(next);
  next->Release();  // the attribute holds the type
  next->SetName(level->GetName() + u"[" + IntToStr(level->GetAttributeCount()) + u"]");
  // The bytes are copied into the existing storage because the accessor of `next` already points
  // there. They were adjusted above, so the nested level starts from the same element type.
  std::copy(level->FArrayDesc.begin(), level->FArrayDesc.end(), next->FArrayDesc.begin());
  next->FLowBound = desc.GetLowBound(dim);
  next->SetSize(desc.GetHighBound(dim) - desc.GetLowBound(dim) + 1);
  next->SetDataType(dtArray);
  BuildAttribute(next, dim + 1);
}

// TMorArrayUtils

void TMorArrayUtils::SetArrayDesc(TCustomMorArray* array, Pointer desc) { array->SetArrayDesc(desc); }

ISC_QUAD* TMorArrayUtils::GetArrayIDPtr(TCustomMorArray* array) { return array->GetArrayIDPtr(); }
