// Connection strings: the settings of a connection component as text of the form
// Name=Value;Name=Value, and back.
//
// A builder holds a table of known parameters (a name, alternative names accepted when reading,
// a code unique within the builder, a value type, a default, values never written) and reads and
// writes each setting through two callbacks of its owner, by code. It may own one extension
// builder of a class given at run time, whose parameters are read, reset and written after its
// own (and so on along the chain). The core's builder knows the parameters common to all
// editions (negative codes); an edition's builder adds its keywords with positive codes.
//
// Reading: the text is scanned with double-quoted values as one lexem, so ";" and "=" may occur
// in a value in double quotes, where a doubled double quote stands for one. Names compare
// without regard to ASCII case. Applying a string parses and checks all of it first: a parse
// error, a value that does not convert and a name that no parameter accepts each raise before
// any setting changes. Only then are the settings reset to their defaults and the string's
// values set.
//
// Writing: a parameter is left out when its value is Null, equals its default or one of its
// skip values. A value is written in double quotes, inner double quotes doubled, when reading it
// back unquoted could end it early or swallow what follows: when it holds ";", "=", a double
// quote, "/*" or a control character.
//
// A builder is used by one thread at a time.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "NxParser.h"
#include "NxTypes.h"
#include "PlDelegate.h"
#include "PlExceptions.h"
#include "PlTypInfo.h"
#include "PlVariant.h"

enum TConnectionStringParamPriotity : Byte { ppLowest, ppLow, ppNormal, ppHigh, ppHighest };

using TGetConnectionStringParamMethod = TDelegate<Variant(Integer PropCode)>;
using TSetConnectionStringParamMethod = TDelegate<void(Integer PropCode, const Variant& PropValue)>;

// Value types of a parameter: varInteger, varBoolean, varString and this one, an enumeration
// described by the parameter's type information.
inline constexpr Word varEnum = 0x01FF;

// Codes of the parameters common to all editions.
inline constexpr Integer cpLoginPrompt = -1, cpPooling = -2, cpPoolId = -3, cpMinPoolSize = -4, cpMaxPoolSize = -5,
                         cpConnectionLifeTime = -6, cpValidateConnection = -7, cpPersistSecurityInfo = -8;

PL_EXCEPTION(EConnectionStringError, Exception)

class TConnectionStringParam : public TObject {
  PL_CLASS(TConnectionStringParam, TObject)
public:
  // `SkipValues` is Null, one value or an array of values; `TypeInfo` is for varEnum only.
  TConnectionStringParam(TConnectionStringParamPriotity Priority, const String& Name,
                         const std::vector<String>& SupportedNames, Integer Code, Word DataType,
                         const Variant& DefaultValue, const Variant& SkipValues, PTypeInfo TypeInfo,
                         const String& EnumPrefix);

  // Whether the upper-case name is this parameter's name or one of its alternatives.
  bool CheckName(const String& UpperName) const;
  // The value as written. A string value is taken as it is; Empty, Null and a value that does
  // not fit the type raise Exception.
  String GetAsString(const Variant& Value) const;
  // The text as a value of the type: EConvertError for a number or Boolean that is none; an
  // enumeration name without or with the prefix, else the default.
  Variant GetAsVariant(const String& S) const;
  // The ordinal named S or EnumPrefix + S; -1 when neither names a value.
  Integer GetEnumValue(PTypeInfo TypeInfo, const String& S) const;
  // The name of the value without EnumPrefix; Exception for an ordinal outside the enumeration.
  String GetEnumName(PTypeInfo TypeInfo, Integer Value) const;

  TConnectionStringParamPriotity GetPriority() const { return FPriority; }
  const String& GetName() const { return FName; }
  const std::vector<String>& GetSupportedNames() const { return FSupportedNames; }
  Integer GetCode() const { return FCode; }
  Word GetDataType() const { return FDataType; }
  const Variant& GetDefaultValue() const { return FDefaultValue; }
  const Variant& GetSkipValues() const { return FSkipValues; }
  PTypeInfo GetTypeInfo() const { return FTypeInfo; }
  const String& GetEnumPrefix() const { return FEnumPrefix; }

private:
  TConnectionStringParamPriotity FPriority;
  String FName;
  String FNameUpper;
  std::vector<String> FSupportedNames;
  std::vector<String> FSupportedNamesUpper;
  Integer FCode;
  Word FDataType;
  Variant FDefaultValue;
  Variant FSkipValues;
  PTypeInfo FTypeInfo;
  String FEnumPrefix;
};

class TConnectionStringBuilder;

// A parameter of a connection string matched and converted: what applying the string sets.
struct TConnectionStringValue {
  TConnectionStringBuilder* Builder;
  TConnectionStringParam* Param;
  Variant Value;
};
using TConnectionStringValues = std::vector<TConnectionStringValue>;

// The scanner of connection strings: the double quote is its only string quote.
class TConnectionStringParser : public TParser {
  PL_CLASS(TConnectionStringParser, TParser)
public:
  explicit TConnectionStringParser(const String& text);

protected:
  bool IsStringQuote(Char c) override;
};

// A builder's constructor registers no parameters: a base constructor cannot reach the
// override of InitParams, so each class that overrides it calls it from its own constructors
// (AddParam replaces a parameter of the same code, so the inherited ones are registered anew).
class TConnectionStringBuilder : public TObject {
  PL_CLASS(TConnectionStringBuilder, TObject)
  PL_CONSTRUCTOR(TConnectionStringBuilder, TGetConnectionStringParamMethod, TSetConnectionStringParamMethod)
public:
  // Both callbacks must be assigned.
  TConnectionStringBuilder(TGetConnectionStringParamMethod GetPropMethod, TSetConnectionStringParamMethod SetPropMethod);
  // Frees the extension builder and the parameters.
  ~TConnectionStringBuilder() override;

  void AddParam(TConnectionStringParamPriotity Priority, const String& Name, const std::vector<String>& SupportedNames,
                Integer Code, Word DataType, const Variant& DefaultValue, PTypeInfo TypeInfo = nullptr,
                const String& EnumPrefix = String());
  void AddParam(TConnectionStringParamPriotity Priority, const String& Name, const std::vector<String>& SupportedNames,
                Integer Code, Word DataType, const Variant& DefaultValue, std::span<const Variant> SkipValues,
                PTypeInfo TypeInfo = nullptr, const String& EnumPrefix = String());
  void DeleteParam(Integer Code);
  // Positions in this builder's list; -1 when no parameter matches.
  Integer GetParamIndexByCode(Integer Code) const;
  Integer GetParamIndexByName(const String& Name) const;
  Integer GetParamIndex(TConnectionStringParamPriotity Priority, const String& Name) const;
  // This builder's parameter, else the extension's; nullptr when neither has it.
  TConnectionStringParam* FindParamByCode(Integer Code) const;
  TConnectionStringParam* FindParamByName(const String& Name) const;
  TConnectionStringParam* GetParam(Integer Index) const;
  Integer GetParamCount() const { return FParamList->GetCount(); }
  // This builder's parameters followed by the extension's full list.
  std::vector<TConnectionStringParam*> GetFullParamList() const;
  static bool CheckParamName(const std::vector<String>& Names, const String& Name);

  String QuoteValue(const String& Value);
  bool NeedQuoteValue(const String& Value);
  // Appends "Name=" and the value, quoted where needed, as one entry.
  void AppendParam(String& S, const String& Name, const String& Value);
  // Appends an entry, after ";" when S is not empty.
  static void AppendParamStr(String& S, const String& ParamStr);
  // Name and value pairs in the order of the text; raises EConnectionStringError for "=" after
  // an empty name and, unless AllowDuplicates, for a name given twice.
  std::unique_ptr<TStrValueStringList> Parse(const String& S, bool AllowDuplicates);
  // Matches and converts the pairs that this builder's parameters accept, removing them from
  // the list, in the order of the priorities from ppHighest down; ignored ones are only removed.
  void ReadParams(TStrValueStringList& List, TConnectionStringValues& Values);
  void WriteParams(String& S);

  String GetConnectionString();
  // Nothing happens when S is the string the builder composes now.
  void SetConnectionString(const String& S);
  TClassRef<TConnectionStringBuilder> GetExtStringBuilderClass() const { return FExtStringBuilderClass; }
  void SetExtStringBuilderClass(TClassRef<TConnectionStringBuilder> Value);
  TConnectionStringBuilder* GetExtStringBuilder() const { return FExtStringBuilder; }

protected:
  virtual void InitParams() = 0;
  // Ignored parameters are neither read nor written nor reset.
  virtual bool IgnoreParam(Integer Code);
  virtual Variant GetParamValue(TConnectionStringParam* Param);
  virtual void SetParamValue(TConnectionStringParam* Param, const Variant& Value);
  virtual String ConvertVarToStr(TConnectionStringParam* Param, const Variant& Value);
  virtual Variant ConvertStrToVar(TConnectionStringParam* Param, const String& S);
  // Validates a raw value while the string is parsed; accepts everything here.
  virtual void CheckParamValue(const String& Name, const String& Value, bool Quoted);
  // Parses and matches the whole string along the chain, then resets every builder and sets
  // the matched values in their order.
  virtual void ProcessParams(const String& S);
  virtual bool IsQuotedValue(const String& Value);
  // Characters that make a value be written in double quotes.
  virtual String SpecCharsForQuotation();
  virtual void InitExtStringBuilder(TClassRef<TConnectionStringBuilder> BuilderClass);
  virtual void ReleaseExtStringBuilder();
  virtual void ResetParams();
  // Sets one matched value.
  virtual void ReadParam(TConnectionStringParam* Param, const Variant& Value);
  // Takes a pair that no parameter of the chain accepts; false here. Called after every known
  // name has been matched and converted, before any known setting changes; a heir that takes a
  // pair sets its value at once.
  virtual bool ReadUnknownParam(const String& Name, const String& Value);
  virtual void ReadUnknownParams(TStrValueStringList& List);
  virtual void WriteParam(String& S, TConnectionStringParam* Param);
  // Writes what ReadUnknownParam took; nothing here.
  virtual void WriteUnknownParams(String& S);
  virtual String UnQuoteValue(const String& Value, bool& Quoted);

private:
  void InsertParam(TConnectionStringParam* Param);

  TNxObjectList* FParamList;  // owns the TConnectionStringParam items
  TGetConnectionStringParamMethod FGetPropMethod;
  TSetConnectionStringParamMethod FSetPropMethod;
  TClassRef<TConnectionStringBuilder> FExtStringBuilderClass;
  TConnectionStringBuilder* FExtStringBuilder = nullptr;  // owned
};

// The core's builder: login prompt and pooling (codes -1 to -8), all with priority ppLow.
// "Persist Security Info" is accepted when reading and otherwise ignored.
class TNxConnectionStringBuilder : public TConnectionStringBuilder {
  PL_CLASS(TNxConnectionStringBuilder, TConnectionStringBuilder)
public:
  TNxConnectionStringBuilder(TGetConnectionStringParamMethod GetPropMethod,
                             TSetConnectionStringParamMethod SetPropMethod);

protected:
  void InitParams() override;
  bool IgnoreParam(Integer Code) override;
};
