#!/bin/sh
# Memory of large get_products answers through the bridge: the program's
# resident memory over ten 100,000-product calls, and the web process's peak
# growth for one call on a fresh page beside a bare JSON.parse of the same
# text, under Xvfb:
#   bench/bridge_memory.sh <build dir> [products] [calls]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bridge_memory.sh <build dir> [products] [calls]}" && pwd)
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$fifo"
rm -f "$fifo"
trap 'kill "$xvfb" 2>/dev/null || true' EXIT INT TERM
export DISPLAY=":$display"
export VESKO_POS_BIN="$build/src/shell/gtk/vesko-pos"
node "$here/bridge_memory.mjs" "$VESKO_POS_BIN" "$build/bench/vesko_bridge_catalog_db" "${2:-100000}" "${3:-10}"
