#!/usr/bin/env bash
# The whole chain with X-Plane's side in the plugin: brenlow between the fake
# Touch Portal (brenlow-host, running a short script) and the fake X-Plane
# (brenlow-xplane-host) running the real brenlow.xpl. A press moves X-Plane's
# dataref through brenlow and the plugin, and the state comes back the same
# way; then Touch Portal closes brenlow.
#
# With --any-aircraft, the same chain carries X-Plane's own commands and
# datarefs by name: a command held (begun and ended in X-Plane) and run once,
# a dataref written and toggled, a slider that follows a dataref, values of
# mapping.json's "states" created and updated as states, and a page change
# that has them sent again.
#
#   xplane/check_chain.sh [--launcher wine] [--any-aircraft] BUILD_DIR
#
# BUILD_DIR holds brenlow, brenlow-host, xplane/<lin_x64|win_x64>/brenlow.xpl,
# tools/xplane_host/brenlow-xplane-host and package/version.json (with .exe
# in a Windows build, whose programs run through the launcher). Binds 12136,
# 5050 and 5051: the caller holds the fixed ports' lock (CTest's
# RESOURCE_LOCK). Exit status 0 when every expect held, brenlow exited 0 and
# the fake X-Plane found the plugin's manners good; nothing is left running.
set -euo pipefail
launcher=()
if [ "${1:-}" = "--launcher" ]; then
  launcher=("$2")
  shift 2
fi
any_aircraft=false
if [ "${1:-}" = "--any-aircraft" ]; then
  any_aircraft=true
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: $0 [--launcher PROGRAM] BUILD_DIR" >&2
  exit 2
fi
build="$(cd "$1" && pwd)"
exe="" folder=lin_x64
if [ -e "$build/brenlow.exe" ]; then
  exe=.exe folder=win_x64
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/brenlow-chain.XXXXXX")"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for_line FILE TEXT PID: until FILE has TEXT; fails when PID ends first
# or after 20 s (wine's first start of a program can take seconds).
wait_for_line() {
  local i
  for i in $(seq 400); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
show() {
  local file
  for file in xplane.out host.out brenlow.out brenlow.err; do
    echo "---- $file"
    tr -d '\r' <"$work/$file" || true
  done
}
fail() {
  echo "chain: $*" >&2
  show >&2
  exit 1
}

: >"$work/brenlow.out"
: >"$work/brenlow.err"
mkdir -p "$work/X-Plane/Resources/plugins/brenlow/$folder" "$work/plugin"
cp "$build/xplane/$folder/brenlow.xpl" "$work/X-Plane/Resources/plugins/brenlow/$folder/"
cp "$build/package/version.json" "$work/plugin/"
if ! $any_aircraft; then
  cat >"$work/script.txt" <<'SCRIPT'
expect running_status running within 20000
press beacon_lights_on
expect beacon_lights ON within 10000
press flap__0_66
expect flap Flap_20 within 10000
close
SCRIPT
  expected=("command once sim/lights/beacon_lights_on"
            "write sim/cockpit2/controls/flap_handle_request_ratio = 0.667")
else
  cat >"$work/X-Plane/Resources/plugins/brenlow/mapping.json" <<'MAPPING'
{"states": {
  "pump_2": {"read": "sim/cockpit2/engine/actuators/fuel_pump_on[1]", "text": {"0": "OFF", "1": "ON"}},
  "prop": {"read": "sim/cockpit2/engine/actuators/prop_ratio_all", "decimals": 2}
}}
MAPPING
  cat >"$work/script.txt" <<'SCRIPT'
expect running_status running within 20000
expect xp.pump_2 OFF within 10000
expect xp.prop 0.00 within 10000
hold xp.command sim/starters/engage_starter_1 500
press xp.command sim/fuel/fuel_pump_2_on
expect xp.pump_2 ON within 10000
toggle xp.dataref sim/cockpit2/engine/actuators/fuel_pump_on[1]
expect xp.pump_2 OFF within 10000
set xp.dataref sim/cockpit2/engine/actuators/prop_ratio_all 0.5
expect xp.prop 0.50 within 10000
show xp_dataref sim/cockpit2/engine/actuators/prop_ratio_all 0 2
expect slider xp_dataref sim/cockpit2/engine/actuators/prop_ratio_all 0 2 25 within 10000
set xp.dataref sim/cockpit2/engine/actuators/prop_ratio_all 1
expect slider xp_dataref sim/cockpit2/engine/actuators/prop_ratio_all 0 2 50 within 10000
slide xp_dataref sim/cockpit2/engine/actuators/prop_ratio_all 0 2 100
expect xp.prop 2.00 within 10000
page (main)/engine.tml
expect resent xp.pump_2 within 10000
expect resent running_status within 10000
close
SCRIPT
  expected=("begin sim/starters/engage_starter_1"
            "end sim/starters/engage_starter_1"
            "command once sim/fuel/fuel_pump_2_on"
            "write sim/cockpit2/engine/actuators/fuel_pump_on\\[1\\] = 0"
            "write sim/cockpit2/engine/actuators/prop_ratio_all = 0.5"
            "write sim/cockpit2/engine/actuators/prop_ratio_all = 2")
fi

"${launcher[@]}" "$build/tools/xplane_host/brenlow-xplane-host$exe" --root "$work/X-Plane" \
  >"$work/xplane.out" 2>&1 &
xplane=$!
pids+=("$xplane")
wait_for_line "$work/xplane.out" "brenlow: listening on 127.0.0.1:5050" "$xplane" ||
  fail "the plugin does not listen"

"${launcher[@]}" "$build/brenlow-host$exe" "$work/script.txt" >"$work/host.out" 2>&1 &
host=$!
pids+=("$host")
wait_for_line "$work/host.out" "waiting for the plugin" "$host" ||
  fail "the fake Touch Portal did not start"

(cd "$work/plugin" && exec "${launcher[@]}" "$build/brenlow$exe") \
  >"$work/brenlow.out" 2>"$work/brenlow.err" &
brenlow=$!
pids+=("$brenlow")

host_status=0
wait "$host" || host_status=$?
[ "$host_status" -eq 0 ] || fail "the fake Touch Portal's script failed ($host_status)"
# closePlugin: brenlow ends by itself.
for _ in $(seq 200); do
  kill -0 "$brenlow" 2>/dev/null || break
  sleep 0.05
done
brenlow_status=0
wait "$brenlow" || brenlow_status=$?
[ "$brenlow_status" -eq 0 ] || fail "brenlow exited $brenlow_status"

# Ctrl-C (wine passes SIGINT on as the Windows event; SIGTERM would end the
# fake X-Plane before its summary).
kill -INT "$xplane"
xplane_status=0
wait "$xplane" || xplane_status=$?
[ "$xplane_status" -eq 0 ] || fail "the fake X-Plane exited $xplane_status"
for line in "${expected[@]}" "host: manners ok"; do
  tr -d '\r' <"$work/xplane.out" | grep -q "^$line" ||
    fail "no \"$line\" from the fake X-Plane"
done
if $any_aircraft; then
  echo "chain: ok, any aircraft (brenlow$exe, $folder/brenlow.xpl)"
else
  echo "chain: ok (brenlow$exe, $folder/brenlow.xpl)"
fi
