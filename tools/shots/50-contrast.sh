# High contrast, black and white themes, and the keyboard's focus ring: the program over a fleet trace
# (the trace player, which takes high contrast from a file because Wine's SystemParametersInfo cannot set
# it), the system colours of each theme set with bexo-probe while it runs (it follows them live), the
# panel opened with the mouse (no ring) and then walked with Tab (the ring shows), a detail, the
# settings, and the taskbar bar; at the end high contrast goes off and the usual colours come back.
_contrast_bar() {
    local x y w h vis
    read -r x y w h vis < <(shots_probe rect BexoTaskbarWidgetWnd) || return 1
    [ "$vis" = 1 ] || return 1
    FLY_X=$((x - 200 < 0 ? 0 : x - 200)) FLY_Y=$y FLY_W=$((w + 200)) FLY_H=$h
}

_contrast_panel() {  # SCHEME
    shots_click_tray 1
    shots_wait_flyout visible || return 1
    shots_capture "contrast-$1-home" || return 1
    shots_key Tab Tab
    shots_capture "contrast-$1-focus" || return 1
    shots_key Return  # the second card's detail
    shots_wait_flyout visible
    shots_capture "contrast-$1-detail" || return 1
    shots_key Escape
    shots_wait_flyout visible
    shots_click_dp 336 24  # the gear
    shots_wait_flyout visible
    shots_key Tab
    shots_capture "contrast-$1-settings" || return 1
    shots_key Escape Escape
    shots_wait_flyout hidden
    if shots_wait_for 10 _contrast_bar; then shots_capture "contrast-$1-bar" || return 1; fi
}

scenario() {
    local flag="$SHOTS_OUT/high-contrast.flag" scheme rc=0
    mkdir -p "$SHOTS_OUT"
    echo 1 >"$flag"
    export BEXO_HIGH_CONTRAST_FILE="Z:$(readlink -f "$flag")"
    shots_start_app "$SHOTS_ROOT/tests/traces/mixed_fleet.json" || rc=1
    for scheme in black white; do
        [ $rc = 0 ] || break
        shots_probe syscolors "$scheme" || { shots_fail "syscolors $scheme"; rc=1; }
        _contrast_panel "$scheme" || rc=1
    done
    echo 0 >"$flag"
    shots_probe syscolors default
    if [ $rc = 0 ]; then
        shots_click_tray 1
        shots_wait_flyout visible && shots_capture contrast-off-home || rc=1
        shots_click_tray 1
        shots_wait_flyout hidden
    fi
    shots_stop_app || rc=1
    unset BEXO_HIGH_CONTRAST_FILE
    rm -f "$flag"
    return $rc
}
