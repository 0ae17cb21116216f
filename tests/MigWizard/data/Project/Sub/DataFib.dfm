object ModuleFib: TModuleFib
  Left = 0
  Top = 0
  object pFIBDatabase1: TpFIBDatabase
    DBName = 'localhost:/data/app.fdb'
    DBParams.Strings = (
      'user_name=SYSDBA'
      'password=masterkey')
    DefaultTransaction = pFIBTransaction1
    SQLDialect = 3
    LibraryName = 'libfbclient.so'
    Left = 24
    Top = 16
  end
  object pFIBTransaction1: TpFIBTransaction
    DefaultDatabase = pFIBDatabase1
    TimeoutAction = TARollback
    TPBMode = tpbReadCommitted
    Left = 24
    Top = 64
  end
  object pFIBDataSet1: TpFIBDataSet
    SelectSQL.Strings = (
      'select * from ORDERS')
    UpdateSQL.Strings = (
      'update ORDERS set TOTAL = :TOTAL where ID = :OLD_ID')
    AutoUpdateOptions.UpdateTableName = 'ORDERS'
    AutoUpdateOptions.KeyFields = 'ID'
    Transaction = pFIBTransaction1
    Database = pFIBDatabase1
    Left = 96
    Top = 16
  end
  object pFIBRestoreService1: TpFIBRestoreService
    ServerName = 'localhost'
    Protocol = TCP
    Options = [Replace, OnlyMetadata, NoShadow]
    Left = 96
    Top = 64
  end
end
