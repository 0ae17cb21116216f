// A scripted record set over a connected scripted server, with the probes the record set
// tests read: the fetch buffer, the blocks of the block manager and the rows seen by navigation.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "ExceptionMessage.h"
#include "ScriptedEngine.h"

// Allocates a real fetch buffer so that its release can be seen, and can absorb fetch errors.
class TProbeRecordSet : public TScriptedRecordSet {
  PL_CLASS(TProbeRecordSet, TScriptedRecordSet)
public:
  void AllocFetchBuffer() override {
    FFetchBufferSize = 64;
    FFetchBuffer = Marshal::AllocHGlobal(FFetchBufferSize);
    ++BuffersAllocated;
  }
  bool ProcessFetchedException(Exception*) override { return AbsorbFetchErrors; }
  Pointer GetFetchBuffer() const { return FFetchBuffer; }
  Integer BlockCount() const {
    Integer count = 0;
    for (PBlockHeader block = BlockMan->FirstBlock; block; block = block->GetNext()) ++count;
    return count;
  }
  Integer FreeItemCount() const {
    Integer count = 0;
    for (PItemHeader item = BlockMan->FirstFree; item; item = item->GetNext()) ++count;
    return count;
  }
  using TNxRecordSet::FetchAll;

  Integer BuffersAllocated = 0;
  bool AbsorbFetchErrors = false;
};

class EngineRecordSet : public ::testing::Test {
protected:
  void SetUp() override {
    Conn.SetConnected(true);
    RS.SetConnection(&Conn);
  }
  void TearDown() override {
    if (Buf) RS.FreeRecBuf(Buf);
  }

  // An answer of `count` rows with ID 1..count and NAME "n<ID>".
  void AnswerRows(const String& sql, Integer count) {
    TScriptedAnswer answer{{{u"ID", dtInt32}, {u"NAME", dtString, 10}}, {}};
    for (Integer i = 1; i <= count; ++i) answer.Rows.push_back({i, u"n" + String(std::to_string(i))});
    Server.Answer(sql, answer);
  }
  void Open(const String& sql, Integer fetchRows) {
    RS.SetProp(piFetchRows, fetchRows);
    RS.SetSQL(sql);
    RS.Open();
    RS.AllocRecBuf(Buf);
  }
  // The ID of the record in Buf.
  Integer Id() {
    Variant v;
    RS.GetFieldAsVariant(RS.FieldByName(u"ID"), Buf, v);
    return v.AsInteger();
  }
  // The IDs read forward until EOF, or at most `limit` of them.
  std::vector<Integer> ReadForward(Integer limit = 1000) {
    std::vector<Integer> ids;
    while (Integer(ids.size()) < limit) {
      RS.GetNextRecord(Buf);
      if (RS.GetEOF()) break;
      ids.push_back(Id());
    }
    return ids;
  }

  TScriptedServer Server;
  TScriptedConnection Conn{&Server};
  TProbeRecordSet RS;
  Pointer Buf = nullptr;
};
