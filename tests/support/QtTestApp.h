// The Qt application of the user-interface tests, made once before the first test (on the
// offscreen platform unless QT_QPA_PLATFORM names another), and a way to act on a modal window
// while its exec() runs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>

class TQtTestEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "fenwa-ui-tests";
    static char* argv[] = {name, nullptr};
    FApplication = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Fenwa UI tests"));
  }
  void TearDown() override { FApplication.reset(); }

private:
  std::unique_ptr<QApplication> FApplication;
};

inline ::testing::Environment* const QtTestEnvironment = ::testing::AddGlobalTestEnvironment(new TQtTestEnvironment);

// Runs `action` on the next modal window that opens (polled from the event loop for at most
// `timeoutMs`); the action must end the window (accept, reject, a click). A window that never
// shows fails the test.
inline void WhenModalShows(std::function<void(QWidget*)> action, int timeoutMs = 10000) {
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [action = std::move(action), clock, poll, timeoutMs]() mutable {
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
      auto run = std::move(action);
      *poll = nullptr;  // breaks the cycle; the timer below holds the last copy
      run(modal);
      return;
    }
    if (clock->elapsed() > timeoutMs) {
      ADD_FAILURE() << "no modal window showed";
      *poll = nullptr;
      return;
    }
    QTimer::singleShot(5, [poll] {
      if (*poll) (*poll)();
    });
  };
  QTimer::singleShot(0, [poll] {
    if (*poll) (*poll)();
  });
}
