# The flyout's home view with the demonstration fleet: opened from the icon, a card hovered.
scenario() {
    shots_start_app demo || return 1
    shots_click_tray 1
    shots_wait_flyout visible || return 1
    shots_capture home || return 1
    shots_move_dp 100 200
    shots_capture home-hover || return 1
    shots_click_tray 1
    shots_wait_flyout hidden
}
