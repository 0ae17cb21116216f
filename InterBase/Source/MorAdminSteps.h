// Steps shared by the source files of MorAdmin; nothing outside the unit includes this.
#pragma once

#include "MorAdmin.h"

namespace mor_admin {

// The OR of the option values of a set: ordinal i gives values[i] (0: no bit).
template <class E, E Max, std::size_t N> Integer OptionBits(const TSet<E, Max>& options, const Integer (&values)[N]) {
  static_assert(N <= static_cast<std::size_t>(Max) + 1);
  Integer bits = 0;
  for (std::size_t i = 0; i < N; ++i)
    if (options.Contains(static_cast<E>(i))) bits |= values[i];
  return bits;
}

}  // namespace mor_admin
