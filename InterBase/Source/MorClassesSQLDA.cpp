// Descriptor areas and their entries.
#include <algorithm>

#include "MorCall.h"
#include "MorClasses.h"
#include "MorConsts.h"
#include "MorError.h"
#include "NxCLRClasses.h"
#include "PlFormat.h"

namespace {

// Header offsets.
constexpr Integer kVersion = 0, kSqldabc = 12, kSqln = 16, kSqld = 18;

// The header's version word of each layout (SQLDA_VERSION1, SQLDA_VERSION2).
constexpr SmallInt kVersions[2] = {1, 2};

}  // namespace

// ---- TSQLVARAccessor ----

void TSQLVARAccessor::SetXSQLVAR(Pointer entry, TXSQLVARType type) {
  // The accessor stores only the address and the layout choice. It owns none of the entry's
  // memory, so it must not be used once the area it points into has been released.
  FXSQLVAR = entry;
  FXSQLVARType = type;
}

// The low bit of the type word is the nullable flag, so it is masked off here and the type code is
// the even number left. A stored 449 gives type 448 here and true from GetIsNullable; a stored 448
// gives the same type and false.
SmallInt TSQLVARAccessor::GetSqlType() const {
  return static_cast<SmallInt>(Marshal::ReadInt16(FXSQLVAR, Layout().SqlType) & ~1);
}

bool TSQLVARAccessor::GetIsNullable() const { return (Marshal::ReadInt16(FXSQLVAR, Layout().SqlType) & 1) != 0; }

SmallInt TSQLVARAccessor::GetSqlScale() const { return Marshal::ReadInt16(FXSQLVAR, Layout().SqlScale); }

// A negative offset marks a layout whose entries have no precision word. Reading at that offset
// would land before the entry, so 0 is returned instead.
SmallInt TSQLVARAccessor::GetSqlPrecision() const {
  return Layout().SqlPrecision < 0 ? SmallInt{0} : Marshal::ReadInt16(FXSQLVAR, Layout().SqlPrecision);
}

SmallInt TSQLVARAccessor::GetSqlSubtype() const { return Marshal::ReadInt16(FXSQLVAR, Layout().SqlSubtype); }

void TSQLVARAccessor::SetSqlSubtype(SmallInt value) { Marshal::WriteInt16(FXSQLVAR, Layout().SqlSubtype, value); }

// Read as unsigned, so a length above 32767 does not turn negative.
Word TSQLVARAccessor::GetSqlLen() const { return Marshal::ReadUInt16(FXSQLVAR, Layout().SqlLen); }

Pointer TSQLVARAccessor::GetSqlData() const { return Marshal::ReadIntPtr(FXSQLVAR, Layout().SqlData); }

Pointer TSQLVARAccessor::GetSqlInd() const { return Marshal::ReadIntPtr(FXSQLVAR, Layout().SqlInd); }

SmallInt TSQLVARAccessor::GetSqlNameLength() const { return Marshal::ReadInt16(FXSQLVAR, Layout().SqlNameLength); }

// Changes the length word alone and leaves the name's bytes as they are. SetSqlName writes both,
// so a length set before it is overwritten.
void TSQLVARAccessor::SetSqlNameLength(SmallInt value) {
  Marshal::WriteInt16(FXSQLVAR, Layout().SqlNameLength, value);
}

SmallInt TSQLVARAccessor::GetRelNameLength() const { return Marshal::ReadInt16(FXSQLVAR, Layout().RelNameLength); }

void TSQLVARAccessor::SetRelNameLength(SmallInt value) {
  Marshal::WriteInt16(FXSQLVAR, Layout().RelNameLength, value);
}

SmallInt TSQLVARAccessor::GetOwnNameLength() const { return Marshal::ReadInt16(FXSQLVAR, Layout().OwnNameLength); }

void TSQLVARAccessor::SetOwnNameLength(SmallInt value) {
  Marshal::WriteInt16(FXSQLVAR, Layout().OwnNameLength, value);
}

SmallInt TSQLVARAccessor::GetAliasNameLength() const {
  return Marshal::ReadInt16(FXSQLVAR, Layout().AliasNameLength);
}

void TSQLVARAccessor::SetAliasNameLength(SmallInt value) {
  Marshal::WriteInt16(FXSQLVAR, Layout().AliasNameLength, value);
}

String TSQLVARAccessor::GetSqlName() const { return ReadStringValue(Layout().SqlName); }

void TSQLVARAccessor::SetSqlName(const String& value) { WriteStringValue(Layout().SqlName, value); }

String TSQLVARAccessor::GetRelName() const { return ReadStringValue(Layout().RelName); }

void TSQLVARAccessor::SetRelName(const String& value) { WriteStringValue(Layout().RelName, value); }

String TSQLVARAccessor::GetOwnName() const { return ReadStringValue(Layout().OwnName); }

void TSQLVARAccessor::SetOwnName(const String& value) { WriteStringValue(Layout().OwnName, value); }

String TSQLVARAccessor::GetAliasName() const { return ReadStringValue(Layout().AliasName); }

void TSQLVARAccessor::SetAliasName(const String& value) { WriteStringValue(Layout().AliasName, value); }

// The length word stands right before its name. The client writes it; it is held to the field.
String TSQLVARAccessor::ReadStringValue(Integer offset) const {
  const Integer stored = Marshal::ReadInt16(FXSQLVAR, offset - 2);
  // With a field width of 32, a stored -1 becomes 0 and a stored 40 becomes 32, so the read never
  // leaves the name field.
  const Integer count = std::clamp(stored, 0, Layout().NameWidth);
  return PtrToStringGDS(static_cast<const AnsiChar*>(FXSQLVAR) + offset, count, FOwner->GetUseUnicode());
}

// The system code page is UTF-8: the characters that fit whole in the field.
void TSQLVARAccessor::WriteStringValue(Integer offset, const String& value) {
  const Integer written = WsToUtf8(value.c_str(), static_cast<Byte*>(FXSQLVAR) + offset, Layout().NameWidth);
  // The length counts UTF-8 bytes, not characters: a name of one "é" stores 2.
  Marshal::WriteInt16(FXSQLVAR, offset - 2, static_cast<SmallInt>(written));
}

// ---- TSQLDA ----

TSQLDA::~TSQLDA() { FreeSQLDA(); }

// The count is checked before the old area is released, so a refused count leaves the present area
// usable. After that, every accessor and address taken from the old area is invalid.
void TSQLDA::Reallocate(Integer n) {
  if (n > MaxSQLVarCount) RaiseError(Format(STooManySQLVars, {n, MaxSQLVarCount}));
  FreeSQLDA();
  const NativeInt length = XSQLDALength(n, FXSQLVARType);
  FXSQLDA = Marshal::AllocHGlobal(length);
  // Fresh global memory has undefined content. Zeroing it makes the data and indicator pointers
  // start as null and the name lengths as 0.
  std::fill_n(static_cast<Byte*>(FXSQLDA), length, Byte{0});
  // The layout type doubles as the index: type 0 writes version 1, type 1 writes version 2.
  Marshal::WriteInt16(FXSQLDA, kVersion, kVersions[FXSQLVARType]);
  const Integer entrySize = XSQLVARLayouts[FXSQLVARType].Size;
  FXSQLVARs.reserve(static_cast<std::size_t>(n));
  // Accessor i is bound to the entry at header + i * entry size, inside the area.
  for (Integer i = 0; i < n; ++i) {
    auto accessor = std::make_unique<TSQLVARAccessor>(this);
    accessor->SetXSQLVAR(static_cast<Byte*>(FXSQLDA) + XSQLDAHeaderSize + i * entrySize, FXSQLVARType);
    FXSQLVARs.push_back(std::move(accessor));
  }
  // Both counts start at n: sqln is the number of entries allocated, sqld the number in use.
  Marshal::WriteInt16(FXSQLDA, kSqln, static_cast<SmallInt>(n));
  Marshal::WriteInt16(FXSQLDA, kSqld, static_cast<SmallInt>(n));
}

void TSQLDA::FreeSQLDA() {
  // The accessors go first because they hold raw addresses inside the block freed next. Buffers
  // that the entries point to are not released here.
  FXSQLVARs.clear();
  Marshal::FreeHGlobal(FXSQLDA);
  // Reset so that the destructor, or a later Reallocate, does not free the same block twice.
  FXSQLDA = nullptr;
}

SmallInt TSQLDA::GetVersion() const { return Marshal::ReadInt16(FXSQLDA, kVersion); }

// Rewrites only the header word. The entry size and field offsets still follow FXSQLVARType, so
// this does not convert the area to the other layout.
void TSQLDA::SetVersion(SmallInt value) { Marshal::WriteInt16(FXSQLDA, kVersion, value); }

Integer TSQLDA::GetSqldabc() const { return Marshal::ReadInt32(FXSQLDA, kSqldabc); }

void TSQLDA::SetSqldabc(Integer value) { Marshal::WriteInt32(FXSQLDA, kSqldabc, value); }

SmallInt TSQLDA::GetSqln() const { return Marshal::ReadInt16(FXSQLDA, kSqln); }

void TSQLDA::SetSqln(SmallInt value) {
  // After Reallocate(10), values 0 to 10 pass. A larger one would tell the client to write entries
  // beyond the block.
  PL_ASSERT_MSG(value >= 0 && static_cast<std::size_t>(value) <= FXSQLVARs.size(), "sqln within the entries allocated");
  Marshal::WriteInt16(FXSQLDA, kSqln, value);
}

SmallInt TSQLDA::GetSqld() const { return Marshal::ReadInt16(FXSQLDA, kSqld); }

void TSQLDA::SetSqld(SmallInt value) { Marshal::WriteInt16(FXSQLDA, kSqld, value); }
