/*
 * Checks the login dialog of a connection: which user-interface hook shows it, what becomes of the
 * login when it is cancelled, and how its captions, options and server list behave. The hooks are
 * process-wide function pointers, so a test installs scripted functions that record the call,
 * change the login through the dialog's connection and return a preset answer. That record and
 * answer are static and reset before a test; the hooks are set back to null after it.
 * TEditionDialog adds options, a stored label set and an enumerator to the core dialog, while
 * TCustomConnectDialog is also used directly to show the base behaviour.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KyAccessFixture.h"
#include "PlFinally.h"

namespace {

// The core's own dialog class, as a connection of no edition uses it.
class TCoreDialogConnection : public TFixtureConnection {
  PL_CLASS(TCoreDialogConnection, TFixtureConnection)
public:
  TConnectDialogClass ConnectDialogClass() override { return TConnectDialogClass::Of<TCustomConnectDialog>(); }
};

// What the user-interface hooks saw, and what they answer; a form that changes the login and is
// cancelled.
struct TFormScript {
  // Function-local statics hold the script because the hooks are plain function pointers and
  // cannot carry a test's own state.
  static std::vector<String>& Calls() {
    static std::vector<String> calls;
    return calls;
  }
  static bool& Confirm() {
    static bool confirm = false;
    return confirm;
  }
  // Changes the login before answering, so that after a false answer the old values can only be
  // there if Execute put them back. The dialog must have a connection, as it is dereferenced here.
  // An entry reads hook, space, class name, such as "vcl TCustomConnectDialog".
  static bool Show(const char16_t* hook, TCustomConnectDialog* dialog) {
    Calls().push_back(String(hook) + u" " + dialog->ClassName());
    dialog->GetConnection()->SetUsername(u"changed");
    dialog->GetConnection()->SetServer(u"elsewhere");
    return Confirm();
  }
  static bool Vcl(TCustomConnectDialog* dialog) { return Show(u"vcl", dialog); }
  static bool Fmx(TCustomConnectDialog* dialog) { return Show(u"fmx", dialog); }
};

String Title;
String TitleOf() { return Title; }

class TConnectDialogFmx : public TCustomConnectDialog {
  PL_CLASS(TConnectDialogFmx, TCustomConnectDialog)
public:
  explicit TConnectDialogFmx(TComponent* owner) : TCustomConnectDialog(owner) {}
};

// An edition's dialog: more fields, its own enumerator.
class TServersEnumerator : public TNxServerEnumerator {
  PL_CLASS(TServersEnumerator, TNxServerEnumerator)
public:
  void GetServerList(TStrings* list) override { list->SetText(u"alpha\nbeta"); }
};

class TEditionDialog : public TCustomConnectDialog {
  PL_CLASS(TEditionDialog, TCustomConnectDialog)
public:
  explicit TEditionDialog(TComponent* owner = nullptr) : TCustomConnectDialog(owner) {}
  TClassRef<TNxServerEnumerator> GetServerEnumeratorClass() override {
    return TClassRef<TNxServerEnumerator>::Of<TServersEnumerator>();
  }
  // Fills the array with orders 3, 2, 0, 1, 1 on purpose, so that sorting has work to do. The base
  // call comes last because it sorts what the array already holds, and leaves it alone when
  // `ordered` is false.
  void GetOptions(TConnectDialogOptionArray& options, bool ordered) override {
    options = {&Database, GetPassword(), GetServer(), &Port, GetUserName()};
    TCustomConnectDialog::GetOptions(options, ordered);
  }
  // As an edition: the set is stored and its texts written.
  void SetLabelSet(TLabelSet value) override {
    TCustomConnectDialog::SetLabelSet(value);
    // Stored after the base call, which on its own leaves the set at lsCustom; the requested value
    // therefore has the last word.
    FLabelSet = value;
  }
  TNxServerEnumerator* Enumerator() const { return FServerEnumerator; }
  void BeginLoading() { IncludeComponentState(csLoading); }
  void EndLoading() { Loaded(); }

  TConnectDialogOption Database{this, okDatabase, 3, true};
  // Shares order 1 with the user name option, which gives the sort a tie, and is invisible so that
  // a copied visibility can be told from the server option's.
  TConnectDialogOption Port{this, okPort, 1, false};
};

class KyAccessConnectDialog : public KyAccessTest {
protected:
  void SetUp() override {
    KyAccessTest::SetUp();
    TFormScript::Calls().clear();
    TFormScript::Confirm() = false;
  }
  void TearDown() override {
    // Cleared before the base teardown; a hook left behind would still be in place for the next
    // test.
    ShowConnectFormProc = nullptr;
    ShowConnectFormProcFmx = nullptr;
    ApplicationTitleProc = nullptr;
    KyAccessTest::TearDown();
  }
};

TEST_F(KyAccessConnectDialog, WithoutAFormExecuteFailsAndRestoresTheLogin) {
  TCustomConnectDialog alone(nullptr);
  EXPECT_EQ(MessageOf([&] { alone.Execute(); }), u"Connection is not defined");

  TCoreDialogConnection conn;
  conn.SetUsername(u"sysdba");
  conn.SetPassword(u"secret");
  conn.SetServer(u"here");
  // No form hook is installed yet, so the login cannot be confirmed: Connect ends in EAbort and
  // the server counts no connection attempt.
  EXPECT_THROW(conn.Connect(), EAbort);
  EXPECT_FALSE(conn.GetConnected());
  EXPECT_EQ(Server.Connects, 0);

  // A form that changes the login and is cancelled leaves it as it was; confirmed, it stays.
  ShowConnectFormProc = &TFormScript::Vcl;
  TCustomConnectDialog dialog(nullptr);
  conn.SetConnectDialog(&dialog);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(conn.GetUsername(), u"sysdba");
  EXPECT_EQ(conn.GetPassword(), u"secret");
  EXPECT_EQ(conn.GetServer(), u"here");
  TFormScript::Confirm() = true;
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(conn.GetUsername(), u"changed");
  EXPECT_EQ(conn.GetServer(), u"elsewhere");
  // Detached while both objects exist: `dialog` is declared after `conn` and is therefore
  // destroyed first.
  conn.SetConnectDialog(nullptr);
}

TEST_F(KyAccessConnectDialog, TheFmxHookServesFmxDialogsInsideADevelopmentEnvironmentOnly) {
  ShowConnectFormProc = &TFormScript::Vcl;
  ShowConnectFormProcFmx = &TFormScript::Fmx;
  ApplicationTitleProc = &TitleOf;
  TFixtureConnection conn;
  TConnectDialogFmx fmx(nullptr);
  TCustomConnectDialog plain(nullptr);
  fmx.SetConnection(&conn);
  plain.SetConnection(&conn);
  // The rows mark where the name must stand: "Delphi 12" counts but "My Delphi" does not, whereas
  // Lazarus counts in the middle of a title.
  const struct {
    const char16_t* Title;
    bool Development;
  } titles[] = {{u"Delphi 12", true},     {u"C++Builder", true}, {u"Embarcadero RAD Studio", true},
                {u"My Lazarus app", true}, {u"My Delphi", false}, {u"Payroll", false}};
  for (const auto& t : titles) {
    Title = t.Title;
    TFormScript::Calls().clear();
    fmx.Execute();
    plain.Execute();
    EXPECT_EQ(TFormScript::Calls(),
              (std::vector<String>{t.Development ? u"fmx TConnectDialogFmx" : u"vcl TConnectDialogFmx",
                                   u"vcl TCustomConnectDialog"}))
        << String(t.Title).ToUtf8();
  }
  // Without the FireMonkey hook the other one serves.
  ShowConnectFormProcFmx = nullptr;
  // This title would select the FireMonkey hook if one were set, so the "vcl" entry comes from the
  // missing hook alone.
  Title = u"Delphi";
  TFormScript::Calls().clear();
  fmx.Execute();
  EXPECT_EQ(TFormScript::Calls(), (std::vector<String>{u"vcl TConnectDialogFmx"}));
}

TEST_F(KyAccessConnectDialog, LabelSetsAndCustomCaptions) {
  TCustomConnectDialog d(nullptr);
  EXPECT_EQ(d.GetLabelSet(), lsCustom);
  EXPECT_EQ(d.GetRetries(), 3);
  EXPECT_TRUE(d.GetStoreLogInfo());
  EXPECT_TRUE(d.GetNeedConnect());
  EXPECT_FALSE(d.GetSavePassword());
  EXPECT_FALSE(d.GetUseServerHistory());

  // The base writes English whatever is asked and keeps the set.
  d.SetLabelSet(lsGerman);
  EXPECT_EQ(d.GetLabelSet(), lsCustom);
  EXPECT_EQ(d.GetCaption(), u"Connect");
  EXPECT_EQ(d.GetConnectButton(), u"Connect");
  EXPECT_EQ(d.GetCancelButton(), u"Cancel");
  EXPECT_EQ(d.GetServerLabel(), u"Server");
  EXPECT_EQ(d.GetUsernameLabel(), u"User Name");
  EXPECT_EQ(d.GetPasswordLabel(), u"Password");

  // Each caption setter turns the set custom, an option's unchanged caption does not, and
  // nothing does while loading.
  using TSet = void (*)(TEditionDialog&);
  const TSet changes[] = {
      [](TEditionDialog& x) { x.SetCaption(u"Log in"); },
      [](TEditionDialog& x) { x.SetConnectButton(u"Go"); },
      [](TEditionDialog& x) { x.SetCancelButton(u"Stop"); },
      [](TEditionDialog& x) { x.SetServerLabel(u"Host"); },
      [](TEditionDialog& x) { x.SetUsernameLabel(u"Login"); },
      [](TEditionDialog& x) { x.GetPassword()->SetCaption(u"Secret"); },
  };
  for (TSet change : changes) {
    TEditionDialog x;
    x.SetLabelSet(lsEnglish);
    x.GetServer()->SetCaption(x.GetServer()->GetCaption());
    EXPECT_EQ(x.GetLabelSet(), lsEnglish);
    change(x);
    EXPECT_EQ(x.GetLabelSet(), lsCustom);
    // Going back to English also rewrites the texts, for example "Host" to "Server", so the same
    // change is a real one again when it is repeated during loading.
    x.SetLabelSet(lsEnglish);
    x.BeginLoading();
    change(x);
    x.EndLoading();
    EXPECT_EQ(x.GetLabelSet(), lsEnglish);
  }
}

TEST_F(KyAccessConnectDialog, OptionsSortByOrderAndCopyCaptionAndVisibility) {
  TEditionDialog d;
  TConnectDialogOptionArray options;
  d.GetOptions(options, false);
  EXPECT_EQ(options, (TConnectDialogOptionArray{&d.Database, d.GetPassword(), d.GetServer(), &d.Port, d.GetUserName()}));
  d.GetOptions(options, true);
  std::vector<Integer> kinds;
  for (TConnectDialogOption* o : options) kinds.push_back(o->GetKind());
  // Server 0, Port 1 and User name 1 in either order, Password 2, Database 3.
  ASSERT_EQ(kinds.size(), 5u);
  EXPECT_EQ(kinds[0], okServer);
  // Both have order 1, and the sort is not required to keep equal orders in their original
  // sequence.
  EXPECT_TRUE((kinds[1] == okPort && kinds[2] == okUserName) || (kinds[1] == okUserName && kinds[2] == okPort));
  EXPECT_EQ(kinds[3], okPassword);
  EXPECT_EQ(kinds[4], okDatabase);

  // A table of orders, the sort's worst cases among them.
  const std::vector<std::vector<Integer>> orders = {{}, {5}, {2, 1}, {1, 1, 1}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
                                                    {0, 9, 1, 8, 2, 7, 3, 6, 4, 5}, {3, 3, 1, 1, 2, 2, 0}};
  for (const auto& order : orders) {
    // Owns the options, since `list` holds bare pointers; it is declared first and so outlives
    // them.
    std::vector<std::unique_ptr<TConnectDialogOption>> held;
    TConnectDialogOptionArray list;
    for (Integer o : order) {
      held.push_back(std::make_unique<TConnectDialogOption>(&d, okHome, o, true));
      list.push_back(held.back().get());
    }
    // The qualified call bypasses the override in TEditionDialog, which would replace the list
    // with its own five options.
    d.TCustomConnectDialog::GetOptions(list, true);
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1]->GetOrder(), list[i]->GetOrder());
    EXPECT_EQ(list.size(), order.size());
  }

  // Order: a negative value is ignored. Assign: caption and visibility, not order or kind.
  d.Port.SetOrder(-1);
  EXPECT_EQ(d.Port.GetOrder(), 1);
  d.SetLabelSet(lsEnglish);
  d.Port.SetCaption(u"Port");
  // Set again because the caption change may have turned the set custom; the last check of this
  // test needs to start from English.
  d.SetLabelSet(lsEnglish);
  // Copies into the dialog's existing server option instead of replacing it, so order 0 and kind
  // okServer survive while the caption and the invisibility of Port arrive.
  d.SetServer(&d.Port);
  EXPECT_EQ(d.GetServer()->GetCaption(), u"Port");
  EXPECT_FALSE(d.GetServer()->GetVisible());
  EXPECT_EQ(d.GetServer()->GetOrder(), 0);
  EXPECT_EQ(d.GetServer()->GetKind(), okServer);
  EXPECT_EQ(d.GetLabelSet(), lsEnglish) << "the copy does not tell the dialog";
}

TEST_F(KyAccessConnectDialog, OlderFormsGiveTheLabelsAndDropSavePassword) {
  TEditionDialog d;
  LoadForm(
      "object D: TEditionDialog\n"
      "  ServerLabel = 'Host'\n"
      "  UsernameLabel = 'Login'\n"
      "  PasswordLabel = 'Secret'\n"
      "  SavePassword = True\n"
      "end\n",
      &d);
  EXPECT_EQ(d.GetServerLabel(), u"Host");
  EXPECT_EQ(d.GetUsernameLabel(), u"Login");
  EXPECT_EQ(d.GetPasswordLabel(), u"Secret");
  // The form said True: the old property is accepted when read, but its value is discarded.
  EXPECT_FALSE(d.GetSavePassword());
  EXPECT_EQ(d.GetLabelSet(), lsCustom);
  const std::string written = SaveForm(&d);
  EXPECT_EQ(written.find("Label"), std::string::npos) << written;
  EXPECT_EQ(written.find("SavePassword"), std::string::npos) << written;
}

TEST_F(KyAccessConnectDialog, TheServerListComesFromTheEditionsEnumerator) {
  TEditionDialog d;
  TStringList list;
  d.GetServerList(&list);
  EXPECT_EQ(list.GetCount(), 2);
  TNxServerEnumerator* first = d.Enumerator();
  ASSERT_NE(first, nullptr);
  d.GetServerList(&list);
  EXPECT_EQ(d.Enumerator(), first) << "kept while of the right class";

  TCustomConnectDialog base(nullptr);
  EXPECT_NE(MessageOf([&] { base.GetServerList(&list); }).find(u"Must be overrided"), String::npos);
}

TEST_F(KyAccessConnectDialog, AFreedConnectionLeavesTheDialog) {
  TCustomConnectDialog dialog(nullptr);
  // Created on the heap because it has to die before the dialog. The second round makes the link
  // from the connection's side and ends with Free instead of delete; both ways must clear the
  // dialog's pointer.
  auto* conn = new TFixtureConnection;
  dialog.SetConnection(conn);
  delete conn;
  EXPECT_EQ(dialog.GetConnection(), nullptr);
  auto* named = new TFixtureConnection;
  named->SetConnectDialog(&dialog);
  named->Free();
  EXPECT_EQ(dialog.GetConnection(), nullptr);
}

}  // namespace
