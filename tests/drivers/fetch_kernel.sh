#!/usr/bin/env bash
# The guest kernel of the driver lab: the Debian kernel package that
# linux-image-amd64 depends on, downloaded with apt-get download into DIR
# (never installed on this machine), and from it only the kernel and the
# modules the guest loads. The kernel is kept uncompressed (DIR/vmlinux,
# booted by QEMU through its PVH entry): unpacking the xz-compressed image
# takes some 5 s of every boot under software emulation. Nothing is done
# when DIR already holds them.
#   fetch_kernel.sh DIR
set -euo pipefail
dir=$1
modules=(usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio)

have_all() {
  [ -f "$dir/vmlinux" ] || return 1
  for m in "${modules[@]}"; do [ -f "$dir/modules/$m.ko" ] || return 1; done
}
have_all && exit 0

package=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -1)
if [ -z "$package" ]; then
  echo "fetch_kernel.sh: no kernel package behind linux-image-amd64 (apt-get update?)" >&2
  exit 1
fi
mkdir -p "$dir/download"
rm -f "$dir"/download/*.deb
(cd "$dir/download" && apt-get download -q "$package")
deb=$(ls "$dir"/download/*.deb)
# Only what the guest needs comes out of the package's 400 MB: the kernel
# image, and the few modules (uncompressed in this package).
rm -rf "$dir/unpacked"
mkdir -p "$dir/unpacked" "$dir/modules"
patterns=("./boot/vmlinuz-*")
for m in "${modules[@]}"; do patterns+=("*/$m.ko"); done
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$dir/unpacked" --wildcards "${patterns[@]}"
# The kernel inside the compressed image starts at the xz stream's magic;
# xz complains about the bytes after the stream, which are not the kernel's.
image=$(ls "$dir"/unpacked/boot/vmlinuz-*)
offset=$(grep -abo -m1 $'\xfd7zXZ\x00' "$image" | head -1 | cut -d: -f1)
[ -n "$offset" ] || { echo "fetch_kernel.sh: no xz stream in $image" >&2; exit 1; }
tail -c +$((offset + 1)) "$image" | xz -dc > "$dir/vmlinux.new" 2>/dev/null || true
file "$dir/vmlinux.new" | grep -q 'ELF 64-bit' ||
  { echo "fetch_kernel.sh: $image did not unpack to a kernel" >&2; exit 1; }
mv "$dir/vmlinux.new" "$dir/vmlinux"
for m in "${modules[@]}"; do
  found=$(find "$dir/unpacked" -name "$m.ko" | head -1)
  [ -n "$found" ] || { echo "fetch_kernel.sh: $m.ko is not in $deb" >&2; exit 1; }
  cp "$found" "$dir/modules/$m.ko"
done
echo "$package" > "$dir/package"
rm -rf "$dir/unpacked" "$dir/download"
have_all
echo "Guest kernel: $package in $dir"
