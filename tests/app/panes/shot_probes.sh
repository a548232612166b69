#!/bin/sh
# shot_probes.sh SHOT DIR [screen]: the detail-settings list's pictures with their probes;
# headless by default, or with "screen" on an Xvfb display photographed with import (exit 77,
# skipped, when a tool is missing). The display is high enough for the list with its
# sections open.
set -u
shot=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" || exit 1
if [ "${3:-}" = screen ]; then
    for tool in xvfb-run import xauth; do
        command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: skipped"; exit 77; }
    done
    unset QT_QPA_PLATFORM
    # As for the gallery on a display: libdbus's allocations outlive the program, and the
    # keymap library's strndup bound is longer than its NUL-terminated buffer.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:intercept_strndup=0"
    export DBUS_SESSION_BUS_ADDRESS=disabled:
    exec xvfb-run -a -s "-screen 0 1280x1600x24" env QT_QPA_PLATFORM=xcb "$shot" --screen "$dir"
fi
exec "$shot" --out "$dir"
