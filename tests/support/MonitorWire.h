// The receiving side of the SQL monitor's wire messages, written from their Read methods:
// an unpacker over bytes, a packer into bytes, and the dispatcher that reads a message's type
// and creates the message before its Read. Header-only, so that the fuzz target shares it.
//
// The unpacker never reads past its bytes: running out raises TTruncatedMessage (a stream
// receiver waits for more bytes then), a string count below zero EReadError.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "PellamMessages.h"
#include "PlExceptions.h"
#include "PlStrUtils.h"

namespace fenwa::test {

// The bytes ended inside a message.
class TTruncatedMessage : public EReadError {
 public:
  TTruncatedMessage() : EReadError(u"Monitor message is truncated") {}
};

class TBytesUnPacker : public TMessageUnPacker {
 public:
  TBytesUnPacker(const Byte* data, std::size_t size) : data_(data), size_(size) {}

  void ReadByte(Byte& value) override {
    Need(1);
    value = data_[offset_++];
  }
  void ReadInteger(Integer& value) override {
    Cardinal bits = 0;
    ReadCardinal(bits);
    value = static_cast<Integer>(bits);
  }
  void ReadCardinal(Cardinal& value) override {
    Need(4);
    value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | data_[offset_ + i];
    offset_ += 4;
  }
  String ReadString() override {
    Integer count = 0;
    ReadInteger(count);
    if (count < 0) throw EReadError(u"Invalid monitor message: string length " + IntToStr(count));
    Need(static_cast<std::size_t>(count));
    String text = Utf8ToString(std::string_view(reinterpret_cast<const char*>(data_ + offset_), count));
    offset_ += static_cast<std::size_t>(count);
    return text;
  }
  std::size_t offset() const { return offset_; }

 private:
  void Need(std::size_t count) const {
    if (count > size_ - offset_) throw TTruncatedMessage();
  }
  const Byte* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

class TBytesPacker : public TMessagePacker {
 public:
  void WriteByte(Byte value) override { bytes.push_back(value); }
  void WriteInteger(Integer value) override {
    const auto bits = static_cast<Cardinal>(value);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<Byte>(bits >> (24 - 8 * i)));
  }
  void WriteString(const String& value) override {
    const std::string utf8 = value.ToUtf8();
    WriteInteger(static_cast<Integer>(utf8.size()));
    bytes.insert(bytes.end(), utf8.begin(), utf8.end());
  }
  // The whole message as the socket packer sends it: type, then body.
  void WriteMessage(TMonitorMessage& message) {
    WriteInteger(message.MessageType);
    message.Write(*this);
  }
  TBytes bytes;
};

// Reads one message: its type, then the message of that type and its Read. A probe gives a bare
// TMonitorMessage of type 6; an unknown type raises EReadError.
inline std::unique_ptr<TMonitorMessage> ReadMonitorMessage(TMessageUnPacker& unpacker) {
  Integer type = 0;
  unpacker.ReadInteger(type);
  std::unique_ptr<TMonitorMessage> message;
  switch (type) {
    case mtEventMessage: message = std::make_unique<TEventMessage>(); break;
    case mtStartupMessage: message = std::make_unique<TStartupMessage>(); break;
    case mtEventStartMessage: message = std::make_unique<TEventStartMessage>(); break;
    case mtEventEndMessage: message = std::make_unique<TEventEndMessage>(); break;
    case mtProbe:
      message = std::make_unique<TMonitorMessage>();
      message->MessageType = mtProbe;
      return message;
    default: throw EReadError(u"Invalid monitor message type " + IntToStr(type));
  }
  message->Read(unpacker);
  return message;
}

}  // namespace fenwa::test
