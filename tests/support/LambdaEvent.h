// An event handler made of a lambda for tests: the object holds the function, and its Delegate
// is an event of the matching type bound to it. The object must outlive every call.
#pragma once

#include <functional>
#include <utility>

#include "PlDelegate.h"

template <class Sig> class TLambdaEvent;

template <class R, class... Args> class TLambdaEvent<R(Args...)> {
public:
  explicit TLambdaEvent(std::function<R(Args...)> function) : FFunction(std::move(function)) {}
  TLambdaEvent(const TLambdaEvent&) = delete;
  TLambdaEvent& operator=(const TLambdaEvent&) = delete;

  R Call(Args... args) { return FFunction(static_cast<Args>(args)...); }
  TDelegate<R(Args...)> Delegate() { return TDelegate<R(Args...)>::Bind(this, &TLambdaEvent::Call); }

private:
  std::function<R(Args...)> FFunction;
};
