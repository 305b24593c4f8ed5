#!/bin/sh
# The sale screen over a 100,000-product local catalog in the real window, under Xvfb:
#   bench/sale_screen.sh <build dir> [rounds]
# Needs the sqlite3 command-line shell to fill the catalog.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: sale_screen.sh <build dir> [rounds]}" && pwd)
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$fifo"
rm -f "$fifo"
trap 'kill "$xvfb" 2>/dev/null || true' EXIT INT TERM
export DISPLAY=":$display"
export VESKO_POS_BIN="$build/src/shell/gtk/vesko-pos"
export VESKO_DEV_BACKOFFICE_BIN="$build/tests/devbackoffice/vesko-dev-backoffice"
node "$here/sale_screen.mjs" "${2:-5}"
