// The edition's connect dialogs without a server: options, label sets, form files, the default
// dialog class, Execute's restore, and the connect history with the stored login values.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "FenwaQt.h"
#include "FormText.h"
#include "MorConnectForm.h"
#include "PlFinally.h"
#include "QtTestApp.h"
#include "RegistryFolder.h"

namespace {

std::vector<String> Captions(TCustomMorConnectDialog& dialog, bool visibleOnly) {
  TConnectDialogOptionArray options;
  dialog.GetOptions(options, true);
  std::vector<String> result;
  for (TConnectDialogOption* option : options)
    if (!visibleOnly || option->GetVisible()) result.push_back(option->GetCaption());
  return result;
}

TEST(FenwaQtDialog, NewDialogListsItsOptionsByOrder) {
  TMorConnectDialog dialog(nullptr);
  EXPECT_EQ(Captions(dialog, false), (std::vector<String>{u"Server", u"Port", u"Database", u"User Name", u"Password",
                                                           u"Role", u"Client Library", u"Protocol", u"Authentication"}));
  EXPECT_EQ(Captions(dialog, true),
            (std::vector<String>{u"Server", u"Database", u"User Name", u"Password", u"Protocol"}));
  TConnectDialogOptionArray unsorted;
  dialog.GetOptions(unsorted, false);
  ASSERT_EQ(unsorted.size(), 9u);
  EXPECT_EQ(unsorted[0]->GetKind(), okUserName);
  EXPECT_EQ(unsorted[8]->GetKind(), okAuthentication);
  EXPECT_EQ(dialog.GetLabelSet(), lsEnglish);
  EXPECT_EQ(dialog.GetRetries(), 3);
  EXPECT_FALSE(dialog.GetSavePassword());
  EXPECT_TRUE(dialog.GetStoreLogInfo());
  EXPECT_EQ(dialog.GetCaption(), u"Connect");
  EXPECT_EQ(dialog.DefDialogClass(), u"TMorConnectForm");
  EXPECT_TRUE(dialog.GetServerEnumeratorClass().Meta()->InheritsFrom(&TMorServerEnumerator::ClassInfo()));
}

TEST(FenwaQtDialog, LabelSetsAndTheSwitchToCustom) {
  TMorConnectDialogFmx dialog(nullptr);
  dialog.GetDatabase()->SetCaption(u"DB");
  EXPECT_EQ(dialog.GetLabelSet(), lsCustom) << "a caption changed by hand";
  dialog.GetRole()->SetCaption(u"R");
  dialog.GetPort()->SetCaption(u"P");
  dialog.SetLabelSet(lsCustom);
  EXPECT_EQ(dialog.GetDatabaseLabel(), u"DB");
  EXPECT_EQ(dialog.GetPort()->GetCaption(), u"P");
  EXPECT_EQ(dialog.GetRole()->GetCaption(), u"Role") << "Role, Client Library and Authentication always";
  dialog.SetLabelSet(lsGerman);
  EXPECT_EQ(dialog.GetLabelSet(), lsGerman) << "the set's own caption changes keep it";
  EXPECT_EQ(dialog.GetDatabaseLabel(), u"Database");
  EXPECT_EQ(dialog.GetProtocolLabel(), u"Protocol");
  dialog.SetProtocolLabel(u"Via");
  EXPECT_EQ(dialog.GetLabelSet(), lsCustom);
  dialog.SetLabelSet(lsEnglish);
  dialog.SetCaption(u"Log in");
  EXPECT_EQ(dialog.GetLabelSet(), lsCustom) << "the form caption too";
}

TEST(FenwaQtDialog, OptionAssignmentCopiesCaptionAndVisibility) {
  TMorConnectDialog dialog(nullptr), other(nullptr);
  other.GetPort()->SetVisible(true);
  other.GetPort()->SetCaption(u"TCP port");
  other.GetPort()->SetOrder(9);
  dialog.SetPort(other.GetPort());
  EXPECT_TRUE(dialog.GetPort()->GetVisible());
  EXPECT_EQ(dialog.GetPort()->GetCaption(), u"TCP port");
  EXPECT_EQ(dialog.GetPort()->GetOrder(), 1) << "order and kind stay";
  EXPECT_EQ(dialog.GetPort()->GetKind(), okPort);
}

TEST(FenwaQtDialog, OlderFormFilesAndWhatIsWritten) {
  TFormRoot root(nullptr);
  root.SetName(u"Form1");
  LoadForm(
      "object Form1: TFormRoot\n"
      "  object Dialog1: TMorConnectDialog\n"
      "    Retries = 0\n"
      "    DatabaseLabel = 'DB'\n"
      "    ProtocolLabel = 'Link'\n"
      "    Port.Visible = True\n"
      "  end\n"
      "end\n",
      &root);
  auto* dialog = dynamic_cast<TMorConnectDialog*>(root.FindComponent(u"Dialog1"));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->GetDatabaseLabel(), u"DB");
  EXPECT_EQ(dialog->GetProtocolLabel(), u"Link");
  EXPECT_EQ(dialog->GetRetries(), 0);
  EXPECT_TRUE(dialog->GetPort()->GetVisible());
  EXPECT_EQ(dialog->GetLabelSet(), lsEnglish) << "loading does not make the captions custom";

  const std::string text = SaveForm(&root);
  EXPECT_EQ(text.find("DatabaseLabel"), std::string::npos) << text;
  EXPECT_NE(text.find("Database.Caption = 'DB'"), std::string::npos) << text;
  EXPECT_NE(text.find("Retries = 0"), std::string::npos) << text;
  EXPECT_EQ(text.find("StoreLogInfo"), std::string::npos) << "defaults are not written\n" << text;
  // The published properties in their order.
  EXPECT_LT(text.find("Retries"), text.find("Database.Caption"));
  EXPECT_LT(text.find("Server.Caption"), text.find("Database.Caption"));
}

TEST(FenwaQtDialog, LoadingTheLibrarySetsTheDefaultDialog) {
  ASSERT_TRUE(DefConnectDialogClassProc);
  TMorConnection connection(nullptr);
  EXPECT_TRUE(connection.ConnectDialogClass().Meta() == &TMorConnectDialog::ClassInfo());
  // The Fmx binding never replaces a dialog class already set, whatever the order.
  FenwaQtInitialization();
  EXPECT_TRUE(connection.ConnectDialogClass().Meta() == &TMorConnectDialog::ClassInfo());
  EXPECT_TRUE(GetClass(u"TMorConnectDialogFmx"));
  EXPECT_NO_THROW(VekQt::FindFormClass(u"TMorConnectForm"));
}

// A connection of the core but of no edition.
class TOtherConnection : public TCustomKyConnection {
  PL_CLASS(TOtherConnection, TCustomKyConnection)
public:
  using TCustomKyConnection::TCustomKyConnection;
};

TEST(FenwaQtDialog, ExecuteNeedsAConnectionOfTheEdition) {
  TMorConnectDialog dialog(nullptr);
  try {
    dialog.Execute();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.GetMessage(), u"Connection is not defined");
  }
  TOtherConnection other(nullptr);
  dialog.SetConnection(&other);
  EXPECT_THROW(dialog.Execute(), EInvalidCast) << "before any form shows";
  dialog.SetConnection(nullptr);
}

// The form is cancelled after the user edited the rows: every setting is as before Execute.
TEST(FenwaQtDialog, CancelRestoresTheSettings) {
  TRegistryFolder store(true);
  TMorConnection connection(nullptr);
  connection.SetDatabase(u"/data/before.fdb");
  connection.SetServer(u"before-host");
  connection.SetPort(u"3050");
  connection.SetUsername(u"ALICE");
  connection.GetOptions()->SetRole(u"R1");
  TMorConnectDialog dialog(nullptr);
  dialog.SetConnection(&connection);
  for (TConnectDialogOption* option : {dialog.GetPort(), dialog.GetRole(), dialog.GetClientLibrary(),
                                       dialog.GetTrustedAuthentication()})
    option->SetVisible(true);
  WhenModalShows([](QWidget* window) {
    auto* form = qobject_cast<TMorConnectForm*>(window);
    ASSERT_TRUE(form);
    form->edDatabase->setEditText(QStringLiteral("/data/after.fdb"));
    form->edPort->setText(QStringLiteral("3999"));
    form->edServer->setEditText(QStringLiteral("after-host"));
    form->edUsername->setText(QStringLiteral("BOB"));
    form->edRole->setText(QStringLiteral("R2"));
    form->edClientLibrary->setText(QStringLiteral("libother.so"));
    form->cbTrustedAuthentication->setChecked(true);
    form->edProtocol->setCurrentIndex(3);
    form->edExit();
    form->btCancel->click();
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(connection.GetDatabase(), u"/data/before.fdb");
  EXPECT_EQ(connection.GetPort(), u"3050");
  EXPECT_EQ(connection.GetServer(), u"before-host");
  EXPECT_EQ(connection.GetUsername(), u"ALICE");
  EXPECT_EQ(connection.GetOptions()->GetRole(), u"R1");
  EXPECT_EQ(connection.GetClientLibrary(), u"");
  EXPECT_FALSE(connection.GetOptions()->GetTrustedAuthentication());
  EXPECT_EQ(connection.GetOptions()->GetProtocol(), TCP);
  TRegistry registry;
  EXPECT_FALSE(registry.KeyExists(u"\\SOFTWARE\\Tarvel\\FENWA\\Connect")) << "a cancelled login stores nothing";
}

// ---- History ----

class FenwaQtHistory : public ::testing::Test {
protected:
  TRegistryFolder Store{true};
  TMorConnection Connection{nullptr};
  TMorConnectDialog Dialog{nullptr};
  void SetUp() override { Dialog.SetConnection(&Connection); }
  void Record(const String& server, const String& database, TMorProtocol protocol = TCP) {
    Connection.SetServer(server);
    Connection.SetDatabase(database);
    Connection.GetOptions()->SetProtocol(protocol);
    Dialog.SaveServerListToRegistry();
  }
  std::vector<String> Servers(bool includeEmpty = false) {
    TStringList list;
    GetMorServerList(&list, includeEmpty);
    std::vector<String> result;
    for (Integer i = 0; i < list.GetCount(); ++i) result.push_back(list[i]);
    return result;
  }
  std::vector<String> Databases(const String& server) {
    TStringList list;
    GetMorDatabaseList(server, &list);
    std::vector<String> result;
    for (Integer i = 0; i < list.GetCount(); ++i) result.push_back(list[i]);
    return result;
  }
};

TEST_F(FenwaQtHistory, EmptyStoreLeavesListsAlone) {
  TStringList list;
  list.Add(u"kept");
  GetMorServerList(&list, true);
  GetMorDatabaseList(u"A", &list);
  GetMorDatabaseList(1, &list);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(GetMorProtocol(u"A"), -1);
  EXPECT_EQ(GetMorServerIndex(u"A"), -1);

  Record(u"A", u"D", SPX);
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(u"\\SOFTWARE\\Tarvel\\FENWA\\Connect\\Server 1", false));
  EXPECT_EQ(registry.ReadString(u"Server"), u"A");
  EXPECT_EQ(registry.ReadInteger(u"Protocol"), Integer(SPX));
  EXPECT_EQ(registry.ReadString(u"Database 1"), u"D");
  EXPECT_FALSE(registry.KeyExists(u"\\SOFTWARE\\Tarvel\\FENWA\\Connect\\Server 0"));
  EXPECT_EQ(GetMorProtocol(u"A"), Integer(SPX));
}

TEST_F(FenwaQtHistory, MostRecentFirstWithItsDatabases) {
  Record(u"C", u"c1");
  Record(u"B", u"b1");
  Record(u"B", u"b2");
  Record(u"A", u"a1");
  ASSERT_EQ(Servers(), (std::vector<String>{u"A", u"B", u"C"}));
  EXPECT_EQ(Databases(u"B"), (std::vector<String>{u"b2", u"b1"}));

  Record(u"B", u"X", Local);
  EXPECT_EQ(Servers(), (std::vector<String>{u"B", u"A", u"C"})) << "B first, A moved down, C kept its number";
  EXPECT_EQ(Databases(u"B"), (std::vector<String>{u"X", u"b2", u"b1"}));
  EXPECT_EQ(GetMorProtocol(u"B"), Integer(Local));
  EXPECT_EQ(GetMorServerIndex(u"C"), 3);

  Record(u"B", u"B2");  // the same database in other letters: not repeated
  EXPECT_EQ(Databases(u"B"), (std::vector<String>{u"B2", u"X", u"b1"}));

  Record(u"Z", u"z1");
  EXPECT_EQ(Servers(), (std::vector<String>{u"Z", u"B", u"A", u"C"}));
  TRegistry registry;
  EXPECT_FALSE(registry.KeyExists(u"\\SOFTWARE\\Tarvel\\FENWA\\Connect\\Server 5"));
  EXPECT_FALSE(registry.KeyExists(u"\\SOFTWARE\\Tarvel\\FENWA\\Connect\\Server 0"));
}

TEST_F(FenwaQtHistory, LetterCaseOfServers) {
  Record(u"DB1", u"first");
  Record(u"other", u"o");
  Record(u"db1", u"second");
  EXPECT_EQ(Servers(), (std::vector<String>{u"db1", u"other"})) << "the entry is reused and takes the new case";
  EXPECT_EQ(Databases(u"db1"), (std::vector<String>{u"second", u"first"}));
  EXPECT_TRUE(Databases(u"Db1").empty()) << "a lookup by name is exact";
  EXPECT_EQ(GetMorProtocol(u"DB1"), -1);

  Record(u"", u"nowhere");
  EXPECT_EQ(Servers(false), (std::vector<String>{u"db1", u"other"}));
  EXPECT_EQ(Servers(true), (std::vector<String>{u"", u"db1", u"other"}));
}

TEST_F(FenwaQtHistory, StoredSettingsFollowTheVisibleOptions) {
  Connection.SetDatabase(u"/d.fdb");
  Connection.SetPort(u"3051");
  Connection.SetUsername(u"U");
  Connection.SetPassword(u"secret");
  Connection.GetOptions()->SetProtocol(NetBEUI);
  Dialog.GetPort()->SetVisible(true);
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Dialog.GetServerListKeyPath(), true));
    Dialog.SaveInfoToRegistry(&registry);
    EXPECT_EQ(registry.ReadString(u"Port"), u"3051");
    EXPECT_EQ(registry.ReadString(u"Protocol"), u"NetBEUI");
    EXPECT_EQ(registry.ReadString(u"Username"), u"U");
    EXPECT_FALSE(registry.ValueExists(u"Password")) << "SavePassword is off";
    EXPECT_FALSE(registry.ValueExists(u"Role")) << "hidden";
    Dialog.GetPort()->SetVisible(false);
    Dialog.SaveInfoToRegistry(&registry);
    EXPECT_FALSE(registry.ValueExists(u"Port")) << "a hidden Port deletes its value";
    registry.WriteString(u"Port", u"4000");
    registry.WriteInteger(u"Protocol", 2);  // as older versions stored it
  }
  Connection.GetOptions()->SetProtocol(TCP);
  Connection.SetPort(u"3050");
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(Dialog.GetServerListKeyPath(), false));
  Dialog.LoadInfoFromRegistry(&registry);
  EXPECT_EQ(Connection.GetPort(), u"3050") << "a hidden Port is not loaded";
  EXPECT_EQ(Connection.GetOptions()->GetProtocol(), SPX);
  registry.WriteString(u"Protocol", u"Pigeon");
  registry.WriteInteger(u"Database", 7);
  EXPECT_THROW(Dialog.LoadInfoFromRegistry(&registry), ERegistryException) << "a value of the wrong type";
  registry.WriteString(u"Database", u"/d.fdb");
  Dialog.LoadInfoFromRegistry(&registry);
  EXPECT_EQ(Connection.GetOptions()->GetProtocol(), SPX) << "no protocol of that name: left as it is";
}

TEST_F(FenwaQtHistory, SavedPasswordOnlyWhenAsked) {
  Connection.SetUsername(u"U");
  Connection.SetPassword(u"secret");
  Dialog.SetSavePassword(true);
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(Dialog.GetServerListKeyPath(), true));
  Dialog.SaveInfoToRegistry(&registry);
  EXPECT_EQ(registry.ReadString(u"Password"), u"secret");
  Dialog.SetSavePassword(false);
  Dialog.SaveInfoToRegistry(&registry);
  EXPECT_FALSE(registry.ValueExists(u"Password")) << "turning the option off removes the stored password";
}

// The server drop-down shows the history, most recent first, before what the enumerator finds.
TEST_F(FenwaQtHistory, ServerListIncludesTheHistoryFirst) {
  Record(u"beta", u"b");
  Record(u"alpha", u"a");
  TStringList list;
  Dialog.GetServerList(&list);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list[0], u"alpha");
  EXPECT_EQ(list[1], u"beta");
}

}  // namespace
