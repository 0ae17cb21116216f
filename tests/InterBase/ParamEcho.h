// A value sent as parameter V of SELECT CAST(:V AS type) FROM RDB$DATABASE and read back as the
// output parameter R of the fetched row.
#pragma once

#include <gtest/gtest.h>

#include "MorClasses.h"

// Adds R, typed as V was described (the server does not describe a SELECT's columns into
// parameters), and stops describing: prepared again for each value, both keep these types.
inline TParamDesc* AddEchoResult(TGDSCommand& command) {
  TParamDesc* v = command.GetParams()->GetItem(0);
  TParamDesc* r = command.AddParam();
  r->SetName(u"R");
  r->SetParamType(pdOutput);
  r->SetDataType(v->GetDataType());
  r->SetSubDataType(v->GetSubDataType());
  r->SetSize(v->GetSize());
  r->SetPrecision(v->GetPrecision());
  r->SetScale(v->GetScale());
  command.SetProp(piDescribeParams, false);
  return r;
}

// The value of R (the last parameter) after one execution with V set to `value`.
inline Variant EchoValue(TGDSCommand& command, TParamDesc* v, const Variant& value) {
  if (!command.GetPrepared()) command.Prepare();
  v->SetValue(value);
  command.Execute();
  EXPECT_TRUE(command.ExecuteNext());
  TParamDesc* r = command.GetParams()->GetItem(command.GetParams()->GetCount() - 1);
  const Variant result = r->GetNull() ? Variant(Null()) : r->GetValue();
  // The cursor is closed with the statement.
  command.Close();
  return result;
}
