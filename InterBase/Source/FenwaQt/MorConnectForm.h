// The connect form of the edition's dialogs: one row per option of the dialog, stacked in the
// options' order with hidden rows leaving no gap, the connection's values filled in; Connect
// copies the edited values into the connection and connects, with the dialog's number of
// attempts (Retries; 0 allows any number).
//
// Controls carry the object names of the form's design (pUserName, edUsername, ...). Leaving an
// editor copies every visible row into the connection (edExit); typing a server of the history
// selects its protocol; the server and database drop-downs are filled from the history (and the
// server enumerator) when they first open, the database list again after the server changed.
//
// A failed connect shows the error (through ApplicationHandleException when the application set
// it, else in a message box) and leaves the form open until the attempts are used up; then the
// form ends rejected, so that the dialog puts the settings back.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <functional>

#include "KyAccess.h"
#include "VekQt.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// A combo box that tells its form before its list opens.
class TDropDownComboBox : public QComboBox {
public:
  explicit TDropDownComboBox(QWidget* parent) : QComboBox(parent) {}
  std::function<void()> OnDropDown;
  void showPopup() override {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
  }
};

class TMorConnectForm : public QDialog {
  Q_OBJECT
  Q_PROPERTY(TCustomConnectDialog* ConnectDialog READ GetConnectDialog WRITE SetConnectDialog)
public:
  explicit TMorConnectForm(QWidget* parent = nullptr);

  TCustomConnectDialog* GetConnectDialog() const { return FConnectDialog; }
  // Stores the dialog and lays the form out from it (DoInit).
  void SetConnectDialog(TCustomConnectDialog* value);

  // Lays the rows out in the options' order and fills the editors from the connection.
  virtual void DoInit();
  // Copies the values into the connection and connects (with NeedConnect); a failure counts an
  // attempt and is raised again.
  virtual void DoConnect();
  // Every visible row's value into the connection: password, server, user name, database,
  // protocol, port, role, client library, trusted authentication.
  void edExit();
  // The server text changed: the database list is read again, the protocol of the history taken.
  void edServerChange();
  void edServerDropDown();
  void edDatabaseDropDown();
  // Runs DoConnect, shows its error, and ends the form when its result was set.
  void btConnectClick();

  // The editor that gets the focus when the form shows.
  QWidget* GetActiveControl() const { return FActiveControl; }
  Integer GetRetriesLeft() const { return FRetries; }
  bool GetRetry() const { return FRetry; }
  bool GetDatabasesGot() const { return FDatabasesGot; }
  bool GetServersGot() const { return FServersGot; }

  // The controls, by the names of the design.
  QWidget* Panel;
  QWidget *pUserName, *pPassword, *pServer, *pDatabase, *pProtocol, *pPort, *pRole, *pClientLibrary,
      *pTrustedAuthentication, *pButtons;
  QLabel *lbUsername, *lbPassword, *lbServer, *lbDatabase, *lbProtocol, *lbPort, *lbRole, *lbClientLibrary,
      *lbTrustedAuthentication;
  QLineEdit *edUsername, *edPassword, *edPort, *edRole, *edClientLibrary;
  TDropDownComboBox *edServer, *edDatabase;
  QComboBox* edProtocol;
  QCheckBox* cbTrustedAuthentication;
  QPushButton *btConnect, *btCancel;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  QWidget* RowOf(TConnectDialogOptionKind kind, QLabel*& label, QWidget*& editor);
  void SetActiveControl(QWidget* control);
  // Replaces a combo box's items and keeps its text, without telling the change handlers.
  static void SetItems(QComboBox* box, TStrings* items);

  TCustomConnectDialog* FConnectDialog = nullptr;  // not owned
  Integer FRetries = 0;
  bool FRetry = false;
  bool FDatabasesGot = false;
  bool FServersGot = false;
  QWidget* FActiveControl = nullptr;
  Integer FModalResult = -1;  // QDialog's result once set, -1 before
};
