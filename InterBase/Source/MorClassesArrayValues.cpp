// TCustomMorArray: descriptors taken over and re-read, sizes and bounds, slices read from and
// written to the server, element conversions, variant arrays, the text form and attributes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "KyConsts.h"
#include "MorClasses.h"
#include "MorClassesSteps.h"
#include "PlDateFormat.h"
#include "PlStrUtils.h"
#include "PlFloatText.h"
#include "PlNumText.h"
#include "PlVarArrays.h"

using namespace mor_classes;

namespace {

// Visits every index vector of the region of `bounds` in row-major order (the last fastest).
void ForEachIndex(const TArrayBounds& bounds, const std::function<void(const TArrayIndices&)>& visit) {
  // Bounds are flat pairs of low and high, so {1, 2, 0, 1} is visited as (1,0), (1,1), (2,0),
  // (2,1). The slice copies below depend on this order, because it is also the order ItemOffset
  // lays elements out in.
  const std::size_t dims = bounds.size() / 2;
  TArrayIndices index(dims);
  for (std::size_t d = 0; d < dims; ++d) {
    // One empty range makes the whole region empty, and nothing is visited.
    if (bounds[2 * d] > bounds[2 * d + 1]) return;
    index[d] = bounds[2 * d];
  }
  for (;;) {
    visit(index);
    std::size_t d = dims;
    // Works like an odometer: positions at their high bound go back to the low one and carry to
    // the left. When the carry runs out of dimensions, the last index has been visited.
    while (d > 0 && index[d - 1] == bounds[2 * (d - 1) + 1]) {
      index[d - 1] = bounds[2 * (d - 1)];
      --d;
    }
    if (d == 0) return;
    ++index[d - 1];
  }
}

Integer ExtentOf(const TArrayBounds& bounds, std::size_t d) { return bounds[2 * d + 1] - bounds[2 * d] + 1; }

// The shortest general text of at most 15 digits that reads back as the same value, else the
// digits that do (17 for a double, 9 for a single).
String RoundTripFloatText(Double value, bool single) {
  const String shortText = FloatToStr(value);
  Extended back = 0;
  // Infinities and NaN skip the comparison, which a NaN could never pass. As an example, 0.1 + 0.2
  // prints as 0.3 with 15 digits, which reads back as another value, so it gets the 17-digit text.
  if (!std::isfinite(value) ||
      (TryStrToFloat(shortText, back) &&
       (single ? static_cast<Single>(back) == static_cast<Single>(value) : static_cast<Double>(back) == value)))
    return shortText;
  return FloatToStrF(value, ffGeneral, single ? 9 : 17, 0);
}

// Gives an element the form SetAsString can read back. Numbers, dates and booleans stay bare,
// while other values are quoted with inner quotes doubled: O'Neil becomes 'O''Neil'.
String ElementText(const Variant& v) {
  switch (VarType(v)) {
    case varSmallint:
    case varInteger:
    case varInt64: return IntToStr(v.AsInt64());
    case varSingle:
    case varDouble: return RoundTripFloatText(v.AsDouble(), VarType(v) == varSingle);
    case varDate: return DateTimeToStr(v.AsDouble());
    case varBoolean: return v.AsBoolean() ? String(u"True") : String(u"False");
    default: {
      String quoted = u"'";
      for (const char16_t c : VarToStr(v)) quoted += c == u'\'' ? String(u"''") : String(1, c);
      return quoted + u"'";
    }
  }
}

// One element of the text form: a quoted text (its quotes gone, doubled inner quotes single), or
// a bare word up to the next blank or separator ("(", ")", ",", ";"); a date-time word runs to
// the next separator, since its own text holds blanks.
struct TArrayTextToken {
  String Text;
  bool Quoted = false;
  std::size_t Next = 0;  // where the next token starts looking
};

bool IsArrayTextSeparator(char16_t c) { return c == u'(' || c == u')' || c == u',' || c == u';'; }
bool IsArrayTextBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Skips blanks and separators, then reads one element and leaves `token.Next` behind it. Brackets
// are skipped like commas, so nesting in the text has no influence on where a value goes. Returns
// false at the end of the text.
bool NextArrayTextToken(const String& text, TArrayTextToken& token, bool dateWords) {
  std::size_t i = token.Next;
  while (i < text.size() && (IsArrayTextBlank(text[i]) || IsArrayTextSeparator(text[i]))) ++i;
  if (i >= text.size()) return false;
  token.Text.clear();
  token.Quoted = text[i] == u'\'' || text[i] == u'"';
  if (token.Quoted) {
    const char16_t quote = text[i];
    for (++i;; ++i) {
      if (i >= text.size()) RaiseError(SArrayInvalidValue);  // an unterminated text
      // A doubled quote stands for one quote character and the text goes on; a single one ends it.
      // The quote that opened the text is the one looked for, so the other kind can appear inside
      // unchanged.
      if (text[i] == quote) {
        if (i + 1 < text.size() && text[i + 1] == quote) {
          token.Text += quote;
          ++i;
          continue;
        }
        break;
      }
      token.Text += text[i];
    }
    token.Next = i + 1;
    return true;
  }
  // For date types the word may contain blanks, so a date and its time stay together in one token.
  // A sign followed by a blank is cut off even then; the test of the character behind it is
  // reached only when the word is longer than the sign, so it stays inside the text.
  std::size_t end = i;
  while (end < text.size() && !IsArrayTextSeparator(text[end]) && (dateWords || !IsArrayTextBlank(text[end]))) ++end;
  // A sign standing alone is a token of its own, whatever the element type.
  if ((text[i] == u'-' || text[i] == u'+') && (end == i + 1 || IsArrayTextBlank(text[i + 1]))) end = i + 1;
  // A date word can carry blanks before its separator, and these are trimmed.
  token.Text = Trim(text.substr(i, end - i));
  token.Next = end;
  return true;
}


// The numbers between "[" and "]" of an attribute name, left to right.
TArrayIndices AttributeIndices(const String& name) {
  // A name ending in [2][5] gives {2, 5}. A bracket that is never closed ends the search, and the
  // indices found so far are returned.
  TArrayIndices indices;
  for (std::size_t open = name.find(u'['); open != String::npos; open = name.find(u'[', open + 1)) {
    const std::size_t close = name.find(u']', open);
    if (close == String::npos) break;
    indices.push_back(StrToInt(name.substr(open + 1, close - open - 1)));
  }
  return indices;
}

}  // namespace

// Construction

TCustomMorArray::TCustomMorArray(isc_db_handle dbHandle, isc_tr_handle trHandle) { Init(dbHandle, trHandle); }

TCustomMorArray::TCustomMorArray(isc_db_handle dbHandle, isc_tr_handle trHandle, const String& tableName,
                                 const String& columnName) {
  // Init comes first because the name setters also write into the descriptor it creates. The names
  // are checked last, once both are stored.
  Init(dbHandle, trHandle);
  SetTableName(tableName);
  SetColumnName(columnName);
  CheckNames();
}

TCustomMorArray::TCustomMorArray(TGDSConnection* connection, TGDSTransaction* transaction)
    : FConnection(connection), FTransaction(transaction) {
  // Handles are used only as a pair; if either object is null both are 0. The connection is
  // already stored at this point, so Init can ask it for the client library that decides the
  // descriptor layout.
  const bool both = connection != nullptr && transaction != nullptr;
  Init(both ? connection->GetDatabaseHandle() : 0, both ? transaction->GetTransactionHandle() : 0);
}

TCustomMorArray::TCustomMorArray(TGDSConnection* connection, TGDSTransaction* transaction, const String& tableName,
                                 const String& columnName)
    : TCustomMorArray(connection, transaction) {
  SetTableName(tableName);
  SetColumnName(columnName);
  CheckNames();
}

TCustomMorArray::~TCustomMorArray() = default;

// Gives the array a zeroed descriptor of its own. SetArrayDesc may later replace it with a
// borrowed one, and `FNativeDesc` records which of the two is in use.
void TCustomMorArray::Init(isc_db_handle dbHandle, isc_tr_handle trHandle) {
  FDbHandle = dbHandle;
  FTrHandle = trHandle;
  const TARRAYDESCType type = ArrayDescTypeOf(GetGDS());
  FNativeDescBlock.assign(static_cast<std::size_t>(GetArrayDescSize(type)), 0);
  FArrayDesc = FNativeDescBlock.data();
  FDescAccessor = std::make_unique<TDescAccessor>(type, FArrayDesc);
}

void TCustomMorArray::CheckNames() {
  if (FTableName.empty()) RaiseError(SInvalidTable);
  if (FColumnName.empty()) RaiseError(SInvalidColumn);
}

// The connection's client library is preferred, and GDSList supplies one when there is no
// connection or it has none.
TGDS* TCustomMorArray::GetGDS() const {
  if (FConnection != nullptr && FConnection->GetGDS() != nullptr) return FConnection->GetGDS();
  return GDSList->GetGDS(String());
}

// Results of zero or below pass without an error; a positive one is handed to CheckStatus with the
// status vector of the last call.
void TCustomMorArray::Check(ISC_STATUS result) {
  if (result > 0) GetGDS()->CheckStatus(result, FStatusVector);
}

// Every path that needs element types, sizes or bounds comes through here, so a descriptor must be
// set. After Disconnect there is none until SetArrayDesc supplies one.
TDescAccessor& TCustomMorArray::Desc() const {
  PL_ASSERT_MSG(FArrayDesc != nullptr, "the array has a descriptor");
  return *FDescAccessor;
}

// Handles, names, id and descriptor

void TCustomMorArray::SetDbHandle(isc_db_handle value) {
  // An array id has meaning only within its database, so a different handle drops it. The early
  // return matters: setting the same handle again must not lose the id.
  if (value == FDbHandle) return;
  FArrayID = ISC_QUAD{};
  FDbHandle = value;
}

void TCustomMorArray::SetTrHandle(isc_tr_handle value) {
  // The id is dropped for a new transaction too, and kept when the handle is unchanged.
  if (value == FTrHandle) return;
  FArrayID = ISC_QUAD{};
  FTrHandle = value;
}

void TCustomMorArray::SetConnection(TGDSConnection* value) {
  // Goes through SetDbHandle so that a change of database also drops the id. Null leaves the
  // handle and the id alone.
  if (value != nullptr) SetDbHandle(value->GetDatabaseHandle());
  FConnection = value;
}

void TCustomMorArray::SetTransaction(TGDSTransaction* value) {
  if (value != nullptr) SetTrHandle(value->GetTransactionHandle());
  FTransaction = value;
}

void TCustomMorArray::SetTableName(const String& value) {
  FTableName = value;
  // The name is kept twice: in full here for lookups, and in the descriptor, where a long one is
  // cut to the field.
  if (FArrayDesc != nullptr) Desc().SetRelationName(value);
}

void TCustomMorArray::SetColumnName(const String& value) {
  FColumnName = value;
  if (FArrayDesc != nullptr) Desc().SetColumnName(value);
}

// The two 32-bit halves of the id are viewed as one 64-bit number, and 0 means that there is no
// array on the server.
Int64 TCustomMorArray::GetArrayID() const { return ReadValue<Int64>(&FArrayID); }

void TCustomMorArray::SetArrayID(Int64 value) { std::memcpy(&FArrayID, &value, sizeof FArrayID); }

void TCustomMorArray::SetArrayType(TMorArrayType* value) {
  SetObjectType(value);
  // The array works on the descriptor block of the type, not on a copy, so that block must stay
  // alive while the array uses it.
  if (value != nullptr) SetArrayDesc(value->GetArrayDesc());
}

// Switches to a descriptor owned by someone else and releases the array's own block. The pointer
// must therefore not lead into that own block. With null the method stops early, and the dimension
// count and bound lists keep their last values.
void TCustomMorArray::SetArrayDesc(Pointer desc) {
  if (FNativeDesc) {
    FNativeDescBlock.clear();
    FNativeDesc = false;
  }
  FArrayDesc = desc;
  FDescAccessor->SetDesc(desc);
  if (desc == nullptr) return;
  TDescAccessor& d = Desc();
  // Writes into the borrowed block. Repeated calls by several arrays that share it do no harm, as
  // an adjusted descriptor no longer changes.
  d.AdjustNumericType();
  TakeShapeFromDesc();
}

void TCustomMorArray::SetItemType(Byte descType, Word length) {
  TDescAccessor& d = Desc();
  // A borrowed descriptor is copied before it is changed, so the array type and other arrays
  // sharing it keep their element type. The accessor has to be pointed at the copy before the
  // writes below.
  if (!FNativeDesc) {
    const auto* borrowed = static_cast<const Byte*>(FArrayDesc);
    FNativeDescBlock.assign(borrowed, borrowed + GetArrayDescSize(d.GetArrayDescType()));
    FArrayDesc = FNativeDescBlock.data();
    d.SetDesc(FArrayDesc);
    FNativeDesc = true;
  }
  d.SetDataType(descType);
  d.SetLength(length);
  // The typed getters and setters test this field, so it must follow any change of the element
  // type.
  FInternalItemType = d.GetItemInfo().DataType;
}

void TCustomMorArray::TakeShapeFromDesc() {
  const TDescAccessor& d = Desc();
  // Must run before the loop: it checks the count against 0 to 16 and resizes the bound lists that
  // the loop fills.
  SetArrayDimensions(d.GetDimensions());
  for (Integer i = 0; i < FArrayDimensions; ++i) {
    FArrayLowBounds[std::size_t(i)] = d.GetLowBound(i);
    FArrayHighBounds[std::size_t(i)] = d.GetHighBound(i);
  }
  FInternalItemType = d.GetItemInfo().DataType;
}

void TCustomMorArray::Disconnect() {
  SetArrayDesc(nullptr);
  FArrayID = ISC_QUAD{};
}

void TCustomMorArray::GetArrayInfo() {
  TDescAccessor& d = Desc();
  // Clearing also wipes the names in the descriptor, so the lookup takes them from the fields of
  // the array.
  d.Clear();
  const std::string relation = ClientText(FTableName);
  const std::string column = ClientText(FColumnName);
  TGDS& gds = *GetGDS();
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(gds);
    result = gds.isc_array_lookup_bounds(FStatusVector, &FDbHandle, &FTrHandle, relation.c_str(), column.c_str(),
                                         static_cast<ISC_ARRAY_DESC*>(FArrayDesc));
  }
  Check(result);
  // The text length is fitted and the numeric types adjusted before the shape is taken, since the
  // internal element type and later buffer sizes derive from the final descriptor.
  FitTextElementLength(d, FConnection, FTransaction, FTableName, FColumnName);
  // The same element types as a descriptor taken from the array type: scaled numbers as doubles.
  d.AdjustNumericType();
  TakeShapeFromDesc();
}

// Sizes and bounds

Integer TCustomMorArray::GetItemSize() const {
  const TDescAccessor& d = Desc();
  const Byte type = d.GetDataType();
  // Varying texts take 2 bytes more than their length: 10 gives 12. This is the distance between
  // neighbouring elements in a buffer, and all offsets and slice sizes build on it.
  return d.GetLength() + (type == blrArrayVarying || type == blrArrayVarying2 ? 2 : 0);
}

void TCustomMorArray::SetItemSize(Integer value) { Desc().SetLength(static_cast<Word>(value)); }

Integer TCustomMorArray::GetItemScale() const { return Desc().GetScale(); }

void TCustomMorArray::SetItemScale(Integer value) { Desc().SetScale(static_cast<ShortInt>(value)); }

TVarType TCustomMorArray::GetItemVarType() const { return Desc().GetItemInfo().VarType; }

Integer TCustomMorArray::GetItemCount(const TArrayBounds& bounds) {
  Integer count = 1;
  // Multiplies the inclusive extents: {1, 3, 0, 4} gives 3 * 5 = 15. Empty bounds give 1.
  for (std::size_t d = 0; d + 1 < bounds.size(); d += 2) count *= bounds[d + 1] - bounds[d] + 1;
  return count;
}

Integer TCustomMorArray::GetSliceSize(const TArrayBounds& bounds) const { return GetItemSize() * GetItemCount(bounds); }

// Uses the array's own bound lists, while GetCachedSize uses the bounds in the descriptor. The
// setters below write both.
Integer TCustomMorArray::GetArraySize() const {
  Integer size = GetItemSize();
  for (Integer d = 0; d < FArrayDimensions; ++d) size *= GetArrayHighBound(d) - GetArrayLowBound(d) + 1;
  return size;
}

Integer TCustomMorArray::GetCachedSize() const { return GetSliceSize(CachedBounds()); }

Integer TCustomMorArray::GetCachedDimensions() const { return Desc().GetDimensions(); }
Integer TCustomMorArray::GetCachedLowBound(Integer dim) const { return Desc().GetLowBound(dim); }
Integer TCustomMorArray::GetCachedHighBound(Integer dim) const { return Desc().GetHighBound(dim); }

// Returns the descriptor's bounds as flat pairs, the form that the slice and index methods expect.
TArrayBounds TCustomMorArray::CachedBounds() const {
  TArrayBounds bounds;
  for (Integer d = 0; d < GetCachedDimensions(); ++d) {
    bounds.push_back(GetCachedLowBound(d));
    bounds.push_back(GetCachedHighBound(d));
  }
  return bounds;
}

void TCustomMorArray::SetArrayDimensions(Integer value) {
  // The descriptor has room for no more than 16 bound pairs, so the count is checked before
  // anything changes. Resizing keeps the bounds of the dimensions that remain.
  if (value < 0 || value > MaxArrayDimensions) RaiseError(SInvalidDimension);
  FArrayDimensions = value;
  FArrayLowBounds.resize(std::size_t(value));
  FArrayHighBounds.resize(std::size_t(value));
  Desc().SetDimensions(static_cast<SmallInt>(value));
}

namespace {

// The bound of a dimension in a list kept in step with the dimension count.
template <class V> decltype(auto) BoundOf(V& list, Integer count, Integer dim) {
  // Checks the list's length as well as the index before touching an element. The result is a
  // reference, which is how the two bound setters assign through it.
  if (std::cmp_not_equal(list.size(), count) || dim < 0 || dim >= count) RaiseError(SInvalidDimension);
  return (list[std::size_t(dim)]);
}

}  // namespace

Integer TCustomMorArray::GetArrayLowBound(Integer dim) const {
  return BoundOf(FArrayLowBounds, FArrayDimensions, dim);
}

void TCustomMorArray::SetArrayLowBound(Integer dim, Integer value) {
  // The bound is checked and stored in the list first; an invalid dimension raises an error before
  // the descriptor is touched.
  BoundOf(FArrayLowBounds, FArrayDimensions, dim) = value;
  Desc().SetLowBound(dim, static_cast<SmallInt>(value));
}

Integer TCustomMorArray::GetArrayHighBound(Integer dim) const {
  return BoundOf(FArrayHighBounds, FArrayDimensions, dim);
}

void TCustomMorArray::SetArrayHighBound(Integer dim, Integer value) {
  BoundOf(FArrayHighBounds, FArrayDimensions, dim) = value;
  Desc().SetHighBound(dim, static_cast<SmallInt>(value));
}

void TCustomMorArray::CheckBounds(const TArrayBounds& bounds) const {
  // The remainder is tested too, because five values for two dimensions would pass the division
  // alone: 5 / 2 is 2.
  if (std::cmp_not_equal(bounds.size() / 2, GetCachedDimensions()) || bounds.size() % 2 != 0)
    RaiseError(SArrayDimensionError);
  for (std::size_t d = 0; d < bounds.size() / 2; ++d) {
    const auto dim = static_cast<Integer>(d);
    if (bounds[2 * d] < GetCachedLowBound(dim)) RaiseError(Format(SArrayLowBoundError, {bounds[2 * d]}));
    if (bounds[2 * d + 1] > GetCachedHighBound(dim)) RaiseError(Format(SArrayHighBoundError, {bounds[2 * d + 1]}));
    // Each range lies within the array by now, but it can still be reversed; the sizes computed
    // from it would then be wrong.
    if (bounds[2 * d] > bounds[2 * d + 1]) RaiseError(Format(SArrayLowBoundError, {bounds[2 * d]}));
  }
}

// Checks against the bounds in the descriptor, which also lay out the buffer. CheckArrayIndices
// does the same against the array's own lists and serves the uncached paths.
void TCustomMorArray::CheckCachedIndices(const TArrayIndices& indices) const {
  if (std::cmp_not_equal(indices.size(), GetCachedDimensions())) RaiseError(SArrayDimensionError);
  for (std::size_t d = 0; d < indices.size(); ++d) {
    const auto dim = static_cast<Integer>(d);
    if (indices[d] < GetCachedLowBound(dim) || indices[d] > GetCachedHighBound(dim))
      RaiseError(Format(SArrayIndexError, {indices[d]}));
  }
}

void TCustomMorArray::CheckArrayIndices(const TArrayIndices& indices) const {
  if (std::cmp_not_equal(indices.size(), FArrayDimensions)) RaiseError(SArrayDimensionError);
  for (std::size_t d = 0; d < indices.size(); ++d) {
    const auto dim = static_cast<Integer>(d);
    if (indices[d] < GetArrayLowBound(dim) || indices[d] > GetArrayHighBound(dim))
      RaiseError(Format(SArrayIndexError, {indices[d]}));
  }
}

Integer TCustomMorArray::ItemOffset(const TArrayIndices& indices, const TArrayBounds& region) const {
  PL_ASSERT_MSG(indices.size() * 2 == region.size(), "an index per dimension of the region");
  Integer offset = 0;
  for (std::size_t d = 0; d < indices.size(); ++d) {
    PL_ASSERT_MSG(indices[d] >= region[2 * d] && indices[d] <= region[2 * d + 1], "index within its region");
    // Row-major position, built one dimension at a time. For region {1, 3, 0, 4} and index (2, 3)
    // it is 1 after the first dimension and 1 * 5 + 3 = 8 after the second, so an element of 4
    // bytes starts at 32. The same index has another offset in a smaller region.
    offset = offset * ExtentOf(region, d) + (indices[d] - region[2 * d]);
  }
  return offset * GetItemSize();
}

// Null, cache and buffer

bool TCustomMorArray::GetIsNull() { return GetArrayID() == 0 && !FHasBuffer; }

void TCustomMorArray::SetIsNull(bool) {
  FArrayID = ISC_QUAD{};
  FreeBuffer();
}

void TCustomMorArray::SetCached(bool value) {
  if (value == FCached) return;
  // Cached values may not have been sent yet, so the cache cannot be switched off while a buffer
  // exists.
  if (!value && FHasBuffer) RaiseError(SCannotDisableArrayCache);
  FCached = value;
  // Values of the server come in once the array keeps them.
  if (value && GetArrayID() != 0) {
    // The descriptor is read again before the values, because the size of the buffer comes from
    // it.
    GetArrayInfo();
    ReadArray();
  }
}

// Sizes the buffer from the current descriptor and fills it with zeros, discarding what it held.
// The descriptor must be final by now, or offsets would no longer fit the buffer.
void TCustomMorArray::AllocBuffer() {
  FArrayBuffer.assign(static_cast<std::size_t>(GetCachedSize()), 0);
  FHasBuffer = true;
}

void TCustomMorArray::FreeBuffer() {
  FArrayBuffer.clear();
  // Clearing alone would keep the memory, so the capacity is given back as well.
  FArrayBuffer.shrink_to_fit();
  FHasBuffer = false;
}

void TCustomMorArray::Assign(TCustomMorArray* source) {
  FCached = source->FCached;
  // Compared while this array still has its old descriptor. A buffer of another size cannot take
  // the copy below and is released.
  if (source->GetCachedSize() != GetCachedSize()) FreeBuffer();
  SetDbHandle(source->FDbHandle);
  SetTrHandle(source->FTrHandle);
  FConnection = source->FConnection;
  FTransaction = source->FTransaction;
  FTableName = source->FTableName;
  FColumnName = source->FColumnName;
  // Must follow the two handle setters, which reset the id when a handle changes.
  FArrayID = source->FArrayID;
  if (source->FNativeDesc) {
    // An own descriptor dies with its array: this one keeps a copy.
    std::vector<Byte> copy = source->FNativeDescBlock;
    // Clears the own block, which is why the copy is taken before this call and moved in after it.
    SetArrayDesc(nullptr);
    FNativeDescBlock = std::move(copy);
    FNativeDesc = true;
    FArrayDesc = FNativeDescBlock.data();
    FDescAccessor->SetDesc(FArrayDesc);
    TakeShapeFromDesc();
  } else {
    SetArrayDesc(source->FArrayDesc);
  }
  if (source->FHasBuffer) {
    // Allocated only now, when the new descriptor is in place and determines the size.
    if (!FHasBuffer) AllocBuffer();
    std::memcpy(FArrayBuffer.data(), source->FArrayBuffer.data(),
                std::min(FArrayBuffer.size(), source->FArrayBuffer.size()));
  }
}

// Slices at the server

std::vector<Byte> TCustomMorArray::RegionDesc(const TArrayBounds& bounds) const {
  const auto* desc = static_cast<const Byte*>(FArrayDesc);
  // The narrowed bounds go into a copy, so the descriptor of the array goes on describing the
  // whole array. The copy keeps element type, length and names.
  std::vector<Byte> copy(desc, desc + GetArrayDescSize(Desc().GetArrayDescType()));
  TDescAccessor region(Desc().GetArrayDescType(), copy.data());
  region.SetDimensions(static_cast<SmallInt>(bounds.size() / 2));
  for (std::size_t d = 0; d < bounds.size() / 2; ++d) {
    region.SetLowBound(static_cast<Integer>(d), static_cast<SmallInt>(bounds[2 * d]));
    region.SetHighBound(static_cast<Integer>(d), static_cast<SmallInt>(bounds[2 * d + 1]));
  }
  return copy;
}

void TCustomMorArray::GetSlice(std::vector<Byte>& desc, std::vector<Byte>& buffer) {
  TGDS& gds = *GetGDS();
  // The client takes the buffer's size through this variable and may change it. The buffer must be
  // as large as the region in `desc` demands.
  auto length = static_cast<ISC_LONG>(buffer.size());
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(gds);
    result = gds.isc_array_get_slice(FStatusVector, &FDbHandle, &FTrHandle, &FArrayID,
                                     reinterpret_cast<const ISC_ARRAY_DESC*>(desc.data()), buffer.data(), &length);
  }
  Check(result);
}

// Sends the elements of the region in `desc`. The client gets a pointer to the id: with a zero id
// it creates a new array and stores the new id there, otherwise it changes the existing one. An
// uncached array therefore keeps its id from write to write.
void TCustomMorArray::PutSlice(std::vector<Byte>& desc, const Byte* data, Integer length) {
  // A cached array sends a new array on every write but the first.
  if (FCached && !FFirstWrite) FArrayID = ISC_QUAD{};
  TGDS& gds = *GetGDS();
  auto cell = static_cast<ISC_LONG>(length);
  ISC_STATUS result;
  {
    TGDS::TCallLock lock(gds);
    result = gds.isc_array_put_slice(FStatusVector, &FDbHandle, &FTrHandle, &FArrayID,
                                     reinterpret_cast<const ISC_ARRAY_DESC*>(desc.data()),
                                     const_cast<Byte*>(data), &cell);
  }
  Check(result);
  // Reached only when the call succeeded; if Check raises, a changed buffer remains marked as
  // modified.
  FModified = false;
  FFirstWrite = false;
}

void TCustomMorArray::ReadArray() {
  // Comes first because GetSlice takes the length of the request from the size of the buffer.
  AllocBuffer();
  std::vector<Byte> desc = RegionDesc(CachedBounds());
  GetSlice(desc, FArrayBuffer);
}

// Fetches a region and places its elements in the whole array's buffer. The data arrives in a
// separate block, so a failed fetch leaves the existing buffer alone.
void TCustomMorArray::ReadArraySlice(const TArrayBounds& bounds) {
  CheckBounds(bounds);
  std::vector<Byte> desc = RegionDesc(bounds);
  std::vector<Byte> slice(static_cast<std::size_t>(GetSliceSize(bounds)));
  GetSlice(desc, slice);
  // A fresh buffer holds zeros outside the region that was read.
  if (!FHasBuffer) AllocBuffer();
  const TArrayBounds region = CachedBounds();
  const auto size = static_cast<std::size_t>(GetItemSize());
  std::size_t at = 0;
  // `at` runs through the slice without gaps, while ItemOffset finds the scattered places in the
  // buffer. Both sides agree because the visit follows the row-major order of the slice.
  ForEachIndex(bounds, [&](const TArrayIndices& index) {
    std::memcpy(FArrayBuffer.data() + ItemOffset(index, region), slice.data() + at, size);
    at += size;
  });
}

void TCustomMorArray::ReadArrayItem(const TArrayIndices& indices) {
  TArrayBounds bounds;
  // A single element is a region whose low and high bounds coincide: (2, 3) becomes {2, 2, 3, 3}.
  for (const Integer i : indices) bounds.insert(bounds.end(), {i, i});
  ReadArraySlice(bounds);
}

void TCustomMorArray::PutArray(Integer offset, Integer length) {
  // Without a buffer there is nothing to send, and the call returns silently.
  if (!FHasBuffer) return;
  std::vector<Byte> desc = RegionDesc(CachedBounds());
  PutSlice(desc, FArrayBuffer.data() + offset, length);
}

void TCustomMorArray::WriteArray() { PutArray(0, GetCachedSize()); }

void TCustomMorArray::WriteArraySlice(const TArrayBounds& bounds) {
  if (!FHasBuffer) return;
  CheckBounds(bounds);
  // The slice's elements gathered in its own row-major order: only they travel.
  const TArrayBounds region = CachedBounds();
  const auto size = static_cast<std::size_t>(GetItemSize());
  std::vector<Byte> slice(static_cast<std::size_t>(GetSliceSize(bounds)));
  std::size_t at = 0;
  ForEachIndex(bounds, [&](const TArrayIndices& index) {
    std::memcpy(slice.data() + at, FArrayBuffer.data() + ItemOffset(index, region), size);
    at += size;
  });
  std::vector<Byte> desc = RegionDesc(bounds);
  PutSlice(desc, slice.data(), static_cast<Integer>(slice.size()));
}

void TCustomMorArray::ClearArray() {
  // A cached array is cleared in memory without a call to the server. An uncached one sends a
  // whole array of zero bytes and then drops its temporary buffer.
  if (FCached) {
    if (FHasBuffer) std::fill(FArrayBuffer.begin(), FArrayBuffer.end(), Byte{0});
    return;
  }
  AllocBuffer();
  WriteArray();
  FreeBuffer();
}

void TCustomMorArray::CreateTemporaryArray() {
  AllocBuffer();
  // The zero id makes the write create a new array instead of changing the one held so far.
  FArrayID = ISC_QUAD{};
  // Takes effect in the longer descriptor layout; the classic one ignores it.
  Desc().SetDescVersion(2);
  WriteArray();
  if (!FCached) FreeBuffer();
}

// Elements

Variant TCustomMorArray::ReadElement(const Byte* item) const {
  const TDescAccessor& d = Desc();
  switch (d.GetDataType()) {
    case blrArrayShort: return Marshal::ReadInt16(item);
    case blrArrayLong: return Marshal::ReadInt32(item);
    case blrArrayFloat: {
      float value;
      std::memcpy(&value, item, sizeof value);
      return static_cast<Double>(value);
    }
    case blrArraySqlDate:
    case blrArraySqlTime:
    case blrArrayTimeStamp: {
      Double value;
      if (d.GetDataType() == blrArraySqlDate) {
        MorDateToDateTime(item, &value);
      } else if (d.GetDataType() == blrArraySqlTime) {
        MorTimeToDateTime(item, &value);
      } else {
        MorTimeStampToDateTime(item, &value);
      }
      return VarFromDateTime(value);
    }
    case blrArrayText:
    case blrArrayText2:
    case blrArrayCString:
    case blrArrayCString2:
      // Takes the declared length in full, so the blank padding of a fixed text is part of the
      // value.
      return AnsiString(std::string_view(reinterpret_cast<const char*>(item), d.GetLength()));
    case blrArrayInt64: {
      const Int64 value = Marshal::ReadInt64(item);
      if (d.GetScale() == 0) return value;
      // The stored integer is divided by a power of ten: 1234 with scale 2 gives 12.34. The
      // absolute value makes the sign of the scale irrelevant.
      return static_cast<Double>(value) / std::pow(10.0, std::abs(d.GetScale()));
    }
    case blrArrayBool: return Marshal::ReadInt16(item) == 1;
    case blrArrayDouble: return Marshal::ReadDouble(item);
    case blrArrayVarying:
    case blrArrayVarying2: {
      const auto* text = reinterpret_cast<const char*>(item);
      const auto size = static_cast<std::size_t>(GetItemSize());
      // The text ends at the first zero byte, or at the end of the element when there is none.
      return AnsiString(std::string_view(text, static_cast<std::size_t>(std::find(text, text + size, '\0') - text)));
    }
    default: return Variant();
  }
}

// The counterpart of ReadElement: converts a variant to the descriptor's type and stores it at
// `item`, which must have room for GetItemSize bytes.
void TCustomMorArray::WriteElement(Byte* item, const Variant& value) const {
  const TDescAccessor& d = Desc();
  const Byte type = d.GetDataType();
  if (IsArrayTextType(type)) {
    if (VarIsNull(value) || VarToStr(value).empty()) return;
    const std::string bytes = ClientText(VarToStr(value));
    // At most the declared length in bytes is stored, cut at a whole character. For a varying text
    // the 2 extra bytes then stay zero, so ReadElement always finds an end.
    const std::size_t n = WholeUtf8Prefix(reinterpret_cast<const Byte*>(bytes.data()), bytes.size(), d.GetLength());
    if (n == 0) return;
    // CHAR is blank-padded: a zero byte would be a character of the value to the server.
    const bool fixed = type == blrArrayText || type == blrArrayText2;
    // The whole element is filled first and the text laid over it, so nothing of a longer earlier
    // value remains: ab in a fixed text of 4 is stored with two blanks behind it.
    std::memset(item, fixed ? ' ' : 0, static_cast<std::size_t>(GetItemSize()));
    std::memcpy(item, bytes.data(), n);
    return;
  }
  const auto refuse = [&] {
    RaiseError(Format(SArrayElementValue, {VarTypeAsText(VarType(value)), VarTypeAsText(d.GetItemInfo().VarType)}));
  };
  // Numbers, dates and booleans have no form for a missing value here, and an array cannot be one
  // element. A failed conversion below ends in the same message, which names the given and the
  // expected type.
  if (VarIsNull(value) || VarIsEmpty(value) || VarIsArray(value)) refuse();
  try {
    switch (type) {
      case blrArrayShort:
        Marshal::WriteInt16(item, static_cast<SmallInt>(VarAsType(value, varSmallint).AsInteger()));
        return;
      case blrArrayLong: Marshal::WriteInt32(item, VarAsType(value, varInteger).AsInteger()); return;
      case blrArrayFloat: {
        const auto single = static_cast<float>(VarAsType(value, varSingle).AsDouble());
        std::memcpy(item, &single, sizeof single);
        return;
      }
      case blrArraySqlDate: DateTimeToMorDate(VarAsType(value, varDate).AsDouble(), item); return;
      case blrArraySqlTime: DateTimeToMorTime(VarAsType(value, varDate).AsDouble(), item); return;
      case blrArrayTimeStamp: DateTimeToMorTimeStamp(VarAsType(value, varDate).AsDouble(), item); return;
      case blrArrayInt64:
        if (d.GetScale() == 0) {
          Marshal::WriteInt64(item, VarAsType(value, varInt64).AsInt64());
        } else {
          const Double scaled = VarAsType(value, varDouble).AsDouble() * std::pow(10.0, std::abs(d.GetScale()));
          // Rounds instead of truncating, because the product can fall just short: 1.15 * 100 is
          // 114.99999999999999 in a double and must be stored as 115.
          Marshal::WriteInt64(item, static_cast<Int64>(std::llround(scaled)));
        }
        return;
      case blrArrayBool: Marshal::WriteInt16(item, VarAsType(value, varBoolean).AsBoolean() ? 1 : 0); return;
      case blrArrayDouble: Marshal::WriteDouble(item, VarAsType(value, varDouble).AsDouble()); return;
      default: RaiseError(SDataTypeNotSupported);
    }
  } catch (const EVariantError&) {
    refuse();
  }
}

// With a cache the first access reads the whole array and later ones are served from memory.
// Without it, each call fetches a region of one element from the server.
Variant TCustomMorArray::GetItemValue(const TArrayIndices& indices) {
  if (FCached) {
    CheckCachedIndices(indices);
    if (!FHasBuffer) ReadArray();
    return ReadElement(FArrayBuffer.data() + GetItemOffset(indices));
  }
  CheckArrayIndices(indices);
  TArrayBounds bounds;
  for (const Integer i : indices) bounds.insert(bounds.end(), {i, i});
  std::vector<Byte> desc = RegionDesc(bounds);
  std::vector<Byte> item(static_cast<std::size_t>(GetItemSize()));
  GetSlice(desc, item);
  return ReadElement(item.data());
}

// With a cache the value goes into the buffer and is marked as modified; it reaches the server
// with a later write. Without it, the one element is sent at once.
void TCustomMorArray::SetItemValue(const TArrayIndices& indices, const Variant& value) {
  if (FCached) {
    CheckCachedIndices(indices);
    // The other elements of a fetched array stay what the server holds.
    if (!FHasBuffer) {
      if (GetArrayID() != 0) {
        ReadArray();
      } else {
        AllocBuffer();
      }
    }
    WriteElement(FArrayBuffer.data() + GetItemOffset(indices), value);
    FModified = true;
    return;
  }
  CheckArrayIndices(indices);
  TArrayBounds bounds;
  for (const Integer i : indices) bounds.insert(bounds.end(), {i, i});
  std::vector<Byte> desc = RegionDesc(bounds);
  std::vector<Byte> item(static_cast<std::size_t>(GetItemSize()));
  WriteElement(item.data(), value);
  PutSlice(desc, item.data(), static_cast<Integer>(item.size()));
}

// This typed getter and those below return an empty text or zero when the element type is a
// different one, so a caller cannot tell that case from a real zero. The setters ignore the value
// in the same case.
String TCustomMorArray::GetItemAsString(const TArrayIndices& indices) {
  return FInternalItemType == dtString ? VarToStr(GetItemValue(indices)) : String();
}

void TCustomMorArray::SetItemAsString(const TArrayIndices& indices, const String& value) {
  if (FInternalItemType == dtString) SetItemValue(indices, value);
}

String TCustomMorArray::GetItemAsWideString(const TArrayIndices& indices) {
  if (FInternalItemType == dtWideString) return VarToStr(GetItemValue(indices));
  return GetItemAsString(indices);
}

void TCustomMorArray::SetItemAsWideString(const TArrayIndices& indices, const String& value) {
  // Accepts both text types, as the matching getter falls back to the plain one.
  if (FInternalItemType == dtWideString || FInternalItemType == dtString) SetItemValue(indices, value);
}

Integer TCustomMorArray::GetItemAsInteger(const TArrayIndices& indices) {
  return FInternalItemType == dtInt32 ? GetItemValue(indices).AsInteger() : 0;
}

void TCustomMorArray::SetItemAsInteger(const TArrayIndices& indices, Integer value) {
  if (FInternalItemType == dtInt32) SetItemValue(indices, value);
}

SmallInt TCustomMorArray::GetItemAsSmallInt(const TArrayIndices& indices) {
  return FInternalItemType == dtInt16 ? static_cast<SmallInt>(GetItemValue(indices).AsInteger()) : SmallInt{0};
}

void TCustomMorArray::SetItemAsSmallInt(const TArrayIndices& indices, SmallInt value) {
  if (FInternalItemType == dtInt16) SetItemValue(indices, value);
}

Int64 TCustomMorArray::GetItemAsLargeInt(const TArrayIndices& indices) {
  return FInternalItemType == dtInt64 ? GetItemValue(indices).AsInt64() : 0;
}

void TCustomMorArray::SetItemAsLargeInt(const TArrayIndices& indices, Int64 value) {
  if (FInternalItemType == dtInt64) SetItemValue(indices, value);
}

Double TCustomMorArray::GetItemAsFloat(const TArrayIndices& indices) {
  // Also serves scaled numeric columns, whose elements the descriptor adjustment has turned into
  // doubles.
  return FInternalItemType == dtFloat ? GetItemValue(indices).AsDouble() : 0.0;
}

void TCustomMorArray::SetItemAsFloat(const TArrayIndices& indices, Double value) {
  if (FInternalItemType == dtFloat) SetItemValue(indices, value);
}

TDateTime TCustomMorArray::GetItemAsDateTime(const TArrayIndices& indices) {
  const bool isDate = FInternalItemType == dtDate || FInternalItemType == dtTime || FInternalItemType == dtDateTime;
  return isDate ? GetItemValue(indices).AsDouble() : 0.0;
}

void TCustomMorArray::SetItemAsDateTime(const TArrayIndices& indices, TDateTime value) {
  if (FInternalItemType == dtDate || FInternalItemType == dtTime || FInternalItemType == dtDateTime)
    SetItemValue(indices, VarFromDateTime(value));
}

// Variant arrays

Variant TCustomMorArray::BufToVarArray(const TArrayBounds& bounds, const std::vector<Byte>& buffer,
                                       const TArrayBounds& region) const {
  // The variant gets the bounds of the array, not bounds from 0. `bounds` says which elements to
  // take and `region` how the buffer is laid out, so `bounds` must lie within `region`.
  Variant result = VarArrayCreate(std::span<const Integer>(bounds), GetItemVarType());
  ForEachIndex(bounds, [&](const TArrayIndices& index) {
    const auto offset = static_cast<std::size_t>(ItemOffset(index, region));
    PL_ASSERT_MSG(offset + static_cast<std::size_t>(GetItemSize()) <= buffer.size(), "element within the buffer");
    VarArrayPut(result, ReadElement(buffer.data() + offset), std::span<const Integer>(index));
  });
  return result;
}

TArrayBounds TCustomMorArray::VariantBounds(const Variant& value) const {
  const Integer dims = VarArrayDimCount(value);
  if (dims != GetCachedDimensions()) RaiseError(SArrayDimensionError);
  TArrayBounds bounds;
  // Variant arrays count their dimensions from 1, the descriptor from 0.
  for (Integer d = 1; d <= dims; ++d) {
    bounds.push_back(VarArrayLowBound(value, d));
    bounds.push_back(VarArrayHighBound(value, d));
  }
  return bounds;
}

void TCustomMorArray::VarArrayToBuf(const Variant& value, const TArrayBounds& bounds, std::vector<Byte>& buffer,
                                    const TArrayBounds& region) const {
  const TArrayBounds own = VariantBounds(value);
  ForEachIndex(own, [&](const TArrayIndices& index) {
    TArrayIndices target(index.size());
    // Shifts the variant's index to the target's low bound, so the two may start at different
    // numbers. With a variant of 0 to 4 and a target of 1 to 5, index 3 lands at 1 + (3 - 0) = 4.
    for (std::size_t d = 0; d < index.size(); ++d) target[d] = bounds[2 * d] + (index[d] - own[2 * d]);
    const auto offset = static_cast<std::size_t>(ItemOffset(target, region));
    PL_ASSERT_MSG(offset + static_cast<std::size_t>(GetItemSize()) <= buffer.size(), "element within the buffer");
    WriteElement(buffer.data() + offset, VarArrayGet(value, std::span<const Integer>(index)));
  });
}

Variant TCustomMorArray::GetItems() {
  // Without a cache the values are read afresh on each call and the buffer is released at the end.
  if (!FCached || !FHasBuffer) ReadArray();
  const TArrayBounds bounds = CachedBounds();
  Variant result = BufToVarArray(bounds, FArrayBuffer, bounds);
  if (!FCached) FreeBuffer();
  return result;
}

Variant TCustomMorArray::GetItemsSlice(const TArrayBounds& bounds) {
  CheckBounds(bounds);
  if (FCached) {
    if (!FHasBuffer) ReadArray();
    // The cached buffer is laid out for the whole array, so its bounds are the region. In the
    // uncached path the buffer holds just the slice, and the slice's own bounds take that role.
    return BufToVarArray(bounds, FArrayBuffer, CachedBounds());
  }
  std::vector<Byte> desc = RegionDesc(bounds);
  std::vector<Byte> slice(static_cast<std::size_t>(GetSliceSize(bounds)));
  GetSlice(desc, slice);
  return BufToVarArray(bounds, slice, bounds);
}

void TCustomMorArray::SetItems(const Variant& value) {
  if (VarIsEmpty(value) || VarIsNull(value)) {
    ClearArray();
    return;
  }
  if (!VarIsArray(value)) RaiseError(SVarIsNotArray);
  const TArrayBounds own = VariantBounds(value);
  const TArrayBounds region = CachedBounds();
  // The extents must match in each dimension, but the low bounds may differ, since VarArrayToBuf
  // shifts the indices.
  for (std::size_t d = 0; d < own.size() / 2; ++d)
    if (ExtentOf(own, d) != ExtentOf(region, d)) RaiseError(SInvalidDimension);
  // A buffer in the cache can be reused because all its elements are written below.
  if (!FCached || !FHasBuffer) AllocBuffer();
  VarArrayToBuf(value, region, FArrayBuffer, region);
  if (FCached) {
    FModified = true;
    return;
  }
  WriteArray();
  FreeBuffer();
}

// The variant's own bounds say which part of the array it replaces. Unlike in SetItems they are
// not shifted, so a variant of 2 to 3 goes to elements 2 and 3.
void TCustomMorArray::SetItemsSlice(const Variant& value) {
  if (VarIsEmpty(value) || VarIsNull(value)) {
    ClearArray();
    return;
  }
  if (!VarIsArray(value)) RaiseError(SVarIsNotArray);
  const TArrayBounds bounds = VariantBounds(value);
  CheckBounds(bounds);
  if (FCached) {
    if (!FHasBuffer) {
      // The slice covers just part of the buffer, so the remaining elements must come from the
      // server if it has an array; otherwise they start as zeros.
      if (GetArrayID() != 0) {
        ReadArray();
      } else {
        AllocBuffer();
      }
    }
    VarArrayToBuf(value, bounds, FArrayBuffer, CachedBounds());
    FModified = true;
    return;
  }
  std::vector<Byte> slice(static_cast<std::size_t>(GetSliceSize(bounds)));
  VarArrayToBuf(value, bounds, slice, bounds);
  std::vector<Byte> desc = RegionDesc(bounds);
  PutSlice(desc, slice.data(), static_cast<Integer>(slice.size()));
}

// Text form

String TCustomMorArray::GetAsString() {
  const Variant items = GetItems();
  const TArrayBounds bounds = CachedBounds();
  const std::size_t dims = bounds.size() / 2;
  if (dims == 0) return String();
  TArrayIndices index(dims);
  // The elements of dimension `d` and below, under the indices before it.
  std::function<String(std::size_t)> level = [&](std::size_t d) -> String {
    String text = u"(";
    for (Integer i = bounds[2 * d]; i <= bounds[2 * d + 1]; ++i) {
      // Elements of the last dimension are separated by semicolons and the groups above them by
      // commas, so two rows of two read ((1; 2), (3; 4)).
      if (i > bounds[2 * d]) text += d + 1 == dims ? u"; " : u", ";
      index[d] = i;
      text += d + 1 == dims ? ElementText(VarArrayGet(items, std::span<const Integer>(index))) : level(d + 1);
    }
    return text + u")";
  };
  return level(0);
}

// Assigns the elements of the text in row-major order, starting at the low bounds. Each goes
// through SetItemValue, so an uncached array sends one slice per element. A text with fewer
// elements leaves the remaining ones unchanged.
void TCustomMorArray::SetAsString(const String& value) {
  const TArrayBounds bounds = CachedBounds();
  const std::size_t dims = bounds.size() / 2;
  TArrayIndices index(dims);
  for (std::size_t d = 0; d < dims; ++d) index[d] = bounds[2 * d];
  // Moves to the next index with the last dimension fastest, the order in which GetAsString
  // writes.
  const auto advance = [&] {
    std::size_t d = dims;
    while (d > 0 && index[d - 1] >= bounds[2 * (d - 1) + 1]) {
      index[d - 1] = bounds[2 * (d - 1)];
      --d;
    }
    if (d > 0) ++index[d - 1];
  };
  const bool dates = FInternalItemType == dtDate || FInternalItemType == dtTime || FInternalItemType == dtDateTime;
  String sign;  // a "-" or "+" standing apart, which belongs to the next element
  for (TArrayTextToken token; NextArrayTextToken(value, token, dates);) {
    Variant item;
    if (token.Quoted) {
      // Quoted text is accepted for texts, booleans and dates; a quoted number is refused.
      switch (FInternalItemType) {
        case dtString: item = token.Text; break;
        case dtBoolean: item = StrToBool(token.Text); break;
        case dtDate:
        case dtTime:
        case dtDateTime: item = VarFromDateTime(StrToDateTime(token.Text)); break;
        default: RaiseError(SArrayInvalidValue);
      }
    } else if (token.Text == u"-" || token.Text == u"+") {
      // Two signs in a row are an error. A single one is kept and joined with the next bare word,
      // so "- 5" is read as -5.
      if (!sign.empty()) RaiseError(SArrayInvalidValue);
      sign = token.Text;
      continue;
    } else {
      const String text = sign + token.Text;
      switch (FInternalItemType) {
        case dtInt32: item = StrToInt(text); break;
        case dtInt16: {
          const Integer n = StrToInt(text);
          // The range is checked before the cast, which would otherwise turn 40000 into -25536.
          if (n < -32768 || n > 32767) RaiseError(SArrayInvalidValue);
          item = static_cast<SmallInt>(n);
          break;
        }
        case dtInt64: item = StrToInt64(text); break;
        case dtFloat: item = static_cast<Double>(StrToFloat(text)); break;
        case dtDate:
        case dtTime:
        case dtDateTime: item = VarFromDateTime(StrToDateTime(text)); break;
        case dtBoolean: item = StrToBool(text); break;
        default: RaiseError(SArrayInvalidValue);
      }
    }
    sign.clear();
    SetItemValue(index, item);
    advance();
  }
  // A sign at the end has no element to belong to.
  if (!sign.empty()) RaiseError(SArrayInvalidValue);
}

// Attributes of the record store

void TCustomMorArray::GetAttributeValue(const String& name, Pointer& attrBuf, Word& attrLen, bool& isBlank,
                                        bool& nativeBuffer) {
  // For a null array the method returns at once with no buffer and the flags set here.
  isBlank = GetIsNull();
  attrBuf = nullptr;
  nativeBuffer = true;
  if (isBlank) return;
  const TArrayIndices indices = AttributeIndices(name);
  CheckCachedIndices(indices);
  // A buffer with changes of its own is what the array holds now.
  const bool keep = FCached || FModified;
  // Without a cache and without local changes the values are read again, even if a buffer exists,
  // so the result reflects the server.
  if (!FHasBuffer || !keep) ReadArray();
  TObjectType* level = GetObjectType();
  // Goes down one type level for each index after the first: for [2][5] the loop runs once and
  // ends at the type whose attribute is the element.
  for (std::size_t i = 0; i + 1 < indices.size(); ++i) {
    PL_ASSERT_MSG(level != nullptr && level->GetAttributeCount() > 0, "a type level per index of the attribute");
    level = level->GetAttributes(0)->GetObjectType();
  }
  PL_ASSERT_MSG(level != nullptr && level->GetAttributeCount() > 0, "a type level per index of the attribute");
  const Integer size = level->GetAttributes(0)->GetSize();
  const TDescAccessor& d = Desc();
  // The descriptor's length and the attribute's size can differ, for instance 10 and 11 for a
  // text. Copying the smaller number keeps within both, and the rest of the block stays zero.
  const auto length = static_cast<std::size_t>(std::min<Integer>(d.GetLength(), size));
  // The block is separate from the array's buffer, so the result survives FreeBuffer below. It
  // passes to the caller, and `nativeBuffer` set to false marks it as such.
  auto* block = static_cast<Byte*>(Marshal::AllocHGlobal(size));
  std::memset(block, 0, static_cast<std::size_t>(size));
  std::memcpy(block, FArrayBuffer.data() + GetItemOffset(indices), length);
  attrLen = static_cast<Word>(size);
  if (IsArrayTextType(d.GetDataType())) {
    if (length < static_cast<std::size_t>(size)) block[length] = 0;
    // The length of a text does not count the closing zero.
    attrLen = static_cast<Word>(length);
  }
  // The buffer was read for this call alone, so it goes again once the element is copied.
  if (!keep) FreeBuffer();
  attrBuf = block;
  nativeBuffer = false;
}

// Copies raw bytes into the element without conversion, so `value` must already have the element's
// binary form. The change stays in the buffer until the array is written.
void TCustomMorArray::SetAttributeValue(const String& name, Pointer value, Word length) {
  const TArrayIndices indices = AttributeIndices(name);
  CheckCachedIndices(indices);
  // The other elements keep their values: an array on the server is read first.
  if (!FHasBuffer) {
    if (GetArrayID() != 0)
      ReadArray();
    else
      AllocBuffer();
  }
  // A value of fixed size comes without a length: the element takes its whole size.
  const Integer size = Desc().GetLength();
  const auto n = static_cast<std::size_t>(IsArrayTextType(Desc().GetDataType()) ? std::min<Integer>(size, length) : size);
  std::memcpy(FArrayBuffer.data() + GetItemOffset(indices), value, n);
  // Makes GetAttributeValue keep this buffer instead of reading over it, even when the array is
  // not cached.
  FModified = true;
}
