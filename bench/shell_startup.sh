#!/bin/sh
# Start-up and memory of the desktop program, on a new data folder and on a
# pos.db with years of sales, beside a bare WebKit window, under Xvfb:
#   bench/shell_startup.sh <build dir> [rounds] [orders]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: shell_startup.sh <build dir> [rounds]}" && pwd)
ui=$(sed -n 's/^VESKO_UI_DIST:PATH=//p' "$build/CMakeCache.txt")
. "$here/../scripts/xvfb.sh"
start_xvfb
export VESKO_POS_BIN="$build/src/shell/gtk/vesko-pos"
seed=$(mktemp -d)
trap 'rm -rf "$seed"' EXIT
orders=${3:-200000}
echo "pos.db with $orders orders:"
"$build/bench/vesko_startup_db" "$seed/pos.db" "$orders"
node "$here/shell_startup.mjs" "$VESKO_POS_BIN" "$build/src/shell/gtk/vesko_bare_webview" "$ui" "${2:-5}" "$seed/pos.db" "$orders"
