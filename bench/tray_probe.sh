#!/bin/bash
# Whole-process figures of the tray application under Wine (not a test: it prints what it measured).
#   bench/tray_probe.sh idle [SECONDS]   the demo fleet left alone with the panel hidden (default 600 s):
#                                        CPU time, private bytes after the working-set trim, and the
#                                        Wine process's context switches per minute (its wake-ups),
#                                        the Linux side's private and resident memory and the libraries
#                                        the process has mapped (Windows DLLs and Unix shared objects)
#   bench/tray_probe.sh cycles [N]       N open/close cycles of the panel from the tray icon (default
#                                        200): GDI objects (counted in the process's GDI handle table,
#                                        since Wine's GetGuiResources answers 0) before and after
#   BEXO_PROBE_BAR=off                   the same with the taskbar bar switched off (taskbar_widget false)
#   BEXO_PROBE_CHECK=off                 the same without the automatic update check (auto_check_updates
#                                        false), which otherwise runs 30 s after the start and loads the
#                                        HTTPS and crypto libraries
# Runs in a prefix of its own (build/win64/probe-prefix) so that it can run beside the desktop tests;
# SHOTS_WIN64 and SHOTS_PREFIX name another build and prefix (two builds measured side by side).
set -u
cd "$(dirname "$0")/.."
export SHOTS_PREFIX=${SHOTS_PREFIX:-$PWD/build/win64/probe-prefix}
# shellcheck source=tools/shots/lib.sh
. tools/shots/lib.sh
trap shots_stop_desktop EXIT
trap 'exit 1' INT TERM
mode=${1:-idle}
shots_start_desktop 96 light >/dev/null || exit 1
shots_reset_profile
settings=()
[ "${BEXO_PROBE_BAR:-on}" = off ] && settings+=('"taskbar_widget": false')
[ "${BEXO_PROBE_CHECK:-on}" = off ] && settings+=('"auto_check_updates": false')
[ ${#settings[@]} -gt 0 ] && shots_write_config "{$(IFS=,; echo "${settings[*]}")}"
shots_start_app demo || exit 1
read -r wpid gdi user priv cpu < <(shots_probe process BexoTrayOwner)
# The Linux process that runs Bexo.exe in this prefix (the desktop tests or screenshots may run another).
lpid=""
for p in $(pgrep -f 'Bexo.exe --demo'); do
    tr '\0' '\n' </proc/"$p"/environ 2>/dev/null | grep -qx "WINEPREFIX=$SHOTS_PREFIX" && { lpid=$p; break; }
done
[ -n "$lpid" ] || { echo "no Bexo.exe process found in $SHOTS_PREFIX" >&2; exit 1; }
# Wine answers GetGuiResources with 0 and reports no private bytes: the Linux side's private memory of
# the process (what it alone holds: heap, DIB sections, its own copies of pages) stands in.
linux_private_kb() { awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s }' /proc/"$lpid"/smaps_rollup; }
linux_rss_kb() { awk '/^Rss:/ { print $2 }' /proc/"$lpid"/smaps_rollup; }
# The files the process has mapped as code: Windows DLLs (and .exe, .drv) and Unix shared objects.
mapped() {
    awk '$6 ~ /\// { print $6 }' /proc/"$lpid"/maps | sort -u | awk -F/ '
        { n = $NF }
        n ~ /\.so(\.[0-9]+)*$/ { unix[n] = 1; next }
        tolower(n) ~ /\.(dll|drv|exe|sys)$/ { win[tolower(n)] = 1 }
        END {
            for (k in win) { nw++; lw = lw " " k }
            for (k in unix) { nu++; lu = lu " " k }
            printf "mapped: %d Windows modules:%s\nmapped: %d Unix shared objects:%s\n", nw, lw, nu, lu }'
}
# CPU time of all its threads in milliseconds, from the Linux side (Wine's process times of another
# process are coarse).
linux_cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{ print int(($14 + $15) * 1000 / hz) }' /proc/"$lpid"/stat; }
switches() {
    local n=0 f
    for f in /proc/"$lpid"/task/*/status; do
        n=$((n + $(awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ { s += $2 } END { print s }' "$f")))
    done
    echo $n
}
case "$mode" in
idle)
    secs=${2:-600}
    # The trim runs 5 s after the start; let the start-up burst of passes end too.
    sleep 30
    read -r wpid gdi user priv cpu < <(shots_probe process BexoTrayOwner)
    k0=$(linux_private_kb)
    cpu=$(linux_cpu_ms)
    s0=$(switches)
    t0=$(date +%s.%N)
    sleep "$secs"
    read -r wpid gdi1 user1 priv1 cpu1 < <(shots_probe process BexoTrayOwner)
    k1=$(linux_private_kb)
    r1=$(linux_rss_kb)
    cpu1=$(linux_cpu_ms)
    s1=$(switches)
    t1=$(date +%s.%N)
    maps=$(mapped)
    awk -v c0="$cpu" -v c1="$cpu1" -v t0="$t0" -v t1="$t1" -v p0="$priv" -v p1="$priv1" -v s0="$s0" -v s1="$s1" \
        -v g="$gdi1" -v u="$user1" -v k0="$k0" -v k1="$k1" -v r1="$r1" 'BEGIN {
        w = t1 - t0
        printf "idle %.0f s: CPU %d ms (%.4f %% of one core), private %.2f MB at start, %.2f MB at end, ",
               w, c1 - c0, (c1 - c0) / (w * 10), p0 / 1048576, p1 / 1048576
        printf "%.1f context switches per minute, GDI %d, USER %d, ", (s1 - s0) * 60 / w, g, u
        printf "Linux private %d KB -> %d KB, resident %d KB\n", k0, k1, r1 }'
    echo "$maps"
    ;;
cycles)
    n=${2:-200}
    shots_click_tray 1 && shots_wait_flyout visible && shots_click_tray 1 && shots_wait_flyout hidden || exit 1
    read -r wpid gdi0 user0 priv0 cpu0 < <(shots_probe process BexoTrayOwner)
    table0=$(shots_probe gdi BexoTrayOwner)
    k0=$(linux_private_kb)
    for ((i = 0; i < n; i++)); do
        # The re-open debounce ignores a click just after a hide.
        sleep 0.45
        shots_click_tray 1
        shots_wait_flyout visible >/dev/null || { echo "cycle $i: panel did not open"; exit 1; }
        shots_click_tray 1
        shots_wait_flyout hidden >/dev/null || { echo "cycle $i: panel did not hide"; exit 1; }
    done
    read -r wpid gdi1 user1 priv1 cpu1 < <(shots_probe process BexoTrayOwner)
    table1=$(shots_probe gdi BexoTrayOwner)
    k1=$(linux_private_kb)
    echo "after $n open/close cycles: GDI (handle table) $table0 -> $table1, GetGuiResources GDI $gdi0 -> $gdi1," \
        "USER $user0 -> $user1, Linux private $k0 KB -> $k1 KB"
    ;;
*)
    echo "usage: $0 idle [SECONDS] | cycles [N]" >&2
    exit 2
    ;;
esac
