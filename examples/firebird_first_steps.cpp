// The first program with Firebird, with no server: the embedded engine creates a database file,
// a table is made and filled through TMorSQL with parameters, a TMorQuery walks the rows, a few
// are edited and deleted through the dataset with cached updates, and the table is shown again.
#include <cstdio>
#include <filesystem>

#include "MorAccess.h"

namespace {

void Show(TMorQuery& query, const char* title) {
  std::printf("%s\n", title);
  query.Close();
  query.Open();
  for (; !query.GetEof(); query.Next())
    std::printf("  %2d  %-8s %8.2f\n", query.FieldByName(u"ID")->GetAsInteger(),
                query.FieldByName(u"NAME")->GetAsString().ToUtf8().c_str(),
                query.FieldByName(u"PRICE")->GetAsFloat());
}

}  // namespace

int main() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "fenwa-example";
  const std::filesystem::path file = folder / "first_steps.fdb";
  std::filesystem::create_directories(folder);
  std::filesystem::remove(file);  // what an earlier run left

  try {
    TMorConnection connection(nullptr);
    connection.SetDatabase(String(file.string()));  // no server: the file is opened in-process
    connection.SetUsername(u"SYSDBA");
    connection.SetLoginPrompt(false);
    connection.GetOptions()->SetCharset(u"UTF8");
    connection.GetParams()->Add(u"PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8");
    connection.CreateDatabase();

    TMorSQL sql(nullptr);
    sql.SetConnection(&connection);
    sql.SetAutoCommit(true);  // each statement is committed as it runs
    sql.GetSQL()->SetText(u"CREATE TABLE FRUIT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), PRICE NUMERIC(9,2))");
    sql.Execute();
    sql.GetSQL()->SetText(u"INSERT INTO FRUIT (ID, NAME, PRICE) VALUES (:ID, :NAME, :PRICE)");
    const char16_t* names[] = {u"apple", u"banana", u"cherry", u"date", u"elder"};
    for (Integer i = 0; i < 5; ++i) {
      sql.ParamByName(u"ID")->SetAsInteger(i + 1);
      sql.ParamByName(u"NAME")->SetAsString(names[i]);
      sql.ParamByName(u"PRICE")->SetAsFloat(1.25 * (i + 1));
      sql.Execute();
    }

    TMorQuery query(nullptr);
    query.SetConnection(&connection);
    query.GetSQL()->SetText(u"SELECT ID, NAME, PRICE FROM FRUIT ORDER BY ID");
    query.SetKeyFields(u"ID");
    query.SetCachedUpdates(true);
    Show(query, "the table as inserted:");

    query.First();
    query.Edit();
    query.FieldByName(u"PRICE")->SetAsFloat(0.99);  // a cheaper apple
    query.Post();
    query.Next();
    query.Delete();  // no more bananas
    query.Append();
    query.FieldByName(u"ID")->SetAsInteger(6);
    query.FieldByName(u"NAME")->SetAsString(u"fig");
    query.FieldByName(u"PRICE")->SetAsFloat(3.5);
    query.Post();
    query.ApplyUpdates();  // UPDATE, DELETE and INSERT written back and committed
    query.CommitUpdates();
    Show(query, "after the edits:");

    connection.Disconnect();
  } catch (const Exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  std::filesystem::remove(file);
  return 0;
}
