/*
 * An assignment no class handles passes from the destination's Assign to the source's AssignTo and
 * back to the destination's AssignError, which throws.
 */
#include "PlPersistent.h"

#include "PlExceptions.h"

void TPersistent::Assign(TPersistent* source) {
  // AssignError never returns, so a null source is not dereferenced below.
  if (!source) AssignError(nullptr);
  source->AssignTo(this);
}

// Called on dest so that the message names this object as the source and dest as the target.
void TPersistent::AssignTo(TPersistent* dest) { dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* source) {
  const String sourceName = source ? source->ClassName() : String(u"nil");
  throw EConvertError(u"Cannot assign a " + sourceName + u" to a " + ClassName());
}

String TPersistent::GetNamePath() { return ClassName(); }

void TPersistent::DefineProperties(TFiler*) {}
