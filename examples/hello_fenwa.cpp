// A first look at the library: keyed lists of the core, as connection settings and keyword
// tables use them.
#include <cstdio>

#include "NxTypes.h"
#include "PlExceptions.h"

int main() {
  TStrValueStringList settings;
  settings.Add("Server", "127.0.0.1");
  settings.Add("Database", "/tmp/fenwa-db/example.fdb");
  settings.SetName("server", "localhost");  // keys ignore the case of ASCII letters
  for (Integer i = 0; i < settings.GetCount(); ++i)
    std::printf("%s = %s\n", settings.GetKey(i).ToUtf8().c_str(), settings.GetValue(i).ToUtf8().c_str());

  TIntValueStringList keywords;
  for (const char* word : {"SELECT", "FROM", "WHERE", "ORDER"}) keywords.Add(word, keywords.GetCount() + 29);
  keywords.Sort();
  Integer code = 0;
  keywords.TryGetValue("where", code);
  std::printf("keyword 'where' has code %d\n", code);

  try {
    keywords.Add("Select", 0);
  } catch (const Exception& e) {
    std::printf("refused: %s\n", e.what());
  }
  return 0;
}
