unit MainBDE;

interface

uses
  SysUtils, Classes, Forms, StdCtrls, Db, DBTables;

type
  TFormBDE = class(TForm)
    Database1: TDatabase;
    Query1: TQuery;
    Table1: TTable;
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
    on E: EDBEngineError do
      Caption := E.Message;
  end;
end;

end.
