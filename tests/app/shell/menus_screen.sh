#!/bin/sh
# menus_screen.sh TEST DIR: runs the menus' screen test on an Xvfb display, its screenshots in
# DIR (exit 77, skipped, when a tool is missing).
set -u
test=$1
dir=$2
for tool in xvfb-run xauth xdotool import; do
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
exec xvfb-run -a -s "-screen 0 1280x800x24" "$test"
