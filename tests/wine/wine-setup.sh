#!/bin/sh
# Makes the Wine prefix of the tests and starts a persistent server, with
# every stream away from the caller's pipes. Stop it with wine-setup.sh stop.
set -eu
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=ja_JP.UTF-8

if [ "${1:-}" = stop ]; then
  wineserver -k </dev/null >/dev/null 2>&1 || true
  exit 0
fi

locale -a | grep -qix 'ja_JP.utf8' || { echo "ja_JP.UTF-8 locale missing (scripts/install-deps.sh test)" >&2; exit 1; }
mkdir -p "$WINEPREFIX"
setsid wineserver -p </dev/null >/dev/null 2>&1 &
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
