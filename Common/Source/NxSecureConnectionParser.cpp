// The settings objects of the HTTP client, the URL and header-token parser and form encoding.
#include <algorithm>
#include <climits>

#include "NxCLRClasses.h"
#include "NxSecureConnection.h"
#include "PlExceptions.h"
#include "PlFilers.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

// Sameness of kind goes by class name, so that objects of another copy of the library are
// accepted.
bool SameKind(const TPersistent* a, const TPersistent* b) { return b && a->ClassName() == b->ClassName(); }

constexpr const char16_t* SInvalidVersionFormat = u"Invalid version format";

// The test is by code value, so tabs, line breaks and other control characters count as blank too.
bool IsBlank(Char c) { return c <= u' '; }

String TrimmedPart(const String& s, std::size_t from, std::size_t to) {
  while (from < to && IsBlank(s[from])) ++from;
  while (to > from && IsBlank(s[to - 1])) --to;
  return s.substr(from, to - from);
}

}  // namespace

// ---- TScVersion ----

void TScVersion::DeclarePublished(TPublishedOf<TScVersion>& p) {
  using O = TScVersion;
  p.Prop(u"Major", &O::Major, &O::Major).Default(0);
  p.Prop(u"Minor", &O::Minor, &O::Minor).Default(0);
  // A value of -1 marks a part the version does not have, so "1.2" and "1.2.0" are not equal;
  // ToString leaves such a part out.
  p.Prop(u"Build", &O::Build, &O::Build).Default(-1);
  p.Prop(u"Revision", &O::Revision, &O::Revision).Default(-1);
}

void TScVersion::AssignTo(TPersistent* dest) {
  if (!SameKind(this, dest)) return TPersistent::AssignTo(dest);
  auto* d = static_cast<TScVersion*>(dest);
  d->Major = Major;
  d->Minor = Minor;
  d->Build = Build;
  d->Revision = Revision;
}

String TScVersion::ToString() const {
  String result = IntToStr(Major) + u"." + IntToStr(Minor);
  if (Build >= 0) result += u"." + IntToStr(Build);
  if (Revision >= 0) result += u"." + IntToStr(Revision);
  return result;
}

// The fields are set only after the whole text has passed, so a refused text leaves the old
// version in place. "5.1.2600" gives Major 5, Minor 1, Build 2600 and Revision -1.
void TScVersion::Parse(const String& s) {
  Integer parts[4] = {0, 0, 0, 0};
  Integer dots = 0;
  Int64 current = 0;
  for (const Char c : s) {
    if (c == u'.') {
      // Tested before the store, this holds dots at 3 or less, the last index of parts, for the
      // store after the loop as well.
      if (dots == 3) throw EConvertError(SInvalidVersionFormat);
      parts[dots++] = static_cast<Integer>(current);
      current = 0;
    } else if (c >= u'0' && c <= u'9') {
      current = current * 10 + (c - u'0');
      // Testing after each digit keeps current small enough that the next multiplication by ten
      // cannot overflow the Int64, however long the run of digits.
      if (current > INT_MAX) throw EConvertError(SInvalidVersionFormat);
    } else {
      throw EConvertError(SInvalidVersionFormat);
    }
  }
  if (dots == 0) throw EConvertError(SInvalidVersionFormat);
  parts[dots] = static_cast<Integer>(current);
  Major = parts[0];
  Minor = parts[1];
  Build = dots >= 2 ? parts[2] : -1;
  Revision = dots >= 3 ? parts[3] : -1;
}

bool TScVersion::IsEqual(const TScVersion* version) const {
  return version && Major == version->Major && Minor == version->Minor && Build == version->Build &&
         Revision == version->Revision;
}

// ---- TScNetworkCredential, TScWebProxy ----

// The password is not written to form files: a form keeps no secret in clear.
void TScNetworkCredential::DeclarePublished(TPublishedOf<TScNetworkCredential>& p) {
  using O = TScNetworkCredential;
  p.Prop(u"Domain", &O::Domain, &O::Domain);
  p.Prop(u"Password", &O::Password, &O::Password).Stored(false);
  p.Prop(u"UserName", &O::UserName, &O::UserName);
}

void TScNetworkCredential::AssignTo(TPersistent* dest) {
  if (!SameKind(this, dest)) return TPersistent::AssignTo(dest);
  auto* d = static_cast<TScNetworkCredential*>(dest);
  d->Domain = Domain;
  d->Password = Password;
  d->UserName = UserName;
}

TScWebProxy::TScWebProxy() : FCredentials(new TScNetworkCredential) {}

TScWebProxy::~TScWebProxy() { delete FCredentials; }

void TScWebProxy::DeclarePublished(TPublishedOf<TScWebProxy>& p) {
  using O = TScWebProxy;
  p.Prop(u"Address", &O::Address, &O::Address);
  p.Prop(u"Port", &O::Port, &O::Port).Default(8080);
  p.Prop(u"Credentials", &O::GetCredentials, &O::SetCredentials);
}

void TScWebProxy::AssignTo(TPersistent* dest) {
  if (!SameKind(this, dest)) return TPersistent::AssignTo(dest);
  auto* d = static_cast<TScWebProxy*>(dest);
  d->Address = Address;
  d->Port = Port;
  // Copies the contents into the target's own object; with a copied pointer both destructors would
  // delete the same credentials.
  d->FCredentials->Assign(FCredentials);
}

// ---- TScHttpParser ----

void TScHttpParser::ParseURL(const String& url, String& scheme, String& user, String& password,
                             String& networkLocation, String& port, String& path, String& resource,
                             String& parameters, String& query, String& fragment) {
  String text = url;
  // The part keeps its separator and runs to the end of the text. A part that is not found is
  // emptied, as the caller's string may hold an earlier value.
  auto cutFrom = [&text](Char c, String& part) {
    const std::size_t at = text.find(c);
    if (at == String::npos) {
      part.clear();
    } else {
      part = text.substr(at);
      text.erase(at);
    }
  };
  // 1. The scheme: letters, digits, "+", "-" and "." before ":/".
  scheme.clear();
  if (text.size() > 2) {
    std::size_t run = 0;
    while (run < text.size()) {
      const Char c = text[run];
      const bool schemeChar = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                              c == u'+' || c == u'-' || c == u'.';
      if (!schemeChar) break;
      ++run;
    }
    // The slash after the colon is what tells a scheme from a host with a port: "localhost:8080/x"
    // has a digit there and keeps its whole text for the network location.
    if (run > 0 && run + 1 < text.size() && text[run] == u':' && text[run + 1] == u'/') {
      scheme = text.substr(0, run + 1);
      text.erase(0, run + 1);
    }
  }
  // 2, 3. The fragment, then the query.
  cutFrom(u'#', fragment);
  // The fragment has to go first, since a "?" after "#" belongs to it. Both go before the host is
  // looked for, or the slash in "host?u=a/b" would be taken for the start of the path.
  cutFrom(u'?', query);
  // 4. The network location.
  if (text.compare(0, 2, u"//") == 0) {
    const std::size_t slash = text.find(u'/', 2);
    networkLocation = text.substr(2, slash == String::npos ? String::npos : slash - 2);
    text.erase(0, slash == String::npos ? String::npos : slash);
  } else if (!text.empty() && text[0] == u'/') {
    networkLocation.clear();
  } else if (const std::size_t slash = text.find(u'/'); slash != String::npos) {
    networkLocation = text.substr(0, slash);
    text.erase(0, slash);
  } else {
    networkLocation = text;
    text.clear();
  }
  // 5, 6, 7. Parameters, the resource and the path.
  cutFrom(u';', parameters);
  resource.clear();
  // Without a dot there is no resource: "/a/b" stays whole as the path, while "/a/b.html" is split
  // after its last slash.
  if (text.find(u'.') != String::npos) {
    const std::size_t slash = text.rfind(u'/');
    if (slash != String::npos) {
      resource = text.substr(slash + 1);
      text.erase(slash + 1);
    }
  }
  path = text.empty() ? String(u"/") : text;
  // 8. User, password and port from the network location. An IPv6 literal in brackets keeps
  // its colons: the port follows the closing bracket.
  user.clear();
  password.clear();
  port.clear();
  if (networkLocation.empty()) return;
  if (const std::size_t at = networkLocation.find(u'@'); at != String::npos) {
    user = networkLocation.substr(0, at);
    networkLocation.erase(0, at + 1);
    // The first colon divides the two, so the password may hold colons itself: "u:a:b" gives the
    // password "a:b".
    if (const std::size_t colon = user.find(u':'); colon != String::npos) {
      password = user.substr(colon + 1);
      user.erase(colon);
    }
  }
  std::size_t portFrom = 0;
  if (!networkLocation.empty() && networkLocation[0] == u'[') {
    const std::size_t close = networkLocation.find(u']');
    // With no closing bracket the search starts at the end of the text and finds no port. In
    // "[::1]:443" it starts at index 4, finds the colon at 5 and leaves "[::1]".
    portFrom = close == String::npos ? networkLocation.size() : close;
  }
  if (const std::size_t colon = networkLocation.find(u':', portFrom); colon != String::npos) {
    port = networkLocation.substr(colon);
    networkLocation.erase(colon);
  }
}

TScUrlParts TScHttpParser::ParseURL(const String& url) {
  TScUrlParts p;
  ParseURL(url, p.Scheme, p.User, p.Password, p.NetworkLocation, p.Port, p.Path, p.Resource, p.Parameters, p.Query,
           p.Fragment);
  return p;
}

// The first colon divides the line, so "Host: a:80" gives the value "a:80". The value is trimmed,
// the key is not. Key must not be the same string as line, because line is read again after key is
// set.
void TScHttpParser::ParseKeyValue(const String& line, String& key, String& value) {
  const std::size_t colon = line.find(u':');
  if (colon == String::npos) {
    key = line;
    value.clear();
    return;
  }
  key = line.substr(0, colon);
  value = TrimmedPart(line, colon + 1, line.size());
}

// Empty tokens between delimiters are kept and an empty last one is dropped: "a,,b," gives "a", ""
// and "b", and a blank text gives no tokens.
std::vector<String> TScHttpParser::ParseTokens(const String& s, Char delimiter) {
  std::vector<String> result;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = s.find(delimiter, from);
    if (at == String::npos) break;
    result.push_back(TrimmedPart(s, from, at));
    from = at + 1;
  }
  String last = TrimmedPart(s, from, s.size());
  if (!last.empty()) result.push_back(std::move(last));
  return result;
}

bool TScHttpParser::ContainsItem(const String& item, const String& list) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = list.find(u',', from);
    const std::size_t end = at == String::npos ? list.size() : at;
    // Case is ignored and blanks around the list's parts do not count, but item is compared as it
    // stands and so must come without blanks around it.
    if (SameText(TrimmedPart(list, from, end), item)) return true;
    if (at == String::npos) return false;
    from = at + 1;
  }
}

// Acts on the first part that matches item. In "a, b, c", replacing b by x gives "a, x, c"; an
// empty newItem removes the part and gives "a, c". When nothing matches, newItem is appended, or
// the header comes back unchanged if newItem is empty.
String TScHttpParser::AppendOrReplaceHeaderItem(const String& header, const String& item, const String& newItem) {
  // The parts as [from, end) ranges between commas.
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = header.find(u',', from);
    const std::size_t end = at == String::npos ? header.size() : at;
    if (SameText(TrimmedPart(header, from, end), item)) {
      if (!newItem.empty()) {
        // A part after the first keeps one blank before the new item.
        return String(header.substr(0, from)) + (from > 0 ? u" " : u"") + newItem + String(header.substr(end));
      }
      if (at != String::npos) {
        // The part goes with its following comma; the next part's blanks start the header.
        String rest = header.substr(at + 1);
        if (from == 0) rest = TrimLeft(rest);
        return String(header.substr(0, from)) + rest;
      }
      // The last part goes with the preceding comma.
      if (from == 0) return String();
      // The preceding comma stands at from - 1, so removing c from "a, b, c" leaves "a, b".
      return header.substr(0, from - 1);
    }
    if (at == String::npos) break;
    from = at + 1;
  }
  if (newItem.empty()) return header;
  if (header.empty()) return newItem;
  return header + u", " + newItem;
}

// Words are counted from 1 and not trimmed. An n below 1 or past the last word gives an empty
// string, the same as an empty word does.
String TScHttpParser::NthWord(const String& s, Char delimiter, Integer n) {
  if (n < 1) return String();
  std::size_t from = 0;
  for (Integer i = 1;; ++i) {
    const std::size_t at = s.find(delimiter, from);
    if (i == n) return s.substr(from, at == String::npos ? String::npos : at - from);
    if (at == String::npos) return String();
    from = at + 1;
  }
}

// Counts as NthWord does, so "a;;b" has three words, the second one empty; an empty text has none.
Integer TScHttpParser::WordsCount(const String& s, Char delimiter) {
  if (s.empty()) return 0;
  return static_cast<Integer>(std::count(s.begin(), s.end(), delimiter)) + 1;
}

// ---- WWWUrlEncode ----

String WWWUrlEncode(const String& s, Encoding* encoding) {
  static constexpr char16_t kUnreserved[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-._";
  static constexpr char kHex[] = "0123456789ABCDEF";
  const Encoding* encoder = encoding ? encoding : Encoding::UTF8();
  String result;
  result.reserve(s.size() * 3);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Char c = s[i];
    if (c == u' ') {
      result += u'+';
      continue;
    }
    // The length leaves out the array's closing zero, so a NUL character in the text is encoded
    // instead of being copied.
    if (std::char_traits<char16_t>::find(kUnreserved, std::size(kUnreserved) - 1, c)) {
      result += c;
      continue;
    }
    // A surrogate pair is one character.
    std::size_t length = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) length = 2;
    const String character = s.substr(i, length);
    const TBytes bytes = encoder->GetBytes(character);
    // A "?" among the bytes of another character is taken as the encoder's substitute for
    // something it cannot represent. The test on c lets a real question mark through as %3F.
    const bool represented =
        !bytes.empty() && (c == u'?' || std::find(bytes.begin(), bytes.end(), Byte('?')) == bytes.end());
    if (represented) {
      for (const Byte b : bytes) {
        result += u'%';
        result += static_cast<Char>(kHex[b >> 4]);
        result += static_cast<Char>(kHex[b & 15]);
      }
    } else {
      UInt64 codePoint = c;
      // For the pair D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600, written in decimal as
      // 128512.
      if (length == 2) codePoint = 0x10000 + ((static_cast<UInt64>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      result += u"&#" + UIntToStr(codePoint) + u";";
    }
    i += length - 1;
  }
  return result;
}
