#!/usr/bin/env bash
# The driver lab's guest: a busybox initramfs (uncompressed cpio) with the
# serial modules, gpsupload-cli and rate-switch-probe and the libraries ldd
# names for them, the test images and the lab's /init.
#   make_guest.sh LAB_DIR GPSUPLOAD_CLI [RATE_SWITCH_PROBE]
# Without the probe (a build without tests) its cases are not in the guest.
# The kernel is LAB_DIR/kernel (fetch_kernel.sh); LAB_DIR/guest gets
# guest.cpio and images/ (the host compares what the receiver got against
# these).
set -euo pipefail
lab=$1 cli=$2 probe=${3:-}
out=$lab/guest kernel=$lab/kernel
here=$(cd "$(dirname "$0")" && pwd)
for f in "$kernel/vmlinux" /bin/busybox "$cli" ${probe:+"$probe"}; do
  [ -e "$f" ] || { echo "make_guest.sh: $f is missing (make test-drivers fetches the kernel)" >&2; exit 1; }
done
file /bin/busybox | grep -q 'statically linked' ||
  { echo "make_guest.sh: /bin/busybox is not the static one (busybox-static)" >&2; exit 1; }

root=$out/root
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,modules,images} "$out/images"
cp /bin/busybox "$root/bin/busybox"
cp "$here/guest/init" "$root/init"
cp "$here/guest/paced_span.awk" "$root/paced_span.awk"
cp "$kernel"/modules/*.ko "$root/modules/"
# Debug information is most of a sanitizer build's size: the guest needs none.
strip --strip-debug -o "$root/bin/gpsupload-cli" "$cli"
[ -z "$probe" ] || strip --strip-debug -o "$root/bin/rate-switch-probe" "$probe"
for program in "$cli" ${probe:+"$probe"}; do ldd "$program"; done | grep -o '/[^ ]*' | sort -u | while read -r lib; do
  mkdir -p "$root$(dirname "$lib")"
  cp -L "$lib" "$root$lib"
done

# The images, made once per guest build: three whole blocks and an odd
# rest (pad byte and trailer), and a larger one for transfers that are cut
# short and for the paced line.
head -c $((3 * 1024 + 7)) /dev/urandom > "$out/images/map.img"
head -c $((64 * 1024)) /dev/urandom > "$out/images/big.img"
cp "$out"/images/*.img "$root/images/"

(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) > "$out/guest.cpio.new"
mv "$out/guest.cpio.new" "$out/guest.cpio"
rm -rf "$root"

# KVM only where a guest boots with it: on some machines /dev/kvm is there
# but a stock kernel stops silently early in its boot. Probed once per
# lab folder (LAB_DIR/guest/accel); software emulation otherwise.
if [ ! -s "$out/accel" ]; then
  accel=tcg
  if [ -w /dev/kvm ]; then
    rm -f "$out/probe.txt"
    GPSLAB_ACCEL=kvm timeout 20 "$here/run_guest.sh" "$lab" probe none - "$out/probe.txt" \
      > /dev/null 2>&1 || true
    grep -q '^gpslab: done' "$out/probe.txt" 2>/dev/null && accel=kvm
  fi
  echo "$accel" > "$out/accel"
fi
echo "Guest: $out/guest.cpio, $(cat "$out/accel")"
