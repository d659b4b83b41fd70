#!/usr/bin/env bash
# ./run demo [brenvik]: shows a program against simulated peers on this machine only.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-tessaly}" in
  brenvik) exec ./scripts/demo_brenvik.sh ;;
  *) exec ./scripts/demo_tessaly.sh ;;
esac
