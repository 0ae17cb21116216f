// The database and transaction parameter blocks built from a connection's or a transaction's
// settings and parameter lines.
#include <algorithm>
#include <string_view>

#include "MorClassesSteps.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

using namespace mor_classes;

// Builds the byte blocks that are passed when a database is attached and when a transaction
// starts. BuildDPB and BuildTPB each start a writer with a version byte, write items for the
// settings first and then translate the free-form parameter lines one by one, in list order. A
// line's name is looked up in a table, and the entry found decides how its value is written: as
// one byte, four bytes, counted text or a bare tag. Unknown and unsupported names raise an error.
// The transaction part also looks back at the bytes already written, so there the order of items
// decides which of two equal ones is kept.
void TParamBlockWriter::ByteValue(Byte tag, Integer value, const String& name, bool withLength) {
  if (value < 0 || value > 255) RaiseError(Format(SParamValueOutOfByte, {value, name}));
  FBytes.push_back(tag);
  if (withLength) FBytes.push_back(1);
  FBytes.push_back(static_cast<Byte>(value));
}

// The length takes one byte, so a value can have 255 bytes at most, counted after conversion and
// not in characters. The check comes before the first push, so a refused value leaves no half item
// in the block. An empty value is written as the tag and a zero length.
void TParamBlockWriter::Counted(Byte tag, std::string_view value, const String& name) {
  if (value.size() > 255) RaiseError(Format(SParamValueTooLong, {name, static_cast<Int64>(value.size())}));
  FBytes.push_back(tag);
  FBytes.push_back(static_cast<Byte>(value.size()));
  FBytes.insert(FBytes.end(), value.begin(), value.end());
}

// The four bytes go lowest first, whatever the machine's byte order: 10 is written as 10, 0, 0, 0.
// The cast to unsigned keeps the bits of a negative number, so -1 gives four bytes of 255.
void TParamBlockWriter::Int32(Byte tag, Integer value) {
  FBytes.push_back(tag);
  FBytes.push_back(4);
  const auto bits = static_cast<Cardinal>(value);
  for (int shift = 0; shift < 32; shift += 8) FBytes.push_back(static_cast<Byte>(bits >> shift));
}

namespace {

// ---- DPB ----

// The DPB item names by tag; empty entries are never matched.
constexpr std::array<std::u16string_view, 96> kDPBNames = {
    u"", u"cdd_pathname", u"allocation", u"journal", u"page_size", u"num_buffers", u"buffer_length", u"debug",
    u"garbage_collect", u"verify", u"sweep", u"enable_journal", u"disable_journal", u"dbkey_scope",
    u"number_of_users", u"trace", u"no_garbage_collect", u"damaged", u"license", u"sys_user_name",
    u"encrypt_key", u"activate_shadow", u"sweep_interval", u"delete_shadow", u"force_write", u"begin_log",
    u"quit_log", u"no_reserve", u"user_name", u"password", u"password_enc", u"sys_user_name_enc", u"interp",
    u"online_dump", u"old_file_size", u"old_num_files", u"old_file_name", u"old_start_page",
    u"old_start_seqno", u"old_start_file", u"drop_walfile", u"old_dump_id", u"wal_backup_dir",
    u"wal_chkptlen", u"wal_numbufs", u"wal_bufsize", u"wal_grp_cmt_wait", u"lc_messages", u"lc_ctype",
    u"cache_manager", u"shutdown", u"online", u"shutdown_delay", u"reserved", u"overwrite", u"sec_attach",
    u"disable_wal", u"connect_timeout", u"dummy_packet_interval", u"gbak_attach", u"sql_role_name",
    u"set_page_buffers", u"working_directory", u"sql_dialect", u"set_db_readonly", u"set_db_sql_dialect",
    u"gfix_attach", u"gstat_attach", u"gbak_ods_version", u"gbak_ods_minor_version", u"set_group_commit",
    u"gbak_validate", u"no_db_triggers", u"trusted_auth", u"process_name", u"instance_name",
    u"old_overwrite", u"utf8_filename", u"", u"", u"", u"", u"", u"", u"", u"sys_encrypt_password", u"", u"",
    u"", u"", u"", u"session_time_zone", u"", u"set_bind", u"decfloat_round", u"decfloat_traps"};

// The name table has an empty entry at this number, so FindDPBTag never returns it; WriteDPBLine
// sets it itself for "wirecompression".
constexpr Byte kDPBConfig = isc_dpb_config;  // 87

// The position in the table is the tag, so an entry must not be moved or removed: "verify" is
// found at 9 and written as tag 9. The comparison is exact, so the key must already be in lower
// case and without its prefix.
Byte FindDPBTag(const String& key) {
  for (std::size_t tag = 1; tag < kDPBNames.size(); ++tag)
    if (!kDPBNames[tag].empty() && std::u16string_view(key) == kDPBNames[tag]) return static_cast<Byte>(tag);
  // Position 0 is not searched, which leaves 0 free to mean "not found".
  return 0;
}

bool OneOf(Byte tag, std::initializer_list<Byte> tags) { return std::find(tags.begin(), tags.end(), tag) != tags.end(); }

// Translates one "name=value" line. "isc_dpb_SQL_Dialect = 3" becomes the key "sql_dialect", tag
// 63, and is written as 63, 1, 3.
void WriteDPBLine(TParamBlockWriter& dpb, const String& line, const Currency& clientVersion) {
  const Integer eq = Pos(u"=", line);
  String key = LowerCase(Trim(eq > 0 ? Copy(line, 1, eq - 1) : line));
  // A line without "=" has no value to write and is skipped without an error; utf8_filename is the
  // exception because its item carries none.
  if (key.IsEmpty() || (eq == 0 && key != u"utf8_filename")) return;
  const String value = eq > 0 ? Trim(Copy(line, eq + 1, Integer(line.size()))) : String();
  if (key.starts_with(u"isc_dpb_")) key = Copy(key, 9, Integer(key.size()));

  Byte tag;
  String configName;
  // This name has no tag of its own: it travels as text inside the config item, so the setting's
  // name is kept to be put before the value.
  if (key == u"wirecompression") {
    tag = kDPBConfig;
    configName = u"WireCompression";
  } else {
    tag = FindDPBTag(key);
  }
  const String name = tag != 0 ? String(kDPBNames[tag]) : key;
  const std::string bytes = ClientText(value);
  if (OneOf(tag, {5, 9, 13, 17, 24, 27, 34, 54, 63})) {
    dpb.ByteValue(tag, StrToInt(value), name);
  } else if (tag == isc_dpb_sweep) {
    // The number written is fixed; the text after "=" has no influence on it, and the same holds
    // for the group that writes 0 below.
    dpb.ByteValue(tag, 2, name);
  } else if (OneOf(tag, {21, 23, 25, 26})) {
    dpb.ByteValue(tag, 0, name);
  } else if (tag == isc_dpb_sweep_interval) {
    // The interval can exceed a byte, so it goes as four: 20000 is written as 22, 4, 32, 78, 0, 0.
    dpb.Int32(tag, StrToInt(value));
  } else if (OneOf(tag, {33, 76})) {
    dpb.ByteValue(tag, StrToInt(value), name, false);
  } else if (tag == isc_dpb_utf8_filename) {
    dpb.Counted(tag, std::string_view(), name);
  } else if (OneOf(tag, {18, 19, 20, 28, 29, 30, 36, 47, 48, 74, 75, 85, 60})) {
    dpb.Counted(tag, bytes, name);
  } else if (OneOf(tag, {kDPBConfig, 91, 93, 94, 95})) {
    // For a client before 3.0 the line is dropped silently, so the same parameter list can serve
    // older clients.
    if (!FirebirdClientFrom(clientVersion, 3, 0)) return;
    dpb.Counted(tag, tag == kDPBConfig ? ClientText(configName + u"=" + value) : bytes, name);
  } else if (tag != 0) {
    // The name is in the table but in none of the groups above. Some of these, such as
    // no_db_triggers and trusted_auth, can be set only through the settings in BuildDPB, not by a
    // line.
    RaiseError(Format(SDPBConstantNotSupported, {name}));
  } else {
    RaiseError(Format(SDPBConstantUnknown, {key}));
  }
}

// ---- TPB ----

enum TTPBKind : Byte { tkFlag, tkTable, tkTableMode, tkTimeout, tkUnsupported };

// Kind selects the branch in WriteTPBLine, so a new name needs the kind that matches its item's
// layout; TPBHasItem must also know of it if the item carries a length.
struct TTPBName {
  std::u16string_view Name;
  Byte Code;
  TTPBKind Kind;
};

// The codes are the client headers' constants. "no_savepoint" has none in the Firebird
// headers (its number there is the lock timeout's), so it is refused rather than written as a
// lock timeout without its value.
constexpr std::array<TTPBName, 22> kTPBNames = {{
    {u"consistency", isc_tpb_consistency, tkFlag},
    {u"concurrency", isc_tpb_concurrency, tkFlag},
    {u"shared", isc_tpb_shared, tkTableMode},
    {u"protected", isc_tpb_protected, tkTableMode},
    {u"exclusive", isc_tpb_exclusive, tkTableMode},
    {u"wait", isc_tpb_wait, tkFlag},
    {u"nowait", isc_tpb_nowait, tkFlag},
    {u"read", isc_tpb_read, tkFlag},
    {u"write", isc_tpb_write, tkFlag},
    {u"lock_read", isc_tpb_lock_read, tkTable},
    {u"lock_write", isc_tpb_lock_write, tkTable},
    {u"verb_time", isc_tpb_verb_time, tkUnsupported},
    {u"commit_time", isc_tpb_commit_time, tkUnsupported},
    {u"ignore_limbo", isc_tpb_ignore_limbo, tkFlag},
    {u"read_committed", isc_tpb_read_committed, tkFlag},
    {u"autocommit", isc_tpb_autocommit, tkFlag},
    {u"rec_version", isc_tpb_rec_version, tkFlag},
    {u"no_rec_version", isc_tpb_no_rec_version, tkFlag},
    {u"restart_requests", isc_tpb_restart_requests, tkFlag},
    {u"no_auto_undo", isc_tpb_no_auto_undo, tkFlag},
    {u"no_savepoint", 0, tkUnsupported},
    {u"lock_timeout", isc_tpb_lock_timeout, tkTimeout},
}};

// Whether an item of that code is in the block, walked item by item after the version byte:
// table reservations and the lock timeout carry a length byte and their value.
bool TPBHasItem(const TBytes& tpb, Byte code) {
  std::size_t i = 1;
  // Every turn starts at an item's code; the block holds only items this unit wrote.
  while (i < tpb.size()) {
    const Byte item = tpb[i];
    if (item == code) return true;
    const bool counted = item == isc_tpb_lock_read || item == isc_tpb_lock_write || item == isc_tpb_lock_timeout;
    // A counted item is stepped over whole: a lock timeout has a length byte of 4, so the step is
    // 2 + 4 = 6. Without this, a byte of a table name or timeout could be taken for an item's
    // code.
    i += counted && i + 1 < tpb.size() ? 2 + tpb[i + 1] : 1;
  }
  return false;
}

// Only the key is put in lower case, since the value can be a table name. Table reservations and
// their modes are written every time, as several tables may be reserved.
void WriteTPBLine(TParamBlockWriter& tpb, const String& line) {
  const Integer eq = Pos(u"=", line);
  String key = Trim(LowerCase(eq > 0 ? Copy(line, 1, eq - 1) : line));
  const String value = eq > 0 ? Copy(line, eq + 1, Integer(line.size())) : String();
  if (key.IsEmpty()) return;
  if (key.starts_with(u"isc_tpb_")) key = Copy(key, 9, Integer(key.size()));
  const auto entry = std::find_if(kTPBNames.begin(), kTPBNames.end(), [&](const TTPBName& n) { return std::u16string_view(key) == n.Name; });
  if (entry == kTPBNames.end()) RaiseError(Format(STPBConstantUnknown, {key}));
  const String name(entry->Name);
  switch (entry->Kind) {
    // This case has no return and relies on RaiseError throwing; otherwise control would run on
    // into the table case.
    case tkUnsupported: RaiseError(Format(STPBConstantNotSupported, {name}));
    case tkTable: tpb.Counted(entry->Code, ClientText(value), name); return;
    case tkTableMode: tpb.Tag(entry->Code); return;
    case tkFlag:
    case tkTimeout:
      // The first item of a code wins. After ilReadCommitted has written nowait, a "nowait" line
      // adds nothing, and a second lock_timeout line does not change the first.
      if (TPBHasItem(tpb.Bytes(), entry->Code)) return;
      if (entry->Kind == tkFlag) {
        tpb.Tag(entry->Code);
      } else {
        Integer timeout;
        // A missing or non-numeric timeout becomes 10 instead of raising an error.
        if (!TryStrToInt(value, timeout)) timeout = 10;
        tpb.Int32(entry->Code, timeout);
      }
      return;
  }
}

}  // namespace

TBytes BuildDPB(const TDPBSettings& settings, const TStrings* params, const Currency& clientVersion) {
  TParamBlockWriter dpb(isc_dpb_version1);
  // With UseUnicode, a charset other than UTF8, even an empty one, is replaced by UNICODE_FSS.
  // UTF8 is recognised in any letter case and passed on as it was typed.
  const String charset = settings.UseUnicode && UpperCase(settings.Charset) != u"UTF8" ? String(u"UNICODE_FSS")
                                                                                         : settings.Charset;
  // User, password and role go in UTF-8 or the 8-bit code page by the client's version; both
  // are UTF-8 here.
  if (!settings.Username.IsEmpty()) dpb.Counted(isc_dpb_user_name, ClientText(settings.Username), u"user_name");
  if (!settings.Password.IsEmpty()) dpb.Counted(isc_dpb_password, ClientText(settings.Password), u"password");
  if (!charset.IsEmpty()) dpb.Counted(isc_dpb_lc_ctype, ClientText(charset), u"lc_ctype");
  if (!settings.Role.IsEmpty()) dpb.Counted(isc_dpb_sql_role_name, ClientText(settings.Role), u"sql_role_name");
  if (settings.TrustedAuthentication) dpb.ByteValue(isc_dpb_trusted_auth, 0, u"trusted_auth");
  if (settings.NoDBTriggers) dpb.ByteValue(isc_dpb_no_db_triggers, 1, u"no_db_triggers");
  if (settings.WireCompression && FirebirdClientFrom(clientVersion, 3, 0))
    dpb.Counted(kDPBConfig, "WireCompression=True", u"config");
  dpb.ByteValue(isc_dpb_sql_dialect, settings.SQLDialect, u"sql_dialect");
  // The lines come after the settings and are not compared with them, so a line can add a second
  // item with a tag already written.
  if (params != nullptr)
    for (Integer i = 0; i < params->GetCount(); ++i) WriteDPBLine(dpb, params->GetStrings(i), clientVersion);
  // Called for its check alone: the length must fit a short. It has to run before the bytes are
  // moved out of the writer.
  NarrowLength<short>(dpb.Bytes().size(), u"database parameter block");
  return std::move(dpb.Bytes());
}

TBytes BuildTPB(TNxIsolationLevel isolationLevel, bool readOnly, const TStrings* params) {
  TParamBlockWriter tpb(isc_tpb_version3);
  // A custom level writes nothing here, not even the access mode, so readOnly is ignored and the
  // lines must supply the whole content.
  if (isolationLevel != ilCustom) {
    switch (isolationLevel) {
      case ilReadCommitted:
        tpb.Tag(isc_tpb_read_committed);
        tpb.Tag(isc_tpb_rec_version);
        tpb.Tag(isc_tpb_nowait);
        break;
      case ilRepeatableRead:
      case ilSnapshot:
        tpb.Tag(isc_tpb_concurrency);
        tpb.Tag(isc_tpb_nowait);
        break;
      case ilIsolated: tpb.Tag(isc_tpb_consistency); break;
      default: RaiseError(SUnsupportedIsolationLevel);
    }
    tpb.Tag(readOnly ? isc_tpb_read : isc_tpb_write);
  }
  if (params != nullptr)
    for (Integer i = 0; i < params->GetCount(); ++i) WriteTPBLine(tpb, params->GetStrings(i));
  NarrowLength<short>(tpb.Bytes().size(), u"transaction parameter block");
  return std::move(tpb.Bytes());
}
