// A memory dataset over a record store that the test fills by hand.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "ExceptionMessage.h"
#include "NxMemDS.h"

// One column of the store: its descriptor's settings.
struct TTestColumn {
  String Name;
  Word DataType = dtUnknown;
  Word Length = 0;
  Word Scale = 0;
  bool Required = false;
  bool ReadOnly = false;
  bool Hidden = false;
  bool HiddenObject = false;
  bool Fixed = false;
  TObjectType* ObjectType = nullptr;  // for dtObject and dtArray columns; one reference taken
};

// A TMemData whose descriptors come from the columns. Its rows stand for a table: every open
// fetches them as an engine does, so a refresh shows them as they were added.
class TTestData : public TMemData {
  PL_CLASS(TTestData, TMemData)
public:
  explicit TTestData(std::vector<TTestColumn> columns) : FColumns(std::move(columns)) {}

  // One value per descriptor in order (Unassigned: left null); fetched at once when open, with
  // the cursor put back before the first row.
  void AddRow(std::initializer_list<Variant> values) {
    FRows.emplace_back(values);
    if (!GetActive()) return;
    Load(FRows.size() - 1);
    SetToBegin();
  }

protected:
  void InternalPrepare() override { InitFields(); }
  void InternalOpen(bool) override {
    if (!GetPrepared()) InitFields();
    for (std::size_t row = 0; row < FRows.size(); ++row) Load(row);
    SetToBegin();
  }
  void CreateFieldDescs() override {
    for (const TTestColumn& column : FColumns) {
      TFieldDesc* desc = CreateFieldDesc();
      desc->SetName(column.Name);
      desc->SetActualName(column.Name);
      desc->SetDataType(column.DataType);
      desc->SetLength(column.Length);
      desc->SetScale(column.Scale);
      desc->SetSize(GetBufferSize(column.DataType, column.Length));
      desc->SetRequired(column.Required);
      desc->SetReadOnly(column.ReadOnly);
      desc->SetHidden(column.Hidden);
      desc->SetHiddenObject(column.HiddenObject);
      desc->SetFixed(column.Fixed);
      desc->SetFieldNo(static_cast<Word>(GetFields()->GetCount() + 1));
      GetFields()->Add(desc);
      if (column.ObjectType) {
        desc->SetObjectType(column.ObjectType);
        InitObjectFields(column.ObjectType, desc);
      }
    }
  }

private:
  // Links one row after the others, as an engine links the rows it fetches.
  void Load(std::size_t row) {
    Pointer buf = nullptr;
    AllocRecBuf(buf);
    InitRecord(buf);
    CreateComplexFields(buf, true);
    for (std::size_t i = 0; i < FRows[row].size(); ++i) {
      TFieldDesc* desc = GetFields()->GetItems(static_cast<Integer>(i));
      if (!VarIsEmpty(FRows[row][i])) PutFieldAsVariant(desc, buf, FRows[row][i]);
      if (desc->GetIsBlob()) GetBlob(desc, buf)->Commit();
    }
    PItemHeader item = AppendItem();
    GetBlockMan()->PutRecord(item, buf);
    InitFetchedItems(item, false, false);
    FreeRecBuf(buf);
  }

  std::vector<TTestColumn> FColumns;
  std::vector<std::vector<Variant>> FRows;
};

// The dataset with its protected parts open to the tests.
class TTestDataSet : public TMemDataSet {
  PL_CLASS(TTestDataSet, TMemDataSet)
public:
  using TMemDataSet::TMemDataSet;
  using TMemDataSet::ActiveBuffer;
  using TMemDataSet::DataEvent;
  using TMemDataSet::GetBookmarkOfs;
  using TMemDataSet::GetRecBufSize;
  using TMemDataSet::GetRecInfoOfs;
  using TMemDataSet::GetRecord;
  using TMemDataSet::InternalPost;
  using TMemDataSet::ReadRecInfo;
  using TMemDataSet::AllocRecordBuffer;
  using TMemDataSet::FreeRecordBuffer;

  // A store of these columns, bound and opened so that AddRow can fill it.
  TTestData* Bind(std::vector<TTestColumn> columns) {
    auto* data = new TTestData(std::move(columns));
    SetIRecordSet(data);
    data->Open();
    return data;
  }
  void SetParentDataSet(TMemDataSet* value) { FParentDataSet = value; }
};
