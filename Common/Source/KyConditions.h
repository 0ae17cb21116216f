// Named WHERE conditions of a dataset (its Conditions), enabled and disabled at run time.
//
// While the collection is enabled the dataset's SQL text is the text it had before the first
// Enable (the base SQL) with the AND of every enabled, non-empty condition added to its WHERE
// clause; Disable puts the base SQL back. Each change of the combined condition rebuilds the
// text from the base SQL and reopens an open dataset; parameter values survive the rebuild.
// Condition values are trusted SQL of the application, spliced into the statement as they are:
// never build them from user input; values belong in parameters.
#pragma once

#include <concepts>

#include "KyAccess.h"

class TKyConditions;

// One condition: a name to find it by (without regard to case), an SQL boolean expression and
// whether it takes part.
class TKyCondition : public TCollectionItem {
  PL_CLASS(TKyCondition, TCollectionItem)
  PL_PUBLISHED(TKyCondition)
public:
  explicit TKyCondition(TCollection* collection) : TCollectionItem(collection) {}

  const String& GetName() const { return FName; }
  // Only stores the name.
  void SetName(const String& value) { FName = value; }
  const String& GetValue() const { return FValue; }
  // A changed value or flag applies at once while the collection is enabled.
  void SetValue(const String& value);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool value);
  void Enable() { SetEnabled(true); }
  void Disable() { SetEnabled(false); }

protected:
  // To a condition: name, value and flag, without applying them.
  void AssignTo(TPersistent* dest) override;

private:
  friend class TKyConditions;
  void Reapply();

  String FName;
  String FValue;
  bool FEnabled = true;
};

class TKyConditions : public TOwnedCollection {
  PL_CLASS(TKyConditions, TOwnedCollection)
public:
  explicit TKyConditions(TCustomKyDataSet* owner);

  TKyCondition* GetItem(Integer index) const { return static_cast<TKyCondition*>(GetItems(index)); }
  void SetItem(Integer index, TKyCondition* value) { SetItems(index, value); }

  // -1 for an empty name or when no condition has it.
  Integer IndexOf(const String& name) const;
  TKyCondition* Find(const String& name) const;
  // Find, or "Condition %s not found".
  TKyCondition* Get(const String& name) const;
  // The condition of that name (a new one when none has it) takes the value and flag.
  TKyCondition* Add(const String& name, const String& value, bool enabled = true);
  // Always a new condition: an empty name is never found. The flag is a bool only, so that a
  // name and a value given as literals never land here.
  TKyCondition* Add(const String& value, std::same_as<bool> auto enabled) { return Add(String(), value, enabled); }
  TKyCondition* Add(const String& value) { return Add(String(), value, true); }
  void Delete(Integer index);
  // An unknown name raises "Condition %s not found".
  void Remove(const String& name);
  void Clear();

  void Enable();
  void Disable();
  bool GetEnabled() const { return FEnabled; }
  // Every enabled, non-empty value in parentheses, joined by CR "AND" CR; empty when none.
  String GetWhereSQL() const;
  // One line "name=value" per condition.
  String GetText() const;
  // Clear, then one enabled condition per line that holds "=" outside literals and comments:
  // the text before the first such "=" is the name, the rest the value, neither trimmed.
  void SetText(const String& value);

  // From conditions: their applied state and items (AssignTo); from another collection its
  // items.
  void Assign(TPersistent* source) override;

protected:
  // To conditions: the applied state, then the items. The dataset's SQL text is not touched:
  // it is copied with the dataset.
  void AssignTo(TPersistent* dest) override;

private:
  friend class TKyCondition;
  // A change while enabled applies at once.
  void Reapply();
  void RestoreBaseSQL();

  TCustomKyDataSet* FDataSet;
  String FBaseSQL;  // the dataset's SQL text before the first Enable; empty while none applies
  bool FEnabled = false;
  String FCurrentEnabledText;  // the combined condition last applied
};
