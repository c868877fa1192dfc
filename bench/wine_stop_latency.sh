#!/usr/bin/env bash
# The Windows backend's stop latency under Wine: the Linux simulator on two
# pseudo-terminals that the Windows build's Wine prefix sees as COM ports,
# one silent (for the read), one paced (for the write, at 1200 baud), and
# gpsupload-stop-probe.exe on them.
#   bench/wine_stop_latency.sh WINDOWS_BUILD_DIR SIMULATOR [RUNS]
set -euo pipefail
windows=$(realpath "$1")
sim=$(realpath "$2")
runs=${3:-5}
dosdevices=$windows/wine-prefix/dosdevices
dir=$(mktemp -d /tmp/gpsupload-wine-stop-XXXXXX)
pids=()
links=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for link in "${links[@]}"; do rm -f "$link"; done
  rm -rf "$dir"
}
trap cleanup EXIT

"$windows/wine-run"  # the prefix and its server
# Two COM ports of our own, free in the prefix.
ports=()
for ((number = 240; number < 256 && ${#ports[@]} < 2; ++number)); do
  if ln -s "$dir/tty$number" "$dosdevices/com$number" 2>/dev/null; then
    links+=("$dosdevices/com$number")
    ports+=("$number")
  fi
done
[ ${#ports[@]} -eq 2 ] || { echo "no free COM ports in $dosdevices" >&2; exit 1; }

"$sim" --silent --link "$dir/tty${ports[0]}" --timeout 600 > "$dir/silent.out" 2>&1 &
pids+=($!)
"$sim" --pace --link "$dir/tty${ports[1]}" --timeout 600 > "$dir/paced.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -e "$dir/tty${ports[0]}" ] && [ -e "$dir/tty${ports[1]}" ] && break
  sleep 0.05
done

"$windows/wine-run" "$windows/bench/gpsupload-stop-probe.exe" \
  --read-port "COM${ports[0]}" --write-port "COM${ports[1]}" --runs "$runs"
