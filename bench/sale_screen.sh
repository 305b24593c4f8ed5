#!/bin/sh
# The sale screen over a 100,000-product local catalog in the real window, under Xvfb:
#   bench/sale_screen.sh <build dir> [rounds]
# Needs the sqlite3 command-line shell to fill the catalog.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: sale_screen.sh <build dir> [rounds]}" && pwd)
. "$here/../scripts/xvfb.sh"
start_xvfb
export VESKO_POS_BIN="$build/src/shell/gtk/vesko-pos"
export VESKO_DEV_BACKOFFICE_BIN="$build/tests/devbackoffice/vesko-dev-backoffice"
node "$here/sale_screen.mjs" "${2:-5}"
