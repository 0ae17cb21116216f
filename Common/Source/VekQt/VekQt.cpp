// The cursor state machine, the connect-form runner, the SQL debug window and the start-up of
// the core's Qt hooks.
#include "VekQt.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "NxFunctions.h"
#include "NxMemData.h"
#include "PlStrUtils.h"

namespace VekQt {

namespace {

// ---- Cursor state (main thread only) ----

Integer ScreenCursor = 0;
// True while this code has one cursor on Qt's override stack. It never pushes a second, so a
// single restore brings back what was there before.
bool OverridePushed = false;
// The number of crSQLArrow requests that have not been ended yet.
Integer NestCount = 0;
// In milliseconds. It serves both as the timer's period and as the time that must pass since the
// last wait request before the wait ends.
Integer WaitInterval = 30;
QTimer* WaitTimer = nullptr;  // made on first use, lives in the main thread
Int64 LastWaitStart = 0;
TTickCountProc TickCountProc = nullptr;

// The steady clock does not jump when the system time is changed, so the differences taken in
// WaitTimerTick stay meaningful. A procedure set through SetTickCountProc takes its place.
Int64 TickCount() {
  if (TickCountProc) return TickCountProc();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Qt::CursorShape ShapeOf(Integer cursor) {
  switch (cursor) {
    case crSQLWait: return Qt::WaitCursor;
    case crSQLArrow: return Qt::BusyCursor;
    default: return Qt::ArrowCursor;
  }
}

void StopWaitTimer() {
  if (WaitTimer) WaitTimer->stop();
  LastWaitStart = 0;
}

void StartWaitTimer() {
  if (!WaitTimer) {
    // WaitTimer stays null here, so a later wait request tries again once an application object
    // exists.
    if (!QCoreApplication::instance()) return;  // no event loop to tick in
    WaitTimer = new QTimer;
    QObject::connect(WaitTimer, &QTimer::timeout, [] { WaitTimerTick(); });
  }
  // Set at each start, because SetWaitInterval only stores its value and does not touch a running
  // timer.
  WaitTimer->setInterval(WaitInterval);
  WaitTimer->start();
}

}  // namespace

Integer GetScreenCursor() { return ScreenCursor; }

void SetScreenCursor(Integer cursor) {
  // Recorded before the application check, so the state machine works the same without a GUI
  // application; only the visible cursor is left out.
  ScreenCursor = cursor;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  if (cursor == crDefaultCursor) {
    if (OverridePushed) QGuiApplication::restoreOverrideCursor();
    OverridePushed = false;
  } else if (OverridePushed) {
    // Replaces the cursor already pushed. Pushing another would need a second restore later.
    QGuiApplication::changeOverrideCursor(QCursor(ShapeOf(cursor)));
  } else {
    QGuiApplication::setOverrideCursor(QCursor(ShapeOf(cursor)));
    OverridePushed = true;
  }
}

Integer GetNestCount() { return NestCount; }
Integer GetWaitInterval() { return WaitInterval; }
void SetWaitInterval(Integer milliseconds) { WaitInterval = milliseconds > 0 ? milliseconds : 1; }
void SetTickCountProc(TTickCountProc proc) { TickCountProc = proc; }
bool WaitTimerActive() { return WaitTimer && WaitTimer->isActive(); }

// Takes requests, not final cursors: what shows depends on NestCount and on the cursor showing
// now. Calls from other threads are ignored, which lets the state above do without a lock.
void SetCursor(Integer cursor) {
  if (!ChangeCursor || !IsMainThread()) return;
  switch (cursor) {
    case crSQLArrow:
      ++NestCount;
      SetScreenCursor(crSQLArrow);
      break;
    case crSQLWait:
      // A wait request during a running wait does not restart the timer; it only renews
      // LastWaitStart below and so prolongs the wait.
      if (!WaitTimerActive()) StartWaitTimer();
      if (ScreenCursor != crSQLWait) SetScreenCursor(crSQLWait);
      LastWaitStart = TickCount();
      break;
    case crDefaultCursor:
      if (NestCount > 0) {
        // While the wait cursor shows, a stop only ends the wait.
        if (ScreenCursor != crSQLWait) --NestCount;
        // Two arrows, a wait and then three defaults: the first default ends the wait and shows
        // the arrow with the count still 2, the second lowers it to 1 and keeps the arrow, the
        // third reaches 0 and restores the default.
        SetScreenCursor(NestCount > 0 ? crSQLArrow : crDefaultCursor);
      } else {
        SetScreenCursor(crDefaultCursor);
      }
      break;
    default: break;
  }
}

void WaitTimerTick() {
  // With an interval of 30, a wait renewed at 120 survives a tick at 130, since 10 ms have passed,
  // and ends at a tick at 160, after 40 ms. Exactly 30 ms is not yet enough.
  if (TickCount() - LastWaitStart <= WaitInterval) return;
  StopWaitTimer();
  SetCursor(crDefaultCursor);
}

void StartWait() { SetCursor(crSQLWait); }
void StopWait() { SetCursor(crDefaultCursor); }

// ---- Form classes ----

namespace {

struct TFormClasses {
  std::mutex Lock;
  std::map<String, TFormFactory, std::less<>> Factories;  // by upper-case name
};

// The static is built on the first call, so forms can register from static initializers of other
// source files, whatever their order.
TFormClasses& FormClasses() {
  static TFormClasses classes;
  return classes;
}

}  // namespace

// A name that is already taken, in any letter case, returns False and keeps the first factory.
bool RegisterFormClass(const String& name, TFormFactory factory) {
  TFormClasses& classes = FormClasses();
  const std::lock_guard<std::mutex> guard(classes.Lock);
  return classes.Factories.emplace(UpperCase(name), factory).second;
}

void UnregisterFormClass(const String& name) {
  TFormClasses& classes = FormClasses();
  const std::lock_guard<std::mutex> guard(classes.Lock);
  classes.Factories.erase(UpperCase(name));
}

// Returns the factory and leaves the calling to the caller, so no form is constructed while the
// lock is held. An unknown name raises EClassNotFound.
TFormFactory FindFormClass(const String& name) {
  TFormClasses& classes = FormClasses();
  const std::lock_guard<std::mutex> guard(classes.Lock);
  auto it = classes.Factories.find(UpperCase(name));
  if (it == classes.Factories.end()) throw EClassNotFound(u"Class " + name + u" not found");
  return it->second;
}

bool ShowConnectForm(TCustomConnectDialog* dialog) {
  // At design time the default class is used even when the dialog names its own.
  const bool designing = dialog->GetComponentState().Contains(csDesigning);
  const String className = dialog->GetDialogClass().empty() || designing ? dialog->DefDialogClass()
                                                                          : dialog->GetDialogClass();
  const std::unique_ptr<QDialog> form(FindFormClass(className)());
  // Only a form that declares the property gets the dialog; on others setProperty would just add a
  // dynamic property that the form's code does not know.
  if (form->metaObject()->indexOfProperty("ConnectDialog") >= 0)
    form->setProperty("ConnectDialog", QVariant::fromValue(dialog));
  if (form->exec() != QDialog::Accepted) return false;
  // Where no connection is needed, accepting the form is enough. Otherwise the result tells
  // whether the connection is really open.
  if (!TKyAccessUtils::GetNeedConnect(dialog)) return true;
  return dialog->GetConnection() && dialog->GetConnection()->GetConnected();
}

// ---- Debug window ----

namespace {

// The memo selects its whole text on Ctrl+A (exactly Ctrl).
class TDebugMemo : public QPlainTextEdit {
protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier) {
      selectAll();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
};

// The window closes with its button; the memo has the focus when it shows.
class TDebugForm : public QDialog {
public:
  QWidget* ActiveControl = nullptr;

protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    if (ActiveControl) ActiveControl->setFocus(Qt::OtherFocusReason);
  }
};

const char16_t* const DebugWindowKey = u"\\SOFTWARE\\Tarvel\\Vek\\DebugWindow";

void ReadGeometry(QWidget* form) {
  TRegistry registry;
  if (!registry.OpenKeyReadOnly(DebugWindowKey)) return;
  // Starts from the current geometry, so a value that is absent or not an integer leaves its part
  // unchanged. With only a Width of 800 stored, a 600 by 400 window opens at 800 by 400 in the
  // same place.
  QRect place = form->geometry();
  auto read = [&](const char16_t* name, auto set) {
    if (registry.GetDataType(name) == rdInteger) set(registry.ReadInteger(name));
  };
  read(u"Left", [&](Integer v) { place.moveLeft(v); });
  read(u"Top", [&](Integer v) { place.moveTop(v); });
  read(u"Width", [&](Integer v) { place.setWidth(v); });
  read(u"Height", [&](Integer v) { place.setHeight(v); });
  form->setGeometry(place);
}

void WriteGeometry(QWidget* form) {
  TRegistry registry;
  if (!registry.OpenKey(DebugWindowKey, true)) return;
  const QRect place = form->geometry();
  registry.WriteInteger(u"Left", place.left());
  registry.WriteInteger(u"Top", place.top());
  registry.WriteInteger(u"Width", place.width());
  registry.WriteInteger(u"Height", place.height());
  registry.CloseKey();
}

}  // namespace

namespace {

// The core's class when none is given.
const TKySQLMonitorMeta* MonitorClassOrCore(const TKySQLMonitorMeta* monitorClass) {
  return monitorClass ? monitorClass : TKySQLMonitorMeta::Of<TCustomKySQLMonitor>();
}

}  // namespace

String DebugFormCaption(const TKySQLMonitorMeta* monitorClass, TComponent* sender, const String& description) {
  String caption = MonitorClassOrCore(monitorClass)->GetCaption() + u" Debug: ";
  if (sender) {
    if (sender->GetOwner()) caption += sender->GetOwner()->GetName() + u".";
    caption += sender->GetName();
  }
  if (!description.empty()) caption += u"  [" + description + u"]";
  return caption;
}

// The monitor masks what it hands over already; the window masks again for any other caller,
// which leaves masked text as it is.
String DebugFormText(const TKySQLMonitorMeta* monitorClass, const String& sql, TKyParams* params) {
  std::vector<String> boundPasswords;
  // Masking comes first because it is handed boundPasswords to fill, and GetParams below receives
  // that list. GetParams also wants a parameter list, but only its text is used here.
  String text = MaskSQLPasswords(sql, &boundPasswords) + u"\n\n";
  TMsgSQLParams ignored;
  return text + TCustomKySQLMonitor::GetParams(MonitorClassOrCore(monitorClass), params, ignored, &boundPasswords);
}

void ShowDebugForm(const TKySQLMonitorMeta* monitorClass, TComponent* sender, const String& sql, TKyParams* params,
                   const String& description) {
  TDebugForm form;
  form.setObjectName(QStringLiteral("DebugForm"));
  form.setWindowTitle(QString::fromStdU16String(DebugFormCaption(monitorClass, sender, description)));
  form.resize(600, 400);
  auto* top = new QWidget(&form);
  top->setObjectName(QStringLiteral("TopPanel"));
  top->setFixedHeight(24);
  QFont bold = form.font();
  bold.setBold(true);
  auto* button = new QPushButton(QStringLiteral("Close"), top);
  button->setObjectName(QStringLiteral("CloseButton"));
  button->setFont(bold);
  button->setGeometry(0, 1, 150, 22);
  QObject::connect(button, &QPushButton::clicked, &form, &QDialog::accept);
  auto* label = new QLabel(QStringLiteral("Before execution"), top);
  label->setFont(bold);
  label->move(175, 5);
  auto* body = new QWidget(&form);
  auto* left = new QWidget(body);
  left->setFixedWidth(15);
  // Created without a parent: adding it to the body's layout makes it a child of body, and the
  // form on the stack then destroys it with the rest.
  auto* memo = new TDebugMemo;
  memo->setObjectName(QStringLiteral("Memo"));
  memo->setReadOnly(true);
  memo->setPlainText(QString::fromStdU16String(DebugFormText(monitorClass, sql, params)));
  memo->moveCursor(QTextCursor::Start);
  auto* bodyLayout = new QHBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(0);
  bodyLayout->addWidget(left);
  bodyLayout->addWidget(memo);
  auto* layout = new QVBoxLayout(&form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(top);
  layout->addWidget(body);
  form.ActiveControl = memo;
  // The window keeps its place and size; a store that cannot be used leaves them as they are.
  try {
    ReadGeometry(&form);
  } catch (...) {
    HandleException(nullptr, std::current_exception());
  }
  // Blocks until the window closes. The form object outlives the call, so its final geometry can
  // still be read and stored below.
  form.exec();
  try {
    WriteGeometry(&form);
  } catch (...) {
    HandleException(nullptr, std::current_exception());
  }
}

String ApplicationTitle() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return String();
  return String(QGuiApplication::applicationDisplayName().toStdU16String());
}

}  // namespace VekQt

// Fills only the hooks that are still empty, so one assigned earlier stays in force.
// ShowConnectFormProcFmx is the exception and is set each time.
void VekQtInitialization() {
  if (!SetCursorProc) SetCursorProc = &VekQt::SetCursor;
  ShowConnectFormProcFmx = &VekQt::ShowConnectForm;
  if (!ShowConnectFormProc) ShowConnectFormProc = &VekQt::ShowConnectForm;
  if (!ShowDebugFormProc) ShowDebugFormProc = &VekQt::ShowDebugForm;
  if (!StartWaitProc) StartWaitProc = &VekQt::StartWait;
  if (!StopWaitProc) StopWaitProc = &VekQt::StopWait;
  if (!ApplicationTitleProc) ApplicationTitleProc = &VekQt::ApplicationTitle;
}

// A running wait ends as if its timer had expired; the hooks stay.
void VekQtFinalization() {
  if (VekQt::WaitTimer) {
    VekQt::StopWaitTimer();
    VekQt::SetCursor(VekQt::crDefaultCursor);
    // The timer has no parent, so nothing else deletes it. Clearing the pointer lets a later wait
    // make a new one.
    delete VekQt::WaitTimer;
    VekQt::WaitTimer = nullptr;
  }
}
