# Sourced by the scripts that open the till's window without a screen:
# start_xvfb starts a private Xvfb on a display it picks itself, exports
# DISPLAY and stops the server when the calling script exits.
start_xvfb() {
  xvfb_fifo=$(mktemp -u)
  mkfifo "$xvfb_fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$xvfb_fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r xvfb_display <"$xvfb_fifo"
  rm -f "$xvfb_fifo"
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT INT TERM
  export DISPLAY=":$xvfb_display"
}
