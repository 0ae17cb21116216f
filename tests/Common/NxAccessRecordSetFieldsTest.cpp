// The engine record set's fields: the updating table, key and data fields for write-back, map
// rules with the real converter manager, and decryption of encrypted columns as rows arrive.
#include <cstring>
#include <functional>

#include "EngineRecordSetFixture.h"
#include "EngineTestSupport.h"
#include "NxEncryption.h"

namespace {

// Checks how the engine record set picks, converts and decrypts its fields, using scripted answers
// that name the columns and their types. Map rules and encrypted fields are set before the open,
// because the open attaches the converters and decrypts the rows it fetches. Table origins come
// after it, once there are descriptors to assign them to. The tests then ask the descriptors or
// read through Buf. Type names and the decryptor binder are shared beyond one record set, so the
// fixtures that set them also clear them.
const String kSql = u"SELECT ID, NAME, CODE, OTHER, RO FROM T1 A, T2 B";

// Columns of two tables: ID (identity), NAME, CODE and RO (read-only) of T1, OTHER of T2.
class EngineRecordSetFields : public EngineRecordSet {
protected:
  // Open comes first because it creates the descriptors; the table list is parsed next, so that
  // fields can be assigned to its entries. The updating table is set last: its name is looked up
  // in that list, and with an empty list it would be taken as given.
  void SetUp() override {
    EngineRecordSet::SetUp();
    Server.Answer(kSql, {{{u"ID", dtInt32}, {u"NAME", dtString, 10}, {u"CODE", dtInt32}, {u"OTHER", dtInt32},
                          {u"RO", dtInt32}},
                         {{1, u"a", 10, 100, 7}}});
    Open(kSql, 3);
    Conn.GetSQLInfo()->ParseTablesInfo(kSql, RS.GetTablesInfo());
    ASSERT_EQ(RS.GetTablesInfo()->GetCount(), 2);
    TNxTableInfo* t1 = RS.GetTablesInfo()->GetItem(0);
    for (const char16_t* name : {u"ID", u"NAME", u"CODE", u"RO"}) Field(name)->SetTableInfo(t1);
    Field(u"OTHER")->SetTableInfo(RS.GetTablesInfo()->GetItem(1));
    Field(u"ID")->SetIsAutoIncrement(true);
    Field(u"RO")->SetReadOnly(true);
    RS.SetProp(piUpdatingTable, u"T1");
  }
  TNxFieldDesc* Field(const String& name) { return static_cast<TNxFieldDesc*>(RS.FieldByName(name)); }
  static String Names(const TFieldDescArray& fields) {
    String names;
    for (TNxFieldDesc* f : fields) names += (names.empty() ? u"" : u",") + f->GetName();
    return names;
  }
  // The array is new on each call, so when the tests below see an old answer, it comes from a
  // cache in the record set and not from here.
  String KeyNames(bool forceAll = false) {
    TFieldDescArray keys;
    RS.GetKeyFieldDescs(keys, forceAll);
    return Names(keys);
  }
  String DataNames(bool forceAll = false) {
    TFieldDescArray data;
    RS.GetDataFieldDescs(data, forceAll);
    return Names(data);
  }
};

// ---- Updating table ----

TEST_F(EngineRecordSet, UpdatingTableLookup) {
  // Table A has the alias B, table B the alias C: a name is a table name before it is an alias.
  const String sql = u"SELECT * FROM A B, B C";
  Server.Answer(sql, {{{u"ID", dtInt32}}, {}});
  Open(sql, 3);
  Conn.GetSQLInfo()->ParseTablesInfo(sql, RS.GetTablesInfo());
  // An empty name takes the first table. B is both the name of the second table and the alias of
  // the first, and the table name wins; C matches no table name and is found as the alias of B.
  const std::vector<std::pair<String, String>> cases = {{u"", u"A"}, {u"B", u"B"}, {u"C", u"B"}, {u"A", u"A"}};
  for (const auto& [name, table] : cases) {
    SCOPED_TRACE(name);
    RS.SetProp(piUpdatingTable, name);
    ASSERT_NE(RS.GetUpdatingTableInfo(), nullptr);
    EXPECT_EQ(RS.GetUpdatingTableInfo()->GetTableName(), table);
  }
  EXPECT_EQ(MessageOf([&] { RS.SetProp(piUpdatingTable, u"X"); }), u"Wrong UpdatingTable value - table X is unknown");

  // A statement without a table list takes the updating table as given.
  RS.GetTablesInfo()->Clear();
  RS.SetProp(piUpdatingTable, u"T9");
  ASSERT_NE(RS.GetUpdatingTableInfo(), nullptr);
  EXPECT_EQ(RS.GetUpdatingTableInfo()->GetTableName(), u"T9");
  // The given name became an entry of its own in the emptied list.
  EXPECT_EQ(RS.GetTablesInfo()->GetCount(), 1);
}

// ---- Key and data fields ----

TEST_F(EngineRecordSetFields, KeyFieldsByPreference) {
  EXPECT_EQ(RS.GetIdentityField(), Field(u"ID")) << "the auto-increment field of the updating table";
  EXPECT_EQ(KeyNames(), u"ID") << "without a key list the identity field";

  // Blanks around the names are dropped and case is ignored, so code finds the field CODE. The
  // order of the list is kept.
  RS.SetProp(piKeyFields, u" NAME ; code ");
  EXPECT_EQ(KeyNames(), u"NAME,CODE") << "listed names win over the identity field";
  RS.DetectKeyGeneratorField();
  // Of several listed key fields the first one is taken.
  EXPECT_EQ(RS.GetKeyGeneratorField(), Field(u"NAME"));
  // The property accepts an unknown name; the error comes when the key fields are asked for. A
  // name listed by the user must exist, unlike one from the callback below, which may be missing.
  RS.SetProp(piKeyFields, u"ID;NOPE");
  EXPECT_EQ(MessageOf([&] { KeyNames(); }), u"Field NOPE not found");

  // The edition's key list: missing names are skipped; the answer is cached until the key
  // list changes.
  RS.SetProp(piKeyFields, u"");
  // With neither a key list nor an identity field, the callback is the one source left, and it
  // must be bound.
  RS.SetIdentityField(nullptr);
  struct TKeyList {
    String Answer = u"CODE; MISSING";
    String Asked;
    String List(const String& table, const String& index) {
      Asked = table + u"/" + index;
      return Answer;
    }
  } keyList;
  EXPECT_EQ(AssertionOf([&] { KeyNames(); }), u"the record set has a key list callback");
  RS.SetGetDBKeyList(TGetDBKeyListProc::Bind(&keyList, &TKeyList::List));
  EXPECT_EQ(KeyNames(), u"CODE");
  // The callback was asked for the updating table with an empty index name.
  EXPECT_EQ(keyList.Asked, u"T1/");
  keyList.Answer = u"NAME";
  EXPECT_EQ(KeyNames(), u"CODE") << "cached";
  // The value is the same empty text as before, but setting it still drops the cached answer, so
  // the callback is asked again.
  RS.SetProp(piKeyFields, u"");
  EXPECT_EQ(KeyNames(), u"NAME");
}

TEST_F(EngineRecordSetFields, DataFieldsForWriteBack) {
  // ID falls out as the identity, RO as read-only and OTHER because it belongs to T2. Asking for
  // all tables lifts just the last of these three conditions.
  EXPECT_EQ(DataNames(), u"NAME,CODE") << "fields of the updating table, not the identity, not read-only";
  EXPECT_EQ(DataNames(true), u"NAME,CODE,OTHER") << "all tables";
  Field(u"CODE")->SetUpdateable(false);
  // Changing a descriptor doesn't touch the cached list. The call for all tables in between didn't
  // replace it either, so the two modes don't share one answer.
  EXPECT_EQ(DataNames(), u"NAME,CODE") << "cached until the updating table changes";
  // Setting the name it already has is enough to have the list built again, now without CODE.
  RS.SetProp(piUpdatingTable, u"T1");
  EXPECT_EQ(DataNames(), u"NAME");

  TKeyAndDataFields both;
  RS.SetProp(piKeyFields, u"NAME");
  RS.GetKeyAndDataFields(both, false);
  EXPECT_EQ(Names(both.KeyFieldDescs), u"NAME");
  // A key field isn't taken out of the data fields: NAME stands in both lists, so a changed key
  // value can be written too.
  EXPECT_EQ(Names(both.DataFieldDescs), u"NAME");
}

TEST_F(EngineRecordSetFields, FieldsOfOtherTablesReadOnly) {
  Field(u"OTHER")->SetRequired(true);
  RS.SetProp(piSetFieldsReadOnly, true);
  RS.SetFieldsReadOnly();
  EXPECT_TRUE(Field(u"OTHER")->GetReadOnly());
  EXPECT_FALSE(Field(u"NAME")->GetReadOnly());
  // Making the field read-only leaves its required flag alone; the opposite setting below is what
  // clears it.
  EXPECT_TRUE(Field(u"OTHER")->GetRequired());
  RS.SetProp(piSetFieldsReadOnly, false);
  RS.SetFieldsReadOnly();
  EXPECT_FALSE(Field(u"OTHER")->GetReadOnly());
  // RO was made read-only by the fixture, not by this property, and still loses the flag. A
  // read-only mark set by hand therefore doesn't outlive this call.
  EXPECT_FALSE(Field(u"RO")->GetReadOnly()) << "every data field becomes writable";
  EXPECT_FALSE(Field(u"OTHER")->GetRequired()) << "a field of another table is not required";
}

TEST_F(EngineRecordSetFields, QuotedActualNameIsCachedPerMode) {
  TNxFieldDesc* name = Field(u"NAME");
  EXPECT_EQ(name->ActualNameQuoted(Conn.GetSQLInfo(), true), u"\"NAME\"");
  // The same descriptor is asked both ways in turn: a single cached name would give the quoted
  // form here as well.
  EXPECT_EQ(name->ActualNameQuoted(Conn.GetSQLInfo(), false), u"NAME");
  TNxFieldDesc copy(TData::DataClass());
  copy.Assign(name);
  EXPECT_EQ(copy.GetTableInfo(), nullptr) << "the table is not copied";
  // A plain descriptor lacks the engine's own members, so assigning from one is refused by an
  // assertion instead of being copied in part.
  EXPECT_EQ(AssertionOf([&] {
              TFieldDesc plain(TData::DataClass());
              copy.Assign(&plain);
            }),
            u"an engine field descriptor is assigned from one");
}

// ---- Table and column origins from the SQL text ----

// Reads origins from the SQL text and records the requests for server information.
class TOriginsRecordSet : public TProbeRecordSet {
  PL_CLASS(TOriginsRecordSet, TProbeRecordSet)
public:
  // With false the record set doesn't rely on its own information and turns to RequestFieldsInfo
  // when extended field information is on.
  bool ExtFieldsInfoIsInternal() override { return false; }
  // Notes only how much was asked for and fills nothing in, so a column that the SQL text doesn't
  // resolve stays without a table.
  void RequestFieldsInfo(TSQLObjectsInfo& tables, TNxColumnsInfo* columns) override {
    Requests.push_back(std::to_string(tables.size()) + " tables, " + std::to_string(columns->GetCount()) + " columns");
  }
  std::vector<std::string> Requests;
};

TEST(EngineRecordSetOrigins, ColumnsFindTheirTables) {
  const String sql = u"SELECT A.ID, B.OTHER AS O2, NAME FROM T1 A, T2 B";
  TScriptedServer server;
  server.Answer(sql, {{{u"ID", dtInt32}, {u"O2", dtInt32}, {u"NAME", dtString, 10}}, {}});
  TScriptedConnection conn(&server);
  conn.SetConnected(true);
  for (bool extended : {false, true}) {
    SCOPED_TRACE(extended ? "extended field information" : "from the text only");
    TOriginsRecordSet rs;
    rs.SetConnection(&conn);
    rs.SetProp(piExtendedFieldsInfo, extended);
    rs.SetSQL(sql);
    rs.Open();
    // The aliases A and B must be known before the origins are worked out, otherwise A.ID could
    // not be led back to T1.
    conn.GetSQLInfo()->ParseTablesInfo(sql, rs.GetTablesInfo());
    rs.InitExtFieldsInfo();
    auto table = [&rs](const String& name) {
      TNxTableInfo* info = static_cast<TNxFieldDesc*>(rs.FieldByName(name))->GetTableInfo();
      return info ? info->GetTableName() : String(u"none");
    };
    EXPECT_EQ(table(u"ID"), u"T1");
    EXPECT_EQ(table(u"O2"), u"T2");
    EXPECT_EQ(rs.FieldByName(u"O2")->GetActualName(), u"OTHER") << "an aliased column takes its column name";
    if (extended) {
      EXPECT_EQ(rs.Requests, (std::vector<std::string>{"2 tables, 3 columns"}));
      // NAME has no prefix and could belong to T1 or T2. With extended information on it isn't
      // guessed from the text; with it off the first table is assumed.
      EXPECT_EQ(table(u"NAME"), u"none") << "a column without table is left to the server's answer";
    } else {
      EXPECT_TRUE(rs.Requests.empty());
      EXPECT_EQ(table(u"NAME"), u"T1") << "a column without table belongs to the first table";
    }
  }
}

// ---- Reading ----

// A plain field's read takes a shorter way than the store's own read: both give the same null
// flag, length and bytes for every kind of column, set and null, with each trimming setting, and
// without a value buffer.
TEST_F(EngineRecordSet, ReadsAgreeWithTheStoresRead) {
  const String sql = u"SELECT * FROM KINDS";
  const std::vector<TScriptedColumn> columns = {
      {u"I16", dtInt16},         {u"I32", dtInt32},        {u"I64", dtInt64},          {u"F", dtFloat},
      {u"B", dtBoolean},         {u"DT", dtDateTime},      {u"D", dtDate},             {u"T", dtTime},
      {u"S", dtString, 10},      {u"FS", dtString, 10},    {u"ES", dtExtString, 10},   {u"W", dtWideString, 10},
      {u"EW", dtExtWideString, 10}, {u"BY", dtBytes, 6},   {u"VB", dtVarBytes, 6}};
  auto bytes = [](const char* text) { return VarArrayFromBytes(TBytes(text, text + std::strlen(text))); };
  TScriptedAnswer answer{columns, {}};
  // The texts end in two blanks, so each trimming setting makes a visible difference: ab with its
  // blanks has length 4, and trimmed it has length 2.
  answer.Rows.push_back({Variant(SmallInt(-7)), 42, Variant(Int64(1) << 40), 2.5, true, 45000.75, 45000.0, 0.25,
                         u"ab  ", u"cd  ", u"ef  ", u"gh  ", u"ij  ", bytes("kl"), bytes("mn")});
  answer.Rows.push_back(std::vector<Variant>(columns.size(), Null()));
  Server.Answer(sql, answer);
  Open(sql, 3);
  // FS is marked as fixed, so it follows the setting for fixed texts while S follows the one for
  // variable texts.
  RS.FieldByName(u"FS")->SetFixed(true);
  // Makes sure that the shorter way is really taken for these types. Without this the comparison
  // below could pass by comparing the store's read with itself.
  for (const char16_t* name : {u"I32", u"DT", u"S", u"ES", u"EW"})
    EXPECT_TRUE(RS.ReadsSlotDirectly(static_cast<TNxFieldDesc*>(RS.FieldByName(name)), true)) << String(name).ToUtf8();
  for (const char* row : {"set", "null"}) {
    RS.GetNextRecord(Buf);
    // The two low bits make all four combinations: bit 0 trims fixed texts and bit 1 variable
    // ones, so 2 means variable texts only.
    for (Integer trim = 0; trim < 4; ++trim) {
      RS.SetTrimFixedChar((trim & 1) != 0);
      RS.SetTrimVarChar((trim & 2) != 0);
      for (const TScriptedColumn& column : columns) {
        SCOPED_TRACE(std::string(row) + " " + column.Name.ToUtf8() + " trim " + std::to_string(trim));
        TFieldDesc* field = RS.FieldByName(column.Name);
        Byte read[64], stored[64];
        // Both buffers start with the same filler and are compared over all 64 bytes, so a read
        // that writes more bytes behind the value than the other is noticed as well.
        std::memset(read, 0xA5, sizeof read);
        std::memset(stored, 0xA5, sizeof stored);
        // A start value that no column here can return: a read that forgot to set the length would
        // leave 99.
        Word readLen = 99, storedLen = 99;
        bool readBlank = false, storedBlank = false;
        RS.GetField(field, Buf, read, readLen, true, readBlank);
        // The qualified name calls the store's own read and goes round the record set's override.
        RS.TMemData::GetField(field, Buf, stored, storedLen, true, storedBlank);
        EXPECT_EQ(readBlank, storedBlank);
        EXPECT_EQ(readLen, storedLen);
        EXPECT_EQ(std::memcmp(read, stored, sizeof read), 0);
        // Without a buffer only the null flag is wanted. It must come out as before, and the
        // length is 0 even for a set value.
        RS.GetField(field, Buf, nullptr, readLen, true, readBlank);
        EXPECT_EQ(readBlank, storedBlank);
        EXPECT_EQ(readLen, 0);
      }
    }
  }
}

// The dataset reads a plain integer or float column by the store's plain read, which skips the
// record set's GetNull and GetField: only while these come down to the store's, so not with
// smart fetch on (its reads fetch the rest of a row first) nor with a converter on any column.
TEST_F(EngineRecordSet, PlainReadsOnlyWhileTheReadIsTheStores) {
  Server.Answer(u"SELECT ID FROM T", {{{u"ID", dtInt32}}, {{42}}});
  Open(u"SELECT ID FROM T", 3);
  TFieldDesc* id = RS.FieldByName(u"ID");
  EXPECT_TRUE(RS.IsPlainRead(id));
  // Each of the three states alone must rule out the plain read, and switching smart fetch off
  // brings it back for the same descriptor.
  for (TSmartFetchState state : {sfMetaInfo, sfKeyOnly, sfDataByKey}) {
    RS.SetSmartFetchState(state);
    EXPECT_FALSE(RS.IsPlainRead(id)) << "smart fetch state " << Integer(state);
  }
  RS.SetSmartFetchState(sfNone);
  EXPECT_TRUE(RS.IsPlainRead(id));
}

// Which plain read a column takes follows every change of its type, kind and parent, and of a
// descriptor assigned over it.
TEST_F(EngineRecordSet, PlainReadsFollowTheColumnsTypeKindAndParent) {
  Server.Answer(u"SELECT ID, NAME FROM T", {{{u"ID", dtInt32}, {u"NAME", dtString, 10}}, {{42, u"a"}}});
  Open(u"SELECT ID, NAME FROM T", 3);
  TFieldDesc* id = RS.FieldByName(u"ID");
  TFieldDesc* name = RS.FieldByName(u"NAME");
  // One letter for each kind of plain read: F for numbers, T for texts, D for dates with time. At
  // most one is set in the expected results, and three dashes mean that the column goes the long
  // way.
  auto reads = [&] {
    return std::string(RS.IsPlainRead(id) ? "F" : "-") + (RS.IsPlainText(id) ? "T" : "-") +
           (RS.IsPlainDateTime(id) ? "D" : "-");
  };
  EXPECT_EQ(reads(), "F--");
  // The steps build on one another and can't be reordered: the kind and parent steps start from
  // the Int64 column set just before them. The last one assigns NAME's descriptor, so its text
  // type has to take over at once.
  const std::pair<std::function<void()>, std::string> steps[] = {
      {[&] { id->SetDataType(dtString); }, "-T-"},
      {[&] { id->SetDataType(dtDateTime); }, "--D"},
      {[&] { id->SetDataType(dtBlob); }, "---"},
      {[&] { id->SetDataType(dtInt64); }, "F--"},
      {[&] { id->SetFieldDescKind(fdkCalculated); }, "---"},
      {[&] { id->SetFieldDescKind(fdkData); }, "F--"},
      {[&] { id->SetParentField(name); }, "---"},
      {[&] { id->SetParentField(nullptr); }, "F--"},
      {[&] { id->Assign(name); }, "-T-"},
  };
  for (const auto& [step, expected] : steps) {
    step();
    EXPECT_EQ(reads(), expected);
  }
}

// ---- Map rules ----

// Registers the database types the rules name for the length of a test.
class EngineRecordSetMapping : public EngineRecordSet {
protected:
  void SetUp() override {
    EngineRecordSet::SetUp();
    DBTypeInfos->Add(901, u"TINT", false, false);
    DBTypeInfos->Add(902, u"TVARCHAR", true, false);
  }
  // The base goes first, while the types are still registered. The list is shared, so entries left
  // in it would reach the tests that follow.
  void TearDown() override {
    EngineRecordSet::TearDown();
    DBTypeInfos->Clear();
  }
  // A database type of 0 leaves the type open: such a rule is found for a column of type 901 by
  // its name alone. A length of -1 means that the rule gives none.
  static void AddNameRule(TNxMapRules* rules, const String& name, Word dataType, Integer length = -1) {
    rules->AddRule(name, 0, -1, -1, -1, -1, dataType, length, -1, false, u"");
  }
  // The empty name leaves the column open, so the rule applies to each column of that database
  // type.
  static void AddTypeRule(TNxMapRules* rules, Word dbType, Word dataType) {
    rules->AddRule(u"", dbType, -1, -1, -1, -1, dataType, -1, -1, false, u"");
  }
  TNxFieldDesc* Field(const String& name) { return static_cast<TNxFieldDesc*>(RS.FieldByName(name)); }
};

TEST_F(EngineRecordSetMapping, RuleLookupOrder) {
  struct TCase {
    const char* Name;
    bool OwnName, ConnName, OwnType;
    Word Expected;
  };
  // Own field-name rules map to Float, the connection's to Int64, own type rules to Int16 and
  // the connection's type rules to String.
  const std::vector<TCase> cases = {
      {"own name first", true, true, true, dtFloat},
      {"connection's name before own type", false, true, true, dtInt64},
      {"own type before connection's type", false, false, true, dtInt16},
      {"connection's type last", false, false, false, dtString},
  };
  TNxMapRules* own = RS.GetDataTypeMap();
  TNxMapRules* shared = Conn.GetDataTypeMap();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    own->Clear();
    shared->Clear();
    if (c.OwnName) AddNameRule(own, u"ID", dtFloat);
    if (c.ConnName) AddNameRule(shared, u"ID", dtInt64);
    if (c.OwnType) AddTypeRule(own, 901, dtInt16);
    // Added in each case, as the last resort that the other rules have to beat.
    AddTypeRule(shared, 901, dtString);
    TNxMapRule* rule = RS.GetMapRule(u"ID", 901, 0, 0);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->GetDataType(), c.Expected);
  }
  // After the last case only the connection's rule for type 901 is left, and neither the name
  // OTHER nor type 902 matches it. No match is a null result, not an error.
  EXPECT_EQ(RS.GetMapRule(u"OTHER", 902, 0, 0), nullptr);
}

TEST_F(EngineRecordSetMapping, ValuesReadAndWrittenThroughConverters) {
  AddNameRule(RS.GetDataTypeMap(), u"ID", dtString);
  // The column holds up to 10 characters but the rule allows 4, which matters at the end of the
  // test.
  AddNameRule(RS.GetDataTypeMap(), u"NAME", dtString, 4);
  Server.Answer(u"SELECT ID, NAME FROM T", {{{u"ID", dtInt32, 0, 0, 901}, {u"NAME", dtString, 10, 0, 902}},
                                            {{42, u"abcdef"}}});
  Open(u"SELECT ID, NAME FROM T", 3);
  TNxFieldDesc* id = Field(u"ID");
  ASSERT_NE(id->GetOnDemandConverter(), nullptr);
  EXPECT_FALSE(RS.IsPlainRead(id)) << "the dataset's read of the integer goes through its converter";
  EXPECT_EQ(id->GetMapDataType(), dtString);
  EXPECT_EQ(id->GetMapLength(), 20) << "a text without a length in the rule and no size function";
  EXPECT_EQ(Field(u"NAME")->GetMapLength(), 4) << "the rule's length";

  RS.GetNextRecord(Buf);
  char text[32] = {};
  Word len = 0;
  bool blank = true;
  RS.GetField(id, Buf, text, len, true, blank);
  EXPECT_FALSE(blank);
  // The converter turned the stored integer into text. The string is built from the returned
  // length, so two characters must have been reported.
  EXPECT_EQ(std::string(text, len), "42");
  // Writing goes the other way: two characters come in, and the converter parses them before
  // anything is stored.
  RS.PutField(id, Buf, const_cast<char*>("17"), 2, true);
  Variant stored;
  RS.GetFieldAsVariant(id, Buf, stored);
  EXPECT_EQ(stored.AsInteger(), 17) << "written back as the stored integer";

  try {
    RS.PutField(id, Buf, const_cast<char*>("x1"), 2, true);
    ADD_FAILURE() << "no mapping error";
  } catch (const EDataMappingError& e) {
    // The converter's own message is passed on behind a line with the field's name, so the caller
    // can tell which column failed.
    EXPECT_EQ(e.GetMessage(), u"Field: ID\r\nx1 is an invalid integer value");
  }
  // Six characters against the rule's 4: the read raises an error and doesn't quietly cut the text
  // to abcd.
  EXPECT_EQ(MessageOf([&] { RS.GetField(Field(u"NAME"), Buf, text, len, true, blank); }),
            u"Field: NAME\r\nString value is too long: abcdef")
      << "a text longer than the rule's length";
}

// A clone takes its source's descriptors: a record set that read plainly on its own reads a
// mapped source's integer through the converter again.
TEST_F(EngineRecordSetMapping, CloneOfAMappedSetReadsThroughTheConverter) {
  Server.Answer(u"SELECT ID FROM P", {{{u"ID", dtInt32}}, {{1}}});
  TProbeRecordSet clone;
  clone.SetConnection(&Conn);
  clone.SetSQL(u"SELECT ID FROM P");
  clone.Open();
  // Asserted before binding, so that the change below can come only from the descriptors taken
  // over.
  ASSERT_TRUE(clone.IsPlainRead(clone.FieldByName(u"ID")));
  AddNameRule(RS.GetDataTypeMap(), u"ID", dtString);
  Server.Answer(u"SELECT ID FROM T", {{{u"ID", dtInt32, 0, 0, 901}}, {{42}}});
  Open(u"SELECT ID FROM T", 3);
  clone.BindData(&RS);
  // The field is looked up again instead of using the earlier pointer, because binding replaces
  // the descriptors of the clone.
  EXPECT_FALSE(clone.IsPlainRead(clone.FieldByName(u"ID")));
}

TEST_F(EngineRecordSetMapping, FailedReadRaisesNamingTheField) {
  AddNameRule(RS.GetDataTypeMap(), u"NAME", dtInt32);
  Server.Answer(u"SELECT NAME FROM T", {{{u"NAME", dtString, 10}}, {{u"abc"}}});
  Open(u"SELECT NAME FROM T", 3);
  RS.GetNextRecord(Buf);
  Integer value = 0;
  Word len = 0;
  bool blank = true;
  try {
    RS.GetField(Field(u"NAME"), Buf, &value, len, true, blank);
    ADD_FAILURE() << "no mapping error";
  } catch (const EDataMappingError& e) {
    EXPECT_EQ(e.GetMessage(), u"Field: NAME\r\nabc is an invalid integer value");
  }
  EXPECT_EQ(len, 0);
}

TEST_F(EngineRecordSetMapping, RulesThatChangeNothing) {
  AddNameRule(RS.GetDataTypeMap(), u"ID", dtInt32);
  // The column is an extended string of the same length 10. The rule asks for a plain string,
  // which needs no conversion, so neither a rule nor a converter is attached and reading stays
  // direct.
  AddNameRule(RS.GetDataTypeMap(), u"NAME", dtString, 10);
  AddNameRule(RS.GetDataTypeMap(), u"B", dtString);
  Server.Answer(u"SELECT ID, NAME, B FROM T",
                {{{u"ID", dtInt32}, {u"NAME", dtExtString, 10}, {u"B", dtVarBytes, 8}}, {}});
  Open(u"SELECT ID, NAME, B FROM T", 3);
  for (const char16_t* name : {u"ID", u"NAME"}) {
    SCOPED_TRACE(String(name));
    EXPECT_EQ(Field(name)->GetMapRule(), nullptr);
    EXPECT_EQ(Field(name)->GetOnDemandConverter(), nullptr);
  }
  TNxMapRule* rule = nullptr;
  // Asks for the converter directly to see which source type the lookup used; the rule found is
  // returned through the second argument.
  TOnDemandConverter* converter = RS.GetMapOnDemandConverter(Field(u"B"), rule);
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(converter->GetSourceDataType(), dtBytes) << "VarBytes is looked up as Bytes";
}

// ---- Encryption ----

// Values "ENC:" + text decrypt to the text; "BAD" does not decrypt; anything else is plain.
void TestDecrypt(Pointer data, Word, Cardinal& length, TNxDecryptedDataType& result) {
  // Works in place: length holds the number of bytes on entry and the size of the result on
  // return. The text is built from that length and doesn't count on a closing zero.
  const std::string value(static_cast<const char*>(data), length);
  // Searching backwards from position 0 can match only at the very start, so this is a test for
  // the prefix.
  if (value.rfind("ENC:", 0) == 0) {
    // Source and target overlap, which memmove allows and memcpy doesn't. For ENC:abc the length
    // is 7: three bytes move to the front and the length becomes 3.
    std::memmove(data, static_cast<char*>(data) + 4, length - 4);
    length -= 4;
    result = ddtDecrypted;
  } else if (value == "BAD") {
    length = 0;
    result = ddtError;
  } else {
    result = ddtNonEncrypted;
  }
}

// The argument is ignored, so every encryptor gets the same function.
TDecryptionMethod BindTestDecryptor(TNxEncryptor*) { return TDecryptionMethod::Function(&TestDecrypt); }

class EngineRecordSetEncryption : public EngineRecordSet {
protected:
  // The binder has to be in place before an open needs a decryptor, and the field list names NAME
  // alone, so ID stays untouched.
  void SetUp() override {
    EngineRecordSet::SetUp();
    TNxEncryptorUtils::DecryptorBinder = &BindTestDecryptor;
    RS.SetEncryptor(reinterpret_cast<TNxEncryptor*>(&EncryptorStandIn));
    RS.SetProp(piEncryptedFields, u"NAME");
  }
  // The binder is a static member shared by all record sets. It is taken away after the base has
  // finished with its own.
  void TearDown() override {
    EngineRecordSet::TearDown();
    TNxEncryptorUtils::DecryptorBinder = nullptr;
  }
  void AnswerNames(const std::vector<Variant>& names) {
    TScriptedAnswer answer{{{u"ID", dtInt32}, {u"NAME", dtString, 20}}, {}};
    Integer id = 0;
    for (const Variant& name : names) answer.Rows.push_back({++id, name});
    Server.Answer(u"SELECT ID, NAME FROM T", answer);
  }
  TNxFieldDesc* Name() { return static_cast<TNxFieldDesc*>(RS.FieldByName(u"NAME")); }

  Byte EncryptorStandIn = 0;
};

TEST_F(EngineRecordSetEncryption, DecryptedValuesAndTheirStateBits) {
  AnswerNames({u"ENC:abc", Null()});
  Open(u"SELECT ID, NAME FROM T", 3);
  RS.GetNextRecord(Buf);
  Variant v;
  RS.GetFieldAsVariant(Name(), Buf, v);
  EXPECT_EQ(v.AsString(), u"abc");
  // The record holds the plain text abc by now; this bit is what still tells that the column's
  // value came encrypted.
  EXPECT_TRUE(RS.GetEncrypted(Name(), Buf));
  EXPECT_FALSE(RS.GetEncrypted(static_cast<TNxFieldDesc*>(RS.FieldByName(u"ID")), Buf));
  RS.GetNextRecord(Buf);
  EXPECT_TRUE(RS.GetNull(Name(), Buf));
  EXPECT_FALSE(RS.GetEncrypted(Name(), Buf));
  // Written values are plain text that is stored encrypted; a null is not.
  RS.PutFieldAsVariant(Name(), Buf, u"new");
  EXPECT_TRUE(RS.GetEncrypted(Name(), Buf));
  // Setting the field to null also clears the bit that the write above had set.
  RS.SetNull(Name(), Buf, true);
  EXPECT_FALSE(RS.GetEncrypted(Name(), Buf));
}

TEST_F(EngineRecordSetEncryption, DecryptedMemoReplacesTheWholeValue) {
  Server.Answer(u"SELECT ID, NAME FROM T", {{{u"ID", dtInt32}, {u"NAME", dtMemo}}, {{1, u"ENC:hello"}}});
  Open(u"SELECT ID, NAME FROM T", 3);
  RS.GetNextRecord(Buf);
  Variant v;
  RS.GetFieldAsVariant(Name(), Buf, v);
  // The stored value has 9 bytes and the plain text 5. Overwriting only the start would leave the
  // last 4 bytes of the old value behind it.
  EXPECT_EQ(v.AsString(), u"hello") << "no encrypted bytes left behind the plain text";
  EXPECT_TRUE(RS.GetEncrypted(Name(), Buf));
}

TEST_F(EngineRecordSetEncryption, PlainValuesStayPlainAndUndecryptableOnesAreRefused) {
  AnswerNames({u"plain"});
  Open(u"SELECT ID, NAME FROM T", 3);
  RS.GetNextRecord(Buf);
  Variant v;
  RS.GetFieldAsVariant(Name(), Buf, v);
  EXPECT_EQ(v.AsString(), u"plain");
  EXPECT_FALSE(RS.GetEncrypted(Name(), Buf)) << "a plain value of a mixed column";
  RS.Close();
  AnswerNames({u"BAD"});
  RS.SetSQL(u"SELECT ID, NAME FROM T");
  // Rows are decrypted as they arrive, so a bad value in the first block makes the open itself
  // fail, not a later read.
  EXPECT_EQ(MessageOf([&] { RS.Open(); }), u"Field NAME holds a value that can't be decrypted");
  EXPECT_FALSE(RS.GetActive());
}

TEST_F(EngineRecordSetEncryption, RefusedValueInALaterBlockKeepsTheFetchedRows) {
  // The first block takes three rows. In the second one ENC:d decrypts well before BAD is refused,
  // and the whole block must go, its good row included.
  AnswerNames({u"ENC:a", u"ENC:b", u"ENC:c", u"ENC:d", u"BAD"});
  Open(u"SELECT ID, NAME FROM T", 3);
  ReadForward(3);
  PItemHeader last = RS.GetLastItem();
  EXPECT_EQ(MessageOf([&] { RS.GetNextRecord(Buf); }), u"Field NAME holds a value that can't be decrypted");
  EXPECT_EQ(RS.GetLastItem(), last);
  EXPECT_EQ(last->GetNext(), nullptr);
  EXPECT_EQ(RS.GetRecordCount(), 3);
  // One block without free slots is exactly the state before the failed fetch, so the rows already
  // read remain usable.
  EXPECT_EQ(RS.BlockCount(), 1);
  EXPECT_EQ(RS.FreeItemCount(), 0);
}

TEST_F(EngineRecordSetEncryption, EncryptStatePositions) {
  TScriptedAnswer answer{{}, {}};
  String list;
  for (Integer i = 1; i <= 10; ++i) {
    const String name = u"E" + String(std::to_string(i));
    answer.Columns.push_back({name, dtString, 8});
    list += (i > 1 ? u"," : u"") + name;
  }
  Server.Answer(u"SELECT E FROM T", answer);
  RS.SetProp(piEncryptedFields, list);
  Open(u"SELECT E FROM T", 3);
  // The low byte is the bit's mask and the part above it the number of the state byte. The first
  // eight fields use byte 0 with masks 1 to 128; the ninth starts byte 1, giving 1 * 256 + 1 =
  // 257, and the tenth gives 258.
  const std::vector<Integer> expected = {1, 2, 4, 8, 16, 32, 64, 128, 257, 258};
  for (Integer i = 0; i < 10; ++i)
    EXPECT_EQ(static_cast<TNxFieldDesc*>(RS.GetFields()->GetItems(i))->GetEncryptState(), expected[std::size_t(i)]);
  EXPECT_EQ(RS.GetFetchStateOffset() - RS.GetEncryptStateOffset(), 2) << "ten state bits take two bytes";
}

TEST_F(EngineRecordSetEncryption, TypesThatCannotBeEncrypted) {
  DBTypeInfos->Add(903, u"TINTEGER", false, false);
  Server.Answer(u"SELECT I, J FROM T", {{{u"I", dtInt32, 0, 0, 903}, {u"J", dtInt32}}, {}});
  RS.SetSQL(u"SELECT I, J FROM T");
  RS.SetProp(piEncryptedFields, u"I");
  EXPECT_EQ(MessageOf([&] { RS.Open(); }), u"Data type can't be encrypted: TINTEGER");
  // A refused open leaves the record set closed, so the list can be changed and the same statement
  // tried again.
  RS.SetProp(piEncryptedFields, u"J");
  // J has no registered database type to name, so the message falls back to the number of its data
  // type.
  EXPECT_EQ(MessageOf([&] { RS.Open(); }), u"Data type can't be encrypted: 9") << "without a database type name";
  DBTypeInfos->Clear();
  EXPECT_TRUE(RS.FieldIsEncrypted(u"j"));
  EXPECT_FALSE(RS.FieldIsEncrypted(u"I"));
}

}  // namespace
