object ModuleIBX: TModuleIBX
  Left = 200
  Top = 120
  Height = 150
  Width = 215
  object IBDatabase1: TIBDatabase
    DatabaseName = 'localhost:/data/app.fdb'
    Params.Strings = (
      'user_name=SYSDBA'
      'password=masterkey'
      'lc_ctype=UTF8')
    LoginPrompt = False
    DefaultTransaction = IBTransaction1
    Left = 24
    Top = 16
  end
  object IBTransaction1: TIBTransaction
    DefaultDatabase = IBDatabase1
    DefaultAction = TARollback
    Left = 24
    Top = 64
  end
  object IBQuery1: TIBQuery
    Database = IBDatabase1
    Transaction = IBTransaction1
    SQL.Strings = (
      'select NAME from CUSTOMERS')
    Left = 96
    Top = 16
  end
  object IBDataSet1: TIBDataSet
    Database = IBDatabase1
    Transaction = IBTransaction1
    SelectSQL.Strings = (
      'select * from ORDERS')
    ModifySQL.Strings = (
      'update ORDERS set TOTAL = :TOTAL where ID = :OLD_ID')
    Left = 96
    Top = 64
  end
end
