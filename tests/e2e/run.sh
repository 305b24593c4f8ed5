#!/bin/sh
# Runs the end-to-end tests against a built program:
#   tests/e2e/run.sh <build dir> [node --test options]
# With VESKO_E2E_SHOTS=<folder> the tests also save their screenshots there.
# Needs Xvfb, WebKitWebDriver (webkit2gtk-driver), dbus-run-session (dbus),
# gnome-keyring-daemon (gnome-keyring), secret-tool (libsecret-tools), xwininfo/xprop (x11-utils) and node 20.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh <build dir>}" && pwd)
shift
export VESKO_POS_BIN="$build/src/shell/gtk/vesko-pos"
[ -x "$VESKO_POS_BIN" ] || { echo "no program at $VESKO_POS_BIN" >&2; exit 1; }
export VESKO_DEV_BACKOFFICE_BIN="$build/tests/devbackoffice/vesko-dev-backoffice"
[ -x "$VESKO_DEV_BACKOFFICE_BIN" ] || { echo "no development back office at $VESKO_DEV_BACKOFFICE_BIN" >&2; exit 1; }

if [ -z "${VESKO_E2E_DISPLAY:-}" ]; then
  . "$here/../../scripts/xvfb.sh"
  start_xvfb
else
  export DISPLAY="$VESKO_E2E_DISPLAY"
fi
# Xvfb has no GPU: WebKit's painting on Mesa's software GL has crashed its web
# process now and then, so the pages are painted on the CPU, as they would be
# without GL anyway.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
# The tests share one X server and look windows up by title: one at a time.
node --test --test-concurrency=1 "$@" "$here"/*.test.mjs
