{ Reads, writes and inventories the virtual reader's built-in cards through
  the vexa unit; exits with 1 on the first thing that is not as expected. }
program vexa_session;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses
  SysUtils, vexa, vexatransport;

const
  KeyModeA = 0;
  BlockSize = 16;
  RecordSize = 10;
  MostRecords = 24;
  Greeting = 'Hello from vexa!';
  TagUid = 'E004015012345678';
  PageSize = 4;

var
  version: array[0..126] of Byte;
  key: array[0..5] of Byte;
  data: array[0..BlockSize - 1] of Byte;
  count: Byte;
  records: array[0..RecordSize * MostRecords - 1] of Byte;
  page: array[0..PageSize - 1] of Byte;
  serial: array[0..6] of Byte;
  written, uid: string;
  result, i: Integer;

procedure Expect(ok: Boolean; const what: string);
begin
  if ok then
    WriteLn('ok    ', what)
  else
  begin
    WriteLn('FAIL  ', what);
    Halt(1);
  end;
end;

{ A call with an argument out of range raises EVexaArgument naming it. }
procedure ExpectRefused(refused: Boolean; const what: string);
begin
  Expect(refused, what + ' refused before the call');
end;

function RefusesByte: Boolean;
begin
  Result := False;
  try
    MF_Read(KeyModeA, 301, 1, @key[0], @data[0]);
  except
    on e: EVexaArgument do Result := Pos('firstBlock is 301', e.Message) > 0;
  end;
end;

function RefusesNil: Boolean;
begin
  Result := False;
  try
    GetSerNum(nil);
  except
    on e: EVexaArgument do Result := Pos('serialNumber is nil', e.Message) > 0;
  end;
end;

function AsText(const bytes: array of Byte; count: Integer): string;
var
  j: Integer;
begin
  Result := '';
  for j := 0 to count - 1 do
    Result := Result + Chr(bytes[j]);
end;

begin
  FillChar(version, SizeOf(version), 0);
  Expect(GetVersionNum(@version[0]) = VEXA_RESULT_OK, 'GetVersionNum');
  Expect(Pos('vexa virtual reader', PAnsiChar(@version[0])) = 1, 'the virtual reader answers');
  Expect(VexaTransportFound, 'the loaded transport is found');

  FillChar(key, SizeOf(key), $FF);
  result := MF_Read(KeyModeA, 1, 1, @key[0], @data[0]);
  Expect((result = VEXA_RESULT_OK) and (AsText(data, BlockSize) = Greeting), 'MIFARE Classic block 1');
  Expect(MF_Read(KeyModeA, 1, 0, @key[0], @data[0]) = VEXA_RESULT_BAD_ARGUMENT, 'no blocks refused');
  ExpectRefused(RefusesByte, 'block 301');
  ExpectRefused(RefusesNil, 'a nil output');

  page[0] := $0A; page[1] := $0B; page[2] := $0C; page[3] := $0D;
  Expect(UL_HLWrite(0, 9, @serial[0], @page[0]) = VEXA_RESULT_OK, 'Ultralight page 9 written');
  Expect((UL_HLRead(0, 9, @serial[0], @data[0]) = VEXA_RESULT_OK) and (data[0] = $0A) and (data[3] = $0D),
         'Ultralight page 9 read back');

  Expect(ISO15693_Inventory(@count, @records[0]) = VEXA_RESULT_OK, 'ISO15693_Inventory');
  uid := '';
  for i := RecordSize - 1 downto 2 do
    uid := uid + IntToHex(records[i], 2);
  Expect((count = 1) and (uid = TagUid), 'one tag, ' + uid);
  written := 'Pascal!!';
  Expect(ISO15693_Write(VEXA_ISO15693_FLAGS_ADDRESSED, 12, 2, @records[2], @written[1]) = VEXA_RESULT_OK,
         'two blocks written');
  Expect((ISO15693_Read(VEXA_ISO15693_FLAGS_ADDRESSED, 12, 2, @records[2], @data[0]) = VEXA_RESULT_OK)
         and (AsText(data, 8) = written), 'two blocks read back');
end.
