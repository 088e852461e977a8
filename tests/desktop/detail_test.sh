#!/bin/bash
# The device detail screen, the inline rename and the device menus seen for real: Bexo.exe on the
# demonstration fleet in a Wine desktop on a private Xvfb display, driven with real mouse and key
# events (tools/shots/lib.sh). One case per run:
#   detail_test.sh detail|rename|menu
# The hero card is the demo mouse (the lowest level); its detail screen is 508 dp tall, the home view
# of the five demo devices 428 dp.
set -u
# shellcheck source=common.sh
. "$(cd "$(dirname "$0")" && pwd)/common.sh"

case_name=${1:?case}
desktop_case=detail-$case_name

shots_start_desktop 96 light || exit 1
shots_reset_profile
shots_write_config '{"language": "en"}'
shots_start_app demo || exit 1
# The first pass has run once status.json lists the devices.
shots_wait_for 60 test -s "$(shots_status_path)" || { check "the first pass ran" false; exit 1; }
shots_click_tray 1
shots_wait_flyout visible || exit 1

panel_height_is() {  # panel_height_is DP: the panel's height once it settled
    _shots_flyout_state visible && [ "$FLY_H" = "$1" ]
}
config_has() { grep -qF "$1" "$(shots_config_path)" 2>/dev/null; }
mouse_hidden() { grep -A1 '"hidden_ids"' "$(shots_config_path)" 2>/dev/null | grep -qF '"demo:mouse": true'; }
menu_open() {
    local x y w h vis
    read -r x y w h vis < <(shots_probe rect '#32768') && [ "$vis" = 1 ]
}
open_hero_detail() {
    shots_click_dp 182 97
    shots_wait_for 30 panel_height_is 508
}

case "$case_name" in
detail)
    check "a click on the hero card opens its detail screen (508 dp tall)" open_hero_detail
    shots_click_dp 66 24  # Back
    check "Back returns to the home view" shots_wait_for 30 panel_height_is 428
    ;;
rename)
    open_hero_detail || { check "the detail screen opened" false; exit 1; }
    shots_click_dp 71 453  # Rename
    sleep 0.5
    # The caret starts at the end: Ctrl+Backspace would clear it; here BackSpace runs over the old name.
    xdotool key --delay 20 --repeat 40 BackSpace
    shots_type "Office Mouse"
    shots_key Return
    check "the name typed with real key events lands in config.json" \
        shots_wait_for 30 config_has '"demo:mouse": "Office Mouse"'
    ;;
menu)
    open_hero_detail || { check "the detail screen opened" false; exit 1; }
    shots_click_dp 182 414  # Alert
    check "the alert quick action opens a real pop-up menu" shots_wait_for 30 menu_open
    # The first Down selects "Default (20%)", the second "10%".
    shots_key Down Down Return
    check "choosing 10% stores the per-device threshold in config.json" \
        shots_wait_for 30 config_has '"demo:mouse": 10'
    check "the menu is gone and the panel stayed open" shots_wait_for 30 panel_height_is 508
    # The row menu of the hero: a right-click on the home view, then "Hide device" (the last item).
    shots_click_dp 66 24
    shots_wait_for 30 panel_height_is 428
    shots_click_dp 182 97 3
    shots_wait_for 30 menu_open || { check "the row menu opened" false; exit 1; }
    shots_key Up Return
    check "Hide device in the row menu puts the mouse in hidden_ids" shots_wait_for 30 mouse_hidden
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
[ $failures = 0 ]
