// Named WHERE conditions of a dataset: the collection, its combined condition and how it
// rewrites the dataset's SQL text.
#include "KyConditions.h"

#include "NxParser.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

namespace {

constexpr Integer lxEqual = 19;  // "=" in the common symbol table

// The destination takes the source's structure when it has no items, then its values by name.
void AssignParams(TKyParams* source, TKyParams* dest) {
  if (!source || !dest) return;
  if (dest->GetCount() == 0) dest->Assign(source);
  dest->AssignValues(source);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKyCondition

void TKyCondition::DeclarePublished(TPublishedOf<TKyCondition>& p) {
  p.Prop(u"Name", &TKyCondition::GetName, &TKyCondition::SetName);
  p.Prop(u"Value", &TKyCondition::GetValue, &TKyCondition::SetValue);
  p.Prop(u"Enabled", &TKyCondition::GetEnabled, &TKyCondition::SetEnabled).Default(true);
}

void TKyCondition::SetValue(const String& value) {
  if (value == FValue) return;
  FValue = value;
  Reapply();
}

void TKyCondition::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  Reapply();
}

void TKyCondition::Reapply() {
  // An item outside a TKyConditions collection has no SQL text to refresh, so nothing happens.
  if (auto* conditions = dynamic_cast<TKyConditions*>(GetCollection())) conditions->Reapply();
}

void TKyCondition::AssignTo(TPersistent* dest) {
  auto* condition = dynamic_cast<TKyCondition*>(dest);
  if (!condition) {
    TCollectionItem::AssignTo(dest);
    return;
  }
  // The fields are written directly, not through the setters, so copying a whole collection does
  // not rewrite the SQL text once per item.
  condition->FName = FName;
  condition->FValue = FValue;
  condition->FEnabled = FEnabled;
}

// ---------------------------------------------------------------------------------------------
// TKyConditions

TKyConditions::TKyConditions(TCustomKyDataSet* owner)
    : TOwnedCollection(owner, TClassRef<TCollectionItem>::Of<TKyCondition>()), FDataSet(owner) {}

Integer TKyConditions::IndexOf(const String& name) const {
  // An empty name matches nothing, so Add with an empty name makes a new item each time.
  if (name.empty()) return -1;
  for (Integer i = 0; i < GetCount(); ++i)
    if (SameText(GetItem(i)->GetName(), name)) return i;
  return -1;
}

TKyCondition* TKyConditions::Find(const String& name) const {
  const Integer index = IndexOf(name);
  return index < 0 ? nullptr : GetItem(index);
}

TKyCondition* TKyConditions::Get(const String& name) const {
  if (TKyCondition* condition = Find(name)) return condition;
  throw Exception(Format(SConditionNotFound, {name}));
}

TKyCondition* TKyConditions::Add(const String& name, const String& value, bool enabled) {
  // An existing name is matched without regard to case and its item overwritten: adding "BYAGE"
  // after "ByAge" leaves one item, now spelled "BYAGE". Direct field writes keep this to a single
  // Reapply.
  TKyCondition* condition = Find(name);
  if (!condition) condition = static_cast<TKyCondition*>(TOwnedCollection::Add());
  condition->FName = name;
  condition->FValue = value;
  condition->FEnabled = enabled;
  Reapply();
  return condition;
}

void TKyConditions::Delete(Integer index) {
  TOwnedCollection::Delete(index);
  Reapply();
}

void TKyConditions::Remove(const String& name) { Delete(Get(name)->GetIndex()); }

void TKyConditions::Clear() {
  TOwnedCollection::Clear();
  Reapply();
}

void TKyConditions::Reapply() {
  // While the conditions are disabled, edits only change the items; the next Enable puts them into
  // the SQL text.
  if (FEnabled) Enable();
}

String TKyConditions::GetWhereSQL() const {
  String where;
  for (Integer i = 0; i < GetCount(); ++i) {
    const TKyCondition* condition = GetItem(i);
    if (!condition->FEnabled || condition->FValue.empty()) continue;
    // Enabled values "a = 1 OR b = 2" and "c = 3" give "(a = 1 OR b = 2)", AND, "(c = 3)". The
    // parentheses keep an OR inside one value from mixing with the AND between values.
    if (!where.empty()) where += u"\rAND\r";
    where += u'(';
    where += condition->FValue;
    where += u')';
  }
  return where;
}

void TKyConditions::RestoreBaseSQL() {
  // An equal text is not set again, since setting it would rebuild the parameter list for nothing.
  if (FDataSet->GetSQL()->GetText() != FBaseSQL) FDataSet->GetSQL()->SetText(FBaseSQL);
}

void TKyConditions::Enable() {
  const String where = GetWhereSQL();
  // The same combined condition is already in place, so the dataset is left alone and not
  // reopened.
  if (FEnabled && where == FCurrentEnabledText) return;
  FCurrentEnabledText = where;
  // Read before the SQL text is touched, so that the dataset can be opened again at the end.
  const bool wasActive = FDataSet->GetActive();
  // A text that is set again rebuilds the parameter list; the values are carried over it.
  TKyParams values;
  TKyParams* params = nullptr;
  // A saved base text means conditions were applied before. Going back to it first makes new
  // conditions replace the old ones: after "(a = 1)", enabling "(b = 2)" yields only the second.
  // On the first enabling the current text becomes the base.
  if (!FBaseSQL.empty()) {
    params = FDataSet->GetParams();
    AssignParams(params, &values);
    RestoreBaseSQL();
  } else {
    FBaseSQL = FDataSet->GetSQL()->GetText();
  }
  if (!where.empty()) {
    FDataSet->AddWhere(where);
    AssignParams(&values, params);
  }
  FEnabled = true;
  if (wasActive) FDataSet->Open();
}

void TKyConditions::Disable() {
  if (!FEnabled) return;
  const bool wasActive = FDataSet->GetActive();
  RestoreBaseSQL();
  // Dropping the base makes the next Enable save the dataset's text afresh, so SQL edited while
  // the conditions are disabled is kept.
  FBaseSQL.clear();
  FEnabled = false;
  FCurrentEnabledText.clear();
  if (wasActive) FDataSet->Open();
}

String TKyConditions::GetText() const {
  if (GetCount() == 0) return String();
  TStringList lines;
  // The enabled state is not written; SetText brings every item back as enabled.
  for (Integer i = 0; i < GetCount(); ++i) lines.Add(GetItem(i)->FName + u"=" + GetItem(i)->FValue);
  return lines.GetText();
}

void TKyConditions::SetText(const String& value) {
  Clear();
  if (value.empty()) return;
  TStringList lines;
  lines.SetText(value);
  for (Integer i = 0; i < lines.GetCount(); ++i) {
    const String line = lines.GetStrings(i);
    TParser parser(line);
    // A line without "=" is skipped.
    if (parser.ToLexem(lxEqual) != lxEqual) continue;
    // The scanner stands just behind the "=".
    const Integer after = static_cast<Integer>(parser.CurrPos());
    // For "ByAge=age = 5" the scanner position is 6, so characters 1 to 5 give the name "ByAge"
    // and those from 7 on the value "age = 5"; the second "=" stays in the value. If a name occurs
    // twice, the later line wins.
    Add(Copy(line, 1, after - 1), Copy(line, after + 1, line.Length()), true);
  }
}

void TKyConditions::Assign(TPersistent* source) {
  auto* conditions = dynamic_cast<TKyConditions*>(source);
  if (conditions && conditions != this) {
    // Handing over to AssignTo carries the base text and the enabled state along with the items.
    conditions->AssignTo(this);
    return;
  }
  TOwnedCollection::Assign(source);
}

void TKyConditions::AssignTo(TPersistent* dest) {
  auto* conditions = dynamic_cast<TKyConditions*>(dest);
  if (!conditions) {
    TOwnedCollection::AssignTo(dest);
    return;
  }
  conditions->FBaseSQL = FBaseSQL;
  conditions->FEnabled = FEnabled;
  conditions->FCurrentEnabledText = FCurrentEnabledText;
  // The qualified call is needed: this class's own Assign would call AssignTo again without end.
  conditions->TOwnedCollection::Assign(this);
}
