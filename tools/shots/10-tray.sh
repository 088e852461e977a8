# The notification area: the icon with its tooltip, and the context menu.
scenario() {
    shots_start_app demo || return 1
    local x y
    read -r x y < <(shots_tray_xy)
    xdotool mousemove "$x" "$y"
    shots_wait_for 10 shots_probe tooltips
    shots_capture tray-tooltip tray || return 1
    shots_click_tray 3
    shots_wait_menu shown || return 1
    shots_capture tray-menu tray || return 1
    shots_close_menu
}
