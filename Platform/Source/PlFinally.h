// The framework's try/finally: `auto done = Finally([&] { list.EndUpdate(); });` runs the action
// when the scope ends, normally or by an exception. An exception raised by the action itself
// propagates on a normal exit; while another exception unwinds, the action's own is dropped so
// that the first one reaches the caller.
#pragma once

#include <exception>
#include <utility>

template <class F> class TFinally {
public:
  explicit TFinally(F action) : FAction(std::move(action)), FUnwinding(std::uncaught_exceptions()) {}
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;
  ~TFinally() noexcept(false) {
    if (std::uncaught_exceptions() == FUnwinding) {
      FAction();
      return;
    }
    try {
      FAction();
    } catch (...) {
    }
  }

private:
  F FAction;
  int FUnwinding;
};

template <class F> [[nodiscard]] TFinally<F> Finally(F action) { return TFinally<F>(std::move(action)); }
