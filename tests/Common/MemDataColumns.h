// Record sets whose descriptors come from a list of field column descriptions.
#pragma once

#include <vector>

#include "NxMemData.h"

struct TColumnInfo {
  String Name;
  Word DataType;
  Word Length = 0;
};

// Adds one descriptor per column description, numbered in order, as an engine's CreateFieldDescs does.
inline void AddFieldDescs(TData& data, const std::vector<TColumnInfo>& columns) {
  for (const TColumnInfo& column : columns) {
    TFieldDesc* field = data.CreateFieldDesc();
    field->SetName(column.Name);
    field->SetActualName(column.Name);
    field->SetDataType(column.DataType);
    field->SetLength(column.Length);
    field->SetSize(data.GetBufferSize(column.DataType, column.Length));
    field->SetFieldNo(Word(data.GetFields()->GetCount() + 1));
    data.GetFields()->Add(field);
  }
}
