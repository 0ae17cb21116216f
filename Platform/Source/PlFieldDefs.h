// Field definitions: the columns a dataset offers, from which it creates its default fields.
//
// TFieldDefs is a collection of TFieldDef owned by a dataset; a definition of a structured type
// (ftADT, ftArray) has child definitions of its own. Every change of a dataset's definitions
// reaches the dataset's DefChanged (outside the dataset's own updates, see TFieldDefs::Update)
// and makes its flat list out of date. The flat list (TFieldDefList) names each definition with
// its path: "Parent.Child" below an ADT, "Parent[Child]" below an array (array elements are
// named by their index), and only the child's name below a definition marked faUnNamed.
//
// TIndexDef describes an index (its fields and its descending fields); the provider interface
// hands one out as a dataset's default order.
#pragma once

#include <vector>

#include "PlCollections.h"
#include "PlFields.h"
#include "PlSets.h"

enum TFieldAttribute : Byte { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
PL_ENUM_INFO(TFieldAttribute, faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed)
using TFieldAttributes = TSet<TFieldAttribute, faFixed>;

class TFieldDef;

class TFieldDefs : public TOwnedCollection {
  PL_CLASS(TFieldDefs, TOwnedCollection)
public:
  // The definitions of a dataset.
  explicit TFieldDefs(TDataSet* dataSet);
  // The child definitions of a definition.
  explicit TFieldDefs(TFieldDef* parentDef);

  // A new definition; an empty name raises SFieldNameMissing.
  TFieldDef* Add(const String& name, TFieldType dataType, Integer size = 0, bool required = false);
  TFieldDef* AddFieldDef();
  // By name, ignoring ASCII case; -1 / nullptr when absent. Find raises SDataSetFieldNotFound.
  Integer IndexOf(const String& name) const;
  TFieldDef* FindDef(const String& name) const;
  TFieldDef* Find(const String& name) const;
  // Asks the dataset for its definitions (InitFieldDefs) unless they are up to date.
  void Update();
  void GetItemNames(TStrings* list) const;

  TFieldDef* GetItems(Integer index) const;
  TFieldDef* operator[](Integer index) const { return GetItems(index); }
  TDataSet* GetDataSet() const { return FDataSet; }
  TFieldDef* GetParentDef() const { return FParentDef; }
  // Whether the definitions describe the dataset's current columns.
  bool GetUpdated() const { return FUpdated; }
  void SetUpdated(bool value) { FUpdated = value; }
  // Whether CreateFields also creates fields of faHiddenCol definitions.
  bool GetHiddenFields() const { return FHiddenFields; }
  void SetHiddenFields(bool value) { FHiddenFields = value; }
  // Counts the changes of these definitions and of every child definition below them.
  Integer GetChangeCount() const { return FChangeCount; }

protected:
  // Counts the change and tells the dataset (DefChanged), except within an update made by the
  // dataset itself (InitFieldDefs).
  void Update(TCollectionItem* item) override;

private:
  friend class TDataSet;
  void Touch();

  TDataSet* FDataSet;
  TFieldDef* FParentDef;
  bool FUpdated = false;
  bool FHiddenFields = false;
  Integer FChangeCount = 0;
  Integer FInternalUpdateCount = 0;
};

// Form files keep a dataset's definitions as the collection "FieldDefs": each item with its
// Name, Attributes, ChildDefs, DataType, Precision and Size.
class TFieldDef : public TCollectionItem {
  PL_CLASS(TFieldDef, TCollectionItem)
  PL_PUBLISHED(TFieldDef)
public:
  explicit TFieldDef(TCollection* collection);
  TFieldDef(TFieldDefs* owner, const String& name, TFieldType dataType, Integer size, bool required,
            Integer fieldNo);
  ~TFieldDef() override;

  void Assign(TPersistent* source) override;
  // A field of the dataset's class for this definition (and its children for an object field),
  // owned by `owner`; a type without a field class raises SUnknownFieldType.
  TField* CreateField(TComponent* owner, TObjectField* parentField = nullptr, const String& fieldName = String(),
                      bool createChildren = true);
  // The dataset's class for this definition.
  TClassRef<TField> GetFieldClass();
  bool HasChildDefs() const { return FChildDefs && FChildDefs->GetCount() > 0; }

  String GetDisplayName() override { return FName.empty() ? inherited::GetDisplayName() : FName; }
  // Renames; raises SDuplicateDefName when the collection holds that name already.
  void SetDisplayName(const String& value) override;
  const String& GetName() const { return FName; }
  void SetName(const String& value) { SetDisplayName(value); }
  TFieldType GetDataType() const { return FDataType; }
  void SetDataType(TFieldType value);
  Integer GetSize() const { return FSize; }
  void SetSize(Integer value);
  Integer GetPrecision() const { return FPrecision; }
  void SetPrecision(Integer value);
  TFieldAttributes GetAttributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes value);
  bool GetRequired() const { return FAttributes.Contains(faRequired); }
  void SetRequired(bool value);
  // The explicit number, else the position + 1.
  Integer GetFieldNo() const;
  void SetFieldNo(Integer value) { FFieldNo = value; }
  bool GetInternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool value);
  // Created on first use.
  TFieldDefs* GetChildDefs();
  void SetChildDefs(TFieldDefs* value);
  TFieldDef* GetParentDef() const;
  TFieldDefs* GetFieldDefs() const;

private:
  String FName;
  TFieldType FDataType = ftUnknown;
  Integer FSize = 0;
  Integer FPrecision = 0;
  TFieldAttributes FAttributes;
  Integer FFieldNo = 0;
  bool FInternalCalcField = false;
  TFieldDefs* FChildDefs = nullptr;
};

// Every definition of a dataset, child definitions included, under its path.
class TFieldDefList : public TObject {
  PL_CLASS(TFieldDefList, TObject)
public:
  // Rebuilds the list from the definitions.
  void Update(TFieldDefs* defs);
  // By path, ignoring ASCII case; nullptr when absent.
  TFieldDef* Find(const String& name) const;
  Integer GetCount() const { return static_cast<Integer>(FDefs.size()); }
  TFieldDef* GetFieldDefs(Integer index) const;
  const String& GetStrings(Integer index) const;

private:
  void AddDefs(TFieldDefs* defs, const String& prefix, bool arrayElements);
  std::vector<TFieldDef*> FDefs;
  std::vector<String> FNames;
};

enum TIndexOption : Byte { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TSet<TIndexOption, ixNonMaintained>;

class TIndexDef : public TCollectionItem {
  PL_CLASS(TIndexDef, TCollectionItem)
public:
  explicit TIndexDef(TCollection* collection) : TCollectionItem(collection) {}

  const String& GetName() const { return FName; }
  void SetName(const String& value) { FName = value; }
  // ";"-separated field names.
  const String& GetFields() const { return FFields; }
  void SetFields(const String& value) { FFields = value; }
  // The fields among Fields sorted in descending order.
  const String& GetDescFields() const { return FDescFields; }
  void SetDescFields(const String& value) { FDescFields = value; }
  TIndexOptions GetOptions() const { return FOptions; }
  void SetOptions(TIndexOptions value) { FOptions = value; }

private:
  String FName;
  String FFields;
  String FDescFields;
  TIndexOptions FOptions;
};
