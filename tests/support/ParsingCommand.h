// TParsingCommand: the edition's command with only its text handling, for tests and fuzz
// targets that parse statement texts without a server. Whether the server is Firebird is the
// caller's choice.
#pragma once

#include "MorClasses.h"

class TParsingCommand : public TGDSCommand {
  PL_CLASS(TParsingCommand, TGDSCommand)
public:
  const TNxCommandClass& GetCommandClass() const override {
    static const TNxCommandClassOf<TParsingCommand, TGDSCommandClass> instance;
    return instance;
  }
  bool GetPrepared() override { return false; }
  void Execute() override {}
  TCursorState GetCursorState() override { return csInactive; }
  void SetCursorState(TCursorState) override {}
  void CreateProcCall(const String&, bool, bool) override {}
  bool GetIsFBConnection() override { return Firebird; }

  bool Firebird = true;
};
