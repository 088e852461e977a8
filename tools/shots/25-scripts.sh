# Device names in other scripts (Cyrillic, Hebrew with a number, Chinese, an emoji and Arabic) drawn
# with the system's fallback fonts, on the home view and on a detail; and the names in a real menu
# (the link submenu), where an ampersand shows as itself.
scenario() {
    shots_start_app "$SHOTS_ROOT/tools/shots/scripts.json" || return 1
    shots_click_tray 1
    shots_wait_flyout visible || return 1
    shots_capture scripts-home || return 1
    shots_click_dp 182 97
    shots_wait_flyout visible
    shots_capture scripts-detail || return 1
    shots_click_dp 182 453  # Link: the link menu lists the other names
    shots_wait_menu shown && shots_capture scripts-link-menu screen
    shots_close_menu
}
