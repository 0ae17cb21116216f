// Engine connections of the edition on a scratch database: the settings of the test's mode.
#pragma once

#include "FbScratchDatabase.h"
#include "MorClasses.h"
#include "MorProps.h"

// Sets server, port, database, user and password (and the UTF8 character set) of the scratch
// database on the connection, for the mode the database was made in.
inline void SetUpConnection(TGDSConnection& connection, const fenwa::test::FbScratchDatabase& db) {
  const fenwa::test::FbSettings& settings = db.settings();
  if (db.mode() == fenwa::test::FbMode::Remote) {
    connection.SetProp(piServer, String(settings.host));
    connection.SetProp(piPort, String(settings.port));
  }
  connection.SetProp(piDatabase, String(db.path()));
  connection.SetProp(piUsername, String(settings.user));
  connection.SetProp(piPassword, String(settings.password));
  connection.SetProp(piCharset, String(u"UTF8"));
}
