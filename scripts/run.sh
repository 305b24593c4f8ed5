#!/usr/bin/env bash
# Installs what is missing, builds and starts the till against the development
# back office (under Xvfb when there is no display).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
build_front_end
build_backend

start() {
  if [ -x "$ROOT/scripts/start-demo.sh" ]; then
    "$ROOT/scripts/start-demo.sh" "$BUILD_DIR"
  else
    "$BUILD_DIR/src/shell/gtk/vesko-pos"
  fi
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  log "No display: starting under Xvfb"
  with_secret_service xvfb-run -a -s "-screen 0 1280x800x24" bash -c "$(declare -f start); ROOT='$ROOT' BUILD_DIR='$BUILD_DIR' start"
else
  with_secret_service bash -c "$(declare -f start); ROOT='$ROOT' BUILD_DIR='$BUILD_DIR' start"
fi
