unit DataFib;

interface

uses
  SysUtils, Classes, FIBDatabase, KyAccess, NxMemDS, KySQLMonitor, KyAlerter, KyScript, Mor, MorScript, MorAlerter, MorSQLMonitor, MorError, MorAdmin, pFIBDatabase, FIBDataSet, pFIBDataSet;

type
  { Datenmodul für FibPlus — naïve }
  TModuleFib = class(TDataModule)
    pFIBDatabase1: TMorConnection;
    pFIBTransaction1: TMorTransaction;
    pFIBDataSet1: TMorQuery;
    pFIBRestoreService1: TMorRestoreService;
  end;

implementation

{$R *.dfm}

end.
