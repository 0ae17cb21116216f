// TOOApi: the master, status and util interfaces of the Firebird object-oriented API, the
// statement interface and output metadata, and the DECFLOAT and INT128 text conversions.
#include <array>
#include <cstring>
#include <type_traits>
#include <vector>

#include "MorCall.h"
#include "MorConsts.h"
#include "PlFormat.h"

using mor_detail::Table;

namespace {

// Serials start at 1 and are handed out once per access object. Keying status entries by serial
// instead of address keeps an entry left in another thread from matching a later object that
// happens to be allocated at the same address.
std::atomic<UInt64> NextSerial{1};

// The status objects of one thread, one per access object. A thread that ends disposes of
// its own; an access object destroyed while other threads hold status objects for it leaves
// them to those threads' ends.
class TThreadStatuses {
public:
  TThreadStatuses() = default;
  TThreadStatuses(const TThreadStatuses&) = delete;
  TThreadStatuses& operator=(const TThreadStatuses&) = delete;
  ~TThreadStatuses() {
    for (const TEntry& entry : FEntries) entry.Status->dispose();
  }

  Firebird::IStatus* Find(UInt64 owner) const {
    for (const TEntry& entry : FEntries)
      if (entry.Owner == owner) return entry.Status;
    return nullptr;
  }
  void Add(UInt64 owner, Firebird::IStatus* status) { FEntries.push_back({owner, status}); }
  // Removing the first match is enough: GetStatusIntf adds an entry only after Find returned null,
  // so an owner has at most one per thread. An unknown owner is ignored.
  void Drop(UInt64 owner) {
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
      if (it->Owner == owner) {
        it->Status->dispose();
        FEntries.erase(it);
        return;
      }
    }
  }

private:
  struct TEntry {
    UInt64 Owner;
    Firebird::IStatus* Status;
  };
  std::vector<TEntry> FEntries;
};

// The calling thread's statuses. A plain pointer, so that it can still be read (as empty)
// after the thread's destructors ran: the library's own finalisation comes after those of
// the main thread.
thread_local TThreadStatuses* ThreadStatuses = nullptr;

// Deletes the list when its thread ends and resets the pointer to null, which later lookups and
// drops on that thread read as "no statuses".
struct TThreadStatusesOwner {
  ~TThreadStatusesOwner() {
    delete ThreadStatuses;
    ThreadStatuses = nullptr;
  }
};
thread_local TThreadStatusesOwner ThreadStatusesOwner;

TThreadStatuses& OwnThreadStatuses() {
  if (ThreadStatuses == nullptr) {
    // A thread_local with a destructor is set up in a thread only once that thread uses it. Taking
    // the address is that use; without it the destructor would not be registered and the list
    // would outlive its thread undisposed.
    static_cast<void>(&ThreadStatusesOwner);
    ThreadStatuses = new TThreadStatuses;
  }
  return *ThreadStatuses;
}

// Looks up without creating the list, so asking for an error state never allocates anything.
Firebird::IStatus* FindThreadStatus(UInt64 owner) {
  return ThreadStatuses != nullptr ? ThreadStatuses->Find(owner) : nullptr;
}

// Being noreturn lets functions with a result type end in this call without a return statement.
[[noreturn]] void RaiseNotSupported(const char* what) {
  RaiseError(Format(SOOApiNotSupported, {String(what)}));
}

// The interface table of a versioned client object has at least `version`.
template <class I> void RequireVersion(I* intf, unsigned version, const char* what) {
  // Null counts as too old. The check has to come before the call, since a slot beyond the end of
  // an older client's table would be read from foreign memory.
  if (intf == nullptr || intf->cloopVTable->version < version) RaiseNotSupported(what);
}

}  // namespace

TOOApi::TOOApi() : FSerial(NextSerial++) {}

TOOApi::TOOApi(TGDS* gds, TOOApiVersion version) : FGDS(gds), FVersion(version), FSerial(NextSerial++) {}

// The time zone utilities go first, while the interfaces are still set. Only the calling thread's
// status object is disposed of here. TGDS deletes this object after FreeGDS, which works because
// the client library stays loaded.
TOOApi::~TOOApi() {
  delete FTimeZoneUtils;
  if (ThreadStatuses != nullptr) ThreadStatuses->Drop(FSerial);
  FUtil = nullptr;
  FMaster = nullptr;
}

// False means no client, a null master or an exception from the entry point. TGDS then frees this
// object and carries on without the object-oriented API.
bool TOOApi::Init() {
  if (FGDS == nullptr) return false;
  try {
    FMaster = FGDS->fb_get_master_interface();
  } catch (...) {
    FMaster = nullptr;
  }
  return FMaster != nullptr;
}

void TOOApi::CreateTimeZoneUtils() {
  if (FVersion <= ooVer3 || !FENWA_FB4_INTERFACE || FTimeZoneUtils != nullptr) return;
  // A client whose util interface cannot name the probe zone gets no utilities: its zoned
  // values then raise "not supported".
  try {
    FTimeZoneUtils = new TTimeZoneUtils(this);
  } catch (const Exception&) {
    FTimeZoneUtils = nullptr;
  }
  // The probe's status object goes: status objects appear on the first request.
  if (ThreadStatuses != nullptr) ThreadStatuses->Drop(FSerial);
}

Firebird::IStatus* TOOApi::GetStatusIntf() {
  Firebird::IStatus* status = FindThreadStatus(FSerial);
  if (status == nullptr) {
    status = FMaster->getStatus();
    OwnThreadStatuses().Add(FSerial, status);
  }
  // The one object is reused for every call of this thread, so init clears the previous outcome.
  // Check or copy an error before asking for the status again.
  status->init();
  return status;
}

Firebird::IUtil* TOOApi::GetUtilIntf() {
  Firebird::IUtil* util = FUtil.load();
  if (util == nullptr) {
    // Two threads may both find null and fetch the interface; each then stores what the client's
    // master returned, and no lock is needed.
    util = FMaster->getUtilInterface();
    FUtil.store(util);
  }
  return util;
}

Firebird::IUtil* TOOApi::RequireUtil(unsigned version, const char* what) {
  // The master is tested first because GetUtilIntf calls through it.
  if (FMaster == nullptr) RaiseNotSupported(what);
  Firebird::IUtil* util = GetUtilIntf();
  RequireVersion(util, version, what);
  return util;
}

bool TOOApi::InErrorState() const {
  const Firebird::IStatus* status = FindThreadStatus(FSerial);
  // A thread that has not yet requested a status has no error. Only the error bit is tested, so a
  // status holding just warnings does not raise.
  return status != nullptr && (const_cast<Firebird::IStatus*>(status)->getState() & Firebird::IStatus::STATE_ERRORS) != 0;
}

void TOOApi::CheckStatus() const {
  if (InErrorState()) throw FGDS->CreateMorError(GetStatusVector());
}

Integer TOOApi::GetErrorCode() const { return GetErrorCode(GetStatusVector()); }

Integer TOOApi::GetErrorCode(Firebird::IStatus* status) const { return GetErrorCode(GetStatusVector(status)); }

Integer TOOApi::GetErrorCode(const ISC_STATUS* statusVector) const {
  // Without a vector or a client the code is 0, the same as for no error.
  return statusVector != nullptr && FGDS != nullptr ? FGDS->isc_sqlcode(statusVector) : 0;
}

const ISC_STATUS* TOOApi::GetStatusVector() const { return GetStatusVector(FindThreadStatus(FSerial)); }

const ISC_STATUS* TOOApi::GetStatusVector(Firebird::IStatus* status) {
  return status != nullptr ? status->getErrors() : nullptr;
}

// Errors land in the caller's statusVector and resultCode, not in the thread's status object, so
// CheckStatus does not see them. Any nonzero resultCode gives a null result.
Firebird::IStatement* TOOApi::GetStatementIntf(ISC_STATUS* statusVector, isc_stmt_handle* statement,
                                               NativeInt& resultCode) {
  if (FGDS == nullptr) RaiseNotSupported("fb_get_statement_interface");
  Firebird::IStatement* result = nullptr;
  try {
    resultCode = FGDS->fb_get_statement_interface(statusVector, &result, statement);
  } catch (...) {
    result = nullptr;
    throw;
  }
  return resultCode == 0 ? result : nullptr;
}

Firebird::IMessageMetadata* TOOApi::GetMessageMetadataIntf(Firebird::IStatement* statement) {
  if (statement == nullptr) return nullptr;
  Firebird::IMessageMetadata* metadata = Table(statement)->getOutputMetadata(statement, GetStatusIntf());
  CheckStatus();
  return metadata;
}

#if FENWA_FB4_INTERFACE

namespace {

// The conversions write at most this many characters, then a zero.
constexpr unsigned kNumberTextLength = 64;

AnsiString BufferText(const std::array<char, kNumberTextLength + 1>& buffer) {
  // The bound lets a text that fills all 64 characters be taken whole even without a zero among
  // them.
  std::size_t length = 0;
  while (length < kNumberTextLength && buffer[length] != '\0') ++length;
  return AnsiString(std::string(buffer.data(), length));
}

// The conversion object of a DECFLOAT type, with its table checked.
template <class Use> void WithDecFloat(TOOApi& api, Cardinal sqlType, Use use) {
  Firebird::IUtil* util = api.RequireUtil(UtilVersionDecFloat, "DECFLOAT");
  if (sqlType == SQL_DEC16) {
    Firebird::IDecFloat16* conversion = Table(util)->getDecFloat16(util, api.GetStatusIntf());
    // Checked before the version, so that a failed call raises the client's own error rather than
    // "not supported".
    api.CheckStatus();
    RequireVersion(conversion, Firebird::IDecFloat16::VERSION, "DECFLOAT(16)");
    use(conversion);
  } else if (sqlType == SQL_DEC34) {
    Firebird::IDecFloat34* conversion = Table(util)->getDecFloat34(util, api.GetStatusIntf());
    api.CheckStatus();
    RequireVersion(conversion, Firebird::IDecFloat34::VERSION, "DECFLOAT(34)");
    use(conversion);
  } else {
    RaiseError(SWrongSQLType);
  }
}

Firebird::IInt128* Int128Conversion(TOOApi& api) {
  Firebird::IUtil* util = api.RequireUtil(UtilVersionInt128, "INT128");
  Firebird::IInt128* conversion = Table(util)->getInt128(util, api.GetStatusIntf());
  api.CheckStatus();
  RequireVersion(conversion, Firebird::IInt128::VERSION, "INT128");
  return conversion;
}

}  // namespace

AnsiString TOOApi::SQLDecFloatToStr(const void* value, Cardinal sqlType) {
  std::array<char, kNumberTextLength + 1> buffer{};
  // The lambda is compiled once per conversion type, and TValue follows it: SQL_DEC16 copies 8
  // bytes from value, SQL_DEC34 copies 16. Copying also means value needs no particular alignment.
  WithDecFloat(*this, sqlType, [&](auto* conversion) {
    using TValue = std::conditional_t<std::is_same_v<decltype(conversion), Firebird::IDecFloat16*>, FB_DEC16, FB_DEC34>;
    TValue source;
    std::memcpy(&source, value, sizeof(source));
    Table(conversion)->toString(conversion, GetStatusIntf(), &source, kNumberTextLength, buffer.data());
    CheckStatus();
  });
  return BufferText(buffer);
}

void TOOApi::StrToSQLDecFloat(Cardinal sqlType, const AnsiString& text, void* dest) {
  WithDecFloat(*this, sqlType, [&](auto* conversion) {
    using TValue = std::conditional_t<std::is_same_v<decltype(conversion), Firebird::IDecFloat16*>, FB_DEC16, FB_DEC34>;
    TValue result{};
    Table(conversion)->fromString(conversion, GetStatusIntf(), text.c_str(), &result);
    // Raises before the copy, so dest keeps its old bytes when the text cannot be converted.
    CheckStatus();
    std::memcpy(dest, &result, sizeof(result));
  });
}

// The scale is the power of ten applied to the stored integer: 12345 with scale -2 reads "123.45".
AnsiString TOOApi::Int128ToStr(const void* value, Integer scale) {
  Firebird::IInt128* conversion = Int128Conversion(*this);
  FB_I128 source;
  std::memcpy(&source, value, sizeof(source));
  std::array<char, kNumberTextLength + 1> buffer{};
  Table(conversion)->toString(conversion, GetStatusIntf(), &source, scale, kNumberTextLength, buffer.data());
  CheckStatus();
  return BufferText(buffer);
}

// The reverse of Int128ToStr: "123.45" with scale -2 stores 12345. dest must have room for 16
// bytes and is written only on success.
void TOOApi::StrToInt128(Integer scale, const AnsiString& text, void* dest) {
  Firebird::IInt128* conversion = Int128Conversion(*this);
  FB_I128 result{};
  Table(conversion)->fromString(conversion, GetStatusIntf(), scale, text.c_str(), &result);
  CheckStatus();
  std::memcpy(dest, &result, sizeof(result));
}

#else

// Built without the Firebird 4 interfaces, the conversions keep their signatures and raise the
// same error as a client that is too old, so callers need no separate case.
AnsiString TOOApi::SQLDecFloatToStr(const void*, Cardinal) { RaiseNotSupported("DECFLOAT"); }
void TOOApi::StrToSQLDecFloat(Cardinal, const AnsiString&, void*) { RaiseNotSupported("DECFLOAT"); }
AnsiString TOOApi::Int128ToStr(const void*, Integer) { RaiseNotSupported("INT128"); }
void TOOApi::StrToInt128(Integer, const AnsiString&, void*) { RaiseNotSupported("INT128"); }

#endif
