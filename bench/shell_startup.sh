#!/bin/sh
# Start-up and memory of the desktop program beside a bare WebKit window, under Xvfb:
#   bench/shell_startup.sh <build dir> [rounds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: shell_startup.sh <build dir> [rounds]}" && pwd)
ui=$(sed -n 's/^VESKO_UI_DIST:PATH=//p' "$build/CMakeCache.txt")
. "$here/../scripts/xvfb.sh"
start_xvfb
export VESKO_POS_BIN="$build/src/shell/gtk/vesko-pos"
node "$here/shell_startup.mjs" "$VESKO_POS_BIN" "$build/src/shell/gtk/vesko_bare_webview" "$ui" "${2:-5}"
