// The core's Qt hooks: the cursor state machine and its wait timer, the hooks the library fills,
// the connect-form runner and the SQL debug window.
#include <gtest/gtest.h>

#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <thread>

#include "PlFinally.h"
#include "QtTestApp.h"
#include "RegistryFolder.h"
#include "VekQt.h"

namespace {

// Time in milliseconds that the cursor tests move by hand, so interval checks need no real
// waiting. It grows from test to test and is not set back.
Int64 FakeNow = 0;
Int64 FakeClock() { return FakeNow; }

// Each test starts and ends with the default cursor, no nesting and no running wait timer.
class VekQtCursor : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    // Reset puts the fake clock in, so the default tick source can only come back after it.
    Reset();
    VekQt::SetTickCountProc(nullptr);
    ChangeCursor = true;
  }
  // Each code 0 ends a running wait or one non-blocking level, so the loop runs down to nest count
  // 0. A wait does not count as a level, which is why one more code 0 follows at the end.
  static void Reset() {
    while (VekQt::GetNestCount() > 0) VekQt::SetCursor(0);
    VekQt::SetTickCountProc(&FakeClock);
    // A jump of 1000 ms is far beyond the 30 ms wait interval, so the single tick below is enough
    // to end a wait whose timer still runs.
    FakeNow += 1000;
    if (VekQt::WaitTimerActive()) VekQt::WaitTimerTick();
    VekQt::SetCursor(0);
  }
  static int OverrideShape() {
    // Qt returns null when no override cursor is set. Its shape values start at 0, so -1 cannot be
    // mistaken for one.
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : -1;
  }
};

TEST_F(VekQtCursor, CodesAndNesting) {
  // The code goes to SetCursor; screen and nest must be read back after it. With -30, -17, 0, 0
  // the nest count goes 1, 1, 1, 0: the wait sits on top of the operation, the first 0 takes off
  // only the wait and shows -30 again, the second ends the operation.
  struct Step {
    Integer code;
    Integer screen;
    Integer nest;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a wait starts and stops", {{-17, -17, 0}, {0, 0, 0}}},
      {"two non-blocking operations end one by one", {{-30, -30, 1}, {-30, -30, 2}, {0, -30, 1}, {0, 0, 0}}},
      {"a stop during a wait only ends the wait",
       {{-30, -30, 1}, {-17, -17, 1}, {0, -30, 1}, {0, 0, 0}}},
      {"a stop without anything running", {{0, 0, 0}, {0, 0, 0}}},
      {"other codes do nothing", {{5, 0, 0}, {-30, -30, 1}, {-11, -30, 1}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Step& step : c.steps) {
      VekQt::SetCursor(step.code);
      EXPECT_EQ(VekQt::GetScreenCursor(), step.screen) << "after " << step.code;
      EXPECT_EQ(VekQt::GetNestCount(), step.nest) << "after " << step.code;
    }
    Reset();
  }
}

TEST_F(VekQtCursor, QtCursorFollowsTheCode) {
  EXPECT_EQ(OverrideShape(), -1);
  VekQt::SetCursor(-30);
  EXPECT_EQ(OverrideShape(), int(Qt::BusyCursor));
  VekQt::SetCursor(-17);
  EXPECT_EQ(OverrideShape(), int(Qt::WaitCursor));
  VekQt::SetCursor(0);
  EXPECT_EQ(OverrideShape(), int(Qt::BusyCursor));
  VekQt::SetCursor(0);
  EXPECT_EQ(OverrideShape(), -1) << "our override is popped, nothing else";
}

TEST_F(VekQtCursor, SwitchedOffOrOffTheMainThreadNothingChanges) {
  ChangeCursor = false;
  VekQt::SetCursor(-30);
  VekQt::StartWait();
  EXPECT_EQ(VekQt::GetScreenCursor(), 0);
  EXPECT_EQ(VekQt::GetNestCount(), 0);
  EXPECT_FALSE(VekQt::WaitTimerActive());
  // With the switch on again, the calling thread is the one thing left that can hold the calls
  // back. The join lets both calls finish before the state is read.
  ChangeCursor = true;
  std::thread([] {
    VekQt::SetCursor(-30);
    VekQt::StartWait();
  }).join();
  EXPECT_EQ(VekQt::GetScreenCursor(), 0);
  EXPECT_EQ(VekQt::GetNestCount(), 0);
}

// The wait cursor stays while starts keep coming and falls back one interval after the last one.
TEST_F(VekQtCursor, WaitTimerEndsTheWaitAfterTheLastStart) {
  ASSERT_EQ(VekQt::GetWaitInterval(), 30);
  const Int64 t0 = FakeNow;
  VekQt::StartWait();
  EXPECT_TRUE(VekQt::WaitTimerActive());
  FakeNow = t0 + 20;
  VekQt::WaitTimerTick();
  EXPECT_EQ(VekQt::GetScreenCursor(), -17);
  FakeNow = t0 + 25;
  VekQt::StartWait();  // a later start of the same burst
  // Measured from the first start, 55 ms would be over the interval; measured from the start at 25
  // it is exactly 30, and the wait goes on. One ms later it is 31 and the tick ends it.
  FakeNow = t0 + 55;
  VekQt::WaitTimerTick();
  EXPECT_EQ(VekQt::GetScreenCursor(), -17) << "30 ms since the last start is not more than one interval";
  FakeNow = t0 + 56;
  VekQt::WaitTimerTick();
  EXPECT_EQ(VekQt::GetScreenCursor(), 0);
  EXPECT_FALSE(VekQt::WaitTimerActive());

  // A wait that ends inside a non-blocking operation goes back to its cursor.
  VekQt::SetCursor(-30);
  VekQt::StartWait();
  FakeNow += 31;
  VekQt::WaitTimerTick();
  EXPECT_EQ(VekQt::GetScreenCursor(), -30);
  EXPECT_EQ(VekQt::GetNestCount(), 1);
}

TEST_F(VekQtCursor, WaitTimerRunsInTheEventLoop) {
  // Without the fake clock the timer must fire from the event loop that qWait runs; no tick is
  // called by hand. The 5000 ms limit turns a timer that never fires into a failure, not a hang.
  VekQt::SetTickCountProc(nullptr);
  VekQt::StartWait();
  QElapsedTimer clock;
  clock.start();
  while (VekQt::GetScreenCursor() != 0 && clock.elapsed() < 5000) QTest::qWait(5);
  EXPECT_EQ(VekQt::GetScreenCursor(), 0);
  // The stopwatch starts after StartWait and so can show a little less than the 30 ms interval.
  EXPECT_GE(clock.elapsed(), 25);
  EXPECT_FALSE(VekQt::WaitTimerActive());
}

// ---- Hooks ----

void OtherCursor(Integer) {}
bool OtherForm(TCustomConnectDialog*) { return false; }
void OtherDebug(const TKySQLMonitorMeta*, TComponent*, const String&, TKyParams*, const String&) {}
void OtherWait() {}
String OtherTitle() { return u"other"; }

TEST(VekQtHooks, LoadingFillsTheCoresHooks) {
  EXPECT_EQ(SetCursorProc, &VekQt::SetCursor);
  EXPECT_EQ(ShowConnectFormProc, &VekQt::ShowConnectForm);
  EXPECT_EQ(ShowConnectFormProcFmx, &VekQt::ShowConnectForm);
  EXPECT_EQ(ShowDebugFormProc, &VekQt::ShowDebugForm);
  EXPECT_EQ(StartWaitProc, &VekQt::StartWait);
  EXPECT_EQ(StopWaitProc, &VekQt::StopWait);
  EXPECT_EQ(ApplicationTitleProc, &VekQt::ApplicationTitle);
  EXPECT_EQ(ApplicationTitle(), u"Fenwa UI tests");

  // A hook another library set first stays, except the Fmx form hook, which is always ours.
  SetCursorProc = &OtherCursor;
  ShowConnectFormProc = &OtherForm;
  ShowConnectFormProcFmx = &OtherForm;
  ShowDebugFormProc = &OtherDebug;
  StartWaitProc = StopWaitProc = &OtherWait;
  ApplicationTitleProc = &OtherTitle;
  // VekQtInitialization leaves a filled hook alone, apart from the Fmx one, so the hooks are
  // emptied first and then filled again. Other tests rely on them: ShowDebug reaches the debug
  // window through its hook.
  auto restore = Finally([] {
    SetCursorProc = nullptr;
    ShowConnectFormProc = ShowConnectFormProcFmx = nullptr;
    ShowDebugFormProc = nullptr;
    StartWaitProc = StopWaitProc = nullptr;
    ApplicationTitleProc = nullptr;
    VekQtInitialization();
  });
  VekQtInitialization();
  EXPECT_EQ(SetCursorProc, &OtherCursor);
  EXPECT_EQ(ShowConnectFormProc, &OtherForm);
  EXPECT_EQ(ShowConnectFormProcFmx, &VekQt::ShowConnectForm);
  EXPECT_EQ(ShowDebugFormProc, &OtherDebug);
  EXPECT_EQ(StartWaitProc, &OtherWait);
  EXPECT_EQ(StopWaitProc, &OtherWait);
  EXPECT_EQ(ApplicationTitleProc, &OtherTitle);
}

// ---- Connect-form runner ----

class TRunnerForm : public QDialog {
  Q_OBJECT
  Q_PROPERTY(TCustomConnectDialog* ConnectDialog READ GetConnectDialog WRITE SetConnectDialog)
public:
  // The runner makes the form through a registered factory, so the test never holds it. These
  // static members carry the results out and the wanted answer in.
  static inline TCustomConnectDialog* Given = nullptr;
  static inline String Shown;
  static inline bool Accept = true;
  explicit TRunnerForm(const char* name) : FName(name) {}
  TCustomConnectDialog* GetConnectDialog() const { return Given; }
  void SetConnectDialog(TCustomConnectDialog* value) { Given = value; }
  // Answers at once without opening a window, so the runner gets its result without a modal loop.
  int exec() override {
    Shown = String(FName);
    return Accept ? QDialog::Accepted : QDialog::Rejected;
  }

private:
  const char* FName;
};

class TRunnerDialog : public TCustomConnectDialog {
  PL_CLASS(TRunnerDialog, TCustomConnectDialog)
public:
  using TCustomConnectDialog::TCustomConnectDialog;
  String DefDialogClass() override { return u"TDefaultRunnerForm"; }
};

TEST(VekQtRunner, FormClassByNameOrDefault) {
  ASSERT_TRUE(VekQt::RegisterFormClass(u"TDefaultRunnerForm", [] { return static_cast<QDialog*>(new TRunnerForm("default")); }));
  ASSERT_TRUE(VekQt::RegisterFormClass(u"TOtherRunnerForm", [] { return static_cast<QDialog*>(new TRunnerForm("other")); }));
  // Differs from the second name only in case and is refused, so names are compared without regard
  // to case.
  EXPECT_FALSE(VekQt::RegisterFormClass(u"totherrunnerform", [] { return static_cast<QDialog*>(nullptr); }))
      << "the first registration keeps the name";
  auto unregister = Finally([] {
    VekQt::UnregisterFormClass(u"TDefaultRunnerForm");
    VekQt::UnregisterFormClass(u"TOtherRunnerForm");
  });
  TRunnerDialog dialog(nullptr);
  // With NeedConnect off, accepting the form is enough for a true result, although nothing is
  // connected.
  dialog.SetNeedConnect(false);

  EXPECT_TRUE(VekQt::ShowConnectForm(&dialog));
  EXPECT_EQ(TRunnerForm::Shown, u"default");
  EXPECT_EQ(TRunnerForm::Given, &dialog) << "the form's ConnectDialog property gets the dialog";

  dialog.SetDialogClass(u"TOtherRunnerForm");
  TRunnerForm::Accept = false;
  EXPECT_FALSE(VekQt::ShowConnectForm(&dialog));
  EXPECT_EQ(TRunnerForm::Shown, u"other");
  TRunnerForm::Accept = true;

  // DialogClass still names the other form here; Designing takes precedence over it.
  dialog.SetDesigning(true);
  EXPECT_TRUE(VekQt::ShowConnectForm(&dialog));
  EXPECT_EQ(TRunnerForm::Shown, u"default") << "a designed dialog shows the default form";
  dialog.SetDesigning(false);

  dialog.SetNeedConnect(true);
  EXPECT_FALSE(VekQt::ShowConnectForm(&dialog)) << "accepted, but nothing is connected";

  dialog.SetDialogClass(u"TNoSuchForm");
  try {
    VekQt::ShowConnectForm(&dialog);
    ADD_FAILURE() << "no error";
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.GetMessage(), u"Class TNoSuchForm not found");
  }
}

// ---- Debug window ----

// A monitor class of its own caption and type names, to see that the window renders through
// the class it is given.
String TestCaption() { return u"TESTMON"; }
String TestDataType(TKyParam* param) { return u"T_" + TCustomKySQLMonitor::GetParamDataType(param); }
const TKySQLMonitorMeta TestMonitorClass{&TestDataType, &TCustomKySQLMonitor::GetParamParamType,
                                         &TCustomKySQLMonitor::GetParamValue, &TestCaption};

// The window masks with the monitor's rule, whoever calls it.
TEST(VekQtDebugForm, PasswordsAreMasked) {
  // A literal is masked when it follows the word PASSWORD with only blanks, line breaks or
  // comments between. The word does not count inside a literal, a comment, double quotes or a
  // longer name such as MYPASSWORD, and an = after it means a comparison. A doubled quote belongs
  // to the literal: 'it''s' becomes one '*****'. A literal without an end is masked to the end of
  // the text and gets a closing quote.
  struct Case {
    const char16_t* sql;
    const char16_t* shown;
  } cases[] = {
      {u"CONNECT 'srv:db' USER 'SYSDBA' PASSWORD 'masterkey'", u"CONNECT 'srv:db' USER 'SYSDBA' PASSWORD '*****'"},
      {u"CREATE USER bob PASSWORD 'it''s'", u"CREATE USER bob PASSWORD '*****'"},
      {u"alter user bob set password 'x' firstname 'Bob'", u"alter user bob set password '*****' firstname 'Bob'"},
      {u"ALTER USER a PASSWORD /* new */ 'x'", u"ALTER USER a PASSWORD /* new */ '*****'"},
      {u"ALTER USER a PASSWORD -- new\n 'x'", u"ALTER USER a PASSWORD -- new\n '*****'"},
      {u"ALTER USER a PASSWORD\n  'x'", u"ALTER USER a PASSWORD\n  '*****'"},
      {u"SELECT 'PASSWORD ''x''' FROM T", u"SELECT 'PASSWORD ''x''' FROM T"},
      {u"SELECT PASSWORD FROM USERS WHERE PASSWORD = 'x'", u"SELECT PASSWORD FROM USERS WHERE PASSWORD = 'x'"},
      {u"-- PASSWORD 'x'\nSELECT 1", u"-- PASSWORD 'x'\nSELECT 1"},
      {u"SELECT \"PASSWORD\" 'x' FROM T", u"SELECT \"PASSWORD\" 'x' FROM T"},
      {u"SELECT MYPASSWORD 'x' FROM T", u"SELECT MYPASSWORD 'x' FROM T"},
      {u"CREATE USER u PASSWORD 'unterminated", u"CREATE USER u PASSWORD '*****'"},
  };
  // The text is the SQL followed by two line breaks; parameter lines would come after them, and
  // here there are none.
  for (const Case& c : cases)
    EXPECT_EQ(VekQt::DebugFormText(nullptr, c.sql, nullptr), String(c.shown) + u"\n\n") << String(c.sql).ToUtf8();

  // A parameter bound to a PASSWORD clause is masked whatever its name.
  TKyParams params;
  // The masked line also leaves out the length: the value Bob gives String[3], while secret gives
  // just String.
  params.CreateParam(ftString, u"NEWVALUE", ptInput)->SetAsString(u"secret");
  params.CreateParam(ftString, u"FIRST", ptInput)->SetAsString(u"Bob");
  EXPECT_EQ(VekQt::DebugFormText(nullptr, u"ALTER USER bob PASSWORD :NEWVALUE FIRSTNAME :FIRST", &params),
            u"ALTER USER bob PASSWORD :NEWVALUE FIRSTNAME :FIRST\n\n:NEWVALUE(String,IN)=***** \r\n"
            u":FIRST(String[3],IN)='Bob' \r\n");
}

TEST(VekQtDebugForm, CaptionTextAndKeptPlace) {
  TRegistryFolder store(true);
  TComponent form1(nullptr);
  form1.SetName(u"Form1");
  auto* query = new TComponent(&form1);
  query->SetName(u"Query1");
  EXPECT_EQ(VekQt::DebugFormCaption(&TestMonitorClass, query, u"Open"), u"TESTMON Debug: Form1.Query1  [Open]");
  TComponent alone(nullptr);
  alone.SetName(u"SQL1");
  EXPECT_EQ(VekQt::DebugFormCaption(&TestMonitorClass, &alone, u""), u"TESTMON Debug: SQL1");
  EXPECT_EQ(VekQt::DebugFormCaption(nullptr, &alone, u""), u"DataAccess Debug: SQL1") << "no class: the core's";

  TKyParams params;
  params.CreateParam(ftString, u"NAME", ptInput)->SetAsString(u"Bob");
  // No PASSWORD clause stands before this parameter in the SQL; its name alone gets it masked.
  params.CreateParam(ftString, u"NEW_PASSWORD", ptInput)->SetAsString(u"secret");
  params.CreateParam(ftInteger, u"ID", ptInput);
  const String sql = u"UPDATE T SET NAME = :NAME, PWD = :NEW_PASSWORD WHERE ID = :ID";

  // Set up before the window opens, because ShowDebug returns only after the window is closed; the
  // click at the end of this function lets it return.
  WhenModalShows([&](QWidget* window) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("TESTMON Debug: Form1.Query1  [Execute]"));
    auto* memo = window->findChild<QPlainTextEdit*>(QStringLiteral("Memo"));
    ASSERT_TRUE(memo);
    const String text(memo->toPlainText().toStdU16String());
    EXPECT_EQ(text.find(u"secret"), String::npos) << text.ToUtf8();
    // The memo gives back plain line feeds where DebugFormText ends parameter lines with a
    // carriage return and a line feed.
    EXPECT_EQ(text, sql + u"\n\n:NAME(T_String[3],IN)='Bob' \n:NEW_PASSWORD(T_String,IN)=***** \n"
                          u":ID(T_Integer,IN)=<NULL> \n")
        << text.ToUtf8();
    EXPECT_EQ(window->focusWidget(), memo);
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    // Sizes are compared, not texts: selectedText has a paragraph separator character where the
    // plain text has a line feed.
    EXPECT_EQ(memo->textCursor().selectedText().size(), memo->toPlainText().size());
    window->setGeometry(40, 50, 520, 310);
    window->findChild<QPushButton*>(QStringLiteral("CloseButton"))->click();
  });
  // The monitor's class function reaches the window through the hook.
  TCustomKySQLMonitor::ShowDebug(&TestMonitorClass, query, sql, &params, u"Execute");

  TRegistry registry;
  // False means a missing key is not created, so opening it cannot hide that nothing was saved.
  ASSERT_TRUE(registry.OpenKey(u"\\SOFTWARE\\Tarvel\\Vek\\DebugWindow", false));
  EXPECT_EQ(registry.ReadInteger(u"Width"), 520);
  EXPECT_EQ(registry.ReadInteger(u"Height"), 310);
  WhenModalShows([&](QWidget* window) {
    EXPECT_EQ(window->size(), QSize(520, 310)) << "the next window opens as the last one closed";
    window->close();
  });
  VekQt::ShowDebugForm(&TestMonitorClass, query, sql, nullptr, u"");
}

}  // namespace

#include "VekQtTest.moc"
