// The core's user-interface hooks on Qt 6 Widgets (library vekqt280): the busy cursors, the
// runner of connect forms, the SQL debug window and the application title. Loading the library
// fills the core's hooks (VekQtInitialization, the table below); nothing of the core calls Qt
// itself.
//
//   SetCursorProc             SetCursor          when unassigned
//   ShowConnectFormProcFmx    ShowConnectForm    always
//   ShowConnectFormProc       ShowConnectForm    when unassigned
//   ShowDebugFormProc         ShowDebugForm      when unassigned
//   StartWaitProc             StartWait          when unassigned
//   StopWaitProc              StopWait           when unassigned
//   ApplicationTitleProc      ApplicationTitle   when unassigned
//
// Cursor codes: 0 the default cursor, -17 the wait cursor of a blocking operation (Qt's wait
// cursor), -30 the cursor of a running non-blocking operation (Qt's busy cursor). The screen
// cursor is an override cursor of the Qt application, pushed once and changed or popped as the
// code changes; without a Qt application only the code is kept.
//
// The cursor state (the last code, the nesting count of non-blocking operations, the wait
// timer) belongs to the main thread: calls from other threads are ignored. The wait timer is a
// QTimer of the main thread's event loop that ticks every wait interval (30 ms); a tick more
// than one interval after the last wait start ends the wait cursor, so it stays while wait
// starts keep coming and falls back one to two intervals after the last one.
//
// Connect forms are Qt dialogs registered by class name (RegisterFormClass), since they are no
// classes of the platform layer; the form's Qt property "ConnectDialog" receives the dialog.
//
// The functions are unit-qualified (namespace VekQt) because the core has global functions of
// the same names (SetCursor, StartWait, StopWait, ApplicationTitle) that call these through the
// hooks.
#pragma once

#include <QMetaType>

#include "KyAccess.h"
#include "KySQLMonitor.h"

class QDialog;
Q_DECLARE_METATYPE(TCustomConnectDialog*)

namespace VekQt {

constexpr Integer crDefaultCursor = 0;
constexpr Integer crSQLWait = -17;
constexpr Integer crSQLArrow = -30;

void SetCursor(Integer cursor);
void StartWait();
void StopWait();
// The last code given to SetScreenCursor.
Integer GetScreenCursor();
// Remembers the code and shows its cursor on the screen.
void SetScreenCursor(Integer cursor);
// The nesting count of non-blocking operations (for tests).
Integer GetNestCount();
Integer GetWaitInterval();
void SetWaitInterval(Integer milliseconds);
// The wait timer's tick; the timer calls it, tests call it with their own clock.
void WaitTimerTick();
// Whether the wait timer runs.
bool WaitTimerActive();
// The milliseconds clock of the wait timer; tests set their own (nullptr: the steady clock).
using TTickCountProc = Int64 (*)();
void SetTickCountProc(TTickCountProc proc);

// A connect form: a Qt dialog made without parent, freed by its runner.
using TFormFactory = QDialog* (*)();
// False when the name is registered already (the first registration keeps it).
bool RegisterFormClass(const String& name, TFormFactory factory);
void UnregisterFormClass(const String& name);
// Raises EClassNotFound "Class <name> not found" when no form class has the name.
TFormFactory FindFormClass(const String& name);

// Shows the dialog's form modally: the form class is the dialog's DefDialogClass when its
// DialogClass is empty or it is being designed, else the class DialogClass names. True when the
// form ended accepted and, with NeedConnect, the connection is connected.
bool ShowConnectForm(TCustomConnectDialog* dialog);

// The SQL debug window, modal: the caption "<GetCaption of the monitor class> Debug:
// <owner>.<sender>  [<what>]", the SQL, a blank line and the parameters as the monitor class
// renders them (GetParams). Passwords are masked with the monitor's own rule (MaskSQLPasswords;
// parameters named for a password or bound to a PASSWORD clause). Its place and size are kept
// in the settings store under "\SOFTWARE\Tarvel\Vek\DebugWindow". A nil class is the core's.
void ShowDebugForm(const TKySQLMonitorMeta* monitorClass, TComponent* sender, const String& sql, TKyParams* params,
                   const String& description);
// The window's caption and text as ShowDebugForm builds them.
String DebugFormCaption(const TKySQLMonitorMeta* monitorClass, TComponent* sender, const String& description);
String DebugFormText(const TKySQLMonitorMeta* monitorClass, const String& sql, TKyParams* params);

// The Qt application's display name; empty without a Qt application.
String ApplicationTitle();

}  // namespace VekQt

void VekQtInitialization();
void VekQtFinalization();
