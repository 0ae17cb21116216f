/*
 * Gives access to published properties and methods by name and converts enumeration and set values
 * to and from text. The property list of a class is built on first request from its parent's list
 * and its own declarations, then cached in a registry. FindPropInfo turns a name into a TPropInfo
 * or raises, and the getters and setters that take a name then work through that property's
 * TPropAccessor. Enumerations and sets pass through the accessor as ordinals, so their text forms
 * are handled here, above it.
 */
#include "PlTypInfo.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "PlFormat.h"
#include "PlStrUtils.h"

namespace {

// The names of a list separated by commas, without the blanks around them.
std::vector<String> SplitNames(const String& text) {
  std::vector<String> names;
  String current;
  for (Char c : text) {
    if (c == u',') {
      names.push_back(Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  // The last name has no comma after it. Blank text gives no names at all, but a comma ends one
  // name and starts another, so "a," gives "a" and an empty name.
  if (!Trim(current).empty() || !names.empty()) names.push_back(Trim(current));
  return names;
}

// Per class: the properties and methods it declares and the full property list.
struct TClassProps {
  TPublished Own;
  // Points into Own.Props of this class and its ancestors, so Own must not change once the list is
  // built.
  std::vector<const TPropInfo*> All;
};

struct TPropRegistry {
  // Recursive because ClassProps calls itself for the parent class while holding it.
  std::recursive_mutex Lock;
  std::map<const TMetaClass*, std::unique_ptr<TClassProps>> ByClass;
};

TPropRegistry& Registry() {
  static TPropRegistry registry;
  return registry;
}

// The returned reference outlives the lock: finished entries are neither replaced nor erased, and
// each sits behind its own pointer.
const TClassProps& ClassProps(const TMetaClass& meta) {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  auto it = r.ByClass.find(&meta);
  if (it != r.ByClass.end()) return *it->second;
  auto props = std::make_unique<TClassProps>();
  if (meta.ClassParent()) props->All = ClassProps(*meta.ClassParent()).All;
  if (auto declare = meta.DeclarePublished()) declare(props->Own);
  for (const TPropInfo& own : props->Own.Props) {
    bool replaced = false;
    for (const TPropInfo*& p : props->All)
      if (SameText(p->Name(), own.Name())) {
        // A redeclared property takes the place of the inherited one: a parent list of Left,
        // Caption and an own Caption give Left and the own Caption, not a third entry.
        p = &own;
        replaced = true;
      }
    if (!replaced) props->All.push_back(&own);
  }
  auto& all = props->All;
  auto named = [&all](const String& name) {
    auto found = std::find_if(all.begin(), all.end(), [&name](const TPropInfo* p) { return SameText(p->Name(), name); });
    // A hidden or reordered name must be in the list at that point. Hiding comes first, so a name
    // cannot be both hidden and reordered, nor reordered twice.
    PL_ASSERT(found != all.end());
    return found;
  };
  // Descendants start from this list, so a property hidden here is hidden for them too until one
  // declares it again.
  for (const String& name : props->Own.HiddenNames) all.erase(named(name));
  std::vector<const TPropInfo*> ordered;
  for (const String& name : props->Own.OrderNames) {
    auto entry = named(name);
    ordered.push_back(*entry);
    // Reordered entries move behind the rest in the order given: A, B, C, D with the order names
    // B, A becomes C, D, B, A.
    all.erase(entry);
  }
  all.insert(all.end(), ordered.begin(), ordered.end());
  return *r.ByClass.emplace(&meta, std::move(props)).first->second;
}

}  // namespace

TTypeInfo* TTypeInfo::Enumeration(const char16_t* name, const char16_t* names) {
  auto* info = new TTypeInfo(tkEnumeration, name);
  info->FNames = SplitNames(names);
  return info;
}

const TTypeInfo& PlTypeInfoOf(bool*) {
  static const TTypeInfo* info = TTypeInfo::Enumeration(u"Boolean", u"False, True");
  return *info;
}

String GetEnumName(const TTypeInfo& typeInfo, Integer value) {
  if (value < 0 || value > typeInfo.MaxValue()) return String();
  return typeInfo.Names()[static_cast<std::size_t>(value)];
}

Integer GetEnumValue(const TTypeInfo& typeInfo, const String& name) {
  const auto& names = typeInfo.Names();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], name)) return static_cast<Integer>(i);
  return -1;
}

String SetToString(const TTypeInfo& setType, UInt64 bits, bool brackets) {
  const TTypeInfo& elements = *setType.CompType();
  String r;
  // The bound of 64 keeps the shift within UInt64, and bits beyond the last element are left out.
  // With the elements Left, Top, Right, bits of 5 give [Left,Right].
  for (Integer i = 0; i <= elements.MaxValue() && i < 64; ++i) {
    if (!(bits & (UInt64(1) << i))) continue;
    if (!r.empty()) r += u',';
    r += GetEnumName(elements, i);
  }
  return brackets ? u"[" + r + u"]" : r;
}

UInt64 StringToSet(const TTypeInfo& setType, const String& text) {
  String body = Trim(text);
  if (!body.empty() && body.front() == u'[') body.erase(0, 1);
  if (!body.empty() && body.back() == u']') body.pop_back();
  UInt64 bits = 0;
  if (Trim(body).empty()) return bits;
  for (const String& name : SplitNames(body)) {
    // With the elements Left, Top, Right, the text [Left, Right] gives 1 | 4 = 5, and a repeated
    // name changes nothing. An empty name between two commas is looked up like the others and
    // raises unless an element matches it.
    const Integer value = GetEnumValue(*setType.CompType(), name);
    if (value < 0 || value >= 64) throw EPropertyConvertError(Format(SInvalidPropertyElement, {name}));
    bits |= UInt64(1) << value;
  }
  return bits;
}

// The defaults below all raise, so an accessor overrides just the operations its kind of property
// supports. They need no return value because this call does not return.
void TPropAccessor::KindMismatch() { throw EPropertyError(SInvalidPropertyValue); }
Int64 TPropAccessor::GetOrd(TObject*) const { KindMismatch(); }
void TPropAccessor::SetOrd(TObject*, Int64) const { KindMismatch(); }
Extended TPropAccessor::GetFloat(TObject*) const { KindMismatch(); }
void TPropAccessor::SetFloat(TObject*, Extended) const { KindMismatch(); }
String TPropAccessor::GetStr(TObject*) const { KindMismatch(); }
void TPropAccessor::SetStr(TObject*, const String&) const { KindMismatch(); }
TObject* TPropAccessor::GetObject(TObject*) const { KindMismatch(); }
void TPropAccessor::SetObject(TObject*, TObject*) const { KindMismatch(); }
Variant TPropAccessor::GetVariant(TObject*) const { KindMismatch(); }
void TPropAccessor::SetVariant(TObject*, const Variant&) const { KindMismatch(); }
bool TPropAccessor::MethodAssigned(TObject*) const { KindMismatch(); }
bool TPropAccessor::MethodIs(TObject*, TObject*, const TMethodInfo&) const { KindMismatch(); }
void TPropAccessor::SetMethod(TObject*, TObject*, const TMethodInfo*) const { KindMismatch(); }

const std::vector<const TPropInfo*>& GetPropList(const TMetaClass& meta) { return ClassProps(meta).All; }

const TPropInfo* GetPropInfo(const TMetaClass& meta, const String& name) {
  for (const TPropInfo* p : GetPropList(meta))
    if (SameText(p->Name(), name)) return p;
  return nullptr;
}

const TMethodInfo* FindPublishedMethod(const TMetaClass& meta, const String& name) {
  // Unlike properties, methods are not merged into one list per class, so the ancestors are
  // walked. The nearest class wins when a name is declared more than once.
  for (const TMetaClass* c = &meta; c; c = c->ClassParent())
    for (const TMethodInfo& m : ClassProps(*c).Own.Methods)
      if (SameText(m.Name(), name)) return &m;
  return nullptr;
}

String GetMethodName(TObject* instance, const TPropInfo& prop, TObject* data) {
  if (!data || !prop.Access().MethodAssigned(instance)) return String();
  // The search covers the class of data, whose methods are the candidates, and not that of
  // instance, which only holds the property.
  for (const TMetaClass* c = &data->ClassType(); c; c = c->ClassParent())
    for (const TMethodInfo& m : ClassProps(*c).Own.Methods)
      if (prop.Access().MethodIs(instance, data, m)) return m.Name();
  return String();
}

const TPropInfo& FindPropInfo(const TObject* instance, const String& name) {
  if (const TPropInfo* p = GetPropInfo(instance, name)) return *p;
  throw EPropertyError(Format(SUnknownProperty, {name}));
}

Int64 GetOrdProp(TObject* instance, const TPropInfo& prop) { return prop.Access().GetOrd(instance); }
void SetOrdProp(TObject* instance, const TPropInfo& prop, Int64 value) { prop.Access().SetOrd(instance, value); }

String GetEnumProp(TObject* instance, const String& name) {
  const TPropInfo& p = FindPropInfo(instance, name);
  return GetEnumName(p.PropType(), static_cast<Integer>(GetOrdProp(instance, p)));
}

void SetEnumProp(TObject* instance, const String& name, const String& value) {
  const TPropInfo& p = FindPropInfo(instance, name);
  const Integer ordinal = GetEnumValue(p.PropType(), value);
  if (ordinal < 0) throw EPropertyConvertError(Format(SInvalidPropertyElement, {value}));
  // Reached only with a known name, so a failed conversion leaves the property unchanged.
  SetOrdProp(instance, p, ordinal);
}

String GetSetProp(TObject* instance, const String& name, bool brackets) {
  const TPropInfo& p = FindPropInfo(instance, name);
  // With element 63 in the set the ordinal is negative as Int64; the cast turns it back into plain
  // bits.
  return SetToString(p.PropType(), static_cast<UInt64>(GetOrdProp(instance, p)), brackets);
}

void SetSetProp(TObject* instance, const String& name, const String& value) {
  const TPropInfo& p = FindPropInfo(instance, name);
  SetOrdProp(instance, p, static_cast<Int64>(StringToSet(p.PropType(), value)));
}

String GetStrProp(TObject* instance, const String& name) { return FindPropInfo(instance, name).Access().GetStr(instance); }
void SetStrProp(TObject* instance, const String& name, const String& value) {
  FindPropInfo(instance, name).Access().SetStr(instance, value);
}
Extended GetFloatProp(TObject* instance, const String& name) {
  return FindPropInfo(instance, name).Access().GetFloat(instance);
}
void SetFloatProp(TObject* instance, const String& name, Extended value) {
  FindPropInfo(instance, name).Access().SetFloat(instance, value);
}
// Shares the ordinal route of the accessor with enumerations and sets, but without any text
// conversion.
Int64 GetInt64Prop(TObject* instance, const String& name) { return FindPropInfo(instance, name).Access().GetOrd(instance); }
void SetInt64Prop(TObject* instance, const String& name, Int64 value) {
  FindPropInfo(instance, name).Access().SetOrd(instance, value);
}
TObject* GetObjectProp(TObject* instance, const String& name) {
  return FindPropInfo(instance, name).Access().GetObject(instance);
}
void SetObjectProp(TObject* instance, const String& name, TObject* value) {
  FindPropInfo(instance, name).Access().SetObject(instance, value);
}
Variant GetVariantProp(TObject* instance, const String& name) {
  return FindPropInfo(instance, name).Access().GetVariant(instance);
}
void SetVariantProp(TObject* instance, const String& name, const Variant& value) {
  FindPropInfo(instance, name).Access().SetVariant(instance, value);
}
