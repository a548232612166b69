#!/bin/sh
# shot_run.sh SHOT DIR out|screen|lowscreen [fixtures]: a shot program's pictures, each probed;
# headless, run as the README writes it (nothing set but its output folder), or on an Xvfb
# display photographed with import (exit 77, skipped, when a tool is missing). With "fixtures" a
# second pass takes them again with the program's fixture pictures, into DIR/fixtures. The
# display is high enough for the detail-settings list with its sections open; "lowscreen" is a
# common laptop's 1000 pixels, lower than that list.
set -u
shot=$1
dir=$2
mode=$3
size=1280x1600
if [ "$mode" = lowscreen ]; then
    mode=screen
    size=1280x1000
fi
passes='"$0" --$2 "$1" || exit 1'
[ "${4:-}" = fixtures ] && passes="$passes"'
"$0" --$2 "$1/fixtures" --fixtures'
rm -rf "$dir" && mkdir -p "$dir" || exit 1
# The session's settings and lock live in the run's own folder.
export HOME="$dir/home"
mkdir -p "$HOME" || exit 1
# The program finds its build tree and app tree itself.
[ "$mode" = out ] && unset KV_BUILD_DIR KVP_MAIN_BUNDLE
if [ "$mode" = screen ]; then
    for tool in xvfb-run import xauth; do
        command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: skipped"; exit 77; }
    done
    unset QT_QPA_PLATFORM
    # Qt's X11 platform loads libdbus, whose own allocations outlive the program; and the
    # keymap library hands strndup a bound longer than its NUL-terminated buffer.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:intercept_strndup=0"
    export DBUS_SESSION_BUS_ADDRESS=disabled:
    exec xvfb-run -a -s "-screen 0 ${size}x24" env QT_QPA_PLATFORM=xcb sh -c "$passes" "$shot" "$dir" "$mode"
fi
exec sh -c "$passes" "$shot" "$dir" "$mode"
