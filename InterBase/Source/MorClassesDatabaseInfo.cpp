// Database information: isc_database_info requests of one item and the bounded reading of
// their answers.
#include <cstring>

#include "MorClassesSteps.h"
#include "PlNumText.h"

using namespace mor_classes;

namespace {

// Answer buffers: numbers and texts, the lists (user names, operation counts), and the most a
// truncated answer is retried with.
constexpr std::size_t kInfoAnswerSize = 1024;
constexpr std::size_t kInfoListAnswerSize = 20480;
constexpr std::size_t kMaxInfoAnswer = 1 << 20;

Int64 ReadLittleEndian(const Byte* p, std::size_t n) {
  UInt64 bits = 0;
  for (std::size_t i = 0; i < n; ++i) bits |= static_cast<UInt64>(p[i]) << (8 * i);
  // Sign-extend from the top bit of the value's own width.
  if (n < 8 && (bits >> (8 * n - 1)) != 0) bits |= ~UInt64(0) << (8 * n);
  return static_cast<Int64>(bits);
}

String Text(const Byte* p, std::size_t n) { return String(std::string(reinterpret_cast<const char*>(p), n)); }

}  // namespace

TInfoAnswer ParseInfoAnswer(const Byte* data, std::size_t size) {
  TInfoAnswer answer;
  answer.Clusters.reserve(8);  // most answers hold a few clusters: one allocation
  std::size_t pos = 0;
  // On every turn `pos` is the start of a cluster inside the answer; at exit the clusters read
  // lie wholly inside it.
  while (pos < size) {
    const Byte item = data[pos];
    if (item == isc_info_end) break;
    if (item == isc_info_truncated) {
      answer.Truncated = true;
      break;
    }
    if (size - pos < 3) RaiseError(Format(SInfoAnswerDamaged, {Integer(item)}));
    const Word length = static_cast<Word>(ReadLittleEndian(data + pos + 1, 2) & 0xFFFF);
    if (size - pos - 3 < length) RaiseError(Format(SInfoAnswerDamaged, {Integer(item)}));
    answer.Clusters.push_back({item, data + pos + 3, length});
    pos += 3 + std::size_t(length);
  }
  return answer;
}

const TInfoCluster* FindInfoCluster(const TInfoAnswer& answer, Byte item) {
  for (const TInfoCluster& cluster : answer.Clusters)
    if (cluster.Item == item) return &cluster;
  return nullptr;
}

Int64 InfoNumber(const TInfoCluster& cluster) {
  switch (cluster.Length) {
    case 0: return 0;
    case 1:
    case 2:
    case 4:
    case 8: return ReadLittleEndian(cluster.Value, cluster.Length);
    default: RaiseError(SUnsupportedLength);
  }
}

String InfoCountedText(const TInfoCluster& cluster, std::size_t offset) {
  if (offset >= cluster.Length) return String();
  const std::size_t n = cluster.Value[offset];
  if (cluster.Length - offset - 1 < n) RaiseError(Format(SInfoAnswerDamaged, {Integer(cluster.Item)}));
  return Text(cluster.Value + offset + 1, n);
}

void InfoDatabaseId(const TInfoCluster& cluster, bool& remote, String& fileName, String& siteName) {
  remote = cluster.Length > 0 && cluster.Value[0] == 4;
  fileName = InfoCountedText(cluster, 1);
  const std::size_t siteOffset = 1 + (cluster.Length > 1 ? 1 + std::size_t(cluster.Value[1]) : 1);
  siteName = InfoCountedText(cluster, siteOffset);
}

void InfoUserNames(const TInfoAnswer& answer, TStrings* list) {
  list->Clear();
  for (const TInfoCluster& cluster : answer.Clusters)
    if (cluster.Item == isc_info_user_names) list->Add(InfoCountedText(cluster));
}

void InfoActiveTransactions(const TInfoAnswer& answer, TStrings* list) {
  list->Clear();
  for (const TInfoCluster& cluster : answer.Clusters)
    if (cluster.Item == isc_info_active_transactions) list->Add(IntToStr(InfoNumber(cluster)));
}

void InfoOperationCounts(const TInfoAnswer& answer, Byte item, TStrings* list) {
  list->Clear();
  const TInfoCluster* cluster = FindInfoCluster(answer, item);
  if (cluster == nullptr) return;
  // Whole 6-byte entries only; a partial one at the end is not read.
  for (std::size_t at = 0; at + 6 <= cluster->Length; at += 6) {
    const Int64 table = ReadLittleEndian(cluster->Value + at, 2) & 0xFFFF;
    const Int64 count = ReadLittleEndian(cluster->Value + at + 2, 4);
    list->Add(IntToStr(table) + u"=" + IntToStr(count));
  }
}

// ---- TGDSDatabaseInfo ----

TGDSDatabaseInfo::TGDSDatabaseInfo(TGDSConnection* connection)
    : FGDSConnection(connection), FUserNames(new TStringList) {}

TGDSDatabaseInfo::~TGDSDatabaseInfo() {
  for (TStringList* list : {FUserNames, FBackoutCount, FDeleteCount, FExpungeCount, FInsertCount, FPurgeCount,
                            FReadIdxCount, FReadSeqCount, FUpdateCount, FActiveTransactions})
    delete list;
}

TInfoAnswer TGDSDatabaseInfo::RequestAnswer(Byte item, std::size_t size, TBytes& buffer) {
  if (FGDSConnection == nullptr) RaiseError(SConnectionNotDefined);
  TGDS* gds = FGDSConnection->GetGDS();
  if (gds == nullptr) RaiseError(SConnectionNotConnected);
  const ISC_SCHAR request = static_cast<ISC_SCHAR>(item);
  ISC_STATUS_ARRAY status{};
  for (;;) {
    buffer.assign(size, 0);
    ISC_STATUS result;
    {
      TGDS::TCallLock lock(*gds);
      result = gds->isc_database_info(status, FGDSConnection->GetDatabaseHandleCell(), 1, &request,
                                      NarrowLength<short>(size, u"information buffer"),
                                      reinterpret_cast<ISC_SCHAR*>(buffer.data()));
    }
    if (result > 0) FGDSConnection->MorError(status, true, FGDSConnection->GetComponent());
    TInfoAnswer answer = ParseInfoAnswer(buffer.data(), buffer.size());
    if (!answer.Truncated || size >= kMaxInfoAnswer) return answer;
    size *= 2;
  }
}

Int64 TGDSDatabaseInfo::GetIntDatabaseInfo(Byte item) {
  TBytes buffer;
  const TInfoAnswer answer = RequestAnswer(item, kInfoAnswerSize, buffer);
  const TInfoCluster* cluster = FindInfoCluster(answer, item);
  if (cluster == nullptr) return item == isc_info_db_sql_dialect ? 1 : 0;
  if (item == isc_info_base_level) return cluster->Length >= 2 ? cluster->Value[1] : 0;
  return InfoNumber(*cluster);
}

bool TGDSDatabaseInfo::GetBooleanDatabaseInfo(Byte item) {
  if (item == isc_info_db_read_only && GetIntDatabaseInfo(isc_info_ods_version) < 10) return false;
  return GetIntDatabaseInfo(item) != 0;
}

String TGDSDatabaseInfo::GetStringDatabaseInfo(Byte item) {
  TBytes buffer;
  const TInfoAnswer answer = RequestAnswer(item, kInfoAnswerSize, buffer);
  const TInfoCluster* cluster = FindInfoCluster(answer, item);
  return cluster != nullptr ? InfoCountedText(*cluster) : String();
}

String TGDSDatabaseInfo::GetVersion(Byte item) {
  TBytes buffer;
  const TInfoAnswer answer = RequestAnswer(item, kInfoAnswerSize, buffer);
  const TInfoCluster* cluster = FindInfoCluster(answer, item);
  // A count of texts, then the first counted text.
  return cluster != nullptr ? InfoCountedText(*cluster, 1) : String();
}

void TGDSDatabaseInfo::ReadDatabaseId(bool& remote, String& fileName, String& siteName) {
  TBytes buffer;
  const TInfoAnswer answer = RequestAnswer(isc_info_db_id, kInfoAnswerSize, buffer);
  remote = false;
  if (const TInfoCluster* cluster = FindInfoCluster(answer, isc_info_db_id))
    InfoDatabaseId(*cluster, remote, fileName, siteName);
}

String TGDSDatabaseInfo::GetDBFileName() {
  bool remote;
  String file, site;
  ReadDatabaseId(remote, file, site);
  return file;
}

String TGDSDatabaseInfo::GetDBSiteName() {
  bool remote;
  String file, site;
  ReadDatabaseId(remote, file, site);
  return site;
}

bool TGDSDatabaseInfo::GetIsRemoteConnect() {
  bool remote;
  String file, site;
  ReadDatabaseId(remote, file, site);
  return remote;
}

Integer TGDSDatabaseInfo::ImplementationByte(std::size_t offset) {
  TBytes buffer;
  const TInfoAnswer answer = RequestAnswer(isc_info_implementation, kInfoAnswerSize, buffer);
  const TInfoCluster* cluster = FindInfoCluster(answer, isc_info_implementation);
  return cluster != nullptr && offset < cluster->Length ? cluster->Value[offset] : 0;
}

Integer TGDSDatabaseInfo::GetMajorServerVersion() { return FGDSConnection->GetMajorServerVersion(); }
Integer TGDSDatabaseInfo::GetMinorServerVersion() { return FGDSConnection->GetMinorServerVersion(); }

TStrings* TGDSDatabaseInfo::GetUserNames() {
  TBytes buffer;
  InfoUserNames(RequestAnswer(isc_info_user_names, kInfoListAnswerSize, buffer), FUserNames);
  return FUserNames;
}

TStrings* TGDSDatabaseInfo::OperationCounts(TStringList*& list, Byte item) {
  if (list == nullptr) list = new TStringList;
  TBytes buffer;
  InfoOperationCounts(RequestAnswer(item, kInfoListAnswerSize, buffer), item, list);
  return list;
}

TStrings* TGDSDatabaseInfo::GetInfoActiveTransactions() {
  if (FActiveTransactions == nullptr) FActiveTransactions = new TStringList;
  TBytes buffer;
  InfoActiveTransactions(RequestAnswer(isc_info_active_transactions, kInfoAnswerSize, buffer), FActiveTransactions);
  return FActiveTransactions;
}
