/*
 * Checks how database columns are mapped to field types, from the error texts up to the rule lists
 * that choose a mapping. Rules are validated against the registry of database types when they are
 * added, and are then searched either by field name or by type, length and scale. The registry,
 * the status messages and the format settings are global to the process. The rule tests therefore
 * fill the registry before each test and empty it afterwards, and the start-up test shuts the unit
 * down and starts it again before it ends. In bounds, lengths and scales, -1 means "not
 * specified".
 */
#include "NxDataTypeMap.h"

#include <gtest/gtest.h>

#include "PlExceptions.h"

namespace {

// ---- Statuses and messages ----

TEST(ConvertStatusErrors, MessagesInStatusOrder) {
  // The position in this list is the status value, so a status inserted in the middle of the
  // enumeration needs its text at the same place here.
  const char* expected[ConvertStatusCount] = {
      "",
      "Binary value is too long: %s",
      "String value is too long: %s",
      "Date or time value was truncated: %s",
      "Fractional part was truncated: %s",
      "Invalid binary value: %s",
      "Invalid blob value: %s",
      "Value can't be converted: %s",
      "%s has invalid scale",
      "Value is too long: %s",
      "Value is out of range: %s",
      "%s is an invalid boolean value",
      "%s is an invalid GUID value",
      "%s is an invalid Interval value",
      "%s is an invalid date or time value",
      "%s is an invalid SQLTimeStamp value",
      "%s is an invalid integer value",
      "%s is an invalid numeric value",
  };
  for (Integer i = 0; i < ConvertStatusCount; ++i) {
    EXPECT_EQ(ConvertStatusErrors[i], expected[i]) << "status " << i;
    const String& message = ConvertStatusErrors[i];
    const auto first = message.find(u"%s");
    // Success has an empty text and no placeholder, so the checks below would fail for it.
    if (i == csSuccess) continue;
    ASSERT_NE(first, String::npos);
    // RaiseDataMappingError supplies one value text, so a message must have exactly one place for
    // it.
    EXPECT_EQ(message.find(u"%s", first + 1), String::npos) << "status " << i;
  }
  // The loop above compares by number only and would not notice two exchanged enumeration names.
  // This line ties one name to its text.
  EXPECT_EQ(ConvertStatusErrors[csValueOverflow], "Value is too long: %s");
}

// Both argument orders are tried, so a Max that simply returned its first or second argument would
// fail. csStringTruncated is 2 and csValueOverflow is 9, hence the latter wins either way. As
// success is 0, it never hides a failure.
TEST(ConvertStatus, MaxIsTheLaterInDeclarationOrder) {
  EXPECT_EQ(Max(csStringTruncated, csValueOverflow), csValueOverflow);
  EXPECT_EQ(Max(csValueOverflow, csStringTruncated), csValueOverflow);
  EXPECT_EQ(Max(csSuccess, csSuccess), csSuccess);
  EXPECT_EQ(Max(csInvalidNumericValue, csBinaryTruncated), csInvalidNumericValue);
}

TEST(TSizeConverters, Results) {
  struct Case {
    Integer (*Fn)(Integer);
    Integer Arg, Result;
  };
  // CopySize hands an unspecified length of -1 on as it is, while Size0, Size20, Size32 and
  // GuidSize ignore their argument. Halving rounds down: 7 gives 3.
  const Case cases[] = {
      {&TSizeConverters::CopySize, -1, -1}, {&TSizeConverters::CopySize, 12, 12}, {&TSizeConverters::SizeX2, 10, 20},
      {&TSizeConverters::SizeDiv2, 7, 3},   {&TSizeConverters::SizeDiv2, 0, 0},   {&TSizeConverters::Size0, -1, 0},
      {&TSizeConverters::Size20, -1, 20},   {&TSizeConverters::Size32, 5, 32},    {&TSizeConverters::GuidSize, -1, 38},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Fn(c.Arg), c.Result) << c.Arg;
  // Half of the unsigned bits: a negative argument gives a large positive one.
  EXPECT_EQ(TSizeConverters::SizeDiv2(-2), 0x7FFFFFFF);
}

// ---- Exceptions ----

TEST(EDataTypeMappingError, MessagesAndHierarchy) {
  EXPECT_EQ(EDataTypeMappingError().GetMessage(), "Unexpected data type mapping error");
  EXPECT_EQ(EDataTypeMappingError(u"%s to %s", {String(u"a"), String(u"b")}).GetMessage(), "a to b");
  EInvalidDBTypeMapping invalid(u"x");
  // A handler for EDataTypeMappingError therefore receives both a rejected rule and a value that
  // failed to convert. The unsupported mapping class is checked only against the general
  // Exception.
  EXPECT_TRUE(invalid.Is<EDataTypeMappingError>());
  EXPECT_TRUE(EDataMappingError(u"x").Is<EDataTypeMappingError>());
  EXPECT_TRUE(EUnsupportedDataTypeMapping(u"x").Is<Exception>());
}

TEST(RaiseDataMappingError, TwoLinesWithTheValueText) {
  struct Case {
    TConvertStatus Status;
    const char* Value;
    const char* Message;
  };
  // The field name forms the first line, and the status text with the value filled in forms the
  // second. For the scale case, "%s has invalid scale" with "1.25" becomes "1.25 has invalid
  // scale". An empty value leaves the blank after the colon in place.
  const Case cases[] = {
      {csValueOutOfRange, "300", "Field: AMOUNT\r\nValue is out of range: 300"},
      {csInvalidValueScale, "1.25", "Field: AMOUNT\r\n1.25 has invalid scale"},
      {csStringTruncated, "", "Field: AMOUNT\r\nString value is too long: "},
      // A percent sign in the value is text, not a format specifier.
      {csInvalidIntegerValue, "50%d", "Field: AMOUNT\r\n50%d is an invalid integer value"},
  };
  for (const Case& c : cases) {
    try {
      RaiseDataMappingError(u"AMOUNT", c.Status, c.Value);
      // Reached only if the call returns, which it must not do for a failure status.
      ADD_FAILURE() << "no exception";
    } catch (const EDataMappingError& e) {
      EXPECT_EQ(e.GetMessage(), c.Message);
    }
  }
}

// ---- Database type registry ----

TEST(TDBTypeInfos, FirstRegistrationOfACodeWins) {
  TDBTypeInfos infos;
  infos.Add(402, u"VARCHAR", false, false);
  // The repeated code is ignored as a whole: neither the name nor the two flags of the first entry
  // change, and the count doesn't grow.
  infos.Add(402, u"OTHER", true, true);
  infos.Add(450, u"DECIMAL", true, true);
  ASSERT_EQ(infos.GetCount(), 2);
  const TDBTypeInfo* info = infos.FindTypeInfo(402);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetName(), "VARCHAR");
  EXPECT_FALSE(info->GetLength());
  EXPECT_FALSE(info->GetScale());
  // The provider follows from the code, rounded down to a whole hundred: 402 gives 400, and 502 in
  // the next test belongs to 500.
  EXPECT_EQ(info->GetDBProvider(), 400);
  EXPECT_EQ(infos.GetTypeInfo(1)->GetName(), "DECIMAL");
  EXPECT_EQ(infos.FindTypeInfo(403), nullptr);
  // An index outside the list raises an error, whereas an unknown code in the line above just
  // gives null.
  EXPECT_THROW(infos.GetTypeInfo(2), EListError);
  EXPECT_THROW(infos.Delete(-1), EListError);
  infos.Delete(0);
  // Deleting by position must also remove the entry from the search by code.
  EXPECT_EQ(infos.FindTypeInfo(402), nullptr);
  infos.Clear();
  EXPECT_EQ(infos.GetCount(), 0);
}

TEST(TDBTypeInfos, FindByNameAndProvider) {
  TDBTypeInfos infos;
  infos.Add(401, u"CHAR", true, false);
  infos.Add(402, u"DOUBLE PRECISION", false, false);
  infos.Add(502, u"double precision", false, false);
  struct Case {
    const char* Name;
    Word Provider;
    Integer Code;  // 0: not found
  };
  // Provider 0 searches all providers and takes the earliest registration, so the padded name
  // finds 402 and not 502. Letter case and surrounding blanks or tabs don't matter, but blanks
  // inside the name do: neither the joined spelling nor the one with two blanks is found.
  const Case cases[] = {
      {"Double Precision", 400, 402}, {"  double precision \t", 0, 402}, {"DOUBLE PRECISION", 500, 502},
      {"DOUBLE PRECISION", 600, 0},   {"DOUBLEPRECISION", 0, 0},         {"double  precision", 400, 0},
      {"char", 400, 401},
  };
  for (const Case& c : cases) {
    const TDBTypeInfo* info = infos.FindTypeInfo(String(c.Name), c.Provider);
    EXPECT_EQ(info ? info->GetDBType() : 0, c.Code) << c.Name << " " << c.Provider;
  }
}

// Check returns the exception object instead of raising it, and null when the rule is valid. That
// leaves the caller to decide whether a bad rule is raised or dropped.
TEST(TDBTypeInfos, CheckReportsTheFirstFault) {
  TDBTypeInfos infos;
  infos.Add(401, u"CHAR", true, false);
  infos.Add(403, u"INTEGER", false, false);
  infos.Add(404, u"NUMERIC", true, true);
  struct Case {
    Word Type;
    Integer LMin, LMax, SMin, SMax;
    bool Required;
    const char* Message;  // nullptr: no fault
  };
  // The type is judged first, then the length, then the scale. The first row for 403 breaks both
  // limits, but only the length is reported. One given bound is enough for a fault, as -1 to 8
  // shows. Type 0 passes with any bounds unless a type is required, since there is no entry to
  // check them against.
  const Case cases[] = {
      {0, 5, 5, -1, -1, false, nullptr},
      {0, -1, -1, -1, -1, true, "Database type is not defined"},
      {999, -1, -1, -1, -1, false, "Unsupported database type: 999"},
      {403, 1, -1, 2, 2, false, "Length can't be specified for the \"INTEGER\" database type"},
      {403, -1, 8, -1, -1, false, "Length can't be specified for the \"INTEGER\" database type"},
      {401, 1, 10, -1, 3, true, "Scale can't be specified for the \"CHAR\" database type"},
      {401, 1, 10, -1, -1, true, nullptr},
      {404, 1, 18, 0, 4, true, nullptr},
  };
  for (const Case& c : cases) {
    auto error = infos.Check(c.Type, c.LMin, c.LMax, c.SMin, c.SMax, c.Required);
    if (!c.Message) {
      EXPECT_EQ(error, nullptr) << c.Type;
    } else {
      ASSERT_NE(error, nullptr) << c.Type;
      EXPECT_EQ(error->GetMessage(), c.Message);
    }
  }
}

// ---- Map rules ----

// A manager with default formats, and a rule list that uses it.
struct TFormatsManager : TConverterManager {
  // The three formats differ, so a test can tell which getter supplied the stored one.
  String GetDateFormat() override { return u"dd.mm.yyyy"; }
  String GetTimeFormat() override { return u"hh:nn"; }
  String GetDateTimeFormat() override { return u"dd.mm.yyyy hh:nn"; }
};

// Supplies the manager that the core rule list lacks. It is a member of the list, so the returned
// pointer stays valid as long as the list does.
struct TManagedRules : TNxMapRules {
  TConverterManager* GetConverterManager() override { return &Manager; }
  TFormatsManager Manager;
};

// Registers a few database types in the process registry for the rule lists.
class NxMapRules : public ::testing::Test {
protected:
  // The flags say whether a length and a scale may be given: CHAR and VARCHAR take a length,
  // NUMERIC takes both, and INTEGER takes neither. Rules in the tests below depend on this when
  // they are validated.
  void SetUp() override {
    DBTypeInfos->Add(401, u"CHAR", true, false);
    DBTypeInfos->Add(402, u"VARCHAR", true, false);
    DBTypeInfos->Add(403, u"INTEGER", false, false);
    DBTypeInfos->Add(404, u"NUMERIC", true, true);
  }
  // The registry outlives the test. As the first registration of a code wins, leftover entries
  // would take precedence over those of a later test.
  void TearDown() override { DBTypeInfos->Clear(); }

  // Adds a rule with an empty field name, which makes it apply by database type. Scale bounds and
  // field sizes are left unspecified, and the type must be registered or the rule is rejected.
  static TNxMapRule* AddTypeRule(TNxMapRules& rules, Word type, Integer lMin, Integer lMax, Word dataType) {
    return rules.AddRule(u"", type, lMin, lMax, -1, -1, dataType, -1, -1, false, u"");
  }
};

TEST_F(NxMapRules, AddRuleStoresTheArgumentsAndDefaults) {
  TNxMapRules rules;
  EXPECT_TRUE(rules.GetEnabled());
  EXPECT_FALSE(rules.GetIgnoreInvalidRules());
  // Neighbouring numbers differ, so an exchange of two arguments would show up in the checks
  // below.
  TNxMapRule* rule = rules.AddRule(u"PRICE", 404, 1, 18, 0, 4, dtFloat, 10, 2, true, u"fmt");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rules.GetCount(), 1);
  // The returned pointer is the item held by the list, not a copy, so later changes through it
  // affect the list.
  EXPECT_EQ(rules.GetItem(0), rule);
  EXPECT_EQ(rule->GetFieldName(), "PRICE");
  EXPECT_EQ(rule->GetDBType(), 404);
  EXPECT_EQ(rule->GetDBProvider(), 400);
  EXPECT_EQ(rule->GetDBLengthMin(), 1);
  EXPECT_EQ(rule->GetDBLengthMax(), 18);
  EXPECT_EQ(rule->GetDBScaleMin(), 0);
  EXPECT_EQ(rule->GetDBScaleMax(), 4);
  EXPECT_EQ(rule->GetDataType(), dtFloat);
  EXPECT_EQ(rule->GetFieldLength(), 10);
  EXPECT_EQ(rule->GetFieldScale(), 2);
  EXPECT_TRUE(rule->GetIgnoreErrors());
  EXPECT_EQ(rule->GetFormat(), "fmt");

  // A rule can exist without a list. Its sizes start at -1 and not at 0, because 0 is a real
  // bound.
  TNxMapRule fresh(nullptr);
  EXPECT_EQ(fresh.GetDBType(), 0);
  EXPECT_EQ(fresh.GetDBLengthMin(), -1);
  EXPECT_EQ(fresh.GetFieldScale(), -1);
  EXPECT_EQ(fresh.GetDataType(), 0);
  EXPECT_FALSE(fresh.GetIgnoreErrors());
}

TEST_F(NxMapRules, AddRuleRaisesOrDropsAnInvalidRule) {
  TNxMapRules rules;
  try {
    // Without a field name the database type is required, since the rule would otherwise have
    // nothing to match on.
    rules.AddRule(u"", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, u"");
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidDBTypeMapping& e) {
    EXPECT_EQ(e.GetMessage(), "Database type is not defined");
  }
  EXPECT_THROW(rules.AddRule(u"F", 403, 4, -1, -1, -1, dtInt32, -1, -1, false, u""), EInvalidDBTypeMapping);
  // A rejected rule must not stay behind as a half-filled item in the list.
  EXPECT_EQ(rules.GetCount(), 0);
  // A rule naming a field may leave the type at 0.
  EXPECT_NE(rules.AddRule(u"F", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, u""), nullptr);

  rules.SetIgnoreInvalidRules(true);
  // With invalid rules ignored, the call gives null instead of raising, so callers that set this
  // option have to check the result.
  EXPECT_EQ(rules.AddRule(u"", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, u""), nullptr);
  EXPECT_EQ(rules.AddRule(u"", 999, -1, -1, -1, -1, dtInt32, -1, -1, false, u""), nullptr);
  // The one rule left is the valid one for field F added above; the two dropped rules left no
  // trace.
  EXPECT_EQ(rules.GetCount(), 1);
}

TEST_F(NxMapRules, DefaultFormatsComeFromTheManager) {
  TManagedRules rules;
  struct Case {
    Word DataType;
    const char* Format;
    const char* Stored;
  };
  // An empty format is replaced when the rule is added, and the data type decides by which one.
  // The three types holding both date and time share one format. dtInt32 has no default and stays
  // empty, and an explicit "hh" is kept.
  const Case cases[] = {
      {dtDate, "", "dd.mm.yyyy"},
      {dtTime, "", "hh:nn"},
      {dtDateTime, "", "dd.mm.yyyy hh:nn"},
      {dtSQLTimeStamp, "", "dd.mm.yyyy hh:nn"},
      {dtSQLTimeStampOffset, "", "dd.mm.yyyy hh:nn"},
      {dtInt32, "", ""},
      {dtTime, "hh", "hh"},
  };
  for (const Case& c : cases) {
    // Every row uses the same field name, as the list accepts several rules for one field.
    TNxMapRule* rule = rules.AddRule(u"F", 0, -1, -1, -1, -1, c.DataType, -1, -1, false, String(c.Format));
    EXPECT_EQ(rule->GetFormat(), c.Stored) << c.DataType;
  }
  // The core manager has no defaults.
  TConverterManager core;
  EXPECT_EQ(core.GetDateFormat(), "");
  EXPECT_EQ(core.GetTimeFormat(), "");
  EXPECT_EQ(core.GetDateTimeFormat(), "");
  EXPECT_EQ(core.GetDBProvider(), 0);
}

TEST_F(NxMapRules, CoreListHasNoConverterManager) {
  TNxMapRules rules;
  // Only a date or time rule without a format asks for the manager.
  EXPECT_NE(rules.AddRule(u"F", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, u""), nullptr);
  EXPECT_NE(rules.AddRule(u"G", 0, -1, -1, -1, -1, dtTime, -1, -1, false, u"hh"), nullptr);
  try {
    // The missing format has to come from a manager, and this list has none, so the call ends in
    // an assertion and not in a mapping error.
    rules.AddRule(u"H", 0, -1, -1, -1, -1, dtTime, -1, -1, false, u"");
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.GetUnitName(), "NxDataTypeMap");
  }
}

TEST_F(NxMapRules, CheckSQLTypeBounds) {
  TNxMapRules rules;
  // The four rules cover both bounds, an upper one only, a lower one only, and bounds on the scale
  // instead of the length.
  TNxMapRule* bounded = AddTypeRule(rules, 402, 10, 20, dtString);
  TNxMapRule* upper = AddTypeRule(rules, 402, -1, 20, dtString);
  TNxMapRule* lower = AddTypeRule(rules, 402, 1, -1, dtString);
  TNxMapRule* scaled = rules.AddRule(u"", 404, -1, -1, 2, 4, dtFloat, -1, -1, false, u"");
  struct Case {
    TNxMapRule* Rule;
    Integer Type, Length, Scale;
    bool Match;
  };
  // Bounds include their ends: for 10 to 20, the lengths 10 and 20 match, while 9 and 21 don't. A
  // column whose length or scale is -1 passes any bound, because there is nothing to compare. A
  // scale of 0 doesn't disturb a rule without scale bounds, and a different type fails even with a
  // fitting length of 15.
  const Case cases[] = {
      {bounded, 402, 10, -1, true}, {bounded, 402, 20, 0, true},  {bounded, 402, 9, -1, false},
      {bounded, 402, 21, -1, false}, {bounded, 402, -1, -1, true}, {bounded, 401, 15, -1, false},
      {upper, 402, 0, -1, true},    {upper, 402, 21, -1, false},  {lower, 402, 5, -1, true},
      {lower, 402, 0, -1, false},   {scaled, 404, 9, 2, true},    {scaled, 404, 9, 5, false},
      {scaled, 404, 9, -1, true},
  };
  for (const Case& c : cases) {
    // Tests this one rule by itself; its position and the other rules in the list play no part.
    EXPECT_EQ(rules.CheckSQLType(c.Rule, c.Type, c.Length, c.Scale), c.Match)
        << c.Rule->GetIndex() << ": " << c.Type << " " << c.Length << " " << c.Scale;
  }
}

TEST_F(NxMapRules, FieldNameRules) {
  TNxMapRules rules;
  // The name is stored in mixed case to show that case is folded on the rule's side as well as in
  // the search.
  TNxMapRule* anyType = rules.AddRule(u"Amount", 0, -1, -1, -1, -1, dtFloat, -1, -1, false, u"");
  TNxMapRule* typed = rules.AddRule(u"NAME", 402, 1, 10, -1, -1, dtWideString, -1, -1, false, u"");
  AddTypeRule(rules, 402, -1, -1, dtExtString);
  // Letter case is folded; blanks are not trimmed; type 0 matches any type, length and scale.
  EXPECT_EQ(rules.DetectFieldNameMapRule(u"AMOUNT", 404, 18, 4), anyType);
  EXPECT_EQ(rules.DetectFieldNameMapRule(u"amount", 403, -1, -1), anyType);
  EXPECT_EQ(rules.DetectFieldNameMapRule(u" AMOUNT", 404, 18, 4), nullptr);
  // A rule with both a name and a type needs all its conditions met: length 10 is the last that
  // fits, 11 is too long, and type 401 is wrong.
  EXPECT_EQ(rules.DetectFieldNameMapRule(u"name", 402, 10, -1), typed);
  EXPECT_EQ(rules.DetectFieldNameMapRule(u"NAME", 402, 11, -1), nullptr);
  EXPECT_EQ(rules.DetectFieldNameMapRule(u"NAME", 401, 5, -1), nullptr);
  // The rule by type in this list has an empty field name. A search for an empty name must not
  // take it for a match.
  EXPECT_EQ(rules.DetectFieldNameMapRule(u"", 402, 5, -1), nullptr);
}

TEST_F(NxMapRules, TypeRulesFirstMatchWins) {
  TNxMapRules rules;
  TNxMapRule* wide = AddTypeRule(rules, 402, 1, 100, dtWideString);
  TNxMapRule* narrow = AddTypeRule(rules, 402, 5, 10, dtString);
  TNxMapRule* rest = AddTypeRule(rules, 402, 101, -1, dtWideMemo);
  EXPECT_EQ(rules.DetectDBTypeMapRule(402, 7, -1), wide);  // the earlier rule, however wide
  // An unknown length fits every rule of the type, so the order of the list alone decides.
  EXPECT_EQ(rules.DetectDBTypeMapRule(402, -1, -1), wide);
  // 200 exceeds the upper bounds 100 and 10 of the first two rules and reaches the third, which is
  // open above 101.
  EXPECT_EQ(rules.DetectDBTypeMapRule(402, 200, -1), rest);
  // 0 is a known length, unlike -1, and lies below the lower bound of each rule.
  EXPECT_EQ(rules.DetectDBTypeMapRule(402, 0, -1), nullptr);
  EXPECT_EQ(rules.DetectDBTypeMapRule(401, 7, -1), nullptr);
  rules.Delete(0);
  // Length 7 always fitted this rule too, but it was hidden behind the wider one. Reordering or
  // deleting rules can therefore change the mapping of a column.
  EXPECT_EQ(rules.DetectDBTypeMapRule(402, 7, -1), narrow);
}

TEST_F(NxMapRules, FieldRuleAppliesToItsFieldOnly) {
  TNxMapRules rules;
  TNxMapRule* named = rules.AddRule(u"CODE", 402, -1, -1, -1, -1, dtInt32, -1, -1, false, u"");
  // The type and length fit the only rule, but it names a field, so the search by type has to pass
  // over it.
  EXPECT_EQ(rules.DetectDBTypeMapRule(402, 10, -1), nullptr);
  TNxMapRule* byType = AddTypeRule(rules, 402, -1, -1, dtWideString);
  // Field name first: the named rule for its field, the type rule for any other.
  EXPECT_EQ(rules.DetectFieldNameMapRule(u"CODE", 402, 10, -1), named);
  // The search by name doesn't fall back to rules by type. A caller gets the full behaviour only
  // by searching by name first and then by type.
  EXPECT_EQ(rules.DetectFieldNameMapRule(u"OTHER", 402, 10, -1), nullptr);
  EXPECT_EQ(rules.DetectDBTypeMapRule(402, 10, -1), byType);
}

TEST_F(NxMapRules, AssignCopiesRules) {
  TNxMapRules rules;
  TNxMapRule* source = rules.AddRule(u"F", 404, 1, 18, 0, 4, dtFloat, 10, 2, true, u"fmt");
  // Add creates a rule with default values and without validation, so each value checked below
  // must come from Assign.
  TNxMapRule* target = static_cast<TNxMapRule*>(rules.Add());
  target->Assign(source);
  EXPECT_EQ(target->GetFieldName(), "F");
  EXPECT_EQ(target->GetDBType(), 404);
  EXPECT_EQ(target->GetDBLengthMin(), 1);
  EXPECT_EQ(target->GetDBLengthMax(), 18);
  EXPECT_EQ(target->GetDBScaleMin(), 0);
  EXPECT_EQ(target->GetDBScaleMax(), 4);
  EXPECT_EQ(target->GetFieldLength(), 10);
  EXPECT_EQ(target->GetFieldScale(), 2);
  EXPECT_EQ(target->GetFormat(), "fmt");
  EXPECT_TRUE(target->GetIgnoreErrors());
  EXPECT_EQ(target->GetDataType(), dtFloat);

  // A plain rule takes the common fields; a rule read from a plain one keeps its data type.
  TMapRules plainRules(TClassRef<TMapRule>::Of<TMapRule>());
  // The cast holds because the list was built with TMapRule as its item class.
  TMapRule* plain = static_cast<TMapRule*>(plainRules.Add());
  plain->Assign(source);
  EXPECT_EQ(plain->GetFormat(), "fmt");
  EXPECT_EQ(plainRules.GetItem(0), plain);
  plain->SetFieldName(u"P");
  // A plain rule has no data type to offer, so the field name changes to "P" while dtFloat from
  // the first Assign remains.
  target->Assign(plain);
  EXPECT_EQ(target->GetFieldName(), "P");
  EXPECT_EQ(target->GetDataType(), dtFloat);

  // Anything that is no rule is left alone.
  TNxMapRules other;
  // Passing a rule where a list is expected raises nothing and adds nothing.
  other.Assign(source);
  EXPECT_EQ(other.GetCount(), 0);
}

TEST(TNxMapRules, VirtualConstructorAndItemClass) {
  TClassRef<TNxMapRules> ref = TClassRef<TNxMapRules>::Of<TNxMapRules>();
  // Creates the list through the class reference, as code that knows the class only at run time
  // would. The caller owns the result.
  std::unique_ptr<TNxMapRules> rules(ref.Create());
  EXPECT_TRUE(rules->GetEnabled());
  EXPECT_EQ(rules->GetMapRuleClass(), TClassRef<TNxMapRule>::Of<TNxMapRule>());
  // The list creates its own kind of rule, which the casts of Add's result to TNxMapRule rely on.
  EXPECT_TRUE(rules->Add()->Is<TNxMapRule>());
}

// ---- Unit start-up ----

TEST(NxDataTypeMapUnit, StartUpCopiesTheFormatSettingsOnce) {
  // The settings are global, so they are kept here to be put back once the unit has read them.
  const TFormatSettings saved = FormatSettings;
  // Shuts the unit down first, so that the start below fills everything anew. In between, the
  // registry pointer is null and the messages are empty, so neither may be used.
  NxDataTypeMapFinalization();
  EXPECT_EQ(DBTypeInfos, nullptr);
  EXPECT_EQ(ConvertStatusErrors[csValueOutOfRange], "");

  FormatSettings.ShortDateFormat = u"dd.mm.yyyy";
  FormatSettings.LongTimeFormat = u"hh:nn:ss.zzz";
  FormatSettings.DateSeparator = u'.';
  FormatSettings.TimeSeparator = u'-';
  FormatSettings.DecimalSeparator = u',';
  FormatSettings.TimeAMString = u"vm";
  FormatSettings.TimePMString = u"nm";
  FormatSettings.LongDateFormat = u"dddd";
  NxDataTypeMapInitialization();
  // Restored before the checks, which shows that the unit holds a copy and doesn't read the live
  // settings. It also means a failed check can't leave the changed settings behind.
  FormatSettings = saved;

  // Stops the test here if there is no registry, because the next line goes through the pointer.
  ASSERT_NE(DBTypeInfos, nullptr);
  EXPECT_EQ(DBTypeInfos->GetCount(), 0);
  EXPECT_EQ(ConvertStatusErrors[csValueOutOfRange], "Value is out of range: %s");
  EXPECT_EQ(InternalFormatSettings.ShortDateFormat, "dd.mm.yyyy");
  EXPECT_EQ(InternalFormatSettings.LongTimeFormat, "hh:nn:ss.zzz");
  EXPECT_EQ(InternalFormatSettings.DateSeparator, u'.');
  EXPECT_EQ(InternalFormatSettings.TimeSeparator, u'-');
  EXPECT_EQ(InternalFormatSettings.DecimalSeparator, u',');
  EXPECT_EQ(InternalFormatSettings.TimeAMString, "vm");
  EXPECT_EQ(InternalFormatSettings.TimePMString, "nm");
  EXPECT_EQ(InternalFormatSettings.LongDateFormat, "");  // not one of the copied settings

  // Back to the settings of the library's own start-up.
  NxDataTypeMapFinalization();
  // The start has to come after the settings were restored, or the unit would keep the comma and
  // the other test values for any test that runs later.
  NxDataTypeMapInitialization();
  EXPECT_EQ(InternalFormatSettings.DecimalSeparator, saved.DecimalSeparator);
}

}  // namespace
