// The filter and constraint expression language: scanner and parser.
#include <vector>

#include "NxMemData.h"
#include "KyConsts.h"
#include "NxMemDataSteps.h"
#include "PlCollation.h"
#include "PlExceptions.h"
#include "PlFloatText.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"
#include "PlVarArrays.h"

namespace {

// Lexem codes of the language.
enum : Integer {
  // Symbols take 1 to 12 and keywords 13 to 24. The scanner's own lc codes arrive in the same
  // FCode variable, so the two sets must not overlap.
  flEqual = 1, flMore, flLess, flMoreEqual, flLessEqual, flNoEqual, flOpen, flClose, flMinus, flPlus,
  flLeftSquare, flRightSquare,
  flAND = 13, flFALSE, flIS, flLIKE, flNOT, flNULL, flOR, flTRUE, flIN, flLOWER, flUPPER,
  flBETWEEN
};

struct TFilterLexem {
  const char16_t* Text;
  Integer Code;
};

constexpr TFilterLexem kSymbols[] = {
    {u"=", flEqual}, {u">", flMore},  {u"<", flLess},   {u">=", flMoreEqual},  {u"<=", flLessEqual},
    {u"<>", flNoEqual}, {u"(", flOpen}, {u")", flClose}, {u"-", flMinus}, {u"+", flPlus}, {u"[", flLeftSquare},
    {u"]", flRightSquare},
};

constexpr TFilterLexem kKeywords[] = {
    {u"AND", flAND}, {u"FALSE", flFALSE}, {u"IS", flIS},     {u"LIKE", flLIKE},   {u"NOT", flNOT},
    {u"NULL", flNULL},     {u"OR", flOR}, {u"TRUE", flTRUE}, {u"IN", flIN},       {u"LOWER", flLOWER},
    {u"UPPER", flUPPER},   {u"BETWEEN", flBETWEEN},
};

// The two tables, built by the unit's start-up.
TLexemList* FilterSymbolLexems = nullptr;
// Both tables are null until CreateFilterLexems has run, which must happen before the first
// TBoolParser is made.
TLexemList* FilterKeywordLexems = nullptr;

template <size_t N>
TLexemList* NewTable(const TFilterLexem (&entries)[N]) {
  auto* table = new TLexemList;
  for (const TFilterLexem& e : entries) table->Add(e.Text, e.Code);
  // Sorting once all entries are in lets the arrays above list them in any order.
  table->Sort();
  return table;
}

}  // namespace

void CreateFilterLexems() {
  FilterSymbolLexems = NewTable(kSymbols);
  FilterKeywordLexems = NewTable(kKeywords);
}

void FreeFilterLexems() {
  // Parsers are given pointers to these tables, so none may still be in use at this point.
  FreeAndNil(FilterSymbolLexems);
  FreeAndNil(FilterKeywordLexems);
}

// TBoolParser

TBoolParser::TBoolParser(const String& text) : TParser(text) {
  SetSymbolLexems(FilterSymbolLexems);
  SetKeywordLexems(FilterKeywordLexems);
}

// Within square brackets a quote is an ordinary character of the field name, which lets [Owner's
// Name] be read as a name.
bool TBoolParser::IsStringQuote(Char c) { return !FOmitStringQuote && TParser::IsStringQuote(c); }

void TBoolParser::ToRightQuote(Char quote) {
  while (Pos <= TextLength) {
    const Char c = GetChar(Pos);
    // A doubled apostrophe belongs to the text and is stepped over as a pair. In it''s' the scan
    // passes the pair and stops on the last quote. Without a closing quote, Pos ends up past the
    // text.
    if (c == u'\'' && Pos < TextLength && GetChar(Pos + 1) == u'\'') {
      Pos += 2;
    } else if (c == quote) {
      return;
    } else {
      ++Pos;
    }
  }
}

// TCondition: the parser

TCondition::TCondition(TData* data, const String& text) : FData(data), FText(text) {}

TCondition::~TCondition() {
  // The call is qualified because the derived part of the object is already gone when this
  // destructor runs.
  if (FExpression || FFirstAlloc) TCondition::FreeExpression();
}

TExpressionNode* TCondition::AllocNode() {
  auto* node = new TExpressionNode;
  // Every node goes on one chain, and this chain alone owns the nodes. The operand pointers own
  // nothing, so a node may be used twice in a tree, and a half-built tree can be freed after an
  // error.
  node->NextAlloc = FFirstAlloc;
  FFirstAlloc = node;
  return node;
}

void TCondition::FreeExpression() {
  while (FFirstAlloc) {
    TExpressionNode* next = FFirstAlloc->NextAlloc;
    delete FFirstAlloc;
    FFirstAlloc = next;
  }
  FExpression = nullptr;
}

TFieldDesc* TCondition::GetField(const String& name) { return FData->FindField(name); }

void TCondition::CreateExpression() {
  // The old expression goes first, so after a failed parse there is none at all. Blank text also
  // leaves FExpression null.
  FreeExpression();
  if (Trim(FText).empty()) return;
  TBoolParser parser(FText);
  // The parser lives on the stack, so FParser is valid only during this call and is cleared on
  // both ways out.
  FParser = &parser;
  FNesting = 0;
  try {
    parser.ToBegin();
    Advance();
    TExpressionNode* root = OrExpr();
    // Goes through the allocation chain instead of the tree, which finds a calculated field at any
    // depth. Only the root carries the flag.
    for (TExpressionNode* node = FFirstAlloc; node; node = node->NextAlloc) {
      if (node->NodeType == ntField && node->FieldDesc->GetFieldDescKind() == fdkCalculated) {
        root->UseCalculatedFields = true;
        break;
      }
    }
    // The whole text must have been used; anything left after a complete expression is an error.
    if (FCode != lcEnd) SyntaxError();
    FExpression = root;
  } catch (...) {
    FParser = nullptr;
    FreeExpression();
    throw;
  }
  FParser = nullptr;
}

// The parser looks one lexem ahead. A parsing method starts with its first lexem in FCode and
// FStrLexem, and leaves the lexem after its part there when it returns.
void TCondition::Advance() { FCode = FParser->GetNext(FStrLexem); }

void TCondition::SyntaxError() {
  // Subclasses raise their own message here. The assertion catches an override that returns,
  // because callers count on not getting control back.
  ExpressionError();
  AssertionFailed("ExpressionError must raise", __FILE__, __LINE__);
}

void TCondition::Expect(bool condition) {
  if (!condition) SyntaxError();
}

bool TCondition::IsLiteral() const { return FCode == lcNumber || FCode == lcString; }

// Precedence comes from the nesting of calls: operands of OR are read by AndExpr, so A OR B AND C
// becomes A OR (B AND C).
TExpressionNode* TCondition::OrExpr() { return Chain(flOR, ntOr, &TCondition::AndExpr); }

TExpressionNode* TCondition::AndExpr() { return Chain(flAND, ntAnd, &TCondition::Condition); }

// Operands joined by the keyword, grouped from the left.
TExpressionNode* TCondition::Chain(Integer keyword, TExpressionType type, TExpressionNode* (TCondition::*operand)()) {
  TExpressionNode* left = (this->*operand)();
  // Each round makes the tree so far the left operand of a new node. Eval relies on this shape to
  // walk a long chain in a loop.
  while (FCode == keyword) {
    Advance();
    TExpressionNode* node = AllocNode();
    node->NodeType = type;
    node->LeftOperand = left;
    node->RightOperand = (this->*operand)();
    left = node;
  }
  return left;
}

TExpressionNode* TCondition::Condition() {
  switch (FCode) {
    case flNOT: {
      Advance();
      // Limits how deep the recursion can go. An error leaves the counter raised, which does no
      // harm because CreateExpression sets it to 0 before each parse.
      Expect(++FNesting <= MaxExpressionNesting);
      TExpressionNode* node = AllocNode();
      node->NodeType = ntNot;
      // NOT takes a single condition, not a whole AND chain, so NOT A AND B means (NOT A) AND B.
      node->LeftOperand = Condition();
      --FNesting;
      return node;
    }
    case flTRUE:
    case flFALSE: {
      TExpressionNode* node = AllocNode();
      // The type has to be chosen before Advance replaces FCode.
      node->NodeType = FCode == flTRUE ? ntTrue : ntFalse;
      Advance();
      return node;
    }
    case flOpen: {
      Advance();
      Expect(++FNesting <= MaxExpressionNesting);
      TExpressionNode* node = OrExpr();
      Expect(FCode == flClose);
      --FNesting;
      Advance();
      return node;
    }
    case lcIdent:
    case lcNumber:
    case lcString:
    case flMinus:
    case flPlus:
    case flLeftSquare:
    case flRightSquare:
    case flLOWER:
    case flUPPER:
    case flBETWEEN: return Comparison();
    default: SyntaxError();
  }
}

TExpressionNode* TCondition::Comparison() {
  TExpressionNode* node = AllocNode();
  node->LeftOperand = Argument();
  switch (FCode) {
    case flEqual:
    case flIS: node->NodeType = ntEqual; break;
    case flMore: node->NodeType = ntMore; break;
    case flLess: node->NodeType = ntLess; break;
    case flMoreEqual: node->NodeType = ntMoreEqual; break;
    case flLessEqual: node->NodeType = ntLessEqual; break;
    case flNoEqual: node->NodeType = ntNoEqual; break;
    case flLIKE: node->NodeType = ntLike; break;
    // A placeholder: the lexem after NOT decides below between NOT LIKE, NOT IN and NOT BETWEEN,
    // and anything else is an error.
    case flNOT: node->NodeType = ntNot; break;
    case flIN: node->NodeType = ntIn; break;
    case flBETWEEN: node->NodeType = ntBetween; break;
    default: SyntaxError();
  }
  // Kept because Advance overwrites FCode, while the checks below still need the operator.
  const Integer op = FCode;
  Advance();
  if (op == flIS) {
    if (FCode == flNOT) {
      Advance();
      node->NodeType = ntNoEqual;
    }
    // IS works only with NULL. The NULL lexem stays current and is read as the right operand, so
    // IS NULL becomes an equality with a null literal and IS NOT NULL an inequality.
    Expect(FCode == flNULL);
  } else if (op == flNOT) {
    const Integer what = FCode;
    Advance();
    if (what == flLIKE) {
      node->NodeType = ntNotLike;
    } else if (what == flIN) {
      Expect(FCode == flOpen);
      node->NodeType = ntNotIn;
    } else if (what == flBETWEEN) {
      Expect(IsLiteral());
      node->NodeType = ntNotBetween;
    } else {
      SyntaxError();
    }
  } else if (op == flIN) {
    Expect(FCode == flOpen);
  }
  if (node->NodeType != ntBetween && node->NodeType != ntNotBetween) {
    node->RightOperand = Argument();
    return node;
  }

  // X BETWEEN a AND b is X >= a AND X <= b; X NOT BETWEEN a AND b is X < a OR X > b.
  const bool negated = node->NodeType == ntNotBetween;
  node->NodeType = negated ? ntLess : ntMoreEqual;
  // The lower bound is read as a single argument, so the AND that follows is not taken for a
  // logical one. For X = 7, NOT BETWEEN 1 AND 5 gives 7 < 1 or 7 > 5, which is true.
  node->RightOperand = Argument();
  Expect(FCode == flAND);
  Advance();
  TExpressionNode* upper = AllocNode();
  upper->NodeType = negated ? ntMore : ntLessEqual;
  // Both comparisons share one node for X, which works because only the allocation chain frees
  // nodes.
  upper->LeftOperand = node->LeftOperand;
  Expect(IsLiteral());
  upper->RightOperand = Argument();
  TExpressionNode* both = AllocNode();
  both->NodeType = negated ? ntOr : ntAnd;
  both->LeftOperand = node;
  both->RightOperand = upper;
  return both;
}

TExpressionNode* TCondition::ValueNode(const Variant& value) {
  TExpressionNode* node = AllocNode();
  node->NodeType = ntValue;
  node->Value = value;
  return node;
}

TExpressionNode* TCondition::FieldNode(const String& name) {
  TFieldDesc* field = GetField(name);
  // GetField may be overridden, so a field constraint can accept a name that the record set does
  // not know.
  if (!field) throw Exception(Format(SFieldNotFound, {name}));
  TExpressionNode* node = AllocNode();
  node->NodeType = ntField;
  node->FieldDesc = field;
  return node;
}

// The identifier and the ".Name" steps after it; leaves the scanner after the name.
String TCondition::FieldName() {
  String name = FStrLexem;
  Advance();
  // Steps are joined with their dots, so Address.City is looked up as one name.
  while (FStrLexem == u".") {
    Advance();
    Expect(FCode == lcIdent);
    name += u"." + FStrLexem;
    Advance();
  }
  return name;
}

// A number text: a 64-bit integer when it is one, else a float in the locale's format.
Variant NumberValue(const String& text) {
  Int64 integer = 0;
  // 42 becomes an integer and 1.5 a float. A whole number too large for 64 bits also ends up as a
  // float.
  if (TryStrToInt64(text, integer)) return integer;
  return Double(StrToFloat(text));
}

TExpressionNode* TCondition::Argument() {
  TExpressionNode* node = nullptr;
  switch (FCode) {
    case flOpen: node = InList(); break;
    case flMinus:
    case flPlus: {
      const String sign = FStrLexem;
      Advance();
      Expect(FCode == lcNumber);
      // The sign must be followed by a number, and a signed number is always a float, even when it
      // is whole: -5 is stored as the float -5.
      node = ValueNode(Double(StrToFloat(sign + FStrLexem)));
      break;
    }
    case flLeftSquare: {
      // Both switches must be set before the next Advance, which already scans the first part of
      // the name. Blanks then come through as lexems, so [Order Date] keeps its space. They are
      // set back before the closing bracket is passed, so that normal scanning resumes.
      FParser->SetOmitBlank(false);
      FParser->SetOmitStringQuote(true);
      String name;
      for (Advance(); FCode != flRightSquare && FCode != lcEnd; Advance()) name += FStrLexem;
      FParser->SetOmitBlank(true);
      FParser->SetOmitStringQuote(false);
      node = FieldNode(name);
      break;
    }
    case flFALSE: node = ValueNode(false); break;
    case flTRUE: node = ValueNode(true); break;
    case flNULL: node = ValueNode(Null()); break;
    case flLOWER:
    // This case and the identifier case return directly, because their readers have already moved
    // past the argument. The other cases stop on their last lexem and share the Advance at the
    // end.
    case flUPPER: return FunctionArgument(FCode == flLOWER ? ntLower : ntUpper);
    // The scanner leaves doubled apostrophes in the lexem; here each pair becomes one.
    case lcString: node = ValueNode(StringReplace(FStrLexem, u"''", u"'", {rfReplaceAll})); break;
    case lcNumber: node = ValueNode(NumberValue(FStrLexem)); break;
    case lcIdent: return FieldNode(FieldName());
    default: SyntaxError();
  }
  Advance();
  return node;
}

TExpressionNode* TCondition::FunctionArgument(TExpressionType markerType) {
  Expect(++FNesting <= MaxExpressionNesting);
  TExpressionNode* marker = AllocNode();
  marker->NodeType = markerType;
  Advance();
  Expect(FCode == flOpen);
  Advance();
  TExpressionNode* operand = nullptr;
  if (FCode == lcString) {
    operand = ValueNode(StringReplace(FStrLexem, u"''", u"'", {rfReplaceAll}));
    Advance();
  } else if (FCode == lcIdent) {
    operand = FieldNode(FieldName());
  } else {
    SyntaxError();
  }
  Expect(FCode == flClose);
  Advance();
  // The result is the field or literal itself, with the function hung on it as a marker.
  // EvalComparison finds it there and converts the value just before comparing. Only a string or a
  // field name can be the argument.
  operand->LeftOperand = marker;
  --FNesting;
  return operand;
}

// The items of "(" ... ")" with "." as the decimal separator, commas optional.
TExpressionNode* TCondition::InList() {
  struct TItem {
    String Text;
    Integer Code;
  };
  const Char decSeparator = FParser->GetDecSeparator();
  // With a comma as the decimal separator, 1,2 could be read as one number instead of two items.
  // The change must come before the first Advance, and the old separator is put back on both ways
  // out.
  FParser->SetDecSeparator(u'.');
  std::vector<TItem> items;
  try {
    Advance();
    // An empty list is an error, so the array built below has at least one item.
    Expect(FCode != flClose && FCode != lcEnd);
    while (FCode != flClose && FCode != lcEnd) {
      // Commas are merely skipped, so (1 2) gives the same list as (1, 2).
      if (FStrLexem == u",") {
        Advance();
        continue;
      }
      String prefix;
      if (FCode == flMinus || FCode == flPlus) {
        prefix = FStrLexem;
        Advance();
      }
      Expect(IsLiteral());
      // Texts are collected first, because the array is created with its final size. The code is
      // stored with each text so that '5' stays a string while 5 becomes a number.
      items.push_back({prefix + FStrLexem, FCode});
      Advance();
    }
    Expect(FCode == flClose);
  } catch (...) {
    FParser->SetDecSeparator(decSeparator);
    throw;
  }
  FParser->SetDecSeparator(decSeparator);

  Variant list = VarArrayCreate({0, Integer(items.size()) - 1}, varVariant);
  for (size_t k = 0; k < items.size(); ++k) {
    const TItem& item = items[k];
    Variant value;
    Int64 integer = 0;
    if (item.Code == lcString) {
      value = item.Text;
    } else if (TryStrToInt64(item.Text, integer)) {
      value = integer;
    } else {
      // StrToFloat expects the locale's separator, so 2.5 becomes 2,5 first where that is a comma.
      value = Double(StrToFloat(StringReplace(item.Text, u".", String(std::u16string(1, FormatSettings.DecimalSeparator)), {})));
    }
    VarArrayPut(list, value, {Integer(k)});
  }
  return ValueNode(list);
}

// Conditions

void TFilter::ExpressionError() { throw Exception(SIllegalFilter); }

TConstraint::TConstraint(TData* data, const String& text, const String& errorMessage, bool createExpression)
    : TCondition(data, text), FErrorMessage(errorMessage) {
  if (createExpression) CreateExpression();
}

void TConstraint::CreateExpression() {
  // Cleared before parsing, because GetField sets it again when the new text names another field.
  FComplexConstraint = false;
  TCondition::CreateExpression();
}

void TConstraint::FreeExpression() {
  TCondition::FreeExpression();
  FComplexConstraint = false;
  FAlias.clear();
}

void TConstraint::ConstraintError() { throw Exception(FErrorMessage); }

void TConstraint::ExpressionError() { throw Exception(SIllegalConstraint); }

TFieldConstraint::TFieldConstraint(TData* data, const String& text, const String& errorMessage, TFieldDesc* field,
                                   bool createExpression)
    : TConstraint(data, text, errorMessage, false), FField(field) {
  // The base constructor is passed false, so parsing waits until here. In a base constructor the
  // override of GetField would not be reached and FField would not be set yet.
  if (createExpression) CreateExpression();
}

TFieldDesc* TFieldConstraint::GetField(const String& name) {
  if (TFieldDesc* field = FData->FindField(name)) {
    // Naming any other field of the record set makes the constraint complex.
    if (!AnsiSameText(field->GetName(), FField->GetName())) FComplexConstraint = true;
    return field;
  }
  // The first unknown name becomes an alias for the constrained field. On a field Price, VALUE > 0
  // AND VALUE < 10 takes VALUE as Price both times. A second, different unknown name gives null,
  // and FieldNode then raises an error.
  if (FAlias.empty()) FAlias = name;
  return AnsiSameText(name, FAlias) ? FField : nullptr;
}
