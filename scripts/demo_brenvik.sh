#!/usr/bin/env bash
# Brenvik against stand-ins on this machine only: a private bus with the service-manager stand-in,
# a proxy stand-in publishing the status block, and a temporary registry hive. Under the user's
# display when there is one, else under Xvfb with a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BIN=$BUILD_DIR/bin
for prog in systemd-standin proxy-standin brenvik-demo; do
  [ -x "$BIN/$prog" ] || { echo "missing $BIN/$prog: run ./run build first" >&2; exit 1; }
done

tmp=$(mktemp -d /tmp/brenvik-demo-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

"$BIN/systemd-standin" --address-file "$tmp/bus" --state active --steps 2 &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/bus" ] && break; sleep 0.05; done
[ -s "$tmp/bus" ] || { echo "the service-manager stand-in did not start" >&2; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS
DBUS_SYSTEM_BUS_ADDRESS=$(cat "$tmp/bus")

block="/ZoqLAN2USB-demo-$$"
"$BIN/proxy-standin" --name "$block" --iface lo --ip 198.18.0.10 --mac 02:00:5E:0A:FF:10 &
pids+=($!)

cat > "$tmp/registry.reg" <<'HIVE'
[SOFTWARE\Verolt\Quessel]
"loglevel"=dword:00000003
"bind-interface"="lo"
"sicct-announce-address"="konnektor-1"
"sicct-announce-interval"=dword:0000003c
"https-port"=dword:000001bb
HIVE

if [ -n "${DISPLAY:-}" ]; then
  "$BIN/brenvik-demo" --hive "$tmp/registry.reg" --block "$block"
else
  shot="$BUILD_DIR/brenvik-demo.png"
  xvfb-run -a -s "-screen 0 1024x768x24" "$BIN/brenvik-demo" --hive "$tmp/registry.reg" --block "$block" \
    --screenshot "$shot"
  echo "Screenshot: $shot"
fi
