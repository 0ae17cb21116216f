// The base of the server lists that connect dialogs show; an edition derives its own.
#pragma once

#include "PlObject.h"
#include "PlVariant.h"

class TStrings;

class TNxServerEnumerator : public TObject {
  PL_CLASS(TNxServerEnumerator, TObject)
  PL_CONSTRUCTOR(TNxServerEnumerator)
public:
  TNxServerEnumerator() = default;

  // The base knows no property id: each call fails an assertion with the id as its message.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);
  // Fills the list with server names; the base only empties it.
  virtual void GetServerList(TStrings* list);
};
