// A memory dataset over an in-memory record set of listed columns; rows are added through the
// dataset.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "MemDataColumns.h"
#include "NxMemDS.h"

class TColumnStore : public TMemData {
  PL_CLASS(TColumnStore, TMemData)
public:
  explicit TColumnStore(std::vector<TColumnInfo> columns) : Columns(std::move(columns)) {}
  std::vector<TColumnInfo> Columns;
  // Refines the descriptors once they are made (scale, flags).
  std::function<void(TFieldDescs*)> AdjustDescs;

protected:
  void CreateFieldDescs() override {
    AddFieldDescs(*this, Columns);
    if (AdjustDescs) AdjustDescs(GetFields());
  }
  void InternalOpen(bool) override { InitFields(); }
};

class TTestDataSet : public TMemDataSet {
  PL_CLASS(TTestDataSet, TMemDataSet)
public:
  explicit TTestDataSet(std::vector<TColumnInfo> columns, TComponent* owner = nullptr) : TMemDataSet(owner) {
    SetIRecordSet(new TColumnStore(std::move(columns)));
  }
  ~TTestDataSet() override {
    Destroying();
    Close();
  }

  TColumnStore* Store() const { return static_cast<TColumnStore*>(GetData()); }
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
  using TMemDataSet::LocateRecord;
};
