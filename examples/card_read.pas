{ Finds a MIFARE Classic card in the reader's field and reads block 1 under
  key A, through the vexa unit (Free Pascal or Delphi). When nothing
  answers, it says whether the reader's transport library can be found.
  Exit status 0 when the block was read. }
program card_read;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

uses
  SysUtils, vexa, vexatransport;

const
  KeyModeA = 0;
  Block = 1;
  BlockSize = 16;
  RequestWakeUp = 0;  { WUPA: idle and halted cards answer }

var
  answer: array[0..1] of Byte;
  serial: array[0..3] of Byte;
  info: Byte;
  key: array[0..5] of Byte;
  data: array[0..BlockSize - 1] of Byte;
  result, i: Integer;
  text: string;

begin
  result := MF_Request(RequestWakeUp, @answer[0]);
  if result <> VEXA_RESULT_OK then
  begin
    if (result = VEXA_RESULT_NO_REPLY) and not VexaTransportFound then
      WriteLn(ErrOutput, 'MF_Request returned ', result, ': ', VexaTransportMissingText)
    else
      WriteLn(ErrOutput, 'MF_Request returned ', result, ': no card answered');
    Halt(1);
  end;
  result := MF_Anticoll(@serial[0], @info);
  if result = VEXA_RESULT_OK then result := MF_Select(@serial[0]);
  if result <> VEXA_RESULT_OK then
  begin
    WriteLn(ErrOutput, 'selecting the card failed: ', result);
    Halt(1);
  end;
  { MF_Read puts the card's serial number over key[0..3]. }
  for i := 0 to 5 do key[i] := $FF;
  result := MF_Read(KeyModeA, Block, 1, @key[0], @data[0]);
  if result <> VEXA_RESULT_OK then
  begin
    WriteLn(ErrOutput, 'MF_Read returned ', result);
    Halt(1);
  end;
  text := '';
  for i := 0 to BlockSize - 1 do
    if (data[i] >= $20) and (data[i] < $7F) then text := text + Chr(data[i]) else text := text + '.';
  WriteLn('block ', Block, ': ', text);
end.
