// A memory dataset over a store of listed columns, with the helpers of the locate, cached-update,
// master/detail, blob and rowset tests; rows are added through the dataset.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "MemDataSetFixture.h"

class TColumnDataSet : public TTestDataSet {
  PL_CLASS(TColumnDataSet, TTestDataSet)
public:
  explicit TColumnDataSet(std::vector<TTestColumn> columns) : TTestDataSet(nullptr) { Bind(std::move(columns)); }

  TFieldDesc* Desc(const char* name) { return GetData()->FieldByName(name); }
  void Add(std::initializer_list<Variant> values) { AppendRecord(values); }
  Integer Int(const char* field) { return FieldByName(field)->GetAsInteger(); }
  String Str(const char* field) { return FieldByName(field)->GetAsString(); }
  // The values of a field over all records, from the first.
  std::vector<Integer> Ints(const char* field) {
    std::vector<Integer> values;
    for (First(); !GetEof(); Next()) values.push_back(Int(field));
    return values;
  }

  using TMemDataSet::CopyFieldValue;
};
