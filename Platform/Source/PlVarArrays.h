// Variant arrays: one or more dimensions with arbitrary bounds, elements of one variant type.
//
// An array variant has the type varArray | element type (a byte array is 0x2011). Its elements
// are stored as the framework's safe arrays store them: scalars packed in their own width
// (Boolean as a 16-bit -1/0, Currency as its 64-bit integer, Date as a double), varOleStr as
// String objects and varVariant as Variant objects, in row-major order (the last index varies
// fastest). The element types are those of safe arrays: the numeric types, varDate, varOleStr,
// varBoolean and varVariant (not varError, varString or varUString).
//
// An array variant owns its elements and copies them when it is copied. A by-reference array
// (varByRef | varArray | element type, made by VarArrayCreateRef) describes storage that its
// caller owns and keeps alive; copies of it refer to the same storage.
//
// Bounds are given as pairs (low, high) per dimension, indices as one value per dimension.
// An index outside the bounds, or a wrong number of indices, raises EVariantBadIndexError
// "Variant or safe array index out of bounds".
#pragma once

#include <initializer_list>
#include <span>
#include <vector>

#include "PlVariant.h"

struct TVarArrayBound {
  Integer ElementCount;
  Integer LowBound;
};

class TVarArray {
public:
  // Storage of its own, zero-filled (Empty elements for varVariant, empty texts for varOleStr).
  TVarArray(TVarType elementType, std::vector<TVarArrayBound> bounds);
  // Over the caller's storage of ElementCount() elements laid out as described above.
  TVarArray(TVarType elementType, std::vector<TVarArrayBound> bounds, Pointer data);
  TVarArray(const TVarArray& other);
  TVarArray& operator=(const TVarArray&) = delete;
  ~TVarArray();

  TVarType ElementType() const { return FElementType; }
  Integer DimCount() const { return static_cast<Integer>(FBounds.size()); }
  // Dimension `dim` counted from 0.
  const TVarArrayBound& Bound(Integer dim) const { return FBounds[static_cast<std::size_t>(dim)]; }
  Integer ElementCount() const { return FCount; }
  Integer ElementSize() const { return FElementSize; }
  bool OwnsData() const { return FOwnsData; }
  Pointer Data() const { return FData; }

  Integer LockCount() const { return FLockCount; }
  void Lock() { ++FLockCount; }
  void Unlock();

  // The number of the element at `indices` in storage order.
  Integer ElementNumber(std::span<const Integer> indices) const;
  Variant Get(Integer element) const;
  // Stores `value` converted into the element type.
  void Put(Integer element, const Variant& value);

private:
  void PointAtOwnStorage();

  TVarType FElementType;
  Integer FElementSize;
  std::vector<TVarArrayBound> FBounds;
  Integer FCount = 0;
  Integer FLockCount = 0;
  bool FOwnsData;
  // Own storage: one of these holds the elements, by element type.
  std::vector<Byte> FScalars;
  std::vector<String> FStrings;
  std::vector<Variant> FVariants;
  Pointer FData = nullptr;
};

// A new array; EVariantArrayCreateError "Error creating variant or safe array" for bounds that
// do not come in pairs, more than 64 dimensions, a high bound below low - 1 or more than
// 2^31 - 1 bytes (an empty dimension leaves no elements, whatever the others);
// EVariantBadVarTypeError "Invalid variant type" for an element type arrays cannot hold.
Variant VarArrayCreate(std::span<const Integer> bounds, TVarType varType);
Variant VarArrayCreate(std::initializer_list<Integer> bounds, TVarType varType);
// A by-reference array over `data` (the caller's storage, see above); nullptr is storage only
// for an array without elements, otherwise EVariantArrayCreateError.
Variant VarArrayCreateRef(std::span<const Integer> bounds, TVarType varType, Pointer data);
Variant VarArrayCreateRef(std::initializer_list<Integer> bounds, TVarType varType, Pointer data);
// A one-dimensional array of variants with bounds 0 .. count - 1.
Variant VarArrayOf(std::span<const Variant> values);
Variant VarArrayOf(std::initializer_list<Variant> values);

// 0 for a variant that is no array.
Integer VarArrayDimCount(const Variant& a);
// Dimensions count from 1. A variant that is no array raises EVariantInvalidArgError, a
// dimension outside 1..DimCount EVariantBadIndexError.
Integer VarArrayLowBound(const Variant& a, Integer dim);
Integer VarArrayHighBound(const Variant& a, Integer dim);

// The element storage, valid while the array lives. A locked array cannot be cleared or
// replaced (EVariantArrayLockedError "Variant or safe array is locked"); unlocking one that is
// not locked raises EVariantInvalidOpError.
Pointer VarArrayLock(const Variant& a);
void VarArrayUnlock(const Variant& a);

Variant VarArrayGet(const Variant& a, std::span<const Integer> indices);
Variant VarArrayGet(const Variant& a, std::initializer_list<Integer> indices);
void VarArrayPut(Variant& a, const Variant& value, std::span<const Integer> indices);
void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<Integer> indices);
