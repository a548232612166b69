#!/bin/sh
# picture_sheets.sh GALLERY DIR [screen]: writes the contact sheets of the application's pictures
# (the gallery fails when a listed name draws nothing) and checks that every sheet is there, at
# both ratios and on both grounds; headless by default, or with "screen" under xvfb-run on the X
# platform (exit 77, skipped, when xvfb-run is missing).
set -u
gallery=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" || exit 1
if [ "${3:-}" = screen ]; then
    for tool in xvfb-run xauth; do
        command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: skipped"; exit 77; }
    done
    unset QT_QPA_PLATFORM
    # As in gallery_probes.sh: libdbus's lasting allocations, and the keymap library's strndup.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:intercept_strndup=0"
    xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$gallery" --pictures "$dir" || exit 1
else
    "$gallery" --pictures "$dir" || exit 1
fi
for ground in dark white; do
    for ratio in 1 2; do
        [ -s "$dir/pictures-$ground-${ratio}x-01.png" ] || { echo "no $ground ${ratio}x sheet"; exit 1; }
    done
    n1=$(ls "$dir" | grep -c "^pictures-$ground-1x-")
    n2=$(ls "$dir" | grep -c "^pictures-$ground-2x-")
    [ "$n1" = "$n2" ] || { echo "$ground: $n1 pages at 1x, $n2 at 2x"; exit 1; }
done
