/*
 * Builds variant arrays and reads and writes their elements. The VarArray functions take the
 * TVarArray out of a Variant through ArrayOf, turn a list of indices into one flat element number,
 * and let Get or Put convert between the stored form and a Variant. Elements live either in one of
 * the array's own vectors or in memory the caller supplies, and FData points at whichever it is.
 * Bounds have to pass BoundsOf before an array is constructed, since the later arithmetic relies
 * on its limits.
 */
#include "PlVarArrays.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr Integer kMaxDimensions = 64;

// Bytes of one element; 0 for types that arrays cannot hold.
Integer ElementSizeOf(TVarType t) {
  switch (t) {
    case varShortInt:
    case varByte: return 1;
    case varSmallint:
    case varWord:
    case varBoolean: return 2;
    case varInteger:
    case varSingle:
    case varLongWord: return 4;
    case varDouble:
    case varCurrency:
    case varDate:
    case varInt64:
    case varUInt64: return 8;
    case varOleStr: return static_cast<Integer>(sizeof(String));
    case varVariant: return static_cast<Integer>(sizeof(Variant));
    default: return 0;
  }
}

[[noreturn]] void RaiseCreateError() { throw EVariantArrayCreateError(u"Error creating variant or safe array"); }
[[noreturn]] void RaiseBadIndex() { throw EVariantBadIndexError(u"Variant or safe array index out of bounds"); }

// Returns the type it was given, so that a constructor can reject a bad one inside its initialiser
// list.
TVarType CheckedElementType(TVarType varType) {
  if (ElementSizeOf(varType) == 0) throw EVariantBadVarTypeError(u"Invalid variant type");
  return varType;
}

// Turns low, high pairs into element counts: {1, 3} gives 3 elements from 1, and {0, -1} gives an
// empty dimension. A high bound further below the low one raises. The element type must already be
// checked, because its size is a divisor here.
std::vector<TVarArrayBound> BoundsOf(std::span<const Integer> pairs, TVarType elementType) {
  if (pairs.empty() || pairs.size() % 2 != 0 || pairs.size() / 2 > kMaxDimensions) RaiseCreateError();
  std::vector<TVarArrayBound> bounds;
  bool empty = false;
  for (std::size_t i = 0; i < pairs.size(); i += 2) {
    // Widened to Int64 first, as the distance between two Integer bounds can exceed an Integer.
    const Int64 n = Int64{pairs[i + 1]} - pairs[i] + 1;
    if (n < 0 || n > std::numeric_limits<Integer>::max()) RaiseCreateError();
    empty = empty || n == 0;
    bounds.push_back({static_cast<Integer>(n), pairs[i]});
  }
  // An empty dimension leaves no elements, wherever it stands.
  Int64 count = 1;
  for (std::size_t d = 0; d < bounds.size() && !empty; ++d) {
    count *= bounds[d].ElementCount;  // both factors below 2^31
    // Keeps the total size in bytes within an Integer: two dimensions of 65536 bytes make 2^32
    // elements and raise.
    if (count > std::numeric_limits<Integer>::max() / ElementSizeOf(elementType)) RaiseCreateError();
  }
  return bounds;
}

// The number of elements of bounds that BoundsOf accepted.
Integer CountOf(const std::vector<TVarArrayBound>& bounds) {
  // Zero is looked for before multiplying because BoundsOf skips the size limit when a dimension
  // is empty, so 65536 x 65536 x 0 would overflow on the way to 0.
  if (std::ranges::any_of(bounds, [](const TVarArrayBound& b) { return b.ElementCount == 0; })) return 0;
  Integer count = 1;
  for (const TVarArrayBound& b : bounds) count *= b.ElementCount;
  return count;
}

TVarArray& ArrayOf(const Variant& a) {
  TVarArray* array = a.ArrayData();
  if (!array) throw EVariantInvalidArgError(u"Invalid argument");
  return *array;
}

// Copying the bytes puts no alignment demand on the address, which may lie in the caller's memory.
template <class T> T Load(const Byte* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T> void Store(Byte* p, T v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

// An array that owns its elements. Just one of the three vectors is sized, chosen by element type,
// so strings and variants are real objects and the other types are plain bytes.
TVarArray::TVarArray(TVarType elementType, std::vector<TVarArrayBound> bounds)
    : FElementType(CheckedElementType(elementType)),
      FElementSize(ElementSizeOf(elementType)),
      FBounds(std::move(bounds)),
      FOwnsData(true) {
  FCount = CountOf(FBounds);
  const auto n = static_cast<std::size_t>(FCount);
  if (FElementType == varOleStr) {
    FStrings.resize(n);
  } else if (FElementType == varVariant) {
    FVariants.resize(n);
  } else {
    FScalars.resize(n * static_cast<std::size_t>(FElementSize));
  }
  // Comes after the resize, which can move a vector's buffer.
  PointAtOwnStorage();
}

// An array over the caller's memory, which must outlive it and hold CountOf(bounds) elements; for
// varOleStr and varVariant these must be constructed String and Variant objects.
TVarArray::TVarArray(TVarType elementType, std::vector<TVarArrayBound> bounds, Pointer data)
    : FElementType(CheckedElementType(elementType)),
      FElementSize(ElementSizeOf(elementType)),
      FBounds(std::move(bounds)),
      FOwnsData(false),
      FData(data) {
  FCount = CountOf(FBounds);
}

TVarArray::TVarArray(const TVarArray& other)
    : FElementType(other.FElementType),
      FElementSize(other.FElementSize),
      FBounds(other.FBounds),
      FCount(other.FCount),
      FOwnsData(other.FOwnsData),
      FScalars(other.FScalars),
      FStrings(other.FStrings),
      FVariants(other.FVariants),
      FData(other.FData) {
  // The copied FData still points into the other array's vectors, so an owning copy must be
  // redirected to its own. A copy that does not own its data goes on sharing the caller's memory.
  if (FOwnsData) PointAtOwnStorage();
}

TVarArray::~TVarArray() = default;

void TVarArray::PointAtOwnStorage() {
  if (FElementType == varOleStr) {
    FData = FStrings.data();
  } else if (FElementType == varVariant) {
    FData = FVariants.data();
  } else {
    FData = FScalars.data();
  }
}

void TVarArray::Unlock() {
  // An unlock with no lock outstanding goes to VarInvalidOp instead of taking the count below
  // zero.
  if (FLockCount == 0) VarInvalidOp();
  --FLockCount;
}

// Numbers the elements with the last index running fastest. With bounds 1..2 and 0..2, the indices
// {2, 1} become offsets 1 and 1, giving 1 * 3 + 1 = 4. The number of indices must equal the number
// of dimensions.
Integer TVarArray::ElementNumber(std::span<const Integer> indices) const {
  if (indices.size() != FBounds.size()) RaiseBadIndex();
  Integer number = 0;
  for (std::size_t d = 0; d < FBounds.size(); ++d) {
    const Int64 i = Int64{indices[d]} - FBounds[d].LowBound;
    if (i < 0 || i >= FBounds[d].ElementCount) RaiseBadIndex();
    number = number * FBounds[d].ElementCount + static_cast<Integer>(i);
  }
  return number;
}

Variant TVarArray::Get(Integer element) const {
  if (element < 0 || element >= FCount) RaiseBadIndex();
  if (FElementType == varVariant) return static_cast<const Variant*>(FData)[element];
  if (FElementType == varOleStr) return VarAsType(Variant(static_cast<const String*>(FData)[element]), varOleStr);
  const Byte* p = static_cast<const Byte*>(FData) + static_cast<std::size_t>(element) * FElementSize;
  switch (FElementType) {
    case varSmallint: return Variant(Load<SmallInt>(p));
    case varInteger: return Variant(Load<Integer>(p));
    case varSingle: return Variant(Load<Single>(p));
    case varDouble: return Variant(Load<Double>(p));
    case varCurrency: return Variant(Currency::FromRaw(Load<Int64>(p)));
    case varDate: return VarFromDateTime(Load<Double>(p));
    // Booleans take 16 bits; Put stores true as -1, but any non-zero value reads as true.
    case varBoolean: return Variant(Load<SmallInt>(p) != 0);
    case varShortInt: return Variant(Load<ShortInt>(p));
    case varByte: return Variant(Load<Byte>(p));
    case varWord: return Variant(Load<Word>(p));
    case varLongWord: return Variant(Load<LongWord>(p));
    case varInt64: return Variant(Load<Int64>(p));
    // Only varUInt64 gets here, as the constructors refuse types without an element size.
    default: return Variant(Load<UInt64>(p));
  }
}

// Converts the value to the element type before storing, so a conversion that throws leaves a
// scalar element as it was.
void TVarArray::Put(Integer element, const Variant& value) {
  if (element < 0 || element >= FCount) RaiseBadIndex();
  if (FElementType == varVariant) {
    static_cast<Variant*>(FData)[element] = value;
    return;
  }
  if (FElementType == varOleStr) {
    static_cast<String*>(FData)[element] = value.AsString();
    return;
  }
  Byte* p = static_cast<Byte*>(FData) + static_cast<std::size_t>(element) * FElementSize;
  switch (FElementType) {
    case varSmallint: Store(p, value.AsSmallInt()); break;
    case varInteger: Store(p, value.AsInteger()); break;
    case varSingle: Store(p, value.AsSingle()); break;
    case varDouble: Store(p, value.AsDouble()); break;
    case varCurrency: Store(p, value.AsCurrency().Raw()); break;
    case varDate: Store(p, value.AsDateTime()); break;
    case varBoolean: Store(p, static_cast<SmallInt>(value.AsBoolean() ? -1 : 0)); break;
    case varShortInt: Store(p, value.AsShortInt()); break;
    case varByte: Store(p, value.AsByte()); break;
    case varWord: Store(p, value.AsWord()); break;
    case varLongWord: Store(p, value.AsLongWord()); break;
    case varInt64: Store(p, value.AsInt64()); break;
    default: Store(p, value.AsUInt64()); break;
  }
}

Variant VarArrayCreate(std::span<const Integer> bounds, TVarType varType) {
  // Must come before BoundsOf, which would otherwise divide by an element size of 0.
  CheckedElementType(varType);
  auto* array = new TVarArray(varType, BoundsOf(bounds, varType));
  return Variant::FromArray(varArray | varType, array);
}

Variant VarArrayCreate(std::initializer_list<Integer> bounds, TVarType varType) {
  return VarArrayCreate(std::span<const Integer>(bounds.begin(), bounds.size()), varType);
}

Variant VarArrayCreateRef(std::span<const Integer> bounds, TVarType varType, Pointer data) {
  CheckedElementType(varType);
  std::vector<TVarArrayBound> checked = BoundsOf(bounds, varType);
  // A null pointer is accepted only for an array without elements. The count is taken here, before
  // the bounds are moved away.
  if (!data && CountOf(checked) > 0) RaiseCreateError();
  auto* array = new TVarArray(varType, std::move(checked), data);
  return Variant::FromArray(varByRef | varArray | varType, array);
}

Variant VarArrayCreateRef(std::initializer_list<Integer> bounds, TVarType varType, Pointer data) {
  return VarArrayCreateRef(std::span<const Integer>(bounds.begin(), bounds.size()), varType, data);
}

Variant VarArrayOf(std::span<const Variant> values) {
  // An empty list gives the bounds {0, -1}, hence an array of no elements.
  Variant a = VarArrayCreate({0, static_cast<Integer>(values.size()) - 1}, varVariant);
  auto* items = static_cast<Variant*>(ArrayOf(a).Data());
  for (std::size_t i = 0; i < values.size(); ++i) items[i] = values[i];
  return a;
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
  return VarArrayOf(std::span<const Variant>(values.begin(), values.size()));
}

// Answers 0 for a variant that holds no array, where the bound functions raise.
Integer VarArrayDimCount(const Variant& a) {
  const TVarArray* array = a.ArrayData();
  return array ? array->DimCount() : 0;
}

// Dimensions are counted from 1 here but from 0 inside TVarArray.
Integer VarArrayLowBound(const Variant& a, Integer dim) {
  const TVarArray& array = ArrayOf(a);
  if (dim < 1 || dim > array.DimCount()) RaiseBadIndex();
  return array.Bound(dim - 1).LowBound;
}

Integer VarArrayHighBound(const Variant& a, Integer dim) {
  const TVarArray& array = ArrayOf(a);
  if (dim < 1 || dim > array.DimCount()) RaiseBadIndex();
  const TVarArrayBound& b = array.Bound(dim - 1);
  // For an empty dimension this is one below the low bound: low 0 and count 0 give -1.
  return b.LowBound + b.ElementCount - 1;
}

// Gives direct access to the elements, in the order ElementNumber counts them and without bounds
// checks. Pair each call with VarArrayUnlock.
Pointer VarArrayLock(const Variant& a) {
  TVarArray& array = ArrayOf(a);
  array.Lock();
  return array.Data();
}

void VarArrayUnlock(const Variant& a) { ArrayOf(a).Unlock(); }

Variant VarArrayGet(const Variant& a, std::span<const Integer> indices) {
  const TVarArray& array = ArrayOf(a);
  return array.Get(array.ElementNumber(indices));
}

Variant VarArrayGet(const Variant& a, std::initializer_list<Integer> indices) {
  return VarArrayGet(a, std::span<const Integer>(indices.begin(), indices.size()));
}

void VarArrayPut(Variant& a, const Variant& value, std::span<const Integer> indices) {
  TVarArray& array = ArrayOf(a);
  // The indices are checked first, so a bad one raises before the value is converted.
  array.Put(array.ElementNumber(indices), value);
}

void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<Integer> indices) {
  VarArrayPut(a, value, std::span<const Integer>(indices.begin(), indices.size()));
}
