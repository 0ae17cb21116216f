// Filters and constraints of record sets: evaluation of expression trees and pattern matching.
#include <cmath>
#include <vector>

#include "NxMemData.h"
#include "NxMemUtils.h"
#include "PlCollation.h"
#include "PlDateFormat.h"
#include "PlExceptions.h"
#include "PlVarArrays.h"

namespace {

// One step of a pattern: a literal character, any one character or any run.
struct TPatternStep {
  enum TKind : Byte { Literal, AnyOne, AnyRun } Kind;
  // Has a meaning for Literal only; the wildcard steps store 0.
  Char C;
};

// Turns the text into steps so that the matcher need not deal with escapes. The pattern a%*_\%
// becomes literal a, one run, any one character and literal %.
std::vector<TPatternStep> PatternSteps(const String& pattern) {
  std::vector<TPatternStep> steps;
  const size_t n = pattern.size();
  for (size_t j = 0; j < n; ++j) {
    const Char c = pattern[j];
    // A backslash escapes only a wildcard or another backslash. Before any other character, or at
    // the end of the pattern, it stands for itself.
    if (c == u'\\' && j + 1 < n &&
        (pattern[j + 1] == u'%' || pattern[j + 1] == u'*' || pattern[j + 1] == u'_' || pattern[j + 1] == u'\\')) {
      steps.push_back({TPatternStep::Literal, pattern[++j]});
    } else if (c == u'%' || c == u'*') {
      // Neighbouring run wildcards mean the same as one, so they are merged.
      if (steps.empty() || steps.back().Kind != TPatternStep::AnyRun) steps.push_back({TPatternStep::AnyRun, 0});
    } else if (c == u'_') {
      steps.push_back({TPatternStep::AnyOne, 0});
    } else {
      steps.push_back({TPatternStep::Literal, c});
    }
  }
  return steps;
}

// Whether the value matches the pattern as a whole. After a run wildcard only the latest one is
// ever moved on: any earlier one taking more characters could only shift what the latest one
// already tries, so the search takes at most value length x pattern length steps.
bool MatchPattern(const String& value, const String& pattern) {
  // Value aab against %ab: the run first takes nothing and a matches, then b fails on the second
  // a. The search goes back to the step after the run with the value moved on by one, and ab
  // matches to the end.
  const std::vector<TPatternStep> steps = PatternSteps(pattern);
  const size_t n = value.size(), m = steps.size();
  size_t i = 0, j = 0;
  // runStep equal to m means that no run wildcard has been met yet, so a mismatch is final.
  size_t runStep = m, runValue = 0;  // the latest run wildcard and where its rest was tried
  while (i < n) {
    if (j < m && steps[j].Kind == TPatternStep::AnyRun) {
      runStep = j++;
      runValue = i;
    } else if (j < m && (steps[j].Kind == TPatternStep::AnyOne || steps[j].C == value[i])) {
      ++i;
      ++j;
    } else if (runStep < m) {
      j = runStep + 1;
      i = ++runValue;
    } else {
      return false;
    }
  }
  while (j < m && steps[j].Kind == TPatternStep::AnyRun) ++j;
  // Once the value is used up, only trailing runs may remain, since they can match nothing. An
  // empty value matches an empty pattern and %, but not _.
  return j == m;
}

bool IsDateKind(Word dataType) { return dataType == dtDate || dataType == dtTime || dataType == dtDateTime; }
bool IsFloatKind(Word dataType) { return dataType == dtSingle || dataType == dtFloat || dataType == dtCurrency; }

bool IsComparison(TExpressionType type) {
  // The first test relies on the enum's order: the plain comparisons must stay at or before
  // ntNoEqual. BETWEEN has no place here because the parser rewrites it into two comparisons.
  return type <= ntNoEqual || type == ntLike || type == ntNotLike || type == ntIn || type == ntNotIn;
}

// A text compared with a date field: the locale's date-time form, else the variant conversion.
Variant AsDateTime(const Variant& text) {
  TDateTime value = 0;
  if (TryStrToDateTime(text.AsString(), value)) return VarFromDateTime(value);
  return VarAsType(text, varDate);
}

Variant UpperCased(const Variant& v) { return VarIsStr(v) ? Variant(AnsiUpperCase(v.AsString())) : v; }

// Null takes part in pattern matching as empty text.
String PatternText(const Variant& v) { return VarIsNull(v) ? String() : VarToStr(v); }

// What the evaluation notes about the fields of a comparison.
struct TOperandKinds {
  bool LeftDate = false, RightDate = false, Float = false, Boolean = false;
};

}  // namespace

// TData: the filter

void TData::SetFilterText(const String& text) {
  // A clone ignores the call. On an inactive set only the text is stored; parsing it looks up
  // field names, so the expression is built here only when the set is active.
  if (GetCloned()) return;
  if (!FFilterCondition) FFilterCondition = new TFilter(this, u"");
  FFilterCondition->SetText(text);
  if (FActive) FFilterCondition->CreateExpression();
}

String TData::GetFilterText() const { return FFilterCondition ? FFilterCondition->GetText() : String(); }

bool TData::Filtered() const {
  // Cached updates count as a filter even without a condition, because SetCachedUpdates also
  // limits which item types are shown.
  return FCachedUpdates || bool(FFilterFunc) || GetFilterExpression() != nullptr || bool(FFilterMDFunc);
}

void TData::CheckConstraint(TFieldDesc* field, Pointer recBuf, Pointer valuePtr, Word valueLen,
                            TFieldConstraint* constraint) {
  // The new value of the checked field comes from valuePtr, while the other fields the expression
  // names are read from FilterRecBuf, so this must be set before Eval.
  FilterRecBuf = recBuf;
  if (constraint && constraint->GetExpression() && !Eval(constraint->GetExpression(), field, valuePtr, valueLen))
    constraint->ConstraintError();
}

void TData::CheckConstraints(Pointer recBuf, TNxObjectList* constraints) {
  if (!constraints) return;
  for (Integer i = 0; i < constraints->GetCount(); ++i) {
    auto* constraint = static_cast<TConstraint*>(constraints->Get(i));
    FilterRecBuf = recBuf;
    // A constraint fails whenever its expression is false. An ordering comparison with null is
    // false, so a null X violates X > 0.
    if (constraint->GetExpression() && !Eval(constraint->GetExpression())) constraint->ConstraintError();
  }
}

// TData: evaluation

bool TData::Eval(TExpressionNode* node) { return Eval(node, nullptr, nullptr, 0); }

// Brings a value that is not yet in a record into the form a field read would give, so both can be
// compared alike. A null pointer stands for a null value.
Variant TData::FilterValueBufferAsVariant(TFieldDesc* field, Pointer valuePtr, Word valueLen) {
  if (!valuePtr) return Null();
  Variant value;
  Double date = 0;
  switch (field->GetDataType()) {
    case dtDate:
    case dtTime:
    case dtDateTime: {
      const TDateFormat format =
          field->GetDataType() == dtDate ? dfDate : (field->GetDataType() == dtTime ? dfTime : dfMSecs);
      // The converted date is put in a local and valuePtr is redirected to it. The local is
      // declared outside the switch because it is read only after the switch ends.
      PutDateToBuf(&date, valuePtr, field->GetHasParent(), format);
      valuePtr = &date;
      break;
    }
    case dtVarBytes:
    case dtExtVarBytes:
      // These values start with a two-byte length, which replaces the length passed in; the bytes
      // follow it.
      valueLen = Marshal::ReadUInt16(valuePtr);
      valuePtr = static_cast<Byte*>(valuePtr) + 2;
      break;
    case dtVariant: return *static_cast<const Variant*>(valuePtr);
    default: break;
  }
  GetMappedDataAsVariant(field, valuePtr, valueLen, value, FFilterUseRollBack, true);
  return value;
}

Variant TData::FilterOperand(TExpressionNode* operand, TFieldDesc* field, Pointer valuePtr, Word valueLen) {
  // Literals come from the node and the field under check comes from the caller's buffer. Other
  // fields are read from FilterRecBuf, which must therefore be set before evaluation.
  if (operand->NodeType != ntField) return operand->Value;
  if (field && operand->FieldDesc == field) return FilterValueBufferAsVariant(field, valuePtr, valueLen);
  Variant value;
  GetMappedFieldAsVariant(operand->FieldDesc, FilterRecBuf, value, FFilterUseRollBack);
  return value;
}

bool TData::Eval(TExpressionNode* node, TFieldDesc* field, Pointer valuePtr, Word valueLen) {
  PL_ASSERT(node != nullptr);
  const TExpressionType type = node->NodeType;
  if (IsComparison(type)) return EvalComparison(node, field, valuePtr, valueLen);
  switch (type) {
    case ntAnd:
    case ntOr: {
      // A chain of one kind (A OR B OR C grows to the left) is walked in a loop.
      std::vector<TExpressionNode*> rights;
      TExpressionNode* first = node;
      // A OR B OR C is stored as (A OR B) OR C. The walk collects C, then B, and ends at A;
      // running the list backwards evaluates A, B, C in written order. Stack depth thus does not
      // grow with the length of the chain.
      for (; first->NodeType == type; first = first->LeftOperand) {
        PL_ASSERT(first->LeftOperand != nullptr && first->RightOperand != nullptr);
        rights.push_back(first->RightOperand);
      }
      bool result = Eval(first, field, valuePtr, valueLen);
      // AND goes on while the result is true, OR while it is false, so evaluation stops at the
      // first operand that settles the outcome.
      for (auto right = rights.rbegin(); right != rights.rend() && result == (type == ntAnd); ++right)
        result = Eval(*right, field, valuePtr, valueLen);
      return result;
    }
    // Logic is two-valued: when a null makes X > 5 false, NOT (X > 5) is true.
    case ntNot: return !Eval(node->LeftOperand, field, valuePtr, valueLen);
    case ntTrue: return true;
    case ntFalse: return false;
    default: PL_ASSERT_MSG(false, "Invalid expression node"); return false;
  }
}

bool TData::EvalComparison(TExpressionNode* node, TFieldDesc* field, Pointer valuePtr, Word valueLen) {
  TExpressionNode* leftNode = node->LeftOperand;
  TExpressionNode* rightNode = node->RightOperand;
  PL_ASSERT(leftNode != nullptr && rightNode != nullptr);
  const TExpressionType type = node->NodeType;
  Variant left = FilterOperand(leftNode, field, valuePtr, valueLen);
  Variant right = FilterOperand(rightNode, field, valuePtr, valueLen);

  TOperandKinds kinds;
  // The kinds come from the field descriptors, not the values, so a literal on the other side is
  // treated according to the field it is compared with.
  for (TExpressionNode* operand : {leftNode, rightNode}) {
    if (operand->NodeType != ntField) continue;
    const Word dataType = operand->FieldDesc->GetDataType();
    if (IsDateKind(dataType)) (operand == leftNode ? kinds.LeftDate : kinds.RightDate) = true;
    kinds.Float = kinds.Float || IsFloatKind(dataType);
    kinds.Boolean = kinds.Boolean || dataType == dtBoolean;
  }
  // Only text is converted to a date; nulls and values that are not text stay as they are.
  if (kinds.LeftDate && VarIsStr(right)) right = AsDateTime(right);
  if (kinds.RightDate && VarIsStr(left)) left = AsDateTime(left);

  if (FFilterCaseInsensitive) {
    left = UpperCased(left);
    right = UpperCased(right);
    // An IN list arrives as one array variant, which UpperCased leaves alone, so its items are
    // converted one by one.
    if (VarIsArray(right)) {
      for (Integer i = VarArrayLowBound(right, 1); i <= VarArrayHighBound(right, 1); ++i)
        VarArrayPut(right, UpperCased(VarArrayGet(right, {i})), {i});
    }
  }
  for (auto [operand, value] : {std::pair{leftNode, &left}, std::pair{rightNode, &right}}) {
    // The parser records LOWER and UPPER as a marker in the operand's LeftOperand. Fields and
    // literals have no operands of their own, so the slot is free for that.
    const TExpressionNode* marker = operand->LeftOperand;
    if (!marker || !VarIsStr(*value)) continue;
    if (marker->NodeType == ntLower) *value = AnsiLowerCase(value->AsString());
    else if (marker->NodeType == ntUpper) *value = AnsiUpperCase(value->AsString());
  }

  if (type == ntMore || type == ntLess || type == ntMoreEqual || type == ntLessEqual) {
    // With a null on either side all four ordering comparisons are false, so X > 5 and X <= 5 can
    // both fail for the same record.
    if (VarIsNull(left) || VarIsNull(right)) return false;
    const TVariantRelationship relation = VarCompareValue(left, right);
    switch (type) {
      case ntMore: return relation == vrGreaterThan;
      case ntLess: return relation == vrLessThan;
      case ntMoreEqual: return relation == vrGreaterThan || relation == vrEqual;
      default: return relation == vrLessThan || relation == vrEqual;
    }
  }

  const bool like = type == ntLike || type == ntNotLike;
  // Wildcards work in plain equality too, so Name = 'A%' finds Abc. FFilterNoPartialCompare turns
  // this off for everything but LIKE and NOT LIKE.
  const bool patterns = !FFilterNoPartialCompare || like;
  auto matches = [&](const Variant& candidate) {
    // A text on the left is enough for pattern matching. If only the candidate is text, equality
    // falls through to the tests below, while the other operators match patterns, with a null left
    // side read as empty text.
    if (patterns && (VarIsStr(left) || (VarIsStr(candidate) && type != ntEqual)))
      return MatchPattern(PatternText(left), PatternText(candidate));
    // A positive DoubleValueDelta allows for rounding: with 0.01, the values 1.005 and 1 count as
    // equal. With 0 the exact comparison below applies.
    if (kinds.Float && DoubleValueDelta > 0 && VarIsNumeric(left) && VarIsNumeric(candidate))
      return std::abs(left.AsDouble() - candidate.AsDouble()) <= DoubleValueDelta;
    if (kinds.Boolean && !VarIsNull(left) && !VarIsNull(candidate)) return left.AsBoolean() == candidate.AsBoolean();
    return VarEqual(left, candidate);
  };
  bool matched = false;
  if ((type == ntIn || type == ntNotIn) && VarIsArray(right)) {
    // Stops at the first item that matches.
    for (Integer i = VarArrayLowBound(right, 1); i <= VarArrayHighBound(right, 1) && !matched; ++i)
      matched = matches(VarArrayGet(right, {i}));
  } else {
    matched = matches(right);
  }
  // The negative operators are the exact opposite of their positive forms, so the matching above
  // is written only once.
  return type == ntNoEqual || type == ntNotLike || type == ntNotIn ? !matched : matched;
}
