// The edition's database types: SQL type translation, rules restricted to a character set, and
// the fetch converters that decide which rule requests are fetched directly.

#include <gtest/gtest.h>

#include <memory>

#include "MorCall.h"
#include "MorDataTypeMap.h"

namespace {

// GetDBType is called without a connection or a column: the type code and the subtype alone decide
// the result, and 0 means that the pair has no database type.
TEST(MorGetDBType, SqlTypeAndSubTypeGiveTheDatabaseType) {
  struct Case {
    Word SqlType;
    Integer SubType;
    Word DBType;
  };
  // For the integer codes the subtype picks the type: 0 gives the code's own type (SQL_LONG gives
  // 403), 1 gives 408, 2 gives 407, and another value such as 3 or -1 gives 0. Text and blobs are
  // more lenient: subtype 1 selects 414, 415 or 417, and the other subtypes listed fall back to
  // 412, 413 or 416.
  const Case cases[] = {
      {SQL_VARYING, 0, 413},    {SQL_VARYING, 1, 415},      {SQL_VARYING, 4, 413},    {SQL_TEXT, 1, 414},
      {SQL_TEXT, 3, 412},       {SQL_DOUBLE, 7, 406},       {SQL_FLOAT, 0, 405},      {SQL_LONG, 0, 403},
      {SQL_LONG, 1, 408},       {SQL_LONG, 2, 407},         {SQL_LONG, 3, 0},         {SQL_SHORT, 0, 402},
      {SQL_SHORT, 1, 408},      {SQL_SHORT, 2, 407},        {SQL_SHORT, -1, 0},       {SQL_INT64, 0, 404},
      {SQL_INT64, 1, 408},      {SQL_INT64, 2, 407},        {SQL_INT64, 3, 0},        {SQL_INT128, 0, 419},
      {SQL_INT128, 1, 408},     {SQL_INT128, 2, 407},       {SQL_INT128, 5, 0},       {SQL_TIMESTAMP, 0, 411},
      {SQL_BLOB, 1, 417},       {SQL_BLOB, 0, 416},         {SQL_BLOB, 2, 416},       {SQL_QUAD, 1, 417},
      {SQL_QUAD, 0, 416},       {SQL_ARRAY, 0, 418},        {SQL_TYPE_TIME, 0, 410},  {SQL_TYPE_DATE, 0, 409},
      {SQL_IB_BOOLEAN, 5, 401}, {SQL_BOOLEAN, 0, 401},      {SQL_TIMESTAMP_TZ_EX, 0, 425},
      {SQL_TIME_TZ_EX, 0, 424}, {SQL_TIMESTAMP_TZ, 0, 423}, {SQL_TIME_TZ, 0, 422},    {SQL_DEC16, 0, 420},
      {SQL_DEC34, 0, 421},      {SQL_D_FLOAT, 0, 0},        {SQL_NULL, 0, 0},         {0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TMorConverterManager::GetDBType(c.SqlType, c.SubType), c.DBType) << c.SqlType << "/" << c.SubType;
  }
}

TEST(MorDBTypes, RulesAreCheckedAgainstTheEditionsTypes) {
  // Names resolve without regard to case, within the edition's provider.
  const TDBTypeInfo* decFloat = DBTypeInfos->FindTypeInfo(u" decfloat(16) ", MorDBProvider);
  // An assertion, because the pointer is used on the next line. The name was looked up with spaces
  // around it and in lower case.
  ASSERT_NE(decFloat, nullptr);
  EXPECT_EQ(decFloat->GetDBType(), 420);
  EXPECT_EQ(DBTypeInfos->FindTypeInfo(u"Extended TimeStamp With Time Zone", 0)->GetDBType(), 425);
  // GetDBType does return 418 for SQL_ARRAY, but no type information is registered for it, which
  // is why the rule for 418 below is invalid.
  EXPECT_EQ(DBTypeInfos->FindTypeInfo(418), nullptr);

  struct Case {
    Word DBType;
    Integer LengthMin, ScaleMin;
    bool Valid;
  };
  // A bound is accepted only where the type has that property: 407 takes length and scale, 412
  // takes length but no scale, and 403 and 411 take no length. -1 means no bound, whereas 0 is a
  // real one, so {412, -1, 0} is refused.
  const Case cases[] = {
      {407, 10, 2, true},  {408, 19, -1, true}, {412, 1, -1, true},  {415, 8, -1, true}, {403, -1, -1, true},
      {403, 5, -1, false}, {412, -1, 0, false}, {411, 1, -1, false}, {418, -1, -1, false},
  };
  for (const Case& c : cases) {
    // A new list for each row, so that the count checked at the end speaks of this row alone.
    TMorMapRules rules;
    if (c.Valid) {
      EXPECT_NE(rules.AddRule(u"", c.DBType, c.LengthMin, -1, c.ScaleMin, -1, -1, dtString, -1, -1, false, u""),
                nullptr)
          << c.DBType;
    } else {
      EXPECT_THROW(rules.AddRule(u"", c.DBType, c.LengthMin, -1, c.ScaleMin, -1, -1, dtString, -1, -1, false, u""),
                   EInvalidDBTypeMapping)
          << c.DBType;
      // With invalid rules ignored, the same mistake gives a null result instead of an exception.
      // Passing character set 4 this time must not make the rule acceptable.
      rules.SetIgnoreInvalidRules(true);
      EXPECT_EQ(rules.AddRule(u"", c.DBType, c.LengthMin, -1, c.ScaleMin, -1, 4, dtString, -1, -1, false, u""),
                nullptr);
      // Covers both attempts: neither the one that threw nor the ignored one may leave a rule in
      // the list.
      EXPECT_EQ(rules.GetCount(), 0) << c.DBType;
    }
  }
}

TEST(MorMapRules, CharacterSetRestriction) {
  TMorMapRules rules;
  // The seventh argument is the character set the rule is restricted to; -1, as in the next rule,
  // leaves it open to every set.
  TMorMapRule* utf8 = rules.AddRule(u"", 413, -1, -1, -1, -1, 4, dtWideString, -1, -1, false, u"");
  TMorMapRule* any = rules.AddRule(u"", 413, 1, 50, -1, -1, -1, dtString, -1, -1, false, u"");
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(utf8->GetCharsetID(), 4);
  EXPECT_EQ(any->GetCharsetID(), -1);
  struct Case {
    TMorMapRule* Rule;
    Integer Type, Length, Charset;
    bool Match;
  };
  // An unknown value (-1) is treated differently by the two restrictions. An unknown character set
  // does not satisfy a rule that demands set 4, but an unknown length does pass the 1 to 50 bound.
  const Case cases[] = {
      {utf8, 413, 20, 4, true},  {utf8, 413, 20, 3, false}, {utf8, 413, 20, -1, false}, {utf8, 412, 20, 4, false},
      {any, 413, 20, 4, true},   {any, 413, 20, 3, true},   {any, 413, 20, -1, true},   {any, 413, 51, 3, false},
      {any, 413, -1, -1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rules.CheckSQLType(c.Rule, c.Type, c.Length, -1, c.Charset), c.Match)
        << c.Rule->GetIndex() << ": " << c.Type << " " << c.Length << " " << c.Charset;
  }
  // The restricted rule comes first, so it wins for its character set only.
  EXPECT_EQ(rules.DetectDBTypeMapRule(413, 20, -1, 4), utf8);
  // Rules are tried in list order and the first match wins. With set 3 the first rule is passed
  // over and length 20 fits the second; length 60 exceeds its maximum of 50, so nothing is left
  // and the result is null.
  EXPECT_EQ(rules.DetectDBTypeMapRule(413, 20, -1, 3), any);
  EXPECT_EQ(rules.DetectDBTypeMapRule(413, 20, -1, -1), any);
  EXPECT_EQ(rules.DetectDBTypeMapRule(413, 60, -1, 3), nullptr);
}

TEST(MorMapRules, FieldRulesAreNotTypeRules) {
  TMorMapRules rules;
  // A field-name rule (type 0) with bounds and a rule naming both a field and a type.
  TMorMapRule* byName = rules.AddRule(u"AMOUNT", 0, -1, -1, -1, -1, -1, dtFloat, -1, -1, false, u"");
  // Gives the type 0 rule a bound as well, so the search for type 0 below has a rule it could
  // wrongly pick up.
  byName->SetDBLengthMin(1);
  TMorMapRule* named = rules.AddRule(u"CODE", 413, -1, -1, -1, -1, -1, dtInt32, -1, -1, false, u"");
  EXPECT_EQ(rules.DetectDBTypeMapRule(0, -1, -1, -1), nullptr);
  // The CODE rule has type 413, but its field name keeps it out of the search by type. It is found
  // only through its field, in any letter case.
  EXPECT_EQ(rules.DetectDBTypeMapRule(413, 10, -1, -1), nullptr);
  EXPECT_EQ(rules.DetectFieldNameMapRule(u"code", 413, 10, -1), named);
  TMorMapRule* byType = rules.AddRule(u"", 413, -1, -1, -1, -1, -1, dtWideString, -1, -1, false, u"");
  EXPECT_EQ(rules.DetectDBTypeMapRule(413, 10, -1, 4), byType);
}

TEST(MorMapRules, AssignCopiesTheCharacterSetOnlyToEditionRules) {
  // Made through the class reference, as the engine makes its rule lists.
  std::unique_ptr<TNxMapRules> created(TClassRef<TNxMapRules>::Of<TMorMapRules>().Create());
  // The list is created through the base class, so this cast also shows that the class reference
  // made the derived one.
  auto& rules = *As<TMorMapRules>(created.get());
  TMorMapRule* source = rules.AddRule(u"F", 408, 1, 18, 0, 4, 4, dtFloat, 10, 2, true, u"");
  // Add returns the base rule type; the check that follows confirms that the edition's list
  // creates its own kind of rule.
  auto* target = static_cast<TMorMapRule*>(rules.Add());
  ASSERT_TRUE(target->Is<TMorMapRule>());
  target->Assign(source);
  EXPECT_EQ(target->GetCharsetID(), 4);
  EXPECT_EQ(target->GetDataType(), dtFloat);
  EXPECT_EQ(target->GetDBLengthMax(), 18);

  // A core rule has no character set to receive. Assigning an edition rule to it must still copy
  // everything the two share, including the ignore-errors flag.
  TNxMapRules core;
  auto* plain = static_cast<TNxMapRule*>(core.Add());
  plain->Assign(source);
  EXPECT_EQ(plain->GetFieldName(), "F");
  EXPECT_EQ(plain->GetDBType(), 408);
  EXPECT_EQ(plain->GetDataType(), dtFloat);
  EXPECT_EQ(plain->GetDBScaleMax(), 4);
  EXPECT_TRUE(plain->GetIgnoreErrors());
}

TEST(MorConverterManager, FetchConverters) {
  ASSERT_NE(MorConverterManager, nullptr);
  TMorMapRules rules;
  EXPECT_EQ(rules.GetConverterManager(), MorConverterManager);
  EXPECT_EQ(MorConverterManager->GetDBProvider(), 400);
  struct Case {
    Word DBType;
    Integer Length, Scale;
    Word Required;
    Word Internal;  // 0: no converter
  };
  // Length can decide whether a converter exists: 408 to wide text has one at 20 digits and none
  // at 18, while 407 with unknown length still gets one. The type fetched may also differ from the
  // one requested: 407 asked for as dtBCD is fetched as dtFloat, and a 416 blob asked for as
  // dtString as dtMemo.
  const Case cases[] = {
      {408, 20, 2, dtWideString, dtWideString},
      {408, 18, 2, dtWideString, 0},  // below 19 digits no text converter
      {407, 19, 0, dtString, dtString},
      {407, -1, -1, dtString, dtString},
      {407, 9, 2, dtBCD, dtFloat},
      {408, 9, 2, dtFMTBCD, dtFMTBCD},
      {402, -1, -1, dtInt32, 0},  // a SmallInt has no converter to an integer type
      {402, -1, -1, dtExtended, dtExtended},
      {405, -1, -1, dtFloat, 0},
      {412, 10, -1, dtReserved5, dtString},
      {412, 10, -1, dtReserved6, dtWideString},
      {413, 10, -1, dtReserved5, 0},
      {416, -1, -1, dtString, dtMemo},
      {417, -1, -1, dtWideString, dtWideMemo},
      {417, -1, -1, dtWideMemo, dtWideMemo},
      {419, -1, -1, dtFMTBCD, dtFMTBCD},
      {421, -1, -1, dtString, dtString},
      {422, -1, -1, dtTime, dtTime},
      {424, -1, -1, dtDateTime, dtDateTime},
      {423, -1, -1, dtTime, 0},
      {425, -1, -1, dtWideString, dtWideString},
      {418, -1, -1, dtString, 0},
  };
  for (const Case& c : cases) {
    const TFetchConverter* converter = MorConverterManager->DetectFetchConverter(c.DBType, c.Length, c.Scale, c.Required);
    if (c.Internal == 0) {
      EXPECT_EQ(converter, nullptr) << c.DBType << " to " << c.Required;
      // There is no converter to inspect in these rows, so the checks below would dereference
      // null.
      continue;
    }
    ASSERT_NE(converter, nullptr) << c.DBType << " to " << c.Required;
    EXPECT_EQ(converter->GetInternalDataType(), c.Internal) << c.DBType << " to " << c.Required;
    // In none of the listed cases does the converter ask for a length or scale to be calculated.
    EXPECT_FALSE(converter->GetCalcLength());
    EXPECT_FALSE(converter->GetCalcScale());
  }
}

}  // namespace
