// Run-time type information of enumerations, as far as the system asks for it: an
// enumeration's name and the names of its values in ordinal order.
//
//   constexpr const char16_t* kColorNames[] = {u"clRed", u"clGreen"};
//   constexpr TTypeInfo ColorTypeInfo{u"TColor", kColorNames};
#pragma once

#include <span>

#include "PlString.h"

struct TTypeInfo {
  const char16_t* Name;
  std::span<const char16_t* const> EnumNames;
};

using PTypeInfo = const TTypeInfo*;

// The name of the value with the ordinal; empty for an ordinal outside the enumeration.
String GetEnumName(PTypeInfo typeInfo, Integer value);
// The ordinal of the value with the name, ASCII letters compared without regard to case; -1
// when no value has that name.
Integer GetEnumValue(PTypeInfo typeInfo, const String& name);
