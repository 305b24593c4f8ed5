#!/bin/sh
# Start-up and memory of the desktop program beside a bare WebKit window, under Xvfb:
#   bench/shell_startup.sh <build dir> [rounds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: shell_startup.sh <build dir> [rounds]}" && pwd)
ui=$(sed -n 's/^VESKO_UI_DIST:PATH=//p' "$build/CMakeCache.txt")
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$fifo"
rm -f "$fifo"
trap 'kill "$xvfb" 2>/dev/null || true' EXIT INT TERM
export DISPLAY=":$display"
export VESKO_POS_BIN="$build/src/shell/gtk/vesko-pos"
node "$here/shell_startup.mjs" "$VESKO_POS_BIN" "$build/src/shell/gtk/vesko_bare_webview" "$ui" "${2:-5}"
