#!/bin/sh
# get_products through the bridge in the real window at 10,000 and 100,000
# products, beside the backend building the same answer's JSON text, with the
# latency of get_setting calls made meanwhile and the memory growth of the
# program and its web process, under Xvfb:
#   bench/bridge_catalog.sh <build dir> [rounds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: bridge_catalog.sh <build dir> [rounds]}" && pwd)
. "$here/../scripts/xvfb.sh"
start_xvfb
export VESKO_POS_BIN="$build/src/shell/gtk/vesko-pos"
node "$here/bridge_catalog.mjs" "$VESKO_POS_BIN" "$build/bench/vesko_bridge_catalog_db" "${2:-3}"
