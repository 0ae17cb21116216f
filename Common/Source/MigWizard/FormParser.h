// The parser of one component object in the text form of a form file, and its regeneration
// under a new class name.
//
// TFormParser fixes a 40-rule grammar of the object text ("object Query1: TQuery" ... "end",
// also "inherited" and "inline"), captures the top object's keyword, name and class, passes each
// top-level property with its raw value text (quotes, parentheses, line breaks and inner
// indentation included) to RewriteProperty, which adds the properties the new object gets, and
// keeps the raw text of each nested object from the start of its line to its "end". MakeObject
// writes the object again: the header with the new class, the kept properties, the nested
// objects unchanged, and "end". The base RewriteProperty holds the rules of BDE components;
// descendants put their own rules in front.
//
// The captured values live in the parse state (TFormParseState), so that an alternative that
// fails takes back what it captured: restoring a state truncates the property and nested-object
// lists to the counts the state had.
#pragma once

#include <unordered_map>

#include "LL1Parser.h"
#include "PlDelegate.h"

class TFormParser;

class TFormParseState : public TParseState {
  PL_CLASS(TFormParseState, TParseState)
public:
  explicit TFormParseState(TLL1Parser* parser) : TParseState(parser) {}

  // Copies every field and truncates the parser's lists to the counts of the source.
  void Assign(TPersistent* source) override;
  // The same for the engine's states, which are of the parser's state class.
  void AssignState(TParseState* source) override;
  // Clears the captured texts and the counts.
  void Reset();

  Integer GetPropCount() const { return FPropCount; }
  Integer GetStartPos() const { return FStartPos; }
  void SetStartPos(Integer value) { FStartPos = value; }
  const String& GetTypeName() const { return FTypeName; }
  // The name of the property whose value is being parsed (while a parse runs).
  String GetCurPropName() const;
  const String& GetObjKeyWord() const { return FObjKeyWord; }
  const String& GetName() const { return FName; }
  Integer GetNestedObject() const { return FNestedObject; }
  Integer GetObjectCount() const { return FObjectCount; }
  Integer GetObjectPos() const { return FObjectPos; }

private:
  friend class TFormParser;
  friend class TFormParserUtils;

  TFormParser* FormParser() { return FFormParser ? FFormParser : FindFormParser(); }
  void CopyFrom(const TFormParseState& s);
  TFormParser* FindFormParser();
  // After any change of the captured texts: a new stamp, so that restoring a state copies the
  // texts only when they differ.
  void TextsChanged();

  Integer FPropCount = 0;     // entries of the property list that belong to this parse
  Integer FStartPos = 0;      // start of the text being captured, 0 when none
  String FTypeName;           // class name of the object as written
  Integer FCurPropStart = 0;   // the property whose value is being parsed: where its name is in
  Integer FCurPropLength = 0;  // the input, and how long (0: none)
  String FObjKeyWord;         // "object", "inherited" or "inline" as written
  String FName;               // the object's name
  Integer FNestedObject = 0;  // depth of nested objects; 0 at the top level
  Integer FObjectCount = 0;   // nested objects recorded
  Integer FObjectPos = 0;     // start of the nested object being parsed, 0 when none
  TFormParser* FFormParser = nullptr;
  UInt64 FTextStamp = 0;  // identifies the three texts above
};

// The handler the rules ask for a replacement value (the component replacer's database lookup).
using TGetPropertyValue = TDelegate<String(const String& propName, const String& oldPropValue)>;

class TFormParser : public TLL1Parser {
  PL_CLASS(TFormParser, TLL1Parser)
public:
  explicit TFormParser(TParseStateClass parseStateClass);
  ~TFormParser() override;

  // The text of the new object at nesting level `level` (two blanks per level): empty unless a
  // parse captured a keyword and a name.
  virtual String MakeObject(Integer level);

  // The class written in the regenerated header; empty repeats the input's class.
  const String& GetNewClassName() const { return FNewClassName; }
  void SetNewClassName(const String& value) { FNewClassName = value; }
  TGetPropertyValue GetOnGetPropertyValue() const { return FGetPropertyValue; }
  void SetOnGetPropertyValue(TGetPropertyValue value) { FGetPropertyValue = value; }
  const String& GetConnectionDefFileName() const { return FConnectionDefFileName; }
  void SetConnectionDefFileName(const String& value) { FConnectionDefFileName = value; }
  const String& GetDriverConfFileName() const { return FDriverConfFileName; }
  void SetDriverConfFileName(const String& value) { FDriverConfFileName = value; }
  // The line break MakeObject writes (CR LF unless the form file uses another).
  const String& GetLineBreak() const { return FLineBreak; }
  void SetLineBreak(const String& value) { FLineBreak = value; }

  TFormParseState* GetFormState() const { return static_cast<TFormParseState*>(FState); }
  // The properties of the object to be generated: name, with its value lines as the object.
  const TStringList* GetProps() const { return FProps; }
  const TStringList* GetNestedObjects() const { return FNestedObjects; }

protected:
  friend class TFormParseState;

  void GetTerminalSet(const String& className, TCharSet& charSet, bool& singleChar) override;
  bool ParseNonterminal(Integer rule) override;
  void BeforeParse() override;
  void AfterParse(bool& result) override;
  // The capturing rules (the object's keyword, name and class, property names and values,
  // nested objects) and those that contain them are not pure.
  bool IsPureRule(Integer rule) override;

  // Called once per top-level property in input order, with the name as written (dotted names
  // whole) and the raw value text; adds what the new object gets through AddProperty. The base
  // holds the rules of BDE components.
  virtual void RewriteProperty(const String& propName, const String& propValue);
  // Appends a property whose value lines are `value` split at line breaks; returns them.
  TStringList* AddProperty(const String& name, const String& value);
  void ResetParse();
  // Whether the class of the new object is unregistered or publishes a property named like
  // `propName` up to its first "." (Left and Top always count).
  bool NewClassHasProperty(const String& propName);

  TStringList* FProps;          // owns the value lists
  TStringList* FNestedObjects;  // nested objects' texts, in order, without duplicates
  String FNewClassName;
  TGetPropertyValue FGetPropertyValue;
  String FConnectionDefFileName;
  String FDriverConfFileName;
  String FLineBreak = u"\r\n";

private:
  enum TCapture : Byte { cpNone, cpObjName, cpObjType, cpFullPropName, cpPropValue, cpKeyword, cpNestedObj };
  std::vector<TCapture> FCaptures;  // per rule of the prepared grammar
  // What the new class publishes, asked once per class and property name.
  String FCheckedClass;
  const TMetaClass* FCheckedMeta = nullptr;
  std::unordered_map<String, bool> FPublished;
  UInt64 FLastTextStamp = 0;        // the stamps given to the states' texts

  bool ParseNested(Integer rule);
  void FindCaptures();
  void AddNestedObject(const String& text);
};

using TFormParserClass = TClassRef<TFormParser>;

// Class-level access to the captured values, for descendants' rules.
class TFormParserUtils {
public:
  static const String& GetTypeName(const TFormParseState* state) { return state->FTypeName; }
  static const String& GetName(const TFormParseState* state) { return state->FName; }
  static void SetName(TFormParseState* state, const String& value) {
    state->FName = value;
    state->TextsChanged();
  }
  static void SetPropCount(TFormParseState* state, Integer value) { state->FPropCount = value; }
};

// The value text without its enclosing apostrophes, when it has them.
String UnquoteFormValue(const String& value);
// The lines of a list value "( 'a' 'b' )": without the outer parentheses, each line trimmed and
// stripped of its first and last character (the quotes); lines left empty are dropped.
std::vector<String> FormListLines(const String& value);
