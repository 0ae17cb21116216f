// The base of the metadata readers of the core's tests: its record set is the scripted engine's,
// and the kinds a test does not serve answer nothing.
#pragma once

#include "NxMetaData.h"
#include "ScriptedEngine.h"

class TScriptedMetaData : public TNxMetaData {
  PL_CLASS(TScriptedMetaData, TNxMetaData)
public:
  TNxRecordSet* CreateRecordSet() override { return new TScriptedRecordSet; }
  TData* GetTables(TStrings*) override { return nullptr; }
  TData* GetColumns(TStrings*) override { return nullptr; }
  TData* GetProcedures(TStrings*) override { return nullptr; }
  TData* GetProcedureParameters(TStrings*) override { return nullptr; }
  TData* GetIndexes(TStrings*) override { return nullptr; }
  TData* GetIndexColumns(TStrings*) override { return nullptr; }
  TData* GetConstraints(TStrings*) override { return nullptr; }
};
