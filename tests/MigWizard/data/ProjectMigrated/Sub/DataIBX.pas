unit DataIBX;

interface

uses
  SysUtils, Classes, DB, IBDatabase, KyAccess, Mor, MorScript, NxMemDS, MorError, IBCustomDataSet, IBQuery;

type
  TModuleIBX = class(TDataModule)
    IBDatabase1: TMorConnection;
    IBTransaction1: TMorTransaction;
    IBQuery1: TMorQuery;
    IBDataSet1: TMorQuery;
  end;

var
  ModuleIBX: TModuleIBX;

implementation

{$R *.dfm}

end.
