#!/usr/bin/env bash
# Takes pictures of both login dialogs: scripts/screenshot_login.sh [OUT-PREFIX]
# writes OUT-PREFIX-login.png (user name and password) and OUT-PREFIX-simple-login.png.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-tessaly}
case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then ./run build; fi
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$PWD/$BUILD_DIR" ;; esac
cmake --build "$BUILD_DIR" --target tessaly_dialog_screenshot >/dev/null
for dialog in login simple-login; do
  QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/tessaly_dialog_screenshot" "$dialog" "$prefix-$dialog.png"
  echo "$prefix-$dialog.png"
done
