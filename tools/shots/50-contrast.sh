# High contrast, black and white themes, and the keyboard's focus ring: the program over a fleet trace
# (the trace player, which takes high contrast from a file because Wine's SystemParametersInfo cannot set
# it). Wine keeps a process's system colours from its start, so each theme's colours are set with
# bexo-probe before the program starts; high contrast itself is switched on while the panel shows (the
# program follows it live: the picture before, then after). Then Tab walks the panel (the ring shows), a
# detail, the settings, and the taskbar bar; at the end the usual colours come back.
_contrast_bar() {
    local x y w h vis
    read -r x y w h vis < <(shots_probe rect BexoTaskbarWidgetWnd) || return 1
    [ "$vis" = 1 ] || return 1
    FLY_X=$((x - 200 < 0 ? 0 : x - 200)) FLY_Y=$y FLY_W=$((w + 200)) FLY_H=$h
}

_contrast_theme() {  # SCHEME FLAG-FILE
    shots_probe syscolors "$1" || { shots_fail "syscolors $1"; return 1; }
    echo 0 >"$2"
    shots_start_app "$SHOTS_ROOT/tests/traces/mixed_fleet.json" || return 1
    shots_click_tray 1
    shots_wait_flyout visible || return 1
    shots_capture "contrast-$1-before" || return 1
    echo 1 >"$2"
    shots_probe settingchange  # what Windows sends when high contrast is switched
    shots_wait_flyout visible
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
    shots_stop_app
}

scenario() {
    local flag="$SHOTS_OUT/high-contrast.flag" scheme rc=0
    mkdir -p "$SHOTS_OUT"
    export BEXO_HIGH_CONTRAST_FILE="Z:$(readlink -f "$flag")"
    for scheme in black white; do
        _contrast_theme "$scheme" "$flag" || { rc=1; shots_stop_app; break; }
    done
    shots_probe syscolors default
    unset BEXO_HIGH_CONTRAST_FILE
    rm -f "$flag"
    return $rc
}
