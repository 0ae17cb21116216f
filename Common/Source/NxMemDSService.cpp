// The dataset service and the updater.
#include <cmath>

#include "NxMemDS.h"
#include "NxMemDSSteps.h"

// Ties a dataset to its service and the service to an updater, and prepares fields for use with an
// open cursor. The service creates the updater in its constructor and owns it until it is replaced
// or the service is destroyed. The updater copies the dataset pointer from the service, so the
// service must have its dataset set before it creates one. The remaining methods read column
// descriptions and carry their facts over to fields, such as updateability and number ranges.
TDataSetUpdater::TDataSetUpdater(TDataSetService* dataSetService) : FDataSetService(dataSetService) {
  NXMEMDS_ASSERT(dataSetService, "Assertion failure");
  FDataSet = dataSetService->GetDataSet();
}

// FDataSet is set in the initializer list because the updater's constructor reads it.
TDataSetService::TDataSetService(TMemDataSet* dataSet) : FDataSet(dataSet) { CreateDataSetUpdater(); }

TDataSetService::~TDataSetService() { FreeDataSetUpdater(); }

void TDataSetService::CreateDataSetUpdater() { SetDataSetUpdater(new TDataSetUpdater(this)); }

void TDataSetService::SetDataSetUpdater(TDataSetUpdater* value) {
  FreeDataSetUpdater();
  FUpdater = value;
}

// FreeAndNil also clears the pointer, so a repeated call does nothing.
void TDataSetService::FreeDataSetUpdater() { FreeAndNil(FUpdater); }

TClassRef<TField> TDataSetService::GetFieldClass(TFieldType fieldType, Word) {
  if (fieldType == ftSQLTimeStampOffset) return TClassRef<TField>::Of<TSQLTimeStampOffsetField>();
  return DefaultFieldClass(fieldType);
}

void TDataSetService::PreInitCursor() {
  TData* data = FDataSet->GetData();
  // Applies only when the fields are not the default ones and data exists; a column without a
  // matching field then becomes not updateable.
  if (FDataSet->GetDefaultFields() || !data) return;
  TFieldDescs* descs = data->GetFields();
  for (Integer i = 0; i < descs->GetCount(); ++i) {
    TFieldDesc* desc = descs->GetItems(i);
    // A column nested in a parent is looked up by its actual name.
    const String& name = desc->GetParentField() ? desc->GetActualName() : desc->GetName();
    desc->SetUpdateable(FDataSet->FindField(name) != nullptr);
  }
}

namespace {

// 10^n exactly for the lengths of integer columns (n up to 18); larger lengths saturate.
Int64 PowerOfTen(Integer n) {
  Int64 result = 1;
  // The limit of 18 avoids overflow, as 10^19 no longer fits in Int64.
  for (Integer i = 0; i < n && i < 18; ++i) result *= 10;
  return n > 18 ? INT64_MAX : result;
}

}  // namespace

void TDataSetService::SetNumberRange(TFieldDef* fieldDef) {
  const TFieldType type = fieldDef->GetDataType();
  if (type != ftSmallint && type != ftInteger && type != ftFloat && type != ftLargeint) return;
  TField* field = FDataSet->FindField(fieldDef->GetName());
  if (!field) return;
  FDataSet->CheckFieldCompatibility(field, fieldDef);
  TFieldDesc* desc = FDataSet->GetData()->FieldByName(fieldDef->GetName());
  const Integer length = desc->GetLength();
  const Integer scale = desc->GetScale();
  switch (type) {
    case ftSmallint:
    case ftInteger: {
      NXMEMDS_ASSERT(field->Is<TIntegerField>(), "Assertion failure");
      // Length 5 gives 99999. Length 10 gives 9999999999, which the next line cuts to 2147483647.
      const Int64 max = PowerOfTen(length) == INT64_MAX ? INT64_MAX : PowerOfTen(length) - 1;
      const Integer limit = max > INT32_MAX ? INT32_MAX : static_cast<Integer>(max);
      auto* intField = static_cast<TIntegerField*>(field);
      intField->SetMaxValue(limit);
      intField->SetMinValue(-limit);
      break;
    }
    case ftLargeint: {
      NXMEMDS_ASSERT(field->Is<TLargeintField>(), "Assertion failure");
      const Int64 power = PowerOfTen(length);
      const Int64 max = power == INT64_MAX ? INT64_MAX : power - 1;
      auto* largeField = static_cast<TLargeintField*>(field);
      largeField->SetMaxValue(max);
      largeField->SetMinValue(-max);
      break;
    }
    case ftFloat: {
      // Lengths outside 1 to 15 leave the field's precision and range alone; 15 decimal digits
      // always fit a Double.
      if (length <= 0 || length > 15) break;
      NXMEMDS_ASSERT(field->Is<TFloatField>(), "Assertion failure");
      auto* floatField = static_cast<TFloatField*>(field);
      floatField->SetPrecision(length);
      // Both terms are exact decimal magnitudes; their difference is the largest value of
      // `length` digits with `scale` decimals.
      const Double max = std::pow(10.0, length - scale) - std::pow(10.0, -scale);
      // Length 5 with scale 2 gives 1000 - 0.01 = 999.99, and the minimum is its negative.
      floatField->SetMaxValue(max);
      floatField->SetMinValue(-max);
      break;
    }
    default:
      break;
  }
}

// No property is supported at this level, so a call trips the assertion; GetProp does the same.
bool TDataSetService::SetProp(Integer, const Variant&) {
  NXMEMDS_ASSERT(false, "Assertion failure");
  return false;
}

bool TDataSetService::GetProp(Integer, Variant&) {
  NXMEMDS_ASSERT(false, "Assertion failure");
  return false;
}
