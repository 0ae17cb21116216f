// The form parser of the edition's replacers: the property rules of IBX and FibPlus components
// in front of the BDE rules of TFormParser, and "AutoCommit = True" for the datasets that
// committed on their own.
#pragma once

#include "FormParser.h"

class TMorFormParser : public TFormParser {
  PL_CLASS(TMorFormParser, TFormParser)
public:
  using TFormParser::TFormParser;

  String MakeObject(Integer level) override;

protected:
  void RewriteProperty(const String& propName, const String& propValue) override;
};
