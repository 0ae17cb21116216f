// The connect form: rows stacked by order, the focus, the copy into the connection, the history
// behind the drop-downs and the protocol, and the attempts against the local Firebird server.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "FbScratchDatabase.h"
#include "FenwaQt.h"
#include "LambdaEvent.h"
#include "MorConnectForm.h"
#include "PlFinally.h"
#include "QtTestApp.h"
#include "RegistryFolder.h"

using fenwa::test::FbMode;

namespace {

class MorConnectFormLayout : public ::testing::Test {
protected:
  TRegistryFolder Store{true};
  TMorConnection Connection{nullptr};
  TMorConnectDialog Dialog{nullptr};
  void SetUp() override { Dialog.SetConnection(&Connection); }
  std::unique_ptr<TMorConnectForm> MakeForm() {
    auto form = std::make_unique<TMorConnectForm>();
    form->setProperty("ConnectDialog", QVariant::fromValue(static_cast<TCustomConnectDialog*>(&Dialog)));
    return form;
  }
  // The visible rows from the top, by their labels.
  static std::vector<QString> Rows(TMorConnectForm& form) {
    std::vector<QWidget*> rows;
    for (QWidget* row : form.Panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (!row->isHidden()) rows.push_back(row);
    std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    std::vector<QString> labels;
    int bottom = -1;
    for (QWidget* row : rows) {
      if (bottom >= 0) {
        EXPECT_EQ(row->y(), bottom) << "rows leave no gap and do not overlap";
      }
      bottom = row->y() + row->height();
      labels.push_back(row->findChild<QLabel*>()->text());
    }
    EXPECT_LE(bottom, form.Panel->height());
    EXPECT_GT(form.pButtons->y(), form.Panel->height());
    EXPECT_EQ(form.height(), form.pButtons->y() + form.pButtons->height() + 2);
    return labels;
  }
};

TEST_F(MorConnectFormLayout, RowsStackByOrderAndTheFirstGetsTheFocus) {
  Dialog.SetRetries(5);
  Dialog.SetCaption(u"Log in");
  Dialog.SetConnectButton(u"Go");
  auto form = MakeForm();
  EXPECT_EQ(Rows(*form), (std::vector<QString>{"Server", "Database", "User Name", "Password", "Protocol"}));
  EXPECT_EQ(form->GetActiveControl(), form->edServer);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Log in"));
  EXPECT_EQ(form->btConnect->text(), QStringLiteral("Go"));
  EXPECT_EQ(form->GetRetriesLeft(), 5);
  EXPECT_EQ(form->edPassword->echoMode(), QLineEdit::Password);
  ASSERT_EQ(form->edProtocol->count(), 4);
  EXPECT_EQ(form->edProtocol->itemText(3), QStringLiteral("Local"));

  Dialog.GetServer()->SetVisible(false);
  Dialog.GetPort()->SetVisible(true);
  Dialog.GetRole()->SetVisible(true);
  Dialog.GetRole()->SetOrder(0);
  Dialog.GetPort()->SetCaption(u"TCP port");
  form = MakeForm();
  EXPECT_EQ(Rows(*form), (std::vector<QString>{"Role", "TCP port", "Database", "User Name", "Password", "Protocol"}));
  EXPECT_EQ(form->GetActiveControl(), form->edRole);
  Dialog.GetRole()->SetVisible(false);
  form = MakeForm();
  EXPECT_EQ(Rows(*form).front(), QStringLiteral("TCP port")) << "the port row moves to the top";
  EXPECT_EQ(form->GetActiveControl(), form->edPort);
  form->show();
  EXPECT_EQ(form->focusWidget(), form->edPort);
}

TEST_F(MorConnectFormLayout, StoredUserNameSendsTheFocusToThePassword) {
  Connection.SetUsername(u"SYSDBA");
  auto form = MakeForm();
  EXPECT_EQ(form->GetActiveControl(), form->edPassword);
  EXPECT_EQ(form->edUsername->text(), QStringLiteral("SYSDBA"));
  Dialog.GetPassword()->SetVisible(false);
  form = MakeForm();
  EXPECT_EQ(form->GetActiveControl(), form->edServer);
}

TEST_F(MorConnectFormLayout, LeavingAnEditorCopiesTheVisibleRowsInOrder) {
  Connection.SetPort(u"3050");
  Dialog.GetRole()->SetVisible(true);
  auto form = MakeForm();
  form->edServer->setEditText(QStringLiteral("typed-host"));
  // A database text that names its own server: copied after the server, it wins.
  form->edDatabase->setEditText(QStringLiteral("other-host/3051:/data/x.fdb"));
  form->edPort->setText(QStringLiteral("9999"));  // the port row is hidden
  form->edRole->setText(QStringLiteral("ADMIN"));
  form->edProtocol->setCurrentIndex(0);
  form->edUsername->setText(QStringLiteral("U"));
  form->edPassword->setText(QStringLiteral("P"));
  form->cbTrustedAuthentication->setChecked(true);  // hidden too
  form->edExit();
  EXPECT_EQ(Connection.GetServer(), u"other-host");
  EXPECT_EQ(Connection.GetPort(), u"3051") << "from the database text, not the hidden row";
  EXPECT_EQ(Connection.GetOptions()->GetRole(), u"ADMIN");
  EXPECT_EQ(Connection.GetUsername(), u"U");
  EXPECT_EQ(Connection.GetPassword(), u"P");
  EXPECT_FALSE(Connection.GetOptions()->GetTrustedAuthentication());

  // Focus leaving an editor runs the same copy.
  form->show();
  form->edUsername->setFocus();
  QTest::keyClicks(form->edUsername, "V");
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(form->edUsername, &out);
  EXPECT_EQ(Connection.GetUsername(), u"UV");
}

TEST_F(MorConnectFormLayout, HistoryFillsTheDropDownsAndThePort) {
  auto record = [&](const String& server, const String& database, TMorProtocol protocol) {
    Connection.SetServer(server);
    Connection.SetDatabase(database);
    Connection.GetOptions()->SetProtocol(protocol);
    Dialog.SaveServerListToRegistry();
  };
  record(u"beta", u"/b.fdb", TCP);
  record(u"alpha", u"/a1.fdb", Local);
  record(u"alpha", u"/a2.fdb", Local);
  Connection.SetServer(u"");
  Connection.SetDatabase(u"");
  Connection.GetOptions()->SetProtocol(TCP);
  auto form = MakeForm();
  form->show();

  form->edServer->lineEdit()->clear();
  QTest::keyClicks(form->edServer->lineEdit(), "alpha");
  EXPECT_EQ(form->edProtocol->currentIndex(), int(Local)) << "the protocol stored for alpha";
  QTest::keyClicks(form->edServer->lineEdit(), "x");
  EXPECT_EQ(form->edProtocol->currentIndex(), int(Local)) << "alphax is in no history: the protocol stays";
  form->edProtocol->setCurrentIndex(int(SPX));
  form->edServer->setEditText(QStringLiteral("gamma"));
  EXPECT_EQ(form->edProtocol->currentIndex(), int(SPX));

  form->edServer->setEditText(QStringLiteral("alpha"));
  EXPECT_FALSE(form->GetDatabasesGot());
  form->edDatabase->showPopup();
  form->edDatabase->hidePopup();
  ASSERT_EQ(form->edDatabase->count(), 2);
  EXPECT_EQ(form->edDatabase->itemText(0), QStringLiteral("/a2.fdb"));
  EXPECT_TRUE(form->GetDatabasesGot());
  record(u"alpha", u"/a3.fdb", Local);
  form->edDatabaseDropDown();
  EXPECT_EQ(form->edDatabase->count(), 2) << "opened again without a change: not read again";
  form->edServer->setEditText(QStringLiteral("beta"));
  EXPECT_FALSE(form->GetDatabasesGot());
  form->edDatabase->setEditText(QStringLiteral("kept text"));
  form->edDatabaseDropDown();
  ASSERT_EQ(form->edDatabase->count(), 1);
  EXPECT_EQ(form->edDatabase->itemText(0), QStringLiteral("/b.fdb"));
  EXPECT_EQ(form->edDatabase->currentText(), QStringLiteral("kept text")) << "filling the list keeps the text";
  form->edServer->setEditText(QStringLiteral("nowhere"));
  form->edDatabaseDropDown();
  EXPECT_EQ(form->edDatabase->count(), 0) << "a server without history opens an empty list";

  form->edServerDropDown();
  ASSERT_EQ(form->edServer->count(), 2);
  EXPECT_EQ(form->edServer->itemText(0), QStringLiteral("alpha"));
  EXPECT_EQ(form->edServer->currentText(), QStringLiteral("nowhere"));
  EXPECT_EQ(VekQt::GetScreenCursor(), 0) << "the wait cursor is put back";
}

// ---- Against the server ----

class MorConnectFormServer : public fenwa::test::FbDatabaseTest {
protected:
  void SetUp() override {
    FbDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const fenwa::test::FbSettings& settings = scratch().settings();
    Connection.SetServer(String(settings.host));
    Connection.SetPort(String(settings.port));
    Connection.SetDatabase(String(scratch().path()));
    Connection.SetUsername(String(settings.user));
    Connection.GetOptions()->SetCharset(u"UTF8");
    Connection.SetLoginPrompt(true);
    Connection.SetBeforeConnect(BeforeConnect.Delegate());
    ApplicationHandleException = ErrorShown.Delegate();
  }
  void TearDown() override {
    ApplicationHandleException = {};
    Connection.Disconnect();
    FbDatabaseTest::TearDown();
  }
  // Types a password and clicks Connect; the form stays or ends as the attempt decides.
  static void Attempt(TMorConnectForm* form, const std::string& password) {
    form->edPassword->clear();
    QTest::keyClicks(form->edPassword, QString::fromStdString(password));
    QTest::mouseClick(form->btConnect, Qt::LeftButton);
  }

  TRegistryFolder Store{true};
  TMorConnection Connection{nullptr};
  Integer BeforeConnectCalls = 0;
  TLambdaEvent<void(TObject*)> BeforeConnect{[this](TObject*) { ++BeforeConnectCalls; }};
  std::vector<std::string> Errors;
  TLambdaEvent<void(TObject*)> ErrorShown{[this](TObject*) {
    try {
      throw;
    } catch (const std::exception& e) {
      Errors.push_back(e.what());
    }
  }};
};

TEST_P(MorConnectFormServer, ThreeAttemptsThenTheFormEndsCancelled) {
  const std::string password = scratch().settings().password;
  WhenModalShows([&](QWidget* window) {
    auto* form = qobject_cast<TMorConnectForm*>(window);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->GetActiveControl(), form->edPassword);
    Attempt(form, "wrong-1");
    EXPECT_TRUE(form->isVisible()) << "two attempts left";
    EXPECT_EQ(form->GetRetriesLeft(), 2);
    EXPECT_EQ(form->GetActiveControl(), form->edServer);
    Attempt(form, "wrong-2");
    EXPECT_TRUE(form->isVisible());
    Attempt(form, "wrong-3");
    EXPECT_FALSE(form->isVisible()) << "the last failure closes the form";
  });
  EXPECT_THROW(Connection.Connect(), EAbort) << "a cancelled login aborts silently";
  EXPECT_FALSE(Connection.GetConnected());
  ASSERT_EQ(Errors.size(), 3u) << "each failure was shown";
  for (const std::string& error : Errors) EXPECT_NE(error.find("password"), std::string::npos) << error;
  EXPECT_EQ(BeforeConnectCalls, 1) << "BeforeConnect only on the first attempt";
  EXPECT_EQ(Connection.GetPassword(), u"") << "the login is put back";
  TRegistry registry;
  EXPECT_FALSE(registry.KeyExists(u"\\SOFTWARE\\Tarvel\\FENWA\\Connect"));
  (void)password;
}

TEST_P(MorConnectFormServer, UnlimitedAttemptsUntilThePasswordIsRight) {
  TMorConnectDialog dialog(nullptr);
  dialog.SetRetries(0);
  dialog.GetPort()->SetVisible(true);
  Connection.SetConnectDialog(&dialog);
  const std::string password = scratch().settings().password;
  WhenModalShows([&](QWidget* window) {
    auto* form = qobject_cast<TMorConnectForm*>(window);
    ASSERT_TRUE(form);
    for (int i = 0; i < 4; ++i) Attempt(form, "wrong");
    EXPECT_TRUE(form->isVisible()) << "Retries 0 never runs out";
    EXPECT_EQ(form->GetRetriesLeft(), -4);
    Attempt(form, password);
    EXPECT_FALSE(form->isVisible());
  });
  Connection.Connect();
  EXPECT_TRUE(Connection.GetConnected());
  EXPECT_EQ(Errors.size(), 4u);
  EXPECT_EQ(BeforeConnectCalls, 1);

  // The login and the server are remembered, the password not.
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(u"\\SOFTWARE\\Tarvel\\FENWA\\Connect", false));
  EXPECT_EQ(registry.ReadString(u"Username"), String(scratch().settings().user));
  EXPECT_EQ(registry.ReadString(u"Port"), String(scratch().settings().port));
  EXPECT_FALSE(registry.ValueExists(u"Password"));
  EXPECT_EQ(GetMorServerIndex(String(scratch().settings().host)), 1);
  TStringList databases;
  GetMorDatabaseList(1, &databases);
  ASSERT_EQ(databases.GetCount(), 1);
  EXPECT_EQ(databases[0], Connection.GetDatabase());
  Connection.SetConnectDialog(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, MorConnectFormServer, ::testing::Values(FbMode::Remote), fenwa::test::fbModeName);

}  // namespace
