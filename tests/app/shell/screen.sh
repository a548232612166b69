#!/bin/sh
# screen.sh TEST DIR [tray]: runs a screen test of the shell's windows on an Xvfb display, its
# screenshots in DIR; with "tray", a system tray (trayer, at the bottom right) is started first.
# Exit 77, skipped, when a tool is missing.
set -u
test=$1
dir=$2
tray=${3:-}
tools="xvfb-run xauth xdotool import"
[ -n "$tray" ] && tools="$tools trayer"
for tool in $tools; do
    command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: skipped"; exit 77; }
done
rm -rf "$dir" && mkdir -p "$dir" || exit 1
unset QT_QPA_PLATFORM
# Qt's X11 platform loads libdbus, whose own allocations outlive the program; and the keymap
# library hands strndup a bound longer than its NUL-terminated buffer, which the sanitizer's
# strndup check reads as an overflow though strndup stops at the NUL.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:intercept_strndup=0"
export DBUS_SESSION_BUS_ADDRESS=disabled:
export KV_SCREENSHOTS="$dir"
if [ -z "$tray" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$test"
fi
# A light, opaque tray, so that the status item's dark template picture shows on it.
exec xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
    trayer --edge bottom --align right --widthtype request --height 32 --transparent true --alpha 0 \
        --tint 0xe4e4e4 >"$2/trayer.log" 2>&1 &
    tray=$!
    # Its window up (within 10 s), and a moment more for it to own the tray.
    i=0
    until xdotool search --class trayer >/dev/null 2>&1 || [ $i -ge 100 ]; do sleep 0.1; i=$((i+1)); done
    sleep 0.5
    "$1"
    status=$?
    kill $tray 2>/dev/null
    wait $tray 2>/dev/null
    exit $status' screen "$test" "$dir"
