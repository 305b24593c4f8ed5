#!/bin/sh
# Runs one program inside the private D-Bus session of one test (started by
# dbus-run-session, or one already running) with a gnome-keyring Secret
# Service unlocked for it, and leaves the program's process id and the
# session's bus address where the test can find them.
#   session.sh <info file> <program> [args...]
set -e
bus_file=$1
shift
# The keyring lives under the test's own XDG_DATA_HOME; the password only has
# to match between starts of the same test. A program started in another's
# session uses the keyring already running there.
if [ -z "${VESKO_E2E_SHARED_SESSION:-}" ]; then
  echo -n vesko-e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null
fi
# exec keeps this shell's process id for the program.
# The last line is when the program starts, for the start-up benchmark
# (nanoseconds since the epoch).
printf '%s\n%s\n%s\n' "$$" "$DBUS_SESSION_BUS_ADDRESS" "$(date +%s%N)" >"$bus_file.tmp"
mv "$bus_file.tmp" "$bus_file"
exec "$@"
