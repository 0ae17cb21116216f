// The memory dataset: TMemDataSet presents a record store (TData, as a rule TMemData) through the
// framework's dataset interface, with its field type map, its service object and updater.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "NxMemData.h"
#include "PlDataLinks.h"
#include "PlDataSet.h"

// ---- Field type map ----

// The field type of dtSQLTimeStampOffset columns: a number outside the framework's enumeration,
// shown by TSQLTimeStampOffsetField. The framework's ftTimeStampOffset maps to the same code but
// the code maps back to this one.
inline constexpr TFieldType ftSQLTimeStampOffset = static_cast<TFieldType>(99);

// Translates between the store's internal data type codes and the framework's field types. The
// map is stateless: a dataset names its map class (GetFieldTypeMapClass), and a descendant class
// refines single rows by overriding the two operations.
class TFieldTypeMap {
public:
  TFieldTypeMap() = default;
  TFieldTypeMap(const TFieldTypeMap&) = delete;
  TFieldTypeMap& operator=(const TFieldTypeMap&) = delete;
  virtual ~TFieldTypeMap() = default;

  // The one instance that stands for the class.
  static const TFieldTypeMap& ClassInfo();

  // An unknown code (5, 6, 29, above 40) fails an assertion ("Unknown data type").
  virtual TFieldType GetFieldType(Word dataType) const;
  // The code of the field type; subDataType (0: none) refines dtInt16, dtInt64 and dtFloat into
  // dtInt8, dtUInt8, dtUInt32 or dtSingle. Types the store has no code for give 0.
  virtual Word GetDataType(TFieldType fieldType, Word subDataType) const;
};
using TFieldTypeMapClass = const TFieldTypeMap*;

// ---- Switches ----
// Plain global variables that hold their defaults from the start; an application sets them.

// A data-set change event follows the after-open event (default true).
extern bool SendDataSetChangeEventAfterOpen;
// Default expressions are assigned as written; off (the default), a quoted expression loses its
// apostrophes first.
extern bool DefaultExpressionOldBehavior;
// An update event that leaves uaFail raises nothing; the store receives urFail (default false).
extern bool DoNotRaiseExcetionOnUaFail;
// LocateEx resyncs after a hit without centring the record (default false).
extern bool LocateExOldBehavior;
// A detail refreshes from its master also while the master inserts (default false).
extern bool RefreshParamsOnInsert;

// ---- Cached updates ----

// The action an OnUpdateRecord handler sets to have the updater perform the record as without a
// handler; none of the named actions has its value.
inline constexpr TUpdateAction uaDefault = static_cast<TUpdateAction>(10);

// ---- Service and updater ----

class TMemData;
class TMemDataSet;
class TDataSetService;
class XmlTextWriter;

// Performs the changes that the dataset posts; this base performs nothing and lets every change
// through. Component layers derive their own.
class TDataSetUpdater : public TObject {
  PL_CLASS(TDataSetUpdater, TObject)
public:
  // The service must not be nil.
  explicit TDataSetUpdater(TDataSetService* dataSetService);

  virtual bool PerformAppend() { return true; }
  virtual bool PerformDelete() { return true; }
  virtual bool PerformUpdate() { return true; }
  virtual bool CacheChanged() { return true; }
  virtual bool CacheApplied() { return true; }
  virtual bool CacheCanceled() { return true; }
  // False: records are performed one by one.
  virtual bool BatchUpdate() { return false; }
  virtual bool CanFlushBatch() { return false; }
  virtual void FlushBatch() {}

  TMemDataSet* GetDataSet() const { return FDataSet; }
  TDataSetService* GetDataSetService() const { return FDataSetService; }

  // --- what the dataset's store callbacks call ---
  // One record of ApplyUpdates: the dataset's OnUpdateRecord, or the perform operation, decides
  // the store's action; database errors go to OnUpdateError. A perform operation that answers
  // false leaves the record failed (urFail). A retry (from either event) is handed to the store
  // as urRetry every time: the store's walk alone decides where to go on and bounds the retries
  // (MaxApplyRetries), so one rule holds whichever event asked for them.
  void DoApplyRecord(TUpdateRecKind updateKind, TUpdateRecAction& action, bool lastItem);
  void DoCacheChanged() { CacheChanged(); }
  void DoCacheApplied() { CacheApplied(); }
  void DoCacheCanceled() { CacheCanceled(); }
  // Flushes a batch.
  void DoAfterApplyUpdates();

protected:
  TMemDataSet* FDataSet;
  TDataSetService* FDataSetService;
};

// What a dataset class family customises as a whole: its updater (owned), its field classes,
// number ranges and the preparation of the cursor.
class TDataSetService : public TObject {
  PL_CLASS(TDataSetService, TObject)
  PL_CONSTRUCTOR(TDataSetService, TMemDataSet*)
public:
  // Creates the updater at once.
  explicit TDataSetService(TMemDataSet* dataSet);
  ~TDataSetService() override;

  virtual void CreateDataSetUpdater();
  // Frees the current updater and takes the new one.
  virtual void SetDataSetUpdater(TDataSetUpdater* value);
  // Minimum and maximum of an ftSmallint, ftInteger, ftLargeint or ftFloat field from the length
  // and scale of its column.
  virtual void SetNumberRange(TFieldDef* fieldDef);
  // ftSQLTimeStampOffset gives TSQLTimeStampOffsetField, any other type the framework's class.
  virtual TClassRef<TField> GetFieldClass(TFieldType fieldType, Word dataType);
  // With persistent fields, a column is updateable exactly when a field shows it.
  virtual void PreInitCursor();
  // Whether the parameters take the described descriptors' values when the dataset prepares.
  virtual bool NeedParamValuesOnPrepare() { return false; }
  // The base knows no property: an assertion fails and the answer is false.
  virtual bool SetProp(Integer prop, const Variant& value);
  virtual bool GetProp(Integer prop, Variant& value);

  // --- rowset XML export ---
  // The "s:datatype" attributes of a column; a type the format cannot show raises
  // SDataTypeNotSupported.
  virtual void WriteFieldXMLDataType(TField* field, TFieldDesc* fieldDesc, const String& fieldAlias,
                                     XmlTextWriter* xmlWriter);
  // The "s:AttributeType" attributes of a column; a non-empty alias names an aliased column.
  virtual void WriteFieldXMLAttributeType(TField* field, TFieldDesc* fieldDesc, const String& fieldAlias,
                                          XmlTextWriter* xmlWriter);
  // The value of the current record as the row attribute shows it; needEscape asks for
  // character references.
  virtual String GetFieldXMLValue(TField* field, TFieldDesc* fieldDesc, bool& needEscape);
  // Writes every record as one persisted-rowset document in UTF-8; a closed dataset is opened
  // for it and closed again, an open one keeps its current record.
  void SaveToXML(TStream* stream);

  void FreeDataSetUpdater();
  TMemDataSet* GetDataSet() const { return FDataSet; }
  TDataSetUpdater* GetUpdater() const { return FUpdater; }

protected:
  TMemDataSet* FDataSet;
  TDataSetUpdater* FUpdater = nullptr;
};
using TDataSetServiceClass = TClassRef<TDataSetService>;

// ---- Locate and master/detail ----

enum TLocateExOption : Byte { lxCaseInsensitive, lxPartialKey, lxNearest, lxNext, lxUp, lxPartialCompare };
using TLocateExOptions = TSet<TLocateExOption, lxPartialCompare>;

// One linked field pair of the local master/detail filter: the master's value in store format
// (borrowed from the master's record buffer when NativeBuffer, else owned) and the detail field.
struct TLocalMDLink {
  bool IsNull = false;
  Pointer DataBuf = nullptr;
  Word DataLen = 0;
  Word BufferType = 0;
  bool NativeBuffer = false;
  Integer FieldNo = 0;
  Variant MasterFieldValue;
};
using TLocalMDLinks = std::vector<TLocalMDLink>;

// The link of a detail dataset to its master's data source.
class TKyDetailDataLink : public TDetailDataLink {
  PL_CLASS(TKyDetailDataLink, TDetailDataLink)
public:
  explicit TKyDetailDataLink(TMemDataSet* dataSet) : FDataSet(dataSet) {}
  TDataSet* GetDetailDataSet() override;

protected:
  void ActiveChanged() override;
  // Posts pending detail edits before the master moves, unless both insert or edit together.
  void CheckBrowseMode() override;
  // Only a change of a linked master field (or of the whole record) reaches the detail.
  void RecordChanged(TField* field) override;

private:
  TMemDataSet* FDataSet;
};

// ---- The memory dataset ----

// The record information in every dataset record buffer (8 bytes, read and written through
// ReadRecInfo/WriteRecInfo).
struct TRecInfo {
  Integer RecordNumber = 0;  // -1 for a new record
  TUpdateStatus UpdateStatus = usUnmodified;
  TBookmarkFlag BookmarkFlag = bfCurrent;
  bool RefComplexFields = false;  // the buffer holds references to complex values
  bool KeyExclusive = false;      // a range bound is exclusive
};
inline constexpr Integer RecInfoSize = 8;
// The bytes of a dataset bookmark: the store's TRecBookmark, with the stamp that tells a freed
// or reused item slot from the bookmarked record. A record buffer's bookmark may wait for its
// stamp (see TStampHolder); it gets it before it leaves the buffer.
inline constexpr Integer MemDataSetBookmarkSize = static_cast<Integer>(sizeof(TRecBookmark));

// A calculated or lookup field and the descriptor the store holds for it.
struct TCalcFieldDescMapping {
  TFieldDesc* FieldDesc = nullptr;
  TField* Field = nullptr;
};

// A dataset over a record store. The store (Data) is owned; descendants bind it with
// CreateIRecordSet or SetIRecordSet.
//
// A record buffer holds the store's record, the calculated part, a TRecInfo at GetRecInfoOfs()
// and the store's bookmark at GetBookmarkOfs(). The calculated part is the framework's
// calculated-field area when calculated fields get no store descriptors
// (CreateCalcFieldDescs false), nothing when they do and the store caches their values inside
// its records (CacheCalcFields), otherwise the store's calculated record.
class TMemDataSet : public TDataSet {
  PL_CLASS(TMemDataSet, TDataSet)
public:
  explicit TMemDataSet(TComponent* owner = nullptr);
  ~TMemDataSet() override;

  void AssignTo(TPersistent* dest) override;

  // --- the store and the service ---
  TData* GetData() const { return Data; }
  // Creates a TMemData and binds it.
  virtual void CreateIRecordSet();
  // Binds a store (nil only forgets the current one) and hands it the dataset's settings.
  virtual void SetIRecordSet(TData* value);
  virtual TDataSetServiceClass GetDataSetServiceClass() const;
  // Frees the current service and takes the new one.
  virtual void SetDataSetService(TDataSetService* value);
  TDataSetService* GetDataSetService() const { return FDataSetService; }
  // Re-creates the service unless it is of GetDataSetServiceClass().
  void CheckDataSetService();
  virtual TFieldTypeMapClass GetFieldTypeMapClass() const;

  // --- preparing ---
  virtual void Prepare();
  virtual void UnPrepare();
  bool GetPrepared() const;
  void SetPrepared(bool value);
  // Raises SDataSetIsNotPrepared.
  void CheckPrepared();

  // --- queries ---
  Integer GetRecordCount() override;
  Integer GetRecNo() override;
  void SetRecNo(Integer value) override;
  bool IsSequenced() override { return true; }
  bool BookmarkValid(const TBookmark& bookmark) override;
  Integer CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) override;
  bool GetCloned() const;
  bool GetUpdatesPending();
  // The store is applying its cached updates.
  bool InCacheProcessing() const { return Data && Data->GetInCacheProcessing(); }
  bool IsConstraintsStored() const { return GetConstraints()->GetCount() > 0; }
  bool FindRecord(bool restart, bool goForward) override;
  // Complex values released while the window is rebuilt are released as part of a resync.
  void Resync(TResyncMode mode) override;
  void SetSparseArrays(bool value) override;
  void SetBlockReadSize(Integer value) override;
  // Closes this dataset and opens it again over the store of `source`, which must be open.
  virtual void CloneCursor(TMemDataSet* source, bool reset, bool keepSettings = false);
  virtual Integer GetMaxFieldCount() const { return INT32_MAX; }
  virtual bool GetCanDelete() { return GetCanModify(); }

  // --- settings ---
  // Field definitions take the required flag from the store (default true).
  bool GetLocalConstraints() const { return FLocalConstraints; }
  void SetLocalConstraints(bool value) { FLocalConstraints = value; }
  // Numeric fields get minimum and maximum values from their columns (default false).
  bool GetNumberRange() const { return FNumberRange; }
  void SetNumberRange(bool value) { FNumberRange = value; }
  // Calculated and lookup fields get store descriptors (default true); set before binding a store.
  bool GetCreateCalcFieldDescs() const { return FCreateCalcFieldDescs; }
  void SetCreateCalcFieldDescs(bool value) { FCreateCalcFieldDescs = value; }
  // The store keeps the values of calculated fields inside its records.
  bool GetCacheCalcFields() const { return FCacheCalcFields; }
  void SetCacheCalcFields(bool value) { FCacheCalcFields = value; }
  bool GetCachedUpdates() const { return FCachedUpdates; }
  bool GetLocalUpdate() const { return FLocalUpdate; }

  // --- field descriptors ---
  // The store's descriptor of a field; nil when none matches.
  virtual TFieldDesc* GetFieldDesc(TField* field);
  // The store's descriptor of a field number (from 1); nil without a store or such a number.
  // Defined here: every value read of a data field takes it.
  virtual TFieldDesc* GetFieldDesc(Integer fieldNo) {
    if (!Data) return nullptr;
    const std::vector<Pointer>& descs = Data->GetFields()->List();
    if (fieldNo < 1 || std::size_t(fieldNo) > descs.size()) return nullptr;
    return static_cast<TFieldDesc*>(descs[std::size_t(fieldNo) - 1]);
  }
  // Raises "Field %s not found" through the store when it holds no such name.
  TFieldDesc* GetFieldDesc(const String& fieldName);
  // The value of a top-level date, time or date-time column in the active record as the store
  // holds it, with its whole fraction (a field rounds it to the millisecond): false when the
  // field has no such column or the value is null.
  bool GetStoredDateTime(TField* field, TDateTime& value);
  // Raises "Field %s not found" when the field has no descriptor.
  Integer GetFieldDescNo(TField* field);

  // --- field values ---
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  bool GetFieldData(TField* field, void* buffer) override;
  // The text of a plain text column of the store, in its record or string buffer.
  bool GetFieldText(TField* field, std::string_view& text, bool& isNull) override;
  bool GetFieldData(TField* field, void* buffer, bool nativeFormat) override;
  bool GetFieldData(Integer fieldNo, void* buffer) override;
  bool GetFieldData(TField* field, TValueBuffer& buffer) override;
  bool GetFieldData(TField* field, TValueBuffer& buffer, bool nativeFormat) override;
  void SetFieldData(TField* field, const void* buffer) override;
  void SetFieldData(TField* field, const void* buffer, bool nativeFormat) override;
  void SetFieldData(TField* field, const TValueBuffer& buffer, bool nativeFormat) override;
  using TDataSet::GetFieldClass;
  TClassRef<TField> GetFieldClass(TFieldType fieldType) override;
  TClassRef<TField> GetFieldClass(TFieldDef* fieldDef) override;
  virtual TClassRef<TField> GetFieldClass(TFieldType fieldType, Word dataType);

  // --- editing ---
  void Post() override;
  void Cancel() override;
  // Stores the record through the updater and stays in edit mode; nothing with cached updates.
  void DeferredPost();
  TUpdateStatus UpdateStatus() override;
  bool GetInDeferredPost() const { return FInDeferredPost; }
  // The result fields' values (an array for several) of the first record whose key fields hold
  // the key values, calculated fields included; Null when none does. The position is kept.
  Variant Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields) override;

  // The framework's state and modified-flag operations, for the units that build on the dataset.
  using TDataSet::RestoreState;
  using TDataSet::SetModified;
  using TDataSet::SetTempState;

  // --- updater entry points: each keeps the modified flag ---
  void DoPerformAppend();
  void DoPerformDelete();
  void DoPerformUpdate();

protected:
  friend class TDataSetService;

  // --- record buffers ---
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
  void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) override;
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
  static constexpr Integer RecInfoRefOfs = 6;
  TRecInfo ReadRecInfo(TRecordBuffer buffer) const {
    TRecInfo info;
    const Byte* raw = buffer + FRecInfoOfs;
    info.RecordNumber = Marshal::ReadInt32(raw, 0);
    info.UpdateStatus = static_cast<TUpdateStatus>(raw[4]);
    info.BookmarkFlag = static_cast<TBookmarkFlag>(raw[5]);
    info.RefComplexFields = raw[RecInfoRefOfs] != 0;
    info.KeyExclusive = raw[7] != 0;
    return info;
  }
  void WriteRecInfo(TRecordBuffer buffer, const TRecInfo& info) const {
    Byte* raw = buffer + FRecInfoOfs;
    Marshal::WriteInt32(raw, 0, info.RecordNumber);
    raw[4] = info.UpdateStatus;
    raw[5] = info.BookmarkFlag;
    raw[RecInfoRefOfs] = info.RefComplexFields ? 1 : 0;
    raw[7] = info.KeyExclusive ? 1 : 0;
  }
  // TRecInfo::RefComplexFields of a buffer alone, as the move to each record reads and writes it.
  bool HoldsComplexRefs(TRecordBuffer buffer) const { return buffer[FRecInfoOfs + RecInfoRefOfs] != 0; }
  void SetHoldsComplexRefs(TRecordBuffer buffer, bool value) const {
    buffer[FRecInfoOfs + RecInfoRefOfs] = value ? 1 : 0;
  }
  Integer GetRecInfoOfs() const { return FRecInfoOfs; }
  Integer GetBookmarkOfs() const { return FBookmarkOfs; }
  Integer GetRecBufSize() const { return FRecBufSize; }
  // The buffer that field access reaches in the current state; false and nil when none.
  bool GetActiveRecBuf(TRecordBuffer& recBuf) {
    recBuf = ActiveRecBuf();
    return recBuf != nullptr;
  }
  // The same buffer, nullptr when none.
  TRecordBuffer ActiveRecBuf() {
    // Browsing, the common case, is decided here; the other states out of line.
    if (GetState() != dsBrowse || InCacheProcessing()) return StateRecBuf();
    return !IsEmpty() && IsCursorOpen() ? ActiveBuffer() : nullptr;
  }
  TRecordBuffer GetOldRecBuf();
  TRecordBuffer GetNewRecBuf();
  // Has the store copy the old version of the current record into FOldRecBuf.
  TRecordBuffer GetOldRecord();

  // --- opening and closing ---
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  // The store's: final, so that every value read tests it without a call.
  bool IsCursorOpen() final { return Data && Data->GetActive(); }
  void InternalInitFieldDefs() override;
  void InternalHandleException() override;
  void DoAfterOpen() override;
  virtual void DataReopen();

  // --- navigation ---
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalRefresh() override;
  // Reacts to deDataSetChange and deParentScroll (its heard events, set in the constructor; a
  // descendant that overrides DataEvent widens them).
  void DataEvent(TDataEvent event, NativeInt info) override;
  // The parent scrolled: the detail keeps its place or goes to its first record.
  void ParentScrolled();
  void DoPerformClose();

public:
  // The store's data changed: the window is rebuilt around the current record. While a locate
  // runs the notice is kept and applied once when the locate ends.
  void DoOnDataChanged();

protected:

  // --- complex values of buffers ---
  // Inline: every move to a record takes both.
  void AddRefComplexFields(TRecordBuffer buffer) {
    if (!FNeedAddRef) return;
    SetHoldsComplexRefs(buffer, true);
    Data->AddRef(buffer);
  }
  void FreeRefComplexFields(TRecordBuffer buffer, bool withBlob = true) {
    if (!HoldsComplexRefs(buffer)) return;
    Data->ReleaseRef(buffer, FIsResync, withBlob);
    SetHoldsComplexRefs(buffer, false);
  }
  void FreeRefBuffers();

  // --- field definitions ---
  virtual bool NeedCreateFieldDefs();
  virtual void CreateFieldDef(TFieldDesc* fieldDesc);
  virtual void CreateFieldDefs();
  virtual bool NeedComplexUpdateFieldDefList() { return false; }
  virtual String GetObjectFieldDefName(TFieldDef* parent, Integer index, TObjectType* objType);
  virtual Integer GetFieldDefSize(TFieldType fieldType, Integer size);
  virtual TFieldType GetFieldType(Word dataType);
  virtual TFieldType GetFieldType(TFieldDesc* fieldDesc, Integer& size, Integer& precision, Integer& scale);
  Integer CreateObjectFields(TObjectType* objType, TFieldDef* parent, Integer fieldNo);
  // Lists array elements by their full names when the class asks for it.
  void UpdateFieldDefList() override;
  void CheckFieldCompatibility(TField* field, TFieldDef* fieldDef) override;
  void GetObjectTypeNames(TFields* fields);
  // The store's callbacks for calculated fields.
  void DoGetCachedFields();
  void DoGetCachedBuffer(Pointer buffer, Pointer source);

  // --- field values and editing ---
  virtual void InternalSetFieldData(TField* field, const void* buffer, Word bufferLen);
  virtual bool InternalDataConvert(TField* field, const void* source, void* dest, bool toNative);
  void DataConvert(TField* field, const void* source, void* dest, bool toNative) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  Variant GetStateFieldValue(TDataSetState state, TField* field) override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InitRecord(TRecordBuffer buffer) override;
  void DoOnNewRecord() override;
  virtual void SetDefaultExpressionValues();
  // Set while default expressions fill a new record: read-only fields take their values then.
  void SetInSettingDefaultExpressionValues(bool value) { FInSettingDefaultExpressionValues = value; }
  void InternalPost() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  void InternalCancel() override;
  virtual void InternalDeferredPost();
  void FreeDeferredBuf();
  void CreateConstraints();

  // The parent of a nested dataset; set by descendants.
  TMemDataSet* FParentDataSet = nullptr;
  // Record buffers take references to complex values; set by descendants.
  bool FNeedAddRef = false;
  bool FInInserting = false;
  bool FInEditing = false;
  TRecordBuffer FFilterBuffer = nullptr;
  TRecordBuffer FRangeCurrentBuffer = nullptr;
  TData* Data = nullptr;

private:
  // ActiveRecBuf for every state but plain browsing.
  TRecordBuffer StateRecBuf();
  // The stamp holder's call: every bookmark of the window that waits for its stamp takes it.
  void TakeStamps();
  // The buffer's bookmark takes its stamp if it waits for it.
  void TakeStamp(TRecordBuffer buffer);
  // Takes the stamps and leaves the block manager, before the buffers or the store go.
  void LeaveStampHolder();
  // GetFieldData of a calculated or lookup field (no field number).
  bool GetCalcFieldData(TField* field, TRecordBuffer recBuf, void* buffer);
  // The store's descriptor of a data field with the buffer its value is read from; nil for a
  // calculated field, without a buffer or without a descriptor.
  TFieldDesc* DataFieldDesc(TField* field, TRecordBuffer& recBuf);
  // The framework's form of a value read natively and converted.
  bool GetConvertedFieldData(TField* field, void* buffer);
  // GetFieldData(field, buffer) by the general steps, for what BrowsePlainDesc leaves.
  bool GetStoredFieldData(TField* field, void* buffer);
  // The store's descriptor of a data field read plainly as `kind` while plain browsing, with the
  // active record in rec; nil for every other case, which the general steps then decide.
  TFieldDesc* BrowsePlainDesc(TField* field, TFieldDesc::TPlainKind kind, TRecordBuffer& rec);
  void CreateDataSetService();
  void FreeDataSetService();
  // Runs an operation of the updater unless changes stay local; the modified flag survives it.
  void Perform(bool (TDataSetUpdater::*operation)());
  Word PrepareValueBuffer(TField* field, const void* buffer);
  void ConvertInPlace(TField* field, void* buffer);
  void SetFieldDefSizes(TFieldDef* def, TFieldType type, Integer size, Integer precision, Integer scale);
  // The edit buffer shares the stored record's blobs; a blob that InternalSetBlob puts in their
  // place during an edit is the edit's own. The post releases the stored ones it replaced; a
  // cancel, a delete or a close releases the edit's own and puts the stored ones back.
  void ReleaseReplacedBlobs();
  void RestoreReplacedBlobs(TRecordBuffer buffer);

  // The window's records are read without their stamps, which are taken when a bookmark leaves
  // a buffer or before the store changes any hand-out.
  TStampHolder FStampHolder;
  TRecordBuffer FOldRecBuf = nullptr;
  TRecordBuffer FRangeStartBuffer = nullptr;
  TRecordBuffer FRangeEndBuffer = nullptr;
  TRecordBuffer FOldDeferredPostBuf = nullptr;
  bool FRanged = false;
  bool FCachedUpdates = false;
  bool FLocalUpdate = false;
  TUpdateRecordTypes FUpdateRecordTypes{rtModified, rtInserted, rtUnmodified};
  std::vector<TCalcFieldDescMapping> FCalcFieldsMapping;
  TDataSetService* FDataSetService = nullptr;
  Integer FBookmarkOfs = 0;
  Integer FRecInfoOfs = 0;
  Integer FRecBufSize = 0;
  bool FInDeferredPost = false;
  // The stored record's blobs that the current edit replaced, with their descriptors.
  std::vector<std::pair<TFieldDesc*, TBlob*>> FReplacedBlobs;
  // The parent's bookmark at the last parent scroll; empty when none was taken.
  TBookmark FLastParentBookmark;
  bool FLocalConstraints = true;
  bool FNumberRange = false;
  bool FIsResync = false;
  bool FCacheCalcFields = false;
  bool FCreateCalcFieldDescs = true;
  bool FInSettingDefaultExpressionValues = false;
  // A change notice arrived while resyncs were disabled.
  bool FDataWasChanged = false;
  // Change notices wait instead of resyncing (during a locate).
  bool FDisableResync = false;

  // ==== Cached updates ====
public:
  // Only while the dataset is closed; shows modified, inserted and unmodified records again.
  void SetCachedUpdates(bool value);
  // With local update the updater performs no appends, deletes and updates.
  void SetLocalUpdate(bool value);
  // Which cached records are shown; both require cached updates. The setter posts or cancels a
  // pending edit first.
  TUpdateRecordTypes GetUpdateRecordTypes();
  void SetUpdateRecordTypes(TUpdateRecordTypes value);
  // Raises SNotCachedUpdate without cached updates.
  void CheckCachedUpdateMode();
  virtual void ApplyUpdates();
  virtual void ApplyUpdates(const TUpdateRecKinds& updateRecKinds);
  void CommitUpdates();
  void CancelUpdates();
  void RestoreUpdates();
  void RevertRecord();
  // The store's result for the current record; a record never applied answers urApplied.
  TUpdateRecAction UpdateResult();
  TUpdateRecordEvent GetOnUpdateRecord() const { return FOnUpdateRecord; }
  void SetOnUpdateRecord(const TUpdateRecordEvent& value) { FOnUpdateRecord = value; }
  TUpdateErrorEvent GetOnUpdateError() const { return FOnUpdateError; }
  void SetOnUpdateError(const TUpdateErrorEvent& value) { FOnUpdateError = value; }

protected:
  TUpdateRecAction InternalGetUpdateResult();
  static TItemTypes ConvertUpdateRecordTypes(TUpdateRecordTypes value);
  // The store's callbacks, passed on to the updater when there is one.
  void DoApplyRecord(TUpdateRecKind updateKind, TUpdateRecAction& action, bool lastItem);
  void DoCacheChanged();
  void DoCacheApplied();
  void DoCacheCanceled();
  void DoAfterApplyUpdates();

private:
  friend class TDataSetUpdater;
  TDataSetUpdater* GetUpdater() const;
  // The two buffers the store fills with the new and the old version of the record it applies.
  void AllocCacheRecBufs();
  void FreeCacheRecBufs();

  TUpdateRecordEvent FOnUpdateRecord;
  TUpdateErrorEvent FOnUpdateError;
  TRecordBuffer FNewCacheRecBuf = nullptr;
  TRecordBuffer FOldCacheRecBuf = nullptr;

  // ==== Index field names, filters, ranges and locate ====
public:
  const String& GetIndexFieldNames() const { return FIndexFieldNames; }
  // The store sorts by the names; an applied range is reset.
  virtual void SetIndexFieldNames(const String& value);
  void SetFiltered(bool value) override;
  void SetFilterText(const String& value) override;
  void SetFilterOptions(TFilterOptions value) override;
  void SetOnFilterRecord(TFilterRecordEvent value) override;

  // Ranges over the index columns: the bounds are edited in the set-key state and applied.
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  // Values for the leading index columns; a column without a value leaves its bound open.
  void SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues,
                bool startExclusive = false, bool endExclusive = false);
  bool GetRanged() const { return FRanged; }
  // Of the bound being edited; outside the set-key state SNotEditing.
  bool GetKeyExclusive();
  void SetKeyExclusive(bool value);

  // Key values: one value for one field, an array for several; field names are separated by ";".
  bool Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options) override;
  bool Locate(const std::vector<TField*>& keyFields, const Variant& keyValues, TLocateOptions options);
  bool LocateEx(const String& keyFields, const Variant& keyValues, TLocateExOptions options);
  bool LocateEx(const std::vector<TField*>& keyFields, const Variant& keyValues, TLocateExOptions options);

protected:
  virtual void ActivateFilters();
  virtual void DeactivateFilters();
  // The store's filter hooks.
  bool RecordFilter(Pointer recBuf);
  bool RecordFilterRange(Pointer recBuf);
  void ResetRange();
  void CheckSetKeyMode();
  void ClearRangeBuffer(TRecordBuffer buffer);
  // Raises SNoFieldIndexes when the store has no index columns.
  void InitRangeBuffer(TRecordBuffer buffer, bool clear);
  void SetRangeBuffer(TRecordBuffer buffer, const std::vector<Variant>& values);
  // Searches from the current record of the store (see LocateRecord in the unit's source); on a
  // hit the store stands on the record unless savePos. Unknown names raise.
  bool LocateRecord(const String& keyFields, const Variant& keyValues, TLocateExOptions options, bool savePos);
  bool LocateRecord(const std::vector<TField*>& keyFields, const Variant& keyValues, TLocateExOptions options,
                    bool savePos);
  virtual bool LocateRecord(std::vector<TFieldDesc*> keyFields, Variant keyValues, TLocateExOptions options,
                            bool savePos);
  // LocateEx over store descriptors, for fields that no dataset field shows.
  bool LocateEx(const std::vector<TFieldDesc*>& keyFields, const Variant& keyValues, TLocateExOptions options);
  // The value in store form for a field of the type: a buffer from Marshal.AllocHGlobal that the
  // caller frees (nil for a null value), its length for texts and bytes and its data type.
  // useFieldType converts texts to the field's type first. Unsupported types raise
  // SCannotConvertType (EConvertError).
  virtual void CopyFieldValue(const Variant& value, Pointer& valuePtr, Word& valueLen, Word& valueType,
                              Word fieldType, bool useFieldType);

private:
  void SetFilterData(const String& text, TFilterOptions options);
  void RefilterAndGoFirst();
  void SetRecInfoKeyExclusive(TRecordBuffer buffer, bool value);
  TMemData* IndexedData();
  Integer CompareRangeBound(TRecordBuffer bound, TFieldDesc* fieldDesc, Pointer recBuf);
  void ResyncAfterLocateEx();
  // The scroll events and the window around a hit of `locate`.
  bool LocateExWith(const std::function<bool()>& locate);

  String FIndexFieldNames;

  // ==== Master/detail link ====
public:
  TDataSource* GetDataSource() override { return GetMasterSource(); }
  TDataSource* GetMasterSource() const { return FDataLink ? FDataLink->GetDataSource() : nullptr; }
  // A source that would make the dataset follow itself raises SCircularDataLink.
  void SetMasterSource(TDataSource* value);
  const String& GetMasterFields() const { return FMasterFields; }
  void SetMasterFields(const String& value);
  const String& GetDetailFields() const { return FDetailFields; }
  void SetDetailFields(const String& value);
  Integer GetDetailDelay() const { return FDetailDelay; }
  void SetDetailDelay(Integer value) { FDetailDelay = value; }
  TKyDetailDataLink* GetDataLink() const { return FDataLink; }
  bool IsConnectedToMaster();
  bool IsMasterDatasetActive();
  void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) override;

protected:
  friend class TKyDetailDataLink;
  // Here: connected to a master. Datasets that re-query for their master answer false.
  virtual bool UseLocalMasterDetailFilter() { return IsConnectedToMaster(); }
  // The next name of a ";"-separated list from the 1-based position, which moves past it.
  virtual String SplitFieldName(const String& fields, Integer& pos) { return ExtractFieldName(fields, pos); }
  virtual void MDPropertiesChanged();
  // Refills the links; true when the shown records may change.
  virtual bool MDLinksRefreshed(TField* field);
  virtual void RefreshDetail(TObject* sender);
  void MasterRecordChanged(TField* field);
  void SetLocalDetailFilter();
  virtual bool SetLocalMDLinks(TField* field);
  // Releases the owned master values and empties the links.
  void FreeLocalMDLinks();
  // The store's master/detail filter hook.
  bool LocalDetailFilter(Pointer recBuf);
  static bool AddFieldToList(const String& fieldName, TDataSet* dataSet, std::vector<TField*>& list);

private:
  // The dataset of the master source; nil without one, and once the link is freed.
  TDataSet* GetMasterDataSet() const;
  // The master and detail field names of the link, pair by pair up to the first empty name.
  std::vector<std::pair<String, String>> GetLinkedFieldNames();

  // Owned; freed first when the dataset is destroyed, so that no master event reaches it then.
  TKyDetailDataLink* FDataLink = nullptr;
  String FMasterFields;
  String FDetailFields;
  Integer FDetailDelay = 0;
  TLocalMDLinks FLocalMDLinks;

  // ==== Blob access ====
public:
  // The blob of the active buffer; nil without one. A descriptor of another type raises
  // SNeedBlobType.
  TBlob* InternalGetBlob(TFieldDesc* fieldDesc);
  TBlob* GetBlob(const String& fieldName);
  // Nil for a nil field, a closed dataset or a field without a descriptor.
  TBlob* GetBlob(TField* field);
  // Puts the blob (taking a reference) in place of the one the active buffer holds; false when
  // there is no active buffer or the new blob is of another class.
  bool InternalSetBlob(TFieldDesc* fieldDesc, TBlob* blob);
  bool SetBlob(TField* field, TBlob* blob);
  TStream* CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  void CloseBlob(TField*) {}

private:
  friend class TBlobStream;

  // ==== Rowset XML export ====
public:
  void SaveToXML(TStream* stream);
  void SaveToXML(const String& fileName);
};

// Replaces the first oldSeparator of the text by newSeparator.
void ChangeDecimalSeparator(String& text, Char oldSeparator, Char newSeparator);

// ---- Blob streams ----

// A stream over a blob field of the active record. Without an active buffer the stream stays
// closed and every operation does nothing. Positions count bytes: UTF-16 bytes for wide memos.
class TBlobStream : public TStream {
  PL_CLASS(TBlobStream, TStream)
public:
  // A stream that may write needs an edit state and a field that is not read-only, unless the
  // field was already modified. bmWrite empties the blob.
  TBlobStream(TBlobField* field, TBlobStreamMode mode);
  // A stream that wrote marks the field modified and announces the change.
  ~TBlobStream() override;

  // Up to count bytes from the position; 0 at or beyond the end.
  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  // No range check.
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 GetSize() override { return GetBlobSize(); }
  void SetSize(Int64 newSize) override;
  // Cuts the blob at the position. A stream for reading neither writes, cuts nor resizes.
  void Truncate();
  Int64 GetBlobSize();

private:
  bool UseRollback() const;
  bool IsUnicode() const;
  // Opened for writing.
  bool CanChange() const;

  TBlobField* FField;
  TFieldDesc* FFieldDesc = nullptr;
  TMemDataSet* FDataSet;
  TRecordBuffer FBuffer = nullptr;
  TBlobStreamMode FMode;
  bool FOpened = false;
  bool FModified = false;
  Int64 FPosition = 0;
};

// ---- Store layouts of datasets with a structure of their own ----

// A column that a dataset lays its store out from: one of its data fields or one of its field
// definitions (its size then doubles as the scale source).
struct TStoreColumn {
  String Name;
  TFieldType Type = ftUnknown;
  Integer Size = 0, Precision = 0, ScaleSource = 0;
  bool Required = false, Fixed = false;
};
// The number of the dataset's fields of kind fkData.
Integer DataFieldCount(TDataSet* dataSet);
// The data fields as columns (a float field with its precision when floatPrecision), or the
// field definitions.
std::vector<TStoreColumn> StoreColumns(TDataSet* dataSet, bool fromFields, bool floatPrecision);

// ---- Published settings of memory datasets ----
// What the dataset components of the core and of the editions publish alike.
namespace memds_published {

// The framework's filter and the record store's index.
template <class D>
void FilterProps(TPublishedOf<D>& p) {
  p.Prop(u"Filtered", &D::GetFiltered, &D::SetFiltered).Default(false);
  p.Prop(u"Filter", &D::GetFilter, &D::SetFilterText);
  p.Prop(u"FilterOptions", &D::GetFilterOptions, &D::SetFilterOptions).Default(TFilterOptions());
  p.Prop(u"IndexFieldNames", &D::GetIndexFieldNames, &D::SetIndexFieldNames);
}

// The framework's dataset events in the order form files list them; withRefresh adds the
// events around a refresh after the scroll events.
template <class D>
void DataSetEvents(TPublishedOf<D>& p, bool withRefresh) {
  p.Prop(u"BeforeOpen", &D::GetBeforeOpen, &D::SetBeforeOpen);
  p.Prop(u"AfterOpen", &D::GetAfterOpen, &D::SetAfterOpen);
  p.Prop(u"BeforeClose", &D::GetBeforeClose, &D::SetBeforeClose);
  p.Prop(u"AfterClose", &D::GetAfterClose, &D::SetAfterClose);
  p.Prop(u"BeforeInsert", &D::GetBeforeInsert, &D::SetBeforeInsert);
  p.Prop(u"AfterInsert", &D::GetAfterInsert, &D::SetAfterInsert);
  p.Prop(u"BeforeEdit", &D::GetBeforeEdit, &D::SetBeforeEdit);
  p.Prop(u"AfterEdit", &D::GetAfterEdit, &D::SetAfterEdit);
  p.Prop(u"BeforePost", &D::GetBeforePost, &D::SetBeforePost);
  p.Prop(u"AfterPost", &D::GetAfterPost, &D::SetAfterPost);
  p.Prop(u"BeforeCancel", &D::GetBeforeCancel, &D::SetBeforeCancel);
  p.Prop(u"AfterCancel", &D::GetAfterCancel, &D::SetAfterCancel);
  p.Prop(u"BeforeDelete", &D::GetBeforeDelete, &D::SetBeforeDelete);
  p.Prop(u"AfterDelete", &D::GetAfterDelete, &D::SetAfterDelete);
  p.Prop(u"BeforeScroll", &D::GetBeforeScroll, &D::SetBeforeScroll);
  p.Prop(u"AfterScroll", &D::GetAfterScroll, &D::SetAfterScroll);
  if (withRefresh) {
    p.Prop(u"BeforeRefresh", &D::GetBeforeRefresh, &D::SetBeforeRefresh);
    p.Prop(u"AfterRefresh", &D::GetAfterRefresh, &D::SetAfterRefresh);
  }
  p.Prop(u"OnCalcFields", &D::GetOnCalcFields, &D::SetOnCalcFields);
  p.Prop(u"OnDeleteError", &D::GetOnDeleteError, &D::SetOnDeleteError);
  p.Prop(u"OnEditError", &D::GetOnEditError, &D::SetOnEditError);
  p.Prop(u"OnFilterRecord", &D::GetOnFilterRecord, &D::SetOnFilterRecord);
  p.Prop(u"OnNewRecord", &D::GetOnNewRecord, &D::SetOnNewRecord);
  p.Prop(u"OnPostError", &D::GetOnPostError, &D::SetOnPostError);
  p.Order({u"BeforeOpen", u"AfterOpen", u"BeforeClose", u"AfterClose", u"BeforeInsert", u"AfterInsert",
           u"BeforeEdit", u"AfterEdit", u"BeforePost", u"AfterPost", u"BeforeCancel", u"AfterCancel",
           u"BeforeDelete", u"AfterDelete", u"BeforeScroll", u"AfterScroll"});
  if (withRefresh) p.Order({u"BeforeRefresh", u"AfterRefresh"});
  p.Order({u"OnCalcFields", u"OnDeleteError", u"OnEditError", u"OnFilterRecord", u"OnNewRecord", u"OnPostError"});
}

}  // namespace memds_published

// Access to the blob objects of a dataset's fields for other units.
class TNxMemDSUtils {
public:
  static bool SetBlob(TMemDataSet* dataSet, TField* field, TBlob* blob) { return dataSet->SetBlob(field, blob); }
  static TBlob* GetBlob(TMemDataSet* dataSet, TFieldDesc* fieldDesc) { return dataSet->InternalGetBlob(fieldDesc); }
};
