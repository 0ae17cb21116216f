// TGDSConnection: binding, the DPB, attaching and detaching, the error routine, validity,
// adopted handles and the property interface.
#include <algorithm>

#include "MorClassesSteps.h"
#include "MorProps.h"
#include "PlStrUtils.h"

using namespace mor_classes;

namespace {

// The parameter text split into lines at ";" and line breaks; a quoted part keeps its
// separators; empty pieces are dropped.
void SplitParamsText(const String& text, TStrings* lines) {
  String piece;
  // Holds the quote character that is open, or 0 outside quotes. Only the same character closes
  // it, so an apostrophe inside double quotes is ordinary text.
  Char quote = 0;
  auto flush = [&] {
    // Trimming serves only the test for an empty piece; the line is added with its blanks and
    // quotes.
    if (!Trim(piece).IsEmpty()) lines->Add(piece);
    piece.clear();
  };
  // The text a=1;b="x;y" gives the two lines a=1 and b="x;y". A quote that is never closed takes
  // the rest of the text into its line.
  for (Char ch : text) {
    if (quote != 0) {
      if (ch == quote) quote = 0;
      piece += ch;
    } else if (ch == u'"' || ch == u'\'') {
      quote = ch;
      piece += ch;
    } else if (ch == u';' || ch == u'\r' || ch == u'\n') {
      flush();
    } else {
      piece += ch;
    }
  }
  // The last piece has no separator behind it and is added here.
  flush();
}

}  // namespace

// With both handlers in place, every edit of FParams is refused while connected and otherwise
// marks the parameter block for rebuilding.
TGDSConnection::TGDSConnection()
    : FGDSSSLOptions(new TGDSSSLOptions), FParams(new TStringList), FDatabaseInfo(new TGDSDatabaseInfo(this)) {
  FParams->SetOnChanging(TNotifyEvent::Bind(this, &TGDSConnection::ParamsChanging));
  FParams->SetOnChange(TNotifyEvent::Bind(this, &TGDSConnection::ParamsChange));
  FlushProps();
}

// The time zone helper and the client library are told to forget this object first, so neither
// calls back into it while it is taken apart. Disconnect may throw and is guarded, as an exception
// must not leave the destructor. The owned objects go last.
TGDSConnection::~TGDSConnection() {
  if (FServedTimeZoneUtils != nullptr) FServedTimeZoneUtils->ForgetConnectionForTimeZone(this);
  if (FGDS != nullptr) FGDS->UnRegisterNotification(TGDS::TNotification::Bind(this, &TGDSConnection::GDSNotification));
  try {
    Disconnect();
  } catch (...) {
    HandleException(this, std::current_exception());
  }
  delete FParams;
  delete FDatabaseInfo;
  delete FGDSSSLOptions;
}

// The record set class of the edition is not part of it yet; the connection's own queries run
// through SelectRows.
const TNxCommandClass& TGDSConnection::GetCommandClass() { return TGDSCommand::CommandClass(); }
TNxRecordSetClass TGDSConnection::GetRecordSetClass() { return TNxRecordSetClass::Of<TGDSRecordSet>(); }
TNxTransactionClass TGDSConnection::GetTransactionClass() { return TNxTransactionClass::Of<TGDSTransaction>(); }
TClassRef<TNxMetaData> TGDSConnection::GetMetaDataClass() { return TClassRef<TNxMetaData>::Of<TGDSMetaData>(); }

TNxLoaderClass TGDSConnection::GetLoaderClass() { return TNxLoaderClass::Of<TGDSLoader>(); }

void TGDSConnection::InitCommandProp(TNxCommand* command) { command->SetTransaction(GetInternalTransaction()); }

void TGDSConnection::InitRecordSetProp(TNxRecordSet* recordSet) {
  TNxConnection::InitRecordSetProp(recordSet);
  // Like the internal command, a record set without a transaction of its own runs in the
  // internal transaction.
  if (!recordSet->GetCommand()->GetTransaction()) recordSet->SetTransaction(GetInternalTransaction());
  recordSet->SetProp(piExtendedFieldsInfo, false);
}

// Identifier 0 stands for the connection's own character set; StatementText and text blobs without
// a set of their own rely on that.
Encoding* TGDSConnection::GetTextEncoding(Integer charsetId) {
  return ClientTextEncoding(charsetId == 0 ? Integer(FCharsetId) : charsetId, IsFBServer());
}

// Plain ASCII is sent as it is, which spares most statements the conversion. A single byte from
// 0x80 up, as in a literal 'é', sends the whole text through the connection's encoding unless
// Unicode is in use.
std::string TGDSConnection::StatementText(const String& sql) {
  std::string text = sql.ToUtf8();
  if (FUseUnicode || std::all_of(text.begin(), text.end(), [](char c) { return static_cast<Byte>(c) < 0x80; }))
    return text;
  return Utf8ToClientBytes(GetTextEncoding(0), text);
}

// Without a library the version is zero, so a comparison with a minimum version treats the client
// as older.
Currency TGDSConnection::ClientVersion() const { return FGDS != nullptr ? FGDS->GetClientVersion().Version : Currency(); }

// The connection has to be registered with the very library FGDS points to, because
// GDSNotification is how that library makes it disconnect and drop the pointer. Hence the old
// registration is withdrawn before the switch.
void TGDSConnection::BindGDS() {
  TGDS* gds = GDSList->GetGDS(FClientLibrary);
  const auto notification = TGDS::TNotification::Bind(this, &TGDSConnection::GDSNotification);
  if (FGDS != nullptr && FGDS != gds) FGDS->UnRegisterNotification(notification);
  FGDS = gds;
  FGDS->RegisterNotification(notification);
}

// The file name is consulted only when no client library was named: "Sales.FDB" is lowered and
// sets the flag. The flag is cleared on each call, so an earlier database leaves no trace.
void TGDSConnection::InitGDS() {
  FirebirdDatabaseDetected = false;
  if (FClientLibrary.IsEmpty()) {
    const String name = LowerCase(FDatabase);
    FirebirdDatabaseDetected = name.ends_with(u".fdb") || name.ends_with(u".fb");
  }
  BindGDS();
}

// Disconnect still needs the library to detach, so the pointer is cleared after it.
void TGDSConnection::GDSNotification() {
  Disconnect();
  FGDS = nullptr;
}

String TGDSConnection::RequestedCharset() const {
  // In Unicode mode a set other than UTF8 is replaced: WIN1252 becomes UNICODE_FSS, while "utf8"
  // in any letter case stays as given.
  return FUseUnicode && UpperCase(FCharset) != u"UTF8" ? String(u"UNICODE_FSS") : FCharset;
}

TDPBSettings TGDSConnection::DPBSettings() const {
  return {FUsername,    FPassword, FCharset, FRole, FUseUnicode, FTrustedAuthentication, FNoDBTriggers, FWireCompression,
          FSQLDialect};
}

// After a failed build the block is empty, and Connect has not yet reset FParamsChanged, so the
// next attempt builds it again.
void TGDSConnection::CreateDPB() {
  try {
    FDPB = BuildDPB(DPBSettings(), FParams, ClientVersion());
  } catch (...) {
    FDPB.clear();
    throw;
  }
}

AnsiString TGDSConnection::PrepareAttach() {
  const String name = GetFullDatabaseName(FServer, FPort, FProtocol, FDatabase, IsClientFB3(), FIPVersion,
                                          FGDSSSLOptions->GetSSLString());
  // This entry tells clients from 2.5 on that the file name is UTF-8. Adding it fires the handlers
  // of FParams: ParamsChanging demands a closed connection, and ParamsChange marks the block.
  // Connect must therefore call this method before it tests FParamsChanged. The search keeps a
  // second connect from adding the entry again.
  if (FirebirdClientFrom(ClientVersion(), 2, 5) && FParams->IndexOf(u"utf8_filename") < 0)
    FParams->Add(u"utf8_filename");
  return AnsiString(ClientText(name));
}

void TGDSConnection::Connect(const String& connectString) {
  if (FConnected) return;
  InitGDS();
  const AnsiString attach = PrepareAttach();
  if (FParamsChanged) {
    CreateDPB();
    FParamsChanged = false;
  }
  try {
    Check(Attach(attach, &FDatabaseHandle));
  } catch (...) {
    // A reconnect made by the error callback keeps its own attachment.
    if (!FConnected) FDatabaseHandle = 0;
    throw;
  }
  TNxConnection::Connect(connectString);
  FConnected = true;
  // In this mode Disconnect keeps the properties, so what was learned from the former attachment
  // is dropped only now.
  if (FDisconnectedMode) FlushServerFacts();
  CheckClientSQLDialect();
  GetDatabaseParameters();
}

// Only the status is returned. Connect checks it after the lock is released, so the error callback
// does not run under this lock.
ISC_STATUS TGDSConnection::Attach(const AnsiString& attach, isc_db_handle* handle) {
  TGDS::TCallLock lock(*FGDS);
  return FGDS->isc_attach_database(FStatusVector, NarrowLength<short>(attach.size(), u"attach string"), attach.c_str(),
                                   handle, NarrowLength<short>(FDPB.size(), u"database parameter block"),
                                   reinterpret_cast<const ISC_SCHAR*>(FDPB.data()));
}

void TGDSConnection::Disconnect() {
  if (!FConnected) return;
  // The server refuses to detach while a transaction is open, so the internal one is committed
  // first, with the connection still marked as open.
  if (FInternalTransaction != nullptr && FInternalTransaction->GetInTransaction()) {
    PL_ASSERT_MSG(FGDS != nullptr, "a connected connection has its client binding");
    FInternalTransaction->Commit();
  }
  // From here on a nested call to Disconnect returns at its first line.
  FConnected = false;
  // The kept statement must go while the attachment still exists. When the connection is lost
  // there is nothing to free at the server, and the handle is only forgotten. The cached row keys
  // belong to this attachment too.
  ForgetKeptStatement(!FGDS->GetAlerterFatalError());
  FRowKeys.clear();
  ISC_STATUS result = 0;
  // An adopted handle is not detached; that is left to the connection or caller it came from.
  if (FNativeConnection && !FGDS->GetAlerterFatalError()) {
    TGDS::TCallLock lock(*FGDS);
    result = FGDS->isc_detach_database(FStatusVector, &FDatabaseHandle);
  }
  // A detach the server refuses (transactions still open) leaves the attachment open: the
  // connection keeps it and stays connected. A lost connection is forgotten.
  if (result > 0 && !EMorError::IsFatalError(static_cast<Integer>(FStatusVector[1]))) {
    // Set before Check, which ends in an exception here, so the caller finds the connection still
    // open with its handle.
    FConnected = true;
    Check(result);
  }
  FDatabaseHandle = 0;
  // The next attachment will be this object's own, even if the last handle was adopted.
  FNativeConnection = true;
  if (FServedTimeZoneUtils != nullptr) {
    FServedTimeZoneUtils->ForgetConnectionForTimeZone(this);
    FServedTimeZoneUtils = nullptr;
  }
  if (!FDisconnectedMode) FlushProps();
  // A positive result at this point means the connection was lost. It is reported only after the
  // local state has been reset, so the caller is left with a properly closed connection.
  Check(result);
}

// One prepared statement is kept between calls. The first run of a text allocates, prepares and
// executes; a repeat with the same text only executes. No parameter or result area is passed, so
// the text must need neither. Errors come back in the caller's status vector and are not raised
// here.
ISC_STATUS TGDSConnection::ExecuteKept(ISC_STATUS* status, isc_tr_handle* transaction, const std::string& text) {
  const auto dialect = static_cast<unsigned short>(FSQLDialect);
  // ForgetKeptStatement takes the call lock itself, so it runs before the lock below.
  if (FKeptStatement != 0 && FKeptText != text) ForgetKeptStatement(true);
  TGDS::TCallLock lock(*FGDS);
  if (FKeptStatement == 0) {
    // Allocated so, the statement goes with its attachment however that ends, and the client
    // clears the handle's cell then: the member's, whose address stays.
    ISC_STATUS result = FGDS->isc_dsql_alloc_statement2(status, &FDatabaseHandle, &FKeptStatement);
    if (result > 0) {
      FKeptStatement = 0;
      return result;
    }
    result = FGDS->isc_dsql_prepare(status, transaction, &FKeptStatement, 0, text.c_str(), dialect, nullptr);
    if (result > 0) {
      // The drop gets a vector of its own, because the caller still has to read the prepare error
      // from status.
      ISC_STATUS_ARRAY ignored{};
      FGDS->isc_dsql_free_statement(ignored, &FKeptStatement, DSQL_drop);
      FKeptStatement = 0;
      return result;
    }
    // Stored only after a successful prepare, so the text always describes a statement that can be
    // executed.
    FKeptText = text;
  }
  return FGDS->isc_dsql_execute(status, transaction, &FKeptStatement, dialect, nullptr);
}

// Gives, for a relation, the column lists that identify a row: its primary key and the unique
// constraints whose columns are all NOT NULL. The result is a reference into FRowKeys, so it must
// not be used after Disconnect or SetDatabaseHandle, which clear that cache.
const std::vector<std::vector<String>>& TGDSConnection::RowKeysOf(const String& relation) {
  if (auto found = FRowKeys.find(relation); found != FRowKeys.end()) return found->second;
  // A constraint's index cannot be made inactive; the test stands for servers that might.
  static const String kKeys =
      u"SELECT C.RDB$CONSTRAINT_NAME, C.RDB$CONSTRAINT_TYPE, S.RDB$FIELD_NAME, F.RDB$NULL_FLAG, D.RDB$NULL_FLAG "
      u"FROM RDB$RELATION_CONSTRAINTS C "
      u"JOIN RDB$INDICES I ON I.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
      u"JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
      u"LEFT JOIN RDB$RELATION_FIELDS F ON F.RDB$RELATION_NAME = C.RDB$RELATION_NAME "
      u"AND F.RDB$FIELD_NAME = S.RDB$FIELD_NAME "
      u"LEFT JOIN RDB$FIELDS D ON D.RDB$FIELD_NAME = F.RDB$FIELD_SOURCE "
      u"WHERE C.RDB$RELATION_NAME = ? AND C.RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE') "
      u"AND (I.RDB$INDEX_INACTIVE IS NULL OR I.RDB$INDEX_INACTIVE = 0) "
      u"ORDER BY C.RDB$CONSTRAINT_NAME";
  // A separate read-only transaction keeps this lookup out of the transactions the caller is
  // working in.
  TGDSTransaction transaction;
  transaction.SetProp(piTransactionReadOnly, true);
  transaction.AddConnection(this);
  // Declared after the transaction, this runs before its destructor, also when the query throws.
  auto remove = Finally([&] { transaction.RemoveConnection(this); });
  std::vector<std::vector<Variant>> rows;
  InTransaction(&transaction, [&] { rows = SelectRows(this, &transaction, kKeys, {Variant(relation)}); });
  std::vector<std::vector<String>> keys;
  // A null or empty flag means the column may hold NULL; only the value 1 forbids it.
  auto flagged = [](const Variant& flag) { return !VarIsNull(flag) && !VarIsEmpty(flag) && flag.AsInteger() == 1; };
  // The query orders by constraint, so the rows of one constraint stand together and the inner
  // loop advances i past them. Rows (PK, ID), (PK, LINE) and (UQ, CODE) give the keys {ID, LINE}
  // and {CODE}. Names are trimmed because system columns may be padded with blanks.
  for (std::size_t i = 0; i < rows.size();) {
    const String constraint = TrimRight(VarToStr(rows[i][0]));
    const bool primary = TrimRight(VarToStr(rows[i][1])) == u"PRIMARY KEY";
    std::vector<String> columns;
    bool notNull = true;
    for (; i < rows.size() && TrimRight(VarToStr(rows[i][0])) == constraint; ++i) {
      columns.push_back(TrimRight(VarToStr(rows[i][2])));
      // NOT NULL can be declared on the column itself or on its domain; either is enough, but
      // every column of the constraint needs it.
      notNull = notNull && (flagged(rows[i][3]) || flagged(rows[i][4]));
    }
    // A unique constraint may admit several rows with NULL, so with a nullable column it does not
    // identify one.
    if (!primary && !notNull) continue;
    // The columns are in name order, not in the order of the index.
    std::sort(columns.begin(), columns.end());
    keys.push_back(std::move(columns));
  }
  // An empty list is stored as well, so a relation without a usable key is not looked up again.
  return FRowKeys.emplace(relation, std::move(keys)).first->second;
}

// The caller passes false when the attachment is lost or replaced: the handle means nothing any
// more, and no client call is made. An error of the drop is ignored, since the statement is
// forgotten in either case.
void TGDSConnection::ForgetKeptStatement(bool free) {
  if (FKeptStatement != 0 && free) {
    ISC_STATUS_ARRAY ignored{};
    TGDS::TCallLock lock(*FGDS);
    FGDS->isc_dsql_free_statement(ignored, &FKeptStatement, DSQL_drop);
  }
  FKeptStatement = 0;
  FKeptText.clear();
}

// Reads the connection's own FStatusVector, so it fits only calls that filled that vector;
// ExecuteKept reports through the caller's.
void TGDSConnection::Check(ISC_STATUS status) {
  if (status > 0) MorError(FStatusVector, true, FComponent);
}

// Control does not come back to the caller: the error is thrown, or, if DoError cleared the fail
// flag, the operation ends through Abort.
void TGDSConnection::MorError(const ISC_STATUS* statusVector, bool useCallback, TObject* component) {
  EMorError error = StatusError(*FGDS, statusVector, FLastError, component);
  bool fail = true;
  if (useCallback) {
    // Stays set only for a fatal error met while it was set (the alerter's lost connection).
    FGDS->SetAlerterFatalError(FGDS->GetAlerterFatalError() && error.IsFatalError());
    try {
      DoError(&error, fail);
    } catch (...) {
      // The flag must not outlive this error, even when the callback throws, or the next
      // Disconnect would skip the detach.
      FGDS->SetAlerterFatalError(false);
      throw;
    }
    FGDS->SetAlerterFatalError(false);
  }
  if (fail) throw error;
  Abort();
}

// RDB$DATABASE has exactly one row, so this is a cheap round trip; a dead connection shows itself
// as an exception.
void TGDSConnection::Ping() {
  auto* transaction = static_cast<TGDSTransaction*>(GetInternalTransaction());
  InTransaction(transaction, [&] { SelectRows(this, transaction, u"SELECT 1 FROM RDB$DATABASE", {}); });
}

// Called for its effect on FIsValid; the answer itself is not needed.
void TGDSConnection::CheckIsValid() { IsValid(); }

// Once FIsValid is false, this returns without asking the server again. Until then each call makes
// a real request, and a failure becomes the answer false instead of an exception.
bool TGDSConnection::IsValid() {
  if (!FIsValid) return false;
  try {
    FDatabaseInfo->GetIntDatabaseInfo(isc_info_base_level);
  } catch (const Exception&) {
    FIsValid = false;
  }
  return FIsValid;
}

// Makes this connection work on the source's attachment. The own one is closed first, and a null
// source leaves the connection closed with no handle.
void TGDSConnection::AssignConnect(TNxConnection* source) {
  if (source == this) return;
  Disconnect();
  if (source == nullptr) {
    SetDatabaseHandle(0);
    return;
  }
  auto* other = As<TGDSConnection>(source);
  FPort = other->FPort;
  FCharset = other->FCharset;
  FCharLength = other->FCharLength;
  FCharsetId = other->FCharsetId;
  FDBSQLDialect = other->FDBSQLDialect;
  FUseUnicode = other->FUseUnicode;
  FClientLibrary = other->FClientLibrary;
  FEnableMorTimeStampTZ = other->FEnableMorTimeStampTZ;
  // A handle is valid only in the library that issued it, so the source's library is taken over
  // before the handle. With FGDS already set, SetDatabaseHandle does not bind another one.
  if (other->FGDS != nullptr && other->FGDS != FGDS) {
    FGDS = other->FGDS;
    FGDS->RegisterNotification(TGDS::TNotification::Bind(this, &TGDSConnection::GDSNotification));
  }
  SetDatabaseHandle(other->GetDatabaseHandle());
  if (ClientVersion() < ClientVersionOf(3, 0)) {
    TNxTransaction* theirs = other->GetInternalTransaction();
    // An active transaction of the source is committed before it is shared and started again
    // afterwards, so its earlier work is made permanent by this step.
    const bool active = theirs->GetInTransaction();
    if (active) theirs->Commit();
    GetInternalTransaction()->AssignConnect(theirs);
    if (active) theirs->StartTransaction();
  }
}

// A nonzero value is an attachment opened elsewhere: the connection counts as open at once, and
// Disconnect will not detach it. Zero returns the object to making its own attachments.
void TGDSConnection::SetDatabaseHandle(isc_db_handle value) {
  if (value == FDatabaseHandle) return;
  // An open attachment of its own is not dropped silently: CheckInactive raises an error. An
  // adopted one can simply be let go.
  if (FNativeConnection)
    CheckInactive();
  else
    Disconnect();
  // The statement belonged to the former attachment, so its handle is forgotten without a client
  // call.
  ForgetKeptStatement(false);
  FRowKeys.clear();
  FDatabaseHandle = value;
  FNativeConnection = value == 0;
  FConnected = value != 0;
  if (value != 0 && FGDS == nullptr) BindGDS();
}

void TGDSConnection::CheckInactive() {
  if (FConnected) RaiseError(SConnectionIsOpened);
}

// Raising here, before the list has changed, leaves FParams matching the attachment that is open.
void TGDSConnection::ParamsChanging(TObject*) { CheckInactive(); }
void TGDSConnection::ParamsChange(TObject*) { FParamsChanged = true; }

void TGDSConnection::SetUsername(const String& value) {
  // Compared before the base class stores the new value, as the difference could not be seen
  // afterwards. SetPassword does the same.
  if (value != FUsername) FParamsChanged = true;
  TNxConnection::SetUsername(value);
}

void TGDSConnection::SetPassword(const String& value) {
  if (value != FPassword) FParamsChanged = true;
  TNxConnection::SetPassword(value);
}

namespace {

// Stores a changed value and marks the parameter block for rebuilding.
template <class T> void SetParam(T& field, const T& value, bool& changed) {
  // An equal value leaves the parameter block alone, so the next Connect need not rebuild it.
  if (field == value) return;
  field = value;
  changed = true;
}

}  // namespace

bool TGDSConnection::SetProp(Integer prop, const Variant& value) {
  // Database, port, protocol, IP version and SSL options go into the attach string, which
  // PrepareAttach builds on each connect, so they do not mark the parameter block. Identifiers not
  // handled here go to the base class.
  switch (prop) {
    case piDatabase: FDatabase = value.AsString(); break;
    case piPort: FPort = value.AsString(); break;
    case piUseSSL: FGDSSSLOptions->SetEnabled(value.AsBoolean()); break;
    case piIPVersion: FIPVersion = static_cast<TIPVersion>(value.AsInteger()); break;
    case piUseUnicode:
      FUseUnicode = value.AsBoolean();
      // The encoding decides how many bytes a character takes, so the length is to be learned from
      // the server again.
      FQueryCharLength = true;
      FParamsChanged = true;
      break;
    case piCharset: {
      const String name = value.AsString();
      if (name == FCharset) break;
      const String oldName = FCharset;
      const Word oldId = FCharsetId;
      FCharset = name;
      FParamsChanged = true;
      // The name and identifier are put back if the parameters cannot be read, so the two keep
      // describing the same character set.
      try {
        GetDatabaseParameters();
      } catch (...) {
        FCharset = oldName;
        FCharsetId = oldId;
        throw;
      }
      break;
    }
    case piRole: SetParam(FRole, value.AsString(), FParamsChanged); break;
    case piSQLDialect: FSQLDialect = value.AsInteger(); break;
    case piCharLength: {
      const Word length = static_cast<Byte>(value.AsInteger());
      // Zero means the length comes from the server; another value fixes it. The first test
      // matters when both are equal: if the server gave 4 and the caller sets 4, the number stays,
      // but FQueryCharLength is turned off.
      if ((FQueryCharLength && length != 0) || length != FCharLength) {
        FCharLength = length;
        FQueryCharLength = length == 0;
        if (length == 0) GetDatabaseParameters();
      }
      break;
    }
    case piOptimizedNumerics: FOptimizedNumerics = value.AsBoolean(); break;
    case piEnableMemos: FEnableMemos = value.AsBoolean(); break;
    case piClientLibrary: FClientLibrary = value.AsString(); break;
    case piSimpleNumericMap: FSimpleNumericMap = value.AsBoolean(); break;
    case piProtocol: FProtocol = static_cast<_TMorProtocol>(value.AsInteger()); break;
    case piEnableLargeint: FEnableLargeint = value.AsBoolean(); break;
    case piTrustedAuthentication: SetParam(FTrustedAuthentication, value.AsBoolean(), FParamsChanged); break;
    case piNoDBTriggers: SetParam(FNoDBTriggers, value.AsBoolean(), FParamsChanged); break;
    case piForceUsingDefaultPort: ForceUsingDefaultPort = value.AsBoolean(); break;
    case piForceUnloadClientLibrary: ForceUnloadClientLibrary = value.AsBoolean(); break;
    case piWireCompression:
      FWireCompression = value.AsBoolean();
      FParamsChanged = true;
      break;
    case piParams: {
      const String text = value.AsString();
      // PrepareAttach adds this entry by itself, so the list of a pooled connection is not empty
      // even if its settings are. Without this test an empty text would differ from the list and
      // disconnect it.
      if (FPool != nullptr && text.IsEmpty() && FParams->IndexOf(u"utf8_filename") >= 0) break;
      // The same text keeps the connection open and only has the block rebuilt at the next
      // connect.
      if (text == Trim(FParams->GetText())) {
        FParamsChanged = true;
        break;
      }
      // ParamsChanging raises an error while connected, so the connection is closed before the
      // list is touched.
      if (FConnected) Disconnect();
      FParams->BeginUpdate();
      FParams->Clear();
      SplitParamsText(Trim(text), FParams);
      FParams->EndUpdate();
      FParamsChanged = true;
      break;
    }
    case piSSLServerPublicFile: FGDSSSLOptions->SetServerPublicFile(value.AsString()); break;
    case piSSLServerPublicPath: FGDSSSLOptions->SetServerPublicPath(value.AsString()); break;
    case piSSLClientCertFile: FGDSSSLOptions->SetClientCertFile(value.AsString()); break;
    case piSSLClientPassPhraseFile: FGDSSSLOptions->SetClientPassPhraseFile(value.AsString()); break;
    case piSSLClientPassPhrase: FGDSSSLOptions->SetClientPassPhrase(value.AsString()); break;
    case piEnableMorTimeStampTZ: FEnableMorTimeStampTZ = value.AsBoolean(); break;
    default: return TNxConnection::SetProp(prop, value);
  }
  return true;
}

// Each case replaces the value, one read from the server once it is cleared (a failed read
// leaves none); the base clears it for every other id.
bool TGDSConnection::GetProp(Integer prop, Variant& value) {
  switch (prop) {
    case piDatabase: value = FDatabase; break;
    case piPort: value = FPort; break;
    case piUseSSL: value = FGDSSSLOptions->GetEnabled(); break;
    case piIPVersion: value = Integer(FIPVersion); break;
    case piUseUnicode: value = FUseUnicode; break;
    case piMaxStringSize:
      value.Clear();
      // The limit is in bytes and the answer in characters: 32765 bytes at 4 per character give
      // 8191. The minimum of 1 avoids a division by zero while the length is unknown.
      value = GetMaxSQLLength() / std::max<Integer>(FCharLength, 1);
      break;
    case piReadOnly:
      value.Clear();
      // The server is asked once. The flag is set only after the answer arrived, so a failed
      // request is repeated the next time.
      if (!FReadOnlyCached) {
        FReadOnly = FDatabaseInfo->GetBooleanDatabaseInfo(isc_info_db_read_only);
        FReadOnlyCached = true;
      }
      value = FReadOnly;
      break;
    case piCharset: value = FCharset; break;
    case piRole: value = FRole; break;
    case piDBSQLDialect: value = FDBSQLDialect; break;
    case piSQLDialect: value = FSQLDialect; break;
    // Reports 0 while the length comes from the server, so passing the result back to SetProp
    // keeps the same mode.
    case piCharLength: value = FQueryCharLength ? Integer(0) : Integer(FCharLength); break;
    case piEnableMemos: value = FEnableMemos; break;
    case piClientLibrary: value = FClientLibrary; break;
    case piProtocol: value = Integer(FProtocol); break;
    case piTrustedAuthentication: value = FTrustedAuthentication; break;
    case piNoDBTriggers: value = FNoDBTriggers; break;
    case piForceUsingDefaultPort: value = ForceUsingDefaultPort.load(); break;
    case piWireCompression: value = FWireCompression; break;
    case piParams: value = Trim(FParams->GetText()); break;
    case piSSLServerPublicFile: value = FGDSSSLOptions->GetServerPublicFile(); break;
    case piSSLServerPublicPath: value = FGDSSSLOptions->GetServerPublicPath(); break;
    case piSSLClientCertFile: value = FGDSSSLOptions->GetClientCertFile(); break;
    case piSSLClientPassPhraseFile: value = FGDSSSLOptions->GetClientPassPhraseFile(); break;
    case piSSLClientPassPhrase: value = FGDSSSLOptions->GetClientPassPhrase(); break;
    case piEnableMorTimeStampTZ: value = FEnableMorTimeStampTZ; break;
    default: return TNxConnection::GetProp(prop, value);
  }
  return true;
}
