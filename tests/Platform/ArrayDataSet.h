// A dataset over rows kept in memory, for the tests of the dataset layer. It implements the
// record-buffer hooks plainly, so that the tests exercise TDataSet's own machinery.
//
// Record buffer: the row id (the bookmark, 4 bytes), the bookmark flag, then one slot per field
// definition (a null byte and the value in the native format; blob slots hold only the null byte,
// their content is kept beside the buffer), then the calculated-field area. Rows keep the slots'
// bytes and the blob contents. Columns of type ftADT hold child columns (field numbers follow the
// parent's, as the parent has no slot of its own).
#pragma once

#include <map>
#include <vector>

#include "PlDataLinks.h"
#include "PlDataSet.h"

struct TArrayColumn {
  String Name;
  TFieldType Type = ftUnknown;
  Integer Size = 0;
  bool Required = false;
  std::vector<TArrayColumn> Children;
};

class TArrayDataSet : public TDataSet {
  PL_CLASS(TArrayDataSet, TDataSet)
public:
  explicit TArrayDataSet(TComponent* owner = nullptr);
  ~TArrayDataSet() override;

  void AddColumn(const TArrayColumn& column) { FColumns.push_back(column); }
  void AddColumn(const String& name, TFieldType type, Integer size = 0, bool required = false) {
    FColumns.push_back(TArrayColumn{name, type, size, required, {}});
  }
  // Rows stored so far.
  Integer GetRowCount() const { return static_cast<Integer>(FRows.size()); }
  // Drops a row behind the dataset's back, as another user of the data would.
  void RemoveRow(Integer index) { FRows.erase(FRows.begin() + index); }
  void SetReadOnly(bool value) { FReadOnly = value; }
  // The data source of the master this dataset follows (for the circular-link check).
  void SetMasterSource(TDataSource* value);
  Integer GetRefreshCount() const { return FRefreshCount; }
  const String& GetHandledError() const { return FHandledError; }

  TDataSource* GetDataSource() override { return FMasterSource; }
  bool GetCanModify() override { return !FReadOnly; }
  Integer GetRecNo() override;
  void SetRecNo(Integer value) override;
  Integer GetRecordCount() override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  Integer CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) override;
  bool Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options) override;
  Variant Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields) override;
  void SetFiltered(bool value) override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  TStream* CreateBlobStream(TField* field, TBlobStreamMode mode) override;

  // For the tests: the protected services.
  using TDataSet::ActiveBuffer;
  using TDataSet::DataEvent;
  using TDataSet::GetActiveRecord;
  using TDataSet::GetBufferCount;
  using TDataSet::GetBufferedRecordCount;
  using TDataSet::RestoreState;
  using TDataSet::SetTempState;

protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return FIsOpen; }
  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = GetRowCount(); }
  void InternalInitFieldDefs() override;
  void InternalHandleException() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override { FOldValid = false; }
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalRefresh() override { ++FRefreshCount; }
  void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) override;
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
  void ClearCalcFields(TRecordBuffer buffer) override;

private:
  friend class TArrayBlobStream;
  struct TRow {
    Integer Id = 0;
    TBytes Data;
    std::vector<TBytes> Blobs;
  };
  struct TSlot {
    Integer Offset = 0;
    Integer Size = 0;
    bool Blob = false;
  };

  void AddDefs(TFieldDefs* defs, const std::vector<TArrayColumn>& columns);
  Integer IndexOfId(Integer id) const;
  Integer IdOf(TRecordBuffer buffer) const;
  void ReadRow(Integer index, TRecordBuffer buffer);
  void WriteRow(TRow& row, TRecordBuffer buffer);
  bool Accepts(Integer index);
  // The buffer the state selects, nullptr when there is none.
  TRecordBuffer StateBuffer();
  // The rows' values of `fields` (one value, or an array for a ";" list) read from row `index`.
  Variant RowValues(Integer index, const String& fields);
  Integer FindRow(const String& keyFields, const Variant& keyValues, TLocateOptions options);

  std::vector<TArrayColumn> FColumns;
  std::vector<TRow> FRows;
  std::vector<TSlot> FSlots;  // by field number - 1
  std::map<TRecordBuffer, std::vector<TBytes>> FBlobs;
  Integer FRecordSize = 0;
  Integer FCursor = -1;
  Integer FNextId = 1;
  Integer FRefreshCount = 0;
  bool FIsOpen = false;
  bool FReadOnly = false;
  bool FOldValid = false;
  TRecordBuffer FFilterBuffer = nullptr;
  TRecordBuffer FOldBuffer = nullptr;
  TDataSource* FMasterSource = nullptr;
  String FHandledError;
};
