// The framework's try/finally: `auto done = Finally([&] { list.EndUpdate(); });` runs the action
// when the scope ends, normally or by an exception. An exception raised by the action itself
// propagates on a normal exit; while another exception unwinds, the action's own is dropped so
// that the first one reaches the caller. TryFinally(body, action) does the same for a hot path
// whose action may raise, without the two counts of unwinding exceptions a Finally takes there
// (where its action is inlined and cannot raise, the compiler drops them).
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

// Runs `body`, then `action` as a Finally made before the body would: a raised body is caught,
// the action runs with its own error dropped, and the body's error is raised again.
template <class B, class F> void TryFinally(B&& body, F&& action) {
  try {
    body();
  } catch (...) {
    try {
      action();
    } catch (...) {
    }
    throw;
  }
  action();
}
