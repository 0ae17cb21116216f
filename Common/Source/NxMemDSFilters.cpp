// The filter settings of the memory dataset: the filter text and options and OnFilterRecord go
// to the record store's filter.
#include "NxMemDS.h"
#include "PlFinally.h"
#include "PlStrUtils.h"

// Keeps the record store's filter in step with the dataset's filter properties. On an open dataset
// a setter first ends a pending edit and settles the cursor, then hands text, options or callback
// to the store, and refilters from the first record where the visible records may change. While
// Filtered is on and a handler is assigned, the store asks RecordFilter about its records.
void TMemDataSet::SetFiltered(bool value) {
  if (GetActive()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  if (GetFiltered() == value) return;
  if (value) {
    ActivateFilters();
  } else {
    DeactivateFilters();
  }
  TDataSet::SetFiltered(value);
  if (GetActive()) RefilterAndGoFirst();
}

void TMemDataSet::SetFilterText(const String& value) { SetFilterData(value, GetFilterOptions()); }

void TMemDataSet::SetFilterOptions(TFilterOptions value) { SetFilterData(GetFilter(), value); }

void TMemDataSet::SetFilterData(const String& text, TFilterOptions options) {
  if (GetActive()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  if (text == GetFilter() && options == GetFilterOptions()) return;
  if (Data) {
    Data->SetFilterCaseInsensitive(options.Contains(foCaseInsensitive));
    Data->SetFilterNoPartialCompare(options.Contains(foNoPartialCompare));
    // The store gets the text only while Filtered is on, and blank text counts as none. The
    // property keeps it as typed for ActivateFilters.
    Data->SetFilterText(GetFiltered() && !Trim(text).IsEmpty() ? text : String());
  }
  TDataSet::SetFilterText(text);
  TDataSet::SetFilterOptions(options);
  if (GetActive() && GetFiltered()) RefilterAndGoFirst();
}

void TMemDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
  if (GetActive()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  TDataSet::SetOnFilterRecord(value);
  if (!Data) return;
  Data->SetFilterFunc(GetFiltered() && value ? TFilterFunc::Bind(this, &TMemDataSet::RecordFilter) : TFilterFunc());
  if (GetActive()) RefilterAndGoFirst();
}

void TMemDataSet::ActivateFilters() {
  if (!Data) return;
  // Cleared first, because the two tests below set a callback or text but don't remove an old one.
  DeactivateFilters();
  if (GetOnFilterRecord()) Data->SetFilterFunc(TFilterFunc::Bind(this, &TMemDataSet::RecordFilter));
  if (!Trim(GetFilter()).IsEmpty()) Data->SetFilterText(GetFilter());
  Data->SetFilterCaseInsensitive(GetFilterOptions().Contains(foCaseInsensitive));
  Data->SetFilterNoPartialCompare(GetFilterOptions().Contains(foNoPartialCompare));
}

void TMemDataSet::DeactivateFilters() {
  if (!Data) return;
  Data->SetFilterFunc(TFilterFunc());
  Data->SetFilterText(String());
}

bool TMemDataSet::RecordFilter(Pointer recBuf) {
  const TDataSetState oldState = SetTempState(dsFilter);
  auto restore = Finally([&] { RestoreState(oldState); });
  FFilterBuffer = static_cast<TRecordBuffer>(recBuf);
  // A handler that leaves the flag alone keeps the record.
  bool accept = true;
  GetOnFilterRecord()(this, accept);
  return accept;
}

