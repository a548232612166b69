#!/bin/sh
# screen.sh TEST DIR [tray] [SIZE]: runs a screen test of the shell's windows on an Xvfb display
# (SIZE, as 1600x1000; 1280x800 unless given), its screenshots in DIR; with "tray", a system
# tray (trayer, at the bottom right) is started first. Exit 77, skipped, when a tool is missing.
set -u
test=$1
dir=$2
tray=${3:-}
size=${4:-1280x800}
tools="xvfb-run xauth xdotool import"
[ -n "$tray" ] && tools="$tools trayer python3"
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
export KV_SCREEN_SIZE="$size"
if [ -z "$tray" ]; then
    exec xvfb-run -a -s "-screen 0 ${size}x24" "$test"
fi
# Whether the display's tray selection has an owner (exit 0), through libX11.
owned='
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = x.XOpenDisplay(None)
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0)) else 1)'
# A light, opaque tray, so that the status item's dark template picture shows on it.
exec xvfb-run -a -s "-screen 0 ${size}x24" sh -c '
    trayer --edge bottom --align right --widthtype request --height 32 --transparent true --alpha 0 \
        --tint 0xe4e4e4 >"$2/trayer.log" 2>&1 &
    tray=$!
    # Until it owns the tray (within 30 s): its window alone comes before that.
    i=0
    until python3 -c "$3" 2>/dev/null || [ $i -ge 300 ]; do sleep 0.1; i=$((i+1)); done
    "$1"
    status=$?
    kill $tray 2>/dev/null
    wait $tray 2>/dev/null
    exit $status' screen "$test" "$dir" "$owned"
