#!/usr/bin/env bash
# Takes a picture of Brenvik's window: scripts/screenshot_brenvik.sh [OUT.png]
# The window runs offscreen against a temporary hive and a fake service manager (the window test
# that checks its size and its frame lines saves the picture).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-brenvik_main.png}
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then ./run build; fi
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
cmake --build "$BUILD_DIR" --target brenvik_window_tests >/dev/null
QT_QPA_PLATFORM=offscreen BRENVIK_SCREENSHOT="$out" \
  "$BUILD_DIR/bin/brenvik_window_tests" --gtest_filter='Window.Screenshot*' >/dev/null
echo "$out"
