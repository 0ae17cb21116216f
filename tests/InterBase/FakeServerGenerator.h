// The edition's SQL generator on a server of the test's choosing (kind and version), for
// statements of servers the test machine does not run.
#pragma once

#include "MorSQLGenerator.h"

class TFakeServerGenerator : public TCustomMorSQLGenerator {
  PL_CLASS(TFakeServerGenerator, TCustomMorSQLGenerator)
public:
  using TCustomMorSQLGenerator::TCustomMorSQLGenerator;
  TMorServerFacts ServerFacts() const override { return Facts; }
  TMorServerFacts Facts;
};
