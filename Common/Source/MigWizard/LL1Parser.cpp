/*
 * Turns textual grammar rules into a table-driven recursive-descent parser with backtracking and
 * runs it over a string. AddRule collects lower-cased alternatives by nonterminal; the first
 * ParseString then has PrepareRules substitute empty alternatives, order the rest, compile them
 * into flat arrays and refuse left recursion. Parsing goes back and forth between
 * ParseNonterminal, which tries the alternatives in order, and WalkAlternative, which matches the
 * elements of one. Both move the shared FState, whose positions count from 1, and a failed
 * alternative is undone by restoring it. Results of rules that change nothing but the position are
 * remembered for the length of one parse.
 */
#include "LL1Parser.h"

#include <algorithm>
#include <unordered_set>

#include "PlCollation.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

namespace {

// Stands for the nonterminal being substituted while its uses are expanded. Rule texts are
// lower-cased, so none of them can hold it.
constexpr std::u16string_view kPlaceholder = u"<__Spec>";

enum TElementKind : Byte { ekChar, ekTerminal, ekRule, ekUnknown };

// The length of the reference that starts at index i of an alternative, 0 when the character
// there is an ordinary one.
std::size_t ReferenceLength(std::u16string_view alt, std::size_t i) {
  // A "<" opens a reference only when a ">" follows with at least one character between and no
  // other "<" on the way. In "a<b>c" index 1 gives 3; in "<a<b>" index 0 gives 0 and index 2 gives
  // 3, so the first "<" is matched as plain text.
  if (alt[i] != u'<' || i + 1 >= alt.size() || alt[i + 1] == u'<' || alt[i + 1] == u'>') return 0;
  for (std::size_t j = i + 2; j < alt.size(); ++j) {
    if (alt[j] == u'>') return j - i + 1;
    if (alt[j] == u'<') return 0;
  }
  return 0;
}

// Kind of the first element for the ordering: ordinary character 0, terminal class 1,
// nonterminal 2. An empty alternative counts as an ordinary one.
int FirstKind(const String& alt) {
  if (alt.empty() || ReferenceLength(alt, 0) == 0) return 0;
  return alt[1] == u'*' ? 1 : 2;
}

// The lower case of every character code below 256.
struct TLowerTable {
  Char Lower[256];
  TLowerTable() {
    // Filled once, on the first call of LowerTable, so that folding a character below 256 during a
    // parse is an array lookup and builds no string.
    for (Integer c = 0; c < 256; ++c) Lower[c] = AnsiLowerCase(String(1, static_cast<Char>(c)))[0];
  }
};

const TLowerTable& LowerTable() {
  static const TLowerTable table;
  return table;
}

// Case-insensitive membership of the expansion results.
class TTextSet {
public:
  bool Insert(const String& s) { return FSeen.insert(AnsiUpperCase(s)).second; }

private:
  std::unordered_set<String> FSeen;
};

// Replaces the first placeholder by each alternative and recurses on the rest, so a text with k
// uses of a rule of n alternatives yields up to n to the power k texts. With the alternatives "x"
// and "", a text holding two uses around a comma becomes "x,x", "x,", ",x" and ",". Texts equal
// but for case are kept once.
void Expand(const String& text, const std::vector<String>& alternatives, std::vector<String>& result, TTextSet& seen) {
  const std::size_t p = text.find(kPlaceholder);
  if (p == String::npos) {
    if (seen.Insert(text)) result.push_back(text);
    return;
  }
  for (const String& x : alternatives) {
    String next = text;
    next.replace(p, kPlaceholder.size(), x);
    Expand(next, alternatives, result, seen);
  }
}

// Replaces every use of `name` in `list` by each alternative of `name` in turn, including the
// empty one. A use inside one of name's own alternatives stays a reference.
void Substitute(const String& name, TStringList* nameList, TStringList* list) {
  std::vector<String> alternatives;
  // Copied out first because PrepareRules also calls this with nameList and list being the same
  // object, which is cleared further down.
  for (Integer i = 0; i < nameList->GetCount(); ++i) alternatives.push_back(nameList->GetStrings(i));
  std::vector<String> result;
  TTextSet seen;
  for (Integer i = 0; i < list->GetCount(); ++i) {
    const String text = StringReplace(list->GetStrings(i), name, String(kPlaceholder), TReplaceFlags{rfReplaceAll, rfIgnoreCase});
    Expand(text, alternatives, result, seen);
  }
  list->Clear();
  TTextSet kept;
  for (const String& r : result) {
    const String text = StringReplace(r, String(kPlaceholder), name, TReplaceFlags{rfReplaceAll});
    if (kept.Insert(text)) list->Add(text);
  }
}

void SortAlternatives(TStringList* list) {
  if (list->GetCount() < 2) return;
  std::vector<String> alternatives;
  for (Integer i = 0; i < list->GetCount(); ++i) alternatives.push_back(list->GetStrings(i));
  // The order decides what is matched, since ParseNonterminal takes the first alternative that
  // fits. Plain characters come before terminal classes and those before nonterminals; within a
  // kind the order is descending, which puts a longer text before its own prefix: "ab" is tried
  // before "a". The other way round, "a" would win and "ab" would not be reached.
  std::stable_sort(alternatives.begin(), alternatives.end(), [](const String& a, const String& b) {
    const int ka = FirstKind(a), kb = FirstKind(b);
    if (ka != kb) return ka < kb;
    return CompareText(a, b) > 0;
  });
  list->Clear();
  for (const String& a : alternatives) list->Add(a);
}

}  // namespace

// ---------------------------------------------------------------- TParseState

void TParseState::Assign(TPersistent* source) { FCurPos = As<TParseState>(source)->FCurPos; }

void TParseState::AssignState(TParseState* source) { Assign(source); }

// ---------------------------------------------------------------- the compiled grammar

struct TLL1Parser::TCompiledElement {
  TElementKind Kind;
  Char C;         // ekChar: the lower-case character
  Integer Index;  // ekTerminal, ekRule, ekUnknown: index in their table
};

// What an alternative or a nonterminal can start with.
struct TLL1Parser::TCompiledStart {
  TCharSet Chars;         // first characters below 256
  bool Wide = false;      // may start with a character of code 256 or above
  bool Nullable = false;  // may match nothing
  bool Opaque = false;    // reaches an undefined nonterminal first: always tried
  // A cheap test made before an alternative or rule is entered. True means it may match, false
  // that it cannot. At the end of the input (pos is size + 1) only something nullable or opaque
  // passes.
  bool CanStart(std::u16string_view input, Integer pos) const {
    if (Nullable || Opaque) return true;
    if (pos > static_cast<Integer>(input.size())) return false;
    const Char c = input[static_cast<std::size_t>(pos - 1)];
    return c < 256 ? Chars[c] : Wide;
  }
  // Adds the other set to this one and reports whether anything was new, which is what ends the
  // fixed-point loop in Compile. Nullable is left out on purpose of the result: one nullable
  // element does not make the whole alternative nullable, so Compile settles that itself.
  bool Merge(const TCompiledStart& other) {
    const TCharSet chars = Chars | other.Chars;
    const bool changed = chars != Chars || (other.Wide && !Wide) || (other.Opaque && !Opaque);
    Chars = chars;
    Wide = Wide || other.Wide;
    Opaque = Opaque || other.Opaque;
    return changed;
  }
};

struct TLL1Parser::TCompiledAlternative {
  Integer First = 0, Count = 0;  // elements
  TCompiledStart Start;
};

struct TLL1Parser::TCompiledRule {
  String Name;
  Integer First = 0, Count = 0;  // alternatives
  TCompiledStart Start;
  // Pure lets WalkAlternative call the engine's own ParseNonterminal directly; PureBody lets that
  // method use the memo and restore just the position. A rule that IsPureRule rejects can still
  // have a pure body, as long as the rules it names are pure.
  bool Pure = true;      // matching it changes nothing but the position
  bool PureBody = true;  // the rules it names are pure (its own hooks may act around it)
};

struct TLL1Parser::TCompiledTerminal {
  String Name;
  TCharSet Chars;
  bool Member[256] = {};  // Chars, one test a character
  bool Single = false;
};

struct TLL1Parser::TCompiled {
  using TElement = TCompiledElement;
  using TStart = TCompiledStart;
  using TAlternative = TCompiledAlternative;
  using TRule = TCompiledRule;
  using TTerminal = TCompiledTerminal;

  std::vector<TElement> Elements;
  std::vector<TAlternative> Alternatives;
  std::vector<TRule> Rules;
  std::vector<TTerminal> Terminals;
  std::vector<String> Unknown;
};

// ---------------------------------------------------------------- TLL1Parser

TLL1Parser::TLL1Parser(TParseStateClass parseStateClass)
    : FGrammSL(new TStringList(dupIgnore, true, false)),
      FState(nullptr),
      FParseStateClass(parseStateClass),
      FMemo(std::make_unique<TMemo>()) {
  // Created in the body, once the other members are set up, because the state object is handed
  // this parser.
  FState = FParseStateClass.Create(this);
}

TLL1Parser::~TLL1Parser() {
  // Has to come before FGrammSL is deleted, as it walks that table to free the alternative lists.
  ClearRules();
  delete FGrammSL;
  delete FState;
}

void TLL1Parser::AddRule(const String& rule) {
  PL_ASSERT_MSG(!FRulesPrepared, "Rules cannot be added once they are prepared");
  if (rule.Length() <= 1) return;
  const String text = AnsiLowerCase(rule);
  const std::size_t close = text.find(u'>', 1);
  // A head needs something after its ">": "<a>" raises, while "<a>=" is accepted as a rule without
  // alternatives. The character after the head is skipped whatever it is, so in "<a>=x|y" the head
  // ends at index 2 and the body starts at index 4.
  if (close == String::npos || (close + 1 == text.size() && text.size() != 2)) throw EGrammarError(SInvalidRuleFormat);
  const String head = text.substr(0, close + 1);
  Integer index;
  // A head seen before gets its new alternatives appended to the existing list, so one nonterminal
  // may be spread over several calls.
  if (!FGrammSL->Find(head, index)) index = FGrammSL->AddObject(head, new TStringList());
  auto* list = static_cast<TStringList*>(FGrammSL->GetObjects(index));
  if (close + 2 >= text.size()) return;  // no alternatives
  String alternative;
  for (std::size_t i = close + 2; i < text.size();) {
    const Char c = text[i];
    // A backslash takes the next character literally, or reads all following digits as one decimal
    // character code. So "a\|b|c" gives the two alternatives "a|b" and "c", "\40" gives "(", and
    // "\401" is the single character 401, not "(" and "1". Codes above 65535 are refused, which
    // also keeps the sum from overflowing.
    if (c == u'\\') {
      if (i + 1 >= text.size()) throw EGrammarError(SInvalidRuleFormat);
      if (text[i + 1] >= u'0' && text[i + 1] <= u'9') {
        std::size_t j = i + 1;
        UInt64 code = 0;
        while (j < text.size() && text[j] >= u'0' && text[j] <= u'9') {
          code = code * 10 + (text[j] - u'0');
          if (code > 0xFFFF) throw EGrammarError(SInvalidRuleFormat);
          ++j;
        }
        alternative += static_cast<Char>(code);
        i = j;
      } else {
        alternative += text[i + 1];
        i += 2;
      }
    } else if (c == u'|') {
      list->Add(alternative);
      alternative.clear();
      ++i;
    } else {
      alternative += c;
      ++i;
    }
  }
  // Adds what follows the last bar, even when it is empty: "x|" yields "x" and the empty
  // alternative, which marks the nonterminal as optional.
  list->Add(alternative);
}

void TLL1Parser::ClearRules() {
  for (Integer i = 0; i < FGrammSL->GetCount(); ++i) delete FGrammSL->GetObjects(i);
  FGrammSL->Clear();
  // The raw pointers below point into FCompiled and FStartRule is an index into its rules, so they
  // are dropped with it. The next ParseString finds no compiled grammar and prepares again.
  FCompiled.reset();
  FRules = nullptr;
  FAlternatives = nullptr;
  FElements = nullptr;
  FTerminals = nullptr;
  FStartRule = -1;
}

TStringList* TLL1Parser::GetAlternatives(const String& name) const {
  Integer index;
  return FGrammSL->Find(name, index) ? static_cast<TStringList*>(FGrammSL->GetObjects(index)) : nullptr;
}

void TLL1Parser::PrepareRules() {
  const Integer count = FGrammSL->GetCount();
  auto listOf = [this](Integer i) { return static_cast<TStringList*>(FGrammSL->GetObjects(i)); };
  // Removal of empty alternatives, in table order.
  for (Integer i = 0; i < count; ++i) {
    TStringList* own = listOf(i);
    if (own->IndexOf(String()) < 0) continue;
    const String name = FGrammSL->GetStrings(i);
    for (Integer j = 0; j < count; ++j)
      if (j != i) Substitute(name, own, listOf(j));
    Substitute(name, own, own);
    // The empty text names no rule, so it comes through Substitute unchanged, and duplicates are
    // dropped there: one Delete removes it.
    own->Delete(own->IndexOf(String()));
  }
  for (Integer i = 0; i < count; ++i) SortAlternatives(listOf(i));
  Compile();
  try {
    CheckNoLeftRecursion();
  } catch (...) {
    FCompiled.reset();  // refused again by the next parse
    throw;
  }
}

// Flattens the rule texts into four arrays linked by index. The alternatives of a rule, and the
// elements of an alternative, lie next to each other and are given by First and Count. Rule r here
// is entry r of FGrammSL, so an index from Find or FindRule can be used in both tables.
void TLL1Parser::Compile() {
  auto compiled = std::make_unique<TCompiled>();
  const TLowerTable& lower = LowerTable();
  const Integer count = FGrammSL->GetCount();
  compiled->Rules.resize(static_cast<std::size_t>(count));
  // Gives the index of a terminal class and builds its character set on first use; later
  // references share the entry.
  auto terminalIndex = [&](const String& name) {
    for (std::size_t t = 0; t < compiled->Terminals.size(); ++t)
      if (compiled->Terminals[t].Name == name) return static_cast<Integer>(t);
    TCompiled::TTerminal terminal;
    terminal.Name = name;
    GetTerminalSet(name, terminal.Chars, terminal.Single);
    for (std::size_t c = 0; c < 256; ++c) terminal.Member[c] = terminal.Chars[c];
    compiled->Terminals.push_back(terminal);
    return static_cast<Integer>(compiled->Terminals.size() - 1);
  };
  for (Integer r = 0; r < count; ++r) {
    TCompiled::TRule& rule = compiled->Rules[static_cast<std::size_t>(r)];
    rule.Name = FGrammSL->GetStrings(r);
    rule.First = static_cast<Integer>(compiled->Alternatives.size());
    const auto* list = static_cast<TStringList*>(FGrammSL->GetObjects(r));
    for (Integer a = 0; a < list->GetCount(); ++a) {
      const String text = list->GetStrings(a);
      TCompiled::TAlternative alternative;
      alternative.First = static_cast<Integer>(compiled->Elements.size());
      for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = ReferenceLength(text, i);
        if (length == 0) {
          compiled->Elements.push_back({ekChar, text[i], 0});
          ++i;
          continue;
        }
        const String reference = text.substr(i, length);
        i += length;
        if (reference[1] == u'*') {
          compiled->Elements.push_back({ekTerminal, 0, terminalIndex(reference)});
        } else if (Integer target; FGrammSL->Find(reference, target)) {
          compiled->Elements.push_back({ekRule, 0, target});
        } else {
          // An undefined nonterminal is accepted here and raises only when a parse reaches it. Its
          // opaque start keeps CanStart from skipping the alternative and hiding the error.
          compiled->Unknown.push_back(reference);
          compiled->Elements.push_back({ekUnknown, 0, static_cast<Integer>(compiled->Unknown.size() - 1)});
        }
      }
      alternative.Count = static_cast<Integer>(compiled->Elements.size()) - alternative.First;
      compiled->Alternatives.push_back(alternative);
    }
    rule.Count = list->GetCount();
  }

  // What each alternative and nonterminal can start with, to a fixed point: the sets only grow.
  auto elementStart = [&](const TCompiled::TElement& e) {
    TCompiled::TStart start;
    switch (e.Kind) {
      case ekChar:
        for (Integer c = 0; c < 256; ++c)
          if (lower.Lower[c] == e.C) start.Chars.set(static_cast<std::size_t>(c));
        start.Wide = true;  // a character above 255 may lower-case to it
        break;
      case ekTerminal: start.Chars = compiled->Terminals[static_cast<std::size_t>(e.Index)].Chars; break;
      case ekRule: start = compiled->Rules[static_cast<std::size_t>(e.Index)].Start; break;
      case ekUnknown: start.Opaque = true; break;
    }
    return start;
  };
  // Repeated because a rule may refer to one whose start set is not complete yet. An element adds
  // to the start as long as all before it are nullable: if <a> may be empty or start with "x",
  // then "<a>b" can start with "x" or "b". An alternative without elements comes out nullable at
  // once.
  for (bool changed = true; changed;) {
    changed = false;
    for (TCompiled::TRule& rule : compiled->Rules) {
      for (Integer a = rule.First; a < rule.First + rule.Count; ++a) {
        TCompiled::TAlternative& alternative = compiled->Alternatives[static_cast<std::size_t>(a)];
        bool nullable = true;
        for (Integer k = 0; k < alternative.Count && nullable; ++k) {
          const TCompiled::TStart start = elementStart(compiled->Elements[static_cast<std::size_t>(alternative.First + k)]);
          // Merge stands first in the expression so that it runs even when changed is already
          // true.
          changed = alternative.Start.Merge(start) || changed;
          nullable = start.Nullable;
        }
        if (nullable && !alternative.Start.Nullable) alternative.Start.Nullable = changed = true;
        changed = rule.Start.Merge(alternative.Start) || changed;
        if (alternative.Start.Nullable && !rule.Start.Nullable) rule.Start.Nullable = changed = true;
      }
    }
  }
  // A rule is pure when the parser leaves it to the engine and every rule it names is pure.
  for (std::size_t r = 0; r < compiled->Rules.size(); ++r)
    compiled->Rules[r].Pure = IsPureRule(static_cast<Integer>(r));
  // Rules only lose purity here, so the loop ends. Rules that name each other stay pure unless one
  // of them is rejected by IsPureRule or reaches one that is.
  for (bool changed = true; changed;) {
    changed = false;
    for (TCompiled::TRule& rule : compiled->Rules) {
      if (!rule.Pure) continue;
      for (Integer a = rule.First; a < rule.First + rule.Count && rule.Pure; ++a) {
        const auto& alternative = compiled->Alternatives[static_cast<std::size_t>(a)];
        for (Integer k = 0; k < alternative.Count; ++k) {
          const auto& e = compiled->Elements[static_cast<std::size_t>(alternative.First + k)];
          if (e.Kind == ekRule && !compiled->Rules[static_cast<std::size_t>(e.Index)].Pure) {
            rule.Pure = false;
            changed = true;
            break;
          }
        }
      }
    }
  }
  // Needs the final Pure values, hence a pass of its own after the loop above.
  for (TCompiled::TRule& rule : compiled->Rules) {
    for (Integer a = rule.First; a < rule.First + rule.Count; ++a) {
      const auto& alternative = compiled->Alternatives[static_cast<std::size_t>(a)];
      for (Integer k = 0; k < alternative.Count; ++k) {
        const auto& e = compiled->Elements[static_cast<std::size_t>(alternative.First + k)];
        if (e.Kind == ekRule && !compiled->Rules[static_cast<std::size_t>(e.Index)].Pure) rule.PureBody = false;
      }
    }
  }
  FCompiled = std::move(compiled);
  FRules = FCompiled->Rules.data();
  FAlternatives = FCompiled->Alternatives.data();
  FElements = FCompiled->Elements.data();
  FTerminals = FCompiled->Terminals.data();
}

// The results of pure rules at positions of the running parse: an open-addressing table whose
// entries belong to the parse of their generation.
struct TLL1Parser::TMemo {
  struct TEntry {
    UInt64 Key = 0;
    // Zero is free to mean a failed match because positions start at 1.
    Integer End = 0;  // the position after the match, 0 for no match
    Cardinal Generation = 0;
  };
  // The size has to stay a power of two, since Find uses size - 1 as a bit mask; Grow doubles it.
  std::vector<TEntry> Entries = std::vector<TEntry>(1024);
  std::size_t Used = 0;
  Cardinal Generation = 1;

  // Raising the generation makes all entries stale without clearing the table. New entries hold
  // generation 0, which therefore must not become the current one.
  void NewParse() {
    if (++Generation == 0) {  // wrapped: forget every entry
      std::fill(Entries.begin(), Entries.end(), TEntry{});
      Generation = 1;
    }
    Used = 0;
  }
  // Rule in the upper 32 bits, position in the lower: rule 3 at position 5 gives 3 * 4294967296 +
  // 5 = 12884901893.
  static UInt64 KeyOf(Integer rule, Integer pos) {
    return (static_cast<UInt64>(static_cast<Cardinal>(rule)) << 32) | static_cast<Cardinal>(pos);
  }
  // Returns the entry of the key or the first stale slot on its probe path, which the caller tells
  // apart by Generation. The search ends because Store keeps at least half of the table free. The
  // pointer is good until the next Store, which may move the table.
  TEntry* Find(UInt64 key) {
    const std::size_t mask = Entries.size() - 1;
    for (std::size_t i = (key * 0x9E3779B97F4A7C15ull) >> 20 & mask;; i = (i + 1) & mask) {
      TEntry& e = Entries[i];
      if (e.Generation != Generation || e.Key == key) return &e;
    }
  }
  void Store(UInt64 key, Integer end) {
    // With 1024 entries the 512th still fits (2 * 512 is not above 1024) and the 513th makes the
    // table grow to 2048.
    if (2 * (Used + 1) > Entries.size()) Grow();
    TEntry* e = Find(key);
    if (e->Generation != Generation) ++Used;
    *e = {key, end, Generation};
  }
  void Grow() {
    std::vector<TEntry> old = std::move(Entries);
    Entries.assign(old.size() * 2, TEntry{});
    const Cardinal generation = Generation;
    // Store counts the entries again as they are put back; stale ones are left behind.
    Used = 0;
    for (const TEntry& e : old)
      if (e.Generation == generation) Store(e.Key, e.End);
  }
};

void TLL1Parser::CheckNoLeftRecursion() const {
  // A rule reaches another on the left when it stands in an alternative after elements that may
  // all match nothing; a cycle of such steps would recurse without consuming input.
  const auto& rules = FCompiled->Rules;
  std::vector<std::vector<Integer>> left(rules.size());
  for (std::size_t r = 0; r < rules.size(); ++r) {
    for (Integer a = rules[r].First; a < rules[r].First + rules[r].Count; ++a) {
      const auto& alternative = FCompiled->Alternatives[static_cast<std::size_t>(a)];
      for (Integer k = 0; k < alternative.Count; ++k) {
        const auto& e = FCompiled->Elements[static_cast<std::size_t>(alternative.First + k)];
        // Characters and terminal classes consume at least one character when they match, so
        // nothing after them can be reached at the same position.
        if (e.Kind != ekRule) break;
        left[r].push_back(e.Index);
        if (!rules[static_cast<std::size_t>(e.Index)].Start.Nullable) break;
      }
    }
  }
  enum : Byte { kNew, kOnPath, kDone };
  std::vector<Byte> mark(rules.size(), kNew);
  // Depth-first walk with an explicit stack of (rule, next edge).
  for (std::size_t root = 0; root < rules.size(); ++root) {
    if (mark[root] != kNew) continue;
    std::vector<std::pair<Integer, std::size_t>> path{{static_cast<Integer>(root), 0}};
    mark[root] = kOnPath;
    while (!path.empty()) {
      // Both names refer into path, and push_back may move its storage. The edge is therefore
      // advanced, and next copied, before anything is pushed.
      auto& [rule, edge] = path.back();
      const auto& edges = left[static_cast<std::size_t>(rule)];
      if (edge == edges.size()) {
        mark[static_cast<std::size_t>(rule)] = kDone;
        path.pop_back();
        continue;
      }
      const Integer next = edges[edge++];
      // Meeting a rule that is still on the path closes a cycle: "<a>=<b>x" with "<b>=<a>y" walks
      // a, b and raises on a. Rules marked kDone lead to no cycle and are not walked twice.
      if (mark[static_cast<std::size_t>(next)] == kOnPath)
        throw EGrammarError(SLeftRecursion + rules[static_cast<std::size_t>(next)].Name);
      if (mark[static_cast<std::size_t>(next)] == kNew) {
        mark[static_cast<std::size_t>(next)] = kOnPath;
        path.push_back({next, 0});
      }
    }
  }
}

Integer TLL1Parser::FindRule(const String& name) const {
  Integer index;
  return FGrammSL->Find(name, index) ? index : -1;
}

const String& TLL1Parser::GetRuleName(Integer rule) const { return FCompiled->Rules[static_cast<std::size_t>(rule)].Name; }

const String& TLL1Parser::GetTerminalName(Integer terminal) const {
  return FCompiled->Terminals[static_cast<std::size_t>(terminal)].Name;
}

Char TLL1Parser::LowerWide(Char c) {
  if (c < 256) return LowerTable().Lower[c];
  return AnsiLowerCase(String(1, c))[0];
}

// One saved state per nesting depth, created on first need and reused afterwards. A nested rule
// runs at a greater depth, so it cannot overwrite the copy its caller still needs to restore.
TParseState* TLL1Parser::SavedState(Integer depth) {
  if (FSaved.size() <= static_cast<std::size_t>(depth)) FSaved.resize(static_cast<std::size_t>(depth) + 1);
  auto& saved = FSaved[static_cast<std::size_t>(depth)];
  if (!saved) saved.reset(FParseStateClass.Create(this));
  return saved.get();
}

// Matches startRule at pos and, on success, moves pos past the match; on failure pos is unchanged.
// The input need not be used up: with "<s>=ab", the text "abc" at 1 gives true and pos 3. A caller
// who wants a full match has to compare pos with the length.
bool TLL1Parser::ParseString(const String& inpStr, const String& startRule, Integer& pos) {
  if (!FCompiled) {
    PrepareRules();
    FRulesPrepared = true;
  }
  struct TInputGuard {
    TLL1Parser* Parser;
    // Runs on return and on an exception alike, so the parser does not hold on to the input after
    // the call.
    ~TInputGuard() { Parser->FInputStr = {}; }
  } guard{this};
  FInputStr = inpStr;
  FDepth = 0;
  // Memo keys hold rule and position but not the text, so results of an earlier input must be made
  // stale first.
  FMemo->NewParse();
  FState->SetCurPos(pos);
  FErrorPos = pos;
  FErrorStr.clear();
  BeforeParse();
  // One start rule serves most parses.
  if (FStartRule < 0 || FStartRuleName != startRule) {
    FStartRule = FindRule(startRule);
    FStartRuleName = startRule;
  }
  const Integer rule = FStartRule;
  if (rule < 0) throw EGrammarError(SUnknownNonterminal + startRule);
  bool result = ParseNonterminal(rule);
  AfterParse(result);
  if (result) {
    FErrorPos = -1;
    FErrorStr.clear();
    pos = FState->GetCurPos();
  }
  return result;
}

// Takes the first alternative that matches and does not come back to that choice. With "<a>=ab|a"
// and "<s>=<a>b", the input "ab" fails: <a> takes both characters and nothing is left for "b".
// FMaxDepth bounds the recursion, and the guard lowers the depth again on each way out, exceptions
// included.
bool TLL1Parser::ParseNonterminal(Integer rule) {
  if (FDepth >= FMaxDepth)
    throw EGrammarError(Format(SGrammarTooDeep, {FMaxDepth, FState->GetCurPos()}));
  ++FDepth;
  struct TDepthGuard {
    Integer& Depth;
    ~TDepthGuard() { --Depth; }
  } depthGuard{FDepth};
  const TCompiled::TRule& r = FRules[rule];
  if (r.PureBody) {
    // The alternatives move only the position (what the parser's hooks do around the rule is
    // theirs): it is all there is to restore, and the match at a position is the same each time
    // it is asked for.
    const Integer start = FState->GetCurPos();
    const UInt64 key = TMemo::KeyOf(rule, start);
    // The entry is read at once and not kept: the walks below may store results and make the table
    // grow.
    if (const TMemo::TEntry* known = FMemo->Find(key); known->Generation == FMemo->Generation) {
      if (known->End == 0) return false;
      FState->SetCurPos(known->End);
      return true;
    }
    for (Integer a = r.First; a < r.First + r.Count; ++a) {
      if (!FAlternatives[a].Start.CanStart(FInputStr, start)) continue;
      if (WalkAlternative(a)) {
        FMemo->Store(key, FState->GetCurPos());
        return true;
      }
      FState->SetCurPos(start);
    }
    // Failures are remembered too, so a rule that did not match here is not tried again at this
    // position when an outer alternative backtracks.
    FMemo->Store(key, 0);
    return false;
  }
  TParseState* saved = nullptr;
  for (Integer a = r.First; a < r.First + r.Count; ++a) {
    const TCompiled::TAlternative& alternative = FAlternatives[a];
    if (!alternative.Start.CanStart(FInputStr, FState->GetCurPos())) continue;
    // Fetched only when an alternative can start at all, which spares the copy where the next
    // character rules them all out.
    if (!saved) saved = SavedState(FDepth);
    saved->AssignState(FState);
    if (WalkAlternative(a)) return true;
    FState->AssignState(saved);
  }
  return false;
}

// Matches the elements one after another. On failure the state stays wherever the walk stopped;
// putting it back is up to ParseNonterminal.
bool TLL1Parser::WalkAlternative(Integer alternative) {
  const TCompiled::TAlternative& alt = FAlternatives[alternative];
  const Integer length = static_cast<Integer>(FInputStr.size());
  for (Integer k = 0; k < alt.Count; ++k) {
    const TCompiled::TElement& e = FElements[alt.First + k];
    switch (e.Kind) {
      case ekChar: {
        const Integer pos = FState->GetCurPos();
        if (pos > length || InputLower(pos) != e.C) return false;
        FState->SetCurPos(pos + 1);
        break;
      }
      case ekTerminal:
        if (!ParseTerminal(e.Index)) return false;
        break;
      case ekRule: {
        const TCompiled::TRule& rule = FRules[e.Index];
        if (!rule.Start.CanStart(FInputStr, FState->GetCurPos())) return false;
        // A pure rule is the engine's alone: no hook to go through.
        if (!(rule.Pure ? TLL1Parser::ParseNonterminal(e.Index) : ParseNonterminal(e.Index))) return false;
        break;
      }
      case ekUnknown: throw EGrammarError(SUnknownNonterminal + FCompiled->Unknown[static_cast<std::size_t>(e.Index)]);
    }
  }
  return true;
}

bool TLL1Parser::ParseTerminal(Integer terminal) {
  const TCompiled::TTerminal& t = FTerminals[terminal];
  const Integer start = FState->GetCurPos();
  const std::size_t length = FInputStr.size();
  // From the 1-based position to a 0-based index. For <*digits> on "x123" at position 2, i runs
  // from 1 to 4, n is 3 and the new position is 5. With no member at the start, n is 0, the
  // position stays and the terminal fails.
  std::size_t i = static_cast<std::size_t>(start - 1);
  // The test for codes below 256 must come before the lookup, as Member has just 256 entries.
  auto member = [&](std::size_t at) { return at < length && FInputStr[at] < 256 && t.Member[FInputStr[at]]; };
  if (t.Single) {
    if (member(i)) ++i;
  } else {
    while (member(i)) ++i;
  }
  const Integer n = static_cast<Integer>(i) - (start - 1);
  FState->SetCurPos(start + n);
  return n > 0;
}

// Fills the set of a terminal class and says whether it takes one character or the longest run.
// The names compared are lower case because AddRule has lowered the rule text, so "<*Digits>" in a
// rule is found as well.
void TLL1Parser::GetTerminalSet(const String& className, TCharSet& charSet, bool& singleChar) {
  charSet.reset();
  auto range = [&](Char from, Char to) {
    for (Char c = from; c <= to; ++c) charSet.set(c);
  };
  auto letters = [&] {
    range(u'A', u'Z');
    range(u'a', u'z');
    // The underscore counts as a letter in <*char> and <*chars_or_digits>.
    charSet.set(u'_');
  };
  auto symbols = [&] {
    // Everything from 1 to 255 except the single quote, so a run of <*symbols> stops before a
    // quote, at a character of code 0 and at one above 255.
    range(1, 255);
    charSet.reset(u'\'');
  };
  if (className == u"<*char>") {
    letters();
    singleChar = true;
  } else if (className == u"<*chars_or_digits>") {
    letters();
    range(u'0', u'9');
    singleChar = false;
  } else if (className == u"<*digit>") {
    range(u'0', u'9');
    singleChar = true;
  } else if (className == u"<*digits>") {
    range(u'0', u'9');
    singleChar = false;
  } else if (className == u"<*hexs>") {
    range(u'0', u'9');
    range(u'A', u'F');
    range(u'a', u'f');
    singleChar = false;
  } else if (className == u"<*symbol>") {
    symbols();
    singleChar = true;
  } else if (className == u"<*symbols>") {
    symbols();
    singleChar = false;
  } else {
    PL_ASSERT_MSG(false, ("Unknown terminal class " + className).ToUtf8().c_str());
  }
}
