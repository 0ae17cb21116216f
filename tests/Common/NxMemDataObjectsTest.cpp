/*
 * Tests the reference counting of shared objects and the lookup of attribute paths in object
 * types. The first tests take a shared object through its count and through a variant that carries
 * its address. The fixture then builds a nested type whose attributes hold references to their own
 * types. The path tests resolve text against that tree into linked chains, which the caller has to
 * delete. The last test checks that replacing or dropping a type keeps its count balanced.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ExceptionMessage.h"
#include "NxMemData.h"
#include "PlExceptions.h"

namespace {

// Reports its destruction.
class TTracked : public TSharedObject {
  PL_CLASS(TTracked, TSharedObject)
public:
  // The flag is held by reference and written in the destructor, so it must outlive the object.
  explicit TTracked(bool& destroyed) : FDestroyed(destroyed) {}
  ~TTracked() override { FDestroyed = true; }

private:
  bool& FDestroyed;
};

TEST(NxMemDataObjects, TheLastReleaseDestroys) {
  bool destroyed = false;
  auto* obj = new TTracked(destroyed);
  EXPECT_EQ(obj->GetRefCount(), 1);
  obj->AddRef();
  // Free gives up one reference just as Release does: the count goes 1, 2, 1 here, and the Release
  // below ends it.
  obj->Free();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(obj->GetRefCount(), 1);
  obj->CheckValid();
  EXPECT_EQ(obj->GetGCHandle(), static_cast<Pointer>(obj));
  obj->Release();
  EXPECT_TRUE(destroyed);
}

TEST(NxMemDataObjects, VariantsCarryTheObject) {
  auto* obj = new TVariantObject;
  obj->SetValue(Variant(42));
  const Variant v = obj->ToVariant();
  EXPECT_EQ(v.VType(), 0x4000);
  EXPECT_EQ(TSharedObject::FromVariant(v), obj);
  // The round trip through the variant leaves the count at 1, so the variant does not keep the
  // object alive.
  EXPECT_EQ(obj->GetRefCount(), 1);
  EXPECT_EQ(TSharedObject::FromVariant(Variant()), nullptr);
  EXPECT_EQ(TSharedObject::FromVariant(Null()), nullptr);
  EXPECT_EQ(TSharedObject::FromVariant(VarFromPointer(nullptr)), nullptr);
  EXPECT_THROW(TSharedObject::FromVariant(Variant(7)), EAssertionFailed);

  // A pointer to anything that is no live shared object is refused without being read: another
  // object, and the object once it is gone.
  TObject plain;
  EXPECT_EQ(MessageOf([&] { TSharedObject::FromVariant(VarFromPointer(&plain)); }), u"Invalid SharedObject");
  obj->Release();
  EXPECT_EQ(MessageOf([&] { TSharedObject::FromVariant(v); }), u"Invalid SharedObject");
}

// A small type: PERSON(NAME, ADDRESS(CITY), PHONES array of PHONE(NUMBER), CODES array of integers).
class NxMemDataObjectTypes : public ::testing::Test {
protected:
  void SetUp() override {
    FPerson = MakeType(u"PERSON", dtObject);
    Add(FPerson, u"Name", dtString, nullptr);
    TObjectType* address = MakeType(u"ADDRESS_T", dtObject);
    Add(address, u"City", dtString, nullptr);
    Add(FPerson, u"Address", dtObject, address);
    TObjectType* phone = MakeType(u"PHONE_T", dtObject);
    Add(phone, u"Number", dtString, nullptr);
    TObjectType* phones = MakeType(u"PHONES_T", dtArray);
    Add(phones, u"ELEMENT", dtObject, phone);
    Add(FPerson, u"Phones", dtArray, phones);
    FCodes = MakeType(u"CODES_T", dtArray);
    Add(FCodes, u"ELEMENT", dtInt32, nullptr);
    Add(FPerson, u"Codes", dtArray, FCodes);
    // The attributes hold the types now; the fixture keeps its own reference of FCodes.
    address->Release();
    phone->Release();
    phones->Release();
  }
  void TearDown() override {
    // The Codes attribute still holds its reference here, so FCodes stays alive until FPerson
    // goes.
    FCodes->Release();
    FPerson->Release();
  }

  static TObjectType* MakeType(const String& name, Word dataType) {
    auto* type = new TObjectType;
    type->SetName(name);
    type->SetDataType(dataType);
    return type;
  }
  static void Add(TObjectType* owner, const String& name, Word dataType, TObjectType* type) {
    auto* attribute = new TAttribute;
    attribute->SetName(name);
    attribute->SetDataType(dataType);
    attribute->SetObjectType(type);
    attribute->SetOwner(owner);
    owner->AddAttribute(attribute);
  }

  // The chain's text and length, or "nil".
  String Resolve(TObjectType* type, const String& path) {
    TAttribute* found = type->FindAttribute(path);
    // This check has to come first, because GetAttributeChain raises on a path that FindAttribute
    // answers with null.
    if (!found) return u"nil";
    TAttributeChain* chain = type->GetAttributeChain(path);
    EXPECT_EQ(chain->Last()->GetAttribute(), found);
    Integer links = 0;
    for (TAttributeChain* link = chain; link; link = link->GetNext()) ++links;
    // For PHONES[2].NUMBER the links are the attribute, its element and the element's attribute,
    // giving "Phones[2].Number 3" in the declared spelling.
    const String text = chain->GetAsString() + u" " + String(std::to_string(links));
    delete chain;
    return text;
  }

  TObjectType* FPerson = nullptr;
  TObjectType* FCodes = nullptr;
};

TEST_F(NxMemDataObjectTypes, PathsResolveIntoChains) {
  struct Case {
    const char* Path;
    const char* Chain;
  };
  // An index takes a link of its own, and the dot after it may be left out. Spaces are skipped at
  // the start and after a dot, but not before one. CODES[1].X fails because an integer element has
  // no attributes.
  const Case cases[] = {
      {"NAME", "Name 1"},
      {"address.city", "Address.City 2"},
      {"  ADDRESS.CITY", "Address.City 2"},
      {"ADDRESS. CITY", "Address.City 2"},
      {"PHONES[2]", "Phones[2] 2"},
      {"PHONES[2].NUMBER", "Phones[2].Number 3"},
      {"PHONES[2]NUMBER", "Phones[2].Number 3"},
      {"CODES[0]", "Codes[0] 2"},
      {"ADDRESS .CITY", "nil"},
      {"NAME.X", "nil"},
      {"CODES[1].X", "nil"},
      {"PHONES[x]", "nil"},
      {"PHONES[2", "nil"},
      {"NOSUCH", "nil"},
      {"ADDRESS.NOSUCH", "nil"},
  };
  for (const Case& c : cases) EXPECT_EQ(Resolve(FPerson, c.Path), String(c.Chain)) << c.Path;
  // Resolved from the array type itself, a path starts with the index and needs just one link.
  EXPECT_EQ(Resolve(FCodes, u"[0]"), u"[0] 1");
  TAttributeChain* element = FCodes->GetAttributeChain(u"[3]");
  EXPECT_EQ(element->GetAttribute()->GetName(), u"ELEMENT");
  EXPECT_EQ(element->GetIndex(), 3);
  delete element;
}

TEST_F(NxMemDataObjectTypes, UnresolvedPathsRaise) {
  // The message quotes the whole path asked for, not just the part that failed.
  EXPECT_EQ(MessageOf([&] { FPerson->GetAttribute(u"Address.Street"); }), u"Attribute Address.Street not found");
  EXPECT_EQ(MessageOf([&] { FPerson->GetAttributeChain(u"Name.X"); }), u"Attribute Name.X not found");
  EXPECT_EQ(FPerson->GetAttribute(u"codes")->GetObjectType(), FCodes);
}

TEST_F(NxMemDataObjectTypes, DestroyingAnyLinkFreesTheChain) {
  // The leak check of the sanitizer build sees every link go.
  TAttributeChain* chain = FPerson->GetAttributeChain(u"PHONES[1].NUMBER");
  EXPECT_EQ(chain->GetNext()->First(), chain);
  // This is the middle of three links, so the delete must reach both ways; chain is dangling
  // afterwards.
  delete chain->GetNext();
}

TEST_F(NxMemDataObjectTypes, AttributesAndObjectsHoldTheirTypes) {
  const Integer before = FCodes->GetRefCount();
  TAttribute* codes = FPerson->GetAttribute(u"CODES");
  codes->SetObjectType(FCodes);
  // Setting the type already held must leave the count unchanged.
  EXPECT_EQ(FCodes->GetRefCount(), before);

  class TValue : public TDBObject {
  public:
    bool GetIsNull() override { return true; }
  };
  auto* value = new TValue;
  value->SetObjectType(FCodes);
  EXPECT_EQ(FCodes->GetRefCount(), before + 1);
  // The start values differ from the expected results, so the checks show that buf, blank and
  // native are written while len is left alone.
  Pointer buf = value;
  Word len = 7;
  bool blank = false;
  bool native = false;
  value->GetAttributeValue(u"X", buf, len, blank, native);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(len, 7);
  EXPECT_TRUE(blank);
  EXPECT_TRUE(native);
  EXPECT_TRUE(value->GetAttrIsNull(u"X"));
  value->SetObjectType(nullptr);
  EXPECT_EQ(FCodes->GetRefCount(), before);
  value->SetObjectType(FCodes);
  // Destroying the value must also give up the type reference it took on the line before.
  value->Release();
  EXPECT_EQ(FCodes->GetRefCount(), before);
}

}  // namespace
