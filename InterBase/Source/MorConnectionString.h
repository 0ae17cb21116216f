// The connection-string keywords of the InterBase/Firebird edition: the core's common keywords,
// then the edition's (server, database, port, login, client library, character set, protocol, IP
// version, wire compression, SSL, role, dialect, Unicode), each read and written through the
// connection's settings by its property id. Parsing, composing, synonyms and enumeration names
// are the core builder's (NxConnectionString).
//
// Ports: a port is a number, or a service name (letters, digits, "_", "-"; the client's "gds_db"),
// which is read and written as it is, so that every composed string reads back.
//
// Secrets: the password and the SSL client pass phrase are read from a string but never written
// into a composed one, so ConnectString never shows them.
#pragma once

#include "NxConnectionString.h"

class TMorConnectionStringBuilder : public TNxConnectionStringBuilder {
  PL_CLASS(TMorConnectionStringBuilder, TNxConnectionStringBuilder)
public:
  TMorConnectionStringBuilder(TGetConnectionStringParamMethod GetPropMethod,
                              TSetConnectionStringParamMethod SetPropMethod);

protected:
  // The core's keywords, then the edition's with priority ppNormal.
  void InitParams() override;
  void WriteParam(String& S, TConnectionStringParam* Param) override;
  Variant ConvertStrToVar(TConnectionStringParam* Param, const String& S) override;
};
