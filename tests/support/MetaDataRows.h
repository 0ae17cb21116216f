// The rows of a metadata result as text, for the tests of the metadata readers.
#pragma once

#include <vector>

#include "NxMetaData.h"

using TMetaDataRows = std::vector<std::vector<String>>;

// Every record of a data set, each field as text ("null" for a null value).
inline TMetaDataRows Rows(TData* data) {
  TMetaDataRows rows;
  TDataHelper cursor(data);
  cursor.AllocBuffer();
  data->SetToBegin();
  while (cursor.NextRecord()) {
    std::vector<String> row;
    for (Integer i = 1; i <= data->GetFields()->GetCount(); ++i) {
      const Variant v = cursor.GetFieldValue(i);
      row.push_back(VarIsNull(v) || VarIsEmpty(v) ? String(u"null") : v.AsString());
    }
    rows.push_back(row);
  }
  return rows;
}
