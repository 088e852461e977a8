# The settings screen: each of its three tabs in English and in Portuguese, with a row hovered on the
# first and a custom bar position stored (so "Reset" is live). Points are dp from the panel's top left.
_settings_open() {
    shots_write_config "{\"language\": \"$1\", \"taskbar_widget_x\": 240, \"hidden_ids\": {\"demo:mouse\": true}}"
    shots_start_app demo || return 1
    shots_click_tray 1
    shots_wait_flyout visible || return 1
    shots_click_dp 336 24  # the gear of the home header
    shots_wait_flyout visible
}

scenario() {
    local lang
    for lang in en pt; do
        _settings_open "$lang" || return 1
        shots_move_dp 180 156  # the compact-mode row
        shots_capture "settings-general-$lang" || return 1
        shots_click_dp 181 62
        shots_wait_flyout visible
        shots_capture "settings-alerts-$lang" || return 1
        shots_click_dp 290 62
        shots_wait_flyout visible
        shots_capture "settings-system-$lang" || return 1
        shots_stop_app || return 1
    done
}
