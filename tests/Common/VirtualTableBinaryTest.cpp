// The virtual table's binary format: the bytes it writes, every field type and variant type back
// as it was, files of the older versions, persistent fields, what a save includes, and damaged
// files, which leave the table as it was.
#include <gtest/gtest.h>

#include <cmath>

#include "KyConsts.h"
#include "LambdaEvent.h"
#include "PlBcd.h"
#include "PlDateUtils.h"
#include "PlFinally.h"
#include "PlSqlTimeStamp.h"
#include "PlVarArrays.h"
#include "PlVarCustom.h"
#include "VirtualTableFixture.h"

namespace {

// Follows the table's filter, as the loop uses First and Next, and leaves the table at its end. A
// caller that needs a certain current record must check it before this call or move there
// afterwards.
std::vector<Integer> Ids(TDataSet& table) {
  std::vector<Integer> ids;
  for (table.First(); !table.GetEof(); table.Next()) ids.push_back(table.FieldByName(u"ID")->GetAsInteger());
  return ids;
}

TEST(VirtualTableFile, EmptyTableIsTenBytes) {
  TVirtualTable table;
  // Two bytes of version, two of definition count, two of persistent field count and four of
  // record count make the ten. The counts are written even when they are zero.
  EXPECT_EQ(SavedBytes(table), (TBytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(VirtualTableFile, OneIntegerRecordByteForByte) {
  TVirtualTable table;
  table.AddField(u"ID", ftInteger);
  table.Open();
  table.AppendRecord({5});
  // In order: version 4, one definition, a name of length 2 with the bytes of "ID", type 3 with
  // its size and precision, no persistent fields, one record, then the value as a four-byte length
  // of 4 and the integer 5. Numbers are little-endian. A change to any byte here means that
  // existing files may no longer be read.
  EXPECT_EQ(SavedBytes(table), (TBytes{0x04, 0x00, 0x01, 0x00, 0x02, 0x00, 0x49, 0x44, 0x03, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00,
                                       0x00, 0x00, 0x05, 0x00, 0x00, 0x00}));
}

// The values of a null, of the empty texts and of a byte-sized variant, after the header.
TEST(VirtualTableFile, NullsEmptyTextsAndVariantBytes) {
  TVirtualTable table;
  table.AddField(u"A", ftString, 5);
  table.AddField(u"W", ftWideString, 5);
  table.AddField(u"V", ftVariant);
  table.Open();
  table.Append();
  table.FieldByName(u"A")->SetAsString(u"");
  table.FieldByName(u"W")->SetAsString(u"");
  table.FieldByName(u"V")->SetAsVariant(Variant(Byte(200)));
  table.Post();
  // A null is a length of zero and nothing more, not even a type word for the variant. That is why
  // the empty texts above must write their terminator: with a length of 0 they would come back as
  // nulls.
  table.AppendRecord({Null(), Null(), Null()});
  const TBytes bytes = SavedBytes(table);
  // The tail is 4 bytes of record count, 5 for A, 6 for W, 7 for V and 3 * 4 for the nulls, 34 in
  // all. The variant's length of 1 counts its value but not the two-byte type word after it, so a
  // reader has to step over two bytes more than the length says.
  const TBytes records(bytes.end() - 34, bytes.end());
  EXPECT_EQ(records, (TBytes{2, 0, 0, 0,                       // RecordCount
                             1, 0, 0, 0, 0,                    // A: one zero byte
                             2, 0, 0, 0, 0, 0,                 // W: two zero bytes
                             1, 0, 0, 0, 0xC8, 0x11, 0x00,     // V: 200 of type 17
                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))  // three nulls
      << records.size();
  TVirtualTable back;
  LoadBytes(back, bytes);
  back.Open();
  EXPECT_FALSE(back.FieldByName(u"A")->GetIsNull());
  EXPECT_EQ(back.FieldByName(u"A")->GetAsString(), u"");
  EXPECT_EQ(back.FieldByName(u"W")->GetAsString(), u"");
  back.Next();
  for (const char16_t* name : {u"A", u"W", u"V"}) EXPECT_TRUE(back.FieldByName(name)->GetIsNull()) << String(name);
}

// ---- Every field type ----

struct TTypedValue {
  // Must be unique in the list, since the fields are found again by name.
  const char16_t* Name;
  TFieldType Type;
  // The size given to AddField, which stays 0 for the types that are listed without one.
  Integer Size;
  // Set and Check belong together: Check expects exactly the value that Set stored, so change both
  // or neither.
  std::function<void(TField*)> Set;
  std::function<void(TField*)> Check;
};

// One field of every supported type with a value at an end of its range.
std::vector<TTypedValue> AllTypes() {
  // 70000 bytes are more than a 16-bit length can hold. Because 7 is odd, i * 7 cut to a byte runs
  // through all 256 values before it repeats, so zeros and line break bytes occur in the data.
  const TBytes blob = [] {
    TBytes b(70000);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = Byte(i * 7);
    return b;
  }();
  const TSQLTimeStamp ts{2024, 2, 29, 23, 59, 58, 123};
  // The lambdas take blob and ts by value because they outlive this function. Floating-point
  // values are compared for exact equality, since a binary copy must not round. The emoji takes
  // two UTF-16 units, so the WS text fills four of its six. The BC value is a raw count of
  // ten-thousandths, that is 92233720368.5477.
  return {
      {u"S", ftString, 10, [](TField* f) { f->SetAsString(u"h\u00e9llo"); }, [](TField* f) { EXPECT_EQ(f->GetAsString(), u"h\u00e9llo"); }},
      {u"WS", ftWideString, 6, [](TField* f) { f->SetAsWideString(u"\u65e5\u672c\U0001F600"); },
       [](TField* f) { EXPECT_EQ(f->GetAsWideString(), u"\u65e5\u672c\U0001F600"); }},
      {u"SI", ftSmallint, 0, [](TField* f) { f->SetAsInteger(-32768); }, [](TField* f) { EXPECT_EQ(f->GetAsInteger(), -32768); }},
      {u"I", ftInteger, 0, [](TField* f) { f->SetAsInteger(INT32_MIN); }, [](TField* f) { EXPECT_EQ(f->GetAsInteger(), INT32_MIN); }},
      {u"W", ftWord, 0, [](TField* f) { f->SetAsInteger(65535); }, [](TField* f) { EXPECT_EQ(f->GetAsInteger(), 65535); }},
      {u"B", ftBoolean, 0, [](TField* f) { f->SetAsBoolean(true); }, [](TField* f) { EXPECT_TRUE(f->GetAsBoolean()); }},
      {u"F", ftFloat, 0, [](TField* f) { f->SetAsFloat(0.1 + 0.2); }, [](TField* f) { EXPECT_EQ(f->GetAsFloat(), 0.1 + 0.2); }},
      {u"C", ftCurrency, 0, [](TField* f) { f->SetAsCurrency(Currency::FromRaw(-123456789)); },
       [](TField* f) { EXPECT_EQ(f->GetAsCurrency(), Currency::FromRaw(-123456789)); }},
      {u"BC", ftBCD, 4, [](TField* f) { f->SetAsCurrency(Currency::FromRaw(922337203685477LL)); },
       [](TField* f) { EXPECT_EQ(f->GetAsCurrency(), Currency::FromRaw(922337203685477LL)); }},
      {u"D", ftDate, 0, [](TField* f) { f->SetAsDateTime(EncodeDate(1, 1, 1)); },
       [](TField* f) { EXPECT_EQ(f->GetAsDateTime(), EncodeDate(1, 1, 1)); }},
      {u"T", ftTime, 0, [](TField* f) { f->SetAsDateTime(EncodeTime(23, 59, 59, 999)); },
       [](TField* f) { EXPECT_EQ(f->GetAsDateTime(), EncodeTime(23, 59, 59, 999)); }},
      {u"DT", ftDateTime, 0, [](TField* f) { f->SetAsDateTime(EncodeDate(9999, 12, 31) + EncodeTime(12, 0, 0, 1)); },
       [](TField* f) { EXPECT_EQ(f->GetAsDateTime(), EncodeDate(9999, 12, 31) + EncodeTime(12, 0, 0, 1)); }},
      {u"BY", ftBytes, 3, [](TField* f) { f->SetAsBytes({0, 0xFF, 7}); }, [](TField* f) { EXPECT_EQ(f->GetAsBytes(), (TBytes{0, 0xFF, 7})); }},
      {u"VB", ftVarBytes, 5, [](TField* f) { f->SetAsBytes({1, 0}); }, [](TField* f) { EXPECT_EQ(f->GetAsBytes(), (TBytes{1, 0})); }},
      {u"AI", ftAutoInc, 0, [](TField* f) { f->SetAsInteger(77); }, [](TField* f) { EXPECT_EQ(f->GetAsInteger(), 77); }},
      {u"BL", ftBlob, 0, [blob](TField* f) { f->SetAsBytes(blob); }, [blob](TField* f) { EXPECT_EQ(f->GetAsBytes(), blob); }},
      {u"M", ftMemo, 0, [](TField* f) { f->SetAsString(u"a\r\nb\u00e9"); }, [](TField* f) { EXPECT_EQ(f->GetAsString(), u"a\r\nb\u00e9"); }},
      {u"LI", ftLargeint, 0, [](TField* f) { f->SetAsLargeInt(INT64_MIN); }, [](TField* f) { EXPECT_EQ(f->GetAsLargeInt(), INT64_MIN); }},
      {u"V", ftVariant, 0, [](TField* f) { f->SetAsVariant(u"text"); }, [](TField* f) { EXPECT_EQ(f->GetAsString(), u"text"); }},
      {u"G", ftGuid, 38, [](TField* f) { f->SetAsString(u"{01234567-89AB-CDEF-0123-456789ABCDEF}"); },
       [](TField* f) { EXPECT_EQ(f->GetAsString(), u"{01234567-89AB-CDEF-0123-456789ABCDEF}"); }},
      {u"TS", ftTimeStamp, 0, [ts](TField* f) { f->SetAsSQLTimeStamp(ts); }, [ts](TField* f) { EXPECT_EQ(f->GetAsSQLTimeStamp(), ts); }},
      {u"FB", ftFMTBcd, 8, [](TField* f) { f->SetAsBCD(StrToBcd(u"-12345678901234567890.12345678")); },
       [](TField* f) { EXPECT_EQ(BcdToStr(f->GetAsBCD()), u"-12345678901234567890.12345678"); }},
      {u"WM", ftWideMemo, 0, [](TField* f) { f->SetAsWideString(u"\u00e9t\u00e9\r\n\U0001F600"); },
       [](TField* f) { EXPECT_EQ(f->GetAsWideString(), u"\u00e9t\u00e9\r\n\U0001F600"); }},
      {u"LW", ftLongWord, 0, [](TField* f) { f->SetAsLargeInt(4294967295LL); }, [](TField* f) { EXPECT_EQ(f->GetAsLargeInt(), 4294967295LL); }},
      {u"SH", ftShortint, 0, [](TField* f) { f->SetAsInteger(-128); }, [](TField* f) { EXPECT_EQ(f->GetAsInteger(), -128); }},
      {u"BT", ftByte, 0, [](TField* f) { f->SetAsInteger(255); }, [](TField* f) { EXPECT_EQ(f->GetAsInteger(), 255); }},
      {u"E", ftExtended, 0, [](TField* f) { f->SetAsExtended(Extended(1) / 3); },
       [](TField* f) { EXPECT_EQ(f->GetAsExtended(), Extended(1) / 3); }},
      {u"SG", ftSingle, 0, [](TField* f) { f->SetAsSingle(Single(0.1)); }, [](TField* f) { EXPECT_EQ(f->GetAsSingle(), Single(0.1)); }},
  };
}

// Makes two records: one with the listed values and one where nothing is set. CheckAllTypes relies
// on this count and order.
TVirtualTable* MakeAllTypes(TVirtualTable& table, const std::vector<TTypedValue>& types) {
  for (const TTypedValue& t : types) table.AddField(t.Name, t.Type, t.Size);
  table.Open();
  table.Append();
  for (const TTypedValue& t : types) t.Set(table.FieldByName(t.Name));
  table.Post();
  table.Append();  // a record of nulls
  table.Post();
  return &table;
}

void CheckAllTypes(TVirtualTable& table, const std::vector<TTypedValue>& types) {
  // ASSERT_EQ leaves only this function, so the calling test goes on with its own checks after a
  // wrong count.
  ASSERT_EQ(table.GetRecordCount(), 2);
  table.First();
  for (const TTypedValue& t : types) {
    SCOPED_TRACE(String(t.Name).ToUtf8());
    TField* field = table.FieldByName(t.Name);
    EXPECT_EQ(field->GetDataType(), t.Type == ftAutoInc ? ftAutoInc : t.Type);
    t.Check(field);
  }
  table.Next();
  for (const TTypedValue& t : types) {
    if (t.Type == ftAutoInc) continue;  // the insert numbered it
    EXPECT_TRUE(table.FieldByName(t.Name)->GetIsNull()) << String(t.Name).ToUtf8();
  }
}

// Loaded straight into the store, and through Append and Post when an event would notice them.
TEST(VirtualTableFile, EveryTypeComesBack) {
  // One list serves both for filling and for checking, so the expected values cannot drift from
  // the stored ones.
  const std::vector<TTypedValue> types = AllTypes();
  TVirtualTable table;
  MakeAllTypes(table, types);
  const TBytes bytes = SavedBytes(table);
  for (bool withEvents : {false, true}) {
    SCOPED_TRACE(withEvents ? "through Append and Post" : "built in the store");
    TVirtualTable back;
    Integer posts = 0;
    TLambdaEvent<void(TDataSet*)> afterPost([&posts](TDataSet*) { ++posts; });
    // The handler has to be in place before the load, because its presence decides which way the
    // records take.
    if (withEvents) back.SetAfterPost(afterPost.Delegate());
    LoadBytes(back, bytes);
    back.Open();
    // Shows which way was taken: two posts, one for each record, when they went through Append and
    // Post, and none when they were built in the store.
    EXPECT_EQ(posts, withEvents ? 2 : 0);
    CheckAllTypes(back, types);
    // Saving again also covers what CheckAllTypes skips, such as the number that the
    // auto-increment field got in the second record.
    EXPECT_EQ(SavedBytes(back), bytes);
  }
}

TEST(VirtualTableFile, VariantTypesComeBack) {
  // Mostly negative or large values, so that a wrong sign or width shows: 65000 does not fit a
  // signed 16-bit integer, nor 4000000000 a signed 32-bit one. The empty string at the end must
  // come back as a string and not as a null.
  const Variant values[] = {Variant(SmallInt(-2)),          Variant(Integer(-3)),      Variant(Double(0.5)),
                            Variant(Currency::FromRaw(-60000)), VarAsType(Variant(u"ole \u00e9"), varOleStr),
                            Variant(true),                    Variant(ShortInt(-16)),    Variant(Byte(200)),
                            Variant(Word(65000)),             Variant(LongWord(4000000000u)), Variant(Int64(-1) << 40),
                            Variant(AnsiString("ansi")),      Variant(String(u"wide \U0001F600")), Variant(String())};
  TVirtualTable table;
  table.AddField(u"V", ftVariant);
  table.Open();
  for (const Variant& v : values) {
    table.Append();
    table.FieldByName(u"V")->SetAsVariant(v);
    table.Post();
  }
  TVirtualTable back;
  LoadBytes(back, SavedBytes(table));
  back.Open();
  // Relies on the records being in the order they were appended, since values and records advance
  // in step.
  for (const Variant& v : values) {
    const Variant read = back.FieldByName(u"V")->GetAsVariant();
    // The type is compared on its own because VarSameValue can find values of different types
    // equal, such as an integer and a double.
    EXPECT_EQ(VarType(read), VarType(v)) << v.AsString();
    EXPECT_TRUE(VarSameValue(read, v)) << v.AsString();
    back.Next();
  }
}

// A variant the format has no type for stops the save, which leaves the table as it was.
TEST(VirtualTableFile, UnsupportedVariantTypeStopsTheSave) {
  TVirtualTable table;
  table.AddField(u"ID", ftInteger);
  table.AddField(u"V", ftVariant);
  table.Open();
  // This record can be saved, so the failure comes at the second one, when part of the data has
  // already been handled.
  table.AppendRecord({1, 7});
  table.Append();
  table.FieldByName(u"ID")->SetAsInteger(2);
  table.FieldByName(u"V")->SetAsVariant(VarFromDateTime(EncodeDate(2020, 1, 1)));
  table.Post();
  table.First();
  // Both IDs are above 0, so the filter hides nothing and the record with the date is part of the
  // save with or without it. The filter is there to be found still on after the failure.
  table.SetFilterText(u"ID > 0");
  table.SetFiltered(true);
  TMemoryStream stream;
  EXPECT_EQ(MessageOf([&] { table.SaveToStream(&stream, true, true); }), Format(SVariantSubtypeNotSupported, {Integer(varDate)}));
  EXPECT_TRUE(table.GetActive());
  EXPECT_TRUE(table.GetFiltered());
  EXPECT_EQ(table.FieldByName(u"ID")->GetAsInteger(), 1);
}

// A table whose scroll events would notice the save is walked record by record, to the same
// bytes.
TEST(VirtualTableFile, ScrollEventsSeeTheSave) {
  TVirtualTable table;
  table.AddField(u"ID", ftInteger);
  table.AddField(u"V", ftVariant);
  table.Open();
  for (Integer id = 1; id <= 4; ++id) table.AppendRecord({id, id * 10});
  table.SetFilterText(u"ID <> 2");
  table.SetFiltered(true);
  // Taken before the handler is attached, so these are the bytes of a save that no event could
  // notice.
  const TBytes direct = SavedBytes(table);
  std::vector<Integer> scrolled;
  TLambdaEvent<void(TDataSet*)> afterScroll([&](TDataSet* ds) { scrolled.push_back(ds->FieldByName(u"ID")->GetAsInteger()); });
  table.SetAfterScroll(afterScroll.Delegate());
  // Record numbers count the visible records, 1, 3 and 4, so number 2 is the one with ID 3.
  table.SetRecNo(2);
  // Drops what SetRecNo itself reported, so that the list holds the scrolls of the save alone.
  scrolled.clear();
  EXPECT_EQ(SavedBytes(table), direct);
  // The second 4 is the step past the end, where the last record stays current. The final 3 is the
  // return to the record that was current before the save.
  EXPECT_EQ(scrolled, (std::vector<Integer>{1, 3, 4, 4, 3}));  // the walk past the end, then back
  EXPECT_EQ(table.FieldByName(u"ID")->GetAsInteger(), 3);
}

// ---- Older versions ----

TEST(VirtualTableFile, ReadsEveryVersion) {
  for (SmallInt version = 0; version <= 5; ++version) {
    SCOPED_TRACE(version);
    TVtdBuilder file(version);
    file.Definitions(3).Definition("ID", ftInteger, 0, 9).Definition("NAME", ftString, 8).Definition("F", ftFloat, 0, 12);
    // Version 0 has no persistent field count. Writing one would shift the record count by two
    // bytes.
    if (version > 0) file.PersistentCount(0);
    file.RecordCount(2);
    // Values follow each other without names, in the order of the definitions, so each record
    // needs one entry per field, a null included.
    file.ValueOf(Integer(1)).Text("one").ValueOf(Double(1.5));
    file.ValueOf(Integer(2)).Null().ValueOf(Double(-2.25));
    TVirtualTable table;
    LoadBytes(table, file.Get());
    table.Open();
    EXPECT_EQ(TableTexts(table), (std::vector<std::vector<std::string>>{{"1", "one", "1.5"}, {"2", "<null>", "-2.25"}}));
    // Precision came with the definitions from version 3 on; before, the definition has none.
    EXPECT_EQ(table.GetFieldDefs()->Find(u"F")->GetPrecision(), version >= 3 ? 12 : 0);
  }
}

// Before version 4 an auto-increment field is the framework's, and 555 is no marker.
TEST(VirtualTableFile, PersistentFieldsOfOlderVersions) {
  // Starts at 1 because files of version 0 have no place for persistent fields.
  for (SmallInt version = 1; version <= 3; ++version) {
    SCOPED_TRACE(version);
    TVtdBuilder file(version);
    file.Definitions(2).Definition("ID", ftAutoInc, 0).Definition("NAME", ftString, 8);
    file.PersistentCount(2).PersistentField("ID", fkData, ftAutoInc, 0).PersistentField("NAME", fkData, ftString, 8);
    file.RecordCount(1).ValueOf(Integer(7)).Text("seven");
    TVirtualTable table;
    LoadBytes(table, file.Get());
    table.Open();
    TField* id = table.FieldByName(u"ID");
    // Both checks are needed: the first alone would also pass for a class derived from
    // TAutoIncField.
    EXPECT_TRUE(id->Is<TAutoIncField>());
    EXPECT_FALSE(id->Is<TVirtualAutoIncField>());
    EXPECT_EQ(id->GetAsInteger(), 7);
    EXPECT_EQ(table.FieldByName(u"NAME")->GetSize(), 8);
    // The same marker that version 4 accepts is an unknown type here. With no records in the file,
    // the error can only come from reading the fields.
    TVtdBuilder marker(version);
    marker.Definitions(1).Definition("ID", ftAutoInc, 0).PersistentCount(1).AutoIncField("ID", arAutoInc, 1, -1, 1);
    marker.RecordCount(0);
    TVirtualTable other;
    EXPECT_EQ(MessageOf([&] { LoadBytes(other, marker.Get()); }),
              Format(SVTDataCorrupted, {u"a persistent field has the type 555"}));
  }
}

// Files whose large integers of a small precision were kept in 32 unsigned bits.
TEST(VirtualTableFile, ReadsLargeIntegersOfFourBytes) {
  TVtdBuilder file(4);
  file.Definitions(1).Definition("N", ftLargeint, 0, 5).PersistentCount(0).RecordCount(2);
  // The length of each value decides how it is read, not the definition: the first has four bytes,
  // the second eight. Read as signed, the first would come out as -294967296 instead of
  // 4000000000.
  file.ValueOf(LongWord(4000000000u)).ValueOf(Int64(-7));
  for (bool withEvents : {false, true}) {
    TVirtualTable table;
    TLambdaEvent<void(TDataSet*)> beforePost([](TDataSet*) {});
    // The handler does nothing. Its presence alone sends the records through Append and Post, so
    // both ways of loading must widen the value.
    if (withEvents) table.SetBeforePost(beforePost.Delegate());
    LoadBytes(table, file.Get());
    table.Open();
    EXPECT_EQ(table.FieldByName(u"N")->GetAsLargeInt(), 4000000000LL);
    table.Next();
    EXPECT_EQ(table.FieldByName(u"N")->GetAsLargeInt(), -7);
  }
}

// ---- Persistent fields ----

// A table whose fields the application made, one of them an auto-increment field of this unit.
struct PersistentFields : ::testing::Test {
  // Declared first because the members below pass its address to their constructors. It owns the
  // table and the fields and frees them, so nothing here deletes them.
  TComponent Owner{nullptr};
  TVirtualTable* Table = new TVirtualTable(&Owner);
  TVirtualAutoIncField* Id = new TVirtualAutoIncField(&Owner);
  TStringField* Name = new TStringField(&Owner);

  // The fields are attached before Open, so the table takes its definitions from them and makes no
  // fields of its own. With an increment of 2 the two records get the IDs 1 and 3.
  void SetUp() override {
    Table->SetName(u"Table1");
    Id->SetName(u"Table1ID");
    Id->SetFieldName(u"ID");
    Id->SetDataSet(Table);
    Name->SetName(u"Table1NAME");
    Name->SetFieldName(u"NAME");
    Name->SetSize(12);
    Name->SetDataSet(Table);
    Table->Open();
    Id->SetIncrement(2);
    Table->Append();
    Name->SetAsString(u"a");
    Table->Post();
    Table->Append();
    Name->SetAsString(u"b");
    Table->Post();
  }
};

TEST_F(PersistentFields, DefinitionsComeFromTheFields) {
  EXPECT_TRUE(Table->GetFieldDefsByField());
  EXPECT_EQ(Table->GetFieldDefs()->GetCount(), 2);
  EXPECT_EQ(Ids(*Table), (std::vector<Integer>{1, 3}));
  // The current value is the number that the next insert will get, not the last one given: after 1
  // and 3 it is 5.
  EXPECT_EQ(Id->GetCurrentValue(), 5);
}

TEST_F(PersistentFields, FieldsTravelWithTheFile) {
  // The second argument puts the persistent fields into the file, along with the state of the
  // numbering.
  const TBytes bytes = SavedBytes(*Table, true);
  TComponent owner(nullptr);
  auto* table = new TVirtualTable(&owner);
  LoadBytes(*table, bytes);
  table->Open();
  // The cast shows that the reader made this unit's own field class. The assertion after it must
  // stop the test, since the lines below use the pointer.
  auto* id = dynamic_cast<TVirtualAutoIncField*>(table->FieldByName(u"ID"));
  ASSERT_NE(id, nullptr);
  EXPECT_FALSE(table->GetDefaultFields());
  // Fields made by a load belong to the owner of the table, which frees them together with it.
  EXPECT_EQ(id->GetOwner(), &owner);
  EXPECT_EQ(id->GetCurrentValue(), 5);
  EXPECT_EQ(id->GetInitialValue(), -1);
  EXPECT_EQ(id->GetIncrement(), 2);
  EXPECT_EQ(table->FieldByName(u"NAME")->GetSize(), 12);
  // Proves that the numbering really goes on from the file: the new record gets 5 and neither
  // restarts at 1 nor repeats 3.
  table->Append();
  table->Post();
  EXPECT_EQ(id->GetAsInteger(), 5);
}

// Loading the file back into the table keeps the field objects' names.
TEST_F(PersistentFields, ReloadTakesTheComponentNames) {
  const TBytes bytes = SavedBytes(*Table, true);
  LoadBytes(*Table, bytes);
  Table->Open();
  // Looks the field up by component name and through the table instead of using Id, so the check
  // holds even if the load put a new object in its place.
  EXPECT_NE(Owner.FindComponent(u"Table1ID"), nullptr);
  EXPECT_EQ(Owner.FindComponent(u"Table1ID"), Table->FieldByName(u"ID"));
  EXPECT_EQ(Ids(*Table), (std::vector<Integer>{1, 3}));
}

// A file whose persistent fields differ from the table's: the load fails and nothing changes.
TEST_F(PersistentFields, MismatchesAreRefused) {
  struct Case {
    std::function<void(TVtdBuilder&)> Fields;
    const char16_t* Message;
  };
  // Each case differs from the table in one respect and matches it in those before it, so the
  // expected message belongs to that difference: a count of 1 against 2, then a name, a type and a
  // size.
  const Case cases[] = {
      {[](TVtdBuilder& f) { f.PersistentCount(1).PersistentField("ID", fkData, ftAutoInc, 0); }, SPersistentFieldCount},
      {[](TVtdBuilder& f) {
         // Count, types and sizes agree with the table, leaving KEY against ID as the one
         // difference.
         f.PersistentCount(2).PersistentField("KEY", fkData, ftAutoInc, 0).PersistentField("NAME", fkData, ftString, 12);
       },
       SPersistentFieldName},
      {[](TVtdBuilder& f) {
         // The names agree now, but a plain integer stands where the table has an auto-increment
         // field.
         f.PersistentCount(2).PersistentField("ID", fkData, ftInteger, 0).PersistentField("NAME", fkData, ftString, 12);
       },
       SPersistentFieldType},
      {[](TVtdBuilder& f) {
         // The first field passes as a whole, so the check has to reach the second, where 30
         // stands against a size of 12.
         f.PersistentCount(2).AutoIncField("ID", arAutoInc, 1, -1, 1).PersistentField("NAME", fkData, ftString, 30);
       },
       SPersistentFieldSize},
  };
  for (const Case& c : cases) {
    TVtdBuilder file(4);
    file.Definitions(2).Definition("ID", ftAutoInc, 0).Definition("NAME", ftString, 30);
    c.Fields(file);
    file.RecordCount(0);
    EXPECT_EQ(MessageOf([&] { LoadBytes(*Table, file.Get()); }), c.Message);
    EXPECT_TRUE(Table->GetActive());
    // Compares the pointer: the application's own field object must still be attached, not an
    // equal one made anew. As the cases share one table, damage done by one would also show in the
    // next.
    EXPECT_EQ(Table->FieldByName(u"ID"), Id);
    EXPECT_EQ(Id->GetName(), u"Table1ID");
    EXPECT_EQ(Ids(*Table), (std::vector<Integer>{1, 3}));
  }
}

TEST_F(PersistentFields, SavingAnInactiveTableKeepsItsFields) {
  // Closing keeps the records, and the save below still finds both of them.
  Table->Close();
  const TBytes bytes = SavedBytes(*Table, true, true);
  // Saving must not leave the table open, nor swap the application's field objects for others.
  EXPECT_FALSE(Table->GetActive());
  EXPECT_EQ(Table->FieldByName(u"ID"), Id);
  EXPECT_EQ(Table->FieldByName(u"NAME"), Name);
  TVirtualTable copy;
  LoadBytes(copy, bytes, true);
  copy.Open();
  EXPECT_EQ(Ids(copy), (std::vector<Integer>{1, 3}));
}

// An auto-increment setting the numbering cannot run with is refused when read.
TEST(VirtualTableFile, AutoIncrementOfZeroIsRefused) {
  TVtdBuilder file(4);
  // The last three numbers are the current value, the initial value and the increment. An
  // increment of 0 would give each new record the same number.
  file.Definitions(1).Definition("ID", ftAutoInc, 0).PersistentCount(1).AutoIncField("ID", arAutoInc, 7, -1, 0);
  file.RecordCount(0);
  TVirtualTable table;
  EXPECT_EQ(MessageOf([&] { LoadBytes(table, file.Get()); }), SAutoIncIncrement);
  // The refused field must not stay behind in the table.
  EXPECT_EQ(table.GetFieldCount(), 0);
}

// ---- What a save includes ----

struct FilteredTable : ::testing::Test {
  TVirtualTable Table;
  void SetUp() override {
    Table.AddField(u"ID", ftInteger);
    Table.Open();
    for (Integer id = 1; id <= 5; ++id) Table.AppendRecord({id});
    Table.SetFilterText(u"ID >= 4");
    Table.SetFiltered(true);
    Table.First();
  }
  // The table read back has no filter, so the result is what the file holds and not what a filter
  // lets through.
  std::vector<Integer> SavedIds(bool storeAllData) {
    TVirtualTable back;
    LoadBytes(back, SavedBytes(Table, false, storeAllData));
    back.Open();
    return Ids(back);
  }
};

TEST_F(FilteredTable, VisibleRecordsOrAll) {
  EXPECT_EQ(SavedIds(false), (std::vector<Integer>{4, 5}));
  EXPECT_EQ(SavedIds(true), (std::vector<Integer>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(Table.GetFiltered());
  // Saving the hidden records too must not leave the filter lifted: two of the five are visible
  // again.
  EXPECT_EQ(Table.GetRecordCount(), 2);
  const TBytes bytes = SavedBytes(Table, false, false);
  // An integer record takes 8 bytes, 4 of length and 4 of value. Two of them and the 4 bytes of
  // the count put its low byte 20 bytes from the end.
  EXPECT_EQ(bytes[bytes.size() - 2 * 8 - 4], 2);  // the record count of the visible records
}

TEST_F(FilteredTable, ProgressPerRecord) {
  std::vector<Integer> percents;
  TLambdaEvent<void(TObject*, Integer)> progress([&](TObject*, Integer percent) { percents.push_back(percent); });
  Table.SetOnProgress(progress.Delegate());
  SavedBytes(Table, false, true);
  // Five records give steps of 20. The save reports 0 at the start and then once after each
  // record, so it ends at 100.
  EXPECT_EQ(percents, (std::vector<Integer>{0, 20, 40, 60, 80, 100}));
  percents.clear();
  LoadBytes(Table, SavedBytes(Table, false, true));
  // The argument is evaluated first, so the first six numbers are from the save. The load then
  // reports a 0 at the start and the share done before each record, which is why it ends at 80.
  EXPECT_EQ(percents, (std::vector<Integer>{0, 20, 40, 60, 80, 100, 0, 0, 20, 40, 60, 80}));
}

// Loading into a structure without some of the file's fields passes over their values, a
// variant's type word included.
TEST(VirtualTableFile, FieldsMissingFromTheTableArePassedOver) {
  TVirtualTable source;
  // The variant comes first in the record, so a wrong number of bytes passed over would spoil ID
  // and S after it. Its two values, a number and a text, also differ in length.
  source.AddField(u"V", ftVariant);
  source.AddField(u"ID", ftInteger);
  source.AddField(u"S", ftString, 5);
  source.Open();
  source.AppendRecord({7, 1, u"a"});
  source.AppendRecord({u"x", 2, u"b"});
  TVirtualTable table;
  table.AddField(u"S", ftString, 5);
  table.AddField(u"ID", ftInteger);
  table.AddField(u"EXTRA", ftInteger);
  // With false the table keeps its own fields. The file's values are matched to them by name, not
  // by position, and EXTRA, which the file lacks, stays null.
  LoadBytes(table, SavedBytes(source), false);
  table.Open();
  EXPECT_EQ(TableTexts(table), (std::vector<std::vector<std::string>>{{"a", "1", "<null>"}, {"b", "2", "<null>"}}));
}

// A file value of another type than the table's field is converted to the field's type.
TEST(VirtualTableFile, ValuesOfAnotherTypeAreConverted) {
  TVirtualTable source;
  source.AddField(u"A", ftSmallint);
  source.AddField(u"B", ftString, 10);
  source.Open();
  source.AppendRecord({12, u"34"});
  TVirtualTable table;
  table.AddField(u"A", ftString, 10);
  table.AddField(u"B", ftLargeint);
  // The values change in both directions: the two-byte integer 12 becomes text, and the text "34"
  // becomes a 64-bit integer.
  LoadBytes(table, SavedBytes(source), false);
  table.Open();
  EXPECT_EQ(table.FieldByName(u"A")->GetAsString(), u"12");
  EXPECT_EQ(table.FieldByName(u"B")->GetAsLargeInt(), 34);
}

// ---- Damaged files ----

// A table with records that a failed load must leave alone.
struct DamagedFiles : ::testing::Test {
  TVirtualTable Table;
  // A whole file of another structure than Table's, so that even a partly applied load would show
  // in the fields.
  TBytes Good;
  void SetUp() override {
    TVirtualTable other;
    other.AddField(u"K", ftInteger);
    other.AddField(u"S", ftWideString, 8);
    other.AddField(u"V", ftVariant);
    other.AddField(u"M", ftMemo);
    other.Open();
    // The two records mix a number, a wide text, variants of two types, a memo and a null, so that
    // the cuts fall inside many kinds of value.
    other.AppendRecord({1, u"one", 5, u"memo"});
    other.AppendRecord({2, u"two", u"x", Null()});
    Good = SavedBytes(other);
    Table.AddField(u"ID", ftInteger);
    Table.Open();
    Table.AppendRecord({10});
    Table.AppendRecord({20});
    Table.Next();
  }
  // Checks the fields, the definitions and the records, as a failed load could have replaced some
  // of them and not the others. The count is asserted first because field 0 is read next.
  void ExpectUnchanged() {
    EXPECT_TRUE(Table.GetActive());
    ASSERT_EQ(Table.GetFieldCount(), 1);
    EXPECT_EQ(Table.GetFields()->GetFields(0)->GetFieldName(), u"ID");
    EXPECT_EQ(Table.GetFieldDefs()->GetCount(), 1);
    EXPECT_EQ(Ids(Table), (std::vector<Integer>{10, 20}));
  }
};

// Every cut of a good file either loads what it holds or fails and leaves the table as it was.
TEST_F(DamagedFiles, EveryTruncationIsAnErrorOrAWholeLoad) {
  Integer loaded = 0;
  for (std::size_t size = 0; size < Good.size(); ++size) {
    SCOPED_TRACE(size);
    const TBytes cut(Good.begin(), Good.begin() + std::ptrdiff_t(size));
    try {
      LoadBytes(Table, cut);
      ++loaded;
      EXPECT_EQ(Table.GetRecordCount(), 0);  // only a file that ends before its record count loads
      LoadBytes(Table, SavedBytes(Table));   // and it loads again as it was saved
      // The load that succeeded has replaced the structure, so the starting state is built again.
      // Without this, ExpectUnchanged would fail for the longer cuts that follow.
      Table.Close();
      Table.GetFieldDefs()->Clear();
      Table.AddField(u"ID", ftInteger);
      Table.Open();
      Table.AppendRecord({10});
      Table.AppendRecord({20});
    } catch (const Exception& e) {
      EXPECT_TRUE(e.Is<EReadError>()) << e.ClassName() << ": " << e.GetMessage();
      ExpectUnchanged();
    }
  }
  // The empty file must fail as well, and so must a cut inside the four bytes of the record count.
  EXPECT_EQ(loaded, 1);
}

TEST_F(DamagedFiles, CorruptValuesAreErrors) {
  struct Case {
    const char* What;
    TBytes File;
    String Message;
  };
  // Returns a builder by value, so each case goes on from a header of its own.
  auto header = [](SmallInt version) {
    TVtdBuilder file(version);
    file.Definitions(1).Definition("ID", ftInteger, 0).PersistentCount(0);
    return file;
  };
  TVtdBuilder negative = header(4);
  negative.RecordCount(-1);
  TVtdBuilder tooMany = header(4);
  // Each value needs at least its four-byte length, so a million records cannot fit into the eight
  // bytes that follow. The count is refused as such, before the missing values are reached.
  tooMany.RecordCount(1000000).ValueOf(Integer(1));
  TVtdBuilder badLength = header(4);
  badLength.RecordCount(1).Put<Integer>(-5);
  TVtdBuilder longLength = header(4);
  // The length claims 1073741824 bytes where four are left. It must be held against the rest of
  // the data before it is used.
  longLength.RecordCount(1).Put<Integer>(1 << 30).Put<Integer>(1);
  TVtdBuilder shortValue = header(4);
  // A value of two bytes in an integer field, which needs four.
  shortValue.RecordCount(1).ValueOf(SmallInt(1));
  TVtdBuilder noFields(4);
  // Records without fields take up no bytes, so the size of the data sets no limit to their count
  // and they need a check of their own.
  noFields.Definitions(0).PersistentCount(0).RecordCount(3);
  TVtdBuilder version(-1);
  version.Definitions(0).PersistentCount(0).RecordCount(0);
  TVtdBuilder variant(4);
  // The value itself is whole. Type 7 is varDate, the type that a save refuses too.
  variant.Definitions(1).Definition("V", ftVariant, 0).PersistentCount(0).RecordCount(1).ValueOf(Integer(1)).Put<Word>(7);
  const Case cases[] = {
      {"negative record count", negative.Get(), Format(SVTDataCorrupted, {u"its record count is -1"})},
      {"more records than data", tooMany.Get(), Format(SVTDataCorrupted, {u"its record count exceeds its data"})},
      {"negative length", badLength.Get(), Format(SVTDataCorrupted, {u"a value has a length of -5"})},
      {"length past the end", longLength.Get(), Format(SVTDataCorrupted, {u"a value is longer than the rest of the data"})},
      {"short fixed value", shortValue.Get(), Format(SVTDataCorrupted, {u"a value has 2 bytes for its type"})},
      {"records without fields", noFields.Get(), Format(SVTDataCorrupted, {u"it holds records without fields"})},
      {"negative version", version.Get(), Format(SVTDataCorrupted, {u"its version is -1"})},
      {"unknown variant type", variant.Get(), Format(SVariantSubtypeNotSupported, {7})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(MessageOf([&] { LoadBytes(Table, c.File); }), c.Message);
    ExpectUnchanged();
  }
}

// A load stopped by a required field without a value, or by the handler of an event, changes
// nothing either.
TEST_F(DamagedFiles, FailuresOfTheRecordsChangeNothing) {
  TVtdBuilder file(4);
  file.Definitions(1).Definition("ID", ftInteger, 0).PersistentCount(0).RecordCount(2).ValueOf(Integer(1)).Null();
  TVirtualTable source;
  // The file loads into a table where ID is not required, which shows that the failure below is
  // due to the field's setting and not to damage.
  LoadBytes(source, file.Get());
  Table.GetFieldDefs()->Find(u"ID")->SetRequired(true);
  Table.Open();
  // The false keeps Table's own definitions, and with them the required ID. The first record is
  // valid, so the load fails at the second and has to undo what it has done so far.
  EXPECT_EQ(MessageOf([&] { LoadBytes(Table, file.Get(), false); }), u"Field 'ID' must have a value");
  ExpectUnchanged();
  // The handler looks for K, a field of the file and not of Table, so during the load it sees the
  // new structure. It throws at the second record, after the first has passed.
  TLambdaEvent<void(TDataSet*)> refuse([](TDataSet* ds) {
    if (ds->FieldByName(u"K")->GetAsInteger() == 2) throw EDatabaseError(u"refused");
  });
  Table.SetBeforePost(refuse.Delegate());
  EXPECT_EQ(MessageOf([&] { LoadBytes(Table, Good); }), u"refused");
  // The handler's object ends with this test body, before the fixture's table does, so it is
  // detached here.
  Table.SetBeforePost(TDataSetNotifyEvent());
  ExpectUnchanged();
}

}  // namespace
