object Form1: TForm1
  Left = 0
  object Query1: TQuery
    DatabaseName = 'APPDB'
    Caption = 'It''s '#233't'#233
    Hint = 
      'A long hint that goes on and on and on and on and on and on and on' +
      ' and ends here'
    SQL.Strings = (
      'select *'
      '  from T'
      'where A = :A')
    ParamData = <
      item
        DataType = ftInteger
        Name = 'A'
        ParamType = ptInput
      end>
    Options = [opA, opB]
    Flags = []
    Delta = -12
    Ratio = 1.5E10
    Stamp = 44000d
    Data = {
      0A0B0C0D
      0E0F}
    Link = nil
    Source = Form1.DataSource1
    Numbers = (
      1
      2
      3)
    Left = 40
    Top = 16
    object Query1ID: TIntegerField
      FieldName = 'ID'
    end
    object Query1NAME: TStringField
      FieldName = 'NAME'
      Size = 30
    end
  end
end
