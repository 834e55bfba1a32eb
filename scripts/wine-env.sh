# The Wine environment and prefix of this tree's scripts and tests. Sourced
# (. scripts/wine-env.sh), not run.

# wine_env PREFIX [LOCALE]: a 32-bit prefix; no Wine debug lines; no offer to
# install Mono or Gecko, which the program does not use; with LOCALE
# (ja_JP.UTF-8), code page 932.
wine_env() {
  export WINEPREFIX="$1" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  [ -z "${2:-}" ] || export LC_ALL="$2"
}

# Whether glibc has the ja_JP.UTF-8 locale: without it Wine still takes code
# page 932, but the Unix side reads and writes ASCII.
wine_has_japanese_locale() {
  locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'
}

wine_has_prefix() {
  [ -f "$WINEPREFIX/system.reg" ]
}

# Makes the prefix (about 10 s); Wine's own lines go to the caller's streams.
wine_make_prefix() {
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null
}

# The prefix (made once) and a persistent server, warmed up. Wine's first
# call leaves background processes that hold its streams: every stream of
# theirs goes away from the caller's pipes.
wine_start() {
  mkdir -p "$WINEPREFIX"
  setsid wineserver -p </dev/null >/dev/null 2>&1 &
  wine_has_prefix || wine_make_prefix >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

# Ends every Wine process of the prefix.
wine_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}
