unit Main;

interface

uses
  Windows, SysUtils, Classes, Forms, {$IFDEF USE_BDE} DBTables, {$ENDIF}
  Db, dbtables;

type
  TMainForm = class(TForm)
    Database1: TDatabase;
    Query1: TQuery;
    Table1: TTABLE;
    Proc1 : TStoredProc ;
    { a TQuery and a TTable live on this form }
    procedure FormCreate(Sender: TObject);
  private
    FQueries: array of TQuery;
    function NewDatabase(Owner: TComponent): TDatabase;
    function DefaultDatabase: TDatabase;
  end;

var
  MainForm: TMainForm;

implementation

uses Helpers in 'Lib\Helpers.pas', DBTables, Other in 'Other.pas' {Other form};

{$R *.dfm}
{$R Extra.res}

const
  Hint = 'TQuery stays in a string';
  Hint2 = 'TQuery'#13'and TDatabase';

// A TQuery is built here as well
procedure TMainForm.FormCreate(Sender: TObject);
var
  Q: TQuery;
  DB: TDatabase;
begin
  Q := TQuery.Create(Self);
  if Q is TQuery then
    (Q as TQuery).SQL.Text := 'select 1';
  DB := NewDatabase(Self);
  try
    Q.Open;
  except
    on E: EDBEngineError do
      ShowMessage(E.Message);
  end;
end;

function TMainForm.NewDatabase(Owner: TComponent): TDatabase;
begin
  Result := TDatabase.Create(Owner);
end;

function TMainForm.DefaultDatabase: TDatabase;
begin
  Result := Database1;
end;

end.
