// The monitor's wire messages and the socket packer: byte-exact samples read back by the test
// receiver, the buffer's growth and flushes, the reconnect delay on an injected clock, the probe,
// and the reading side's refusal of damaged input. The receiver runs a thread of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "MonitorReceiver.h"
#include "MonitorWire.h"
#include "NetPeers.h"
#include "PellamMessages.h"

using fenwa::test::MonitorReceiver;
using fenwa::test::ReadMonitorMessage;
using fenwa::test::TBytesPacker;
using fenwa::test::TBytesUnPacker;
using fenwa::test::TTruncatedMessage;

namespace {

// Taking int lets the samples use values such as 0xE8 in braces without a cast; each value is cut
// to one byte.
TBytes Bytes(std::initializer_list<int> values) {
  TBytes bytes;
  for (int v : values) bytes.push_back(static_cast<Byte>(v));
  return bytes;
}

// Writes into memory and reads back without a socket. The offset check demands that reading
// consumes exactly the written bytes, so a field written but not read, or the reverse, shows up
// even when the compared values agree.
std::unique_ptr<TMonitorMessage> RoundTrip(TMonitorMessage& message) {
  TBytesPacker packer;
  packer.WriteMessage(message);
  TBytesUnPacker unpacker(packer.bytes.data(), packer.bytes.size());
  auto read = ReadMonitorMessage(unpacker);
  EXPECT_EQ(unpacker.offset(), packer.bytes.size());
  return read;
}

// A packer connected to a fresh receiver.
struct Connected {
  // The receiver comes first because the constructor asks it for its port, and it outlives the
  // packer.
  MonitorReceiver receiver;
  TSocketMessagePacker packer;
  Connected() {
    packer.SetPort(receiver.port());
    // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(packer.Open());
  }
};

Cardinal gTicks = 0;
Cardinal FakeTicks() { return gTicks; }

}  // namespace

TEST(PellamMessages, WritesByteExactSamples) {
  Connected c;
  TEventMessage event;
  event.EventType = 1000;  // 00 00 03 E8
  c.packer.WriteMessage(event);
  TEventMessage named;
  named.EventType = 16;
  named.Description = u"\u00e9\u00e8\u00ea";  // three characters of two UTF-8 bytes each
  c.packer.WriteMessage(named);
  TEventStartMessage start;
  start.EventID = 7;
  start.StartTime = 0xFFFFFFFE;
  c.packer.WriteMessage(start);
  // The raw bytes are compared only after three messages have been decoded, so the whole sample
  // has arrived by then.
  ASSERT_TRUE(c.receiver.waitFor(3));
  TBytes expected = Bytes({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 3, 0xE8, 0, 0, 0, 0});  // empty description: four zeros
  // Integers take four bytes, high byte first. The length before the text counts UTF-8 bytes, 6
  // here, not the three characters.
  const TBytes second = Bytes({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 6, 0xC3, 0xA9, 0xC3, 0xA8, 0xC3, 0xAA});
  expected.insert(expected.end(), second.begin(), second.end());
  const TBytes third = Bytes({0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // type, process, event type, text
                              0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFE,               // id, start time
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // object id, name, type, class
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // parent
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});             // SQL, no params, no call stack
  expected.insert(expected.end(), third.begin(), third.end());
  EXPECT_EQ(c.receiver.bytes(0), expected);
  const auto messages = c.receiver.messages();
  EXPECT_EQ(MonitorReceiver::as<TEventMessage>(messages[1]).Description, u"\u00e9\u00e8\u00ea");
  // The start time is unsigned and must come back without turning negative.
  EXPECT_EQ(MonitorReceiver::as<TEventStartMessage>(messages[2]).StartTime, 0xFFFFFFFEu);
  EXPECT_EQ(c.receiver.error(), "");
}

TEST(PellamMessages, EveryTypeReadsBackWhatWasWritten) {
  TStartupMessage startup;
  startup.Description = u"FENWA monitoring is started";
  startup.ExeName = u"/usr/bin/app";
  auto s = RoundTrip(startup);
  // The type code is checked before the cast because RoundTrip returns only the base type.
  ASSERT_EQ(s->MessageType, mtStartupMessage);
  EXPECT_EQ(static_cast<TStartupMessage*>(s.get())->ExeName, u"/usr/bin/app");

  TEventStartMessage start;
  start.EventType = 10;
  start.Description = u"SQL Execute: SELECT 1\r\n";
  start.EventID = 3;
  start.StartTime = 123;
  start.ObjectID = -5;
  start.ObjectName = u"Query1";
  start.ObjectType = 4;
  start.ObjectTypeName = u"TMorQuery";
  start.ParentID = 9;
  start.ParentName = u"Tr";
  start.ParentType = 2;
  start.ParentTypeName = u"TMorTransaction";
  start.SQL = u"SELECT 1";
  // The second parameter has brackets in its type, an empty direction, and quotes and non-ASCII
  // characters in its value.
  start.Params = {{u"ID", u"INTEGER", u"IN", u"5"}, {u"N", u"VARCHAR[2]", u"", u"'\u4e2d\u6587'"}};
  start.CallStack = {u"a", u"b"};
  auto st = RoundTrip(start);
  auto* r = static_cast<TEventStartMessage*>(st.get());
  EXPECT_EQ(r->ObjectID, -5);
  EXPECT_EQ(r->ParentTypeName, u"TMorTransaction");
  ASSERT_EQ(r->Params.size(), 2u);
  EXPECT_EQ(r->Params[1].Value, u"'\u4e2d\u6587'");
  EXPECT_EQ(r->CallStack, start.CallStack);

  TEventEndMessage failed;
  failed.EventID = 3;
  failed.Failed = 1;
  failed.ErrorText = u"lost";
  failed.RowsAffected = 2;
  auto e = RoundTrip(failed);
  auto* end = static_cast<TEventEndMessage*>(e.get());
  EXPECT_EQ(end->Failed, 1);
  EXPECT_EQ(end->ErrorText, u"lost");
  EXPECT_EQ(end->RowsAffected, 2);
  // An end message left at its defaults reads back as a success with no error text.
  TEventEndMessage ok;
  auto o = RoundTrip(ok);
  EXPECT_EQ(static_cast<TEventEndMessage*>(o.get())->Failed, 0);
  EXPECT_TRUE(static_cast<TEventEndMessage*>(o.get())->ErrorText.IsEmpty());
}

TEST(PellamMessages, ReadingRefusesDamagedInput) {
  TEventStartMessage start;
  start.Params = {{u"A", u"B", u"C", u"D"}};
  TBytesPacker packer;
  packer.WriteMessage(start);
  // Every proper prefix is truncated, never an over-read.
  for (std::size_t n = 0; n < packer.bytes.size(); ++n) {
    SCOPED_TRACE(n);
    TBytesUnPacker unpacker(packer.bytes.data(), n);
    EXPECT_THROW(ReadMonitorMessage(unpacker), TTruncatedMessage);
  }
  struct Case {
    const char* name;
    TBytes bytes;
  } cases[] = {
      {"unknown type", Bytes({0, 0, 0, 3})},
      {"negative string length", Bytes({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"negative list count", [] {
         TBytesPacker p;
         TEventEndMessage m;
         p.WriteMessage(m);
         // Eight bytes from the end lies the high byte of a count that is zero so far; 0x80 there
         // turns it into the lowest negative 32-bit number.
         p.bytes[p.bytes.size() - 8] = 0x80;  // the params count
         return p.bytes;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBytesUnPacker unpacker(c.bytes.data(), c.bytes.size());
    EXPECT_THROW(ReadMonitorMessage(unpacker), EReadError);
  }
  // A huge list count with no elements behind it ends as truncated, without a huge allocation.
  TBytes huge = Bytes({0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0x7F, 0xFF, 0xFF, 0xFF});
  // The count claims 2147483647 elements while no byte follows it, so reading has to fail on the
  // first element.
  TBytesUnPacker unpacker(huge.data(), huge.size());
  EXPECT_THROW(ReadMonitorMessage(unpacker), TTruncatedMessage);
}

TEST(PellamMessages, LongStringsGrowTheBufferAndFlushInParts) {
  Connected c;
  EXPECT_EQ(c.packer.GetBufferSize(), 1024);
  TEventMessage big;
  big.Description = String(std::u16string(40000, u'x'));
  c.packer.WriteMessage(big);
  // The buffer grows from 1024 bytes but stops at 32768, below the 40000 bytes of the text, so the
  // text has to leave in more than one part.
  EXPECT_EQ(c.packer.GetBufferSize(), 32768);
  TEventMessage small;
  small.Description = u"after";
  c.packer.WriteMessage(small);
  ASSERT_TRUE(c.receiver.waitFor(2));
  const auto messages = c.receiver.messages();
  EXPECT_EQ(MonitorReceiver::as<TEventMessage>(messages[0]).Description.size(), 40000u);
  EXPECT_EQ(MonitorReceiver::as<TEventMessage>(messages[1]).Description, u"after");
  // Each message has 16 bytes of type, process, event type and text length before its text: 16 +
  // 40000 + 16 + 5 = 40037.
  EXPECT_EQ(c.receiver.bytes(0).size(), 16u + 40000u + 16u + 5u);
  EXPECT_EQ(c.packer.GetBufferSize(), 32768);  // never shrinks
}

TEST(PellamMessages, FailedAttemptWaitsTheReconnectDelayAcrossTheTickWrap) {
  const int port = fenwa::test::FreeLoopbackPort();
  // With the second value, failedAt + 4999 is 903 and failedAt + 5000 is 904 after the wrap, so
  // only an unsigned difference measures the delay correctly.
  for (const Cardinal failedAt : {Cardinal(1000), Cardinal(0xFFFFF000)}) {  // the second wraps inside the delay
    SCOPED_TRACE(failedAt);
    TSocketMessagePacker packer;
    packer.SetTickCount(&FakeTicks);
    packer.SetPort(port);
    gTicks = failedAt;
    // This failed attempt starts the delay.
    EXPECT_FALSE(packer.Open());  // nobody listens
    std::unique_ptr<MonitorReceiver> receiver;
    // One tick before the delay ends. The refused calls here do not start it anew, since Open()
    // succeeds at failedAt + 5000.
    gTicks = failedAt + 4999;
    EXPECT_FALSE(packer.Open());
    // A receiver now listening elsewhere is not even tried before the delay has passed.
    receiver = std::make_unique<MonitorReceiver>();
    packer.SetPort(receiver->port());
    EXPECT_FALSE(packer.Open());
    // The receiver saw no connection, which shows that the refusal came before any network call.
    EXPECT_EQ(receiver->connections(), 0);
    gTicks = failedAt + 5000;
    EXPECT_TRUE(packer.Open());
    EXPECT_TRUE(packer.IsActive());
  }
}

TEST(PellamMessages, OpenDefaultsToLoopbackAndPort1000) {
  TSocketMessagePacker packer;
  packer.SetTickCount(&FakeTicks);
  // The result is ignored because it depends on the machine running the test; only the stored
  // defaults are checked.
  packer.Open();  // whatever listens on 1000, the settings are stored back
  EXPECT_EQ(packer.GetHost(), u"127.0.0.1");
  EXPECT_EQ(packer.GetPort(), 1000);
  packer.Close();
}

TEST(PellamMessages, ProbeOnADeadConnectionClosesWithoutRaising) {
  Connected c;
  EXPECT_TRUE(c.packer.CheckActive());
  TEventMessage first;
  c.packer.WriteMessage(first);
  ASSERT_TRUE(c.receiver.waitFor(1));
  c.receiver.dropConnection();
  ASSERT_TRUE(c.receiver.waitForClose());
  // The first write after the peer closed may still succeed; a later one fails.
  bool active = true;
  // Up to 50 probes ten milliseconds apart, about half a second, leave time for the closed
  // connection to be noticed.
  for (int i = 0; i < 50 && active; ++i) {
    active = c.packer.CheckActive();
    if (active) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(active);
  EXPECT_FALSE(c.packer.IsActive());
  // Once closed, and likewise on a packer that was never opened, the probe returns false and opens
  // nothing.
  EXPECT_FALSE(c.packer.CheckActive());
  TSocketMessagePacker never;
  EXPECT_FALSE(never.CheckActive());
}

TEST(PellamMessages, ProbeIsTheBareTypeCode) {
  Connected c;
  ASSERT_TRUE(c.packer.CheckActive());
  TEventMessage after;
  c.packer.WriteMessage(after);
  // The receiver counts probes apart from messages, so waiting for one message waits for the event
  // written after the probe.
  ASSERT_TRUE(c.receiver.waitFor(1));
  EXPECT_EQ(c.receiver.probes(), 1);
  const TBytes bytes = c.receiver.bytes(0);
  ASSERT_GE(bytes.size(), 4u);
  // The probe was the first thing sent, so its four bytes open the stream: the code 6 with no
  // fields behind it.
  EXPECT_EQ(TBytes(bytes.begin(), bytes.begin() + 4), Bytes({0, 0, 0, 6}));
}

TEST(PellamMessages, CallStackTreePlacesANodeOnce) {
  auto* root = new TCallStackItem;
  auto* a = new TCallStackItem;
  auto* b = new TCallStackItem;
  a->SetParent(root);
  b->SetParent(a);
  a->Excluded = true;
  // The chain is root, a, b. With a excluded, the search from b goes on upwards and ends at root.
  EXPECT_EQ(b->ParentNotExcluded(), root);
  a->Excluded = false;
  // Shortened matters only to the tree variant: ParentNotExcluded still stops at a, while
  // ParentNotExcludedFromTree passes over it to root.
  a->Shortened = true;
  EXPECT_EQ(b->ParentNotExcluded(), a);
  EXPECT_EQ(b->ParentNotExcludedFromTree(), root);
  EXPECT_EQ(root->Childs, std::vector<TCallStackItem*>{a});
  b->SetParent(a);  // the same parent: nothing
  EXPECT_EQ(a->Childs.size(), 1u);
  // A node that has a parent cannot be moved to another one.
  EXPECT_THROW(b->SetParent(root), EAssertionFailed);
  // Deleting a or b separately as well would free them twice.
  delete root;  // frees the children
}
