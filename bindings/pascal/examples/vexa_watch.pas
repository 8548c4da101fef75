{ Watches the field: prints a line when a card arrives and when it leaves,
  as vexa watch does. One cycle looks for the Type A card that wins the
  anticollision (wake-up request, anticollision, select, halt) and for
  every ISO/IEC 15693 tag (one inventory); a card that misses
  VEXA_WATCH_MISS_THRESHOLD cycles in a row has left. Runs for the number
  of cycles given as its argument, or until it is stopped. }
program vexa_watch;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses
  SysUtils, vexa, vexa_detection;

const
  RecordSize = 10;  { response flags, DSFID, UID }
  UidAt = 2;
  UidSize = 8;
  MostRecords = 24;
  MostCards = MostRecords + 1;
  SerialSize = 4;

type
  TCard = record
    Name: string;  { family and UID: 'type_a 3A7F01C4' }
    Misses: Integer;
  end;

var
  present: array[0..MostCards - 1] of TCard;
  presentCount: Integer;
  found: array[0..MostCards - 1] of string;
  foundCount: Integer;

function Hex(const bytes: array of Byte; first, count: Integer; backwards: Boolean): string;
var
  i: Integer;
begin
  Result := '';
  for i := 0 to count - 1 do
    if backwards then
      Result := Result + IntToHex(bytes[first + count - 1 - i], 2)
    else
      Result := Result + IntToHex(bytes[first + i], 2);
end;

{ One cycle: the names of the cards that answer, into found. }
procedure Detect;
var
  atqa: array[0..1] of Byte;
  serial, selected: array[0..SerialSize - 1] of Byte;
  info, count: Byte;
  records: array[0..RecordSize * MostRecords - 1] of Byte;
  i: Integer;
begin
  foundCount := 0;
  if (MF_Request(VEXA_MF_REQUEST_WAKEUP, @atqa[0]) = VEXA_RESULT_OK) and
     (MF_Anticoll(@serial[0], @info) = VEXA_RESULT_OK) then
  begin
    selected := serial;
    if MF_Select(@selected[0]) = VEXA_RESULT_OK then
    begin
      MF_Halt;  { the next cycle's wake-up request finds it again }
      found[foundCount] := 'type_a ' + Hex(serial, 0, SerialSize, False);
      Inc(foundCount);
    end;
  end;
  count := 0;
  if (ISO15693_Inventory(@count, @records[0]) = VEXA_RESULT_OK) and (count <= MostRecords) then
    for i := 0 to count - 1 do
    begin
      { UIDs come least significant byte first; people write them the other way. }
      found[foundCount] := 'iso15693 ' + Hex(records, i * RecordSize + UidAt, UidSize, True);
      Inc(foundCount);
    end;
end;

function Stamp: string;
begin
  Result := FormatDateTime('yyyy-mm-dd"T"hh:nn:ss.zzz', Now);
end;

{ Compares the cycle with the cards present: arrivals and departures. }
procedure Track;
var
  i, j: Integer;
  answered: Boolean;
begin
  i := 0;
  while i < presentCount do
  begin
    answered := False;
    for j := 0 to foundCount - 1 do
      if found[j] = present[i].Name then answered := True;
    if answered then
      present[i].Misses := 0
    else
      Inc(present[i].Misses);
    if present[i].Misses >= VEXA_WATCH_MISS_THRESHOLD then
    begin
      WriteLn(Stamp, '  left     ', present[i].Name);
      present[i] := present[presentCount - 1];
      Dec(presentCount);
    end
    else
      Inc(i);
  end;
  for j := 0 to foundCount - 1 do
  begin
    answered := False;
    for i := 0 to presentCount - 1 do
      if present[i].Name = found[j] then answered := True;
    if not answered and (presentCount < MostCards) then
    begin
      present[presentCount].Name := found[j];
      present[presentCount].Misses := 0;
      Inc(presentCount);
      WriteLn(Stamp, '  arrived  ', found[j]);
    end;
  end;
end;

var
  cycles, cycle: Integer;
begin
  cycles := StrToIntDef(ParamStr(1), -1);  { -1: until stopped }
  presentCount := 0;
  cycle := 0;
  while (cycles < 0) or (cycle < cycles) do
  begin
    Detect;
    Track;
    Inc(cycle);
    Sleep(VEXA_WATCH_INTERVAL_DEFAULT_MS);
  end;
end.
