// The connect form and the debug window as real windows of an X server (the CTest entry
// fenwaqt_tests_xvfb runs these under Xvfb with QT_QPA_PLATFORM=xcb; elsewhere they skip): a
// connect with LoginPrompt on opens the form, keys fill it, Enter connects to the local server.
// Screenshots go to the test output folder (connect-form.png, debug-window.png).
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "FbScratchDatabase.h"
#include "FenwaQt.h"
#include "MorConnectForm.h"
#include "MorSQLMonitor.h"
#include "QtTestApp.h"
#include "RegistryFolder.h"

using fenwa::test::FbMode;

namespace {

QString OutputFile(const char* name) {
  QDir().mkpath(QStringLiteral(FENWA_TEST_OUTPUT_DIR));
  return QStringLiteral(FENWA_TEST_OUTPUT_DIR) + QLatin1Char('/') + QLatin1String(name);
}

// The window as the X server shows it.
void Screenshot(QWidget* window, const char* name) {
  QTest::qWait(200);  // the window manager-less server has drawn it by then
  const QPixmap shot = window->screen()->grabWindow(window->winId());
  ASSERT_FALSE(shot.isNull());
  ASSERT_TRUE(shot.save(OutputFile(name))) << OutputFile(name).toStdString();
  std::printf("screenshot: %s\n", OutputFile(name).toUtf8().constData());
}

class XvfbWindow : public fenwa::test::FbDatabaseTest {
protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
      GTEST_SKIP() << "runs under Xvfb (the fenwaqt_tests_xvfb test), not on " << QGuiApplication::platformName().toStdString();
    FbDatabaseTest::SetUp();
  }
  TRegistryFolder Store{true};
};

// Types into the focused control and checks where the focus is.
void Type(QWidget* expected, const QString& text) {
  QWidget* focused = QApplication::focusWidget();
  ASSERT_TRUE(focused == expected || focused->parentWidget() == expected || expected->focusProxy() == focused)
      << "focus on " << (focused ? focused->objectName().toStdString() : "nothing") << ", expected "
      << expected->objectName().toStdString();
  QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(focused, text);
}

void Tab() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }

TEST_P(XvfbWindow, ConnectFormFilledByKeysConnects) {
  const fenwa::test::FbSettings& settings = scratch().settings();
  TMorConnection connection(nullptr);
  connection.SetName(u"Connection1");
  connection.SetLoginPrompt(true);
  connection.GetOptions()->SetCharset(u"UTF8");
  TMorConnectDialog dialog(nullptr);
  dialog.GetPort()->SetVisible(true);
  connection.SetConnectDialog(&dialog);

  WhenModalShows([&](QWidget* window) {
    auto* form = qobject_cast<TMorConnectForm*>(window);
    ASSERT_TRUE(form);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    // Server, Port, Database, User Name, Password: the order of the rows and of the Tab key.
    Type(form->edServer, QString::fromStdString(settings.host));
    Tab();
    Type(form->edPort, QString::fromStdString(settings.port));
    Tab();
    Type(form->edDatabase, QString::fromStdString(scratch().path()));
    Tab();
    Type(form->edUsername, QString::fromStdString(settings.user));
    Tab();
    Type(form->edPassword, QString::fromStdString(settings.password));
    Screenshot(form, "connect-form.png");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // the default button: Connect
  });
  connection.Connect();
  EXPECT_TRUE(connection.GetConnected());
  EXPECT_EQ(connection.GetServer(), String(settings.host));
  EXPECT_EQ(connection.GetDatabase(), String(scratch().path()));
  connection.Disconnect();
  connection.SetConnectDialog(nullptr);
}

TEST_P(XvfbWindow, DebugWindowShowsAStatement) {
  TComponent form1(nullptr);
  form1.SetName(u"Form1");
  auto* query = new TComponent(&form1);
  query->SetName(u"Query1");
  TKyParams params(nullptr, TClassRef<TCollectionItem>::Of<TMorParam>());
  params.CreateParam(ftString, u"NAME", ptInput)->SetAsString(u"RDB$DATABASE");
  WhenModalShows([&](QWidget* window) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Screenshot(window, "debug-window.png");
    window->close();
  });
  ShowDebugFormProc(TKySQLMonitorMeta::Of<TMorSQLMonitor>(), query,
                    u"SELECT RDB$RELATION_NAME\nFROM RDB$RELATIONS\nWHERE RDB$RELATION_NAME = :NAME\n"
                    u"-- statements of a script\nCONNECT 'x.fdb' USER 'SYSDBA' PASSWORD 'masterkey';\n"
                    u"CREATE USER ALICE PASSWORD 'wonderland';",
                    &params, u"Open");
}

INSTANTIATE_TEST_SUITE_P(Modes, XvfbWindow, ::testing::Values(FbMode::Remote), fenwa::test::fbModeName);

}  // namespace
