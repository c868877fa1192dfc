#!/usr/bin/env bash
# The demo: a whole upload through the real stack (termios device, engine,
# command line) to the receiver simulator on a pseudo-terminal, at the
# pace of a real 115200 baud cable. With a display, the desktop program
# opens instead, with the simulator's port and a sample image filled in.
set -euo pipefail

build=${1:-build-demo}
sim="$build/sim/gpsupload-sim"
cli="$build/src/cli/gpsupload-cli"
gui="$build/src/ui/gpsupload"

if [ -n "${DISPLAY:-}" ] && [ -x "$gui" ] && [ -z "${GPSUPLOAD_DEMO_CLI:-}" ]; then
  echo "Opening the window (set GPSUPLOAD_DEMO_CLI=1 for the command-line demo)."
  exec "$gui" --demo
fi

work=$(mktemp -d /tmp/gpsupload-demo.XXXXXX)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A sample map image: 128 KiB of pseudo-random bytes (the receiver never
# interprets them).
head -c 131072 /dev/urandom > "$work/sample-map.img"

"$sim" --link "$work/ttyGPS" --out "$work/received.img" --pace --timeout 120 > "$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/ttyGPS" ] && break; sleep 0.05; done

echo "== gpsupload-cli --port $work/ttyGPS sample-map.img"
status=0
"$cli" --port "$work/ttyGPS" "$work/sample-map.img" || status=$?
wait "$sim_pid" || true
sim_pid=""

echo
echo "== the simulator says: $(tail -n 1 "$work/sim.out")"
if [ "$status" -eq 0 ] && cmp -s -n 131072 "$work/sample-map.img" "$work/received.img"; then
  echo "== the receiver holds the image intact ($(stat -c %s "$work/received.img") bytes: the file and its 2-byte checksum trailer)"
else
  echo "== the upload did not arrive intact (gpsupload-cli exit status $status)" >&2
  exit 1
fi
