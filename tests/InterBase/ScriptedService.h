// A service component that talks to a script instead of the services manager: after Connect it
// counts as attached without a handle from the client, answers each query with the next canned reply and
// records each start block. Lets tests check blocks and output reading without a server. With
// the helpers that write the expected bytes of blocks and replies.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <deque>
#include <vector>

#include "MorAdmin.h"

inline TBytes Bytes(std::initializer_list<int> values) {
  TBytes result;
  for (int v : values) result.push_back(static_cast<Byte>(v));
  return result;
}

inline TBytes Text(const std::string& s) { return TBytes(s.begin(), s.end()); }

inline TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes result;
  for (const TBytes& part : parts) result.insert(result.end(), part.begin(), part.end());
  return result;
}

// A start-block or reply string item: tag, 2-byte length, the bytes.
inline TBytes Str(int tag, const std::string& s) {
  return Concat({Bytes({tag, static_cast<int>(s.size() & 0xFF), static_cast<int>(s.size() >> 8)}), Text(s)});
}

// Tag and a 4-byte little-endian value.
inline TBytes Int32(int tag, std::uint32_t v) {
  return Bytes({tag, int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

template <class S> class TScripted : public S {
public:
  TScripted() : S(nullptr) {}
  ~TScripted() override { this->FHandle = isc_svc_handle{}; }

  // Replies handed out one per query, in order; once they are used up, the end of output.
  std::deque<TBytes> Replies;
  std::vector<TBytes> Requests;
  std::vector<TBytes> SendBlocks;
  std::vector<TBytes> Started;

  void Connect() { this->FHandle = FakeHandle(); }
  void Disconnect() { this->FHandle = isc_svc_handle{}; }
  TBytes SendBlock() const { return this->QuerySendBlock(); }

protected:
  void DoInternalServiceQuery(const TBytes& request) override {
    Requests.push_back(request);
    SendBlocks.push_back(this->QuerySendBlock());
    TBytes reply{isc_info_svc_line, 0, 0, isc_info_end};
    if (!Replies.empty()) {
      reply = Replies.front();
      Replies.pop_front();
    }
    std::memcpy(this->FOutputBuffer, reply.data(), std::min<std::size_t>(reply.size(), this->FBufferSize));
  }
  void DoInternalServiceStart(const TBytes& block) override { Started.push_back(block); }

private:
  static isc_svc_handle FakeHandle() {
    isc_svc_handle handle{};
    std::memset(&handle, 0x5A, sizeof handle);
    return handle;
  }
};
