/*
 * Gives server listers their neutral defaults: property calls fail, a value read is cleared, a
 * list comes back empty.
 */
#include "NxServerEnumerator.h"

#include "NxAccess.h"
#include "PlStringList.h"

bool TNxServerEnumerator::SetProp(Integer prop, const Variant&) { return NX_UNKNOWN_PROP(prop); }

bool TNxServerEnumerator::GetProp(Integer prop, Variant& value) {
  value.Clear();
  return NX_UNKNOWN_PROP(prop);
}

void TNxServerEnumerator::GetServerList(TStrings* list) { list->Clear(); }
