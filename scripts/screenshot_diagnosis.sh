#!/usr/bin/env bash
# Takes a picture of the diagnosis dialog after a run: scripts/screenshot_diagnosis.sh [OUT.png]
# The run goes to a simulated terminal that the picture program starts on 127.0.0.1; settings and
# certificate pins stay in temporary folders and memory. The picture is grabbed offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-tessaly_diagnosis.png}
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then ./run build; fi
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
cmake --build "$BUILD_DIR" --target tessaly_dialog_screenshot >/dev/null
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/tessaly_dialog_screenshot" diagnosis "$out"
echo "$out"
