// The update-SQL component: statement lists, object slots, pairing checks and execution through
// the dataset's updater.
#include "KyUpdateSQL.h"

#include "KyConsts.h"
#include "KyDataSetService.h"
#include "KyDataSetUpdater.h"
#include "PlFormat.h"

namespace {

// The statement types with a list, in the order they are created.
constexpr TStatementType ListedTypes[] = {stUpdate, stInsert, stDelete, stRefresh, stLock};
// What AssignTo copies, texts and components alike, in its order.
constexpr TStatementType AssignedTypes[] = {stRefresh, stUpdate, stInsert, stDelete};

}  // namespace

TCustomKyUpdateSQL::TCustomKyUpdateSQL(TComponent* owner)
    : TComponent(owner), FDesignCreate(GetComponentState().Contains(csDesigning)) {
  for (TStatementType t : ListedTypes) FSQLText[t] = new TStringList;
}

TCustomKyUpdateSQL::~TCustomKyUpdateSQL() {
  if (FDataSet && FDataSet->GetUpdateObject() == this) FDataSet->SetUpdateObject(nullptr);
  for (TStringList*& list : FSQLText) FreeAndNil(list);
}

void TCustomKyUpdateSQL::SetSQLIndex(TStatementType index, TStrings* value) {
  PL_ASSERT(FSQLText[index]);
  FSQLText[index]->Assign(value);
}

TStrings* TCustomKyUpdateSQL::GetSQL(TUpdateKind updateKind) {
  return GetSQLIndex(UpdateKindToStatementType(updateKind));
}

void TCustomKyUpdateSQL::SetSQL(TUpdateKind updateKind, TStrings* value) {
  SetSQLIndex(UpdateKindToStatementType(updateKind), value);
}

void TCustomKyUpdateSQL::SetObjectIndex(TStatementType index, TComponent* value) {
  CheckUpdateComponent(value);
  TComponent* old = FUpdateObject[index];
  if (old == value) return;
  FUpdateObject[index] = value;
  if (value) value->FreeNotification(this);
  Unfollow(old);
}

void TCustomKyUpdateSQL::SetDataSet(TCustomKyDataSet* value) {
  TCustomKyDataSet* old = FDataSet;
  if (old == value) return;
  FDataSet = value;
  if (value) value->FreeNotification(this);
  Unfollow(old);
}

// A free-notification link is one link for both sides: it stays while the dataset holds this
// component as its update object, since the dataset relies on it too.
void TCustomKyUpdateSQL::Unfollow(TComponent* component) {
  if (!component || Holds(component)) return;
  if (auto* dataSet = dynamic_cast<TCustomKyDataSet*>(component); dataSet && dataSet->GetUpdateObject() == this) return;
  component->RemoveFreeNotification(this);
}

bool TCustomKyUpdateSQL::Holds(const TComponent* component) const {
  if (component == FDataSet) return true;
  for (const TComponent* held : FUpdateObject)
    if (held == component) return true;
  return false;
}

void TCustomKyUpdateSQL::CheckUpdateComponent(TComponent* component) { CheckUpdateComponent(component, FDataSet); }

void TCustomKyUpdateSQL::CheckUpdateComponent(TComponent* component, TCustomKyDataSet* dataSet) {
  if (!component) return;
  const TClassRef<TCustomKyDataSet> dataSetClass = DataSetClass();
  const TClassRef<TCustomKySQL> sqlClass = SQLClass();
  if (!component->InheritsFrom(*sqlClass.Meta()) && !component->InheritsFrom(*dataSetClass.Meta()))
    throw Exception(Format(SUpdateComponentInvalidType, {dataSetClass.ClassName(), sqlClass.ClassName()}));
  if (component == dataSet) throw Exception(SUpdateComponentCircularReferences);
}

void TCustomKyUpdateSQL::ExecSQL(TUpdateKind updateKind) {
  const TStatementType statementType = UpdateKindToStatementType(updateKind);
  if (!FDataSet) throw Exception(SDataSetNotDefined);
  FDataSet->CheckDataSetService();
  TKyDataSetUpdater* updater = As<TKyDataSetService>(FDataSet->GetDataSetService())->GetKyUpdater();
  PL_ASSERT(updater);
  updater->PerformSQL(FSQLText[statementType]->GetText(), {statementType});
}

void TCustomKyUpdateSQL::AssignTo(TPersistent* dest) {
  auto* target = dynamic_cast<TCustomKyUpdateSQL*>(dest);
  if (!target) {
    TComponent::AssignTo(dest);
    return;
  }
  for (TStatementType t : AssignedTypes) target->SetSQLIndex(t, GetSQLIndex(t));
  target->SetDataSet(GetDataSet());
  for (TStatementType t : AssignedTypes) target->SetObjectIndex(t, GetObjectIndex(t));
}

void TCustomKyUpdateSQL::Loaded() {
  TComponent::Loaded();
  FDesignCreate = false;
}

void TCustomKyUpdateSQL::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  for (TComponent*& held : FUpdateObject)
    if (held == component) held = nullptr;
  if (component == FDataSet) FDataSet = nullptr;
}
