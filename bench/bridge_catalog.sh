#!/bin/sh
# get_products through the bridge in the real window at 10,000 and 100,000
# products, beside the backend building the same answer's JSON text, with the
# latency of get_setting calls made meanwhile and the memory growth of the
# program and its web process, under Xvfb:
#   bench/bridge_catalog.sh <build dir> [rounds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bridge_catalog.sh <build dir> [rounds]}" && pwd)
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$fifo"
rm -f "$fifo"
trap 'kill "$xvfb" 2>/dev/null || true' EXIT INT TERM
export DISPLAY=":$display"
export VESKO_POS_BIN="$build/src/shell/gtk/vesko-pos"
node "$here/bridge_catalog.mjs" "$VESKO_POS_BIN" "$build/bench/vesko_bridge_catalog_db" "${2:-3}"
