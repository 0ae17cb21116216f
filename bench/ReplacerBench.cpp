// A migration of a generated BDE project of 1,000 units and 1,000 text forms of 50 components
// each (a folder run of the BDE replacer with backups and log, as the wizard runs it by
// default), against copying the same files into another folder in the same run. Each run of
// the migration starts from a fresh copy of the project, made outside the timing; every run of
// either side writes into new folders.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSmoke.h"
#include "FileUtils.h"
#include "MorReplacer.h"

namespace {

namespace fs = std::filesystem;

const int kUnits = bench_smoke::BenchSize(1000, 10);
constexpr int kComponents = 50;

// A form of 50 components: a database, datasets that name it with their SQL, parameters and
// fields, data sources and plain controls.
std::string Form(int n) {
  std::string f = "object Form" + std::to_string(n) + ": TForm" + std::to_string(n) +
                  "\r\n  Left = 192\r\n  Top = 107\r\n  Caption = 'Form " + std::to_string(n) + "'\r\n";
  f += "  object Database1: TDatabase\r\n    DatabaseName = 'DB" + std::to_string(n) +
       "'\r\n    LoginPrompt = False\r\n    Params.Strings = (\r\n      'USER NAME=SYSDBA'\r\n      'PASSWORD=masterkey')\r\n"
       "    Left = 8\r\n    Top = 8\r\n  end\r\n";
  for (int c = 1; c < kComponents; ++c) {
    const std::string name = std::to_string(c);
    switch (c % 5) {
      case 0:
      case 1:
        f += "  object Query" + name + ": TQuery\r\n    DatabaseName = 'DB" + std::to_string(n) +
             "'\r\n    SQL.Strings = (\r\n      'select ID, NAME, TOTAL'\r\n      'from ORDERS'\r\n      'where ID = :ID')\r\n"
             "    ParamData = <\r\n      item\r\n        DataType = ftInteger\r\n        Name = 'ID'\r\n"
             "        ParamType = ptInput\r\n      end>\r\n    Left = " + std::to_string(8 * c) + "\r\n    Top = 40\r\n"
             "    object Query" + name + "ID: TIntegerField\r\n      FieldName = 'ID'\r\n    end\r\n"
             "    object Query" + name + "NAME: TStringField\r\n      FieldName = 'NAME'\r\n      Size = 40\r\n    end\r\n  end\r\n";
        break;
      case 2:
        f += "  object Table" + name + ": TTable\r\n    DatabaseName = 'DB" + std::to_string(n) +
             "'\r\n    TableName = 'CUSTOMERS'\r\n    IndexFieldNames = 'ID'\r\n    Left = " + std::to_string(8 * c) +
             "\r\n    Top = 80\r\n  end\r\n";
        break;
      case 3:
        f += "  object DataSource" + name + ": TDataSource\r\n    DataSet = Query" + std::to_string(c - 2) +
             "\r\n    Left = " + std::to_string(8 * c) + "\r\n    Top = 120\r\n  end\r\n";
        break;
      default:
        f += "  object Button" + name + ": TButton\r\n    Left = " + std::to_string(8 * c) +
             "\r\n    Top = 160\r\n    Width = 75\r\n    Height = 25\r\n    Caption = 'Open'\r\n    TabOrder = " + name +
             "\r\n    OnClick = Button" + name + "Click\r\n  end\r\n";
    }
  }
  return f + "end\r\n";
}

// The form's unit: the fields of its components and a method that uses the datasets.
std::string Unit(int n) {
  const std::string id = std::to_string(n);
  std::string u = "unit Unit" + id + ";\r\n\r\ninterface\r\n\r\nuses\r\n  SysUtils, Classes, Forms, StdCtrls, Db, DBTables;\r\n\r\n"
                  "type\r\n  TForm" + id + " = class(TForm)\r\n    Database1: TDatabase;\r\n";
  for (int c = 1; c < kComponents; ++c) {
    const std::string name = std::to_string(c);
    const char* kinds[] = {"Query%: TQuery", "Query%: TQuery", "Table%: TTable", "DataSource%: TDataSource", "Button%: TButton"};
    std::string field = kinds[c % 5];
    field.replace(field.find('%'), 1, name);
    u += "    " + field + ";\r\n";
  }
  u += "    procedure Refresh;\r\n  end;\r\n\r\nvar\r\n  Form" + id + ": TForm" + id +
       ";\r\n\r\nimplementation\r\n\r\n{$R *.dfm}\r\n\r\n{ Reopens every TQuery of the form. }\r\nprocedure TForm" + id +
       ".Refresh;\r\nvar\r\n  I: Integer;\r\nbegin\r\n  for I := 0 to ComponentCount - 1 do\r\n"
       "    if Components[I] is TQuery then\r\n    try\r\n      TQuery(Components[I]).Close;\r\n"
       "      TQuery(Components[I]).Open;\r\n    except\r\n      on E: EDBEngineError do\r\n"
       "        Caption := 'Cannot open: ' + E.Message;\r\n    end;\r\nend;\r\n\r\nend.\r\n";
  return u;
}

class TProject {
public:
  TProject() : FRoot(fs::temp_directory_path() / ("fenwa-bench-mig-" + std::to_string(::getpid()))) {
    fs::remove_all(FRoot);
    for (int n = 1; n <= kUnits; ++n) {
      std::ofstream(Source() / ("Unit" + std::to_string(n) + ".pas"), std::ios::binary) << Unit(n);
      std::ofstream(Source() / ("Unit" + std::to_string(n) + ".dfm"), std::ios::binary) << Form(n);
    }
  }
  ~TProject() { fs::remove_all(FRoot); }
  TProject(const TProject&) = delete;
  TProject& operator=(const TProject&) = delete;

  fs::path Source() const {
    fs::create_directories(FRoot / "source");
    return FRoot / "source";
  }
  // Each run writes into folders of its own, all removed at the end: removing a run's files
  // before the next would have the next one's new files wait for the file system's clean-up.
  fs::path Work() const { return FRoot / ("work" + std::to_string(FRun)); }
  fs::path Backup() const { return FRoot / ("backup" + std::to_string(FRun)); }
  void Reset() const { ++FRun; }
  Int64 Bytes() const {
    Int64 total = 0;
    for (const auto& entry : fs::directory_iterator(Source())) total += static_cast<Int64>(entry.file_size());
    return total;
  }

private:
  fs::path FRoot;
  mutable int FRun = 0;
};

const TProject& Project() {
  static const TProject project;
  return project;
}

// Baseline: the same files copied into another folder.
void BM_CopyProject(benchmark::State& state) {
  const TProject& project = Project();
  for (auto _ : state) {
    state.PauseTiming();
    project.Reset();
    fs::create_directories(project.Work());
    state.ResumeTiming();
    if (!CopyDirectory(String(project.Source().string()), String(project.Work().string()))) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(state.iterations() * project.Bytes());
}

void BM_MigrateProject(benchmark::State& state) {
  const TProject& project = Project();
  TReplaceOptions* options = MorReplaceOptions();
  for (auto _ : state) {
    state.PauseTiming();
    project.Reset();
    fs::copy(project.Source(), project.Work(), fs::copy_options::recursive);
    options->Dest = sdDirectory;
    options->Directory = String(project.Work().string());
    options->IncludeSubDirs = false;
    options->MakeBackup = true;
    options->BackupDir = String(project.Backup().string());
    options->WriteLog = true;
    options->ViewLog = false;
    state.ResumeTiming();
    if (!MorReplacer(riBDE)->PerformReplace() || MorReplacer(riBDE)->GetChangedFilesCount() != 2 * kUnits)
      state.SkipWithError("migration failed");
  }
  state.SetBytesProcessed(state.iterations() * project.Bytes());
}

// Each run prepares its folders outside the timing: a smoke run does few of them.
const double kMinTime = bench_smoke::BenchSize(0.5, 0.01);
BENCHMARK(BM_CopyProject)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_MigrateProject)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);

}  // namespace
