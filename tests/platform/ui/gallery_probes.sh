#!/bin/sh
# gallery_probes.sh GALLERY DIR [screen]: draws the gallery's scenes and checks their pixels;
# headless by default, or with "screen" on an Xvfb display photographed with import (exit 77,
# skipped, when xvfb-run or import is missing).
set -u
gallery=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" || exit 1
if [ "${3:-}" = screen ]; then
    for tool in xvfb-run import xauth; do
        command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: skipped"; exit 77; }
    done
    unset QT_QPA_PLATFORM
    # Qt's X11 platform loads libdbus, whose own allocations outlive the program; and the
    # keymap library hands strndup a bound longer than its NUL-terminated buffer, which the
    # sanitizer's strndup check reads as an overflow though strndup stops at the NUL.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:intercept_strndup=0"
    exec xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$gallery" --screen "$dir"
fi
"$gallery" --out "$dir" || exit 1
for scene in rotation scroll controls shortcuts; do
    "$gallery" --probe "$dir/$scene.png" "$scene" || exit 1
done
