#!/usr/bin/env bash
# Takes a picture of Tessaly's main window: scripts/screenshot_tessaly.sh [OUT.png]
# The window starts a discovery when it opens, so it runs only inside a fresh network namespace
# (netns-run) that holds nothing but loopback; the picture is grabbed offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-tessaly_main.png}
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then ./run build; fi
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
cmake --build "$BUILD_DIR" --target tessaly_screenshot netns-run >/dev/null
"$BUILD_DIR/bin/netns-run" -- "$BUILD_DIR/bin/tessaly_screenshot" "$out"
echo "$out"
