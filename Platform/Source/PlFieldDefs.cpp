/*
 * Holds the column definitions of a dataset, turns a definition into a field object and flattens
 * nested definitions into a list searched by path. A changed definition reports to its collection,
 * whose Update(TCollectionItem*) raises the change counters up the parent chain and then calls the
 * dataset's DefChanged. While the dataset fills in its own definitions, FInternalUpdateCount on
 * the outermost collection holds that call back. CreateField works in the other direction: it
 * reads a definition and its children, and attaches the new fields to a dataset or to a parent
 * field.
 */
#include "PlFieldDefs.h"

#include "PlDataSet.h"
#include "PlDbConsts.h"
#include "PlFinally.h"
#include "PlStrUtils.h"
#include "PlStringList.h"

// ---------------------------------------------------------------------------------------------
// TFieldDefs

TFieldDefs::TFieldDefs(TDataSet* dataSet)
    : TOwnedCollection(dataSet, TClassRef<TCollectionItem>::Of<TFieldDef>()), FDataSet(dataSet), FParentDef(nullptr) {}

// The dataset is taken from the collection that holds the parent, once, at construction. A parent
// outside a TFieldDefs collection gives a null dataset, and Update() and DefChanged are then
// skipped.
TFieldDefs::TFieldDefs(TFieldDef* parentDef)
    : TOwnedCollection(parentDef, TClassRef<TCollectionItem>::Of<TFieldDef>()),
      FDataSet(parentDef->GetFieldDefs() ? parentDef->GetFieldDefs()->GetDataSet() : nullptr),
      FParentDef(parentDef) {}

// The cast rests on the item class that both constructors pass to the base, TFieldDef.
TFieldDef* TFieldDefs::AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }

TFieldDef* TFieldDefs::Add(const String& name, TFieldType dataType, Integer size, bool required) {
  if (name.empty()) DatabaseError(SFieldNameMissing, FDataSet);
  // Groups the setters below into one update. The guard also ends it when one of them throws.
  BeginUpdate();
  auto done = Finally([this] { EndUpdate(); });
  TFieldDef* def = AddFieldDef();
  try {
    // The item is already in the collection, still unnamed, when SetName looks for a duplicate. On
    // failure it is freed below, so no half-filled definition stays behind.
    def->SetName(name);
    def->SetDataType(dataType);
    def->SetSize(size);
    def->SetRequired(required);
  } catch (...) {
    def->Free();
    throw;
  }
  return def;
}

Integer TFieldDefs::IndexOf(const String& name) const {
  for (Integer i = 0; i < GetCount(); ++i)
    if (SameText(GetItems(i)->GetName(), name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::FindDef(const String& name) const {
  const Integer index = IndexOf(name);
  return index < 0 ? nullptr : GetItems(index);
}

TFieldDef* TFieldDefs::Find(const String& name) const {
  TFieldDef* def = FindDef(name);
  if (!def) DatabaseErrorFmt(SDataSetFieldNotFound, {name}, FDataSet);
  return def;
}

void TFieldDefs::Update() {
  if (FUpdated || !FDataSet) return;
  // Raised before BeginUpdate and lowered after EndUpdate, so a change reported by EndUpdate
  // itself still counts as the dataset's own and does not reach DefChanged.
  ++FInternalUpdateCount;
  BeginUpdate();
  {
    auto done = Finally([this] {
      EndUpdate();
      --FInternalUpdateCount;
    });
    FDataSet->InitFieldDefs();
  }
  // Set last: if InitFieldDefs throws, the flag stays false and the next call asks the dataset
  // again.
  FUpdated = true;
}

void TFieldDefs::GetItemNames(TStrings* list) const {
  list->BeginUpdate();
  auto done = Finally([&] { list->EndUpdate(); });
  list->Clear();
  for (Integer i = 0; i < GetCount(); ++i) list->Add(GetItems(i)->GetName());
}

TFieldDef* TFieldDefs::GetItems(Integer index) const { return static_cast<TFieldDef*>(TCollection::GetItems(index)); }

// Climbs through the parents' collections: a change two levels down adds one to three counters,
// its own, its parent's and the outermost one.
void TFieldDefs::Touch() {
  ++FChangeCount;
  if (FParentDef && FParentDef->GetFieldDefs()) FParentDef->GetFieldDefs()->Touch();
}

void TFieldDefs::Update(TCollectionItem*) {
  Touch();
  // The internal count is raised on the collection whose Update() was called, so a child
  // collection filled during InitFieldDefs has to look at the outermost one.
  TFieldDefs* root = this;
  while (root->FParentDef && root->FParentDef->GetFieldDefs()) root = root->FParentDef->GetFieldDefs();
  if (!FDataSet || root->FInternalUpdateCount > 0) return;
  const TComponentState state = FDataSet->GetComponentState();
  // The counters have been raised by now; only the call to the dataset is left out while it is
  // being loaded or destroyed.
  if (state.Contains(csDestroying) || state.Contains(csLoading)) return;
  FDataSet->DefChanged(this);
}

// ---------------------------------------------------------------------------------------------
// TFieldDef

void TFieldDef::DeclarePublished(TPublishedOf<TFieldDef>& p) {
  using D = TFieldDef;
  p.Prop(u"Name", &D::GetName, &D::SetName);
  p.Prop(u"Attributes", &D::GetAttributes, &D::SetAttributes).Default(TFieldAttributes());
  p.Prop(u"ChildDefs", &D::GetChildDefs, &D::SetChildDefs).Stored(&D::HasChildDefs);
  p.Prop(u"DataType", &D::GetDataType, &D::SetDataType).Default(ftUnknown);
  p.Prop(u"Precision", &D::GetPrecision, &D::SetPrecision).Default(0);
  p.Prop(u"Size", &D::GetSize, &D::SetSize).Default(0);
}

TFieldDef::TFieldDef(TCollection* collection) : TCollectionItem(collection) {}

TFieldDef::TFieldDef(TFieldDefs* owner, const String& name, TFieldType dataType, Integer size, bool required,
                     Integer fieldNo)
    : TCollectionItem(owner), FDataType(dataType), FSize(size), FFieldNo(fieldNo) {
  // The base constructor has already put the item into the collection, so SetName can compare the
  // name with its siblings. The other members are set directly, without a Changed call.
  SetName(name);
  if (required) FAttributes.Include(faRequired);
}

TFieldDef::~TFieldDef() { delete FChildDefs; }

// Gives nullptr for an item without a collection or in one of another class; the callers here then
// work without a dataset.
TFieldDefs* TFieldDef::GetFieldDefs() const {
  TCollection* collection = GetCollection();
  return collection && collection->Is<TFieldDefs>() ? static_cast<TFieldDefs*>(collection) : nullptr;
}

TFieldDef* TFieldDef::GetParentDef() const {
  TFieldDefs* defs = GetFieldDefs();
  return defs ? defs->GetParentDef() : nullptr;
}

void TFieldDef::Assign(TPersistent* source) {
  if (!source || !source->Is<TFieldDef>()) {
    inherited::Assign(source);
    return;
  }
  auto* other = static_cast<TFieldDef*>(source);
  TCollection* collection = GetCollection();
  if (collection) collection->BeginUpdate();
  auto done = Finally([collection] {
    if (collection) collection->EndUpdate();
  });
  // Comes first because it can raise on a duplicate name, before any other property has been
  // copied. The rest is written directly, and one Changed call at the end reports it all.
  SetName(other->FName);
  FDataType = other->FDataType;
  FSize = other->FSize;
  FPrecision = other->FPrecision;
  FAttributes = other->FAttributes;
  FFieldNo = other->FFieldNo;
  FInternalCalcField = other->FInternalCalcField;
  // Children are copied into a collection created on demand. A source without children empties an
  // existing collection but keeps the object.
  if (other->HasChildDefs()) {
    GetChildDefs()->Assign(other->FChildDefs);
  } else if (FChildDefs) {
    FChildDefs->Clear();
  }
  Changed(false);
}

TClassRef<TField> TFieldDef::GetFieldClass() {
  TFieldDefs* defs = GetFieldDefs();
  TDataSet* dataSet = defs ? defs->GetDataSet() : nullptr;
  return dataSet ? dataSet->GetFieldClass(this) : DefaultFieldClass(FDataType);
}

TField* TFieldDef::CreateField(TComponent* owner, TObjectField* parentField, const String& fieldName,
                               bool createChildren) {
  TFieldDefs* defs = GetFieldDefs();
  TDataSet* dataSet = defs ? defs->GetDataSet() : nullptr;
  const TClassRef<TField> fieldClass = GetFieldClass();
  // Must precede Create: DefaultFieldClass gives nullptr for a type it has no class for.
  if (!fieldClass) DatabaseErrorFmt(SUnknownFieldType, {FName}, dataSet);
  TField* field = fieldClass.Create(owner);
  try {
    // The properties are set while the field has no dataset, so the setters' CheckInactive passes
    // and the name is checked on attaching. SetSize still applies the class's own rule: an ftGuid
    // definition needs size 38, an ftInteger one 0.
    field->SetSize(FSize);
    field->SetFieldName(fieldName.empty() ? FName : fieldName);
    field->SetRequired(FAttributes.Contains(faRequired));
    field->SetReadOnly(FAttributes.Contains(faReadonly));
    // Matters for classes that serve several types: a TBlobField starts as ftBlob and becomes
    // ftGraphic here. TField's own version does nothing.
    field->SetFieldType(FDataType);
    if (field->Is<TBCDField>()) static_cast<TBCDField*>(field)->SetPrecision(FPrecision);
    if (field->Is<TFMTBCDField>()) static_cast<TFMTBCDField*>(field)->SetPrecision(FPrecision);
    if (field->Is<TStringField>() &&
        (FAttributes.Contains(faFixed) || FDataType == ftFixedChar || FDataType == ftFixedWideChar))
      static_cast<TStringField*>(field)->SetFixedChar(true);
    if (FInternalCalcField) field->SetFieldKind(fkInternalCalc);
    // A child joins its parent's list and takes the dataset from there; a top-level field joins
    // the dataset's list directly.
    if (parentField) {
      field->SetParentField(parentField);
    } else {
      field->SetDataSet(dataSet);
    }
    // The children hang on this field, so it is attached first. The recursion passes no name, and
    // each child takes that of its definition.
    if (createChildren && field->Is<TObjectField>() && FChildDefs)
      for (Integer i = 0; i < FChildDefs->GetCount(); ++i)
        FChildDefs->GetItems(i)->CreateField(owner, static_cast<TObjectField*>(field));
  } catch (...) {
    // Children attached so far go too, since an object field frees its child list.
    field->Free();
    throw;
  }
  return field;
}

// Changing "Name" to "NAME" passes because the new name is compared with the old one first;
// otherwise IndexOf would find this very item and report it as a duplicate. An empty name is not
// checked.
void TFieldDef::SetDisplayName(const String& value) {
  TFieldDefs* defs = GetFieldDefs();
  if (defs && !value.empty() && !SameText(value, FName) && defs->IndexOf(value) >= 0)
    DatabaseErrorFmt(SDuplicateDefName, {value, defs->ClassName()}, defs->GetDataSet());
  FName = value;
  inherited::SetDisplayName(value);
}

void TFieldDef::SetDataType(TFieldType value) {
  FDataType = value;
  Changed(false);
}

void TFieldDef::SetSize(Integer value) {
  FSize = value;
  Changed(false);
}

void TFieldDef::SetPrecision(Integer value) {
  FPrecision = value;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes value) {
  FAttributes = value;
  Changed(false);
}

void TFieldDef::SetRequired(bool value) {
  if (value) {
    FAttributes.Include(faRequired);
  } else {
    FAttributes.Exclude(faRequired);
  }
  Changed(false);
}

void TFieldDef::SetInternalCalcField(bool value) {
  FInternalCalcField = value;
  Changed(false);
}

Integer TFieldDef::GetFieldNo() const { return FFieldNo > 0 ? FFieldNo : GetIndex() + 1; }

TFieldDefs* TFieldDef::GetChildDefs() {
  if (!FChildDefs) FChildDefs = new TFieldDefs(this);
  return FChildDefs;
}

void TFieldDef::SetChildDefs(TFieldDefs* value) { GetChildDefs()->Assign(value); }

// ---------------------------------------------------------------------------------------------
// TFieldDefList

void TFieldDefList::Update(TFieldDefs* defs) {
  // The two vectors run in parallel and hold borrowed pointers, so the list has to be rebuilt once
  // definitions are added, renamed or freed.
  FDefs.clear();
  FNames.clear();
  AddDefs(defs, String(), false);
}

// Lists a definition before its children. `prefix` already ends with its separator, except for
// array elements, where it is the array's bare path.
void TFieldDefList::AddDefs(TFieldDefs* defs, const String& prefix, bool arrayElements) {
  for (Integer i = 0; i < defs->GetCount(); ++i) {
    TFieldDef* def = defs->GetItems(i);
    const String path = arrayElements ? prefix + u"[" + def->GetName() + u"]" : prefix + def->GetName();
    FDefs.push_back(def);
    FNames.push_back(path);
    if (!def->HasChildDefs()) continue;
    // Tested before faUnNamed, so an array keeps its name in its elements' paths even when it is
    // marked unnamed.
    if (def->GetDataType() == ftArray) {
      AddDefs(def->GetChildDefs(), path, true);
    } else if (def->GetAttributes().Contains(faUnNamed)) {
      // The unnamed level drops out of the children's paths. Below array "List", an unnamed
      // element "0" is itself listed as "List[0]", but its child "City" becomes "List.City".
      AddDefs(def->GetChildDefs(), arrayElements ? prefix + u"." : prefix, false);
    } else {
      AddDefs(def->GetChildDefs(), path + u".", false);
    }
  }
}

TFieldDef* TFieldDefList::Find(const String& name) const {
  for (std::size_t i = 0; i < FNames.size(); ++i)
    if (SameText(FNames[i], name)) return FDefs[i];
  return nullptr;
}

TFieldDef* TFieldDefList::GetFieldDefs(Integer index) const {
  if (index < 0 || index >= GetCount()) DatabaseError(SFieldIndexError);
  return FDefs[static_cast<std::size_t>(index)];
}

const String& TFieldDefList::GetStrings(Integer index) const {
  if (index < 0 || index >= GetCount()) DatabaseError(SFieldIndexError);
  return FNames[static_cast<std::size_t>(index)];
}
