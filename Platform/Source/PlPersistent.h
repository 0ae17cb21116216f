// Objects that can copy their settings from one another.
#pragma once

#include "PlObject.h"

class TFiler;

class TPersistent : public TObject {
  PL_CLASS(TPersistent, TObject)
public:
  // Copies the settings of `source`. Unless overridden, asks the source to assign itself to this
  // object (AssignTo); a source that cannot raises the assignment error.
  virtual void Assign(TPersistent* source);
  // The object that owns this one for name paths; nullptr unless overridden.
  virtual TPersistent* GetOwner() { return nullptr; }
  virtual String GetNamePath();

protected:
  friend class TReader;
  friend class TWriter;

  virtual void AssignTo(TPersistent* dest);
  // Defines the properties the class streams itself besides its published ones
  // (TFiler::DefineProperty, PlFilers.h); the base defines none.
  virtual void DefineProperties(TFiler* filer);
  // Raises EConvertError "Cannot assign a <source class or nil> to a <this class>".
  [[noreturn]] void AssignError(TPersistent* source);
};
