unit MainBDE;

interface

uses
  SysUtils, Classes, Forms, StdCtrls, Db, DBTables, KyAccess, Mor, NxMemDS, MorError;

type
  TFormBDE = class(TForm)
    Database1: TMorConnection;
    Transaction: TMorTransaction;
    Query1: TMorQuery;
    Table1: TMorTable;
    DataSource1: TDataSource;
    Button1: TButton;
    procedure Button1Click(Sender: TObject);
  end;

var
  FormBDE: TFormBDE;

implementation

{$R *.dfm}

procedure TFormBDE.Button1Click(Sender: TObject);
begin
  try
    Query1.Open;
  except
    on E: EMorError do
      Caption := E.Message;
  end;
end;

end.
