// The edition's dump component.
#include "MorDump.h"

#include "KyConsts.h"
#include "MorClasses.h"
#include "MorScript.h"
#include "MorServices.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

TKyDumpProcessorClass TMorDump::GetProcessorClass() { return TKyDumpProcessorClass::Of<TCustomMorDumpProcessor>(); }

TKyScript* TMorDump::CreateScript() { return new TMorScript(nullptr); }

namespace {

// A text on one comment line: line breaks become blanks.
String OneLine(const String& text) {
  String line = text;
  for (Char& c : line)
    if (c == u'\r' || c == u'\n') c = u' ';
  return line;
}

}  // namespace

// The header grows with what is known. Without a connection of this edition it is just the mark
// and the encoding line; a closed connection adds the database line, and only an open one adds the
// server's kind and version.
String TMorDump::HeaderText() {
  String text = String(SDumpHeaderMark) + u"\r\n-- Encoding: UTF-8\r\n";
  TMorConnection* connection = GetConnection();
  TGDSConnection* engine = connection ? connection->GetGDSConnection() : nullptr;
  if (engine && engine->GetConnected()) {
    text += String(u"-- Server: ") + (engine->IsFBServer() ? u"Firebird " : u"InterBase ") +
            IntToStr(engine->GetMajorServerVersion()) + u"." + IntToStr(engine->GetMinorServerVersion()) + u"\r\n";
  }
  // A line break in the name would end the "--" comment and leave the rest to be read as SQL, so
  // OneLine blanks it first.
  if (connection) text += u"-- Database: " + OneLine(connection->GetDatabase()) + u"\r\n";
  return text;
}
