# What reading a device cost today, under its protocol on the detail screen: the program over a trace of
# three devices that never announce (the hero is the mouse read through the standard battery usage).
scenario() {
    shots_start_app "$SHOTS_ROOT/tests/traces/soak_steady.json" || return 1
    shots_click_tray 1
    shots_wait_flyout visible || return 1
    shots_click_dp 182 97
    shots_wait_flyout visible
    sleep 1
    shots_capture radio-detail || return 1
    shots_click_tray 1
    shots_wait_flyout hidden
}
