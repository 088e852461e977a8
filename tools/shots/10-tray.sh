# The notification area: the icon with its tooltip, and the context menu.
scenario() {
    shots_start_app demo || return 1
    local x y
    read -r x y < <(shots_tray_xy)
    xdotool mousemove "$x" "$y"
    sleep 1.5
    shots_capture tray-tooltip tray || return 1
    shots_click_tray 3
    sleep 1
    shots_capture tray-menu tray || return 1
    shots_key Escape
}
