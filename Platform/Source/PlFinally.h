// The framework's try/finally: `auto done = Finally([&] { list.EndUpdate(); });` runs the action
// when the scope ends, normally or by an exception. An exception raised by the action itself
// propagates on a normal exit; while another exception unwinds, the action's own is dropped so
// that the first one reaches the caller. An action declared noexcept has nothing to propagate or
// drop: it runs without the two counts of unwinding exceptions. TryFinally(body, action) is the
// same for a hot path whose action may raise: it counts nothing either.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

template <class F> class TFinally {
  static constexpr bool Quiet = std::is_nothrow_invocable_v<F&>;

public:
  explicit TFinally(F action) : FAction(std::move(action)), FUnwinding(Quiet ? 0 : std::uncaught_exceptions()) {}
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;
  ~TFinally() noexcept(Quiet) {
    if constexpr (Quiet) {
      FAction();
    } else if (std::uncaught_exceptions() == FUnwinding) {
      FAction();
    } else {
      try {
        FAction();
      } catch (...) {
      }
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
