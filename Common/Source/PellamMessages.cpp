// The monitor messages' Write and Read, and the socket packer.
#include "PellamMessages.h"

#include <algorithm>
#include <cstring>

#include "PlExceptions.h"
#include "PlSync.h"

namespace {

// The largest send buffer: a longer message goes out in several writes.
constexpr Integer kMaxPackerBuffer = 32768;
constexpr Integer kInitialPackerBuffer = 1024;
constexpr Integer kDefaultMonitorPort = 1000;
// The address that stands for this machine when no host is set.
constexpr const char16_t* kLoopbackHost = u"127.0.0.1";

// The element count goes first, then four strings for each parameter. Nothing on the stream names
// a field, so this order and the one in ReadParams must change together.
void WriteParams(TMessagePacker& packer, const TMsgSQLParams& params) {
  packer.WriteInteger(static_cast<Integer>(params.size()));
  for (const TMsgSQLParam& param : params) {
    packer.WriteString(param.Name);
    packer.WriteString(param.DataType);
    packer.WriteString(param.ParamType);
    packer.WriteString(param.Value);
  }
}

// Reads a list count for ReadParams and for the call stack. Zero is valid and gives an empty list.
// Without the check a negative count would run the callers' loops zero times, and the fields after
// the list would be read as if nothing were wrong.
Integer ReadCount(TMessageUnPacker& unpacker) {
  Integer count = 0;
  unpacker.ReadInteger(count);
  if (count < 0) throw EReadError(u"Invalid monitor message: list count " + IntToStr(count));
  return count;
}

// The list grows as its elements arrive: a count larger than the data fails in the unpacker.
void ReadParams(TMessageUnPacker& unpacker, TMsgSQLParams& params) {
  const Integer count = ReadCount(unpacker);
  // Cleared only once the count has been accepted, so reading into a used message replaces its
  // parameters instead of adding to them.
  params.clear();
  for (Integer i = 0; i < count; ++i) {
    TMsgSQLParam param;
    param.Name = unpacker.ReadString();
    param.DataType = unpacker.ReadString();
    param.ParamType = unpacker.ReadString();
    param.Value = unpacker.ReadString();
    params.push_back(std::move(param));
  }
}

}  // namespace

// ---- Messages ----

void TMonitorMessage::Write(TMessagePacker& packer) { packer.WriteInteger(ProcessId); }

// MessageType is not restored here: the constructor of the concrete class has already set it.
void TMonitorMessage::Read(TMessageUnPacker& unpacker) { unpacker.ReadInteger(ProcessId); }

void TEventMessage::Write(TMessagePacker& packer) {
  TMonitorMessage::Write(packer);
  packer.WriteInteger(EventType);
  packer.WriteString(Description);
}

void TEventMessage::Read(TMessageUnPacker& unpacker) {
  TMonitorMessage::Read(unpacker);
  unpacker.ReadInteger(EventType);
  Description = unpacker.ReadString();
}

void TStartupMessage::Write(TMessagePacker& packer) {
  TEventMessage::Write(packer);
  packer.WriteString(ExeName);
}

void TStartupMessage::Read(TMessageUnPacker& unpacker) {
  TEventMessage::Read(unpacker);
  ExeName = unpacker.ReadString();
}

// The base class part goes first, as in each derived message, so Read can call its own base before
// it touches these fields.
void TEventStartMessage::Write(TMessagePacker& packer) {
  TEventMessage::Write(packer);
  packer.WriteInteger(EventID);
  // The cast keeps all 32 bits: a tick count of 3000000000 is passed as -1294967296, and
  // ReadCardinal on the other side gets the unsigned value back from the same four bytes.
  packer.WriteInteger(static_cast<Integer>(StartTime));
  packer.WriteInteger(ObjectID);
  packer.WriteString(ObjectName);
  packer.WriteInteger(ObjectType);
  packer.WriteString(ObjectTypeName);
  packer.WriteInteger(ParentID);
  packer.WriteString(ParentName);
  packer.WriteInteger(ParentType);
  packer.WriteString(ParentTypeName);
  packer.WriteString(SQL);
  WriteParams(packer, Params);
  packer.WriteInteger(static_cast<Integer>(CallStack.size()));
  for (const String& line : CallStack) packer.WriteString(line);
}

void TEventStartMessage::Read(TMessageUnPacker& unpacker) {
  TEventMessage::Read(unpacker);
  unpacker.ReadInteger(EventID);
  unpacker.ReadCardinal(StartTime);
  unpacker.ReadInteger(ObjectID);
  ObjectName = unpacker.ReadString();
  unpacker.ReadInteger(ObjectType);
  ObjectTypeName = unpacker.ReadString();
  unpacker.ReadInteger(ParentID);
  ParentName = unpacker.ReadString();
  unpacker.ReadInteger(ParentType);
  ParentTypeName = unpacker.ReadString();
  SQL = unpacker.ReadString();
  ReadParams(unpacker, Params);
  const Integer lines = ReadCount(unpacker);
  CallStack.clear();
  for (Integer i = 0; i < lines; ++i) CallStack.push_back(unpacker.ReadString());
}

void TEventEndMessage::Write(TMessagePacker& packer) {
  TEventMessage::Write(packer);
  packer.WriteInteger(EventID);
  packer.WriteInteger(static_cast<Integer>(EndTime));
  packer.WriteInteger(Failed);
  packer.WriteString(ErrorText);
  WriteParams(packer, Params);
  packer.WriteInteger(RowsAffected);
}

void TEventEndMessage::Read(TMessageUnPacker& unpacker) {
  TEventMessage::Read(unpacker);
  unpacker.ReadInteger(EventID);
  unpacker.ReadCardinal(EndTime);
  unpacker.ReadInteger(Failed);
  ErrorText = unpacker.ReadString();
  ReadParams(unpacker, Params);
  unpacker.ReadInteger(RowsAffected);
}

// ---- Call-stack tree ----

TCallStackItem::~TCallStackItem() {
  // Deletes the whole subtree, since each child's destructor does the same. A node does not take
  // itself out of its parent's Childs, so a tree is deleted through its root.
  for (TCallStackItem* child : Childs) delete child;
}

// The search starts at the parent, so the node's own flags play no part. With a Shortened parent
// that is not Excluded, this returns the parent, while ParentNotExcludedFromTree goes on to the
// grandparent.
TCallStackItem* TCallStackItem::ParentNotExcluded() const {
  TCallStackItem* item = FParent;
  while (item && item->Excluded) item = item->FParent;
  return item;
}

TCallStackItem* TCallStackItem::ParentNotExcludedFromTree() const {
  TCallStackItem* item = FParent;
  while (item && item->ExcludedFromTree()) item = item->FParent;
  return item;
}

void TCallStackItem::SetParent(TCallStackItem* value) {
  // Giving the same parent again does nothing, which keeps the node from entering Childs twice and
  // being deleted twice.
  if (value == FParent) return;
  PL_ASSERT_MSG(FParent == nullptr, "a call-stack node is placed once");
  FParent = value;
  if (FParent) FParent->Childs.push_back(this);
}

// ---- Socket packer ----

TSocketMessagePacker::TSocketMessagePacker()
    : FVioTcp(new TNxVioTcp(String(), 0, ivIPv4)), FBuffer(kInitialPackerBuffer), FTickCount(&GetTickCount) {}

TSocketMessagePacker::~TSocketMessagePacker() { delete FVioTcp; }

bool TSocketMessagePacker::Open() {
  // With the default of 5000, a failure recorded at tick 10000 makes a call at 14999 return False,
  // and a call at 15000 tries again. A ReconnectTimeout of 0 turns the delay off.
  if (FLastConnectFailed && GetTickInterval(FLastConnectTime, FTickCount()) < FReconnectTimeout) return false;
  if (FHost.IsEmpty()) FHost = kLoopbackHost;
  if (FPort == 0) FPort = kDefaultMonitorPort;
  FVioTcp->SetHost(FHost);
  FVioTcp->SetPort(FPort);
  // The division drops fractions: 2500 ms gives 2 seconds, and 500 ms gives 0, which the maximum
  // raises to 1.
  FVioTcp->SetConnectionTimeout(static_cast<Integer>(std::max<Cardinal>(1, FSendTimeout / 1000)));
  if (FVioTcp->TryConnect()) {
    FVioTcp->SetSendTimeout(static_cast<Integer>(FSendTimeout / 1000));
    FLastConnectFailed = false;
    return true;
  }
  FVioTcp->Close();
  FLastConnectFailed = true;
  // The time is taken after the attempt, so the delay runs from the end of a slow connect and not
  // from its start.
  FLastConnectTime = FTickCount();
  return false;
}

void TSocketMessagePacker::Close() { FVioTcp->Close(); }

bool TSocketMessagePacker::IsActive() { return FVioTcp->GetConnected(); }

bool TSocketMessagePacker::CheckActive() {
  if (!FVioTcp->GetConnected()) return false;
  try {
    // Drops bytes that a failed Flush left behind, so that the probe goes out as its own four
    // bytes alone.
    ClearBuffer();
    WriteInteger(mtProbe);
    Flush();
  } catch (...) {
    FVioTcp->Close();
  }
  return FVioTcp->GetConnected();
}

// Makes room by growing first and by sending second. With 1000 bytes in a 1024-byte buffer, a
// count of 5000 grows it to 6000. A count of 40000 grows it to the limit of 32768, where 31768
// free bytes are too few, so the buffer is flushed. Room for the full count is certain only up to
// 32768; WriteString copes with more by looping.
void TSocketMessagePacker::CheckAndRealloc(Integer count) {
  const Integer size = static_cast<Integer>(FBuffer.size());
  if (size - FBufferOffset >= count) return;
  if (size < kMaxPackerBuffer) FBuffer.resize(std::min(kMaxPackerBuffer, std::max(FBufferOffset + count, 2 * size)));
  if (static_cast<Integer>(FBuffer.size()) - FBufferOffset < count) Flush();
}

// An empty buffer makes no call on the connection. When the write falls short, the exception
// leaves FBufferOffset as it was, which is why WriteMessage and CheckActive clear the buffer
// before they start.
void TSocketMessagePacker::Flush() {
  if (FBufferOffset > 0 && FVioTcp->Write(FBuffer.data(), 0, FBufferOffset) < FBufferOffset)
    throw SocketException(FVioTcp->GetLastError(), FVioTcp->GetLastErrorCode());
  FBufferOffset = 0;
}

void TSocketMessagePacker::WriteMessage(TMonitorMessage& message) {
  ClearBuffer();
  WriteInteger(message.MessageType);
  message.Write(*this);
  Flush();
}

void TSocketMessagePacker::WriteByte(Byte value) {
  CheckAndRealloc(1);
  FBuffer[FBufferOffset++] = value;
}

void TSocketMessagePacker::WriteInteger(Integer value) {
  CheckAndRealloc(4);
  // The shifts work on the unsigned value, so the sign bit is an ordinary bit: 1000 becomes 00 00
  // 03 E8 and -2 becomes FF FF FF FE.
  const auto bits = static_cast<Cardinal>(value);
  for (Integer i = 0; i < 4; ++i) FBuffer[FBufferOffset + i] = static_cast<Byte>(bits >> (24 - 8 * i));
  FBufferOffset += 4;
}

void TSocketMessagePacker::WriteString(const String& value) {
  const std::string bytes = value.IsEmpty() ? std::string() : value.ToUtf8();
  // The count is in UTF-8 bytes, not characters: one "é" counts as 2. An empty string ends here,
  // as the loop does not run.
  WriteInteger(static_cast<Integer>(bytes.size()));
  // Each turn copies what fits behind the offset; the buffer is flushed when it is full.
  std::size_t position = 0;
  while (position < bytes.size()) {
    const auto remaining = static_cast<Integer>(bytes.size() - position);
    CheckAndRealloc(remaining);
    // For 40000 bytes and an empty buffer the first turn copies 32768. The second finds the buffer
    // full, has it flushed, and copies the remaining 7232, which stay buffered until a later
    // flush.
    const Integer count = std::min(remaining, static_cast<Integer>(FBuffer.size()) - FBufferOffset);
    std::memcpy(FBuffer.data() + FBufferOffset, bytes.data() + position, static_cast<std::size_t>(count));
    FBufferOffset += count;
    position += static_cast<std::size_t>(count);
  }
}
