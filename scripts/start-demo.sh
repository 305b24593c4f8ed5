#!/usr/bin/env bash
# Usage: scripts/start-demo.sh [BUILD_DIR]   (default: build)
#
# Starts the development back office on a free loopback port, sets up a fresh
# till against it (its own data folders under a temporary directory), prints
# the demo staff and their PINs, then runs the till. The back office stops when
# the till exits.
#
# The till keeps its device credential in the Secret Service. So that a demo
# never touches the keyring of a real till, the demo runs in a private D-Bus
# session with its own unlocked gnome-keyring when both are installed.
set -euo pipefail

build=${1:-build}
backoffice="$build/tests/devbackoffice/vesko-dev-backoffice"
till="$build/src/shell/gtk/vesko-pos"
for exe in "$backoffice" "$till"; do
  if [ ! -x "$exe" ]; then
    echo "start-demo: $exe not found; build first (cmake -S . -B $build -G Ninja && ninja -C $build)" >&2
    exit 1
  fi
done

if [ -z "${VESKO_DEMO_PRIVATE_SESSION:-}" ] && command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
  export VESKO_DEMO_PRIVATE_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
if [ -n "${VESKO_DEMO_PRIVATE_SESSION:-}" ]; then
  # An unlocked login keyring with a throw-away password, for this session only.
  eval "$(printf 'demo' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
fi

demo_home=$(mktemp -d "${TMPDIR:-/tmp}/vesko-demo.XXXXXX")
export XDG_DATA_HOME="$demo_home/data" XDG_CONFIG_HOME="$demo_home/config" XDG_STATE_HOME="$demo_home/state"

info="$demo_home/backoffice.txt"
"$backoffice" >"$info" 2>"$demo_home/backoffice.log" &
bo_pid=$!
cleanup() {
  kill "$bo_pid" 2>/dev/null || true
  wait "$bo_pid" 2>/dev/null || true
  rm -rf "$demo_home"
}
trap cleanup EXIT INT TERM

# The back office prints its address, the device credential and the staff, then serves.
for _ in $(seq 1 100); do
  grep -q '^VESKO_STAFF=' "$info" 2>/dev/null && break
  kill -0 "$bo_pid" 2>/dev/null || { cat "$demo_home/backoffice.log" >&2; exit 1; }
  sleep 0.1
done
value() { grep -m1 "^$1=" "$info" | cut -d= -f2-; }
api_url=$(value VESKO_API_URL)
[ -n "$api_url" ] || { echo "start-demo: the back office did not start" >&2; exit 1; }

"$till" --provision --api-url "$api_url" --device-token "$(value VESKO_DEVICE_TOKEN)" \
  --refresh-token "$(value VESKO_DEVICE_REFRESH_TOKEN)"

echo
echo "Development back office: $api_url"
echo "Demo staff (sign in with the name and PIN):"
grep '^VESKO_STAFF=' "$info" | cut -d= -f2- | sed 's/^/  /'
echo

"$till"
