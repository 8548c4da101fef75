#!/bin/sh
# Runs a Windows program under wine with a prefix of the build's own: a
# 64-bit prefix with its 32-bit side, so that 64-bit (PE32+) and 32-bit (PE32)
# programs run in it alike, and start each other (the bridge's host). The
# 64-bit loader hands a 32-bit program to the 32-bit one.
#   wine-run.sh PROGRAM [ARGUMENTS...]
#   wine-run.sh --prepare    makes the prefix, or gives one made before
#                            32-bit wine was installed its 32-bit side
#   wine-run.sh --serve      starts the prefix's wine server to run until
#                            --stop, and wine's own services in it, with
#                            no output to inherit: Debian's server ends the
#                            moment its last program does (a program starting
#                            just then fails with "wine client error"), and
#                            the services, which the first program of a
#                            server starts, keep that program's standard
#                            error open as long as they live
#   wine-run.sh --stop       ends that server and its services
: "${WINEPREFIX:=${TMPDIR:-/tmp}/vexa-wine-$(id -u)}"
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
WINE=${VEXA_WINE:-/usr/lib/wine/wine64}
WINE32=/usr/lib/wine/wine
WINESERVER=${VEXA_WINESERVER:-/usr/lib/wine/wineserver64}

# The machine a PE image is built for: 014c (x86) or 8664 (x64).
pe_machine() {
  header=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$header" ] && od -An -tx2 -j$((header + 4)) -N2 "$1" 2>/dev/null | tr -d ' '
}

case "$1" in
  --prepare)
    if [ -x "$WINE32" ] && [ -d "$WINEPREFIX/drive_c" ] &&
      [ ! -e "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ]; then
      # Wine brings a prefix up to date when its stamp is gone.
      rm -f "$WINEPREFIX/.update-timestamp"
    fi
    exec "$WINE" wineboot --init
    ;;
  --serve)
    # A server already running for the prefix is ended first: it may be one
    # that ends with its last program, with services that hold a pipe.
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -p </dev/null >/dev/null 2>&1
    exec "$WINE" wineboot --init </dev/null >/dev/null 2>&1
    ;;
  --stop)
    exec "$WINESERVER" -k
    ;;
  *.exe | *.EXE)
    if [ -f "$1" ] && [ ! -x "$WINE32" ] && [ "$(pe_machine "$1")" = "014c" ]; then
      echo "wine-run.sh: $1 is a 32-bit program and 32-bit wine is not installed" \
        "($WINE32 is missing: bash scripts/setup.sh --tests)" >&2
      exit 127
    fi
    ;;
esac
exec "$WINE" "$@"
