// The messages that the SQL monitor sends to the external monitor application over TCP, and the
// packer that writes them onto a TNxVioTcp connection. Both ends share these definitions: every
// message class has a Write (the library's side) and a Read (the receiving application's side).
//
// Wire form. An Int32 is 4 bytes, most significant first, signed and unsigned alike; a string is
// an Int32 byte count N then N bytes of UTF-8 (no terminator; empty is the count 0 alone); a
// Boolean field is an Int32 (1 or 0); a list is an Int32 element count then the elements. A
// message is its Int32 type (1 event, 2 start-up, 4 event start, 5 event end, 6 probe) followed
// by its body, with no length prefix: messages follow one another on the stream. The stream is
// clear text without authentication: the monitor texts carry SQL and parameter values, so the
// receiver belongs on a trusted network (the client's default host is this machine's loopback).
//
// Reading. Read of each class mirrors its Write; the receiver's dispatcher reads the type and
// creates the message before calling Read. The data is outside input: a negative list count
// raises EReadError, and lists grow as their elements are read, so a count larger than the data
// ends in the unpacker's error rather than in a huge allocation.
//
// Ownership and threads. Messages own their arrays; the receiving-side links of
// TEventStartMessage are not owned. A packer is used by one thread at a time (the monitor
// client's sender thread) and has no lock; it owns its connection.
#pragma once

#include <vector>

#include "NxFunctions.h"  // GetTickInterval
#include "NxVioTcp.h"
#include "PlDateUtils.h"
#include "PlObject.h"
#include "PlString.h"

// Message type codes.
inline constexpr Integer mtEventMessage = 1;
inline constexpr Integer mtStartupMessage = 2;
inline constexpr Integer mtEventStartMessage = 4;
inline constexpr Integer mtEventEndMessage = 5;
inline constexpr Integer mtProbe = 6;

struct TMsgSQLParam {
  String Name;
  String DataType;
  String ParamType;
  String Value;
};
using TMsgSQLParams = std::vector<TMsgSQLParam>;
using TCallStack = std::vector<String>;

class TMessagePacker : public TObject {
  PL_CLASS(TMessagePacker, TObject)
public:
  virtual void WriteByte(Byte value) = 0;
  virtual void WriteInteger(Integer value) = 0;
  virtual void WriteString(const String& value) = 0;
};

class TMessageUnPacker : public TObject {
  PL_CLASS(TMessageUnPacker, TObject)
public:
  virtual void ReadByte(Byte& value) = 0;
  virtual void ReadInteger(Integer& value) = 0;
  virtual void ReadCardinal(Cardinal& value) = 0;
  virtual String ReadString() = 0;
};

class TMonitorMessage : public TObject {
  PL_CLASS(TMonitorMessage, TObject)
public:
  TMonitorMessage() = default;
  virtual void Write(TMessagePacker& packer);
  virtual void Read(TMessageUnPacker& unpacker);

  Integer MessageType = 0;  // set by each class's constructor; written by the packer
  Integer ProcessId = 0;
};

class TEventMessage : public TMonitorMessage {
  PL_CLASS(TEventMessage, TMonitorMessage)
public:
  TEventMessage() { MessageType = mtEventMessage; }
  void Write(TMessagePacker& packer) override;
  void Read(TMessageUnPacker& unpacker) override;

  Integer EventType = 0;
  String Description;
  // Receiving side only, never transmitted.
  TDateTime TimeStamp = 0;
  Integer Index = 0;
};

class TStartupMessage : public TEventMessage {
  PL_CLASS(TStartupMessage, TEventMessage)
public:
  TStartupMessage() { MessageType = mtStartupMessage; }
  void Write(TMessagePacker& packer) override;
  void Read(TMessageUnPacker& unpacker) override;

  String ExeName;
  String Host;  // receiving side only
};

class TEventSender;
class TEventEndMessage;
class TCallStackItem;

class TEventStartMessage : public TEventMessage {
  PL_CLASS(TEventStartMessage, TEventMessage)
public:
  TEventStartMessage() { MessageType = mtEventStartMessage; }
  void Write(TMessagePacker& packer) override;
  void Read(TMessageUnPacker& unpacker) override;

  Integer EventID = 0;
  Cardinal StartTime = 0;
  Integer ObjectID = 0;
  String ObjectName;
  Integer ObjectType = 0;
  String ObjectTypeName;
  Integer ParentID = 0;
  String ParentName;
  Integer ParentType = 0;
  String ParentTypeName;
  String SQL;
  TMsgSQLParams Params;
  TCallStack CallStack;
  // Receiving side only, never transmitted; not owned.
  TEventSender* SenderObject = nullptr;
  TEventEndMessage* EndEvent = nullptr;
  TCallStackItem* CallStackItem = nullptr;
};

class TEventEndMessage : public TEventMessage {
  PL_CLASS(TEventEndMessage, TEventMessage)
public:
  TEventEndMessage() { MessageType = mtEventEndMessage; }
  void Write(TMessagePacker& packer) override;
  void Read(TMessageUnPacker& unpacker) override;

  Integer EventID = 0;
  Cardinal EndTime = 0;
  Integer Failed = 0;
  String ErrorText;
  TMsgSQLParams Params;
  Integer RowsAffected = 0;
};

// Receiving side only: the object an event came from.
class TEventSender : public TObject {
  PL_CLASS(TEventSender, TObject)
public:
  Integer ID = 0;
  bool Deleted = false;
  String Name;
  Integer ObjectType = 0;
  String TypeName;
  TEventSender* Parent = nullptr;
  bool Highlighted = false;
};

// Receiving side only: a node of a call-stack tree; it owns its children.
class TCallStackItem : public TObject {
  PL_CLASS(TCallStackItem, TObject)
public:
  TCallStackItem() = default;
  ~TCallStackItem() override;

  bool ExcludedFromTree() const { return Excluded || Shortened; }
  // The nearest ancestor whose Excluded is False (resp. not ExcludedFromTree); nullptr when none.
  TCallStackItem* ParentNotExcluded() const;
  TCallStackItem* ParentNotExcludedFromTree() const;
  TCallStackItem* GetParent() const { return FParent; }
  // A node is placed once: giving a node that has a parent another one fails an assertion. The
  // node is appended to its new parent's Childs.
  void SetParent(TCallStackItem* value);

  String Name;
  std::vector<TCallStackItem*> Childs;  // owned
  bool Excluded = false;
  bool Shortened = false;
  bool Highlighted = false;

private:
  TCallStackItem* FParent = nullptr;
};

// Writes messages onto a TCP connection through a buffer that starts at 1024 bytes and grows up
// to 32768; a larger message goes out in several writes. After a failed connection attempt Open
// refuses to try again for ReconnectTimeout milliseconds (GetTickInterval, so a wrap of the tick
// count inside the delay does not lengthen it). A connection attempt is bounded by the send
// timeout in whole seconds, at least one, so that the sender is never held by an unanswered
// connect.
class TSocketMessagePacker : public TMessagePacker {
  PL_CLASS(TSocketMessagePacker, TMessagePacker)
public:
  // The tick source; tests replace it to move time (and across its wrap-around).
  using TTickCount = Cardinal (*)();

  TSocketMessagePacker();
  ~TSocketMessagePacker() override;

  // False without trying while the reconnect delay runs; else tries to connect. An empty host
  // becomes the loopback address, a zero port 1000 (both stored back).
  bool Open();
  void Close();
  bool IsActive();
  // The probe: the bare type 6 written on a connected socket. Any failure closes the connection
  // and is swallowed; True when still connected.
  bool CheckActive();
  void ClearBuffer() { FBufferOffset = 0; }
  void CheckAndRealloc(Integer count);
  // Writes the buffered bytes; a short write raises SocketException with the connection's text.
  void Flush();
  void WriteMessage(TMonitorMessage& message);

  void WriteByte(Byte value) override;
  void WriteInteger(Integer value) override;
  void WriteString(const String& value) override;

  const String& GetHost() const { return FHost; }
  void SetHost(const String& value) { FHost = value; }
  Integer GetPort() const { return FPort; }
  void SetPort(Integer value) { FPort = value; }
  Cardinal GetReconnectTimeout() const { return FReconnectTimeout; }
  void SetReconnectTimeout(Cardinal value) { FReconnectTimeout = value; }
  Cardinal GetSendTimeout() const { return FSendTimeout; }
  void SetSendTimeout(Cardinal value) { FSendTimeout = value; }
  TNxVioTcp* GetVioTcp() const { return FVioTcp; }
  Integer GetBufferSize() const { return static_cast<Integer>(FBuffer.size()); }
  void SetTickCount(TTickCount value) { FTickCount = value; }

private:
  String FHost;
  Integer FPort = 0;
  Cardinal FReconnectTimeout = 5000;
  Cardinal FSendTimeout = 1000;
  TNxVioTcp* FVioTcp;  // owned
  Cardinal FLastConnectTime = 0;
  bool FLastConnectFailed = false;
  TBytes FBuffer;
  Integer FBufferOffset = 0;
  TTickCount FTickCount;
};
