#!/bin/bash
# The tray application seen for real: Bexo.exe and bexo-replay.exe in a Wine desktop with its taskbar on
# a private Xvfb display, driven with real input (tools/shots/lib.sh). One case per run:
#   desktop_test.sh icon|flyout|quit|balloon|gamemode|drag|dblclick
# Under Wine the toast classes are missing, so every alert takes the balloon path; these cases read the
# balloon the shell shows. Every wait polls a condition with a deadline (a minute on a loaded machine).
set -u
# shellcheck source=common.sh
. "$(cd "$(dirname "$0")" && pwd)/common.sh"

case_name=${1:?case}
desktop_case=$case_name
desktop_case_cleanup() { rm -f "${state_file:-}"; }

shots_start_desktop 96 light || exit 1
shots_reset_profile

balloon_says() { shots_probe balloons | grep -qF "$1"; }
tooltip_says() { shots_probe tooltips | grep -qF "$1"; }
status_lists() { [ -s "$(shots_status_path)" ] && grep -qF "$1" "$(shots_status_path)"; }
flyout_hidden() { _shots_flyout_state hidden; }

case "$case_name" in
icon)
    # shots_start_app returns once the owner window exists and the icon is drawn in the tray corner.
    check "the icon appears in the notification area" shots_start_app demo
    read -r x y < <(shots_tray_xy)
    xdotool mousemove "$x" "$y"
    check "hovering it shows the devices' tooltip" shots_wait_for 60 tooltip_says "Keychron Q1 Max: 100%"
    ;;
flyout)
    shots_start_app demo || exit 1
    shots_click_tray 1
    check "a click on the icon opens the panel" shots_wait_flyout visible
    read -r wl wt wr wb < <(shots_probe workarea)
    # Bottom right of the work area, inside it, with at most a small margin.
    check "the panel sits at the bottom right of the work area" \
        test $((FLY_X + FLY_W)) -le "$wr" -a $((FLY_X + FLY_W)) -ge $((wr - 40)) -a \
        $((FLY_Y + FLY_H)) -le "$wb" -a $((FLY_Y + FLY_H)) -ge $((wb - 40)) -a "$FLY_Y" -ge "$wt" -a "$FLY_X" -ge "$wl"
    # The re-open debounce ignores a click right after a hide; this one comes well after the open.
    sleep 0.6
    shots_click_tray 1
    check "a second click hides it" shots_wait_flyout hidden
    sleep 0.6
    shots_click_tray 1
    shots_wait_flyout visible || exit 1
    xdotool mousemove 200 200 click 1
    check "a click elsewhere (losing activation) hides it" shots_wait_flyout hidden
    ;;
quit)
    shots_start_app demo || exit 1
    check "status.json is written while it runs" shots_wait_for 60 test -s "$(shots_status_path)"
    check "--quit from a second process ends the first with status 0" shots_stop_app
    check "status.json is removed" test ! -e "$(shots_status_path)"
    check "the owner window is gone" test -z "$(shots_probe rect BexoTrayOwner)"
    ;;
balloon)
    shots_write_config '{"language": "en"}'
    shots_start_app "$here/low_mouse.json" || exit 1
    check "the low alert shows a balloon with the catalogue's body text" \
        shots_wait_for 60 balloon_says "Desk Mouse is at 15% battery."
    ;;
gamemode)
    shots_write_config '{"language": "en", "game_mode_silence": true}'
    state_file=$(mktemp)
    echo 3 >"$state_file"  # a full-screen Direct3D game
    export BEXO_NOTIFICATION_STATE_FILE="Z:$state_file"
    shots_start_app "$here/low_mouse.json" || exit 1
    # The pass that raised the alert has written the status file; a deferred alert is looked at again
    # every 5 s, so after two more looks it is plainly being held.
    shots_wait_for 60 status_lists "Desk Mouse" || { check "the pass ran" false; exit 1; }
    end=$((SECONDS + 12))
    shown=0
    while [ $SECONDS -lt $end ]; do
        balloon_says "Desk Mouse" && { shown=1; break; }
        sleep 0.5
    done
    check "no balloon while notifications are suppressed" test $shown = 0
    echo 1 >"$state_file"  # the game ended
    check "the held alert shows once the game ends" shots_wait_for 60 balloon_says "Desk Mouse is at 15% battery."
    ;;
drag)
    shots_start_app demo || exit 1
    shots_wait_for 60 test -s "$(shots_status_path)" || exit 1
    shots_click_tray 1
    shots_wait_flyout visible || exit 1
    before=$(grep -A8 '"device_order"' "$(shots_config_path)" 2>/dev/null | tr -d ' \n')
    # Drag the hero card (the top of the panel) down onto the first tile below it.
    shots_drag_dp 150 110 80 300
    order_changed() {
        local now
        now=$(grep -A8 '"device_order"' "$(shots_config_path)" 2>/dev/null | tr -d ' \n')
        [ -n "$now" ] && [ "$now" != "$before" ] && [ "$now" != '"device_order":[],' ]
    }
    check "dragging a card with the mouse changes device_order in config.json" shots_wait_for 30 order_changed
    ;;
dblclick)
    # The icon takes notification-icon version 4: Wine's shell then sends NIN_SELECT after each
    # release, also after the second one of a double-click, and WM_CONTEXTMENU after a right-click.
    shots_start_app demo || exit 1
    read -r x y < <(shots_tray_xy)
    xdotool mousemove "$x" "$y" click --repeat 2 --delay 80 1
    xdotool mousemove 8 8
    shots_wait_flyout visible || exit 1
    sleep 1
    check "a double-click on the icon ends with the panel open" _shots_flyout_state visible
    xdotool mousemove "$x" "$y" click 3
    check "a right-click brings the menu and hides the panel" shots_wait_menu shown
    check "the panel is hidden for the menu" flyout_hidden
    shots_close_menu
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
[ $failures = 0 ]
