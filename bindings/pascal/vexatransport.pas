{ Whether the reader's transport library (Tevra.dll, libtevra.so) can be
  found where the vexa library looks for it by its bare name. Asked after
  a call that got no reply, so that a missing transport is reported as
  such, with the tool's command that shows where the library looks. }
unit vexatransport;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  VexaTransportFile = 'Tevra.dll';
  VexaTransportSearch = 'the program''s directory, the system directories, PATH';
{$ELSE}
  VexaTransportFile = 'libtevra.so';
  VexaTransportSearch = 'LD_LIBRARY_PATH, the directory of libvexa.so, the system''s library directories';
{$ENDIF}
  VexaDoctor = 'vexa doctor';

{ True when a transport of that name is loaded or can be found. }
function VexaTransportFound: Boolean;
{ One line: the transport was not found, where vexa looks, what to run. }
function VexaTransportMissingText: string;

implementation

uses
{$IFDEF MSWINDOWS}
  Windows, SysUtils;
{$ELSE}
  dl, SysUtils;
{$ENDIF}

{$IFDEF MSWINDOWS}
function VexaTransportFound: Boolean;
var
  path: array[0..MAX_PATH] of Char;
  filePart: PChar;
begin
  Result := (GetModuleHandle(VexaTransportFile) <> 0) or
            (SearchPath(nil, VexaTransportFile, nil, MAX_PATH, path, filePart) <> 0);
end;
{$ELSE}
const
  RtldNoload = 4;
  LibrarySoname = 'libvexa.so.1';
  RtldDiOrigin = 6;
  OriginSize = 4096;

function dlinfo(handle: Pointer; request: LongInt; info: Pointer): LongInt; cdecl;
  external 'c' name 'dlinfo';

function VexaTransportFound: Boolean;
var
  module, libvexa: Pointer;
  origin: array[0..OriginSize] of AnsiChar;
  beside: AnsiString;
begin
  module := dlopen(VexaTransportFile, RTLD_LAZY or RtldNoload);
  Result := module <> nil;
  if not Result then
  begin
    { libvexa.so looks in its own directory too. }
    libvexa := dlopen(LibrarySoname, RTLD_LAZY or RtldNoload);
    if (libvexa <> nil) and (dlinfo(libvexa, RtldDiOrigin, @origin[0]) = 0) then
    begin
      beside := AnsiString(PAnsiChar(@origin[0])) + '/' + VexaTransportFile;
      Result := FileExists(string(beside));
    end;
    if libvexa <> nil then dlclose(libvexa);
  end;
  if not Result then
  begin
    module := dlopen(VexaTransportFile, RTLD_LAZY);
    Result := module <> nil;
  end;
  if module <> nil then dlclose(module);
end;
{$ENDIF}

function VexaTransportMissingText: string;
begin
  Result := 'the transport library ' + VexaTransportFile +
            ' was not found where vexa looks for it (' + VexaTransportSearch + '); run `' +
            VexaDoctor + '` to see where that is';
end;

end.
