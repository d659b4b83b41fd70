# Pieces of the Tessaly demo (sourced by demo_tessaly.sh).

# Inode of this process's network namespace.
netns_inode() { stat -L -c %i /proc/self/ns/net 2>/dev/null; }

# The guard: a namespace other than the one the demo started in (and pid 1's, when readable),
# holding only lo, the bridge tsyvbr0 and the demo's tsyv* links, every IPv4 address in 127.0.0.0/8 or
# 198.18.0.0/15.
guard_namespace() {
  local here init name address
  here=$(netns_inode)
  if [ -z "$here" ] || [ -z "${TESSALY_NETNS_ORIGIN:-}" ] || [ "$here" = "$TESSALY_NETNS_ORIGIN" ]; then
    echo "demo: refusing: not in a network namespace of the demo's own" >&2
    return 1
  fi
  init=$(stat -L -c %i /proc/1/ns/net 2>/dev/null || true)
  if [ -n "$init" ] && [ "$init" = "$here" ]; then
    echo "demo: refusing: in the machine's network namespace" >&2
    return 1
  fi
  while read -r name; do
    case "$name" in
      lo | tsyv*) ;;
      *) echo "demo: refusing: foreign link $name in the namespace" >&2; return 1 ;;
    esac
  done < <(ip -o link show | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }')
  while read -r address; do
    case "$address" in
      127.* | 198.18.* | 198.19.*) ;;
      *) echo "demo: refusing: foreign address $address in the namespace" >&2; return 1 ;;
    esac
  done < <(ip -o -4 addr show | awk '{ sub(/\/.*/, "", $4); print $4 }')
  return 0
}

# The maker's MAC prefix and the first excluded prefix, from the header that defines them.
maker_prefix() { sed -n 's/.*kMakerMacPrefix = "\([0-9A-F:]*\)".*/\1/p' "$ROOT/duror/common/vendorprefixes.h"; }
excluded_prefix() {
  sed -n '/kExcludedVendorPrefixes/,/};/p' "$ROOT/duror/common/vendorprefixes.h" |
    grep -o '"[0-9A-F:]*"' | head -n 1 | tr -d '"'
}

# start_host K NAME ADDRESS ANNOUNCED MAC TERMINAL-NAME VERSION PROTOCOLS DELAY TLS [WEB]
# A namespace held by a sleeping process, a veth pair into it (far end tsyveth0, near end on the
# bridge) and the simulator inside, answering discovery (and, with TLS=yes, SICCT over TLS 1.0;
# with WEB=valid or expired, a bare TLS listener on 443 with such a certificate).
start_host() {
  local k=$1 name=$2 address=$3 announced=$4 mac=$5 tname=$6 version=$7 protocols=$8 delay=$9 tls=${10}
  local web=${11:--}
  local ours holder file log
  ours=$(readlink /proc/self/ns/net)
  unshare --net sleep infinity &
  holder=$!
  HOLDERS+=("$holder")
  for _ in $(seq 200); do
    [ "$(readlink "/proc/$holder/ns/net" 2>/dev/null)" != "$ours" ] && break
    sleep 0.01
  done
  if [ "$(readlink "/proc/$holder/ns/net" 2>/dev/null)" = "$ours" ]; then
    echo "demo: host $name has no namespace of its own" >&2
    exit 1
  fi
  ip link add "tsyvt$k" type veth peer name tsyveth0 netns "$holder"
  ip link set "tsyvt$k" master tsyvbr0
  ip link set "tsyvt$k" up
  nsenter -t "$holder" -n ip link set lo up
  nsenter -t "$holder" -n ip addr add "$address/15" brd + dev tsyveth0
  nsenter -t "$holder" -n ip link set tsyveth0 up
  file=$WORK/$name.sim
  log=$WORK/$name.log
  {
    echo "udp 0.0.0.0"
    echo "terminal ip=$announced port=4742 mac=$mac name=$tname version=$version protocols=$protocols delay=$delay"
    if [ "$tls" = yes ]; then
      echo "tcp $address 4742 tls1.0"
      # The administration commands: the downloads log in as admin with the demo's password; a
      # diagnosis opens its session without credentials.
      echo "admin user=admin password=$DEMO_ADMIN_PASSWORD anonymous=yes"
    fi
    case "$web" in
      valid) echo "tcp $address 443 flexible" ;;  # valid from now for a year
      expired) echo "tcp $address 443 flexible"; echo "cert notbefore=20200101000000Z notafter=20210101000000Z" ;;
    esac
  } >"$file"
  nsenter -t "$holder" -n "$BIN/sicct-sim" "$file" >"$log" 2>&1 &
  SIMS+=("$!")
  for _ in $(seq 500); do
    grep -q '^udp ' "$log" 2>/dev/null && break
    kill -0 "${SIMS[-1]}" 2>/dev/null || break
    sleep 0.01
  done
  if ! grep -q '^udp ' "$log"; then
    echo "demo: simulator of $name did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
}

write_duror_xml() {
  cat >"$1" <<'XML'
<?xml version="1.0" ?>
<root>
  <Terminals>
    <Terminal>
      <Name>Empfang</Name>
      <LogicalName>198.18.0.11:4742:16</LogicalName>
      <Port>5</Port>
      <ConnectionType>LAN</ConnectionType>
    </Terminal>
    <Terminal>
      <LogicalName>198.18.0.99:4742:16</LogicalName>
      <Port>9</Port>
    </Terminal>
  </Terminals>
</root>
XML
}
