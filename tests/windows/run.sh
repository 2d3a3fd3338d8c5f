#!/bin/sh
# make test-windows: runs the comparison of the Windows build with the Linux
# build under Wine, with a Wine prefix of its own in the Windows build folder.
#
#   sh tests/windows/run.sh LINUX_BUILD WINDOWS_BUILD [gtest options]
#
# WINE names the loader (default /usr/lib/wine/wine64, Debian's wine64).
set -eu

if [ $# -lt 2 ]; then
    echo "usage: sh tests/windows/run.sh LINUX_BUILD WINDOWS_BUILD [gtest options]" >&2
    exit 2
fi
linux_build=$(cd "$1" && pwd)
windows_build=$(cd "$2" && pwd)
shift 2

WINE=${WINE:-/usr/lib/wine/wine64}
if [ ! -x "$WINE" ]; then
    echo "test-windows: no Wine loader at $WINE (Debian: apt-get install wine64)" >&2
    exit 1
fi
wineserver=$(dirname "$WINE")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver

WINEPREFIX="$windows_build/wineprefix"
WINEDEBUG=-all
TULVE_WINDOWS_EXE="$windows_build/tulve.exe"
TULVE_WINDOWS_LAUNCH="$windows_build/tests/windows/launch.exe"
HOME=${HOME:-$windows_build}
export WINE WINEPREFIX WINEDEBUG TULVE_WINDOWS_EXE TULVE_WINDOWS_LAUNCH HOME

# The first use of the prefix creates it (a few seconds). One server serves
# every run of the comparison, and is stopped at the end.
if [ ! -d "$WINEPREFIX" ]; then
    echo "test-windows: creating the Wine prefix $WINEPREFIX"
fi
"$wineserver" -p60 2> /dev/null || true  # already running: it serves us too
trap '"$wineserver" -k 2> /dev/null || true' EXIT INT TERM
"$WINE" "$TULVE_WINDOWS_LAUNCH" -- "$TULVE_WINDOWS_EXE" /? > /dev/null 2>&1 || true

"$linux_build/tests/windows/windows_compare" "$@"
