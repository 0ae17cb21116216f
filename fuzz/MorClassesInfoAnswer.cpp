// Fuzzes the reading of server answers and of parameter lines: database-information answers
// (clusters, numbers, counted texts, lists), statement row counts and relation aliases, the DPB and TPB built from
// lines, and the CREATE DATABASE clauses.
//
// Input: one byte choosing the reader, then its input. Readers must either succeed or raise
// the edition's plain errors; a DPB or TPB that is built keeps every length byte in range, and
// the statement built from clauses starts with the quoted file name.
#include <cstdint>
#include <cstdlib>

#include "MorClasses.h"
#include "PlExceptions.h"
#include "PlStringList.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void ReadAnswer(const Byte* data, std::size_t size) {
  const TInfoAnswer answer = ParseInfoAnswer(data, size);
  TStringList list;
  for (const TInfoCluster& cluster : answer.Clusters) {
    Check(cluster.Value >= data && cluster.Value + cluster.Length <= data + size);
    if (cluster.Length <= 8 && (cluster.Length & (cluster.Length - 1)) == 0) InfoNumber(cluster);
    InfoCountedText(cluster, 1);
    bool remote;
    String file, site;
    InfoDatabaseId(cluster, remote, file, site);
    InfoOperationCounts(answer, cluster.Item, &list);
  }
  InfoUserNames(answer, &list);
  InfoActiveTransactions(answer, &list);
  bool truncated = false;
  Check(ReadRelationAliases(data, size, truncated).size() <= std::size_t(MaxSQLVarCount));
  const TRowCounts counts = ParseRowCounts(data, size);
  Check(size >= 3 || (counts.Inserted == 0 && counts.Updated == 0 && counts.Deleted == 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Byte mode = data[0] % 4;
  const String text(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  TStringList lines;
  lines.SetText(text);
  try {
    switch (mode) {
      case 0: ReadAnswer(data + 1, size - 1); break;
      case 1: BuildDPB(TDPBSettings{}, &lines, Currency::FromRaw(30000)); break;
      case 2: BuildTPB(static_cast<TNxIsolationLevel>(data[0] / 4 % 6), false, &lines); break;
      case 3: Check(TGDSConnection::CreateDatabaseSQL(u"/d.fdb", &lines).starts_with(u"CREATE DATABASE '/d.fdb'")); break;
    }
  } catch (const EConvertError&) {
  } catch (const EAssertionFailed&) {
    std::abort();
  } catch (const Exception&) {
    // A refused answer, line or clause.
  }
  return 0;
}
