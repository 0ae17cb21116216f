object ModuleFib: TModuleFib
  Left = 0
  Top = 0
    object pFIBDatabase1: TMorConnection
    Database = 'localhost:/data/app.fdb'
    Username = 'SYSDBA'
    Password = 'masterkey'
    DefaultTransaction = pFIBTransaction1
    SQLDialect = 3
    ClientLibrary = 'libfbclient.so'
    Left = 24
    Top = 16
  end
  object pFIBTransaction1: TMorTransaction
    DefaultConnection = pFIBDatabase1
    DefaultCloseAction = TARollback
    IsolationLevel = iblReadCommitted
    Left = 24
    Top = 64
  end
  object pFIBDataSet1: TMorQuery
    SQL.Strings = (
            'select * from ORDERS')
    SQLUpdate.Strings = (
            'update ORDERS set TOTAL = :TOTAL where ID = :OLD_ID')
    UpdatingTable = 'ORDERS'
    KeyFields = 'ID'
    Transaction = pFIBTransaction1
    Connection = pFIBDatabase1
    Left = 96
    Top = 16
  end
  object pFIBRestoreService1: TMorRestoreService
    Server = 'localhost'
    Protocol = TCP
    Options = [roReplace, roNoShadow]
    Left = 96
    Top = 64
  end
end
