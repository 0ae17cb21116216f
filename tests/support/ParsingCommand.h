// TParsingCommand: the edition's command with the server's kind chosen by the caller, for tests
// and fuzz targets that parse statement texts without a server.
#pragma once

#include "MorClasses.h"

class TParsingCommand : public TGDSCommand {
  PL_CLASS(TParsingCommand, TGDSCommand)
public:
  bool GetIsFBConnection() override { return Firebird; }

  bool Firebird = true;
};
