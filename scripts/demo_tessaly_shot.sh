#!/usr/bin/env bash
# Under xvfb-run: starts Tessaly, waits until its LAN discovery has ended ("(GetDevices) leaving" on
# standard error) and one second more, at most 15 s in all, saves the screen and stops Tessaly.
# demo_tessaly_shot.sh TESSALY OUT.png WORKDIR
set -uo pipefail
tessaly=$1 shot=$2 work=$3
log=$work/tessaly.stderr
QT_QPA_PLATFORM=xcb "$tessaly" 2>"$log" &
pid=$!
for _ in $(seq 150); do
  grep -q '(GetDevices) leaving' "$log" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1
import -window root "$shot"
kill -TERM "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
