@echo off
rem Sets, in the calling cmd session, what lets programs find the vexa
rem package this file lies in:
rem
rem   call bin\vexa-env.cmd                   vexa.exe and vexa.dll on PATH, CMake
rem   call bin\vexa-env.cmd --virtual-reader  the same, and the virtual reader as
rem                                           the transport that vexa.dll loads
rem
rem The reader's own Tevra.dll goes beside your program instead.
set "VEXA_ENV_ROOT=%~dp0.."
for %%I in ("%VEXA_ENV_ROOT%") do set "VEXA_ENV_ROOT=%%~fI"
if "%~1"=="" goto paths
if /i "%~1"=="--virtual-reader" goto virtual
echo vexa-env: unknown argument "%~1"; usage: vexa-env.cmd [--virtual-reader] 1>&2
exit /b 2
:virtual
set "PATH=%VEXA_ENV_ROOT%\bin\virtual-reader;%PATH%"
:paths
set "PATH=%VEXA_ENV_ROOT%\bin;%PATH%"
set "CMAKE_PREFIX_PATH=%VEXA_ENV_ROOT%;%CMAKE_PREFIX_PATH%"
set "VEXA_ENV_ROOT="
exit /b 0
