// Fuzzes the HTTP tunnel's reading of its script's replies: the status prefix with the script's
// error text, and the test reply's tunnel port and keep-alive time.
//
// Input: the reply's bytes. Every input must end in success or an HttpException with one of the
// tunnel's texts; a parsed keep-alive time always gives an interval of 1 s or more.
#include <cstdint>
#include <cstdlib>

#include "NxVioHttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const Integer count = static_cast<Integer>(std::min<std::size_t>(size, 1027));
  try {
    TNxVioHttp::CheckScriptReply(data, count);
  } catch (const HttpException&) {
    // The script's error, or an unknown or short reply.
  }
  Integer port = 0;
  Integer seconds = 0;
  try {
    TNxVioHttp::ParseTestReply(data, static_cast<Integer>(std::min<std::size_t>(size, 64)), port, seconds);
    for (const Integer receive : {-1, 0, 1, 30}) {
      if (TNxVioHttp::KeepAliveInterval(seconds, receive) < 1000) std::abort();
    }
  } catch (const HttpException&) {
    // "Invalid HTTP script response on connection".
  }
  return 0;
}
