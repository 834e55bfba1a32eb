#!/bin/sh
# Makes the Wine prefix of the tests and starts a persistent server and a
# holder of the desktop, with every stream away from the caller's pipes.
#   wine-setup.sh [KEEP_DESKTOP_EXE]  start (the desktop holder if given)
#   wine-setup.sh stop                end every Wine process of the prefix
set -eu
: "${WINEPREFIX:?WINEPREFIX must be set}"
. "$(dirname "$0")/../../scripts/wine-env.sh"
wine_env "$WINEPREFIX" ja_JP.UTF-8

if [ "${1:-}" = stop ]; then
  wine_stop
  exit 0
fi

wine_has_japanese_locale || { echo "ja_JP.UTF-8 locale missing (scripts/install-deps.sh test)" >&2; exit 1; }
wine_start
[ -n "${1:-}" ] || exit 0

ready=$WINEPREFIX/desktop-ready
rm -f "$ready"
setsid wine "$1" "$(winepath -w "$ready" 2>/dev/null)" </dev/null >/dev/null 2>&1 &
for _ in $(seq 300); do
  [ -e "$ready" ] && exit 0
  sleep 0.1
done
echo "Wine's desktop did not come up" >&2
exit 1
