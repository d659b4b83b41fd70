#!/usr/bin/env bash
# Takes a picture of the certificate validity dialog after a check: scripts/screenshot_validity.sh [OUT.png]
# The check goes to a TLS listener that the picture program starts on 127.0.0.1 (a certificate valid
# for a year from now). The picture is grabbed offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-tessaly_validity.png}
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then ./run build; fi
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
cmake --build "$BUILD_DIR" --target tessaly_dialog_screenshot >/dev/null
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/tessaly_dialog_screenshot" validity "$out"
echo "$out"
