#!/bin/sh
# Memory of large get_products answers through the bridge: the program's
# resident memory over ten 100,000-product calls, and the web process's peak
# growth for one call on a fresh page beside a bare JSON.parse of the same
# text, under Xvfb:
#   bench/bridge_memory.sh <build dir> [products] [calls]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bridge_memory.sh <build dir> [products] [calls]}" && pwd)
. "$here/../scripts/xvfb.sh"
start_xvfb
export VESKO_POS_BIN="$build/src/shell/gtk/vesko-pos"
node "$here/bridge_memory.mjs" "$VESKO_POS_BIN" "$build/bench/vesko_bridge_catalog_db" "${2:-100000}" "${3:-10}"
