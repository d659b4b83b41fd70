#!/usr/bin/env bash
# ./run demo [brenvik]: shows a program against simulated peers on this machine only.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-tessaly}" in
  brenvik) exec ./scripts/demo_brenvik.sh ;;
  *) echo "The Tessaly demo is not built yet." >&2; exit 1 ;;
esac
