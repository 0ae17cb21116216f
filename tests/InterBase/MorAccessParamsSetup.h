// The core's SQL component with the edition's parameter list, as the edition's SQL component
// holds it, for tests of the parameters through the server.
#pragma once

#include "MorAccess.h"

class TMorParamsSQL : public TCustomKySQL {
public:
  explicit TMorParamsSQL(TComponent* owner) : TCustomKySQL(owner) {
    // The base constructor made a list of its own class, still empty.
    delete FParams;
    FParams = new TMorParams(this);
  }
  TMorParams* GetMorParams() const { return static_cast<TMorParams*>(FParams); }
  TMorParam* Param(const String& name) const { return GetMorParams()->ParamByName(name); }
};
