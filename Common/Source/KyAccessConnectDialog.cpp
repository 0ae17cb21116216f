// The connect-dialog base: its fields, captions and label sets, the server list, and the hand-over
// to the form of a user-interface library.
#include "KyAccess.h"

#include <utility>

#include "PlStrUtils.h"

// ---- Options ----

void TConnectDialogOption::DeclarePublished(TPublishedOf<TConnectDialogOption>& p) {
  using O = TConnectDialogOption;
  p.Prop(u"Caption", &O::GetCaption, &O::SetCaption);
  p.Prop(u"Visible", &O::GetVisible, &O::SetVisible);
  p.Prop(u"Order", &O::GetOrder, &O::SetOrder);
}

// The fields are set directly, so OptionChanged is not called on the owner, which is still being
// constructed when it makes its options. FOwner is a plain back pointer: the dialog deletes its
// options.
TConnectDialogOption::TConnectDialogOption(TCustomConnectDialog* owner, TConnectDialogOptionKind kind, Integer order,
                                           bool visible)
    : FOwner(owner), FKind(kind), FVisible(visible), FOrder(order) {}

void TConnectDialogOption::SetCaption(const String& value) {
  // An equal caption returns before OptionChanged, so writing the same text again leaves the
  // dialog's label set alone.
  if (value == FCaption) return;
  FCaption = value;
  FOwner->OptionChanged();
}

void TConnectDialogOption::SetOrder(Integer value) {
  // A negative order is dropped without an error: after 2, setting -1 leaves 2.
  if (value >= 0) FOrder = value;
}

void TConnectDialogOption::AssignTo(TPersistent* dest) {
  auto* target = dynamic_cast<TConnectDialogOption*>(dest);
  if (!target) return TPersistent::AssignTo(dest);
  target->FCaption = FCaption;
  target->FVisible = FVisible;
}

// ---- Dialog ----

namespace {

// Quicksort by Order around the middle element; equal orders end in any order.
void SortByOrder(TConnectDialogOptionArray& options, std::ptrdiff_t low, std::ptrdiff_t high) {
  // Both bounds are inclusive and the range must hold an element, as the pivot is read before any
  // test. Orders {2, 0, 1}: the pivot is 0, right walks down to index 1, the swap gives {0, 2, 1}
  // and the indexes cross. Only the part from index 1 to 2 is sorted again, giving {0, 1, 2}.
  std::ptrdiff_t left = low, right = high;
  const Integer pivot = options[std::size_t((low + high) / 2)]->GetOrder();
  while (left <= right) {
    while (options[std::size_t(left)]->GetOrder() < pivot) ++left;
    while (options[std::size_t(right)]->GetOrder() > pivot) --right;
    // Elements equal to the pivot are swapped too, so both indexes move on and the loop ends even
    // when all orders are the same.
    if (left <= right) std::swap(options[std::size_t(left++)], options[std::size_t(right--)]);
  }
  if (low < right) SortByOrder(options, low, right);
  if (left < high) SortByOrder(options, left, high);
}

bool InDevelopmentEnvironment() {
  const String title = ApplicationTitle();
  // With position 0, rfind can match only at the start of the title; the other two names may stand
  // anywhere in it.
  return title.rfind(u"Delphi", 0) == 0 || title.rfind(u"C++Builder", 0) == 0 ||
         title.find(u"RAD Studio") != String::npos || title.find(u"Lazarus") != String::npos;
}

}  // namespace

TCustomConnectDialog::TCustomConnectDialog(TComponent* owner)
    : TComponent(owner),
      FServerOption(new TConnectDialogOption(this, okServer, 0, true)),
      FUserNameOption(new TConnectDialogOption(this, okUserName, 1, true)),
      FPasswordOption(new TConnectDialogOption(this, okPassword, 2, true)) {}

TCustomConnectDialog::~TCustomConnectDialog() {
  FreeServerEnumerator();
  delete FServerOption;
  delete FUserNameOption;
  delete FPasswordOption;
}

void TCustomConnectDialog::SetConnection(TCustomKyConnection* value) {
  if (value == FConnection) return;
  // The link is one for both sides: it stays while the connection names this dialog.
  if (FConnection && FConnection->GetConnectDialog() != this) FConnection->RemoveFreeNotification(this);
  FConnection = value;
  if (value) value->FreeNotification(this);
}

void TCustomConnectDialog::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // The dialog does not own the connection. Clearing the pointer makes a later Execute raise
  // SConnectionNotDefined instead of using a freed object.
  if (operation == opRemove && component == FConnection) FConnection = nullptr;
}

void TCustomConnectDialog::DefineProperties(TFiler* filer) {
  TComponent::DefineProperties(filer);
  using D = TCustomConnectDialog;
  // The empty writer and the false flag make these four names read-only: form files that hold them
  // still load, and saving leaves them out.
  filer->DefineProperty(u"ServerLabel", TReaderProc::Bind(this, &D::ReadServerLabel), {}, false);
  filer->DefineProperty(u"UsernameLabel", TReaderProc::Bind(this, &D::ReadUsernameLabel), {}, false);
  filer->DefineProperty(u"PasswordLabel", TReaderProc::Bind(this, &D::ReadPasswordLabel), {}, false);
  filer->DefineProperty(u"SavePassword", TReaderProc::Bind(this, &D::ReadSavePassword), {}, false);
}

namespace {

// Runs a step of the settings store; a failure is reported and the login goes on.
template <class F> void WithStore(TObject* sender, F step) {
  try {
    step();
  } catch (...) {
    HandleException(sender, std::current_exception());
  }
}

}  // namespace

bool TCustomConnectDialog::Execute() {
  if (!FConnection) DatabaseError(SConnectionNotDefined);
  // The login is kept before the store or the form can change it. The restore step writes the
  // fields directly, because the setters would call Disconnect on a changed value.
  const String username = FConnection->FUsername;
  const String password = FConnection->FPassword;
  const String server = FConnection->FServer;
  bool result = false;
  const String name = ClassName();
  // The length test comes first, since subtracting 3 from a shorter size would wrap around and
  // make substr throw.
  const bool fmx = name.size() >= 3 && LowerCase(name.substr(name.size() - 3)) == u"fmx";
  const TShowConnectFormProc show =
      InDevelopmentEnvironment() && fmx && ShowConnectFormProcFmx ? ShowConnectFormProcFmx : ShowConnectFormProc;
  auto restore = [&] {
    FConnection->FUsername = username;
    FConnection->FPassword = password;
    FConnection->FServer = server;
  };
  if (show) {
    try {
      // Stored values are loaded before the form is shown, so that it can start with them.
      if (FStoreLogInfo)
        WithStore(this, [&] {
          TRegistry registry;
          if (registry.OpenKeyReadOnly(GetServerListKeyPath())) LoadInfoFromRegistry(&registry);
        });
      result = show(this);
    } catch (...) {
      restore();
      throw;
    }
  }
  // Reached with false when the form reports no login and also when no form procedure is set.
  if (!result) {
    restore();
    return false;
  }
  // Only a successful login is stored. The login and the server list are separate steps, so a
  // failure in the first does not stop the second.
  if (FStoreLogInfo) {
    WithStore(this, [&] {
      TRegistry registry;
      if (registry.OpenKey(GetServerListKeyPath(), true)) SaveInfoToRegistry(&registry);
    });
    WithStore(this, [&] { SaveServerListToRegistry(); });
  }
  return result;
}

String TCustomConnectDialog::GetKeyPath() { return u"\\SOFTWARE\\Tarvel\\Vek\\"; }

String TCustomConnectDialog::GetServerStoreName() { return u"Server"; }

String TCustomConnectDialog::GetServerListKeyPath() { return GetKeyPath() + u"Connect"; }

namespace {

// A value that is no longer wanted is deleted, so hiding a field or switching FSavePassword off
// also removes what an earlier login stored.
void StoreOrDelete(TRegistry* registry, const String& name, bool store, const String& value) {
  if (store) registry->WriteString(name, value);
  else registry->DeleteValue(name);
}

}  // namespace

void TCustomConnectDialog::SaveInfoToRegistry(TRegistry* registry) {
  StoreOrDelete(registry, u"Username", FUserNameOption->GetVisible(), FConnection->FUsername);
  StoreOrDelete(registry, u"Server", FServerOption->GetVisible(), FConnection->FServer);
  StoreOrDelete(registry, u"Password", FSavePassword && FPasswordOption->GetVisible(), FConnection->FPassword);
}

void TCustomConnectDialog::LoadInfoFromRegistry(TRegistry* registry) {
  // The visibility tests match those of SaveInfoToRegistry. A value missing from the key leaves
  // the connection's own setting in place.
  if (FUserNameOption->GetVisible() && registry->ValueExists(u"Username"))
    FConnection->SetUsername(registry->ReadString(u"Username"));
  if (FServerOption->GetVisible() && registry->ValueExists(u"Server"))
    FConnection->SetServer(registry->ReadString(u"Server"));
  if (FSavePassword && FPasswordOption->GetVisible() && registry->ValueExists(u"Password"))
    FConnection->SetPassword(registry->ReadString(u"Password"));
}

void TCustomConnectDialog::GetOptions(TConnectDialogOptionArray& options, bool ordered) {
  // The size test also protects the sort: an empty array would give high = -1, and the pivot would
  // be read from an element that does not exist.
  if (ordered && options.size() > 1) SortByOrder(options, 0, std::ptrdiff_t(options.size()) - 1);
}

void TCustomConnectDialog::OptionChanged() {
  if (!Loading() && !InSetLabelSet) FLabelSet = lsCustom;
}

void TCustomConnectDialog::SetCustomText(String& text, const String& value) {
  if (!Loading()) FLabelSet = lsCustom;
  text = value;
}

void TCustomConnectDialog::SetLabelSet(TLabelSet) {
  // Each SetCaption below may call OptionChanged, which would mark the labels as custom; the flag
  // keeps it quiet until the standard captions are in place.
  InSetLabelSet = true;
  FCaption = u"Connect";
  FConnectButton = u"Connect";
  FCancelButton = u"Cancel";
  FServerOption->SetCaption(u"Server");
  FUserNameOption->SetCaption(u"User Name");
  FPasswordOption->SetCaption(u"Password");
  InSetLabelSet = false;
}

TClassRef<TNxServerEnumerator> TCustomConnectDialog::GetServerEnumeratorClass() {
  AssertionFailed("Must be overrided", __FILE__, __LINE__);
}

void TCustomConnectDialog::GetServerList(TStrings* list) {
  CheckServerEnumerator();
  SetServerEnumerator(FServerEnumerator);
  FServerEnumerator->GetServerList(list);
  // The servers of the history come first, the most recent at the top.
  TStringList history;
  WithStore(this, [&] { LoadServerListFromRegistry(&history); });
  // Going backwards while inserting at 0 keeps the history's order: history {A, B} and list {C}
  // give {B, C}, then {A, B, C}. A server already listed is not inserted twice.
  for (Integer i = history.GetCount() - 1; i >= 0; --i)
    if (list->IndexOf(history[i]) < 0) list->Insert(0, history[i]);
}

void TCustomConnectDialog::CheckServerEnumerator() {
  const TClassRef<TNxServerEnumerator> enumeratorClass = GetServerEnumeratorClass();
  // An enumerator of the wanted class, or of one derived from it, is reused; any other is freed
  // and replaced.
  if (FServerEnumerator && FServerEnumerator->InheritsFrom(*enumeratorClass.Meta())) return;
  FreeServerEnumerator();
  CreateServerEnumerator();
}

void TCustomConnectDialog::CreateServerEnumerator() { SetServerEnumerator(GetServerEnumeratorClass().Create()); }

void TCustomConnectDialog::SetServerEnumerator(TNxServerEnumerator* value) {
  // The dialog owns the enumerator. Without this test, passing the current one would delete the
  // object and then keep its pointer.
  if (value == FServerEnumerator) return;
  delete FServerEnumerator;
  FServerEnumerator = value;
}

void TCustomConnectDialog::FreeServerEnumerator() {
  delete FServerEnumerator;
  FServerEnumerator = nullptr;
}
