#!/usr/bin/env bash
# The paced line through real serial drivers: gpsupload-cli in the driver
# lab's QEMU guest (tests/drivers/) uploads a 64 KiB image through the
# guest kernel's 16550 (8250) and FTDI (ftdi_sio) drivers to the simulator
# on this machine, which gives every byte its line time (--pace); then the
# same upload from this machine to the simulator's pseudo-terminal. The
# share of the stop-and-wait limit is the line time of the bytes that
# crossed the line from the first data frame to the final reply, over the
# time that took (the trace, tests/drivers/guest/paced_span.awk). The FTDI
# adapter's latency timer is set to 16 ms (QEMU's FT232 reports 0) and read
# from sysfs before, during and after the upload. Emulated hardware has none
# of a real adapter's timing: QEMU's FT232 never reports "transmitter empty".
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
  # The receiver stays on the line after the upload (--keep-running): the
  # adapter stays plugged in, so its latency timer can be read after the close.
  "$build/sim/gpsupload-sim" --pace --keep-running --out "$dir/received.img" --timeout 600 \
    > "$dir/sim.out" 2> "$dir/sim.err" &
  sim_pid=$!
  for _ in $(seq 500); do [ -s "$dir/sim.out" ] && break; sleep 0.01; done
  tty=$(head -1 "$dir/sim.out")
  timeout 600 "$here/tests/drivers/run_guest.sh" "$lab" "paced-$adapter" "$adapter" "$tty" "$dir/console.txt" \
    > /dev/null 2>&1 || true
  kill "$sim_pid" 2>/dev/null || true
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
  timer=$(sed -n 's/.*gpslab: latency timer \(.*\)$/\1/p' <<< "$console")
  rows+=("$adapter|$(awk '{ print $4, $6 + 0, $7 }' <<< "$paced")|$(tail -1 "$dir/sim.out")|$timer")
done

# The same upload on this machine, to the simulator's pseudo-terminal.
dir=$work/pty
mkdir -p "$dir"
"$build/sim/gpsupload-sim" --pace --out "$dir/received.img" --timeout 600 > "$dir/sim.out" 2> "$dir/sim.err" &
sim_pid=$!
for _ in $(seq 500); do [ -s "$dir/sim.out" ] && break; sleep 0.01; done
tty=$(head -1 "$dir/sim.out")
if ! "$build/src/cli/gpsupload-cli" --trace "$dir/trace.txt" --port "$tty" --rate 4800 "$lab/guest/images/big.img" \
    > "$dir/cli.out" 2>&1; then
  echo "drivers_paced_share.sh: the upload to the pseudo-terminal failed:" >&2
  cat "$dir/cli.out" "$dir/sim.out" >&2
  exit 1
fi
wait "$sim_pid" || true
sim_pid=""
paced=$(awk -f "$here/tests/drivers/guest/paced_span.awk" "$dir/trace.txt")
rows+=("pty|$(awk '{ print $4, $6 + 0, $7 }' <<< "$paced")|$(tail -1 "$dir/sim.out")|")

printf '%s\n' "Paced line at 115200 baud through the guest's drivers (QEMU $(qemu-system-x86_64 --version |
  sed -n 's/.*version \([^ ]*\).*/\1/p;q'), $(cat "$lab/guest/accel")) and a pseudo-terminal;" \
  "64 KiB, first data frame to the final reply; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '  %-62s  %-8s  %-13s  %s\n' figure value goal verdict
printf '  %-62s  %-8s  %-13s  %s\n' "$(printf '%.0s-' {1..62})" "$(printf '%.0s-' {1..8})" \
  "$(printf '%.0s-' {1..13})" "-------"
share_16550=""
for row in "${rows[@]}"; do
  IFS='|' read -r adapter span summary timer <<< "$row"
  read -r start end bytes <<< "$span"
  share=$(awk -v start="$start" -v end="$end" -v bytes="$bytes" \
    'BEGIN { printf "%.4f", (bytes * 10 / 115200) / (end - start) }')
  case "$adapter" in
    16550) name="16550 UART (8250)"; goal=">= 0.95"; share_16550=$share
      verdict=$(awk -v s="$share" 'BEGIN { print (s >= 0.95 ? "met" : "not met") }') ;;
    ftdi) name="FTDI adapter (ftdi_sio)"; goal="16550 - 5 %"
      verdict=$(awk -v s="$share" -v r="$share_16550" 'BEGIN { print (s >= r * 0.95 ? "met" : "not met") }') ;;
    pty) name="pseudo-terminal (this machine)"; goal=">= 0.995"
      verdict=$(awk -v s="$share" 'BEGIN { print (s >= 0.995 ? "met" : "not met") }') ;;
  esac
  printf '  %-62s  %-8s  %-13s  %s\n' "achieved rate / stop-and-wait limit, $name" "$share" "$goal" "$verdict"
  awk -v start="$start" -v end="$end" -v bytes="$bytes" \
    'BEGIN { printf "      %.3f s against %.3f s of line time for %d bytes\n", end - start, bytes * 10 / 115200, bytes }'
  [ -z "$timer" ] || printf '      latency_timer (sysfs): %s\n' "$timer"
  printf '      receiver: %s\n' "$summary"
done
