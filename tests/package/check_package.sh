#!/usr/bin/env bash
# Builds the Debian package from a build tree as it stands (its programs as
# that tree built them) and checks the files it holds, their owners and
# modes, its control fields, and that the manual pages and the programs in
# it work. Arguments: cpack, the build tree, the version, with-ui|without-ui.
set -euo pipefail
cpack=$1 build=$2 version=$3 ui=$4

out=$build/package-test
rm -rf "$out"
mkdir -p "$out"
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
deb=$out/gpsupload_${version}_$(dpkg --print-architecture).deb
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
[[ -f $deb ]] || { echo "FAIL: no $deb"; ls "$out"; exit 1; }

# Every file and link, nothing more.
expected=(
  usr/bin/gpsupload-cli
  usr/bin/gpsupload-sim
  usr/share/bash-completion/completions/gpsupload-cli
  usr/share/doc/gpsupload/README.md
  usr/share/doc/gpsupload/changelog.gz
  usr/share/doc/gpsupload/copyright
  usr/share/doc/gpsupload/docs/architecture.md
  usr/share/doc/gpsupload/docs/command-line.md
  usr/share/doc/gpsupload/docs/contributing.md
  usr/share/doc/gpsupload/docs/debug-log-window.png
  usr/share/doc/gpsupload/docs/json.md
  usr/share/doc/gpsupload/docs/main-window-uploading.png
  usr/share/doc/gpsupload/docs/main-window.png
  usr/share/doc/gpsupload/docs/network-ports.md
  usr/share/doc/gpsupload/docs/primary-basemap-dialog.png
  usr/share/doc/gpsupload/docs/reliability.md
  usr/share/doc/gpsupload/docs/several-receivers.md
  usr/share/doc/gpsupload/docs/windows-all.png
  usr/share/doc/gpsupload/docs/windows.md
  usr/share/man/man1/gpsupload-cli.1.gz
  usr/share/man/man1/gpsupload-sim.1.gz
)
if [[ $ui == with-ui ]]; then
  expected+=(
    usr/bin/gpsupload
    usr/share/applications/gpsupload.desktop
    usr/share/icons/hicolor/scalable/apps/gpsupload.svg
    usr/share/man/man1/gpsupload.1.gz
    usr/share/metainfo/gpsupload.metainfo.xml
  )
fi
listing=$(dpkg-deb -c "$deb")
# Every page and picture the README links to is in the package beside it.
for link in $(grep -o '(docs/[^)]*)' "$(dirname "$0")/../../README.md" | tr -d '()' | sort -u); do
  grep -q "\./usr/share/doc/gpsupload/$link\$" <<<"$listing" || fail "README links to $link, not in the package"
done
files=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' <<<"$listing" | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
if [[ $files != "$want" ]]; then
  fail "the package's files differ from those expected:"
  diff <(echo "$want") <(echo "$files") || true
fi
# Owned by root; programs 0755, the rest 0644, folders 0755.
while read -r mode owner _ _ _ path _; do
  case $mode in
    d*) want_mode=drwxr-xr-x ;;
    *) [[ $path == ./usr/bin/* ]] && want_mode=-rwxr-xr-x || want_mode=-rw-r--r-- ;;
  esac
  [[ $mode == "$want_mode" ]] || fail "$path: mode $mode, not $want_mode"
  [[ $owner == root/root ]] || fail "$path: owner $owner"
done <<<"$listing"

# The control fields; the dependencies are those dpkg-shlibdeps found.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == gpsupload ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ $(field Priority) == optional ]] || fail "Priority: $(field Priority)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ $(field Description) == "upload map images to a handheld GPS receiver over a serial line"* ]] ||
  fail "Description: $(field Description | head -1)"
depends=$(field Depends)
needed=("libc6 (>= " "libstdc++6 (>= ")
[[ $ui == with-ui ]] && needed+=("libqt6widgets6 (>= " "libqt6core6 (>= ")
for library in "${needed[@]}"; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

# What is inside works: the programs start, the manual pages are each
# program's own help.
root=$out/root
dpkg-deb -x "$deb" "$root"
[[ $("$root/usr/bin/gpsupload-cli" --version) == "gpsupload-cli $version" ]] ||
  fail "gpsupload-cli --version: $("$root/usr/bin/gpsupload-cli" --version 2>&1)"
"$root/usr/bin/gpsupload-sim" --help | grep -q -- '--hangup-after' || fail "gpsupload-sim --help"
programs=(gpsupload-cli gpsupload-sim)
[[ $ui == with-ui ]] && programs+=(gpsupload)
for program in "${programs[@]}"; do
  page=$(zcat "$root/usr/share/man/man1/$program.1.gz")
  title=$(tr '[:lower:]' '[:upper:]' <<<"$program")
  grep -q "^\.TH $title \"1\" .*\"$program $version\"" <<<"$page" || fail "$program.1: no title line"
  # Options from the help, written as the man page writes them.
  grep -q '\\-\\-help' <<<"$page" || fail "$program.1: no --help"
  # The program named as a user types it, not by a path in the build tree.
  ! grep -q "$build" <<<"$page" || fail "$program.1 names the build tree"
done
zcat "$root/usr/share/man/man1/gpsupload-cli.1.gz" | grep -q 'list\\-ports' ||
  fail "gpsupload-cli.1 lacks --list-ports"
zcat "$root/usr/share/doc/gpsupload/changelog.gz" | head -1 | grep -q "^gpsupload ($version) " ||
  fail "changelog: $(zcat "$root/usr/share/doc/gpsupload/changelog.gz" | head -1)"
if [[ $ui == with-ui ]]; then
  desktop=$root/usr/share/applications/gpsupload.desktop
  grep -qx 'Exec=gpsupload %f' "$desktop" || fail "desktop entry: no Exec=gpsupload %f"
  grep -qx 'Icon=gpsupload' "$desktop" || fail "desktop entry: no Icon=gpsupload"
  grep -q '<launchable type="desktop-id">gpsupload.desktop</launchable>' \
    "$root/usr/share/metainfo/gpsupload.metainfo.xml" || fail "metainfo: no launchable desktop entry"
  grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/gpsupload.metainfo.xml" ||
    fail "metainfo: no release $version"
fi

echo "$deb: $(wc -l <<<"$files") files, Depends: $depends"
[[ $failures == 0 ]]
