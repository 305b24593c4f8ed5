#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
build_front_end
build_backend

if [ -f "$ROOT/ui/package.json" ]; then
  log "Front-end tests"
  (cd "$ROOT/ui" && npm test)
fi

log "Backend tests (the credential-store test runs against a private gnome-keyring)"
export VESKO_REQUIRE_SECRET_SERVICE=1
with_secret_service ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" -LE e2e

if [ -x "$ROOT/tests/e2e/run.sh" ]; then
  log "End-to-end tests in the real window under Xvfb"
  "$ROOT/tests/e2e/run.sh" "$BUILD_DIR"
fi
