# Sourced by the end-to-end tests that drive the program in the tray: skips
# (77) without the headless session of scripts/test, and finds the program's
# windows.
command -v xdotool >/dev/null && command -v xwininfo >/dev/null || exit 77
[ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 || exit 77
xwininfo -root -tree | grep -q '"trayer"' || { echo "no tray host on $DISPLAY"; exit 77; }

# How many of the program's windows are on screen now (a closed menu stays
# in the window tree, unmapped).
visible_windows() { xdotool search --onlyvisible --class '^veskaro$' 2>/dev/null | wc -l; }

# Absolute geometry "x y w h" of the program's windows of class veskaro.
windows() { xwininfo -root -tree | grep '("veskaro" "Veskaro")' | sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\3 \4 \1 \2/'; }
