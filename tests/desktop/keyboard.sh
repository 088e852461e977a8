#!/bin/bash
# The panel without the mouse, under Wine: the real program (demonstration fleet) in a Wine desktop with
# its taskbar, opened the way the notification area's keyboard selection opens it, then only keys
# (xdotool). What has the focus, and what each control says, is read the way a screen reader reads it:
# bexo-probe's MSAA client in another process. Every device's detail is opened and closed, every setting
# is reached with Tab and changed with Space or the arrows (config.json and the Run value show it), and a
# device is hidden and shown again.
set -u
# shellcheck source=common.sh
. "$(cd "$(dirname "$0")" && pwd)/common.sh"
desktop_case=keyboard

fail() {
    failures=$((failures + 1))
    shots_fail "$1"
    exit 1
}
config_is() {  # KEY PYTHON-VALUE
    python3 - "$(shots_config_path)" "$1" "$2" <<'PY'
import ast, json, sys
path, key, want = sys.argv[1], sys.argv[2], ast.literal_eval(sys.argv[3])
try:
    sys.exit(0 if json.load(open(path, encoding="utf-8")).get(key) == want else 1)
except (OSError, ValueError):
    sys.exit(1)
PY
}
expect_config() {  # LABEL KEY VALUE
    shots_wait_for 20 config_is "$2" "$3" || fail "$1: config.json has no $2 = $3"
    echo "ok: $1: $2 = $3"
}
run_value() { shots_wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Bexo 2>/dev/null | tr -d '\r'; }
has_run_value() { run_value | grep -q 'Bexo.exe'; }
no_run_value() { ! has_run_value; }
status_lists() { grep -q "\"$1\"" "$(shots_status_path)" 2>/dev/null; }
status_lacks() { [ -s "$(shots_status_path)" ] && ! status_lists "$1"; }

# The panel as an MSAA client sees it: "[*]ID ROLE STATE NAME|VALUE" per child, the focused one marked.
panel() { shots_probe msaa BexoFlyoutWnd | tail -n +2; }
focused_line() { panel | grep '^\*' | head -1; }
field() {  # LINE N: the Nth space-separated field (1: id, 2: role, 3: state)
    echo "$1" | sed 's/^\*//' | cut -d' ' -f"$2"
}
label() { echo "$1" | sed 's/^\*\{0,1\}[0-9]* [0-9]* 0x[0-9a-f]* //' | cut -d'|' -f1; }
value() { echo "$1" | cut -d'|' -f2-; }
focused_name() { label "$(focused_line)"; }
line_named() { panel | while IFS= read -r l; do [ "$(label "$l")" = "$1" ] && { echo "$l"; break; }; done; }
state_of() { field "$(line_named "$1")" 3; }
focused_is() { [ "$(focused_name)" = "$1" ]; }
panel_has() { [ -n "$(line_named "$1")" ]; }
panel_lacks() { [ -z "$(line_named "$1")" ]; }

# focus_on NAME [NTH]: Tab until the NTH control named NAME (default the first met) has the focus.
focus_on() {
    local want=$1 nth=${2:-1} met=0
    for _ in $(seq 60); do
        if [ "$(focused_name)" = "$want" ]; then
            met=$((met + 1))
            [ "$met" -ge "$nth" ] && return 0
        fi
        shots_key Tab
    done
    fail "Tab never reached \"$want\" (#$nth)"
}
press() {  # KEY: a key, then a moment for the panel to repaint
    shots_key "$1"
    sleep 0.3
}

shots_start_desktop 96 light || exit 1
shots_reset_profile
shots_wine reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Bexo /f >/dev/null 2>&1
shots_start_app demo || fail "the tray application did not start"
# The notification area's keyboard selection of the icon (Win+B, then Enter) arrives as a callback
# message: NIN_KEYSELECT (0x401) in the low word, as the shell sends it to an icon of version 4.
# Under Wine on a loaded machine a program now and then fails to start at all, bexo-probe too: a post
# that did not run, or a panel not open 15 s later, is tried again (and said), at most three times.
open_panel() {
    local try status
    for try in 1 2 3; do
        shots_probe post BexoTrayOwner 0x8001 0 0x401 >/dev/null
        status=$?
        if [ $status -ne 0 ]; then
            echo "note: try $try: bexo-probe post ended with status $status"
            continue
        fi
        if shots_wait_for 15 _shots_flyout_state visible; then
            shots_wait_flyout visible && return 0
        fi
        echo "note: try $try: the panel was not open 15 s after the key selection"
    done
    fail "the panel did not open"
}
open_panel
shots_wait_for 20 panel_has "Settings" || fail "the panel has no Settings button for readers"

# Every device's detail, one card after another.
mapfile -t devices < <(panel | while IFS= read -r l; do
    [ "$(field "$l" 2)" = 43 ] && value "$l" | grep -q '%' && label "$l"
done)
[ ${#devices[@]} -ge 5 ] || fail "the home view lists ${#devices[@]} devices for readers, not 5"
for name in "${devices[@]}"; do
    focus_on "$name"
    press Return
    shots_wait_for 20 panel_has "Back" || fail "$name: Enter did not open its detail"
    panel | grep -q "|*$name, " || panel | grep -q " $name, " || fail "$name: the detail does not name the device"
    press Escape
    shots_wait_for 20 focused_is "$name" || fail "$name: Escape did not come back to its card"
    echo "ok: $name: the detail opens with Enter and closes with Escape"
done
shots_capture keyboard-home-focus

# The settings, tab by tab.
focus_on "Settings"
press Return
shots_wait_for 20 panel_has "General" || fail "Enter on the gear did not open the settings"
state_is_not() { [ "$(state_of "$1")" != "$2" ]; }
switch() {  # NAME KEY VALUE-AFTER: Space on a switch flips it (its checked state) and stores it
    focus_on "$1"
    local before
    before=$(state_of "$1")
    press space
    shots_wait_for 20 state_is_not "$1" "$before" || fail "$1: Space did not flip the switch"
    if [ -n "$2" ]; then expect_config "$1" "$2" "$3"; fi
}
step() {  # NAME KEY LEFT|RIGHT VALUE-AFTER: an arrow steps a focused spinner
    focus_on "$1"
    press "$3"
    expect_config "$1" "$2" "$4"
}
select_next() {  # NAME NTH KEY VALUE-AFTER: Right moves a selector's selection
    focus_on "$1" "$2"
    press Right
    expect_config "$1 (selector)" "$3" "$4"
    press Left
}

if shots_probe rect BexoTaskbarWidgetWnd >/dev/null; then
    switch "Taskbar widget" taskbar_widget False
    switch "Taskbar widget" taskbar_widget True
else
    echo "not checked: taskbar widget (this Bexo.exe shows no taskbar widget)"
fi
switch "Compact mode" taskbar_compact True
select_next "Primary" 1 taskbar_monitor "'all'"
expect_config "monitor back" taskbar_monitor "'primary'"
select_next "Auto" 1 theme "'dark'"
expect_config "theme back" theme "'auto'"
select_next "Auto" 2 language "'pt'"
expect_config "language back" language "'auto'"
shots_capture keyboard-settings-general

focus_on "General"
press Right
shots_wait_for 20 panel_has "Low battery alert" || fail "Right on the tab strip did not show the Alerts tab"
switch "Low battery alert" low_battery_alert False
switch "Low battery alert" low_battery_alert True
step "Alert threshold" low_battery_percent Right 25
step "Alert threshold" low_battery_percent Left 20
switch "Full charge alert" full_charge_alert False
switch "Game Mode" game_mode_silence False

focus_on "Alerts"
press Right
shots_wait_for 20 panel_has "Laptop battery" || fail "Right on the tab strip did not show the System tab"
step "Poll interval" poll_interval_sec Left 10
step "Hide offline after" auto_hide_offline_min Right 30
switch "Laptop battery" show_system_battery False
switch "Start with Windows" "" ""
shots_wait_for 20 has_run_value || fail "start with Windows: no Run value"
echo "ok: start with Windows: $(run_value | grep Bexo)"
switch "Start with Windows" "" ""
shots_wait_for 20 no_run_value || fail "start with Windows off: the Run value stays"
echo "ok: start with Windows off"
switch "Check for updates" auto_check_updates False
shots_capture keyboard-settings-system

# Hide a device from its detail, then show it again from the hidden list.
press Escape
shots_wait_for 20 panel_has "Settings" || fail "Escape did not leave the settings"
first=${devices[0]}
id=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print([x["id"] for x in d["devices"] if x["name"]==sys.argv[2]][0])' \
    "$(shots_status_path)" "$first" 2>/dev/null)
[ -n "$id" ] || fail "no ID for $first in status.json"
focus_on "$first"
press Return
shots_wait_for 20 panel_has "Hide" || fail "the detail of $first has no Hide action"
focus_on "Hide"
press Return
shots_wait_for 60 status_lacks "$id" || fail "Hide: $first is still in status.json"
echo "ok: $first hidden with the keyboard"
shots_wait_for 20 panel_has "Settings" || fail "hiding did not come back to the cards"
focus_on "Settings"
press Return
shots_wait_for 20 panel_has "General" || fail "the settings did not open again"
# The settings come back on the tab they were left on (System); from another, Left on the first tab
# wraps to the last.
if ! panel_has "Hidden devices: 1 hidden"; then
    focus_on "General"
    press Left
fi
shots_wait_for 20 panel_has "Hidden devices: 1 hidden" || fail "the System tab lists no hidden device"
focus_on "Hidden devices: 1 hidden"
press Return
shots_wait_for 20 panel_has "Show" || fail "the hidden list did not open"
focus_on "Show"
press Return
shots_wait_for 60 status_lists "$id" || fail "Show: $first is not back in status.json"
echo "ok: $first shown again with the keyboard"
press Escape
press Escape
shots_wait_for 20 panel_has "$first" || fail "Escape twice did not come back to the cards"

shots_stop_app || fail "the application did not end"
[ $failures -eq 0 ]
