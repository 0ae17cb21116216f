// The connection component of a benchmark that runs the edition's components on one of the
// fetch benchmarks' databases, and the passes of the components that more than one benchmark
// program makes: the query's walk and the cached-update apply.
#pragma once

#include <algorithm>
#include <vector>

#include "MorAccess.h"
#include "MorFetchBench.h"

namespace fetch_bench {

// Sets `connection` to the database file `path` in `mode`, with the test server's settings and
// the UTF8 character set, without connecting it.
inline void SetUpComponent(TMorConnection& connection, const String& path, TMode mode) {
  if (mode == mRemote) {
    connection.SetServer(Env("FENWA_FB_HOST", "127.0.0.1"));
    connection.SetPort(Env("FENWA_FB_PORT", "3050"));
  }
  connection.SetDatabase(path);
  connection.SetUsername(Env("FENWA_FB_USER", "SYSDBA"));
  connection.SetPassword(Env("FENWA_FB_PASSWORD", ""));
  connection.GetOptions()->SetCharset(u"UTF8");
  connection.SetLoginPrompt(false);
}

// The same, connected.
inline void ConnectComponent(TMorConnection& connection, const String& path, TMode mode) {
  SetUpComponent(connection, path, mode);
  connection.Connect();
}

// Connects `connection` to the benchmark database `name` in `mode`.
inline void ConnectComponent(TMorConnection& connection, const char16_t* name, TMode mode) {
  ConnectComponent(connection, Database(name, mode).GetPath(), mode);
}

enum TWalk : int { wDefaults, wUniDirectional, wFetchAll };

// What the store's own layout takes for the rows it holds: its blocks (the header and every
// slot, as the block layout has them) and the string-heap buffers that its records point to
// (each a header and its data area, as the heap lays them out).
struct TStoreLayout {
  double Blocks = 0;
  double Heap = 0;
};

inline TStoreLayout StoreLayout(TMemData* data) {
  TStoreLayout layout;
  TBlockManager* manager = data->GetBlockMan();
  const double stride = TBlockManager::ItemHeaderSize + manager->RecordSize;
  for (PBlockHeader block = manager->FirstBlock; block; block = block->GetNext())
    layout.Blocks += TBlockManager::BlockHeaderSize + block->GetItemCount() * stride;
  std::vector<Integer> heapSlots;
  TFieldDescs* fields = data->GetFields();
  for (Integer i = 0; i < fields->GetCount(); ++i) {
    TFieldDesc* field = fields->GetItems(i);
    const Word type = field->GetDataType();
    if ((type == dtExtString || type == dtExtWideString || type == dtExtVarBytes) && !field->GetHasParent() &&
        field->GetFieldDescKind() != fdkCalculated)
      heapSlots.push_back(field->GetDataOffset());
  }
  for (PItemHeader item = data->GetFirstItem(); item; item = item->GetNext())
    for (const Integer offset : heapSlots)
      if (const Pointer buf = Marshal::ReadIntPtr(item->Record(), offset))
        layout.Heap += StrHeapHeaderSize + TStringHeap::BufSize(buf);
  return layout;
}

// The heap held above `before`, none when it holds less.
inline std::size_t HeapAbove(std::size_t before) {
  const std::size_t now = HeapInUse();
  return now > before ? now - before : 0;
}

// One pass of the query over `sql`: with wDefaults and wUniDirectional every row is walked and
// every value read as the form a program works with; wFetchAll fetches every row into the store
// and counts them. The rows; `peak` is the most the heap held above its start meanwhile, `layout`
// the store's own layout of the rows it holds at the end, when asked for (it takes a walk of its
// own over the rows).
inline Integer QueryPass(TMorConnection& connection, TWalk walk, const String& sql, std::size_t& peak,
                         TStoreLayout* layout = nullptr) {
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
      if ((rows & 0xFFFF) == 0) peak = std::max(peak, HeapAbove(before));
    }
  }
  peak = std::max(peak, HeapAbove(before));
  if (layout) *layout = StoreLayout(TKyAccessUtils::GetIRecordSet(&query));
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
