// Run-time type information: published properties and methods, enumeration and set names.
//
// A class publishes its settings in one place. In the class body:
//
//   class TMyComponent : public TComponent {
//     PL_CLASS(TMyComponent, TComponent)
//     PL_PUBLISHED(TMyComponent)
//     ...
//   };
//
// and in its source file one declaration per property, getter first, then the setter (a
// member function, a data member, any callable taking the object and the value, or nullptr for
// a read-only property), then the default and the stored rule:
//
//   void TMyComponent::DeclarePublished(TPublishedOf<TMyComponent>& p) {
//     p.Prop(u"Active", &TMyComponent::GetActive, &TMyComponent::SetActive).Default(false);
//     p.Prop(u"Mode", &TMyComponent::FMode, &TMyComponent::SetMode).Default(mdNormal);
//     p.Prop(u"SQL", &TMyComponent::GetSQL, &TMyComponent::SetSQL);
//     p.Prop(u"Connected", &TMyComponent::GetConnected, &TMyComponent::SetConnected)
//         .Default(false).Stored(&TMyComponent::IsConnectedStored);
//     p.Prop(u"InsertSQL", [](TMyComponent* c) { return c->GetUpdateSQL(stInsert); },
//            [](TMyComponent* c, TStrings* v) { c->SetUpdateSQL(stInsert, v); });
//     p.Method(u"ConnectionAfterConnect", &TMyComponent::ConnectionAfterConnect);
//   }
//
// The kind of a property follows from its value type: bool and enumerations (tkEnumeration),
// TSet (tkSet), integers of up to 32 bits (tkInteger), 64-bit integers (tkInt64), Char
// (tkWChar), float, double, Extended and Currency (tkFloat), String (tkUString), AnsiString
// (tkLString), Variant (tkVariant), pointers to TObject descendants (tkClass: a component
// reference for TComponent descendants, a collection for TCollection descendants, otherwise an
// object whose own properties are streamed with it) and TDelegate events (tkMethod).
// An enumeration names its values beside its declaration with PL_ENUM_INFO.
//
// The properties of a class are those of its parent followed by its own; a class that declares
// a property of the same name replaces the inherited one in its place (to change its default or
// stored rule). Names are found ignoring ASCII case.
//
// Defaults and stored rules are those of the framework: an ordinal, set or Int64 property is
// written unless it equals its Default; one without Default is always written. A string is
// written unless empty, a floating-point value unless 0, a variant unless unassigned, an event
// unless unassigned, a component reference unless nil. Stored(false) or a stored function that
// returns false keeps a property out of form files whatever its value.
//
// A class whose list must read in another order than its ancestors' names it with
// p.Order({...}): the named properties (inherited or its own) follow the others in that order
// (a second call continues the order).
// p.Hide({...}) takes inherited properties a class does not publish out of its list.
#pragma once

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

#include "PlCurrency.h"
#include "PlDelegate.h"
#include "PlExceptions.h"
#include "PlExtended.h"
#include "PlSets.h"
#include "PlVariant.h"

enum TTypeKind : Byte {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray,
  tkUString
};

// Widths of floating-point properties.
enum TFloatType : Byte { fltSingle, fltDouble, fltExtended, fltComp, fltCurr };

PL_EXCEPTION(EPropertyError, Exception)
PL_EXCEPTION(EPropertyConvertError, Exception)

// Texts of the property errors (%s is the property or the element).
inline constexpr const char16_t* SUnknownProperty = u"Property %s does not exist";
inline constexpr const char16_t* SInvalidPropertyElement = u"Invalid property element: %s";
inline constexpr const char16_t* SInvalidPropertyValue = u"Invalid property value";
inline constexpr const char16_t* SReadOnlyProperty = u"Property is read-only";

// The type of a property: its kind and, per kind, its value names (enumerations), element type
// (sets), class (tkClass) or width (tkFloat).
class TTypeInfo {
public:
  TTypeInfo(TTypeKind kind, const char16_t* name) : FKind(kind), FName(name) {}
  TTypeInfo(const TTypeInfo&) = delete;
  TTypeInfo& operator=(const TTypeInfo&) = delete;

  // An enumeration whose value names are `names` separated by commas and blanks, as the
  // preprocessor writes an enumerator list.
  static TTypeInfo* Enumeration(const char16_t* name, const char16_t* names);

  TTypeKind Kind() const { return FKind; }
  const char16_t* Name() const { return FName; }
  // Enumerations: the names by ordinal.
  const std::vector<String>& Names() const { return FNames; }
  Integer MaxValue() const { return static_cast<Integer>(FNames.size()) - 1; }
  // Sets: the enumeration of the elements.
  const TTypeInfo* CompType() const { return FCompType; }
  // tkClass: the class of the values.
  const TMetaClass* ClassType() const { return FClassType; }
  TFloatType FloatType() const { return FFloatType; }

  void SetCompType(const TTypeInfo* compType) { FCompType = compType; }
  void SetClassType(const TMetaClass* classType) { FClassType = classType; }
  void SetFloatType(TFloatType floatType) { FFloatType = floatType; }

private:
  TTypeKind FKind;
  const char16_t* FName;
  std::vector<String> FNames;
  const TTypeInfo* FCompType = nullptr;
  const TMetaClass* FClassType = nullptr;
  TFloatType FFloatType = fltDouble;
};

using PTypeInfo = const TTypeInfo*;

// The name of an enumeration value ("" outside its range) and the value of a name (-1 when
// none has it; ASCII case ignored).
String GetEnumName(const TTypeInfo& typeInfo, Integer value);
Integer GetEnumValue(const TTypeInfo& typeInfo, const String& name);
// Set text: element names separated by ",", in brackets when `brackets` ("[a,b]"). The bits
// are the ordinals of the elements.
String SetToString(const TTypeInfo& setType, UInt64 bits, bool brackets = true);
// Reads "[a,b]", "a, b" or "[]"; raises EPropertyConvertError SInvalidPropertyElement for a
// name that is no element.
UInt64 StringToSet(const TTypeInfo& setType, const String& text);

namespace pl_detail {

template <class T> struct IsSet : std::false_type {};
template <class E, E Max> struct IsSet<TSet<E, Max>> : std::true_type {
  using Element = E;
  static constexpr std::size_t Count = static_cast<std::size_t>(Max) + 1;
};
template <class T> struct IsDelegate : std::false_type {};
template <class Sig> struct IsDelegate<TDelegate<Sig>> : std::true_type {};

// Whether the enumerators are listed with their ordinals 0, 1, 2, ...
template <class E, std::size_t N> constexpr bool InDeclarationOrder(const E (&values)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (static_cast<std::size_t>(values[i]) != i) return false;
  return true;
}

}  // namespace pl_detail

// Names the values of an enumeration for properties, form files and property text; the values
// must be listed in declaration order. Place it after the enumeration, in the same header.
#define PL_ENUM_INFO(E, ...)                                                                 \
  inline const TTypeInfo& PlTypeInfoOf(E*) {                                                 \
    static constexpr E values[] = {__VA_ARGS__};                                             \
    static_assert(::pl_detail::InDeclarationOrder(values), "values of " #E " out of order"); \
    static const TTypeInfo* info = TTypeInfo::Enumeration(u"" #E, u"" #__VA_ARGS__);         \
    return *info;                                                                            \
  }

const TTypeInfo& PlTypeInfoOf(bool*);

// The type information of a property value type.
template <class T> const TTypeInfo& TypeInfo();

// A published method: its name and how to bind it as an event of a given delegate type.
class TMethodInfo {
public:
  using TBinder = bool (*)(const TMethodInfo& info, TObject* data, const std::type_info& type, void* delegate);
  TMethodInfo(String name, TBinder binder) : FName(std::move(name)), FBinder(binder) {}

  const String& Name() const { return FName; }
  // Binds the method of `data` into `*delegate`, a TDelegate of the given type; false when the
  // method has another signature.
  bool Bind(TObject* data, const std::type_info& type, void* delegate) const {
    return FBinder(*this, data, type, delegate);
  }
  // The member pointer's bytes, for the binder.
  alignas(void (TMethodInfo::*)()) unsigned char Member[sizeof(void (TMethodInfo::*)())] = {};

private:
  String FName;
  TBinder FBinder;
};

// Reads and writes one property of an object; the value travels in the form of its kind.
class TPropAccessor {
public:
  virtual ~TPropAccessor() = default;
  // Ordinals (enumerations, sets as bits, characters, integers) and Int64.
  virtual Int64 GetOrd(TObject* instance) const;
  virtual void SetOrd(TObject* instance, Int64 value) const;
  virtual Extended GetFloat(TObject* instance) const;
  virtual void SetFloat(TObject* instance, Extended value) const;
  virtual String GetStr(TObject* instance) const;
  virtual void SetStr(TObject* instance, const String& value) const;
  virtual TObject* GetObject(TObject* instance) const;
  virtual void SetObject(TObject* instance, TObject* value) const;
  virtual Variant GetVariant(TObject* instance) const;
  virtual void SetVariant(TObject* instance, const Variant& value) const;
  // Events: whether one is assigned, whether it is `method` of `data`, and assigning one
  // (nullptr clears; raises EPropertyError SInvalidPropertyValue for another signature).
  virtual bool MethodAssigned(TObject* instance) const;
  virtual bool MethodIs(TObject* instance, TObject* data, const TMethodInfo& method) const;
  virtual void SetMethod(TObject* instance, TObject* data, const TMethodInfo* method) const;
  virtual bool Writable() const = 0;

protected:
  [[noreturn]] static void KindMismatch();
};

// One published property.
class TPropInfo {
public:
  static constexpr Int64 NoDefault = INT64_MIN;

  TPropInfo(String name, const TTypeInfo& type, std::shared_ptr<const TPropAccessor> access)
      : FName(std::move(name)), FType(&type), FAccess(std::move(access)) {}

  const String& Name() const { return FName; }
  const TTypeInfo& PropType() const { return *FType; }
  TTypeKind Kind() const { return FType->Kind(); }
  const TPropAccessor& Access() const { return *FAccess; }
  bool Writable() const { return FAccess->Writable(); }
  // The declared default of an ordinal, set or Int64 property, or NoDefault.
  Int64 Default() const { return FDefault; }
  // The stored rule: false for Stored(false) or when the stored function says so.
  bool IsStored(TObject* instance) const { return FStored ? FStored(instance) : FStoredConst; }

  void SetDefault(Int64 value) { FDefault = value; }
  void SetStored(bool value) {
    FStored = nullptr;
    FStoredConst = value;
  }
  void SetStored(std::function<bool(TObject*)> rule) { FStored = std::move(rule); }

private:
  String FName;
  const TTypeInfo* FType;
  std::shared_ptr<const TPropAccessor> FAccess;
  Int64 FDefault = NoDefault;
  bool FStoredConst = true;
  std::function<bool(TObject*)> FStored;
};

namespace pl_detail {

template <class T> Int64 ToOrd(const T& value) {
  if constexpr (IsSet<T>::value) {
    UInt64 bits = 0;
    for (std::size_t i = 0; i < IsSet<T>::Count; ++i)
      if (value.Contains(static_cast<typename IsSet<T>::Element>(i))) bits |= UInt64(1) << i;
    return static_cast<Int64>(bits);
  } else {
    return static_cast<Int64>(value);
  }
}

template <class T> T FromOrd(Int64 value) {
  if constexpr (IsSet<T>::value) {
    T set;
    for (std::size_t i = 0; i < IsSet<T>::Count; ++i)
      if (static_cast<UInt64>(value) & (UInt64(1) << i)) set.Include(static_cast<typename IsSet<T>::Element>(i));
    return set;
  } else if constexpr (std::is_same_v<T, bool>) {
    return value != 0;
  } else {
    return static_cast<T>(value);
  }
}

template <class T> constexpr TTypeKind KindOf() {
  if constexpr (std::is_same_v<T, bool> || std::is_enum_v<T>) return tkEnumeration;
  else if constexpr (IsSet<T>::value) return tkSet;
  else if constexpr (std::is_same_v<T, Char>) return tkWChar;
  else if constexpr (std::is_same_v<T, AnsiChar>) return tkChar;
  else if constexpr (std::is_integral_v<T>) return sizeof(T) <= 4 ? tkInteger : tkInt64;
  else if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, Currency>) return tkFloat;
  else if constexpr (std::is_same_v<T, String>) return tkUString;
  else if constexpr (std::is_same_v<T, AnsiString>) return tkLString;
  else if constexpr (std::is_same_v<T, Variant>) return tkVariant;
  else if constexpr (IsDelegate<T>::value) return tkMethod;
  else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<TObject, std::remove_pointer_t<T>>) return tkClass;
  else return tkUnknown;
}

template <class T> constexpr bool IsOrdinalKind() {
  constexpr TTypeKind k = KindOf<T>();
  return k == tkEnumeration || k == tkSet || k == tkWChar || k == tkChar || k == tkInteger || k == tkInt64;
}

template <class C, class T, class G, class S> class TPropAccess final : public TPropAccessor {
public:
  TPropAccess(G getter, S setter) : FGet(std::move(getter)), FSet(std::move(setter)) {}

  bool Writable() const override { return !std::is_same_v<S, std::nullptr_t>; }

  Int64 GetOrd(TObject* o) const override {
    if constexpr (IsOrdinalKind<T>()) return ToOrd(Get(o));
    else KindMismatch();
  }
  void SetOrd(TObject* o, Int64 v) const override {
    if constexpr (IsOrdinalKind<T>()) Set(o, FromOrd<T>(v));
    else KindMismatch();
  }
  Extended GetFloat(TObject* o) const override {
    if constexpr (std::is_same_v<T, Currency>) return Get(o).ToExtended();
    else if constexpr (std::is_floating_point_v<T>) return static_cast<Extended>(Get(o));
    else KindMismatch();
  }
  void SetFloat(TObject* o, Extended v) const override {
    if constexpr (std::is_same_v<T, Currency>) Set(o, Currency(static_cast<long double>(v)));
    else if constexpr (std::is_floating_point_v<T>) Set(o, static_cast<T>(v));
    else KindMismatch();
  }
  String GetStr(TObject* o) const override {
    if constexpr (std::is_same_v<T, String>) return Get(o);
    else if constexpr (std::is_same_v<T, AnsiString>) return String(std::string_view(Get(o)));
    else KindMismatch();
  }
  void SetStr(TObject* o, const String& v) const override {
    if constexpr (std::is_same_v<T, String>) Set(o, v);
    else if constexpr (std::is_same_v<T, AnsiString>) Set(o, AnsiString(v.ToUtf8()));
    else KindMismatch();
  }
  TObject* GetObject(TObject* o) const override {
    if constexpr (KindOf<T>() == tkClass) return Get(o);
    else KindMismatch();
  }
  void SetObject(TObject* o, TObject* v) const override {
    if constexpr (KindOf<T>() == tkClass) Set(o, As<std::remove_pointer_t<T>>(v));
    else KindMismatch();
  }
  Variant GetVariant(TObject* o) const override {
    if constexpr (std::is_same_v<T, Variant>) return Get(o);
    else KindMismatch();
  }
  void SetVariant(TObject* o, const Variant& v) const override {
    if constexpr (std::is_same_v<T, Variant>) Set(o, v);
    else KindMismatch();
  }
  bool MethodAssigned(TObject* o) const override {
    if constexpr (IsDelegate<T>::value) return Get(o).Assigned();
    else KindMismatch();
  }
  bool MethodIs(TObject* o, TObject* data, const TMethodInfo& method) const override {
    if constexpr (IsDelegate<T>::value) {
      T bound;
      return method.Bind(data, typeid(T), &bound) && bound == Get(o);
    } else {
      KindMismatch();
    }
  }
  void SetMethod(TObject* o, TObject* data, const TMethodInfo* method) const override {
    if constexpr (IsDelegate<T>::value) {
      T bound;
      if (method && !method->Bind(data, typeid(T), &bound)) throw EPropertyError(SInvalidPropertyValue);
      Set(o, bound);
    } else {
      KindMismatch();
    }
  }

private:
  T Get(TObject* o) const { return std::invoke(FGet, static_cast<C*>(o)); }
  void Set(TObject* o, T v) const {
    if constexpr (std::is_same_v<S, std::nullptr_t>) {
      throw EPropertyError(SReadOnlyProperty);
    } else if constexpr (std::is_member_object_pointer_v<S>) {
      static_cast<C*>(o)->*FSet = std::move(v);
    } else {
      std::invoke(FSet, static_cast<C*>(o), std::move(v));
    }
  }

  G FGet;
  S FSet;
};

template <class C, class R, class B, class... A>
bool BindMember(TObject* data, const std::type_info& type, void* out, R (B::*member)(A...)) {
  using D = TDelegate<R(A...)>;
  if (type != typeid(D)) return false;
  *static_cast<D*>(out) = D::Bind(static_cast<C*>(data), member);
  return true;
}

}  // namespace pl_detail

template <class T> const TTypeInfo& TypeInfo() {
  constexpr TTypeKind kind = pl_detail::KindOf<T>();
  static_assert(kind != tkUnknown, "no published property can have this type");
  if constexpr (kind == tkEnumeration) {
    return PlTypeInfoOf(static_cast<T*>(nullptr));
  } else if constexpr (kind == tkSet) {
    static const TTypeInfo* info = [] {
      auto* r = new TTypeInfo(tkSet, u"set");
      r->SetCompType(&TypeInfo<typename pl_detail::IsSet<T>::Element>());
      return r;
    }();
    return *info;
  } else if constexpr (kind == tkClass) {
    static const TTypeInfo* info = [] {
      auto* r = new TTypeInfo(tkClass, std::remove_pointer_t<T>::ClassInfo().RawName());
      r->SetClassType(&std::remove_pointer_t<T>::ClassInfo());
      return r;
    }();
    return *info;
  } else if constexpr (kind == tkFloat) {
    static const TTypeInfo* info = [] {
      auto* r = new TTypeInfo(tkFloat, u"float");
      r->SetFloatType(std::is_same_v<T, Currency> ? fltCurr
                      : std::is_same_v<T, Single> ? fltSingle
                      : std::is_same_v<T, Double> ? fltDouble
                                                  : fltExtended);
      return r;
    }();
    return *info;
  } else {
    static const TTypeInfo info(kind, u"");
    return info;
  }
}

// What a class's DeclarePublished fills in: its own properties and methods.
class TPublished {
public:
  std::vector<TPropInfo> Props;
  std::vector<TMethodInfo> Methods;
  std::vector<String> HiddenNames;
  std::vector<String> OrderNames;
};

// The declaration of one property, to give it a default and a stored rule.
template <class C, class T> class TPropDecl {
public:
  explicit TPropDecl(TPropInfo& info) : FInfo(info) {}
  // Ordinal, set and Int64 properties only.
  TPropDecl& Default(const T& value) {
    static_assert(pl_detail::IsOrdinalKind<T>(), "only ordinal, set and Int64 properties have defaults");
    FInfo.SetDefault(pl_detail::ToOrd(value));
    return *this;
  }
  // A constant, or a member function (or callable) of C that decides per object.
  TPropDecl& Stored(bool value) {
    FInfo.SetStored(value);
    return *this;
  }
  template <class F> TPropDecl& Stored(F rule) {
    FInfo.SetStored([rule](TObject* o) -> bool { return std::invoke(rule, static_cast<C*>(o)); });
    return *this;
  }

private:
  TPropInfo& FInfo;
};

template <class C> class TPublishedOf : public TPublished {
public:
  // Declares a property; see the unit comment for the forms of getter and setter.
  template <class G, class S> auto Prop(const String& name, G getter, S setter) {
    using T = std::remove_cvref_t<std::invoke_result_t<G, C*>>;
    auto access = std::make_shared<pl_detail::TPropAccess<C, T, G, S>>(std::move(getter), std::move(setter));
    Props.emplace_back(name, TypeInfo<T>(), std::move(access));
    return TPropDecl<C, T>(Props.back());
  }
  // A published method, found by name when an event is read and named when it is written.
  template <class M> void Method(const String& name, M member) {
    static_assert(std::is_member_function_pointer_v<M>);
    TMethodInfo info(name, [](const TMethodInfo& i, TObject* data, const std::type_info& type, void* out) {
      M m;
      std::memcpy(&m, i.Member, sizeof(M));
      return pl_detail::BindMember<C>(data, type, out, m);
    });
    static_assert(sizeof(M) <= sizeof(info.Member));
    std::memcpy(info.Member, &member, sizeof(M));
    Methods.push_back(std::move(info));
  }
  // Inherited properties this class does not publish.
  void Hide(std::initializer_list<const char16_t*> names) { HiddenNames.insert(HiddenNames.end(), names.begin(), names.end()); }
  // The order of these properties, after those not named; another call continues it.
  void Order(std::initializer_list<const char16_t*> names) { OrderNames.insert(OrderNames.end(), names.begin(), names.end()); }
};

// Declares the published properties and methods of class T (see the unit comment).
#define PL_PUBLISHED(T)                                                           \
public:                                                                           \
  using TPublishedClass = T;                                                      \
  static void DeclarePublished(TPublishedOf<T>& p);                              \
  static void PublishedThunk(TPublished& p) {                                     \
    DeclarePublished(static_cast<TPublishedOf<T>&>(p));                           \
  }                                                                               \
                                                                                  \
private:

// The published properties of a class, its ancestors' first.
const std::vector<const TPropInfo*>& GetPropList(const TMetaClass& meta);
// nullptr when the class publishes no property of that name.
const TPropInfo* GetPropInfo(const TMetaClass& meta, const String& name);
inline const TPropInfo* GetPropInfo(const TObject* instance, const String& name) {
  return GetPropInfo(instance->ClassType(), name);
}
// The published method of that name along the class chain, or nullptr.
const TMethodInfo* FindPublishedMethod(const TMetaClass& meta, const String& name);
// The name of the published method of `data` that the event property holds; "" when none.
String GetMethodName(TObject* instance, const TPropInfo& prop, TObject* data);

// The framework's property access by name; an unknown name raises EPropertyError
// SUnknownProperty, a value of another kind EPropertyError SInvalidPropertyValue.
const TPropInfo& FindPropInfo(const TObject* instance, const String& name);
Int64 GetOrdProp(TObject* instance, const TPropInfo& prop);
void SetOrdProp(TObject* instance, const TPropInfo& prop, Int64 value);
// Enumeration properties by value name; SetEnumProp raises EPropertyConvertError
// SInvalidPropertyElement for a name the enumeration lacks.
String GetEnumProp(TObject* instance, const String& name);
void SetEnumProp(TObject* instance, const String& name, const String& value);
// Set properties as "[a,b]" (brackets optional when reading).
String GetSetProp(TObject* instance, const String& name, bool brackets = true);
void SetSetProp(TObject* instance, const String& name, const String& value);
String GetStrProp(TObject* instance, const String& name);
void SetStrProp(TObject* instance, const String& name, const String& value);
Extended GetFloatProp(TObject* instance, const String& name);
void SetFloatProp(TObject* instance, const String& name, Extended value);
Int64 GetInt64Prop(TObject* instance, const String& name);
void SetInt64Prop(TObject* instance, const String& name, Int64 value);
TObject* GetObjectProp(TObject* instance, const String& name);
void SetObjectProp(TObject* instance, const String& name, TObject* value);
Variant GetVariantProp(TObject* instance, const String& name);
void SetVariantProp(TObject* instance, const String& name, const Variant& value);
