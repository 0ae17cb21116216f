// The root class, class references and virtual constructors.
//
// Every class that takes part in the class mechanism puts PL_CLASS(TName, TBase) at the top of
// its body. That gives it a `TMetaClass` (its name, its parent and a factory) reached as
// `TName::ClassInfo()` statically and `obj->ClassType()` virtually.
//
// A virtual constructor is declared by the root of a hierarchy with PL_CONSTRUCTOR(args...):
// descendants built with that argument list can then be created from a class reference
// `TClassRef<TBase>` whose class is only known at run time. Abstract classes get no factory.
//
// A class that publishes properties adds PL_PUBLISHED(TName) (PlTypInfo.h); its metaclass then
// carries the function that declares them.
#pragma once

#include <type_traits>
#include <typeinfo>

#include "PlString.h"

class TObject;
class TPublished;

class TMetaClass {
public:
  using TFactory = void (*)();
  // Declares the class's own published properties and methods (PlTypInfo.h).
  using TDeclarePublished = void (*)(TPublished&);

  TMetaClass(const char16_t* name, const TMetaClass* parent, TFactory factory,
             TDeclarePublished declarePublished = nullptr)
      : FName(name), FParent(parent), FFactory(factory), FDeclarePublished(declarePublished) {}
  TMetaClass(const TMetaClass&) = delete;
  TMetaClass& operator=(const TMetaClass&) = delete;

  String ClassName() const { return FName; }
  const char16_t* RawName() const { return FName; }
  const TMetaClass* ClassParent() const { return FParent; }
  // Whether this class is `ancestor` or derives from it.
  bool InheritsFrom(const TMetaClass* ancestor) const {
    for (const TMetaClass* c = this; c; c = c->FParent)
      if (c == ancestor) return true;
    return false;
  }
  // Case-insensitive (ASCII) match of this class's own name.
  bool ClassNameIs(const String& name) const;
  // The nearest class of the ancestry (itself included) with that name, or nullptr.
  const TMetaClass* FindAncestor(const String& name) const;
  TFactory Factory() const { return FFactory; }
  // nullptr when the class publishes nothing of its own.
  TDeclarePublished DeclarePublished() const { return FDeclarePublished; }

private:
  const char16_t* FName;
  const TMetaClass* FParent;
  TFactory FFactory;
  TDeclarePublished FDeclarePublished;
};

namespace pl_detail {

template <class T, class Fn> struct FactoryOf;
template <class T, class R, class... A> struct FactoryOf<T, R* (*)(A...)> {
  static constexpr bool Creatable = !std::is_abstract_v<T> && std::is_constructible_v<T, A...>;
  static R* Make(A... args) { return new T(static_cast<A>(args)...); }
};

// The class's factory, or nullptr when the class cannot be built with its hierarchy's
// constructor arguments (abstract, or a class with constructors of its own).
template <class T> constexpr TMetaClass::TFactory FactoryFor() {
  using F = FactoryOf<T, typename T::TCreateFn>;
  if constexpr (F::Creatable) {
    return reinterpret_cast<TMetaClass::TFactory>(&F::Make);
  } else {
    return nullptr;
  }
}

// The class's own declaration of published properties (PL_PUBLISHED), not an inherited one.
template <class T> constexpr TMetaClass::TDeclarePublished PublishedFor() {
  if constexpr (requires { typename T::TPublishedClass; }) {
    if constexpr (std::is_same_v<typename T::TPublishedClass, T>) return &T::PublishedThunk;
  }
  return nullptr;
}

}  // namespace pl_detail

#define PL_CLASS(T, Base)                                                                                \
public:                                                                                                  \
  using inherited = Base;                                                                                \
  static const TMetaClass& ClassInfo() {                                                                 \
    static const TMetaClass meta(u"" #T, &Base::ClassInfo(), ::pl_detail::FactoryFor<T>(),               \
                                 ::pl_detail::PublishedFor<T>());                                        \
    return meta;                                                                                         \
  }                                                                                                      \
  const TMetaClass& ClassType() const override { return ClassInfo(); }                                   \
                                                                                                         \
private:

// Declares the virtual constructor of a hierarchy: the argument list every descendant's
// factory takes. The class using it must be the root of that hierarchy.
#define PL_CONSTRUCTOR(Root, ...) \
public:                           \
  using TCreateFn = Root* (*)(__VA_ARGS__);

class TObject {
public:
  using TCreateFn = TObject* (*)();

  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  static const TMetaClass& ClassInfo();
  virtual const TMetaClass& ClassType() const { return ClassInfo(); }

  String ClassName() const { return ClassType().ClassName(); }
  bool ClassNameIs(const String& name) const { return ClassType().ClassNameIs(name); }
  bool InheritsFrom(const TMetaClass& ancestor) const { return ClassType().InheritsFrom(&ancestor); }
  template <class T> bool Is() const { return InheritsFrom(T::ClassInfo()); }
  // Whether the object is of T itself, not of a descendant: by the language's own type, so a
  // descendant declared without PL_CLASS counts as one too.
  template <class T> bool IsExactly() const { return typeid(*this) == typeid(T); }

  // Deletes the object; safe on nullptr, as the framework's Free.
  void Free() { delete this; }
};

// The framework's "as" cast: nullptr stays nullptr, a wrong class raises EInvalidCast.
[[noreturn]] void RaiseInvalidCast(const TObject* obj, const TMetaClass& target);
template <class T> T* As(TObject* obj) {
  if (obj && !obj->Is<T>()) RaiseInvalidCast(obj, T::ClassInfo());
  return static_cast<T*>(obj);
}

// Frees the object a pointer holds and clears the pointer first.
template <class T> void FreeAndNil(T*& obj) {
  T* tmp = obj;
  obj = nullptr;
  delete tmp;
}

// A class reference: a class known at run time that is `Base` or one of its descendants.
// Create() runs the class's virtual constructor with the arguments its hierarchy declares.
template <class Base> class TClassRef {
public:
  TClassRef() = default;
  TClassRef(std::nullptr_t) {}
  TClassRef(const TMetaClass& meta);  // checked: raises EInvalidCast unless meta descends from Base
  template <class T, class = std::enable_if_t<std::is_base_of_v<Base, T>>>
  static TClassRef Of() {
    TClassRef r;
    r.FMeta = &T::ClassInfo();
    return r;
  }

  const TMetaClass* Meta() const { return FMeta; }
  explicit operator bool() const { return FMeta != nullptr; }
  String ClassName() const { return FMeta->ClassName(); }
  bool InheritsFrom(const TMetaClass& ancestor) const { return FMeta->InheritsFrom(&ancestor); }
  friend bool operator==(const TClassRef& a, const TClassRef& b) { return a.FMeta == b.FMeta; }

  template <class... A> Base* Create(A&&... args) const;

private:
  const TMetaClass* FMeta = nullptr;
};

// Raised through these helpers so that PlObject.h needs no exception header.
[[noreturn]] void RaiseAbstractClass(const TMetaClass& meta);
[[noreturn]] void RaiseClassNotDerived(const TMetaClass& meta, const TMetaClass& base);

template <class Base> TClassRef<Base>::TClassRef(const TMetaClass& meta) : FMeta(&meta) {
  if (!meta.InheritsFrom(&Base::ClassInfo())) RaiseClassNotDerived(meta, Base::ClassInfo());
}

template <class Base> template <class... A> Base* TClassRef<Base>::Create(A&&... args) const {
  using Fn = typename Base::TCreateFn;
  if (!FMeta->Factory()) RaiseAbstractClass(*FMeta);
  auto fn = reinterpret_cast<Fn>(FMeta->Factory());
  return static_cast<Base*>(fn(std::forward<A>(args)...));
}

// The registry of classes by name, used where a class is named in stored text.
void RegisterClass(const TMetaClass& meta);
void UnRegisterClass(const TMetaClass& meta);
const TMetaClass* GetClass(const String& name);   // nullptr when not registered
const TMetaClass& FindClass(const String& name);  // raises EClassNotFound
