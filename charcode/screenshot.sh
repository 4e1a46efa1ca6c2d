#!/usr/bin/env bash
# Takes a picture of the Glyphwright window on a virtual X server (no window manager, so the
# picture holds the window's client area without a title bar).
# Usage: charcode/screenshot.sh [Glyphwright program] [picture file]
set -euo pipefail
program=$(realpath "${1:-build/default/charcode/Glyphwright}")
picture=$(realpath -m "${2:-docs/images/glyphwright.png}")

xvfb-run --auto-servernum --server-args="-screen 0 800x600x24" bash -c '
    set -euo pipefail
    "$1" & pid=$!
    trap "kill $pid" EXIT
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "^The Glyphwright")
    sleep 1  # lets the window finish painting
    import -window "$window" "$2"
' capture "$program" "$picture"
echo "screenshot: $picture"
