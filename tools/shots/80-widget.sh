# The taskbar widget on the taskbar with the demonstration fleet: the devices, the hover card over the
# first of them, and compact mode (the middle button switches it).
_shots_widget_rect() {
    local vis
    read -r WID_X WID_Y WID_W WID_H vis < <(shots_probe rect BexoTaskbarWidgetWnd) || return 1
    [ "$vis" = 1 ]
}

_shots_tip_shown() {
    local x y w h vis
    read -r x y w h vis < <(shots_probe rect BexoTaskbarTipWnd) || return 1
    [ "$vis" = 1 ]
}

_shots_widget_width_is() { _shots_widget_rect && [ "$WID_W" = "$1" ]; }

# The capture box: the widget with room above it for the card, as far as the screen's right edge.
_shots_widget_box() {
    local room
    room=$(_shots_px 0 240)
    FLY_X=$((WID_X - room < 0 ? 0 : WID_X - room))
    FLY_Y=$((WID_Y - $(_shots_px 0 70)))
    FLY_W=$((SHOTS_W - FLY_X - 24))
    FLY_H=$((SHOTS_H - FLY_Y - 24))
}

scenario() {
    shots_start_app demo || return 1
    shots_wait_for "$SHOTS_DEADLINE" _shots_widget_rect || { shots_fail "no taskbar widget"; return 1; }
    _shots_widget_box
    shots_capture widget || return 1

    local normalW=$WID_W cy=$((WID_Y + WID_H / 2))
    xdotool mousemove "$((WID_X + $(_shots_px 0 50)))" "$cy"
    shots_wait_for "$SHOTS_DEADLINE" _shots_tip_shown || { shots_fail "no hover card"; return 1; }
    shots_capture widget-tooltip || return 1
    # The next device: the card follows at once.
    xdotool mousemove "$((WID_X + $(_shots_px 0 116)))" "$cy"
    sleep 0.3
    shots_capture widget-tooltip-next || return 1

    xdotool click 2
    shots_wait_for "$SHOTS_DEADLINE" _shots_widget_width_is "$(_shots_px 0 72)" ||
        { shots_fail "compact mode did not come"; return 1; }
    xdotool mousemove 10 10
    shots_capture widget-compact || return 1
    xdotool mousemove "$((WID_X + $(_shots_px 0 30)))" "$cy" click 2
    shots_wait_for "$SHOTS_DEADLINE" _shots_widget_width_is "$normalW" || { shots_fail "compact mode stayed"; return 1; }
    xdotool mousemove 10 10
}
