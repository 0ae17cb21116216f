// The dataset's side of its pairing with an update component.
#include "KyAccess.h"
#include "KyUpdateSQL.h"

namespace {

// The slots checked against the dataset, in the order they are checked.
constexpr TStatementType CheckedTypes[] = {stUpdate, stInsert, stDelete, stRefresh};

}  // namespace

void TCustomKyDataSet::SetUpdateObject(TCustomKyUpdateSQL* value) {
  if (value)
    for (TStatementType t : CheckedTypes) value->CheckUpdateComponent(value->GetObjectIndex(t), this);
  TCustomKyUpdateSQL* old = FUpdateObject;
  if (value == old) return;
  if (old && old->GetDataSet() == this) old->SetDataSet(nullptr);
  FUpdateObject = value;
  // One free-notification link serves both sides: it goes only when neither still needs it.
  if (value) value->FreeNotification(this);
  if (old && !old->Holds(this)) old->RemoveFreeNotification(this);
  if (!value) return;
  // Only the dataset that still names the component gives it up: another dataset's own update
  // object is not touched.
  TCustomKyDataSet* previous = value->GetDataSet();
  if (previous && previous != this && previous->GetUpdateObject() == value) previous->SetUpdateObject(nullptr);
  value->SetDataSet(this);
}
