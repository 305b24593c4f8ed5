# Shared by run.sh and test.sh: installs what is missing, builds, and gives the
# till a Secret Service to keep its credentials in.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

DEB_PACKAGES=(
  g++ cmake ninja-build pkg-config git ca-certificates
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libspdlog-dev libbrotli-dev libsecret-1-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth x11-utils webkit2gtk-driver dbus dbus-x11 gnome-keyring libsecret-tools
  fonts-inter fonts-noto-color-emoji
  cups cups-client chromium poppler-utils zbar-tools imagemagick
  sqlite3 python3 libxtst6
)

log() { printf '\n==> %s\n' "$*"; }

install_missing_packages() {
  local missing=()
  for p in "${DEB_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
  if [ ${#missing[@]} -gt 0 ]; then
    log "Installing Debian packages: ${missing[*]}"
    local SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

build_front_end() {
  if [ -f "$ROOT/ui/package.json" ]; then
    log "Building the front end"
    (cd "$ROOT/ui" && npm ci --no-audit --no-fund --loglevel=error && npm run build)
  fi
}

build_backend() {
  log "Building the backend"
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" -j"$(nproc)"
}

# Runs "$@" where a Secret Service answers: the user's own when the desktop
# session has one, else a private D-Bus session with an unlocked gnome-keyring
# whose files live in a throw-away folder.
with_secret_service() {
  if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] &&
     dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames 2>/dev/null |
       grep -q org.freedesktop.secrets; then
    "$@"
    return
  fi
  local keyring_home
  keyring_home="$(mktemp -d)"
  dbus-run-session -- bash -c '
    export XDG_DATA_HOME="$1"; shift
    eval "$(printf "vesko" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    unset XDG_DATA_HOME
    "$@"' _ "$keyring_home" "$@"
  local rc=$?
  rm -rf "$keyring_home"
  return $rc
}
