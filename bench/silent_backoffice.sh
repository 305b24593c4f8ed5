#!/bin/sh
# A shift through a back-office outage in the real window, under Xvfb: 2,000
# sales wait in the queue and the back office takes every connection and never
# answers, for ten minutes unless told otherwise:
#   bench/silent_backoffice.sh <build dir> [minutes]
# VESKO_POS_BIN names another program to run (an older build, for comparison).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: silent_backoffice.sh <build dir> [minutes]}" && pwd)
. "$here/../scripts/xvfb.sh"
start_xvfb
export VESKO_POS_BIN="${VESKO_POS_BIN:-$build/src/shell/gtk/vesko-pos}"
export VESKO_DEV_BACKOFFICE_BIN="$build/tests/devbackoffice/vesko-dev-backoffice"
# As the end-to-end runs paint: Xvfb has no GPU.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
node "$here/silent_backoffice.mjs" "${2:-10}"
