#!/usr/bin/env bash
# Tessaly against simulated SICCT terminals, inside a network namespace of its own.
#
# The main window broadcasts a service discovery on every Ethernet adapter as soon as it opens, so
# Tessaly never runs in this machine's namespace: the script re-runs itself under unshare (a user
# and network namespace, or a network namespace alone as root), checks that it stands in the new
# namespace, builds a bridge tsyvbr0 (198.18.0.1/15) with five terminal hosts behind it, each in a
# namespace of its own running build/bin/sicct-sim, and starts Tessaly with temporary settings,
# data and run-time folders. With a local X display the window opens there; otherwise Tessaly runs
# under Xvfb and a screenshot of the filled list is saved under the build folder, together with a
# picture of the diagnosis dialog after a run against KT-Alpha, and of the firmware and certificate
# list download dialogs after their runs against KT-Alpha.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${BUILD_DIR:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
BIN=$BUILD_DIR/bin

. "$ROOT/scripts/demo_tessaly_lib.sh"

# The password of the simulated terminals' administrator (the login of the two downloads).
DEMO_ADMIN_PASSWORD=1234

if [ "${1:-}" != "--inside" ]; then
  if [ ! -x "$BIN/tessaly" ] || [ ! -x "$BIN/sicct-sim" ] || [ ! -x "$BIN/tessaly_dialog_screenshot" ]; then
    ./run build
  fi
  origin=$(netns_inode)
  [ -n "$origin" ] || { echo "demo: cannot read this process's network namespace" >&2; exit 1; }
  export TESSALY_NETNS_ORIGIN=$origin
  if [ "$(id -u)" -eq 0 ]; then unshare_args=(--net); else unshare_args=(--map-root-user --net); fi
  if ! unshare "${unshare_args[@]}" true 2>/dev/null; then
    echo "demo: network namespaces cannot be made here (unshare ${unshare_args[*]} failed)." >&2
    echo "demo: Tessaly is never started in this machine's own network namespace; nothing was run." >&2
    exit 1
  fi
  exec unshare "${unshare_args[@]}" -- "$0" --inside
fi

# ---- inside the namespace
guard_namespace || exit 1
ip link set lo up

WORK=$(mktemp -d /tmp/tessaly-demo.XXXXXX)
HOLDERS=()
SIMS=()
cleanup() {
  local pid
  for pid in "${SIMS[@]}" "${HOLDERS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${SIMS[@]}" "${HOLDERS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

ip link add tsyvbr0 type bridge
ip addr add 198.18.0.1/15 brd + dev tsyvbr0
ip link set tsyvbr0 up

M=$(maker_prefix)
X=$(excluded_prefix)
P=0E:11:22
# web: the certificate of the bare TLS listener on port 443 (valid, expired, or none: -)
#        host address      announced    MAC             name        version protocols delay tls web
HOSTS=(
  "T1 198.18.0.11 198.18.0.11 $M:00:00:01 KT-Alpha   1.20 10    0   yes valid"
  "T2 198.18.0.12 198.18.0.12 $P:00:00:02 Proxy-Beta 1.3  30,10 200 no  expired"
  "T3 198.18.0.13 198.18.0.13 $X:00:00:03 KT-Gamma   1.20 10    100 no  -"
  "T4 198.18.0.14 198.18.0.14 $M:00:00:01 KT-Delta   1.20 10    600 yes -"
  "T5 198.18.0.15 198.18.0.11 $M:00:00:05 KT-Echo    1.20 10    400 yes -"
)
k=0
for line in "${HOSTS[@]}"; do
  read -r name address announced mac tname version protocols delay tls web <<<"$line"
  k=$((k + 1))
  start_host "$k" "$name" "$address" "$announced" "$mac" "$tname" "$version" "$protocols" "$delay" "$tls" "$web"
done

# Tessaly's world: temporary settings, data and run-time folders, no way out of the namespace.
export VEROLT_COMMON_APPDATA=$WORK/appdata
export XDG_CONFIG_HOME=$WORK/config
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -p "$VEROLT_COMMON_APPDATA/Verolt/CtApi" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" "$WORK/bin"
chmod 700 "$XDG_RUNTIME_DIR"
write_duror_xml "$VEROLT_COMMON_APPDATA/Verolt/CtApi/duror.xml"
# A firmware file of 2.5 packets and a certificate list of 252 bytes, preset in both download dialogs.
head -c 2560 /dev/zero >"$WORK/firmware.bin"
head -c 252 /dev/zero >"$WORK/certificates.bin"
mkdir -p "$XDG_CONFIG_HOME/verolt"
cat >"$XDG_CONFIG_HOME/verolt/registry.reg" <<HIVE
[SOFTWARE\Verolt\Lumark]
"LastFirmwareFileLocation"="$WORK/firmware.bin"
"LastCertFileLocation"="$WORK/certificates.bin"
HIVE
chmod 600 "$XDG_CONFIG_HOME/verolt/registry.reg"
# "&Web-Interface" must not reach a browser outside the namespace: the stub only prints the URL.
printf '#!/bin/sh\necho "xdg-open (demo stub): $*"\n' >"$WORK/bin/xdg-open"
chmod +x "$WORK/bin/xdg-open"
export PATH="$WORK/bin:$PATH"
for v in $(compgen -e); do case "$v" in DBUS_*) unset "$v" ;; esac; done
unset BROWSER

guard_namespace || exit 1

print_expected_rows() {
  echo "Tessaly should list these terminals:"
  printf '  %-5s %-12s %-13s %-18s %-10s %s\n' Port "Terminal Name" IP-Adresse MAC-Adresse Typ SICCT-Version
  printf '  %-5s %-12s %-13s %-18s %-10s %s\n' 5 KT-Alpha 198.18.0.11 "$M:00:00:01" LAN 1.20
  printf '  %-5s %-12s %-13s %-18s %-10s %s\n' "" Proxy-Beta 198.18.0.12 "$P:00:00:02" LAN-Proxy 1.3
  printf '  %-5s %-12s %-13s %-18s %-10s %s\n' "" KT-Echo 198.18.0.11 "$M:00:00:05" LAN 1.20
  echo "  (no demo USB terminal: rows of USB terminals attached to this machine, if any, follow)"
  echo "\"&Diagnose\" on KT-Alpha runs a whole diagnosis; on Proxy-Beta (no SICCT server) it ends with"
  echo "the connection error."
  echo "\"&Firmware Download\" and \"&Zertifikate Download\" send $WORK/firmware.bin and"
  echo "$WORK/certificates.bin to KT-Alpha after the login (password: $DEMO_ADMIN_PASSWORD);"
  echo "on Proxy-Beta both end with the connection error."
  echo "\"Zertifikat-Gültigkeit\" (web port 443) should say:"
  echo "  KT-Alpha, KT-Echo (KT-Alpha's address): Das Zertifikat ist gültig."
  echo "  Proxy-Beta:                            Das Zertifikat ist abgelaufen."
}

display_number=""
if [[ "${DISPLAY:-}" =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]]; then display_number=${BASH_REMATCH[2]}; fi
if [ -n "$display_number" ] && [ -S "/tmp/.X11-unix/X$display_number" ]; then
  # The socket file, not the abstract socket: abstract sockets belong to the machine's namespace.
  export DISPLAY="unix:$display_number"
  print_expected_rows
  echo "Close the Tessaly window to end the demo."
  QT_QPA_PLATFORM=xcb "$BIN/tessaly"
else
  shot="$BUILD_DIR/tessaly-demo.png"
  rm -f "$shot"
  xvfb-run -a -s "-screen 0 1280x1024x24" "$ROOT/scripts/demo_tessaly_shot.sh" "$BIN/tessaly" "$shot" "$WORK"
  print_expected_rows
  if [ -s "$shot" ]; then echo "Screenshot: $shot"; else echo "demo: no screenshot was taken" >&2; exit 1; fi
  diagnose="$BUILD_DIR/tessaly-demo-diagnose.png"
  rm -f "$diagnose"
  QT_QPA_PLATFORM=offscreen "$BIN/tessaly_dialog_screenshot" diagnosis-demo "$diagnose"
  if [ -s "$diagnose" ]; then echo "Screenshot: $diagnose"; else echo "demo: no diagnosis picture was taken" >&2; exit 1; fi
  validity="$BUILD_DIR/tessaly-demo-validity.png"
  rm -f "$validity"
  echo "\"Zertifikat-Gültigkeit\" shows:"
  QT_QPA_PLATFORM=offscreen "$BIN/tessaly_validity_demo" "$validity" 198.18.0.11 443 KT-Alpha 2>/dev/null
  QT_QPA_PLATFORM=offscreen "$BIN/tessaly_validity_demo" "$WORK/beta-validity.png" 198.18.0.12 443 Proxy-Beta \
    2>/dev/null
  if [ -s "$validity" ]; then echo "Screenshot: $validity"; else echo "demo: no validity picture was taken" >&2; exit 1; fi
  for dialog in firmware certlist; do
    picture="$BUILD_DIR/tessaly-demo-$dialog.png"
    rm -f "$picture"
    QT_QPA_PLATFORM=offscreen "$BIN/tessaly_dialog_screenshot" "$dialog-demo" "$picture"
    if [ -s "$picture" ]; then echo "Screenshot: $picture"; else echo "demo: no $dialog picture was taken" >&2; exit 1; fi
  done
fi
