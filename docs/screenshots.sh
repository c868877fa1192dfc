#!/usr/bin/env bash
# Takes the pictures under docs/ from the real desktop program: gpsupload
# --demo on a virtual X display (Xvfb) with a small window manager, driven
# from the keyboard as a user would (the main window's tab order follows its
# rows), each window grabbed with its frame.
#
#   docs/screenshots.sh [BUILD_DIR [WINDOWS_BUILD_DIR]]
#     (defaults build-demo and build-windows; needs gpsupload and gpsupload-sim, and for the
#     Windows picture gpsupload.exe, gpsupload-drive.exe and Wine: make windows builds them)
#
# Needs xvfb, openbox, xdotool and imagemagick (make screenshots installs
# them). Not part of make test: run it after a change to the windows and look
# at the pictures before committing them.
set -euo pipefail

build=${1:-build-demo}
windows_build=${2:-build-windows}
docs=$(cd "$(dirname "$0")" && pwd)
gui="$build/src/ui/gpsupload"
[ -x "$gui" ] || { echo "screenshots: no $gui; build it first" >&2; exit 2; }
for tool in Xvfb openbox xdotool import; do
  command -v "$tool" > /dev/null || { echo "screenshots: $tool is missing (make screenshots installs it)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/gpsupload-screenshots.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
number=90
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
export DISPLAY=":$number"
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
openbox > "$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

# The window's own settings (the file dialog's last folder) stay out of the
# user's home; the same fonts and style on every machine that runs this.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=xcb
unset QT_STYLE_OVERRIDE QT_SCALE_FACTOR
mkdir -p "$HOME"

"$gui" --demo > "$work/gpsupload.log" 2>&1 &
gui_pid=$!
pids+=("$gui_pid")

# The window with that exact caption, once it is mapped.
window() { timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1; }
# The window as the desktop shows it, frame and caption bar included.
grab() { import -window "$1" -frame "$docs/$2"; echo "screenshots: $docs/$2"; }
keys() { xdotool windowactivate --sync "$1"; shift; xdotool key --delay 80 "$@"; }

main=$(window "GPS serial upload")
sleep 1
# The tab order from the port field: ComboBox1 ComboBox2 CheckBox1 CheckBox2
# SpeedButton3 SpeedButton4 Edit1 SpeedButton1 CheckBox3 CheckBox4 CheckBox5
# Button1 Button2 SpeedButton2.
xdotool windowactivate --sync "$main"
grab "$main" main-window.png

# The primary basemap dialog: "bsmap prim." (nine steps on), then Send. The
# dialog is closed by its close button, which leaves no answer behind.
keys "$main" Tab Tab Tab Tab Tab Tab Tab Tab Tab space Tab Tab space
dialog=$(window "Primary basemap upload")
sleep 0.5
grab "$dialog" primary-basemap-dialog.png
keys "$dialog" alt+F4
sleep 0.5

# A whole upload of the sample image with the log window shown: back to
# "detail" (three steps back from Send), Send, then the log toggle.
keys "$main" shift+Tab shift+Tab shift+Tab space Tab Tab Tab space Tab Tab space
log=$(window "Debug Log")
# The demo's receiver takes the sample at the pace of a real cable (some
# 25 s after the search and the handshake), and says so when it has the
# whole image. Some way into the transfer, the bar.
sleep 16
grab "$main" main-window-uploading.png
for _ in $(seq 120); do
  grep -q "checksum" "$work/gpsupload.log" 2> /dev/null && break
  sleep 1
done
grep -q "checksum OK" "$work/gpsupload.log" ||
  { echo "screenshots: the demo upload did not end well:" >&2; cat "$work/gpsupload.log" >&2; exit 1; }
sleep 1
grab "$log" debug-log-window.png

# The Windows program's three windows, under Wine on the same display, in
# the Windows build's own Wine prefix: the driver types a file name, shows
# the log window and asks for a primary basemap, and leaves them open.
kill "$gui_pid" 2> /dev/null || true
exe="$windows_build/src/ui/win32/gpsupload.exe"
drive="$windows_build/tests/ui/win32/gpsupload-drive.exe"
if [ -x "$windows_build/wine-run" ] && [ -f "$exe" ] && [ -f "$drive" ]; then
  export GPSUPLOAD_WINE_DISPLAY="$DISPLAY"
  "$windows_build/wine-run" "$exe" --port COM1 > "$work/wine.log" 2>&1 &
  pids+=($!)
  "$windows_build/wine-run" "$drive" --show-windows 'Z:\tmp\map.img' >> "$work/wine.log" 2>&1
  window "Primary basemap upload" > /dev/null
  sleep 2
  # The whole display, cut down to the three windows on the bare desktop.
  import -window root "$work/windows.png"
  convert "$work/windows.png" -trim +repage "$docs/windows-all.png"
  echo "screenshots: $docs/windows-all.png"
else
  echo "screenshots: no Windows build in $windows_build (make windows): its picture is left as it is" >&2
fi
