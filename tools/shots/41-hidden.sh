# The hidden-devices list with three entries, then after "Show" on the first one, and the home view
# with that device back.
scenario() {
    shots_write_config '{"hidden_ids": {"demo:mouse": true, "demo:keyboard": true, "demo:tws": true}}'
    shots_start_app demo || return 1
    shots_click_tray 1
    shots_wait_flyout visible || return 1
    shots_click_dp 336 24  # settings
    shots_wait_flyout visible
    shots_click_dp 290 62  # System
    shots_wait_flyout visible
    shots_click_dp 292 326  # "3 hidden"
    shots_wait_flyout visible
    shots_capture hidden-list || return 1
    shots_click_dp 308 105  # "Show" on the first row
    shots_wait_flyout visible
    shots_capture hidden-after-show || return 1
    shots_key Escape Escape  # back to the settings, then to the devices
    shots_wait_flyout visible
    shots_capture hidden-restored-home || return 1
}
