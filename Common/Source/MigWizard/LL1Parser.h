// A backtracking recursive-descent recogniser whose grammar is given at run time as rule texts.
//
// Rule text: "<name>-alt1|alt2|...". The first character opens the head, which ends at the first
// ">" from the second character on; the character after the head is a separator (always "-"
// here); "|" separates alternatives, "|" at the end or "||" gives an empty one. The whole text is
// lower-cased when added. Inside an alternative "\NN" (decimal digits) is the character of that
// code and "\c" is c itself (an escaped "|" separates nothing). A reference is a "<" followed by
// a character other than "<" and ">" and further characters up to a ">" before any other "<":
// "<*class>" names a terminal class, anything else a nonterminal; any other "<" is a literal.
//
// Ordered choice: the alternatives of a nonterminal are tried in order, the first that matches
// wins and a matched nonterminal is never re-entered for another of its alternatives; terminal
// runs are greedy and never give back. The first parse prepares the rules once: empty
// alternatives are removed by expanding every use of the nonterminal that had them, and each
// list is sorted so that literals come before terminal classes before nonterminals, and longer
// alternatives before their prefixes. From then on the rule table is frozen. Literals compare
// with the lower-cased input; terminal classes see the input's own case, and a character of
// code 256 or above belongs to no class.
//
// The preparation also compiles the alternatives into element lists with the characters each
// can start with, so that an alternative that cannot start at the current character is not
// tried, and finds the rules that change nothing but the position (IsPureRule), whose attempts
// then restore only the position and whose results are reused within a parse; neither changes
// a result. A left-recursive grammar, which would recurse without end, is
// refused at preparation with EGrammarError; so is an input that nests rules deeper than
// GetMaxDepth.
//
// One parse at a time per parser, on one thread.
#pragma once

#include <bitset>
#include <memory>
#include <string_view>
#include <vector>

#include "PlExceptions.h"
#include "PlPersistent.h"
#include "PlStringList.h"

// Malformed rule texts, undefined nonterminals, left recursion, input nested too deeply.
PL_EXCEPTION(EGrammarError, Exception)

inline constexpr const char16_t* SInvalidRuleFormat = u"Cannot add rule. Invalid rule format.";
inline constexpr const char16_t* SUnknownNonterminal = u"Unknown nonterminal: ";
inline constexpr const char16_t* SLeftRecursion = u"Left-recursive rule: ";
inline constexpr const char16_t* SGrammarTooDeep = u"The text nests deeper than %d rules at position %d";

// A set of the character codes 0 to 255.
using TCharSet = std::bitset<256>;

class TLL1Parser;

// The position of a parse. Derived parsers keep their captured values in a derived state, which
// the engine saves before each alternative and restores with Assign when the alternative fails.
class TParseState : public TPersistent {
  PL_CLASS(TParseState, TPersistent)
  PL_CONSTRUCTOR(TParseState, TLL1Parser*)
public:
  explicit TParseState(TLL1Parser* parser) : FParser(parser) {}

  // Copies CurPos from a TParseState (any other source raises EInvalidCast).
  void Assign(TPersistent* source) override;
  // How the engine saves a state before an alternative and restores it when the alternative
  // fails; the source is a state of the parser's own state class. Assign unless a state class
  // has a faster copy of the same values.
  virtual void AssignState(TParseState* source);

  Integer GetCurPos() const { return FCurPos; }
  void SetCurPos(Integer value) { FCurPos = value; }
  TLL1Parser* GetParser() const { return FParser; }

protected:
  Integer FCurPos = 1;  // 1-based index of the next character to match
  TLL1Parser* FParser;
};

using TParseStateClass = TClassRef<TParseState>;

class TLL1Parser : public TObject {
  PL_CLASS(TLL1Parser, TObject)
  PL_CONSTRUCTOR(TLL1Parser, TParseStateClass)
public:
  explicit TLL1Parser(TParseStateClass parseStateClass);
  ~TLL1Parser() override;

  // Adds one rule text (syntax above); raises EGrammarError SInvalidRuleFormat for a text
  // without a closing ">" after its first character, with ">" as its last character, or with a
  // backslash as its last character (the alternatives read before it stay). A text of one
  // character or none is ignored. Not allowed once the rules are prepared.
  void AddRule(const String& rule);
  void ClearRules();

  // Matches the nonterminal startRule (brackets, any case) against inpStr from the 1-based index
  // pos. True: pos is the index after the match (which need not reach the end). False: pos is
  // unchanged and ErrorPos is the start index. Raises EGrammarError for an undefined
  // nonterminal that the parse reaches.
  bool ParseString(const String& inpStr, const String& startRule, Integer& pos);

  TParseState* GetState() const { return FState; }
  Integer GetErrorPos() const { return FErrorPos; }
  void SetErrorPos(Integer value) { FErrorPos = value; }
  const String& GetErrorStr() const { return FErrorStr; }
  void SetErrorStr(const String& value) { FErrorStr = value; }
  // The alternatives of a nonterminal (brackets, any case), prepared once a parse has run;
  // nullptr when it has no rule.
  TStringList* GetAlternatives(const String& name) const;
  // The deepest nesting of nonterminals a parse may reach (default kDefaultMaxDepth).
  Integer GetMaxDepth() const { return FMaxDepth; }
  void SetMaxDepth(Integer value) { FMaxDepth = value; }

  static constexpr Integer kDefaultMaxDepth = 3000;

protected:
  // The characters of a terminal class and whether it matches one character (else a run of one
  // or more). The base knows the classes of its unit comment; another name fails an assertion.
  virtual void GetTerminalSet(const String& className, TCharSet& charSet, bool& singleChar);
  // Matches a nonterminal of the prepared grammar (FindRule, GetRuleName) at the state's position.
  virtual bool ParseNonterminal(Integer rule);
  // Matches a terminal class (GetTerminalName) at the state's position.
  virtual bool ParseTerminal(Integer terminal);
  virtual void BeforeParse() {}
  virtual void AfterParse(bool&) {}
  // Whether matching a rule changes nothing but the position, as far as this parser is
  // concerned: the base says so of every rule; a parser whose hooks act on a rule (or whose
  // ParseTerminal keeps state) says otherwise. Asked once, when the rules are prepared; a rule
  // is then pure when it and every rule it names are, and the engine matches it without going
  // through ParseNonterminal's virtual table. The engine's own part of a rule whose named rules
  // are all pure moves only the position: its attempts restore the position only, and its match
  // at a position is reused within a parse (the hooks around it still run).
  virtual bool IsPureRule(Integer) { return true; }

  void PrepareRules();
  // The index of a nonterminal of the prepared grammar (name with brackets, any case); -1 when
  // it has no rule.
  Integer FindRule(const String& name) const;
  const String& GetRuleName(Integer rule) const;
  const String& GetTerminalName(Integer terminal) const;
  // The input character at a 1-based index, lower-cased; the index must lie inside the input.
  Char InputLower(Integer index) const {
    const Char c = FInputStr[static_cast<std::size_t>(index - 1)];
    if (c < 128) return c >= u'A' && c <= u'Z' ? static_cast<Char>(c + 32) : c;
    return LowerWide(c);
  }

  // The rule table: lower-case names with brackets, sorted ignoring case, each with its owned
  // list of alternatives.
  TStringList* FGrammSL;
  TParseState* FState;
  TParseStateClass FParseStateClass;
  Integer FErrorPos = -1;
  String FErrorStr;
  bool FRulesPrepared = false;
  // The text of the running parse (the caller's string, valid until ParseString returns).
  std::u16string_view FInputStr;

private:
  struct TCompiledElement;
  struct TCompiledStart;
  struct TCompiledAlternative;
  struct TCompiledRule;
  struct TCompiledTerminal;
  struct TCompiled;
  struct TMemo;
  std::unique_ptr<TCompiled> FCompiled;
  std::unique_ptr<TMemo> FMemo;
  // The compiled tables, at hand for the descent.
  const TCompiledRule* FRules = nullptr;
  const TCompiledAlternative* FAlternatives = nullptr;
  const TCompiledElement* FElements = nullptr;
  const TCompiledTerminal* FTerminals = nullptr;
  // Saved states, one per nesting level, kept from parse to parse.
  std::vector<std::unique_ptr<TParseState>> FSaved;
  Integer FDepth = 0;
  Integer FMaxDepth = kDefaultMaxDepth;
  Integer FStartRule = -1;  // the rule of the last start rule's name
  String FStartRuleName;

  void Compile();
  static Char LowerWide(Char c);
  bool WalkAlternative(Integer alternative);
  void CheckNoLeftRecursion() const;
  TParseState* SavedState(Integer depth);
};
