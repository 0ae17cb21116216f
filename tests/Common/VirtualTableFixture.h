// Virtual tables for tests: a table with its store in reach, the bytes a table saves, and a
// writer of table files of any version from their layout, for files the table's own writer no
// longer makes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "ExceptionMessage.h"
#include "PlStreams.h"
#include "VirtualTable.h"

class TTestVirtualTable : public TVirtualTable {
  PL_CLASS(TTestVirtualTable, TVirtualTable)
public:
  using TVirtualTable::TVirtualTable;
  using TVirtualTable::GetData;
};

// The bytes of a stream from its start to its size.
inline TBytes StreamBytes(TMemoryStream& stream) {
  const auto* begin = static_cast<const Byte*>(stream.GetMemory());
  return TBytes(begin, begin + stream.GetSize());
}

inline TBytes SavedBytes(TVirtualTable& table, bool storeFields = true, bool storeAllData = false) {
  TMemoryStream stream;
  table.SaveToStream(&stream, storeFields, storeAllData);
  return StreamBytes(stream);
}

inline void LoadBytes(TVirtualTable& table, const TBytes& bytes, bool loadFields = true) {
  TBytesStream stream(bytes);
  table.LoadFromStream(&stream, loadFields);
}

inline void LoadText(TVirtualTable& table, const std::string& text, bool loadFields = true) {
  LoadBytes(table, TBytes(text.begin(), text.end()), loadFields);
}

// A table file built field by field in the layout of its version: the caller puts the parts in
// order, with Length words of the version's width.
class TVtdBuilder {
public:
  explicit TVtdBuilder(SmallInt version) : FVersion(version) { Put<SmallInt>(version); }

  template <class T> TVtdBuilder& Put(T value) {
    const auto* p = reinterpret_cast<const Byte*>(&value);
    FBytes.insert(FBytes.end(), p, p + sizeof value);
    return *this;
  }
  TVtdBuilder& Bytes(std::initializer_list<Byte> bytes) {
    FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  TVtdBuilder& Raw(const void* data, std::size_t count) {
    const auto* p = static_cast<const Byte*>(data);
    FBytes.insert(FBytes.end(), p, p + count);
    return *this;
  }
  TVtdBuilder& Name(const std::string& name) {
    Put<Word>(Word(name.size()));
    return Raw(name.data(), name.size());
  }
  TVtdBuilder& Definitions(Word count) { return Put<Word>(count); }
  // Precision only from version 3 on.
  TVtdBuilder& Definition(const std::string& name, TFieldType type, Word size, Integer precision = 0) {
    Name(name).Put<Word>(Word(type)).Put<Word>(size);
    if (FVersion >= 3) Put<Integer>(precision);
    return *this;
  }
  TVtdBuilder& PersistentCount(Word count) { return Put<Word>(count); }
  TVtdBuilder& PersistentField(const std::string& name, TFieldKind kind, TFieldType type, Word size) {
    return Name(name).Put<Word>(Word(kind)).Put<Word>(Word(type)).Put<Word>(size);
  }
  TVtdBuilder& AutoIncField(const std::string& name, TAutoRefreshFlag generate, Integer current, Integer initial,
                            Integer increment) {
    return Name(name).Put<Word>(fkData).Put<Word>(555).Put<Word>(Word(generate)).Put<Integer>(current)
        .Put<Integer>(initial).Put<Integer>(increment).Put<Word>(0);
  }
  TVtdBuilder& RecordCount(Integer count) { return Put<Integer>(count); }
  // A value: its Length in the version's width, then the bytes.
  TVtdBuilder& Value(const void* data, std::size_t count) {
    if (FVersion <= 1) {
      Put<Word>(Word(count));
    } else {
      Put<Integer>(Integer(count));
    }
    return Raw(data, count);
  }
  template <class T> TVtdBuilder& ValueOf(T value) { return Value(&value, sizeof value); }
  TVtdBuilder& Null() { return Value(nullptr, 0); }
  TVtdBuilder& Text(const std::string& text) { return Value(text.data(), text.size()); }
  TVtdBuilder& WideText(const std::u16string& text) { return Value(text.data(), text.size() * 2); }

  const TBytes& Get() const { return FBytes; }

private:
  SmallInt FVersion;
  TBytes FBytes;
};

// The value of every field of the current record, as text, for comparing two tables.
inline std::vector<std::string> RecordTexts(TDataSet& dataSet) {
  std::vector<std::string> values;
  for (Integer i = 0; i < dataSet.GetFieldCount(); ++i) {
    TField* field = dataSet.GetFields()->GetFields(i);
    values.push_back(field->GetIsNull() ? std::string("<null>") : field->GetAsString().ToUtf8());
  }
  return values;
}

inline std::vector<std::vector<std::string>> TableTexts(TDataSet& dataSet) {
  std::vector<std::vector<std::string>> rows;
  for (dataSet.First(); !dataSet.GetEof(); dataSet.Next()) rows.push_back(RecordTexts(dataSet));
  return rows;
}
