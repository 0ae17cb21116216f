// The connect form: its rows, the layout by order, the copy into the connection and the connect
// with its attempts.
#include "MorConnectForm.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

#include "FenwaQt.h"
#include "MorAccess.h"

namespace {

constexpr int RowHeight = 34;
constexpr int FormWidth = 330;

QString ToQt(const String& text) { return QString::fromStdU16String(text); }
String FromQt(const QString& text) { return String(text.toStdU16String()); }

QWidget* MakeRow(QWidget* parent, const char* name, QLabel*& label, const char* labelName) {
  auto* row = new QWidget(parent);
  row->setObjectName(QString::fromLatin1(name));
  row->setGeometry(0, 0, FormWidth, RowHeight);
  label = new QLabel(row);
  label->setObjectName(QString::fromLatin1(labelName));
  label->setGeometry(8, 8, 104, 18);
  return row;
}

template <class E> E* Editor(QWidget* row, const char* name) {
  auto* editor = new E(row);
  editor->setObjectName(QString::fromLatin1(name));
  editor->setGeometry(116, 5, FormWidth - 124, 24);
  return editor;
}

}  // namespace

TMorConnectForm::TMorConnectForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MorConnectForm"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  Panel = new QWidget(this);
  Panel->setObjectName(QStringLiteral("Panel"));
  pUserName = MakeRow(Panel, "pUserName", lbUsername, "lbUsername");
  edUsername = Editor<QLineEdit>(pUserName, "edUsername");
  edUsername->setMaxLength(32767);
  pPassword = MakeRow(Panel, "pPassword", lbPassword, "lbPassword");
  edPassword = Editor<QLineEdit>(pPassword, "edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  edPassword->setMaxLength(32767);
  pServer = MakeRow(Panel, "pServer", lbServer, "lbServer");
  edServer = Editor<TDropDownComboBox>(pServer, "edServer");
  edServer->setEditable(true);
  edServer->setInsertPolicy(QComboBox::NoInsert);
  edServer->setMaxVisibleItems(10);
  edServer->OnDropDown = [this] { edServerDropDown(); };
  pDatabase = MakeRow(Panel, "pDatabase", lbDatabase, "lbDatabase");
  edDatabase = Editor<TDropDownComboBox>(pDatabase, "edDatabase");
  edDatabase->setEditable(true);
  edDatabase->setInsertPolicy(QComboBox::NoInsert);
  edDatabase->setMaxVisibleItems(10);
  edDatabase->OnDropDown = [this] { edDatabaseDropDown(); };
  pProtocol = MakeRow(Panel, "pProtocol", lbProtocol, "lbProtocol");
  edProtocol = Editor<QComboBox>(pProtocol, "edProtocol");
  pPort = MakeRow(Panel, "pPort", lbPort, "lbPort");
  edPort = Editor<QLineEdit>(pPort, "edPort");
  pRole = MakeRow(Panel, "pRole", lbRole, "lbRole");
  edRole = Editor<QLineEdit>(pRole, "edRole");
  pClientLibrary = MakeRow(Panel, "pClientLibrary", lbClientLibrary, "lbClientLibrary");
  edClientLibrary = Editor<QLineEdit>(pClientLibrary, "edClientLibrary");
  pTrustedAuthentication =
      MakeRow(Panel, "pTrustedAuthentication", lbTrustedAuthentication, "lbTrustedAuthentication");
  cbTrustedAuthentication = Editor<QCheckBox>(pTrustedAuthentication, "cbTrustedAuthentication");
  cbTrustedAuthentication->setText(QStringLiteral("Trusted"));

  pButtons = new QWidget(this);
  pButtons->setObjectName(QStringLiteral("pButtons"));
  pButtons->setGeometry(0, 0, FormWidth, 33);
  btConnect = new QPushButton(QStringLiteral("Connect"), pButtons);
  btConnect->setObjectName(QStringLiteral("btConnect"));
  btConnect->setGeometry(FormWidth - 184, 4, 84, 25);
  btConnect->setDefault(true);
  btConnect->setAutoDefault(true);
  btCancel = new QPushButton(QStringLiteral("Cancel"), pButtons);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  btCancel->setGeometry(FormWidth - 92, 4, 84, 25);
  btCancel->setAutoDefault(false);
  connect(btConnect, &QPushButton::clicked, this, [this] { btConnectClick(); });
  connect(btCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  connect(edServer, &QComboBox::editTextChanged, this, [this] { edServerChange(); });

  // Leaving any editor but the check box copies the values (edExit).
  for (QWidget* editor : std::initializer_list<QWidget*>{edUsername, edPassword, edServer, edDatabase, edProtocol,
                                                         edPort, edRole, edClientLibrary})
    editor->installEventFilter(this);
  edServer->lineEdit()->installEventFilter(this);
  edDatabase->lineEdit()->installEventFilter(this);
  SetActiveControl(edUsername);
}

void TMorConnectForm::SetConnectDialog(TCustomConnectDialog* value) {
  FConnectDialog = value;
  DoInit();
}

bool TMorConnectForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && FConnectDialog) {
    // Nothing may leave an event handler of Qt: a setter's failure is reported here.
    try {
      edExit();
    } catch (...) {
      HandleException(nullptr, std::current_exception());
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TMorConnectForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FActiveControl) FActiveControl->setFocus(Qt::OtherFocusReason);
}

void TMorConnectForm::SetActiveControl(QWidget* control) {
  FActiveControl = control;
  if (isVisible() && control) control->setFocus(Qt::OtherFocusReason);
}

QWidget* TMorConnectForm::RowOf(TConnectDialogOptionKind kind, QLabel*& label, QWidget*& editor) {
  switch (kind) {
    case okUserName: label = lbUsername, editor = edUsername; return pUserName;
    case okPassword: label = lbPassword, editor = edPassword; return pPassword;
    case okServer: label = lbServer, editor = edServer; return pServer;
    case okDatabase: label = lbDatabase, editor = edDatabase; return pDatabase;
    case okProtocol: label = lbProtocol, editor = edProtocol; return pProtocol;
    case okPort: label = lbPort, editor = edPort; return pPort;
    case okRole: label = lbRole, editor = edRole; return pRole;
    case okClientLibrary: label = lbClientLibrary, editor = edClientLibrary; return pClientLibrary;
    case okAuthentication:
      label = lbTrustedAuthentication, editor = cbTrustedAuthentication;
      return pTrustedAuthentication;
    default: break;
  }
  AssertionFailed("Assertion failure", __FILE__, __LINE__);
}

void TMorConnectForm::DoInit() {
  TCustomConnectDialog* dialog = FConnectDialog;
  FRetry = false;
  FRetries = dialog->GetRetries();
  setWindowTitle(ToQt(dialog->GetCaption()));
  FDatabasesGot = false;
  FServersGot = false;
  {
    const QSignalBlocker blocker(edProtocol);
    edProtocol->clear();
    for (const char16_t* name : MorProtocolNames) edProtocol->addItem(ToQt(name));
  }

  TConnectDialogOptionArray options;
  dialog->GetOptions(options, true);
  // Rows stack from the top in the options' order: y is the bottom of the visible rows so far.
  int y = 0;
  QWidget* first = nullptr;
  std::vector<QWidget*> tabOrder;
  for (std::size_t position = 0; position < options.size(); ++position) {
    TConnectDialogOption* option = options[position];
    QLabel* label = nullptr;
    QWidget* editor = nullptr;
    QWidget* row = RowOf(option->GetKind(), label, editor);
    row->setVisible(option->GetVisible());
    label->setText(ToQt(option->GetCaption()));
    tabOrder.push_back(editor);
    if (!option->GetVisible()) continue;
    row->move(0, y + (y == 0 ? 2 : 0));
    y += row->height() + (y == 0 ? 2 : 0);
    if (!first) first = editor;
  }
  for (std::size_t i = 1; i < tabOrder.size(); ++i) QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
  if (!tabOrder.empty()) QWidget::setTabOrder(tabOrder.back(), btConnect);
  QWidget::setTabOrder(btConnect, btCancel);
  if (first) SetActiveControl(first);

  Panel->setGeometry(0, 0, FormWidth, y + 2);
  pButtons->move(0, Panel->height() + 8);
  setFixedSize(FormWidth, pButtons->geometry().bottom() + 1 + 2);

  btConnect->setText(ToQt(dialog->GetConnectButton()));
  btCancel->setText(ToQt(dialog->GetCancelButton()));

  TCustomKyConnection* connection = dialog->GetConnection();
  edUsername->setText(ToQt(connection->GetUsername()));
  edPassword->setText(ToQt(connection->GetPassword()));
  edServer->setEditText(ToQt(connection->GetServer()));
  if (!connection->GetUsername().empty() && connection->GetPassword().empty() && dialog->GetPassword()->GetVisible())
    SetActiveControl(edPassword);
  if (auto* mor = dynamic_cast<TMorConnection*>(connection)) {
    edProtocol->setCurrentIndex(int(mor->GetOptions()->GetProtocol()));
    edDatabase->setEditText(ToQt(mor->GetDatabase()));
    edPort->setText(ToQt(mor->GetPort()));
    edRole->setText(ToQt(mor->GetOptions()->GetRole()));
    edClientLibrary->setText(ToQt(mor->GetClientLibrary()));
    cbTrustedAuthentication->setChecked(mor->GetOptions()->GetTrustedAuthentication());
  }
}

void TMorConnectForm::edExit() {
  TCustomKyConnection* connection = FConnectDialog->GetConnection();
  if (!connection) return;
  auto* mor = dynamic_cast<TMorConnection*>(connection);
  if (!pPassword->isHidden()) connection->SetPassword(FromQt(edPassword->text()));
  if (!pServer->isHidden()) connection->SetServer(FromQt(edServer->currentText()));
  if (!pUserName->isHidden()) connection->SetUsername(FromQt(edUsername->text()));
  if (!mor) return;
  if (!pDatabase->isHidden()) mor->SetDatabase(FromQt(edDatabase->currentText()));
  if (!pProtocol->isHidden() && edProtocol->currentIndex() >= 0)
    mor->GetOptions()->SetProtocol(TMorProtocol(edProtocol->currentIndex()));
  if (!pPort->isHidden()) mor->SetPort(FromQt(edPort->text()));
  if (!pRole->isHidden()) mor->GetOptions()->SetRole(FromQt(edRole->text()));
  if (!pClientLibrary->isHidden()) mor->SetClientLibrary(FromQt(edClientLibrary->text()));
  if (!pTrustedAuthentication->isHidden())
    mor->GetOptions()->SetTrustedAuthentication(cbTrustedAuthentication->isChecked());
}

void TMorConnectForm::edServerChange() {
  FDatabasesGot = false;
  const Integer protocol = GetMorProtocol(FromQt(edServer->currentText()));
  if (protocol >= 0 && protocol < edProtocol->count()) edProtocol->setCurrentIndex(protocol);
}

void TMorConnectForm::SetItems(QComboBox* box, TStrings* items) {
  const QSignalBlocker blocker(box);
  const QString text = box->currentText();
  box->clear();
  for (Integer i = 0; i < items->GetCount(); ++i) box->addItem(ToQt(items->GetStrings(i)));
  box->setEditText(text);
}

namespace {

// The wait cursor for the time of one read, and the cursor before it afterwards.
class TWaitCursor {
public:
  TWaitCursor() : FSaved(VekQt::GetScreenCursor()) { VekQt::SetScreenCursor(VekQt::crSQLWait); }
  ~TWaitCursor() { VekQt::SetScreenCursor(FSaved); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
  Integer FSaved;
};

}  // namespace

void TMorConnectForm::edServerDropDown() {
  if (FServersGot) return;
  FServersGot = true;
  const TWaitCursor wait;
  TStringList list;
  FConnectDialog->GetServerList(&list);
  SetItems(edServer, &list);
}

void TMorConnectForm::edDatabaseDropDown() {
  if (FDatabasesGot) return;
  FDatabasesGot = true;
  const TWaitCursor wait;
  TStringList list;
  GetMorDatabaseList(FromQt(edServer->currentText()), &list);
  SetItems(edDatabase, &list);
}

void TMorConnectForm::DoConnect() {
  edExit();
  try {
    if (TKyAccessUtils::GetNeedConnect(FConnectDialog)) FConnectDialog->GetConnection()->PerformConnect(FRetry);
    FModalResult = QDialog::Accepted;
  } catch (...) {
    --FRetries;
    FRetry = true;
    if (FRetries == 0) FModalResult = QDialog::Rejected;
    SetActiveControl(edServer);
    throw;
  }
}

void TMorConnectForm::btConnectClick() {
  FModalResult = -1;
  try {
    DoConnect();
  } catch (const EAbort&) {
  } catch (...) {
    if (ApplicationHandleException) {
      HandleException(nullptr, std::current_exception());
    } else {
      QString message;
      try {
        throw;
      } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
      } catch (...) {
        message = QStringLiteral("Unknown error");
      }
      QMessageBox::critical(this, windowTitle(), message);
    }
  }
  if (FModalResult >= 0) done(FModalResult);
}
