// An in-memory record set of ID (32-bit) and NAME (string of 20) rows, filled by the test.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "MemDataColumns.h"

class TRows : public TMemData {
  PL_CLASS(TRows, TMemData)
public:
  std::vector<TColumnInfo> Columns{{u"ID", dtInt32}, {u"NAME", dtString, 20}};
  // Rows loaded at open, then in blocks of FetchBlock by Fetch up to FetchLimit.
  Integer InitialRows = 0;
  Integer FetchBlock = 0;
  Integer FetchLimit = 0;
  Integer Fetches = 0;

  TRows() { SetHasComplexFields(true); }
  ~TRows() override {
    if (FBuf) FreeRecBuf(FBuf);
  }

  TFieldDesc* Id() const { return GetFields()->GetItems(0); }
  TFieldDesc* Name() const { return GetFields()->GetItems(1); }
  Integer GetRecordNoOffset() const { return FRecordNoOffset; }

  // A record buffer holding the values (nullptr name: null).
  Pointer Record(Integer id, const char* name = nullptr) {
    if (!FBuf) AllocRecBuf(FBuf);
    InitRecord(FBuf);
    PutField(Id(), FBuf, &id, 0, false);
    if (name) PutField(Name(), FBuf, const_cast<char*>(name), Word(std::strlen(name)), false);
    return FBuf;
  }
  void Append(Integer id, const char* name = nullptr) { AppendRecord(Record(id, name)); }
  void Insert(Integer id, const char* name = nullptr) { InsertRecord(Record(id, name)); }

  static Integer IdOf(PItemHeader item) { return Marshal::ReadInt32(item->Record(), 0); }
  std::string NameOf(PItemHeader item) {
    if (GetNull(Name(), item->Record())) return "<null>";
    return std::string(reinterpret_cast<const char*>(item->Record()) + Name()->GetDataOffset());
  }
  Integer CurrentId() const { return IdOf(GetCurrentItem()); }
  // The IDs of the visible items in list order.
  std::vector<Integer> Ids() {
    std::vector<Integer> ids;
    for (PItemHeader item = GetFirstItem(); item; item = item->GetNext())
      if (!OmitRecord(item)) ids.push_back(IdOf(item));
    return ids;
  }
  // Whether the visible items carry the record numbers 1..count in list order.
  bool NumberedInOrder() {
    Integer n = 0;
    for (PItemHeader item = GetFirstItem(); item; item = item->GetNext()) {
      if (OmitRecord(item)) continue;
      if (item->GetOrder() + FRecordNoOffset != ++n) return false;
    }
    return n == GetRecordCount();
  }

protected:
  void CreateFieldDescs() override { AddFieldDescs(*this, Columns); }
  void InternalOpen(bool) override {
    InitFields();
    FLoaded = 0;
    Load(InitialRows);
  }
  bool Fetch(bool) override {
    ++Fetches;
    const Integer count = std::min(FetchBlock, FetchLimit - FLoaded);
    if (count <= 0) return false;
    Load(count);
    return true;
  }

private:
  // Links fetched rows as an engine does.
  void Load(Integer count) {
    PItemHeader first = nullptr;
    for (Integer i = 0; i < count; ++i) {
      PItemHeader item = AppendItem();
      BlockMan->PutRecord(item, Record(++FLoaded));
      if (!first) first = item;
    }
    InitFetchedItems(first, false, false);
  }

  Pointer FBuf = nullptr;
  Integer FLoaded = 0;
};
