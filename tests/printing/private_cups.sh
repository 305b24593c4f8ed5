#!/bin/sh
# A private CUPS server for tests: its own configuration, spool and socket in
# one folder, and one raw queue whose device is a file, so a test sees exactly
# the document that was queued.
#   private_cups.sh start <folder> <queue>   (prints the CUPS_SERVER value)
#   private_cups.sh stop <folder>
# Clients reach it with CUPS_SERVER=<folder>/cups.sock; CUPS_SERVERROOT=<folder>
# keeps lpoptions of a root user out of /etc/cups.
set -eu
# cupsd and lpadmin live in sbin, which a non-root PATH may lack.
PATH=/usr/sbin:/sbin:$PATH
cmd=${1:?usage: private_cups.sh start|stop <folder> [queue]}
dir=$(cd "${2:?folder}" && pwd)

case "$cmd" in
start)
  queue=${3:?queue}
  mkdir -p "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/out" "$dir/ppd" "$dir/bin/backend"
  chmod 0777 "$dir/out"
  # The system's filters and helpers, and one backend of our own that copies
  # each job to the file its device address names.
  for d in /usr/lib/cups/*; do
    [ "$(basename "$d")" = backend ] || ln -sfn "$d" "$dir/bin/$(basename "$d")"
  done
  cat >"$dir/bin/backend/tofile" <<'BACKEND'
#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct tofile "Unknown" "Test file"'
  exit 0
fi
out=${DEVICE_URI#tofile:}
if [ $# -ge 6 ]; then cat "$6" >"$out.part"; else cat >"$out.part"; fi
# Whole files only: a test waits for the name to appear.
chmod 0644 "$out.part"
mv "$out.part" "$out"
BACKEND
  chmod 0755 "$dir/bin/backend/tofile"
  cat >"$dir/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel warn
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat >"$dir/cups-files.conf" <<CONF
ServerRoot $dir
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
ServerBin $dir/bin
Sandboxing Relaxed
CONF
  export CUPS_SERVER="$dir/cups.sock" CUPS_SERVERROOT="$dir"
  cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
  echo $! >"$dir/cupsd.pid"
  i=0
  until lpstat -r >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -gt 200 ]; then
      cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
      echo "private cupsd did not start" >&2
      exit 1
    fi
    sleep 0.05
  done
  # Raw: the document arrives as it was queued (the tool warns that raw queues
  # are deprecated). A scheduler that has just started may still drop the
  # first administrative connection while it settles: asked again until it takes it.
  i=0
  until lpadmin -p "$queue" -E -v "tofile:$dir/out/$queue.pdf" -m raw 2>"$dir/log/lpadmin.err"; do
    i=$((i + 1))
    if [ $i -gt 100 ]; then
      cat "$dir/log/lpadmin.err" >&2
      exit 1
    fi
    sleep 0.1
  done
  cupsenable "$queue"
  cupsaccept "$queue"
  echo "$dir/cups.sock"
  ;;
stop)
  if [ -f "$dir/cupsd.pid" ]; then
    pid=$(cat "$dir/cupsd.pid")
    kill "$pid" 2>/dev/null || true
    rm -f "$dir/cupsd.pid"
  fi
  ;;
esac
