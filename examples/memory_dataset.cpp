// The in-memory dataset at work: a dataset over records held in memory is filled, sorted,
// filtered and searched, its changes are kept as cached updates and applied through an updater,
// and the result is exported as a persisted rowset.
#include <cstdio>
#include <string>

#include "NxMemDS.h"
#include "PlStreams.h"

namespace {

// The record store of the example: an ID, a city and a population per record.
class TCityStore : public TMemData {
  PL_CLASS(TCityStore, TMemData)
protected:
  void CreateFieldDescs() override {
    AddField(u"ID", dtInt32, 0);
    AddField(u"CITY", dtString, 20);
    AddField(u"POPULATION", dtInt32, 0);
  }
  void InternalOpen(bool) override { InitFields(); }

private:
  void AddField(const String& name, Word dataType, Word length) {
    TFieldDesc* field = CreateFieldDesc();
    field->SetName(name);
    field->SetActualName(name);
    field->SetDataType(dataType);
    field->SetLength(length);
    field->SetSize(GetBufferSize(dataType, length));
    field->SetFieldNo(Word(GetFields()->GetCount() + 1));
    GetFields()->Add(field);
  }
};

class TCities : public TMemDataSet {
  PL_CLASS(TCities, TMemDataSet)
public:
  TCities() { SetIRecordSet(new TCityStore); }
  ~TCities() override {
    Destroying();
    Close();
  }
};

// Stands for the write-back to a database: it prints what it would send.
class TPrintingUpdater : public TDataSetUpdater {
  PL_CLASS(TPrintingUpdater, TDataSetUpdater)
public:
  using TDataSetUpdater::TDataSetUpdater;
  bool PerformAppend() override { return Print("INSERT"); }
  bool PerformUpdate() override { return Print("UPDATE"); }
  bool PerformDelete() override { return Print("DELETE"); }

private:
  bool Print(const char* statement) {
    std::printf("  %s city %d (%s)\n", statement, GetDataSet()->FieldByName("ID")->GetAsInteger(),
                GetDataSet()->FieldByName("CITY")->GetAsString().ToUtf8().c_str());
    return true;
  }
};

void List(TMemDataSet& cities, const char* title) {
  std::printf("%s:\n", title);
  for (cities.First(); !cities.GetEof(); cities.Next()) {
    std::printf("  %2d %-10s %8d\n", cities.FieldByName("ID")->GetAsInteger(),
                cities.FieldByName("CITY")->GetAsString().ToUtf8().c_str(),
                cities.FieldByName("POPULATION")->GetAsInteger());
  }
}

}  // namespace

int main() {
  TCities cities;
  cities.SetCachedUpdates(true);
  cities.Open();
  cities.CheckDataSetService();
  cities.GetDataSetService()->SetDataSetUpdater(new TPrintingUpdater(cities.GetDataSetService()));

  const struct {
    Integer Id;
    const char* City;
    Integer Population;
  } rows[] = {{1, "Lyon", 522000}, {2, "Porto", 232000}, {3, "Graz", 291000}, {4, "Aarhus", 285000},
              {5, "Bergen", 286000}};
  for (const auto& row : rows) cities.AppendRecord({row.Id, String(row.City), row.Population});
  // Applying and committing what was loaded makes it the state to compare later changes with.
  std::printf("Loading:\n");
  cities.ApplyUpdates();
  cities.CommitUpdates();

  cities.SetIndexFieldNames(u"CITY");
  List(cities, "Sorted by city");

  cities.SetFilterText(u"POPULATION > 286000");
  cities.SetFiltered(true);
  List(cities, "Filtered by population");
  cities.SetFiltered(false);

  if (cities.Locate("CITY", String(u"Graz"), {})) {
    std::printf("Located Graz: ID %d\n", cities.FieldByName("ID")->GetAsInteger());
    cities.Edit();
    cities.FieldByName("POPULATION")->SetAsInteger(292000);
    cities.Post();
  }
  cities.Locate("ID", 2, {});
  cities.Delete();
  cities.AppendRecord({6, String(u"Turku"), 195000});

  std::printf("Applying the cached updates:\n");
  cities.ApplyUpdates();
  cities.CommitUpdates();

  TBytesStream xml;
  cities.SaveToXML(&xml);
  // The rows of the document start with a bare carriage return; shown here on lines of their own.
  std::string text(xml.GetBytes().begin(), xml.GetBytes().begin() + static_cast<std::ptrdiff_t>(xml.GetSize()));
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) text[i] = '\n';
  }
  std::printf("Rowset XML:\n%s\n", text.c_str());
  return 0;
}
