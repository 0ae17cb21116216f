// A program that connects with pooling on, disconnects and ends by returning from main: the pool
// still holds the attachment while the libraries shut down. Arguments: the database path, the
// user, the password, and for a server connection its host and port. Exit status 0 when it
// connected; 2 when it did not (the message on standard error).
#include <cstdio>

#include "MorAccess.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: %s database user password [host port]\n", argv[0]);
    return 2;
  }
  try {
    TMorConnection connection(nullptr);
    connection.SetDatabase(String(argv[1]));
    connection.SetUsername(String(argv[2]));
    connection.SetPassword(String(argv[3]));
    if (argc == 6) {
      connection.SetServer(String(argv[4]));
      connection.SetPort(String(argv[5]));
    }
    connection.SetLoginPrompt(false);
    connection.SetPooling(true);
    connection.Connect();
    connection.Disconnect();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}
