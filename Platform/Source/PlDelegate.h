// Method pointers for events and callbacks.
//
// A `TDelegate<R(Args...)>` is an object plus one of its member functions, like the framework's
// method pointer: it can be empty, is called like a function, and two delegates are equal when
// they name the same member of the same object. A plain function can be bound as well (with no
// object); it compares by its address.
//
//   TNotifyEvent ev = TNotifyEvent::Bind(this, &TForm::ButtonClick);
//   if (ev) ev(sender);
#pragma once

#include <cstring>
#include <type_traits>

class TObject;

template <class Sig> class TDelegate;

template <class R, class... Args> class TDelegate<R(Args...)> {
  // Large enough for a pointer to member of any class without virtual bases.
  using TAnyMember = void (TDelegate::*)();
  using TThunk = R (*)(const TDelegate&, Args...);

public:
  TDelegate() = default;
  TDelegate(std::nullptr_t) {}

  template <class C, class M> static TDelegate Bind(C* obj, M member) {
    static_assert(std::is_member_function_pointer_v<M>);
    static_assert(sizeof(M) <= sizeof(TAnyMember), "member pointer of a class with virtual bases");
    TDelegate d;
    d.FObject = const_cast<void*>(static_cast<const void*>(obj));
    std::memcpy(d.FMember, &member, sizeof(M));
    d.FThunk = [](const TDelegate& self, Args... args) -> R {
      M m;
      std::memcpy(&m, self.FMember, sizeof(M));
      return (static_cast<C*>(self.FObject)->*m)(static_cast<Args>(args)...);
    };
    return d;
  }

  static TDelegate Function(R (*fn)(Args...)) {
    TDelegate d;
    std::memcpy(d.FMember, &fn, sizeof(fn));
    d.FThunk = [](const TDelegate& self, Args... args) -> R {
      R (*f)(Args...);
      std::memcpy(&f, self.FMember, sizeof(f));
      return f(static_cast<Args>(args)...);
    };
    return d;
  }

  bool Assigned() const { return FThunk != nullptr; }
  explicit operator bool() const { return Assigned(); }
  // The bound object (nullptr for a plain function), as the framework's TMethod.Data.
  void* Data() const { return FObject; }

  R operator()(Args... args) const { return FThunk(*this, static_cast<Args>(args)...); }

  friend bool operator==(const TDelegate& a, const TDelegate& b) {
    return a.FThunk == b.FThunk && a.FObject == b.FObject && std::memcmp(a.FMember, b.FMember, sizeof(a.FMember)) == 0;
  }

private:
  void* FObject = nullptr;
  alignas(TAnyMember) unsigned char FMember[sizeof(TAnyMember)] = {};
  TThunk FThunk = nullptr;
};

// The framework's basic event: the sender only.
using TNotifyEvent = TDelegate<void(TObject* Sender)>;
