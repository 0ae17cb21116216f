// Reference-counted interfaces, as the framework's IInterface and TInterfacedObject.
//
// An interface is an abstract class that derives virtually from `IInterface`; a class that
// implements interfaces derives from `TInterfacedObject` (which holds the count) and from the
// interfaces. `TIntf<I>` is an interface reference: it adds a reference when it takes an object
// and drops it when it lets go; the last reference frees the object. An object that no
// reference ever held is freed by its owner like any other object (the count starts at 0, as the
// framework's). The count is atomic, so references on several threads may share an object; the
// object's own state is still guarded by the object.
#pragma once

#include <atomic>
#include <utility>

#include "PlObject.h"

class IInterface {
public:
  virtual Integer _AddRef() = 0;
  virtual Integer _Release() = 0;
  virtual ~IInterface() = default;
};

class TInterfacedObject : public TObject, public virtual IInterface {
  PL_CLASS(TInterfacedObject, TObject)
public:
  TInterfacedObject() = default;

  Integer _AddRef() override { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Frees the object when the last reference goes.
  Integer _Release() override {
    const Integer left = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  Integer GetRefCount() const { return FRefCount.load(std::memory_order_acquire); }

private:
  std::atomic<Integer> FRefCount{0};
};

// An interface reference to `I`: nil, or one counted reference of an object.
template <class I> class TIntf {
public:
  TIntf() = default;
  TIntf(std::nullptr_t) {}
  TIntf(I* obj) : FObj(obj) { AddRef(); }
  TIntf(const TIntf& other) : FObj(other.FObj) { AddRef(); }
  TIntf(TIntf&& other) noexcept : FObj(std::exchange(other.FObj, nullptr)) {}
  template <class J> TIntf(const TIntf<J>& other) : FObj(other.Get()) { AddRef(); }
  ~TIntf() { Clear(); }

  TIntf& operator=(TIntf other) noexcept {
    std::swap(FObj, other.FObj);
    return *this;
  }

  I* Get() const { return FObj; }
  I* operator->() const { return FObj; }
  I& operator*() const { return *FObj; }
  explicit operator bool() const { return FObj != nullptr; }
  friend bool operator==(const TIntf& a, const TIntf& b) { return a.FObj == b.FObj; }
  friend bool operator==(const TIntf& a, std::nullptr_t) { return a.FObj == nullptr; }

  // Drops the reference (the object goes when it was the last).
  void Clear() {
    if (I* obj = std::exchange(FObj, nullptr)) static_cast<IInterface*>(obj)->_Release();
  }

private:
  void AddRef() {
    if (FObj) static_cast<IInterface*>(FObj)->_AddRef();
  }

  I* FObj = nullptr;
};
