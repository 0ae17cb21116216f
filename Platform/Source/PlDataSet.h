// The dataset: a cursor over records, with the framework's record-buffer protocol, states,
// navigation, editing, bookmarks, filters and events.
//
// A descendant supplies the records through virtual hooks; TDataSet keeps a window of record
// buffers around the active record and drives the hooks:
//   - AllocRecordBuffer/FreeRecordBuffer make and free one buffer; GetRecord reads the current,
//     next or prior record of the descendant's cursor into a buffer (grOK) or reports that the
//     cursor ran off an end (grBOF, grEOF); InternalFirst/InternalLast put the cursor before the
//     first or after the last record; InternalSetToRecord puts it on a buffer's record and
//     InternalGotoBookmark on a bookmark's. Bookmark data and flags live in the buffers.
//   - The window holds GetBufferCount buffers (the largest BufferCount of the linked data links,
//     at least 1) plus a temporary one. ActiveBuffer is the record the fields show;
//     UpdateCursorPos moves the descendant's cursor onto it, CursorPosChanged says the cursor
//     moved elsewhere. Resync rebuilds the window around the cursor's record.
//   - InternalOpen/InternalClose open and close the cursor (a descendant's InternalOpen builds
//     its field definitions, calls CreateFields and BindFields(true) and sets BookmarkSize);
//     InternalEdit, InternalInsert, InternalPost (the base checks required fields),
//     InternalCancel, InternalDelete, InternalAddRecord, InternalInitRecord and InternalRefresh
//     do the editing; GetFieldData/SetFieldData read and write values in the buffer the state
//     selects (ActiveBuffer in browse, edit and insert, CalcBuffer in dsCalcFields, the
//     descendant's own buffers in dsFilter, dsOldValue, ...).
//   - Calculated and lookup fields live behind the descendant's record data at their Offset
//     (CalcFieldsSize bytes in all): GetCalcFields fills them through OnCalcFields.
// Every change is announced to the linked data sources as a data event (DataEvent), unless
// controls are disabled (DisableControls), and the Before.../After... events fire in the
// framework's order: BeforeScroll and AfterScroll around every move, BeforeInsert, BeforeScroll,
// OnNewRecord, AfterInsert, AfterScroll for an insert, BeforePost and AfterPost around a post.
//
// Destruction: a descendant whose cursor may be open calls Destroying() and Close() in its own
// destructor (the hooks no longer reach it from ~TDataSet). ~TDataSet frees the fields.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "PlCollections.h"
#include "PlFieldDefs.h"
#include "PlFields.h"
#include "PlLists.h"

class TDataSource;
class TDataLink;
class TParams;

enum TDataSetState : Byte {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue,
  dsCurValue, dsBlockRead, dsInternalCalc
};
PL_ENUM_INFO(TDataSetState, dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
             dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc)
// dsEdit, dsInsert, dsSetKey.
bool IsEditState(TDataSetState state);
// The states in which fields may be written: the edit states, dsCalcFields, dsFilter,
// dsNewValue, dsInternalCalc.
bool IsWriteState(TDataSetState state);

enum TDataEvent : Byte {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
  deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange, deFocusControl, deParentScroll,
  deConnectChange, deReconcileError, deDisabledStateChange
};
enum TGetMode : Byte { gmCurrent, gmNext, gmPrior };
enum TGetResult : Byte { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : Byte { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TResyncOption : Byte { rmExact, rmCenter };
using TResyncMode = TSet<TResyncOption, rmCenter>;
enum TDataAction : Byte { daFail, daAbort, daRetry };
enum TLocateOption : Byte { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption, loPartialKey>;
enum TFilterOption : Byte { foCaseInsensitive, foNoPartialCompare };
PL_ENUM_INFO(TFilterOption, foCaseInsensitive, foNoPartialCompare)
using TFilterOptions = TSet<TFilterOption, foNoPartialCompare>;

// Cached updates.
enum TUpdateStatus : Byte { usUnmodified, usModified, usInserted, usDeleted };
enum TUpdateKind : Byte { ukModify, ukInsert, ukDelete };
enum TUpdateAction : Byte { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
enum TUpdateRecordType : Byte { rtModified, rtInserted, rtDeleted, rtUnmodified };
using TUpdateRecordTypes = TSet<TUpdateRecordType, rtUnmodified>;

// A record buffer (memory the descendant allocates) and a bookmark (bytes it defines).
using TRecordBuffer = Byte*;
using TBookmark = TBytes;

class TDataSet;
using TDataSetNotifyEvent = TDelegate<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = TDelegate<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = TDelegate<void(TDataSet* DataSet, bool& Accept)>;
using TUpdateErrorEvent =
    TDelegate<void(TDataSet* DataSet, EDatabaseError& E, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;
using TUpdateRecordEvent = TDelegate<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;

// A record-level check: a constraint text and the message shown when a record breaks it.
class TCheckConstraint : public TCollectionItem {
  PL_CLASS(TCheckConstraint, TCollectionItem)
  PL_PUBLISHED(TCheckConstraint)
public:
  explicit TCheckConstraint(TCollection* collection) : TCollectionItem(collection) {}

  void Assign(TPersistent* source) override;
  // The imported constraint, else the custom one.
  String GetDisplayName() override;
  const String& GetCustomConstraint() const { return FCustomConstraint; }
  void SetCustomConstraint(const String& value);
  const String& GetErrorMessage() const { return FErrorMessage; }
  void SetErrorMessage(const String& value);
  bool GetFromDictionary() const { return FFromDictionary; }
  void SetFromDictionary(bool value) { FFromDictionary = value; }
  const String& GetImportedConstraint() const { return FImportedConstraint; }
  void SetImportedConstraint(const String& value);

private:
  String FCustomConstraint;
  String FErrorMessage;
  bool FFromDictionary = false;
  String FImportedConstraint;
};

class TCheckConstraints : public TOwnedCollection {
  PL_CLASS(TCheckConstraints, TOwnedCollection)
public:
  explicit TCheckConstraints(TPersistent* owner);
  TCheckConstraint* Add() { return static_cast<TCheckConstraint*>(TCollection::Add()); }
  TCheckConstraint* GetItems(Integer index) const { return static_cast<TCheckConstraint*>(TCollection::GetItems(index)); }
};

// Whether a dataset with persistent fields also makes default fields: acExclusive never,
// acCombineComputed when its persistent fields are all calculated or lookup fields,
// acCombineAlways for every definition without a field (after the persistent ones).
enum TFieldsAutoCreationMode : Byte { acExclusive, acCombineComputed, acCombineAlways };
PL_ENUM_INFO(TFieldsAutoCreationMode, acExclusive, acCombineComputed, acCombineAlways)

class TDataSet;

// How a dataset makes its fields (its FieldOptions); changed only while it is closed.
class TFieldOptions : public TPersistent {
  PL_CLASS(TFieldOptions, TPersistent)
  PL_PUBLISHED(TFieldOptions)
public:
  explicit TFieldOptions(TDataSet* dataSet) : FDataSet(dataSet) {}
  void Assign(TPersistent* source) override;
  TFieldsAutoCreationMode GetAutoCreateMode() const { return FAutoCreateMode; }
  void SetAutoCreateMode(TFieldsAutoCreationMode value);

protected:
  TPersistent* GetOwner() override;

private:
  TDataSet* FDataSet;
  TFieldsAutoCreationMode FAutoCreateMode = acExclusive;
};

class TDataSet : public TComponent {
  PL_CLASS(TDataSet, TComponent)
public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  // --- opening and closing ---
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool GetActive() const { return FState != dsInactive; }
  // Opening: BeforeOpen, the cursor opens, browse state, AfterOpen, AfterScroll (when not empty).
  // Closing: BeforeClose, inactive state, the cursor closes, AfterClose. While the component is
  // read from a form file the value waits for Loaded.
  virtual void SetActive(bool value);
  TDataSetState GetState() const { return FState; }
  // Builds the field definitions, opening the cursor for that when it is closed.
  void InitFieldDefs();

  // --- navigation ---
  void First();
  void Last();
  void Next();
  void Prior();
  // Moves up to `distance` records (back when negative); returns how far it moved.
  Integer MoveBy(Integer distance);
  bool GetBof() const { return FBOF; }
  bool GetEof() const { return FEOF; }
  bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
  // -1 and nothing here; descendants that number their records override them.
  virtual Integer GetRecNo();
  virtual void SetRecNo(Integer value);
  virtual Integer GetRecordCount();
  // Whether RecNo and RecordCount are meaningful.
  virtual bool IsSequenced();
  // Re-reads the records (InternalRefresh) and the window around the current one.
  void Refresh();
  // Rebuilds the window around the cursor's record: rmExact fails with SRecordNotFound when
  // that record is gone (otherwise the next or the prior record is taken), rmCenter puts it in
  // the middle of the window (otherwise it keeps its place).
  virtual void Resync(TResyncMode mode);
  // Moves the descendant's cursor onto the active record.
  void UpdateCursorPos();
  // The descendant's cursor is no longer known to be on any buffered record.
  void CursorPosChanged() { FCurrentRecord = -1; }

  // --- editing ---
  // Edit state; on an empty dataset an insert.
  void Edit();
  // A new record before the current one / at the end, in insert state.
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // A new record with the values (in field order) posted at once through InternalAddRecord.
  // Unassigned leaves a field as initialised, Null makes it null.
  void InsertRecord(std::initializer_list<Variant> values);
  void AppendRecord(std::initializer_list<Variant> values);
  // Assigns the values (in field order) in edit or insert state; Unassigned skips a field.
  void SetFields(std::initializer_list<Variant> values);
  // Posts (or cancels an unmodified edit) so that the dataset is in browse state.
  void CheckBrowseMode();
  // Asks the controls to write their pending edits (deUpdateRecord); raises SNotEditing
  // outside the edit states.
  void UpdateRecord();
  virtual void CheckActive();
  virtual void CheckInactive();
  bool GetModified() const { return FModified; }
  // Whether the records may be changed; true here.
  virtual bool GetCanModify();
  // usUnmodified here; descendants with cached updates override it.
  virtual TUpdateStatus UpdateStatus();

  // --- bookmarks ---
  bool GetBookmarkAvailable();
  // The active record's bookmark; empty when there is none.
  TBookmark GetBookmark();
  // Makes the bookmark's record current (an empty bookmark is ignored).
  void GotoBookmark(const TBookmark& bookmark);
  void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
  // False and 0 here; descendants with bookmarks override them.
  virtual bool BookmarkValid(const TBookmark& bookmark);
  virtual Integer CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2);

  // --- controls ---
  // Stops the data events to the data sources; the matching EnableControls sends one
  // deDataSetChange (deLayoutChange when the layout changed meanwhile).
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }

  // --- fields ---
  TFields* GetFields() const { return FFields; }
  Integer GetFieldCount() const { return FFields->GetCount(); }
  // By name, or by full name among child fields; nullptr when absent.
  TField* FindField(const String& fieldName);
  // Raises SDataSetFieldNotFound.
  TField* FieldByName(const String& fieldName);
  TField* FieldByNumber(Integer fieldNo);
  TFieldDefs* GetFieldDefs() const { return FFieldDefs; }
  void SetFieldDefs(TFieldDefs* value) { FFieldDefs->Assign(value); }
  // The definitions with their paths, rebuilt when the definitions changed.
  TFieldDefList* GetFieldDefList();
  // Every field with its full name, rebuilt when the fields changed.
  TFieldList* GetFieldList();
  // The value of one field, or a variant array for several names separated by ";".
  Variant GetFieldValues(const String& fieldNames);
  void SetFieldValues(const String& fieldNames, const Variant& value);
  // The fields named in a ";" list (SDataSetFieldNotFound for a name that is none).
  void GetFieldList(std::vector<TField*>& list, const String& fieldNames);
  void GetFieldNames(TStrings* list);
  // No persistent field: the fields are the ones CreateFields makes.
  bool GetDefaultFields() const;
  bool GetObjectView() const { return FObjectView; }
  void SetObjectView(bool value);
  bool GetSparseArrays() const { return FSparseArrays; }
  virtual void SetSparseArrays(bool value);
  bool GetAutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool value) { FAutoCalcFields = value; }
  Integer GetCalcFieldsSize() const { return FCalcFieldsSize; }
  // The name by which a field is found and bound: FieldPath (PlFields.h) here; descendants that
  // flatten structured columns answer otherwise.
  virtual String GetFieldFullName(TField* field) { return FieldPath(field); }
  // DefaultFieldClass of the type / of the definition's type.
  virtual TClassRef<TField> GetFieldClass(TFieldType fieldType);
  virtual TClassRef<TField> GetFieldClass(TFieldDef* fieldDef);

  // --- field values (see PlFields.h for the formats) ---
  // The value of the field in the buffer the state selects; false when null (a nullptr buffer
  // only asks). The base has no records: false.
  virtual bool GetFieldData(TField* field, void* buffer);
  // A string field's value read in place, where the dataset holds it as the field's UTF-8 text:
  // true with `text` (valid until the record buffer changes) or `isNull`; false when the value
  // comes through GetFieldData only, as here.
  virtual bool GetFieldText(TField* field, std::string_view& text, bool& isNull);
  // nativeFormat false: in the field class's format, converted by DataConvert. With nativeFormat
  // true it must answer as the form above, which fields call for native values directly.
  virtual bool GetFieldData(TField* field, void* buffer, bool nativeFormat);
  // The field of that field number (false when there is none).
  virtual bool GetFieldData(Integer fieldNo, void* buffer);
  virtual bool GetFieldData(TField* field, TValueBuffer& buffer);
  virtual bool GetFieldData(TField* field, TValueBuffer& buffer, bool nativeFormat);
  // Writes the value (nullptr: null). The base has no records and does nothing.
  virtual void SetFieldData(TField* field, const void* buffer);
  virtual void SetFieldData(TField* field, const void* buffer, bool nativeFormat);
  virtual void SetFieldData(TField* field, const TValueBuffer& buffer);
  virtual void SetFieldData(TField* field, const TValueBuffer& buffer, bool nativeFormat);
  // A stream over a blob field of the current record, owned by the caller; nullptr here.
  virtual TStream* CreateBlobStream(TField* field, TBlobStreamMode mode);

  // --- data sources and master/detail ---
  // The data source this dataset follows as a detail; nullptr here.
  virtual TDataSource* GetDataSource();
  // Whether following `dataSource` would link this dataset to itself.
  bool IsLinkedTo(TDataSource* dataSource);
  // The pairs of master and detail fields that link this dataset to its master; none here.
  virtual void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);

  // --- nested datasets ---
  // The dataset field of the parent that this dataset is nested in; nullptr when none.
  TDataSetField* GetDataSetField() const { return FDataSetField; }
  // Nests this dataset in the field's dataset (nullptr: in none). A dataset the field held
  // before is let go.
  void SetDataSetField(TDataSetField* value);
  // The datasets nested in the dataset fields of this one, in field order.
  std::vector<TDataSet*> GetNestedDataSets();

  // --- search ---
  // Not supported here: false, Null, false.
  virtual bool Locate(const String& keyFields, const Variant& keyValues, TLocateOptions options);
  virtual Variant Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields);
  virtual bool FindRecord(bool restart, bool goForward);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool GetFound() const { return FFound; }

  // --- filters (the base only keeps the settings; descendants apply them) ---
  const String& GetFilter() const { return FFilterText; }
  virtual void SetFilterText(const String& value);
  bool GetFiltered() const { return FFiltered; }
  virtual void SetFiltered(bool value);
  TFilterOptions GetFilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions value);
  TFilterRecordEvent GetOnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(TFilterRecordEvent value);

  TCheckConstraints* GetConstraints() const { return FConstraints; }
  void SetConstraints(TCheckConstraints* value) { FConstraints->Assign(value); }
  TFieldOptions* GetFieldOptions() const { return FFieldOptions; }
  void SetFieldOptions(TFieldOptions* value) { FFieldOptions->Assign(value); }

  // Above 0: records are read in dsBlockRead, without data events per record.
  Integer GetBlockReadSize() const { return FBlockReadSize; }
  virtual void SetBlockReadSize(Integer value);
  bool IsUniDirectional() const { return FIsUniDirectional; }

  // --- events ---
  TDataSetNotifyEvent GetBeforeOpen() const { return FBeforeOpen; }
  void SetBeforeOpen(TDataSetNotifyEvent e) { FBeforeOpen = e; }
  TDataSetNotifyEvent GetAfterOpen() const { return FAfterOpen; }
  void SetAfterOpen(TDataSetNotifyEvent e) { FAfterOpen = e; }
  TDataSetNotifyEvent GetBeforeClose() const { return FBeforeClose; }
  void SetBeforeClose(TDataSetNotifyEvent e) { FBeforeClose = e; }
  TDataSetNotifyEvent GetAfterClose() const { return FAfterClose; }
  void SetAfterClose(TDataSetNotifyEvent e) { FAfterClose = e; }
  TDataSetNotifyEvent GetBeforeInsert() const { return FBeforeInsert; }
  void SetBeforeInsert(TDataSetNotifyEvent e) { FBeforeInsert = e; }
  TDataSetNotifyEvent GetAfterInsert() const { return FAfterInsert; }
  void SetAfterInsert(TDataSetNotifyEvent e) { FAfterInsert = e; }
  TDataSetNotifyEvent GetBeforeEdit() const { return FBeforeEdit; }
  void SetBeforeEdit(TDataSetNotifyEvent e) { FBeforeEdit = e; }
  TDataSetNotifyEvent GetAfterEdit() const { return FAfterEdit; }
  void SetAfterEdit(TDataSetNotifyEvent e) { FAfterEdit = e; }
  TDataSetNotifyEvent GetBeforePost() const { return FBeforePost; }
  void SetBeforePost(TDataSetNotifyEvent e) { FBeforePost = e; }
  TDataSetNotifyEvent GetAfterPost() const { return FAfterPost; }
  void SetAfterPost(TDataSetNotifyEvent e) { FAfterPost = e; }
  TDataSetNotifyEvent GetBeforeCancel() const { return FBeforeCancel; }
  void SetBeforeCancel(TDataSetNotifyEvent e) { FBeforeCancel = e; }
  TDataSetNotifyEvent GetAfterCancel() const { return FAfterCancel; }
  void SetAfterCancel(TDataSetNotifyEvent e) { FAfterCancel = e; }
  TDataSetNotifyEvent GetBeforeDelete() const { return FBeforeDelete; }
  void SetBeforeDelete(TDataSetNotifyEvent e) { FBeforeDelete = e; }
  TDataSetNotifyEvent GetAfterDelete() const { return FAfterDelete; }
  void SetAfterDelete(TDataSetNotifyEvent e) { FAfterDelete = e; }
  TDataSetNotifyEvent GetBeforeScroll() const { return FBeforeScroll; }
  void SetBeforeScroll(TDataSetNotifyEvent e) { FBeforeScroll = e; }
  TDataSetNotifyEvent GetAfterScroll() const { return FAfterScroll; }
  void SetAfterScroll(TDataSetNotifyEvent e) { FAfterScroll = e; }
  TDataSetNotifyEvent GetBeforeRefresh() const { return FBeforeRefresh; }
  void SetBeforeRefresh(TDataSetNotifyEvent e) { FBeforeRefresh = e; }
  TDataSetNotifyEvent GetAfterRefresh() const { return FAfterRefresh; }
  void SetAfterRefresh(TDataSetNotifyEvent e) { FAfterRefresh = e; }
  TDataSetNotifyEvent GetOnCalcFields() const { return FOnCalcFields; }
  void SetOnCalcFields(TDataSetNotifyEvent e) { FOnCalcFields = e; }
  TDataSetNotifyEvent GetOnNewRecord() const { return FOnNewRecord; }
  void SetOnNewRecord(TDataSetNotifyEvent e) { FOnNewRecord = e; }
  TDataSetErrorEvent GetOnEditError() const { return FOnEditError; }
  void SetOnEditError(TDataSetErrorEvent e) { FOnEditError = e; }
  TDataSetErrorEvent GetOnPostError() const { return FOnPostError; }
  void SetOnPostError(TDataSetErrorEvent e) { FOnPostError = e; }
  TDataSetErrorEvent GetOnDeleteError() const { return FOnDeleteError; }
  void SetOnDeleteError(TDataSetErrorEvent e) { FOnDeleteError = e; }

protected:
  friend class TCustomConnection;
  friend class TDataLink;
  friend class TDataSource;
  friend class TField;
  friend class TFields;
  friend class TFieldDefs;

  // --- hooks every descendant implements ---
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  // Frees the buffer and clears the pointer.
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  // doCheck: a failure of the descendant raises instead of answering grError.
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitFieldDefs() = 0;
  // Called from Loaded at design time with the exception that an opening raised.
  virtual void InternalHandleException() = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  // Empties a buffer for a new record.
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalDelete() = 0;
  // Stores a whole new record: at the end, or before the cursor's record.
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;

  // --- hooks with a default ---
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  // Raises SFieldRequired for a required, writable data field that is null.
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& data);
  virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data);
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer);
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value);
  // Clears the calculated-field area of a buffer; the base has none.
  virtual void ClearCalcFields(TRecordBuffer buffer);
  // CalculateFields when there are calculated or lookup fields.
  virtual void GetCalcFields(TRecordBuffer buffer);
  // InternalInitRecord, ClearCalcFields and the flag bfInserted.
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void DoOnNewRecord();
  // Converts a value of the field between the field class's format and the native one.
  virtual void DataConvert(TField* field, const void* source, void* dest, bool toNative);
  // Raises SFieldTypeMismatch or SFieldSizeMismatch when the field cannot show the definition.
  virtual void CheckFieldCompatibility(TField* field, TFieldDef* fieldDef);
  // The field definitions changed.
  virtual void DefChanged(TObject* sender);
  // Opens the cursor (infoQuery: only to learn the field definitions).
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  // Reacts to a data event and passes it to the data sources. The dataset's own operations call
  // it only for an event that someone hears: a data source, a disabled or block-reading state
  // (which keeps what EnableControls announces), or this class (SetHeardDataEvents). Navigation
  // sends two events a move that, as a rule, nobody hears.
  virtual void DataEvent(TDataEvent event, NativeInt info) { HandleDataEvent(event, info); }
  static constexpr unsigned DataEventBit(TDataEvent event) { return 1u << event; }
  // The events that DataEvent reacts to itself, as DataEventBit flags: every event, unless a
  // class that knows its DataEvent narrows the set; the base's own events (field and layout
  // changes) always stay in it. A descendant that overrides DataEvent widens the set by its
  // events again.
  unsigned GetHeardDataEvents() const { return FHeardDataEvents; }
  void SetHeardDataEvents(unsigned events) { FHeardDataEvents = events | BaseDataEvents; }
  // The value of a field in another state (dsOldValue, dsNewValue, dsCurValue); Null for a
  // field that is not a data field.
  virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);
  // Reads the next / prior record into the window; false at the end.
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();
  Integer GetNextRecords();
  Integer GetPriorRecords();
  // Moves to the next record while reading blocks.
  virtual void BlockReadNext();
  virtual void DoAfterCancel();
  virtual void DoAfterClose();
  virtual void DoAfterDelete();
  virtual void DoAfterEdit();
  virtual void DoAfterInsert();
  virtual void DoAfterOpen();
  virtual void DoAfterPost();
  virtual void DoAfterRefresh();
  virtual void DoAfterScroll();
  virtual void DoBeforeCancel();
  virtual void DoBeforeClose();
  virtual void DoBeforeDelete();
  virtual void DoBeforeEdit();
  virtual void DoBeforeInsert();
  virtual void DoBeforeOpen();
  virtual void DoBeforePost();
  virtual void DoBeforeRefresh();
  virtual void DoBeforeScroll();
  virtual void DoOnCalcFields();

  void Loaded() override;

  // --- services for descendants ---
  // Sends the event to every active nested dataset.
  void NotifyNestedDataSets(TDataEvent event);
  void SetState(TDataSetState value);
  // A state for a short operation, without data events; RestoreState returns to the saved one.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) { FModified = value; }
  void SetFound(bool value) { FFound = value; }
  void SetUniDirectional(bool value) { FIsUniDirectional = value; }
  void CheckBiDirectional();
  // Fills the calculated fields of a buffer in dsCalcFields (lookups, then OnCalcFields).
  void CalculateFields(TRecordBuffer buffer);
  // Builds the flat list of definitions; GetFieldDefList calls it when the definitions changed.
  virtual void UpdateFieldDefList();
  // The default fields: one per definition without a field (flattened unless ObjectView). Does
  // nothing when there are persistent fields.
  void CreateFields();
  // Frees the default fields.
  void DestroyFields();
  // Gives each field its field number (data fields, from the definition of its full name) or
  // its offset in the calculated area; false unbinds.
  void BindFields(bool binding);
  // Raises SFieldNameMissing or SDuplicateFieldName.
  void CheckFieldName(const String& fieldName);
  void UpdateBufferCount();
  void ClearBuffers();
  void FreeFieldBuffers();

  TRecordBuffer ActiveBuffer() const { return FBuffers[static_cast<std::size_t>(FActiveRecord)]; }
  // The buffer after the records of the window, for reading a record aside.
  TRecordBuffer TempBuffer() const { return FBuffers[static_cast<std::size_t>(FRecordCount)]; }
  // The buffer whose calculated fields are being computed.
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  // Buffer `index` of the window, 0 .. GetBufferCount() (the last is the temporary one).
  TRecordBuffer GetBuffer(Integer index) const { return FBuffers[static_cast<std::size_t>(index)]; }
  Integer GetBufferCount() const { return FBufferCount; }
  // Index of the active record in the window, and the number of records in it.
  Integer GetActiveRecord() const { return FActiveRecord; }
  Integer GetBufferedRecordCount() const { return FRecordCount; }
  Integer GetBookmarkSize() const { return FBookmarkSize; }
  void SetBookmarkSize(Integer value) { FBookmarkSize = value; }

private:
  void DoInternalOpen();
  void SetBufListSize(Integer value);
  void SetBufferCount(Integer value);
  void SetCurrentRecord(Integer index);
  void MoveBuffer(Integer curIndex, Integer newIndex) {
    // Neighbours swap: every scroll of a one-record window.
    if (curIndex - newIndex == 1 || newIndex - curIndex == 1) {
      std::swap(FBuffers[static_cast<std::size_t>(curIndex)], FBuffers[static_cast<std::size_t>(newIndex)]);
    } else if (curIndex != newIndex) {
      RotateBuffer(curIndex, newIndex);
    }
  }
  void RotateBuffer(Integer curIndex, Integer newIndex);
  void ActivateBuffers();
  void AdjustFirstRecord(Integer delta);
  void BeginInsertAppend();
  void EndInsertAppend();
  // Puts a new, initialised buffer at the active position (before the current record) or
  // alone at the end of the window.
  void PrepareInsertBuffer(bool append);
  void AddRecord(std::initializer_list<Variant> values, bool append);
  // UpdateCursorPos and the operation; an EDatabaseError goes to the error event, which may
  // retry or abort.
  template <class F> void CheckOperation(F operation, const TDataSetErrorEvent& errorEvent);
  void AddDataSource(TDataSource* dataSource);
  void RemoveDataSource(TDataSource* dataSource);
  void UpdateCalcFields(TField* field);
  // DataEvent's work for a changed field and for the data sources.
  void HandleDataEvent(TDataEvent event, NativeInt info);
  // DataEvent when the event is heard (see DataEvent).
  [[gnu::always_inline]] void SendDataEvent(TDataEvent event, NativeInt info) {
    if (((FHeardDataEvents >> event) & 1u) != 0 || FDisableCount != 0 || FState == dsBlockRead ||
        FDataSources.GetCount() > 0)
      DataEvent(event, info);
  }
  void FieldChanged(TField* field);
  void NotifyDataSources(TDataEvent event, NativeInt info);

  TFields* FFields;
  TFieldList* FFieldList;
  TDataSetField* FDataSetField = nullptr;
  bool FFieldListValid = false;
  TFieldDefs* FFieldDefs;
  TFieldDefList* FFieldDefList;
  Integer FFieldDefListChange = -1;  // FieldDefs' change count when the list was built
  TCheckConstraints* FConstraints;
  TFieldOptions* FFieldOptions;
  TList FDataSources;
  std::vector<TRecordBuffer> FBuffers;
  TRecordBuffer FCalcBuffer = nullptr;
  Integer FBufferCount = 0;
  Integer FRecordCount = 0;
  Integer FActiveRecord = 0;
  Integer FCurrentRecord = -1;
  Integer FBookmarkSize = 0;
  Integer FCalcFieldsSize = 0;
  Integer FDisableCount = 0;
  Integer FBlockReadSize = 0;
  TDataSetState FState = dsInactive;
  TDataSetState FDisableState = dsInactive;
  TDataEvent FEnableEvent = deDataSetChange;
  static constexpr unsigned BaseDataEvents = 1u << deFieldChange | 1u << deFieldListChange | 1u << deLayoutChange;
  unsigned FHeardDataEvents = ~0u;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FFound = false;
  bool FStreamedActive = false;
  bool FInternalOpenComplete = false;
  bool FAutoCalcFields = true;
  bool FObjectView = false;
  bool FSparseArrays = false;
  bool FIsUniDirectional = false;
  bool FFiltered = false;
  String FFilterText;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;
  TDataSetNotifyEvent FBeforeOpen, FAfterOpen, FBeforeClose, FAfterClose, FBeforeInsert, FAfterInsert,
      FBeforeEdit, FAfterEdit, FBeforePost, FAfterPost, FBeforeCancel, FAfterCancel, FBeforeDelete,
      FAfterDelete, FBeforeScroll, FAfterScroll, FBeforeRefresh, FAfterRefresh, FOnCalcFields, FOnNewRecord;
  TDataSetErrorEvent FOnEditError, FOnPostError, FOnDeleteError;
};

// The services a dataset offers to a provider (a component that serves it to client datasets
// or a remote tier). Datasets that support providers implement it; a caller finds it with
// dynamic_cast<IProviderSupport*>.
class IProviderSupport {
public:
  virtual ~IProviderSupport() = default;

  virtual bool PSIsSQLBased() = 0;
  virtual bool PSIsSQLSupported() = 0;
  virtual String PSGetQuoteChar() = 0;
  virtual TParams* PSGetParams() = 0;
  virtual void PSSetParams(TParams* params) = 0;
  virtual void PSSetCommandText(const String& commandText) = 0;
  // The key fields, separated by ";": here the names of the dataset's fields whose provider flags
  // hold pfInKey, in field order (empty when this object is no dataset).
  virtual String PSGetKeyFields();
  virtual String PSGetTableName() = 0;
  // An index definition of the default order, owned by the caller; nullptr when there is none.
  virtual TIndexDef* PSGetDefaultOrder() = 0;
  virtual bool PSInTransaction() = 0;
  virtual void PSStartTransaction() = 0;
  virtual void PSEndTransaction(bool commit) = 0;
  virtual void PSExecute() = 0;
  // Prepares the dataset for a new round of the provider; nothing here.
  virtual void PSReset() {}
  // Applies one record of a delta; false leaves it to the provider.
  virtual bool PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta) = 0;
  // Runs a statement; returns the rows affected. The second form hands out a dataset of the
  // result, owned by the caller; the third does so when resultSet is not nullptr.
  virtual Integer PSExecuteStatement(const String& sql, TParams* params) = 0;
  virtual Integer PSExecuteStatement(const String& sql, TParams* params, TDataSet*& resultSet) = 0;
  virtual Integer PSExecuteStatement(const String& sql, TParams* params, TDataSet** resultSet) = 0;
};
