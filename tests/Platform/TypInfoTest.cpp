#include <gtest/gtest.h>

#include "ExceptionText.h"
#include "PlPersistent.h"
#include "PlTypInfo.h"

namespace {

enum TShade : Byte { shLight, shMedium, shDark };
PL_ENUM_INFO(TShade, shLight, shMedium, shDark)
using TShades = TSet<TShade, shDark>;

class TSwatch : public TPersistent {
  PL_CLASS(TSwatch, TPersistent)
  PL_PUBLISHED(TSwatch)
public:
  TShade GetShade() const { return FShade; }
  void SetShade(TShade v) { FShade = v; }
  void Clicked(TObject*) {}
  void Scaled(TObject*, Integer) {}

  TShade FShade = shMedium;
  TShades FShades;
  Integer FCount = 0;
  Int64 FBig = 0;
  Char FMark = u'*';
  Double FRatio = 0;
  Currency FPrice;
  String FCaption;
  AnsiString FCode;
  Variant FValue;
  TSwatch* FNext = nullptr;
  TNotifyEvent FOnClick;
  Integer FSlots[2] = {};
};

void TSwatch::DeclarePublished(TPublishedOf<TSwatch>& p) {
  p.Prop(u"Shade", &TSwatch::GetShade, &TSwatch::SetShade).Default(shMedium);
  p.Prop(u"Shades", &TSwatch::FShades, &TSwatch::FShades).Default(TShades{shLight});
  p.Prop(u"Count", &TSwatch::FCount, &TSwatch::FCount).Stored([](TSwatch* s) { return s->FCount > 1; });
  p.Prop(u"Big", &TSwatch::FBig, &TSwatch::FBig);
  p.Prop(u"Mark", &TSwatch::FMark, &TSwatch::FMark);
  p.Prop(u"Ratio", &TSwatch::FRatio, &TSwatch::FRatio);
  p.Prop(u"Price", &TSwatch::FPrice, &TSwatch::FPrice);
  p.Prop(u"Caption", &TSwatch::FCaption, &TSwatch::FCaption).Stored(false);
  p.Prop(u"Code", &TSwatch::FCode, &TSwatch::FCode);
  p.Prop(u"Value", &TSwatch::FValue, &TSwatch::FValue);
  p.Prop(u"Next", &TSwatch::FNext, &TSwatch::FNext);
  p.Prop(u"OnClick", &TSwatch::FOnClick, &TSwatch::FOnClick);
  p.Prop(u"Slot1", [](TSwatch* s) { return s->FSlots[1]; }, nullptr);
  p.Method(u"Clicked", &TSwatch::Clicked);
  p.Method(u"Scaled", &TSwatch::Scaled);
}

// A descendant that changes one default and adds a property.
class TBigSwatch : public TSwatch {
  PL_CLASS(TBigSwatch, TSwatch)
  PL_PUBLISHED(TBigSwatch)
public:
  bool FLarge = true;
};

void TBigSwatch::DeclarePublished(TPublishedOf<TBigSwatch>& p) {
  p.Prop(u"Shade", &TBigSwatch::GetShade, &TBigSwatch::SetShade).Default(shDark);
  p.Prop(u"Large", &TBigSwatch::FLarge, &TBigSwatch::FLarge).Default(true);
}

// A descendant that publishes part of its parent's list, in an order of its own.
class TShortSwatch : public TBigSwatch {
  PL_CLASS(TShortSwatch, TBigSwatch)
  PL_PUBLISHED(TShortSwatch)
public:
  Integer FWidth = 0;
};

void TShortSwatch::DeclarePublished(TPublishedOf<TShortSwatch>& p) {
  p.Prop(u"Width", &TShortSwatch::FWidth, &TShortSwatch::FWidth);
  p.Hide({u"Shades", u"Big", u"Mark", u"Ratio", u"Price", u"Caption", u"Code", u"Value", u"Slot1"});
  p.Order({u"Large", u"width", u"Shade"});
}

// Publishes nothing of its own.
class TPlainSwatch : public TBigSwatch {
  PL_CLASS(TPlainSwatch, TBigSwatch)
};

std::vector<std::string> Names(const TMetaClass& meta) {
  std::vector<std::string> r;
  for (const TPropInfo* p : GetPropList(meta)) r.push_back(p->Name().ToUtf8());
  return r;
}

}  // namespace

TEST(TypInfo, KindsFollowTheValueTypes) {
  const std::pair<const char16_t*, TTypeKind> cases[] = {
      {u"Shade", tkEnumeration}, {u"Shades", tkSet},   {u"Count", tkInteger}, {u"Big", tkInt64},
      {u"Mark", tkWChar},        {u"Ratio", tkFloat},  {u"Price", tkFloat},   {u"Caption", tkUString},
      {u"Code", tkLString},      {u"Value", tkVariant}, {u"Next", tkClass},   {u"OnClick", tkMethod},
  };
  for (auto [name, kind] : cases) {
    const TPropInfo* p = GetPropInfo(TSwatch::ClassInfo(), name);
    ASSERT_NE(p, nullptr) << String(name);
    EXPECT_EQ(p->Kind(), kind) << String(name);
  }
  EXPECT_EQ(GetPropInfo(TSwatch::ClassInfo(), u"Price")->PropType().FloatType(), fltCurr);
  EXPECT_EQ(GetPropInfo(TSwatch::ClassInfo(), u"Next")->PropType().ClassType(), &TSwatch::ClassInfo());
  EXPECT_EQ(GetPropInfo(TSwatch::ClassInfo(), u"shades")->Name(), u"Shades");  // ASCII case ignored
  EXPECT_EQ(GetPropInfo(TSwatch::ClassInfo(), u"Missing"), nullptr);
}

TEST(TypInfo, InheritedListsKeepTheParentOrderAndReplaceRedeclaredProperties) {
  const auto parent = Names(TSwatch::ClassInfo());
  auto child = Names(TBigSwatch::ClassInfo());
  ASSERT_EQ(child.size(), parent.size() + 1);
  EXPECT_EQ(child.back(), "Large");
  child.pop_back();
  EXPECT_EQ(child, parent);
  EXPECT_EQ(GetPropInfo(TSwatch::ClassInfo(), u"Shade")->Default(), shMedium);
  EXPECT_EQ(GetPropInfo(TBigSwatch::ClassInfo(), u"Shade")->Default(), shDark);
  EXPECT_EQ(Names(TPlainSwatch::ClassInfo()), Names(TBigSwatch::ClassInfo()));
}

TEST(TypInfo, AClassHidesInheritedPropertiesAndOrdersItsList) {
  EXPECT_EQ(Names(TShortSwatch::ClassInfo()),
            (std::vector<std::string>{"Count", "Next", "OnClick", "Large", "Width", "Shade"}));
  EXPECT_EQ(GetPropInfo(TShortSwatch::ClassInfo(), u"Big"), nullptr);
  EXPECT_EQ(GetPropInfo(TShortSwatch::ClassInfo(), u"Shade")->Default(), shDark) << "the parent's entry";
  EXPECT_NE(GetPropInfo(TBigSwatch::ClassInfo(), u"Big"), nullptr) << "the parent keeps its list";
}

TEST(TypInfo, DefaultsAndStoredRules) {
  TSwatch s;
  const auto& meta = TSwatch::ClassInfo();
  EXPECT_EQ(GetPropInfo(meta, u"Shades")->Default(), 1);
  EXPECT_EQ(GetPropInfo(meta, u"Big")->Default(), TPropInfo::NoDefault);
  EXPECT_FALSE(GetPropInfo(meta, u"Caption")->IsStored(&s));
  EXPECT_FALSE(GetPropInfo(meta, u"Count")->IsStored(&s));
  s.FCount = 2;
  EXPECT_TRUE(GetPropInfo(meta, u"Count")->IsStored(&s));
  EXPECT_TRUE(GetPropInfo(meta, u"Big")->IsStored(&s));
  EXPECT_FALSE(GetPropInfo(meta, u"Slot1")->Writable());
  EXPECT_TRUE(GetPropInfo(meta, u"Big")->Writable());
}

TEST(TypInfo, ValuesThroughTheTable) {
  TSwatch s, other;
  SetEnumProp(&s, u"Shade", u"SHDARK");
  EXPECT_EQ(s.FShade, shDark);
  EXPECT_EQ(GetEnumProp(&s, u"Shade"), u"shDark");
  SetSetProp(&s, u"Shades", u"[shLight, shDark]");
  EXPECT_EQ(s.FShades, (TShades{shLight, shDark}));
  EXPECT_EQ(GetSetProp(&s, u"Shades"), u"[shLight,shDark]");
  EXPECT_EQ(GetSetProp(&s, u"Shades", false), u"shLight,shDark");
  SetSetProp(&s, u"Shades", u"[]");
  EXPECT_TRUE(s.FShades.IsEmpty());
  SetInt64Prop(&s, u"Big", INT64_MIN + 1);
  EXPECT_EQ(GetInt64Prop(&s, u"Big"), INT64_MIN + 1);
  SetOrdProp(&s, FindPropInfo(&s, u"Mark"), u'#');
  EXPECT_EQ(s.FMark, u'#');
  SetFloatProp(&s, u"Price", 12.3456);
  EXPECT_EQ(s.FPrice, Currency::FromRaw(123456));
  SetStrProp(&s, u"Code", u"\u00e9t\u00e9");
  EXPECT_EQ(s.FCode, "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(GetStrProp(&s, u"Code"), u"\u00e9t\u00e9");
  SetVariantProp(&s, u"Value", Variant(7));
  EXPECT_EQ(GetVariantProp(&s, u"Value").AsInteger(), 7);
  SetObjectProp(&s, u"Next", &other);
  EXPECT_EQ(GetObjectProp(&s, u"Next"), &other);
  s.FSlots[1] = 9;
  EXPECT_EQ(GetOrdProp(&s, FindPropInfo(&s, u"Slot1")), 9);
}

TEST(TypInfo, Errors) {
  TSwatch s;
  TObject notASwatch;
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { GetStrProp(&s, u"Colour"); }, "Property Colour does not exist"},
      {[&] { SetEnumProp(&s, u"Shade", u"shPale"); }, "Invalid property element: shPale"},
      {[&] { SetSetProp(&s, u"Shades", u"[shLight,shPale]"); }, "Invalid property element: shPale"},
      {[&] { GetStrProp(&s, u"Count"); }, "Invalid property value"},
      {[&] { SetOrdProp(&s, FindPropInfo(&s, u"Slot1"), 1); }, "Property is read-only"},
      {[&] { SetObjectProp(&s, u"Next", &notASwatch); }, "Invalid class typecast: TObject is not TSwatch"},
  };
  for (const auto& [action, message] : cases) EXPECT_EQ(MessageOf(action), message);
}

TEST(TypInfo, EnumerationAndSetNames) {
  const TTypeInfo& shade = TypeInfo<TShade>();
  EXPECT_EQ(shade.MaxValue(), 2);
  EXPECT_EQ(GetEnumName(shade, 1), u"shMedium");
  EXPECT_EQ(GetEnumName(shade, 3), u"");
  EXPECT_EQ(GetEnumValue(shade, u"ShLight"), 0);
  EXPECT_EQ(GetEnumValue(shade, u"sh"), -1);
  EXPECT_EQ(GetEnumName(TypeInfo<bool>(), 1), u"True");
  const TTypeInfo& shades = TypeInfo<TShades>();
  EXPECT_EQ(SetToString(shades, 0), u"[]");
  EXPECT_EQ(StringToSet(shades, u" shDark , shMedium "), 6u);
}

TEST(TypInfo, EventsBindPublishedMethodsByName) {
  TSwatch s, root;
  const TPropInfo* onClick = &FindPropInfo(&s, u"OnClick");
  const TMethodInfo* clicked = FindPublishedMethod(root.ClassType(), u"CLICKED");
  ASSERT_NE(clicked, nullptr);
  EXPECT_EQ(FindPublishedMethod(root.ClassType(), u"Unknown"), nullptr);
  EXPECT_EQ(GetMethodName(&s, *onClick, &root), u"");
  onClick->Access().SetMethod(&s, &root, clicked);
  EXPECT_EQ(s.FOnClick, TNotifyEvent::Bind(&root, &TSwatch::Clicked));
  EXPECT_EQ(GetMethodName(&s, *onClick, &root), u"Clicked");
  EXPECT_EQ(GetMethodName(&s, *onClick, &s), u"");  // bound to another object
  // A method of another signature is refused.
  const TMethodInfo* scaled = FindPublishedMethod(root.ClassType(), u"Scaled");
  EXPECT_EQ(MessageOf([&] { onClick->Access().SetMethod(&s, &root, scaled); }), "Invalid property value");
  onClick->Access().SetMethod(&s, &root, nullptr);
  EXPECT_FALSE(s.FOnClick.Assigned());
}
