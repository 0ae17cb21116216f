// Format settings: the separators, names and formats that number and date texts use.
#pragma once

#include <array>

#include "PlString.h"

struct TFormatSettings {
  String CurrencyString;
  Byte CurrencyFormat = 0;     // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  Byte CurrencyDecimals = 2;
  Byte NegCurrFormat = 0;      // 0 "($1)" ... 15 "(1 $)", as the framework numbers them
  Char DateSeparator = u'/';
  Char TimeSeparator = u':';
  Char ListSeparator = u',';
  Char ThousandSeparator = u',';
  Char DecimalSeparator = u'.';
  String ShortDateFormat;
  String LongDateFormat;
  String TimeAMString;
  String TimePMString;
  String ShortTimeFormat;
  String LongTimeFormat;
  std::array<String, 12> ShortMonthNames;
  std::array<String, 12> LongMonthNames;
  std::array<String, 7> ShortDayNames;  // Sunday first
  std::array<String, 7> LongDayNames;
  Word TwoDigitYearCenturyWindow = 50;

  // Locale-independent settings: English names, "." decimals, "," thousands,
  // "MM/dd/yyyy" and "hh:nn:ss".
  static TFormatSettings Invariant();
};

// The process-wide settings used by every routine that takes no settings argument. They start
// as the invariant settings, so results never depend on the machine's locale; an application
// (or a test) changes them as it needs.
extern TFormatSettings FormatSettings;
