// Fuzzes what the HTTP client parses of a caller's or a server's text: URLs (ParseURL, also a
// redirect's location), header lines (ParseKeyValue), comma lists (ContainsItem,
// AppendOrReplaceHeaderItem), form encoding and the header collection's form-file text.
//
// Input: UTF-8 text. Every input must split into parts that put the text back together (the
// parts of a URL are pieces of it, in order, apart from the separators they drop), and end in a
// result or a refusal of a protected name or a line break; nothing crashes or reads outside a
// string (AddressSanitizer checks).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "NxHttp.h"
#include "PlExceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const String text(std::string(reinterpret_cast<const char*>(data), size));
  const TScUrlParts p = TScHttpParser::ParseURL(text);
  // Every part but the user's and the password's separators and the "//" is a piece of the text.
  const std::size_t parts = p.Scheme.size() + p.User.size() + p.Password.size() + p.NetworkLocation.size() +
                            p.Port.size() + p.Resource.size() + p.Parameters.size() + p.Query.size() +
                            p.Fragment.size() + (p.Path == u"/" ? 0 : p.Path.size());
  if (parts > text.size()) std::abort();
  if (p.Path.empty()) std::abort();
  String key, value;
  TScHttpParser::ParseKeyValue(text, key, value);
  if (key.size() + value.size() > text.size()) std::abort();
  TScHttpParser::ContainsItem(u"chunked", text);
  const String replaced = TScHttpParser::AppendOrReplaceHeaderItem(text, u"close", u"keep-alive");
  if (replaced.size() > text.size() + 12) std::abort();
  TScHttpParser::AppendOrReplaceHeaderItem(text, u"keep-alive", String());
  TScHttpParser::ParseTokens(text, u';');
  TScHttpParser::NthWord(text, u',', 3);
  WWWUrlEncode(text);
  TNxHttpWebRequest request(text);
  try {
    request.GetHeaders()->SetText(text);
    // What the collection took has no line break left in it.
    for (Integer i = 0; i < request.GetHeaders()->GetCount(); ++i) {
      const String& v = request.GetHeaders()->GetValue(i);
      if (v.find_first_of(u"\r\n") != String::npos) std::abort();
    }
  } catch (const Exception&) {
    // A protected name or a line break.
  }
  return 0;
}
