#include "PlTypInfo.h"

#include "PlStrUtils.h"

String GetEnumName(PTypeInfo typeInfo, Integer value) {
  if (value < 0 || static_cast<std::size_t>(value) >= typeInfo->EnumNames.size()) return String();
  return String(typeInfo->EnumNames[static_cast<std::size_t>(value)]);
}

Integer GetEnumValue(PTypeInfo typeInfo, const String& name) {
  for (std::size_t i = 0; i < typeInfo->EnumNames.size(); ++i) {
    if (SameText(String(typeInfo->EnumNames[i]), name)) return static_cast<Integer>(i);
  }
  return -1;
}
