// The virtual table: an in-memory dataset whose structure comes from its own field definitions
// (or its persistent fields) and whose records live only in its record store. It saves and loads
// itself in its binary table format, reads the rowset XML that the memory dataset writes, copies
// other datasets and keeps its records in the form file.
//
// The binary table format (little-endian, no signature; the writer writes version 4, the reader
// takes versions 0 to 4 and reads later ones as 4):
//   Int16 version, UInt16 definition count, the definitions (UInt16 name length, the name in the
//   default 8-bit encoding, UInt16 field type, UInt16 size, Int32 precision from version 3),
//   from version 1 the persistent-field section (UInt16 count; per field its name, UInt16 kind,
//   UInt16 type or 555 for an auto-increment field of this unit followed, from version 4, by the
//   UInt16 AutoGenerateValue and the Int32 current value, initial value and increment; then the
//   UInt16 size), Int32 record count, and per record one value per definition: the value's byte
//   count (UInt16 before version 2, else Int32; 0 is null), the bytes, and for a variant field
//   the UInt16 variant type. Texts are their characters (UTF-16LE for wide texts), blobs their
//   content, variable bytes their data; every other value is the record store's slot of its
//   storage type (VirtualTableSteps.h lists the sizes).
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "NxMemDS.h"
#include "PlFilers.h"

class TVirtualTable;
class XmlTextReader;

enum TVirtualTableOption : Byte { voPersistentData, voStored, voSetEmptyStrToNull, voSkipUnSupportedFieldTypes };
PL_ENUM_INFO(TVirtualTableOption, voPersistentData, voStored, voSetEmptyStrToNull, voSkipUnSupportedFieldTypes)
using TVirtualTableOptions = TSet<TVirtualTableOption, voSkipUnSupportedFieldTypes>;
inline const TVirtualTableOptions DefaultVirtualTableOptions{voPersistentData, voStored, voSkipUnSupportedFieldTypes};

using TVirtualTableProgressEvent = TDelegate<void(TObject* Sender, Integer Percent)>;

// The binary table format and the rowset XML.
enum TNxFileFormat : Byte { ffVTD, ffXML };

// True: DeleteField rebuilds the data itself, and a changed field list does not reload the data
// (default false).
extern bool VTOldBehavior;

// The auto-increment field of a virtual table: each insert hands out the current value and
// advances it by Increment; a value stored by the user (while InitialValue is -1) moves the
// current value past it, so that it is never handed out again.
class TVirtualAutoIncField : public TAutoIncField {
  PL_CLASS(TVirtualAutoIncField, TAutoIncField)
  PL_PUBLISHED(TVirtualAutoIncField)
public:
  explicit TVirtualAutoIncField(TComponent* owner);

  // -1: not set; the current value then starts at 1, otherwise at the initial value.
  Integer GetInitialValue() const { return FInitialValue; }
  void SetInitialValue(Integer value);
  // Above 0; a smaller value raises EDatabaseError SAutoIncIncrement.
  Integer GetIncrement() const { return FIncrement; }
  void SetIncrement(Integer value);
  // The next value to hand out.
  Integer GetCurrentValue() const { return FCurrentValue; }
  void SetCurrentValue(Integer value) { FCurrentValue = value; }

private:
  friend class TVirtualTable;
  // Hands out the current value and advances it.
  Integer TakeValue();
  // Moves the current value past a value stored by the user.
  void PassValue(Int64 value);

  Integer FCurrentValue = 1;
  Integer FInitialValue = -1;
  Integer FIncrement = 1;
};

// The record store of a virtual table: its descriptors come from the table's field definitions
// or persistent fields (the storage layout), and a refresh keeps the records.
class TVirtualTableData : public TMemData {
  PL_CLASS(TVirtualTableData, TMemData)
public:
  explicit TVirtualTableData(TVirtualTable* owner) : FOwner(owner) {}

  void Reopen() override {}
  // The inherited defaults, with the table's DefaultSortType for texts.
  void SetSortDefaults(TSortColumn* sortColumn) override;

  // Links a record built outside the dataset after the last one, taking over its complex
  // values; AppendedRecords numbers and counts those from `first` on. ReserveRecords lets the
  // blocks of a load of `count` records hold more items each.
  PItemHeader AppendBuiltRecord(Pointer recBuf);
  void AppendedRecords(PItemHeader first);
  void ReserveRecords(Integer count);
  // A record being built: a top-level data column's value is present, and an 8- or 16-bit text
  // of `length` characters goes straight into its slot (cut to the column's length).
  void SetPresent(TFieldDesc* field, Pointer recBuf) {
    const Integer itemSize = IndicatorItemSize();
    Byte* indicator = static_cast<Byte*>(recBuf) + DataIndicatorOffset(field, itemSize);
    if (itemSize == 2) {
      Marshal::WriteInt16(indicator, 0);
    } else {
      indicator[0] = 0;
    }
  }
  void PutText(TFieldDesc* field, Pointer recBuf, const Byte* chars, std::size_t length);

protected:
  void InternalOpen(bool disableInitFields) override;
  void CreateFieldDescs() override;

private:
  TVirtualTable* FOwner;
};

// One persistent field of the table as a load remembers it.
struct TPersistentField {
  String Name;
  String FieldName;
  Integer FieldType = 0;
  Integer FieldSize = 0;
};

class TVirtualTable : public TMemDataSet {
  PL_CLASS(TVirtualTable, TMemDataSet)
  PL_PUBLISHED(TVirtualTable)
public:
  explicit TVirtualTable(TComponent* owner = nullptr);
  ~TVirtualTable() override;

  // From another virtual table: its visible records and its structure with persistent fields;
  // from any other dataset: AssignDataSet.
  void Assign(TPersistent* source) override;
  // A field type the table cannot store raises the unsupported-type database error.
  void AddField(const String& name, TFieldType fieldType, Integer size = 0, bool required = false);
  // An unknown name raises the framework's field-not-found error.
  void DeleteField(const String& name);
  // Deletes the records, then every field definition and every field.
  void DeleteFields();
  // Deletes every record.
  void Clear();

  // Structure and records from the binary table format or the rowset XML, told apart by the
  // content. loadFields replaces the structure by the file's; without it the table keeps its
  // structure and takes the values of the fields whose names match. A load that fails leaves
  // the table as it was before it.
  void LoadFromStream(TStream* stream, bool loadFields = true, bool decodeHTMLEntities = true);
  void LoadFromFile(const String& fileName, bool loadFields = true, bool decodeHTMLEntities = true);
  // The binary table format at the stream's position. storeFields adds the persistent fields;
  // storeAllData writes every record, past the filter and the master link.
  void SaveToStream(TStream* stream, bool storeFields = true, bool storeAllData = false);
  void SaveToFile(const String& fileName, bool storeFields = true, bool storeAllData = false);
  // Structure and records of any dataset.
  void AssignDataSet(TDataSet* source);

  TVirtualTableData* GetData() const { return static_cast<TVirtualTableData*>(Data); }
  bool GetCanModify() override;
  using TMemDataSet::GetFieldClass;
  // TVirtualAutoIncField for ftAutoInc.
  TClassRef<TField> GetFieldClass(TFieldType fieldType, Word dataType) override;
  // Read from a form file, true waits for Loaded (after the data).
  void SetActive(bool value) override;

  TVirtualTableOptions GetOptions() const { return FOptions; }
  void SetOptions(TVirtualTableOptions value);
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  TSortType GetDefaultSortType() const { return FDefaultSortType; }
  void SetDefaultSortType(TSortType value) { FDefaultSortType = value; }
  TVirtualTableProgressEvent GetOnProgress() const { return FOnVirtualTableProgress; }
  void SetOnProgress(TVirtualTableProgressEvent value) { FOnVirtualTableProgress = value; }
  void DoVirtualTableProgress(Integer percent);
  // The field definitions were made from the persistent fields.
  bool GetFieldDefsByField() const { return FFieldDefsByField; }

protected:
  friend class TVirtualTableData;

  void DefineProperties(TFiler* filer) override;
  void Loaded() override;
  void OpenCursor(bool infoQuery) override;
  void InternalOpen() override;
  void InternalClose() override;
  void CreateFieldDefs() override;
  void DefChanged(TObject* sender) override;
  void DataEvent(TDataEvent event, NativeInt info) override;
  void InternalInsert() override;
  void InternalSetFieldData(TField* field, const void* buffer, Word bufferLen) override;

  // The storage layout: one descriptor per data field or per field definition.
  void CreateStoreFieldDescs(TVirtualTableData* data);
  // Saves the records, rebuilds the store for the changed structure and loads them back.
  void Reload();
  void InternalSaveToStream(TStream* stream, bool storeFields, bool storeAllData);

private:
  // What a load replaces, kept until it ends: given back when it fails.
  struct TLoadBackup;
  // Binary format (VirtualTableBinary.cpp).
  void ReadBinaryFieldDefs(TStream* stream, Integer version, TFieldDefs* target);
  void ReadBinaryPersistentFields(TStream* stream, Integer version, bool loadFields,
                                  const std::vector<TPersistentField>& remembered);
  void ReadBinaryRecords(TStream* stream, Integer version, TFieldDefs* fileDefs, Integer recordCount);
  // Rowset XML (VirtualTableXml.cpp).
  static bool IsXmlStream(TStream* stream);
  // What the schema tells the rows: Display=Short pairs (a column's field name and the attribute
  // name its rows use), and the document's root element, whose end shows the document whole.
  struct TXmlSchema {
    std::vector<std::pair<String, String>> NameMap;
    String RootName;
  };
  void ReadXmlFieldDefs(XmlTextReader* reader, TFieldDefs* target, TXmlSchema& schema);
  void ReadXmlRecords(XmlTextReader* reader, const TXmlSchema& schema);
  // The steps of a load between taking the backup and dropping it.
  void InternalLoadFromStream(TStream* stream, bool loadFields, bool decodeHTMLEntities, TLoadBackup& backup);
  // Opens the table for appending loaded records: while it is read from a form file by the
  // steps of an open, otherwise by Open.
  void OpenForLoad();
  void CloseAfterLoad();
  // The table is being read from a form file.
  bool Reading() const;
  void ReadData(TStream* stream);
  void WriteData(TStream* stream);
  // Raises the unsupported-type message for a type the storage layout lacks.
  void CheckFieldType(TFieldType fieldType);
  // Whether records may be built in the store directly instead of through Append and Post:
  // nothing the dataset would run for an appended record is assigned (events, calculated fields,
  // constraints, default expressions, cached updates, a master, clones).
  bool CanBuildRecords();
  // Takes the persistent fields out of the table without freeing them (their component names
  // kept aside), or puts them back.
  void DetachFields(std::vector<TField*>& fields, std::vector<String>& names);
  void AttachFields(const std::vector<TField*>& fields, const std::vector<String>& names);

  TVirtualTableOptions FOptions = DefaultVirtualTableOptions;
  bool FStreamedActive = false;
  bool FAvoidRefreshData = false;
  Integer FAvoidReload = 0;
  std::unique_ptr<TMemoryStream> FRecordDataStream;
  TVirtualTableProgressEvent FOnVirtualTableProgress;
  bool FReadOnly = false;
  bool FLoadingData = false;
  // The table copies records into itself (AssignDataSet): read-only settings do not stop it.
  bool FCopyingData = false;
  TSortType FDefaultSortType = stCaseSensitive;
  bool FFieldDefsByField = false;
  // The next close keeps the store's records whatever the options (a load replaces the store).
  bool FKeepStoreOnClose = false;
};
