object FormBDE: TFormBDE
  Left = 192
  Top = 107
  Caption = 'Orders '#8211' BDE'
    object Database1: TMorConnection
    LoginPrompt = False
    Username = 'SYSDBA'
    Password = 'masterkey'
    Server = 'localhost:/data/app.fdb'
    Left = 24
    Top = 16
  end
  object Query1: TMorQuery
    Connection = FormBDE.Database1
    SQL.Strings = (
            'select * from ORDERS'
            'where ID = :ID')
    ParamData = <
            item
              DataType = ftInteger
              Name = 'ID'
              ParamType = ptInput
            end>
    Left = 64
    Top = 16
    AutoCommit = True
  end
  object Table1: TMorTable
    Connection = FormBDE.Database1
    TableName = 'CUSTOMERS'
    Left = 104
    Top = 16
    AutoCommit = True
  end
object DataSource1: TDataSource
    DataSet = Query1
    Left = 144
    Top = 16
  end
  object Button1: TButton
    Left = 24
    Top = 64
    Caption = 'Open TQuery'
    OnClick = Button1Click
  end
end
