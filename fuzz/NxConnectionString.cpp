// Fuzzes the reading and writing of connection strings, with the keywords of the core and of the
// InterBase/Firebird edition.
//
// Input: the connection string as UTF-8. Applying it must either set the settings or raise
// before the first setting changes; the string composed from the settings it set must read back
// into the same string. Every value that parsing yields must be written so that reading the
// written string gives back that value and nothing else.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>

#include "MorConnectionString.h"
#include "PlExceptions.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct TOwner : TObject {
  std::map<Integer, Variant> Values;
  Integer Sets = 0;

  Variant Get(Integer code) {
    const auto it = Values.find(code);
    return it == Values.end() ? Null() : it->second;
  }
  void Set(Integer code, const Variant& value) {
    Values[code] = value;
    ++Sets;
  }
};

constexpr Integer cpText = 100000;  // clear of the edition's codes

// A string parameter, the kind whose values are written as they are.
class TTextBuilder : public TConnectionStringBuilder {
  PL_CLASS(TTextBuilder, TConnectionStringBuilder)
public:
  TTextBuilder(TGetConnectionStringParamMethod get, TSetConnectionStringParamMethod set)
      : TConnectionStringBuilder(get, set) {
    InitParams();
  }

protected:
  void InitParams() override { AddParam(ppNormal, u"Text", {u"Text Value"}, cpText, varString, Null()); }
};

struct TConnection {
  TOwner Owner;
  TMorConnectionStringBuilder Builder{TGetConnectionStringParamMethod::Bind(&Owner, &TOwner::Get),
                                     TSetConnectionStringParamMethod::Bind(&Owner, &TOwner::Set)};
  TConnection() { Builder.SetExtStringBuilderClass(TClassRef<TConnectionStringBuilder>::Of<TTextBuilder>()); }
};

void Apply(const String& s) {
  TConnection c;
  try {
    c.Builder.SetConnectionString(s);
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const Exception&) {
    Check(c.Owner.Sets == 0);
    return;
  }
  const String written = c.Builder.GetConnectionString();
  TConnection again;
  again.Builder.SetConnectionString(written);
  Check(again.Builder.GetConnectionString() == written);
}

void RoundTrip(const String& value) {
  TConnection writer;
  writer.Owner.Values[cpText] = value;
  const String written = writer.Builder.GetConnectionString();
  TConnection reader;
  reader.Builder.SetConnectionString(written);
  const Variant read = reader.Owner.Get(cpText);
  Check(VarIsStr(read) && read.AsString() == value);
  Check(reader.Builder.GetConnectionString() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String s(std::string_view(reinterpret_cast<const char*>(data), size));
  Apply(s);
  TConnection c;
  std::unique_ptr<TStrValueStringList> pairs;
  try {
    pairs = c.Builder.Parse(s, true);
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const Exception&) {
    return 0;  // a name missing, or a character the scanner does not know
  }
  for (Integer i = 0; i < pairs->GetCount(); ++i) RoundTrip(pairs->GetValue(i));
  return 0;
}
