// The connection component of a benchmark that runs the edition's components on one of the
// fetch benchmarks' databases, and the passes of the components that more than one benchmark
// program makes: the query's walk and the cached-update apply.
#pragma once

#include <algorithm>

#include "MorAccess.h"
#include "MorFetchBench.h"

namespace fetch_bench {

// Sets `connection` to the database file `path` in `mode`, with the test server's settings and
// the UTF8 character set, and connects it.
inline void ConnectComponent(TMorConnection& connection, const String& path, TMode mode) {
  if (mode == mRemote) {
    connection.SetServer(Env("FENWA_FB_HOST", "127.0.0.1"));
    connection.SetPort(Env("FENWA_FB_PORT", "3050"));
  }
  connection.SetDatabase(path);
  connection.SetUsername(Env("FENWA_FB_USER", "SYSDBA"));
  connection.SetPassword(Env("FENWA_FB_PASSWORD", ""));
  connection.GetOptions()->SetCharset(u"UTF8");
  connection.SetLoginPrompt(false);
  connection.Connect();
}

// Connects `connection` to the benchmark database `name` in `mode`.
inline void ConnectComponent(TMorConnection& connection, const char16_t* name, TMode mode) {
  ConnectComponent(connection, Database(name, mode).GetPath(), mode);
}

enum TWalk : int { wDefaults, wUniDirectional, wFetchAll };

// One pass of the query over `sql`: with wDefaults and wUniDirectional every row is walked and
// every value read as the form a program works with; wFetchAll fetches every row into the store
// and counts them. The rows; `peak` is the most the heap held above its start meanwhile, `layout`
// what the store's layout takes for the rows.
inline Integer QueryPass(TMorConnection& connection, TWalk walk, const String& sql, std::size_t& peak,
                         double& layout) {
  const std::size_t before = HeapInUse();
  peak = 0;
  TMorQuery query(nullptr);
  query.SetConnection(&connection);
  query.GetSQL()->SetText(sql);
  if (walk == wUniDirectional) query.SetUniDirectional(true);
  if (walk == wFetchAll) query.SetFetchAll(true);
  query.Open();
  Int64 sum = 0;
  Integer rows = 0;
  if (walk == wFetchAll) {
    rows = query.GetRecordCount();
  } else {
    TField* fields[6];
    for (Integer i = 0; i < 6; ++i) fields[i] = query.GetFields()->FieldByNumber(i + 1);
    for (; !query.GetEof(); query.Next()) {
      ++rows;
      sum += fields[0]->GetAsInteger();
      sum += Integer(fields[1]->GetAsString().size());
      sum += Int64(fields[2]->GetAsFloat());
      sum += Int64(fields[3]->GetAsDateTime());
      sum += Int64(fields[4]->GetAsFloat());
      sum += fields[5]->GetAsInteger();
      if ((rows & 0xFFFF) == 0) peak = std::max(peak, HeapInUse() - before);
    }
  }
  peak = std::max(peak, HeapInUse() - before);
  TNxRecordSet* recordSet = TKyAccessUtils::GetIRecordSet(&query);
  const Integer fetchRows = std::max<Integer>(1, recordSet->GetFetchRows());
  const Integer blocks = (rows + fetchRows - 1) / fetchRows;
  layout = double(rows) * (TBlockManager::ItemHeaderSize + recordSet->GetRecordSize()) +
           double(blocks) * TBlockManager::BlockHeaderSize;
  benchmark::DoNotOptimize(sum);
  query.Close();
  return rows;
}

// The first `edits` rows edited with cached updates, AMOUNT set to ID + pass, and applied and
// committed by `apply(query)` (which calls ApplyUpdates and CommitUpdates, and may time them).
// `prepared` sets PrepareUpdateSQL and `strict` StrictUpdate (the defaults are off and on); `table`
// is T or a copy of it.
template <typename TApply>
void CachedApplyPass(TMorConnection& connection, Integer edits, Integer pass, TApply&& apply, bool prepared = false,
                     bool strict = true, const String& table = u"T") {
  TMorQuery query(nullptr);
  query.SetConnection(&connection);
  query.GetSQL()->SetText(u"SELECT ID, AMOUNT FROM " + table + u" WHERE ID < " + IntToStr(edits) + u" ORDER BY ID");
  query.SetKeyFields(u"ID");
  query.SetCachedUpdates(true);
  query.SetFetchAll(true);
  query.GetOptions()->FPrepareUpdateSQL = prepared;
  query.GetOptions()->FStrictUpdate = strict;
  query.Open();
  TField* id = query.FieldByName(u"ID");
  TField* amount = query.FieldByName(u"AMOUNT");
  for (; !query.GetEof(); query.Next()) {
    query.Edit();
    amount->SetAsFloat(double(id->GetAsInteger() + pass));
    query.Post();
  }
  apply(query);
}

}  // namespace fetch_bench
