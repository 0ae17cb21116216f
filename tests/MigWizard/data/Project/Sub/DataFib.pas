unit DataFib;

interface

uses
  SysUtils, Classes, FIBDatabase, pFIBDatabase, FIBDataSet, pFIBDataSet;

type
  { Datenmodul für FibPlus — naïve }
  TModuleFib = class(TDataModule)
    pFIBDatabase1: TpFIBDatabase;
    pFIBTransaction1: TpFIBTransaction;
    pFIBDataSet1: TpFIBDataSet;
    pFIBRestoreService1: TpFIBRestoreService;
  end;

implementation

{$R *.dfm}

end.
