#!/bin/sh
# gallery_probes.sh GALLERY DIR [screen]: draws the gallery's scenes and checks their pixels;
# headless by default (once on one screen and once on the three screens of screens.json), or
# with "screen" on an Xvfb display photographed with import, where the status item also goes
# into trayer's tray, started after it, and is left-clicked with xdotool (exit 77, skipped,
# when a tool is missing).
set -u
gallery=$1
dir=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$dir" && mkdir -p "$dir" || exit 1
if [ "${3:-}" = screen ]; then
    for tool in xvfb-run import xauth trayer xdotool; do
        command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: skipped"; exit 77; }
    done
    unset QT_QPA_PLATFORM
    # Qt's X11 platform loads libdbus, whose own allocations outlive the program; and the
    # keymap library hands strndup a bound longer than its NUL-terminated buffer, which the
    # sanitizer's strndup check reads as an overflow though strndup stops at the NUL.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:intercept_strndup=0"
    # No session bus: Qt's tray icon goes to the X tray (trayer) rather than over D-Bus.
    export DBUS_SESSION_BUS_ADDRESS=disabled:
    exec xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb sh -c '
        "$0" --screen "$1" || exit 1
        # The status item first, the tray a moment later: the item must go into it then.
        "$0" --tray "$1" &
        item=$!
        sleep 1
        trayer --edge bottom --align right --widthtype request --height 28 --heighttype pixel \
            --transparent false --tint 0x303030 --expand true --SetDockType true >/dev/null 2>&1 &
        tray=$!
        wait $item
        rc=$?
        kill $tray 2>/dev/null
        exit $rc' "$gallery" "$dir"
fi
"$gallery" --out "$dir" || exit 1
for scene in rotation scroll controls shortcuts outline tabs slider animation drop menubar screens modal clear colors overlaid; do
    "$gallery" --probe "$dir/$scene.png" "$scene" || exit 1
done
# Three screens, one at twice the density: the screens scene's window goes to the last one.
mkdir -p "$dir/three-screens" || exit 1
QT_QPA_PLATFORM="offscreen:configfile=$here/screens.json" "$gallery" --out "$dir/three-screens" || exit 1
