// The edition's replacers: the shared options and the three replacement tables (BDE including
// InfoPower's BDE datasets, IBX, FibPlus) with their uses texts, made at the unit's start-up and
// freed at its shut-down. The index of a replacer is the wizard's choice of component set.
//
// The unit registers the edition's classes that the tables name, so that the property rules
// find their published properties; a class the edition does not have stays unregistered, and
// the rules then keep every property of its objects that no rule covers.
#pragma once

#include "Replacer.h"

enum TMorReplacerIndex : Byte { riBDE, riIBX, riFibPlus };
inline constexpr Integer kMorReplacerCount = 3;

// The replacers' declaration hook: a declared BDE database ("X: TDatabase;") gains a transaction
// field after the connection it becomes.
class TMorComponentReplacer : public TComponentReplacer {
  PL_CLASS(TMorComponentReplacer, TComponentReplacer)
public:
  using TComponentReplacer::TComponentReplacer;

  String ReplaceDeclaration(const String& oldName, const String& newName) override;
};

// Valid between the unit's start-up and shut-down.
TReplaceOptions* MorReplaceOptions();
TComponentReplacer* MorReplacer(Integer index);

void MorReplacerInitialization();
void MorReplacerFinalization();
