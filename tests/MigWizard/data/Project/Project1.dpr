program Project1;

uses
  Forms,
  MainBDE in 'MainBDE.pas' {FormBDE},
  DataIBX in 'Sub\DataIBX.pas' {ModuleIBX: TDataModule},
  DataFib in 'Sub\DataFib.pas' {ModuleFib: TDataModule},
  Other in 'Other.pas';

{$R *.res}

begin
  Application.Initialize;
  Application.CreateForm(TFormBDE, FormBDE);
  Application.Run;
end.
