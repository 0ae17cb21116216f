// The input form of the fuzz targets over SQL texts: one byte of options (bit 0: the edition's
// scanner instead of the core's), then the text as UTF-8. An unknown character is the
// scanner's plain error; an assertion failure is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "MorParser.h"
#include "PlExceptions.h"

template <class F> int RunOnSqlText(const std::uint8_t* data, std::size_t size, F check) {
  if (size == 0) return 0;
  const TSQLParserClass parserClass =
      data[0] & 1 ? TSQLParserClass::Of<TMorParser>() : TSQLParserClass::Of<TSQLParser>();
  const String sql(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  try {
    check(parserClass, sql);
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const Exception&) {
    // an unknown character in the text
  }
  return 0;
}
