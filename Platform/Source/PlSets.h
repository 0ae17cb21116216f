// Pascal sets over enumerations with fixed ordinals.
//
// Enumerations keep the framework's style: unscoped, prefixed names, an explicit underlying type
// and ordinals from 0 in declaration order (`enum TSeekOrigin : Byte { soBeginning, ... }`).
// `TSet<E, Max>` holds any subset of the ordinals 0..Max of E.
#pragma once

#include <bitset>
#include <cstddef>
#include <initializer_list>

template <class E, E Max> class TSet {
  static constexpr std::size_t kBits = static_cast<std::size_t>(Max) + 1;

public:
  constexpr TSet() = default;
  TSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }

  bool Contains(E e) const { return FBits.test(static_cast<std::size_t>(e)); }
  TSet& Include(E e) {
    FBits.set(static_cast<std::size_t>(e));
    return *this;
  }
  TSet& Exclude(E e) {
    FBits.reset(static_cast<std::size_t>(e));
    return *this;
  }
  bool IsEmpty() const { return FBits.none(); }
  std::size_t Count() const { return FBits.count(); }
  // Whether every member of this set is in `other`.
  bool IsSubsetOf(const TSet& other) const { return (FBits & ~other.FBits).none(); }

  friend TSet operator+(TSet a, const TSet& b) { return a.FBits |= b.FBits, a; }
  friend TSet operator-(TSet a, const TSet& b) { return a.FBits &= ~b.FBits, a; }
  friend TSet operator*(TSet a, const TSet& b) { return a.FBits &= b.FBits, a; }
  TSet& operator+=(const TSet& b) { return FBits |= b.FBits, *this; }
  TSet& operator-=(const TSet& b) { return FBits &= ~b.FBits, *this; }
  friend bool operator==(const TSet& a, const TSet& b) = default;

private:
  std::bitset<kBits> FBits;
};
