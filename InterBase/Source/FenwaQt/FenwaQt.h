// The edition's connect dialogs (library fenwaqt280, on Qt 6 Widgets): TMorConnectDialog and
// TMorConnectDialogFmx, one source for both, and the connect history in the current user's
// settings store (PlRegistry.h).
//
// A dialog adds six options to the core's three (Database, Protocol, Port, Role, ClientLibrary,
// TrustedAuthentication); its form is TMorConnectForm (MorConnectForm.h). Execute keeps the
// connection's database, protocol, port, role, client library and trusted authentication and
// puts them back when the user cancels (or the form raises); the core puts back server, user
// name and password.
//
// The two classes differ only in their names: the core's Execute picks the form hook of the
// "...Fmx" class inside a development environment, and loading the library makes
// TMorConnectDialog the connection's default dialog (DefConnectDialogClassProc), the "...Fmx"
// class only where none is set, which with both in one library never happens.
//
// Store layout, below "\SOFTWARE\Tarvel\FENWA\" (GetKeyPath):
//   Connect                      the stored login values: the core's "Server", "Username" and
//                                (with SavePassword) "Password", then "Database", "Protocol" (the
//                                protocol's name; an older integer is read too), "Port", "Role",
//                                "ClientLibrary" (strings) and "TrustedAuthentication" (0 or 1),
//                                each only while its option is visible (deleted while hidden)
//   Connect\Server N             the history, N = 1, 2, ... without gaps, 1 the most recent:
//                                "Server" (text), "Protocol" (ordinal), "Database N" (texts,
//                                most recent first, no two differing only in letter case)
// SavePassword stores the password as plain text in the store; the store's file is readable by
// its owner only. The option is off by default.
#pragma once

#include "MorAccess.h"

// The servers of the history, most recent first: the list is cleared and filled when the history
// exists (entries with an empty server only with `includeEmpty`), else left as it is.
void GetMorServerList(TStrings* list, bool includeEmpty = false);
// The databases of history entry `serverNumber` (Server N), most recent first; the list is left
// as it is when the entry is missing.
void GetMorDatabaseList(Integer serverNumber, TStrings* list);
// The same for a server named exactly `server` (letter case counts).
void GetMorDatabaseList(const String& server, TStrings* list);
// The protocol ordinal last used with the server (exact name), -1 when it is not in the history
// or has none.
Integer GetMorProtocol(const String& server);
// The number of the last history entry named exactly `server`, -1 when none is.
Integer GetMorServerIndex(const String& server);

class TCustomMorConnectDialog : public TCustomConnectDialog {
  PL_CLASS(TCustomMorConnectDialog, TCustomConnectDialog)
  PL_PUBLISHED(TCustomMorConnectDialog)
public:
  explicit TCustomMorConnectDialog(TComponent* owner);
  ~TCustomMorConnectDialog() override;

  bool Execute() override;
  // UserName, Password, Server, Database, Protocol, Port, Role, ClientLibrary,
  // TrustedAuthentication, sorted by Order when asked.
  void GetOptions(TConnectDialogOptionArray& options, bool ordered = true) override;
  // The core's captions, then Database, Protocol and Port (unless lsCustom, which keeps every
  // caption as it is) and always Role, Client Library and Authentication.
  void SetLabelSet(TLabelSet value) override;
  String DefDialogClass() override { return u"TMorConnectForm"; }
  TClassRef<TNxServerEnumerator> GetServerEnumeratorClass() override;
  // The dialog's connection as the edition's; raises EInvalidCast for a connection of another
  // class.
  TMorConnection* GetConnection() const { return As<TMorConnection>(FConnection); }

  String GetKeyPath() override { return u"\\SOFTWARE\\Tarvel\\FENWA\\"; }
  void SaveServerListToRegistry() override;
  void LoadServerListFromRegistry(TStrings* list) override { GetMorServerList(list, false); }
  void SaveInfoToRegistry(TRegistry* registry) override;
  void LoadInfoFromRegistry(TRegistry* registry) override;

  TConnectDialogOption* GetDatabase() const { return FDatabaseOption; }
  void SetDatabase(TConnectDialogOption* value) { FDatabaseOption->Assign(value); }
  TConnectDialogOption* GetProtocol() const { return FProtocolOption; }
  void SetProtocol(TConnectDialogOption* value) { FProtocolOption->Assign(value); }
  TConnectDialogOption* GetPort() const { return FPortOption; }
  void SetPort(TConnectDialogOption* value) { FPortOption->Assign(value); }
  TConnectDialogOption* GetRole() const { return FRoleOption; }
  void SetRole(TConnectDialogOption* value) { FRoleOption->Assign(value); }
  TConnectDialogOption* GetClientLibrary() const { return FClientLibraryOption; }
  void SetClientLibrary(TConnectDialogOption* value) { FClientLibraryOption->Assign(value); }
  TConnectDialogOption* GetTrustedAuthentication() const { return FTrustedAuthenticationOption; }
  void SetTrustedAuthentication(TConnectDialogOption* value) { FTrustedAuthenticationOption->Assign(value); }
  const String& GetDatabaseLabel() const { return FDatabaseOption->GetCaption(); }
  void SetDatabaseLabel(const String& value) { FDatabaseOption->SetCaption(value); }
  const String& GetProtocolLabel() const { return FProtocolOption->GetCaption(); }
  void SetProtocolLabel(const String& value) { FProtocolOption->SetCaption(value); }

protected:
  // The core's older properties, then "DatabaseLabel" and "ProtocolLabel", read only.
  void DefineProperties(TFiler* filer) override;
  void ReadDatabaseLabel(TReader* reader) { SetDatabaseLabel(reader->ReadString()); }
  void ReadProtocolLabel(TReader* reader) { SetProtocolLabel(reader->ReadString()); }

  TConnectDialogOption* FDatabaseOption;
  TConnectDialogOption* FProtocolOption;
  TConnectDialogOption* FPortOption;
  TConnectDialogOption* FRoleOption;
  TConnectDialogOption* FClientLibraryOption;
  TConnectDialogOption* FTrustedAuthenticationOption;
};

class TMorConnectDialog : public TCustomMorConnectDialog {
  PL_CLASS(TMorConnectDialog, TCustomMorConnectDialog)
public:
  explicit TMorConnectDialog(TComponent* owner) : TCustomMorConnectDialog(owner) {}
};

class TMorConnectDialogFmx : public TCustomMorConnectDialog {
  PL_CLASS(TMorConnectDialogFmx, TCustomMorConnectDialog)
public:
  explicit TMorConnectDialogFmx(TComponent* owner) : TCustomMorConnectDialog(owner) {}
};

void FenwaQtInitialization();
