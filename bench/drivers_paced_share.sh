#!/usr/bin/env bash
# The paced line through real serial drivers: gpsupload-cli in the driver
# lab's QEMU guest (tests/drivers/) uploads a 64 KiB image through the
# guest kernel's 16550 (8250) and FTDI (ftdi_sio) drivers to the simulator
# on this machine, which gives every byte its line time (--pace). The share
# of the stop-and-wait limit is the line time of the bytes that crossed the
# line from 0x6A to the final reply, over the time that took (the guest's
# trace). Information, not a goal: emulated hardware has none of a real
# adapter's timing.
#   drivers_paced_share.sh BUILD_DIR   (an optimised build: make bench-drivers)
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
lab=$build/drivers-lab
"$here/tests/drivers/fetch_kernel.sh" "$lab/kernel"
"$here/tests/drivers/make_guest.sh" "$lab" "$build/src/cli/gpsupload-cli" > /dev/null
work=$(mktemp -d /tmp/gpsupload-bench-drivers-XXXXXX)
sim_pid=""
trap '[ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null; rm -rf "$work"' EXIT

rows=()
for adapter in 16550 ftdi; do
  dir=$work/$adapter
  mkdir -p "$dir"
  "$build/sim/gpsupload-sim" --pace --out "$dir/received.img" --timeout 600 > "$dir/sim.out" 2> "$dir/sim.err" &
  sim_pid=$!
  for _ in $(seq 500); do [ -s "$dir/sim.out" ] && break; sleep 0.01; done
  tty=$(head -1 "$dir/sim.out")
  timeout 600 "$here/tests/drivers/run_guest.sh" "$lab" "paced-$adapter" "$adapter" "$tty" "$dir/console.txt" \
    > /dev/null 2>&1 || true
  wait "$sim_pid" || true
  sim_pid=""
  console=$(tr -d '\r' < "$dir/console.txt")
  paced=$(grep -o 'gpslab: paced from [0-9.]* to [0-9.]*, [0-9]* bytes' <<< "$console" || true)
  status=$(sed -n 's/.*gpslab: cli exit \([0-9]*\)$/\1/p' <<< "$console")
  if [ "$status" != 0 ] || [ -z "$paced" ]; then
    echo "drivers_paced_share.sh: the upload through $adapter failed (exit ${status:-none}):" >&2
    cat "$dir/console.txt" "$dir/sim.out" >&2
    exit 1
  fi
  rows+=("$adapter $(awk '{ print $4, $6 + 0, $7 }' <<< "$paced") $(tail -1 "$dir/sim.out")")
done

printf '%s\n' "Paced line at 115200 baud through the guest's drivers (QEMU $(qemu-system-x86_64 --version |
  sed -n 's/.*version \([^ ]*\).*/\1/p;q'), $(cat "$lab/guest/accel"); 64 KiB, 0x6A to the final reply)"
printf '  %-62s  %-8s  %-13s  %s\n' figure value goal verdict
printf '  %-62s  %-8s  %-13s  %s\n' "$(printf '%.0s-' {1..62})" "$(printf '%.0s-' {1..8})" \
  "$(printf '%.0s-' {1..13})" "-------"
for row in "${rows[@]}"; do
  read -r adapter start end bytes summary <<< "$row"
  name="16550 UART (8250)"
  [ "$adapter" = ftdi ] && name="FTDI adapter (ftdi_sio)"
  awk -v name="$name" -v start="$start" -v end="$end" -v bytes="$bytes" -v summary="$summary" 'BEGIN {
    limit = bytes * 10 / 115200; span = end - start
    printf "  %-62s  %-8.4f  %-13s\n", "achieved rate / stop-and-wait limit, " name, limit / span, "(information)"
    printf "      %.3f s against %.3f s of line time for %d bytes\n", span, limit, bytes
    printf "      receiver: %s\n", summary }'
done
