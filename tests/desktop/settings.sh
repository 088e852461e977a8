#!/bin/bash
# The settings screen end to end under Wine: the real program (demonstration fleet) in a Wine desktop
# with its taskbar, driven with real clicks (tools/shots/lib.sh). Each toggle and step must reach
# config.json, "Start with Windows" the Run value of the current user, and "Show" in the hidden list
# must bring the device back (status.json lists it again). Points are dp from the panel's top left.
set -u
# shellcheck source=common.sh
. "$(cd "$(dirname "$0")" && pwd)/common.sh"
desktop_case=settings

# config_is KEY PYTHON-VALUE: config.json holds that value under KEY.
config_is() {
    python3 - "$(shots_config_path)" "$1" "$2" <<'PY'
import json, sys
path, key, want = sys.argv[1], sys.argv[2], eval(sys.argv[3])
sys.exit(0 if json.load(open(path, encoding="utf-8")).get(key) == want else 1)
PY
}
expect_config() {  # LABEL KEY VALUE
    shots_wait_for 20 config_is "$2" "$3" || { failures=$((failures + 1)); shots_fail "$1: config.json has no $2 = $3"; exit 1; }
    echo "ok: $1: $2 = $3"
}
run_value() { shots_wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Bexo 2>/dev/null | tr -d '\r'; }
has_run_value() { run_value | grep -q 'Bexo.exe'; }
no_run_value() { ! has_run_value; }
status_lists() { grep -q "\"$1\"" "$(shots_status_path)" 2>/dev/null; }
status_lacks() { [ -s "$(shots_status_path)" ] && ! status_lists "$1"; }
fail() {
    failures=$((failures + 1))
    shots_fail "$1"
    exit 1
}
click() {  # X Y: a click in dp, then the panel's new rectangle
    shots_click_dp "$1" "$2"
    shots_wait_flyout visible || fail "the panel went away after a click at $1 $2"
}

shots_start_desktop 96 light || exit 1
shots_reset_profile
shots_wine reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Bexo /f >/dev/null 2>&1
shots_write_config '{"taskbar_widget_x": 240, "hidden_ids": {"demo:mouse": true, "demo:keyboard": true}}'
shots_start_app demo || fail "the tray application did not start"
shots_click_tray 1
shots_wait_flyout visible || fail "the panel did not open"
shots_wait_for 60 status_lacks demo:mouse || fail "a hidden device is in status.json"
click 336 24  # the gear: settings, General

click 180 176 && expect_config "compact mode" taskbar_compact True
click 303 220 && expect_config "monitor all" taskbar_monitor "'all'"
click 298 260 && expect_config "bar position reset" taskbar_widget_x -1
click 254 334 && expect_config "dark theme" theme "'dark'"
click 268 374 && expect_config "language pt" language "'pt'"
# The widget switch goes through the taskbar widget itself; a program built without one leaves it.
if ! shots_probe rect BexoTaskbarWidgetWnd >/dev/null; then
    echo "not checked: taskbar widget off (this Bexo.exe shows no taskbar widget)"
else
    click 180 132 && expect_config "taskbar widget off" taskbar_widget False
fi

click 181 62  # Alerts
click 322 180 && expect_config "threshold up" low_battery_percent 25
click 180 136 && expect_config "low alert off" low_battery_alert False
click 180 224 && expect_config "full charge alert off" full_charge_alert False
click 180 306 && expect_config "game mode off" game_mode_silence False

click 290 62  # System
click 256 132 && expect_config "poll interval down" poll_interval_sec 10
click 322 172 && expect_config "hide offline up" auto_hide_offline_min 30
click 180 212 && expect_config "laptop battery off" show_system_battery False
# The demonstration hears no earbuds and has none paired: the switch shows on, and the click turns it off.
click 180 370 && expect_config "unpaired earbuds off" show_unpaired_earbuds False
click 180 414 && expect_config "update checks off" auto_check_updates False
click 180 252
shots_wait_for 20 has_run_value || fail "start with Windows: no Run value"
echo "ok: start with Windows: $(run_value | grep Bexo)"
click 180 252
shots_wait_for 20 no_run_value || fail "start with Windows off: the Run value stays"
echo "ok: start with Windows off: no Run value"

click 292 326  # the hidden list
shots_capture settings-hidden-list
click 308 105  # "Show" on the first row
# One of the two comes back, the other stays hidden.
back() { status_lists demo:keyboard || status_lists demo:mouse; }
still_hidden() { ! (status_lists demo:keyboard && status_lists demo:mouse); }
shots_wait_for 60 back || fail "show: the device is not back in status.json"
still_hidden || fail "show: both devices came back"
echo "ok: show brings one device back to the home view"
shots_key Escape Escape  # the hidden list, then the settings
shots_wait_flyout visible
shots_capture settings-home-after-show
