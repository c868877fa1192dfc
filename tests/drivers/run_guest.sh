#!/usr/bin/env bash
# Boots the driver lab's guest on one case, its serial adapter wired to the
# pseudo-terminal TTY (the simulator's), and becomes QEMU (exec): the
# caller bounds it and ends it by its process id.
#   run_guest.sh LAB_DIR CASE ftdi|16550|none TTY CONSOLE_FILE [MONITOR_SOCKET]
# ftdi: QEMU's FTDI FT232 on an xHCI controller, the guest's /dev/ttyUSB0
# (ftdi_sio), unplugged through the monitor with `device_del gpsdev`.
# 16550: the guest's second UART, /dev/ttyS1 (8250). The console is the
# first UART, written to CONSOLE_FILE. The accelerator is the one the
# probe found (LAB_DIR/guest/accel), or GPSLAB_ACCEL.
set -euo pipefail
lab=$1 case_name=$2 adapter=$3 tty=$4 console=$5 monitor=${6:-}
accel=${GPSLAB_ACCEL:-$(cat "$lab/guest/accel" 2>/dev/null || true)}
[ "$accel" = kvm ] || accel=tcg
args=(-accel "$accel" -m 512 -nodefaults -display none -no-reboot
  -kernel "$lab/kernel/vmlinux" -initrd "$lab/guest/guest.cpio"
  -append "console=ttyS0 quiet printk.time=1 panic=-1 gpslab.case=$case_name"
  -serial "file:$console")
case "$adapter" in
  ftdi) args+=(-chardev "serial,id=gps,path=$tty" -device qemu-xhci
    -device usb-serial,id=gpsdev,chardev=gps,serial=GPSLAB01) ;;
  16550) args+=(-chardev "serial,id=gps,path=$tty" -serial chardev:gps) ;;
  none) ;;
  *) echo "run_guest.sh: no adapter $adapter (ftdi, 16550 or none)" >&2; exit 2 ;;
esac
[ -z "$monitor" ] || args+=(-monitor "unix:$monitor,server,nowait")
exec qemu-system-x86_64 "${args[@]}"
