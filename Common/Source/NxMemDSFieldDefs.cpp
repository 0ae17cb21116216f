// The memory dataset: field definitions from the store's descriptors, field classes and the
// store descriptors of calculated fields.
#include <algorithm>
#include <cstring>

#include "NxMemDS.h"
#include "NxMemDSSteps.h"
#include "PlFinally.h"

namespace {

// Types whose definition takes a precision and keeps the size it was constructed with. ftBCD and
// ftFMTBcd are absent because SetFieldDefSizes also stores their scale, in the size.
bool IsPrecisionOnlyType(TFieldType type) {
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftLargeint:
    case ftLongWord:
    case ftShortint:
    case ftByte:
    case ftSingle:
      return true;
    default:
      return false;
  }
}

// The definitions and the child definitions below them.
template <class F> void ForEachFieldDef(TFieldDefs* defs, F&& action) {
  // The action runs on a definition before its children are looked up, so a parent is changed
  // ahead of everything below it.
  for (Integer i = 0; i < defs->GetCount(); ++i) {
    TFieldDef* def = defs->GetItems(i);
    action(def);
    if (def->HasChildDefs()) ForEachFieldDef(def->GetChildDefs(), action);
  }
}

}  // namespace

TFieldType TMemDataSet::GetFieldType(Word dataType) { return GetFieldTypeMapClass()->GetFieldType(dataType); }

// Precision is the descriptor's raw length, while size is that length filtered by type. A ftBCD
// column of length 10 and scale 2 gives size 0, precision 10, scale 2; SetFieldDefSizes later
// turns the scale into the definition's size.
TFieldType TMemDataSet::GetFieldType(TFieldDesc* fieldDesc, Integer& size, Integer& precision, Integer& scale) {
  const TFieldType type = GetFieldType(fieldDesc->GetDataType());
  size = GetFieldDefSize(type, fieldDesc->GetLength());
  precision = fieldDesc->GetLength();
  scale = fieldDesc->GetScale();
  return type;
}

// A string or GUID length below 1 becomes 1, so such a definition never has size 0. Byte types
// keep their length unchanged, even 0, and other types get 0 because their width follows from the
// type.
Integer TMemDataSet::GetFieldDefSize(TFieldType fieldType, Integer size) {
  switch (fieldType) {
    case ftString:
    case ftWideString:
    case ftGuid:
      return size < 1 ? 1 : size;
    case ftBytes:
    case ftVarBytes:
      return size;
    default:
      return 0;
  }
}

// When the store's field list depends on parameters, the answer is true on every call, even if the
// definitions are marked as updated.
bool TMemDataSet::NeedCreateFieldDefs() {
  return !GetFieldDefs()->GetUpdated() || (Data && Data->FieldListDependsOnParams());
}

// Gives the plain index, such as "0", unless the complex list is in use and the object is an
// array. Then the name is qualified by its ancestors up to, but not including, the nearest
// enclosing array: array B inside object A gives "A.B[0]", but if A is itself an array the result
// is "B[0]".
String TMemDataSet::GetObjectFieldDefName(TFieldDef* parent, Integer index, TObjectType* objType) {
  const String indexText = String(std::to_string(index));
  if (!NeedComplexUpdateFieldDefList() || objType->GetDataType() != dtArray) return indexText;
  String name = parent->GetName();
  for (TFieldDef* def = parent->GetParentDef(); def && def->GetDataType() != ftArray; def = def->GetParentDef())
    name = def->GetName() + u"." + name;
  return name + u"[" + indexText + u"]";
}

// The size argument is ignored because the constructor has already stored it. For the BCD types
// the scale overwrites it: precision 10 and scale 2 end as precision 10, size 2.
void TMemDataSet::SetFieldDefSizes(TFieldDef* def, TFieldType type, Integer, Integer precision, Integer scale) {
  if (IsPrecisionOnlyType(type)) {
    def->SetPrecision(precision);
  } else if (type == ftBCD || type == ftFMTBcd) {
    def->SetPrecision(precision);
    def->SetSize(scale);
  }
}

void TMemDataSet::CreateFieldDefs() {
  if (!NeedCreateFieldDefs()) return;
  TFieldDefs* defs = GetFieldDefs();
  defs->BeginUpdate();
  {
    // Pairs EndUpdate with BeginUpdate even when CreateFieldDef raises an error for an unsupported
    // type.
    auto endUpdate = Finally([defs] { defs->EndUpdate(); });
    defs->Clear();
    TFieldDescs* descs = Data->GetFields();
    for (Integer i = 0; i < descs->GetCount(); ++i) {
      TFieldDesc* desc = descs->GetItems(i);
      TFieldDesc* parent = desc->GetParentField();
      // Takes top-level data descriptors. Children of a visible object are skipped here because
      // CreateObjectFields builds them under their parent; children of a hidden object have no
      // such parent definition and so become top-level themselves.
      if (!desc->GetHiddenObject() && desc->GetFieldDescKind() == fdkData &&
          (!parent || parent->GetHiddenObject()))
        CreateFieldDef(desc);
      if (i == GetMaxFieldCount()) break;
    }
  }
  defs->SetUpdated(false);
  UpdateFieldDefList();
  // With no descriptors the flag stays down, so NeedCreateFieldDefs asks for another build on the
  // next call.
  defs->SetUpdated(Data->GetFields()->GetCount() > 0);
}

void TMemDataSet::CreateFieldDef(TFieldDesc* fieldDesc) {
  Integer size = 0, precision = 0, scale = 0;
  const TFieldType type = GetFieldType(fieldDesc, size, precision, scale);
  if (type == ftUnknown) DatabaseError(SDataTypeNotSupported, this);
  // A required column is marked as required only while local constraints are on.
  auto* def = new TFieldDef(GetFieldDefs(), fieldDesc->GetName(), type, size,
                            fieldDesc->GetRequired() && FLocalConstraints, fieldDesc->GetFieldNo());
  // Attributes are read, changed and written back as a set. Read-only has to be stored before
  // CreateObjectFields runs, since the children copy it from this definition.
  TFieldAttributes attributes = def->GetAttributes();
  if (fieldDesc->GetReadOnly()) attributes.Include(faReadonly);
  def->SetAttributes(attributes);
  SetFieldDefSizes(def, type, size, precision, scale);
  if (type == ftADT || type == ftArray)
    CreateObjectFields(fieldDesc->GetObjectType(), def, fieldDesc->GetFieldNo() + 1);
  attributes = def->GetAttributes();
  if (fieldDesc->GetHidden()) attributes.Include(faHiddenCol);
  if (fieldDesc->GetFixed()) attributes.Include(faFixed);
  def->SetAttributes(attributes);
}

// Builds the child definitions of an object or array and returns the number of the next unused
// descriptor. Descriptors are expected in depth-first order, each object followed directly by its
// descendants.
Integer TMemDataSet::CreateObjectFields(TObjectType* objType, TFieldDef* parent, Integer fieldNo) {
  // An object has one item per attribute. An array is expanded element by element up to
  // MaxArrayItem, unless sparse arrays are on, when a single element stands for all.
  Integer itemCount = 1;
  if (objType->GetDataType() != dtObject && !GetSparseArrays())
    itemCount = std::min(objType->GetSize(), MaxArrayItem);
  TFieldDescs* descs = Data->GetFields();
  for (Integer a = 0; a < objType->GetAttributeCount(); ++a) {
    TAttribute* attribute = objType->GetAttributes(a);
    for (Integer j = 0; j < itemCount; ++j) {
      // Field numbers start at 1 and the list at 0. Past the end of the list the type comes from
      // the attribute alone, and size, precision and scale stay 0.
      TFieldDesc* desc = fieldNo - 1 < descs->GetCount() ? descs->GetItems(fieldNo - 1) : nullptr;
      Integer size = 0, precision = 0, scale = 0;
      TFieldType type = ftUnknown;
      if (desc) {
        type = GetFieldType(desc, size, precision, scale);
      } else {
        type = GetFieldType(attribute->GetDataType());
      }
      String name = objType->GetDataType() == dtObject ? attribute->GetName() : GetObjectFieldDefName(parent, j, objType);
      // The flat list names a child "Parent.Child": that name must be free among the definitions.
      if (GetFieldDefs()->IndexOf(parent->GetName() + u"." + name) >= 0 ||
          parent->GetChildDefs()->IndexOf(name) >= 0) {
        // The suffix is always added to the original name, so a taken "X" is tried as "X_1", then
        // "X_2", and not as "X_1_2".
        const String base = name;
        for (Integer n = 1;; ++n) {
          name = base + u"_" + String(std::to_string(n));
          if (GetFieldDefs()->IndexOf(parent->GetName() + u"." + name) < 0 && parent->GetChildDefs()->IndexOf(name) < 0)
            break;
        }
      }
      auto* child = new TFieldDef(parent->GetChildDefs(), name, type, size, false,
                                  parent->GetFieldNo() + j + a * itemCount + 1);
      // Done before the recursion below, so read-only reaches every nested level.
      if (parent->GetAttributes().Contains(faReadonly)) {
        TFieldAttributes attributes = child->GetAttributes();
        attributes.Include(faReadonly);
        child->SetAttributes(attributes);
      }
      if (desc) SetFieldDefSizes(child, type, size, precision, scale);
      ++fieldNo;
      // The recursion moves the counter past all descendants. If a nested object is descriptor 4
      // and has two simple attributes, they use 5 and 6, and the next sibling reads 7.
      if (type == ftADT || type == ftArray) fieldNo = CreateObjectFields(attribute->GetObjectType(), child, fieldNo);
    }
  }
  return fieldNo;
}

void TMemDataSet::UpdateFieldDefList() {
  if (NeedComplexUpdateFieldDefList()) {
    // Arrays pose as unnamed objects while the inherited call builds the list. faUnNamed is the
    // mark by which the second pass finds them and turns them back.
    ForEachFieldDef(GetFieldDefs(), [](TFieldDef* def) {
      if (def->GetDataType() != ftArray) return;
      def->SetDataType(ftADT);
      def->SetSize(0);
      TFieldAttributes attributes = def->GetAttributes();
      attributes.Include(faUnNamed);
      def->SetAttributes(attributes);
    });
  }
  inherited::UpdateFieldDefList();
  if (NeedComplexUpdateFieldDefList()) {
    ForEachFieldDef(GetFieldDefs(), [](TFieldDef* def) {
      if (def->GetDataType() != ftADT || !def->GetAttributes().Contains(faUnNamed)) return;
      def->SetDataType(ftArray);
      def->SetSize(0);
      TFieldAttributes attributes = def->GetAttributes();
      attributes.Exclude(faUnNamed);
      def->SetAttributes(attributes);
    });
  }
}

TClassRef<TField> TMemDataSet::GetFieldClass(TFieldType fieldType) { return GetFieldClass(fieldType, dtUnknown); }

TClassRef<TField> TMemDataSet::GetFieldClass(TFieldDef* fieldDef) {
  Word dataType = dtUnknown;
  // A field number outside 1 to the descriptor count leaves dtUnknown, so the class is then chosen
  // by field type alone.
  if (Data && Data->GetFields()->GetCount() >= fieldDef->GetFieldNo() && fieldDef->GetFieldNo() >= 1)
    dataType = Data->GetFields()->GetItems(fieldDef->GetFieldNo() - 1)->GetDataType();
  return GetFieldClass(fieldDef->GetDataType(), dataType);
}

TClassRef<TField> TMemDataSet::GetFieldClass(TFieldType fieldType, Word dataType) {
  CheckDataSetService();
  return FDataSetService->GetFieldClass(fieldType, dataType);
}

void TMemDataSet::CheckFieldCompatibility(TField* field, TFieldDef* fieldDef) {
  const TFieldType fieldType = field->GetDataType();
  const TFieldType defType = fieldDef->GetDataType();
  auto isFloat = [](TFieldType t) { return t == ftFloat || t == ftCurrency; };
  // Float and currency are interchangeable here in both directions. Pairs not accepted by these
  // tests go to the inherited check, which decides.
  if (isFloat(fieldType) && isFloat(defType)) return;
  if ((fieldType == ftBCD || fieldType == ftFMTBcd || fieldType == ftSingle) && fieldType == defType) return;
  if ((fieldType == ftSQLTimeStampOffset || fieldType == ftTimeStampOffset) && defType == ftSQLTimeStampOffset) return;
  inherited::CheckFieldCompatibility(field, fieldDef);
}

void TMemDataSet::GetObjectTypeNames(TFields* fields) {
  for (Integer i = 0; i < fields->GetCount(); ++i) {
    auto* field = dynamic_cast<TObjectField*>(fields->GetFields(i));
    if (!field) continue;
    if (TFieldDesc* desc = GetFieldDesc(field); desc && desc->GetObjectType())
      field->SetObjectType(desc->GetObjectType()->GetName());
    if (field->GetDataType() != ftADT && field->GetDataType() != ftArray) continue;
    TFields* children = field->GetFields();
    // In a sparse array of objects the first element represents all of them, so the walk steps
    // straight into that element's own fields.
    if (field->GetDataType() == ftArray && GetSparseArrays() && children->GetCount() > 0 &&
        children->GetFields(0)->GetDataType() == ftADT) {
      children = static_cast<TObjectField*>(children->GetFields(0))->GetFields();
    }
    GetObjectTypeNames(children);
  }
}

// ---------------------------------------------------------------------------------------------
// Store descriptors of calculated fields

void TMemDataSet::DoGetCachedFields() {
  // Cleared before the early return, so pairs from an earlier field list don't survive. The
  // mapping ties each added descriptor to its field.
  FCalcFieldsMapping.clear();
  if (!Data || GetDefaultFields()) return;
  TFieldList* list = GetFieldList();
  for (Integer i = 0; i < list->GetCount(); ++i) {
    TField* field = list->GetFields(i);
    if (field->GetFieldKind() != fkCalculated && field->GetFieldKind() != fkLookup) continue;
    TFieldDesc* desc = Data->CreateFieldDesc();
    desc->SetActualName(field->GetFullName());
    desc->SetName(field->GetFullName());
    // Counted before the descriptor is added, so the number matches its position: with 5
    // descriptors present it becomes number 6, at index 5.
    desc->SetFieldNo(static_cast<Word>(Data->GetFields()->GetCount() + 1));
    desc->SetDataType(GetFieldTypeMapClass()->GetDataType(field->GetDataType(), 0));
    desc->SetSize(Data->GetBufferSize(desc->GetDataType(), field->GetSize()));
    desc->SetLength(static_cast<Word>(field->GetSize()));
    // Neither kind is fdkData, so CreateFieldDefs passes over these descriptors.
    desc->SetFieldDescKind(FCacheCalcFields ? fdkCached : fdkCalculated);
    Data->GetFields()->Add(desc);
    FCalcFieldsMapping.push_back({desc, field});
  }
}

// Computes the calculated fields in a scratch record and copies the result to the buffer, which
// must have room for the record and calculated parts together. A null source means the buffer's
// own record data is used.
void TMemDataSet::DoGetCachedBuffer(Pointer buffer, Pointer source) {
  if (GetCalcFieldsSize() < 1) return;
  const Integer recordSize = Data->GetRecordSize();
  const Integer calcSize = Data->GetCalcRecordSize();
  // The scratch record also has room for the bookmark and record info. With 100 record bytes and
  // 20 calculated bytes, 120 are copied back and the rest is discarded.
  const Integer size = recordSize + calcSize + MemDataSetBookmarkSize + RecInfoSize;
  auto* temp = static_cast<TRecordBuffer>(Marshal::AllocHGlobal(size));
  auto release = Finally([temp] { Marshal::FreeHGlobal(temp); });
  // The calculated part starts as zeros, because the copy below fills just the record part.
  std::memset(temp, 0, static_cast<std::size_t>(size));
  std::memcpy(temp, source ? source : buffer, static_cast<std::size_t>(recordSize));
  GetCalcFields(temp);
  std::memcpy(buffer, temp, static_cast<std::size_t>(recordSize + calcSize));
}

// ---------------------------------------------------------------------------------------------
// Store layouts

Integer DataFieldCount(TDataSet* dataSet) {
  Integer count = 0;
  for (Integer i = 0; i < dataSet->GetFieldCount(); ++i)
    if (dataSet->GetFields()->GetFields(i)->GetFieldKind() == fkData) ++count;
  return count;
}

// Describes the columns either from the data fields or from the top-level definitions. The field
// route reports no scale and no required or fixed flags; the definition route passes the size a
// second time as the scale, which is where SetFieldDefSizes put it for BCD types.
std::vector<TStoreColumn> StoreColumns(TDataSet* dataSet, bool fromFields, bool floatPrecision) {
  std::vector<TStoreColumn> columns;
  if (fromFields) {
    for (Integer i = 0; i < dataSet->GetFieldCount(); ++i) {
      TField* field = dataSet->GetFields()->GetFields(i);
      if (field->GetFieldKind() != fkData) continue;
      Integer precision = 0;
      if (floatPrecision) {
        // The type test keeps out currency fields, which derive from TFloatField but report
        // ftCurrency; their precision stays 0.
        if (auto* f = dynamic_cast<TFloatField*>(field); f && field->GetDataType() == ftFloat) precision = f->GetPrecision();
        if (auto* f = dynamic_cast<TExtendedField*>(field)) precision = f->GetPrecision();
        if (auto* f = dynamic_cast<TSingleField*>(field)) precision = f->GetPrecision();
      }
      columns.push_back({field->GetFieldName(), field->GetDataType(), field->GetSize(), precision, 0, false, false});
    }
    return columns;
  }
  TFieldDefs* defs = dataSet->GetFieldDefs();
  for (Integer i = 0; i < defs->GetCount(); ++i) {
    TFieldDef* def = defs->GetItems(i);
    const TFieldAttributes attributes = def->GetAttributes();
    columns.push_back({def->GetName(), def->GetDataType(), def->GetSize(), def->GetPrecision(), def->GetSize(),
                       attributes.Contains(faRequired), attributes.Contains(faFixed)});
  }
  return columns;
}
